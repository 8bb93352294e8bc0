/*
 * Looks up, registers and saves the POS sites of a book, each tied to a device by its DeviceID.
 * Asking for a device's site makes one when there is none: under a lock it looks again, fills a
 * new row from defaults, saves it and copies a shared setting to it, all in one transaction. A
 * pure lookup that never registers stands beside it. Registering sets no login time; that is a
 * separate step, and it is what makes a device count as a station.
 */
#include "qmPosSiteService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSettingService.h"

namespace {

// An invalid time means "now" and is taken from the program's clock.
QDateTime nowOr(const QDateTime& now)
{
    return now.isValid() ? now : TqmClock::Now();
}

// Empty when no site has the device. IsDelete is not looked at, so a device whose site is in the
// recycle bin still gets that site and no second one is made.
QString siteOfDevice(TqmSession& s, const QString& deviceID)
{
    return VarToString(s.ExecQueryScale(
        QStringLiteral("SELECT P.PosSiteID FROM PosSite P WHERE P.DeviceID = :DeviceID"),
        TqmParameters().Add(QStringLiteral("DeviceID"), deviceID)));
}

// The first value of a one-column query, empty when there is none.
QString firstValue(TqmSession& s, const QString& sql)
{
    return VarToString(s.ExecQueryScale(sql));
}

// Runs inside the caller's transaction and lock, after the caller has found no site for the
// device. It returns the new site's ID.
QString registerDevice(TqmSession& s, const QString& deviceID, const QString& deviceName,
                       const QString& deviceType, const QDateTime& now)
{
    // A new site takes the department and stock room the newest sites use,
    // else the book's first ones.
    QString departmentID =
        firstValue(s, QStringLiteral("SELECT P.DepartmentID FROM PosSite P"
                                     " WHERE P.DepartmentID <> '' ORDER BY P.Code DESC LIMIT 1"));
    if (departmentID.isEmpty())
        departmentID = firstValue(
            s, QStringLiteral("SELECT P.DepartmentID FROM Department P ORDER BY P.Code LIMIT 1"));
    QString stockID =
        firstValue(s, QStringLiteral("SELECT P.StockID FROM PosSite P"
                                     " WHERE P.StockID <> '' ORDER BY P.Code DESC LIMIT 1"));
    if (stockID.isEmpty())
        stockID =
            firstValue(s, QStringLiteral("SELECT P.StockID FROM Stock P ORDER BY P.Code LIMIT 1"));
    // A caller that gives no device name, as LoadLocalSiteEnv does, gets this machine's name,
    // stored both as the site's name and as its device name.
    const QString name = deviceName.isEmpty() ? TqmAppEnv::getAppEnv()->MachineName : deviceName;

    // Looked up by an empty ID to get an empty data set with the table's columns, to which the new
    // row is added.
    TqmDataSetPtr site = TPosSiteService::GetPosSiteByID(QString());
    site->Append();
    site->SetValue(QStringLiteral("Code"),
                   TCommonService::NewEntityCode(QStringLiteral("PosSite"), QString()));
    site->SetValue(QStringLiteral("Name"), name);
    site->SetValue(QStringLiteral("DeviceID"), deviceID);
    site->SetValue(QStringLiteral("DeviceName"), name);
    site->SetValue(QStringLiteral("DeviceType"), deviceType);
    site->SetValue(QStringLiteral("DepartmentID"), departmentID);
    site->SetValue(QStringLiteral("StockID"), stockID);
    site->SetValue(QStringLiteral("IsAllTableType"), 1);
    site->SetValue(QStringLiteral("CreateTime"), now);
    site->Post();
    TPosSiteService::SavePosSite(site.get());
    // SavePosSite has filled in the new PosSiteID in this same data set, so the ID is read back
    // from its row without another query.
    site->First();
    const QString posSiteID = site->AsString(QStringLiteral("PosSiteID"));
    // A write-back leaves an empty text to the column's default ("POS_PC"):
    // the type is stored as the device gave it, none included.
    if (deviceType.isEmpty())
        s.Execute(QStringLiteral("UPDATE PosSite SET DeviceType = '' WHERE PosSiteID = :PosSiteID"),
                  TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
    // Comes after the save because the setting is stored under the new site's ID.
    TPosSiteService::CopyDefaultPosSiteSetting(posSiteID);
    return posSiteID;
}

} // namespace

TqmDataSetPtr TPosSiteService::GetPosSiteAll()
{
    return session().ExecQuery(
        QStringLiteral("SELECT P.*, D.Name AS DeptName, S.Name AS StockName,"
                       " P.Code || ' - ' || P.Name AS CodeName FROM PosSite P"
                       " LEFT JOIN Department D ON (P.DepartmentID = D.DepartmentID)"
                       " LEFT JOIN Stock S ON (P.StockID = S.StockID)"
                       " WHERE P.IsDelete = 0 ORDER BY P.Code"));
}

TqmDataSetPtr TPosSiteService::GetPosSiteByID(const QString& posSiteID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT P.* FROM PosSite P WHERE P.PosSiteID = :PosSiteID"),
        TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
}

QString TPosSiteService::GetPosSiteCodeByID(const QString& posSiteID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT P.Code FROM PosSite P WHERE P.PosSiteID = :PosSiteID"),
        TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID)));
}

// With hasCode, code 01 and name Bar give "01-Bar", without the blanks that CodeName has in
// GetPosSiteAll. An unknown ID gives an empty text.
QString TPosSiteService::GetPosSiteNameByID(const QString& posSiteID, bool hasCode)
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT P.Code, P.Name FROM PosSite P WHERE P.PosSiteID = :PosSiteID"),
        TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID), true);
    if (ds->IsEmpty())
        return QString();
    const QString name = ds->AsString(QStringLiteral("Name"));
    return hasCode ? ds->AsString(QStringLiteral("Code")) + QLatin1Char('-') + name : name;
}

