#pragma once
// Station and store settings kept in the book: text rows per section, key and
// POS site. A key is read either with the station's own site or with the
// shared site "_NULL", never falling back from one to the other; keys match
// regardless of letter case; Booleans are "Y" and "N".
#include "qmCurrency.h"
#include "qmDataSet.h"
#include "qmPrinterCache.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTime>

// The request that asks the ordering server's console to empty its printer
// caches: sent to the console's socket with no data, answered with 0.
constexpr quint32 WM_CLEARBACKPRINTERCACHE = 1024 + 15;

struct TqmMoneyBoxInfo {
    bool IsMoneyBox = false;
    bool IsCheckOpenMoneyBox = false;
    QString Port;
};

struct TqmPosDisplayInfo {
    bool IsDisplay = false;
    QString Port;
};

struct TqmSecondDisplayInfo {
    bool IsDisplay = false;
    bool IsDiningInfo = false;
};

// A business period of the day (breakfast, lunch, dinner...). Start and end
// are times of day on the zero date; the end lies one day later when the
// period runs past midnight after the last start.
struct TqmBizTimeInfo {
    QString TimeID;
    QString Name;
    // "hh:mm - hh:mm", with "第二天" before the end when it lies on the next day.
    QString DisplayTimeInfo;
    QDateTime StartTime;
    QDateTime EndTime;
};

// How members earn points.
struct TqmMemberCountInfo {
    bool IsConsumeCount = false;
    // The money that earns one point.
    double CountPerRMB = 0;
    bool IsAutoUpdateRank = false;
};

class TSettingService {
public:
    // The shared site whose values every station reads.
    static inline const QString SharedSite = QStringLiteral("_NULL");

    static TqmDataSetPtr GetSetting(const QString& sysType, const QString& posSiteID);
    static TqmDataSetPtr GetMoneyBoxSetting(const QString& posSiteID);
    static TqmDataSetPtr GetPosDisplaySetting(const QString& posSiteID);
    static TqmDataSetPtr GetSecondDisplaySetting(const QString& posSiteID);

    // The value of a key of a loaded section; empty when missing.
    static QString GetSysSettingValue(const QString& sysKey, TqmDataSet* sysDs,
                                      const QString& posSiteID);
    // Loads the section of the site and returns the key's value.
    static QString GetSysSettingValue(const QString& sysType, const QString& sysKey,
                                      const QString& posSiteID);
    // The value as a number ("." decimal point whatever the locale); 0 on any
    // failure.
    static double GetSysSettingValueDouble(const QString& sysType, const QString& sysKey,
                                           const QString& posSiteID);
    // Sets or appends the row in the loaded dataset; saving is a separate step.
    static bool PutSysSettingValue(const QString& sysType, const QString& sysKey,
                                   const QString& sysValue, TqmDataSet* sysDs,
                                   const QString& posSiteID);

    // Writes the dataset and removes the rows of POS sites that no longer exist.
    static bool SaveSysSetting(TqmDataSet* sysDs);
    static bool SavePosDisplaySetting(TqmDataSet* ds);
    static bool SaveSecondDisplaySetting(TqmDataSet* ds);
    static bool SaveMoneyBoxSetting(TqmDataSet* ds);

    static TqmMoneyBoxInfo GetMoneyBoxSettingInfo(const QString& posSiteID);
    static TqmPosDisplayInfo GetPosDisplaySettingInfo(const QString& posSiteID);
    static TqmSecondDisplayInfo GetSecondDisplaySettingInfo(const QString& posSiteID);

    // ---- the store-wide settings: the single BusinessSetting row

    static TqmDataSetPtr GetBusinessSetting();
    static bool SaveBusinessSetting(TqmDataSet* ds);
    // RoundMethod; empty without a row.
    static QString GetAmountRoundMethod();
    // An amount rounded as the store's rounding method says:
    // "R_JIAO" to 0.1 (halves away from zero), "U_JIAO" up to 0.1, "D_JIAO"
    // down to 0.1 (toward zero), "R_YUAN" to a whole unit (halves to the even
    // unit), "U_YUAN" up, "D_YUAN" down (toward zero); any other method leaves
    // it unchanged.
    static TqmCurrency AmountRound(const QString& amountRoundMethod, const TqmCurrency& value);
    // Zero values without a row.
    static TqmMemberCountInfo GetMemberCountInfo();

    // The store logo: the picture (null without one) and its lower-case
    // extension, empty without a logo.
    static QString GetLogoImage(QImage& picture);
    // Stores the picture in the form its extension names (".bmp", ".png",
    // ".jpg", ".jpeg"; PNG for any other) with the lower-cased extension.
    static bool UploadLogoImage(const QImage& picture, const QString& ext);
    static bool DeleteLogoImage();

    // ---- business periods

