#include "MasterDataWindows.h"

#include "Product.h"

#include "qmWindows.h"

void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmProduct>();
}
