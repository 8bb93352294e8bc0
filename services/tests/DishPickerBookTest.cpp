// The dish picker and the dish search filled the way the order window fills
// them: dishes, units, prices and categories from the product query, what is
// left of today's sell-out limits from the sell-out service. The typed search
// runs on the initials the book keeps beside each name. On both engines.
#include "TestBook.h"
#include "qmClock.h"
#include "qmDishTab.h"
#include "qmFunc.h"
#include "qmOutDiningService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QTest>

namespace {

// The fixed clock, the dates of the limits and the limit query share this day. If one of them
// differed, the limits would not be found.
const QDate kToday(2026, 12, 13);

// Captions in display order, after filtering, so a comparison checks the ranking too.
QStringList Shown(const TDishGridView& grid)
{
    QStringList names;
    for (const TGridItemView* view : grid.Items())
        names << view->Item()->Caption;
    return names;
}

} // namespace

// Fills a small book with two categories, four dishes and two sell-out limits, and holds the clock
// at noon of that day. The tests read the dishes and limits through the services and load them
// into the widgets row by row. D3 is sold out, D4 has 5 left, and D1 and D2 have no limit, so each
// kind of remaining quantity occurs.
class DishPickerBookTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip inside the base method only leaves that method. Without this return the inserts
        // would run without a prepared book.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(QDateTime(kToday, QTime(12, 0)));
        addCategory("K1", "01", "热菜");
        addCategory("K2", "02", "凉菜");
        addDish("D1", "0101", "炒干贝", "K1", "68");
        addDish("D2", "0102", "宫保鸡丁", "K1", "28");
        addDish("D3", "0103", "干煸豆角", "K1", "22");
        addDish("D4", "0201", "拍黄瓜", "K2", "8");
        addLimit("O1", "D3", 0);
        addLimit("O2", "D4", 5);
    }
    void TearDown() override
    {
        // Also runs after a skipped SetUp, when no time was fixed.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    TqmSession& s() { return *TqmSession::GetSession(); }

    void addCategory(const QString& id, const QString& code, const QString& name)
    {
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES (:ID, :C, :N)",
                    TqmParameters().Add("ID", id).Add("C", code).Add("N", name));
    }

    void addDish(const QString& id, const QString& code, const QString& name,
                 const QString& categoryID, const char* price)
    {
        // The price is parsed from text, so it doesn't pass through a binary fraction. The text
        // must be a valid amount, as the result is used without a check.
        const TqmCurrency money = *TqmCurrency::Parse(QString::fromLatin1(price));
        // No initials are given here, so what the search finds is what the book itself stored from
        // the name. The unit ID is the dish ID with a U behind it, and the limits build it the
        // same way.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                    " DefaultUnitID, MinUnitID, RetailPrice)"
                    " VALUES (:ID, :Code, :Name, 'DISH_PRODUCT', :Cat, :Unit, :Unit, :Price)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Cat", categoryID)
                        .Add("Unit", id + "U")
                        .Add("Price", QVariant::fromValue(money)));
        // The only unit is both the smallest and the default one, with factor 1.
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                    " RetailPrice) VALUES (:ID, :P, '份', 1, 1, 1, :Price)",
                    TqmParameters()
                        .Add("ID", id + "U")
                        .Add("P", id)
                        .Add("Price", QVariant::fromValue(money)));
    }

    void addLimit(const QString& id, const QString& productID, double quantity)
    {
        // Quantity and remainder are bound to the same value, so nothing of the limit is used up
        // yet.
        s().Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                    " RestQtyMin, IsVoid) VALUES (:ID, :Date, :P, :U, :Q, :Q, 0)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Date", QDateTime(kToday, QTime(9, 0)))
                        .Add("P", productID)
                        .Add("U", productID + "U")
                        .Add("Q", quantity));
    }

    // What is left of the dish today in its default unit; -1 without a limit.
    static double outQty(const TOutDiningItems& limits, const QString& productID)
    {
        const auto limit = limits.constFind(productID);
        // Having no entry means unlimited, which must stay apart from an entry with 0 left, the
        // sold-out case.
        if (limit == limits.constEnd())
            return C_NoOutLimit;
        // The remainder is kept in the smallest unit: 24 left with a factor of 12 gives 2 default
        // units. qMax keeps a factor of 0 from dividing by zero.
        return limit->RestQtyMin / qMax(1, limit->UNFactor);
    }
};

