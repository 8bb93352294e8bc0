// Handheld orders through the ordering server, end to end over TCP on
// loopback, on both engines (PostgreSQL only when its test server is set):
// 50 devices, each logged in with its listener open, send at once one
// "SaveDiningBill" of 5 new lines to the bill of its own table. Reported:
// orders per second and the time of the slowest order, of the first round
// after the server's start (the devices log in as the server starts, while
// its workers ready themselves) apart from the rounds after it. With
// "numbered" 1 each order carries a number of its own ("OrderID"), as a
// device that may send it again gives it: the server keeps the number with
// the order.
//
// Baseline, from the same run and alternated round by round: the same 50
// orders of 5 lines saved straight through the dining service on as many
// threads as the server has workers: in one transaction each, the bill's row
// held, its lines read, the new lines appended and TDiningService's order
// save, without the network, the checks of the device and its lines, the log,
// the notification or the tickets.
#include "BenchBook.h"
#include "BenchSockets.h"
#include "DeviceLogin.h"
#include "DiningJService.h"
#include "ServerBase.h"
#include "UserJService.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmUserLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevices = 50;
constexpr int kLines = 5;
constexpr int kProducts = 5;

using Clock = std::chrono::steady_clock;

using namespace benchsockets;

// One call on a new connection; its reply object.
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
    for (int p = 0; p < kProducts; ++p) {
        const QString id = QStringLiteral("P%1").arg(p);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice,"
                  " DefaultUnitID, MinUnitID) VALUES (:ID, :ID, :N, 'C', 20, :U, :U)",
                  TqmParameters().Add("ID", id).Add("N", "菜" + id).Add("U", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                  " RetailPrice) VALUES (:U, :ID, '份', 1, 1, 1, 20)",
                  TqmParameters().Add("U", id + "U").Add("ID", id));
    }
    // Tables 0..49 for the server, 50..99 for the baseline, each open.
    AddOpenTables(s, 2 * kDevices);
    TUserLoginService::ChangePassword("admin", "admin-pw");
}

QJsonArray newLines()
{
    QJsonArray lines;
    for (int l = 0; l < kLines; ++l) {
        const QString p = QStringLiteral("P%1").arg(l % kProducts);
        lines.append(QJsonObject{{"BillLineID", ""},
                                 {"ProductID", p},
                                 {"ProductName", "菜" + p},
                                 {"UnitID", p + "U"},
                                 {"Quantity", 1},
                                 {"Price", 20},
                                 {"Discount", 10},
                                 {"GiveQty", 0},
                                 {"IsPackage", false},
                                 {"UnitFactor", 1},
                                 {"QtyOrigMin", 0},
                                 {"StatusID", "JI_QI"},
                                 {"DiningNotes", ""},
                                 {"IsTempProduct", false}});
    }
    return lines;
}

