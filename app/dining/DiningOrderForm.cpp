/*
 * Runs a touch window in which dishes are added to a bill and its lines are changed, merged or
 * deleted. Each tap, key or search hit ends in AddProduct, which may ask a dialog, then merges
 * into a line or appends one to m_model. The model's signals and the bill view's focus in turn
 * drive the totals, the button states and the displays. LoadSoldOut fills the limits that the
 * tiles and AddProduct read, so it comes before the tile loaders. DishPages must have built its
 * widgets before the keys, focus and option code can use them.
 */
#include "DiningOrderForm.h"
#include "qmGuarded.h"

#include "CommonFunc.h"
#include "DiningItemCurrentPrice.h"
#include "DiningItemEdit.h"
#include "DiningItemNote.h"
#include "KeyboardForm.h"
#include "PosDevices.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDishTab.h"
#include "qmFunc.h"
#include "qmLongText.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Reads the exception's bytes as UTF-8, so that Chinese messages stay readable.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The dish dialog of the program: price, portions, unit, the temporary
// dish's name, notes and the set meal's side dishes.
bool programDishDialog(QWidget*, TDishDialogRequest& request)
{
    // The request carries a double while the dialog works on a currency value, so the price is
    // converted on the way in and on the way out.
    TqmCurrency price = TqmCurrency::FromDouble(request.Price);
    if (!TfmDiningItemCurrentPrice::LoadItemEdit(
            request.ProductID, request.IsCurrentPrice, request.IsTempProduct, price,
            request.Quantity, request.UnitID, request.TempName, request.Notes, request.Assembles))
        return false;
    // Written back only after the dialog was confirmed: a cancel leaves the request's price as it
    // was.
    request.Price = price.ToDouble();
    return true;
}

// Holds the one dialog function all windows of the process share. A static inside the function is
// built at its first use, so SetDishDialog may be called before any window exists.
TfmDiningOrderForm::TDishDialog& dishDialog()
{
    static TfmDiningOrderForm::TDishDialog dialog = programDishDialog;
    return dialog;
}

} // namespace

// Creates the bill view, the line buttons, the menu and the keys, but places none of them in a
// layout. The actions of Alt-1, Alt-2, F1 and F2 use m_pageTabs and cxTextSearch, which DishPages
// creates, so DishPages must run before a key can reach them.
TfmDiningOrderForm::TfmDiningOrderForm(const QString& deleteCaption, const QString& mergeCaption,
                                       bool mergeNewOnly, const QString& closeCaption)
    : m_closeCaption(closeCaption)
{
    try {
        FPosDisplay = TqmPosDisplay::CreateForStation();
    } catch (const std::exception&) {
        // A station without a readable display setting shows no prices.
    }
    m_model = new TDiningBillLineModel(this);
    m_model->SetCurrencySymbol(_CRY);

    cxTableViewDiningBill = new QTreeView(this);
    cxTableViewDiningBill->setModel(m_model);
    cxTableViewDiningBill->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTableViewDiningBill->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTableViewDiningBill->setRootIsDecorated(true);
    cxTableViewDiningBill->setAllColumnsShowFocus(true);
    cxTableViewDiningBill->setColumnWidth(TDiningBillLineModel::ColProduct, 200);
    cxTableViewDiningBill->setAccessibleDescription(QStringLiteral("<请添加菜品>"));
    // Events of a scroll area's contents arrive at its viewport, so the filter sits there and not
    // on the view itself.
    cxTableViewDiningBill->viewport()->installEventFilter(this);
    connect(cxTableViewDiningBill, &QTreeView::doubleClicked, this,
            [this] { runGuarded([this] { EditClick(); }); });
    // Every move of the focus goes through here, whether by tap, key or FocusLine. The buttons are
    // set first, then FocusChanged tells the rest of the window.
    connect(cxTableViewDiningBill->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] {
                updateButtonsForFocus();
                FocusChanged();
            });
    // A change of the focused line (a tap merged into it, "+", "-") shows at
    // once where the focused line is shown, as a move of the focus does.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const int line = FocusedLine();
                if (line < 0)
                    return;
                const int first = TDiningBillLineModel::LineRowOf(topLeft);
                const int last = TDiningBillLineModel::LineRowOf(bottomRight);
                if (first <= line && line <= last)
                    FocusChanged();
            });

    cxBtnEdit = TouchButton(QStringLiteral("数量(&Q)"), this);
    cxBtnAddNum = TouchButton(QStringLiteral("+"), this);
    cxBtnDelNum = TouchButton(QStringLiteral("-"), this);
    cxBtnDel = TouchButton(deleteCaption, this);
    cxBtnNote = TouchButton(QStringLiteral("做法(&F)"), this);
    cxBtnMore = TouchButton(QStringLiteral("更多..."), this);
    connect(cxBtnAddNum, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddNumClick(); }); });
    connect(cxBtnDelNum, &QPushButton::clicked, this,
            [this] { runGuarded([this] { DelNumClick(); }); });
    connect(cxBtnDel, &QPushButton::clicked, this, [this] { runGuarded([this] { DelClick(); }); });
    connect(cxBtnEdit, &QPushButton::clicked, this,
            [this] { runGuarded([this] { EditClick(); }); });
    connect(cxBtnNote, &QPushButton::clicked, this,
            [this] { runGuarded([this] { NoteClick(); }); });

    m_moreMenu = new QMenu(this);
    m_mergeAction = m_moreMenu->addAction(mergeCaption);
    m_autoMergeAction = m_moreMenu->addAction(QStringLiteral("选项:点菜时相同菜品自动点在一起"));
    m_autoMergeAction->setCheckable(true);
    // mergeNewOnly is captured by value because the constructor's parameter is gone by the time
    // the menu is used; the work itself runs at once, so it may capture by reference.
    connect(m_mergeAction, &QAction::triggered, this,
            [this, mergeNewOnly] { runGuarded([&] { MergeSameLines(mergeNewOnly); }); });
    connect(m_autoMergeAction, &QAction::toggled, this, [this](bool on) { SetAutoMerge(on); });
    // The menu opens from a point 38 pixels above the button's top edge.
    connect(cxBtnMore, &QPushButton::clicked, this,
            [this] { m_moreMenu->popup(cxBtnMore->mapToGlobal(QPoint(0, -38))); });

    // Ends the lock showEvent sets. Both halves, the flag and the disabled window, must be
    // released together, or the window would stay deaf to keys or to taps.
    TimerLockDishTab.setSingleShot(true);
    TimerLockDishTab.setInterval(600);
    connect(&TimerLockDishTab, &QTimer::timeout, this, [this] {
        m_locked = false;
        setEnabled(true);
    });
    // After a dish's price has stood on the pole display for 2.2 seconds, the bill's total takes
    // its place. AddProduct starts the timer again with each dish, so quick orders do not flicker
    // between price and total.
    TimerPosDisplay.setSingleShot(true);
    TimerPosDisplay.setInterval(2200);
    connect(&TimerPosDisplay, &QTimer::timeout, this,
            [this] { ShowPole(PoleTotal(), QStringLiteral("#,0.00"), 50); });

    AddKey(QKeySequence(Qt::ALT | Qt::Key_1), [this] { m_pageTabs->setCurrentIndex(0); });
    AddKey(QKeySequence(Qt::ALT | Qt::Key_2), [this] {
        m_pageTabs->setCurrentIndex(1);
        cxTextSearch->setFocus();
    });
    AddKey(QKeySequence(Qt::ALT | Qt::Key_3), [this] { cxTableViewDiningBill->setFocus(); });
    AddKey(QKeySequence(Qt::Key_Escape), [this] { close(); });
    AddKey(QKeySequence(Qt::Key_F1), [this] {
        m_pageTabs->setCurrentIndex(1);
        AddSelectedTile(false);
    });
    AddKey(QKeySequence(Qt::Key_F2), [this] {
        m_pageTabs->setCurrentIndex(1);
        AddSelectedTile(true);
    });

    // Any change of the model that moves the totals arrives here, so code that edits lines through
    // the model need not remember to refresh them.
    connect(m_model, &TDiningBillLineModel::TotalsChanged, this,
            [this] { runGuarded([this] { CalcTotals(false); }); });
}

