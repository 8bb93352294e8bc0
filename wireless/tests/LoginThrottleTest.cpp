// The bound on guessing a secret through the logins: the rule itself on a
// clock of the test's own, then over real TCP on both engines, a program
// guessing the download password and another guessing a short password
// while an honest handheld orders.
#include "LoginThrottle.h"
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "FreePort.h"
#include "LoginGuardStore.h"
#include "qmAppPaths.h"
#include "qmDataSynService.h"
#include "qmPasswordHash.h"

#include <QProcess>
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
            throttle.Abandoned(news[i], now);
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

// The bound as it runs, with its times as the protocol document gives them.
TLoginThrottleOptions documented()
{
    return TLoginThrottleOptions();
}

// The rule the protocol document states for the checks of a secret by
// devices never seen: the first 5 failures free, then each check at least
// 1 s after the one before, doubled by each further failure up to 50 s.
constexpr int kStrangerFree = 5;
constexpr milliseconds kStrangerLongest{50000};
// Turns of doubling waits from 1 s before the longest.
int doublingsTo(milliseconds longest)
{
    int n = 0;
    while (milliseconds(1000 << n) < longest)
        ++n;
    return n;
}

// An address of the crowd: 10.x.y.z from a number.
QByteArray hostOf(int a)
{
    return QByteArray("\x0a", 1) + char(a >> 16) + char(a >> 8) + char(a);
}

// Devices logging in on a clock of the test's own, as the server runs them:
// an attempt admitted runs its check at once (right or wrong), one held is
// claimed again at its time, one refused or answered sends its next after a
// pause. Every actor stops at its end; the checks it got, and how long each
// of its right attempts waited from its first sending to its check, are
// kept.
struct Crowd {
    struct Actor {
        std::function<TLoginAttempt(int serial)> make;
        bool right = false;
        int atOnce = 1;
        milliseconds pause{5000};
        // After a refusal: the device tries again this much later.
        milliseconds retry{5000};
        Clock::time_point from{};
        Clock::time_point until = Clock::time_point::max();
        // What came of it.
        int sent = 0;
        int checked = 0;
        int refused = 0;
        QStringList refusals;
        // A right attempt's waits, from the first try of its turn (a refusal
        // tried again counts on) to its pass.
        std::vector<milliseconds> waits;
        std::optional<Clock::time_point> trying;
    };
    TLoginThrottle throttle;
    std::vector<Actor> actors;
    std::vector<std::pair<Clock::time_point, TLoginGuessAlert>> alerts;
    bool knownSecret = true;

    explicit Crowd(const TLoginThrottleOptions& options = documented())
        : throttle(options)
    {
    }

    int add(Actor actor)
    {
        actors.push_back(std::move(actor));
        return int(actors.size()) - 1;
    }

    void run(Clock::time_point end)
    {
        struct Event {
            Clock::time_point at;
            int actor;
            bool claim;
            TLoginAttempt attempt;
            quint64 order;
            bool operator>(const Event& o) const
            {
                return at != o.at ? at > o.at : order > o.order;
            }
        };
        std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
        quint64 order = 0;
        for (int i = 0; i < int(actors.size()); ++i)
            for (int k = 0; k < actors[i].atOnce; ++k)
                events.push({actors[i].from, i, false, {}, ++order});
        while (!events.empty() && events.top().at <= end) {
            Event e = events.top();
            events.pop();
            const Clock::time_point now = e.at;
            Actor& actor = actors[e.actor];
            const auto next = [&](milliseconds after) {
                if (now + after < actor.until)
                    events.push({now + after, e.actor, false, {}, ++order});
            };
            TLoginThrottle::TDecision d;
            if (e.claim) {
                d = throttle.Claim(e.attempt, now);
            } else {
                if (now >= actor.until)
                    continue;
                e.attempt = actor.make(actor.sent++);
                if (actor.right && !actor.trying)
                    actor.trying = now;
                d = throttle.Admit(e.attempt, now);
            }
            switch (d.What) {
            case TLoginThrottle::TDecision::Go:
                ++actor.checked;
                if (actor.right) {
                    throttle.Passed(e.attempt, now);
                    actor.waits.push_back(
                        std::chrono::duration_cast<milliseconds>(now - *actor.trying));
                    actor.trying.reset();
                } else if (const auto alert = throttle.Failed(e.attempt, now, knownSecret)) {
                    alerts.emplace_back(now, *alert);
                }
                next(actor.pause);
                break;
            case TLoginThrottle::TDecision::Hold:
                events.push({d.At, e.actor, true, e.attempt, ++order});
                break;
            case TLoginThrottle::TDecision::Retry:
                --actor.sent;
                events.push({d.At, e.actor, false, {}, ++order});
                break;
            case TLoginThrottle::TDecision::Refuse:
                if (e.claim)
                    throttle.Abandoned(e.attempt, now);
                ++actor.refused;
                if (actor.refusals.size() < 20)
                    actor.refusals << d.Message;
                next(actor.retry);
                break;
            }
        }
    }

    int checks(bool right) const
    {
        int n = 0;
        for (const Actor& a : actors)
            if (a.right == right)
                n += a.checked;
        return n;
    }
};

// How long an attempt is held at most before it is told to try again.
constexpr milliseconds kHeld{60000};
// How soon a device told to wait tries again.
constexpr milliseconds kRetry{10000};

// A guesser: every attempt from its address, with a device ID of its own
// (the address's one, or a new one each time), checking the secret.
Crowd::Actor guesser(const QByteArray& host, bool shared, bool newDevices, int atOnce,
                     milliseconds pause = milliseconds(5000))
{
    Crowd::Actor a;
    a.atOnce = atOnce;
    a.pause = a.retry = pause;
    a.make = [host, shared, newDevices](int serial) {
        return attemptOf(
            host,
            newDevices ? QStringLiteral("G%1-%2").arg(QString::fromLatin1(host.toHex())).arg(serial)
                       : QStringLiteral("G") + QString::fromLatin1(host.toHex()),
            shared ? QString() : QStringLiteral("w1"), shared);
    };
    return a;
}

// A device with the right secret, logging in at the given moments (each a
// login of its own, tried again after a refusal).
Crowd::Actor honest(const QByteArray& host, const QString& device, bool shared,
                    Clock::time_point from, milliseconds every)
{
    Crowd::Actor a;
    a.right = true;
    a.from = from;
    a.pause = every;
    a.retry = kRetry;
    a.make = [host, device, shared](int) {
        return attemptOf(host, device, shared ? QString() : QStringLiteral("w1"), shared);
    };
    return a;
}

} // namespace

