// The dish summary of the report hub ("菜品分类明细汇总(小票)") over a month
// of 1,000,000 bill lines: its data source reads the categories and dishes
// (one UNION ALL statement, the period bound) and the template filler writes
// them into the shipped receipt template.
//
// Baseline ("bare"): the data source's UNION ALL statement alone, run
// through the session into a dataset. The figure is what building the data
// and filling the template add to the query. Both count the statement's
// rows, which must agree.
#include "BenchBook.h"
#include "qmAppPaths.h"
#include "qmDataSet.h"
#include "qmSession.h"
#include "qmTemplateReport.h"
#include "qmTemplateReportDataSource.h"

#include <QApplication>
#include <QDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int Categories = 20;
constexpr int Dishes = 200;
constexpr int LinesPerBill = 20;

// The filler reads the definition anew: its data source gets the month.
class MonthSource : public TDiningProductDatasource {
public:
    std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo) override
    {
        SetMonth(*reportInfo);
        auto data = TDiningProductDatasource::GetReportData(reportInfo);
        Rows = data->GetRowSetData(QStringLiteral("菜品行"))->RowCount();
        return data;
    }
    static void SetMonth(TtpTemplateReportInfo& info)
    {
        TtpConditionFieldInfo* date = info.GetConditionFieldByID(QStringLiteral("DocDate"));
        date->Operator = TqmFilterOperatorKind::Between;
        date->Values = {QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                        QDateTime(QDate(2026, 3, 31), QTime(0, 0))};
    }
    static inline int Rows = 0;
};

void fillBills(TqmSession& s, int lines)
{
    const bool pg = s.Dialect().Engine() == TqmDbEngine::PostgreSQL;
    const int bills = lines / LinesPerBill;
    s.BeginTrans();
    for (int c = 0; c < Categories; ++c)
        s.Execute(QStringLiteral("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES "
                                 "('C%1', '%2', '类别%1')")
                      .arg(c)
                      .arg(c + 10));
    for (int d = 0; d < Dishes; ++d) {
        s.Execute(
            QStringLiteral("INSERT INTO Product (ProductID, Code, Name, CategoryID, MinUnitID)"
                           " VALUES ('P%1', '%2', '菜%1', 'C%3', 'U%1')")
                .arg(d)
                .arg(d + 1000)
                .arg(d % Categories));
        s.Execute(QStringLiteral("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin) VALUES "
                                 "('U%1', 'P%1', '份', 1, 1)")
                      .arg(d));
    }
    // A month of settled bills, every twentieth signed.
    const QString series =
        pg ? QStringLiteral("generate_series(0, %1) AS g(i)")
           : QStringLiteral("(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < %1) SELECT i FROM n) AS g");
    // The bills are saved day after day, as a restaurant saves them, so a
    // day's bills and their lines lie together in the book.
    const QString dayOfBill = QStringLiteral("(i * 31 / ") + QString::number(bills) + u')';
    const QString day =
        pg ? QStringLiteral("TIMESTAMP '2026-03-01' + ") + dayOfBill +
                 QStringLiteral(" * INTERVAL '1 day'")
           : QStringLiteral("strftime('%Y-%m-%d 12:00:00.000', '2026-03-01', '+' || ") + dayOfBill +
                 QStringLiteral(" || ' days')");
    s.Execute(QStringLiteral("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID) SELECT "
                             "'B' || CAST(i AS TEXT), 'XS' || CAST(i AS TEXT), ") +
              day +
              QStringLiteral(", CASE WHEN i % 20 = 0 THEN 'SIGN_CHECKOUT_STATUS' ELSE "
                             "'CHECKOUT_STATUS' END FROM ") +
              series.arg(bills - 1));
    s.Execute(QStringLiteral("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, "
                             "Quantity, Amount, CheckReturnQty, CheckReturnAmount) SELECT "
                             "'L' || CAST(i AS TEXT), 'B' || CAST(i / %1 AS TEXT), "
                             "'P' || CAST(i % %2 AS TEXT), 'U' || CAST(i % %2 AS TEXT), "
                             "i % 3 + 1, (i % 3 + 1) * 12.5, CASE WHEN i % 50 = 0 THEN 1 ELSE 0 "
                             "END, CASE WHEN i % 50 = 0 THEN 12.5 ELSE 0 END FROM ")
                  .arg(LinesPerBill)
                  .arg(Dishes) +
              series.arg(lines - 1));
    s.CommitTrans();
    if (pg)
        s.Execute("VACUUM ANALYZE");
}

void BM_DishSummaryOverAMonth(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [lines](TqmSession& s) { fillBills(s, lines); }, lines))
        return;
    const QString definition =
        QDir(TqmAppPaths::SettingDir())
            .filePath(QStringLiteral("Report/TemplateReport/DiningProductRpt.xml"));
    TtpTemplateReport report;
    TqmSheet sheet;
    TtpTemplateReportInfo& info = report.TemplateReportInfo();
    if (!info.LoadFromXML(definition)) {
        state.SkipWithError("the shipped definition cannot be read");
        return;
    }
    TqmSession& s = *TqmSession::GetSession();
    TqmParameters params;
    MonthSource::SetMonth(info);
    TDiningProductDatasource statementSource;
    const QString bare = statementSource.DishStatement(&info, params);

    double fillNs = 0, bareNs = 0;
    int bareRows = 0;
    s.ExecQuery(bare, params, true);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        report.OutputReport(definition, &sheet, [] { return std::make_unique<MonthSource>(); });
        fillNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        t0 = std::chrono::steady_clock::now();
        bareRows = s.ExecQuery(bare, params, true)->RecordCount();
        bareNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    if (bareRows != MonthSource::Rows || bareRows != Categories + Dishes)
        state.SkipWithError("the summary and the bare statement disagree on the rows");
    SetRatioCounters(state, "summary_ms", fillNs, "bare_ms", bareNs);
}
BENCHMARK(BM_DishSummaryOverAMonth)
    ->ArgNames({"engine", "lines"})
    ->ArgsProduct({{0, 1}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    // Fitting the rows to their texts measures them with the fonts.
    return RunBenchBooks<QApplication>(argc, argv);
}
