// Moving a party to another table, a dish to another table's bill, and
// merging tables for one checkout, on both engines.
#include "TestBook.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmSession.h"

#include <QSet>
#include <latch>
#include <thread>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));

} // namespace

class DiningTableChangeTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        for (const char* id : {"A01", "A02", "A03", "A04", "A05"})
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                 " VALUES (:ID, :ID, :Name, 'TT1')",
                 TqmParameters().Add("ID", id).Add("Name", QString("桌%1").arg(id)));
    }
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QString text(const QString& sql, const QString& id)
    {
        return VarToString(s().ExecQueryScale(sql, TqmParameters().Add("ID", id)));
    }
    static QString tableStatus(const QString& tableID)
    {
        return text("SELECT DiningStatus || '/' || DiningBillID FROM DiningTable"
                    " WHERE TableID = :ID",
                    tableID);
    }
    static QString billTable(const QString& billID)
    {
        return text("SELECT TableID FROM DiningBill WHERE BillID = :ID", billID);
    }
    // The tables the bill's lines are served at, one entry per line.
    static QStringList lineTables(const QString& billID)
    {
        TqmDataSetPtr ds = s().ExecQuery("SELECT DiningTableID FROM DiningBillLine"
                                         " WHERE BillID = :ID ORDER BY BillLineID",
                                         TqmParameters().Add("ID", billID));
        QStringList tables;
        for (int r = 0; r < ds->RecordCount(); ++r)
            tables << VarToString(ds->ValueAt(r, 0));
        return tables;
    }
    static QString merge(const QString& billID)
    {
        return text("SELECT CAST(IsMasterBill AS VARCHAR(1)) || '/' || MasterBillID"
                    " FROM DiningBill WHERE BillID = :ID",
                    billID);
    }

    // A table opened with a bill of two lines, the first a set meal with two
    // side dishes.
    static void open(const QString& tableID, const QString& billID)
    {
        exec("INSERT INTO DiningBill (BillID, DocNo, TableID, StatusID, DocDate)"
             " VALUES (:B, :B, :T, 'BILL_STATUS', :Now)",
             TqmParameters().Add("B", billID).Add("T", tableID).Add("Now", kNow));
        exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :B"
             " WHERE TableID = :T",
             TqmParameters().Add("B", billID).Add("T", tableID));
        for (int i = 1; i <= 2; ++i)
            exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, DiningTableID,"
                 " Quantity, Price, Amount, BackPrintQty, IsPackage)"
                 " VALUES (:L, :B, 'D1', :T, 2, 10, 20, 2, :Pack)",
                 TqmParameters()
                     .Add("L", QString("%1-L%2").arg(billID).arg(i))
                     .Add("B", billID)
                     .Add("T", tableID)
                     .Add("Pack", i == 1 ? 1 : 0));
        for (int k = 1; k <= 2; ++k)
            exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID,"
                 " ProductID, Quantity) VALUES (:A, :B, :L, 'D2', 1)",
                 TqmParameters()
                     .Add("A", QString("%1-A%2").arg(billID).arg(k))
                     .Add("B", billID)
                     .Add("L", billID + "-L1"));
    }

    // Everything a refused move must leave as it was.
    static QStringList snapshot()
    {
        QStringList rows;
        for (const char* sql :
             {"SELECT TableID || ':' || DiningStatus || ':' || DiningBillID FROM DiningTable"
              " ORDER BY TableID",
              "SELECT BillID || ':' || TableID FROM DiningBill ORDER BY BillID",
              "SELECT BillLineID || ':' || BillID || ':' || DiningTableID FROM DiningBillLine"
              " ORDER BY BillLineID"}) {
            TqmDataSetPtr ds = s().ExecQuery(sql);
            for (int r = 0; r < ds->RecordCount(); ++r)
                rows << VarToString(ds->ValueAt(r, 0));
        }
        return rows;
    }

    static QStringList column(const TqmDataSetPtr& ds, const QString& field)
    {
        QStringList values;
        for (int r = 0; r < ds->RecordCount(); ++r)
            values << VarToString(ds->ValueAt(r, field));
        return values;
    }
};

