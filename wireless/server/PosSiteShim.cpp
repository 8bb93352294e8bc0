// TEMPORARY local stand-in until the POS site service lands; never merged.
#include "qmPosSiteService.h"
#include "qmSession.h"
// Looks the device up by its ID and registers it on first sight. A device already held gets its
// stored ID back, and the name and type passed in are then not written.
QString TPosSiteService::GetPosSiteIDByDeviceID(const QString& deviceID, const QString& deviceName,
                                                const QString& deviceType)
{
    TqmSession* s = TqmSession::GetSession();
    QString id = VarToString(s->ExecQueryScale("SELECT PosSiteID FROM PosSite WHERE DeviceID = :D",
                                               TqmParameters().Add("D", deviceID)));
    if (id.isEmpty()) {
        id = TqmSession::GetSeqSession()->GetEntityNextID("PosSite");
        // The new ID fills both PosSiteID and Code through :I, and the device's name both Name and
        // DeviceName through :N.
        s->Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID, DeviceName, DeviceType)"
                   " VALUES (:I, :I, :N, :D, :N, :T)",
                   TqmParameters()
                       .Add("I", id)
                       .Add("N", deviceName)
                       .Add("D", deviceID)
                       .Add("T", deviceType));
    }
    return id;
}
// Yields the site's whole row; an ID that matches none gives a set without rows.
TqmDataSetPtr TPosSiteService::GetPosSiteByID(const QString& posSiteID)
{
    return TqmSession::GetSession()->ExecQuery("SELECT P.* FROM PosSite P WHERE P.PosSiteID = :P",
                                               TqmParameters().Add("P", posSiteID));
}
