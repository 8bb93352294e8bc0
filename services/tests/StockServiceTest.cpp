// The stock ledger, stock rooms, the moving-average costing and the cost
// thread, on both engines.
#include "ServerBooksTest.h"
#include "StockTestRows.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmCostCalcTaskThread.h"
#include "qmDataBaseService.h"
#include "qmLog.h"
#include "qmProductService.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <thread>

namespace {

TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

QDateTime day(int d)
{
    return QDateTime(QDate(2024, 3, d), QTime(9, 30));
}

struct LedgerRow {
    QString lineFlowID;
    QString entryID;
    QString stockID;
    double qty = 0;
    double price = 0;
    double balQty = 0;
    double balPrice = 0;
    double balStockQty = 0;
};

// Waits, without a tight limit, until the condition holds; false when it
// never did.
template <class Condition>
bool waitFor(Condition condition, int seconds = 60)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        if (condition())
            return true;
        QThread::msleep(20);
    }
    return condition();
}

} // namespace

class StockServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        m_autoCalc = TqmAppEnv::getAppEnv()->IsAutoCalcCost;
        if (IsSkipped())
            return;
        addStock("A", "01", "主仓");
        addStock("B", "02", "厨房");
        addProduct("P1", "01", "大米");
        addProduct("P2", "02", "面粉");
    }

    void TearDown() override
    {
        TCostCalcTaskThread::Stop();
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = m_autoCalc;
        TestBookFixture::TearDown();
    }

    TqmSession& s() { return *TqmSession::GetSession(); }

    void addStock(const QString& id, const QString& code, const QString& name, int isDelete = 0)
    {
        s().Execute("INSERT INTO Stock (StockID, Code, Name, IsDelete) VALUES (:ID, :C, :N, :D)",
                    TqmParameters().Add("ID", id).Add("C", code).Add("N", name).Add("D", isDelete));
    }

    // A stock product with its minimum unit "<id>U1" (factor 1, the default
    // unit) and a box "<id>U12" of 12.
    void addProduct(const QString& id, const QString& code, const QString& name)
    {
        s().Execute(
            "INSERT INTO Product (ProductID, Code, Name, ProductType, DefaultUnitID,"
            " MinUnitID, IsStockControl) VALUES (:ID, :C, :N, 'RAW_PRODUCT', :U, :U, 1)",
            TqmParameters().Add("ID", id).Add("C", code).Add("N", name).Add("U", id + "U1"));
        addUnit(id + "U1", id, "个", 1);
        addUnit(id + "U12", id, "箱", 12);
    }

    void addUnit(const QString& unitID, const QString& productID, const QString& name, int factor)
    {
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES (:ID, :P, :N, :F, :Min, :Min)",
                    TqmParameters()
                        .Add("ID", unitID)
                        .Add("P", productID)
                        .Add("N", name)
                        .Add("F", factor)
                        .Add("Min", factor == 1 ? 1 : 0));
    }

    // One movement with the signs of its entry type: receipts and returned
    // material come in, everything else here goes out.
    static TBillLineFlow flow(const QString& entryType, const QDateTime& date, const QString& docNo,
                              const QString& lineID, const QString& productID, double quantity,
                              double price = 0, const QString& stockID = "A", int factor = 1)
    {
        const bool in = entryType == "RECEIVE" || entryType == "TAKE_RETURN";
        TBillLineFlow f;
        f.EntryLineID = lineID;
        f.EntryTypeID = entryType;
        f.DocDate = date;
        f.DocNo = docNo;
        f.ProductID = productID;
        f.UnitID = productID + QStringLiteral("U%1").arg(factor);
        f.UnitPrice = money(price);
        f.UnitQty = in ? quantity : -quantity;
        f.StockID = stockID;
        f.InOutFlag = !in;
        return f;
    }

    void post(const QString& entryID, const QString& entryType, const QList<TBillLineFlow>& flows)
    {
        QList<TBillLineFlow> list = flows;
        for (TBillLineFlow& f : list)
            f.EntryID = entryID;
        TStockService::PostBillLileFlows(entryID, entryType, list);
    }

    // One-line documents, costed at once.
    void receive(const QString& id, int d, double quantity, double price,
                 const QString& stockID = "A", const QString& productID = "P1")
    {
        post(id, "RECEIVE",
             {flow("RECEIVE", day(d), id, id + "L", productID, quantity, price, stockID)});
    }
    void take(const QString& id, int d, double quantity, const QString& stockID = "A",
              const QString& productID = "P1")
    {
        post(id, "TAKE", {flow("TAKE", day(d), id, id + "L", productID, quantity, 0, stockID)});
    }
    void transfer(const QString& id, int d, double quantity, const QString& from, const QString& to,
                  const QString& productID = "P1")
    {
        TBillLineFlow out = flow("TRANSFER", day(d), id, id + "L", productID, quantity, 0, from);
        TBillLineFlow in = out;
        in.UnitQty = quantity;
        in.InOutFlag = false;
        in.StockID = to;
        post(id, "TRANSFER", {out, in});
    }

    void cost() { ASSERT_TRUE(TStockService::CalculateAllProductCost(false)); }

    QList<LedgerRow> ledger(const QString& productID = "P1")
    {
        auto ds = s().ExecQuery(
            "SELECT F.LineFlowID, F.EntryID, F.StockID, F.Qty, F.Price, " +
                TStockService::LedgerBalanceSql("F", "BalQty") + " AS BalQty, F.BalPrice, " +
                TStockService::LedgerBalanceSql("F", "BalStockQty") +
                " AS BalStockQty FROM BillLineFlow F"
                " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID WHERE F.ProductID = :P"
                " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID,"
                " F.LineFlowID",
            TqmParameters().Add("P", productID));
        QList<LedgerRow> rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.append({ds->AsString("LineFlowID"), ds->AsString("EntryID"),
                         ds->AsString("StockID"), ds->AsFloat("Qty"), ds->AsFloat("Price"),
                         ds->AsFloat("BalQty"), ds->AsFloat("BalPrice"),
                         ds->AsFloat("BalStockQty")});
        return rows;
    }

    LedgerRow row(const QString& entryID, const QString& productID = "P1",
                  const QString& stockID = QString())
    {
        for (const LedgerRow& r : ledger(productID))
            if (r.entryID == entryID && (stockID.isEmpty() || r.stockID == stockID))
                return r;
        ADD_FAILURE() << "no ledger row of " << entryID.toStdString();
        return {};
    }

    // Stock on hand in minimum units; -1 when the room has no row.
    double onHand(const QString& stockID, const QString& productID = "P1")
    {
        const QVariant q = s().ExecQueryScale(
            "SELECT I.Quantity FROM InventoryItem I WHERE I.ProductID = :P AND I.StockID = :S",
            TqmParameters().Add("P", productID).Add("S", stockID));
        return VarIsNullEmpty(q) ? -1 : VarToDouble(q);
    }

    int queued(const QString& productID = QString())
    {
        return VarToInt(s().ExecQueryScale(
            "SELECT COUNT(*) FROM CostCalcTask T WHERE :P = '' OR T.ProductID = :P",
            TqmParameters().Add("P", productID)));
    }

    bool m_autoCalc = false;
};

// ---------------------------------------------------------------------------
// The worked averages

