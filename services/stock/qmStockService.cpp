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
#include <array>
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

// How long a cost run goes on in one transaction before it commits and lets
// a waiting writer in (SQLite writes one transaction at a time, whatever the
// goods).
constexpr qint64 kStepMs = 6;
// The most ledger rows one step of a cost run takes.
constexpr int kStepRows = 400;

// How many rows the next step of a cost run takes: as many as its last
// steps' pace fits into kStepMs, a day at least, kStepRows at most. The
// figures the steps leave are the same whatever their size.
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

// Receipts and purchase returns bring their own price into the ledger; every
// other row is costed at the product's average.
bool bringsOwnPrice(const QString& entryTypeID)
{
    return entryTypeID.compare(TStockService::EntryReceive, Qt::CaseInsensitive) == 0 ||
           entryTypeID.compare(TStockService::EntryReceiveReturn, Qt::CaseInsensitive) == 0;
}

// The stock on hand's value: its quantity (to four decimals) at the cost
// price it shows, the average to four decimals, rounded to the cent once, so
// 成本单价 times the quantity is 库存金额 to the cent.
QVariant roomValue(double quantity, double average)
{
    return QVariant::fromValue(
        TqmCurrency::FromDouble(RoundToEx(RoundToEx(quantity, -4) * RoundToEx(average, -4), -2)));
}

// A quantity as the ledger keeps it: to the book's four decimals, so no
// binary remainder of a difference or a sum (-2.200000000000003) is stored.
double ledgerQty(double quantity)
{
    return RoundToEx(quantity, -4);
}

bool isCount(const QString& entryTypeID)
{
    return entryTypeID.compare(TStockService::EntryCheck, Qt::CaseInsensitive) == 0;
}

bool differs(double a, double b, double tolerance)
{
    return std::abs(a - b) > tolerance;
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

// The keys of a forBlocks list as the rows of a one-column VALUES list (K),
// for a statement that looks something up for each of them.
QString keyRows(const QString& list)
{
    QStringList rows;
    for (const QString& name : list.split(QStringLiteral(", ")))
        rows.append(QStringLiteral("(CAST(%1 AS VARCHAR(32)))").arg(name));
    return rows.join(QStringLiteral(", "));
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

void bindRowPos(TqmParameters& p, const QString& prefix, const RowPos& pos)
{
    p.Add(prefix + QLatin1Char('0'), pos.day)
        .Add(prefix + QLatin1Char('1'), pos.phase)
        .Add(prefix + QLatin1Char('2'), pos.order)
        .Add(prefix + QLatin1Char('3'), pos.docNo)
        .Add(prefix + QLatin1Char('4'), pos.line)
        .Add(prefix + QLatin1Char('5'), pos.row);
}

// A place's parameters (bound by bindRowPos) as a row value; within its day
// (withDay false) the day left out.
QString rowPosParams(const QString& prefix, bool withDay = true)
{
    QStringList names;
    for (int i = withDay ? 0 : 1; i < 6; ++i)
        names.append(QLatin1Char(':') + prefix + QString::number(i));
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The place of a row F joined to its entry type E.
const QString kFPos = QStringLiteral(
    "(F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID, F.LineFlowID)");

// The place within its day of a row named by alias alone (a row of another
// statement): its cost order read beside it.
QString dayPosOf(const QString& alias)
{
    return QStringLiteral("(%1.DayPhase, (SELECT X.CostCalcOrder FROM EntryType X"
                          " WHERE X.EntryTypeID = %1.EntryTypeID), %1.DocNo, %1.EntryLineID,"
                          " %1.LineFlowID)")
        .arg(alias);
}

const QString kLedgerOrder = QStringLiteral(" ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder,"
                                            " F.DocNo, F.EntryLineID, F.LineFlowID");
const QString kLedgerOrderDesc =
    QStringLiteral(" ORDER BY F.DocDate DESC, F.DayPhase DESC, E.CostCalcOrder DESC,"
                   " F.DocNo DESC, F.EntryLineID DESC, F.LineFlowID DESC");

// ---- the balances as they stand

// The three periods a day's rows add to: the day, its month and its year,
// each with the day after its last and the day after the last of the period
// holding it (a year's: the last day there is). The balance before a day
// is the sum over the periods that end by the day and lie in one that does
// not (see the schema's StockPeriodMove).
struct Period {
    QDateTime from;
    QDateTime to;
    QDateTime parentTo;
};

std::array<Period, 3> periodsOf(const QDate& day)
{
    const auto at = [](const QDate& d) { return QDateTime(d, QTime(0, 0)); };
    const QDate month(day.year(), day.month(), 1);
    const QDate year(day.year(), 1, 1);
    return {{{at(day), at(day.addDays(1)), at(month.addMonths(1))},
             {at(month), at(month.addMonths(1)), at(year.addYears(1))},
             {at(year), at(year.addYears(1)), at(QDate(9999, 12, 31))}}};
}

// What the product (product: its expression) held in a room (stock: the
// room's expression, '' for every room) before a day (its expression): the
// sums of the periods that end by the day and lie in one that does not.
QString periodsBeforeSql(const QString& product, const QString& stock, const QString& day)
{
    return QStringLiteral("COALESCE((SELECT SUM(N.Moved) FROM StockPeriodMove N"
                          " WHERE N.ProductID = %1 AND N.StockID = %2 AND N.ParentToDay > %3"
                          " AND N.ToDay <= %3), 0)")
        .arg(product, stock, day);
}

// What the product (product: its expression) held in a room (stock: the
// room's expression, or nothing for every room) at a place (day and
// dayPos: the day's expression and the place's within the day, a row value
// of rowPosParams without its day or of dayPosOf): the sums of the periods
// before the day and the rows of the day before the place (up to it, and it
// too, when inclusive). A statement of a few dozen rows however long the
// ledger.
//
// The day's rows are compared by their place within the day alone: SQLite
// reads a row value that starts with the day as a range on the day and
// takes that range, not the day's equality, to search the index by, so
// every row of the product's history before the day was read for each
// balance (tens of milliseconds on a busy year, held under the writer's
// turn by every posting).
//
// The sum is rounded to the ledger's four decimals: the binary sums of
// quantities kept to four decimals miss them by a trace (6.7000000000000197).
QString balanceSql(const QString& product, const std::optional<QString>& stock, const QString& day,
                   const QString& dayPos, bool inclusive)
{
    return QStringLiteral("CAST(ROUND(CAST(%1 + COALESCE((SELECT SUM(G.Qty) FROM BillLineFlow G"
                          " JOIN EntryType GE ON GE.EntryTypeID = G.EntryTypeID"
                          " WHERE G.ProductID = %2%3 AND G.DocDate = %4 AND (G.DayPhase,"
                          " GE.CostCalcOrder, G.DocNo, G.EntryLineID, G.LineFlowID) %5 %6), 0)"
                          " AS NUMERIC), 4) AS DOUBLE PRECISION)")
        .arg(periodsBeforeSql(product, stock.value_or(QStringLiteral("''")), day), product,
             stock ? QStringLiteral(" AND G.StockID = ") + *stock : QString(), day,
             inclusive ? QStringLiteral("<=") : QStringLiteral("<"), dayPos);
}

// What the product holds in the room (or every room) before the bound.
double balanceBefore(TqmSession& s, const QString& productID, const std::optional<QString>& stockID,
                     const RowPos& bound)
{
    TqmParameters p;
    p.Add(kProductID, productID).Add(QStringLiteral("Day"), bound.day);
    if (stockID)
        p.Add(kStockID, *stockID);
    bindRowPos(p, QStringLiteral("B"), bound);
    return VarToDouble(s.ExecQueryScale(
        QStringLiteral("SELECT ") +
            balanceSql(QStringLiteral(":ProductID"),
                       stockID ? std::optional<QString>(QStringLiteral(":StockID")) : std::nullopt,
                       QStringLiteral(":Day"), rowPosParams(QStringLiteral("B"), false), false),
        p));
}

// The phase of the day each of the products given takes in the document's
// rows (see GetEntryDayPhase), in the caller's transaction: the phase its
// rows of the product already hold on the day (unless not kept), else the
// next after the day's rows of that product. The day's rows of other
// products do not count: a count of one product leaves the order of the
// others' movements as the cost order has it, whatever else the document
// moves.
//
// Two postings of one product saved at the same moment may both read the
// day's phases before either committed; the one then stands before the
// other or beside it, as either could have come first. Each takes its
// place from what the book holds when it reads.
QHash<QString, int> entryDayPhases(TqmSession& s, const QString& entryID,
                                   const QString& entryTypeID, const QDateTime& day,
                                   QStringList productIDs, bool keepOwn = true)
{
    productIDs.removeDuplicates();
    QHash<QString, int> own;
    if (keepOwn && !entryID.isEmpty())
        s.ForEachRow(QStringLiteral("SELECT F.ProductID, MIN(F.DayPhase) FROM BillLineFlow F"
                                    " WHERE F.EntryID = :EntryID AND F.EntryTypeID = :EntryTypeID"
                                    " AND F.DocDate = :DocDate GROUP BY F.ProductID"),
                     TqmParameters()
                         .Add(kEntryID, entryID)
                         .Add(kEntryTypeID, entryTypeID)
                         .Add(kDocDate, day),
                     [&](const QVariantList& v) { own.insert(VarToString(v[0]), VarToInt(v[1])); });
    QHash<QString, int> last;
    QStringList fresh;
    for (const QString& product : productIDs)
        if (!own.contains(product))
            fresh.append(product);
    // The phases above 0 are read (from an index of their own, see the
    // schema): a product without any holds phase 0 on the day.
    forBlocks(fresh, [&](TqmParameters& p, const QString& list) {
        p.Add(kDocDate, day).Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID);
        s.ForEachRow(
            QStringLiteral("SELECT F.ProductID, MAX(F.DayPhase) FROM BillLineFlow F"
                           " WHERE F.ProductID IN (%1) AND F.DocDate = :DocDate"
                           " AND F.DayPhase > 0 AND NOT (F.EntryID = :EntryID"
                           " AND F.EntryTypeID = :EntryTypeID) GROUP BY F.ProductID")
                .arg(list),
            p, [&](const QVariantList& v) { last.insert(VarToString(v[0]), VarToInt(v[1])); });
    });
    QHash<QString, int> phases;
    for (const QString& product : productIDs) {
        if (const auto kept = own.constFind(product); kept != own.constEnd()) {
            phases.insert(product, *kept);
            continue;
        }
        const int after = last.value(product, 0);
        const bool odd = after % 2 != 0;
        phases.insert(product, isCount(entryTypeID) ? (odd ? after + 2 : after + 1)
                                                    : (odd ? after + 1 : after));
    }
    return phases;
}

int entryDayPhase(TqmSession& s, const QString& entryID, const QString& entryTypeID,
                  const QDateTime& day, const QString& productID, bool keepOwn = true)
{
    return entryDayPhases(s, entryID, entryTypeID, day, {productID}, keepOwn).value(productID);
}

// The place in the ledger a document of the kind, number and day takes for
// one of its products: where the product's own rows of the document stand
// (each goods of a document stands where it was first typed on its day; a
// count saved again moves only the goods whose figures changed), else where
// a posting of it would put the product now.
RowPos documentPosition(const QString& entryID, const QString& entryType, const QString& docNo,
                        const QDateTime& docDate, const QString& productID, bool anew = false)
{
    TqmSession& s = session();
    const QDateTime day = dayOf(docDate);
    return beforeDocument(day, entryDayPhase(s, entryID, entryType, day, productID, !anew),
                          TCommonService::GetEntryCalcOrder(entryType), docNo);
}

// The product's last ledger row (over all rooms, or in one room) before the
// bound: its Qty and BalPrice, and what every room (BalQty) and its room
// (BalStockQty; the room given) hold at the bound. Only the bound's own day
// and the latest day before it can hold that row, so the search is narrowed
// to them (both ends plain bounds on the day, which every engine's index
// takes): the ordering then covers a day or two of rows, however long the
// product's history is before or after them.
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
    const QString bounds = rowPosParams(QStringLiteral("B"));
    const QString dayBounds = rowPosParams(QStringLiteral("B"), false);
    return s.ExecQuery(
        QStringLiteral("SELECT F.Qty, F.BalPrice, %1 AS BalQty, %2 AS BalStockQty"
                       " FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE %3 AND F.DocDate >= COALESCE((SELECT P.DocDate FROM BillLineFlow P"
                       " WHERE %4 AND P.DocDate < :BoundDay ORDER BY P.DocDate DESC LIMIT 1),"
                       " :BoundDay) AND F.DocDate <= :BoundDay AND %5 < %6")
                .arg(balanceSql(QStringLiteral(":ProductID"), std::nullopt,
                                QStringLiteral(":BoundDay"), dayBounds, false),
                     balanceSql(QStringLiteral(":ProductID"), QStringLiteral("F.StockID"),
                                QStringLiteral(":BoundDay"), dayBounds, false),
                     filter(QStringLiteral("F")), filter(QStringLiteral("P")), kFPos, bounds) +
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

// The factors of the units, read at once (a unit the book lacks has none).
QHash<QString, int> unitFactors(TqmSession& s, QStringList units)
{
    units.removeDuplicates();
    QHash<QString, int> factors;
    forBlocks(units, [&](TqmParameters& p, const QString& list) {
        s.ForEachRow(
            QStringLiteral("SELECT U.UnitID, U.Factor FROM Unit U WHERE U.UnitID IN (%1)")
                .arg(list),
            p, [&](const QVariantList& v) { factors.insert(VarToString(v[0]), VarToInt(v[1])); });
    });
    return factors;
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

QString errorText(const std::exception& e)
{
    if (const auto* qm = dynamic_cast<const TqmException*>(&e))
        return qm->message();
    return QString::fromUtf8(e.what());
}

// Inserts the rows (their values in the order of the target's columns, a
// table and its column list), a block of them per statement; conflict, when
// given, ends each statement (an upsert).
void insertRows(TqmSession& s, const QString& target, const std::vector<QVariantList>& rows,
                const QString& conflict = QString())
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
        s.Execute(QStringLiteral("INSERT INTO %1 VALUES %2%3")
                      .arg(target, values.join(QStringLiteral(", ")), conflict),
                  p);
    }
}

// How many rows one statement of a block write carries.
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
    // The text of a full block is long to build: only a run of that many
    // rows needs it, a posting of a few rows never does.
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

QVariant money(double value)
{
    return QVariant::fromValue(TqmCurrency::FromDouble(value));
}

// The ledger's own average of each product: the cost price of its last row
// (0 for one the ledger does not hold), read for all of them at once: the
// last day's rows alone are ordered, found on the index of a product's days.
// Every row of that day is read: hundreds on a bestseller's busy day.
QHash<QString, double> ledgerAverages(TqmSession& s, QStringList products)
{
    products.removeDuplicates();
    QHash<QString, double> averages;
    forBlocks(products, [&](TqmParameters& p, const QString& list) {
        s.ForEachRow(
            QStringLiteral("WITH V (K) AS (VALUES %1) SELECT V.K,"
                           " (SELECT F.BalPrice FROM BillLineFlow F"
                           " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                           " WHERE F.ProductID = V.K AND F.DocDate = (SELECT MAX(H.DocDate)"
                           " FROM BillLineFlow H WHERE H.ProductID = V.K)%2 LIMIT 1)"
                           " FROM V")
                .arg(keyRows(list), kLedgerOrderDesc),
            p,
            [&](const QVariantList& v) { averages.insert(VarToString(v[0]), VarToDouble(v[1])); });
    });
    return averages;
}

// The valuation of the products' rooms, and what new rows carry until the
// cost run prices them: each product's average as its ledger stands, kept
// in StockAverage (one row a product; see keepAverages), the ledger's own
// for a product it does not keep yet.
// The averages StockAverage keeps of the products (none for one it does not
// keep), their rows taken (in the products' order) when lock.
QHash<QString, double> keptAverages(TqmSession& s, const QStringList& products, bool lock)
{
    QHash<QString, double> kept;
    forBlocks(products, [&](TqmParameters& p, const QString& list) {
        s.ForEachRow(
            QStringLiteral("SELECT A.ProductID, A.BalPrice FROM StockAverage A"
                           " WHERE A.ProductID IN (%1)%2")
                .arg(list,
                     lock ? QStringLiteral(" ORDER BY A.ProductID") + s.Dialect().RowLockSuffix()
                          : QString()),
            p, [&](const QVariantList& v) { kept.insert(VarToString(v[0]), VarToDouble(v[1])); });
    });
    return kept;
}

QHash<QString, double> lastAverages(TqmSession& s, QStringList products)
{
    products.removeDuplicates();
    QHash<QString, double> averages = keptAverages(s, products, false);
    QStringList unkept;
    for (const QString& product : products)
        if (!averages.contains(product))
            unkept.append(product);
    if (!unkept.isEmpty())
        averages.insert(ledgerAverages(s, unkept));
    return averages;
}

// Keeps StockAverage as the ledger stands after a change of the caller's
// transaction. The products worked out (whose rows went, moved or were
// costed: their last row may have changed) have their averages read from
// the rows again. A product whose rows were only added to keeps what it
// kept: each new row carries the average lastAverages gave, so its last
// row's is what it was, unless the average changed since it was read (a
// cost step of another station committed meanwhile, PostgreSQL), and then
// it too is read again. Each product's kept row is taken before its rows
// are read (made first when it has none), after the rooms, in the order of
// the products, by every posting and cost step alike: the rows read are
// the last committed, and no two of them wait for each other in a ring.
void keepAverages(TqmSession& s, const QStringList& workedOut, const QHash<QString, double>& added)
{
    QStringList products = workedOut + added.keys();
    products.removeDuplicates();
    std::sort(products.begin(), products.end());
    if (products.isEmpty())
        return;
    std::vector<QVariantList> rows;
    for (const QString& product : products)
        rows.push_back({product, 0.0});
    insertRows(s, QStringLiteral("StockAverage (ProductID, BalPrice)"), rows,
               QStringLiteral(" ON CONFLICT (ProductID) DO NOTHING"));
    const QHash<QString, double> kept = keptAverages(s, products, true);
    const QSet<QString> worked(workedOut.begin(), workedOut.end());
    QStringList again;
    for (const QString& product : products) {
        const auto given = added.constFind(product);
        if (worked.contains(product) || given == added.constEnd() || kept.value(product) != *given)
            again.append(product);
    }
    const QHash<QString, double> averages = ledgerAverages(s, again);
    std::vector<std::pair<QString, QVariantList>> changed;
    for (const QString& product : again)
        if (averages.value(product) != kept.value(product))
            changed.emplace_back(product, QVariantList{averages.value(product)});
    writeBlocks(s, QStringLiteral("StockAverage"), kProductID,
                {{QStringLiteral("BalPrice"), kDouble}}, changed);
}

// Replaces every kept average by the ledger's own ones given, after a
// rebuild of the ledger or a restore, while no station writes it.
void replaceAverages(TqmSession& s, const QHash<QString, double>& averages)
{
    QStringList products = averages.keys();
    std::sort(products.begin(), products.end());
    std::vector<QVariantList> rows;
    for (const QString& product : products)
        rows.push_back({product, averages.value(product)});
    s.Execute(QStringLiteral("DELETE FROM StockAverage"));
    insertRows(s, QStringLiteral("StockAverage (ProductID, BalPrice)"), rows);
}

// Every product's kept average worked out afresh from its rows.
void keepEveryAverage(TqmSession& s)
{
    QStringList products;
    s.ForEachRow(QStringLiteral("SELECT DISTINCT F.ProductID FROM BillLineFlow F"), TqmParameters(),
                 [&](const QVariantList& v) { products.append(VarToString(v[0])); });
    replaceAverages(s, ledgerAverages(s, products));
}

// ---- what a posting moves

// What each room of each product moved on each day (product, room, day).
using DayMoves = std::map<std::tuple<QString, QString, QDate>, double>;

const QString kPeriodColumns =
    QStringLiteral("StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay, Moved)");

// The rows of StockPeriodMove (in the order of kPeriodColumns, by their
// key) the days' moves add to: each day's, month's and year's, in the room
// and over every room; none that adds nothing.
std::vector<QVariantList> periodRows(const DayMoves& days)
{
    std::map<std::tuple<QString, QString, QDateTime, QDateTime>, std::pair<QDateTime, double>> sums;
    for (const auto& [key, moved] : days) {
        const auto& [product, room, day] = key;
        for (const Period& period : periodsOf(day))
            for (const QString& stock : {room, QString()}) {
                auto& sum = sums[{product, stock, period.from, period.to}];
                sum.first = period.parentTo;
                sum.second += moved;
            }
    }
    std::vector<QVariantList> rows;
    for (const auto& [key, sum] : sums)
        if (const double moved = ledgerQty(sum.second); moved != 0)
            rows.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key),
                            sum.first, moved});
    return rows;
}

