#include "MasterDataWindows.h"

#include "qmWindows.h"

void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
}
