/*
 * Reads, saves, audits and posts the stock documents: purchase receipts, transfers, counts,
 * material issues and cost adjustments. A DocKind names the tables of each kind, and the service
 * methods pass it to shared helpers that build the SQL from it. A save runs through saveDocument,
 * which locks the document, settles its number, writes header and lines, then reads them back and
 * turns them into movements for TStockService::PostBillLileFlows. Counts add a step before the
 * lines are written, which finds the goods counted anew; the posting afterwards depends on its
 * result. Cost adjustments are saved without being posted.
 */
#include "qmStockDocService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <functional>
#include <optional>

namespace {

const QString kStockID = QStringLiteral("StockID");
const QString kStockFromID = QStringLiteral("StockFromID");
const QString kStockToID = QStringLiteral("StockToID");
const QString kEntryTypeID = QStringLiteral("EntryTypeID");
const QString kQuantity = QStringLiteral("Quantity");
const QString kNoHeader = QStringLiteral("单据没有表头，不能保存！");

// Which stock room columns a kind's header hands down to its lines.
enum class Rooms { Single, FromTo, None };

// One kind of document: its tables and keys (the sequences are named like
// the tables).
struct DocKind {
    // The names in a DocKind are spliced into SQL text, not bound, so they must be fixed
    // identifiers. The table name also names the sequence for new keys and begins the name of the
    // document's lock.
    QString table;
    // The line table carries the header's key in a column of this same name; reading lines,
    // joining the ledger and saving all rely on that.
    QString key;
    QString lineTable;
    QString lineKey;
    Rooms rooms;
    // Cost adjustments are numbered by hand and may share a number among
    // themselves.
    TStockDocNumbers numbers = TStockDocNumbers::Unique;
};

// Receipts and returns share these tables; only EntryTypeID on the header tells them apart.
const DocKind kReceive{"Receive", "ReceiveID", "ReceiveLine", "ReceiveLineID", Rooms::Single};
const DocKind kTransfer{"StockTransfer", "TransferID", "StockTransferLine", "TransferLineID",
                        Rooms::FromTo};
const DocKind kCheck{"StockCheck", "CheckID", "StockCheckLine", "CheckLineID", Rooms::Single};
const DocKind kTake{"StockTake", "TakeID", "StockTakeLine", "TakeLineID", Rooms::Single};
// Rooms::None means a save copies no stock room to the lines, and Shared lets the number check
// accept a number that another adjustment already has.
const DocKind kAdjust{"CostAdjust",   "AdjustID",  "CostAdjustLine",
                      "AdjustLineID", Rooms::None, TStockDocNumbers::Shared};

// The order matters: saveDocument pairs these columns by index with the values it read from the
// header.
QStringList roomColumns(Rooms rooms)
{
    switch (rooms) {
    case Rooms::Single:
        return {kStockID};
    case Rooms::FromTo:
        return {kStockFromID, kStockToID};
    case Rooms::None:
        break;
    }
    return {};
}

TqmDataSetPtr readHeader(const DocKind& k, const QString& id)
{
    // A key that matches nothing, such as the empty one of a new document, gives a dataset without
    // rows that still has the table's columns, ready for a row to be appended.
    return session().ExecQuery(
        QStringLiteral("SELECT H.* FROM %1 H WHERE H.%2 = :ID").arg(k.table, k.key),
        TqmParameters().Add(QStringLiteral("ID"), id));
}

TqmDataSetPtr readLines(const DocKind& k, const QString& id)
{
    // Ordering by the line key gives the lines the same order on each read.
    return session().ExecQuery(QStringLiteral("SELECT L.* FROM %1 L WHERE L.%2 = :ID"
                                              " ORDER BY L.%3")
                                   .arg(k.lineTable, k.key, k.lineKey),
                               TqmParameters().Add(QStringLiteral("ID"), id));
}

TqmDataSetPtr readHeaderView(const DocKind& k, const QString& id,
                             const QString& extraColumns = QString(),
                             const QString& extraJoins = QString())
{
    return StockDocHeaderView(k.table, k.key, id, extraColumns, extraJoins);
}

// The lines with product and unit names; a ledgerJoin names the line's own
// ledger row F, whose columns extraColumns may show.
TqmDataSetPtr readLinesView(const DocKind& k, const QString& id,
                            const QString& extraColumns = QString(),
                            const QString& extraJoins = QString())
{
    // The joins are outer ones, so a line whose product or unit no longer exists still shows, with
    // empty names. Joins passed in must match at most one row per line, or the line would appear
    // more than once.
    return session().ExecQuery(
        QStringLiteral("SELECT L.*, P.Name AS ProductName, P.IsMultilUnit, U.Name AS UnitName%4"
                       " FROM %1 L"
                       " LEFT JOIN Product P ON P.ProductID = L.ProductID"
                       " LEFT JOIN Unit U ON U.UnitID = L.UnitID%5"
                       " WHERE L.%2 = :ID ORDER BY L.%3")
            .arg(k.lineTable, k.key, k.lineKey, extraColumns, extraJoins),
        TqmParameters().Add(QStringLiteral("ID"), id));
}

QString ledgerJoin(const DocKind& k, const QString& condition)
{
    // The condition has to name the entry type, because keys are drawn per table and documents of
    // two kinds may hold the same one. It must also leave a single ledger row per line where the
    // kind posts several.
    return QStringLiteral(" LEFT JOIN BillLineFlow F ON F.EntryID = L.%1"
                          " AND F.EntryLineID = L.%2 AND %3")
        .arg(k.key, k.lineKey, condition);
}

using PostLines = std::function<void(TqmDataSet& lines, TqmDataSet& head, const QString& id)>;
// What a kind does to its lines, under the document's lock, before they are
// written.
using PrepareLines = std::function<void(TqmDataSet& lines, const QString& id)>;

// The one save of every kind: in one transaction (joining the caller's), the
// header gets its key, status and entry type and is written; the lines get
// their keys, the header's key and its stock rooms and are written; then
// they are posted. The document's lock is taken before anything is written,
// so a second station saving it waits and then works on what the first
// committed.
bool saveDocument(const DocKind& k, TqmDataSet* headDs, TqmDataSet* lineDs,
                  const QString& entryType, const PostLines& post, const TStockDocKept* kept,
                  const PrepareLines& prepare = PrepareLines())
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString id;
        QVariantList rooms;
        const QStringList roomFields = roomColumns(k.rooms);
        // Lines without their header would be stored under no document and
        // never posted: the stock they moved would be lost from the ledger.
        if (!headDs || headDs->IsEmpty())
            throw EServiceException(kNoHeader);
        // Only the first header row is used; the dataset is expected to hold one document.
        headDs->First();
        // An empty key marks a new document. The key is drawn before the number check because both
        // the lock's name and the check are built on it.
        id = headDs->AsString(k.key);
        if (id.isEmpty()) {
            id = s.GetEntityNextID(k.table);
            headDs->SetValue(k.key, id);
        }
        // What the check returns, not what was typed, is stored as the number. The call also takes
        // the document's lock, so it has to stay ahead of both UpdateBatch calls.
        headDs->SetValue(QStringLiteral("DocNo"),
                         StockDocCheckBeforeSave(k.table, k.key, id, entryType,
                                                 headDs->AsString(QStringLiteral("DocNo")), kept,
                                                 k.numbers));
        headDs->SetValue(QStringLiteral("StatusID"), QStringLiteral("EDIT_STATUS"));
        headDs->SetValue(kEntryTypeID, entryType);
        // The rooms are remembered here in the order of roomFields and copied to the lines below,
        // so a room changed on the header reaches all the lines in the dataset.
        for (const QString& room : roomFields)
            rooms.append(headDs->AsString(room));
        headDs->Post();
        headDs->UpdateBatch(s, k.table, {k.key});
        // Without a line dataset only the header is written; neither prepare nor post runs.
        if (!lineDs)
            return true;
        lineDs->Post();
        // This has to come before the lines get their keys and are written: an empty key still
        // marks a new line, and the table still holds the former figures to compare with.
        if (prepare)
            prepare(*lineDs, id);
        for (lineDs->First(); !lineDs->Eof(); lineDs->Next()) {
            // Room and key are compared first, so that a line already holding the right values is
            // not set again.
            for (int i = 0; i < roomFields.size(); ++i)
                if (lineDs->AsString(roomFields[i]) != rooms[i].toString())
                    lineDs->SetValue(roomFields[i], rooms[i]);
            if (lineDs->AsString(k.lineKey).isEmpty())
                lineDs->SetValue(k.lineKey, s.GetEntityNextID(k.lineTable));
            if (lineDs->AsString(k.key) != id)
                lineDs->SetValue(k.key, id);
            lineDs->Post();
        }
        lineDs->UpdateBatch(s, k.lineTable, {k.lineKey});
        // The ledger follows the document as the book now holds it, not the
        // window's copy: a line another station added meanwhile (committed
        // before this save got the document's lock) is posted too, rather
        // than its rows being taken for those of a removed line.
        if (post) {
            // These are read after both writes and inside the same transaction, so they include
            // what this save has just stored. If the header row is not there, nothing is posted.
            TqmDataSetPtr storedHead = readHeader(k, id);
            TqmDataSetPtr storedLines = readLines(k, id);
            if (!storedHead->IsEmpty())
                post(*storedLines, *storedHead, id);
        }
        return true;
    });
}

