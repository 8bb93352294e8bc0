// The cashier program's start and end, in process, on a folder laid out as an
// install: the welcome window, the sample book of a first start, the login
// window driven with keys and clicks, and what the login leaves in the book.
#include "ClassOperations.h"
#include "DorvelHarness.h"
#include "DorvelProgram.h"
#include "Login.h"
#include "MainForm.h"
#include "TestBook.h"
#include "Welcome.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmBookLink.h"
#include "qmCardReader.h"
#include "qmChildForm.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDbBookAutoBackup.h"
#include "qmDbBookManage.h"
#include "qmEncrypt.h"
#include "qmICCard.h"
#include "qmLookupComboBox.h"
#include "qmPosSiteService.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmSysFunc.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The steps of a start that reaches its book.
QList<QPair<int, QString>> openingSteps()
{
    return {{10, QStringLiteral("正在读取程序配置信息...")},
            {50, QStringLiteral("正在打开数据库...")}};
}
QList<QPair<int, QString>> closingSteps()
{
    return {{80, QStringLiteral("正在完成最后的初始工作...")}, {100, QStringLiteral("加载完成")}};
}

qint64 count(const QString& sql, const TqmParameters& params = {})
{
    return TqmSession::GetSession()->ExecQueryScale(sql, params).toLongLong();
}

} // namespace

// ---- a fresh install: the sample restaurant

TEST(DorvelFirstStart, MakesTheSampleBookAndTheLoginLeavesOneSiteAndOneLogRow)
{
    InstallFolder folder;
    folder.writeIni("Engine=SQLite\r\nBooksFolder=\r\nDbName=Dorvel\r\n");
    ProgramHarness harness(folder.ini());
    LoginDriver driver(QStringLiteral("admin"));

    ASSERT_TRUE(harness.program->Start()) << harness.messages.join('|').toStdString();
    EXPECT_TRUE(driver.Seen());
    const QList<QPair<int, QString>> sample{{60, QStringLiteral("正在创建示例帐套...")}};
    EXPECT_EQ(harness.steps(), openingSteps() + sample + closingSteps());
    EXPECT_EQ(harness.program->Welcome()->windowTitle(), QStringLiteral("欢迎使用Farnok餐饮软件"));
    EXPECT_FALSE(harness.program->Welcome()->isVisible());
    EXPECT_TRUE(QFile::exists(QDir(folder.books()).filePath("Dorvel.db")));
    // A new book is at the program's version: nothing to upgrade, nothing said.
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();

    const TqmAppEnv& env = *harness.env;
    EXPECT_FALSE(env.UserLoginID.isEmpty());
    EXPECT_FALSE(env.LocalPosSiteID.isEmpty());
    EXPECT_EQ(env.LocalPosSiteName,
              TqmSession::GetSession()
                  ->ExecQueryScale("SELECT Name FROM PosSite WHERE PosSiteID = :S",
                                   TqmParameters().Add("S", env.LocalPosSiteID))
                  .toString());
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM PosSite WHERE DeviceID = :D AND LastLoginTime IS NOT NULL",
              TqmParameters().Add("D", env.LocalDeviceID())),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSite WHERE DeviceID = :D",
                    TqmParameters().Add("D", env.LocalDeviceID())),
              1);
    // From now on the book knows the machine as a cashier station, running or
    // not: no handheld logs in under its ID.
    EXPECT_TRUE(TPosSiteService::IsStationDevice(env.LocalDeviceID()));
    // The station's shift is open.
    EXPECT_EQ(count("SELECT COUNT(*) FROM WorkShift WHERE ShiftID = :W AND PosSiteID = :S",
                    TqmParameters().Add("W", env.WorkShiftID).Add("S", env.LocalPosSiteID)),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '登录系统'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '登录系统' AND WindowName = "
                    "'登录窗口' AND Notes LIKE 'admin(%)，在% 登录系统'"),
              1);
    EXPECT_EQ(env.ICReaderType, QStringLiteral("R"));
    // The sample book sets no card key: the station says so in its log.
    EXPECT_EQ(GetIssueCardPass(), QString());
    EXPECT_TRUE(folder.errorLog().contains("警告：没有设置会员卡密钥"))
        << folder.errorLog().toStdString();
    EXPECT_EQ(env.StoreName, TDataBaseService::GetCurrentStoreName());
    EXPECT_FALSE(env.BookName.isEmpty());

    TfmMain* main = harness.program->MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(TqmWindows::GetWindows().MainWindow(), main);

    // The automatic backup settings of the book manager open from the
    // station, on the server of its book.
    TqmAppPaths::SetHomeOverride(QDir(folder.books()).filePath("../home"));
    bool settingsShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfmDbBookAutoBackup*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        settingsShown = true;
        EXPECT_EQ(dialog->cxBooks->currentData(Qt::UserRole).toString(),
                  env.DefaultDatabaseInfo.DbName);
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    poll.start(20);
    EXPECT_TRUE(TqmClassOperations::Run("TfmDbBookAutoBackup", "LoadBackup"));
    poll.stop();
    EXPECT_TRUE(settingsShown);

    // Leaving asks first; Cancel keeps the station open.
    bool finished = false;
    QObject::connect(harness.program.get(), &TDorvelProgram::Finished, [&] { finished = true; });
    harness.answer = QMessageBox::Cancel;
    main->close();
    EXPECT_EQ(harness.questions, QStringList{QStringLiteral("是否退出Velmaro?")});
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(finished);
    EXPECT_EQ(harness.reminders, 0);
    harness.answer = QMessageBox::Ok;
    main->actExit->trigger();
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(finished);
    // No automatic backup is set up for the book on this machine: the exit
    // reminds of it once, and "不理会" does not keep the program open.
    EXPECT_EQ(harness.reminders, 1);
}

