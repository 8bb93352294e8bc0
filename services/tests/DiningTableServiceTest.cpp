// Dining tables and table types: the table map, status reads, charges, saves
// and row versions, on both engines.
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmClock.h"
#include "qmDiningTableService.h"
#include "qmSession.h"

#include <QFile>

// Each test loads TableMap.sql first and then calls the static readers and savers of
// TDiningTableService and its helper through the session of the book. Rows are changed in place
// with plain SQL or dataset write-backs, so the later steps of a test build on the earlier ones
// and can't be reordered freely. Expected IDs such as A01 or TT1 are rows of that fixture. The row
// version is read straight from the database, past any dataset that may hold an older value.
class DiningTableServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    // Table and key names can't be bound as parameters, so they are pasted into the statement and
    // must be plain identifiers written in the test. Only the ID is bound.
    qint64 version(const QString& table, const QString& key, const QString& id)
    {
        return s()
            .ExecQueryScale(QString("SELECT DataVersion FROM %1 WHERE %2 = :ID").arg(table, key),
                            TqmParameters().Add("ID", id))
            .toLongLong();
    }
    // Walks the dataset from the first row and leaves the cursor past the last one. A caller that
    // wants to read a row afterwards has to call First or Locate again. The list keeps row order,
    // so comparing it checks the sorting as well as the content.
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next())
            values << ds.AsString(field);
        return values;
    }
    // The odd ten seconds matter: together with a bill opened at 18:44:59 they tell counting
    // minute boundaries from counting elapsed minutes.
    const QDateTime m_now{QDate(2026, 3, 10), QTime(19, 30, 10)};
};

