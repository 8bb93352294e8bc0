// The book manager program: its command line, its splash, and one running
// copy per user, tried with the real program.
#include "LocalPrograms.h"
#include "Screenshots.h"
#include "qmAppPaths.h"
#include "qmDbBookFunc.h"
#include "qmDvDbProgram.h"
#include "qmLocalChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(DvDbProgramTest, OnlyTheFirstArgumentCountsInAnyLetterCase)
{
    const struct {
        QStringList args;
        bool autoOpen, startedRun, splash, silent;
    } cases[] = {
        {{}, false, false, true, false},
        {{"-silent"}, true, true, false, true},
        {{"-SILENT"}, true, true, false, true},
        {{"-StartRun"}, true, true, true, false},
        {{"-autoopen"}, false, false, true, false},
        {{"-AUTOOPEN", "-silent"}, false, false, true, false},
        {{"whatever", "-startrun"}, false, false, true, false},
    };
    for (const auto& c : cases) {
        const TDvDbOptions o = TDvDbOptions::Parse(QStringList{"DvDb"} + c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(o.IsAutoOpen, c.autoOpen) << what;
        EXPECT_EQ(o.IsStartedRun, c.startedRun) << what;
        EXPECT_EQ(o.ShowSplash, c.splash) << what;
        EXPECT_EQ(o.Silent, c.silent) << what;
    }
}

// The bar's steps are driven by hand, so the test does not depend on how
// often a loaded machine let the timer fire; that the timer does run is
// awaited by its effect alone.
TEST(DvDbProgramTest, TheSplashTurnsItsBarEveryHalfSecond)
{
    TfmSplash splash;
    auto* timer = splash.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isActive());
    timer->stop();
    splash.show();
    EXPECT_EQ(splash.size(), QSize(600, 400));
    EXPECT_EQ(splash.ProgressBar->value(), 5);
    SaveScreenshot(splash, "TfmSplash.png");
    // Each turn moves the bar on by a fifth and starts it again at the end.
    for (const int expected : {25, 45, 65, 85, 5, 25}) {
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        EXPECT_EQ(splash.ProgressBar->value(), expected);
    }
    timer->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.ProgressBar->value() != 25; }, 60000));
}

namespace {

// A copy of the program in a folder of its own, with an App.ini whose
// default books are an empty SQLite books folder, a home, a configuration
// folder and the test's runtime folder. While it lives the test speaks to
// the copy's installation.
class TDvDbCopy {
public:
    TDvDbCopy()
    {
        const QString bin = QDir(m_root.path()).filePath("bin");
        QDir().mkpath(bin);
        TqmAppPaths::SetInstallOverride(bin);
        QDir().mkpath(QDir(m_root.path()).filePath("books"));
        QDir().mkpath(QDir(m_root.path()).filePath("home"));
        m_program = QDir(bin).filePath("DvDb");
        EXPECT_TRUE(
            QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("DvDb"), m_program));
        QFile::setPermissions(m_program, QFile::permissions(m_program) | QFileDevice::ExeOwner);
        QFile ini(QDir(bin).filePath("App.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Databases]\nDefault=Default\n\n[Default]\nEngine=SQLite\n"
                                 "BooksFolder=%1\n")
                      .arg(QDir(m_root.path()).filePath("books"))
                      .toUtf8());
    }

    void Start(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The copy finds the build's libraries where the original does.
        env.insert("LD_LIBRARY_PATH", QCoreApplication::applicationDirPath());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", QDir(m_root.path()).filePath("home"));
        env.insert("XDG_CONFIG_HOME", QDir(m_root.path()).filePath("home/.config"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(m_program, args);
        ASSERT_TRUE(p.waitForStarted(30000)) << p.errorString().toStdString();
    }

    // Starts the first copy and waits until its window takes requests.
    void StartFirst(QProcess& p, const QStringList& args, const QString& window) const
    {
        Start(p, args);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return p.state() == QProcess::NotRunning || TqmLocalChannel::IsListening(window);
            },
            60000));
        ASSERT_EQ(p.state(), QProcess::Running) << args.join(' ').toStdString();
    }

    // Runs a second start to its end; its exit code.
    int RunSecond(const QStringList& args) const
    {
        QProcess second;
        Start(second, args);
        EXPECT_TRUE(second.waitForFinished(60000)) << args.join(' ').toStdString();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // Asks the program to end, as the session's end does; it must end by
    // itself, with exit code 0.
    static void Stop(QProcess& p)
    {
        p.terminate();
        if (!p.waitForFinished(30000)) {
            ADD_FAILURE() << "the program did not end when asked";
            p.kill();
            p.waitForFinished(30000);
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    ~TDvDbCopy() { TqmAppPaths::SetInstallOverride({}); }

private:
    QTemporaryDir m_root;
    QString m_program;
};

std::optional<qint32> askToComeForward(const QString& window)
{
    return CallAside([window] {
        return TqmLocalChannel::Send(window, TqmDbBookActivate::WM_NotifyActiveMessageID, {},
                                     10000);
    });
}

} // namespace

TEST(DvDbProgramTest, ASecondStartBringsTheFirstForwardAndASilentOneLeavesItAlone)
{
    TPrivateRuntimeDir runtime;
    TDvDbCopy copy;
    QProcess first;
    copy.StartFirst(first, {"-startrun"}, "TfmDbBookManage");

    // The main program's automatic-backup start: it ends, and the manager
    // is still only in the tray.
    EXPECT_EQ(copy.RunSecond({"-SILENT"}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(askToComeForward("TfmDbBookManage"), TqmDbBookActivate::CameForward)
        << "-startrun showed only the tray, and the silent start left it so";

    // A fresh hidden one: a plain second start brings it forward.
    TDvDbCopy::Stop(first);
    copy.StartFirst(first, {"-startrun"}, "TfmDbBookManage");
    EXPECT_EQ(copy.RunSecond({}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(askToComeForward("TfmDbBookManage"), TqmDbBookActivate::WasShown)
        << "the second start brought the manager forward";
    TDvDbCopy::Stop(first);
}

TEST(DvDbProgramTest, ASecondStartWhileTheFirstIsAtItsLoginBringsTheLoginForward)
{
    TPrivateRuntimeDir runtime;
    TDvDbCopy copy;
    QProcess first;
    // -autoopen shows the server login.
    copy.StartFirst(first, {"-AutoOpen"}, "TfmLoginDb");
    EXPECT_FALSE(TqmLocalChannel::IsListening("TfmDbBookManage"));
    EXPECT_EQ(copy.RunSecond({"-autoopen"}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(askToComeForward("TfmLoginDb"), TqmDbBookActivate::WasShown);
    TDvDbCopy::Stop(first);
}