TEST(DorvelFirstStart, ACancelledLoginWritesNothingAndEndsTheProgram)
{
    InstallFolder folder;
    folder.writeIni("Engine=SQLite\r\nBooksFolder=\r\nDbName=Dorvel\r\n");
    ProgramHarness harness(folder.ini());
    LoginDriver driver(QString{});

    EXPECT_FALSE(harness.program->Start());
    EXPECT_TRUE(driver.Seen());
    EXPECT_EQ(harness.program->MainWindow(), nullptr);
    EXPECT_TRUE(harness.env->UserLoginID.isEmpty());
    EXPECT_TRUE(harness.env->LocalPosSiteID.isEmpty());
    EXPECT_TRUE(harness.env->StoreName.isEmpty());
    EXPECT_TRUE(harness.env->WorkShiftID.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSite WHERE DeviceID = :D",
                    TqmParameters().Add("D", harness.env->LocalDeviceID())),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '登录系统'"), 0);
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();
}

TEST(DorvelFirstStart, AnUnreachableServerIsExplainedBeforeTheChooser)
{
    InstallFolder folder;
    // Nothing listens on port 1; the program starts no server of its own.
    folder.writeIni("Engine=PostgreSQL\r\nServer=127.0.0.1\r\nPort=1\r\nDbName=Dorvel\r\n"
                    "UserID=nobody\r\nPassword=secret\r\n");
    ProgramHarness harness(folder.ini());

    EXPECT_FALSE(harness.program->Start());
    EXPECT_EQ(harness.chooserOpened, 1);
    ASSERT_EQ(harness.messages.size(), 1);
    EXPECT_EQ(harness.messages[0],
              TDorvelProgram::ServerExplanation(TqmDbEngine::PostgreSQL, "127.0.0.1:1"));
    EXPECT_FALSE(harness.messages[0].contains("secret"));
    EXPECT_EQ(harness.steps(), openingSteps());
    EXPECT_FALSE(QDir(folder.books()).exists());
}