// The movement of the current line with the header's date, number and entry
// type; the caller sets the room, quantity and direction.
TBillLineFlow lineFlow(const TqmDataSet& lineDs, const TqmDataSet& billDs, const QString& entryID,
                       const QString& lineKey)
{
    // Both datasets must already stand on the wanted row; nothing here moves them. The type, date
    // and number come from the header, so a changed date or number reaches the ledger when the
    // lines are posted again.
    TBillLineFlow f;
    f.EntryID = entryID;
    f.EntryTypeID = billDs.AsString(kEntryTypeID);
    f.DocDate = billDs.AsDateTime(QStringLiteral("DocDate"));
    f.DocNo = billDs.AsString(QStringLiteral("DocNo"));
    f.EntryLineID = lineDs.AsString(lineKey);
    f.ProductID = lineDs.AsString(QStringLiteral("ProductID"));
    f.UnitID = lineDs.AsString(QStringLiteral("UnitID"));
    f.UnitPrice = lineDs.AsCurrency(QStringLiteral("Price"));
    return f;
}

// One movement per line of the header's room by the line's quantity, out
// of the room when out, else into it.
bool postSingleRoom(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID,
                    const QString& lineKey, bool out)
{
    // The list has to cover all lines of the document, since the posting takes the rows of lines
    // left out for those of removed lines. Handing it over in one call, even when it is empty, is
    // what lets removed lines leave the ledger.
    QList<TBillLineFlow> flows;
    lineDs.Post();
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next()) {
        TBillLineFlow f = lineFlow(lineDs, billDs, entryID, lineKey);
        f.StockID = billDs.AsString(kStockID);
        const double q = lineDs.AsFloat(kQuantity);
        // Lines carry unsigned quantities and the sign is set here: 5 out of the room becomes -5
        // with InOutFlag true, 5 into it stays 5 with the flag false. The two must agree.
        f.UnitQty = out ? -q : q;
        f.InOutFlag = out;
        flows.append(f);
    }
    return TStockService::PostBillLileFlows(entryID, billDs.AsString(kEntryTypeID), flows);
}

} // namespace

