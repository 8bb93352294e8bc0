/*
 * Asks how many portions of a bill line are given free, once the user's right to do so is checked;
 * Enter in the quantity moves on to the OK button, and Confirm closes the dialog if the quantity
 * passes its check.
 */
#include "DiningItemGive.h"

#include "qmWindows.h"

#include <QApplication>
#include <QPushButton>

TfmDiningItemGive::TfmDiningItemGive(QWidget* parent)
    : TfmDiningItemQty(QStringLiteral("赠菜"), QStringLiteral("可赠数量:"),
                       QStringLiteral("赠菜数量："), QStringLiteral("确定(&O)"), parent)
{
    setObjectName(QStringLiteral("TfmDiningItemGive"));
    resize(560, 340);
}

bool TfmDiningItemGive::LoadItemGive(const QString& label, double& qty, double canGiveQty)
{
    if (!CheckPermission(QStringLiteral("_DINING_BILL_GIVE")))
        return false;
    TfmDiningItemGive dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.Prepare(label, canGiveQty);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A cancel has returned above, leaving the caller's qty as it was.
    qty = dialog.Quantity();
    return qty > 0;
}

void TfmDiningItemGive::QtyEntered()
{
    cxBtnOK->setFocus();
}

void TfmDiningItemGive::Confirm()
{
    if (CheckQuantity(QStringLiteral("赠菜数量不能大于可赠数量！"),
                      QStringLiteral("赠菜数量必须大于0！")))
        accept();
}
