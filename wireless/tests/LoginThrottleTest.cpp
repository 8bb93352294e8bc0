// The bound on guessing a secret through the logins: the rule itself on a
// clock of the test's own, then over real TCP on both engines, a program
// guessing the download password and another guessing a short password
// while an honest handheld orders.
#include "LoginThrottle.h"
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "qmPasswordHash.h"

#include <QScopeGuard>

#include <future>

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
        const TLoginThrottle::TDecision turn = throttle.Admit(host, "GUESSER", QString(), now);
        ASSERT_NE(turn.What, TLoginThrottle::TDecision::Refuse) << attempt;
        waits << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
        now = turn.At; // the attempt runs at its turn
        throttle.Failed(host, "GUESSER", QString(), now);
    }
    EXPECT_EQ(waits, (QList<qint64>{0, 0, 0, 1000, 2000, 4000}));
    TLoginThrottle::TState state = throttle.DeviceState(host, "GUESSER", now);
    EXPECT_EQ(state.Failures, options.DeviceLockFailures);
    EXPECT_TRUE(state.Locked);
    TLoginThrottle::TDecision turn = throttle.Admit(host, "GUESSER", QString(), now + seconds(60));
    EXPECT_EQ(turn.What, TLoginThrottle::TDecision::Refuse);
    EXPECT_EQ(turn.Message, QStringLiteral("登录失败次数太多，已暂停登录，请14分钟后再试！"));

    // Another device of the address waits by the address's failures only.
    turn = throttle.Admit(host, "HONEST", QString(), now);
    EXPECT_NE(turn.What, TLoginThrottle::TDecision::Refuse);
    throttle.Passed(host, "HONEST", QString(), now);
    EXPECT_EQ(throttle.DeviceState(host, "HONEST", now).Failures, 0);
    EXPECT_EQ(throttle.AddressState(host, now).Failures, options.DeviceLockFailures)
        << "a pass clears no address";

    // The refusal lasts its time, then the failures are forgotten.
    now += milliseconds(options.LockMs) + seconds(1);
    EXPECT_EQ(throttle.Admit(host, "GUESSER", QString(), now).What, TLoginThrottle::TDecision::Go);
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
        for (int i = 0; i < 14; ++i) {
            turn = throttle.Admit(host, "D", QString(), now);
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
        throttle.Passed(host, "D", QString(), now);
        EXPECT_EQ(throttle.DeviceState(host, "D", now).Failures, 5);
        EXPECT_EQ(throttle.AddressState(host, now).Failures, 5);
    }
    {
        TLoginThrottle throttle(options);
        const QByteArray host("\x0a\x00\x00\x08", 4);
        int admitted = 0;
        TLoginThrottle::TDecision turn;
        for (int i = 0; i < 60; ++i) {
            turn = throttle.Admit(host, QStringLiteral("NEW%1").arg(i), QString(), now);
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
            throttle.Failed(host, QStringLiteral("NEW%1").arg(i), QString(), now);
        EXPECT_EQ(throttle.AddressState(host, now).Failures, admitted);
        // Attempts that ran no check count no more.
        for (int i = 2; i < admitted; ++i)
            throttle.Abandoned(host, QStringLiteral("NEW%1").arg(i), QString());
        EXPECT_EQ(throttle.AddressState(host, now).Failures, 2);
        EXPECT_NE(throttle.Admit(host, "ANOTHER", QString(), now).What,
                  TLoginThrottle::TDecision::Retry);
    }
}

// A device's ID is no secret: failures under it from a stranger's address
// lock nothing of the device on its own address. One account guessed from
// many addresses is slowed by its own count, and never locked.
TEST(LoginThrottleTest, StrangersLockNoDeviceAndAnAccountIsSlowedNotLocked)
{
    TLoginThrottleOptions options = tightOptions();
    TLoginThrottle throttle(options);
    const QByteArray own("\x0a\x00\x00\x09", 4);
    Clock::time_point now{};
    for (int i = 0; i < options.DeviceLockFailures; ++i) {
        const QByteArray stranger(QByteArray("\x0a\x00\x01") + char(i + 1));
        const TLoginThrottle::TDecision turn = throttle.Admit(stranger, "VICTIM", QString(), now);
        ASSERT_EQ(turn.What, TLoginThrottle::TDecision::Go) << i;
        throttle.Failed(stranger, "VICTIM", QString(), now);
    }
    EXPECT_EQ(throttle.Admit(own, "VICTIM", QString(), now).What, TLoginThrottle::TDecision::Go);

    QList<qint64> waits;
    for (int i = 0; i < 40; ++i) {
        const QByteArray address(QByteArray("\x0a\x00\x02") + char(i + 1));
        const TLoginThrottle::TDecision turn =
            throttle.Admit(address, QStringLiteral("G%1").arg(i), "w1", now);
        ASSERT_NE(turn.What == TLoginThrottle::TDecision::Refuse &&
                      turn.Message.contains(QStringLiteral("已暂停登录")),
                  true)
            << "an account is never locked";
        if (turn.What == TLoginThrottle::TDecision::Refuse)
            break;
        waits << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
        now = turn.At;
        throttle.Failed(address, QStringLiteral("G%1").arg(i), "w1", now);
    }
    ASSERT_GT(waits.size(), options.AccountFreeFailures + 2);
    for (int i = 0; i < options.AccountFreeFailures; ++i)
        EXPECT_EQ(waits[i], 0) << i;
    EXPECT_EQ(waits[options.AccountFreeFailures], options.FirstWaitMs);
    EXPECT_EQ(waits[options.AccountFreeFailures + 1], 2 * options.FirstWaitMs);
    EXPECT_FALSE(throttle.AccountState("W1", now).Locked);
    EXPECT_GT(throttle.AccountState("W1", now).Wait.count(), 0);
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
