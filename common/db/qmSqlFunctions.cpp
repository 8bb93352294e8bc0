#include "qmSqlFunctions.h"

#include "qmPinyin.h"

QString TqmSqlFunctions::Pinyin(const QString& text)
{
    return GetPinyin2(text);
}

QDateTime TqmSqlFunctions::BizTimeEndTime(const QDateTime& time)
{
    return time;
}
