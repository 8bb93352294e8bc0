// The scrolling item grid under real pointer, wheel and key events, offscreen.
#include "PictureCheck.h"
#include "qmException.h"
#include "qmGridView.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct GridViewFixture : ::testing::Test {
    std::unique_ptr<TqmGridView> grid;

    // Cells 110 x 70 with a margin of 5: width 340 gives 3 columns, height
    // 220 three whole rows and 150 two.
    void Make(int items, QSize size = QSize(340, 220))
    {
        grid = std::make_unique<TqmGridView>();
        grid->resize(size);
        for (int i = 0; i < items; ++i)
            grid->AddItem(
                TGridItem::AddItem(QStringLiteral("U%1").arg(i), QStringLiteral("项目%1").arg(i)));
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        grid->Refresh();
    }

    QWidget* Surface() const { return grid->viewport(); }

    // The middle of the index-th cell as it shows now.
    QPoint CellCentre(int index) const
    {
        const TGridItemView* view = grid->Items().at(index);
        const QRect client = grid->GridClientRect();
        return QPoint(client.left() + view->BoundsRect.center().x(),
                      client.top() + view->BoundsRect.center().y() -
                          grid->TopRowIndex() * grid->ItemHeight());
    }

    void Wheel(int delta)
    {
        const QPointF at(50, 50);
        QWheelEvent event(at, Surface()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Surface(), &event);
    }

    // From elsewhere first: a pointer already at the spot sends no move.
    void Hover(QPoint at)
    {
        QTest::mouseMove(Surface(), at + QPoint(at.x() > 3 ? -3 : 3, 0));
        QTest::mouseMove(Surface(), at);
    }

    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Surface(), Qt::LeftButton, {}, from);
        QTest::mouseMove(Surface(), to);
        QTest::mouseRelease(Surface(), Qt::LeftButton, {}, to);
    }
};

} // namespace

TEST_F(GridViewFixture, CellsFlowIntoTheColumnsThatFit)
{
    const struct {
        int width;
        int items;
        int columns;
        int rows;
    } cases[] = {
        {60, 4, 1, 4},  // narrower than one cell: still one column
        {340, 7, 3, 3}, // the last row holds one cell
        {340, 6, 3, 2}, {560, 5, 5, 1}, {340, 0, 3, 0},
    };
    for (const auto& c : cases) {
        Make(c.items, QSize(c.width, 400));
        EXPECT_EQ(grid->ColumnCount(), c.columns) << c.width << " " << c.items;
        EXPECT_EQ(grid->RowCount(), c.rows) << c.width << " " << c.items;
    }
    Make(7);
    const TGridItemView* last = grid->Items().at(6);
    EXPECT_EQ(last->Row, 2);
    EXPECT_EQ(last->Column, 0);
    EXPECT_EQ(last->BoundsRect, QRect(0, 140, 110, 70));
}

// Items added and refreshed on a shown grid: the bar that appears takes its
// width from the cells, which are laid out again in what is left.
TEST_F(GridViewFixture, TheColumnsGiveWayToTheScrollBar)
{
    Make(3, QSize(340, 150));
    ASSERT_EQ(grid->ColumnCount(), 3);
    for (int i = 3; i < 30; ++i)
        grid->AddItem(TGridItem::AddItem(QStringLiteral("U%1").arg(i), QString()));
    grid->Refresh();
    QCoreApplication::processEvents();
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_EQ(grid->ColumnCount(), 2);
    const TGridItemView* lastOfRow = grid->Items().at(1);
    EXPECT_LE(grid->GridClientRect().left() + lastOfRow->BoundsRect.right(),
              grid->viewport()->width());
    grid->Clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    EXPECT_EQ(grid->ColumnCount(), 3);
}

TEST_F(GridViewFixture, WhenAllRowsFitTheBarHidesAndTheWheelDoesNothing)
{
    Make(6, QSize(340, 200));
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    Wheel(-120);
    EXPECT_EQ(grid->TopRowIndex(), 0);
}

