// The table map under real pointer and key events, offscreen.
#include "DiningGrid.h"
#include "PageIndexer.h"
#include "TransBtn.h"
#include "qmException.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Room for 3 columns and 2 rows: (400 - 15) / 120 = 3, (300 - 50 - 15) / 85 = 2.
const QSize kRoom3x2(400, 300);

// The grid is built by Make and not in SetUp, so each test picks its own number of tables. Until
// Make has run, grid is null and the helpers below must not be called.
struct GridFixture : ::testing::Test {
    std::unique_ptr<TDiningGrid> grid;

    // Table i gets the ID Ti, the code Ai and the waiting status, and keeps position i in Items().
    // A failed ASSERT in here returns from Make alone; the test body still goes on.
    void Make(int tables, QSize size = kRoom3x2)
    {
        grid = std::make_unique<TDiningGrid>();
        // Sized before Render, so that the pages are worked out for this room.
        grid->resize(size);
        for (int i = 0; i < tables; ++i)
            grid->AddItem(new TDiningItem(
                QStringLiteral("T%1").arg(i), QStringLiteral("A%1").arg(i),
                QStringLiteral("桌%1").arg(i), tsWaiting, QStringLiteral("可供4人用餐")));
        grid->Render();
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    // The middle of a cell of the current page (row and column from 0).
    QPoint CellCentre(int row, int column) const
    {
        // Read from the current layout, so the same row and column can mean another table, or
        // another place, once the page has turned.
        return grid->GridViewInfo().CellRect(row, column).center();
    }

    // The index runs over the tables of every page in the order they were added; it is not a
    // position on the current page.
    TDiningItem* Item(int index) const { return grid->Items().at(index); }
};

} // namespace

// Whatever is not one of the known words falls back to waiting: an unknown word, an empty text,
// and "dining " with its trailing blank, since blanks are not trimmed.
TEST(DiningItem, StatusNameParsesStoredTextsRegardlessOfCase)
{
    const struct {
        const char* text;
        TDiningStatus status;
    } cases[] = {
        {"dining", tsDining}, {"DINING", tsDining}, {"Waiting", tsWaiting}, {"reserve", tsReserve},
        {"DIRTY", tsDirty},   {"OPEN", tsWaiting},  {"", tsWaiting},        {"dining ", tsWaiting},
    };
    for (const auto& c : cases) {
        TDiningItem item;
        // Starts as dining, so the cases that fall back to waiting show that SetStatusName really
        // writes the status and does not just leave it alone.
        item.Status = tsDining;
        item.SetStatusName(QString::fromUtf8(c.text));
        EXPECT_EQ(item.Status, c.status) << c.text;
    }
}

TEST(DiningItem, StatusNameReadsTheStatusWord)
{
    const TDiningItem item(QStringLiteral("1"), QStringLiteral("A01"), QStringLiteral("一号"),
                           QStringLiteral("reserve"), QString());
    EXPECT_EQ(item.Status, tsReserve);
    EXPECT_EQ(item.StatusName(), QStringLiteral("预订"));
    TDiningItem stray;
    // A mark used in SubStatus and not a state of the table itself, so it has no word and the name
    // comes back empty.
    stray.Status = tsOrdered;
    EXPECT_EQ(stray.StatusName(), QString());
}

TEST(DiningItem, AssignCopiesEverythingButTag)
{
    TDiningItem source(QStringLiteral("1"), QStringLiteral("A01"), QStringLiteral("一号"), tsDining,
                       QStringLiteral("消费 ¥12.00"));
    source.SubStatus = {tsOrdered, tsMergeMaster};
    source.Tag = QStringLiteral("R100");
    TDiningItem copy;
    // Given a value of its own first, so the check can tell a kept tag from a copied one.
    copy.Tag = QStringLiteral("mine");
    copy.Assign(source);
    EXPECT_EQ(copy.TableID, source.TableID);
    EXPECT_EQ(copy.TableCode, source.TableCode);
    EXPECT_EQ(copy.TableName, source.TableName);
    EXPECT_EQ(copy.Status, tsDining);
    EXPECT_EQ(copy.Note, source.Note);
    EXPECT_EQ(copy.SubStatus, source.SubStatus);
    EXPECT_EQ(copy.Tag, QStringLiteral("mine"));
    // Changes the source after the copy: the copy must still hold its two marks, so the lists are
    // not shared.
    source.SubStatus.append(tsReserve);
    EXPECT_EQ(copy.SubStatus.size(), 2);
}

