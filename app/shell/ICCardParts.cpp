/*
 * Gives the card windows their kind names and member line, and fetches what these need from the
 * services. The kind and text functions work on their arguments alone, while ICCardSetting and
 * ShowICCardOwner ask the setting and card services on each call and cache nothing here.
 */
#include "ICCardParts.h"

#include "qmICCardService.h"
#include "qmSettingService.h"

#include <QLabel>

namespace ICCardIssue {

QStringList CardTypes()
{
    return {QStringLiteral("H"), QStringLiteral("D"), QStringLiteral("V")};
}

QString CardTypeCaption(const QString& cardType)
{
    if (cardType == u"H")
        return QStringLiteral("充值卡(IC实卡)");
    if (cardType == u"D")
        return QStringLiteral("折扣卡(IC实卡)");
    if (cardType == u"V")
        return QStringLiteral("充值卡(无实卡)");
    return {};
}

bool IsPhysicalCardType(const QString& cardType)
{
    return cardType == u"H" || cardType == u"D";
}

} // namespace ICCardIssue

QString ICCardMemberText(const QString& memberCode, const QString& memberName)
{
    return memberCode + QStringLiteral("-") + memberName;
}

QString ICCardSetting(const QString& key)
{
    return TSettingService::GetSysSettingValue(QStringLiteral("ICCARD"), key,
                                               TSettingService::SharedSite);
}

void ShowICCardOwner(const QString& icCardID, QLabel* member, QLabel* code)
{
    const TqmDataSetPtr card = TICCardService::GetICCardViewByID(icCardID);
    // Leaving before either setText keeps both labels consistent: they change together or not at
    // all.
    if (card->IsEmpty())
        return;
    // Moves to the first row before the fields are read, so one row supplies both labels.
    card->First();
    member->setText(QStringLiteral("会员：") +
                    ICCardMemberText(card->AsString(QStringLiteral("MemberCode")),
                                     card->AsString(QStringLiteral("MemberName"))));
    code->setText(QStringLiteral("卡号：") + card->AsString(QStringLiteral("Code")));
}
