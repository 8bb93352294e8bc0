/*
 * Builds the restaurant program's frameless main window and carries out its commands. One static
 * table describes the toolbar and the menus; buildCommands turns its rows into actions, and a
 * triggered action goes through RunCommand, which opens a window, runs a registered operation or
 * hands over to runOwn. The permission code of a row stays on its action, where SetMenuPermission
 * finds it again when rights change. Data changes arrive through the listener, print results
 * through a local channel that only the holder of a lock file opens. Questions to the print
 * program run on one worker thread and are answered through the GUI event queue.
 */
#include "MainForm.h"

#include "About.h"
#include "ClassOperations.h"
#include "DiningHome.h"
#include "DiningWindows.h"
#include "EntryListForm.h"
#include "MasterList.h"
#include "PosDevices.h"
#include "ScreenLock.h"
#include "UserLoginPassword.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmLog.h"
#include "qmLongText.h"
#include "qmPosSiteService.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmWindows.h"
#include "qmWindowsTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QString kKeyTip = QStringLiteral("KeyTip");

// The colours of the window's drawn frame.
const QColor kFrameFill(217, 217, 217);
const QColor kFrameLine(110, 176, 177);

} // namespace

// ---- the data changes the main window follows

TfmMain::TDataListener::TDataListener(TfmMain* owner)
    : m_owner(owner)
{
    SetMdiChild(false);
    setObjectName(QStringLiteral("fmMainListener"));
}

// Handles the two data types the main window's constructor subscribes to. Following a further type
// takes both a branch here and a SubscriptDataNotify call there.
void TfmMain::TDataListener::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType == u"wmCurrentPosSite")
        m_owner->UpdateStatusBar();
    // The operator window reloads the rights of the operator it saved when
    // that is the one logged in; the menus follow them at once.
    else if (dataMessage.DataType == u"wmUserLogin")
        m_owner->SetMenuPermission();
}

// ---- the main window

QString TfmMain::DefaultCaption()
{
    return QStringLiteral("Velmaro软件");
}

QString TfmMain::NotAvailableText(const QString& caption)
{
    return TqmClassOperations::NotProvidedText(caption);
}

// The order of the steps matters: the caption exists before buildCommands gives it the popup
// menus, the status bar and the actions exist before UpdateStatusBar and SetMenuPermission fill
// them in, and the listener is subscribed last, when everything it may refresh is in place.
TfmMain::TfmMain(TqmAppEnv& env, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_env(env)
    , m_window([this](quint32 message, const QByteArray& data) {
        // The return value tells the messages apart: 0 for one this window does not handle, 1 once
        // the UTF-8 text of a print result has been passed to ShowPrintNews.
        if (message != WM_PRINTFAILED && message != WM_PRINTDONE)
            return qint32(0);
        ShowPrintNews(QString::fromUtf8(data));
        return qint32(1);
    })
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(DefaultCaption());
    // The frame strips are drawn around the content.
    setContentsMargins(1, 0, 1, 1);
    // Stands before buildCommands, which calls SetPopupMenu on it, but after setWindowTitle;
    // changeEvent therefore tests m_caption before it uses it.
    m_caption = new TfmMainCaption(this);
    setMenuWidget(m_caption);
    // Starting a program and opening an address go through callable members, which runOwn tests
    // for being empty before it calls them. A detached process lives on after this program ends.
    StartProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    OpenAddress = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    buildCommands();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new TqmWindowsTabControl(central);
    m_tabs->setFixedHeight(47);
    QFont tabFont(QStringLiteral("宋体"));
    tabFont.setPixelSize(16);
    tabFont.setBold(true);
    m_tabs->TabBar()->setFont(tabFont);
    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdiArea, 1);
    setCentralWidget(central);
    buildStatusBar();
    // Restored from maximised, the window takes most of the work area, the
    // size its bars are laid out for, never the little size of its content.
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Nine tenths of the work area, at least 1024x700, but never more than the area itself. An
        // area of 1920x1040 gives 1728x936; one of 1024x728 gives 922x655 first, which is raised
        // to 1024x700. The last bound must stay last, or a small screen would get a window larger
        // than itself.
        const QSize normal =
            (area.size() * 0.9).expandedTo(QSize(1024, 700)).boundedTo(area.size());
        setGeometry(QRect(area.center() - QPoint(normal.width() / 2, normal.height() / 2), normal));
    }

    // Created before the channel starts to listen, because a print message that arrives is shown
    // through this toast.
    FToast = new TfmToast(this);
    TqmWindows::GetWindows().SetMainWindow(this, m_mdiArea);

    // Only the first station program of this user answers for the main
    // window; a second one must not take its socket away.
    m_instanceLock = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("Dorvel.lock")));
    // The lock is held as long as the window lives. With QLockFile's default of 30 seconds another
    // process could regard it as stale by age and take it over; zero switches the age test off.
    m_instanceLock->setStaleLockTime(0);
    // A timeout of zero makes one attempt without waiting. A process that fails to get the lock
    // runs on normally, only without listening for print messages.
    if (m_instanceLock->tryLock(0))
        m_window.Listen(DorvelMainWindowName);

    UpdateStatusBar();
    setShape();
    SetMenuPermission();
    m_listener = std::make_unique<TDataListener>(this);
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmCurrentPosSite"),
                                                 m_listener.get());
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmUserLogin"), m_listener.get());
}

