/*
 * Runs the cashier's table map: a tab chooses the table type, LoadTables reads its rows into
 * FTablesDs and makes a tile per row, and selecting a tile fills the bill lines, the info panels
 * and the buttons. Actions settle on a table, check its stored status where one is required, and
 * open the window for the job. Changes at other stations arrive as notifications, gather in
 * m_refreshAll and m_refreshTables, and are read together by refreshMap on a timer. Failures of
 * those background reads go to the log instead of a message box.
 */
#include "DiningHome.h"

#include "DiningChangeTable.h"
#include "DiningGrid.h"
#include "DiningMergeTable.h"
#include "DiningSounds.h"
#include "DiningTableSelect.h"
#include "DiningWindowParts.h"
#include "NotifySetting.h"
#include "TableTab.h"
#include "qmAppEnv.h"
#include "qmBookLink.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmEntityForm.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmLongText.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These are the status words of the table rows. SetTableSubStatus compares them without regard to
// case, and ShowTableSummary upper-cases a row's word before looking it up, so they must stay in
// capitals.
const QString kWaiting = QStringLiteral("WAITING");
const QString kReserve = QStringLiteral("RESERVE");
const QString kDining = QStringLiteral("DINING");
const QString kTableID = QStringLiteral("TableID");

// The windows of other areas this screen opens by class name.
const QString kOpenWindow = QStringLiteral("TfmDiningOpen");
const QString kOrderWindow = QStringLiteral("TfmDiningSpend");
const QString kCheckoutWindow = QStringLiteral("TfmDiningBill");
const QString kReserveWindow = QStringLiteral("TfmDiningReserve");
const QString kArriveWindow = QStringLiteral("TfmDiningReserveArrive");

// reloadForDataMessage picks by position: entries 0 to 2 reload the shown tables, entries 3 and 4
// the type tabs too. A change of order here must be made there as well.
const QStringList kDataNames{QStringLiteral("wmDiningTableOpen"), QStringLiteral("wmDiningBill"),
                             QStringLiteral("wmDiningReserve"), QStringLiteral("wmDiningTable"),
                             QStringLiteral("wmDiningTableType")};

QString money(const TqmCurrency& amount)
{
    return amount.Format(_CRY);
}

QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A panel of captions with their value labels, one pair a row.
void addCaptionRows(QWidget* panel, const QList<QPair<QString, QLabel*>>& rows)
{
    auto* grid = new QGridLayout(panel);
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(new QLabel(rows[r].first, panel), r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
}

// Tests the marks and not the main status, because a dining table can also carry a reservation.
// SetTableSubStatus sets one of these marks together with the reservation's ID in Tag.
bool hasReserveMark(const TDiningItem* item)
{
    return item->SubStatus.contains(tsReserve) || item->SubStatus.contains(tsReserveDue);
}

} // namespace

