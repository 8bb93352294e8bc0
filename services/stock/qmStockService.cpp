#include "qmStockService.h"

#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmProductService.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace {

std::atomic<bool> g_abortCalc{false};

const QString kLineFlowID = QStringLiteral("LineFlowID");
const QString kEntryID = QStringLiteral("EntryID");
const QString kEntryLineID = QStringLiteral("EntryLineID");
const QString kEntryTypeID = QStringLiteral("EntryTypeID");
const QString kProductID = QStringLiteral("ProductID");
const QString kStockID = QStringLiteral("StockID");
const QString kInOutFlag = QStringLiteral("InOutFlag");
const QString kDocDate = QStringLiteral("DocDate");
const QString kDocNo = QStringLiteral("DocNo");
const QString kDayPhase = QStringLiteral("DayPhase");

// Ledger rows are dated by their day alone.
QDateTime dayOf(const QDateTime& d)
{
    return d.isValid() ? QDateTime(d.date(), QTime(0, 0)) : QDateTime();
}

// A position in the ledger (day, phase of the day, cost order, document
// number). Rows F are joined to their entry type E: a row of an unknown entry
// type lies nowhere.
struct Position {
    QDateTime day;
    int phase = 0;
    int order = 0;
    QString docNo;

    void bind(TqmParameters& p) const
    {
        p.Add(QStringLiteral("PosDay"), day);
        p.Add(QStringLiteral("PosPhase"), phase);
        p.Add(QStringLiteral("PosOrder"), order);
        p.Add(QStringLiteral("PosDocNo"), docNo);
    }
};

const QString kBeforePosition =
    QStringLiteral("(F.DocDate < :PosDay OR (F.DocDate = :PosDay AND (F.DayPhase < :PosPhase"
                   " OR (F.DayPhase = :PosPhase AND (E.CostCalcOrder < :PosOrder"
                   " OR (E.CostCalcOrder = :PosOrder AND F.DocNo < :PosDocNo))))))");
const QString kAtOrAfterPosition =
    QStringLiteral("(F.DocDate > :PosDay OR (F.DocDate = :PosDay AND (F.DayPhase > :PosPhase"
                   " OR (F.DayPhase = :PosPhase AND (E.CostCalcOrder > :PosOrder"
                   " OR (E.CostCalcOrder = :PosOrder AND F.DocNo >= :PosDocNo))))))");
const QString kLedgerOrder = QStringLiteral(" ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder,"
                                            " F.DocNo, F.EntryLineID, F.LineFlowID");
const QString kLedgerOrderDesc =
    QStringLiteral(" ORDER BY F.DocDate DESC, F.DayPhase DESC, E.CostCalcOrder DESC,"
                   " F.DocNo DESC, F.EntryLineID DESC, F.LineFlowID DESC");

bool isCount(const QString& entryTypeID)
{
    return entryTypeID.compare(TStockService::EntryCheck, Qt::CaseInsensitive) == 0;
}

// The phase of the day a document's rows take (see GetEntryDayPhase), in
// the caller's transaction and under the products' costing locks. The day's
// rows of other products do not count: a count of one product leaves the
// order of the others' movements as the cost order has it.
//
// Two postings that share a product run in turn under its lock, and the
// second reads the first's rows once it has the lock (PostgreSQL reads each
// statement at its start, and SQLite writes one transaction at a time), so
// it takes the phase after them. Two postings without a common product may
// read the same day's phases at once and take the same or crossing ones;
// that is harmless, since the running balances of a product follow its own
// rows alone.
int entryDayPhase(TqmSession& s, const QString& entryID, const QString& entryTypeID,
                  const QDateTime& day, QStringList productIDs)
{
    if (!entryID.isEmpty()) {
        const QVariant kept = s.ExecQueryScale(
            QStringLiteral("SELECT MIN(F.DayPhase) FROM BillLineFlow F WHERE F.EntryID = :EntryID"
                           " AND F.EntryTypeID = :EntryTypeID AND F.DocDate = :DocDate"),
            TqmParameters()
                .Add(kEntryID, entryID)
                .Add(kEntryTypeID, entryTypeID)
                .Add(kDocDate, day));
        if (!VarIsNullEmpty(kept))
            return VarToInt(kept);
    }
    productIDs.removeDuplicates();
    int last = 0;
    constexpr int kBlock = 200;
    for (int from = 0; from < productIDs.size(); from += kBlock) {
        TqmParameters p;
        p.Add(kDocDate, day);
        const QString list = p.AddList(QStringLiteral("ID"), productIDs.mid(from, kBlock));
        last = std::max(last, VarToInt(s.ExecQueryScale(
                                  QStringLiteral("SELECT MAX(F.DayPhase) FROM BillLineFlow F"
                                                 " WHERE F.DocDate = :DocDate"
                                                 " AND F.ProductID IN (%1)")
                                      .arg(list),
                                  p)));
    }
    const bool odd = last % 2 != 0;
    if (isCount(entryTypeID))
        return odd ? last + 2 : last + 1;
    return odd ? last + 1 : last;
}

// The place in the ledger a document of the kind, number and day takes for
// one of its products.
Position documentPosition(const QString& entryID, const QString& entryType, const QString& docNo,
                          const QDateTime& docDate, const QString& productID)
{
    const QDateTime day = dayOf(docDate);
    return Position{day, entryDayPhase(session(), entryID, entryType, day, {productID}),
                    TCommonService::GetEntryCalcOrder(entryType), docNo};
}

// The product's last ledger row (over all rooms, or in one room) before the
// position, with the columns asked for. Only the position's own day and
// the latest day before it can hold that row, so the search is narrowed to
// them first: the ordering then covers a day or two of rows, however long the
// product's history is.
TqmDataSetPtr lastRowBefore(const QString& columns, const QString& productID,
                            const std::optional<QString>& stockID, const Position& pos)
{
    TqmSession& s = session();
    TqmParameters p;
    p.Add(kProductID, productID);
    pos.bind(p);
    QString filter = QStringLiteral("F.ProductID = :ProductID");
    if (stockID) {
        filter += QStringLiteral(" AND F.StockID = :StockID");
        p.Add(kStockID, *stockID);
    }
    const QVariant previousDay = s.ExecQueryScale(
        QStringLiteral("SELECT F.DocDate FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE %1 AND F.DocDate < :PosDay ORDER BY F.DocDate DESC LIMIT 1")
            .arg(filter),
        p);
    p.Add(QStringLiteral("FromDay"), VarIsNullEmpty(previousDay) ? QVariant(pos.day) : previousDay);
    return s.ExecQuery(QStringLiteral("SELECT %1 FROM BillLineFlow F"
                                      " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                                      " WHERE %2 AND F.DocDate >= :FromDay AND %3")
                               .arg(columns, filter, kBeforePosition) +
                           kLedgerOrderDesc + QStringLiteral(" LIMIT 1"),
                       p, true);
}

QString productText(const QString& productID)
{
    const QString name = TProductService::GetProductNameByID(productID, true);
    return name.isEmpty() ? productID : name;
}

// A unit without a factor cannot turn a quantity into minimum units: the
// quantity would become 0 and the price infinite, silently.
[[noreturn]] void raiseNoFactor(const QString& productID, const QString& unitID)
{
    const QString unit = TProductService::GetUnitName(unitID);
    throw TqmException(
        QStringLiteral("货品 [%1] 的计量单位 [%2] 没有换算系数（为 0 或单位不存在），"
                       "无法换算成最小单位，请先修改计量单位。")
            .arg(productText(productID), unit.isEmpty() ? unitID : unit));
}

int unitFactor(const QString& productID, const QString& unitID)
{
    const int factor = TProductService::GetUnitFactor(unitID);
    if (factor == 0)
        raiseNoFactor(productID, unitID);
    return factor;
}

// Takes the costing locks of the products in a fixed order, so that two
// postings never wait on each other in a circle, and a posting never runs
// into a recalculation of the same product half way.
void lockProducts(TqmSession& s, QStringList productIDs)
{
    productIDs.removeDuplicates();
    std::sort(productIDs.begin(), productIDs.end());
    for (const QString& id : productIDs)
        TStockService::LockProductCost(s, id);
}

QStringList entryProducts(TqmSession& s, const QString& entryID, const QString& entryTypeID)
{
    TqmDataSetPtr ds =
        s.ExecQuery(QStringLiteral("SELECT DISTINCT F.ProductID FROM BillLineFlow F"
                                   " WHERE F.EntryID = :EntryID AND F.EntryTypeID = :EntryTypeID"),
                    TqmParameters().Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID), true);
    QStringList ids;
    for (int r = 0; r < ds->RecordCount(); ++r)
        ids.append(VarToString(ds->ValueAt(r, 0)));
    return ids;
}

