// Wireless: the ordering server for handhelds, tablets and the stations'
// notifications. "-startrun" starts the server at once without a window.
#include "WirelessConsoleChannel.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmDataBaseService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmPosSiteService.h"
#include "qmSettingService.h"
#include "qmSysFunc.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wireless"));
    GetKub20150525();
    if (!QCoreApplication::arguments().contains(QStringLiteral("-startrun"), Qt::CaseInsensitive)) {
        std::fputs("Wireless -startrun: starts the ordering server (its console window is not "
                   "available yet).\n",
                   stdout);
        return 0;
    }
    try {
        // Everything the server does works on its own book, [WirelessDb].
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->DefaultDatabaseInfo = env->WirelessDataBaseInfo;
        TJsonServerLog::InLogDir().Debug(QStringLiteral("点菜服务的帐套：") +
                                         env->WirelessDataBaseInfo.getConnectionString());
    } catch (const TqmException& e) {
        TJsonServerLog::InLogDir().Error(QStringLiteral("点菜服务未启动：") + e.message());
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    try {
        // This machine's site and the book's identity, as a station has them:
        // device orders print with this machine's printers, and the devices'
        // book check compares the book's real ID.
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->LocalPosSiteID = TPosSiteService::GetPosSiteIDByDeviceID(
            env->LocalDeviceID(), QString(), QStringLiteral("POS_PC"));
        env->LocalPosSiteName = TPosSiteService::GetPosSiteNameByID(env->LocalPosSiteID, false);
        env->BookName = TDataBaseService::GetCurrentBookName();
        env->DbID = TDataBaseService::GetCurrentDbID();
        TJsonServerLog::InLogDir().Debug(QStringLiteral("点菜服务的帐套：") + env->BookName +
                                         QStringLiteral("，站点：") + env->LocalPosSiteName);
    } catch (const std::exception& e) {
        // Listening on a book that cannot be opened would only refuse every
        // device: say so where the administrator looks, and stop.
        const QString message =
            QStringLiteral("点菜服务的帐套无法打开（[WirelessDb]），服务未启动：") +
            QString::fromUtf8(e.what());
        TJsonServerLog::InLogDir().Error(message);
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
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
