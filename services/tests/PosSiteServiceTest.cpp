// POS sites and the registration of devices, on both engines.
#include "TestBook.h"
#include "qmDiningTableService.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmSettingService.h"

#include <QSet>
#include <latch>
#include <thread>

// Runs device registration and the site readers against a real book, once for each parameter the
// instantiation at the end supplies. The tests lay down rows with plain SQL, addSite or the
// service itself, call TPosSiteService, then read back through the service or count rows. Database
// work goes through the session of the calling thread, so the racing threads each open and free
// one of their own. The expected codes and counts hold only because each test begins with a book
// that has no sites.
class PosSiteServiceTest : public TestBookFixture {
protected:
    // Looked up at each call and not kept, so a helper works on the session of whichever thread
    // calls it.
    TqmSession& s() { return *TqmSession::GetSession(); }
    // Counts every row, those with IsDelete set included, whereas GetPosSiteAll leaves those out.
    int siteCount() { return s().ExecQueryScale("SELECT COUNT(*) FROM PosSite").toInt(); }
    // Leaves DeviceID out, so the row is a site no device lookup finds. An empty department or
    // stock room is stored as an empty string, which registration passes over when it looks for
    // defaults.
    void addSite(const QString& id, const QString& code, const QString& department,
                 const QString& stock)
    {
        s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
                    " VALUES (:ID, :Code, :Name, :Dept, :Stock)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", "收银台" + code)
                        .Add("Dept", department)
                        .Add("Stock", stock));
    }
};

TEST_P(PosSiteServiceTest, ANewDeviceOnAnEmptyBookRegistersOnce)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 30));
    // The time is handed in so that CreateTime can be compared exactly further down.
    const QString id = TPosSiteService::GetPosSiteIDByDeviceID("DISK-1", "前台一", "POS_PC", now);
    ASSERT_FALSE(id.isEmpty());
    auto site = TPosSiteService::GetPosSiteByID(id);
    ASSERT_EQ(site->RecordCount(), 1);
    EXPECT_EQ(site->AsString("Code"), "0001");
    EXPECT_EQ(site->AsString("Name"), "前台一");
    EXPECT_EQ(site->AsString("DeviceName"), "前台一");
    EXPECT_EQ(site->AsString("DeviceType"), "POS_PC");
    EXPECT_EQ(site->AsString("DepartmentID"), "") << "an empty book has no department";
    EXPECT_EQ(site->AsString("StockID"), "");
    EXPECT_EQ(site->AsInteger("IsAllTableType"), 1);
    EXPECT_EQ(site->AsDateTime("CreateTime"), now);

    // The device ID alone decides: another name still leads to the first site.
    EXPECT_EQ(TPosSiteService::GetPosSiteIDByDeviceID("DISK-1", "别的名字", "POS_PC"), id);
    EXPECT_EQ(siteCount(), 1) << "a known device creates nothing";
    // Registration must end the transaction it opened itself, or later writes on this session
    // would depend on a commit nobody makes.
    EXPECT_FALSE(s().InTransaction());
}

TEST_P(PosSiteServiceTest, TheDeviceTypeIsStoredAsGiven)
{
    // The empty type is the edge case: it stays empty and is not replaced by a default kind.
    for (const auto& [device, type] :
         QList<QPair<QString, QString>>{{"PAD-1", "PAD"}, {"PC-9", ""}}) {
        const QString id = TPosSiteService::GetPosSiteIDByDeviceID(device, "站", type);
        EXPECT_EQ(TPosSiteService::GetPosSiteByID(id)->AsString("DeviceType"), type)
            << device.toStdString();
    }
}

