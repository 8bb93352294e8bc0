/*
 * Moves an entity's master row and detail rows into the recycle bin, back out of it or out of the
 * database, and finds the rows that refer to them. Table and column names are checked as SQL
 * identifiers before they go into the statement text, while row IDs are bound as parameters. The
 * writes run through inTransaction and forMasterAndDetails, so master and details change together.
 * RecycleEntityData and DeleteEntityData do not look for references: a caller either asks
 * CheckEntityRef first or uses DeleteUnreferencedEntityData, which checks and erases in one
 * transaction.
 */
#include "qmDeleteService.h"

#include "qmClock.h"
#include "qmEntitys.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// Raises for an unknown name and also for an entity without a master table, so callers may
// dereference MasterTable unchecked. The result refers to the model's own entity, not to a copy.
const TqmEntity& entityOf(const QString& name)
{
    const TqmEntity* entity = TqmEntitys::GetEntitys().GetEntityByName(name);
    if (!entity || !entity->MasterTable)
        throw TqmException(QStringLiteral("没有发现实体[%1]").arg(name));
    return *entity;
}

// " 描述:值" for every field of the table, in model order.
QString fieldTexts(const TqmEntityTable& table, const TqmDataSet& row)
{
    QString text;
    for (const auto& field : table.Fields) {
        // A model field that the query did not return gives a negative column and keeps its
        // description with an empty value, so the text still lists it.
        const int column = row.FindField(field->Name);
        text += QLatin1Char(' ') + field->Description + QLatin1Char(':') +
                (column < 0 ? QString() : VarToString(row.Value(column)));
    }
    return text;
}

// "[实体] 描述:值 ..." of the entity's row; empty when there is no such row.
QString rowDescription(const TqmEntity& entity, const QString& entityID)
{
    const TqmEntityTable& master = *entity.MasterTable;
    TqmCheckSqlIdentifier(master.Name);
    TqmCheckSqlIdentifier(master.PK);
    auto ds = session().ExecQuery(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = :ID").arg(master.Name, master.PK),
        TqmParameters().Add(QStringLiteral("ID"), entityID), true);
    if (ds->IsEmpty())
        return QString();
    return QLatin1Char('[') + entity.Description + QStringLiteral("] ") + fieldTexts(master, *ds);
}

// The rows of the owning entity that refer through one relation, one line
// each, marked when they are themselves in the recycle bin.
QString referenceDescription(const TqmEntityRelation& relation, const QString& entityID)
{
    const TqmEntity* owner = TqmEntitys::GetEntitys().GetEntityByName(relation.RelationEntity);
    if (!owner || !owner->MasterTable)
        return QString();
    const TqmEntityTable& master = *owner->MasterTable;
    TqmCheckSqlIdentifier(master.Name);
    TqmCheckSqlIdentifier(master.PK);
    TqmCheckSqlIdentifier(relation.RFK);
    QString sql;
    // The referring column can sit in the owner's own table or in one of its detail tables. In the
    // first case the owner's rows are found by RFK directly; in the second the lines are found by
    // RFK and led back to their master through FK, because the text describes owners, not lines.
    if (relation.RelationTable.compare(master.Name, Qt::CaseInsensitive) == 0) {
        sql = QStringLiteral("SELECT * FROM %1 WHERE %2 = :ID").arg(master.Name, relation.RFK);
    } else {
        const TqmEntityTable* detail = owner->GetTableByName(relation.RelationTable);
        // An empty text here does not cancel the reference: CheckEntityRef has already found a
        // referring row and still answers true.
        if (!detail)
            return QString();
        TqmCheckSqlIdentifier(detail->Name);
        TqmCheckSqlIdentifier(detail->FK);
        // Each owning row once, however many of its lines refer.
        sql = QStringLiteral("SELECT DISTINCT M.* FROM %1 D LEFT JOIN %2 M ON (D.%3 = M.%4)"
                             " WHERE D.%5 = :ID")
                  .arg(detail->Name, master.Name, detail->FK, master.PK, relation.RFK);
    }
    auto ds = session().ExecQuery(sql, TqmParameters().Add(QStringLiteral("ID"), entityID), true);
    QString text;
    // A negative index means the owner's table has no IsDelete column; its rows are then listed
    // without the recycle bin mark.
    const int isDelete = ds->FindField(QStringLiteral("IsDelete"));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        text += QStringLiteral("\r    [") + owner->Description + QStringLiteral("] ") +
                fieldTexts(master, *ds);
        if (isDelete >= 0 && VarToBoolean(ds->Value(isDelete)))
            text += QStringLiteral("[已在回收站中]");
    }
    return text;
}

// Runs the statements of one entity row and its details in a transaction of
// its own when none is open; database errors come out as plain errors with the
// same message.
template <class Body>
bool inTransaction(Body body)
{
    try {
        TqmInTransaction(session(), [&] { body(session()); });
        // Reached whenever nothing was raised, so true says that the statements ran, not that a
        // row matched.
        return true;
    } catch (const TqmSessionException& e) {
        throw TqmException(e.message());
    }
}

