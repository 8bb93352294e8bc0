// The dish search the cashier types at every order: code, pinyin initials or
// name, through TProductService::GetDishProductAll (list columns with the
// stored pinyin initials, the caller's dataset), over 5,000 and 50,000 dishes.
// A keystroke reads one page of matches (TProductService::DishSearchPage).
//
// Baseline ("raw"): the very statement the service runs, with the same
// parameters, prepared once and run on the same connection through QtSql,
// every column of every row fetched; the figure is what our session and
// dataset layer add. Both sides count their rows, which must agree.
#include "BenchBook.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// Dishes named from common dish words ("宫保鸡丁", "鱼香肉丝 (大)"), each
// with one unit, filed in ten categories.
void fillDishes(TqmSession& s, int dishes)
{
    static const QStringList cooking = {"宫保", "鱼香", "麻婆", "红烧", "糖醋", "清蒸",
                                        "水煮", "干锅", "回锅", "酸辣", "香辣", "椒盐"};
    static const QStringList food = {"鸡丁", "肉丝", "豆腐", "牛肉", "排骨", "里脊",
                                     "鲈鱼", "土豆", "茄子", "青椒", "花菜", "虾仁"};
    static const QStringList size = {"", " (大)", " (小)", "套餐", "盖饭"};
    s.BeginTrans();
    for (int c = 0; c < 10; ++c)
        s.Execute("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES (:ID, :Code, :Name)",
                  TqmParameters()
                      .Add("ID", QString("C%1").arg(c))
                      .Add("Code", QString("%1").arg(c, 2, 10, QLatin1Char('0')))
                      .Add("Name", QString("类别%1").arg(c)));
    for (int i = 0; i < dishes; ++i) {
        const QString name = cooking.at(i % cooking.size()) +
                             food.at((i / cooking.size()) % food.size()) +
                             size.at((i / (cooking.size() * food.size())) % size.size());
        const QString id = QString("P%1").arg(i);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID,"
                  " MinUnitID, RetailPrice) VALUES (:ID, :Code, :Name, :Cat, :Unit, :Unit, 28)",
                  TqmParameters()
                      .Add("ID", id)
                      .Add("Code", QString("%1").arg(i + 1, 5, 10, QLatin1Char('0')))
                      .Add("Name", name)
                      .Add("Cat", QString("C%1").arg(i % 10))
                      .Add("Unit", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                  " RetailPrice) VALUES (:ID, :P, '份', 1, 1, 1, 28)",
                  TqmParameters().Add("ID", id + "U").Add("P", id));
    }
    s.CommitTrans();
    // A book in use has been vacuumed and analysed by the server's
    // autovacuum; a freshly filled one not yet.
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

// What the cashier types: the first key (a digit, a letter, a character),
// then two, three and four keys of a code, pinyin initials or a name.
const char* const kSearches[] = {"1", "g", "鸡", "gb", "鸡丁", "00", "gbjd", "宫保鸡", "123"};
constexpr int kSearchCount = sizeof(kSearches) / sizeof(kSearches[0]);

void BM_DishSearch(benchmark::State& state)
{
    const int dishes = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [dishes](TqmSession& s) { fillDishes(s, dishes); }, dishes))
        return;
    TqmSession& s = *TqmSession::GetSession();
    const QString search = QString::fromUtf8(kSearches[state.range(2)]);
    state.SetLabel(search.toStdString());
    const int page = TProductService::DishSearchPage;

    TqmParameters params;
    QStringList names;
    const QString sql = TqmConvertNamedPlaceholders(
        TProductService::DishProductAllSql(search, false, -1, params, page), &names);
    QSqlQuery raw(s.Database());
    raw.setForwardOnly(true);
    if (!raw.prepare(sql)) {
        state.SkipWithError("the service's statement does not prepare raw");
        return;
    }

    double serviceNs = 0, rawNs = 0;
    qint64 serviceRows = 0, rawRows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < names.size(); ++i)
            raw.bindValue(i, params.Find(names.at(i))->Value);
        raw.exec();
        const int columns = raw.record().count();
        rawRows = 0;
        while (raw.next()) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(raw.value(c));
            ++rawRows;
        }
        const auto t1 = std::chrono::steady_clock::now();
        auto ds = TProductService::GetDishProductAll(search, false, -1, page);
        const auto t2 = std::chrono::steady_clock::now();
        serviceRows = ds->RecordCount();
        rawNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        serviceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (serviceRows != rawRows)
        state.SkipWithError("the service and the raw statement disagree on the rows");
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(serviceRows);
    state.counters["raw_rows"] = static_cast<double>(rawRows);
    state.counters["search_ms"] = serviceNs / n / 1e6;
    state.counters["raw_ms"] = rawNs / n / 1e6;
    state.counters["ratio"] = serviceNs / rawNs;
}
BENCHMARK(BM_DishSearch)
    // engine 0 SQLite, 1 PostgreSQL; by: the index into kSearches
    ->ArgNames({"engine", "dishes", "by"})
    ->ArgsProduct({{0, 1}, {5000, 50000}, benchmark::CreateDenseRange(0, kSearchCount - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
