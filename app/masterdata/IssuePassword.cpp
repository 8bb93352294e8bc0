/*
 * Asks for a new card-issue password, typed twice, and hands it back to the caller without storing
 * it. The old password passed to the constructor selects one of two modes: a first setting, with
 * the plain-text switch at hand, or a replacement, with a warning and the switch hidden at first.
 * confirm is the gate to acceptance, and LoadForm reads the password only once the dialog was
 * accepted.
 */
#include "IssuePassword.h"

#include "DialogButtons.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Counted with QString::size, so letters and digits weigh the same.
constexpr int kIssuePasswordLength = 6;

} // namespace

TfmIssuePassword::TfmIssuePassword(const QString& oldPass, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmIssuePassword"));
    setWindowTitle(QStringLiteral("制卡密码"));
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    for (QLineEdit* e : {edtPassword, edtConfirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumHeight(44);
    }
    form->addRow(QStringLiteral("制卡密码:"), edtPassword);
    form->addRow(QStringLiteral("确认密码:"), edtConfirm);
    column->addLayout(form);
    chkShowPlain = new QCheckBox(QStringLiteral("显示明文"), this);
    chkShowPlain->setObjectName(QStringLiteral("chkShowPlain"));
    chkShowPlain->setToolTip(QStringLiteral("查看输入的密码"));
    chkShowPlain->setMinimumHeight(44);
    column->addWidget(chkShowPlain);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    column->addWidget(lblNote);
    btnOk = NewDialogButton(QStringLiteral("确认(&S)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));

    // The old password goes into the first field alone. Confirming at once therefore fails the
    // comparison, and the new password has to be typed in both fields.
    edtPassword->setText(oldPass);
    if (oldPass.isEmpty()) {
        lblNote->setText(QStringLiteral("提醒:制卡密码非常重要，请设置好后不要随便\n"
                                        "修改，并记录在安全的地方"));
    } else {
        lblNote->setText(QStringLiteral("提醒:你已经设置了制卡密码，重设置将导致以前\n"
                                        "制作的卡全部作废！"));
        // Once shown, the switch stays visible, even when the field is filled again.
        chkShowPlain->setVisible(false);
        // The stored key can be replaced, never read: the switch comes once
        // the field no longer holds it.
        connect(edtPassword, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (text.isEmpty())
                chkShowPlain->setVisible(true);
        });
    }
    connect(chkShowPlain, &QCheckBox::toggled, this, [this](bool on) { showPlain(on); });
    connect(btnOk, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Emptying result first makes a cancelled dialog answer with an empty string. The caller must pass
// two different strings, because oldPass is read after result was cleared.
void TfmIssuePassword::LoadForm(const QString& oldPass, QString& result)
{
    result.clear();
    TfmIssuePassword dialog(oldPass, TqmWindows::GetWindows().DialogOwner());
    if (dialog.exec() == QDialog::Accepted)
        result = dialog.Password();
}

QString TfmIssuePassword::Password() const
{
    return edtPassword->text();
}

void TfmIssuePassword::showPlain(bool plain)
{
    const QLineEdit::EchoMode mode = plain ? QLineEdit::Normal : QLineEdit::Password;
    edtPassword->setEchoMode(mode);
    edtConfirm->setEchoMode(mode);
}

// Length is tested first: "12345" has 5 characters and is refused with both fields left as they
// are. A mismatch clears both fields, and in a replacement that emptying also brings up the
// plain-text switch through textChanged.
void TfmIssuePassword::confirm()
{
    if (edtPassword->text().size() != kIssuePasswordLength) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("请设置 \"6位\"制卡密码(可含字符或数字)!"), this);
        edtPassword->setFocus();
        return;
    }
    if (edtPassword->text() != edtConfirm->text()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("两次输入的密码不一致！"), this);
        edtPassword->clear();
        edtConfirm->clear();
        edtConfirm->setFocus();
        return;
    }
    accept();
}