// The cost thread reads the queue through its own session: it is woken once
// the tasks are committed, never before (it would find nothing and sleep).
void wakeCostThreadAfterCommit(TqmSession& s)
{
    if (!TqmAppEnv::getAppEnv()->IsAutoCalcCost)
        return;
    s.AfterCommit([] { TCostCalcTaskThread::WakeUp(); });
}

void logCostError(const QString& message)
{
    TqmLog::CreateErrorLog()->Write(
        QStringLiteral("成本计算出现错误:CalculateAllProductCost:%1").arg(message));
}

QString errorText(const std::exception& e)
{
    if (const auto* qm = dynamic_cast<const TqmException*>(&e))
        return qm->message();
    return QString::fromUtf8(e.what());
}

// ---- the walk over one product's ledger

// What a walk rewrites: costs and quantities (the cost run), or the
// quantities alone (every posting, so that stock on hand, the balances and a
// count's book quantity never wait for the cost run; only costs do).
enum class Walk { Costs, Quantities };

struct CostRow {
    QString lineFlowID;
    QString entryID;
    QString entryTypeID;
    QString entryLineID;
    bool out = false;
    double unitQty = 0;
    double unitPrice = 0;
    int factor = 0;
    int room = 0;
    bool ownPrice = false; // receipts and purchase returns bring their own price
    // A count line whose counted quantity the walk keeps: its row moves the
    // room from whatever the books hold before it to what was counted.
    bool counts = false;
    bool flagOut = false; // the row's InOutFlag as stored
    // The document line the row stands for, as stored (issues, transfers
    // and counts): what the walk writes into it when it changed.
    bool hasLine = false;
    double linePrice = 0;
    double lineAmount = 0;
    double lineQuantity = 0;
    double lineBook = 0;
    // What the walk writes.
    double qty = 0;
    double price = 0;
    double balQty = 0;
    double balPrice = 0;
    double balStockQty = 0;
};

struct CostRoom {
    QString stockID;
    Position first; // the room's first row in the range
    double quantity = 0;
};

// How many rows one statement of the write-back carries: a product's ledger
// can run to millions of rows, written a block at a time.
constexpr int kWriteBlock = 400;

// One column of a block write and its SQL type.
struct BlockColumn {
    QString name;
    QString type;
};

const QString kDouble = QStringLiteral("DOUBLE PRECISION");
const QString kMoney = QStringLiteral("NUMERIC(19,4)");

QString writeBlockSql(const QString& table, const QString& key, const QList<BlockColumn>& columns,
                      int rows)
{
    QStringList values;
    values.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QString row = QStringLiteral("(CAST(:K%1 AS VARCHAR(32))").arg(i);
        for (int c = 0; c < columns.size(); ++c)
            row += QStringLiteral(", CAST(:C%1_%2 AS %3)").arg(c).arg(i).arg(columns[c].type);
        values.append(row + QLatin1Char(')'));
    }
    QStringList names{QStringLiteral("RowKey")};
    QStringList sets;
    for (const BlockColumn& c : columns) {
        names.append(c.name);
        sets.append(QStringLiteral("%1 = V.%1").arg(c.name));
    }
    return QStringLiteral("WITH V (%1) AS (VALUES %2) UPDATE %3 SET %4 FROM V"
                          " WHERE %3.%5 = V.RowKey")
        .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), table,
             sets.join(QStringLiteral(", ")), key);
}

// Writes the rows' values (one per column, in the columns' order) into the
// table by key, a block of rows per statement.
void writeBlocks(TqmSession& s, const QString& table, const QString& key,
                 const QList<BlockColumn>& columns,
                 const std::vector<std::pair<QString, QVariantList>>& rows)
{
    // The text of a full block is long to build: only a walk of that many
    // rows needs it, a posting's walk of a few rows never does.
    QString fullBlock;
    for (size_t from = 0; from < rows.size(); from += kWriteBlock) {
        const int count = static_cast<int>(std::min<size_t>(kWriteBlock, rows.size() - from));
        if (count == kWriteBlock && fullBlock.isEmpty())
            fullBlock = writeBlockSql(table, key, columns, kWriteBlock);
        TqmParameters p;
        for (int i = 0; i < count; ++i) {
            const auto& [rowKey, values] = rows[from + i];
            const QString n = QString::number(i);
            p.Add(QStringLiteral("K") + n, rowKey);
            for (int c = 0; c < columns.size(); ++c)
                p.Add(QStringLiteral("C%1_").arg(c) + n, values.value(c));
        }
        s.Execute(count == kWriteBlock ? fullBlock : writeBlockSql(table, key, columns, count), p);
    }
}

void writeCostRows(TqmSession& s, const std::vector<CostRow>& rows, Walk walk)
{
    QList<BlockColumn> columns{{QStringLiteral("BalQty"), kDouble},
                               {QStringLiteral("BalStockQty"), kDouble}};
    if (walk == Walk::Costs)
        columns << BlockColumn{QStringLiteral("Qty"), kDouble}
                << BlockColumn{QStringLiteral("Price"), kDouble}
                << BlockColumn{QStringLiteral("BalPrice"), kDouble};
    std::vector<std::pair<QString, QVariantList>> values;
    values.reserve(rows.size());
    // A count's difference follows the books before it: its own quantity
    // and direction are written apart, for the few rows that moved.
    std::vector<std::pair<QString, QVariantList>> counts;
    for (const CostRow& r : rows) {
        QVariantList v{r.balQty, r.balStockQty};
        if (walk == Walk::Costs)
            v << r.qty << r.price << r.balPrice;
        values.emplace_back(r.lineFlowID, std::move(v));
        if (r.counts)
            counts.emplace_back(r.lineFlowID,
                                QVariantList{r.qty, r.unitQty, r.unitQty > 0 ? 0 : 1});
    }
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID, columns, values);
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID,
                {{QStringLiteral("Qty"), kDouble},
                 {QStringLiteral("UnitQty"), kDouble},
                 {kInOutFlag, QStringLiteral("SMALLINT")}},
                counts);
}

bool differs(double a, double b, double tolerance)
{
    return std::abs(a - b) > tolerance;
}

QVariant money(double value)
{
    return QVariant::fromValue(TqmCurrency::FromDouble(value));
}

