#pragma once
// A print task: one ticket or document handed to the print program, made of
// the data to print, the kind of template to print it on and the printer to
// print it to. The print program reads the task's stream form byte for byte,
// so SaveToStream and LoadFromStream keep this layout (little-endian):
//   template ordinal u16, paper width i32, printer name (stream text),
//   copies i32, then the print data's own stream to the end.
#include "qmReportData.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>

// Stored as its ordinal.
enum class TtpTemplateType : quint16 {
    tplWorkShift = 0,             // shift hand-over ticket
    tplPosDining = 1,             // receipt or bill
    tplBackDining = 2,            // kitchen total ticket
    tplBackPartDining = 3,        // kitchen per-dish ticket (also transfer, hurry-up, table change)
    tplICCardCashSave = 4,        // card top-up ticket
    tplPurchaseReceive = 5,       // purchase receipt
    tplPurchaseReceiveReturn = 6, // purchase return
};
constexpr int TemplateTypeCount = 7;

// The printer a task goes to.
struct TtpPrinterInfo {
    int PrintWidth = 0;  // paper width in mm; 0 or less: the printer's own paper width
    QString Printer;     // the printer's name; empty: the default printer
    int PrintNumber = 1; // copies

    bool operator==(const TtpPrinterInfo&) const = default;
};

class TPrintTask {
public:
    // Writes the stream form. Throws TqmException when the printer name does
    // not fit the one-byte count of a stream text (more than 127 characters):
    // a cut name would send the ticket to a printer nobody chose.
    void SaveToStream(QIODevice& stream) const;
    QByteArray SaveToBytes() const;
    // Reads a task, replacing what this one held. Throws TqmException when the
    // stream ends early or names no template this system has; the task is
    // then left as it was.
    void LoadFromStream(QIODevice& stream);
    static TPrintTask FromBytes(const QByteArray& bytes);

    // The stream form of a task over borrowed data, so a caller need not copy
    // its data into a task to send it.
    static QByteArray TaskBytes(const TtpReportData& data, TtpTemplateType templateType,
                                const TtpPrinterInfo& printer);

    TtpReportData PrintData;
    TtpTemplateType Template = TtpTemplateType::tplPosDining;
    TtpPrinterInfo PrinterInfo;

    bool operator==(const TPrintTask&) const = default;
};

// The file name (without folder) of the template a type prints on at a paper
// width: "_58" under 72 mm (0 or less included), "_76" from 72 to 79 mm, "_80"
// from 80 mm; the top-up ticket always on its 58 mm template, purchase
// documents on one template of any width.
QString PrintTemplateFileName(TtpTemplateType templateType, int printWidth);

// A printer named "PDF:" followed by an optional label is a PDF target: its
// tickets become PDF files. The label as it may stand in a file name
// (letters, digits, "-" and "_"; anything else becomes "_", so no name can
// reach outside its folder), or nothing when the name is no PDF target.
std::optional<QString> PrintPdfTarget(const QString& printer);
// The PDF targets a printer choice offers beside the installed printers (the
// sample restaurant's printers are these very names).
QStringList PrintPdfTargetNames();
