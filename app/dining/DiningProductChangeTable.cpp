/*
 * Lets the cashier pick the table an ordered dish goes to and hands back that table's ID, without
 * touching a bill. The static LoadChangeTable drives it: it builds the dialog, copies the dish's
 * figures into fields and labels, has LoadTables fill the grid, runs the dialog modally and then
 * reads the selection. The OK button and a double click both end in Confirm, which closes only
 * with a table selected, so an empty result means the cashier cancelled.
 */
#include "DiningProductChangeTable.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "DiningWindowParts.h"
#include "qmAppEnv.h"
#include "qmDataSet.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningProdcutChangeTable::TfmDiningProdcutChangeTable(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(Caption);
    resize(760, 560);
    auto* root = new QVBoxLayout(this);
    root->addWidget(TitleLabel(Caption, this));
    auto* form = new QFormLayout;
    cxTextTable = new QLabel(this);
    cxTextProduct = new QLabel(this);
    cxTextQty = new QLabel(this);
    cxTextAmount = new QLabel(this);
    form->addRow(QStringLiteral("餐台"), cxTextTable);
    form->addRow(QStringLiteral("菜品:"), cxTextProduct);
    form->addRow(QStringLiteral("数量:"), cxTextQty);
    form->addRow(QStringLiteral("金额:"), cxTextAmount);
    root->addLayout(form);
    root->addWidget(new QLabel(QStringLiteral("转台到:"), this));
    m_grid = new TDiningGrid(this);
    root->addWidget(m_grid, 1);
    root->addWidget(
        new QLabel(QStringLiteral("提示:菜品转到指定的餐台后，将由该餐台负责结账！"), this));
    cxBtnSave = TouchButton(QStringLiteral("确定(&O)"), QString(), this);
    cxBtnCancel = TouchButton(QStringLiteral("取消(&C)"), QString(), this);
    root->addLayout(ButtonRow({cxBtnSave, cxBtnCancel}));
    connect(cxBtnSave, &QPushButton::clicked, this, &TfmDiningProdcutChangeTable::Confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The handler ignores the item it is given and goes by the grid's own selection, just as the
    // OK button does.
    connect(m_grid, &TDiningGrid::OnItemDoubleClick, this,
            [this](TDiningItem*, Qt::MouseButton, TDiningStatus) { Confirm(); });
}

TfmDiningProdcutChangeTable::~TfmDiningProdcutChangeTable() = default;

QString TfmDiningProdcutChangeTable::LoadChangeTable(const QString& tableID,
                                                     const QString& productID,
                                                     const QString& billLineID,
                                                     const QString& productName,
                                                     const QString& tableName, double qty,
                                                     double amount, QWidget* parent)
{
    TfmDiningProdcutChangeTable dialog(TqmWindows::GetWindows().DialogOwner(parent));
    // This must be set before LoadTables runs, since both the query and the fill take it as the
    // table to leave out.
    dialog.FTableID = tableID;
    dialog.FProductID = productID;
    dialog.FBillLineID = billLineID;
    dialog.FQty = qty;
    dialog.FAmount = amount;
    dialog.cxTextTable->setText(tableName);
    dialog.cxTextProduct->setText(productName);
    dialog.cxTextQty->setText(FormatFloat(QStringLiteral("#,0.00"), qty));
    dialog.cxTextAmount->setText(_CRY + FormatFloat(QStringLiteral("#,0.00"), amount));
    dialog.LoadTables();
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // The dialog is closed but still alive here, so its grid can still tell the selection.
    return dialog.SelectedTableID();
}

void TfmDiningProdcutChangeTable::LoadTables()
{
    // Cleared outside the try, so a failed read leaves an empty grid. The error is shown,
    // LoadChangeTable still opens the dialog, and Confirm then refuses until the cashier cancels.
    m_grid->Clear();
    try {
        // Never offered its own table, whatever the read gave.
        TqmDataSetPtr tables =
            TDiningTableService::GetDiningTableByStatus(QStringLiteral("DINING"), FTableID);
        FillTablesByType(m_grid, *tables, FTableID);
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

QString TfmDiningProdcutChangeTable::SelectedTableID() const
{
    // With nothing selected the item is null and the ID is empty, which both Confirm and the
    // caller take as no choice.
    const TDiningItem* item = m_grid->SelectItem();
    return item ? item->TableID : QString();
}

void TfmDiningProdcutChangeTable::Confirm()
{
    // Returning without accept keeps the dialog open, so the cashier can select a table and try
    // again.
    if (SelectedTableID().isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(NoTableMessage(), this);
        return;
    }
    accept();
}

QString TfmDiningProdcutChangeTable::TableText() const
{
    return cxTextTable->text();
}
QString TfmDiningProdcutChangeTable::ProductText() const
{
    return cxTextProduct->text();
}
QString TfmDiningProdcutChangeTable::QtyText() const
{
    return cxTextQty->text();
}
QString TfmDiningProdcutChangeTable::AmountText() const
{
    return cxTextAmount->text();
}
