#include "qmStockDocService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>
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
    QString table;
    QString key;
    QString lineTable;
    QString lineKey;
    Rooms rooms;
    // Cost adjustments are numbered by hand and may share a number.
    bool uniqueNumbers = true;
};

const DocKind kReceive{"Receive", "ReceiveID", "ReceiveLine", "ReceiveLineID", Rooms::Single};
const DocKind kTransfer{"StockTransfer", "TransferID", "StockTransferLine", "TransferLineID",
                        Rooms::FromTo};
const DocKind kCheck{"StockCheck", "CheckID", "StockCheckLine", "CheckLineID", Rooms::Single};
const DocKind kTake{"StockTake", "TakeID", "StockTakeLine", "TakeLineID", Rooms::Single};
const DocKind kAdjust{"CostAdjust",   "AdjustID",  "CostAdjustLine",
                      "AdjustLineID", Rooms::None, false};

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
    return session().ExecQuery(
        QStringLiteral("SELECT H.* FROM %1 H WHERE H.%2 = :ID").arg(k.table, k.key),
        TqmParameters().Add(QStringLiteral("ID"), id));
}

TqmDataSetPtr readLines(const DocKind& k, const QString& id)
{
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
    return QStringLiteral(" LEFT JOIN BillLineFlow F ON F.EntryID = L.%1"
                          " AND F.EntryLineID = L.%2 AND %3")
        .arg(k.key, k.lineKey, condition);
}

using PostLines = std::function<void(TqmDataSet& lines, TqmDataSet& head, const QString& id)>;

// The one save of every kind: in one transaction (joining the caller's), the
// header gets its key, status and entry type and is written; the lines get
// their keys, the header's key and its stock rooms and are written; then
// they are posted. The document's lock is taken before anything is written,
// so a second station saving it waits and then works on what the first
// committed.
bool saveDocument(const DocKind& k, TqmDataSet* headDs, TqmDataSet* lineDs,
                  const QString& entryType, const PostLines& post, const TStockDocKept* kept)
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
        headDs->First();
        id = headDs->AsString(k.key);
        if (id.isEmpty()) {
            id = s.GetEntityNextID(k.table);
            headDs->SetValue(k.key, id);
        }
        StockDocCheckBeforeSave(
            k.table, k.key, id, entryType,
            k.uniqueNumbers ? headDs->AsString(QStringLiteral("DocNo")) : QString(), kept);
        headDs->SetValue(QStringLiteral("StatusID"), QStringLiteral("EDIT_STATUS"));
        headDs->SetValue(kEntryTypeID, entryType);
        for (const QString& room : roomFields)
            rooms.append(headDs->AsString(room));
        headDs->Post();
        headDs->UpdateBatch(s, k.table, {k.key});
        if (!lineDs)
            return true;
        lineDs->Post();
        for (lineDs->First(); !lineDs->Eof(); lineDs->Next()) {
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

// One movement per line of the header's room by the signed quantity
// qty(line): out when the document says so (out), else by the sign.
bool postSingleRoom(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID,
                    const QString& lineKey, std::optional<bool> out,
                    const std::function<double(const TqmDataSet&)>& qty)
{
    QList<TBillLineFlow> flows;
    lineDs.Post();
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next()) {
        TBillLineFlow f = lineFlow(lineDs, billDs, entryID, lineKey);
        f.StockID = billDs.AsString(kStockID);
        f.UnitQty = qty(lineDs);
        f.InOutFlag = out ? *out : !(f.UnitQty > 0);
        flows.append(f);
    }
    return TStockService::PostBillLileFlows(entryID, billDs.AsString(kEntryTypeID), flows);
}

// One movement per line of the header's room by the line's quantity, out
// of the room when out, else into it.
bool postSingleRoom(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID,
                    const QString& lineKey, bool out)
{
    return postSingleRoom(lineDs, billDs, entryID, lineKey, std::optional<bool>(out),
                          [out](const TqmDataSet& l) {
                              const double q = l.AsFloat(kQuantity);
                              return out ? -q : q;
                          });
}

} // namespace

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

void StockDocCheckBeforeSave(const QString& table, const QString& keyField, const QString& id,
                             const QString& entryType, const QString& docNo,
                             const TStockDocKept* kept)
{
    TqmSession& s = session();
    s.LockForWrite(table + QLatin1Char(':') + id);
    if (kept) {
        const QVariant stored = s.ExecQueryScale(
            QStringLiteral("SELECT H.IsChecked FROM %1 H WHERE H.%2 = :ID").arg(table, keyField),
            TqmParameters().Add(QStringLiteral("ID"), id));
        // Another station audited (or unaudited) the document since this one
        // read it: writing the read copy back would change an audited
        // document behind its checker's back.
        if (!VarIsNullEmpty(stored) && VarToBoolean(stored) != kept->IsChecked)
            throw TqmConcurrencyException(TqmConcurrentChangeMessage(table));
    }
    const QString number = docNo.trimmed();
    if (number.isEmpty())
        return;
    // The number's own lock, over every table: of two stations saving new
    // documents under one number, the second waits here and then finds the
    // first one's row.
    s.LockForWrite(QStringLiteral("DocNo:") + number.toUpper());
    const QString clash = TCommonService::DocNoHeld(number, table, keyField, id, entryType);
    if (!clash.isEmpty())
        throw EServiceException(StockDocNoClashMessage(clash));
}

