#pragma once
// What the report windows share for output: the printer a print goes to and
// the file an export is saved under (both replaceable by tests), and the
// export itself.
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QString>
#include <functional>
#include <optional>

class QPrinter;
class QWidget;
class TqmSheet;
class TqmSheetPrintLink;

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

    // Prints a print sheet: the print dialog first (unless prints go where
    // the setup says), then the pages; a failure is told.
    static void PrintSheet(const TqmSheet& sheet, const TqmSheetPrintLink& link, QPrinter& printer,
                           QWidget* parent);
    // Tells the user that no printer is there.
    static void TellNoPrinter(QWidget* parent);

    // The file an export is saved under (empty: cancelled); by default the
    // save dialog. Tests answer it.
    using TSaveFileAsk = std::function<QString(QWidget* parent)>;
    static void SetSaveFileAsk(TSaveFileAsk ask);

    // Asks for a file, saves the sheet there as a workbook (".xlsx"), tells
    // the user where and opens its folder. Nothing when the user cancels, or
    // keeps an existing file of the ".xlsx" name the dialog did not ask about.
    static void ExportSheet(const TqmSheet& sheet, QWidget* parent);
};

// Runs a command of a report window, showing any error in the system's words.
void TqmRunReportCommand(QWidget* window, const std::function<void()>& work);

// Opens the one report window of a class: the report's permission first (the
// refusal is told; none for a report open to everyone), then the window reads
// its report (and tells what went wrong); a window that read it shows
// modally. An open one comes forward.
template <class T>
T* TqmOpenReportWindow(const std::optional<QString>& permission,
                       const std::function<bool(T&)>& load)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    if (permission && !TUserLoginsPermissions::GetCurrent().HasPermission(*permission)) {
        windows.ShowMessage(TqmWindows::NoPermissionText());
        return nullptr;
    }
    T* form = nullptr;
    if (!windows.CreateForm(form)) {
        if (form) {
            form->raise();
            form->activateWindow();
        }
        return form;
    }
    // A report that cannot be read opens no window.
    if (!load(*form)) {
        form->close();
        return nullptr;
    }
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}
