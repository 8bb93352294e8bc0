// The tablet page designer control on the default screen (1024 x 768 pixels,
// 7.9 inches), driven with the mouse as a designer drags: free pages and
// split pages, and reference pictures of both in design and demo mode.
#include "PictureCheck.h"
#include "qmPageView.h"
#include "qmSplitPageView.h"
#include "qmTabletPreview.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using picture_check::ExpectLooksLike;

namespace {

// A control at zoom 1 with the whole canvas in view, so one device pixel is
// one dip.
class TabletPreviewTest : public ::testing::Test {
protected:
    // The order matters: the window is shown and exposed before it is resized, and the zoom is set
    // last. At zoom 1 the canvas measures 1144 x 888, which fits the 1180 x 930 given here with 36
    // and 42 pixels to spare.
    void SetUp() override
    {
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        // Larger than the test's screen, which a window is fitted to as it
        // shows: the size is given once it is up.
        preview.resize(1180, 930);
        preview.SetZoom(1);
    }

    // Tests speak in page dips; this turns them into viewport pixels, rounded to whole ones. The
    // mapping is asked of the control at the moment of the call, so it follows the current zoom
    // and scroll position.
    QPoint device(double x, double y) const
    {
        return preview.PageToDevice(QPointF(x, y)).toPoint();
    }
    void press(double x, double y, Qt::KeyboardModifiers keys = {})
    {
        QTest::mousePress(preview.viewport(), Qt::LeftButton, keys, device(x, y));
    }
    void move(double x, double y) { QTest::mouseMove(preview.viewport(), device(x, y)); }
    void release(double x, double y, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseRelease(preview.viewport(), Qt::LeftButton, keys, device(x, y));
    }
    // No move is sent between press and release, so tests use this both to select and to stand for
    // a press that goes nowhere.
    void click(double x, double y, Qt::KeyboardModifiers keys = {})
    {
        press(x, y, keys);
        release(x, y, keys);
    }
    // A press, moves in steps to the end, and the release there.
    void drag(double x1, double y1, double x2, double y2)
    {
        press(x1, y1);
        // The last of the four moves already lands on the end point, so the release adds no
        // further shift. From x 100 to 500 the moves go to 200, 300, 400 and 500.
        for (int i = 1; i <= 4; ++i)
            move(x1 + (x2 - x1) * i / 4, y1 + (y2 - y1) * i / 4);
        release(x2, y2);
    }

    // The rectangles are left, top, width and height, while the layout takes two corners: {100,
    // 100, 100, 100} becomes (100, 100) to (200, 200). The preview takes ownership of the page, so
    // the pointer to work with is read back from it.
    TqmPageLayout* freePage(const QList<QRectF>& cells)
    {
        auto page = std::make_unique<TqmPageLayout>();
        for (const QRectF& r : cells)
            page->CreateImageLayout({{r.left(), r.top()}, {r.right(), r.bottom()}});
        preview.SetPageLayout(std::move(page));
        return preview.PageLayout();
    }
    TqmPageView& view() const { return *preview.PageView(); }
    // The cast is unchecked, so this may be called only while a split page is on show.
    TqmSplitPageView& splitView() const
    {
        return *static_cast<TqmSplitPageView*>(preview.PageView());
    }
    TRectangle cell(int i) const
    {
        return preview.PageLayout()->ImageLayouts.at(size_t(i))->GetLayoutBounds();
    }

    // gtest builds a new fixture for each test, so every test starts with a new control. That
    // control begins with a split page, which the tests that cast PageLayout() without setting a
    // page rely on.
    TqmTabletPreview preview;
};

} // namespace

