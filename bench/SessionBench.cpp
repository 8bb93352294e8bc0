// ID sequences: an ID from the cached block costs a lock and an increment; a
// refill is one statement on the sequence connection. The baseline is the
// plainest round trip on the same connection (SELECT 1).
// Dataset write-back: a batch of changed or new rows against the same
// statements run raw on the same connection (prepared once, bound per row);
// "ratio" is the batch's time over the raw time.
#include "BenchRuns.h"
#include "TestBook.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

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

// ---- write-back of a dataset against the same statements run raw

// The rows of the write-back benchmarks: a fresh table of `rows` rows.
void makeBenchRows(TqmSession& session, int rows)
{
    session.Execute("DROP TABLE IF EXISTS BenchRows");
    session.Execute("CREATE TABLE BenchRows (ID VARCHAR(20) NOT NULL PRIMARY KEY,"
                    " Name CITEXT NOT NULL DEFAULT '', Amount NUMERIC(19,4) NOT NULL DEFAULT 0)");
    session.BeginTrans();
    for (int i = 0; i < rows; ++i)
        session.Execute("INSERT INTO BenchRows (ID, Name) VALUES (:ID, :Name)",
                        TqmParameters().Add("ID", QString::number(i)).Add("Name", "菜"));
    session.CommitTrans();
}

// A statement as a hand-written save would run it: placeholders written as
// `?`, prepared once, bound per row, rows affected checked.
struct RawStatement {
    RawStatement(TqmSession& session, const QString& named)
        : query(session.Database())
    {
        QStringList names;
        query.prepare(TqmConvertNamedPlaceholders(named, &names));
    }
    void Run(const TqmSqlDialect& dialect, std::initializer_list<QVariant> values, int expected)
    {
        int i = 0;
        for (const QVariant& v : values)
            query.bindValue(i++, dialect.ToDb(v));
        if (!query.exec() || (expected >= 0 && query.numRowsAffected() != expected))
            throw TqmException(QStringLiteral("raw write failed"));
        query.finish();
    }
    QSqlQuery query;
};

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void reportAgainstRaw(benchmark::State& state, double rawMs, double batchMs, int rounds)
{
    state.counters["raw_ms"] = rawMs / rounds;
    state.counters["batch_ms"] = batchMs / rounds;
    state.counters["ratio"] = batchMs / rawMs;
    state.SetLabel("baseline: the batch's own statements, prepared once and bound per row; "
                   "reading and editing the rows timed on neither side");
}

void writeBackArgs(benchmark::internal::Benchmark* b)
{
    // engine 0 SQLite, 1 PostgreSQL
    b->ArgNames({"engine", "rows"});
    for (int engine : {0, 1})
        for (int rows : {1000, 10000})
            b->Args({engine, rows});
    b->Unit(benchmark::kMillisecond)->MinTime(3)->Apply(QmThreeRuns);
}

// Every row's amount changed and written back in one batch. The raw side runs
// the statement the batch runs (the dialect's check of the original amount
// included) on the same connection, prepared once and bound per row.
void BM_WriteBackUpdates(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    const int rows = static_cast<int>(state.range(1));
    TqmSession session(book->info());
    makeBenchRows(session, rows);
    const TqmSqlDialect& dialect = session.Dialect();
    const QString sql =
        QStringLiteral("UPDATE BenchRows SET Amount = :v2 WHERE ID = :k0 AND ") +
        dialect.OriginalValueCondition("Amount", TqmFieldType::Currency, "o2", false);
    RawStatement raw(session, sql);

    double rawMs = 0, batchMs = 0;
    qint64 amount = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto t0 = std::chrono::steady_clock::now();
        session.BeginTrans();
        for (int i = 0; i < rows; ++i)
            raw.Run(dialect,
                    {QVariant::fromValue(TqmCurrency::FromRaw((amount + 1) * 10000)),
                     QString::number(i), QVariant::fromValue(TqmCurrency::FromRaw(amount * 10000))},
                    1);
        session.CommitTrans();
        rawMs += msSince(t0);
        ++amount;

        auto ds = session.ExecQuery("SELECT * FROM BenchRows");
        for (ds->First(); !ds->Eof(); ds->Next())
            ds->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromRaw((amount + 1) * 10000)));
        auto t1 = std::chrono::steady_clock::now();
        ds->UpdateBatch(session, "BenchRows", {"ID"});
        batchMs += msSince(t1);
        ++amount;
    }
    reportAgainstRaw(state, rawMs, batchMs, round);
}
BENCHMARK(BM_WriteBackUpdates)->Apply(writeBackArgs);

