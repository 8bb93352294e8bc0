/*
 * Checks the free system functions behind the desktop programs: start-with-session entries, zlib
 * files, processes, addresses, resources, window focus and sound. Most tests first build real
 * state, such as a temporary folder, a child process or a shown widget, then call the function and
 * look at the outcome from outside, through Qt or plain zlib. The helpers in the unnamed namespace
 * redirect the configuration folder, read and write whole files, answer modal boxes and make
 * repeatable sample bytes. The tests share no variables, so they may run in any order, but within
 * a test the redirecting and box-closing objects must exist before the call they serve.
 */
#include "TempEnvFolder.h"
#include "qmDiskFull.h"
#include "qmException.h"
#include "qmSysFunc.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing with
// "" does not prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT macros leave only this helper, not the calling test, which goes on with the failure
// recorded. The QFile closes on return, so the bytes are on disk before the caller opens the path
// again.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// Points the user's autostart folder at a temporary one for one test.
class TTempConfigHome : public TTempEnvFolder {
public:
    // On freedesktop systems XDG_CONFIG_HOME names the base of the user's configuration, and
    // session entries lie in its autostart subfolder, which is where the tests look for them.
    TTempConfigHome()
        : TTempEnvFolder("XDG_CONFIG_HOME")
    {
    }
};

// Closes the message box the code under test shows, keeping its text.
class TMessageBoxCatcher {
public:
    // Must be constructed before the call that shows a box. A modal box blocks that call but runs
    // an event loop of its own, and the timer fires inside it.
    TMessageBoxCatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // With no modal widget the pointer is null and the cast stays null, so idle ticks do
            // nothing; other kinds of dialog are left open.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts.append(box->text());
                box->close();
            }
        });
        // The timer repeats, so several boxes shown one after another are each closed in turn.
        m_timer.start(10);
    }
    const QStringList& texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// Text that compresses a little, longer than many read blocks.
QByteArray sampleData(int size)
{
    QByteArray data;
    // The fixed seed gives the same bytes on each run, so a failure at some size can be repeated.
    QRandomGenerator random(20150525);
    const QByteArray words[] = {"宫保鸡丁", "DiningBill", " 12.50 ", "\n", "鱼香肉丝", "\0\1\2"};
    // Each pass adds at least the one random byte, so the loop ends; for size 0 it never starts.
    // Repeated words give the packer something to find, random bytes keep it from shrinking much.
    while (data.size() < size) {
        data += words[random.bounded(6)];
        data += char(random.bounded(256));
    }
    // The last pass may overshoot. The cut can fall inside a multi-byte character, which does not
    // matter because the data is compared as bytes.
    data.truncate(size);
    return data;
}

} // namespace

// ---------------------------------------------------------------------------
// Start with the desktop session

