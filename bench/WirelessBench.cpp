// The ordering server end to end over TCP on loopback, each figure beside its
// baseline from the same run (all sides timed alternately, round by round):
// - BM_SendNofityFiftyConnections: 50 connections in flight at every moment,
//   each a new connection with one real "SendNofity" frame, the server
//   parsing, checking the session, relaying to a listening station and
//   answering. Baseline: the same load against bench/asyncio_reference.py, a
//   plain Python asyncio server doing the same framing and relay (skipped,
//   with a message, when python3 is missing). Ceiling: the same load against
//   a bare epoll server with as many threads that only reads the frame and
//   answers, what the kernel and the load generator leave on this machine.
//   The load is a few epoll client threads (ConnectionLoad), so that the
//   clients themselves take little of the machine from either server.
// - BM_NotifyTwoHundredListeners: one sender's "SendNofity" frame until the
//   last of 200 listening sockets has the notification. Baseline: a bare
//   relay thread that reads the same frame and writes the same bytes to the
//   same 200 sockets with send() in a loop, no parsing, no worker hop.
// - BM_LargeRequestsLeaveNoMemoryBehind: bursts of 20 connections, each
//   sending 8 MiB of a request it never ends, then closing; what the process
//   holds after the bursts and the server's stop, beside what it held before
//   them, with the program's allocator setting
//   (ServerBase::GiveLargeBlocksBack). Run last: the setting stays with the
//   process.
// - BM_RegisterBesideIdleListeners/idle:N: one device registering a
//   listener (connect, request, answer) and closing it, while N listeners that logged nobody in are
//   registered from other addresses. Baseline: the same with none idle.
#include "BenchSockets.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "TestStation.h"
#include "WirelessServer.h"
#include "qmAppPaths.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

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
                         {"DeviceName", "平板" + device},
                         {"UserLoginID", kTestStationUser},
                         {"StationProof", TestStationProof(device)}}));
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
                ::pthread_setname_np(::pthread_self(), "BenchStation");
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
            // The senders and the listeners are stations: only they (and
            // devices with a user logged in) may relay, and hear.
            QStringList stations{QStringLiteral("STATION")};
            for (int i = 0; i < 200; ++i)
                stations << QStringLiteral("PAD%1").arg(i);
            AddTestStationSites(stations);
            // The server's logs go to a folder of the run, not beside the binary.
            TqmAppPaths::SetOverride({g_logDir.path(), QString(), false});
        }
        TJsonServerOptions options;
        options.NetworkThreads = networkThreads;
        // Every simulated device connects from 127.0.0.1.
        options.MaxConnectionsPerAddress = 1 << 20;
        options.MaxListenersPerAddress = 1 << 20;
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
        const QString script = TestFixture(QStringLiteral("asyncio_reference.py"));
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

// The server with one network thread, with several, and with its own choice
// (0: one per core, 2 to 8).
void networkThreadArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("network_threads")->Arg(1)->Arg(4)->Arg(0);
}

// The load of BM_SendNofityFiftyConnections: 50 connections in flight at
// every moment, each one call, driven by 4 client threads with epoll; 1,000
// calls a round on each side.
constexpr int kConnections = 50;
constexpr int kClientThreads = 4;
constexpr int kCalls = 1000;

// A bare epoll server on `threads` threads (one listening socket each on one
// port, as the ordering server has): reads a frame, answers a fixed reply
// and closes. No parsing, no relay: the ceiling the kernel and the load
// leave on this machine.
class BareServer {
public:
    explicit BareServer(int threads)
    {
        m_reply = frameOf(NewResponseSO());
        for (int t = 0; t < threads; ++t) {
            m_listen.push_back(listenOnLoopback(&m_port, true));
        }
        m_stopFd = ::eventfd(0, EFD_NONBLOCK);
        for (int fd : m_listen)
            m_threads.emplace_back([this, fd] { run(fd); });
    }
    ~BareServer()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(m_stopFd, &one, sizeof one);
        for (auto& t : m_threads)
            t.join();
        for (int fd : m_listen)
            ::close(fd);
        ::close(m_stopFd);
    }
    quint16 Port() const { return m_port; }

