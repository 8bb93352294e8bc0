// What a posting costs now that every posting keeps the quantities whole in
// its own transaction (TStockService::PostBillLileFlows): the ledger rows
// written, what they move into the sums of their day, month and year, the
// room's next count or its stock on hand. Measured on a book of a busy year:
// 200 stock products in two rooms, 50,000 ledger rows spread over 2026, and
// a posting on the last day:
//
// - the stock movements of a checkout: a bill of 20 lines of stock-tracked
//   dishes (drinks and the like; the raw materials of recipes go out with
//   the day's consumption issue, not with the bill);
// - a purchase receipt of 50 lines through TReceiveService::SaveReceive
//   (header, lines and their postings);
// - the same receipt dated 30 and 365 days back.
//
// The baseline, timed in the same loop on the same connection, is the least
// such a posting could write: the same ledger rows inserted raw through
// QtSql, prepared once, and each room's stock on hand moved by the posted
// quantity with one UPDATE per line, in one transaction (the receipt adds
// its header and lines). The ratio says what keeping the quantities adds.
//
// And on a book of a busier year, 16,000 ledger rows a product (50 products
// in two rooms, 800,000 rows): what a receipt dated 30 and 365 days back
// costs the station that saves it (3 and 50 lines), and what a sale at a
// till, on a connection of its own, waits while another station saves such
// receipts one after another, the costs run by hand or by the cost thread.
#include "BenchBook.h"
#include "BenchStock.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmCurrency.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kProducts = 200;
constexpr int kLedgerRows = 50000;
constexpr int kBillLines = 20;
constexpr int kReceiptLines = 50;
const QDateTime kLastDay(QDate(2026, 12, 31), QTime(0, 0));

QString productOf(int i)
{
    return QStringLiteral("PS%1").arg(i % kProducts);
}

// The products, their rooms' stock on hand, and the year's ledger: a receipt
// every tenth row, sales between, in order of day and number.
void fillYear(TqmSession& s)
{
    s.BeginTrans();
    AddRoomsAndProducts(s, kProducts, productOf);
    for (int i = 0; i < kProducts; ++i) {
        const QString id = productOf(i);
        for (const char* room : {"A", "B"})
            s.Execute("INSERT INTO InventoryItem (ProductID, StockID, Quantity, Price)"
                      " VALUES (:ID, :S, 1000, 5)",
                      TqmParameters().Add("ID", id).Add("S", QString::fromLatin1(room)));
    }
    // A block of rows per statement.
    constexpr int kBlock = 200;
    const QDate first(2026, 1, 1);
    for (int from = 0; from < kLedgerRows; from += kBlock) {
        QStringList values;
        TqmParameters p;
        for (int i = from; i < from + kBlock && i < kLedgerRows; ++i) {
            const QString n = QString::number(i);
            const bool receipt = i % 10 == 0;
            values.append(QStringLiteral("(:F%1, :E%1, :L%1, :T%1, :N%1, :D%1, :S%1, :P%1, :U%1,"
                                         " :UP%1, :Q%1, :Q%1, :UP%1, :IO%1)")
                              .arg(n));
            p.Add("F" + n, QStringLiteral("F%1").arg(i + 1000000));
            p.Add("E" + n, QStringLiteral("E%1").arg(i / 20 + 1000000));
            p.Add("L" + n, QStringLiteral("L%1").arg(i + 1000000));
            p.Add("T" + n, receipt ? QStringLiteral("RECEIVE") : QStringLiteral("DINING_BILL"));
            p.Add("N" + n, QStringLiteral("D%1").arg(i / 20 + 1000000));
            p.Add("D" + n, QDateTime(first.addDays(static_cast<qint64>(i) * 365 / kLedgerRows),
                                     QTime(0, 0)));
            p.Add("S" + n, i % 3 == 0 ? QStringLiteral("B") : QStringLiteral("A"));
            p.Add("P" + n, productOf(i / 7));
            p.Add("U" + n, productOf(i / 7) + "U");
            p.Add("UP" + n, receipt ? 6.5 : 0.0);
            p.Add("Q" + n, receipt ? 24.0 : -1.0);
            p.Add("IO" + n, receipt ? 0 : 1);
        }
        s.Execute(QStringLiteral("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID,"
                                 " EntryTypeID, DocNo, DocDate, StockID, ProductID, UnitID,"
                                 " UnitPrice, UnitQty, Qty, Price, InOutFlag) VALUES ") +
                      values.join(QStringLiteral(", ")),
                  p);
    }
    s.CommitTrans();
    // What the rows move, as postings leave it.
    TStockService::RebuildLedgerQuantities();
}

