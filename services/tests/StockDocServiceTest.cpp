// Stock documents and their ledger postings, suppliers, and supplier
// payments with the paid amounts of receipts, on both engines.
#include "RaceRounds.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmPaymentService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmSupplierService.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <set>
#include <tuple>

namespace {

// The session is fetched anew on each call instead of being kept in a variable, so a helper works
// on whatever session its caller has. A statement run through it joins a transaction opened with
// s().BeginTrans(), which the test of the caller's transaction builds on.
TqmSession& s()
{
    return *TqmSession::GetSession();
}

// A day of May 2024, with d from 1 to 31. Documents of one day share the time 10:15 as well, so
// their date cannot settle the order among them; the ledger has to order them by phase, kind and
// number.
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 5, d), QTime(10, 15));
}

void exec(const QString& sql, const TqmParameters& p = TqmParameters())
{
    s().Execute(sql, p);
}

// One ledger row as the test compares it.
using Flow = std::tuple<std::string, double, double, int>; // room, UnitQty, Qty, InOutFlag

// Every kind draws its keys from a sequence of its own, so the entry type
// tells apart the rows of documents that share a key.
std::multiset<Flow> flowsOf(const QString& entryID, const QString& entryType)
{
    // The quantities are compared exactly, without a tolerance. That works because the tests use
    // whole numbers and halves, which a double holds without rounding.
    auto ds = s().ExecQuery("SELECT F.StockID, F.UnitQty, F.Qty, F.InOutFlag FROM BillLineFlow F"
                            " WHERE F.EntryID = :E AND F.EntryTypeID = :T",
                            TqmParameters().Add("E", entryID).Add("T", entryType));
    // A multiset keeps a row posted twice as two entries, so a double posting fails the
    // comparison, while the order in which the rows are read makes no difference.
    std::multiset<Flow> rows;
    for (ds->First(); !ds->Eof(); ds->Next())
        rows.insert({ds->AsString("StockID").toStdString(), ds->AsFloat("UnitQty"),
                     ds->AsFloat("Qty"), ds->AsInteger("InOutFlag")});
    return rows;
}

// Some tests name a local document "count", which hides this function for the rest of that test;
// rename one of the two before using the query helper there.
int count(const QString& sql, const TqmParameters& p = TqmParameters())
{
    return VarToInt(s().ExecQueryScale(sql, p));
}

// A new document of a kind: its header and line datasets, empty but with
// the tables' columns, as the windows start them.
struct Doc {
    TqmDataSetPtr head;
    TqmDataSetPtr lines;

    // Takes over two datasets that a service returned for an empty key and opens the one header
    // row. That row is not posted here: set() goes on writing into it, and it is handed to the
    // save as it stands.
    Doc(TqmDataSetPtr h, TqmDataSetPtr l)
        : head(std::move(h))
        , lines(std::move(l))
    {
        head->Append();
    }
    // Writes into the header even when lines have been added already, and returns the document so
    // that calls can be chained. A field set twice keeps the later value, as when a test puts
    // another date over the one receipt() gave.
    Doc& set(const QString& field, const QVariant& value)
    {
        head->SetValue(field, value);
        return *this;
    }
    // Adds one posted line. The price is for the unit typed, not for the minimum unit:
    // line("P1U12", 2, 30) is two bags at 30 with an amount of 60. Zero is a valid book quantity,
    // so a negative one stands for "not given".
    Doc& line(const QString& productUnit, double quantity, double price = 0,
              double bookQuantity = -1)
    {
        lines->Append();
        // The product is read off the first two characters of the unit key, "P1U12" giving "P1".
        // Units added to the fixture must keep to that form, and product keys to two characters.
        lines->SetValue("ProductID", productUnit.left(2));
        lines->SetValue("UnitID", productUnit);
        lines->SetValue("Quantity", quantity);
        lines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(price)));
        lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(price * quantity)));
        // The column is written just for documents that pass a book quantity, the counts; for the
        // other kinds the field stays as the empty dataset left it.
        if (bookQuantity >= 0)
            lines->SetValue("BookQuantity", bookQuantity);
        lines->Post();
        return *this;
    }
    // The save fills the new key into the dataset it was given, so this is asked after saving. The
    // cursor is put on the header row first, because the save may have moved it.
    QString id(const QString& key)
    {
        head->First();
        return head->AsString(key);
    }
};

} // namespace

// Gives the tests a small book with one user, two rooms and one product in two units, plus short
// ways to build a receipt, run the costing and read the stock. The tests save documents through
// the services and then read the tables directly, so what the services report is checked against
// what they stored.
class StockDocServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // The user and the costing switch are set aside before the check for a skipped test,
        // because googletest calls TearDown after a skip too, and TearDown writes both back.
        m_user = TqmAppEnv::getAppEnv()->UserLoginID;
        m_autoCalc = TqmAppEnv::getAppEnv()->IsAutoCalcCost;
        // U1 is the key of the user inserted below. The audit test needs the two to agree, since
        // it expects the checker's name to be found through this key.
        TqmAppEnv::getAppEnv()->UserLoginID = QStringLiteral("U1");
        if (IsSkipped())
            return;
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'u1', '王会计')");
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'),"
             " ('B', '02', '厨房')");
        // P1: minimum unit P1U1, a box P1U12 of 12; bought at 2.5 a piece.
        exec("INSERT INTO Product (ProductID, Code, Name, ProductType, DefaultUnitID, MinUnitID,"
             " IsStockControl) VALUES ('P1', '01', '大米', 'RAW_PRODUCT', 'P1U1', 'P1U1', 1)");
        // A bag holds 12 of the minimum unit, and its price of 30 is 12 times 2.5. The 2.5 also
        // serves as the suggested price while the product has never been received.
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, PurchasePrice)"
             " VALUES ('P1U1', 'P1', '斤', 1, 1, 1, 2.5), ('P1U12', 'P1', '袋', 12, 0, 0, 30)");
    }

    void TearDown() override
    {
        // The cost thread goes first, while the book it reads and writes still exists. A test that
        // ended early on a failed assertion may have left it running; tests that never started it
        // pass through here as well.
        TCostCalcTaskThread::Stop();
        // The application settings are shared by the whole process, so a value left behind would
        // reach whichever test runs next.
        TqmAppEnv::getAppEnv()->UserLoginID = m_user;
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = m_autoCalc;
        TestBookFixture::TearDown();
    }

    // Builds the header of a receipt and saves nothing; the caller adds the lines. A return to the
    // supplier starts the same way, since the kind is given at the save and not in the header.
    static Doc receipt(int d, const QString& docNo, const QString& room = "A")
    {
        Doc doc(TReceiveService::GetReceiveByID(QString()),
                TReceiveService::GetReceiveLinesByID(QString()));
        doc.set("DocNo", docNo).set("DocDate", day(d)).set("StockID", room);
        return doc;
    }

    // Runs the costing for the goods that wait for it; the argument true would cost the whole
    // book. The assertion sits in a helper, so a failure is recorded and ends the helper while the
    // calling test goes on.
    void cost() { ASSERT_TRUE(TStockService::CalculateAllProductCost(false)); }

    // Reads the stored stock of P1 in minimum units, not a sum of the ledger. Comparing it with
    // the ledger rows therefore checks two separate records against each other.
    double onHand(const QString& room)
    {
        return VarToDouble(s().ExecQueryScale(
            "SELECT I.Quantity FROM InventoryItem I WHERE I.ProductID = 'P1' AND I.StockID = :S",
            TqmParameters().Add("S", room)));
    }

    // The user and the costing switch as they were before the test, kept for TearDown.
    QString m_user;
    bool m_autoCalc = false;
};

// ---------------------------------------------------------------------------
// Stock documents

