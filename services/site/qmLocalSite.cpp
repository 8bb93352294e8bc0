/*
 * Loads a program's environment from the book. The device ID already in env is turned into a site
 * ID first, because the site name, the login stamp and the current shift are all looked up by it.
 */
#include "qmLocalSite.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDiningService.h"
#include "qmPosSiteService.h"
#include "qmSettingService.h"

void LoadLocalSiteEnv(TqmAppEnv& env)
{
    const QString site = TPosSiteService::GetPosSiteIDByDeviceID(env.LocalDeviceID(), QString(),
                                                                 QStringLiteral("POS_PC"));
    env.LocalPosSiteID = site;
    env.LocalPosSiteName = TPosSiteService::GetPosSiteNameByID(site, false);
    TPosSiteService::SetLastLoginTime(site, TqmClock::Now());
    env.WorkShiftID = TDiningService::GetCurrentWorkShiftID(site);
    env.StoreName = TDataBaseService::GetCurrentStoreName();
    env.BookName = TDataBaseService::GetCurrentBookName();
    env.DbID = TDataBaseService::GetCurrentDbID();
    env.ClosePeriod = TDataBaseService::GetClosePeriod();
    TqmDataSetPtr business = TSettingService::GetBusinessSetting();
    // Without a business setting row the flag is set to false.
    env.IsAutoCalcCost =
        business && !business->Eof() && business->AsBoolean(QStringLiteral("IsAutCalculateCost"));
}
