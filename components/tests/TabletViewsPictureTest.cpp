// The item views against reference pictures: a split page of six dishes and a
// free page with a caption group, drawn offscreen in the programs' fonts.
#include "PictureCheck.h"
#include "qmSplitPageLayout.h"
#include "qmTabletViews.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A dish picture that looks the same on every run: a plate on a coloured
// ground.
QImage DishPicture(int i)
{
    static const QRgb grounds[] = {0xFFB5542B, 0xFF3C7A3F, 0xFF2F5D8A,
                                   0xFF8A6D2F, 0xFF7A3C6E, 0xFF4E4E4E};
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(grounds[i % 6]);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xF0, 0xE6));
    p.drawEllipse(QRectF(60, 40, 200, 160));
    // The food takes the colour three places on, so it differs from the ground: picture 0 has
    // ground 0 and food 3.
    p.setBrush(QColor::fromRgb(grounds[(i + 3) % 6]));
    // The right edge stays at 110 + 100 = 210 while the left one moves in by 10 for each picture.
    // For i from 0 to 5 the width goes from 100 down to 50, so shape as well as colour tells the
    // dishes apart.
    p.drawEllipse(QRectF(110 + 10 * i, 80, 100 - 10 * i, 80));
    return image;
}

struct Dish {
    const char* name;
    const char* price;
    const char* unit;
    const char* desc;
};
// The order is part of the data: a dish's ID less 1001 is its index here, so ID 1004 is the fourth
// row. An empty last text means no description.
const Dish kDishes[] = {{"宫保鸡丁", "38", "元/份", "花生米香脆"},
                        {"鱼香肉丝", "32", "元/份", ""},
                        {"麻婆豆腐", "18", "元/份", "麻辣鲜香"},
                        {"水煮鱼", "68", "元/份", ""},
                        {"回锅肉", "36", "元/份", ""},
                        {"清炒时蔬", "16", "元/盘", ""}};

// Plays the part of the data binding that a page calls through OnBindingData. Cells without an ID
// are passed over and keep what they have; the others need an ID from 1001 to 1006, since the
// index is taken straight from it.
void Bind(TqmImageLayouts& images)
{
    for (auto& image : images) {
        if (image->ID.isEmpty())
            continue;
        const int i = image->ID.toInt() - 1001;
        const Dish& d = kDishes[i];
        TqmCaptionValue& v = image->CaptionLayout->CaptionValue;
        v.ID = image->ID;
        v.Caption = QString::fromUtf8(d.name);
        v.PriceUnits = {{QString::fromUtf8(d.price), QString::fromUtf8(d.unit)}};
        v.Description = QString::fromUtf8(d.desc);
        image->Image = DishPicture(i);
    }
}

