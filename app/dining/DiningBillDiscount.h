#pragma once
// TfmDiningBillDiscount, "整单优惠": an allowance on the whole bill. The
// cashier chooses how (an amount off, a rate, the final amount, or the tail
// cut off), types one figure, sees the allowance and what remains, and must
// say why. The allowance is limited by the rights of whoever signs it: the
// cashier, or another user who vouches with a password.
#include "KeyboardForm.h"
#include "qmCurrency.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TUserLogin;
class TqmTouchKeyboard2;
class TqmValidateHint;

// The last whole-bill allowance of a bill.
struct TAllDiscountInfo {
    QString DiscountMethod = QStringLiteral("AMOUNT"); // "AMOUNT", "RATE", "DIRECT", "ERASE"
    // The figure typed: an amount, a rate, or the final amount.
    double DiscountValue = 0;
    QString DiscountNote;
    // Who signed the allowance.
    QString DiscountOperatorID;
    TqmCurrency DiscountAmount;
};

class TfmDiningBillDiscount : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningBillDiscount(QWidget* parent = nullptr);
    ~TfmDiningBillDiscount() override;

    static QString NoteHint() { return QStringLiteral("必须输入整单优惠备注"); }

    // Shows the allowance last given (info) on consumeAmount and lets the
    // cashier change it. True when a valid allowance was confirmed; info
    // then holds it, and a note not used before is remembered. False leaves
    // info as it was.
    bool Load(const TqmCurrency& consumeAmount, TAllDiscountInfo& info);

    // The allowance the figure typed gives now.
    TqmCurrency DiscountAmount() const { return FDiscountAmount; }
    const QString& Method() const { return FMethod; }
    QString OperatorID() const;

    QLineEdit* ValueEdit() const { return cxTextValue; }
    QLabel* ValueCaption() const { return lblValue; }
    QLabel* RateTip() const { return lblRateTip; }
    QComboBox* MemoBox() const { return cxComboMemo; }
    QLineEdit* AmountBox() const { return cxTextAmount; }
    QLineEdit* DiscountBox() const { return cxTextDiscount; }
    QLineEdit* ActualBox() const { return cxTextActualAmount; }
    QLabel* OperatorLabel() const { return lblOperator; }
    QLabel* SignAmountLabel() const { return lblSignAmount; }
    QLabel* MinDiscountLabel() const { return lblMinDiscount; }
    QRadioButton* MethodButton(const QString& method) const;
    QPushButton* ChangeButton() const { return cxBtnChange; }
    QPushButton* OkButton() const { return cxBtnOk; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    TqmTouchKeyboard2* Keypad() const { return KeyboardNum; }
    TqmValidateHint* ValidateHint() const { return qmValidate; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void setMethod(const QString& method);
    void recompute();
    void setOperator(std::unique_ptr<TUserLogin> user);
    void changeSigner();
    void confirm();
    void loadMemoList();
    void keyboardClicked();

    QRadioButton* rbAmount;
    QRadioButton* rbRate;
    QRadioButton* rbDirect;
    QRadioButton* rbErase;
    QLabel* lblValue;
    QLineEdit* cxTextValue;
    QLabel* lblRateTip;
    QLineEdit* cxTextAmount;
    QLineEdit* cxTextDiscount;
    QLineEdit* cxTextActualAmount;
    QComboBox* cxComboMemo;
    QLabel* lblOperator;
    QLabel* lblSignAmount;
    QLabel* lblMinDiscount;
    QPushButton* cxBtnChange;
    QPushButton* cxBtnOk;
    QPushButton* cxBtnCancel;
    QPushButton* GraphicBtnKeyboard;
    TqmTouchKeyboard2* KeyboardNum;
    TqmValidateHint* qmValidate;
    QPointer<TfmKeyboard> FKeyboard;

    TqmCurrency FConsumeAmount;
    TqmCurrency FDiscountAmount;
    double FDiscount = 10;
    QString FMethod = QStringLiteral("AMOUNT");
    std::unique_ptr<TUserLogin> FUserLogin;
    bool m_confirmed = false;
};
