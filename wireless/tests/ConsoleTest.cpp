// The server program with its console, in this process on an offscreen
// display: the start, the listener grid, the start-with-the-session entry, the
// settings and the second start, over real TCP on 127.0.0.1 and a book of
// each engine.
#include "ConsoleProgram.h"
#include "DeviceLogin.h"
#include "DiningJService.h"
#include "FreePort.h"
#include "LocalPrograms.h"
#include "PrivateProgramTree.h"
#include "PrivateXServer.h"
#include "Screenshots.h"
#include "ServerConsole.h"
#include "Splash.h"
#include "TempEnvFolder.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "UserJService.h"
#include "WireClient.h"
#include "WirelessSetting.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmHintBalloon.h"
#include "qmIniFile.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmSysFunc.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>

namespace {

// The program folder of this test binary's environment: App.ini of its own
// and the shipped settings beside it, so the environment the console reads
// again at every start is the test's and never the build's.
class ConsoleProgramDir : public ::testing::Environment {
public:
    // Takes the shipped locations while no override is set, builds bin, Setting and Data in the
    // temporary folder from them, and only then points the paths at the new bin folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString setting = TqmAppPaths::SettingDir();
        const QString data = TqmAppPaths::DataDir();
        const QString shipped = TqmAppPaths::ShippedAppIniFile();
        QDir(m_dir.path()).mkpath("bin");
        // Setting and Data are linked because the tests only read them. App.ini is a real copy,
        // since the fixture saves its book and port into it.
        ASSERT_TRUE(QFile::link(setting, m_dir.filePath("Setting")));
        ASSERT_TRUE(QFile::link(data, m_dir.filePath("Data")));
        ASSERT_TRUE(QFile::copy(shipped, m_dir.filePath("bin/App.ini")));
        // QFile::copy carries the source's permissions over, so a read-only shipped file would
        // give a copy that the settings cannot be saved to.
        QFile::setPermissions(m_dir.filePath("bin/App.ini"), QFile::ReadOwner | QFile::WriteOwner);
        TqmAppPaths::SetOverride({m_dir.filePath("bin"), QString(), false});
        // Asks for the environment once here, with the override already in place, before a test
        // uses it.
        TqmAppEnv::getAppEnv();
    }
    void TearDown() override { TqmAppPaths::ClearOverride(); }

private:
    // Deletes the folder when this object goes. GoogleTest owns the registered environment and
    // keeps it until the run is over, so the folder outlasts the tests.
    QTemporaryDir m_dir;
};

// Static initialisation registers the environment before main runs the tests. The variable exists
// only to make that happen, hence maybe_unused; GoogleTest deletes the object, so nothing here
// may.
[[maybe_unused]] ::testing::Environment* const g_programDir =
    ::testing::AddGlobalTestEnvironment(new ConsoleProgramDir);

// Runs the modal dialog's part once it is up.
void WhenModal(std::function<void(QWidget*)> drive)
{
    // Opening a modal dialog blocks its caller, so this has to be queued before the click that
    // opens it; the timer then fires inside the dialog's own event loop. The callback is copied
    // because WhenModal returns before it runs, while locals it captures by reference must live
    // until the dialog closes. A failed ASSERT leaves only this lambda, and the test goes on.
    QTimer::singleShot(0, [drive] {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
        drive(QApplication::activeModalWidget());
    });
}

} // namespace