// A secret guessed from many addresses at once, as a user's password (the
// address's own device) or the download password (a new device ID for every
// guess): however many addresses guess, and however many guesses each sends
// at once, the checks of the devices never seen are one stream for the whole
// server, the free ones and then one a turn, each turn twice as far off up to
// the longest wait. A device vouched for (it passed before on its address)
// goes at once all along, and a new device on an address of its own takes
// the next turn once the guessers' addresses have failed or while they keep
// several guesses going: it waits a turn at most. Guessers vouched for (on
// addresses and devices that passed the secret before) are bounded as a
// whole alike, by their lane.
TEST(LoginThrottleTest, ASecretIsBoundedAsAWholeAndANewDeviceWaitsOneTurn)
{
    const TLoginThrottleOptions options = documented();
    const milliseconds span = std::chrono::minutes(15);
    for (const bool shared : {false, true})
        for (const bool vouched : {false, true})
            for (const int addresses : {1, 16, 250})
                for (const int atOnce : {1, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << (shared ? "download password" : "a user's password")
                                 << (vouched ? ", guessers vouched for" : "") << ", " << addresses
                                 << " addresses, " << atOnce << " at once");
                    Crowd crowd(options);
                    const Clock::time_point start{};
                    for (int a = 0; a < addresses; ++a) {
                        Crowd::Actor g = guesser(hostOf(a), shared, !vouched && shared, atOnce);
                        if (vouched) {
                            TLoginAttempt proved = g.make(0);
                            crowd.throttle.Passed(proved, start);
                        }
                        crowd.add(std::move(g));
                    }
                    // The staff's device passed before on its own address.
                    const QByteArray staffHost("\x0b\x00\x00\x01", 4);
                    TLoginAttempt before = attemptOf(
                        staffHost, "STAFF", shared ? QString() : QStringLiteral("w1"), shared);
                    crowd.throttle.Passed(before, start);
                    const int staff = crowd.add(
                        honest(staffHost, "STAFF", shared, start + seconds(7), seconds(37)));
                    // New devices, each on an address of its own, once the
                    // guessing is well under way.
                    std::vector<int> newcomers;
                    for (int n = 0; n < 6; ++n) {
                        Crowd::Actor fresh =
                            honest(QByteArray("\x0c\x00\x00", 3) + char(n + 1),
                                   QStringLiteral("NEW%1").arg(n), shared,
                                   start + seconds(400 + 71 * n), std::chrono::hours(24));
                        newcomers.push_back(crowd.add(std::move(fresh)));
                    }
                    crowd.run(start + span);

                    const int doublings =
                        doublingsTo(vouched ? milliseconds(options.MaxWaitMs) : kStrangerLongest);
                    const milliseconds longest =
                        vouched ? milliseconds(options.MaxWaitMs) : kStrangerLongest;
                    const int free = vouched ? options.VouchedFreeFailures : kStrangerFree;
                    // Every check of the stream, the newcomers' among them.
                    const int turns = free + doublings + int(span / longest) + 1;
                    int newcomersChecked = 0;
                    for (const int n : newcomers)
                        newcomersChecked += crowd.actors[size_t(n)].checked;
                    EXPECT_LE(crowd.checks(false) + (vouched ? 0 : newcomersChecked), turns);
                    EXPECT_GE(crowd.checks(false), std::min(free, addresses * atOnce));
                    if (vouched)
                        continue;
                    const Crowd::Actor& s = crowd.actors[size_t(staff)];
                    ASSERT_GT(s.waits.size(), 5u);
                    for (const milliseconds wait : s.waits)
                        EXPECT_EQ(wait.count(), 0) << "the staff's device waited on strangers";
                    // Two hundred and fifty addresses that never failed, each
                    // waiting since the start, have not all had their turn
                    // yet: they waited longer than the newcomers (the bound
                    // above holds).
                    if (addresses == 250)
                        continue;
                    for (const int n : newcomers) {
                        const Crowd::Actor& a = crowd.actors[size_t(n)];
                        ASSERT_EQ(a.waits.size(), 1u) << a.refusals.join(" / ").toStdString();
                        EXPECT_LE(a.waits.front(), kStrangerLongest)
                            << "a new device waited more than one turn";
                    }
                }
}

// A slow drip: one wrong guess every 30 s, each from an address never seen
// before, for hours. The failures are not forgotten after minutes: the
// secret's turns reach their longest wait and stay there while the drip
// goes on and for hours after, so the drip is checked at most once a turn;
// a drip from the few addresses a guesser holds is checked a few times a
// day only (5, then one every 15 minutes, for addresses that failed within
// a day). A device never seen still gets in within a turn meanwhile.
TEST(LoginThrottleTest, ASlowDripIsBoundedOverHours)
{
    const milliseconds hour = std::chrono::hours(1);
    for (const bool freshAddresses : {true, false}) {
        SCOPED_TRACE(freshAddresses ? "a fresh address for every guess" : "four addresses");
        Crowd crowd;
        const Clock::time_point start{};
        const milliseconds drip = seconds(30);
        Crowd::Actor d;
        d.until = start + 6 * hour;
        d.pause = drip;
        d.make = [freshAddresses](int serial) {
            return attemptOf(hostOf(freshAddresses ? serial + 1 : serial % 4 + 1),
                             QStringLiteral("DRIP%1").arg(serial), QString(), true);
        };
        const int dripper = crowd.add(std::move(d));
        const int newcomer = crowd.add(honest(QByteArray("\x0c\x00\x00\x01", 4), "NEW", true,
                                              start + 5 * hour + seconds(13), 24 * hour));
        crowd.run(start + 6 * hour);
        const Crowd::Actor& g = crowd.actors[size_t(dripper)];
        // Sent every 30 s (answered at once, or held and answered within a
        // minute, then the next 30 s later).
        EXPECT_GE(g.sent, int(6 * hour / (drip + kStrangerLongest)));
        const int mostChecks = freshAddresses
                                   ? kStrangerFree + doublingsTo(kStrangerLongest) +
                                         int(6 * hour / kStrangerLongest) + 1
                                   : 4 + 5 + int(6 * hour / std::chrono::minutes(15)) + 1;
        EXPECT_LE(g.checked, mostChecks) << g.sent << " sent";
        EXPECT_LT(g.checked, g.sent) << "the drip was never slowed";
        // Behind the drip's attempts that waited longer (one sent every 30 s,
        // each held a minute at most): held a minute, told to try again,
        // trying again, and then its turn.
        const Crowd::Actor& n = crowd.actors[size_t(newcomer)];
        ASSERT_EQ(n.waits.size(), 1u) << n.refusals.join(" / ").toStdString();
        EXPECT_LE(n.waits.front(), kHeld + kRetry + kStrangerLongest);
        // An hour after the drip, and again two, the secret is still slowed:
        // its failures are counted over hours, not minutes.
        for (const milliseconds after : {hour, 2 * hour}) {
            const TLoginThrottle::TState state =
                crowd.throttle.SharedState(start + 6 * hour + after);
            EXPECT_GE(state.Failures, kStrangerFree) << after.count();
        }
    }
}