// The party moves with its bill, every line and both table statuses, and the
// tables' row versions rise, so stations holding the old ones are refused.
TEST_P(DiningTableChangeTest, AChangeMovesTheBillEveryLineAndBothStatuses)
{
    open("A01", "B1");
    const QByteArray srcVersion =
        TDiningService::GetDiningTableDataVersion("A01", TqmRowLock::None);
    const QByteArray dstVersion =
        TDiningService::GetDiningTableDataVersion("A02", TqmRowLock::None);

    EXPECT_TRUE(TDiningService::DiningChangeTable("A01", "A02"));

    EXPECT_EQ(tableStatus("A01"), "WAITING/");
    EXPECT_EQ(tableStatus("A02"), "DINING/B1");
    EXPECT_EQ(billTable("B1"), "A02");
    EXPECT_EQ(lineTables("B1"), (QStringList{"A02", "A02"}));
    EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID("A02"), "B1");
    EXPECT_NE(TDiningService::GetDiningTableDataVersion("A01", TqmRowLock::None), srcVersion);
    EXPECT_NE(TDiningService::GetDiningTableDataVersion("A02", TqmRowLock::None), dstVersion);
}

// Inside a caller's transaction the change joins it: rolled back, nothing of
// it stays.
TEST_P(DiningTableChangeTest, AChangeInsideARolledBackTransactionLeavesNothing)
{
    open("A01", "B1");
    const QStringList before = snapshot();
    s().BeginTrans();
    EXPECT_TRUE(TDiningService::DiningChangeTable("A01", "A02"));
    EXPECT_TRUE(s().InTransaction()) << "the caller's transaction stays open";
    s().RollbackTrans();
    EXPECT_EQ(snapshot(), before);
}