TEST_P(StockDocServiceTest, EveryKindPostsItsSignedRowsAndLeavesTheStockOfEachRoom)
{
    // One document of each kind is posted in turn, and the later figures build on the earlier
    // ones: room A goes 24, 20, 15, 16, 10, 12 and room B goes 5, 3. Changing one quantity here
    // changes the totals checked at the end.
    Doc in = receipt(1, "CG001");
    in.line("P1U12", 2, 30); // 24 pieces
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    // The row keeps the quantity in the unit typed beside the one in minimum units: 2 bags times
    // 12 give 24. The last figure is 0 for goods coming in and 1 for goods going out.
    EXPECT_EQ(flowsOf(in.id("ReceiveID"), "RECEIVE"), (std::multiset<Flow>{{"A", 2, 24, 0}}));

    Doc back = receipt(2, "CT001");
    back.line("P1U1", 4, 2.5);
    // The quantity is typed as a positive 4. The kind passed to the save turns it into a row of
    // -4, so a wrong kind would add the goods instead of taking them off.
    ASSERT_TRUE(TReceiveService::SaveReceive(back.head.get(), back.lines.get(), "RECEIVE_RETURN"));
    EXPECT_EQ(flowsOf(back.id("ReceiveID"), "RECEIVE_RETURN"),
              (std::multiset<Flow>{{"A", -4, -4, 1}}));

    Doc move(TStockTransferService::GetStockTransferByID(QString()),
             TStockTransferService::GetStockTransferLinesByID(QString()));
    move.set("DocNo", "DB001").set("DocDate", day(3)).set("StockFromID", "A").set("StockToID", "B");
    move.line("P1U1", 5);
    ASSERT_TRUE(
        TStockTransferService::SaveStockTransfer(move.head.get(), move.lines.get(), "TRANSFER"));
    EXPECT_EQ(flowsOf(move.id("TransferID"), "TRANSFER"),
              (std::multiset<Flow>{{"A", -5, -5, 1}, {"B", 5, 5, 0}}));
    // Both rows belong to the one line, which carries both rooms.
    move.lines->First();
    // The test set the rooms on the header alone; the save copies them to the line and into the
    // dataset the caller holds.
    EXPECT_EQ(move.lines->AsString("StockFromID"), "A");
    EXPECT_EQ(move.lines->AsString("StockToID"), "B");
    // Two ledger rows share one line key, so the room is needed to tell them apart.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT EntryLineID) FROM BillLineFlow WHERE EntryID = :E",
                    TqmParameters().Add("E", move.id("TransferID"))),
              1);

    // Counted 3 against 5 on the books in B; 16 against 15 in A.
    Doc countB(TStockCheckService::GetStockCheckByID(QString()),
               TStockCheckService::GetStockCheckLinesByID(QString()));
    countB.set("DocNo", "PD001").set("DocDate", day(4)).set("StockID", "B");
    countB.line("P1U1", 3, 0, 5);
    // The book quantities passed, 5 for B and 15 for A (24 - 4 - 5), agree with the ledger at this
    // moment. The differences here thus do not show which of the two the save goes by; the test of
    // a count booked at its save does.
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(countB.head.get(), countB.lines.get(), "CHECK"));
    EXPECT_EQ(flowsOf(countB.id("CheckID"), "CHECK"), (std::multiset<Flow>{{"B", -2, -2, 1}}));
    Doc countA(TStockCheckService::GetStockCheckByID(QString()),
               TStockCheckService::GetStockCheckLinesByID(QString()));
    countA.set("DocNo", "PD002").set("DocDate", day(4)).set("StockID", "A");
    countA.line("P1U1", 16, 0, 15);
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(countA.head.get(), countA.lines.get(), "CHECK"));
    // More was counted than the books held, 16 against 15, so the row comes in with +1 and the
    // flag 0, where the shortage in B went out with the flag 1.
    EXPECT_EQ(flowsOf(countA.id("CheckID"), "CHECK"), (std::multiset<Flow>{{"A", 1, 1, 0}}));

    Doc take(TStockTakeService::GetStockTakeByID(QString()),
             TStockTakeService::GetStockTakeLinesByID(QString()));
    take.set("DocNo", "LL001").set("DocDate", day(5)).set("StockID", "A");
    take.line("P1U1", 6);
    ASSERT_TRUE(TStockTakeService::SaveStockTake(take.head.get(), take.lines.get(), "TAKE"));
    EXPECT_EQ(flowsOf(take.id("TakeID"), "TAKE"), (std::multiset<Flow>{{"A", -6, -6, 1}}));
    Doc giveBack(TStockTakeService::GetStockTakeByID(QString()),
                 TStockTakeService::GetStockTakeLinesByID(QString()));
    giveBack.set("DocNo", "TL001").set("DocDate", day(5)).set("StockID", "A");
    giveBack.line("P1U1", 2);
    ASSERT_TRUE(
        TStockTakeService::SaveStockTake(giveBack.head.get(), giveBack.lines.get(), "TAKE_RETURN"));
    // The same service and the same positive quantity as the take-out; the kind TAKE_RETURN alone
    // makes the row an incoming one.
    EXPECT_EQ(flowsOf(giveBack.id("TakeID"), "TAKE_RETURN"), (std::multiset<Flow>{{"A", 2, 2, 0}}));

    cost();
    // The postings queued costing tasks and the run must use all of them up. The empty queue is
    // also the starting point for the adjustment below, which must add none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM CostCalcTask"), 0);

    // A cost adjustment writes its document and nothing else.
    const int ledgerRows = count("SELECT COUNT(*) FROM BillLineFlow");
    Doc adjust(TCostAdjustService::GetCostAdjustByID(QString()),
               TCostAdjustService::GetCostAdjustLinesByID(QString()));
    adjust.set("DocNo", "TJ001").set("DocDate", day(6)).set("ApproveNo", "批001");
    adjust.line("P1U1", 12, 2.5);
    adjust.lines->First();
    // The adjusted price is a column of this kind alone, so line() does not know it and it is
    // written on the posted line afterwards: the cost goes from 2.5 to 3.
    adjust.lines->SetValue("AdjustPrice", QVariant::fromValue(TqmCurrency::FromDouble(3)));
    ASSERT_TRUE(
        TCostAdjustService::SaveCostAdjust(adjust.head.get(), adjust.lines.get(), "Adjust"));
    // Both checks are needed: an adjustment must neither add a ledger row nor ask for goods to be
    // costed again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM BillLineFlow"), ledgerRows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CostCalcTask"), 0);
    auto adjustLines = TCostAdjustService::GetCostAdjustLinesViewByID(adjust.id("AdjustID"));
    ASSERT_EQ(adjustLines->RecordCount(), 1);
    EXPECT_EQ(adjustLines->AsString("AdjustID"), adjust.id("AdjustID"));
    EXPECT_EQ(adjustLines->AsCurrency("AdjustPrice"), TqmCurrency::FromDouble(3));
    EXPECT_EQ(TCostAdjustService::GetCostAdjustByID(adjust.id("AdjustID"))->AsString("ApproveNo"),
              "批001");

    // 24 - 4 - 5 + 1 - 6 + 2 in A, 5 - 2 in B.
    EXPECT_DOUBLE_EQ(onHand("A"), 12);
    EXPECT_DOUBLE_EQ(onHand("B"), 3);

    // The headers are stamped and the lines carry their rooms and keys.
    auto head = TReceiveService::GetReceiveViewByID(back.id("ReceiveID"));
    // The status and the kind were never typed into the header; the save puts them there.
    EXPECT_EQ(head->AsString("StatusID"), "EDIT_STATUS");
    EXPECT_EQ(head->AsString("EntryTypeID"), "RECEIVE_RETURN");
    EXPECT_EQ(head->AsString("StockName"), "主仓");
    auto lines = TReceiveService::GetReceiveLinesViewByID(in.id("ReceiveID"));
    ASSERT_EQ(lines->RecordCount(), 1);
    EXPECT_EQ(lines->AsString("StockID"), "A");
    EXPECT_EQ(lines->AsString("ProductName"), "大米");
    EXPECT_EQ(lines->AsString("UnitName"), "袋");
    EXPECT_DOUBLE_EQ(lines->AsFloat("BookQuantity"), 12);
    auto checkLines = TStockCheckService::GetStockCheckLinesViewByID(countB.id("CheckID"));
    // The line's view shows the difference the count booked, 3 - 5, and not the counted quantity.
    EXPECT_DOUBLE_EQ(checkLines->AsFloat("Qty"), -2);
    // The balance stands right after this count: 24 received, 4 returned, the transfer neutral
    // over both rooms, 2 missing in B. The surplus of 1 in A is not in it, as PD002 stands after
    // PD001 on the same day.
    EXPECT_DOUBLE_EQ(checkLines->AsFloat("BalQty"), 18); // over both rooms
    auto moveLines = TStockTransferService::GetStockTransferLinesViewByID(move.id("TransferID"));
    ASSERT_EQ(moveLines->RecordCount(), 1);
    // One line although the transfer has two ledger rows; the view shows the incoming quantity
    // with its positive sign.
    EXPECT_DOUBLE_EQ(moveLines->AsFloat("Qty"), 5);
    // 24 pieces were bought for 60, which is 2.5 each. The return went out at the same 2.5 and so
    // left the average where it was.
    EXPECT_DOUBLE_EQ(moveLines->AsFloat("BalPrice"), 2.5);
    auto takeLines = TStockTakeService::GetStockTakeLinesViewByID(giveBack.id("TakeID"));
    EXPECT_EQ(takeLines->AsString("EntryTypeID"), "TAKE_RETURN");
    EXPECT_EQ(takeLines->AsInteger("Factor"), 1);
}

