/*
 * Answers which back printer a dish goes to at a site, and keeps the answers in memory. A route is
 * found by going from the product to its category, up to the root category, and from there to the
 * root's own printer or the site's default. Data comes in through the callbacks in m_sources. Each
 * map has its own mutex, and apart from the categories, which are read again on each lookup,
 * entries stay until Clear drops them.
 */
#include "qmPrinterCache.h"

#include <QSet>
#include <utility>

TqmPrinterCache::TqmPrinterCache(TSources sources)
    : m_sources(std::move(sources))
{
}

namespace {

// The entry of a key, read from its source when missing, copied out under
// the cache's lock.
template <typename Value, typename Load>
Value cached(std::mutex& lock, QHash<QString, Value>& map, const QString& key, Load load)
{
    // The lock is held during the load, so two threads can't load the same key twice. The mutex is
    // not recursive, so a load must not come back to the same map. If the load throws, nothing is
    // inserted and the next call tries again.
    std::lock_guard guard(lock);
    auto it = map.constFind(key);
    if (it == map.constEnd())
        it = map.insert(key, load());
    return it.value();
}

} // namespace

TqmPosPrinterInfo TqmPrinterCache::PosSiteSettings(const QString& posSiteID)
{
    return cached(m_posSiteLock, m_posSites, posSiteID,
                  [&] { return m_sources.PosSiteSettings(posSiteID); });
}

TqmBackPrinterInfo TqmPrinterCache::BackSiteSettings(const QString& posSiteID)
{
    return cached(m_backSiteLock, m_backSites, posSiteID,
                  [&] { return m_sources.BackSiteSettings(posSiteID); });
}

std::optional<TProductCache> TqmPrinterCache::Product(const QString& productID)
{
    std::lock_guard lock(m_productLock);
    // All products are read at the first request. An ID missing from that set gives nullopt
    // without another read until Clear.
    if (!m_products)
        m_products = m_sources.Products();
    const auto it = m_products->constFind(productID);
    if (it == m_products->constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<TCategoryCache> TqmPrinterCache::RootCategory(const QString& categoryID,
                                                            const QString& posSiteID)
{
    std::lock_guard lock(m_categoryLock);
    // The categories depend on the site, so they are read for each call and replace those of the
    // previous site.
    m_categories = m_sources.Categories(posSiteID);
    return FindRoot(m_categories, categoryID);
}

// Climbs the ParentID links to the category without a parent. With A under B and B at the top, A
// gives B; with A under B and B under A, the second visit to A ends the search with nullopt. A
// missing parent also gives nullopt.
std::optional<TCategoryCache> TqmPrinterCache::FindRoot(const TCategoryMap& categories,
                                                        const QString& categoryID)
{
    QSet<QString> visited;
    QString id = categoryID;
    for (;;) {
        const auto it = categories.constFind(id);
        if (it == categories.constEnd())
            return std::nullopt;
        if (it->ParentID.isEmpty())
            return it.value();
        // Bad data may make a category its own ancestor: such a chain has no
        // root, rather than no end.
        visited.insert(id);
        id = it->ParentID;
        if (visited.contains(id))
            return std::nullopt;
    }
}

// Turns a root category's setting into a route: the site's default, the category's own printer and
// copy settings, or no printing. Another type gives a default-constructed route.
TqmBackPrinterInfo TqmPrinterCache::CategoryRoute(const TCategoryCache& root,
                                                  const TqmBackPrinterInfo& siteDefault)
{
    TqmBackPrinterInfo route;
    if (root.BackPrintType == TqmBackPrinterInfo::PrintTypePrint)
        return siteDefault;
    if (root.BackPrintType == TqmBackPrinterInfo::PrintTypeSpec) {
        route.PrintType = TqmBackPrinterInfo::PrintTypeSpec;
        route.IsPrinter = true;
        route.PrintTitle = root.PrintTitle;
        route.IsBackPrintTotal = root.IsPrintTotal;
        route.IsBackPrintPart = root.IsPrintPart;
        route.BackPrintTotalNumber = root.PrintTotalNumber;
        route.BackPrintPartNumber = root.PrintPartNumber;
        route.IsPrintNumberExpend = root.IsPrintNumberExpend;
        route.Printer = root.BackPrinter;
        route.PrintWidth = root.PrintWidth;
    } else if (root.BackPrintType == TqmBackPrinterInfo::PrintTypeNot) {
        route.PrintType = TqmBackPrinterInfo::PrintTypeNot;
    }
    return route;
}

// Runs under the route lock when called from Route, and takes the other locks one after another,
// never two of them together. The Warning callback therefore must not call Route or Clear.
TqmBackPrinterInfo TqmPrinterCache::routeOf(const QString& productID, const QString& posSiteID)
{
    const std::optional<TProductCache> product = Product(productID);
    if (!product) {
        warn(QStringLiteral("后厨打印：找不到菜品[%1]，改送本站点的默认后厨打印机").arg(productID));
        return BackSiteSettings(posSiteID);
    }
    const std::optional<TCategoryCache> root = RootCategory(product->CategoryID, posSiteID);
    if (!root) {
        warn(QStringLiteral(
                 "后厨打印：菜品[%1]的类别[%2]找不到有效的大类，改送本站点的默认后厨打印机")
                 .arg(productID, product->CategoryID));
        return BackSiteSettings(posSiteID);
    }
    // Only a route that needs the site's default reads it.
    if (root->BackPrintType == TqmBackPrinterInfo::PrintTypePrint)
        return BackSiteSettings(posSiteID);
    return CategoryRoute(*root, TqmBackPrinterInfo());
}

TqmBackPrinterInfo TqmPrinterCache::Route(const QString& productID, const QString& posSiteID)
{
    // Fallback routes are kept as well, so a missing product or category is warned about once per
    // key until Clear.
    return cached(m_routeLock, m_routes, RouteKey(productID, posSiteID),
                  [&] { return routeOf(productID, posSiteID); });
}

void TqmPrinterCache::Clear()
{
    // Takes all five locks together, so no reader finds some maps emptied and others not. The
    // scoped_lock avoids deadlock with a Route call that already holds one of them.
    std::scoped_lock lock(m_routeLock, m_backSiteLock, m_posSiteLock, m_productLock,
                          m_categoryLock);
    m_routes.clear();
    m_backSites.clear();
    m_posSites.clear();
    m_products.reset();
    m_categories.clear();
}

void TqmPrinterCache::warn(const QString& message) const
{
    // The Warning callback is optional; without it the message is dropped and the fallback still
    // applies.
    if (m_sources.Warning)
        m_sources.Warning(message);
}