// Extra columns must begin with a comma and extra joins with a space, as both are appended
// directly. The aliases H, EM, DP, UO and UC are taken. A header without an employee, department
// or checker still comes back, as the joins are outer ones.
TqmDataSetPtr StockDocHeaderView(const QString& table, const QString& keyField, const QString& id,
                                 const QString& extraColumns, const QString& extraJoins)
{
    return TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT H.*, EM.Name AS EmployeeName, DP.Name AS DepartmentName,"
                       " UO.Name AS OperatorName, UC.Name AS CheckerName%3"
                       " FROM %1 H"
                       " LEFT JOIN Employee EM ON EM.EmployeeID = H.EmployeeID"
                       " LEFT JOIN Department DP ON DP.DepartmentID = H.DepartmentID"
                       " LEFT JOIN UserLogin UO ON UO.UserLoginID = H.OperatorID"
                       " LEFT JOIN UserLogin UC ON UC.UserLoginID = H.CheckerID%4"
                       " WHERE H.%2 = :ID")
            .arg(table, keyField, extraColumns, extraJoins),
        TqmParameters().Add(QStringLiteral("ID"), id));
}

// Must run inside the caller's transaction and before the caller writes anything, as the locks and
// the comparison only protect writes that follow them.
QString StockDocCheckBeforeSave(const QString& table, const QString& keyField, const QString& id,
                                const QString& entryType, const QString& docNo,
                                const TStockDocKept* kept, TStockDocNumbers numbers)
{
    TqmSession& s = session();
    // The name is table and key, such as Receive:17, so documents of different kinds with equal
    // keys do not block each other. It is taken before the audit mark is read; read earlier, the
    // mark could predate the commit of the station being waited for.
    s.LockForWrite(table + QLatin1Char(':') + id);
    if (kept) {
        // The caller's kept mark is compared with the stored one: read as unaudited and now stored
        // as 1, the save is refused. A new document has no row, so the value is null and nothing
        // conflicts. Without kept the comparison is skipped.
        const QVariant stored = s.ExecQueryScale(
            QStringLiteral("SELECT H.IsChecked FROM %1 H WHERE H.%2 = :ID").arg(table, keyField),
            TqmParameters().Add(QStringLiteral("ID"), id));
        // Another station audited (or unaudited) the document since this one
        // read it: writing the read copy back would change an audited
        // document behind its checker's back.
        if (!VarIsNullEmpty(stored) && VarToBoolean(stored) != kept->IsChecked)
            throw TqmConcurrencyException(TqmConcurrentChangeMessage(table));
    }
    // The one check every number a document is saved under goes through, in
    // this transaction and under the number's own lock: of two stations
    // saving documents under one number (typed, or a new bill's drawn), the
    // second waits there and then finds the first one's row.
    return TCommonService::TakeDocNo(
        docNo, {table, keyField, id, entryType, numbers == TStockDocNumbers::Shared});
}

