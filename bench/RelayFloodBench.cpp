// A waiter's honest orders while another device floods the waiters with
// calls, through the ordering server end to end over TCP on loopback, on
// both engines (PostgreSQL only when its test server is set).
//
// Twenty handhelds listen and read everything they are sent; one more
// listens and reads nothing (a handheld whose app hangs, or that walked out
// of the Wi-Fi's reach). The first handheld orders two dishes on its table's
// bill every 50 ms, first alone for a few seconds, then for
// QM_RELAY_FLOOD_SECONDS (15 by default) while a logged-in device relays
// "notifyCallWaiter" for one table from four threads as fast as the server
// answers, each relay on a new connection. Reported: the orders' median,
// 95th percentile and slowest time alone and beside the flood, the relays
// the server passed on and refused a second, the notifications one reading
// handheld heard during the flood, and whether the handheld that read
// nothing still orders on its login afterwards (1) or was logged out (0).
#include "BenchBook.h"
#include "BenchSockets.h"
#include "DeviceLogin.h"
#include "DiningJService.h"
#include "ServerBase.h"
#include "UserJService.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmUserLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchsockets;

constexpr int kReaders = 20;
constexpr int kFloodThreads = 4;
constexpr auto kOrderEvery = std::chrono::milliseconds(50);
constexpr auto kAlone = std::chrono::seconds(4);

QJsonObject call(quint16 port, const QJsonObject& request)
{
    const int fd = connectTo(port);
    const QJsonObject reply = exchangeOn(fd, request);
    if (fd >= 0)
        ::close(fd);
    return reply;
}

void fillBook(TqmSession& s)
{
    s.Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT', '01', '大厅', 4)");
    s.Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType)"
              " VALUES ('C', '01', '热菜', 'DISH_PRODUCT')");
    s.Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice,"
              " DefaultUnitID, MinUnitID) VALUES ('P', 'P', '菜', 'C', 20, 'PU', 'PU')");
    s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
              " RetailPrice) VALUES ('PU', 'P', '份', 1, 1, 1, 20)");
    AddOpenTables(s, kReaders + 2);
    TUserLoginService::ChangePassword("admin", "admin-pw");
}

// A handheld: its listener and its login.
struct Handheld {
    QString id;
    QString session;
    QString token;
    int fd = -1;
};

