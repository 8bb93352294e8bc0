// Moving a party to another table, a dish to another table's bill, and
// merging tables under one master bill; the reads of the merge windows.
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// DiningStatus values as this code writes and compares them. The merge reads below spell 'DINING'
// out inside their SQL, so a changed value has to be changed there as well.
const QString kWaiting = QStringLiteral("WAITING");
const QString kDining = QStringLiteral("DINING");
// Used three ways: as column name, as parameter name and as key field of UpdateBatch. The
// statements below write :BillLineID literally, so the text has to stay equal to that marker.
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kDiningBillLine = QStringLiteral("DiningBillLine");
const QString kDiningBillLineAssemble = QStringLiteral("DiningBillLineAssemble");

// The columns every merge read starts with.
const QString kTableColumns =
    QStringLiteral("T.TableID, T.Code AS TableCode, T.Name AS TableName,"
                   " T.Code || '-' || T.Name AS CodeName, TT.Name AS TypeName");

} // namespace

// ---------------------------------------------------------------------------
// Saves

bool TDiningService::DiningChangeTable(const QString& srcTableID, const QString& targetTableID)
{
    TqmSession& s = session();
    // Both false returns, for a source table that is not found or has no bill, come before the
    // first write, as do the two refusals that throw. Once the updates start, the table rows, the
    // bill and its lines change in one transaction and cannot disagree.
    return TqmInTransaction(s, [&] {
        // Both tables under their write locks, always in the same order, so
        // two stations moving parties between the same tables never wait for
        // each other.
        const TqmDataSetPtr tables = s.ExecQuery(
            QStringLiteral("SELECT T.TableID, T.Code, T.Name, T.DiningStatus, T.DiningBillID"
                           " FROM DiningTable T WHERE T.TableID IN (:Src, :Target)"
                           " ORDER BY T.TableID") +
                s.Dialect().RowLockSuffix(),
            TqmParameters()
                .Add(QStringLiteral("Src"), srcTableID)
                .Add(QStringLiteral("Target"), targetTableID),
            true);
        // The rows come back in TableID order, so position does not tell source from target;
        // Locate puts the cursor on the right one each time.
        if (!tables->Locate({QStringLiteral("TableID")}, {srcTableID}))
            return false;
        // Copied out now because the next Locate moves the cursor to the target row, whose bill is
        // a different one or empty.
        const QString billID = tables->AsString(QStringLiteral("DiningBillID"));
        if (billID.isEmpty())
            return false;
        if (!tables->Locate({QStringLiteral("TableID")}, {targetTableID}))
            throw EServiceException(QStringLiteral("目标餐台不存在,不能转台"));
        // With equal IDs the IN list finds a single row and both Locate calls land on it, hence
        // the explicit test. Status and bill are both checked, so a WAITING table that still
        // carries a bill is refused too. The message names the target, where the cursor now
        // stands.
        if (srcTableID == targetTableID ||
            tables->AsString(QStringLiteral("DiningStatus")) != kWaiting ||
            !tables->AsString(QStringLiteral("DiningBillID")).isEmpty())
            throw EServiceException(QStringLiteral("餐台[%1-%2]不是空闲状态,不能转台")
                                        .arg(tables->AsString(QStringLiteral("Code")),
                                             tables->AsString(QStringLiteral("Name"))));

        // One statement text frees the source and occupies the target. If table A holds bill 17
        // and B is free, A ends as WAITING with an empty bill and B as DINING with bill 17.
        const QString setTable =
            QStringLiteral("UPDATE DiningTable SET DiningStatus = :Status, DiningBillID = :BillID"
                           " WHERE TableID = :TableID");
        s.Execute(setTable, TqmParameters()
                                .Add(QStringLiteral("Status"), kWaiting)
                                .Add(QStringLiteral("BillID"), QString())
                                .Add(QStringLiteral("TableID"), srcTableID));
        s.Execute(setTable, TqmParameters()
                                .Add(QStringLiteral("Status"), kDining)
                                .Add(QStringLiteral("BillID"), billID)
                                .Add(QStringLiteral("TableID"), targetTableID));
        // The table is also stored on the bill and on each of its lines. GetDiningMergeSubTable,
        // for one, joins on DiningBill.TableID, so it would go on showing the old table if only
        // the DiningTable rows were changed.
        const TqmParameters move = TqmParameters()
                                       .Add(QStringLiteral("Target"), targetTableID)
                                       .Add(QStringLiteral("BillID"), billID);
        s.Execute(QStringLiteral("UPDATE DiningBill SET TableID = :Target WHERE BillID = :BillID"),
                  move);
        s.Execute(QStringLiteral("UPDATE DiningBillLine SET DiningTableID = :Target"
                                 " WHERE BillID = :BillID"),
                  move);
        return true;
    });
}

