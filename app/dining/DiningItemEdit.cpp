/*
 * Edits the quantity of an order line, with its price, unit and name where these apply, and
 * refuses a quantity below what the kitchen already has. LoadItemEdit runs the dialog and writes
 * the caller's values back after OK, while Confirm and QtyEntered adapt the steps of the base
 * dialog. The sent quantity must be set before exec(), since Confirm compares with it.
 */
#include "DiningItemEdit.h"

#include "qmFunc.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningItemEdit::TfmDiningItemEdit(QWidget* parent)
    : TfmDiningItemPriceQty(QStringLiteral("编辑点菜数量"), QStringLiteral("编辑点菜数量-"), parent)
{
    setObjectName(QStringLiteral("TfmDiningItemEdit"));
    m_content->addWidget(m_dishPage);
    resize(640, 420);
}

QString TfmDiningItemEdit::BelowSentMessage(double backPrintQty)
{
    return QStringLiteral("菜品数量不能小于已下到后厨的数量(已下:") +
           FormatFloat(QStringLiteral("#,0.##"), backPrintQty) + QStringLiteral(")\r") +
           QStringLiteral("如有退菜，请作退菜处理！");
}

bool TfmDiningItemEdit::LoadItemEdit(const QString& productID, double& qty, TqmCurrency& price,
                                     bool isCurrentPrice, bool isTempProduct, double backPrintQty,
                                     QString& unitID, QString& tempProductName)
{
    // The [临时] mark is for display. The bare name goes to Prepare separately, so the mark does not
    // end up in the name field.
    const QString name = isTempProduct ? tempProductName + QStringLiteral("[临时]")
                                       : TProductService::GetProductNameByID(productID, false);
    TfmDiningItemEdit dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.Prepare(name, price, qty, isCurrentPrice, isTempProduct, tempProductName);
    dialog.FBackPrintQty = backPrintQty;
    if (!unitID.isEmpty()) {
        dialog.LoadUnits(productID, unitID);
    } else {
        // A side dish keeps the unit of its set meal.
        dialog.m_unitItem->hide();
        dialog.resize(dialog.width(), dialog.height() - 90);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    qty = dialog.Quantity();
    price = dialog.Price();
    // Where the unit is not editable, the caller's unitID stays as given.
    if (dialog.IsEditUnit())
        unitID = dialog.SelectedUnitID();
    tempProductName = dialog.NameEdit()->text();
    return true;
}

void TfmDiningItemEdit::Confirm()
{
    if (!CheckEntries())
        return;
    // With 3 already sent, 2 is refused and 3 passes. A sent quantity of 0 sets no lower limit
    // here.
    if (FBackPrintQty > 0 && Quantity() < FBackPrintQty) {
        tell(BelowSentMessage(FBackPrintQty));
        focusAll(cxCalcQty);
        return;
    }
    accept();
}

void TfmDiningItemEdit::QtyEntered()
{
    // With a price to type the cashier checks it first; either way Enter
    // confirms only what the confirm button would.
    if (m_priceItem->isEnabled())
        cxBtnOK->setFocus();
    else
        Confirm();
}
