// Products, units, prices, properties and the dish search, on both engines.
#include "ServerBooksTest.h"
#include "TestBook.h"
#include "qmCommonService.h"
#include "qmDataBaseService.h"
#include "qmDeleteService.h"
#include "qmEntitys.h"
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QRandomGenerator>
#include <string>

namespace {

// The result of Parse is dereferenced unchecked, so text has to be an amount that Parse accepts,
// such as "4.5".
TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

// One unit to save with a product. factor is counted in minimum units, so a case of 24 bottles has
// 24 where the bottle has 1. The price stays text until money() parses it, which keeps binary
// floating point out of the amounts.
struct UnitRow {
    const char* name;
    int factor;
    bool isMin;
    bool isDefault;
    const char* retailPrice;
};

// n characters drawn from those of from.
QString randomText(QRandomGenerator& rng, const QString& from, int n)
{
    // Draws with replacement, so characters may repeat, and n = 0 gives an empty string. from must
    // not be empty, and it is indexed by UTF-16 unit, so a character outside the basic plane would
    // be split.
    QString text;
    for (int i = 0; i < n; ++i)
        text += from.at(rng.bounded(static_cast<int>(from.size())));
    return text;
}

} // namespace

// Each TEST_P below runs once per engine, against the book the base fixture sets up. Some helpers
// write rows with plain SQL to build a state directly; saveNewProduct goes through TProductService
// and so exercises the save itself.
class ProductServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }

    // Left without parentID the category stands at the top level; ListFilters passes one to hang
    // C2 under C1.
    void addCategory(const QString& id, const QString& code, const QString& name,
                     const QString& parentID = QString())
    {
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID)"
                    " VALUES (:ID, :Code, :Name, :ParentID)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("ParentID", parentID));
    }

    // A product straight into the book, with one unit "份" as both default
    // and minimum unit at the product's price.
    void addProduct(const QString& id, const QString& code, const QString& name,
                    const QString& categoryID = "C1", const QString& type = "DISH_PRODUCT",
                    int isDelete = 0, int isStockControl = 0, const char* price = "10")
    {
        // The unit's ID is derived from the product's: P1 gets P1U, and several tests name units
        // that way. :Unit appears twice in the statement but is added once. NamePinyin is not
        // written here, yet the searches find these dishes by their initials, so the book fills it
        // in on insert. The category need not exist, as UnitReads shows by adding a product
        // without one.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                    " DefaultUnitID, MinUnitID, RetailPrice, IsDelete, IsStockControl)"
                    " VALUES (:ID, :Code, :Name, :Type, :Cat, :Unit, :Unit, :Price, :Del, :Stock)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Type", type)
                        .Add("Cat", categoryID)
                        .Add("Unit", id + "U")
                        .Add("Price", QVariant::fromValue(money(price)))
                        .Add("Del", isDelete)
                        .Add("Stock", isStockControl));
        // Must carry the same ID and price as the product row above, or DefaultUnitID and
        // MinUnitID would point at nothing.
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                    " RetailPrice) VALUES (:ID, :P, '份', 1, 1, 1, :Price)",
                    TqmParameters()
                        .Add("ID", id + "U")
                        .Add("P", id)
                        .Add("Price", QVariant::fromValue(money(price))));
    }

    // Saves a new product through the service with the given unit rows; the
    // product's ID.
    QString saveNewProduct(const QString& code, const QString& name, const QList<UnitRow>& units,
                           bool multiUnit = true)
    {
        // Asking for the view of an empty ID yields a dataset with the right columns to append the
        // new product to.
        auto product = TProductService::GetProductViewByID(QString());
        product->Append();
        product->SetValue("Code", code);
        product->SetValue("Name", name);
        product->SetValue("ProductType", "DISH_PRODUCT");
        product->SetValue("CategoryID", "C1");
        product->SetValue("IsMultilUnit", multiUnit ? 1 : 0);
        // A decoy: the save is expected to replace it with the default unit's price, or with 0
        // when no unit is the default. If 999 ever shows up in a result, the price was taken from
        // the wrong place.
        product->SetValue("RetailPrice", QVariant::fromValue(money("999")));
        auto unitDs = TProductService::GetUnitByProductID(QString());
        int order = 0;
        for (const UnitRow& u : units) {
            unitDs->Append();
            unitDs->SetValue("Name", QString::fromUtf8(u.name));
            unitDs->SetValue("Factor", u.factor);
            unitDs->SetValue("IsMin", u.isMin ? 1 : 0);
            unitDs->SetValue("IsDefault", u.isDefault ? 1 : 0);
            unitDs->SetValue("RetailPrice", QVariant::fromValue(money(u.retailPrice)));
            // Numbers the units from 1 in list order.
            unitDs->SetValue("OrderNo", ++order);
        }
        // An EXPECT rather than an ASSERT, because the fatal GoogleTest macros can only be used in
        // functions that return void.
        EXPECT_TRUE(TProductService::SaveProduct(product.get(), nullptr, unitDs.get(), nullptr));
        // The ID was never set above; the save writes it into the caller's dataset, so it can be
        // read only afterwards.
        return product->AsString("ProductID");
    }

    // Generated unit IDs are not known in advance, so tests look them up by name. A name the
    // product lacks gives an empty string, which some tests use to show that a unit was not saved.
    QString unitID(const QString& productID, const QString& name)
    {
        return TProductService::GetUnitIDByName(productID, name);
    }

    QStringList codes(TqmDataSet& ds) { return column(ds, "Code"); }
    // Keeps the dataset's row order and its duplicates, so comparing the list with an expected one
    // checks sorting as well as content.
    QStringList column(TqmDataSet& ds, const QString& name)
    {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out.append(VarToString(ds.ValueAt(r, name)));
        return out;
    }
};