TEST_P(StockServiceTest, EarlierDatedReceiptRewritesLaterBalances)
{
    receive("R1", 1, 10, 5);
    take("T1", 3, 4);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").price, 5);
    EXPECT_DOUBLE_EQ(row("T1").balQty, 6);

    // Saved later, dated before the issue: the issue now goes out at the
    // average of both receipts.
    receive("R2", 2, 10, 8.1);
    cost();
    const LedgerRow r2 = row("R2");
    EXPECT_DOUBLE_EQ(r2.balQty, 20);
    EXPECT_DOUBLE_EQ(r2.balPrice, 6.55);
    const LedgerRow t1 = row("T1");
    EXPECT_DOUBLE_EQ(t1.qty, -4);
    EXPECT_DOUBLE_EQ(t1.price, 6.55);
    EXPECT_DOUBLE_EQ(t1.balQty, 16);
    EXPECT_DOUBLE_EQ(t1.balPrice, 6.55);
    EXPECT_DOUBLE_EQ(t1.balStockQty, 16);
    EXPECT_DOUBLE_EQ(onHand("A"), 16);
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemPriceByID("P1"), 6.55);
    EXPECT_EQ(queued(), 0);

    // The costed issue saved again with another quantity: its row is
    // rewritten in place, whatever the costing left in it.
    take("T1", 3, 5);
    EXPECT_EQ(row("T1").lineFlowID, t1.lineFlowID);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").balQty, 15);
    EXPECT_DOUBLE_EQ(onHand("A"), 15);
}

TEST_P(StockServiceTest, ReturnWithNoStockTakesItsOwnPrice)
{
    post("C1", "RECEIVE_RETURN", {flow("RECEIVE_RETURN", day(1), "C1", "C1L", "P1", 3, 4)});
    cost();
    const LedgerRow r = row("C1");
    EXPECT_DOUBLE_EQ(r.qty, -3);
    EXPECT_DOUBLE_EQ(r.price, 4);
    EXPECT_DOUBLE_EQ(r.balQty, -3);
    EXPECT_DOUBLE_EQ(r.balPrice, 4);
    EXPECT_DOUBLE_EQ(onHand("A"), -3);
}

TEST_P(StockServiceTest, NegativeStockThenReceipt)
{
    receive("R1", 1, 5, 3);
    take("T1", 2, 7);
    receive("R2", 3, 10, 6);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").balQty, -2);
    EXPECT_DOUBLE_EQ(row("T1").balPrice, 3);
    // (10 x 6 - 2 x 3) / 8
    EXPECT_DOUBLE_EQ(row("R2").balPrice, 6.75);
    EXPECT_DOUBLE_EQ(row("R2").balQty, 8);
    EXPECT_DOUBLE_EQ(onHand("A"), 8);
}

TEST_P(StockServiceTest, StockAtZeroThenReceiptTakesTheReceiptPrice)
{
    receive("R1", 1, 4, 3);
    take("T1", 2, 4);
    receive("R2", 3, 2, 7);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").balQty, 0);
    EXPECT_DOUBLE_EQ(row("T1").balPrice, 3);
    EXPECT_NEAR(row("R2").balPrice, 7, 1e-9);
}

TEST_P(StockServiceTest, DocumentUnitsBecomeMinimumUnits)
{
    // Two boxes of 12 at 30 a box: 24 pieces at 2.5.
    post("R1", "RECEIVE", {flow("RECEIVE", day(1), "R1", "R1L", "P1", 2, 30, "A", 12)});
    auto ds = TStockService::GetBillLineFlowsByID("R1", "RECEIVE");
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(ds->AsFloat("Qty"), 24);
    EXPECT_DOUBLE_EQ(ds->AsFloat("Price"), 2.5);
    EXPECT_DOUBLE_EQ(ds->AsFloat("UnitQty"), 2);
    EXPECT_EQ(ds->AsDateTime("DocDate"), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 24);
    // The room's quantity in the default unit (the piece).
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 24);
}

TEST_P(StockServiceTest, ARoomCarriesOnFromItsOwnEarlierBalance)
{
    receive("R1", 1, 5, 2, "B");
    receive("R2", 2, 10, 2, "A");
    cost();
    // From day 3 on only room B moves; it starts from its 5, not from 0.
    take("T1", 4, 1, "B");
    cost();
    const LedgerRow t1 = row("T1");
    EXPECT_DOUBLE_EQ(t1.balStockQty, 4);
    EXPECT_DOUBLE_EQ(t1.balQty, 14);
    EXPECT_DOUBLE_EQ(onHand("B"), 4);
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
    EXPECT_DOUBLE_EQ(TStockService::GetLastBalStockQty("P1", "B", day(4), 0, "T1", 0), 5);
    auto last = TStockService::GetLastBalStockItem("B", "P1", "Z", day(9), "TAKE");
    ASSERT_EQ(last->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(last->AsFloat("BalStockQty"), 4);
    EXPECT_TRUE(TStockService::GetLastBalStockItem("B", "P1", "R1", day(1), "RECEIVE")->IsEmpty());
}

TEST_P(StockServiceTest, ThreeTasksOfOneProductGiveOneRecalculationFromTheEarliest)
{
    receive("R1", 1, 10, 5);
    receive("R2", 2, 10, 7);
    take("T1", 3, 2);
    take("T2", 4, 2);
    cost();
    // Spoil every average; then queue three positions, the earliest on day 2.
    s().Execute("UPDATE BillLineFlow SET BalPrice = 999");
    TProductService::FlagCalculateProduct("P1", day(4), 70, "T2");
    TProductService::FlagCalculateProduct("P1", day(2), 10, "R2");
    TProductService::FlagCalculateProduct("P1", day(3), 70, "T1");
    ASSERT_EQ(TStockService::GetStockNeedCostCalcTask().size(), 3);
    EXPECT_EQ(TStockService::GetStockNeedCostCalcTask().first().DocNo, "R2");
    // The row before the earliest position is the opening average: one the
    // recalculation must carry on from, not rewrite. Its quantity is the
    // ledger's, which no run writes.
    s().Execute("UPDATE BillLineFlow SET BalPrice = 4 WHERE EntryID = 'R1'");
    cost();
    EXPECT_EQ(queued(), 0);
    EXPECT_DOUBLE_EQ(row("R1").balPrice, 4);
    EXPECT_DOUBLE_EQ(row("R1").balQty, 10);
    // (10 x 7 + 10 x 4) / 20
    EXPECT_DOUBLE_EQ(row("R2").balPrice, 5.5);
    EXPECT_DOUBLE_EQ(row("R2").balQty, 20);
    EXPECT_DOUBLE_EQ(row("T1").balQty, 18);
    EXPECT_DOUBLE_EQ(row("T2").balQty, 16);
    EXPECT_DOUBLE_EQ(row("T2").balPrice, 5.5);
    EXPECT_DOUBLE_EQ(row("T2").price, 5.5);
    EXPECT_DOUBLE_EQ(onHand("A"), 16);
}

TEST_P(StockServiceTest, TaskWithoutRowsFromItsPositionIsDeleted)
{
    receive("R1", 1, 10, 5);
    cost();
    TProductService::FlagCalculateProduct("P1", day(20), 10, "X");
    cost();
    EXPECT_EQ(queued(), 0);
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
    EXPECT_DOUBLE_EQ(TStockService::GetCostPrice("P1", day(1)), 5);
    EXPECT_DOUBLE_EQ(TStockService::GetCostPrice("P1", QDateTime(QDate(2024, 2, 1), QTime())), 0);
}

TEST_P(StockServiceTest, FullRecalculationRewritesTheWholeLedger)
{
    receive("R1", 1, 10, 5);
    take("T1", 2, 3);
    TProductService::FlagCalculateProduct("P1", day(2), 70, "T1");
    // A product out of stock control is left alone.
    s().Execute("UPDATE Product SET IsStockControl = 0 WHERE ProductID = 'P2'");
    ASSERT_TRUE(TStockService::CalculateAllProductCost(true));
    EXPECT_EQ(queued(), 0);
    EXPECT_DOUBLE_EQ(row("T1").balQty, 7);
    EXPECT_DOUBLE_EQ(row("T1").price, 5);
    EXPECT_DOUBLE_EQ(onHand("A"), 7);
}

TEST_P(StockServiceTest, AbortedRecalculationWritesNothing)
{
    receive("R1", 1, 10, 5);
    TStockService::SetAbortCalc(true);
    const bool done = TStockService::CalculateProductCost("P1", day(1), 0, QString());
    TStockService::SetAbortCalc(false);
    EXPECT_FALSE(done);
    // The posting's quantities stand; no cost was written.
    EXPECT_DOUBLE_EQ(row("R1").balQty, 10);
    EXPECT_DOUBLE_EQ(row("R1").balPrice, 0);
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemPriceByID("P1"), 0);
}

