#include "DiningSpend.h"

#include "CommonFunc.h"
#include "DiningWindows.h"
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
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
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

// The dialog a dish gets when it needs one and the program gave none: the
// portions, the price of a market-price dish and the notes; a set meal takes
// all its components.
bool plainDishDialog(QWidget* parent, TDishDialogRequest& request)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("点菜"));
    auto* form = new QFormLayout(&dialog);
    auto* quantity = new QDoubleSpinBox(&dialog);
    quantity->setRange(0.01, 9999);
    quantity->setDecimals(2);
    quantity->setValue(request.Quantity);
    form->addRow(QStringLiteral("数量:"), quantity);
    auto* price = new QDoubleSpinBox(&dialog);
    price->setRange(0, 999999);
    price->setDecimals(2);
    price->setValue(request.Price);
    price->setEnabled(request.IsCurrentPrice);
    form->addRow(QStringLiteral("单价:"), price);
    auto* notes = new QLineEdit(request.Notes, &dialog);
    TqmLimitTextToColumn(notes, QStringLiteral("DiningBillLine"), QStringLiteral("DiningNotes"));
    form->addRow(QStringLiteral("做法:"), notes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.Quantity = quantity->value();
    request.Price = price->value();
    request.Notes = notes->text().trimmed();
    return true;
}

TfmDiningSpend::TDishDialog& dishDialog()
{
    static TfmDiningSpend::TDishDialog dialog = plainDishDialog;
    return dialog;
}

// The components of a set meal that come with it, in the order of the book.
void LoadDefaultAssembles(QList<TAssemble>& list, const QString& productID)
{
    TqmDataSetPtr rows = TProductService::GetProductAssembleViewByProductID(productID);
    // The parts of this book carry no price of their own (the set meal's line
    // holds it); a price column, where a book has one, is taken.
    const int price = rows->FindField(QStringLiteral("Price"));
    for (rows->First(); !rows->Eof(); rows->Next()) {
        if (rows->AsBoolean(QStringLiteral("ProductIsDelete")))
            continue;
        TAssemble a;
        a.ProductName = rows->AsString(QStringLiteral("ProductName"));
        a.UnitName = rows->AsString(QStringLiteral("UnitName"));
        a.Price = price < 0 ? 0.0 : VarToDouble(rows->Value(price));
        a.AssembleProductID = rows->AsString(QStringLiteral("AssembleProductID"));
        a.UnitID = rows->AsString(QStringLiteral("UnitID"));
        a.Quantity = rows->AsFloat(QStringLiteral("Quantity"));
        a.IsNeeded = rows->AsBoolean(QStringLiteral("IsNeeded"));
        list.append(a);
    }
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
    dishDialog() = dialog ? std::move(dialog) : TDishDialog(plainDishDialog);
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
    connect(
        cxTableViewDiningBill->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] {
            updateButtonsForFocus();
            const int row = FocusedLine();
            if (row >= 0) {
                const TBillLine& l = m_model->Line(row);
                QStringList details;
                if (l.ReturnQty > 0)
                    details << QStringLiteral("退:") + TDiningBillLineModel::QtyText(l.ReturnQty);
                if (l.GiveQty > 0)
                    details << QStringLiteral("赠:") + TDiningBillLineModel::QtyText(l.GiveQty);
                if (l.BackPrintQty > 0)
                    details << QStringLiteral("打印:") +
                                   TDiningBillLineModel::QtyText(l.BackPrintQty);
                if (!l.ReturnMemo.trimmed().isEmpty())
                    details << QStringLiteral("退因:") + l.ReturnMemo;
                if (!l.Notes.trimmed().isEmpty())
                    details << QStringLiteral("做法:") + l.Notes;
                QString tip = l.ProductNameOrig + QLatin1Char('[') +
                              TDiningBillLineModel::QtyText(l.Quantity) + l.UnitName +
                              QLatin1Char(']');
                if (!details.isEmpty())
                    tip += QStringLiteral(" <") + details.join(QLatin1Char(',')) + QLatin1Char('>');
                if (tip.size() > 58)
                    tip = tip.left(58) + QStringLiteral("...");
                cxTextTip->setText(tip);
            }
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
    // Returns and gifts are given in their own dialogs; here they only follow
    // the user's rights.
    cxBtnReturn->setEnabled(false);
    cxBtnGive->setEnabled(false);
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

    cxBtnGive->setEnabled(false);
    cxBtnReturn->setEnabled(false);
    if (!hasPermission(QStringLiteral("_DINING_BILL_GIVE")))
        cxBtnGive->setEnabled(false);
    if (!hasPermission(QStringLiteral("_DINING_BILL_RETURN")))
        cxBtnReturn->setEnabled(false);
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
                LoadDefaultAssembles(assembles, productID);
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
                    LoadDefaultAssembles(assembles, productID);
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
            TDishDialogRequest request;
            request.ProductID = l.ProductID;
            request.IsCurrentPrice = l.IsCurrentPrice;
            request.IsTempProduct = l.IsTempProduct;
            request.Price = l.Price.ToDouble();
            request.Quantity = l.Quantity;
            request.UnitID = l.UnitID;
            request.TempName = l.ProductNameOrig;
            request.Notes = l.Notes;
            if (!dishDialog()(this, request))
                return;
            // What the kitchen has is given back by a return, never by typing
            // a smaller quantity.
            if (l.BackPrintQty > 0 && request.Quantity < l.BackPrintQty) {
                showMessage(TDiningBillLineModel::BelowSentMessage(l));
                return;
            }
            m_model->SetLineQtyPriceUnit(line, request.UnitID,
                                         TProductService::GetUnitName(request.UnitID),
                                         TProductService::GetUnitFactor(request.UnitID),
                                         TqmCurrency::FromDouble(request.Price), request.Quantity);
        },
        [this](int line, int side) {
            const TBillAssembleRow& a = m_model->Line(line).Assembles.at(side);
            TDishDialogRequest request;
            request.ProductID = a.ProductID;
            request.Price = a.Price.ToDouble();
            request.Quantity = a.Quantity;
            if (dishDialog()(this, request))
                m_model->SetAssembleQty(line, side, -1, request.Quantity);
        });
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