TfmDiningOrderForm::~TfmDiningOrderForm() = default;

// The width is measured without the "&", which marks the shortcut letter and is not drawn. A
// caption 20 pixels wide gives 36 with its margin and is raised to 44; one of 60 gives 76.
QPushButton* TfmDiningOrderForm::TouchButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumHeight(44);
    // As narrow as its caption allows on a narrow screen, never narrower
    // than a finger.
    b->setMinimumWidth(std::max(
        44, b->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&'))) + 16));
    // Without focus of its own a button leaves the keyboard where it was, so the search box or the
    // bill view goes on receiving keys after a tap.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void TfmDiningOrderForm::AddKey(const QKeySequence& seq, std::function<void()> action)
{
    // The window's keys come before the focused control's.
    auto* shortcut = new QShortcut(seq, this);
    shortcut->setContext(Qt::WindowShortcut);
    // The action is moved into the connection, as it must outlive this call. The lock is tested
    // when the key is pressed, so keys typed while the window is opening are dropped, not kept for
    // later.
    connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
        if (!m_locked)
            runGuarded(action);
    });
}

// The four line buttons come first and the caller's follow in the order given. The layout has no
// parent yet: the caller must add it to one, which then owns it.
QHBoxLayout* TfmDiningOrderForm::LineButtonRow(const QList<QPushButton*>& extra)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {cxBtnEdit, cxBtnAddNum, cxBtnDelNum, cxBtnDel})
        row->addWidget(b);
    for (QPushButton* b : extra)
        row->addWidget(b);
    return row;
}

