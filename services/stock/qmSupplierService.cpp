/*
 * Reads and saves suppliers, their types and their contacts through SQL run on the session. Plain
 * lookups go through byKey, while the view queries add joined and computed columns for display.
 * The normal contact is picked by one condition and order, whether it is joined to a view or
 * looked up on its own. Saving writes the supplier before its contacts, because a new supplier's
 * key must exist before the contacts can refer to it.
 */
#include "qmSupplierService.h"

#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

const QString kSupplierID = QStringLiteral("SupplierID");
const QString kSupplierTypeID = QStringLiteral("SupplierTypeID");
const QString kContactID = QStringLiteral("ContactID");

// The supplier S's normal contact NC: the last marked one by key.
const QString kNormalContactJoin =
    QStringLiteral(" LEFT JOIN SupplierContact NC ON NC.ContactID ="
                   " (SELECT C.ContactID FROM SupplierContact C"
                   " WHERE C.SupplierID = S.SupplierID AND C.IsNormal = 1"
                   " ORDER BY C.ContactID DESC LIMIT 1)");

// The table and key names become part of the SQL text, so they must be constants of the code; only
// the id is bound. Contacts sort by ContactID even when looked up by SupplierID, since all rows
// found then share one SupplierID and sorting by it would leave their order open.
TqmDataSetPtr byKey(const QString& table, const QString& key, const QString& id)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM %1 T WHERE T.%2 = :ID"
                       " ORDER BY T.%3")
            .arg(table, key, table == QStringLiteral("SupplierContact") ? kContactID : key),
        TqmParameters().Add(QStringLiteral("ID"), id));
}

} // namespace

TqmDataSetPtr TSupplierService::GetSupplierByID(const QString& supplierID)
{
    return byKey(QStringLiteral("Supplier"), kSupplierID, supplierID);
}

QString TSupplierService::GetSupplierNameByID(const QString& supplierID)
{
    return VarToString(
        session().ExecQueryScale(QStringLiteral("SELECT S.Name FROM Supplier S"
                                                " WHERE S.SupplierID = :ID"),
                                 TqmParameters().Add(QStringLiteral("ID"), supplierID)));
}

TqmDataSetPtr TSupplierService::GetSupplierViewByID(const QString& supplierID)
{
    // The subselect in the join yields one ContactID at most, so a supplier with marked contacts 1
    // and 3 gives one row, with contact 3. The left joins keep a supplier that has no type or no
    // normal contact.
    return session().ExecQuery(
        QStringLiteral(
            "SELECT S.*, T.Name AS SupplierTypeName, COALESCE(NC.Contact, '') AS Contact,"
            " COALESCE(NC.TelePhone, '') AS TelePhone, COALESCE(NC.Email, '') AS Email"
            " FROM Supplier S"
            " LEFT JOIN SupplierType T ON T.SupplierTypeID = S.SupplierTypeID") +
            kNormalContactJoin + QStringLiteral(" WHERE S.SupplierID = :ID"),
        TqmParameters().Add(QStringLiteral("ID"), supplierID));
}

TqmDataSetPtr TSupplierService::GetSupplierViewAll(const QStringList& includeIds)
{
    TqmParameters p;
    // The filter is built before the query runs and takes p along, so the same p must go to
    // ExecQuery with it.
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("S"), kSupplierID, includeIds);
    // The arg call binds to the last literal alone, before the pieces are joined. PinyinColumn
    // skips an empty ShortCode together with its space: code A1 without one starts "A1 " and goes
    // straight on to the pinyin.
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT S.*, S.Code || ' - ' || {S.Name} AS CodeName,"
                           " T.Name AS SupplierTypeName,"
                           " COALESCE(NC.Contact, '') AS SupplierContact,"
                           " COALESCE(NC.TelePhone, '') AS ContactTelePhone,"
                           " COALESCE(NC.Email, '') AS Email, COALESCE(NC.Address, '') AS Address,"
                           " S.Code || ' ' ||"
                           " CASE WHEN S.ShortCode = '' THEN '' ELSE S.ShortCode || ' ' END ||"
                           " GetPinyin(S.Name) || ' ' || S.Name AS PinyinColumn"
                           " FROM Supplier S"
                           " LEFT JOIN SupplierType T ON T.SupplierTypeID = S.SupplierTypeID") +
            kNormalContactJoin + QStringLiteral(" WHERE %1 ORDER BY S.Code").arg(filter)),
        p);
}

TqmDataSetPtr TSupplierService::GetSupplierTypeViewAll(const QStringList& includeIds)
{
    TqmParameters p;
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("T"), kSupplierTypeID, includeIds);
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT T.*, T.Code || ' - ' || {T.Name} AS CodeName,"
                           " T.Code || ' ' || GetPinyin(T.Name) || ' ' || T.Name AS PinyinColumn"
                           " FROM SupplierType T WHERE %1 ORDER BY T.Code")
                .arg(filter)),
        p);
}

TqmDataSetPtr TSupplierService::GetSupplierTypeByID(const QString& supplierTypeID)
{
    return byKey(QStringLiteral("SupplierType"), kSupplierTypeID, supplierTypeID);
}

TqmDataSetPtr TSupplierService::GetContactBySupplierID(const QString& supplierID)
{
    return byKey(QStringLiteral("SupplierContact"), kSupplierID, supplierID);
}

TqmDataSetPtr TSupplierService::GetContactByID(const QString& contactID)
{
    return byKey(QStringLiteral("SupplierContact"), kContactID, contactID);
}

// Uses the same condition and order as kNormalContactJoin; change both together, or this key and
// the contact shown in the views can differ.
QString TSupplierService::GetNormalContactID(const QString& supplierID)
{
    // A failing read is not "no normal contact": the error reaches the caller.
    return VarToString(
        session().ExecQueryScale(QStringLiteral("SELECT C.ContactID FROM SupplierContact C"
                                                " WHERE C.SupplierID = :ID AND C.IsNormal = 1"
                                                " ORDER BY C.ContactID DESC LIMIT 1"),
                                 TqmParameters().Add(QStringLiteral("ID"), supplierID)));
}

bool TSupplierService::SaveSupplierType(TqmDataSet* typeDs)
{
    return qmServiceSave::SaveRows(session(), typeDs, QStringLiteral("SupplierType"),
                                   kSupplierTypeID);
}

// Either dataset may be null, and an empty supplier dataset is skipped, so contacts can be saved
// alone.
bool TSupplierService::SaveSupplier(TqmDataSet* supplierDs, TqmDataSet* contactDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString id;
        if (supplierDs && !supplierDs->IsEmpty()) {
            supplierDs->First();
            id = supplierDs->AsString(kSupplierID);
            if (id.isEmpty()) {
                id = s.GetEntityNextID(QStringLiteral("Supplier"));
                // The key goes into the caller's dataset, where it can be read after the save.
                supplierDs->SetValue(kSupplierID, id);
            }
            supplierDs->Post();
            supplierDs->UpdateBatch(s, QStringLiteral("Supplier"), {kSupplierID});
        }
        if (contactDs) {
            qmServiceSave::FillEmptyKeys(s, *contactDs, kContactID,
                                         QStringLiteral("SupplierContact"));
            // Without a supplier row id is still empty, and the contacts keep the SupplierID they
            // came with instead of having it blanked.
            if (!id.isEmpty())
                qmServiceSave::SetMasterKey(*contactDs, kSupplierID, id);
            contactDs->UpdateBatch(s, QStringLiteral("SupplierContact"), {kContactID});
        }
        return true;
    });
}