// Only the header's audit columns change. Posting happens at each save whatever the audit mark is,
// so auditing or withdrawing an audit moves no stock and leaves the ledger as it stands.
bool StockDocChecked(const QString& table, const QString& keyField, const QString& entryID,
                     bool isChecked)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Withdrawing the audit also empties CheckerID, so an unaudited document names no checker.
        s.Execute(QStringLiteral("UPDATE %1 SET IsChecked = :IsChecked, CheckerID = :CheckerID"
                                 " WHERE %2 = :ID")
                      .arg(table, keyField),
                  TqmParameters()
                      .Add(QStringLiteral("IsChecked"), isChecked ? 1 : 0)
                      .Add(QStringLiteral("CheckerID"),
                           isChecked ? TqmAppEnv::getAppEnv()->UserLoginID : QString())
                      .Add(QStringLiteral("ID"), entryID));
        return true;
    });
}

// ---------------------------------------------------------------------------
// Purchase receipts and returns

TqmDataSetPtr TReceiveService::GetReceiveByID(const QString& receiveID)
{
    return readHeader(kReceive, receiveID);
}

TqmDataSetPtr TReceiveService::GetReceiveLinesByID(const QString& receiveID)
{
    return readLines(kReceive, receiveID);
}

TqmDataSetPtr TReceiveService::GetReceiveViewByID(const QString& receiveID)
{
    // A phone or address entered on the receipt wins over the contact's. An empty one falls back
    // to the contact's, and to an empty text when the contact has none or is missing.
    return readHeaderView(
        kReceive, receiveID,
        QStringLiteral(", SP.Name AS SupplierName, ST.Name AS StockName,"
                       " SC.Contact AS ContactName,"
                       " CASE WHEN H.TelePhone = '' THEN COALESCE(SC.TelePhone, '')"
                       " ELSE H.TelePhone END AS ContactTelePhone,"
                       " CASE WHEN H.Address = '' THEN COALESCE(SC.Address, '')"
                       " ELSE H.Address END AS ContactAddress"),
        QStringLiteral(" LEFT JOIN Supplier SP ON SP.SupplierID = H.SupplierID"
                       " LEFT JOIN Stock ST ON ST.StockID = H.StockID"
                       " LEFT JOIN SupplierContact SC"
                       " ON SC.ContactID = H.ContactID"));
}