// The checks up to B01 use one read of the map. After that the test inserts reservations R8 and
// R9, which stay in the book and would change what those first checks see if they were moved down.
TEST_P(DiningTableServiceTest, TableMapRows)
{
    loadFixture("TableMap.sql");
    // Empty type and table IDs mean no narrowing.
    auto ds = TDiningTableService::GetDiningTableInfoByTypeID("", "", m_now);
    EXPECT_EQ(column(*ds, "TableID"), (QStringList{"A01", "A02", "A03", "A04", "B01"}))
        << "every live table, in code order";
    // A column that is absent gives a negative index. EXPECT keeps the loop going, so one run
    // names all the absent columns.
    for (const char* field :
         {"TableID",       "Code",           "Name",         "TableTypeID",    "DiningStatus",
          "DiningBillID",  "DataVersion",    "MinFee",       "IFCapability",   "DocDate",
          "DiningDate",    "ConsumeTime",    "ExpendAmount", "PayableAmount",  "Persons",
          "CheckOutNotes", "BillNotes",      "DBWaiterID",   "Waiter",         "FeeName",
          "IsMasterBill",  "MasterBillID",   "BilllineID",   "ReserveTableID", "RReserveID",
          "CustomerName",  "ReservePersons", "ReserveTime",  "MobilePhone",    "TelePhone",
          "GuestUnit",     "ReserveNote",    "StartTime"})
        EXPECT_GE(ds->FindField(field), 0) << field;

    // A dining table with its open bill.
    ASSERT_TRUE(ds->Locate({"TableID"}, {"A01"}));
    EXPECT_EQ(ds->AsInteger("IFCapability"), 4) << "-1: the type's seats";
    EXPECT_EQ(ds->AsCurrency("MinFee"), TqmCurrency::FromRaw(1000000));
    EXPECT_EQ(ds->AsDateTime("DiningDate"), QDateTime(QDate(2026, 3, 10), QTime(18, 44, 59)));
    // The bill opened at 18:44:59 and the map is read at 19:30:10, which is 45 full minutes.
    // Crossing 18:45 counts as 1, 19:00 as 16 and 19:30 as 46, so the seconds are ignored on both
    // ends.
    EXPECT_EQ(ds->AsInteger("ConsumeTime"), 46) << "minute boundaries from 18:44 to 19:30";
    EXPECT_EQ(ds->AsCurrency("PayableAmount"), *TqmCurrency::Parse("88.5"));
    // Ten more than the payable amount, so mixing up the two columns would show.
    EXPECT_EQ(ds->AsCurrency("ExpendAmount"), *TqmCurrency::Parse("98.5"));
    EXPECT_EQ(ds->AsInteger("Persons"), 3);
    EXPECT_EQ(ds->AsString("DBWaiterID"), "E1");
    EXPECT_EQ(ds->AsString("Waiter"), "张三");
    EXPECT_EQ(ds->AsString("FeeName"), "计时A");
    EXPECT_EQ(ds->AsString("CheckOutNotes"), "靠窗");
    EXPECT_EQ(ds->AsString("BillNotes"), "不要辣");
    EXPECT_EQ(ds->AsInteger("IsMasterBill"), 0);
    EXPECT_EQ(ds->AsString("MasterBillID"), "");
    // Which line of the bill is returned is left open. What counts is that several lines don't
    // multiply the table: the ID list above has A01 once.
    EXPECT_TRUE(ds->AsString("BilllineID") == "L1" || ds->AsString("BilllineID") == "L2");
    EXPECT_EQ(ds->AsString("ReserveTableID"), "");
    EXPECT_GT(ds->Value("DataVersion").toLongLong(), 0);

    // Two holds today: the earlier CancelTime; cancelled and arrived ones never.
    ASSERT_TRUE(ds->Locate({"TableID"}, {"A02"}));
    // A02 is of type TT1 like A01, where the type's seats show as 4, so 2 can only be the table's
    // own number.
    EXPECT_EQ(ds->AsInteger("IFCapability"), 2);
    // Without an open bill the time columns are null, which is not the same as a bill opened 0
    // minutes ago.
    EXPECT_TRUE(ds->IsNull("DiningDate"));
    EXPECT_TRUE(ds->IsNull("ConsumeTime"));
    EXPECT_EQ(ds->AsString("ReserveTableID"), "RT2");
    EXPECT_EQ(ds->AsString("RReserveID"), "R2");
    EXPECT_EQ(ds->AsString("CustomerName"), "李女士");
    EXPECT_EQ(ds->AsInteger("ReservePersons"), 2);
    EXPECT_EQ(ds->AsDateTime("ReserveTime"), QDateTime(QDate(2026, 3, 10), QTime(19, 15)));
    EXPECT_EQ(ds->AsString("MobilePhone"), "13900000002");
    EXPECT_EQ(ds->AsString("TelePhone"), "010-1234");
    EXPECT_EQ(ds->AsString("GuestUnit"), "蓝天公司");
    EXPECT_EQ(ds->AsString("ReserveNote"), "生日");
    // This is the start of the dining period, not the guest's time, which is 19:15. Only the time
    // of day is compared.
    EXPECT_EQ(ds->AsDateTime("StartTime").time(), QTime(17, 0));

    // Held until lunch ended, or booked for yesterday: no reservation.
    ASSERT_TRUE(ds->Locate({"TableID"}, {"A03"}));
    EXPECT_EQ(ds->AsString("ReserveTableID"), "");
    // The status is a stored column of the table and isn't derived from the reservations, so it
    // can read RESERVE while no reservation is attached.
    EXPECT_EQ(ds->AsString("DiningStatus"), "RESERVE");

    // A bill with nothing ordered yet and no waiter.
    ASSERT_TRUE(ds->Locate({"TableID"}, {"A04"}));
    // Having no order line and no waiter must blank these columns and not drop the table from the
    // map.
    EXPECT_EQ(ds->AsString("BilllineID"), "");
    EXPECT_EQ(ds->AsString("Waiter"), "");
    EXPECT_EQ(ds->AsInteger("ConsumeTime"), 10);

    // Tomorrow's lunch, the type's ten seats.
    ASSERT_TRUE(ds->Locate({"TableID"}, {"B01"}));
    EXPECT_EQ(ds->AsInteger("IFCapability"), 10);
    // A reservation for a coming day counts as the next one, unlike one whose day has passed.
    EXPECT_EQ(ds->AsString("RReserveID"), "R6");
    EXPECT_EQ(ds->AsDateTime("StartTime").time(), QTime(10, 0));

    // The 19:45 hold lasts as long as the dinner period: still at midnight,
    // but the next morning the reservation's day has passed.
    ds = TDiningTableService::GetDiningTableInfoByTypeID(
        "", "A02", QDateTime(QDate(2026, 3, 10), QTime(23, 59)));
    // The reservation is still shown more than four hours after its 19:45 CancelTime.
    EXPECT_EQ(ds->AsString("RReserveID"), "R2");
    ds = TDiningTableService::GetDiningTableInfoByTypeID(
        "", "A02", QDateTime(QDate(2026, 3, 11), QTime(9, 59)));
    // The table's row stays; only its reservation columns are emptied.
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->AsString("RReserveID"), "");

    // Held until 02:00, a time of the dinner period that began the evening
    // before: the hold lasts until lunch starts.
    s().Execute("INSERT INTO Reserve (ReserveID, ReserveTime, CancelTime) VALUES"
                " ('R8', '2026-03-11 01:00:00.000', '2026-03-11 02:00:00.000')");
    // A reservation reaches a table only through its ReserveTable row, so both inserts are needed.
    s().Execute("INSERT INTO ReserveTable (ReserveTableID, ReserveID, TableID)"
                " VALUES ('RT8', 'R8', 'B01')");
    ds = TDiningTableService::GetDiningTableInfoByTypeID(
        "", "B01", QDateTime(QDate(2026, 3, 11), QTime(9, 59, 59)));
    // R8 is taken before R6, the lunch booking of the same day. The two reads lie one second on
    // either side of 10:00, which pins the change to the start of lunch.
    EXPECT_EQ(ds->AsString("RReserveID"), "R8");
    ds = TDiningTableService::GetDiningTableInfoByTypeID(
        "", "B01", QDateTime(QDate(2026, 3, 11), QTime(10, 0, 1)));
    EXPECT_EQ(ds->AsString("RReserveID"), "R6");

    // The earliest hold is taken first and only then its day looked at:
    // yesterday's booking still held before a later one of today leaves the
    // table without a next reservation.
    s().Execute("INSERT INTO Reserve (ReserveID, ReserveTime, CancelTime, ReserveStatus) VALUES"
                " ('R9', '2026-03-10 21:00:00.000', '2026-03-10 21:30:00.000', 'RESERVE_STATUS')");
    s().Execute("INSERT INTO ReserveTable (ReserveTableID, ReserveID, TableID)"
                " VALUES ('RT9', 'R9', 'A03')");
    ds = TDiningTableService::GetDiningTableInfoByTypeID("", "A03", m_now);
    // Makes sure the empty reservation below comes from a row that was returned, not from an empty
    // result.
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->AsString("RReserveID"), "");

    // Without a time the program's clock says when.
    TqmClock::SetFixedNow(m_now);
    ds = TDiningTableService::GetDiningTableInfoByTypeID("", "A01");
    // The read is done, so the clock can be let go before the check. A time left fixed would leak
    // into the tests that follow.
    TqmClock::Release();
    EXPECT_EQ(ds->AsInteger("ConsumeTime"), 46);

    // Narrowed by type and by table.
    EXPECT_EQ(column(*TDiningTableService::GetDiningTableInfoByTypeID("TT2", "", m_now), "TableID"),
              (QStringList{"B01"}));
    // Type and table narrow together: A04 has to match both.
    EXPECT_EQ(
        column(*TDiningTableService::GetDiningTableInfoByTypeID("TT1", "A04", m_now), "TableID"),
        (QStringList{"A04"}));
    // A05 is not among the live tables, and asking for it by ID doesn't bring it back.
    EXPECT_TRUE(TDiningTableService::GetDiningTableInfoByTypeID("", "A05", m_now)->IsEmpty());
}

