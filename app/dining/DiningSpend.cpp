#include "DiningSpend.h"

#include "CommonFunc.h"
#include "DiningItemCurrentPrice.h"
#include "DiningItemEdit.h"
#include "DiningItemGive.h"
#include "DiningItemNote.h"
#include "DiningItemReturn.h"
#include "DiningProductChangeTable.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "PosDisplay.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmDishTab.h"
#include "qmFacePlay.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The dish dialog of the program: price, portions, unit, the temporary
// dish's name, notes and the set meal's side dishes.
bool programDishDialog(QWidget*, TDishDialogRequest& request)
{
    TqmCurrency price = TqmCurrency::FromDouble(request.Price);
    if (!TfmDiningItemCurrentPrice::LoadItemEdit(
            request.ProductID, request.IsCurrentPrice, request.IsTempProduct, price,
            request.Quantity, request.UnitID, request.TempName, request.Notes, request.Assembles))
        return false;
    request.Price = price.ToDouble();
    return true;
}

TfmDiningSpend::TDishDialog& dishDialog()
{
    static TfmDiningSpend::TDishDialog dialog = programDishDialog;
    return dialog;
}

QPushButton* touchButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumHeight(44);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

QString TfmDiningSpend::ConflictMessage()
{
    return QStringLiteral("多人同时修改冲突：消费单在你打开增加消费窗口后已经被其他人修改，不能保存"
                          "，请重新打开窗口后再下单！");
}

void TfmDiningSpend::SetDishDialog(TDishDialog dialog)
{
    dishDialog() = dialog ? std::move(dialog) : TDishDialog(programDishDialog);
}

TfmDiningSpend::TfmDiningSpend()
{
    setWindowTitle(Caption);
    FPermissionID = PermissionCode;
    FSaveTipMessage = QStringLiteral("下单成功...");
    FCancelClick = false;
    FCanDoubleClick = false;
    try {
        FPosDisplay = TqmPosDisplay::CreateForStation();
    } catch (const std::exception&) {
        // A station without a readable display setting shows no prices.
    }
    m_model = new TDiningBillLineModel(this);
    m_model->SetCurrencySymbol(_CRY);
    buildWindow();

    TimerLockDishTab.setSingleShot(true);
    TimerLockDishTab.setInterval(600);
    connect(&TimerLockDishTab, &QTimer::timeout, this, [this] {
        m_locked = false;
        setEnabled(true);
    });
    TimerPosDisplay.setSingleShot(true);
    TimerPosDisplay.setInterval(2200);
    connect(&TimerPosDisplay, &QTimer::timeout, this,
            [this] { ShowPole(FExpendAmount - FDiscountAmount, QStringLiteral("#,0.00"), 50); });
    TimerPosDisplay.start();
}

TfmDiningSpend::~TfmDiningSpend() = default;

