// Dining bills on the road of an order, on both engines: a table opened with
// its bill, dishes added under the row-version check, the kitchen quantities,
// sell-out refusals, deleting, the fixed fee, the quick-service serial, and
// many stations adding to one bill at once.
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmOutDiningService.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QSet>
#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

// Fixed at noon so that the day's serial, the sell-out date and today's checkout total cannot
// shift while a test runs. Tests build other moments from it, such as addDays(1) for the next day.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));

// One dish line of an order.
struct Dish {
    // Must be an ID given to addDish, because order() derives the unit from it: D1 is ordered in
    // unit D1U.
    QString productID;
    double quantity = 1;
    // Amounts are counted in ten-thousandths, so 120000 is 12.0000. Raw integers let the tests
    // compare totals exactly.
    qint64 priceRaw = 100000; // 10.0000
};

// What became of one order.
struct Outcome {
    // Set only after the commit has returned, so true means the lines are in the book. On a
    // refusal it stays false and one of the two flags below tells why; any other failure leaves
    // order() as an exception, not as an Outcome.
    bool accepted = false;
    bool concurrent = false; // refused for a changed version
    bool soldOut = false;    // refused by a sell-out limit
    QString message;
    // One ID for each dish, in the order of the dishes. They are filled in for a refused order
    // too, so a test can look for lines that should not exist.
    QStringList lineIDs;
};

} // namespace

