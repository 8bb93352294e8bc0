#pragma once
// The ticket of a stored-value card top-up, printed in this process on the
// station's receipt printer (whatever its on/off switch says: printing is
// the caller's choice) through the top-up template, without preview.
#include "qmPrintTask.h"
#include "qmReportData.h"

#include <QString>

struct TqmPosPrinterInfo;

class TqmICCashSavePrinter {
public:
    // Prints the ticket of the card bill; the result carries no information.
    bool Print(const QString& icBillID);

    // The ticket: title "充值小票" + DocNo and the cells of the top-up
    // template. The balances are those of the card bill's own moment, so a
    // reprint after later card activity still shows the balance before and
    // after this top-up.
    static TtpReportData GetPrintData(const QString& icBillID, const QString& storeTitle);

private:
    QString FICBillID;
};
