#pragma once
// The printer of one print, taken from a site's printer settings.
#include "qmPrintTask.h"
#include "qmPrinterCache.h"

// The receipt printer: as many copies as a receipt prints.
inline TtpPrinterInfo CopyPosPrinterInfo(const TqmPosPrinterInfo& source)
{
    TtpPrinterInfo printer;
    printer.PrintWidth = source.PrintWidth;
    printer.Printer = source.Printer;
    printer.PrintNumber = source.PrintNumber;
    return printer;
}

// A kitchen printer: as many copies as a total ticket prints.
inline TtpPrinterInfo CopyBackPrinterInfo(const TqmBackPrinterInfo& source)
{
    TtpPrinterInfo printer;
    printer.PrintWidth = source.PrintWidth;
    printer.Printer = source.Printer;
    printer.PrintNumber = source.BackPrintTotalNumber;
    return printer;
}