// The inner join finds no row for an unknown site or one whose StockID matches no stock; both give
// an empty text.
QString TPosSiteService::GetPosSiteStockNameByID(const QString& posSiteID)
{
    return VarToString(
        session().ExecQueryScale(QStringLiteral("SELECT S.Name, S.Code FROM PosSite P"
                                                " INNER JOIN Stock S ON (P.StockID = S.StockID)"
                                                " WHERE P.PosSiteID = :PosSiteID"),
                                 TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID)));
}

QString TPosSiteService::GetPosSiteIDByDeviceID(const QString& deviceID, const QString& deviceName,
                                                const QString& deviceType, const QDateTime& now)
{
    TqmSession& s = session();
    // A known device is answered here, without a transaction or the lock.
    const QString known = siteOfDevice(s, deviceID);
    if (!known.isEmpty())
        return known;
    // True when this call opened the transaction. Inside a caller's transaction it is false, and
    // then committing and rolling back are left to that caller.
    const bool own = s.BeginTrans();
    try {
        // Stations that start at the same moment register one after the
        // other; the second finds the first one's site.
        s.LockForWrite(QStringLiteral("PosSite:DeviceID"));
        // Must be read again under the lock: another station may have registered the same device
        // between the first look and the lock.
        QString posSiteID = siteOfDevice(s, deviceID);
        if (posSiteID.isEmpty())
            posSiteID = registerDevice(s, deviceID, deviceName, deviceType, nowOr(now));
        if (own)
            s.CommitTrans();
        return posSiteID;
    } catch (const TqmException& e) {
        // The transaction belongs to the caller, who has to learn of the failure to end it;
        // looking for a winner is left out here.
        if (!own)
            throw;
        // Has to come before the lookup. If the failure came after the site was saved, say while
        // copying the setting, the lookup would otherwise find this call's own unfinished site and
        // return an ID that is then undone.
        s.RollbackTrans();
        // The unique device index refused a site that another station
        // registered meanwhile: that site is the answer.
        const QString winner = siteOfDevice(s, deviceID);
        if (!winner.isEmpty())
            return winner;
        // The book's own error keeps its kind: its text names the statement,
        // which goes to the error log, not to the station or device.
        if (dynamic_cast<const TqmSessionException*>(&e))
            throw;
        // Other errors go on as a service exception with the same text.
        throw EServiceException(e.message());
    }
}

QString TPosSiteService::FindPosSiteIDByDeviceID(const QString& deviceID)
{
    return siteOfDevice(session(), deviceID);
}

// Copies the shared FEEDBACK_AUDIO value into the site's own COMMON settings. With no shared value
// nothing is put into the data set, and the site gets no entry of its own.
void TPosSiteService::CopyDefaultPosSiteSetting(const QString& posSiteID)
{
    const QString common = QStringLiteral("COMMON");
    const QString key = QStringLiteral("FEEDBACK_AUDIO");
    TqmDataSetPtr ds = TSettingService::GetSetting(common, posSiteID);
    const QString value =
        TSettingService::GetSysSettingValue(common, key, TSettingService::SharedSite);
    if (!value.isEmpty())
        TSettingService::PutSysSettingValue(common, key, value, ds.get(), posSiteID);
    TSettingService::SaveSysSetting(ds.get());
}

// Either data set may be null and is then passed over. Both are written in one transaction, so a
// site and its table types are saved together or not at all.
bool TPosSiteService::SavePosSite(TqmDataSet* posSiteDs, TqmDataSet* posSiteTableDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const QString key = QStringLiteral("PosSiteID");
        QString posSiteID;
        if (posSiteDs) {
            // Done before the table types are handled, because a new site has no ID until here and
            // their rows need it.
            qmServiceSave::FillEmptyKeys(s, *posSiteDs, key, QStringLiteral("PosSite"));
            // The ID is taken from the first row, so table types passed along belong to that one
            // site. Without a site row they keep the PosSiteID they came with.
            if (!posSiteDs->IsEmpty())
                posSiteID = VarToString(posSiteDs->ValueAt(0, key));
        }
        if (posSiteTableDs) {
            // The served table types belong to the site being saved.
            if (!posSiteID.isEmpty())
                qmServiceSave::SetMasterKey(*posSiteTableDs, key, posSiteID);
            posSiteTableDs->UpdateBatch(s, QStringLiteral("PosSiteTableType"),
                                        {key, QStringLiteral("TableTypeID")});
        }
        if (posSiteDs)
            posSiteDs->UpdateBatch(s, QStringLiteral("PosSite"), {key});
        return true;
    });
}

// An ID that matches no site changes nothing and raises no error.
void TPosSiteService::SetLastLoginTime(const QString& posSiteID, const QDateTime& now)
{
    session().Execute(
        QStringLiteral("UPDATE PosSite SET LastLoginTime = :Now WHERE PosSiteID = :PosSiteID"),
        TqmParameters()
            .Add(QStringLiteral("Now"), nowOr(now))
            .Add(QStringLiteral("PosSiteID"), posSiteID));
}

// The query gives 1 or no row at all, so a valid result means that a site with this device has
// been stamped by SetLastLoginTime. A device that was merely registered gives false.
bool TPosSiteService::IsStationDevice(const QString& deviceID)
{
    return session()
        .ExecQueryScale(QStringLiteral("SELECT 1 FROM PosSite P WHERE P.DeviceID = :DeviceID"
                                       " AND P.LastLoginTime IS NOT NULL"),
                        TqmParameters().Add(QStringLiteral("DeviceID"), deviceID))
        .isValid();
}