TEST(DorvelFirstStart, AnOlderBookIsUpgradedAndSaysSo)
{
    InstallFolder folder;
    folder.writeIni("Engine=SQLite\r\nBooksFolder=\r\nDbName=Older\r\n");
    // The book as the program before the newest script made it.
    const QString shipped = QDir(folder.dir.path()).filePath("Data/UpdateSql");
    const QStringList versions = TqmSchema::ScriptVersions(shipped);
    ASSERT_GE(versions.size(), 2);
    const QString older = QDir(folder.dir.path()).filePath("older");
    QDir().mkpath(older);
    for (const QString& version : versions.mid(0, versions.size() - 1))
        QFile::link(QDir(shipped).filePath(version + ".sql"),
                    QDir(older).filePath(version + ".sql"));
    // An engine's own part of the newest version stays out too.
    for (const char* engine : {"SQLite", "PostgreSQL"}) {
        const QDir from(QDir(shipped).filePath(engine));
        const QDir to(QDir(older).filePath(engine));
        QDir().mkpath(to.path());
        for (const QString& file : from.entryList({"*.sql"}, QDir::Files))
            if (QFileInfo(file).completeBaseName() != versions.last())
                QFile::link(from.filePath(file), to.filePath(file));
    }
    {
        TqmAppEnv env(folder.ini());
        env.ReadAppConfig();
        TqmSchema::CreateBook(env.DefaultDatabaseInfo, TqmClock::Now(), older);
    }
    ProgramHarness harness(folder.ini());
    LoginDriver driver(QStringLiteral("admin"));

    ASSERT_TRUE(harness.program->Start()) << harness.messages.join('|').toStdString();
    EXPECT_EQ(harness.messages,
              QStringList{QStringLiteral("自动升级当前数据库帐套成功！\n 升级到版本:") +
                          versions.last()});
    EXPECT_EQ(harness.steps(), openingSteps() + closingSteps());
    EXPECT_EQ(TqmSession::GetSession()->ExecQueryScale("SELECT Version FROM Version").toString(),
              versions.last());
    EXPECT_EQ(harness.chooserOpened, 0);
}

TEST(DorvelFirstStart, ABookThatStillCannotBeOpenedIsToldBeforeTheProgramEnds)
{
    InstallFolder folder;
    folder.writeIni("Engine=PostgreSQL\r\nServer=127.0.0.1\r\nPort=1\r\nDbName=Dorvel\r\n"
                    "UserID=nobody\r\nPassword=secret\r\n");
    ProgramHarness harness(folder.ini());
    // A chooser that claims success while the book stays out of reach.
    harness.program->SelectAndOpenDbBook = [&] {
        ++harness.chooserOpened;
        return true;
    };

    EXPECT_FALSE(harness.program->Start());
    EXPECT_EQ(harness.chooserOpened, 2);
    // The explanation (it names the server), then that the session did not
    // open, in the system's words (the driver's go to the error log): never
    // a silent end.
    ASSERT_EQ(harness.messages.size(), 2) << harness.messages.join('|').toStdString();
    EXPECT_TRUE(harness.messages[0].contains("127.0.0.1")) << harness.messages[0].toStdString();
    EXPECT_EQ(harness.messages[1], TqmBookLink::UnreachableText())
        << harness.messages[1].toStdString();
    EXPECT_FALSE(harness.messages[1].contains("secret"));
}

