/*
 * Runs the checkout's card read as a modal dialog on the stack. LoadForm starts reading before
 * exec and copies the ID out before the dialog is destroyed.
 */
#include "ICCardRead.h"

#include "qmWindows.h"

#include <QPushButton>

TfmICCardRead::TfmICCardRead(QWidget* parent)
    : TICCardReadDialog(TCardReadController::TPurpose::Checkout, QStringLiteral("确定"), parent)
{
    setObjectName(QStringLiteral("fmICCardRead"));
}

bool TfmICCardRead::LoadForm(QString& icCardID)
{
    TfmICCardRead dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.StartReading();
    if (dialog.exec() != QDialog::Accepted || dialog.ICCardID().isEmpty())
        return false;
    icCardID = dialog.ICCardID();
    return true;
}
