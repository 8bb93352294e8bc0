#pragma once
// TfmDiningSpend: the order window ("点菜下单"). It shows the open bill of one
// table, lets the cashier add dishes from the dish tabs or the search tiles
// and change the lines, and writes nothing until the order is placed:
// "下单(F4)" saves and closes, "结帐(F5)" saves, closes and asks the cashier
// home screen to open the checkout of the bill.
//
// The save checks the bill's row version read at load under the bill's write
// lock and writes the bill, its lines and side dishes and the sell-out
// postings in one transaction. After the commit the other stations are told
// ("notifyAddBill"), the operation log is written and the kitchen tickets
// printed; a line counts as sent to the kitchen only for what the print
// program took.
#include "DiningOrderForm.h"

#include <QByteArray>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmDiningSpend : public TfmDiningOrderForm {
    Q_OBJECT
public:
    TfmDiningSpend();
    ~TfmDiningSpend() override;

    static inline const QString Caption = QStringLiteral("点菜下单");
    static inline const QString PermissionCode = QStringLiteral("_DINING_BILL_ADD");
    // The save's refusal when another station changed the bill meanwhile.
    static QString ConflictMessage();

    // ---- what tests and the cashier see

    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CheckoutButton() const { return cxBtnCustomerBill; }
    QCheckBox* PrintLogCheck() const { return cxCheckPrintLog; }
    QCheckBox* KitchenPrintCheck() const { return cxCheckPrint; }
    QLineEdit* NotesEdit() const { return cxTextNotes; }
    QLabel* TableCaptionLabel() const { return dxLayoutItemCaption; }
    QLabel* AllDiscountLabel() const { return lblAllDiscount; }
    QLabel* ExpendLabel() const { return lblExpend; }
    QLabel* DiscountLabel() const { return lblDiscount; }
    QLabel* AmountLabel() const { return lblAmount; }
    QPushButton* ReturnButton() const { return cxBtnReturn; }
    QPushButton* GiveButton() const { return cxBtnGive; }
    QPushButton* HoldButton() const { return cxBtnHold; }
    QPushButton* CallButton() const { return cxBtnCall; }
    QPushButton* ChangeTableButton() const { return cxBtnChangeTable; }
    // The kitchen-mark popup of "叫起(&J)": the dish, a button per mark and
    // "整单叫起".
    QFrame* HoldPopup() const { return m_holdPopup; }
    QLabel* HoldDishLabel() const { return lblHoldDish; }
    QPushButton* HoldMarkButton(const QString& statusID) const;
    QPushButton* HoldAllButton() const { return cxBtnHoldAll; }
    QLineEdit* TipEdit() const { return cxTextTip; }
    const QString& TableID() const { return FTableID; }
    int Persons() const { return FPersons; }
    // What the last print after a save could not do; empty when all went.
    const QString& LastPrintProblem() const { return m_lastPrintProblem; }

    // ---- operations on the lines (the buttons call them)

    // "退菜(&T)": the return dialog, or "不退(&T)" undoing the line's returns.
    void ReturnClick();
    // "赠菜(&Z)": the gift dialog, or "不赠(&Z)" undoing the line's gifts.
    void GiveClick();
    // "叫起(&J)": the kitchen-mark popup above the button.
    void HoldClick();
    // "催菜(&C)": a hurry ticket for a line the kitchen has.
    void CallClick();
    // "转台(&R)": the target table, then MoveLineToTable.
    void ChangeTableClick();
    // Moves the line to the bill of the dining table at once; the grid
    // loses it only when the move was written.
    bool MoveLineToTable(int row, const QString& tableID);
    void SaveClick();
    void CustomerBillClick();

protected:
    void InitForm() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool WriteEntity() override;
    bool ValidateEntity() override;
    void FormCreate() override;

    void showEvent(QShowEvent* event) override;
    void CalcTotals(bool poleDisplay) override;
    TqmCurrency PoleTotal() const override;
    double StartQuantity(TqmDataSet& product) const override;
    void FocusChanged() override;

private:
    void buildWindow();
    void AddFixFeeLine();
    void ShowSecondDisplay(int line);
    void PrintAfterSave(const QString& docNo);
    void UpdateReturnGiftButtons();
    void ShowLineTip();
    void afterLineStateChange();
    void buildHoldPopup();

    QLabel* dxLayoutItemCaption;
    QLabel* dxItemWaiter;
    QLineEdit* cxTextPersons;
    QLabel* lblAllDiscount;
    QLabel* lblExpend;
    QLabel* lblDiscount;
    QLabel* lblAmount;
    QLineEdit* cxTextTip;
    QLineEdit* cxTextNotes;
    QCheckBox* cxCheckPrintLog;
    QCheckBox* cxCheckPrint;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCustomerBill;
    QPushButton* cxBtnExit;
    QPushButton* cxBtnReturn;
    QPushButton* cxBtnGive;
    QPushButton* cxBtnHold;
    QPushButton* cxBtnCall;
    QPushButton* cxBtnChangeTable;
    QFrame* m_holdPopup;
    QLabel* lblHoldDish;
    QList<QPushButton*> m_holdMarks;
    QPushButton* cxBtnHoldAll;

    TqmCurrency FExpendAmount;
    TqmCurrency FDiscountAmount;
    int FPersons = 0;
    QString FTableID;
    QString m_tableCaption;
    QByteArray FTimeStamp;
    bool m_saving = false;
    QString m_lastPrintProblem;
};
