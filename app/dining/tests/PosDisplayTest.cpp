// The pole display and the cash drawer on pseudo-terminals standing in for
// the serial ports: the bytes that reach the device, its line settings, and
// what the cashier is told when a port fails.
#include "PosDevices.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the program writes to its device path, the test reads
// what arrives at the other end.
class Pty {
public:
    // Opens both ends and keeps the slave end open for the life of the object, so the terminal
    // outlasts the moments when the program opens and closes the path itself.
    Pty()
    {
        char name[256] = {};
        // When openpty fails the path stays empty, and that is what isValid() reports.
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    // A copy would own the same two descriptors, and both destructors would close them.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

    // Everything written so far: waits until at least `expected` bytes came
    // (or a generous while passed), then takes whatever else follows at once.
    QByteArray read(int expected)
    {
        QByteArray got;
        // The time is counted in poll timeouts, so silence ends the wait after 500 rounds of 20
        // ms. With `expected` 0 the loop is skipped and only the 100 ms read below runs, which is
        // how the tests show that nothing was written.
        for (int waited = 0; waited < 10000 && got.size() < expected; waited += 20)
            got += readAvailable(20);
        // Bytes beyond the expected number are collected too, so a device that got too much fails
        // the comparison instead of passing unnoticed.
        got += readAvailable(100);
        return got;
    }

    // The line settings the device holds.
    termios settings() const
    {
        // Line settings belong to the terminal, not to a descriptor, so the slave end held here
        // shows what the program set through its own.
        termios t{};
        ::tcgetattr(m_slave, &t);
        return t;
    }

    // The far end goes away: writes to the device fail from now on.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        // The -1 keeps the destructor from closing the number a second time, when it may already
        // belong to another file, and makes readAvailable return nothing.
        m_master = -1;
    }

private:
    QByteArray readAvailable(int waitMs)
    {
        QByteArray got;
        pollfd p{m_master, POLLIN, 0};
        if (m_master < 0 || ::poll(&p, 1, waitMs) <= 0)
            return got;
        char buffer[256];
        ssize_t n;
        // The master end is non-blocking, so once it is drained read returns -1 and ends the loop
        // instead of hanging.
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        return got;
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// An ordinary file named as a port: it must come out of the test as it went
// in.
class PlainFile {
public:
    explicit PlainFile(const QString& path)
        : m_path(path)
    {
        // The file object ends with the constructor, which flushes and closes it, so the text is
        // on disk before a test names the path as a port.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("keep");
    }
    const QString& path() const { return m_path; }
    QByteArray content() const
    {
        QFile file(m_path);
        // A file that cannot be opened reads as empty, which differs from "keep" and so fails the
        // tests' comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
};

} // namespace

// Collects the messages meant for the cashier instead of showing them. The hook holds a pointer to
// the fixture, so TearDown has to remove it before the fixture is destroyed.
class PosDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid());
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
    }
    void TearDown() override { TqmWindows::GetWindows().SetShowMessageHook({}); }

    TqmPosDisplayInfo on(const QString& port) const { return TqmPosDisplayInfo{true, port}; }

    Pty pty;
    QStringList messages;
};

TEST_F(PosDisplayTest, StoredPortNamesMeanTheStationsDevices)
{
    // COMn maps to ttyS(n-1) and LPTn to lp(n-1), whatever the case or surrounding blanks: "com4"
    // gives /dev/ttyS3. Numbering starts at 1, so "COM0" is no port name and, like "COM1x" and
    // real device paths, comes back unchanged.
    const struct {
        const char* stored;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},       {"com4", "/dev/ttyS3"}, {" COM2 ", "/dev/ttyS1"},
        {"LPT1", "/dev/lp0"},         {"LPT3", "/dev/lp2"},   {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/7", "/dev/pts/7"}, {"COM0", "COM0"},       {"COM1x", "COM1x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosPortDevice(c.stored), c.device) << c.stored;
}

