// A report over 100,000 and 1,000,000 bill lines of a year, grouped by day and category
// with the quantities and amounts totalled: the report engine builds the
// statement from the definition and view, runs it, and lays out the rows with
// a subtotal per category and day and the grand total (TqmReportEngine and
// TqmNormalReportProcessor).
//
// Baseline ("bare"): the same aggregate written by hand, one GROUP BY
// statement run through the session into a dataset, nothing laid out. The
// figure is what the report engine adds to the query. Both count their
// result rows, which must agree.
//
// The screen filler lays out the first page of that report (38 rows, each
// column as wide as its field or its widest text), as the report window
// does at each page turned, timed against the same bare GROUP BY.
//
// The print filler then puts every row of that report (a day and category
// each, with their subtotals) on the print sheet, as printing, preview and
// export do (TqmReportSheetPrintStuffer), timed against the same bare
// GROUP BY: what the print sheet costs next to reading the figures.
#include "BenchBook.h"
#include "qmReportEngine.h"
#include "qmReportProcessor.h"
#include "qmReportSheetStuffer.h"
#include "qmSession.h"
#include "qmSheetPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <optional>

namespace {

void fillLines(TqmSession& s, int lines)
{
    s.Execute("CREATE TABLE BenchBillLine (LineID INTEGER NOT NULL PRIMARY KEY, BizDate DATE NOT "
              "NULL, Category VARCHAR(20) NOT NULL, Qty DOUBLE PRECISION NOT NULL, "
              "Amount NUMERIC(19,4) NOT NULL, IsDelete SMALLINT NOT NULL DEFAULT 0)");
    // One statement in one transaction: 365 days, 20 categories.
    s.BeginTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute(QStringLiteral(
                      "INSERT INTO BenchBillLine (LineID, BizDate, Category, Qty, Amount) "
                      "SELECT i, DATE '2025-01-01' + (i % 365), 'C' || CAST(10 + i % 20 AS TEXT), "
                      "i % 5 + 1, (i % 1000 + 1) / 100.0 FROM generate_series(0, %1) AS g(i)")
                      .arg(lines - 1));
    else
        s.Execute(QStringLiteral(
                      "INSERT INTO BenchBillLine (LineID, BizDate, Category, Qty, Amount) "
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "%1) SELECT i, date('2025-01-01', '+' || (i % 365) || ' days'), "
                      "'C' || (10 + i % 20), i % 5 + 1, (i % 1000 + 1) / 100.0 FROM n")
                      .arg(lines - 1));
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

QString writeDefinition(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("BenchSales.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(R"xml(<Report ID="BenchSales" Name="营业日报" DefaultReportViewID="ByDay">
  <From>From BenchBillLine L</From><Where>L.IsDelete = 0</Where>
  <Field ID="BizDate" Name="日期"><SelectField Field="L.BizDate" DataType="Date"/></Field>
  <Field ID="Category" Name="类别"><SelectField Field="L.Category" DataType="String"/></Field>
  <Field ID="Qty" Name="数量" DefaultSummary="Sum"><SelectField Field="L.Qty" DataType="Float"/></Field>
  <Field ID="Amount" Name="金额" DefaultSummary="Sum"><SelectField Field="L.Amount" DataType="Currency"/></Field>
  <ReportView ID="ByDay" Name="按日按类" IsAggregate="True">
    <ViewField FieldID="BizDate"/><ViewField FieldID="Category"/>
    <ViewField FieldID="Qty"/><ViewField FieldID="Amount"/>
    <Summary><SummaryGroup FieldID="BizDate"/><SummaryGroup FieldID="Category"/>
      <SummaryValue FieldID="Qty" Aggregate="Sum"/><SummaryValue FieldID="Amount" Aggregate="Sum"/>
    </Summary>
  </ReportView>
</Report>)xml");
    return path;
}

const QString BareByDay =
    QStringLiteral("SELECT L.BizDate, L.Category, SUM(L.Qty) AS Qty, SUM(L.Amount) AS Amount FROM "
                   "BenchBillLine L WHERE L.IsDelete = 0 GROUP BY L.BizDate, L.Category ORDER BY "
                   "L.BizDate, L.Category");

void BM_ReportByDayAndCategory(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [lines](TqmSession& s) { fillLines(s, lines); }, lines))
        return;
    QTemporaryDir dir;
    const QString path = writeDefinition(dir);
    TqmSession& s = *TqmSession::GetSession();
    const QString& bare = BareByDay;
    double reportNs = 0, bareNs = 0;
    int reportRows = 0, bareRows = 0;
    auto runReport = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto processor = TqmReportEngine::LoadReport(path);
        processor->PrepareReport();
        reportRows = processor->ReportDatasource().ReportDataSet()->RecordCount();
        benchmark::DoNotOptimize(processor->ReportData()->Rows.size());
        reportNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    auto runBare = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        bareRows = s.ExecQuery(bare, {}, true)->RecordCount();
        bareNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    // The table read once before timing, so neither side pays for a cold
    // cache; and the two take turns going first.
    s.ExecQuery(bare, {}, true);
    bool reportFirst = true;
    for (auto _ : state) {
        if (reportFirst) {
            runReport();
            runBare();
        } else {
            runBare();
            runReport();
        }
        reportFirst = !reportFirst;
    }
    if (reportRows != bareRows || reportRows == 0)
        state.SkipWithError("the report and the bare statement disagree on the rows");
    SetRatioCounters(state, "report_ms", reportNs, "bare_ms", bareNs);
}
// engine 0 SQLite, 1 PostgreSQL; 100,000 and 1,000,000 lines: the report
// should grow with the lines, no faster.
BENCHMARK(BM_ReportByDayAndCategory)
    ->ArgNames({"engine", "lines"})
    ->ArgsProduct({{0, 1}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

// The report over the bench book of the state's lines, prepared, and its
// fill (`fill`, returning the rows it made) timed against the bare statement
// of the same rows, run in turn; the rows of the last fill. Nothing when the
// book cannot be had (the run is skipped).
std::optional<int>
timeFillAgainstBare(benchmark::State& state, const char* fillName,
                    const std::function<int(TqmNormalReportProcessor&)>& fill,
                    const std::function<void(TqmNormalReportProcessor&)>& before = {})
{
    const int lines = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [lines](TqmSession& s) { fillLines(s, lines); }, lines))
        return std::nullopt;
    QTemporaryDir dir;
    auto processor = TqmReportEngine::LoadReport(writeDefinition(dir));
    processor->PrepareReport();
    if (before)
        before(*processor);
    TqmSession& s = *TqmSession::GetSession();
    const auto nsSince = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    double fillNs = 0, bareNs = 0;
    int rows = 0;
    s.ExecQuery(BareByDay, {}, true);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rows = fill(*processor);
        fillNs += nsSince(t0);
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.ExecQuery(BareByDay, {}, true)->RecordCount());
        bareNs += nsSince(t0);
    }
    SetRatioCounters(state, fillName, fillNs, "bare_ms", bareNs);
    return rows;
}

