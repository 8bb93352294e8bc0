// The tablet page model: caption pins and placements, caption styles, caption
// groups, the screen model and the stored names.
#include "qmTabletLayout.h"

#include <gtest/gtest.h>

namespace {

// Starts at the left top corner and runs clockwise on screen, since y grows downwards.
const TPolygon2D kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};

// The tolerance only absorbs floating-point rounding; a whole pixel off still fails.
void ExpectPoint(const TPoint2D& p, double x, double y)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

} // namespace

TEST(TabletLayout, SquareCellGetsTheCentroidAndFourCornerPins)
{
    TqmImageLayout cell;
    cell.Calculate(kSquare);
    struct Pin {
        double x, y;
        TCaptionPinType type;
    };
    // The centroid comes first, then one pin per corner in the order of the polygon's points. Each
    // corner pin lies a quarter of the way from its corner to the centroid: from (0, 0) towards
    // (50, 50) that is (12.5, 12.5).
    const Pin expected[] = {{50, 50, TCaptionPinType::cptCenter},
                            {12.5, 12.5, TCaptionPinType::cptLeftTop},
                            {87.5, 12.5, TCaptionPinType::cptRightTop},
                            {87.5, 87.5, TCaptionPinType::cptRightBottom},
                            {12.5, 87.5, TCaptionPinType::cptLeftBottom}};
    ASSERT_EQ(cell.CaptionPins.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ExpectPoint(cell.CaptionPins[i].PinPoint, expected[i].x, expected[i].y);
        EXPECT_EQ(cell.CaptionPins[i].PinType, expected[i].type);
    }

    // A vertex in the middle of an edge adds no pin.
    TqmImageLayout five;
    // Five points but four real corners, so the count stays at four corner pins and the centroid.
    five.Calculate({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}});
    EXPECT_EQ(five.CaptionPins.size(), 5);
}

