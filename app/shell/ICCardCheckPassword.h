#pragma once
// TfmICCardCheckPassword: the card password asked before a card pays or is
// topped up. The password is compared by the card service, which keeps only
// its hash; a wrong entry can be tried again, but the fifth wrong one ends
// the check as refused, so nobody can try passwords at the till.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmICCardCheckPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfmICCardCheckPassword(QString icCardID, QWidget* parent = nullptr);

    // True when the card may be used: a discount card always; a card with a
    // password, or any stored-value card while the settings ask for card
    // passwords ("ICCARD"/"IS_PASSWORD"), once its password was typed; any
    // other card at once. An ID without a card row counts as a card of no
    // kind and without a password.
    static bool CheckICCardPass(const QString& icCardID);

    static constexpr int MaxTries = 5;
    static QString WrongPasswordText() { return QStringLiteral("密码不正确，请重新输入!"); }
    static QString TooManyTriesText()
    {
        return QStringLiteral("密码已连续输错5次，本次验证已取消！");
    }

    QLabel* lblMember;
    QLabel* lblCode;
    QLineEdit* edtPassword;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void confirm();

    QString m_icCardID;
    int m_wrongTries = 0;
};
