// Logins of the ordering server while others guess, end to end over TCP on
// loopback, with the program's own cost of a password check, on both engines
// (PostgreSQL only when its test server is set). Each iteration is one login
// of a handheld the server never saw, on an address of its own (127.0.9.n):
// its listener registered, then "UserLogin" of a waiter whose name nobody
// guesses. Then the login of a handheld that logged in before, on its own
// address. Guessers (range 1: addresses of 127.0.1.0/24 and 127.0.2.0/24,
// three guesses going at once on each) guess two other waiters' passwords,
// each guess registering a listener of its own and logging in on it, and
// the download password ("AuthDataSyn", a new device ID every guess).
// Reported: the new handheld's login, median and slowest; the seen one's
// median; guesses sent and checked a second. The figures beside them are the
// same logins with nobody guessing (range 1 = 0).
#include "BenchBook.h"
#include "BenchSockets.h"
#include "DataSynJService.h"
#include "ServerBase.h"
#include "UserJService.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmUserLogin.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchsockets;

const QString kVersion = QStringLiteral("V5.0.2015.06.28");

// A connection to the server from 127.0.a.b, its replies waited for at most
// two minutes (a held login is answered within one).
int connectFrom(quint16 port, int a, int b)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | (quint32(a) << 8) | quint32(b));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval patience{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

QJsonObject registration(const QString& deviceID)
{
    return {{"RequstType", "listenregister"},
            {"DeviceID", deviceID},
            {"DeviceType", "POS_ANDROID"},
            {"DeviceName", deviceID}};
}

QJsonObject userLogin(const QString& session, const QString& deviceID, const QString& name,
                      const QString& password)
{
    return {{"RequstType", "callservice"},
            {"PackageName", TUserJService::kPackageName},
            {"ServiceName", "UserLogin"},
            {"DeviceID", deviceID},
            {"DeviceType", "POS_ANDROID"},
            {"SessionID", session},
            {"UserLoginID", ""},
            {"DataValue", QJsonObject{{"SoftVersion", kVersion},
                                      {"LoginName", name},
                                      {"Password", password},
                                      {"IsShortPass", false},
                                      {"DeviceType", "POS_ANDROID"},
                                      {"DeviceName", deviceID}}}};
}

// A handheld's login from 127.0.a.b: its listener registered (and kept until
// the answer), then the waiter's login on it. Whether it passed.
bool handheldLogin(quint16 port, int a, int b, const QString& deviceID, const QString& name,
                   const QString& password)
{
    const int listener = connectFrom(port, a, b);
    const QString session =
        exchangeOn(listener, registration(deviceID)).value("SessionID").toString();
    const int fd = connectFrom(port, a, b);
    const bool passed =
        exchangeOn(fd, userLogin(session, deviceID, name, password)).value("Success").toBool();
    if (fd >= 0)
        ::close(fd);
    if (listener >= 0)
        ::close(listener);
    return passed;
}

void fillBook(TqmSession& s)
{
    for (const char* name : {"w1", "w2", "w3", "w4"}) {
        s.Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES (:ID, :N, :N)",
                  TqmParameters().Add("ID", QStringLiteral("U") + name).Add("N", name));
        TUserLoginService::ChangePassword(name, QStringLiteral("pw-") + name);
    }
    s.Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
              " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
}