// A changed line must keep its ledger row and a removed line must lose it. The key of the first
// row is noted before the second save and compared afterwards, which tells an update from a
// deletion with a fresh insert.
TEST_P(StockDocServiceTest, ResavingEditsTheLedgerInPlaceAndDropsRemovedLines)
{
    Doc in = receipt(1, "CG001");
    in.line("P1U1", 10, 2).line("P1U12", 1, 30);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    const QString id = in.id("ReceiveID");
    const QString firstFlow = VarToString(s().ExecQueryScale(
        "SELECT LineFlowID FROM BillLineFlow WHERE EntryID = :E AND UnitID = 'P1U1'",
        TqmParameters().Add("E", id)));
    // Empties the costing queue, so that the tasks found after the second save can have come from
    // that save alone.
    cost();

    // Reloaded as the window does: one quantity changed, the box removed.
    auto head = TReceiveService::GetReceiveByID(id);
    auto lines = TReceiveService::GetReceiveLinesByID(id);
    ASSERT_TRUE(lines->Locate({"UnitID"}, {"P1U1"}));
    lines->SetValue("Quantity", 7.0);
    lines->Post();
    ASSERT_TRUE(lines->Locate({"UnitID"}, {"P1U12"}));
    // The line is deleted in the dataset and the dataset is saved as a whole; the save has to
    // notice the missing line and drop both its row in ReceiveLine and its posting.
    lines->Delete();
    ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));

    // The quantity went from 10 to 7 and the bag's row of 12 is gone, leaving a single row. The
    // next query can therefore do without a condition on the unit.
    EXPECT_EQ(flowsOf(id, "RECEIVE"), (std::multiset<Flow>{{"A", 7, 7, 0}}));
    EXPECT_EQ(
        VarToString(s().ExecQueryScale("SELECT LineFlowID FROM BillLineFlow WHERE EntryID = :E",
                                       TqmParameters().Add("E", id))),
        firstFlow);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ReceiveLine WHERE ReceiveID = :E",
                    TqmParameters().Add("E", id)),
              1);
    // Saving again must queue the product for costing, or its costs would stay at the figures
    // worked out for 10 and a bag.
    EXPECT_GT(count("SELECT COUNT(*) FROM CostCalcTask"), 0);
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 7);
}

// A receipt of 10 on 1 June moved to 10 June, past an issue of 3 on the
// 5th: the issue's balance no longer counts it, and 7 are on hand.
TEST_P(StockDocServiceTest, AReceiptMovedPastAnIssueLeavesEveryBalanceRight)
{
    // The helper day() covers May alone, so this test has its own dates in June.
    const auto june = [](int d) { return QDateTime(QDate(2024, 6, d), QTime(10, 15)); };
    Doc in = receipt(1, "CG001");
    // The date set here replaces the one receipt() put into the header.
    in.set("DocDate", june(1)).line("P1U1", 10, 2);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    Doc out(TStockTakeService::GetStockTakeByID(QString()),
            TStockTakeService::GetStockTakeLinesByID(QString()));
    out.set("DocNo", "LL001").set("DocDate", june(5)).set("StockID", "A").line("P1U1", 3);
    ASSERT_TRUE(TStockTakeService::SaveStockTake(out.head.get(), out.lines.get(), "TAKE"));
    cost();
    ASSERT_DOUBLE_EQ(onHand("A"), 7);

    const QString id = in.id("ReceiveID");
    auto head = TReceiveService::GetReceiveByID(id);
    auto lines = TReceiveService::GetReceiveLinesByID(id);
    // Only the header changes. The lines are saved untouched, yet their ledger row has to move to
    // the new date with the document.
    head->SetValue("DocDate", june(10));
    head->Post();
    ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));
    cost();
    // Reads the first row of the kind, which is enough here with one document of each. The balance
    // comes from an SQL expression the service builds for the ledger alias: BalQty runs over all
    // rooms, BalStockQty over the row's own room.
    const auto balance = [](const QString& entryType) {
        auto ds =
            s().ExecQuery("SELECT " + TStockService::LedgerBalanceSql("F", "BalQty") +
                              " AS BalQty, " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                              " AS BalStockQty FROM BillLineFlow F"
                              " WHERE F.EntryTypeID = :T",
                          TqmParameters().Add("T", entryType));
        return std::pair<double, double>(ds->AsFloat("BalQty"), ds->AsFloat("BalStockQty"));
    };
    // With the receipt gone to the 10th, nothing stands before the issue on the 5th: 0 - 3 gives
    // -3, and the receipt then brings -3 + 10 = 7. Both balances agree because just one room has
    // any movement.
    EXPECT_EQ(balance("TAKE"), (std::pair<double, double>(-3, -3)));
    EXPECT_EQ(balance("RECEIVE"), (std::pair<double, double>(7, 7)));
    EXPECT_DOUBLE_EQ(onHand("A"), 7);
}

// A count books what is on the shelf against the ledger as it stands when
// the count is saved: a take-out posted (by another station) after the
// count's window read the books does not turn into a false loss.
TEST_P(StockDocServiceTest, ACountBooksItsDifferenceAgainstTheLedgerAtItsSave)
{
    Doc in = receipt(1, "CG001");
    in.line("P1U1", 10, 15);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    // The count's window read 10 on the books; then 3 were taken out.
    Doc count(TStockCheckService::GetStockCheckByID(QString()),
              TStockCheckService::GetStockCheckLinesByID(QString()));
    count.set("DocNo", "PD001").set("DocDate", day(1)).set("StockID", "A");
    // Counted 6.5, with 10 as the book quantity the window showed. The dataset keeps that 10 while
    // the take-out below is saved first.
    count.line("P1U1", 6.5, 0, 10);
    Doc out(TStockTakeService::GetStockTakeByID(QString()),
            TStockTakeService::GetStockTakeLinesByID(QString()));
    out.set("DocNo", "LL001").set("DocDate", day(1)).set("StockID", "A").line("P1U1", 3);
    ASSERT_TRUE(TStockTakeService::SaveStockTake(out.head.get(), out.lines.get(), "TAKE"));

    ASSERT_TRUE(TStockCheckService::SaveStockCheck(count.head.get(), count.lines.get(), "CHECK"));
    // The difference is 6.5 - 7, from the 10 received less the 3 taken out. Booked against the 10
    // of the window it would be -3.5, and the three pieces would be taken off twice.
    EXPECT_EQ(flowsOf(count.id("CheckID"), "CHECK"), (std::multiset<Flow>{{"A", -0.5, -0.5, 1}}));
    auto lines = TStockCheckService::GetStockCheckLinesByID(count.id("CheckID"));
    // The save also replaces the book quantity on the line, so the stored document explains its
    // own difference: 7 on the books, 6.5 counted.
    EXPECT_DOUBLE_EQ(lines->AsFloat("BookQuantity"), 7);
    EXPECT_DOUBLE_EQ(lines->AsFloat("Quantity"), 6.5);
    // The room holds the counted quantity before any cost run, and after it.
    EXPECT_DOUBLE_EQ(onHand("A"), 6.5);
    cost();
    EXPECT_DOUBLE_EQ(onHand("A"), 6.5);
}

// In manual costing an issue, a transfer and a count are saved at the cost
// the books knew then; the cost run re-prices their lines at the ledger's
// cost (four decimals) with amounts rounded to the cent once, and their
// documents' amounts follow.
TEST_P(StockDocServiceTest, TheCostRunRepricesTheLinesItCosts)
{
    // With automatic costing off, the lines stay at the cost known when they were saved until the
    // test itself runs the costing.
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = false;
    Doc in = receipt(1, "CG001");
    // 10 at 15 and 2 at 25 make 200 for 12 pieces. The return of one at 15 below leaves 185 for
    // 11.
    in.line("P1U1", 10, 15).line("P1U1", 2, 25);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    Doc back = receipt(1, "CT001");
    back.line("P1U1", 1, 15);
    ASSERT_TRUE(TReceiveService::SaveReceive(back.head.get(), back.lines.get(), "RECEIVE_RETURN"));
    // After the return 185 for 11: 16.818181... a piece. A transfer comes
    // before a return in the day's order: it goes at 200 for 12.
    Doc out(TStockTakeService::GetStockTakeByID(QString()),
            TStockTakeService::GetStockTakeLinesByID(QString()));
    out.set("DocNo", "LL001").set("DocDate", day(1)).set("StockID", "A").line("P1U1", 4);
    ASSERT_TRUE(TStockTakeService::SaveStockTake(out.head.get(), out.lines.get(), "TAKE"));
    Doc move(TStockTransferService::GetStockTransferByID(QString()),
             TStockTransferService::GetStockTransferLinesByID(QString()));
    move.set("DocNo", "DB001").set("DocDate", day(1)).set("StockFromID", "A").set("StockToID", "B");
    move.line("P1U1", 2);
    ASSERT_TRUE(
        TStockTransferService::SaveStockTransfer(move.head.get(), move.lines.get(), "TRANSFER"));
    Doc count(TStockCheckService::GetStockCheckByID(QString()),
              TStockCheckService::GetStockCheckLinesByID(QString()));
    count.set("DocNo", "PD001").set("DocDate", day(1)).set("StockID", "A");
    count.line("P1U1", 4.5, 0, 5);
    // The books stand at 12 - 1 - 4 - 2 = 5 when the count is saved, so 4.5 counted books a loss
    // of a half.
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(count.head.get(), count.lines.get(), "CHECK"));
    EXPECT_DOUBLE_EQ(onHand("A"), 4.5);
    EXPECT_DOUBLE_EQ(onHand("B"), 2);

    cost();
    // Returns price and amount as text, so that the comparison covers the exact decimals stored
    // and no floating point rounding. The query must supply both columns, which is why the header
    // queries below select 0 as Price.
    const auto line = [](const QString& sql, const QString& id) {
        auto ds = s().ExecQuery(sql, TqmParameters().Add("ID", id));
        return std::pair<std::string, std::string>(
            ds->AsCurrency("Price").ToString().toStdString(),
            ds->AsCurrency("Amount").ToString().toStdString());
    };
    using Priced = std::pair<std::string, std::string>;
    // 185 / 11 = 16.81818..., stored as 16.8182; four of them are 67.2727..., which becomes 67.27.
    EXPECT_EQ(line("SELECT Price, Amount FROM StockTakeLine WHERE TakeID = :ID", out.id("TakeID")),
              (Priced{"16.8182", "67.27"}));
    EXPECT_EQ(line("SELECT 0 AS Price, Amount FROM StockTake WHERE TakeID = :ID", out.id("TakeID"))
                  .second,
              "67.27");
    // 200 / 12 = 16.6667 to four decimals, and two of them come to 33.33. The transfer does not
    // take the 16.8182 of the take-out although both are of one day, because it stands before the
    // return.
    EXPECT_EQ(line("SELECT Price, Amount FROM StockTransferLine WHERE TransferID = :ID",
                   move.id("TransferID")),
              (Priced{"16.6667", "33.33"}));
    // The amount of a count values what was counted, not what was missing: 4.5 times 16.81818...
    // is 75.68.
    EXPECT_EQ(
        line("SELECT Price, Amount FROM StockCheckLine WHERE CheckID = :ID", count.id("CheckID")),
        (Priced{"16.8182", "75.68"}));
    EXPECT_EQ(
        line("SELECT 0 AS Price, Amount FROM StockCheck WHERE CheckID = :ID", count.id("CheckID"))
            .second,
        "75.68");
    // Each line's amount is its ledger row's to the cent.
    auto ledger = s().ExecQuery("SELECT F.EntryTypeID, F.Qty, F.Price, " +
                                TStockService::LedgerBalanceSql("F", "BalStockQty") +
                                " AS BalStockQty FROM BillLineFlow F"
                                " WHERE F.EntryTypeID IN ('TAKE', 'CHECK') ORDER BY F.EntryTypeID");
    // Sorted by kind, CHECK comes before TAKE. The first row read is therefore the count's and the
    // one after Next() the take-out's.
    ASSERT_EQ(ledger->RecordCount(), 2);
    EXPECT_EQ(TqmCurrency::FromDouble(RoundToEx(ledger->AsFloat("Price") * 4.5, -2)).ToString(),
              "75.68");
    EXPECT_DOUBLE_EQ(ledger->AsFloat("BalStockQty"), 4.5);
    ledger->Next();
    // An outgoing row has a negative quantity, -4 here, so it is negated before it is set against
    // the document's positive amount.
    EXPECT_EQ(
        TqmCurrency::FromDouble(RoundToEx(-ledger->AsFloat("Qty") * ledger->AsFloat("Price"), -2))
            .ToString(),
        "67.27");
    // A full run puts back an amount changed behind the ledger's back.
    exec("UPDATE StockTakeLine SET Amount = 1");
    // The full run works through the ledger whether or not anything is queued, and writes the
    // lines anew from it, so the 1 set above becomes 67.27 again.
    TStockService::CalculateAllProductCost(true);
    EXPECT_EQ(line("SELECT Price, Amount FROM StockTakeLine WHERE TakeID = :ID", out.id("TakeID")),
              (Priced{"16.8182", "67.27"}));
}

