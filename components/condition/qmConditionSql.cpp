/*
 * Builds WHERE fragments and the paging clause for statements that run on SQLite or PostgreSQL.
 * ConditionsToSql sends each condition through ConditionToSql and has JoinConditionSql combine the
 * texts. ConditionToSql picks the SQL shape by operator and asks GetRangeDate for the relative
 * dates. The caller's counter and parameter list pass through every step and are changed only once
 * a condition's values have passed their checks, so a dropped condition leaves neither a stray
 * parameter nor a gap in the numbering.
 */
#include "qmConditionSql.h"

#include "qmDate.h"
#include "qmException.h"
#include "qmSqlDialect.h"

#include <optional>

namespace {

using Op = TqmFilterOperatorKind;

// The counter goes up on every call, so two conditions on one field get different names. With the
// counter at 4, "DB.DocDate" gives "DB_DocDate5". A base that is empty or begins with a digit gets
// a leading "_": "2nd" with the counter at 0 gives "_2nd1".
QString paramName(const QString& nameBase, int& counter)
{
    QString name = nameBase;
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != u'_')
            c = u'_';
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(u'_');
    return name + QString::number(++counter);
}

// A missing value reads as a Null one, so a Between given a single value is dropped by the same
// check as one given a Null bound.
QVariant valueAt(const QVariantList& values, int index)
{
    return index < values.size() ? values.at(index) : QVariant();
}

// A day is bound as a date (whatever the field's type), which the session
// passes as "yyyy-MM-dd": on SQLite, where date-times are stored as text,
// every time of that day sorts at or after it; PostgreSQL reads it as that
// day's midnight.
QVariant dayValue(const QDate& day)
{
    return QVariant(day);
}

// The day of a bound, or nothing when the value reads as no date: a bad
// bound restricts nothing, like a missing one.
std::optional<QDate> dayOf(const QVariant& value)
{
    try {
        const QDate day = VarToDateTime1(value).date();
        // An unreadable value and an invalid date end the same way, in nullopt.
        if (day.isValid())
            return day;
    } catch (const TqmException&) {
    }
    return std::nullopt;
}

// field >= :first AND field < :afterLast, the names drawn first for first.
QString dayRange(const TqmConditionInput& c, const QDate& first, const QDate& last, int& counter,
                 TqmParameters& params)
{
    // Drawn in separate statements, so that the first bound surely gets the lower number; inside
    // one call the order of evaluation would be open.
    const QString p1 = paramName(c.NameBase, counter);
    const QString p2 = paramName(c.NameBase, counter);
    params.AddParameter(p1, TqmFieldType::Date, dayValue(first));
    // A last day of 31 December 2026 is bound as 2027-01-01, and 31 December 23:30 still falls
    // below it.
    params.AddParameter(p2, TqmFieldType::Date, dayValue(last.addDays(1)));
    return QStringLiteral("(%1 >= :%2) AND (%1 < :%3)").arg(c.FieldExpr, p1, p2);
}

} // namespace

