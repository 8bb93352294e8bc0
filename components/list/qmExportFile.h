#pragma once
// The name an export writes and the question before it replaces a file, one
// routine for every export (the list windows' "导出", the report windows'
// "另存为 Excel"). The save dialog asks about the name typed; the export then
// forces its own extension, so a file under the name actually written has
// not been asked about yet.
#include <QString>

class QWidget;

class TqmExportFile {
public:
    // Asked when the file the export would write exists already and the
    // save dialog asked about another name.
    static QString OverwriteQuestion(const QString& fileName)
    {
        return QStringLiteral("文件[%1]已经存在，是否覆盖?").arg(fileName);
    }

    // The chosen name with "." + suffix in place of a spreadsheet extension
    // it ends in, else added: the dots of a dated name are kept.
    static QString WithSuffix(const QString& chosen, const QString& suffix);

    // Whether the export may write fileName, the name it made of the chosen
    // one: true unless that is another name, a file of it exists and the
    // user does not want it replaced (asked through the one question hook).
    static bool MayWrite(const QString& chosen, const QString& fileName, QWidget* parent);
};