// Moves one dish: the stored line is deleted under its old key and saved again from lineDs under a
// new one, then its assemble rows follow and the totals are recalculated. The method sets only the
// key in lineDs, so the caller must already have put the other target values, such as
// DiningTableID, into it.
bool TDiningService::DiningProdcutChangeTable(const QString& targetBillID, TqmDataSet* lineDs,
                                              TqmDataSet* assembleDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // With an empty target bill the status test, the table test and the version raise are all
        // skipped, and further down so is the target's total.
        if (!targetBillID.isEmpty()) {
            // A dish moved onto a bill settled meanwhile would be charged
            // to nobody.
            const QString status = VarToString(
                s.ExecQueryScale(QStringLiteral("SELECT B.StatusID FROM DiningBill B"
                                                " WHERE B.BillID = :BillID") +
                                     s.Dialect().RowLockSuffix(),
                                 TqmParameters().Add(QStringLiteral("BillID"), targetBillID)));
            if (status != BillStatus)
                throw EServiceException(QStringLiteral("目标餐台的账单已结账或不存在,不能转菜"));
            // The table the dish goes to, under its write lock: one cleared
            // or moved meanwhile no longer carries that bill.
            const QString tableID = lineDs && !lineDs->IsEmpty()
                                        ? lineDs->AsString(QStringLiteral("DiningTableID"))
                                        : QString();
            // A line without a table ID skips this test, which leaves the bill's status as the
            // only check on the target.
            if (!tableID.isEmpty()) {
                const TqmDataSetPtr table = s.ExecQuery(
                    QStringLiteral("SELECT T.DiningStatus, T.DiningBillID FROM DiningTable T"
                                   " WHERE T.TableID = :TableID") +
                        s.Dialect().RowLockSuffix(),
                    TqmParameters().Add(QStringLiteral("TableID"), tableID), true);
                // The table must be occupied and carry exactly this bill. If DiningChangeTable has
                // just moved the target party away, the old table is WAITING with an empty
                // DiningBillID, and a dish still addressed to it is refused here.
                if (table->IsEmpty() ||
                    table->AsString(QStringLiteral("DiningStatus")) != kDining ||
                    table->AsString(QStringLiteral("DiningBillID")) != targetBillID)
                    throw EServiceException(QStringLiteral("餐台ID:") + tableID +
                                            QStringLiteral("不是可转换的目标餐台!"));
            }
            // A window open on the target bill saves its lines over the
            // stored ones: the raised version makes it refuse that save
            // rather than delete the dish moved in.
            s.Execute(QStringLiteral("UPDATE DiningBill SET StatusID = StatusID"
                                     " WHERE BillID = :BillID"),
                      TqmParameters().Add(QStringLiteral("BillID"), targetBillID));
        }
        // These stay empty when lineDs brings no line, and the steps after it test them to decide
        // whether there is anything to delete, to re-key or to recalculate.
        QString oldID;
        QString newID;
        QString sourceBillID;
        // Only the first row is handled. Its former bill is taken from the stored line rather than
        // from lineDs, and it has to be read before the DELETE removes that row.
        if (lineDs && !lineDs->IsEmpty()) {
            lineDs->First();
            oldID = lineDs->AsString(kBillLineID);
            if (!oldID.isEmpty())
                sourceBillID = VarToString(
                    s.ExecQueryScale(QStringLiteral("SELECT L.BillID FROM DiningBillLine L"
                                                    " WHERE L.BillLineID = :BillLineID"),
                                     TqmParameters().Add(kBillLineID, oldID)));
            // The delete doubles as the check for a competing station: of two that send the same
            // line, the later one affects 0 rows and throws before it has saved a second copy. A
            // line with an empty key was never stored, so it skips the delete and is saved as a
            // new one.
            if (!oldID.isEmpty() &&
                s.ExecuteRowsAffected(
                    QStringLiteral("DELETE FROM DiningBillLine WHERE BillLineID = :BillLineID"),
                    TqmParameters().Add(kBillLineID, oldID)) == 0)
                // Another station moved or returned the dish first.
                throw TqmConcurrencyException(TqmConcurrentChangeMessage(kDiningBillLine));
            // A fresh key keeps the check above reliable. Under the old key, a second station
            // still holding the line would find and delete the row that has just been moved.
            newID = s.GetEntityNextID(kDiningBillLine);
            lineDs->SetValue(kBillLineID, newID);
            lineDs->Post();
            lineDs->UpdateBatch(s, kDiningBillLine, {kBillLineID});
        }
        if (assembleDs) {
            // Assemble rows belong to a line through BillLineID. Those stored under the old key go
            // first, then the given rows are tied to the new line; this has to come after newID is
            // known.
            if (!oldID.isEmpty())
                s.Execute(QStringLiteral(
                              "DELETE FROM DiningBillLineAssemble WHERE BillLineID = :BillLineID"),
                          TqmParameters().Add(kBillLineID, oldID));
            if (!newID.isEmpty())
                qmServiceSave::SetMasterKey(*assembleDs, kBillLineID, newID);
            // LineAssembleID is the key UpdateBatch works with, so rows that have none must
            // receive one before the save.
            qmServiceSave::FillEmptyKeys(s, *assembleDs, QStringLiteral("LineAssembleID"),
                                         kDiningBillLineAssemble);
            assembleDs->UpdateBatch(s, kDiningBillLineAssemble, {QStringLiteral("LineAssembleID")});
        }
        // Both bills' totals follow the dish at once (the table map shows
        // them). Writing the source bill also raises its version: a window
        // still open on it holds the dish and would save it back, charged
        // twice, so that save is refused.
        if (!sourceBillID.isEmpty() && sourceBillID != targetBillID)
            UpdateDiningBillAmounts(sourceBillID);
        // A dish that stays on the same bill is excluded by the test above, so that bill is
        // recalculated once, here. Both recalculations follow the saves, because the totals must
        // include the line at its new place.
        if (!targetBillID.isEmpty())
            UpdateDiningBillAmounts(targetBillID);
        return true;
    });
}