TEST_F(TabletPreviewTest, TheDefaultScreenAndTheZoom)
{
    EXPECT_EQ(preview.TabletDipSize(), QSize(1024, 768));
    // The page takes 874 of the screen's 1024 dips in width and its full height. Split segments in
    // the tests below therefore end at x 874, not 1024.
    EXPECT_EQ(preview.PageBoundsDip(), QRect(0, 0, 874, 768));
    // The canvas is 120 dips larger than the screen both ways: 1024 + 120 and 768 + 120. The
    // zoomed sizes below follow from it, such as 1144 x 0.5 = 572 and 888 x 5 = 4440.
    EXPECT_EQ(preview.BoundsDip().size(), QSize(1144, 888));
    EXPECT_EQ(preview.PageLayout()->LayoutType(), TLayoutType::ltSplitPage);
    preview.SetZoom(0.5);
    EXPECT_EQ(preview.ZoomView().size(), QSize(572, 444));
    EXPECT_EQ(preview.CanvasImage().size(), QSize(572, 444));
    // A zoom out of range is ignored rather than brought to the nearest limit, so the 0.5 set
    // before stays. The value 5 further down is still accepted.
    for (double refused : {0.01, 6.0}) {
        preview.SetZoom(refused);
        EXPECT_EQ(preview.Zoom(), 0.5) << refused;
    }
    preview.SetZoom(5);
    EXPECT_EQ(preview.Zoom(), 5);
    EXPECT_EQ(preview.ZoomView().size(), QSize(5720, 4440));
}

TEST_F(TabletPreviewTest, RulerStepsAndTicks)
{
    struct Case {
        double pixelsPerDip;
        int step;
    };
    // The step grows as the scale shrinks, which keeps the ticks at least 5 pixels apart here: 1 x
    // 5, 0.3 x 50 = 15, 0.05 x 100 and 0.02 x 250.
    for (const Case c : {Case{1, 5}, Case{0.3, 50}, Case{0.05, 100}, Case{0.02, 250}})
        EXPECT_EQ(TqmTabletPreview::RulerStep(c.pixelsPerDip), c.step) << c.pixelsPerDip;
    // With true the result is the whole number of steps, 1024 / 5 = 204.8 giving 204. With false
    // it is one less than that: 768 / 5 = 153.6, yet the last tick is 152.
    EXPECT_EQ(TqmTabletPreview::RulerLastTick(1024, 5, true), 204);
    EXPECT_EQ(TqmTabletPreview::RulerLastTick(768, 5, false), 152);
}

TEST_F(TabletPreviewTest, AFreePageIsEmptyUntilItHoldsACellAndACaptionGroup)
{
    // Three cells and no caption group still count as an empty page, so cells alone are not
    // enough.
    freePage({{10, 10, 100, 100}, {200, 10, 100, 100}, {400, 10, 100, 100}});
    EXPECT_TRUE(preview.IsPageLayoutEmpty());
    QSignalSpy done(&preview, &TqmTabletPreview::OperatorComplete);
    preview.AddCaptionGroupOperator();
    // The drag runs well clear of the cells, which end at x 500 and y 110. The new group is left
    // selected and the operation reports its end once.
    drag(600, 400, 700, 450);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspSelectedCaptionGroup);
    EXPECT_FALSE(preview.IsPageLayoutEmpty());
    // A split page is empty without segments.
    preview.SetPageLayout(std::make_unique<TqmSplitPageLayout>());
    EXPECT_TRUE(preview.IsPageLayoutEmpty());
}

TEST_F(TabletPreviewTest, ACellDraggedOffThePageStopsAtItsEdge)
{
    freePage({{10, 100, 100, 100}});
    // Grabbed by a corner, clear of its caption.
    drag(15, 105, -15, 105);
    EXPECT_EQ(cell(0).p1.x, 0);
    EXPECT_EQ(cell(0).p2.x, 100);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspSelectedImage);
    EXPECT_TRUE(preview.IsLayoutChanged());
}

