// The printer cache on its own, fed from maps in memory: the route of a dish
// by its root category, the fallbacks, copies that never share state, and
// many threads looking up routes while another clears. The same source builds
// the ThreadSanitizer test (QM_TSAN_TESTS), so it needs nothing but the cache.
#include "qmPrinterCache.h"

#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TCategoryCache category(const QString& id, const QString& parent, const QString& type,
                        const QString& printer = {}, int width = 0)
{
    TCategoryCache c;
    c.CategoryID = id;
    c.Code = id;
    c.Name = id;
    c.ParentID = parent;
    c.BackPrintType = type;
    c.BackPrinter = printer;
    c.PrintWidth = width;
    c.IsPrintTotal = true;
    c.PrintTotalNumber = 2;
    c.IsPrintPart = true;
    c.PrintPartNumber = 3;
    c.IsPrintNumberExpend = true;
    return c;
}

// A small menu: hot dishes print on the site's own kitchen printer, the bar
// on its own printer (at site S1 only), drinks not at all; one category
// is its own grandparent.
struct TMenu {
    std::atomic<int> productReads{0};
    std::atomic<int> categoryReads{0};
    std::mutex warningsLock;
    QStringList warnings;

    TqmPrinterCache::TSources Sources()
    {
        TqmPrinterCache::TSources s;
        s.PosSiteSettings = [](const QString& site) {
            TqmPosPrinterInfo info;
            info.IsPrinter = true;
            info.Printer = QStringLiteral("前台-") + site;
            return info;
        };
        s.BackSiteSettings = [](const QString& site) {
            TqmBackPrinterInfo info;
            info.PrintType = TqmBackPrinterInfo::PrintTypePrint;
            info.IsPrinter = true;
            info.Printer = QStringLiteral("厨房-") + site;
            info.PrintWidth = 80;
            info.IsBackPrintTotal = true;
            info.BackPrintTotalNumber = 1;
            return info;
        };
        s.Products = [this] {
            ++productReads;
            TProductMap map;
            const QList<QPair<QString, QString>> products = {
                {"HOT1", "HOT-SUB"}, {"BAR1", "BAR"},     {"DRINK1", "DRINK"},
                {"LOOP1", "LOOP-A"}, {"ORPHAN1", "GONE"}, {"PLAIN1", "PLAIN"}};
            for (const auto& [product, cat] : products)
                map.insert(product, {product, cat});
            return map;
        };
        s.Categories = [this](const QString& site) {
            ++categoryReads;
            TCategoryMap map;
            for (const TCategoryCache& c :
                 {category("HOT", "", "PRINT"), category("HOT-SUB", "HOT", ""),
                  category("BAR", "", "PRINT_SPEC", site == "S1" ? "吧台" : "",
                           site == "S1" ? 58 : 0),
                  category("DRINK", "", "NOT"), category("LOOP-A", "LOOP-B", "PRINT"),
                  category("LOOP-B", "LOOP-A", "PRINT"), category("PLAIN", "", "")})
                map.insert(c.CategoryID, c);
            return map;
        };
        s.Warning = [this](const QString& message) {
            std::lock_guard lock(warningsLock);
            warnings.append(message);
        };
        return s;
    }
};

} // namespace

