#include "StockWindows.h"

#include "CostCalculate.h"
#include "Payment.h"
#include "Receive.h"
#include "StockGoodsDocs.h"
#include "Supplier.h"
#include "qmWindows.h"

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
    TqmWindows::RegisterFormClass<TfmSupplierMasterList>();
    TqmWindows::RegisterFormClass<TfmSupplierType>();
    TqmWindows::RegisterFormClass<TfmSupplier>();
    TqmWindows::RegisterFormClass<TfmSupplierContact>();
}
