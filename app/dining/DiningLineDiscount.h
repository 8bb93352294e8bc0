#pragma once
// TfmDiningLineDiscount, "单项打折": one discount rate for a bill line, or
// for all lines of the bill, checked against the discount right of the
// cashier it shows; another cashier may vouch after typing a password.
#include <QDialog>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TUserLogin;
class TqmTouchKeyboard2;

class TfmDiningLineDiscount : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningLineDiscount(QWidget* parent = nullptr);
    ~TfmDiningLineDiscount() override;

    static QString RangeMessage()
    {
        return QStringLiteral("折扣值超过了允许的折扣范围 (0折~10.0折)！");
    }
    // The refusal of a rate below the cashier's right.
    static QString RightMessage(double minDiscount);

    // kind "O": one line (the no-discount option is not offered); any other
    // kind ("A"): all lines. rate is shown and, when the cashier confirms,
    // becomes the rate chosen; true then. False leaves rate as it was.
    bool Load(const QString& kind, double& rate);

    // Spare the dishes marked no-discount (read after Load answered true).
    bool IsNoDiscount = true;

    QLineEdit* RateEdit() const { return cxMaskDiscount; }
    QCheckBox* NoDiscountCheck() const { return cxCheckNoDiscount; }
    QGroupBox* NoDiscountGroup() const { return m_optionGroup; }
    QPushButton* OkButton() const { return cxBtnOk; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QPushButton* ChangeButton() const { return cxBtnChange; }
    QLabel* OperatorLabel() const { return lblOperator; }
    QLabel* RightLabel() const { return lblRight; }
    TqmTouchKeyboard2* Keypad() const { return KeyboardNum; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setOperator(const TUserLogin& user);
    void confirm();
    void changeCashier();

    QLineEdit* cxMaskDiscount;
    QCheckBox* cxCheckNoDiscount;
    QGroupBox* m_optionGroup;
    QLabel* lblOperator;
    QLabel* lblRight;
    QPushButton* cxBtnChange;
    QPushButton* cxBtnOk;
    QPushButton* cxBtnCancel;
    TqmTouchKeyboard2* KeyboardNum;
    // The cashier whose right applies: the one logged in, or who vouched.
    QString m_operatorName;
    double m_minDiscount = 10;
    double FDiscount = -1;
};
