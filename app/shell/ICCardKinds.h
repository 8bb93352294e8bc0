#pragma once
// The kinds of member card as the card windows name them, and the line that
// names a card's member, shared by the read, password, issue and top-up
// windows.
#include <QString>
#include <QStringList>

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