TEST_F(GridViewFixture, TheWheelAndSwipesScrollByWholeRows)
{
    Make(30, QSize(340, 150)); // 2 whole rows showing, 3 in part
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The bar takes some width: the columns are laid out in what is left.
    EXPECT_EQ(grid->ColumnCount(), (grid->viewport()->width() - 10) / 110);
    const int rows = grid->RowCount();
    EXPECT_EQ(bar->maximum(), rows - grid->FullyVisibleRowCount());

    Wheel(-120);
    EXPECT_EQ(grid->TopRowIndex(), 1);
    Wheel(-240);
    EXPECT_EQ(grid->TopRowIndex(), 3);
    Wheel(120);
    EXPECT_EQ(grid->TopRowIndex(), 2);

    // An upward swipe brings the next rows, by the rows that show.
    const int partly = grid->PartlyVisibleRowCount();
    Drag(QPoint(60, 130), QPoint(65, 30));
    EXPECT_EQ(grid->TopRowIndex(), 2 + partly);
    Drag(QPoint(60, 20), QPoint(60, 120));
    EXPECT_EQ(grid->TopRowIndex(), 2);
    // A drag mostly sideways is no swipe.
    Drag(QPoint(20, 20), QPoint(200, 100));
    EXPECT_EQ(grid->TopRowIndex(), 2);
    // The bar stops at its end.
    for (int i = 0; i < 10; ++i)
        Drag(QPoint(60, 130), QPoint(60, 30));
    EXPECT_EQ(grid->TopRowIndex(), bar->maximum());
}

TEST_F(GridViewFixture, TheFirstKeyOnlySelectsTheFirstItem)
{
    Make(7);
    QSignalSpy selects(grid.get(), &TqmGridView::OnItemSelect);
    QSignalSpy clicks(grid.get(), &TqmGridView::OnItemClick);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->SelectItemIndex(), 0);
    EXPECT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.at(0).at(1).toInt(), 0);

    Make(7);
    QSignalSpy clicks2(grid.get(), &TqmGridView::OnItemClick);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    EXPECT_EQ(grid->SelectItemIndex(), 0);
    EXPECT_EQ(clicks2.count(), 0);
}

TEST_F(GridViewFixture, ArrowsMoveTheSelectionAcrossRowEnds)
{
    Make(7);
    grid->SetSelectItemIndex(2); // end of the first row
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->SelectItemIndex(), 3);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->SelectItemIndex(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->SelectItemIndex(), 4);
    // Down on the last row but one lands past the end: the last item.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->SelectItemIndex(), 6);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->SelectItemIndex(), 6);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->SelectItemIndex(), 6);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(grid->SelectItemIndex(), 3);
    grid->SetSelectItemIndex(0);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->SelectItemIndex(), 0);

    QSignalSpy clicks(grid.get(), &TqmGridView::OnItemClick);
    QTest::keyClick(grid.get(), Qt::Key_Enter);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<TGridItemView*>(), grid->Items().at(0));
}

// Moving down into a row that is not whole on screen scrolls it into view
// completely, also when the grid is exactly two rows high and the next row
// does not show at all.
TEST_F(GridViewFixture, TheSelectedRowScrollsFullyIntoView)
{
    Make(30, QSize(340, 150));
    ASSERT_EQ(grid->FullyVisibleRowCount(), 2);
    ASSERT_EQ(grid->GridClientRect().height(), 2 * grid->ItemHeight());
    grid->SetSelectItemIndex(0);
    const int columns = grid->ColumnCount();
    for (int row = 1; row < 6; ++row) {
        QTest::keyClick(grid.get(), Qt::Key_Down);
        ASSERT_EQ(grid->SelectRowIndex(), row);
        EXPECT_GE(row, grid->TopRowIndex());
        EXPECT_LT(row, grid->TopRowIndex() + grid->FullyVisibleRowCount());
        const QPoint centre = CellCentre(grid->SelectItemIndex());
        EXPECT_TRUE(grid->GridClientRect().contains(QRect(centre - QPoint(54, 34), QSize(110, 70))))
            << "row " << row;
    }
    EXPECT_EQ(grid->TopRowIndex(), 4);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(grid->SelectItemIndex(), 3 * columns);
    EXPECT_EQ(grid->TopRowIndex(), 3);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 3);
}