// A count states what was on the shelf when it was typed: a take-out typed
// after it on the same day stands after it in the ledger, whatever its
// number and kind, so the count reopened still shows what was counted and the
// room holds the count less the take-out. A take-out typed before it stands
// before it, and a morning receipt or the count saved again later keep their
// places. The quantities are right at once, and the costing (the cost run or
// the cost thread) leaves them as they are.
class CountInTheDayTest : public StockDocServiceTest {
protected:
    // Saves a take-out from room A and returns its key. A failed save is reported with EXPECT,
    // since the ASSERT macros of googletest can leave only functions that return nothing.
    QString saveTake(const QString& docNo, double quantity, int d = 1)
    {
        Doc out(TStockTakeService::GetStockTakeByID(QString()),
                TStockTakeService::GetStockTakeLinesByID(QString()));
        out.set("DocNo", docNo).set("DocDate", day(d)).set("StockID", "A");
        out.line("P1U1", quantity);
        EXPECT_TRUE(TStockTakeService::SaveStockTake(out.head.get(), out.lines.get(), "TAKE"));
        return out.id("TakeID");
    }

    // Saves a count of room A and returns its key. The argument bookShown is what the window would
    // have read; the save books against the ledger of its own moment, so the two may differ.
    QString saveCount(const QString& docNo, double counted, double bookShown, int d = 1)
    {
        Doc count(TStockCheckService::GetStockCheckByID(QString()),
                  TStockCheckService::GetStockCheckLinesByID(QString()));
        count.set("DocNo", docNo).set("DocDate", day(d)).set("StockID", "A");
        count.line("P1U1", counted, 0, bookShown);
        EXPECT_TRUE(
            TStockCheckService::SaveStockCheck(count.head.get(), count.lines.get(), "CHECK"));
        return count.id("CheckID");
    }

    // What the count window would show for the count's goods: the books
    // before it, the counted quantity and the difference in the ledger.
    std::tuple<double, double, double> shown(const QString& checkID)
    {
        // The lookup further down is given the count's own number, date, kind and key, so it
        // answers for the place just before this count. That figure must equal the book quantity
        // stored on the line, or the reopened window would contradict the document.
        auto lines = TStockCheckService::GetStockCheckLinesViewByID(checkID);
        EXPECT_EQ(lines->RecordCount(), 1);
        auto head = TStockCheckService::GetStockCheckByID(checkID);
        auto books = TStockService::GetLastBalStockItem(
            "A", "P1", head->AsString("DocNo"), head->AsDateTime("DocDate"), "CHECK", checkID);
        EXPECT_FALSE(books->IsEmpty());
        EXPECT_DOUBLE_EQ(books->AsFloat("BalStockQty"), lines->AsFloat("BookQuantity"));
        // For a count of 7 against 10 on the books this is 10, 7 and -3, the last one read from
        // the ledger row.
        return {lines->AsFloat("BookQuantity"), lines->AsFloat("Quantity"), lines->AsFloat("Qty")};
    }

    // The ledger of the room in its order: number, quantity and the running
    // balance, each balance the one before it plus its quantity.
    QStringList ledger()
    {
        // The sorting must follow the ledger's own order: date, phase of the day, rank of the
        // kind, number, then the keys of line and row. With any other order the running sum below
        // would part from the balances the service computes.
        auto ds = s().ExecQuery(
            "SELECT F.DocNo, F.Qty, " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
            " AS BalStockQty FROM BillLineFlow F"
            " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID WHERE F.StockID = 'A'"
            " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID,"
            " F.LineFlowID");
        QStringList rows;
        double balance = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            // The balance is added up here independently, starting from an empty room, and
            // compared with the service's figure row by row. A failure names the document at which
            // the two part.
            balance += ds->AsFloat("Qty");
            EXPECT_DOUBLE_EQ(ds->AsFloat("BalStockQty"), balance)
                << ds->AsString("DocNo").toStdString();
            // A row reads like "PD001 -3 7": number, quantity, balance after it. Text makes a
            // wrong order visible in the failure message.
            rows << QStringLiteral("%1 %2 %3")
                        .arg(ds->AsString("DocNo"))
                        .arg(ds->AsFloat("Qty"))
                        .arg(ds->AsFloat("BalStockQty"));
        }
        return rows;
    }

    // Waits for the cost thread to work off the queue (the patience bounds
    // only a hang), or runs the costing by hand.
    void costAll(bool automatic)
    {
        if (!automatic) {
            cost();
            return;
        }
        QElapsedTimer timer;
        timer.start();
        // Looks every 20 ms for at most two minutes. An empty queue is not enough by itself, as
        // the thread may still be busy with a run; the wait ends when nothing is queued and
        // nothing is running.
        while (timer.elapsed() < 120000) {
            if (count("SELECT COUNT(*) FROM CostCalcTask") == 0 &&
                !TCostCalcTaskThread::GetTask()->IsCalcing())
                return;
            QThread::msleep(20);
        }
        // Records the failure without leaving the test, so the quantities checked afterwards are
        // still reported.
        ADD_FAILURE() << "the cost thread left its queue";
    }

    // One day's scenario, run once with the costing called by hand and once with the cost thread
    // at work; the expected quantities are the same for both.
    void theDay(bool automatic);
};

