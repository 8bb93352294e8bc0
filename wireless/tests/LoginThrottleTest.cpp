// The bound on guessing a secret through the logins: the rule itself on a
// clock of the test's own, then over real TCP on both engines, a program
// guessing the download password and another guessing a short password
// while an honest handheld orders.
#include "LoginThrottle.h"
#include "DataSynJService.h"
#include "DeviceTestServer.h"

#include <future>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = TLoginThrottle::Clock;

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
        const TLoginThrottle::TDecision turn = throttle.Admit(host, "GUESSER", now);
        ASSERT_NE(turn.What, TLoginThrottle::TDecision::Refuse) << attempt;
        waits << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
        now = turn.At; // the attempt runs at its turn
        throttle.Failed(host, "GUESSER", now);
    }
    EXPECT_EQ(waits, (QList<qint64>{0, 0, 0, 1000, 2000, 4000}));
    TLoginThrottle::TState state = throttle.DeviceState("GUESSER", now);
    EXPECT_EQ(state.Failures, options.DeviceLockFailures);
    EXPECT_TRUE(state.Locked);
    TLoginThrottle::TDecision turn = throttle.Admit(host, "GUESSER", now + seconds(60));
    EXPECT_EQ(turn.What, TLoginThrottle::TDecision::Refuse);
    EXPECT_EQ(turn.Message, QStringLiteral("登录失败次数太多，已暂停登录，请14分钟后再试！"));

    // Another device of the address waits by the address's failures only.
    turn = throttle.Admit(host, "HONEST", now);
    EXPECT_NE(turn.What, TLoginThrottle::TDecision::Refuse);
    throttle.Passed(host, "HONEST", now);
    EXPECT_EQ(throttle.DeviceState("HONEST", now).Failures, 0);
    EXPECT_EQ(throttle.AddressState(host, now).Failures, options.DeviceLockFailures)
        << "a pass clears no address";

    // The refusal lasts its time, then the failures are forgotten.
    now += milliseconds(options.LockMs) + seconds(1);
    EXPECT_EQ(throttle.Admit(host, "GUESSER", now).What, TLoginThrottle::TDecision::Go);
    EXPECT_FALSE(throttle.DeviceState("GUESSER", now).Locked);
}

// Attempts sent at once take turns: a guesser opening many connections gets
// its guesses tried one wait after another, and one whose turn is too far
// off is refused at once, telling the device how long to wait.
TEST(LoginThrottleTest, AttemptsSentAtOnceTakeTheirTurnsOneAfterAnother)
{
    TLoginThrottle throttle(tightOptions());
    const QByteArray host("\x0a\x00\x00\x07", 4);
    const Clock::time_point now{};
    for (int i = 0; i < 3; ++i)
        throttle.Failed(host, "D", now);
    QList<qint64> turns;
    TLoginThrottle::TDecision turn;
    while ((turn = throttle.Admit(host, "D", now)).What != TLoginThrottle::TDecision::Refuse)
        turns << std::chrono::duration_cast<milliseconds>(turn.At - now).count();
    // Each waits behind the one before by what three failures earned, up
    // to the longest hold.
    ASSERT_EQ(turns.size(), tightOptions().MaxHoldMs / 1000);
    for (qsizetype i = 0; i < turns.size(); ++i)
        EXPECT_EQ(turns[i], 1000 * (i + 1));
    EXPECT_TRUE(turn.Message.startsWith(QStringLiteral("登录失败次数太多，请")))
        << turn.Message.toStdString();
    EXPECT_TRUE(turn.Message.endsWith(QStringLiteral("秒后再试！")));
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
        EXPECT_EQ(bound->DeviceState("GUESSER", Clock::now()).Failures, 2);
        EXPECT_GT(bound->DeviceState("GUESSER", Clock::now()).Wait.count(), 0);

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
    EXPECT_EQ(server.LoginThrottle()->DeviceState("GUESSER", Clock::now()).Failures, 3);
}

QM_INSTANTIATE_BOOK_TESTS(LoginGuessTest);
