/*
 * Moves the open bill of one dining table to a free one and then tells the kitchen and the other
 * stations. LoadChangeTable() checks the user's right, sets the source table, fills the grid
 * through LoadTables() and runs the window. The button and a double-click both end in
 * SaveChangeTable(), which looks at the target, has the service move the bill and then calls
 * tellAfterMove(). An error up to the move keeps the window open, while one after it is only
 * reported. FTargetTableID is set once the move is stored, so an empty result tells the caller
 * that no move was made.
 */
#include "DiningChangeTable.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "DiningWindowParts.h"
#include "qmBackPrinter.h"
#include "qmClient.h"
#include "qmDataMessage.h"
#include "qmDataSet.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmLongText.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The status a table must have to be a target: LoadTables() asks for the tables with it, and
// SaveChangeTable() checks it again just before the move.
const QString kWaiting = QStringLiteral("WAITING");
const QString kTableID = QStringLiteral("TableID");

} // namespace

TfmDiningChangeTable::TfmDiningChangeTable(QWidget* parent)
    : TfmDiningModalChild(parent)
{
    setWindowTitle(Caption);
    resize(800, 560);
    auto* root = new QVBoxLayout(this);
    root->addWidget(TitleLabel(Caption, this));
    auto* form = new QFormLayout;
    cxTextTable = new QLineEdit(this);
    cxTextTable->setReadOnly(true);
    cxTextTable->setFocusPolicy(Qt::NoFocus);
    form->addRow(QStringLiteral("当前餐台:"), cxTextTable);
    root->addLayout(form);
    root->addWidget(new QLabel(QStringLiteral("转台到:"), this));
    m_grid = new TDiningGrid(this);
    m_grid->setObjectName(QStringLiteral("DiningGrid"));
    root->addWidget(m_grid, 1);
    auto* target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("换台到:"), this));
    // The table's name is cut to the window's width.
    dxLayoutTableCaption = new TqmElidedLabel(this);
    QFont bold = dxLayoutTableCaption->font();
    bold.setBold(true);
    dxLayoutTableCaption->setFont(bold);
    target->addWidget(dxLayoutTableCaption, 1);
    root->addLayout(target);
    root->addWidget(
        new QLabel(QStringLiteral("提示:菜品将转到指定的餐台后，将由该餐台负责结账！"), this));
    cxBtnSave = TouchButton(QStringLiteral("确定(&O)"), QStringLiteral("OK_16_FORM_IMAGE"), this);
    cxBtnCancel =
        TouchButton(QStringLiteral("取消(&C)"), QStringLiteral("CANCEL_16_FORM_IMAGE"), this);
    root->addLayout(ButtonRow({cxBtnSave, cxBtnCancel}));
    connect(cxBtnSave, &QPushButton::clicked, this, &TfmDiningChangeTable::SaveChangeTable);
    connect(cxBtnCancel, &QPushButton::clicked, this, &TfmDiningModalChild::Reject);
    // The cell passed by the signal is ignored, as SaveChangeTable() works on the grid's
    // SelectItem().
    connect(m_grid, &TDiningGrid::OnItemDoubleClick, this,
            [this](TDiningItem*, Qt::MouseButton, TDiningStatus) { SaveChangeTable(); });
    // Code and name are joined by a hyphen, so code A3 and name Window show as "A3-Window"; a
    // selection without a table clears the text.
    connect(m_grid, &TDiningGrid::OnItemSelect, this, [this](TDiningItem* item, TDiningStatus) {
        dxLayoutTableCaption->setText(item ? item->TableCode + QLatin1Char('-') + item->TableName
                                           : QString());
    });
}

TfmDiningChangeTable::~TfmDiningChangeTable() = default;

QString TfmDiningChangeTable::LoadChangeTable(const QString& tableID, const QString& tableName,
                                              QWidget* parent)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    // Asked before anything else, so a user without the right gets the message with no window made
    // and no tables read.
    if (!TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_DINING_BILL_OPEN"))) {
        windows.ShowMessage(TqmWindows::NoPermissionText(), parent);
        return QString();
    }
    TfmDiningChangeTable* form = nullptr;
    if (!windows.CreateForm(form)) {
        // One is open already (it is modal: only a stray one could be).
        if (form)
            form->activateWindow();
        return QString();
    }
    // From here on each way out deletes the window, the early return after a failed load included.
    // The ID returned at the end is copied before that happens.
    std::unique_ptr<TfmDiningChangeTable> owned(form);
    // Must be set before LoadTables(), which passes it on as the table to leave out.
    form->FTableID = tableID;
    form->FTableName = tableName;
    form->cxTextTable->setText(tableName);
    if (!form->LoadTables())
        return QString();
    return form->Exec() ? form->FTargetTableID : QString();
}

