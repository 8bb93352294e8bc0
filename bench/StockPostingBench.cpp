// What a posting costs now that every posting walks the running quantities of
// the products it touched (TStockService::PostBillLileFlows): the ledger rows
// written, then for each product its balances from the posting's place on
// and the rooms' stock on hand, under the product's costing lock. Measured on
// a book of a busy year: 200 stock products in two rooms, 50,000 ledger rows
// spread over 2026, and a posting on the last day:
//
// - the stock movements of a checkout: a bill of 20 lines of stock-tracked
//   dishes (drinks and the like; the raw materials of recipes go out with
//   the day's consumption issue, not with the bill);
// - a purchase receipt of 50 lines through TReceiveService::SaveReceive
//   (header, lines and their postings);
// - the same receipt dated 30 and 365 days back, and a checkout saved while
//   another station saves such receipts (what the till waits for).
//
// The baseline, timed in the same loop on the same connection, is the least
// such a posting could write: the same ledger rows inserted raw through
// QtSql, prepared once, and each room's stock on hand moved by the posted
// quantity with one UPDATE per line, in one transaction (the receipt adds
// its header and lines). The ratio says what the walk adds.
#include "BenchBook.h"
#include "qmClock.h"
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
#include <thread>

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
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓库'),"
              " ('B', '02', '吧台')");
    for (int i = 0; i < kProducts; ++i) {
        const QString id = productOf(i);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, DefaultUnitID,"
                  " MinUnitID, IsStockControl) VALUES (:ID, :ID, :Name, 'RAW_PRODUCT', :U, :U, 1)",
                  TqmParameters()
                      .Add("ID", id)
                      .Add("Name", QStringLiteral("货品%1").arg(i))
                      .Add("U", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                  " VALUES (:U, :ID, '瓶', 1, 1, 1)",
                  TqmParameters().Add("ID", id).Add("U", id + "U"));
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
                                         " :UP%1, :Q%1, :Q%1, :UP%1, :IO%1, :B%1, :B%1)")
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
            p.Add("B" + n, 1000.0);
        }
        s.Execute(QStringLiteral("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID,"
                                 " EntryTypeID, DocNo, DocDate, StockID, ProductID, UnitID,"
                                 " UnitPrice, UnitQty, Qty, Price, InOutFlag, BalQty,"
                                 " BalStockQty) VALUES ") +
                      values.join(QStringLiteral(", ")),
                  p);
    }
    s.CommitTrans();
}

// The movements of one posting: lines of distinct products from the n-th
// product on, into (receipt) or out of (sale) room A.
QList<TBillLineFlow> movements(const QString& entryID, const QString& entryType,
                               const QString& docNo, int lines, int firstProduct, bool in)
{
    QList<TBillLineFlow> flows;
    for (int i = 0; i < lines; ++i) {
        TBillLineFlow f;
        f.EntryID = entryID;
        f.EntryLineID = QStringLiteral("%1-%2").arg(entryID).arg(i);
        f.EntryTypeID = entryType;
        f.DocDate = kLastDay;
        f.DocNo = docNo;
        f.ProductID = productOf(firstProduct + i);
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

// A receipt of 50 lines dated the given days before the last day, numbered
// n, ready to save.
std::function<void()> backdatedReceipt(int daysBack, int n, const QString& prefix)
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
    for (const TBillLineFlow& f : movements(QString(), type, docNo, kReceiptLines, n * 3, true)) {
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

// A checkout's movements saved while another station saves receipts dated a
// year back, one after another: what the till waits for. The baseline is
// the same checkout with no other station at work.
void BM_CheckoutDuringBackdatedReceipt(benchmark::State& state)
{
    TqmClock::SetFixedNow(QDateTime(kLastDay.date(), QTime(21, 0)));
    if (!UseBenchBook(state, fillYear))
        return;
    const QString type = QStringLiteral("DINING_BILL");
    auto checkout = [&](const QString& prefix, int n) {
        const QString bill = numbered(qPrintable(prefix), n);
        const QList<TBillLineFlow> flows =
            movements(bill, type, numbered("XS20261231", n), kBillLines, n * 7, false);
        TqmSession& s = *TqmSession::GetSession();
        const auto t0 = std::chrono::steady_clock::now();
        s.BeginTrans();
        TStockService::PostBillLileFlows(bill, type, flows);
        s.CommitTrans();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    double alone = 0;
    for (int n = 0; n < 5; ++n)
        alone += checkout(QStringLiteral("XA"), n);
    std::atomic<bool> stop{false};
    std::atomic<int> receipts{0};
    std::thread station([&] {
        TqmClock::SetFixedNow(QDateTime(kLastDay.date(), QTime(9, 0)));
        for (int n = 0; !stop.load(); ++n) {
            backdatedReceipt(365, n, QStringLiteral("CGY"))();
            ++receipts;
        }
        TqmSession::FreeCurrentThreadSession();
    });
    SpinUntil([&] { return receipts.load() > 0; }, 120000);
    double during = 0, worst = 0;
    int n = 0;
    for (auto _ : state) {
        const double ms = checkout(QStringLiteral("XB"), n++);
        during += ms;
        worst = std::max(worst, ms);
    }
    stop = true;
    station.join();
    state.counters["checkout_ms"] = during / std::max(1, n);
    state.counters["worst_ms"] = worst;
    state.counters["alone_ms"] = alone / 5;
    state.counters["receipts"] = receipts.load();
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_CheckoutDuringBackdatedReceipt)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