// A parameter that binds a date-time into a list of VALUES: PostgreSQL
// reads an untyped one as text there (SQLite keeps date-times as text).
QString timestampParam(const TqmSession& s, const QString& name)
{
    return s.Dialect().Engine() == TqmDbEngine::PostgreSQL
               ? QStringLiteral("CAST(:%1 AS TIMESTAMP)").arg(name)
               : QLatin1Char(':') + name;
}

// Adds what the days moved to the sums of their day, month and year, in
// their room and over every room (the rows periodRows gives): one statement
// a block of moves, which binds each room's move of a day once and works
// the six sums it adds to out itself. It writes them in the order of their
// key, as every posting does: two postings of the same goods, each holding
// a sum the other writes next, would wait for each other.
void addToPeriods(TqmSession& s, const DayMoves& days)
{
    constexpr size_t kBlock = 200;
    std::vector<std::pair<const DayMoves::key_type*, double>> moves;
    for (const auto& [key, moved] : days)
        if (moved != 0)
            moves.emplace_back(&key, moved);
    for (size_t from = 0; from < moves.size(); from += kBlock) {
        TqmParameters p;
        QStringList rows;
        std::map<QDate, int> dayKeys;
        for (size_t m = from; m < moves.size() && m < from + kBlock; ++m) {
            const auto& [product, room, day] = *moves[m].first;
            const auto key = dayKeys.try_emplace(day, int(dayKeys.size())).first->second;
            const QString n = QString::number(m - from);
            rows.append(QStringLiteral("(CAST(:P%1 AS VARCHAR(32)), CAST(:S%1 AS VARCHAR(32)),"
                                       " CAST(:D%1 AS INTEGER), CAST(:M%1 AS DOUBLE PRECISION))")
                            .arg(n));
            p.Add(QStringLiteral("P") + n, product)
                .Add(QStringLiteral("S") + n, room)
                .Add(QStringLiteral("D") + n, key)
                .Add(QStringLiteral("M") + n, moves[m].second);
        }
        QStringList periods;
        for (const auto& [day, key] : dayKeys) {
            const std::array<Period, 3> of = periodsOf(day);
            for (int i = 0; i < 3; ++i) {
                const QString n = QStringLiteral("%1_%2").arg(key).arg(i);
                periods.append(QStringLiteral("(CAST(:K%1 AS INTEGER), %2, %3, %4)")
                                   .arg(n, timestampParam(s, QStringLiteral("F") + n),
                                        timestampParam(s, QStringLiteral("T") + n),
                                        timestampParam(s, QStringLiteral("U") + n)));
                p.Add(QStringLiteral("K") + n, key)
                    .Add(QStringLiteral("F") + n, of[i].from)
                    .Add(QStringLiteral("T") + n, of[i].to)
                    .Add(QStringLiteral("U") + n, of[i].parentTo);
            }
        }
        s.Execute(
            QStringLiteral(
                "WITH D (ProductID, StockID, DayKey, Moved) AS (VALUES %1),"
                " P (DayKey, FromDay, ToDay, ParentToDay) AS (VALUES %2),"
                " R (AllRooms) AS (VALUES (0), (1))"
                " INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay,"
                " Moved) SELECT D.ProductID, CASE WHEN R.AllRooms = 1 THEN '' ELSE D.StockID END,"
                " P.FromDay, P.ToDay, P.ParentToDay, ROUND(CAST(SUM(D.Moved) AS NUMERIC), 4) FROM D"
                " JOIN P ON P.DayKey = D.DayKey CROSS JOIN R WHERE 1 = 1"
                " GROUP BY D.ProductID, CASE WHEN R.AllRooms = 1 THEN '' ELSE D.StockID END,"
                " P.FromDay, P.ToDay, P.ParentToDay HAVING ROUND(CAST(SUM(D.Moved) AS NUMERIC), 4) "
                "<> 0"
                " ORDER BY 1, 2, 3, 4"
                " ON CONFLICT (ProductID, StockID, FromDay, ToDay) DO UPDATE"
                " SET Moved = ROUND(CAST(StockPeriodMove.Moved + excluded.Moved AS NUMERIC), 4)")
                .arg(rows.join(QStringLiteral(", ")), periods.join(QStringLiteral(", "))),
            p);
    }
}

// One ledger row as the postings read and write it.
struct FlowRow {
    QString id;
    QString entryID;
    QString entryLineID;
    QString entryTypeID;
    QString docNo;
    QString productID;
    QString stockID;
    QString unitID;
    QDateTime day;
    int phase = 0;
    int order = 0;
    QVariant unitPrice;
    double unitQty = 0;
    double qty = 0;
    double price = 0;
    double balPrice = 0;
    int flag = 0;
    int factor = 0;
    // A line of a count (its line stored, its unit of a factor): the room
    // after it holds what the count's lines of the goods counted.
    bool countLine = false;

    RowPos pos() const { return RowPos{day, phase, order, docNo, entryLineID, id}; }
    // The goods of one count in one room: a count's lines of them are one
    // count, whose first line moves the room.
    QString countOf() const
    {
        return entryID + QChar(0x1f) + productID + QChar(0x1f) + stockID + QChar(0x1f) +
               QString::number(phase) + QChar(0x1f) + day.toString(Qt::ISODate);
    }
    // In the order of kFlowColumns.
    QVariantList values() const
    {
        return {id,     entryID,   entryLineID, entryTypeID, docNo, day,     phase, productID,
                unitID, unitPrice, unitQty,     price,       qty,   stockID, flag,  balPrice};
    }
};

const QString kFlowColumns = QStringLiteral(
    "BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo, DocDate, DayPhase,"
    " ProductID, UnitID, UnitPrice, UnitQty, Price, Qty, StockID, InOutFlag, BalPrice)");

// What all the lines of a count of the row's goods in its room (a row F)
// counted, in minimum units.
QString countedSql(const QString& alias)
{
    return QStringLiteral("(SELECT SUM(CL2.Quantity * U2.Factor) FROM BillLineFlow G2"
                          " JOIN StockCheckLine CL2 ON CL2.CheckLineID = G2.EntryLineID"
                          " AND CL2.CheckID = G2.EntryID"
                          " JOIN Unit U2 ON U2.UnitID = G2.UnitID"
                          " WHERE G2.EntryID = %1.EntryID AND G2.EntryTypeID = 'CHECK'"
                          " AND G2.ProductID = %1.ProductID AND G2.StockID = %1.StockID"
                          " AND G2.DayPhase = %1.DayPhase AND G2.DocDate = %1.DocDate"
                          " AND U2.Factor <> 0)")
        .arg(alias);
}

// The rows of a ledger statement (its columns as readFlowRows selects them)
// into v's row.
FlowRow flowRowOf(const QVariantList& v)
{
    FlowRow r;
    r.id = VarToString(v[0]);
    r.entryID = VarToString(v[1]);
    r.entryLineID = VarToString(v[2]);
    r.entryTypeID = VarToString(v[3]);
    r.docNo = VarToString(v[4]);
    r.day = VarToDateTime1(v[5]);
    r.phase = VarToInt(v[6]);
    r.order = VarToInt(v[7]);
    r.productID = VarToString(v[8]);
    r.stockID = VarToString(v[9]);
    r.unitID = VarToString(v[10]);
    r.unitPrice = v[11];
    r.unitQty = VarToDouble(v[12]);
    r.qty = VarToDouble(v[13]);
    r.price = VarToDouble(v[14]);
    r.balPrice = VarToDouble(v[15]);
    r.flag = VarToInt(v[16]);
    r.factor = VarToInt(v[17]);
    r.countLine = VarToInt(v[18]) != 0 && r.factor != 0;
    return r;
}

