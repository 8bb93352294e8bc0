/*
 * Shows a window of report buttons on five pages, picked by a row of navigation buttons, and opens
 * the report whose button is clicked. The data starts in one constant table: ShowPage turns a
 * page's rows into button items, adds the views saved by users, and has layoutList rebuild both
 * grids from them. A click hands its item to OpenReportItem, which picks the folder and the window
 * class from the report type. The number of the current page is kept, so that a "wmReport" message
 * can run ShowPage again and pick up changed views.
 */
#include "ReportHome.h"

#include "ClassOperations.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmDataMessage.h"
#include "qmDataSet.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// These codes go to HasPermission as they stand, so their spelling has to match the codes that
// TfmReportForm::PermissionOf lists.
const QString DiningReport = QStringLiteral("_DINING_REPORT");
const QString StockReport = QStringLiteral("_STOCK_REPORT");

// One built-in report. Several rows may name the same file, and ViewID then tells them apart:
// DiningBillIncomeRpt.xml is listed once for DiningBillIncome and once for DiningBillIncomeDetail.
// ReportType "P" leads to the template report window and its own folder, any other value to the
// plain one. ReportName is read as UTF-8 and the other fields as Latin-1, so those must stay plain
// ASCII.
struct Entry {
    const char* ViewID;
    const char* ReportName;
    const char* ReportType;
    const char* FileName;
};

// Ties the ID under which saved views are looked up to the definition file they open with.
// LoadUserViews takes just an ID and a name from each saved row, so the file has to come from
// here.
struct UserViews {
    const char* ReportID;
    const char* FileName;
};

// A page has no number of its own: its position in the table is its tag less one.
struct Page {
    const char* Caption; // of its navigation button
    const char* Title;
    const char* Comment;
    QList<Entry> Entries;
    QList<UserViews> Views;
};