TEST(PrinterCacheTest, RoutesByRootCategory)
{
    TMenu menu;
    TqmPrinterCache cache(menu.Sources());

    // "PRINT" of the root: the site's default, whatever the sub-category says.
    const TqmBackPrinterInfo hot = cache.Route("HOT1", "S1");
    EXPECT_EQ(hot, cache.BackSiteSettings("S1"));
    EXPECT_EQ(hot.Printer, "厨房-S1");

    // "PRINT_SPEC": the category's own printer at the site and its settings.
    const TqmBackPrinterInfo bar = cache.Route("BAR1", "S1");
    EXPECT_EQ(bar.PrintType, "PRINT_SPEC");
    EXPECT_TRUE(bar.IsPrinter);
    EXPECT_EQ(bar.Printer, "吧台");
    EXPECT_EQ(bar.PrintWidth, 58);
    EXPECT_TRUE(bar.IsBackPrintTotal);
    EXPECT_EQ(bar.BackPrintTotalNumber, 2);
    EXPECT_TRUE(bar.IsBackPrintPart);
    EXPECT_EQ(bar.BackPrintPartNumber, 3);
    EXPECT_TRUE(bar.IsPrintNumberExpend);
    EXPECT_FALSE(bar.IsCategory);
    EXPECT_FALSE(bar.IsBackPrintTotalCatePart);

    // The same dish at a site without a printer row: empty printer, width 0.
    const TqmBackPrinterInfo barS2 = cache.Route("BAR1", "S2");
    EXPECT_EQ(barS2.PrintType, "PRINT_SPEC");
    EXPECT_TRUE(barS2.Printer.isEmpty());
    EXPECT_EQ(barS2.PrintWidth, 0);

    // "NOT" stays unprinted; an empty type gives an empty route.
    const TqmBackPrinterInfo drink = cache.Route("DRINK1", "S1");
    EXPECT_EQ(drink.PrintType, "NOT");
    EXPECT_FALSE(drink.IsPrinter);
    EXPECT_EQ(cache.Route("PLAIN1", "S1"), TqmBackPrinterInfo());
    {
        std::lock_guard lock(menu.warningsLock);
        EXPECT_TRUE(menu.warnings.isEmpty()) << menu.warnings.join('\n').toStdString();
    }
}

TEST(PrinterCacheTest, DishWithoutRouteGoesToTheSiteKitchenWithWarning)
{
    TMenu menu;
    TqmPrinterCache cache(menu.Sources());
    struct Case {
        const char* product;
        const char* why;
    };
    for (const Case& c :
         {Case{"NO-SUCH-DISH", "unknown product"}, Case{"ORPHAN1", "category missing"},
          Case{"LOOP1", "category chain turning round"}}) {
        SCOPED_TRACE(c.why);
        const qsizetype before = menu.warnings.size();
        const TqmBackPrinterInfo route = cache.Route(c.product, "S1");
        EXPECT_EQ(route, cache.BackSiteSettings("S1"));
        std::lock_guard lock(menu.warningsLock);
        ASSERT_EQ(menu.warnings.size(), before + 1);
        EXPECT_TRUE(menu.warnings.last().contains(c.product));
    }
    EXPECT_FALSE(cache.RootCategory("LOOP-A", "S1").has_value());
    EXPECT_EQ(cache.RootCategory("HOT-SUB", "S1")->CategoryID, "HOT");
}

TEST(PrinterCacheTest, CopiesAndClear)
{
    TMenu menu;
    TqmPrinterCache cache(menu.Sources());
    TqmBackPrinterInfo route = cache.Route("BAR1", "S1");
    route.Printer = "changed";
    TqmPosPrinterInfo pos = cache.PosSiteSettings("S1");
    pos.Printer = "changed";
    EXPECT_EQ(cache.Route("BAR1", "S1").Printer, "吧台");
    EXPECT_EQ(cache.PosSiteSettings("S1").Printer, "前台-S1");
    // Cached: the second lookup read nothing again.
    EXPECT_EQ(menu.productReads, 1);
    EXPECT_EQ(menu.categoryReads, 1);

    cache.Clear();
    cache.Route("BAR1", "S1");
    EXPECT_EQ(menu.productReads, 2);
    EXPECT_EQ(menu.categoryReads, 2);
}

TEST(PrinterCacheTest, LookupsWhileAnotherThreadClears)
{
    TMenu menu;
    TqmPrinterCache cache(menu.Sources());
    const QStringList products = {"HOT1", "BAR1", "DRINK1", "PLAIN1", "LOOP1", "NO-SUCH"};
    const QStringList sites = {"S1", "S2", "S3"};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const QString site = sites.at((i + t) % sites.size());
                const QString product = products.at((i * 7 + t) % products.size());
                const TqmBackPrinterInfo route = cache.Route(product, site);
                if (product == "DRINK1" && route.PrintType != "NOT")
                    ++wrong;
                if (product == "HOT1" && route.Printer != "厨房-" + site)
                    ++wrong;
                if (cache.PosSiteSettings(site).Printer != "前台-" + site)
                    ++wrong;
                if (!cache.Product("BAR1"))
                    ++wrong;
            }
        });
    std::thread clearer([&] {
        while (!done)
            cache.Clear();
    });
    for (std::thread& reader : readers)
        reader.join();
    done = true;
    clearer.join();
    EXPECT_EQ(wrong, 0);
}