TEST_F(GridViewFixture, ATapClicksAndThenSelects)
{
    Make(7);
    QList<QString> order;
    QObject::connect(grid.get(), &TqmGridView::OnItemClick, [&](TGridItemView* v, Qt::MouseButton) {
        order << QStringLiteral("click ") + v->Item()->ItemID;
    });
    QObject::connect(grid.get(), &TqmGridView::OnItemSelect, [&](TGridItemView* v, int) {
        order << QStringLiteral("select ") + v->Item()->ItemID;
    });
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, CellCentre(4));
    EXPECT_EQ(order, (QList<QString>{"click U4", "select U4"}));
    // A tap on the selected cell clicks it but selects nothing new.
    order.clear();
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, CellCentre(4));
    EXPECT_EQ(order, (QList<QString>{"click U4"}));
    // A press that moves away before the release is no tap.
    order.clear();
    QTest::mousePress(Surface(), Qt::LeftButton, {}, CellCentre(1));
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, CellCentre(1) + QPoint(11, 3));
    EXPECT_TRUE(order.isEmpty());
    // Between the cells and the edge there is nothing to hit.
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(grid->SelectItemIndex(), 4);

    QSignalSpy doubles(grid.get(), &TqmGridView::OnItemDoubleClick);
    QTest::mouseDClick(Surface(), Qt::LeftButton, {}, CellCentre(2));
    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles.at(0).at(0).value<TGridItemView*>(), grid->Items().at(2));
}

TEST_F(GridViewFixture, HoverFollowsThePointerAndLeavingClearsIt)
{
    Make(7);
    Hover(CellCentre(5));
    EXPECT_EQ(grid->HoverItemIndex(), 5);
    EXPECT_TRUE(grid->Items().at(5)->DrawStyles & TItemDrawStyle::dsHover);
    Hover(QPoint(2, 2));
    EXPECT_EQ(grid->HoverItemIndex(), -1);
    Hover(CellCentre(1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Surface(), &leave);
    EXPECT_EQ(grid->HoverItemIndex(), -1);
    EXPECT_FALSE(grid->Items().at(1)->DrawStyles & TItemDrawStyle::dsHover);
}

// A search shows thousands of items the host keeps; their cells are built only
// as they show. Rows far down, never drawn before, take taps, hover and keys
// like the first ones, and cells built before a resize move with the layout.
TEST_F(GridViewFixture, SharedItemsFarDownAnswerAsTheyShow)
{
    std::vector<std::unique_ptr<TGridItem>> kept;
    grid = std::make_unique<TqmGridView>();
    grid->resize(340, 220);
    for (int i = 0; i < 3000; ++i) {
        kept.push_back(std::make_unique<TGridItem>(QStringLiteral("S%1").arg(i),
                                                   QStringLiteral("菜%1").arg(i)));
        grid->AddSharedItem(kept.back().get());
    }
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    grid->Refresh();
    const int columns = grid->ColumnCount();
    Wheel(-120 * 500);
    ASSERT_EQ(grid->TopRowIndex(), 500);

    QSignalSpy clicks(grid.get(), &TqmGridView::OnItemClick);
    const int index = 500 * columns + 1;
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, CellCentre(index));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<TGridItemView*>()->Item(), kept[index].get());
    EXPECT_EQ(grid->SelectItemIndex(), index);
    EXPECT_TRUE(grid->SelectItem()->DrawStyles & TItemDrawStyle::dsSelect);

    Hover(CellCentre(index + 1));
    EXPECT_EQ(grid->HoverItemIndex(), index + 1);
    EXPECT_TRUE(grid->Items().at(index + 1)->DrawStyles & TItemDrawStyle::dsHover);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->SelectItemIndex(), index + columns);
    EXPECT_FALSE(grid->Items().at(index)->DrawStyles & TItemDrawStyle::dsSelect);
    EXPECT_TRUE(grid->SelectItem()->DrawStyles & TItemDrawStyle::dsSelect);
    EXPECT_EQ(grid->SelectItem()->Item(), kept[index + columns].get());

    grid->resize(800, 220);
    ASSERT_GT(grid->ColumnCount(), columns);
    const TGridItemView* moved = grid->Items().at(index);
    EXPECT_EQ(moved->Row, index / grid->ColumnCount());
    EXPECT_EQ(moved->Column, index % grid->ColumnCount());
    EXPECT_EQ(grid->GetItem(QStringLiteral("s2999")), kept[2999].get());
    grid.reset();
}