TfmMain::~TfmMain()
{
    // A std::thread that is still joinable when destroyed ends the whole process, so the worker is
    // waited for here. Its answer may still be queued by then; the QPointer it carries is null
    // once the window is gone, and the answer is dropped.
    if (m_printAsk.joinable())
        m_printAsk.join();
    // Channel and listener both call into this window, so they are shut down before its members
    // go. The registration with TqmWindows is withdrawn only if it still names this window, which
    // leaves a successor's registration alone.
    m_window.Close();
    m_listener.reset();
    if (TqmWindows::GetWindows().MainWindow() == this)
        TqmWindows::GetWindows().SetMainWindow(nullptr, nullptr);
}

namespace {

// The command table as it is written below: UTF-8 texts, "|" between the
// lines of a parameter list.
struct TCommandRow {
    const char* bar;
    // Caption of the Sub row under which the entry hangs; empty puts it directly in the bar's
    // menu. That Sub row must stand earlier in the table, because buildCommands looks the sub-menu
    // up while it walks the rows.
    const char* subMenu;
    const char* caption;
    const char* key;
    // Permission code that SetMenuPermission checks. With an empty code the action is left enabled
    // for every operator; the report entries have none because the code of their sub-menu governs
    // the whole branch.
    const char* code;
    TqmCommandWay way;
    // Read according to way: a method of the dining home screen, "Class.Operation", a report file
    // below the Report directory, the name of a form class, or a word that runOwn compares.
    const char* target;
    // Split at "|" into a list, so "Page=HANDOVER" becomes a list of one. For the report ways the
    // first item is the name passed to OpenReport after the file.
    const char* params;
    bool separatorBefore;
};

using W = TqmCommandWay;
// Must be the same text as ToolBarName() returns. Otherwise buildCommands would take the toolbar
// rows for menu rows, find no menu for them and stop at its assertion.
constexpr const char* kTool = "工具条";
constexpr const char* kDining = "餐厅营业";
constexpr const char* kStock = "货品管理";
constexpr const char* kReport = "营业分析";
constexpr const char* kSystem = "系统设置";
constexpr const char* kHelp = "帮助";
// Permission codes that several rows share. They are compared as text with the operator's rights,
// so a changed letter here changes who may use all the rows concerned.
constexpr const char* BO = "_DINING_BILL_OPEN";
constexpr const char* WS = "_DINING_WORKSHIFT";
constexpr const char* SYS = "_SETTING_SYS";
constexpr const char* DR = "_DINING_REPORT";
constexpr const char* SR = "_STOCK_REPORT";

// clang-format off
const TCommandRow kCommands[] = {
    // The toolbar, left to right. The drawer keeps no code: a cashier opens
    // it with F12 whatever the menu entry asks.
    {kTool, "", " 开台 ", "F1", BO, W::H, "CustomerTableOpen", "", false},
    {kTool, "", "点菜", "F4", "_DINING_BILL_ADD", W::H, "TableAddBill", "", false},
    {kTool, "", " 结帐 ", "F5", "_DINING_BILL", W::H, "DiningBill", "", false},
    {kTool, "", " 快餐 ", "F6", "_DINING_SHORT_BILL", W::EN, "TfmDiningShortOrder", "", true},
    {kTool, "", "清单", "", "_DINING_BILL", W::S, "TfmDiningBillList", "", false},
    {kTool, "", " 预订 ", "F7", "_DINING_RESERVE", W::M, "TfmDiningReserveSheet", "", true},
    {kTool, "", "沽清", "", "_DINING_OUTDINING", W::EL, "TfmOutDining", "", false},
    {kTool, "", " 会员 ", "", "_DINING_MEMBER", W::L, "TfmMemberMasterList", "", false},
    {kTool, "", "钱箱", "F12", "", W::Own, "OpenMoneyBox", "", true},
    {kTool, "", " 交班 ", "", WS, W::EN, "TfmWorkShift", "Page=HANDOVER", false},
    {kTool, "", "锁屏", "", "", W::Own, "TfrmScreenLock.LoadScreenLock", "", false},
    {kTool, "", "货品", "", "", W::S, "TfmStockHome", "", true},
    {kTool, "", "报表", "", "", W::S, "TfmReportHome", "", false},
    {kTool, "", "设置", "", "", W::S, "TfmSettingHome", "", false},
    {kTool, "", " 关闭 ", "", "", W::Own, "Close", "", true},

    {kDining, "", "顾客开台 F1", "", BO, W::H, "CustomerTableOpen", "", false},
    {kDining, "", "修改登记", "", BO, W::H, "CustomerTableEdit", "", false},
    {kDining, "", "更换餐台", "", BO, W::H, "DiningChangeTable", "", false},
    {kDining, "", "点菜下单 F4", "", "_DINING_BILL_ADD", W::H, "TableAddBill", "", true},
    {kDining, "", "顾客结帐 F5", "", "_DINING_BILL", W::H, "DiningBill", "", false},
    {kDining, "", "消费清单", "", "_DINING_BILL", W::S, "TfmDiningBillList", "", false},
    {kDining, "", "快餐外卖 F6", "", "_DINING_SHORT_BILL", W::EN, "TfmDiningShortOrder", "", true},
    {kDining, "", "预订管理", "", "_DINING_RESERVE", W::M, "TfmDiningReserveSheet", "", true},
    {kDining, "", "交班", "", WS, W::EN, "TfmWorkShift", "Page=HANDOVER", true},
    {kDining, "", "交班清单", "", WS, W::EN, "TfmWorkShift", "Page=HANDOVER_LIST", false},
    {kDining, "", "打开钱箱 F12", "", WS, W::Own, "OpenMoneyBox", "", true},
    {kDining, "", "锁屏密码修改", "", "", W::Own, "TfrmScreenLockPwd", "", true},
    {kDining, "", "当前操作员密码修改", "", "", W::Own, "TfmUserLoginPassword.LoadForm", "", false},
    {kDining, "", "切换操作员", "", "", W::Own, "Restart", "", false},
    {kDining, "", "退出系统", "", "", W::Own, "Close", "", false},

    {kStock, "", "采购入库", "", "_PURCHASE_RECEIVE", W::D, "TfmReceive", "", false},
    {kStock, "", "采购退货", "", "_PURCHASE_RECEIVE_RE", W::D, "TfmReceiveReturn", "", false},
    {kStock, "", "领料出库", "", "_STOCK_TAKE", W::D, "TfmStockTake", "", true},
    {kStock, "", "退料入库", "", "_STOCK_TAKE_RETURN", W::D, "TfmStockTakeReturn", "", false},
    {kStock, "", "仓库调拨", "", "_STOCK_TRANSFER", W::D, "TfmStockTransfer", "", true},
    {kStock, "", "仓库盘点", "", "_STOCK_CHECK", W::D, "TfmStockCheck", "", false},
    {kStock, "", "成本计算", "", "_STOCK_COST_CALC", W::M, "TfmCostCalculate", "", true},
    // Cost prices are changed by whoever may run the cost calculation.
    {kStock, "", "存货调价", "", "_STOCK_COST_CALC", W::S, "TfmCostAdjustList", "", false},

    {kReport, "", "营业报表", "", DR, W::Sub, "", "", false},
    {kReport, "营业报表", "营业综合统计报表(小票打)", "", "", W::T, "TemplateReport/ZhongHeTongjiRpt.xml", "ZhongheTongji_80", false},
    {kReport, "营业报表", "营业收入日汇总表(小票打)", "", "", W::R, "DiningBillPayRpt.xml", "DiningBillPay80", true},
    {kReport, "营业报表", "营业收入成本利润报表(小票打)", "", "", W::T, "TemplateReport/YingyeLirenRpt.xml", "YingyeLiren_80", false},
    {kReport, "营业报表", "菜品分类明细汇总(小票打)", "", "", W::T, "TemplateReport/DiningProductRpt.xml", "DiningProduct_80", true},
    {kReport, "营业报表", "会员消费日汇总表(小票打)", "", "", W::R, "MemberDiningRpt.xml", "MemberDiningRpt", true},
    {kReport, "营业报表", "会员充值卡消费报表", "", "", W::R, "MemberICCardRpt.xml", "MemberICCardRpt", false},
    {kReport, "营业报表", "会员信息报表", "", "", W::R, "MemberRpt.xml", "MemberRpt", false},
    {kReport, "营业报表", "会员挂账单", "", "", W::R, "DiningBillRpt.xml", "DiningBillSign", false},
    {kReport, "", "营业分析", "", DR, W::Sub, "", "", false},
    {kReport, "营业分析", "消费账单", "", "", W::R, "DiningBillRpt.xml", "DiningBillDetail", false},
    {kReport, "营业分析", "消费账单汇总(按餐台汇总)", "", "", W::R, "DiningBillRpt.xml", "DiningBillTotal", false},
    {kReport, "营业分析", "消费明细清单", "", "", W::R, "DiningBillLineRpt.xml", "DiningBillLineList", true},
    {kReport, "营业分析", "消费明细分析表[按菜品]", "", "", W::R, "DiningBillLineRpt.xml", "DiningBillLineTotalProduct", false},
    {kReport, "营业分析", "消费明细分析表[按餐台]", "", "", W::R, "DiningBillLineRpt.xml", "DiningBillLineTotalDining", false},
    {kReport, "营业分析", "库存货品吧台消费(毛利)表", "", "", W::R, "StockDiningBillLineRpt.xml", "StockDiningBillLineRptProduct", true},
    {kReport, "", "采购分析", "", SR, W::Sub, "", "", false},
    {kReport, "采购分析", "货品采购明细表", "", "", W::R, "PurchaseRpt.xml", "PurchaseDetail", false},
    {kReport, "采购分析", "货品采购汇总表[货品]", "", "", W::R, "PurchaseRpt.xml", "PurchaseCategoryDetail", true},
    {kReport, "采购分析", "货品采购汇总表[供应商]", "", "", W::R, "PurchaseRpt.xml", "PurchaseSupplierTotal", false},
    {kReport, "", "领料出库分析", "", SR, W::Sub, "", "", false},
    {kReport, "领料出库分析", "领料退料明细表", "", "", W::R, "StockTakeRpt.xml", "StockTakeDetail", false},
    {kReport, "领料出库分析", "领料退料汇总表", "", "", W::R, "StockTakeRpt.xml", "StockTakeTotal", false},
    {kReport, "", "盘点分析", "", SR, W::Sub, "", "", false},
    {kReport, "盘点分析", "盘点报盈报亏明细表", "", "", W::R, "StockCheckRpt.xml", "StockCheckDetail", false},
    {kReport, "盘点分析", "盘点报盈报亏汇总表", "", "", W::R, "StockCheckRpt.xml", "StockCheckTotal", false},
    {kReport, "", "库存分析", "", SR, W::Sub, "", "", false},
    {kReport, "库存分析", "库存货品分布表", "", "", W::R, "StockBalanceRpt.xml", "StockBanlanceDetail", false},
    {kReport, "库存分析", "库存货品分布表(小票打)", "", "", W::R, "StockBalanceRpt.xml", "StockBanlanceDetailProduct80", false},
    {kReport, "库存分析", "库存货品流水明细帐", "", "", W::R, "StockFlowDetailRpt.xml", "StockFlowDetail", true},
    {kReport, "库存分析", "库存货品进出汇总表", "", "", W::R, "StockFlowTotalRpt.xml", "StockFlowTotal", true},
    {kReport, "库存分析", "库存货品进出分类汇总表", "", "", W::R, "StockFlowCategoryTotalRpt.xml", "StockFlowCategoryTotalRpt", false},

    {kSystem, "", "菜品、原料", "", "_SETTING_PRODUCT", W::Op, "TfmProductTreeView.LoadCategory", "DINING", false},
    {kSystem, "", "餐台", "", "_SETTING_TABLE", W::L, "TfmDiningTableMasterList", "", true},
    {kSystem, "", "仓库", "", "_SETTING_STOCK", W::M, "TfmStockList", "", false},
    {kSystem, "", "部门/服务员(员工)", "", "_SETTING_EMPLOYEE", W::Op, "TfmDepartmentTreeView.LoadDepartment", "", true},
    {kSystem, "", "服务员等级", "", "_SETTING_EMPLOYEE", W::M, "TfmEmployeeRankList", "", false},
    {kSystem, "", "操作人员", "", SYS, W::M, "TfmUserLoginList", "", false},
    {kSystem, "", "供应商", "", "_SETTING_SUPPLIER", W::L, "TfmSupplierMasterList", "", true},
    {kSystem, "", "会员管理", "", "_DINING_MEMBER", W::L, "TfmMemberMasterList", "", false},
    {kSystem, "", "支付方式", "", SYS, W::M, "TfmPayMethodList", "", true},
    {kSystem, "", "营业时段", "", SYS, W::M, "TfmBusinessTimeList", "", false},
    {kSystem, "", "点菜备注", "", "_SETTING_DATA", W::M, "TfmDiningMemoList", "", false},
    {kSystem, "", "收银设置", "", SYS, W::EL, "TfmPosSetting", "POS_SETTING", true},
    {kSystem, "", "收银站点", "", SYS, W::M, "TfmPosSiteList", "", false},
    {kSystem, "", "打印设置(前台、后厨)", "", SYS, W::EL, "TfmPrintSetting", "", true},
    {kSystem, "", "打印模版", "", SYS, W::M, "TPrintTplMainForm", "", false},
    {kSystem, "", "打印服务后台运行状态", "", "", W::Own, "PrintStatus", "", false},
    {kSystem, "", "帐套管理", "", SYS, W::Own, "DvDb", "-autoopen", true},
    {kSystem, "", "数据回收站", "", SYS, W::Op, "TfmDataRecycle.Load", "", false},
    {kSystem, "", "操作日志", "", "", W::Sub, "", "", false},
    {kSystem, "操作日志", "操作日志", "", SYS, W::S, "TfmLogsList", "", false},
    {kSystem, "操作日志", "消费单补打日志", "", SYS, W::S, "TfmPrintLogList", "", false},

    {kHelp, "", "帮助手册", "", "", W::Own, "Help", "", false},
    {kHelp, "", "关于", "", "", W::Own, "TfmAbout", "", false},
};
// clang-format on

// The caption a message names: without the key the menu entry shows.
QString plainCaption(const QString& caption)
{
    // Trimming comes first so that the key stands at the very end, where the pattern looks for it.
    // "顾客开台 F1" becomes "顾客开台", and " 开台 " becomes "开台".
    QString text = caption.trimmed();
    static const QRegularExpression key(QStringLiteral("\\s+F\\d+$"));
    text.remove(key);
    return text;
}

} // namespace

