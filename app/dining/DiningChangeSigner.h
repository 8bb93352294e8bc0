#pragma once
// TfmDiningChangeSigner, "切换签单人": another user vouches for a discount
// the cashier's own rights do not cover. The discount dialogs ask it and
// then apply that user's limits; the user's password is checked, but who is
// logged in stays as it was.
#include "qmDataSet.h"

#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class TUserLogin;
class TqmLookupComboBox;

class TfmDiningChangeSigner : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningChangeSigner(QWidget* parent = nullptr);
    ~TfmDiningChangeSigner() override;

    static QString WrongPasswordMessage() { return QStringLiteral("用户名或密码不正确!"); }

    // Shows the dialog modally: the user whose password was typed, or
    // nothing when the dialog was cancelled.
    static std::unique_ptr<TUserLogin> LoadSigner(QWidget* parent = nullptr);

    TqmLookupComboBox* UserBox() const { return cxLookupUser; }
    QLineEdit* PasswordEdit() const { return cxTextPwd; }
    QPushButton* OkButton() const { return cxBtnOk; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadUsers();
    void confirm();

    TqmLookupComboBox* cxLookupUser;
    QLineEdit* cxTextPwd;
    QPushButton* cxBtnOk;
    QPushButton* cxBtnCancel;
    TqmDataSetPtr m_users;
    std::unique_ptr<TUserLogin> FUserLogin;
};
