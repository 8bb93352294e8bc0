#include "MasterDataWindows.h"

#include "ICCardIssue.h"
#include "ICCardSave.h"
#include "Product.h"

#include "qmWindows.h"

void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmICCardIssue>();
    TqmWindows::RegisterFormClass<TfmICCardSave>();
    TqmWindows::RegisterFormClass<TfmProduct>();
}
