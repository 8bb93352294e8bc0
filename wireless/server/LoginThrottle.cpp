/*
 * Decides when a login attempt may have its secret checked, and slows or locks out those that keep
 * failing. Admit counts an attempt against its address and device, then either against the vouched
 * lane or, for a device without a pass, in a queue per secret from which grant hands out turns. A
 * held attempt asks again through Claim, and its outcome is told by Failed, Passed or Abandoned.
 * The private helpers expect m_lock to be held, except stateOf and secretState, which take it
 * themselves. TakeChanges and Restore turn clock times into durations and back, so the state can
 * outlive the process.
 */
#include "LoginThrottle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using std::chrono::milliseconds;

QString throttleHex(const QByteArray& host)
{
    // Hex holds no slash, so the first slash in a device key ends the host, whatever the device ID
    // contains.
    return QString::fromLatin1(host.toHex());
}

QString throttleAddressKey(const QByteArray& host)
{
    // prune, recordOf and Restore read the kind of a key back from its prefix, and stored rows
    // carry it too, so a changed prefix orphans what was saved.
    return QStringLiteral("A:") + throttleHex(host);
}

QString throttleDeviceKey(const QByteArray& host, const QString& deviceID)
{
    // A device ID longer than any device sends is one device all the same.
    return QStringLiteral("D:") + throttleHex(host) + QLatin1Char('/') + deviceID.left(128);
}

QString throttleAccount(const QString& account)
{
    // Cut and lowered so that one login name has one count: "Cashier" and "CASHIER" share theirs,
    // and a guesser gains nothing by varying the case.
    return account.left(128).toLower();
}

// The vouched lane of a secret: a user's password by its login name, or the
// download password.
QString vouchedLaneKey(const TLoginAttempt& attempt)
{
    // The V keeps these prefixes apart from the "S:" and "N:" of streamKey, which recordOf and
    // Restore test for first.
    return attempt.Shared ? QStringLiteral("SV:")
                          : QStringLiteral("NV:") + throttleAccount(attempt.Account);
}

// A pass of the download password, or of one user's password (by the login
// name), from the device on the address.
QString throttleVouchKey(const QByteArray& host, const QString& deviceID, bool shared,
                         const QString& account)
{
    const QString where = throttleHex(host) + QLatin1Char('/') + deviceID.left(128);
    if (shared)
        return QStringLiteral("S") + where;
    const QString name = throttleAccount(account);
    // The length keeps name and host from running together. Name "a" on host bb01 and name "abb"
    // on host 01 would both read "Uabb01"; with it they are "U1:abb01" and "U3:abb01".
    return QStringLiteral("U") + QString::number(name.size()) + QLatin1Char(':') + name + where;
}

// The records of passes carry this before their vouch key.
const QString kThrottlePassPrefix = QStringLiteral("P:");

// A secret's failures as a whole number: the count fades by halves, and a
// failure a moment ago is one failure.
int throttleWhole(double failures)
{
    // Rounded to the nearest: 0.97 still counts as 1, while 0.4 counts as 0, so a lone failure
    // stops counting soon after one half-life.
    return int(std::lround(failures));
}

// An attempt with neither the shared flag nor a name has no secret to guess at; the address and
// the device alone bound it, and it joins no queue.
bool checksSecret(const TLoginAttempt& attempt)
{
    return attempt.Shared || !attempt.Account.isEmpty();
}

milliseconds throttleUntil(TLoginThrottle::Clock::time_point then,
                           TLoginThrottle::Clock::time_point now)
{
    // Rounded up, so that whoever waits the time told does not come back a fraction too early: 1.2
    // ms left gives 2.
    return then > now ? std::chrono::ceil<milliseconds>(then - now) : milliseconds(0);
}

qint64 throttleMsBetween(TLoginThrottle::Clock::time_point from,
                         TLoginThrottle::Clock::time_point to)
{
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// Entries the table holds before it drops those that hold nothing: a
// guesser making up a device ID per attempt is bounded by its address.
constexpr qsizetype kPruneAbove = 4096;
// Addresses and counts kept at most (see prune).
constexpr qsizetype kThrottleMostKept = 65536;
// Passes remembered; past it the oldest is forgotten. Only a pass adds one:
// far more than a restaurant's devices.
constexpr qsizetype kMaxVouched = 16384;
// Addresses a secret remembers the turns of; past it the oldest go.
constexpr qsizetype kThrottleMaxServed = 4096;
// Addresses an alert counts; a flood from more says "at least".
constexpr qsizetype kThrottleAlertHosts = 4096;
// A pass renewed within this is not written again.
constexpr milliseconds kThrottleVouchRewrite = std::chrono::hours(1);
// A device told to try again keeps its place among the addresses waiting
// for a secret's turn if it does so within this.
constexpr std::chrono::minutes kThrottleKeepPlace{3};
// A failure this long after the one before starts the alert's count afresh.
constexpr milliseconds kThrottleAlertQuiet = std::chrono::hours(1);

} // namespace

QString TLoginGuessAlert::Text() const
{
    // Started minutes count as whole ones and the least is 1: a span of 60000 ms reads as 1
    // minute, one of 60001 ms as 2.
    const qint64 minutes = std::max<qint64>(1, (Span.count() + 59999) / 60000);
    const QString secret = Shared ? QStringLiteral("下载菜谱的同步数据密码")
                                  : QStringLiteral("用户“%1”的登录密码").arg(Account);
    return QStringLiteral("点菜服务发现有人在猜测%1：%2分钟内错误%3次，来自%4个网络地址。"
                          "没有登录过的设备已放慢验证，登录过的设备不受影响；"
                          "请检查无线网络是否有外人接入。")
        .arg(secret)
        .arg(minutes)
        .arg(Failures)
        .arg(Addresses >= kThrottleAlertHosts ? QStringLiteral("%1个以上").arg(Addresses)
                                              : QString::number(Addresses));
}

TLoginThrottle::TLoginThrottle(const TLoginThrottleOptions& options)
    : m_options(options)
{
}

QString TLoginThrottle::LockedMessage(milliseconds left)
{
    // Rounded up so that the device does not return while still locked: 61000 ms left is told as 2
    // minutes.
    const qint64 minutes = std::max<qint64>(1, (left.count() + 59999) / 60000);
    return QStringLiteral("登录失败次数太多，已暂停登录，请%1分钟后再试！").arg(minutes);
}

