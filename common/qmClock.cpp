#include "qmClock.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {
std::mutex g_lock;
std::optional<QDateTime> g_fixed;
std::optional<qint64> g_fixedSteady;

// While TZ is unset, the C library looks at /etc/localtime again at every
// conversion to local time (a file status read for each date of a list's
// page). Named once, before anything runs, the zone is read once. A TZ set
// by whoever started the program, empty included, is left as it is.
const bool g_zoneNamed = [] {
    if (!std::getenv("TZ") && ::access("/etc/localtime", R_OK) == 0)
        return ::setenv("TZ", ":/etc/localtime", 0) == 0;
    return false;
}();
} // namespace

QDateTime TqmClock::Now()
{
    {
        std::lock_guard lock(g_lock);
        if (g_fixed)
            return *g_fixed;
    }
    return QDateTime::currentDateTime();
}

QDate TqmClock::Today()
{
    return Now().date();
}

qint64 TqmClock::SteadyMs()
{
    {
        std::lock_guard lock(g_lock);
        if (g_fixedSteady)
            return *g_fixedSteady;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TqmClock::SetFixedSteadyMs(qint64 ms)
{
    std::lock_guard lock(g_lock);
    g_fixedSteady = ms;
}

void TqmClock::SetFixedNow(const QDateTime& now)
{
    std::lock_guard lock(g_lock);
    g_fixed = now;
}

void TqmClock::Release()
{
    std::lock_guard lock(g_lock);
    g_fixed.reset();
    g_fixedSteady.reset();
}
