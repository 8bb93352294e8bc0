/*
 * Builds the widgets that the money windows share and carries out the steps around a payment:
 * reading a member's card, checking it, asking the cashier about unusual amounts, writing the card
 * and printing. These are free functions that keep no state between calls, so the calling window
 * owns the bill and passes in what is needed. Amount rules and question texts come from
 * DiningBillCalc, stored data from the service classes, and the card dialogs are reached by class
 * name through TqmClassOperations. The Ask functions and the two card checks answer before a
 * settlement is written; WriteBalanceToCard and PrintBillReceipt follow once it is saved.
 */
#include "DiningAmountParts.h"

#include "ClassOperations.h"
#include "CommonFunc.h"
#include "DiningBillCalc.h"
#include "qmAppEnv.h"
#include "qmCardReader.h"
#include "qmDiningService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmICCard.h"
#include "qmICCardService.h"
#include "qmLookupComboBox.h"
#include "qmPosPrinter.h"
#include "qmSettingService.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QLineEdit>

QLineEdit* AmountBox(const QString& name, QWidget* parent, int height)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setMinimumHeight(height);
    return box;
}

TqmTouchKeyboard2* AmountKeypad(const QString& name, QLineEdit* edit, QWidget* parent)
{
    auto* keypad = new TqmTouchKeyboard2(parent);
    keypad->setObjectName(name);
    keypad->SetLayout(QStringLiteral("Number"));
    keypad->SetInputTextEdits({edit});
    keypad->setMinimumSize(220, 220);
    // edit is the context object of the connection, so Qt drops the connection when edit is
    // destroyed and the lambda cannot run on a dead pointer.
    QObject::connect(keypad, &TqmTouchKeyboard2::OnCustomButtonClick, edit,
                     [edit](TCustomKeyboardButton* key) {
                         const QString& id = key->Key.KeyID;
                         // The five characters of "_NUM_" are cut off and the rest is the amount:
                         // "_NUM_50" adds 50 to what edit holds. Keys with other IDs are ignored
                         // here.
                         if (id.startsWith(QStringLiteral("_NUM_")))
                             AddAmountToEdit(id.mid(5).toInt(), edit);
                     });
    return keypad;
}

void SetMemberListColumns(TqmLookupComboBox* box)
{
    TqmLookupComboBoxProperties& p = box->Properties();
    p.KeyFieldNames = QStringLiteral("MemberID");
    p.ListColumns = {{QStringLiteral("会员"), QStringLiteral("CodeName"), 160},
                     {QStringLiteral("等级"), QStringLiteral("RankName"), 80},
                     {QStringLiteral("手机"), QStringLiteral("MobilePhone"), 110},
                     {QString(), QStringLiteral("PinyinColumn"), 0}};
    // The index counts from 0 into ListColumns, so 3 is PinyinColumn, hidden by its width of 0.
    // Inserting or moving a column above it means changing this number too.
    p.SearchFieldIndex = 3;
}

// Without a card this returns before a service is called, and Balance keeps its default. With a
// card the balance is looked up by member and not in the card's row, so it is filled even when
// that row is not found.
TMemberCardInfo ReadMemberCard(const QString& memberID, const QString& cardID)
{
    TMemberCardInfo info;
    if (cardID.isEmpty()) {
        info.Kind = QStringLiteral("N");
        return info;
    }
    TqmDataSetPtr card = TICCardService::GetICCardViewByID(cardID);
    if (card && !card->IsEmpty()) {
        info.Kind = card->AsString(QStringLiteral("ICCardType"));
        info.Code = card->AsString(QStringLiteral("Code"));
    }
    info.Balance = TICCardService::GetMemberBalanceAmount(memberID);
    return info;
}

