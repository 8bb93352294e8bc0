// The dish picker and the dish search grid under real pointer and key events,
// offscreen, and their look against reference pictures.
#include "PageIndexer.h"
#include "PictureCheck.h"
#include "qmAppEnv.h"
#include "qmDishTab.h"
#include "qmException.h"
#include "qmPinyin.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

TqmCurrency Yuan(double value)
{
    return TqmCurrency::FromDouble(value);
}

// The search text the product query hands the grid: code, stored initials
// and name.
QString SearchText(const QString& code, const QString& name)
{
    // For code 0003 and 宫保鸡丁 the text starts with the four digits and a space, so initials begin
    // at the sixth character. The keyword tests depend on that order: a match in the code comes
    // before one in the initials, and the name comes last.
    return code + QLatin1Char(' ') + GetPinyin2(name) + QLatin1Char(' ') + name;
}

// The id is passed twice, as the ID and in the place of the code, so a test can tell dishes apart
// by one short string. The result is a raw pointer: tests hand it to AddItemData, or hold it in a
// unique_ptr when it only carries new values.
TDishGridItem* Dish(const QString& id, const QString& name, const QString& pinyinColumn,
                    double outQty = C_NoOutLimit)
{
    return TDishGridItem::AddItem(id, name, id, QStringLiteral("热菜"), QStringLiteral("份"),
                                  pinyinColumn, Yuan(28), outQty);
}

// Reads the views rather than FullItems, so the list follows the current keyword and the order on
// display. Comparing it with a literal list checks both at once.
QStringList Shown(const TDishGridView& grid)
{
    QStringList ids;
    for (const TGridItemView* view : grid.Items())
        ids << view->Item()->ItemID;
    return ids;
}

// Room for 5 columns and 4 rows of dishes a page: (640 - 88 - 15) / 104 = 5,
// (400 - 50 - 15) / 74 = 4.
struct DishTabFixture : ::testing::Test {
    // Null until Make or the test itself builds it. The helpers below dereference it unchecked, so
    // they may only be called after that.
    std::unique_ptr<TDishTab> tab;

    void Make(int hotDishes, int coldDishes)
    {
        tab = std::make_unique<TDishTab>();
        // The tests count on this size: at 20 dishes a page, 45 dishes take three pages, and row
        // 1, column 1 holds the seventh dish.
        tab->resize(640, 400);
        // Groups must exist before their dishes, because AddItem returns null for an unknown group
        // ID.
        tab->AddGroup(QStringLiteral("G1"), QStringLiteral("热菜"));
        tab->AddGroup(QStringLiteral("G2"), QStringLiteral("凉菜"));
        // IDs count from zero and codes are padded to three digits after a leading 1: for i = 7
        // the dish is H7, code 1007, price 27.
        for (int i = 0; i < hotDishes; ++i)
            tab->AddItem(QStringLiteral("G1"), QStringLiteral("H%1").arg(i),
                         QStringLiteral("1%1").arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("热菜%1").arg(i), QStringLiteral("份"), Yuan(20 + i),
                         C_NoOutLimit);
        // Cold dishes carry a limit of 3 where the hot ones have none, and their codes start with
        // 2, so the two groups never share an ID or a code.
        for (int i = 0; i < coldDishes; ++i)
            tab->AddItem(QStringLiteral("G2"), QStringLiteral("C%1").arg(i),
                         QStringLiteral("2%1").arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("凉菜%1").arg(i), QStringLiteral("碟"), Yuan(8), 3);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }

    TDish* Grid() const { return tab->DishGrid(); }
    int Page() const { return Grid()->GridViewInfo().PageIndex; }
    // Row and column count from zero on the page being shown. The point is in the grid's own
    // coordinates, so the event must be sent to Grid() and not to the tab.
    QPoint CellCentre(int row, int column) const
    {
        return Grid()->GridViewInfo().CellRect(row, column).center();
    }
    void ClickTab(int index)
    {
        // The click goes to the tab control itself, since TabRect is measured there.
        QTest::mouseClick(tab->TabControl(), Qt::LeftButton, {},
                          tab->TabControl()->TabRect(index).center());
    }
};

} // namespace