// ---------------------------------------------------------------------------
// Posting and removal

TEST_P(StockServiceTest, RepostingEditsInPlaceAndDropsRemovedLines)
{
    post("R1", "RECEIVE",
         {flow("RECEIVE", day(1), "R1", "L1", "P1", 10, 5),
          flow("RECEIVE", day(1), "R1", "L2", "P2", 4, 3)});
    auto first = TStockService::GetBillLineFlowsByID("R1", "RECEIVE");
    ASSERT_EQ(first->RecordCount(), 2);
    ASSERT_TRUE(first->Locate({"EntryLineID"}, {"L1"}));
    const QString l1 = first->AsString("LineFlowID");
    EXPECT_EQ(queued(), 2);

    post("R1", "RECEIVE", {flow("RECEIVE", day(1), "R1", "L1", "P1", 12, 5)});
    auto second = TStockService::GetBillLineFlowsByID("R1", "RECEIVE");
    ASSERT_EQ(second->RecordCount(), 1);
    EXPECT_EQ(second->AsString("LineFlowID"), l1);
    EXPECT_DOUBLE_EQ(second->AsFloat("UnitQty"), 12);
    // The dropped line queued its product at its own position.
    EXPECT_EQ(queued("P2"), 2);
    EXPECT_EQ(queued("P1"), 2);

    // Another product on the same line is another row.
    post("R1", "RECEIVE", {flow("RECEIVE", day(1), "R1", "L1", "P2", 12, 5)});
    auto third = TStockService::GetBillLineFlowsByID("R1", "RECEIVE");
    ASSERT_EQ(third->RecordCount(), 1);
    EXPECT_NE(third->AsString("LineFlowID"), l1);
    cost();
    EXPECT_DOUBLE_EQ(onHand("A", "P2"), 12);
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 0);
}

// A receipt of 10 on the 1st saved again dated the 10th, past an issue of 3
// on the 5th: the balance no longer counts the receipt, and the
// stock on hand is 7, not 17.
TEST_P(StockServiceTest, ADocumentMovedLaterRecalculatesFromItsOldPlace)
{
    receive("R1", 1, 10, 5);
    take("T1", 5, 3);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").balQty, 7);
    EXPECT_DOUBLE_EQ(onHand("A"), 7);

    receive("R1", 10, 10, 5);
    cost();
    const LedgerRow t1 = row("T1");
    EXPECT_DOUBLE_EQ(t1.balQty, -3);
    EXPECT_DOUBLE_EQ(t1.balStockQty, -3);
    const LedgerRow r1 = row("R1");
    EXPECT_DOUBLE_EQ(r1.balQty, 7);
    EXPECT_DOUBLE_EQ(r1.balStockQty, 7);
    EXPECT_DOUBLE_EQ(onHand("A"), 7);

    // The same by a later number on the same day, past another receipt.
    receive("R2", 20, 4, 5);
    receive("R5", 20, 2, 5);
    cost();
    EXPECT_DOUBLE_EQ(row("R5").balQty, 13);
    post("R2", "RECEIVE", {flow("RECEIVE", day(20), "R9", "R2L", "P1", 4, 5)});
    cost();
    EXPECT_DOUBLE_EQ(row("R5").balQty, 9);
    EXPECT_DOUBLE_EQ(row("R2").balQty, 13);
    EXPECT_DOUBLE_EQ(onHand("A"), 13);
}

// Quantities never wait for the cost run: every posting and removal leaves
// the running quantities, the rooms' stock on hand and the balance a count
// reads right at once; only the costs wait, queued.
TEST_P(StockServiceTest, QuantitiesFollowEveryPostingBeforeAnyCostRun)
{
    receive("R1", 1, 10, 5);
    take("T1", 2, 3);
    transfer("D1", 2, 2, "A", "B");
    // Dated before the others: every later balance moves with it.
    receive("R0", 1, 4, 5, "B");
    EXPECT_DOUBLE_EQ(onHand("A"), 5);
    EXPECT_DOUBLE_EQ(onHand("B"), 6);
    // The transfer comes before the take-out in the day's order.
    EXPECT_DOUBLE_EQ(row("T1").balQty, 11);
    EXPECT_DOUBLE_EQ(row("T1").balStockQty, 5);
    EXPECT_DOUBLE_EQ(row("D1", "P1", "B").balStockQty, 6);
    auto last = TStockService::GetLastBalStockItem("A", "P1", "PD9", day(3), "CHECK");
    ASSERT_FALSE(last->IsEmpty());
    EXPECT_DOUBLE_EQ(last->AsFloat("BalStockQty"), 5);
    // The costs wait.
    EXPECT_DOUBLE_EQ(row("T1").balPrice, 0);
    EXPECT_EQ(TStockService::GetProductsAwaitingCost({"P1", "P2"}), QStringList{"P1"});

    // A removed document and a line moved to another room leave at once.
    TStockService::DeleteBillLileFlows("T1", "TAKE");
    EXPECT_DOUBLE_EQ(onHand("A"), 8);
    receive("R0", 1, 4, 5, "A");
    EXPECT_DOUBLE_EQ(onHand("A"), 12);
    EXPECT_DOUBLE_EQ(onHand("B"), 2);

    // The cost run brings the same quantities and the costs.
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 12);
    EXPECT_DOUBLE_EQ(onHand("B"), 2);
    EXPECT_DOUBLE_EQ(row("D1", "P1", "B").balPrice, 5);
    EXPECT_TRUE(TStockService::GetProductsAwaitingCost({"P1", "P2"}).isEmpty());
}

