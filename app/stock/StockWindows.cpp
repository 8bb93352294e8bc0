#include "StockWindows.h"

#include "qmWindows.h"

void RegisterStockWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
}
