/*
 * Computes the first and last day of each relative period and hands both back through reference
 * parameters. GetRangeDate picks the function for an operator; apart from GetInPastDate, the
 * functions pass their two days to setRange, which turns them into midnights. Each function reads
 * the clock once, so both ends belong to the same today even if the day changes during the call.
 */
#include "qmDate.h"

#include "qmClock.h"
#include "qmFunc.h"

namespace {

QDateTime midnight(const QDate& d)
{
    return QDateTime(d, QTime(0, 0));
}

void setRange(const QDate& first, const QDate& last, QDateTime& startDate, QDateTime& endDate)
{
    startDate = midnight(first);
    endDate = midnight(last);
}

// Qt numbers the days from 1 for Monday to 7 for Sunday. A Wednesday (3) goes back 2 days and a
// Sunday (7) goes back 6, so a Sunday closes its week instead of opening the next.
QDate mondayOf(const QDate& d)
{
    return d.addDays(1 - d.dayOfWeek());
}

QDate firstOfMonth(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

} // namespace

void GetYesterdayDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate day = TqmClock::Today().addDays(-1);
    setRange(day, day, startDate, endDate);
}

void GetTodayDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate day = TqmClock::Today();
    setRange(day, day, startDate, endDate);
}

void GetTomorrowDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate day = TqmClock::Today().addDays(1);
    setRange(day, day, startDate, endDate);
}

void GetThisWeekDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate monday = mondayOf(TqmClock::Today());
    setRange(monday, monday.addDays(6), startDate, endDate);
}

void GetLastWeekDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate monday = mondayOf(TqmClock::Today()).addDays(-7);
    setRange(monday, monday.addDays(6), startDate, endDate);
}

void GetThisMonthDate(QDateTime& startDate, QDateTime& endDate)
{
    const QDate first = firstOfMonth(TqmClock::Today());
    // The day before the first of the next month is the last of this one, whatever its length: for
    // February 2028 that is 1 March less a day, the 29th.
    setRange(first, first.addMonths(1).addDays(-1), startDate, endDate);
}

void GetLastMonthDate(QDateTime& startDate, QDateTime& endDate)
{
    // Going to the first before stepping back a month means no day number has to be cut to a
    // shorter month. From 15 January 2026 this gives 1 to 31 December 2025.
    const QDate first = firstOfMonth(TqmClock::Today()).addMonths(-1);
    setRange(first, first.addMonths(1).addDays(-1), startDate, endDate);
}

void GetThisYearDate(QDateTime& startDate, QDateTime& endDate)
{
    const int year = TqmClock::Today().year();
    setRange(QDate(year, 1, 1), QDate(year, 12, 31), startDate, endDate);
}

void GetLastYearDate(QDateTime& startDate, QDateTime& endDate)
{
    const int year = TqmClock::Today().year() - 1;
    setRange(QDate(year, 1, 1), QDate(year, 12, 31), startDate, endDate);
}

void GetInPastDate(QDateTime& startDate, QDateTime& endDate)
{
    startDate = ZeroDateTime();
    endDate = midnight(TqmClock::Today());
}

bool GetRangeDate(TqmFilterOperatorKind kind, QDateTime& startDate, QDateTime& endDate)
{
    switch (kind) {
    case TqmFilterOperatorKind::Yesterday:
        GetYesterdayDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::Today:
        GetTodayDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::Tomorrow:
        GetTomorrowDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::LastWeek:
        GetLastWeekDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::ThisWeek:
        GetThisWeekDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::LastMonth:
        GetLastMonthDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::ThisMonth:
        GetThisMonthDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::LastYear:
        GetLastYearDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::ThisYear:
        GetThisYearDate(startDate, endDate);
        return true;
    case TqmFilterOperatorKind::InPast:
        GetInPastDate(startDate, endDate);
        return true;
    default:
        // ConditionToSql relies on this answer to leave out an operator that has no range.
        return false;
    }
}