// Guesses of a name nobody has tell nobody; a guessed secret is told once
// it is slowed, with how many failures came from how many addresses, and
// then at most every 5 minutes while the guessing goes on, never a guessed
// value.
TEST(LoginThrottleTest, TheStationIsToldWhileASecretIsGuessed)
{
    for (const bool known : {true, false}) {
        Crowd crowd;
        crowd.knownSecret = known;
        const Clock::time_point start{};
        for (int a = 0; a < 7; ++a)
            crowd.add(guesser(hostOf(a), false, false, 2, seconds(1)));
        crowd.run(start + std::chrono::minutes(50));
        if (!known) {
            EXPECT_TRUE(crowd.alerts.empty());
            continue;
        }
        ASSERT_GE(crowd.alerts.size(), 2u);
        for (size_t i = 1; i < crowd.alerts.size(); ++i)
            EXPECT_GE(crowd.alerts[i].first - crowd.alerts[i - 1].first, std::chrono::minutes(5));
        int failures = 0;
        for (const auto& [at, alert] : crowd.alerts)
            failures += alert.Failures;
        EXPECT_EQ(failures, crowd.checks(false)) << "every failure told, once";
        const TLoginGuessAlert& first = crowd.alerts.front().second;
        EXPECT_FALSE(first.Shared);
        EXPECT_EQ(first.Account, "w1");
        EXPECT_GE(first.Failures, kStrangerFree);
        EXPECT_LE(first.Addresses, 7);
        EXPECT_GE(first.Addresses, 2);
        const QString text = first.Text();
        EXPECT_TRUE(text.contains(QStringLiteral("用户“w1”的登录密码"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1个网络地址").arg(first.Addresses)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("错误%1次").arg(first.Failures)))
            << text.toStdString();
    }
}

// What the bound knows, taken into the records the book keeps and back into
// a throttle of a server started again: the secret's stream at its wait, the
// address's lock, the pass that vouches, each less the time the server was
// away (a lock ends, half the failures are forgotten every 6 hours, a pass
// lapses after 90 days). The device's own count is not kept: an address's
// and a secret's are.
TEST(LoginThrottleTest, WhatTheBoundKnowsOutlivesARestart)
{
    Crowd crowd;
    const Clock::time_point start{};
    for (int a = 0; a < 4; ++a)
        crowd.add(guesser(hostOf(a), true, true, 3, seconds(2)));
    // One address fails the customer's login (no token) until it is locked.
    Crowd::Actor locked;
    locked.pause = locked.retry = milliseconds(100);
    locked.make = [](int serial) {
        return attemptOf(hostOf(99), QStringLiteral("C%1").arg(serial));
    };
    crowd.add(std::move(locked));
    const QByteArray staffHost("\x0b\x00\x00\x01", 4);
    TLoginAttempt pass = attemptOf(staffHost, "STAFF", QString(), true);
    crowd.throttle.Passed(pass, start);
    const Clock::time_point end = start + std::chrono::minutes(30);
    crowd.run(end);
    const TLoginThrottle::TState guessed = crowd.throttle.SharedState(end);
    ASSERT_GE(guessed.Failures, kStrangerFree + 3);
    ASSERT_TRUE(crowd.throttle.AddressState(hostOf(99), end).Locked);
    const QList<TLoginThrottle::TRecord> records = crowd.throttle.Records(end);
    for (const TLoginThrottle::TRecord& r : records)
        EXPECT_FALSE(r.Key.startsWith("D:")) << r.Key.toStdString();

    const Clock::time_point later = end + std::chrono::hours(3);
    struct Case {
        const char* name;
        milliseconds away;
    } cases[] = {{"at once", milliseconds(0)},
                 {"6 hours away", std::chrono::hours(6)},
                 {"91 days away", std::chrono::hours(24 * 91)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoginThrottle again{documented()};
        again.Restore(records, c.away.count(), later);
        const TLoginThrottle::TState stream = again.SharedState(later);
        const double kept =
            double(guessed.Failures) * std::exp2(-double(c.away.count()) / double(6 * 3600 * 1000));
        EXPECT_NEAR(stream.Failures, kept, 1.01);
        EXPECT_EQ(again.AddressState(hostOf(99), later).Locked, c.away < std::chrono::minutes(15));
        EXPECT_EQ(again.Vouches(staffHost, "STAFF", true, later),
                  c.away < std::chrono::hours(24 * 90));
        if (c.away.count() == 0) {
            EXPECT_EQ(stream.Wait, guessed.Wait);
            // Of guesses from addresses never seen, one is checked at once at
            // most (when its turn was due): the free ones are not given
            // again.
            int atOnce = 0;
            for (int i = 0; i < 3; ++i) {
                TLoginAttempt guess =
                    attemptOf(hostOf(500 + i), QStringLiteral("FRESH%1").arg(i), QString(), true);
                atOnce += again.Admit(guess, later).What == TLoginThrottle::TDecision::Go;
            }
            EXPECT_LE(atOnce, 1);
            // The staff's device is.
            TLoginAttempt staff = attemptOf(staffHost, "STAFF", QString(), true);
            EXPECT_EQ(again.Admit(staff, later).What, TLoginThrottle::TDecision::Go);
        }
    }
}

// The turns of a secret go by address, not by guess: sixteen addresses each
// keeping three guesses waiting never hold up a new device on an address of
// its own by more than a turn, and an address that failed lately takes a
// turn only within its few a day, while one that never failed takes every
// turn it asks for. A full queue of one secret's waiting attempts gives the
// newcomer the place of the one whose turn would come last.
TEST(LoginThrottleTest, TurnsGoByAddressNotByGuess)
{
    TLoginThrottleOptions options = documented();
    options.MaxWaitingPerSecret = 16;
    Crowd crowd(options);
    const Clock::time_point start{};
    for (int a = 0; a < 16; ++a)
        crowd.add(guesser(hostOf(a), true, true, 3, milliseconds(100)));
    const milliseconds hour = std::chrono::hours(1);
    std::vector<int> newcomers;
    for (int n = 0; n < 10; ++n)
        newcomers.push_back(crowd.add(honest(QByteArray("\x0c\x00\x00", 3) + char(n + 1),
                                             QStringLiteral("NEW%1").arg(n), true,
                                             start + seconds(300 + 331 * n), 24 * hour)));
    crowd.run(start + hour);
    for (const int n : newcomers) {
        const Crowd::Actor& a = crowd.actors[size_t(n)];
        ASSERT_EQ(a.waits.size(), 1u) << a.refusals.join(" / ").toStdString();
        EXPECT_LE(a.waits.front(), kStrangerLongest);
    }
    // Each guessing address has a turn before it failed; once they all did,
    // an hour gives them what their few a day allow (5, then one every 15
    // minutes) and no more.
    EXPECT_LE(crowd.checks(false), 16 + 5 + 4 + 1);
}

// What vouches for a device: a pass of the same secret on the same address,
// or for the download password a token of its own. A user's token, the
// download password, or another user's password vouches for no user's
// name; a pass elsewhere vouches for nothing here; and a pass is forgotten
// after its time.
TEST(LoginThrottleTest, WhatVouchesForADevice)
{
    TLoginThrottleOptions options;
    options.VouchMs = 60000;
    TLoginThrottle throttle(options);
    const QByteArray here("\x0a\x00\x00\x01", 4), there("\x0a\x00\x00\x02", 4);
    Clock::time_point now{};
    const auto vouchedAfter = [&](TLoginAttempt attempt) {
        throttle.Admit(attempt, now);
        throttle.Abandoned(attempt, now);
        return attempt.Vouched;
    };
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
    TLoginAttempt token = attemptOf(here, "D", QString(), true);
    token.HoldsToken = true;
    EXPECT_TRUE(vouchedAfter(token));
    TLoginAttempt userWithToken = attemptOf(here, "D", "w1");
    userWithToken.HoldsToken = true;
    EXPECT_FALSE(vouchedAfter(userWithToken));
    TLoginAttempt downloaded = attemptOf(here, "D", QString(), true);
    throttle.Passed(downloaded, now);
    EXPECT_TRUE(vouchedAfter(attemptOf(here, "D", QString(), true)));
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
    TLoginAttempt otherName = attemptOf(here, "D", "w2");
    throttle.Passed(otherName, now);
    EXPECT_FALSE(vouchedAfter(attemptOf(here, "D", "w1")));
    EXPECT_TRUE(vouchedAfter(attemptOf(here, "D", "W2"))) << "a login name in any case";
    TLoginAttempt sameName = attemptOf(here, "D", "w1");
    throttle.Passed(sameName, now);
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
        // Each start with a bound that knows nothing yet (it keeps what it
        // knows in the book across starts).
        s().Execute("DELETE FROM LoginGuard");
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
    options.Login.AccountFreeFailures = options.Login.KnownBurst = 100000;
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

// The answer of a request sent to the server's port from the address.
QJsonObject exchangeFrom(quint16 port, const QHostAddress& from, const QJsonObject& r,
                         int patienceMs = 30000)
{
    WireClient c(port, from);
    EXPECT_TRUE(c.Connected());
    c.Send(r);
    return QJsonDocument::fromJson(c.ReadFrame(patienceMs).value_or("{}")).object();
}

// A listener of the device registered from the address (open while the
// client lives), and its registration's answer.
std::unique_ptr<WireClient> registerFrom(quint16 port, const QHostAddress& from,
                                         const QString& deviceID, QJsonObject* answer)
{
    auto c = std::make_unique<WireClient>(port, from);
    EXPECT_TRUE(c->Connected());
    c->Send({{"RequstType", "listenregister"},
             {"DeviceID", deviceID},
             {"DeviceType", "POS_ANDROID"},
             {"DeviceName", deviceID}});
    *answer = QJsonDocument::fromJson(c->ReadFrame(30000).value_or("{}")).object();
    return c;
}

// A tablet's proof of the download password from the address.
QJsonObject tabletLoginFrom(quint16 port, const QHostAddress& from, const QString& deviceID,
                            const QString& password, int patienceMs = 30000)
{
    return exchangeFrom(port, from,
                        {{"RequstType", "callservice"},
                         {"PackageName", TDataSynJService::kPackageName},
                         {"ServiceName", "AuthDataSyn"},
                         {"DeviceID", deviceID},
                         {"DeviceType", "POS_PAD"},
                         {"DataValue", QJsonObject{{"SynPassword", password}}}},
                        patienceMs);
}

// A handheld's login from the address: its listener registered, and the
// user's login on it (the listener closed after the answer).
QJsonObject handheldLoginFrom(quint16 port, const QHostAddress& from, const QString& deviceID,
                              const QString& loginName, const QString& password,
                              int patienceMs = 30000)
{
    QJsonObject registered;
    auto listener = registerFrom(port, from, deviceID, &registered);
    return exchangeFrom(port, from,
                        {{"RequstType", "callservice"},
                         {"PackageName", TUserJService::kPackageName},
                         {"ServiceName", "UserLogin"},
                         {"DeviceID", deviceID},
                         {"DeviceType", "POS_ANDROID"},
                         {"SessionID", registered.value("SessionID").toString()},
                         {"UserLoginID", ""},
                         {"DataValue", QJsonObject{{"SoftVersion", "V5.0.2015.06.28"},
                                                   {"LoginName", loginName},
                                                   {"Password", password},
                                                   {"IsShortPass", false},
                                                   {"DeviceType", "POS_ANDROID"},
                                                   {"DeviceName", deviceID}}}},
                        patienceMs);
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
        s().Execute("DELETE FROM LoginGuard"); // each road from a bound that knows nothing
        TJsonServerOptions options;
        options.Login.FirstWaitMs = options.Login.MaxWaitMs = options.Login.StrangerMaxWaitMs =
            10 * 60 * 1000;
        options.Login.MaxHoldMs = 15 * 60 * 1000;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
        const quint16 port = server.ServerPort();
        const auto exchange = [port](const QHostAddress& from, const QJsonObject& r,
                                     int patienceMs = kPatienceMs) {
            return exchangeFrom(port, from, r, patienceMs);
        };
        const auto registerFrom = [port](const QHostAddress& from, const QString& deviceID,
                                         QString* session) {
            QJsonObject answer;
            auto c = ::registerFrom(port, from, deviceID, &answer);
            *session = answer.value("SessionID").toString();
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

namespace {

// Guessers over real TCP, each address a thread keeping its guesses going
// at once, every guess a device of its own: for the download password an
// "AuthDataSyn"; for a user's password a listener registered for the guess
// and the "UserLogin" on it, as a program guessing registers again after
// every refusal. Every guess carries a marker, so the logs can be searched
// for it. The port is read at every connection: the guessers go on across a
// restart of the server.
class TcpGuessers {
public:
    static inline const QString kMarker = QStringLiteral("guess%1x");
    // Whether the text holds a guess.
    static bool HoldsGuess(const QString& text)
    {
        static const QRegularExpression guess(QStringLiteral("guess\\d+x"));
        return guess.match(text).hasMatch();
    }

    TcpGuessers(std::function<quint16()> port, bool shared, const QString& loginName,
                QList<QHostAddress> from, int atOnce)
    {
        for (const QHostAddress& address : from)
            m_threads.emplace_back([this, port, shared, loginName, address, atOnce] {
                run(port, shared, loginName, address, atOnce);
            });
    }
    ~TcpGuessers() { Stop(); }

    void Stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }

    std::atomic<int> Sent{0};
    std::atomic<int> Checked{0};
    std::atomic<int> Refused{0};

private:
    struct Slot {
        std::unique_ptr<WireClient> listener;
        std::unique_ptr<WireClient> login;
    };

    void run(const std::function<quint16()>& port, bool shared, const QString& loginName,
             const QHostAddress& from, int atOnce)
    {
        std::vector<Slot> inFlight(static_cast<size_t>(atOnce));
        int serial = 0;
        const QString host = from.toString().section('.', 2).replace('.', '-');
        while (!m_stop) {
            bool idle = true;
            for (Slot& slot : inFlight) {
                if (m_stop)
                    break;
                if (!slot.login) {
                    const QString device = QStringLiteral("G%1-%2").arg(host).arg(++serial);
                    const QString guess = kMarker.arg(serial);
                    QJsonObject r;
                    if (shared) {
                        r = {{"RequstType", "callservice"},
                             {"PackageName", TDataSynJService::kPackageName},
                             {"ServiceName", "AuthDataSyn"},
                             {"DeviceID", device},
                             {"DeviceType", "POS_PAD"},
                             {"DataValue", QJsonObject{{"SynPassword", guess}}}};
                    } else {
                        slot.listener = std::make_unique<WireClient>(port(), from);
                        slot.listener->Send({{"RequstType", "listenregister"},
                                             {"DeviceID", device},
                                             {"DeviceType", "POS_ANDROID"},
                                             {"DeviceName", device}});
                        const QString session =
                            QJsonDocument::fromJson(slot.listener->ReadFrame(5000).value_or("{}"))
                                .object()
                                .value("SessionID")
                                .toString();
                        r = {{"RequstType", "callservice"},
                             {"PackageName", TUserJService::kPackageName},
                             {"ServiceName", "UserLogin"},
                             {"DeviceID", device},
                             {"DeviceType", "POS_ANDROID"},
                             {"SessionID", session},
                             {"UserLoginID", ""},
                             {"DataValue", QJsonObject{{"SoftVersion", "V5.0.2015.06.28"},
                                                       {"LoginName", loginName},
                                                       {"Password", guess},
                                                       {"IsShortPass", false},
                                                       {"DeviceType", "POS_ANDROID"},
                                                       {"DeviceName", device}}}};
                    }
                    slot.login = std::make_unique<WireClient>(port(), from);
                    slot.login->Send(r);
                    ++Sent;
                    idle = false;
                    continue;
                }
                const auto frame = slot.login->ReadFrame(10);
                if (!frame) {
                    if (!slot.login->Connected() || slot.login->WaitClosed(0))
                        slot = Slot(); // the server went: guess again
                    continue;
                }
                idle = false;
                const QString message =
                    QJsonDocument::fromJson(*frame).object().value("ErrMessage").toString();
                if (message == TDataSynService::AuthRefusedMessage ||
                    message == TUserJService::kBadUserMessage)
                    ++Checked;
                else
                    ++Refused;
                slot = Slot();
            }
            if (idle)
                QThread::msleep(20);
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

QList<QHostAddress> crowdAddresses(int third, int count)
{
    QList<QHostAddress> addresses;
    for (int i = 1; i <= count; ++i)
        addresses << QHostAddress(QStringLiteral("127.0.%1.%2").arg(third).arg(i));
    return addresses;
}

} // namespace

// What an owner and the staff meet while someone on the Wi-Fi guesses the
// download password and a waiter's password, from sixteen addresses each
// keeping three guesses going, a device and a listener of its own for every
// guess. The tablet and the handheld that logged in before (their tokens
// long lapsed) are let in at once, before and after the server starts
// again: a guess that took a turn among the guessers would wait ten minutes
// here and never be answered. The station hears which secret is guessed, how
// often and from how many addresses, as does Error.log, and neither holds a
// guessed value. What the bound knew survives the restart: the guessers get
// no free checks again. A new tablet, and a new handheld of the waiter whose
// name is guessed, each on an address of its own, are let in within a turn
// or two of the guessed secret (a second and a half here), not behind every
// guess: the turn goes to them, not to addresses that failed; a new
// handheld of a waiter nobody guesses is let in at once.
TEST_P(LoginGuessTest, SeenDevicesGetInDuringAFloodAcrossARestartAndNewOnesWithinATurn)
{
    addUser("U1", "01", "小王", "123456");
    addUser("U2", "02", "小李", "654321");
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    const auto startWith = [&](int turnMs) {
        server.Shutdown();
        TJsonServerOptions options;
        options.Login.FirstWaitMs = std::min(turnMs, 1000);
        options.Login.StrangerMaxWaitMs = turnMs;
        options.Login.MaxHoldMs = 15 * 60 * 1000;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(startWith(10 * 60 * 1000));
    std::atomic<quint16> port{server.ServerPort()};
    const auto tabletLogin = [&](const QHostAddress& from, const QString& id) {
        return tabletLoginFrom(port, from, id, "8642");
    };
    const auto handheldLogin = [&](const QHostAddress& from, const QString& id, const QString& name,
                                   const QString& password) {
        return handheldLoginFrom(port, from, id, name, password);
    };
    const auto passes = [](const QJsonObject& o) {
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        return o.value("Success").toBool();
    };
    const QHostAddress tablet("127.0.0.2"), handheld("127.0.0.3");
    // The station hears what the server tells the stations.
    auto station = stationListener("ST1");
    ASSERT_TRUE(station->ReadFrame(kPatienceMs).has_value());

    // The morning: the staff's tablet and handheld log in once.
    ASSERT_TRUE(passes(tabletLogin(tablet, "PAD1")));
    ASSERT_TRUE(passes(handheldLogin(handheld, "HH1", "01", "123456")));

    const auto flood = [&] {
        return std::pair{std::make_unique<TcpGuessers>([&] { return quint16(port); }, true,
                                                       QString(), crowdAddresses(1, 16), 3),
                         std::make_unique<TcpGuessers>([&] { return quint16(port); }, false, "01",
                                                       crowdAddresses(2, 16), 3)};
    };
    const TLoginThrottle* bound = server.LoginThrottle();
    const auto slowed = [&] {
        return bound->SharedState(Clock::now()).Failures >= 5 &&
               bound->AccountState("01", Clock::now()).Failures >= 5;
    };
    {
        auto [tablets, handhelds] = flood();
        ASSERT_TRUE(QTest::qWaitFor(slowed, kPatienceMs));
        EXPECT_TRUE(passes(tabletLogin(tablet, "PAD1")));
        EXPECT_TRUE(passes(handheldLogin(handheld, "HH1", "01", "123456")));
        // The station is told, within its turn.
        QSet<QString> told;
        QElapsedTimer waited;
        waited.start();
        while (told.size() < 2 && waited.elapsed() < kPatienceMs) {
            const auto notice = NextNotice(*station, 1000);
            if (!notice || notice->value("NotifyType").toString() != TLoginGuessAlert::kNotifyType)
                continue;
            const QString text = notice->value("NotifyText").toString();
            EXPECT_FALSE(TcpGuessers::HoldsGuess(text)) << text.toStdString();
            static const QRegularExpression counts(
                QStringLiteral("错误(\\d+)次，来自(\\d+)个网络地址"));
            const auto m = counts.match(text);
            EXPECT_TRUE(m.hasMatch()) << text.toStdString();
            EXPECT_GE(m.captured(1).toInt(), 5);
            EXPECT_GE(m.captured(2).toInt(), 2);
            EXPECT_LE(m.captured(2).toInt(), 16);
            if (text.contains(QStringLiteral("同步数据密码")))
                told << "download";
            if (text.contains(QStringLiteral("用户“01”")))
                told << "01";
        }
        EXPECT_EQ(told, (QSet<QString>{"download", "01"}));
        // The guessers answered sent more than their first three each.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tablets->Sent + handhelds->Sent > 2 * 16 * 3; },
                                    kPatienceMs))
            << tablets->Sent + handhelds->Sent;
        tablets->Stop();
        handhelds->Stop();
    }
    const QString log = errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("在猜测下载菜谱的同步数据密码")));
    EXPECT_TRUE(log.contains(QStringLiteral("在猜测用户“01”的登录密码")));
    EXPECT_FALSE(TcpGuessers::HoldsGuess(log)) << "a guessed value was logged";

    // The server starts again; the staff's devices, long logged out, and
    // the guessers come back.
    const TLoginThrottle::TState before = bound->SharedState(Clock::now());
    ASSERT_NO_FATAL_FAILURE(startWith(10 * 60 * 1000));
    port = server.ServerPort();
    bound = server.LoginThrottle();
    EXPECT_GE(bound->SharedState(Clock::now()).Failures, before.Failures - 1)
        << "the restart gave the guessers their free checks again";
    EXPECT_GE(bound->AccountState("01", Clock::now()).Failures, 5);
    {
        auto [tablets, handhelds] = flood();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tablets->Sent + handhelds->Sent > 96; }, kPatienceMs));
        EXPECT_TRUE(passes(tabletLogin(tablet, "PAD1")));
        EXPECT_TRUE(passes(handheldLogin(handheld, "HH1", "01", "123456")));
        tablets->Stop();
        handhelds->Stop();
        // At the longest wait, a secret's turn that was due when the server
        // stopped is all the guessers got: no free checks again.
        EXPECT_LE(tablets->Checked, 1);
        EXPECT_LE(handhelds->Checked, 1);
    }

    // Turns of a second and a half: new devices, each on an address of its
    // own, while the flood goes on.
    ASSERT_NO_FATAL_FAILURE(startWith(1500));
    port = server.ServerPort();
    auto [tablets, handhelds] = flood();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tablets->Sent + handhelds->Sent > 96; }, kPatienceMs));
    EXPECT_TRUE(passes(tabletLogin(QHostAddress("127.0.0.4"), "PAD2")));
    EXPECT_TRUE(passes(handheldLogin(QHostAddress("127.0.0.5"), "HH2", "01", "123456")));
    EXPECT_TRUE(passes(handheldLogin(QHostAddress("127.0.0.6"), "HH3", "02", "654321")));
}