QString TLoginThrottle::WaitMessage(milliseconds wait)
{
    // Rounded up in the same way: 1001 ms is told as 2 seconds, and a wait of nothing as 1.
    const qint64 seconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
    return QStringLiteral("登录失败次数太多，请%1秒后再试！").arg(seconds);
}

QString TLoginThrottle::GuessedMessage(bool shared, milliseconds wait)
{
    const qint64 seconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
    return QStringLiteral("有人正在猜测%1，没有登录过的设备需排队验证，请%2秒后再试！")
        .arg(shared ? QStringLiteral("同步数据密码") : QStringLiteral("该用户的密码"))
        .arg(seconds);
}

// The wait earned by a count of failures: none below the free number, then FirstWaitMs, doubled
// with each further failure up to MaxWaitMs. With 3 free and a first wait of 1000 ms, 2 failures
// give 0, 3 give 1000 and 5 give 4000, if the cap allows it.
milliseconds TLoginThrottle::waitAfter(int failures, Kind kind) const
{
    const int free = kind == Kind::Address  ? m_options.AddressFreeFailures
                     : kind == Kind::Device ? m_options.DeviceFreeFailures
                                            : m_options.VouchedFreeFailures;
    if (failures < free)
        return milliseconds(0);
    // The cap of 30 keeps the shift within 64 bits however high the count climbs; an int shifted
    // by 30 still fits.
    const int doublings = std::min(failures - free, 30);
    const qint64 wait = qint64(m_options.FirstWaitMs) << doublings;
    return milliseconds(std::min<qint64>(wait, m_options.MaxWaitMs));
}

milliseconds TLoginThrottle::streamWait(const Stream& s) const
{
    // A check granted counts from its turn on, as a failure until it
    // passes: turns given at once gain a guesser nothing.
    const int failures = throttleWhole(s.failures) + s.pending;
    // With 5 free, a faded count of 3.6 rounds to 4, and one check under way makes it 5, which
    // earns the first wait. The cap here is the strangers' own, not MaxWaitMs.
    if (failures < m_options.AccountFreeFailures)
        return milliseconds(0);
    const int doublings = std::min(failures - m_options.AccountFreeFailures, 30);
    const qint64 wait = qint64(m_options.FirstWaitMs) << doublings;
    return milliseconds(std::min<qint64>(wait, m_options.StrangerMaxWaitMs));
}

int TLoginThrottle::lockAfter(Kind kind) const
{
    // A vouched lane is slowed but never locked: a number no count reaches stands in for its
    // limit, so strangers' failures or a user's own typing cannot shut known devices out.
    if (kind == Kind::VouchedSecret)
        return std::numeric_limits<int>::max();
    // At least 1, because Admit refuses once the count reaches this limit: with 0 it would refuse
    // an entry that has no failure at all.
    return std::max(1, kind == Kind::Address ? m_options.AddressLockFailures
                                             : m_options.DeviceLockFailures);
}

int TLoginThrottle::counted(const Entry& e, Kind kind)
{
    // A device's and a lane's attempts count from their turn on, or guesses
    // sent at once would all be checked before the first failed. An
    // address's wait counts its failures alone: eighty handhelds behind one
    // router log in at once.
    return e.failures + (kind == Kind::Address ? 0 : e.pending);
}

QList<TLoginThrottle::Keys> TLoginThrottle::keysOf(const TLoginAttempt& attempt)
{
    // Admit, Failed, Passed and releaseTurns each build this list anew from the attempt. Its host,
    // device, name and Vouched must therefore stay as Admit left them, or a count is taken from an
    // entry that never got it.
    QList<Keys> keys{{throttleAddressKey(attempt.Host), Kind::Address},
                     {throttleDeviceKey(attempt.Host, attempt.DeviceID), Kind::Device}};
    if (checksSecret(attempt) && attempt.Vouched)
        keys.append({vouchedLaneKey(attempt), Kind::VouchedSecret});
    return keys;
}

QString TLoginThrottle::streamKey(const TLoginAttempt& attempt)
{
    // Vouched attempts have this key too: they do not queue in the stream, but Failed adds their
    // failures to its alert count.
    return attempt.Shared ? QStringLiteral("S:")
                          : QStringLiteral("N:") + throttleAccount(attempt.Account);
}

// Brings an entry up to date and returns true when it holds nothing more, so that it may be
// dropped. recordOf relies on the same answer to decide whether a key is worth a row.
bool TLoginThrottle::settle(Entry& e, Kind kind, Clock::time_point now) const
{
    // Failures go all at once after a quiet time longer than ForgetMs, and not while a lock still
    // runs. lastFailure and everFailed stay, as failedLately needs them.
    if (e.failures > 0 && now - e.lastFailure > milliseconds(m_options.ForgetMs) &&
        e.lockedUntil <= now)
        e.failures = 0;
    // An address that failed is kept for AddressMemoryMs even with its count at zero, or it would
    // rank as a new one in the queues.
    const bool remembered = kind == Kind::Address && e.everFailed &&
                            now - e.lastFailure < milliseconds(m_options.AddressMemoryMs);
    return e.failures == 0 && e.pending == 0 && e.nextTurn <= now && e.lockedUntil <= now &&
           !remembered;
}

void TLoginThrottle::decay(Stream& s, Clock::time_point now) const
{
    if (now > s.decayedAt && s.failures > 0) {
        // The count halves per StrangerHalfLifeMs: with a half-life of ten minutes, 4 failures are
        // 1 after twenty.
        const double halves = std::chrono::duration<double, std::milli>(now - s.decayedAt).count() /
                              double(std::max<qint64>(1, m_options.StrangerHalfLifeMs));
        s.failures *= std::exp2(-halves);
        // Halving alone would leave a tiny rest for very long, while prune and recordOf test for
        // exactly 0 before they let a stream go.
        if (s.failures < 1e-3)
            s.failures = 0;
    }
    // The moment never moves back, or a call with an earlier time would make the same stretch fade
    // twice.
    s.decayedAt = std::max(s.decayedAt, now);
}

