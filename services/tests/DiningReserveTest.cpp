// Reservations on both engines: saving and reading them, the conflict check
// of a booked table, the guests' arrival opening one bill per table with the
// dishes ordered ahead, arrival refused on an occupied table or a second
// time, cancel and resume; and stations racing each other for one table.
#include "RaceRounds.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmSession.h"

#include <QSet>
#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The fixture's clock stands still at this moment, so document dates and dining times can be
// compared exactly. At 18:30 it lies after the dinner start of 17:00 and after the default reserve
// time of 18:00.
const QDateTime kNow(QDate(2026, 12, 13), QTime(18, 30));
const QDate kToday = kNow.date();

TqmSession& s()
{
    return *TqmSession::GetSession();
}

void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}

QVariant scalar(const QString& sql, const TqmParameters& p = {})
{
    return s().ExecQueryScale(sql, p);
}

// The tests meet three states: WAITING for a free table, RESERVE for one marked as reserved and
// DINING for one with guests.
QString tableStatus(const QString& tableID)
{
    return scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = :T",
                  TqmParameters().Add("T", tableID))
        .toString();
}

int billCount()
{
    return scalar("SELECT COUNT(*) FROM DiningBill").toInt();
}

// A reservation as the reservation window saves it.
struct Booking {
    QString customer = "李先生";
    QString timeID = "DINNER";
    QDateTime reserveTime = QDateTime(kToday, QTime(18, 0));
    int persons = 10;
    QStringList tables = {};
    QList<std::pair<QString, double>> dishes = {};
};

// Fills three data sets, the reservation, its tables and its dishes, and hands them to one service
// call. A table already booked makes that call throw, and the exception reaches the test, so a
// returned ID means the save went through.
QString save(const Booking& b)
{
    // An empty ID loads no rows and gives an empty data set to append to.
    TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(QString());
    TqmDataSetPtr tables = TDiningService::GetDiningReserveTableByID(QString());
    TqmDataSetPtr dishes = TDiningService::GetDiningReserveProductByID(QString());
    reserve->Append();
    reserve->SetValue("DocNo", TCommonService::NewEntryNo("RESERVE", kToday));
    reserve->SetValue("DocDate", kNow);
    reserve->SetValue("CustomerName", b.customer);
    reserve->SetValue("MobilePhone", "13900000000");
    reserve->SetValue("TimeID", b.timeID);
    reserve->SetValue("ReserveTime", b.reserveTime);
    // One hour after the reserved time, so 18:00 gives 19:00.
    reserve->SetValue("CancelTime", b.reserveTime.addSecs(3600));
    reserve->SetValue("Persons", b.persons);
    // A booking without tables reserves seats only and is marked 0.
    reserve->SetValue("IsReserveTable", b.tables.isEmpty() ? 0 : 1);
    reserve->Post();
    // Only the table is set here. The link to the reservation and the row's own key are filled in
    // by the service, as SaveAndReadBack checks.
    for (const QString& t : b.tables) {
        tables->Append();
        tables->SetValue("TableID", t);
        tables->Post();
    }
    for (const auto& [product, quantity] : b.dishes) {
        dishes->Append();
        dishes->SetValue("ProductID", product);
        dishes->SetValue("Quantity", quantity);
        dishes->Post();
    }
    TDiningService::SaveDiningReserve(reserve.get(), tables.get(), dishes.get());
    return reserve->AsString("ReserveID");
}

// The arrival as its window runs it: the version check of the reservation
// and the arrival in one transaction.
void arrive(const QString& reserveID, const QStringList& tables)
{
    // Read before the transaction and without a lock, like a version remembered since the window
    // was opened. The check inside the transaction compares it with the current one.
    const QByteArray kept = TDiningService::GetReserveDataVersion(reserveID, TqmRowLock::None);
    TqmInTransaction(s(), [&] {
        TDiningService::CheckReserveDataVersion(reserveID, kept);
        TDiningService::DiningReserveArrive(reserveID, tables);
    });
}

} // namespace

