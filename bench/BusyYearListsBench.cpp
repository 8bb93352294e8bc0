// The back office's lists on a busy year: 100,000 members, 100,000 settled
// bills of this month with 1,000,000 lines, and the stock ledger with a row
// per line, 38,000 of them this month. Each list window is opened as the
// owner opens it (shown, its definition read, its first rows painted) and
// measured until its grid first paints rows, with the memory the program
// grew by while the window stands open; the stock ledger report of this
// month likewise, until its sheet first paints; then, once its pages are
// counted, its last page ("尾页"): the time until it is shown, the longest
// the window went without turning its event loop meanwhile, the memory the
// program holds with it shown and what it still holds once the window
// closed.
//
// Baseline ("bare"): the first page of the very statement the window's list
// (or the report) runs (its rows in its order, one page of them), every
// value read through QtSql on the same connection, nothing shown; the
// report's statement reads no balance (its balances are filled in once its
// rows are read). The stock ledger is also opened, and its last page shown,
// without its column 结存数量 (the same rows without any balance): the
// ratios of the two say what reading the balances adds to the window.
//
// --members-only fills the members alone (a book made in seconds, for
// profiling the member list); the bill list and the ledger are then skipped.
#include "BenchBook.h"
#include "BenchStock.h"
#include "DiningBillList.h"
#include "MasterList.h"
#include "MemberMasterList.h"
#include "ReportForm.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmList.h"
#include "qmReportRowCounter.h"
#include "qmSession.h"
#include "qmSheetView.h"
#include "qmSqlDialect.h"
#include "qmStockService.h"
#include "qmUserLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kMembers = 100000;
constexpr int kBills = 100000;
constexpr int kLinesPerBill = 10;
constexpr int kProducts = 500;
const QDateTime kNow(QDate(2026, 12, 31), QTime(22, 0));
bool g_membersOnly = false;

void analyze(TqmSession& s)
{
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

void fillBusyYear(TqmSession& s)
{
    s.BeginTrans();
    // A million lines go in by the statement: longer than a station's
    // statement may take on a busy server.
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("SET LOCAL statement_timeout = 0");
    for (int r = 0; r < 10; ++r)
        s.Execute("INSERT INTO MemberRank (RankID, Code, Name) VALUES (:R, :C, :N)",
                  TqmParameters()
                      .Add("R", QStringLiteral("R%1").arg(r))
                      .Add("C", QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0')))
                      .Add("N", QStringLiteral("等级%1").arg(r)));
    s.Execute(QStringLiteral(
                  "INSERT INTO Member (MemberID, Code, Name, RankID, MobilePhone, TelePhone) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'M' || CAST(i AS VARCHAR(10)), CAST(100000 + i AS VARCHAR(10)),"
                  " '会员' || CAST(i AS VARCHAR(10)), 'R' || CAST(i % 10 AS VARCHAR(2)),"
                  " '139' || CAST(10000000 + i AS VARCHAR(10)), '' FROM n")
                  .arg(kMembers));
    if (g_membersOnly) {
        s.CommitTrans();
        analyze(s);
        return;
    }
    // The whole month's bills, a bill in five a member's.
    s.Execute(QStringLiteral(
                  "INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, CheckOutDate,"
                  " EntryTypeID, StatusID, Persons, MemberID, ExpendAmount, PayableAmount,"
                  " PayAmount, ReturnAmount) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'B' || CAST(i AS VARCHAR(10)), 'XF' || CAST(1000000 + i AS VARCHAR(10)),"
                  " :Day, :Day, :Day,"
                  " CASE WHEN i % 10 = 0 THEN 'DINING_SHORT_ORDER' ELSE 'DINING_BILL' END,"
                  " 'CHECKOUT_STATUS', i % 6 + 1,"
                  " CASE WHEN i % 5 = 0 THEN 'M' || CAST(i % %2 + 1 AS VARCHAR(10)) ELSE '' END,"
                  " i % 500 + 20, i % 500 + 20, i % 500 + 20, 0 FROM n")
                  .arg(kBills)
                  .arg(kMembers),
              TqmParameters().Add("Day", QDateTime(QDate(2026, 12, 2), QTime(12, 0))));
    s.Execute(QStringLiteral(
                  "INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                  " Price, DiscountPrice, Quantity, Amount) "
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'L' || CAST(i AS VARCHAR(10)), 'B' || CAST(i / %2 + 1 AS VARCHAR(10)),"
                  " 'P' || CAST(i % 500 AS VARCHAR(10)), 'U1', 'NORMAL', 38.5, 38.5, 1 + i % 3,"
                  " 38.5 * (1 + i % 3) FROM n")
                  .arg(kBills * kLinesPerBill - 1)
                  .arg(kLinesPerBill));
    // The stock ledger: a row per line, 38 in a thousand of them this month
    // and the rest earlier in the year, the products of a month's rows spread
    // over all of them; two stores, a receipt in ten rows.
    FillStockMasters(s, kProducts);
    const QString ledger = QStringLiteral(
        "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
        " DocDate, StockID, ProductID, UnitID, UnitPrice, UnitQty, Price, Qty,"
        " InOutFlag) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "SELECT 'F' || CAST(i AS VARCHAR(10)), 'B' || CAST(i / %2 + 1 AS VARCHAR(10)),"
        " 'L' || CAST(i AS VARCHAR(10)),"
        " CASE WHEN i % 10 = 0 THEN 'RECEIVE' ELSE 'DINING_BILL' END,"
        " 'XF' || CAST(1000000 + i / %2 + 1 AS VARCHAR(10)), :Day,"
        " CASE WHEN i % 2 = 0 THEN 'S1' ELSE 'S2' END,"
        " 'P' || CAST((i / 7) % %3 AS VARCHAR(10)), 'U1', 3.5, 1 + i % 3, 3.5,"
        " CASE WHEN i % 10 = 0 THEN 20 ELSE -(1 + i % 3) END,"
        " CASE WHEN i % 10 = 0 THEN 0 ELSE 1 END FROM n WHERE ");
    const auto ledgerRows = [&](const char* which, const QDate& day) {
        s.Execute(ledger.arg(kBills * kLinesPerBill - 1).arg(kLinesPerBill).arg(kProducts) +
                      QLatin1String(which),
                  TqmParameters().Add("Day", QDateTime(day, QTime(0, 0))));
    };
    ledgerRows("i % 1000 < 38", QDate(2026, 12, 2));
    ledgerRows("i % 1000 >= 38", QDate(2026, 6, 15));
    // A clerk who may read the stock reports.
    s.CommitTrans();
    // What the rows move, as postings leave it.
    TStockService::RebuildLedgerQuantities();
    analyze(s);
}

// What the process holds in memory now.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                             : 0;
}

