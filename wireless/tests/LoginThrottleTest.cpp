// The bound on guessing a secret through the logins: the rule itself on a
// clock of the test's own, then over real TCP on both engines, a program
// guessing the download password and another guessing a short password
// while an honest handheld orders.
#include "LoginThrottle.h"
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "qmDataSynService.h"
#include "qmPasswordHash.h"

#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <future>
#include <queue>
#include <random>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = TLoginThrottle::Clock;
// The tests' devices all connect from 127.0.0.1.
const QByteArray kLocalHost("\x7f\x00\x00\x01", 4);

TLoginThrottleOptions tightOptions()
{
    TLoginThrottleOptions o;
    o.DeviceFreeFailures = 3;
    o.AddressFreeFailures = 5;
    o.FirstWaitMs = 1000;
    o.MaxWaitMs = 8000;
    o.MaxHoldMs = 20000;
    o.DeviceLockFailures = 6;
    o.AddressLockFailures = 12;
    o.LockMs = 15 * 60 * 1000;
    o.ForgetMs = 15 * 60 * 1000;
    return o;
}

// An attempt of the device on the address, checking the user's password
// (account) or the download password (shared); neither when both are left
// out.
TLoginAttempt attemptOf(const QByteArray& host, const QString& device,
                        const QString& account = QString(), bool shared = false)
{
    TLoginAttempt a;
    a.Host = host;
    a.DeviceID = device;
    a.Account = account;
    a.Shared = shared;
    return a;
}

} // namespace

// One device failing again and again: the first few attempts run at once,
// then each waits twice as long as the one before (up to the longest wait),
// and past the limit every attempt is refused with what the device shows,
// its right password included, until the time is out. Another device of
// the address logs in meanwhile; the address's own bound holds them all.
TEST(LoginThrottleTest, FailuresEarnGrowingWaitsThenARefusal)
{
    const TLoginThrottleOptions options = tightOptions();
    TLoginThrottle throttle(options);
    const QByteArray host("\x7f\x00\x00\x01", 4);
    Clock::time_point now{};
    QList<qint64> waits;
    for (int attempt = 0; attempt < options.DeviceLockFailures; ++attempt) {
        TLoginAttempt guess = attemptOf(host, "GUESSER");
        const TLoginThrottle::TDecision turn = throttle.Admit(guess, now);
        ASSERT_NE(turn.What, TLoginThrottle::TDecision::Refuse) << attempt;
        waits << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
        now = turn.At; // the attempt runs at its turn
        throttle.Failed(guess, now);
    }
    EXPECT_EQ(waits, (QList<qint64>{0, 0, 0, 1000, 2000, 4000}));
    TLoginThrottle::TState state = throttle.DeviceState(host, "GUESSER", now);
    EXPECT_EQ(state.Failures, options.DeviceLockFailures);
    EXPECT_TRUE(state.Locked);
    TLoginAttempt guesser = attemptOf(host, "GUESSER");
    TLoginThrottle::TDecision turn = throttle.Admit(guesser, now + seconds(60));
    EXPECT_EQ(turn.What, TLoginThrottle::TDecision::Refuse);
    EXPECT_EQ(turn.Message, QStringLiteral("登录失败次数太多，已暂停登录，请14分钟后再试！"));

    // Another device of the address waits by the address's failures only.
    TLoginAttempt honest = attemptOf(host, "HONEST");
    turn = throttle.Admit(honest, now);
    EXPECT_NE(turn.What, TLoginThrottle::TDecision::Refuse);
    throttle.Passed(honest, now);
    EXPECT_EQ(throttle.DeviceState(host, "HONEST", now).Failures, 0);
    EXPECT_EQ(throttle.AddressState(host, now).Failures, options.DeviceLockFailures)
        << "a pass clears no address";

    // The refusal lasts its time, then the failures are forgotten.
    now += milliseconds(options.LockMs) + seconds(1);
    EXPECT_EQ(throttle.Admit(guesser, now).What, TLoginThrottle::TDecision::Go);
    EXPECT_FALSE(throttle.DeviceState(host, "GUESSER", now).Locked);
}

