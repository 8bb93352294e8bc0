#include "qmStockService.h"

#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmProductService.h"
#include "qmReportInfo.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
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

// How long the walks go on in one transaction before they commit and let a
// waiting writer in (SQLite writes one transaction at a time, whatever the
// goods; a till posting the product waits for one step at most).
constexpr qint64 kStepMs = 6;
// The most ledger rows one step of a cost walk or of bringing balance shifts
// into their rows takes.
constexpr int kStepRows = 400;

// How many rows the next step of a walk takes: as many as its last steps'
// pace fits into kStepMs, a day at least, kStepRows at most. The figures the
// steps leave are the same whatever their size.
class StepPace {
public:
    int Rows() const { return m_rows; }
    void Took(qint64 ms)
    {
        if (ms > kStepMs)
            m_rows = std::max(1, static_cast<int>(m_rows * kStepMs / ms));
        else if (ms * 2 < kStepMs)
            m_rows = std::min(kStepRows, m_rows * 2);
    }

private:
    int m_rows = 50;
};

// Ledger rows are dated by their day alone.
QDateTime dayOf(const QDateTime& d)
{
    return d.isValid() ? QDateTime(d.date(), QTime(0, 0)) : QDateTime();
}

bool isCount(const QString& entryTypeID)
{
    return entryTypeID.compare(TStockService::EntryCheck, Qt::CaseInsensitive) == 0;
}

// Runs work once per block of at most 200 of the keys, bound in p as a
// list whose text it is handed: no statement carries a list long enough for
// SQLite to compile it slowly.
void forBlocks(const QStringList& keys,
               const std::function<void(TqmParameters& p, const QString& list)>& work)
{
    constexpr int kBlock = 200;
    for (int from = 0; from < keys.size(); from += kBlock) {
        TqmParameters p;
        const QString list = p.AddList(QStringLiteral("ID"), keys.mid(from, kBlock));
        work(p, list);
    }
}

// ---- places in the ledger

// A place in the ledger down to the row: the day, its phase, the entry
// type's cost order, the number, the line and the row. Places are compared
// by the book only (the statements below), with the collations its ORDER BY
// uses, never in C++.
struct RowPos {
    QDateTime day;
    int phase = 0;
    int order = 0;
    QString docNo;
    QString line;
    QString row;
};

// Before every row of the day.
RowPos beforeDay(const QDateTime& day)
{
    return RowPos{dayOf(day), -1, -1, QString(), QString(), QString()};
}

// Before every row of a document at its place (the day, its phase, the cost
// order and the number): no row has an empty key.
RowPos beforeDocument(const QDateTime& day, int phase, int order, const QString& docNo)
{
    return RowPos{dayOf(day), phase, order, docNo, QString(), QString()};
}

// After every row of the ledger.
RowPos endOfLedger()
{
    return beforeDay(QDateTime(QDate(9999, 12, 31), QTime(0, 0)));
}

void bindRowPos(TqmParameters& p, const QString& prefix, const RowPos& pos)
{
    p.Add(prefix + QLatin1Char('0'), pos.day)
        .Add(prefix + QLatin1Char('1'), pos.phase)
        .Add(prefix + QLatin1Char('2'), pos.order)
        .Add(prefix + QLatin1Char('3'), pos.docNo)
        .Add(prefix + QLatin1Char('4'), pos.line)
        .Add(prefix + QLatin1Char('5'), pos.row);
}