// Gives each test a console program with its own port, book, runtime folder and config folder, and
// records message boxes instead of showing them. Tests call Start themselves, so they can change
// options, settings or the port's availability first.
class ConsoleTest : public TestBookFixture {
protected:
    // When the base class skips the test, env and program stay null; TearDown still runs and copes
    // with that.
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        env = TqmAppEnv::getAppEnv();
        env->SaveWirelessDbConfig(book().info());
        // Address and port are set in the shared environment and then saved as well, because the
        // console reads its settings again at start and would not find values kept only in memory.
        env->WirelessInfo.ServerIP = "127.0.0.1";
        env->WirelessInfo.ServerPort = TestFreePort();
        env->SaveWirelessConfig();
        // Two hooks feed two lists: plain messages go to messages, console boxes go to boxes as
        // "title|text". The tests tell by the list which way a text was shown.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages << text; });
        SetConsoleBoxHook([this](QWidget*, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons) {
            boxes << title + "|" + text;
            // Read at the moment the box is raised, so a test can change boxAnswer between two
            // clicks.
            return boxAnswer;
        });
        program = std::make_unique<TWirelessConsoleProgram>(*env);
    }
    void TearDown() override
    {
        // The program goes first, while the hooks still catch a box raised during its shutdown.
        // The hooks hold this fixture's pointer and so must be cleared before the fixture is
        // destroyed.
        program.reset();
        TqmWindows::GetWindows().SetShowMessageHook({});
        SetConsoleBoxHook({});
        // The cache outlives the test, and the next one runs on another book; printers read from
        // this book must not reach it.
        TSettingService::ClearBackPrinterCache();
        TestBookFixture::TearDown();
    }

    TfmQorvanServerConsole& console() { return *program->Console(); }
    quint16 port() const { return quint16(env->WirelessInfo.ServerPort); }

    // A handheld registering as a listener; its connection stays open.
    std::unique_ptr<WireClient> listen(quint16 onPort)
    {
        // The returned client is the listener's connection. The caller has to keep it, since
        // destroying it closes the socket and the row leaves the grid.
        auto c = std::make_unique<WireClient>(onPort);
        EXPECT_TRUE(c->Connected());
        // The key is spelled RequstType in each request sent here. It is part of the wire format,
        // so a corrected spelling would be a different key.
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", "H-01"},
                 {"DeviceType", "POS_ANDROID"},
                 {"DeviceName", "手持一号"},
                 {"UserName", "小王"}});
        // Without a frame within 30 seconds the reply becomes an empty object, so the check on
        // SessionID fails instead of an empty optional being read.
        const QJsonObject o = QJsonDocument::fromJson(c->ReadFrame(30000).value_or("{}")).object();
        EXPECT_FALSE(o.value("SessionID").toString().isEmpty());
        return c;
    }

    QString cell(int row, int column) const
    {
        // A table returns null for a cell that was not filled or does not exist. That becomes an
        // empty text, so a comparison fails rather than crashes.
        QTableWidgetItem* item = program->Console()->DeviceGrid()->item(row, column);
        return item ? item->text() : QString();
    }

    // Both private folders are declared ahead of the program, so they exist before SetUp builds it
    // and are still there when it is destroyed.
    TPrivateRuntimeDir runtime; // the console's socket and lock are the test's
    // The start-with-the-session entry is written below this folder, so the tests leave the real
    // user's autostart alone.
    TTempEnvFolder config{"XDG_CONFIG_HOME"};
    // Borrowed and shared by the tests of this process: changes made to it outlive a test, which
    // is why SetUp sets the address and port anew.
    TqmAppEnv* env = nullptr;
    std::unique_ptr<TWirelessConsoleProgram> program;
    QStringList messages;
    QStringList boxes;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
};

TEST_P(ConsoleTest, StartRunServesShowsTheConsoleForASecondThenHidesIt)
{
    // The first list element is the program's name. The argument matches in any letter case, but
    // only with its leading dash.
    for (const char* argument : {"-startrun", "-STARTRUN", "-StartRun"})
        EXPECT_TRUE(IsStartRunArgument({"Wireless", argument})) << argument;
    EXPECT_FALSE(IsStartRunArgument({"Wireless"}));
    EXPECT_FALSE(IsStartRunArgument({"Wireless", "startrun"}));

    // Emptied so that the later check proves Start itself filled in the site.
    env->LocalPosSiteID.clear();
    // The first flag is the start-run mode, in which the console hides itself. The second is
    // raised only in the test of the unanswering print program, where Start looks for that
    // program.
    ASSERT_TRUE(program->Start(true, false));
    EXPECT_TRUE(console().isVisible());
    EXPECT_EQ(console().windowTitle(), "Velmaro双功能服务控制台-[无线点菜、消息通知]");
    EXPECT_EQ(console().StateText()->text(), "运行中...");
    EXPECT_FALSE(console().StartButton()->isEnabled());
    EXPECT_TRUE(console().StopButton()->isEnabled());
    EXPECT_EQ(console().PortText()->text(), QString::number(port()));
    EXPECT_EQ(console().AddressText()->text(), "127.0.0.1");
    EXPECT_TRUE(console().BookText()->text().startsWith("成功连接(帐套:"))
        << console().BookText()->text().toStdString();
    // This machine's POS site: device orders print with its printers.
    EXPECT_FALSE(env->LocalPosSiteID.isEmpty());
    EXPECT_EQ(env->BookName, "测试帐套");
    EXPECT_TRUE(WireClient(port()).Connected());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    EXPECT_TRUE(console().isVisible()) << "shown for about a second";
    // qWaitFor keeps the event loop turning, without which the console could not hide itself. It
    // returns as soon as the window is gone; the 60 seconds only bound a failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console().isVisible(); }, 60000));
    // Hidden, the service goes on.
    EXPECT_TRUE(WireClient(port()).Connected());
}

