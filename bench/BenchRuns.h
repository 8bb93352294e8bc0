#pragma once
// How the benchmarks whose figures the development notes quote are run:
// three runs each, reported as their median and mean, the fastest and the
// slowest of the three. One run on a shared machine says little; the slowest
// run says how far the noise reached.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

inline void QmThreeRuns(benchmark::internal::Benchmark* b)
{
    b->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
}
