/*
 * Reads dining tables and table types, joined with their open bill and next reservation where a
 * caller needs these, and saves both kinds of record. Each read builds one SQL statement, runs it
 * on the current session and returns a data set or a single value; nothing is kept between calls.
 * The list reads with optional filters append a condition together with its parameter only when
 * the argument is not empty, and add the sort order last. Small helpers supply what the queries
 * share, such as the table parameter and the expression for the seats. Both saves go through one
 * function, which opens the transaction, announces the change, fills missing keys and then writes
 * the rows.
 */
#include "qmDiningTableService.h"

#include "qmClock.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// Fits only statements that use the marker :TableID and need no other parameter.
TqmParameters tableParam(const QString& tableID)
{
    return TqmParameters().Add(QStringLiteral("TableID"), tableID);
}

// The seats of a table: its own, or its type's when it has -1.
QString capabilityOf(const QString& table, const QString& type)
{
    // Returns SQL text, not a number, and puts the two arguments into it as they are, so they must
    // be table aliases of the query. With a type of 4 seats, a table with -1 gives 4 and a table
    // with 6 gives 6. Where a LEFT JOIN finds no type, -1 leads to NULL.
    return QStringLiteral("CASE WHEN %1.Capability = -1 THEN %2.Capability"
                          " ELSE %1.Capability END")
        .arg(table, type);
}

// The table name serves both as the source of new keys and as the target of the save. Without a
// data set the change is still announced and the result is true.
bool saveTables(TqmDataSet* ds, const QString& table, const QString& keyField)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Tablets hold the tables with their types: both saves tell them.
        TCommonService::UpdataDataSyn(QStringLiteral("DiningTable"));
        if (ds) {
            // Has to precede UpdateBatch, which identifies rows by this key field; new rows may
            // therefore arrive with an empty key.
            qmServiceSave::FillEmptyKeys(s, *ds, keyField, table);
            ds->UpdateBatch(s, table, {keyField});
        }
        return true;
    });
}

} // namespace

// Returns the bare columns of DiningTable without looking at IsDelete, so a table marked as
// deleted can still be read by its ID.
TqmDataSetPtr TDiningTableService::GetDiningTableByID(const QString& tableID)
{
    return session().ExecQuery(QStringLiteral("SELECT * FROM DiningTable WHERE TableID = :TableID"),
                               tableParam(tableID));
}

// The LEFT JOIN keeps a table whose type is not found; its type columns are then NULL. The table's
// own Capability, possibly -1, is returned next to IFCapability, which has the type's seats
// already filled in.
TqmDataSetPtr TDiningTableService::GetDiningTableViewByID(const QString& tableID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT DT.*, TT.Name AS TableTypeName, TT.Code AS TypeCode,"
                       " TT.Capability AS TypeCapability, TT.MinFee, TT.IsFixFee, TT.FixFee,"
                       " %1 AS IFCapability FROM DiningTable DT"
                       " LEFT JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
                       " WHERE DT.TableID = :TableID")
            .arg(capabilityOf(QStringLiteral("DT"), QStringLiteral("TT"))),
        tableParam(tableID));
}

// The bill is found through the table's current DiningBillID. For a free table IsMasterBill and
// MasterBillID are therefore NULL, which is not the same as the 0 and '' of an unmerged bill.
TqmDataSetPtr TDiningTableService::GetDiningTableAndBillViewByID(const QString& tableID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT DT.*, DB.IsMasterBill, DB.MasterBillID,"
                       " TT.Name AS TableTypeName FROM DiningTable DT"
                       " LEFT JOIN DiningBill DB ON (DT.DiningBillID = DB.BillID)"
                       " LEFT JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
                       " WHERE DT.TableID = :TableID"),
        tableParam(tableID));
}

QString TDiningTableService::GetTableTypeIdByTableID(const QString& tableID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT TableTypeID FROM DiningTable WHERE TableID = :TableID"),
        tableParam(tableID)));
}

// Gives the name alone; TDiningTableServiceHelper::GetDiningTableName puts the code in front.
QString TDiningTableService::GetDiningTableNameByID(const QString& tableID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT Name FROM DiningTable WHERE TableID = :TableID"),
        tableParam(tableID)));
}