// Plays the day in the order of typing: receipt, take-out, count, a later take-out with a lower
// number, corrections, a second count, costing, and the rebuilding of a lost row. After each stage
// the count must still show 10, 7 and -3, so a step that moves it is found where it happens.
void CountInTheDayTest::theDay(bool automatic)
{
    // Set before the first save, since the saves that follow are to run under the costing mode
    // being tested.
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = automatic;
    if (automatic)
        TCostCalcTaskThread::Start(std::chrono::hours(1)); // woken by each commit

    Doc in = receipt(1, "CG001");
    in.line("P1U1", 12, 15);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    saveTake("LL001", 2);
    // The count's window reads what every movement typed before it left.
    auto books = TStockService::GetLastBalStockItem("A", "P1", "PD001", day(1), "CHECK");
    // The count is not saved yet, so no key is passed and the place asked for is the end of what
    // has been typed: 12 - 2 = 10.
    ASSERT_FALSE(books->IsEmpty());
    EXPECT_DOUBLE_EQ(books->AsFloat("BalStockQty"), 10);
    const QString check = saveCount("PD001", 7, 10);
    // 7 counted against 10 on the books gives a difference of -3.
    EXPECT_EQ(shown(check), std::make_tuple(10.0, 7.0, -3.0));

    // Typed after the count, numbered before every other document of the
    // day: it stands after the count all the same.
    saveTake("LL000", 2);
    // Had the number decided, LL000 would stand before the count and its books would read 8
    // instead of 10.
    EXPECT_EQ(shown(check), std::make_tuple(10.0, 7.0, -3.0));
    // The count left 7 on the shelf, and the take-out of 2 after it leaves 5.
    EXPECT_DOUBLE_EQ(onHand("A"), 5);
    const QStringList day1{"CG001 12 12", "LL001 -2 10", "PD001 -3 7", "LL000 -2 5"};
    EXPECT_EQ(ledger(), day1);

    // The morning receipt corrected after the count (another price) and the
    // count saved again: both keep their places.
    auto head = TReceiveService::GetReceiveByID(in.id("ReceiveID"));
    auto lines = TReceiveService::GetReceiveLinesByID(in.id("ReceiveID"));
    lines->Edit();
    // The amount must go along with the price: 12 pieces at 16 are 192. The quantity stays, so no
    // balance may move.
    lines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(16)));
    lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(192)));
    lines->Post();
    ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));
    auto countHead = TStockCheckService::GetStockCheckByID(check);
    auto countLines = TStockCheckService::GetStockCheckLinesByID(check);
    // The count is saved again just as it was loaded, after LL000 has been posted. If this save
    // gave it a new place at the end of the day, its books would be 12 - 2 - 2 = 8 and its
    // difference -1.
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(countHead.get(), countLines.get(), "CHECK"));
    EXPECT_EQ(shown(check), std::make_tuple(10.0, 7.0, -3.0));
    EXPECT_EQ(ledger(), day1);

    // A second count of the day reads the shelf after all of them.
    const QString second = saveCount("PD002", 4.5, 5);
    // The second count starts from the 5 that LL000 left, so 4.5 books a loss of a half.
    EXPECT_EQ(shown(second), std::make_tuple(5.0, 4.5, -0.5));
    EXPECT_DOUBLE_EQ(onHand("A"), 4.5);

    // The costing brings the costs and leaves every quantity.
    costAll(automatic);
    // The same checks as before the costing: a run that wrote balances or differences of its own
    // would show here.
    EXPECT_EQ(shown(check), std::make_tuple(10.0, 7.0, -3.0));
    EXPECT_EQ(shown(second), std::make_tuple(5.0, 4.5, -0.5));
    EXPECT_EQ(ledger(), day1 + QStringList{"PD002 -0.5 4.5"});
    EXPECT_DOUBLE_EQ(onHand("A"), 4.5);
    // Counted 7 at the receipt's 16.
    EXPECT_DOUBLE_EQ(
        VarToDouble(s().ExecQueryScale("SELECT Amount FROM StockCheckLine WHERE CheckID = :ID",
                                       TqmParameters().Add("ID", check))),
        112);

    // The full cost run first puts back the ledger rows the documents lost:
    // the count's row comes back in its place.
    exec("DELETE FROM BillLineFlow WHERE EntryID = :ID AND EntryTypeID = 'CHECK'",
         TqmParameters().Add("ID", check));
    // The rebuilding has to come before the cost run, which can cost only rows that are in the
    // ledger.
    ASSERT_TRUE(TStockService::RebuildBillLineFlow());
    ASSERT_TRUE(TStockService::CalculateAllProductCost(true));
    // The phase that kept the count between LL001 and LL000 was stored on the deleted row too, so
    // getting the same list back shows that the place is found again from what the documents keep.
    EXPECT_EQ(ledger(), day1 + QStringList{"PD002 -0.5 4.5"});
    EXPECT_EQ(shown(check), std::make_tuple(10.0, 7.0, -3.0));
}

// No thread is started here, so nothing is costed until the scenario asks for it and the earlier
// checks see the postings alone.
TEST_P(CountInTheDayTest, ManualCosting)
{
    theDay(false);
}

// The cost thread is woken by the commits and may be costing while the scenario goes on, so the
// quantities have to hold in the middle of a run as well as after it.
TEST_P(CountInTheDayTest, AutomaticCosting)
{
    theDay(true);
}

// Two stations, one saving a count and the other a take-out of the same
// goods at the same moment: whichever comes second stands after the other,
// and the count's book quantity is the room's balance at its place, so the
// room holds what was counted, less the take-out only when it came after.
TEST_P(CountInTheDayTest, ACountAndATakeOutSavedAtOnceTakeTheirPlacesInTurn)
{
    // Each station writes just its own variable, and the check reads both once the stations are
    // through.
    QString check, take;
    double before = 0; // the room before the day's receipt
    // Four rounds with two stations: the first function prepares a round, the second is what the
    // stations do at the same time, and the third checks the result.
    RunRaceRounds(
        4, 2,
        [&](int round) {
            // Each round has a day of its own, so what earlier rounds left stands wholly before
            // it, and the balance at the round's start is the figure carried in "before".
            Doc in = receipt(round + 1, QStringLiteral("CG%1").arg(round));
            in.line("P1U1", 10, 15);
            ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
        },
        [&](int station, int round) {
            // Both stations work from the state before the other's save: the count is handed the
            // 10 of the receipt on top of what was there, whether or not the take-out gets in
            // first.
            if (station == 0)
                check = saveCount(QStringLiteral("PD%1").arg(round), 7, before + 10, round + 1);
            else
                take = saveTake(QStringLiteral("LL%1").arg(round), 2, round + 1);
        },
        [&](int, const std::vector<std::string>& errors) {
            // One text for each station; an empty one means that it ended without an error.
            // Neither save may fail because the other was under way.
            EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
            // The phase stored on the ledger row tells which document got its place first. Nothing
            // else would show it, since the date is the same for both.
            const auto phase = [](const QString& id, const char* type) {
                return count("SELECT MIN(DayPhase) FROM BillLineFlow WHERE EntryID = :E"
                             " AND EntryTypeID = :T",
                             TqmParameters().Add("E", id).Add("T", QString::fromLatin1(type)));
            };
            const bool takeFirst = phase(take, "TAKE") < phase(check, "CHECK");
            // In the first round the room holds 10. If the take-out came first the count finds 8
            // and books -1; if the count came first it finds 10 and books -3.
            const double book = before + 10 - (takeFirst ? 2 : 0);
            EXPECT_EQ(shown(check), std::make_tuple(book, 7.0, 7 - book));
            // Called for the checks inside it, which compare the running balance of the room row
            // by row; the list itself is not needed.
            ledger();
            // A count that came last leaves the 7 counted, and a take-out after it leaves 5. The
            // next round builds on this figure.
            before = takeFirst ? 7 : 5;
            EXPECT_DOUBLE_EQ(onHand("A"), before);
        });
}

// A derived fixture is a suite of its own for googletest: without this line its tests would not
// run on any engine, and the tests of the base fixture are not repeated under it.
QM_INSTANTIATE_BOOK_TESTS(CountInTheDayTest);

// Lines handed in without their header are refused, every kind alike, and
// nothing of them is stored.
TEST_P(StockDocServiceTest, ADocumentWithoutItsHeaderIsRefused)
{
    const QString refusal = "单据没有表头，不能保存！";
    // The saves of the services differ in their parameters, so each is wrapped into one form
    // taking header and lines. A new kind of document is covered by adding an entry here.
    const std::vector<std::pair<std::string, std::function<bool(TqmDataSet*, TqmDataSet*)>>> kinds =
        {
            {"receipt",
             [](TqmDataSet* h, TqmDataSet* l) {
                 return TReceiveService::SaveReceive(h, l, "RECEIVE");
             }},
            {"transfer",
             [](TqmDataSet* h, TqmDataSet* l) {
                 return TStockTransferService::SaveStockTransfer(h, l, "TRANSFER");
             }},
            {"count",
             [](TqmDataSet* h, TqmDataSet* l) {
                 return TStockCheckService::SaveStockCheck(h, l, "CHECK");
             }},
            {"issue", [](TqmDataSet* h,
                         TqmDataSet* l) { return TStockTakeService::SaveStockTake(h, l, "TAKE"); }},
            {"cost adjustment",
             [](TqmDataSet* h, TqmDataSet* l) {
                 return TCostAdjustService::SaveCostAdjust(h, l, "Adjust");
             }},
        };
    for (const auto& [kind, save] : kinds) {
        SCOPED_TRACE(kind);
        // A receipt's datasets are handed to all kinds, the transfer and the cost adjustment
        // included. That is enough because the refusal has to come before any column of the header
        // matters.
        Doc in = receipt(1, "CG001");
        in.line("P1U1", 10, 2);
        in.head->Delete();
        // A header can be missing in two ways, as a dataset whose row was deleted or as no dataset
        // at all; both must end in the same message.
        for (TqmDataSet* head : {in.head.get(), static_cast<TqmDataSet*>(nullptr)}) {
            try {
                save(head, in.lines.get());
                // Reached only when the save returned, whatever it returned: a plain false is not
                // accepted in place of the exception.
                ADD_FAILURE() << "saved without a header";
            } catch (const EServiceException& e) {
                EXPECT_EQ(e.message(), refusal);
            }
        }
    }
    // Checked once after the loop, so a row left by any of the kinds would be found.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ReceiveLine"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BillLineFlow"), 0);
}

