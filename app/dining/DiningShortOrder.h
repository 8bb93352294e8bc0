#pragma once
// TfmDiningShortOrder ("快餐外卖"): the quick-service counter. The cashier
// picks dishes without a table; the window prices them (the dish's own
// discount, or the member rank's price), totals them with the store's
// rounding, proposes the amount received rounded up to a whole unit and
// shows the change. Nothing is written before a save.
//
// The lines are the shared bill-line model of the order windows
// (TfmDiningOrderForm); quick service differs in naming dishes by code and
// name, in merging saved and new lines alike, and in knowing no kitchen
// limit on a line. Paying, parking, recalling and saving the bill hang on the
// hooks left for them (ValidateEntity, WriteEntity, the pay row of the
// totals and the keys F3, F4, F5, F8, F9).
#include "DiningOrderForm.h"
#include "KeyboardForm.h"

#include <QByteArray>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TqmTouchKeyboard2;

class TfmDiningShortOrder : public TfmDiningOrderForm {
    Q_OBJECT
public:
    TfmDiningShortOrder();
    ~TfmDiningShortOrder() override;

    static inline const QString Caption = QStringLiteral("快餐外卖");
    static inline const QString PermissionCode = QStringLiteral("_DINING_SHORT_BILL");
    static QString NoTempRightMessage() { return QStringLiteral("抱歉，您没有点临时菜的权限！"); }

    // ---- what tests and the cashier see

    QLabel* AllDiscountLabel() const { return dxLayoutItemAllDicount; }
    QLineEdit* AmountEdit() const { return cxTextAmount; }
    QLineEdit* DiscountAmountEdit() const { return cxTextDiscountAmount; }
    QLineEdit* TotalEdit() const { return cxTextDiningTotal; }
    QLineEdit* PayableEdit() const { return cxTextPayableAmount; }
    QLineEdit* ActualPayEdit() const { return cxCurrencyAcutalPay; }
    QLineEdit* CoinsEdit() const { return cxTextCoins; }
    QLineEdit* NotesEdit() const { return cxTextNotes; }
    QCheckBox* PrintCheck() const { return cxCheckPrint; }
    QCheckBox* BackPrintCheck() const { return cxCheckBackPrint; }
    TqmTouchKeyboard2* SearchKeyboard() const { return KeyboardSearch; }
    TqmTouchKeyboard2* CheckKeypad() const { return KeyboardCheck; }
    QPushButton* OpenKeyboardButton() const { return GraphicBtnKeyboard; }
    TqmCurrency TotalAmount() const { return FTotalAmount; }
    TqmCurrency PayableAmount() const { return FPayableAmount; }
    TqmCurrency CoinsAmount() const { return FCoinsAmount; }
    TqmCurrency CanDiscountProductAmount() const { return FCanDiscountProductAmount; }

    // The member rank whose prices the lines take; empty for none. Choosing
    // a member (or a card) sets it.
    void SetMemberRank(const QString& rankID);
    // Every line at the rank's price (or the card's rule), discounts as
    // ratios of the price.
    void ApplyRankDiscount(const QString& rankID);
    // Dish entry locked (a recalled bill sent out on account).
    void LockDishEditing(bool lock);
    // The change for what the amount-received box holds.
    void CalcChange();

protected:
    bool DoNewEntity(const QStringList* params) override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    void FormCreate() override;
    void FormClose(TqmCloseAction& action) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void CalcTotals(bool poleDisplay) override;
    TqmCurrency PoleTotal() const override { return FPayableAmount; }
    bool CanAddDishes() const override { return !IsLockDiningProduct; }
    QString DishName(TqmDataSet& product) const override;
    void NewLineDiscount(const QString& productID, TqmCurrency price, double& discount,
                         TqmCurrency& discountPrice) const override;
    // Quick service sends nothing to the kitchen before its save.
    double EditFloor(const TBillLine&) const override { return 0; }
    void DishTapped() override;
    void FocusChanged() override;

private:
    void buildWindow();
    // The dishes, today's limits and the rounding of a bill about to show.
    void prepare();
    void ShowAllDiscount();
    void ShowSecondDisplay(int row);
    void ShowTouchKeyboards(bool show);
    void keyboardClicked();
    // The rank's (or the card's) discount and discount price at a price.
    void RankDiscount(const QString& productID, TqmCurrency price, double& discount,
                      TqmCurrency& discountPrice) const;
    TqmCurrency actualPay() const;

    QLabel* dxLayoutItemCaption;
    QLabel* dxLayoutItemAllDicount;
    QLineEdit* cxTextAmount;
    QLineEdit* cxTextDiscountAmount;
    QLineEdit* cxTextDiningTotal;
    QLineEdit* cxTextPayableAmount;
    QLineEdit* cxCurrencyAcutalPay;
    QLineEdit* cxTextCoins;
    QLineEdit* cxTextNotes;
    QPushButton* cxBtnClear;
    QPushButton* GraphicButtonOpenKeyboard;
    QCheckBox* cxCheckPrint;
    QCheckBox* cxCheckBackPrint;
    QPushButton* cxBtnExit;
    TqmTouchKeyboard2* KeyboardSearch;
    TqmTouchKeyboard2* KeyboardCheck;
    QWidget* m_openKeyboardGroup;
    QPushButton* GraphicBtnKeyboard;
    QPointer<TfmKeyboard> FKeyboard;

    QByteArray FTimeStamp;
    bool FCurrencyAcutalPayNeedSelect = true;
    TqmCurrency FTotalAmount;
    TqmCurrency FDiscountAmount;
    TqmCurrency FPayableAmount;
    TqmCurrency FCoinsAmount;
    TqmCurrency FCanDiscountProductAmount;
    QString FRankID;
    QString FMemberID;
    bool IsLockDiningProduct = false;
    QString FAmountRoundMethod;
    // Payment held as pay lines (split or stored-value card).
    bool FIsMutilpay = false;
    double FAllDiscount = 0;
    double FBalAmount = 0;
    QString FICCardType;
    bool FNoICSaveDiscount = false;
    // The pay lines hold a stored-value card payment.
    bool m_paysByCard = false;
};