// The budget pays for the turns of addresses that failed lately, one each (see grant). It regains
// 1 per KnownEveryMs, in fractions, and holds KnownBurst at most.
void TLoginThrottle::refill(Stream& s, Clock::time_point now) const
{
    const double burst = std::max(1, m_options.KnownBurst);
    // A new stream starts with a full budget, which is why prune may drop one whose budget is
    // full.
    if (!s.budgetSet) {
        s.budget = burst;
        s.budgetSet = true;
    } else if (now > s.budgetAt) {
        // With KnownEveryMs at 2000, a budget of 0.5 grows to 2 in 3000 ms, if the burst allows
        // that much.
        s.budget = std::min(
            burst, s.budget + std::chrono::duration<double, std::milli>(now - s.budgetAt).count() /
                                  double(std::max<qint64>(1, m_options.KnownEveryMs)));
    }
    s.budgetAt = std::max(s.budgetAt, now);
}

bool TLoginThrottle::failedLately(const QByteArray& host, Clock::time_point now) const
{
    // An address without an entry counts as one that never failed. settle keeps the entry for the
    // same AddressMemoryMs, so the answer normally lasts that long.
    auto it = m_entries.constFind(throttleAddressKey(host));
    return it != m_entries.constEnd() && it->everFailed &&
           now - it->lastFailure < milliseconds(m_options.AddressMemoryMs);
}

// The smaller rank goes first. Addresses without a late failure come before the others, then those
// with fewer attempts waiting, so that sending many at once wins no more turns; then the longest
// wait decides, and last the order of arrival.
bool TLoginThrottle::Rank::operator<(const Rank& o) const
{
    if (failedLately != o.failedLately)
        return !failedLately;
    if (waiting != o.waiting)
        return waiting < o.waiting;
    if (since != o.since)
        return since < o.since;
    return arrived < o.arrived;
}

TLoginThrottle::Rank TLoginThrottle::rankOf(const Stream& s, const Ticket& t,
                                            Clock::time_point now) const
{
    const auto it = s.hosts.constFind(t.host);
    // An address the stream does not know yet is ranked as if its one attempt were already
    // waiting; Admit needs this to weigh a newcomer before ask has entered it.
    if (it == s.hosts.constEnd())
        return {failedLately(t.host, now), 1, t.arrived, t.arrived};
    // An address whose last turn was used up has no starting time of its own, so the ticket's
    // arrival stands in for it.
    return {failedLately(t.host, now), std::max(1, it->waiting),
            it->sinceSet ? it->since : t.arrived, t.arrived};
}

// Notes one more attempt of the address waiting in the stream. Each call is matched by one
// stopWaiting, when the ticket gets its turn, is evicted or is dropped while waiting.
void TLoginThrottle::ask(Stream& s, const QByteArray& host, Clock::time_point now)
{
    auto it = s.hosts.find(host);
    if (it == s.hosts.end()) {
        if (s.hosts.size() >= kThrottleMaxServed) {
            // The address asked least lately, and waiting for nothing, goes.
            auto oldest = s.hosts.end();
            for (auto h = s.hosts.begin(); h != s.hosts.end(); ++h)
                if (h->waiting == 0 && (oldest == s.hosts.end() || h->lastSeen < oldest->lastSeen))
                    oldest = h;
            // If every address kept has an attempt waiting, none goes and the table grows past its
            // bound; the length of the queue then limits it.
            if (oldest != s.hosts.end())
                s.hosts.erase(oldest);
        }
        it = s.hosts.insert(host, Stream::Asking());
    }
    // A device told to try again keeps its place if it does so soon; one
    // that gave up long ago starts afresh.
    if (it->waiting == 0 && (!it->sinceSet || now - it->lastSeen > kThrottleKeepPlace)) {
        it->since = now;
        it->sinceSet = true;
    }
    ++it->waiting;
    it->lastSeen = now;
}

void TLoginThrottle::stopWaiting(Stream& s, const QByteArray& host, Clock::time_point now,
                                 bool took)
{
    auto it = s.hosts.find(host);
    if (it == s.hosts.end())
        return;
    if (it->waiting > 0)
        --it->waiting;
    it->lastSeen = now;
    if (took) {
        // A turn taken uses up the place in line. Without this, the address with the oldest
        // starting time would win again and again against others of equal rank.
        it->sinceSet = false;
        // Its next attempt waits from then on.
        if (it->waiting > 0) {
            it->since = now;
            it->sinceSet = true;
        }
    }
}

// Hands out the turns that are due, each to the best ranked ticket that may go now. It serves the
// whole queue, so a call made for one attempt may give the turn to another, which finds out at its
// next Claim.
void TLoginThrottle::grant(Stream& s, Clock::time_point now)
{
    // Both come first: streamWait reads the faded failures, and the loop compares the budget.
    decay(s, now);
    refill(s, now);
    // While the wait is zero the slot stays at now and the loop goes on. With 5 free and no
    // failures, five tickets pass at once; the fifth makes five pending, which earns a wait and
    // moves the slot ahead.
    while (s.nextSlot <= now) {
        auto best = s.waiting.end();
        Rank bestRank{};
        for (auto it = s.waiting.begin(); it != s.waiting.end(); ++it) {
            const Ticket& t = m_tickets[*it];
            // The turn of its own address or device has not come yet, though the stream has a
            // slot.
            if (t.notBefore > now)
                continue;
            const Rank rank = rankOf(s, t, now);
            // Passed over rather than ending the search: a ticket from an address without failures
            // needs no budget and may still take the slot.
            if (rank.failedLately && s.budget < 1)
                continue;
            if (best == s.waiting.end() || rank < bestRank) {
                best = it;
                bestRank = rank;
            }
        }
        if (best == s.waiting.end())
            return;
        Ticket& t = m_tickets[*best];
        // The ticket leaves the queue but stays in m_tickets, marked, until Admit or Claim picks
        // it up.
        t.state = Ticket::Granted;
        s.waiting.erase(best);
        stopWaiting(s, t.host, now, true);
        // Counted before streamWait is asked, as the check just granted is part of what sets the
        // next wait.
        ++s.pending;
        if (bestRank.failedLately)
            s.budget -= 1;
        s.nextSlot = now + streamWait(s);
    }
}

// The earliest moment the ticket could get a turn. It is an estimate, since better ranked tickets
// may come first. Admit and Claim call it after grant, so the budget it reads is up to date.
Clock::time_point TLoginThrottle::nextChance(const Stream& s, const Ticket& t,
                                             Clock::time_point now) const
{
    Clock::time_point at = std::max({now, s.nextSlot, t.notBefore});
    // The time until the budget is back at a whole turn: with 0.25 left and KnownEveryMs at 2000,
    // 0.75 is missing, which takes 1500 ms.
    if (failedLately(t.host, now) && s.budget < 1)
        at = std::max(at, now + milliseconds(qint64(
                                    std::ceil((1 - s.budget) * double(m_options.KnownEveryMs)))));
    return at;
}