// A sale's row is costed at the product's average, never at its selling
// price: none before the first cost run, the last run's after it. Each room
// shows its quantity at its cost price as its amount, to the cent. A count's
// difference is kept to four decimals: 35 counted on 37.2 is -2.2.
TEST_P(StockServiceTest, RowsAndRoomsCarryTheCostTheyAreShownAt)
{
    receive("R1", 1, 30, 3);
    receive("R2", 1, 7.2, 3.67);
    // The room: 成本单价 to four decimals, 库存金额 its quantity at it.
    const auto roomShows = [&](double quantity, double average, const TqmCurrency& amount) {
        TqmDataSetPtr room = s().ExecQuery("SELECT Quantity, Price, Amount FROM InventoryItem"
                                           " WHERE StockID = 'A' AND ProductID = 'P1'");
        ASSERT_FALSE(room->IsEmpty());
        EXPECT_EQ(room->AsFloat("Quantity"), quantity);
        EXPECT_NEAR(room->AsFloat("Price"), RoundToEx(average, -4), 1e-9);
        EXPECT_EQ(room->AsCurrency("Amount"), amount)
            << room->AsCurrency("Amount").ToString().toStdString();
    };
    post("BILL1", "DINING_BILL", {flow("DINING_BILL", day(2), "XS1", "XS1L", "P1", 2, 8)});
    EXPECT_EQ(row("BILL1").price, 0);
    roomShows(35.2, 0, TqmCurrency());
    cost();
    // 35.2 at 3.1297 is 110.17; at the unrounded 3.129677... it would be 110.16.
    const double average = (30 * 3 + 7.2 * 3.67) / 37.2;
    roomShows(35.2, average, TqmCurrency::FromDouble(110.17));
    EXPECT_NEAR(row("BILL1").price, average, 1e-9);
    post("BILL2", "DINING_BILL", {flow("DINING_BILL", day(3), "XS2", "XS2L", "P1", 2, 8)});
    EXPECT_NEAR(row("BILL2").price, average, 1e-9);
    post("BILL2", "DINING_BILL", {flow("DINING_BILL", day(3), "XS2", "XS2L", "P1", 2, 9)});
    EXPECT_NEAR(row("BILL2").price, average, 1e-9);
    EXPECT_EQ(onHand("A"), 33.2);

    // Counted 31 on the 33.2 the books hold.
    TqmDataSetPtr head = TStockCheckService::GetStockCheckByID(QString());
    head->Append();
    head->SetValue("DocNo", "PD1");
    head->SetValue("DocDate", day(3));
    head->SetValue("StockID", "A");
    head->Post();
    TqmDataSetPtr lines = TStockCheckService::GetStockCheckLinesByID(QString());
    lines->Append();
    lines->SetValue("ProductID", "P1");
    lines->SetValue("UnitID", "P1U1");
    lines->SetValue("BookQuantity", 33.2);
    lines->SetValue("Quantity", 31);
    lines->Post();
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(head.get(), lines.get(), "CHECK"));
    head->First();
    const QString checkID = head->AsString("CheckID");
    EXPECT_EQ(row(checkID).qty, -2.2);
    EXPECT_EQ(onHand("A"), 31);
    cost();
    // A receipt dated before the count moves its difference: -2.2 - 0.3.
    receive("R3", 2, 0.3, 3);
    EXPECT_EQ(row(checkID).qty, -2.5);
    EXPECT_EQ(row(checkID).balStockQty, 31);
    for (const char* sql :
         {"SELECT COUNT(*) FROM BillLineFlow WHERE Qty <> ROUND(CAST(Qty AS NUMERIC), 4)"
          " OR UnitQty <> ROUND(CAST(UnitQty AS NUMERIC), 4)",
          "SELECT COUNT(*) FROM StockPeriodMove WHERE Moved <> ROUND(CAST(Moved AS NUMERIC), 4)"})
        EXPECT_EQ(VarToInt(s().ExecQueryScale(sql)), 0) << sql;
    cost();
    const double last = row(checkID).balPrice;
    roomShows(31, last, TqmCurrency::FromDouble(RoundToEx(31 * RoundToEx(last, -4), -2)));
}

// A count typed at the end of the day stands after the day's movements of
// every other kind, whatever their order among themselves.
TEST_P(StockServiceTest, ACountStandsAfterEveryOtherMovementOfItsDay)
{
    receive("R1", 1, 10, 5);
    post("CT1", "RECEIVE_RETURN", {flow("RECEIVE_RETURN", day(2), "CT1", "CT1L", "P1", 2, 5, "A")});
    take("T1", 2, 3);
    transfer("D1", 2, 2, "A", "B");
    post("BILL1", "DINING_BILL", {flow("DINING_BILL", day(2), "XS1", "XS1L", "P1", 1, 0, "A")});
    // A count numbered before all of them reads the room after all of them.
    auto last = TStockService::GetLastBalStockItem("A", "P1", "AAA", day(2), "CHECK");
    ASSERT_FALSE(last->IsEmpty());
    EXPECT_DOUBLE_EQ(last->AsFloat("BalStockQty"), 2);
    // Counted 2.5: its gain stands last in the ledger and the room holds it
    // (a gain comes in as a receipt does).
    post("K1", "CHECK", {flow("RECEIVE", day(2), "AAA", "K1L", "P1", 0.5, 0, "A")});
    const QList<LedgerRow> rows = ledger();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.back().entryID, "K1");
    EXPECT_DOUBLE_EQ(rows.back().balStockQty, 2.5);
    EXPECT_DOUBLE_EQ(onHand("A"), 2.5);
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 2.5);
    EXPECT_DOUBLE_EQ(onHand("B"), 2);
}

// A count splits the day of its own goods alone: the movements of other
// goods typed before and after it keep the cost order among themselves (a
// receipt before an issue), while the movements of the counted goods typed
// after it stand after it, a receipt as well.
TEST_P(StockServiceTest, ACountSplitsTheDayOfItsOwnGoodsAlone)
{
    take("T1", 2, 3);
    post("K1", "CHECK", {flow("RECEIVE", day(2), "PD1", "K1L", "P2", 1, 0, "A")});
    receive("R1", 2, 10, 5);
    EXPECT_DOUBLE_EQ(row("T1").balQty, 7);
    cost();
    EXPECT_DOUBLE_EQ(row("T1").price, 5);
    EXPECT_DOUBLE_EQ(row("T1").balPrice, 5);

    take("T2", 3, 2);
    // The count's window of a new count reads the shelf after T2.
    auto last = TStockService::GetLastBalStockItem("A", "P1", "PD2", day(3), "CHECK");
    ASSERT_FALSE(last->IsEmpty());
    EXPECT_DOUBLE_EQ(last->AsFloat("BalStockQty"), 5);
    post("K2", "CHECK", {flow("RECEIVE", day(3), "PD2", "K2L", "P1", 0.5, 0, "A")});
    receive("R2", 3, 4, 6);
    QStringList order;
    for (const LedgerRow& r : ledger())
        order << r.entryID;
    EXPECT_EQ(order, (QStringList{"R1", "T1", "T2", "K2", "R2"}));
    EXPECT_DOUBLE_EQ(row("K2").balStockQty, 5.5);
    EXPECT_DOUBLE_EQ(onHand("A"), 9.5);
    // Saved again with another quantity, the receipt keeps its place after
    // the count; dated the next day and back, it is typed anew there.
    receive("R2", 3, 3, 6);
    EXPECT_DOUBLE_EQ(row("K2").balStockQty, 5.5);
    EXPECT_DOUBLE_EQ(onHand("A"), 8.5);
    post("K3", "CHECK", {flow("RECEIVE", day(4), "PD3", "K3L", "P1", 0, 0, "A")});
    receive("R2", 4, 3, 6);
    receive("R2", 3, 3, 6);
    EXPECT_DOUBLE_EQ(row("K2").balStockQty, 5.5);
    EXPECT_DOUBLE_EQ(row("K3").balStockQty, 8.5);
    cost();
    EXPECT_DOUBLE_EQ(row("K2").balStockQty, 5.5);
    EXPECT_DOUBLE_EQ(row("R2").balStockQty, 8.5);
    EXPECT_DOUBLE_EQ(onHand("A"), 8.5);
    EXPECT_DOUBLE_EQ(onHand("A", "P2"), 1);
}

