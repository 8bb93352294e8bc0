// Printer settings of the POS sites, the kitchen route of each dish and the
// process-wide cache of both.
#include "qmFunc.h"
#include "qmLocalChannel.h"
#include "qmLog.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"

namespace {

// These values are the SysType of rows already stored in SysSetting, so changing one detaches a
// section from every setting saved under it.
const QString kPosPrint = QStringLiteral("POS_PRINT");
const QString kBackPrint = QStringLiteral("BACK_PRINT");
const QString kTransPrint = QStringLiteral("TRANS_PRINT");

// Fetches the site's rows and the shared rows together, so a TSectionReader can fall back from one
// to the other without a second query. The same SysKey may therefore come back twice, once per
// PosSiteID, and a lookup in this dataset has to name both. The literal '_NULL' must stay equal to
// TSettingService::SharedSite, or the shared keys would read as missing.
TqmDataSetPtr printerSection(const QString& sysType, const QString& posSiteID)
{
    return TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT S.* FROM SysSetting S WHERE S.SysType = :SysType"
                       " AND (S.PosSiteID = '_NULL' OR S.PosSiteID = :PosSiteID)"),
        TqmParameters()
            .Add(QStringLiteral("SysType"), sysType)
            .Add(QStringLiteral("PosSiteID"), posSiteID));
}

// Reads the keys of one loaded section: the printer name and width with the
// site, every other key with the shared site. A site that has no printer of
// its own yet uses the book's shared one, when the book has one: that is how
// the sample restaurant prints on every station from the first order.
class TSectionReader {
public:
    // The dataset is borrowed, not owned: it must outlive the reader. Each lookup moves its
    // current row, so code that walks the same dataset must not rely on its position after a read.
    TSectionReader(TqmDataSet* ds, QString posSiteID)
        : m_ds(ds)
        , m_site(std::move(posSiteID))
    {
    }
    QString Site(const QString& key) const
    {
        // The fallback depends on the site's row being absent, not on its value: a site row with
        // an empty SysValue returns empty text and the shared printer is not used. Name and width
        // fall back separately, so a site with its own printer row but no width row prints on its
        // own printer with the shared width.
        if (m_ds && m_ds->Locate({QStringLiteral("SysKey"), QStringLiteral("PosSiteID")},
                                 {key, m_site}, true))
            return m_ds->AsString(QStringLiteral("SysValue"));
        return Shared(key);
    }
    QString Shared(const QString& key) const
    {
        return TSettingService::GetSysSettingValue(key, m_ds, TSettingService::SharedSite);
    }
    // The comparison is exact: "y", an empty value and a missing row all count as off.
    bool Yes(const QString& key) const { return Shared(key) == QLatin1String("Y"); }
    // On unless the value is "N".
    bool NotNo(const QString& key) const { return Shared(key) != QLatin1String("N"); }
    int Number(const QString& key) const { return StringToInteger(Shared(key)); }

private:
    // Null is allowed: Site then goes straight to Shared, which returns empty text.
    TqmDataSet* m_ds;
    QString m_site;
};

// The kitchen and transfer sections share their shape; only the key names
// differ ("BACK" or "TRANS").
void readKitchenKeys(const TSectionReader& r, const QString& kind, TqmBackPrinterInfo& info)
{
    // Set here and not read from the section: settings of a site are by definition the default
    // that "PRINT" stands for.
    info.PrintType = TqmBackPrinterInfo::PrintTypePrint;
    // The kind is spliced into the key: "BACK" reads IS_BACK_PRINTER, "TRANS" reads
    // IS_TRANS_PRINTER.
    info.IsPrinter = r.Yes(QStringLiteral("IS_%1_PRINTER").arg(kind));
    info.Printer = r.Site(QStringLiteral("%1_PRINTER").arg(kind));
    info.PrintWidth = StringToInteger(r.Site(QStringLiteral("%1_PRINT_WIDTH").arg(kind)));
    info.PrintTitle = r.Shared(QStringLiteral("%1_PRINT_TITLE").arg(kind));
    info.IsBackPrintTotal = r.Yes(QStringLiteral("IS_%1_PRINT_TOTAL").arg(kind));
    info.IsBackPrintPart = r.Yes(QStringLiteral("IS_%1_PRINT_PART").arg(kind));
    info.BackPrintTotalNumber = r.Number(QStringLiteral("%1_PRINT_TOTAL_NUMBER").arg(kind));
    info.BackPrintPartNumber = r.Number(QStringLiteral("%1_PRINT_PART_NUMBER").arg(kind));
    // The stored key ends in EXPAND while the field ends in Expend; searching for one spelling
    // does not find the other.
    info.IsPrintNumberExpend = r.Yes(QStringLiteral("IS_%1_PRINT_NUMBER_EXPAND").arg(kind));
    // These last two keys carry no kind, yet the sections do not share their values: the dataset
    // holds rows of one SysType only, so BACK_PRINT and TRANS_PRINT each have their own.
    info.IsCategory = r.NotNo(QStringLiteral("IS_PRINT_ISCATEGORY"));
    info.IsBackPrintTotalCatePart = r.Yes(QStringLiteral("IS_PRINT_TOTAL_CATE_PART"));
}

