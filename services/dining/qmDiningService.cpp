/*
 * Reads and saves the bills of the dining tables: the bill itself, its lines, the side dishes of
 * set meals and the payments. Lines and payments hang on the bill by BillID, side dishes on their
 * line by BillLineID, and an occupied table points to its bill through DiningBillID. Saves can be
 * guarded by row versions: a window keeps the version it read, and the check compares it under the
 * row's write lock inside the saving transaction. What the kitchen has been sent is kept in the
 * BackPrint columns next to the ordered, given and returned quantities, and their difference is
 * what still has to be sent. Claiming marks that difference as sent under the bill's lock and
 * hands it to the caller, who can give back the lines that were not sent.
 */
#include "qmDiningService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmOutDiningService.h"
#include "qmPosSiteService.h"
#include "qmProductService.h"
#include "qmServiceRead.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QtEndian>
#include <cmath>

namespace {

const QString kBillID = QStringLiteral("BillID");
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kLineAssembleID = QStringLiteral("LineAssembleID");
const QString kDiningBill = QStringLiteral("DiningBill");
const QString kDiningBillLine = QStringLiteral("DiningBillLine");
const QString kDiningBillLineAssemble = QStringLiteral("DiningBillLineAssemble");

// The details of a bill and of its lines, in the order they were added.
const qmServiceRead::TDetail kLineAssembles{kDiningBillLineAssemble, QStringLiteral("A"),
                                            kBillLineID, QStringLiteral("A.LineAssembleID")};
// Payments hang directly on the bill, so one key finds them, while the side dishes above are keyed
// by their line.
const qmServiceRead::TDetail kPayLines{QStringLiteral("DiningBillPayLine"), QStringLiteral("PL"),
                                       kBillID, QStringLiteral("PL.BillPayLineID")};

// Returned by value, so callers can chain more values onto it.
TqmParameters billParam(const QString& billID)
{
    return TqmParameters().Add(kBillID, billID);
}

// The row version of one row of a versioned table (fixed names only).
QByteArray readVersion(const QString& table, const QString& keyField, const QString& id,
                       TqmRowLock lock)
{
    // Table and column names cannot be bound as parameters, so they are placed into the text,
    // which is why they must come from constants. The ID is bound.
    TqmSession& s = session();
    QString sql =
        QStringLiteral("SELECT T.DataVersion FROM %1 T WHERE T.%2 = :ID").arg(table, keyField);
    // Without ForUpdate this is a plain read, fit for remembering a version but not for deciding
    // whether a save may go ahead.
    if (lock == TqmRowLock::ForUpdate)
        sql += s.Dialect().RowLockSuffix();
    return TDiningService::DataVersionBytes(
        s.ExecQueryScale(sql, TqmParameters().Add(QStringLiteral("ID"), id)));
}

// The version read under the row's write lock, inside the saving transaction.
QByteArray lockedVersion(const QString& table, const QString& keyField, const QString& id)
{
    // Outside a transaction the lock would not outlast the statement, and the row could change
    // between the check and the save it is meant to protect.
    if (!session().InTransaction())
        throw TqmException(QStringLiteral("检查 %1 的数据版本必须在保存的事务中进行").arg(table));
    return readVersion(table, keyField, id, TqmRowLock::ForUpdate);
}

// An empty message falls back to the general text for the table, so callers pass one only when
// they have something more specific to say.
void refuseWhen(bool changed, const QString& table, const QString& message)
{
    if (changed)
        throw TqmConcurrencyException(message.isEmpty() ? TqmConcurrentChangeMessage(table)
                                                        : message);
}

// Because the version is read with the row's lock, a check that passes stays true until the
// transaction ends: no other station can change the row before this one writes it.
void checkVersion(const QString& table, const QString& keyField, const QString& id,
                  const QByteArray& kept, const QString& message)
{
    // A missing row has no version: its empty version never matches, not
    // even an empty one kept from a read that found no row either.
    const QByteArray stored = lockedVersion(table, keyField, id);
    refuseWhen(stored.isEmpty() || !CompareByteArrays(stored, kept), table, message);
}

// The same rule for callers that keep the version as text. Case is ignored, so a kept "1f" still
// matches a stored "1F".
void checkVersionHex(const QString& table, const QString& keyField, const QString& id,
                     const QString& keptHex, const QString& message)
{
    const QString stored = ByteAToHexStr(lockedVersion(table, keyField, id));
    // An empty text differs from every stored version, and so does the
    // missing row's empty version from every text kept.
    refuseWhen(stored.isEmpty() || stored.compare(keptHex, Qt::CaseInsensitive) != 0, table,
               message);
}

// "column IN (...)" with one bound placeholder per ID; a list without IDs
// matches nothing.
QString idIn(TqmParameters& p, const QString& column, const QStringList& ids)
{
    // Dropping the empty IDs first matters for a list that holds nothing else: it must end up as
    // the condition that is never true, and not as an IN over an empty value.
    const QStringList list = qmServiceSave::NonEmptyIds(ids);
    if (list.isEmpty())
        return QStringLiteral("1 = 0");
    // The placeholders and their values are made in one step by AddList on the caller's
    // parameters, so the same p has to go to the query that uses this text.
    return QStringLiteral("%1 IN (%2)").arg(column, p.AddList(QStringLiteral("ID"), list));
}

// The line view of the order, checkout and merge windows, of the lines that
// where selects.
TqmDataSetPtr lineView(const QString& where, const TqmParameters& p)
{
    // Two tables are joined: BT is the table of the bill and LT the one stored on the line itself,
    // so the two names can differ. The left joins keep a line whose product, unit or operator row
    // no longer exists. The condition has to use the alias BL or B.
    return session().ExecQuery(
        QStringLiteral("SELECT BL.*, P.Code AS ProductCode, P.ShortCode, P.Name AS ProductName,"
                       " P.Code || ' - ' || P.Name AS CodeName,"
                       " P.Code || '-' || P.Name AS ProductCodeName, P.IsMultilUnit,"
                       " P.IsCurrentPrice,"
                       " P.IsTempProduct, P.IsDisplayAssemble, P.IsDiscount AS IsProudctDiscount,"
                       " P.Discount AS ProudctDiscount, BL.UnitID AS BillUnitID, U.Factor,"
                       " U.Name AS UnitName, UL.Name AS Operator,"
                       " BT.Code || '-' || BT.Name AS TableCodeName,"
                       " LT.Code || '-' || LT.Name AS DiningTableCodeName,"
                       " P.CategoryID, C.Code AS CategoryCode, C.Name AS CategoryName"
                       " FROM DiningBillLine BL"
                       " LEFT JOIN DiningBill B ON (B.BillID = BL.BillID)"
                       " LEFT JOIN Product P ON (P.ProductID = BL.ProductID)"
                       " LEFT JOIN Unit U ON (U.UnitID = BL.UnitID)"
                       " LEFT JOIN UserLogin UL ON (UL.UserLoginID = BL.OperatorID)"
                       " LEFT JOIN DiningTable BT ON (BT.TableID = B.TableID)"
                       " LEFT JOIN DiningTable LT ON (LT.TableID = BL.DiningTableID)"
                       " LEFT JOIN ProductCategory C ON (C.CategoryID = P.CategoryID)"
                       " WHERE %1 ORDER BY BL.BillID, BL.DiningTime, BL.BillLineID")
            .arg(where),
        p);
}

} // namespace