// The five pages: their reports in order, and the reports whose saved views
// they list.
const QList<Page>& pages()
{
    // Built on the first call and shared from then on. The order carries meaning: permissionOfPage
    // splits the pages by position, and the constructor and ShowPage count on exactly five of
    // them, so moving, adding or removing a page means changing those places too.
    static const QList<Page> table = {
        {"收银报表",
         "收银报表",
         "收银日报、会员、收入报表",
         {{"ZhongheTongji_80", "营业综合统计报表(小票)", "P", "ZhongHeTongjiRpt.xml"},
          {"DiningBillPay80", "营业收入日汇总表(小票)", "N", "DiningBillPayRpt.xml"},
          {"YingyeLiren_80", "营业收入成本利润报表(小票)", "P", "YingyeLirenRpt.xml"},
          {"DiningProduct_80", "菜品分类明细汇总(小票)", "P", "DiningProductRpt.xml"},
          {"MemberDiningRpt", "会员消费日汇总表(小票)", "N", "MemberDiningRpt.xml"},
          {"MemberICCardRpt", "充值卡消费报表", "N", "MemberICCardRpt.xml"},
          {"MemberRpt", "会员信息报表(积分)", "N", "MemberRpt.xml"},
          {"DiningBillSign", "会员挂账单", "N", "DiningBillRpt.xml"},
          {"DiningBillIncome", "营业收款日汇总表(小票)", "N", "DiningBillIncomeRpt.xml"},
          {"DiningBillIncomeDetail", "营业收款详情表", "N", "DiningBillIncomeRpt.xml"}},
         {{"DiningBill", "DiningBillRpt.xml"},
          {"MemberRpt", "MemberRpt.xml"},
          {"MemberDiningRpt", "MemberDiningRpt.xml"},
          {"MemberICCardRpt", "MemberICCardRpt.xml"},
          {"DiningBillIncome", "DiningBillIncomeRpt.xml"}}},
        {"营业分析",
         "营业分析",
         "营业菜品、餐台明细汇总分析",
         {{"DiningBillDetail", "消费账单", "N", "DiningBillRpt.xml"},
          {"DiningBillTotal", "消费账单汇总(按餐台汇总)", "N", "DiningBillRpt.xml"},
          {"DiningBillLineList", "消费明细清单", "N", "DiningBillLineRpt.xml"},
          {"DiningBillLineTotalProduct", "消费菜品明细分析表", "N", "DiningBillLineRpt.xml"},
          {"DiningBillLineTempProduct", "临时菜品消费明细分析表", "N", "DiningBillLineRpt.xml"},
          {"ProductTop", "菜品热销排行表", "N", "ProductTop.xml"},
          {"StockDiningBillLineRptProduct", "库存货品吧台消费(毛利)表", "N",
           "StockDiningBillLineRpt.xml"},
          {"ReserveViewRpt", "顾客预定分析表", "N", "ReserveRpt.xml"}},
         {{"DiningBill", "DiningBillRpt.xml"},
          {"DiningBillLine", "DiningBillLineRpt.xml"},
          {"StockDiningBillLineRpt", "StockDiningBillLineRpt.xml"},
          {"ReserveRpt", "ReserveRpt.xml"}}},
        {"采购分析",
         "采购分析",
         "采购入库、采购退货明细汇总分析",
         {{"PurchaseDetail", "货品采购明细表", "N", "PurchaseRpt.xml"},
          {"PurchaseCategoryDetail", "货品采购汇总表[货品]", "N", "PurchaseRpt.xml"},
          {"PurchaseSupplierTotal", "货品采购汇总表[供应商]", "N", "PurchaseRpt.xml"},
          {"PurchasePayable", "供应商货款应付表", "N", "PurchasePayableRpt.xml"},
          {"PaymentDetail", "采购付款详情表", "N", "PaymentRpt.xml"}},
         {{"Purchase", "PurchaseRpt.xml"},
          {"PurchasePayable", "PurchasePayableRpt.xml"},
          {"Payment", "PaymentRpt.xml"}}},
        {"盘点领料",
         "盘点领料",
         "盘点、领料明细汇总分析",
         {{"StockTakeDetail", "领料退料明细表", "N", "StockTakeRpt.xml"},
          {"StockTakeTotal", "领料退料汇总表", "N", "StockTakeRpt.xml"},
          {"StockCheckDetail", "盘点报盈明细表", "N", "StockCheckRpt.xml"},
          {"StockCheckTotal", "盘点报盈汇总表", "N", "StockCheckRpt.xml"},
          {"StockCheckLoseDetail", "盘点报损明细表", "N", "StockCheckLoseRpt.xml"},
          {"StockCheckLoseTotal", "盘点报损汇总表", "N", "StockCheckLoseRpt.xml"},
          {"StockTransferDetail", "调拨明细表", "N", "StockTransferRpt.xml"},
          {"StockTransferTotal", "调拨汇总表", "N", "StockTransferRpt.xml"}},
         {{"StockTake", "StockTakeRpt.xml"},
          {"StockCheck", "StockCheckRpt.xml"},
          {"StockCheckLose", "StockCheckLoseRpt.xml"},
          {"StockTransfer", "StockTransferRpt.xml"}}},
        {"库存分析",
         "库存分析",
         "库存量、货品进出流水账、货品成本分析",
         {{"StockBanlanceDetail", "库存货品分布表", "N", "StockBalanceRpt.xml"},
          {"StockBanlanceDetailProduct80", "库存货品分布表(小票)", "N", "StockBalanceRpt.xml"},
          {"StockFlowDetail", "库存货品流水明细帐", "N", "StockFlowDetailRpt.xml"},
          {"StockFlowTotal", "库存货品进出汇总表", "N", "StockFlowTotalRpt.xml"},
          {"StockFlowCategoryTotalRpt", "库存货品进出分类表", "N", "StockFlowCategoryTotalRpt.xml"},
          {"StockSafeRptStock", "安全库存预警表", "N", "StockSafeRpt.xml"},
          {"DiningBillBomDailyTotalRpt", "菜品消耗原料成本日报表", "N",
           "DiningBillBomDailyTotalRpt.xml"},
          {"DiningBillBomTotal", "菜品消耗原料成本汇总表", "N", "DiningBillBomTotalRpt.xml"},
          {"StockTakeBomRpt", "烹制原料消耗采购差异分析表", "N", "StockTakeBomRpt.xml"}},
         {{"StockBanlance", "StockBalanceRpt.xml"},
          {"StockFlowDetail", "StockFlowDetailRpt.xml"},
          {"StockFlowTotal", "StockFlowTotalRpt.xml"},
          {"StockFlowCategoryTotalRpt", "StockFlowCategoryTotalRpt.xml"},
          {"StockSafeRpt", "StockSafeRpt.xml"},
          {"DiningBillBomDailyTotalRpt", "DiningBillBomDailyTotalRpt.xml"},
          {"DiningBillBomTotalRpt", "DiningBillBomTotalRpt.xml"},
          {"StockTakeBomRpt", "StockTakeBomRpt.xml"}}},
    };
    return table;
}

