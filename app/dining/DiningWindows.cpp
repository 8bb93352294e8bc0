#include "DiningWindows.h"

#include "DiningBill.h"
#include "DiningBillList.h"
#include "DiningBillView.h"
#include "DiningChangeTable.h"
#include "DiningHome.h"
#include "DiningMemo.h"
#include "DiningMemoList.h"
#include "DiningMergeTable.h"
#include "DiningOpen.h"
#include "DiningRePrintBack.h"
#include "DiningRePrintPos.h"
#include "DiningReserve.h"
#include "DiningReserveArrive.h"
#include "DiningReserveSheet.h"
#include "DiningSpend.h"
#include "qmWindows.h"

void RegisterDiningWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmDiningBill>();
    TqmWindows::RegisterFormClass<TfmDiningSpend>();
    TqmWindows::RegisterFormClass<TfmDiningHome>();
    TqmWindows::RegisterFormClass<TfmDiningOpen>();
    TqmWindows::RegisterFormClass<TfmDiningReserve>();
    TqmWindows::RegisterFormClass<TfmDiningReserveArrive>();
    TqmWindows::RegisterFormClass<TfmDiningReserveSheet>();
    TqmWindows::RegisterFormClass<TfmDiningChangeTable>();
    TqmWindows::RegisterFormClass<TfmDiningMergeTable>();
    TqmWindows::RegisterFormClass<TfmDiningMemo>();
    TqmWindows::RegisterFormClass<TfmDiningMemoList>();
    TqmWindows::RegisterFormClass<TfmDiningBillList>();
    TqmWindows::RegisterFormClass<TfmDiningBillView>();
    TqmWindows::RegisterFormClass<TfmDiningRePrintPos>();
    TqmWindows::RegisterFormClass<TfmDiningRePrintBack>();
}
