#include "RelayBound.h"

#include <algorithm>

namespace {

int secondsUp(std::chrono::steady_clock::duration wait)
{
    return int(std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(wait).count()));
}

} // namespace

TRelayBound::TRelayBound(const TRelayBoundOptions& options)
    : m_options(options)
    , m_device{std::max(1, options.DeviceBurst),
               std::chrono::milliseconds(std::max(1, options.DeviceIntervalMs))}
    , m_table{std::max(1, options.TableBurst),
              std::chrono::milliseconds(std::max(1, options.TableIntervalMs))}
{
}

TRelayBound::Clock::duration TRelayBound::waitFor(const QHash<QString, Clock::time_point>& keys,
                                                  const QString& key, const Rate& rate,
                                                  Clock::time_point now)
{
    const auto it = keys.constFind(key);
    if (it == keys.constEnd())
        return Clock::duration::zero();
    // One more relay moves the whole moment one interval on; it passes while
    // that stays within a burst's worth of intervals from now.
    const Clock::time_point whole = std::max(*it, now) + rate.interval;
    const Clock::duration over = whole - now - rate.burst * rate.interval;
    return std::max(over, Clock::duration::zero());
}

void TRelayBound::take(QHash<QString, Clock::time_point>& keys, const QString& key,
                       const Rate& rate, Clock::time_point now)
{
    Clock::time_point& whole = keys[key];
    whole = std::max(whole, now) + rate.interval;
}

void TRelayBound::prune(Clock::time_point now)
{
    for (auto* keys : {&m_devices, &m_tables})
        if (keys->size() > 4096)
            keys->removeIf([now](const auto& it) { return it.value() <= now; });
}

TRelayBound::TDecision TRelayBound::Take(const QString& deviceID, const QString& tableID,
                                         Clock::time_point now)
{
    QMutexLocker lock(&m_lock);
    prune(now);
    TDecision decision;
    const Clock::duration device = waitFor(m_devices, deviceID, m_device, now);
    const Clock::duration table =
        tableID.isEmpty() ? Clock::duration::zero() : waitFor(m_tables, tableID, m_table, now);
    if (device > Clock::duration::zero() || table > Clock::duration::zero()) {
        decision.Passed = false;
        decision.ByTable = table >= device;
        decision.WaitSeconds = secondsUp(std::max(device, table));
        return decision;
    }
    take(m_devices, deviceID, m_device, now);
    if (!tableID.isEmpty())
        take(m_tables, tableID, m_table, now);
    return decision;
}

int TRelayBound::KeysKept()
{
    QMutexLocker lock(&m_lock);
    return int(m_devices.size() + m_tables.size());
}