// The devices: each registered as a listener (drained by one thread) and
// logged in.
class Devices {
public:
    explicit Devices(quint16 port)
        : m_port(port)
    {
        for (int d = 0; d < kDevices; ++d) {
            const QString id = QStringLiteral("D%1").arg(d);
            const int fd = connectTo(port);
            sendAll(fd, JsonToReplyText({{"RequstType", "listenregister"},
                                         {"DeviceID", id},
                                         {"DeviceType", "POS_ANDROID"},
                                         {"DeviceName", id}}) +
                            kFrameEnd);
            QByteArray buffer;
            const auto reg = readFrame(fd, buffer);
            const QString session =
                reg ? QJsonDocument::fromJson(*reg).object().value("SessionID").toString() : "";
            m_listeners.push_back(fd);
            const QJsonObject login = call(
                port, {{"RequstType", "callservice"},
                       {"PackageName", TUserJService::kPackageName},
                       {"ServiceName", "UserLogin"},
                       {"SessionID", session},
                       {"DeviceID", id},
                       {"DeviceType", "POS_ANDROID"},
                       {"UserLoginID", ""},
                       {"DataValue", QJsonObject{{"SoftVersion", TUserJService::kServerVersion},
                                                 {"LoginName", "admin"},
                                                 {"Password", "admin-pw"},
                                                 {"IsShortPass", false}}}});
            m_requests.push_back(
                QJsonObject{{"RequstType", "callservice"},
                            {"PackageName", TDiningJService::kPackageName},
                            {"ServiceName", "SaveDiningBill"},
                            {"SessionID", session},
                            {"DeviceID", id},
                            {"DeviceType", "POS_ANDROID"},
                            {TDeviceLogin::kTokenKey,
                             login.value("DataValue").toObject().value(TDeviceLogin::kTokenKey)}});
        }
        m_drain = std::thread([this] { drain(); });
    }
    ~Devices()
    {
        m_stop = true;
        m_drain.join();
        for (int fd : m_listeners)
            ::close(fd);
    }
    // What the last refused order was told.
    QString LastError()
    {
        std::lock_guard lock(m_errorLock);
        return m_lastError;
    }
    bool Ready() const
    {
        for (const QJsonObject& r : m_requests)
            if (r.value(TDeviceLogin::kTokenKey).toString().isEmpty())
                return false;
        return true;
    }
    // One order of 5 new lines from every device at once; the round's
    // seconds, the slowest order's seconds, and whether all were saved.
    bool Round(double& seconds, double& slowest, bool numbered)
    {
        std::vector<std::thread> threads;
        std::vector<double> took(kDevices);
        std::atomic<int> saved{0};
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        const QJsonArray lines = newLines();
        for (int d = 0; d < kDevices; ++d) {
            threads.emplace_back([&, d] {
                QJsonObject r = m_requests[static_cast<size_t>(d)];
                const QString table = QStringLiteral("T%1").arg(d, 3, 10, QLatin1Char('0'));
                r["DataValue"] =
                    QJsonObject{{"BillID", QStringLiteral("B%1").arg(d, 3, 10, QLatin1Char('0'))},
                                {"TableID", table},
                                {"TableName", table},
                                {"DataVersion", ""},
                                {"WaiterID", ""},
                                {"BillLines", lines}};
                if (numbered) {
                    QJsonObject data = r["DataValue"].toObject();
                    data.insert("OrderID", QUuid::createUuid().toString());
                    r["DataValue"] = data;
                }
                ++ready;
                while (!go)
                    std::this_thread::yield();
                const auto start = Clock::now();
                const QJsonObject reply = call(m_port, r);
                took[static_cast<size_t>(d)] =
                    std::chrono::duration<double>(Clock::now() - start).count();
                if (reply.value("Success").toBool()) {
                    ++saved;
                } else {
                    std::lock_guard lock(m_errorLock);
                    m_lastError = reply.isEmpty() ? QStringLiteral("no reply")
                                                  : reply.value("ErrMessage").toString();
                }
            });
        }
        while (ready < kDevices)
            std::this_thread::yield();
        const auto start = Clock::now();
        go = true;
        for (auto& t : threads)
            t.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        slowest = *std::max_element(took.begin(), took.end());
        return saved == kDevices;
    }

private:
    void drain()
    {
        std::vector<pollfd> fds;
        for (int fd : m_listeners)
            fds.push_back({fd, POLLIN, 0});
        char chunk[8192];
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (pollfd& p : fds)
                if (p.revents & POLLIN)
                    (void)::recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        }
    }

    quint16 m_port;
    std::mutex m_errorLock;
    QString m_lastError;
    std::vector<int> m_listeners;
    std::vector<QJsonObject> m_requests;
    std::thread m_drain;
    std::atomic<bool> m_stop{false};
};