TfmDiningHome::TfmDiningHome(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningHome"));
    setWindowTitle(QStringLiteral("收银"));
    buildLayout();
    buildPopup();

    TimerClock = new QTimer(this);
    // The clock shows hours and minutes, so a tick every two seconds keeps it at most about two
    // seconds behind.
    TimerClock->setInterval(2000);
    connect(TimerClock, &QTimer::timeout, this, guarded(&TfmDiningHome::TimerClockTimer));
    TimerClock->start();
    // Ends the hold that showEvent puts on the window. While it runs, eventFilter also swallows
    // the keys.
    TimerLockForm = new QTimer(this);
    TimerLockForm->setSingleShot(true);
    TimerLockForm->setInterval(600);
    connect(TimerLockForm, &QTimer::timeout, this, [this] {
        setEnabled(true);
        // The map could not take the keys while the window was held.
        if (isInFront())
            qmGridHome->setFocus();
    });
    // Fills the clock at once instead of leaving it blank until the first tick.
    TimerClockTimer();
    // Single shot: scheduleRefresh starts it once for a batch of notifications, and refreshMap
    // then reads for the whole batch.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refreshMap(); });

    pngOnline = DiningPicture(QStringLiteral("NET_ONLINE_IMAGE"), 24);
    pngOffline = DiningPicture(QStringLiteral("NET_OFFLINE_IMAGE"), 24);

    LoadTableTypes();
    ShowTableSummary();
    // FTablesDs is still empty when LoadTableTypes has not led to a loaded map. Selecting the
    // first tab then loads it through tableTabTypeChange, which buildLayout has already connected.
    if (tableTabType->TabCount() > 0 && !FTablesDs)
        tableTabType->SetTabIndex(0);

    // refreshMap uses the link without testing the pointer, so it must exist before anything can
    // schedule a refresh. The two sources of refreshes, the link's own signals and the listener,
    // are connected below.
    m_bookLink = new TqmBookLink(this);
    connect(m_bookLink, &TqmBookLink::Lost, this, [this] { bookLost(); });
    connect(m_bookLink, &TqmBookLink::Back, this, [this] { runGuarded([this] { bookBack(); }); });
    // A refusal shows the link's own text in the place of the lost notice. It schedules no read.
    connect(m_bookLink, &TqmBookLink::Refused, this, [this](const QString& text) {
        lblBookLink->setText(text);
        lblBookLink->setStyleSheet(QStringLiteral("color: maroon;"));
        lblBookLink->show();
    });

    for (const QString& name : kDataNames)
        TqmWindows::GetWindows().SubscriptDataNotify(name, this);

    // A user without the system settings right still sees the server's address and state but
    // cannot open the settings.
    cxBtnServerSetting->setEnabled(
        TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_SETTING_SYS")));
    cxPageRight->setCurrentIndex(0);
    TNofityListen* listen = qmClient::NofityListen();
    // The state is shown once from the listener itself, because a connection made before this
    // window existed will not be announced to it again by the signal connected below.
    SetNetStatus(listen && listen->IsRuning() ? TNetStatus::ntNetOnline : TNetStatus::ntNetOffline);
    showServerAddress();
    // Without a listener (the sockets could not start) the page stays
    // offline and nothing is received.
    if (listen)
        connect(listen, &TNofityListen::OnNotifyListener, this,
                guarded(&TfmDiningHome::WMDiningNotify));
    // Stays at the end of the constructor: the filter reaches the child widgets that exist at this
    // moment.
    installKeyPreview(this);
}

TfmDiningHome::~TfmDiningHome() = default;

QString TfmDiningHome::WindowNotAvailableMessage()
{
    return QStringLiteral("该功能的窗口在本站点还不能使用。");
}

// ---- layout

void TfmDiningHome::buildLayout()
{
    lblTime = new QLabel(this);
    lblDate = new QLabel(this);
    QFont clockFont = lblTime->font();
    clockFont.setPointSize(clockFont.pointSize() + 8);
    clockFont.setBold(true);
    lblTime->setFont(clockFont);
    // The lost links: where the cashier looks, not on a page behind a tab.
    lblServerLink = valueLabel(this);
    lblServerLink->setObjectName(QStringLiteral("lblServerLink"));
    // The text is set once and showServerLink switches the visibility. The book label differs: its
    // text changes between lost, back and refused.
    lblServerLink->setText(ServerLostText());
    lblBookLink = valueLabel(this);
    lblBookLink->setObjectName(QStringLiteral("lblBookLink"));
    for (QLabel* link : {lblServerLink, lblBookLink}) {
        QFont linkFont = link->font();
        linkFont.setBold(true);
        link->setFont(linkFont);
        link->hide();
    }
    lblServerLink->setStyleSheet(QStringLiteral("color: maroon;"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("收银"), this));
    top->addSpacing(24);
    top->addWidget(lblBookLink);
    top->addWidget(lblServerLink);
    top->addStretch();
    top->addWidget(lblTime);
    top->addWidget(lblDate);

    qmGridHome = new TDiningGrid(this);
    qmGridHome->setObjectName(QStringLiteral("qmGridHome"));
    tableTabType = new TTableTab(this);
    tableTabType->setObjectName(QStringLiteral("tableTabType"));
    tableTabType->setMinimumHeight(40);
    lblTableInfo = valueLabel(this);
    lblTotalTableCount = valueLabel(this);
    lblDiningRate = valueLabel(this);
    lblTotalAmount = valueLabel(this);
    auto* summary = new QGridLayout;
    summary->addWidget(new QLabel(QStringLiteral("餐台总数:"), this), 0, 0);
    summary->addWidget(lblTotalTableCount, 0, 1);
    summary->addWidget(lblTableInfo, 0, 2);
    summary->addWidget(new QLabel(QStringLiteral("开台率:"), this), 1, 0);
    summary->addWidget(lblDiningRate, 1, 1, 1, 2);
    summary->addWidget(new QLabel(QStringLiteral("今日营业额:"), this), 2, 0);
    summary->addWidget(lblTotalAmount, 2, 1, 1, 2);
    summary->setColumnStretch(2, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(qmGridHome, 1);
    left->addWidget(tableTabType);
    left->addLayout(summary);

    cxPageRight = new QTabWidget(this);
    cxPageRight->addTab(buildInfoPage(), QStringLiteral(" 餐台信息 "));
    cxPageRight->addTab(buildMessagePage(), QStringLiteral(" 实时消息 "));
    cxPageRight->setMinimumWidth(360);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 3);
    body->addWidget(cxPageRight, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    connect(qmGridHome, &TDiningGrid::OnItemSelect, this, [this](TDiningItem* item, TDiningStatus) {
        runGuarded([&] { qmGridHomeItemSelect(item); });
    });
    connect(qmGridHome, &TDiningGrid::OnItemDoubleClick, this,
            guarded(&TfmDiningHome::qmGridHomeItemDoubleClick));
    connect(qmGridHome, &TDiningGrid::OnItemClick, this,
            [this](TDiningItem* item, Qt::MouseButton button, TDiningStatus) {
                runGuarded([&] { qmGridHomeItemClick(item, button); });
            });
    connect(qmGridHome, &TDiningGrid::OnKeyDown, this, guarded(&TfmDiningHome::qmGridHomeKeyDown));
    connect(tableTabType, &TTableTab::OnTabChange, this,
            guarded(&TfmDiningHome::tableTabTypeChange));
}

QWidget* TfmDiningHome::buildInfoPage()
{
    auto* page = new QWidget(this);
    // The table's name cut to the panel's width, its code and brackets whole.
    auto* tableCode = new TqmElidedLabel(page);
    tableCode->setTextInteractionFlags(Qt::NoTextInteraction);
    // Kept as a QLabel pointer, but ShowTableInfo casts it back to TqmElidedLabel, so the object
    // made here must remain of that type.
    lblTableCode = tableCode;
    lblStatus = valueLabel(page);
    QFont codeFont = lblTableCode->font();
    codeFont.setPointSize(codeFont.pointSize() + 4);
    codeFont.setBold(true);
    lblTableCode->setFont(codeFont);

    PanelReserve = new QWidget(page);
    lblReserveName = valueLabel(PanelReserve);
    lblReservePhone = valueLabel(PanelReserve);
    lblReserveTime = valueLabel(PanelReserve);
    lblReservePersons = valueLabel(PanelReserve);
    lblReserveNote = valueLabel(PanelReserve);
    addCaptionRows(PanelReserve, {{QStringLiteral("预订人:"), lblReserveName},
                                  {QStringLiteral("电话:"), lblReservePhone},
                                  {QStringLiteral("到达时间:"), lblReserveTime},
                                  {QStringLiteral("人数:"), lblReservePersons},
                                  {QStringLiteral("备注:"), lblReserveNote}});

    PanelDining = new QWidget(page);
    lblDiningTime = valueLabel(PanelDining);
    lblDiningStartTime = valueLabel(PanelDining);
    lblDiningAmount = valueLabel(PanelDining);
    lblPerons = valueLabel(PanelDining);
    lblWaiter = valueLabel(PanelDining);
    lblNote = valueLabel(PanelDining);
    addCaptionRows(PanelDining, {{QStringLiteral("就餐时长:"), lblDiningTime},
                                 {QStringLiteral("开台时间:"), lblDiningStartTime},
                                 {QStringLiteral("消费金额:"), lblDiningAmount},
                                 {QStringLiteral("人数:"), lblPerons},
                                 {QStringLiteral("服务员:"), lblWaiter},
                                 {QStringLiteral("备注:"), lblNote}});

    // Seven columns in the order in which LoadDiningBillLines builds its row; a column added or
    // moved here must be changed there too.
    m_billLines = new QStandardItemModel(0, 7, this);
    m_billLines->setHorizontalHeaderLabels({QStringLiteral("菜品"), QStringLiteral("数量"),
                                            QStringLiteral("金额"), QStringLiteral("单位"),
                                            QStringLiteral("单价"), QStringLiteral("折扣"),
                                            QStringLiteral("消费时间")});
    cxgDiningBillView = new QTableView(page);
    cxgDiningBillView->setModel(m_billLines);
    cxgDiningBillView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxgDiningBillView->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxgDiningBillView->verticalHeader()->setDefaultSectionSize(32);

    cxBtnOpenTable = new QPushButton(QStringLiteral("开台(F1)"), page);
    cxBtnBill = new QPushButton(QStringLiteral("结账(F5)"), page);
    cxBtnReserve = new QPushButton(QStringLiteral("预订(&D)"), page);
    cxBtnMore = new QPushButton(QStringLiteral("更多(&m)"), page);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {cxBtnOpenTable, cxBtnBill, cxBtnReserve, cxBtnMore}) {
        button->setMinimumSize(80, 48);
        // A click on these buttons leaves the keyboard focus where it is, so the map goes on
        // receiving the paging keys.
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
    }
    connect(cxBtnOpenTable, &QPushButton::clicked, this,
            guarded(&TfmDiningHome::CustomerTableOpen));
    connect(cxBtnBill, &QPushButton::clicked, this, guarded(&TfmDiningHome::DiningBill));
    connect(cxBtnReserve, &QPushButton::clicked, this, guarded(&TfmDiningHome::ReserveNew));
    connect(cxBtnMore, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            UpdateTablePopup();
            dxPopupTable->popup(QCursor::pos());
        });
    });

    auto* header = new QHBoxLayout;
    header->addWidget(lblTableCode, 1);
    header->addWidget(lblStatus);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(header);
    layout->addWidget(PanelReserve);
    layout->addWidget(PanelDining);
    layout->addWidget(cxgDiningBillView, 1);
    layout->addLayout(buttons);
    PanelReserve->hide();
    // Nothing is selected yet, so the four buttons start disabled. The call needs them to exist
    // already, and that is why it stands at the end.
    SetTableButtons(nullptr);
    return page;
}

QWidget* TfmDiningHome::buildMessagePage()
{
    auto* page = new QWidget(this);
    auto* intro = new QLabel(QStringLiteral("1.接受消息服务器发送的通知 2.同步餐台状态"), page);
    cxImageNet = new QLabel(page);
    cxlblNetStatus = valueLabel(page);
    cxlblIP = valueLabel(page);
    cxBtnServerSetting = new QPushButton(QStringLiteral("连接设置"), page);
    cxBtnServerSetting->setMinimumHeight(44);
    connect(cxBtnServerSetting, &QPushButton::clicked, this,
            guarded(&TfmDiningHome::cxBtnServerSettingClick));
    auto* status = new QHBoxLayout;
    status->addWidget(cxImageNet);
    status->addWidget(cxlblNetStatus);
    status->addWidget(new QLabel(QStringLiteral("连接到:"), page));
    status->addWidget(cxlblIP, 1);
    status->addWidget(cxBtnServerSetting);

    m_messages = new QStandardItemModel(0, 4, this);
    m_messages->setHorizontalHeaderLabels({QStringLiteral("各站点(含无线)营业消息"),
                                           QStringLiteral("时间"), QStringLiteral("站点"),
                                           QStringLiteral("设备类型")});
    // Only the proxy is sorted. The source model stays in arrival order, which addMessageRow
    // relies on when it drops the oldest row from the front.
    m_messageOrder = new QSortFilterProxyModel(this);
    m_messageOrder->setSourceModel(m_messages);
    // The sort reads the key that addMessageRow stores under this role in column 1, not the
    // displayed time, so an unreadable time still has a defined place.
    m_messageOrder->setSortRole(Qt::UserRole);
    m_messageOrder->sort(1, Qt::DescendingOrder);
    cxGridViewMessage = new QTableView(page);
    cxGridViewMessage->setModel(m_messageOrder);
    cxGridViewMessage->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridViewMessage->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridViewMessage->horizontalHeader()->setStretchLastSection(true);
    cxGridViewMessage->setColumnWidth(0, 220);
    // A message longer than its cell is read whole in its tip, or in a
    // message box on a double click (a touch screen has no tips).
    connect(cxGridViewMessage, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) {
                // Whichever column was clicked, the message text is taken from column 0 of that
                // row.
                const QString text = index.siblingAtColumn(0).data().toString();
                if (!text.isEmpty())
                    TqmWindows::GetWindows().ShowMessage(text, this);
            });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(intro);
    layout->addLayout(status);
    layout->addWidget(cxGridViewMessage, 1);
    return page;
}

