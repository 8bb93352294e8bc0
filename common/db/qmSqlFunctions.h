#pragma once
// The helper functions that the system's SQL calls by name. On SQLite they are
// these C++ routines, registered on every connection; on PostgreSQL the schema
// scripts create SQL functions that give the same answers.
#include <QDateTime>
#include <QString>

namespace TqmSqlFunctions {
// GetPinyin(text): the pinyin initials of a text, for the search columns.
QString Pinyin(const QString& text);
// GetBizTimeEndTime(time): the end of the business period that holds the time;
// with no business periods the time itself.
QDateTime BizTimeEndTime(const QDateTime& time);
} // namespace TqmSqlFunctions