// Builds both ways of finding a dish and returns them as one widget for the caller to place. The
// tab bar leads and the stack follows, so a page is changed through m_pageTabs; setting m_pages
// directly would leave the wrong tab marked.
QWidget* TfmDiningOrderForm::DishPages()
{
    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    m_pageTabs = new QTabBar(right);
    m_pageTabs->addTab(QStringLiteral(" 按分类快速添加菜品(Alt-1) "));
    m_pageTabs->addTab(QStringLiteral(" 按简拼添加菜品(Alt-2) "));
    m_pages = new QStackedWidget(right);
    column->addWidget(m_pageTabs);
    column->addWidget(m_pages, 1);
    connect(m_pageTabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    DishTabProduct = new TDishTab(right);
    // The stack's pages must be added in the order of the tabs, as the two are linked by index
    // alone: 0 is the category page, 1 the search page.
    m_pages->addWidget(DishTabProduct);
    connect(DishTabProduct, &TDishTab::OnDishItemClick, this,
            [this](TDishItem* item, Qt::MouseButton) {
                if (!item)
                    return;
                // DishTapped runs even when AddProduct added nothing, since AddProduct returns no
                // result and keeps its errors to itself.
                runGuarded([&] {
                    AddProduct(item->DishID, false);
                    DishTapped();
                });
            });

    auto* searchPage = new QWidget(right);
    auto* search = new QVBoxLayout(searchPage);
    auto* searchRow = new QHBoxLayout;
    cxTextSearch = new QLineEdit(searchPage);
    // The filter lets the arrow keys and Enter work on the tiles while the cursor stays in the
    // search box.
    cxTextSearch->installEventFilter(this);
    searchRow->addWidget(new QLabel(QStringLiteral("(拼音首字母或编码)"), searchPage));
    searchRow->addWidget(cxTextSearch, 1);
    search->addLayout(searchRow);
    lblCurrentDish = new TqmElidedLabel(searchPage);
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    search->addWidget(lblCurrentDish);
    DishGridViewSearch = new TDishGridView(searchPage);
    search->addWidget(DishGridViewSearch, 1);
    auto* addRow = new QHBoxLayout;
    cxBtnAddOne = TouchButton(QStringLiteral("点一份(F1)"), searchPage);
    cxBtnAddMulti = TouchButton(QStringLiteral("点多份(F2)"), searchPage);
    addRow->addWidget(cxBtnAddOne);
    addRow->addWidget(cxBtnAddMulti);
    search->addLayout(addRow);
    m_pages->addWidget(searchPage);
    connect(cxBtnAddOne, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddSelectedTile(false); }); });
    connect(cxBtnAddMulti, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddSelectedTile(true); }); });
    // Each change of the text filters the tiles and selects the first one left, so Enter or F1
    // orders the top match without a tap.
    connect(cxTextSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        runGuarded([&] {
            DishGridViewSearch->Filter(text);
            SelectSearchTile(0);
        });
    });
    connect(DishGridViewSearch, &TDishGridView::OnItemSelect, this,
            [this](TGridItemView*, int index) {
                // Selecting a tile allows the double tap to order. On a tile not yet selected the
                // first tap only selects and the double tap orders once; on a selected tile the
                // first tap orders and takes the permission away, so a double tap again gives one
                // order.
                FCanDoubleClick = true;
                if (TDishGridItem* dish = DishGridViewSearch->DishAt(index))
                    lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
            });
    connect(DishGridViewSearch, &TDishGridView::OnItemClick, this,
            [this](TGridItemView* item, Qt::MouseButton) {
                // The release that ends a double tap was handled by the double tap.
                if (FCancelClick) {
                    FCancelClick = false;
                    return;
                }
                // The grid tells of a tap before it selects the tapped tile: a
                // tap on a tile that is not the selected one only selects it.
                if (!item || item != DishGridViewSearch->SelectItem())
                    return;
                // The tap ordered the dish; the double tap it may start does not
                // order it again.
                FCanDoubleClick = false;
                runGuarded([this] { AddSelectedTile(false); });
            });
    connect(DishGridViewSearch, &TDishGridView::OnItemDoubleClick, this,
            [this](TGridItemView*, Qt::MouseButton) {
                // The double tap comes before the release that ends it, and that release is told
                // as another tap. The mark makes OnItemClick drop it, whether or not the double
                // tap ordered.
                FCancelClick = true;
                if (FCanDoubleClick) {
                    FCanDoubleClick = false;
                    runGuarded([this] { AddSelectedTile(false); });
                }
            });
    return right;
}

// The quantity a dish starts with before the dialog may change it: one portion, whatever the
// product's row holds.
double TfmDiningOrderForm::StartQuantity(TqmDataSet&) const
{
    return 1;
}

QString TfmDiningOrderForm::DishName(TqmDataSet& product) const
{
    return product.AsString(QStringLiteral("Name"));
}

// Fills both outputs together, so that a new line's discounted price always belongs to the
// discount it shows. AddProduct works out the line's amount from this price, so it must be called
// first.
void TfmDiningOrderForm::NewLineDiscount(const QString& productID, TqmCurrency price,
                                         double& discount, TqmCurrency& discountPrice) const
{
    discount = TDiningServiceHelper::GetProductDiscountByID(productID);
    discountPrice = TDiningBillLineModel::DiscountPriceOf(price, discount);
}

void TfmDiningOrderForm::InitForm()
{
    TqmEntityForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTableViewDiningBill);
}

// Clears no data here; it only gives the keyboard to the page in front, the search box on page 1
// and the dish tiles otherwise.
bool TfmDiningOrderForm::ClearEntity()
{
    if (m_pages->currentIndex() == 1)
        cxTextSearch->setFocus();
    else
        DishTabProduct->setFocus();
    return false;
}