TEST_P(StockServiceTest, TransferLinePostsTwoRowsUnderOneLine)
{
    receive("R1", 1, 10, 5);
    transfer("D1", 2, 4, "A", "B");
    auto ds = TStockService::GetBillLineFlowsByID("D1", "TRANSFER");
    ASSERT_EQ(ds->RecordCount(), 2);
    for (ds->First(); !ds->Eof(); ds->Next())
        EXPECT_EQ(ds->AsString("EntryLineID"), "D1L");
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 6);
    EXPECT_DOUBLE_EQ(onHand("B"), 4);
    EXPECT_DOUBLE_EQ(row("D1", "P1", "B").price, 5);
    EXPECT_DOUBLE_EQ(row("D1", "P1", "B").balQty, 10);
}

TEST_P(StockServiceTest, UnitWithoutFactorRefusesThePosting)
{
    addUnit("P1U0", "P1", "坏单位", 0);
    TBillLineFlow bad = flow("RECEIVE", day(1), "R1", "L1", "P1", 2, 10);
    bad.UnitID = "P1U0";
    TBillLineFlow unknown = bad;
    unknown.UnitID = "NOSUCHUNIT";
    for (const TBillLineFlow& f : {bad, unknown}) {
        s().BeginTrans();
        try {
            post("R1", "RECEIVE", {flow("RECEIVE", day(1), "R1", "L0", "P1", 1, 1), f});
            ADD_FAILURE() << "posted with a unit without factor";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().contains("没有换算系数")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("大米")) << e.message().toStdString();
        }
        s().RollbackTrans();
        EXPECT_TRUE(TStockService::GetBillLineFlowsByID("R1", "RECEIVE")->IsEmpty());
        EXPECT_EQ(queued(), 0);
    }
}

TEST_P(StockServiceTest, RemovingADocumentLeavesRightQuantitiesInAllRooms)
{
    receive("R1", 1, 10, 5, "A");
    transfer("D1", 2, 4, "A", "B");
    cost();
    ASSERT_DOUBLE_EQ(onHand("A"), 6);
    ASSERT_DOUBLE_EQ(onHand("B"), 4);

    // The transfer is the last movement of both rooms: without it A holds its
    // receipt again and B nothing.
    TStockService::DeleteBillLileFlows("D1", "TRANSFER");
    EXPECT_TRUE(TStockService::GetBillLineFlowsByID("D1", "TRANSFER")->IsEmpty());
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
    EXPECT_DOUBLE_EQ(onHand("B"), 0);
    EXPECT_EQ(queued(), 0);
}

// The last receipt removed after a cost run leaves the average before it as
// the one the ledger ends with: every room of the goods is valued at it at
// once (成本单价 and 库存金额), not only at the next cost run, and the rows
// that follow carry it.
TEST_P(StockServiceTest, RemovingTheLastReceiptValuesTheRoomsAtTheAverageBeforeIt)
{
    receive("R1", 1, 10, 20, "A");
    receive("R3", 1, 5, 20, "B");
    receive("R2", 2, 10, 40, "A");
    cost();
    const auto room = [&](const char* stock) {
        TqmDataSetPtr r = s().ExecQuery("SELECT Quantity, Price, Amount FROM InventoryItem"
                                        " WHERE ProductID = 'P1' AND StockID = :S",
                                        TqmParameters().Add("S", stock));
        return std::tuple{r->AsFloat("Quantity"), r->AsFloat("Price"),
                          r->AsCurrency("Amount").ToDouble()};
    };
    ASSERT_EQ(room("A"), std::make_tuple(20.0, 28.0, 560.0));
    ASSERT_EQ(room("B"), std::make_tuple(5.0, 28.0, 140.0));

    TStockService::DeleteBillLileFlows("R2", "RECEIVE");
    EXPECT_EQ(room("A"), std::make_tuple(10.0, 20.0, 200.0));
    EXPECT_EQ(room("B"), std::make_tuple(5.0, 20.0, 100.0));
    EXPECT_EQ(StockTestRows::KeptAveragesAmiss(s()), QStringList());
    take("T1", 3, 1, "A");
    EXPECT_EQ(row("T1").balPrice, 20);
    EXPECT_EQ(room("A"), std::make_tuple(9.0, 20.0, 180.0));
    cost();
    EXPECT_EQ(room("A"), std::make_tuple(9.0, 20.0, 180.0));
    EXPECT_EQ(room("B"), std::make_tuple(5.0, 20.0, 100.0));
}

TEST_P(StockServiceTest, MovingALineToAnotherRoomEmptiesTheOldRoom)
{
    receive("R1", 1, 10, 5, "A");
    receive("R2", 2, 3, 5, "A");
    cost();
    ASSERT_DOUBLE_EQ(onHand("A"), 13);
    receive("R2", 2, 3, 5, "B");
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
    EXPECT_DOUBLE_EQ(onHand("B"), 3);
}

