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
#include "DiningBillLineModel.h"
#include "qmEntityForm.h"
#include "qmOutDiningService.h"

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeView;
class TDishTab;
class TDishGridView;
class TqmPosDisplay;
class TAssemble;

// What the dish dialog is asked and gives back when a dish needs one (several
// portions, a market price, a set meal with components to choose).
struct TDishDialogRequest {
    QString ProductID;
    bool IsMulti = false;
    bool IsCurrentPrice = false;
    bool IsPackage = false;
    bool IsTempProduct = false;
    double Price = 0;
    double Quantity = 1;
    QString UnitID;
    QString TempName;
    QString Notes;
    // Filled for a set meal.
    QList<TAssemble>* Assembles = nullptr;
};

class TfmDiningSpend : public TqmEntityForm {
    Q_OBJECT
public:
    TfmDiningSpend();
    ~TfmDiningSpend() override;

    static inline const QString Caption = QStringLiteral("点菜下单");
    static inline const QString PermissionCode = QStringLiteral("_DINING_BILL_ADD");
    // The save's refusal when another station changed the bill meanwhile.
    static QString ConflictMessage();

    // The dish dialog: true on OK with the request filled in. The program's
    // dialog replaces the plain built-in one; tests answer it.
    using TDishDialog = std::function<bool(QWidget* parent, TDishDialogRequest& request)>;
    static void SetDishDialog(TDishDialog dialog);

    // ---- what tests and the cashier see

