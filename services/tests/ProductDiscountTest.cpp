// Member-rank discounts and waiter bonuses of the dishes on both engines:
// the discount view, copying one dish's discounts over a category, setting a
// category's discount, and the saves, each whole or not at all.
#include "TestBook.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmProductService.h"
#include "qmSession.h"

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));

} // namespace

class ProductDiscountTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        // C1 > C2 > C3, and C9 apart.
        addCategory("C1", "01", "");
        addCategory("C2", "0101", "C1");
        addCategory("C3", "010101", "C2");
        addCategory("C9", "02", "");
        addProduct("S", "0001", "C1", 20, true, 9);
        addProduct("T1", "0002", "C1", 30, false, 10);
        addProduct("TD", "0003", "C1", 40, false, 10);
        exec("UPDATE Product SET IsDelete = 1 WHERE ProductID = 'TD'");
        addProduct("T2", "0004", "C2", 10, false, 10);
        addProduct("T3", "0005", "C3", 0, false, 10);
        addProduct("X", "0006", "C9", 50, false, 10);
        for (const char* r : {"R1", "R2", "R3"})
            exec("INSERT INTO MemberRank (RankID, Code, Name, Discount)"
                 " VALUES (:R, :R, :Name, 9.5)",
                 TqmParameters().Add("R", r).Add("Name", QString("等级%1").arg(r)));
        addDiscount("S", "R1", "P", 0, 18);
        addDiscount("S", "R2", "D", 8.5, 0);
        addDiscount("T1", "R3", "D", 7, 0);
        addDiscount("X", "R3", "D", 6, 0);
    }
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }

    static void addCategory(const QString& id, const QString& code, const QString& parent)
    {
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID)"
             " VALUES (:ID, :Code, :ID, :Parent)",
             TqmParameters().Add("ID", id).Add("Code", code).Add("Parent", parent));
    }
    static void addProduct(const QString& id, const QString& code, const QString& category,
                           double price, bool isDiscount, double discount)
    {
        exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice, IsDiscount,"
             " Discount) VALUES (:ID, :Code, :ID, :C, :Price, :IsD, :D)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("C", category)
                 .Add("Price", price)
                 .Add("IsD", isDiscount ? 1 : 0)
                 .Add("D", discount));
    }
    static void addDiscount(const QString& product, const QString& rank, const QString& type,
                            double rate, double price)
    {
        exec("INSERT INTO Discount (ProductID, RankID, DiscountType, Discount, DiscountPrice)"
             " VALUES (:P, :R, :T, :D, :Price)",
             TqmParameters()
                 .Add("P", product)
                 .Add("R", rank)
                 .Add("T", type)
                 .Add("D", rate)
                 .Add("Price", price));
    }
    // "rank type rate price" of each of the product's discount rows.
    static QStringList discounts(const QString& product)
    {
        TqmDataSetPtr ds = TProductService::GetProductDiscount(product);
        QStringList rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << QString("%1 %2 %3 %4")
                        .arg(ds->AsString("RankID"), ds->AsString("DiscountType"))
                        .arg(ds->AsFloat("Discount"))
                        .arg(ds->AsCurrency("DiscountPrice").ToDouble(), 0, 'f', 2);
        return rows;
    }
    // "switch/rate" of the product.
    static QString productDiscount(const QString& product)
    {
        TqmDataSetPtr ds = TProductService::GetProductByID(product);
        return QString("%1/%2").arg(ds->AsInteger("IsDiscount")).arg(ds->AsFloat("Discount"));
    }
    static QStringList everything()
    {
        QStringList rows;
        for (const char* p : {"S", "T1", "TD", "T2", "T3", "X"})
            rows << QString(p) + "=" + productDiscount(p) + ":" + discounts(p).join(",");
        return rows;
    }
};