TEST_F(TabletPreviewTest, ResizeMarksKeepACellAtLeastFourWideAndTheOddHeightRule)
{
    freePage({{100, 100, 100, 100}});
    // The cell has to be selected before its marks can be dragged; otherwise the drags below would
    // not start from a mark.
    click(105, 105);
    ASSERT_EQ(view().HandleValue().State, TqmPageView::hspSelectedImage);
    // Mark 6 (middle of the right edge) to a width of 3.
    drag(200, 150, 103, 150);
    EXPECT_EQ(cell(0).p2.x - cell(0).p1.x, 4);
    // Mark 7 (middle of the bottom edge) to a height of 1, then of 3.
    drag(102, 200, 102, 101);
    EXPECT_EQ(cell(0).p2.y - cell(0).p1.y, 4);
    // The marks of a cell 4 high overlap: grabbed below the top ones.
    drag(102, 107, 102, 203);
    ASSERT_EQ(cell(0).p2.y - cell(0).p1.y, 100);
    drag(102, 200, 102, 103);
    // Height does not follow the rule for width: a width of 3 is raised to 4 and so is a height of
    // 1, but a height of 3 is left at 3. Code that treats both directions alike would break this.
    EXPECT_EQ(cell(0).p2.y - cell(0).p1.y, 3);
}

TEST_F(TabletPreviewTest, ACaptionSnapsToTheCellsPinWithin15DipAndIsNearWithin25)
{
    struct Case {
        double dx; // where the caption's right-top corner ends, from the pin
        double dy;
        TCaptionLocationStyle style;
    };
    // The straight distances from the pin are about 11.2, 20 and 50 dips, one inside 15, one
    // between 15 and 25, and one beyond. The middle case does not take the pin's corner style but
    // clsPinCenter.
    for (const Case c : {Case{-10, 5, TCaptionLocationStyle::clsPinRightTop},
                         Case{-16, 12, TCaptionLocationStyle::clsPinCenter},
                         Case{-40, 30, TCaptionLocationStyle::clsFreedom}}) {
        SCOPED_TRACE(int(c.style));
        // A new page in each round puts the caption back at its starting place, so one case cannot
        // influence the next.
        TqmPageLayout* page = freePage({{100, 100, 400, 400}});
        TqmImageLayout* cellLayout = page->ImageLayouts.front().get();
        const TCaptionPin* pin = cellLayout->GetCaptionPin(TCaptionPinType::cptRightTop);
        ASSERT_TRUE(pin);
        const QRect box = cellLayout->CaptionLayout->BoxRect();
        const QPoint grab = box.center();
        // The caption's right-top corner to the pin plus the offset.
        const double targetX = std::round(pin->PinPoint.x + c.dx);
        const double targetY = std::round(pin->PinPoint.y + c.dy);
        // The mouse holds the caption by its centre, so the end point is the wanted left edge plus
        // the grab's distance from it. For a box 80 wide at left 120, the centre is 159; a target
        // right edge of 470 gives left 390 and an end point of 429. The width is used because
        // QRect::right() is one less than left plus width.
        const double toX = targetX - box.width() + (grab.x() - box.left());
        const double toY = targetY + (grab.y() - box.top());
        drag(grab.x(), grab.y(), toX, toY);
        EXPECT_EQ(cellLayout->GetCaptionLocationStyle(), c.style);
        EXPECT_EQ(view().HandleValue().State, TqmPageView::hspSelectedCaption);
    }
}

TEST_F(TabletPreviewTest, ShiftClicksOnTwoCellsTwiceEachEndWithNothingSelected)
{
    freePage({{100, 100, 100, 100}, {300, 100, 100, 100}});
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // A single cell picked with Shift already puts the view in the multi-selection state, before a
    // second one joins.
    click(105, 105, shift);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspMultiSelected);
    click(305, 105, shift);
    EXPECT_EQ(preview.GetMutilSelectedViews().size(), 2);
    // Shift on a selected cell takes it out again. The cell left over is the second one, and the
    // state stays multi-selected even for one cell.
    click(105, 105, shift);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspMultiSelected);
    ASSERT_EQ(preview.GetMutilSelectedViews().size(), 1);
    EXPECT_EQ(preview.GetMutilSelectedViews().first(), view().ImageViews().at(1).get());
    click(305, 105, shift);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspNone);
}