void BM_PrintStufferOverAllRows(benchmark::State& state)
{
    TqmSheet screen;
    int reportRows = 0;
    const std::optional<int> printRows = timeFillAgainstBare(
        state, "print_fill_ms",
        [&](TqmNormalReportProcessor& processor) {
            TqmSheet print;
            TqmSheetPrintLink link;
            TqmReportSheetPrintStuffer(&print, &screen, &link, &processor).StufferReport();
            return print.RowCount();
        },
        [&](TqmNormalReportProcessor& processor) {
            TqmReportSheetStuffer(&screen, &processor).StufferReport();
            reportRows = static_cast<int>(processor.ReportData()->Rows.size());
        });
    // Every report row and the head row are on the sheet.
    if (printRows && *printRows != reportRows + 1)
        state.SkipWithError("the print sheet lacks rows of the report");
}
BENCHMARK(BM_PrintStufferOverAllRows)
    ->ArgNames({"engine", "lines"})
    ->ArgsProduct({{0, 1}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

void BM_ScreenPageOfTheReport(benchmark::State& state)
{
    const std::optional<int> pageRows =
        timeFillAgainstBare(state, "page_fill_ms", [](TqmNormalReportProcessor& processor) {
            TqmSheet screen;
            TqmReportSheetStuffer(&screen, &processor).StufferReport();
            return screen.RowCount();
        });
    if (pageRows && *pageRows < TqmReportSheetStuffer::RowsPerPage)
        state.SkipWithError("the screen page lacks rows of the report");
}
BENCHMARK(BM_ScreenPageOfTheReport)
    ->ArgNames({"engine", "lines"})
    ->ArgsProduct({{0, 1}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    // The screen page measures its texts in the program's fonts.
    return RunBenchBooks<QGuiApplication>(argc, argv);
}
