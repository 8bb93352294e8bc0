#include "LoginThrottle.h"

#include <algorithm>

namespace {

using std::chrono::milliseconds;

QString throttleAddressKey(const QByteArray& host)
{
    return QStringLiteral("A:") + QString::fromLatin1(host.toHex());
}

QString throttleDeviceKey(const QString& deviceID)
{
    // A device ID longer than any device sends is one device all the same.
    return QStringLiteral("D:") + deviceID.left(128);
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

milliseconds TLoginThrottle::waitAfter(int failures, bool address) const
{
    const int free = address ? m_options.AddressFreeFailures : m_options.DeviceFreeFailures;
    if (failures < free)
        return milliseconds(0);
    const int doublings = std::min(failures - free, 30);
    const qint64 wait = qint64(m_options.FirstWaitMs) << doublings;
    return milliseconds(std::min<qint64>(wait, m_options.MaxWaitMs));
}

int TLoginThrottle::lockAfter(bool address) const
{
    return std::max(1, address ? m_options.AddressLockFailures : m_options.DeviceLockFailures);
}

bool TLoginThrottle::settle(Entry& e, Clock::time_point now) const
{
    if (e.failures > 0 && now - e.lastFailure > milliseconds(m_options.ForgetMs) &&
        e.lockedUntil <= now)
        e.failures = 0;
    return e.failures == 0 && e.nextTurn <= now && e.lockedUntil <= now;
}

void TLoginThrottle::prune(Clock::time_point now)
{
    if (m_entries.size() <= kPruneAbove)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = settle(it.value(), now) ? m_entries.erase(it) : std::next(it);
}

TLoginThrottle::TDecision TLoginThrottle::Admit(const QByteArray& host, const QString& deviceID,
                                                Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    prune(now);
    // Both made first: a second insertion could move the first.
    const QString keys[] = {throttleAddressKey(host), throttleDeviceKey(deviceID)};
    for (const QString& key : keys)
        m_entries[key];
    Entry* entries[] = {&m_entries.find(keys[0]).value(), &m_entries.find(keys[1]).value()};
    TDecision decision;
    Clock::time_point turn = now;
    for (Entry* e : entries) {
        settle(*e, now);
        if (e->lockedUntil > now) {
            decision.What = TDecision::Refuse;
            decision.Message = LockedMessage(std::chrono::ceil<milliseconds>(e->lockedUntil - now));
            return decision;
        }
        turn = std::max(turn, e->nextTurn);
    }
    if (turn - now > milliseconds(m_options.MaxHoldMs)) {
        decision.What = TDecision::Refuse;
        decision.Message = WaitMessage(std::chrono::ceil<milliseconds>(turn - now));
        return decision;
    }
    // The attempt takes its turn: the next one of the address or the device
    // comes after it, by the wait its failures so far have earned.
    entries[0]->nextTurn = turn + waitAfter(entries[0]->failures, true);
    entries[1]->nextTurn = turn + waitAfter(entries[1]->failures, false);
    decision.What = turn > now ? TDecision::Hold : TDecision::Go;
    decision.At = turn;
    return decision;
}

QString TLoginThrottle::LockRefusal(const QByteArray& host, const QString& deviceID,
                                    Clock::time_point now) const
{
    QMutexLocker lock(&m_lock);
    for (const QString& key : {throttleAddressKey(host), throttleDeviceKey(deviceID)}) {
        auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd() && it->lockedUntil > now)
            return LockedMessage(std::chrono::ceil<milliseconds>(it->lockedUntil - now));
    }
    return QString();
}

void TLoginThrottle::Failed(const QByteArray& host, const QString& deviceID, Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    const std::pair<QString, bool> keys[] = {{throttleAddressKey(host), true},
                                             {throttleDeviceKey(deviceID), false}};
    for (const auto& [key, address] : keys) {
        Entry& e = m_entries[key];
        settle(e, now);
        ++e.failures;
        e.lastFailure = now;
        e.nextTurn = std::max(e.nextTurn, now + waitAfter(e.failures, address));
        if (e.failures >= lockAfter(address))
            e.lockedUntil = now + milliseconds(m_options.LockMs);
    }
}

void TLoginThrottle::Passed(const QByteArray& /*host*/, const QString& deviceID,
                            Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    auto it = m_entries.find(throttleDeviceKey(deviceID));
    if (it == m_entries.end() || it->lockedUntil > now)
        return;
    m_entries.erase(it);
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
    state.Failures = e.failures;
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

TLoginThrottle::TState TLoginThrottle::DeviceState(const QString& deviceID,
                                                   Clock::time_point now) const
{
    return stateOf(throttleDeviceKey(deviceID), now);
}
