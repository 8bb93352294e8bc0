#pragma once
// TfmUserLoginPassword: the logged-in operator changes his own password,
// after typing the old one; the new one twice, 1 to 16 letters or digits.
#include "qmUserLogin.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmUserLoginPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfmUserLoginPassword(QWidget* parent = nullptr);

    // Shows the window for the user logged in on this thread; true when the
    // password was changed. False at once when no one is logged in.
    static bool LoadForm(QWidget* parent = nullptr);

    // The operator whose password changes, shown in the head line.
    void SetUserLogin(const TUserLogin& user);
    const TUserLogin& UserLogin() const { return FUserLogin; }

    QLabel* dxLayoutUserName = nullptr;
    QLineEdit* cxMaskPassOld = nullptr;
    QLineEdit* cxMaskPass1 = nullptr;
    QLineEdit* cxMaskPass2 = nullptr;
    QPushButton* cxBtnSave = nullptr;
    QPushButton* cxBtnCancel = nullptr;

    void cxBtnSaveClick();

private:
    TUserLogin FUserLogin;
};