void TfmDiningSpend::buildWindow()
{
    resize(1024, 700);
    auto* root = new QVBoxLayout(this);

    // The bill's head.
    auto* head = new QHBoxLayout;
    dxLayoutItemCaption = new QLabel(this);
    dxItemWaiter = new QLabel(this);
    cxTextPersons = new QLineEdit(this);
    cxTextPersons->setReadOnly(true);
    cxTextPersons->setMaximumWidth(60);
    lblAllDiscount = new QLabel(this);
    head->addWidget(dxLayoutItemCaption);
    head->addWidget(dxItemWaiter);
    head->addWidget(new QLabel(QStringLiteral("人数:"), this));
    head->addWidget(cxTextPersons);
    head->addWidget(lblAllDiscount);
    head->addStretch();
    root->addLayout(head);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);

    // Left: the lines, their buttons, the tip and the totals.
    auto* left = new QVBoxLayout;
    body->addLayout(left, 3);
    cxTableViewDiningBill = new QTreeView(this);
    cxTableViewDiningBill->setModel(m_model);
    cxTableViewDiningBill->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTableViewDiningBill->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTableViewDiningBill->setRootIsDecorated(true);
    cxTableViewDiningBill->setAllColumnsShowFocus(true);
    cxTableViewDiningBill->setColumnWidth(TDiningBillLineModel::ColProduct, 200);
    cxTableViewDiningBill->setAccessibleDescription(QStringLiteral("<请添加菜品>"));
    cxTableViewDiningBill->viewport()->installEventFilter(this);
    left->addWidget(cxTableViewDiningBill, 1);
    connect(cxTableViewDiningBill, &QTreeView::doubleClicked, this,
            [this] { runGuarded([this] { EditClick(); }); });
    connect(cxTableViewDiningBill->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] {
                updateButtonsForFocus();
                UpdateReturnGiftButtons();
                ShowLineTip();
            });

    auto* lineButtons = new QHBoxLayout;
    cxBtnEdit = touchButton(QStringLiteral("数量(&Q)"), this);
    cxBtnAddNum = touchButton(QStringLiteral("+"), this);
    cxBtnDelNum = touchButton(QStringLiteral("-"), this);
    cxBtnDel = touchButton(QStringLiteral("删除(&S)"), this);
    cxBtnReturn = touchButton(QStringLiteral("退菜(&T)"), this);
    cxBtnGive = touchButton(QStringLiteral("赠菜(&Z)"), this);
    cxBtnMore = touchButton(QStringLiteral("更多..."), this);
    for (QPushButton* b :
         {cxBtnEdit, cxBtnAddNum, cxBtnDelNum, cxBtnDel, cxBtnReturn, cxBtnGive, cxBtnMore})
        lineButtons->addWidget(b);
    left->addLayout(lineButtons);
    auto* kitchenButtons = new QHBoxLayout;
    cxBtnNote = touchButton(QStringLiteral("做法(&F)"), this);
    cxBtnHold = touchButton(QStringLiteral("叫起(&J)"), this);
    cxBtnCall = touchButton(QStringLiteral("催菜(&C)"), this);
    cxBtnChangeTable = touchButton(QStringLiteral("转台(&R)"), this);
    for (QPushButton* b : {cxBtnNote, cxBtnHold, cxBtnCall, cxBtnChangeTable})
        kitchenButtons->addWidget(b);
    kitchenButtons->addStretch();
    left->addLayout(kitchenButtons);
    connect(cxBtnReturn, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ReturnClick(); }); });
    connect(cxBtnGive, &QPushButton::clicked, this,
            [this] { runGuarded([this] { GiveClick(); }); });
    connect(cxBtnNote, &QPushButton::clicked, this,
            [this] { runGuarded([this] { NoteClick(); }); });
    connect(cxBtnHold, &QPushButton::clicked, this,
            [this] { runGuarded([this] { HoldClick(); }); });
    connect(cxBtnCall, &QPushButton::clicked, this,
            [this] { runGuarded([this] { CallClick(); }); });
    connect(cxBtnChangeTable, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ChangeTableClick(); }); });
    buildHoldPopup();
    connect(cxBtnAddNum, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddNumClick(); }); });
    connect(cxBtnDelNum, &QPushButton::clicked, this,
            [this] { runGuarded([this] { DelNumClick(); }); });
    connect(cxBtnDel, &QPushButton::clicked, this, [this] { runGuarded([this] { DelClick(); }); });
    connect(cxBtnEdit, &QPushButton::clicked, this,
            [this] { runGuarded([this] { EditClick(); }); });

    m_moreMenu = new QMenu(this);
    m_mergeAction = m_moreMenu->addAction(QStringLiteral("合并") + QLatin1Char('"') +
                                          QStringLiteral("名称,价格") + QLatin1Char('"') +
                                          QStringLiteral("相同的菜品项(新点菜品)"));
    m_autoMergeAction = m_moreMenu->addAction(QStringLiteral("选项:点菜时相同菜品自动点在一起"));
    m_autoMergeAction->setCheckable(true);
    connect(m_mergeAction, &QAction::triggered, this,
            [this] { runGuarded([this] { MergeSameLines(true); }); });
    connect(m_autoMergeAction, &QAction::toggled, this, [this](bool on) { SetAutoMerge(on); });
    connect(cxBtnMore, &QPushButton::clicked, this,
            [this] { m_moreMenu->popup(cxBtnMore->mapToGlobal(QPoint(0, -38))); });

    cxTextTip = new QLineEdit(this);
    cxTextTip->setReadOnly(true);
    cxTextTip->setFocusPolicy(Qt::NoFocus);
    left->addWidget(cxTextTip);

    auto* totals = new QHBoxLayout;
    lblExpend = new QLabel(this);
    lblDiscount = new QLabel(this);
    lblAmount = new QLabel(this);
    totals->addWidget(new QLabel(QStringLiteral("消费:"), this));
    totals->addWidget(lblExpend);
    totals->addWidget(new QLabel(QStringLiteral("折扣:"), this));
    totals->addWidget(lblDiscount);
    totals->addWidget(new QLabel(QStringLiteral("金额:"), this));
    totals->addWidget(lblAmount);
    totals->addStretch();
    left->addLayout(totals);

    auto* notes = new QHBoxLayout;
    cxTextNotes = new QLineEdit(this);
    TqmLimitTextToColumn(cxTextNotes, QStringLiteral("DiningBill"), QStringLiteral("BillNotes"));
    auto* clearNotes = touchButton(QStringLiteral("清除"), this);
    connect(clearNotes, &QPushButton::clicked, cxTextNotes, &QLineEdit::clear);
    notes->addWidget(new QLabel(QStringLiteral("下单备注:"), this));
    notes->addWidget(cxTextNotes, 1);
    notes->addWidget(clearNotes);
    left->addLayout(notes);

    auto* actions = new QHBoxLayout;
    cxCheckPrintLog = new QCheckBox(QStringLiteral("消费记录打印(&O)"), this);
    cxCheckPrint = new QCheckBox(QStringLiteral("后厨打印(&P)"), this);
    cxBtnSave = touchButton(QStringLiteral("下单(F4)"), this);
    cxBtnSave->setToolTip(QStringLiteral("落单，通知厨房出菜"));
    cxBtnCustomerBill = touchButton(QStringLiteral("结帐(F5)"), this);
    cxBtnExit = touchButton(QStringLiteral("退出"), this);
    actions->addWidget(cxCheckPrintLog);
    actions->addWidget(cxCheckPrint);
    actions->addStretch();
    actions->addWidget(cxBtnSave);
    actions->addWidget(cxBtnCustomerBill);
    actions->addWidget(cxBtnExit);
    left->addLayout(actions);
    connect(cxBtnSave, &QPushButton::clicked, this,
            [this] { runGuarded([this] { SaveClick(); }); });
    connect(cxBtnCustomerBill, &QPushButton::clicked, this,
            [this] { runGuarded([this] { CustomerBillClick(); }); });
    connect(cxBtnExit, &QPushButton::clicked, this, [this] { runGuarded([this] { close(); }); });

    // Right: the dish tabs and the search.
    auto* right = new QVBoxLayout;
    body->addLayout(right, 4);
    m_pageTabs = new QTabBar(this);
    m_pageTabs->addTab(QStringLiteral(" 按分类快速添加菜品(Alt-1) "));
    m_pageTabs->addTab(QStringLiteral(" 按简拼添加菜品(Alt-2) "));
    m_pages = new QStackedWidget(this);
    right->addWidget(m_pageTabs);
    right->addWidget(m_pages, 1);
    connect(m_pageTabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    DishTabProduct = new TDishTab(this);
    m_pages->addWidget(DishTabProduct);
    connect(DishTabProduct, &TDishTab::OnDishItemClick, this,
            [this](TDishItem* item, Qt::MouseButton) {
                if (item)
                    runGuarded([&] { AddProduct(item->DishID, false); });
            });

    auto* searchPage = new QWidget(this);
    auto* search = new QVBoxLayout(searchPage);
    auto* searchRow = new QHBoxLayout;
    cxTextSearch = new QLineEdit(searchPage);
    cxTextSearch->installEventFilter(this);
    searchRow->addWidget(new QLabel(QStringLiteral("(拼音首字母或编码)"), searchPage));
    searchRow->addWidget(cxTextSearch, 1);
    search->addLayout(searchRow);
    lblCurrentDish = new QLabel(QStringLiteral("当前选择菜品:"), searchPage);
    search->addWidget(lblCurrentDish);
    DishGridViewSearch = new TDishGridView(searchPage);
    search->addWidget(DishGridViewSearch, 1);
    auto* addRow = new QHBoxLayout;
    cxBtnAddOne = touchButton(QStringLiteral("点一份(F1)"), searchPage);
    cxBtnAddMulti = touchButton(QStringLiteral("点多份(F2)"), searchPage);
    addRow->addWidget(cxBtnAddOne);
    addRow->addWidget(cxBtnAddMulti);
    search->addLayout(addRow);
    m_pages->addWidget(searchPage);
    connect(cxBtnAddOne, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddSelectedTile(false); }); });
    connect(cxBtnAddMulti, &QPushButton::clicked, this,
            [this] { runGuarded([this] { AddSelectedTile(true); }); });
    connect(cxTextSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        runGuarded([&] {
            DishGridViewSearch->Filter(text);
            SelectSearchTile(0);
        });
    });
    connect(DishGridViewSearch, &TDishGridView::OnItemSelect, this,
            [this](TGridItemView*, int index) {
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
                FCancelClick = true;
                if (FCanDoubleClick) {
                    FCanDoubleClick = false;
                    runGuarded([this] { AddSelectedTile(false); });
                }
            });

    // The window's keys come before the focused control's.
    const auto key = [this](const QKeySequence& seq, std::function<void()> action) {
        auto* shortcut = new QShortcut(seq, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (!m_locked)
                runGuarded(action);
        });
    };
    key(QKeySequence(Qt::ALT | Qt::Key_1), [this] { m_pageTabs->setCurrentIndex(0); });
    key(QKeySequence(Qt::ALT | Qt::Key_2), [this] {
        m_pageTabs->setCurrentIndex(1);
        cxTextSearch->setFocus();
    });
    key(QKeySequence(Qt::ALT | Qt::Key_3), [this] { cxTableViewDiningBill->setFocus(); });
    key(QKeySequence(Qt::Key_Escape), [this] { close(); });
    key(QKeySequence(Qt::Key_F12), [this] { close(); });
    key(QKeySequence(Qt::Key_F1), [this] {
        m_pageTabs->setCurrentIndex(1);
        AddSelectedTile(false);
    });
    key(QKeySequence(Qt::Key_F2), [this] {
        m_pageTabs->setCurrentIndex(1);
        AddSelectedTile(true);
    });
    key(QKeySequence(Qt::Key_F4), [this] { SaveClick(); });
    key(QKeySequence(Qt::Key_F5), [this] { CustomerBillClick(); });

    connect(m_model, &TDiningBillLineModel::TotalsChanged, this,
            [this] { runGuarded([this] { CalcTotals(false); }); });
}