TEST_P(ConsoleTest, TheCloseBoxHidesAndTheServiceKeepsRunning)
{
    ASSERT_TRUE(program->Start(false, false));
    // Longer than the second or so a start-run console stays up, so one that wrongly hid itself
    // would be gone by the next check.
    QTest::qWait(1500);
    EXPECT_TRUE(console().isVisible()) << "without -startrun the console stays";
    // Takes the path of the window's close box, which only hides. The console's own CloseButton is
    // the one that asks and quits.
    console().close();
    EXPECT_FALSE(console().isVisible());
    EXPECT_EQ(console().StateText()->text(), "运行中...");
    EXPECT_TRUE(WireClient(port()).Connected());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_P(ConsoleTest, QuittingAsksAndStopsTheServiceOnlyWhenConfirmed)
{
    ASSERT_TRUE(program->Start(false, false));
    bool finished = false;
    // The test has no program loop that could end, so quitting is observed through the console's
    // signal.
    QObject::connect(program->Console(), &TfmQorvanServerConsole::Finished,
                     [&finished] { finished = true; });

    boxAnswer = QMessageBox::Cancel;
    QTest::mouseClick(console().CloseButton(), Qt::LeftButton);
    // An ASSERT, because reading the first entry of an empty list would be invalid. The count also
    // shows that a single click asks exactly once.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "Velmaro-无线点菜服务|你真的要终止无线点菜服务吗？");
    EXPECT_TRUE(console().isVisible());
    EXPECT_FALSE(finished);
    EXPECT_TRUE(WireClient(port()).Connected());

    boxAnswer = QMessageBox::Ok;
    QTest::mouseClick(console().CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(console().isVisible());
    EXPECT_EQ(program->Server().ServerStatus(), jssStop);
    EXPECT_FALSE(WireClient(port()).Connected());
}

TEST_P(ConsoleTest, ASecondStartShowsTheRunningConsoleAndEnds)
{
    ASSERT_TRUE(program->Start(true, false));
    // Waits for the hidden state first; otherwise the console could still be in its opening second
    // and the later check would pass without any activation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console().isVisible(); }, 60000));

    // The second program finds the lock taken, asks the first to show its
    // console and ends.
    TWirelessConsoleChannel second;
    EXPECT_FALSE(second.Open());
    // Tells a lock held by a running server apart from other reasons for Open to fail.
    EXPECT_TRUE(second.HeldByAnother());
    // The running console answers on this thread, so the request is made from another one; called
    // directly, it would wait for an answer this thread could not give.
    EXPECT_TRUE(CallAside([] { return TWirelessConsoleChannel::ActivateRunning(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().isVisible(); }, 60000));

    // The stations' printer-cache message is still answered.
    const std::optional<qint32> answer = CallAside(
        [] { return TqmLocalChannel::Send(WirelessConsoleWindowName, WM_CLEARBACKPRINTERCACHE); });
    // An empty optional means nobody answered, while 0 is a real answer, so the two are checked
    // separately.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 0);
}

TEST_P(ConsoleTest, AListenerAddsARowWithoutAClickAndClosingItsConnectionRemovesIt)
{
    TJsonServerOptions options;
    options.HeartbeatMs = 200; // a closed listener is found at the next beat
    // Set before Start so that the server runs with the short heartbeat from the beginning.
    program->Server().SetOptions(options);
    ASSERT_TRUE(program->Start(false, false));
    EXPECT_EQ(console().DeviceGrid()->rowCount(), 0);

    std::unique_ptr<WireClient> handheld = listen(port());
    // The handheld may have its reply before the grid is redrawn, so the row is awaited rather
    // than read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().DeviceGrid()->rowCount() == 1; }, 10000));
    EXPECT_EQ(cell(0, 1), "手机点菜(Android)");
    EXPECT_EQ(cell(0, 2), "营业通知");
    EXPECT_EQ(cell(0, 3), "小王");
    EXPECT_EQ(cell(0, 4), "通知监听中");
    EXPECT_EQ(cell(0, 7), "H-01");
    EXPECT_FALSE(cell(0, 5).isEmpty());
    EXPECT_TRUE(console().DeviceGrid()->isColumnHidden(6));
    SaveScreenshot(console(), "wireless-console.png");

    handheld.reset();
    // The closed connection is noticed at a heartbeat. With one every 200 ms, the 10 seconds leave
    // room for about 50 of them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().DeviceGrid()->rowCount() == 0; }, 10000));
}

TEST_P(ConsoleTest, TheStartWithTheSessionBoxWritesAndRemovesTheEntry)
{
    ASSERT_TRUE(program->Start(false, false));
    // The redirected config folder stands in for the user's, so this is the file a desktop session
    // would read.
    const QString entry = config.path() + "/autostart/Wireless.desktop";
    EXPECT_FALSE(console().AutoStartBox()->isChecked());

    QTest::mouseClick(console().AutoStartBox(), Qt::LeftButton, {},
                      console().AutoStartBox()->rect().center());
    ASSERT_TRUE(QFile::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The path is quoted so that a folder name with blanks stays one argument, and -startrun
    // stands outside the quotes as the second. The path is the test binary's, as the console runs
    // inside it.
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\" -startrun"))
        << text.toStdString();
    EXPECT_TRUE(IsHaveStartedRun("Wireless", QCoreApplication::applicationFilePath()));

    QTest::mouseClick(console().AutoStartBox(), Qt::LeftButton, {},
                      console().AutoStartBox()->rect().center());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(console().AutoStartBox()->isChecked());
}

TEST_P(ConsoleTest, ThePortMustBeAboveZeroAndASaveMovesTheServerToTheNewPort)
{
    const quint16 newPort = TestFreePort();
    ASSERT_TRUE(program->Start(false, false));
    // Both flags start false and are set only inside the dialog's callback, so checking them
    // afterwards also proves that the callback ran.
    bool refused = false;
    bool shot = false;
    // Queued before the click on SettingButton, because that click does not return until the
    // dialog is closed.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TfmWirelessSetting*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "无线服务设置");
        EXPECT_EQ(dialog->DeviceIDEdit()->text(), env->LocalDeviceID());
        EXPECT_TRUE(dialog->BookStatus()->text().startsWith("成功连接(帐套:"));
        EXPECT_FALSE(dialog->AutoBox()->isChecked());
        EXPECT_EQ(dialog->AddressBox()->currentText(), "127.0.0.1");
        shot = SaveScreenshot(*dialog, "wireless-setting.png");

        // The old number is selected so that the typed one replaces it instead of being added to
        // it.
        dialog->PortBox()->selectAll();
        QTest::keyClicks(dialog->PortBox(), "0");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        TqmValidateHintControlItem* hint = dialog->Validate()->ControlItem(dialog->PortBox());
        // A refusal needs three things together: the dialog is still open, a hint belongs to the
        // port box, and it carries this text. The pointer is tested before its text is read.
        refused = dialog->isVisible() && hint && hint->HintText == "请输入大于0的端口号!";

        QTest::mouseClick(dialog->AutoBox(), Qt::LeftButton, {},
                          dialog->AutoBox()->rect().center());
        // With the automatic address ticked, a fixed one can no longer be chosen; the file then
        // holds AUTO in place of an address.
        EXPECT_FALSE(dialog->AddressBox()->isEnabled());
        dialog->PortBox()->selectAll();
        QTest::keyClicks(dialog->PortBox(), QString::number(newPort));
        // This second OK is accepted and closes the dialog, which lets the click that opened it
        // return.
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(console().SettingButton(), Qt::LeftButton);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(shot);

    // Opened afresh to check what was really saved, not what the environment holds in memory.
    TqmIniFile ini(env->IniFileName());
    EXPECT_EQ(ini.ReadString("Wireless", "ServerIP", ""), "AUTO");
    EXPECT_EQ(ini.ReadString("Wireless", "ServerPort", ""), QString::number(newPort));
    EXPECT_EQ(console().StateText()->text(), "运行中...");
    EXPECT_EQ(console().PortText()->text(), QString::number(newPort));
    // The address found depends on the machine, so only the mark behind it is compared.
    EXPECT_TRUE(console().AddressText()->text().endsWith("(自动获取)"));
    std::unique_ptr<WireClient> handheld = listen(newPort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().DeviceGrid()->rowCount() == 1; }, 10000));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_P(ConsoleTest, StopAndStartFollowTheButtons)
{
    ASSERT_TRUE(program->Start(false, false));
    QTest::mouseClick(console().StopButton(), Qt::LeftButton);
    EXPECT_EQ(console().StateText()->text(), "服务停止");
    EXPECT_TRUE(console().StartButton()->isEnabled());
    EXPECT_FALSE(console().StopButton()->isEnabled());
    EXPECT_FALSE(WireClient(port()).Connected());

    QTest::mouseClick(console().StartButton(), Qt::LeftButton);
    EXPECT_EQ(console().StateText()->text(), "运行中...");
    // A new listener after the restart shows that the grid still follows the server, not just that
    // the port is open again.
    std::unique_ptr<WireClient> handheld = listen(port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().DeviceGrid()->rowCount() == 1; }, 10000));
}

