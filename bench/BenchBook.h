#pragma once
// The books of the database benchmarks: one per engine and size, made and
// filled on its first run and kept for the later runs of the same engine and
// size.
#include "BenchRuns.h"
#include "TestBook.h"
#include "qmFonts.h"
#include "qmProgramStyle.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

namespace benchbook {

inline std::map<std::pair<int, int>, std::unique_ptr<TestBook>> g_books;
inline TqmDatabaseInfo g_current;

inline TqmDatabaseInfo currentBook()
{
    return g_current;
}

} // namespace benchbook

// Makes the book of the run's engine (state.range(0): 0 SQLite, 1 PostgreSQL)
// and size (a benchmark's own number, 0 when it has one size) the sessions'
// default book, filling a new one first; false, with the run skipped, when no
// PostgreSQL test server is configured.
inline bool UseBenchBook(benchmark::State& state, const std::function<void(TqmSession&)>& fill,
                         int size = 0)
{
    const auto engine = static_cast<TestEngine>(state.range(0));
    if (engine == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment()) {
        state.SkipWithError("no PostgreSQL test server configured (QM_TEST_PGHOST)");
        return false;
    }
    auto& book = benchbook::g_books[{static_cast<int>(state.range(0)), size}];
    const bool fresh = !book;
    if (fresh)
        book = std::make_unique<TestBook>(engine);
    benchbook::g_current = book->info();
    TqmSession::SetDefaultDatabaseInfoSource(benchbook::currentBook);
    TqmSession::FreeAllSession();
    if (fresh)
        fill(*TqmSession::GetSession());
    return true;
}

// Every value of every row of a statement, read raw through QtSql on the
// session's connection (the baseline of a window's own reading); the rows read.
inline int ReadBareRows(TqmSession& s, const QString& sql, const TqmParameters& params)
{
    QSqlQuery q(s.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        qFatal("%s", qPrintable(q.lastError().text()));
    for (int i = 0; i < params.Count(); ++i)
        q.bindValue(QLatin1Char(':') + params.GetItem(i).Name,
                    TqmParameterValue(params.GetItem(i)));
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    int rows = 0;
    const int columns = q.record().count();
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            benchmark::DoNotOptimize(q.value(c));
        ++rows;
    }
    return rows;
}

// Runs the event loop, without sleeping between turns, until the condition
// holds; false when it did not within patienceMs.
inline bool SpinUntil(const std::function<bool()>& done, int patienceMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The figures of a run timed against its baseline in the same loop: the mean
// of each side in milliseconds, under its own name, and their ratio.
inline void SetRatioCounters(benchmark::State& state, const char* name, double ns,
                             const char* baselineName, double baselineNs)
{
    const double n = static_cast<double>(state.iterations());
    state.counters[name] = ns / n / 1e6;
    state.counters[baselineName] = baselineNs / n / 1e6;
    state.counters["ratio"] = ns / baselineNs;
}

// Runs a benchmark on both engines: the argument "engine", 0 SQLite, 1
// PostgreSQL, timed in milliseconds.
#define QM_BENCHMARK_ON_BOTH_ENGINES(fn)                                                           \
    BENCHMARK(fn)->ArgNames({"engine"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

// The whole main of a benchmark on these books: the runs, then every session
// closed before its book goes. Benchmarks of widgets pass QApplication.
template <class App = QCoreApplication>
int RunBenchBooks(int argc, char** argv)
{
    App app(argc, argv);
    // Widgets drawn as the programs draw them.
    if constexpr (std::is_base_of_v<QGuiApplication, App>) {
        InstallFontSubstitutions();
        InstallProgramStyle();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TqmSession::FreeAllSession();
    TqmSession::FreeCurrentThreadSession();
    benchbook::g_books.clear();
    return 0;
}

// Tables T000..T<count-1>, each open on its bill B000..: where a device's
// orders and relays go.
inline void AddOpenTables(TqmSession& s, int count)
{
    for (int t = 0; t < count; ++t) {
        const QString table = QStringLiteral("T%1").arg(t, 3, 10, QLatin1Char('0'));
        const QString bill = QStringLiteral("B%1").arg(t, 3, 10, QLatin1Char('0'));
        s.Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus,"
                  " DiningBillID) VALUES (:T, :T, :T, 'TT', 'DINING', :B)",
                  TqmParameters().Add("T", table).Add("B", bill));
        s.Execute("INSERT INTO DiningBill (BillID, DocNo, TableID, StatusID, Persons)"
                  " VALUES (:B, :B, :T, 'BILL_STATUS', 2)",
                  TqmParameters().Add("B", bill).Add("T", table));
    }
}
