#pragma once
// The POS sites: the stations and devices that sell. A station finds its site
// by its device identity; an unknown device is registered as a new site.
#include "qmDataSet.h"

#include <QDateTime>
#include <QString>

class TPosSiteService {
public:
    // Every site with DeptName, StockName and CodeName ("Code - Name");
    // sites in the recycle bin are not among them.
    static TqmDataSetPtr GetPosSiteAll();
    static TqmDataSetPtr GetPosSiteByID(const QString& posSiteID);
    // Code; empty when the site is missing.
    static QString GetPosSiteCodeByID(const QString& posSiteID);
    // Name, with "Code-" in front when hasCode; empty when the site is missing.
    static QString GetPosSiteNameByID(const QString& posSiteID, bool hasCode);
    // The name of the site's stock room; empty when it has none.
    static QString GetPosSiteStockNameByID(const QString& posSiteID);

    // The site of a device, registering the device when it is new: the next
    // site code, the device's name (the machine's when none is given), the
    // department and stock room of the highest-coded site that has them (else
    // the first of the book by code), every table type, the creation time
    // now, and the shared default settings. Two stations registering the same
    // device at once get the one site. Joins a caller's transaction. A
    // failure of the book is raised as the book's error, its statement never
    // becoming a message for people.
    static QString GetPosSiteIDByDeviceID(const QString& deviceID, const QString& deviceName,
                                          const QString& deviceType,
                                          const QDateTime& now = QDateTime());
    // The site of a known device; empty for a device the book does not know.
    // Writes nothing.
    static QString FindPosSiteIDByDeviceID(const QString& deviceID);
    // Gives a new site the shared "COMMON"/"FEEDBACK_AUDIO" setting.
    static void CopyDefaultPosSiteSetting(const QString& posSiteID);
    // Writes the site's served table types (when given) and the site; a first
    // row without PosSiteID gets one from the sequence, and served table types
    // without a site get the site's. Joins a caller's transaction.
    static bool SavePosSite(TqmDataSet* posSiteDs, TqmDataSet* posSiteTableDs = nullptr);
    // Stamps LastLoginTime with now (the current time when not given): a
    // program of the site's machine logged in to the book (a cashier station,
    // the ordering server's machine). A handheld never does: the ordering
    // server logs it in and stamps nothing, which is how IsStationDevice
    // tells the two apart.
    static void SetLastLoginTime(const QString& posSiteID, const QDateTime& now = QDateTime());
    // Whether the device is a cashier station's (or the ordering server's
    // machine): the book keeps a site for it that a program on that machine
    // logged in to the book with (LastLoginTime set). Its ID is sent in
    // clear, so the ordering server lets no device log in under it, whether
    // the station runs or not. Writes nothing.
    static bool IsStationDevice(const QString& deviceID);
};