TEST_P(ConsoleTest, APortInUseShowsTheServerErrorAndTheStateRunningWithErrors)
{
    QTcpServer taken;
    // Occupies the configured address and port before the server can. Start still returns true, as
    // the failure is reported through a box and the state text.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port()));
    ASSERT_TRUE(program->Start(false, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 60000));
    EXPECT_TRUE(boxes.first().startsWith("Dorvel JsonServer|启动点菜服务失败"))
        << boxes.first().toStdString();
    EXPECT_EQ(console().StateText()->text(), "运行异常");
    // The failed state keeps Start disabled and Stop enabled, so the way out is to stop first and
    // then start.
    EXPECT_FALSE(console().StartButton()->isEnabled());
    EXPECT_TRUE(console().StopButton()->isEnabled());

    // Once the port is free again, stop and start bring the service up.
    taken.close();
    QTest::mouseClick(console().StopButton(), Qt::LeftButton);
    EXPECT_EQ(console().StateText()->text(), "服务停止");
    EXPECT_TRUE(console().StartButton()->isEnabled());
    EXPECT_FALSE(console().StopButton()->isEnabled());
    QTest::mouseClick(console().StartButton(), Qt::LeftButton);
    EXPECT_EQ(console().StateText()->text(), "运行中...");
    std::unique_ptr<WireClient> handheld = listen(port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return console().DeviceGrid()->rowCount() == 1; }, 10000));
}

