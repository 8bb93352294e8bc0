#pragma once
// What every save of the services shares beside the transaction rule
// (TqmInTransaction): the keys drawn from the sequences, and the ID lists
// callers hand the lists.
#include "qmDataSet.h"
#include "qmSession.h"

#include <QString>
#include <QStringList>
#include <type_traits>

namespace qmServiceSave {

// Gives every row whose keyField is empty a new ID from the entity's
// sequence; the current row stays where it was.
void FillEmptyKeys(TqmSession& session, TqmDataSet& ds, const QString& keyField,
                   const QString& entity);

// Gives every row of a detail dataset its master's key.
void SetMasterKey(TqmDataSet& ds, const QString& keyField, const QString& masterID);

// The values of an ID list that are not empty: callers pass "no list" as an
// empty list or a list holding one empty text.
QStringList NonEmptyIds(const QStringList& ids);

// The condition of a list that shows live rows, plus the listed ones even
// when they are in the recycle bin (a document names them): on alias's
// IsDelete and key column, the IDs bound into p. Empty IDs do not count.
QString LiveOrListed(TqmParameters& p, const QString& alias, const QString& keyField,
                     const QStringList& includeIds);

// The save of a master-data table whose rows stand alone: in one transaction
// (joining the caller's), every row without a key gets one from the table's
// sequence, then the changed rows are written back. A null dataset writes
// nothing. True, or the error.
bool SaveRows(TqmSession& session, TqmDataSet* ds, const QString& table, const QString& keyField);

} // namespace qmServiceSave