// A login the bound refuses costs the server nothing more: no statement
// reaches the book, the listener the guesser registered for it is closed
// (it was the device's own and nobody logged in on it), and while the
// address is refused a new registration is refused at once, registering
// nothing. The listener of a handheld whose waiter logged in on it stays,
// whatever is refused under its session.
TEST_P(LoginGuessTest, ARefusedLoginCostsNoListenerAndNoStatement)
{
    addUser("U1", "01", "小王", "123456");
    server.Shutdown();
    TJsonServerOptions options;
    options.Login.AddressFreeFailures = options.Login.DeviceFreeFailures = 100;
    options.Login.AccountFreeFailures = options.Login.KnownBurst = 100;
    options.Login.AddressLockFailures = 3;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const QHostAddress from("127.0.0.7");
    const quint16 port = server.ServerPort();
    const auto registerFrom = [&](const QString& deviceID, QJsonObject* answer) {
        return ::registerFrom(port, from, deviceID, answer);
    };
    const auto exchange = [&](const QJsonObject& r) { return exchangeFrom(port, from, r); };
    const auto listening = [&](const QString& session) {
        for (const TListenSocketInfo& info : server.ListenSocketList())
            if (info.SessionID == session)
                return true;
        return false;
    };
    // The waiter's handheld behind the same router, logged in.
    QJsonObject answer;
    auto waiter = registerFrom("HH", &answer);
    const QString waiterSession = answer.value("SessionID").toString();
    ASSERT_TRUE(
        exchange(loginRequest(waiterSession, "HH", "01", "123456")).value("Success").toBool());
    // A guesser's three failures lock the address.
    auto guesser = registerFrom("G1", &answer);
    const QString guesserSession = answer.value("SessionID").toString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(loginRequest(guesserSession, "G1", "01", QString::number(i)))
                      .value("ErrMessage")
                      .toString(),
                  TUserJService::kBadUserMessage);
    ASSERT_TRUE(server.LoginThrottle()
                    ->AddressState(QByteArray("\x7f\x00\x00\x07", 4), Clock::now())
                    .Locked);

    // Every worker readied itself: from here on a statement is a request's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.WorkersWarmedUp(); }, kPatienceMs));
    std::atomic<int> statements{0};
    TqmSession::SetStatementObserver(
        [&](const TqmSession&, const TqmStatementRun&) { ++statements; });
    const auto stopWatching = qScopeGuard([] { TqmSession::SetStatementObserver({}); });
    const auto locked = [](const QJsonObject& o) {
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_TRUE(o.value("ErrMessage")
                        .toString()
                        .startsWith(QStringLiteral("登录失败次数太多，已暂停登录")))
            << o.value("ErrMessage").toString().toStdString();
    };
    // (Under another kind of device than it registered as, all the same.)
    QJsonObject refusedLogin = loginRequest(guesserSession, "G1", "01", "123456");
    refusedLogin.insert("DeviceType", "POS_PAD");
    locked(exchange(refusedLogin));
    EXPECT_TRUE(guesser->WaitClosed(kPatienceMs)) << "the guesser's listener stayed";
    EXPECT_FALSE(listening(guesserSession));
    auto again = registerFrom("G2", &answer);
    locked(answer);
    EXPECT_TRUE(answer.value("SessionID").toString().isEmpty());
    EXPECT_TRUE(again->WaitClosed(kPatienceMs));
    // Under the waiter's session: refused, and the waiter's listener stays.
    locked(exchange(loginRequest(waiterSession, "HH", "01", "000000")));
    EXPECT_TRUE(listening(waiterSession));
    // A tablet's proof of the download password, likewise.
    locked(tabletLoginFrom(port, from, "G3", "0000"));
    EXPECT_EQ(statements.load(), 0) << "a refused attempt reached the book";
}

