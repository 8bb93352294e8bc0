// The operation log and the reprint log, and how the log is kept small, on
// both engines.
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmLogService.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QSet>

// Checks that both logs are written as given, that failures are answered with false, and that the
// operation log is cut down by row count, by days and on request. The clock is fixed and the
// thread's user cleared around each test, so a test either names its operator or sets a user
// itself. For the trimming tests the rows are inserted by SQL with chosen times, and the service
// is then asked to trim them.
class LogServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        TqmClock::SetFixedNow(m_now);
        TUserLoginService::SetCurrentUserLogin(QString());
    }
    void TearDown() override
    {
        TUserLoginService::SetCurrentUserLogin(QString());
        TqmClock::Release();
        TestBookFixture::TearDown();
    }
    TqmSession& s() { return *TqmSession::GetSession(); }
    int logRows() { return s().ExecQueryScale("SELECT COUNT(*) FROM Logs").toInt(); }
    void addLog(const QDateTime& time)
    {
        s().Execute("INSERT INTO Logs (LogTime, OperatorID) VALUES (:Time, '10000')",
                    TqmParameters().Add("Time", time));
    }
    // rows log rows of one day, a second apart; with pairs two rows share
    // each second.
    void addManyLogs(int rows, bool pairs)
    {
        // Integer division puts two neighbours on one second: rows 1 and 2 get (2 / 2) = 1 and (3
        // / 2) = 1, rows 3 and 4 get 2.
        const QString second = pairs ? "((i + 1) / 2)" : "i";
        // One statement makes all the rows, since tens of thousands of single inserts would be
        // slow. SQLite keeps times as text, so they are built with strftime and given
        // milliseconds. Its %Y and %m survive arg(), which replaces just % followed by a number.
        if (engine() == TestEngine::SQLite)
            s().Execute(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                                " WHERE i < %1) INSERT INTO Logs (LogTime, OperatorID)"
                                " SELECT strftime('%Y-%m-%d %H:%M:%S', '2026-03-09 01:00:00',"
                                " '+' || %2 || ' seconds') || '.000', '10000' FROM n")
                            .arg(rows)
                            .arg(second));
        else
            s().Execute(
                QString("INSERT INTO Logs (LogTime, OperatorID)"
                        " SELECT TIMESTAMP '2026-03-09 01:00:00' + %2 * INTERVAL '1 second',"
                        " '10000' FROM generate_series(1, %1) AS g(i)")
                    .arg(rows)
                    .arg(second));
    }
    void setMaxLogDay(const QString& value)
    {
        // Removes an earlier value first, so that exactly one setting is in force.
        s().Execute("DELETE FROM SysSetting WHERE SysType = 'LOG'");
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('LOG', 'MAX_LOG_DAY', :Value, '_NULL')",
                    TqmParameters().Add("Value", value));
    }
    // The days that have rows, newest first.
    QStringList logDays()
    {
        QStringList days;
        auto ds = s().ExecQuery("SELECT LogTime FROM Logs ORDER BY LogTime DESC");
        // The rows arrive newest first, so skipping days already listed keeps that order.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString day = ds->AsDateTime("LogTime").date().toString("MM-dd");
            if (!days.contains(day))
                days << day;
        }
        return days;
    }
    // Rows on five days that have rows, far apart: two on 03-09, one each on
    // 03-07, 02-28, 02-27 and 01-29.
    void addLogsOnFiveDays()
    {
        // The times sit on the edges of days: 03-09 has its first and its last millisecond, and
        // 02-27 ends one second before the row of 02-28.
        for (const QDateTime& t :
             {QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 999)),
              QDateTime(QDate(2026, 3, 9), QTime(0, 0)), QDateTime(QDate(2026, 3, 7), QTime(12, 0)),
              QDateTime(QDate(2026, 2, 28), QTime(0, 0)),
              QDateTime(QDate(2026, 2, 27), QTime(23, 59, 59)),
              QDateTime(QDate(2026, 1, 29), QTime(8, 0))})
            addLog(t);
    }
    // One day after the newest of those rows, so today has no rows until a test adds one.
    const QDateTime m_now{QDate(2026, 3, 10), QTime(9, 15, 30)};
};