void TfmDiningHome::buildPopup()
{
    dxPopupTable = new QMenu(this);
    // Each entry is tied to a member function here, so the menu runs the same code as the matching
    // button.
    const auto add = [this](const QString& caption, void (TfmDiningHome::*slot)()) {
        QAction* action = dxPopupTable->addAction(caption);
        connect(action, &QAction::triggered, this, guarded(slot));
        return action;
    };
    barBtnDiningOpen = add(QStringLiteral("顾客开台"), &TfmDiningHome::CustomerTableOpen);
    dxBarBtnAddBill = add(QStringLiteral("增加消费(点菜)"), &TfmDiningHome::TableAddBill);
    dxBarBtnBill = add(QStringLiteral("顾客结账"), &TfmDiningHome::DiningBill);
    dxPopupTable->addSeparator();
    dxBarBtnReserve = add(QStringLiteral("顾客预定(新增)"), &TfmDiningHome::ReserveNew);
    dxBarBtnViewReserve = add(QStringLiteral("顾客预定(查看)"), &TfmDiningHome::ReserveEdit);
    dxBarBtnReserveArrive = add(QStringLiteral("顾客到达"), &TfmDiningHome::ReserveArrive);
    dxPopupTable->addSeparator();
    dxBarBtnMergeTable = add(QStringLiteral("合并账单"), &TfmDiningHome::DiningMergeTable);
    dxBarBtnSplitTable = add(QStringLiteral("拆分账单"), &TfmDiningHome::DiningUnMergeTable);
    dxPopupTable->addSeparator();
    dxBarBtnDiningTableChange = add(QStringLiteral("更换餐台"), &TfmDiningHome::DiningChangeTable);
    dxBarBtnDiningOpenEdit = add(QStringLiteral("变更登记"), &TfmDiningHome::CustomerTableEdit);
    // Whichever way the menu is opened, its entries are set for the selected table just before it
    // appears.
    connect(dxPopupTable, &QMenu::aboutToShow, this, guarded(&TfmDiningHome::UpdateTablePopup));
}

