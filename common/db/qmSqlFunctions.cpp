#include "qmSqlFunctions.h"

QString TqmSqlFunctions::Pinyin(const QString& text)
{
    return text;
}

QDateTime TqmSqlFunctions::BizTimeEndTime(const QDateTime& time)
{
    return time;
}
