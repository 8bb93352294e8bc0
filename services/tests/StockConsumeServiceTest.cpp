// The automatic material issue of a business day from its checked-out bills
// through the recipes, on both engines.
#include "BookStatements.h"
#include "RaceRounds.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmSession.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <map>

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

// A moment in June 2024, noon unless an hour is given; at(5, 0) is the very start of the 5th.
QDateTime at(int d, int hour = 12)
{
    return QDateTime(QDate(2024, 6, d), QTime(hour, 0));
}

} // namespace

// Builds a small kitchen with recipes, one receipt and three bills, then lets the tests calculate
// the issue of 5 June and compare its lines, the ledger and the stock. The expected figures all
// come from the rows laid down in SetUp, so changing a quantity, factor or price there changes the
// numbers in nearly every test.
class StockConsumeServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // Saved and replaced before the skip check, because TearDown puts m_user back for a
        // skipped test too.
        m_user = TqmAppEnv::getAppEnv()->UserLoginID;
        TqmAppEnv::getAppEnv()->UserLoginID = QStringLiteral("U1");
        if (IsSkipped())
            return;
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('K', '01', '厨房')");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('C1', '01', '热菜')");
        // The dish D1 sold by the piece or by the pair; the materials M1 (in
        // grams, bought by the kilogram) and M2; a set meal S1 with a recipe
        // of its own; a dish N1 without a recipe.
        product("D1", "红烧肉", 1, 0, {{"D1U1", 1}, {"D1U2", 2}});
        product("M1", "五花肉", 0, 0, {{"M1U1", 1}, {"M1U1000", 1000}});
        product("M2", "酱油", 0, 0, {{"M2U1", 1}});
        product("S1", "套餐", 1, 1, {{"S1U1", 1}});
        product("N1", "米饭", 0, 0, {{"N1U1", 1}});
        // Recipe quantities are per piece of the dish: 0.05 of the kilogram unit is 0.05 x 1000 =
        // 50 g, so a pair of D1 takes 100 g.
        recipe("D1", "M1", "M1U1000", 0.05);
        recipe("D1", "M2", "M2U1", 2);
        // A single gram, enough to show a mistake: if the set meal's own recipe counted, M1 would
        // come to 401 instead of 400.
        recipe("S1", "M1", "M1U1", 1);

        // 1000 g of M1 at 20 a kilogram, received before the day.
        exec("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, StockID)"
             " VALUES ('RC', 'CG1', :D, 'RECEIVE', 'K')",
             TqmParameters().Add("D", at(1)));
        exec("INSERT INTO ReceiveLine (ReceiveLineID, ReceiveID, ProductID, UnitID, Quantity,"
             " Price, StockID) VALUES ('RCL', 'RC', 'M1', 'M1U1000', 1, 20, 'K')");
        // The receipt was inserted by plain SQL, so the ledger is rebuilt from the documents
        // before the costs are calculated. The 20 a kilogram then becomes 0.02 a gram.
        TStockService::RebuildBillLineFlow();
        ASSERT_TRUE(TStockService::CalculateAllProductCost(true));

        // The day: 3 pairs of D1; 2 pieces of D1 of which 1 returned after
        // checkout, and 5 given; a set meal with a side dish of D1; a bill
        // still open; a bill of another day without recipe dishes.
        bill("B1", "XS001", at(5, 11), "CHECKOUT_STATUS");
        line("B1", "L1", "D1", "D1U2", 3, 0, 0, 90);
        // Counts as 2 - 1 = 1 piece and 30 - 15 = 15 in money; the 5 given must not show up
        // anywhere.
        line("B1", "L2", "D1", "D1U1", 2, 1, 5, 30, 15);
        line("B1", "L3", "S1", "S1U1", 1, 0, 0, 50);
        exec(
            "INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
            " UnitID, Quantity, GiveQty, Amount) VALUES ('A1', 'B1', 'L3', 'D1', 'D1U1', 1, 4, 0)");
        bill("B2", "XS002", at(5, 20), "BILL_STATUS");
        // Ten pairs would add 1000 g of M1 if the open bill were taken in by mistake.
        line("B2", "L4", "D1", "D1U2", 10, 0, 0, 300);
        bill("B3", "XS003", at(6), "CHECKOUT_STATUS");
        line("B3", "L5", "N1", "N1U1", 2, 0, 0, 4);
    }

    void TearDown() override
    {
        // Stopped before the base fixture takes the book down, so that no cost task is still
        // working on it.
        TCostCalcTaskThread::Stop();
        TqmAppEnv::getAppEnv()->UserLoginID = m_user;
        TestBookFixture::TearDown();
    }

    // The first unit becomes both the default and the smallest unit, so the list must not be empty
    // and has to start with the unit of factor 1. Codes and unit names repeat the IDs, which is
    // why a unit name later reads D1U1.
    static void product(const QString& id, const QString& name, int isBom, int isPackage,
                        const QList<std::pair<QString, int>>& units)
    {
        exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
             " IsBom, IsPackage, IsStockControl) VALUES (:ID, :ID, :N, 'C1', :U, :U, :B, :P, :SC)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("N", name)
                 .Add("U", units.first().first)
                 .Add("B", isBom)
                 .Add("P", isPackage)
                 .Add("SC", id.startsWith('M') ? 1 : 0)); // the materials are kept in stock
        for (const auto& [unit, factor] : units)
            exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                 " VALUES (:U, :P, :U, :F, :M, :M)",
                 TqmParameters()
                     .Add("U", unit)
                     .Add("P", id)
                     .Add("F", factor)
                     .Add("M", factor == 1 ? 1 : 0));
    }

    // The row's ID joins dish and material (D1M1), so a pair is meant to be added once per book.
    static void recipe(const QString& dish, const QString& material, const QString& unit,
                       double quantity)
    {
        exec("INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
             " VALUES (:ID, :P, :M, :U, :Q)",
             TqmParameters()
                 .Add("ID", dish + material)
                 .Add("P", dish)
                 .Add("M", material)
                 .Add("U", unit)
                 .Add("Q", quantity));
    }

    // The status decides whether the day's issue sees the bill: CHECKOUT_STATUS counts,
    // BILL_STATUS is still open.
    static void bill(const QString& id, const QString& docNo, const QDateTime& date,
                     const QString& status)
    {
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID)"
             " VALUES (:ID, :No, :D, :S)",
             TqmParameters().Add("ID", id).Add("No", docNo).Add("D", date).Add("S", status));
    }

    // Quantities are in the given unit, not in pieces. The amount is the one before returns;
    // returnedAmount is taken off by the reports.
    static void line(const QString& billID, const QString& id, const QString& product,
                     const QString& unit, double qty, double returned, double given, double amount,
                     double returnedAmount = 0)
    {
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity,"
             " CheckReturnQty, GiveQty, Amount, CheckReturnAmount)"
             " VALUES (:ID, :B, :P, :U, :Q, :R, :G, :A, :RA)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("B", billID)
                 .Add("P", product)
                 .Add("U", unit)
                 .Add("Q", qty)
                 .Add("R", returned)
                 .Add("G", given)
                 .Add("A", amount)
                 .Add("RA", returnedAmount));
    }

    // The automatic issues' lines: (dish, material) -> summed quantity,
    // with the summed amount.
    struct Issue {
        // Keyed by dish and material, so the rows from dishes and from side dishes fall together:
        // 350 + 50 = 400 for D1 with M1.
        std::map<std::pair<QString, QString>, double> quantities;
        double amount = 0;
        int issues = 0;
    };
    // Reads from midnight of day d up to, not including, the next midnight. As d + 1 must still be
    // a day of June, d may be 29 at most.
    static Issue issueOfDay(int d)
    {
        Issue issue;
        const TqmParameters p = TqmParameters().Add("D", at(d, 0)).Add("E", at(d + 1, 0));
        // Heads are counted apart from the lines, since an issue without lines would vanish in the
        // join below.
        issue.issues = VarToInt(scalar("SELECT COUNT(*) FROM StockTake WHERE TakeType = 'A'"
                                       " AND DocDate >= :D AND DocDate < :E",
                                       p));
        auto ds = s().ExecQuery("SELECT L.BillProductID, L.ProductID, L.Quantity, L.Amount"
                                " FROM StockTakeLine L JOIN StockTake T ON T.TakeID = L.TakeID"
                                " WHERE T.TakeType = 'A' AND T.DocDate >= :D AND T.DocDate < :E",
                                p);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            // A pair seen for the first time starts at 0, so adding works without a check.
            issue.quantities[{ds->AsString("BillProductID"), ds->AsString("ProductID")}] +=
                ds->AsFloat("Quantity");
            issue.amount += ds->AsFloat("Amount");
        }
        return issue;
    }

    // The ledger's quantity of a material out of the kitchen by the issues.
    static double issued(const QString& material)
    {
        // Goods going out are booked with a minus, so 400 g issued reads as -400. The sum covers
        // all TAKE entries of the kitchen, not just the automatic ones, and has no date limit.
        return VarToDouble(scalar("SELECT SUM(Qty) FROM BillLineFlow WHERE EntryTypeID = 'TAKE'"
                                  " AND ProductID = :P AND StockID = 'K'",
                                  TqmParameters().Add("P", material)));
    }

    QString m_user;
};