Handheld logIn(quint16 port, const QString& id, int receiveBuffer = 0)
{
    Handheld h;
    h.id = id;
    h.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(h.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(h.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return h;
    sendAll(h.fd, JsonToReplyText({{"RequstType", "listenregister"},
                                   {"DeviceID", id},
                                   {"DeviceType", "POS_ANDROID"},
                                   {"DeviceName", id}}) +
                      kFrameEnd);
    QByteArray buffer;
    const auto reg = readFrame(h.fd, buffer);
    h.session = reg ? QJsonDocument::fromJson(*reg).object().value("SessionID").toString() : "";
    const QJsonObject login =
        call(port, {{"RequstType", "callservice"},
                    {"PackageName", TUserJService::kPackageName},
                    {"ServiceName", "UserLogin"},
                    {"SessionID", h.session},
                    {"DeviceID", id},
                    {"DeviceType", "POS_ANDROID"},
                    {"DataValue", QJsonObject{{"SoftVersion", TUserJService::kServerVersion},
                                              {"LoginName", "admin"},
                                              {"Password", "admin-pw"},
                                              {"IsShortPass", false}}}});
    h.token = login.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    return h;
}

// One order of two dishes from the handheld on the bill of table t.
QJsonObject order(quint16 port, const Handheld& h, int t)
{
    const QString table = QStringLiteral("T%1").arg(t, 3, 10, QLatin1Char('0'));
    QJsonArray lines;
    for (int l = 0; l < 2; ++l)
        lines.append(QJsonObject{{"BillLineID", ""},
                                 {"ProductID", "P"},
                                 {"ProductName", "菜"},
                                 {"UnitID", "PU"},
                                 {"Quantity", 1},
                                 {"Price", 20},
                                 {"Discount", 10},
                                 {"GiveQty", 0},
                                 {"StatusID", "JI_QI"}});
    return call(port,
                {{"RequstType", "callservice"},
                 {"PackageName", TDiningJService::kPackageName},
                 {"ServiceName", "SaveDiningBill"},
                 {"SessionID", h.session},
                 {"DeviceID", h.id},
                 {"DeviceType", "POS_ANDROID"},
                 {TDeviceLogin::kTokenKey, h.token},
                 {"DataValue",
                  QJsonObject{{"BillID", QStringLiteral("B%1").arg(t, 3, 10, QLatin1Char('0'))},
                              {"TableID", table},
                              {"TableName", table},
                              {"OrderID", QUuid::createUuid().toString()},
                              {"BillLines", lines}}}});
}

// The reading handhelds' listeners, read by one thread; the frames the
// second one heard are counted (the first is the ordering handheld's).
class Readers {
public:
    explicit Readers(const std::vector<Handheld>& handhelds)
    {
        for (const Handheld& h : handhelds)
            m_fds.push_back({h.fd, POLLIN, 0});
        m_thread = std::thread([this] { run(); });
    }
    ~Readers()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 Heard() const { return m_heard; }

private:
    void run()
    {
        char chunk[65536];
        while (!m_stop) {
            if (::poll(m_fds.data(), m_fds.size(), 20) <= 0)
                continue;
            for (size_t i = 0; i < m_fds.size(); ++i) {
                if (!(m_fds[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::recv(m_fds[i].fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (i == 1 && n > 0)
                    m_heard += std::count(chunk, chunk + n, kFrameEnd);
            }
        }
    }
    std::vector<pollfd> m_fds;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_heard{0};
};

// The order times of a phase: orders every kOrderEvery until the end.
struct Phase {
    std::vector<double> ms;
    int failed = 0;
    QString lastError;

    void Run(quint16 port, const Handheld& h, Clock::duration length)
    {
        const auto end = Clock::now() + length;
        auto next = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_until(next);
            next += kOrderEvery;
            const auto start = Clock::now();
            const QJsonObject reply = order(port, h, 0);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!reply.value("Success").toBool()) {
                ++failed;
                lastError = reply.isEmpty() ? QStringLiteral("no reply")
                                            : reply.value("ErrMessage").toString();
            }
        }
    }
    double At(double fraction) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
    }
};

void BM_OrdersBesideRelayFlood(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook))
        return;
    TqmAppEnv::getAppEnv();
    QTemporaryDir programDir;
    TqmAppPaths::SetOverride({programDir.path(), QString(), false});
    TqmSession::GetSession()->Execute("DELETE FROM DiningBillLine");
    TqmSession::GetSession()->Execute("DELETE FROM DeviceOrder");
    TJsonServer server;
    if (!server.Start("127.0.0.1", 0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    const quint16 port = server.ServerPort();
    while (!server.WorkersWarmedUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<Handheld> readers;
    for (int d = 0; d < kReaders; ++d)
        readers.push_back(logIn(port, QStringLiteral("D%1").arg(d)));
    // It takes nothing: the kernel holds a few KiB for it, the server the rest.
    const Handheld stuck = logIn(port, QStringLiteral("STUCK"), 4096);
    const Handheld flooder = logIn(port, QStringLiteral("FLOOD"));
    bool ready = !stuck.token.isEmpty() && !flooder.token.isEmpty();
    for (const Handheld& h : readers)
        ready = ready && !h.token.isEmpty();
    if (!ready) {
        state.SkipWithError("the handhelds could not log in");
        return;
    }
    const int floodSeconds = qEnvironmentVariableIsSet("QM_RELAY_FLOOD_SECONDS")
                                 ? qEnvironmentVariableIntValue("QM_RELAY_FLOOD_SECONDS")
                                 : 15;
    const QByteArray relay =
        JsonToReplyText(
            {{"RequstType", "callservice"},
             {"PackageName", "CommonJService.TJService"},
             {"ServiceName", "SendNofity"},
             {"SessionID", flooder.session},
             {"DeviceID", flooder.id},
             {"DeviceType", "POS_ANDROID"},
             {"DataValue", QJsonObject{{"NotifyType", "notifyCallWaiter"},
                                       {"NotifyText", QStringLiteral("T001 呼叫服务员")},
                                       {"PosSiteID", ""},
                                       {"Value", QJsonObject{{"TableID", "T001"}}}}}}) +
        kFrameEnd;
    for (auto _ : state) {
        Readers reading(readers);
        Phase alone, flooded;
        alone.Run(port, readers.front(), kAlone);
        std::atomic<bool> flooding{true};
        std::atomic<qint64> passed{0}, refused{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < kFloodThreads; ++t)
            flood.emplace_back([&] {
                char chunk[1024];
                while (flooding) {
                    const int fd = connectTo(port);
                    if (fd < 0)
                        continue;
                    QByteArray reply;
                    if (sendAll(fd, relay))
                        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                            reply.append(chunk, n);
                    ::close(fd);
                    (reply.contains("\"Success\":true") ? passed : refused)++;
                }
            });
        const auto floodStart = Clock::now();
        const qint64 heardBefore = reading.Heard();
        flooded.Run(port, readers.front(), std::chrono::seconds(floodSeconds));
        flooding = false;
        for (auto& t : flood)
            t.join();
        const double floodS = std::chrono::duration<double>(Clock::now() - floodStart).count();
        const qint64 heard = reading.Heard() - heardBefore;
        // The handheld that read nothing: does its login still stand?
        const bool kept = order(port, stuck, 1).value("Success").toBool();
        state.counters["alone_median_ms"] = alone.At(0.5);
        state.counters["alone_p95_ms"] = alone.At(0.95);
        state.counters["alone_max_ms"] = alone.At(1.0);
        state.counters["flood_median_ms"] = flooded.At(0.5);
        state.counters["flood_p95_ms"] = flooded.At(0.95);
        state.counters["flood_max_ms"] = flooded.At(1.0);
        state.counters["orders_failed"] = alone.failed + flooded.failed;
        state.counters["relays_passed_per_s"] = double(passed) / floodS;
        state.counters["relays_refused_per_s"] = double(refused) / floodS;
        state.counters["heard_per_reader"] = double(heard);
        state.counters["unread_login_kept"] = kept ? 1 : 0;
        if (alone.failed + flooded.failed > 0)
            state.SetLabel(
                ("an order failed: " + (flooded.failed ? flooded.lastError : alone.lastError))
                    .toStdString());
    }
    for (const Handheld& h : readers)
        ::close(h.fd);
    ::close(stuck.fd);
    ::close(flooder.fd);
    server.Shutdown();
    TqmAppPaths::ClearOverride();
}

} // namespace

BENCHMARK(BM_OrdersBesideRelayFlood)
    ->ArgNames({"engine"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
