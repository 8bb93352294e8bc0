// Money arithmetic and number formatting run for every bill line on screen
// and on paper; the baseline is plain double arithmetic.
#include "qmCurrency.h"
#include "qmFunc.h"

#include <benchmark/benchmark.h>

static void BM_DoubleLineTotals(benchmark::State& state)
{
    double price = 12.35;
    for (auto _ : state) {
        double total = 0;
        for (int i = 1; i <= 100; ++i)
            total += RoundToEx(price * i * 0.85, -4);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_DoubleLineTotals);

static void BM_CurrencyLineTotals(benchmark::State& state)
{
    const TqmCurrency price = TqmCurrency::FromRaw(123500);
    for (auto _ : state) {
        TqmCurrency total;
        for (int i = 1; i <= 100; ++i)
            total += price * (i * 0.85);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CurrencyLineTotals);

static void BM_FormatMoney(benchmark::State& state)
{
    const TqmCurrency amount = TqmCurrency::FromRaw(123456789);
    for (auto _ : state)
        benchmark::DoNotOptimize(amount.Format());
}
BENCHMARK(BM_FormatMoney);

// A report's number columns: a cell each, through the general formatter.
static void BM_FormatFloat(benchmark::State& state)
{
    const QString formats[] = {QStringLiteral("#,##0.00"), QStringLiteral("#,##0"),
                               QStringLiteral("0.00;(0.00);零")};
    const double values[] = {1234.5, -0.001, 88, 1234567.125, 0};
    for (auto _ : state)
        for (const QString& format : formats)
            for (double value : values)
                benchmark::DoNotOptimize(FormatFloat(format, value));
}
BENCHMARK(BM_FormatFloat);

BENCHMARK_MAIN();