// Saves units with different flags and checks which ones the product row ends up pointing at.
// DefaultUnitID, MinUnitID and RetailPrice are not given by the caller but worked out from the
// unit rows.
TEST_P(ProductServiceTest, SaveTakesDefaultAndMinimumUnitFromTheFlags)
{
    struct Case {
        const char* what;
        QList<UnitRow> units;
        const char* defaultUnit; // name, or "" for none
        const char* minUnit;
        const char* retailPrice;
    };
    // In the second case 瓶 carries both flags, then 杯 takes over as minimum and 箱 as default, so
    // the price is 170 and not 8. In the third no row is the default, which leaves the default
    // unit empty and the price 0, while 瓶 is still found as minimum.
    const QList<Case> cases = {
        {"three units",
         {{"瓶", 1, true, false, "8"},
          {"半打", 6, false, true, "45"},
          {"箱", 24, false, false, "170"}},
         "半打",
         "瓶",
         "45"},
        {"the last flagged row wins",
         {{"瓶", 1, true, true, "8"}, {"杯", 1, true, false, "3"}, {"箱", 24, false, true, "170"}},
         "箱",
         "杯",
         "170"},
        {"no default unit",
         {{"瓶", 1, true, false, "8"}, {"箱", 24, false, false, "170"}},
         "",
         "瓶",
         "0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one book, so the counter gives each product its own code and name: 001,
        // 002, 003.
        ++n;
        const QString id =
            saveNewProduct(QString("00%1").arg(n), QString("啤酒%1").arg(n), c.units);
        ASSERT_FALSE(id.isEmpty());
        auto units = TProductService::GetUnitByProductID(id);
        ASSERT_EQ(units->RecordCount(), c.units.size());
        // Neither column was filled in by the helper; the save has to supply both the key and the
        // link to the product.
        for (int r = 0; r < units->RecordCount(); ++r) {
            EXPECT_FALSE(VarToString(units->ValueAt(r, "UnitID")).isEmpty());
            EXPECT_EQ(VarToString(units->ValueAt(r, "ProductID")), id);
        }
        // What the book holds, read back fresh.
        auto product = TProductService::GetProductByID(id);
        ASSERT_EQ(product->RecordCount(), 1);
        // The case names its units, the product stores IDs, so the name is translated first. An
        // empty name stands for an empty ID.
        const QString expectedDefault =
            *c.defaultUnit ? unitID(id, QString::fromUtf8(c.defaultUnit)) : QString();
        EXPECT_EQ(product->AsString("DefaultUnitID"), expectedDefault);
        EXPECT_EQ(product->AsString("MinUnitID"), unitID(id, QString::fromUtf8(c.minUnit)));
        // Raw values are compared, so the amounts must agree exactly and not just after rounding
        // for display.
        EXPECT_EQ(product->AsCurrency("RetailPrice").Raw(), money(c.retailPrice).Raw());
    }
}

// With IsMultilUnit set, the price comes from the unit asked for; without it, from the product
// row. The two products are set up so that the two sources disagree and a mix-up shows.
TEST_P(ProductServiceTest, PricesFollowTheMultiUnitFlag)
{
    const QString multi = saveNewProduct(
        "0001", "可乐", {{"罐", 1, true, true, "5"}, {"箱", 24, false, false, "100"}});
    const QString single =
        saveNewProduct("0002", "雪碧", {{"罐", 1, true, true, "4.5"}}, /*multiUnit=*/false);
    // Written past the service on purpose: a save would bring the product's price in line with its
    // unit. Now the unit row says 7 while the product still says 4.5.
    s().Execute("UPDATE Unit SET RetailPrice = 7, PurchasePrice = 2 WHERE ProductID = :P",
                TqmParameters().Add("P", single));
    s().Execute("UPDATE Unit SET PurchasePrice = 60 WHERE ProductID = :P AND Name = '箱'",
                TqmParameters().Add("P", multi));
    const QString box = unitID(multi, "箱");

    // A named unit gives that unit's price, 100 for the case. With an empty unit ID the answer is
    // 5, the price the product took from its default unit 罐.
    EXPECT_EQ(TProductService::GetProductRetailPrice(multi, box).Raw(), money("100").Raw());
    EXPECT_EQ(TProductService::GetProductRetailPrice(multi, "").Raw(), money("5").Raw());
    EXPECT_EQ(TProductService::GetProductPurchasePrice(multi, box).Raw(), money("60").Raw());
    // A single-unit product keeps its own price whatever its unit row says.
    EXPECT_EQ(TProductService::GetProductRetailPrice(single, unitID(single, "罐")).Raw(),
              money("4.5").Raw());
    // A unit of another product: no price.
    EXPECT_TRUE(TProductService::GetProductRetailPrice(single, box).IsZero());

    auto price = TProductService::GetProductPriceAndDiscount(multi, box);
    ASSERT_EQ(price->RecordCount(), 1);
    EXPECT_EQ(price->AsCurrency("Price").Raw(), money("100").Raw());
    EXPECT_DOUBLE_EQ(price->AsFloat("Discount"), 10.0);
    EXPECT_FALSE(price->AsBoolean("IsCurrentPrice"));
    // A recycled product yields no price row at all, rather than a row with price zero.
    s().Execute("UPDATE Product SET IsDelete = 1 WHERE ProductID = :P",
                TqmParameters().Add("P", multi));
    EXPECT_TRUE(TProductService::GetProductPriceAndDiscount(multi, box)->IsEmpty());

    // Recycled dishes have to be included here, since multi has just been marked deleted and
    // Locate would not find it otherwise.
    auto dishes = TProductService::GetDishProductAll("", true, -1);
    ASSERT_TRUE(dishes->Locate({"ProductID"}, {multi}));
    EXPECT_EQ(dishes->AsCurrency("DefaultRetailPrice").Raw(), money("5").Raw());
    ASSERT_TRUE(dishes->Locate({"ProductID"}, {single}));
    // Again 4.5 and not the 7 in the unit row: the list follows the multi-unit flag just as the
    // single price lookup does.
    EXPECT_EQ(dishes->AsCurrency("DefaultRetailPrice").Raw(), money("4.5").Raw());
}

// SaveProduct may be one step of a larger piece of work. Had it committed the transaction it found
// open, the rollback below would come too late and the rows would still be there.
TEST_P(ProductServiceTest, SaveInsideACallersTransactionLeavesTheEndToTheCaller)
{
    TqmSession& session = s();
    ASSERT_TRUE(session.BeginTrans());
    const QString id = saveNewProduct("0001", "米饭", {{"碗", 1, true, true, "2"}});
    // Still open after the save, so the caller alone decides between commit and rollback.
    EXPECT_TRUE(session.InTransaction());
    session.RollbackTrans();
    // The ID is known from the dataset although the rows are gone, so both the product and its
    // units can be looked up and must be missing.
    EXPECT_TRUE(TProductService::GetProductByID(id)->IsEmpty());
    EXPECT_TRUE(TProductService::GetUnitByProductID(id)->IsEmpty());
}

// Once stock is booked, quantities depend on the unit factors, so a save that alters a factor or
// the minimum unit is refused as a whole. Adding a unit stays allowed. The test runs the same edit
// before and after stock is booked.
TEST_P(ProductServiceTest, StockedProductKeepsItsUnitFactors)
{
    const QString id = saveNewProduct(
        "0001", "青岛啤酒", {{"瓶", 1, true, true, "8"}, {"箱", 24, false, false, "170"}});
    enum class Change { BoxFactor, NewMinimum, AddUnit };
    // Captured by reference in change, so setting it before a call decides the factor that call
    // tries to save.
    int boxFactor = 24;
    // Loads both datasets afresh on each call, so edits from a refused save do not leak into the
    // next attempt.
    auto change = [&](Change what) {
        auto product = TProductService::GetProductViewByID(id);
        auto units = TProductService::GetUnitByProductID(id);
        switch (what) {
        case Change::BoxFactor:
            units->Locate({"Name"}, {"箱"});
            units->SetValue("Factor", boxFactor);
            break;
        case Change::NewMinimum:
            // Moves the minimum from 瓶 to a new, smaller unit: 瓶 loses its flag and becomes worth
            // 2, and 杯 comes in with factor 1.
            units->Locate({"Name"}, {"瓶"});
            units->SetValue("IsMin", 0);
            units->SetValue("Factor", 2);
            units->Append();
            units->SetValue("Name", "杯");
            units->SetValue("Factor", 1);
            units->SetValue("IsMin", 1);
            break;
        case Change::AddUnit:
            units->Append();
            units->SetValue("Name", "半打");
            units->SetValue("Factor", 6);
            break;
        }
        // The result is not looked at, since a refusal arrives as EServiceException.
        TProductService::SaveProduct(product.get(), nullptr, units.get(), nullptr);
    };

    // Nothing posted yet: the units may change.
    EXPECT_FALSE(TProductService::HasStockPosted(id));
    boxFactor = 12;
    change(Change::BoxFactor);
    EXPECT_EQ(TProductService::GetUnitFactor(unitID(id, "箱")), 12);

    // A quantity of 48 in a stock room is what turns HasStockPosted true for this product.
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '主仓')");
    s().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)"
                " VALUES ('S1', :P, 48, 0.3)",
                TqmParameters().Add("P", id));
    EXPECT_TRUE(TProductService::HasStockPosted(id));
    // Taken before the refused attempts, so the loop can check that the minimum unit has not
    // moved.
    const QString minUnit = TProductService::GetMinUnitID(id);
    // Has to differ from the stored 12, or the save would change nothing and there would be
    // nothing to refuse.
    boxFactor = 10;
    for (Change refused : {Change::BoxFactor, Change::NewMinimum}) {
        try {
            change(refused);
            // Reached only if change() returned normally, which means the forbidden edit went
            // through.
            ADD_FAILURE() << "a unit change of a stocked product was saved";
        } catch (const EServiceException& e) {
            // The message names the product as code-name in brackets, which is how a user finds
            // out which product blocked the save.
            EXPECT_EQ(e.message(), "货品[0001-青岛啤酒]已有库存业务,不能修改计量单位的换算比例或"
                                   "最小计量单位!");
        }
        // A refused save has to close the transaction it opened and leave no part behind: the
        // factor is still 12, the minimum unit is unchanged and 杯 was not written.
        EXPECT_FALSE(s().InTransaction());
        EXPECT_EQ(TProductService::GetUnitFactor(unitID(id, "箱")), 12);
        EXPECT_EQ(TProductService::GetMinUnitID(id), minUnit);
        EXPECT_TRUE(unitID(id, "杯").isEmpty());
    }
    // A further unit changes nothing already posted.
    change(Change::AddUnit);
    // Saved even though stock exists, because a new row alters neither an existing factor nor the
    // minimum unit.
    EXPECT_EQ(TProductService::GetUnitFactor(unitID(id, "半打")), 6);
}

