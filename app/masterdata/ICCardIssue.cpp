/*
 * Issues a card to a member, or edits the expiry, void mark and notes of an issued one. FEditType,
 * "N" or "E", separates the two paths and is set by DoNewEntity or DoLoadEntity before the boxes
 * are filled, as the signal handlers depend on it. InitForm reads the settings and the reader
 * state that later decide the card kinds, the proposed code and whether a chip is written.
 * WriteEntity does the book work and the chip write inside one transaction, the chip last, so that
 * a failed write also stops the book entry.
 */
#include "ICCardIssue.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmICCard.h"
#include "qmICCardService.h"
#include "qmLongText.h"
#include "qmMemberService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The length of the password a member types at the till, and that of the key used to write chips.
// They are separate things that happen to share a length.
constexpr int kCardPasswordLength = 6;
constexpr int kIssuePasswordLength = 6;
constexpr int kMaxTypedCodeLength = 15;

} // namespace

TfmICCardIssue::TfmICCardIssue(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmICCardIssue"));
    setWindowTitle(QStringLiteral("会员充值卡发卡"));
    FPermissionID = QStringLiteral("_ICCARD_ISSUE");
    resize(520, 480);
    auto* column = new QVBoxLayout(this);
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    lblHeader->setFont(bold);
    // A member's name of any length leaves the window its size.
    lblMember = new TqmElidedLabel(this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    lblMember->setFont(bold);
    auto* head = new QHBoxLayout;
    head->addWidget(lblHeader);
    head->addWidget(lblMember, 1);
    column->addLayout(head);
    lblDeviceStatus = new QLabel(this);
    lblDeviceStatus->setObjectName(QStringLiteral("lblDeviceStatus"));
    column->addWidget(lblDeviceStatus);
    lblNoReaderNote = new QLabel(NoReaderNote(), this);
    lblNoReaderNote->setObjectName(QStringLiteral("lblNoReaderNote"));
    lblNoReaderNote->setWordWrap(true);
    lblNoReaderNote->setVisible(false);
    column->addWidget(lblNoReaderNote);
    lblIssued = new QLabel(QStringLiteral("该会员发放了充值卡"), this);
    lblIssued->setObjectName(QStringLiteral("lblIssued"));
    lblIssued->setVisible(false);
    column->addWidget(lblIssued);

    auto* form = new QFormLayout;
    edtCode = new QLineEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->setMaxLength(kMaxTypedCodeLength);
    form->addRow(QStringLiteral("卡号:"), edtCode);
    lblCodeTip = new QLabel(this);
    lblCodeTip->setObjectName(QStringLiteral("lblCodeTip"));
    lblCodeTip->setWordWrap(true);
    form->addRow(QString(), lblCodeTip);
    cbCardType = new QComboBox(this);
    cbCardType->setObjectName(QStringLiteral("cbCardType"));
    form->addRow(QStringLiteral("卡类型:"), cbCardType);
    chkPassword = new QCheckBox(QStringLiteral("设置密码"), this);
    chkPassword->setObjectName(QStringLiteral("chkPassword"));
    form->addRow(QString(), chkPassword);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    for (QLineEdit* e : {edtPassword, edtConfirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kCardPasswordLength);
    }
    form->addRow(QStringLiteral("密码:"), edtPassword);
    form->addRow(QStringLiteral("确认密码:"), edtConfirm);
    chkValidate = new QCheckBox(QStringLiteral("卡有效期"), this);
    chkValidate->setObjectName(QStringLiteral("chkValidate"));
    dtValidate = new QDateEdit(this);
    dtValidate->setObjectName(QStringLiteral("dtValidate"));
    dtValidate->setCalendarPopup(true);
    dtValidate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Set after the display format.
    TqmTypeDate(dtValidate);
    auto* validity = new QHBoxLayout;
    validity->addWidget(chkValidate);
    validity->addWidget(dtValidate, 1);
    validity->addWidget(new QLabel(QStringLiteral("(不设置表示长期有效)"), this));
    form->addRow(QString(), validity);
    chkVoid = new QCheckBox(QStringLiteral("作废"), this);
    chkVoid->setObjectName(QStringLiteral("chkVoid"));
    form->addRow(QString(), chkVoid);
    edtNotes = new QLineEdit(this);
    edtNotes->setObjectName(QStringLiteral("edtNotes"));
    form->addRow(QStringLiteral("备注:"), edtNotes);
    TqmLimitTextsToColumns(QStringLiteral("ICCard"), {{edtNotes, QStringLiteral("Notes")}});
    // Gives the input fields a height fit for touch. The expiry row holds a layout and not a
    // widget, so item->widget() is null there and the row is left alone.
    for (int row = 0; row < form->rowCount(); ++row)
        if (QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole))
            if (QWidget* w = item->widget())
                w->setMinimumHeight(44);
    column->addLayout(form, 1);
    lblHardwareHint = new QLabel(QStringLiteral("[请确保读卡器已接通]"), this);
    lblHardwareHint->setObjectName(QStringLiteral("lblHardwareHint"));
    column->addWidget(lblHardwareHint);

    btnSave = NewDialogButton(QStringLiteral("发卡(&S)"), QStringLiteral("btnSave"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnSave, btnCancel}));

    // The window stays open when SaveEntity returns false, so the user can correct the input.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    // Enter after the card number, typed or sent by a reader, moves on to the next field.
    connect(edtCode, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    // Runs for changes made by code as well, which is why cardTypeChanged checks FEditType first.
    connect(cbCardType, &QComboBox::currentIndexChanged, this, [this] { cardTypeChanged(); });
    connect(chkPassword, &QCheckBox::toggled, this, [this] { enablePasswordFields(); });
    connect(chkValidate, &QCheckBox::toggled, dtValidate, &QWidget::setEnabled);
}

