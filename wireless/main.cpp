// Wireless: the ordering server for handhelds, tablets and the stations'
// notifications. "-startrun" starts the server at once without a window.
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmException.h"
#include "qmFunc.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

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
    // The cost queue is the book's, shared by every program: this one serves
    // it too, as long as it runs.
    TCostCalcTaskThread::Start();
    TJsonServer server;
    if (!server.Start()) {
        TCostCalcTaskThread::Stop();
        std::fprintf(stderr, "%s\n", server.LastError().toUtf8().constData());
        return 1;
    }
    std::printf("Wireless: listening on port %u\n", server.ServerPort());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    poll.start(200);
    const int rc = app.exec();
    server.Shutdown();
    TCostCalcTaskThread::Stop();
    return rc;
}