// ---------------------------------------------------------------------------
// Row versions

QString TDiningService::BillFullMessage()
{
    return QStringLiteral("消费单明细太多：一张消费单最多%1行菜品，不能再加菜，请与管理员联系！")
        .arg(MaxBillLines);
}

QByteArray TDiningService::DataVersionBytes(const QVariant& version)
{
    // No version gives an empty array, which the checks take as a missing row and refuse.
    if (VarIsNullEmpty(version))
        return QByteArray();
    // The number becomes eight bytes with the highest first, on every processor alike. Version 258
    // gives six zero bytes, then 1 and 2, so the hex text reads in the same order as the number.
    QByteArray bytes(8, '\0');
    qToBigEndian<qint64>(version.toLongLong(), bytes.data());
    return bytes;
}

// Asked for with ForUpdate, this also serves as a lock on the whole bill: ClaimDiningBackPrintQty
// and ReturnDiningBackPrintQty call it for that and ignore the version.
QByteArray TDiningService::GetDiningBillDataVersion(const QString& billID, TqmRowLock lock)
{
    return readVersion(kDiningBill, kBillID, billID, lock);
}

QByteArray TDiningService::GetDiningTableDataVersion(const QString& tableID, TqmRowLock lock)
{
    return readVersion(QStringLiteral("DiningTable"), QStringLiteral("TableID"), tableID, lock);
}

QByteArray TDiningService::GetReserveDataVersion(const QString& reserveID, TqmRowLock lock)
{
    return readVersion(QStringLiteral("Reserve"), QStringLiteral("ReserveID"), reserveID, lock);
}

// Returns quietly when the version still matches and throws TqmConcurrencyException otherwise,
// also when the bill is gone. Call it in the saving transaction, before the first write.
void TDiningService::CheckDiningBillDataVersion(const QString& billID, const QByteArray& kept,
                                                const QString& message)
{
    checkVersion(kDiningBill, kBillID, billID, kept, message);
}

void TDiningService::CheckDiningTableDataVersion(const QString& tableID, const QByteArray& kept,
                                                 const QString& message)
{
    checkVersion(QStringLiteral("DiningTable"), QStringLiteral("TableID"), tableID, kept, message);
}

void TDiningService::CheckReserveDataVersion(const QString& reserveID, const QByteArray& kept,
                                             const QString& message)
{
    checkVersion(QStringLiteral("Reserve"), QStringLiteral("ReserveID"), reserveID, kept, message);
}

// For callers that hold the version as hex text. It locks and throws in the same way as the check
// on bytes.
void TDiningService::CheckDiningBillDataVersionHex(const QString& billID, const QString& keptHex,
                                                   const QString& message)
{
    checkVersionHex(kDiningBill, kBillID, billID, keptHex, message);
}

void TDiningService::CheckDiningTableDataVersionHex(const QString& tableID, const QString& keptHex,
                                                    const QString& message)
{
    checkVersionHex(QStringLiteral("DiningTable"), QStringLiteral("TableID"), tableID, keptHex,
                    message);
}

// ---------------------------------------------------------------------------
// Reads

TqmDataSetPtr TDiningService::GetDiningBillByID(const QString& billID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT B.* FROM DiningBill B WHERE B.BillID = :BillID"), billParam(billID));
}

// The lock lasts until the surrounding transaction ends, so this read belongs inside one, ahead of
// the writes that build on it.
TqmDataSetPtr TDiningService::GetDiningBillByIDLocked(const QString& billID)
{
    TqmSession& s = session();
    return s.ExecQuery(QStringLiteral("SELECT B.* FROM DiningBill B WHERE B.BillID = :BillID") +
                           s.Dialect().RowLockSuffix(),
                       billParam(billID));
}

QString TDiningService::GetDiningBillStatusByID(const QString& billID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT B.StatusID FROM DiningBill B WHERE B.BillID = :BillID"),
        billParam(billID)));
}