// Notes the first paint of a viewport that shows rows.
class TFirstRowsPaint : public QObject {
public:
    TFirstRowsPaint(QWidget* viewport, std::function<bool()> hasRows)
        : m_viewport(viewport)
        , m_hasRows(std::move(hasRows))
    {
        viewport->installEventFilter(this);
    }
    explicit TFirstRowsPaint(QTableView* grid)
        : TFirstRowsPaint(grid->viewport(),
                          [grid] { return grid->model() && grid->model()->rowCount() > 0; })
    {
    }
    bool Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The rows are on the screen once this paint is done, which is before
        // the event loop turn that delivers it returns.
        if (watched == m_viewport && event->type() == QEvent::Paint && m_hasRows())
            m_painted = true;
        return false;
    }

private:
    QWidget* m_viewport;
    std::function<bool()> m_hasRows;
    bool m_painted = false;
};

struct TOpenRound {
    double openNs = 0;
    double windowNs = 0; // of which building the window, before it reads a row,
    double loadNs = 0;   // loading it (its definition and first rows: the
                         // bill list reads them while it is built),
    double showNs = 0;   // showing it; the rest until its first rows are
                         // painted is the event loop's (layout and paint)
    double bareNs = 0;
    double addedMb = 0;
    int firstPageRows = 0;
    // The report's last page.
    double lastPageNs = 0;
    double lastBlockedMs = 0;
    double lastPageMb = 0;
    double closedMb = 0;
};

// A window's opening timed: open opens it, waits until the paint of its
// first rows is done and calls shown, then hands back the statement of its
// first page and closes it; that page is then read bare.
using TOpenStep = std::function<QString(TqmParameters& params, const std::function<void()>& shown,
                                        TOpenRound& round)>;

double nsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count();
}

TOpenRound timeOpen(const TOpenStep& open)
{
    TqmSession& s = *TqmSession::GetSession();
    TOpenRound round;
    TqmParameters params;
    const double before = residentMb();
    const auto t0 = std::chrono::steady_clock::now();
    const QString sql = open(
        params,
        [&] {
            round.openNs = nsSince(t0);
            // What the window does next (the footer's sums, the report's page
            // count), for the memory it stands open with.
            QApplication::processEvents();
            QApplication::processEvents();
            round.addedMb = residentMb() - before;
        },
        round);
    const auto t1 = std::chrono::steady_clock::now();
    round.firstPageRows = ReadBareRows(s, sql, params);
    round.bareNs = nsSince(t1);
    return round;
}

