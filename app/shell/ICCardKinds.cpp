/*
 * Maps the one-letter card codes to captions and tells physical cards from others by exact,
 * case-sensitive comparison, keeping no state; "h" gets an empty caption and counts as not
 * physical.
 */
#include "ICCardKinds.h"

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
    // The hyphen stays even when a part is empty: code "1001" without a name gives "1001-".
    return memberCode + QStringLiteral("-") + memberName;
}
