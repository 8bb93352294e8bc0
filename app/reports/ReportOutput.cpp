/*
 * Sheets leave the report windows here, either to a printer or to a workbook file, and errors of
 * report commands end up as messages. Two replaceable functions, one choosing the printer and one
 * naming the export file, live in function-local statics and so are shared by the whole program.
 * ChoosePrinter is meant to run before PrintSheet, which takes a printer already set up. While a
 * replacement is installed, the matching dialog does not appear.
 */
#include "ReportOutput.h"

#include "qmExportFile.h"
#include "qmSheet.h"
#include "qmSheetPrinter.h"
#include "qmTemplatePrinter.h"
#include "qmWindows.h"
#include "qmXlsxFile.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

namespace {

// Returning a reference lets the setter and the readers work on one object, which is built at the
// first call.
TqmReportOutput::TPrinterSetup& printerSetup()
{
    static TqmReportOutput::TPrinterSetup setup;
    return setup;
}

TqmReportOutput::TSaveFileAsk& saveFileAsk()
{
    static TqmReportOutput::TSaveFileAsk ask;
    return ask;
}

} // namespace

void TqmReportOutput::SetPrinterSetup(TPrinterSetup setup)
{
    printerSetup() = std::move(setup);
}

bool TqmReportOutput::HasPrinterSetup()
{
    return static_cast<bool>(printerSetup());
}

bool TqmReportOutput::ChoosePrinter(QPrinter& printer)
{
    // An installed setup decides alone: when it returns false, the default printer is not tried.
    if (printerSetup())
        return printerSetup()(printer);
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return false;
    printer.setPrinterName(info.printerName());
    return true;
}

void TqmReportOutput::PrintSheet(const TqmSheet& sheet, const TqmSheetPrintLink& link,
                                 QPrinter& printer, QWidget* parent)
{
    // Cancelling the dialog ends the call without a message.
    if (!HasPrinterSetup()) {
        QPrintDialog dialog(&printer, TqmWindows::GetWindows().DialogOwner(parent));
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Print reports failure through its text; an empty one means there is nothing to tell.
    const QString error = TqmSheetPrinter(sheet, link).Print(printer);
    if (!error.isEmpty())
        TqmWindows::GetWindows().ShowMessage(error, parent);
}

void TqmReportOutput::TellNoPrinter(QWidget* parent)
{
    TqmWindows::GetWindows().ShowMessage(TfmTemplatePrinter::NoPrinterText(QString()), parent);
}

void TqmReportOutput::SetSaveFileAsk(TSaveFileAsk ask)
{
    saveFileAsk() = std::move(ask);
}

void TqmReportOutput::ExportSheet(const TqmSheet& sheet, QWidget* parent)
{
    QString file =
        saveFileAsk()
            ? saveFileAsk()(parent)
            : QFileDialog::getSaveFileName(TqmWindows::GetWindows().DialogOwner(parent),
                                           QStringLiteral("将报表导出为 Excel 文件"), QString(),
                                           QStringLiteral("*.xlsx(Excel文件) (*.xlsx)"));
    if (file.isEmpty())
        return;
    // Saved as a workbook of today's format, whatever extension was typed;
    // a file under that name is replaced only when the user says so.
    const QString chosen = file;
    file = TqmExportFile::WithSuffix(chosen, QStringLiteral("xlsx"));
    if (!TqmExportFile::MayWrite(chosen, file, parent))
        return;
    TqmXlsxFile::Save(sheet, file);
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("你已成功将数据导出到Excel文件:") + file,
                                         parent);
    // With a replaced file question no folder window opens, so an export can run unattended.
    if (!saveFileAsk())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

void TqmRunReportCommand(QWidget* window, const std::function<void()>& work)
{
    // Exceptions not derived from std::exception pass through to the caller.
    try {
        work();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), window);
    }
}