TEST(DishQuantity, RemainingQuantitiesAreCutToOneDecimal)
{
    // Quantities are cut, not rounded: 2.56 gives 2.5 and not 2.6. The -1 row shows that a
    // negative value passes through unchanged.
    const struct {
        double given;
        double kept;
    } cases[] = {
        {2.56, 2.5},
        {-1, -1},
        {3, 3},
        {0, 0},
        {2.04, 2.0},
        // Differences a hair under their tenth keep it.
        {1.0 - 0.9, 0.1},
        {3.3 - 1.1, 2.2},
        {0.3 - 0.2, 0.1},
    };
    // The differences are not exact in binary: 1.0 - 0.9 is about 0.09999999999999998, which plain
    // truncation would turn into 0. The streamed value names the row that failed.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CutOutQty(c.given), c.kept) << c.given;
}

TEST(DishQuantity, TheMarkSaysSoldOutOrWhatIsLeft)
{
    EXPECT_EQ(OutQtyMark(0), QStringLiteral("[清]"));
    // A trace this small counts as sold out, so the mark never reads as zero left.
    EXPECT_EQ(OutQtyMark(0.0000001), QStringLiteral("[清]"));
    EXPECT_EQ(OutQtyMark(5), QStringLiteral("[剩5]"));
    EXPECT_EQ(OutQtyMark(2.5), QStringLiteral("[剩2.5]"));
    EXPECT_EQ(OutQtyMark(1.0 - 0.9), QStringLiteral("[剩0.1]"));
    // A dish without a limit gets no mark at all, which differs from a limit of zero.
    EXPECT_EQ(OutQtyMark(C_NoOutLimit), QString());
}

TEST(DishItem, ThePriceTextFollowsThePrice)
{
    TDishItem dish(QStringLiteral("D1"), QStringLiteral("001"), QStringLiteral("宫保鸡丁"),
                   QStringLiteral("份"), Yuan(1234.5), C_NoOutLimit);
    EXPECT_EQ(dish.PriceText(), _CRY + QStringLiteral("1,234.50"));
    // The price changes through SetPrice, and the text read afterwards already has the new amount
    // with two decimals.
    dish.SetPrice(Yuan(38));
    EXPECT_EQ(dish.PriceText(), _CRY + QStringLiteral("38.00"));
    EXPECT_EQ(dish.Status, tsWaiting);
    EXPECT_TRUE(dish.TableID.isEmpty());
}