TEST_F(GridFixture, SevenTablesInRoomForSixMakeTwoPagesWithTheLastCellCentredAlone)
{
    Make(7);
    // A reference into the grid, so the checks after the page key read the new page's values
    // without fetching it again.
    const TDiningGridViewInfo& v = grid->GridViewInfo();
    EXPECT_EQ(v.PageCount, 2);
    EXPECT_EQ(v.CapacityItemCount, 6);
    EXPECT_EQ(v.VisibleColumnCount, 3);
    EXPECT_EQ(v.VisibleRowCount, 2);
    // The room's 300 less the 50 kept for the page strip.
    EXPECT_EQ(v.Height(), 250);
    // (400 + 10 - 120 * 3) / 2
    EXPECT_EQ(v.ActualLeftMargin, 25);
    // Each column takes 120 and each row 85, gaps included, so the area is 3 * 120 = 360 wide and
    // 2 * 85 = 170 high.
    EXPECT_EQ(v.ActualDrawRect, QRect(25, 15, 360, 170));

    TPageIndexer* strip = grid->PageIndexer();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->PageCount(), 2);
    EXPECT_EQ(strip->y(), 251);
    EXPECT_EQ(strip->x(), (400 - strip->width()) / 2);
    // Two pages of 32 plus 46 + 46 + 30 make 186, which puts the strip's left edge at (400 - 186)
    // / 2 = 107.
    EXPECT_EQ(strip->width(), 32 * 2 + 46 + 46 + 30);

    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(v.PageIndex, 1);
    EXPECT_EQ(v.VisibleItemCount, 1);
    EXPECT_EQ(v.VisibleColumnCount, 1);
    EXPECT_EQ(v.VisibleRowCount, 1);
    const QRect last = v.CellRect(0, 0);
    // With one column left the margin becomes (400 + 10 - 120) / 2 = 145; the lone cell is centred
    // and does not stay at the 25 of a full page.
    EXPECT_EQ(last, QRect(145, 15, 110, 70));
    EXPECT_EQ(last.left() + last.width() / 2, 400 / 2);
    // A hit gives the index among all tables: the first place on page 1 is 1 * 6 + 0 = 6.
    EXPECT_EQ(grid->GetHitInfo(last.center()).ItemIndex, 6);
    // Turning the page selects its first table.
    EXPECT_EQ(grid->SelectItem(), Item(6));
    EXPECT_EQ(strip->PageIndex(), 1);
}

TEST_F(GridFixture, EmptyGridHasNoPagesHidesItsStripAndSelectsNothing)
{
    Make(0);
    const TDiningGridViewInfo& v = grid->GridViewInfo();
    // An empty map has no page at all, not one blank page, so code that divides by or indexes
    // pages has to allow for 0.
    EXPECT_EQ(v.PageCount, 0);
    EXPECT_FALSE(grid->PageIndexer()->isVisible());
    EXPECT_EQ(grid->SelectItem(), nullptr);
    EXPECT_EQ(grid->SelectItemIndex(), -1);

    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    // Each key that moves the selection or turns a page is tried, since each has to cope with
    // having no table to go to.
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home,
                    Qt::Key_End, Qt::Key_PageDown, Qt::Key_PageUp})
        QTest::keyClick(grid.get(), Qt::Key(key));
    grid->MoveSelectRow(1);
    grid->MoveSelectColumn(1);
    // Even index 0 is out of range here and must be ignored.
    grid->SetSelectItemIndex(0);
    EXPECT_EQ(selects.count(), 0);
    // With three full columns this point would lie in the first cell, which spans 25 to 134 across
    // and 15 to 84 down.
    EXPECT_EQ(grid->GetHitInfo(QPoint(80, 50)).HitTest, TDiningGridHitTest::htNone);
}

// Enter reports through the double-click signal even when no table is selected, so its handlers
// must be ready for a null item. The button is given as left and the icon as tsNone.
TEST_F(GridFixture, EnterWithNothingSelectedOpensNoItem)
{
    Make(3);
    QSignalSpy opens(grid.get(), &TDiningGrid::OnItemDoubleClick);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opens.at(0).at(0).value<TDiningItem*>(), nullptr);
    EXPECT_EQ(opens.at(0).at(1).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(opens.at(0).at(2).value<TDiningStatus>(), tsNone);

    grid->SetSelectItemIndex(2);
    // The keypad's Enter is a different key code from Return and has to do the same.
    QTest::keyClick(grid.get(), Qt::Key_Enter);
    ASSERT_EQ(opens.count(), 2);
    EXPECT_EQ(opens.at(1).at(0).value<TDiningItem*>(), Item(2));
}