QString MemberTipText(const TqmDataSet& member, const QString& cardKind, TqmCurrency balance,
                      bool rankBeforeDiscount)
{
    // Rank and discount are made as separate pieces because rankBeforeDiscount decides their order
    // below; the other parts keep their places. A balance of 1200 is shown as 1,200.00.
    const QString rank = QStringLiteral(" <等级:") + member.AsString(QStringLiteral("RankName")) +
                         QStringLiteral(">");
    const QString discount = QStringLiteral(" <折扣:") +
                             member.AsString(QStringLiteral("Discount")) + QStringLiteral(">");
    return member.AsString(QStringLiteral("Code")) + QStringLiteral("-") +
           member.AsString(QStringLiteral("Name")) + QStringLiteral(",") +
           GetCardKindCaption(cardKind) + QStringLiteral(" <余额:") +
           FormatFloat(QStringLiteral("#,0.00"), balance.ToDouble()) + QStringLiteral(">") +
           (rankBeforeDiscount ? rank + discount : discount + rank) + QStringLiteral(" <积分:") +
           member.AsString(QStringLiteral("ConsumeCount")) + QStringLiteral(">");
}

TPayMethodKinds ReadPayMethodKinds()
{
    TPayMethodKinds kinds;
    const TqmDataSetPtr ds = TSettingService::GetPayMethods();
    // Counts the rows from 0 in the order the service returns them, so the third pay method gets
    // 2. The order is thus kept beside the ID under which the kind is filed.
    int rank = 0;
    for (ds->First(); !ds->Eof(); ds->Next())
        kinds.insert(ds->AsString(QStringLiteral("PayMethodID")),
                     TPayMethodKind{ds->AsString(QStringLiteral("Name")),
                                    ds->AsBoolean(QStringLiteral("IsFaceAmout")),
                                    ds->AsBoolean(QStringLiteral("IsOnlyDish")), rank++});
    return kinds;
}

