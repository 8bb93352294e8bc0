#pragma once
// The one rule that turns a filter condition into SQL: a piece of text plus
// the parameters it names. Lists, reports and template reports all build
// their WHERE clauses with it. Values never enter the text; only the field
// expression, the operator and parameter names do.
//
// The text runs on both engines. Date conditions compare whole days as a
// half-open range, field >= first day AND field < the day after the last,
// so every time of the last day counts, whether the column holds a date or
// a date-time. Like ignores letter case on both engines.
#include "qmComponentType.h"
#include "qmFunc.h"
#include "qmParameters.h"

#include <QStringList>
#include <QVariant>

class TqmSqlDialect;

struct TqmConditionInput {
    // The SQL expression compared, pasted as it is (for example "DB.DocDate").
    // It comes from a list or report definition, never from what a user types.
    QString FieldExpr;
    // The type the parameters of the condition are created with; the day
    // bounds of date conditions are dates.
    TqmFieldType ParamType = TqmFieldType::String;
    // What parameter names are made from.
    QString NameBase;
    TqmFilterOperatorKind Operator = TqmFilterOperatorKind::Equal;
    // For in-lists any number, else the first one or two; Null values drop
    // out (a Null where one is needed drops the whole condition).
    QVariantList Values;
    // The field holds dates: Between compares whole days.
    bool IsDate = false;
};

// The condition's text, its parameters added to params; empty (no parameter,
// counter untouched) when the condition does not restrict the statement, as
// for a date Between with a bound that reads as no date.
// Parameter names are the name base, every character that cannot stand in a
// parameter name ("." and the like) turned into "_", followed by ++counter.
QString ConditionToSql(const TqmSqlDialect& dialect, const TqmConditionInput& condition,
                       int& counter, TqmParameters& params);

// "(" + text + ")" for every non-empty text, joined with " And "; empty when
// none restricts.
QString JoinConditionSql(const QStringList& texts);

// Every condition of one statement in order, one counter shared among them.
QString ConditionsToSql(const TqmSqlDialect& dialect, const QList<TqmConditionInput>& conditions,
                        int& counter, TqmParameters& params);

// The clause that keeps count rows of a statement from row offset on, for
// lists and reports read a page at a time; count < 0 for all that are left
// (SQLite knows no OFFSET without a LIMIT, PostgreSQL no negative LIMIT).
QString PageClauseSql(const TqmSqlDialect& dialect, qint64 offset, qint64 count);