// Covers the descendants that exist at the time of the call; a widget created later needs a call
// of its own. A second call does not make the filter run twice, since Qt keeps one entry per
// filter object.
void TfmDiningHome::installKeyPreview(QWidget* root)
{
    // The window sees every key before its controls do.
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Turns exceptions into a message box, because Qt does not support exceptions leaving a slot and
// passing through its event loop. A TqmException shows its own message(), other standard
// exceptions their what() read as UTF-8. The work stops where it threw; nothing is rolled back
// here.
void TfmDiningHome::runGuarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

// ---- which table an action works on

bool TfmDiningHome::isInFront() const
{
    QMdiSubWindow* frame = MdiSubWindow();
    // The tab in front, also while another window has the focus (a
    // keyboard, another program, a window the window manager is still
    // handing the focus back from): the map the cashier sees is the one a
    // toolbar button works on.
    if (frame && frame->mdiArea())
        return frame->mdiArea()->currentSubWindow() == frame;
    // Outside an MDI area the home screen is the station's only window.
    return isVisible();
}

// Null when no tile is selected or when another tab is in front. Callers must handle both alike:
// tableOfStatus and openMergeWindow then ask for a table, while the reservation actions do
// nothing.
TDiningItem* TfmDiningHome::selectedTable() const
{
    return isInFront() ? qmGridHome->SelectItem() : nullptr;
}

// Tells the cashier about a missing window itself, so callers simply return on false.
bool TfmDiningHome::windowAvailable(const QString& formClass)
{
    if (TqmWindows::IsFormClassRegistered(formClass))
        return true;
    TqmWindows::GetWindows().ShowMessage(WindowNotAvailableMessage(), this);
    return false;
}

bool TfmDiningHome::openEntityWindow(const QString& formClass, const QString& entityID,
                                     const QStringList* params)
{
    // The empty ID is tested first, so a table without a bill or reservation ends quietly, without
    // a message about the window. Callers can therefore pass a looked-up ID unchecked.
    if (entityID.isEmpty() || !windowAvailable(formClass))
        return false;
    return TqmEntityForm::LoadEntity(formClass, entityID, params);
}

// Finds the table an action may work on: the selected one if it qualifies, otherwise one picked in
// a dialog, and in both cases the stored status is checked afterwards. For example, opening with a
// dining table selected wants WAITING or RESERVE, the book says DINING, so the tile is refreshed
// and the dialog offers WAITING tables. An empty result means cancelled or no longer fitting, and
// the caller must stop. The list of statuses must not be empty, since its first entry is used.
QString TfmDiningHome::tableOfStatus(const QStringList& statuses, bool fromMapStatus,
                                     const QString& caption)
{
    TDiningItem* item = selectedTable();
    QString tableID;
    if (item) {
        // With fromMapStatus the tile has to show dining, whatever the list says; both callers
        // that ask for it pass just DINING. The tile may be out of date, which the check of the
        // stored status below makes up for.
        const bool qualifies =
            fromMapStatus ? item->Status == tsDining
                          : statuses.contains(
                                TDiningTableServiceHelper::GetDiningTableStatusByID(item->TableID));
        if (qualifies)
            tableID = item->TableID;
    }
    const bool choose = tableID.isEmpty();
    if (choose) {
        // The map shows the selected table as the book has it, and the
        // cashier picks one of the first status instead.
        if (item)
            RefreshTableItem(item->TableID);
        tableID = TfmDiningTableSelect::SelectTable(statuses.first(), caption, this);
        if (tableID.isEmpty())
            return QString();
    }
    // The map may be older than the book: the status counts as stored now.
    if (!statuses.contains(TDiningTableServiceHelper::GetDiningTableStatusByID(tableID))) {
        // Updates the tile in place, so the item pointer used for the message below still refers
        // to the same tile.
        RefreshTableItem(tableID);
        // A table just picked and taken meanwhile shows as it is on the map.
        if (!choose)
            TqmWindows::GetWindows().ShowMessage(TableNotFitMessage(item, statuses), this);
        return QString();
    }
    return tableID;
}

// Explains a refusal from the status stored at this moment, which is a second read after the
// caller's. If the table fits again by now, the text asks for another try instead of naming a
// status that would contradict itself.
QString TfmDiningHome::TableNotFitMessage(const TDiningItem* item, const QStringList& statuses)
{
    if (!item)
        return QStringLiteral("请先在餐台图中选择餐台。");
    // A throwaway item is built just to translate a stored status word into the caption shown on
    // the map.
    const auto statusWord = [](const QString& status) {
        return QStringLiteral("“") +
               TDiningItem(QString(), QString(), QString(), status, QString()).StatusName() +
               QStringLiteral("”");
    };
    // Two accepted statuses are joined with "或", so WAITING and RESERVE read as a choice between
    // the two.
    QStringList wanted;
    for (const QString& status : statuses)
        wanted << statusWord(status);
    const QString now = TDiningTableServiceHelper::GetDiningTableStatusByID(item->TableID);
    if (statuses.contains(now))
        return QStringLiteral("餐台%1的状态刚被其他站点改变，餐台图已刷新，请再试一次。")
            .arg(item->TableCode);
    return QStringLiteral("餐台%1当前为%2，此操作需要%3的餐台。")
        .arg(item->TableCode, statusWord(now), wanted.join(QStringLiteral("或")));
}

// ---- actions

void TfmDiningHome::CustomerTableOpen()
{
    // A reserved table may be opened as well. The picker behind it offers free tables, since
    // WAITING is first in the list.
    const QString tableID =
        tableOfStatus({kWaiting, kReserve}, false, QStringLiteral("请选择开台的餐台"));
    if (tableID.isEmpty() || !windowAvailable(kOpenWindow))
        return;
    const QStringList params{tableID};
    const QString billID = TqmEntityForm::NewEntity(kOpenWindow, &params);
    // An empty ID means no bill to go on with. Otherwise a user who may add dishes goes straight
    // on to the order window of that bill.
    if (!billID.isEmpty() &&
        TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_DINING_BILL_ADD")))
        openEntityWindow(kOrderWindow, billID);
}

void TfmDiningHome::CustomerTableEdit()
{
    // Judged from the tile first, then confirmed against the book inside tableOfStatus before the
    // bill is looked up.
    const QString tableID = tableOfStatus({kDining}, true, QStringLiteral("请选择修改登记的餐台"));
    if (tableID.isEmpty())
        return;
    const QString billID = TDiningServiceHelper::GetBillIDByTableID(tableID);
    if (!billID.isEmpty())
        openEntityWindow(kOpenWindow, billID);
}

void TfmDiningHome::TableAddBill()
{
    const QString tableID =
        tableOfStatus({kDining}, false, QStringLiteral("请选择正在就餐的餐台，增加消费"));
    if (!tableID.isEmpty())
        openEntityWindow(kOrderWindow, TDiningServiceHelper::GetBillIDByTableID(tableID));
}

void TfmDiningHome::DiningBill()
{
    const QString tableID =
        tableOfStatus({kDining}, false, QStringLiteral("请选择正在就餐的餐台结账"));
    if (!tableID.isEmpty())
        openEntityWindow(kCheckoutWindow, TDiningServiceHelper::GetBillIDByTableID(tableID));
}

void TfmDiningHome::DiningChangeTable()
{
    const QString tableID = tableOfStatus({kDining}, true, QStringLiteral("请选择变更的餐台"));
    if (tableID.isEmpty())
        return;
    // The name is read for the dialog's display; a table no longer found gives an empty name and
    // does not stop the change.
    const TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(tableID);
    const QString tableName =
        table->IsEmpty() ? QString() : table->AsString(QStringLiteral("Name"));
    // An empty result means no table was changed, so the map needs no new read.
    if (TfmDiningChangeTable::LoadChangeTable(tableID, tableName, this).isEmpty())
        return;
    // Both tables changed: the shown type again, the same cell selected.
    reloadKeepingIndex();
}

void TfmDiningHome::DiningMergeTable()
{
    openMergeWindow(QStringLiteral("M"));
}

void TfmDiningHome::DiningUnMergeTable()
{
    openMergeWindow(QStringLiteral("S"));
}

// Merging and splitting both work from the master table. With a member selected, its master is
// looked up and passed as masterTableID, and the member itself as subTableID. For example, if B
// belongs to A, choosing B passes A and B; choosing A passes A and an empty sub table. A table in
// no group is its own master for a merge and is refused for a split.
void TfmDiningHome::openMergeWindow(const QString& mergeType)
{
    const bool merge = mergeType == QStringLiteral("M");
    TDiningItem* item = selectedTable();
    // A selected tile is taken whatever its status is; the dialog is asked when there is none.
    const QString tableID =
        item ? item->TableID : TfmDiningMergeTableSelect::LoadTableSelect(mergeType, this);
    if (tableID.isEmpty())
        return;
    const TqmDataSetPtr table = TDiningTableService::GetDiningTableAndBillViewByID(tableID);
    if (!table || table->IsEmpty())
        return;
    const QString masterBillID = table->AsString(QStringLiteral("MasterBillID"));
    const bool isMaster = table->AsBoolean(QStringLiteral("IsMasterBill"));
    if (!merge && !isMaster && masterBillID.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("友情提示：本餐台未合并到任何餐台，不能拆分。"), this);
        return;
    }
    QString masterTableID = tableID;
    QString subTableID;
    // Reached by a member of a group: it is not a master, yet it names a master bill. The group is
    // found through that bill, and the action ends quietly if no table holds it.
    if (!isMaster && !masterBillID.isEmpty()) {
        const TqmDataSetPtr master =
            TDiningTableServiceHelper::GetMasterTableByMasterBillID(masterBillID);
        if (!master || master->IsEmpty())
            return;
        masterTableID = master->AsString(QStringLiteral("TableID"));
        subTableID = tableID;
        // The notice does not stop the merge; further tables are then added to the master, not to
        // the member.
        if (merge)
            TqmWindows::GetWindows().ShowMessage(
                QStringLiteral("友情提示：本餐台已合并为 [") +
                    master->AsString(QStringLiteral("Name")) +
                    QStringLiteral("] 的子餐台，你可以继续合并其他餐台。"),
                this);
    }
    TfmDiningMergeTable::LoadMergeTable(mergeType, masterTableID, subTableID, this);
}

void TfmDiningHome::ReserveEdit()
{
    TDiningItem* item = selectedTable();
    // Tag holds the reservation's ID for a marked tile. Going by the mark lets the reservation of
    // a free or a dining table be viewed too.
    if (item && hasReserveMark(item))
        openEntityWindow(kReserveWindow, item->Tag);
}

void TfmDiningHome::ReserveArrive()
{
    TDiningItem* item = selectedTable();
    // Stricter than ReserveEdit: the table must show as reserved. A free table whose hold time has
    // not begun carries the mark but keeps the free status, so an arrival is not taken for it
    // here.
    if (item && item->Status == tsReserve)
        openEntityWindow(kArriveWindow, item->Tag);
}

void TfmDiningHome::ReserveNew()
{
    TDiningItem* item = selectedTable();
    if (!item || !windowAvailable(kReserveWindow))
        return;
    // The new reservation starts with today's date and the selected table; the date is passed
    // without a time of day.
    const QStringList params{QStringLiteral("ReserveTime=") +
                                 TqmClock::Now().date().toString(QStringLiteral("yyyy-MM-dd")),
                             QStringLiteral("ReserveTableID=") + item->TableID};
    TqmEntityForm::NewEntity(kReserveWindow, &params, IntanceSign());
}

// ---- loading

void TfmDiningHome::LoadTableTypes()
{
    // Clear drops the tabs, so the position is remembered and set again afterwards if that many
    // tabs still exist. It is kept by position, not by type ID.
    const int index = tableTabType->TabIndex();
    tableTabType->Clear();
    try {
        const TqmDataSetPtr types = TDiningTableService::GetDiningTableTypeAll();
        // Numbers the captions "&1.", "&2." and so on, matching the Alt+digit keys that
        // eventFilter handles for the first nine tabs.
        int n = 1;
        for (types->First(); !types->Eof(); types->Next(), ++n)
            tableTabType->AddTab(types->AsString(QStringLiteral("TableTypeID")),
                                 QStringLiteral("&%1.").arg(n) +
                                     types->AsString(QStringLiteral("Name")));
    } catch (const std::exception& e) {
        showError(e);
    }
    if (index >= 0 && index < tableTabType->TabCount())
        tableTabType->SetTabIndex(index);
    tableTabType->Render();
}

// Rebuilds the map for one table type. A failed read empties the map when the cashier asked for
// it, but in the background the method returns before anything is touched. The tiles are made
// anew, so item pointers from before a reload must not be kept; refreshMap looks them up again by
// table ID.
void TfmDiningHome::LoadTables(const QString& tableTypeID)
{
    // Read into a local first, so that FTablesDs and the tiles still belong together if the read
    // throws.
    TqmDataSetPtr rows;
    try {
        rows = TDiningTableService::GetDiningTableInfoByTypeID(tableTypeID, QString(),
                                                               TqmClock::Now());
    } catch (const std::exception& e) {
        showError(e);
        // A read for notifications that failed leaves the map as it was.
        if (m_inBackground)
            return;
    }
    FTablesDs = std::move(rows);
    qmGridHome->Clear();
    if (FTablesDs) {
        // One moment for all rows, so two reservations at the same time cannot come out
        // differently within one load.
        const QDateTime now = TqmClock::Now();
        for (FTablesDs->First(); !FTablesDs->Eof(); FTablesDs->Next()) {
            auto* item = new TDiningItem(
                FTablesDs->AsString(kTableID), FTablesDs->AsString(QStringLiteral("Code")),
                FTablesDs->AsString(QStringLiteral("Name")),
                FTablesDs->AsString(QStringLiteral("DiningStatus")), QString());
            SetTableSubStatus(*item, *FTablesDs, now);
            qmGridHome->AddItem(item);
        }
    }
    qmGridHome->Render();
    // Selecting a tile brings the panels up to date through OnItemSelect. An empty map has nothing
    // to select, so the handler is called directly to clear what the last table left.
    if (qmGridHome->ItemCount() > 0)
        qmGridHome->SetSelectItemIndex(0);
    else
        qmGridHomeItemSelect(nullptr);
    ShowTableSummary();
}

// Derives the tile's status, marks, note and Tag from one row. The note is overwritten in steps:
// seats first, then the guest and time of a reservation, then the amount of a dining table. Tag is
// left alone by the last step, so a dining table with a reservation still leads to it.
void TfmDiningHome::SetTableSubStatus(TDiningItem& item, const TqmDataSet& row,
                                      const QDateTime& now)
{
    // refreshTables passes tiles already on the map, so the old marks must go or they would pile
    // up with each refresh.
    item.SubStatus.clear();
    const QString status = row.AsString(QStringLiteral("DiningStatus"));
    item.SetStatusName(status);
    item.Note = QStringLiteral("可供") + row.AsString(QStringLiteral("IFCapability")) +
                QStringLiteral("人用餐");
    item.Tag.clear();
    if (!row.AsString(QStringLiteral("ReserveTableID")).isEmpty()) {
        item.SubStatus.append(tsReserve);
        item.Tag = row.AsString(QStringLiteral("RReserveID"));
        const QDateTime reserveTime = row.AsDateTime(QStringLiteral("ReserveTime"));
        item.Note = row.AsString(QStringLiteral("CustomerName")) + QLatin1Char(',') +
                    reserveTime.toString(QStringLiteral("hh:mm"));
        QTime start = row.AsDateTime(QStringLiteral("StartTime")).time();
        // Rebuilt from hours, minutes and seconds to drop the milliseconds. Only the time of day
        // counts; the date comes from the reservation in the next step.
        start = QTime(start.hour(), start.minute(), start.second());
        const QDateTime holdTime(reserveTime.date(), start);
        // Moves a free table to reserved once its hold time has passed. With a reservation for
        // 18:00 held from 17:00, the tile is free with a reserve mark at 16:30, reserved at 17:30,
        // and at 18:01 the mark changes to due. Both comparisons are strict, so at exactly 17:00
        // it is still free. A dining table keeps its status.
        if (status.compare(kWaiting, Qt::CaseInsensitive) == 0 && now > holdTime) {
            item.Status = tsReserve;
            if (now > reserveTime) {
                item.SubStatus.removeAll(tsReserve);
                item.SubStatus.append(tsReserveDue);
            }
        }
    }
    if (status.compare(kDining, Qt::CaseInsensitive) == 0) {
        item.Note =
            QStringLiteral("消费 ") + money(row.AsCurrency(QStringLiteral("PayableAmount")));
        // A dining table without a bill line counts as opened, one with a line as ordered.
        item.SubStatus.append(row.AsString(QStringLiteral("BilllineID")).isEmpty() ? tsOpened
                                                                                   : tsOrdered);
    }
    // The two merge marks are set independently of the dining status, from the bill data in the
    // row.
    if (row.AsBoolean(QStringLiteral("IsMasterBill")))
        item.SubStatus.append(tsMergeMaster);
    if (!row.AsString(QStringLiteral("MasterBillID")).isEmpty())
        item.SubStatus.append(tsMergeMember);
}

void TfmDiningHome::ShowTableSummary()
{
    // Blanked first, so a failed read leaves these three figures empty rather than out of date.
    lblTotalTableCount->clear();
    lblDiningRate->clear();
    lblTotalAmount->clear();
    try {
        const TqmDataSetPtr counts = TDiningTableService::GetDiningTableSummaryInfo();
        int total = 0;
        int dining = 0;
        // Counts are added up per upper-case status, so rows that differ in letter case or repeat
        // a status land in one figure. The total takes in other statuses too and can therefore
        // exceed the three shown.
        QHash<QString, int> byStatus;
        for (counts->First(); !counts->Eof(); counts->Next()) {
            const int count = counts->AsInteger(QStringLiteral("Tables"));
            total += count;
            byStatus[counts->AsString(QStringLiteral("DiningStatus")).toUpper()] += count;
        }
        // Free, reserved, dining: the order the cashier reads them in,
        // whatever order the book hands the counts over.
        QStringList entries;
        const QList<QPair<QString, QString>> shown{{kWaiting, QStringLiteral("可供:")},
                                                   {kReserve, QStringLiteral("预定:")},
                                                   {kDining, QStringLiteral("就餐:")}};
        // A status with no row in the result is left out of the text instead of being shown as
        // zero.
        for (const auto& [status, caption] : shown) {
            if (byStatus.contains(status))
                entries << caption + QString::number(byStatus.value(status)) +
                               QStringLiteral(" 台");
        }
        dining = byStatus.value(kDining);
        lblTableInfo->setText(QStringLiteral("(其中:") + entries.join(QLatin1Char(',')) +
                              QLatin1Char(')'));
        lblTotalTableCount->setText(QString::number(total) + QStringLiteral(" 台"));
        QString rate;
        // Without tables there is no rate, which also avoids dividing by zero. 5 dining of 20
        // tables gives 5 * 100.0 / 20, shown as 25.00%; the 100.0 keeps the division from dropping
        // the fraction.
        if (total > 0)
            rate = FormatFloat(QStringLiteral("0.00"), dining * 100.0 / total) + QLatin1Char('%');
        const TqmDataSetPtr open = TDiningTableService::GetDiningTableSummaryInfo1();
        TqmCurrency amount;
        int persons = 0;
        // With no row the amount and the number of persons stay at zero and are shown that way.
        if (open && !open->IsEmpty()) {
            open->First();
            amount = open->AsCurrency(QStringLiteral("PayableAmount"));
            persons = open->AsInteger(QStringLiteral("Persons"));
        }
        lblDiningRate->setText(rate + QStringLiteral(" (") + money(amount) + QStringLiteral("  ") +
                               QString::number(persons) + QStringLiteral("人)"));
        lblTotalAmount->setText(money(TCommonService::GetTodayDiningCheckAmount()));
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Keeps the selected position across a reload, not the table: LoadTables selects the first tile,
// and the remembered index is set after it. After a failed background read the old tiles are still
// there and the same one is selected again.
void TfmDiningHome::reloadKeepingIndex()
{
    const int index = qmGridHome->SelectItemIndex();
    LoadTables(tableTabType->TabID());
    if (index >= 0)
        qmGridHome->SetSelectItemIndex(index);
}

// ---- the selected table

void TfmDiningHome::qmGridHomeItemSelect(TDiningItem* item)
{
    // A null item clears the lines and the table's heading and disables the buttons. The bill
    // lines are read from the book here, while ShowTableInfo uses the rows already in FTablesDs.
    LoadDiningBillLines(item ? item->TableID : QString());
    ShowTableInfo(item);
    SetTableButtons(item);
}

void TfmDiningHome::LoadDiningBillLines(const QString& tableID)
{
    // Emptied before the read, so a failure cannot leave another table's dishes under the new
    // selection.
    m_billLines->removeRows(0, m_billLines->rowCount());
    if (tableID.isEmpty())
        return;
    try {
        const TqmDataSetPtr lines = TDiningService::GetDiningBillLineByTable(tableID);
        for (lines->First(); !lines->Eof(); lines->Next()) {
            QList<QStandardItem*> row;
            // The order must match the headers set in buildInfoPage: dish, quantity, amount, unit,
            // price, discount, time.
            row << new QStandardItem(lines->AsString(QStringLiteral("ProductNameAndTemp")))
                << new QStandardItem(FormatFloat(QStringLiteral("0.##"),
                                                 lines->AsFloat(QStringLiteral("Quantity"))))
                << new QStandardItem(lines->AsCurrency(QStringLiteral("Amount")).Format(QString()))
                << new QStandardItem(lines->AsString(QStringLiteral("UnitName")))
                << new QStandardItem(lines->AsCurrency(QStringLiteral("Price")).Format(QString()))
                << new QStandardItem(FormatFloat(QStringLiteral("0.##"),
                                                 lines->AsFloat(QStringLiteral("Discount"))))
                << new QStandardItem(lines->AsDateTime(QStringLiteral("DiningTime"))
                                         .toString(QStringLiteral("hh:mm:ss")));
            m_billLines->appendRow(row);
        }
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TfmDiningHome::ShowTableInfo(TDiningItem* item)
{
    if (!item) {
        lblTableCode->clear();
        lblStatus->clear();
        PanelReserve->hide();
        return;
    }
    // Works on the rows of the last map read. If the table is not among them, the panels stay as
    // they are.
    if (!FTablesDs || !FTablesDs->Locate({kTableID}, {item->TableID}))
        return;
    // Locate has moved the data set to the table's record, and the fields below are read from that
    // current record. Nothing in between may move it.
    const TqmDataSet& row = *FTablesDs;
    const QString name = row.AsString(QStringLiteral("Name"));
    const QString code = row.AsString(QStringLiteral("Code"));
    if (name.isEmpty())
        lblTableCode->setText(code);
    else
        static_cast<TqmElidedLabel*>(lblTableCode)
            ->SetCaptionedNames(
                {{code + QLatin1Char('('), name}, {QStringLiteral(")"), QString()}});
    lblStatus->setText(QLatin1Char('[') + item->StatusName() + QLatin1Char(']'));
    // The reservation panel is for a reserved table and for a free one with a reservation ahead. A
    // dining table shows its bill even when it carries a reservation mark.
    const bool reserveView = item->Status == tsReserve ||
                             (item->Status == tsWaiting && item->SubStatus.contains(tsReserve));
    PanelReserve->setVisible(reserveView);
    PanelDining->setVisible(!reserveView);
    if (reserveView) {
        QString guest = row.AsString(QStringLiteral("CustomerName"));
        if (!row.AsString(QStringLiteral("GuestUnit")).isEmpty())
            guest += QLatin1Char(',') + row.AsString(QStringLiteral("GuestUnit"));
        lblReserveName->setText(guest);
        lblReserveName->setToolTip(guest);
        const QString phone = row.AsString(QStringLiteral("MobilePhone")) + QLatin1Char(' ') +
                              row.AsString(QStringLiteral("TelePhone"));
        lblReservePhone->setText(phone.trimmed());
        lblReservePhone->setToolTip(phone);
        lblReserveTime->setText(row.AsDateTime(QStringLiteral("ReserveTime"))
                                    .toString(QStringLiteral("hh:mm MM月dd日")));
        lblReservePersons->setText(row.AsString(QStringLiteral("ReservePersons")) +
                                   QStringLiteral("人"));
        lblReserveNote->setText(row.AsString(QStringLiteral("ReserveNote")));
        return;
    }
    // Reset first, because a missing opening time skips the block below and would otherwise leave
    // the values of the table shown before.
    lblDiningTime->clear();
    lblDiningStartTime->setText(QStringLiteral("00:00:00"));
    const QDateTime diningDate = row.AsDateTime(QStringLiteral("DiningDate"));
    // A date that is invalid or not later than the start of 1900 counts as no opening time.
    if (diningDate.isValid() && diningDate > QDateTime(QDate(1900, 1, 1), QTime(0, 0))) {
        // Whole minutes, the rest dropped: 8130 seconds are 135 minutes, shown as 2 hours (135 /
        // 60) and 15 minutes (135 % 60).
        const qint64 minutes = diningDate.secsTo(TqmClock::Now()) / 60;
        lblDiningTime->setText(QString::number(minutes / 60) + QStringLiteral("小时, ") +
                               QString::number(minutes % 60) + QStringLiteral("分钟"));
        lblDiningStartTime->setText(diningDate.toString(QStringLiteral("hh:mm:ss MM月dd日")));
    }
    QString amount = money(row.AsCurrency(QStringLiteral("PayableAmount")));
    const TqmCurrency minFee = row.AsCurrency(QStringLiteral("MinFee"));
    // The minimum charge is added in brackets when one is set; zero means there is none.
    if (minFee.Raw() > 0)
        amount += QStringLiteral("(最低:") +
                  FormatFloat(_CRY + QStringLiteral("#,##0"), minFee.ToDouble()) + QLatin1Char(')');
    lblDiningAmount->setText(amount);
    const int persons = row.AsInteger(QStringLiteral("Persons"));
    // Zero persons reads as not entered and leaves the field blank.
    lblPerons->setText(persons > 0 ? QString::number(persons) + QStringLiteral("人") : QString());
    lblWaiter->setText(row.AsString(QStringLiteral("Waiter")));
    lblNote->setText(row.AsString(QStringLiteral("BillNotes")));
}

void TfmDiningHome::SetTableButtons(TDiningItem* item)
{
    if (!item) {
        for (QPushButton* b : {cxBtnReserve, cxBtnMore, cxBtnOpenTable, cxBtnBill})
            b->setEnabled(false);
        return;
    }
    cxBtnReserve->setEnabled(true);
    cxBtnMore->setEnabled(true);
    // Opening and checkout exclude each other: a free or reserved table can be opened, a dining
    // one can be paid.
    if (item->Status == tsWaiting || item->Status == tsReserve) {
        cxBtnOpenTable->setEnabled(true);
        cxBtnBill->setEnabled(false);
    } else if (item->Status == tsDining) {
        cxBtnOpenTable->setEnabled(false);
        cxBtnBill->setEnabled(true);
    }
}

// Sets the menu for the selected tile; without one the entries keep their last state. Enabling an
// entry is a help to the cashier and no guarantee, since actions that go through tableOfStatus
// check the stored status again.
void TfmDiningHome::UpdateTablePopup()
{
    TDiningItem* item = qmGridHome->SelectItem();
    if (!item)
        return;
    if (item->Status != tsDirty) {
        const bool free = item->Status == tsWaiting;
        const bool dining = item->Status == tsDining;
        const bool reserved = item->Status == tsReserve;
        // In this menu a free table offers opening, while a reserved one offers the guest's
        // arrival instead.
        barBtnDiningOpen->setEnabled(free);
        for (QAction* a : {dxBarBtnAddBill, dxBarBtnBill, dxBarBtnDiningOpenEdit,
                           dxBarBtnMergeTable, dxBarBtnSplitTable, dxBarBtnDiningTableChange})
            a->setEnabled(dining);
        dxBarBtnReserve->setEnabled(true);
        dxBarBtnReserveArrive->setEnabled(reserved);
    }
    // Follows the reservation mark and not the status, so it stands outside the block above.
    dxBarBtnViewReserve->setEnabled(hasReserveMark(item));
}

// ---- pointer and keys

void TfmDiningHome::qmGridHomeItemDoubleClick(TDiningItem* item, Qt::MouseButton button,
                                              TDiningStatus icon)
{
    if (!item || button != Qt::LeftButton)
        return;
    // The icon under the pointer goes before the table's status: a double click on the reserve
    // icon of a dining table opens the reservation, while elsewhere on that tile it opens the
    // order.
    if (icon == tsReserve || icon == tsReserveDue) {
        ReserveEdit();
        return;
    }
    switch (item->Status) {
    case tsDining:
        TableAddBill();
        break;
    case tsWaiting:
        CustomerTableOpen();
        break;
    case tsReserve:
        ReserveEdit();
        break;
    default:
        break;
    }
}

void TfmDiningHome::qmGridHomeItemClick(TDiningItem* item, Qt::MouseButton button)
{
    if (item && button == Qt::RightButton) {
        // The menu and its actions look at the selected tile, not at the item passed in here.
        UpdateTablePopup();
        dxPopupTable->popup(QCursor::pos());
    }
}

// Carries paging across the table types: Page Down on the last page goes to the next tab, Page Up
// on the first page to the previous one. With three pages, Page Down changes the tab at index 2
// and is left unhandled at 0 and 1. The key counts as handled even at the last or first tab, where
// there is nowhere to go.
void TfmDiningHome::qmGridHomeKeyDown(QKeyEvent* event, bool& handled)
{
    const TDiningGridViewInfo& view = qmGridHome->GridViewInfo();
    if (event->key() == Qt::Key_PageUp && view.PageIndex <= 0) {
        setTabIndexFromKey(tableTabType->TabIndex() - 1);
        handled = true;
    } else if (event->key() == Qt::Key_PageDown && view.PageIndex >= view.PageCount - 1) {
        setTabIndexFromKey(tableTabType->TabIndex() + 1);
        handled = true;
    }
}

void TfmDiningHome::setTabIndexFromKey(int index)
{
    // Stops at both ends instead of wrapping round.
    if (index >= 0 && index < tableTabType->TabCount())
        tableTabType->SetTabIndex(index);
}

// Sees key presses and shortcut overrides before the child widgets do. During the hold after
// showing, both are swallowed; afterwards Alt+1 to Alt+9 select a tab, and other events go on to
// the base class.
bool TfmDiningHome::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // A touch that showed the window must not also act on it.
        if (TimerLockForm->isActive())
            return true;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && key->key() >= Qt::Key_1 &&
            key->key() <= Qt::Key_9) {
            // Accepting the override tells Qt not to treat the key as a shortcut, so it comes back
            // as an ordinary key press and is handled below. Without this a button or tab mnemonic
            // could take it first.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // Alt+1 gives index 0. A digit beyond the last tab changes nothing but is still
            // consumed.
            const int index = key->key() - Qt::Key_1;
            if (index < tableTabType->TabCount()) {
                tableTabType->SetTabIndex(index);
                qmGridHome->setFocus();
            }
            return true;
        }
    }
    return TqmChildForm::eventFilter(watched, event);
}

void TfmDiningHome::tableTabTypeChange(int tabIndex)
{
    // Disabled before the load, so no action is offered for the table of the previous tab. The
    // selection made by LoadTables enables them again.
    SetTableButtons(nullptr);
    if (tabIndex >= 0 && tabIndex < tableTabType->TabCount())
        LoadTables(tableTabType->Item(tabIndex).ID);
}

// ---- window life

void TfmDiningHome::FormActivate()
{
    TqmChildForm::FormActivate();
    // While showEvent holds the window, its children count as disabled and cannot take the focus;
    // TimerLockForm gives it to the map later.
    if (qmGridHome->isEnabled())
        qmGridHome->setFocus();
}

void TfmDiningHome::showEvent(QShowEvent* event)
{
    TqmChildForm::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimised, and does
    // not start the hold. A hold already running is not prolonged. Disabling the window stops the
    // pointer, eventFilter the keys.
    if (!TimerLockForm->isActive() && !event->spontaneous()) {
        setEnabled(false);
        TimerLockForm->start();
    }
}

void TfmDiningHome::TimerClockTimer()
{
    const QDateTime now = TqmClock::Now();
    const QString time = now.toString(QStringLiteral("hh:mm"));
    const QString date = now.toString(QStringLiteral("yyyy-MM-dd"));
    // The labels are set when the text differs, so most ticks change nothing on screen.
    if (lblTime->text() != time)
        lblTime->setText(time);
    if (lblDate->text() != date)
        lblDate->setText(date);
}

void TfmDiningHome::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TqmChildForm::NotityDataUpdate(senderForm, dataMessage);
    runGuarded([&] { reloadForDataMessage(dataMessage.DataType); });
}

void TfmDiningHome::reloadForDataMessage(const QString& name)
{
    // Bills, openings and reservations change the tiles but not the tabs, so the shown type is
    // read again and the selected position kept.
    if (name == kDataNames[0] || name == kDataNames[1] || name == kDataNames[2]) {
        reloadKeepingIndex();
    } else if (name == kDataNames[3] || name == kDataNames[4]) {
        // Changed tables or types can alter the tab strip, so that comes first. The tables are
        // then read for the tab selected afterwards.
        LoadTableTypes();
        const int index = tableTabType->TabIndex();
        if (index >= 0 && index < tableTabType->TabCount())
            LoadTables(tableTabType->TabID());
    }
}

void TfmDiningHome::NotityCommand(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TqmChildForm::NotityCommand(senderForm, dataMessage);
    // Another window asks for the checkout by command; Data carries the bill's ID, and a command
    // without one is ignored.
    if (dataMessage.OperatorType == QStringLiteral("DINING_BILL_CHECKOUT") &&
        !dataMessage.Data.isEmpty())
        runGuarded([&] { openEntityWindow(kCheckoutWindow, dataMessage.Data); });
}

// ---- real-time messages

void TfmDiningHome::WMDiningNotify(const QString& notifyText)
{
    // Entry point for the listener's messages. Text that is not a JSON object is dropped without
    // notice, and so is a type not handled below.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(notifyText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject notify = doc.object();
    switch (qmClient::GetNotifyType(notify.value(QStringLiteral("NotifyType")).toString())) {
    case ntOpenTable:
    case ntAddBill:
    case ntChangeTable:
    case ntCheckBill:
        AddNotifyMessage(notify);
        break;
    case ntNetOnline:
        // The display changes at once, while the map is read through the timer like other
        // refreshes.
        SetNetStatus(TNetStatus::ntNetOnline);
        DiningSounds::Online();
        // What the other stations did while the server was away reached no
        // notification: the map is read again.
        m_refreshAll = true;
        scheduleRefresh();
        break;
    case ntNetOffline:
        SetNetStatus(TNetStatus::ntNetOffline);
        DiningSounds::Offline();
        break;
    case ntRefresh:
        // The server dropped notifications this station was too slow to
        // take: the cashier is told, and the map is read again.
        AddNotifyMessage(notify);
        m_refreshAll = true;
        scheduleRefresh();
        break;
    case ntLoginGuess:
        // The server says someone guesses a password: shown and heard; it
        // names no table, the map stays as it is.
        addMessageRow(notify);
        DiningSounds::Notify();
        break;
    default:
        break;
    }
}

void TfmDiningHome::addMessageRow(const QJsonObject& notify)
{
    const QString timeText = notify.value(QStringLiteral("Time")).toString();
    // The time is expected as date and time with a space and is tried as ISO text after that. If
    // neither fits, it is shown as it was sent.
    QDateTime time = QDateTime::fromString(timeText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(timeText, Qt::ISODate);
    // Makes room for the new row, so at most kMaxMessages remain. Row 0 is the one that arrived
    // first, whatever time it carries.
    while (m_messages->rowCount() > kMaxMessages - 1)
        m_messages->removeRow(0);
    // Beside the shown text, the item gets a sort key of time plus a running number padded to 12
    // digits: number 7 becomes 000000000007. The padding makes text order agree with number order.
    // An unreadable time leaves just the number, which starts with zeros and so sorts below the
    // dated rows.
    auto* timeItem = new QStandardItem(
        time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : timeText);
    // Sorted by time, newest first; equal times keep their arrival order.
    timeItem->setData(time.toString(QStringLiteral("yyyyMMddhhmmss")) +
                          QStringLiteral("%1").arg(++m_messageSerial, 12, 10, QLatin1Char('0')),
                      Qt::UserRole);
    auto* textItem = new QStandardItem(notify.value(QStringLiteral("NotifyText")).toString());
    textItem->setToolTip(textItem->text());
    m_messages->appendRow(
        {textItem, timeItem,
         new QStandardItem(notify.value(QStringLiteral("PosSiteName")).toString()),
         new QStandardItem(qmClient::GetDeviceTypeCaption(
             notify.value(QStringLiteral("DeviceType")).toString()))});
    // The new row is the last one in the source model, but the view shows the sorted proxy, so its
    // index must be translated before it is selected.
    const QModelIndex added =
        m_messageOrder->mapFromSource(m_messages->index(m_messages->rowCount() - 1, 0));
    cxGridViewMessage->setCurrentIndex(added);
}

// Shows the message and notes what has to be read again; the reading itself is left to refreshMap.
// This station's own messages are listed too, but they cause neither a sound nor a read.
void TfmDiningHome::AddNotifyMessage(const QJsonObject& notify)
{
    addMessageRow(notify);
    const QJsonObject value = notify.value(QStringLiteral("Value")).toObject();
    if (notify.value(QStringLiteral("PosSiteID")).toString() ==
        TqmAppEnv::getAppEnv()->LocalPosSiteID)
        return; // this station's own: its map is current already
    // The sound is played by refreshMap, so several messages arriving close together are heard
    // once.
    m_refreshSound = true;
    // A checkout names its table type: the whole map is read again when it
    // shows that type. Another type's map is not this tab's business, and
    // loading it would leave the map and the tab strip disagreeing.
    const QString typeID = value.value(QStringLiteral("TableTypeID")).toString();
    if (!typeID.isEmpty() && typeID == tableTabType->TabID())
        m_refreshAll = true;
    // A change of table concerns two tables, and the second one comes as TableID1. Other kinds
    // name one at most.
    const QStringList named{
        value.value(kTableID).toString(),
        qmClient::GetNotifyType(notify.value(QStringLiteral("NotifyType")).toString()) ==
                ntChangeTable
            ? value.value(QStringLiteral("TableID1")).toString()
            : QString()};
    for (const QString& tableID : named)
        if (!tableID.isEmpty())
            m_refreshTables.insert(tableID);
    // Called even when no table was named, because the sound also waits for the timer.
    scheduleRefresh();
}

// Reads at once instead of waiting for the timer, for an action that has just found the tile out
// of date. Outside a background read, a failure is shown to the cashier.
void TfmDiningHome::RefreshTableItem(const QString& tableID)
{
    if (tableID.isEmpty())
        return;
    try {
        refreshTables({tableID});
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Limits how often notifications cause a read. The first one, or one after a quiet interval, runs
// without delay; if a quarter of kRefreshIntervalMs has passed since the last read, the timer
// waits the other three quarters.
void TfmDiningHome::scheduleRefresh()
{
    // The pending run will take in whatever has been noted by then, so the timer is not started
    // again. Restarting it could put the read off for as long as messages keep coming.
    if (m_refreshTimer->isActive())
        return;
    const qint64 since =
        m_lastRefresh.isValid() ? m_lastRefresh.elapsed() : qint64(kRefreshIntervalMs);
    // After a long pause the difference is negative, and the bound turns it into zero.
    const qint64 wait = qBound(qint64(0), kRefreshIntervalMs - since, qint64(kRefreshIntervalMs));
    m_refreshTimer->start(int(wait));
}

// Performs the collected refresh: the whole map if m_refreshAll is set, otherwise the named
// tables. Errors on the way are caught inside the loading methods, so success is judged by
// m_backgroundFailed and not by an exception alone.
void TfmDiningHome::refreshMap()
{
    if (std::exchange(m_refreshSound, false))
        DiningSounds::Notify();
    // A lost book is not asked here: an unreachable server would hold the
    // window for its connect time-out, and its return reads the whole map.
    // The link looks first, without a round trip, so a connection the
    // server ended meanwhile is said lost rather than opened again here.
    m_bookLink->Check();
    // Leaves before the collected marks are taken, so they are still there when the book comes
    // back.
    if (m_bookLink->IsLost())
        return;
    // Marks are taken and cleared before the read. A change reported while it runs is then noted
    // afresh and not wiped out at the end.
    const bool all = std::exchange(m_refreshAll, false);
    const QSet<QString> tables = std::exchange(m_refreshTables, {});
    if (!all && tables.isEmpty())
        return;
    m_lastRefresh.start();
    // From here showError writes to the log, and LoadTables keeps the old map on failure. Both
    // flags must be set before the first read.
    m_inBackground = true;
    m_backgroundFailed = false;
    try {
        if (all) {
            ++m_mapReads;
            reloadKeepingIndex();
            // Looked up after the reload, because the tiles from before it have been replaced.
            // Tables that are not on the shown map are passed over.
            QList<TDiningItem*> named;
            for (const QString& tableID : tables)
                if (TDiningItem* item = qmGridHome->GetItem(tableID))
                    named.append(item);
            flashItems(named);
        } else {
            refreshTables(tables);
        }
    } catch (const std::exception& e) {
        showError(e);
    }
    m_inBackground = false;
    if (!m_backgroundFailed) {
        // A notice this window put up itself gets no return signal from the link, so the first
        // successful read takes it back.
        if (std::exchange(m_noticeOwnFailure, false) && !m_bookLink->IsLost())
            showBookBack();
        return;
    }
    // What the failed read missed is read whole by the next one: at the
    // book's return when its connection was lost, else with the next
    // notification.
    m_refreshAll = true;
    m_bookLink->Check();
    // The read failed although the link still counts as connected, so the link will not report a
    // loss. The notice is shown from here, and m_noticeOwnFailure remembers to withdraw it.
    if (!m_bookLink->IsLost()) {
        m_noticeOwnFailure = true;
        bookLost();
    }
}

// Updates the named tiles in place, so the selection and the page stay as they are. The query
// covers the whole shown type, because FTablesDs must stay complete for ShowTableInfo. Exceptions
// pass to the caller.
void TfmDiningHome::refreshTables(const QSet<QString>& tableIDs)
{
    QList<TDiningItem*> shown;
    for (const QString& tableID : tableIDs)
        if (TDiningItem* item = qmGridHome->GetItem(tableID))
            shown.append(item);
    // When none of the named tables is on the shown map, the book is not asked at all.
    if (shown.isEmpty())
        return;
    ++m_mapReads;
    const QDateTime now = TqmClock::Now();
    // If the read throws, the assignment does not happen and the old rows stay in use.
    FTablesDs =
        TDiningTableService::GetDiningTableInfoByTypeID(tableTabType->TabID(), QString(), now);
    QList<TDiningItem*> found;
    for (TDiningItem* item : std::as_const(shown)) {
        // A table no longer among the rows keeps its tile as it was and does not flash.
        if (!FTablesDs->Locate({kTableID}, {item->TableID}))
            continue;
        SetTableSubStatus(*item, *FTablesDs, now);
        found.append(item);
    }
    flashItems(found);
    // The panels and bill lines beside the map show the selected table, so they are filled again
    // if it was one of those refreshed.
    if (TDiningItem* selected = qmGridHome->SelectItem(); selected && shown.contains(selected))
        qmGridHomeItemSelect(selected);
    ShowTableSummary();
}

void TfmDiningHome::flashItems(const QList<TDiningItem*>& items)
{
    if (items.isEmpty())
        return;
    // A tile already flashing is not listed a second time.
    for (TDiningItem* item : items)
        if (!qmGridHome->FlashList().contains(item))
            qmGridHome->FlashList().append(item);
    qmGridHome->Flash();
    qmGridHome->update();
}

// A read the cashier asked for reports in a message box. A background read must not interrupt with
// one, so it is logged and m_backgroundFailed is set, the sign by which refreshMap learns of
// errors that were caught further down.
void TfmDiningHome::showError(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    if (!m_inBackground) {
        TqmWindows::GetWindows().ShowMessage(text, this);
        return;
    }
    m_backgroundFailed = true;
    // Without an error log the text is dropped, but the failure has been noted already.
    if (auto log = TqmLog::CreateErrorLog())
        log->Write(QStringLiteral("收银首页读取餐台失败：") + text);
}

// Brings picture, words, tab colour and the notice at the top into line with the given state. An
// invalid QColor gives the tab its normal text colour back.
void TfmDiningHome::SetNetStatus(TNetStatus status)
{
    const bool online = status == TNetStatus::ntNetOnline;
    cxImageNet->setPixmap(online ? pngOnline : pngOffline);
    cxlblNetStatus->setText(online ? QStringLiteral("在线") : QStringLiteral("离线"));
    cxlblNetStatus->setStyleSheet(online ? QStringLiteral("color: green;")
                                         : QStringLiteral("color: maroon;"));
    // The messages tab reads grey while nothing can arrive.
    cxPageRight->tabBar()->setTabTextColor(1, online ? QColor() : QColor(Qt::gray));
    cxPageRight->update();
    showServerLink(online);
}

QString TfmDiningHome::ServerLostText()
{
    return QStringLiteral("未连接点菜服务器，其他站点的餐台变化暂不显示");
}

QString TfmDiningHome::BookLostText()
{
    return QStringLiteral("帐套数据库连接中断，正在重新连接…");
}

QString TfmDiningHome::BookBackText()
{
    return QStringLiteral("帐套数据库连接已恢复");
}

void TfmDiningHome::showServerLink(bool online)
{
    // A station set not to connect, or without a listener at all, misses
    // nothing it waits for.
    const TNofityListen* listen = qmClient::NofityListen();
    lblServerLink->setVisible(!online && listen &&
                              listen->State() != TNofityListen::TState::Disabled);
}

// Serves both the link's signal and refreshMap's own notice, so both look the same to the cashier.
void TfmDiningHome::bookLost()
{
    lblBookLink->setText(BookLostText());
    lblBookLink->setStyleSheet(QStringLiteral("color: maroon;"));
    lblBookLink->show();
}

void TfmDiningHome::bookBack()
{
    // Cleared before the notice, since the link's return also settles a failure this window
    // reported itself, and the timer in showBookBack hides the label while this flag is false.
    m_noticeOwnFailure = false;
    showBookBack();
    // What the other stations did meanwhile could not be read: their
    // notifications' tables failed.
    m_refreshAll = true;
    scheduleRefresh();
}

void TfmDiningHome::showBookBack()
{
    lblBookLink->setText(BookBackText());
    lblBookLink->setStyleSheet(QStringLiteral("color: green;"));
    lblBookLink->show();
    // Said for a minute, unless the book is lost again meanwhile.
    QTimer::singleShot(60000, lblBookLink, [this] {
        // Tested when the minute is over, so a loss that came meanwhile keeps its notice.
        if (!m_bookLink->IsLost() && !m_noticeOwnFailure)
            lblBookLink->hide();
    });
}

// Reads the settings each time it is called, so it has to be called again after they change.
void TfmDiningHome::showServerAddress()
{
    const TqmWirelessInfo& info = TqmAppEnv::getAppEnv()->ClientWirelessInfo;
    cxlblIP->setText(info.ServerIP + QLatin1Char(':') + QString::number(info.ServerPort));
}

void TfmDiningHome::cxBtnServerSettingClick()
{
    // A cancelled dialog leaves the running listener untouched.
    if (!TfmNotifySetting::LoadSetting(this))
        return;
    if (TNofityListen* listen = qmClient::NofityListen()) {
        // The listener is stopped and started again so that it connects with the settings just
        // saved.
        listen->Stop();
        listen->Start();
        // Settings that no longer connect leave nothing to miss.
        showServerLink(listen->IsRuning());
    }
    showServerAddress();
}