// Columns of the table that share a name with the bill's are given a second name: TTableID,
// TTableTypeID and TabDataVersion. Bill and table versions thus come from one read and can both be
// kept for the checks before saving.
TqmDataSetPtr TDiningService::GetDiningBillViewByID(const QString& billID)
{
    // The bill's own columns come first, so DataVersion, TableID and the
    // other names the joined rows share are the bill's.
    return session().ExecQuery(
        QStringLiteral(
            "SELECT B.*, EN.EnumValue AS StatusName, ET.Name AS EntryTypeName,"
            " PS.Name AS PosSiteName, D.Name AS DepartmentName, S.Name AS StockName,"
            " W.DocNo AS ShiftNo, T.Code AS TableCode, T.Name AS TableName,"
            " T.TableID AS TTableID, TT.TableTypeID AS TTableTypeID,"
            " T.DataVersion AS TabDataVersion, TT.Name AS TableTypeName, TT.MinFee,"
            " TT.FixFee, TT.IsFixFee, B.WaiterID AS BWaiterID, E.Name AS WaiterName,"
            " U.Name AS OperatorName, DU.Name AS SignerName, BT.Name AS TimeName, F.FeeName,"
            " M.Code AS MemberCode, M.Name AS MemberName,"
            " M.ConsumeCount AS MemberConsumeCount, T.*, TT.*"
            " FROM DiningBill B"
            " LEFT JOIN DiningTable T ON (T.TableID = B.TableID)"
            " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"
            " LEFT JOIN Enum EN ON (EN.EnumType = 'DINING_STATUS' AND EN.EnumKey = B.StatusID)"
            " LEFT JOIN EntryType ET ON (ET.EntryTypeID = B.EntryTypeID)"
            " LEFT JOIN PosSite PS ON (PS.PosSiteID = B.PosSiteID)"
            " LEFT JOIN Department D ON (D.DepartmentID = B.DepartmentID)"
            " LEFT JOIN Stock S ON (S.StockID = B.StockID)"
            " LEFT JOIN WorkShift W ON (W.ShiftID = B.ShiftID)"
            " LEFT JOIN Employee E ON (E.EmployeeID = B.WaiterID)"
            " LEFT JOIN UserLogin U ON (U.UserLoginID = B.OperatorID)"
            " LEFT JOIN UserLogin DU ON (DU.UserLoginID = B.DiscountOperatorID)"
            " LEFT JOIN BusinessTime BT ON (BT.TimeID = B.TimeID)"
            " LEFT JOIN FeeMethod F ON (F.FeeMethodID = B.FeeMethodID)"
            " LEFT JOIN Member M ON (M.MemberID = B.MemberID)"
            " WHERE B.BillID = :BillID"),
        billParam(billID));
}

// A table's Capability of -1 means that it takes the one of its type. With 6 on the type, a table
// at -1 shows 6 in IFCapability and a table at 4 shows 4.
TqmDataSetPtr TDiningService::GetDiningOpenByID(const QString& tableID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.*, T.Name AS TableName, TT.Name AS TypeName,"
                       " TT.TableTypeID AS TTableTypeID, TT.MinFee, TT.FixFee, TT.IsFixFee,"
                       " CASE WHEN T.Capability = -1 THEN TT.Capability ELSE T.Capability END"
                       " AS IFCapability, TT.*"
                       " FROM DiningTable T"
                       " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"
                       " WHERE T.TableID = :TableID"),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
}

TqmDataSetPtr TDiningService::GetDiningBillLineByID(const QString& billID)
{
    // DiningTime sets the order and BillLineID decides between lines ordered at the same moment,
    // so repeated reads list them alike.
    return qmServiceRead::DetailRows({kDiningBillLine, QStringLiteral("BL"), kBillID,
                                      QStringLiteral("BL.DiningTime, BL.BillLineID")},
                                     billID);
}

// The inner join is needed for the condition on the short code, so a line whose product row is
// missing is not found here.
TqmDataSetPtr TDiningService::GetDiningBillLineByShortCode(const QString& billID,
                                                           const QString& shortCode)
{
    return session().ExecQuery(
        QStringLiteral("SELECT BL.* FROM DiningBillLine BL"
                       " INNER JOIN Product P ON (P.ProductID = BL.ProductID)"
                       " WHERE BL.BillID = :BillID AND P.ShortCode = :ShortCode"
                       " ORDER BY BL.DiningTime, BL.BillLineID"),
        billParam(billID).Add(QStringLiteral("ShortCode"), shortCode));
}

// Without a line ID all the lines of the bill are returned. With one, the condition on the bill
// stays in force, so a line of another bill gives no rows.
TqmDataSetPtr TDiningService::GetDiningBillLineViewByID(const QString& billID,
                                                        const QString& billLineID)
{
    TqmParameters p = billParam(billID);
    QString where = QStringLiteral("BL.BillID = :BillID");
    if (!billLineID.isEmpty()) {
        where += QStringLiteral(" AND BL.BillLineID = :BillLineID");
        p.Add(kBillLineID, billLineID);
    }
    return lineView(where, p);
}

TqmDataSetPtr TDiningService::GetDiningBillLineView()
{
    // No restriction at all: this returns the lines of every stored bill and grows with the table.
    return lineView(QStringLiteral("1 = 1"), TqmParameters());
}