TEST_F(DishTabFixture, DishesGoToTheirGroupAndAreFoundByID)
{
    Make(3, 2);
    // An unknown group is refused with null rather than an exception, and the lookup below shows
    // that the refused dish left no trace under its ID.
    EXPECT_EQ(tab->AddItem(QStringLiteral("G9"), QStringLiteral("X"), QStringLiteral("999"),
                           QStringLiteral("无组"), QStringLiteral("份"), Yuan(1), C_NoOutLimit),
              nullptr);
    EXPECT_EQ(tab->GetDishItem(QStringLiteral("X")), nullptr);
    // Group IDs match exactly.
    EXPECT_EQ(tab->AddItem(QStringLiteral("g1"), QStringLiteral("Y"), QStringLiteral("998"),
                           QStringLiteral("小写"), QStringLiteral("份"), Yuan(1), C_NoOutLimit),
              nullptr);
    EXPECT_EQ(tab->Groups().at(0)->Items().size(), 3);

    TDishItem* dish = tab->AddItem(QStringLiteral("G2"), QStringLiteral("Z"), QStringLiteral("297"),
                                   QStringLiteral("拍黄瓜"), QStringLiteral("碟"), Yuan(6), 2.56);
    ASSERT_NE(dish, nullptr);
    // AddItem cuts the quantity on the way in, so 2.56 is stored as 2.5.
    EXPECT_DOUBLE_EQ(dish->OutQty, 2.5);
    EXPECT_EQ(dish->Group, tab->Groups().at(1));
    EXPECT_EQ(tab->GetDishItem(QStringLiteral("Z")), dish);
    EXPECT_EQ(tab->GetDishItem(QStringLiteral("H1"))->DishName, QStringLiteral("热菜1"));

    // The first group shows; its dishes were added after it.
    EXPECT_EQ(tab->ShownGroup(), tab->Groups().at(0));
    // Still three, though Z was just added: it went to the second group, which is not on show.
    EXPECT_EQ(Grid()->ItemCount(), 3);

    // The captions carry the dish counts: three hot ones, and two cold ones plus Z.
    tab->RefreshGroupName();
    EXPECT_EQ(tab->TabControl()->TabCaption(0), QStringLiteral("热菜(3)"));
    EXPECT_EQ(tab->TabControl()->TabCaption(1), QStringLiteral("凉菜(3)"));

    // Clear has to empty the groups, the tabs, the grid on show and the lookup by ID together. An
    // entry left in any one of them would outlive its group.
    tab->Clear();
    EXPECT_TRUE(tab->Groups().isEmpty());
    EXPECT_EQ(tab->TabControl()->TabCount(), 0);
    EXPECT_EQ(Grid()->ItemCount(), 0);
    EXPECT_EQ(tab->GetDishItem(QStringLiteral("H1")), nullptr);
}

TEST_F(DishTabFixture, PagesTurnBySwipeAndByKeys)
{
    Make(45, 2); // 20 a page: three pages
    ASSERT_EQ(Grid()->GridViewInfo().CapacityItemCount, 20);
    ASSERT_EQ(Grid()->GridViewInfo().PageCount, 3);
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    EXPECT_EQ(Page(), 1);
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    // The first of these two presses reaches the last page, index 2; the second must stay there
    // instead of running past the end or wrapping round.
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    EXPECT_EQ(Page(), 2);
    QTest::keyClick(Grid(), Qt::Key_PageUp);
    EXPECT_EQ(Page(), 1);

    // A swipe to the left brings the next page, to the right the previous.
    QTest::mousePress(Grid(), Qt::LeftButton, {}, CellCentre(1, 3));
    // The pointer travels 200 pixels left with a drift of 10 upwards, so a swipe need not be
    // level. Press and release alone are enough; no move is sent between them.
    QTest::mouseRelease(Grid(), Qt::LeftButton, {}, CellCentre(1, 3) - QPoint(200, 10));
    EXPECT_EQ(Page(), 2);
    QTest::mousePress(Grid(), Qt::LeftButton, {}, CellCentre(0, 0));
    QTest::mouseRelease(Grid(), Qt::LeftButton, {}, CellCentre(0, 0) + QPoint(250, 0));
    // The second swipe to the right takes page 1 to page 0, and the indexer below must agree with
    // the grid.
    QTest::mousePress(Grid(), Qt::LeftButton, {}, CellCentre(0, 0));
    QTest::mouseRelease(Grid(), Qt::LeftButton, {}, CellCentre(0, 0) + QPoint(250, 0));
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(Grid()->PageIndexer()->PageIndex(), 0);
}

TEST_F(DishTabFixture, ACategoryChangeShowsItsFirstPage)
{
    // Three pages of hot dishes and two of cold ones, so page 2 of the first group does not exist
    // in the second.
    Make(45, 25);
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    ASSERT_EQ(Page(), 2);
    ClickTab(1);
    EXPECT_EQ(tab->ShownGroup(), tab->Groups().at(1));
    EXPECT_EQ(Grid()->ItemCount(), 25);
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(Grid()->GridViewInfo().PageCount, 2);
    EXPECT_EQ(Grid()->PageIndexer()->PageIndex(), 0);
    EXPECT_EQ(Grid()->SelectItem(), nullptr);
    // Leaves the second group on page 1, so the return to the first group must set page 0 itself.
    // It must not keep this page, nor go back to page 2 where that group was left.
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    ASSERT_EQ(Page(), 1);
    ClickTab(0);
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(Grid()->Items().at(0), tab->GetDishItem(QStringLiteral("H0")));
}

