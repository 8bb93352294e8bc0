/*
 * Makes the stock windows known to the application by class, so that other code can open them
 * without including their headers.
 */
#include "StockWindows.h"

#include "BOMCalculate.h"
#include "ClassOperations.h"
#include "CostAdjust.h"
#include "CostCalculate.h"
#include "Payment.h"
#include "Receive.h"
#include "StockCheck.h"
#include "StockHome.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "Supplier.h"
#include "SupplierContact.h"
#include "SupplierMasterList.h"
#include "SupplierType.h"
#include "qmWindows.h"

// Has to run before a stock window is opened by its class name. A new stock window needs its own
// line here; a derived one such as TfmStockTakeReturn is registered separately from its base.
void RegisterStockWindows()
{
    TqmWindows::RegisterFormClass<TfmReceive>();
    TqmWindows::RegisterFormClass<TfmReceiveReturn>();
    TqmWindows::RegisterFormClass<TfmPayment>();
    TqmWindows::RegisterFormClass<TfmStockTake>();
    TqmWindows::RegisterFormClass<TfmStockTakeReturn>();
    TqmWindows::RegisterFormClass<TfmStockTransfer>();
    TqmWindows::RegisterFormClass<TfmStockCheck>();
    TqmWindows::RegisterFormClass<TfmCostCalculate>();
    // Registered as a window here and again below as a class operation, whose LoadForm ignores the
    // arguments it is given.
    TqmWindows::RegisterFormClass<TfmBOMCalculate>();
    TqmWindows::RegisterFormClass<TfmStockHome>();
    TqmWindows::RegisterFormClass<TfmCostAdjust>();
    TqmWindows::RegisterFormClass<TfmCostAdjustList>();
    // The stock hub opens the consumption run by its class operation.
    TqmClassOperations::Register(QStringLiteral("TfmBOMCalculate"), QStringLiteral("LoadForm"),
                                 [](const QStringList&) { TfmBOMCalculate::LoadForm(); });
    TqmWindows::RegisterFormClass<TfmSupplierMasterList>();
    TqmWindows::RegisterFormClass<TfmSupplierType>();
    TqmWindows::RegisterFormClass<TfmSupplier>();
    TqmWindows::RegisterFormClass<TfmSupplierContact>();
}