// With the limits gone, RestQty answers -1 for every dish until LoadSoldOut has run again.
void TfmDiningOrderForm::ReleaseEntityData()
{
    TqmEntityForm::ReleaseEntityData();
    FProductOutItems.clear();
}

TqmMsgPromptParam TfmDiningOrderForm::GetClosePromptParam()
{
    TqmMsgPromptParam param;
    param.PromptType = TqmMsgPromptType::mprOnlyExit;
    param.PromptMsg = QStringLiteral("你已经修改了消费信息，退出将丢失这些修改！");
    param.CloseBtnCaption = m_closeCaption;
    return param;
}

void TfmDiningOrderForm::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningBill");
}

void TfmDiningOrderForm::FormClose(TqmCloseAction& action)
{
    TqmEntityForm::FormClose(action);
    // Saved at closing because the tab's index is not stored as the cashier switches pages; the
    // merge option is, by SetAutoMerge.
    SaveStationOptions();
    // Takes the last dish off the guests' screen, which would otherwise go on showing it after the
    // window is gone.
    if (TqmAppEnv::getAppEnv()->IsSecondDiningInfo)
        if (TfmSecondDisplay* screen = TfmSecondDisplay::GetForm())
            screen->ClearProduct();
}

// Answers null when the station does not show dishes to the guests, and an empty product when the
// row is not on the bill, such as -1 for no focus. A caller can thus tell "show nothing" from
// "show a blank".
std::unique_ptr<TqmFacePlay::TProduct> TfmDiningOrderForm::SecondDisplayProduct(int row) const
{
    if (!TqmAppEnv::getAppEnv()->IsSecondDiningInfo)
        return nullptr;
    auto product = std::make_unique<TqmFacePlay::TProduct>();
    if (row >= 0 && row < m_model->LineCount()) {
        const TBillLine& l = m_model->Line(row);
        product->ProductID = l.ProductID;
        product->Name = l.Caption;
        product->UnitName = l.UnitName;
        product->Qty = l.Quantity;
        product->Amount = l.Amount;
    }
    return product;
}

// Takes over the product. If there is no second screen it is simply destroyed here, so the caller
// needs no test of its own.
void TfmDiningOrderForm::ShowOnSecondDisplay(std::unique_ptr<TqmFacePlay::TProduct> product)
{
    if (TfmSecondDisplay* screen = TfmSecondDisplay::GetForm())
        screen->DisplayProduct(std::move(product));
}

// Answers true when no line asks for more than is left. Errors of the read are not caught here and
// reach the caller, so a failed read is never taken for a passed check.
bool TfmDiningOrderForm::CheckSoldOutLimits()
{
    // Old hints go first, so a line corrected since the last check loses its mark.
    qmValidate->ClearAll();
    // The limits are read again rather than taken from FProductOutItems, which is only as fresh as
    // the last LoadSoldOut.
    const TOutDiningItems limits = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    const QList<int> rows = m_model->OverSoldRows(limits);
    for (int row : rows) {
        const QString productID = m_model->Line(row).ProductID;
        // The rest is kept in the product's smallest unit, so it is shown with that unit's name
        // and not with the unit the line was ordered in.
        const QString text = QStringLiteral("本菜品已超卖，目前剩余可卖数为") + QLatin1Char('"') +
                             TDiningBillLineModel::QtyText(limits.value(productID).RestQtyMin) +
                             TProductService::GetMinUnitName(productID) + QLatin1Char('"');
        qmValidate->AddCellHint(cxTableViewDiningBill, row, TDiningBillLineModel::ColProduct, text);
        qmValidate->AddCellHint(cxTableViewDiningBill, row, TDiningBillLineModel::ColQty, text);
    }
    return rows.isEmpty();
}

// The limits must come first: both tile loaders ask RestQty for each dish and would otherwise show
// old figures or none. Each step tells its own errors, so one that fails does not stop the others.
void TfmDiningOrderForm::LoadDishData()
{
    LoadSoldOut();
    LoadDishTabs();
    LoadSearchDishes();
    LoadLineStatuses();
}