// Goes from the table to its current bill through DiningBillID, so the lines of earlier bills of
// the table do not appear and a table without a bill gives no rows.
TqmDataSetPtr TDiningService::GetDiningBillLineByTable(const QString& tableID)
{
    // A temporary product shows the name typed on the line, with a mark behind it, because the
    // product's own name would be the same for all of them. ProductName beside it stays the
    // product's name.
    return session().ExecQuery(
        QStringLiteral("SELECT BL.*, P.Code || ' - ' || P.Name AS CodeName,"
                       " P.Name AS ProductName, U.Name AS UnitName,"
                       " CASE WHEN P.IsTempProduct = 1 THEN BL.TempProductName || '[临时]'"
                       " ELSE CAST(P.Name AS VARCHAR(100)) END AS ProductNameAndTemp"
                       " FROM DiningTable T"
                       " INNER JOIN DiningBillLine BL ON (BL.BillID = T.DiningBillID)"
                       " LEFT JOIN Product P ON (P.ProductID = BL.ProductID)"
                       " LEFT JOIN Unit U ON (U.UnitID = BL.UnitID)"
                       " WHERE T.TableID = :TableID AND T.DiningBillID <> ''"
                       " ORDER BY BL.DiningTime, BL.BillLineID"),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
}

TqmDataSetPtr TDiningService::GetDiningBillSByIDs(const QStringList& billIDs)
{
    TqmParameters p;
    // idIn fills p while it builds the text, so it has to run before the query. A list without
    // usable IDs gives an empty result and no error.
    const QString where = idIn(p, QStringLiteral("B.BillID"), billIDs);
    return session().ExecQuery(
        QStringLiteral("SELECT B.* FROM DiningBill B WHERE %1 ORDER BY B.BillID").arg(where), p);
}

// A second name for the same read, with nothing added.
TqmDataSetPtr TDiningService::GetDiningBills(const QStringList& billIDs)
{
    return GetDiningBillSByIDs(billIDs);
}

TqmDataSetPtr TDiningService::GetDiningBillSLineByIDs(const QStringList& billIDs)
{
    TqmParameters p;
    const QString where = idIn(p, QStringLiteral("BL.BillID"), billIDs);
    // Sorting by bill first keeps the lines of each bill together.
    return session().ExecQuery(QStringLiteral("SELECT BL.* FROM DiningBillLine BL WHERE %1"
                                              " ORDER BY BL.BillID, BL.DiningTime, BL.BillLineID")
                                   .arg(where),
                               p);
}

TqmDataSetPtr TDiningService::GetDiningMergeBillLineViewByID(const QStringList& mergeBillIDs)
{
    TqmParameters p;
    const QString where = idIn(p, QStringLiteral("BL.BillID"), mergeBillIDs);
    // Uses the shared line view, so the merge window gets the same columns as the reads of a
    // single bill.
    return lineView(where, p);
}

TqmDataSetPtr TDiningService::GetDiningBillLineAssembleByID(const QString& billID)
{
    // Read by bill, the side dishes are grouped under their lines, so one pass can match them to
    // the lines.
    return qmServiceRead::DetailRows({kDiningBillLineAssemble, QStringLiteral("A"), kBillID,
                                      QStringLiteral("A.BillLineID, A.LineAssembleID")},
                                     billID);
}

TqmDataSetPtr TDiningService::GetDiningBillSLineAssembleByIDs(const QStringList& billIDs)
{
    TqmParameters p;
    const QString where = idIn(p, QStringLiteral("A.BillID"), billIDs);
    return session().ExecQuery(QStringLiteral("SELECT A.* FROM DiningBillLineAssemble A WHERE %1"
                                              " ORDER BY A.BillLineID, A.LineAssembleID")
                                   .arg(where),
                               p);
}

TqmDataSetPtr TDiningService::GetDiningBillLineAssembleByLineID(const QString& billLineID)
{
    return qmServiceRead::DetailRows(kLineAssembles, billLineID);
}

// The unit is the one stored on the side dish and not the product's default, so it fits the stored
// quantity.
TqmDataSetPtr TDiningService::GetDiningBillLineAssembleViewByLineID(const QString& billLineID)
{
    return qmServiceRead::DetailRows(
        kLineAssembles, billLineID, QStringLiteral("P.Name AS ProductName, U.Name AS UnitName"),
        QStringLiteral("LEFT JOIN Product P ON (P.ProductID = A.ProductID)"
                       " LEFT JOIN Unit U ON (U.UnitID = A.UnitID)"));
}

TqmDataSetPtr TDiningService::GetDiningBillPayLineByID(const QString& billID)
{
    return qmServiceRead::DetailRows(kPayLines, billID);
}

TqmDataSetPtr TDiningService::GetDiningBillPayLineViewByID(const QString& billID)
{
    // The left join keeps a payment in the list even if its payment method no longer exists; its
    // name is null then.
    return qmServiceRead::DetailRows(
        kPayLines, billID, QStringLiteral("PM.Name AS PayName, PM.IsFaceAmout"),
        QStringLiteral("LEFT JOIN PayMethod PM ON (PM.PayMethodID = PL.PayMethodID)"));
}

// Looks at the stored value without changing it. A new serial is drawn with
// GetAndUpdateBillSerial.
int TDiningService::GetBillSerial()
{
    // The serial lives in the sequence store (on SQLite a file of its own).
    return VarToInt(TqmSession::GetSeqSession()->ExecQueryScale(
        QStringLiteral("SELECT S.CurrentValue FROM Sequence S WHERE S.Name = 'DiningSerial'")));
}

QString TDiningServiceHelper::GetBillIDByTableID(const QString& tableID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT T.DiningBillID FROM DiningTable T WHERE T.TableID = :TableID"),
        TqmParameters().Add(QStringLiteral("TableID"), tableID)));
}

// ---------------------------------------------------------------------------
// Saves

