#pragma once
// TfmDiningBill, "顾客结账": the window in which the cashier settles a
// table's bill. It shows the bill's lines with their discounts, works out
// what is payable and the change, and saves the bill checked out, put on
// account, cancelled or free of charge in one transaction, refused when any
// station changed the bill (or a bill merged into it) since the window
// opened. What follows the commit (the card's balance, the notification,
// the log, the drawer and the pole display) can no longer undo the
// checkout: a failure there is a warning.
//
// Opened by class name with the bill's ID (TqmEntityForm::LoadEntity
// ("TfmDiningBill", billID)); a sub bill of merged tables opens its master,
// which settles them all.
#include "DiningBillCalc.h"
#include "DiningBillDiscount.h"
#include "KeyboardForm.h"
#include "qmEntityForm.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <memory>

class QCheckBox;
class TqmDataSet;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TqmExtLookupComboBox;
class TqmPosDisplay;
class TqmTouchKeyboard2;

class TfmDiningBill : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningBill(QWidget* parent = nullptr);
    ~TfmDiningBill() override;

    static QString Caption() { return QStringLiteral("顾客结账"); }
    static QString VersionConflictMessage()
    {
        return QStringLiteral("多人修改冲突：消费单在你打开结账窗口后已经被其他人修改，"
                              "不能结账，请重新打开开结窗口后再结账！");
    }
    static QString SaveErrorPrefix() { return QStringLiteral("结账出现系统错误："); }
    static QString UnknownMemberMessage() { return QStringLiteral("会员卡号不存在!"); }
    static QString ClosePromptMessage()
    {
        return QStringLiteral("你已经修改了结账数据，退出将丢失这些修改！");
    }
    // The question when the card's own balance and the book's differ.
    static QString CardBalanceQuestion(const TqmCurrency& onCard, const TqmCurrency& booked);

    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    QPushButton* DiscountButton() const { return cxBtnDiscount; }

    // ---- what the window holds (for the buttons of the window and tests)

    const QList<TDiningBillCalcLine>& Lines() const { return FLines; }
    const TDiningBillTotals& Totals() const { return FTotals; }
    const QString& BillStatus() const { return FBillStatus; }
    bool IsMasterBill() const { return FIsMasterBill; }
    const QStringList& SubBillIDList() const { return FSubBillIDList; }
    TqmCurrency CoinsAmount() const { return FCoinsAmount; }
    TqmCurrency MinFeeAmount() const { return FMinFeeAmount; }
    const QList<TDiningPayLine>& PayLines() const { return FPayLines; }
    QString TableText() const { return FTableText; }
    const TAllDiscountInfo& AllDiscountInfo() const { return FAllDiscountInfo; }
    const QString& MemberID() const { return FMemberID; }
    const QString& CardKind() const { return FICCardType; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }
    QMenu* ItemDiscountMenu() const { return m_itemDiscountMenu; }

    // Recomputes the totals, the payable and the proposed payment.
    void CalcBillAmount();
    // The change of what the pay edit holds.
    void CalcCoinsAmount();
    // Pays with the stored-value card: a "_SAVE_CARD" line beside the pay
    // lines there are, proposing what they leave due up to balance (what the
    // card holds); the pay edit then only shows what is paid.
    void PayByCard(const TqmCurrency& balance);
    // The member and card of the checkout, once per window: the member's
    // caption, member prices in place of the item discounts the lines came
    // with (not those the cashier gave here; a discount changed is told),
    // and with a stored-value card its balance (up to the payable) as the
    // payment.
    void SetMemberCard(const QString& memberID, const QString& cardID);
    // Member prices of the rank on every line the cashier did not rate; the
    // lines whose discount changed (see DiningBillCalc::ApplyMemberPrice).
    QStringList ApplyMemberPrice(const QString& rankID, bool everyChange = false);
    // The pay lines of a split payment as the split payment dialog chose them.
    void SetPayLines(const QList<TDiningPayLine>& payLines);
    // The whole-bill allowance as the allowance dialog gave it.
    void SetAllDiscount(const TAllDiscountInfo& info);

    // The four ways of settling: each sets its status and tip and saves;
    // the window closes on success.
    void cxBtnBillClick();
    void cxBtnBillHangClick();
    void cxBtnBillReturnClick();
    void cxBtnFreeClick();

    // The other buttons of the window.
    void cxBtnDiscountClick();
    void dxBarBtnItemDiscountClick();
    void dxBarBtnAllItemDiscountClick();
    void cxBtnPayMethodClick();
    void cxBtnICReadClick();
    void cxButtonPrePrintClick();
    void cxBtnBillMoneyBoxClick();
    void cxTextEditReserveAmtClick();
    void GraphicBtnKeyboardClick();

