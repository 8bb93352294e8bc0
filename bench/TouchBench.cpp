// The table map is repainted whenever a table changes anywhere in the
// restaurant. Each figure stands beside a baseline from the same run: filling
// the same area with one colour, the least any repaint costs. The dish search
// repaints at every keystroke; its baseline is painting the unfiltered page.
#include "DiningGrid.h"
#include "qmDishTab.h"
#include "qmFonts.h"
#include "qmPinyin.h"
#include "qmProgramStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// One full page: 8 columns by 8 rows.
const QSize kPageSize(1024, 768);
// 300 tables on one page: 20 columns by 15 rows.
const QSize kMapSize(15 + 20 * 120, 50 + 15 + 15 * 85);

std::unique_ptr<TDiningGrid> MakeMap(QSize size, int tables)
{
    auto grid = std::make_unique<TDiningGrid>();
    grid->resize(size);
    const char* statuses[] = {"WAITING", "DINING", "RESERVE", "DIRTY"};
    for (int i = 0; i < tables; ++i) {
        auto* item = new TDiningItem(
            QString::number(i), QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("大厅%1").arg(i), QString::fromLatin1(statuses[i % 4]),
            QStringLiteral("消费 ¥%1.00").arg(i * 7));
        if (i % 4 == 1)
            item->SubStatus = {tsOrdered, tsMergeMaster};
        if (i % 4 == 2)
            item->SubStatus = {tsReserve};
        grid->AddItem(item);
    }
    grid->Render();
    return grid;
}

QImage Canvas(QSize size)
{
    return QImage(size, QImage::Format_ARGB32_Premultiplied);
}

void FillArea(benchmark::State& state, QSize size)
{
    QImage image = Canvas(size);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(255, 255, 200));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FillPageArea_Baseline(benchmark::State& state)
{
    FillArea(state, kPageSize);
}
BENCHMARK(BM_FillPageArea_Baseline)->Unit(benchmark::kMicrosecond);

// Paints every table of a map's first page; with changeStatus a table first
// changes its status and marks and the map is laid out again, as when a
// station reports a change.
void PaintMap(benchmark::State& state, QSize size, int tables, bool changeStatus)
{
    auto grid = MakeMap(size, tables);
    if (grid->GridViewInfo().VisibleItemCount != tables)
        state.SkipWithError("the page does not show every table");
    QImage image = Canvas(size);
    int i = 0;
    for (auto _ : state) {
        if (changeStatus) {
            TDiningItem* item = grid->Items().at(i++ % tables);
            item->Status = item->Status == tsDining ? tsWaiting : tsDining;
            item->SubStatus.clear();
            if (item->Status == tsDining)
                item->SubStatus.append(tsOpened);
            grid->Render();
        }
        grid->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tables"] = tables;
}

void BM_PaintFullPage(benchmark::State& state)
{
    PaintMap(state, kPageSize, 64, false);
}
BENCHMARK(BM_PaintFullPage)->Unit(benchmark::kMicrosecond);

void BM_FillMapArea_Baseline(benchmark::State& state)
{
    FillArea(state, kMapSize);
}
BENCHMARK(BM_FillMapArea_Baseline)->Unit(benchmark::kMicrosecond);

void BM_RepaintMapAfterStatusChange(benchmark::State& state)
{
    PaintMap(state, kMapSize, 300, true);
}
BENCHMARK(BM_RepaintMapAfterStatusChange)->Unit(benchmark::kMicrosecond);

// The dish search over a large menu: 50,000 dishes whose names are made of
// common dish words, with the search text the product query gives (code,
// stored initials, name).
constexpr int kMenuDishes = 50000;
const QSize kSearchSize(800, 600);

std::unique_ptr<TDishGridView> MakeMenu()
{
    static const char* const heads[] = {"宫保", "干煸", "红烧", "清蒸", "水煮", "糖醋", "鱼香",
                                        "麻辣", "酸辣", "香煎", "椒盐", "回锅", "葱爆", "蒜蓉"};
    static const char* const tails[] = {"鸡丁", "豆角",   "排骨", "鲈鱼", "牛肉", "里脊", "肉丝",
                                        "豆腐", "土豆丝", "大虾", "茄子", "羊肉", "白菜", "鸭"};
    static const char* const sides[] = {"", "饭", "煲", "锅", "面", "拼盘"};
    auto grid = std::make_unique<TDishGridView>();
    grid->resize(kSearchSize);
    for (int i = 0; i < kMenuDishes; ++i) {
        const QString code = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString name = QString::fromUtf8(heads[i % 14]) +
                             QString::fromUtf8(tails[(i / 14) % 14]) +
                             QString::fromUtf8(sides[(i / 196) % 6]);
        grid->AddItemData(TDishGridItem::AddItem(
            code, name, code, QStringLiteral("热菜"), QStringLiteral("份"),
            code + QLatin1Char(' ') + GetPinyin2(name) + QLatin1Char(' ') + name,
            TqmCurrency::FromRaw(100000 + i * 100), i % 7 == 0 ? 0 : (i % 5 == 0 ? 3 : -1)));
    }
    grid->Refresh();
    return grid;
}

// Baseline: the first page of the whole menu painted again, unfiltered.
void BM_PaintUnfilteredDishPage_Baseline(benchmark::State& state)
{
    auto grid = MakeMenu();
    QImage image = Canvas(kSearchSize);
    for (auto _ : state) {
        grid->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["dishes"] = grid->ItemCount();
}
BENCHMARK(BM_PaintUnfilteredDishPage_Baseline)->Unit(benchmark::kMicrosecond);

// One keystroke of the cashier: the menu filtered by what is typed so far and
// the result painted. The keystrokes cycle through typing "gbj", deleting back
// to nothing included, so wide and narrow results alternate.
void BM_DishSearchKeystroke(benchmark::State& state)
{
    auto grid = MakeMenu();
    QImage image = Canvas(kSearchSize);
    const QString keys[] = {QStringLiteral("g"),  QStringLiteral("gb"), QStringLiteral("gbj"),
                            QStringLiteral("gb"), QStringLiteral("g"),  QString()};
    int i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        grid->Filter(keys[i++ % 6]);
        grid->render(&image);
        shown += grid->ItemCount();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["dishes"] = kMenuDishes;
    state.counters["shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DishSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The widest single keys: typing one character into the empty search and
// deleting it again, each with its repaint. Over this menu "1" shows 23,756
// dishes (every code with a 1) and "g" the dishes of a dish word in g.
void BM_DishSearchSingleKey(benchmark::State& state)
{
    auto grid = MakeMenu();
    QImage image = Canvas(kSearchSize);
    const QString keys[] = {state.range(0) == 0 ? QStringLiteral("1") : QStringLiteral("g"),
                            QString()};
    int i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        const bool typed = i++ % 2 == 0;
        grid->Filter(keys[typed ? 0 : 1]);
        grid->render(&image);
        if (typed)
            shown += grid->ItemCount();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(keys[0].toStdString());
    // The dishes the key shows (deleting it shows the whole menu).
    state.counters["shown"] = 2.0 * double(shown) / double(state.iterations());
}
BENCHMARK(BM_DishSearchSingleKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    InstallProgramStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