TEST_F(TabletPreviewTest, SpreadingByLeftEdgesKeepsTheOutermostAndSharesTheSpace)
{
    // Left edges 0, 50, 300 and 100, selected in that order.
    freePage({{0, 0, 100, 100}, {50, 110, 100, 100}, {300, 220, 100, 100}, {100, 330, 100, 100}});
    // Each click is 5 inside a cell's left top corner. The cells lie in separate rows, so although
    // their columns overlap, a click hits one cell only.
    for (const QPointF& at :
         {QPointF(5, 5), QPointF(55, 115), QPointF(305, 225), QPointF(105, 335)})
        click(at.x(), at.y(), Qt::ShiftModifier);
    ASSERT_EQ(preview.GetMutilSelectedViews().size(), 4);
    // The cells are taken by left edge, not in the order of selection: 0, 50, 100, 300. The outer
    // two stay, and the gap is (300 - 0) / 3 = 100, so 50 becomes 100 and 100 becomes 200. By
    // selection order the last two cells would have swapped places.
    preview.MultiSelectedAlignment(TqmAlignment::haVeritArrange);
    EXPECT_EQ(cell(0).p1.x, 0);
    EXPECT_EQ(cell(1).p1.x, 100);
    EXPECT_EQ(cell(2).p1.x, 300);
    EXPECT_EQ(cell(3).p1.x, 200);
}

// A press released where it began adds no cell, yet ends the operation,
// so the window releases its button.
TEST_F(TabletPreviewTest, ANewCellFromAPressWithoutAMoveIsNotAddedAndEndsTheOperation)
{
    freePage({});
    QSignalSpy done(&preview, &TqmTabletPreview::OperatorComplete);
    preview.AddImageOperator();
    click(200, 200);
    EXPECT_TRUE(preview.PageLayout()->ImageLayouts.empty());
    // This must hold before the signal's arguments are read, as at(0) needs an entry. The signal's
    // first argument tells which operation has ended.
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).value<TOperatorType>(), TOperatorType::otAddImage);
    // The next press selects again; it adds nothing.
    click(200, 200);
    EXPECT_TRUE(preview.PageLayout()->ImageLayouts.empty());
    EXPECT_EQ(done.count(), 1);
    // An operation covers one press and release, so it has to be started again for the next cell.
    // This drag spans (200, 200) to (320, 300) and brings the second completion.
    preview.AddImageOperator();
    drag(200, 200, 320, 300);
    ASSERT_EQ(preview.PageLayout()->ImageLayouts.size(), 1u);
    EXPECT_EQ(cell(0).p1.x, 200);
    EXPECT_EQ(cell(0).p2.y, 300);
    EXPECT_EQ(done.count(), 2);
}

