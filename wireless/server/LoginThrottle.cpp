#include "LoginThrottle.h"

#include <algorithm>
#include <limits>

namespace {

using std::chrono::milliseconds;

QString throttleAddressKey(const QByteArray& host)
{
    return QStringLiteral("A:") + QString::fromLatin1(host.toHex());
}

QString throttleDeviceKey(const QByteArray& host, const QString& deviceID)
{
    // A device ID longer than any device sends is one device all the same.
    return QStringLiteral("D:") + QString::fromLatin1(host.toHex()) + QLatin1Char('/') +
           deviceID.left(128);
}

// The count of a secret: a user's password by its login name, or the
// download password; strangers and devices vouched for apart.
QString throttleSecretKey(const TLoginAttempt& attempt, bool vouched)
{
    const QString lane = vouched ? QStringLiteral("V:") : QStringLiteral(":");
    if (attempt.Shared)
        return QStringLiteral("S") + lane;
    return QStringLiteral("N") + lane + attempt.Account.left(128).toLower();
}

QString throttleVouchKey(const QByteArray& host, const QString& deviceID, bool shared)
{
    return (shared ? QStringLiteral("S") : QStringLiteral("U")) +
           QString::fromLatin1(host.toHex()) + QLatin1Char('/') + deviceID.left(128);
}

bool checksSecret(const TLoginAttempt& attempt)
{
    return attempt.Shared || !attempt.Account.isEmpty();
}

// Entries the table holds before it drops those that hold nothing: a
// guesser making up a device ID per attempt is bounded by its address.
constexpr qsizetype kPruneAbove = 4096;
// Passes remembered; past it the oldest is forgotten. Only a pass adds one:
// far more than a restaurant's devices.
constexpr qsizetype kMaxVouched = 16384;

} // namespace

TLoginThrottle::TLoginThrottle(const TLoginThrottleOptions& options)
    : m_options(options)
{
}

QString TLoginThrottle::LockedMessage(milliseconds left)
{
    const qint64 minutes = std::max<qint64>(1, (left.count() + 59999) / 60000);
    return QStringLiteral("登录失败次数太多，已暂停登录，请%1分钟后再试！").arg(minutes);
}

QString TLoginThrottle::WaitMessage(milliseconds wait)
{
    const qint64 seconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
    return QStringLiteral("登录失败次数太多，请%1秒后再试！").arg(seconds);
}

milliseconds TLoginThrottle::waitAfter(int failures, Kind kind) const
{
    const int free = kind == Kind::Address         ? m_options.AddressFreeFailures
                     : kind == Kind::Device        ? m_options.DeviceFreeFailures
                     : kind == Kind::VouchedSecret ? m_options.VouchedFreeFailures
                                                   : m_options.AccountFreeFailures;
    if (failures < free)
        return milliseconds(0);
    const int doublings = std::min(failures - free, 30);
    const qint64 wait = qint64(m_options.FirstWaitMs) << doublings;
    return milliseconds(std::min<qint64>(wait, m_options.MaxWaitMs));
}

int TLoginThrottle::lockAfter(Kind kind) const
{
    if (kind == Kind::Secret || kind == Kind::VouchedSecret)
        return std::numeric_limits<int>::max();
    return std::max(1, kind == Kind::Address ? m_options.AddressLockFailures
                                             : m_options.DeviceLockFailures);
}

int TLoginThrottle::counted(const Entry& e, Kind kind)
{
    // A device's and a secret's attempts count from their turn on, or
    // guesses sent at once from many addresses would all be checked before
    // the first failed. An address's wait counts its failures alone:
    // eighty handhelds behind one router log in at once.
    return e.failures + (kind == Kind::Address ? 0 : e.pending);
}

QList<TLoginThrottle::Keys> TLoginThrottle::keysOf(const TLoginAttempt& attempt)
{
    QList<Keys> keys{{throttleAddressKey(attempt.Host), Kind::Address},
                     {throttleDeviceKey(attempt.Host, attempt.DeviceID), Kind::Device}};
    if (checksSecret(attempt))
        keys.append({throttleSecretKey(attempt, attempt.Vouched),
                     attempt.Vouched ? Kind::VouchedSecret : Kind::Secret});
    return keys;
}

bool TLoginThrottle::settle(Entry& e, Clock::time_point now) const
{
    if (e.failures > 0 && now - e.lastFailure > milliseconds(m_options.ForgetMs) &&
        e.lockedUntil <= now)
        e.failures = 0;
    return e.failures == 0 && e.pending == 0 && e.nextTurn <= now && e.lockedUntil <= now;
}

void TLoginThrottle::prune(Clock::time_point now)
{
    if (m_entries.size() <= std::max(kPruneAbove, m_pruneAbove))
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = settle(it.value(), now) ? m_entries.erase(it) : std::next(it);
    // What still holds something is looked at again only once the table
    // doubled: a flood of made-up device IDs never has every attempt walk
    // the whole table under the lock.
    m_pruneAbove = 2 * m_entries.size();
}

bool TLoginThrottle::vouches(const QString& key, Clock::time_point now) const
{
    auto it = m_vouched.constFind(key);
    return it != m_vouched.constEnd() && now - *it <= milliseconds(m_options.VouchMs);
}

void TLoginThrottle::vouch(const QString& key, Clock::time_point now)
{
    if (!m_vouched.contains(key) && m_vouched.size() >= kMaxVouched) {
        auto oldest = m_vouched.begin();
        for (auto it = m_vouched.begin(); it != m_vouched.end(); ++it)
            if (*it < *oldest)
                oldest = it;
        m_vouched.erase(oldest);
    }
    m_vouched.insert(key, now);
}