TqmDataSetPtr TReceiveService::GetReceiveLinesViewByID(const QString& receiveID)
{
    // BookQuantity is the inventory item's quantity for the line's product in the line's own room,
    // 0 where the room has no item for it. The join has no date, so the figure does not depend on
    // the receipt's day.
    return readLinesView(kReceive, receiveID,
                         QStringLiteral(", COALESCE(I.Quantity, 0) AS BookQuantity"),
                         QStringLiteral(" LEFT JOIN InventoryItem I ON I.ProductID = L.ProductID"
                                        " AND I.StockID = L.StockID"));
}

bool TReceiveService::SaveReceive(TqmDataSet* receiveDs, TqmDataSet* lineDs,
                                  const QString& entryType, const TStockDocKept* kept)
{
    // The entry type travels through the header: saveDocument stores it there, and the posting
    // reads it back to choose the direction.
    return saveDocument(kReceive, receiveDs, lineDs, entryType, PostingBillLineFlow, kept);
}

bool TReceiveService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kReceive.table, kReceive.key, entryID, isChecked);
}

bool TReceiveService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                          const QString& entryID)
{
    // Only the return type moves goods out; any other entry type on the header is posted as goods
    // coming in.
    const bool isReturn = billDs.AsString(kEntryTypeID) == TStockService::EntryReceiveReturn;
    return postSingleRoom(lineDs, billDs, entryID, kReceive.lineKey, isReturn);
}

// ---------------------------------------------------------------------------
// Transfers between stock rooms

TqmDataSetPtr TStockTransferService::GetStockTransferByID(const QString& transferID)
{
    return readHeader(kTransfer, transferID);
}

TqmDataSetPtr TStockTransferService::GetStockTransferLinesByID(const QString& transferID)
{
    return readLines(kTransfer, transferID);
}

TqmDataSetPtr TStockTransferService::GetStockTransferViewByID(const QString& transferID)
{
    return readHeaderView(kTransfer, transferID);
}

TqmDataSetPtr TStockTransferService::GetStockTransferLinesViewByID(const QString& transferID)
{
    // A transfer line has two ledger rows, one per room. Taking only the incoming one keeps each
    // line single in the view and shows the price and quantity on the receiving side.
    return readLinesView(
        kTransfer, transferID, QStringLiteral(", U.Factor, F.BalPrice, F.Qty"),
        ledgerJoin(kTransfer, QStringLiteral("F.EntryTypeID = 'TRANSFER' AND F.InOutFlag = 0")));
}

bool TStockTransferService::SaveStockTransfer(TqmDataSet* transferDs, TqmDataSet* lineDs,
                                              const QString& entryType, const TStockDocKept* kept)
{
    return saveDocument(kTransfer, transferDs, lineDs, entryType, PostingBillLineFlow, kept);
}

bool TStockTransferService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kTransfer.table, kTransfer.key, entryID, isChecked);
}

// Each line becomes two movements that cancel out across the rooms: 3 moved from A to B gives -3
// in A and +3 in B. The rooms come from the header, not from the line.
bool TStockTransferService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                                const QString& entryID)
{
    QList<TBillLineFlow> flows;
    lineDs.Post();
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next()) {
        const double q = lineDs.AsFloat(kQuantity);
        TBillLineFlow out = lineFlow(lineDs, billDs, entryID, kTransfer.lineKey);
        out.StockID = billDs.AsString(kStockFromID);
        out.UnitQty = -q;
        out.InOutFlag = true;
        // Copying the outgoing movement gives both the same line key, product, unit and price.
        // Only room, sign and InOutFlag differ, and the flag is what the lines view uses to pick
        // one of the pair.
        TBillLineFlow in = out;
        in.StockID = billDs.AsString(kStockToID);
        in.UnitQty = q;
        in.InOutFlag = false;
        flows << out << in;
    }
    return TStockService::PostBillLileFlows(entryID, billDs.AsString(kEntryTypeID), flows);
}

// ---------------------------------------------------------------------------
// Stock counts

TqmDataSetPtr TStockCheckService::GetStockCheckByID(const QString& checkID)
{
    return readHeader(kCheck, checkID);
}

TqmDataSetPtr TStockCheckService::GetStockCheckLinesByID(const QString& checkID)
{
    return readLines(kCheck, checkID);
}