TEST_F(TabletPreviewTest, ASplitSegmentStretchesToTheEdgesAndMovesWithWhatRestsOnIt)
{
    ASSERT_EQ(preview.PageLayout()->LayoutType(), TLayoutType::ltSplitPage);
    auto* page = static_cast<TqmSplitPageLayout*>(preview.PageLayout());
    QSignalSpy done(&preview, &TqmTabletPreview::OperatorComplete);

    // A click without a move adds nothing, and ends the operation.
    preview.AddSegmentOperator(TSplitSegmentType::sstHriz);
    click(300, 300);
    EXPECT_TRUE(page->SplitSegments.isEmpty());
    EXPECT_EQ(done.count(), 1);
    done.clear();

    preview.AddSegmentOperator(TSplitSegmentType::sstFreedom);
    // The ends of the drawn line are carried on to the page edges, so 100 to 500 becomes 0 to 874.
    // The line cuts the page in two, and the new segment stays selected.
    drag(100, 300, 500, 300);
    ASSERT_EQ(page->SplitSegments.size(), 1);
    EXPECT_EQ(page->SplitSegments.at(0), (TSegment2D{{0, 300}, {874, 300}}));
    ASSERT_EQ(page->ImageLayouts.size(), 2u);
    // The upper part comes first: its centre is at y 150, that of the lower part at 534.
    EXPECT_LT(qmGeo::Centroid(page->ImageLayouts.at(0)->LayoutRegion).y, 300);
    EXPECT_EQ(page->ImageLayouts.at(0)->Postion, 0);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(preview.GetSelectedSegment(), 0);
    EXPECT_FALSE(preview.IsPageLayoutEmpty());

    // A vertical segment from the top edge down onto it.
    preview.AddSegmentOperator(TSplitSegmentType::sstVertical);
    // Drawn from 100 to 200, the segment grows up to the page edge at 0 and down until it meets
    // the horizontal one at 300, without crossing it.
    drag(400, 100, 400, 200);
    ASSERT_EQ(page->SplitSegments.size(), 2);
    EXPECT_EQ(page->SplitSegments.at(1), (TSegment2D{{400, 0}, {400, 300}}));

    // The horizontal one moved down by 50: its ends stay on the page edges,
    // and the vertical one follows.
    drag(200, 300, 200, 350);
    EXPECT_EQ(page->SplitSegments.at(0), (TSegment2D{{0, 350}, {874, 350}}));
    EXPECT_EQ(page->SplitSegments.at(1).p2, (TPoint2D{400, 350}));
    EXPECT_EQ(splitView().SplitHandleValue().State, TqmSplitPageView::hsSelectedLine);
    EXPECT_EQ(page->ImageLayouts.size(), 3u);
}

TEST_F(TabletPreviewTest, RotatingASegmentTurnsItAboutItsMiddleAndStretchesIt)
{
    auto* page = static_cast<TqmSplitPageLayout*>(preview.PageLayout());
    preview.AddSegmentOperator(TSplitSegmentType::sstFreedom);
    drag(100, 300, 500, 300);
    ASSERT_EQ(preview.GetSelectedSegment(), 0);
    EXPECT_EQ(TqmSplitPageView::SegmentAngle(page->SplitSegments.at(0)), 0);
    // To vertical: about its middle (437, 300), stretched to the page edges.
    preview.SetSelectedSegmentAngle(90, false);
    const TSegment2D s = page->SplitSegments.at(0);
    EXPECT_NEAR(s.p1.x, 437, 1e-6);
    EXPECT_NEAR(s.p2.x, 437, 1e-6);
    // Which end comes out on top is left open, hence the smaller and the larger of the two.
    EXPECT_NEAR(qMin(s.p1.y, s.p2.y), 0, 1e-6);
    EXPECT_NEAR(qMax(s.p1.y, s.p2.y), 768, 1e-6);
    // Adding 90 to a segment pointing right turns it to point down.
    EXPECT_NEAR(TqmSplitPageView::SegmentAngle({{0, 0}, {10, 0}}), 0, 1e-9);
    // Angles count counter-clockwise as seen on the screen, where y grows downward, so a segment
    // running down reads 270 and not 90.
    EXPECT_NEAR(TqmSplitPageView::SegmentAngle({{0, 0}, {0, 10}}), 270, 1e-9);
}

