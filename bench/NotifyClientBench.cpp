// Station notifications on loopback: from the save on one station (its
// SendNotify) to the notification arriving at all 20 listening stations, the
// sender's own listener among them, through the real ordering server. Every
// station is the real client in this thread's event loop, as in the program.
//
// Baseline, in the same run: the same bytes fanned out by a bare relay (one
// thread, accept, read the frame, write it to every listener), to the same
// 20 plain sockets in this thread, the sender again on a new connection.
#include "BenchBook.h"
#include "TestStation.h"
#include "WirelessServer.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kStations = 20;
// A run that waits this long for a notification has failed.
constexpr int kPatienceMs = 30000;

QTemporaryDir g_logDir;

// The stations register on the SQLite book of the run (the server looks up
// their POS sites).
bool useBook(benchmark::State& state)
{
    // The book first: it takes its schema scripts from beside the binary.
    if (!UseBenchBook(state, [](TqmSession&) {}))
        return false;
    // The server's logs go to a folder of the run, not beside the binary.
    TqmAppPaths::SetOverride({g_logDir.path(), QString(), false});
    return true;
}

TNotifyStation stationOn(quint16 port, int n)
{
    TNotifyStation s;
    s.Server.ServerIP = QStringLiteral("127.0.0.1");
    s.Server.ServerPort = port;
    s.DeviceID = QStringLiteral("BENCH-PC%1").arg(n);
    s.MachineName = QStringLiteral("收银机%1").arg(n);
    s.PosSiteID = s.DeviceID;
    s.PosSiteName = QStringLiteral("收银台%1").arg(n);
    s.UserLoginID = kTestStationUser;
    s.UserName = QStringLiteral("收银员");
    return s;
}

QString noticeText(const TNotifyStation& station, int n)
{
    QJsonObject notice = qmClient::CreateNotifyMessage(station);
    notice["NotifyType"] = "notifyAddBill";
    notice["NotifyText"] = QStringLiteral("餐台：A%1 下单").arg(n);
    notice["Value"] = QJsonObject{{"TableID", QStringLiteral("A%1").arg(n)}};
    return qmClient::NotifyMessageText(notice);
}

bool spinUntil(const std::function<bool()>& done)
{
    return SpinUntil(done, kPatienceMs);
}

void BM_SaveToTwentyStations(benchmark::State& state)
{
    if (!useBook(state))
        return;
    QStringList devices;
    for (int i = 0; i < kStations; ++i)
        devices << stationOn(0, i).DeviceID;
    AddTestStationSites(devices);
    TJsonServer server;
    if (!server.Start(QStringLiteral("127.0.0.1"), 0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<std::unique_ptr<TNofityListen>> stations;
    int heard = 0;
    for (int i = 0; i < kStations; ++i) {
        auto listen = std::make_unique<TNofityListen>();
        const TNotifyStation info = stationOn(server.ServerPort(), i);
        listen->SetStationSource([info] { return info; });
        QObject::connect(listen.get(), &TNofityListen::OnNotifyListener,
                         [&heard](const QString& text) {
                             if (text.contains(QLatin1String("notifyAddBill")))
                                 ++heard;
                         });
        listen->Start();
        stations.push_back(std::move(listen));
    }
    if (!spinUntil([&] {
            return std::all_of(stations.begin(), stations.end(),
                               [](const auto& s) { return s->IsRuning(); });
        })) {
        state.SkipWithError("the stations did not register");
        return;
    }
    const TNotifyStation sender = stationOn(server.ServerPort(), 0);
    int n = 0;
    for (auto _ : state) {
        heard = 0;
        if (!stations.front()->SendNotify(noticeText(sender, ++n)) ||
            !spinUntil([&] { return heard >= kStations; }))
            state.SkipWithError("a station heard nothing");
    }
    state.counters["stations"] = kStations;
    stations.clear();
    server.Shutdown();
}
BENCHMARK(BM_SaveToTwentyStations)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bare relay of the baseline, on a thread of its own: a connection whose
// first frame is "L" listens, any other frame goes to every listener as it
// is, and its sender gets a short reply.
class BareRelay : public QThread {
public:
    quint16 Port() const { return m_port; }
    void Stop()
    {
        quit();
        wait();
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        std::vector<QTcpSocket*> listeners;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, &listeners] {
                    *buffer += s->readAll();
                    const qsizetype end = buffer->indexOf('\x04');
                    if (end < 0)
                        return;
                    if (*buffer == QByteArray("L\x04", 2)) {
                        listeners.push_back(s);
                    } else {
                        const QByteArray frame = buffer->left(end + 1);
                        for (QTcpSocket* l : listeners)
                            l->write(frame);
                        s->write(QByteArray("{\"Success\":true}\x04"));
                        s->disconnectFromHost();
                    }
                    buffer->clear();
                });
            }
        });
        m_port = server.serverPort();
        exec();
    }

private:
    std::atomic<quint16> m_port{0};
};

void BM_BareFanOutToTwentySockets(benchmark::State& state)
{
    BareRelay relay;
    relay.start();
    while (relay.Port() == 0)
        QThread::msleep(1);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int heard = 0;
    for (int i = 0; i < kStations; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = s.get();
        QObject::connect(raw, &QTcpSocket::readyRead,
                         [raw, &heard] { heard += int(raw->readAll().count('\x04')); });
        s->connectToHost(QHostAddress::LocalHost, relay.Port());
        s->waitForConnected(kPatienceMs);
        s->write(QByteArray("L\x04", 2));
        s->waitForBytesWritten(kPatienceMs);
        sockets.push_back(std::move(s));
    }
    // Every listener is known to the relay before the first run.
    QThread::msleep(200);
    const TNotifyStation sender = stationOn(relay.Port(), 0);
    int n = 0;
    for (auto _ : state) {
        heard = 0;
        // The same frame the station sends, built the same way.
        const QByteArray request = qmClient::CallServiceRequest(
            sender, QStringLiteral("{SESSION}"), QStringLiteral("CommonJService.TJService"),
            QStringLiteral("SendNofity"),
            QJsonDocument::fromJson(noticeText(sender, ++n).toUtf8()).object());
        auto* s = new QTcpSocket;
        QObject::connect(s, &QTcpSocket::connected, s, [s, request] { s->write(request); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->connectToHost(QHostAddress::LocalHost, relay.Port());
        if (!spinUntil([&] { return heard >= kStations; }))
            state.SkipWithError("a socket heard nothing");
    }
    state.counters["stations"] = kStations;
    sockets.clear();
    relay.Stop();
}
BENCHMARK(BM_BareFanOutToTwentySockets)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