bool AskShortVouchers(const QString& billStatus, bool isMutilpay,
                      const QList<TDiningPayLine>& payLines, const TPayMethodKinds& kinds,
                      QWidget* parent)
{
    // The tender lines count only in a checkout paid by several tenders; other settlements pass
    // without a question.
    if (billStatus != TDiningService::CheckoutStatus || !isMutilpay)
        return true;
    const QString question = DiningBillCalc::ShortVoucherQuestion(payLines, kinds);
    // An empty question means nothing to confirm, and the box is not opened. Closing the box with
    // anything but Ok stops the checkout.
    return question.isEmpty() ||
           TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

bool AskLargeChange(const QString& billStatus, const TqmCurrency& coins, QWidget* parent)
{
    if (billStatus != TDiningService::CheckoutStatus)
        return true;
    const QString question = DiningBillCalc::LargeChangeQuestion(coins);
    return question.isEmpty() ||
           TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

TqmDataSetPtr CheckoutPayLineRows(const QList<TDiningPayLine>& payLines, const TqmCurrency& coins)
{
    // The set returned for "<>" supplies the columns, and the adjusted lines are appended to it.
    // Just method, amount and face value are filled in; no bill ID is set here.
    TqmDataSetPtr rows = TDiningService::GetDiningBillPayLineByID(QStringLiteral("<>"));
    for (const TDiningPayLine& p : DiningBillCalc::AdjustPayLines(payLines, coins)) {
        rows->Append();
        rows->SetValue(QStringLiteral("PayMethodID"), p.PayMethodID);
        rows->SetValue(QStringLiteral("Amount"), QVariant::fromValue(p.Amount));
        rows->SetValue(QStringLiteral("FaceAmount"), QVariant::fromValue(p.FaceAmount));
        rows->Post();
    }
    return rows;
}

void WriteBalanceToCard(const QString& memberID, QWidget* parent)
{
    // The result 0 means the card was written. The beep sounds on success alone, and only at a
    // station with feedback audio switched on.
    const int code = SetBalanceAmount(TICCardService::GetMemberBalanceAmountDirect(memberID));
    if (code != 0)
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("IC读写器写充值卡余额失败，错误原因:") + GetRfErrorText(code), parent);
    else if (TqmAppEnv::getAppEnv()->IsFeedBackAudio)
        RFBeep();
}

void PrintBillReceipt(const QString& billID, TqmPosPrinterType type, QWidget* parent)
{
    TqmPosPrinter printer;
    printer.SetPosPrinterType(type);
    // A print that fails without being undelivered gets no message here. A logo error is told
    // separately below, whether or not the receipt went out.
    if (!printer.Print(billID) && printer.Undelivered())
        TqmWindows::GetWindows().ShowMessage(TqmPosPrinter::NotDeliveredText(), parent);
    if (!printer.LogoError().isEmpty())
        TqmWindows::GetWindows().ShowMessage(printer.LogoError(), parent);
}

QString CardBalanceQuestion(const TqmCurrency& onCard, const TqmCurrency& booked)
{
    return QStringLiteral("该充值卡中余额与系统记录的不一致,可能是在非持实卡的情况下进行了刷卡，"
                          "最好查明原因，") +
           QStringLiteral("卡中记录余额%1,系统记录余额%2")
               .arg(DiningBillCalc::MoneyText(onCard), DiningBillCalc::MoneyText(booked)) +
           QStringLiteral("。是否继续使用此卡？");
}

bool CheckCardPasswordBeforePaying(const QString& cardID, QWidget* parent)
{
    QStringList unused;
    // Three outcomes are kept apart: an exception means the check broke off, an empty value that
    // the dialog is not there, and a value is the dialog's own answer. The first two show a
    // message and refuse.
    std::optional<bool> passed;
    try {
        passed = TqmClassOperations::Query(QStringLiteral("TfmICCardCheckPassword"),
                                           QStringLiteral("CheckICCardPass"), {cardID}, unused);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(CardPasswordNotCheckedText() + e.message(), parent);
        return false;
    }
    if (!passed) {
        TqmWindows::GetWindows().ShowMessage(
            CardPasswordNotCheckedText() +
                TqmClassOperations::NotProvidedText(QStringLiteral("会员卡密码验证")),
            parent);
        return false;
    }
    return *passed;
}

QString CardPasswordNotCheckedText()
{
    return QStringLiteral("会员卡密码无法验证，不能用会员卡支付！");
}

QString InsertedCardRefusal(const QString& cardCode)
{
    const QString refused = QStringLiteral("不能结账哦！原因：");
    // 0 is a match and 1 another card. A missing card key gets the reader's own error text, and
    // whatever else is returned counts as a card that could not be read.
    switch (const int code = CheckInsertCard(cardCode)) {
    case 0:
        return QString();
    case 1:
        return refused + QStringLiteral("读取的卡号与充值卡号不匹配，请换卡！");
    case TqmCardStatus::NoCardKey:
        return refused + GetRfErrorText(code);
    default:
        return refused + QStringLiteral("读取卡号失败，请将卡放到读卡器上！");
    }
}

QString ReadCardChecked(QWidget* parent, const QString& readCaption)
{
    // The card dialogs belong to the members' part of the program.
    QStringList results;
    const std::optional<bool> read = TqmClassOperations::Query(
        QStringLiteral("TfmICCardRead"), QStringLiteral("LoadForm"), {}, results);
    if (!read) {
        TqmWindows::GetWindows().ShowMessage(TqmClassOperations::NotProvidedText(readCaption),
                                             parent);
        return QString();
    }
    // A dialog that was cancelled or returned no ID ends without a message, unlike a dialog that
    // is not there.
    if (!*read || results.isEmpty() || results.first().isEmpty())
        return QString();
    const QString cardID = results.first();
    // The two balances are compared only when the reader returns 0 for its own. With 80.00 on the
    // card and 100.00 booked the cashier is asked, and an answer other than Yes drops the card;
    // equal balances ask nothing.
    const TqmCurrency booked = TICCardService::GetMemberBalanceAmountByCardID(cardID);
    TqmCurrency onCard;
    if (GetBalanceAmount(onCard) == 0 && onCard != booked &&
        TqmWindows::GetWindows().ShowQuestion(CardBalanceQuestion(onCard, booked),
                                              QMessageBox::Yes | QMessageBox::No, parent,
                                              QStringLiteral("警告")) != QMessageBox::Yes)
        return QString();
    return cardID;
}