// Attempts sent at once count as failures from their turn on, before their
// check: a guesser opening many connections at once gets no more tries
// than one sending them one by one. One device's: the free ones at once,
// then waits doubling, and past the device's limit a refusal, however many
// are still being checked. New device IDs of one address: the address's
// limits alike, and one whose turn is too far off is refused at once,
// telling the device how long to wait. A pass takes its own attempt back.
TEST(LoginThrottleTest, AttemptsSentAtOnceCountBeforeTheirCheck)
{
    const TLoginThrottleOptions options = tightOptions();
    const Clock::time_point now{};
    {
        TLoginThrottle throttle(options);
        const QByteArray host("\x0a\x00\x00\x07", 4);
        QList<qint64> turns;
        TLoginThrottle::TDecision turn;
        TLoginAttempt d = attemptOf(host, "D");
        for (int i = 0; i < 14; ++i) {
            turn = throttle.Admit(d, now);
            if (turn.What == TLoginThrottle::TDecision::Refuse)
                break;
            turns << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
        }
        EXPECT_EQ(turns, (QList<qint64>{0, 0, 0, 1000, 3000, 7000}));
        EXPECT_EQ(turn.What, TLoginThrottle::TDecision::Refuse);
        EXPECT_TRUE(turn.Message.startsWith(QStringLiteral("登录失败次数太多，已暂停登录")))
            << turn.Message.toStdString();
        // One passes: the device's failures go, the others still being
        // checked count on.
        throttle.Passed(d, now);
        EXPECT_EQ(throttle.DeviceState(host, "D", now).Failures, 5);
        EXPECT_EQ(throttle.AddressState(host, now).Failures, 5);
    }
    {
        TLoginThrottle throttle(options);
        const QByteArray host("\x0a\x00\x00\x08", 4);
        int admitted = 0;
        TLoginThrottle::TDecision turn;
        QList<TLoginAttempt> news;
        for (int i = 0; i < 60; ++i)
            news << attemptOf(host, QStringLiteral("NEW%1").arg(i));
        for (int i = 0; i < 60; ++i) {
            turn = throttle.Admit(news[i], now);
            if (turn.What != TLoginThrottle::TDecision::Go &&
                turn.What != TLoginThrottle::TDecision::Hold)
                break;
            ++admitted;
        }
        // The address's room of attempts at once; the next waits for room.
        EXPECT_EQ(admitted, options.MaxPendingPerAddress);
        EXPECT_EQ(turn.What, TLoginThrottle::TDecision::Retry);
        EXPECT_GT(turn.At, now);
        // Two fail: still no room while the others are being checked.
        for (int i = 0; i < 2; ++i)
            throttle.Failed(news[i], now);
        EXPECT_EQ(throttle.AddressState(host, now).Failures, admitted);
        // Attempts that ran no check count no more.
        for (int i = 2; i < admitted; ++i)
            throttle.Abandoned(news[i]);
        EXPECT_EQ(throttle.AddressState(host, now).Failures, 2);
        TLoginAttempt another = attemptOf(host, "ANOTHER");
        EXPECT_NE(throttle.Admit(another, now).What, TLoginThrottle::TDecision::Retry);
    }
}

// A device's ID is no secret: failures under it from a stranger's address
// lock nothing of the device on its own address.
TEST(LoginThrottleTest, StrangersLockNoDevice)
{
    TLoginThrottleOptions options = tightOptions();
    TLoginThrottle throttle(options);
    const QByteArray own("\x0a\x00\x00\x09", 4);
    Clock::time_point now{};
    for (int i = 0; i < options.DeviceLockFailures; ++i) {
        TLoginAttempt stranger = attemptOf(QByteArray("\x0a\x00\x01") + char(i + 1), "VICTIM");
        const TLoginThrottle::TDecision turn = throttle.Admit(stranger, now);
        ASSERT_EQ(turn.What, TLoginThrottle::TDecision::Go) << i;
        throttle.Failed(stranger, now);
    }
    TLoginAttempt victim = attemptOf(own, "VICTIM");
    EXPECT_EQ(throttle.Admit(victim, now).What, TLoginThrottle::TDecision::Go);
}