bool TDiningService::SaveDiningOpen(TqmDataSet* tableDs, TqmDataSet* billDs, bool isOpen,
                                    const QString& posSiteID)
{
    // Works on the bill first and the table second, since the table has to store the ID that a new
    // bill gets here. Both datasets may be null, and with isOpen false the table is left alone.
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString billID;
        if (billDs && !billDs->IsEmpty()) {
            billDs->First();
            billID = billDs->AsString(kBillID);
            billDs->Edit();
            // The new ID is put into the caller's dataset, so after the call it can be read from
            // there, as DiningReserveArrive does.
            if (billID.isEmpty()) {
                billID = s.GetEntityNextID(kDiningBill);
                billDs->SetValue(kBillID, billID);
            }
            // A site passed by the caller goes before the one of this station.
            const QString site =
                posSiteID.isEmpty() ? TqmAppEnv::getAppEnv()->LocalPosSiteID : posSiteID;
            // Without a site the bill keeps the site, stock and department it came with.
            if (!site.isEmpty()) {
                billDs->SetValue(QStringLiteral("PosSiteID"), site);
                const TqmDataSetPtr siteDs = TPosSiteService::GetPosSiteByID(site);
                // Stock and department follow from the site. If the site's record is not found,
                // the bill still gets the site's ID and keeps its former stock and department.
                if (siteDs && !siteDs->IsEmpty()) {
                    billDs->SetValue(QStringLiteral("StockID"),
                                     siteDs->Value(QStringLiteral("StockID")));
                    billDs->SetValue(QStringLiteral("DepartmentID"),
                                     siteDs->Value(QStringLiteral("DepartmentID")));
                }
            }
            billDs->Post();
            billDs->UpdateBatch(s, kDiningBill, {kBillID});
        }
        if (tableDs && isOpen) {
            tableDs->First();
            // Ties the table to the bill. GetDiningBillLineByTable and GetBillIDByTableID find the
            // bill through this column.
            if (!tableDs->IsEmpty())
                tableDs->SetValue(QStringLiteral("DiningBillID"), billID);
            tableDs->Post();
            tableDs->UpdateBatch(s, QStringLiteral("DiningTable"), {QStringLiteral("TableID")});
        }
        return true;
    });
}

bool TDiningService::SaveDiningAddBill(TqmDataSet* billDs, TqmDataSet* lineDs,
                                       TqmDataSet* assembleDs)
{
    // Bill, lines and side dishes are stored in one transaction, and each of them may be null. The
    // bill's totals are written as they stand in its dataset and are not calculated here.
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (billDs)
            billDs->UpdateBatch(s, kDiningBill, {kBillID});
        if (lineDs) {
            // Fills in the keys of new lines, since UpdateBatch identifies the rows by BillLineID.
            qmServiceSave::FillEmptyKeys(s, *lineDs, kBillLineID, kDiningBillLine);
            const int product = lineDs->FieldIndex(QStringLiteral("ProductID"));
            // One entry per line, so a product on two lines is listed twice. The list is taken
            // from the dataset before it is written.
            QStringList products;
            for (int row = 0; row < lineDs->RecordCount(); ++row)
                products.append(VarToString(lineDs->ValueAt(row, product)));
            lineDs->UpdateBatch(s, kDiningBillLine, {kBillLineID});
            // Counted after the lines are written: the limits count this
            // order's own lines among the day's sales.
            TOutDiningService::PostingOutDining(products);
        }
        if (assembleDs) {
            // Only the side dishes' own keys are filled. Nothing here links a side dish to a line
            // that got its key just above, so the caller has to set BillLineID on both beforehand.
            qmServiceSave::FillEmptyKeys(s, *assembleDs, kLineAssembleID, kDiningBillLineAssemble);
            assembleDs->UpdateBatch(s, kDiningBillLineAssemble, {kLineAssembleID});
        }
        return true;
    });
}

// Calculates the totals from the stored lines, so the lines have to be written first. It opens no
// transaction itself; to keep totals and lines together, call it inside the one that writes the
// lines, as DiningReserveArrive does.
void TDiningService::UpdateDiningBillAmounts(const QString& billID)
{
    TqmSession& s = session();
    const TqmDataSetPtr lines =
        s.ExecQuery(QStringLiteral("SELECT L.Price, L.Quantity, L.Amount FROM DiningBillLine L"
                                   " WHERE L.BillID = :BillID"),
                    billParam(billID));
    // Both sums start at zero, so a bill without lines gets totals of zero.
    TqmCurrency expend;
    TqmCurrency payable;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        // The undiscounted total and the payable one are summed separately, and the discount is
        // their difference. A line of 3 at a price of 50 with an Amount of 120 gives 150, 120 and
        // a discount of 30.
        expend +=
            lines->AsCurrency(QStringLiteral("Price")) * lines->AsFloat(QStringLiteral("Quantity"));
        payable += lines->AsCurrency(QStringLiteral("Amount"));
    }
    s.Execute(QStringLiteral("UPDATE DiningBill SET ExpendAmount = :Expend,"
                             " DiscountAmount = :Discount, PayableAmount = :Payable"
                             " WHERE BillID = :BillID"),
              billParam(billID)
                  .Add(QStringLiteral("Expend"), QVariant::fromValue(expend))
                  .Add(QStringLiteral("Discount"), QVariant::fromValue(expend - payable))
                  .Add(QStringLiteral("Payable"), QVariant::fromValue(payable)));
}

// Marks everything on the bill as sent, using the quantities stored at this moment. If lines may
// have changed since the print, the overload that takes the printed lines marks just what was on
// paper.
bool TDiningService::SaveDiningBackPrintQty(const QString& billID, bool parts)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const TqmParameters p = billParam(billID);
        s.Execute(QStringLiteral("UPDATE DiningBillLine SET BackPrintQty = Quantity + GiveQty,"
                                 " GiveBackPrintQty = GiveQty, ReturnBackPrintQty = ReturnQty"
                                 " WHERE BillID = :BillID"),
                  p);
        // Side dishes are optional here and have no return column to carry over.
        if (parts)
            s.Execute(
                QStringLiteral("UPDATE DiningBillLineAssemble"
                               " SET BackPrintQty = Quantity + GiveQty, GiveBackPrintQty = GiveQty"
                               " WHERE BillID = :BillID"),
                p);
        return true;
    });
}

