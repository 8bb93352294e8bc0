// The bill list over 200,000 bills: the window opened (its definition read,
// every bill listed and the grid filled to its end) and a bill searched by
// its number, through TfmDiningBillList itself (the shipped definition, the
// list engine, the row colours and a real grid).
//
// Baseline ("bare"): the very two statements the list runs (all bills,
// then the number as keyword), run through the session into datasets,
// nothing shown. The figure is what the window adds. Both count the rows
// found, which must agree.
#include "BenchBook.h"
#include "BenchList.h"
#include "DiningBillList.h"
#include "ListPage.h"
#include "qmClock.h"
#include "qmList.h"
#include "qmSession.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kBills = 200000;
const QString kDocNo = QStringLiteral("XF1123457");

void fillBills(TqmSession& s)
{
    s.BeginTrans();
    // A bill in ten is quick service, one in fifty still open, one in a
    // hundred has refunds: the colours have all their cases.
    s.Execute(QStringLiteral(
                  "INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, CheckOutDate,"
                  " EntryTypeID, StatusID, Persons, ExpendAmount, PayableAmount, PayAmount,"
                  " ReturnAmount) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'B' || CAST(i AS VARCHAR(10)), 'XF' || CAST(1000000 + i AS VARCHAR(10)),"
                  " :Day, :Day, :Day,"
                  " CASE WHEN i % 10 = 0 THEN 'DINING_SHORT_ORDER' ELSE 'DINING_BILL' END,"
                  " CASE WHEN i % 50 = 0 THEN 'BILL_STATUS' ELSE 'CHECKOUT_STATUS' END,"
                  " i % 6 + 1, i % 500 + 20, i % 500 + 20, i % 500 + 20,"
                  " CASE WHEN i % 100 = 0 THEN 5 ELSE 0 END FROM n")
                  .arg(kBills),
              TqmParameters().Add("Day", QDateTime(QDate(2026, 12, 1), QTime(12, 0))));
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

void BM_BillListOpenAndFindByNumber(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBills))
        return;
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 12, 1), QTime(20, 0)));
    TqmSession& s = *TqmSession::GetSession();

    double listNs = 0, bareNs = 0;
    qint64 listAll = 0, listFound = 0, bareAll = 0, bareFound = 0;
    for (auto _ : state) {
        QString allSql, foundSql;
        TqmParameters all, found;
        const auto t0 = std::chrono::steady_clock::now();
        {
            TfmDiningBillList window;
            window.resize(1200, 700);
            window.show();
            TqmList& list = *window.qmList();
            ScrollListToEnd(list);
            listAll = list.ListView()->DataSet()->RecordCount();
            list.ListView()->Search(kDocNo, QString(), QString());
            ScrollListToEnd(list);
            listFound = list.ListView()->DataSet()->RecordCount();
            // The statements the window ran, for the baseline.
            list.ListView()->Keyword.clear();
            allSql = list.ListView()->BuildSelectSql(s.Dialect(), all);
            list.ListView()->Keyword = kDocNo;
            foundSql = list.ListView()->BuildSelectSql(s.Dialect(), found);
        }
        const auto t1 = std::chrono::steady_clock::now();
        bareAll = s.ExecQuery(allSql, all, true)->RecordCount();
        bareFound = s.ExecQuery(foundSql, found, true)->RecordCount();
        const auto t2 = std::chrono::steady_clock::now();
        listNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    TqmClock::Release();
    if (listAll != kBills || bareAll != kBills || listFound != 1 || bareFound != 1)
        state.SkipWithError("the window and the bare statements disagree on the bills");
    state.counters["bills"] = static_cast<double>(listAll);
    SetRatioCounters(state, "list_ms", listNs, "bare_ms", bareNs);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_BillListOpenAndFindByNumber);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
