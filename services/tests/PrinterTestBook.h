#pragma once
// What the printer tests share: statements on the thread's book and the
// settings rows they start from.
#include "BookStatements.h"
#include "qmAppEnv.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

namespace PrinterTestBook {

// The thread's session and its commands are the ones every service test
// uses, so a test that reads both namespaces finds one of each.
using BookStatements::exec;
using BookStatements::s;

inline void setting(const QString& type, const QString& key, const QString& value,
                    const QString& site = QStringLiteral("_NULL"))
{
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES (:T, :K, :V, :S)",
         TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
}

// The station the printer tests print from: POS site "S1" ("前台") with the
// cashier "张三" logged in on this thread, and no printer settings cached.
// Returns the POS site the station had, for LeaveStation.
inline QString EnterStation()
{
    TSettingService::ClearBackPrinterCache();
    const QString old = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S1");
    exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')");
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'zs', '张三')");
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    return old;
}

inline void LeaveStation(const QString& oldPosSite)
{
    TqmAppEnv::getAppEnv()->LocalPosSiteID = oldPosSite;
    TUserLoginService::SetCurrentUserLogin(QString());
    TSettingService::ClearBackPrinterCache();
}

} // namespace PrinterTestBook