// The document lines the walk's rows stand for carry what the ledger holds:
// an issue, a transfer and a count line the cost price of its row (per line
// unit, the book's four decimals) and the amount at that price, rounded to
// the cent once; a count line its book and counted quantity, the room's
// balance before and after its difference. The walk of the quantities alone
// leaves prices and amounts to the cost run. Headers with an amount carry
// their lines' sum.
void restateLines(TqmSession& s, const std::vector<CostRow>& rows, Walk walk)
{
    std::vector<std::pair<QString, QVariantList>> takes, transfers, checks, checkCounts;
    QStringList takeHeads, transferHeads, checkHeads;
    for (const CostRow& r : rows) {
        if (!r.hasLine || r.factor == 0)
            continue;
        const bool check = r.entryTypeID.compare(QStringLiteral("CHECK"), Qt::CaseInsensitive) == 0;
        if (check) {
            // What was counted is never rewritten: only the books before it
            // (and so the difference the ledger row carries) follow.
            const double book = (r.balStockQty - r.qty) / r.factor;
            const bool quantities = differs(book, r.lineBook, 1e-9);
            if (walk == Walk::Quantities) {
                if (quantities)
                    checkCounts.emplace_back(r.entryLineID, QVariantList{book});
                continue;
            }
            const double price = RoundToEx(r.price * r.factor, -4);
            const double amount = RoundToEx(r.price * r.balStockQty, -2);
            if (quantities || differs(price, r.linePrice, 5e-5) ||
                differs(amount, r.lineAmount, 5e-3)) {
                checks.emplace_back(r.entryLineID, QVariantList{book, money(price), money(amount)});
                checkHeads.append(r.entryID);
            }
            continue;
        }
        if (walk == Walk::Quantities)
            continue;
        const double price = RoundToEx(r.price * r.factor, -4);
        const double amount = RoundToEx(r.price * std::abs(r.qty), -2);
        if (!differs(price, r.linePrice, 5e-5) && !differs(amount, r.lineAmount, 5e-3))
            continue;
        if (r.entryTypeID.compare(QStringLiteral("TRANSFER"), Qt::CaseInsensitive) == 0) {
            transfers.emplace_back(r.entryLineID, QVariantList{money(price), money(amount)});
            transferHeads.append(r.entryID);
        } else {
            takes.emplace_back(r.entryLineID, QVariantList{money(price), money(amount)});
            takeHeads.append(r.entryID);
        }
    }
    const QList<BlockColumn> priced{{QStringLiteral("Price"), kMoney},
                                    {QStringLiteral("Amount"), kMoney}};
    const QList<BlockColumn> counted{{QStringLiteral("BookQuantity"), kDouble}};
    writeBlocks(s, QStringLiteral("StockTakeLine"), QStringLiteral("TakeLineID"), priced, takes);
    writeBlocks(s, QStringLiteral("StockTransferLine"), QStringLiteral("TransferLineID"), priced,
                transfers);
    writeBlocks(s, QStringLiteral("StockCheckLine"), QStringLiteral("CheckLineID"),
                counted + priced, checks);
    writeBlocks(s, QStringLiteral("StockCheckLine"), QStringLiteral("CheckLineID"), counted,
                checkCounts);
    auto sumHeads = [&](QStringList heads, const QString& table, const QString& key,
                        const QString& lineTable) {
        heads.removeDuplicates();
        constexpr int kBlock = 200;
        for (int from = 0; from < heads.size(); from += kBlock) {
            TqmParameters p;
            const QString list = p.AddList(QStringLiteral("ID"), heads.mid(from, kBlock));
            s.Execute(QStringLiteral("UPDATE %1 SET Amount = (SELECT COALESCE(SUM(L.Amount), 0)"
                                     " FROM %3 L WHERE L.%2 = %1.%2) WHERE %2 IN (%4)")
                          .arg(table, key, lineTable, list),
                      p);
        }
    };
    sumHeads(takeHeads, QStringLiteral("StockTake"), QStringLiteral("TakeID"),
             QStringLiteral("StockTakeLine"));
    sumHeads(transferHeads, QStringLiteral("StockTransfer"), QStringLiteral("TransferID"),
             QStringLiteral("StockTransferLine"));
    sumHeads(checkHeads, QStringLiteral("StockCheck"), QStringLiteral("CheckID"),
             QStringLiteral("StockCheckLine"));
}

// Writes the rooms' quantities (minimum units) into the product's stock on
// hand (ds: its rows of every room, as GetInventoryItemByID reads them), with
// the price when one is given; without one, rooms keep theirs and a new room
// takes the product's: its first room's. Each room's amount is its quantity
// at the ledger's own average (valuePrice, per minimum unit, unrounded),
// rounded to the cent once, as a count's amount is: the stored price keeps
// only four decimals.
void saveStockOnHand(TqmSession& s, TqmDataSetPtr ds, const QMap<QString, double>& stockQuantities,
                     const QString& productID, const std::optional<TqmCurrency>& price,
                     double valuePrice)
{
    std::optional<TqmCurrency> newRoomPrice = price;
    if (!newRoomPrice)
        newRoomPrice = TqmCurrency::FromDouble(
            ds->IsEmpty() ? 0.0 : VarToDouble(ds->ValueAt(0, QStringLiteral("Price"))));
    for (auto it = stockQuantities.constBegin(); it != stockQuantities.constEnd(); ++it) {
        if (ds->Locate({kProductID, kStockID}, {productID, it.key()})) {
            ds->Edit();
            if (price)
                ds->SetValue(QStringLiteral("Price"), QVariant::fromValue(*price));
        } else {
            ds->Append();
            ds->SetValue(QStringLiteral("Price"), QVariant::fromValue(*newRoomPrice));
        }
        ds->SetValue(kStockID, it.key());
        ds->SetValue(kProductID, productID);
        ds->SetValue(QStringLiteral("Quantity"), it.value());
        ds->SetValue(QStringLiteral("Amount"), money(RoundToEx(it.value() * valuePrice, -2)));
        ds->Post();
    }
    ds->UpdateBatch(s, QStringLiteral("InventoryItem"), {kProductID, kStockID});
}

// The walk proper, inside the product's transaction and lock. False when
// the abort flag cut a cost run short before anything was written; the walk
// of the quantities of a posting is never cut short.
// The rows after the walked ones, for the quantities walk: each room's
// balance moved by what the walk changed, up to the room's next count, which
// takes the change into its difference instead; the running balance over
// all rooms likewise, less each count's share from that count on; and the
// stock on hand of a room without a count ahead moved with them. The rows
// are shifted by a few statements, never read: a document dated back a year
// costs what it changes up to the next counts, not the ledger after it.
// rooms: every room's balance at the end of the walked rows (of the days up
// to and with through). Answers the rooms whose stock on hand is that
// balance (no row of theirs follows) and, apart, the moves of the stock on
// hand of the others.
bool isBefore(const Position& a, const Position& b);

struct TailMoves {
    QMap<QString, double> settled;
    QMap<QString, double> moved;
};

// The ledger position of a row and its tie-breakers, as the statements below
// compare it: (day, phase, cost order, number, line, row).
const QString kRowPosition =
    QStringLiteral("(BillLineFlow.DocDate, BillLineFlow.DayPhase,"
                   " (SELECT E.CostCalcOrder FROM EntryType E"
                   " WHERE E.EntryTypeID = BillLineFlow.EntryTypeID),"
                   " BillLineFlow.DocNo, BillLineFlow.EntryLineID, BillLineFlow.LineFlowID)");

struct TailCount {
    QString lineFlowID;
    QVariantList position; // day, phase, order, number, line, row
    QString checkLineID;
    double qty = 0;
    int factor = 1;
    double moved = 0; // the room's change it takes in
};

bool tailBefore(const TailCount& a, const TailCount& b)
{
    const Position pa{a.position[0].toDateTime(), a.position[1].toInt(), a.position[2].toInt(),
                      a.position[3].toString()};
    const Position pb{b.position[0].toDateTime(), b.position[1].toInt(), b.position[2].toInt(),
                      b.position[3].toString()};
    if (isBefore(pa, pb))
        return true;
    if (isBefore(pb, pa))
        return false;
    const int line = a.position[4].toString().compare(b.position[4].toString());
    return line != 0 ? line < 0 : a.position[5].toString() < b.position[5].toString();
}

void bindPosition(TqmParameters& p, const QString& prefix, const QVariantList& position)
{
    for (int i = 0; i < position.size(); ++i)
        p.Add(prefix + QString::number(i), position[i]);
}

