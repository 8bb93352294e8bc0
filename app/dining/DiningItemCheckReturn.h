#pragma once
// TfmDiningItemCheckReturn, "结账后菜品退单": how much of a paid bill line
// goes back after checkout, what is refunded for it and why. The refund
// follows the quantity at its part of what the bill received for the line
// (the whole-bill allowance and the rounding shared out over the lines), and
// may then be typed lower (a partial refund), never higher than what was
// received for the line. The notes used before are offered; a new wording
// is remembered once confirmed.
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

    // Asks for the return of a line of lineQty at price (after discount) for
    // which the bill received received, preset to the line's current return
    // (qty, note, amount). True when the user confirmed; the three are set
    // then. A quantity of 0 with no amount clears an earlier return.
    static bool LoadItemReturn(const QString& label, double& qty, QString& note,
                               TqmCurrency& amount, const TqmCurrency& price, double lineQty,
                               const TqmCurrency& received);

    // Shows the line and the current return.
    void Prepare(const QString& label, double qty, const QString& note, const TqmCurrency& amount,
                 const TqmCurrency& price, double lineQty, const TqmCurrency& received);
    // The refusal of a refund beyond what was received for the line.
    static QString BeyondReceivedMessage(const TqmCurrency& received);
    // The editors' values; an unreadable text counts as 0.
    double ReturnQty() const;
    TqmCurrency ReturnAmount() const;
    QString Note() const;

    QLabel* TitleLabel() const { return lblTitle; }
    QLabel* AmountLabel() const { return lblAmount; }
    QLabel* QtyLabel() const { return lblQty; }
    QLabel* PriceLabel() const { return lblPrice; }
    QLabel* ReceivedLabel() const { return lblReceived; }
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
    void confirm();
    TqmCurrency lineAmount() const;

    QLabel* lblTitle;
    QLabel* lblAmount;
    QLabel* lblQty;
    QLabel* lblPrice;
    QLabel* lblReceived;
    QLineEdit* cxCurrencyQty;
    QLineEdit* cxCurrencyAmount;
    QLabel* lblRemainQty;
    QLabel* lblRemainAmount;
    QComboBox* cxComboNote;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    double FCanReturnQty = 0;
    TqmCurrency FCanReturnPrice;
    // What the bill received for the line, the most it may refund.
    TqmCurrency FReceived;
    bool FLock = false;
};
