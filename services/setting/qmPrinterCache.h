#pragma once
// The printer settings of a POS site and the kitchen route of every dish, and
// the process-wide cache that keeps them. Receipts, kitchen tickets and
// transfer tickets print on printers chosen per POS site; each dish goes to a
// kitchen printer by the settings of its root category.
//
// The cache is read by any thread at once (the cashier's window thread, the
// ordering server's request threads) and cleared by any thread after a
// settings save. It hands out copies only: a caller never holds anything that
// a clear or another lookup could free under it. Where the answers come from
// is handed in, so the cache itself knows nothing of the book.
#include <QHash>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

// The receipt printer of a site.
struct TqmPosPrinterInfo {
    bool IsPrinter = false;
    QString Printer;
    int PrintWidth = 0; // mm
    QString PrintFont;
    QString PrintTitle;  // store name line
    QString PrintTitle1; // first header line
    QString PrintTitle2; // first footer line
    QString PrintTitle3; // second footer line
    int PrintNumber = 0; // copies of a receipt
    bool IsPrintPosLog = false;
    int PosLogPrintNumber = 0;
    bool IsCategory = false; // group lines by category

    bool operator==(const TqmPosPrinterInfo&) const = default;
};

// A kitchen printer: a site's default, or the route of one dish.
struct TqmBackPrinterInfo {
    // "PRINT": the site's default kitchen printer; "PRINT_SPEC": the
    // category's own printer; "NOT": never sent to the kitchen; empty: no
    // kitchen printing chosen.
    QString PrintType;
    bool IsPrinter = false;
    QString Printer;
    int PrintWidth = 0; // mm
    QString PrintTitle;
    bool IsBackPrintTotal = false; // total tickets
    int BackPrintTotalNumber = 0;
    bool IsBackPrintPart = false; // one ticket per dish
    int BackPrintPartNumber = 0;
    bool IsPrintNumberExpend = false; // one ticket per portion
    bool IsCategory = false;
    bool IsBackPrintTotalCatePart = false; // total tickets split by category

    static inline const QString PrintTypePrint = QStringLiteral("PRINT");
    static inline const QString PrintTypeSpec = QStringLiteral("PRINT_SPEC");
    static inline const QString PrintTypeNot = QStringLiteral("NOT");

    bool operator==(const TqmBackPrinterInfo&) const = default;
};

// The dish-transfer printer of a site.
struct TqmTransPrinterInfo : TqmBackPrinterInfo {
    bool IsPrintAll = false; // every dish goes on the transfer ticket

    bool operator==(const TqmTransPrinterInfo&) const = default;
};

struct TProductCache {
    QString ProductID;
    QString CategoryID;
};

// A live category with its printer at one site.
struct TCategoryCache {
    QString CategoryID;
    QString Name;
    QString Code;
    QString ParentID; // empty for a root
    QString BackPrintType;
    QString BackPrinter; // the site's printer of the category; empty without one
    int PrintWidth = 0;  // 0 without a printer row for the site
    QString PrintTitle;
    bool IsPrintTotal = false;
    int PrintTotalNumber = 0;
    bool IsPrintPart = false;
    int PrintPartNumber = 0;
    bool IsPrintNumberExpend = false;
};

using TProductMap = QHash<QString, TProductCache>;
using TCategoryMap = QHash<QString, TCategoryCache>;

class TqmPrinterCache {
public:
    // Where the answers come from. Each may raise; the cache then stays as
    // it was and the error reaches the caller.
    struct TSources {
        std::function<TqmPosPrinterInfo(const QString& posSiteID)> PosSiteSettings;
        std::function<TqmBackPrinterInfo(const QString& posSiteID)> BackSiteSettings;
        // Every product with its category, deleted ones included.
        std::function<TProductMap()> Products;
        // The live categories with their printers at the site.
        std::function<TCategoryMap(const QString& posSiteID)> Categories;
        // A dish that has no route of its own; may be empty.
        std::function<void(const QString& message)> Warning;
    };

    explicit TqmPrinterCache(TSources sources);

    TqmPosPrinterInfo PosSiteSettings(const QString& posSiteID);
    TqmBackPrinterInfo BackSiteSettings(const QString& posSiteID);
    // The kitchen route of a dish at a site. A dish whose product or category
    // cannot be found goes to the site's default kitchen printer, with a
    // warning: a dish is never silently left off every ticket.
    TqmBackPrinterInfo Route(const QString& productID, const QString& posSiteID);
    std::optional<TProductCache> Product(const QString& productID);
    // The root of a category's tree, its printer that of the site; nothing for
    // a category that is missing or deleted, or whose chain breaks or turns
    // round on itself. The categories are read again for every call.
    std::optional<TCategoryCache> RootCategory(const QString& categoryID, const QString& posSiteID);
    // Empties everything; the next lookups read their sources again.
    void Clear();

    // The root of a category within a map (see RootCategory).
    static std::optional<TCategoryCache> FindRoot(const TCategoryMap& categories,
                                                  const QString& categoryID);
    // The route a root category gives, "PRINT" being the site's default.
    static TqmBackPrinterInfo CategoryRoute(const TCategoryCache& root,
                                            const TqmBackPrinterInfo& siteDefault);
    static QString RouteKey(const QString& productID, const QString& posSiteID)
    {
        return productID + QStringLiteral("$_$") + posSiteID;
    }

private:
    TqmBackPrinterInfo routeOf(const QString& productID, const QString& posSiteID);
    void warn(const QString& message) const;

    TSources m_sources;
    // Taken alone, or the route lock first and then one of the others; the
    // clear takes all of them at once.
    std::mutex m_routeLock;
    std::mutex m_backSiteLock;
    std::mutex m_posSiteLock;
    std::mutex m_productLock;
    std::mutex m_categoryLock;
    QHash<QString, TqmBackPrinterInfo> m_routes;
    QHash<QString, TqmBackPrinterInfo> m_backSites;
    QHash<QString, TqmPosPrinterInfo> m_posSites;
    std::optional<TProductMap> m_products;
    TCategoryMap m_categories;
};