// PinyinColumn joins code, pinyin and name with blanks, so a search over this one column can hit
// any of the three.
TqmDataSetPtr TDiningTableService::GetDiningTableAllView()
{
    return session().ExecQuery(
        QStringLiteral("SELECT DT.*, %1 AS IFCapability, TT.Name AS TableTypeName,"
                       " DT.Code || '-' || DT.Name AS CodeName,"
                       " DT.Code || ' ' || GetPinyin(DT.Name) || ' ' || DT.Name AS PinyinColumn"
                       " FROM DiningTable DT"
                       " LEFT JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
                       " WHERE DT.IsDelete = 0 ORDER BY DT.Code")
            .arg(capabilityOf(QStringLiteral("DT"), QStringLiteral("TT"))));
}

// IsDelete is not tested here, unlike in GetDiningTableAllView, so tables of the type that are
// marked as deleted are included.
TqmDataSetPtr TDiningTableService::GetDiningTableByTypeID(const QString& typeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT DT.* FROM DiningTable DT WHERE DT.TableTypeID = :TypeID"
                       " ORDER BY DT.Code"),
        TqmParameters().Add(QStringLiteral("TypeID"), typeID));
}

// Delivers one row per table with its bill, waiter, fee method and next reservation. Empty IDs
// drop their filter, so two empty ones return all tables not marked as deleted; with both given, a
// table of another type yields no row.
TqmDataSetPtr TDiningTableService::GetDiningTableInfoByTypeID(const QString& typeID,
                                                              const QString& tableID,
                                                              const QDateTime& now)
{
    TqmSession& s = session();
    // One moment serves the whole query, so elapsed time and reservations are judged alike for
    // every table. A call at 19:30 binds Now as 19:30 and Today as 00:00 of the same day.
    const QDateTime at = now.isValid() ? now : TqmClock::Now();
    TqmParameters p;
    p.Add(QStringLiteral("Now"), at)
        .Add(QStringLiteral("Today"), QDateTime(at.date(), QTime(0, 0)));
    // The next reservation of every table: among the booked ones whose hold
    // has not run out, the one with the earliest CancelTime, and only then,
    // when its day is today or later.
    const QString nextReservation = QStringLiteral(
        "SELECT X.* FROM ("
        " SELECT RT.TableID AS RTableID, RT.ReserveTableID, RIn.ReserveID AS RReserveID,"
        " RIn.CustomerName, RIn.Persons AS ReservePersons, RIn.ReserveTime, RIn.MobilePhone,"
        " RIn.TelePhone, RIn.GuestUnit, RIn.Note AS ReserveNote, RIn.TimeID AS RTimeID,"
        " ROW_NUMBER() OVER (PARTITION BY RT.TableID"
        " ORDER BY RIn.CancelTime, RIn.ReserveID) AS RowNo"
        " FROM ReserveTable RT INNER JOIN Reserve RIn ON (RT.ReserveID = RIn.ReserveID)"
        " WHERE RIn.ReserveStatus = 'RESERVE_STATUS'"
        " AND :Now <= GetBizTimeEndTime(RIn.CancelTime)"
        ") X WHERE X.RowNo = 1 AND X.ReserveTime >= :Today");
    // The three texts are inserted by a single arg call, which does not search inserted text for
    // further markers. :Now then occurs twice, in ConsumeTime and in the reservation query, and is
    // bound once. A party seated at 18:10 has a ConsumeTime of 80 at 19:30. The reservation query
    // keeps only RowNo 1 for each table, so joining it cannot double a table's row; MIN likewise
    // picks one line of the bill.
    QString sql =
        QStringLiteral(
            "SELECT DT.*, TT.MinFee, %1 AS IFCapability,"
            " DB.DocDate, DB.DiningDate, %2 AS ConsumeTime, DB.ExpendAmount,"
            " DB.PayableAmount, DB.Persons, DB.CheckOutNotes, DB.BillNotes,"
            " DB.WaiterID AS DBWaiterID, E.Name AS Waiter, F.FeeName, DB.IsMasterBill,"
            " DB.MasterBillID,"
            " (SELECT MIN(BL.BillLineID) FROM DiningBillLine BL WHERE BL.BillID = DB.BillID)"
            " AS BilllineID,"
            " R.ReserveTableID, R.RReserveID, R.CustomerName, R.ReservePersons, R.ReserveTime,"
            " R.MobilePhone, R.TelePhone, R.GuestUnit, R.ReserveNote, BT.StartTime"
            " FROM DiningTable DT"
            " LEFT JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
            " LEFT JOIN DiningBill DB ON (DT.DiningBillID <> '' AND DT.DiningBillID = DB.BillID)"
            " LEFT JOIN Employee E ON (DB.WaiterID <> '' AND DB.WaiterID = E.EmployeeID)"
            " LEFT JOIN FeeMethod F ON (DB.FeeMethodID <> '' AND DB.FeeMethodID = F.FeeMethodID)"
            " LEFT JOIN (%3) R ON (R.RTableID = DT.TableID)"
            " LEFT JOIN BusinessTime BT ON (R.RTimeID = BT.TimeID)"
            " WHERE DT.IsDelete = 0")
            .arg(capabilityOf(QStringLiteral("DT"), QStringLiteral("TT")),
                 s.Dialect().MinutesBetweenSql(QStringLiteral("DB.DiningDate"),
                                               QStringLiteral(":Now")),
                 nextReservation);
    // Condition and parameter are added together, so the statement never names a marker that has
    // no value.
    if (!typeID.isEmpty()) {
        sql += QStringLiteral(" AND DT.TableTypeID = :TypeID");
        p.Add(QStringLiteral("TypeID"), typeID);
    }
    if (!tableID.isEmpty()) {
        sql += QStringLiteral(" AND DT.TableID = :TableID");
        p.Add(QStringLiteral("TableID"), tableID);
    }
    sql += QStringLiteral(" ORDER BY DT.Code");
    return s.ExecQuery(sql, p);
}

