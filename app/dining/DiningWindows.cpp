#include "DiningWindows.h"

#include "DiningBill.h"
#include "DiningHome.h"
#include "DiningMemo.h"
#include "DiningMemoList.h"
#include "DiningOpen.h"
#include "DiningSpend.h"
#include "qmWindows.h"

void RegisterDiningWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmDiningBill>();
    TqmWindows::RegisterFormClass<TfmDiningSpend>();
    TqmWindows::RegisterFormClass<TfmDiningHome>();
    TqmWindows::RegisterFormClass<TfmDiningOpen>();
    TqmWindows::RegisterFormClass<TfmDiningMemo>();
    TqmWindows::RegisterFormClass<TfmDiningMemoList>();
}