// The second source HasStockPosted looks at: a ledger line alone is enough, with no InventoryItem
// row in the book.
TEST_P(ProductServiceTest, StockLedgerRowCountsAsPostedStock)
{
    const QString id = saveNewProduct("0001", "面粉", {{"斤", 1, true, true, "3"}});
    EXPECT_FALSE(TProductService::HasStockPosted(id));
    s().Execute("INSERT INTO BillLineFlow (LineFlowID, ProductID) VALUES ('F1', :P)",
                TqmParameters().Add("P", id));
    EXPECT_TRUE(TProductService::HasStockPosted(id));
}

// The side-dish and recipe rows are handed over without a ProductID, because the product has none
// before the save. SaveProduct has to create the product's key first and then copy it into both.
TEST_P(ProductServiceTest, SideDishAndRecipeLinesGetKeysAndTheProduct)
{
    auto product = TProductService::GetProductViewByID(QString());
    product->Append();
    product->SetValue("Code", "0009");
    product->SetValue("Name", "套餐");
    // The condition is never true, so the query returns no rows but does bring the table's
    // columns, giving an empty dataset to append to.
    auto assemble = s().ExecQuery("SELECT A.* FROM ProductAssemble A WHERE 1 <> 1");
    assemble->Append();
    assemble->SetValue("AssembleProductID", "X1");
    auto bom = s().ExecQuery("SELECT B.* FROM ProductBOM B WHERE 1 <> 1");
    bom->Append();
    bom->SetValue("BOMProductID", "R1");
    // The arguments are product, side dishes, units and recipe lines. Null for the units means
    // they are not part of this save.
    ASSERT_TRUE(TProductService::SaveProduct(product.get(), assemble.get(), nullptr, bom.get()));
    const QString id = product->AsString("ProductID");
    // The whole table can be read without a filter, as this test saved the only row in it.
    auto a = s().ExecQuery("SELECT * FROM ProductAssemble");
    ASSERT_EQ(a->RecordCount(), 1);
    EXPECT_FALSE(a->AsString("AssembleID").isEmpty());
    EXPECT_EQ(a->AsString("ProductID"), id);
    auto b = s().ExecQuery("SELECT * FROM ProductBOM");
    ASSERT_EQ(b->RecordCount(), 1);
    EXPECT_EQ(b->AsString("ProductID"), id);
    // Without a unit dataset the product's unit columns stay as they were.
    EXPECT_EQ(TProductService::GetProductByID(id)->AsCurrency("RetailPrice").Raw(), 0);
    // The save marks the product table changed for tablets.
    EXPECT_EQ(
        s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn WHERE DataSynEntity = 'Product'").toInt(),
        1);
}

