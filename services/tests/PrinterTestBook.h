#pragma once
// What the printer tests share: statements on the thread's book and the
// settings rows they start from.
#include "qmSession.h"

namespace PrinterTestBook {

inline TqmSession& s()
{
    return *TqmSession::GetSession();
}

inline void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}

inline void setting(const QString& type, const QString& key, const QString& value,
                    const QString& site = QStringLiteral("_NULL"))
{
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES (:T, :K, :V, :S)",
         TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
}

} // namespace PrinterTestBook
