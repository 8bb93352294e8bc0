#pragma once
// A cashier station as the ordering server knows one: the POS site its first
// login made for its device, and a valid user it registers with. Only such a
// listener (or a handheld that logged a user in) may relay notifications.
#include "qmSession.h"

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