TEST_P(StockConsumeServiceTest, TheDaysIssueTakesOutWhatTheRecipesConsumedAndARerunReplacesIt)
{
    const QString takeID = TStockConsumeService::CalculateConsume("2024-06-05", "K");
    ASSERT_FALSE(takeID.isEmpty());

    // Dish lines: 3 pairs (3 x 2 x 0.05 x 1000 = 300 g) and 2 - 1 pieces
    // (50 g); the gift counts nothing. The side dish: 1 piece (50 g) listed
    // apart. The set meal's own recipe consumes nothing.
    const Issue first = issueOfDay(5);
    EXPECT_EQ(first.issues, 1);
    // M1: 300 + 50 + 50 = 400 g. M2: 6 + 1 + 1 = 8 pieces at 2 each = 16.
    const std::map<std::pair<QString, QString>, double> expected = {
        {{"D1", "M1"}, 400}, {{"D1", "M2"}, (6 + 1 + 1) * 2}};
    EXPECT_EQ(first.quantities, expected);
    auto lines = TStockTakeService::GetStockTakeLinesByID(takeID);
    EXPECT_EQ(lines->RecordCount(), 4); // each pair once from dishes, once from side dishes
    // Locating by quantity as well picks the row from dishes, 300 + 50 = 350; the side dish has
    // its own M1 row of 50.
    ASSERT_TRUE(lines->Locate({"ProductID", "Quantity"}, {"M1", 350.0}));
    // The recipe speaks in kilograms, but the issue is written in the smallest unit.
    EXPECT_EQ(lines->AsString("UnitID"), "M1U1");
    EXPECT_EQ(lines->AsString("StockID"), "K");
    EXPECT_EQ(lines->AsCurrency("Price"), TqmCurrency::FromDouble(0.02));
    // 350 g x 0.02 = 7.
    EXPECT_EQ(lines->AsCurrency("Amount"), TqmCurrency::FromDouble(7));
    // Never received: no price.
    ASSERT_TRUE(lines->Locate({"ProductID"}, {"M2"}));
    EXPECT_EQ(lines->AsCurrency("Price"), TqmCurrency());
    // 7 for the dishes and 50 x 0.02 = 1 for the side dish; M2 has no price and adds nothing.
    EXPECT_DOUBLE_EQ(first.amount, 8);

    auto head = TStockTakeService::GetStockTakeByID(takeID);
    EXPECT_EQ(head->AsString("TakeType"), "A");
    EXPECT_EQ(head->AsString("EntryTypeID"), "TAKE");
    // The issue arrives already checked, with the logged-in user as both checker and operator;
    // nobody has to confirm it before it reaches the ledger.
    EXPECT_EQ(head->AsInteger("IsChecked"), 1);
    EXPECT_EQ(head->AsString("CheckerID"), "U1");
    EXPECT_EQ(head->AsString("OperatorID"), "U1");
    EXPECT_EQ(head->AsCurrency("Amount"), TqmCurrency::FromDouble(8));
    // Dated at the start of the business day, whatever time the calculation runs.
    EXPECT_EQ(head->AsDateTime("DocDate"), at(5, 0));
    EXPECT_DOUBLE_EQ(issued("M1"), -400);
    EXPECT_DOUBLE_EQ(issued("M2"), -16);

    // Run again: a new issue in place of the old, nothing doubled.
    const QString again = TStockConsumeService::CalculateConsume("2024-06-05", "K");
    // The rerun does not reuse the ID, so a takeID kept from an earlier run finds neither head nor
    // lines.
    EXPECT_NE(again, takeID);
    EXPECT_TRUE(TStockTakeService::GetStockTakeByID(takeID)->IsEmpty());
    EXPECT_TRUE(TStockTakeService::GetStockTakeLinesByID(takeID)->IsEmpty());
    const Issue second = issueOfDay(5);
    EXPECT_EQ(second.issues, 1);
    EXPECT_EQ(second.quantities, expected);
    EXPECT_DOUBLE_EQ(second.amount, 8);
    // Had the old issue's ledger rows stayed behind, this would be -800.
    EXPECT_DOUBLE_EQ(issued("M1"), -400);
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    // 1000 g received less 400 g issued, counted once although the issue was made twice.
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("K", "M1"), 600);
}

