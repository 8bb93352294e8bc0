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

QString throttleAccountKey(const QString& account)
{
    return QStringLiteral("N:") + account.left(128).toLower();
}

// Entries the table holds before it drops those that hold nothing: a
// guesser making up a device ID per attempt is bounded by its address.
constexpr qsizetype kPruneAbove = 4096;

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
    const int free = kind == Kind::Address  ? m_options.AddressFreeFailures
                     : kind == Kind::Device ? m_options.DeviceFreeFailures
                                            : m_options.AccountFreeFailures;
    if (failures < free)
        return milliseconds(0);
    const int doublings = std::min(failures - free, 30);
    const qint64 wait = qint64(m_options.FirstWaitMs) << doublings;
    return milliseconds(std::min<qint64>(wait, m_options.MaxWaitMs));
}

int TLoginThrottle::lockAfter(Kind kind) const
{
    if (kind == Kind::Account)
        return std::numeric_limits<int>::max();
    return std::max(1, kind == Kind::Address ? m_options.AddressLockFailures
                                             : m_options.DeviceLockFailures);
}

QList<TLoginThrottle::Keys> TLoginThrottle::keysOf(const QByteArray& host, const QString& deviceID,
                                                   const QString& account)
{
    QList<Keys> keys{{throttleAddressKey(host), Kind::Address},
                     {throttleDeviceKey(host, deviceID), Kind::Device}};
    if (!account.isEmpty())
        keys.append({throttleAccountKey(account), Kind::Account});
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
    if (m_entries.size() <= kPruneAbove)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = settle(it.value(), now) ? m_entries.erase(it) : std::next(it);
}

TLoginThrottle::TDecision TLoginThrottle::Admit(const QByteArray& host, const QString& deviceID,
                                                const QString& account, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    prune(now);
    const QList<Keys> keys = keysOf(host, deviceID, account);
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
        if (k.kind != Kind::Account && e.failures + e.pending >= lockAfter(k.kind)) {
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
    // or the account comes after it, by the wait the failures so far have
    // earned (a device's attempts still being checked among them).
    for (const Keys& k : keys) {
        Entry& e = m_entries[k.key];
        settle(e, now);
        if (k.kind != Kind::Account)
            ++e.pending;
        const int counted = e.failures + (k.kind == Kind::Device ? e.pending : 0);
        e.nextTurn = turn + waitAfter(counted, k.kind);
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

void TLoginThrottle::Failed(const QByteArray& host, const QString& deviceID, const QString& account,
                            Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    for (const Keys& k : keysOf(host, deviceID, account)) {
        Entry& e = m_entries[k.key];
        settle(e, now);
        if (e.pending > 0)
            --e.pending;
        ++e.failures;
        e.lastFailure = now;
        const int counted = e.failures + (k.kind == Kind::Device ? e.pending : 0);
        e.nextTurn = std::max(e.nextTurn, now + waitAfter(counted, k.kind));
        if (e.failures >= lockAfter(k.kind))
            e.lockedUntil = now + milliseconds(m_options.LockMs);
    }
}

void TLoginThrottle::Passed(const QByteArray& host, const QString& deviceID, const QString& account,
                            Clock::time_point /*now*/)
{
    QMutexLocker lock(&m_lock);
    // Another attempt of the device still being checked goes on counting.
    auto device = m_entries.find(throttleDeviceKey(host, deviceID));
    if (device != m_entries.end()) {
        const int others = std::max(0, device->pending - 1);
        *device = Entry();
        device->pending = others;
    }
    auto address = m_entries.find(throttleAddressKey(host));
    if (address != m_entries.end() && address->pending > 0)
        --address->pending;
    Q_UNUSED(account);
}

void TLoginThrottle::Abandoned(const QByteArray& host, const QString& deviceID,
                               const QString& account)
{
    QMutexLocker lock(&m_lock);
    for (const Keys& k : keysOf(host, deviceID, account)) {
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

TLoginThrottle::TState TLoginThrottle::AccountState(const QString& account,
                                                    Clock::time_point now) const
{
    return stateOf(throttleAccountKey(account), now);
}