// Runs the same search text through the dish list and the full product list. The menu holds a
// recycled dish, a raw product and texts with apostrophes, so the two lists differ in a known way
// and quoting mistakes would show.
TEST_P(ProductServiceTest, DishSearchFindsCodePinyinAndNameWithQuotes)
{
    addCategory("C1", "01", "热菜");
    addProduct("P1", "1001", "宫保鸡丁");
    addProduct("P2", "1002", "老王's 牛肉");
    // An apostrophe in the code, not just in a name, since codes are searched too.
    addProduct("P3", "A'1", "鱼香肉丝");
    addProduct("P4", "1004", "已下市鸡丁", "C1", "DISH_PRODUCT", /*isDelete=*/1);
    addProduct("P5", "2001", "鸡蛋", "C1", "RAW_PRODUCT");

    struct Case {
        const char* search;
        QStringList dishes;   // GetDishProductAll, live only
        QStringList products; // GetProductAll, every kind, recycled too
    };
    // "gbjd" matches through the initials of 宫保鸡丁. "鸡丁" also finds 1004 in the full list, because
    // that dish is recycled, but not 2001, which is 鸡蛋. The DROP TABLE text must be treated as
    // plain search text: it finds nothing, and the cases after it still need the table. "10_1"
    // would match 1001 if the underscore acted as a wildcard.
    const QList<Case> cases = {
        {"", {"1001", "1002", "A'1"}, {"1001", "1002", "1004", "2001", "A'1"}},
        {"gbjd", {"1001"}, {"1001"}},
        {"GBJD", {"1001"}, {"1001"}},
        {"鸡丁", {"1001"}, {"1001", "1004"}},
        {"100", {"1001", "1002"}, {"1001", "1002", "1004"}},
        {"'s", {"1002"}, {"1002"}},
        {"A'", {"A'1"}, {"A'1"}},
        {"'", {"1002", "A'1"}, {"1002", "A'1"}},
        {"x'; DROP TABLE Product; --", {}, {}},
        // Typed wildcards are taken as the characters they are.
        {"%", {}, {}},
        {"10_1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        // false leaves out recycled dishes, and -1 means no filter on stock control.
        auto dishes = TProductService::GetDishProductAll(QString::fromUtf8(c.search), false, -1);
        EXPECT_EQ(codes(*dishes), c.dishes);
        // The empty strings stand for no product left out and no kind chosen; the final true keeps
        // set meals in the list.
        auto all = TProductService::GetProductAll("", "", QString::fromUtf8(c.search), -1, true);
        EXPECT_EQ(codes(*all), c.products);
    }
    // The search column as lists show it.
    auto dishes = TProductService::GetDishProductAll("GBJD", false, -1);
    ASSERT_EQ(dishes->RecordCount(), 1);
    // Code, initials and name joined by blanks. A key may therefore run across two of them, such
    // as "1001 GB".
    EXPECT_EQ(dishes->AsString("PinyinColumn"), "1001 GBJD 宫保鸡丁");
    EXPECT_EQ(dishes->AsString("CodeName"), "1001- 宫保鸡丁");
    EXPECT_EQ(dishes->AsString("UnitName"), "份");
    EXPECT_EQ(dishes->AsString("CategoryName"), "热菜");
    // Category C1 holds all five products, so here the search text alone narrows the result to
    // 1002.
    auto category = TProductService::GetSearchCategoryProduct("C1", "'s");
    EXPECT_EQ(codes(*category), QStringList{"1002"});

    // The initials follow a renamed dish, however it was renamed.
    s().Execute("UPDATE Product SET Name = '回锅肉' WHERE ProductID = 'P1'");
    EXPECT_EQ(codes(*TProductService::GetDishProductAll("hgr", false, -1)), QStringList{"1001"});
    EXPECT_TRUE(TProductService::GetDishProductAll("gbjd", false, -1)->IsEmpty());
}

// The searches read only the dishes their index lists under every
// two-character piece of the text. Whatever was written to the products since
// (new, renamed, recoded, erased), they must find exactly what reading every
// product would.
TEST_P(ProductServiceTest, IndexedSearchFindsWhatAFullScanFinds)
{
    // The products below are written, changed and erased with plain SQL, so the index has to be
    // kept up to date by the database and not by the service.
    addCategory("C1", "01", "热菜");
    addProduct("P1", "1001", "宫保鸡丁");
    addProduct("P2", "1002", "Big 鸡丁 Bowl");
    addProduct("P3", "A_1", "鱼香肉丝 100%");
    // The emoji takes two UTF-16 units, so cutting the name into pieces by unit would split it;
    // "面🍜大" checks the pieces on both sides of it.
    addProduct("P4", "1004", "牛肉面🍜大碗");
    addProduct("P5", "1005", "临时");
    // Rename and recode come as two separate statements. Afterwards 临时 and 1005 must find nothing,
    // while 干锅鸡丁, its initials and 3005 must be found.
    s().Execute("UPDATE Product SET Name = '干锅鸡丁' WHERE ProductID = 'P5'");
    s().Execute("UPDATE Product SET Code = '3005' WHERE ProductID = 'P5'");
    addProduct("P6", "1006", "将被删除的鸡丁");
    // Erased for good, not recycled, so the pieces listed for it have to go as well.
    s().Execute("DELETE FROM Product WHERE ProductID = 'P6'");
    // A name of characters without initials: its last character ends every
    // text searched.
    addProduct("P7", "1007", "🍲");

    // Letter case is ignored with a different operator on each engine, so the dialect supplies it.
    const QString like = s().Dialect().CaseInsensitiveLike();
    // The reference answer: a LIKE over every product that does not use the index. SqlLikeContains
    // turns the search into a pattern with its own wildcards escaped, which is why the statement
    // names the escape character.
    auto scan = [&](const QString& text, const QString& search) {
        auto ds = s().ExecQuery(QStringLiteral("SELECT P.Code FROM Product P WHERE %1 %2 :S"
                                               " ESCAPE '\\' ORDER BY P.Code")
                                    .arg(text, like),
                                TqmParameters().Add("S", SqlLikeContains(search)));
        return codes(*ds);
    };
    // "1001 GBJD 宫保" fits only the dish text with its blanks, while "1001宫" and "丁GBJD" fit only
    // the full list's text, where code, name and initials run together in that order. "除的"
    // belonged to the erased dish.
    const QStringList searches = {"鸡", "鸡丁", "宫保鸡", "gbjd", "GBJD", "bIG", "g 鸡",
                                  "1001 GBJD 宫保", "1001宫", "丁GBJD", "_1", "0%", "🍜", "面🍜大",
                                  "3005", "1005", "临时", "gg", "ggjd", "除的", "1", "10", "zzz",
                                  // One key: the index's single characters.
                                  "G", "丁", "🍲", " ", "_", "%", "7", "'"};
    for (const QString& search : searches) {
        SCOPED_TRACE(search.toStdString());
        // The two lists search differently joined texts, so each is compared with a scan over its
        // own expression.
        EXPECT_EQ(codes(*TProductService::GetDishProductAll(search, false, -1)),
                  scan("(P.Code || ' ' || P.NamePinyin || ' ' || P.Name)", search));
        EXPECT_EQ(codes(*TProductService::GetProductAll("", "", search, -1, true)),
                  scan("(P.Code || P.Name || P.NamePinyin)", search));
    }
    // Fixed answers beside the comparisons: if search and scan were both wrong in the same way,
    // such as both empty, the loop above would not notice.
    EXPECT_EQ(codes(*TProductService::GetDishProductAll("ggjd", false, -1)), QStringList{"3005"});
    EXPECT_EQ(codes(*TProductService::GetDishProductAll("面🍜大", false, -1)), QStringList{"1004"});
    EXPECT_EQ(
        s().ExecQueryScale("SELECT COUNT(*) FROM ProductSearchGram WHERE ProductID = 'P6'").toInt(),
        0);
}

// A search box reads one page: the first dishes by code, the same ones a
// full read starts with, whatever the length of the key.
TEST_P(ProductServiceTest, ASearchPageIsTheFirstDishesByCode)
{
    // Dishes are inserted from 109 down to 101, so a page that merely follows insertion order
    // cannot pass for one sorted by code. Odd numbers are 宫保鸡丁, even ones 鱼香肉丝.
    addCategory("C1", "01", "热菜");
    for (int i = 9; i >= 1; --i)
        addProduct(QString("P%1").arg(i), QString("10%1").arg(i), i % 2 ? "宫保鸡丁" : "鱼香肉丝");
    struct Case {
        const char* search;
        int limit;
        QStringList codes;
    };
    // A limit of 0 means no limit, so "宫保鸡" returns its five dishes. "yxrs" asks for ten and gets
    // the four there are.
    const QList<Case> cases = {
        {"", 3, {"101", "102", "103"}},
        {"鸡", 2, {"101", "103"}},
        {"g", 3, {"101", "103", "105"}},
        {"鸡丁", 4, {"101", "103", "105", "107"}},
        {"yxrs", 10, {"102", "104", "106", "108"}},
        {"宫保鸡", 0, {"101", "103", "105", "107", "109"}},
        {"zz", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const QString search = QString::fromUtf8(c.search);
        // Checked twice: the page against the listed codes, then the unlimited search cut to the
        // same length. mid() with -1 keeps the whole list, which covers the limit of 0.
        EXPECT_EQ(codes(*TProductService::GetDishProductAll(search, false, -1, c.limit)), c.codes);
        EXPECT_EQ(codes(*TProductService::GetDishProductAll(search, false, -1))
                      .mid(0, c.limit > 0 ? c.limit : -1),
                  c.codes);
    }
    // Keys the index lists under many dishes, against a small page: the page
    // is read walking the dishes by code, and is still the same.
    for (int i = 30; i >= 10; --i)
        addProduct(QString("Q%1").arg(i), QString("2%1").arg(i), i % 3 ? "鸡汤" : "宫保鸡丁");
    // Recycled, and with the lowest code of all. It contains 鸡, so it would head the page, or take
    // up a place in it, if deleted dishes were dropped only after the cut.
    addProduct("Q99", "099", "乌鸡汤", "C1", "DISH_PRODUCT", /*isDelete=*/1);
    // And keys whose pieces are each listed under many dishes while few
    // dishes hold them all ("宫保" and "保鸡", together only in 宫保鸡丁): the
    // page is read from the dishes they share.
    for (int i = 40; i < 66; ++i)
        addProduct(QString("R%1").arg(i), QString("3%1").arg(i), i % 2 ? "宫保肉片" : "鸡保鸡");
    // "2" matches through codes and "jt" through initials, while "z" matches nothing.
    for (const char* key : {"鸡", "jt", "鸡汤", "宫保", "2", "gbjd", "z", "宫保鸡", "保鸡丁"}) {
        SCOPED_TRACE(key);
        // The unlimited search serves as the reference, and each page has to be its beginning.
        const QStringList all = codes(*TProductService::GetDishProductAll(key, false, -1));
        for (int limit : {1, 2})
            EXPECT_EQ(codes(*TProductService::GetDishProductAll(key, false, -1, limit)),
                      all.mid(0, limit));
    }
}

// The page a search box reads is the full search's first dishes, in its
// order, whatever the codes: letters of both cases that sort alike, codes
// that repeat, codes changed after the dish was indexed, recycled dishes and
// the stock filter. Seeded random menus; a failure names its seed.
TEST_P(ProductServiceTest, ASearchPageIsTheFullSearchsFirstDishesOnRandomMenus)
{
    addCategory("C1", "01", "热菜");
    // A new seed on each run, so different menus are tried over time. To repeat a failure, put the
    // seed from its trace here.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator rng(seed);
    const auto pick = [&rng](const QString& from, int n) { return randomText(rng, from, n); };
    const QStringList words = {"宫保", "鸡丁", "鱼香", "肉丝", "鸡汤", "Big", "bowl", "麻婆"};
    // Few letters and short codes make repeats likely, as well as pairs like aB and Ab that differ
    // only in case. The underscore is there because LIKE would read it as a wildcard.
    const QString codeLetters = "aAbB1_2";
    constexpr int kDishes = 60;
    // Padded to two digits, P07 rather than P7, so that IDs sort as text in the same order as the
    // numbers.
    const auto id = [](int i) { return QString("P%1").arg(i, 2, 10, QLatin1Char('0')); };
    QStringList texts;
    for (int i = 0; i < kDishes; ++i) {
        const QString code = pick(codeLetters, 1 + rng.bounded(3));
        const QString name = words.at(rng.bounded(static_cast<int>(words.size()))) +
                             words.at(rng.bounded(static_cast<int>(words.size())));
        addProduct(id(i), code, name, "C1", "DISH_PRODUCT", rng.bounded(8) == 0 ? 1 : 0,
                   rng.bounded(2));
        // Keeps the code as first written. After the recoding below, some keys are cut from codes
        // a dish no longer has, which tests that old pieces are gone.
        texts << code + " " + name;
    }
    for (int i = 0; i < 10; ++i)
        s().Execute(
            "UPDATE Product SET Code = :Code WHERE ProductID = :ID",
            TqmParameters().Add("Code", pick(codeLetters, 2)).Add("ID", id(rng.bounded(kDishes))));
    // Forty keys, each tried with recycled dishes in and out, with and without the stock filter,
    // and at three page sizes.
    for (int k = 0; k < 40; ++k) {
        // Cut from a dish's text in either case; now and then one no dish holds.
        QString key;
        // True for k = 7, 15, 23, 31 and 39.
        if (k % 8 == 7) {
            key = pick("xyz鸡", 2);
        } else {
            const QString& text = texts.at(rng.bounded(kDishes));
            // mid() stops at the end of the text, so a key has one to four characters even when it
            // starts near the end.
            key = text.mid(rng.bounded(static_cast<int>(text.size())), 1 + rng.bounded(4));
            if (rng.bounded(2))
                key = key.toUpper();
        }
        SCOPED_TRACE(key.toStdString());
        for (const bool haveDelete : {false, true})
            for (const int stock : {-1, 1}) {
                // IDs are compared and not codes, because codes repeat. Dishes with equal codes
                // need a fixed order among themselves, or page and full search could differ.
                const QStringList all = column(
                    *TProductService::GetDishProductAll(key, haveDelete, stock), "ProductID");
                for (const int limit : {1, 3, 7})
                    EXPECT_EQ(
                        column(*TProductService::GetDishProductAll(key, haveDelete, stock, limit),
                               "ProductID"),
                        all.mid(0, limit));
            }
    }
}

// A search page holds what a plain reading of the menu gives: the dishes
// whose code, pinyin initials or name (blank separated) hold the key, letter
// case aside, the deleted ones and the stock filter as asked, by code (letter
// case aside) and then key, cut to the page. Keys of one to four characters
// are cut from codes of digits and letters, initials, names and the whole
// text, in mixed case; now and then one no dish holds. Seeded random menus; a
// failure names its seed.
TEST_P(ProductServiceTest, ASearchPageIsWhatAPlainFilterOfTheMenuGives)
{
    // Unlike the test before, the expected pages do not come from the service at all: they are
    // worked out in memory from the product rows, so a fault shared by full search and page would
    // show up too.
    addCategory("C1", "01", "热菜");
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator rng(seed);
    const QStringList words = {"宫保", "鸡丁", "鱼香", "肉丝", "鸡汤", "麻婆", "豆腐", "套餐"};
    constexpr int kDishes = 120;
    for (int i = 0; i < kDishes; ++i)
        addProduct(QString("P%1").arg(i, 3, 10, QLatin1Char('0')),
                   randomText(rng, "0123456789", 1 + rng.bounded(3)) +
                       randomText(rng, "0123aAbB", rng.bounded(3)),
                   words.at(rng.bounded(static_cast<int>(words.size()))) +
                       words.at(rng.bounded(static_cast<int>(words.size()))),
                   "C1", "DISH_PRODUCT", rng.bounded(6) == 0 ? 1 : 0, rng.bounded(2));

    // One product row as the filter needs it; text is the searched string, code, initials and name
    // with a blank between them.
    struct Dish {
        QString id, code, text;
        bool deleted, stock;
    };
    QList<Dish> menu;
    // Read back rather than kept from the loop above, because the initials are filled in by the
    // book. The numeric column indexes below follow the order of this SELECT.
    const auto rows = s().ExecQuery("SELECT ProductID, Code, NamePinyin, Name, IsDelete,"
                                    " IsStockControl FROM Product");
    for (int r = 0; r < rows->RecordCount(); ++r)
        menu.append(Dish{VarToString(rows->ValueAt(r, 0)), VarToString(rows->ValueAt(r, 1)),
                         VarToString(rows->ValueAt(r, 1)) + " " + VarToString(rows->ValueAt(r, 2)) +
                             " " + VarToString(rows->ValueAt(r, 3)),
                         VarToInt(rows->ValueAt(r, 4)) != 0, VarToInt(rows->ValueAt(r, 5)) != 0});
    // Codes equal apart from case fall back to the ID, which makes the order total. The codes hold
    // only digits and letters, so comparing them in lower case by character value puts digits
    // before letters.
    std::sort(menu.begin(), menu.end(), [](const Dish& a, const Dish& b) {
        const int byCode = QString::compare(a.code.toLower(), b.code.toLower());
        return byCode != 0 ? byCode < 0 : a.id < b.id;
    });
    // The rule the search has to match. stock -1 takes everything, 1 only stock-controlled dishes
    // and 0 only the others; the limit counts dishes that have passed the other tests.
    const auto filter = [&menu](const QString& key, bool haveDelete, int stock, int limit) {
        QStringList ids;
        for (const Dish& d : menu)
            if ((haveDelete || !d.deleted) && (stock == -1 || d.stock == (stock == 1)) &&
                d.text.contains(key, Qt::CaseInsensitive) && ids.size() < limit)
                ids.append(d.id);
        return ids;
    };

    for (int k = 0; k < 48; ++k) {
        const Dish& dish = menu.at(rng.bounded(static_cast<int>(menu.size())));
        // The code, the initials, the name or the whole text.
        const QStringList parts = dish.text.split(' ');
        // For "12 GBJD 宫保鸡丁", k % 4 picks 12, GBJD, the name or the whole text in turn. Should the
        // part be empty the whole text is used, since a start position cannot be drawn from an
        // empty string.
        const QString from = k % 4 == 3 || parts.at(k % 4).isEmpty() ? dish.text : parts.at(k % 4);
        const int start = rng.bounded(static_cast<int>(from.size()));
        QString key = from.mid(start, 1 + rng.bounded(4));
        // Happens for k = 11, 23, 35 and 47, which replaces a third of the whole-text keys.
        if (k % 12 == 11)
            key = randomText(rng, "xyz鸡9", 1 + rng.bounded(4));
        // Case is drawn per character, so a key can be as mixed as gBjD. Chinese characters and
        // digits stay as they are.
        for (QChar& c : key)
            c = rng.bounded(2) ? c.toUpper() : c.toLower();
        SCOPED_TRACE(key.toStdString());
        // Eighteen searches for each key: two choices for recycled dishes, three stock filters and
        // three limits, one of them the service's own page size.
        for (const bool haveDelete : {false, true})
            for (const int stock : {-1, 0, 1})
                for (const int limit : {1, 4, TProductService::DishSearchPage})
                    EXPECT_EQ(
                        column(*TProductService::GetDishProductAll(key, haveDelete, stock, limit),
                               "ProductID"),
                        filter(key, haveDelete, stock, limit));
    }
}

// One small menu is read through the different list and lookup methods, each with a different set
// of filters. Nearly every product has one trait that sets it apart, so the codes returned tell
// which filter was applied.
TEST_P(ProductServiceTest, ListFilters)
{
    addCategory("C1", "01", "热菜");
    // A child of C1. P1 hangs below it, which separates the methods that read one category from
    // those that read its subcategories too.
    addCategory("C2", "02", "川菜", "C1");
    addCategory("C3", "03", "凉菜");
    addProduct("P1", "1001", "宫保鸡丁", "C2", "DISH_PRODUCT", 0, /*stock=*/1);
    addProduct("P2", "1002", "拍黄瓜", "C3");
    addProduct("P3", "1003", "回锅肉", "C1", "DISH_PRODUCT", /*isDelete=*/1);
    addProduct("P4", "2001", "猪肉", "C1", "RAW_PRODUCT", 0, 1);
    // Makes P2 a set meal, which the full list can leave out.
    s().Execute("UPDATE Product SET IsPackage = 1 WHERE ProductID = 'P2'");

    EXPECT_EQ(codes(*TProductService::GetDishProductAll("", false, -1)),
              (QStringList{"1001", "1002"}));
    EXPECT_EQ(codes(*TProductService::GetDishProductAll("", false, 1)), QStringList{"1001"});
    EXPECT_EQ(codes(*TProductService::GetDishProductAll("", false, 0)), QStringList{"1002"});
    auto withDeleted = TProductService::GetDishProductAll("", true, -1);
    EXPECT_EQ(codes(*withDeleted), (QStringList{"1001", "1002", "1003"}));
    ASSERT_TRUE(withDeleted->Locate({"Code"}, {"1003"}));
    // The list marks a recycled dish in its caption, so it can be told from a live one when both
    // are shown.
    EXPECT_EQ(withDeleted->AsString("CodeName"), "1003- 回锅肉[已删除到回收站]");
    ASSERT_TRUE(withDeleted->Locate({"Code"}, {"1001"}));
    EXPECT_EQ(withDeleted->AsString("CodeName"), "1001- 宫保鸡丁");

    EXPECT_EQ(codes(*TProductService::GetRawProductAll()), QStringList{"2001"});
    EXPECT_EQ(codes(*TProductService::GetStockProductAll()), (QStringList{"1001", "2001"}));
    // Reads C1 itself and not its subcategories, hence no 1001; the flag adds the recycled 1003.
    EXPECT_EQ(codes(*TProductService::GetProductByCategoryID("C1", false)), QStringList{"2001"});
    EXPECT_EQ(codes(*TProductService::GetProductByCategoryID("C1", true)),
              (QStringList{"1003", "2001"}));
    // This one goes down into C2 and finds 1001, while the recycled 1003 stays out.
    EXPECT_EQ(codes(*TProductService::GetProductAllByCategoryID("C1")),
              (QStringList{"1001", "2001"}));
    // Only dishes are searched, so the raw product 2001 is missing. 1001 is found through C2.
    EXPECT_EQ(codes(*TProductService::GetSearchCategoryAllProduct("C1", "")), QStringList{"1001"});
    // Without subcategories nothing is left: C1's own products are a recycled dish and a raw
    // product.
    EXPECT_EQ(codes(*TProductService::GetSearchCategoryProduct("C1", "")), QStringList{});

    // Full list: kind, stock control, set meals and one product left out.
    EXPECT_EQ(codes(*TProductService::GetProductAll("", "DISH_PRODUCT", "", -1, false)),
              (QStringList{"1001", "1003"}));
    // The first argument names the product to leave out, here P1, and true brings the set meal
    // back.
    EXPECT_EQ(codes(*TProductService::GetProductAll("P1", "DISH_PRODUCT", "", -1, true)),
              (QStringList{"1002", "1003"}));
    EXPECT_EQ(codes(*TProductService::GetProductAll("", "", "", 1, true)),
              (QStringList{"1001", "2001"}));
    auto all = TProductService::GetProductAll("", "", "", -1, true);
    ASSERT_TRUE(all->Locate({"Code"}, {"1003"}));
    EXPECT_EQ(all->AsString("CodeName"), "1003- 回锅肉") << "the full list marks nothing";

    // Single rows.
    EXPECT_EQ(TProductService::GetProductNameByID("P1", true), "1001-宫保鸡丁");
    EXPECT_EQ(TProductService::GetProductNameByID("P1", false), "宫保鸡丁");
    EXPECT_EQ(TProductService::GetProductNameByID("nope", true), "");
    EXPECT_TRUE(TProductService::IsStockControl("P1"));
    EXPECT_FALSE(TProductService::IsStockControl("nope"));
    EXPECT_FALSE(TProductService::IsDisplayAssemble("nope"));
    auto view = TProductService::GetProductViewByID("P1");
    // Joined here without a blank. The lists write "1001- " and the lookup by name writes " - ",
    // so the three captions are not interchangeable.
    EXPECT_EQ(view->AsString("CodeName"), "1001-宫保鸡丁");
    EXPECT_EQ(view->AsString("CategoryCode"), "02");
    EXPECT_EQ(view->AsString("CategoryName"), "川菜");
    auto byName = TProductService::GetProductByName("拍黄瓜");
    ASSERT_EQ(byName->RecordCount(), 1);
    EXPECT_EQ(byName->AsString("CodeName"), "1002 - 拍黄瓜");
    // Stored in upper case and looked up in lower case, so the short code is matched without
    // regard to case.
    s().Execute("UPDATE Product SET ShortCode = 'PHG' WHERE ProductID = 'P2'");
    EXPECT_EQ(codes(*TProductService::GetProductByShortCode("phg")), QStringList{"1002"});
}

// Reads three units of one product: P1U live, U2 recycled but still flagged as minimum, and U3
// live.
TEST_P(ProductServiceTest, UnitReads)
{
    addProduct("P1", "1001", "啤酒");
    s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, OrderNo, IsDelete)"
                " VALUES ('U2', 'P1', '瓶', 1, 1, 2, 1), ('U3', 'P1', '箱', 24, 0, 3, 0)");
    // addProduct made P1U the minimum unit. Clearing the flag leaves U2 as the only one, and
    // OrderNo 1 puts P1U first in the lists.
    s().Execute("UPDATE Unit SET IsMin = 0, OrderNo = 1 WHERE UnitID = 'P1U'");

    auto live = TProductService::GetUnitByProductID("P1");
    ASSERT_EQ(live->RecordCount(), 2);
    EXPECT_EQ(live->AsString("Name"), "份");
    EXPECT_EQ(live->AsString("NameID"), "份");
    EXPECT_EQ(live->AsString("PinyinColumn"), "F 份");
    auto all = TProductService::GetUnitAllByProductID("P1");
    ASSERT_EQ(all->RecordCount(), 3);
    // Rows come in OrderNo order, so row 1 is U2 and row 2 is U3.
    EXPECT_EQ(VarToString(all->ValueAt(1, "IsDeleteName")), "已删除");
    EXPECT_EQ(VarToString(all->ValueAt(2, "IsDeleteName")), "否");
    EXPECT_EQ(TProductService::GetUnitAll()->RecordCount(), 3);

    // The minimum unit is recycled: the name skips it, the ID does not.
    EXPECT_EQ(TProductService::GetMinUnitName("P1"), "");
    EXPECT_EQ(TProductService::GetMinUnitID("P1"), "U2");
    EXPECT_EQ(TProductService::GetUnitFactor("U3"), 24);
    // An unknown unit gives factor 0 and no error, so a caller that divides by the factor has to
    // check it first.
    EXPECT_EQ(TProductService::GetUnitFactor("nope"), 0);
    EXPECT_EQ(TProductService::GetUnitName("U3"), "箱");
    EXPECT_EQ(TProductService::GetUnitName("nope"), "");
    EXPECT_EQ(TProductService::GetUnitIDByName("P1", "箱"), "U3");
    EXPECT_EQ(TProductService::GetUnitIDByName("P1", "杯"), "");
}