namespace {

// Guessers of one secret on a clock of the test's own: each address keeps
// atOnce guesses going, every guess under a new device ID (or, vouched, under
// its address's one device, which passed a login of that kind before),
// answering a refusal by trying again a few seconds later. Between their turns
// an honest device vouched for, and one never seen, try the right password
// at moments of a seeded draw.
struct Siege {
    int Addresses = 1;
    int AtOnce = 1;
    bool Shared = false;
    bool GuessersVouched = false;
    std::chrono::seconds Span{300};
    unsigned Seed = 1;

    // What came of it.
    int Checks = 0;
    int Locked = 0; // guesses refused by an address's or device's lock
    int Probes = 0; // the honest device's attempts
    int ProbeWaits = 0;
    int StrangerGoes = 0; // a device never seen let in at once once strangers failed

    void Run(const TLoginThrottleOptions& options)
    {
        TLoginThrottle throttle(options);
        const auto hostOf = [](int a) {
            return QByteArray("\x0a", 1) + char(a >> 16) + char(a >> 8) + char(a);
        };
        const QString account = Shared ? QString() : QStringLiteral("w1");
        const auto guessOf = [&](int address, int serial) {
            return attemptOf(hostOf(address),
                             GuessersVouched ? QStringLiteral("INSIDER")
                                             : QStringLiteral("G%1").arg(serial),
                             account, Shared);
        };
        Clock::time_point now{};
        if (GuessersVouched)
            for (int a = 0; a < Addresses; ++a)
                throttle.Passed(guessOf(a, 0), now);
        // The honest device passed before, on an address of its own.
        const QByteArray honestHost("\x0b\x00\x00\x01", 4);
        throttle.Passed(attemptOf(honestHost, "HONEST", account, Shared), now);

        struct Event {
            Clock::time_point at;
            int address; // -1: the honest device's probe
            bool run;    // the guess took its turn and is checked now
            TLoginAttempt guess;
            bool operator>(const Event& o) const { return at > o.at; }
        };
        std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
        for (int a = 0; a < Addresses; ++a)
            for (int i = 0; i < AtOnce; ++i)
                events.push({now, a, false, {}});
        std::mt19937 draw(Seed);
        for (int p = 0; p < 20; ++p)
            events.push(
                {now + milliseconds(std::uniform_int_distribution<qint64>(
                           1, std::chrono::duration_cast<milliseconds>(Span).count())(draw)),
                 -1,
                 false,
                 {}});
        int serial = 0;
        const Clock::time_point end = now + Span;
        while (!events.empty() && events.top().at <= end) {
            Event e = events.top();
            events.pop();
            now = e.at;
            if (e.address < 0) {
                ++Probes;
                TLoginAttempt honest = attemptOf(honestHost, "HONEST", account, Shared);
                const TLoginThrottle::TDecision turn = throttle.Admit(honest, now);
                if (turn.What != TLoginThrottle::TDecision::Go || turn.At != now)
                    ++ProbeWaits;
                if (turn.What == TLoginThrottle::TDecision::Go ||
                    turn.What == TLoginThrottle::TDecision::Hold)
                    throttle.Passed(honest, now);
                // A device never seen is a guesser as far as anyone can tell.
                TLoginAttempt stranger =
                    attemptOf(QByteArray("\x0c\x00\x00", 3) + char(Probes), "NEW", account, Shared);
                const TLoginThrottle::TDecision its = throttle.Admit(stranger, now);
                if (its.What == TLoginThrottle::TDecision::Go && !GuessersVouched &&
                    Checks >= options.AccountFreeFailures)
                    ++StrangerGoes;
                if (its.What == TLoginThrottle::TDecision::Go ||
                    its.What == TLoginThrottle::TDecision::Hold)
                    throttle.Abandoned(stranger);
                continue;
            }
            if (e.run) {
                if (!throttle.LockRefusal(e.guess.Host, e.guess.DeviceID, now).isEmpty()) {
                    throttle.Abandoned(e.guess);
                    ++Locked;
                } else {
                    ++Checks;
                    throttle.Failed(e.guess, now);
                }
                events.push({now, e.address, false, {}});
                continue;
            }
            TLoginAttempt guess = guessOf(e.address, ++serial);
            const TLoginThrottle::TDecision turn = throttle.Admit(guess, now);
            switch (turn.What) {
            case TLoginThrottle::TDecision::Go:
            case TLoginThrottle::TDecision::Hold:
                events.push({turn.At, e.address, true, guess});
                break;
            case TLoginThrottle::TDecision::Retry:
                events.push({turn.At, e.address, false, {}});
                break;
            case TLoginThrottle::TDecision::Refuse:
                Locked += turn.Message.contains(QStringLiteral("已暂停登录"));
                events.push({now + seconds(5), e.address, false, {}});
                break;
            }
        }
    }
};

} // namespace