TEST_F(DishTabFixture, TappingADishReportsItAndSelectsIt)
{
    Make(8, 2);
    // The spies must exist before the click, as they record only signals sent after they connect.
    QSignalSpy clicks(tab.get(), &TDishTab::OnDishItemClick);
    QSignalSpy selects(tab.get(), &TDishTab::OnDishItemSelect);
    // With five columns, row 1 and column 1 is index 1 * 5 + 1 = 6, hence H6. One tap sends both
    // signals, once each.
    QTest::mouseClick(Grid(), Qt::LeftButton, {}, CellCentre(1, 1));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<TDishItem*>(), tab->GetDishItem(QStringLiteral("H6")));
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.at(0).at(0).value<TDishItem*>(), tab->GetDishItem(QStringLiteral("H6")));
    // The arrow key moves the selection from index 6 to 7 and reports it through the select
    // signal.
    QTest::keyClick(Grid(), Qt::Key_Right);
    ASSERT_EQ(selects.count(), 2);
    EXPECT_EQ(selects.at(1).at(0).value<TDishItem*>(), tab->GetDishItem(QStringLiteral("H7")));
}

TEST_F(DishTabFixture, ADishPageShowsSoldOutAndRemainingMarks)
{
    tab = std::make_unique<TDishTab>();
    // Built by hand instead of through Make, for a lower window: (260 - 50 - 15) / 74 gives 2
    // rows, so ten cells hold the seven dishes on one page.
    tab->resize(640, 260);
    tab->AddGroup(QStringLiteral("G1"), QStringLiteral("热菜"));
    tab->AddGroup(QStringLiteral("G2"), QStringLiteral("凉菜"));
    tab->AddGroup(QStringLiteral("G3"), QStringLiteral("主食酒水"));
    // The rows mix the cases the picture must show: no limit as -1, sold out as 0, a whole
    // remainder, and two that are cut, 2.56 to 2.5 and 1.0 - 0.9 to 0.1. One long name and one
    // four-digit price test the room in a cell.
    const struct {
        const char* code;
        const char* name;
        double price;
        const char* unit;
        double outQty;
    } dishes[] = {
        {"0101", "宫保鸡丁", 28, "份", -1}, {"0102", "水煮鱼", 58, "份", 0},
        {"0103", "麻婆豆腐", 18, "份", 5},  {"0104", "干煸四季豆配腊肉碎", 26, "份", 2.56},
        {"0105", "回锅肉", 32, "份", -1},   {"0106", "清蒸鲈鱼", 1288, "条", 1.0 - 0.9},
        {"0107", "鱼香肉丝", 24, "份", -1},
    };
    int i = 0;
    for (const auto& d : dishes)
        tab->AddItem(QStringLiteral("G1"), QString::number(++i), QString::fromLatin1(d.code),
                     QString::fromUtf8(d.name), QString::fromUtf8(d.unit), Yuan(d.price), d.outQty);
    tab->AddItem(QStringLiteral("G2"), QStringLiteral("C1"), QStringLiteral("0201"),
                 QStringLiteral("拍黄瓜"), QStringLiteral("碟"), Yuan(8), -1);
    tab->RefreshGroupName();
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    // Index 2 is the third dish, 麻婆豆腐. Selection and hover sit on different dishes, so the picture
    // shows both states.
    Grid()->SetSelectItemIndex(2);
    // From elsewhere first: a pointer already at the spot sends no move.
    QTest::mouseMove(Grid(), QPoint(1, 1));
    QTest::mouseMove(Grid(), CellCentre(1, 0));
    // Row 1, column 0 is index 5, 清蒸鲈鱼. Checking it before the grab keeps a lost hover from
    // appearing as a mere picture difference.
    ASSERT_EQ(Grid()->HoverItemIndex(), 5);
    ExpectLooksLike(tab->grab().toImage(), QStringLiteral("DishTabPage.png"));
}