// A "P" discount of 18.00 on a dish of 20.00 becomes 27.00 on a dish of
// 30.00; rates are copied as they stand; the category's own rank discounts
// are replaced and its switch and rate follow the source; only the category
// itself without isChild.
TEST_P(ProductDiscountTest, CopyingADiscountOverACategory)
{
    TProductService::CopyDiscountToCategory("S", "C1", false);
    EXPECT_EQ(discounts("T1"), (QStringList{"R1 P 0 27.00", "R2 D 8.5 0.00"}));
    EXPECT_EQ(productDiscount("T1"), "1/9");
    EXPECT_TRUE(discounts("TD").isEmpty()) << "no rows for a recycled dish";
    EXPECT_EQ(productDiscount("TD"), "1/9");
    EXPECT_EQ(discounts("S"), (QStringList{"R1 P 0 18.00", "R2 D 8.5 0.00"}));
    EXPECT_TRUE(discounts("T2").isEmpty()) << "sub-categories only on request";
    EXPECT_EQ(productDiscount("T2"), "0/10");

    // With the sub-categories; a dish without a price gets a price of 0.
    addProduct("T4", "0007", "C2", 12.35, false, 10);
    TProductService::CopyDiscountToCategory("S", "C1", true);
    EXPECT_EQ(discounts("T2"), (QStringList{"R1 P 0 9.00", "R2 D 8.5 0.00"}));
    EXPECT_EQ(discounts("T3"), (QStringList{"R1 P 0 0.00", "R2 D 8.5 0.00"}));
    EXPECT_EQ(discounts("T4"), (QStringList{"R1 P 0 11.12", "R2 D 8.5 0.00"}))
        << "12.35 x 0.9 = 11.115, rounded to cents";
    EXPECT_EQ(productDiscount("T3"), "1/9");
    EXPECT_EQ(discounts("X"), QStringList{"R3 D 6 0.00"}) << "another category";
}

// A fixed-price discount cannot be copied in proportion from a dish without
// a price: refused with a message before anything changes. A source with
// rates only copies at any price.
TEST_P(ProductDiscountTest, AFixedPriceCopyFromADishWithoutAPriceIsRefused)
{
    exec("UPDATE Product SET RetailPrice = 0 WHERE ProductID = 'S'");
    const QStringList before = everything();
    try {
        TProductService::CopyDiscountToCategory("S", "C1", true);
        ADD_FAILURE() << "copied from a dish without a price";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), "商品[0001-S]的零售价为0,不能按比例复制会员价格折扣,请先设置零售价");
    }
    EXPECT_EQ(everything(), before);

    exec("DELETE FROM Discount WHERE ProductID = 'S' AND DiscountType = 'P'");
    TProductService::CopyDiscountToCategory("S", "C1", false);
    EXPECT_EQ(discounts("T1"), QStringList{"R2 D 8.5 0.00"});

    EXPECT_THROW(TProductService::CopyDiscountToCategory("nope", "C1", false), EServiceException);
}

// Setting a category's discount gives every live dish of it and its
// sub-categories the rate for every rank; switching it off clears them all.
// Tablets are told the dishes changed.
TEST_P(ProductDiscountTest, SettingACategoryDiscountOnAndOff)
{
    TProductService::SetDiscountToCategory("C1", true, 8.5);
    for (const char* p : {"S", "T1", "T2", "T3"}) {
        EXPECT_EQ(discounts(p), (QStringList{"R1 D 8.5 0.00", "R2 D 8.5 0.00", "R3 D 8.5 0.00"}))
            << p;
        EXPECT_EQ(productDiscount(p), "1/8.5") << p;
    }
    EXPECT_TRUE(discounts("TD").isEmpty());
    EXPECT_EQ(discounts("X"), QStringList{"R3 D 6 0.00"});
    EXPECT_EQ(VarToDateTime1(s().ExecQueryScale(
                  "SELECT UpdateTime FROM DataSyn WHERE DataSynEntity = 'Product'")),
              kNow)
        << "tablets are told";

    TProductService::SetDiscountToCategory("C1", false, 10);
    for (const char* p : {"S", "T1", "TD", "T2", "T3"}) {
        EXPECT_TRUE(discounts(p).isEmpty()) << p;
        EXPECT_EQ(productDiscount(p), "0/10") << p;
    }
    EXPECT_EQ(discounts("X"), QStringList{"R3 D 6 0.00"});

    bool isDiscount = true;
    double rate = 1;
    EXPECT_TRUE(TProductService::GetFirstDiscountByCategoryID("C1", isDiscount, rate));
    EXPECT_FALSE(isDiscount);
    EXPECT_DOUBLE_EQ(rate, 10);
    exec("UPDATE Product SET IsDiscount = 1, Discount = 7 WHERE ProductID = 'X'");
    EXPECT_TRUE(TProductService::GetFirstDiscountByCategoryID("C9", isDiscount, rate));
    EXPECT_TRUE(isDiscount);
    EXPECT_DOUBLE_EQ(rate, 7);
    EXPECT_TRUE(TProductService::GetFirstDiscountByCategoryID("EMPTY", isDiscount, rate));
    EXPECT_TRUE(isDiscount) << "left as it was";
    EXPECT_DOUBLE_EQ(rate, 7);
}