// Sets up two tables, three dishes and one user, and gives the tests the open-table and order
// roads as static helpers. Being static, the helpers hold no state of the fixture, so station
// threads can call them as the test body does.
class DiningServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base fixture does not end this function, so it has to return by itself.
        // Nothing below has run then, which is why TearDown asks the same question before it
        // restores anything.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        // Kept so that TearDown can put it back: the application environment outlives the test,
        // and a site left at PS1 would reach whatever runs next in the process.
        m_posSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS1";
        // A bill opened at PS1 takes its stock room S1 and department DEP1 from this row; the
        // first test reads both back from the bill.
        exec("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
             " VALUES ('PS1', '01', '前台', 'DEP1', 'S1')");
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        // The only type that charges a fixed fee. Its FixFee of 8 comes back as 80000 raw in the
        // fee test, while the hall type TT1 gives the case without a fee.
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability, IsFixFee, FixFee)"
             " VALUES ('TT2', '02', '包间', 10, 1, 8)");
        exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
             " VALUES ('A01', 'A01', '一号桌', 'TT1')");
        exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
             " VALUES ('V01', 'V01', '牡丹厅', 'TT2')");
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'zs', '张三')");
        addDish("D1", "0001", "宫保鸡丁");
        addDish("D2", "0002", "鱼香肉丝");
        addDish("SET", "0003", "双人套餐");
    }
    void TearDown() override
    {
        // After a skipped SetUp m_posSite was never filled, and restoring it would overwrite the
        // real site with an empty string.
        if (!IsSkipped()) {
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // The session is asked for on each call and not kept, because station threads run these same
    // helpers. A thread works in a session of its own and must call FreeCurrentThreadSession
    // before it ends.
    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    static int count(const QString& table, const QString& billID)
    {
        // A table name cannot be a bound parameter, so it goes into the SQL text; callers pass
        // literals only. The bill ID is bound. An unknown bill counts 0.
        return scalar(QString("SELECT COUNT(*) FROM %1 WHERE BillID = :B").arg(table),
                      TqmParameters().Add("B", billID))
            .toInt();
    }

    static void addDish(const QString& id, const QString& code, const QString& name,
                        const QString& shortCode = {})
    {
        // :Unit stands twice in the statement and is bound once, so the default unit and the
        // smallest unit are the same. Its ID is the product's ID plus U, a rule that order() and
        // the tests rely on.
        exec("INSERT INTO Product (ProductID, Code, Name, ShortCode, DefaultUnitID, MinUnitID)"
             " VALUES (:ID, :Code, :Name, :Short, :Unit, :Unit)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("Name", name)
                 .Add("Short", shortCode.isEmpty() ? code : shortCode)
                 .Add("Unit", id + "U"));
        // Factor 1 on the single unit keeps ordered and smallest-unit quantities equal: 2 of D1
        // take exactly 2 from a sell-out limit.
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES (:ID, :P, '份', 1, 1, 1)",
             TqmParameters().Add("ID", id + "U").Add("P", id));
    }

    // The open-table road of the cashier: the table's version checked in the
    // transaction, the table set to dining, a new bill saved with it.
    static QString openTable(const QString& tableID)
    {
        TqmDataSetPtr table = TDiningService::GetDiningOpenByID(tableID);
        // Read before the transaction begins, as a window does when it shows the table. A change
        // to the table between here and the check below is then refused and not overwritten.
        const QByteArray kept = TDiningService::DataVersionBytes(table->Value("DataVersion"));
        s().BeginTrans();
        try {
            TDiningService::CheckDiningTableDataVersion(tableID, kept);
            TqmDataSetPtr tableDs = s().ExecQuery("SELECT * FROM DiningTable WHERE TableID = :T",
                                                  TqmParameters().Add("T", tableID));
            tableDs->SetValue("DiningStatus", "DINING");
            // An empty ID matches no bill and gives a set with the bill's columns and no row,
            // ready for Append.
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(QString());
            bill->Append();
            // The same number for every bill opened here, even when a test opens two tables. Tests
            // must therefore tell bills apart by BillID.
            bill->SetValue("DocNo", "XS202612130001");
            bill->SetValue("DocDate", TqmClock::Now());
            bill->SetValue("DiningDate", TqmClock::Now());
            bill->SetValue("TableID", tableID);
            bill->SetValue("Persons", 2);
            bill->SetValue("StatusID", TDiningService::BillStatus);
            bill->SetValue("EntryTypeID", TDiningService::DiningBillEntry);
            bill->SetValue("OperatorID", "U1");
            // The last argument says that the table is being newly opened, so the table row is
            // saved along with the bill. With false the table row is left alone, as a later test
            // shows.
            EXPECT_TRUE(TDiningService::SaveDiningOpen(tableDs.get(), bill.get(), true));
            s().CommitTrans();
            // No BillID was set above; the save writes the new ID back into this data set, which
            // is why it can be read here without another query.
            return bill->AsString("BillID");
        } catch (...) {
            s().RollbackTrans();
            throw;
        }
    }

    // The order road of the order windows and devices: the caller's
    // transaction, the bill's version checked under its lock, the lines
    // written with the bill's new total, committed; rolled back on any
    // refusal. lineIDs are drawn first, as a window that adds a set meal
    // does, so a refused order shows which lines must not be in the book.
    static Outcome order(const QString& billID, const QByteArray& kept, const QList<Dish>& dishes,
                         int sideDishes = 0)
    {
        Outcome out;
        // Drawn before BeginTrans, so the IDs are known to the caller even if everything after is
        // rolled back. Side dishes need them as well, since they point to their set meal's line by
        // BillLineID.
        for (int i = 0; i < dishes.size(); ++i)
            out.lineIDs << s().GetEntityNextID("DiningBillLine");
        s().BeginTrans();
        try {
            // Must be the first step of the transaction. It locks the bill and compares versions,
            // so the total read on the next line cannot be changed by another station before the
            // commit. Reading the total first could add to an old sum and lose the other order.
            TDiningService::CheckDiningBillDataVersion(billID, kept);
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
            // The ID "<>" matches no bill and returns an empty set that still has its columns, so
            // new lines can be appended without loading the existing ones.
            TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("<>");
            TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID("<>");
            // Starts from what the bill already holds, not from zero, because lines contains only
            // the new dishes. For example, 2 at 12.0000 and 1 at 88.0000 on a new bill give 24 +
            // 88 = 112.0000.
            TqmCurrency total = bill->AsCurrency("ExpendAmount");
            for (int i = 0; i < dishes.size(); ++i) {
                const Dish& d = dishes[i];
                const TqmCurrency price = TqmCurrency::FromRaw(d.priceRaw);
                lines->Append();
                lines->SetValue("BillLineID", out.lineIDs[i]);
                lines->SetValue("BillID", billID);
                lines->SetValue("ProductID", d.productID);
                lines->SetValue("UnitID", d.productID + "U");
                lines->SetValue("StatusID", TDiningService::LineServeNow);
                lines->SetValue("DiningTime", TqmClock::Now());
                lines->SetValue("Price", QVariant::fromValue(price));
                lines->SetValue("DiscountPrice", QVariant::fromValue(price));
                lines->SetValue("Quantity", d.quantity);
                lines->SetValue("Amount", QVariant::fromValue(price * d.quantity));
                // The first dish of each order also gets one given for free. It enters neither
                // Amount nor total, but the kitchen quantity counts it: Quantity 2 and GiveQty 1
                // print as 3.
                lines->SetValue("GiveQty", i == 0 ? 1.0 : 0.0);
                lines->SetValue("IsPackage", d.productID == "SET" ? 1 : 0);
                total += price * d.quantity;
                // Side dishes alternate D1, D2, D1 and so on, so with two of them the first is D1.
                // They add nothing to the total, and their own LineAssembleID is left empty for
                // the save to fill. The count applies to each SET in the order.
                if (d.productID == "SET")
                    for (int k = 0; k < sideDishes; ++k) {
                        sides->Append();
                        sides->SetValue("BillID", billID);
                        sides->SetValue("BillLineID", out.lineIDs[i]);
                        sides->SetValue("ProductID", k % 2 ? "D2" : "D1");
                        sides->SetValue("UnitID", k % 2 ? "D2U" : "D1U");
                        sides->SetValue("Quantity", d.quantity);
                    }
                lines->Post();
            }
            bill->SetValue("ExpendAmount", QVariant::fromValue(total));
            bill->SetValue("PayableAmount", QVariant::fromValue(total));
            EXPECT_TRUE(TDiningService::SaveDiningAddBill(bill.get(), lines.get(), sides.get()));
            s().CommitTrans();
            out.accepted = true;
        } catch (const TqmConcurrencyException& e) {
            s().RollbackTrans();
            out.concurrent = true;
            out.message = e.message();
        } catch (const TOutDiningException& e) {
            s().RollbackTrans();
            out.soldOut = true;
            out.message = e.message();
        } catch (...) {
            s().RollbackTrans();
            throw;
        }
        return out;
    }

    static QByteArray billVersion(const QString& billID)
    {
        // Read without a row lock, so it works outside a transaction. The result may be out of
        // date by the time order() checks it, which is just what the tests of concurrent orders
        // need.
        return TDiningService::GetDiningBillDataVersion(billID, TqmRowLock::None);
    }
    static TqmCurrency expend(const QString& billID)
    {
        return VarToCurrency(scalar("SELECT ExpendAmount FROM DiningBill WHERE BillID = :B",
                                    TqmParameters().Add("B", billID)));
    }
    static QSet<QString> lineIDsInBook(const QString& billID)
    {
        // Read back from the database, not from an Outcome, so that comparing it with the expected
        // IDs shows both a missing line and one too many.
        QSet<QString> ids;
        TqmDataSetPtr ds = TDiningService::GetDiningBillLineByID(billID);
        for (int r = 0; r < ds->RecordCount(); ++r)
            ids.insert(ds->ValueAt(r, "BillLineID").toString());
        return ids;
    }

private:
    QString m_posSite;
};

