// The Paper look of entry forms: option changes announced only when they
// change something, and what items and groups paint, read off their pixels.
#include "qmLayoutControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Checks the Paper look in two ways: by counting its Changed signal while options are set, and by
// reading single pixels of grabbed items and groups. Items and groups get the look by pointer, so
// a test sets the options on the look and paints afterwards. PaintedItem builds a fresh item for
// each grab, while the group test repaints one group. Clearly different colours tell which part
// painted a pixel.
TEST(LayoutPaper, SettersAnnounceOnlyRealChanges)
{
    TqmLayoutPaperLookAndFeel look;
    EXPECT_EQ(look.Description(), QStringLiteral("Paper"));
    QSignalSpy changed(&look, &TqmLayoutPaperLookAndFeel::Changed);
    auto& item = look.ItemOptions();
    auto& group = look.GroupOptions().CaptionOptions();

    // Writing back the value just read is no change, so none of these four calls may signal,
    // whichever options object it goes through.
    item.SetBorderColor(item.BorderColor());
    item.SetItemBorderStyle(item.ItemBorderStyle());
    item.CaptionOptions().SetCaptioBackgroundColor(item.CaptionOptions().CaptioBackgroundColor());
    group.SetCaptionBorder(group.CaptionBorder());
    EXPECT_EQ(changed.count(), 0);

    item.SetBorderColor(Qt::red);
    item.SetItemBorderStyle(TqmLayoutItemBorderStyle::libsSingle);
    item.SetItemBackgroundColor(Qt::blue);
    item.CaptionOptions().SetCaptioBackgroundColor(Qt::green);
    // Negating the current value makes this a real change whatever the default is; with the four
    // setters above that gives five signals.
    group.SetCaptionBorder(!group.CaptionBorder());
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(TqmLayoutPaperLookAndFeel::Default(), TqmLayoutPaperLookAndFeel::Default());
}

namespace {

QImage PaintedItem(TqmLayoutPaperLookAndFeel& look, TqmLayoutCaptionPosition position,
                   TqmLayoutPaperItem*& item)
{
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_DeleteOnClose);
    item =
        new TqmLayoutPaperItem(QStringLiteral("菜品名称"), new QLineEdit, holder, position, &look);
    // A caption beside the control needs width, one above or below it needs height.
    item->resize(position == TqmLayoutCaptionPosition::clLeft ||
                         position == TqmLayoutCaptionPosition::clRight
                     ? QSize(300, 40)
                     : QSize(200, 70));
    holder->show();
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning an
    // image cannot do.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(holder));
    QImage image = item->grab().toImage();
    // With WA_DeleteOnClose, closing only schedules the deletion, which happens when events are
    // next processed. The caller may therefore still read the item's geometry, but must do so
    // before it calls PaintedItem again.
    holder->close();
    return image;
}

} // namespace

