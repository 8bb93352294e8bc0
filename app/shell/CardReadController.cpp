/*
 * Turns a card code, read by the RF reader or typed as keys, into the card a dialog shows and a
 * verdict on whether it may be confirmed. ReadReader and LookUpBuffer each obtain a code and end
 * in LookUp, which hands a found row to takeCard. A failed read or lookup leaves the card taken
 * earlier and its flags as they were and sets at most a status text. Callers fetch the outcome
 * through the getters after a call.
 */
#include "CardReadController.h"

#include "ICCardParts.h"
#include "qmICCard.h"
#include "qmICCardService.h"

#include <utility>

TCardReadController::TCardReadController(TPurpose purpose, QString readerType)
    : m_purpose(purpose)
    , m_readerType(std::move(readerType))
{
}

bool TCardReadController::ReadReader()
{
    // Without a key it can use the station reads no card, whatever reader
    // is there: that is what the cashier must hear.
    if (!HasUsableCardKey()) {
        m_readStatusText = QStringLiteral("读取状态,") + CardKeyProblemText();
        return false;
    }
    if (!IsReadyDevice()) {
        m_readStatusText = QStringLiteral("读取状态,读卡器未连接");
        return false;
    }
    QString code;
    // Zero means the read succeeded and code is filled; other values are error numbers that
    // GetRfErrorText puts into words.
    if (const int status = GetICCardCode(code)) {
        m_readStatusText = QStringLiteral("读取状态,") + GetRfErrorText(status);
        return false;
    }
    return LookUp(code);
}

bool TCardReadController::TakeKey(const QString& text)
{
    // The test is m_isReadOk, not m_isCardFound: after a void or expired card the next one can
    // still be typed. A control character such as Enter's "\r" is not printable and stays with the
    // caller.
    if (!IsKeyReader() || m_isReadOk || text.isEmpty() || !text.at(0).isPrint())
        return false;
    m_keyBuffer += text;
    return true;
}

bool TCardReadController::LookUpBuffer()
{
    const QString code = m_keyBuffer.trimmed();
    // Emptied before the lookup and whatever its result, so the next card's characters do not
    // follow this code.
    m_keyBuffer.clear();
    return LookUp(code);
}

bool TCardReadController::LookUp(const QString& code)
{
    if (code.isEmpty())
        return false;
    const TqmDataSetPtr cards = TICCardService::GetICCardByCode(code);
    if (cards->IsEmpty()) {
        m_statusText = QStringLiteral("此卡卡号不存在:") + code;
        return false;
    }
    cards->First();
    takeCard(
        cards->AsString(QStringLiteral("ICCardID")), cards->AsString(QStringLiteral("ICCardType")),
        cards->AsString(QStringLiteral("MemberCode")),
        cards->AsString(QStringLiteral("MemberName")), cards->AsString(QStringLiteral("Code")));
    return true;
}

bool TCardReadController::Propose(const QString& icCardID)
{
    if (icCardID.isEmpty())
        return false;
    const TqmDataSetPtr card = TICCardService::GetICCardViewByID(icCardID);
    if (card->IsEmpty())
        return false;
    // Neither m_isReadOk nor m_isCardFound is set, so a card proposed before a read shows its
    // member but cannot be confirmed yet.
    m_icCardID = icCardID;
    m_memberText = ICCardMemberText(card->AsString(QStringLiteral("MemberCode")),
                                    card->AsString(QStringLiteral("MemberName")));
    m_cardCode = card->AsString(QStringLiteral("Code"));
    return true;
}

void TCardReadController::takeCard(const QString& icCardID, const QString& cardType,
                                   const QString& memberCode, const QString& memberName,
                                   const QString& code)
{
    m_icCardID = icCardID;
    m_memberText = ICCardMemberText(memberCode, memberName);
    m_cardCode = code;
    // Found does not mean usable: this is also set for a void, expired or refused card, while
    // m_isReadOk carries the verdict.
    m_isCardFound = true;
    m_readStatusText.clear();
    const bool discount = cardType == TICCardService::DiscountCard;
    if (m_purpose == TPurpose::Checkout) {
        m_kindText = discount ? QStringLiteral("折扣卡") : QStringLiteral("充值卡");
        m_statusText =
            discount ? QStringLiteral("已读取卡为\"折扣卡\"") : QStringLiteral("已读取充值卡号");
        m_isReadOk = true;
    } else {
        m_kindText = ICCardIssue::CardTypeCaption(cardType);
        m_statusText = discount ? QStringLiteral("已读取卡为\"折扣卡\",不能充值")
                                : QStringLiteral("已读取充值卡号");
        m_isReadOk = !discount;
    }
    // Comes after the purpose's own verdict because it overrides it: a void card at checkout was
    // just set to true and ends up false. A valid card keeps the verdict and text from above.
    switch (TICCardService::CheckICCardValidate(icCardID)) {
    case TICCardService::CardVoid:
        m_statusText = QStringLiteral("此卡已作废");
        m_isReadOk = false;
        break;
    case TICCardService::CardExpired:
        m_statusText = QStringLiteral("此卡已过期");
        m_isReadOk = false;
        break;
    default:
        break;
    }
}