TLoginThrottle::TDecision TLoginThrottle::Admit(TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    prune(now);
    // A tablet that holds its token proved the download password; a device
    // whose pass of the kind of secret is remembered proved it on this
    // address. A user's token vouches for no name: whoever proved one
    // password, or the download password, has not proved another user's.
    attempt.Vouched =
        checksSecret(attempt) &&
        ((attempt.Shared && attempt.HoldsToken) ||
         vouches(throttleVouchKey(attempt.Host, attempt.DeviceID, attempt.Shared), now));
    const QList<Keys> keys = keysOf(attempt);
    TDecision decision;
    Clock::time_point turn = now;
    bool full = false;
    for (const Keys& k : keys) {
        auto it = m_entries.find(k.key);
        if (it == m_entries.end())
            continue;
        Entry& e = *it;
        settle(e, now);
        if (e.lockedUntil > now) {
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(std::chrono::ceil<milliseconds>(e.lockedUntil - now));
            return decision;
        }
        // Attempts still being checked count towards the lock they may
        // earn: past it the next is refused as by the lock.
        if (e.failures + e.pending >= lockAfter(k.kind)) {
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(milliseconds(m_options.LockMs));
            return decision;
        }
        if (k.kind == Kind::Address && e.pending >= std::max(1, m_options.MaxPendingPerAddress))
            full = true;
        turn = std::max(turn, e.nextTurn);
    }
    if (full) {
        decision.What = TDecision::Retry;
        decision.At = now + milliseconds(std::clamp(m_options.FirstWaitMs, 10, 1000));
        return decision;
    }
    if (turn - now > milliseconds(m_options.MaxHoldMs)) {
        decision.What = TDecision::Refuse;
        decision.Message = WaitMessage(std::chrono::ceil<milliseconds>(turn - now));
        return decision;
    }
    // The attempt takes its turn: the next one of the address, the device
    // or the secret comes after it, by the wait the failures so far have
    // earned (attempts still being checked among them where they count).
    for (const Keys& k : keys) {
        Entry& e = m_entries[k.key];
        settle(e, now);
        ++e.pending;
        e.nextTurn = turn + waitAfter(counted(e, k.kind), k.kind);
    }
    decision.What = turn > now ? TDecision::Hold : TDecision::Go;
    decision.At = turn;
    return decision;
}

QString TLoginThrottle::LockRefusal(const QByteArray& host, const QString& deviceID,
                                    Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    for (const QString& key : {throttleAddressKey(host), throttleDeviceKey(host, deviceID)}) {
        auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd() && it->lockedUntil > now)
            return LockedMessage(std::chrono::ceil<milliseconds>(it->lockedUntil - now));
    }
    return QString();
}

void TLoginThrottle::Failed(const TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    for (const Keys& k : keysOf(attempt)) {
        Entry& e = m_entries[k.key];
        settle(e, now);
        if (e.pending > 0)
            --e.pending;
        ++e.failures;
        e.lastFailure = now;
        e.nextTurn = std::max(e.nextTurn, now + waitAfter(counted(e, k.kind), k.kind));
        if (e.failures >= lockAfter(k.kind))
            e.lockedUntil = now + milliseconds(m_options.LockMs);
    }
}

void TLoginThrottle::Passed(const TLoginAttempt& attempt, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    // Another attempt of the device still being checked goes on counting.
    auto device = m_entries.find(throttleDeviceKey(attempt.Host, attempt.DeviceID));
    if (device != m_entries.end()) {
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
    if (checksSecret(attempt))
        vouch(throttleVouchKey(attempt.Host, attempt.DeviceID, attempt.Shared), now);
}

void TLoginThrottle::Abandoned(const TLoginAttempt& attempt)
{
    QMutexLocker lock(&m_lock);
    for (const Keys& k : keysOf(attempt)) {
        auto it = m_entries.find(k.key);
        if (it != m_entries.end() && it->pending > 0)
            --it->pending;
    }
}

TLoginThrottle::TState TLoginThrottle::stateOf(const QString& key, Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    TState state;
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return state;
    Entry e = *it;
    settle(e, now);
    state.Failures = e.failures + e.pending;
    state.Locked = e.lockedUntil > now;
    state.Wait =
        e.nextTurn > now ? std::chrono::ceil<milliseconds>(e.nextTurn - now) : milliseconds(0);
    return state;
}

TLoginThrottle::TState TLoginThrottle::AddressState(const QByteArray& host,
                                                    Clock::time_point now) const
{
    return stateOf(throttleAddressKey(host), now);
}

TLoginThrottle::TState TLoginThrottle::DeviceState(const QByteArray& host, const QString& deviceID,
                                                   Clock::time_point now) const
{
    return stateOf(throttleDeviceKey(host, deviceID), now);
}

TLoginThrottle::TState TLoginThrottle::AccountState(const QString& account, Clock::time_point now,
                                                    bool vouched) const
{
    TLoginAttempt attempt;
    attempt.Account = account;
    return stateOf(throttleSecretKey(attempt, vouched), now);
}

TLoginThrottle::TState TLoginThrottle::SharedState(Clock::time_point now, bool vouched) const
{
    TLoginAttempt attempt;
    attempt.Shared = true;
    return stateOf(throttleSecretKey(attempt, vouched), now);
}

bool TLoginThrottle::Vouches(const QByteArray& host, const QString& deviceID, bool shared,
                             Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    return vouches(throttleVouchKey(host, deviceID, shared), now);
}