// Prepares a small restaurant for each test: one station with stock S1, the periods LUNCH and
// DINNER, four free tables A01 to A04 and five products. The tests book through save() and open
// tables through arrive() or the service itself, then look at the rows in the book. The clock and
// the station ID live outside the book, so TearDown has to put them back.
class DiningReserveTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // After a skip in the base class the rest must not run; TearDown makes the same check.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        // Kept for TearDown, since the environment object outlives the test. It must be read
        // before the next line overwrites it.
        m_posSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS1";
        // The bills opened on arrival are expected to carry this station and its stock S1.
        exec("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
             " VALUES ('PS1', '01', '前台', 'DEP1', 'S1')");
        // The date is the same for both periods; they differ in the hour alone.
        for (const auto& [id, name, hour] :
             {std::tuple<QString, QString, int>{"LUNCH", "午市", 10}, {"DINNER", "晚市", 17}})
            exec("INSERT INTO BusinessTime (TimeID, Name, StartTime) VALUES (:ID, :N, :S)",
                 TqmParameters().Add("ID", id).Add("N", name).Add(
                     "S", QDateTime(QDate(2000, 1, 1), QTime(hour, 0))));
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '包间', 10)");
        // The ID serves as the code too, while the name has the prefix 包间, so a message shows
        // which of them it uses. No status is given: the column's default leaves the tables
        // WAITING.
        for (const char* id : {"A01", "A02", "A03", "A04"})
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                 " VALUES (:ID, :ID, :N, 'TT1')",
                 TqmParameters()
                     .Add("ID", QString::fromLatin1(id))
                     .Add("N", QStringLiteral("包间") + QString::fromLatin1(id)));
        // A dish at 8 of 10; a set meal sold by the double portion (unit
        // factor 2) with two live side dishes and one deleted.
        addProduct("D1", "0001", "宫保鸡丁", 30);
        // A discount of 8 means eight tenths of the price: 30 becomes 24.
        exec("UPDATE Product SET IsDiscount = 1, Discount = 8 WHERE ProductID = 'D1'");
        addProduct("SET", "0002", "家宴套餐", 388);
        exec("UPDATE Product SET IsPackage = 1 WHERE ProductID = 'SET'");
        // addProduct creates every unit with factor 1, so this update has to come after it. With
        // factor 2, one portion of the set meal needs its side dishes twice.
        exec("UPDATE Unit SET Factor = 2 WHERE UnitID = 'SETU'");
        addProduct("RICE", "0003", "米饭", 2);
        addProduct("SOUP", "0004", "例汤", 8);
        addProduct("OLD", "0005", "停售菜", 5);
        // The product is deleted while its line in the set meal, added below, stays. The arrival
        // has to leave it out by looking at the product.
        exec("UPDATE Product SET IsDelete = 1 WHERE ProductID = 'OLD'");
        // Numbers the assemble rows PA1 to PA3.
        int n = 0;
        for (const auto& [part, qty] :
             {std::pair<QString, double>{"RICE", 2}, {"SOUP", 1}, {"OLD", 1}})
            exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID,"
                 " Quantity) VALUES (:ID, 'SET', :P, :U, :Q)",
                 TqmParameters()
                     .Add("ID", QString("PA%1").arg(++n))
                     .Add("P", part)
                     .Add("U", part + "U")
                     .Add("Q", qty));
    }
    void TearDown() override
    {
        // When SetUp stopped early, m_posSite was never filled, and restoring it would overwrite
        // the station ID with an empty string.
        if (!IsSkipped())
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
        // Runs after a skip as well, so no later test inherits a fixed time.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // Creates a product with a single unit that is both default and smallest. The unit's ID is the
    // product's ID followed by U, such as D1U, and other code here builds it the same way.
    static void addProduct(const QString& id, const QString& code, const QString& name,
                           double price)
    {
        exec("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, RetailPrice)"
             " VALUES (:ID, :Code, :Name, :U, :U, :Price)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("Name", name)
                 .Add("U", id + "U")
                 .Add("Price", price));
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES (:U, :ID, '份', 1, 1, 1)",
             TqmParameters().Add("U", id + "U").Add("ID", id));
    }

    // The station ID from before the test, valid only when SetUp ran to its end.
    QString m_posSite;
};

