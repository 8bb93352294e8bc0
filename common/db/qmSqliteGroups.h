#pragma once
// Grouped totals on SQLite, counted in a hash table.
//
// SQLite runs every GROUP BY through one sort of all the rows it groups, so a
// report over a year of bill lines costs n log n, while the groups of a
// report are few (days times categories). Here the rows stream once through
// SQLite's own interface and the totals gather in a hash table; the groups
// then go into a temporary table of the connection, declared with their
// source columns' types and collations, and the caller's order runs over
// that table. Names, types, values and order come out as the GROUP BY
// statement would give them: keys are equal as SQLite finds them equal
// (1 and 1.0 alike, text by the column's collation), and the totals follow
// SQLite's own sum(), avg(), min() and max().
#include "qmDataSet.h"
#include "qmParameters.h"

#include <QList>
#include <QString>

class TqmSession;

enum class TqmGroupedKind { Key, Sum, Avg, Min, Max };

struct TqmGroupedColumn {
    QString Expr;  // an expression over the FROM clause
    QString Alias; // its name in the result: an identifier
    TqmGroupedKind Kind = TqmGroupedKind::Key;
};

// "Select <columns> <fromWhere> Group By <keys> Order By <orderBy>" on a
// SQLite session. orderBy names result columns by their aliases; empty, the
// groups come in the order of their keys as SQLite's GROUP BY gives them.
// Raises TqmSessionException as ExecQuery does, and TqmException when the
// session is not on SQLite or no column is a key.
TqmDataSetPtr TqmSqliteGroupedQuery(TqmSession& session, const QList<TqmGroupedColumn>& columns,
                                    const QString& fromWhere, const QString& orderBy,
                                    const TqmParameters& params);