QString positionParams(const QString& prefix)
{
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names.append(QLatin1Char(':') + prefix + QString::number(i));
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

TailMoves shiftTail(TqmSession& s, const QString& productID, const QDateTime& through,
                    const QMap<QString, double>& rooms)
{
    TailMoves moves;
    const QDateTime after = through.addDays(1);
    std::vector<TailCount> counts;
    double total = 0;
    for (auto it = rooms.constBegin(); it != rooms.constEnd(); ++it) {
        const TqmParameters room = TqmParameters()
                                       .Add(kProductID, productID)
                                       .Add(kStockID, it.key())
                                       .Add(QStringLiteral("After"), after);
        // What the rows after assumed the room held before them.
        TqmDataSetPtr next =
            s.ExecQuery(QStringLiteral("SELECT F.BalStockQty - F.Qty FROM BillLineFlow F"
                                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                                       " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                                       " AND F.DocDate >= :After") +
                            kLedgerOrder + QStringLiteral(" LIMIT 1"),
                        room, true);
        if (next->IsEmpty()) {
            moves.settled.insert(it.key(), it.value());
            continue;
        }
        const double moved = it.value() - VarToDouble(next->ValueAt(0, 0));
        if (!differs(moved, 0, 1e-12))
            continue;
        total += moved;
        TqmDataSetPtr count = s.ExecQuery(
            QStringLiteral("SELECT F.LineFlowID, F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo,"
                           " F.EntryLineID, F.Qty, U.Factor, CL.CheckLineID FROM BillLineFlow F"
                           " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                           " JOIN StockCheckLine CL ON CL.CheckLineID = F.EntryLineID"
                           " AND CL.CheckID = F.EntryID"
                           " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
                           " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                           " AND F.EntryTypeID = 'CHECK' AND F.DocDate >= :After"
                           " AND COALESCE(U.Factor, 0) <> 0") +
                kLedgerOrder + QStringLiteral(" LIMIT 1"),
            room, true);
        TqmParameters shift = room;
        shift.Add(QStringLiteral("Moved"), moved);
        QString until;
        if (!count->IsEmpty()) {
            auto at = [&](int c) { return count->ValueAt(0, c); };
            TailCount c{VarToString(at(0)),
                        {VarToDateTime1(at(1)), VarToInt(at(2)), VarToInt(at(3)),
                         VarToString(at(4)), VarToString(at(5)), VarToString(at(0))},
                        VarToString(at(8)),
                        VarToDouble(at(6)),
                        VarToInt(at(7)),
                        moved};
            bindPosition(shift, QStringLiteral("C"), c.position);
            until = QStringLiteral(" AND ") + kRowPosition + QStringLiteral(" < ") +
                    positionParams(QStringLiteral("C"));
            counts.push_back(std::move(c));
        } else {
            moves.moved.insert(it.key(), moved);
        }
        s.Execute(QStringLiteral("UPDATE BillLineFlow SET BalStockQty = BalStockQty + :Moved"
                                 " WHERE BillLineFlow.ProductID = :ProductID"
                                 " AND BillLineFlow.StockID = :StockID"
                                 " AND BillLineFlow.DocDate >= :After") +
                      until,
                  shift);
    }
    // A count ahead keeps what was counted: its difference takes the change.
    for (const TailCount& c : counts) {
        const double qty = c.qty - c.moved;
        const double unitQty = qty / c.factor;
        s.Execute(QStringLiteral("UPDATE BillLineFlow SET Qty = :Qty, UnitQty = :UnitQty,"
                                 " InOutFlag = :Flag WHERE LineFlowID = :LineFlowID"),
                  TqmParameters()
                      .Add(QStringLiteral("Qty"), qty)
                      .Add(QStringLiteral("UnitQty"), unitQty)
                      .Add(QStringLiteral("Flag"), unitQty > 0 ? 0 : 1)
                      .Add(kLineFlowID, c.lineFlowID));
        s.Execute(QStringLiteral("UPDATE StockCheckLine SET BookQuantity = BookQuantity + :Moved"
                                 " WHERE CheckLineID = :ID"),
                  TqmParameters()
                      .Add(QStringLiteral("Moved"), c.moved / c.factor)
                      .Add(QStringLiteral("ID"), c.checkLineID));
    }
    // The running balance over all rooms: the whole change up to the first
    // count ahead, less each count's room from it on; nothing after the last.
    std::sort(counts.begin(), counts.end(), tailBefore);
    for (size_t i = 0; i <= counts.size(); ++i) {
        if (!differs(total, 0, 1e-12)) {
            break;
        }
        TqmParameters p;
        p.Add(kProductID, productID).Add(QStringLiteral("After"), after);
        p.Add(QStringLiteral("Moved"), total);
        QString range;
        if (i > 0) {
            bindPosition(p, QStringLiteral("F"), counts[i - 1].position);
            range += QStringLiteral(" AND ") + kRowPosition + QStringLiteral(" >= ") +
                     positionParams(QStringLiteral("F"));
        }
        if (i < counts.size()) {
            bindPosition(p, QStringLiteral("T"), counts[i].position);
            range += QStringLiteral(" AND ") + kRowPosition + QStringLiteral(" < ") +
                     positionParams(QStringLiteral("T"));
        }
        s.Execute(QStringLiteral("UPDATE BillLineFlow SET BalQty = BalQty + :Moved"
                                 " WHERE BillLineFlow.ProductID = :ProductID"
                                 " AND BillLineFlow.DocDate >= :After") +
                      range,
                  p);
        if (i < counts.size())
            total -= counts[i].moved;
    }
    return moves;
}

bool recalculate(TqmSession& s, const QString& productID, const Position& start, Walk walk,
                 const std::optional<QDateTime>& through = std::nullopt)
{
    // Opening balance: the last row over all rooms before the position.
    double balQty = 0;
    double balPrice = 0;
    {
        TqmDataSetPtr opening =
            lastRowBefore(QStringLiteral("F.BalQty, F.BalPrice"), productID, std::nullopt, start);
        if (!opening->IsEmpty()) {
            balQty = VarToDouble(opening->ValueAt(0, 0));
            balPrice = VarToDouble(opening->ValueAt(0, 1));
        }
    }
    double balAmount = balQty * balPrice;

    // The rows to rewrite, read in ledger order without holding them as a
    // dataset, each with the document line it stands for.
    std::vector<CostRow> rows;
    std::vector<CostRoom> rooms;
    QHash<QString, int> roomIndex;
    // A row without a factor stops the recalculation once the read is over
    // (the connection serves one statement at a time).
    QString unitWithoutFactor;
    bool noFactor = false;
    TqmParameters p;
    p.Add(kProductID, productID);
    start.bind(p);
    if (through)
        p.Add(QStringLiteral("Through"), *through);
    s.ForEachRow(
        QStringLiteral(
            "SELECT F.LineFlowID, F.EntryTypeID, F.StockID, F.UnitID, F.UnitQty,"
            " F.UnitPrice, U.Factor, E.CostCalcOrder, F.DocDate, F.DocNo, F.EntryID,"
            " F.EntryLineID, F.InOutFlag,"
            " COALESCE(TL.Price, XL.Price, CL.Price), COALESCE(TL.Amount, XL.Amount, CL.Amount),"
            " CL.Quantity, CL.BookQuantity,"
            " CASE WHEN TL.TakeLineID IS NULL AND XL.TransferLineID IS NULL"
            " AND CL.CheckLineID IS NULL THEN 0 ELSE 1 END, F.Qty, F.DayPhase, F.BalPrice"
            " FROM BillLineFlow F"
            " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
            " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
            " LEFT JOIN StockTakeLine TL ON F.EntryTypeID IN ('TAKE', 'TAKE_RETURN')"
            " AND TL.TakeLineID = F.EntryLineID AND TL.TakeID = F.EntryID"
            " LEFT JOIN StockTransferLine XL ON F.EntryTypeID = 'TRANSFER' AND F.InOutFlag = 1"
            " AND XL.TransferLineID = F.EntryLineID AND XL.TransferID = F.EntryID"
            " LEFT JOIN StockCheckLine CL ON F.EntryTypeID = 'CHECK'"
            " AND CL.CheckLineID = F.EntryLineID AND CL.CheckID = F.EntryID"
            " WHERE F.ProductID = :ProductID AND F.DocDate >= :PosDay%1 AND ")
                .arg(through ? QStringLiteral(" AND F.DocDate <= :Through") : QString()) +
            kAtOrAfterPosition + kLedgerOrder,
        p, [&](const QVariantList& v) {
            CostRow row;
            row.lineFlowID = VarToString(v[0]);
            row.entryTypeID = VarToString(v[1]);
            row.ownPrice =
                row.entryTypeID.compare(TStockService::EntryReceive, Qt::CaseInsensitive) == 0 ||
                row.entryTypeID.compare(TStockService::EntryReceiveReturn, Qt::CaseInsensitive) ==
                    0;
            row.factor = VarToInt(v[6]);
            if (row.factor == 0 && !noFactor) {
                noFactor = true;
                unitWithoutFactor = VarToString(v[3]);
            }
            row.unitQty = VarToDouble(v[4]);
            row.unitPrice = VarToDouble(v[5]);
            row.entryID = VarToString(v[10]);
            row.entryLineID = VarToString(v[11]);
            row.out = VarToInt(v[12]) != 0;
            row.linePrice = VarToDouble(v[13]);
            row.lineAmount = VarToDouble(v[14]);
            row.lineQuantity = VarToDouble(v[15]);
            row.lineBook = VarToDouble(v[16]);
            row.hasLine = VarToInt(v[17]) != 0;
            row.qty = VarToDouble(v[18]);
            row.flagOut = VarToInt(v[12]) != 0;
            row.balPrice = VarToDouble(v[20]);
            row.counts = row.hasLine && isCount(row.entryTypeID);
            const QString stockID = VarToString(v[2]);
            auto found = roomIndex.constFind(stockID);
            if (found == roomIndex.constEnd()) {
                found = roomIndex.insert(stockID, static_cast<int>(rooms.size()));
                rooms.push_back(CostRoom{stockID,
                                         Position{VarToDateTime1(v[8]), VarToInt(v[19]),
                                                  VarToInt(v[7]), VarToString(v[9])},
                                         0});
            }
            row.room = *found;
            rows.push_back(std::move(row));
        });

    // The quantities alone need no factor: the posting wrote the rows' Qty,
    // and a unit spoiled since must not stop a sale or an issue.
    if (noFactor && walk == Walk::Costs)
        raiseNoFactor(productID, unitWithoutFactor);

    // Each room carries on from its balance before its own first row here.
    for (CostRoom& room : rooms)
        room.quantity =
            TStockService::GetLastBalStockQty(productID, room.stockID, room.first.day,
                                              room.first.order, room.first.docNo, room.first.phase);

    // Nothing is rounded on the way: only the stored stock price is. A
    // negative running quantity is carried as it is; only a new quantity of
    // exactly 0 sets the average to the row's own price.
    for (CostRow& row : rows) {
        if (walk == Walk::Costs && TStockService::IsAbortCalc())
            return false;
        CostRoom& room = rooms[row.room];
        double qty = walk == Walk::Costs ? row.unitQty * row.factor : row.qty;
        std::optional<double> counted;
        if (row.counts && row.factor != 0) {
            // The room after a count is what was counted, whatever was
            // entered or changed before it since.
            counted = row.lineQuantity * row.factor;
            qty = *counted - room.quantity;
            const double unitQty = qty / row.factor;
            row.counts = differs(qty, row.qty, 1e-9) || differs(unitQty, row.unitQty, 1e-9) ||
                         row.flagOut != !(unitQty > 0);
            row.unitQty = unitQty;
        } else {
            row.counts = false;
        }
        if (walk == Walk::Costs) {
            const double price = row.ownPrice ? row.unitPrice / row.factor : balPrice;
            if (balQty + qty != 0)
                balPrice = (qty * price + balAmount) / (balQty + qty);
            else
                balPrice = price;
            balAmount += qty * price;
            row.price = price;
            row.balPrice = balPrice;
        } else {
            // The quantities alone: the rooms are valued at the average the
            // last cost run left.
            balPrice = row.balPrice;
        }
        balQty += qty;
        room.quantity = counted ? *counted : room.quantity + qty;
        row.qty = qty;
        row.balQty = balQty;
        row.balStockQty = room.quantity;
    }
    writeCostRows(s, rows, walk);
    restateLines(s, rows, walk);

    // Stock on hand in every room the product was ever posted to: the rooms
    // of the range end on their last balance here; a room with no row left
    // from the position on (its document removed, or its line moved to
    // another room) ends on its balance before the position.
    QMap<QString, double> quantities;
    for (const CostRoom& room : rooms)
        quantities.insert(room.stockID, room.quantity);
    TqmDataSetPtr held = TStockService::GetInventoryItemByID(productID, QString());
    for (int r = 0; r < held->RecordCount(); ++r) {
        const QString stockID = VarToString(held->ValueAt(r, kStockID));
        if (!quantities.contains(stockID))
            quantities.insert(stockID, TStockService::GetLastBalStockQty(productID, stockID,
                                                                         start.day, start.order,
                                                                         start.docNo, start.phase));
    }
    if (walk == Walk::Quantities && through) {
        const TailMoves moves = shiftTail(s, productID, *through, quantities);
        quantities = moves.settled;
        for (auto it = moves.moved.constBegin(); it != moves.moved.constEnd(); ++it)
            if (held->Locate({kProductID, kStockID}, {productID, it.key()}))
                quantities.insert(it.key(), held->AsFloat(QStringLiteral("Quantity")) + it.value());
        // The rooms are valued at the average of the ledger's last row.
        TqmDataSetPtr last =
            lastRowBefore(QStringLiteral("F.BalPrice"), productID, std::nullopt,
                          Position{QDateTime(QDate(9999, 12, 31), QTime(0, 0)), 0, 0, QString()});
        if (!last->IsEmpty())
            balPrice = VarToDouble(last->ValueAt(0, 0));
    }
    saveStockOnHand(s, std::move(held), quantities, productID,
                    walk == Walk::Costs ? std::optional<TqmCurrency>(
                                              TqmCurrency::FromDouble(RoundToEx(balPrice, -4)))
                                        : std::nullopt,
                    balPrice);
    return true;
}

// Whether position a lies before b in the ledger.
bool isBefore(const Position& a, const Position& b)
{
    if (a.day.date() != b.day.date())
        return a.day.date() < b.day.date();
    if (a.phase != b.phase)
        return a.phase < b.phase;
    if (a.order != b.order)
        return a.order < b.order;
    return a.docNo.compare(b.docNo, Qt::CaseInsensitive) < 0;
}

// The earliest position a posting changed, per product: the quantities of
// the product are walked from there once the posting's rows are written.
class ChangedFrom {
public:
    // Queues the cost task of the position and keeps it when earliest.
    void add(const QString& productID, const QDateTime& date, int phase, int order,
             const QString& docNo)
    {
        TProductService::FlagCalculateProduct(productID, date, order, docNo, phase);
        const Position pos{dayOf(date), phase, order, docNo};
        auto found = m_from.find(productID);
        if (found == m_from.end())
            m_from.insert(productID, pos);
        else if (isBefore(pos, *found))
            *found = pos;
        QDateTime& through = m_through[productID];
        if (!through.isValid() || pos.day > through)
            through = pos.day;
    }
    // Each product's rows of the days it changed are walked; the rows after
    // them only move by what changed (see shiftTail).
    void walkQuantities(TqmSession& s) const
    {
        for (auto it = m_from.constBegin(); it != m_from.constEnd(); ++it)
            recalculate(s, it.key(), *it, Walk::Quantities, m_through.value(it.key()));
    }

private:
    QMap<QString, Position> m_from;
    QMap<QString, QDateTime> m_through;
};

// Removes the document's ledger rows (no phases given), or moves the rows
// of the lines named to the phase given of their day, under its products'
// locks; then walks the quantities of each product from the earlier of
// every row's old and new place and queues the costs.
void changeEntryRows(const QString& entryID, const QString& entryTypeID,
                     const std::optional<QHash<QString, int>>& toPhases)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const int order = TCommonService::GetEntryCalcOrder(entryTypeID);
        lockProducts(s, entryProducts(s, entryID, entryTypeID));
        TqmDataSetPtr ds = TStockService::GetBillLineFlowsByID(entryID, entryTypeID);
        ChangedFrom changed;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const int phase = ds->AsInteger(kDayPhase);
            int from = phase;
            if (toPhases) {
                const auto to = toPhases->constFind(ds->AsString(kEntryLineID));
                if (to == toPhases->constEnd() || *to == phase)
                    continue;
                from = std::min(phase, *to);
                s.Execute(QStringLiteral("UPDATE BillLineFlow SET DayPhase = :DayPhase"
                                         " WHERE LineFlowID = :LineFlowID"),
                          TqmParameters()
                              .Add(kDayPhase, *to)
                              .Add(kLineFlowID, ds->AsString(kLineFlowID)));
            }
            changed.add(ds->AsString(kProductID), ds->AsDateTime(kDocDate), from, order,
                        ds->AsString(kDocNo));
        }
        if (!toPhases)
            s.Execute(QStringLiteral("DELETE FROM BillLineFlow"
                                     " WHERE EntryID = :EntryID AND EntryTypeID = :EntryTypeID"),
                      TqmParameters().Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID));
        changed.walkQuantities(s);
        wakeCostThreadAfterCommit(s);
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Stock rooms and stock on hand

