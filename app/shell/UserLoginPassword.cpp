/*
 * Runs the modal dialog in which the logged-in operator replaces his password. LoadForm is the way
 * in: it fetches the current user, builds the form on the stack, hands the user over through
 * SetUserLogin and waits in exec. Saving then goes through three gates in order: the old password,
 * the match of the two new entries, and the change itself. A failure at any gate shows a message
 * and leaves the dialog open for another try, so only a completed change reaches accept.
 */
#include "UserLoginPassword.h"

#include "TouchImages.h"
#include "qmException.h"
#include "qmLongText.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kTouchHeight = 44;

// The parent owns the box and the box owns its validator, so neither is deleted by hand.
QLineEdit* passwordBox(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumHeight(kTouchHeight);
    // Letters and digits only, at most 16: what every station's keyboard can
    // type again.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[a-zA-Z0-9]{1,16}")), edit));
    return edit;
}

} // namespace

TfmUserLoginPassword::TfmUserLoginPassword(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmUserLoginPassword"));
    setWindowTitle(QStringLiteral("操作员修改密码"));

    // The operator's name and login cut to the dialog's width.
    dxLayoutUserName = new TqmElidedLabel(this);
    dxLayoutUserName->setObjectName(QStringLiteral("dxLayoutUserName"));
    // Tab follows the order in which the widgets are made: old password, new one, its repeat, then
    // the two buttons. Keep that order when adding a box.
    cxMaskPassOld = passwordBox("cxMaskPassOld", this);
    cxMaskPass1 = passwordBox("cxMaskPass1", this);
    cxMaskPass2 = passwordBox("cxMaskPass2", this);

    cxBtnSave = new QPushButton(QStringLiteral("确认(&S)"), this);
    cxBtnSave->setObjectName(QStringLiteral("cxBtnSave"));
    cxBtnSave->setIcon(TouchIcon(QStringLiteral("OK_16_FORM_IMAGE"), QSize(16, 16)));
    cxBtnSave->setMinimumHeight(kTouchHeight);
    cxBtnSave->setDefault(true);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    cxBtnCancel->setIcon(TouchIcon(QStringLiteral("CANCEL_16_FORM_IMAGE"), QSize(16, 16)));
    cxBtnCancel->setMinimumHeight(kTouchHeight);
    // Without this the button would become the dialog's default whenever it has the focus, and
    // Enter would cancel.
    cxBtnCancel->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("操作员："), dxLayoutUserName);
    form->addRow(QStringLiteral("旧密码:"), cxMaskPassOld);
    form->addRow(QStringLiteral("密码:"), cxMaskPass1);
    form->addRow(QStringLiteral("确认密码:"), cxMaskPass2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnCancel);
    // The two inner layouts are made without a parent; addLayout passes them to this one, and so
    // to the dialog, which deletes them with their row labels.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(cxBtnSave, &QPushButton::clicked, this, &TfmUserLoginPassword::cxBtnSaveClick);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmUserLoginPassword::SetUserLogin(const TUserLogin& user)
{
    // A copy, so the form does not depend on the service's pointer once it is filled.
    FUserLogin = user;
    // The form keeps no password of the user: the old one is checked by the service under the
    // login name.
    FUserLogin.Password.clear();
    // A Name of "Li" with LoginName "007" shows as "Li-007".
    dxLayoutUserName->setText(user.Name + QStringLiteral("-") + user.LoginName);
}

bool TfmUserLoginPassword::LoadForm(QWidget* parent)
{
    const TUserLogin* current = TUserLoginService::GetCurrentUserLogin();
    if (!current)
        return false;
    TfmUserLoginPassword form(TqmWindows::GetWindows().DialogOwner(parent));
    form.SetUserLogin(*current);
    // Centred on the main window.
    if (parent)
        form.move(parent->window()->geometry().center() - form.rect().center());
    // Esc, closing the window and the cancel button all reject, which gives false.
    return form.exec() == QDialog::Accepted;
}

void TfmUserLoginPassword::cxBtnSaveClick()
{
    TqmWindows& windows = TqmWindows::GetWindows();
    // Both service calls may raise; a TqmException from either ends in the message below with the
    // dialog still open, while other exceptions pass through.
    try {
        if (!TUserLoginService::AuthUserLogin(FUserLogin.LoginName, cxMaskPassOld->text(), false)) {
            windows.ShowMessage(QStringLiteral("旧密码不正确，不能更改密码!"), this);
            cxMaskPassOld->selectAll();
            cxMaskPassOld->setFocus();
            return;
        }
        // Compared only after the old password has held, so a wrong old password is reported first
        // even when the new entries differ too.
        if (cxMaskPass1->text() != cxMaskPass2->text()) {
            windows.ShowMessage(QStringLiteral("两次输入的密码不一致！"), this);
            cxMaskPass1->selectAll();
            cxMaskPass2->selectAll();
            // The focus goes to the repeat with its text selected, so the next key replaces it.
            cxMaskPass2->setFocus();
            return;
        }
        if (!TUserLoginService::ChangePassword(FUserLogin.LoginName, cxMaskPass1->text())) {
            // The operator must know the old password still holds.
            windows.ShowMessage(QStringLiteral("修改密码失败，密码未更改!"), this);
            return;
        }
    } catch (const TqmException& e) {
        windows.ShowMessage(QStringLiteral("修改密码失败，密码未更改!\r错误消息：") + e.message(),
                            this);
        return;
    }
    windows.ShowMessage(QStringLiteral("成功修改当前操作员密码！"), this);
    accept();
}