TEST(LayoutPaper, ItemPaintsCaptionAreaBackgroundAndBorders)
{
    TqmLayoutPaperLookAndFeel look;
    auto& options = look.ItemOptions();
    options.SetItemBackgroundColor(QColor(250, 250, 250));
    options.CaptionOptions().SetCaptioBackgroundColor(QColor(0, 128, 255));
    options.SetBorderColor(QColor(255, 0, 0));

    // The caption area lies on the caption's side of the control.
    for (auto position : {TqmLayoutCaptionPosition::clLeft, TqmLayoutCaptionPosition::clTop,
                          TqmLayoutCaptionPosition::clRight, TqmLayoutCaptionPosition::clBottom}) {
        SCOPED_TRACE(int(position));
        // Without a border the corner pixel read below shows the caption background; libsSingle
        // would paint its red line over the outer corner.
        options.SetItemBorderStyle(TqmLayoutItemBorderStyle::libsNone);
        TqmLayoutPaperItem* item = nullptr;
        const QImage image = PaintedItem(look, position, item);
        const QRect caption = item->CaptionArea();
        const QRect control = item->Control()->geometry();
        EXPECT_FALSE(caption.intersects(control));
        // Uniting with the item's rectangle leaves it unchanged only if both parts lie inside it.
        EXPECT_EQ(caption.united(control).united(item->rect()), item->rect());
        switch (position) {
        case TqmLayoutCaptionPosition::clLeft:
            // QRect::right() is the last column inside: a caption 80 wide at x 0 ends at 79, and
            // the control must start at 80, with no gap.
            EXPECT_EQ(caption.right() + 1, control.left());
            break;
        case TqmLayoutCaptionPosition::clTop:
            EXPECT_EQ(caption.bottom() + 1, control.top());
            break;
        case TqmLayoutCaptionPosition::clRight:
            EXPECT_EQ(caption.left() - 1, control.right());
            break;
        case TqmLayoutCaptionPosition::clBottom:
            EXPECT_EQ(caption.top() - 1, control.bottom());
            break;
        }
        // A corner of the caption area, away from the caption's text.
        EXPECT_EQ(image.pixelColor(caption.topLeft()), QColor(0, 128, 255));
    }

    // Border styles, looked at on a left-captioned item.
    const struct {
        TqmLayoutItemBorderStyle style;
        bool underLine, top, left, right, bottom;
    } borders[] = {
        {TqmLayoutItemBorderStyle::libsNone, false, false, false, false, false},
        {TqmLayoutItemBorderStyle::libsUnderLine, true, false, false, false, false},
        {TqmLayoutItemBorderStyle::libsSingle, false, true, true, true, true},
        {TqmLayoutItemBorderStyle::libsBRSingle, false, false, false, true, true},
    };
    const QColor red(255, 0, 0);
    for (const auto& b : borders) {
        SCOPED_TRACE(int(b.style));
        options.SetItemBorderStyle(b.style);
        TqmLayoutPaperItem* item = nullptr;
        const QImage image = PaintedItem(look, TqmLayoutCaptionPosition::clLeft, item);
        const QRect r = item->rect();
        const QRect control = item->Control()->geometry();
        const int midY = r.height() / 2;
        // The underline runs directly below the control, apart from the item's own bottom edge, so
        // libsSingle has a bottom line but no underline. Comparing with the flag also proves that
        // a line is absent where the table says false.
        EXPECT_EQ(image.pixelColor(control.center().x(), control.bottom() + 1) == red, b.underLine);
        EXPECT_EQ(image.pixelColor(r.width() / 2, 0) == red, b.top);
        EXPECT_EQ(image.pixelColor(0, midY) == red, b.left);
        EXPECT_EQ(image.pixelColor(r.right(), midY) == red, b.right);
        // For the 300 x 40 item this is pixel (5, 39), clear of the left border in column 0.
        EXPECT_EQ(image.pixelColor(5, r.bottom()) == red, b.bottom);
    }
}

TEST(LayoutPaper, CaptionBorderShowsTheSeparatorUnderTheGroupCaption)
{
    TqmLayoutPaperLookAndFeel look;
    auto& caption = look.GroupOptions().CaptionOptions();
    caption.SetColor(QColor(200, 220, 240));
    caption.SetSeparatorColor(QColor(0, 0, 160));
    look.GroupOptions().SetBorderColor(QColor(90, 90, 90));

    TqmLayoutPaperGroup group(QStringLiteral("基本信息"), nullptr, &look);
    group.ItemLayout()->addWidget(new QLabel(QStringLiteral("内容")));
    group.resize(300, 120);
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    const QRect bar = group.CaptionRect();
    ASSERT_FALSE(bar.isEmpty());
    // The last row of the bar itself, near its right end: the separator is drawn inside the
    // caption rectangle, so without it the caption colour shows here.
    const QPoint separator(bar.right() - 4, bar.bottom());

    // The same group is grabbed twice, so switching the option must show at the next paint without
    // building the group anew.
    for (bool border : {true, false}) {
        caption.SetCaptionBorder(border);
        const QImage image = group.grab().toImage();
        EXPECT_EQ(image.pixelColor(separator), border ? QColor(0, 0, 160) : QColor(200, 220, 240));
        // The frame: left and top, none on the right or at the bottom.
        EXPECT_EQ(image.pixelColor(0, 60), QColor(90, 90, 90));
        EXPECT_EQ(image.pixelColor(150, 0), QColor(90, 90, 90));
    }
    // The items start under the bar, one pixel in from the left, flush right.
    const QMargins margins = group.ItemLayout()->contentsMargins();
    // bottom() is the bar's last row, so the items begin one row further down.
    EXPECT_EQ(margins, QMargins(1, bar.bottom() + 1, 0, 0));

    // Without a caption there is no bar, and the top margin shrinks to the single row of the
    // frame.
    TqmLayoutPaperGroup plain(QString(), nullptr, &look);
    EXPECT_TRUE(plain.CaptionRect().isEmpty());
    EXPECT_EQ(plain.ItemLayout()->contentsMargins(), QMargins(1, 1, 0, 0));
}
