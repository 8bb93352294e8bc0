/*
 * Changes or clears the password of one card in a modal dialog. The two actions are authorised
 * differently: confirm() asks for the old password, while clearPassword() takes an administrator's
 * login or the card itself on the reader. Both store the result through
 * TICCardService::ChangePassword, with an empty string meaning cleared.
 */
#include "ICCardPassword.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmGuarded.h"
#include "qmICCard.h"
#include "qmICCardService.h"
#include "qmLongText.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// The prompt in confirm() spells out the 6 in its text, so the two must change together.
constexpr int kCardPasswordLength = 6;

} // namespace

TfmICCardPassword::TfmICCardPassword(QString icCardID, QWidget* parent)
    : QDialog(parent)
    , m_icCardID(std::move(icCardID))
{
    setObjectName(QStringLiteral("fmICCardPassword"));
    setWindowTitle(QStringLiteral("充值卡密码"));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    // The member's name is cut to the dialog's width, whole in its tip.
    lblMember = new TqmElidedLabel(this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    lblCode = new QLabel(this);
    lblCode->setObjectName(QStringLiteral("lblCode"));
    column->addWidget(lblMember);
    column->addWidget(lblCode);
    auto* form = new QFormLayout;
    edtOldPassword = new QLineEdit(this);
    edtOldPassword->setObjectName(QStringLiteral("edtOldPassword"));
    edtNewPassword = new QLineEdit(this);
    edtNewPassword->setObjectName(QStringLiteral("edtNewPassword"));
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    for (QLineEdit* e : {edtOldPassword, edtNewPassword, edtConfirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumHeight(44);
    }
    form->addRow(QStringLiteral("旧密码:"), edtOldPassword);
    form->addRow(QStringLiteral("新密码:"), edtNewPassword);
    form->addRow(QStringLiteral("确认新密码:"), edtConfirm);
    column->addLayout(form);
    lblNote = new QLabel(
        QStringLiteral(
            "会员忘记旧密码时可清空密码，但只允许\"管理员\"或\"会员持IC卡刷卡\"后可清空密码。"),
        this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    column->addWidget(lblNote);
    btnClear = NewDialogButton(QStringLiteral("清空密码"), QStringLiteral("btnClear"), this);
    btnOk = NewDialogButton(QStringLiteral("确认(&S)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    QHBoxLayout* buttons = NewDialogButtonRow({btnOk, btnCancel});
    buttons->insertWidget(0, btnClear);
    column->addLayout(buttons);
    // Both actions run under TqmGuarded because an exception must not leave a Qt slot. If storing
    // throws, the accept() or reject() after it is not reached and the dialog stays open.
    connect(btnOk, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { confirm(); }); });
    connect(btnClear, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { clearPassword(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it is handed both labels, which must have been created by then.
    ShowICCardOwner(m_icCardID, lblMember, lblCode);
}

// True when confirm() stored a new password; cancelling gives false. The caller uses this to
// decide whether to read its list again.
bool TfmICCardPassword::LoadForm(const QString& icCardID)
{
    TfmICCardPassword dialog(icCardID, TqmWindows::GetWindows().DialogOwner());
    return dialog.exec() == QDialog::Accepted;
}

void TfmICCardPassword::confirm()
{
    TqmWindows& windows = TqmWindows::GetWindows();
    // The checks run in order and each returns at its first failure, so nothing is stored until
    // the old password, the length and the repeat have all passed.
    if (!TICCardService::CheckPassword(m_icCardID, edtOldPassword->text())) {
        windows.ShowMessage(QStringLiteral("旧密码不正确，不能更改密码!"), this);
        edtOldPassword->setFocus();
        return;
    }
    // The length must match exactly: "12345" with 5 characters and "1234567" with 7 are both
    // refused. The text is not trimmed, so spaces count, and letters are accepted as well as
    // digits.
    if (edtNewPassword->text().size() != kCardPasswordLength) {
        windows.ShowMessage(QStringLiteral("请设置\"6位\"充值卡密码 (可含字符或数字)!"), this);
        edtNewPassword->setFocus();
        return;
    }
    if (edtNewPassword->text() != edtConfirm->text()) {
        windows.ShowMessage(QStringLiteral("两次输入的密码不一致！"), this);
        edtNewPassword->clear();
        edtConfirm->clear();
        edtConfirm->setFocus();
        return;
    }
    TICCardService::ChangePassword(m_icCardID, edtNewPassword->text());
    accept();
}

void TfmICCardPassword::clearPassword()
{
    // An administrator is let through without the reader being touched.
    bool allowed = TUserLoginsPermissions::GetCurrent().IsAdmin();
    if (!allowed) {
        // The member's own card on the reader stands for the member.
        QString code;
        // The reader must answer 0, the code it gives must not be empty, and it must equal the
        // code stored for this very card. Without the empty test, a blank reading would match a
        // card whose stored code is blank. Another card of the same member has a different code
        // and does not pass.
        allowed = GetICCardCode(code) == 0 && !code.isEmpty() &&
                  code == TICCardService::GetICCardCodeByID(m_icCardID);
    }
    if (!allowed) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("不能清空会员密码，你需要管理员权限，或者持该会员的IC卡刷卡！"), this);
        return;
    }
    TICCardService::ChangePassword(m_icCardID, QString());
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("你已成功的清空了密码！"), this);
    reject();
}
