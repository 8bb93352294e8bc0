#pragma once
// TfmDiningPay, "多种支付(卡、券、现金)": one bill paid with several pay
// methods at once: cash, the member's stored-value card, vouchers with a
// face value and the store's other methods. The checkout and quick-service
// windows open it the same way and keep what it returns as their bill's pay
// lines and amount paid. Nothing is written to the book here.
#include "DiningBillCalc.h"

#include <QDialog>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmTouchKeyboard2;
class TqmValidateHint;

class TfmDiningPay : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningPay(QWidget* parent = nullptr);
    ~TfmDiningPay() override;

    static QString ShortMessage() { return QStringLiteral("实付款金额小于应付金额!"); }
    static QString ChangeBeyondCashMessage()
    {
        return QStringLiteral("请重新调整现金支付金额! 因为找零金额大于了现金支付金额。");
    }

    // Opens the dialog on the bill's pay lines (may be empty). payable: what
    // is due; canDiscountProductAmount: what of it dishes that may be
    // discounted make; cardKind: the member's card kind; cardBalance: what
    // the member's stored-value card holds, when known (a card row added
    // proposes what is left due up to it). True when the
    // cashier confirmed: payLines are then the new pay lines (line and bill
    // IDs left for the save) and payAmount the sum received. False leaves
    // both as they were. A list of pay methods that cannot be read opens
    // nothing.
    static bool OpenDiningPay(QList<TDiningPayLine>& payLines, const TqmCurrency& payable,
                              const QString& amountRoundMethod, TqmCurrency& payAmount,
                              const TqmCurrency& canDiscountProductAmount, const QString& cardKind,
                              QWidget* parent = nullptr,
                              std::optional<TqmCurrency> cardBalance = std::nullopt);

    // What the grid holds now, in its order.
    const QList<TDiningPayLine>& Rows() const { return m_rows; }
    // The pay methods offered, as counting the tenders needs them.
    TPayMethodKinds Kinds() const;
    TqmCurrency PayAmount() const { return FPayAmount; }
    TqmCurrency CoinsAmount() const { return FCoinsAmount; }
    // The button of a pay method, or nullptr.
    QPushButton* PayButton(const QString& payMethodID) const;

    QTableWidget* Grid() const { return cxTableViewPay; }
    QLineEdit* InputEdit() const { return cxCurrencyInput; }
    QLineEdit* PayableBox() const { return cxTextPayableAmount; }
    QLineEdit* PayAmountBox() const { return cxTextPayAmount; }
    QLineEdit* CoinsBox() const { return cxTextCoins; }
    QLabel* CanDiscountLabel() const { return cxTextCanDiscountAmount; }
    QPushButton* DeleteButton() const { return cxBtnDel; }
    QPushButton* OkButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    TqmTouchKeyboard2* Keypad() const { return Keyboard; }
    TqmValidateHint* ValidateHint() const { return qmValidate; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct TPayMethod {
        QString ID;
        QString Name;
        bool IsFaceAmout = false;
        bool IsOnlyDish = false;
    };

    bool loadPayMethods();
    void loadPayLines(const QList<TDiningPayLine>& lines);
    void createPayButtons();
    const TPayMethod* method(const QString& id) const;
    // A method's place among the pay methods; past the last for one not
    // offered.
    int methodRank(const QString& id) const;
    bool isVoucher(const TDiningPayLine& line) const;
    void countVouchers();
    void payButtonClick(const QString& payMethodID);
    void addPayLine(const QString& payMethodID);
    void showRows();
    void showFaceAmount(bool show);
    void focusPayLine(int row);
    void inputChanged();
    // Counts the vouchers, shows the rows and sums what is received.
    void calcPayAmount();
    void deleteLine();
    void confirm();
    void setInputQuietly(const TqmCurrency& value);

    QTableWidget* cxTableViewPay;
    QGroupBox* m_buttonGroup;
    QLineEdit* cxTextPayableAmount;
    QLineEdit* cxTextPayAmount;
    QLineEdit* cxTextCoins;
    QLabel* cxTextCanDiscountAmount;
    QLabel* m_canDiscountCaption;
    QLabel* m_emptyText;
    QLineEdit* cxCurrencyInput;
    QPushButton* cxBtnDel;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
    TqmTouchKeyboard2* Keyboard;
    TqmValidateHint* qmValidate;
    QList<QPushButton*> FPayBtnList;

    QList<TPayMethod> m_methods;
    QList<TDiningPayLine> m_rows;
    TqmCurrency FPayableAmount;
    TqmCurrency FPayAmount;
    TqmCurrency FCoinsAmount;
    TqmCurrency FCanDiscountProductAmount;
    QString FICCardType;
    std::optional<TqmCurrency> FCardBalance;
    QString FAmountRoundMethod;
    bool m_quiet = false;
};
