#pragma once
// The printed form of a purchase receipt or return, previewed in this
// process on the default printer at its own paper width; the user prints
// from the preview.
#include "qmPrintTask.h"
#include "qmReportData.h"

#include <QString>

class TqmPurchasePrinter {
public:
    // Preview a receipt or a return; the results carry no information.
    bool PrintReceive(const QString& receiveID);
    bool PrintReceiveReturn(const QString& receiveID);

    // The document: title "入库单" + DocNo, its cells and the row set "货品行",
    // every value the field's plain text.
    static TtpReportData GetPrintData(const QString& receiveID);

private:
    bool print();

    TtpTemplateType FTemplateType = TtpTemplateType::tplPurchaseReceive;
    QString FReceiveID;
};