// The first two pages need the dining right and the rest the stock right: tag 2 gives
// "_DINING_REPORT", tag 3 gives "_STOCK_REPORT".
QString permissionOfPage(int tag)
{
    return tag <= 2 ? DiningReport : StockReport;
}

// Returns the scroll area and hands its inner grid back through the reference. The grid sits on
// the content widget, which layoutList later finds through parentWidget() and makes the parent of
// its buttons.
QScrollArea* scrollOf(QWidget* parent, QGridLayout*& grid)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    auto* content = new QWidget(area);
    grid = new QGridLayout(content);
    grid->setHorizontalSpacing(30);
    grid->setVerticalSpacing(6);
    // Keeps a short list packed in the top left corner; without it the grid would spread a few
    // buttons over the whole area.
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    area->setWidget(content);
    return area;
}

} // namespace

TfmReportHome::TfmReportHome(QWidget* parent)
    : TqmChildForm(parent)
{
    setWindowTitle(QStringLiteral("报表主页"));
    auto* layout = new QVBoxLayout(this);
    auto* navi = new QHBoxLayout;
    for (int tag = 1; tag <= 5; ++tag) {
        auto* button = new QPushButton(QString::fromUtf8(pages().at(tag - 1).Caption), this);
        button->setCheckable(true);
        button->setMinimumHeight(44);
        button->setFocusPolicy(Qt::NoFocus);
        // The tag is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, tag] { ShowPage(tag); });
        navi->addWidget(button);
        FNaviButtonArray[tag - 1] = button;
    }
    navi->addStretch(1);
    layout->addLayout(navi);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelMain"));
    auto* panelLayout = new QVBoxLayout(panel);
    LabelTitle = new QLabel(panel);
    QFont titleFont(QStringLiteral("宋体"), 16, QFont::Bold);
    LabelTitle->setFont(titleFont);
    LabelComment = new QLabel(panel);
    panelLayout->addWidget(LabelTitle);
    panelLayout->addWidget(LabelComment);
    // The stretch factors share the spare height 3 to 2 between the built-in reports and the saved
    // views.
    panelLayout->addWidget(scrollOf(panel, m_reportGrid), 3);
    auto* userCaption = new QLabel(QStringLiteral("自定义报表视图"), panel);
    userCaption->setFont(QFont(QStringLiteral("宋体"), 12, QFont::Bold));
    panelLayout->addWidget(userCaption);
    panelLayout->addWidget(scrollOf(panel, m_userGrid), 2);
    layout->addWidget(panel, 1);

    // The name has to equal the one NotityDataUpdate compares with, or saved views would not be
    // refreshed.
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmReport"), this);
    // Has to come last: it fills the labels, grids and navigation buttons created above.
    ShowPage(1);
}

TfmReportHome::~TfmReportHome() = default;