// The member travels as a "MemberID=" parameter, which DoNewEntity takes apart again. An empty
// result of NewEntity means that no card was issued.
bool TfmICCardIssue::IssueNewICCard(const QString& memberID)
{
    const QStringList params{QStringLiteral("MemberID=") + memberID};
    return !NewEntity<TfmICCardIssue>(&params).isEmpty();
}

// DoLoadEntity takes the member from the card's own row; the parameter is merely passed on to the
// base class.
bool TfmICCardIssue::LoadICCard(const QString& icCardID, const QString& memberID)
{
    const QStringList params{QStringLiteral("MemberID=") + memberID};
    return LoadEntity<TfmICCardIssue>(icCardID, &params);
}

// Registers the inputs and reads the settings once for the life of the window. ClearEntity and the
// checks rely on the values kept here.
void TfmICCardIssue::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* w :
         std::initializer_list<QWidget*>{edtCode, cbCardType, chkPassword, edtPassword, edtConfirm,
                                         chkValidate, dtValidate, chkVoid, edtNotes})
        FDataChangeMonitor->AddMonitorItem(w);

    // An unset reader type counts as "R", the kind that is asked for its state and can write
    // chips. With any other type the code only receives a card number as text.
    FICReaderType = ICCardSetting(QStringLiteral("ICReaderType"));
    if (FICReaderType.isEmpty())
        FICReaderType = QStringLiteral("R");
    FIsNeedHardware = ICCardSetting(QStringLiteral("IS_HARDWARE")) == u"Y";
    FIsNeedPassword = ICCardSetting(QStringLiteral("IS_PASSWORD")) == u"Y";
    // When the settings demand a real card, the book-only kind is not offered. DoLoadEntity adds
    // it back for an old card that has it.
    for (const QString& type : ICCardIssue::CardTypes())
        if (!(FIsNeedHardware && type == TICCardService::VirtualCard))
            cbCardType->addItem(ICCardIssue::CardTypeCaption(type), type);
    lblCodeTip->setVisible(FICReaderType != u"R");
    if (FICReaderType != u"R") {
        lblDeviceStatus->setVisible(false);
        lblCodeTip->setText(
            QStringLiteral("你采用的是磁卡(ID卡)读卡器，请在卡号框中刷入磁卡(ID卡)编号"));
        // The device is asked only for type "R"; for other readers there is no connection state to
        // show.
        return;
    }
    FIsDeviceReady = IsReadyDevice();
    lblDeviceStatus->setText(FIsDeviceReady ? QStringLiteral("读写器连接正常")
                                            : QStringLiteral("读卡器连接失败"));
    lblDeviceStatus->setStyleSheet(FIsDeviceReady ? QStringLiteral("color: green;")
                                                  : QStringLiteral("color: red;"));
    // Without a reader the window offers the card kept in the book: the red
    // status is no stop for it.
    lblNoReaderNote->setVisible(!FIsDeviceReady && !FIsNeedHardware);
}

