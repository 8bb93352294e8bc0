// The ordering server end to end over TCP on loopback, each figure beside its
// baseline from the same run (both timed alternately, round by round):
// - BM_SendNofityFiftyConnections: 50 clients at once, each a new connection
//   with one real "SendNofity" frame, the server parsing, checking the
//   session, relaying to a listening station and answering. Baseline: the
//   same clients against bench/asyncio_reference.py, a plain Python asyncio
//   server doing the same framing and relay (skipped, with a message, when
//   python3 is missing).
// - BM_NotifyTwoHundredListeners: one sender's "SendNofity" frame until the
//   last of 200 listening sockets has the notification. Baseline: a bare
//   relay thread that reads the same frame and writes the same bytes to the
//   same 200 sockets with send() in a loop, no parsing, no worker hop.
#include "BenchSockets.h"
#include "TestBook.h"
#include "WirelessServer.h"
#include "qmAppPaths.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace benchsockets;

// One request on a new connection: connect, send, read the reply until the
// server closes. False when anything failed.
bool oneCall(quint16 port, const QByteArray& frame)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    bool ok = sendAll(fd, frame);
    char chunk[1024];
    bool replied = false;
    ssize_t n = 0;
    while (ok && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        replied = true;
    ::close(fd);
    return ok && replied && n == 0;
}

QByteArray frameOf(const QJsonObject& o)
{
    return JsonToReplyText(o) + kFrameEnd;
}

QJsonObject notice()
{
    QJsonObject n = NewNotifySO();
    n["NotifyType"] = "notifyAddBill";
    n["NotifyText"] = QStringLiteral("餐台：A1 下单");
    return n;
}

QByteArray sendNofityFrame(const QString& session)
{
    return frameOf({{"RequstType", "callservice"},
                    {"PackageName", "CommonJService.TJService"},
                    {"ServiceName", "SendNofity"},
                    {"SessionID", session},
                    {"DataValue", notice()}});
}

// A listener registered on the server; its session through *session.
int registerListener(quint16 port, const QString& device, QString* session)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    sendAll(fd, frameOf({{"RequstType", "listenregister"},
                         {"DeviceID", device},
                         {"DeviceType", "POS_PAD"},
                         {"DeviceName", "平板" + device}}));
    QByteArray buffer;
    const auto reply = readFrame(fd, buffer);
    if (!reply) {
        ::close(fd);
        return -1;
    }
    if (session)
        *session = QJsonDocument::fromJson(*reply).object()["SessionID"].toString();
    return fd;
}

// A station that takes every notification on a thread of its own.
class DrainingStation {
public:
    explicit DrainingStation(quint16 port)
    {
        m_fd = registerListener(port, "STATION", &m_session);
        if (m_fd >= 0)
            m_thread = std::thread([this] {
                char chunk[65536];
                while (::recv(m_fd, chunk, sizeof chunk, 0) > 0) {
                }
            });
    }
    ~DrainingStation()
    {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            m_thread.join();
            ::close(m_fd);
        }
    }
    bool Ok() const { return m_fd >= 0 && !m_session.isEmpty(); }
    QString Session() const { return m_session; }

private:
    int m_fd = -1;
    QString m_session;
    std::thread m_thread;
};

// ---- the servers

std::unique_ptr<TestBook> g_book;
TqmDatabaseInfo g_info;
QTemporaryDir g_logDir;

struct ServerFixture {
    // networkThreads: 0 for the server's own choice.
    explicit ServerFixture(int networkThreads = 0)
    {
        if (!g_book) {
            g_book = std::make_unique<TestBook>(TestEngine::SQLite);
            g_info = g_book->info();
            TqmSession::SetDefaultDatabaseInfoSource([] { return g_info; });
            // The server's logs go to a folder of the run, not beside the binary.
            TqmAppPaths::SetOverride({g_logDir.path(), QString(), false});
        }
        TJsonServerOptions options;
        options.NetworkThreads = networkThreads;
        server.SetOptions(options);
        server.Start("127.0.0.1", 0);
    }
    TJsonServer server;
};

