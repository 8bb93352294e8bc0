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
#include "DiningBillCalc.h"
#include "DiningOrderForm.h"
#include "KeyboardForm.h"

#include <QByteArray>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;
class TqmExtLookupComboBox;
class TqmTouchKeyboard2;

class TfmDiningShortOrder : public TfmDiningOrderForm {
    Q_OBJECT
public:
    TfmDiningShortOrder();
    ~TfmDiningShortOrder() override;

    static inline const QString Caption = QStringLiteral("快餐外卖");
    static inline const QString PermissionCode = QStringLiteral("_DINING_SHORT_BILL");
    static QString NoTempRightMessage() { return QStringLiteral("抱歉，您没有点临时菜的权限！"); }
    static QString ConflictMessage()
    {
        return QStringLiteral(
            "多人同时修改冲突：取回的挂单已经被其他人修改，不能保存，请重新下单！");
    }
    static QString SignToTempMessage()
    {
        return QStringLiteral("外送挂账单不能再改为临时挂账单！");
    }
    static QString SaveErrorPrefix() { return QStringLiteral("下单出现系统错误："); }
    static QString ReplaceOrderQuestion()
    {
        return QStringLiteral("当前快餐单已经修改，取回挂单将丢失这些修改，是否继续？");
    }
    static QString UnknownMemberMessage() { return QStringLiteral("会员卡号不存在!"); }
    static QString LogFailedMessage() { return QStringLiteral("单据已保存，但操作日志没有写入！"); }
    static inline const QString EntryType = QStringLiteral("DINING_SHORT_ORDER");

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
    // The notes' "键盘": the floating keyboard.
    QPushButton* FloatingKeyboardButton() const { return GraphicButtonOpenKeyboard; }
    QPushButton* BillButton() const { return cxBtnBill; }
    QPushButton* HangupButton() const { return cxBtnHangup; }
    QPushButton* SignHangupButton() const { return cxBtnSignHangup; }
    QPushButton* PickupButton() const { return cxBtnPickup; }
    QPushButton* PayMethodButton() const { return cxBtnPayMethod; }
    QPushButton* ICReadButton() const { return cxBtnICRead; }
    TqmExtLookupComboBox* MemberBox() const { return qmLookupComboBoxMember; }
    QLabel* MemberTip() const { return cxTextMemberTip; }
    QLabel* DocNoLabel() const { return dxLayoutItemCaption; }
    QSpinBox* SerialBox() const { return cxSpinDiningSerial; }
    const QList<TDiningPayLine>& PayLines() const { return FPayLines; }
    const QString& MemberID() const { return FMemberID; }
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
    // The lines whose discount the rank's prices (or the card's rule) would
    // change now, as the cashier is told of them after the payment dialog
    // showed what was due: every change, to the member's price as from it.
    QStringList RankDiscountChanges() const;
    // Dish entry locked (a recalled bill sent out on account).
    void LockDishEditing(bool lock);
    // The change for what the amount-received box holds.
    void CalcChange();
    // The member of the order and his card (empty for none).
    void SetMember(const QString& memberID, const QString& cardID);

    // ---- the commands (the buttons call them)

    void BillClick();
    void HangupClick();
    void SignHangupClick();
    void PickupClick();
    void PayMethodClick();
    void ICReadClick();

protected:
    bool DoNewEntity(const QStringList* params) override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ClearEntity() override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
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
    // The stored-value card beside the tenders there are, proposing what they
    // leave due up to balance (what it holds).
    void SetCardPayLine(TqmCurrency balance);
    // Counts the tenders (the proposals follow the rest) and shows what they
    // pay.
    void countTenders();
    TqmCurrency GetCashPayAmount() const;
    bool HasCardPayLine() const;
    void MemberBoxChanged();
    void LoadMembers();
    void LoadBusinessSetting();
    // Saves in the status; on success the window is ready for the next
    // customer.
    void saveAs(const QString& status, const QString& tip);
    // Asks for the note of a hang-up of the kind; false when cancelled.
    bool askNote(const QString& hangupType, const QString& proposed);
    // The bill row of this save (a new bill draws its ID and number here).
    void PrepareBillData(TqmDataSet& bill, const QDateTime& now, const QString& operatorID);
    // What follows a committed save; its failures are warnings.
    void afterCommit(const QString& docNo);
    void PrintReceipt(bool onAccount);
    void NewOrder();
    // No member, card, payment or recalled bill; dish entry open.
    void ClearOrderState();
    void warn(const std::function<void()>& step);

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
    QPushButton* cxBtnBill;
    QPushButton* cxBtnHangup;
    QPushButton* cxBtnSignHangup;
    QPushButton* cxBtnPickup;
    QPushButton* cxBtnPayMethod;
    QPushButton* cxBtnICRead;
    TqmExtLookupComboBox* qmLookupComboBoxMember;
    QLabel* cxTextMemberTip;
    QSpinBox* cxSpinDiningSerial;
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
    QString FICCardID;
    QString FICCardType;
    QString FICCardCode;
    QString FICReaderType;
    bool FNoICSaveDiscount = false;
    QList<TDiningPayLine> FPayLines;
    TPayMethodKinds FPayMethodKinds;
    // The status the pressed command saves in.
    QString FBillStatus;
    // A parked bill was recalled: its stored status.
    bool FIsHangup = false;
    QString FHangupBillStatus;
    bool FIsBillSerial = false;
    int FBillMaxSerial = 0;
    // A save is running: a key pressed while its messages are up saves
    // nothing a second time.
    bool m_saving = false;
    // The dishes and settings are read once per window.
    bool m_prepared = false;
};