// The movements of one posting: lines of distinct products (named by
// product) from the n-th on, into (receipt) or out of (sale) room A.
QList<TBillLineFlow> movements(const QString& entryID, const QString& entryType,
                               const QString& docNo, int lines, int firstProduct, bool in,
                               QString (*product)(int) = productOf)
{
    QList<TBillLineFlow> flows;
    for (int i = 0; i < lines; ++i) {
        TBillLineFlow f;
        f.EntryID = entryID;
        f.EntryLineID = QStringLiteral("%1-%2").arg(entryID).arg(i);
        f.EntryTypeID = entryType;
        f.DocDate = kLastDay;
        f.DocNo = docNo;
        f.ProductID = product(firstProduct + i);
        f.UnitID = f.ProductID + "U";
        f.UnitPrice = TqmCurrency::FromDouble(in ? 6.5 : 18);
        f.UnitQty = in ? 12 : -1;
        f.StockID = QStringLiteral("A");
        f.InOutFlag = !in;
        flows.append(f);
    }
    return flows;
}

// ---- the least a posting writes, raw

struct RawPosting {
    explicit RawPosting(TqmSession& s)
        : dialect(s.Dialect())
        , tx(s.Database())
        , flow(s.Database())
        , onHand(s.Database())
        , head(s.Database())
        , line(s.Database())
    {
        flow.prepare(QStringLiteral(
            "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
            " DocDate, StockID, ProductID, UnitID, UnitPrice, UnitQty, Qty, Price, InOutFlag)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        onHand.prepare(QStringLiteral("UPDATE InventoryItem SET Quantity = Quantity + ?"
                                      " WHERE ProductID = ? AND StockID = ?"));
        head.prepare(QStringLiteral("INSERT INTO Receive (ReceiveID, DocNo, DocDate, StockID,"
                                    " EntryTypeID, Amount) VALUES (?, ?, ?, 'A', 'RECEIVE', ?)"));
        line.prepare(QStringLiteral("INSERT INTO ReceiveLine (ReceiveLineID, ReceiveID,"
                                    " ProductID, UnitID, Quantity, Price, Amount)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    }

    void run(TqmSession& s, const QList<TBillLineFlow>& flows, bool withDocument)
    {
        if (!tx.exec(dialect.BeginTransactionSql()))
            qFatal("raw begin failed: %s", qPrintable(tx.lastError().text()));
        const TBillLineFlow& first = flows.first();
        if (withDocument) {
            for (const QVariant& v : {QVariant(first.EntryID), QVariant(first.DocNo),
                                      dialect.ToDb(first.DocDate), QVariant(78.0 * flows.size())})
                head.addBindValue(v);
            exec(head);
            for (const TBillLineFlow& f : flows) {
                for (const QVariant& v :
                     {QVariant(f.EntryLineID), QVariant(f.EntryID), QVariant(f.ProductID),
                      QVariant(f.UnitID), QVariant(f.UnitQty),
                      dialect.ToDb(QVariant::fromValue(f.UnitPrice)), QVariant(78.0)})
                    line.addBindValue(v);
                exec(line);
            }
        }
        for (const TBillLineFlow& f : flows) {
            for (const QVariant& v :
                 {QVariant(s.GetEntityNextID("BillLineFlow")), QVariant(f.EntryID),
                  QVariant(f.EntryLineID), QVariant(f.EntryTypeID), QVariant(f.DocNo),
                  dialect.ToDb(f.DocDate), QVariant(f.StockID), QVariant(f.ProductID),
                  QVariant(f.UnitID), dialect.ToDb(QVariant::fromValue(f.UnitPrice)),
                  QVariant(f.UnitQty), QVariant(f.UnitQty), QVariant(f.UnitPrice.ToDouble()),
                  QVariant(f.InOutFlag ? 1 : 0)})
                flow.addBindValue(v);
            exec(flow);
            onHand.addBindValue(f.UnitQty);
            onHand.addBindValue(f.ProductID);
            onHand.addBindValue(f.StockID);
            exec(onHand);
        }
        if (!tx.exec(QStringLiteral("COMMIT")))
            qFatal("raw commit failed: %s", qPrintable(tx.lastError().text()));
    }

    static void exec(QSqlQuery& q)
    {
        if (!q.exec())
            qFatal("raw posting failed: %s", qPrintable(q.lastError().text()));
    }

    const TqmSqlDialect& dialect;
    QSqlQuery tx, flow, onHand, head, line;
};

// Times a posting of the service against the raw one, a new document of each
// per iteration: prepare(n) readies the n-th document and hands back its
// posting, raw(n) posts the raw one.
void timeAgainstRaw(benchmark::State& state, const QDateTime& now, const char* name, int lines,
                    const std::function<std::function<void()>(int n)>& prepare,
                    const std::function<void(RawPosting& raw, int n)>& rawPost)
{
    TqmClock::SetFixedNow(now);
    if (!UseBenchBook(state, fillYear))
        return;
    RawPosting raw(*TqmSession::GetSession());
    double serviceNs = 0, rawNs = 0;
    int n = 0;
    for (auto _ : state) {
        const std::function<void()> post = prepare(n);
        const auto t0 = std::chrono::steady_clock::now();
        post();
        const auto t1 = std::chrono::steady_clock::now();
        rawPost(raw, n);
        const auto t2 = std::chrono::steady_clock::now();
        serviceNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    SetRatioCounters(state, name, serviceNs, "raw_ms", rawNs);
    state.counters["per_line_ms"] = serviceNs / state.iterations() / lines / 1e6;
}

QString numbered(const char* prefix, int n)
{
    return QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(n, 4, 10, QLatin1Char('0'));
}

// ---- the checkout's movements

void BM_CheckoutPosting(benchmark::State& state)
{
    const QString type = QStringLiteral("DINING_BILL");
    timeAgainstRaw(
        state, QDateTime(kLastDay.date(), QTime(21, 0)), "posting_ms", kBillLines,
        [&](int n) -> std::function<void()> {
            const QString bill = numbered("XB", n);
            const QList<TBillLineFlow> flows =
                movements(bill, type, numbered("XS20261231", n), kBillLines, n * 7, false);
            return [bill, type, flows] {
                TqmSession& s = *TqmSession::GetSession();
                s.BeginTrans();
                TStockService::PostBillLileFlows(bill, type, flows);
                s.CommitTrans();
            };
        },
        [&](RawPosting& raw, int n) {
            raw.run(*TqmSession::GetSession(),
                    movements(numbered("YB", n), type, numbered("YS20261231", n), kBillLines,
                              n * 7 + 100, false),
                    false);
        });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_CheckoutPosting)->Iterations(50);

// A receipt of lines (50) dated the given days before the last day,
// numbered n, of the products named by product, ready to save.
std::function<void()> backdatedReceipt(int daysBack, int n, const QString& prefix,
                                       int lineCount = kReceiptLines,
                                       QString (*product)(int) = productOf)
{
    const QString type = QStringLiteral("RECEIVE");
    const QDateTime day = kLastDay.addDays(-daysBack);
    const QString docNo = numbered(qPrintable(prefix), n);
    TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
    head->Append();
    head->SetValue("DocNo", docNo);
    head->SetValue("DocDate", day);
    head->SetValue("StockID", "A");
    head->Post();
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(QString());
    for (const TBillLineFlow& f :
         movements(QString(), type, docNo, lineCount, n * 3, true, product)) {
        lines->Append();
        lines->SetValue("ProductID", f.ProductID);
        lines->SetValue("UnitID", f.UnitID);
        lines->SetValue("Quantity", f.UnitQty);
        lines->SetValue("Price", QVariant::fromValue(f.UnitPrice));
        lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(78)));
        lines->Post();
    }
    std::shared_ptr<TqmDataSet> h(head.release()), l(lines.release());
    return [h, l, type] {
        if (!TReceiveService::SaveReceive(h.get(), l.get(), type))
            qFatal("backdated receipt not saved");
    };
}

// ---- a purchase receipt of 50 lines

void BM_ReceiptPosting(benchmark::State& state)
{
    const QString type = QStringLiteral("RECEIVE");
    timeAgainstRaw(
        state, QDateTime(kLastDay.date(), QTime(9, 0)), "receipt_ms", kReceiptLines,
        [&](int n) { return backdatedReceipt(0, n, QStringLiteral("CG20261231")); },
        [&](RawPosting& raw, int n) {
            raw.run(*TqmSession::GetSession(),
                    movements(numbered("YR", n), type, numbered("YG20261231", n), kReceiptLines,
                              n * 3 + 100, true),
                    true);
        });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_ReceiptPosting)->Iterations(20);

// ---- a late delivery note: a receipt of 50 lines dated back

// The receipt's save alone, dated 30 and 365 days back, against the raw
// least a receipt writes.
void backdatedReceiptAgainstRaw(benchmark::State& state, int daysBack)
{
    const QString type = QStringLiteral("RECEIVE");
    timeAgainstRaw(
        state, QDateTime(kLastDay.date(), QTime(9, 0)), "receipt_ms", kReceiptLines,
        [&](int n) {
            return backdatedReceipt(daysBack, n, QStringLiteral("CGB%1-").arg(daysBack));
        },
        [&](RawPosting& raw, int n) {
            raw.run(*TqmSession::GetSession(),
                    movements(numbered(qPrintable(QStringLiteral("YR%1-").arg(daysBack)), n), type,
                              numbered(qPrintable(QStringLiteral("YG%1-").arg(daysBack)), n),
                              kReceiptLines, n * 3 + 100, true),
                    true);
        });
}
void BM_ReceiptDated30DaysBack(benchmark::State& state)
{
    backdatedReceiptAgainstRaw(state, 30);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_ReceiptDated30DaysBack)->Iterations(10);

void BM_ReceiptDated365DaysBack(benchmark::State& state)
{
    backdatedReceiptAgainstRaw(state, 365);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_ReceiptDated365DaysBack)->Iterations(10);

// ---- a busier year: 16,000 ledger rows a product (BenchStock.h)

// The cost thread runs as in the programs: woken by every posting with
// automatic costing, idle with manual costing.
struct CostThread {
    explicit CostThread(bool autoCosts = false)
    {
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = autoCosts;
        TCostCalcTaskThread::Start();
    }
    ~CostThread()
    {
        TCostCalcTaskThread::Stop();
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = false;
    }
};

// The mean, 95th percentile and worst of some times.
struct Spread {
    double mean = 0;
    double p95 = 0;
    double worst = 0;
};

Spread spreadOf(std::vector<double> times)
{
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double ms : times)
        sum += ms;
    return {sum / times.size(), times[std::min(times.size() - 1, times.size() * 95 / 100)],
            times.back()};
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A receipt of lines (3 or 50) dated the days given back on the busy year:
// what its save costs the station that saves it.
void BM_BusyYearReceiptDatedBack(benchmark::State& state)
{
    const int daysBack = static_cast<int>(state.range(1));
    const int lines = static_cast<int>(state.range(2));
    TqmClock::SetFixedNow(QDateTime(kLastDay.date(), QTime(9, 0)));
    if (!UseBenchBook(state, FillBusyYear, 1))
        return;
    CostThread costs;
    double total = 0, worst = 0;
    int n = 0;
    for (auto _ : state) {
        const std::function<void()> save =
            backdatedReceipt(daysBack, n++, QStringLiteral("CGR%1-%2-").arg(daysBack).arg(lines),
                             lines, BusyProductOf);
        const auto t0 = std::chrono::steady_clock::now();
        save();
        const double ms = msSince(t0);
        total += ms;
        worst = std::max(worst, ms);
    }
    state.counters["receipt_ms"] = total / std::max(1, n);
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_BusyYearReceiptDatedBack)
    ->ArgNames({"engine", "days_back", "lines"})
    ->ArgsProduct({{0, 1}, {30, 365}, {3, 50}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// A sale at the till (one line: a beer of quick service; or a checkout of
// 20 lines) on a connection of its own while another station saves receipts
// (3 or 50 lines) dated 30 or 365 days back, one after another, on the busy
// year, the costs run by hand or by the cost thread after every posting
// (whose cost runs then go on the whole time): what the till waits for.
// Reported: the sale alone (before the other station starts), during it
// (mean, 95th percentile and worst) and its wait, during less alone (which
// counts as waiting the time it shares the machine and the book's pages
// with the other station too); its turn, the time its transaction waited to
// begin (SQLite's writers take turns; PostgreSQL begins at once, the sale
// then waits only for rows a posting of its goods holds); and the other
// station's receipts and their time.
void BM_SaleDuringReceiptsDatedBack(benchmark::State& state)
{
    const int daysBack = static_cast<int>(state.range(1));
    const int receiptLines = static_cast<int>(state.range(2));
    const int saleLines = static_cast<int>(state.range(3));
    TqmClock::SetFixedNow(QDateTime(kLastDay.date(), QTime(21, 0)));
    if (!UseBenchBook(state, FillBusyYear, 1))
        return;
    CostThread costs(state.range(4) != 0);
    const QString type = QStringLiteral("DINING_BILL");
    static int bills = 0;
    // How long each sale waited to begin its transaction: its turn among the
    // writers of an SQLite book.
    std::vector<double> turns;
    auto sale = [&](int n) {
        const QString bill = QStringLiteral("XD%1").arg(++bills, 6, 10, QLatin1Char('0'));
        const QList<TBillLineFlow> flows =
            movements(bill, type, bill, saleLines, n * 7, false, BusyProductOf);
        TqmSession& s = *TqmSession::GetSession();
        const auto t0 = std::chrono::steady_clock::now();
        s.BeginTrans();
        turns.push_back(msSince(t0));
        TStockService::PostBillLileFlows(bill, type, flows);
        s.CommitTrans();
        return msSince(t0);
    };
    double alone = 0;
    constexpr int kAlone = 10;
    for (int n = 0; n < kAlone; ++n)
        alone += sale(n);
    alone /= kAlone;
    turns.clear();

    std::atomic<bool> stop{false};
    std::atomic<int> receipts{0};
    std::mutex timesLock;
    std::vector<double> receiptTimes;
    const int run = bills;
    std::thread station([&] {
        TqmClock::SetFixedNow(QDateTime(kLastDay.date(), QTime(9, 0)));
        for (int n = 0; !stop.load(); ++n) {
            const std::function<void()> save = backdatedReceipt(
                daysBack, n,
                QStringLiteral("CGD%1-%2-%3-").arg(daysBack).arg(receiptLines).arg(run),
                receiptLines, BusyProductOf);
            const auto t0 = std::chrono::steady_clock::now();
            save();
            const double ms = msSince(t0);
            std::lock_guard lock(timesLock);
            receiptTimes.push_back(ms);
            ++receipts;
        }
        TqmSession::FreeCurrentThreadSession();
    });
    SpinUntil([&] { return receipts.load() > 0; }, 300000);
    std::vector<double> during;
    int n = kAlone;
    for (auto _ : state)
        during.push_back(sale(n++));
    stop = true;
    station.join();
    const Spread sales = spreadOf(during);
    const Spread waits = spreadOf(turns);
    state.counters["alone_ms"] = alone;
    state.counters["sale_ms"] = sales.mean;
    state.counters["p95_ms"] = sales.p95;
    state.counters["worst_ms"] = sales.worst;
    state.counters["wait_ms"] = sales.mean - alone;
    state.counters["wait_p95_ms"] = sales.p95 - alone;
    state.counters["wait_worst_ms"] = sales.worst - alone;
    state.counters["turn_ms"] = waits.mean;
    state.counters["turn_p95_ms"] = waits.p95;
    state.counters["turn_worst_ms"] = waits.worst;
    double receiptSum = 0;
    for (double ms : receiptTimes)
        receiptSum += ms;
    state.counters["receipts"] = receipts.load();
    state.counters["receipt_ms"] = receiptTimes.empty() ? 0 : receiptSum / receiptTimes.size();
}
BENCHMARK(BM_SaleDuringReceiptsDatedBack)
    ->ArgNames({"engine", "days_back", "receipt_lines", "sale_lines", "auto_costs"})
    ->ArgsProduct({{0, 1}, {30, 365}, {3, 50}, {1, 20}, {0, 1}})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
