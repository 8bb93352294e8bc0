/*
 * Prepares data sets for saving and writes them: missing keys are filled, detail rows are tied to
 * their master, and changes go out as a batch. SaveRows does the first and last step itself;
 * SetMasterKey is left to the caller, before the save.
 */
#include "qmServiceSave.h"

void qmServiceSave::FillEmptyKeys(TqmSession& session, TqmDataSet& ds, const QString& keyField,
                                  const QString& entity)
{
    ds.Post();
    const int field = ds.FieldIndex(keyField);
    for (int row = 0; row < ds.RecordCount(); ++row)
        if (VarToString(ds.ValueAt(row, field)).isEmpty())
            ds.SetValueAt(row, field, session.GetEntityNextID(entity));
}

void qmServiceSave::SetMasterKey(TqmDataSet& ds, const QString& keyField, const QString& masterID)
{
    ds.Post();
    const int field = ds.FieldIndex(keyField);
    // Writes only where the value differs, so rows that already belong to the master are not
    // changed needlessly.
    for (int row = 0; row < ds.RecordCount(); ++row)
        if (VarToString(ds.ValueAt(row, field)) != masterID)
            ds.SetValueAt(row, field, masterID);
}

QStringList qmServiceSave::NonEmptyIds(const QStringList& ids)
{
    QStringList result;
    for (const QString& id : ids)
        if (!id.isEmpty())
            result.append(id);
    return result;
}

QString qmServiceSave::LiveOrListed(TqmParameters& p, const QString& alias, const QString& keyField,
                                    const QStringList& includeIds)
{
    // Empty IDs are dropped first; if none remain, the short condition avoids an empty IN list and
    // p gains nothing.
    const QStringList include = NonEmptyIds(includeIds);
    if (include.isEmpty())
        return QStringLiteral("(%1.IsDelete = 0)").arg(alias);
    return QStringLiteral("(%1.IsDelete = 0 OR %1.%2 IN (%3))")
        .arg(alias, keyField, p.AddList(QStringLiteral("Include"), include));
}

bool qmServiceSave::SaveRows(TqmSession& session, TqmDataSet* ds, const QString& table,
                             const QString& keyField)
{
    // A null data set counts as nothing to save and succeeds. Keys are filled before UpdateBatch,
    // which is given keyField as the key.
    return TqmInTransaction(session, [&] {
        if (ds) {
            FillEmptyKeys(session, *ds, keyField, table);
            ds->UpdateBatch(session, table, {keyField});
        }
        return true;
    });
}