TEST(SysFuncTest, StartedRunEntryWrittenFoundAndRemoved)
{
    // Has to live for the whole test: the calls below would otherwise work on the autostart folder
    // of the account running the tests.
    TTempConfigHome home;
    const QString program = QStringLiteral("/opt/Dorvel/bin/DvDb");
    ASSERT_TRUE(AddStartedRun("DvDb", "\"" + program + "\" -startrun"));
    const QString file = home.path() + "/autostart/DvDb.desktop";
    EXPECT_TRUE(QFile::exists(file));
    // The quotes stay around the program alone and the switch stays outside them; the line break
    // in the expected text shows that nothing follows the switch.
    EXPECT_TRUE(readAll(file).contains("Exec=\"/opt/Dorvel/bin/DvDb\" -startrun\n"));

    EXPECT_TRUE(IsHaveStartedRun("DvDb", program));
    EXPECT_TRUE(IsHaveStartedRun("DvDb", "/OPT/dorvel/BIN/dvdb")) << "letter case is ignored";
    EXPECT_FALSE(IsHaveStartedRun("DvDb", "/opt/Dorvel/bin/Dorvel"));
    EXPECT_FALSE(IsHaveStartedRun("Wireless", program)) << "no such entry";

    EXPECT_TRUE(DeleteStartedRun("DvDb"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(IsHaveStartedRun("DvDb", program));
    // Removing an entry that does not exist counts as success, so callers need not look for it
    // first.
    EXPECT_TRUE(DeleteStartedRun("DvDb")) << "already gone";
}

TEST(SysFuncTest, StartedRunValues)
{
    TTempConfigHome home;
    struct Case {
        QString value;
        QString path;
        bool found;
    };
    // The program is the text between the first pair of quotes, after leading blanks. A value
    // without an opening or a closing quote names no program, even if the path asked for equals
    // the rest of it. The percent sign and the backslashes have meanings of their own in an Exec
    // line, so they must survive both writing and reading.
    const Case cases[] = {
        {"\"/opt/a/Wireless\" -startrun", "/opt/a/Wireless", true},
        {"  \"/opt/a/Wireless\"  ", "/opt/a/Wireless", true},
        {"/opt/a/Wireless -startrun", "/opt/a/Wireless", false}, // no quotes
        {"\"/opt/a/Wireless -startrun", "/opt/a/Wireless -startrun", false},
        {"", "", false},
        {"\"/opt/my app/50%/Wireless\" -startrun", "/opt/my app/50%/Wireless", true},
        {"\"C:\\Dorvel\\Wireless.exe\" -startrun", "c:\\dorvel\\wireless.exe", true},
        {"\"/opt/天府/Wireless\"", "/opt/天府/Wireless", true},
        // a line break cannot add a key of its own
        {"\"/opt/a/Wireless\"\nHidden=true", "/opt/a/Wireless", true},
    };
    for (const Case& c : cases) {
        // Each round writes the same entry, so it must replace the earlier value. If the second
        // row's value stayed, the third row, which asks for the same path, would be found although
        // false is expected.
        ASSERT_TRUE(AddStartedRun("Wireless", c.value)) << c.value.toStdString();
        EXPECT_EQ(IsHaveStartedRun("Wireless", c.path), c.found) << c.value.toStdString();
    }
}

TEST(SysFuncTest, StartedRunSwitchedOffOrBadNames)
{
    TTempConfigHome home;
    ASSERT_TRUE(AddStartedRun("DvDb", "\"/opt/DvDb\""));
    QFile file(home.path() + "/autostart/DvDb.desktop");
    // Adds the key the way a desktop's own settings might: in the desktop entry standard,
    // Hidden=true means the entry counts as deleted although its file remains.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    // Closing flushes the buffered line; before that the lookup could still read the file without
    // it.
    file.close();
    EXPECT_FALSE(IsHaveStartedRun("DvDb", "/opt/DvDb")) << "switched off by the user";

    for (const QString& name : {QString(), QString("."), QString(".."), QString("../DvDb")}) {
        EXPECT_FALSE(AddStartedRun(name, "\"/opt/DvDb\"")) << name.toStdString();
        EXPECT_FALSE(IsHaveStartedRun(name, "/opt/DvDb")) << name.toStdString();
        EXPECT_FALSE(DeleteStartedRun(name)) << name.toStdString();
    }
    // "../DvDb" joined to the autostart folder would end up here, one level above it, so the
    // missing file shows that nothing was written before the refusal.
    EXPECT_FALSE(QFile::exists(home.path() + "/DvDb.desktop"));
}

// ---------------------------------------------------------------------------
// Compressed files

TEST(SysFuncTest, CompressedFileReadByPlainZlib)
{
    QTemporaryDir dir;
    // Covers no data, a single byte, one below, at and above 4096, and a size that needs many
    // rounds of any such buffer.
    for (const int size : {0, 1, 4095, 4096, 4097, 200000}) {
        const QByteArray data = sampleData(size);
        writeAll(dir.filePath("plain"), data);
        ASSERT_TRUE(ZLibCompressFile(dir.filePath("plain"), dir.filePath("packed")));

        const QByteArray packed = readAll(dir.filePath("packed"));
        // Guards the access to the first byte below and stops the test if nothing was written.
        ASSERT_GE(packed.size(), 2);
        EXPECT_EQ(uchar(packed[0]), 0x78) << "zlib header";
        // For size 0 the buffer still has one byte, so zlib gets a real target. expandedSize goes
        // in as the capacity and comes out as the bytes written: 1 goes in, 0 comes out, and the
        // truncation leaves an empty array.
        QByteArray expanded(qMax(size, 1), '\0');
        uLongf expandedSize = uLongf(expanded.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(expanded.data()), &expandedSize,
                             reinterpret_cast<const Bytef*>(packed.constData()),
                             uLong(packed.size())),
                  Z_OK)
            << size;
        expanded.truncate(qsizetype(expandedSize));
        EXPECT_EQ(expanded, data) << size;
    }
}

TEST(SysFuncTest, PlainZlibFileExpanded)
{
    QTemporaryDir dir;
    for (const int size : {0, 4096, 200000}) {
        for (const int level : {Z_NO_COMPRESSION, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION}) {
            const QByteArray data = sampleData(size);
            // compressBound is the worst case. It matters at Z_NO_COMPRESSION, where headers make
            // the result larger than the input; the array is cut to the real length afterwards.
            QByteArray packed(int(compressBound(uLong(size))), '\0');
            uLongf packedSize = uLongf(packed.size());
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                reinterpret_cast<const Bytef*>(data.constData()),
                                uLong(data.size()), level),
                      Z_OK);
            packed.truncate(qsizetype(packedSize));
            writeAll(dir.filePath("packed"), packed);
            ASSERT_TRUE(ZLibUnCompressFile(dir.filePath("packed"), dir.filePath("plain")));
            EXPECT_EQ(readAll(dir.filePath("plain")), data) << size << " at level " << level;
        }
    }
}

