#pragma once
// "导出" of the list windows: every row of a list (not only those the grid
// has fetched so far), its visible columns in the order shown, written as a
// spreadsheet the spreadsheet programs open under the ".xls" name the user
// chose. The file is an XML spreadsheet (the 2003 workbook format): plain
// text in UTF-8, so every Chinese text and every digit of an amount arrive as
// they are, and it is written whole or not at all.
//
// The protocol around the write (the save dialog, the forced ".xls", the
// question before an existing file is replaced, the message, opening the
// folder) is here once for every list window.
#include "qmExportFile.h"

#include <QString>
#include <functional>

class QWidget;
class TqmListView;

class TqmListExport {
public:
    static QString DialogTitle() { return QStringLiteral("将报表导出为 Excel 文件"); }
    static QString DialogFilter() { return QStringLiteral("*.xls(Excel文件) (*.xls)"); }
    static QString DoneMessage() { return QStringLiteral("你已成功将数据导出到Excel文件:"); }
    // Asked when the file the export would write exists already and the
    // save dialog asked about another name (TqmExportFile).
    static QString OverwriteQuestion(const QString& fileName)
    {
        return TqmExportFile::OverwriteQuestion(fileName);
    }

    // The name the file is written under: the chosen name with ".xls" in
    // place of any other extension.
    static QString XlsFileName(const QString& chosen);

    // Writes every row of the list (reading those it has not read yet); a
    // file that cannot be written raises TqmException.
    static void WriteXls(TqmListView& view, const QString& fileName);

    // The whole protocol: asks for a name, writes, tells the user, and opens
    // the folder when openFolder. False when nothing was written (cancelled,
    // or the user kept an existing file). Errors reach the caller.
    static bool Export(TqmListView& view, QWidget* parent, bool openFolder);

    // The save dialog and the file manager, replaced by tests: the first
    // returns the chosen name (empty when cancelled), the second shows a
    // folder.
    using SaveFileNameHook = std::function<QString(QWidget* parent)>;
    using OpenFolderHook = std::function<void(const QString& folder)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);
    static void SetOpenFolderHook(OpenFolderHook hook);
};