// An owner's PostgreSQL server with no book yet, seen through a login of its
// own (the test server holds other tests' books, which that login cannot
// read): the first start makes the sample restaurant there as it does on
// SQLite, and a second station on the same settings opens that book.
TEST(DorvelFirstStart, MakesTheSampleBookOnAnEmptyPostgreSQLServerAndASecondStationOpensIt)
{
    const std::optional<TestPgServer> pg = TestPgServer::FromEnvironment();
    if (!pg)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString owner =
        QString("dorvel_owner_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    TqmDatabaseInfo admin;
    admin.Engine = TqmDbEngine::PostgreSQL;
    admin.Server = pg->host;
    admin.Port = QString::number(pg->port);
    admin.UserID = pg->user;
    admin.Password = pg->password;
    {
        TqmSession server(admin, TqmConnectionKind::Server);
        server.Execute(QString("CREATE ROLE %1 LOGIN CREATEDB PASSWORD 'owner-pw'").arg(owner));
    }
    struct TDropAtEnd {
        TqmDatabaseInfo admin;
        QString owner;
        ~TDropAtEnd()
        {
            TqmSession::FreeAllSession();
            TqmSession server(admin, TqmConnectionKind::Server);
            server.Execute(
                QString("DROP DATABASE IF EXISTS \"Dorvel_%1\" WITH (FORCE)").arg(owner));
            server.Execute(QString("DROP ROLE IF EXISTS %1").arg(owner));
        }
    } dropAtEnd{admin, owner};

    const QByteArray settings = QString("Engine=PostgreSQL\r\nServer=%1\r\nPort=%2\r\n"
                                        "DbName=Dorvel_%3\r\nUserID=%3\r\nPassword=owner-pw\r\n")
                                    .arg(pg->host)
                                    .arg(pg->port)
                                    .arg(owner)
                                    .toUtf8();
    const QList<QPair<int, QString>> sample{{60, QStringLiteral("正在创建示例帐套...")}};
    QString firstSite;
    {
        InstallFolder folder;
        folder.writeIni(settings);
        ProgramHarness harness(folder.ini());
        LoginDriver driver(QStringLiteral("admin"));
        ASSERT_TRUE(harness.program->Start()) << harness.messages.join('|').toStdString();
        EXPECT_TRUE(driver.Seen());
        EXPECT_EQ(harness.steps(), openingSteps() + sample + closingSteps());
        EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();
        EXPECT_EQ(harness.env->StoreName, QStringLiteral("示例餐厅"));
        EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable"), 8);
        firstSite = harness.env->LocalPosSiteID;
        harness.answer = QMessageBox::Ok;
        harness.program->MainWindow()->close();
    }
    {
        InstallFolder folder;
        folder.writeIni(settings);
        ProgramHarness harness(folder.ini());
        LoginDriver driver(QStringLiteral("admin"));
        ASSERT_TRUE(harness.program->Start()) << harness.messages.join('|').toStdString();
        EXPECT_EQ(harness.steps(), openingSteps() + closingSteps());
        EXPECT_EQ(harness.chooserOpened, 0);
        EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();
        EXPECT_EQ(harness.env->LocalPosSiteID, firstSite);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '登录系统'"), 2);
        harness.answer = QMessageBox::Ok;
        harness.program->MainWindow()->close();
    }
}

// ---- a station on an existing book, on both engines

class DorvelStartTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        folder = std::make_unique<InstallFolder>();
        folder->writeIniForBook(book().info());
        harness = std::make_unique<ProgramHarness>(folder->ini());
    }
    void TearDown() override
    {
        harness.reset();
        folder.reset();
        TestBookFixture::TearDown();
    }

    void setSetting(const QString& type, const QString& key, const QString& site,
                    const QString& value)
    {
        TqmSession::GetSession()->Execute(
            "DELETE FROM SysSetting WHERE SysType = :T AND SysKey = :K AND PosSiteID = :S",
            TqmParameters().Add("T", type).Add("K", key).Add("S", site));
        TqmSession::GetSession()->Execute(
            "INSERT INTO SysSetting (SysType, SysKey, PosSiteID, SysValue) VALUES (:T, :K, :S, :V)",
            TqmParameters().Add("T", type).Add("K", key).Add("S", site).Add("V", value));
    }

    QString errorLog() const { return folder->errorLog(); }

    // The program started and logged in as the administrator; each new
    // instance a restart would start counted in started instead.
    void startCountingRestarts(int& started)
    {
        LoginDriver driver(QStringLiteral("admin"));
        ASSERT_TRUE(harness->program->Start());
        harness->program->StartNewInstance = [&started] {
            ++started;
            return true;
        };
    }

    std::unique_ptr<InstallFolder> folder;
    std::unique_ptr<ProgramHarness> harness;
};

TEST_P(DorvelStartTest, ABookNewerThanTheProgramIsNotOpened)
{
    TqmSession::GetSession()->Execute("UPDATE Version SET Version = 'V9.9.2099.01.01'");
    LoginDriver driver(QStringLiteral("admin"));

    EXPECT_FALSE(harness->program->Start());
    EXPECT_FALSE(driver.Seen());
    ASSERT_GE(harness->messages.size(), 1);
    EXPECT_EQ(harness->messages[0],
              QStringLiteral("升级当前数据库帐套失败！\n") +
                  TDataBaseService::BookNewerMessage(QStringLiteral("V9.9.2099.01.01"),
                                                     TqmSchema::ProgramVersion()));
    EXPECT_EQ(harness->chooserOpened, 1);
    EXPECT_EQ(harness->steps(), openingSteps() + closingSteps());
    EXPECT_EQ(TqmSession::GetSession()->ExecQueryScale("SELECT Version FROM Version").toString(),
              "V9.9.2099.01.01");
}