// Replaces the whole set of bills under a master instead of adding to it. If A and B are merged
// under M and the call lists B and C, A is released and B and C end up under M; an empty list
// dissolves the merge.
bool TDiningService::SaveMergeTable(const QString& masterBillID, const QStringList& subBillIDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The release runs before the listed bills are read, so bills that were already under this
        // master come back with an empty MasterBillID and pass the checks like unmerged ones.
        const TqmParameters master = TqmParameters().Add(QStringLiteral("Master"), masterBillID);
        s.Execute(QStringLiteral("UPDATE DiningBill SET MasterBillID = '', IsMasterBill = 0"
                                 " WHERE MasterBillID = :Master"),
                  master);
        // A bill is never merged under itself.
        QStringList subs = qmServiceSave::NonEmptyIds(subBillIDs);
        subs.removeAll(masterBillID);
        // The listed bills under their write locks: one settled meanwhile,
        // or merged under another master by another station, would be paid
        // twice or taken from its master.
        TqmParameters p;
        // An empty IN list is not valid SQL, so without any sub bills the condition becomes one
        // that matches no row. The loops and the IsEmpty test below then work on an empty result.
        const QString in =
            subs.isEmpty()
                ? QStringLiteral("1 = 0")
                : QStringLiteral("B.BillID IN (%1)").arg(p.AddList(QStringLiteral("Sub"), subs));
        // Ordering by BillID gives overlapping merges from two stations the same lock order. All
        // columns are read because this same data set is changed and written back at the end.
        const TqmDataSetPtr subDs = s.ExecQuery(
            QStringLiteral("SELECT B.* FROM DiningBill B WHERE %1 ORDER BY B.BillID").arg(in) +
                s.Dialect().RowLockSuffix(),
            p);
        // The checks run over the whole list before any bill is assigned, so a single unfit bill
        // refuses the merge as a whole.
        for (subDs->First(); !subDs->Eof(); subDs->Next()) {
            // A master merged under another would leave its own merged bills
            // under a bill that is no master: their tables would be settled
            // by nobody.
            if (subDs->AsBoolean(QStringLiteral("IsMasterBill")))
                throw EServiceException(
                    QStringLiteral("账单[%1]是其他并台的主账单，不能并入其他餐台！")
                        .arg(subDs->AsString(QStringLiteral("DocNo"))));
            // A bill passes if it is open and either unmerged or already under this very master;
            // any other MasterBillID means it belongs to a different merge.
            const QString mergedUnder = subDs->AsString(QStringLiteral("MasterBillID"));
            if (subDs->AsString(QStringLiteral("StatusID")) != BillStatus ||
                (!mergedUnder.isEmpty() && mergedUnder != masterBillID))
                throw EServiceException(
                    QStringLiteral("账单[%1]已结账或已合并到其他主餐台,不能合并")
                        .arg(subDs->AsString(QStringLiteral("DocNo"))));
        }
        const TqmDataSetPtr masterDs = GetDiningBillByID(masterBillID);
        if (!masterDs->IsEmpty()) {
            // A master is itself under no other bill, which keeps merges one level deep. The flag
            // follows the rows actually found, not the length of the list: if none of the IDs
            // exists, it is set to 0.
            masterDs->SetValue(QStringLiteral("MasterBillID"), QString());
            masterDs->SetValue(QStringLiteral("IsMasterBill"), subDs->IsEmpty() ? 0 : 1);
            masterDs->Post();
            masterDs->UpdateBatch(s, QStringLiteral("DiningBill"), {QStringLiteral("BillID")});
        }
        // The checking loop left the cursor at the end, so First is needed again. SetValue changes
        // the rows in the data set, and the one UpdateBatch afterwards stores them together.
        for (subDs->First(); !subDs->Eof(); subDs->Next()) {
            subDs->SetValue(QStringLiteral("MasterBillID"), masterBillID);
            subDs->SetValue(QStringLiteral("IsMasterBill"), 0);
        }
        subDs->UpdateBatch(s, QStringLiteral("DiningBill"), {QStringLiteral("BillID")});
        return true;
    });
}