TEST_P(DiningReserveTest, SaveAndReadBack)
{
    // The tables are given out of order on purpose of the comparison below, which sorts the names
    // first.
    const QString id = save({.tables = {"A02", "A01"}, .dishes = {{"D1", 2}, {"SET", 1}}});
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(id), "RESERVE_STATUS");
    // An unknown reservation gives an empty status, not an exception.
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID("NONE"), "");
    TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(id);
    ASSERT_EQ(reserve->RecordCount(), 1);
    // save() never sets this column, so the value has to come from the service or the book.
    EXPECT_EQ(reserve->AsString("EntryTypeID"), "RESERVE");
    EXPECT_EQ(reserve->AsString("CustomerName"), "李先生");

    TqmDataSetPtr tables = TDiningService::GetDiningReserveTableViewByID(id);
    ASSERT_EQ(tables->RecordCount(), 2);
    QStringList names;
    for (int r = 0; r < tables->RecordCount(); ++r) {
        // The helper left both keys out of the table rows, so these two checks show that they were
        // filled in.
        EXPECT_EQ(tables->ValueAt(r, "ReserveID").toString(), id);
        EXPECT_FALSE(tables->ValueAt(r, "ReserveTableID").toString().isEmpty());
        EXPECT_EQ(tables->ValueAt(r, "TypeName").toString(), "包间");
        names << tables->ValueAt(r, "TableName").toString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"包间A01", "包间A02"}));
    EXPECT_EQ(TDiningService::GetDiningReserveTableByID(id)->RecordCount(), 2);

    TqmDataSetPtr dishes = TDiningService::GetDiningReserveProductViewByID(id);
    ASSERT_EQ(dishes->RecordCount(), 2);
    ASSERT_TRUE(dishes->Locate({"ProductID"}, {"D1"}));
    EXPECT_EQ(dishes->AsString("CodeName"), "0001 - 宫保鸡丁");
    EXPECT_EQ(dishes->AsString("ProductName"), "宫保鸡丁");
    EXPECT_EQ(dishes->AsString("UnitName"), "份");
    EXPECT_EQ(dishes->AsFloat("Quantity"), 2);

    // Edits: one table dropped, one dish more.
    tables = TDiningService::GetDiningReserveTableByID(id);
    // Locate also makes the row found the current one, and Delete removes the current row. The
    // deletion reaches the book with the save below.
    ASSERT_TRUE(tables->Locate({"TableID"}, {"A02"}));
    tables->Delete();
    dishes = TDiningService::GetDiningReserveProductByID(id);
    dishes->Append();
    dishes->SetValue("ProductID", "RICE");
    dishes->SetValue("Quantity", 4);
    dishes->Post();
    reserve->SetValue("Persons", 8);
    reserve->Post();
    // One call carries a deleted table, an added dish and a changed head. From two tables and two
    // dishes this leaves one table and three dishes.
    ASSERT_TRUE(TDiningService::SaveDiningReserve(reserve.get(), tables.get(), dishes.get()));
    EXPECT_EQ(TDiningService::GetDiningReserveTableByID(id)->RecordCount(), 1);
    EXPECT_EQ(TDiningService::GetDiningReserveProductByID(id)->RecordCount(), 3);
    EXPECT_EQ(TDiningService::GetDiningReserveByID(id)->AsInteger("Persons"), 8);
}