// True when the address failed lately, or when the secret's stream is at the point where its waits
// begin. Without a stream, as for a vouched device, the address alone decides.
bool TLoginThrottle::contested(const Stream* s, const QByteArray& host, Clock::time_point now) const
{
    return failedLately(host, now) ||
           (s && throttleWhole(s->failures) + s->pending >= m_options.AccountFreeFailures);
}

void TLoginThrottle::touch(const QString& key)
{
    // Just the key is noted. TakeChanges looks up its state later, so a key may be touched before
    // or after its entry is removed; what is gone by then becomes a delete.
    m_changed.insert(key);
}

// Drops what no longer holds anything once the tables pass a threshold, and past the hard bounds
// also what is merely remembered. It removes table entries, so Admit runs it before taking any
// pointer or reference into them.
void TLoginThrottle::prune(Clock::time_point now)
{
    if (m_entries.size() + m_streams.size() <= std::max(kPruneAbove, m_pruneAbove))
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Entries carry no kind of their own; whatever is neither an address nor a device is a
        // vouched lane.
        const Kind kind = it.key().startsWith(QLatin1String("A:"))   ? Kind::Address
                          : it.key().startsWith(QLatin1String("D:")) ? Kind::Device
                                                                     : Kind::VouchedSecret;
        if (settle(it.value(), kind, now)) {
            // Devices are not stored, so there is no row to delete for them.
            if (kind != Kind::Device)
                touch(it.key());
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        Stream& s = it.value();
        decay(s, now);
        refill(s, now);
        // Addresses with nothing waiting go once their place in line has lapsed anyway.
        for (auto h = s.hosts.begin(); h != s.hosts.end();)
            h = h->waiting == 0 && now - h->lastSeen > kThrottleKeepPlace ? s.hosts.erase(h)
                                                                          : std::next(h);
        // With the failures gone, the slot past and the budget full, a stream made anew later
        // would grant its turns just the same.
        if (s.failures == 0 && s.pending == 0 && s.waiting.empty() && s.nextSlot <= now &&
            s.budget >= std::max(1, m_options.KnownBurst)) {
            // Streams of names not known to exist are not recorded, so no row needs deleting.
            if (s.known)
                touch(it.key());
            it = m_streams.erase(it);
        } else {
            ++it;
        }
    }
    // Past the most the tables keep, what is only remembered goes, the
    // oldest first: addresses that failed lately (they take their turns as
    // new ones again) and the counts of names nobody has (a guesser making
    // up names and addresses by the thousand grows nothing without end).
    if (m_entries.size() > kThrottleMostKept) {
        std::vector<std::pair<Clock::time_point, QString>> remembered;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            if (it.key().startsWith(QLatin1String("A:")) && it->failures == 0 && it->pending == 0 &&
                it->lockedUntil <= now && it->nextTurn <= now)
                remembered.emplace_back(it->lastFailure, it.key());
        std::sort(remembered.begin(), remembered.end());
        // Stops at three quarters of the bound, 49152 of 65536, so that the next few new addresses
        // do not set off the sorting again.
        for (const auto& [at, key] : remembered) {
            if (m_entries.size() <= kThrottleMostKept * 3 / 4)
                break;
            m_entries.remove(key);
            touch(key);
        }
    }
    if (m_streams.size() > kThrottleMostKept / 4) {
        std::vector<std::pair<double, QString>> unknown;
        // Streams with a check under way or a queue are left alone, because attempts still refer
        // to them. The rest go fewest failures first, from above 16384 down to 8192.
        for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it)
            if (!it->known && it->pending == 0 && it->waiting.empty())
                unknown.emplace_back(it->failures, it.key());
        std::sort(unknown.begin(), unknown.end());
        for (const auto& [failures, key] : unknown) {
            if (m_streams.size() <= kThrottleMostKept / 8)
                break;
            m_streams.remove(key);
        }
    }
    // What still holds something is looked at again only once the tables
    // doubled: a flood of made-up device IDs never has every attempt walk
    // the whole table under the lock.
    m_pruneAbove = std::min<qsizetype>(2 * (m_entries.size() + m_streams.size()),
                                       kThrottleMostKept + kThrottleMostKept / 4);
}

bool TLoginThrottle::vouches(const QString& key, Clock::time_point now) const
{
    auto it = m_vouched.constFind(key);
    // Age alone ends a pass; one exactly VouchMs old still holds.
    return it != m_vouched.constEnd() && now - *it <= milliseconds(m_options.VouchMs);
}

void TLoginThrottle::vouch(const QString& key, Clock::time_point now)
{
    auto it = m_vouched.find(key);
    if (it != m_vouched.end()) {
        if (now - *it >= kThrottleVouchRewrite)
            touch(kThrottlePassPrefix + key);
        *it = now;
        return;
    }
    if (m_vouched.size() >= kMaxVouched) {
        auto oldest = std::min_element(m_vouched.begin(), m_vouched.end());
        // The key is read before the erase, which ends the iterator; the touch makes TakeChanges
        // delete the stored pass as well.
        touch(kThrottlePassPrefix + oldest.key());
        m_vouched.erase(oldest);
    }
    m_vouched.insert(key, now);
    touch(kThrottlePassPrefix + key);
}