// ---------------------------------------------------------------------------
// Reads of the merge windows

TqmDataSetPtr TDiningTableService::GetDiningMergeMasterTableList()
{
    // Lists the occupied tables whose bill is under no other, the only ones that can act as
    // master. The descending flag puts bills that are masters already, with 1, ahead of those with
    // 0.
    return session().ExecQuery(
        QStringLiteral("SELECT %1, T.DiningBillID, B.IsMasterBill FROM DiningTable T"
                       " INNER JOIN DiningBill B ON (B.BillID = T.DiningBillID)"
                       " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"
                       " WHERE T.DiningStatus = 'DINING' AND T.IsDelete = 0"
                       " AND B.MasterBillID = '' ORDER BY B.IsMasterBill DESC, T.Code")
            .arg(kTableColumns));
}

// Goes from the bill to its table through DiningBill.TableID. Unmerged bills store '' as their
// master, so without the second condition an empty masterBillID would return every one of them.
TqmDataSetPtr TDiningTableService::GetDiningMergeSubTable(const QString& masterBillID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT %1, T.DiningStatus, B.IsMasterBill, B.BillID FROM DiningBill B"
                       " INNER JOIN DiningTable T ON (T.TableID = B.TableID)"
                       " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"
                       " WHERE B.MasterBillID = :Master AND B.MasterBillID <> ''"
                       " ORDER BY T.Code")
            .arg(kTableColumns),
        TqmParameters().Add(QStringLiteral("Master"), masterBillID));
}

// Offers the tables that can still be merged under a master: their bill is neither a master nor
// under one, the same two conditions SaveMergeTable enforces again under its locks.
TqmDataSetPtr TDiningTableService::GetDiningUnMergeTable()
{
    return session().ExecQuery(
        QStringLiteral("SELECT %1, T.DiningStatus, B.IsMasterBill, B.BillID FROM DiningTable T"
                       " INNER JOIN DiningBill B ON (B.BillID = T.DiningBillID)"
                       " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"
                       " WHERE T.DiningStatus = 'DINING' AND B.IsMasterBill = 0"
                       " AND B.MasterBillID = '' ORDER BY T.Code")
            .arg(kTableColumns));
}

// Reads the sub tables of several masters at once, sorted so that those of one master stand
// together. Empty IDs are dropped first because '' would match the unmerged bills; if nothing is
// left, the condition matches no row.
TqmDataSetPtr TDiningTableService::GetDiningAllSubTables(const QStringList& masterBillIDs)
{
    const QStringList masters = qmServiceSave::NonEmptyIds(masterBillIDs);
    TqmParameters p;
    const QString in = masters.isEmpty() ? QStringLiteral("1 = 0")
                                         : QStringLiteral("B.MasterBillID IN (%1)")
                                               .arg(p.AddList(QStringLiteral("Master"), masters));
    return session().ExecQuery(
        QStringLiteral("SELECT T.*, T.Code AS TableCode, T.Name AS TableName,"
                       " T.Code || '-' || T.Name AS CodeName, B.BillID, B.MasterBillID"
                       " FROM DiningTable T INNER JOIN DiningBill B ON (B.BillID = T.DiningBillID)"
                       " WHERE T.DiningStatus = 'DINING' AND T.IsDelete = 0 AND %1"
                       " ORDER BY B.MasterBillID, T.Code")
            .arg(in),
        p);
}