void TfmDiningOrderForm::LoadSoldOut()
{
    try {
        // The table is replaced only when the read succeeds; after an error the earlier limits
        // stay in use.
        FProductOutItems = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningOrderForm::LoadLineStatuses()
{
    try {
        // The texts are gathered in full before the model gets them, so a read that breaks off
        // halfway leaves the model's present texts alone.
        QHash<QString, QString> texts;
        TqmDataSetPtr statuses = TCommonService::GetEnum(QStringLiteral("DINING_LINE_STATUS"));
        for (statuses->First(); !statuses->Eof(); statuses->Next())
            texts.insert(statuses->AsString(QStringLiteral("EnumKey")),
                         statuses->AsString(QStringLiteral("EnumValue")));
        m_model->SetStatusTexts(texts);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningOrderForm::LoadStationOptions()
{
    const TqmAppSettingInfo& setting = TqmAppEnv::getAppEnv()->AppSettingInfo;
    {
        // Setting the check mark would send toggled, and SetAutoMerge would write the value just
        // read back to the settings.
        const QSignalBlocker block(m_autoMergeAction);
        m_autoMergeAction->setChecked(setting.IsDiningMergeItem());
    }
    const int page = setting.DiningTabIndex();
    // A stored index that fits neither page is ignored and the tab in front stays.
    if (page == 0 || page == 1)
        m_pageTabs->setCurrentIndex(page);
}

void TfmDiningOrderForm::SaveStationOptions()
{
    TqmGuarded(this, [&] {
        TqmAppEnv::getAppEnv()->AppSettingInfo.SetDiningTabIndex(m_pageTabs->currentIndex());
    });
}

void TfmDiningOrderForm::showEvent(QShowEvent* event)
{
    TqmEntityForm::showEvent(event);
    // The focus is given before the window is disabled, since a disabled widget does not take it.
    if (m_pages->currentIndex() == 1)
        cxTextSearch->setFocus();
    // The tap that opened the window must not land on a dish.
    m_locked = true;
    // Disabling stops the taps, while m_locked stops the keys in AddKey, keyPressEvent and
    // eventFilter. Both last 600 milliseconds and begin anew each time the window is shown.
    setEnabled(false);
    TimerLockDishTab.start();
}

// Answers how much of a dish is left in its selling unit, or -1 when the dish has no limit. With
// 24 left in the smallest unit and a factor of 12 the answer is 2; a factor of 0 gives 24
// undivided, which avoids a division by zero.
double TfmDiningOrderForm::RestQty(const QString& productID) const
{
    const auto item = FProductOutItems.constFind(productID);
    if (item == FProductOutItems.cend())
        return -1;
    return item->UNFactor > 0 ? item->RestQtyMin / item->UNFactor : item->RestQtyMin;
}

void TfmDiningOrderForm::LoadDishTabs()
{
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    try {
        // The old tiles go before the read, so after an error the page holds only the groups and
        // dishes added up to that point.
        DishTabProduct->Clear();
        TqmDataSetPtr roots = TProductCategoryService::GetRootCategory();
        // The read answers nothing when the book could not be read.
        if (!roots)
            throw TqmException(QStringLiteral("菜品类别没有读取成功!"));
        for (roots->First(); !roots->Eof(); roots->Next()) {
            const QString categoryID = roots->AsString(QStringLiteral("CategoryID"));
            DishTabProduct->AddGroup(categoryID, roots->AsString(QStringLiteral("Name")));
            TqmDataSetPtr dishes = TProductService::GetProductAllByCategoryID(categoryID);
            for (dishes->First(); !dishes->Eof(); dishes->Next()) {
                const QString id = dishes->AsString(QStringLiteral("ProductID"));
                DishTabProduct->AddItem(categoryID, id, dishes->AsString(QStringLiteral("Code")),
                                        dishes->AsString(QStringLiteral("Name")),
                                        dishes->AsString(QStringLiteral("UnitName")),
                                        dishes->AsCurrency(QStringLiteral("RetailPrice")),
                                        RestQty(id));
            }
        }
        DishTabProduct->RefreshGroupName();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningOrderForm::LoadSearchDishes()
{
    DishGridViewSearch->Clear();
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    try {
        TqmDataSetPtr dishes = TProductService::GetDishProductAll(QString(), false, -1);
        QList<int> rows;
        for (int r = 0; r < dishes->RecordCount(); ++r)
            rows.append(r);
        const int category = dishes->FieldIndex(QStringLiteral("CategoryCode"));
        // Orders row numbers, not the data: ValueAt reads any row without moving the current one.
        // The stable sort keeps the read order within a category, so codes 02, 01, 02, 01 give
        // rows 1, 3, 0, 2. Codes compare as text, which puts "10" before "2".
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return VarToString(dishes->ValueAt(a, category)) <
                   VarToString(dishes->ValueAt(b, category));
        });
        for (int r : rows) {
            // Records count from 1, while the row numbers here count from 0.
            dishes->SetRecNo(r + 1);
            const QString id = dishes->AsString(QStringLiteral("ProductID"));
            DishGridViewSearch->AddItemData(TDishGridItem::AddItem(
                id, dishes->AsString(QStringLiteral("Name")),
                dishes->AsString(QStringLiteral("Code")),
                dishes->AsString(QStringLiteral("CategoryName")),
                dishes->AsString(QStringLiteral("UnitName")),
                dishes->AsString(QStringLiteral("PinyinColumn")),
                dishes->AsCurrency(QStringLiteral("DefaultRetailPrice")), RestQty(id)));
        }
        DishGridViewSearch->Refresh();
        SelectSearchTile(0);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningOrderForm::ShowPole(TqmCurrency value, const QString& format, quint8 indicator)
{
    // FPosDisplay is null on a station whose display setting could not be read, so every use goes
    // through this test.
    if (FPosDisplay && FPosDisplay->IsOpen())
        FPosDisplay->ShowText(FormatFloat(format, value.ToDouble()), indicator);
}

int TfmDiningOrderForm::FocusedLine() const
{
    return TDiningBillLineModel::LineRowOf(cxTableViewDiningBill->currentIndex());
}

// The first number is the bill line, the second the side dish within it. The second is negative
// when the line itself has the focus, and the first when nothing has.
std::pair<int, int> TfmDiningOrderForm::focusedRows() const
{
    const QModelIndex current = cxTableViewDiningBill->currentIndex();
    return {TDiningBillLineModel::LineRowOf(current), TDiningBillLineModel::AssembleRowOf(current)};
}

// Moving the current index also fires currentChanged, so the buttons and FocusChanged follow
// without a further call.
void TfmDiningOrderForm::FocusLine(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    cxTableViewDiningBill->setCurrentIndex(index);
    cxTableViewDiningBill->scrollTo(index);
}

// On an empty bill there is still no focus afterwards, so callers must test the line again before
// using it.
void TfmDiningOrderForm::EnsureFocusedLine()
{
    if (FocusedLine() < 0 && m_model->LineCount() > 0)
        FocusLine(0);
}

// Locks only the four buttons that change quantity or remove a row; the note button stays usable,
// as notes belong to the whole line.
void TfmDiningOrderForm::SetAssembleEditLocked(bool locked)
{
    for (QPushButton* b : {cxBtnEdit, cxBtnAddNum, cxBtnDelNum, cxBtnDel})
        b->setEnabled(!locked);
}

void TfmDiningOrderForm::updateButtonsForFocus()
{
    const auto [line, side] = focusedRows();
    if (side < 0)
        SetAssembleEditLocked(false);
    else
        SetAssembleEditLocked(!m_model->IsAssembleChangeable(line, side));
}

// Serves Enter, F1, F2, the two buttons and the taps on the search page. With no tile selected it
// does nothing.
void TfmDiningOrderForm::AddSelectedTile(bool isMulti)
{
    TDishGridItem* dish = DishGridViewSearch->DishAt(DishGridViewSearch->SelectItemIndex());
    if (!dish)
        return;
    AddProduct(dish->ItemID, isMulti);
    cxTextSearch->setFocus();
    // With the whole text selected, the next letters typed replace the last search.
    cxTextSearch->selectAll();
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
}

void TfmDiningOrderForm::SelectSearchTile(int index)
{
    // An index off either end is ignored, so Left on the first tile and Right on the last leave
    // the selection where it is. The same test covers a search that matches nothing.
    if (index < 0 || index >= DishGridViewSearch->ItemCount())
        return;
    DishGridViewSearch->SetSelectItemIndex(index);
    if (TDishGridItem* dish = DishGridViewSearch->DishAt(index))
        lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
}

void TfmDiningOrderForm::SetAutoMerge(bool on)
{
    // The choice holds for this run even where the station's settings
    // cannot be written; the cashier is told why it will not last.
    TqmGuarded(this, [&] { TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(on); });
    // When the menu itself was toggled the mark already agrees and nothing happens. For a call
    // from elsewhere the mark is brought in line with signals blocked, or it would call this
    // method again.
    if (m_autoMergeAction->isChecked() != on) {
        const QSignalBlocker block(m_autoMergeAction);
        m_autoMergeAction->setChecked(on);
    }
}

// Up to the merge or append nothing on the bill is touched, so each early return, including a
// cancelled dialog, leaves it unchanged. isMulti asks for the dialog even where the dish does not
// need it.
void TfmDiningOrderForm::AddProduct(const QString& productID, bool isMulti)
{
    if (!CanAddDishes())
        return;
    // A dish with nothing left today is not offered again, and says nothing.
    const auto limit = FProductOutItems.constFind(productID);
    // The rest is a double, so anything closer to zero than a millionth counts as nothing left. A
    // dish missing from the table has no limit and passes.
    if (limit != FProductOutItems.cend() && std::abs(limit->RestQtyMin) < 0.000001)
        return;
    // Errors are told here and go no further, so the caller carries on: AddSelectedTile, for one,
    // still returns the cursor to the search box.
    try {
        TqmDataSetPtr view = TProductService::GetProductViewByID(productID);
        if (!view || view->IsEmpty())
            return;
        TDishDialogRequest request;
        request.ProductID = productID;
        request.UnitID = view->AsString(QStringLiteral("DefaultUnitID"));
        request.Price = view->AsCurrency(QStringLiteral("RetailPrice")).ToDouble();
        QString unitName = view->AsString(QStringLiteral("UnitName"));
        request.Quantity = StartQuantity(*view);
        request.IsTempProduct = view->AsBoolean(QStringLiteral("IsTempProduct"));
        // Tested as soon as the product's row shows a temporary dish, so nobody fills in the
        // dialog only to be refused afterwards.
        if (request.IsTempProduct && !hasPermission(QStringLiteral("_DINING_TEMP_PRODUCT"))) {
            showMessage(QStringLiteral("抱歉，您没有点临时菜的权限！"));
            return;
        }
        request.IsCurrentPrice = view->AsBoolean(QStringLiteral("IsCurrentPrice"));
        request.IsPackage = view->AsBoolean(QStringLiteral("IsPackage"));
        request.IsMulti = isMulti;
        // True for a set meal whose side dishes are not all fixed as needed; such a meal opens the
        // dialog even for a single portion.
        const bool optional =
            request.IsPackage && !TProductService::GetProductAssembleIsNeeded(productID);
        QList<TAssemble> assembles;
        // The dialog works on the local list through this pointer, which stays null for a dish
        // that is no set meal. The list must therefore live until the lines are filled below.
        if (request.IsPackage)
            request.Assembles = &assembles;
        // A plain dish ordered once goes straight to the bill. More portions, a price set at
        // ordering or a choice of side dishes need the dialog, which starts from the default side
        // dishes when there is a choice.
        if (isMulti || request.IsCurrentPrice || optional) {
            if (optional)
                assembles = TDiningBillLineModel::DefaultAssembles(productID);
            if (!dishDialog()(this, request))
                return;
            // The dialog may have changed the unit, so the name read from the product's row may no
            // longer fit.
            unitName = TProductService::GetUnitName(request.UnitID);
        }

        TBillLine dish;
        dish.ProductID = productID;
        dish.UnitID = request.UnitID;
        dish.UnitName = unitName;
        // A factor below 1 is raised to 1, so a unit without a usable factor counts as the
        // smallest unit.
        dish.UnitFactor = qMax(1, TProductService::GetUnitFactor(request.UnitID));
        dish.ProductNameOrig = request.IsTempProduct && !request.TempName.isEmpty()
                                   ? request.TempName
                                   : DishName(*view);
        dish.Price = TqmCurrency::FromDouble(request.Price);
        dish.Quantity = request.Quantity;
        dish.Notes = request.Notes;
        TqmCurrency shownPrice = dish.Price;
        const int into =
            m_model->FindMergeLine(dish, TqmAppEnv::getAppEnv()->AppSettingInfo.IsDiningMergeItem(),
                                   FocusedLine(), optional);
        // The found line takes the new portions: 2 on the line and 1 ordered make 3. It keeps its
        // own price, which is also the one shown on the pole. No line is added, so the limit on
        // lines does not apply.
        if (into >= 0) {
            FocusLine(into);
            m_model->SetLineQty(into, m_model->Line(into).Quantity + dish.Quantity);
            shownPrice = m_model->Line(into).Price;
        } else {
            // A bill is bounded as a whole, wherever its lines are added.
            if (m_model->LineCount() >= TDiningService::MaxBillLines) {
                showMessage(TDiningService::BillFullMessage());
                return;
            }
            NewLineDiscount(productID, dish.Price, dish.Discount, dish.DiscountPrice);
            // The amount follows the discounted price, not the full one: a dish of 30 discounted
            // to 24 gives 48 for two portions.
            dish.Amount = dish.DiscountPrice * dish.Quantity;
            // A dish of its own discount setting takes no further discount.
            double ownDiscount = 10;
            // Set only when the dish has a setting of its own and its value is at least 10. A
            // setting of 8 leaves the flag off, and so does having no setting, whatever
            // ownDiscount starts with.
            dish.IsNoDiscount =
                TDiningServiceHelper::IsSettingProductDiscountByID(productID, ownDiscount) &&
                ownDiscount >= 10;
            dish.OrderedAt = TqmClock::Now();
            dish.StatusID = TDiningService::LineServeNow;
            dish.IsCurrentPrice = request.IsCurrentPrice;
            dish.IsTempProduct = request.IsTempProduct;
            dish.IsPackage = request.IsPackage;
            // The line must be on the bill before its side dishes, which are attached by its row
            // number. A meal without a choice gets its defaults now; one with a choice keeps the
            // list the dialog left.
            const int row = m_model->AppendLine(dish);
            if (dish.IsPackage) {
                if (!optional)
                    assembles = TDiningBillLineModel::DefaultAssembles(productID);
                m_model->FillAssembleLines(row, assembles);
            }
            FocusLine(row);
        }
        CalcTotals(false);
        ShowPole(shownPrice, QStringLiteral("#.00"), 49);
        TimerPosDisplay.start();
        TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

// Sends "+", "-" and the quantity button to the line or to the side dish in focus. With nothing
// focused the first line is used; on an empty bill neither function is called. The totals are
// worked out afterwards even if the row refused the change.
void TfmDiningOrderForm::onFocusedRow(const std::function<void(int line)>& onLine,
                                      const std::function<void(int line, int side)>& onSide)
{
    EnsureFocusedLine();
    const auto [line, side] = focusedRows();
    if (line < 0)
        return;
    if (side >= 0) {
        // Only the side dishes the guest may change take "+", "-" and the
        // quantity; the others come with the set meal as they are.
        if (m_model->IsAssembleChangeable(line, side))
            onSide(line, side);
    } else {
        onLine(line);
    }
    CalcTotals(true);
}

void TfmDiningOrderForm::AddNumClick()
{
    onFocusedRow([this](int line) { m_model->IncreaseLine(line); },
                 [this](int line, int side) { m_model->IncreaseAssemble(line, side); });
}

void TfmDiningOrderForm::DelNumClick()
{
    onFocusedRow(
        [this](int line) {
            QString message;
            // The model decides whether a line may shrink. A refusal without a message passes
            // silently.
            if (m_model->DecreaseLine(line, &message) == TBillLineDecrease::Refused &&
                !message.isEmpty())
                showMessage(message);
        },
        [this](int line, int side) { m_model->DecreaseAssemble(line, side); });
}

void TfmDiningOrderForm::EditClick()
{
    onFocusedRow(
        [this](int line) {
            // A copy, not a reference: the line is changed below, and the old name is still needed
            // for the comparison after that.
            const TBillLine l = m_model->Line(line);
            double qty = l.Quantity;
            TqmCurrency price = l.Price;
            QString unitID = l.UnitID;
            QString name = l.ProductNameOrig;
            // The dialog keeps the quantity at or above what the kitchen has:
            // that is given back by a return, never by typing less.
            if (!TfmDiningItemEdit::LoadItemEdit(l.ProductID, qty, price, l.IsCurrentPrice,
                                                 l.IsTempProduct, EditFloor(l), unitID, name))
                return;
            m_model->SetLineQtyPriceUnit(line, unitID, TProductService::GetUnitName(unitID),
                                         TProductService::GetUnitFactor(unitID), price, qty);
            // Only a temporary dish carries a name typed by the cashier, and it is written only if
            // it really changed.
            if (l.IsTempProduct && name != l.ProductNameOrig)
                m_model->SetLineName(line, name);
            FocusChanged();
        },
        [this](int line, int side) {
            const TBillAssembleRow& a = m_model->Line(line).Assembles.at(side);
            double qty = a.Quantity;
            // The side dish's price is the set meal's: shown, not changed.
            TqmCurrency price = a.Price;
            QString noUnit;
            QString noName;
            // The unit and name are fillers the dialog's parameters require; what comes back in
            // them is dropped. Only the quantity is stored, and its floor is 0.
            if (TfmDiningItemEdit::LoadItemEdit(a.ProductID, qty, price, false, false, 0, noUnit,
                                                noName))
                m_model->SetAssembleQty(line, side, -1, qty);
        });
}

// The note goes to the bill line even when one of its side dishes has the focus. The totals are
// left alone, as a note changes no amount.
void TfmDiningOrderForm::NoteClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    QString notes = m_model->Line(row).Notes;
    if (!TfmDiningItemNote::LoadItemNote(m_model->Line(row).Caption, notes))
        return;
    m_model->SetLineNotes(row, notes);
    FocusChanged();
}

// Removes a single side dish or the whole line, depending on the focus. The button is disabled by
// updateButtonsForFocus while a side dish the guest may not change is focused. For a line the
// model may refuse, and its reason is shown.
void TfmDiningOrderForm::DelClick()
{
    EnsureFocusedLine();
    const auto [line, side] = focusedRows();
    if (line < 0)
        return;
    if (side >= 0) {
        m_model->RemoveAssemble(line, side);
    } else {
        QString message;
        if (!m_model->DeleteLine(line, &message))
            showMessage(message);
    }
    CalcTotals(true);
}

void TfmDiningOrderForm::MergeSameLines(bool newOnly)
{
    m_model->MergeSameLines(newOnly);
    CalcTotals(false);
}

void TfmDiningOrderForm::keyPressEvent(QKeyEvent* event)
{
    if (m_locked) {
        // Accepting the event ends it here; otherwise it would travel on to a parent widget.
        event->accept();
        return;
    }
    TqmEntityForm::keyPressEvent(event);
}

bool TfmDiningOrderForm::eventFilter(QObject* watched, QEvent* event)
{
    // Keys during the opening lock are swallowed for both watched widgets, the search box and the
    // bill view's viewport.
    if (event->type() == QEvent::KeyPress && m_locked)
        return true;
    if (watched == cxTextSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int selected = DishGridViewSearch->SelectItemIndex();
        switch (key->key()) {
        case Qt::Key_Up:
            if (selected > 0)
                DishGridViewSearch->MoveSelectRow(-1);
            // The key is used up even on the first tile.
            return true;
        case Qt::Key_Down:
            DishGridViewSearch->MoveSelectRow(1);
            return true;
        case Qt::Key_Left:
            // Left belongs to the text until the cursor stands at its start with nothing selected;
            // only then does it move to the previous tile. Right works the same way at the end:
            // after typing "gb" it goes to the next tile at once, while Left still moves the
            // cursor.
            if (cxTextSearch->cursorPosition() == 0 && !cxTextSearch->hasSelectedText()) {
                SelectSearchTile(selected - 1);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (cxTextSearch->cursorPosition() == cxTextSearch->text().size() &&
                !cxTextSearch->hasSelectedText()) {
                SelectSearchTile(selected + 1);
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            AddSelectedTile(false);
            return true;
        default:
            break;
        }
    }
    return TqmEntityForm::eventFilter(watched, event);
}

// Slots and timers call through this because Qt does not support exceptions thrown out of a
// handler into its event loop. Only std::exception and classes derived from it are caught.
void TfmDiningOrderForm::runGuarded(const std::function<void()>& work)
{
    // Nothing the cashier does may take the window down: an error is told
    // and the lines stay as they were.
    try {
        work();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningOrderForm::showMessage(const QString& text)
{
    TqmWindows::GetWindows().ShowMessage(text, this);
}

bool TfmDiningOrderForm::hasPermission(const QString& code) const
{
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    // With nobody logged in the answer is no, and the null user is never passed on.
    return user && TUserLoginService::HasPermission(*user, code);
}

// Replaces the dish dialog for all windows of the process, not just one. An empty function brings
// the program's own dialog back, so dishDialog never holds one that cannot be called.
void TfmDiningOrderForm::SetDishDialog(TDishDialog dialog)
{
    dishDialog() = dialog ? std::move(dialog) : TDishDialog(programDishDialog);
}