// Asks for the prices of many units at once, from an empty list to 1800 IDs. The three products
// have different prices, so a price given to the wrong unit would be seen.
TEST_P(ProductServiceTest, UnitsOfAnOrderAreReadWholeHoweverManyItNames)
{
    addProduct("P1", "1001", "啤酒", "C1", "DISH_PRODUCT", 0, 0, "12");
    addProduct("P2", "1002", "可乐", "C1", "DISH_PRODUCT", 0, 0, "5");
    addProduct("P3", "1003", "米饭", "C1", "DISH_PRODUCT", 0, 0, "2");
    // A device may name any number of units, most of them unknown: the
    // known ones are found wherever they stand in the list.
    for (const int count : {0, 3, 500, 501, 1800}) {
        SCOPED_TRACE(count);
        QStringList units;
        for (int i = 0; i < count; ++i)
            units.append(QStringLiteral("X%1").arg(i));
        if (count > 0) {
            // Known IDs go to the front, the middle and the end: places 0, 900 and 1799 for a list
            // of 1800. With three entries they replace the whole list.
            units[0] = "P1U";
            units[count / 2] = "P2U";
            units[count - 1] = "P3U";
        }
        const TqmDataSetPtr rows = TProductService::GetUnitsPriceAndDiscount(units);
        // Keyed by unit ID, so the order in which the rows come back does not matter.
        QMap<QString, double> prices;
        for (int r = 0; r < rows->RecordCount(); ++r)
            prices.insert(VarToString(rows->ValueAt(r, "UnitID")),
                          VarToDouble(rows->ValueAt(r, "Price")));
        const QMap<QString, double> expected =
            count == 0 ? QMap<QString, double>()
                       : QMap<QString, double>{{"P1U", 12}, {"P2U", 5}, {"P3U", 2}};
        EXPECT_EQ(prices, expected);
    }
}

