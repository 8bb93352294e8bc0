#pragma once
// A cashier station as the ordering server knows one: the POS site its first
// login made for its device, a valid user it registers with, and the proof
// of the book's station key. Only such a listener (or a handheld that logged
// a user in) hears notifications and may relay them.
#include "qmSession.h"
#include "qmStationKey.h"

#include <QString>
#include <QStringList>

// The user the tests' stations register with: the administrator every book
// starts with.
inline const QString kTestStationUser = QStringLiteral("10000");

// The POS sites of the devices, each made once (a site named after its
// device), in one transaction on the calling thread's book.
inline void AddTestStationSites(const QStringList& deviceIDs)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        for (const QString& id : deviceIDs)
            if (!s.ExecQueryScale(QStringLiteral("SELECT 1 FROM PosSite WHERE DeviceID = :D"),
                                  TqmParameters().Add(QStringLiteral("D"), id))
                     .isValid())
                s.Execute(QStringLiteral("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID)"
                                         " VALUES (:ID, :Code, :Name, :Device)"),
                          TqmParameters()
                              .Add(QStringLiteral("ID"), id.left(32))
                              .Add(QStringLiteral("Code"), id.left(32))
                              .Add(QStringLiteral("Name"), id)
                              .Add(QStringLiteral("Device"), id));
    });
}

// The device of a POS site of the book: the site the server finds for it,
// whose ID its notifications name (made when the book has none).
inline void SetTestStationSite(const QString& deviceID, const QString& posSiteID)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        const TqmParameters p =
            TqmParameters().Add(QStringLiteral("ID"), posSiteID).Add(QStringLiteral("D"), deviceID);
        if (s.ExecQueryScale(QStringLiteral("SELECT 1 FROM PosSite WHERE PosSiteID = :ID"),
                             TqmParameters().Add(QStringLiteral("ID"), posSiteID))
                .isValid())
            s.Execute(QStringLiteral("UPDATE PosSite SET DeviceID = :D WHERE PosSiteID = :ID"), p);
        else
            s.Execute(QStringLiteral("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID)"
                                     " VALUES (:ID, :ID, :ID, :D)"),
                      p);
    });
}

// What the station of the device proves itself with when it registers
// ("StationProof"), made with the key of the calling thread's book.
inline QString TestStationProof(const QString& deviceID)
{
    return TStationKey::Proof(TStationKey::Key(), deviceID);
}