// The columns flowRowOf reads, and the rows they come from.
const QString kFlowRowColumns = QStringLiteral(
    "F.LineFlowID, F.EntryID, F.EntryLineID, F.EntryTypeID, F.DocNo, F.DocDate, F.DayPhase,"
    " E.CostCalcOrder, F.ProductID, F.StockID, F.UnitID, F.UnitPrice, F.UnitQty, F.Qty, F.Price,"
    " F.BalPrice, F.InOutFlag, COALESCE(U.Factor, 0),"
    " CASE WHEN CL.CheckLineID IS NULL THEN 0 ELSE 1 END");
const QString kFlowRowSource = QStringLiteral(
    " FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
    " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
    " LEFT JOIN StockCheckLine CL ON F.EntryTypeID = 'CHECK' AND CL.CheckLineID = F.EntryLineID"
    " AND CL.CheckID = F.EntryID");

// The document's ledger rows, in ledger order.
std::vector<FlowRow> readFlowRows(TqmSession& s, const QString& entryID, const QString& entryTypeID)
{
    std::vector<FlowRow> rows;
    s.ForEachRow(
        QStringLiteral("SELECT ") + kFlowRowColumns + kFlowRowSource +
            QStringLiteral(" WHERE F.EntryID = :EntryID AND F.EntryTypeID = :EntryTypeID") +
            kLedgerOrder,
        TqmParameters().Add(kEntryID, entryID).Add(kEntryTypeID, entryTypeID),
        [&](const QVariantList& v) { rows.push_back(flowRowOf(v)); });
    return rows;
}

// The keys of a statement's stock locks, and the lock over every product's
// ledger that its rebuild takes alone.
const QString kWholeLedgerLock = QStringLiteral("Stock:*");

QString stockLockKey(const QString& productID)
{
    return QStringLiteral("Stock:") + productID;
}

// Takes the locks (PostgreSQL; SQLite's writing transaction holds off every
// other writer already) in the order given, shared by the transactions that
// take them so or alone, until the transaction ends.
void takeLocks(TqmSession& s, const QStringList& keys, bool alone)
{
    if (s.Dialect().Engine() != TqmDbEngine::PostgreSQL || keys.isEmpty())
        return;
    // One round trip: the rows of VALUES come in their order.
    TqmParameters p;
    QStringList values;
    for (int i = 0; i < keys.size(); ++i) {
        const QString name = QStringLiteral("K%1").arg(i);
        values.append(QStringLiteral("(CAST(:%1 AS TEXT))").arg(name));
        p.Add(name, keys[i]);
    }
    s.ExecQueryScale(QStringLiteral("SELECT COUNT(%1(hashtext(V.K))) FROM (VALUES %2) AS V (K)")
                         .arg(alone ? QStringLiteral("pg_advisory_xact_lock")
                                    : QStringLiteral("pg_advisory_xact_lock_shared"),
                              values.join(QStringLiteral(", "))),
                     p);
}

// Sets (or adds to) a column of the rooms' stock on hand: (product,
// room, value), a block of rooms per statement. A sum is kept to the four
// decimals of the column on both engines (SQLite's REAL would keep the
// binary remainder of the addition).
void writeRooms(TqmSession& s, const QString& column, const QString& type, bool add,
                const std::vector<std::tuple<QString, QString, QVariant>>& rooms)
{
    constexpr int kBlock = 200;
    for (size_t from = 0; from < rooms.size(); from += kBlock) {
        TqmParameters p;
        QStringList values;
        for (size_t r = from; r < rooms.size() && r < from + kBlock; ++r) {
            const QString n = QString::number(r - from);
            values.append(QStringLiteral("(CAST(:P%1 AS VARCHAR(32)), CAST(:S%1 AS VARCHAR(32)),"
                                         " CAST(:V%1 AS %2))")
                              .arg(n, type));
            p.Add(QStringLiteral("P") + n, std::get<0>(rooms[r]))
                .Add(QStringLiteral("S") + n, std::get<1>(rooms[r]))
                .Add(QStringLiteral("V") + n, std::get<2>(rooms[r]));
        }
        s.Execute(QStringLiteral("WITH V (ProductID, StockID, Value) AS (VALUES %1)"
                                 " UPDATE InventoryItem SET %2 = %3 FROM V"
                                 " WHERE InventoryItem.ProductID = V.ProductID"
                                 " AND InventoryItem.StockID = V.StockID")
                      .arg(values.join(QStringLiteral(", ")), column,
                           add ? QStringLiteral("ROUND(CAST(InventoryItem.%1 + V.Value AS"
                                                " NUMERIC), 4)")
                                     .arg(column)
                               : QStringLiteral("V.Value")),
                  p);
    }
}

// The quantities of the ledger a posting changes, kept whole within the
// posting's transaction: the sums of the periods of the rows it takes out
// and puts in, the room's next count after each of them (which keeps what
// was counted: its difference and book quantity take the change), or the
// room's stock on hand when no count follows. Each change is carried as it
// comes, against the ledger as the book holds it then, so the rows going
// out go before those coming in. The rows of a count's goods in a room go
// and come as one.
//
// The row locks it takes come in one order in every posting: the counts'
// rows (by product, room and row), the period sums and the stock on hand
// (by product and room), each at the end of the posting, so a posting holds
// another one's rows for the few statements that write them and two
// postings never wait for each other in a ring.
class LedgerQuantities {
public:
    explicit LedgerQuantities(TqmSession& s)
        : m_s(s)
    {
    }

    // Takes the products' stock locks: alone for a count (what a count finds
    // depends on every movement before it), shared by the movements (which
    // only add to sums and move the counts after them, whatever their order).
    void lock(QStringList products, bool alone)
    {
        products.removeDuplicates();
        std::sort(products.begin(), products.end());
        QStringList keys;
        for (const QString& p : products)
            keys.append(stockLockKey(p));
        // The whole ledger's lock first, shared by every posting.
        if (alone) {
            takeLocks(m_s, {kWholeLedgerLock}, false);
            takeLocks(m_s, keys, true);
        } else {
            takeLocks(m_s, QStringList{kWholeLedgerLock} + keys, false);
        }
    }

    // Takes the rows (in ledger order) out of the ledger, with what they moved.
    void remove(const std::vector<FlowRow>& rows)
    {
        QStringList gone;
        std::vector<std::pair<const FlowRow*, double>> moves;
        std::map<QString, std::vector<const FlowRow*>> counts;
        QStringList countOrder;
        for (const FlowRow& row : rows) {
            if (!row.countLine) {
                moves.emplace_back(&row, -row.qty);
                gone.append(row.id);
                continue;
            }
            auto& lines = counts[row.countOf()];
            if (lines.empty())
                countOrder.append(row.countOf());
            lines.push_back(&row);
        }
        carryMovements(moves);
        forBlocks(gone, [&](TqmParameters& p, const QString& list) {
            m_s.Execute(
                QStringLiteral("DELETE FROM BillLineFlow WHERE LineFlowID IN (%1)").arg(list), p);
        });
        for (const QString& count : countOrder) {
            const std::vector<const FlowRow*>& lines = counts[count];
            QStringList ids;
            for (const FlowRow* line : lines)
                ids.append(line->id);
            // What the count moves now: a posting since may have changed its
            // difference.
            writeCounts();
            double moved = 0;
            forBlocks(ids, [&](TqmParameters& p, const QString& list) {
                moved += VarToDouble(m_s.ExecQueryScale(
                    QStringLiteral(
                        "SELECT SUM(F.Qty) FROM BillLineFlow F WHERE F.LineFlowID IN (%1)")
                        .arg(list),
                    p));
                m_s.Execute(
                    QStringLiteral("DELETE FROM BillLineFlow WHERE LineFlowID IN (%1)").arg(list),
                    p);
            });
            carry(*lines.front(), -moved, true);
        }
    }

    // Puts the rows into the ledger with what they move. A count's lines of
    // some goods in a room move the room from what the books hold before the
    // first of them to what all of them counted.
    void add(const std::vector<FlowRow>& rows)
    {
        std::vector<QVariantList> plain;
        std::vector<std::pair<const FlowRow*, double>> movements;
        std::map<QString, std::vector<const FlowRow*>> counts;
        QStringList countOrder;
        for (const FlowRow& row : rows) {
            if (!row.countLine) {
                plain.push_back(row.values());
                movements.emplace_back(&row, row.qty);
                continue;
            }
            auto& lines = counts[row.countOf()];
            if (lines.empty())
                countOrder.append(row.countOf());
            lines.push_back(&row);
        }
        insertRows(m_s, kFlowColumns, plain);
        carryMovements(movements);
        for (const QString& count : countOrder)
            addCount(counts[count]);
    }

