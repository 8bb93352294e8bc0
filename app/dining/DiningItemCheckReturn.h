#pragma once
// TfmDiningItemCheckReturn, "结账后菜品退单": how much more of a paid bill
// line goes back after checkout, what is refunded for it and why. The
// refund follows the quantity at its part of what the bill received for the
// line (the whole-bill allowance and the rounding shared out over the
// lines), and may then be typed lower (a partial refund), never higher than
// what was received for the line and not handed back yet. A return saved
// before is shown as returned already and stays: this return comes on top
// of it. Money is shown and typed to the cent. The notes used before are
// offered; a new wording is remembered once confirmed.
#include "DiningCheckReturn.h"
#include "qmCurrency.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmDiningItemCheckReturn : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningItemCheckReturn(QWidget* parent = nullptr);

    // Asks for a further return of the line (its caption, discount price,
    // quantity, what the bill received for it and what was returned of it
    // before), preset to this window's return (qty and amount more, note).
    // True when the user confirmed; the three are set then. A quantity of 0
    // with no amount takes back this window's return of the line, and is
    // refused where there is none.
    static bool LoadItemReturn(const TCheckReturnLine& line, double& qty, QString& note,
                               TqmCurrency& amount);

    // Shows the line and the return.
    void Prepare(const TCheckReturnLine& line, double qty, const QString& note,
                 const TqmCurrency& amount);
    // The refusal of a refund beyond what the line may still hand back.
    static QString BeyondReceivedMessage(const TqmCurrency& returnable);
    // The refusal of a return of nothing: no quantity and no money, where
    // the window had no return of the line to take back (a note alone
    // returns nothing).
    static QString NothingReturnedMessage()
    {
        return QStringLiteral("退菜数量和退菜金额不能都为0！");
    }
    // The refusal of a quantity beyond what is not returned yet, when some
    // was returned before.
    static QString BeyondReturnableQtyMessage(double returnable);
    // The editors' values; an unreadable text counts as 0; money to the
    // cent.
    double ReturnQty() const;
    TqmCurrency ReturnAmount() const;
    QString Note() const;

    QLabel* TitleLabel() const { return lblTitle; }
    QLabel* AmountLabel() const { return lblAmount; }
    QLabel* QtyLabel() const { return lblQty; }
    QLabel* PriceLabel() const { return lblPrice; }
    QLabel* ReceivedLabel() const { return lblReceived; }
    QLabel* ReturnedQtyLabel() const { return lblReturnedQty; }
    QLabel* ReturnedAmountLabel() const { return lblReturnedAmount; }
    QLineEdit* QtyEdit() const { return cxCurrencyQty; }
    QLineEdit* AmountEdit() const { return cxCurrencyAmount; }
    QLabel* RemainQtyLabel() const { return lblRemainQty; }
    QLabel* RemainAmountLabel() const { return lblRemainAmount; }
    QComboBox* NoteBox() const { return cxComboNote; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

private:
    void qtyChanged();
    void amountChanged();
    // 退后数量 and 退后金额 of what is typed.
    void showRemains();
    void confirm();
    TqmCurrency lineAmount() const;

    QLabel* lblTitle;
    QLabel* lblAmount;
    QLabel* lblQty;
    QLabel* lblPrice;
    QLabel* lblReceived;
    QLabel* lblReturnedQty;
    QLabel* lblReturnedAmount;
    QLineEdit* cxCurrencyQty;
    QLineEdit* cxCurrencyAmount;
    QLabel* lblRemainQty;
    QLabel* lblRemainAmount;
    QComboBox* cxComboNote;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    double FCanReturnQty = 0;
    TqmCurrency FCanReturnPrice;
    // The line as it stands in the book: what it received and returned.
    TCheckReturnLine FLine;
    // This window had a return of the line before the dialog: 0 takes it
    // back.
    bool m_hadReturn = false;
    bool FLock = false;
};