TEST_P(ConsoleTest, ABookThatCannotBeOpenedLeavesTheServiceStoppedWithItsMessage)
{
    TqmDatabaseInfo missing = book().info();
    missing.DbName = "NoSuchBook";
    // On PostgreSQL the port is changed too, to one where no server is expected, so the connection
    // itself fails there and not just the book's name.
    if (missing.Engine == TqmDbEngine::PostgreSQL)
        missing.Port = QString::number(TestFreePort());
    env->SaveWirelessDbConfig(missing);
    // The test book stays the sessions' default; the console's own test
    // session is what fails.
    ASSERT_TRUE(program->Start(false, false));
    // Start succeeds as a program even without a book: the console comes up with the service
    // stopped, so the settings can be corrected from it.
    EXPECT_EQ(console().StateText()->text(), "服务停止");
    EXPECT_TRUE(console().BookText()->text().startsWith("未连接成功(服务器:"))
        << console().BookText()->text().toStdString();
    EXPECT_FALSE(WireClient(port()).Connected());

    QTest::mouseClick(console().StartButton(), Qt::LeftButton);
    // The refusal arrives as a plain message and not as a console box, hence the other list.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(),
              "启动失败，因为点菜帐套未成功连接，请先进入\"无线服务设置\"设置帐套！");
    EXPECT_EQ(console().StateText()->text(), "服务停止");
}

TEST_P(ConsoleTest, TheSplashShowsItsProgress)
{
    TfmSplash splash;
    EXPECT_EQ(splash.size(), QSize(600, 400));
    EXPECT_EQ(splash.NoteText()->text(), "加载....");
    splash.SetProgress(60, "已成功开启服务");
    EXPECT_EQ(splash.ProgressBar()->value(), 60);
    EXPECT_EQ(splash.NoteText()->text(), "已成功开启服务");
}

// A print program that runs but does not answer its test is left running:
// the operator is warned, and no program is ended.
TEST_P(ConsoleTest, AnUnansweringPrintProgramIsOnlyWarnedAbout)
{
    // Set by the thread and polled here, so it must be atomic. A value other than null tells that
    // the thread has got past its attempt to listen.
    std::atomic<QEventLoop*> loop{nullptr};
    std::unique_ptr<QThread> printProgram(QThread::create([&] {
        // Plays the print program: it owns the print task's name, so it counts as running, but
        // answers each message with 0, which does not pass as a reply to the test. It is created
        // in the thread whose event loop serves it.
        TqmLocalListener window([](quint32, const QByteArray&) { return 0; });
        EXPECT_TRUE(window.Listen(PrintTaskWindowName));
        QEventLoop events;
        loop = &events;
        events.exec();
    }));
    printProgram->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop.load() != nullptr; }, 10000));

    ASSERT_TRUE(program->Start(false, true));
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes.first().startsWith("警告|打印任务(DvPrint)已在后台运行，但无法访问"))
        << boxes.first().toStdString();
    EXPECT_TRUE(IsRunPrintProcess()) << "the print program was not ended";
    EXPECT_EQ(console().StateText()->text(), "运行中...");

    // The pointer is published before exec() begins, and a direct quit at that point would be
    // lost. Queued, the call waits in the thread's event queue until the loop runs.
    QMetaObject::invokeMethod(loop.load(), &QEventLoop::quit, Qt::QueuedConnection);
    // A QThread must not be destroyed while running, and the listener has to be gone before the
    // fixture's runtime folder is.
    printProgram->wait();
}

