#pragma once
// TfmICCardPassword: changes or clears a member card's password. A change
// needs the old password; clearing needs an administrator, or the member's
// own card on the station's RF reader. The card service keeps only the
// password's hash.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmICCardPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfmICCardPassword(QString icCardID, QWidget* parent = nullptr);

    // Modal; true when a new password was stored.
    static bool LoadForm(const QString& icCardID);

    QLabel* lblMember;
    QLabel* lblCode;
    QLabel* lblNote;
    QLineEdit* edtOldPassword;
    QLineEdit* edtNewPassword;
    QLineEdit* edtConfirm;
    QPushButton* btnOk;
    QPushButton* btnClear;
    QPushButton* btnCancel;

private:
    void confirm();
    void clearPassword();

    QString m_icCardID;
};