// A secret guessed from many addresses at once, a new device ID for every
// guess: the secret's own count is the whole server's, so however many
// addresses guess, and however many guesses each sends at once, no more are
// checked than one guesser alone would get: the free ones, then one a turn,
// each turn twice as far off up to the longest wait. The right password of
// a device vouched for (it passed before on its address) goes at once all
// along; a device never seen cannot be told from a guesser and waits its
// turn among them. Guessers vouched for (a program that proved another
// password, or the download password, on every address) are bounded as a
// whole alike, by a lane of their own.
TEST(LoginThrottleTest, ASecretIsBoundedAsAWholeWhateverTheAddresses)
{
    const TLoginThrottleOptions options; // as the server runs
    // The doublings from the first wait to the longest.
    int doublings = 0;
    while ((qint64(options.FirstWaitMs) << doublings) < options.MaxWaitMs)
        ++doublings;
    for (const bool shared : {false, true})
        for (const bool vouched : {false, true})
            for (const int addresses : {1, 16, 250})
                for (const int atOnce : {1, 5}) {
                    Siege siege;
                    siege.Addresses = addresses;
                    siege.AtOnce = atOnce;
                    siege.Shared = shared;
                    siege.GuessersVouched = vouched;
                    siege.Seed = unsigned(addresses * 31 + atOnce * 7 + shared * 3 + vouched);
                    SCOPED_TRACE(testing::Message()
                                 << (shared ? "download password" : "a user's password")
                                 << (vouched ? ", guessers vouched for" : "") << ", " << addresses
                                 << " addresses, " << atOnce << " at once, seed " << siege.Seed);
                    siege.Run(options);
                    const int free =
                        vouched ? options.VouchedFreeFailures : options.AccountFreeFailures;
                    const qint64 span =
                        std::chrono::duration_cast<milliseconds>(siege.Span).count();
                    EXPECT_LE(siege.Checks, free + doublings + 1 + span / options.MaxWaitMs + 1);
                    EXPECT_GE(siege.Checks, free);
                    EXPECT_GT(siege.Probes, 0);
                    if (!vouched) {
                        EXPECT_EQ(siege.ProbeWaits, 0)
                            << "the right password of a device vouched for waited on strangers";
                        EXPECT_EQ(siege.StrangerGoes, 0);
                    }
                }
}

// What vouches for a device: a pass of the same kind of secret on the same
// address, or for the download password a token of its own. A user's token
// or the download password vouches for no user's name; a pass elsewhere
// vouches for nothing here; and a pass is forgotten after its time.
TEST(LoginThrottleTest, WhatVouchesForADevice)
{
    TLoginThrottleOptions options;
    options.VouchMs = 60000;
    TLoginThrottle throttle(options);
    const QByteArray here("\x0a\x00\x00\x01", 4), there("\x0a\x00\x00\x02", 4);
    Clock::time_point now{};
    const auto vouchedAfter = [&](TLoginAttempt attempt) {
        throttle.Admit(attempt, now);
        throttle.Abandoned(attempt);
        return attempt.Vouched;
    };
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
    TLoginAttempt token = attemptOf(here, "D", QString(), true);
    token.HoldsToken = true;
    EXPECT_TRUE(vouchedAfter(token));
    TLoginAttempt userWithToken = attemptOf(here, "D", "w1");
    userWithToken.HoldsToken = true;
    EXPECT_FALSE(vouchedAfter(userWithToken));
    throttle.Passed(attemptOf(here, "D", QString(), true), now);
    EXPECT_TRUE(vouchedAfter(attemptOf(here, "D", QString(), true)));
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
    throttle.Passed(attemptOf(here, "D", "w2"), now);
    EXPECT_TRUE(vouchedAfter(attemptOf(here, "D", "w1")));
    EXPECT_FALSE(vouchedAfter(attemptOf(there, "D", "w1")));
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "E", "w1")));
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D"))) << "a login of no secret takes no lane";
    now += milliseconds(options.VouchMs) + seconds(1);
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
}