    static TqmDataSetPtr GetBusinessTimes();
    static TqmDataSetPtr GetBusinessTimeByID(const QString& timeID);
    static TqmDataSetPtr GetBusinessTimeByName(const QString& name);
    // The period that holds a time of day; empty without periods.
    static TqmBizTimeInfo GetBusinessTimeInfo(const QTime& time);
    // The period with that ID (or name); empty when there is none.
    static TqmBizTimeInfo GetBusinessTimeInfo(const QString& timeID);
    static TqmBizTimeInfo GetBusinessTimeInfoByName(const QString& name);
    // A first row without TimeID gets one from the sequence.
    static bool SaveBusinessTime(TqmDataSet* ds);

    // ---- pay methods ("_CASE" is cash, "_SAVE_CARD" the stored-value card)

    static TqmDataSetPtr GetPayMethodByID(const QString& payMethodID);
    // Name; empty when missing.
    static QString GetPayMethodNameByID(const QString& payMethodID);
    // The live pay methods, plus the listed ones even when deleted (shown with
    // the recycle-bin mark), less the excluded ones; with CodeName and
    // PinyinColumn; in code order.
    static TqmDataSetPtr GetPayMethods(const QStringList& includeIds = QStringList(),
                                       const QStringList& excludeIds = QStringList());
    // A first row without PayMethodID gets one from the sequence.
    static bool SavePayMethod(TqmDataSet* ds);

    // ---- printer settings and their caches
    // Sections "POS_PRINT", "BACK_PRINT" and "TRANS_PRINT": the printer name
    // and paper width are the site's own keys, every other key is shared.

    // The section's rows of the site and of the shared site.
    static TqmDataSetPtr GetPosPrinterSetting(const QString& posSiteID);
    static TqmDataSetPtr GetBackPrinterSetting(const QString& posSiteID);
    static TqmDataSetPtr GetTransPrinterSetting(const QString& posSiteID);
    // Read from the book each time.
    static TqmPosPrinterInfo GetPosPrinterSettingInfo(const QString& posSiteID);
    static TqmBackPrinterInfo GetBackPrinterSettingInfo(const QString& posSiteID);
    static TqmTransPrinterInfo GetTransPrinterSettingInfo(const QString& posSiteID);
    // Whether the book prints the order log (the receipt printer and its
    // order log both on) and transfer tickets: the shared keys of both
    // sections, read from the book in one statement, as
    // GetPosPrinterSettingInfo and GetTransPrinterSettingInfo read them.
    struct TOrderPrinting {
        bool OrderLog = false;
        bool Transfer = false;
    };
    static TOrderPrinting GetOrderPrintingInfo();
    // Kept in this process until ClearBackPrinterCache; each call hands out
    // a copy of its own.
    static TqmPosPrinterInfo GetPosPrinterSettingInfoCache(const QString& posSiteID);
    static TqmBackPrinterInfo GetBackPrinterSettingInfoCache(const QString& posSiteID);
    // The kitchen route of a dish at a site, kept the same way. A dish whose
    // product or category cannot be found goes to the site's default kitchen
    // printer, and the log says so; a category marked "NOT" stays unprinted.
    static TqmBackPrinterInfo GetBackPrinterSettingInfo(const QString& productID,
                                                        const QString& posSiteID);
    // Copies from the cache: nothing for an unknown product, or a category
    // without a live root.
    static std::optional<TProductCache> GetProductByIDCache(const QString& productID);
    static std::optional<TCategoryCache> GetRootCategoryCache(const QString& categoryID,
                                                              const QString& posSiteID);

    static bool SavePosPrinterSetting(TqmDataSet* ds);
    static bool SaveTransPrinterSetting(TqmDataSet* ds);
    // Also removes the rows of POS sites that no longer exist.
    static bool SaveBackPrinterSetting(TqmDataSet* ds);
    // The categories' kitchen printing and their printers per site (either
    // may be null); printer rows of categories that are not roots go.
    static bool SaveBackCatePrinterSetting(TqmDataSet* categoryDs, TqmDataSet* categoryPrinterDs);

    // Empties every printer cache of this process.
    static void ClearBackPrinterCache();
    // Asks the ordering server on this machine to empty its printer caches;
    // nothing happens when it does not run, and a server that does not
    // answer in a few seconds is left alone.
    static void WirelessClearBackPrinterCache();

    static TqmPosPrinterInfo ClonenewPosPrinterInfo(const TqmPosPrinterInfo& source);
    // The kitchen fields only (a transfer printer's IsPrintAll stays).
    static bool CloneBackPrinterInfo(const TqmBackPrinterInfo& source,
                                     TqmBackPrinterInfo& destination);
    static TqmBackPrinterInfo CloneNewBackPrinterInfo(const TqmBackPrinterInfo& source);
};

class TSettingServiceHelper {
public:
    // The store-wide discount (0 to 10, 10 = full price) when it is on; -1
    // when it is off or there is no row.
    static double GetAllDiscount();
};
