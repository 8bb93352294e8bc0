#pragma once
// The one shape of the services' reads of detail rows: the rows of a table
// that belong to one row of another (a reservation's tables, a bill's pay
// lines), in the order they were added, alone or with the columns of a
// view.
#include "qmDataSet.h"

#include <QString>

namespace qmServiceRead {

// A detail table: "ReserveTable" under alias "RT", keyed to its master by
// "ReserveID", ordered by "RT.ReserveTableID". Names are the services' own
// constants, never outside input.
struct TDetail {
    QString Table;
    QString Alias;
    QString KeyField;
    QString Order;
};

// "SELECT <alias>.*[, columns] FROM <table> <alias>[ joins] WHERE
// <alias>.<key field> = :<key field> ORDER BY <order>" on the current
// session, the master's key bound.
TqmDataSetPtr DetailRows(const TDetail& detail, const QString& key,
                         const QString& columns = QString(), const QString& joins = QString());

} // namespace qmServiceRead