// The server started by the console prints a device's order with the
// printers of the cashier station on this machine: its own POS site.
TEST_P(ConsoleTest, ADeviceOrderPrintsOnTheKitchenPrinterOfThisMachinesSite)
{
    TqmSession& s = *TqmSession::GetSession();
    {
        QFile file(TestFixture("DeviceBook.sql"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString error;
        ASSERT_TRUE(s.Dialect().ExecScript(s.Database(), QString::fromUtf8(file.readAll()), &error))
            << error.toStdString();
    }
    // Holds this process's clock at one moment until Release at the end of the test.
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 10), QTime(19, 30, 10)));
    ASSERT_TRUE(program->Start(false, false));
    // The site is known only after Start, so the printer row that names it cannot be written
    // earlier.
    ASSERT_FALSE(env->LocalPosSiteID.isEmpty());
    // Three settings carry the site "_NULL"; only the printer itself is tied to this machine's
    // site. The device later sends PS-H1, which has no row here, so a print on 厨房 shows that the
    // server used its own site.
    for (const auto& [key, value, site] :
         {std::tuple<QString, QString, QString>{"IS_BACK_PRINTER", "Y", "_NULL"},
          {"BACK_PRINTER", "PDF:厨房", env->LocalPosSiteID},
          {"IS_BACK_PRINT_TOTAL", "Y", "_NULL"},
          {"BACK_PRINT_TOTAL_NUMBER", "1", "_NULL"}})
        s.Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                  " VALUES ('BACK_PRINT', :K, :V, :S)",
                  TqmParameters().Add("K", key).Add("V", value).Add("S", site));
    s.Execute("UPDATE ProductCategory SET BackPrintType = 'PRINT'");
    // The rows were written straight to the book, past the cache, and the server shares this
    // process; settings it may already have read are dropped here.
    TSettingService::ClearBackPrinterCache();
    ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));

    QTemporaryDir spool;
    QProcess printer;
    printer.setProcessChannelMode(QProcess::ForwardedChannels);
    printer.start(TestProgram("DvPrint"), {"-silent", "-spool", spool.path()});
    ASSERT_TRUE(printer.waitForStarted(30000));
    // The order must not be sent before the print program is up to take it.
    ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000));

    // Uses one connection per request and reads until the server closes it. The frame's end mark
    // is cut off before parsing: a 51-byte reply with the mark leaves 50 bytes of JSON, and one
    // without it stays whole.
    auto call = [this](const QJsonObject& request) {
        WireClient c(port());
        EXPECT_TRUE(c.Connected());
        c.Send(request);
        const QByteArray reply = c.ReadToClose(30000);
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    };
    // Kept open to the end of the test, since the session it receives is used by the login and the
    // order.
    auto handheld = std::make_unique<WireClient>(port());
    ASSERT_TRUE(handheld->Connected());
    handheld->Send({{"RequstType", "listenregister"},
                    {"DeviceID", "H1"},
                    {"DeviceType", "POS_ANDROID"},
                    {"DeviceName", "手持H1"}});
    const QString session = QJsonDocument::fromJson(handheld->ReadFrame(30000).value_or("{}"))
                                .object()
                                .value("SessionID")
                                .toString();
    const QJsonObject login = call({{"RequstType", "callservice"},
                                    {"PackageName", TUserJService::kPackageName},
                                    {"ServiceName", "UserLogin"},
                                    {"DeviceID", "H1"},
                                    {"DeviceType", "POS_ANDROID"},
                                    {"SessionID", session},
                                    {"UserLoginID", ""},
                                    {"DataValue", QJsonObject{{"SoftVersion", "V5.0.2015.06.28"},
                                                              {"LoginName", "admin"},
                                                              {"Password", "admin-pw"},
                                                              {"IsShortPass", false},
                                                              {"DeviceType", "POS_ANDROID"},
                                                              {"DeviceName", "手持H1"}}}});
    ASSERT_TRUE(login.value("Success").toBool())
        << login.value("ErrMessage").toString().toStdString();
    const QString token =
        login.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();

    const QJsonObject line{
        {"BillLineID", ""},    {"ProductID", "P1"},      {"ProductName", "宫保鸡丁"},
        {"UnitID", "U1"},      {"Quantity", 2},          {"Price", 38},
        {"Discount", 8.5},     {"GiveQty", 0},           {"IsPackage", false},
        {"UnitFactor", 1},     {"QtyOrigMin", 0},        {"DiningNotes", ""},
        {"StatusID", "JI_QI"}, {"IsTempProduct", false}, {"TempProductName", ""}};
    // The amounts are not under test: two at 38 would make 76, while the order says 1. What counts
    // is the printed file.
    const QJsonObject order{{"TableID", "A01"},      {"TableName", "桌A01"},
                            {"BillID", "B1"},        {"DataVersion", ""},
                            {"DataVersionBill", ""}, {"Persons", 2},
                            {"WaiterID", "E1"},      {"CheckOutNotes", ""},
                            {"OperatorID", ""},      {"TimeID", "T2"},
                            {"ExpendAmount", 1},     {"DiscountAmount", 0},
                            {"PayableAmount", 1},    {"BillLines", QJsonArray{line}}};
    const QJsonObject saved = call({{"RequstType", "callservice"},
                                    {"PackageName", TDiningJService::kPackageName},
                                    {"ServiceName", "SaveDiningBill"},
                                    {"DeviceID", "H1"},
                                    {"DeviceType", "POS_ANDROID"},
                                    {TDeviceLogin::kTokenKey, token},
                                    {"SessionID", session},
                                    {"DbID", env->DbID},
                                    {"PosSiteID", "PS-H1"},
                                    {"PosSiteName", "手持H1"},
                                    {"DataValue", order}});
    EXPECT_TRUE(saved.value("Success").toBool())
        << saved.value("ErrMessage").toString().toStdString();
    // Success alone is not enough; an ErrCode beside it fails the test as well.
    EXPECT_FALSE(saved.contains("ErrCode")) << saved.value("ErrMessage").toString().toStdString();
    // The printer "PDF:厨房" leaves a file here with 厨房 in its name. Until then the list is simply
    // empty, even if the folder does not exist yet.
    const QDir pdf(spool.filePath("Pdf"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !pdf.entryList({"*厨房*.pdf"}, QDir::Files).isEmpty(); }, 120000))
        << pdf.entryList().join(' ').toStdString();

    // Asks the print program to end by itself; it is killed only if it has not done so within a
    // minute.
    ClosePrintProcess();
    if (!printer.waitForFinished(60000))
        printer.kill();
    TqmClock::Release();
}