// Opens a list window, waits for its first rows, notes the memory it added
// and the statement of its first page, and closes it.
template <class Window>
TOpenRound openRound(const std::function<TqmList*(Window&)>& listOf,
                     const std::function<void(Window&)>& load)
{
    return timeOpen(
        [&](TqmParameters& params, const std::function<void()>& shown, TOpenRound& round) {
            const auto t0 = std::chrono::steady_clock::now();
            Window window;
            window.resize(1200, 700);
            round.windowNs = nsSince(t0);
            const auto t1 = std::chrono::steady_clock::now();
            load(window);
            round.loadNs = nsSince(t1);
            const auto t2 = std::chrono::steady_clock::now();
            window.show();
            round.showNs = nsSince(t2);
            TqmList* list = listOf(window);
            TFirstRowsPaint paint(list->ListGrid());
            if (!SpinUntil([&] { return paint.Painted(); }))
                qFatal("the list painted no rows");
            shown();
            return list->ListView()->BuildFirstPageSql(TqmSession::GetSession()->Dialect(), params);
        });
}

// The rounds of a benchmark, reported: the time to the first rows and the
// bare first page with their ratio, the share of it that building the window
// took before any row was read, the list's own share (reading, showing and
// painting its rows) against the bare page, the opening's steps (building,
// loading, showing, then the event loop until the rows are painted), and
// the memory added.
template <class Window>
void runRounds(benchmark::State& state, const std::function<TqmList*(Window&)>& listOf,
               const std::function<void(Window&)>& load)
{
    if (!UseBenchBook(state, fillBusyYear))
        return;
    TqmClock::SetFixedNow(kNow);
    double openNs = 0, windowNs = 0, loadNs = 0, showNs = 0, bareNs = 0, addedMb = 0;
    int rows = 0;
    for (auto _ : state) {
        const TOpenRound r = openRound<Window>(listOf, load);
        openNs += r.openNs;
        windowNs += r.windowNs;
        loadNs += r.loadNs;
        showNs += r.showNs;
        bareNs += r.bareNs;
        addedMb += r.addedMb;
        rows = r.firstPageRows;
    }
    TqmClock::Release();
    const double n = static_cast<double>(state.iterations());
    SetRatioCounters(state, "first_rows_ms", openNs, "bare_first_page_ms", bareNs);
    state.counters["window_ms"] = windowNs / n / 1e6;
    state.counters["load_ms"] = loadNs / n / 1e6;
    state.counters["show_ms"] = showNs / n / 1e6;
    state.counters["paint_ms"] = (openNs - windowNs - loadNs - showNs) / n / 1e6;
    state.counters["list_ratio"] = (openNs - windowNs) / bareNs;
    state.counters["added_mb"] = addedMb / n;
    state.counters["page_rows"] = rows;
}

void BM_BusyYearBillList(benchmark::State& state)
{
    if (g_membersOnly) {
        state.SkipWithError("--members-only: the book holds no bills");
        return;
    }
    runRounds<TfmDiningBillList>(
        state, [](TfmDiningBillList& w) { return w.qmList(); }, [](TfmDiningBillList&) {});
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_BusyYearBillList)->Apply(QmThreeRuns);

void BM_BusyYearMemberList(benchmark::State& state)
{
    runRounds<TfmMemberMasterList>(
        state, [](TfmMemberMasterList& w) { return w.qmDetailList; },
        [](TfmMemberMasterList& w) { w.LoadMasterDetail(); });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_BusyYearMemberList)->Apply(QmThreeRuns);

// Runs the event loop until the condition holds (fatal after two minutes);
// the longest of its turns in milliseconds.
double longestTurnUntil(const std::function<bool()>& done, const char* what)
{
    const auto start = std::chrono::steady_clock::now();
    double longest = 0;
    while (!done()) {
        if (nsSince(start) > 120e9)
            qFatal("%s", what);
        const auto t = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, nsSince(t) / 1e6);
    }
    return longest;
}