QString rowPosParams(const QString& prefix)
{
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names.append(QLatin1Char(':') + prefix + QString::number(i));
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The place of a row F joined to its entry type E.
const QString kFPos = QStringLiteral(
    "(F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID, F.LineFlowID)");

// The place of a row named by alias alone (an UPDATE's own row, a view's
// row): its cost order read beside it.
QString rowPosOf(const QString& alias)
{
    return QStringLiteral("(%1.DocDate, %1.DayPhase, (SELECT X.CostCalcOrder FROM EntryType X"
                          " WHERE X.EntryTypeID = %1.EntryTypeID), %1.DocNo, %1.EntryLineID,"
                          " %1.LineFlowID)")
        .arg(alias);
}

const QString kLedgerOrder = QStringLiteral(" ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder,"
                                            " F.DocNo, F.EntryLineID, F.LineFlowID");
const QString kLedgerOrderDesc =
    QStringLiteral(" ORDER BY F.DocDate DESC, F.DayPhase DESC, E.CostCalcOrder DESC,"
                   " F.DocNo DESC, F.EntryLineID DESC, F.LineFlowID DESC");

// What the balance shifts still owe a row (pos: its place, alias: the row):
// in its room, or over all rooms.
QString pendingSql(const QString& pos, const QString& alias, bool room)
{
    return QStringLiteral(
               "COALESCE((SELECT SUM(M.Moved) FROM StockBalanceShift M"
               " WHERE M.ProductID = %1.ProductID%2"
               " AND %3 > (M.FromDay, M.FromPhase, M.FromOrder, M.FromDocNo, M.FromLine,"
               " M.FromRow)"
               " AND (M.UntilDay IS NULL OR %3 < (M.UntilDay, M.UntilPhase, M.UntilOrder,"
               " M.UntilDocNo, M.UntilLine, M.UntilRow))), 0)")
        .arg(alias, room ? QStringLiteral(" AND M.StockID = %1.StockID").arg(alias) : QString(),
             pos);
}

// The phase of the day a document's rows take (see GetEntryDayPhase), in
// the caller's transaction. The day's rows of other products do not count:
// a count of one product leaves the order of the others' movements as the
// cost order has it.
//
// Two postings of one product saved at the same moment may both read the
// day's phases before either committed; the one then stands before the
// other or beside it, as either could have come first. Each takes its
// place from what the book holds when it reads.
int entryDayPhase(TqmSession& s, const QString& entryID, const QString& entryTypeID,
                  const QDateTime& day, QStringList productIDs, bool keepOwn = true)
{
    if (!entryID.isEmpty() && keepOwn) {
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
    forBlocks(productIDs, [&](TqmParameters& p, const QString& list) {
        p.Add(kDocDate, day).Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID);
        last =
            std::max(last, VarToInt(s.ExecQueryScale(
                               QStringLiteral("SELECT MAX(F.DayPhase) FROM BillLineFlow F"
                                              " WHERE F.DocDate = :DocDate AND F.ProductID IN (%1)"
                                              " AND NOT (F.EntryID = :EntryID"
                                              " AND F.EntryTypeID = :EntryTypeID)")
                                   .arg(list),
                               p)));
    });
    const bool odd = last % 2 != 0;
    if (isCount(entryTypeID))
        return odd ? last + 2 : last + 1;
    return odd ? last + 1 : last;
}

// The place in the ledger a document of the kind, number and day takes for
// one of its products.
RowPos documentPosition(const QString& entryID, const QString& entryType, const QString& docNo,
                        const QDateTime& docDate, const QString& productID)
{
    const QDateTime day = dayOf(docDate);
    return beforeDocument(day, entryDayPhase(session(), entryID, entryType, day, {productID}),
                          TCommonService::GetEntryCalcOrder(entryType), docNo);
}

// The columns a ledger row is read with by the balances' readers: its
// quantity and average, its balances with what the shifts still owe it.
QString balanceColumns()
{
    return QStringLiteral("F.Qty, F.BalPrice, F.BalQty + %1 AS BalQty,"
                          " F.BalStockQty + %2 AS BalStockQty")
        .arg(pendingSql(kFPos, QStringLiteral("F"), false),
             pendingSql(kFPos, QStringLiteral("F"), true));
}

// The product's last ledger row (over all rooms, or in one room) before the
// bound: Qty, BalPrice, BalQty and BalStockQty. Only the bound's own day and
// the latest day before it can hold that row, so the search is narrowed to
// them (both ends plain bounds on the day, which every engine's index takes):
// the ordering then covers a day or two of rows, however long the product's
// history is before or after them.
TqmDataSetPtr lastRowBefore(TqmSession& s, const QString& productID,
                            const std::optional<QString>& stockID, const RowPos& bound)
{
    TqmParameters p;
    p.Add(kProductID, productID).Add(QStringLiteral("BoundDay"), bound.day);
    bindRowPos(p, QStringLiteral("B"), bound);
    const auto filter = [&](const QString& alias) {
        QString f = QStringLiteral("%1.ProductID = :ProductID").arg(alias);
        if (stockID)
            f += QStringLiteral(" AND %1.StockID = :StockID").arg(alias);
        return f;
    };
    if (stockID)
        p.Add(kStockID, *stockID);
    return s.ExecQuery(
        QStringLiteral("SELECT %1 FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE %2 AND F.DocDate >= COALESCE((SELECT P.DocDate FROM BillLineFlow P"
                       " WHERE %3 AND P.DocDate < :BoundDay ORDER BY P.DocDate DESC LIMIT 1),"
                       " :BoundDay) AND F.DocDate <= :BoundDay AND %4 < %5")
                .arg(balanceColumns(), filter(QStringLiteral("F")), filter(QStringLiteral("P")),
                     kFPos, rowPosParams(QStringLiteral("B"))) +
            kLedgerOrderDesc + QStringLiteral(" LIMIT 1"),
        p, true);
}

// The room's balance before the bound; 0 when the room has no row before it.
double roomBalanceBefore(TqmSession& s, const QString& productID, const QString& stockID,
                         const RowPos& bound)
{
    TqmDataSetPtr ds = lastRowBefore(s, productID, stockID, bound);
    return ds->IsEmpty() ? 0.0 : ds->AsFloat(QStringLiteral("BalStockQty"));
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

QString costLockKey(const QString& productID)
{
    return QStringLiteral("CostCalc:") + productID;
}

void logCostError(const QString& message)
{
    TqmLog::CreateErrorLog()->Write(
        QStringLiteral("成本计算出现错误:CalculateAllProductCost:%1").arg(message));
}

void logWalkError(const QString& message)
{
    try {
        TqmLog::CreateErrorLog()->Write(QStringLiteral("库存数量结转出现错误:%1").arg(message));
    } catch (...) {
        // The log never ends a walk's caller.
    }
}

QString errorText(const std::exception& e)
{
    if (const auto* qm = dynamic_cast<const TqmException*>(&e))
        return qm->message();
    return QString::fromUtf8(e.what());
}

// The products among those given that have the table's rows (StockWalk,
// StockBalanceShift), each once; every product having any when none given.
QStringList productsWith(TqmSession& s, const QString& table, const QStringList& among)
{
    QStringList found;
    if (among.isEmpty()) {
        s.ForEachRow(QStringLiteral("SELECT DISTINCT T.ProductID FROM %1 T").arg(table),
                     TqmParameters(),
                     [&](const QVariantList& v) { found.append(VarToString(v[0])); });
    } else {
        forBlocks(among, [&](TqmParameters& p, const QString& list) {
            s.ForEachRow(QStringLiteral("SELECT DISTINCT T.ProductID FROM %1 T"
                                        " WHERE T.ProductID IN (%2)")
                             .arg(table, list),
                         p, [&](const QVariantList& v) { found.append(VarToString(v[0])); });
        });
    }
    found.removeDuplicates();
    std::sort(found.begin(), found.end());
    return found;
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
    QString unitID;
    RowPos pos;
    bool out = false;
    double unitQty = 0;
    double unitPrice = 0;
    int factor = 0;
    int room = 0;
    bool ownPrice = false; // receipts and purchase returns bring their own price
    // A line of a count, whose counted quantity the walk keeps: the first of
    // the count's lines of the goods moves the room from whatever the books
    // hold before it to what all of them counted, the further ones move
    // nothing.
    bool countLine = false;
    bool addsToCount = false;
    bool countMoved = false; // the count row's own quantity changed
    bool flagOut = false;    // the row's InOutFlag as stored
    // The document line the row stands for, as stored (issues, transfers
    // and counts): what the walk writes into it when it changed.
    bool hasLine = false;
    double linePrice = 0;
    double lineAmount = 0;
    double lineQuantity = 0;
    double lineBook = 0;
    // As stored, and what the shifts still owe the row.
    double storedQty = 0;
    double storedPrice = 0;
    double storedBalQty = 0;
    double storedBalPrice = 0;
    double storedBalStockQty = 0;
    double pendingAll = 0;
    double pendingRoom = 0;
    // What the walk works out: the true balances (stored less what the
    // shifts owe) and the costs.
    double qty = 0;
    double price = 0;
    double balQty = 0;
    double balPrice = 0;
    double balStockQty = 0;
};

struct CostRoom {
    QString stockID;
    double quantity = 0;
    // The count whose lines of the goods the walk is in (a count's lines of
    // one product stand side by side in the ledger).
    QString countEntry;
    int countPhase = -1;
};

// What a walk carries from row to row: the balance over all rooms and its
// average, and the amount behind that average.
struct WalkState {
    double balQty = 0;
    double balPrice = 0;
    double balAmount = 0;
};

// How many rows one statement of the write-back carries.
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

bool differs(double a, double b, double tolerance)
{
    return std::abs(a - b) > tolerance;
}

// Writes what the walk changed of the rows: each row's balances as stored
// (the true ones less what the shifts still owe it), with the costs for the
// cost run, and apart the quantity and direction of the count rows that
// moved. Rows the walk leaves as they were are not written. True when a
// quantity of the rows changed.
bool writeCostRows(TqmSession& s, const std::vector<CostRow>& rows, Walk walk)
{
    QList<BlockColumn> columns{{QStringLiteral("BalQty"), kDouble},
                               {QStringLiteral("BalStockQty"), kDouble}};
    if (walk == Walk::Costs)
        columns << BlockColumn{QStringLiteral("Qty"), kDouble}
                << BlockColumn{QStringLiteral("Price"), kDouble}
                << BlockColumn{QStringLiteral("BalPrice"), kDouble};
    std::vector<std::pair<QString, QVariantList>> values;
    values.reserve(rows.size());
    std::vector<std::pair<QString, QVariantList>> counts;
    bool quantities = false;
    for (const CostRow& r : rows) {
        const double balQty = r.balQty - r.pendingAll;
        const double balStockQty = r.balStockQty - r.pendingRoom;
        const bool moved = differs(balQty, r.storedBalQty, 1e-9) ||
                           differs(balStockQty, r.storedBalStockQty, 1e-9) ||
                           differs(r.qty, r.storedQty, 1e-9);
        quantities = quantities || moved;
        bool changed = moved;
        if (walk == Walk::Costs)
            changed = changed || differs(r.price, r.storedPrice, 0) ||
                      differs(r.balPrice, r.storedBalPrice, 0);
        if (changed) {
            QVariantList v{balQty, balStockQty};
            if (walk == Walk::Costs)
                v << r.qty << r.price << r.balPrice;
            values.emplace_back(r.lineFlowID, std::move(v));
        }
        if (r.countMoved)
            counts.emplace_back(r.lineFlowID,
                                QVariantList{r.qty, r.unitQty, r.unitQty > 0 ? 0 : 1});
    }
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID, columns, values);
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID,
                {{QStringLiteral("Qty"), kDouble},
                 {QStringLiteral("UnitQty"), kDouble},
                 {kInOutFlag, QStringLiteral("SMALLINT")}},
                counts);
    return quantities;
}

QVariant money(double value)
{
    return QVariant::fromValue(TqmCurrency::FromDouble(value));
}

