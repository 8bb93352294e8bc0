/*
 * Keeps the book's random station key in SysSetting and signs device IDs with it. Key() looks for
 * a stored key and, finding none, makes one in a transaction that locks, looks again and then
 * writes; Stored() just looks. Proof() signs a device ID under a key, and Verify() computes that
 * signature afresh to compare it with the one given. These two use no session: the caller brings
 * the key.
 */
#include "qmStationKey.h"

#include "qmSession.h"
#include "qmSettingService.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <array>

namespace {

// Trimming makes a row holding nothing but blanks count as no key, like a missing row, so Key()
// makes one in either case.
QString storedStationKey(TqmSession& s)
{
    return VarToString(s.ExecQueryScale(QStringLiteral("SELECT S.SysValue FROM SysSetting S"
                                                       " WHERE S.SysType = :T AND S.SysKey = :K"
                                                       " AND S.PosSiteID = :P"),
                                        TqmParameters()
                                            .Add(QStringLiteral("T"), TStationKey::kSysType)
                                            .Add(QStringLiteral("K"), TStationKey::kSysKey)
                                            .Add(QStringLiteral("P"), TSettingService::SharedSite)))
        .trimmed();
}

} // namespace

QString TStationKey::Key()
{
    TqmSession& s = *TqmSession::GetSession();
    QString key = storedStationKey(s);
    if (!key.isEmpty())
        return key;
    // Made under a lock of its own and read again under it: a station and
    // the server asking at once both end up with the one key.
    TqmInTransaction(s, [&] {
        s.LockForWrite(QStringLiteral("SysSetting:") + kSysType + QLatin1Char('/') + kSysKey);
        key = storedStationKey(s);
        if (!key.isEmpty())
            return;
        std::array<quint32, 8> words;
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        // Eight words of 4 bytes make 32 random bytes, stored as 64 hex digits.
        key = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex());
        // A row with an empty or blank value may still be there; it goes first, so that the insert
        // leaves a single row for this type, key and site.
        s.Execute(QStringLiteral("DELETE FROM SysSetting WHERE SysType = :T AND SysKey = :K"
                                 " AND PosSiteID = :P"),
                  TqmParameters()
                      .Add(QStringLiteral("T"), kSysType)
                      .Add(QStringLiteral("K"), kSysKey)
                      .Add(QStringLiteral("P"), TSettingService::SharedSite));
        s.Execute(QStringLiteral("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                                 " VALUES (:T, :K, :V, :P)"),
                  TqmParameters()
                      .Add(QStringLiteral("T"), kSysType)
                      .Add(QStringLiteral("K"), kSysKey)
                      .Add(QStringLiteral("V"), key)
                      .Add(QStringLiteral("P"), TSettingService::SharedSite));
    });
    return key;
}

QString TStationKey::Stored()
{
    return storedStationKey(*TqmSession::GetSession());
}

QString TStationKey::Proof(const QString& key, const QString& deviceID)
{
    // The HMAC key is the hex text itself, not the 32 bytes it encodes. Changing that, or the
    // "station:" prefix, makes proofs computed the former way fail in Verify().
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QByteArrayLiteral("station:") + deviceID.toUtf8(),
                                         key.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

bool TStationKey::Verify(const QString& key, const QString& deviceID, const QString& proof)
{
    if (key.isEmpty())
        return false;
    const QByteArray expected = Proof(key, deviceID).toLatin1();
    // Proof() writes lower-case digits; lowering the given ones lets an upper-case proof match.
    const QByteArray given = proof.toLatin1().toLower();
    // Every byte is compared whatever the first difference: the time an
    // answer takes says nothing of how much of a guess was right.
    unsigned char differ = expected.size() == given.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return differ == 0;
}