TqmDataSetPtr TStockService::GetStockByID(const QString& stockID)
{
    return session().ExecQuery(QStringLiteral("SELECT S.* FROM Stock S WHERE S.StockID = :StockID"),
                               TqmParameters().Add(kStockID, stockID));
}

TqmDataSetPtr TStockService::GetStockAll(const QStringList& includeIds)
{
    TqmParameters p;
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("S"), kStockID, includeIds);
    return session().ExecQuery(
        SqlRecycleNameReplace(QStringLiteral("SELECT S.*, S.Code || '- ' || {S.Name} AS CodeName,"
                                             " S.Code || ' ' || GetPinyin(S.Name) || ' ' || S.Name"
                                             " AS PinyinColumn"
                                             " FROM Stock S WHERE %1 ORDER BY S.Code")
                                  .arg(filter)),
        p);
}

bool TStockService::SaveStock(TqmDataSet* stockDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (stockDs && !stockDs->IsEmpty()) {
            stockDs->First();
            if (stockDs->AsString(kStockID).isEmpty())
                stockDs->SetValue(kStockID, s.GetEntityNextID(QStringLiteral("Stock")));
            stockDs->UpdateBatch(s, QStringLiteral("Stock"), {kStockID});
        }
        return true;
    });
}

TqmDataSetPtr TStockService::GetSafeStock()
{
    return session().ExecQuery(
        QStringLiteral("SELECT I.StockID, P.ProductID, I.Quantity FROM Product P"
                       " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                       " LEFT JOIN InventoryItem I ON I.ProductID = P.ProductID"
                       " WHERE P.IsDelete = 0 AND P.IsMinStockControl = 1"
                       " AND (I.ProductID IS NULL"
                       " OR I.Quantity <= P.MinQuantity * COALESCE(U.Factor, 1))"
                       " ORDER BY P.Code, I.StockID"));
}

