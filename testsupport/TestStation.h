#pragma once
// A cashier station as the ordering server knows one: the POS site its first
// login made for its device, a valid user it registers with, and the proof
// of the book's station key. Only such a listener (or a handheld that logged
// a user in) hears notifications and may relay them.
#include "qmSession.h"
#include "qmStationKey.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The user the tests' stations register with: the administrator every book
// starts with.
inline const QString kTestStationUser = QStringLiteral("10000");

// The POS sites of the devices, each made once (a site named after its
// device) and stamped as its station's login to the book stamps it (which
// is how the book tells a station from a handheld), in one transaction on
// the calling thread's book.
inline void AddTestStationSites(const QStringList& deviceIDs)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        for (const QString& id : deviceIDs)
            if (!s.ExecQueryScale(QStringLiteral("SELECT 1 FROM PosSite WHERE DeviceID = :D"),
                                  TqmParameters().Add(QStringLiteral("D"), id))
                     .isValid())
                s.Execute(QStringLiteral("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID,"
                                         " LastLoginTime) VALUES (:ID, :Code, :Name, :Device,"
                                         " :Now)"),
                          TqmParameters()
                              .Add(QStringLiteral("ID"), id.left(32))
                              .Add(QStringLiteral("Code"), id.left(32))
                              .Add(QStringLiteral("Name"), id)
                              .Add(QStringLiteral("Device"), id)
                              .Add(QStringLiteral("Now"), QDateTime::currentDateTime()));
    });
}

// The device of a POS site of the book: the site the server finds for it,
// whose ID its notifications name (made when the book has none), stamped
// as a station's login to the book stamps it.
inline void SetTestStationSite(const QString& deviceID, const QString& posSiteID)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        const TqmParameters p = TqmParameters()
                                    .Add(QStringLiteral("ID"), posSiteID)
                                    .Add(QStringLiteral("D"), deviceID)
                                    .Add(QStringLiteral("Now"), QDateTime::currentDateTime());
        if (s.ExecQueryScale(QStringLiteral("SELECT 1 FROM PosSite WHERE PosSiteID = :ID"),
                             TqmParameters().Add(QStringLiteral("ID"), posSiteID))
                .isValid())
            s.Execute(QStringLiteral("UPDATE PosSite SET DeviceID = :D, LastLoginTime = :Now"
                                     " WHERE PosSiteID = :ID"),
                      p);
        else
            s.Execute(QStringLiteral("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID,"
                                     " LastLoginTime) VALUES (:ID, :ID, :ID, :D, :Now)"),
                      p);
    });
}

// What the station of the device proves itself with when it registers
// ("StationProof"), made with the key of the calling thread's book.
inline QString TestStationProof(const QString& deviceID)
{
    return TStationKey::Proof(TStationKey::Key(), deviceID);
}