TqmDataSetPtr TStockCheckService::GetStockCheckViewByID(const QString& checkID)
{
    return readHeaderView(kCheck, checkID, QStringLiteral(", ST.Name AS StockName"),
                          QStringLiteral(" LEFT JOIN Stock ST ON ST.StockID = H.StockID"));
}

TqmDataSetPtr TStockCheckService::GetStockCheckLinesViewByID(const QString& checkID)
{
    // F.BalPrice and F.Qty are read from the line's ledger row, while the two balances are
    // computed by the SQL of LedgerBalanceSql for that row. A count posts one movement per line,
    // so the entry type alone is enough to find it.
    return readLinesView(
        kCheck, checkID,
        QStringLiteral(", U.Factor, F.BalPrice, F.Qty, %1 AS BalQty, %2 AS BalStockQty")
            .arg(TStockService::LedgerBalanceSql(QStringLiteral("F"), QStringLiteral("BalQty")),
                 TStockService::LedgerBalanceSql(QStringLiteral("F"),
                                                 QStringLiteral("BalStockQty"))),
        ledgerJoin(kCheck, QStringLiteral("F.EntryTypeID = 'CHECK'")));
}

namespace {

// A count states the shelf at the moment its figures were typed: the lines
// of the goods whose figures this save changes (a line added, removed, or
// another product, unit or quantity) are counted now, the lines of the
// other goods keep their moment. The goods counted anew.
QSet<QString> stampCounted(TqmDataSet& lines, const QString& checkID)
{
    const QString product = QStringLiteral("ProductID");
    QList<TStockCheckService::TCountedLine> typed;
    for (lines.First(); !lines.Eof(); lines.Next())
        typed.append({lines.AsString(kCheck.lineKey), lines.AsString(product),
                      lines.AsString(QStringLiteral("UnitID")), lines.AsFloat(kQuantity)});
    // The comparison reads the stored lines, so it works only while the new figures are not yet
    // written. Lines added in the window still have empty keys here and count as new.
    const QSet<QString> recounted = TStockCheckService::RecountedGoods(checkID, typed);
    QHash<QString, QVariant> countedAt;
    session().ForEachRow(QStringLiteral("SELECT L.CheckLineID, L.CountedAt FROM StockCheckLine L"
                                        " WHERE L.CheckID = :ID"),
                         TqmParameters().Add(QStringLiteral("ID"), checkID),
                         [&](const QVariantList& v) { countedAt.insert(VarToString(v[0]), v[1]); });
    // The clock is read once, so all goods counted anew in this save share one moment.
    const QDateTime now = TqmClock::Now();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const auto found = countedAt.constFind(lines.AsString(kCheck.lineKey));
        // The decision is made per product, not per line: with flour on two lines, changing one
        // quantity stamps both, while an untouched sugar line keeps its time. The second test also
        // guards the dereference below, as a line that is not stored has no former time.
        const bool anew =
            recounted.contains(lines.AsString(product)) || found == countedAt.constEnd();
        lines.Edit();
        lines.SetValue(QStringLiteral("CountedAt"), anew ? QVariant(now) : *found);
        lines.Post();
    }
    return recounted;
}

