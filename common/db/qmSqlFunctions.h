#pragma once
// The helper functions that the system's SQL calls by name. On SQLite they are
// these C++ routines, registered on every connection; on PostgreSQL the schema
// scripts create SQL functions that give the same answers.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

namespace TqmSqlFunctions {
// GetPinyin(text): the pinyin initials of a text, for the search columns.
QString Pinyin(const QString& text);

// The business period that holds a time of day, among periods given by their
// start times. A period lasts from its start to the next period's start; the
// last one lasts until the first one's start on the next day, and a time
// before the first start belongs to it as well. A time equal to a start
// belongs to the period that starts then.
struct TqmBizPeriod {
    // Index of the period in the list of starts; -1 when there are none.
    int Index = -1;
    // Its end as a time of day on the zero date (ZeroDateTime()), one day
    // later when the time lies after the last start.
    QDateTime EndTime;
    // Whether the period runs past midnight.
    bool NextDay = false;
};
// starts must be in ascending order.
TqmBizPeriod BizPeriodOf(const QList<QTime>& starts, const QTime& time);

// GetBizTimeEndTime(time): the end of the business period that holds the
// time, on the time's own day or the next; with no periods the time itself.
QDateTime BizTimeEndTime(const QDateTime& time, QList<QTime> starts);
} // namespace TqmSqlFunctions