TEST_P(DorvelStartTest, TheLoginFillsTheStationsContextFromTheBook)
{
    // Exact, case-sensitive "Y"; an empty reader type means the contactless one.
    setSetting("COMMON", "FEEDBACK_AUDIO", "_NULL", "y");
    setSetting("ICCARD", "IS_HARDWARE", "_NULL", "Y");
    setSetting("ICCARD", "IS_PASSWORD", "_NULL", "N");
    setSetting("ICCARD", "ICReaderType", "_NULL", "r");
    setSetting("ICCARD", "ISSUE_PASSWORD", "_NULL",
               qmEncrypt::EncryptText("A1B2C3", qmEncrypt::DefaultCardKeyPassword()));
    LoginDriver driver(QStringLiteral("admin"));

    ASSERT_TRUE(harness->program->Start()) << harness->messages.join('|').toStdString();
    EXPECT_EQ(harness->steps(), openingSteps() + closingSteps());
    const TqmAppEnv& env = *harness->env;
    EXPECT_EQ(env.UserLoginID, TUserLoginService::GetCurrentUserLoginID());
    EXPECT_FALSE(env.IsFeedBackAudio);
    EXPECT_TRUE(env.IsNeedICHardware);
    EXPECT_FALSE(env.IsNeedICPassword);
    EXPECT_EQ(env.ICReaderType, "r");
    EXPECT_EQ(GetIssueCardPass(), "A1B2C3");
    EXPECT_FALSE(errorLog().contains("会员卡密钥"));
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM PosSite WHERE DeviceID = :D AND LastLoginTime IS NOT NULL",
              TqmParameters().Add("D", env.LocalDeviceID())),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '登录系统'"), 1);
}

TEST_P(DorvelStartTest, ACardKeyThatCannotBeDecryptedIsLoggedAndNotUsed)
{
    SetIssueCardPass("OLDKEY");
    setSetting("ICCARD", "ISSUE_PASSWORD", "_NULL",
               qmEncrypt::EncryptText("A1B2C3", "another station's password"));
    LoginDriver driver(QStringLiteral("admin"));

    ASSERT_TRUE(harness->program->Start()) << harness->messages.join('|').toStdString();
    EXPECT_EQ(GetIssueCardPass(), QString());
    EXPECT_TRUE(errorLog().contains("警告：会员卡密钥(ICCARD/ISSUE_PASSWORD)无法解密"));
    EXPECT_FALSE(errorLog().contains("A1B2C3"));
    // Every card read and write says why, and touches no card.
    QString code;
    EXPECT_EQ(GetICCardCode(code), TqmCardStatus::NoCardKey);
    EXPECT_EQ(GetRfErrorText(TqmCardStatus::NoCardKey), CardKeyUnreadableText());
}

// The warning of a station without a usable card key is written once per
// cause, not at every login: again only when the cause changes or comes
// back after the key was usable.
TEST_P(DorvelStartTest, ACardKeyWarningIsWrittenOncePerCause)
{
    const QString unreadable = "警告：会员卡密钥(ICCARD/ISSUE_PASSWORD)无法解密";
    const QString none = "警告：没有设置会员卡密钥";
    struct Login {
        const char* key;     // the stored key's password; empty: no key stored
        int unreadableLines; // in Error.log afterwards
        int noneLines;
        const char* usedKey;
    };
    const Login logins[] = {
        {"another station's password", 1, 0, ""},
        {"another station's password", 1, 0, ""},
        {"", 1, 1, ""},
        {"", 1, 1, ""},
        {"default", 1, 1, "A1B2C3"},
        {"another station's password", 2, 1, ""},
    };
    int round = 0;
    for (const Login& l : logins) {
        SCOPED_TRACE(round++);
        const QString password = QString::fromUtf8(l.key);
        setSetting("ICCARD", "ISSUE_PASSWORD", "_NULL",
                   password.isEmpty()
                       ? QString()
                       : qmEncrypt::EncryptText("A1B2C3", password == u"default"
                                                              ? qmEncrypt::DefaultCardKeyPassword()
                                                              : password));
        harness.reset();
        harness = std::make_unique<ProgramHarness>(folder->ini());
        LoginDriver driver(QStringLiteral("admin"));
        ASSERT_TRUE(harness->program->Start()) << harness->messages.join('|').toStdString();
        EXPECT_EQ(GetIssueCardPass(), QString::fromUtf8(l.usedKey));
        EXPECT_EQ(errorLog().count(unreadable), l.unreadableLines) << errorLog().toStdString();
        EXPECT_EQ(errorLog().count(none), l.noneLines) << errorLog().toStdString();
        harness->answer = QMessageBox::Ok;
        harness->program->MainWindow()->close();
    }
}

