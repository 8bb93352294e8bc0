/*
 * Lets the cashier set how many portions of one dish may still be sold and in which unit.
 * LoadItemEdit builds the dialog, fills it from the product service, runs it modally and copies
 * the answer into its reference parameters. The OK button and the Enter key in the quantity box
 * both go through confirm, the only place here that accepts the dialog, so the answer is read back
 * only after its checks. Unit rows and m_unitIDs run in parallel: a grid row's number is the index
 * of its unit ID.
 */
#include "OutDiningItemEdit.h"

#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "DiningWindowParts.h"
#include "qmAppEnv.h"
#include "qmException.h"
#include "qmFigureText.h"
#include "qmLongText.h"
#include "qmProductService.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfmOutDiningItemEdit::TfmOutDiningItemEdit(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmOutDiningItemEdit"));
    setWindowTitle(QStringLiteral("沽清菜品"));
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left, 1);
    // The dish's name cut to the dialog's width, whole in its tip.
    lblTitle = new TqmElidedLabel(this);
    QFont font = lblTitle->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    lblTitle->setFont(font);
    left->addWidget(lblTitle);
    cxTextQty = new QLineEdit(this);
    cxTextQty->setObjectName(QStringLiteral("cxTextQty"));
    cxTextQty->setMinimumHeight(44);
    SetFigureValidator(cxTextQty, 8, 4);
    InstallDecimalEditKeyDown(cxTextQty);
    // Enter typed in this box is caught by eventFilter, so it runs the same checks as the OK
    // button.
    cxTextQty->installEventFilter(this);
    auto* qtyRow = new QHBoxLayout;
    auto* qtyLabel = new QLabel(QStringLiteral("沽清数量(可售量&Q):"), this);
    qtyLabel->setBuddy(cxTextQty);
    qtyRow->addWidget(qtyLabel);
    qtyRow->addWidget(cxTextQty, 1);
    qtyRow->addWidget(new QLabel(QStringLiteral("(可售数量为0表示沽清)"), this));
    left->addLayout(qtyRow);
    left->addWidget(new QLabel(QStringLiteral("单位:"), this));
    cxGridUnit = new QTableWidget(0, 2, this);
    cxGridUnit->setObjectName(QStringLiteral("cxGridUnit"));
    cxGridUnit->setHorizontalHeaderLabels({QStringLiteral("单位"), QStringLiteral("零售价")});
    cxGridUnit->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridUnit->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridUnit->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGridUnit->verticalHeader()->setDefaultSectionSize(40);
    left->addWidget(cxGridUnit, 1);
    cxBtnOk = CommandButton(QStringLiteral("确定(&S)"), this);
    cxBtnOk->setObjectName(QStringLiteral("cxBtnOk"));
    cxBtnCancel = CommandButton(QStringLiteral("取消(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnOk);
    buttons->addWidget(cxBtnCancel);
    left->addLayout(buttons);
    KeyboardNum = AmountKeypad(QStringLiteral("KeyboardNum"), cxTextQty, this);
    root->addWidget(KeyboardNum);
    // Connected to confirm rather than to accept, which would close the dialog with unchecked
    // input.
    connect(cxBtnOk, &QPushButton::clicked, this, &TfmOutDiningItemEdit::confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 360);
}

// qty and unitID go in as the proposal and come out as the answer. Both are written only after
// acceptance; a cancelled dialog returns false and leaves the caller's values as they were.
bool TfmOutDiningItemEdit::LoadItemEdit(const QString& productID, double& qty, bool isNew,
                                        QString& unitID, QWidget* parent)
{
    TfmOutDiningItemEdit dialog(TqmWindows::GetWindows().DialogOwner(parent));
    TqmDataSetPtr product = TProductService::GetProductViewByID(productID);
    // A product that isn't found leaves the name empty, and the title then shows just its prefix.
    const QString name =
        product && !product->IsEmpty() ? product->AsString(QStringLiteral("Name")) : QString();
    dialog.lblTitle->setText(
        (isNew ? QStringLiteral("新增沽清菜品-") : QStringLiteral("编辑沽清菜品-")) + name);
    if (!isNew)
        dialog.lblTitle->setStyleSheet(QStringLiteral("color: green;"));
    dialog.cxTextQty->setText(QtyText(qty));
    // With the proposed figure selected, the first digit typed replaces it.
    dialog.cxTextQty->selectAll();
    TqmDataSetPtr units = TProductService::GetUnitByProductID(productID);
    for (units->First(); !units->Eof(); units->Next()) {
        const int r = dialog.cxGridUnit->rowCount();
        dialog.cxGridUnit->insertRow(r);
        dialog.cxGridUnit->setItem(r, 0,
                                   new QTableWidgetItem(units->AsString(QStringLiteral("Name"))));
        dialog.cxGridUnit->setItem(
            r, 1,
            new QTableWidgetItem(units->AsCurrency(QStringLiteral("RetailPrice")).Format(_CRY)));
        // Appended once per inserted row, in the same order; sorting or skipping rows in one of
        // the two would return the wrong unit.
        dialog.m_unitIDs.append(units->AsString(QStringLiteral("UnitID")));
        // When unitID matches no unit of the dish, no row is selected here, and confirm asks for
        // one.
        if (dialog.m_unitIDs.last() == unitID)
            dialog.cxGridUnit->selectRow(r);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // confirm has already refused what IsNoFigure reports; other text that yields no value counts
    // as 0, which means sold out.
    qty = TqmFigureText::Quantity(dialog.cxTextQty->text()).value_or(0.0);
    unitID = dialog.m_unitIDs.value(dialog.cxGridUnit->currentRow());
    return true;
}

// Checks the unit first, then that the quantity is a figure, then its sign. Each failure shows a
// message and returns with the dialog still open. A quantity of 0 passes, since it marks the dish
// sold out, while -1 is refused.
void TfmOutDiningItemEdit::confirm()
{
    // Goes by the selected row, not the current cell: in Qt a cell can be current without its row
    // being selected.
    const int unit = cxGridUnit->selectionModel()->selectedRows().isEmpty()
                         ? -1
                         : cxGridUnit->selectionModel()->selectedRows().first().row();
    if (unit < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("     请选择计量单位   "), this);
        return;
    }
    // LoadItemEdit reads the unit from currentRow after the dialog closes, so the selected row is
    // made the current one.
    cxGridUnit->setCurrentCell(unit, 0);
    // Has to come before the sign check, where value_or(0.0) would let unreadable text pass as 0.
    if (IsNoFigure(cxTextQty->text())) {
        TqmWindows::GetWindows().ShowMessage(NotAFigureMessage(cxTextQty->text()), this);
        cxTextQty->setFocus();
        cxTextQty->selectAll();
        return;
    }
    if (TqmFigureText::Quantity(cxTextQty->text()).value_or(0.0) < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("        数量不能小于0！    "), this);
        cxTextQty->setFocus();
        cxTextQty->selectAll();
        return;
    }
    accept();
}

// Returning true ends the key press here, so neither the line edit nor the dialog's own Enter
// handling acts on it a second time. Other keys and other widgets go on to QDialog.
bool TfmOutDiningItemEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextQty && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            confirm();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