// Converts the rows to QString once, on the first call, and returns the same list from then on.
// The order of the rows is kept, and it is the order in which the entries appear on screen.
const QList<TqmMainCommand>& TfmMain::CommandTable()
{
    static const QList<TqmMainCommand> table = [] {
        QList<TqmMainCommand> out;
        for (const TCommandRow& row : kCommands) {
            TqmMainCommand c;
            c.Bar = QString::fromUtf8(row.bar);
            c.SubMenu = QString::fromUtf8(row.subMenu);
            c.Caption = QString::fromUtf8(row.caption);
            c.Key = QString::fromUtf8(row.key);
            c.Code = QString::fromUtf8(row.code);
            c.Way = row.way;
            c.Target = QString::fromUtf8(row.target);
            const QString params = QString::fromUtf8(row.params);
            // Splitting an empty text would yield a list with one empty string, and RunCommand
            // would then take the command for one with parameters. The test keeps Params truly
            // empty.
            if (!params.isEmpty())
                c.Params = params.split(QLatin1Char('|'));
            c.SeparatorBefore = row.separatorBefore;
            out.append(c);
        }
        return out;
    }();
    return table;
}

QString TfmMain::NoHelpText()
{
    return QStringLiteral("本机没有安装帮助手册。");
}

QString TfmMain::NoMoneyBoxText()
{
    return QStringLiteral("本机没有设置钱箱，请在\"收银设置\"中启用钱箱。");
}