// The day's issue run again after the evening count keeps the place it had
// before the count: the goods went during the day, and the count reopened
// still shows what its window read and what was counted.
TEST_P(StockConsumeServiceTest, ARerunAfterTheCountKeepsTheIssueBeforeTheCount)
{
    TStockConsumeService::CalculateConsume("2024-06-05", "K");
    // 1000 g received, 400 g issued: 550 g found on the shelf.
    TqmDataSetPtr head = TStockCheckService::GetStockCheckByID(QString());
    head->Append();
    head->SetValue("DocNo", "PD1");
    head->SetValue("DocDate", at(5, 22));
    head->SetValue("StockID", "K");
    head->Post();
    TqmDataSetPtr lines = TStockCheckService::GetStockCheckLinesByID(QString());
    lines->Append();
    lines->SetValue("ProductID", "M1");
    lines->SetValue("UnitID", "M1U1");
    lines->SetValue("Quantity", 550.0);
    // What the books expect at that moment, 1000 - 400 = 600; the count of 550 is therefore 50
    // short.
    lines->SetValue("BookQuantity", 600.0);
    lines->Post();
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(head.get(), lines.get(), "CHECK"));
    head->First();
    // The test never set CheckID; the save has filled it in, and it is read back from the same
    // dataset.
    const QString check = head->AsString("CheckID");
    // Reads the lines from the book at each call, so a change made by the rerun or by the cost
    // calculation would show.
    const auto counted = [&] {
        auto l = TStockCheckService::GetStockCheckLinesByID(check);
        return std::make_pair(l->AsFloat("BookQuantity"), l->AsFloat("Quantity"));
    };
    EXPECT_EQ(counted(), std::make_pair(600.0, 550.0));

    TStockConsumeService::CalculateConsume("2024-06-05", "K");
    EXPECT_EQ(issueOfDay(5).issues, 1);
    EXPECT_DOUBLE_EQ(issued("M1"), -400);
    EXPECT_EQ(counted(), std::make_pair(600.0, 550.0));
    // The count has the last word for the day. An issue placed after it would take another 400 g
    // off the 550 found on the shelf.
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("K", "M1"), 550);
    // Calculating the costs anew must arrive at the same stock and leave the count's figures
    // alone.
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_EQ(counted(), std::make_pair(600.0, 550.0));
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("K", "M1"), 550);
}

