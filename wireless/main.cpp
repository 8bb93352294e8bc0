// Wireless: the ordering server for handhelds, tablets and the stations'
// notifications. With a display it runs once per user behind its console in
// the notification area ("-startrun" hides the console after a second);
// without one, "-startrun" serves without a window.
#include "ConsoleProgram.h"
#include "ServerConsole.h"
#include "WirelessConsoleChannel.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmException.h"
#include "qmFonts.h"
#include "qmFunc.h"
#include "qmPrintTaskClient.h"
#include "qmProgramStyle.h"
#include "qmSettingService.h"
#include "qmSysFunc.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace {

// The environment of the process; nothing when App.ini cannot be read (the
// reason went to stderr and the error log).
TqmAppEnv* readEnvironment()
{
    try {
        return TqmAppEnv::getAppEnv();
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("点菜服务未启动：") + QString::fromUtf8(e.what());
        TJsonServerLog::InLogDir().Error(message);
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return nullptr;
    }
}

int runWindowless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wireless"));
    GetKub20150525();
    if (!IsStartRunArgument(QCoreApplication::arguments())) {
        std::fputs("Wireless: no display; \"Wireless -startrun\" serves without a window.\n",
                   stdout);
        return 0;
    }
    TqmAppEnv* env = readEnvironment();
    if (!env)
        return 1;
    // The print program ends with the last of this program and the
    // stations' main program (it may print for the devices' orders).
    HoldPrintProgramUse();
    QString error;
    // Listening on a book that cannot be opened would only refuse every
    // device: say so where the administrator looks, and stop.
    if (!ServerBase::InitWirelessServerEnv(*env, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    // The cost queue is the book's, shared by every program: this one serves
    // it too, as long as it runs.
    TCostCalcTaskThread::Start();
    // The stations ask the console to drop this process's printer caches
    // after they saved printer, product or category settings.
    TWirelessConsoleChannel console;
    if (!console.Open())
        TJsonServerLog::InLogDir().Error(QStringLiteral("控制台通道未打开：") +
                                         console.ErrorString());
    TJsonServer server;
    if (!server.Start()) {
        TCostCalcTaskThread::Stop();
        std::fprintf(stderr, "%s\n", server.LastError().toUtf8().constData());
        return 1;
    }
    std::printf("Wireless: listening on port %u\n", server.ServerPort());
    std::fflush(stdout);
    QuitOnTerminationSignals();
    const int rc = app.exec();
    server.Shutdown();
    TSettingService::ClearBackPrinterCache();
    console.Close();
    TCostCalcTaskThread::Stop();
    return rc;
}

int runWithConsole(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wireless"));
    // Hidden into the notification area, the program keeps running.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallProgramStyle();
    if (!InstallQtTranslations())
        std::fputs("Wireless: Qt's Chinese translations are not installed "
                   "(qt6-translations-l10n); its own buttons speak English.\n",
                   stderr);
    GetKub20150525();
    TqmAppEnv* env = readEnvironment();
    if (!env) {
        ConsoleBox(nullptr, TfmQorvanServerConsole::StartErrorTitle(),
                   QStringLiteral("点菜服务未启动：配置文件 App.ini 无法读取"));
        return 1;
    }
    TWirelessConsoleProgram program(*env);
    if (!program.Start(IsStartRunArgument(QCoreApplication::arguments())))
        return 0;
    HoldPrintProgramUse();
    QObject::connect(program.Console(), &TfmQorvanServerConsole::Finished, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    TCostCalcTaskThread::Start();
    QuitOnTerminationSignals();
    const int rc = app.exec();
    // Asked to end by a signal, the console never closed: the print program
    // still ends with the last of its users.
    TryClosePrintProcessOfWireless();
    program.Server().Shutdown();
    TSettingService::ClearBackPrinterCache();
    TCostCalcTaskThread::Stop();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    ServerBase::GiveLargeBlocksBack();
    if (!HasWindowDisplay())
        return runWindowless(argc, argv);
    return runWithConsole(argc, argv);
}
