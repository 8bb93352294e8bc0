/*
 * Reads and writes the SysSetting rows, each addressed by SysType, SysKey and PosSiteID, and turns
 * the device sections into small structs. A read loads one section of one site through GetSetting
 * and then looks up keys in the loaded dataset; a missing row reads as empty text, so a missing
 * flag is off. A change runs the other way: PutSysSettingValue edits the loaded dataset, and a
 * separate save call writes it to the table. The saves here share saveSettings and differ only in
 * whether rows of vanished sites are removed as well.
 */
#include "qmSettingService.h"

#include "qmServiceSave.h"
#include "qmSession.h"

namespace {

// Serves both as the lookup key and as the row key for saving. Value lists passed to Locate must
// follow this order: type, key, site.
const QStringList kKeyFields = {QStringLiteral("SysType"), QStringLiteral("SysKey"),
                                QStringLiteral("PosSiteID")};

// Writes a settings dataset in a transaction of its own when none is open;
// the clean-up of vanished sites runs in the same transaction when asked.
// The last write of a key wins: two stations saving the same new key at once
// both succeed.
bool saveSettings(TqmDataSet* ds, bool removeOrphans)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        if (ds)
            ds->UpdateBatch(s, QStringLiteral("SysSetting"), kKeyFields,
                            TqmWriteMode::LastWriteWins);
        // Runs after the batch, so rows just written for a site without a PosSite record go too.
        // The shared site is exempted by name because its rows belong to no POS site.
        if (removeOrphans)
            s.Execute(QStringLiteral("DELETE FROM SysSetting WHERE PosSiteID <> '_NULL'"
                                     " AND NOT EXISTS (SELECT 1 FROM PosSite P WHERE P.PosSiteID = "
                                     "SysSetting.PosSiteID)"));
    });
    return true;
}

bool isYes(const QString& value)
{
    return value == QLatin1String("Y");
}

} // namespace

// Matches one site exactly and adds no shared rows; to read shared values the caller passes
// SharedSite.
TqmDataSetPtr TSettingService::GetSetting(const QString& sysType, const QString& posSiteID)
{
    return TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT S.* FROM SysSetting S WHERE S.SysType = :SysType"
                       " AND S.PosSiteID = :PosSiteID"),
        TqmParameters()
            .Add(QStringLiteral("SysType"), sysType)
            .Add(QStringLiteral("PosSiteID"), posSiteID));
}

TqmDataSetPtr TSettingService::GetMoneyBoxSetting(const QString& posSiteID)
{
    return GetSetting(QStringLiteral("MONEY_BOX"), posSiteID);
}

TqmDataSetPtr TSettingService::GetPosDisplaySetting(const QString& posSiteID)
{
    return GetSetting(QStringLiteral("POS_DISPLAY"), posSiteID);
}

TqmDataSetPtr TSettingService::GetSecondDisplaySetting(const QString& posSiteID)
{
    return GetSetting(QStringLiteral("SECOND_DISPLAY"), posSiteID);
}

// Does not check the SysType, so the dataset must hold a single section: PORT, for one, exists in
// both MONEY_BOX and POS_DISPLAY.
QString TSettingService::GetSysSettingValue(const QString& sysKey, TqmDataSet* sysDs,
                                            const QString& posSiteID)
{
    if (!sysDs)
        return QString();
    if (!sysDs->Locate({QStringLiteral("SysKey"), QStringLiteral("PosSiteID")}, {sysKey, posSiteID},
                       true))
        return QString();
    return sysDs->AsString(QStringLiteral("SysValue"));
}

// Runs a query on every call; to read several keys, load the section once and use the overload
// that takes the dataset.
QString TSettingService::GetSysSettingValue(const QString& sysType, const QString& sysKey,
                                            const QString& posSiteID)
{
    TqmDataSetPtr ds = GetSetting(sysType, posSiteID);
    if (!ds->Locate(kKeyFields, {sysType, sysKey, posSiteID}, true))
        return QString();
    return ds->AsString(QStringLiteral("SysValue"));
}

double TSettingService::GetSysSettingValueDouble(const QString& sysType, const QString& sysKey,
                                                 const QString& posSiteID)
{
    try {
        bool ok = false;
        const double d = GetSysSettingValue(sysType, sysKey, posSiteID).trimmed().toDouble(&ok);
        return ok ? d : 0;
    } catch (const TqmException&) {
        return 0;
    }
}

bool TSettingService::PutSysSettingValue(const QString& sysType, const QString& sysKey,
                                         const QString& sysValue, TqmDataSet* sysDs,
                                         const QString& posSiteID)
{
    if (!sysDs)
        return false;
    // Only a new row needs its key fields set. Either way the dataset then stands on the wanted
    // row, so the value below is written once for both cases.
    if (!sysDs->Locate(kKeyFields, {sysType, sysKey, posSiteID}, true)) {
        sysDs->Append();
        sysDs->SetValue(QStringLiteral("SysType"), sysType);
        sysDs->SetValue(QStringLiteral("SysKey"), sysKey);
        sysDs->SetValue(QStringLiteral("PosSiteID"), posSiteID);
    }
    sysDs->SetValue(QStringLiteral("SysValue"), sysValue);
    sysDs->Post();
    return true;
}

// Cleans up across all sections, not just the one in the dataset, and does so for a null dataset
// as well.
bool TSettingService::SaveSysSetting(TqmDataSet* sysDs)
{
    return saveSettings(sysDs, true);
}

bool TSettingService::SavePosDisplaySetting(TqmDataSet* ds)
{
    return saveSettings(ds, false);
}

bool TSettingService::SaveSecondDisplaySetting(TqmDataSet* ds)
{
    return saveSettings(ds, false);
}

bool TSettingService::SaveMoneyBoxSetting(TqmDataSet* ds)
{
    return saveSettings(ds, false);
}

TqmMoneyBoxInfo TSettingService::GetMoneyBoxSettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetMoneyBoxSetting(posSiteID);
    TqmMoneyBoxInfo info;
    info.IsMoneyBox =
        isYes(GetSysSettingValue(QStringLiteral("IS_MONEY_BOX"), ds.get(), posSiteID));
    info.IsCheckOpenMoneyBox =
        isYes(GetSysSettingValue(QStringLiteral("IS_CHECK_OPEN_MONEY_BOX"), ds.get(), posSiteID));
    info.Port = GetSysSettingValue(QStringLiteral("PORT"), ds.get(), posSiteID);
    return info;
}

TqmPosDisplayInfo TSettingService::GetPosDisplaySettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetPosDisplaySetting(posSiteID);
    TqmPosDisplayInfo info;
    info.IsDisplay = isYes(GetSysSettingValue(QStringLiteral("IS_DISPLAY"), ds.get(), posSiteID));
    info.Port = GetSysSettingValue(QStringLiteral("PORT"), ds.get(), posSiteID);
    return info;
}

TqmSecondDisplayInfo TSettingService::GetSecondDisplaySettingInfo(const QString& posSiteID)
{
    TqmDataSetPtr ds = GetSecondDisplaySetting(posSiteID);
    TqmSecondDisplayInfo info;
    info.IsDisplay = isYes(GetSysSettingValue(QStringLiteral("IS_DISPLAY"), ds.get(), posSiteID));
    // With the display off, IsDiningInfo stays false even if the stored value is "Y", so callers
    // need not check both flags.
    if (info.IsDisplay)
        info.IsDiningInfo =
            isYes(GetSysSettingValue(QStringLiteral("IS_DINING_INFO"), ds.get(), posSiteID));
    return info;
}