TEST_F(GridFixture, TapSelectsTheTableAndReportsNoIcon)
{
    Make(7);
    QSignalSpy clicks(grid.get(), &TDiningGrid::OnItemClick);
    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    QSignalSpy plainClicks(grid.get(), &TDiningGrid::OnClick);
    // Row 1, column 1 counted from 0 is table 1 * 3 + 1 = 4.
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, CellCentre(1, 1));
    EXPECT_EQ(grid->SelectItem(), Item(4));
    EXPECT_EQ(grid->SelectItemIndex(), 4);
    // The view's row and column count from 1, unlike those of CellRect, and this leaves 0 free to
    // mean no selection.
    EXPECT_EQ(grid->ViewSelectRow(), 2);
    EXPECT_EQ(grid->ViewSelectCol(), 2);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<TDiningItem*>(), Item(4));
    EXPECT_EQ(clicks.at(0).at(2).value<TDiningStatus>(), tsNone);
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(plainClicks.count(), 1);

    // The same table again is a click but no new selection.
    QTest::mouseClick(grid.get(), Qt::RightButton, {}, CellCentre(1, 1));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(1).at(1).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(selects.count(), 1);
}

// The tolerance is a straight-line distance of 10, with 10 itself still a tap. (8, 8) fails
// although neither part exceeds 10, so the two axes are not judged separately.
TEST_F(GridFixture, TapThatMovesMoreThanTheToleranceSelectsNothingButStillClicks)
{
    Make(7);
    const QPoint start = CellCentre(0, 0);
    const struct {
        QPoint moved;
        bool selects;
    } cases[] = {
        {QPoint(11, 0), false}, {QPoint(0, -11), false}, {QPoint(8, 8), false}, // 11.3
        {QPoint(10, 0), true},  {QPoint(7, 7), true},                           // 9.9
    };
    for (const auto& c : cases) {
        // Rebuilds the tables to drop the selection of the case before; otherwise a tap that
        // selects nothing would still find one.
        grid->Clear();
        for (int i = 0; i < 7; ++i)
            grid->AddItem(new TDiningItem(QString::number(i), QString(), QString(), tsWaiting, {}));
        grid->Render();
        // Created anew in each pass, so the counts belong to this one tap.
        QSignalSpy clicks(grid.get(), &TDiningGrid::OnItemClick);
        QSignalSpy plainClicks(grid.get(), &TDiningGrid::OnClick);
        // Press and release are sent apart because a single mouseClick cannot let go at another
        // point.
        QTest::mousePress(grid.get(), Qt::LeftButton, {}, start);
        QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, start + c.moved);
        EXPECT_EQ(grid->SelectItem() != nullptr, c.selects) << c.moved.x() << "," << c.moved.y();
        EXPECT_EQ(clicks.count(), c.selects ? 1 : 0);
        EXPECT_EQ(plainClicks.count(), 1);
    }
}

TEST_F(GridFixture, TapInTheBandBelowACellHitsItAndTheGapHitsNothing)
{
    Make(7);
    // QRect's right and bottom are the last pixels inside, here 254 and 84. The next column starts
    // at 265 = 254 + 11 and the next row at 100 = 84 + 16, while the band that still belongs to
    // this cell covers 85 to 90.
    const QRect cell = grid->GridViewInfo().CellRect(0, 1); // (145, 15, 110, 70)
    const struct {
        QPoint p;
        int item;
    } cases[] = {
        {cell.topLeft(), 1},
        {cell.bottomRight(), 1},
        {QPoint(cell.center().x(), cell.bottom() + 6), 1}, // last row of the band
        {QPoint(cell.center().x(), cell.bottom() + 7), -1},
        {QPoint(cell.right() + 1, cell.center().y()), -1}, // gap across
        {QPoint(cell.right() + 10, cell.center().y()), -1},
        {QPoint(cell.right() + 11, cell.center().y()), 2}, // first pixel of the next cell
        {QPoint(cell.center().x(), cell.bottom() + 15), -1},
        {QPoint(cell.center().x(), cell.bottom() + 16), 4},
        {QPoint(10, 30), -1}, // left of the cells
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid->GetHitInfo(c.p).ItemIndex, c.item) << c.p.x() << "," << c.p.y();

    const QPoint band(cell.center().x(), cell.bottom() + 4);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, band);
    EXPECT_EQ(grid->SelectItem(), Item(1));
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(cell.right() + 5, cell.center().y()));
    // A click in the gap does not clear the selection: table 1 stays selected.
    EXPECT_EQ(grid->SelectItem(), Item(1));
}