TEST(TabletLayout, ClosingPointIsDroppedAndFewPointsGetOnlyTheCentroid)
{
    TqmImageLayout cell;
    // The fifth point repeats the first. It has to go before corners are counted, and without a
    // bottom caption the picture area equals the whole cell.
    cell.Calculate({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    EXPECT_EQ(cell.LayoutRegion.size(), 4);
    EXPECT_EQ(cell.ImageLayoutRegion, cell.LayoutRegion);

    TqmImageLayout line;
    // Two points enclose no area, so there are no corner pins and the centroid reads as (0, 0).
    // Asking for a corner pin still returns a pin, not null.
    line.Calculate({{0, 0}, {100, 0}});
    ASSERT_EQ(line.CaptionPins.size(), 1);
    ExpectPoint(line.CaptionPins[0].PinPoint, 0, 0);
    ASSERT_NE(line.GetCaptionPin(TCaptionPinType::cptRightTop), nullptr);
}

TEST(TabletLayout, CaptionPlacementsByLocationStyle)
{
    TqmImageLayout cell;
    cell.Calculate(kSquare);
    // Text size depends on the fonts of the machine, so the expected points are worked out from
    // the measured size instead of fixed numbers.
    const QSize size = cell.CaptionLayout->LayoutSize;
    ASSERT_GT(size.width(), 0);
    ASSERT_GT(size.height(), 0);
    const double w = size.width();
    const double h = size.height();

    struct Case {
        TCaptionLocationStyle style;
        double x, y; // expected LayoutPoint
    };
    // The corner of the caption that matches the pin's corner sits on the pin: a right top caption
    // 60 wide starts at 87.5 - 60 = 27.5. Centred ones subtract an integer half, so a width of 61
    // takes off 30, not 30.5. The outside right caption starts 5 past the cell's right edge and 5
    // below its top, whatever its size.
    const Case cases[] = {
        {TCaptionLocationStyle::clsPinLeftTop, 12.5, 12.5},
        {TCaptionLocationStyle::clsPinRightTop, 87.5 - w, 12.5},
        {TCaptionLocationStyle::clsPinRightBottom, 87.5 - w, 87.5 - h},
        {TCaptionLocationStyle::clsPinLeftBottom, 12.5, 87.5 - h},
        {TCaptionLocationStyle::clsPinCenter, 50.0 - size.width() / 2, 50.0 - size.height() / 2},
        {TCaptionLocationStyle::clsNone, 50.0 - size.width() / 2, 50.0 - size.height() / 2},
        {TCaptionLocationStyle::clsOutRight, 105, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FromCaptionLocationStyle(c.style).toStdString());
        cell.SetCaptionLocationStyle(c.style);
        cell.Calculate(kSquare);
        ExpectPoint(cell.CaptionLayout->LayoutPoint, c.x, c.y);
    }

    // Below the cell, centred on it.
    cell.SetCaptionLocationStyle(TCaptionLocationStyle::clsOutBottom);
    cell.Calculate(kSquare);
    // Read again after the layout, because the size measured at the start belongs to another
    // location style. The two half heights cancel out, so the caption's top is at 105, 5 below the
    // cell.
    const QSize s = cell.CaptionLayout->LayoutSize;
    ExpectPoint(cell.CaptionLayout->LayoutPoint, 50 - s.width() / 2,
                100 + s.height() / 2 + 5 - s.height() / 2);
}

TEST(TabletLayout, FreeCaptionGoesRightTopUntilPlacedAndBackWhenOutside)
{
    const TPolygon2D wide{{0, 0}, {400, 0}, {400, 200}, {0, 200}};
    TqmImageLayout cell;
    cell.SetCaptionLocationStyle(TCaptionLocationStyle::clsFreedom);
    cell.Calculate(wide);
    const double w = cell.CaptionLayout->LayoutSize.width();
    // The right top pin of the 400 by 200 cell: a quarter of the way from (400, 0) to the centroid
    // (200, 100) is (350, 25), and the caption ends there.
    ExpectPoint(cell.CaptionLayout->LayoutPoint, 350 - w, 25);

    // Placed by the user inside the cell: stays.
    cell.CaptionLayout->LayoutPoint = {20, 30};
    cell.Calculate(wide);
    ExpectPoint(cell.CaptionLayout->LayoutPoint, 20, 30);

    // Its centre outside the cell: back to the centroid.
    cell.CaptionLayout->LayoutPoint = {600, 300};
    cell.Calculate(wide);
    const QSize s = cell.CaptionLayout->LayoutSize;
    ExpectPoint(cell.CaptionLayout->LayoutPoint, 200 - s.width() / 2, 100 - s.height() / 2);
}

TEST(TabletLayout, BottomCaptionCutsThePictureAboveIt)
{
    TqmImageLayout cell;
    cell.SetCaptionLocationStyle(TCaptionLocationStyle::clsBottom);
    const TPolygon2D tall{{0, 0}, {200, 0}, {200, 300}, {0, 300}};
    cell.Calculate(tall);
    const int h = cell.CaptionLayout->LayoutSize.height();
    // The band is the caption's height plus 6. For a caption 20 high the picture ends at 274 and
    // the caption runs from 278 to 298, leaving 4 above it and 2 below.
    const double cut = 300 - (h + 6);
    // The picture area keeps the part above the band.
    ASSERT_EQ(cell.ImageLayoutRegion.size(), 4);
    const TRectangle hull = qmGeo::RectangularHull(cell.ImageLayoutRegion);
    EXPECT_NEAR(hull.p1.y, 0, 1e-9);
    EXPECT_NEAR(hull.p2.y, cut, 1e-9);
    EXPECT_NEAR(hull.p2.x, 200, 1e-9);
    // Only the picture area is cut; the cell's own region must stay whole.
    EXPECT_EQ(cell.LayoutRegion, tall);
    EXPECT_NEAR(cell.CaptionLayout->LayoutPoint.y, 300 - (h / 2) - 2 - h / 2, 1e-9);

    // A cell lower than the band keeps its whole picture.
    TqmImageLayout flat;
    flat.SetCaptionLocationStyle(TCaptionLocationStyle::clsBottom);
    const TPolygon2D thin{{0, 0}, {200, 0}, {200, 5}, {0, 5}};
    // The cell is 5 high and the band at least 6, so the cut would fall above the top edge and is
    // not made.
    flat.Calculate(thin);
    EXPECT_EQ(flat.ImageLayoutRegion, thin);
}

TEST(TabletLayout, CaptionStyleFollowsLocationAndPageFonts)
{
    TqmPageLayout page;
    TqmCaptionLayout caption;
    caption.SetCaptionLocationStyle(TCaptionLocationStyle::clsOutRight);
    EXPECT_EQ(caption.CaptionStyle, TqmCaptionStyle::tcltVertical);
    page.IsDisplayDesc = true;
    // The page asks for descriptions here, yet the vertical style set by the location wins.
    caption.SetPageLayoutFont(page); // never touches a vertical caption
    EXPECT_EQ(caption.CaptionStyle, TqmCaptionStyle::tcltVertical);
    caption.SetCaptionLocationStyle(TCaptionLocationStyle::clsPinCenter);
    EXPECT_EQ(caption.CaptionStyle, TqmCaptionStyle::tcltNormal);
    caption.SetPageLayoutFont(page);
    EXPECT_EQ(caption.CaptionStyle, TqmCaptionStyle::tcltNormalDesc);
    EXPECT_EQ(caption.CaptionFont, page.CaptionFont);
    // Choosing this location puts the described style back to the plain one, so the page's
    // settings have to be applied after the location.
    caption.SetCaptionLocationStyle(TCaptionLocationStyle::clsBottom);
    EXPECT_EQ(caption.CaptionStyle, TqmCaptionStyle::tcltNormal);

    // Without a description the described style measures like the plain one.
    TqmCaptionLayout plain;
    TqmCaptionLayout described;
    described.CaptionStyle = TqmCaptionStyle::tcltNormalDesc;
    // An empty description takes no room, not even the gap above it.
    EXPECT_EQ(plain.CalculateSize(), described.CalculateSize());
    described.CaptionValue.Description = QStringLiteral("鲜嫩可口");
    // The description's own line comes with more than 4 of extra height, while this short text
    // leaves the width as it was.
    EXPECT_GT(described.CalculateSize().height(), plain.CalculateSize().height() + 4);
    EXPECT_EQ(described.LayoutSize.width(), plain.LayoutSize.width());
}

TEST(TabletLayout, CaptionGroupStacksItsCaptions)
{
    TqmPageLayout page;
    TqmCaptionGroupLayout* group = page.CreateCaptionGroupLayout({10, 20});
    group->SetDefaultValue();
    // Makes the second caption the wider one, so the check on the first caption's width below
    // shows that it is stretched to the group.
    group->CatpionLayouts[1]->CaptionValue.Caption = QStringLiteral("一个很长很长的菜名");
    page.Calculate();
    const int h1 = group->CatpionLayouts[0]->LayoutSize.height();
    const int h2 = group->CatpionLayouts[1]->LayoutSize.height();
    // Each caption is followed by 10, the last one too: two captions 20 high give 20 + 10 + 20 +
    // 10 = 60.
    EXPECT_EQ(group->Size.height(), h1 + 10 + h2 + 10);
    ExpectPoint(group->CatpionLayouts[0]->LayoutPoint, 10, 20);
    ExpectPoint(group->CatpionLayouts[1]->LayoutPoint, 10, 20 + h1 + 10);
    // Without a fixed width, GroupWidth is an output that takes the measured width; with
    // IsGroupWidth set, as below, it is an input.
    EXPECT_EQ(group->GroupWidth, group->Size.width());
    EXPECT_EQ(group->CatpionLayouts[0]->LayoutSize.width(), group->Size.width());

    // A title adds its height and 20; a fixed width wins over the captions'.
    group->IsDisplayCaption = true;
    group->GroupCaption = QStringLiteral("特色推荐");
    group->IsGroupWidth = true;
    group->GroupWidth = 333;
    group->Calculate(group->LayoutPoint);
    const int title = group->GroupCaptionSize.height();
    ASSERT_GT(title, 0);
    // With a title 24 high and captions of 20 the group is 24 + 20 + 60 = 104 high, and the first
    // caption moves down to 20 + 24 + 20 = 64.
    EXPECT_EQ(group->Size.height(), title + 20 + h1 + 10 + h2 + 10);
    EXPECT_EQ(group->Size.width(), 333);
    ExpectPoint(group->CatpionLayouts[0]->LayoutPoint, 10, 20 + title + 20);
}

TEST(TabletLayout, FreePageScalesItsObjects)
{
    TqmPageLayout page;
    page.Bounds = {0, 0, 1000, 500};
    page.CreateImageLayout({{100, 100}, {300, 200}});
    page.CreateCaptionGroupLayout({500, 250})->SetDefaultValue();
    page.Calculate();
    // Each axis has its own factor, new size over old: x by 500 / 1000 = 0.5 and y by 1000 / 500 =
    // 2, so (300, 200) becomes (150, 400). A group moves by its layout point.
    page.ChangePageBounds({0, 0, 500, 1000});
    const TRectangle r = page.ImageLayouts[0]->GetLayoutBounds();
    ExpectPoint(r.p1, 50, 200);
    ExpectPoint(r.p2, 150, 400);
    ExpectPoint(page.CaptionGroupLayouts[0]->LayoutPoint, 250, 500);

    // A page of no size has nothing to scale from.
    TqmPageLayout empty;
    empty.CreateImageLayout({{1, 1}, {2, 2}});
    // The old width and height are 0, so no factor can be formed: the bounds are taken over and
    // the objects stay where they are.
    empty.ChangePageBounds({0, 0, 100, 100});
    EXPECT_EQ(empty.Bounds, (TqmRect{0, 0, 100, 100}));
    ExpectPoint(empty.ImageLayouts[0]->GetLayoutBounds().p2, 2, 2);
}

TEST(TabletLayout, BindingHandlerFillsTheDishesBeforeLayout)
{
    TqmPageLayout page;
    page.CreateImageLayout({{0, 0}, {100, 100}})->ID = QStringLiteral("1001");
    page.CreateImageLayout({{100, 0}, {200, 100}});
    int calls = 0;
    // The handler gets all cells in one call, and a groups pointer that is set even though this
    // page has no groups. It has to run before the captions are measured, since their size depends
    // on the text it fills in.
    page.OnBindingData = [&](TqmImageLayouts& images, TqmCaptionGroupLayouts* groups) {
        ++calls;
        EXPECT_NE(groups, nullptr);
        for (auto& image : images)
            if (!image->ID.isEmpty())
                image->CaptionLayout->CaptionValue.Caption = QStringLiteral("宫保鸡丁");
    };
    page.Calculate();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(page.ImageLayouts[0]->CaptionLayout->CaptionValue.Caption, "宫保鸡丁");
    // The second cell has no ID, so the handler skips it and its default caption stays.
    EXPECT_EQ(page.ImageLayouts[1]->CaptionLayout->CaptionValue.Caption, "请指定菜品");
    EXPECT_EQ(page.ImageLayouts[1]->Postion, 1);
}

TEST(TabletLayout, ScreenModelTable)
{
    struct Case {
        double inch;
        int w, h;
        double dpi, density;
        int dipW, dipH;
    };
    // DPI is the pixel diagonal over the inches: 1024 by 768 has a diagonal of 1280, and 1280 /
    // 7.9 = 162.03. Sizes in dip are pixels over density, rounded: 2048 / (263.92 / 160) = 1241.6
    // gives 1242.
    const Case cases[] = {
        {7.9, 1024, 768, 162.03, 1.0, 1024, 768},
        {10.1, 1280, 800, 149.44, 1.0, 1280, 800},
        {10.1, 1920, 1200, 224.17, 1.5, 1280, 800},
        {7.0, 1024, 600, 169.54, 1.0, 1024, 600},
        {9.7, 2048, 1536, 263.92, 263.92 / 160, 1242, 931},
        {5.0, 1920, 1080, 440.58, 440.58 / 160, 697, 392},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inch);
        const double dpi = CalculateTabletDPI(c.inch, c.w, c.h);
        EXPECT_NEAR(dpi, c.dpi, 0.01);
        EXPECT_NEAR(CalculateTabletDensity(dpi), c.density, 0.001);
        EXPECT_EQ(CalculateTabletSizeDip(c.inch, c.w, c.h), QSize(c.dipW, c.dipH));
    }
    // Bands are closed below and open above; the gaps give DPI / 160.
    const std::pair<double, double> bands[] = {
        {100, 0.75},        {139.99, 0.75}, {140, 1.0},   {180, 180.0 / 160},
        {200, 1.33},        {220, 1.5},     {260, 1.625}, {300, 2.0},
        {340, 340.0 / 160}, {460, 3.0},     {520, 3.25},  {99, 99.0 / 160}};
    // So 139.99 still gives 0.75 and 140 already gives 1.0, while 180 is just past that band and
    // gives 180 / 160 = 1.125.
    for (const auto& [dpi, density] : bands)
        EXPECT_DOUBLE_EQ(CalculateTabletDensity(dpi), density) << dpi;
    EXPECT_EQ(PixtoDip(1920, 1.5), 1280);
    // 1 / 2.0 = 0.5, which rounds to 1, so a single pixel does not vanish.
    EXPECT_EQ(PixtoDip(1, 2.0), 1); // halves go up
    EXPECT_EQ(DiptoPix(1280, 1.5), 1920);
}

TEST(TabletLayout, StoredNamesOfTheStyles)
{
    EXPECT_EQ(FromCaptionLocationStyle(TCaptionLocationStyle::clsPinLeftTop), "clsPinLeftTop");
    EXPECT_EQ(FromCaptionLocationStyle(TCaptionLocationStyle::clsOutBottom), "clsOutBottom");
    EXPECT_EQ(FromCaptionLocationStyle(TCaptionLocationStyle::clsNone), "clsNone");
    // Zero is outside the range 1 to 10 that the loop below covers, and it is written as clsNone.
    EXPECT_EQ(FromCaptionLocationStyle(static_cast<TCaptionLocationStyle>(0)), "clsNone");
    // Every value must survive being written and read back, or a stored page would come back with
    // another caption location.
    for (int i = 1; i <= 10; ++i) {
        const auto style = static_cast<TCaptionLocationStyle>(i);
        EXPECT_EQ(ToCaptionLocationStyle(FromCaptionLocationStyle(style)), style);
    }
    EXPECT_EQ(ToCaptionLocationStyle(""), TCaptionLocationStyle::clsNone);
    // Names are matched with case, and an unknown or empty one falls back to clsNone instead of
    // failing.
    EXPECT_EQ(ToCaptionLocationStyle("clspinlefttop"), TCaptionLocationStyle::clsNone);
    EXPECT_EQ(FromCaptionStyle(TqmCaptionStyle::tcltNormalDesc), "tcltNormalDesc");
    EXPECT_EQ(FromCaptionStyle(TqmCaptionStyle::tcltVertical), "tcltVertical");
}

TEST(TabletLayout, LineCutsAPolygonKeepingItsTop)
{
    TPolygon2D part;
    // Rotated so it starts at the top vertex; the part above y = 40 stays.
    ASSERT_TRUE(
        LineSplitPolygon({{0, 40}, {1, 40}}, {{100, 100}, {0, 100}, {0, 0}, {100, 0}}, part));
    // The two points only give the line's direction: though 1 apart, they cut both sides, at x = 0
    // and x = 100. The cut points open and close the result.
    EXPECT_EQ(part, (TPolygon2D{{0, 40}, {0, 0}, {100, 0}, {100, 40}}));
    // A line that misses the polygon cuts nothing.
    EXPECT_FALSE(LineSplitPolygon({{0, 400}, {1, 400}}, kSquare, part));
    // The output still held the part from the cut above, so a miss has to clear it.
    EXPECT_TRUE(part.isEmpty());
}