TEST_P(LogServiceTest, LogWritesTheTextsAsTheyStand)
{
    const QString window = "O'Brien's \"窗口\"";
    // Quotes, a percent sign and a piece of SQL must come back as plain text, and the table must
    // still be there to read.
    const QString notes = "100% 完成_'; DELETE FROM Logs; --";
    ASSERT_TRUE(TLogService::Log(window, "打开钱箱", notes, 2, "10000"));
    auto ds = s().ExecQuery("SELECT * FROM Logs");
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->AsString("WindowName"), window);
    EXPECT_EQ(ds->AsString("ActionType"), "打开钱箱");
    EXPECT_EQ(ds->AsString("Notes"), notes);
    EXPECT_EQ(ds->AsInteger("WarnLevel"), 2);
    EXPECT_EQ(ds->AsString("OperatorID"), "10000");
    EXPECT_EQ(ds->AsDateTime("LogTime"), m_now);
    EXPECT_EQ(ds->AsString("MachineName"), TqmAppEnv::getAppEnv()->MachineName);
    EXPECT_EQ(ds->AsString("IP"), TqmAppEnv::getAppEnv()->LocalIP);

    // The book numbers the rows in the order they were written.
    ASSERT_TRUE(TLogService::Log("主界面", "交班", "", 0, "10000"));
    auto ids = s().ExecQuery("SELECT LogID, ActionType FROM Logs ORDER BY LogID");
    ASSERT_EQ(ids->RecordCount(), 2);
    EXPECT_FALSE(ids->IsNull("LogID"));
    // The second entry has the same LogTime as the first, so just LogID can tell which was written
    // later.
    ids->Last();
    EXPECT_EQ(ids->AsString("ActionType"), "交班");
}

TEST_P(LogServiceTest, AnEmptyOperatorIsTheThreadsUser)
{
    // Without an operator argument the service asks for the user of the current thread. With none
    // there, both logs refuse the entry and write nothing.
    EXPECT_FALSE(TLogService::Log("主界面", "打开钱箱"));
    EXPECT_FALSE(TLogService::PrintLog("B1", "XS001", TLogService::BackPrint, "漏单"));
    EXPECT_EQ(logRows(), 0) << "nobody logged in on this thread";
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM PrintLog").toInt(), 0);

    TUserLoginService::SetCurrentUserLogin("10000");
    ASSERT_TRUE(TLogService::Log("主界面", "打开钱箱"));
    EXPECT_EQ(s().ExecQueryScale("SELECT OperatorID FROM Logs").toString(), "10000");
}

