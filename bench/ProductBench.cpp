// The dish search the cashier types at every order: code, pinyin initials or
// name over 5,000 dishes, through TProductService::GetDishProductAll (list
// columns with the stored pinyin initials, the caller's dataset). The
// baseline, timed in the same loop, is the plainest scan the search could be:
// code and name alone, no pinyin, no joins, rows fetched straight from the
// driver.
#include "BenchBook.h"
#include "qmProductService.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kDishes = 5000;

// 5,000 dishes named from common dish words ("宫保鸡丁", "鱼香肉丝 (大)"),
// each with one unit, filed in ten categories.
void fillDishes(TqmSession& s)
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
    for (int i = 0; i < kDishes; ++i) {
        const QString name = cooking.at(i % cooking.size()) +
                             food.at((i / cooking.size()) % food.size()) +
                             size.at((i / (cooking.size() * food.size())) % size.size());
        const QString id = QString("P%1").arg(i);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID,"
                  " MinUnitID, RetailPrice) VALUES (:ID, :Code, :Name, :Cat, :Unit, :Unit, 28)",
                  TqmParameters()
                      .Add("ID", id)
                      .Add("Code", QString("%1").arg(i + 1, 4, 10, QLatin1Char('0')))
                      .Add("Name", name)
                      .Add("Cat", QString("C%1").arg(i % 10))
                      .Add("Unit", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                  " RetailPrice) VALUES (:ID, :P, '份', 1, 1, 1, 28)",
                  TqmParameters().Add("ID", id + "U").Add("P", id));
    }
    s.CommitTrans();
}

// What the cashier types: a code, pinyin initials, part of a name.
QString searchText(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("123");
    case 1:
        return QStringLiteral("gbjd");
    default:
        return QStringLiteral("鸡丁");
    }
}

void BM_DishSearch(benchmark::State& state)
{
    if (!UseBenchBook(state, fillDishes))
        return;
    TqmSession& s = *TqmSession::GetSession();
    const QString search = searchText(static_cast<int>(state.range(1)));
    QSqlQuery baseline(s.Database());
    baseline.setForwardOnly(true);
    baseline.prepare("SELECT P.ProductID, P.Code, P.Name FROM Product P"
                     " WHERE P.ProductType = 'DISH_PRODUCT' AND P.IsDelete = 0"
                     " AND upper(P.Code || ' ' || P.Name) LIKE upper(?) ORDER BY P.Code");

    double serviceNs = 0, baselineNs = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        baseline.bindValue(0, QStringLiteral("%") + search + QStringLiteral("%"));
        baseline.exec();
        while (baseline.next())
            benchmark::DoNotOptimize(baseline.value(2));
        const auto t1 = std::chrono::steady_clock::now();
        auto ds = TProductService::GetDishProductAll(search, false, -1);
        const auto t2 = std::chrono::steady_clock::now();
        rows = ds->RecordCount();
        baselineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        serviceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["search_ms"] = serviceNs / n / 1e6;
    state.counters["baseline_ms"] = baselineNs / n / 1e6;
    state.counters["ratio"] = serviceNs / baselineNs;
}
BENCHMARK(BM_DishSearch)
    ->ArgNames({"engine", "by"}) // engine 0 SQLite, 1 PostgreSQL; by 0 code, 1 pinyin, 2 name
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