// Serves both to switch pages and to refresh the current one, since it rebuilds everything from
// the table and the saved views. A tag outside 1 to 5 leaves the window as it is and keeps the
// array and table lookups in range.
void TfmReportHome::ShowPage(int tag)
{
    if (tag < 1 || tag > 5)
        return;
    FCurrentNaviButton = tag;
    // The buttons are checkable but not exclusive, so a click on the current page's button would
    // switch it off; setting all five puts that right. setChecked does not emit clicked, so this
    // does not call ShowPage again.
    for (int t = 1; t <= 5; ++t)
        FNaviButtonArray[t - 1]->setChecked(t == tag);
    const Page& page = pages().at(tag - 1);
    const QString permission = permissionOfPage(tag);
    // Both lists are only appended to below, so without clearing, the items of the previous page
    // would remain.
    FReportItems.clear();
    FUserReportItems.clear();
    LabelTitle->setText(QString::fromUtf8(page.Title));
    LabelComment->setText(QString::fromUtf8(page.Comment));
    for (const Entry& e : page.Entries)
        FReportItems.append({QString::fromLatin1(e.ViewID), QString::fromUtf8(e.ReportName),
                             QString::fromLatin1(e.FileName), QString::fromLatin1(e.ReportType),
                             permission});
    // An exception ends the loop, so the remaining reports of the page add no views, but those
    // already appended stay in the list and still get their buttons.
    try {
        for (const UserViews& v : page.Views)
            LoadUserViews(QString::fromLatin1(v.ReportID), QString::fromLatin1(v.FileName),
                          permission);
    } catch (const std::exception& e) {
        // The fixed reports stay usable when the saved views cannot be read.
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
    // Both grids are laid out even when a list is empty, because this is also what removes the
    // buttons of the page shown before.
    layoutList(FReportItems, m_reportGrid, m_reportButtons);
    layoutList(FUserReportItems, m_userGrid, m_userButtons);
}

// Appends to the list instead of replacing it, as ShowPage calls it once per report ID. The empty
// report type makes OpenReportItem treat a saved view as a plain report, so its file is looked for
// directly under Report/.
void TfmReportHome::LoadUserViews(const QString& reportID, const QString& fileName,
                                  const QString& permissionID)
{
    const TqmDataSetPtr rows = TReportViewService::GetMyReportView(reportID);
    for (int r = 0; r < rows->RecordCount(); ++r)
        FUserReportItems.append({VarToString(rows->ValueAt(r, QStringLiteral("ViewID"))),
                                 VarToString(rows->ValueAt(r, QStringLiteral("ViewName"))),
                                 fileName, QString(), permissionID});
}

// Replaces the buttons of one grid by new ones for the items given. The list of buttons passed in
// must be the one belonging to that grid, as it tells which old buttons to delete.
void TfmReportHome::layoutList(const QList<TReportButtonItem>& items, QGridLayout* grid,
                               QList<QPushButton*>& buttons)
{
    // Deleting a widget also takes it out of its layout, so the grid needs no clearing of its own.
    for (QPushButton* b : buttons)
        delete b;
    buttons.clear();
    const bool user = grid == m_userGrid;
    // Reports in their colour, user views in theirs (red in the low byte).
    const QColor color = user ? QColor(0x04, 0x7C, 0xBC) : QColor(0x70, 0x8D, 0x20);
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    for (int i = 0; i < items.size(); ++i) {
        // The copy goes into the click handler, so a button does not depend on the item lists,
        // which ShowPage clears.
        const TReportButtonItem item = items.at(i);
        auto* button = new QPushButton(item.ReportName, grid->parentWidget());
        button->setMinimumSize(220, 44);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(QFont(QStringLiteral("宋体"), 11, QFont::Bold));
        // The colour enters as text: a saved view gets #047cbc, a built-in report #708d20.
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; }"
                                             "QPushButton:hover { color: #FF6C00; }")
                                  .arg(color.name()));
        // A report the user has no right to keeps its place in the grid but cannot be clicked.
        button->setEnabled(rights.HasPermission(item.PermissionID));
        connect(button, &QPushButton::clicked, this, [item] { OpenReportItem(item); });
        const auto [row, col] = EntryPlace(i);
        grid->addWidget(button, row, col);
        buttons.append(button);
    }
}

// Builds the path and starts the window by class name. For example, YingyeLiren_80 has type "P"
// and opens Report/TemplateReport/YingyeLirenRpt.xml in TfmTemplateReportForm, while
// PurchaseDetail opens Report/PurchaseRpt.xml in TfmReportForm. The file is tested first, so Run
// is not called for a missing one; a false result from Run ends in the same message.
void TfmReportHome::OpenReportItem(const TReportButtonItem& item)
{
    const bool isTemplate = item.ReportType == QStringLiteral("P");
    const QString className =
        isTemplate ? QStringLiteral("TfmTemplateReportForm") : QStringLiteral("TfmReportForm");
    const QString file = QDir(TqmAppPaths::SettingDir())
                             .filePath((isTemplate ? QStringLiteral("Report/TemplateReport/")
                                                   : QStringLiteral("Report/")) +
                                       item.FileName);
    // A report whose definition is not shipped yet says so plainly.
    if (!QFileInfo::exists(file) ||
        !TqmClassOperations::Run(className, QStringLiteral("OpenReport"), {file, item.ViewID}))
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("\"%1\"暂未提供。").arg(item.ReportName.trimmed()));
}

// Runs the current page again, which reads its saved views anew. Other kinds of data are left to
// the base class.
void TfmReportHome::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TqmChildForm::NotityDataUpdate(senderForm, dataMessage);
    if (dataMessage.DataType == QStringLiteral("wmReport"))
        ShowPage(FCurrentNaviButton);
}