// A program guesses, over real TCP, the download password and a user's
// short password. After a few failures its answers are held back (its
// guesses are tried no faster than its turns come) and then refused, while
// an honest handheld of the same address orders and is answered: its order
// waits for no guess.
class LoginGuessTest : public OrderingTestServer {
protected:
    // A server of its own with a bound that holds the guesser long (by
    // default far longer than any step of the test: a held guess stays
    // held).
    void startGuarded(int waitMs = 10 * 60 * 1000)
    {
        server.Shutdown();
        TJsonServerOptions options;
        options.Login.DeviceFreeFailures = 2;
        options.Login.AddressFreeFailures = 2;
        options.Login.FirstWaitMs = waitMs;
        options.Login.MaxWaitMs = waitMs;
        options.Login.MaxHoldMs = waitMs + waitMs / 2;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    }

    QJsonObject guessOf(const QString& road, const QString& session, int n) const
    {
        const QString guess = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        if (road == "AuthDataSyn")
            return request(TDataSynJService::kPackageName, "AuthDataSyn", {{"SynPassword", guess}},
                           "GUESSER", QString());
        return loginRequest(session, "GUESSER", "01", guess, kVersion, true);
    }
};

TEST_P(LoginGuessTest, GuessesAreHeldThenRefusedWhileAnHonestDeviceOrders)
{
    addUser("U1", "01", "小王", "123456");
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    for (const QString road : {"AuthDataSyn", "UserLogin"}) {
        SCOPED_TRACE(road.toStdString());
        startGuarded();
        const TestDevice honest = device("H1");
        QString session;
        auto guesser = listen("GUESSER", &session);
        // Two guesses are answered at once, and refused.
        for (int n = 1; n <= 2; ++n) {
            const QJsonObject o = call(guessOf(road, session, n));
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_FALSE(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey));
        }
        const TLoginThrottle* bound = server.LoginThrottle();
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->DeviceState(kLocalHost, "GUESSER", Clock::now()).Failures, 2);
        EXPECT_GT(bound->DeviceState(kLocalHost, "GUESSER", Clock::now()).Wait.count(), 0);

        // The third is held: no answer while the honest handheld orders.
        WireClient held(server.ServerPort());
        ASSERT_TRUE(held.Connected());
        held.Send(guessOf(road, session, 3));
        const QJsonObject ordered =
            dining(honest, "SaveDiningBill", order("A01", "B1", {halfPortion(1)}));
        EXPECT_TRUE(ordered.value("Success").toBool())
            << ordered.value("ErrMessage").toString().toStdString();
        EXPECT_FALSE(held.ReadFrame(200).has_value()) << "the guess was not held";
        // The next is refused at once, the device told to wait.
        const QJsonObject refused = call(guessOf(road, session, 4));
        EXPECT_FALSE(refused.value("Success").toBool());
        EXPECT_TRUE(refused.value("ErrMessage")
                        .toString()
                        .startsWith(QStringLiteral("登录失败次数太多，请")))
            << refused.value("ErrMessage").toString().toStdString();
        // Even with the right secret: a guesser's right guess waits its turn
        // like any other.
        const QJsonObject right = call(
            road == "AuthDataSyn" ? request(TDataSynJService::kPackageName, "AuthDataSyn",
                                            {{"SynPassword", "8642"}}, "GUESSER", QString())
                                  : loginRequest(session, "GUESSER", "01", "1234", kVersion, true));
        EXPECT_FALSE(right.value("Success").toBool());
        // The honest handheld reads and orders on, answered every time.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(
                dining(honest, "GetDiningBillByID", {{"BillID", "B1"}}).value("Success").toBool());
        EXPECT_FALSE(held.ReadFrame(50).has_value());
    }

    // A held guess is answered once its turn comes, as any other.
    startGuarded(300);
    QString session;
    auto guesser = listen("GUESSER", &session);
    for (int n = 1; n <= 2; ++n)
        EXPECT_FALSE(call(guessOf("UserLogin", session, n)).value("Success").toBool());
    WireClient held(server.ServerPort());
    ASSERT_TRUE(held.Connected());
    held.Send(guessOf("UserLogin", session, 3));
    const QJsonObject late =
        QJsonDocument::fromJson(held.ReadFrame(kPatienceMs).value_or("{}")).object();
    EXPECT_FALSE(late.value("Success").toBool(true));
    EXPECT_EQ(late.value("ErrMessage").toString(), TUserJService::kBadUserMessage);
    EXPECT_EQ(server.LoginThrottle()->DeviceState(kLocalHost, "GUESSER", Clock::now()).Failures, 3);
}

