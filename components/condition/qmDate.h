#pragma once
// The date ranges of the relative date operators ("this month", "last
// week"...), computed from today's date each time they are asked for, so a
// definition that names one always means the period around the day the list
// or report runs. Today comes from the program's clock (TqmClock).
//
// Every start and end is a whole date at midnight; the end is the last day
// that belongs to the range, not the day after it. Weeks run Monday to Sunday.
#include "qmComponentType.h"

#include <QDateTime>

// Sets both dates to the range of the operator. An operator without a range
// leaves both exactly as they were and gives false.
bool GetRangeDate(TqmFilterOperatorKind kind, QDateTime& startDate, QDateTime& endDate);

void GetYesterdayDate(QDateTime& startDate, QDateTime& endDate);
void GetTodayDate(QDateTime& startDate, QDateTime& endDate);
void GetTomorrowDate(QDateTime& startDate, QDateTime& endDate);
void GetLastWeekDate(QDateTime& startDate, QDateTime& endDate);
void GetThisWeekDate(QDateTime& startDate, QDateTime& endDate);
void GetLastMonthDate(QDateTime& startDate, QDateTime& endDate);
void GetThisMonthDate(QDateTime& startDate, QDateTime& endDate);
void GetLastYearDate(QDateTime& startDate, QDateTime& endDate);
void GetThisYearDate(QDateTime& startDate, QDateTime& endDate);
// From the zero point of the date-time scale (30 December 1899) to today.
void GetInPastDate(QDateTime& startDate, QDateTime& endDate);