// Makes the same marks in datasets already in memory and writes nothing, so that they agree with
// the rows once SaveDiningBackPrintQty has marked those.
void TDiningService::MarkDiningSent(TqmDataSet& lineDs, TqmDataSet* assembleDs)
{
    // Summed here as the statement above sums them: quantities carry four
    // decimals at most.
    const auto sent = [](const QVariant& quantity, const QVariant& give) {
        // In binary, 0.1 + 0.2 comes out slightly above 0.3. Rounding to four decimals gives 0.3,
        // so a later comparison finds no difference that is not there.
        return std::round((VarToDouble(quantity) + VarToDouble(give)) * 10000.0) / 10000.0;
    };
    // One routine for lines and side dishes. With returns false, the two return columns are not
    // looked up, and their index of -1 is not used.
    const auto mark = [&](TqmDataSet& ds, bool returns) {
        // The columns are looked up once per dataset and not again for every row.
        const int quantity = ds.FieldIndex(QStringLiteral("Quantity"));
        const int give = ds.FieldIndex(QStringLiteral("GiveQty"));
        const int backPrint = ds.FieldIndex(QStringLiteral("BackPrintQty"));
        const int giveBackPrint = ds.FieldIndex(QStringLiteral("GiveBackPrintQty"));
        const int returned = returns ? ds.FieldIndex(QStringLiteral("ReturnQty")) : -1;
        const int returnBackPrint =
            returns ? ds.FieldIndex(QStringLiteral("ReturnBackPrintQty")) : -1;
        for (int row = 0; row < ds.RecordCount(); ++row) {
            const QVariant q = ds.ValueAt(row, quantity);
            const QVariant g = ds.ValueAt(row, give);
            ds.SetValueAt(row, backPrint, sent(q, g));
            ds.SetValueAt(row, giveBackPrint, VarToDouble(g));
            if (returns)
                ds.SetValueAt(row, returnBackPrint, VarToDouble(ds.ValueAt(row, returned)));
        }
    };
    mark(lineDs, true);
    if (assembleDs)
        mark(*assembleDs, false);
}

// Marks the quantities that were printed, not those stored now. If 3 were printed and the line has
// grown to 5 since, BackPrintQty becomes 3 and the other 2 remain to be sent.
bool TDiningService::SaveDiningBackPrintQty(const QString& billID, const TqmDataSet& printedLines)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        for (int row = 0; row < printedLines.RecordCount(); ++row) {
            const QVariant quantity = printedLines.ValueAt(row, QStringLiteral("Quantity"));
            const QVariant give = printedLines.ValueAt(row, QStringLiteral("GiveQty"));
            // Summed here: quantities carry four decimals at most.
            const double sent =
                std::round((quantity.toDouble() + give.toDouble()) * 10000.0) / 10000.0;
            // The quantities are bound as they were read, because the statement for the side
            // dishes compares them with the stored ones.
            TqmParameters p = billParam(billID);
            p.Add(kBillLineID, printedLines.ValueAt(row, kBillLineID))
                .Add(QStringLiteral("Sent"), sent)
                .Add(QStringLiteral("Quantity"), quantity)
                .Add(QStringLiteral("GiveQty"), give)
                .Add(QStringLiteral("ReturnQty"),
                     printedLines.ValueAt(row, QStringLiteral("ReturnQty")));
            s.Execute(QStringLiteral("UPDATE DiningBillLine"
                                     " SET BackPrintQty = :Sent,"
                                     " GiveBackPrintQty = :GiveQty, ReturnBackPrintQty = :ReturnQty"
                                     " WHERE BillID = :BillID AND BillLineID = :BillLineID"),
                      p);
            // The printed quantities of the side dishes are not passed in, so the stored ones
            // stand in for them, but only while the line still has the quantities that were
            // printed. If the line has changed, its side dishes may have too, and they stay
            // unmarked. The update before this one leaves Quantity and GiveQty alone and so does
            // not disturb the comparison.
            s.Execute(
                QStringLiteral("UPDATE DiningBillLineAssemble"
                               " SET BackPrintQty = Quantity + GiveQty, GiveBackPrintQty = GiveQty"
                               " WHERE BillID = :BillID AND BillLineID = :BillLineID"
                               " AND EXISTS (SELECT 1 FROM DiningBillLine L"
                               " WHERE L.BillLineID = :BillLineID"
                               " AND L.Quantity = :Quantity AND L.GiveQty = :GiveQty)"),
                p);
        }
        return true;
    });
}