// Property keys are compared without regard to case, both in a dataset being edited and after
// reading it back. Put changes only the dataset; nothing reaches the book until
// SaveProductProperty.
TEST_P(ProductServiceTest, PropertiesMatchKeysRegardlessOfCase)
{
    addProduct("P1", "1001", "水煮鱼");
    auto props = TProductService::GetProductPropertyByProductID("P1");
    EXPECT_TRUE(TProductService::PutProductPropertyValue(props.get(), "P1", "PROD_LADU", "2"));
    // The same key in lower case replaces the "2" with "3" in place, which is why only two rows
    // remain after three calls.
    EXPECT_TRUE(TProductService::PutProductPropertyValue(props.get(), "P1", "prod_ladu", "3"));
    EXPECT_TRUE(TProductService::PutProductPropertyValue(props.get(), "P1", "PROD_DESC", "麻辣"));
    EXPECT_EQ(props->RecordCount(), 2);
    EXPECT_EQ(TProductService::GetProductPropertyValue(props.get(), "Prod_Ladu"), "3");
    // A null dataset is tolerated: Put reports false and Get returns an empty string.
    EXPECT_FALSE(TProductService::PutProductPropertyValue(nullptr, "P1", "PROD_LADU", "1"));
    EXPECT_EQ(TProductService::GetProductPropertyValue(nullptr, "PROD_LADU"), "");
    ASSERT_TRUE(TProductService::SaveProductProperty(*props));

    auto stored = TProductService::GetProductPropertyByProductID("P1");
    EXPECT_EQ(stored->RecordCount(), 2);
    EXPECT_EQ(TProductService::GetProductPropertyValue(stored.get(), "PROD_LADU"), "3");
    EXPECT_EQ(TProductService::GetProductPropertyValue(stored.get(), "PROD_DESC"), "麻辣");
    // A key that was never set reads as an empty string, so it cannot be told from a property
    // stored empty.
    EXPECT_EQ(TProductService::GetProductPropertyValue(stored.get(), "PROD_TASTE"), "");
    // Edited again in other letter case: still one row.
    TProductService::PutProductPropertyValue(stored.get(), "P1", "prod_desc", "香辣");
    TProductService::SaveProductProperty(*stored);
    // Counts the rows in the table itself, so a second prod_desc row would be noticed even if
    // reading picked the right one.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM ProductProperty").toInt(), 2);
    EXPECT_EQ(TProductService::GetProductPropertyValue(
                  TProductService::GetProductPropertyByProductID("P1").get(), "PROD_DESC"),
              "香辣");
}