TEST_P(StockConsumeServiceTest, DaysAndWhatTheySold)
{
    // With true, days that sold no recipe dish are listed too, newest first.
    auto days = TStockConsumeService::GetCalcDate(true);
    ASSERT_EQ(days->RecordCount(), 2);
    days->First();
    EXPECT_EQ(days->AsString("DocDate"), "2024-06-06");
    // On the 6th only N1 was sold, and it has no recipe: the state says there is no dish to
    // calculate.
    EXPECT_EQ(days->AsString("IsCalcName"), "无计算菜品");
    days->Next();
    EXPECT_EQ(days->AsString("DocDate"), "2024-06-05");
    EXPECT_EQ(days->AsInteger("IsHadProduct"), 1);
    EXPECT_EQ(days->AsString("IsCalcName"), "待计算");
    // With false only the days still waiting for a calculation remain, here the 5th.
    EXPECT_EQ(TStockConsumeService::GetCalcDate(false)->RecordCount(), 1);

    // A day without recipe dishes still gets its (empty) issue.
    const QString empty = TStockConsumeService::CalculateConsume("2024-06-06", "K");
    EXPECT_TRUE(TStockTakeService::GetStockTakeLinesByID(empty)->IsEmpty());
    EXPECT_EQ(TStockTakeService::GetStockTakeByID(empty)->AsCurrency("Amount"), TqmCurrency());
    TStockConsumeService::CalculateConsume("2024-06-05", "K");
    days = TStockConsumeService::GetCalcDate(true);
    ASSERT_TRUE(days->Locate({"DocDate"}, {"2024-06-05"}));
    EXPECT_EQ(days->AsString("IsCalcName"), "已计算");
    // Both days have their issue now, so nothing is waiting.
    EXPECT_TRUE(TStockConsumeService::GetCalcDate(false)->IsEmpty());

    // Sold: D1 3 x 2 + (2 - 1) + the side dish 1; the set meal 1.
    auto sold = TStockConsumeService::GetDiningBill({"2024-06-05"});
    ASSERT_TRUE(sold->Locate({"ProductID"}, {"D1"}));
    EXPECT_DOUBLE_EQ(sold->AsFloat("Qty"), 8);
    // The returned 15 is taken off the 30 of the second line; the side dish adds its piece but no
    // money, as its amount is 0.
    EXPECT_DOUBLE_EQ(sold->AsFloat("Amount"), 90 + 15);
    EXPECT_EQ(sold->AsString("DocNo"), "XS001");
    // Pairs and pieces are summed in the smallest unit, so the row carries the piece.
    EXPECT_EQ(sold->AsString("UnitName"), "D1U1");
    EXPECT_EQ(sold->AsString("CategoryName"), "热菜");
    ASSERT_TRUE(sold->Locate({"ProductID"}, {"S1"}));
    // One row per product, D1 and S1; the open bill's ten pairs are not among them.
    EXPECT_EQ(sold->RecordCount(), 2);
    // N1 was sold that day, but products without a recipe are left out.
    EXPECT_TRUE(TStockConsumeService::GetDiningBill({"2024-06-06"})->IsEmpty());

    auto taken = TStockConsumeService::GetStockTake({"2024-06-05", "2024-06-06"});
    ASSERT_TRUE(taken->Locate({"ProductID"}, {"M1"}));
    // Summed over the dish and side dish rows of both days; the price is the amount by the
    // quantity, 8 / 400 = 0.02.
    EXPECT_DOUBLE_EQ(taken->AsFloat("Qty"), 400);
    EXPECT_NEAR(taken->AsFloat("Price"), 0.02, 1e-9);
}