// The first line could be posted and the second cannot, as its unit does not exist. Header, lines
// and the good line's posting must all be taken back with it, which holds only while the save does
// everything in one transaction.
TEST_P(StockDocServiceTest, PostingErrorLeavesNothingOfTheSave)
{
    Doc in = receipt(1, "CG001");
    in.line("P1U1", 10, 2);
    in.lines->Append();
    in.lines->SetValue("ProductID", "P1");
    // This line is built by hand, since line() would take the product from the first two
    // characters of the unit key and look for "NO".
    in.lines->SetValue("UnitID", "NOUNIT");
    in.lines->SetValue("Quantity", 1.0);
    in.lines->Post();
    EXPECT_THROW(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"),
                 TqmException);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Receive"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ReceiveLine"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BillLineFlow"), 0);
}

// A save called inside an open transaction must not commit it. Were one of them to do so, the
// rollback at the end of its turn would come too late and its document would be counted below.
TEST_P(StockDocServiceTest, SavesJoinTheCallersTransactionAndLeaveItsEndToIt)
{
    // Every kind, the transfer and count included, commits only what it
    // opened: the caller's rollback takes the document and its rows back.
    for (const auto& save : std::vector<std::function<void()>>{
             [] {
                 Doc move(TStockTransferService::GetStockTransferByID(QString()),
                          TStockTransferService::GetStockTransferLinesByID(QString()));
                 move.set("DocNo", "DB1").set("DocDate", day(3)).set("StockFromID", "A");
                 move.set("StockToID", "B").line("P1U1", 5);
                 TStockTransferService::SaveStockTransfer(move.head.get(), move.lines.get(),
                                                          "TRANSFER");
             },
             [] {
                 Doc c(TStockCheckService::GetStockCheckByID(QString()),
                       TStockCheckService::GetStockCheckLinesByID(QString()));
                 c.set("DocNo", "PD1").set("DocDate", day(3)).set("StockID", "A");
                 // The room is empty, so 3 counted is a difference and the count has a ledger row
                 // that the rollback must take back.
                 c.line("P1U1", 3, 0, 1);
                 TStockCheckService::SaveStockCheck(c.head.get(), c.lines.get(), "CHECK");
             },
             [] {
                 Doc a(TCostAdjustService::GetCostAdjustByID(QString()),
                       TCostAdjustService::GetCostAdjustLinesByID(QString()));
                 a.set("DocNo", "TJ1").set("DocDate", day(3)).line("P1U1", 3, 1);
                 TCostAdjustService::SaveCostAdjust(a.head.get(), a.lines.get(), "Adjust");
             }}) {
        ASSERT_TRUE(s().BeginTrans());
        save();
        // Still open after the save: the service neither committed nor rolled back what the caller
        // had begun.
        EXPECT_TRUE(s().InTransaction());
        s().RollbackTrans();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM StockTransfer"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM StockCheck"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CostAdjust"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BillLineFlow"), 0);
}

TEST_P(StockDocServiceTest, AuditMarkNamesTheCheckerAndLeavesTheLedger)
{
    Doc in = receipt(1, "CG001");
    in.line("P1U1", 10, 2);
    ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
    const QString id = in.id("ReceiveID");
    // The rows are compared as a whole before and after the audit mark, since marking a document
    // must not post anything.
    const auto before = flowsOf(id, "RECEIVE");

    ASSERT_TRUE(TReceiveService::Checked(id, true));
    auto head = TReceiveService::GetReceiveViewByID(id);
    EXPECT_EQ(head->AsInteger("IsChecked"), 1);
    // The checker is not passed to the service; it is the user the fixture logged in, and the name
    // comes from that user's row.
    EXPECT_EQ(head->AsString("CheckerID"), "U1");
    EXPECT_EQ(head->AsString("CheckerName"), "王会计");
    EXPECT_EQ(flowsOf(id, "RECEIVE"), before);

    ASSERT_TRUE(TReceiveService::Checked(id, false));
    head = TReceiveService::GetReceiveByID(id);
    EXPECT_EQ(head->AsInteger("IsChecked"), 0);
    // Taking the mark away also clears who had set it.
    EXPECT_EQ(head->AsString("CheckerID"), "");
}

// The cases run in order on the same book, so rows planted for one are still there for the next.
// The receipt CG001 saved before the loop is what the first two collide with, and the return that
// goes through is counted at the end.
TEST_P(StockDocServiceTest, ANumberIsItsKindsOnceAndAnAuditMeanwhileRefusesTheSave)
{
    // The result of the save is not looked at, because a refused number shows as an exception,
    // which the loop below catches.
    auto saveReceive = [](const QString& type, const QString& docNo) {
        Doc d = receipt(1, docNo);
        d.line("P1U1", 1, 2);
        TReceiveService::SaveReceive(d.head.get(), d.lines.get(), type);
        return d.id("ReceiveID");
    };
    auto saveAdjust = [](const QString& docNo) {
        Doc d(TCostAdjustService::GetCostAdjustByID(QString()),
              TCostAdjustService::GetCostAdjustLinesByID(QString()));
        d.set("DocNo", docNo).set("DocDate", day(1));
        TCostAdjustService::SaveCostAdjust(d.head.get(), d.lines.get(), "Adjust");
    };
    const QString first = saveReceive("RECEIVE", "CG001");
    struct Case {
        const char* what;
        std::function<void()> save;
        // Whether the save must throw. It is checked on both paths, so a save that wrongly passes
        // fails the test just as one that is wrongly refused.
        bool refused;
    } cases[] = {
        {"a second receipt of the number", [&] { saveReceive("RECEIVE", "CG001"); }, true},
        {"in other letter case", [&] { saveReceive("RECEIVE", "cg001"); }, true},
        {"a return of the number", [&] { saveReceive("RECEIVE_RETURN", "CG001"); }, false},
        {"a number a bill holds",
         [&] {
             // The bill's row is planted directly and its number then typed in small letters, so
             // one case covers both the other table and the letter case.
             s().Execute("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID)"
                         " VALUES ('B1', 'XS202612160001', 'DINING_BILL')");
             saveReceive("RECEIVE", "xs202612160001");
         },
         true},
        {"a number a payment holds",
         [&] {
             s().Execute("INSERT INTO Payment (PaymentID, DocNo, EntryTypeID)"
                         " VALUES ('F1', 'FK001', 'PAYMENT')");
             saveReceive("RECEIVE_RETURN", "FK001");
         },
         true},
        {"a cost adjustment twice",
         [&] {
             // Cost adjustments are outside the rule: the same number twice is accepted.
             saveAdjust("TJ1");
             saveAdjust("TJ1");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.save();
            // Reached only when nothing was thrown, so a case marked as refused fails here.
            EXPECT_FALSE(c.refused);
        } catch (const TqmException& e) {
            EXPECT_TRUE(c.refused) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("单据编号重复，已有 单据编号:")));
        }
    }
    // Just two documents got in: the first receipt and the return that shares its number.
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM Receive")), 2);

    // The receipt saved again as read before another station audited it:
    // refused, and the ledger as it was.
    const TStockDocKept unaudited{false};
    // The audit happens after the state "not audited" was noted, just as if another station had
    // done it while the window was open.
    ASSERT_TRUE(TReceiveService::Checked(first, true));
    auto head = TReceiveService::GetReceiveByID(first);
    auto lines = TReceiveService::GetReceiveLinesByID(first);
    lines->First();
    lines->Edit();
    lines->SetValue("Quantity", 5);
    lines->Post();
    // The last argument tells the save what the window had read. It no longer matches the stored
    // mark, so the save is refused instead of overwriting an audited receipt.
    EXPECT_THROW(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE", &unaudited),
                 TqmConcurrencyException);
    EXPECT_EQ(flowsOf(first, "RECEIVE").size(), 1);
    // The line still has the 1 it was first saved with, not the 5 typed.
    EXPECT_EQ(
        VarToDouble(s().ExecQueryScale("SELECT Quantity FROM ReceiveLine WHERE ReceiveID = :R",
                                       TqmParameters().Add("R", first))),
        1);
}