// Returns the path as the text of a file URL, not as a plain path, so that runOwn can parse it
// back with QUrl and recognise it as a local file.
QString TfmMain::DefaultHelpAddress()
{
    return QUrl::fromLocalFile(QDir(TqmAppPaths::ProgramDir())
                                   .absoluteFilePath(QStringLiteral("../Help/index.html")))
        .toString();
}

// Makes one action for a menu or the toolbar, with the bar as its parent and therefore its owner.
// The action is also entered in the lists that SetMenuPermission and FindCommand search later.
QAction* TfmMain::addCommand(QWidget* bar, const TqmMainCommand& command)
{
    if (command.SeparatorBefore) {
        if (auto* menu = qobject_cast<QMenu*>(bar))
            menu->addSeparator();
        else if (auto* tools = qobject_cast<QToolBar*>(bar))
            tools->addSeparator();
    }
    auto* action = new QAction(command.Caption, bar);
    bar->addAction(action);
    // SetMenuPermission reads the code back from this property, so both places must use the same
    // property name.
    action->setProperty("KeyTip", command.Code);
    if (!command.Key.isEmpty()) {
        // The function keys are shortcuts of the toolbar's buttons, heard
        // wherever the focus is in the main window and its child windows.
        action->setShortcut(QKeySequence(command.Key));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Only actions with a code are entered, which leaves the others enabled whatever the
    // operator's rights. The F12 button of the toolbar has no code and always works; the menu
    // entry "打开钱箱 F12" has one and can be disabled.
    if (!command.Code.isEmpty())
        m_codedCommands.append(action);
    if (qobject_cast<QMenu*>(bar))
        m_menuCommands.append(action);
    // The command is captured by value, so the action does not depend on the caller's object.
    // Exceptions from any command end here as a message, because Qt does not support exceptions
    // thrown out of a slot into its event loop.
    connect(action, &QAction::triggered, this, [this, command] {
        try {
            RunCommand(command);
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        } catch (const std::exception& e) {
            TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        }
    });
    return action;
}

QMenu* TfmMain::addSubMenu(QMenu* menu, const TqmMainCommand& command)
{
    if (command.SeparatorBefore)
        menu->addSeparator();
    QMenu* sub = menu->addMenu(command.Caption);
    // A code on a sub-menu holds for everything in it.
    sub->menuAction()->setProperty("KeyTip", command.Code);
    if (!command.Code.isEmpty())
        m_codedCommands.append(sub->menuAction());
    // Entered before the entries below it, so FindCommand meets a sub-menu before an entry of the
    // same caption inside it.
    m_menuCommands.append(sub->menuAction());
    return sub;
}

void TfmMain::notAvailable(const QString& caption)
{
    TqmWindows::GetWindows().ShowMessage(NotAvailableText(plainCaption(caption)), this);
}

// Works in two stages. The first switch finishes the ways whose target is not simply a form class;
// the rest fall through its default to one common check that the class is registered, and the
// second switch then opens the window. A new way that opens a form belongs in the second switch
// only.
void TfmMain::RunCommand(const TqmMainCommand& command)
{
    const QString& target = command.Target;
    // Null stands for "no parameters". Otherwise the pointer refers into command, which has to
    // outlive the call it is passed to.
    const QStringList* params = command.Params.isEmpty() ? nullptr : &command.Params;
    TqmWindows& windows = TqmWindows::GetWindows();
    switch (command.Way) {
    case W::H: {
        // The table commands act on the cashier home screen; with it closed
        // they do nothing.
        TqmChildForm* homeForm =
            windows.GetWindowByIntanceSign(QString::fromLatin1(DiningHomeWindowName));
        if (!homeForm)
            return;
        const QByteArray name = target.toLatin1();
        // The method is looked up by its signature, such as "DiningBill()", so only a slot or
        // invokable method without arguments is found. A missing method and a failed call both end
        // in the message that the command is not available.
        if (homeForm->metaObject()->indexOfMethod(name + "()") < 0 ||
            !QMetaObject::invokeMethod(homeForm, name.constData()))
            notAvailable(command.Caption);
        return;
    }
    case W::Op: {
        // "TfmProductTreeView.LoadCategory" gives the class "TfmProductTreeView" and the operation
        // "LoadCategory". The second part is everything after the first dot.
        const QString className = target.section(QLatin1Char('.'), 0, 0);
        const QString operation = target.section(QLatin1Char('.'), 1);
        if (!TqmClassOperations::Run(className, operation, command.Params))
            notAvailable(command.Caption);
        return;
    }
    case W::R:
    case W::T: {
        // The report windows check the report's permission and read the
        // report before they show; a report not shipped yet is not offered.
        const QString className = command.Way == W::T ? QStringLiteral("TfmTemplateReportForm")
                                                      : QStringLiteral("TfmReportForm");
        // The target is relative to the Report directory and may have a directory of its own:
        // "TemplateReport/YingyeLirenRpt.xml" is looked for in Report/TemplateReport below the
        // setting directory.
        const QString file =
            QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/") + target);
        if (!TqmClassOperations::IsRegistered(className, QStringLiteral("OpenReport")) ||
            !QFileInfo::exists(file)) {
            notAvailable(command.Caption);
            return;
        }
        // value(0) gives an empty string when the row names no report inside the file, where
        // indexing an empty list would fail.
        TqmClassOperations::Run(className, QStringLiteral("OpenReport"),
                                {file, command.Params.value(0)});
        return;
    }
    case W::Own:
        runOwn(command);
        return;
    // Sub rows become sub-menus through addSubMenu, which connects nothing to RunCommand; the case
    // only keeps them from reaching the check for a form class.
    case W::Sub:
        return;
    default:
        break;
    }
    // The ways that open a window of a class: it must be part of this
    // program.
    if (!TqmWindows::IsFormClassRegistered(target)) {
        notAvailable(command.Caption);
        return;
    }
    switch (command.Way) {
    case W::S:
        windows.CreateShowForm(target);
        return;
    case W::M:
        showModal(target);
        return;
    case W::EL:
        TqmEntityForm::LoadEntity(target, QString(), params);
        return;
    case W::EN:
        TqmEntityForm::NewEntity(target, params);
        return;
    case W::D:
        TfmEntryListForm::NewEntity(target, nullptr, target);
        return;
    case W::L:
        TfmMasterList::LoadMaster(target);
        return;
    default:
        return;
    }
}

// Shows a form and returns only when it has been closed or deleted. A local event loop keeps the
// program running meanwhile, and application modality keeps input away from the other windows.
void TfmMain::showModal(const QString& className)
{
    TqmChildForm* form = nullptr;
    if (!TqmWindows::GetWindows().CreateForm(className, form) || !form)
        return;
    // The form may be deleted while the loop runs, so the poll looks at it only through this
    // guard, which turns null on deletion.
    QPointer<TqmChildForm> guard(form);
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    QEventLoop loop;
    connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer poll;
    // Deletion ends the loop at once through destroyed, but a form that is merely hidden sends no
    // such signal. The poll notices that case, at the next tick of 100 ms.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!guard || !guard->isVisible())
            loop.quit();
    });
    poll.start(100);
    loop.exec();
}

