/*
 * Forms the name an export writes under and asks before it replaces a file the user did not pick;
 * MayWrite needs both the chosen name and the final one.
 */
#include "qmExportFile.h"

#include "qmWindows.h"

#include <QFileInfo>

QString TqmExportFile::WithSuffix(const QString& chosen, const QString& suffix)
{
    // Only a spreadsheet's extension is one to replace: the dots of a name
    // such as "营业日报2026.12.15" are part of it.
    static const QStringList spreadsheet = {
        QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"),
        QStringLiteral("xlsb"), QStringLiteral("xlt"),  QStringLiteral("xltx"),
        QStringLiteral("ods"),  QStringLiteral("et"),   QStringLiteral("csv")};
    const QString old = QFileInfo(chosen).suffix();
    // The extra 1 is the dot: "sales.xls" has 9 characters, and 9 - 3 - 1 keeps "sales".
    const QString base = spreadsheet.contains(old, Qt::CaseInsensitive)
                             ? chosen.left(chosen.size() - old.size() - 1)
                             : chosen;
    return base + QLatin1Char('.') + suffix;
}

bool TqmExportFile::MayWrite(const QString& chosen, const QString& fileName, QWidget* parent)
{
    // Absolute paths are compared, so a relative and a full spelling of one file count as the same
    // name.
    if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(chosen).absoluteFilePath() ||
        !QFileInfo::exists(fileName))
        return true;
    return TqmWindows::GetWindows().ShowQuestion(OverwriteQuestion(fileName),
                                                 QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}
