#include "qmSqlFunctions.h"

#include "qmFunc.h"
#include "qmPinyin.h"

#include <algorithm>

QString TqmSqlFunctions::Pinyin(const QString& text)
{
    return GetPinyin2(text);
}

TqmSqlFunctions::TqmBizPeriod TqmSqlFunctions::BizPeriodOf(const QList<QTime>& starts,
                                                           const QTime& time)
{
    TqmBizPeriod period;
    if (starts.isEmpty())
        return period;
    const QDateTime zero = ZeroDateTime();
    const int count = static_cast<int>(starts.size());
    // The first start later than the time; past the last one comes the
    // closing entry, the first start on the next day.
    const int found =
        static_cast<int>(std::upper_bound(starts.begin(), starts.end(), time) - starts.begin());
    if (found == 0) {
        // Before the first start: still the last period of the day before.
        period.Index = count - 1;
        period.EndTime = QDateTime(zero.date(), starts.first());
        period.NextDay = true;
    } else if (found == count) {
        period.Index = count - 1;
        period.EndTime = QDateTime(zero.date().addDays(1), starts.first());
        period.NextDay = true;
    } else {
        period.Index = found - 1;
        period.EndTime = QDateTime(zero.date(), starts.at(found));
    }
    return period;
}

QDateTime TqmSqlFunctions::BizTimeEndTime(const QDateTime& time, QList<QTime> starts)
{
    if (!time.isValid() || starts.isEmpty())
        return time;
    std::sort(starts.begin(), starts.end());
    const TqmBizPeriod period = BizPeriodOf(starts, time.time());
    const qint64 days = ZeroDateTime().date().daysTo(period.EndTime.date());
    return QDateTime(time.date().addDays(days), period.EndTime.time());
}