// Saves one section, with or without removing the rows of vanished sites. A null dataset writes
// nothing, but with removeOrphans the clean-up still runs. The result is true whenever the call
// returns, so a failure can reach the caller only as an exception.
bool writeSettings(TqmDataSet* ds, bool removeOrphans)
{
    // The settings store writes and cleans up the same way for every section.
    if (removeOrphans)
        return TSettingService::SaveSysSetting(ds);
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        if (ds)
            ds->UpdateBatch(
                s, QStringLiteral("SysSetting"),
                {QStringLiteral("SysType"), QStringLiteral("SysKey"), QStringLiteral("PosSiteID")},
                TqmWriteMode::LastWriteWins);
    });
    return true;
}

// There is no filter on deleted products, so a dish that has been deleted can still be traced to
// its category.
TProductMap loadProducts()
{
    TProductMap products;
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT P.ProductID, P.CategoryID FROM Product P"));
    // Reads by row index, so the dataset's current row plays no part.
    for (int row = 0; row < ds->RecordCount(); ++row) {
        TProductCache p;
        p.ProductID = VarToString(ds->ValueAt(row, QStringLiteral("ProductID")));
        p.CategoryID = VarToString(ds->ValueAt(row, QStringLiteral("CategoryID")));
        products.insert(p.ProductID, p);
    }
    return products;
}

// One row per live category, keyed by CategoryID. Only the printer name and the width differ
// between sites; the print type, title, flags and copy counts come from the category row and are
// the same everywhere.
TCategoryMap loadCategories(const QString& posSiteID)
{
    TCategoryMap categories;
    // The site condition belongs in the ON clause. In the WHERE clause it would drop each category
    // without a printer row for this site, and a root lookup climbing through such a category
    // would find its chain broken.
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT D.*, C.BackPrinter AS CateBackPrinter,"
                       " COALESCE(C.PrintWidth, 0) AS CatePrintWidth"
                       " FROM ProductCategory D LEFT JOIN CategoryPrinter C"
                       " ON (D.CategoryID = C.CategoryID AND C.PosSiteID = :PosSiteID)"
                       " WHERE D.IsDelete = 0"),
        TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TCategoryCache c;
        c.CategoryID = ds->AsString(QStringLiteral("CategoryID"));
        c.Name = ds->AsString(QStringLiteral("Name"));
        c.Code = ds->AsString(QStringLiteral("Code"));
        c.ParentID = ds->AsString(QStringLiteral("ParentID"));
        c.BackPrintType = ds->AsString(QStringLiteral("BackPrintType"));
        c.PrintTitle = ds->AsString(QStringLiteral("PrintTitle"));
        // The joined column has an alias so that it cannot be confused with a column that D.*
        // brings along.
        c.BackPrinter = ds->AsString(QStringLiteral("CateBackPrinter"));
        c.PrintWidth = ds->AsInteger(QStringLiteral("CatePrintWidth"));
        c.IsPrintTotal = ds->AsBoolean(QStringLiteral("IsPrintTotal"));
        c.PrintTotalNumber = ds->AsInteger(QStringLiteral("PrintTotalNumber"));
        c.IsPrintPart = ds->AsBoolean(QStringLiteral("IsPrintPart"));
        c.PrintPartNumber = ds->AsInteger(QStringLiteral("PrintPartNumber"));
        c.IsPrintNumberExpend = ds->AsBoolean(QStringLiteral("IsPrintNumberExpend"));
        categories.insert(c.CategoryID, c);
    }
    return categories;
}