// A device never seen whose turn does not come while it is held, because
// its secret is being guessed, reads why and for how long: the secret it
// waited for and the seconds to its turn, with no token. Meanwhile the
// devices seen before get in at once, and so does a new handheld of a
// waiter nobody guesses.
TEST_P(LoginGuessTest, ANewDeviceRefusedWhileItsSecretIsGuessedReadsWhy)
{
    addUser("U1", "01", "小王", "123456");
    addUser("U2", "02", "小李", "654321");
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    server.Shutdown();
    // The secret's turns a minute apart once its free checks are spent; a
    // device is held a moment only.
    TJsonServerOptions options;
    options.Login.FirstWaitMs = options.Login.MaxWaitMs = options.Login.StrangerMaxWaitMs = 60000;
    options.Login.MaxHoldMs = 300;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const quint16 port = server.ServerPort();
    const auto passes = [](const QJsonObject& o) {
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    };
    passes(tabletLoginFrom(port, loopback(0, 2), "PAD1", "8642"));
    passes(handheldLoginFrom(port, loopback(0, 3), "HH1", "01", "123456"));
    struct Case {
        bool shared;
        const char* guessedFrom;
        std::function<QJsonObject(const QHostAddress&, const QString&, const QString&)> login;
        QString wrongAnswer;
        QString secret;
    };
    const Case cases[] = {
        {true, "127.0.0.9",
         [&](const QHostAddress& from, const QString& id, const QString& password) {
             return tabletLoginFrom(port, from, id, password);
         },
         TDataSynService::AuthRefusedMessage, QStringLiteral("同步数据密码")},
        {false, "127.0.0.10",
         [&](const QHostAddress& from, const QString& id, const QString& password) {
             return handheldLoginFrom(port, from, id, "01", password);
         },
         TUserJService::kBadUserMessage, QStringLiteral("该用户的密码")},
    };
    int n = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secret.toStdString());
        // The secret's free checks, each from a device of its own.
        for (int i = 0; i < TLoginThrottleOptions().AccountFreeFailures; ++i)
            EXPECT_EQ(c.login(QHostAddress(c.guessedFrom), QStringLiteral("G%1").arg(i), "0000")
                          .value("ErrMessage")
                          .toString(),
                      c.wrongAnswer);
        ++n;
        const QJsonObject refused =
            c.login(loopback(0, n), QStringLiteral("NEW%1").arg(n), c.shared ? "8642" : "123456");
        EXPECT_FALSE(refused.value("Success").toBool());
        EXPECT_FALSE(QJsonDocument(refused).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
        const QString text = refused.value("ErrMessage").toString();
        static const QRegularExpression seconds(QStringLiteral("请(\\d+)秒后再试"));
        const auto m = seconds.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 1);
        EXPECT_LE(m.captured(1).toInt(), 60);
        EXPECT_EQ(text, TLoginThrottle::GuessedMessage(
                            c.shared, std::chrono::seconds(m.captured(1).toInt())));
        EXPECT_TRUE(text.contains(c.secret)) << text.toStdString();
    }
    passes(tabletLoginFrom(port, loopback(0, 2), "PAD1", "8642"));
    passes(handheldLoginFrom(port, loopback(0, 3), "HH1", "01", "123456"));
    passes(handheldLoginFrom(port, loopback(0, n + 1), "HH2", "02", "654321"));
}