// ---- the entity window's slots

void TfmDiningSpend::InitForm()
{
    TqmEntityForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextNotes);
    FDataChangeMonitor->AddMonitorItem(cxTableViewDiningBill);
}

bool TfmDiningSpend::ClearEntity()
{
    if (m_pages->currentIndex() == 1)
        cxTextSearch->setFocus();
    else
        DishTabProduct->setFocus();
    return false;
}

void TfmDiningSpend::FormCreate()
{
    const TqmAppSettingInfo& setting = TqmAppEnv::getAppEnv()->AppSettingInfo;
    {
        const QSignalBlocker block(m_autoMergeAction);
        m_autoMergeAction->setChecked(setting.IsDiningMergeItem());
    }
    const int page = setting.DiningTabIndex();
    if (page == 0 || page == 1)
        m_pageTabs->setCurrentIndex(page);
}

void TfmDiningSpend::runGuarded(const std::function<void()>& work)
{
    // Nothing the cashier does may take the window down: an error is told
    // and the lines stay as they were.
    try {
        work();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningSpend::showMessage(const QString& text)
{
    TqmWindows::GetWindows().ShowMessage(text, this);
}

bool TfmDiningSpend::hasPermission(const QString& code) const
{
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    return user && TUserLoginService::HasPermission(*user, code);
}

bool TfmDiningSpend::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(false);
    try {
        FProductOutItems = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    LoadDishTabs();
    LoadSearchDishes();
    LoadLineStatuses();
    // The header, the lines and their side dishes are what the save writes
    // back: a window that could not read them would save its empty grid over
    // the stored lines, those the kitchen has included. Their error goes to
    // the caller, which shows it, and the window does not open.
    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(entityID);
    if (!view || view->IsEmpty()) {
        FDataChangeMonitor->SetEnableMonitor(true);
        return false;
    }
    m_model->LoadBillLines(entityID);
    CalcTotals(true);
    FTableID = view->AsString(QStringLiteral("TableID"));
    m_tableCaption = QStringLiteral("餐台:") + view->AsString(QStringLiteral("TableCode")) +
                     QLatin1Char(' ') + view->AsString(QStringLiteral("TableName"));
    dxLayoutItemCaption->setText(m_tableCaption);
    const QString waiter = view->AsString(QStringLiteral("WaiterName"));
    dxItemWaiter->setVisible(!waiter.isEmpty());
    dxItemWaiter->setText(QStringLiteral("服务:") + waiter);
    FPersons = view->AsInteger(QStringLiteral("Persons"));
    cxTextPersons->setText(QString::number(FPersons));
    FTimeStamp = TDiningService::DataVersionBytes(view->Value(QStringLiteral("DataVersion")));
    const double allDiscount = TSettingServiceHelper::GetAllDiscount();
    lblAllDiscount->setVisible(allDiscount >= 0);
    if (allDiscount >= 0)
        lblAllDiscount->setText(QStringLiteral("全场折:") +
                                FormatFloat(allDiscount == 10 ? QStringLiteral("#0.0(无折扣)")
                                                              : QStringLiteral("#0.0折"),
                                            allDiscount));
    cxTextNotes->setText(view->AsString(QStringLiteral("BillNotes")));
    AddFixFeeLine();

    try {
        const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        const TqmPosPrinterInfo receipt = TSettingService::GetPosPrinterSettingInfoCache(site);
        const bool printLog = receipt.IsPrintPosLog && receipt.IsPrinter;
        cxCheckPrintLog->setChecked(printLog);
        cxCheckPrintLog->setEnabled(printLog);
        const bool kitchen = TSettingService::GetBackPrinterSettingInfoCache(site).IsPrinter ||
                             TSettingService::GetTransPrinterSettingInfo(site).IsPrinter;
        cxCheckPrint->setChecked(kitchen);
        cxCheckPrint->setEnabled(kitchen);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    ShowPole(TqmCurrency(), QStringLiteral("#,0.00"), 48);

    cxBtnGive->setEnabled(hasPermission(QStringLiteral("_DINING_BILL_GIVE")));
    cxBtnReturn->setEnabled(hasPermission(QStringLiteral("_DINING_BILL_RETURN")));
    if (m_model->LineCount() > 0)
        FocusLine(0);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

void TfmDiningSpend::ReleaseEntityData()
{
    TqmEntityForm::ReleaseEntityData();
    FProductOutItems.clear();
}

TqmMsgPromptParam TfmDiningSpend::GetClosePromptParam()
{
    TqmMsgPromptParam param;
    param.PromptType = TqmMsgPromptType::mprOnlyExit;
    param.PromptMsg = QStringLiteral("你已经修改了消费信息，退出将丢失这些修改！");
    param.CloseBtnCaption = QStringLiteral("直接退出，不下单");
    return param;
}

void TfmDiningSpend::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningBill");
}

void TfmDiningSpend::FormClose(TqmCloseAction& action)
{
    TqmEntityForm::FormClose(action);
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetDiningTabIndex(m_pageTabs->currentIndex());
    if (TqmAppEnv::getAppEnv()->IsSecondDiningInfo)
        if (TfmSecondDisplay* screen = TfmSecondDisplay::GetForm())
            screen->ClearProduct();
}

// ---- loading

double TfmDiningSpend::RestQty(const QString& productID) const
{
    const auto item = FProductOutItems.constFind(productID);
    if (item == FProductOutItems.cend())
        return -1;
    return item->UNFactor > 0 ? item->RestQtyMin / item->UNFactor : item->RestQtyMin;
}

void TfmDiningSpend::LoadDishTabs()
{
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    try {
        DishTabProduct->Clear();
        TqmDataSetPtr roots = TProductCategoryService::GetRootCategory();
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

void TfmDiningSpend::LoadSearchDishes()
{
    DishGridViewSearch->Clear();
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    try {
        TqmDataSetPtr dishes = TProductService::GetDishProductAll(QString(), false, -1);
        QList<int> rows;
        for (int r = 0; r < dishes->RecordCount(); ++r)
            rows.append(r);
        const int category = dishes->FieldIndex(QStringLiteral("CategoryCode"));
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return VarToString(dishes->ValueAt(a, category)) <
                   VarToString(dishes->ValueAt(b, category));
        });
        for (int r : rows) {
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

void TfmDiningSpend::LoadLineStatuses()
{
    try {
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

void TfmDiningSpend::AddFixFeeLine()
{
    try {
        const TqmCurrency fee = TDiningTableService::GetDiningTableFixFee(FTableID);
        if (fee.IsZero())
            return;
        TqmDataSetPtr have = TDiningService::GetDiningBillLineByShortCode(
            FEntityID, TDiningService::FixFeeShortCode);
        if (have && !have->IsEmpty())
            return;
        TqmDataSetPtr product =
            TProductService::GetProductByShortCode(TDiningService::FixFeeShortCode);
        if (!product || product->IsEmpty())
            return;
        TBillLine line;
        line.ProductID = product->AsString(QStringLiteral("ProductID"));
        line.UnitID = product->AsString(QStringLiteral("DefaultUnitID"));
        line.UnitName = TProductService::GetUnitName(line.UnitID);
        line.UnitFactor = qMax(1, TProductService::GetUnitFactor(line.UnitID));
        line.ProductNameOrig = product->AsString(QStringLiteral("Name"));
        line.Price = fee;
        line.DiscountPrice = fee;
        line.Amount = fee;
        line.Discount = 10;
        line.Quantity = 1;
        line.Time = TqmClock::Now().toString(TDiningBillLineModel::TimeFormat);
        line.StatusID = TDiningService::LineServeNow;
        line.IsCurrentPrice = product->AsBoolean(QStringLiteral("IsCurrentPrice"));
        m_model->AppendLine(line);
        CalcTotals(false);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningSpend::CalcTotals(bool poleDisplay)
{
    FExpendAmount = m_model->ExpendAmount();
    FDiscountAmount = FExpendAmount - m_model->Amount();
    const QString format = QStringLiteral("#,##0.00");
    lblExpend->setText(_CRY + FormatFloat(format, FExpendAmount.ToDouble()));
    lblDiscount->setText(_CRY + FormatFloat(format, FDiscountAmount.ToDouble()));
    const QString amount = _CRY + FormatFloat(format, (FExpendAmount - FDiscountAmount).ToDouble());
    const bool amountChanged = lblAmount->text() != amount;
    lblAmount->setText(amount);
    if (poleDisplay)
        ShowPole(FExpendAmount - FDiscountAmount, QStringLiteral("#,0.00"), 50);
    if (amountChanged)
        ShowSecondDisplay(FocusedLine());
}

void TfmDiningSpend::ShowPole(TqmCurrency value, const QString& format, quint8 indicator)
{
    if (FPosDisplay && FPosDisplay->IsOpen())
        FPosDisplay->ShowText(FormatFloat(format, value.ToDouble()), indicator);
}

void TfmDiningSpend::ShowSecondDisplay(int line)
{
    if (!TqmAppEnv::getAppEnv()->IsSecondDiningInfo)
        return;
    auto product = std::make_unique<TqmFacePlay::TProduct>();
    if (line >= 0 && line < m_model->LineCount()) {
        const TBillLine& l = m_model->Line(line);
        product->ProductID = l.ProductID;
        product->Name = l.Caption;
        product->UnitName = l.UnitName;
        product->Qty = l.Quantity;
        product->Amount = l.Amount;
    }
    product->TotalAmount = FExpendAmount - FDiscountAmount;
    product->TableName = m_tableCaption;
    if (TfmSecondDisplay* screen = TfmSecondDisplay::GetForm())
        screen->DisplayProduct(std::move(product));
}

// ---- the lines

int TfmDiningSpend::FocusedLine() const
{
    return TDiningBillLineModel::LineRowOf(cxTableViewDiningBill->currentIndex());
}

std::pair<int, int> TfmDiningSpend::focusedRows() const
{
    const QModelIndex current = cxTableViewDiningBill->currentIndex();
    return {TDiningBillLineModel::LineRowOf(current), TDiningBillLineModel::AssembleRowOf(current)};
}

void TfmDiningSpend::FocusLine(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    cxTableViewDiningBill->setCurrentIndex(index);
    cxTableViewDiningBill->scrollTo(index);
}

void TfmDiningSpend::EnsureFocusedLine()
{
    if (FocusedLine() < 0 && m_model->LineCount() > 0)
        FocusLine(0);
}

void TfmDiningSpend::SetAssembleEditLocked(bool locked)
{
    for (QPushButton* b : {cxBtnEdit, cxBtnAddNum, cxBtnDelNum, cxBtnDel})
        b->setEnabled(!locked);
}

void TfmDiningSpend::updateButtonsForFocus()
{
    const auto [line, side] = focusedRows();
    if (side < 0)
        SetAssembleEditLocked(false);
    else
        SetAssembleEditLocked(!m_model->IsAssembleChangeable(line, side));
}

void TfmDiningSpend::AddSelectedTile(bool isMulti)
{
    TDishGridItem* dish = DishGridViewSearch->DishAt(DishGridViewSearch->SelectItemIndex());
    if (!dish)
        return;
    AddProduct(dish->ItemID, isMulti);
    cxTextSearch->setFocus();
    cxTextSearch->selectAll();
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
}

void TfmDiningSpend::SelectSearchTile(int index)
{
    if (index < 0 || index >= DishGridViewSearch->ItemCount())
        return;
    DishGridViewSearch->SetSelectItemIndex(index);
    if (TDishGridItem* dish = DishGridViewSearch->DishAt(index))
        lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
}

void TfmDiningSpend::SetAutoMerge(bool on)
{
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(on);
    if (m_autoMergeAction->isChecked() != on) {
        const QSignalBlocker block(m_autoMergeAction);
        m_autoMergeAction->setChecked(on);
    }
}

void TfmDiningSpend::AddProduct(const QString& productID, bool isMulti)
{
    const auto limit = FProductOutItems.constFind(productID);
    if (limit != FProductOutItems.cend() && limit->RestQtyMin == 0)
        return;
    try {
        TqmDataSetPtr view = TProductService::GetProductViewByID(productID);
        if (!view || view->IsEmpty())
            return;
        TDishDialogRequest request;
        request.ProductID = productID;
        request.UnitID = view->AsString(QStringLiteral("DefaultUnitID"));
        request.Price = view->AsCurrency(QStringLiteral("RetailPrice")).ToDouble();
        QString unitName = view->AsString(QStringLiteral("UnitName"));
        if (view->AsString(QStringLiteral("ShortCode")) == QStringLiteral("_CWF"))
            request.Quantity = FPersons;
        request.IsTempProduct = view->AsBoolean(QStringLiteral("IsTempProduct"));
        if (request.IsTempProduct && !hasPermission(QStringLiteral("_DINING_TEMP_PRODUCT"))) {
            showMessage(QStringLiteral("抱歉，您没有点临时菜的权限！"));
            return;
        }
        request.IsCurrentPrice = view->AsBoolean(QStringLiteral("IsCurrentPrice"));
        request.IsPackage = view->AsBoolean(QStringLiteral("IsPackage"));
        request.IsMulti = isMulti;
        const bool optional =
            request.IsPackage && !TProductService::GetProductAssembleIsNeeded(productID);
        QList<TAssemble> assembles;
        if (request.IsPackage)
            request.Assembles = &assembles;
        if (isMulti || request.IsCurrentPrice || optional) {
            if (optional)
                assembles = TDiningBillLineModel::DefaultAssembles(productID);
            if (!dishDialog()(this, request))
                return;
            unitName = TProductService::GetUnitName(request.UnitID);
        }

        TBillLine dish;
        dish.ProductID = productID;
        dish.UnitID = request.UnitID;
        dish.UnitName = unitName;
        dish.UnitFactor = qMax(1, TProductService::GetUnitFactor(request.UnitID));
        dish.ProductNameOrig = request.IsTempProduct && !request.TempName.isEmpty()
                                   ? request.TempName
                                   : view->AsString(QStringLiteral("Name"));
        dish.Price = TqmCurrency::FromDouble(request.Price);
        dish.Quantity = request.Quantity;
        dish.Notes = request.Notes;
        TqmCurrency shownPrice = dish.Price;
        const int into =
            m_model->FindMergeLine(dish, TqmAppEnv::getAppEnv()->AppSettingInfo.IsDiningMergeItem(),
                                   FocusedLine(), optional);
        if (into >= 0) {
            FocusLine(into);
            m_model->SetLineQty(into, m_model->Line(into).Quantity + dish.Quantity);
            shownPrice = m_model->Line(into).Price;
        } else {
            dish.Discount = TDiningServiceHelper::GetProductDiscountByID(productID);
            dish.DiscountPrice = TDiningBillLineModel::DiscountPriceOf(dish.Price, dish.Discount);
            dish.Amount =
                TDiningBillLineModel::LineAmount(dish.Quantity, dish.Price, dish.Discount);
            dish.Time = TqmClock::Now().toString(TDiningBillLineModel::TimeFormat);
            dish.StatusID = TDiningService::LineServeNow;
            dish.IsCurrentPrice = request.IsCurrentPrice;
            dish.IsTempProduct = request.IsTempProduct;
            dish.IsPackage = request.IsPackage;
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

void TfmDiningSpend::onFocusedRow(const std::function<void(int line)>& onLine,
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

void TfmDiningSpend::AddNumClick()
{
    onFocusedRow([this](int line) { m_model->IncreaseLine(line); },
                 [this](int line, int side) { m_model->IncreaseAssemble(line, side); });
}

void TfmDiningSpend::DelNumClick()
{
    onFocusedRow(
        [this](int line) {
            QString message;
            if (m_model->DecreaseLine(line, &message) == TBillLineDecrease::Refused &&
                !message.isEmpty())
                showMessage(message);
        },
        [this](int line, int side) { m_model->DecreaseAssemble(line, side); });
}

void TfmDiningSpend::EditClick()
{
    onFocusedRow(
        [this](int line) {
            const TBillLine l = m_model->Line(line);
            double qty = l.Quantity;
            TqmCurrency price = l.Price;
            QString unitID = l.UnitID;
            QString name = l.ProductNameOrig;
            // The dialog keeps the quantity at or above what the kitchen has:
            // that is given back by a return, never by typing less.
            if (!TfmDiningItemEdit::LoadItemEdit(l.ProductID, qty, price, l.IsCurrentPrice,
                                                 l.IsTempProduct, l.BackPrintQty, unitID, name))
                return;
            m_model->SetLineQtyPriceUnit(line, unitID, TProductService::GetUnitName(unitID),
                                         TProductService::GetUnitFactor(unitID), price, qty);
            if (l.IsTempProduct && name != l.ProductNameOrig)
                m_model->SetLineName(line, name);
            ShowLineTip();
        },
        [this](int line, int side) {
            const TBillAssembleRow& a = m_model->Line(line).Assembles.at(side);
            double qty = a.Quantity;
            // The side dish's price is the set meal's: shown, not changed.
            TqmCurrency price = a.Price;
            QString noUnit;
            QString noName;
            if (TfmDiningItemEdit::LoadItemEdit(a.ProductID, qty, price, false, false, 0, noUnit,
                                                noName))
                m_model->SetAssembleQty(line, side, -1, qty);
        });
}

// ---- returns, gifts, notes and kitchen marks

void TfmDiningSpend::UpdateReturnGiftButtons()
{
    const int row = FocusedLine();
    const bool returned = row >= 0 && m_model->Line(row).ReturnQty > 0;
    const bool given = row >= 0 && m_model->Line(row).GiveQty > 0;
    cxBtnReturn->setText(returned ? QStringLiteral("不退(&T)") : QStringLiteral("退菜(&T)"));
    cxBtnGive->setText(given ? QStringLiteral("不赠(&Z)") : QStringLiteral("赠菜(&Z)"));
}

void TfmDiningSpend::ShowLineTip()
{
    const int row = FocusedLine();
    if (row >= 0)
        cxTextTip->setText(TDiningBillLineModel::LineTip(m_model->Line(row)));
}

void TfmDiningSpend::afterLineStateChange()
{
    UpdateReturnGiftButtons();
    ShowLineTip();
    CalcTotals(true);
}

void TfmDiningSpend::ReturnClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    if (line.ReturnQty > 0) {
        m_model->CancelReturn(row);
    } else {
        double qty = 0;
        QString reason;
        if (!TfmDiningItemReturn::LoadItemReturn(line.Caption, qty, reason, line.Quantity))
            return;
        m_model->ReturnLine(row, qty, reason);
    }
    afterLineStateChange();
}

void TfmDiningSpend::GiveClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    if (line.GiveQty > 0) {
        m_model->CancelGift(row);
    } else {
        double qty = 0;
        if (!TfmDiningItemGive::LoadItemGive(line.Caption, qty, line.Quantity))
            return;
        m_model->GiftLine(row, qty);
    }
    afterLineStateChange();
}

void TfmDiningSpend::NoteClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    QString notes = m_model->Line(row).Notes;
    if (!TfmDiningItemNote::LoadItemNote(m_model->Line(row).Caption, notes))
        return;
    m_model->SetLineNotes(row, notes);
    ShowLineTip();
}

void TfmDiningSpend::buildHoldPopup()
{
    m_holdPopup = new QFrame(this, Qt::Popup);
    m_holdPopup->setFrameShape(QFrame::StyledPanel);
    auto* body = new QVBoxLayout(m_holdPopup);
    lblHoldDish = new QLabel(m_holdPopup);
    body->addWidget(lblHoldDish);
    auto* marks = new QHBoxLayout;
    const QList<std::pair<QString, QString>> codes = {
        {QStringLiteral("即起"), TDiningService::LineServeNow},
        {QStringLiteral("叫起"), TDiningService::LineHold},
        {QStringLiteral("加急"), TDiningService::LineRush}};
    for (const auto& [caption, code] : codes) {
        auto* b = touchButton(caption, m_holdPopup);
        b->setCheckable(true);
        b->setMinimumWidth(80);
        b->setProperty("StatusID", code);
        marks->addWidget(b);
        m_holdMarks.append(b);
        connect(b, &QPushButton::clicked, this, [this, code] {
            runGuarded([&] {
                const int row = FocusedLine();
                if (row >= 0)
                    m_model->SetLineStatus(row, code);
                m_holdPopup->close();
            });
        });
    }
    body->addLayout(marks);
    cxBtnHoldAll = touchButton(QStringLiteral("整单叫起"), m_holdPopup);
    connect(cxBtnHoldAll, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            m_model->HoldWholeBill();
            m_holdPopup->close();
        });
    });
    body->addWidget(cxBtnHoldAll);
}

QPushButton* TfmDiningSpend::HoldMarkButton(const QString& statusID) const
{
    for (QPushButton* b : m_holdMarks)
        if (b->property("StatusID").toString() == statusID)
            return b;
    return nullptr;
}

void TfmDiningSpend::HoldClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    lblHoldDish->setVisible(row >= 0);
    if (row >= 0)
        lblHoldDish->setText(QStringLiteral(" 菜品:") + m_model->Line(row).Caption);
    for (QPushButton* b : m_holdMarks) {
        b->setEnabled(row >= 0);
        b->setChecked(row >= 0 &&
                      b->property("StatusID").toString() == m_model->Line(row).StatusID);
    }
    m_holdPopup->adjustSize();
    m_holdPopup->move(cxBtnHold->mapToGlobal(QPoint(0, -178)));
    m_holdPopup->show();
}

void TfmDiningSpend::CallClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    if (line.IsNew()) {
        ShowTipMessage(QStringLiteral("此菜品不能催菜，还未下单到后厨！"));
        return;
    }
    const QString quoted = QLatin1Char('"') + line.Caption + QLatin1Char('"');
    TqmBackPrinter printer;
    if (printer.PrintCall(FEntityID, line.BillLineID))
        ShowTipMessage(quoted + QStringLiteral(" 已向后厨催菜！"));
    else
        ShowTipMessage(QStringLiteral("催菜失败，菜品") + quoted +
                       QStringLiteral(" 没有对应的后厨打印机！"));
}

// ---- moving a line to another table

void TfmDiningSpend::ChangeTableClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0) {
        showMessage(QStringLiteral("本功能是单个菜品状态，请选择转台菜品!") + QLatin1Char('\r') +
                    QStringLiteral("如要整单转台请到主界面选择餐台转台！"));
        return;
    }
    const TBillLine& line = m_model->Line(row);
    const QString tableID = TfmDiningProdcutChangeTable::LoadChangeTable(
        FTableID, line.ProductID, line.BillLineID, line.Caption, m_tableCaption, line.Quantity,
        line.Amount.ToDouble(), this);
    if (!tableID.isEmpty())
        MoveLineToTable(row, tableID);
}

bool TfmDiningSpend::MoveLineToTable(int row, const QString& tableID)
{
    TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(tableID);
    if (!table || table->IsEmpty() ||
        table->AsString(QStringLiteral("DiningStatus")) != QStringLiteral("DINING")) {
        showMessage(QStringLiteral("餐台ID:") + tableID + QStringLiteral("不是可转换的目标餐台!"));
        return false;
    }
    const QString targetBill = table->AsString(QStringLiteral("DiningBillID"));
    const TBillLine& line = m_model->Line(row);
    TqmDataSetPtr lineDs = TCommonService::GetEmptyEntity(QStringLiteral("DiningBillLine"));
    lineDs->Append();
    lineDs->SetValue(QStringLiteral("StatusID"), line.StatusID);
    lineDs->SetValue(QStringLiteral("ProductID"), line.ProductID);
    lineDs->SetValue(QStringLiteral("UnitID"), line.UnitID);
    lineDs->SetValue(QStringLiteral("BillLineID"), line.BillLineID);
    lineDs->SetValue(QStringLiteral("DiningTime"),
                     QDateTime::fromString(line.Time, TDiningBillLineModel::TimeFormat));
    lineDs->SetValue(QStringLiteral("Price"), QVariant::fromValue(line.Price));
    lineDs->SetValue(QStringLiteral("Discount"), line.Discount);
    lineDs->SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(line.DiscountPrice));
    lineDs->SetValue(QStringLiteral("Quantity"), line.Quantity);
    lineDs->SetValue(QStringLiteral("Amount"), QVariant::fromValue(line.Amount));
    lineDs->SetValue(QStringLiteral("DiningNotes"), line.Notes);
    lineDs->SetValue(QStringLiteral("ReturnNotes"), line.ReturnMemo);
    lineDs->SetValue(QStringLiteral("ReturnQty"), line.ReturnQty);
    lineDs->SetValue(QStringLiteral("GiveQty"), line.GiveQty);
    lineDs->SetValue(QStringLiteral("BackPrintQty"), line.BackPrintQty);
    lineDs->SetValue(QStringLiteral("BillID"), targetBill);
    lineDs->SetValue(QStringLiteral("DiningTableID"), tableID);
    lineDs->SetValue(QStringLiteral("IsPackage"), line.IsPackage);
    lineDs->Post();
    TqmDataSetPtr sideDs;
    if (line.IsPackage) {
        TqmSession& session = *TqmSession::GetSession();
        sideDs = TCommonService::GetEmptyEntity(QStringLiteral("DiningBillLineAssemble"));
        for (const TBillAssembleRow& a : line.Assembles) {
            sideDs->Append();
            sideDs->SetValue(QStringLiteral("LineAssembleID"),
                             session.GetEntityNextID(QStringLiteral("DiningBillLineAssemble")) +
                                 QLatin1Char('T'));
            sideDs->SetValue(QStringLiteral("ProductID"), a.ProductID);
            sideDs->SetValue(QStringLiteral("BillID"), targetBill);
            sideDs->SetValue(QStringLiteral("UnitID"), a.UnitID);
            sideDs->SetValue(QStringLiteral("Quantity"), a.Quantity);
            sideDs->SetValue(QStringLiteral("GiveQty"), a.GiveQty);
            sideDs->SetValue(QStringLiteral("Price"), QVariant::fromValue(a.Price));
            sideDs->SetValue(QStringLiteral("Discount"), a.Discount);
            sideDs->SetValue(
                QStringLiteral("DiscountPrice"),
                QVariant::fromValue(TDiningBillLineModel::DiscountPriceOf(a.Price, a.Discount)));
            sideDs->SetValue(QStringLiteral("Amount"), QVariant::fromValue(a.Amount));
            sideDs->Post();
        }
    }
    if (!TDiningService::DiningProdcutChangeTable(targetBill, lineDs.get(), sideDs.get()))
        return false;
    // The dish belongs to the other table's bill now; this bill loses it at
    // its next save as well, since the book no longer holds the line.
    m_model->RemoveLine(row);
    CalcTotals(true);
    return true;
}

void TfmDiningSpend::DelClick()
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

void TfmDiningSpend::MergeSameLines(bool newOnly)
{
    m_model->MergeSameLines(newOnly);
    CalcTotals(false);
}

// ---- keys

void TfmDiningSpend::showEvent(QShowEvent* event)
{
    TqmEntityForm::showEvent(event);
    if (m_pages->currentIndex() == 1)
        cxTextSearch->setFocus();
    ShowSecondDisplay(-1);
    // The tap that opened the window must not land on a dish.
    m_locked = true;
    setEnabled(false);
    TimerLockDishTab.start();
}

void TfmDiningSpend::keyPressEvent(QKeyEvent* event)
{
    if (m_locked) {
        event->accept();
        return;
    }
    TqmEntityForm::keyPressEvent(event);
}

bool TfmDiningSpend::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_locked)
        return true;
    if (watched == cxTextSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int selected = DishGridViewSearch->SelectItemIndex();
        switch (key->key()) {
        case Qt::Key_Up:
            if (selected > 0)
                DishGridViewSearch->MoveSelectRow(-1);
            return true;
        case Qt::Key_Down:
            DishGridViewSearch->MoveSelectRow(1);
            return true;
        case Qt::Key_Left:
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

// ---- placing the order

bool TfmDiningSpend::ValidateEntity()
{
    const TOutDiningItems limits = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    const QList<int> rows = m_model->OverSoldRows(limits);
    for (int row : rows) {
        const QString productID = m_model->Line(row).ProductID;
        const QString text = QStringLiteral("本菜品已超卖，目前剩余可卖数为") + QLatin1Char('"') +
                             TDiningBillLineModel::QtyText(limits.value(productID).RestQtyMin) +
                             TProductService::GetMinUnitName(productID) + QLatin1Char('"');
        qmValidate->AddCellHint(cxTableViewDiningBill, row, TDiningBillLineModel::ColProduct, text);
        qmValidate->AddCellHint(cxTableViewDiningBill, row, TDiningBillLineModel::ColQty, text);
    }
    return rows.isEmpty();
}

bool TfmDiningSpend::WriteEntity()
{
    TqmSession& session = *TqmSession::GetSession();
    const QDateTime now = TqmClock::Now();
    const QString operatorID = TUserLoginService::GetCurrentUserLoginID();
    const auto nextID = [&session](const QString& entity) {
        return session.GetEntityNextID(entity);
    };

    // The three datasets are read fresh and filled from the grid before the
    // transaction, so the lock on the bill is held only for the writes.
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(FEntityID);
    if (bill && !bill->IsEmpty()) {
        bill->First();
        bill->Edit();
        bill->SetValue(QStringLiteral("ExpendAmount"), QVariant::fromValue(FExpendAmount));
        bill->SetValue(QStringLiteral("DiscountAmount"), QVariant::fromValue(FDiscountAmount));
        bill->SetValue(QStringLiteral("PayableAmount"),
                       QVariant::fromValue(FExpendAmount - FDiscountAmount));
        bill->SetValue(QStringLiteral("CheckOutDate"), now);
        bill->SetValue(QStringLiteral("DocDate"), now);
        bill->SetValue(QStringLiteral("BillNotes"), cxTextNotes->text());
        bill->Post();
    }
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(FEntityID);
    m_model->WriteLines(*lines, FEntityID, FTableID, operatorID, now, nextID);
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(FEntityID);
    m_model->WriteAssembles(*sides, FEntityID, nextID);

    try {
        const bool saved = TqmInTransaction(session, [&] {
            TDiningService::CheckDiningBillDataVersion(FEntityID, FTimeStamp, ConflictMessage());
            if (!TDiningService::SaveDiningAddBill(bill.get(), lines.get(), sides.get()))
                throw TqmException(QStringLiteral("下单失败！"));
            return true;
        });
        if (!saved)
            return false;
    } catch (const std::exception& e) {
        showMessage(errorText(e));
        return false;
    }
    TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);

    // The order is in the book: whatever fails from here on is told, and the
    // save still counts, so the cashier never places it twice.
    QString docNo;
    try {
        docNo = bill && !bill->IsEmpty() ? bill->AsString(QStringLiteral("DocNo")) : QString();
        QJsonObject notify = qmClient::CreateNotifyMessage();
        notify.insert(QStringLiteral("NotifyType"), QStringLiteral("notifyAddBill"));
        notify.insert(QStringLiteral("NotifyText"),
                      m_tableCaption + QStringLiteral(" 下单,单号:") + docNo);
        notify.insert(
            QStringLiteral("Value"),
            QJsonObject{{QStringLiteral("TableID"), bill && !bill->IsEmpty()
                                                        ? bill->AsString(QStringLiteral("TableID"))
                                                        : FTableID}});
        qmClient::SendNotify(qmClient::NotifyMessageText(notify));
        TLogService::Log(Caption,
                         QStringLiteral("下单") + (cxCheckPrint->isChecked()
                                                       ? QStringLiteral("(并打印后厨单)")
                                                       : QString()),
                         m_tableCaption + QStringLiteral(",单号:") + docNo);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    PrintAfterSave(docNo);
    ShowPole(FExpendAmount - FDiscountAmount, QStringLiteral("#,0.00"), 50);
    return true;
}

void TfmDiningSpend::PrintAfterSave(const QString&)
{
    m_lastPrintProblem.clear();
    if (!cxCheckPrintLog->isChecked() && !cxCheckPrint->isChecked())
        return;
    try {
        if (!NeedPrintProcess()) {
            m_lastPrintProblem = NoPrintProgramMessage();
            showMessage(m_lastPrintProblem);
            return;
        }
        if (cxCheckPrintLog->isChecked()) {
            // The consumption record lists what the kitchen has not had yet,
            // so it prints before the kitchen tickets mark the lines sent.
            TqmPosPrinter record;
            record.SetPosPrinterType(TqmPosPrinterType::tpostDiningLog);
            if (!record.Print(FEntityID) && record.Undelivered())
                m_lastPrintProblem = TqmPosPrinter::NotDeliveredText();
        }
        if (cxCheckPrint->isChecked()) {
            // Kitchen and transfer tickets from one claim of the unsent
            // quantities; what the print program did not take stays unsent.
            const QString kitchenProblem = TqmBackPrinter::PrintNewDishTickets(FEntityID);
            if (m_lastPrintProblem.isEmpty())
                m_lastPrintProblem = kitchenProblem;
        } else {
            // The cashier chose not to send tickets: the dishes count as
            // sent all the same, so a later print does not send them again.
            TDiningService::SaveDiningBackPrintQty(FEntityID);
        }
    } catch (const std::exception& e) {
        m_lastPrintProblem = errorText(e);
    }
    if (!m_lastPrintProblem.isEmpty())
        showMessage(m_lastPrintProblem);
}

void TfmDiningSpend::SaveClick()
{
    // A key pressed while a message of the save is up must not save twice.
    if (m_saving)
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    cxBtnSave->setEnabled(false);
    if (SaveEntity())
        close();
    else
        cxBtnSave->setEnabled(true);
}

void TfmDiningSpend::CustomerBillClick()
{
    if (m_saving)
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    cxBtnCustomerBill->setEnabled(false);
    if (!SaveEntity()) {
        cxBtnCustomerBill->setEnabled(true);
        return;
    }
    const QString billID = FEntityID;
    close();
    TqmDataMessage command(this, QString(), billID);
    command.OperatorType = QStringLiteral("DINING_BILL_CHECKOUT");
    TqmWindows::GetWindows().SendCommandMessage(QString::fromLatin1(DiningHomeWindowName), command,
                                                this);
}