// The baseline: the same orders saved straight through the dining service
// by `workers` threads that keep their sessions from round to round, as the
// server's workers do, taking the orders in turn.
class StraightSavers {
public:
    explicit StraightSavers(int workers)
        : m_start(workers + 1)
        , m_done(workers + 1)
    {
        for (int w = 0; w < workers; ++w)
            m_threads.emplace_back([this] { work(); });
    }
    ~StraightSavers()
    {
        m_stop = true;
        m_start.arrive_and_wait();
        for (auto& t : m_threads)
            t.join();
    }
    double Round()
    {
        m_next = 0;
        const auto start = Clock::now();
        m_start.arrive_and_wait();
        m_done.arrive_and_wait();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void work()
    {
        while (true) {
            m_start.arrive_and_wait();
            if (m_stop)
                break;
            for (int d; (d = m_next++) < kDevices;)
                save(d);
            m_done.arrive_and_wait();
        }
        TqmSession::FreeCurrentThreadSession();
    }
    static void save(int d)
    {
        const QString bill = QStringLiteral("B%1").arg(kDevices + d, 3, 10, QLatin1Char('0'));
        const QString table = QStringLiteral("T%1").arg(kDevices + d, 3, 10, QLatin1Char('0'));
        TqmSession& s = *TqmSession::GetSession();
        TqmInTransaction(s, [&] {
            s.ExecQueryScale("SELECT B.StatusID FROM DiningBill B WHERE B.BillID = :B" +
                                 s.Dialect().RowLockSuffix(),
                             TqmParameters().Add("B", bill));
            TqmDataSetPtr billDs = TDiningService::GetDiningBillByID(bill);
            TqmDataSetPtr lineDs = TDiningService::GetDiningBillLineByID(bill);
            TqmDataSetPtr parts = TDiningService::GetDiningBillLineAssembleByID(bill);
            const TqmCurrency price = TqmCurrency::FromDouble(20);
            for (int l = 0; l < kLines; ++l) {
                const QString p = QStringLiteral("P%1").arg(l % kProducts);
                lineDs->Append();
                lineDs->SetValue("ProductID", p);
                lineDs->SetValue("UnitID", p + "U");
                lineDs->SetValue("StatusID", "JI_QI");
                lineDs->SetValue("DiningTime", TqmClock::Now());
                lineDs->SetValue("Price", QVariant::fromValue(price));
                lineDs->SetValue("Discount", 10.0);
                lineDs->SetValue("DiscountPrice", QVariant::fromValue(price));
                lineDs->SetValue("Quantity", 1.0);
                lineDs->SetValue("Amount", QVariant::fromValue(price));
                lineDs->SetValue("BillID", bill);
                lineDs->SetValue("DiningTableID", table);
                lineDs->Post();
            }
            billDs->First();
            billDs->SetValue("CheckOutDate", TqmClock::Now());
            billDs->Post();
            TDiningService::SaveDiningAddBill(billDs.get(), lineDs.get(), parts.get());
        });
    }

    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_stop{false};
};

// Each round starts from bills without lines, so rounds stay alike.
void clearLines()
{
    TqmSession::GetSession()->Execute("DELETE FROM DiningBillLine");
    TqmSession::GetSession()->Execute("DELETE FROM Logs");
    TqmSession::GetSession()->Execute("DELETE FROM DeviceOrder");
}

void BM_FiftyDevicesOrderFiveLines(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook))
        return;
    // The station's environment comes from the build's App.ini; the server's
    // logs go to a folder of the run.
    TqmAppEnv::getAppEnv();
    QTemporaryDir programDir;
    TqmAppPaths::SetOverride({programDir.path(), QString(), false});
    TJsonServer server;
    const auto started = Clock::now();
    if (!server.Start("127.0.0.1", 0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    {
        // How long the workers take to ready themselves after the start,
        // while the devices register and log in.
        double warmUpMs = 0;
        std::thread warming([&] {
            while (!server.WorkersWarmedUp())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            warmUpMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        });
        StraightSavers straight(server.Options().Workers);
        Devices devices(server.ServerPort());
        warming.join();
        if (!devices.Ready()) {
            state.SkipWithError("the devices could not log in");
        } else {
            double serverSeconds = 0, baselineSeconds = 0;
            // The first round after the start apart from the rounds after it.
            double firstSeconds = 0, firstSlowest = 0, laterSlowest = 0;
            bool first = true;
            for (auto _ : state) {
                state.PauseTiming();
                clearLines();
                state.ResumeTiming();
                double seconds = 0, worst = 0;
                if (!devices.Round(seconds, worst, state.range(1) != 0)) {
                    state.SkipWithError(
                        ("an order was refused: " + devices.LastError()).toStdString().c_str());
                    break;
                }
                serverSeconds += seconds;
                if (first) {
                    firstSeconds = seconds;
                    firstSlowest = worst;
                } else {
                    laterSlowest = std::max(laterSlowest, worst);
                }
                first = false;
                baselineSeconds += straight.Round();
            }
            const double n = static_cast<double>(state.iterations());
            state.counters["orders_per_s"] = kDevices * n / serverSeconds;
            state.counters["first_orders_per_s"] = kDevices / firstSeconds;
            state.counters["first_slowest_ms"] = firstSlowest * 1e3;
            state.counters["later_orders_per_s"] =
                kDevices * (n - 1) / (serverSeconds - firstSeconds);
            state.counters["later_slowest_ms"] = laterSlowest * 1e3;
            state.counters["warm_up_ms"] = warmUpMs;
            state.counters["straight_orders_per_s"] = kDevices * n / baselineSeconds;
            state.counters["ratio"] = serverSeconds / baselineSeconds;
        }
    }
    server.Shutdown();
    TqmAppPaths::ClearOverride();
}

} // namespace

BENCHMARK(BM_FiftyDevicesOrderFiveLines)
    ->ArgNames({"engine", "numbered"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(QmThreeRuns);

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