TEST_P(DiningTableServiceTest, RowVersionsChangeOnEveryUpdate)
{
    loadFixture("TableMap.sql");
    // The same three steps run for each table: read the version, update without changing anything,
    // then try to write the version by hand.
    for (const auto& [table, key, id] :
         {std::tuple{"DiningTable", "TableID", "A02"}, std::tuple{"DiningBill", "BillID", "B1"},
          std::tuple{"Reserve", "ReserveID", "R1"}}) {
        const qint64 first = version(table, key, id);
        // Rows the fixture inserted have a version before any update touches them.
        EXPECT_GT(first, 0) << table;
        // A plain UPDATE, even one that changes nothing.
        s().Execute(QString("UPDATE %1 SET %2 = %2 WHERE %2 = :ID").arg(table, key),
                    TqmParameters().Add("ID", id));
        const qint64 second = version(table, key, id);
        // Only growth is required. The step between two versions is not fixed, so nothing may
        // count on plus one.
        EXPECT_GT(second, first) << table;
        // Writing the column by hand does not set it.
        s().Execute(QString("UPDATE %1 SET DataVersion = 1 WHERE %2 = :ID").arg(table, key),
                    TqmParameters().Add("ID", id));
        // Had the written 1 been kept, the version would have dropped below the second reading.
        // Being above it shows that the update raised the version and ignored the value.
        EXPECT_GT(version(table, key, id), second) << table;
    }
    // A dataset write-back raises it too, and never writes it.
    auto ds = TDiningTableService::GetDiningTableByID("A02");
    const qint64 before = ds->Value("DataVersion").toLongLong();
    ds->SetValue("DiningStatus", "DIRTY");
    // A planted value the write-back has to leave out. The stored version is therefore read from
    // the database below, since the dataset itself was given the 5.
    ds->SetValue("DataVersion", 5);
    // The edits have to be posted to the dataset before the save is asked to write them.
    ds->Post();
    ASSERT_TRUE(TDiningTableService::SaveDiningTable(ds.get()));
    EXPECT_GT(version("DiningTable", "TableID", "A02"), before);
    // Updating several rows at once gives each its own new version.
    s().Execute("UPDATE DiningTable SET DiningStatus = 'WAITING' WHERE TableTypeID = 'TT1'");
    // TT1 has five rows, so five distinct versions mean that no two rows of the one statement
    // share a version.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(DISTINCT DataVersion) FROM DiningTable"
                                 " WHERE TableTypeID = 'TT1'")
                  .toInt(),
              5);
}

