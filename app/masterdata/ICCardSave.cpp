/*
 * Takes in cash for a stored-value card and saves it as a bill, with the card itself rewritten
 * when it is a physical one on the RF reader. DoNewEntity loads the card and sets the gift terms,
 * cashChanged proposes the credited amount from them, and ValidateEntity holds that amount between
 * the cash and the gift ceiling. WriteEntity then asks for the card's password, saves the bill and
 * writes the card inside one transaction, and only afterwards prints and notifies other windows.
 * The member ID, card type and reader type fetched before the save decide which of these steps
 * run.
 */
#include "ICCardSave.h"

#include "CommonFunc.h"
#include "DialogButtons.h"
#include "ICCardCashSaveRead.h"
#include "ICCardCheckPassword.h"
#include "ICCardParts.h"
#include "qmAppEnv.h"
#include "qmCardReader.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmICCard.h"
#include "qmICCardService.h"
#include "qmICCashSavePrinter.h"
#include "qmLongText.h"
#include "qmPrinterCache.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmICCardSave::TfmICCardSave(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmICCardSave"));
    setWindowTitle(QStringLiteral("充值卡充值"));
    FPermissionID = QStringLiteral("_ICCARD_SAVE");
    resize(480, 460);
    auto* column = new QVBoxLayout(this);
    auto* card = new QFormLayout;
    // The member's name is cut to the dialog's width, whole in its tip.
    lblMember = new TqmElidedLabel(this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    lblCode = new QLabel(this);
    lblCode->setObjectName(QStringLiteral("lblCode"));
    lblCardType = new QLabel(this);
    lblCardType->setObjectName(QStringLiteral("lblCardType"));
    lblBalance = new QLabel(this);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    card->addRow(QStringLiteral("会员:"), lblMember);
    card->addRow(QStringLiteral("卡号:"), lblCode);
    card->addRow(QStringLiteral("卡类型:"), lblCardType);
    card->addRow(QStringLiteral("卡余额:"), lblBalance);
    column->addLayout(card);
    lblGift = new QLabel(this);
    lblGift->setObjectName(QStringLiteral("lblGift"));
    lblGift->setStyleSheet(QStringLiteral("color: #c05000;"));
    column->addWidget(lblGift);
    auto* form = new QFormLayout;
    edtCash = new QLineEdit(this);
    edtCash->setObjectName(QStringLiteral("edtCash"));
    edtAmount = new QLineEdit(this);
    edtAmount->setObjectName(QStringLiteral("edtAmount"));
    cbPayMethod = new QComboBox(this);
    cbPayMethod->setObjectName(QStringLiteral("cbPayMethod"));
    edtNotes = new QLineEdit(this);
    edtNotes->setObjectName(QStringLiteral("edtNotes"));
    // Typing in the notes is held to the size of the bill's Notes column, so the text fits when
    // WriteEntity stores it.
    TqmLimitTextsToColumns(QStringLiteral("ICCardBill"), {{edtNotes, QStringLiteral("Notes")}});
    for (QWidget* w : std::initializer_list<QWidget*>{edtCash, edtAmount, cbPayMethod, edtNotes})
        w->setMinimumHeight(44);
    InstallDecimalEditKeyDown(edtCash);
    InstallDecimalEditKeyDown(edtAmount);
    // Room for amounts beyond the largest, so they are refused in words.
    SetFigureValidator(edtCash, 11, 2);
    SetFigureValidator(edtAmount, 11, 2);
    form->addRow(QStringLiteral("充值金额:"), edtCash);
    form->addRow(QStringLiteral("实际充值额:"), edtAmount);
    form->addRow(QStringLiteral("支付方式:"), cbPayMethod);
    form->addRow(QStringLiteral("备注:"), edtNotes);
    column->addLayout(form, 1);
    chkPrint = new QCheckBox(QStringLiteral("打印充值小票"), this);
    chkPrint->setObjectName(QStringLiteral("chkPrint"));
    chkPrint->setMinimumHeight(44);
    column->addWidget(chkPrint);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(lblError);
    btnSave = NewDialogButton(QStringLiteral("充值(&S)"), QStringLiteral("btnSave"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnSave, btnCancel}));
    // textEdited fires for typing but not for setText or clear, so ClearEntity does not trigger a
    // new proposal. An amount entered by hand stays until the cash is edited again, which
    // overwrites it.
    connect(edtCash, &QLineEdit::textEdited, this, [this] { cashChanged(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveClicked(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

// A discount card is not proposed for a top-up: its ID is emptied and the read dialog starts
// without a card. Giving up in that dialog ends the top-up before the window is created.
bool TfmICCardSave::TopUpMember(const QString& memberID)
{
    QString cardID = TICCardService::GetICCardIDByMemberID(memberID);
    if (!cardID.isEmpty() && TICCardService::GetICCardType(cardID) == TICCardService::DiscountCard)
        cardID.clear();
    if (!TfmICCardCashSaveRead::LoadForm(cardID))
        return false;
    return TopUpCard(cardID);
}

bool TfmICCardSave::TopUpCard(const QString& icCardID)
{
    // DoNewEntity picks the ID out of this "ICCardID=" entry, so the name must be the same in both
    // places.
    const QStringList params{QStringLiteral("ICCardID=") + icCardID};
    return !NewEntity<TfmICCardSave>(&params).isEmpty();
}

// The integer division drops a started hundred. With a gift of 10 per 100, cash of 250 holds 2
// full hundreds and is credited 250 + 2 x 10 = 270, while cash of 99 gets no gift.
TqmCurrency TfmICCardSave::CreditedAmount(const TqmCurrency& cash, const TqmCurrency& giftPer100)
{
    const qint64 hundreds = cash.Raw() / (100 * TqmCurrency::kScale);
    return cash + giftPer100 * static_cast<double>(hundreds);
}

void TfmICCardSave::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* w : std::initializer_list<QWidget*>{edtCash, edtAmount, cbPayMethod, edtNotes})
        FDataChangeMonitor->AddMonitorItem(w);
    // An unset reader type counts as "R", the RF reader, so physical cards are then checked and
    // written.
    FICReaderType = TqmAppEnv::getAppEnv()->ICReaderType;
    if (FICReaderType.isEmpty())
        FICReaderType = QStringLiteral("R");
    const TqmDataSetPtr methods =
        TSettingService::GetPayMethods({}, {QStringLiteral("_SAVE_CARD")});
    // The method's ID travels as item data: ClearEntity finds the default by it and WriteEntity
    // stores it in the bill.
    for (methods->First(); !methods->Eof(); methods->Next())
        cbPayMethod->addItem(methods->AsString(QStringLiteral("Name")),
                             methods->AsString(QStringLiteral("PayMethodID")));
}

// Fills the card's details, then the gift terms, the balance and the print choice. When the card
// is not found the labels keep their text and the member ID is not set here.
bool TfmICCardSave::DoNewEntity(const QStringList* params)
{
    FICCardID = DataParamValue(params, QStringLiteral("ICCardID"));
    const TqmDataSetPtr card = TICCardService::GetICCardViewByID(FICCardID);
    if (!card->IsEmpty()) {
        card->First();
        FMemberID = card->AsString(QStringLiteral("MemberID"));
        FICCardType = card->AsString(QStringLiteral("ICCardType"));
        lblMember->setText(ICCardMemberText(card->AsString(QStringLiteral("MemberCode")),
                                            card->AsString(QStringLiteral("MemberName"))));
        lblCode->setText(card->AsString(QStringLiteral("Code")));
        lblCardType->setText(ICCardIssue::CardTypeCaption(FICCardType));
    }
    const double gift = TSettingService::GetSysSettingValueDouble(
        QStringLiteral("ICCARD"), QStringLiteral("GIFT_AMOUNT"), TSettingService::SharedSite);
    // A gift needs both the switch and an amount above zero. Otherwise the gift is zero and the
    // rate 1, and the credited amount is locked, so it simply follows the cash through
    // cashChanged.
    if (ICCardSetting(QStringLiteral("IS_GIFT")) == u"Y" && gift > 0) {
        FGiftAmt = TqmCurrency::FromDouble(gift);
        // The rate is the ceiling factor ValidateEntity uses: a gift of 10 per 100 gives (10 +
        // 100) / 100 = 1.10.
        FGiftRate = (gift + 100) / 100;
        lblGift->setText(
            QStringLiteral("充值100元，送%1元,最大赠送比例%2")
                .arg(QString::number(gift, 'f', 2), QString::number(FGiftRate, 'f', 2)));
        edtAmount->setEnabled(true);
    } else {
        FGiftAmt = TqmCurrency();
        FGiftRate = 1;
        lblGift->setText(QStringLiteral("无优惠"));
        edtAmount->setEnabled(false);
    }
    // This balance is for display. The save reads it again inside its transaction, as other bills
    // may have changed it meanwhile.
    FBalanceAmt = TICCardService::GetMemberBalanceAmount(FMemberID);
    lblBalance->setText(FBalanceAmt.Format(_CRY));
    const bool printer =
        TSettingService::GetPosPrinterSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID).IsPrinter;
    // Without a receipt printer at this station the box is unticked and disabled, so WriteEntity
    // skips printing.
    chkPrint->setChecked(printer);
    chkPrint->setEnabled(printer);
    return TqmEntityForm::DoNewEntity(params);
}

bool TfmICCardSave::ClearEntity()
{
    edtCash->clear();
    edtAmount->clear();
    edtNotes->clear();
    lblError->clear();
    // findData answers -1 when this method is not offered. The box then has no selection, and
    // ValidateEntity refuses the save until one is picked.
    cbPayMethod->setCurrentIndex(cbPayMethod->findData(QStringLiteral("_CASE")));
    return true;
}

void TfmICCardSave::cashChanged()
{
    edtAmount->setText(CreditedAmount(MoneyOfEdit(edtCash), FGiftAmt).ToString());
}

// Runs through all the checks without returning early, so the user sees the card, cash, amount and
// payment hints together.
bool TfmICCardSave::ValidateEntity()
{
    bool ok = true;
    lblError->clear();
    // The card must lie on the reader before any money is booked, under the same condition that
    // makes WriteEntity write it. Code 0 means the card matches, 1 means another card is there,
    // and the remaining codes are reading failures.
    if (FICReaderType == u"R" && FICCardType == TICCardService::PhysicalCard) {
        switch (const int code = CheckInsertCard(lblCode->text())) {
        case 0:
            break;
        case 1:
            lblError->setText(QStringLiteral("读取的卡号与充值卡号不匹配，请换卡！"));
            qmValidate->AddHint(lblCode, QStringLiteral("读取的卡号与充值卡号不匹配，请换卡！"));
            ok = false;
            break;
        case TqmCardStatus::NoCardKey:
            lblError->setText(GetRfErrorText(code));
            qmValidate->AddHint(lblCode, GetRfErrorText(code));
            ok = false;
            break;
        default:
            lblError->setText(QStringLiteral("读取卡号失败，请将卡放到读卡器上！"));
            qmValidate->AddHint(lblCode, QStringLiteral("读取卡号失败，请将卡放到读卡器上"));
            ok = false;
            break;
        }
    }
    const TqmCurrency cash = MoneyOfEdit(edtCash);
    const TqmCurrency amount = MoneyOfEdit(edtAmount);
    if (IsNoFigure(edtCash->text())) {
        qmValidate->AddHint(edtCash, NotAFigureMessage(edtCash->text()));
        ok = false;
    } else if (cash <= TqmCurrency()) {
        qmValidate->AddHint(edtCash, QStringLiteral("请录入大于0元的充值金额!"));
        ok = false;
    } else if (cash > TqmCurrency::MaxTyped()) {
        qmValidate->AddHint(edtCash, TooMuchMoneyMessage(QStringLiteral("充值金额")));
        ok = false;
    }
    // The ceiling is proportional, whereas the proposal goes by full hundreds: at a rate of 1.10,
    // cash of 250 is proposed as 270 but may be raised by hand to 275. At rate 1 the two limits
    // meet and the credited amount must equal the cash.
    const TqmCurrency most = cash * FGiftRate;
    if (IsNoFigure(edtAmount->text())) {
        qmValidate->AddHint(edtAmount, NotAFigureMessage(edtAmount->text()));
        ok = false;
    } else if (amount > TqmCurrency::MaxTyped()) {
        qmValidate->AddHint(edtAmount, TooMuchMoneyMessage(QStringLiteral("实际充值额")));
        ok = false;
    } else if (amount < cash) {
        qmValidate->AddHint(edtAmount, QStringLiteral("实际充值额不能小于充值金额！"));
        ok = false;
    } else if (amount > most) {
        qmValidate->AddHint(edtAmount, QStringLiteral("实际充值额不能大于最大优惠额") +
                                           most.Format(QString()));
        ok = false;
    }
    if (cbPayMethod->currentData().toString().isEmpty()) {
        qmValidate->AddHint(cbPayMethod, QStringLiteral("选择充值的支付方式!"));
        ok = false;
    }
    return ok;
}

// Runs while WriteEntity handles a failed save, so an error in reading the balance becomes false
// here instead of replacing the error already being reported.
bool TfmICCardSave::putBookBalanceOnCard()
{
    try {
        return SetBalanceAmount(TICCardService::GetMemberBalanceAmount(FMemberID)) == 0;
    } catch (const TqmException&) {
        return false;
    }
}

bool TfmICCardSave::WriteEntity()
{
    // The password comes before the bill is built, so a refusal leaves neither a document number
    // nor a bill behind.
    if (!TfmICCardCheckPassword::CheckICCardPass(FICCardID))
        return false;
    const TqmCurrency amount = MoneyOfEdit(edtAmount);
    const TqmDataSetPtr bill = TICCardService::GetICCardBillByID(QString());
    bill->Append();
    bill->SetValue(QStringLiteral("DocNo"), TCommonService::NewEntryDocNoSerial(
                                                TICCardService::SaveEntry, TqmClock::Today()));
    bill->SetValue(QStringLiteral("ICCardID"), FICCardID);
    bill->SetValue(QStringLiteral("MemberID"), FMemberID);
    bill->SetValue(QStringLiteral("EntryTypeID"), TICCardService::SaveEntry);
    bill->SetValue(QStringLiteral("BillID"), QString());
    bill->SetValue(QStringLiteral("DocDate"), TqmClock::Now());
    // Amount is what the member is credited with and IncomeAmount is the cash taken, for instance
    // 270 and 250. Swapping them would book the gift as income.
    bill->SetValue(QStringLiteral("Amount"), QVariant::fromValue(amount));
    bill->SetValue(QStringLiteral("IncomeAmount"), QVariant::fromValue(MoneyOfEdit(edtCash)));
    bill->SetValue(QStringLiteral("Notes"), edtNotes->text().trimmed());
    bill->SetValue(QStringLiteral("IncomePayMethodID"), cbPayMethod->currentData().toString());
    bill->Post();

    const bool writesCard = FICReaderType == u"R" && FICCardType == TICCardService::PhysicalCard;
    if (FICReaderType != u"R" && FICCardType != TICCardService::VirtualCard)
        TCommonFunc::Beep(TFeedAudioEnum::tfdaYes, true);
    // Lives outside the transaction so that the handler below can tell whether the card was
    // already changed when the save failed.
    bool cardWritten = false;
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // The save locks the member's row and rewrites its balance from
            // the bills: what the card gets is the book's balance.
            TICCardService::SaveICCardBill(*bill);
            if (!writesCard)
                return;
            const TqmCurrency balance = TICCardService::GetMemberBalanceAmount(FMemberID);
            // Any status but 0 is a failed write. Throwing leaves the transaction before its
            // commit, so the bill is not kept without the card.
            if (const int status = SetBalanceAmount(balance))
                throw TqmException(QStringLiteral("写卡失败,") + GetRfErrorText(status) +
                                   QStringLiteral("错误号:") + QString::number(status));
            // Set straight after the write, so that a failure from here on, the commit included,
            // makes the handler restore the card.
            cardWritten = true;
            RFBeep();
        });
    } catch (const TqmException& e) {
        // The transaction has ended by now, so the balance read back is the one without this bill.
        // If the card takes it, the first error goes on unchanged; if not, the message also tells
        // the user to put the card back on the reader.
        if (cardWritten && !putBookBalanceOnCard())
            throw TqmException(
                e.message() + QLatin1Char('\n') +
                QStringLiteral("卡上余额未能恢复，请将卡重新放到读卡器上后再充值！"));
        throw;
    }
    bill->First();
    // The bill's ID is read after the save, and the receipt is printed by it.
    FEntityID = bill->AsString(QStringLiteral("ICBillID"));
    FSaveTipMessage = QStringLiteral("充值成功,充值") + amount.Format(_CRY);
    // The top-up is saved whatever the printer does.
    if (chkPrint->isChecked())
        TqmGuarded(this, [&] { TqmICCashSavePrinter().Print(FEntityID); });
    // The bill is already committed, so the notice to other member windows is guarded and the
    // method still answers true.
    TqmDataMessage member(this, QStringLiteral("wmMember"), FMemberID);
    member.OperatorType = QStringLiteral("EDIT");
    TqmGuarded(this, [&] {
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, member, false);
    });
    return true;
}

void TfmICCardSave::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmICCard");
}

// The button stays disabled while SaveEntity runs, since its dialogs process events and a second
// click could start another top-up. A refused save leaves the window open with its entries.
void TfmICCardSave::saveClicked()
{
    btnSave->setEnabled(false);
    const bool saved = SaveEntity();
    btnSave->setEnabled(true);
    if (saved)
        close();
}
