// What the book's guard (TqmBookGuard: every table refuses the writes of a
// program of another version) costs a write: 2,000 memo rows written one
// statement each, in one transaction, and the same rows updated and deleted
// one statement each, on the book with its guard, against the same book with
// the guard taken off, timed in turn in the same loop. Each pass is rolled
// back, so every iteration meets the same book.
#include "BenchBook.h"
#include "qmBookGuard.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kRows = 2000;

double writes(TqmSession& s)
{
    const auto t0 = std::chrono::steady_clock::now();
    s.BeginTrans();
    const TqmSession::PreparedWrite insert =
        s.PrepareWrite(QStringLiteral("INSERT INTO Memo (MemoID, Memo) VALUES (:ID, :Memo)"));
    const TqmSession::PreparedWrite update =
        s.PrepareWrite(QStringLiteral("UPDATE Memo SET Memo = :Memo WHERE MemoID = :ID"));
    const TqmSession::PreparedWrite remove =
        s.PrepareWrite(QStringLiteral("DELETE FROM Memo WHERE MemoID = :ID"));
    for (int i = 0; i < kRows; ++i)
        s.ExecutePrepared(insert, {QStringLiteral("G%1").arg(i), QStringLiteral("备注")});
    for (int i = 0; i < kRows; ++i)
        s.ExecutePrepared(update, {QStringLiteral("改"), QStringLiteral("G%1").arg(i)});
    for (int i = 0; i < kRows; ++i)
        s.ExecutePrepared(remove, {QStringLiteral("G%1").arg(i)});
    s.RollbackTrans();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GuardedWrites(benchmark::State& state)
{
    if (!UseBenchBook(state, [](TqmSession&) {}))
        return;
    TqmSession& s = *TqmSession::GetSession();
    const QString version = TqmSchema::BookVersion(s);
    const auto guard = [&](bool on) {
        const TqmSchemaWork work(s);
        TqmInTransaction(s, [&] {
            if (on)
                TqmBookGuard::Install(s, version);
            else
                TqmBookGuard::Remove(s);
        });
    };
    double guarded = 0, bare = 0;
    for (auto _ : state) {
        guard(true);
        guarded += writes(s);
        guard(false);
        bare += writes(s);
    }
    guard(true);
    const double n = static_cast<double>(state.iterations());
    state.counters["statements"] = 3 * kRows;
    state.counters["guarded_ms"] = guarded / n / 1e6;
    state.counters["bare_ms"] = bare / n / 1e6;
    state.counters["us_per_statement"] = (guarded - bare) / n / (3 * kRows) / 1e3;
    state.counters["ratio"] = guarded / bare;
}
// engine 0 SQLite, 1 PostgreSQL.
BENCHMARK(BM_GuardedWrites)
    ->ArgNames({"engine"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
