// The cashier program's processor time while nothing happens: the program
// started in process on a fresh sample book (the welcome window, the login,
// the main window and its home screen, exactly as Dorvel runs them), then
// left alone for 30 s on the home screen, and 30 s more with the bill list
// ("清单") open as a second tab. Target: under 2 % of one core each.
//
// Baseline, in the same run: the same process with no window at all for
// 30 s (the event loop, the cost thread), before the program starts.
//
// The program's start is timed too: from its start (the book made from the
// sample included) until its login window shows (start_to_login_s).
//
// It runs on a virtual X display of its own with a stacking window manager,
// as a cashier's desktop has one.
#include "DiningHome.h"
#include "DorvelHarness.h"
#include "LocalPrograms.h"
#include "MainForm.h"
#include "PrivateXServer.h"
#include "qmFonts.h"
#include "qmProgramStyle.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kIdleMs = 30000;
constexpr int kPatienceMs = 120000;

// Processor time of the whole process (every thread), user and system.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Serves the event loop for the idle time and reports the share of one core
// the process used meanwhile.
void measureIdle(benchmark::State& state)
{
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The event loop itself, as the program serves it (QTest's waits
        // would wake every few milliseconds).
        QEventLoop idle;
        QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
        idle.exec();
        const double used = processCpuSeconds() - cpu;
        const double seconds = double(wall.elapsed()) / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["cpu_ms"] = used * 1000.0;
        state.counters["core_percent"] = 100.0 * used / seconds;
    }
}

// Notes when the login window first shows.
class TLoginShown : public QObject {
public:
    TLoginShown() { qApp->installEventFilter(this); }
    ~TLoginShown() override { qApp->removeEventFilter(this); }
    // Seconds from the start until the login showed; negative before.
    double Seconds() const { return m_seconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seconds < 0 && event->type() == QEvent::Show && qobject_cast<TfmLogin*>(watched))
            m_seconds = double(m_start.nsecsElapsed()) / 1e9;
        return false;
    }

private:
    QElapsedTimer m_start{[] {
        QElapsedTimer t;
        t.start();
        return t;
    }()};
    double m_seconds = -1;
};

// The program, started once for the two measurements that need it.
struct TProgramRun {
    TPrivateRuntimeDir runtime;
    InstallFolder folder;
    std::unique_ptr<ProgramHarness> harness;
    TfmMain* main = nullptr;
    bool started = false;
    double startToLoginSeconds = -1;

    bool Start()
    {
        // The shipped list and report definitions beside the program.
        QFile::link(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Setting"),
                    QDir(folder.dir.path()).filePath("Setting"));
        folder.writeIni("Engine=SQLite\r\nBooksFolder=\r\nDbName=Dorvel\r\n");
        harness = std::make_unique<ProgramHarness>(folder.ini());
        harness->program->WaitScale = 1.0;
        LoginDriver login(QStringLiteral("admin"));
        const TLoginShown loginShown;
        if (!harness->program->Start())
            return false;
        startToLoginSeconds = loginShown.Seconds();
        main = harness->program->MainWindow();
        if (!main)
            return false;
        // The home screen is up and takes input.
        return QTest::qWaitFor(
            [] {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* home = qobject_cast<TfmDiningHome*>(w))
                        return home->isVisible() && home->isEnabled();
                return false;
            },
            kPatienceMs);
    }
};

TProgramRun& program()
{
    static TProgramRun run;
    return run;
}

void BM_IdleWithoutWindows_Baseline(benchmark::State& state)
{
    measureIdle(state);
}
BENCHMARK(BM_IdleWithoutWindows_Baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleOnTheHomeScreen(benchmark::State& state)
{
    TProgramRun& run = program();
    if (!run.started && !(run.started = run.Start())) {
        state.SkipWithError("the program did not start");
        return;
    }
    measureIdle(state);
    state.counters["start_to_login_s"] = run.startToLoginSeconds;
}
BENCHMARK(BM_IdleOnTheHomeScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleWithTheBillListTab(benchmark::State& state)
{
    TProgramRun& run = program();
    if (!run.started) {
        state.SkipWithError("the program did not start");
        return;
    }
    // The toolbar's "清单", pressed as a cashier does.
    QAction* list = run.main->FindToolCommand(QStringLiteral("清单"));
    QWidget* button = list ? run.main->ToolBar()->widgetForAction(list) : nullptr;
    if (!button) {
        state.SkipWithError("no 清单 button");
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] {
                TqmChildForm* form =
                    TqmWindows::GetWindows().GetWindowByIntanceSign("TfmDiningBillList");
                return form && form->isVisible();
            },
            kPatienceMs)) {
        state.SkipWithError("the bill list did not open");
        return;
    }
    QTest::qWait(1000); // its first load and paint are not idle time
    measureIdle(state);
}
BENCHMARK(BM_IdleWithTheBillListTab)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // A display of its own with a stacking window manager, unless one is
    // named ("QM_BENCH_DISPLAY=:0" measures on a desktop); "--no-wm" leaves
    // the window manager out.
    std::unique_ptr<TPrivateXServer> display;
    if (qEnvironmentVariableIsEmpty("QM_BENCH_DISPLAY")) {
        bool windowManager = true;
        for (int i = 1; i < argc; ++i)
            if (qstrcmp(argv[i], "--no-wm") == 0)
                windowManager = false;
        QString why;
        display = StartPrivateXServer(windowManager, &why);
        if (!display) {
            std::fprintf(stderr, "DorvelIdleBench: %s\n", qPrintable(why));
            return 1;
        }
        qputenv("DISPLAY", display->Display().toLatin1());
    } else {
        qputenv("DISPLAY", qgetenv("QM_BENCH_DISPLAY"));
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Dorvel"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallProgramStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (program().main) {
        program().harness->answer = QMessageBox::Ok;
        program().main->CloseWithoutQuery();
    }
    program().harness.reset();
    return 0;
}