TEST_P(PosSiteServiceTest, ANewSiteTakesTheNewestSitesDepartmentAndTheSharedSettings)
{
    // D2 goes in before D1, so taking the first row inserted would give the wrong department;
    // ordering by code gives D1.
    s().Execute("INSERT INTO Department (DepartmentID, Code, Name) VALUES"
                " ('D2', '02', '后厨'), ('D1', '01', '前厅')");
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('K1', '01', '总仓'),"
                " ('K2', '02', '吧台仓')");
    // The value is saved under the site key "_NULL", not under a site. Asking for it later with
    // the new site's ID must give the same "Y".
    auto shared = TSettingService::GetSetting("COMMON", "_NULL");
    TSettingService::PutSysSettingValue("COMMON", "FEEDBACK_AUDIO", "Y", shared.get(), "_NULL");
    ASSERT_TRUE(TSettingService::SaveSysSetting(shared.get()));

    // Without sites: the first department and stock room by code.
    const QString first = TPosSiteService::GetPosSiteIDByDeviceID("PAD-1", "平板", "PAD");
    auto site = TPosSiteService::GetPosSiteByID(first);
    EXPECT_EQ(site->AsString("DepartmentID"), "D1");
    EXPECT_EQ(site->AsString("StockID"), "K1");
    EXPECT_EQ(site->AsString("DeviceType"), "PAD");
    EXPECT_EQ(TSettingService::GetSysSettingValue("COMMON", "FEEDBACK_AUDIO", first), "Y");

    // Then those of the highest-coded site that has them.
    addSite("S9", "0009", "D2", "");
    addSite("S8", "0008", "", "K2");
    const QString next = TPosSiteService::GetPosSiteIDByDeviceID("PAD-2", "平板二", "PAD");
    site = TPosSiteService::GetPosSiteByID(next);
    // Highest code plus one, counted as a number and padded to four digits: 0009 gives 0010.
    EXPECT_EQ(site->AsString("Code"), "0010");
    EXPECT_EQ(site->AsString("DepartmentID"), "D2");
    EXPECT_EQ(site->AsString("StockID"), "K2");
}

TEST_P(PosSiteServiceTest, TwoStationsStartingTogetherGetOneSite)
{
    // With 0001 taken, the two new devices have to share out 0002 and 0003.
    addSite("S1", "0001", "", "");
    constexpr int kThreads = 6;
    std::vector<QString> ids(kThreads);
    // Each thread writes only its own slot of ids and errors, and the slots are read after the
    // joins, so no lock is needed.
    std::vector<std::string> errors(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                // Opening a session takes time; done after the latch, it would spread the threads
                // out and the registrations might no longer overlap.
                TqmSession::GetSession(); // open before the race starts
                start.arrive_and_wait();
                // Half the threads are the new station, half another one.
                ids[t] = TPosSiteService::GetPosSiteIDByDeviceID(
                    t % 2 == 0 ? "DISK-A" : "DISK-B", QString("站%1").arg(t % 2), "POS_PC");
            } catch (const TqmException& e) {
                // An exception leaving a thread function ends the whole process, so the text is
                // kept for the main thread to check.
                errors[t] = e.what();
            }
            // Stands after the catch so that a thread whose registration failed frees its session
            // too.
            TqmSession::FreeCurrentThreadSession();
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "");
        // Slots 0 and 1 stand for the two devices: threads 2 and 4 must match ids[0], threads 3
        // and 5 ids[1].
        EXPECT_EQ(ids[t], ids[t % 2]) << t;
    }
    EXPECT_NE(ids[0], ids[1]);
    // The site added by hand plus one for each of the two devices, though six threads asked.
    EXPECT_EQ(siteCount(), 3);
    QSet<QString> codes;
    auto all = TPosSiteService::GetPosSiteAll();
    for (all->First(); !all->Eof(); all->Next())
        codes.insert(all->AsString("Code"));
    // A code given out twice would fall together in the set and leave fewer than three.
    EXPECT_EQ(codes, (QSet<QString>{"0001", "0002", "0003"}));
    // The book itself refuses a second site of a device.
    EXPECT_THROW(s().Execute("INSERT INTO PosSite (PosSiteID, Code, DeviceID)"
                             " VALUES ('X', '0099', 'DISK-A')"),
                 TqmException);
    // Sites entered by hand have no device and do not clash.
    addSite("S2", "0097", "", "");
    addSite("S3", "0098", "", "");
}

TEST_P(PosSiteServiceTest, RegistrationInsideACallersTransactionJoinsIt)
{
    ASSERT_TRUE(s().BeginTrans());
    const QString id = TPosSiteService::GetPosSiteIDByDeviceID("DISK-T", "临时", "POS_PC");
    EXPECT_FALSE(id.isEmpty());
    // The call must neither commit nor roll back a transaction it did not begin; the caller's
    // rollback then takes the new site away with it.
    EXPECT_TRUE(s().InTransaction());
    s().RollbackTrans();
    EXPECT_EQ(siteCount(), 0);
}