TEST_P(StockConsumeServiceTest, IssuedQuantitiesSummingToNothingListWithoutAPrice)
{
    exec("INSERT INTO StockTake (TakeID, DocNo, DocDate, EntryTypeID, StockID)"
         " VALUES ('T1', 'LL1', :D, 'TAKE', 'K')",
         TqmParameters().Add("D", at(7)));
    exec("INSERT INTO StockTakeLine (TakeLineID, TakeID, ProductID, UnitID, Quantity, Amount)"
         " VALUES ('T1L', 'T1', 'M2', 'M2U1', 0, 0)");
    auto taken = TStockConsumeService::GetStockTake({"2024-06-07"});
    ASSERT_EQ(taken->RecordCount(), 1);
    // An average price would divide by a quantity of 0. The row still has to be listed, with the
    // price left null on either engine.
    EXPECT_TRUE(taken->IsNull("Price"));
}

TEST_P(StockConsumeServiceTest, BadDayOrFailureChangesNothing)
{
    // Month 13 is refused with an exception, so no issue is made for a day that does not exist.
    EXPECT_THROW(TStockConsumeService::CalculateConsume("2024-13-45", "K"), TqmException);
    const QString first = TStockConsumeService::CalculateConsume("2024-06-05", "K");
    // A material unit without a factor fails the rerun: the old issue stays.
    exec("UPDATE Unit SET Factor = 0 WHERE UnitID = 'M1U1'");
    // The smallest unit of M1 now has the factor 0, so the recipe's quantity cannot be converted.
    // The old issue may go only together with a new one that succeeds, which is why it is still
    // found below with its 400 g in the ledger.
    EXPECT_THROW(TStockConsumeService::CalculateConsume("2024-06-05", "K"), TqmException);
    EXPECT_FALSE(TStockTakeService::GetStockTakeByID(first)->IsEmpty());
    EXPECT_EQ(issueOfDay(5).issues, 1);
    EXPECT_DOUBLE_EQ(issued("M1"), -400);
}

TEST_P(StockConsumeServiceTest, TwoStationsCalculatingOneDayLeaveOneIssue)
{
    // The setup does nothing, so rounds after the first race to replace an issue that is already
    // there, not just to make a new one.
    RunRaceRounds(
        3, 2, [](int) {},
        [](int, int) { TStockConsumeService::CalculateConsume("2024-06-05", "K"); },
        [](int, const std::vector<std::string>& errors) {
            // One entry per station, empty when its call went through: the station that comes
            // second must wait or replace, not fail.
            EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
            EXPECT_EQ(issueOfDay(5).issues, 1);
            // Two issues left side by side would give -800 here.
            EXPECT_DOUBLE_EQ(issued("M1"), -400);
            EXPECT_DOUBLE_EQ(issued("M2"), -16);
        });
}

QM_INSTANTIATE_BOOK_TESTS(StockConsumeServiceTest);