QM_INSTANTIATE_BOOK_TESTS(LoginGuessTest);

// Guesses sent at once over real TCP: a device's guesses beyond its limit
// are refused without a check, however many arrive together; and checks of
// passwords, slow on purpose, run on login workers of their own: an honest
// handheld's order is answered while the guesses still queue for theirs.
TEST_P(LoginGuessTest, GuessesAtOnceAreCountedBeforeTheirCheckAndNeverDelayAnOrder)
{
    addUser("U1", "01", "小王", "123456");
    server.Shutdown();
    TJsonServerOptions options;
    options.Workers = 2;
    options.LoginWorkers = 1;
    options.Login.DeviceFreeFailures = 3;
    options.Login.DeviceLockFailures = 6;
    options.Login.AddressFreeFailures = options.Login.AddressLockFailures = 100000;
    options.Login.AccountFreeFailures = 100000;
    options.Login.FirstWaitMs = 20;
    options.Login.MaxWaitMs = 100;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const TestDevice honest = device("H1");

    const auto sendAll = [&](int n, const std::function<QString(int)>& deviceOf) {
        std::vector<std::unique_ptr<WireClient>> guesses;
        std::vector<std::unique_ptr<WireClient>> listeners;
        for (int i = 0; i < n; ++i) {
            QString session;
            listeners.push_back(listen(deviceOf(i), &session));
            guesses.push_back(std::make_unique<WireClient>(server.ServerPort()));
            EXPECT_TRUE(guesses.back()->Connected());
            guesses.back()->Send(loginRequest(session, deviceOf(i), "01", "wrong"));
        }
        return std::pair{std::move(guesses), std::move(listeners)};
    };
    // One device, fourteen at once: at most the limit's six are checked,
    // the rest refused unchecked.
    {
        auto [guesses, listeners] = sendAll(14, [](int) { return QStringLiteral("ONE"); });
        int checked = 0, refusedUnchecked = 0;
        for (auto& g : guesses) {
            const QJsonObject o =
                QJsonDocument::fromJson(g->ReadFrame(kPatienceMs).value_or("{}")).object();
            EXPECT_FALSE(o.value("Success").toBool(true));
            const QString message = o.value("ErrMessage").toString();
            if (message == TUserJService::kBadUserMessage)
                ++checked;
            else if (message.startsWith(QStringLiteral("登录失败次数太多")))
                ++refusedUnchecked;
        }
        EXPECT_LE(checked, options.Login.DeviceLockFailures);
        EXPECT_EQ(checked + refusedUnchecked, 14);
    }
    // Guesses of new devices at once, each checked at the programs' own
    // cost (a fraction of a second) on the one login worker; the order of
    // the honest handheld, sent after them, is answered before they all are.
    const int testIterations = TqmPasswordHash::Iterations();
    TqmPasswordHash::SetIterations(TqmPasswordHash::kDefaultIterations);
    const auto restore =
        qScopeGuard([testIterations] { TqmPasswordHash::SetIterations(testIterations); });
    ASSERT_TRUE(TUserLoginService::ChangePassword("01", "123456"));
    auto [guesses, listeners] = sendAll(6, [](int i) { return QStringLiteral("NEW%1").arg(i); });
    const QJsonObject ordered =
        dining(honest, "SaveDiningBill", order("A01", "B1", {halfPortion(1)}));
    EXPECT_TRUE(ordered.value("Success").toBool())
        << ordered.value("ErrMessage").toString().toStdString();
    int unanswered = 0;
    for (auto& g : guesses)
        unanswered += g->Socket().bytesAvailable() == 0 && !g->Socket().waitForReadyRead(0);
    EXPECT_GT(unanswered, 0) << "the order waited for every check of a password";
    for (auto& g : guesses)
        EXPECT_TRUE(g->ReadFrame(kPatienceMs).has_value());
}