    // Writes what the changes left to write: the counts' differences, the
    // period sums and the stock on hand of every room they touched, valued
    // at the products' averages given.
    void finish(const QHash<QString, double>& averages)
    {
        writeCounts();
        writePeriods();
        writeStockOnHand(averages);
    }

private:
    // A count's lines of some goods in a room, put in.
    void addCount(const std::vector<const FlowRow*>& lines)
    {
        std::vector<QVariantList> values;
        QStringList ids;
        QStringList lineIDs;
        for (const FlowRow* line : lines) {
            FlowRow row = *line;
            row.qty = 0;
            row.unitQty = 0;
            row.flag = 1;
            values.push_back(row.values());
            ids.append(row.id);
            lineIDs.append(row.entryLineID);
        }
        insertRows(m_s, kFlowColumns, values);
        // The books before the count as they stand with every change so far.
        writeCounts();
        writePeriods();
        TqmParameters p;
        const QString list = p.AddList(QStringLiteral("ID"), ids);
        TqmDataSetPtr first = m_s.ExecQuery(
            QStringLiteral(
                "SELECT F.LineFlowID, F.EntryLineID, E.CostCalcOrder, F.UnitID, U.Factor,"
                " COALESCE(%1, 0) FROM BillLineFlow F"
                " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                " JOIN Unit U ON U.UnitID = F.UnitID WHERE F.LineFlowID IN (%2)")
                    .arg(countedSql(QStringLiteral("F")), list) +
                kLedgerOrder + QStringLiteral(" LIMIT 1"),
            p, true);
        FlowRow at = *lines.front();
        at.id = VarToString(first->ValueAt(0, 0));
        at.entryLineID = VarToString(first->ValueAt(0, 1));
        at.order = VarToInt(first->ValueAt(0, 2));
        const int factor = VarToInt(first->ValueAt(0, 4));
        const double counted = VarToDouble(first->ValueAt(0, 5));
        const double book = balanceBefore(m_s, at.productID, at.stockID, at.pos());
        const double moved = ledgerQty(counted - book);
        m_s.Execute(QStringLiteral("UPDATE BillLineFlow SET Qty = :Qty, UnitQty = :UnitQty,"
                                   " InOutFlag = :Flag WHERE LineFlowID = :LineFlowID"),
                    TqmParameters()
                        .Add(QStringLiteral("Qty"), moved)
                        .Add(QStringLiteral("UnitQty"), ledgerQty(moved / factor))
                        .Add(QStringLiteral("Flag"), moved / factor > 0 ? 0 : 1)
                        .Add(kLineFlowID, at.id));
        // Kept, and shown, to the book's four decimals; the further lines
        // book nothing.
        TqmParameters lineParams;
        const QString lineList = lineParams.AddList(QStringLiteral("L"), lineIDs);
        lineParams.Add(QStringLiteral("First"), at.entryLineID)
            .Add(QStringLiteral("Book"), RoundToEx(book / factor, -4))
            .Add(kEntryID, at.entryID);
        m_s.Execute(QStringLiteral("UPDATE StockCheckLine SET BookQuantity = CASE"
                                   " WHEN CheckLineID = :First THEN CAST(:Book AS DOUBLE PRECISION)"
                                   " ELSE 0 END WHERE CheckID = :EntryID AND CheckLineID IN (%1)")
                        .arg(lineList),
                    lineParams);
        carry(at, moved, true);
    }

    // A change of the room's quantity at the row (ownCount: a count's, whose
    // own lines it passes over): the sums of its day take it, and the room's
    // next count (its difference and book quantity; it keeps what was
    // counted) or, without one, the room's stock on hand.
    void carry(const FlowRow& at, double moved, bool ownCount)
    {
        if (note(at, moved))
            shift(at, moved, nextCount(at, ownCount));
    }

    // The changes of movements (no count's own lines among them) at their
    // rows, as carry takes them one by one: their rooms' counts after the
    // earliest of them are read by one statement, so a posting of many lines
    // asks the book once, not once a line.
    void carryMovements(const std::vector<std::pair<const FlowRow*, double>>& moves)
    {
        std::vector<std::pair<const FlowRow*, double>> dated;
        QStringList products;
        QStringList rooms;
        QDateTime from;
        for (const auto& [row, moved] : moves) {
            if (!note(*row, moved))
                continue;
            // Without its day a row has no count after it.
            if (!row->day.isValid()) {
                shift(*row, moved, std::nullopt);
                continue;
            }
            dated.emplace_back(row, moved);
            products.append(row->productID);
            rooms.append(row->stockID);
            if (!from.isValid() || row->day < from)
                from = row->day;
        }
        if (dated.empty())
            return;
        products.removeDuplicates();
        rooms.removeDuplicates();
        // Each room's counts from the earliest day on, in ledger order.
        std::map<std::pair<QString, QString>, std::vector<NextCount>> counts;
        forBlocks(products, [&](TqmParameters& p, const QString& list) {
            p.Add(QStringLiteral("Day"), from);
            const QString roomList = p.AddList(QStringLiteral("Room"), rooms);
            m_s.ForEachRow(
                QStringLiteral("SELECT F.ProductID, F.StockID, ") + kNextCountColumns +
                    QStringLiteral(" WHERE F.ProductID IN (%1) AND F.StockID IN (%2)"
                                   " AND F.EntryTypeID = 'CHECK' AND F.DocDate >= :Day"
                                   " AND U.Factor <> 0 ORDER BY F.ProductID, F.StockID,")
                        .arg(list, roomList) +
                    kLedgerOrder.mid(QStringLiteral(" ORDER BY").size()),
                p, [&](const QVariantList& v) {
                    counts[{VarToString(v[0]), VarToString(v[1])}].push_back(nextCountOf(v.mid(2)));
                });
        });
        for (const auto& [row, moved] : dated) {
            // The first count past the row: its day and phase tell, as a
            // count and a movement never share a phase of a day; where they
            // do not tell, the book compares the rest of the two places.
            std::optional<NextCount> next;
            bool told = true;
            for (const NextCount& count : counts[{row->productID, row->stockID}]) {
                if (count.day < row->day || (count.day == row->day && count.phase < row->phase))
                    continue;
                told = count.day != row->day || count.phase != row->phase;
                if (told)
                    next = count;
                break;
            }
            shift(*row, moved, told ? next : nextCount(*row, false));
        }
    }

    // A count's row that follows a change: the row, its count and line, its
    // day and phase, its unit's factor and what all its lines counted.
    struct NextCount {
        QString row;
        QString entryID;
        QString lineID;
        QDateTime day;
        int phase = 0;
        int factor = 1;
        double counted = 0;
    };
    // The columns nextCountOf reads, and the rows they come from.
    static inline const QString kNextCountColumns =
        QStringLiteral("F.LineFlowID, F.EntryID, F.EntryLineID, F.DocDate, F.DayPhase,"
                       " U.Factor, COALESCE(%1, 0) FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " JOIN Unit U ON U.UnitID = F.UnitID"
                       " JOIN StockCheckLine CL ON CL.CheckLineID = F.EntryLineID"
                       " AND CL.CheckID = F.EntryID")
            .arg(countedSql(QStringLiteral("F")));
    static NextCount nextCountOf(const QVariantList& v)
    {
        return NextCount{VarToString(v[0]),    VarToString(v[1]), VarToString(v[2]),
                         VarToDateTime1(v[3]), VarToInt(v[4]),    VarToInt(v[5]),
                         VarToDouble(v[6])};
    }

    // Notes the room the change touches and what it adds to its day; false
    // when it moves nothing.
    bool note(const FlowRow& at, double moved)
    {
        m_rooms.insert({at.productID, at.stockID});
        if (moved == 0)
            return false;
        // A row without its day is in no period (the rows of a document
        // saved without its date).
        if (at.day.isValid())
            m_days[{at.productID, at.stockID, at.day.date()}] += moved;
        return true;
    }

    // The room's first count after the row, as the book holds it now.
    std::optional<NextCount> nextCount(const FlowRow& at, bool ownCount)
    {
        TqmParameters p;
        p.Add(kProductID, at.productID)
            .Add(kStockID, at.stockID)
            .Add(QStringLiteral("Day"), at.day)
            .Add(kEntryID, at.entryID)
            .Add(kDayPhase, at.phase);
        bindRowPos(p, QStringLiteral("A"), at.pos());
        TqmDataSetPtr next = m_s.ExecQuery(
            QStringLiteral("SELECT ") + kNextCountColumns +
                QStringLiteral(" WHERE F.ProductID = :ProductID AND F.StockID = :StockID"
                               " AND F.EntryTypeID = 'CHECK' AND F.DocDate >= :Day"
                               " AND U.Factor <> 0 AND %1 > %2%3")
                    .arg(kFPos, rowPosParams(QStringLiteral("A")),
                         ownCount ? QStringLiteral(" AND NOT (F.EntryID = :EntryID"
                                                   " AND F.DayPhase = :DayPhase)")
                                  : QString()) +
                kLedgerOrder + QStringLiteral(" LIMIT 1"),
            p, true);
        if (next->IsEmpty())
            return std::nullopt;
        QVariantList v;
        for (int c = 0; c < next->FieldCount(); ++c)
            v.append(next->ValueAt(0, c));
        return nextCountOf(v);
    }

    // What the change moved goes to the room's next count (which keeps what
    // was counted: its difference and book quantity take the change, its
    // day's sums the opposite) or, without one, the room's stock on hand.
    void shift(const FlowRow& at, double moved, const std::optional<NextCount>& next)
    {
        if (!next) {
            m_onHand[{at.productID, at.stockID}] += moved;
            return;
        }
        m_days[{at.productID, at.stockID, next->day.date()}] -= moved;
        CountShift& shift = m_counts[{at.productID, at.stockID, next->row}];
        shift.entryID = next->entryID;
        shift.lineID = next->lineID;
        shift.factor = next->factor;
        shift.counted = next->counted;
        shift.moved -= moved;
    }

    // The counts' differences the changes moved, and their book quantities.
    void writeCounts()
    {
        for (const auto& [key, shift] : m_counts) {
            const QString& row = std::get<2>(key);
            const QVariant factor = static_cast<double>(shift.factor);
            m_s.Execute(QStringLiteral("UPDATE BillLineFlow SET Qty = ROUND(CAST(Qty + CAST(:Moved"
                                       " AS DOUBLE PRECISION) AS NUMERIC), 4), UnitQty ="
                                       " ROUND(CAST((Qty + CAST(:Moved AS DOUBLE PRECISION)) /"
                                       " CAST(:Factor AS DOUBLE PRECISION) AS NUMERIC), 4),"
                                       " InOutFlag = CASE WHEN Qty + CAST(:Moved AS DOUBLE"
                                       " PRECISION) > 0 THEN 0 ELSE 1 END"
                                       " WHERE LineFlowID = :LineFlowID"),
                        TqmParameters()
                            .Add(QStringLiteral("Moved"), shift.moved)
                            .Add(QStringLiteral("Factor"), factor)
                            .Add(kLineFlowID, row));
            const double qty =
                VarToDouble(m_s.ExecQueryScale(QStringLiteral("SELECT Qty FROM BillLineFlow"
                                                              " WHERE LineFlowID = :LineFlowID"),
                                               TqmParameters().Add(kLineFlowID, row)));
            m_s.Execute(QStringLiteral("UPDATE StockCheckLine SET BookQuantity = :Book"
                                       " WHERE CheckLineID = :Line AND CheckID = :EntryID"),
                        TqmParameters()
                            .Add(QStringLiteral("Book"),
                                 RoundToEx((shift.counted - qty) / shift.factor, -4))
                            .Add(QStringLiteral("Line"), shift.lineID)
                            .Add(kEntryID, shift.entryID));
        }
        m_counts.clear();
    }

    // Adds what the days moved to the sums of their day, month and year, in
    // their room and over every room.
    void writePeriods()
    {
        addToPeriods(m_s, m_days);
        m_days.clear();
    }

    // The stock on hand of the rooms the changes touched: each takes what
    // the changes without a count after them moved; every room of the
    // products its amount at the product's average and that average as its
    // cost price (成本单价 and 库存金额 say the same: the average of the last
    // cost run, which the ledger's rows carry until the next).
    void writeStockOnHand(const QHash<QString, double>& averages)
    {
        if (m_rooms.empty())
            return;
        QStringList products;
        for (const auto& [product, room] : m_rooms)
            products.append(product);
        products.removeDuplicates();
        std::map<std::pair<QString, QString>, double> priced;
        // Locked in the rooms' order (PostgreSQL).
        forBlocks(products, [&](TqmParameters& p, const QString& list) {
            m_s.ForEachRow(
                QStringLiteral("SELECT I.ProductID, I.StockID, I.Price FROM InventoryItem I"
                               " WHERE I.ProductID IN (%1)"
                               " ORDER BY I.ProductID, I.StockID%2")
                    .arg(list, m_s.Dialect().RowLockSuffix()),
                p, [&](const QVariantList& v) {
                    priced[{VarToString(v[0]), VarToString(v[1])}] = VarToDouble(v[2]);
                });
        });
        const auto priceOf = [&](const QString& product) {
            return RoundToEx(averages.value(product), -4);
        };
        std::vector<QVariantList> added;
        for (const auto& room : m_rooms)
            if (priced.find(room) == priced.end())
                added.push_back({room.second, room.first, 0.0, money(priceOf(room.first))});
        insertRows(m_s, QStringLiteral("InventoryItem (StockID, ProductID, Quantity, Price)"),
                   added, QStringLiteral(" ON CONFLICT (ProductID, StockID) DO NOTHING"));
        std::vector<std::tuple<QString, QString, QVariant>> moved;
        for (const auto& [room, quantity] : m_onHand)
            if (quantity != 0)
                moved.emplace_back(room.first, room.second, quantity);
        writeRooms(m_s, QStringLiteral("Quantity"), kDouble, true, moved);
        // The rooms this posting holds, locked above or written since: a
        // room another station added meanwhile keeps the price and amount
        // it was valued at together (PostgreSQL).
        std::vector<std::tuple<QString, QString, QVariant>> amounts;
        forBlocks(products, [&](TqmParameters& p, const QString& list) {
            m_s.ForEachRow(
                QStringLiteral("SELECT I.ProductID, I.StockID, I.Quantity"
                               " FROM InventoryItem I WHERE I.ProductID IN (%1)"
                               " ORDER BY I.ProductID, I.StockID")
                    .arg(list),
                p, [&](const QVariantList& v) {
                    const std::pair<QString, QString> room{VarToString(v[0]), VarToString(v[1])};
                    if (priced.find(room) == priced.end() && m_rooms.find(room) == m_rooms.end())
                        return;
                    amounts.emplace_back(room.first, room.second,
                                         roomValue(VarToDouble(v[2]), averages.value(room.first)));
                });
        });
        writeRooms(m_s, QStringLiteral("Amount"), kMoney, false, amounts);
        // A room added now was inserted at its price, unless another
        // station's insert came first: it takes this one's with its amount.
        std::vector<std::tuple<QString, QString, QVariant>> repriced;
        for (const auto& [room, price] : priced)
            if (std::abs(price - priceOf(room.first)) > 1e-9)
                repriced.emplace_back(room.first, room.second, money(priceOf(room.first)));
        for (const QVariantList& room : added)
            repriced.emplace_back(VarToString(room[1]), VarToString(room[0]), room[3]);
        writeRooms(m_s, QStringLiteral("Price"), kMoney, false, repriced);
        m_rooms.clear();
        m_onHand.clear();
    }

    struct CountShift {
        QString entryID;
        QString lineID;
        int factor = 1;
        double counted = 0;
        double moved = 0;
    };

    TqmSession& m_s;
    DayMoves m_days;
    std::map<std::tuple<QString, QString, QString>, CountShift> m_counts;
    std::map<std::pair<QString, QString>, double> m_onHand;
    std::set<std::pair<QString, QString>> m_rooms;
};

// The products' averages as the ledger stands: new rows carry them until the
// cost run prices them, and the stock on hand is valued at them.
QHash<QString, double> averagesOf(TqmSession& s, const std::vector<FlowRow>& gone,
                                  const std::vector<FlowRow>& fresh)
{
    QStringList products;
    for (const auto* rows : {&gone, &fresh})
        for (const FlowRow& row : *rows)
            products.append(row.productID);
    return lastAverages(s, products);
}

// The places the changes of a posting start from, each queuing the
// product's cost task there (once a place); the cost thread is woken once
// the caller's transaction commits (automatic costing).
class CostPlaces {
public:
    void add(const FlowRow& row)
    {
        m_places.insert({row.productID, row.day.date(), row.phase, row.order, row.docNo});
    }
    void write(TqmSession& s) const
    {
        std::vector<QVariantList> tasks;
        for (const Place& place : m_places)
            tasks.push_back({s.GetEntityNextID(QStringLiteral("CostCalcTask")), place.product,
                             QDateTime(place.day, QTime(0, 0)), place.phase, place.order,
                             place.docNo});
        insertRows(s,
                   QStringLiteral("CostCalcTask (TaskID, ProductID, StartCalcDate, DayPhase,"
                                  " EntryCalcOrder, DocNo)"),
                   tasks);
        if (m_places.empty())
            return;
        s.AfterCommit([] {
            if (!TCostCalcTaskThread::WakeUpsHeld() &&
                (TqmAppEnv::getAppEnv()->IsAutoCalcCost ||
                 TCostCalcTaskThread::BookCostsAutomatically()))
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

// A count gone from its place in a day (removed, moved to the moment it was
// typed again, or to another day) leaves the movements typed before it and
// those typed after it with no count of their goods between them: they join
// in one phase, where the cost order holds between them as it does all day
// for goods no count holds. That phase is the one a movement placed among
// the day's counts later takes there (TStockDayCounts::PhaseBefore): just
// before the next count, else just after the last one, else the day's
// first. What the rooms hold at every count stays as it was; the costs are
// queued from the first phase the join moves.
void joinDayPhases(TqmSession& s, const std::vector<FlowRow>& gone, CostPlaces& places)
{
    std::set<std::pair<QString, QDateTime>> days;
    for (const FlowRow& row : gone)
        if (row.phase % 2 != 0)
            days.insert({row.productID, row.day});
    for (const auto& [product, day] : days) {
        const TqmParameters where = TqmParameters().Add(kProductID, product).Add(kDocDate, day);
        std::vector<int> phases;
        s.ForEachRow(QStringLiteral("SELECT DISTINCT F.DayPhase FROM BillLineFlow F"
                                    " WHERE F.ProductID = :ProductID AND F.DocDate = :DocDate"
                                    " ORDER BY F.DayPhase"),
                     where, [&](const QVariantList& v) { phases.push_back(VarToInt(v[0])); });
        // The movements' phases since the last count (odd phase) before them.
        std::vector<int> run;
        int lastCount = -1;
        const auto join = [&](std::optional<int> nextCount) {
            const int into = nextCount ? *nextCount - 1 : lastCount >= 0 ? lastCount + 1 : 0;
            for (const int phase : run) {
                if (phase == into)
                    continue;
                s.Execute(QStringLiteral("UPDATE BillLineFlow SET DayPhase = :ToPhase"
                                         " WHERE ProductID = :ProductID AND DocDate = :DocDate"
                                         " AND DayPhase = :FromPhase"),
                          TqmParameters(where)
                              .Add(QStringLiteral("ToPhase"), into)
                              .Add(QStringLiteral("FromPhase"), phase));
                FlowRow from;
                from.productID = product;
                from.day = day;
                from.phase = std::min(phase, into);
                places.add(from);
            }
            run.clear();
        };
        for (const int phase : phases) {
            if (phase % 2 == 0) {
                run.push_back(phase);
                continue;
            }
            join(phase);
            lastCount = phase;
        }
        join(std::nullopt);
    }
}

// Takes the rows out of the ledger and puts the others in, in the caller's
// transaction, with what they move; their places queue their costs. The
// stock on hand is valued at the averages given (averagesOf both lists).
void changeLedger(TqmSession& s, const QString& entryTypeID, const std::vector<FlowRow>& gone,
                  const std::vector<FlowRow>& fresh, const QHash<QString, double>& averages)
{
    if (gone.empty() && fresh.empty())
        return;
    QStringList products;
    CostPlaces places;
    for (const auto* rows : {&gone, &fresh})
        for (const FlowRow& row : *rows) {
            products.append(row.productID);
            places.add(row);
        }
    LedgerQuantities quantities(s);
    quantities.lock(products, isCount(entryTypeID));
    quantities.remove(gone);
    quantities.add(fresh);
    // The rooms are valued at the average their ledger ends with now: where
    // rows went or moved, the last row may be another (a receipt removed
    // leaves the average before it).
    QStringList workedOut;
    for (const FlowRow& row : gone)
        workedOut.append(row.productID);
    QHash<QString, double> valued = averages;
    if (!workedOut.isEmpty())
        valued.insert(ledgerAverages(s, workedOut));
    quantities.finish(valued);
    if (isCount(entryTypeID))
        joinDayPhases(s, gone, places);
    QHash<QString, double> added;
    for (const FlowRow& row : fresh)
        added.insert(row.productID, averages.value(row.productID));
    keepAverages(s, workedOut, added);
    places.write(s);
}

// Removes the document's ledger rows (no phases given), or moves the rows
// of the lines named to the phase given of their day, with what they move.
void changeEntryRows(const QString& entryID, const QString& entryTypeID,
                     const std::optional<QHash<QString, int>>& toPhases)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        std::vector<FlowRow> gone;
        std::vector<FlowRow> fresh;
        for (const FlowRow& row : readFlowRows(s, entryID, entryTypeID)) {
            if (toPhases) {
                const auto to = toPhases->constFind(row.entryLineID);
                if (to == toPhases->constEnd() || *to == row.phase)
                    continue;
                FlowRow moved = row;
                moved.phase = *to;
                fresh.push_back(moved);
            }
            gone.push_back(row);
        }
        changeLedger(s, entryTypeID, gone, fresh, averagesOf(s, gone, fresh));
    });
}

// Takes the whole ledger for a rebuild, in the caller's transaction: its
// lock alone, and on PostgreSQL no time limit on its statements, which read
// and write every row of the ledger (on a busy year and a busy server longer
// than a station's statement may take; the rebuild is asked for in the cost
// window and shows its progress until it ends).
void takeWholeLedger(TqmSession& s)
{
    takeLocks(s, {kWholeLedgerLock}, true);
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute(QStringLiteral("SET LOCAL statement_timeout = 0"));
}

// Works every count's difference and book quantity, the period sums and the
// stock on hand out afresh from the ledger's rows, in the caller's
// transaction: each room of each product in ledger order, a count's first
// line of the goods moving the room from what the rows before it add up to
// to what all its lines counted.
void rebuildQuantities(TqmSession& s)
{
    struct Row {
        FlowRow flow;
        double counted = 0;
    };
    std::vector<std::pair<QString, QVariantList>> rewritten;
    std::vector<std::pair<QString, QVariantList>> books; // by the count line's own key
    DayMoves days;
    std::map<std::pair<QString, QString>, double> onHand;
    std::vector<Row> roomRows;
    const auto settleRoom = [&] {
        QHash<QString, double> counted;
        for (const Row& r : roomRows)
            if (r.flow.countLine)
                counted[r.flow.countOf()] += r.counted;
        double balance = 0;
        QSet<QString> seen;
        for (Row& r : roomRows) {
            FlowRow& f = r.flow;
            if (f.countLine) {
                const bool first = !seen.contains(f.countOf());
                seen.insert(f.countOf());
                const double qty = first ? ledgerQty(counted.value(f.countOf()) - balance) : 0.0;
                books.emplace_back(f.entryLineID,
                                   QVariantList{first ? RoundToEx(balance / f.factor, -4) : 0.0});
                if (differs(qty, f.qty, 0))
                    rewritten.emplace_back(f.id, QVariantList{qty, ledgerQty(qty / f.factor),
                                                              qty / f.factor > 0 ? 0 : 1});
                f.qty = qty;
            } else if (const double qty = ledgerQty(f.qty); differs(qty, f.qty, 0)) {
                // A row stored with a binary remainder keeps the book's decimals.
                rewritten.emplace_back(f.id, QVariantList{qty, ledgerQty(f.unitQty), f.flag});
                f.qty = qty;
            }
            balance += f.qty;
            days[{f.productID, f.stockID, f.day.date()}] += f.qty;
        }
        if (!roomRows.empty())
            onHand[{roomRows.front().flow.productID, roomRows.front().flow.stockID}] = balance;
        roomRows.clear();
    };
    s.ForEachRow(QStringLiteral("SELECT ") + kFlowRowColumns +
                     QStringLiteral(", COALESCE(CL.Quantity, 0)") + kFlowRowSource +
                     QStringLiteral(" WHERE F.DocDate IS NOT NULL"
                                    " ORDER BY F.ProductID, F.StockID, F.DocDate, F.DayPhase,"
                                    " E.CostCalcOrder, F.DocNo, F.EntryLineID, F.LineFlowID"),
                 TqmParameters(), [&](const QVariantList& v) {
                     Row r{flowRowOf(v), 0};
                     r.counted = VarToDouble(v[19]) * r.flow.factor;
                     if (!roomRows.empty() &&
                         (roomRows.front().flow.productID != r.flow.productID ||
                          roomRows.front().flow.stockID != r.flow.stockID))
                         settleRoom();
                     roomRows.push_back(std::move(r));
                 });
    settleRoom();
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID,
                {{QStringLiteral("Qty"), kDouble},
                 {QStringLiteral("UnitQty"), kDouble},
                 {kInOutFlag, QStringLiteral("SMALLINT")}},
                rewritten);
    writeBlocks(s, QStringLiteral("StockCheckLine"), QStringLiteral("CheckLineID"),
                {{QStringLiteral("BookQuantity"), kDouble}}, books);

