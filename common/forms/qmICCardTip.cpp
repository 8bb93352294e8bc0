/*
 * Hands a card status's text to ShowMessage, which resolves a null parent.
 */
#include "qmICCardTip.h"

#include "qmICCard.h"
#include "qmWindows.h"

void ShowRfErrorTip(int code, QWidget* parent)
{
    TqmWindows::GetWindows().ShowMessage(GetRfErrorText(code), parent);
}
