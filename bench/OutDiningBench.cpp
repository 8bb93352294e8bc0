// What a sell-out limit costs every order of a limited dish: the order's line
// written and posted against the day's limit (TOutDiningService::
// PostingOutDining, which locks the limit and counts the dish's sales of the
// day) in one transaction, on a busy day of 20,000 bill lines over 200 dishes.
// The baseline, timed in the same loop, is the same order without a limit:
// the line written and committed alone.
#include "BenchBook.h"
#include "BenchDishes.h"
#include "qmClock.h"
#include "qmOutDiningService.h"

#include <chrono>

namespace {

constexpr int kDishes = 200;
constexpr int kLinesOfTheDay = 20000;
const QDateTime kNow(QDate(2026, 12, 13), QTime(19, 0));

qint64 g_lineNo = 0;

void writeLine(TqmSession& s, const QString& productID, const QDateTime& time)
{
    s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, DiningTime,"
              " Quantity) VALUES (:ID, 'B1', :P, :U, :T, 1)",
              TqmParameters()
                  .Add("ID", QString("L%1").arg(++g_lineNo))
                  .Add("P", productID)
                  .Add("U", productID + "U")
                  .Add("T", time));
}

// The dishes, the day's lines spread over them from 11:00 on, and one limit a
// dish set at 10:00 that no order here reaches.
void fillDay(TqmSession& s)
{
    s.BeginTrans();
    AddLimitedBenchDishes(s, kDishes, QDateTime(kNow.date(), QTime(10, 0)));
    for (int i = 0; i < kLinesOfTheDay; ++i)
        writeLine(s, QString("P%1").arg(i % kDishes),
                  QDateTime(kNow.date(), QTime(11, 0)).addSecs(i));
    s.CommitTrans();
}

void BM_OrderOfALimitedDish(benchmark::State& state)
{
    TqmClock::SetFixedNow(kNow);
    if (!UseBenchBook(state, fillDay))
        return;
    TqmSession& s = *TqmSession::GetSession();
    double postedNs = 0, baselineNs = 0;
    int dish = 0;
    for (auto _ : state) {
        const QString productID = QString("P%1").arg(dish++ % kDishes);
        const auto t0 = std::chrono::steady_clock::now();
        s.BeginTrans();
        writeLine(s, productID, kNow);
        s.CommitTrans();
        const auto t1 = std::chrono::steady_clock::now();
        s.BeginTrans();
        writeLine(s, productID, kNow);
        benchmark::DoNotOptimize(TOutDiningService::PostingOutDining({productID}));
        s.CommitTrans();
        const auto t2 = std::chrono::steady_clock::now();
        baselineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        postedNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetRatioCounters(state, "posted_ms", postedNs, "baseline_ms", baselineNs);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_OrderOfALimitedDish);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