TEST_P(DiningReserveTest, ReadsByDayAndTimeSpan)
{
    // All three bookings have the same DocDate, today. Reading a single day must therefore go by
    // the reserve time, or tomorrow's booking would appear in it.
    const QString today = save({.tables = {"A01", "A02"}});
    const QString seats = save(
        {.customer = "赵女士", .timeID = "LUNCH", .reserveTime = QDateTime(kToday, QTime(11, 30))});
    const QString tomorrow =
        save({.reserveTime = QDateTime(kToday.addDays(1), QTime(18, 0)), .tables = {"A01"}});
    TDiningService::CancelDiningReserve(seats);

    // Both ends of the range belong to it: the same day twice covers that whole day.
    TqmDataSetPtr day = TDiningService::GetDiningReserve(kToday, kToday);
    ASSERT_EQ(day->RecordCount(), 2);
    // Lunch at 11:30 comes before dinner at 18:00 although it was saved later, so the rows follow
    // the reserve time.
    EXPECT_EQ(day->ValueAt(0, "ReserveID").toString(), seats);
    EXPECT_EQ(day->ValueAt(1, "ReserveID").toString(), today);
    // With a status given, the cancelled lunch booking drops out and one row remains.
    EXPECT_EQ(TDiningService::GetDiningReserve(kToday, kToday, "RESERVE_STATUS")->RecordCount(), 1);
    // A null date leaves that end of the range open, so tomorrow's booking is included.
    EXPECT_EQ(TDiningService::GetDiningReserve(kToday, QDate())->RecordCount(), 3);
    EXPECT_EQ(TDiningService::GetDiningReserve(QDate(), QDate())->RecordCount(), 3);

    // One row per booked table, one with no table for a reservation of
    // seats only; every status.
    TqmDataSetPtr span = TDiningService::GetDiningReserveTimeSpan(kToday, kToday.addDays(1));
    // Each row becomes reservation, table and status joined by colons. The booking of seats only
    // has an empty table, hence the two colons in a row. One, two and one rows make four.
    QStringList rows;
    for (int r = 0; r < span->RecordCount(); ++r)
        rows << span->ValueAt(r, "ReserveID").toString() + ":" +
                    span->ValueAt(r, "TableID").toString() + ":" +
                    span->ValueAt(r, "ReserveStatus").toString();
    EXPECT_EQ(rows, (QStringList{seats + "::CANCEL_STATUS", today + ":A01:RESERVE_STATUS",
                                 today + ":A02:RESERVE_STATUS", tomorrow + ":A01:RESERVE_STATUS"}));
}

TEST_P(DiningReserveTest, ConflictCheckOfATable)
{
    const QString first = save({.tables = {"A01"}});
    const QString docNo = TDiningService::GetDiningReserveByID(first)->AsString("DocNo");
    QString message;
    // Another reservation of the same day and period.
    EXPECT_TRUE(TDiningService::CheckTableReserve("", "A01", "DINNER", kToday, message));
    EXPECT_EQ(message, "餐台:[A01]已被预订，其预订单为:[" + docNo + "]");
    // The messages of several tables are collected.
    EXPECT_TRUE(TDiningService::CheckTableReserve("X", "A01", "DINNER", kToday, message));
    EXPECT_EQ(message.count("餐台:[A01]"), 2);

    struct Case {
        const char* what;
        QString reserveID, tableID, timeID;
        QDate day;
    };
    // Each case changes one value of the conflicting call above, so a failure points at the
    // condition that was not applied.
    for (const Case& c : {Case{"the reservation itself", first, "A01", "DINNER", kToday},
                          Case{"another table", "", "A02", "DINNER", kToday},
                          Case{"another period", "", "A01", "LUNCH", kToday},
                          Case{"another day", "", "A01", "DINNER", kToday.addDays(1)}}) {
        // A fresh string for each case, because the check adds to what it is given.
        QString none;
        EXPECT_FALSE(
            TDiningService::CheckTableReserve(c.reserveID, c.tableID, c.timeID, c.day, none))
            << c.what;
        EXPECT_TRUE(none.isEmpty()) << c.what;
    }
    // Cancelled and arrived reservations hold nothing.
    TDiningService::CancelDiningReserve(first);
    QString none;
    EXPECT_FALSE(TDiningService::CheckTableReserve("", "A01", "DINNER", kToday, none));
    // Resuming makes the booking hold its table again, which the next check sees. The arrival then
    // releases it for good as far as bookings are concerned.
    TDiningService::ResumeDiningReserve(first);
    EXPECT_TRUE(TDiningService::CheckTableReserve("", "A01", "DINNER", kToday, none));
    arrive(first, {"A01"});
    EXPECT_FALSE(TDiningService::CheckTableReserve("", "A01", "DINNER", kToday, none));
}

TEST_P(DiningReserveTest, SavingATableBookedMeanwhileIsRefused)
{
    const QString first = save({.tables = {"A01"}});
    const QString docNo = TDiningService::GetDiningReserveByID(first)->AsString("DocNo");
    const int reservations = scalar("SELECT COUNT(*) FROM Reserve").toInt();
    try {
        // The free table A02 stands before the booked A01. If the rows were written one by one
        // without a common rollback, the row for A02 would remain, and the counts below would show
        // it.
        save({.customer = "王先生", .tables = {"A02", "A01"}, .dishes = {{"D1", 1}}});
        FAIL() << "saved over a booked table";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), "餐台:[A01]已被预订，其预订单为:[" + docNo + "]");
    }
    // Nothing of the refused reservation was written.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve").toInt(), reservations);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveTable WHERE TableID = 'A02'").toInt(), 0);
    // The first booking has no dishes, so any row here would come from the refused one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveProduct").toInt(), 0);

    // The same table for lunch, or after the first was cancelled, is free.
    EXPECT_FALSE(save({.timeID = "LUNCH", .tables = {"A01"}}).isEmpty());
    TDiningService::CancelDiningReserve(first);
    EXPECT_FALSE(save({.tables = {"A01"}}).isEmpty());
}