TEST_F(GridFixture, TapOnASubStatusIconReportsItsCode)
{
    Make(7);
    // Code 9 has no named status, yet it keeps its place in the row of icons and is reported when
    // hit.
    Item(0)->SubStatus = {tsOrdered, tsMergeMaster, QList<TDiningStatus>::value_type(9)};
    grid->update();
    const QRect cell = grid->GridViewInfo().CellRect(0, 0);
    // The first icon is rightmost, each next one 23 pixels further left.
    const QPoint first(cell.left() + 110 - 30 + 9, cell.top() + 70 - 12 + 9);
    // In a cell at (25, 15) the first point is (114, 82), and the next icons follow at 91 and 68
    // across. A fourth would be at 45, but there are three marks, so that point gives tsNone.
    const struct {
        QPoint p;
        TDiningStatus icon;
    } cases[] = {
        {first, tsOrdered},
        {first - QPoint(23, 0), tsMergeMaster},
        {first - QPoint(46, 0), TDiningStatus(9)},
        {first - QPoint(69, 0), tsNone},
        {QPoint(first.x(), cell.bottom() + 6), tsOrdered}, // the overhang
        {cell.center(), tsNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid->GetHitInfo(c.p).ItemStatusIcon, c.icon) << c.p.x() << "," << c.p.y();

    QSignalSpy clicks(grid.get(), &TDiningGrid::OnItemClick);
    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, first - QPoint(23, 0));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(2).value<TDiningStatus>(), tsMergeMaster);
    ASSERT_EQ(selects.count(), 1);
    // The click and the selection it causes must carry the same icon code.
    EXPECT_EQ(selects.at(0).at(1).value<TDiningStatus>(), tsMergeMaster);
}

TEST_F(GridFixture, DoubleTapOpensTheTableWithTheIconUnderThePointer)
{
    Make(7);
    Item(3)->SubStatus = {tsReserve};
    QSignalSpy opens(grid.get(), &TDiningGrid::OnItemDoubleClick);
    // The centre of the cell is away from the icon, so the table opens with tsNone although it has
    // a mark.
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, CellCentre(1, 0));
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opens.at(0).at(0).value<TDiningItem*>(), Item(3));
    EXPECT_EQ(opens.at(0).at(2).value<TDiningStatus>(), tsNone);

    const QRect cell = grid->GridViewInfo().CellRect(1, 0);
    // The first icon starts 80 across and 58 down from the cell's corner, so (85, 62) falls on it.
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, cell.topLeft() + QPoint(85, 62));
    ASSERT_EQ(opens.count(), 2);
    EXPECT_EQ(opens.at(1).at(2).value<TDiningStatus>(), tsReserve);

    // Between the cells nothing opens.
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, cell.topRight() + QPoint(5, 5));
    // A double click in the gap sends no signal at all, unlike Enter without a selection, which
    // sends one with a null item.
    EXPECT_EQ(opens.count(), 2);
}

TEST_F(GridFixture, SelectingAnIndexOnAnotherPageTurnsThePageAndFiresOneSelect)
{
    Make(7);
    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    QSignalSpy pages(grid->PageIndexer(), &TPageIndexer::OnPageChange);
    // Table 6 is on page 6 / 6 = 1 in its first place, hence view row 1 and column 1 below.
    grid->SetSelectItemIndex(6);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 1);
    EXPECT_EQ(grid->PageIndexer()->PageIndex(), 1);
    EXPECT_FALSE(grid->PageIndexer()->NextButton()->isEnabled());
    EXPECT_TRUE(grid->PageIndexer()->PrevButton()->isEnabled());
    // Turning the page by key selects that page's first table. Here the turn and the selection
    // together must send one signal, not two.
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.at(0).at(0).value<TDiningItem*>(), Item(6));
    EXPECT_EQ(selects.at(0).at(1).value<TDiningStatus>(), tsNone);
    EXPECT_EQ(grid->SelectItemIndex(), 6);
    EXPECT_EQ(grid->ViewSelectRow(), 1);
    EXPECT_EQ(grid->ViewSelectCol(), 1);

    // Indexes outside the items change nothing.
    grid->SetSelectItemIndex(7);
    grid->SetSelectItemIndex(-1);
    EXPECT_EQ(selects.count(), 1);
    EXPECT_EQ(grid->SelectItem(), Item(6));

    // Back on page 0, table 4 is at row 4 / 3 = 1 and column 4 % 3 = 1, which the view counts as 2
    // and 2.
    grid->SetSelectItemIndex(4);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 0);
    EXPECT_EQ(grid->ViewSelectRow(), 2);
    EXPECT_EQ(grid->ViewSelectCol(), 2);
    EXPECT_EQ(selects.count(), 2);
}