TEST_P(DiningTableServiceTest, StatusReadsAndSummaries)
{
    loadFixture("TableMap.sql");
    auto dining = TDiningTableService::GetDiningTableByStatus("DINING");
    EXPECT_EQ(column(*dining, "TableID"), (QStringList{"A01", "A04"}));
    // Collecting the IDs left the cursor at the end, so it has to go back to A01 before the fields
    // are read.
    dining->First();
    EXPECT_EQ(dining->AsString("TypeCode"), "01");
    EXPECT_EQ(dining->AsString("TypeName"), "大厅");
    EXPECT_EQ(dining->AsString("CodeName"), "A01-一号桌");
    EXPECT_EQ(dining->AsInteger("IFCapability"), 4);
    EXPECT_EQ(dining->AsInteger("Persons"), 3);
    EXPECT_EQ(dining->AsCurrency("PayableAmount"), *TqmCurrency::Parse("88.5"));
    // Code, initials and name stand in one column, parted by blanks.
    EXPECT_EQ(dining->AsString("PinyinColumn"), "A01 YHZ 一号桌");

    // The second argument is a table to leave out, as when choosing another table than the present
    // one.
    EXPECT_EQ(column(*TDiningTableService::GetDiningTableByStatus("WAITING", "A02"), "TableID"),
              (QStringList{"B01"}))
        << "the deleted table and the excluded one are left out";
    EXPECT_EQ(column(*TDiningTableService::GetDiningTableByStatus("WAITING", "", "TT1"), "TableID"),
              (QStringList{"A02"}));
    // The search runs over code and pinyin initials, letter case ignored.
    EXPECT_EQ(
        column(*TDiningTableService::GetDiningTableByStatus("DINING", "", "", "shz"), "TableID"),
        (QStringList{"A04"}));
    EXPECT_EQ(
        column(*TDiningTableService::GetDiningTableByStatus("DINING", "", "", "a0"), "TableID"),
        (QStringList{"A01", "A04"}));
    // A lone quote is plain search text: it neither breaks the statement nor matches a table.
    EXPECT_TRUE(TDiningTableService::GetDiningTableByStatus("DINING", "", "", "'")->IsEmpty());
    // In a LIKE pattern the underscore stands for one character and would match both dining
    // tables. Here it is looked for literally, and no code or initials contain it.
    EXPECT_TRUE(TDiningTableService::GetDiningTableByStatus("DINING", "", "", "_")->IsEmpty());
    // The whole string is compared as one status, which no table has. Pasted into the statement,
    // its OR part would hold for every row.
    EXPECT_TRUE(TDiningTableService::GetDiningTableByStatus("DINING') OR ('1'='1")->IsEmpty());

    auto summary = TDiningTableService::GetDiningTableSummaryInfo();
    EXPECT_EQ(column(*summary, "DiningStatus"), (QStringList{"DINING", "RESERVE", "WAITING"}));
    ASSERT_TRUE(summary->Locate({"DiningStatus"}, {"WAITING"}));
    // A02 and B01; the deleted waiting table isn't counted.
    EXPECT_EQ(summary->AsInteger("Tables"), 2);
    auto open = TDiningTableService::GetDiningTableSummaryInfo1();
    // This is A01's amount alone, so the other open bill adds nothing, while of the 5 persons only
    // 3 are A01's.
    EXPECT_EQ(open->AsCurrency("PayableAmount"), *TqmCurrency::Parse("88.5"));
    EXPECT_EQ(open->AsInteger("Persons"), 5);

    auto view = TDiningTableService::GetDiningTableViewByID("B01");
    EXPECT_EQ(view->AsString("TableTypeName"), "包房");
    EXPECT_EQ(view->AsInteger("IFCapability"), 10);
    auto withBill = TDiningTableService::GetDiningTableAndBillViewByID("A01");
    EXPECT_EQ(withBill->AsInteger("IsMasterBill"), 0);
    EXPECT_EQ(withBill->AsString("TableTypeName"), "大厅");
    // With no open bill there is nothing to take the column from, so it is null.
    EXPECT_TRUE(TDiningTableService::GetDiningTableAndBillViewByID("A02")->IsNull("MasterBillID"));
    auto allView = TDiningTableService::GetDiningTableAllView();
    EXPECT_EQ(allView->RecordCount(), 5);
    // Four live tables of TT1 and the deleted one: unlike the view above, which has five rows
    // because B01 is in it, this read keeps deleted tables.
    EXPECT_EQ(TDiningTableService::GetDiningTableByTypeID("TT1")->RecordCount(), 5);
}