QString TfmICCardIssue::NoReaderNote()
{
    return QStringLiteral("“") + ICCardIssue::CardTypeCaption(TICCardService::VirtualCard) +
           QStringLiteral("”没有芯片，发卡不需要读卡器");
}

QString TfmICCardIssue::cardType() const
{
    return cbCardType->currentData().toString();
}

// Selects a kind for a new card. The handler is called directly because setCurrentIndex sends no
// signal when the index stays the same, and the password boxes would then keep the state of the
// previous entry. If the index does change, the handler runs twice with the same result.
void TfmICCardIssue::setCardType(const QString& type)
{
    const int index = cbCardType->findData(type);
    cbCardType->setCurrentIndex(index);
    cardTypeChanged();
}

// Adjusts the hardware hint and the password boxes to the kind chosen for a new card.
void TfmICCardIssue::cardTypeChanged()
{
    // While an issued card is loaded, selecting its kind raises the signal too. Without this
    // return the password mark read from the book could be replaced by the default from the
    // settings.
    if (FEditType != u"N")
        return;
    const QString type = cardType();
    lblHardwareHint->setVisible(ICCardIssue::IsPhysicalCardType(type));
    if (type == TICCardService::DiscountCard) {
        // A discount card never asks for a password.
        chkPassword->setChecked(false);
        chkPassword->setEnabled(false);
        edtPassword->clear();
        edtConfirm->clear();
    } else {
        chkPassword->setEnabled(true);
        // Each change of kind returns the box to the setting. If the user ticked it and then picks
        // another kind while IS_PASSWORD is not "Y", the tick is gone.
        chkPassword->setChecked(FIsNeedPassword);
    }
    // Called directly because the toggle sends no signal when the tick did not change.
    enablePasswordFields();
}

// Passwords can be typed only for a new card; for an issued one the boxes stay off even if it has
// a password.
void TfmICCardIssue::enablePasswordFields()
{
    const bool on = FEditType == u"N" && chkPassword->isChecked();
    edtPassword->setEnabled(on);
    edtConfirm->setEnabled(on);
}

// Shows an empty label when the member is not found.
void TfmICCardIssue::showMember()
{
    const TqmDataSetPtr member = TMemberService::GetMemberByID(FMemberID);
    lblMember->setText(member->IsEmpty()
                           ? QString()
                           : ICCardMemberText(member->AsString(QStringLiteral("Code")),
                                              member->AsString(QStringLiteral("Name"))));
}

// Prepares a new card. The member and the edit type are set before the base class is called,
// because ClearEntity needs the member for the card number and cardTypeChanged needs the "N".
bool TfmICCardIssue::DoNewEntity(const QStringList* params)
{
    FMemberID = DataParamValue(params, QStringLiteral("MemberID"));
    FEditType = QStringLiteral("N");
    FSaveTipMessage = QStringLiteral("发卡成功！");
    // InitForm hid the status label for this reader; here it returns as the prompt to swipe a
    // card.
    if (FICReaderType == u"C") {
        lblDeviceStatus->setVisible(true);
        lblDeviceStatus->setText(QStringLiteral("请接好磁卡(ID卡)读卡器,刷入卡号"));
    }
    lblHeader->setText(QStringLiteral("发放充值卡,会员"));
    showMember();
    chkVoid->setVisible(false);
    lblIssued->setVisible(false);
    return TqmEntityForm::DoNewEntity(params);
}