namespace {
// A window with unsaved edits whose user declines to close it.
class TStubbornForm : public TqmChildForm {
public:
    bool refuse = true;

protected:
    void FormClose(TqmCloseAction& action) override
    {
        if (refuse)
            action = TqmCloseAction::caNone;
    }
};
} // namespace

TEST_P(DorvelStartTest, ARestartIsCancelledByAWindowThatWillNotClose)
{
    int started = 0;
    startCountingRestarts(started);
    if (HasFatalFailure())
        return;
    TqmChildForm* form = nullptr;
    // The first window, as the home screen is, would close; the second
    // refuses. The cancelled restart leaves both open.
    TqmWindows::RegisterFormClass("TPoliteForm", [] {
        auto* polite = new TStubbornForm;
        polite->refuse = false;
        return polite;
    });
    TqmWindows::RegisterFormClass("TStubbornForm", [] { return new TStubbornForm; });
    QPointer<TqmChildForm> first = TqmWindows::GetWindows().CreateShowForm("TPoliteForm");
    ASSERT_NE(first, nullptr);
    form = TqmWindows::GetWindows().CreateShowForm("TStubbornForm");
    ASSERT_NE(form, nullptr);

    TfmMain* main = harness->program->MainWindow();
    main->actSwitchOperator->trigger();
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(harness->program->IsRestarting());
    QCoreApplication::processEvents();
    ASSERT_TRUE(first);
    EXPECT_TRUE(TqmWindows::GetWindows().Windows().contains(first.data()))
        << "the window that would have closed stays open";
    EXPECT_TRUE(TqmWindows::GetWindows().Windows().contains(form));

    static_cast<TStubbornForm*>(form)->refuse = false;
    EXPECT_TRUE(harness->program->Restart());
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(main->isVisible());
    // No question on the way out of a restart.
    EXPECT_TRUE(harness->questions.isEmpty());
}

// "切换操作员" shows the login over the main window: Esc there cancels the
// switch, the operator, the main window and every window staying as they
// were; a login closes the windows and shows a main window for the operator,
// the program going on without starting again.
TEST_P(DorvelStartTest, AnOperatorSwitchIsCancelledByEscAndDoneWithinTheProgram)
{
    int started = 0;
    startCountingRestarts(started);
    if (HasFatalFailure())
        return;
    QSignalSpy finished(harness->program.get(), &TDorvelProgram::Finished);
    TqmWindows::RegisterFormClass("TSwitchedForm", [] {
        auto* polite = new TStubbornForm;
        polite->refuse = false;
        return polite;
    });
    QPointer<TqmChildForm> form = TqmWindows::GetWindows().CreateShowForm("TSwitchedForm");
    ASSERT_NE(form, nullptr);
    QPointer<TfmMain> main = harness->program->MainWindow();
    const QString before = TUserLoginService::GetCurrentUserLoginID();

    bool escaped = false;
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (auto* login = qobject_cast<TfmLogin*>(QApplication::activeModalWidget())) {
            esc.stop();
            escaped = true;
            QTest::keyClick(login, Qt::Key_Escape);
        }
    });
    esc.start(20);
    main->actSwitchOperator->trigger();
    EXPECT_TRUE(escaped);
    QCoreApplication::processEvents();
    EXPECT_EQ(harness->program->MainWindow(), main.data());
    EXPECT_TRUE(main && main->isVisible());
    EXPECT_TRUE(form && TqmWindows::GetWindows().Windows().contains(form.data()));
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), before);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(harness->questions.isEmpty()) << harness->questions.join('|').toStdString();

    LoginDriver again(QStringLiteral("admin"));
    main->actSwitchOperator->trigger();
    EXPECT_TRUE(again.Seen());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return harness->program->MainWindow() && harness->program->MainWindow() != main.data() &&
               harness->program->MainWindow()->isVisible();
    }));
    EXPECT_FALSE(form && form->isVisible());
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), before);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(harness->program->IsRestarting());
}