TEST_F(GridFixture, ArrowsHomeAndEndMoveTheSelectionWithinThePage)
{
    Make(5); // 3 on the first row, 2 on the second
    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    // The steps build on each other, each starting from the index the one before left, so a step
    // put in or taken out changes what follows and the signal count at the end.
    const struct {
        Qt::Key key;
        int index;
    } steps[] = {
        {Qt::Key_Down, 0}, // nothing selected: the first row, first column
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, // clamped
        {Qt::Key_Down, 4},                    // no table under column 3: the last table
        {Qt::Key_Home, 3},  {Qt::Key_End, 4}, // the last column has no table on row 2
        {Qt::Key_Up, 1},    {Qt::Key_Left, 0},  {Qt::Key_Up, 0},
    };
    for (const auto& s : steps) {
        QTest::keyClick(grid.get(), s.key);
        EXPECT_EQ(grid->SelectItemIndex(), s.index) << s.key;
        EXPECT_EQ(grid->SelectItem(), Item(s.index)) << s.key;
    }
    // Moves that change nothing fire nothing.
    EXPECT_EQ(selects.count(), 8);
}

TEST_F(GridFixture, PageKeysAndSwipesTurnPages)
{
    // Thirteen tables fill pages of 6, 6 and 1.
    Make(13); // three pages of six
    QSignalSpy selects(grid.get(), &TDiningGrid::OnItemSelect);
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 1);
    EXPECT_EQ(grid->SelectItem(), Item(6));
    EXPECT_EQ(selects.count(), 1);
    QTest::keyClick(grid.get(), Qt::Key_PageUp);
    QTest::keyClick(grid.get(), Qt::Key_PageUp); // no page before the first
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 0);
    // One signal for each page turned; the second PageUp, already on the first page, adds none.
    EXPECT_EQ(selects.count(), 2);

    // A swipe to the left brings the next page; a tap is not a swipe.
    const QPoint from = CellCentre(1, 2);
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
    // Released 200 pixels to the left and 20 up, far enough across to turn the page.
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, from - QPoint(200, 20));
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 1);
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, CellCentre(0, 0));
    // The same distance to the right goes back a page.
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, CellCentre(0, 0) + QPoint(200, 10));
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 0);
    // Mostly downwards is no swipe.
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, CellCentre(0, 2));
    // 70 across against 60 down turns nothing, so moving further sideways than downwards is not
    // enough to make a swipe.
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, CellCentre(0, 2) + QPoint(-70, 60));
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 0);
}

TEST_F(GridFixture, ThePageStripTurnsPagesFromItsDotsAndButtons)
{
    Make(13);
    TPageIndexer* strip = grid->PageIndexer();
    // The dots start after the 46 of the left button and a margin of 15, and each page takes 32
    // across.
    EXPECT_EQ(strip->PageIndexAreaRect(), QRect(46 + 15, 11, 32 * 3, 28));
    EXPECT_FALSE(strip->PrevButton()->isEnabled());
    EXPECT_TRUE(strip->NextButton()->isEnabled());

    // Two dots of 32 are skipped and 14 more reaches the middle of the 28 high third one, so this
    // point stands for page index 2.
    const QPoint thirdDot = strip->PageIndexAreaRect().topLeft() + QPoint(2 * 32 + 14, 14);
    QTest::mouseClick(strip, Qt::LeftButton, {}, thirdDot);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 2);
    // Choosing a page by its dot selects its first table too: 2 * 6 = 12.
    EXPECT_EQ(grid->SelectItem(), Item(12));
    EXPECT_FALSE(strip->NextButton()->isEnabled());

    QTest::mouseClick(strip->PrevButton(), Qt::LeftButton);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 1);
    EXPECT_EQ(strip->PageIndex(), 1);
    QTest::mouseClick(strip->NextButton(), Qt::LeftButton);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 2);

    // 64 pixels further left is two dots back, on the first one.
    QTest::mouseMove(strip, thirdDot - QPoint(64, 0));
    EXPECT_EQ(strip->HoverIndex(), 0);
}