TEST_F(PosDisplayTest, ShowsTheValueAndLightsTheLampAt2400Baud)
{
    TqmPosDisplay display(on(pty.path()));
    ASSERT_TRUE(display.IsOpen()) << messages.join('\n').toStdString();
    // Read only after the display has opened the port, since opening is what sets the line.
    const termios t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));

    EXPECT_TRUE(display.ShowText("12.50", TqmPosDisplay::LampTotal));
    // The 13 bytes are four leading ones, the five characters of "12.50", 0D, and three for the
    // lamp, of which the last (0x32) is the lamp's code.
    EXPECT_EQ(pty.read(13), hex("0C1B5141"
                                "31322E3530"
                                "0D"
                                "1B7332"));
    // The lamp can also be given as a plain number: 48 is 0x30, the last byte expected below. The
    // text is one character shorter, hence 12 bytes.
    EXPECT_TRUE(display.ShowText("0.00", 48));
    EXPECT_EQ(pty.read(12), hex("0C1B5141"
                                "302E3030"
                                "0D"
                                "1B7330"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PosDisplayTest, ASiteWithoutDisplayTouchesNoPort)
{
    // The port itself is a working one, so only the switch can be what keeps the display closed.
    TqmPosDisplay display(TqmPosDisplayInfo{false, pty.path()});
    EXPECT_FALSE(display.IsOpen());
    // Returns false without a message: a site with no display is not a failure the cashier needs
    // to hear about.
    EXPECT_FALSE(display.ShowText("12.50", 50));
    EXPECT_TRUE(pty.read(0).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PosDisplayTest, APortThatDoesNotOpenIsToldOnceAndLaterValuesAreIgnored)
{
    QTemporaryDir dir;
    const PlainFile plainFile(dir.filePath("not-a-port"));
    // Two ways to fail: a path that does not exist, and an ordinary file that could be opened but
    // is no terminal.
    for (const QString& port : {dir.filePath("missing"), plainFile.path()}) {
        messages.clear();
        TqmPosDisplay display(on(port));
        EXPECT_FALSE(display.IsOpen());
        EXPECT_EQ(messages, QStringList{QStringLiteral("在端口(%1)上，打开顾显失败!").arg(port)});
        // The failed opening was told by the constructor; a later value is refused without a
        // second message.
        EXPECT_FALSE(display.ShowText("1.00", 49));
        EXPECT_EQ(messages.size(), 1);
    }
    // Neither the attempt to open nor the later value truncated or wrote the file.
    EXPECT_EQ(plainFile.content(), "keep");
}

TEST_F(PosDisplayTest, AFailedWriteIsReportedEveryTimeAndTheDisplayStaysOpen)
{
    TqmPosDisplay display(on(pty.path()));
    ASSERT_TRUE(display.IsOpen());
    // Closed only after the display has opened, so the opening succeeds and the write is what
    // fails.
    pty.closeMaster();

    EXPECT_FALSE(display.ShowText("12.50", 50));
    // Fatal on purpose, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("显示失败，在端口\"%1\"! 消息:").arg(pty.path())))
        << messages[0].toStdString();
    EXPECT_GT(messages[0].size(),
              QStringLiteral("显示失败，在端口\"%1\"! 消息:").arg(pty.path()).size())
        << "the reason is given";
    // A failed write does not close the port, so the next value is tried again and, unlike after a
    // failed opening, reported again.
    EXPECT_TRUE(display.IsOpen());
    EXPECT_FALSE(display.ShowText("13.00", 50));
    EXPECT_EQ(messages.size(), 2);
}

// ---- the drawer, with the station's settings in a book

class MoneyBoxTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be checked here
        // before the session is used.
        if (IsSkipped())
            return;
        ASSERT_TRUE(displayPty.isValid() && drawerPty.isValid());
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
        // The writer stands in for the operation log and keeps its arguments in the order of
        // drawerLog; returning true reports the entry as written.
        SetOperationLogWriter([this](const QString& window, const QString& action,
                                     const QString& notes, int level, const QString& op) {
            logged.append(QStringList{window, action, notes, QString::number(level), op});
            return true;
        });
        env = TqmAppEnv::getAppEnv();
        // Remembered so that TearDown can put it back and later tests do not run as station S1.
        oldSite = env->LocalPosSiteID;
        env->LocalPosSiteID = "S1";
        TUserLoginService::SetCurrentUserLogin("U1");
        TqmSession::GetSession()->Execute("INSERT INTO PosSite (PosSiteID) VALUES ('S1')");
    }
    void TearDown() override
    {
        TqmWindows::GetWindows().SetShowMessageHook({});
        SetOperationLogWriter({});
        TUserLoginService::SetCurrentUserLogin(QString());
        // TearDown also runs after a skipped or failed SetUp, where env may still be null.
        if (env)
            env->LocalPosSiteID = oldSite;
        TestBookFixture::TearDown();
    }

    // The station's device settings as the settings window saves them.
    static void setDevice(const QString& section, const QString& switchKey, bool on,
                          const QString& port)
    {
        // Both values go into the one data set read for the section and station, and are stored by
        // a single save.
        auto ds = TSettingService::GetSetting(section, "S1");
        TSettingService::PutSysSettingValue(section, switchKey, on ? "Y" : "N", ds.get(), "S1");
        TSettingService::PutSysSettingValue(section, "PORT", port, ds.get(), "S1");
        // A failure here returns only from this helper; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(TSettingService::SaveSysSetting(ds.get()));
    }
    static void setDisplay(bool isDisplay, const QString& port)
    {
        setDevice("POS_DISPLAY", "IS_DISPLAY", isDisplay, port);
    }
    static void setDrawer(bool isMoneyBox, const QString& port)
    {
        setDevice("MONEY_BOX", "IS_MONEY_BOX", isMoneyBox, port);
    }

    // Window, action, notes, level and operator, as the writer in SetUp records them; U1 is the
    // user logged in there.
    const QStringList drawerLog{"钱箱", "打开钱箱", "", "0", "U1"};
    Pty displayPty;
    Pty drawerPty;
    QStringList messages;
    QList<QStringList> logged;
    TqmAppEnv* env = nullptr;
    QString oldSite;
};