// Asked to end by the system (a shutdown, the end of the session), the
// program ends without a question nobody is there to answer: not its own
// close question, not a window's unsaved edits, not the backup reminder.
TEST_P(DorvelStartTest, ATerminationSignalEndsTheProgramWithoutAQuestion)
{
    LoginDriver driver(QStringLiteral("admin"));
    ASSERT_TRUE(harness->program->Start());
    TqmWindows::RegisterFormClass("TStubbornForm", [] { return new TStubbornForm; });
    ASSERT_NE(TqmWindows::GetWindows().CreateShowForm("TStubbornForm"), nullptr);
    // The questions come on the screen, as the user sees them; a user
    // there would agree to each.
    TqmWindows::GetWindows().SetShowQuestionHook({});
    QStringList boxes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        boxes << box->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
    });
    watch.start(20);
    QuitOnTerminationSignals();
    const auto stopQuitting = qScopeGuard([] { StopQuittingOnTerminationSignals(); });
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    // Should the program not end, the test does not hang.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(120000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(TerminationAsked());
    harness->program->EndAfterSignal();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_EQ(harness->reminders, 0);
    EXPECT_TRUE(harness->questions.isEmpty()) << harness->questions.join('\n').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(DorvelStartTest);

// ---- the program's own book chooser: the book manager of the book windows

class DorvelBookChoiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        folder = std::make_unique<InstallFolder>();
        folder->writeIniForBook(book().info());
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
    }
    void TearDown() override
    {
        TqmWindows::GetWindows().SetShowMessageHook({});
        folder.reset();
        TestBookFixture::TearDown();
    }

    std::unique_ptr<InstallFolder> folder;
    QStringList messages;
};

TEST_P(DorvelBookChoiceTest, TheProgramChoosesItsBookInTheBookManager)
{
    TqmAppEnv env(folder->ini());
    env.ReadAppConfig();
    bool chosen = false;
    // The manager opens on the station's server with its book focused.
    std::function<void()> choose = [&] {
        auto* manager = qobject_cast<TfmDbBookManage*>(QApplication::activeModalWidget());
        if (!manager) {
            QTimer::singleShot(20, choose);
            return;
        }
        chosen = true;
        EXPECT_EQ(manager->ManageType(), TfmDbBookManage::ManageTypeOpen);
        EXPECT_EQ(manager->FocusedDbName(), book().info().DbName);
        QTest::mouseClick(manager->btnOpen, Qt::LeftButton);
    };
    QTimer::singleShot(20, choose);
    {
        TDorvelProgram program(env);
        EXPECT_TRUE(program.SelectAndOpenDbBook()) << messages.join('|').toStdString();
    }
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(env.DefaultDatabaseInfo.DbName, book().info().DbName);
}

QM_INSTANTIATE_BOOK_TESTS(DorvelBookChoiceTest);

// Started in a session without a Chinese locale (LANG=C.UTF-8), the date
// pop-ups still name the months in Chinese.
TEST(DorvelQtTexts, DatePopUpsAreChineseOutsideAChineseLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    TDorvelProgram::InstallQtTranslations();
    const QLocale chosen;
    QDateEdit box;
    box.setCalendarPopup(true);
    box.setDate(QDate(2026, 12, 15));
    const QString month =
        box.calendarWidget()->findChild<QToolButton*>("qt_calendar_monthbutton")->text();
    QLocale::setDefault(before);
    EXPECT_EQ(chosen.name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(month, QStringLiteral("十二月"));
}

// The file dialog's type column names a folder in Chinese too, a word Qt's
// own translations leave in English.
TEST(DorvelQtTexts, TheFileDialogNamesAFolderInChinese)
{
    ASSERT_TRUE(TDorvelProgram::InstallQtTranslations());
    QTemporaryDir dir;
    EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("文件夹"));
}

// Qt's own buttons speak the cashier's language.
TEST(DorvelQtTexts, MessageBoxButtonsAreChinese)
{
    ASSERT_TRUE(TDorvelProgram::InstallQtTranslations());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}
