#include "DiningWindows.h"

#include "DiningBill.h"
#include "DiningSpend.h"
#include "qmWindows.h"

void RegisterDiningWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmDiningBill>();
    TqmWindows::RegisterFormClass<TfmDiningSpend>();
}