// A batch of new rows, a tenth of them with a NULL amount (a second insert
// shape, so the table's default applies), against the same INSERTs run raw.
void BM_WriteBackInserts(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    const int rows = static_cast<int>(state.range(1));
    TqmSession session(book->info());
    makeBenchRows(session, 0);
    const TqmSqlDialect& dialect = session.Dialect();
    RawStatement full(session, "INSERT INTO BenchRows (ID, Name, Amount) VALUES (:v0, :v1, :v2)");
    RawStatement noAmount(session, "INSERT INTO BenchRows (ID, Name) VALUES (:v0, :v1)");
    const QVariant amount = QVariant::fromValue(TqmCurrency::FromRaw(123456));
    const QString name = QStringLiteral("新菜");

    double rawMs = 0, batchMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto t0 = std::chrono::steady_clock::now();
        session.BeginTrans();
        for (int i = 0; i < rows; ++i) {
            if (i % 10 == 0)
                noAmount.Run(dialect, {QString::number(i), name}, -1);
            else
                full.Run(dialect, {QString::number(i), name, amount}, -1);
        }
        session.CommitTrans();
        rawMs += msSince(t0);
        session.Execute("DELETE FROM BenchRows");

        auto ds = session.ExecQuery("SELECT ID, Name, Amount FROM BenchRows");
        for (int i = 0; i < rows; ++i) {
            ds->Append();
            ds->SetValue(0, QString::number(i));
            ds->SetValue(1, name);
            if (i % 10 != 0)
                ds->SetValue(2, amount);
        }
        ds->Post();
        auto t1 = std::chrono::steady_clock::now();
        ds->UpdateBatch(session, "BenchRows", {"ID"});
        batchMs += msSince(t1);
        session.Execute("DELETE FROM BenchRows");
    }
    reportAgainstRaw(state, rawMs, batchMs, round);
}
BENCHMARK(BM_WriteBackInserts)->Apply(writeBackArgs);

// Rows appended to a dataset one by one and deleted again one by one, from
// the first row on, from the last row back, or always the middle one: each
// append and delete should cost the same however many rows the dataset holds.
// No book: the dataset alone.
void BM_DataSetAppendDelete(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int from = static_cast<int>(state.range(1)); // 0 first, 1 last, 2 middle
    const QString name = QStringLiteral("新菜");
    const QVariant amount = QVariant::fromValue(TqmCurrency::FromRaw(123456));
    for (auto _ : state) {
        TqmDataSet ds({{"ID", TqmFieldType::String},
                       {"Name", TqmFieldType::String},
                       {"Amount", TqmFieldType::Currency}},
                      {});
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            ds.SetValue(0, QString::number(i));
            ds.SetValue(1, name);
            ds.SetValue(2, amount);
            ds.Post();
        }
        while (!ds.IsEmpty()) {
            if (from == 0)
                ds.First();
            else if (from == 1)
                ds.Last();
            else
                ds.SetRecNo(ds.RecordCount() / 2 + 1);
            ds.Delete();
        }
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK(BM_DataSetAppendDelete)
    ->ArgNames({"rows", "from"})
    ->ArgsProduct({{10000, 40000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

// ---- a writer of the till beside another program that writes the book

// Another program (the ordering server, a second station) saves one document
// after another on the SQLite book, each holding the book 20 ms, 2 ms apart,
// on a connection of its own that takes no turn in this program's queue of
// writers. The till writes a line now and then, 0 to 22 ms after its last:
// what it waits for its turn,
// at the median, the 95th percentile and its worst, and how many of its
// writes gave up as "database is locked".
void BM_TillBesideAnotherProgramsSaves(benchmark::State& state)
{
    TestBook* book = bookFor(state);
    if (!book)
        return;
    TqmSession till(book->info(), TqmConnectionKind::Book);
    till.Execute("DROP TABLE IF EXISTS BenchTill");
    till.Execute("CREATE TABLE BenchTill (ID INTEGER NOT NULL PRIMARY KEY, Who VARCHAR(10))");
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread other([&] {
        const QString name = QStringLiteral("another-program");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(SqliteBookFile(book->info()));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            db.open();
            QSqlQuery q(db);
            while (!stop.load()) {
                q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                q.exec(QStringLiteral("INSERT INTO BenchTill (Who) VALUES ('other')"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                q.exec(QStringLiteral("COMMIT"));
                ++saves;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    while (saves.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> turns;
    int locked = 0;
    int n = 0;
    for (auto _ : state) {
        // The till's sales come at moments of their own, never in step with
        // the other program's saves.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 * (n++ * 7 % 23)));
        const auto t0 = std::chrono::steady_clock::now();
        try {
            till.BeginTrans();
            turns.push_back(msSince(t0));
            till.Execute("INSERT INTO BenchTill (Who) VALUES ('till')");
            till.CommitTrans();
        } catch (const TqmException&) {
            ++locked;
            till.RollbackTrans();
        }
    }
    stop = true;
    other.join();
    std::sort(turns.begin(), turns.end());
    if (!turns.empty()) {
        state.counters["turn_median_ms"] = turns[turns.size() / 2];
        state.counters["turn_p95_ms"] = turns[std::min(turns.size() - 1, turns.size() * 95 / 100)];
        state.counters["turn_worst_ms"] = turns.back();
    }
    state.counters["locked"] = locked;
    state.counters["other_saves"] = saves.load();
}
BENCHMARK(BM_TillBesideAnotherProgramsSaves)
    ->ArgName("engine")
    ->Arg(0)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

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