TEST_P(DiningReserveTest, ArrivalOnThreeTablesOpensThreeBills)
{
    // A03 comes first, so the master bill cannot be confused with that of the lowest table ID.
    const QString id =
        save({.persons = 10, .tables = {"A03", "A01", "A02"}, .dishes = {{"D1", 2}, {"SET", 1}}});
    arrive(id, {"A03", "A01", "A02"});

    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(id), "ARRIVE_STATUS");
    // Sorted by number, so the loop does not depend on the order in which the engine returns rows.
    TqmDataSetPtr bills = s().ExecQuery("SELECT B.* FROM DiningBill B ORDER BY B.DocNo");
    ASSERT_EQ(bills->RecordCount(), 3);
    // In the order given: the first table's bill is the master.
    std::map<QString, QString> billOfTable;
    QStringList docNos;
    for (int r = 0; r < 3; ++r) {
        // Record numbers start at 1, while ValueAt counts rows from 0.
        bills->SetRecNo(r + 1);
        billOfTable[bills->AsString("TableID")] = bills->AsString("BillID");
        docNos << bills->AsString("DocNo");
        // 10 / 3 is 3.33, rounded to 3 on each bill.
        EXPECT_EQ(bills->AsInteger("Persons"), 3) << "10 on 3 tables";
        EXPECT_EQ(bills->AsString("StatusID"), "BILL_STATUS");
        EXPECT_EQ(bills->AsString("EntryTypeID"), "DINING_BILL");
        EXPECT_EQ(bills->AsString("ReserveID"), id);
        EXPECT_EQ(bills->AsString("TimeID"), "DINNER");
        EXPECT_EQ(bills->AsString("PosSiteID"), "PS1");
        EXPECT_EQ(bills->AsString("StockID"), "S1");
        EXPECT_EQ(bills->AsDateTime("DocDate"), kNow);
    }
    // A set drops duplicates, so a size of 3 means that each bill has a number of its own.
    EXPECT_EQ(QSet<QString>(docNos.begin(), docNos.end()).size(), 3);
    const QString master = billOfTable["A03"];
    TqmDataSetPtr masterBill = TDiningService::GetDiningBillByID(master);
    EXPECT_EQ(masterBill->AsInteger("IsMasterBill"), 1);
    // The master refers to no other bill; the two others below refer to it.
    EXPECT_EQ(masterBill->AsString("MasterBillID"), "");
    for (const char* sub : {"A01", "A02"}) {
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billOfTable[sub]);
        EXPECT_EQ(bill->AsInteger("IsMasterBill"), 0) << sub;
        EXPECT_EQ(bill->AsString("MasterBillID"), master) << sub;
    }
    // The link is checked in both directions: the bill names its table, and the table leads back
    // to that bill.
    for (const auto& [table, bill] : billOfTable) {
        EXPECT_EQ(tableStatus(table), "DINING");
        EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID(table), bill);
    }

    // Every bill has every dish ordered ahead, at today's price and rate.
    for (const auto& [table, bill] : billOfTable) {
        // Adds the table to any failure message inside this block.
        SCOPED_TRACE(table.toStdString());
        TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(bill);
        ASSERT_EQ(lines->RecordCount(), 2);
        ASSERT_TRUE(lines->Locate({"ProductID"}, {"D1"}));
        EXPECT_EQ(lines->AsString("StatusID"), "JI_QI");
        EXPECT_EQ(lines->AsString("UnitID"), "D1U");
        EXPECT_EQ(lines->AsCurrency("Price"), TqmCurrency::FromDouble(30));
        EXPECT_EQ(lines->AsFloat("Discount"), 8);
        // 30 * 8 / 10 = 24 for one portion; the two ordered make an amount of 48.
        EXPECT_EQ(lines->AsCurrency("DiscountPrice"), TqmCurrency::FromDouble(24));
        EXPECT_EQ(lines->AsFloat("Quantity"), 2);
        EXPECT_EQ(lines->AsCurrency("Amount"), TqmCurrency::FromDouble(48));
        EXPECT_EQ(lines->AsString("DiningTableID"), table);
        EXPECT_EQ(lines->AsDateTime("DiningTime"), kNow);
        EXPECT_EQ(lines->AsInteger("IsPackage"), 0);

        // The set meal with its live side dishes, by the unit's factor.
        ASSERT_TRUE(lines->Locate({"ProductID"}, {"SET"}));
        EXPECT_EQ(lines->AsInteger("IsPackage"), 1);
        EXPECT_EQ(lines->AsCurrency("Amount"), TqmCurrency::FromDouble(388));
        // The side dishes hang on the line of the set meal, not on the bill alone, so they are
        // read by the line's ID.
        TqmDataSetPtr parts =
            TDiningService::GetDiningBillLineAssembleByLineID(lines->AsString("BillLineID"));
        ASSERT_EQ(parts->RecordCount(), 2);
        std::map<QString, double> quantities;
        for (int r = 0; r < parts->RecordCount(); ++r) {
            EXPECT_TRUE(parts->ValueAt(r, "LineAssembleID").toString().endsWith('T'));
            EXPECT_EQ(parts->ValueAt(r, "BillID").toString(), bill);
            quantities[parts->ValueAt(r, "ProductID").toString()] =
                parts->ValueAt(r, "Quantity").toDouble();
        }
        // Quantity in the set times the unit factor: RICE 2 * 2 = 4 and SOUP 1 * 2 = 2. The
        // deleted OLD is missing, as the count of two parts already requires.
        EXPECT_EQ(quantities, (std::map<QString, double>{{"RICE", 4}, {"SOUP", 2}}));
    }
}