// The stock ledger of this month ("库存货品流水明细帐", its default view:
// grouped by product, the month's rows), opened as the stock menu opens it,
// and its last page asked for once its pages are counted.
TOpenRound openLedgerRound(bool withBalance)
{
    const double before = residentMb();
    return timeOpen([before, withBalance](TqmParameters& params, const std::function<void()>& shown,
                                          TOpenRound& round) {
        QPointer<TfmReportForm> form = TfmReportForm::OpenReport(StockFlowDefinition(withBalance));
        if (!form)
            qFatal("the stock ledger did not open");
        // The report is read before the window shows: any paint shows rows.
        TFirstRowsPaint paint(form->SheetView()->viewport(), [&form] {
            return form->Processor()->ReportData() &&
                   !form->Processor()->ReportData()->Rows.empty();
        });
        if (!SpinUntil([&] { return paint.Painted(); }))
            qFatal("the stock ledger painted no rows");
        shown();
        // The pages are counted away from the window, after the first page.
        longestTurnUntil(
            [&form] { return form->ScreenSheet().Text(2, 2).contains(QStringLiteral("共")); },
            "the stock ledger counted no pages");
        if (form->PageCount() < 1000)
            qFatal("the stock ledger counted %d pages", form->PageCount());
        const auto t = std::chrono::steady_clock::now();
        form->LastPageButton()->click();
        const double pressed = nsSince(t) / 1e6;
        const double turns = longestTurnUntil(
            [&form] {
                return !form->RowReader()->IsReading() &&
                       form->PageIndex() == form->PageCount() - 1;
            },
            "the stock ledger showed no last page");
        round.lastPageNs = nsSince(t);
        round.lastBlockedMs = std::max(pressed, turns);
        if (form->Processor()->HasRowsToRead() || form->PageCount() < 1000)
            qFatal("the stock ledger's last page is not its end");
        round.lastPageMb = residentMb() - before;
        const QString sql =
            form->Processor()->FirstChunkSql(TqmSession::GetSession()->Dialect(), params);
        delete form.data();
        QApplication::processEvents();
        round.closedMb = residentMb() - before;
        return sql;
    });
}

void BM_BusyYearStockLedger(benchmark::State& state)
{
    if (g_membersOnly) {
        state.SkipWithError("--members-only: the book holds no ledger");
        return;
    }
    if (!UseBenchBook(state, fillBusyYear))
        return;
    TqmClock::SetFixedNow(kNow);
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    double openNs = 0, bareNs = 0, addedMb = 0, lastNs = 0, lastBlocked = 0, lastMb = 0;
    double closedMb = 0, worstBlocked = 0, plainOpenNs = 0, plainLastNs = 0;
    int rows = 0;
    // The first window opened on the book reads its pages cold: once each
    // untimed.
    openLedgerRound(true);
    openLedgerRound(false);
    for (auto _ : state) {
        // The window opened first in a round pays about 5 ms more for its
        // first rows than the one after it (on PostgreSQL), so each is
        // opened first and second in turn: with the balances, without them
        // twice, with them again.
        for (const bool withBalance : {true, false, false, true}) {
            const TOpenRound r = openLedgerRound(withBalance);
            if (!withBalance) {
                plainOpenNs += r.openNs;
                plainLastNs += r.lastPageNs;
                continue;
            }
            openNs += r.openNs;
            bareNs += r.bareNs;
            addedMb += r.addedMb;
            rows = r.firstPageRows;
            lastNs += r.lastPageNs;
            lastBlocked += r.lastBlockedMs;
            worstBlocked = std::max(worstBlocked, r.lastBlockedMs);
            lastMb += r.lastPageMb;
            closedMb += r.closedMb;
        }
    }
    TUserLoginService::SetCurrentUserLogin(QString());
    TqmClock::Release();
    // Each window was opened twice a round.
    const double n = 2.0 * static_cast<double>(state.iterations());
    SetRatioCounters(state, "first_rows_ms", openNs / 2, "bare_first_page_ms", bareNs / 2);
    state.counters["no_balance_first_rows_ms"] = plainOpenNs / n / 1e6;
    state.counters["no_balance_last_page_ms"] = plainLastNs / n / 1e6;
    state.counters["balance_first_ratio"] = openNs / plainOpenNs;
    state.counters["balance_last_ratio"] = lastNs / plainLastNs;
    state.counters["added_mb"] = addedMb / n;
    state.counters["page_rows"] = rows;
    state.counters["last_page_ms"] = lastNs / n / 1e6;
    state.counters["last_blocked_ms"] = lastBlocked / n;
    state.counters["last_blocked_worst_ms"] = worstBlocked;
    state.counters["last_page_mb"] = lastMb / n;
    state.counters["closed_mb"] = closedMb / n;
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_BusyYearStockLedger)->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--members-only") == 0)
            g_membersOnly = true;
        else
            argv[kept++] = argv[i];
    }
    return RunBenchBooks<QApplication>(kept, argv);
}