// The program itself on a virtual X display: "-startrun" shows the console
// for about a second and hides it; a second start ends at once and brings
// the console back.
TEST_P(ConsoleTest, TheProgramOnADisplayRunsOnceAndHidesItsConsoleWithStartRun)
{
    if (!TPrivateXServer::IsAvailable() || QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "no virtual display (Xvfb, xwininfo)";
    // The program reads App.ini beside itself: a copy of it in a folder that
    // holds this test's App.ini and the shipped settings.
    QTemporaryDir dir;
    const QDir built(QCoreApplication::applicationDirPath());
    QDir(dir.path()).mkpath("bin");
    // Copied and not linked: on Linux a Qt program finds its own folder through the real path of
    // its file, so a link would lead back to the build folder and its App.ini.
    ASSERT_TRUE(QFile::copy(built.filePath("Wireless"), dir.filePath("bin/Wireless")));
    for (const QString& library : built.entryList({"*.so"}, QDir::Files))
        ASSERT_TRUE(QFile::link(built.filePath(library), dir.filePath("bin/" + library)));
    ASSERT_TRUE(QFile::link(TqmAppPaths::SettingDir(), dir.filePath("Setting")));
    ASSERT_TRUE(QFile::link(TqmAppPaths::DataDir(), dir.filePath("Data")));
    // This file already holds the book, address and port saved by SetUp. The fixture's own program
    // is not started in this test, so it does not occupy that port.
    ASSERT_TRUE(QFile::copy(env->IniFileName(), dir.filePath("bin/App.ini")));

    TPrivateXServer display;
    ASSERT_FALSE(display.Display().isEmpty()) << display.Error().toStdString();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setProcessEnvironment(display.Environment());
    run.start("sh", {TestFixture("ConsoleOnDisplay.sh"), dir.path()});
    // The script awaits each state itself; this only bounds a hang.
    ASSERT_TRUE(run.waitForFinished(400000)) << run.readAll().toStdString();
    const QString out = QString::fromUtf8(run.readAll());
    // IsViewable and IsUnMapped are xwininfo's words for a shown and a hidden window. Each line is
    // looked for on its own; their order in the output is not checked.
    EXPECT_TRUE(out.contains("shown=IsViewable")) << out.toStdString();
    EXPECT_TRUE(out.contains("later=IsUnMapped")) << out.toStdString();
    EXPECT_TRUE(out.contains("second=0")) << out.toStdString();
    EXPECT_TRUE(out.contains("again=IsViewable")) << out.toStdString();
    EXPECT_TRUE(out.contains("first=0")) << out.toStdString();
}

// The print program ends with the last of the server and the stations' main
// program to end, whichever order they end in: the main program first and
// the server a while later, the server first, or both by one signal at
// once. Each runs as the real program of this installation on the test's
// book (the server without a display, the main program at its login), the
// print program started as a station starts it.
TEST_P(ConsoleTest, ThePrintProgramEndsWithTheLastOfTheServerAndTheMainProgram)
{
    const QString bin = QFileInfo(TestProgram("Wireless")).absolutePath();
    const QString programIni = QDir(bin).filePath("App.ini");
    // A file that cannot be opened gives an empty optional, an empty file gives empty bytes, so
    // the two can be restored differently.
    const auto keep = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll())
                                           : std::optional<QByteArray>();
    };
    // Removes the file in either case and writes it again only if it existed before, so a file the
    // test created does not stay behind.
    const auto putBack = [](const QString& file, const std::optional<QByteArray>& bytes) {
        QFile::remove(file);
        QFile f(file);
        if (bytes && f.open(QIODevice::WriteOnly))
            f.write(*bytes);
    };
    const std::optional<QByteArray> programIniWas = keep(programIni);
    const std::optional<QByteArray> iniWas = keep(env->IniFileName());
    // Also runs when an ASSERT leaves the test early. The contents were taken above, before the
    // next save changes App.ini.
    const auto restore = qScopeGuard([&] {
        putBack(programIni, programIniWas);
        putBack(env->IniFileName(), iniWas);
    });
    // The programs read App.ini beside them: the test's, on its book.
    env->SaveDefaultDbConfig(book().info());
    // If both paths name the same file, removing it would delete the very source of the copy.
    if (QFileInfo(programIni).absoluteFilePath() !=
        QFileInfo(env->IniFileName()).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an existing file has to go first.
        QFile::remove(programIni);
        ASSERT_TRUE(QFile::copy(env->IniFileName(), programIni));
    }
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed and the offscreen platform is set, so the programs open
    // no windows on the desktop running the test.
    headless.remove("DISPLAY");
    headless.remove("WAYLAND_DISPLAY");
    headless.insert("QT_QPA_PLATFORM", "offscreen");

    enum class TOrder { MainFirst, ServerFirst, Together };
    const struct {
        const char* What;
        TOrder Order;
    } cases[] = {{"the main program first", TOrder::MainFirst},
                 {"the server first", TOrder::ServerFirst},
                 {"both at once", TOrder::Together}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QProcess server;
        QProcess station;
        for (QProcess* p : {&server, &station}) {
            p->setProcessEnvironment(headless);
            p->setProcessChannelMode(QProcess::MergedChannels);
        }
        server.start(TestProgram("Wireless"), {"-startrun"});
        station.start(TestProgram("Dorvel"), {});
        QString out;
        // Waits until the text appears or the process ends, and is true only if the process is
        // still running. Reading consumes the output, so it is collected in out, which also serves
        // as the failure message for both programs.
        const auto said = [&](QProcess& p, const char* what) {
            return QTest::qWaitFor(
                       [&] {
                           out += QString::fromUtf8(p.readAll());
                           return out.contains(QLatin1String(what)) ||
                                  p.state() == QProcess::NotRunning;
                       },
                       60000) &&
                   p.state() == QProcess::Running;
        };
        ASSERT_TRUE(said(server, "listening on port")) << out.toStdString();
        ASSERT_TRUE(said(station, "Dorvel: book")) << out.toStdString();
        // The print program ends with its last user, so the users must be known before it is
        // started, or it could end at once.
        ASSERT_TRUE(QTest::qWaitFor([] { return PrintProgramHasUsers(); }, 60000));
        // Started as a station starts it.
        QProcess printer;
        printer.setProcessEnvironment(headless);
        printer.setProcessChannelMode(QProcess::ForwardedChannels);
        printer.start(TestProgram("DvPrint"), {"-silent"});
        ASSERT_TRUE(QTest::qWaitFor([] { return TestPrintProcess(); }, 60000));

        // Asks the process to end, kills it after a minute, and waits once more so that it is
        // really gone. On a process that has already ended these calls do nothing.
        const auto end = [](QProcess& p) {
            p.terminate();
            if (!p.waitForFinished(60000))
                p.kill();
            p.waitForFinished(10000);
        };
        switch (c.Order) {
        case TOrder::MainFirst:
            end(station);
            EXPECT_TRUE(TestPrintProcess()) << "the server still runs";
            end(server);
            break;
        case TOrder::ServerFirst:
            end(server);
            EXPECT_TRUE(TestPrintProcess()) << "the main program still runs";
            end(station);
            break;
        case TOrder::Together:
            // Both are signalled before either is waited for, so their shutdowns overlap. The
            // calls to end() then mainly wait.
            server.terminate();
            station.terminate();
            end(server);
            end(station);
            break;
        }
        // Nothing has told the print program to stop; it has to notice by itself that its last
        // user is gone.
        EXPECT_TRUE(printer.waitForFinished(30000)) << "the print program still runs";
        // Clears away a print program that stayed, so it cannot be taken for the one started in
        // the next case.
        if (printer.state() != QProcess::NotRunning) {
            ClosePrintProcess();
            if (!printer.waitForFinished(60000))
                printer.kill();
        }
    }
}

QM_INSTANTIATE_BOOK_TESTS(ConsoleTest);