TEST_P(DishPickerBookTest, TheSearchFindsDishesByTheStoredInitials)
{
    const TqmDataSetPtr dishes = TProductService::GetDishProductAll(QString(), false, -1);
    const TOutDiningItems limits = TOutDiningService::GetProductOutDiningItems(kToday);
    TDishGridView grid;
    for (int r = 0; r < dishes->RecordCount(); ++r) {
        const QString id = VarToString(dishes->ValueAt(r, "ProductID"));
        grid.AddItemData(TDishGridItem::AddItem(
            id, VarToString(dishes->ValueAt(r, "Name")), VarToString(dishes->ValueAt(r, "Code")),
            VarToString(dishes->ValueAt(r, "CategoryName")),
            VarToString(dishes->ValueAt(r, "UnitName")),
            VarToString(dishes->ValueAt(r, "PinyinColumn")),
            VarToCurrency(dishes->ValueAt(r, "DefaultRetailPrice")), outQty(limits, id)));
    }
    grid.Refresh();
    // Unfiltered, the dishes stand in code order, 0101 to 0201. The row numbers used further down
    // depend on it.
    ASSERT_EQ(Shown(grid), (QStringList{"炒干贝", "宫保鸡丁", "干煸豆角", "拍黄瓜"}));

    grid.Filter("gb");
    ASSERT_FALSE(Shown(grid).isEmpty());
    EXPECT_EQ(Shown(grid).first(), "宫保鸡丁");
    // Initials that begin with the typed text come before those that only contain it: GBJD and
    // GBDJ, in code order, then CGB. So 炒干贝 comes last although its code is the lowest, and 拍黄瓜
    // with PHG drops out.
    EXPECT_EQ(Shown(grid), (QStringList{"宫保鸡丁", "干煸豆角", "炒干贝"}));
    // The index counts the filtered list, so 1 is 干煸豆角, the dish with a limit of 0.
    const TDishGridItem* soldOut = grid.DishAt(1);
    EXPECT_DOUBLE_EQ(soldOut->OutQty, 0);
    EXPECT_EQ(soldOut->Category, "热菜");
    EXPECT_EQ(soldOut->UnitName, "份");
    EXPECT_EQ(soldOut->Price, *TqmCurrency::Parse("22"));
    EXPECT_EQ(OutQtyMark(soldOut->OutQty), "[清]");

    // A renamed dish is found by its new initials at once.
    s().Execute("UPDATE Product SET Name = '水煮鱼' WHERE ProductID = 'D1'");
    // Only the name was updated. The new initials have to come from the book, so the dishes are
    // read again.
    const TqmDataSetPtr again = TProductService::GetDishProductAll(QString(), false, -1);
    TDishGridItem renamed;
    // Taken from the full list because the gb filter is still on: row 0 there is D1, while the
    // first shown dish is D2. Copying the item first keeps its ID and the other fields, and only
    // name and initials are replaced.
    renamed.Assign(*grid.FullItems().at(0));
    renamed.Caption = VarToString(again->ValueAt(0, "Name"));
    renamed.PinyinColumn = VarToString(again->ValueAt(0, "PinyinColumn"));
    grid.SetItemDataValue(renamed);
    grid.Filter("szy");
    // The grid has to search the replaced item, not the initials it was first filled with.
    EXPECT_EQ(Shown(grid), (QStringList{"水煮鱼"}));
}

TEST_P(DishPickerBookTest, ThePickerShowsEachCategoryWithItsLimits)
{
    const TqmDataSetPtr dishes = TProductService::GetDishProductAll(QString(), false, -1);
    const TOutDiningItems limits = TOutDiningService::GetProductOutDiningItems(kToday);
    TDishTab tab;
    tab.resize(640, 400);
    QStringList groups;
    for (int r = 0; r < dishes->RecordCount(); ++r) {
        const QString groupID = VarToString(dishes->ValueAt(r, "CategoryID"));
        // A category gets its tab at its first dish, so the tabs follow the order of the dish
        // query and an empty category would get none.
        if (!groups.contains(groupID)) {
            groups << groupID;
            tab.AddGroup(groupID, VarToString(dishes->ValueAt(r, "CategoryName")));
        }
        const QString id = VarToString(dishes->ValueAt(r, "ProductID"));
        tab.AddItem(groupID, id, VarToString(dishes->ValueAt(r, "Code")),
                    VarToString(dishes->ValueAt(r, "Name")),
                    VarToString(dishes->ValueAt(r, "UnitName")),
                    VarToCurrency(dishes->ValueAt(r, "DefaultRetailPrice")), outQty(limits, id));
    }
    // The captions carry the dish counts, so they are refreshed after the last dish is in.
    tab.RefreshGroupName();
    tab.show();
    // The simulated click below needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    EXPECT_EQ(tab.TabControl()->TabCaption(0), "热菜(3)");
    EXPECT_EQ(tab.TabControl()->TabCaption(1), "凉菜(1)");
    // The grid holds only the dishes of the current tab, three of the four.
    EXPECT_EQ(tab.DishGrid()->ItemCount(), 3);
    EXPECT_DOUBLE_EQ(tab.GetDishItem("D3")->OutQty, 0);
    // A dish without a limit carries the marker value, not 0, which would show it as sold out.
    EXPECT_DOUBLE_EQ(tab.GetDishItem("D2")->OutQty, C_NoOutLimit);
    EXPECT_EQ(tab.GetDishItem("D2")->Price(), *TqmCurrency::Parse("28"));

    // Switches tabs as a user would, by a click in the middle of the second tab.
    QTest::mouseClick(tab.TabControl(), Qt::LeftButton, {}, tab.TabControl()->TabRect(1).center());
    // Stops the test here if the switch failed, since the next line takes the first item without
    // checking.
    ASSERT_EQ(tab.DishGrid()->ItemCount(), 1);
    // The cast is unchecked and relies on this grid holding TDishItem objects.
    const auto* cucumber = static_cast<const TDishItem*>(tab.DishGrid()->Items().at(0));
    EXPECT_EQ(cucumber->DishName, "拍黄瓜");
    // The 5 set up for D4 comes out in the mark, where a remainder of 0 gives the sold-out mark
    // instead.
    EXPECT_EQ(OutQtyMark(cucumber->OutQty), "[剩5]");
}

QM_INSTANTIATE_BOOK_TESTS(DishPickerBookTest);