TqmDataSetPtr TStockService::GetInventoryItemByID(const QString& productID, const QString& stockID)
{
    TqmParameters p;
    p.Add(kProductID, productID);
    QString sql = QStringLiteral("SELECT I.* FROM InventoryItem I WHERE I.ProductID = :ProductID");
    if (!stockID.isEmpty()) {
        sql += QStringLiteral(" AND I.StockID = :StockID");
        p.Add(kStockID, stockID);
    }
    return session().ExecQuery(sql + QStringLiteral(" ORDER BY I.StockID"), p);
}

double TStockService::GetInventoryItemQuantityByID(const QString& stockID, const QString& productID)
{
    const QVariant quantity = session().ExecQueryScale(
        QStringLiteral("SELECT I.Quantity FROM InventoryItem I"
                       " WHERE I.StockID = :StockID AND I.ProductID = :ProductID"),
        TqmParameters().Add(kStockID, stockID).Add(kProductID, productID));
    if (VarIsNullEmpty(quantity))
        return 0;
    const double factor = GetProductFactor(productID);
    if (factor == 0)
        raiseNoFactor(productID, VarToString(session().ExecQueryScale(
                                     QStringLiteral("SELECT P.DefaultUnitID FROM Product P"
                                                    " WHERE P.ProductID = :ProductID"),
                                     TqmParameters().Add(kProductID, productID))));
    return VarToDouble(quantity) / factor;
}

double TStockService::GetInventoryItemPriceByID(const QString& productID)
{
    return VarToDouble(session().ExecQueryScale(
        QStringLiteral("SELECT I.Price FROM InventoryItem I WHERE I.ProductID = :ProductID"
                       " ORDER BY I.StockID LIMIT 1"),
        TqmParameters().Add(kProductID, productID)));
}

double TStockService::GetProductFactor(const QString& productID)
{
    const QVariant factor = session().ExecQueryScale(
        QStringLiteral("SELECT U.Factor FROM Product P JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                       " WHERE P.ProductID = :ProductID"),
        TqmParameters().Add(kProductID, productID));
    return VarIsNullEmpty(factor) ? 1.0 : VarToDouble(factor);
}

// ---------------------------------------------------------------------------
// The ledger

TqmDataSetPtr TStockService::GetBillLineFlowsByID(const QString& entryID,
                                                  const QString& entryTypeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT F.* FROM BillLineFlow F"
                       " WHERE F.EntryID = :EntryID AND F.EntryTypeID = :EntryTypeID"
                       " ORDER BY F.EntryLineID, F.InOutFlag DESC, F.LineFlowID"),
        TqmParameters().Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID));
}