// Guessers from `addresses` addresses, three guesses going at once on each
// (one thread a guess): two waiters' passwords and the download password,
// by turns.
class Guessers {
public:
    Guessers(quint16 port, int addresses)
    {
        for (int a = 0; a < addresses; ++a)
            for (int k = 0; k < 3; ++k)
                m_threads.emplace_back([this, port, a, k] { run(port, a, k); });
    }
    ~Guessers()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    std::atomic<int> Sent{0};
    std::atomic<int> Checked{0};

private:
    void run(quint16 port, int address, int slot)
    {
        const int third = 1 + address / 250, fourth = 1 + address % 250;
        for (int serial = 0; !m_stop; ++serial) {
            const QString device = QStringLiteral("G%1-%2-%3").arg(address).arg(slot).arg(serial);
            const QString guess = QStringLiteral("%1").arg(serial * 7 + slot, 6, 10, QChar('0'));
            QJsonObject answer;
            if ((serial + slot) % 3 == 2) {
                const int fd = connectFrom(port, third, fourth);
                answer = exchangeOn(fd, {{"RequstType", "callservice"},
                                         {"PackageName", TDataSynJService::kPackageName},
                                         {"ServiceName", "AuthDataSyn"},
                                         {"DeviceID", device},
                                         {"DeviceType", "POS_PAD"},
                                         {"DataValue", QJsonObject{{"SynPassword", guess}}}});
                if (fd >= 0)
                    ::close(fd);
            } else {
                const int listener = connectFrom(port, third, fourth);
                const QString session =
                    exchangeOn(listener, registration(device)).value("SessionID").toString();
                const int fd = connectFrom(port, third, fourth);
                answer =
                    exchangeOn(fd, userLogin(session, device, serial % 2 ? "w1" : "w2", guess));
                if (fd >= 0)
                    ::close(fd);
                if (listener >= 0)
                    ::close(listener);
            }
            ++Sent;
            const QString message = answer.value("ErrMessage").toString();
            if (message == TUserJService::kBadUserMessage ||
                message.startsWith(QStringLiteral("验证同步密码错误")))
                ++Checked;
            else if (answer.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_NewHandheldLoginWhileOthersGuess(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook))
        return;
    TqmSession::GetSession()->Execute("DELETE FROM PosSite WHERE DeviceID LIKE 'NEW%'");
    TqmAppEnv::getAppEnv();
    QTemporaryDir programDir;
    TqmAppPaths::SetOverride({programDir.path(), QString(), false});
    {
        TJsonServer server;
        if (!server.Start("127.0.0.1", 0)) {
            state.SkipWithError("the server did not start");
            TqmAppPaths::ClearOverride();
            return;
        }
        const quint16 port = server.ServerPort();
        // The seen handheld logs in once before anyone guesses.
        if (!handheldLogin(port, 8, 1, "SEEN", "w4", "pw-w4")) {
            state.SkipWithError("the seen handheld could not log in");
        } else {
            const int addresses = int(state.range(1));
            std::unique_ptr<Guessers> guessers;
            if (addresses > 0) {
                guessers = std::make_unique<Guessers>(port, addresses);
                // Under way: every guessing address has its guesses going.
                while (guessers->Sent < addresses * 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const auto guessStart = Clock::now();
            const int sentBefore = guessers ? guessers->Sent.load() : 0;
            const int checkedBefore = guessers ? guessers->Checked.load() : 0;
            std::vector<double> fresh, seen;
            int n = 0, refused = 0;
            for (auto _ : state) {
                ++n;
                const auto start = Clock::now();
                refused += !handheldLogin(port, 9, n % 250 + 1, QStringLiteral("NEW%1").arg(n),
                                          "w3", "pw-w3");
                fresh.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                state.PauseTiming();
                const auto seenStart = Clock::now();
                refused += !handheldLogin(port, 8, 1, "SEEN", "w4", "pw-w4");
                seen.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - seenStart).count());
                state.ResumeTiming();
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - guessStart).count();
            state.counters["new_login_median_ms"] = median(fresh);
            state.counters["new_login_slowest_ms"] =
                fresh.empty() ? 0 : *std::max_element(fresh.begin(), fresh.end());
            state.counters["seen_login_median_ms"] = median(seen);
            state.counters["refused"] = refused;
            if (guessers) {
                state.counters["guesses_sent_per_s"] = (guessers->Sent - sentBefore) / seconds;
                state.counters["guesses_checked_per_s"] =
                    (guessers->Checked - checkedBefore) / seconds;
            }
            guessers.reset();
        }
        server.Shutdown();
    }
    TqmAppPaths::ClearOverride();
}

} // namespace

// Range 0: the engine (0 SQLite, 1 PostgreSQL); range 1: guessing addresses.
BENCHMARK(BM_NewHandheldLoginWhileOthersGuess)
    ->ArgsProduct({{0, 1}, {0, 32}})
    ->ArgNames({"engine", "guessing_addresses"})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