QString ConditionToSql(const TqmSqlDialect& dialect, const TqmConditionInput& c, int& counter,
                       TqmParameters& params)
{
    const QString& f = c.FieldExpr;
    const QVariant v1 = valueAt(c.Values, 0);
    const QVariant v2 = valueAt(c.Values, 1);
    switch (c.Operator) {
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual: {
        if (VarIsNullEmpty(v1))
            return QString();
        const QString p = paramName(c.NameBase, counter);
        params.AddParameter(p, c.ParamType, v1);
        // The form of arg() with several arguments fills all places in one pass, so a "%2" inside
        // the field expression is not taken for a place to fill.
        return QStringLiteral("%1 %2 :%3").arg(f, GetFilterOperatorFilterText(c.Operator), p);
    }
    case Op::Like:
    case Op::NotLike: {
        if (VarIsNullEmpty(v1))
            return QString();
        const QString p = paramName(c.NameBase, counter);
        // "%" and "_" inside the value keep their wildcard meaning.
        params.AddParameter(p, c.ParamType,
                            QStringLiteral("%") + VarToString(v1) + QStringLiteral("%"));
        const QString like = dialect.CaseInsensitiveLike();
        return QStringLiteral("%1 %2 :%3")
            .arg(f, c.Operator == Op::Like ? like : QStringLiteral("Not ") + like, p);
    }
    case Op::Between:
    case Op::NotBetween: {
        if (VarIsNullEmpty(v1) || VarIsNullEmpty(v2))
            return QString();
        if (c.IsDate) {
            const auto first = dayOf(v1);
            const auto last = dayOf(v2);
            if (!first || !last)
                return QString();
            const QString range = dayRange(c, *first, *last, counter, params);
            // The brackets make Not cover both comparisons; without them it would negate only the
            // first.
            return c.Operator == Op::Between ? range : QStringLiteral("Not (%1)").arg(range);
        }
        const QString p1 = paramName(c.NameBase, counter);
        const QString p2 = paramName(c.NameBase, counter);
        params.AddParameter(p1, c.ParamType, v1);
        params.AddParameter(p2, c.ParamType, v2);
        return QStringLiteral("%1 %2 :%3 And :%4")
            .arg(f,
                 c.Operator == Op::Between ? QStringLiteral("Between")
                                           : QStringLiteral("Not Between"),
                 p1, p2);
    }
    case Op::InList:
    case Op::NotInList: {
        QStringList names;
        // Values 1, Null, 3 on "DB.Kind" give "DB.Kind In( :DB_Kind1,:DB_Kind2 ) ": the Null uses
        // up no number.
        for (const QVariant& v : c.Values) {
            if (VarIsNullEmpty(v))
                continue;
            const QString p = paramName(c.NameBase, counter);
            params.AddParameter(p, c.ParamType, v);
            names.append(QStringLiteral(":") + p);
        }
        if (names.isEmpty())
            return QString();
        return QStringLiteral("%1 %2( %3 ) ")
            .arg(f, c.Operator == Op::InList ? QStringLiteral("In") : QStringLiteral("Not In"),
                 names.join(u','));
    }
    case Op::InPast: {
        // Up to the end of today.
        QDateTime start, end;
        // Only the end is used. With no lower bound in the text, days before the zero point of the
        // date scale match as well.
        GetRangeDate(c.Operator, start, end);
        const QString p = paramName(c.NameBase, counter);
        params.AddParameter(p, TqmFieldType::Date, dayValue(end.date().addDays(1)));
        return QStringLiteral("%1 < :%2").arg(f, p);
    }
    default: {
        // The relative ranges ignore the values: the range is today's.
        QDateTime start, end;
        // False for an ordinal without a range, such as 15: the condition then restricts nothing.
        if (!GetRangeDate(c.Operator, start, end))
            return QString();
        return dayRange(c, start.date(), end.date(), counter, params);
    }
    }
}

QString JoinConditionSql(const QStringList& texts)
{
    QStringList wrapped;
    // Each text gets its own brackets, so an Or inside one cannot reach past the And that joins
    // them.
    for (const QString& text : texts)
        if (!text.isEmpty())
            wrapped.append(QStringLiteral("(") + text + QStringLiteral(")"));
    return wrapped.join(QStringLiteral(" And "));
}

QString ConditionsToSql(const TqmSqlDialect& dialect, const QList<TqmConditionInput>& conditions,
                        int& counter, TqmParameters& params)
{
    QStringList texts;
    for (const TqmConditionInput& c : conditions)
        texts.append(ConditionToSql(dialect, c, counter, params));
    return JoinConditionSql(texts);
}

QString PageClauseSql(const TqmSqlDialect& dialect, qint64 offset, qint64 count)
{
    // A count of 0 is a real limit and gives no rows; only a negative one means no limit. The
    // clause starts with a space, so it can be put straight after a statement.
    if (count >= 0)
        return QStringLiteral(" LIMIT %1 OFFSET %2").arg(count).arg(offset);
    return dialect.Engine() == TqmDbEngine::SQLite
               ? QStringLiteral(" LIMIT -1 OFFSET %1").arg(offset)
               : QStringLiteral(" OFFSET %1").arg(offset);
}