TEST(SysFuncTest, DamagedZlibFileRefusedAndDestKept)
{
    QTemporaryDir dir;
    // Large enough that the packed data reaches well beyond the bytes 100 to 599 which one of the
    // cases overwrites.
    writeAll(dir.filePath("plain"), sampleData(100000));
    ASSERT_TRUE(ZLibCompressFile(dir.filePath("plain"), dir.filePath("packed")));
    const QByteArray packed = readAll(dir.filePath("packed"));

    // Data that merely stops early is told apart from data that is wrong. Losing only the last
    // byte cuts the closing checksum, so it is still incomplete, as is an empty file. The last
    // case keeps the length, 100 + 500 + the rest from 600, and spoils only the middle.
    const QList<QPair<QByteArray, QString>> cases = {
        {packed.left(packed.size() / 2), "压缩数据不完整"},
        {packed.left(packed.size() - 1), "压缩数据不完整"},
        {QByteArray(), "压缩数据不完整"},
        {"not compressed at all", "不是有效的压缩文件"},
        {packed.left(100) + QByteArray(500, '\xff') + packed.mid(600), "不是有效的压缩文件"},
    };
    for (const auto& [bad, message] : cases) {
        writeAll(dir.filePath("bad"), bad);
        // Written anew for each case, so the check after the call shows for every kind of damage
        // that a failed expansion leaves an existing target as it was.
        writeAll(dir.filePath("out"), "earlier contents");
        try {
            ZLibUnCompressFile(dir.filePath("bad"), dir.filePath("out"));
            // Reached only if no exception came; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << "accepted " << bad.size() << " bytes";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().contains(message)) << e.message().toStdString();
        }
        EXPECT_EQ(readAll(dir.filePath("out")), "earlier contents");
    }
    EXPECT_THROW(ZLibCompressFile(dir.filePath("missing"), dir.filePath("x")), TqmException);
    EXPECT_THROW(ZLibUnCompressFile(dir.filePath("missing"), dir.filePath("x")), TqmException);
    EXPECT_THROW(ZLibCompressFile(dir.filePath("plain"), dir.filePath("no/such/folder/x")),
                 TqmException);
}

// ---------------------------------------------------------------------------
// Files

TEST(SysFuncTest, FileChecks)
{
    QTemporaryDir dir;
    writeAll(dir.filePath("Dorvel.log"), "12345");
    EXPECT_TRUE(CheckFileExists(dir.filePath("Dorvel.log")));
    EXPECT_TRUE(CheckFileExists(dir.path())) << "folders are found too";
    EXPECT_TRUE(CheckFileExists(dir.filePath("*.log")));
    EXPECT_TRUE(CheckFileExists(dir.filePath("Dorv?l.log")));
    EXPECT_FALSE(CheckFileExists(dir.filePath("*.ini")));
    EXPECT_FALSE(CheckFileExists(dir.filePath("Dorvel.ini")));
    EXPECT_FALSE(CheckFileExists(QString()));

    EXPECT_EQ(GetFileSize(dir.filePath("Dorvel.log")), 5);
    // A missing file is an error, not a size of 0, which would look like an empty file.
    EXPECT_THROW(GetFileSize(dir.filePath("missing.log")), TqmException);
}

// ---------------------------------------------------------------------------
// Processes