// Decides on a new attempt: refuse it, have it retried, hold it or let it go. Only an attempt held
// or let go is counted as pending, and that one must end in Failed, Passed or Abandoned; one
// turned away here leaves nothing to give back.
TLoginThrottle::TDecision TLoginThrottle::Admit(TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    prune(now);
    // 0 stands for no ticket, in Claim as in releaseTurns.
    attempt.Ticket = 0;
    attempt.Granted = false;
    // A tablet that holds its token proved the download password; a device
    // whose pass of the secret is remembered proved it on this address. A
    // user's token vouches for no name, nor does another user's pass:
    // whoever proved one password, or the download password, has not proved
    // another user's.
    attempt.Vouched =
        checksSecret(attempt) &&
        ((attempt.Shared && attempt.HoldsToken) ||
         vouches(throttleVouchKey(attempt.Host, attempt.DeviceID, attempt.Shared, attempt.Account),
                 now));
    // Built after Vouched is set, since that decides whether the vouched lane is among the keys.
    const QList<Keys> keys = keysOf(attempt);
    TDecision decision;
    Clock::time_point turn = now;
    bool full = false;
    // This first pass looks without counting. The pending counts go up further down, once no
    // refusal can follow, so a refused attempt needs no undoing.
    for (const Keys& k : keys) {
        auto it = m_entries.find(k.key);
        if (it == m_entries.end())
            continue;
        Entry& e = *it;
        // Failures past their time must go before they are compared, or an old count would refuse
        // a device that has been quiet long enough.
        settle(e, k.kind, now);
        if (e.lockedUntil > now) {
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(throttleUntil(e.lockedUntil, now));
            return decision;
        }
        // Attempts still being checked count towards the lock they may
        // earn: past it the next is refused as by the lock.
        if (e.failures + e.pending >= lockAfter(k.kind)) {
            // With a lock after 10, an entry with 7 failures and 3 checks under way refuses the
            // next attempt. No lock is set yet, so the message names its full length.
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(milliseconds(m_options.LockMs));
            return decision;
        }
        // Noted rather than returned at once, because a lock found on the device's key must still
        // win over a retry.
        if (k.kind == Kind::Address && e.pending >= std::max(1, m_options.MaxPendingPerAddress))
            full = true;
        // The latest turn among the keys holds: an attempt waits until its address, its device and
        // its lane all allow it.
        turn = std::max(turn, e.nextTurn);
    }
    if (full) {
        decision.What = TDecision::Retry;
        // Kept between 10 and 1000 ms, so that a first wait set to 0 causes no busy retrying and a
        // long one no needless delay.
        decision.At = now + milliseconds(std::clamp(m_options.FirstWaitMs, 10, 1000));
        return decision;
    }
    // Longer than an attempt may be held, so the device is told the wait and its connection is not
    // kept.
    if (turn - now > milliseconds(m_options.MaxHoldMs)) {
        decision.What = TDecision::Refuse;
        decision.Message = WaitMessage(throttleUntil(turn, now));
        return decision;
    }
    // A device never seen takes its turn in its secret's stream.
    Stream* stream = nullptr;
    // A vouched attempt keeps the null pointer and skips the queue: guesses by strangers do not
    // delay it.
    if (checksSecret(attempt) && !attempt.Vouched) {
        stream = &m_streams[streamKey(attempt)];
        decay(*stream, now);
        refill(*stream, now);
        if (qsizetype(stream->waiting.size()) >= std::max(1, m_options.MaxWaitingPerSecret)) {
            // Full: the newcomer takes the place of the one whose turn would
            // come last, if its own would come before; else it is refused.
            const Ticket newcomer{QString(), attempt.Host, now, turn, Ticket::Waiting};
            auto worst = stream->waiting.end();
            Rank worstRank{};
            for (auto it = stream->waiting.begin(); it != stream->waiting.end(); ++it) {
                const Rank rank = rankOf(*stream, m_tickets[*it], now);
                if (worst == stream->waiting.end() || worstRank < rank) {
                    worst = it;
                    worstRank = rank;
                }
            }
            // An equal rank is refused too, so a newcomer displaces nobody without a better claim.
            if (!(rankOf(*stream, newcomer, now) < worstRank)) {
                decision.What = TDecision::Refuse;
                decision.Message = GuessedMessage(
                    attempt.Shared, std::max(throttleUntil(stream->nextSlot, now),
                                             milliseconds(m_options.StrangerMaxWaitMs)));
                return decision;
            }
            // The ticket itself stays, marked, so that the Claim of the attempt that lost its
            // place can tell it was evicted. Its address keeps its starting time, as it took no
            // turn.
            m_tickets[*worst].state = Ticket::Evicted;
            stopWaiting(*stream, m_tickets[*worst].host, now, false);
            stream->waiting.erase(worst);
        }
    }
    // The attempt takes its turn: the next one of the address, the device
    // or the vouched lane comes after it, by the wait the failures so far
    // have earned (attempts still being checked among them where they
    // count).
    for (const Keys& k : keys) {
        // A key met for the first time gets its entry here.
        Entry& e = m_entries[k.key];
        settle(e, k.kind, now);
        ++e.pending;
        // Reckoned after the pending count went up. A device with 2 failures and 3 free ones is at
        // 3 with this attempt, so the next one already waits FirstWaitMs after this one's turn.
        e.nextTurn = turn + waitAfter(counted(e, k.kind), k.kind);
    }
    // Asked before grant, so that the attempt's own check does not make its secret look contested.
    decision.Contested = contested(stream, attempt.Host, now);
    if (!stream) {
        // Without a stream the turns of the keys decide alone.
        decision.What = turn > now ? TDecision::Hold : TDecision::Go;
        decision.At = turn;
        return decision;
    }
    const quint64 id = ++m_nextTicket;
    m_tickets.insert(id, Ticket{streamKey(attempt), attempt.Host, now, turn, Ticket::Waiting});
    stream->waiting.push_back(id);
    ask(*stream, attempt.Host, now);
    // Ticket, queue and address must all be in place before this call, since grant may pick the
    // new ticket at once; it may as well pick one that waited longer.
    grant(*stream, now);
    if (m_tickets[id].state == Ticket::Granted) {
        m_tickets.remove(id);
        attempt.Granted = true;
        decision.What = TDecision::Go;
        decision.At = now;
        return decision;
    }
    attempt.Ticket = id;
    decision.What = TDecision::Hold;
    // Not beyond the longest hold, even if the chance comes later; at that point Claim turns the
    // attempt away.
    decision.At =
        std::min(nextChance(*stream, m_tickets[id], now), now + milliseconds(m_options.MaxHoldMs));
    return decision;
}