    s.Execute(QStringLiteral("DELETE FROM StockPeriodMove"));
    insertRows(s, kPeriodColumns, periodRows(days));

    // A room none of whose rows is left holds nothing.
    s.ForEachRow(QStringLiteral("SELECT I.ProductID, I.StockID FROM InventoryItem I"),
                 TqmParameters(), [&](const QVariantList& v) {
                     onHand.try_emplace({VarToString(v[0]), VarToString(v[1])}, 0.0);
                 });
    std::vector<QVariantList> held;
    std::vector<std::tuple<QString, QString, QVariant>> quantities;
    for (const auto& [room, quantity] : onHand) {
        held.push_back({room.second, room.first, 0.0, money(0)});
        quantities.emplace_back(room.first, room.second, RoundToEx(quantity, -4));
    }
    insertRows(s, QStringLiteral("InventoryItem (StockID, ProductID, Quantity, Price)"), held,
               QStringLiteral(" ON CONFLICT (ProductID, StockID) DO NOTHING"));
    writeRooms(s, QStringLiteral("Quantity"), kDouble, false, quantities);
    QStringList products;
    for (const auto& [room, quantity] : onHand)
        products.append(room.first);
    // Each room at the product's average: its cost price to four decimals,
    // its amount to the cent.
    const QHash<QString, double> averages = ledgerAverages(s, products);
    std::vector<std::tuple<QString, QString, QVariant>> amounts;
    std::vector<std::tuple<QString, QString, QVariant>> prices;
    for (const auto& [room, quantity] : onHand) {
        const double average = averages.value(room.first);
        amounts.emplace_back(room.first, room.second, roomValue(quantity, average));
        prices.emplace_back(room.first, room.second, money(RoundToEx(average, -4)));
    }
    writeRooms(s, QStringLiteral("Amount"), kMoney, false, amounts);
    writeRooms(s, QStringLiteral("Price"), kMoney, false, prices);
    replaceAverages(s, averages);
}

// ---- the cost run over one product's ledger

struct CostRow {
    QString lineFlowID;
    QString entryID;
    QString entryTypeID;
    QString entryLineID;
    QString unitID;
    double qty = 0;
    double unitPrice = 0;
    int factor = 0;
    bool ownPrice = false; // receipts and purchase returns bring their own price
    // The document line the row stands for, as stored (issues, transfers
    // and counts): what the run writes into it when it changed.
    bool hasLine = false;
    double linePrice = 0;
    double lineAmount = 0;
    double lineQuantity = 0;
    // As stored, and as the run works them out.
    double storedPrice = 0;
    double storedBalPrice = 0;
    double price = 0;
    double balPrice = 0;
};

// What a cost run carries from row to row: the balance over all rooms and
// its average, and the amount behind that average.
struct WalkState {
    double balQty = 0;
    double balPrice = 0;
    double balAmount = 0;
};

// Writes the costs the run changed of the rows. Rows it leaves as they were
// are not written.
void writeCostRows(TqmSession& s, const std::vector<CostRow>& rows)
{
    std::vector<std::pair<QString, QVariantList>> values;
    values.reserve(rows.size());
    for (const CostRow& r : rows)
        if (differs(r.price, r.storedPrice, 0) || differs(r.balPrice, r.storedBalPrice, 0))
            values.emplace_back(r.lineFlowID, QVariantList{r.price, r.balPrice});
    writeBlocks(s, QStringLiteral("BillLineFlow"), kLineFlowID,
                {{QStringLiteral("Price"), kDouble}, {QStringLiteral("BalPrice"), kDouble}},
                values);
}

// The document lines the run's rows stand for carry what the ledger holds:
// an issue, a transfer and a count line the cost price of its row (per line
// unit, the book's four decimals) and the amount at that price, rounded to
// the cent once (a count line the amount of what it counted itself).
// Headers with an amount carry their lines' sum.
void restateLines(TqmSession& s, const std::vector<CostRow>& rows)
{
    std::vector<std::pair<QString, QVariantList>> takes, transfers, checks;
    QStringList takeHeads, transferHeads, checkHeads;
    for (const CostRow& r : rows) {
        if (!r.hasLine || r.factor == 0)
            continue;
        const double price = RoundToEx(r.price * r.factor, -4);
        const bool counted = isCount(r.entryTypeID);
        const double amount = counted ? RoundToEx(r.price * r.lineQuantity * r.factor, -2)
                                      : RoundToEx(r.price * std::abs(r.qty), -2);
        if (!differs(price, r.linePrice, 5e-5) && !differs(amount, r.lineAmount, 5e-3))
            continue;
        if (counted) {
            checks.emplace_back(r.entryLineID, QVariantList{money(price), money(amount)});
            checkHeads.append(r.entryID);
        } else if (r.entryTypeID.compare(QStringLiteral("TRANSFER"), Qt::CaseInsensitive) == 0) {
            transfers.emplace_back(r.entryLineID, QVariantList{money(price), money(amount)});
            transferHeads.append(r.entryID);
        } else {
            takes.emplace_back(r.entryLineID, QVariantList{money(price), money(amount)});
            takeHeads.append(r.entryID);
        }
    }
    const QList<BlockColumn> priced{{QStringLiteral("Price"), kMoney},
                                    {QStringLiteral("Amount"), kMoney}};
    writeBlocks(s, QStringLiteral("StockTakeLine"), QStringLiteral("TakeLineID"), priced, takes);
    writeBlocks(s, QStringLiteral("StockTransferLine"), QStringLiteral("TransferLineID"), priced,
                transfers);
    writeBlocks(s, QStringLiteral("StockCheckLine"), QStringLiteral("CheckLineID"), priced, checks);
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

// Reads the product's ledger rows in the range (a condition on F, its
// parameters bound in p), in ledger order, each with the document line it
// stands for.
std::vector<CostRow> readCostRows(TqmSession& s, const QString& productID, const QString& range,
                                  TqmParameters p)
{
    std::vector<CostRow> rows;
    p.Add(kProductID, productID);
    s.ForEachRow(
        QStringLiteral(
            "SELECT F.LineFlowID, F.EntryTypeID, F.UnitID, F.UnitPrice, U.Factor, F.EntryID,"
            " F.EntryLineID, COALESCE(TL.Price, XL.Price, CL.Price),"
            " COALESCE(TL.Amount, XL.Amount, CL.Amount), CL.Quantity,"
            " CASE WHEN TL.TakeLineID IS NULL AND XL.TransferLineID IS NULL"
            " AND CL.CheckLineID IS NULL THEN 0 ELSE 1 END, F.Qty, F.Price, F.BalPrice"
            " FROM BillLineFlow F"
            " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
            " LEFT JOIN Unit U ON U.UnitID = F.UnitID"
            " LEFT JOIN StockTakeLine TL ON F.EntryTypeID IN ('TAKE', 'TAKE_RETURN')"
            " AND TL.TakeLineID = F.EntryLineID AND TL.TakeID = F.EntryID"
            " LEFT JOIN StockTransferLine XL ON F.EntryTypeID = 'TRANSFER' AND F.InOutFlag = 1"
            " AND XL.TransferLineID = F.EntryLineID AND XL.TransferID = F.EntryID"
            " LEFT JOIN StockCheckLine CL ON F.EntryTypeID = 'CHECK'"
            " AND CL.CheckLineID = F.EntryLineID AND CL.CheckID = F.EntryID"
            " WHERE F.ProductID = :ProductID AND %1")
                .arg(range) +
            kLedgerOrder,
        p, [&](const QVariantList& v) {
            CostRow row;
            row.lineFlowID = VarToString(v[0]);
            row.entryTypeID = VarToString(v[1]);
            row.ownPrice = bringsOwnPrice(row.entryTypeID);
            row.unitID = VarToString(v[2]);
            row.unitPrice = VarToDouble(v[3]);
            row.factor = VarToInt(v[4]);
            row.entryID = VarToString(v[5]);
            row.entryLineID = VarToString(v[6]);
            row.linePrice = VarToDouble(v[7]);
            row.lineAmount = VarToDouble(v[8]);
            row.lineQuantity = VarToDouble(v[9]);
            row.hasLine = VarToInt(v[10]) != 0;
            row.qty = VarToDouble(v[11]);
            row.storedPrice = VarToDouble(v[12]);
            row.price = row.storedPrice;
            row.storedBalPrice = VarToDouble(v[13]);
            row.balPrice = row.storedBalPrice;
            rows.push_back(std::move(row));
        });
    return rows;
}

// Less than half the book's last decimal of a quantity: none.
constexpr double kNoQuantity = 0.00005;

// Works the costs of the rows out in order from the state. Nothing is
// rounded on the way: only the stored stock price is. A negative running
// quantity is carried as it is; only a new quantity of 0 (within
// kNoQuantity) sets the average to the row's own price, and the amount
// behind it to 0. False when the abort flag cut the run short (the rows are
// then half worked out and not to be written).
bool computeCosts(std::vector<CostRow>& rows, WalkState& st)
{
    for (CostRow& row : rows) {
        if (TStockService::IsAbortCalc())
            return false;
        const double qty = row.qty;
        const double price = row.ownPrice ? row.unitPrice / row.factor : st.balPrice;
        // Quantities are kept to four decimals, and their binary sums miss 0
        // by a trace (1.5 + 0.3 - 1.8): a quantity within half the last
        // decimal of 0 is none, and holds no value, whichever row a cost run
        // starts from. Divided by the trace, the average went anywhere.
        const double held = st.balQty + qty;
        if (std::abs(held) >= kNoQuantity) {
            st.balPrice = (qty * price + st.balAmount) / held;
            st.balAmount += qty * price;
        } else {
            st.balPrice = price;
            st.balAmount = 0;
        }
        st.balQty += qty;
        row.price = price;
        row.balPrice = st.balPrice;
    }
    return true;
}

// How long a cost run's step waits for a lock (PostgreSQL) before it goes
// back: a posting holds the rows it writes until it commits, and a step
// that met them while holding rows the posting comes to next would hold
// that posting until the server found the two waiting for each other.
constexpr int kStepLockWaitMs = 50;
// How many times a step that met such a lock is taken again.
constexpr int kLockedOutTries = 20;

// Begins a step of a cost run in a transaction of its own.
void beginCostStep(TqmSession& s)
{
    s.BeginTrans();
    if (s.Dialect().Engine() != TqmDbEngine::PostgreSQL)
        return;
    try {
        s.Execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(kStepLockWaitMs));
    } catch (...) {
        s.RollbackTrans();
        throw;
    }
}

// Whether a step went back on a lock it waited for too long (or that the
// server found it and another transaction waiting for each other on):
// PostgreSQL's lock_not_available and deadlock_detected, which the driver
// puts at the end of the message.
bool lockedOut(const std::exception& e)
{
    const QString message = errorText(e);
    return message.contains(QStringLiteral("(55P03)")) ||
           message.contains(QStringLiteral("(40P01)"));
}

// Runs a step on the product in a transaction of its own (or the caller's)
// under the product's costing lock.
template <class Step>
auto productStep(TqmSession& s, const QString& productID, Step&& step) -> decltype(step())
{
    const auto run = [&] {
        TStockService::LockProductCost(s, productID);
        return step();
    };
    if (s.InTransaction())
        return run();
    // A till's sale waiting for the book goes before the next step.
    const TqmBackgroundWrites background;
    // A step that meets rows a posting holds goes back and is taken again
    // (it reads what it starts from afresh), for a second or so.
    for (int attempt = 1;; ++attempt) {
        beginCostStep(s);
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

// The cost run over one product from a document's place on, a step of
// about StepPace's rows per transaction (all in the caller's, when it has
// one): the costs of every row, the lines they stand for, and at the end
// the price and amount of the stock on hand of every room. The costs carry
// over from step to step; the quantities are the ledger's, each step
// starting from the balance as it stands before it, so a posting made
// between two steps is counted in full (its own cost task reprices what
// this run priced before it). A step works on copies of what it carries
// and starts from: a step that goes back on a lock is taken again from
// what the last committed step left, never from what it had worked out
// before its writes were rolled back.
bool costWalk(TqmSession& s, const QString& productID, const RowPos& start)
{
    enum class Step { More, Done, Aborted };
    struct Walked {
        Step step = Step::Done;
        WalkState carried;
        RowPos from;
    };
    WalkState carried;
    bool first = true;
    RowPos from = start;
    StepPace pace;
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        const Walked walked = productStep(s, productID, [&] {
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
            std::vector<CostRow> rows = readCostRows(s, productID, range, p);
            for (const CostRow& row : rows)
                if (row.factor == 0)
                    raiseNoFactor(productID, row.unitID);
            Walked out{Step::Done, carried, from};
            WalkState& st = out.carried;
            st.balQty = balanceBefore(s, productID, std::nullopt, from);
            if (first) {
                TqmDataSetPtr opening = lastRowBefore(s, productID, std::nullopt, from);
                st.balPrice =
                    opening->IsEmpty() ? 0.0 : opening->AsFloat(QStringLiteral("BalPrice"));
                st.balAmount = st.balQty * st.balPrice;
            }
            if (!computeCosts(rows, st)) {
                out.step = Step::Aborted;
                return out;
            }
            writeCostRows(s, rows);
            restateLines(s, rows);
            if (lastDay) {
                keepAverages(s, {productID}, {});
                out.step = Step::More;
                out.from = beforeDay(lastDay->addDays(1));
                return out;
            }
            // The stock on hand of every room at the run's average: its
            // price to four decimals, its amount at the average itself. The
            // rooms are locked as they are read (in the postings' order on
            // PostgreSQL), so each takes both figures from the quantity it
            // holds; a room a posting adds after this read carries the
            // price and amount that posting gave it together.
            const QVariant price = money(RoundToEx(st.balPrice, -4));
            std::vector<std::tuple<QString, QString, QVariant>> amounts;
            std::vector<std::tuple<QString, QString, QVariant>> prices;
            s.ForEachRow(QStringLiteral("SELECT I.StockID, I.Quantity FROM InventoryItem I"
                                        " WHERE I.ProductID = :ProductID ORDER BY I.StockID%1")
                             .arg(s.Dialect().RowLockSuffix()),
                         TqmParameters().Add(kProductID, productID), [&](const QVariantList& v) {
                             prices.emplace_back(productID, VarToString(v[0]), price);
                             amounts.emplace_back(productID, VarToString(v[0]),
                                                  roomValue(VarToDouble(v[1]), st.balPrice));
                         });
            writeRooms(s, QStringLiteral("Price"), kMoney, false, prices);
            writeRooms(s, QStringLiteral("Amount"), kMoney, false, amounts);
            keepAverages(s, {productID}, {});
            return out;
        });
        if (walked.step == Step::Aborted)
            return false;
        if (walked.step == Step::Done)
            break;
        // The step committed: the next starts where it ended.
        carried = walked.carried;
        from = walked.from;
        first = false;
        pace.Took(timer.elapsed());
        if (TStockService::IsAbortCalc())
            return false;
    }
    return true;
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

TStockDayCounts::TStockDayCounts(const QDateTime& day, const QStringList& productIDs)
{
    const QDateTime open = dayOf(day);
    const QDateTime close = open.addDays(1);
    QStringList products = productIDs;
    products.removeDuplicates();
    forBlocks(products, [&](TqmParameters& p, const QString& list) {
        p.Add(QStringLiteral("Day"), open);
        session().ForEachRow(
            QStringLiteral("SELECT DISTINCT F.ProductID, F.DayPhase,"
                           " COALESCE(L.CountedAt, H.CountedAt)"
                           " FROM BillLineFlow F JOIN StockCheck H ON H.CheckID = F.EntryID"
                           " LEFT JOIN StockCheckLine L ON L.CheckLineID = F.EntryLineID"
                           " AND L.CheckID = F.EntryID"
                           " WHERE F.ProductID IN (%1) AND F.DocDate = :Day"
                           " AND F.EntryTypeID = 'CHECK'")
                .arg(list),
            p, [&](const QVariantList& v) {
                QDateTime at = VarToDateTime1(v[2]);
                if (!at.isValid() || at >= close)
                    at = close;
                else if (at < open)
                    at = open;
                m_counts[VarToString(v[0])].append({at, VarToInt(v[1])});
            });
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
    while (before < counts.size() && counts[before].countedAt <= at)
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
                                      const QList<TBillLineFlow>& flows)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const int order = TCommonService::GetEntryCalcOrder(entryTypeID);
        const bool count = isCount(entryTypeID);
        QStringList products;
        QStringList units;
        for (const TBillLineFlow& f : flows) {
            products.append(f.ProductID);
            units.append(f.UnitID);
        }
        const QHash<QString, int> factors = unitFactors(s, units);

        // The phase of each goods on each day the movements are dated, read
        // before any row of this posting is written: the goods the document
        // already has on that day keep theirs.
        std::map<QDate, QHash<QString, int>> phases;
        auto phaseOf = [&](const QDateTime& date, const QString& product) {
            auto found = phases.find(date.date());
            if (found == phases.end())
                found = phases
                            .emplace(date.date(),
                                     entryDayPhases(s, entryID, entryTypeID, dayOf(date), products))
                            .first;
            return found->second.value(product);
        };
        // A sale stands where its dish was ordered among the day's counts of
        // its goods.
        std::map<QDate, TStockDayCounts> counts;
        auto orderedPhase = [&](const TBillLineFlow& f) {
            auto found = counts.find(f.OrderedAt.date());
            if (found == counts.end())
                found = counts.emplace(f.OrderedAt.date(), TStockDayCounts(f.OrderedAt, products))
                            .first;
            return found->second.PhaseOf(f.ProductID, f.OrderedAt);
        };

        // A count's movements of its stored lines set the room to what they
        // counted; any other it posts moves the room as it says.
        QSet<QString> countLines;
        if (count)
            s.ForEachRow(QStringLiteral("SELECT L.CheckLineID FROM StockCheckLine L"
                                        " WHERE L.CheckID = :EntryID"),
                         TqmParameters().Add(kEntryID, entryID),
                         [&](const QVariantList& v) { countLines.insert(VarToString(v[0])); });
        const std::vector<FlowRow> stored = readFlowRows(s, entryID, entryTypeID);
        QHash<QString, int> storedAt;
        const auto keyOf = [](const QString& line, const QString& product, int flag) {
            return line + QChar(0x1f) + product + QChar(0x1f) + QString::number(flag);
        };
        for (int i = 0; i < int(stored.size()); ++i)
            storedAt.insert(keyOf(stored[i].entryLineID, stored[i].productID, stored[i].flag), i);
        std::vector<int> goneAt;
        std::vector<FlowRow> fresh;
        std::vector<FlowRow> restated;
        QSet<int> named;
        for (const TBillLineFlow& f : flows) {
            const int factor = factors.value(f.UnitID);
            if (factor == 0)
                raiseNoFactor(f.ProductID, f.UnitID);
            FlowRow row;
            row.entryID = entryID;
            row.entryLineID = f.EntryLineID;
            row.entryTypeID = entryTypeID;
            row.docNo = f.DocNo;
            row.productID = f.ProductID;
            row.stockID = f.StockID;
            row.unitID = f.UnitID;
            row.order = order;
            row.unitPrice = QVariant::fromValue(f.UnitPrice);
            row.unitQty = f.UnitQty;
            row.qty = ledgerQty(f.UnitQty * factor);
            row.price = RoundToEx(f.UnitPrice.ToDouble() / factor, -4);
            row.flag = f.InOutFlag ? 1 : 0;
            row.factor = factor;
            row.countLine = countLines.contains(f.EntryLineID);
            // A sale's goods left the shelf on the day and at the moment its
            // dish was ordered, whatever day the bill was settled on.
            const bool ordered = f.DayPhase < 0 && f.OrderedAt.isValid();
            const QDateTime date = ordered ? f.OrderedAt : f.DocDate;
            row.day = dayOf(date);
            row.phase = f.DayPhase >= 0 ? f.DayPhase : phaseOf(date, f.ProductID);
            if (ordered) {
                const int before = orderedPhase(f);
                if (before >= 0)
                    row.phase = before;
            }
            const auto found = storedAt.constFind(keyOf(f.EntryLineID, f.ProductID, row.flag));
            if (found == storedAt.constEnd()) {
                row.id = s.GetEntityNextID(QStringLiteral("BillLineFlow"));
                fresh.push_back(row);
                continue;
            }
            const FlowRow& old = stored[*found];
            named.insert(*found);
            row.id = old.id;
            row.balPrice = old.balPrice;
            // Costed at the average, the row keeps the cost it was given.
            if (!bringsOwnPrice(entryTypeID))
                row.price = old.price;
            // A line saved again on its day keeps its own place among the
            // day's counts: the lines of the day's automatic issue stand each
            // before the counts that came after its sales, a sale where its
            // dish was ordered.
            if (old.day == row.day && f.DayPhase < 0)
                row.phase = old.phase;
            // A movement that stays where it was with what it moved keeps its
            // row; what it says beside (its unit, its price) is written in
            // place. A count's lines are worked out again as one.
            if (!row.countLine && !old.countLine && old.day == row.day && old.phase == row.phase &&
                old.docNo == row.docNo && old.stockID == row.stockID &&
                !differs(old.qty, row.qty, 0)) {
                if (old.unitID != row.unitID || differs(old.unitQty, row.unitQty, 0) ||
                    VarToDouble(old.unitPrice) != f.UnitPrice.ToDouble() ||
                    differs(old.price, row.price, 0) || old.flag != row.flag)
                    restated.push_back(row);
                continue;
            }
            goneAt.push_back(*found);
            fresh.push_back(row);
        }
        // Rows no movement named belong to lines the document no longer has.
        for (int i = 0; i < int(stored.size()); ++i)
            if (!named.contains(i))
                goneAt.push_back(i);
        std::sort(goneAt.begin(), goneAt.end());
        std::vector<FlowRow> gone;
        for (int i : goneAt)
            gone.push_back(stored[i]);
        for (const FlowRow& row : restated)
            s.Execute(
                QStringLiteral("UPDATE BillLineFlow SET UnitID = :UnitID, UnitPrice = :UnitPrice,"
                               " UnitQty = :UnitQty, Price = :Price, InOutFlag = :Flag"
                               " WHERE LineFlowID = :LineFlowID"),
                TqmParameters()
                    .Add(QStringLiteral("UnitID"), row.unitID)
                    .Add(QStringLiteral("UnitPrice"), row.unitPrice)
                    .Add(QStringLiteral("UnitQty"), row.unitQty)
                    .Add(QStringLiteral("Price"), row.price)
                    .Add(QStringLiteral("Flag"), row.flag)
                    .Add(kLineFlowID, row.id));
        // New rows carry the product's average until the cost run prices
        // them, as their balance price and, but for a purchase's own price,
        // as their cost price (成本单价): the average of the last cost run,
        // none before the first, never a sale's selling price.
        const QHash<QString, double> averages = averagesOf(s, gone, fresh);
        const bool ownPrice = bringsOwnPrice(entryTypeID);
        for (FlowRow& row : fresh) {
            if (row.balPrice == 0)
                row.balPrice = averages.value(row.productID);
            if (!ownPrice)
                row.price = averages.value(row.productID);
        }
        changeLedger(s, entryTypeID, gone, fresh, averages);
        if (!restated.empty()) {
            CostPlaces places;
            for (const FlowRow& row : restated)
                places.add(row);
            places.write(s);
        }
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
                                    const QDateTime& docDate, const QString& productID,
                                    bool keepOwn)
{
    return entryDayPhase(session(), entryID, entryTypeID, dayOf(docDate), productID, keepOwn);
}

void TStockService::SetEntryLinePhases(const QString& entryID, const QString& entryTypeID,
                                       const QHash<QString, int>& linePhases)
{
    changeEntryRows(entryID, entryTypeID, linePhases);
}

TqmDataSetPtr TStockService::GetLastBalStockItem(const QString& stockID, const QString& productID,
                                                 const QString& docNo, const QDateTime& docDate,
                                                 const QString& entryType, const QString& entryID,
                                                 bool anew)
{
    TqmSession& s = session();
    const RowPos bound = documentPosition(entryID, entryType, docNo, docDate, productID, anew);
    TqmDataSetPtr last = lastRowBefore(s, productID, stockID, bound);
    if (!anew || entryID.isEmpty() || last->IsEmpty())
        return last;
    // Saved again, the document's rows of the goods go where it stands
    // anew: what they move now, before that place, is not in its books.
    TqmParameters p;
    bindRowPos(p, QStringLiteral("B"), bound);
    p.Add(kEntryID, entryID)
        .Add(kEntryTypeID, entryType)
        .Add(kProductID, productID)
        .Add(kStockID, stockID);
    const double own = VarToDouble(s.ExecQueryScale(
        // The document's own rows are found by its ID: the goods and the
        // room are matched on those rows alone (COALESCE keeps SQLite from
        // reading the goods' whole ledger before that place by them).
        QStringLiteral("SELECT COALESCE(SUM(F.Qty), 0) FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE F.EntryID = :EntryID AND F.EntryTypeID = :EntryTypeID"
                       " AND COALESCE(F.ProductID, '') = :ProductID"
                       " AND COALESCE(F.StockID, '') = :StockID AND ") +
            kFPos + QStringLiteral(" < ") + rowPosParams(QStringLiteral("B")),
        p));
    if (std::abs(own) < kNoQuantity)
        return last;
    last->First();
    QVariantList row;
    for (int c = 0; c < last->FieldCount(); ++c)
        row.append(last->ValueAt(0, c));
    for (const QString& column : {QStringLiteral("BalStockQty"), QStringLiteral("BalQty")}) {
        const int c = last->FieldIndex(column);
        row[c] = ledgerQty(VarToDouble(row[c]) - own);
    }
    return std::make_unique<TqmDataSet>(last->Columns(), QList<QVariantList>{row}, true);
}

TqmDataSetPtr TStockService::GetLastBalItem(const QString& productID, const QString& docNo,
                                            const QDateTime& docDate, const QString& entryType,
                                            const QString& entryID)
{
    return lastRowBefore(session(), productID, std::nullopt,
                         documentPosition(entryID, entryType, docNo, docDate, productID));
}

bool TStockService::RebuildBillLineFlow()
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        // No station posts meanwhile: every posting shares this lock.
        takeWholeLedger(s);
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
        std::vector<int> absent;
        QStringList products;
        for (int r = 0; r < missing->RecordCount(); ++r) {
            const auto at = [&](int c) { return missing->ValueAt(r, c); };
            if (inLedger.contains(keyOf(at(0), at(1), at(2), at(3))))
                continue;
            absent.push_back(r);
            products.append(VarToString(at(6)));
        }
        // Like a posting's, each row is costed at the product's last average
        // (a receipt's at its own price) until the cost run prices it.
        const QHash<QString, double> averages = ledgerAverages(s, products);
        for (const int r : absent) {
            const auto at = [&](int c) { return missing->ValueAt(r, c); };
            const int factor = VarToInt(at(11));
            if (factor == 0)
                raiseNoFactor(VarToString(at(6)), VarToString(at(7)));
            const double quantity = VarToDouble(at(9));
            const TqmCurrency price = VarToCurrency(at(10));
            const QString entryTypeID = VarToString(at(2));
            const double average = averages.value(VarToString(at(6)));
            const QString rowID = s.GetEntityNextID(QStringLiteral("BillLineFlow"));
            // A missing row joins its document's rows of the day; a document
            // missing whole takes the place the upgrade gave the rows of the
            // books before the phases: a count after the day's movements.
            s.Execute(
                QStringLiteral("INSERT INTO BillLineFlow (LineFlowID, EntryLineID, EntryID,"
                               " EntryTypeID, DocNo, DocDate, DayPhase, ProductID, UnitID,"
                               " UnitPrice, UnitQty, Price, Qty, StockID, InOutFlag,"
                               " BalPrice) VALUES"
                               " (:LineFlowID, :EntryLineID, :EntryID, :EntryTypeID,"
                               " :DocNo, :DocDate, COALESCE((SELECT MIN(G.DayPhase)"
                               " FROM BillLineFlow G WHERE G.EntryID = :EntryID"
                               " AND G.EntryTypeID = :EntryTypeID"
                               " AND G.DocDate = :DocDate), :DayPhase), :ProductID,"
                               " :UnitID, :UnitPrice, :UnitQty, :Price, :Qty, :StockID,"
                               " :InOutFlag, :BalPrice)"),
                TqmParameters()
                    .Add(kLineFlowID, rowID)
                    .Add(kEntryLineID, at(0))
                    .Add(kEntryID, at(1))
                    .Add(kEntryTypeID, entryTypeID)
                    .Add(kDocNo, VarToString(at(4)))
                    .Add(kDocDate, dayOf(VarToDateTime1(at(5))))
                    .Add(kDayPhase, isCount(entryTypeID) ? 1 : 0)
                    .Add(kProductID, at(6))
                    .Add(QStringLiteral("UnitID"), at(7))
                    .Add(QStringLiteral("UnitPrice"), QVariant::fromValue(price))
                    .Add(QStringLiteral("UnitQty"), quantity)
                    .Add(QStringLiteral("Price"), bringsOwnPrice(entryTypeID)
                                                      ? RoundToEx(price.ToDouble() / factor, -4)
                                                      : average)
                    .Add(QStringLiteral("Qty"), ledgerQty(quantity * factor))
                    .Add(kStockID, VarToString(at(8)))
                    .Add(kInOutFlag, VarToInt(at(3)))
                    .Add(QStringLiteral("BalPrice"), average));
        }
        // What the rows move, every count's difference among them, as a
        // posting would have left it.
        rebuildQuantities(s);
    });
    return true;
}

void TStockService::RestoreLedgerFigures(TqmSession& book)
{
    takeWholeLedger(book);
    rebuildQuantities(book);
    keepEveryAverage(book);
}

bool TStockService::RebuildLedgerQuantities()
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        takeWholeLedger(s);
        rebuildQuantities(s);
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
    return costWalk(session(), productID,
                    beforeDocument(startDate, dayPhase, entryCalcOrder, docNo));
}

