/*
 * Decides whether a relay may pass and charges it to its device and tables. Both Take forms end in
 * the list one, which holds m_lock while it prunes, asks waitFor about every key, and calls take
 * only when none has to wait. A refused relay therefore costs no allowance. The helpers do not
 * lock, so they rely on the caller holding m_lock.
 */
#include "RelayBound.h"

#include <algorithm>

namespace {

int secondsUp(std::chrono::steady_clock::duration wait)
{
    // Rounded up, so a device told to wait does not come back too early: 2.1 s becomes 3.
    return int(std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(wait).count()));
}

} // namespace

// Bursts and intervals below 1 count as 1 here, while Options() still returns them as given.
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
    // With a burst of 5 and 10 s intervals, five relays at once put the stored moment at now + 50
    // s. A sixth would make it 60 s, 10 s over, so it waits 10 s.
    const Clock::duration over = whole - now - rate.burst * rate.interval;
    return std::max(over, Clock::duration::zero());
}

void TRelayBound::take(QHash<QString, Clock::time_point>& keys, const QString& key,
                       const Rate& rate, Clock::time_point now)
{
    // A new key starts at the clock's epoch, which max lifts to now.
    Clock::time_point& whole = keys[key];
    whole = std::max(whole, now) + rate.interval;
}

void TRelayBound::prune(Clock::time_point now)
{
    // A moment already past weighs the same as an absent key, so dropping it changes no decision.
    for (auto* keys : {&m_devices, &m_tables})
        if (keys->size() > 4096)
            keys->removeIf([now](const auto& it) { return it.value() <= now; });
}

QString TRelayBound::TableKey(const QString& tableID)
{
    QString key = tableID.trimmed().toCaseFolded();
    const bool digits = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digits) {
        qsizetype zeros = 0;
        // Stops before the last digit: "0103" becomes "103" and "000" becomes "0".
        while (zeros + 1 < key.size() && key.at(zeros) == QLatin1Char('0'))
            ++zeros;
        key.remove(0, zeros);
    }
    return key;
}

TRelayBound::TDecision TRelayBound::Take(const QString& deviceID, const QString& tableID,
                                         Clock::time_point now)
{
    return Take(deviceID, tableID.isEmpty() ? QStringList() : QStringList{tableID}, now);
}

TRelayBound::TDecision TRelayBound::Take(const QString& deviceID, const QStringList& tableIDs,
                                         Clock::time_point now)
{
    QStringList keys;
    for (const QString& table : tableIDs) {
        const QString key = TableKey(table);
        // One table written two ways in a relay is charged once.
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    QMutexLocker lock(&m_lock);
    prune(now);
    TDecision decision;
    const Clock::duration device = waitFor(m_devices, deviceID, m_device, now);
    Clock::duration table = Clock::duration::zero();
    for (const QString& key : std::as_const(keys))
        table = std::max(table, waitFor(m_tables, key, m_table, now));
    if (device > Clock::duration::zero() || table > Clock::duration::zero()) {
        decision.Passed = false;
        // On equal waits the table is named.
        decision.ByTable = table >= device;
        decision.WaitSeconds = secondsUp(std::max(device, table));
        return decision;
    }
    take(m_devices, deviceID, m_device, now);
    for (const QString& key : std::as_const(keys))
        take(m_tables, key, m_table, now);
    return decision;
}

int TRelayBound::KeysKept()
{
    QMutexLocker lock(&m_lock);
    return int(m_devices.size() + m_tables.size());
}
