#pragma once
// What the report windows share for output: the printer a print goes to and
// the file an export is saved under (both replaceable by tests), and the
// export itself.
#include <QString>
#include <functional>

class QPrinter;
class QWidget;
class TqmSheet;

class TqmReportOutput {
public:
    // Where prints go: by default the system's default printer (the print
    // dialog then lets the user choose); tests send them to a PDF. The setup
    // returns false when there is no printer.
    using TPrinterSetup = std::function<bool(QPrinter& printer)>;
    static void SetPrinterSetup(TPrinterSetup setup);
    static bool ChoosePrinter(QPrinter& printer);
    // True when prints go where the setup says, without a print dialog.
    static bool HasPrinterSetup();

    // The file an export is saved under (empty: cancelled); by default the
    // save dialog. Tests answer it.
    using TSaveFileAsk = std::function<QString(QWidget* parent)>;
    static void SetSaveFileAsk(TSaveFileAsk ask);

    // Asks for a file, saves the sheet there as a workbook (".xlsx"), tells
    // the user where and opens its folder. Nothing when the user cancels.
    static void ExportSheet(const TqmSheet& sheet, QWidget* parent);
};
