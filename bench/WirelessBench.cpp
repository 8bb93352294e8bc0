// The wireless server on loopback: how long a notification takes to reach the
// last of 200 listeners, and how many request connections per second 50
// concurrent clients get through. The baselines are a bare TCP round trip to
// a plain echo of the same size, measured in the same run.
#include "TestBook.h"
#include "WireClient.h"
#include "WirelessServer.h"
#include "qmAppPaths.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <future>
#include <thread>

namespace {

std::unique_ptr<TestBook> g_book;
TqmDatabaseInfo g_info;

QTemporaryDir g_logDir;

struct ServerFixture {
    ServerFixture()
    {
        if (!g_book) {
            g_book = std::make_unique<TestBook>(TestEngine::SQLite);
            g_info = g_book->info();
            TqmSession::SetDefaultDatabaseInfoSource([] { return g_info; });
            // The server's logs go to a folder of the run, not beside the binary.
            TqmAppPaths::SetOverride({g_logDir.path(), QString(), false});
        }
        server.Start("127.0.0.1", 0);
    }
    TJsonServer server;
};

QJsonObject notifyRequest(const QString& session = QString())
{
    QJsonObject notice = NewNotifySO();
    notice["NotifyType"] = "notifyAddBill";
    notice["NotifyText"] = QStringLiteral("餐台：A1 下单");
    return {{"RequstType", "callservice"},
            {"PackageName", "CommonJService.TJService"},
            {"ServiceName", "SendNofity"},
            {"SessionID", session},
            {"DataValue", notice}};
}

// A station that listens on a thread of its own, taking every notification,
// so that the server relays for its session; stops when the flag is set.
class DrainingStation {
public:
    explicit DrainingStation(quint16 port)
        : m_thread([this, port] {
            WireClient c(port);
            c.Connected();
            c.Send({{"RequstType", "listenregister"},
                    {"DeviceID", "STATION"},
                    {"DeviceType", "POS_PC"},
                    {"DeviceName", "收银台"}});
            const auto reply = c.ReadFrame();
            m_session.set_value(
                QJsonDocument::fromJson(reply.value_or("{}")).object()["SessionID"].toString());
            while (!m_stop) {
                c.Socket().waitForReadyRead(50);
                c.Socket().readAll();
            }
        })
    {
    }
    ~DrainingStation()
    {
        m_stop = true;
        m_thread.join();
    }
    QString Session() { return m_sessionFuture.get(); }

private:
    std::atomic<bool> m_stop{false};
    std::promise<QString> m_session;
    std::future<QString> m_sessionFuture = m_session.get_future();
    std::thread m_thread;
};

void BM_NotifyTwoHundredListeners(benchmark::State& state)
{
    ServerFixture f;
    std::vector<std::unique_ptr<WireClient>> listeners;
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_unique<WireClient>(f.server.ServerPort());
        c->Connected();
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", QString("PAD%1").arg(i)},
                 {"DeviceType", "POS_PAD"},
                 {"DeviceName", QString("平板%1").arg(i)}});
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
void runFiftyClients(benchmark::State& state, quint16 port, const QJsonObject& request)
{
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
    DrainingStation station(f.server.ServerPort());
    runFiftyClients(state, f.server.ServerPort(), notifyRequest(station.Session()));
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
    runFiftyClients(state, port, notifyRequest());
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