TEST_P(DiningReserveTest, PersonsAreSharedHalvesToEven)
{
    struct Case {
        int persons;
        QStringList tables;
        int each;
    };
    // 5 / 2 = 2.5 goes down to 2 and 7 / 2 = 3.5 goes up to 4. Rounding halves up would give 3 in
    // the first case, and cutting them off would give 3 in the second. The second case takes other
    // tables because A01 and A02 are occupied by then.
    for (const Case& c : {Case{5, {"A01", "A02"}, 2}, Case{7, {"A03", "A04"}, 4}}) {
        const QString id = save({.persons = c.persons, .tables = c.tables});
        arrive(id, c.tables);
        for (const QString& t : c.tables)
            EXPECT_EQ(TDiningService::GetDiningBillByID(TDiningServiceHelper::GetBillIDByTableID(t))
                          ->AsInteger("Persons"),
                      c.each)
                << c.persons << " on " << t.toStdString();
    }
    // One table: a bill of its own, not a master.
    exec("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''");
    // The update above has freed A01, which would otherwise still be occupied by the first party
    // and refuse this arrival.
    const QString one = save({.timeID = "LUNCH", .persons = 6, .tables = {"A01"}});
    arrive(one, {"A01"});
    TqmDataSetPtr bill =
        TDiningService::GetDiningBillByID(TDiningServiceHelper::GetBillIDByTableID("A01"));
    EXPECT_EQ(bill->AsInteger("Persons"), 6);
    // With one table there is nothing to group, so the flag stays 0.
    EXPECT_EQ(bill->AsInteger("IsMasterBill"), 0);
}