// The document lines the walk's rows stand for carry what the ledger holds:
// an issue, a transfer and a count line the cost price of its row (per line
// unit, the book's four decimals) and the amount at that price, rounded to
// the cent once (a count line the amount of what it counted itself); a
// count line its book quantity: the room's balance before it for the first
// of a count's lines of the goods, nothing for the lines that add to it. The
// walk of the quantities alone leaves prices and amounts to the cost run.
// Headers with an amount carry their lines' sum.
void restateLines(TqmSession& s, const std::vector<CostRow>& rows, Walk walk)
{
    std::vector<std::pair<QString, QVariantList>> takes, transfers, checks, checkCounts;
    QStringList takeHeads, transferHeads, checkHeads;
    for (const CostRow& r : rows) {
        if (!r.hasLine || r.factor == 0)
            continue;
        if (isCount(r.entryTypeID)) {
            // What was counted is never rewritten: only the books before it
            // (and so the difference the ledger row carries) follow.
            // Kept to the book's four decimals, as the window shows it.
            const double book =
                r.addsToCount ? 0.0 : RoundToEx((r.balStockQty - r.qty) / r.factor, -4);
            const bool quantities = differs(book, r.lineBook, 1e-9);
            if (walk == Walk::Quantities) {
                if (quantities)
                    checkCounts.emplace_back(r.entryLineID, QVariantList{book});
                continue;
            }
            const double price = RoundToEx(r.price * r.factor, -4);
            const double amount = RoundToEx(r.price * r.lineQuantity * r.factor, -2);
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
        forBlocks(heads, [&](TqmParameters& p, const QString& list) {
            s.Execute(QStringLiteral("UPDATE %1 SET Amount = (SELECT COALESCE(SUM(L.Amount), 0)"
                                     " FROM %3 L WHERE L.%2 = %1.%2) WHERE %2 IN (%4)")
                          .arg(table, key, lineTable, list),
                      p);
        });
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

// Reads the product's ledger rows in the range (a condition on F, its
// parameters bound in p), in ledger order, each with the document line it
// stands for and what the shifts owe it. rooms gets each room the rows
// touch, its quantity left at 0.
std::vector<CostRow> readRows(TqmSession& s, const QString& productID, const QString& range,
                              TqmParameters p, std::vector<CostRoom>& rooms)
{
    std::vector<CostRow> rows;
    QHash<QString, int> roomIndex;
    for (int i = 0; i < int(rooms.size()); ++i)
        roomIndex.insert(rooms[i].stockID, i);
    p.Add(kProductID, productID);
    s.ForEachRow(
        QStringLiteral(
            "SELECT F.LineFlowID, F.EntryTypeID, F.StockID, F.UnitID, F.UnitQty,"
            " F.UnitPrice, U.Factor, E.CostCalcOrder, F.DocDate, F.DocNo, F.EntryID,"
            " F.EntryLineID, F.InOutFlag,"
            " COALESCE(TL.Price, XL.Price, CL.Price), COALESCE(TL.Amount, XL.Amount, CL.Amount),"
            " CL.Quantity, CL.BookQuantity,"
            " CASE WHEN TL.TakeLineID IS NULL AND XL.TransferLineID IS NULL"
            " AND CL.CheckLineID IS NULL THEN 0 ELSE 1 END, F.Qty, F.DayPhase, F.BalPrice,"
            " F.Price, F.BalQty, F.BalStockQty, %1, %2"
            " FROM BillLineFlow F"
            " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
            " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
            " LEFT JOIN StockTakeLine TL ON F.EntryTypeID IN ('TAKE', 'TAKE_RETURN')"
            " AND TL.TakeLineID = F.EntryLineID AND TL.TakeID = F.EntryID"
            " LEFT JOIN StockTransferLine XL ON F.EntryTypeID = 'TRANSFER' AND F.InOutFlag = 1"
            " AND XL.TransferLineID = F.EntryLineID AND XL.TransferID = F.EntryID"
            " LEFT JOIN StockCheckLine CL ON F.EntryTypeID = 'CHECK'"
            " AND CL.CheckLineID = F.EntryLineID AND CL.CheckID = F.EntryID"
            " WHERE F.ProductID = :ProductID AND %3")
                .arg(pendingSql(kFPos, QStringLiteral("F"), false),
                     pendingSql(kFPos, QStringLiteral("F"), true), range) +
            kLedgerOrder,
        p, [&](const QVariantList& v) {
            CostRow row;
            row.lineFlowID = VarToString(v[0]);
            row.entryTypeID = VarToString(v[1]);
            row.ownPrice =
                row.entryTypeID.compare(TStockService::EntryReceive, Qt::CaseInsensitive) == 0 ||
                row.entryTypeID.compare(TStockService::EntryReceiveReturn, Qt::CaseInsensitive) ==
                    0;
            row.factor = VarToInt(v[6]);
            row.unitID = VarToString(v[3]);
            row.unitQty = VarToDouble(v[4]);
            row.unitPrice = VarToDouble(v[5]);
            row.entryID = VarToString(v[10]);
            row.entryLineID = VarToString(v[11]);
            row.pos = RowPos{VarToDateTime1(v[8]), VarToInt(v[19]), VarToInt(v[7]),
                             VarToString(v[9]),    row.entryLineID, row.lineFlowID};
            row.out = VarToInt(v[12]) != 0;
            row.flagOut = row.out;
            row.linePrice = VarToDouble(v[13]);
            row.lineAmount = VarToDouble(v[14]);
            row.lineQuantity = VarToDouble(v[15]);
            row.lineBook = VarToDouble(v[16]);
            row.hasLine = VarToInt(v[17]) != 0;
            row.qty = VarToDouble(v[18]);
            row.storedQty = row.qty;
            row.balPrice = VarToDouble(v[20]);
            row.storedBalPrice = row.balPrice;
            row.storedPrice = VarToDouble(v[21]);
            row.price = row.storedPrice;
            row.storedBalQty = VarToDouble(v[22]);
            row.storedBalStockQty = VarToDouble(v[23]);
            row.pendingAll = VarToDouble(v[24]);
            row.pendingRoom = VarToDouble(v[25]);
            row.countLine = row.hasLine && isCount(row.entryTypeID);
            const QString stockID = VarToString(v[2]);
            auto found = roomIndex.constFind(stockID);
            if (found == roomIndex.constEnd()) {
                found = roomIndex.insert(stockID, static_cast<int>(rooms.size()));
                rooms.push_back(CostRoom{stockID, 0, QString(), -1});
            }
            row.room = *found;
            rows.push_back(std::move(row));
        });
    return rows;
}

// Less than half the book's last decimal of a quantity: none.
constexpr double kNoQuantity = 0.00005;

// Works the rows out in order from the state and the rooms' quantities.
// Nothing is rounded on the way: only the stored stock price is. A negative
// running quantity is carried as it is; only a new quantity of 0 (within
// kNoQuantity) sets the average to the row's own price, and the amount
// behind it to 0. False when the abort flag cut a
// cost run short (the rows are then half worked out and not to be written).
bool computeRows(std::vector<CostRow>& rows, std::vector<CostRoom>& rooms, WalkState& st, Walk walk)
{
    // What each count counted of the goods in a room, over all its lines.
    const auto countKey = [](const CostRow& row) {
        return row.entryID + QChar(0x1f) + QString::number(row.pos.phase) + QChar(0x1f) +
               QString::number(row.room);
    };
    QHash<QString, double> countedInRoom;
    for (const CostRow& row : rows)
        if (row.countLine && row.factor != 0)
            countedInRoom[countKey(row)] += row.lineQuantity * row.factor;
    for (CostRow& row : rows) {
        if (walk == Walk::Costs && TStockService::IsAbortCalc())
            return false;
        CostRoom& room = rooms[row.room];
        double qty = walk == Walk::Costs ? row.unitQty * row.factor : row.qty;
        std::optional<double> counted;
        row.addsToCount = false;
        row.countMoved = false;
        if (row.countLine && row.factor != 0) {
            // The room after a count is what was counted, whatever was
            // entered or changed before it since. The first of the count's
            // lines of the goods moves the room to what all of them counted,
            // so the ledger holds the one difference the count found; a
            // further line's row moves nothing.
            if (room.countEntry == row.entryID && room.countPhase == row.pos.phase) {
                qty = 0;
                counted = room.quantity;
                row.addsToCount = true;
            } else {
                const double all = countedInRoom.value(countKey(row));
                qty = all - room.quantity;
                counted = all;
            }
            room.countEntry = row.entryID;
            room.countPhase = row.pos.phase;
            const double unitQty = qty / row.factor;
            row.countMoved = differs(qty, row.storedQty, 1e-9) ||
                             differs(unitQty, row.unitQty, 1e-9) || row.flagOut != !(unitQty > 0);
            row.unitQty = unitQty;
        } else {
            room.countEntry.clear();
            room.countPhase = -1;
        }
        if (walk == Walk::Costs) {
            const double price = row.ownPrice ? row.unitPrice / row.factor : st.balPrice;
            // Quantities are kept to four decimals, and their binary sums
            // miss 0 by a trace (1.5 + 0.3 - 1.8): a quantity within half
            // the last decimal of 0 is none, and holds no value, whichever
            // row a cost walk starts from. Divided by the trace, the
            // average went anywhere.
            const double held = st.balQty + qty;
            if (std::abs(held) >= kNoQuantity) {
                st.balPrice = (qty * price + st.balAmount) / held;
                st.balAmount += qty * price;
            } else {
                st.balPrice = price;
                st.balAmount = 0;
            }
            row.price = price;
            row.balPrice = st.balPrice;
        } else {
            // The quantities alone: the rooms are valued at the average the
            // last cost run left.
            st.balPrice = row.balPrice;
        }
        st.balQty += qty;
        room.quantity = counted ? *counted : room.quantity + qty;
        row.qty = qty;
        row.balQty = st.balQty;
        row.balStockQty = room.quantity;
    }
    return true;
}

// What the rows after a walked day get from it: each room's balance at the
// day's end (finals) carried into them. The rows of a room after the day
// assumed another balance before them; the difference goes to them as a
// balance shift up to the room's next count, which takes the difference
// into its own (its book quantity moves, what was counted stays). A room
// without a row after the day holds its final balance; a room without a
// count ahead moves its stock on hand by the difference.
struct CarriedOn {
    QMap<QString, double> settled;
    QMap<QString, double> moved;
};

CarriedOn carryOn(TqmSession& s, const QString& productID, const QDate& after,
                  const QMap<QString, double>& finals)
{
    CarriedOn result;
    const QDateTime from(after.addDays(1), QTime(0, 0));
    for (auto it = finals.constBegin(); it != finals.constEnd(); ++it) {
        TqmParameters room;
        room.Add(kProductID, productID).Add(kStockID, it.key()).Add(QStringLiteral("From"), from);
        // The first day after with rows of the room, then its first row:
        // what it assumed the room held before it. Both read by the index
        // of the product's rooms, however long the ledger after is.
        const QVariant nextDay = s.ExecQueryScale(
            QStringLiteral(
                "SELECT MIN(F.DocDate) FROM BillLineFlow F WHERE F.ProductID = :ProductID"
                " AND F.StockID = :StockID AND F.DocDate >= :From"),
            room);
        if (VarIsNullEmpty(nextDay)) {
            result.settled.insert(it.key(), it.value());
            continue;
        }
        TqmParameters onDay = room;
        onDay.Add(QStringLiteral("Day"), nextDay);
        TqmDataSetPtr next =
            s.ExecQuery(QStringLiteral("SELECT F.BalStockQty + %1 - F.Qty FROM BillLineFlow F"
                                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                                       " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                                       " AND F.DocDate = :Day")
                                .arg(pendingSql(kFPos, QStringLiteral("F"), true)) +
                            kLedgerOrder + QStringLiteral(" LIMIT 1"),
                        onDay, true);
        const double moved = it.value() - VarToDouble(next->ValueAt(0, 0));
        if (!differs(moved, 0, 1e-12))
            continue;
        // The room's next count of a line of its own, day by day on the index
        // of the entry types.
        TqmDataSetPtr count;
        for (QVariant day = s.ExecQueryScale(
                 QStringLiteral("SELECT MIN(F.DocDate) FROM BillLineFlow F"
                                " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                                " AND F.EntryTypeID = 'CHECK' AND F.DocDate >= :From"),
                 room);
             !VarIsNullEmpty(day);) {
            TqmParameters countDay = room;
            countDay.Add(QStringLiteral("Day"), day);
            count = s.ExecQuery(
                QStringLiteral("SELECT F.LineFlowID, F.DocDate, F.DayPhase, E.CostCalcOrder,"
                               " F.DocNo, F.EntryLineID, F.Qty, U.Factor, CL.BookQuantity"
                               " FROM BillLineFlow F"
                               " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                               " JOIN StockCheckLine CL ON CL.CheckLineID = F.EntryLineID"
                               " AND CL.CheckID = F.EntryID"
                               " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
                               " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                               " AND F.EntryTypeID = 'CHECK' AND F.DocDate = :Day"
                               " AND COALESCE(U.Factor, 0) <> 0") +
                    kLedgerOrder + QStringLiteral(" LIMIT 1"),
                countDay, true);
            if (!count->IsEmpty())
                break;
            day = s.ExecQueryScale(
                QStringLiteral("SELECT MIN(F.DocDate) FROM BillLineFlow F"
                               " WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                               " AND F.EntryTypeID = 'CHECK' AND F.DocDate > :Day"),
                countDay);
        }
        TqmParameters shift;
        shift.Add(QStringLiteral("ShiftID"), s.GetEntityNextID(QStringLiteral("StockBalanceShift")))
            .Add(kProductID, productID)
            .Add(kStockID, it.key())
            .Add(QStringLiteral("Moved"), moved);
        bindRowPos(shift, QStringLiteral("F"), beforeDay(from));
        std::optional<RowPos> until;
        if (count && !count->IsEmpty()) {
            auto at = [&](int c) { return count->ValueAt(0, c); };
            until = RowPos{VarToDateTime1(at(1)), VarToInt(at(2)),    VarToInt(at(3)),
                           VarToString(at(4)),    VarToString(at(5)), VarToString(at(0))};
            // The count ahead keeps what was counted: its difference takes
            // the change, and its book quantity with it.
            const int factor = VarToInt(at(7));
            const double qty = VarToDouble(at(6)) - moved;
            s.Execute(QStringLiteral("UPDATE BillLineFlow SET Qty = :Qty, UnitQty = :UnitQty,"
                                     " InOutFlag = :Flag WHERE LineFlowID = :LineFlowID"),
                      TqmParameters()
                          .Add(QStringLiteral("Qty"), qty)
                          .Add(QStringLiteral("UnitQty"), qty / factor)
                          .Add(QStringLiteral("Flag"), qty / factor > 0 ? 0 : 1)
                          .Add(kLineFlowID, until->row));
            s.Execute(
                QStringLiteral("UPDATE StockCheckLine SET BookQuantity = :Book"
                               " WHERE CheckLineID = :ID"),
                TqmParameters()
                    .Add(QStringLiteral("Book"), RoundToEx(VarToDouble(at(8)) + moved / factor, -4))
                    .Add(QStringLiteral("ID"), until->line));
        } else {
            result.moved.insert(it.key(), moved);
        }
        bindRowPos(shift, QStringLiteral("U"), until.value_or(RowPos{}));
        shift.Add(QStringLiteral("UntilDay"), until ? QVariant(until->day) : QVariant());
        // A shift of the same rows as one waiting adds to it: the readers of
        // a balance then add up few of them, however many postings came.
        const QString same = until ? QStringLiteral("(UntilDay, UntilPhase, UntilOrder, UntilDocNo,"
                                                    " UntilLine, UntilRow) = (:UntilDay, :U1,"
                                                    " :U2, :U3, :U4, :U5)")
                                   : QStringLiteral("UntilDay IS NULL");
        if (s.ExecuteRowsAffected(
                QStringLiteral("UPDATE StockBalanceShift SET Moved = Moved + :Moved"
                               " WHERE ProductID = :ProductID AND StockID = :StockID"
                               " AND (FromDay, FromPhase, FromOrder, FromDocNo, FromLine,"
                               " FromRow) = (:F0, :F1, :F2, :F3, :F4, :F5) AND ") +
                    same,
                shift) == 0)
            s.Execute(
                QStringLiteral("INSERT INTO StockBalanceShift (ShiftID, ProductID, StockID, Moved,"
                               " FromDay, FromPhase, FromOrder, FromDocNo, FromLine, FromRow,"
                               " UntilDay, UntilPhase, UntilOrder, UntilDocNo, UntilLine,"
                               " UntilRow) VALUES (:ShiftID, :ProductID, :StockID, :Moved,"
                               " :F0, :F1, :F2, :F3, :F4, :F5, :UntilDay, :U1, :U2, :U3, :U4,"
                               " :U5)"),
                shift);
    }
    return result;
}

// The valuation of the product's rooms: the average of the ledger's last row.
double lastAverage(TqmSession& s, const QString& productID)
{
    TqmDataSetPtr last = lastRowBefore(s, productID, std::nullopt, endOfLedger());
    return last->IsEmpty() ? 0.0 : last->AsFloat(QStringLiteral("BalPrice"));
}

// Walks the product's rows of the day from the place given (a document's,
// before which nothing changed), in the caller's transaction and under the
// product's costing lock: their running quantities from the balances before
// that place, a count's book quantity and difference, and what it means
// for the rows after the day and the rooms' stock on hand (see carryOn). A
// till's sale at the end of a busy day walks the rows after it alone.
void walkDay(TqmSession& s, const QString& productID, const RowPos& start)
{
    const QDateTime day = start.day;
    WalkState st;
    {
        TqmDataSetPtr opening = lastRowBefore(s, productID, std::nullopt, start);
        if (!opening->IsEmpty()) {
            st.balQty = opening->AsFloat(QStringLiteral("BalQty"));
            st.balPrice = opening->AsFloat(QStringLiteral("BalPrice"));
        }
    }
    std::vector<CostRoom> rooms;
    TqmParameters p;
    p.Add(QStringLiteral("Day"), day);
    bindRowPos(p, QStringLiteral("S"), start);
    std::vector<CostRow> rows =
        readRows(s, productID,
                 QStringLiteral("F.DocDate = :Day AND ") + kFPos + QStringLiteral(" > ") +
                     rowPosParams(QStringLiteral("S")),
                 p, rooms);
    for (CostRoom& room : rooms)
        room.quantity = roomBalanceBefore(s, productID, room.stockID, start);
    computeRows(rows, rooms, st, Walk::Quantities);
    writeCostRows(s, rows, Walk::Quantities);
    restateLines(s, rows, Walk::Quantities);

    // Every room the product was ever posted to: a room with no row left
    // from the place on (its document removed, or its line moved to another
    // room) ends the day on its balance before that place.
    QMap<QString, double> finals;
    for (const CostRoom& room : rooms)
        finals.insert(room.stockID, room.quantity);
    TqmDataSetPtr held = TStockService::GetInventoryItemByID(productID, QString());
    for (int r = 0; r < held->RecordCount(); ++r) {
        const QString stockID = VarToString(held->ValueAt(r, kStockID));
        if (!finals.contains(stockID))
            finals.insert(stockID, roomBalanceBefore(s, productID, stockID, start));
    }
    const CarriedOn carried = carryOn(s, productID, day.date(), finals);
    QMap<QString, double> quantities = carried.settled;
    for (auto it = carried.moved.constBegin(); it != carried.moved.constEnd(); ++it)
        if (held->Locate({kProductID, kStockID}, {productID, it.key()}))
            quantities.insert(it.key(), held->AsFloat(QStringLiteral("Quantity")) + it.value());
    saveStockOnHand(s, std::move(held), quantities, productID, std::nullopt,
                    lastAverage(s, productID));
}

// The days of a till's sale, by product: the days a till walks itself.
using SaleDays = QMap<QString, QSet<QDate>>;

// Walks the days of the product that postings marked (StockWalk) and drops
// the marks walked, in the caller's transaction and under the product's
// costing lock; only the days given, when given (a till's: another
// station's days are that station's to walk). The days are few and each is
// walked on its own from its earliest mark (the book orders them), so a
// document dated back a year costs the walk of its day and not the ledger
// after it. A day's walk stands whatever the days around it wait for: the
// rows after a day owe its change as a shift, walked or not.
void walkMarkedDays(TqmSession& s, const QString& productID, const QSet<QDate>* onlyDays = nullptr)
{
    QStringList marks;
    std::map<QDate, RowPos> days;
    s.ForEachRow(QStringLiteral("SELECT W.WalkID, W.DocDate, W.DayPhase, W.EntryCalcOrder, W.DocNo"
                                " FROM StockWalk W WHERE W.ProductID = :ProductID"
                                " ORDER BY W.DocDate, W.DayPhase, W.EntryCalcOrder, W.DocNo"),
                 TqmParameters().Add(kProductID, productID), [&](const QVariantList& v) {
                     const QDateTime day = VarToDateTime1(v[1]);
                     if (onlyDays && !onlyDays->contains(day.date()))
                         return;
                     marks.append(VarToString(v[0]));
                     days.try_emplace(
                         day.date(),
                         beforeDocument(day, VarToInt(v[2]), VarToInt(v[3]), VarToString(v[4])));
                 });
    for (const auto& [day, start] : days)
        walkDay(s, productID, start);
    forBlocks(marks, [&](TqmParameters& p, const QString& list) {
        s.Execute(QStringLiteral("DELETE FROM StockWalk WHERE WalkID IN (%1)").arg(list), p);
    });
}

// The day of the product's ledger that lies about so many rows on from the
// day given (read on the index of the product's days, never sorting the
// rows); nothing when fewer rows are left.
std::optional<QDateTime> stepDay(TqmSession& s, const QString& productID, const QDateTime& from,
                                 int rows)
{
    const QVariant day = s.ExecQueryScale(
        QStringLiteral("SELECT F.DocDate FROM BillLineFlow F WHERE F.ProductID = :ProductID"
                       " AND F.DocDate >= :FromDay ORDER BY F.DocDate LIMIT 1 OFFSET :Skip"),
        TqmParameters()
            .Add(kProductID, productID)
            .Add(QStringLiteral("FromDay"), from)
            .Add(QStringLiteral("Skip"), rows - 1));
    if (VarIsNullEmpty(day))
        return std::nullopt;
    return dayOf(VarToDateTime1(day));
}

// What every row of a step owes, by room, when they all owe alike: the step
// starts at the start of a day (from, the earliest shift's start), no shift
// starts after it within the step and none ends within it (a count ahead).
// Nothing when the rows of the step owe each its own.
std::optional<std::map<QString, double>> owedAlike(TqmSession& s, const RowPos& from,
                                                   const std::optional<QDateTime>& lastDay,
                                                   const TqmParameters& range)
{
    if (from.phase != -1 || from.order != -1 || !from.docNo.isEmpty() || !from.line.isEmpty() ||
        !from.row.isEmpty())
        return std::nullopt;
    TqmParameters p = range;
    QString within = QStringLiteral("1 = 1");
    if (lastDay) {
        p.Add(QStringLiteral("LastDay"), *lastDay);
        within = QStringLiteral("M.FromDay <= :LastDay");
    }
    const QVariant mixed = s.ExecQueryScale(
        QStringLiteral("SELECT COUNT(*) FROM StockBalanceShift M WHERE M.ProductID = :ProductID"
                       " AND ((%1 AND (M.FromDay, M.FromPhase, M.FromOrder, M.FromDocNo,"
                       " M.FromLine, M.FromRow) > %2) OR (M.UntilDay IS NOT NULL%3))")
            .arg(within, rowPosParams(QStringLiteral("L")),
                 lastDay ? QStringLiteral(" AND M.UntilDay <= :LastDay") : QString()),
        p);
    if (VarToInt(mixed) != 0)
        return std::nullopt;
    std::map<QString, double> owed;
    s.ForEachRow(QStringLiteral("SELECT M.StockID, SUM(M.Moved) FROM StockBalanceShift M"
                                " WHERE M.ProductID = :ProductID AND (M.FromDay, M.FromPhase,"
                                " M.FromOrder, M.FromDocNo, M.FromLine, M.FromRow) <= %1"
                                " GROUP BY M.StockID")
                     .arg(rowPosParams(QStringLiteral("L"))),
                 range,
                 [&](const QVariantList& v) { owed[VarToString(v[0])] += VarToDouble(v[1]); });
    return owed;
}

// Brings the product's balance shifts into about rows of its ledger rows
// (to the end of a day),
// from the earliest shift on, in the caller's transaction and under the
// product's costing lock; the rows taken in no longer owe them, so the
// shifts start after them, and a shift owed by no row goes. The number of
// rows it took (at least 1 when a shift waited); 0 when none waits.
int foldShifts(TqmSession& s, const QString& productID, int rows)
{
    TqmDataSetPtr first = s.ExecQuery(
        QStringLiteral("SELECT M.FromDay, M.FromPhase, M.FromOrder, M.FromDocNo, M.FromLine,"
                       " M.FromRow FROM StockBalanceShift M WHERE M.ProductID = :ProductID"
                       " ORDER BY M.FromDay, M.FromPhase, M.FromOrder, M.FromDocNo, M.FromLine,"
                       " M.FromRow LIMIT 1"),
        TqmParameters().Add(kProductID, productID), true);
    if (first->IsEmpty())
        return 0;
    auto at = [&](int c) { return first->ValueAt(0, c); };
    const RowPos from{VarToDateTime1(at(0)), VarToInt(at(1)),    VarToInt(at(2)),
                      VarToString(at(3)),    VarToString(at(4)), VarToString(at(5))};
    TqmParameters range;
    range.Add(kProductID, productID).Add(QStringLiteral("FromDay"), from.day);
    bindRowPos(range, QStringLiteral("L"), from);
    // The step ends with the day of about so many rows on, found on the
    // index of the product's days: the rows are never sorted beyond it.
    const std::optional<QDateTime> lastDay = stepDay(s, productID, from.day, rows);
    QString upTo;
    if (lastDay) {
        range.Add(QStringLiteral("LastDay"), *lastDay);
        upTo = QStringLiteral(" AND BillLineFlow.DocDate <= :LastDay");
    }
    int taken = 0;
    if (const std::optional<std::map<QString, double>> owed = owedAlike(s, from, lastDay, range)) {
        // Every row of the step owes the same: what the shifts starting at
        // its first day owe, by room.
        TqmParameters p = range;
        double all = 0;
        QString byRoom;
        int n = 0;
        for (const auto& [room, moved] : *owed) {
            all += moved;
            const QString i = QString::number(n++);
            byRoom += QStringLiteral(" WHEN :R%1 THEN :M%1").arg(i);
            p.Add(QStringLiteral("R") + i, room).Add(QStringLiteral("M") + i, moved);
        }
        p.Add(QStringLiteral("All"), all);
        taken = s.ExecuteRowsAffected(
            QStringLiteral("UPDATE BillLineFlow SET BalQty = BalQty + :All, BalStockQty ="
                           " BalStockQty + CASE BillLineFlow.StockID%1 ELSE 0 END"
                           " WHERE BillLineFlow.ProductID = :ProductID"
                           " AND BillLineFlow.DocDate >= :FromDay%2")
                .arg(byRoom, upTo),
            p);
    } else {
        const QString own = rowPosOf(QStringLiteral("BillLineFlow"));
        taken = s.ExecuteRowsAffected(
            QStringLiteral("UPDATE BillLineFlow SET BalQty = BalQty + %1, BalStockQty ="
                           " BalStockQty + %2 WHERE BillLineFlow.ProductID = :ProductID"
                           " AND BillLineFlow.DocDate >= :FromDay AND %3 > %4%5")
                .arg(pendingSql(own, QStringLiteral("BillLineFlow"), false),
                     pendingSql(own, QStringLiteral("BillLineFlow"), true), own,
                     rowPosParams(QStringLiteral("L")), upTo),
            range);
    }
    if (lastDay) {
        TqmParameters moved;
        moved.Add(kProductID, productID);
        bindRowPos(moved, QStringLiteral("T"), beforeDay(lastDay->addDays(1)));
        s.Execute(QStringLiteral("UPDATE StockBalanceShift SET FromDay = :T0, FromPhase = :T1,"
                                 " FromOrder = :T2, FromDocNo = :T3, FromLine = :T4, FromRow = :T5"
                                 " WHERE ProductID = :ProductID AND (FromDay, FromPhase, FromOrder,"
                                 " FromDocNo, FromLine, FromRow) < ") +
                      rowPosParams(QStringLiteral("T")),
                  moved);
        s.Execute(QStringLiteral("DELETE FROM StockBalanceShift WHERE ProductID = :ProductID"
                                 " AND UntilDay IS NOT NULL AND (FromDay, FromPhase, FromOrder,"
                                 " FromDocNo, FromLine, FromRow) >= (UntilDay, UntilPhase,"
                                 " UntilOrder, UntilDocNo, UntilLine, UntilRow)"),
                  TqmParameters().Add(kProductID, productID));
    } else {
        // Every row after the earliest shift took what it owed.
        s.Execute(QStringLiteral("DELETE FROM StockBalanceShift WHERE ProductID = :ProductID"),
                  TqmParameters().Add(kProductID, productID));
    }
    return std::max(taken, 1);
}

// How long a walk waits for a lock (PostgreSQL) before its step goes back:
// a posting saving a document holds its rows until it commits, and a walk
// that met them while holding rows the posting comes to next would hold
// that posting until the server found the two waiting for each other.
constexpr int kWalkLockWaitMs = 50;
// How many times a cost run's step that met such a lock is taken again.
constexpr int kLockedOutTries = 20;

// Begins a step of a walk in a transaction of its own.
void beginWalkStep(TqmSession& s)
{
    s.BeginTrans();
    if (s.Dialect().Engine() != TqmDbEngine::PostgreSQL)
        return;
    try {
        s.Execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(kWalkLockWaitMs));
    } catch (...) {
        s.RollbackTrans();
        throw;
    }
}

// Whether a walk's step went back on a lock it waited for too long (or that
// the server found it and another transaction waiting for each other on):
// PostgreSQL's lock_not_available and deadlock_detected, which the driver
// puts at the end of the message.
bool lockedOut(const std::exception& e)
{
    const QString message = errorText(e);
    return message.contains(QStringLiteral("(55P03)")) ||
           message.contains(QStringLiteral("(40P01)"));
}

// Takes the product's costing lock in the caller's transaction: waiting
// for it, or (a till's walk) only when it is free.
bool lockProduct(TqmSession& s, const QString& productID, bool onlyWhenFree)
{
    // SQLite's writing transaction holds off every other writer already.
    if (onlyWhenFree && s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        return VarToBoolean(
            s.ExecQueryScale(QStringLiteral("SELECT pg_try_advisory_xact_lock(hashtext(:Key))"),
                             TqmParameters().Add(QStringLiteral("Key"), costLockKey(productID))));
    TStockService::LockProductCost(s, productID);
    return true;
}

// Walks the marked days of the products after a posting's commit (or
// whenever they wait), a few products per short transaction, each under its
// costing lock, bringing a step of its balance shifts into its rows on the
// way. A till (its sale's days given) walks those days alone, and leaves
// goods whose lock another station holds to that station: every walker
// looks again for marks of its goods once it has committed, and walks what
// it finds. Nothing is raised: a failure is logged and its marks stay for
// the next walk. Inside a transaction it walks there, once.
void settleProducts(TqmSession& s, QStringList products, const SaleDays* till = nullptr)
{
    products.removeDuplicates();
    std::sort(products.begin(), products.end());
    const auto daysOf = [till](const QString& p) -> const QSet<QDate>* {
        if (!till)
            return nullptr;
        const auto found = till->constFind(p);
        static const QSet<QDate> none;
        return found == till->constEnd() ? &none : &*found;
    };
    if (s.InTransaction()) {
        for (const QString& p : products) {
            TStockService::LockProductCost(s, p);
            walkMarkedDays(s, p, daysOf(p));
        }
        return;
    }
    // Another station's walk gives a till its turn first.
    std::optional<TqmBackgroundWrites> background;
    if (!till)
        background.emplace();
    try {
        QStringList waiting = productsWith(s, QStringLiteral("StockWalk"), products);
        bool shiftsLeft = false;
        StepPace pace;
        for (int round = 0; round < 8 && !waiting.isEmpty(); ++round) {
            // A step ends before a product that would take it past its time,
            // as long as the last product took. A till's walk of its own
            // sale (PostgreSQL: SQLite's walks it in the sale's transaction)
            // is one step: it holds its goods' locks alone, and another
            // station's walk of them waits for it or leaves them to it.
            for (int at = 0; at < waiting.size();) {
                QElapsedTimer timer;
                timer.start();
                beginWalkStep(s);
                try {
                    qint64 lastProduct = 0;
                    for (const int first = at; at < waiting.size(); ++at) {
                        if (!till && at > first && timer.elapsed() + lastProduct > kStepMs)
                            break;
                        const qint64 started = timer.elapsed();
                        const QString& p = waiting[at];
                        if (!lockProduct(s, p, till != nullptr))
                            continue;
                        walkMarkedDays(s, p, daysOf(p));
                        // A till leaves the shifts to the background: it
                        // only walks the days of its own sale.
                        if (!till) {
                            const qint64 folding = timer.elapsed();
                            shiftsLeft = foldShifts(s, p, pace.Rows()) > 0 || shiftsLeft;
                            pace.Took(timer.elapsed() - folding);
                        }
                        lastProduct = timer.elapsed() - started;
                    }
                    s.CommitTrans();
                } catch (const std::exception& e) {
                    s.RollbackTrans();
                    if (!lockedOut(e))
                        throw;
                    // Rows of the product are held by a posting not yet
                    // committed: the step goes back, and its goods wait for
                    // the next round (that posting's own walk may take them
                    // first).
                    ++at;
                }
            }
            if (till)
                break;
            waiting = productsWith(s, QStringLiteral("StockWalk"), waiting);
        }
        // What is left goes into the rows in the background.
        if (shiftsLeft || (!till && !waiting.isEmpty()))
            TCostCalcTaskThread::WakeUpLedger();
    } catch (const std::exception& e) {
        logWalkError(errorText(e));
    }
}

// Runs a step on the product in a transaction of its own (or the caller's)
// under the product's costing lock, after walking its marked days.
template <class Step>
auto productStep(TqmSession& s, const QString& productID, Step&& step) -> decltype(step())
{
    const auto run = [&] {
        TStockService::LockProductCost(s, productID);
        walkMarkedDays(s, productID);
        return step();
    };
    if (s.InTransaction())
        return run();
    const TqmBackgroundWrites background;
    // A step that meets rows a posting holds goes back and is taken again
    // (it reads what it starts from afresh), for a second or so.
    for (int attempt = 1;; ++attempt) {
        beginWalkStep(s);
        try {
            if constexpr (std::is_void_v<decltype(step())>) {
                run();
                s.CommitTrans();
                return;
            } else {
                auto result = run();
                s.CommitTrans();
                return result;
            }
        } catch (const std::exception& e) {
            s.RollbackTrans();
            if (!lockedOut(e) || attempt == kLockedOutTries)
                throw;
        }
    }
}

// Brings every balance shift of the product into its rows, a step at a
// time. False when the abort flag cut it short.
bool foldAll(TqmSession& s, const QString& productID)
{
    const bool joined = s.InTransaction();
    StepPace pace;
    for (;;) {
        if (TStockService::IsAbortCalc())
            return false;
        QElapsedTimer timer;
        timer.start();
        const int taken =
            productStep(s, productID, [&] { return foldShifts(s, productID, pace.Rows()); });
        if (taken == 0)
            break;
        pace.Took(timer.elapsed());
    }
    if (!joined)
        settleProducts(s, {productID});
    return true;
}

// The cost run over one product from a document's place on, a step of
// about StepPace's rows per transaction (all in the caller's, when it has
// one): the costs and quantities of every row, the lines they stand for, and
// at the end the stock on hand of every room. The costs carry over from
// step to step; the quantities start each step from the balances the
// ledger holds before it, so a posting made between two steps is counted
// in full (its own cost task reprices what this run priced before it).
bool costWalk(TqmSession& s, const QString& productID, const RowPos& start)
{
    WalkState carried;
    bool first = true;
    RowPos from = start;
    StepPace pace;
    for (;;) {
        enum class Step { More, Done, Aborted };
        QElapsedTimer timer;
        timer.start();
        const Step step = productStep(s, productID, [&] {
            // The step ends with the day of about the pace's rows on.
            TqmParameters p;
            p.Add(QStringLiteral("FromDay"), from.day);
            bindRowPos(p, QStringLiteral("S"), from);
            const std::optional<QDateTime> lastDay = stepDay(s, productID, from.day, pace.Rows());
            QString range = QStringLiteral("F.DocDate >= :FromDay AND ") + kFPos +
                            QStringLiteral(" > ") + rowPosParams(QStringLiteral("S"));
            if (lastDay) {
                p.Add(QStringLiteral("LastDay"), *lastDay);
                range += QStringLiteral(" AND F.DocDate <= :LastDay");
            }
            std::vector<CostRoom> rooms;
            std::vector<CostRow> rows = readRows(s, productID, range, p, rooms);
            const bool more = lastDay.has_value();
            for (const CostRow& row : rows)
                if (row.factor == 0)
                    raiseNoFactor(productID, row.unitID);
            WalkState st = carried;
            TqmDataSetPtr opening = lastRowBefore(s, productID, std::nullopt, from);
            st.balQty = opening->IsEmpty() ? 0.0 : opening->AsFloat(QStringLiteral("BalQty"));
            if (first) {
                st.balPrice =
                    opening->IsEmpty() ? 0.0 : opening->AsFloat(QStringLiteral("BalPrice"));
                st.balAmount = st.balQty * st.balPrice;
            }
            for (CostRoom& room : rooms)
                room.quantity = roomBalanceBefore(s, productID, room.stockID, from);
            if (!computeRows(rows, rooms, st, Walk::Costs))
                return Step::Aborted;
            writeCostRows(s, rows, Walk::Costs);
            restateLines(s, rows, Walk::Costs);
            carried = st;
            first = false;
            if (more) {
                from = beforeDay(lastDay->addDays(1));
                return Step::More;
            }
            // Stock on hand in every room the product was ever posted to, at
            // the run's average.
            QMap<QString, double> quantities;
            TqmDataSetPtr held = TStockService::GetInventoryItemByID(productID, QString());
            for (int r = 0; r < held->RecordCount(); ++r)
                quantities.insert(VarToString(held->ValueAt(r, kStockID)), 0);
            s.ForEachRow(QStringLiteral("SELECT DISTINCT F.StockID FROM BillLineFlow F"
                                        " WHERE F.ProductID = :ProductID"),
                         TqmParameters().Add(kProductID, productID),
                         [&](const QVariantList& v) { quantities.insert(VarToString(v[0]), 0); });
            for (auto it = quantities.begin(); it != quantities.end(); ++it)
                it.value() = roomBalanceBefore(s, productID, it.key(), endOfLedger());
            saveStockOnHand(s, std::move(held), quantities, productID,
                            TqmCurrency::FromDouble(RoundToEx(st.balPrice, -4)), st.balPrice);
            return Step::Done;
        });
        if (step == Step::Aborted)
            return false;
        if (step == Step::Done)
            break;
        pace.Took(timer.elapsed());
        if (TStockService::IsAbortCalc())
            return false;
    }
    if (!s.InTransaction())
        settleProducts(s, {productID});
    return true;
}

// Inserts the rows (their values in the order of the target's columns, a
// table and its column list), a block of them per statement.
void insertRows(TqmSession& s, const QString& target, const std::vector<QVariantList>& rows)
{
    constexpr int kBlock = 100;
    for (size_t from = 0; from < rows.size(); from += kBlock) {
        TqmParameters p;
        QStringList values;
        for (size_t r = from; r < rows.size() && r < from + kBlock; ++r) {
            QStringList names;
            for (int c = 0; c < rows[r].size(); ++c) {
                const QString name = QStringLiteral("V%1_%2").arg(r - from).arg(c);
                names.append(QLatin1Char(':') + name);
                p.Add(name, rows[r][c]);
            }
            values.append(QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        s.Execute(QStringLiteral("INSERT INTO %1 VALUES %2")
                      .arg(target, values.join(QStringLiteral(", "))),
                  p);
    }
}

// The places of the products a posting changed, each with its cost task:
// the rows written mark their days, from their places, for the walk after
// the commit.
class ChangedDays {
public:
    // Queues the cost task of the position and marks it (once a place).
    void add(const QString& productID, const QDateTime& date, int phase, int order,
             const QString& docNo)
    {
        m_places.insert({productID, dayOf(date).date(), phase, order, docNo});
    }
    QStringList products() const
    {
        QStringList ids;
        for (const Place& place : m_places)
            ids.append(place.product);
        ids.removeDuplicates();
        return ids;
    }
    // Writes the marks, and walks them once the caller's transaction
    // commits; the cost thread is woken then (automatic costing).
    void markAndWalk(TqmSession& s, TStockPoster poster) const
    {
        // The cost tasks and the marks, many rows a statement: a document of
        // many lines holds the book for as short a time as it can.
        std::vector<QVariantList> tasks, marks;
        for (const Place& place : m_places) {
            const QVariantList at{place.product, QDateTime(place.day, QTime(0, 0)), place.phase,
                                  place.order, place.docNo};
            tasks.push_back(QVariantList{s.GetEntityNextID(QStringLiteral("CostCalcTask"))} + at);
            marks.push_back(QVariantList{s.GetEntityNextID(QStringLiteral("StockWalk"))} + at);
        }
        insertRows(s,
                   QStringLiteral("CostCalcTask (TaskID, ProductID, StartCalcDate, DayPhase,"
                                  " EntryCalcOrder, DocNo)"),
                   tasks);
        insertRows(s,
                   QStringLiteral("StockWalk (WalkID, ProductID, DocDate, DayPhase,"
                                  " EntryCalcOrder, DocNo)"),
                   marks);
        if (m_places.empty())
            return;
        const QStringList ids = products();
        const bool till = poster == TStockPoster::Till;
        SaleDays days;
        if (till)
            for (const Place& place : m_places)
                days[place.product].insert(place.day);
        // On SQLite every writer waits for the one before it, whatever the
        // goods: a till walks its own day in its own transaction, so it
        // waits for another station's step once, not twice.
        const bool inside = till && s.Dialect().Engine() == TqmDbEngine::SQLite;
        if (inside)
            settleProducts(s, ids, &days);
        TqmSession* session = &s;
        s.AfterCommit([session, ids, till, inside, days] {
            if (!inside)
                settleProducts(*session, ids, till ? &days : nullptr);
            if (TqmAppEnv::getAppEnv()->IsAutoCalcCost)
                TCostCalcTaskThread::WakeUp();
        });
    }

private:
    struct Place {
        QString product;
        QDate day;
        int phase = 0;
        int order = 0;
        QString docNo;
        bool operator<(const Place& o) const
        {
            return std::tie(product, day, phase, order, docNo) <
                   std::tie(o.product, o.day, o.phase, o.order, o.docNo);
        }
    };
    std::set<Place> m_places;
};

// Removes the document's ledger rows (no phases given), or moves the rows
// of the lines named to the phase given of their day; their days are marked
// for the walk after the commit and the costs queued.
void changeEntryRows(const QString& entryID, const QString& entryTypeID,
                     const std::optional<QHash<QString, int>>& toPhases)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const int order = TCommonService::GetEntryCalcOrder(entryTypeID);
        TqmDataSetPtr ds = TStockService::GetBillLineFlowsByID(entryID, entryTypeID);
        ChangedDays changed;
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
        changed.markAndWalk(s, TStockPoster::BackOffice);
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
// The day's counts

TStockDayCounts::TStockDayCounts(const QDateTime& day, const QString& stockID)
{
    const QDateTime open = dayOf(day);
    const QDateTime close = open.addDays(1);
    session().ForEachRow(
        QStringLiteral("SELECT DISTINCT F.ProductID, F.DayPhase, COALESCE(L.CountedAt, H.CountedAt)"
                       " FROM BillLineFlow F JOIN StockCheck H ON H.CheckID = F.EntryID"
                       " LEFT JOIN StockCheckLine L ON L.CheckLineID = F.EntryLineID"
                       " AND L.CheckID = F.EntryID"
                       " WHERE F.EntryTypeID = 'CHECK' AND F.StockID = :StockID"
                       " AND F.DocDate = :Day"),
        TqmParameters().Add(kStockID, stockID).Add(QStringLiteral("Day"), open),
        [&](const QVariantList& v) {
            QDateTime at = VarToDateTime1(v[2]);
            if (!at.isValid() || at >= close)
                at = close;
            else if (at < open)
                at = open;
            m_counts[VarToString(v[0])].append({at, VarToInt(v[1])});
        });
    for (QList<Count>& list : m_counts)
        std::sort(list.begin(), list.end(), [](const Count& a, const Count& b) {
            return a.countedAt != b.countedAt ? a.countedAt < b.countedAt : a.phase < b.phase;
        });
}

int TStockDayCounts::CountsBefore(const QString& productID, const QDateTime& at) const
{
    const QList<Count> counts = m_counts.value(productID);
    int before = 0;
    while (before < counts.size() && counts[before].countedAt < at)
        ++before;
    return before;
}

int TStockDayCounts::PhaseBefore(const QString& productID, int segment) const
{
    const QList<Count> counts = m_counts.value(productID);
    if (counts.isEmpty())
        return -1;
    if (segment >= counts.size()) {
        int last = 0;
        for (const Count& c : counts)
            last = std::max(last, c.phase);
        return last + 1;
    }
    int first = counts[segment].phase;
    for (int i = segment; i < counts.size(); ++i)
        first = std::min(first, counts[i].phase);
    return first - 1;
}

int TStockDayCounts::PhaseOf(const QString& productID, const QDateTime& at) const
{
    return PhaseBefore(productID, CountsBefore(productID, at));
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
                                      const QList<TBillLineFlow>& flows, TStockPoster poster)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const int order = TCommonService::GetEntryCalcOrder(entryTypeID);
        QStringList products;
        for (const TBillLineFlow& f : flows)
            products.append(f.ProductID);

        // The phase of each day the movements are dated, read before any row
        // of this posting is written: the rows the document already has on
        // that day keep theirs.
        QHash<QDate, int> phases;
        auto phaseOf = [&](const QDateTime& date) {
            auto found = phases.constFind(date.date());
            if (found == phases.constEnd())
                found = phases.insert(
                    date.date(), entryDayPhase(s, entryID, entryTypeID, dayOf(date), products));
            return *found;
        };
        // A sale stands where its dish was ordered among the day's counts of
        // its goods in its room.
        std::map<std::pair<QDate, QString>, TStockDayCounts> counts;
        auto orderedPhase = [&](const TBillLineFlow& f) {
            const std::pair<QDate, QString> key{f.DocDate.date(), f.StockID};
            auto found = counts.find(key);
            if (found == counts.end())
                found = counts.emplace(key, TStockDayCounts(f.DocDate, f.StockID)).first;
            return found->second.PhaseOf(f.ProductID, f.OrderedAt);
        };

        TqmDataSetPtr ds = GetBillLineFlowsByID(entryID, entryTypeID);
        QSet<QString> touched;
        ChangedDays changed;
        for (const TBillLineFlow& f : flows) {
            const int factor = unitFactor(f.ProductID, f.UnitID);
            const int flag = f.InOutFlag ? 1 : 0;
            int phase = f.DayPhase >= 0 ? f.DayPhase : phaseOf(f.DocDate);
            if (f.DayPhase < 0 && f.OrderedAt.isValid()) {
                const int ordered = orderedPhase(f);
                if (ordered >= 0)
                    phase = ordered;
            }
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
                // each before the counts that came after its sales, a sale
                // where its dish was ordered.
                if (oldDate.date() == f.DocDate.date() && f.DayPhase < 0)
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
        changed.markAndWalk(s, poster);
    });
    return true;
}

bool TStockService::DeleteBillLileFlows(const QString& entryID, const QString& entryTypeID)
{
    // The walk of each product's day sets every room the document was
    // posted to back to its balance without it.
    changeEntryRows(entryID, entryTypeID, std::nullopt);
    return true;
}

int TStockService::GetEntryDayPhase(const QString& entryID, const QString& entryTypeID,
                                    const QDateTime& docDate, const QStringList& productIDs,
                                    bool keepOwn)
{
    return entryDayPhase(session(), entryID, entryTypeID, dayOf(docDate), productIDs, keepOwn);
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
    TqmSession& s = session();
    if (!s.InTransaction())
        settleProducts(s, {productID});
    return lastRowBefore(s, productID, stockID,
                         documentPosition(entryID, entryType, docNo, docDate, productID));
}

TqmDataSetPtr TStockService::GetLastBalItem(const QString& productID, const QString& docNo,
                                            const QDateTime& docDate, const QString& entryType,
                                            const QString& entryID)
{
    TqmSession& s = session();
    if (!s.InTransaction())
        settleProducts(s, {productID});
    return lastRowBefore(s, productID, std::nullopt,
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
        forBlocks(stale, [&](TqmParameters& p, const QString& list) {
            s.Execute(QStringLiteral("DELETE FROM BillLineFlow WHERE LineFlowID IN (%1)").arg(list),
                      p);
        });

        TqmDataSetPtr missing = s.ExecQuery(
            QStringLiteral("SELECT V.EntryLineID, V.EntryID, V.EntryTypeID, V.InOutFlag, V.DocNo,"
                           " V.DocDate, V.ProductID, V.UnitID, V.StockID, V.Quantity, V.Price,"
                           " U.Factor"
                           " FROM BillLineFlowRawView V LEFT JOIN Unit U ON U.UnitID = V.UnitID"),
            TqmParameters(), true);
        // A count's rows of one product in one room, by line: the first
        // takes the one difference all of them found, as a walk leaves it.
        struct CountRow {
            QString id;
            double qty = 0;
            int factor = 1;
        };
        std::map<QString, std::map<QString, CountRow>> counts;
        for (int r = 0; r < missing->RecordCount(); ++r) {
            auto at = [&](int c) { return missing->ValueAt(r, c); };
            if (inLedger.contains(keyOf(at(0), at(1), at(2), at(3))))
                continue;
            const int factor = VarToInt(at(11));
            if (factor == 0)
                raiseNoFactor(VarToString(at(6)), VarToString(at(7)));
            const double quantity = VarToDouble(at(9));
            const TqmCurrency price = VarToCurrency(at(10));
            const QString rowID = s.GetEntityNextID(QStringLiteral("BillLineFlow"));
            if (isCount(VarToString(at(2))))
                counts[VarToString(at(1)) + QChar(0x1f) + VarToString(at(8)) + QChar(0x1f) +
                       VarToString(at(6))][VarToString(at(0))] = {rowID, quantity * factor, factor};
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
                          .Add(kLineFlowID, rowID)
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
        for (const auto& [goods, lines] : counts) {
            if (lines.size() < 2)
                continue;
            double all = 0;
            for (const auto& [line, row] : lines)
                all += row.qty;
            bool first = true;
            for (const auto& [line, row] : lines) {
                const double qty = first ? all : 0.0;
                first = false;
                s.Execute(QStringLiteral("UPDATE BillLineFlow SET Qty = :Qty, UnitQty = :UnitQty,"
                                         " InOutFlag = :Flag WHERE LineFlowID = :LineFlowID"),
                          TqmParameters()
                              .Add(QStringLiteral("Qty"), qty)
                              .Add(QStringLiteral("UnitQty"), qty / row.factor)
                              .Add(QStringLiteral("Flag"), qty > 0 ? 0 : 1)
                              .Add(kLineFlowID, row.id));
            }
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
    // The rows take what the shifts owe them first: the walk then rewrites
    // each row's own balances.
    if (!foldAll(s, productID))
        return false;
    return costWalk(s, productID, beforeDocument(startDate, dayPhase, entryCalcOrder, docNo));
}

bool TStockService::CalculateAllProductCost(bool isAllUnCloseData)
{
    TqmSession& s = session();
    // Every day a posting left to be walked is walked before the costs.
    settleProducts(s, productsWith(s, QStringLiteral("StockWalk"), {}));
    // One unit of work per product, in steps of their own. A product that
    // fails keeps its tasks for the next run, and the others are still
    // costed: one bad row must not hold up the whole book.
    bool complete = true;
    const bool joined = s.InTransaction();
    auto runOne = [&](const std::function<bool()>& work) {
        try {
            return work();
        } catch (const std::exception& e) {
            logCostError(errorText(e));
            complete = false;
            // Inside a caller's transaction nothing more can be done.
            if (joined)
                throw;
            return true;
        }
    };
    auto dropTasks = [&](const QStringList& ids) {
        TqmInTransaction(s, [&] {
            forBlocks(ids, [&](TqmParameters& p, const QString& list) {
                s.Execute(QStringLiteral("DELETE FROM CostCalcTask WHERE TaskID IN (%1)").arg(list),
                          p);
            });
        });
    };

    if (!isAllUnCloseData) {
        const QList<TCostCalcTask> tasks = GetStockNeedCostCalcTask();
        for (int i = 0; i < tasks.size();) {
            if (IsAbortCalc())
                return false;
            // The first task of a product is its earliest position: that
            // recalculation covers the rows of its later tasks too. Tasks
            // queued meanwhile stay for the next run.
            const TCostCalcTask& task = tasks[i];
            QStringList ids;
            for (; i < tasks.size() && tasks[i].ProductID == task.ProductID; ++i)
                ids.append(tasks[i].TaskID);
            const bool done = runOne([&] {
                if (!CalculateProductCost(task.ProductID, task.StartCalcDate, task.EntryCalcOrder,
                                          task.DocNo, task.DayPhase))
                    return false;
                dropTasks(ids);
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
        QStringList ids;
        s.ForEachRow(QStringLiteral("SELECT T.TaskID FROM CostCalcTask T"
                                    " WHERE T.ProductID = :ProductID"),
                     TqmParameters().Add(kProductID, productID),
                     [&](const QVariantList& v) { ids.append(VarToString(v[0])); });
        const bool done = runOne([&] {
            // Phase 0 and order -1 lie before every row of the day: every
            // row of the start day on is rewritten.
            if (!CalculateProductCost(productID, start, -1, QString(), 0))
                return false;
            dropTasks(ids);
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
    return roomBalanceBefore(session(), productID, stockID,
                             beforeDocument(startDate, dayPhase, entryCalcOrder, docNo));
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
    s.LockForWrite(costLockKey(productID));
}

// ---------------------------------------------------------------------------
// The walks after the postings

bool TStockService::SettleLedger()
{
    TqmSession& s = session();
    settleProducts(s, productsWith(s, QStringLiteral("StockWalk"), {}));
    for (const QString& productID : productsWith(s, QStringLiteral("StockBalanceShift"), {}))
        if (!foldAll(s, productID))
            return false;
    return true;
}

bool TStockService::LedgerWaits()
{
    TqmSession& s = session();
    return !s.ExecQuery(QStringLiteral("SELECT 1 FROM StockWalk LIMIT 1"), {}, true)->IsEmpty() ||
           !s.ExecQuery(QStringLiteral("SELECT 1 FROM StockBalanceShift LIMIT 1"), {}, true)
                ->IsEmpty();
}

QString TStockService::LedgerBalanceSql(const QString& flowAlias, const QString& column)
{
    const bool room = column.compare(QStringLiteral("BalStockQty"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("(%1.%2 + %3)")
        .arg(flowAlias, room ? QStringLiteral("BalStockQty") : QStringLiteral("BalQty"),
             pendingSql(rowPosOf(flowAlias), flowAlias, room));
}

namespace {

// The stock reports read the ledger's balances as they stand, the shifts
// still waiting for their rows counted in.
[[maybe_unused]] const bool g_ledgerBalanceForReports = [] {
    TqmReportFieldExpressions::Register(QStringLiteral("LedgerBalance"), [](const QString& alias,
                                                                            const QString& column) {
        const bool known = column.compare(QStringLiteral("BalQty"), Qt::CaseInsensitive) == 0 ||
                           column.compare(QStringLiteral("BalStockQty"), Qt::CaseInsensitive) == 0;
        return known ? TStockService::LedgerBalanceSql(alias, column) : QString();
    });
    return true;
}();

} // namespace

QStringList TStockService::GetProductsAwaitingCost(const QStringList& productIDs)
{
    QStringList waiting;
    forBlocks(productIDs, [&](TqmParameters& p, const QString& list) {
        session().ForEachRow(QStringLiteral("SELECT DISTINCT T.ProductID FROM CostCalcTask T"
                                            " WHERE T.ProductID IN (%1)")
                                 .arg(list),
                             p, [&](const QVariantList& v) { waiting.append(VarToString(v[0])); });
    });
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