// bench/asyncio_reference.py in a python3 process of its own.
class AsyncioReference {
public:
    AsyncioReference()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        const QString script =
            QString::fromUtf8(QM_BENCH_SOURCE_DIR) + QStringLiteral("/asyncio_reference.py");
        if (python.isEmpty()) {
            m_why = "asyncio reference skipped: python3 not found";
            return;
        }
        if (!QFileInfo::exists(script)) {
            m_why = "asyncio reference skipped: " + script + " not found";
            return;
        }
        m_process.start(python, {script});
        if (!m_process.waitForReadyRead(10000)) {
            m_why = "asyncio reference skipped: it did not start";
            return;
        }
        m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
        if (m_port == 0)
            m_why = "asyncio reference skipped: it printed no port";
    }
    ~AsyncioReference()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 Port() const { return m_port; }
    QString Why() const { return m_why; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_why;
};

// 50 client threads kept for the whole run; each round every one of them
// makes one call on a new connection, all at once.
class FiftyClients {
public:
    static constexpr int kClients = 50;

    FiftyClients()
    {
        for (int i = 0; i < kClients; ++i)
            m_threads.emplace_back([this] {
                while (true) {
                    m_start.arrive_and_wait();
                    if (m_stop)
                        return;
                    if (!oneCall(m_port, m_frame))
                        ++m_failures;
                    m_done.arrive_and_wait();
                }
            });
    }
    ~FiftyClients()
    {
        m_stop = true;
        m_start.arrive_and_wait();
        for (auto& t : m_threads)
            t.join();
    }
    // One round; its wall time in seconds.
    double Round(quint16 port, const QByteArray& frame)
    {
        m_port = port;
        m_frame = frame;
        const auto t0 = std::chrono::steady_clock::now();
        m_start.arrive_and_wait();
        m_done.arrive_and_wait();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    int Failures() const { return m_failures; }

private:
    std::barrier<> m_start{kClients + 1};
    std::barrier<> m_done{kClients + 1};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    quint16 m_port = 0;
    QByteArray m_frame;
    std::vector<std::thread> m_threads;
};

// The server with one network thread, with several, and with its own choice
// (0: one per core, 2 to 8).
void networkThreadArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("network_threads")->Arg(1)->Arg(4)->Arg(0);
}

void BM_SendNofityFiftyConnections(benchmark::State& state)
{
    ServerFixture f(static_cast<int>(state.range(0)));
    DrainingStation station(f.server.ServerPort());
    AsyncioReference reference;
    std::unique_ptr<DrainingStation> referenceStation;
    if (reference.Port())
        referenceStation = std::make_unique<DrainingStation>(reference.Port());
    if (!station.Ok() || (referenceStation && !referenceStation->Ok())) {
        state.SkipWithError("a station could not register");
        return;
    }
    const QByteArray ours = sendNofityFrame(station.Session());
    const QByteArray theirs =
        referenceStation ? sendNofityFrame(referenceStation->Session()) : QByteArray();
    FiftyClients clients;
    double oursSeconds = 0, referenceSeconds = 0;
    qint64 rounds = 0;
    for (auto _ : state) {
        oursSeconds += clients.Round(f.server.ServerPort(), ours);
        if (referenceStation)
            referenceSeconds += clients.Round(reference.Port(), theirs);
        ++rounds;
    }
    if (clients.Failures() > 0)
        state.SkipWithError("some calls failed");
    const double calls = double(rounds) * FiftyClients::kClients;
    state.counters["server_calls_per_s"] = calls / oursSeconds;
    state.counters["network_threads"] = f.server.NetworkThreadCount();
    if (referenceStation) {
        state.counters["asyncio_calls_per_s"] = calls / referenceSeconds;
        state.counters["x_asyncio"] = referenceSeconds / oursSeconds;
        state.SetLabel("baseline: the same 50 clients against bench/asyncio_reference.py");
    } else {
        state.SetLabel(reference.Why().toStdString());
    }
}
BENCHMARK(BM_SendNofityFiftyConnections)
    ->Apply(networkThreadArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// ---- 200 listeners

// Waits until every socket has one frame that is not a heartbeat.
bool everyListenerHasOne(const std::vector<int>& fds, std::vector<QByteArray>& buffers)
{
    static const QByteArray beat("{ISONLINE}");
    std::vector<pollfd> waiting;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i) {
        waiting.push_back({fds[i], POLLIN, 0});
        index.push_back(i);
    }
    char chunk[4096];
    while (!waiting.empty()) {
        if (::poll(waiting.data(), waiting.size(), 10000) <= 0)
            return false;
        std::vector<pollfd> still;
        std::vector<size_t> stillIndex;
        for (size_t w = 0; w < waiting.size(); ++w) {
            const size_t i = index[w];
            bool got = false;
            if (waiting[w].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(fds[i], chunk, sizeof chunk, 0);
                if (n <= 0)
                    return false;
                buffers[i].append(chunk, n);
                qsizetype end;
                while (!got && (end = buffers[i].indexOf(kFrameEnd)) >= 0) {
                    got = buffers[i].left(end) != beat;
                    buffers[i].remove(0, end + 1);
                }
            }
            if (!got) {
                still.push_back({fds[i], POLLIN, 0});
                stillIndex.push_back(i);
            }
        }
        waiting.swap(still);
        index.swap(stillIndex);
    }
    return true;
}

