#pragma once
// TfmWorkShift, "交班": the shift hand-over. It shows what this station's
// shift took since the last hand-over, takes the money handed in to the
// office and any float handed down, closes the shift for good, prints the
// hand-over ticket, opens the drawer and restarts the program, which then
// works in a new shift. A second page lists past hand-overs.
//
// Opened with TqmEntityForm::NewEntity and "Page=HANDOVER" (else the list).
// The shift is closed with the figures of the book at that moment: they are
// computed again inside the closing transaction, under the shift row's lock,
// and when a bill was paid since the window showed them nothing is stored
// and the window shows the new figures to hand over again.
#include "DiningCheckReturn.h"
#include "KeyboardForm.h"
#include "qmCurrency.h"
#include "qmEntityForm.h"
#include "qmICCardService.h"
#include "qmReportData.h"

#include <QDateTime>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class TqmListPage;

// What a shift took, as the hand-over shows and stores it. A refund after
// checkout counts in the shift it was given in, whichever shift's bill it
// was, so the figures of a shift handed over never change again.
struct TWorkShiftFigures {
    TqmCurrency Balance;                      // left by the site's last closed shift
    TqmCurrency Income;                       // the shift's paid bills less its refunds
    TqmCurrency ICSaveIncome;                 // money taken for card top-ups
    TqmCurrency ICSave;                       // value credited to cards by them
    TqmCurrency Discount;                     // dish discounts of paid and free bills
    TqmCurrency AllDiscount;                  // whole-bill allowances of the same bills
    TqmCurrency HangUp;                       // due on the bills put on account
    TqmCurrency CheckReturn;                  // refunds after checkout given in the shift
    TqmCurrency CardPay;                      // paid from members' stored-value cards
    TqmCurrency CardRefund;                   // refunds credited back to those cards
    TqmCurrency Cash;                         // the drawer: cash taken less cash given back
    QList<TIncomePayMethod> IncomePayMethods; // top-up money per pay method
    QDateTime Start;

    // 营业款总额, the money in hand: the balance brought forward, the income
    // and the top-ups. What the cards paid is no money taken now: it was
    // taken when they were topped up; and what a refund credited back to a
    // card was no money handed out.
    TqmCurrency Total() const { return Balance + Income - CardPay + CardRefund + ICSaveIncome; }
    // The figures of the shift of the site, from the book now.
    static TWorkShiftFigures Read(const QString& shiftID, const QString& posSiteID);
    // Whether a hand-over of these figures stores what the other holds.
    bool SameAmounts(const TWorkShiftFigures& other) const;
};

class TfmWorkShift : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmWorkShift(QWidget* parent = nullptr);
    ~TfmWorkShift() override;

    static QString Caption() { return QStringLiteral("交班"); }
    static QString DoneMessage()
    {
        return QStringLiteral("你已完成交班，系统将自动退出，并重新启动！");
    }
    static QString ChangedMessage()
    {
        return QStringLiteral("打开交班窗口后本班又有新的收支，已重新计算，请核对后再交班！");
    }
    // The note beside 营业款总额 and beside 钱箱现金.
    static QString TotalNote()
    {
        return QStringLiteral("(前班余款+本班收入-充值卡消费+充值卡收款)");
    }
    static QString CashNote() { return QStringLiteral("(现金收款+现金充值-现金退款)"); }
    // The name of the income row of the refunds after checkout.
    // The refusal of a hand-in beyond the money in hand (with the money
    // given down).
    static QString HandInBeyondMessage(const TqmCurrency& handIn, const TqmCurrency& inHand);
    // The row of the refunds given back by one tender.
    static QString RefundRowName(const QString& payName)
    {
        return TDiningService::RefundRowName(payName);
    }
    // The class operation that restarts the program after the hand-over.
    static QString RestartClass() { return QStringLiteral("TDorvelProgram"); }
    static QString RestartOperation() { return QStringLiteral("Restart"); }

    const TWorkShiftFigures& Figures() const { return m_figures; }
    QTableWidget* IncomeGrid() const { return cxGridIncome; }
    QLineEdit* HandInEdit() const { return cxCurrencyHandIn; }
    QLineEdit* HandDownEdit() const { return cxCurrencyDown; }
    QPushButton* HandOverButton() const { return cxBtnHandOver; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }
    // The past hand-overs (page "交班清单").
    TqmListPage* History() const { return m_history; }
    // The ticket of the hand-over as it prints now.
    TtpReportData TicketData() const;

    // "交班": closes the shift, then the ticket, the drawer, the message and
    // the restart.
    void HandOver();

protected:
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void DoFormClose(QCloseEvent* event) override;

private:
    // One pay method's row of the shift's income.
    struct TIncomeRow {
        QString Name;
        TqmCurrency Amount;
        TqmCurrency Face;
        bool IsFaceAmount = false;
    };
    // The shift's income per pay method as its bills were paid, then the
    // refunds after checkout given in the shift, a row per tender they went
    // back in: the rows add up to 本班收入, on the window and on the ticket
    // alike.
    QList<TIncomeRow> incomeRows() const;
    void buildWindow();
    void showFigures();
    void showBalance();
    // The income grid as tall as its rows and as wide as its texts, within
    // what the screen leaves it.
    void fitIncomeGrid();
    TqmCurrency handIn() const;
    TqmCurrency handDown() const;
    TqmCurrency toHandOver() const;
    void printTicket(bool isPreview);
    void loadHistory();

    QStackedWidget* m_pages;
    QLabel* lblOperator;
    QLabel* lblShiftTime;
    QLineEdit* cxTextBalance;
    QLineEdit* cxTextIncome;
    QTableWidget* cxGridIncome;
    QLineEdit* cxTextICSave;
    QLabel* lblICSaveValue;
    QLabel* lblICSavePayMethods;
    QLineEdit* cxTextCash;
    QLineEdit* cxTextTotal;
    QLineEdit* cxTextAllDiscount;
    QLineEdit* cxTextDiscount;
    QLineEdit* cxTextHangUp;
    QLineEdit* cxTextCheckReturn;
    QLineEdit* cxCurrencyHandIn;
    QLineEdit* cxCurrencyDown;
    QLineEdit* cxTextToHandOver;
    QPushButton* cxBtnHandOver;
    QPushButton* cxBtnPrint;
    QPushButton* cxBtnMoneyBox;
    QPushButton* cxBtnCancel;
    QPushButton* GraphicBtnKeyboard;
    QPointer<TfmKeyboard> FKeyboard;
    TqmListPage* m_history = nullptr;

    QString m_shiftID;
    QString m_workShiftTime;
    TWorkShiftFigures m_figures;
    // Set when the closing transaction found other figures than shown.
    bool m_figuresChanged = false;
};