protected:
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void ReleaseEntityData() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    TqmMsgPromptParam GetClosePromptParam() override;
    void DoFormClose(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A window opened by a touch takes no input for a moment, so the touch
    // that opened it does not press a button of it.
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void fillBillGrid();
    void showLines();
    void showAmounts();
    void showAllDiscount();
    void showBillOnSecondScreen();
    void showOnPole(const TqmCurrency& value, quint8 lamp);
    TqmCurrency payEditValue() const;
    void setPayEdit(const TqmCurrency& value);
    void settle(const QString& status, const QString& tip);
    // Counts the tenders of the pay lines (the proposals follow the rest)
    // and shows what they pay.
    void countTenders();
    // The settling in the window's transaction; true once committed.
    bool writeSettlement(QString& docNo, QString& tableID);
    // The store gives no member prices when the stored-value card pays and
    // it does.
    bool memberListPriceOnly() const;
    // Member prices again after the member or the card's payment changed,
    // the totals after them, and the cashier told of a discount changed
    // (every change with everyChange).
    void repriceForMember(bool everyChange = false);
    // The bill's row as the window settles it (the pre-print shows it so).
    void fillBillRow(TqmDataSet& bill) const;
    // The rates and amounts the grid shows, on the stored lines it holds.
    void applyShownLines(TqmDataSet& lines) const;
    // What follows a committed settling; failures are warnings.
    void afterCommit(const QString& docNo, const QString& tableID);
    // The receipt of the settled bill (on account: the on-account ticket).
    void printReceipt(bool isSign);
    // The settling buttons that ask first (on account, cancel).
    void settleAsked(const QString& status, const QString& question, const QString& tip);
    // The member box was left or changed.
    void qmLookupComboBoxMemberExit();
    void loadMembers();
    void showReserveDeposit(const QString& reserveID);
    // A line discount: the focused line, or all lines.
    void itemDiscount(bool allLines);
    void applyPermissions();

    // ---- the controls
    QLabel* lblDocNoCaption = nullptr;
    QLabel* lblDocNo = nullptr;
    QLabel* cxTextTable = nullptr;
    QLabel* lblWaiter = nullptr;
    QLabel* lblAllDiscount = nullptr;
    QLabel* lblOperator = nullptr;
    QLabel* lblCheckTime = nullptr;
    QLabel* cxTextMemberTip = nullptr;
    QLabel* cxTextEditReserveAmt = nullptr;
    TqmExtLookupComboBox* qmLookupComboBoxMember = nullptr;
    QPushButton* cxBtnICRead = nullptr;
    QTreeWidget* cxTableViewDiningBill = nullptr;
    QLineEdit* cxTextAmount = nullptr;
    QLineEdit* cxTextPriceDiscountAmount = nullptr;
    QLineEdit* cxTextDiscountAmount = nullptr;
    QLineEdit* cxTextTotalAmount = nullptr;
    QLineEdit* cxTextPayableAmount = nullptr;
    QLineEdit* cxCurrencyAcutalPay = nullptr;
    QLineEdit* cxTextCoins = nullptr;
    QLineEdit* cxTextNotes = nullptr;
    QCheckBox* cxCheckPrint = nullptr;
    QCheckBox* cxCheckInvoice = nullptr;
    QPushButton* cxBtnBill = nullptr;
    QPushButton* cxBtnBillHang = nullptr;
    QPushButton* cxBtnBillReturn = nullptr;
    QPushButton* cxBtnFree = nullptr;
    QPushButton* cxBtnDiscount = nullptr;
    QPushButton* cxBtnItemDiscount = nullptr;
    QPushButton* cxBtnPayMethod = nullptr;
    QPushButton* cxButtonPrePrint = nullptr;
    QPushButton* cxBtnBillMoneyBox = nullptr;
    QPushButton* cxBtnClose = nullptr;
    QPushButton* GraphicBtnKeyboard = nullptr;
    QMenu* m_itemDiscountMenu = nullptr;
    // The number keypad that types into the pay edit.
    TqmTouchKeyboard2* KeyboardCheck = nullptr;

    // ---- the bill
    QByteArray FTimeStamp;
    // The versions of the merged bills as read at load, in FSubBillIDList's
    // order: a sub bill another station changed refuses the checkout too.
    QList<QByteArray> FSubTimeStamps;
    QString FBillStatus = QStringLiteral("CHECKOUT_STATUS");
    bool FIsSignCheckoutBill = false;
    bool FIsMasterBill = false;
    QStringList FSubBillIDList;
    QString FTableText;
    QList<TDiningBillCalcLine> FLines;
    TDiningBillTotals FTotals;
    TqmCurrency FAllDiscountAmount;
    TAllDiscountInfo FAllDiscountInfo;
    TqmCurrency FPayableAmount;
    TqmCurrency FCoinsAmount;
    bool FIsMutilpay = false;
    // The pay lines the cashier chose; each settling adjusts a copy.
    QList<TDiningPayLine> FPayLines;
    TPayMethodKinds FPayMethodKinds;
    QString FMemberID;
    QString FRankID;
    TqmCurrency FBalAmount;
    QString FICCardID;
    QString FICCardCode;
    QString FICCardType = QStringLiteral("N");
    QString FICReaderType;
    QString FAmountRoundMethod;
    bool FNoICSaveDiscount = false;
    bool FIsMinFee = false;
    TqmCurrency FMinFeeAmount;
    QString FReserveID;
    std::unique_ptr<TqmPosDisplay> FPosDisplay;
    QPointer<TfmKeyboard> FKeyboard;
    bool FCurrencyAcutalPayNeedSelect = false;
    // The member box is being filled by the window, not chosen by the user.
    bool m_fillingMember = false;
};
