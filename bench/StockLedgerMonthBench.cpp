// The stock ledger report ("库存货品流水明细帐", its default view: grouped by
// product) of a busy month: 41,100 ledger rows this month among 300,000 of
// the year, 500 products in two stock rooms. The window is opened as the
// stock menu opens it and measured until its page count is on the screen:
//
// - first_page_ms: from the opening until its sheet first paints rows;
// - blocked_ms: the longest the window thread went without turning its
//   event loop between that paint and the page count (a timer that fires at
//   every turn notes the gaps), i.e. how long the window could not answer
//   while its pages were counted;
// - counted_ms: from the opening until the page count is shown;
// - peak_mb: how far the program's peak memory rose above what it held
//   before the opening (the kernel's high-water mark, reset before each
//   round); added_mb: what it still holds more once the count is in. Each
//   round opens the window on a new connection, as the first opening after
//   the program started does. The C library keeps memory freed by an earlier
//   round for the next, so the program's own figures show little after the
//   first; sqlite_peak_mb and sqlite_held_mb are SQLite's own count of the
//   memory its connections hold (page caches, sorts), at its highest during
//   the opening and once the count is in, above what it held before.
//
// Baseline ("bare"): the first chunk of the very statement the window runs
// (200 rows in its order), every value read raw through QtSql on the same
// connection, nothing shown.
#include "BenchBook.h"
#include "BenchStock.h"
#include "ReportForm.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmReportEngine.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmSheetView.h"
#include "qmSqlDialect.h"
#include "qmStockService.h"
#include "qmUserLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

constexpr int kYearRows = 300000;
constexpr int kProducts = 500;
const QDateTime kNow(QDate(2026, 12, 31), QTime(22, 0));

void fillYear(TqmSession& s)
{
    s.BeginTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("SET LOCAL statement_timeout = 0");
    FillStockMasters(s, kProducts);
    // The year's ledger: a receipt in ten rows, the rest issues, seven rows
    // of a product in turn, the two rooms by turns.
    const QString ledger = QStringLiteral(
        "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
        " DocDate, StockID, ProductID, UnitID, UnitPrice, UnitQty, Price, Qty,"
        " InOutFlag) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "SELECT 'F' || CAST(i AS VARCHAR(10)), 'E' || CAST(i / 10 AS VARCHAR(10)),"
        " 'L' || CAST(i AS VARCHAR(10)),"
        " CASE WHEN i % 10 = 0 THEN 'RECEIVE' ELSE 'TAKE' END,"
        " 'D' || CAST(1000000 + i / 10 AS VARCHAR(10)), :Day,"
        " CASE WHEN i % 2 = 0 THEN 'S1' ELSE 'S2' END,"
        " 'P' || CAST((i / 7) % %2 AS VARCHAR(10)), 'U1', 3.5, 1 + i % 3, 3.5,"
        " CASE WHEN i % 10 = 0 THEN 20 ELSE -(1 + i % 3) END,"
        " CASE WHEN i % 10 = 0 THEN 0 ELSE 1 END FROM n WHERE %3");
    // Ten rows in 73 fall in this month (41,100 of the 300,000), spread over
    // its first 30 days; the others on a day of June.
    for (int day = 1; day <= 30; ++day)
        s.Execute(ledger.arg(kYearRows - 1)
                      .arg(kProducts)
                      .arg(QStringLiteral("i % 73 < 10 AND (i / 73) % 30 = %1").arg(day - 1)),
                  TqmParameters().Add("Day", QDateTime(QDate(2026, 12, day), QTime(0, 0))));
    s.Execute(ledger.arg(kYearRows - 1).arg(kProducts).arg(QStringLiteral("i % 73 >= 10")),
              TqmParameters().Add("Day", QDateTime(QDate(2026, 6, 15), QTime(0, 0))));
    s.CommitTrans();
    // What the rows move, as postings leave it.
    TStockService::RebuildLedgerQuantities();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

double statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The high-water mark of the resident memory starts again from now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct TRound {
    double firstPageMs = 0;
    double blockedMs = 0;
    double countedMs = 0;
    double bareMs = 0;
    double peakMb = 0;
    double addedMb = 0;
    double sqlitePeakMb = 0;
    double sqliteHeldMb = 0;
    int pages = 0;
};

// SQLite's own count of the memory it holds (every connection of the
// process): sqlite3_status64 with reset starts its high-water mark again.
double sqliteMb(int what, bool reset = false)
{
    sqlite3_int64 current = 0, highest = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, reset ? 1 : 0);
    return static_cast<double>(what == 0 ? current : highest) / 1048576.0;
}