TEST_P(DiningReserveTest, ArrivalOntoAnOccupiedTableIsRefused)
{
    // Another party sits at A02 with its own bill.
    exec("INSERT INTO DiningBill (BillID, DocNo, TableID, Persons) VALUES ('B9', 'XF9', 'A02', 2)");
    // Status and bill ID are set together, as an opened table has them.
    exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B9'"
         " WHERE TableID = 'A02'");
    // Booking an occupied table is allowed; only the arrival looks at who is sitting there now.
    const QString id = save({.tables = {"A01", "A02"}, .dishes = {{"D1", 1}}});
    try {
        // A01 is free and comes first, so it may already be opened when A02 is refused. The checks
        // below require that this was undone.
        arrive(id, {"A01", "A02"});
        FAIL() << "opened an occupied table";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), "餐台[包间A02]已被开台,你可以选择其他餐台开台。");
    }
    // Nothing changed: the other party keeps its table, the reservation
    // stays booked, A01 stays free.
    EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID("A02"), "B9");
    EXPECT_EQ(tableStatus("A01"), "WAITING");
    // The one bill left is B9, inserted above.
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine").toInt(), 0);
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(id), "RESERVE_STATUS");

    // A table marked reserved but without a bill is free to open.
    exec("UPDATE DiningTable SET DiningStatus = 'RESERVE' WHERE TableID = 'A03'");
    // The party takes A03 in place of the booked A02: the arrival goes by the tables passed to it,
    // not by those in the reservation.
    arrive(id, {"A01", "A03"});
    EXPECT_EQ(tableStatus("A03"), "DINING");
    // B9 and the two bills opened now.
    EXPECT_EQ(billCount(), 3);

    // Unknown tables are refused too.
    const QString other = save({.timeID = "LUNCH"});
    EXPECT_THROW(arrive(other, {"NOPE"}), EServiceException);
}

TEST_P(DiningReserveTest, GuestsArriveOnceAndCancelAndResume)
{
    const QString id = save({.tables = {"A01"}});
    TDiningService::CancelDiningReserve(id);
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(id), "CANCEL_STATUS");
    // A cancelled reservation is booked again before its guests arrive.
    EXPECT_THROW(arrive(id, {"A01"}), EServiceException);
    EXPECT_EQ(billCount(), 0);
    TDiningService::ResumeDiningReserve(id);
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(id), "RESERVE_STATUS");
    arrive(id, {"A01"});
    EXPECT_EQ(billCount(), 1);
    // A second arrival would open the party's tables again.
    EXPECT_THROW(TDiningService::DiningReserveArrive(id, {"A02"}), EServiceException);
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(tableStatus("A02"), "WAITING");

    // Cancel and resume join the caller's transaction: its rollback undoes
    // them.
    const QString other = save({.timeID = "LUNCH"});
    // The service must not commit on its own here, or the rollback would come too late.
    s().BeginTrans();
    TDiningService::CancelDiningReserve(other);
    s().RollbackTrans();
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(other), "RESERVE_STATUS");
}

// Two stations book the same table for the same day and period at the same
// moment: exactly one reservation holds it.
TEST_P(DiningReserveTest, TwoStationsBookingOneTableOneWins)
{
    // Eight rounds over four tables: rounds 0 to 3 are for dinner and 4 to 7 for lunch. Each pair
    // of table and period occurs once, so no round meets a booking from an earlier one; round 5,
    // for example, is A02 at lunch.
    const QStringList tables = {"A01", "A02", "A03", "A04"};
    RunRaceRounds(
        8, 2, [](int) {},
        [&](int station, int round) {
            Booking b{.customer = QString("站%1").arg(station), .tables = {tables[round % 4]}};
            b.timeID = round < 4 ? "DINNER" : "LUNCH";
            save(b);
        },
        [&](int round, const std::vector<std::string>& errors) {
            // Counts the stations refused for the expected reason. A deadlock or another error
            // would not contain this text and would fail the check below.
            const int refused = static_cast<int>(
                std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
                    return QString::fromStdString(e).contains("已被预订");
                }));
            EXPECT_EQ(refused, 1) << "round " << round << ": " << errors[0] << " / " << errors[1];
            // The loser's rows must be gone as well, so the book is counted and not just the
            // errors.
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveTable RT JOIN Reserve R"
                             " ON R.ReserveID = RT.ReserveID WHERE RT.TableID = :T"
                             " AND R.TimeID = :P",
                             TqmParameters()
                                 .Add("T", tables[round % 4])
                                 .Add("P", round < 4 ? "DINNER" : "LUNCH"))
                          .toInt(),
                      1)
                << "round " << round;
        });
}

