#include "DiningWindows.h"

#include "DiningSpend.h"
#include "qmWindows.h"

void RegisterDiningWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmDiningSpend>();
}