TEST_P(StockServiceTest, RebuildMatchesWhatThePostingsMade)
{
    auto exec = [&](const char* sql, const TqmParameters& p = {}) { s().Execute(sql, p); };
    const QDateTime at = day(5);
    const TqmParameters date = TqmParameters().Add("D", at);
    // Every kind of document in its own tables, with the movements its save
    // posts.
    exec("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, StockID)"
         " VALUES ('R1', 'CG1', :D, 'RECEIVE', 'A'), ('R2', 'CT1', :D, 'RECEIVE_RETURN', 'A')",
         date);
    exec("INSERT INTO ReceiveLine (ReceiveLineID, ReceiveID, ProductID, UnitID, Quantity, Price)"
         " VALUES ('RL1', 'R1', 'P1', 'P1U12', 2, 24), ('RL2', 'R2', 'P1', 'P1U1', 3, 2)");
    exec("INSERT INTO StockTransfer (TransferID, DocNo, DocDate, StockFromID, StockToID)"
         " VALUES ('D1', 'DB1', :D, 'A', 'B')",
         date);
    exec("INSERT INTO StockTransferLine (TransferLineID, TransferID, ProductID, UnitID, Quantity,"
         " Price) VALUES ('DL1', 'D1', 'P1', 'P1U1', 5, 0)");
    exec("INSERT INTO StockCheck (CheckID, DocNo, DocDate, StockID)"
         " VALUES ('K1', 'PD1', :D, 'B')",
         date);
    exec("INSERT INTO StockCheckLine (CheckLineID, CheckID, ProductID, UnitID, Quantity,"
         " BookQuantity, Price) VALUES ('KL1', 'K1', 'P1', 'P1U1', 12, 15, 0),"
         " ('KL2', 'K1', 'P2', 'P2U1', 15, 12, 0), ('KL3', 'K1', 'P2', 'P2U12', 1, 1, 0)");
    exec("INSERT INTO StockTake (TakeID, DocNo, DocDate, EntryTypeID, StockID)"
         " VALUES ('T1', 'LL1', :D, 'TAKE', 'A'), ('T2', 'TL1', :D, 'TAKE_RETURN', 'A')",
         date);
    exec("INSERT INTO StockTakeLine (TakeLineID, TakeID, ProductID, UnitID, Quantity, Price)"
         " VALUES ('TL1', 'T1', 'P2', 'P2U1', 4, 0), ('TL2', 'T2', 'P2', 'P2U1', 1, 0)");
    addProduct("P3", "03", "青菜");
    s().Execute("UPDATE Product SET IsStockControl = 0 WHERE ProductID = 'P3'");
    exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID, StatusID, StockID) VALUES"
         " ('B1', 'XS1', :D, 'DINING_BILL', 'CHECKOUT_STATUS', 'B'),"
         " ('B2', 'XS2', :D, 'DINING_BILL', 'BILL_STATUS', 'B')",
         date);
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity, GiveQty,"
         " CheckReturnQty, Price) VALUES ('BL1', 'B1', 'P1', 'P1U1', 3, 1, 2, 8),"
         " ('BL2', 'B1', 'P3', 'P3U1', 1, 0, 0, 8), ('BL3', 'B2', 'P1', 'P1U1', 9, 0, 0, 8)");

    auto one = [](const QString& type, const QString& no, const QString& line,
                  const QString& product, const QString& unit, double qty, double price,
                  const QString& stock, bool out) {
        TBillLineFlow f;
        f.EntryTypeID = type;
        f.DocDate = day(5);
        f.DocNo = no;
        f.EntryLineID = line;
        f.ProductID = product;
        f.UnitID = unit;
        f.UnitQty = qty;
        f.UnitPrice = money(price);
        f.StockID = stock;
        f.InOutFlag = out;
        return f;
    };
    post("R1", "RECEIVE", {one("RECEIVE", "CG1", "RL1", "P1", "P1U12", 2, 24, "A", false)});
    post("R2", "RECEIVE_RETURN",
         {one("RECEIVE_RETURN", "CT1", "RL2", "P1", "P1U1", -3, 2, "A", true)});
    post("D1", "TRANSFER",
         {one("TRANSFER", "DB1", "DL1", "P1", "P1U1", -5, 0, "A", true),
          one("TRANSFER", "DB1", "DL1", "P1", "P1U1", 5, 0, "B", false)});
    post("K1", "CHECK",
         {one("CHECK", "PD1", "KL1", "P1", "P1U1", -3, 0, "B", true),
          one("CHECK", "PD1", "KL2", "P2", "P2U1", 3, 0, "B", false),
          one("CHECK", "PD1", "KL3", "P2", "P2U12", 0, 0, "B", true)});
    post("T1", "TAKE", {one("TAKE", "LL1", "TL1", "P2", "P2U1", -4, 0, "A", true)});
    post("T2", "TAKE_RETURN", {one("TAKE_RETURN", "TL1", "TL2", "P2", "P2U1", 1, 0, "A", false)});
    post("B1", "DINING_BILL", {one("DINING_BILL", "XS1", "BL1", "P1", "P1U1", -2, 8, "B", true)});

    const QString snapshotSql =
        "SELECT EntryID, EntryLineID, EntryTypeID, DocNo, DocDate, StockID, ProductID, UnitID,"
        " UnitPrice, UnitQty, Price, Qty, InOutFlag FROM BillLineFlow"
        " ORDER BY EntryID, EntryLineID, InOutFlag";
    auto snapshot = [&] {
        auto ds = s().ExecQuery(snapshotSql);
        QStringList rows;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList values;
            for (int c = 0; c < ds->FieldCount(); ++c)
                values.append(VarToString(ds->Value(c)));
            rows.append(values.join('|'));
        }
        return rows;
    };
    const QStringList posted = snapshot();
    ASSERT_EQ(posted.size(), 10);

    // The ledger lost rows, kept one of a deleted document and one of a line
    // that no longer posts.
    s().Execute("DELETE FROM BillLineFlow WHERE EntryID IN ('D1', 'K1')");
    s().Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID,"
                " ProductID, StockID, InOutFlag) VALUES"
                " ('X1', 'GONE', 'GL', 'TAKE', 'P1', 'A', 1),"
                " ('X2', 'B2', 'BL3', 'DINING_BILL', 'P1', 'B', 1)");
    const int tasks = queued();
    ASSERT_TRUE(TStockService::RebuildBillLineFlow());
    EXPECT_EQ(snapshot(), posted);
    EXPECT_EQ(queued(), tasks);
    // Untouched rows keep their keys.
    EXPECT_EQ(TStockService::GetBillLineFlowsByID("R1", "RECEIVE")->RecordCount(), 1);

    // Costed: 24 received at 2 and 3 returned at 2 leave an average of 2.
    // Rebuilt, the rows of the sale and the transfer carry it, like a
    // posting's rows, as their cost and balance price until the next cost
    // run: never the sale's selling price, nor no cost at all.
    cost();
    s().Execute("DELETE FROM BillLineFlow WHERE EntryID IN ('D1', 'B1')");
    ASSERT_TRUE(TStockService::RebuildBillLineFlow());
    auto rebuilt = s().ExecQuery("SELECT EntryID, StockID, Price, BalPrice FROM BillLineFlow"
                                 " WHERE EntryID IN ('D1', 'B1') ORDER BY EntryID, StockID");
    QStringList prices;
    for (rebuilt->First(); !rebuilt->Eof(); rebuilt->Next())
        prices << QStringLiteral("%1@%2 %3/%4")
                      .arg(rebuilt->AsString("EntryID"), rebuilt->AsString("StockID"))
                      .arg(rebuilt->AsFloat("Price"))
                      .arg(rebuilt->AsFloat("BalPrice"));
    EXPECT_EQ(prices, QStringList({"B1@B 2/2", "D1@A 2/2", "D1@B 2/2"}));
    for (const char* room : {"A", "B"})
        EXPECT_EQ(VarToDouble(s().ExecQueryScale("SELECT Amount FROM InventoryItem"
                                                 " WHERE ProductID = 'P1' AND StockID = :S",
                                                 TqmParameters().Add("S", room))),
                  2 * onHand(room))
            << room;
}

// ---------------------------------------------------------------------------
// Stock rooms and stock on hand