// The one cache of the process, built on the first call. Initialization of a local static is
// thread-safe, so two threads arriving first together still get the same object.
TqmPrinterCache& printerCache()
{
    // The sources must be the readers that go to the book; handing in a cached variant would send
    // the cache back into itself. The kitchen source is a lambda because GetBackPrinterSettingInfo
    // is overloaded, and its two-argument form is itself answered by this cache. The loaders fetch
    // the session when they run, so the cache keeps none.
    static TqmPrinterCache cache(TqmPrinterCache::TSources{
        &TSettingService::GetPosPrinterSettingInfo,
        [](const QString& site) { return TSettingService::GetBackPrinterSettingInfo(site); },
        &loadProducts,
        &loadCategories,
        [](const QString& message) { TqmLog::CreateErrorLog()->Write(message); },
    });
    return cache;
}

} // namespace

TqmDataSetPtr TSettingService::GetPosPrinterSetting(const QString& posSiteID)
{
    return printerSection(kPosPrint, posSiteID);
}

TqmDataSetPtr TSettingService::GetBackPrinterSetting(const QString& posSiteID)
{
    return printerSection(kBackPrint, posSiteID);
}

TqmDataSetPtr TSettingService::GetTransPrinterSetting(const QString& posSiteID)
{
    return printerSection(kTransPrint, posSiteID);
}

TqmPosPrinterInfo TSettingService::GetPosPrinterSettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetPosPrinterSetting(posSiteID);
    // The reader keeps a raw pointer into ds, so ds has to stay in scope until the last key is
    // read.
    const TSectionReader r(ds.get(), posSiteID);
    TqmPosPrinterInfo info;
    info.IsPrinter = r.Yes(QStringLiteral("IS_POS_PRINTER"));
    info.Printer = r.Site(QStringLiteral("POS_PRINTER"));
    info.PrintWidth = StringToInteger(r.Site(QStringLiteral("POS_PRINT_WIDTH")));
    info.PrintTitle = r.Shared(QStringLiteral("POS_PRINT_TITLE"));
    info.PrintTitle1 = r.Shared(QStringLiteral("POS_PRINT_TITLE1"));
    info.PrintTitle2 = r.Shared(QStringLiteral("POS_PRINT_TITLE2"));
    info.PrintTitle3 = r.Shared(QStringLiteral("POS_PRINT_TITLE3"));
    info.PrintNumber = r.Number(QStringLiteral("POS_PRINT_NUMBER"));
    info.IsPrintPosLog = r.Yes(QStringLiteral("IS_PRINT_POSLOG"));
    info.PosLogPrintNumber = r.Number(QStringLiteral("POSLOG_PRINT_NUMBER"));
    info.IsCategory = r.NotNo(QStringLiteral("IS_PRINT_ISCATEGORY"));
    return info;
}

TqmBackPrinterInfo TSettingService::GetBackPrinterSettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetBackPrinterSetting(posSiteID);
    TqmBackPrinterInfo info;
    readKitchenKeys(TSectionReader(ds.get(), posSiteID), QStringLiteral("BACK"), info);
    return info;
}

TqmTransPrinterInfo TSettingService::GetTransPrinterSettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetTransPrinterSetting(posSiteID);
    const TSectionReader r(ds.get(), posSiteID);
    TqmTransPrinterInfo info;
    // Fills the kitchen part through the base reference; IsPrintAll exists only for transfers and
    // is read separately.
    readKitchenKeys(r, QStringLiteral("TRANS"), info);
    info.IsPrintAll = r.Yes(QStringLiteral("IS_PRINT_ALL"));
    return info;
}

TSettingService::TOrderPrinting TSettingService::GetOrderPrintingInfo()
{
    // Only shared rows are fetched, as the flags wanted here are never kept per site. The result
    // mixes two sections, so a lookup must name the SysType as well as the key.
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT S.* FROM SysSetting S WHERE (S.SysType = :PosType"
                       " OR S.SysType = :TransType) AND S.PosSiteID = :Shared"),
        TqmParameters()
            .Add(QStringLiteral("PosType"), kPosPrint)
            .Add(QStringLiteral("TransType"), kTransPrint)
            .Add(QStringLiteral("Shared"), SharedSite));
    // A missing row means no, and the value is read only after Locate has placed the dataset on
    // the right row.
    const auto yes = [&](const QString& sysType, const QString& key) {
        return ds->Locate({QStringLiteral("SysType"), QStringLiteral("SysKey"),
                           QStringLiteral("PosSiteID")},
                          {sysType, key, SharedSite}, true) &&
               ds->AsString(QStringLiteral("SysValue")) == QLatin1String("Y");
    };
    TOrderPrinting printing;
    // IS_POS_PRINTER "N" with IS_PRINT_POSLOG "Y" gives false: the order log needs the receipt
    // printer switched on too.
    printing.OrderLog = yes(kPosPrint, QStringLiteral("IS_POS_PRINTER")) &&
                        yes(kPosPrint, QStringLiteral("IS_PRINT_POSLOG"));
    printing.Transfer = yes(kTransPrint, QStringLiteral("IS_TRANS_PRINTER"));
    return printing;
}

