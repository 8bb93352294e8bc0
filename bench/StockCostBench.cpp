// Costing one product whose ledger holds 10,000, 100,000 and 1,000,000 rows
// (a receipt every tenth row, issues between, two stock rooms), through
// TStockService::CalculateProductCost from the start of the ledger: the read
// in ledger order, the running averages and the write-back of every row and
// of the stock on hand. The cost per row should stay flat as the ledger grows.
//
// The baseline, timed in the same loop, is the least a recalculation could
// cost on the same engine: the same rows read in the same order straight from
// the driver, and one set-based UPDATE that rewrites the average column of
// every row.
#include "BenchBook.h"
#include "qmSession.h"
#include "qmStockService.h"

#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

QString productOf(int rows)
{
    return QStringLiteral("PB%1").arg(rows);
}

// The ledger of one product, written by the database itself: a million rows
// go in as one statement.
void fillLedger(TqmSession& s, int rows)
{
    const QString product = productOf(rows);
    s.BeginTrans();
    s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, DefaultUnitID,"
              " MinUnitID, IsStockControl) VALUES (:ID, :ID, :ID, 'RAW_PRODUCT', :U, :U, 1)",
              TqmParameters().Add("ID", product).Add("U", product + "U"));
    s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES (:U, :ID, '个', 1, 1, 1)",
              TqmParameters().Add("ID", product).Add("U", product + "U"));
    s.Execute("WITH RECURSIVE N(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM N WHERE i < :Rows)"
              " INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
              " StockID, ProductID, UnitID, UnitPrice, UnitQty, Price, Qty, InOutFlag)"
              " SELECT :ID || '-' || CAST(i + 10000000 AS VARCHAR(20)),"
              " 'E' || CAST(i + 10000000 AS VARCHAR(20)), 'L' || CAST(i + 10000000 AS VARCHAR(20)),"
              " CASE WHEN i % 10 = 1 THEN 'RECEIVE' ELSE 'TAKE' END,"
              " 'D' || CAST(i + 10000000 AS VARCHAR(20)),"
              " CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END, :ID, :U,"
              " CASE WHEN i % 10 = 1 THEN 5 + i % 7 ELSE 0 END,"
              " CASE WHEN i % 10 = 1 THEN 10 ELSE -1 END,"
              " CASE WHEN i % 10 = 1 THEN 5 + i % 7 ELSE 0 END,"
              " CASE WHEN i % 10 = 1 THEN 10 ELSE -1 END,"
              " CASE WHEN i % 10 = 1 THEN 0 ELSE 1 END"
              " FROM N",
              TqmParameters().Add("Rows", rows).Add("ID", product).Add("U", product + "U"));
    // All on one day: the document numbers keep the rows in order.
    s.Execute(
        "UPDATE BillLineFlow SET DocDate = :Day WHERE ProductID = :ID",
        TqmParameters().Add("Day", QDateTime(QDate(2024, 1, 1), QTime(0, 0))).Add("ID", product));
    s.CommitTrans();
}

void BM_CostProduct(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [rows](TqmSession& s) { fillLedger(s, rows); }, rows))
        return;
    TqmSession& s = *TqmSession::GetSession();
    const QString product = productOf(rows);
    const QDateTime start(QDate(1900, 1, 1), QTime(0, 0));

    double serviceNs = 0, baselineNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            s.BeginTrans();
            QSqlQuery read(s.Database());
            read.setForwardOnly(true);
            read.prepare("SELECT F.LineFlowID, F.EntryTypeID, F.StockID, F.UnitQty, F.UnitPrice,"
                         " U.Factor FROM BillLineFlow F"
                         " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                         " LEFT JOIN Unit U ON U.UnitID = F.UnitID WHERE F.ProductID = ?"
                         " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo,"
                         " F.EntryLineID, F.LineFlowID");
            read.addBindValue(product);
            if (!read.exec())
                state.SkipWithError(read.lastError().text().toUtf8().constData());
            double sum = 0;
            while (read.next())
                sum += read.value(3).toDouble();
            benchmark::DoNotOptimize(sum);
            read.finish();
            QSqlQuery write(s.Database());
            write.prepare("UPDATE BillLineFlow SET BalPrice = Price WHERE ProductID = ?");
            write.addBindValue(product);
            write.exec();
            s.CommitTrans();
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!TStockService::CalculateProductCost(product, start, -1, QString()))
            state.SkipWithError("costing cut short");
        const auto t2 = std::chrono::steady_clock::now();
        baselineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        serviceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["cost_ms"] = serviceNs / n / 1e6;
    state.counters["ns_per_row"] = serviceNs / n / rows;
    state.counters["baseline_ms"] = baselineNs / n / 1e6;
    state.counters["ratio"] = serviceNs / baselineNs;
}
// engine 0 SQLite, 1 PostgreSQL. A million rows take long enough for one
// pass to be a fair measure.
BENCHMARK(BM_CostProduct)
    ->ArgNames({"engine", "rows"})
    ->ArgsProduct({{0, 1}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CostProduct)
    ->ArgNames({"engine", "rows"})
    ->ArgsProduct({{0, 1}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