// Notes the first paint of the sheet once it shows rows.
class TFirstPaint : public QObject {
public:
    TFirstPaint(TfmReportForm* form)
        : m_form(form)
    {
        form->SheetView()->viewport()->installEventFilter(this);
    }
    bool Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_painted && event->type() == QEvent::Paint &&
            watched == m_form->SheetView()->viewport() && m_form->Processor()->ReportData() &&
            !m_form->Processor()->ReportData()->Rows.empty())
            m_painted = true;
        return false;
    }

private:
    TfmReportForm* m_form;
    bool m_painted = false;
};

TRound openRound()
{
    TRound round;
    // Each round is the first opening of a station that has just started:
    // its connection is new, with nothing of the book in its cache.
    TqmSession::FreeAllSession();
    TqmSession::GetSession()->ExecQueryScale(QStringLiteral("SELECT 1"));
    QApplication::processEvents();
    const double before = statusMb("VmRSS:");
    resetPeak();
    const double sqliteBefore = sqliteMb(0, true);
    const auto t0 = std::chrono::steady_clock::now();
    QPointer<TfmReportForm> form = TfmReportForm::OpenReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml")));
    if (!form)
        qFatal("the stock ledger did not open");
    TFirstPaint paint(form);
    if (!SpinUntil([&] { return paint.Painted(); }))
        qFatal("the stock ledger painted no rows");
    round.firstPageMs = msSince(t0);
    // From here on, every turn of the event loop is noted.
    auto last = std::chrono::steady_clock::now();
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        round.blockedMs = std::max(round.blockedMs, msSince(last));
        last = std::chrono::steady_clock::now();
    });
    turns.start();
    if (!SpinUntil([&] { return form->ScreenSheet().Text(2, 2).contains(QStringLiteral("共")); }))
        qFatal("the stock ledger counted no pages");
    turns.stop();
    round.blockedMs = std::max(round.blockedMs, msSince(last));
    round.countedMs = msSince(t0);
    round.pages = form->PageCount();
    round.peakMb = statusMb("VmHWM:") - before;
    round.addedMb = statusMb("VmRSS:") - before;
    round.sqlitePeakMb = sqliteMb(1) - sqliteBefore;
    round.sqliteHeldMb = sqliteMb(0) - sqliteBefore;
    TqmParameters params;
    const QString sql =
        form->Processor()->FirstChunkSql(TqmSession::GetSession()->Dialect(), params);
    delete form.data();
    const auto t1 = std::chrono::steady_clock::now();
    ReadBareRows(*TqmSession::GetSession(), sql, params);
    round.bareMs = msSince(t1);
    return round;
}

void BM_StockLedgerOfABusyMonth(benchmark::State& state)
{
    if (!UseBenchBook(state, fillYear))
        return;
    TqmClock::SetFixedNow(kNow);
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TRound sum;
    int pages = 0;
    double worstBlocked = 0, worstPeak = 0;
    for (auto _ : state) {
        const TRound r = openRound();
        sum.firstPageMs += r.firstPageMs;
        sum.blockedMs += r.blockedMs;
        sum.countedMs += r.countedMs;
        sum.bareMs += r.bareMs;
        sum.peakMb += r.peakMb;
        sum.addedMb += r.addedMb;
        sum.sqlitePeakMb += r.sqlitePeakMb;
        sum.sqliteHeldMb += r.sqliteHeldMb;
        worstBlocked = std::max(worstBlocked, r.blockedMs);
        worstPeak = std::max(worstPeak, r.peakMb);
        pages = r.pages;
    }
    TUserLoginService::SetCurrentUserLogin(QString());
    TqmClock::Release();
    const double n = static_cast<double>(state.iterations());
    SetRatioCounters(state, "first_page_ms", sum.firstPageMs * 1e6, "bare_first_chunk_ms",
                     sum.bareMs * 1e6);
    state.counters["blocked_ms"] = sum.blockedMs / n;
    state.counters["blocked_worst_ms"] = worstBlocked;
    state.counters["counted_ms"] = sum.countedMs / n;
    state.counters["peak_mb"] = sum.peakMb / n;
    state.counters["peak_worst_mb"] = worstPeak;
    state.counters["added_mb"] = sum.addedMb / n;
    state.counters["sqlite_peak_mb"] = sum.sqlitePeakMb / n;
    state.counters["sqlite_held_mb"] = sum.sqliteHeldMb / n;
    state.counters["pages"] = pages;
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_StockLedgerOfABusyMonth)->Apply(QmThreeRuns);