bool TStockService::CalculateAllProductCost(bool isAllUnCloseData)
{
    TqmSession& s = session();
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
    return balanceBefore(session(), productID, stockID,
                         beforeDocument(startDate, dayPhase, entryCalcOrder, docNo));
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
// Reading the balances

QString TStockService::LedgerBalanceSql(const QString& flowAlias, const QString& column)
{
    const bool room = column.compare(QStringLiteral("BalStockQty"), Qt::CaseInsensitive) == 0;
    if (!room && column.compare(QStringLiteral("BalQty"), Qt::CaseInsensitive) != 0)
        throw TqmException(QStringLiteral("库存流水没有结存列 %1").arg(column));
    const QString alias = flowAlias + QLatin1Char('.');
    return balanceSql(alias + kProductID,
                      room ? std::optional<QString>(alias + kStockID) : std::nullopt,
                      alias + kDocDate, dayPosOf(flowAlias), true);
}

namespace {

// The days of a product's room (or of every room) a report read rows of.
struct Span {
    QDateTime from;
    QDateTime last;
};
using Spans = std::map<std::pair<QString, QString>, Span>;

// Rows of a VALUES list for count items, a block of up to 100 a statement:
// row(i, n, p) gives item i's row, its parameters named with the suffix n
// and bound into p (the block's); run(values, p) runs the block's statement.
void forValueBlocks(size_t count,
                    const std::function<QString(size_t, const QString&, TqmParameters&)>& row,
                    const std::function<void(const QStringList&, TqmParameters&)>& run)
{
    constexpr size_t kBlock = 100;
    for (size_t from = 0; from < count; from += kBlock) {
        TqmParameters p;
        QStringList values;
        for (size_t i = 0; i < std::min(kBlock, count - from); ++i)
            values.append(row(from + i, QString::number(i), p));
        run(values, p);
    }
}

// The running balance after every ledger row of the spans (by its key), in
// each product's room (room) or over every room (spans of the room ''):
// each span's rows read in ledger order from the balance before its first
// day (the sums of the periods before it), a block of spans a statement.
QHash<QString, double> runningBalances(TqmSession& s, const Spans& spans, bool room)
{
    QHash<QString, double> balances;
    const std::vector<std::pair<Spans::key_type, Span>> list(spans.begin(), spans.end());
    QString docNo = s.Dialect().FastSortTerms(QStringLiteral("G.DocNo"), QString());
    if (docNo.isEmpty())
        docNo = QStringLiteral("G.DocNo");
    forValueBlocks(
        list.size(),
        [&](size_t i, const QString& n, TqmParameters& p) {
            const auto& [key, span] = list[i];
            p.Add(QStringLiteral("N") + n, static_cast<int>(i))
                .Add(QStringLiteral("P") + n, key.first)
                .Add(QStringLiteral("S") + n, key.second)
                .Add(QStringLiteral("F") + n, span.from)
                .Add(QStringLiteral("L") + n, span.last);
            return QStringLiteral("(CAST(:N%1 AS INTEGER), CAST(:P%1 AS VARCHAR(32)),"
                                  " CAST(:S%1 AS VARCHAR(32)), %2, %3)")
                .arg(n, timestampParam(s, QStringLiteral("F") + n),
                     timestampParam(s, QStringLiteral("L") + n));
        },
        [&](const QStringList& values, TqmParameters& p) {
            // Each span with the balance before its first day, worked out once.
            const QString spansSql =
                QStringLiteral("WITH V0 (N, ProductID, StockID, FromDay, LastDay) AS (VALUES %1),"
                               " V AS MATERIALIZED (SELECT V0.N, V0.ProductID, V0.StockID,"
                               " V0.FromDay, V0.LastDay, %2 AS Opening FROM V0) ")
                    .arg(values.join(QStringLiteral(", ")),
                         periodsBeforeSql(QStringLiteral("V0.ProductID"),
                                          QStringLiteral("V0.StockID"),
                                          QStringLiteral("V0.FromDay")));
            const QString span =
                QStringLiteral("G.ProductID = V.ProductID%1 AND G.DocDate >= V.FromDay"
                               " AND G.DocDate <= V.LastDay")
                    .arg(room ? QStringLiteral(" AND G.StockID = V.StockID") : QString());
            const QString ledgerOrder =
                QStringLiteral(
                    "G.DocDate, G.DayPhase, E.CostCalcOrder, %1, G.EntryLineID, G.LineFlowID")
                    .arg(docNo);
            // PostgreSQL runs each span's rows up on its own, in memory (one sort
            // of every span's rows together spills to disk); SQLite runs a window
            // a row at a time at a cost beyond the sort's, so its rows come in
            // ledger order and run up here.
            const bool serverRuns = s.Dialect().Engine() == TqmDbEngine::PostgreSQL;
            const QString sql =
                serverRuns
                    ? QStringLiteral("SELECT V.N, G.LineFlowID, V.Opening + G.Run FROM V CROSS JOIN"
                                     " LATERAL (SELECT G.LineFlowID, SUM(G.Qty) OVER"
                                     " (ORDER BY %1 ROWS UNBOUNDED PRECEDING) AS Run"
                                     " FROM BillLineFlow G JOIN EntryType E"
                                     " ON E.EntryTypeID = G.EntryTypeID WHERE %2 OFFSET 0) G")
                          .arg(ledgerOrder, span)
                    : QStringLiteral("SELECT V.N, G.LineFlowID, G.Qty, V.Opening FROM V%1"
                                     " JOIN EntryType E ON E.EntryTypeID = G.EntryTypeID"
                                     " ORDER BY V.N, %2")
                          .arg(s.Dialect().JoinRowByRow(QStringLiteral("BillLineFlow"),
                                                        QStringLiteral("G"), span),
                               ledgerOrder);
            int at = -1;
            double running = 0;
            s.ForEachRow(spansSql + sql, p, [&](const QVariantList& v) {
                if (serverRuns) {
                    balances.insert(VarToString(v[1]), VarToDouble(v[2]));
                    return;
                }
                const int n = VarToInt(v[0]);
                if (n != at) {
                    at = n;
                    running = VarToDouble(v[3]);
                }
                running += VarToDouble(v[2]);
                balances.insert(VarToString(v[1]), running);
            });
        });
    return balances;
}

// The number of terms a report's order has before the rows' day, when the
// terms from the day on are the ledger's order: the day ascending, then
// within the day as the ledger sorts its rows, up to their key (so the rows
// of a product's room come in the ledger's order wherever the terms before
// the day hold one value in all of them); -1 when the order is another, or
// a term before the day is not read in the rows (its values unknown). The
// cost order must be that of the rows' own entry type: of an alias the FROM
// text joins on the row's kind and nothing else.
int termsBeforeLedgerOrder(const QList<TqmReportRowFigures::OrderTerm>& order, const QString& alias,
                           const QString& from)
{
    const auto rowsKind = [&](const QString& expression) {
        const QString by = expression.section(QLatin1Char('.'), 0, 0).trimmed();
        const QString x = QRegularExpression::escape(by);
        const QString a = QRegularExpression::escape(alias);
        const QRegularExpression join(
            QStringLiteral("\\bJOIN\\s+EntryType\\s+(AS\\s+)?%1\\s+ON\\s+(%1\\.EntryTypeID\\s*="
                           "\\s*%2\\.EntryTypeID|%2\\.EntryTypeID\\s*=\\s*%1\\.EntryTypeID)"
                           "(?!\\s*(AND|OR)\\b)(?!\\w)")
                .arg(x, a),
            QRegularExpression::CaseInsensitiveOption);
        return join.match(from).hasMatch();
    };
    // A column of the alias given, or of any alias.
    const auto is = [](QString expression, const QString& column, const QString& of) {
        expression.remove(QLatin1Char(' '));
        if (!expression.endsWith(QLatin1Char('.') + column, Qt::CaseInsensitive))
            return false;
        const QString by = expression.left(expression.size() - column.size() - 1);
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        return of.isEmpty() ? name.match(by).hasMatch() : by.compare(of, Qt::CaseInsensitive) == 0;
    };
    for (int day = 0; day < order.size(); ++day) {
        if (!is(order[day].Expression, kDocDate, alias)) {
            if (order[day].Column < 0)
                return -1;
            continue;
        }
        // The cost order is the row's entry type's, whatever its alias.
        const QList<std::pair<QString, QString>> within{
            {kDocDate, alias},
            {QStringLiteral("DayPhase"), alias},
            {QStringLiteral("CostCalcOrder"), QString()},
            {QStringLiteral("DocNo"), alias},
            {QStringLiteral("EntryLineID"), alias},
            {kLineFlowID, alias}};
        for (int i = 0; i < within.size(); ++i) {
            const int at = day + i;
            if (at >= order.size() || order[at].Descending ||
                !is(order[at].Expression, within[i].first, within[i].second) ||
                (within[i].second.isEmpty() && !rowsKind(order[at].Expression)))
                return -1;
        }
        return day;
    }
    return -1;
}

// For runs of a product's room (or of the product) a report read, each
// given by its number and its first and last row's keys: the balance before
// the first row and how many ledger rows there are from the first to the
// last, both counted. wholeDays: the balance before the first row's day and
// the rows of the days from the first's to the last's, which are those
// figures where the run holds every row of its days (then the count is the
// run's), read from the period sums and an index alone.
QString runOpeningsSql(bool room, bool wholeDays, const QStringList& values)
{
    const QString stock = room ? QStringLiteral(" AND G.StockID = V.StockID") : QString();
    const QString days =
        QStringLiteral("(SELECT COUNT(*) FROM BillLineFlow G WHERE G.ProductID = V.ProductID%1"
                       " AND G.DocDate >= FA.DocDate AND G.DocDate <= FB.DocDate)")
            .arg(stock);
    const QString first = QStringLiteral("FA");
    const QString last = QStringLiteral("FB");
    QString opening, count;
    if (wholeDays) {
        opening = periodsBeforeSql(QStringLiteral("V.ProductID"),
                                   room ? QStringLiteral("V.StockID") : QStringLiteral("''"),
                                   QStringLiteral("FA.DocDate"));
        count = days;
    } else {
        const QString dayRows =
            QStringLiteral("(SELECT COUNT(*) FROM BillLineFlow G JOIN EntryType GE"
                           " ON GE.EntryTypeID = G.EntryTypeID WHERE G.ProductID = V.ProductID%1"
                           " AND G.DocDate = %2.DocDate AND (G.DayPhase, GE.CostCalcOrder,"
                           " G.DocNo, G.EntryLineID, G.LineFlowID) %3 %4)");
        opening =
            balanceSql(QStringLiteral("V.ProductID"),
                       room ? std::optional<QString>(QStringLiteral("V.StockID")) : std::nullopt,
                       QStringLiteral("FA.DocDate"), dayPosOf(first), false);
        count = days + QStringLiteral(" - ") +
                dayRows.arg(stock, first, QStringLiteral("<"), dayPosOf(first)) +
                QStringLiteral(" - ") +
                dayRows.arg(stock, last, QStringLiteral(">"), dayPosOf(last));
    }
    return QStringLiteral("WITH V (N, ProductID, StockID, A, B) AS (VALUES %1)"
                          " SELECT V.N, %2, %3 FROM V"
                          " JOIN BillLineFlow FA ON FA.LineFlowID = V.A"
                          " JOIN BillLineFlow FB ON FB.LineFlowID = V.B")
        .arg(values.join(QStringLiteral(", ")), opening, count);
}

// Fills the ledger's balances into the rows a report read (their product,
// room, day, key and quantity carried, in that order): what every room
// (BalQty) or the row's room (BalStockQty) held after the row.
//
// Where the report reads the rows of a room in the ledger's order
// (termsBeforeLedgerOrder) and leaves none of the ledger's rows between its
// first and last row of the room out, their balances run up from the
// balance before the first over the rows' own quantities: one small
// statement for all the rooms read checks the rows left out and reads
// those balances. The rows of any other room are read again from the
// ledger: each product's room (or every room) once, from the earliest day
// the report shows of it to the latest, every ledger row of those days
// counting, in the ledger's order.
void fillLedgerBalances(TqmSession& s, const TqmReportRowFigures::Rows& read,
                        const QList<std::pair<QString, int>>& figures)
{
    TqmDataSet& rows = read.Data;
    const QList<int>& carried = read.Carried;
    const int before = termsBeforeLedgerOrder(read.Order, read.Alias, read.From);
    // Days compared by their date and time as read: no time zone asked.
    const auto earlier = [](const QDateTime& a, const QDateTime& b) {
        return a.date() < b.date() || (a.date() == b.date() && a.time() < b.time());
    };
    for (const auto& [column, into] : figures) {
        const bool room = column.compare(QStringLiteral("BalStockQty"), Qt::CaseInsensitive) == 0;
        // The rows read of each product's room (or product), in the order
        // read.
        struct Run {
            int first = -1;
            int last = -1;
            int count = 0;
            bool inLedgerOrder = false;
            bool runsUp = false;
            double balance = 0;
        };
        std::vector<Run> runs;
        std::map<std::pair<QString, QString>, int> runOf;
        std::vector<int> rowRun(static_cast<size_t>(rows.RecordCount()), -1);
        QVariant lastProduct, lastRoom;
        int at = -1;
        for (int r = 0; r < rows.RecordCount(); ++r) {
            // A row without its day is in no period and before no other:
            // its balance is none.
            if (rows.ValueAt(r, carried[2]).isNull())
                continue;
            // The rows of a room mostly follow one another.
            QVariant product = rows.ValueAt(r, carried[0]);
            QVariant stock = room ? rows.ValueAt(r, carried[1]) : QVariant();
            if (at < 0 || product != lastProduct || stock != lastRoom) {
                const auto [found, added] = runOf.try_emplace(
                    {VarToString(product), VarToString(stock)}, static_cast<int>(runs.size()));
                if (added)
                    runs.push_back(Run{r, r, 0, before >= 0});
                at = found->second;
                lastProduct = std::move(product);
                lastRoom = std::move(stock);
            }
            Run& run = runs[static_cast<size_t>(at)];
            rowRun[static_cast<size_t>(r)] = at;
            // In the ledger's order only while the terms before the day hold
            // one value and no row comes twice.
            if (run.count > 0 && run.inLedgerOrder) {
                bool same = rows.ValueAt(r, carried[3]) != rows.ValueAt(run.last, carried[3]);
                for (int t = 0; same && t < before; ++t) {
                    const int c = read.Order[t].Column;
                    same = rows.ValueAt(r, c) == rows.ValueAt(run.first, c);
                }
                run.inLedgerOrder = same;
            }
            run.last = r;
            ++run.count;
        }
        // The balance before each room's rows in the ledger's order, where
        // none is left out between its first and last: first where the rows
        // read hold whole days (mostly), then the others to the row.
        for (const bool wholeDays : {true, false}) {
            std::vector<int> ordered;
            for (size_t i = 0; i < runs.size(); ++i)
                if (runs[i].inLedgerOrder && !runs[i].runsUp)
                    ordered.push_back(static_cast<int>(i));
            forValueBlocks(
                ordered.size(),
                [&](size_t i, const QString& n, TqmParameters& p) {
                    const Run& run = runs[static_cast<size_t>(ordered[i])];
                    p.Add(QStringLiteral("N") + n, ordered[i])
                        .Add(QStringLiteral("P") + n,
                             VarToString(rows.ValueAt(run.first, carried[0])))
                        .Add(QStringLiteral("S") + n,
                             room ? VarToString(rows.ValueAt(run.first, carried[1])) : QString())
                        .Add(QStringLiteral("A") + n,
                             VarToString(rows.ValueAt(run.first, carried[3])))
                        .Add(QStringLiteral("B") + n,
                             VarToString(rows.ValueAt(run.last, carried[3])));
                    return QStringLiteral("(CAST(:N%1 AS INTEGER), CAST(:P%1 AS VARCHAR(32)),"
                                          " CAST(:S%1 AS VARCHAR(32)), CAST(:A%1 AS VARCHAR(32)),"
                                          " CAST(:B%1 AS VARCHAR(32)))")
                        .arg(n);
                },
                [&](const QStringList& values, TqmParameters& p) {
                    s.ForEachRow(runOpeningsSql(room, wholeDays, values), p,
                                 [&](const QVariantList& v) {
                                     Run& run = runs[static_cast<size_t>(VarToInt(v[0]))];
                                     run.runsUp = VarToInt(v[2]) == run.count;
                                     run.balance = VarToDouble(v[1]);
                                 });
                });
        }
        // The days of the rooms read again: from the earliest the report
        // shows to the latest.
        Spans again;
        for (int r = 0; r < rows.RecordCount(); ++r) {
            const int of = rowRun[static_cast<size_t>(r)];
            if (of < 0 || runs[static_cast<size_t>(of)].runsUp)
                continue;
            const QDateTime day = VarToDateTime1(rows.ValueAt(r, carried[2]));
            const auto [span, added] =
                again.try_emplace({VarToString(rows.ValueAt(r, carried[0])),
                                   room ? VarToString(rows.ValueAt(r, carried[1])) : QString()},
                                  Span{day, day});
            if (added)
                continue;
            if (earlier(day, span->second.from))
                span->second.from = day;
            if (earlier(span->second.last, day))
                span->second.last = day;
        }
        const QHash<QString, double> balances = runningBalances(s, again, room);
        for (int r = 0; r < rows.RecordCount(); ++r) {
            const int of = rowRun[static_cast<size_t>(r)];
            double balance = 0;
            if (of >= 0) {
                Run& run = runs[static_cast<size_t>(of)];
                if (run.runsUp) {
                    run.balance += VarToDouble(rows.ValueAt(r, carried[4]));
                    balance = run.balance;
                } else {
                    balance = balances.value(VarToString(rows.ValueAt(r, carried[3])));
                }
            }
            rows.SetReadValue(r, into, ledgerQty(balance));
        }
    }
}

bool isBalanceColumn(const QString& column)
{
    return column.compare(QStringLiteral("BalQty"), Qt::CaseInsensitive) == 0 ||
           column.compare(QStringLiteral("BalStockQty"), Qt::CaseInsensitive) == 0;
}

// The stock reports read the ledger's balances as they stand: through the
// balance expression where they group or sort by them, else filled in once
// their rows are read.
[[maybe_unused]] const bool g_ledgerBalanceForReports = [] {
    TqmReportFieldExpressions::Register(QStringLiteral("LedgerBalance"), [](const QString& alias,
                                                                            const QString& column) {
        return isBalanceColumn(column) ? TStockService::LedgerBalanceSql(alias, column) : QString();
    });
    TqmReportRowFigures::Register(
        QStringLiteral("LedgerBalance"),
        TqmReportRowFigures::Source{QStringLiteral("CAST(NULL AS DOUBLE PRECISION)"),
                                    [](const QString& alias) {
                                        const QString a = alias + QLatin1Char('.');
                                        return QStringList{a + kProductID, a + kStockID,
                                                           a + kDocDate, a + kLineFlowID,
                                                           a + QStringLiteral("Qty")};
                                    },
                                    [](TqmSession& s, const TqmReportRowFigures::Rows& rows,
                                       const QList<std::pair<QString, int>>& figures) {
                                        fillLedgerBalances(s, rows, figures);
                                    }});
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