// Sets the defaults of a new card. FOldCode is emptied so that the check for a used number has no
// earlier number to allow for.
bool TfmICCardIssue::ClearEntity()
{
    FOldCode.clear();
    edtCode->clear();
    // With reader type "C" the box stays empty for the swiped number; otherwise the service
    // proposes one for the member.
    if (FICReaderType != u"C" && !FMemberID.isEmpty())
        edtCode->setText(TICCardService::NewCardCode(FMemberID));
    // The book-only kind is chosen only if no real card is required and no reader answered, which
    // is also a case in which InitForm put it on the list. If a real card is required, the
    // physical kind is preselected even without a reader.
    setCardType(FIsNeedHardware || FIsDeviceReady ? TICCardService::PhysicalCard
                                                  : TICCardService::VirtualCard);
    edtPassword->clear();
    edtConfirm->clear();
    chkValidate->setChecked(false);
    dtValidate->setDate(TqmClock::Today().addYears(1));
    // Set directly, since an expiry box that was already unticked sends no signal.
    dtValidate->setEnabled(false);
    chkVoid->setChecked(false);
    edtNotes->clear();
    return true;
}

// Fills the window from an issued card and locks what may no longer change. An unknown id returns
// false before anything is altered.
bool TfmICCardIssue::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    const TqmDataSetPtr card = TICCardService::GetICCardByID(entityID);
    if (card->IsEmpty())
        return false;
    card->First();
    // Has to come before the kind is selected below, or cardTypeChanged would treat the card as a
    // new one.
    FEditType = QStringLiteral("E");
    FDataChangeMonitor->SetEnableMonitor(false);
    // The owner recorded with the card counts, whatever member the caller named.
    FMemberID = card->AsString(QStringLiteral("MemberID"));
    FOldCode = card->AsString(QStringLiteral("Code"));
    edtCode->setText(FOldCode);
    const QString type = card->AsString(QStringLiteral("ICCardType"));
    // A book-only card issued before the reader became compulsory keeps
    // its kind.
    if (cbCardType->findData(type) < 0)
        cbCardType->addItem(ICCardIssue::CardTypeCaption(type), type);
    cbCardType->setCurrentIndex(cbCardType->findData(type));
    chkPassword->setChecked(card->AsBoolean(QStringLiteral("IsPassword")));
    // The stored password is a hash: it is never shown, only changed in
    // the password dialog.
    edtPassword->clear();
    edtConfirm->clear();
    const bool expires = card->AsBoolean(QStringLiteral("IsValidateControl"));
    chkValidate->setChecked(expires);
    const QDate until = card->AsDateTime(QStringLiteral("Validate")).date();
    // A card without a usable date shows today plus one year as a starting point; it takes effect
    // only if the user ticks the expiry box.
    dtValidate->setDate(until.isValid() ? until : TqmClock::Today().addYears(1));
    dtValidate->setEnabled(expires);
    chkVoid->setVisible(true);
    chkVoid->setChecked(card->AsBoolean(QStringLiteral("IsVoid")));
    edtNotes->setText(card->AsString(QStringLiteral("Notes")));
    // Of an issued card only the expiry, the void mark and the notes change.
    for (QWidget* w :
         std::initializer_list<QWidget*>{edtCode, cbCardType, chkPassword, edtPassword, edtConfirm})
        w->setEnabled(false);
    lblHeader->setText(QStringLiteral("充值卡更新,会员"));
    showMember();
    lblIssued->setVisible(true);
    lblHardwareHint->setVisible(false);
    btnSave->setText(QStringLiteral("确定"));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Collects the hints of all fields instead of stopping at the first, so the user sees every