TEST_F(TabletPreviewTest, CaptionGroupSettingsMarkThePageChangedSoItIsSaved)
{
    auto fresh = std::make_unique<TqmPageLayout>();
    fresh->CreateImageLayout({{10, 10}, {110, 110}});
    fresh->CreateCaptionGroupLayout({300, 300})->SetDefaultValue();
    // Objects created before the page is handed over do not count as a change, so a page just
    // loaded starts unchanged.
    preview.SetPageLayout(std::move(fresh));
    TqmPageLayout* page = preview.PageLayout();
    ASSERT_FALSE(preview.IsLayoutChanged());
    // Not selected: nothing happens.
    preview.SetCaptionGroup(true, QStringLiteral("今日特价"), 0xFF2C2C2C, 22, false, 0, 5);
    EXPECT_FALSE(preview.IsLayoutChanged());
    click(305, 305);
    ASSERT_EQ(view().HandleValue().State, TqmPageView::hspSelectedCaptionGroup);
    // Cleared after the click, so that the check below answers for the settings alone. It is
    // cleared again before the IDs are set, for the same reason.
    preview.SetIsLayoutChanged(false);
    preview.SetCaptionGroup(true, QStringLiteral("今日特价"), 0xFF2C2C2C, 22, false, 0, 5);
    EXPECT_TRUE(preview.IsLayoutChanged());
    EXPECT_EQ(page->CaptionGroupLayouts.front()->CatpionLayouts.size(), 5u);
    // The last argument is the number of captions: the group grows to 5 above and is cut to 3
    // here.
    preview.SetCaptionGroup(true, QStringLiteral("今日特价"), 0xFF2C2C2C, 22, false, 0, 3);
    EXPECT_EQ(page->CaptionGroupLayouts.front()->CatpionLayouts.size(), 3u);
    preview.SetIsLayoutChanged(false);
    // IDs go to the captions by position, and a list shorter than the group is accepted: two IDs
    // for three captions put P2 on the second.
    preview.SetCaptionGroupID({QStringLiteral("P1"), QStringLiteral("P2")});
    EXPECT_TRUE(preview.IsLayoutChanged());
    EXPECT_EQ(page->CaptionGroupLayouts.front()->CatpionLayouts.at(1)->CaptionValue.ID, "P2");
}

TEST_F(TabletPreviewTest, LockModeSelectsWithoutDraggingAndReportsDoubleClicks)
{
    freePage({{100, 100, 100, 100}});
    preview.SetShowType(TShowType::stLock);
    QList<TqmView*> doubles;
    QObject::connect(&preview, &TqmTabletPreview::ViewDoubleClick,
                     [&](TqmView* view) { doubles << view; });
    // The same drag would move the cell by 200 in design mode. Here its left edge stays at 100,
    // and the press still selects it.
    drag(105, 105, 305, 305);
    EXPECT_EQ(cell(0).p1.x, 100);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspSelectedImage);
    EXPECT_EQ(preview.GetSelectedView(), view().ImageViews().front().get());
    QTest::mouseDClick(preview.viewport(), Qt::LeftButton, {}, device(105, 105));
    ASSERT_EQ(doubles.size(), 1);
    // The signal hands out the page view's own object, so the comparison is by identity.
    EXPECT_EQ(doubles.first(), view().ImageViews().front().get());
}

TEST_F(TabletPreviewTest, DeletingInAMultiSelectionRemovesOnlyTheFirstSelected)
{
    freePage({{0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}});
    // The middle cell is picked first, so the first selected is not the first on the page. It
    // alone goes, and the cells at 0 and 400 remain.
    for (double x : {205.0, 5.0, 405.0})
        click(x, 5, Qt::ShiftModifier);
    ASSERT_EQ(preview.GetMutilSelectedViews().size(), 3);
    preview.DeletePageObjectOperator();
    ASSERT_EQ(preview.PageLayout()->ImageLayouts.size(), 2u);
    EXPECT_EQ(cell(0).p1.x, 0);
    EXPECT_EQ(cell(1).p1.x, 400);
    EXPECT_EQ(view().HandleValue().State, TqmPageView::hspNone);
    EXPECT_TRUE(preview.IsLayoutChanged());
}

TEST_F(TabletPreviewTest, DeletingASegmentStretchesTheEndsThatRestedOnIt)
{
    auto* page = static_cast<TqmSplitPageLayout*>(preview.PageLayout());
    preview.AddSegmentOperator(TSplitSegmentType::sstFreedom);
    drag(100, 300, 500, 300);
    preview.AddSegmentOperator(TSplitSegmentType::sstFreedom);
    drag(400, 100, 400, 200);
    ASSERT_EQ(page->SplitSegments.at(1), (TSegment2D{{400, 0}, {400, 300}}));
    // The horizontal segment is picked at x 200, clear of the vertical one at 400.
    click(200, 300);
    ASSERT_EQ(preview.GetSelectedSegment(), 0);
    preview.DeleteSegmentOperator();
    ASSERT_EQ(page->SplitSegments.size(), 1);
    // The vertical segment moves up from index 1 to 0. Its lower end rested on the deleted line at
    // 300 and is carried on to the page edge at 768; the page is left with two cells side by side.
    EXPECT_EQ(page->SplitSegments.at(0), (TSegment2D{{400, 0}, {400, 768}}));
    EXPECT_EQ(preview.GetSelectedSegment(), -1);
    EXPECT_EQ(page->ImageLayouts.size(), 2u);
}