bool TStockService::PostBillLileFlows(const QString& entryID, const QString& entryTypeID,
                                      const QList<TBillLineFlow>& flows)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const int order = TCommonService::GetEntryCalcOrder(entryTypeID);
        QStringList products;
        for (const TBillLineFlow& f : flows)
            products.append(f.ProductID);
        LockEntryProducts(entryID, entryTypeID, products);

        // The phase of each day the movements are dated, read under the
        // products' locks before any row of this posting is written: the
        // rows the document already has on that day keep theirs.
        QHash<QDate, int> phases;
        auto phaseOf = [&](const QDateTime& date) {
            auto found = phases.constFind(date.date());
            if (found == phases.constEnd())
                found = phases.insert(
                    date.date(), entryDayPhase(s, entryID, entryTypeID, dayOf(date), products));
            return *found;
        };

        TqmDataSetPtr ds = GetBillLineFlowsByID(entryID, entryTypeID);
        QSet<QString> touched;
        ChangedFrom changed;
        for (const TBillLineFlow& f : flows) {
            const int factor = unitFactor(f.ProductID, f.UnitID);
            const int flag = f.InOutFlag ? 1 : 0;
            int phase = phaseOf(f.DocDate);
            if (ds->Locate({kEntryID, kEntryLineID, kEntryTypeID, kProductID, kInOutFlag},
                           {entryID, f.EntryLineID, entryTypeID, f.ProductID, flag})) {
                // A document saved again with a later date or number leaves
                // its old place: the rows between the old and the new place
                // counted it in their balances, so the costing starts from
                // the old place too.
                const QDateTime oldDate = ds->AsDateTime(kDocDate);
                const QString oldDocNo = ds->AsString(kDocNo);
                const int oldPhase = ds->AsInteger(kDayPhase);
                // A line saved again on its day keeps its own place among the
                // day's counts: the lines of the day's automatic issue stand
                // each before the counts that came after its sales.
                if (oldDate.date() == f.DocDate.date())
                    phase = oldPhase;
                if (oldDate.date() != f.DocDate.date() || oldDocNo != f.DocNo || oldPhase != phase)
                    changed.add(f.ProductID, oldDate, oldPhase, order, oldDocNo);
                ds->Edit();
            } else {
                ds->Append();
                ds->SetValue(kLineFlowID, s.GetEntityNextID(QStringLiteral("BillLineFlow")));
            }
            touched.insert(ds->AsString(kLineFlowID));
            ds->SetValue(kEntryID, entryID);
            ds->SetValue(kEntryLineID, f.EntryLineID);
            ds->SetValue(kEntryTypeID, entryTypeID);
            ds->SetValue(kDocNo, f.DocNo);
            ds->SetValue(kDocDate, dayOf(f.DocDate));
            ds->SetValue(kDayPhase, phase);
            ds->SetValue(kStockID, f.StockID);
            ds->SetValue(kProductID, f.ProductID);
            ds->SetValue(QStringLiteral("UnitID"), f.UnitID);
            ds->SetValue(QStringLiteral("UnitPrice"), QVariant::fromValue(f.UnitPrice));
            ds->SetValue(QStringLiteral("UnitQty"), f.UnitQty);
            ds->SetValue(kInOutFlag, flag);
            ds->SetValue(QStringLiteral("Price"), RoundToEx(f.UnitPrice.ToDouble() / factor, -4));
            ds->SetValue(QStringLiteral("Qty"), f.UnitQty * factor);
            ds->Post();
            changed.add(f.ProductID, f.DocDate, phase, order, f.DocNo);
        }
        // Rows no movement named belong to lines the document no longer has.
        ds->First();
        while (!ds->Eof()) {
            if (touched.contains(ds->AsString(kLineFlowID))) {
                ds->Next();
                continue;
            }
            changed.add(ds->AsString(kProductID), ds->AsDateTime(kDocDate),
                        ds->AsInteger(kDayPhase), order, ds->AsString(kDocNo));
            ds->Delete();
        }
        ds->UpdateBatch(s, QStringLiteral("BillLineFlow"), {kLineFlowID});
        changed.walkQuantities(s);
        wakeCostThreadAfterCommit(s);
    });
    return true;
}

bool TStockService::DeleteBillLileFlows(const QString& entryID, const QString& entryTypeID)
{
    // The walk of each product's quantities sets every room the document was
    // posted to back to its balance without it.
    changeEntryRows(entryID, entryTypeID, std::nullopt);
    return true;
}

int TStockService::GetEntryDayPhase(const QString& entryID, const QString& entryTypeID,
                                    const QDateTime& docDate, const QStringList& productIDs)
{
    return entryDayPhase(session(), entryID, entryTypeID, dayOf(docDate), productIDs);
}

void TStockService::SetEntryLinePhases(const QString& entryID, const QString& entryTypeID,
                                       const QHash<QString, int>& linePhases)
{
    changeEntryRows(entryID, entryTypeID, linePhases);
}

TqmDataSetPtr TStockService::GetLastBalStockItem(const QString& stockID, const QString& productID,
                                                 const QString& docNo, const QDateTime& docDate,
                                                 const QString& entryType, const QString& entryID)
{
    return lastRowBefore(QStringLiteral("F.Qty, F.BalPrice, F.BalStockQty"), productID, stockID,
                         documentPosition(entryID, entryType, docNo, docDate, productID));
}

TqmDataSetPtr TStockService::GetLastBalItem(const QString& productID, const QString& docNo,
                                            const QDateTime& docDate, const QString& entryType,
                                            const QString& entryID)
{
    return lastRowBefore(QStringLiteral("F.Qty, F.BalPrice, F.BalQty"), productID, std::nullopt,
                         documentPosition(entryID, entryType, docNo, docDate, productID));
}

bool TStockService::RebuildBillLineFlow()
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        // A line is known by its document, its type, its own key and its
        // direction (a transfer line has two rows).
        auto keyOf = [](const QVariant& lineID, const QVariant& entryID, const QVariant& typeID,
                        const QVariant& flag) {
            return VarToString(lineID) + QChar(0x1f) + VarToString(entryID) + QChar(0x1f) +
                   VarToString(typeID) + QChar(0x1f) + QString::number(VarToInt(flag));
        };
        QSet<QString> posted;
        s.ForEachRow(QStringLiteral("SELECT V.EntryLineID, V.EntryID, V.EntryTypeID, V.InOutFlag"
                                    " FROM BillLineFlowRawView V"),
                     TqmParameters(),
                     [&](const QVariantList& v) { posted.insert(keyOf(v[0], v[1], v[2], v[3])); });

        QSet<QString> inLedger;
        QStringList stale;
        s.ForEachRow(QStringLiteral("SELECT F.EntryLineID, F.EntryID, F.EntryTypeID, F.InOutFlag,"
                                    " F.LineFlowID FROM BillLineFlow F"),
                     TqmParameters(), [&](const QVariantList& v) {
                         const QString key = keyOf(v[0], v[1], v[2], v[3]);
                         if (posted.contains(key))
                             inLedger.insert(key);
                         else
                             stale.append(VarToString(v[4]));
                     });
        constexpr int kBlock = 200;
        for (int from = 0; from < stale.size(); from += kBlock) {
            TqmParameters p;
            const QString list = p.AddList(QStringLiteral("ID"), stale.mid(from, kBlock));
            s.Execute(QStringLiteral("DELETE FROM BillLineFlow WHERE LineFlowID IN (%1)").arg(list),
                      p);
        }

        TqmDataSetPtr missing = s.ExecQuery(
            QStringLiteral("SELECT V.EntryLineID, V.EntryID, V.EntryTypeID, V.InOutFlag, V.DocNo,"
                           " V.DocDate, V.ProductID, V.UnitID, V.StockID, V.Quantity, V.Price,"
                           " U.Factor"
                           " FROM BillLineFlowRawView V LEFT JOIN Unit U ON U.UnitID = V.UnitID"),
            TqmParameters(), true);
        for (int r = 0; r < missing->RecordCount(); ++r) {
            auto at = [&](int c) { return missing->ValueAt(r, c); };
            if (inLedger.contains(keyOf(at(0), at(1), at(2), at(3))))
                continue;
            const int factor = VarToInt(at(11));
            if (factor == 0)
                raiseNoFactor(VarToString(at(6)), VarToString(at(7)));
            const double quantity = VarToDouble(at(9));
            const TqmCurrency price = VarToCurrency(at(10));
            // A missing row joins its document's rows of the day; a document
            // missing whole takes the place the upgrade gave the rows of the
            // books before the phases: a count after the day's movements.
            s.Execute(QStringLiteral("INSERT INTO BillLineFlow (LineFlowID, EntryLineID, EntryID,"
                                     " EntryTypeID, DocNo, DocDate, DayPhase, ProductID, UnitID,"
                                     " UnitPrice, UnitQty, Price, Qty, StockID, InOutFlag) VALUES"
                                     " (:LineFlowID, :EntryLineID, :EntryID, :EntryTypeID,"
                                     " :DocNo, :DocDate, COALESCE((SELECT MIN(G.DayPhase)"
                                     " FROM BillLineFlow G WHERE G.EntryID = :EntryID"
                                     " AND G.EntryTypeID = :EntryTypeID"
                                     " AND G.DocDate = :DocDate), :DayPhase), :ProductID,"
                                     " :UnitID, :UnitPrice, :UnitQty, :Price, :Qty, :StockID,"
                                     " :InOutFlag)"),
                      TqmParameters()
                          .Add(kLineFlowID, s.GetEntityNextID(QStringLiteral("BillLineFlow")))
                          .Add(kEntryLineID, at(0))
                          .Add(kEntryID, at(1))
                          .Add(kEntryTypeID, at(2))
                          .Add(kDocNo, VarToString(at(4)))
                          .Add(kDocDate, dayOf(VarToDateTime1(at(5))))
                          .Add(kDayPhase, isCount(VarToString(at(2))) ? 1 : 0)
                          .Add(kProductID, at(6))
                          .Add(QStringLiteral("UnitID"), at(7))
                          .Add(QStringLiteral("UnitPrice"), QVariant::fromValue(price))
                          .Add(QStringLiteral("UnitQty"), quantity)
                          .Add(QStringLiteral("Price"), RoundToEx(price.ToDouble() / factor, -4))
                          .Add(QStringLiteral("Qty"), quantity * factor)
                          .Add(kStockID, VarToString(at(8)))
                          .Add(kInOutFlag, VarToInt(at(3))));
        }
    });
    return true;
}