// Lists the tables in one status that are not marked as deleted; the last three arguments narrow
// the list only when they are not empty. The bill columns are NULL for tables without a bill.
TqmDataSetPtr TDiningTableService::GetDiningTableByStatus(const QString& diningStatus,
                                                          const QString& excludeTableID,
                                                          const QString& tableTypeID,
                                                          const QString& search)
{
    TqmParameters p;
    p.Add(QStringLiteral("DiningStatus"), diningStatus);
    QString sql =
        QStringLiteral(
            "SELECT T.*, TT.Code AS TypeCode, TT.Name AS TypeName,"
            " TT.Capability AS TypeCapability, T.Code || '-' || T.Name AS CodeName,"
            " %1 AS IFCapability,"
            " T.Code || ' ' || GetPinyin(T.Name) || ' ' || T.Name AS PinyinColumn,"
            " DB.Persons, DB.PayableAmount, DB.DiningDate, DB.IsMasterBill, DB.MasterBillID"
            " FROM DiningTable T"
            " LEFT JOIN DiningTableType TT ON (T.TableTypeID = TT.TableTypeID)"
            " LEFT JOIN DiningBill DB ON (T.DiningBillID <> '' AND T.DiningBillID = DB.BillID)"
            " WHERE T.DiningStatus = :DiningStatus AND T.IsDelete = 0")
            .arg(capabilityOf(QStringLiteral("T"), QStringLiteral("TT")));
    if (!excludeTableID.isEmpty()) {
        sql += QStringLiteral(" AND T.TableID <> :ExcludeTableID");
        p.Add(QStringLiteral("ExcludeTableID"), excludeTableID);
    }
    if (!tableTypeID.isEmpty()) {
        sql += QStringLiteral(" AND T.TableTypeID = :TableTypeID");
        p.Add(QStringLiteral("TableTypeID"), tableTypeID);
    }
    TqmSession& s = session();
    // Compares the text with code and pinyin only; the name itself is not part of the expression,
    // though PinyinColumn shows it. The C++ literal puts a single backslash into the SQL as escape
    // character, and the pattern built by SqlLikeContains has to use the same one.
    if (!search.isEmpty()) {
        sql += QStringLiteral(" AND (T.Code || ' ' || GetPinyin(T.Name)) %1 :Search ESCAPE '\\'")
                   .arg(s.Dialect().CaseInsensitiveLike());
        p.Add(QStringLiteral("Search"), SqlLikeContains(search));
    }
    sql += QStringLiteral(" ORDER BY T.Code");
    return s.ExecQuery(sql, p);
}

// A status that no table has at the moment produces no row, so a caller must take a missing status
// as zero.
TqmDataSetPtr TDiningTableService::GetDiningTableSummaryInfo()
{
    return session().ExecQuery(
        QStringLiteral("SELECT DT.DiningStatus, COUNT(*) AS Tables FROM DiningTable DT"
                       " WHERE DT.IsDelete = 0 GROUP BY DT.DiningStatus ORDER BY DT.DiningStatus"),
        TqmParameters(), true);
}