QString TfmMain::PrintProgramNotStartedText()
{
    return QStringLiteral("后台打印程序(DvPrint)没有运行，不能显示打印状态！");
}

QString TfmMain::PrintProgramNoAnswerText()
{
    return QStringLiteral("后台打印程序(DvPrint)正忙，没有响应，请稍后再试！");
}

// Asks the print program to show its window, on a worker thread so that a slow answer does not
// freeze this one. With start false it first checks that the program is running; with start true
// it first tries to get it running. The outcome comes back in printProgramAsked, which clears the
// flag set here.
void TfmMain::askPrintProgram(bool start)
{
    // A press while the last one is still being answered adds nothing.
    if (m_askingPrintProgram)
        return;
    // The last one was answered: its thread has only to return.
    if (m_printAsk.joinable())
        m_printAsk.join();
    m_askingPrintProgram = true;
    // Over this window, as a dialog of its own would stand.
    const quintptr owner = quintptr(winId());
    QPointer<TfmMain> self(this);
    // The window handle is fetched before the thread starts, because widgets may be used only from
    // the GUI thread. The worker gets plain values and a guarded pointer, and does not look at the
    // window itself.
    m_printAsk = std::thread([self, owner, start] {
        TPrintAsked asked = TPrintAsked::Shown;
        // The first step that fails decides the answer, and later steps are skipped. Shown remains
        // only when the program is there and OpenPrintMainWindow succeeded as well.
        if (!start && !IsRunPrintProcess())
            asked = TPrintAsked::NotRunning;
        else if (start && !NeedPrintProcess())
            asked = TPrintAsked::NotStarted;
        else if (!OpenPrintMainWindow(owner))
            asked = TPrintAsked::NoAnswer;
        // Queued to the application object, which outlasts the window, so the lambda runs on the
        // GUI thread. Testing self there, and not in the worker, means the window cannot be
        // destroyed between the test and the call.
        QMetaObject::invokeMethod(
            qApp,
            [self, asked] {
                if (self)
                    self->printProgramAsked(asked);
            },
            Qt::QueuedConnection);
    });
}