namespace {

// The loopback address 127.0.n.m standing for another device's address.
QHostAddress loopback(int n, int m)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(n).arg(m));
}

} // namespace

// Guessers of one secret, over real TCP, from many addresses of their own
// (each with three guesses going at once, a new device ID for every guess
// of the download password, the address's own listener for a user's), while
// the staff work: of all their guesses only the secret's free ones are
// checked, whatever the number of addresses, and the rest wait their turn,
// which the test never reaches (each turn ten minutes after the last), or
// are refused. Meanwhile the device that passed before on its own address
// (a tablet holding its token; a handheld whose waiter logged in) passes
// again at once, even after a mistyped password, and orders; a device never
// seen waits among the guessers. If the staff's logins took their turns
// among the guessers, the test would wait for them in vain.
TEST_P(LoginGuessTest, GuessesFromManyAddressesAreBoundedAsAWholeWhileTheStaffWork)
{
    addUser("U1", "01", "小王", "123456");
    s().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
                " EditPermission) VALUES ('U1', :R, 1, 1)",
                TqmParameters().Add("R", TDiningJService::kOrderRight));
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    constexpr int kAddresses = 48;
    constexpr int kAtOnce = 3;
    for (const QString road : {"AuthDataSyn", "UserLogin"}) {
        SCOPED_TRACE(road.toStdString());
        const bool shared = road == "AuthDataSyn";
        server.Shutdown();
        TJsonServerOptions options;
        options.Login.FirstWaitMs = options.Login.MaxWaitMs = 10 * 60 * 1000;
        options.Login.MaxHoldMs = 15 * 60 * 1000;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
        const quint16 port = server.ServerPort();
        const auto exchange = [port](const QHostAddress& from, const QJsonObject& r,
                                     int patienceMs = kPatienceMs) {
            WireClient c(port, from);
            EXPECT_TRUE(c.Connected());
            c.Send(r);
            return QJsonDocument::fromJson(c.ReadFrame(patienceMs).value_or("{}")).object();
        };
        const auto registerFrom = [port](const QHostAddress& from, const QString& deviceID,
                                         QString* session) {
            auto c = std::make_unique<WireClient>(port, from);
            EXPECT_TRUE(c->Connected());
            c->Send({{"RequstType", "listenregister"},
                     {"DeviceID", deviceID},
                     {"DeviceType", "POS_ANDROID"},
                     {"DeviceName", deviceID}});
            *session = QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}"))
                           .object()
                           .value("SessionID")
                           .toString();
            return c;
        };
        const auto attempt = [&](const QString& deviceID, const QString& session,
                                 const QString& secret, const QString& token = QString()) {
            if (shared)
                return request(TDataSynJService::kPackageName, "AuthDataSyn",
                               {{"SynPassword", secret}}, deviceID, token);
            return loginRequest(session, deviceID, "01", secret);
        };

        // The staff's device, before anyone guesses: its address and device
        // pass once, as every morning.
        const QHostAddress staffAddress = loopback(0, 2);
        QString staffSession;
        auto staffListener = registerFrom(staffAddress, "STAFF", &staffSession);
        QJsonObject passed =
            exchange(staffAddress, attempt("STAFF", staffSession, shared ? "8642" : "123456"));
        ASSERT_TRUE(passed.value("Success").toBool())
            << passed.value("ErrMessage").toString().toStdString();
        QString staffToken = passed.value("DataValue").toObject().value("LoginToken").toString();

        std::atomic<bool> stop{false};
        std::atomic<int> checked{0}, refused{0}, sent{0};
        const QString wrongAnswer =
            shared ? TDataSynService::AuthRefusedMessage : TUserJService::kBadUserMessage;
        std::vector<std::thread> guessers;
        for (int a = 0; a < kAddresses; ++a)
            guessers.emplace_back([&, a] {
                const QHostAddress from = loopback(1, a + 1);
                QString session;
                std::unique_ptr<WireClient> listener;
                if (!shared)
                    listener = registerFrom(from, QStringLiteral("G%1").arg(a), &session);
                std::vector<std::unique_ptr<WireClient>> going;
                int serial = 0;
                while (!stop) {
                    while (int(going.size()) < kAtOnce && !stop) {
                        const QString device = shared
                                                   ? QStringLiteral("G%1-%2").arg(a).arg(++serial)
                                                   : QStringLiteral("G%1").arg(a);
                        going.push_back(std::make_unique<WireClient>(port, from));
                        going.back()->Connected();
                        going.back()->Send(attempt(
                            device, session,
                            QStringLiteral("%1").arg(a * 97 + serial, 4, 10, QLatin1Char('0'))));
                        ++sent;
                    }
                    bool answered = false;
                    for (auto it = going.begin(); it != going.end();) {
                        const auto frame = (*it)->ReadFrame(20);
                        if (!frame) {
                            ++it;
                            continue;
                        }
                        answered = true;
                        const QString message =
                            QJsonDocument::fromJson(*frame).object().value("ErrMessage").toString();
                        if (message == wrongAnswer)
                            ++checked;
                        else
                            ++refused;
                        it = going.erase(it);
                    }
                    // A refused guesser comes back; a held one waits.
                    if (answered)
                        QThread::msleep(50);
                }
            });
        const auto stopGuessers = qScopeGuard([&] {
            stop = true;
            for (std::thread& t : guessers)
                t.join();
        });
        // The guessers used up the secret's free checks, and their next turn
        // is far off.
        const TLoginThrottle* bound = server.LoginThrottle();
        const auto strangers = [&] {
            return shared ? bound->SharedState(Clock::now())
                          : bound->AccountState("01", Clock::now());
        };
        QElapsedTimer waited;
        waited.start();
        while ((strangers().Wait.count() == 0 || sent < kAddresses * kAtOnce) &&
               waited.elapsed() < kPatienceMs)
            QThread::msleep(20);
        ASSERT_GT(strangers().Wait.count(), 0);

        // The staff's device: a mistyped password, then the right one, passed
        // at once; then its work.
        QJsonObject typo =
            exchange(staffAddress, attempt("STAFF", staffSession, "0000", staffToken));
        EXPECT_EQ(typo.value("ErrMessage").toString(), wrongAnswer);
        passed = exchange(staffAddress,
                          attempt("STAFF", staffSession, shared ? "8642" : "123456", staffToken));
        ASSERT_TRUE(passed.value("Success").toBool())
            << passed.value("ErrMessage").toString().toStdString();
        staffToken = passed.value("DataValue").toObject().value("LoginToken").toString();
        if (shared) {
            const QJsonObject menu =
                exchange(staffAddress, request(TDataSynJService::kPackageName, "GetCategorys", {},
                                               "STAFF", staffToken));
            EXPECT_TRUE(menu.value("Success").toBool())
                << menu.value("ErrMessage").toString().toStdString();
        } else {
            QJsonObject r = request(TDiningJService::kPackageName, "SaveDiningBill",
                                    order("A01", "B1", {halfPortion(1)}), "STAFF", staffToken);
            r.insert("SessionID", staffSession);
            r.insert("DbID", TqmAppEnv::getAppEnv()->DbID);
            const QJsonObject ordered = exchange(staffAddress, r);
            EXPECT_TRUE(ordered.value("Success").toBool())
                << QJsonDocument(ordered).toJson().toStdString();
        }
        // A device never seen, on an address never seen, with the right
        // password: a guesser as far as anyone can tell.
        QString newSession;
        auto newListener = registerFrom(loopback(0, 3), "NEW", &newSession);
        WireClient stranger(port, loopback(0, 3));
        ASSERT_TRUE(stranger.Connected());
        stranger.Send(attempt("NEW", newSession, shared ? "8642" : "123456"));
        const auto strangerAnswer = stranger.ReadFrame(200);
        if (strangerAnswer) {
            EXPECT_FALSE(
                QJsonDocument::fromJson(*strangerAnswer).object().value("Success").toBool());
        }

        stop = true;
        for (std::thread& t : guessers)
            t.join();
        guessers.clear();
        EXPECT_GE(sent.load(), kAddresses * kAtOnce);
        EXPECT_LE(checked.load(), options.Login.AccountFreeFailures + 1)
            << sent.load() << " guesses sent, " << refused.load() << " refused";
        EXPECT_GT(refused.load(), 0);
    }
}