TEST(DishGridView, TheKeywordShowsEarliestMatchesFirst)
{
    TDishGridView grid;
    grid.AddItemData(Dish(QStringLiteral("1"), QStringLiteral("牛肉汤"), QStringLiteral("NRT01")));
    grid.AddItemData(Dish(QStringLiteral("2"), QStringLiteral("红烧肉"), QStringLiteral("HSR")));
    grid.AddItemData(Dish(QStringLiteral("3"), QStringLiteral("肉汤"), QStringLiteral("RT")));
    grid.Refresh();
    EXPECT_EQ(Shown(grid), (QStringList{"1", "2", "3"}));
    // Case does not matter. The keyword sits at position 1 in RT and 2 in NRT01, counted from one,
    // and is absent from HSR, so dish 3 overtakes dish 1 and dish 2 drops out.
    grid.Filter(QStringLiteral("rt"));
    EXPECT_EQ(Shown(grid), (QStringList{"3", "1"}));
    EXPECT_EQ(grid.DishAt(0)->MartchPos, 1);
    EXPECT_EQ(grid.DishAt(1)->MartchPos, 2);
    grid.Filter(QStringLiteral("x"));
    EXPECT_TRUE(Shown(grid).isEmpty());
    // An empty keyword brings back every dish in the order of adding, not in the order of the last
    // match.
    grid.Filter(QString());
    EXPECT_EQ(Shown(grid), (QStringList{"1", "2", "3"}));
    // A repeated ID is refused with an exception, and the full set keeps its three dishes.
    EXPECT_THROW(grid.AddItemData(Dish(QStringLiteral("2"), QStringLiteral("重复"), QString())),
                 TqmException);
    EXPECT_EQ(grid.FullItems().size(), 3);
}

TEST(DishGridView, TypingGbBringsKungPaoChickenFirst)
{
    TDishGridView grid;
    const char* names[] = {"炒干贝", "鸡蛋饼", "宫保鸡丁", "干煸豆角", "葱爆羊肉", "锅包肉"};
    int code = 0;
    for (const char* name : names) {
        // IDs follow the place in the list, from 0001 for 炒干贝 to 0006 for 锅包肉; the expected lists
        // below rely on that, so a new name belongs at the end.
        const QString id = QStringLiteral("%1").arg(++code, 4, 10, QLatin1Char('0'));
        grid.AddItemData(
            Dish(id, QString::fromUtf8(name), SearchText(id, QString::fromUtf8(name))));
    }
    grid.Refresh();
    // As the cashier types, letter by letter.
    grid.Filter(QStringLiteral("g"));
    ASSERT_GE(grid.ItemCount(), 3);
    grid.Filter(QStringLiteral("gb"));
    // Stops the test here if nothing matches, before DishAt(0) is dereferenced.
    ASSERT_GE(grid.ItemCount(), 1);
    EXPECT_EQ(grid.DishAt(0)->Caption, QStringLiteral("宫保鸡丁"));
    // 干煸豆角 and 锅包肉 are found at the same place and keep their menu
    // order after it; 炒干贝 matches later in its initials.
    EXPECT_EQ(Shown(grid), (QStringList{"0003", "0004", "0006", "0001"}));
    // The third letter leaves only GBJD: 干煸豆角 goes on with D and 锅包肉 with R.
    grid.Filter(QStringLiteral("gbj"));
    EXPECT_EQ(Shown(grid), (QStringList{"0003"}));
    // The code is part of the search text.
    grid.Filter(QStringLiteral("0005"));
    EXPECT_EQ(Shown(grid), (QStringList{"0005"}));
}