// problem in one go. The checks of password and chip key apply to new cards only.
bool TfmICCardIssue::ValidateEntity()
{
    bool ok = true;
    const QString code = edtCode->text().trimmed();
    const bool isNew = FEditType == u"N";
    const QString type = cardType();
    if (code.isEmpty()) {
        qmValidate->AddHint(edtCode, QStringLiteral("请录入充值卡卡号!"));
        ok = false;
    } else {
        // Returns the present user of the number, or an empty text if it is free. For an issued
        // card FOldCode is its own number, handed over so the service can tell it from a foreign
        // one.
        const QString owner = TICCardService::CheckICCodeUnique(code, FOldCode);
        if (!owner.isEmpty()) {
            qmValidate->AddHint(edtCode, QStringLiteral("卡号 ") + code +
                                             QStringLiteral(" 已被使用，使用者是") + owner +
                                             QStringLiteral(",\n如你想重用此卡，请作废旧卡号！"));
            ok = false;
        }
    }
    // Discount cards are exempt, as cardTypeChanged keeps their password box unticked and
    // disabled.
    if (isNew && type != TICCardService::DiscountCard && FIsNeedPassword &&
        !chkPassword->isChecked()) {
        qmValidate->AddHint(chkPassword, QStringLiteral("收银设置中要求必须设置密码!"));
        ok = false;
    }
    if (isNew && chkPassword->isChecked()) {
        // The boxes accept 6 characters at most, so only a shorter text fails here: "12345" has
        // size 5 and is refused. The text is not trimmed, so spaces count.
        if (edtPassword->text().size() != kCardPasswordLength) {
            qmValidate->AddHint(edtPassword, QStringLiteral("请录入密码,密码需为6个字符!"));
            ok = false;
        } else if (edtPassword->text() != edtConfirm->text()) {
            qmValidate->AddHint(edtConfirm, QStringLiteral("两次密码输入不一致!"));
            ok = false;
        }
    }
    // Comes last and only if the fields are in order, because it opens a message window. The key
    // is checked here so that a missing one is reported before the transaction starts.
    if (ok && isNew && FICReaderType == u"R" && ICCardIssue::IsPhysicalCardType(type) &&
        GetIssueCardPass().size() != kIssuePasswordLength) {
        // A key set but not readable here is not a key missing.
        const QString why = CardKeyWhyUnusable();
        TqmWindows::GetWindows().ShowMessage(
            !why.isEmpty()
                ? why
                : QStringLiteral("制做实体卡需要设置读写卡用的制卡密码(注意不是“会员充值卡密码”),"
                                 "未设置不能制卡，请到“收银设置”中设置“制卡密码”！"),
            this);
        ok = false;
    }
    return ok;
}

// Writes the chip in a fixed order: the store's key first, then the card number, then the member's
// balance from the book. Any failure is thrown as an exception, which leaves the transaction body
// in WriteEntity as well.
void TfmICCardIssue::writeCard(const QString& code)
{
    // Repeats the check of ValidateEntity directly before the chip is touched, so this method does
    // not depend on its caller having done it.
    if (GetIssueCardPass().size() != kIssuePasswordLength) {
        const QString why = CardKeyWhyUnusable();
        throw TqmException(
            !why.isEmpty()
                ? why
                : QStringLiteral("未设置制卡密码，不能制卡，请到收银设置中设置制卡密码！"));
    }
    // 0 means success. Three results get a message of their own that tells the user what to do;
    // the rest are worded by GetRfErrorText.
    const int keyed = SetDefaultPassword();
    if (keyed != 0) {
        const QString number = QString::number(keyed);
        switch (keyed) {
        case -17:
            throw TqmException(QStringLiteral("制卡失败，读卡器没有连接,错误号:") + number);
        case 1:
            throw TqmException(QStringLiteral("制卡失败，读卡器上没有IC卡片,错误号:") + number);
        case 10:
            throw TqmException(QStringLiteral("制卡失败,未能设置卡的密码，非新卡或卡被第三方软件"
                                              "设置了密码,错误号:") +
                               number);
        default:
            throw TqmException(GetRfErrorText(keyed));
        }
    }
    // Any status other than 0 enters the branch.
    if (const int status = SetICCardCode(code))
        throw TqmException(QStringLiteral("写卡失败！错误号:") + QString::number(status));
    if (const int status = SetBalanceAmount(TICCardService::GetMemberBalanceAmount(FMemberID)))
        throw TqmException(QStringLiteral("写卡失败！错误号:") + QString::number(status));
    // The beep comes only after all three steps succeeded, so it tells the user the chip is
    // complete.
    RFBeep();
}