// The count's movements: one per line; the posting works out the book
// quantity and the difference the ledger holds (see TStockService). The goods counted anew (all of
// them, when unknown) take the place after everything else of their day, each on its own; the
// others keep theirs. The count's moment is its latest line's.
bool postCount(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID,
               const std::optional<QSet<QString>>& recounted)
{
    TqmSession& s = session();
    // This needs the lines already written with their times, which holds because posting follows
    // the line update. A count without lines gets NULL.
    s.Execute(QStringLiteral("UPDATE StockCheck SET CountedAt = (SELECT MAX(L.CountedAt)"
                             " FROM StockCheckLine L WHERE L.CheckID = :ID) WHERE CheckID = :ID"),
              TqmParameters().Add(QStringLiteral("ID"), entryID));
    const QString entryType = billDs.AsString(kEntryTypeID);
    const QDateTime date = billDs.AsDateTime(QStringLiteral("DocDate"));
    // The phase each product's rows of the count hold on the count's day.
    QHash<QString, int> kept;
    // The phases are read before the posting below rewrites the count's rows. Matching on the day
    // matters: when a count is moved from 5 to 6 March no row is found, so its goods get a new
    // place on the new day instead of one that belonged to the old.
    s.ForEachRow(QStringLiteral("SELECT F.ProductID, MIN(F.DayPhase) FROM BillLineFlow F"
                                " WHERE F.EntryID = :ID AND F.EntryTypeID = :Type"
                                " AND F.DocDate = :Day GROUP BY F.ProductID"),
                 TqmParameters()
                     .Add(QStringLiteral("ID"), entryID)
                     .Add(QStringLiteral("Type"), entryType)
                     .Add(QStringLiteral("Day"), QDateTime(date.date(), QTime(0, 0))),
                 [&](const QVariantList& v) { kept.insert(VarToString(v[0]), VarToInt(v[1])); });
    // One phase per product for the whole count, so several lines of one product stand at the same
    // place and the phase is asked for once.
    QHash<QString, int> phases;
    QList<TBillLineFlow> flows;
    lineDs.Post();
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next()) {
        TBillLineFlow f = lineFlow(lineDs, billDs, entryID, kCheck.lineKey);
        f.StockID = billDs.AsString(kStockID);
        // Counted less book: 8 counted against 10 gives -2, an outgoing movement, and 12 against
        // 10 gives 2, an incoming one. A difference of zero is flagged as outgoing.
        f.UnitQty = lineDs.AsFloat(kQuantity) - lineDs.AsFloat(QStringLiteral("BookQuantity"));
        f.InOutFlag = !(f.UnitQty > 0);
        auto phase = phases.constFind(f.ProductID);
        if (phase == phases.constEnd()) {
            const auto held = kept.constFind(f.ProductID);
            // An absent set means the caller does not know what was recounted, so all goods count
            // as new. An empty set means the opposite: nothing was recounted, and goods with a
            // phase on this day keep it.
            const bool anew = !recounted || recounted->contains(f.ProductID);
            phase =
                phases.insert(f.ProductID, held != kept.constEnd() && !anew
                                               ? *held
                                               : TStockService::GetEntryDayPhase(
                                                     entryID, entryType, date, f.ProductID, false));
        }
        f.DayPhase = *phase;
        flows.append(f);
    }
    return TStockService::PostBillLileFlows(entryID, entryType, flows);
}

} // namespace

bool TStockCheckService::SaveStockCheck(TqmDataSet* checkDs, TqmDataSet* lineDs,
                                        const QString& entryType, const TStockDocKept* kept)
{
    // Shared by the two lambdas: the prepare step fills it before the lines are written, and the
    // posting step reads it afterwards. Both run inside this one call, so capturing it by
    // reference holds.
    std::optional<QSet<QString>> recounted;
    return saveDocument(
        kCheck, checkDs, lineDs, entryType,
        [&](TqmDataSet& lines, TqmDataSet& head, const QString& id) {
            postCount(lines, head, id, recounted);
        },
        kept, [&](TqmDataSet& lines, const QString& id) { recounted = stampCounted(lines, id); });
}

// Compares the given lines with the stored ones and writes nothing. With an empty checkID nothing
// is stored, so the product of each given line is returned.
QSet<QString> TStockCheckService::RecountedGoods(const QString& checkID,
                                                 const QList<TCountedLine>& lines)
{
    struct Stored {
        QString product;
        QString unit;
        double quantity = 0;
        QVariant countedAt;
    };
    QHash<QString, Stored> stored;
    if (!checkID.isEmpty())
        session().ForEachRow(
            QStringLiteral("SELECT L.CheckLineID, L.ProductID, L.UnitID, L.Quantity,"
                           " L.CountedAt FROM StockCheckLine L WHERE L.CheckID = :ID"),
            TqmParameters().Add(QStringLiteral("ID"), checkID), [&](const QVariantList& v) {
                stored.insert(VarToString(v[0]), Stored{VarToString(v[1]), VarToString(v[2]),
                                                        VarToDouble(v[3]), v[4]});
            });
    QSet<QString> recounted;
    QSet<QString> seen;
    for (const TCountedLine& line : lines) {
        seen.insert(line.LineID);
        const auto found = stored.constFind(line.LineID);
        // The end test has to stay ahead of the comparisons, which dereference found. The
        // tolerance keeps rounding in a floating-point quantity from passing as a new count, and a
        // stored line without a time is counted anew so that it gets one.
        if (line.LineID.isEmpty() || found == stored.constEnd() ||
            found->product != line.ProductID || found->unit != line.UnitID ||
            std::abs(found->quantity - line.Quantity) > 1e-9 || VarIsNullEmpty(found->countedAt)) {
            recounted.insert(line.ProductID);
            // When a line changes from flour to sugar both are recounted: sugar has a new figure,
            // and the count of flour has lost one.
            if (found != stored.constEnd())
                recounted.insert(found->product);
        }
    }
    // A stored line missing from the given ones was removed, which changes what the count says
    // about its product even if other lines of that product are unchanged.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        if (!seen.contains(it.key()))
            recounted.insert(it->product);
    return recounted;
}

