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
#include <functional>

class TqmSession;

// Bare: an expression over the keys (a constant, a text built from them),
// taken from the group's first row as SQLite takes it; a key compared by its
// collation may be spelt differently in later rows.
enum class TqmGroupedKind { Key, Sum, Avg, Min, Max, Bare };

struct TqmGroupedColumn {
    QString Expr;  // an expression over the FROM clause
    QString Alias; // its name in the result: an identifier
    TqmGroupedKind Kind = TqmGroupedKind::Key;
    // False for a column that only groups or orders the rows.
    bool Shown = true;
};

// One grouped SELECT of a UNION ALL: the columns of every select of one
// union stand in the same places with the same kinds; the result's names,
// types and collations are the first select's.
struct TqmGroupedSelect {
    QList<TqmGroupedColumn> Columns;
    QString FromWhere;
};

// "Select <columns> <fromWhere> Group By <keys> Order By <orderBy>" on a
// SQLite session. orderBy names result columns by their aliases; empty, the
// groups come in the order of their keys as SQLite's GROUP BY gives them.
// Raises TqmSessionException as ExecQuery does, and TqmException when the
// session is not on SQLite or no column is a key.
// Nullptr when a column's collation cannot be told: the caller runs the
// GROUP BY statement itself.
TqmDataSetPtr TqmSqliteGroupedQuery(TqmSession& session, const QList<TqmGroupedColumn>& columns,
                                    const QString& fromWhere, const QString& orderBy,
                                    const TqmParameters& params);

// The groups of several selects together, as "Select <shown columns> From
// (<select> Union All <select> ...) T Order By <orderBy>" gives them: each
// select is grouped in a hash table of its own (selects with the same
// FromWhere text from one read of the rows), all their groups go into one
// temporary table and orderBy (over the aliases, shown or not) runs over
// that. Raises and returns nullptr as TqmSqliteGroupedQuery does, and
// TqmException when the selects do not line up.
TqmDataSetPtr TqmSqliteGroupedUnion(TqmSession& session, const QList<TqmGroupedSelect>& selects,
                                    const QString& orderBy, const TqmParameters& params);

// The groups of the selects as a table for a statement of the caller's: then
// is given "(Select <aliases> From <temporary table>)", to stand where a
// table would, and returns the statement run over it with thenParams. For
// work that a few groups make cheap and every row would not (joining the
// groups of bill lines to their dishes rather than each line). Raises and
// returns nullptr as TqmSqliteGroupedUnion does.
TqmDataSetPtr TqmSqliteGroupedThen(TqmSession& session, const QList<TqmGroupedSelect>& selects,
                                   const TqmParameters& params,
                                   const std::function<QString(const QString& groups)>& then,
                                   const TqmParameters& thenParams);

// That statement written out, for the engines that group by hashing
// themselves (PostgreSQL) and for SQLite when the program cannot group.
QString TqmGroupedUnionSql(const QList<TqmGroupedSelect>& selects, const QString& orderBy);
