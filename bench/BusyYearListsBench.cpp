// The back office's lists on a busy year: 100,000 members, 100,000 settled
// bills of this month with 1,000,000 lines. Each list window is opened as
// the owner opens it (shown, its definition read, its first rows painted)
// and measured until its grid first paints rows, with the memory the
// program grew by while the window stands open.
//
// Baseline ("bare"): the first page of the very statement the window's list
// runs (its rows in the list's order, one page of them), every value read
// through QtSql on the same connection, nothing shown.
#include "BenchBook.h"
#include "DiningBillList.h"
#include "MasterList.h"
#include "MemberMasterList.h"
#include "qmClock.h"
#include "qmList.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <unistd.h>

namespace {

constexpr int kMembers = 100000;
constexpr int kBills = 100000;
constexpr int kLinesPerBill = 10;
const QDateTime kNow(QDate(2026, 12, 31), QTime(22, 0));

void fillBusyYear(TqmSession& s)
{
    s.BeginTrans();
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
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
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

// Notes the grid's first paint that shows rows.
class TFirstRowsPaint : public QObject {
public:
    explicit TFirstRowsPaint(QTableView* grid)
        : m_grid(grid)
    {
        grid->viewport()->installEventFilter(this);
    }
    bool Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The rows are on the screen once this paint is done, which is before
        // the event loop turn that delivers it returns.
        if (watched == m_grid->viewport() && event->type() == QEvent::Paint && m_grid->model() &&
            m_grid->model()->rowCount() > 0)
            m_painted = true;
        return false;
    }

private:
    QTableView* m_grid;
    bool m_painted = false;
};

struct TOpenRound {
    double openNs = 0;
    double windowNs = 0; // of which building the window, before it reads a row
    double bareNs = 0;
    double addedMb = 0;
    int firstPageRows = 0;
};

// Opens the window, waits for its first rows, notes the memory it added and
// the statement of its first page, and closes it; then reads that page bare.
template <class Window>
TOpenRound openRound(const std::function<TqmList*(Window&)>& listOf,
                     const std::function<void(Window&)>& load)
{
    TqmSession& s = *TqmSession::GetSession();
    TOpenRound round;
    QString sql;
    TqmParameters params;
    const double before = residentMb();
    const auto t0 = std::chrono::steady_clock::now();
    {
        Window window;
        window.resize(1200, 700);
        round.windowNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        load(window);
        window.show();
        TqmList* list = listOf(window);
        TFirstRowsPaint paint(list->ListGrid());
        if (!SpinUntil([&] { return paint.Painted(); }))
            qFatal("the list painted no rows");
        round.openNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // The footer's sums and anything else the window does next.
        QApplication::processEvents();
        round.addedMb = residentMb() - before;
        sql = list->ListView()->BuildFirstPageSql(s.Dialect(), params);
    }
    const auto t1 = std::chrono::steady_clock::now();
    round.firstPageRows = ReadBareRows(s, sql, params);
    round.bareNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t1).count();
    return round;
}

// The rounds of a benchmark, reported: the time to the first rows and the
// bare first page with their ratio, the share of it that building the window
// took before any row was read, the list's own share (reading, showing and
// painting its rows) against the bare page, and the memory added.
template <class Window>
void runRounds(benchmark::State& state, const std::function<TqmList*(Window&)>& listOf,
               const std::function<void(Window&)>& load)
{
    if (!UseBenchBook(state, fillBusyYear))
        return;
    TqmClock::SetFixedNow(kNow);
    double openNs = 0, windowNs = 0, bareNs = 0, addedMb = 0;
    int rows = 0;
    for (auto _ : state) {
        const TOpenRound r = openRound<Window>(listOf, load);
        openNs += r.openNs;
        windowNs += r.windowNs;
        bareNs += r.bareNs;
        addedMb += r.addedMb;
        rows = r.firstPageRows;
    }
    TqmClock::Release();
    const double n = static_cast<double>(state.iterations());
    SetRatioCounters(state, "first_rows_ms", openNs, "bare_first_page_ms", bareNs);
    state.counters["window_ms"] = windowNs / n / 1e6;
    state.counters["list_ratio"] = (openNs - windowNs) / bareNs;
    state.counters["added_mb"] = addedMb / n;
    state.counters["page_rows"] = rows;
}

void BM_BusyYearBillList(benchmark::State& state)
{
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