// Asks again for an attempt that Admit held. Unlike a refusal by Admit, one given here leaves the
// pending counts and the ticket in place; Abandoned has to release them.
TLoginThrottle::TDecision TLoginThrottle::Claim(TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    TDecision decision;
    // Refused meanwhile by the failures of the attempts before it.
    for (const QString& key :
         {throttleAddressKey(attempt.Host), throttleDeviceKey(attempt.Host, attempt.DeviceID)}) {
        // The vouched lane is left out because it never locks. No settling is needed either, as a
        // lock that has run out fails the comparison by itself.
        auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd() && it->lockedUntil > now) {
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(throttleUntil(it->lockedUntil, now));
            return decision;
        }
    }
    // Without a ticket the attempt was held merely for the turn of its keys, and that turn was set
    // aside for it in Admit.
    if (attempt.Ticket == 0) {
        decision.At = now;
        return decision;
    }
    auto ticket = m_tickets.find(attempt.Ticket);
    if (ticket == m_tickets.end() || ticket->state == Ticket::Evicted) {
        // Looked up without creating it: the stream may have been pruned since, and a refusal
        // should not bring it back.
        auto stream = m_streams.constFind(streamKey(attempt));
        decision.What = TDecision::Refuse;
        decision.Message = GuessedMessage(
            attempt.Shared, stream == m_streams.constEnd()
                                ? milliseconds(m_options.StrangerMaxWaitMs)
                                : std::max(throttleUntil(stream->nextSlot, now),
                                           milliseconds(m_options.StrangerMaxWaitMs)));
        return decision;
    }
    // prune spares streams with a queue or a pending check, so a ticket still waiting or granted
    // finds the stream it joined.
    Stream& stream = m_streams[ticket->stream];
    decision.Contested = contested(&stream, attempt.Host, now);
    // A ticket granted meanwhile by another attempt's call skips this and is picked up below.
    if (ticket->state == Ticket::Waiting)
        grant(stream, now);
    if (ticket->state == Ticket::Granted) {
        m_tickets.erase(ticket);
        attempt.Ticket = 0;
        attempt.Granted = true;
        decision.At = now;
        return decision;
    }
    const Clock::time_point chance = nextChance(stream, *ticket, now);
    const Clock::time_point giveUp = ticket->arrived + milliseconds(m_options.MaxHoldMs);
    // Counted from the ticket's arrival, not from the last Claim, so asking again does not stretch
    // the hold.
    if (now >= giveUp) {
        decision.What = TDecision::Refuse;
        decision.Message = GuessedMessage(attempt.Shared, throttleUntil(chance, now));
        return decision;
    }
    decision.What = TDecision::Hold;
    // Another attempt took the turn that came: the next is its wait later.
    decision.At = std::clamp(chance, now + milliseconds(10), giveUp);
    return decision;
}

void TLoginThrottle::dropTicket(quint64 id, Clock::time_point now)
{
    auto ticket = m_tickets.find(id);
    if (ticket == m_tickets.end())
        return;
    auto stream = m_streams.find(ticket->stream);
    // A granted or evicted ticket has left the queue and its address's count already; taking it
    // out twice would lower the count of another ticket.
    if (stream != m_streams.end() && ticket->state == Ticket::Waiting) {
        std::erase(stream->waiting, id);
        stopWaiting(*stream, ticket->host, now, false);
    }
    m_tickets.erase(ticket);
}

// Takes back what Admit counted for an attempt that ended without an answer about its secret. The
// nextTurn of the keys is left alone, so an abandoned attempt has still used its turn. It must not
// run for an attempt Admit turned away, or it would lower the counts of others.
void TLoginThrottle::releaseTurns(TLoginAttempt& attempt, Clock::time_point now)
{
    for (const Keys& k : keysOf(attempt)) {
        auto it = m_entries.find(k.key);
        if (it != m_entries.end() && it->pending > 0)
            --it->pending;
    }
    if (attempt.Ticket != 0) {
        dropTicket(attempt.Ticket, now);
        attempt.Ticket = 0;
    }
    if (attempt.Granted) {
        auto stream = m_streams.find(streamKey(attempt));
        if (stream != m_streams.end() && stream->pending > 0) {
            --stream->pending;
            // With one check fewer the wait may be shorter, so the slot may move nearer; the
            // minimum keeps it from moving further off. The budget spent on the turn is not
            // returned.
            stream->nextSlot = std::min(stream->nextSlot, now + streamWait(*stream));
        }
        attempt.Granted = false;
    }
}

QString TLoginThrottle::LockRefusal(const QByteArray& host, const QString& deviceID,
                                    Clock::time_point now) const
{
    // Merely looks: it counts nothing and leaves the entries unsettled. An empty string means that
    // neither the address nor the device is locked.
    QMutexLocker lock(&m_lock);
    for (const QString& key : {throttleAddressKey(host), throttleDeviceKey(host, deviceID)}) {
        auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd() && it->lockedUntil > now)
            return LockedMessage(throttleUntil(it->lockedUntil, now));
    }
    return QString();
}

// Turns a pending check into a failure on each of the attempt's keys, and in the secret's stream
// if it had a turn there. Returns an alert when the guessing is worth telling of. knownSecret says
// that the secret exists; without it, neither the lane nor a stream not yet known is marked for
// storing.
std::optional<TLoginGuessAlert> TLoginThrottle::Failed(TLoginAttempt& attempt,
                                                       Clock::time_point now, bool knownSecret)
{
    QMutexLocker lock(&m_lock);
    bool guessed = false;
    for (const Keys& k : keysOf(attempt)) {
        Entry& e = m_entries[k.key];
        settle(e, k.kind, now);
        if (e.pending > 0)
            --e.pending;
        // What leaves pending enters failures, so for a device or a lane the sum that sets the
        // wait stays the same.
        ++e.failures;
        e.lastFailure = now;
        e.everFailed = true;
        // The wait runs afresh from the failure, but does not cut short a later turn already given
        // to attempts admitted since.
        e.nextTurn = std::max(e.nextTurn, now + waitAfter(counted(e, k.kind), k.kind));
        if (e.failures >= lockAfter(k.kind))
            e.lockedUntil = now + milliseconds(m_options.LockMs);
        // Devices are not stored, and lanes only for secrets that exist, so made-up names do not
        // fill the table.
        if (k.kind == Kind::Address || (k.kind == Kind::VouchedSecret && knownSecret))
            touch(k.key);
        if (k.kind == Kind::VouchedSecret)
            guessed = e.failures >= m_options.VouchedFreeFailures;
    }
    if (!checksSecret(attempt))
        return std::nullopt;
    const QString key = streamKey(attempt);
    Stream& s = m_streams[key];
    // Before the new failure is added, or it would fade for the time since the last reckoning,
    // before it happened.
    decay(s, now);
    // Once known, a stream stays known, even if a later call says otherwise.
    s.known = s.known || knownSecret;
    // Failures of vouched devices stay in their own lane: typing errors on a known device do not
    // slow down strangers.
    if (attempt.Granted) {
        attempt.Granted = false;
        if (s.pending > 0)
            --s.pending;
        s.failures += 1;
        // The wait until the next turn counts from the failure, not from the moment the check was
        // granted.
        s.nextSlot = std::max(s.nextSlot, now + streamWait(s));
        guessed = throttleWhole(s.failures) >= m_options.AccountFreeFailures;
        if (s.known)
            touch(key);
    }
    // What the station is told of: failures of either lane, the addresses
    // they came from.
    if (s.alertFailures == 0 || now - s.alertSince > kThrottleAlertQuiet) {
        s.alertFailures = 0;
        s.alertHosts.clear();
        s.alertSince = now;
    }
    ++s.alertFailures;
    if (s.alertHosts.size() < kThrottleAlertHosts)
        s.alertHosts.insert(attempt.Host);
    // An alert needs a secret that exists, enough failures for waits to have begun in the lane
    // concerned, and AlertEveryMs since the last alert. Failures held back here stay counted for a
    // later one.
    if (!s.known || !guessed ||
        (s.lastAlert && now - *s.lastAlert < milliseconds(m_options.AlertEveryMs)))
        return std::nullopt;
    TLoginGuessAlert alert;
    alert.Shared = attempt.Shared;
    alert.Account = attempt.Account.left(128);
    alert.Failures = s.alertFailures;
    alert.Addresses = int(s.alertHosts.size());
    alert.Span = std::chrono::duration_cast<milliseconds>(now - s.alertSince);
    s.lastAlert = now;
    // With the count at zero, the next failure also starts a new span, so no alert repeats what an
    // earlier one told.
    s.alertFailures = 0;
    s.alertHosts.clear();
    return alert;
}