// Sums over the open bills, reaching the table through DiningBill.TableID. Merged bills count with
// their own amounts and persons, since MasterBillID is not tested. There is always exactly one
// row; without open bills both sums are NULL.
TqmDataSetPtr TDiningTableService::GetDiningTableSummaryInfo1()
{
    return session().ExecQuery(
        QStringLiteral("SELECT SUM(DB.PayableAmount) AS PayableAmount, SUM(DB.Persons) AS Persons"
                       " FROM DiningBill DB INNER JOIN DiningTable DT ON (DB.TableID = DT.TableID)"
                       " WHERE DB.StatusID = 'BILL_STATUS' AND DT.IsDelete = 0"),
        TqmParameters(), true);
}

// LiveOrListed receives the parameter set along with the alias, because the listed IDs in its
// condition need values there before the query runs.
TqmDataSetPtr TDiningTableService::GetDiningTableTypeAll(const QStringList& includeIds)
{
    TqmParameters p;
    const QString filter = qmServiceSave::LiveOrListed(p, QStringLiteral("DT"),
                                                       QStringLiteral("TableTypeID"), includeIds);
    return session().ExecQuery(
        SqlRecycleNameReplace(QStringLiteral("SELECT DT.*, {DT.Name} AS TableTypeName"
                                             " FROM DiningTableType DT WHERE %1 ORDER BY DT.Code")
                                  .arg(filter)),
        p);
}

TqmDataSetPtr TDiningTableService::GetDiningTableTypeByID(const QString& tableTypeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM DiningTableType T WHERE T.TableTypeID = :TableTypeID"),
        TqmParameters().Add(QStringLiteral("TableTypeID"), tableTypeID));
}

TqmDataSetPtr TDiningTableService::GetDiningPosSiteTableTypeByPosSiteID(const QString& posSiteID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT P.* FROM PosSiteTableType P WHERE P.PosSiteID = :PosSiteID"),
        TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
}

// The amount counts only while the type's IsFixFee is set: a FixFee of 20 with the flag off is
// ignored. An unknown table, or one whose type is missing, finds no row because of the INNER JOIN
// and gets the default currency value as well.
TqmCurrency TDiningTableService::GetDiningTableFixFee(const QString& tableID)
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT TT.IsFixFee, TT.FixFee FROM DiningTable DT"
                       " INNER JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
                       " WHERE DT.TableID = :TableID"),
        tableParam(tableID), true);
    if (ds->IsEmpty() || !ds->AsBoolean(QStringLiteral("IsFixFee")))
        return TqmCurrency();
    return ds->AsCurrency(QStringLiteral("FixFee"));
}

// Unlike the fixed fee, the minimum has no flag that switches it on; the type's MinFee is returned
// as stored.
TqmCurrency TDiningTableService::GetDiningTableMinFee(const QString& tableID)
{
    return VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT TT.MinFee FROM DiningTable DT"
                       " INNER JOIN DiningTableType TT ON (DT.TableTypeID = TT.TableTypeID)"
                       " WHERE DT.TableID = :TableID"),
        tableParam(tableID)));
}

bool TDiningTableService::SaveDiningTable(TqmDataSet* tableDs)
{
    return saveTables(tableDs, QStringLiteral("DiningTable"), QStringLiteral("TableID"));
}

bool TDiningTableService::SaveDiningTableType(TqmDataSet* tableTypeDs)
{
    return saveTables(tableTypeDs, QStringLiteral("DiningTableType"),
                      QStringLiteral("TableTypeID"));
}

// ---------------------------------------------------------------------------

QString TDiningTableServiceHelper::GetDiningTableName(const QString& tableID)
{
    // Code 08 and name Window give 08-Window, the same form as CodeName in the list queries. The
    // early return for an unknown table avoids handing back a lone dash.
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT Code, Name FROM DiningTable WHERE TableID = :TableID"),
        tableParam(tableID), true);
    if (ds->IsEmpty())
        return QString();
    return ds->AsString(QStringLiteral("Code")) + QLatin1Char('-') +
           ds->AsString(QStringLiteral("Name"));
}

// Reads without a lock, so the status may have changed by the time it is used; DiningChangeTable
// therefore reads it again under its write locks.
QString TDiningTableServiceHelper::GetDiningTableStatusByID(const QString& tableID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT DiningStatus FROM DiningTable WHERE TableID = :TableID"),
        tableParam(tableID)));
}

TqmDataSetPtr TDiningTableServiceHelper::GetMasterTableByMasterBillID(const QString& diningBillID)
{
    // A free table has no bill: an empty ID names no table.
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM DiningTable T"
                       " WHERE T.DiningBillID = :DiningBillID AND T.DiningBillID <> ''"),
        TqmParameters().Add(QStringLiteral("DiningBillID"), diningBillID));
}
