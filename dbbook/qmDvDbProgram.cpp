/*
 * Starts the book manager: turns the command line into options, prepares the application object
 * and keeps the manager running under a lock in the runtime folder. Run takes the lock before it
 * shows anything; a process that does not get it at most calls the holder forward, then returns 0.
 * The holder shows the splash if wanted and stays in LoadBookManage until the manager ends. Run
 * does not call SetUpApplication, so the caller has to do that first.
 */
#include "qmDvDbProgram.h"

#include "qmDbBookFunc.h"
#include "qmDbBookManage.h"
#include "qmDbTray.h"
#include "qmFonts.h"
#include "qmLocalChannel.h"
#include "qmProgramStyle.h"
#include "qmSchema.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLockFile>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

TDvDbOptions TDvDbOptions::Parse(const QStringList& AArguments)
{
    TDvDbOptions options;
    const QString first = AArguments.size() > 1 ? AArguments[1].toLower() : QString();
    if (first == QLatin1String("-silent")) {
        // The same as "-startrun", but without the splash and without calling forward a manager
        // that already runs.
        options.IsAutoOpen = options.IsStartedRun = options.Silent = true;
        options.ShowSplash = false;
    } else if (first == QLatin1String("-startrun")) {
        options.IsAutoOpen = options.IsStartedRun = true;
    }
    return options;
}

TfmSplash::TfmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TfmSplash"));
    setFixedSize(600, 400);
    setStyleSheet(QStringLiteral("TfmSplash { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                 " stop:0 #1d4f91, stop:1 #2f8fce); }"
                                 "QLabel { color: white; }"));
    // A QWidget subclass does not paint its style sheet background by itself; without this
    // attribute the gradient would be missing.
    setAttribute(Qt::WA_StyledBackground);
    auto* title = new QLabel(QStringLiteral("Velmaro帐套管理"), this);
    QFont font = title->font();
    font.setPointSize(26);
    font.setBold(true);
    title->setFont(font);
    auto* note = new QLabel(QStringLiteral("启动中...."), this);
    auto* version = new QLabel(TqmSchema::ProgramVersion() + QStringLiteral(" 版"), this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(5);
    ProgressBar->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 30);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note);
    bottom->addStretch();
    bottom->addWidget(version);
    layout->addLayout(bottom);
    layout->addWidget(ProgressBar);
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Movement only, not real progress: the values go 5, 25, 45, 65, 85, and then 105 % 100
        // gives 5 again.
        ProgressBar->setValue((ProgressBar->value() + 20) % ProgressBar->maximum());
    });
    m_timer->start();
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

int& TDvDbProgram::SplashStepMs()
{
    static int ms = 500;
    return ms;
}

bool TDvDbProgram::SetUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("DvDb"));
    // The manager window hides into the tray; the program ends through "退出".
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TfrmDbTray::ProgramIcon());
    InstallFontSubstitutions();
    InstallProgramStyle();
    return InstallQtTranslations();
}

int TDvDbProgram::Run(TqmAppEnv& env, const TDvDbOptions& AOptions)
{
    QLockFile instance(QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("DvDb.lock")));
    // Stale only when its holder is gone, never by its age.
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) {
        // The main program's automatic-backup start leaves a running manager
        // alone; any other start brings it forward.
        if (!AOptions.Silent)
            TqmDbBookActivate::AskRunning();
        return 0;
    }
    // Set only by the holder of the lock, and cleared below before the lock is released at the end
    // of Run.
    TqmDbBookActivate::Enabled() = true;
    if (AOptions.ShowSplash) {
        TfmSplash splash;
        splash.show();
        QApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            // No event loop runs here, so painting and the bar's timer get their turn only in
            // processEvents. Three steps of 500 ms keep the splash up for about 1.5 seconds.
            QThread::msleep(SplashStepMs());
            QApplication::processEvents();
        }
    }
    // The splash was destroyed with its block above, so it is gone before the manager comes up.
    TfmDbBookManage::LoadBookManage(env, AOptions.IsAutoOpen, TfmDbBookManage::ManageTypeManage,
                                    nullptr, AOptions.IsStartedRun);
    TqmDbBookActivate::Enabled() = false;
    return 0;
}