// The time a record of the bound lay in the book: on the same boot the boot
// clock's, whatever the wall clock did meanwhile (set a day forward or back);
// after the machine restarted the wall clock's, and a time below nothing
// counts as none.
TEST(LoginGuardStoreTest, TheTimeAwayIsTheBootClocksOnTheSameBoot)
{
    const qint64 day = 24 * 3600 * 1000;
    const TLoginGuardStore::TStamp then{1'800'000'000'000, "boot-a", 5'000};
    struct Case {
        const char* what;
        TLoginGuardStore::TStamp now;
        qint64 away;
    } cases[] = {
        {"same boot", {then.WallMs + 700, "boot-a", 5'700}, 700},
        {"same boot, wall a day forward", {then.WallMs + day, "boot-a", 5'700}, 700},
        {"same boot, wall a day back", {then.WallMs - day, "boot-a", 5'700}, 700},
        {"another boot", {then.WallMs + 60'000, "boot-b", 1'000}, 60'000},
        {"another boot, wall set back", {then.WallMs - day, "boot-b", 1'000}, 0},
        {"no boot known", {then.WallMs + 60'000, "", 9'000}, 60'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLoginGuardStore::ElapsedMs(then, c.now), c.away) << c.what;
    const TLoginGuardStore::TStamp unknown{then.WallMs, "", 5'000};
    EXPECT_EQ(TLoginGuardStore::ElapsedMs(unknown, {then.WallMs + 3'000, "", 1'000}), 3'000);
}

// The wall clock set a day forward, or a day back, while the server is
// stopped on the same machine: started again, the bound is as it was, a
// secret guessed still slowed (nothing released early) and an address
// refused no longer than its 15 minutes (nobody locked out for long).
TEST_P(LoginGuessTest, AClockStepAcrossARestartNeitherReleasesNorProlongsTheBound)
{
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    server.Shutdown();
    TJsonServerOptions options;
    options.Login.AddressLockFailures = 8;
    options.Login.AddressFreeFailures = options.Login.DeviceFreeFailures =
        options.Login.KnownBurst = 100;
    options.Login.FirstWaitMs = 10;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const QByteArray host("\x7f\x00\x00\x08", 4);
    // Guesses of the download password from one address until it is locked.
    for (int i = 0; i < 40 && !server.LoginThrottle()->AddressState(host, Clock::now()).Locked; ++i)
        tabletLoginFrom(server.ServerPort(), QHostAddress("127.0.0.8"),
                        QStringLiteral("G%1").arg(i),
                        QStringLiteral("%1").arg(i, 4, 10, QChar('0')));
    ASSERT_TRUE(server.LoginThrottle()->AddressState(host, Clock::now()).Locked);
    const int failures = server.LoginThrottle()->SharedState(Clock::now()).Failures;
    ASSERT_GE(failures, 5);
    for (const int days : {1, -1}) {
        SCOPED_TRACE(days);
        server.Shutdown();
        TqmClock::SetFixedNow(kNow.addDays(days));
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
        const TLoginThrottle* bound = server.LoginThrottle();
        EXPECT_GE(bound->SharedState(Clock::now()).Failures, failures - 1);
        const TLoginThrottle::TState address = bound->AddressState(host, Clock::now());
        EXPECT_TRUE(address.Locked);
        const QJsonObject refused =
            tabletLoginFrom(server.ServerPort(), QHostAddress("127.0.0.8"), "G-again", "8642");
        EXPECT_EQ(refused.value("ErrMessage").toString(),
                  TLoginThrottle::LockedMessage(std::chrono::minutes(15)))
            << refused.value("ErrMessage").toString().toStdString();
    }
}

// ---------------------------------------------------------------------------
// The program itself, started again on its book.

namespace {

// The server program in a folder of its own, on the test's book ([WirelessDb]
// of the test's App.ini), listening on 127.0.0.1 at a port of its own; it
// starts and stops (asked to end, as the system asks a service) as often as
// asked.
class WirelessProgram {
public:
    WirelessProgram()
    {
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->WirelessInfo.ServerIP = "127.0.0.1";
        env->WirelessInfo.ServerPort = TestFreePort();
        env->SaveWirelessConfig();
        Port = quint16(env->WirelessInfo.ServerPort);
        const QDir built(QCoreApplication::applicationDirPath());
        const QDir root(m_root.path());
        root.mkpath("bin");
        m_bin = root.filePath("bin");
        EXPECT_TRUE(QFile::copy(built.filePath("Wireless"), root.filePath("bin/Wireless")));
        EXPECT_TRUE(QFile::link(TqmAppPaths::SettingDir(), root.filePath("Setting")));
        EXPECT_TRUE(QFile::link(TqmAppPaths::DataDir(), root.filePath("Data")));
        EXPECT_TRUE(QFile::copy(env->IniFileName(), root.filePath("bin/App.ini")));
    }
    ~WirelessProgram() { Stop(); }

    // Started and listening.
    bool Start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_LIBRARY_PATH", QCoreApplication::applicationDirPath());
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        m_process.setProcessEnvironment(environment);
        m_process.start(QDir(m_bin).filePath("Wireless"), {"-startrun"});
        if (!m_process.waitForStarted(30000))
            return false;
        return QTest::qWaitFor(
                   [&] {
                       return m_process.state() == QProcess::NotRunning ||
                              m_process.peek(4096).contains("listening");
                   },
                   60000) &&
               m_process.state() == QProcess::Running;
    }
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(30000);
        m_process.readAll();
    }
    QString ErrorLog() const
    {
        QFile f(QDir(m_bin).filePath("Error.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    quint16 Port = 0;

private:
    QTemporaryDir m_root;
    QString m_bin;
    QProcess m_process;
};

} // namespace

class LoginGuardProgramTest : public TestBookFixture {};

// The real program on each engine: the tablet and the handheld the
// restaurant has seen get in while sixteen addresses guess the download
// password and a waiter's, before and after the program is stopped and
// started again, and what the bound knew survives: guesses from addresses
// never seen after the restart are not checked a few at once (the secret's
// free checks are not given again, and its next turn is up to a minute
// off), while a fresh bound would check five at once. Its Error.log says
// which secrets were guessed.
TEST_P(LoginGuardProgramTest, SeenDevicesGetInBeforeAndAfterTheProgramStartsAgain)
{
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', '01', '小王')");
    ASSERT_TRUE(TUserLoginService::ChangePassword("01", "123456"));
    s.Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
              " VALUES ('DINING_MENU', 'DOWN_PASSWORD', '8642', '_NULL')");
    TqmAppEnv::getAppEnv()->SaveWirelessDbConfig(book().info());
    WirelessProgram program;
    ASSERT_TRUE(program.Start());
    const quint16 port = program.Port;
    const auto tabletLogin = [&](const QHostAddress& from, const QString& id,
                                 const QString& password) {
        return tabletLoginFrom(port, from, id, password, 60000);
    };
    const auto handheldLogin = [&](const QHostAddress& from, const QString& id) {
        return handheldLoginFrom(port, from, id, "01", "123456", 60000);
    };
    const auto passes = [](const QJsonObject& o) {
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    };
    const QHostAddress tablet("127.0.0.2"), handheld("127.0.0.3");
    passes(tabletLogin(tablet, "PAD1", "8642"));
    passes(handheldLogin(handheld, "HH1"));
    // The first time until each secret's free checks are spent, the second
    // (the restart remembers them spent) once every guesser has its guesses
    // going.
    const auto flood = [&](bool first) {
        auto tablets = std::make_unique<TcpGuessers>([port] { return port; }, true, QString(),
                                                     crowdAddresses(1, 16), 3);
        auto handhelds = std::make_unique<TcpGuessers>([port] { return port; }, false, "01",
                                                       crowdAddresses(2, 16), 3);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return first ? tablets->Checked >= 5 && handhelds->Checked >= 5
                             : tablets->Sent >= 48 && handhelds->Sent >= 48;
            },
            120000));
        passes(tabletLogin(tablet, "PAD1", "8642"));
        passes(handheldLogin(handheld, "HH1"));
        tablets->Stop();
        handhelds->Stop();
    };
    flood(true);
    program.Stop();
    {
        // What the bound knew is in the book: the secrets guessed.
        const TqmDataSetPtr kept = s.ExecQuery(
            "SELECT GuardKey, Failures FROM LoginGuard WHERE GuardKey IN ('S:', 'N:01')");
        ASSERT_EQ(kept->RecordCount(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_GE(kept->ValueAt(i, 1).toDouble(), 4.5)
                << kept->ValueAt(i, 0).toString().toStdString();
    }
    const QString log = program.ErrorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("在猜测下载菜谱的同步数据密码"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("在猜测用户“01”的登录密码"))) << log.toStdString();
    EXPECT_FALSE(TcpGuessers::HoldsGuess(log));

    ASSERT_TRUE(program.Start());
    // Six guesses of the download password at once, each from an address
    // never seen: a bound that forgot would check five of them at once.
    std::vector<std::unique_ptr<WireClient>> fresh;
    for (int i = 1; i <= 6; ++i) {
        fresh.push_back(
            std::make_unique<WireClient>(port, QHostAddress(QStringLiteral("127.0.3.%1").arg(i))));
        fresh.back()->Send({{"RequstType", "callservice"},
                            {"PackageName", TDataSynJService::kPackageName},
                            {"ServiceName", "AuthDataSyn"},
                            {"DeviceID", QStringLiteral("F%1").arg(i)},
                            {"DeviceType", "POS_PAD"},
                            {"DataValue", QJsonObject{{"SynPassword", "0000"}}}});
    }
    // The seen devices meanwhile, and during a flood again.
    passes(tabletLogin(tablet, "PAD1", "8642"));
    passes(handheldLogin(handheld, "HH1"));
    int checked = 0;
    for (auto& c : fresh)
        if (const auto frame = c->ReadFrame(0))
            checked += QJsonDocument::fromJson(*frame).object().value("ErrMessage").toString() ==
                       TDataSynService::AuthRefusedMessage;
    EXPECT_LE(checked, 1) << "the restart gave the guessers their free checks again";
    fresh.clear();
    flood(false);
}

QM_INSTANTIATE_BOOK_TESTS(LoginGuardProgramTest);