private:
    void run(int listenFd)
    {
        ::pthread_setname_np(::pthread_self(), "BareServer");
        const int ep = ::epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
        ev.data.fd = m_stopFd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_stopFd, &ev);
        std::unordered_map<int, QByteArray> pending;
        epoll_event events[64];
        char chunk[4096];
        while (true) {
            const int n = ::epoll_wait(ep, events, 64, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_stopFd) {
                    for (auto& [c, b] : pending)
                        ::close(c);
                    ::close(ep);
                    return;
                }
                if (fd == listenFd) {
                    int c;
                    while ((c = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
                        const int one = 1;
                        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        epoll_event cev{};
                        cev.events = EPOLLIN;
                        cev.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                        pending[c];
                    }
                    continue;
                }
                QByteArray& buffer = pending[fd];
                bool done = false, gone = false;
                while (true) {
                    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                    if (got > 0) {
                        buffer.append(chunk, got);
                        done = buffer.contains(kFrameEnd);
                        continue;
                    }
                    gone = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
                if (done)
                    sendAll(fd, m_reply);
                if (done || gone) {
                    pending.erase(fd);
                    ::close(fd);
                }
            }
        }
    }

    QByteArray m_reply;
    quint16 m_port = 0;
    std::vector<int> m_listen;
    int m_stopFd = -1;
    std::vector<std::thread> m_threads;
};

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
    BareServer bare(f.server.NetworkThreadCount());
    const QByteArray ours = sendNofityFrame(station.Session());
    const QByteArray theirs =
        referenceStation ? sendNofityFrame(referenceStation->Session()) : QByteArray();
    ConnectionLoad load(kConnections, kClientThreads);
    double oursSeconds = 0, referenceSeconds = 0, bareSeconds = 0;
    qint64 rounds = 0;
    for (auto _ : state) {
        oursSeconds += load.Run(f.server.ServerPort(), ours, kCalls);
        if (referenceStation)
            referenceSeconds += load.Run(reference.Port(), theirs, kCalls);
        bareSeconds += load.Run(bare.Port(), ours, kCalls);
        ++rounds;
    }
    if (load.Failures() > 0)
        state.SkipWithError("some calls failed");
    const double calls = double(rounds) * kCalls;
    state.counters["server_calls_per_s"] = calls / oursSeconds;
    state.counters["bare_epoll_calls_per_s"] = calls / bareSeconds;
    state.counters["x_bare_epoll"] = bareSeconds / oursSeconds;
    state.counters["network_threads"] = f.server.NetworkThreadCount();
    if (referenceStation) {
        state.counters["asyncio_calls_per_s"] = calls / referenceSeconds;
        state.counters["x_asyncio"] = referenceSeconds / oursSeconds;
        state.SetLabel("baseline: the same load against bench/asyncio_reference.py; ceiling: a "
                       "bare epoll server that only reads and answers");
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
        m_fd = listenOnLoopback(&m_port, false);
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

// A listener no user logged in on, registered from the address 127.x.y.z
// of its number; the descriptor, or -1.
int idleListener(quint16 port, int n)
{
    const QByteArray from = QStringLiteral("127.%1.%2.%3")
                                .arg((n >> 16) & 255)
                                .arg((n >> 8) & 255)
                                .arg((n & 255) + 1)
                                .toLatin1();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    sendAll(fd, frameOf({{"RequstType", "listenregister"},
                         {"DeviceID", QStringLiteral("IDLE%1").arg(n)},
                         {"DeviceType", "POS_ANDROID"}}));
    QByteArray buffer;
    if (!readFrame(fd, buffer)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BM_RegisterBesideIdleListeners(benchmark::State& state)
{
    ServerFixture f;
    const quint16 port = f.server.ServerPort();
    std::vector<int> idle;
    for (int i = 0; i < state.range(0); ++i) {
        const int fd = idleListener(port, i);
        if (fd < 0) {
            state.SkipWithError("an idle listener could not register");
            break;
        }
        idle.push_back(fd);
    }
    const QByteArray frame = frameOf({{"RequstType", "listenregister"},
                                      {"DeviceID", "HANDHELD"},
                                      {"DeviceType", "POS_ANDROID"}});
    for (auto _ : state) {
        const int fd = connectTo(port);
        QByteArray buffer;
        if (fd < 0 || !sendAll(fd, frame) || !readFrame(fd, buffer)) {
            state.SkipWithError("the registration failed");
            break;
        }
        ::close(fd);
    }
    for (int fd : idle)
        ::close(fd);
    state.counters["idle_listeners"] = double(idle.size());
    state.SetLabel("baseline: the same with no idle listener");
}
BENCHMARK(BM_RegisterBesideIdleListeners)
    ->ArgName("idle")
    ->Arg(0)
    ->Arg(4096)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// The process's resident memory in MiB, from its status file.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void BM_LargeRequestsLeaveNoMemoryBehind(benchmark::State& state)
{
    ServerBase::GiveLargeBlocksBack();
    ServerFixture f;
    const quint16 port = f.server.ServerPort();
    const QByteArray head = R"({"RequstType":"listenunregister","X":")";
    const QByteArray mebibyte(1024 * 1024, 'a');
    const double before = residentMiB();
    double peak = before;
    bool sent = true;
    for (auto _ : state) {
        std::vector<int> fds;
        for (int i = 0; i < 20; ++i) {
            const int fd = connectTo(port);
            sent = fd >= 0 && sendAll(fd, head) && sent;
            for (int m = 0; m < 8 && fd >= 0; ++m)
                sent = sendAll(fd, mebibyte) && sent;
            fds.push_back(fd);
        }
        peak = std::max(peak, residentMiB());
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    f.server.Shutdown();
    if (!sent)
        state.SkipWithError("a connection failed");
    state.counters["resident_before_MiB"] = before;
    state.counters["resident_peak_MiB"] = peak;
    state.counters["resident_after_MiB"] = residentMiB();
    state.SetLabel("baseline: the process before the bursts");
}
BENCHMARK(BM_LargeRequestsLeaveNoMemoryBehind)->Iterations(6)->Unit(benchmark::kMillisecond);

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
