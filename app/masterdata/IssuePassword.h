#pragma once
// TfmIssuePassword: the store's card-issue password, the 6-character key of
// sector 4 on every physical member card. The station settings and the card
// windows open it to replace the key; a key already set is never shown, only
// replaced (the plain-text switch appears once its field is emptied).
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmIssuePassword : public QDialog {
    Q_OBJECT
public:
    explicit TfmIssuePassword(const QString& oldPass, QWidget* parent = nullptr);

    // Modal; result is the password typed when the user confirms, else empty.
    static void LoadForm(const QString& oldPass, QString& result);

    QLabel* lblNote;
    QLineEdit* edtPassword;
    QLineEdit* edtConfirm;
    QCheckBox* chkShowPlain;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    QString Password() const;

private:
    void confirm();
    void showPlain(bool plain);
};
