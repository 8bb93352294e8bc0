#include "ReportsWindows.h"

#include "TabletMenuPictures.h"
#include "TabletMenuTypeset.h"
#include "qmWindows.h"

void RegisterReportsWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmMenuTypeset>();
    TqmWindows::RegisterFormClass<TfmDiningMenu>();
}