// ---- the flow report of a busy year: 16,000 ledger rows a product

// The report's rows as its window reads them to the last page: the first
// chunk, then all the rest at once.
void readToTheEnd(TqmNormalReportProcessor& report)
{
    report.SetReadInChunks(true);
    report.PrepareReport();
    if (const std::optional<TqmReportRowReadQuery> rest =
            report.RowReadQuery(std::numeric_limits<qint64>::max()))
        report.ReadRows(*rest);
    if (report.HasRowsToRead())
        qFatal("the flow report has rows left to read");
}

// The flow report of the busy year in a view set up by setUp, read to its
// end with and without its balances, alternately, each round; its rows read
// bare (its whole statement, nothing shown), likewise.
void runFlowReport(benchmark::State& state,
                   const std::function<void(TqmReportInfo&, TqmReportViewInfo&)>& setUp)
{
    if (!UseBenchBook(state, FillBusyYear, 1))
        return;
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 12, 31), QTime(22, 0)));
    const auto load = [&](bool withBalance) {
        auto report = TqmReportEngine::LoadReport(StockFlowDefinition(withBalance));
        setUp(*report->ReportInfo(), *report->ReportInfo()->CurrentReportView);
        return report;
    };
    double withMs = 0, withoutMs = 0, bareWithMs = 0, bareWithoutMs = 0;
    int rows = 0;
    TqmSession& s = *TqmSession::GetSession();
    for (auto _ : state) {
        for (const bool withBalance : {true, false}) {
            auto report = load(withBalance);
            const auto t0 = std::chrono::steady_clock::now();
            readToTheEnd(*report);
            (withBalance ? withMs : withoutMs) += msSince(t0);
            rows = report->ReportRowCount();
            // Bare: the whole statement, its rows read raw (the balances left
            // out of both: the statement reads none).
            TqmReportDatasource source(report->ReportInfo());
            TqmParameters params = TqmParameters::NewParameters();
            const QString sql = source.GetKeyedReportSql(
                s.Dialect(), *report->ReportInfo()->CurrentReportView, params, true);
            const auto t1 = std::chrono::steady_clock::now();
            ReadBareRows(s, sql, params);
            (withBalance ? bareWithMs : bareWithoutMs) += msSince(t1);
        }
    }
    TqmClock::Release();
    const double n = static_cast<double>(state.iterations());
    state.counters["report_ms"] = withMs / n;
    state.counters["no_balance_ms"] = withoutMs / n;
    state.counters["ratio"] = withMs / withoutMs;
    state.counters["bare_ms"] = bareWithMs / n;
    state.counters["bare_no_balance_ms"] = bareWithoutMs / n;
    state.counters["report_rows"] = rows;
}

// One product's year (16,000 rows in its two rooms).
void BM_FlowReportOfOneProductsYear(benchmark::State& state)
{
    runFlowReport(state, [](TqmReportInfo& info, TqmReportViewInfo& view) {
        view.GetConditionByID(QStringLiteral("DocDate"))->Operator =
            TqmFilterOperatorKind::ThisYear;
        auto product = std::make_unique<TqmRptCondition>();
        product->Field = info.GetFieldByID(QStringLiteral("ProductName"));
        product->ConditionType = product->Field->ConditionType;
        product->Operator = TqmFilterOperatorKind::Equal;
        product->Values = {QStringLiteral("货品7")};
        view.AddCondition(std::move(product));
    });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_FlowReportOfOneProductsYear)->Apply(QmThreeRuns);

// A month of all goods (December: 50 products, 68,000 rows).
void BM_FlowReportOfAMonthOfAllGoods(benchmark::State& state)
{
    runFlowReport(state, [](TqmReportInfo&, TqmReportViewInfo& view) {
        view.GetConditionByID(QStringLiteral("DocDate"))->Operator =
            TqmFilterOperatorKind::ThisMonth;
    });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_FlowReportOfAMonthOfAllGoods)->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
