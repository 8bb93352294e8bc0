/*
 * Moves the throttle's records between memory and the LoginGuard table. Load reads the rows in the
 * order of their stamps, hands each run of rows with one stamp to Restore along with the time
 * passed since, and then empties the throttle's list of changes. Save goes the other way: it takes
 * that list once and applies it as deletes and upserts under a single new stamp from Now. The
 * stamp is what later lets ElapsedMs choose between the boot clock and the wall clock.
 */
#include "LoginGuardStore.h"

#include "qmClock.h"
#include "qmSession.h"

#include <QFile>
#include <QMutex>
#include <ctime>

namespace {

// The kernel's ID of this boot, read once.
QString bootID()
{
    static const QString id = [] {
        // A file that cannot be opened gives an empty ID, kept for the life of the process;
        // ElapsedMs then falls back on the wall clock.
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }();
    return id;
}

qint64 bootMs()
{
    timespec t{};
    if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0)
        return 0;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One writer at a time, so what a later change wrote is never overwritten by
// an earlier one committing after it.
QMutex& saveLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

TLoginGuardStore::TStamp TLoginGuardStore::Now()
{
    return {TqmClock::Now().toMSecsSinceEpoch(), bootID(), bootMs()};
}

qint64 TLoginGuardStore::ElapsedMs(const TStamp& then, const TStamp& now)
{
    // Two unknown boots would compare equal, so an empty ID is ruled out first. On one boot,
    // BootMs 50000 then and 80000 now give 30000, whatever the wall clock did between.
    if (!then.BootID.isEmpty() && then.BootID == now.BootID)
        return std::max<qint64>(0, now.BootMs - then.BootMs);
    return std::max<qint64>(0, now.WallMs - then.WallMs);
}

bool TLoginGuardStore::Load(TLoginThrottle& throttle, QString* error)
{
    try {
        const TStamp now = Now();
        // Read right after now, so the elapsed times and the moment Restore counts from belong
        // together, however long the query takes.
        const auto monotonic = TLoginThrottle::Clock::now();
        // Records written at one moment are taken back together.
        QList<TLoginThrottle::TRecord> records;
        qint64 elapsed = -1;
        TStamp stamp;
        const auto flush = [&] {
            if (!records.isEmpty())
                throttle.Restore(records, elapsed, monotonic);
            records.clear();
        };
        // Read on the session's own connection: the server's start opens no
        // reading connection for a few rows.
        const TqmDataSetPtr rows = TqmSession::GetSession()->ExecQuery(
            QStringLiteral("SELECT GuardKey, Failures, Budget, WaitMs, LockMs, AgeMs, SavedAt,"
                           " BootID, BootMs FROM LoginGuard ORDER BY SavedAt, BootID, BootMs"));
        for (int i = 0; i < rows->RecordCount(); ++i) {
            const auto v = [&](int column) { return rows->ValueAt(i, column); };
            const TStamp at{v(6).toLongLong(), v(7).toString(), v(8).toLongLong()};
            // The query's order puts rows of one stamp next to each other, so a change in any of
            // the three parts ends the group.
            if (at.WallMs != stamp.WallMs || at.BootID != stamp.BootID ||
                at.BootMs != stamp.BootMs) {
                // The group before goes out first: the lambda reads elapsed by reference, and it
                // is overwritten just below.
                flush();
                stamp = at;
                elapsed = ElapsedMs(at, now);
            }
            TLoginThrottle::TRecord r;
            r.Key = v(0).toString();
            r.Failures = v(1).toDouble();
            r.Budget = v(2).toDouble();
            r.WaitMs = v(3).toLongLong();
            r.LockMs = v(4).toLongLong();
            r.AgeMs = v(5).toLongLong();
            records << r;
        }
        // The last group has no following row to push it out.
        flush();
        // What was read is the book's already: nothing to write back.
        throttle.TakeChanges(monotonic);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

void TLoginGuardStore::Save(TLoginThrottle& throttle)
{
    // The lock covers TakeChanges as well as the commit, so changes are taken and written in the
    // same order.
    QMutexLocker lock(&saveLock());
    const TLoginThrottle::TChanges changes = throttle.TakeChanges(TLoginThrottle::Clock::now());
    if (changes.IsEmpty())
        return;
    const TStamp now = Now();
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        // A key with a null character is skipped on writing too, so it has no row to delete.
        for (const QString& key : changes.Drop)
            if (!key.contains(QChar(0)))
                s.Execute(QStringLiteral("DELETE FROM LoginGuard WHERE GuardKey = :GuardKey"),
                          TqmParameters().Add(QStringLiteral("GuardKey"), key));
        for (const TLoginThrottle::TRecord& r : changes.Write) {
            // A device's ID is what it sent: one PostgreSQL cannot keep in a
            // text is kept in memory alone.
            if (r.Key.contains(QChar(0)))
                continue;
            TqmParameters p;
            p.Add(QStringLiteral("GuardKey"), r.Key)
                .Add(QStringLiteral("Failures"), r.Failures)
                .Add(QStringLiteral("Budget"), r.Budget)
                .Add(QStringLiteral("WaitMs"), r.WaitMs)
                .Add(QStringLiteral("LockMs"), r.LockMs)
                .Add(QStringLiteral("AgeMs"), r.AgeMs)
                .Add(QStringLiteral("SavedAt"), now.WallMs)
                .Add(QStringLiteral("BootID"), now.BootID)
                .Add(QStringLiteral("BootMs"), now.BootMs);
            // A key may have a row from an earlier save. The stamp is replaced with the rest,
            // since the new durations count from it.
            s.Execute(QStringLiteral("INSERT INTO LoginGuard (GuardKey, Failures, Budget, WaitMs,"
                                     " LockMs, AgeMs, SavedAt, BootID, BootMs)"
                                     " VALUES (:GuardKey, :Failures, :Budget, :WaitMs, :LockMs,"
                                     " :AgeMs, :SavedAt, :BootID, :BootMs)"
                                     " ON CONFLICT (GuardKey) DO UPDATE SET"
                                     " Failures = excluded.Failures, Budget = excluded.Budget,"
                                     " WaitMs = excluded.WaitMs, LockMs = excluded.LockMs,"
                                     " AgeMs = excluded.AgeMs, SavedAt = excluded.SavedAt,"
                                     " BootID = excluded.BootID, BootMs = excluded.BootMs"),
                      p);
        }
    });
}