TEST(SysFuncTest, ProcessFoundByNameAndEnded)
{
    // A program of a name no other process has: a copy of sleep.
    QTemporaryDir dir;
    // The process ID in the name keeps test processes running side by side from finding or ending
    // each other's probe.
    const QString name = QStringLiteral("QmProbe%1").arg(QCoreApplication::applicationPid());
    const QString path = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_FALSE(ExistProcess(name));
    QProcess probe;
    // Thirty seconds is far longer than the checks below take, so the probe is still running when
    // EndProcess looks for it.
    probe.start(path, {QStringLiteral("30")});
    ASSERT_TRUE(probe.waitForStarted());

    EXPECT_TRUE(ExistProcess(name.toLower()));
    EXPECT_TRUE(ExistProcess(name.toUpper()));
    EXPECT_TRUE(ExistProcess(path));
    // One character short must not match: names are compared whole, otherwise EndProcess could end
    // programs whose names merely begin alike.
    EXPECT_FALSE(ExistProcess(name.left(name.size() - 1)));
    EXPECT_EQ(GetProcessFileName(probe.processId()), path);

    EXPECT_EQ(EndProcess(name.toLower()), 1);
    // Also collects the ended child. Until its parent does so, a dead process keeps its place in
    // the process table and could still be found below.
    ASSERT_TRUE(probe.waitForFinished(5000));
    // QProcess reports a program ended by a signal as CrashExit.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(ExistProcess(name));
    EXPECT_EQ(EndProcess(name), 0);
}

TEST(SysFuncTest, ProcessFileNames)
{
    EXPECT_EQ(GetProcessFileName(QCoreApplication::applicationPid()),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(GetProcessFileName(0), "");
    EXPECT_EQ(GetProcessFileName(-1), "");
    EXPECT_FALSE(ExistProcess(""));
    EXPECT_FALSE(ExistProcess("no-such-program-of-dorvel"));
}

// ---------------------------------------------------------------------------
// Machine and network

TEST(SysFuncTest, LocalAddressChoice)
{
    using A = QHostAddress;
    struct Case {
        QList<A> resolved;
        QList<A> interfaces;
        QStringList expected;
    };
    const Case cases[] = {
        {{A("192.168.1.20"), A("10.0.0.5")}, {A("10.0.0.5")}, {"192.168.1.20", "10.0.0.5"}},
        // the host name resolves only to loopback: the first interface address
        {{A("127.0.1.1")}, {A("fe80::1"), A("192.168.1.20"), A("10.0.0.5")}, {"192.168.1.20"}},
        {{}, {A("10.0.0.5")}, {"10.0.0.5"}},
        {{A("127.0.0.1"), A("192.168.1.20")}, {}, {"192.168.1.20"}},
        {{A("::1"), A("2001:db8::1")}, {A("127.0.0.1")}, {}},
        {{A("127.0.1.1")}, {}, {}}, // no network at all
        {{A("192.168.1.20"), A("192.168.1.20")}, {}, {"192.168.1.20"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectLocalIpv4(c.resolved, c.interfaces), c.expected);
}

TEST(SysFuncTest, LocalAddressesOfThisMachine)
{
    // The old content must go: the list is replaced, not added to, and "stale" would fail the
    // address checks below.
    QStringList list{"stale"};
    const int count = GetLocalIpList(list);
    EXPECT_EQ(count, list.size());
    // Without a network the count is 0 and an empty text is expected, so the test passes on an
    // isolated machine too.
    EXPECT_EQ(GetLocalIp(), count > 0 ? list.first() : QString());
    for (const QString& ip : list) {
        const QHostAddress a(ip);
        EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol) << ip.toStdString();
        EXPECT_FALSE(a.isLoopback()) << ip.toStdString();
    }
}

TEST(SysFuncTest, SystemVersion)
{
    TqmOsVersionInfo info;
    ASSERT_TRUE(GetWindowsVersion(info));
    EXPECT_GT(info.MajorVersion, 0u);
    EXPECT_TRUE(info.Release.startsWith(QString::number(info.MajorVersion) + "."));
    EXPECT_EQ(GetWindowsVersionName(), "");
}

TEST(SysFuncTest, FirewallLeftToTheAdministrator)
{
    EXPECT_FALSE(ExistApplicationToFirewall("Wireless", "/opt/Dorvel/bin/Wireless"));
    EXPECT_FALSE(AddApplicationToFirewall("Wireless", "/opt/Dorvel/bin/Wireless"));
    EXPECT_FALSE(AddPortToFirewall("Wireless", 9980));
}

// ---------------------------------------------------------------------------
// Pictures and streams

TEST(SysFuncTest, ResourcesLoaded)
{
    const QImage image = LoadPngImageFromBPL("qmCommonTests", "RED_4X3_IMAGE");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4, 3));
    // The bottom right pixel of the 4 by 3 picture, so the last row and column were decoded as
    // well.
    EXPECT_EQ(image.pixelColor(3, 2), QColor(Qt::red));

    const std::unique_ptr<QIODevice> stream = LoadResourceStream("qmCommonTests", "LAYOUT_JSON");
    ASSERT_TRUE(stream);
    EXPECT_EQ(QString::fromUtf8(stream->readAll()), "{\"Name\": \"测试\"}\n");
}

