#pragma once
// The bound on what devices have the ordering server pass on to the others
// ("SendNofity": a guest's call of the waiter, a handheld's message to the
// other handhelds). Every listening handheld rings for each relay it hears,
// so a device, or a table, may have only so many relayed a minute: a few at
// once, then one per interval, counted apart for each device (its DeviceID)
// and for each table a relay names. A guest pressing 呼叫服务员 a few times
// a minute, and a waiter's handheld telling the others what it did, stay
// far below it; a program relaying thousands a second is refused past it,
// in words that say when to try again. Stations are not bounded here: they
// prove the book's own key, and what they relay is what their cashiers did.
//
// Each bound is a rate with a burst (the generic cell rate algorithm): a key
// keeps only the moment its allowance would be whole again, on the
// monotonic clock, so a clock set back or forward changes nothing. Keys
// whose allowance is whole again are forgotten, so a flood of made-up table
// IDs (each relay of which the device's own bound counts) leaves nothing
// behind.
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <chrono>

struct TRelayBoundOptions {
    // Relays of one device: this many at once, then one per interval.
    int DeviceBurst = 20;
    int DeviceIntervalMs = 3000;
    // Relays naming one table, whoever sends them: this many at once, then
    // one per interval (six a minute).
    int TableBurst = 5;
    int TableIntervalMs = 10000;
};

class TRelayBound {
public:
    using Clock = std::chrono::steady_clock;

    // What the bound says of one relay.
    struct TDecision {
        bool Passed = true;
        // The table's bound refused it (else the device's).
        bool ByTable = false;
        // Seconds until one more would pass, rounded up.
        int WaitSeconds = 0;
    };

    explicit TRelayBound(const TRelayBoundOptions& options = TRelayBoundOptions());

    // Takes one relay of the device naming the tables (none, one, or
    // several: "TableID" and "TableID1") at now: it counts against the
    // device and every table only when all of them let it pass. Tables are
    // counted by TableKey.
    TDecision Take(const QString& deviceID, const QStringList& tableIDs, Clock::time_point now);
    TDecision Take(const QString& deviceID, const QString& tableID, Clock::time_point now);

    // The key a table's bound is counted under: the text without the
    // spaces around it, in one case, and a number without its leading
    // zeros. A device that writes one table several ways ("103", " 103",
    // "0103", 103) rings the handhelds for it as often as written once; two
    // tables of the book that differ only so share a bound, which errs on
    // the side of ringing less, never more.
    static QString TableKey(const QString& tableID);

    const TRelayBoundOptions& Options() const { return m_options; }
    // The devices and tables it holds a moment for.
    int KeysKept();

private:
    struct Rate {
        int burst;
        Clock::duration interval;
    };
    // When the key's next relay would pass (zero: now), without taking it.
    static Clock::duration waitFor(const QHash<QString, Clock::time_point>& keys,
                                   const QString& key, const Rate& rate, Clock::time_point now);
    static void take(QHash<QString, Clock::time_point>& keys, const QString& key, const Rate& rate,
                     Clock::time_point now);
    void prune(Clock::time_point now);

    TRelayBoundOptions m_options;
    Rate m_device;
    Rate m_table;
    QMutex m_lock;
    // Each key's moment at which its allowance is whole again.
    QHash<QString, Clock::time_point> m_devices;
    QHash<QString, Clock::time_point> m_tables;
};
