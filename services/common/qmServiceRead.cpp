/*
 * Builds and runs one SELECT for the detail rows of a master. Table, alias, columns, joins and
 * order enter the text unchecked, so they must be constants; only the key value is bound.
 */
#include "qmServiceRead.h"

#include "qmSession.h"

namespace qmServiceRead {

TqmDataSetPtr DetailRows(const TDetail& detail, const QString& key, const QString& columns,
                         const QString& joins)
{
    QString sql = QStringLiteral("SELECT ") + detail.Alias + QStringLiteral(".*");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + columns;
    sql += QStringLiteral(" FROM ") + detail.Table + QLatin1Char(' ') + detail.Alias;
    if (!joins.isEmpty())
        sql += QLatin1Char(' ') + joins;
    // KeyField serves twice, as column and as parameter name, so it must be a plain name without
    // an alias.
    sql += QStringLiteral(" WHERE ") + detail.Alias + QLatin1Char('.') + detail.KeyField +
           QStringLiteral(" = :") + detail.KeyField + QStringLiteral(" ORDER BY ") + detail.Order;
    return TqmSession::GetSession()->ExecQuery(sql, TqmParameters().Add(detail.KeyField, key));
}

} // namespace qmServiceRead