// Clears the device's record and remembers its pass. The failures of the address, the lane and the
// stream stay and fade with time, so one right password does not wipe out the guesses made beside
// it.
void TLoginThrottle::Passed(TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    // Another attempt of the device still being checked goes on counting.
    auto device = m_entries.find(throttleDeviceKey(attempt.Host, attempt.DeviceID));
    if (device != m_entries.end()) {
        // The fresh entry drops failures, waits and lock; this attempt is taken off, and the other
        // checks are carried over.
        const int others = std::max(0, device->pending - 1);
        *device = Entry();
        device->pending = others;
    }
    for (const Keys& k : keysOf(attempt)) {
        if (k.kind == Kind::Device)
            continue;
        auto it = m_entries.find(k.key);
        if (it != m_entries.end() && it->pending > 0)
            --it->pending;
    }
    // The check counted as a failure while it ran; now that it passed, it no longer does.
    if (attempt.Granted) {
        auto stream = m_streams.find(streamKey(attempt));
        if (stream != m_streams.end() && stream->pending > 0)
            --stream->pending;
        attempt.Granted = false;
    }
    // From now on Admit finds the pass and lets the device use the vouched lane, but only from
    // this address and for this secret.
    if (checksSecret(attempt))
        vouch(throttleVouchKey(attempt.Host, attempt.DeviceID, attempt.Shared, attempt.Account),
              now);
}

void TLoginThrottle::Abandoned(TLoginAttempt& attempt, Clock::time_point now)
{
    // For attempts held or let go whose secret was never judged, such as one that Claim refused.
    QMutexLocker lock(&m_lock);
    releaseTurns(attempt, now);
}

// Takes m_lock itself, so it must not be called with the lock held: a QMutex is not recursive by
// default.
TLoginThrottle::TState TLoginThrottle::stateOf(const QString& key, Kind kind,
                                               Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    TState state;
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return state;
    // A copy is settled, so asking for the state changes nothing in the table.
    Entry e = *it;
    settle(e, kind, now);
    // Pending checks are included for addresses too, as in the lock test of Admit, though an
    // address's wait leaves them out.
    state.Failures = e.failures + e.pending;
    state.Locked = e.lockedUntil > now;
    state.Wait = throttleUntil(e.nextTurn, now);
    return state;
}

TLoginThrottle::TState TLoginThrottle::AddressState(const QByteArray& host,
                                                    Clock::time_point now) const
{
    return stateOf(throttleAddressKey(host), Kind::Address, now);
}

TLoginThrottle::TState TLoginThrottle::DeviceState(const QByteArray& host, const QString& deviceID,
                                                   Clock::time_point now) const
{
    return stateOf(throttleDeviceKey(host, deviceID), Kind::Device, now);
}

TLoginThrottle::TState TLoginThrottle::AccountState(const QString& account, Clock::time_point now,
                                                    bool vouched) const
{
    // A made-up attempt with just the name, so that the keys are built by the same functions as in
    // Admit.
    TLoginAttempt attempt;
    attempt.Account = account;
    return secretState(attempt, now, vouched);
}

TLoginThrottle::TState TLoginThrottle::SharedState(Clock::time_point now, bool vouched) const
{
    TLoginAttempt attempt;
    attempt.Shared = true;
    return secretState(attempt, now, vouched);
}

TLoginThrottle::TState TLoginThrottle::secretState(const TLoginAttempt& attempt,
                                                   Clock::time_point now, bool vouched) const
{
    // Answered before the lock is taken, because stateOf takes it.
    if (vouched)
        return stateOf(vouchedLaneKey(attempt), Kind::VouchedSecret, now);
    QMutexLocker lock(&m_lock);
    TState state;
    auto it = m_streams.constFind(streamKey(attempt));
    if (it == m_streams.constEnd())
        return state;
    // Faded on a copy; the stored count is left for the next call that changes it.
    Stream s = *it;
    decay(s, now);
    state.Failures = throttleWhole(s.failures) + s.pending;
    state.Wait = throttleUntil(s.nextSlot, now);
    state.Waiting = int(s.waiting.size());
    return state;
}

bool TLoginThrottle::Vouches(const QByteArray& host, const QString& deviceID, bool shared,
                             Clock::time_point now, const QString& account) const
{
    QMutexLocker lock(&m_lock);
    return vouches(throttleVouchKey(host, deviceID, shared, account), now);
}

// ---- what outlives a restart