// One pixel per page unit on white. The group is drawn after the cells and so lies on top of them.
// The flags set on the views decide what appears, which lets a test paint the same page twice with
// different settings.
QImage Paint(const TqmPageLayout& page, std::vector<std::unique_ptr<TqmImageView>>& views,
             TqmCaptionGroupView* group = nullptr)
{
    QImage canvas(page.Bounds.Width(), page.Bounds.Height(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (auto& view : views)
        view->Draw(painter);
    if (group)
        group->Draw(painter);
    return canvas;
}

} // namespace

TEST(TabletViewsPicture, SplitPageOfSixDishes)
{
    TqmSplitPageLayout page;
    page.Bounds = {0, 0, 640, 400};
    // One line across and two lines down give three columns, 220, 210 and 210 wide, in two rows of
    // 200: six cells.
    page.SplitSegments = {{{0, 200}, {640, 200}}, {{220, 0}, {220, 400}}, {{430, 0}, {430, 400}}};
    page.CaptionFont = {0xFF2C2C2C, 16};
    page.PriceFont = {0xFFD54B00, 18};
    page.DescriptionFont = {0xFF6C6C6C, 12};
    // The first calculation cuts the page into cells, which must exist before they can be given
    // IDs and styles. The binding is set after that, and the second calculation works with it.
    page.Calculate();
    ASSERT_EQ(page.ImageLayouts.size(), 6u);
    const TCaptionLocationStyle styles[] = {
        TCaptionLocationStyle::clsBottom,     TCaptionLocationStyle::clsPinCenter,
        TCaptionLocationStyle::clsPinLeftTop, TCaptionLocationStyle::clsPinRightBottom,
        TCaptionLocationStyle::clsBottom,     TCaptionLocationStyle::clsFreedom};
    for (int i = 0; i < 6; ++i) {
        page.ImageLayouts[i]->ID = QString::number(1001 + i);
        page.ImageLayouts[i]->SetCaptionLocationStyle(styles[i]);
    }
    page.OnBindingData = [](TqmImageLayouts& images, TqmCaptionGroupLayouts*) { Bind(images); };
    page.Calculate();

    // Views are made after the last calculation, because they are laid out from the cells as they
    // stand then.
    std::vector<std::unique_ptr<TqmImageView>> views;
    for (auto& cell : page.ImageLayouts) {
        views.push_back(std::make_unique<TqmImageView>());
        views.back()->CalculateLayout(cell.get());
    }
    views[1]->CaptionView.Selected = true;
    ExpectLooksLike(Paint(page, views), QStringLiteral("TabletSplitPageSixDishes.png"));

    // The same page as the tablet shows it: no cell numbers.
    for (auto& view : views)
        view->IsDemo = true;
    // The selected caption stays selected in both paintings, so a difference between them can come
    // only from IsDemo, which is set back before the second.
    const QImage demo = Paint(page, views);
    for (auto& view : views)
        view->IsDemo = false;
    EXPECT_NE(demo, Paint(page, views));
}

TEST(TabletViewsPicture, FreePageWithCaptionGroup)
{
    TqmPageLayout page;
    page.Bounds = {0, 0, 480, 300};
    page.CaptionFont = {0xFF2C2C2C, 16};
    page.PriceFont = {0xFFD54B00, 18};
    page.IsDisplayDesc = false;
    TqmImageLayout* bound = page.CreateImageLayout({{10, 10}, {230, 180}});
    // Index 1004 - 1001 = 3, the fourth dish.
    bound->ID = QStringLiteral("1004");
    bound->SetCaptionLocationStyle(TCaptionLocationStyle::clsOutBottom);
    // A cell with no dish shows the placeholder picture.
    page.CreateImageLayout({{250, 10}, {470, 120}})
        ->SetCaptionLocationStyle(TCaptionLocationStyle::clsOutRight);
    TqmCaptionGroupLayout* group = page.CreateCaptionGroupLayout({260, 140});
    // The defaults give the group two captions, of which the first gets a name and a price below.
    // Bind leaves the group alone, so these values are not overwritten.
    group->SetDefaultValue();
    group->IsDisplayCaption = true;
    group->GroupCaption = QStringLiteral("酒水饮料");
    group->GroupCaptionFont = {0xFF2088C9, 18};
    group->CatpionLayouts[0]->CaptionValue.Caption = QStringLiteral("青岛啤酒");
    group->CatpionLayouts[0]->CaptionValue.PriceUnits = {{"8", "元/瓶"}};
    page.OnBindingData = [](TqmImageLayouts& images, TqmCaptionGroupLayouts*) { Bind(images); };
    page.Calculate();

    std::vector<std::unique_ptr<TqmImageView>> views;
    for (auto& cell : page.ImageLayouts) {
        views.push_back(std::make_unique<TqmImageView>());
        views.back()->IsDrawBorder = true;
        views.back()->CalculateLayout(cell.get());
    }
    TqmCaptionGroupView groupView;
    groupView.CalculateLayout(group);
    ASSERT_EQ(groupView.CaptionViews.size(), 2u);
    ExpectLooksLike(Paint(page, views, &groupView), QStringLiteral("TabletFreePageGroup.png"));
    EXPECT_FALSE(views[0]->HasLoadedEmptyImage());
    EXPECT_TRUE(views[1]->HasLoadedEmptyImage());

    // A group cut to one caption keeps the first view; a view that stops
    // drawing leaves the canvas as it was.
    group->CatpionLayouts.resize(1);
    // The view does not follow the layout by itself: after the second caption is removed it has to
    // be laid out again, and its count drops from 2 to 1.
    groupView.CalculateLayout(group);
    EXPECT_EQ(groupView.CaptionViews.size(), 1u);
    for (auto& view : views)
        view->StopDraw = true;
    groupView.StopDraw = true;
    // Made with the same size, format and fill as the canvas in Paint, since images compare equal
    // only if size and pixels agree.
    QImage blank(page.Bounds.Width(), page.Bounds.Height(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(Paint(page, views, &groupView), blank);
}