TEST_F(GridViewFixture, ItemsAreFiledByIDAndClearedWithTheirSelection)
{
    Make(4);
    EXPECT_EQ(grid->GetItem(QStringLiteral("u2"))->Caption, QStringLiteral("项目2"));
    EXPECT_THROW(grid->AddItem(TGridItem::AddItem(QStringLiteral("U1"), QStringLiteral("again"))),
                 TqmException);
    EXPECT_EQ(grid->ItemCount(), 4);
    grid->SetSelectItemIndex(3);
    grid->DeleteItem(QStringLiteral("U1"));
    EXPECT_EQ(grid->ItemCount(), 3);
    EXPECT_EQ(grid->GetItem(QStringLiteral("U1")), nullptr);
    // The selection stays on its item.
    EXPECT_EQ(grid->SelectItem()->Item()->ItemID, QStringLiteral("U3"));
    grid->Clear();
    EXPECT_EQ(grid->ItemCount(), 0);
    EXPECT_EQ(grid->SelectItemIndex(), -1);
    EXPECT_EQ(grid->SelectItem(), nullptr);
    QTest::keyClick(grid.get(), Qt::Key_Down); // nothing to select
    EXPECT_EQ(grid->SelectItemIndex(), -1);
}

TEST_F(GridViewFixture, TheItemMarginInsetsTheDrawnCell)
{
    grid = std::make_unique<TqmGridView>();
    grid->resize(340, 150);
    grid->SetItemMargin(TMargin{3, 0, 0, 0});
    grid->AddItem(TGridItem::AddItem(QStringLiteral("A"), QString()));
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    grid->Refresh();
    const QImage image = grid->viewport()->grab().toImage();
    // The cell starts at the grid margin (5, 5); the fill 3 pixels right of it
    // and right at its top.
    const QRgb background = grid->BgColor().rgb();
    EXPECT_EQ(image.pixel(6, 30), background);
    EXPECT_EQ(image.pixel(5 + 3 + 4, 30), grid->ItemBgColor().rgb());
    EXPECT_EQ(image.pixel(40, 5 + 4), grid->ItemBgColor().rgb());
    EXPECT_EQ(grid->Items().at(0)->VisableClientRect(), QRect(8, 5, 107, 70));
}

TEST_F(GridViewFixture, CentredContentSplitsTheFreeWidth)
{
    Make(2, QSize(400, 150)); // 3 columns in 390, 60 left over
    grid->SetContentHorizAlignment(Qt::AlignHCenter);
    EXPECT_EQ(grid->GetHitInfo(QPoint(5 + 30 + 2, 40)).ItemIndex, 0);
    EXPECT_EQ(grid->GetHitInfo(QPoint(5 + 28, 40)).HitTest, TGridHitTest::htNone);
    grid->SetContentHorizAlignment(Qt::AlignRight);
    EXPECT_EQ(grid->GetHitInfo(QPoint(5 + 60 + 110 + 1, 40)).ItemIndex, 1);
}

TEST_F(GridViewFixture, LooksLikeItsReference)
{
    Make(11, QSize(360, 170));
    grid->Items().at(2)->Item()->Caption = QStringLiteral("少辣少油不要香菜多加葱花打包带走");
    grid->SetSelectItemIndex(1);
    Hover(CellCentre(4));
    ExpectLooksLike(grid->grab().toImage(), QStringLiteral("GridViewChoices.png"));
}