TEST_P(DiningTableServiceTest, SmallReadersAndCharges)
{
    loadFixture("TableMap.sql");
    EXPECT_EQ(TDiningTableServiceHelper::GetDiningTableName("A01"), "A01-一号桌");
    EXPECT_EQ(TDiningTableServiceHelper::GetDiningTableStatusByID("A01"), "DINING");
    EXPECT_EQ(TDiningTableService::GetDiningTableNameByID("A01"), "一号桌");
    EXPECT_EQ(TDiningTableService::GetTableTypeIdByTableID("B01"), "TT2");
    // An unknown ID and a null string get the same answer from each reader: empty text or zero
    // money, so callers need no check of their own.
    for (const QString& unknown : {QString("NONE"), QString()}) {
        EXPECT_EQ(TDiningTableServiceHelper::GetDiningTableName(unknown), "");
        EXPECT_EQ(TDiningTableServiceHelper::GetDiningTableStatusByID(unknown), "");
        EXPECT_EQ(TDiningTableService::GetDiningTableNameByID(unknown), "");
        EXPECT_EQ(TDiningTableService::GetTableTypeIdByTableID(unknown), "");
        EXPECT_EQ(TDiningTableService::GetDiningTableFixFee(unknown), TqmCurrency());
        EXPECT_EQ(TDiningTableService::GetDiningTableMinFee(unknown), TqmCurrency());
    }
    // The fixed fee counts only when it is switched on.
    EXPECT_EQ(TDiningTableService::GetDiningTableFixFee("A01"), TqmCurrency());
    EXPECT_EQ(TDiningTableService::GetDiningTableFixFee("B01"), *TqmCurrency::Parse("50"));
    EXPECT_EQ(TDiningTableService::GetDiningTableMinFee("B01"), *TqmCurrency::Parse("500"));

    auto master = TDiningTableServiceHelper::GetMasterTableByMasterBillID("B2");
    EXPECT_EQ(column(*master, "TableID"), (QStringList{"A04"}));
    // An empty ID finds no table, although A01's bill itself reads back an empty MasterBillID.
    EXPECT_TRUE(TDiningTableServiceHelper::GetMasterTableByMasterBillID("")->IsEmpty());
}

