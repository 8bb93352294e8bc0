/*
 * Builds a panel of push buttons in three columns and ties them to callables that open a window, a
 * report or a class operation. The constructor does the wiring: its local add makes a button,
 * connects the click through TqmGuarded and records the right the button needs, if one is named.
 * ApplyPermissions then walks those records, so it has to run after the last add. The safe-stock
 * button doubles as a badge whose text and colour come from a fresh read, at construction and
 * again when it is pressed. Reports and class operations are reached by name through runOperation,
 * which tells the user when the run reports failure.
 */
#include "StockHome.h"

#include "BOMCalculate.h"
#include "ClassOperations.h"
#include "EntryListForm.h"
#include "MasterList.h"
#include "Payment.h"
#include "Receive.h"
#include "StockCheck.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "SupplierMasterList.h"
#include "qmAppPaths.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmStockService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

const QColor& TfmStockHome::GreenBadge()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const QColor colour(112, 141, 32);
    return colour;
}

const QColor& TfmStockHome::OrangeBadge()
{
    static const QColor colour(255, 128, 0);
    return colour;
}

namespace {

const QString kStockReport = QStringLiteral("_STOCK_REPORT");

// The windows a button opens the way the main window's commands do.
void showModal(const QString& formClass)
{
    TqmChildForm* form = nullptr;
    // A refused or failed creation ends here without a message from this function.
    if (!TqmWindows::GetWindows().CreateForm(formClass, form) || !form)
        return;
    // Qt applies a change of modality only when a window is next shown, so this has to come before
    // show(). show() returns at once; nothing here waits for the window to close.
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void runOperation(const QString& className, const QString& operation, const QStringList& args,
                  const QString& caption, QWidget* parent)
{
    // The class is named by a string, so this page needs no header of it; a false result becomes a
    // message with the caption. Some report captions end in a space, hence the trim before
    // quoting.
    if (!TqmClassOperations::Run(className, operation, args))
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("\"%1\"暂未提供。").arg(caption.trimmed()), parent);
}

} // namespace

TfmStockHome::TfmStockHome(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("fmStockHome"));
    setWindowTitle(QStringLiteral("货品管理主页"));
    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto* grid = new QGridLayout(pnlButtons);
    auto group = [this, grid](int column, const QString& title) {
        auto* label = new QLabel(title, pnlButtons);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 2);
        label->setFont(font);
        grid->addWidget(label, 0, column);
    };
    // The next free row of each column. Row 0 holds the group titles, so counting starts at 1: the
    // first button added to column 0 lands in row 1 and leaves rows[0] at 2.
    int rows[3] = {1, 1, 1};
    // Holds rows by reference, which is sound because add is called only inside this constructor.
    // The click handler outlives it and therefore keeps its own copy of open.
    auto add = [this, grid, &rows](int column, const QString& caption, const QString& permission,
                                   std::function<void()> open) {
        auto* b = new QPushButton(caption, pnlButtons);
        b->setMinimumSize(200, 48);
        grid->addWidget(b, rows[column]++, column);
        connect(b, &QPushButton::clicked, this, [this, open] { TqmGuarded(this, open); });
        // A button added with an empty permission is never recorded, so ApplyPermissions leaves it
        // enabled.
        if (!permission.isEmpty())
            m_rightButtons.append({b, permission});
        return b;
    };
    const auto document = [](const QString& formClass) {
        // The class name is captured by value, since the returned callable runs at a click, long
        // after the argument is gone.
        return [formClass] { TfmEntryListForm::NewEntity(formClass, nullptr, formClass); };
    };
    group(0, QStringLiteral("单据"));
    add(0, QStringLiteral("采购入库"), QStringLiteral("_PURCHASE_RECEIVE"),
        document(TfmEntryListForm::registeredClass<TfmReceive>()));
    add(0, QStringLiteral("采购退货"), QStringLiteral("_PURCHASE_RECEIVE_RE"),
        document(TfmEntryListForm::registeredClass<TfmReceiveReturn>()));
    add(0, QStringLiteral("领料出库"), QStringLiteral("_STOCK_TAKE"),
        document(TfmEntryListForm::registeredClass<TfmStockTake>()));
    add(0, QStringLiteral("退料入库"), QStringLiteral("_STOCK_TAKE_RETURN"),
        document(TfmEntryListForm::registeredClass<TfmStockTakeReturn>()));
    add(0, QStringLiteral("仓库调拨"), QStringLiteral("_STOCK_TRANSFER"),
        document(TfmEntryListForm::registeredClass<TfmStockTransfer>()));
    add(0, QStringLiteral("仓库盘点"), QStringLiteral("_STOCK_CHECK"),
        document(TfmEntryListForm::registeredClass<TfmStockCheck>()));
    // The payment window asks its own right.
    add(0, QStringLiteral("供应商付款"), QString(),
        document(TfmEntryListForm::registeredClass<TfmPayment>()));
    add(0, QStringLiteral("计算原料消耗"), QString(), [] { TfmBOMCalculate::LoadForm(); });

    group(1, QStringLiteral("报表"));
    // One row per report button: caption, definition file, view within that file, and whether
    // kStockReport is required. A file may serve several views, as PurchaseRpt.xml does for the
    // detail and the summary by product.
    const struct {
        const char* caption;
        const char* file;
        const char* view;
        bool needsRight;
    } reports[] = {
        {"库存余额表", "StockBalanceRpt.xml", "StockBanlanceDetail", true},
        {"库存货品流水明细帐 ", "StockFlowDetailRpt.xml", "StockFlowDetail", true},
        {"盘点报损明细表 ", "StockCheckLoseRpt.xml", "StockCheckLoseDetail", true},
        {"库存货品进出分类表 ", "StockFlowCategoryTotalRpt.xml", "StockFlowCategoryTotalRpt", true},
        {"货品采购明细表 ", "PurchaseRpt.xml", "PurchaseDetail", true},
        {"货品采购汇总表[货品] ", "PurchaseRpt.xml", "PurchaseCategoryDetail", true},
        {"盘点报盈明细表 ", "StockCheckRpt.xml", "StockCheckDetail", true},
        {"领料退料明细表 ", "StockTakeRpt.xml", "StockTakeDetail", true},
        {"烹制原料消耗差异分析", "StockTakeBomRpt.xml", "StockTakeBomRpt", false},
    };
    for (const auto& r : reports) {
        const QString caption = QString::fromUtf8(r.caption);
        const QString file = QString::fromUtf8(r.file);
        const QString view = QString::fromUtf8(r.view);
        // The strings are copied into the callable because they are locals of this loop pass. With
        // needsRight false the permission is empty and the button is open to every user.
        add(1, caption, r.needsRight ? kStockReport : QString(),
            [this, file, view, caption] { openReport(file, view, caption); });
    }
    // The pointer must be set before ShowSafeStock runs at the end of the constructor. The caption
    // given here is a first text, replaced as soon as a read succeeds.
    btnSafeStock = add(1, QStringLiteral("安全库存报警表"), QString(), [this] {
        openReport(QStringLiteral("StockSafeRpt.xml"), QStringLiteral("StockSafeRptStock"),
                   QStringLiteral("安全库存报警表"));
        // Seen: the count stays, in green.
        ShowSafeStock();
        // Has to follow ShowSafeStock, which turns the badge orange whenever the count is above
        // zero.
        setBadgeColour(GreenBadge());
    });
    btnSafeStock->setObjectName(QStringLiteral("btnSafeStock"));

    group(2, QStringLiteral("资料"));
    add(2, QStringLiteral("菜品原料"), QString(), [this] {
        runOperation(QStringLiteral("TfmProductTreeView"), QStringLiteral("LoadCategory"),
                     {QStringLiteral("DINING")}, QStringLiteral("菜品原料"), this);
    });
    add(2, QStringLiteral("仓库"), QString(), [] { showModal(QStringLiteral("TfmStockList")); });
    add(2, QStringLiteral("供应商"), QString(), [] {
        TfmMasterList::LoadMaster(TfmEntryListForm::registeredClass<TfmSupplierMasterList>());
    });
    add(2, QStringLiteral("部门员工"), QString(), [this] {
        runOperation(QStringLiteral("TfmDepartmentTreeView"), QStringLiteral("LoadDepartment"), {},
                     QStringLiteral("部门员工"), this);
    });
    // Through the window manager, so its right holds.
    add(2, QStringLiteral("成本计算"), QString(),
        [] { showModal(QStringLiteral("TfmCostCalculate")); });

    ApplyPermissions();
    ShowSafeStock();
}