TEST_P(StockDocServiceTest, PriceSuggestions)
{
    // Never received: the minimum unit's purchase price.
    auto view = TProductService::GetProductPurchasePriceViewByID("P1", "CG005", day(5));
    ASSERT_EQ(view->RecordCount(), 1);
    // With no receipt to go by, the suggestion falls back on the unit's own purchase price of 2.5.
    EXPECT_DOUBLE_EQ(view->AsFloat("RLPrice"), 2.5);
    EXPECT_EQ(view->AsString("CodeName"), "01 - 大米");
    EXPECT_EQ(view->AsString("UnitName"), "斤");
    // No fallback exists for the cost: goods that were never costed give an empty value, not zero.
    EXPECT_TRUE(
        TProductService::GetProductCostViewByID("P1", "LL001", day(5), "TAKE")->IsNull("BalPrice"));

    Doc first = receipt(3, "CG001");
    // The suggestion is for the minimum unit, so a bag at 36 counts as 36 / 12 = 3.
    first.line("P1U12", 1, 36); // 3 a piece
    ASSERT_TRUE(TReceiveService::SaveReceive(first.head.get(), first.lines.get(), "RECEIVE"));
    Doc second = receipt(5, "CG003");
    second.line("P1U1", 10, 4);
    ASSERT_TRUE(TReceiveService::SaveReceive(second.head.get(), second.lines.get(), "RECEIVE"));
    cost();

    // Before the document: an earlier day, or the same day and a lower number.
    const std::vector<std::tuple<int, QString, double>> cases = {
        {5, "CG002", 3}, {5, "CG004", 4}, {6, "CG001", 4}, {3, "CG001", 2.5}};
    // On the 5th, CG002 sees just the bag of the 3rd (3), while CG004 also sees CG003 of its own
    // day (4). On the 6th the lower number CG001 does not matter, as the day is later (4). CG001
    // on the 3rd does not see itself, so the purchase price answers (2.5).
    for (const auto& [d, docNo, price] : cases)
        EXPECT_DOUBLE_EQ(TProductService::GetProductPurchasePriceViewByID("P1", docNo, day(d))
                             ->AsFloat("RLPrice"),
                         price)
            << docNo.toStdString() << " on " << d;

    view = TProductService::GetProductCostViewByID("P1", "LL001", day(6), "TAKE");
    // One bag of 12 and 10 pieces are 22 in minimum units.
    EXPECT_DOUBLE_EQ(view->AsFloat("BalQty"), 22);
    // 76 paid for 22 pieces is 3.4545..., the weighted average and not the mean of 3 and 4. The
    // tolerance allows for a cost kept to four decimals.
    EXPECT_NEAR(view->AsFloat("BalPrice"), (36 + 40) / 22.0, 1e-4);
}

// Both stations save the whole document from what they loaded, so neither may know the other's
// line. A save that took every posting without a line in its own dataset for a removed one would
// delete the other station's row.
TEST_P(StockDocServiceTest, TwoStationsAddingLinesToOneReceiptAtOncePostEveryLine)
{
    QString id;
    RunRaceRounds(
        4, 2,
        [&](int round) {
            // A new receipt with a number of its own for each round, since a second one of the
            // same number would be refused.
            Doc in = receipt(1, QStringLiteral("CG%1").arg(round));
            in.line("P1U1", 10, 2);
            ASSERT_TRUE(TReceiveService::SaveReceive(in.head.get(), in.lines.get(), "RECEIVE"));
            id = in.id("ReceiveID");
        },
        [&](int station, int) {
            // Each station adds a line of its own to the document as it
            // loaded it, before the other's save.
            auto head = TReceiveService::GetReceiveByID(id);
            auto lines = TReceiveService::GetReceiveLinesByID(id);
            lines->Append();
            lines->SetValue("ProductID", "P1");
            lines->SetValue("UnitID", "P1U12");
            // One bag from the first station and two from the second, so the two new lines can be
            // told apart by quantity.
            lines->SetValue("Quantity", 1.0 + station);
            lines->Post();
            TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE");
        },
        [&](int, const std::vector<std::string>& errors) {
            // Both lines stand, and every line of the document is posted
            // once: the later save does not take the other's new row for
            // one of a removed line.
            EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
            // The line of the first save and one from each station.
            EXPECT_EQ(count("SELECT COUNT(*) FROM ReceiveLine WHERE ReceiveID = :E",
                            TqmParameters().Add("E", id)),
                      3);
            auto lines =
                s().ExecQuery("SELECT L.ReceiveLineID, L.Quantity, COUNT(F.LineFlowID) AS Rows,"
                              " SUM(F.UnitQty) AS Posted FROM ReceiveLine L"
                              " LEFT JOIN BillLineFlow F ON F.EntryID = L.ReceiveID"
                              " AND F.EntryLineID = L.ReceiveLineID"
                              " WHERE L.ReceiveID = :E GROUP BY L.ReceiveLineID, L.Quantity",
                              TqmParameters().Add("E", id));
            // The join keeps lines without a posting, which then show 0 rows, and a line posted
            // twice shows 2; both fail here.
            for (lines->First(); !lines->Eof(); lines->Next()) {
                EXPECT_EQ(lines->AsInteger("Rows"), 1);
                EXPECT_DOUBLE_EQ(lines->AsFloat("Posted"), lines->AsFloat("Quantity"));
            }
            // The query above starts from the lines and cannot see a posting whose line does not
            // exist. Comparing the totals finds such a row.
            EXPECT_EQ(count("SELECT COUNT(*) FROM BillLineFlow WHERE EntryID = :E",
                            TqmParameters().Add("E", id)),
                      lines->RecordCount());
        });
}

// ---------------------------------------------------------------------------
// Suppliers

TEST_P(StockDocServiceTest, SuppliersWithTheirNormalContact)
{
    auto type = TSupplierService::GetSupplierTypeByID(QString());
    type->Append();
    type->SetValue("Code", "01");
    type->SetValue("Name", "粮油");
    ASSERT_TRUE(TSupplierService::SaveSupplierType(type.get()));
    // The key is filled in by the save, and the supplier below refers to it.
    const QString typeID = type->AsString("SupplierTypeID");
    ASSERT_FALSE(typeID.isEmpty());
    // A second type must not make the supplier appear twice.
    exec("INSERT INTO SupplierType (SupplierTypeID, Code, Name) VALUES ('T2', '02', '蔬菜')");

    auto supplier = TSupplierService::GetSupplierByID(QString());
    supplier->Append();
    supplier->SetValue("Code", "S01");
    supplier->SetValue("Name", "丰收粮行");
    supplier->SetValue("SupplierTypeID", typeID);
    auto contacts = TSupplierService::GetContactBySupplierID(QString());
    // Two contacts, of which the second is marked as the normal one, so a view that merely took
    // the first row would show the wrong person.
    for (const auto& [name, normal] : {std::pair{"张三", 0}, std::pair{"李四", 1}}) {
        contacts->Append();
        contacts->SetValue("Contact", QString::fromUtf8(name));
        contacts->SetValue("TelePhone", normal ? "13800000000" : "010-1");
        contacts->SetValue("IsNormal", normal);
        contacts->Post();
    }
    ASSERT_TRUE(TSupplierService::SaveSupplier(supplier.get(), contacts.get()));
    const QString id = supplier->AsString("SupplierID");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(TSupplierService::GetContactBySupplierID(id)->RecordCount(), 2);
    EXPECT_EQ(TSupplierService::GetSupplierNameByID(id), "丰收粮行");
    // An unknown key gives an empty name and no error.
    EXPECT_EQ(TSupplierService::GetSupplierNameByID("nobody"), "");

    auto view = TSupplierService::GetSupplierViewByID(id);
    // One row, although the supplier has two contacts and the book two supplier types: a join
    // without the right condition would multiply it.
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("SupplierTypeName"), "粮油");
    EXPECT_EQ(view->AsString("Contact"), "李四");
    EXPECT_EQ(view->AsString("TelePhone"), "13800000000");
    const QString normal = TSupplierService::GetNormalContactID(id);
    EXPECT_EQ(TSupplierService::GetContactByID(normal)->AsString("Contact"), "李四");

    exec("UPDATE SupplierContact SET IsNormal = 0");
    // With no contact marked there is no normal contact, and neither of the two is chosen in its
    // place.
    EXPECT_EQ(TSupplierService::GetNormalContactID(id), "");
    view = TSupplierService::GetSupplierViewByID(id);
    // The supplier must stay in the view with its contact fields blank; requiring a normal contact
    // would make it vanish.
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("Contact"), "");

    // A recycled supplier shows only when a document names it, marked.
    exec("INSERT INTO Supplier (SupplierID, Code, Name, IsDelete) VALUES ('OLD', 'S09', "
         "'旧供应商', 1)");
    EXPECT_EQ(TSupplierService::GetSupplierViewAll()->RecordCount(), 1);
    // Keys passed here are added to the list even when the supplier is deleted, so a document that
    // refers to one can still show its name.
    auto all = TSupplierService::GetSupplierViewAll({"OLD"});
    ASSERT_EQ(all->RecordCount(), 2);
    ASSERT_TRUE(all->Locate({"SupplierID"}, {"OLD"}));
    EXPECT_TRUE(all->AsString("CodeName").startsWith("S09 - 旧供应商"));
    EXPECT_TRUE(all->AsString("CodeName").contains("已删除"))
        << all->AsString("CodeName").toStdString();
    EXPECT_EQ(TSupplierService::GetSupplierTypeViewAll()->RecordCount(), 2);
}

// ---------------------------------------------------------------------------
// Supplier payments

class PaymentTest : public StockDocServiceTest {
protected:
    void SetUp() override
    {
        StockDocServiceTest::SetUp();
        // The return in the base SetUp leaves only that function, so a skipped test has to be
        // recognised again before anything is inserted.
        if (IsSkipped())
            return;
        // One receipt of 100 and two returns of 50, on three days in a row. Returns are stored
        // with a positive amount too; their sign comes from the kind when they are listed for
        // payment.
        addReceipt("R1", "CG0001", "RECEIVE", 100, 10);
        addReceipt("C1", "CT0001", "RECEIVE_RETURN", 50, 11);
        addReceipt("C2", "CT0002", "RECEIVE_RETURN", 50, 12);
    }