// A table opened, dishes added (a set meal with two side dishes among them),
// the kitchen tickets printed: every row as the windows read it back.
TEST_P(DiningServiceTest, OpenATableAddDishesAndMarkThemSent)
{
    const QString billID = openTable("A01");
    ASSERT_FALSE(billID.isEmpty()) << "a new bill gets its ID";
    EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID("A01"), billID);
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS1");
    EXPECT_EQ(bill->AsString("StockID"), "S1");
    EXPECT_EQ(bill->AsString("DepartmentID"), "DEP1");
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(billID), "BILL_STATUS");

    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(billID);
    ASSERT_EQ(view->RecordCount(), 1);
    // Only the presence of the columns is checked, since many of them have no value for this bill.
    // FindField gives a negative number for a column that is not there.
    for (const char* field :
         {"StatusName",  "EntryTypeName", "PosSiteName",    "DepartmentName",
          "StockName",   "ShiftNo",       "TableCode",      "TableName",
          "TTableID",    "TTableTypeID",  "TabDataVersion", "TableTypeName",
          "MinFee",      "FixFee",        "IsFixFee",       "BWaiterID",
          "WaiterName",  "OperatorName",  "SignerName",     "TimeName",
          "FeeName",     "MemberCode",    "MemberName",     "MemberConsumeCount",
          "DiningStatus"})
        EXPECT_GE(view->FindField(field), 0) << field;
    EXPECT_EQ(view->AsString("StatusName"), "未结账");
    EXPECT_EQ(view->AsString("EntryTypeName"), "餐饮消费");
    EXPECT_EQ(view->AsString("PosSiteName"), "前台");
    EXPECT_EQ(view->AsString("TableCode"), "A01");
    EXPECT_EQ(view->AsString("TableName"), "一号桌");
    EXPECT_EQ(view->AsString("OperatorName"), "张三");
    EXPECT_EQ(view->AsString("DiningStatus"), "DINING");
    EXPECT_EQ(view->AsString("BillID"), billID) << "the bill's own columns come first";
    const QByteArray kept = TDiningService::DataVersionBytes(view->Value("DataVersion"));
    EXPECT_EQ(kept, billVersion(billID)) << "DataVersion of the view is the bill's";
    EXPECT_EQ(TDiningService::DataVersionBytes(view->Value("TabDataVersion")),
              TDiningService::GetDiningTableDataVersion("A01", TqmRowLock::None));

    // The set meal is the second dish, so its line is lineIDs[1], used below for the side dishes.
    // The first dish carries the free one.
    const Outcome first = order(billID, kept, {{"D1", 2, 120000}, {"SET", 1, 880000}}, 2);
    ASSERT_TRUE(first.accepted) << first.message.toStdString();
    EXPECT_NE(billVersion(billID), kept) << "the order changed the bill";
    // 240000 + 880000 = 1120000 raw. The free portion of D1 is not charged.
    EXPECT_EQ(expend(billID), TqmCurrency::FromRaw(2 * 120000 + 880000));

    TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(billID);
    ASSERT_EQ(lines->RecordCount(), 2);
    EXPECT_EQ(lines->ValueAt(0, "CodeName").toString(), "0001 - 宫保鸡丁");
    EXPECT_EQ(lines->ValueAt(0, "UnitName").toString(), "份");
    EXPECT_EQ(lines->ValueAt(0, "TableCodeName").toString(), "A01-一号桌");
    EXPECT_EQ(lines->ValueAt(0, "BillUnitID").toString(), "D1U");
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleViewByLineID(first.lineIDs[1]);
    ASSERT_EQ(sides->RecordCount(), 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_FALSE(sides->ValueAt(r, "LineAssembleID").toString().isEmpty());
        EXPECT_EQ(sides->ValueAt(r, "BillID").toString(), billID);
    }
    EXPECT_EQ(sides->ValueAt(0, "ProductName").toString(), "宫保鸡丁");
    EXPECT_EQ(TDiningService::GetDiningBillLineByShortCode(billID, "0003")->RecordCount(), 1);

    // A later ticket prints only what was added since: everything is sent now.
    exec("UPDATE DiningBillLine SET ReturnQty = 1 WHERE BillLineID = :L",
         TqmParameters().Add("L", first.lineIDs[0]));
    EXPECT_TRUE(TDiningService::SaveDiningBackPrintQty(billID));
    lines = TDiningService::GetDiningBillLineByID(billID);
    // Finds the line by ID and makes it the current row, which the AsFloat calls below read.
    // Without it they would read whichever row the set stands on.
    ASSERT_TRUE(lines->Locate({"BillLineID"}, {first.lineIDs[0]}));
    EXPECT_DOUBLE_EQ(lines->AsFloat("BackPrintQty"), 3) << "Quantity + GiveQty";
    EXPECT_DOUBLE_EQ(lines->AsFloat("GiveBackPrintQty"), 1);
    EXPECT_DOUBLE_EQ(lines->AsFloat("ReturnBackPrintQty"), 1);
    TqmDataSetPtr sent = TDiningService::GetDiningBillLineAssembleByID(billID);
    for (int r = 0; r < sent->RecordCount(); ++r)
        EXPECT_DOUBLE_EQ(sent->ValueAt(r, "BackPrintQty").toDouble(), 1);
}