// Each product gives one row per stock room that holds it, or a single row with an empty room and
// quantity 0 when none does. Quantities are shown in the product's default unit.
TEST_P(ProductServiceTest, StockViewGivesOneRowPerProductAndRoom)
{
    addProduct("P1", "1001", "啤酒", "C1", "RAW_PRODUCT", 0, 1);
    addProduct("P2", "1002", "可乐", "C1", "RAW_PRODUCT", 0, 1);
    addProduct("P3", "1003", "旧酒", "C1", "RAW_PRODUCT", /*isDelete=*/1, 1);
    addProduct("P4", "1004", "米饭", "C1", "DISH_PRODUCT", 0, 1);
    // The default unit of beer is the case of 24.
    s().Execute(
        "INSERT INTO Unit (UnitID, ProductID, Name, Factor) VALUES ('P1B', 'P1', '箱', 24)");
    s().Execute("UPDATE Product SET DefaultUnitID = 'P1B' WHERE ProductID = 'P1'");
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '主仓'),"
                " ('S2', '02', '吧台')");
    s().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity) VALUES"
                " ('S1', 'P1', 48), ('S2', 'P1', 12), ('S1', 'P3', 5)");

    // Writes a row as code/room/quantity, so one string list checks content, order and row count
    // together.
    auto rows = [](TqmDataSet& ds) {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out.append(VarToString(ds.ValueAt(r, "Code")) + "/" +
                       VarToString(ds.ValueAt(r, "StockName")) + "/" +
                       QString::number(VarToDouble(ds.ValueAt(r, "BookQuantity"))));
        return out;
    };
    // Beer is 48 and 12 in minimum units, which at 24 to a case reads as 2 and 0.5. 可乐 is in no
    // room and still listed. The recycled P3 and the dish P4 are left out.
    EXPECT_EQ(rows(*TProductService::GetStockProductAllView({}, {}, "RAW_PRODUCT")),
              (QStringList{"1001/主仓/2", "1001/吧台/0.5", "1002//0"}));
    // A product list holding only an empty string filters nothing. The room filter limits the
    // rooms shown, not the products, and an empty kind lets P4 in.
    EXPECT_EQ(rows(*TProductService::GetStockProductAllView({""}, {"S2"}, "")),
              (QStringList{"1001/吧台/0.5", "1002//0", "1004//0"}));
    // Naming P3 does not narrow the list to it: it adds this recycled product to the live ones.
    // P3's unit has factor 1, so its quantity stays 5.
    EXPECT_EQ(rows(*TProductService::GetStockProductAllView({"P3"}, {"S1"}, "RAW_PRODUCT")),
              (QStringList{"1001/主仓/2", "1002//0", "1003/主仓/5"}));
}

