// The private X display of the window tests: it goes with the test process
// however that process ends, so a killed test leaves no server behind.
#include "PrivateXServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

constexpr int kPatienceMs = 120000;
const char* const kReportTo = "QM_XSERVER_CHILD_REPORT";

// Whether the process runs: neither gone nor a zombie nobody reaped.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // "pid (name) state ...": the state follows the name's closing bracket.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

} // namespace

// The test-like process: a display with its window manager, their process
// numbers written for the parent, then it waits to be killed.
TEST(PrivateXServerChild, StartsADisplayAndWaits)
{
    const QString report = qEnvironmentVariable(kReportTo);
    if (report.isEmpty())
        GTEST_SKIP() << "runs as the child of PrivateXServerTest only";
    TPrivateXServer display(QStringLiteral("640x480x24"), true);
    ASSERT_FALSE(display.Display().isEmpty()) << display.Error().toStdString();
    QFile out(report + ".part");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("%1 %2 %3\n")
                  .arg(display.ServerProcessId())
                  .arg(display.WindowManagerProcessId())
                  .arg(display.Display())
                  .toUtf8());
    out.close();
    ASSERT_TRUE(QFile::rename(report + ".part", report));
    // The parent kills this process long before; the patience only bounds a
    // parent that went away.
    QTest::qWait(kPatienceMs * 5);
}

TEST(PrivateXServerTest, TheServerAndItsWindowManagerEndWithAKilledTest)
{
    if (!TPrivateXServer::IsAvailable(true))
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    QTemporaryDir dir;
    const QString report = QDir(dir.path()).filePath("pids");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kReportTo, report);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PrivateXServerChild.StartsADisplayAndWaits"});
    ASSERT_TRUE(child.waitForStarted(kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(report) || child.state() == QProcess::NotRunning; },
        kPatienceMs));
    QFile in(report);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "the child started no display";
    const QStringList fields = QString::fromUtf8(in.readAll()).split(' ');
    ASSERT_EQ(fields.size(), 3);
    const qint64 server = fields[0].toLongLong();
    const qint64 windowManager = fields[1].toLongLong();
    ASSERT_GT(server, 0);
    ASSERT_GT(windowManager, 0);
    ASSERT_TRUE(isRunning(server));
    ASSERT_TRUE(isRunning(windowManager));

    // Killed as a hung test is: no destructor runs.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(kPatienceMs));
    const bool serverGone = QTest::qWaitFor([&] { return !isRunning(server); }, kPatienceMs);
    const bool windowManagerGone =
        QTest::qWaitFor([&] { return !isRunning(windowManager); }, kPatienceMs);
    EXPECT_TRUE(serverGone) << "Xvfb " << server << " still runs";
    EXPECT_TRUE(windowManagerGone) << "openbox " << windowManager << " still runs";
    // What a failure left behind goes now.
    for (const auto& [pid, name] : {std::pair{server, QStringLiteral("Xvfb")},
                                    std::pair{windowManager, QStringLiteral("openbox")}})
        if (isRunning(pid) && processName(pid) == name)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
}