TEST_F(TabletPreviewTest, DemoModePansWithinTheScrollLength)
{
    preview.SetShowType(TShowType::stDemo);
    preview.SetTabletScreen(7.9, 1024, 768);
    preview.SetPageLayout(std::make_unique<TqmSplitPageLayout>());
    preview.SetZoom(2);
    // There must be more than 40 to scroll, or the first pan would be cut short and the check for
    // x + 40 would fail.
    ASSERT_GT(preview.ScrollLengthX(), 40);
    const int x = preview.ZoomView().x();
    // These points are viewport pixels, not page dips, because the page moves under the mouse.
    // Dragging left by 40 moves the view right by 40; the second drag of 890 goes past the end and
    // stops at the scroll length.
    QTest::mousePress(preview.viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(preview.viewport(), QPoint(260, 300));
    QTest::mouseRelease(preview.viewport(), Qt::LeftButton, {}, QPoint(260, 300));
    EXPECT_EQ(preview.ZoomView().x(), x + 40);
    QTest::mousePress(preview.viewport(), Qt::LeftButton, {}, QPoint(900, 300));
    QTest::mouseMove(preview.viewport(), QPoint(10, 300));
    QTest::mouseRelease(preview.viewport(), Qt::LeftButton, {}, QPoint(10, 300));
    EXPECT_EQ(preview.ZoomView().x(), preview.ScrollLengthX());
}

TEST_F(TabletPreviewTest, ReferencePicturesOfTheDefaultScreen)
{
    struct Case {
        const char* name;
        TShowType mode;
        bool split;
    };
    for (const Case c : {Case{"TabletPreviewFree.png", TShowType::stNormal, false},
                         Case{"TabletPreviewSplit.png", TShowType::stNormal, true},
                         Case{"TabletPreviewFreeDemo.png", TShowType::stDemo, false},
                         Case{"TabletPreviewSplitDemo.png", TShowType::stDemo, true}}) {
        SCOPED_TRACE(c.name);
        // A control of its own for each picture, with a fixed size, so neither the fixture's
        // control nor an earlier round leaves a trace in the picture.
        TqmTabletPreview control;
        control.resize(700, 560);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
        control.SetShowType(c.mode);
        control.SetTabletScreen(7.9, 1024, 768);
        control.NavPanelValue().Categorys = {QStringLiteral("热菜"), QStringLiteral("凉菜"),
                                             QStringLiteral("酒水")};
        if (c.split) {
            auto page = std::make_unique<TqmSplitPageLayout>();
            // The horizontal line halves the 768 height and the vertical one halves the 874 width
            // above it, giving two cells of 437 x 384 over one of 874 x 384.
            page->SplitSegments = {{{0, 384}, {874, 384}}, {{437, 0}, {437, 384}}};
            control.SetPageLayout(std::move(page), false);
        } else {
            auto page = std::make_unique<TqmPageLayout>();
            page->CreateImageLayout({{40, 40}, {420, 360}});
            page->CreateImageLayout({{460, 40}, {830, 360}});
            page->CreateCaptionGroupLayout({60, 420})->SetDefaultValue();
            control.SetPageLayout(std::move(page), false);
        }
        // Fitting comes last, when the window size, the screen and the page are settled.
        control.SetFixZoom(TqmZoomType::ztFitWindowSize);
        ExpectLooksLike(control.viewport()->grab().toImage(), QString::fromLatin1(c.name));
    }
}
