// ID sequences: an ID from the cached block costs a lock and an increment; a
// refill is one statement on the sequence connection. The baseline is the
// plainest round trip on the same connection (SELECT 1).
#include "TestBook.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

std::unique_ptr<TestBook> g_books[2];

TestBook* bookFor(benchmark::State& state)
{
    const auto engine = static_cast<TestEngine>(state.range(0));
    if (engine == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment()) {
        state.SkipWithError("no PostgreSQL test server configured (QM_TEST_PGHOST)");
        return nullptr;
    }
    auto& book = g_books[state.range(0)];
    if (!book)
        book = std::make_unique<TestBook>(engine);
    return book.get();
}

void engineArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("engine")->Arg(0)->Arg(1); // 0 SQLite, 1 PostgreSQL
}

void BM_RoundTripBaseline(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    TqmSession seq(book->info(), TqmConnectionKind::Sequence);
    for (auto _ : state)
        benchmark::DoNotOptimize(seq.ExecQueryScale("SELECT 1"));
}
BENCHMARK(BM_RoundTripBaseline)->Apply(engineArgs);

void BM_IdFromCachedBlock(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    TqmSession seq(book->info(), TqmConnectionKind::Sequence);
    for (auto _ : state)
        benchmark::DoNotOptimize(seq.GetNextSeq("BenchCached"));
    state.counters["ids_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["refills"] =
        static_cast<double>(state.iterations()) / TqmSession::kSequenceBlockSize;
}
BENCHMARK(BM_IdFromCachedBlock)->Apply(engineArgs);

void BM_BlockRefill(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    TqmSession seq(book->info(), TqmConnectionKind::Sequence);
    qint64 n = 0;
    // A new entity every time: each draw refills a block.
    for (auto _ : state)
        benchmark::DoNotOptimize(seq.GetNextSeq(QStringLiteral("BenchRefill%1").arg(++n)));
}
BENCHMARK(BM_BlockRefill)->Apply(engineArgs);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_books[0].reset();
    g_books[1].reset();
    return 0;
}