// Saves the card row, settles the void state and, for a new physical card with reader type "R",
// writes the chip. All of it runs in one transaction; the notice to other windows follows after
// it.
bool TfmICCardIssue::WriteEntity()
{
    const bool isNew = FEditType == u"N";
    const QString type = cardType();
    const QString code = edtCode->text().trimmed();
    // Set only once writeCard has returned. It lets the handler below tell a failure after the
    // chip was finished from one before or during the writing, where the original message is
    // passed on unchanged.
    bool cardWritten = false;
    TqmSession& s = *TqmSession::GetSession();
    try {
        TqmInTransaction(s, [&] {
            const TqmDataSetPtr card = TICCardService::GetICCardByID(FEntityID);
            if (card->IsEmpty()) {
                card->Append();
                card->SetValue(QStringLiteral("IssueDate"), TqmClock::Now());
            } else {
                card->First();
                card->Edit();
            }
            card->SetValue(QStringLiteral("IsValidateControl"), chkValidate->isChecked() ? 1 : 0);
            // The date is stored even when the expiry is off; IsValidateControl says whether it
            // counts.
            card->SetValue(QStringLiteral("Validate"), QDateTime(dtValidate->date(), QTime(0, 0)));
            card->SetValue(QStringLiteral("ICCardType"), type);
            card->SetValue(QStringLiteral("Notes"), edtNotes->text().trimmed());
            // Number, owner and password are written for a new card only. On an edit the password
            // boxes are empty, so writing them would wipe the stored password.
            if (isNew) {
                card->SetValue(QStringLiteral("Code"), code);
                card->SetValue(QStringLiteral("MemberID"), FMemberID);
                const bool withPassword = chkPassword->isChecked();
                card->SetValue(QStringLiteral("IsPassword"), withPassword ? 1 : 0);
                card->SetValue(QStringLiteral("IsVoid"), 0);
                card->SetValue(QStringLiteral("Password"),
                               withPassword ? edtPassword->text() : QString());
            } else {
                card->SetValue(QStringLiteral("IsVoid"), chkVoid->isChecked() ? 1 : 0);
            }
            card->Post();
            TICCardService::SaveICCard(*card);
            // The key is read from the row after the save, because the void calls below need it
            // for a new card too.
            card->First();
            FEntityID = card->AsString(QStringLiteral("ICCardID"));
            // Only an issued card ticked as void goes to VoidICCard. A new card, or one left
            // valid, goes to VoidMemberICCard with both its own id and the member's.
            if (!isNew && chkVoid->isChecked())
                TICCardService::VoidICCard(FEntityID);
            else
                TICCardService::VoidMemberICCard(FEntityID, FMemberID);
            // The chip comes after all book steps, since a chip write is not undone by a rollback:
            // if one of those steps fails, the card has not been touched yet.
            if (isNew && FICReaderType == u"R" && ICCardIssue::IsPhysicalCardType(type)) {
                writeCard(code);
                cardWritten = true;
            }
        });
    } catch (const TqmException& e) {
        // Keyed and written, but the book has no card: the card is issued
        // again (keying reaches a card keyed with the store's key).
        if (cardWritten)
            throw TqmException(e.message() + QLatin1Char('\n') + IssueAgainText());
        throw;
    }
    // Besides the card message from SetDataMessage, windows that show members are told that this
    // member changed.
    TqmDataMessage member(this, QStringLiteral("wmMember"), FMemberID);
    member.OperatorType = QStringLiteral("EDIT");
    // The card is already saved here, so the guard's result is ignored: trouble while another
    // window refreshes must not make the save look failed.
    TqmGuarded(this, [&] {
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, member, false);
    });
    return true;
}

void TfmICCardIssue::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmICCard");
}
