// The wireless server on loopback: how long a notification takes to reach the
// last of 200 listeners, and how many request connections per second 50
// concurrent clients get through. The baselines are a bare TCP round trip to
// a plain echo of the same size, measured in the same run.
#include "TestBook.h"
#include "WireClient.h"
#include "WirelessServer.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

std::unique_ptr<TestBook> g_book;
TqmDatabaseInfo g_info;

struct ServerFixture {
    ServerFixture()
    {
        if (!g_book) {
            g_book = std::make_unique<TestBook>(TestEngine::SQLite);
            g_info = g_book->info();
            TqmSession::SetDefaultDatabaseInfoSource([] { return g_info; });
        }
        server.Start("127.0.0.1", 0);
    }
    TJsonServer server;
};

QJsonObject notifyRequest()
{
    QJsonObject notice = NewNotifySO();
    notice["NotifyType"] = "notifyAddBill";
    notice["NotifyText"] = QStringLiteral("餐台：A1 下单");
    return {{"RequstType", "callservice"},
            {"PackageName", "CommonJService.TJService"},
            {"ServiceName", "SendNofity"},
            {"DataValue", notice}};
}

void BM_NotifyTwoHundredListeners(benchmark::State& state)
{
    ServerFixture f;
    std::vector<std::unique_ptr<WireClient>> listeners;
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_unique<WireClient>(f.server.ServerPort());
        c->Connected();
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", QString("PAD%1").arg(i)},
                 {"DeviceType", "POS_PAD"}});
        c->ReadFrame();
        listeners.push_back(std::move(c));
    }
    const QString text =
        QString::fromLatin1(JsonToNotifyText(notifyRequest()["DataValue"].toObject()));
    for (auto _ : state) {
        f.server.Notify(text);
        for (auto& c : listeners) {
            auto frame = c->ReadFrame();
            while (frame && *frame == "{ISONLINE}")
                frame = c->ReadFrame();
            if (!frame)
                state.SkipWithError("a listener got nothing");
        }
    }
    state.counters["listeners"] = 200;
}
BENCHMARK(BM_NotifyTwoHundredListeners)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 clients at once, each making 20 calls on a new connection apiece.
void runFiftyClients(benchmark::State& state, quint16 port)
{
    const QJsonObject request = notifyRequest();
    constexpr int kClients = 50, kCallsEach = 20;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([port, &request] {
                for (int n = 0; n < kCallsEach; ++n) {
                    WireClient c(port);
                    c.Connected();
                    c.Send(request);
                    c.ReadToClose();
                }
            });
        for (auto& t : clients)
            t.join();
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kClients * kCallsEach,
                           benchmark::Counter::kIsRate);
}

void BM_SendNofityFiftyClients(benchmark::State& state)
{
    ServerFixture f;
    runFiftyClients(state, f.server.ServerPort());
}
BENCHMARK(BM_SendNofityFiftyClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same clients against a bare accept-read-reply-close loop.
void BM_BareTcpFiftyClients(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::atomic<quint16> port{0};
    std::thread echo([&] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        while (!stop) {
            if (!server.waitForNewConnection(50))
                continue;
            while (QTcpSocket* s = server.nextPendingConnection()) {
                while (!s->readAll().contains(kFrameEnd) && s->waitForReadyRead(1000)) {
                }
                s->write(QByteArray("{\"Success\":true}") + kFrameEnd);
                s->waitForBytesWritten(1000);
                s->disconnectFromHost();
                delete s;
            }
        }
    });
    while (port == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runFiftyClients(state, port);
    stop = true;
    echo.join();
}
BENCHMARK(BM_BareTcpFiftyClients)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TqmSession::FreeAllSession();
    g_book.reset();
    return 0;
}