std::optional<TLoginThrottle::TRecord> TLoginThrottle::recordOf(const QString& key,
                                                                Clock::time_point now) const
{
    // Turns the state behind a key into durations from now. An empty result means that nothing is
    // worth keeping, and TakeChanges makes a delete of it.
    TRecord r;
    r.Key = key;
    if (key.startsWith(kThrottlePassPrefix)) {
        auto it = m_vouched.constFind(key.mid(kThrottlePassPrefix.size()));
        if (it == m_vouched.constEnd() || now - *it > milliseconds(m_options.VouchMs))
            return std::nullopt;
        r.AgeMs = throttleMsBetween(*it, now);
        return r;
    }
    if (key.startsWith(QLatin1String("S:")) || key.startsWith(QLatin1String("N:"))) {
        auto it = m_streams.constFind(key);
        // Counts for names not known to exist stay in memory, so a guesser cannot fill the table
        // with them.
        if (it == m_streams.constEnd() || !it->known)
            return std::nullopt;
        Stream s = *it;
        decay(s, now);
        refill(s, now);
        // A stream back at its starting state needs no row, as a new one would be the same.
        if (s.failures == 0 && s.nextSlot <= now && s.budget >= std::max(1, m_options.KnownBurst))
            return std::nullopt;
        r.Failures = s.failures;
        r.Budget = s.budget;
        r.WaitMs = throttleUntil(s.nextSlot, now).count();
        return r;
    }
    // Device keys do not get here: touch is not called for them and Records leaves them out. What
    // is no address is therefore a vouched lane.
    const Kind kind = key.startsWith(QLatin1String("A:")) ? Kind::Address : Kind::VouchedSecret;
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    Entry e = *it;
    // Checks under way end with the process. Stored as pending, they would never be given back
    // after a restart.
    e.pending = 0;
    if (settle(e, kind, now))
        return std::nullopt;
    r.Failures = e.failures;
    r.WaitMs = throttleUntil(e.nextTurn, now).count();
    r.LockMs = throttleUntil(e.lockedUntil, now).count();
    // -1 marks an entry without any failure; Restore takes 0 or more as the age of the last one.
    r.AgeMs = e.everFailed ? throttleMsBetween(e.lastFailure, now) : -1;
    return r;
}

QList<TLoginThrottle::TRecord> TLoginThrottle::Records(Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    QList<TRecord> records;
    QStringList keys;
    // Keys are collected first and looked up afterwards, so each record goes through the same
    // tests as in TakeChanges. The list of changes is left as it is.
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        if (!it.key().startsWith(QLatin1String("D:")))
            keys << it.key();
    for (auto it = m_streams.constBegin(); it != m_streams.constEnd(); ++it)
        keys << it.key();
    for (auto it = m_vouched.constBegin(); it != m_vouched.constEnd(); ++it)
        keys << kThrottlePassPrefix + it.key();
    for (const QString& key : std::as_const(keys))
        if (const auto r = recordOf(key, now))
            records << *r;
    return records;
}

TLoginThrottle::TChanges TLoginThrottle::TakeChanges(Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    TChanges changes;
    // A key changed many times since the last call gives one record, with its state as of now.
    for (const QString& key : std::as_const(m_changed)) {
        if (const auto r = recordOf(key, now))
            changes.Write << *r;
        else
            changes.Drop << key;
    }
    // Cleared under the same lock that covered the reading, so a change made afterwards falls to
    // the next call and is not lost.
    m_changed.clear();
    return changes;
}

// Puts records back as times on the monotonic clock, elapsedMs after they were written. All
// records of one call share that elapsed time, which is why Load groups them by stamp.
void TLoginThrottle::Restore(const QList<TRecord>& records, qint64 elapsedMs, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    // A negative time away counts as none, so waits are kept in full.
    const qint64 away = std::max<qint64>(0, elapsedMs);
    // What was left of a wait or a lock less the time away, never more than
    // the longest such could be (a record from a clock gone wrong).
    const auto left = [&](qint64 ms, qint64 most) {
        // A wait of 5000 ms with 2000 away leaves 3000 from now; with 9000 away it is over and
        // gives now itself.
        return now + milliseconds(std::clamp<qint64>(ms - away, 0, most));
    };
    // A key whose prefix matches none of the branches is passed over.
    for (const TRecord& r : records) {
        if (r.Key.startsWith(kThrottlePassPrefix)) {
            // The pass goes on ageing while the server is down; past VouchMs it is not taken back.
            const qint64 age = std::max<qint64>(0, r.AgeMs) + away;
            if (age <= m_options.VouchMs && m_vouched.size() < kMaxVouched)
                m_vouched.insert(r.Key.mid(kThrottlePassPrefix.size()), now - milliseconds(age));
        } else if (r.Key.startsWith(QLatin1String("S:")) || r.Key.startsWith(QLatin1String("N:"))) {
            Stream& s = m_streams[r.Key];
            // Only streams of known secrets are recorded, so a stored one is known.
            s.known = true;
            // The same fading as in decay, over the time away: 4 failures after two half-lives
            // come back as 1.
            s.failures = std::max(0.0, r.Failures) *
                         std::exp2(-double(away) /
                                   double(std::max<qint64>(1, m_options.StrangerHalfLifeMs)));
            s.decayedAt = now;
            s.budgetSet = true;
            // The budget is credited for the time away as refill would do, and held between 0 and
            // the burst whatever the row says.
            s.budget = std::clamp(
                r.Budget + double(away) / double(std::max<qint64>(1, m_options.KnownEveryMs)), 0.0,
                double(std::max(1, m_options.KnownBurst)));
            s.budgetAt = now;
            s.nextSlot = left(r.WaitMs, m_options.StrangerMaxWaitMs);
        } else if (r.Key.startsWith(QLatin1String("A:")) ||
                   r.Key.startsWith(QLatin1String("NV:")) ||
                   r.Key.startsWith(QLatin1String("SV:"))) {
            Entry& e = m_entries[r.Key];
            // Stored as a fraction-capable number because streams share the column; entries count
            // whole failures.
            e.failures = std::max(0, int(std::lround(r.Failures)));
            e.nextTurn = left(r.WaitMs, m_options.MaxWaitMs);
            e.lockedUntil = left(r.LockMs, m_options.LockMs);
            e.everFailed = r.AgeMs >= 0;
            // Set back by the age at writing plus the time away, so ForgetMs and AddressMemoryMs
            // run on as if there had been no restart.
            if (e.everFailed)
                e.lastFailure = now - milliseconds(r.AgeMs + away);
        }
    }
}