QPushButton* TfmStockHome::Button(const QString& caption) const
{
    // The match is on the exact current text: a report caption with a trailing space needs that
    // space, and the badge has to be asked for by the text it shows now. Returns null when nothing
    // matches.
    for (QPushButton* b : pnlButtons->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

void TfmStockHome::ApplyPermissions()
{
    // Rights are read at this moment; a later change of user or rights does not reach the buttons
    // until this runs again.
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    for (const TRightButton& b : m_rightButtons)
        b.button->setEnabled(rights.HasPermission(b.permission));
}

void TfmStockHome::setBadgeColour(const QColor& colour)
{
    // Replaces the button's whole style sheet, so any other style set on it would be lost. The
    // green badge, for instance, gives "color: #708d20;".
    btnSafeStock->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

// Reads the low products afresh and rewrites the badge. A failed read is shown to the user, and
// like a null result it leaves the old text and colour standing, so that a failure does not look
// like a stock without shortages.
void TfmStockHome::ShowSafeStock()
{
    TqmDataSetPtr low;
    try {
        low = TStockService::GetSafeStock();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    if (!low)
        return;
    // One row counts as one low product: 3 rows give "安全库存预警(3个低)" in orange, none gives the plain
    // text in green.
    const int count = low->RecordCount();
    if (count == 0) {
        btnSafeStock->setText(QStringLiteral("安全库存预警"));
        setBadgeColour(GreenBadge());
    } else {
        btnSafeStock->setText(QStringLiteral("安全库存预警(%1个低)").arg(count));
        setBadgeColour(OrangeBadge());
    }
}

void TfmStockHome::openReport(const QString& file, const QString& viewID, const QString& caption)
{
    const QString path = TqmAppPaths::SettingDir() + QStringLiteral("/Report/") + file;
    // The argument order is fixed for the operation: the file's path first, then the view.
    runOperation(QStringLiteral("TfmReportForm"), QStringLiteral("OpenReport"), {path, viewID},
                 caption, this);
}

void TfmStockHome::resizeEvent(QResizeEvent* event)
{
    TqmChildForm::resizeEvent(event);
    // The panel stays centred across the window.
    pnlButtons->adjustSize();
    // In a window 1000 wide a panel of 640 starts at 180. In one narrower than the panel the
    // result would be negative, and the clamp to 0 keeps the left column in view.
    pnlButtons->move(std::max(0, (width() - pnlButtons->width()) / 2), 20);
}