TEST_P(DiningTableServiceTest, TableTypesAndSaves)
{
    loadFixture("TableMap.sql");
    // Sets up the difference between the two reads below: TT2 is out of the plain list but can
    // still be asked for.
    s().Execute("UPDATE DiningTableType SET IsDelete = 1 WHERE TableTypeID = 'TT2'");
    // "No list" lists only the live types.
    EXPECT_EQ(column(*TDiningTableService::GetDiningTableTypeAll(QStringList{""}), "TableTypeID"),
              (QStringList{"TT1"}));
    // Named types are added to the live ones even when deleted, and a deleted one carries a mark
    // behind its name. TT1 is listed without being named.
    auto withDeleted = TDiningTableService::GetDiningTableTypeAll({"TT2"});
    EXPECT_EQ(column(*withDeleted, "TableTypeName"), (QStringList{"大厅", "包房[已删除到回收站]"}));

    // New rows get keys; tablets hear that the tables changed.
    auto type = TDiningTableService::GetDiningTableTypeByID("");
    type->Append();
    type->SetValue("Code", "03");
    type->SetValue("Name", "卡座");
    type->SetValue("Capability", 6);
    type->Post();
    ASSERT_TRUE(TDiningTableService::SaveDiningTableType(type.get()));
    // Goes back to the saved row to pick up the key the save has put into the dataset.
    type->First();
    const QString typeID = type->AsString("TableTypeID");
    // The table below refers to this key, so going on without one would only fail in a more
    // confusing place.
    ASSERT_FALSE(typeID.isEmpty());
    auto table = TDiningTableService::GetDiningTableByID("");
    table->Append();
    table->SetValue("Code", "C01");
    table->SetValue("Name", "卡座一");
    table->SetValue("TableTypeID", typeID);
    table->Post();
    // Opened here so that the save runs inside a transaction it did not start.
    ASSERT_TRUE(s().BeginTrans());
    ASSERT_TRUE(TDiningTableService::SaveDiningTable(table.get()));
    EXPECT_TRUE(s().InTransaction()) << "a caller's transaction is left to the caller";
    s().CommitTrans();
    table->First();
    auto saved = TDiningTableService::GetDiningTableViewByID(table->AsString("TableID"));
    ASSERT_EQ(saved->RecordCount(), 1);
    // The test never set a status or a capability. Both come from defaults, and the -1 makes the
    // seats fall back to the 6 of the new type.
    EXPECT_EQ(saved->AsString("DiningStatus"), "WAITING");
    EXPECT_EQ(saved->AsInteger("Capability"), -1);
    EXPECT_EQ(saved->AsInteger("IFCapability"), 6);
    // Exactly one notice for the one table saved; saving the type before it adds none under this
    // entity.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn WHERE DataSynEntity = 'DiningTable'")
                  .toInt(),
              1);
}

// Without this line the parameterized tests above have no engines to run on.
QM_INSTANTIATE_BOOK_TESTS(DiningTableServiceTest);