bool TfmDiningChangeTable::LoadTables()
{
    try {
        const TqmDataSetPtr tables =
            TDiningTableService::GetDiningTableByStatus(kWaiting, FTableID);
        FillTablesByType(m_grid, *tables, FTableID);
    } catch (const std::exception& e) {
        // The error may come halfway through the filling, so what the grid holds by then is
        // dropped.
        m_grid->Clear();
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    return true;
}

void TfmDiningChangeTable::SaveChangeTable()
{
    TqmWindows& windows = TqmWindows::GetWindows();
    const TDiningItem* item = m_grid->SelectItem();
    if (!item) {
        windows.ShowMessage(NoTableMessage(), this);
        return;
    }
    // ID and name are copied out of the grid's cell, so the steps after the move need only these
    // strings.
    const QString targetID = item->TableID;
    const QString targetName = item->TableName;
    try {
        // A quick look first, for the plain message; the move itself
        // decides under the tables' locks.
        const TqmDataSetPtr target = TDiningTableService::GetDiningTableByID(targetID);
        // IsEmpty() comes first because a table that is gone has no status to read; both cases are
        // refused with the same message.
        if (target->IsEmpty() || target->AsString(QStringLiteral("DiningStatus")) != kWaiting) {
            windows.ShowMessage(NotFreeMessage(targetID), this);
            return;
        }
        // False stands for a source table without an open bill, for instance one checked out since
        // the window was opened; other refusals arrive as exceptions.
        if (!TDiningService::DiningChangeTable(FTableID, targetID)) {
            windows.ShowMessage(NoBillMessage(), this);
            return;
        }
    } catch (const std::exception& e) {
        // Refused or failed inside the move's transaction: nothing moved,
        // so nothing is printed or announced.
        windows.ShowMessage(QString::fromUtf8(e.what()), this);
        return;
    }
    FTargetTableID = targetID;
    // The bill is on the new table: from here on a failure is a warning and
    // the window closes all the same, so the move is never tried twice.
    const QStringList failed = tellAfterMove(targetID, targetName);
    if (!failed.isEmpty())
        windows.ShowMessage(QStringLiteral("餐台已换好，但") + failed.join(QStringLiteral("；")),
                            this);
    Accept();
}

// Ticket and notice each have their own try block, so a ticket that fails does not hold back the
// notice. Each failure adds one text to the result, and an empty list means there is nothing to
// warn of.
QStringList TfmDiningChangeTable::tellAfterMove(const QString& targetTableID,
                                                const QString& targetName)
{
    QStringList failed;
    try {
        // The move returns no bill ID, so the target table is read afresh: its row names the bill
        // now that the move is stored.
        const TqmDataSetPtr target = TDiningTableService::GetDiningTableByID(targetTableID);
        const QString billID =
            target->IsEmpty() ? QString() : target->AsString(QStringLiteral("DiningBillID"));
        if (!billID.isEmpty()) {
            TqmBackPrinter printer;
            // A ticket not printed because the printer is switched off is no failure and adds no
            // warning.
            if (!printer.PrintChangeTable(billID, FTableID) && !printer.PrinterOff())
                failed << QStringLiteral("换台通知单没有送到打印程序，请检查打印程序后告知厨房");
        }
    } catch (const std::exception& e) {
        failed << QStringLiteral("换台通知单没有打印：") + QString::fromUtf8(e.what());
    }
    try {
        QJsonObject notify = qmClient::CreateNotifyMessage();
        notify[QStringLiteral("NotifyType")] = QStringLiteral("notifyChangeTable");
        notify[QStringLiteral("NotifyText")] =
            QStringLiteral("餐桌：") + FTableName + QStringLiteral(" 换台到：") + targetName;
        // TableID is the table the bill left and TableID1 the one it went to; swapped, they would
        // announce the move backwards.
        notify[QStringLiteral("Value")] =
            QJsonObject{{kTableID, FTableID}, {QStringLiteral("TableID1"), targetTableID}};
        qmClient::SendNotify(qmClient::NotifyMessageText(notify));
    } catch (const std::exception& e) {
        failed << QStringLiteral("其他站点没有收到换台消息：") + QString::fromUtf8(e.what());
    }
    // Stands after both try blocks, so the subscribed windows hear of the changed bill even when
    // the ticket or the notice failed.
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, QStringLiteral("wmDiningBill")), false);
    return failed;
}

QString TfmDiningChangeTable::SourceText() const
{
    return cxTextTable->text();
}

QString TfmDiningChangeTable::TargetText() const
{
    return dxLayoutTableCaption->text();
}