namespace {

// Removes the noise of binary fractions. 0.1 + 0.2 - 0.3 leaves a tiny remainder, which
// TUnsent::Any would take for something unsent; rounded, it is 0.
double round4(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

// What a line or side dish held beyond what the kitchen was sent, as read.
struct TUnsent {
    double Qty = 0;    // Quantity + GiveQty - BackPrintQty
    double Give = 0;   // GiveQty - GiveBackPrintQty
    double Return = 0; // ReturnQty - ReturnBackPrintQty (lines only)
    // Any difference counts, below zero as well: a line cut from 5 to 3 after it was sent gives
    // -2, which the kitchen also has to hear about. The exact comparison with 0 relies on the
    // values having gone through round4.
    bool Any() const { return Qty != 0 || Give != 0 || Return != 0; }
};

// With Quantity 3, GiveQty 1, BackPrintQty 2 and GiveBackPrintQty 0, Qty is 2 and Give is 1. The
// return columns are read for lines only, and Return stays 0 for side dishes.
TUnsent unsentOf(const TqmDataSet& ds, int row, bool line)
{
    const auto d = [&](const char* field) {
        return VarToDouble(ds.ValueAt(row, QLatin1String(field)));
    };
    TUnsent u;
    u.Qty = round4(d("Quantity") + d("GiveQty") - d("BackPrintQty"));
    u.Give = round4(d("GiveQty") - d("GiveBackPrintQty"));
    if (line)
        u.Return = round4(d("ReturnQty") - d("ReturnBackPrintQty"));
    return u;
}

// Stops at the first row with a difference; how much is unsent does not matter here.
bool anyUnsent(const TqmDataSet& ds, bool line)
{
    for (int row = 0; row < ds.RecordCount(); ++row)
        if (unsentOf(ds, row, line).Any())
            return true;
    return false;
}

} // namespace

TDiningBackPrintClaim TDiningService::ClaimDiningBackPrintQty(const QString& billID)
{
    // Reads the bill, notes which lines have something unsent and marks them as sent, all in one
    // transaction. Two stations claiming the same bill come one after the other, and the second
    // finds what the first marked already sent.
    TqmSession& s = session();
    TDiningBackPrintClaim claim;
    TqmInTransaction(s, [&] {
        // Every save of the bill's lines holds this lock too: what is read
        // below is what is marked.
        GetDiningBillDataVersion(billID, TqmRowLock::ForUpdate);
        // Both reads come before the updates below, so the claim keeps the old marks. The caller
        // can still tell from them how much to send, and ReturnDiningBackPrintQty works out from
        // the same rows what to take back.
        claim.Bill = GetDiningBillViewByID(billID);
        claim.Lines = GetDiningBillLineViewByID(billID);
        // Without a bill there is nothing to mark, and the claim goes back with no claimed lines.
        if (!claim.Bill || claim.Bill->IsEmpty())
            return;
        claim.Bill->First();
        const TqmDataSet& lines = *claim.Lines;
        for (int row = 0; row < lines.RecordCount(); ++row) {
            const QString lineID = VarToString(lines.ValueAt(row, kBillLineID));
            bool claimed = unsentOf(lines, row, true).Any();
            // Side dishes are read for set meals only, which saves a query for every other line.
            if (VarToBoolean(lines.ValueAt(row, QStringLiteral("IsPackage")))) {
                TqmDataSetPtr parts = GetDiningBillLineAssembleViewByLineID(lineID);
                // A change among the side dishes claims the line even if its own quantities have
                // all been sent. When no side dish differs, their marks are already right and the
                // update is skipped.
                if (anyUnsent(*parts, false)) {
                    claimed = true;
                    s.Execute(QStringLiteral("UPDATE DiningBillLineAssemble"
                                             " SET BackPrintQty = Quantity + GiveQty,"
                                             " GiveBackPrintQty = GiveQty"
                                             " WHERE BillLineID = :BillLineID"),
                              TqmParameters().Add(kBillLineID, lineID));
                }
                // The side dishes go along whenever the line is claimed, even if none of them
                // changed. They are stored with their old marks, like the lines. The pointer is
                // moved away here and parts is not used afterwards.
                if (claimed)
                    claim.Parts.emplace(lineID, std::move(parts));
            }
            if (!claimed)
                continue;
            // Records which lines were really marked; ReturnDiningBackPrintQty gives back no
            // others.
            claim.ClaimedLineIDs.append(lineID);
            // The statement uses the stored quantities, which the bill's lock keeps equal to those
            // read above.
            s.Execute(QStringLiteral("UPDATE DiningBillLine SET BackPrintQty = Quantity + GiveQty,"
                                     " GiveBackPrintQty = GiveQty, ReturnBackPrintQty = ReturnQty"
                                     " WHERE BillLineID = :BillLineID"),
                      TqmParameters().Add(kBillLineID, lineID));
        }
    });
    return claim;
}

void TDiningService::ReturnDiningBackPrintQty(const QString& billID,
                                              const TDiningBackPrintClaim& claim,
                                              const QSet<QString>& lineIDs)
{
    // A claim that never read its lines, or an empty set of lines, leaves nothing to give back,
    // and no transaction is opened.
    if (!claim.Lines || lineIDs.isEmpty())
        return;
    TqmSession& s = session();
    // Subtracts the claimed amount and does not restore the old mark, so marks made in between
    // survive. A line of 5 with 2 sent is claimed for 3 and marked 5; one more is ordered and
    // claimed, which marks 6; giving back the first claim leaves 3, so just those 3 are open
    // again.
    const auto giveBack = [&](const QString& table, const QString& keyField, const QVariant& key,
                              const TUnsent& u, bool line) {
        QString sql = QStringLiteral("UPDATE %1 SET BackPrintQty = BackPrintQty - :Qty,"
                                     " GiveBackPrintQty = GiveBackPrintQty - :Give")
                          .arg(table);
        TqmParameters p;
        p.Add(QStringLiteral("Qty"), u.Qty).Add(QStringLiteral("Give"), u.Give).Add(keyField, key);
        // Side dishes have no return column, so neither the assignment nor its parameter is added
        // for them.
        if (line) {
            sql += QStringLiteral(", ReturnBackPrintQty = ReturnBackPrintQty - :Ret");
            p.Add(QStringLiteral("Ret"), u.Return);
        }
        // The key column's name is also the name of its parameter, which is why one arg fills both
        // places.
        s.Execute(sql + QStringLiteral(" WHERE %1 = :%1").arg(keyField), p);
    };
    TqmInTransaction(s, [&] {
        // Takes the same lock as the claim, so giving back cannot overlap with another station's
        // claim on this bill.
        GetDiningBillDataVersion(billID, TqmRowLock::ForUpdate);
        const TqmDataSet& lines = *claim.Lines;
        for (int row = 0; row < lines.RecordCount(); ++row) {
            const QString lineID = VarToString(lines.ValueAt(row, kBillLineID));
            // A line has to be both asked for and claimed. Subtracting from a line that this claim
            // did not mark would make it look unsent.
            if (!lineIDs.contains(lineID) || !claim.ClaimedLineIDs.contains(lineID))
                continue;
            // unsentOf runs on the claim's own rows, read before they were marked, and so yields
            // the amount that the claim added.
            giveBack(kDiningBillLine, kBillLineID, lineID, unsentOf(lines, row, true), true);
            // Lines that are not set meals have no entry here, and the line itself is all there is
            // to give back.
            const auto parts = claim.Parts.find(lineID);
            if (parts == claim.Parts.end())
                continue;
            const TqmDataSet& sides = *parts->second;
            for (int c = 0; c < sides.RecordCount(); ++c)
                giveBack(kDiningBillLineAssemble, kLineAssembleID,
                         sides.ValueAt(c, kLineAssembleID), unsentOf(sides, c, false), false);
        }
    });
}

bool TDiningService::DeleteDiningBill(const QString& billID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Read under the bill's lock: a checkout another station commits
        // meanwhile is seen here, and the bill stays.
        const QString status =
            VarToString(s.ExecQueryScale(QStringLiteral("SELECT B.StatusID FROM DiningBill B"
                                                        " WHERE B.BillID = :BillID") +
                                             s.Dialect().RowLockSuffix(),
                                         billParam(billID)));
        // Returns false without deleting anything when the bill is in another state. The caller
        // has to look at the result, since no exception is thrown.
        if (status != BillStatus)
            return false;
        const TqmParameters p = billParam(billID);
        // All four tables carry the BillID, so one statement fits them all. The table names come
        // from this fixed list and may go into the text. The reference to the bill in DiningTable
        // is not cleared here.
        for (const char* table :
             {"DiningBill", "DiningBillLine", "DiningBillLineAssemble", "DiningBillPayLine"})
            s.Execute(
                QStringLiteral("DELETE FROM %1 WHERE BillID = :BillID").arg(QLatin1String(table)),
                p);
        return true;
    });
}