TEST_F(GridFixture, HoverFollowsThePointerAndLeavingClearsIt)
{
    Make(7);
    QTest::mouseMove(grid.get(), CellCentre(0, 2));
    EXPECT_EQ(grid->HoverItemIndex(), 2);
    // A cell is 110 wide, so 60 from its centre is about 5 pixels past its edge.
    QTest::mouseMove(grid.get(), CellCentre(0, 2) + QPoint(60, 0)); // into the gap
    EXPECT_EQ(grid->HoverItemIndex(), -1);
    QTest::mouseMove(grid.get(), CellCentre(1, 0));
    EXPECT_EQ(grid->HoverItemIndex(), 3);
    // Sent by hand because moving the pointer within the map does not make it leave. sendEvent
    // delivers at once, so the result can be checked on the next line.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(grid.get(), &leave);
    EXPECT_EQ(grid->HoverItemIndex(), -1);
}

TEST_F(GridFixture, AKeyHandlerCanKeepTheMapFromActing)
{
    Make(13);
    // The handler sets handled for PageDown and clears it for other keys. The signal passes it by
    // reference, so the map reads the answer before it decides whether to act.
    QObject::connect(
        grid.get(), &TDiningGrid::OnKeyDown, grid.get(),
        [](QKeyEvent* event, bool& handled) { handled = event->key() == Qt::Key_PageDown; });
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(grid->GridViewInfo().PageIndex, 0);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    // A key the handler let through still works: with nothing selected, Right picks the first
    // table.
    EXPECT_EQ(grid->SelectItemIndex(), 0);
}

TEST_F(GridFixture, ItemsAreFiledByTableID)
{
    Make(3);
    EXPECT_EQ(grid->GetItem(QStringLiteral("T1")), Item(1));
    // IDs are matched without regard to case, so t1 and T1 name the same table.
    EXPECT_EQ(grid->GetItem(QStringLiteral("t1")), Item(1));
    EXPECT_EQ(grid->GetItem(QStringLiteral("T9")), nullptr);
    EXPECT_THROW(grid->AddItem(new TDiningItem(QStringLiteral("T1"), {}, {}, tsWaiting, {})),
                 TqmException);
    // The refused duplicate must leave the list as it was.
    EXPECT_EQ(grid->ItemCount(), 3);
    // An unknown ID is ignored without an error; the count of 2 below comes from T1 alone.
    grid->DeleteItem(QStringLiteral("T9"));
    grid->DeleteItem(QStringLiteral("T1"));
    EXPECT_EQ(grid->ItemCount(), 2);
    EXPECT_EQ(grid->GetItem(QStringLiteral("T1")), nullptr);
}

TEST_F(GridFixture, DeletingOrClearingLeavesNoReferenceToAFreedItem)
{
    Make(7);
    grid->SetSelectItemIndex(2);
    // Table 2 is both selected and flashing, so deleting it has to clear two references, while
    // table 3 must stay in the flash list.
    grid->FlashList() << Item(2) << Item(3);
    grid->Flash();
    grid->DeleteItem(QStringLiteral("T2"));
    EXPECT_EQ(grid->SelectItem(), nullptr);
    EXPECT_EQ(grid->SelectItemIndex(), -1);
    EXPECT_EQ(grid->FlashList().size(), 1);
    // Paints at once, not later from the event loop, so a pointer to the deleted table that was
    // left behind would be used here.
    grid->repaint();
    grid->Clear();
    EXPECT_TRUE(grid->FlashList().isEmpty());
    EXPECT_EQ(grid->SelectItem(), nullptr);
    // Zero is the view's value for no selected row, as rows count from 1.
    EXPECT_EQ(grid->ViewSelectRow(), 0);
    EXPECT_FALSE(grid->PageIndexer()->isVisible());
    grid->repaint();
}