// A spread is one save: when the book refuses a row of a sub-category,
// no category keeps any of it.
TEST_P(ProductDiscountTest, ASpreadThatFailsInASubCategoryChangesNoCategory)
{
    if (engine() == TestEngine::SQLite)
        exec("CREATE TRIGGER RefuseT3 BEFORE INSERT ON Discount WHEN NEW.ProductID = 'T3'"
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    else {
        exec("CREATE FUNCTION RefuseT3() RETURNS trigger AS $$ BEGIN"
             " IF NEW.ProductID = 'T3' THEN RAISE EXCEPTION 'refused'; END IF;"
             " RETURN NEW; END $$ LANGUAGE plpgsql");
        exec("CREATE TRIGGER RefuseT3 BEFORE INSERT ON Discount"
             " FOR EACH ROW EXECUTE FUNCTION RefuseT3()");
    }
    const QStringList before = everything();
    EXPECT_THROW(TProductService::SetDiscountToCategory("C1", true, 8), TqmSessionException);
    EXPECT_EQ(everything(), before);
    EXPECT_THROW(TProductService::CopyDiscountToCategory("S", "C1", true), TqmSessionException);
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(s().InTransaction());
}

// Every rank shows in the discount window, those without a row of the dish
// with empty discount columns and their own rate.
TEST_P(ProductDiscountTest, TheDiscountViewShowsEveryRank)
{
    TqmDataSetPtr view = TProductService::GetProductMemberDiscountView("S");
    ASSERT_EQ(view->RecordCount(), 3);
    ASSERT_TRUE(view->Locate({"RankID"}, {"R1"}));
    EXPECT_EQ(view->AsString("DiscountType"), "P");
    EXPECT_EQ(view->AsCurrency("DiscountPrice"), TqmCurrency::FromRaw(180000));
    EXPECT_EQ(view->AsString("CodeName"), "R1- 等级R1");
    ASSERT_TRUE(view->Locate({"RankID"}, {"R2"}));
    EXPECT_DOUBLE_EQ(view->AsFloat("ProductRankDiscount"), 8.5);
    EXPECT_DOUBLE_EQ(view->AsFloat("RankDiscount"), 9.5);
    ASSERT_TRUE(view->Locate({"RankID"}, {"R3"}));
    EXPECT_TRUE(view->IsNull("DiscountType"));
    EXPECT_TRUE(view->IsNull("ProductRankDiscount"));
    EXPECT_TRUE(view->IsNull("ProductID"));
    EXPECT_DOUBLE_EQ(view->AsFloat("RankDiscount"), 9.5);
    EXPECT_DOUBLE_EQ(view->AsFloat("Discount"), 9.5) << "the rank's own";
}

// The dish's row and its rank discounts are one save: a refused row leaves
// the dish's switch as it was too.
TEST_P(ProductDiscountTest, DiscountsAreSavedWholeOrNotAtAll)
{
    TqmDataSetPtr product = TProductService::GetProductViewByID("T1");
    product->SetValue("IsDiscount", 1);
    product->SetValue("Discount", 8.0);
    TqmDataSetPtr rows = TProductService::GetProductDiscount("T1");
    rows->Append();
    rows->SetValue("ProductID", "T1");
    rows->SetValue("RankID", "R1");
    rows->SetValue("DiscountType", "D");
    rows->SetValue("Discount", 9.0);
    rows->Post();
    // Another station wrote the same rank's row meanwhile.
    addDiscount("T1", "R1", "P", 0, 25);
    EXPECT_THROW(TProductService::SaveProductDiscount(product.get(), rows.get()),
                 TqmSessionException);
    EXPECT_EQ(productDiscount("T1"), "0/10");
    EXPECT_EQ(discounts("T1"), (QStringList{"R1 P 0 25.00", "R3 D 7 0.00"}));

    exec("DELETE FROM Discount WHERE ProductID = 'T1' AND RankID = 'R1'");
    ASSERT_TRUE(TProductService::SaveProductDiscount(product.get(), rows.get()));
    EXPECT_EQ(productDiscount("T1"), "1/8");
    EXPECT_EQ(discounts("T1"), (QStringList{"R1 D 9 0.00", "R3 D 7 0.00"}));
}

// Waiter and rank bonuses are saved with the dish's switches in one save;
// each row gets an ID, the dish and its kind.
TEST_P(ProductDiscountTest, BonusesAreSavedWithTheDish)
{
    exec("INSERT INTO EmployeeRank (RankID, Name) VALUES ('ER1', '领班'), ('ER2', '服务员')");
    exec("INSERT INTO Employee (EmployeeID, Code, Name, RankID, IsWaiter)"
         " VALUES ('E1', '01', '小王', 'ER2', 1)");

    TqmDataSetPtr product = TProductService::GetProductByID("T1");
    product->SetValue("IsWaiterBonus", 1);
    product->SetValue("WaiterBonus", QVariant::fromValue(TqmCurrency::FromRaw(20000)));
    product->SetValue("IsRankBonus", 1);
    TqmDataSetPtr waiters = TProductService::GetBonusByProductID("<>");
    waiters->Append();
    waiters->SetValue("WaiterID", "E1");
    waiters->SetValue("WaiterBonus", QVariant::fromValue(TqmCurrency::FromRaw(30000)));
    waiters->Post();
    TqmDataSetPtr ranks = TProductService::GetBonusByProductID("<>");
    ranks->Append();
    ranks->SetValue("RankID", "ER1");
    ranks->SetValue("RankBonus", QVariant::fromValue(TqmCurrency::FromRaw(50000)));
    ranks->Post();
    ASSERT_TRUE(TProductService::SaveProductBonus(product.get(), waiters.get(), ranks.get()));

    EXPECT_TRUE(TProductService::GetProductByID("T1")->AsBoolean("IsRankBonus"));
    TqmDataSetPtr all = TProductService::GetBonusByProductID("T1");
    ASSERT_EQ(all->RecordCount(), 2);
    TqmDataSetPtr w = TProductService::GetBonusByProductID("T1", TProductService::WaiterBonusType);
    ASSERT_EQ(w->RecordCount(), 1);
    EXPECT_FALSE(w->AsString("BonusID").isEmpty());
    EXPECT_EQ(w->AsString("WaiterName"), "小王");
    EXPECT_EQ(w->AsString("RankName"), "服务员");
    EXPECT_EQ(w->AsCurrency("WaiterBonus"), TqmCurrency::FromRaw(30000));
    TqmDataSetPtr r = TProductService::GetBonusByProductID("T1", TProductService::RankBonusType);
    ASSERT_EQ(r->RecordCount(), 1);
    EXPECT_EQ(r->AsString("ProductID"), "T1");
    EXPECT_EQ(r->AsString("RankName"), "领班");

    // A refused bonus row leaves the dish's switches as they were.
    product = TProductService::GetProductByID("T1");
    product->SetValue("IsWaiterBonus", 0);
    waiters = TProductService::GetBonusByProductID("<>");
    waiters->Append();
    waiters->SetValue("BonusID", w->AsString("BonusID"));
    waiters->SetValue("WaiterID", "E1");
    waiters->Post();
    EXPECT_THROW(TProductService::SaveProductBonus(product.get(), waiters.get(), nullptr),
                 TqmSessionException);
    EXPECT_TRUE(TProductService::GetProductByID("T1")->AsBoolean("IsWaiterBonus"));
}

QM_INSTANTIATE_BOOK_TESTS(ProductDiscountTest);
