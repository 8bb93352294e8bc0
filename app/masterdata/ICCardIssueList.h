#pragma once
// TfmICCardIssueList: the cards of one member, live and void, with the
// issue, change, password and void commands. A member keeps one live card;
// only an administrator issues a replacement.
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TfmICCardIssueList : public QDialog {
    Q_OBJECT
public:
    explicit TfmICCardIssueList(QString memberID, QWidget* parent = nullptr);

    // Shows the member's cards modally; nothing when the member does not
    // exist.
    static void LoadList(const QString& memberID);

    QLabel* lblHeader;
    QLabel* lblNote;
    QTableWidget* grid;
    QPushButton* btnIssue;
    QPushButton* btnChange;
    QPushButton* btnPassword;
    QPushButton* btnVoid;
    QPushButton* btnClose;

    // Reads the cards again; false when they could not be read (the user was
    // told).
    bool Reload();

private:
    // The focused card: its ID, code and void mark; false when none.
    bool focusedCard(QString& id, QString& code, bool& isVoid) const;
    // The focused card when it is live; a void one is refused with
    // voidMessage.
    bool liveFocusedCard(const QString& voidMessage, QString& id, QString& code);
    void focusChanged();
    void issue();
    void change();
    void password();
    void voidCard();

    QString m_memberID;
};
