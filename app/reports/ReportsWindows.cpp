#include "ReportsWindows.h"

#include "qmWindows.h"

void RegisterReportsWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
}
