// Typing the initials of a dish is the cashier's main way to find it, and the
// dish picker computes them for every dish of the menu. The baseline is the
// conversion of the same names to the GBK code page alone, the least any
// code-page rule has to do.
#include "qmPinyin.h"

#include <QStringEncoder>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDishCount = 10000;

// 10,000 dish names as a menu has them: cooking, main ingredient, portion,
// with level-1 and level-2 characters, Latin letters, digits and full-width
// brackets.
const QStringList& dishNames()
{
    static const QStringList names = [] {
        const QStringList cooking = {"红烧", "清蒸", "干煸", "宫保", "鱼香", "糖醋", "麻辣",
                                     "香辣", "蒜蓉", "白灼", "水煮", "酸菜", "孜然", "椒盐",
                                     "葱爆", "黄焖", "啤酒", "剁椒", "XO酱", "铁板"};
        const QStringList ingredient = {"鸡丁", "肉丝",   "鳜鱼", "鲈鱼", "排骨", "牛肉", "豆腐",
                                        "茄子", "虾仁",   "羊排", "鸭舌", "蛏子", "生蚝", "馄饨",
                                        "菜心", "土豆丝", "猪蹄", "鲳鱼", "鳝段", "藕片"};
        const QStringList portion = {"", "（大）", "（小）", "套餐", "2人份"};
        QStringList list;
        for (int i = 0; i < kDishCount; ++i)
            list.append(cooking[i % 20] + ingredient[i / 20 % 20] + portion[i / 400 % 5] +
                        (i >= 2000 ? QString::number(i / 2000) : QString()));
        return list;
    }();
    return names;
}

void setItems(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kDishCount);
    state.counters["per_dish"] =
        benchmark::Counter(double(kDishCount) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}

} // namespace

static void BM_Baseline_EncodeGbk_10000Dishes(benchmark::State& state)
{
    const QStringList& names = dishNames();
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    for (auto _ : state)
        for (const QString& name : names) {
            QByteArray gbk = encoder.encode(name);
            benchmark::DoNotOptimize(gbk);
        }
    setItems(state);
}
BENCHMARK(BM_Baseline_EncodeGbk_10000Dishes)->Unit(benchmark::kMicrosecond);

static void BM_GetPinyin2_10000Dishes(benchmark::State& state)
{
    const QStringList& names = dishNames();
    benchmark::DoNotOptimize(GetPinyin2(names.first())); // the character map is built once
    for (auto _ : state)
        for (const QString& name : names)
            benchmark::DoNotOptimize(GetPinyin2(name));
    setItems(state);
}
BENCHMARK(BM_GetPinyin2_10000Dishes)->Unit(benchmark::kMicrosecond);

static void BM_GetPinyin2Gbk_10000Dishes(benchmark::State& state)
{
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QList<QByteArray> names;
    for (const QString& name : dishNames())
        names.append(encoder.encode(name));
    for (auto _ : state)
        for (const QByteArray& name : names)
            benchmark::DoNotOptimize(GetPinyin2Gbk(name));
    setItems(state);
}
BENCHMARK(BM_GetPinyin2Gbk_10000Dishes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