// A target that is not free refuses the change with a message naming it and
// changes nothing; a source that is unknown or has no bill moves nothing.
TEST_P(DiningTableChangeTest, AChangeOntoATableThatIsNotFreeIsRefusedAndChangesNothing)
{
    open("A01", "B1");
    open("A02", "B2");
    exec("UPDATE DiningTable SET DiningStatus = 'RESERVE' WHERE TableID = 'A03'");
    exec("UPDATE DiningTable SET DiningStatus = 'DIRTY' WHERE TableID = 'A04'");
    // Free by its status, yet pointing at a bill.
    exec("UPDATE DiningTable SET DiningBillID = 'B9' WHERE TableID = 'A05'");
    const QStringList before = snapshot();

    struct Case {
        const char* target;
        const char* message;
    };
    for (const Case& c : {Case{"A02", "餐台[A02-桌A02]不是空闲状态,不能转台"},
                          Case{"A03", "餐台[A03-桌A03]不是空闲状态,不能转台"},
                          Case{"A04", "餐台[A04-桌A04]不是空闲状态,不能转台"},
                          Case{"A05", "餐台[A05-桌A05]不是空闲状态,不能转台"},
                          Case{"A01", "餐台[A01-桌A01]不是空闲状态,不能转台"},
                          Case{"X99", "目标餐台不存在,不能转台"}}) {
        SCOPED_TRACE(c.target);
        try {
            TDiningService::DiningChangeTable("A01", c.target);
            ADD_FAILURE() << "moved onto " << c.target;
        } catch (const EServiceException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(s().InTransaction());
        EXPECT_EQ(snapshot(), before);
    }

    EXPECT_FALSE(TDiningService::DiningChangeTable("X99", "A03"));
    exec("UPDATE DiningTable SET DiningBillID = '' WHERE TableID = 'A05'");
    EXPECT_FALSE(TDiningService::DiningChangeTable("A05", "A04")) << "no bill to move";
    EXPECT_EQ(tableStatus("A04"), "DIRTY/");
}

// Two stations move two parties onto the same free table at once: one
// moves, the other is refused once the first has committed, and its party
// stays where it was, bill and all.
TEST_P(DiningTableChangeTest, TwoStationsMovingOntoOneFreeTableMoveOnlyOneParty)
{
    open("A01", "B1");
    open("A02", "B2");
    std::latch start(2);
    std::string errors[2];
    bool moved[2] = {false, false};
    const char* sources[2] = {"A01", "A02"};
    std::vector<std::thread> stations;
    for (int i = 0; i < 2; ++i)
        stations.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                moved[i] = TDiningService::DiningChangeTable(sources[i], "A03");
            } catch (const EServiceException& e) {
                errors[i] = e.what();
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (std::thread& t : stations)
        t.join();

    ASSERT_NE(moved[0], moved[1]) << errors[0] << " / " << errors[1];
    const int winner = moved[0] ? 0 : 1;
    const QString winnerBill = winner == 0 ? "B1" : "B2";
    const QString loserBill = winner == 0 ? "B2" : "B1";
    const QString loserTable = sources[1 - winner];
    EXPECT_EQ(errors[1 - winner], "餐台[A03-桌A03]不是空闲状态,不能转台");
    EXPECT_EQ(tableStatus("A03"), "DINING/" + winnerBill);
    EXPECT_EQ(tableStatus(sources[winner]), "WAITING/");
    EXPECT_EQ(tableStatus(loserTable), "DINING/" + loserBill);
    EXPECT_EQ(billTable(loserBill), loserTable);
    EXPECT_EQ(lineTables(loserBill), (QStringList{loserTable, loserTable}));
    EXPECT_EQ(lineTables(winnerBill), (QStringList{"A03", "A03"}));
}

// A is merged with B and C, then with B only, then with nobody: each save
// releases what was merged before; the reads of the merge windows follow.
TEST_P(DiningTableChangeTest, MergingAndUnmergingTables)
{
    open("A01", "BA");
    open("A02", "BB");
    open("A03", "BC");
    open("A04", "BD");

    EXPECT_TRUE(TDiningService::SaveMergeTable("BA", {"BB", "BC", "BA"}));
    EXPECT_EQ(merge("BA"), "1/");
    EXPECT_EQ(merge("BB"), "0/BA");
    EXPECT_EQ(merge("BC"), "0/BA");
    EXPECT_EQ(merge("BD"), "0/");

    TqmDataSetPtr masters = TDiningTableService::GetDiningMergeMasterTableList();
    EXPECT_EQ(column(masters, "TableID"), (QStringList{"A01", "A04"})) << "masters first";
    EXPECT_EQ(column(masters, "CodeName"), (QStringList{"A01-桌A01", "A04-桌A04"}));
    EXPECT_EQ(column(masters, "TypeName"), (QStringList{"大厅", "大厅"}));
    EXPECT_EQ(column(masters, "DiningBillID"), (QStringList{"BA", "BD"}));
    TqmDataSetPtr subs = TDiningTableService::GetDiningMergeSubTable("BA");
    EXPECT_EQ(column(subs, "TableCode"), (QStringList{"A02", "A03"}));
    EXPECT_EQ(column(subs, "BillID"), (QStringList{"BB", "BC"}));
    EXPECT_EQ(column(subs, "DiningStatus"), (QStringList{"DINING", "DINING"}));
    EXPECT_EQ(column(TDiningTableService::GetDiningUnMergeTable(), "TableID"), QStringList{"A04"});
    TqmDataSetPtr all = TDiningTableService::GetDiningAllSubTables({"BA", "BD"});
    EXPECT_EQ(column(all, "TableID"), (QStringList{"A02", "A03"}));
    EXPECT_EQ(column(all, "MasterBillID"), (QStringList{"BA", "BA"}));
    EXPECT_EQ(column(all, "TableName"), (QStringList{"桌A02", "桌A03"}));
    EXPECT_TRUE(TDiningTableService::GetDiningAllSubTables({}).get()->IsEmpty());
    TqmDataSetPtr master = TDiningTableServiceHelper::GetMasterTableByMasterBillID("BA");
    EXPECT_EQ(column(master, "TableID"), QStringList{"A01"});

    EXPECT_TRUE(TDiningService::SaveMergeTable("BA", {"BB"}));
    EXPECT_EQ(merge("BA"), "1/");
    EXPECT_EQ(merge("BB"), "0/BA");
    EXPECT_EQ(merge("BC"), "0/") << "left out of the merge, released";
    EXPECT_EQ(column(TDiningTableService::GetDiningUnMergeTable(), "TableID"),
              (QStringList{"A03", "A04"}));

    EXPECT_TRUE(TDiningService::SaveMergeTable("BA", {}));
    for (const char* bill : {"BA", "BB", "BC", "BD"})
        EXPECT_EQ(merge(bill), "0/") << bill;
    EXPECT_TRUE(TDiningTableService::GetDiningMergeSubTable("BA")->IsEmpty());
    EXPECT_EQ(column(TDiningTableService::GetDiningUnMergeTable(), "TableID"),
              (QStringList{"A01", "A02", "A03", "A04"}));

    // A list of bills that do not exist merges nothing.
    EXPECT_TRUE(TDiningService::SaveMergeTable("BA", {"nope"}));
    EXPECT_EQ(merge("BA"), "0/");
}

// A master bill is never merged under another master: its own merged bills
// would stand under a bill that is no master. The refusal changes nothing.
TEST_P(DiningTableChangeTest, AMasterIsRefusedAsASubBill)
{
    open("A01", "BA");
    open("A02", "BB");
    open("A03", "BC");
    open("A04", "BD");
    ASSERT_TRUE(TDiningService::SaveMergeTable("BA", {"BB"}));
    ASSERT_TRUE(TDiningService::SaveMergeTable("BC", {"BD"}));
    try {
        s().BeginTrans();
        TDiningService::SaveMergeTable("BA", {"BB", "BC"});
        s().CommitTrans();
        ADD_FAILURE() << "a master merged as a sub bill";
    } catch (const EServiceException& e) {
        s().RollbackTrans();
        EXPECT_TRUE(e.message().contains("BC")) << e.message().toStdString();
    }
    EXPECT_EQ(merge("BA"), "1/");
    EXPECT_EQ(merge("BB"), "0/BA");
    EXPECT_EQ(merge("BC"), "1/");
    EXPECT_EQ(merge("BD"), "0/BC");
    // Unmerged first, it may join.
    ASSERT_TRUE(TDiningService::SaveMergeTable("BC", {}));
    EXPECT_TRUE(TDiningService::SaveMergeTable("BA", {"BB", "BC", "BD"}));
    EXPECT_EQ(merge("BC"), "0/BA");
}

// A bill settled or merged under another master since the merge window
// read it refuses the whole save, read under its lock; nothing changes.
TEST_P(DiningTableChangeTest, AMergeRefusesABillSettledOrMergedElsewhere)
{
    open("A01", "BA");
    open("A02", "BB");
    open("A03", "BC");
    open("A04", "BD");
    ASSERT_TRUE(TDiningService::SaveMergeTable("BD", {"BC"}));
    exec("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'BB'");
    for (const QStringList& subs : {QStringList{"BB"}, QStringList{"BC"}}) {
        try {
            TDiningService::SaveMergeTable("BA", subs);
            ADD_FAILURE() << "merged " << subs.join(',').toStdString();
        } catch (const EServiceException& e) {
            EXPECT_EQ(e.message(),
                      QString("账单[%1]已结账或已合并到其他主餐台,不能合并").arg(subs.first()));
        }
    }
    EXPECT_EQ(merge("BA"), "0/");
    EXPECT_EQ(merge("BB"), "0/");
    EXPECT_EQ(merge("BC"), "0/BD");
    EXPECT_EQ(merge("BD"), "1/");
}

// A dish moves to another table's bill: the old line and its side dishes go,
// the new ones stand under one new line ID. Moving the same dish again from
// a stale window is refused, as is a move onto a settled bill.
TEST_P(DiningTableChangeTest, MovingADishReplacesItsLineAndSideDishesUnderOneNewID)
{
    open("A01", "B1");
    open("A02", "B2");
    // What the move window builds: a new row copying the old line for the
    // target, and the side dishes with IDs of the "T" form.
    auto build = [](TqmDataSetPtr& line, TqmDataSetPtr& sides) {
        TqmDataSetPtr old = TDiningService::GetDiningBillLineByID("B1");
        old->Locate({"BillLineID"}, {"B1-L1"});
        line = TDiningService::GetDiningBillLineByID("<>");
        line->Append();
        for (int c = 0; c < old->FieldCount(); ++c)
            line->SetValue(c, old->Value(c));
        line->SetValue("BillID", "B2");
        line->SetValue("DiningTableID", "A02");
        line->Post();
        sides = TDiningService::GetDiningBillLineAssembleByID("<>");
        TqmDataSetPtr oldSides = TDiningService::GetDiningBillLineAssembleByLineID("B1-L1");
        for (int r = 0; r < oldSides->RecordCount(); ++r) {
            sides->Append();
            for (int c = 0; c < oldSides->FieldCount(); ++c)
                sides->SetValue(c, oldSides->ValueAt(r, c));
            sides->SetValue("LineAssembleID", s().GetEntityNextID("DiningBillLineAssemble") + "T");
            sides->SetValue("BillID", "B2");
            sides->Post();
        }
    };
    TqmDataSetPtr line, sides, staleLine, staleSides;
    build(line, sides);
    build(staleLine, staleSides);

    const QByteArray targetVersion =
        TDiningService::GetDiningBillDataVersion("B2", TqmRowLock::None);
    const QByteArray sourceVersion =
        TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None);
    EXPECT_TRUE(TDiningService::DiningProdcutChangeTable("B2", line.get(), sides.get()));
    // A window open on the target bill must refuse its stale save, which
    // would delete the dish moved in; one open on the source bill, which
    // would save the dish back.
    EXPECT_NE(TDiningService::GetDiningBillDataVersion("B2", TqmRowLock::None), targetVersion);
    EXPECT_NE(TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None), sourceVersion);
    // Both bills' totals follow the dish (two lines of 2 at 10.00 each).
    for (const auto& [bill, amount] : {std::pair{"B1", 20.0}, std::pair{"B2", 60.0}}) {
        SCOPED_TRACE(bill);
        TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
        EXPECT_EQ(row->AsCurrency("ExpendAmount").ToDouble(), amount);
        EXPECT_EQ(row->AsCurrency("PayableAmount").ToDouble(), amount);
        EXPECT_EQ(row->AsCurrency("DiscountAmount").ToDouble(), 0);
    }
    line->First();
    const QString newID = line->AsString("BillLineID");
    EXPECT_NE(newID, "B1-L1");
    EXPECT_EQ(lineTables("B1"), QStringList{"A01"}) << "only the other line stays";
    EXPECT_TRUE(TDiningService::GetDiningBillLineAssembleByLineID("B1-L1")->IsEmpty());
    TqmDataSetPtr moved = TDiningService::GetDiningBillLineByID("B2");
    ASSERT_TRUE(moved->Locate({"BillLineID"}, {newID}));
    EXPECT_EQ(moved->AsString("DiningTableID"), "A02");
    EXPECT_DOUBLE_EQ(moved->AsFloat("BackPrintQty"), 2) << "already sent to the kitchen";
    EXPECT_EQ(moved->AsCurrency("Amount"), TqmCurrency::FromRaw(200000));
    TqmDataSetPtr newSides = TDiningService::GetDiningBillLineAssembleByLineID(newID);
    EXPECT_EQ(newSides->RecordCount(), 2);
    EXPECT_EQ(column(newSides, "BillID"), (QStringList{"B2", "B2"}));
    EXPECT_EQ(lineTables("B2").size(), 3);

    const QStringList before = snapshot();
    EXPECT_THROW(TDiningService::DiningProdcutChangeTable("B2", staleLine.get(), staleSides.get()),
                 TqmConcurrencyException);
    EXPECT_EQ(snapshot(), before) << "the dish is not moved twice";
    EXPECT_EQ(TDiningService::GetDiningBillLineAssembleByID("B2")->RecordCount(), 4);

    // The target table cleared meanwhile while its bill is still open.
    exec("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = '' WHERE TableID = "
         "'A02'");
    TqmDataSetPtr cleared, clearedSides;
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, DiningTableID)"
         " VALUES ('B1-L1', 'B1', 'D1', 'A01')");
    build(cleared, clearedSides);
    try {
        TDiningService::DiningProdcutChangeTable("B2", cleared.get(), clearedSides.get());
        ADD_FAILURE() << "moved onto a table that no longer holds the bill";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), "餐台ID:A02不是可转换的目标餐台!");
    }
    EXPECT_EQ(lineTables("B1"), (QStringList{"A01", "A01"}));
    exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B2' WHERE TableID = "
         "'A02'");
    exec("DELETE FROM DiningBillLine WHERE BillLineID = 'B1-L1'");

    exec("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'B2'");
    TqmDataSetPtr again, againSides;
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, DiningTableID)"
         " VALUES ('B1-L1', 'B1', 'D1', 'A01')");
    build(again, againSides);
    try {
        TDiningService::DiningProdcutChangeTable("B2", again.get(), againSides.get());
        ADD_FAILURE() << "moved onto a settled bill";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), "目标餐台的账单已结账或不存在,不能转菜");
    }
    EXPECT_EQ(lineTables("B1"), (QStringList{"A01", "A01"}));
}

QM_INSTANTIATE_BOOK_TESTS(DiningTableChangeTest);