TEST_F(GridFixture, FlashBlinksThenEmptiesTheList)
{
    Make(7);
    // A short interval, so the whole run of blinks ends quickly.
    grid->SetFlashInterval(5);
    grid->FlashList() << Item(1);
    grid->Flash();
    // The first blink shows at once.
    EXPECT_TRUE(grid->IsFlashing());
    EXPECT_TRUE(grid->FlashSwitch());
    // A second flash while one runs starts nothing; its items join the running one.
    grid->FlashList() << Item(2);
    grid->Flash();
    EXPECT_EQ(grid->FlashList().size(), 2);
    // The limit is there for a slow machine; the wait ends as soon as the flashing does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->IsFlashing(); }, 60000));
    EXPECT_TRUE(grid->FlashList().isEmpty());
    EXPECT_FALSE(grid->FlashSwitch());
}

TEST_F(GridFixture, DestroyingTheMapWhileItFlashesIsSafe)
{
    Make(7);
    grid->SetFlashInterval(1);
    grid->FlashList() << Item(0);
    grid->Flash();
    // Destroys the map in the middle of its flash, before the event loop has run again.
    grid.reset();
    // Runs the event loop well past the interval of 1, so that a timer or call outliving the map
    // would show itself here.
    QTest::qWait(20);
}

// A table's name and note as long as their columns take stay in their own
// cell: the neighbour's cell looks as it does beside a short name.
TEST_F(GridFixture, ALongNameStaysInItsCell)
{
    Make(2);
    // Two pixels of the gap on either side are taken in, so text that runs over into the gap just
    // before the neighbour is caught too.
    const QRect neighbour = grid->GridViewInfo().CellRect(0, 1).adjusted(-2, 0, 2, 0);
    const QImage before = grid->grab(neighbour).toImage();
    const QString longest = QStringLiteral("长").repeated(50);
    Item(0)->TableName = longest;
    Item(0)->Note = longest;
    grid->update();
    const QImage after = grid->grab(neighbour).toImage();
    // An exact comparison of pixels will do, as both pictures come from the same widget in the
    // same run and nothing in this area should change.
    EXPECT_EQ(before, after);
}

// A tile that cuts its table's name shows the name whole in a tip where the
// pointer rests on it, whatever the table's state; a short name wants none.
TEST_F(GridFixture, ATileThatCutsItsNameShowsItWholeInItsTip)
{
    Make(6);
    // Counts the tip requests that reach the map. The loop needs this because a short name shows
    // no tip, and the count then tells that the request came and was turned down.
    struct TipWatch : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ToolTip)
                ++seen;
            // False lets the event go on to the map, which has to handle it for any tip to appear.
            return false;
        }
    } watch;
    grid->installEventFilter(&watch);
    struct Case {
        int length;
        TDiningStatus status;
        bool tip;
    };
    // A name as long as the table's name column takes, and short ones, on
    // tiles of every state (the icon of a busy or waiting table leaves the
    // name less room).
    const Case cases[] = {{1, tsWaiting, false}, {2, tsDining, false},  {50, tsWaiting, true},
                          {50, tsDining, true},  {50, tsReserve, true}, {30, tsDining, true}};
    for (int i = 0; i < 6; ++i) {
        // The digit at the end replaces one character, so the length stays as listed and the names
        // differ. A length of 1 gives the digit alone.
        Item(i)->TableName =
            QStringLiteral("桌").repeated(cases[i].length - 1) + QString::number(i);
        Item(i)->Status = cases[i].status;
    }
    grid->update();
    for (int i = 0; i < 6; ++i) {
        // Noted before the pointer moves, so a request for an earlier tile cannot end the wait for
        // this one.
        const int before = watch.seen;
        // Away from every tile, then resting on this one.
        QTest::mouseMove(grid.get(), QPoint(2, 2));
        // Six tables fill one page of three columns; tile 4, for example, is at row 1, column 1.
        QTest::mouseMove(grid.get(), CellCentre(i / 3, i % 3));
        // Qt asks for a tip after the pointer has rested for a while, so the test waits for that
        // event and not for a fixed time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.seen > before; }, 60000)) << i;
        if (cases[i].tip) {
            EXPECT_TRUE(QToolTip::isVisible()) << i;
            EXPECT_EQ(QToolTip::text(), Item(i)->TableName) << i;
        } else {
            // A tip from an earlier tile might still be on screen, so the check fails only if a
            // visible tip contains this table's name.
            EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text().contains(Item(i)->TableName))
                << i;
        }
    }
    // The tip is shared by the whole program, so it is put away before the next test runs.
    QToolTip::hideText();
}
