// ID sequences: an ID from the cached block costs a lock and an increment; a
// refill is one statement on the sequence connection. The baseline is the
// plainest round trip on the same connection (SELECT 1).
#include "TestBook.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <chrono>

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

// Writing back 1,000 changed rows in one batch, against the same UPDATE
// statements run straight on the connection (prepared once, bound per row).
void BM_UpdateBatchAgainstDirect(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    TqmSession session(book->info());
    session.Execute("DROP TABLE IF EXISTS BenchRows");
    session.Execute("CREATE TABLE BenchRows (ID VARCHAR(20) NOT NULL PRIMARY KEY,"
                    " Amount NUMERIC(19,4) NOT NULL DEFAULT 0)");
    constexpr int kRows = 1000;
    session.BeginTrans();
    for (int i = 0; i < kRows; ++i)
        session.Execute("INSERT INTO BenchRows (ID) VALUES (:ID)",
                        TqmParameters().Add("ID", QString::number(i)));
    session.CommitTrans();

    double directNs = 0, batchNs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Direct: the statements a hand-written save would run.
        auto t0 = std::chrono::steady_clock::now();
        {
            QSqlQuery q(session.Database());
            q.prepare("UPDATE BenchRows SET Amount = ? WHERE ID = ? AND Amount = ?");
            session.BeginTrans();
            for (int i = 0; i < kRows; ++i) {
                q.bindValue(0, session.Dialect().ToDb(QVariant::fromValue(
                                   TqmCurrency::FromRaw((2 * round - 1) * 10000LL))));
                q.bindValue(1, QString::number(i));
                q.bindValue(2, session.Dialect().ToDb(QVariant::fromValue(
                                   TqmCurrency::FromRaw((2 * round - 2) * 10000LL))));
                q.exec();
            }
            session.CommitTrans();
        }
        auto t1 = std::chrono::steady_clock::now();
        // Batch: read the rows, change each, write them back.
        auto ds = session.ExecQuery("SELECT * FROM BenchRows");
        for (ds->First(); !ds->Eof(); ds->Next())
            ds->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromRaw(2 * round * 10000LL)));
        auto t2 = std::chrono::steady_clock::now();
        ds->UpdateBatch(session, "BenchRows", {"ID"});
        auto t3 = std::chrono::steady_clock::now();
        directNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        batchNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    state.counters["direct_ms"] = directNs / round / 1e6;
    state.counters["batch_ms"] = batchNs / round / 1e6;
    state.counters["ratio"] = batchNs / directNs;
}
BENCHMARK(BM_UpdateBatchAgainstDirect)->Apply(engineArgs)->Unit(benchmark::kMillisecond);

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