// Two parties arriving onto the same free table at once: one gets it, the
// other is refused and opens nothing.
TEST_P(DiningReserveTest, TwoArrivalsOntoOneTableOneWins)
{
    const QStringList tables = {"A01", "A02", "A03", "A04"};
    // Filled before each round and only read by the stations during it, each at its own index.
    std::vector<QString> reservations;
    RunRaceRounds(
        4, 2,
        [&](int round) {
            // Both are booked without a table, so the saves cannot conflict and the stations
            // compete only on arrival.
            reservations = {save({.customer = "甲", .timeID = "LUNCH", .persons = 4}),
                            save({.customer = "乙", .timeID = "LUNCH", .persons = 4})};
            (void)round;
        },
        [&](int station, int round) {
            // Called without a transaction around it, so the service itself has to keep the check
            // and the opening of the table together.
            TDiningService::DiningReserveArrive(reservations[station], {tables[round]});
        },
        [&](int round, const std::vector<std::string>& errors) {
            const int refused = static_cast<int>(
                std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
                    return QString::fromStdString(e).contains("已被开台");
                }));
            EXPECT_EQ(refused, 1) << "round " << round << ": " << errors[0] << " / " << errors[1];
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE TableID = :T",
                             TqmParameters().Add("T", tables[round]))
                          .toInt(),
                      1)
                << "round " << round;
            // The table must lead to a bill that exists, not to one taken back with the refused
            // arrival.
            const QString bill = TDiningServiceHelper::GetBillIDByTableID(tables[round]);
            EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->RecordCount(), 1);
        });
}

// A cancelled reservation gives its table free; resumed, it must not take
// it back from the reservation that booked it since. Two stations resuming
// two cancelled reservations of one table at once: one of them is refused.
TEST_P(DiningReserveTest, ResumingATableBookedMeanwhileIsRefused)
{
    const QString first = save({.customer = "甲", .tables = {"A01"}});
    TDiningService::CancelDiningReserve(first);
    const QString second = save({.customer = "乙", .tables = {"A01"}});
    try {
        TDiningService::ResumeDiningReserve(first);
        // Unlike FAIL, this does not leave the test, so the checks after it still run.
        ADD_FAILURE() << "resumed onto a booked table";
    } catch (const EServiceException& e) {
        EXPECT_TRUE(e.message().contains("已被预订")) << e.message().toStdString();
    }
    // A refused resume leaves the reservation cancelled, not half changed.
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(first), "CANCEL_STATUS");
    // Another period of the day is no conflict.
    exec("UPDATE Reserve SET TimeID = 'LUNCH' WHERE ReserveID = :R",
         TqmParameters().Add("R", first));
    // The update above moved the booking to lunch, while the second one still holds A01 for
    // dinner.
    TDiningService::ResumeDiningReserve(first);
    EXPECT_EQ(TDiningService::GetDiningReserveStatusByID(first), "RESERVE_STATUS");

    // A01 is left out because the second reservation still holds it for dinner.
    const QStringList tables = {"A02", "A03", "A04"};
    std::vector<QString> reservations;
    RunRaceRounds(
        3, 2,
        [&](int round) {
            // Each booked and cancelled in turn: two booked at once would
            // be refused by the save.
            reservations.clear();
            // After this loop both reservations are cancelled and name the same table, so either
            // could be resumed alone and the order of the stations decides.
            for (const char* customer : {"丙", "丁"}) {
                reservations.push_back(
                    save({.customer = QString::fromUtf8(customer), .tables = {tables[round]}}));
                TDiningService::CancelDiningReserve(reservations.back());
            }
        },
        [&](int station, int) { TDiningService::ResumeDiningReserve(reservations[station]); },
        [&](int round, const std::vector<std::string>& errors) {
            const int refused = static_cast<int>(
                std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
                    return QString::fromStdString(e).contains("已被预订");
                }));
            EXPECT_EQ(refused, 1) << "round " << round << ": " << errors[0] << " / " << errors[1];
            // Both reservations keep their table rows, the cancelled one too, so the status must
            // be part of the condition; without it the count would be 2.
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveTable RT JOIN Reserve R"
                             " ON R.ReserveID = RT.ReserveID WHERE RT.TableID = :T"
                             " AND R.ReserveStatus = 'RESERVE_STATUS'",
                             TqmParameters().Add("T", tables[round]))
                          .toInt(),
                      1)
                << "round " << round;
        });
}

// Runs the reservation tests, the races included, for each engine the macro sets up.
QM_INSTANTIATE_BOOK_TESTS(DiningReserveTest);