void TfmMain::printProgramAsked(TPrintAsked asked)
{
    // Cleared before anything else, because the NotRunning case calls askPrintProgram again and
    // that call would return at once if the flag were still set.
    m_askingPrintProgram = false;
    TqmWindows& windows = TqmWindows::GetWindows();
    switch (asked) {
    case TPrintAsked::NotRunning:
        windows.ShowMessage(QStringLiteral("打印后台服务没有运行，现在自动启动！"), this);
        // Leads to one further round at most: an attempt with start true can answer NotStarted,
        // NoAnswer or Shown, but not NotRunning.
        askPrintProgram(true);
        break;
    case TPrintAsked::NotStarted:
        windows.ShowMessage(PrintProgramNotStartedText(), this);
        break;
    case TPrintAsked::NoAnswer:
        windows.ShowMessage(PrintProgramNoAnswerText(), this);
        break;
    case TPrintAsked::Shown:
        break;
    }
}

// Carries out the commands that belong to the program itself. The target is compared word for word
// with the table's, so a row with way Own needs a matching branch here; an unknown target does
// nothing.
void TfmMain::runOwn(const TqmMainCommand& command)
{
    const QString& target = command.Target;
    if (target == u"OpenMoneyBox") {
        // The drawer routine stays silent on a station without a drawer
        // (the checkout calls it after every bill); a cashier who asked for
        // the drawer is told why nothing opens.
        if (!TSettingService::GetMoneyBoxSettingInfo(m_env.LocalPosSiteID).IsMoneyBox) {
            TqmWindows::GetWindows().ShowMessage(NoMoneyBoxText(), this);
            return;
        }
        (void)OpenMoneyBox();
    } else if (target == u"TfrmScreenLock.LoadScreenLock") {
        TfrmScreenLock::LoadScreenLock(m_env, this);
    } else if (target == u"TfrmScreenLockPwd") {
        TfrmScreenLockPwd setter(m_env, this);
        setter.exec();
    } else if (target == u"TfmUserLoginPassword.LoadForm") {
        TfmUserLoginPassword::LoadForm(this);
    } else if (target == u"Restart") {
        if (SwitchOperator)
            SwitchOperator();
    } else if (target == u"Close") {
        close();
    } else if (target == u"PrintStatus") {
        askPrintProgram(false);
    } else if (target == u"DvDb") {
        // The book manager keeps itself to one instance: a running one comes
        // forward.
        const QString program = QDir(TqmAppPaths::ProgramDir()).filePath(QStringLiteral("DvDb"));
        if (!StartProgram || !StartProgram(program, command.Params))
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("不能启动帐套管理程序:") + program,
                                                 this);
    } else if (target == u"Help") {
        QString address = DefaultHelpAddress();
        try {
            // The shipped address is passed as the default and stays in force when there is no ini
            // file or reading it throws a TqmException.
            if (auto ini = m_env.GetAppIniFile())
                address = ini->ReadString(QStringLiteral("AppSetting"),
                                          QStringLiteral("HelpAddress"), address);
        } catch (const TqmException&) {
            // Without App.ini the shipped help is still there.
        }
        const QUrl url(address);
        // Only a file address can be checked beforehand, which allows the clearer message that no
        // manual is installed. Other addresses go straight to OpenAddress, whose result decides.
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
            TqmWindows::GetWindows().ShowMessage(NoHelpText(), this);
        else if (!OpenAddress || !OpenAddress(url))
            TqmWindows::GetWindows().ShowMessage(
                QStringLiteral("不能打开帮助手册:") + url.toDisplayString(), this);
    } else if (target == u"TfmAbout") {
        TfmAbout about(this);
        about.exec();
    }
}