TEST_P(StockServiceTest, StockRoomsAndStockOnHand)
{
    addStock("C", "03", "旧仓", 1);
    auto live = TStockService::GetStockAll();
    EXPECT_EQ(live->RecordCount(), 2);
    EXPECT_EQ(TStockService::GetStockAll({""})->RecordCount(), 2);
    auto withOld = TStockService::GetStockAll({"C"});
    ASSERT_EQ(withOld->RecordCount(), 3);
    ASSERT_TRUE(withOld->Locate({"StockID"}, {"C"}));
    EXPECT_TRUE(withOld->AsString("CodeName").startsWith("03- 旧仓"));
    EXPECT_NE(withOld->AsString("CodeName"), "03- 旧仓");
    ASSERT_TRUE(withOld->Locate({"StockID"}, {"A"}));
    EXPECT_EQ(withOld->AsString("CodeName"), "01- 主仓");
    EXPECT_EQ(withOld->AsString("PinyinColumn"), "01 ZC 主仓");

    auto fresh = TStockService::GetStockByID(QString());
    fresh->Append();
    fresh->SetValue("Code", "09");
    fresh->SetValue("Name", "酒水仓");
    ASSERT_TRUE(TStockService::SaveStock(fresh.get()));
    auto saved = TStockService::GetStockAll();
    ASSERT_TRUE(saved->Locate({"Code"}, {"09"}));
    EXPECT_FALSE(saved->AsString("StockID").isEmpty());

    // Default unit a box of 12: quantities read in boxes.
    s().Execute("UPDATE Product SET DefaultUnitID = 'P1U12' WHERE ProductID = 'P1'");
    EXPECT_DOUBLE_EQ(TStockService::GetProductFactor("P1"), 12);
    s().Execute("UPDATE Product SET DefaultUnitID = '' WHERE ProductID = 'P2'");
    EXPECT_DOUBLE_EQ(TStockService::GetProductFactor("P2"), 1);
    EXPECT_DOUBLE_EQ(TStockService::GetProductFactor("NOSUCH"), 1);
    receive("R1", 1, 30, 1);
    cost();
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 2.5);
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("B", "P1"), 0);
    EXPECT_EQ(TStockService::GetInventoryItemByID("P1", "A")->RecordCount(), 1);
    EXPECT_EQ(TStockService::GetInventoryItemByID("P1", "B")->RecordCount(), 0);

    // Minimum stock: 3 boxes wanted, 2.5 there; P2 is held nowhere.
    s().Execute("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 3");
    auto low = TStockService::GetSafeStock();
    ASSERT_EQ(low->RecordCount(), 2);
    ASSERT_TRUE(low->Locate({"ProductID"}, {"P1"}));
    EXPECT_EQ(low->AsString("StockID"), "A");
    ASSERT_TRUE(low->Locate({"ProductID"}, {"P2"}));
    EXPECT_TRUE(low->IsNull("StockID"));
    s().Execute("UPDATE Product SET MinQuantity = 2 WHERE ProductID = 'P1'");
    EXPECT_EQ(TStockService::GetSafeStock()->RecordCount(), 1);
}

// ---------------------------------------------------------------------------
// The cost thread

TEST_P(StockServiceTest, ThreadIsWokenAfterTheCommitThatQueuedWork)
{
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = true;
    // No timed wake-up here: only the posting's own wake-up can cost it.
    TCostCalcTaskThread::Start(std::chrono::hours(1));
    TCostCalcTaskThread* thread = TCostCalcTaskThread::GetTask();
    ASSERT_NE(thread, nullptr);

    s().BeginTrans();
    receive("R1", 1, 10, 5);
    take("T1", 2, 4);
    // A wake-up sent now would find an empty queue and leave the tasks to
    // wait for ever.
    QThread::msleep(300);
    EXPECT_EQ(thread->CalcCount(), 0);
    s().CommitTrans();
    EXPECT_TRUE(waitFor([&] { return queued() == 0; }));
    EXPECT_DOUBLE_EQ(row("T1").balQty, 6);
    EXPECT_DOUBLE_EQ(onHand("A"), 6);

    // A rolled-back posting wakes nobody. The commit's two postings each
    // woke the thread; the second may have come during the first pass and
    // given one more, so the count is taken once the thread has gone quiet.
    ASSERT_TRUE(waitFor([&] { return thread->CalcCount() >= 1; }));
    int passes = -1;
    ASSERT_TRUE(waitFor([&] {
        const int before = thread->CalcCount();
        QThread::msleep(300);
        passes = thread->CalcCount();
        return passes == before && !thread->IsCalcing();
    }));
    EXPECT_LE(passes, 2);
    s().BeginTrans();
    take("T2", 3, 1);
    s().RollbackTrans();
    QThread::msleep(200);
    EXPECT_EQ(thread->CalcCount(), passes);
}

TEST_P(StockServiceTest, TaskCommittedByAnotherConnectionIsCostedWithinTheWakePeriod)
{
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = false;
    TCostCalcTaskThread::Start(std::chrono::milliseconds(200));
    // Another station posts and commits on its own connection; no wake-up
    // reaches this process.
    std::thread other([&] {
        receive("R1", 1, 10, 5);
        take("T1", 2, 3);
        TqmSession::FreeCurrentThreadSession();
    });
    other.join();
    EXPECT_EQ(queued(), 2);
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = true;
    EXPECT_TRUE(waitFor([&] { return queued() == 0; }));
    EXPECT_DOUBLE_EQ(row("T1").balQty, 7);
    EXPECT_DOUBLE_EQ(onHand("A"), 7);
}

TEST_P(StockServiceTest, FailingRunLeavesTheThreadAliveAndTheProductUntouched)
{
    TCostCalcTaskThread::Start(std::chrono::hours(1));
    TCostCalcTaskThread* thread = TCostCalcTaskThread::GetTask();
    receive("R1", 1, 10, 5);
    receive("R2", 1, 4, 2, "A", "P2");
    // The box unit of P1 lost its factor after posting.
    take("T1", 2, 1);
    s().Execute("UPDATE BillLineFlow SET UnitID = 'P1U12' WHERE EntryID = 'T1'");
    s().Execute("UPDATE Unit SET Factor = 0 WHERE UnitID = 'P1U12'");

    TCostCalcTaskThread::WakeUp();
    ASSERT_TRUE(waitFor([&] { return thread->CalcCount() >= 1; }));
    // P1 is as its postings left it (quantities, no cost), its tasks wait;
    // P2 was costed all the same.
    EXPECT_DOUBLE_EQ(row("R1").balQty, 10);
    EXPECT_DOUBLE_EQ(row("R1").balPrice, 0);
    EXPECT_DOUBLE_EQ(onHand("A"), 9);
    EXPECT_EQ(queued("P1"), 2);
    EXPECT_EQ(queued("P2"), 0);
    EXPECT_DOUBLE_EQ(onHand("A", "P2"), 4);
    const auto logged = [] {
        QFile log(TqmLog::CreateErrorLog()->FileName());
        return log.open(QIODevice::ReadOnly)
                   ? int(QString::fromUtf8(log.readAll()).count("成本计算出现错误:"))
                   : -1;
    };
    EXPECT_GE(logged(), 1);

    // Even a queue it cannot read does not end it, and what fails at every
    // pass is logged once.
    s().Execute("ALTER TABLE CostCalcTask RENAME TO CostCalcTaskAway");
    TCostCalcTaskThread::WakeUp();
    ASSERT_TRUE(waitFor([&] { return thread->CalcCount() >= 2; }));
    const int lines = logged();
    TCostCalcTaskThread::WakeUp();
    ASSERT_TRUE(waitFor([&] { return thread->CalcCount() >= 3; }));
    EXPECT_EQ(logged(), lines);
    s().Execute("ALTER TABLE CostCalcTaskAway RENAME TO CostCalcTask");

    s().Execute("UPDATE Unit SET Factor = 12 WHERE UnitID = 'P1U12'");
    TCostCalcTaskThread::WakeUp();
    EXPECT_TRUE(waitFor([&] { return queued() == 0; }));
    // The run costs the rows; their quantities stay what the posting wrote.
    EXPECT_DOUBLE_EQ(onHand("A"), 9);
    EXPECT_DOUBLE_EQ(row("T1").balQty, 9);
    EXPECT_GT(row("T1").balPrice, 0);
}