TEST(SysFuncTest, MissingResourcesShownToTheUser)
{
    // Must come before the first failing load, whose modal box would otherwise wait for a user and
    // stop the run.
    TMessageBoxCatcher boxes;
    EXPECT_TRUE(LoadPngImageFromBPL("qmCommonTests", "NO_SUCH_IMAGE").isNull());
    EXPECT_TRUE(LoadPngImageFromBPL("qmCommonTests", "LAYOUT_JSON").isNull());
    EXPECT_FALSE(LoadResourceStream("qmComponent", "NO_SUCH_LAYOUT"));
    // Comparing the whole list shows one box for each failed load, in call order, and that a
    // resource of the wrong kind is reported differently from a missing one.
    EXPECT_EQ(boxes.texts(),
              QStringList({"找不到资源\"NO_SUCH_IMAGE\"", "资源\"LAYOUT_JSON\"不是有效的PNG图片",
                           "找不到资源\"NO_SUCH_LAYOUT\""}));
}

// ---------------------------------------------------------------------------
// Windows and focus

TEST(SysFuncTest, WindowBroughtToTheFront)
{
    QWidget first;
    QLineEdit edit(&first);
    QWidget second;
    first.show();
    second.show();
    // The other window is made active first, so that bringing the first one forward is a real
    // change.
    QApplication::setActiveWindow(&second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));

    // Given a control inside a window, the function has to activate the top-level window that
    // holds it.
    EXPECT_TRUE(ForceForegroundWindow(&edit));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_TRUE(ForceForegroundWindow(&first)) << "already in front";
    edit.setFocus();
    EXPECT_EQ(GetFocusControlHandle(), &edit);

    QWidget hidden;
    EXPECT_FALSE(ForceForegroundWindow(&hidden));
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
}

// ---------------------------------------------------------------------------
// Sound

TEST(SysFuncTest, BeepEndsWithOrWithoutSoundCard)
{
    TBeepThread tone(880, 30);
    tone.start();
    // The time limit turns a thread stuck on a missing sound device into a failure instead of a
    // hanging run.
    EXPECT_TRUE(tone.wait(5000));
    TBeepThread tooLow(20, 30);
    tooLow.start();
    EXPECT_TRUE(tooLow.wait(1000));
    EXPECT_TRUE(BeepAsync(880, 30));
}

// A write the disk had no room for says so in plain words, whatever the
// file; any other failure names the file and why.
TEST(SysFuncTest, AWriteThatFindsTheDiskFullSaysSo)
{
    // A Linux device that refuses every write with "no space left". Unbuffered, the refusal comes
    // from write() itself and not only when the file is flushed.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(full.write(QByteArray(4096, 'x')), -1);
    try {
        ThrowWriteFailed(full.fileName(), full.errorString());
        ADD_FAILURE() << "no error";
    } catch (const TqmDiskFullException& e) {
        // The message names the folder holding the file, /dev, because the user has to free space
        // there; the file name would not help.
        EXPECT_EQ(e.message(),
                  QStringLiteral("磁盘空间不足：/dev 所在的磁盘已满，请腾出磁盘空间后再试"));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No write fails in this half, so errno is set by hand; the value left by the full device
    // could otherwise still stand.
    errno = EACCES;
    try {
        ThrowWriteFailed(dir.filePath("x"), "Permission denied");
        ADD_FAILURE() << "no error";
    } catch (const TqmDiskFullException&) {
        ADD_FAILURE() << "said full";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("不能写入 %1：Permission denied").arg(dir.filePath("x")));
    }
}
