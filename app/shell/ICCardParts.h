#pragma once
// What the member card windows share: the kinds of card as they name them
// and the line that names a card's member.
#include <QString>
#include <QStringList>

class QLabel;

namespace ICCardIssue {

// "H", "D", "V", in the order the kind box lists them.
QStringList CardTypes();
// "充值卡(IC实卡)", "折扣卡(IC实卡)", "充值卡(无实卡)"; empty for other codes.
QString CardTypeCaption(const QString& cardType);
// "H" and "D": a card the station's reader keys and writes.
bool IsPhysicalCardType(const QString& cardType);

} // namespace ICCardIssue

// The member as the card windows show it: code, "-", name.
QString ICCardMemberText(const QString& memberCode, const QString& memberName);
// A card setting of the store: group "ICCARD" at the shared site.
QString ICCardSetting(const QString& key);
// Shows "会员：" and the card's member, and "卡号：" and its code; leaves both
// labels as they are for an unknown card.
void ShowICCardOwner(const QString& icCardID, QLabel* member, QLabel* code);