TEST_P(StockServiceTest, TwoStationsNeverCostOneProductAtOnce)
{
    receive("R1", 1, 10, 5);
    // Another station is costing P1 right now.
    auto other = TqmSession::NewSession(book().info());
    other->BeginTrans();
    TStockService::LockProductCost(*other, "P1");
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        TStockService::CalculateAllProductCost(false);
        TqmSession::FreeCurrentThreadSession();
        finished = true;
    });
    QThread::msleep(500);
    EXPECT_FALSE(finished.load());
    other->CommitTrans();
    worker.join();
    EXPECT_EQ(queued(), 0);
    EXPECT_DOUBLE_EQ(onHand("A"), 10);
}

// Automatic costing switched on at another station (the book's mode) reaches
// a station that logged in while the book costed by hand: what its postings
// queued is costed without a manual run, and its later postings at once.
TEST_P(StockServiceTest, AutomaticCostingSwitchedAtAnotherStationReachesThisOne)
{
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = false;
    TCostCalcTaskThread::Start(std::chrono::hours(1));
    receive("R1", 1, 10, 5);
    take("T1", 2, 4);
    EXPECT_EQ(queued(), 2);

    auto other = TqmSession::NewSession(book().info());
    other->Execute("UPDATE BusinessSetting SET IsAutCalculateCost = 1");
    EXPECT_TRUE(waitFor([&] { return queued() == 0; })) << "the queue waited for a manual run";
    EXPECT_DOUBLE_EQ(row("T1").price, 5);
    // This station's copy still says by hand; its postings wake the thread.
    EXPECT_FALSE(TqmAppEnv::getAppEnv()->IsAutoCalcCost);
    receive("R2", 3, 6, 8);
    take("T2", 4, 1);
    EXPECT_TRUE(waitFor([&] { return queued() == 0; }));
    EXPECT_NEAR(row("T2").price, 6.5, 1e-9);
}

// A step of a cost run that meets a row another station holds goes back and
// is taken again. Taken again, it starts from what the steps before it
// committed: not from the average it had worked out before its writes were
// rolled back (which counted its receipts twice).
TEST_P(StockServiceTest, ACostStepTakenAgainStartsFromWhatWasCommitted)
{
    receive("R1", 1, 10, 5);
    take("T1", 2, 4);
    receive("R2", 3, 6, 8);
    if (engine() == TestEngine::PostgreSQL) {
        // Another station's posting holds P1's stock on hand, which the
        // run's last step writes after the ledger's rows, until the run has
        // gone back on it at least once (seen as a second transaction of it
        // waiting for the row).
        bool retried = false;
        for (int round = 0; round < 10 && !retried; ++round) {
            auto other = TqmSession::NewSession(book().info());
            other->BeginTrans();
            other->Execute("UPDATE InventoryItem SET Quantity = Quantity WHERE ProductID = 'P1'");
            std::atomic<bool> finished{false};
            std::thread worker([&] {
                TStockService::CalculateAllProductCost(false);
                TqmSession::FreeCurrentThreadSession();
                finished = true;
            });
            QSet<QString> waiting;
            while (!finished.load() && waiting.size() < 2) {
                s().ForEachRow("SELECT L.virtualtransaction FROM pg_locks L"
                               " WHERE NOT L.granted AND L.pid <> pg_backend_pid()",
                               {},
                               [&](const QVariantList& v) { waiting.insert(VarToString(v[0])); });
                QThread::msleep(2);
            }
            retried = waiting.size() >= 2;
            other->CommitTrans();
            worker.join();
        }
        ASSERT_TRUE(retried) << "the cost run never went back on the held row";
        // A run that gave up on the row keeps its tasks.
        if (queued() > 0)
            cost();
    } else {
        cost();
    }
    EXPECT_EQ(queued(), 0);
    EXPECT_DOUBLE_EQ(row("T1").price, 5);
    // (6 x 5 + 6 x 8) / 12
    EXPECT_NEAR(row("R2").balPrice, 6.5, 1e-9);
    EXPECT_NEAR(VarToDouble(s().ExecQueryScale(
                    "SELECT Price FROM InventoryItem WHERE ProductID = 'P1' AND StockID = 'A'")),
                6.5, 1e-9);
}

QM_INSTANTIATE_BOOK_TESTS(StockServiceTest);

// A book of the version before the phases of the day, upgraded: every row
// keeps the place it had, a count after every other kind of its day, and a
// queued cost task starts from the first phase of its day.
class StockLedgerUpgradeTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 3, 1), QTime(12, 0))); }
};

TEST_P(StockLedgerUpgradeTest, EveryRowKeepsItsPlaceInItsDay)
{
    const QString name = dbName("phases");
    TqmSession& book = newBookBefore("V5.0.2015.07.16", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V5.0.2015.07.15");
    const QDateTime d1(QDate(2026, 2, 27), QTime(0, 0));
    const QDateTime d2(QDate(2026, 2, 28), QTime(0, 0));
    book.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
                 " DocDate, StockID, ProductID, Qty) VALUES"
                 " ('F1', 'K1', 'K1L', 'CHECK', 'AA1', :D1, 'A', 'P1', -3),"
                 " ('F2', 'T1', 'T1L', 'TAKE', 'LL1', :D1, 'A', 'P1', -2),"
                 " ('F3', 'R1', 'R1L', 'RECEIVE', 'CG1', :D1, 'A', 'P1', 12),"
                 " ('F4', 'X1', 'X1L', 'DINING_BILL', 'XS1', :D2, 'A', 'P1', -1),"
                 " ('F5', 'K2', 'K2L', 'CHECK', 'PD2', :D2, 'A', 'P1', 1)",
                 TqmParameters().Add("D1", d1).Add("D2", d2));
    book.Execute("INSERT INTO CostCalcTask (TaskID, ProductID, StartCalcDate, EntryCalcOrder,"
                 " DocNo) VALUES ('C1', 'P1', :D2, 90, 'PD2')",
                 TqmParameters().Add("D2", d2));
    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());

    auto ds = book.ExecQuery("SELECT F.LineFlowID, F.DayPhase FROM BillLineFlow F"
                             " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                             " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo,"
                             " F.EntryLineID, F.LineFlowID");
    QStringList rows;
    for (ds->First(); !ds->Eof(); ds->Next())
        rows << ds->AsString("LineFlowID") + ":" + QString::number(ds->AsInteger("DayPhase"));
    EXPECT_EQ(rows, (QStringList{"F3:0", "F2:0", "F1:1", "F4:0", "F5:1"}));
    EXPECT_EQ(VarToInt(book.ExecQueryScale("SELECT DayPhase FROM CostCalcTask")), 0);
}

QM_INSTANTIATE_BOOK_TESTS(StockLedgerUpgradeTest);