TEST(DishGridView, NewValuesReachTheFullSetEvenWhenFilteredOut)
{
    TDishGridView grid;
    grid.AddItemData(
        Dish(QStringLiteral("1"), QStringLiteral("宫保鸡丁"), QStringLiteral("1 GBJD"), 5));
    grid.AddItemData(
        Dish(QStringLiteral("2"), QStringLiteral("水煮鱼"), QStringLiteral("2 SZY"), 3));
    grid.Refresh();
    grid.Filter(QStringLiteral("szy"));
    ASSERT_EQ(Shown(grid), (QStringList{"2"}));

    // This object only carries values and stays with the test. The grid finds its own dish by the
    // ID and copies from it, which is why the pointer can be reset while the grid lives on.
    std::unique_ptr<TDishGridItem> changed(
        Dish(QStringLiteral("1"), QStringLiteral("宫保鸡丁"), QStringLiteral("1 GBJD"), 0));
    grid.SetItemDataValue(*changed);
    // Dish 1 is hidden by the keyword at this moment, yet its entry in the full set takes the new
    // quantity, and the list on show stays as it was.
    EXPECT_DOUBLE_EQ(grid.FullItems().at(0)->OutQty, 0);
    EXPECT_EQ(Shown(grid), (QStringList{"2"}));
    changed.reset(Dish(QStringLiteral("2"), QStringLiteral("水煮鱼"), QStringLiteral("2 SZY"), 1));
    grid.SetItemDataValue(*changed);
    EXPECT_DOUBLE_EQ(grid.DishAt(0)->OutQty, 1);

    // Bringing dish 1 back into view must show the 0 set while it was hidden, not the 5 it was
    // added with.
    grid.Filter(QStringLiteral("gb"));
    ASSERT_EQ(Shown(grid), (QStringList{"1"}));
    EXPECT_DOUBLE_EQ(grid.DishAt(0)->OutQty, 0);
    // A dish the grid never had changes nothing.
    changed.reset(Dish(QStringLiteral("9"), QStringLiteral("无"), QString(), 1));
    grid.SetItemDataValue(*changed);
    EXPECT_EQ(grid.FullItems().size(), 2);
}

TEST(DishGridView, SearchCellsShowSoldOutAndRemainingMarks)
{
    TDishGridView grid;
    grid.resize(480, 170);
    // AddItem is called directly because Dish fixes the group, unit and price, and these cells
    // need them to vary.
    grid.AddItemData(TDishGridItem::AddItem(QStringLiteral("1"), QStringLiteral("宫保鸡丁"),
                                            QStringLiteral("0101"), QStringLiteral("热菜"),
                                            QStringLiteral("份"), QStringLiteral("0101 GBJD"),
                                            Yuan(28), C_NoOutLimit));
    grid.AddItemData(TDishGridItem::AddItem(
        QStringLiteral("2"), QStringLiteral("水煮鱼"), QStringLiteral("0102"),
        QStringLiteral("热菜"), QStringLiteral("份"), QStringLiteral("0102 SZY"), Yuan(58), 0));
    grid.AddItemData(TDishGridItem::AddItem(
        QStringLiteral("3"), QStringLiteral("干煸四季豆配腊肉碎"), QStringLiteral("0104"),
        QStringLiteral("热菜"), QStringLiteral("份"), QStringLiteral("0104 GBSJD"), Yuan(26), 2.5));
    grid.AddItemData(TDishGridItem::AddItem(
        QStringLiteral("4"), QStringLiteral("拍黄瓜"), QStringLiteral("0201"),
        QStringLiteral("凉菜"), QStringLiteral("碟"), QStringLiteral("0201 PHG"), Yuan(1288), 5));
    grid.AddItemData(TDishGridItem::AddItem(
        QStringLiteral("5"), QStringLiteral("米饭"), QStringLiteral("0301"), QStringLiteral("主食"),
        QStringLiteral("碗"), QStringLiteral("0301 MF"), Yuan(2), C_NoOutLimit));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.Refresh();
    grid.SetSelectItemIndex(1); // sold out stays grey when chosen
    ExpectLooksLike(grid.grab().toImage(), QStringLiteral("DishGridSearch.png"));
}