TEST_P(LogServiceTest, AFailedWriteAnswersFalseWithoutRaising)
{
    // Makes each later access to the log fail. The flag starts as true, so a false can come just
    // from the call.
    s().Execute("DROP TABLE Logs");
    bool written = true;
    EXPECT_NO_THROW(written = TLogService::Log("主界面", "打开钱箱", "", 0, "10000"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(TLogService::CheckLogNum());
    EXPECT_FALSE(TLogService::ClearLogs());
    // None of the failed calls may leave a transaction open on the session.
    EXPECT_FALSE(s().InTransaction());
}

TEST_P(LogServiceTest, ReprintsOfABill)
{
    ASSERT_TRUE(TLogService::PrintLog("B1", "XS001", "BACK_PRINT", "厨房没收到", "", "10000"));
    // Moving the clock by a minute gives each reprint of B1 its own time, which the second row is
    // later checked for.
    TqmClock::SetFixedNow(m_now.addSecs(60));
    ASSERT_TRUE(
        TLogService::PrintLog("B1", "XS001", "DINING_PRINT", "客人要'两张'", "备注", "10000"));
    TqmClock::SetFixedNow(m_now.addSecs(120));
    ASSERT_TRUE(TLogService::PrintLog("B1", "XS001", "OTHER", "", "", "10000"));
    ASSERT_TRUE(TLogService::PrintLog("B2", "XS002", "BACK_PRINT", "", "", "10000"));

    auto ds = TLogService::GetPrintLogByBillID("B1");
    ASSERT_EQ(ds->RecordCount(), 3);
    QStringList names, ids;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        names << ds->AsString("PrintTypeName");
        ids << ds->AsString("PrintLogId");
        EXPECT_EQ(ds->AsString("Operator"), "管理员");
        EXPECT_EQ(ds->AsString("DocNo"), "XS001");
        EXPECT_EQ(ds->AsString("MachineName"), TqmAppEnv::getAppEnv()->MachineName);
    }
    // BACK_PRINT has a name of its own; DINING_PRINT and the unknown type OTHER share the other
    // one.
    EXPECT_EQ(names, (QStringList{"后厨补打", "收银小票补打", "收银小票补打"}));
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    // Record numbers start at 1, so this is the DINING_PRINT entry.
    ds->SetRecNo(2);
    EXPECT_EQ(ds->AsString("Reason"), "客人要'两张'");
    EXPECT_EQ(ds->AsString("Notes"), "备注");
    EXPECT_EQ(ds->AsDateTime("PrintTime"), m_now.addSecs(60));
    // The text is taken as a bill ID that matches nothing. Pasted into the statement, it would
    // make the condition true for each row.
    EXPECT_TRUE(TLogService::GetPrintLogByBillID("' OR '1'='1")->IsEmpty());
}

// Beyond 85000 rows only the 80000 newest stay, and those sharing the time
// of the oldest of them.
TEST_P(LogServiceTest, TheLogIsTrimmedToItsNewestRows)
{
    struct Case {
        int rows;
        bool pairs;
        int remain;
    };
    // Exactly 85000 rows are left alone; one more cuts the log to 80000. In pairs, the newest of
    // 85001 rows stands alone on its second, so the 80000th falls on the first half of a pair and
    // its partner stays too: 80001.
    const Case cases[] = {
        {85000, false, 85000},
        {85001, false, 80000},
        {85001, true, 80001},
    };
    for (const Case& c : cases) {
        s().Execute("DELETE FROM Logs");
        addManyLogs(c.rows, c.pairs);
        ASSERT_EQ(logRows(), c.rows);
        // The rows reach into 03-10 at the furthest, so the default limit of three days removes
        // none and just the row limit is at work.
        EXPECT_TRUE(TLogService::CheckLogNum());
        EXPECT_EQ(logRows(), c.remain) << c.rows << (c.pairs ? " in pairs" : "");
        const QDateTime newest(QDate(2026, 3, 9), QTime(1, 0));
        auto last = s().ExecQuery("SELECT LogTime FROM Logs ORDER BY LogTime DESC LIMIT 1");
        // The last second is 85001 for single rows and (85001 + 1) / 2 = 42501 for pairs.
        EXPECT_EQ(last->AsDateTime("LogTime"), newest.addSecs(c.pairs ? (c.rows + 1) / 2 : c.rows))
            << "the newest rows stay";
    }
}

// Only the newest days that have rows stay, as many as MAX_LOG_DAY says,
// however far apart they lie.
TEST_P(LogServiceTest, TheLogKeepsTheNewestDaysThatHaveRows)
{
    EXPECT_FALSE(TLogService::CheckLogNum()) << "an empty log";
    struct Case {
        const char* setting;
        QStringList days;
    };
    const QStringList all{"03-09", "03-07", "02-28", "02-27", "01-29"};
    // A setting of 5 equals the number of days with rows, so nothing goes. With 3, the gap between
    // 03-07 and 02-28 does not matter, as days without rows are not counted.
    const Case cases[] = {
        {nullptr, {"03-09", "03-07", "02-28"}}, // no setting: 3
        {"", {"03-09", "03-07", "02-28"}},
        {"7", all},
        {"5", all},
        {"4", {"03-09", "03-07", "02-28", "02-27"}},
        {"1", {"03-09"}},
        {"abc", {"03-09"}}, // no number reads as 0: the newest day stays
    };
    for (const Case& c : cases) {
        s().Execute("DELETE FROM Logs");
        // Each case starts without a setting, so the one with nullptr really runs on the default.
        s().Execute("DELETE FROM SysSetting WHERE SysType = 'LOG'");
        if (c.setting)
            setMaxLogDay(c.setting);
        addLogsOnFiveDays();
        EXPECT_TRUE(TLogService::CheckLogNum());
        EXPECT_EQ(logDays(), c.days) << (c.setting ? c.setting : "(none)");
    }
    // The last case kept one day, and a day is kept whole, with both its first and its last row.
    EXPECT_EQ(logRows(), 2) << "both rows of the newest day";
}

TEST_P(LogServiceTest, ClearingTheLog)
{
    addLogsOnFiveDays();
    // Ten days before 03-10 is 02-28. That day stays, even its row at 00:00, while the row one
    // second earlier goes.
    ASSERT_TRUE(TLogService::ClearLogs(10));
    EXPECT_EQ(logDays(), (QStringList{"03-09", "03-07", "02-28"}))
        << "today is 03-10: the days before 02-28 go";
    ASSERT_TRUE(TLogService::ClearLogs(0));
    EXPECT_TRUE(logDays().isEmpty()) << "every day before today";
    // A row of today shows the difference: called without an argument, ClearLogs() removes today's
    // rows as well.
    addLog(m_now);
    ASSERT_TRUE(TLogService::ClearLogs());
    EXPECT_EQ(logRows(), 0);
}

QM_INSTANTIATE_BOOK_TESTS(LogServiceTest);
