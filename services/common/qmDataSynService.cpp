/*
 * Answers a device that wants to download menu data: whether its password matches the stored
 * setting, and what state the book's data is in now. Both password checks read the setting through
 * one helper, so they agree on which setting counts. The summary is gathered by four separate
 * queries on the current session and returned as one JSON object. It does not test the password
 * itself, so a caller has to ask AuthDataSyn first.
 */
#include "qmDataSynService.h"

#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmSession.h"
#include "qmSettingService.h"

#include <QByteArray>

namespace {

// Equal texts, taking as long for every password of a length whatever
// characters it shares with the right one.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Unequal lengths start diff at 1, and since |= clears no bit, the answer stays false whatever
    // the loop finds: "abc" against "abcd" agrees in three bytes and still fails. The loop runs
    // over the offered password without an early exit.
    unsigned char diff = x.size() == y.size() ? 0 : 1;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ (i < y.size() ? y[i] : 0));
    return diff == 0;
}

QString downPassword()
{
    return TSettingService::GetSysSettingValue(QStringLiteral("DINING_MENU"),
                                               QStringLiteral("DOWN_PASSWORD"),
                                               TSettingService::SharedSite);
}

} // namespace

bool TDataSynService::HasDownPassword()
{
    return !downPassword().trimmed().isEmpty();
}

bool TDataSynService::AuthDataSyn(const QString& password)
{
    const QString kept = downPassword();
    // Trimming serves only this test for an unset password; the comparison below uses the setting
    // untrimmed, so a kept " 12 " is not matched by "12".
    if (kept.trimmed().isEmpty())
        return false;
    return sameText(password, kept);
}

QJsonObject TDataSynService::GetDataSynContent()
{
    TqmSession& s = *TqmSession::GetSession();
    QJsonObject content;
    content.insert(QStringLiteral("Category"),
                   s.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM ProductCategory PC"
                                                   " WHERE PC.ParentID = ''"
                                                   " AND PC.ProductType = 'DISH_PRODUCT'"
                                                   " AND PC.IsDelete = 0"))
                       .toInt());
    content.insert(QStringLiteral("ProductImage"),
                   s.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Product P"
                                                   " WHERE P.ProductType = 'DISH_PRODUCT'"
                                                   " AND P.IsDelete = 0 AND P.ImageID <> ''"))
                       .toInt());
    content.insert(QStringLiteral("DbID"),
                   VarToString(s.ExecQueryScale(QStringLiteral("SELECT DbID FROM Version"))));
    QJsonObject marks;
    TqmDataSetPtr rows = s.ExecQuery(QStringLiteral("SELECT D.DataSynEntity, D.DataSynVersion"
                                                    " FROM DataSyn D WHERE D.DataSynDate = ''"),
                                     TqmParameters(), true);
    // Members are keyed by entity name, so a second row for the same entity would replace the
    // first.
    for (rows->First(); !rows->Eof(); rows->Next())
        marks.insert(rows->AsString(QStringLiteral("DataSynEntity")),
                     ByteAToHexStr(TDiningService::DataVersionBytes(
                         rows->Value(QStringLiteral("DataSynVersion")))));
    content.insert(QStringLiteral("DataSyn"), marks);
    return content;
}