// Another station's order lands between this station's read and its save:
// this one is refused with the concurrent-change message and writes nothing.
TEST_P(DiningServiceTest, ABillChangedByAnotherConnectionRefusesTheSaveWhole)
{
    const QString billID = openTable("A01");
    const QByteArray kept = billVersion(billID);

    std::optional<Outcome> other;
    // A separate thread stands for the other station because it needs another session. It is
    // joined before this station orders, so the sequence is fixed and other can be read without a
    // lock.
    std::thread station([&] {
        other = order(billID, billVersion(billID), {{"D2", 1, 150000}});
        TqmSession::FreeCurrentThreadSession();
    });
    station.join();
    ASSERT_TRUE(other && other->accepted);

    // Uses the version from before the other order. The set meal and its side dishes are included
    // so that a partial write would show in either line table.
    const Outcome mine = order(billID, kept, {{"D1", 1, 120000}, {"SET", 1, 880000}}, 2);
    EXPECT_FALSE(mine.accepted);
    EXPECT_TRUE(mine.concurrent);
    EXPECT_EQ(mine.message, TqmConcurrentChangeMessage("DiningBill"));
    // Exactly one line, the other station's. The IDs drawn for the refused order must not appear.
    EXPECT_EQ(lineIDsInBook(billID), QSet<QString>{other->lineIDs[0]});
    EXPECT_EQ(count("DiningBillLineAssemble", billID), 0);
    EXPECT_EQ(expend(billID), TqmCurrency::FromRaw(150000));

    // A bill that is gone has no version, and a kept one never matches it.
    EXPECT_TRUE(billVersion("nope").isEmpty());
    EXPECT_TRUE(order("nope", kept, {{"D1"}}).concurrent);
    EXPECT_EQ(count("DiningBillLine", "nope"), 0);
}

// The second of two stations saving the same bill waits at its version read
// until the first commits, then sees the new version and is refused.
TEST_P(DiningServiceTest, TheSecondStationWaitsForTheFirstThenRefuses)
{
    const QString billID = openTable("A01");
    const QByteArray kept = billVersion(billID);
    // checked opens once the first station has saved but not committed, and release lets it
    // commit. Between the two the first transaction holds its lock, which gives the second station
    // something to wait for.
    std::latch checked(1);
    std::latch release(1);
    std::string error;

    std::thread first([&] {
        try {
            s().BeginTrans();
            TDiningService::CheckDiningBillDataVersion(billID, kept);
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
            bill->SetValue("Persons", 5);
            // Null lines and side dishes save the bill row alone. That is enough to give the bill
            // a new version.
            TDiningService::SaveDiningAddBill(bill.get(), nullptr, nullptr);
            checked.count_down();
            release.wait();
            s().CommitTrans();
        } catch (const TqmException& e) {
            error = e.what();
            // Opened on failure too, or the main thread would wait for this station forever. The
            // error text is looked at after the join.
            checked.count_down();
        }
        TqmSession::FreeCurrentThreadSession();
    });
    checked.wait();
    std::optional<Outcome> second;
    std::atomic<bool> secondDone{false};
    std::thread waiting([&] {
        second = order(billID, kept, {{"D1"}});
        secondDone = true;
        TqmSession::FreeCurrentThreadSession();
    });
    // Comes before the look at secondDone, because false would also be seen if the second thread
    // had not yet reached the lock, and would then prove nothing.
    WaitForALockWaiter();
    // EXPECT and not ASSERT: a fatal assertion returns from the test at once, and destroying a
    // thread that was not joined ends the whole process.
    EXPECT_FALSE(secondDone) << "the second station waits for the first";
    release.count_down();
    first.join();
    waiting.join();
    ASSERT_EQ(error, "");
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->concurrent);
    EXPECT_EQ(count("DiningBillLine", billID), 0);
    // The first station's 5 in place of the 2 set by openTable shows that its commit went through
    // and the refused order left it alone.
    EXPECT_EQ(
        scalar("SELECT Persons FROM DiningBill WHERE BillID = :B", TqmParameters().Add("B", billID))
            .toInt(),
        5);
}

// An order beyond a dish's sell-out limit is refused as such and writes
// nothing, whether the caller holds the transaction or the save does.
TEST_P(DiningServiceTest, AnOrderOverASellOutLimitRaisesAndWritesNothing)
{
    // Two portions of D1 are left for the day of kNow. D2 has no such row and so no limit.
    exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
         " VALUES ('O1', :Day, 'D1', 'D1U', 2, 2)",
         TqmParameters().Add("Day", QDateTime(kNow.date(), QTime(9, 0))));
    const QString billID = openTable("A01");
    const TqmCurrency before = expend(billID);
    const QString refusal =
        TOutDiningService::RefusedPrefix + "宫保鸡丁" + TOutDiningService::RefusedSuffix;

    // D2 alone would pass, but 3 of D1 exceed the 2 left, so the whole order is refused, D2
    // included. The message names only the dish that ran out.
    const Outcome viaCaller = order(billID, billVersion(billID), {{"D2"}, {"D1", 3}});
    EXPECT_TRUE(viaCaller.soldOut);
    EXPECT_EQ(viaCaller.message, refusal);

    // Without a caller's transaction the save rolls its own back.
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    // A changed amount on the bill itself, so that the check of expend() below shows the bill row
    // was rolled back along with the line.
    bill->SetValue("ExpendAmount", QVariant::fromValue(TqmCurrency::FromRaw(999)));
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("<>");
    lines->Append();
    lines->SetValue("BillID", billID);
    lines->SetValue("ProductID", "D1");
    lines->SetValue("UnitID", "D1U");
    lines->SetValue("DiningTime", TqmClock::Now());
    lines->SetValue("Quantity", 3.0);
    try {
        TDiningService::SaveDiningAddBill(bill.get(), lines.get(), nullptr);
        ADD_FAILURE() << "the order went through";
    } catch (const TOutDiningException& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    // The save began its own transaction here, so it must also have ended it. One left open would
    // take in the statements that follow.
    EXPECT_FALSE(s().InTransaction());
    EXPECT_EQ(count("DiningBillLine", billID), 0);
    EXPECT_EQ(expend(billID), before);
    EXPECT_DOUBLE_EQ(scalar("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = 'O1'").toDouble(),
                     2);

    // What is left can still be ordered.
    EXPECT_TRUE(order(billID, billVersion(billID), {{"D1", 2}}).accepted);
    EXPECT_DOUBLE_EQ(scalar("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = 'O1'").toDouble(),
                     0);
}

