// The purchase desk at 100,000 receipts: the receipt window's history list
// (the shipped definition through TqmList and a real grid: opened, scrolled
// to its end, searched by a document number's piece and scrolled again), and
// the payment picker's keyword search over one supplier's open receipts
// (TPaymentService::GetForPayReceiveView, whose keyword is matched on the
// number, amount, room and day of every open receipt).
//
// Baselines ("bare"): for the list, the very statements it runs, into
// datasets, nothing shown; for the picker, one statement that finds the same
// receipts with the keyword matched in SQL. The figures are what the list and
// the service add. Each pair counts its rows, which must agree.
#include "BenchBook.h"
#include "BenchList.h"
#include "qmList.h"
#include "qmPaymentService.h"
#include "qmSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kReceipts = 100000;
// Every 40th receipt's number holds it: 2,500 rows of the list.
const QString kListKeyword = QStringLiteral("RK2024");
// One supplier of five; a number's piece found in a tenth of its receipts.
const QString kPickerKeyword = QStringLiteral("7");

void fillReceipts(TqmSession& s)
{
    s.BeginTrans();
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'), "
              "('B', '02', '冷库')");
    s.Execute("INSERT INTO Supplier (SupplierID, Code, Name) VALUES ('S0', '00', '甲'), "
              "('S1', '01', '乙'), ('S2', '02', '丙'), ('S3', '03', '丁'), ('S4', '04', '戊')");
    // Numbers "RK<yyyymmdd><serial>"; the serial's digits spread the keyword.
    s.Execute(QStringLiteral(
                  "INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, SupplierID,"
                  " StockID, IsChecked, Amount, PaymentAmount, ProductMemo) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'R' || CAST(i AS VARCHAR(10)),"
                  " CASE WHEN i % 40 = 0 THEN 'RK2024' ELSE 'RK2023' END || CAST(i AS VARCHAR(10)),"
                  " :Day, CASE WHEN i % 9 = 0 THEN 'RECEIVE_RETURN' ELSE 'RECEIVE' END,"
                  " 'S' || CAST(i % 5 AS VARCHAR(2)), CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END,"
                  " CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END, 100 + i % 50,"
                  " CASE WHEN i % 4 = 0 THEN 100 + i % 50 ELSE 0 END, '大米/3.00袋/¥150.00'"
                  " FROM n")
                  .arg(kReceipts),
              TqmParameters().Add("Day", QDateTime(QDate(2024, 5, 1), QTime(0, 0))));
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

QString shippedList(const QString& file)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Setting/List/") + file;
}

void BM_ReceiptListOpenSearchScroll(benchmark::State& state)
{
    if (!UseBenchBook(state, fillReceipts))
        return;
    BenchListRounds(state, shippedList(QStringLiteral("PurchaseReceiveList.xml")), kListKeyword,
                    QSize(1000, 600));
}
BENCHMARK(BM_ReceiptListOpenSearchScroll)
    ->ArgNames({"engine"}) // 0 SQLite, 1 PostgreSQL
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_PickerKeywordSearch(benchmark::State& state)
{
    if (!UseBenchBook(state, fillReceipts))
        return;
    TqmSession& s = *TqmSession::GetSession();
    TForPayFilter filter;
    filter.SupplierID = QStringLiteral("S2");
    // The keyword in the number, the amount ("123.00"), the room or the day,
    // as the service matches it.
    const QString bareSql = QStringLiteral(
        "SELECT R.*, ST.Name AS StockName FROM Receive R"
        " LEFT JOIN Stock ST ON ST.StockID = R.StockID"
        " WHERE R.Amount > R.PaymentAmount AND R.IsChecked = 1 AND R.SupplierID = :SupplierID"
        " AND (R.DocNo LIKE :Like OR CAST(CAST(R.Amount AS INTEGER) AS VARCHAR(20)) LIKE :Like"
        " OR ST.Name LIKE :Like OR substr(CAST(R.DocDate AS VARCHAR(30)), 1, 10) LIKE :Like)"
        " ORDER BY R.DocDate, R.DocNo");
    double serviceNs = 0, bareNs = 0;
    qint64 serviceRows = 0, bareRows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        serviceRows = TPaymentService::GetForPayReceiveView(filter, kPickerKeyword)->RecordCount();
        const auto t1 = std::chrono::steady_clock::now();
        bareRows = s.ExecQuery(bareSql,
                               TqmParameters()
                                   .Add("SupplierID", filter.SupplierID)
                                   .Add("Like", QStringLiteral("%") + kPickerKeyword + "%"),
                               true)
                       ->RecordCount();
        const auto t2 = std::chrono::steady_clock::now();
        serviceNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (serviceRows != bareRows || serviceRows == 0)
        state.SkipWithError("the picker and the bare statement disagree on the rows");
    const double n = static_cast<double>(state.iterations());
    state.counters["found_rows"] = static_cast<double>(serviceRows);
    state.counters["picker_ms"] = serviceNs / n / 1e6;
    state.counters["bare_ms"] = bareNs / n / 1e6;
    state.counters["ratio"] = serviceNs / bareNs;
}
BENCHMARK(BM_PickerKeywordSearch)
    ->ArgNames({"engine"}) // 0 SQLite, 1 PostgreSQL
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
