/*
 * Asks for a member card's password before the card is used. CheckICCardPass is the way in: it
 * reads the card and the settings, lets a card pass when no password is called for, and otherwise
 * runs the dialog modally. In the dialog, the button and Enter both lead to confirm, which accepts
 * on a right password and rejects after too many wrong ones. The caller sees only true or false.
 */
#include "ICCardCheckPassword.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmLongText.h"
#include "qmSettingService.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

TfmICCardCheckPassword::TfmICCardCheckPassword(QString icCardID, QWidget* parent)
    : QDialog(parent)
    , m_icCardID(std::move(icCardID))
{
    setObjectName(QStringLiteral("fmICCardCheckPassword"));
    setWindowTitle(QStringLiteral("会员卡密码验证"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    // The member's name is cut to the dialog's width, whole in its tip.
    lblMember = new TqmElidedLabel(this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    lblCode = new QLabel(this);
    lblCode->setObjectName(QStringLiteral("lblCode"));
    column->addWidget(lblMember);
    column->addWidget(lblCode);
    auto* form = new QFormLayout;
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setMinimumHeight(44);
    form->addRow(QStringLiteral("密码:"), edtPassword);
    column->addLayout(form);
    btnOk = NewDialogButton(QStringLiteral("确认(&S)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));
    connect(btnOk, &QPushButton::clicked, this, [this] { confirm(); });
    // Enter has to be connected here, because buttons from NewDialogButton do not react to it.
    connect(edtPassword, &QLineEdit::returnPressed, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it fills the two labels, which have to exist by then.
    ShowICCardOwner(m_icCardID, lblMember, lblCode);
}

bool TfmICCardCheckPassword::CheckICCardPass(const QString& icCardID)
{
    const TqmDataSetPtr card = TICCardService::GetICCardByID(icCardID);
    const QString type = card->IsEmpty() ? QString() : card->AsString(QStringLiteral("ICCardType"));
    // Decided first, so a discount card passes even when it has a password of its own or the
    // setting asks for one.
    if (type == TICCardService::DiscountCard)
        return true;
    const bool hasPassword = !card->IsEmpty() && card->AsBoolean(QStringLiteral("IsPassword"));
    const bool settingAsks = ICCardSetting(QStringLiteral("IS_PASSWORD")) == u"Y";
    // Either reason is enough to ask. A card without a password still brings up the dialog when
    // IS_PASSWORD is "Y", and a card with one does so when the setting is "N".
    if (!hasPassword && !settingAsks)
        return true;
    TfmICCardCheckPassword dialog(icCardID, TqmWindows::GetWindows().DialogOwner());
    // Accepted comes only from a right password in confirm. Cancelling, closing the dialog or
    // running out of tries all give false.
    return dialog.exec() == QDialog::Accepted;
}

void TfmICCardCheckPassword::confirm()
{
    TqmGuarded(this, [this] {
        if (TICCardService::CheckPassword(m_icCardID, edtPassword->text())) {
            accept();
            return;
        }
        edtPassword->clear();
        // The try is counted before the comparison, so the last permitted try closes the dialog.
        // With MaxTries at 3, two wrong entries would each bring the ordinary message and the
        // third would end it.
        if (++m_wrongTries >= MaxTries) {
            TqmWindows::GetWindows().ShowMessage(TooManyTriesText(), this);
            reject();
            return;
        }
        TqmWindows::GetWindows().ShowMessage(WrongPasswordText(), this);
        // The message box took the focus, so it goes back to the emptied edit for the next try.
        edtPassword->setFocus();
    });
}
