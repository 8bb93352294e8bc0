/*
 * Shows a modal dialog in which a second user is picked from a list and types a password, and
 * hands that user's login object to the caller. The list is filled once, in the constructor.
 * confirm() turns the picked key into a login name, has the password checked and keeps the result
 * in FUserLogin before it accepts; a wrong password leaves the dialog open for another try.
 * LoadSigner() moves the object out only after an accepted dialog.
 */
#include "DiningChangeSigner.h"

#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningChangeSigner::TfmDiningChangeSigner(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningChangeSigner"));
    setWindowTitle(QStringLiteral("切换签单人"));
    auto* root = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("快速切换签单人员"), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    root->addWidget(heading);

    cxLookupUser = new TqmLookupComboBox(this);
    cxLookupUser->setObjectName(QStringLiteral("cxLookupUser"));
    cxLookupUser->setMinimumHeight(44);
    {
        TqmLookupComboBoxProperties& p = cxLookupUser->Properties();
        p.KeyFieldNames = QStringLiteral("UserLoginID");
        p.ListColumns = {{QString(), QStringLiteral("UserName"), 220}};
        p.SearchFieldIndex = 0;
        // Login names are told apart regardless of letter case, as at the
        // login.
        p.CaseSensitiveSearch = false;
    }
    cxTextPwd = new QLineEdit(this);
    cxTextPwd->setObjectName(QStringLiteral("cxTextPwd"));
    cxTextPwd->setEchoMode(QLineEdit::Password);
    cxTextPwd->setMinimumHeight(44);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("签单人员:"), cxLookupUser);
    form->addRow(QStringLiteral("输入密码:"), cxTextPwd);
    root->addLayout(form);

    cxBtnOk = new QPushButton(QStringLiteral("确定(&S)"), this);
    cxBtnOk->setObjectName(QStringLiteral("cxBtnOk"));
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    for (QPushButton* b : {cxBtnOk, cxBtnCancel})
        b->setMinimumSize(96, 44);
    // Enter on a focused button presses it.
    cxBtnOk->setAutoDefault(true);
    cxBtnCancel->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnOk);
    buttons->addWidget(cxBtnCancel);
    root->addLayout(buttons);
    connect(cxBtnOk, &QPushButton::clicked, this, &TfmDiningChangeSigner::confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Enter in the user box goes on to the password, whether its list was
    // open or not, so the password is never typed into the name; Enter in
    // the password box confirms, as at the login.
    connect(cxLookupUser, &TqmLookupEdit::EnterPressed, this,
            [this] { cxTextPwd->setFocus(Qt::TabFocusReason); });
    // The filter gets the password box's key presses before the box does; without it eventFilter()
    // would not see them.
    cxTextPwd->installEventFilter(this);
    loadUsers();
    resize(380, 200);
}

TfmDiningChangeSigner::~TfmDiningChangeSigner() = default;

std::unique_ptr<TUserLogin> TfmDiningChangeSigner::LoadSigner(QWidget* parent)
{
    TfmDiningChangeSigner dialog(TqmWindows::GetWindows().DialogOwner(parent));
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    // FUserLogin is a member, so it has to be moved out by hand: a unique_ptr cannot be copied,
    // and the dialog is destroyed on return.
    return std::move(dialog.FUserLogin);
}

void TfmDiningChangeSigner::loadUsers()
{
    TqmGuarded(this, [this] {
        m_users = TUserLoginService::GetUserLogins(false);
        // The box gets a bare pointer, so m_users has to hold the data set as long as the box is
        // in use; confirm() searches the same set.
        cxLookupUser->SetListSource(m_users.get());
        if (m_users && !m_users->IsEmpty()) {
            m_users->First();
            cxLookupUser->SetEditValue(m_users->Value(QStringLiteral("UserLoginID")));
        }
    });
}

void TfmDiningChangeSigner::confirm()
{
    QString login;
    const QVariant chosen = cxLookupUser->EditValue();
    // The box's value is the UserLoginID, while the check below needs the LoginName. With nothing
    // picked or no such row, login stays empty, the check is skipped and the user is told the same
    // as after a wrong password.
    if (m_users && !chosen.isNull() && m_users->Locate({QStringLiteral("UserLoginID")}, {chosen}))
        login = m_users->AsString(QStringLiteral("LoginName"));
    std::unique_ptr<TUserLogin> user;
    if (!TqmGuarded(this, [&] {
            if (!login.isEmpty())
                user = TUserLoginService::AuthUserLogin(login, cxTextPwd->text(), false);
        }))
        return;
    if (!user) {
        TqmWindows::GetWindows().ShowMessage(WrongPasswordMessage(), this);
        // With the whole text selected, the next key typed replaces the refused password.
        cxTextPwd->setFocus();
        cxTextPwd->selectAll();
        return;
    }
    FUserLogin = std::move(user);
    accept();
}

bool TfmDiningChangeSigner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cxTextPwd) {
                confirm();
                // Swallows the key. Passed on, Enter could reach the dialog and press its default
                // button, so that confirm() ran a second time.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
