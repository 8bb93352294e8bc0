#pragma once
// What tells the book's cashier stations apart from any other program on the
// network: a random key made once for the book, which the stations and the
// ordering server sharing the book read from it and never send anywhere. A
// station registering with the ordering server gives the key's signature of
// its own device ID, which only a program that reads the book can make, and
// which serves no other device.
#include <QString>

class TStationKey {
public:
    // The book's key, made the first time it is asked for (by a station, or
    // by the ordering server as it starts, whichever comes first).
    static QString Key();
    // The key as the book keeps it, made by nobody: empty while none was.
    static QString Stored();
    // The proof of the station with the device ID: HMAC-SHA256 of the device
    // ID under the key, as hex digits.
    static QString Proof(const QString& key, const QString& deviceID);
    // Whether proof is the station's, compared in constant time; never for
    // an empty key.
    static bool Verify(const QString& key, const QString& deviceID, const QString& proof);

    // Where the book keeps it: a setting of the shared site.
    static inline const QString kSysType = QStringLiteral("WIRELESS");
    static inline const QString kSysKey = QStringLiteral("STATION_KEY");
};
