#pragma once
// The printed form of a purchase receipt or return, previewed in this
// process on the default printer at its own paper width; the user prints
// from the preview. A station without a default printer prints it on its
// receipt printer: a PDF target gets the document as a PDF in the print
// spool's "Pdf" folder (A4, as every PDF target prints), an installed
// printer previews it; a station with no printer at all is told so.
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

    // The printer a purchase document goes to, and whether it is previewed,
    // given the station's receipt printer and whether a default printer is
    // installed.
    struct TChoice {
        TtpPrinterInfo Printer;
        bool Preview = true;
    };
    static TChoice ChoosePrinter(const QString& receiptPrinter, bool hasDefaultPrinter);

private:
    bool print();

    TtpTemplateType FTemplateType = TtpTemplateType::tplPurchaseReceive;
    QString FReceiveID;
};