// Only an open bill can be deleted; a bill in any other status, or none,
// stays whole.
TEST_P(DiningServiceTest, DeletingIsOnlyForOpenBills)
{
    const QString billID = openTable("A01");
    ASSERT_TRUE(order(billID, billVersion(billID), {{"D1"}, {"SET"}}, 2).accepted);
    exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
         " VALUES ('PL1', :B, '_CASE', 5)",
         TqmParameters().Add("B", billID));
    // Counts afresh on each call, in the order bill, lines, side dishes, payments. One comparison
    // then covers all four tables.
    const auto rows = [&] {
        return QList<int>{count("DiningBill", billID), count("DiningBillLine", billID),
                          count("DiningBillLineAssemble", billID),
                          count("DiningBillPayLine", billID)};
    };
    // One bill, the lines of D1 and SET, the two side dishes of SET, and one payment.
    const QList<int> whole{1, 2, 2, 1};
    ASSERT_EQ(rows(), whole);

    for (const char* status :
         {"CHECKOUT_STATUS", "SIGN_CHECKOUT_STATUS", "FREE_CHECKOUT_STATUS", "CANCEL_STATUS"}) {
        exec("UPDATE DiningBill SET StatusID = :S WHERE BillID = :B",
             TqmParameters().Add("S", QString(status)).Add("B", billID));
        EXPECT_FALSE(TDiningService::DeleteDiningBill(billID)) << status;
        EXPECT_EQ(rows(), whole) << status;
    }
    EXPECT_FALSE(TDiningService::DeleteDiningBill("nope"));

    exec("UPDATE DiningBill SET StatusID = 'BILL_STATUS' WHERE BillID = :B",
         TqmParameters().Add("B", billID));
    // Inside a caller's transaction the delete is the caller's to end.
    s().BeginTrans();
    EXPECT_TRUE(TDiningService::DeleteDiningBill(billID));
    EXPECT_TRUE(s().InTransaction());
    // The rollback must bring all the rows back, which it can only do if the delete did not commit
    // inside the caller's transaction.
    s().RollbackTrans();
    EXPECT_EQ(rows(), whole);

    EXPECT_TRUE(TDiningService::DeleteDiningBill(billID));
    // The parentheses keep the preprocessor from taking the commas in the braces as separators of
    // macro arguments.
    EXPECT_EQ(rows(), (QList<int>{0, 0, 0, 0}));
    // The table still names the bill after the bill is gone. Code that deletes a bill has to free
    // its table as a step of its own.
    EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID("A01"), billID)
        << "the table is the caller's to release";
}

// The fixed fee line appears only for a table type that charges one, and
// only when the fee product exists.
TEST_P(DiningServiceTest, TheFixedFeeLineOnlyWhenTheTableTypeAsksForIt)
{
    // The fee line takes its operator from the current login, checked below as U1. TearDown clears
    // the login again.
    TUserLoginService::SetCurrentUserLogin("U1");
    const auto feeOf = [](const QString& billID, TqmCurrency& fee) {
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
        return TDiningService::AddFixFeeBillLine(*bill, fee);
    };
    const QString room = openTable("V01");
    const QString hall = openTable("A01");
    // Starts at a nonzero value so that IsZero below proves the call wrote to it and did not
    // merely leave it untouched.
    TqmCurrency fee = TqmCurrency::FromRaw(1);

    // Having nothing to charge is a success: the call returns true with a zero fee and no line, so
    // callers must look at the fee and not at the result to know whether one was added.
    EXPECT_TRUE(feeOf(room, fee)) << "no fee product yet";
    EXPECT_TRUE(fee.IsZero());
    EXPECT_EQ(count("DiningBillLine", room), 0);

    // The fourth argument gives the product the short code _GDBFF in place of its code. Until this
    // row exists the room gets no fee line; afterwards the same call adds one.
    addDish("FEE", "9999", "包间费", "_GDBFF");
    EXPECT_TRUE(feeOf(hall, fee));
    EXPECT_TRUE(fee.IsZero()) << "the hall charges no fixed fee";
    EXPECT_EQ(count("DiningBillLine", hall), 0);

    EXPECT_TRUE(feeOf(room, fee));
    EXPECT_EQ(fee, TqmCurrency::FromRaw(80000));
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(room);
    ASSERT_EQ(lines->RecordCount(), 1);
    EXPECT_EQ(lines->AsString("ProductID"), "FEE");
    EXPECT_EQ(lines->AsString("UnitID"), "FEEU");
    EXPECT_EQ(lines->AsString("StatusID"), "JI_QI");
    EXPECT_EQ(lines->AsString("OperatorID"), "U1");
    EXPECT_EQ(lines->AsString("DiningTableID"), "V01");
    EXPECT_EQ(lines->AsCurrency("Price"), fee);
    EXPECT_EQ(lines->AsCurrency("DiscountPrice"), fee);
    EXPECT_EQ(lines->AsCurrency("Amount"), fee);
    // Goes with a DiscountPrice equal to Price, so 10 here means the full price is charged.
    EXPECT_DOUBLE_EQ(lines->AsFloat("Discount"), 10);
    EXPECT_DOUBLE_EQ(lines->AsFloat("Quantity"), 1);
    EXPECT_EQ(lines->AsDateTime("DiningTime"), kNow);
    EXPECT_FALSE(lines->AsString("BillLineID").isEmpty());
}

