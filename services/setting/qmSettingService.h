#pragma once
// Station and store settings kept in the book: text rows per section, key and
// POS site. A key is read either with the station's own site or with the
// shared site "_NULL", never falling back from one to the other; keys match
// regardless of letter case; Booleans are "Y" and "N".
#include "qmDataSet.h"

#include <QString>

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
};
