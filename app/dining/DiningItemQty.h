#pragma once
// TfmDiningItemQty: what the order window's return and gift dialogs share:
// the dish, the most that may be taken, the quantity editor with its on-form
// keypad, the confirm and cancel buttons, and the limits checked on confirm.
// The dialogs only ask; the order window applies the answer to its line.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TqmTouchKeyboard2;

// The large bold title line of the front desk's small dialogs.
QLabel* NewDialogTitle(QWidget* parent);
// The confirm and cancel buttons of such a dialog, large for a finger and
// never taking Enter from an edit, on the right of their row; cancel rejects.
class QHBoxLayout* NewDialogButtons(QDialog* dialog, QPushButton*& ok, const QString& okCaption,
                                    QPushButton*& cancel);

class TfmDiningItemQty : public QDialog {
    Q_OBJECT
public:
    QLabel* TitleLabel() const { return lblTitle; }
    QLabel* MaxQtyLabel() const { return lblMaxQty; }
    QLineEdit* QtyEdit() const { return cxCurrencyQty; }
    TqmTouchKeyboard2* Keypad() const { return KeyboardQty; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

    // The quantity typed; an unreadable text counts as 0.
    double Quantity() const;

    // Whether the current user holds the permission; when not, the user is
    // told so and nothing opens.
    static bool CheckPermission(const QString& permissionID);

protected:
    // title: "退菜" or "赠菜"; maxCaption: the caption of the largest
    // quantity; qtyCaption: the editor's.
    TfmDiningItemQty(const QString& title, const QString& maxCaption, const QString& qtyCaption,
                     const QString& okCaption, QWidget* parent);

    // Shows the dish and the largest quantity, and presets the editor to it.
    void Prepare(const QString& label, double maxQty);
    // The limits: more than the largest quantity gives overMessage, nothing
    // gives zeroMessage; the focus goes back to the editor then.
    bool CheckQuantity(const QString& overMessage, const QString& zeroMessage);
    // Where Enter in the quantity editor moves on to.
    virtual void QtyEntered() = 0;
    // The confirm button, a confirming tile or key.
    virtual void Confirm() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* lblTitle;
    QLabel* lblMaxQty;
    QLineEdit* cxCurrencyQty;
    TqmTouchKeyboard2* KeyboardQty;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    // The middle of the dialog, for what a descendant adds below the
    // quantity.
    class QVBoxLayout* m_body;
    QString m_title;
    double m_maxQty = 0;
};