TqmPosPrinterInfo TSettingService::GetPosPrinterSettingInfoCache(const QString& posSiteID)
{
    return printerCache().PosSiteSettings(posSiteID);
}

TqmBackPrinterInfo TSettingService::GetBackPrinterSettingInfoCache(const QString& posSiteID)
{
    return printerCache().BackSiteSettings(posSiteID);
}

// Although its name lacks "Cache", this overload is answered by the cache, while the one taking
// only a site reads the book. A settings change shows here only after ClearBackPrinterCache.
TqmBackPrinterInfo TSettingService::GetBackPrinterSettingInfo(const QString& productID,
                                                              const QString& posSiteID)
{
    return printerCache().Route(productID, posSiteID);
}

std::optional<TProductCache> TSettingService::GetProductByIDCache(const QString& productID)
{
    return printerCache().Product(productID);
}

std::optional<TCategoryCache> TSettingService::GetRootCategoryCache(const QString& categoryID,
                                                                    const QString& posSiteID)
{
    return printerCache().RootCategory(categoryID, posSiteID);
}

// None of the printer saves empties a cache. The caller clears afterwards, once the save is
// committed; clearing earlier would let a lookup in between load the old values again and keep
// them.
bool TSettingService::SavePosPrinterSetting(TqmDataSet* ds)
{
    return writeSettings(ds, false);
}

bool TSettingService::SaveTransPrinterSetting(TqmDataSet* ds)
{
    return writeSettings(ds, false);
}

bool TSettingService::SaveBackPrinterSetting(TqmDataSet* ds)
{
    return writeSettings(ds, true);
}

bool TSettingService::SaveBackCatePrinterSetting(TqmDataSet* categoryDs,
                                                 TqmDataSet* categoryPrinterDs)
{
    TqmSession& s = *TqmSession::GetSession();
    // The order matters: the clean-up comes last, so it sees the parents just written. If root A
    // is moved under B in this save, a printer row for A written by the second batch is removed
    // again in the same transaction. The clean-up also runs when both datasets are null.
    TqmInTransaction(s, [&] {
        if (categoryDs)
            categoryDs->UpdateBatch(s, QStringLiteral("ProductCategory"),
                                    {QStringLiteral("CategoryID")});
        if (categoryPrinterDs)
            categoryPrinterDs->UpdateBatch(
                s, QStringLiteral("CategoryPrinter"),
                {QStringLiteral("CategoryID"), QStringLiteral("PosSiteID")});
        // Only root categories route dishes.
        s.Execute(QStringLiteral("DELETE FROM CategoryPrinter WHERE CategoryID IN"
                                 " (SELECT P.CategoryID FROM ProductCategory P"
                                 " WHERE P.ParentID <> '')"));
    });
    return true;
}

// Reaches this process only; the ordering server's console keeps a cache of its own, which
// WirelessClearBackPrinterCache asks it to empty.
void TSettingService::ClearBackPrinterCache()
{
    printerCache().Clear();
}

// The outcome of the send is dropped, so a caller cannot learn from here whether the console
// emptied its caches.
void TSettingService::WirelessClearBackPrinterCache()
{
    // A console that hangs must not hold up the station that saved.
    constexpr int kAnswerTimeoutMs = 3000;
    (void)TqmLocalChannel::Send(WirelessConsoleWindowName, WM_CLEARBACKPRINTERCACHE, {},
                                kAnswerTimeoutMs);
}

TqmPosPrinterInfo TSettingService::ClonenewPosPrinterInfo(const TqmPosPrinterInfo& source)
{
    return source;
}

bool TSettingService::CloneBackPrinterInfo(const TqmBackPrinterInfo& source,
                                           TqmBackPrinterInfo& destination)
{
    // The assignment is chosen by the declared base type, which is why a transfer printer passed
    // as destination keeps its own extra field.
    destination = source;
    return true;
}

TqmBackPrinterInfo TSettingService::CloneNewBackPrinterInfo(const TqmBackPrinterInfo& source)
{
    return source;
}