// One statement for the master row, then one for every detail table.
void forMasterAndDetails(TqmSession& s, const TqmEntity& entity, const QString& entityID,
                         const QString& statement, const TqmParameters& extra = TqmParameters())
{
    // The statement's %1 becomes the table and %2 its key column: the PK for the master, the FK
    // for a detail. The same entityID fits both, since a detail's FK holds its master's key. Each
    // run adds ID to a fresh copy of extra, so the parameters of one table do not pile up in the
    // next.
    auto run = [&](const QString& table, const QString& keyColumn) {
        TqmCheckSqlIdentifier(table);
        TqmCheckSqlIdentifier(keyColumn);
        TqmParameters p = extra;
        p.Add(QStringLiteral("ID"), entityID);
        s.Execute(statement.arg(table, keyColumn), p);
    };
    run(entity.MasterTable->Name, entity.MasterTable->PK);
    for (const auto& detail : entity.Tables)
        run(detail->Name, detail->FK);
}

} // namespace

bool TDeleteService::CheckEntityRef(const QString& entity, const QString& entityID,
                                    QString& message, bool checkAll)
{
    const TqmEntity& e = entityOf(entity);
    QString refs;
    bool found = false;
    // Each relation is first probed for a single row, and the longer description is read only when
    // the probe hits. The probe has no IsDelete condition, so a referring row in the recycle bin
    // counts as a reference too; it could be brought back later.
    for (const auto& relation : e.Relations) {
        TqmCheckSqlIdentifier(relation->RelationTable);
        TqmCheckSqlIdentifier(relation->RFK);
        const QVariant any =
            session().ExecQueryScale(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :ID LIMIT 1")
                                         .arg(relation->RelationTable, relation->RFK),
                                     TqmParameters().Add(QStringLiteral("ID"), entityID));
        if (VarIsNullEmpty(any))
            continue;
        refs += QLatin1Char('\r') + referenceDescription(*relation, entityID);
        found = true;
        if (!checkAll)
            break;
    }
    // Appends to message rather than replacing it, so a caller can collect the texts of several
    // rows in one string. Without a reference the message stays untouched.
    if (found)
        message += QLatin1Char(' ') + rowDescription(e, entityID) +
                   QStringLiteral(" 被如下业务使用：") + refs;
    return found;
}

bool TDeleteService::RecycleEntityData(const QString& entity, const QString& entityID)
{
    const TqmEntity& e = entityOf(entity);
    return inTransaction([&](TqmSession& s) {
        // The time is taken once, before the first statement, so the master row and its details
        // carry the same DeleteTime.
        forMasterAndDetails(
            s, e, entityID,
            QStringLiteral("UPDATE %1 SET IsDelete = 1, DeleteTime = :Now WHERE %2 = :ID"),
            TqmParameters().Add(QStringLiteral("Now"), TqmClock::Now()));
    });
}

bool TDeleteService::UnRecycleEntityData(const QString& entity, const QString& entityID)
{
    const TqmEntity& e = entityOf(entity);
    return inTransaction([&](TqmSession& s) {
        forMasterAndDetails(s, e, entityID,
                            QStringLiteral("UPDATE %1 SET IsDelete = 0 WHERE %2 = :ID"));
    });
}

bool TDeleteService::DeleteEntityData(const QString& entity, const QString& entityID)
{
    const TqmEntity& e = entityOf(entity);
    return inTransaction([&](TqmSession& s) {
        forMasterAndDetails(s, e, entityID, QStringLiteral("DELETE FROM %1 WHERE %2 = :ID"));
    });
}

bool TDeleteService::DeleteUnreferencedEntityData(const QString& entity, const QString& entityID,
                                                  QString& message)
{
    const TqmEntity& e = entityOf(entity);
    // Carries the outcome out of the lambda, because inTransaction answers true for a refusal as
    // well: returning early is no error to it.
    bool erased = false;
    inTransaction([&](TqmSession& s) {
        const TqmEntityTable& master = *e.MasterTable;
        TqmCheckSqlIdentifier(master.Name);
        TqmCheckSqlIdentifier(master.PK);
        // Writers that add a reference to the row wait for this transaction
        // (PostgreSQL: the row lock; SQLite: the writing transaction).
        s.ExecQuery(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = :ID").arg(master.Name, master.PK) +
                        s.Dialect().RowLockSuffix(),
                    TqmParameters().Add(QStringLiteral("ID"), entityID));
        // This must come after the row lock and before the first DELETE: checked earlier, a
        // reference could still be added in between, and checked later, the rows would be gone.
        // One referring relation is enough to refuse, hence checkAll false.
        if (CheckEntityRef(entity, entityID, message, false))
            return;
        forMasterAndDetails(s, e, entityID, QStringLiteral("DELETE FROM %1 WHERE %2 = :ID"));
        erased = true;
    });
    return erased;
}

bool TDeleteService::ExistChildEntity(const QString& childEntity, const QString& fkName,
                                      const QString& masterEntityID)
{
    // Despite its name, childEntity goes into the statement as a table name and is not looked up
    // in the entity model. Rows in the recycle bin do not count here, unlike in CheckEntityRef, so
    // the two can answer differently for the same row.
    TqmCheckSqlIdentifier(childEntity);
    TqmCheckSqlIdentifier(fkName);
    return !VarIsNullEmpty(session().ExecQueryScale(
        QStringLiteral("SELECT 1 FROM %1 WHERE IsDelete = 0 AND %2 = :ID LIMIT 1")
            .arg(childEntity, fkName),
        TqmParameters().Add(QStringLiteral("ID"), masterEntityID)));
}

TqmDataSetPtr TDeleteService::GetRecycleData(const QString& entity)
{
    const TqmEntity& e = entityOf(entity);
    TqmCheckSqlIdentifier(e.MasterTable->Name);
    // Returns master rows only; the detail rows recycled with them are not part of the result.
    return session().ExecQuery(
        QStringLiteral("SELECT * FROM %1 WHERE IsDelete = 1").arg(e.MasterTable->Name));
}
