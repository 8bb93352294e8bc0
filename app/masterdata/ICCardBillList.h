#pragma once
// TfmICCardBillList: a member's card statement: every top-up and card
// payment in the order taken, with the book balance.
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TfmICCardBillList : public QDialog {
    Q_OBJECT
public:
    explicit TfmICCardBillList(QWidget* parent = nullptr);

    // Shows the member's card bills modally; nothing when the member does
    // not exist.
    static void LoadList(const QString& memberID);

    // Fills the window; false when the member does not exist.
    bool Load(const QString& memberID);

    QLabel* lblHeader;
    QLabel* lblBalance;
    QTableWidget* grid;
    QPushButton* btnClose;
};