    TDiningBillLineModel* LineModel() const { return m_model; }
    QTreeView* LineGrid() const { return cxTableViewDiningBill; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CheckoutButton() const { return cxBtnCustomerBill; }
    QCheckBox* PrintLogCheck() const { return cxCheckPrintLog; }
    QCheckBox* KitchenPrintCheck() const { return cxCheckPrint; }
    QLineEdit* NotesEdit() const { return cxTextNotes; }
    QLineEdit* SearchEdit() const { return cxTextSearch; }
    QLabel* TableCaptionLabel() const { return dxLayoutItemCaption; }
    QLabel* AllDiscountLabel() const { return lblAllDiscount; }
    QLabel* ExpendLabel() const { return lblExpend; }
    QLabel* DiscountLabel() const { return lblDiscount; }
    QLabel* AmountLabel() const { return lblAmount; }
    TDishTab* DishTabs() const { return DishTabProduct; }
    TDishGridView* SearchTiles() const { return DishGridViewSearch; }
    QPushButton* EditButton() const { return cxBtnEdit; }
    QPushButton* AddNumButton() const { return cxBtnAddNum; }
    QPushButton* DelNumButton() const { return cxBtnDelNum; }
    QPushButton* ReturnButton() const { return cxBtnReturn; }
    QPushButton* GiveButton() const { return cxBtnGive; }
    QPushButton* NoteButton() const { return cxBtnNote; }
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
    QAction* AutoMergeAction() const { return m_autoMergeAction; }
    QAction* MergeAction() const { return m_mergeAction; }
    const QString& TableID() const { return FTableID; }
    int Persons() const { return FPersons; }
    // What the last print after a save could not do; empty when all went.
    const QString& LastPrintProblem() const { return m_lastPrintProblem; }
    // Remaining sellable quantity of a dish in its default unit; -1 without
    // a limit.
    double RestQty(const QString& productID) const;

    // ---- operations on the lines (the buttons call them)

    void AddProduct(const QString& productID, bool isMulti);
    void EnsureFocusedLine();
    int FocusedLine() const;
    void FocusLine(int row);
    void AddNumClick();
    void DelNumClick();
    void DelClick();
    // "数量(&Q)": the quantity (and a market price) of the focused line or
    // side dish.
    void EditClick();
    void MergeSameLines(bool newOnly);
    void SetAutoMerge(bool on);
    // "退菜(&T)": the return dialog, or "不退(&T)" undoing the line's returns.
    void ReturnClick();
    // "赠菜(&Z)": the gift dialog, or "不赠(&Z)" undoing the line's gifts.
    void GiveClick();
    // "做法(&F)": the cook-note picker for the focused line.
    void NoteClick();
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
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool WriteEntity() override;
    bool ValidateEntity() override;
    void ReleaseEntityData() override;
    TqmMsgPromptParam GetClosePromptParam() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void FormCreate() override;
    void FormClose(TqmCloseAction& action) override;

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void LoadDishTabs();
    void LoadSearchDishes();
    void LoadLineStatuses();
    void AddFixFeeLine();
    void CalcTotals(bool poleDisplay);
    void ShowSecondDisplay(int line);
    void ShowPole(TqmCurrency value, const QString& format, quint8 indicator);
    void PrintAfterSave(const QString& docNo);
    void SelectSearchTile(int index);
    void AddSelectedTile(bool isMulti);
    void SetAssembleEditLocked(bool locked);
    void updateButtonsForFocus();
    void UpdateReturnGiftButtons();
    void ShowLineTip();
    void afterLineStateChange();
    void buildHoldPopup();
    // The focused side-dish row (line, side dish); -1 side dish when a line
    // row, or nothing, is focused.
    std::pair<int, int> focusedRows() const;
    // Runs the line or the side-dish action on the focused row (a side dish
    // only when the guest may change it), then the totals.
    void onFocusedRow(const std::function<void(int line)>& onLine,
                      const std::function<void(int line, int side)>& onSide);
    void showMessage(const QString& text);
    void runGuarded(const std::function<void()>& work);
    bool hasPermission(const QString& code) const;

    TDiningBillLineModel* m_model;
    QTreeView* cxTableViewDiningBill;
    QLabel* dxLayoutItemCaption;
    QLabel* dxItemWaiter;
    QLineEdit* cxTextPersons;
    QLabel* lblAllDiscount;
    QLabel* lblCurrentDish;
    QLabel* lblExpend;
    QLabel* lblDiscount;
    QLabel* lblAmount;
    QLineEdit* cxTextTip;
    QLineEdit* cxTextNotes;
    QLineEdit* cxTextSearch;
    QCheckBox* cxCheckPrintLog;
    QCheckBox* cxCheckPrint;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCustomerBill;
    QPushButton* cxBtnExit;
    QPushButton* cxBtnEdit;
    QPushButton* cxBtnAddNum;
    QPushButton* cxBtnDelNum;
    QPushButton* cxBtnDel;
    QPushButton* cxBtnMore;
    QPushButton* cxBtnAddOne;
    QPushButton* cxBtnAddMulti;
    QPushButton* cxBtnReturn;
    QPushButton* cxBtnGive;
    QPushButton* cxBtnNote;
    QPushButton* cxBtnHold;
    QPushButton* cxBtnCall;
    QPushButton* cxBtnChangeTable;
    QFrame* m_holdPopup;
    QLabel* lblHoldDish;
    QList<QPushButton*> m_holdMarks;
    QPushButton* cxBtnHoldAll;
    QTabBar* m_pageTabs;
    QStackedWidget* m_pages;
    TDishTab* DishTabProduct;
    TDishGridView* DishGridViewSearch;
    QMenu* m_moreMenu;
    QAction* m_mergeAction;
    QAction* m_autoMergeAction;
    QTimer TimerLockDishTab;
    QTimer TimerPosDisplay;

    TqmCurrency FExpendAmount;
    TqmCurrency FDiscountAmount;
    int FPersons = 0;
    std::unique_ptr<TqmPosDisplay> FPosDisplay;
    QString FTableID;
    QString m_tableCaption;
    QByteArray FTimeStamp;
    TOutDiningItems FProductOutItems;
    bool FCancelClick = false;
    bool FCanDoubleClick = false;
    bool m_locked = false;
    bool m_saving = false;
    QString m_lastPrintProblem;
};