// The quick-service serial counts up to its maximum, starts again at 1, and
// starts again on the next day.
TEST_P(DiningServiceTest, TheDailySerialNeverPassesItsMaximumAndStartsAgainTheNextDay)
{
    // Zero means that no serial has been given out yet; the first one is 1.
    EXPECT_EQ(TDiningService::GetBillSerial(), 0);
    QList<int> serials;
    for (int i = 0; i < 7; ++i)
        serials << TDiningService::GetAndUpdateBillSerial(3);
    // The maximum itself is used: with 3 the number after 3 is 1, not 0.
    EXPECT_EQ(serials, (QList<int>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_EQ(TDiningService::GetBillSerial(), 1) << "read without moving it";
    EXPECT_EQ(TDiningService::GetBillSerial(), 1);
    // Follows the 1 that was read twice, so reading did not advance the counter.
    EXPECT_EQ(TDiningService::GetAndUpdateBillSerial(3), 2);

    TqmClock::SetFixedNow(kNow.addDays(1));
    // The serial stood at 2 and the maximum is now 100, so on the same day the next would be 3.
    // Getting 1 shows that the date, and not the maximum, started it again.
    EXPECT_EQ(TDiningService::GetAndUpdateBillSerial(100), 1);
    EXPECT_EQ(TDiningService::GetAndUpdateBillSerial(100), 2);
}

// Eight stations add lines to one bill, 500 orders in all, each under the
// version check: every accepted line is in the book, no refused order left
// a line, and the bill's total is exactly the sum of the accepted lines.
TEST_P(DiningServiceTest, EightConnectionsAddingToOneBillLoseNothingAndLeaveNothing)
{
    constexpr int kStations = 8;
    constexpr int kOrders = 500;
    const QString billID = openTable("A01");
    std::atomic<int> next{0};
    // Guards accepted, refused, acceptedRaw and refusals. errors needs no lock: it has its full
    // size from the start, each thread writes its own slot, and it is read after the joins.
    std::mutex lock;
    QSet<QString> accepted;
    QSet<QString> refused;
    qint64 acceptedRaw = 0;
    int refusals = 0;
    std::vector<std::string> errors(kStations);

    std::vector<std::thread> stations;
    for (int t = 0; t < kStations; ++t)
        stations.emplace_back([&, t] {
            // Seeded from 1 upwards, because this generator treats a seed of 0 like 1 and two
            // stations would then draw the same sequence.
            std::minstd_rand random(t + 1);
            try {
                // The shared counter gives each order number to one station only. Each station
                // stops at its first number of 500 or more, so no order is run twice or left out.
                for (int n = next++; n < kOrders; n = next++) {
                    // The station reads the bill, the waiter takes a moment,
                    // then the order is placed.
                    const QByteArray kept = billVersion(billID);
                    if (random() % 2)
                        std::this_thread::yield();
                    // Prices run from 1.0000 to 7.0000: n = 9 gives 9 % 7 + 1 = 3, so 30000 raw.
                    // Varied amounts make a lost order show up in the total.
                    const qint64 raw = 10000 * (n % 7 + 1);
                    const Outcome out = order(billID, kept, {{n % 2 ? "D1" : "D2", 1, raw}});
                    // Taken only after order() has returned. Held any earlier, it would make the
                    // stations take turns and no orders would collide.
                    std::lock_guard guard(lock);
                    if (out.accepted) {
                        accepted.insert(out.lineIDs[0]);
                        acceptedRaw += raw;
                    } else {
                        EXPECT_TRUE(out.concurrent) << out.message.toStdString();
                        refused.insert(out.lineIDs[0]);
                        ++refusals;
                    }
                }
            } catch (const TqmException& e) {
                errors[t] = e.what();
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (std::thread& t : stations)
        t.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");

    // Each order ended one way or the other. A station that stopped on an error would leave the
    // sum short.
    EXPECT_EQ(accepted.size() + refusals, kOrders);
    // If every order had been refused, the comparisons below would hold for an empty bill and show
    // nothing.
    EXPECT_FALSE(accepted.isEmpty());
    EXPECT_EQ(lineIDsInBook(billID), accepted);
    EXPECT_FALSE(lineIDsInBook(billID).intersects(refused));
    EXPECT_EQ(expend(billID), TqmCurrency::FromRaw(acceptedRaw));
}

// Opening again (the bill of a table already open) leaves the table row
// alone; a POS site the book does not know still marks the bill with the
// station's site and leaves stock room and department as they were.
TEST_P(DiningServiceTest, SavingTheBillOfAnOpenTableLeavesTheTableAlone)
{
    const QString billID = openTable("A01");
    TqmDataSetPtr table = TDiningService::GetDiningOpenByID("A01");
    const QByteArray tableVersion = TDiningService::DataVersionBytes(table->Value("DataVersion"));
    // The table row was inserted without a capability, so the 4 is that of its type TT1.
    EXPECT_EQ(table->AsInteger("IFCapability"), 4);
    EXPECT_EQ(table->AsString("TypeName"), "大厅");
    EXPECT_EQ(table->AsString("TTableTypeID"), "TT1");

    TqmDataSetPtr tableDs = s().ExecQuery("SELECT * FROM DiningTable WHERE TableID = 'A01'");
    // A change that must not reach the database. It is there to show that the false passed below,
    // and not an unchanged data set, keeps the table row from being written.
    tableDs->SetValue("DiningStatus", "DIRTY");
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    bill->SetValue("Persons", 6);
    // Differs from the S1 taken at opening, so finding S9 afterwards shows that the save kept the
    // bill's own value and did not look one up.
    bill->SetValue("StockID", "S9");
    // The fourth argument names the site in place of the station's PS1. PS-NEW has no row in
    // PosSite, so there is no stock room or department to take from it.
    EXPECT_TRUE(TDiningService::SaveDiningOpen(tableDs.get(), bill.get(), false, "PS-NEW"));
    // An equal version shows that the row was not written at all; comparing the status alone would
    // miss a write of the same values.
    EXPECT_EQ(TDiningService::GetDiningTableDataVersion("A01", TqmRowLock::None), tableVersion);
    bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsInteger("Persons"), 6);
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS-NEW");
    EXPECT_EQ(bill->AsString("StockID"), "S9");
    EXPECT_EQ(bill->AsString("DepartmentID"), "DEP1");
}

// The reads that take several bills bind each ID; an ID never becomes SQL.
TEST_P(DiningServiceTest, ListsOfBillsBindEveryID)
{
    const QString a = openTable("A01");
    const QString b = openTable("V01");
    ASSERT_TRUE(order(a, billVersion(a), {{"D1"}}).accepted);
    ASSERT_TRUE(order(b, billVersion(b), {{"D2"}, {"D1"}}).accepted);
    // Placed between quotes in an IN list, this text would close the list and add a condition that
    // is true for every row. Bound as a value, it is just an ID that no bill has.
    const QString hostile = "x') OR ('1'='1";

    // Two bills are in the book, so 1 means that only a matched; the hostile and the empty ID
    // found nothing.
    EXPECT_EQ(TDiningService::GetDiningBillSByIDs({a, hostile, ""})->RecordCount(), 1);
    EXPECT_EQ(TDiningService::GetDiningBills({a, b})->RecordCount(), 2);
    TqmDataSetPtr none = TDiningService::GetDiningBillSByIDs({});
    EXPECT_TRUE(none->IsEmpty());
    EXPECT_GE(none->FindField("DataVersion"), 0) << "an empty list still has the columns";
    // Only the two lines of b. The book holds three, so a condition that matched everything would
    // give 3.
    EXPECT_EQ(TDiningService::GetDiningBillSLineByIDs({b, hostile})->RecordCount(), 2);
    TqmDataSetPtr merged = TDiningService::GetDiningMergeBillLineViewByID({a, b});
    EXPECT_EQ(merged->RecordCount(), 3);
    EXPECT_GE(merged->FindField("DiningTableCodeName"), 0);
    EXPECT_EQ(TDiningService::GetDiningMergeBillLineViewByID({hostile})->RecordCount(), 0);
    // Without an argument the view is not limited to a bill and returns the lines of both.
    EXPECT_EQ(TDiningService::GetDiningBillLineView()->RecordCount(), 3);
}

// Small reads: unknown IDs, the empty line set to append to, ad-hoc dishes.
TEST_P(DiningServiceTest, ReadsOfUnknownBillsAndAdHocDishes)
{
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID("nope"), "");
    EXPECT_EQ(TDiningServiceHelper::GetBillIDByTableID("A01"), "");
    TqmDataSetPtr empty = TDiningService::GetDiningBillLineByID("<>");
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_GE(empty->FindField("BackPrintQty"), 0);
    EXPECT_TRUE(TDiningService::GetDiningBillPayLineByID("<>")->IsEmpty());
    EXPECT_TRUE(TDiningService::GetDiningBillViewByID("nope")->IsEmpty());
    EXPECT_TRUE(TDiningService::GetReserveDataVersion("nope", TqmRowLock::None).isEmpty());

    const QString billID = openTable("A01");
    exec("UPDATE Product SET IsTempProduct = 1 WHERE ProductID = 'D2'");
    ASSERT_TRUE(order(billID, billVersion(billID), {{"D1"}, {"D2"}}).accepted);
    // The name is kept on the order line and not on the product, so the same ad-hoc product can
    // carry another name on another bill.
    exec("UPDATE DiningBillLine SET TempProductName = '时价海鲜' WHERE ProductID = 'D2'");
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByTable("A01");
    ASSERT_EQ(lines->RecordCount(), 2);
    QStringList names;
    for (int r = 0; r < 2; ++r)
        names << lines->ValueAt(r, "ProductNameAndTemp").toString();
    // Sorted so that the check does not depend on the order in which the two lines come back.
    names.sort();
    // The ad-hoc dish shows its line's name with a mark added, in place of the product's own name;
    // the ordinary dish shows its product name unchanged.
    EXPECT_EQ(names, (QStringList{"宫保鸡丁", "时价海鲜[临时]"}));

    exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
         " VALUES ('PL1', :B, '_CASE', 5)",
         TqmParameters().Add("B", billID));
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineViewByID(billID);
    ASSERT_EQ(pays->RecordCount(), 1);
    // This test adds no pay method, so the name for _CASE comes from a row that the test book
    // already has.
    EXPECT_EQ(pays->AsString("PayName"), "现金");
    EXPECT_GE(pays->FindField("IsFaceAmout"), 0);
}

// The versions leave the process as 8 big-endian bytes; devices send them back
// as their hex text.
TEST_P(DiningServiceTest, VersionsAsBytesAndAsTheDevicesHexText)
{
    // Eight different bytes, so any wrong order would show. The length is given explicitly to make
    // all eight part of the value.
    EXPECT_EQ(TDiningService::DataVersionBytes(QVariant(qint64(0x0102030405060708))),
              QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_TRUE(TDiningService::DataVersionBytes(QVariant()).isEmpty());

    const QString billID = openTable("A01");
    const QString hex = ByteAToHexStr(billVersion(billID));
    // No transaction is open yet. A lock taken outside one would not last until the save, so the
    // check refuses to run at all.
    EXPECT_THROW(TDiningService::CheckDiningBillDataVersion(billID, billVersion(billID)),
                 TqmException)
        << "the check belongs inside the saving transaction";
    // One transaction serves all the checks below. They only read, so it ends in a rollback.
    s().BeginTrans();
    // The comparison must not depend on the case of the hex digits, so the text is sent back in
    // lower case here.
    EXPECT_NO_THROW(TDiningService::CheckDiningBillDataVersionHex(billID, hex.toLower()));
    EXPECT_THROW(TDiningService::CheckDiningBillDataVersionHex(billID, ""),
                 TqmConcurrencyException);
    EXPECT_NO_THROW(TDiningService::CheckDiningTableDataVersionHex(
        "A01", ByteAToHexStr(TDiningService::GetDiningTableDataVersion("A01", TqmRowLock::None))));
    try {
        // The third argument replaces the standard message, so a window can tell the cashier in
        // its own words what was changed.
        TDiningService::CheckDiningTableDataVersion("A01", QByteArray(8, '\0'), "餐台已被修改");
        ADD_FAILURE() << "a stale table version went through";
    } catch (const TqmConcurrencyException& e) {
        EXPECT_EQ(e.message(), "餐台已被修改") << "the caller's own message";
    }
    // A row that is gone has no version, and no version matches it: not even
    // the empty one of a read that found no row either.
    EXPECT_THROW(TDiningService::CheckDiningTableDataVersion("NOPE", QByteArray()),
                 TqmConcurrencyException);
    EXPECT_THROW(TDiningService::CheckDiningBillDataVersion("NOPE", QByteArray()),
                 TqmConcurrencyException);
    s().RollbackTrans();
}

// Today's checkout total counts only today's checked-out bills, and what
// they took: a refund after checkout lowers the total of the day it was
// given on, whichever day its bill was paid.
TEST_P(DiningServiceTest, TodaysCheckoutTotal)
{
    EXPECT_TRUE(TCommonService::GetTodayDiningCheckAmount().IsZero());
    // Writes the refund row only. The bill's own PayAmount and ReturnAmount are set through the
    // refunded argument of the helper below, so a test has to keep the two in step.
    const auto refund = [](const QString& id, const QString& billID, const QDateTime& date,
                           qint64 raw) {
        exec("INSERT INTO DiningBillRefund (RefundID, BillID, DocDate, Amount)"
             " VALUES (:ID, :B, :D, :A)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("B", billID)
                 .Add("D", date)
                 .Add("A", QVariant::fromValue(TqmCurrency::FromRaw(raw))));
    };
    // PayAmount is what remains after refunds: B2 with 200001 raw and 80000 refunded is stored as
    // 120001 paid and 80000 returned.
    const auto bill = [](const QString& id, const QString& status, const QDateTime& date,
                         qint64 raw, qint64 refunded = 0) {
        exec("INSERT INTO DiningBill (BillID, StatusID, DocDate, PayableAmount, PayAmount,"
             " ReturnAmount) VALUES (:ID, :S, :D, :A, :P, :R)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("S", status)
                 .Add("D", date)
                 .Add("A", QVariant::fromValue(TqmCurrency::FromRaw(raw)))
                 .Add("P", QVariant::fromValue(TqmCurrency::FromRaw(raw - refunded)))
                 .Add("R", QVariant::fromValue(TqmCurrency::FromRaw(refunded))));
    };
    // Midnight and, on the next line, 23:59:59 are the two ends of the day, and both must count as
    // today. B3 lies one second before it begins.
    bill("B1", "CHECKOUT_STATUS", QDateTime(kNow.date(), QTime(0, 0)), 105000);
    bill("B2", "CHECKOUT_STATUS", QDateTime(kNow.date(), QTime(23, 59, 59)), 200001, 80000);
    bill("B3", "CHECKOUT_STATUS", QDateTime(kNow.date().addDays(-1), QTime(23, 59, 59)), 7);
    // An open bill and a signed one, both from today, must stay out. Their small, different
    // amounts would show in the last digits of the total.
    bill("B4", "BILL_STATUS", kNow, 9);
    bill("B5", "SIGN_CHECKOUT_STATUS", kNow, 11);
    refund("R1", "B2", kNow, 80000);
    // Yesterday's bill refunded today counts today; the refund of yesterday
    // stays yesterday's.
    refund("R2", "B3", QDateTime(kNow.date(), QTime(8, 0)), 3);
    refund("R3", "B3", QDateTime(kNow.date().addDays(-1), QTime(23, 59, 59)), 2);
    // B1 and B2 took 105000 + 200001 = 305001. The refunds given today, 80000 and 3, leave 224998.
    // Subtracting them from PayAmount instead would count the 80000 of B2 twice and give 144998.
    EXPECT_EQ(TCommonService::GetTodayDiningCheckAmount(), TqmCurrency::FromRaw(224998));
}

// TEST_P only declares test patterns; without an instantiation that supplies parameters, none of
// the tests above would run.
QM_INSTANTIATE_BOOK_TESTS(DiningServiceTest);