// Recycling marks rows as deleted and keeps them. The test first asks whether the product is in
// use, then recycles it and looks at what became of its units and properties.
TEST_P(ProductServiceTest, ProductsGoToTheRecycleBinWithTheirUnitsAndProperties)
{
    TqmEntitys::ReleaseEntitys();
    addProduct("P1", "1001", "啤酒", "C1", "RAW_PRODUCT", 0, 1);
    s().Execute("INSERT INTO ProductProperty (ProductID, PropertyKey, PropertyValue)"
                " VALUES ('P1', 'PROD_DESC', '冰镇')");
    QString message;
    // The product's own unit and property do not count as uses.
    EXPECT_FALSE(TDeleteService::CheckEntityRef("Product", "P1", message));
    s().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity) VALUES ('S1', 'P1', 6)");
    EXPECT_TRUE(TDeleteService::CheckEntityRef("Product", "P1", message))
        << "a stock room holds it";
    // The message begins with the product asked about and then lists what uses it, the stock row
    // by product and room ID.
    EXPECT_TRUE(message.contains("[货品]  编号:1001 名称:啤酒 被如下业务使用："))
        << message.toStdString();
    EXPECT_TRUE(message.contains("[库存]  货品:P1 仓库:S1")) << message.toStdString();
    // Goes through although the product is in use, so the check and the recycling are separate
    // steps: a caller that wants to stop has to act on CheckEntityRef itself.
    ASSERT_TRUE(TDeleteService::RecycleEntityData("Product", "P1"));
    EXPECT_TRUE(TProductService::GetProductByID("P1")->AsBoolean("IsDelete"));
    // The units are gone from the live list, which is the one GetUnitByProductID reads.
    EXPECT_TRUE(TProductService::GetUnitByProductID("P1")->IsEmpty());
    EXPECT_EQ(s().ExecQueryScale("SELECT IsDelete FROM ProductProperty").toInt(), 1);
    // The product window asks about units it drops.
    EXPECT_FALSE(TDeleteService::CheckEntityRef("Unit", "P1U", message));
    TqmEntitys::ReleaseEntitys();
}

// GoogleTest runs a TEST_P only for the parameters it is instantiated with, so the fixture needs
// this line to run at all.
QM_INSTANTIATE_BOOK_TESTS(ProductServiceTest);

// A book of dishes from before the search index listed single characters:
// the upgrade lists them for every dish already there.
class ProductSearchUpgradeTest : public OldBookTest {
protected:
    // A fixed moment, so the outcome does not depend on the day the tests are run.
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 3, 1), QTime(12, 0))); }
};

TEST_P(ProductSearchUpgradeTest, TheUpgradeIndexesTheSingleCharactersOfEveryDish)
{
    const QString name = dbName("grams");
    TqmSession& book = newBookBefore("V5.0.2015.06.27", name);
    // Written before the upgrade, so single characters listed for these two dishes show that the
    // upgrade handles rows that already exist.
    book.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
                 " ('P1', 'A7', '宫保鸡丁', 'DISH_PRODUCT'), ('P2', 'B8', '🍲', 'DISH_PRODUCT')");
    TqmSchema::Upgrade(book);
    // Returns the IDs of the dishes listed under exactly this piece, sorted, with no search method
    // in between.
    const auto listed = [&](const QString& gram) {
        TqmParameters p;
        p.AddParameter("G", TqmFieldType::String, gram);
        auto ds = book.ExecQuery(
            "SELECT ProductID FROM ProductSearchGram WHERE Gram = :G ORDER BY ProductID", p);
        QStringList ids;
        for (int r = 0; r < ds->RecordCount(); ++r)
            ids << VarToString(ds->ValueAt(r, 0));
        return ids;
    };
    EXPECT_EQ(listed("鸡"), QStringList{"P1"});
    EXPECT_EQ(listed("a"), QStringList{"P1"}) << "letters are listed in lower case";
    EXPECT_EQ(listed("🍲"), QStringList{"P2"});
    EXPECT_EQ(listed("鸡丁"), QStringList{"P1"}) << "the two-character pieces stay";
    // A dish written after the upgrade is listed by the new triggers.
    book.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
                 " ('P3', 'C9', '鸡汤', 'DISH_PRODUCT')");
    // P2 drops its only emoji and gains 鸡, so this one statement needs the old pieces removed as
    // well as new ones added.
    book.Execute("UPDATE Product SET Name = '鸡蛋' WHERE ProductID = 'P2'");
    EXPECT_EQ(listed("鸡"), (QStringList{"P1", "P2", "P3"}));
    EXPECT_TRUE(listed("🍲").isEmpty());
    // An upgraded book must carry the program's version.
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

// A book from before the search index kept the dishes' codes: the upgrade
// lists the same pieces of every dish, each with its code in lower case, and
// the triggers keep them from then on.
TEST_P(ProductSearchUpgradeTest, TheUpgradeKeepsEveryDishsPiecesWithItsCode)
{
    const QString name = dbName("codes");
    TqmSession& book = newBookBefore("V5.0.2015.07.22", name);
    book.Execute(
        "INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
        " ('P1', 'Ab7', '宫保鸡丁', 'DISH_PRODUCT'), ('P2', 'aB8', 'Big 🍲', 'DISH_PRODUCT')");
    // Turns each row into text with | between the columns. The ORDER BY names two positions, so
    // columns has to list at least two.
    const auto pieces = [&](const QString& columns) {
        auto ds = book.ExecQuery("SELECT " + columns + " FROM ProductSearchGram ORDER BY 1, 2");
        QStringList rows;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < ds->FieldCount(); ++c)
                row << VarToString(ds->ValueAt(r, c));
            rows << row.join('|');
        }
        return rows;
    };
    // Taken before the upgrade as the reference: the rows may gain a column, but no piece may be
    // lost, added or doubled.
    const QStringList before = pieces("ProductID, Gram");
    TqmSchema::Upgrade(book);
    EXPECT_EQ(pieces("ProductID, Gram"), before);
    // DISTINCT folds the many pieces of a dish into one line. A second line for the same dish
    // would mean that some of its pieces carry a different code.
    EXPECT_EQ(pieces("DISTINCT ProductID, LowerCode"), (QStringList{"P1|ab7", "P2|ab8"}));
    book.Execute("UPDATE Product SET Code = 'ZZ9' WHERE ProductID = 'P2'");
    book.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
                 " ('P3', 'Q1', '鸡汤', 'DISH_PRODUCT')");
    // P2 appears only as zz9, so the code change reached each of its pieces, and the newly
    // inserted P3 has its code in lower case from the start.
    EXPECT_EQ(pieces("DISTINCT ProductID, LowerCode"), (QStringList{"P1|ab7", "P2|zz9", "P3|q1"}));
}

QM_INSTANTIATE_BOOK_TESTS(ProductSearchUpgradeTest);