TEST_P(MoneyBoxTest, KicksTheDrawerOnItsOwnPortAndLogsIt)
{
    // Both devices are switched on with ports of their own, so bytes sent to the wrong one would
    // show up on the display's terminal.
    setDisplay(true, displayPty.path());
    setDrawer(true, drawerPty.path());
    EXPECT_TRUE(OpenMoneyBox()) << messages.join('\n').toStdString();
    // The zero byte in the middle reaches the drawer too.
    EXPECT_EQ(drawerPty.read(5), hex("1B70003CFF"));
    EXPECT_TRUE(displayPty.read(0).isEmpty());
    EXPECT_EQ(logged, QList<QStringList>{drawerLog});
    EXPECT_TRUE(messages.isEmpty());
}

TEST_P(MoneyBoxTest, WithoutAWriterTheOpeningIsInTheBooksOperationLog)
{
    // Removes the writer installed by SetUp, so the entry goes to the Logs table instead of the
    // `logged` list.
    SetOperationLogWriter({});
    setDrawer(true, drawerPty.path());
    EXPECT_TRUE(OpenMoneyBox()) << messages.join('\n').toStdString();
    EXPECT_EQ(drawerPty.read(5), hex("1B70003CFF"));
    const auto rows =
        TqmSession::GetSession()->ExecQuery("SELECT WindowName, ActionType, OperatorID FROM Logs");
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->AsString("WindowName"), "钱箱");
    EXPECT_EQ(rows->AsString("ActionType"), "打开钱箱");
    EXPECT_EQ(rows->AsString("OperatorID"), "U1");
}

TEST_P(MoneyBoxTest, AStationWithoutDrawerWritesAndLogsNothing)
{
    // The port works, so only the switch set to "N" holds the opening back.
    setDrawer(false, drawerPty.path());
    EXPECT_FALSE(OpenMoneyBox());
    EXPECT_TRUE(drawerPty.read(0).isEmpty());
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_P(MoneyBoxTest, ThroughTheDisplayGoesToTheDisplaysPortEvenWhenItIsSwitchedOff)
{
    setDisplay(false, displayPty.path());
    // This value in place of a port sends the opening to the port stored for the display, whose
    // own switch does not matter here. The display gets its own two-byte command, not the five
    // bytes a drawer port receives.
    setDrawer(true, MoneyBoxThroughDisplay);
    EXPECT_TRUE(OpenMoneyBox()) << messages.join('\n').toStdString();
    EXPECT_EQ(displayPty.read(2), hex("024D"));
    EXPECT_EQ(logged, QList<QStringList>{drawerLog});
}

TEST_P(MoneyBoxTest, ThroughTheDisplayAWindowHoldsOpen)
{
    setDisplay(true, displayPty.path());
    setDrawer(true, MoneyBoxThroughDisplay);
    // The display stays alive through the test, so the drawer has to be opened while its port is
    // already held. The bytes must arrive in order: the value first, then the drawer command.
    const auto display = TqmPosDisplay::CreateForStation();
    ASSERT_TRUE(display->IsOpen());
    EXPECT_TRUE(display->ShowText("88.00", TqmPosDisplay::LampChange));
    EXPECT_TRUE(OpenMoneyBox()) << messages.join('\n').toStdString();
    EXPECT_EQ(displayPty.read(14), hex("0C1B5141"
                                       "38382E3030"
                                       "0D"
                                       "1B7334"
                                       "024D"));
}

TEST_P(MoneyBoxTest, APortThatFailsIsToldAndNothingIsLogged)
{
    QTemporaryDir dir;
    const PlainFile plainFile(dir.filePath("drawer.txt"));

    // A missing device, an ordinary file (never written over), and a device
    // whose far end has gone.
    drawerPty.closeMaster();
    for (const QString& port : {dir.filePath("missing"), plainFile.path(), drawerPty.path()}) {
        messages.clear();
        setDrawer(true, port);
        EXPECT_FALSE(OpenMoneyBox()) << port.toStdString();
        EXPECT_EQ(
            messages,
            QStringList{QStringLiteral("打开钱箱失败，在端口\"%1\" 不能打开钱箱!").arg(port)});
    }
    // Checked after the loop, so it covers all three ports: the log holds drawers that were
    // opened, not attempts.
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(plainFile.content(), "keep");
}

// TEST_P bodies run only once they are instantiated with parameters, which this line does for the
// fixture.
QM_INSTANTIATE_BOOK_TESTS(MoneyBoxTest);
