#include "DiningWindows.h"

#include "qmWindows.h"

void RegisterDiningWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
}
