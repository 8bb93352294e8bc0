#include "qmClock.h"

#include <mutex>
#include <optional>

namespace {
std::mutex g_lock;
std::optional<QDateTime> g_fixed;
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

void TqmClock::SetFixedNow(const QDateTime& now)
{
    std::lock_guard lock(g_lock);
    g_fixed = now;
}

void TqmClock::Release()
{
    std::lock_guard lock(g_lock);
    g_fixed.reset();
}