// Creates the five drop-down menus and the toolbar first, then walks the table once and hangs each
// row where its bar and sub-menu say.
void TfmMain::buildCommands()
{
    using M = TqmFormMenu;
    const QList<std::pair<QString, M>> titles = {{QString::fromUtf8(kDining), M::hfmDining},
                                                 {QString::fromUtf8(kStock), M::hfmStock},
                                                 {QString::fromUtf8(kReport), M::hfmReport},
                                                 {QString::fromUtf8(kSystem), M::hfmSystem},
                                                 {QString::fromUtf8(kHelp), M::hfmHelp}};
    // Runs parallel to titles: the name at an index belongs to the menu at the same index, so both
    // lists must change together.
    const QStringList names = {
        QStringLiteral("dxPopoMenuDining"), QStringLiteral("dxPopoMenuStock"),
        QStringLiteral("dxPopoMenuReport"), QStringLiteral("dxPopoMenuSystem"),
        QStringLiteral("dxPopoMenuHelp")};
    QHash<QString, QMenu*> menus;
    for (int i = 0; i < titles.size(); ++i) {
        auto* menu = new QMenu(this);
        QFont font(QStringLiteral("宋体"));
        font.setPointSize(11);
        menu->setFont(font);
        menu->setObjectName(names[i]);
        m_caption->SetPopupMenu(titles[i].second, menu);
        menus.insert(titles[i].first, menu);
    }
    buildToolBar();
    QHash<QString, QMenu*> subMenus;
    for (const TqmMainCommand& command : CommandTable()) {
        if (command.Bar == ToolBarName()) {
            addCommand(m_toolBar, command);
            continue;
        }
        QMenu* menu = menus.value(command.Bar);
        // Sub-menus are keyed by bar and caption together, for example "营业分析/采购分析", so the same
        // sub-menu caption could occur on two bars without a clash.
        if (!command.SubMenu.isEmpty())
            menu = subMenus.value(command.Bar + QLatin1Char('/') + command.SubMenu);
        // Fails when a row names a bar without a menu, or a sub-menu whose Sub row does not stand
        // above it in the table.
        Q_ASSERT(menu);
        // The toolbar's close button has already left through the continue above, so actExit
        // refers to the entry in the dining menu and not to the button.
        if (command.Way == W::Sub)
            subMenus.insert(command.Bar + QLatin1Char('/') + command.Caption,
                            addSubMenu(menu, command));
        else if (command.Way == W::Own && command.Target == u"Restart")
            actSwitchOperator = addCommand(menu, command);
        else if (command.Way == W::Own && command.Target == u"Close")
            actExit = addCommand(menu, command);
        else
            addCommand(menu, command);
    }
}

