#pragma once
// Station and store settings kept in the book: text rows per section, key and
// POS site. A key is read either with the station's own site or with the
// shared site "_NULL", never falling back from one to the other; keys match
// regardless of letter case; Booleans are "Y" and "N".
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTime>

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
};

class TSettingServiceHelper {
public:
    // The store-wide discount (0 to 10, 10 = full price) when it is on; -1
    // when it is off or there is no row.
    static double GetAllDiscount();
};