    static void addReceipt(const QString& id, const QString& docNo, const QString& type,
                           double amount, int d, int checked = 1)
    {
        // The header is written directly, with no lines and no ledger rows. Payments are tested
        // here against the header's amount, kind, supplier and audit mark alone.
        exec("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, Amount, StockID,"
             " SupplierID, IsChecked) VALUES (:ID, :No, :D, :T, :A, 'A', 'S1', :C)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("No", docNo)
                 .Add("D", day(d))
                 .Add("T", type)
                 .Add("A", amount)
                 .Add("C", checked));
    }

    // A new payment of the lines (receipt, amount); its ID.
    static QString pay(const QList<std::pair<QString, double>>& lines)
    {
        // Saves a payment of the given lines and returns its key. The amount for a return is
        // passed as negative, since that money comes back.
        auto head = TPaymentService::GetPaymentByID(QString());
        head->Append();
        // Each payment its own number: a save refuses one its kind holds.
        static int serial = 0;
        // The counter is static and runs on through all tests of the process, so no two payments
        // made here share a number.
        head->SetValue("DocNo", QStringLiteral("FK%1").arg(++serial));
        head->SetValue("SupplierID", "S1");
        auto ds = TPaymentService::GetPaymentLinesByID(QString());
        for (const auto& [receipt, amount] : lines) {
            ds->Append();
            ds->SetValue("ReceiveID", receipt);
            ds->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(amount)));
            ds->Post();
        }
        // The last argument lists receipts whose lines were taken off the payment; a new payment
        // has none.
        EXPECT_TRUE(TPaymentService::SavePayment(head.get(), ds.get(), {}));
        head->First();
        return head->AsString("PaymentID");
    }

    static double paid(const QString& receipt)
    {
        // The amount kept on the receipt itself, in the receipt's own sense: for a return a refund
        // of -50 reads as 50 here.
        return VarToDouble(
            s().ExecQueryScale("SELECT PaymentAmount FROM Receive WHERE ReceiveID = :R",
                               TqmParameters().Add("R", receipt)));
    }

    static QStringList listed(const QString& keyword = QString())
    {
        // The keys in the order the service lists them; a default filter sets no limits of its own
        // here.
        auto ds = TPaymentService::GetForPayReceiveView(TForPayFilter(), keyword);
        QStringList ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->AsString("ReceiveID");
        return ids;
    }
};

TEST_P(PaymentTest, PaymentsSettleReceiptsAndReturns)
{
    const QString first = pay({{"R1", 60}});
    EXPECT_DOUBLE_EQ(paid("R1"), 60);
    auto open = TPaymentService::GetForPayReceiveView(TForPayFilter());
    ASSERT_TRUE(open->Locate({"ReceiveID"}, {"R1"}));
    // 100 less the 60 paid.
    EXPECT_DOUBLE_EQ(open->AsFloat("ForPayAmount"), 40);
    EXPECT_EQ(open->AsString("isCheckedName"), "是");
    EXPECT_EQ(open->AsString("StockName"), "主仓");
    ASSERT_TRUE(open->Locate({"ReceiveID"}, {"C1"}));
    // Nothing has been refunded yet. The stored 50 of the return is shown as -50, because it
    // lowers what is owed to the supplier.
    EXPECT_DOUBLE_EQ(open->AsFloat("ForPayAmount"), -50);
    EXPECT_DOUBLE_EQ(open->AsFloat("AmountR"), -50);

    pay({{"R1", 40}});
    EXPECT_DOUBLE_EQ(paid("R1"), 100);
    // 60 and 40 cover the 100, and a settled receipt leaves the list of those to be paid.
    EXPECT_FALSE(listed().contains("R1"));
    EXPECT_EQ(TPaymentService::GetPaymentInfo("R1")->RecordCount(), 2);

    // A return of 50 refunded by -50 is settled.
    const QString refund = pay({{"C1", -50}});
    // The refund was entered as -50 and is kept as 50, the same sign as the return's own amount,
    // so the two can be compared to see that it is settled.
    EXPECT_DOUBLE_EQ(paid("C1"), 50);
    EXPECT_FALSE(listed().contains("C1"));
    auto lines = TPaymentService::GetPaymentLinesViewByID(refund);
    ASSERT_EQ(lines->RecordCount(), 1);
    EXPECT_EQ(lines->AsString("ReceiveDocNo"), "CT0001");
    EXPECT_EQ(lines->AsString("EntryTypeName"), "采购退货");
    EXPECT_DOUBLE_EQ(lines->AsFloat("ReceiveAmountR"), -50);
    EXPECT_DOUBLE_EQ(lines->AsFloat("LastPaymentAmountR"), -50);

    // The first payment's line removed and saved again: the receipt drops by 60.
    auto head = TPaymentService::GetPaymentByID(first);
    auto firstLines = TPaymentService::GetPaymentLinesByID(first);
    firstLines->First();
    firstLines->Delete();
    // The deleted line no longer names its receipt, so R1 is passed separately; that is how the
    // save knows to work out its paid amount again. 100 less the 60 taken off leaves the 40 of the
    // other payment.
    ASSERT_TRUE(TPaymentService::SavePayment(head.get(), firstLines.get(), {"R1"}));
    EXPECT_DOUBLE_EQ(paid("R1"), 40);
    EXPECT_EQ(TPaymentService::GetPaymentByID(first)->AsString("EntryTypeID"), "PAYMENT");

    // Deleting the second refund of a return refunded -30 and -20.
    pay({{"C2", -30}});
    const QString second = pay({{"C2", -20}});
    EXPECT_DOUBLE_EQ(paid("C2"), 50);
    // Deleting the payment also brings the paid amount of its receipts up to date: of the 30 and
    // 20 refunded, 30 remain.
    ASSERT_TRUE(TPaymentService::DeletePaymentUpdateAmount(second));
    EXPECT_DOUBLE_EQ(paid("C2"), 30);

    ASSERT_TRUE(TPaymentService::Checked(first, true));
    EXPECT_EQ(TPaymentService::GetPaymentViewByID(first)->AsString("CheckerName"), "王会计");
}

TEST_P(PaymentTest, ListFiltersAndKeywords)
{
    addReceipt("R2", "CG0002", "RECEIVE", 80, 20);
    // The one receipt without an audit mark; it falls inside the dates below and must still be
    // missing from all the lists.
    addReceipt("R3", "CG0003", "RECEIVE", 70, 20, 0); // not audited
    TForPayFilter filter;
    // Both ends of the range count. C1 on the 11th and R2 on the 20th at 10:15 are in, so the last
    // day has to be covered to its end, and R1 on the 10th is out.
    filter.FirstDay = QDate(2024, 5, 11);
    filter.LastDay = QDate(2024, 5, 20);
    auto ds = TPaymentService::GetForPayReceiveView(filter);
    QStringList ids;
    for (ds->First(); !ds->Eof(); ds->Next())
        ids << ds->AsString("ReceiveID");
    EXPECT_EQ(ids, (QStringList{"C1", "C2", "R2"}));
    // The dates stay as they were and another supplier is added to the filter, so the two
    // conditions must hold together.
    filter.SupplierID = "S2";
    EXPECT_TRUE(TPaymentService::GetForPayReceiveView(filter)->IsEmpty());

    const std::vector<std::pair<QString, QStringList>> cases = {{"0002", {"C2", "R2"}},
                                                                {"100.00", {"R1"}},
                                                                {"主仓", {"R1", "C1", "C2", "R2"}},
                                                                {"2024-05-12", {"C2"}},
                                                                {"ct0001", {"C1"}},
                                                                {"' OR '1'='1", {}},
                                                                {"%", {}}};
    // A keyword is looked for in the number, the amount, the room and the date, with letter case
    // ignored. Quote and percent signs are matched as plain text, so they find nothing here.
    for (const auto& [keyword, expected] : cases)
        EXPECT_EQ(listed(keyword), expected) << keyword.toStdString();
}

// Both stations pay the same receipt at the same moment, and its paid amount must include both
// payments whichever save comes second.
TEST_P(PaymentTest, TwoPaymentsOfOneReceiptSavedAtOnceBothCount)
{
    // Only the payment lines are cleared between rounds. The paid amount on R1 keeps its old
    // value, so the saves must work it out from the lines: adding to the old figure would give 42
    // in the second round.
    RunRaceRounds(
        4, 2, [](int) { exec("DELETE FROM PaymentLine"); },
        [](int station, int) {
            auto head = TPaymentService::GetPaymentByID(QString());
            head->Append();
            auto lines = TPaymentService::GetPaymentLinesByID(QString());
            lines->Append();
            lines->SetValue("ReceiveID", "R1");
            // The first station pays 10 and the second 11. The different amounts show which one is
            // missing when the sum is wrong.
            lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(10 + station)));
            lines->Post();
            TPaymentService::SavePayment(head.get(), lines.get(), {});
        },
        [](int, const std::vector<std::string>& errors) {
            EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
            // 10 + 11. A save that overlooked the other would leave 10 or 11.
            EXPECT_DOUBLE_EQ(paid("R1"), 21);
        });
}

// The base fixture's own tests; the two derived fixtures are instantiated separately.
QM_INSTANTIATE_BOOK_TESTS(StockDocServiceTest);
QM_INSTANTIATE_BOOK_TESTS(PaymentTest);