TEST_P(PosSiteServiceTest, NamesAndReaders)
{
    s().Execute("INSERT INTO Department (DepartmentID, Code, Name) VALUES ('D1', '01', '前厅')");
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('K1', '01', '总仓')");
    addSite("S1", "0001", "D1", "K1");
    EXPECT_EQ(TPosSiteService::GetPosSiteCodeByID("S1"), "0001");
    EXPECT_EQ(TPosSiteService::GetPosSiteNameByID("S1", false), "收银台0001");
    // With true the code goes in front with a bare hyphen; the CodeName column of the list has
    // blanks around it.
    EXPECT_EQ(TPosSiteService::GetPosSiteNameByID("S1", true), "0001-收银台0001");
    EXPECT_EQ(TPosSiteService::GetPosSiteStockNameByID("S1"), "总仓");
    // An unknown ID and a null one both read as empty text without an exception, and no lone
    // hyphen is left where code and name are missing.
    for (const QString& unknown : {QString("NONE"), QString()}) {
        EXPECT_EQ(TPosSiteService::GetPosSiteCodeByID(unknown), "");
        EXPECT_EQ(TPosSiteService::GetPosSiteNameByID(unknown, true), "");
        EXPECT_EQ(TPosSiteService::GetPosSiteStockNameByID(unknown), "");
    }
    // A site in the recycle bin is no longer listed.
    addSite("S2", "0002", "D1", "K1");
    s().Execute("UPDATE PosSite SET IsDelete = 1 WHERE PosSiteID = 'S2'");
    auto all = TPosSiteService::GetPosSiteAll();
    ASSERT_EQ(all->RecordCount(), 1);
    EXPECT_EQ(all->AsString("CodeName"), "0001 - 收银台0001");
    EXPECT_EQ(all->AsString("DeptName"), "前厅");
    EXPECT_EQ(all->AsString("StockName"), "总仓");

    // The odd seconds show that the time is kept to the second.
    const QDateTime login(QDate(2026, 3, 10), QTime(8, 1, 2));
    TPosSiteService::SetLastLoginTime("S1", login);
    EXPECT_EQ(TPosSiteService::GetPosSiteByID("S1")->AsDateTime("LastLoginTime"), login);
}

// A device is a cashier station's once a program of its machine logged in to
// the book with its site; a handheld's site, made by its first login on the
// ordering server, whatever kind the device gives, is none.
TEST_P(PosSiteServiceTest, ADeviceIsAStationsOnceItsMachineLoggedInToTheBook)
{
    const QString station = TPosSiteService::GetPosSiteIDByDeviceID("PC-1", QString(), "POS_PC");
    // PC-2 has the same kind as PC-1 but never logs in, so an answer based on the device type
    // alone would fail here.
    for (const auto& [device, type] : QList<QPair<QString, QString>>{
             {"PHONE-1", "POS_ANDROID"}, {"PAD-1", "POS_PAD"}, {"PC-2", "POS_PC"}, {"X-1", ""}})
        TPosSiteService::GetPosSiteIDByDeviceID(device, "手持", type);
    TPosSiteService::SetLastLoginTime(station);
    EXPECT_TRUE(TPosSiteService::IsStationDevice("PC-1"));
    // "pc-1" must miss on both engines, so the comparison is case-sensitive whatever the database
    // does by default.
    for (const char* other : {"PHONE-1", "PAD-1", "PC-2", "X-1", "pc-1", "NONE", ""})
        EXPECT_FALSE(TPosSiteService::IsStationDevice(QString::fromLatin1(other))) << other;
}

TEST_P(PosSiteServiceTest, SavingASiteWithItsServedTableTypes)
{
    // No site has an empty ID, so this gives a record set with the right columns and no rows,
    // ready for Append.
    auto site = TPosSiteService::GetPosSiteByID("");
    site->Append();
    site->SetValue("Code", "0001");
    site->SetValue("Name", "吧台");
    site->SetValue("IsAllTableType", 0);
    site->Post();
    // The rows get only their table type; the site has no ID yet, so SavePosSite has to fill in
    // the key.
    auto types = TDiningTableService::GetDiningPosSiteTableTypeByPosSiteID("");
    types->Append();
    types->SetValue("TableTypeID", "TT1");
    types->Post();
    types->Append();
    types->SetValue("TableTypeID", "TT2");
    types->Post();
    ASSERT_TRUE(TPosSiteService::SavePosSite(site.get(), types.get()));
    // The new ID is read from the caller's own record set, so the save must write it back there.
    site->First();
    const QString id = site->AsString("PosSiteID");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM PosSiteTableType WHERE PosSiteID = :ID",
                                 TqmParameters().Add("ID", id))
                  .toInt(),
              2);
}

// The TEST_P cases above get their parameters from this line alone.
QM_INSTANTIATE_BOOK_TESTS(PosSiteServiceTest);
