#pragma once
// TfmDiningOrderForm: what the order window (TfmDiningSpend) and the
// quick-service window (TfmDiningShortOrder) share: the bill's lines in
// TDiningBillLineModel shown in a tree grid, the dish tabs and the search
// tiles with today's remaining quantities, adding a dish (with the dish
// dialog when it needs one), the line buttons ("数量(&Q)", "+", "-", delete,
// "做法(&F)", "更多..."), merging, the pole display's unit price, the short
// input lock after the window appears and the keys both windows answer
// (Alt+1, Alt+2, Alt+3, Esc, F1, F2). Each window adds its head, totals and
// saving.
#include "DiningBillLineModel.h"
#include "qmEntityForm.h"
#include "qmFacePlay.h"
#include "qmOutDiningService.h"

#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeView;
class TDishGridView;
class TDishTab;
class TqmDataSet;
class TqmPosDisplay;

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

class TfmDiningOrderForm : public TqmEntityForm {
    Q_OBJECT
public:
    ~TfmDiningOrderForm() override;

    // The dish dialog: true on OK with the request filled in. By default the
    // market-price and temporary dish dialog; tests may answer it.
    using TDishDialog = std::function<bool(QWidget* parent, TDishDialogRequest& request)>;
    static void SetDishDialog(TDishDialog dialog);

    // ---- what tests and the cashier see

    TDiningBillLineModel* LineModel() const { return m_model; }
    QTreeView* LineGrid() const { return cxTableViewDiningBill; }
    QLineEdit* SearchEdit() const { return cxTextSearch; }
    TDishTab* DishTabs() const { return DishTabProduct; }
    TDishGridView* SearchTiles() const { return DishGridViewSearch; }
    QPushButton* EditButton() const { return cxBtnEdit; }
    QPushButton* AddNumButton() const { return cxBtnAddNum; }
    QPushButton* DelNumButton() const { return cxBtnDelNum; }
    QPushButton* DeleteButton() const { return cxBtnDel; }
    QPushButton* NoteButton() const { return cxBtnNote; }
    QPushButton* MoreButton() const { return cxBtnMore; }
    QPushButton* AddOneButton() const { return cxBtnAddOne; }
    QPushButton* AddMultiButton() const { return cxBtnAddMulti; }
    QAction* AutoMergeAction() const { return m_autoMergeAction; }
    QAction* MergeAction() const { return m_mergeAction; }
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
    // "数量(&Q)": the quantity (and a market price, unit or temporary name)
    // of the focused line or side dish.
    void EditClick();
    // "做法(&F)": the cook-note picker for the focused line.
    void NoteClick();
    void MergeSameLines(bool newOnly);
    void SetAutoMerge(bool on);
    // The lines against today's sold-out limits, counting only what this
    // window adds to a bill (a stored line was counted when it was saved);
    // the lines where a dish's sum passes its limit get a hint. False then.
    bool CheckSoldOutLimits();

protected:
    // deleteCaption: the delete button's caption; mergeCaption: the merge
    // command of "更多...", which merges only new lines with mergeNewOnly;
    // closeCaption: the button of the close prompt that drops the edits.
    TfmDiningOrderForm(const QString& deleteCaption, const QString& mergeCaption, bool mergeNewOnly,
                       const QString& closeCaption);

    void InitForm() override;
    bool ClearEntity() override;
    void ReleaseEntityData() override;
    TqmMsgPromptParam GetClosePromptParam() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void FormClose(TqmCloseAction& action) override;

    // ---- the pieces a window lays out

    // The first row of line buttons: "数量(&Q)", "+", "-", delete, then what
    // the window adds, then "更多..." (added by the caller where it wants).
    QHBoxLayout* LineButtonRow(const QList<QPushButton*>& extra);
    // The tab strip and the pages of the dish tabs and the search.
    QWidget* DishPages();
    static QPushButton* TouchButton(const QString& caption, QWidget* parent);
    // A window key, not while the input lock lasts; its errors are shown.
    void AddKey(const QKeySequence& seq, std::function<void()> action);

    // ---- hooks

    // Totals, labels and the displays after the lines changed.
    virtual void CalcTotals(bool poleDisplay) = 0;
    // What the pole display shows once the unit price of an added dish has
    // been up a moment.
    virtual TqmCurrency PoleTotal() const = 0;
    // Whether dishes may be added now.
    virtual bool CanAddDishes() const { return true; }
    // The first quantity of a dish (the charge per guest: the persons).
    virtual double StartQuantity(TqmDataSet& product) const;
    // The name of a dish that is no temporary dish.
    virtual QString DishName(TqmDataSet& product) const;
    // Discount and discount price of a new line at the price.
    virtual void NewLineDiscount(const QString& productID, TqmCurrency price, double& discount,
                                 TqmCurrency& discountPrice) const;
    // The quantity below which "数量(&Q)" may not go: what the kitchen has.
    virtual double EditFloor(const TBillLine& line) const { return line.BackPrintQty; }
    // After a tap on a dish tab added a dish.
    virtual void DishTapped() {}
    // After the focused line changed.
    virtual void FocusChanged() {}

    void LoadDishTabs();
    void LoadSearchDishes();
    void LoadSoldOut();
    // Today's limits, the dish tabs, the search tiles and the status texts.
    void LoadDishData();
    // The texts of the line statuses the status column shows.
    void LoadLineStatuses();
    void ShowPole(TqmCurrency value, const QString& format, quint8 indicator);
    // The customer window's record of a line (no line for -1); null when
    // this station shows no customer window.
    std::unique_ptr<TqmFacePlay::TProduct> SecondDisplayProduct(int row) const;
    static void ShowOnSecondDisplay(std::unique_ptr<TqmFacePlay::TProduct> product);
    void SetAssembleEditLocked(bool locked);
    void updateButtonsForFocus();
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
    // The merge option and the dish page kept for the station.
    void LoadStationOptions();
    void SaveStationOptions();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TDiningBillLineModel* m_model;
    QTreeView* cxTableViewDiningBill;
    QLineEdit* cxTextSearch;
    QLabel* lblCurrentDish;
    QPushButton* cxBtnEdit;
    QPushButton* cxBtnAddNum;
    QPushButton* cxBtnDelNum;
    QPushButton* cxBtnDel;
    QPushButton* cxBtnNote;
    QPushButton* cxBtnMore;
    QPushButton* cxBtnAddOne;
    QPushButton* cxBtnAddMulti;
    QTabBar* m_pageTabs;
    QStackedWidget* m_pages;
    TDishTab* DishTabProduct;
    TDishGridView* DishGridViewSearch;
    QMenu* m_moreMenu;
    QAction* m_mergeAction;
    QAction* m_autoMergeAction;
    QTimer TimerLockDishTab;
    QTimer TimerPosDisplay;
    std::unique_ptr<TqmPosDisplay> FPosDisplay;
    TOutDiningItems FProductOutItems;
    bool FCancelClick = false;
    bool FCanDoubleClick = false;
    bool m_locked = false;

private:
    QString m_closeCaption;
    void SelectSearchTile(int index);
    void AddSelectedTile(bool isMulti);
};