// ---------------------------------------------------------------------------
// Costing

QList<TCostCalcTask> TStockService::GetStockNeedCostCalcTask()
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT T.TaskID, T.ProductID, T.StartCalcDate, T.DayPhase,"
                       " T.EntryCalcOrder, T.DocNo FROM CostCalcTask T"
                       " ORDER BY T.ProductID, T.StartCalcDate, T.DayPhase, T.EntryCalcOrder,"
                       " T.DocNo, T.TaskID"),
        TqmParameters(), true);
    QList<TCostCalcTask> tasks;
    tasks.reserve(ds->RecordCount());
    for (ds->First(); !ds->Eof(); ds->Next())
        tasks.append(
            TCostCalcTask{ds->AsString(QStringLiteral("TaskID")), ds->AsString(kProductID),
                          ds->AsInteger(kDayPhase), ds->AsInteger(QStringLiteral("EntryCalcOrder")),
                          ds->AsString(kDocNo), ds->AsDateTime(QStringLiteral("StartCalcDate"))});
    return tasks;
}

bool TStockService::CalculateProductCost(const QString& productID, const QDateTime& startDate,
                                         int entryCalcOrder, const QString& docNo, int dayPhase)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        LockProductCost(s, productID);
        return recalculate(
            s, productID, Position{dayOf(startDate), dayPhase, entryCalcOrder, docNo}, Walk::Costs);
    });
}

bool TStockService::CalculateAllProductCost(bool isAllUnCloseData)
{
    TqmSession& s = session();
    // One unit of work per product (or per task), in a transaction of its
    // own. A product that fails keeps its tasks for the next run, and the
    // others are still costed: one bad row must not hold up the whole book.
    bool complete = true;
    QSet<QString> failed;
    auto runOne = [&](const QString& productID, const std::function<bool()>& work) {
        const bool own = s.BeginTrans();
        try {
            const bool done = work();
            if (own) {
                if (done)
                    s.CommitTrans();
                else
                    s.RollbackTrans();
            }
            return done;
        } catch (const std::exception& e) {
            if (own)
                s.RollbackTrans();
            logCostError(errorText(e));
            failed.insert(productID);
            complete = false;
            // Inside a caller's transaction nothing more can be done.
            if (!own)
                throw;
            return true;
        }
    };

    if (!isAllUnCloseData) {
        const QList<TCostCalcTask> tasks = GetStockNeedCostCalcTask();
        QString lastProduct;
        for (const TCostCalcTask& task : tasks) {
            if (IsAbortCalc())
                return false;
            if (failed.contains(task.ProductID))
                continue;
            const bool done = runOne(task.ProductID, [&] {
                // The first task of a product is its earliest position: that
                // recalculation covers the rows of its later tasks too.
                if (task.ProductID != lastProduct) {
                    if (!CalculateProductCost(task.ProductID, task.StartCalcDate,
                                              task.EntryCalcOrder, task.DocNo, task.DayPhase))
                        return false;
                    lastProduct = task.ProductID;
                }
                s.Execute(QStringLiteral("DELETE FROM CostCalcTask WHERE TaskID = :TaskID"),
                          TqmParameters().Add(QStringLiteral("TaskID"), task.TaskID));
                return true;
            });
            if (!done)
                return false;
        }
        return complete;
    }

    const QDateTime start = TqmAppEnv::getAppEnv()->GetStartPeriodDate();
    TqmDataSetPtr products = TProductService::GetStockProductAll();
    if (products->IsEmpty())
        return false;
    for (int r = 0; r < products->RecordCount(); ++r) {
        if (IsAbortCalc())
            return false;
        const QString productID = VarToString(products->ValueAt(r, kProductID));
        const bool done = runOne(productID, [&] {
            // Phase 0 and order -1 lie before every row of the day: every
            // row of the start day on is rewritten.
            if (!CalculateProductCost(productID, start, -1, QString(), 0))
                return false;
            s.Execute(QStringLiteral("DELETE FROM CostCalcTask WHERE ProductID = :ProductID"),
                      TqmParameters().Add(kProductID, productID));
            return true;
        });
        if (!done)
            return false;
    }
    return complete;
}

double TStockService::GetLastBalStockQty(const QString& productID, const QString& stockID,
                                         const QDateTime& startDate, int entryCalcOrder,
                                         const QString& docNo, int dayPhase)
{
    TqmDataSetPtr ds = lastRowBefore(QStringLiteral("F.BalStockQty"), productID, stockID,
                                     Position{dayOf(startDate), dayPhase, entryCalcOrder, docNo});
    return ds->IsEmpty() ? 0.0 : VarToDouble(ds->ValueAt(0, 0));
}

bool TStockService::SaveInventoryItem(const QMap<QString, double>& stockQuantities,
                                      const QString& productID, const TqmCurrency& price)
{
    saveStockOnHand(session(), GetInventoryItemByID(productID, QString()), stockQuantities,
                    productID, price, price.ToDouble());
    return true;
}

double TStockService::GetCostPrice(const QString& productID, const QDateTime& docDate)
{
    return VarToDouble(session().ExecQueryScale(
        QStringLiteral("SELECT F.BalPrice FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE F.ProductID = :ProductID AND F.DocDate < :DayAfter"
                       " AND F.EntryTypeID IN ('RECEIVE', 'RECEIVE_RETURN')") +
            kLedgerOrderDesc + QStringLiteral(" LIMIT 1"),
        TqmParameters()
            .Add(kProductID, productID)
            .Add(QStringLiteral("DayAfter"), dayOf(docDate).addDays(1))));
}

void TStockService::LockProductCost(TqmSession& s, const QString& productID)
{
    s.LockForWrite(QStringLiteral("CostCalc:") + productID);
}

void TStockService::LockEntryProducts(const QString& entryID, const QString& entryTypeID,
                                      const QStringList& productIDs)
{
    TqmSession& s = session();
    lockProducts(s, entryProducts(s, entryID, entryTypeID) + productIDs);
}

QStringList TStockService::GetProductsAwaitingCost(const QStringList& productIDs)
{
    QStringList waiting;
    constexpr int kBlock = 200;
    for (int from = 0; from < productIDs.size(); from += kBlock) {
        TqmParameters p;
        const QString list = p.AddList(QStringLiteral("ID"), productIDs.mid(from, kBlock));
        session().ForEachRow(QStringLiteral("SELECT DISTINCT T.ProductID FROM CostCalcTask T"
                                            " WHERE T.ProductID IN (%1)")
                                 .arg(list),
                             p, [&](const QVariantList& v) { waiting.append(VarToString(v[0])); });
    }
    waiting.removeDuplicates();
    return waiting;
}

bool TStockService::AnyCostAwaited()
{
    return session()
               .ExecQuery(QStringLiteral("SELECT 1 FROM CostCalcTask LIMIT 1"), {}, true)
               ->RecordCount() > 0;
}

QString TStockService::CostAwaitedText()
{
    return QStringLiteral(
        "注意：有货品的成本尚待成本计算，成本单价和金额在执行\"成本计算\"后才准确。");
}

void TStockService::SetAbortCalc(bool abort)
{
    g_abortCalc.store(abort);
}

bool TStockService::IsAbortCalc()
{
    return g_abortCalc.load();
}