void TfmMain::buildToolBar()
{
    m_toolBar = new QToolBar(ToolBarName(), this);
    m_toolBar->setObjectName(QStringLiteral("dxBarManagerMainBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(12);
    font.setBold(true);
    m_toolBar->setFont(font);
    m_toolBar->setStyleSheet(QStringLiteral("QToolButton { min-width: 56px; min-height: 44px; }"));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void TfmMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("dxStatusBarMain"));
    bar->setSizeGripEnabled(false);
    // The panels give way as the window narrows (restored from maximised
    // on a small screen), each cut with an ellipsis and whole in its tip:
    // the keys' reminder down to nothing, the store's and the station's
    // names to a few characters, the book's and the operator's names never
    // below their captions and a few characters of each.
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("中中中中"));
    // Makes one panel that may shrink to least and grow to width. Panels appear from left to right
    // in the order of these calls.
    auto panel = [bar](int width, const QString& style, int least) {
        auto* label = new TqmElidedLabel(bar);
        label->setMinimumWidth(least);
        label->setMaximumWidth(width);
        label->setStyleSheet(style);
        bar->addWidget(label);
        return label;
    };
    lblStore = panel(120, QStringLiteral("color: #800000;"), few);
    lblKeys = panel(220, QString(), 0);
    lblKeys->setText(QStringLiteral("F4点菜 F6 快餐  F12 钱箱"));
    lblSite = panel(160, QStringLiteral("color: #008000;"), few);
    // The book's and the operator's names are cut to the panel, never its
    // captions: a long name keeps "帐套名" and "用户名" in the bar.
    lblBookUser = new TqmElidedLabel(bar);
    lblBookUser->setMinimumWidth(
        lblBookUser->fontMetrics().horizontalAdvance(QStringLiteral("帐套名:  用户名:")) + 2 * few);
    // The only panel with a stretch factor, so it takes up the width that the others leave.
    bar->addWidget(lblBookUser, 1);
    lblBookUser->setAlignment(Qt::AlignCenter);
    lblKeyboard = panel(142, QString(), 0);
    // Qt gives no portable reading of the lock keys; the program types in
    // insert mode.
    lblKeyboard->setText(QStringLiteral("INS"));
    lblKeyboard->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Rereads everything the status bar shows, so it can be called after any change. A site "A" with
// the stock "B" appears as "本机站点:[A(B)]". If only the second lookup throws, the site's name is
// kept and the brackets stay empty.
void TfmMain::UpdateStatusBar()
{
    QString siteName;
    QString stockName;
    try {
        siteName = TPosSiteService::GetPosSiteNameByID(m_env.LocalPosSiteID, false);
        stockName = TPosSiteService::GetPosSiteStockNameByID(m_env.LocalPosSiteID);
    } catch (const TqmException&) {
        // A book that cannot be read now leaves the panel without names.
    }
    lblStore->setText(m_env.StoreName);
    lblSite->setText(QStringLiteral("本机站点:[") + siteName + QLatin1Char('(') + stockName +
                     QStringLiteral(")]"));
    // Null when no operator is logged in; the caption "用户名:" is then shown with an empty name.
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    lblBookUser->SetCaptionedNames(
        {{QStringLiteral("帐套名:"), m_env.BookName},
         {QStringLiteral("  用户名:"),
          user ? user->Name + QLatin1Char('[') + user->LoginName + QLatin1Char(']') : QString()}});
    // A blank store name leaves the present title as it is, which is the default caption at first.
    if (!m_env.StoreName.trimmed().isEmpty())
        setWindowTitle(m_env.StoreName + QStringLiteral(" [Velmaro软件]"));
    m_caption->update();
}

// Sets each action that has a code according to the current operator's rights. Disabling an action
// also silences its shortcut: without the right "_DINING_BILL_ADD", F4 does nothing. A disabled
// sub-menu cannot be opened, which covers the entries in it that have no code.
void TfmMain::SetMenuPermission()
{
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    for (QAction* action : std::as_const(m_codedCommands))
        action->setEnabled(rights.HasPermission(action->property("KeyTip").toString()));
}

void TfmMain::ShowTipMessage(const QString& message)
{
    FToast->ShowText(message, TfmToast::DefaultKeepTime);
}

// Reports a print result in three places: the error log, a toast and the message list of each open
// dining home screen. The log comes first and is skipped if none can be created; the screens are
// picked by type from all windows, so with none open that step does nothing.
void TfmMain::ShowPrintNews(const QString& text)
{
    if (auto log = TqmLog::CreateErrorLog())
        log->Write(text);
    FToast->ShowText(text, PrintNewsKeepMs);
    const QJsonObject notify{
        {QStringLiteral("NotifyText"), text},
        {QStringLiteral("Time"), TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("PosSiteID"), m_env.LocalPosSiteID},
        {QStringLiteral("PosSiteName"), QStringLiteral("打印程序")},
    };
    for (TqmChildForm* form : TqmWindows::GetWindows().Windows())
        if (auto* home = qobject_cast<TfmDiningHome*>(form))
            home->AddNotifyMessage(notify);
}

// Compares the full text of the button, including the blanks that pad some captions: " 开台 " is
// found, "开台" is not. Returns null when nothing matches.
QAction* TfmMain::FindToolCommand(const QString& caption) const
{
    for (QAction* action : m_toolBar->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

// Searches the menus before the toolbar and returns the first exact match. "交班" finds the menu
// entry and " 交班 " the button. "操作日志" is both a sub-menu and an entry in it, and yields the
// sub-menu.
QAction* TfmMain::FindCommand(const QString& caption) const
{
    for (QAction* action : m_menuCommands)
        if (action->text() == caption)
            return action;
    for (QAction* action : m_toolBar->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

void TfmMain::setShape()
{
    // Only the two top corners are rounded.
    if (isMaximized() || isFullScreen()) {
        clearMask();
        return;
    }
    // The plain rectangle starts 6 pixels down and reaches the bottom edge at full width, so it
    // fills the lower corners again that the rounded outline leaves out. Its offset must match the
    // corner radius of 6.
    QRegion shape(QRect(0, 6, width(), height() - 6));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 6, 6);
    shape += QRegion(rounded.toFillPolygon().toPolygon());
    setMask(shape);
}

// The mask is measured in pixels of the present size, so it has to be rebuilt with each resize;
// with the old one a grown window would be cut off.
void TfmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    setShape();
}

void TfmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The constructor sets the title before the caption bar exists, and that alone already brings
    // a change event here.
    if (!m_caption)
        return;
    if (event->type() == QEvent::WindowStateChange) {
        setShape();
        m_caption->update();
    } else if (event->type() == QEvent::WindowTitleChange) {
        m_caption->update();
    }
}

void TfmMain::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    // The strips at the left, right and bottom are one pixel wide, the margins set in the
    // constructor, so the content does not cover them. Wider strips need wider margins.
    painter.fillRect(QRect(0, 0, 1, height()), kFrameFill);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), kFrameFill);
    painter.fillRect(QRect(0, height() - 1, width(), 1), kFrameFill);
    painter.setPen(kFrameLine);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the given size. In a
    // window 100 pixels wide the adjusted rectangle puts the lines at 0 and 99, just inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Closes the window without asking CloseQuery; closeEvent sees the flag and goes straight on to
// the closing steps.
void TfmMain::CloseWithoutQuery()
{
    m_skipQuery = true;
    close();
}

// CloseQuery is asked before anything is shut down, so a refusal leaves the window fully working,
// with its print channel still open.
void TfmMain::closeEvent(QCloseEvent* event)
{
    if (!m_skipQuery && CloseQuery && !CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    m_window.Close();
    // A window can receive a close event more than once; the flag makes sure that OnClosed is
    // called only the first time.
    if (!m_closed) {
        m_closed = true;
        if (OnClosed)
            OnClosed();
    }
}