bool StockDocChecked(const QString& table, const QString& keyField, const QString& entryID,
                     bool isChecked)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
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
    return readLinesView(kReceive, receiveID,
                         QStringLiteral(", COALESCE(I.Quantity, 0) AS BookQuantity"),
                         QStringLiteral(" LEFT JOIN InventoryItem I ON I.ProductID = L.ProductID"
                                        " AND I.StockID = L.StockID"));
}

bool TReceiveService::SaveReceive(TqmDataSet* receiveDs, TqmDataSet* lineDs,
                                  const QString& entryType, const TStockDocKept* kept)
{
    return saveDocument(kReceive, receiveDs, lineDs, entryType, PostingBillLineFlow, kept);
}

bool TReceiveService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kReceive.table, kReceive.key, entryID, isChecked);
}

bool TReceiveService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                          const QString& entryID)
{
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
    return readLinesView(kCheck, checkID,
                         QStringLiteral(", U.Factor, F.BalPrice, F.Qty, F.BalQty, F.BalStockQty"),
                         ledgerJoin(kCheck, QStringLiteral("F.EntryTypeID = 'CHECK'")));
}

bool TStockCheckService::SaveStockCheck(TqmDataSet* checkDs, TqmDataSet* lineDs,
                                        const QString& entryType, const TStockDocKept* kept)
{
    return saveDocument(kCheck, checkDs, lineDs, entryType, PostingBillLineFlow, kept);
}

bool TStockCheckService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(kCheck.table, kCheck.key, entryID, isChecked);
}

bool TStockCheckService::PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs,
                                             const QString& entryID)
{
    // A count states what is on the shelf when it is saved: its book
    // quantity is the room's balance before the count as the ledger holds it
    // now, read under the products' costing locks so that no other posting
    // slips in between, not the copy the window read when the product was
    // picked (another station may have posted since). The counted quantity
    // stays; the difference follows.
    const QString entryType = billDs.AsString(kEntryTypeID);
    const QString room = billDs.AsString(kStockID);
    const QDateTime date = billDs.AsDateTime(QStringLiteral("DocDate"));
    const QString docNo = billDs.AsString(QStringLiteral("DocNo"));
    QStringList products;
    lineDs.Post();
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next())
        products.append(lineDs.AsString(QStringLiteral("ProductID")));
    TStockService::LockEntryProducts(entryID, entryType, products);
    // The moment it was counted, kept from its first save: the day's sales
    // checked out before it are consumed ahead of it.
    session().Execute(QStringLiteral("UPDATE StockCheck SET CountedAt = :Now"
                                     " WHERE CheckID = :ID AND CountedAt IS NULL"),
                      TqmParameters()
                          .Add(QStringLiteral("Now"), TqmClock::Now())
                          .Add(QStringLiteral("ID"), entryID));
    const int order = TCommonService::GetEntryCalcOrder(entryType);
    // The count's place among the day's movements: after those entered
    // before it was first saved (a count saved again keeps its place), the
    // one the posting below gives its rows.
    const int phase = TStockService::GetEntryDayPhase(entryID, entryType, date, products);
    QHash<QString, double> books;
    for (lineDs.First(); !lineDs.Eof(); lineDs.Next()) {
        const QString lineID = lineDs.AsString(kCheck.lineKey);
        double book = lineDs.AsFloat(QStringLiteral("BookQuantity"));
        // A unit without a factor is refused by the posting itself.
        const int factor =
            TProductService::GetUnitFactor(lineDs.AsString(QStringLiteral("UnitID")));
        if (factor != 0) {
            const double ledger =
                TStockService::GetLastBalStockQty(lineDs.AsString(QStringLiteral("ProductID")),
                                                  room, date, order, docNo, phase) /
                factor;
            if (std::abs(ledger - book) > 1e-9) {
                book = ledger;
                session().Execute(QStringLiteral("UPDATE StockCheckLine SET BookQuantity = :Book"
                                                 " WHERE CheckLineID = :ID"),
                                  TqmParameters()
                                      .Add(QStringLiteral("Book"), book)
                                      .Add(QStringLiteral("ID"), lineID));
            }
        }
        books.insert(lineID, book);
    }
    return postSingleRoom(lineDs, billDs, entryID, kCheck.lineKey, std::nullopt,
                          [&books](const TqmDataSet& l) {
                              return l.AsFloat(kQuantity) - books.value(l.AsString(kCheck.lineKey));
                          });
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
    return saveDocument(kAdjust, adjustDs, lineDs, entryType, PostLines(), kept);
}