// The baseline relay: the first `listeners` connections register and stay;
// each later one sends a frame, and the relay writes `notification` to every
// listener with send() in a loop, answers and closes.
class RawRelay {
public:
    RawRelay(int listeners, QByteArray notification)
        : m_listeners(listeners)
        , m_notification(std::move(notification))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 256);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawRelay()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
        for (int fd : m_listenerFds)
            ::close(fd);
    }
    quint16 Port() const { return m_port; }

private:
    void run()
    {
        const QByteArray registered =
            frameOf({{"Success", true}, {"ErrMessage", ""}, {"SessionID", "{RAW}"}});
        static const QByteArray reply = frameOf(NewResponseSO());
        while (true) {
            const int fd = ::accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                return;
            QByteArray buffer;
            if (!readFrame(fd, buffer)) {
                ::close(fd);
                continue;
            }
            // Small frames sent at once, as the server sends them.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (int(m_listenerFds.size()) < m_listeners) {
                sendAll(fd, registered);
                m_listenerFds.push_back(fd);
                continue;
            }
            for (int l : m_listenerFds)
                sendAll(l, m_notification);
            sendAll(fd, reply);
            ::close(fd);
        }
    }

    int m_listeners;
    QByteArray m_notification;
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_listenerFds;
    std::thread m_thread;
};

struct Listeners {
    Listeners(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            QString s;
            fds.push_back(registerListener(port, QString("PAD%1").arg(i), &s));
            if (fds.back() < 0)
                ok = false;
            if (i == 0)
                session = s;
        }
        buffers.resize(fds.size());
    }
    ~Listeners()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // One sender call, then until every listener has the notification.
    double Notify(quint16 port, const QByteArray& frame)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (!oneCall(port, frame) || !everyListenerHasOne(fds, buffers))
            ok = false;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }
    std::vector<int> fds;
    std::vector<QByteArray> buffers;
    QString session;
    bool ok = true;
};

void BM_NotifyTwoHundredListeners(benchmark::State& state)
{
    constexpr int kListeners = 200;
    ServerFixture f(static_cast<int>(state.range(0)));
    Listeners ours(f.server.ServerPort(), kListeners);
    const QByteArray sent = sendNofityFrame(ours.session);
    // What the server relays for that frame, byte for byte.
    RawRelay relay(kListeners, JsonToNotifyText(notice()) + kFrameEnd);
    Listeners raw(relay.Port(), kListeners);
    if (!ours.ok || !raw.ok) {
        state.SkipWithError("the listeners could not register");
        return;
    }
    double oursMs = 0, rawMs = 0;
    qint64 rounds = 0;
    for (auto _ : state) {
        oursMs += ours.Notify(f.server.ServerPort(), sent);
        rawMs += raw.Notify(relay.Port(), sent);
        ++rounds;
    }
    if (!ours.ok || !raw.ok)
        state.SkipWithError("a listener got nothing");
    state.counters["server_ms"] = oursMs / rounds;
    state.counters["raw_fanout_ms"] = rawMs / rounds;
    state.counters["ratio"] = oursMs / rawMs;
    state.counters["network_threads"] = f.server.NetworkThreadCount();
    state.SetLabel("baseline: one thread relaying the same bytes with send() to the same 200 "
                   "sockets");
}
BENCHMARK(BM_NotifyTwoHundredListeners)
    ->Apply(networkThreadArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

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