bool TStockCheckService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kCheck.table, kCheck.key, entryID, isChecked);
}

bool TStockCheckService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                             const QString& entryID)
{
    // Nothing tells here which figures changed, so each product is placed anew on the count's day,
    // unlike in SaveStockCheck, where untouched goods keep their phase.
    return postCount(lineDs, billDs, entryID, std::nullopt);
}

// ---------------------------------------------------------------------------
// Material issues and returns

TqmDataSetPtr TStockTakeService::GetStockTakeByID(const QString& takeID)
{
    return readHeader(kTake, takeID);
}

TqmDataSetPtr TStockTakeService::GetStockTakeLinesByID(const QString& takeID)
{
    return readLines(kTake, takeID);
}

TqmDataSetPtr TStockTakeService::GetStockTakeViewByID(const QString& takeID)
{
    return readHeaderView(kTake, takeID, QStringLiteral(", ST.Name AS StockName"),
                          QStringLiteral(" LEFT JOIN Stock ST ON ST.StockID = H.StockID"));
}

TqmDataSetPtr TStockTakeService::GetStockTakeLinesViewByID(const QString& takeID)
{
    // Both types are listed because issues and returns share these tables; F.EntryTypeID shows
    // which one was posted. Each line has one movement, so no direction is needed in the
    // condition.
    return readLinesView(
        kTake, takeID, QStringLiteral(", U.Factor, F.EntryTypeID, F.BalPrice, F.Qty"),
        ledgerJoin(kTake, QStringLiteral("F.EntryTypeID IN ('TAKE', 'TAKE_RETURN')")));
}

bool TStockTakeService::SaveStockTake(TqmDataSet* takeDs, TqmDataSet* lineDs,
                                      const QString& entryType, const TStockDocKept* kept)
{
    return saveDocument(kTake, takeDs, lineDs, entryType, PostingBillLineFlow, kept);
}

bool TStockTakeService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kTake.table, kTake.key, entryID, isChecked);
}

bool TStockTakeService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                            const QString& entryID)
{
    // Only TAKE draws material out of the room; any other type on the header, such as TAKE_RETURN,
    // puts the line's quantity back in.
    const bool isTake = billDs.AsString(kEntryTypeID) == QStringLiteral("TAKE");
    return postSingleRoom(lineDs, billDs, entryID, kTake.lineKey, isTake);
}

// ---------------------------------------------------------------------------
// Cost adjustments

TqmDataSetPtr TCostAdjustService::GetCostAdjustByID(const QString& adjustID)
{
    return readHeader(kAdjust, adjustID);
}

TqmDataSetPtr TCostAdjustService::GetCostAdjustLinesByID(const QString& adjustID)
{
    return readLines(kAdjust, adjustID);
}

TqmDataSetPtr TCostAdjustService::GetCostAdjustViewByID(const QString& adjustID)
{
    return readHeaderView(kAdjust, adjustID);
}

TqmDataSetPtr TCostAdjustService::GetCostAdjustLinesViewByID(const QString& adjustID)
{
    return readLinesView(kAdjust, adjustID);
}

bool TCostAdjustService::SaveCostAdjust(TqmDataSet* adjustDs, TqmDataSet* lineDs,
                                        const QString& entryType, const TStockDocKept* kept)
{
    // The empty PostLines tests false in saveDocument, so the stored rows are not read back and no
    // movement is made.
    return saveDocument(kAdjust, adjustDs, lineDs, entryType, PostLines(), kept);
}
