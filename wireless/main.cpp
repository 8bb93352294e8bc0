// Wireless: the ordering server for handhelds, tablets and the stations'
// notifications. "-startrun" starts the server at once without a window.
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmException.h"
#include "qmFunc.h"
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
        TqmAppEnv::getAppEnv();
    } catch (const TqmException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    TJsonServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.LastError().toUtf8().constData());
        return 1;
    }
    std::printf("Wireless: listening on port %u\n", server.ServerPort());
    std::fflush(stdout);
    QuitOnTerminationSignals();
    const int rc = app.exec();
    server.Shutdown();
    return rc;
}