// Returning true does not mean that a fee was added: it is also the answer when there is nothing
// to charge. fixFee tells the difference, as it stays zero unless the line was written.
bool TDiningService::AddFixFeeBillLine(TqmDataSet& billDs, TqmCurrency& fixFee)
{
    fixFee = TqmCurrency();
    billDs.First();
    const QString billID = billDs.AsString(kBillID);
    const QString tableID = billDs.AsString(QStringLiteral("TableID"));
    const TqmCurrency fee = TDiningTableService::GetDiningTableFixFee(tableID);
    if (fee <= TqmCurrency())
        return true;
    // The fee is booked as a line of an ordinary product found by its short code. If there is no
    // such product, the bill stays without the fee.
    const TqmDataSetPtr product = TProductService::GetProductByShortCode(FixFeeShortCode);
    if (!product || product->IsEmpty())
        return true;

    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // No bill has the ID "<>", so this read returns the columns without rows for the new line.
        const TqmDataSetPtr line = GetDiningBillLineByID(QStringLiteral("<>"));
        line->Append();
        line->SetValue(QStringLiteral("OperatorID"), TUserLoginService::GetCurrentUserLoginID());
        line->SetValue(kBillLineID, s.GetEntityNextID(kDiningBillLine));
        line->SetValue(QStringLiteral("StatusID"), LineServeNow);
        line->SetValue(QStringLiteral("ProductID"), product->Value(QStringLiteral("ProductID")));
        line->SetValue(QStringLiteral("UnitID"), product->Value(QStringLiteral("DefaultUnitID")));
        line->SetValue(QStringLiteral("DiningTime"), TqmClock::Now());
        line->SetValue(QStringLiteral("Price"), QVariant::fromValue(fee));
        // 10 is the full price on the scale of ten, so the discounted price equals the fee, and
        // with a quantity of 1 the amount does too.
        line->SetValue(QStringLiteral("Discount"), 10.0);
        line->SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(fee));
        line->SetValue(QStringLiteral("Quantity"), 1.0);
        line->SetValue(QStringLiteral("Amount"), QVariant::fromValue(fee));
        line->SetValue(QStringLiteral("DiningNotes"), QString());
        line->SetValue(QStringLiteral("ReturnNotes"), QString());
        line->SetValue(QStringLiteral("ReturnQty"), 0.0);
        line->SetValue(QStringLiteral("GiveQty"), 0.0);
        line->SetValue(kBillID, billID);
        line->SetValue(QStringLiteral("DiningTableID"), tableID);
        line->SetValue(QStringLiteral("IsPackage"), 0);
        line->Post();
        line->UpdateBatch(s, kDiningBillLine, {kBillLineID});
        // Set after the line is written, so the caller does not get a fee whose line failed to
        // save. The bill's totals are not touched here; the caller learns the amount through this
        // value.
        fixFee = fee;
        return true;
    });
}

int TDiningService::GetAndUpdateBillSerial(int maxSerial)
{
    try {
        // Today's date from TqmClock goes along with the limit, so the session has both when it
        // draws the next serial.
        return session().GetDiningSerial(maxSerial, TqmClock::Today());
    } catch (const TqmException& e) {
        // Thrown again as a sequence error with the original text inside, so callers can tell a
        // failed serial from other database errors by its code. Exceptions of types not derived
        // from TqmException pass through unchanged.
        throw TqmSessionException(TqmSessionException::ErrorSequence,
                                  QStringLiteral("获取流水号出错,错误信息：%1").arg(e.message()));
    }
}
