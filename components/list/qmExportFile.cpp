#include "qmExportFile.h"

#include "qmWindows.h"

#include <QFileInfo>

QString TqmExportFile::WithSuffix(const QString& chosen, const QString& suffix)
{
    const QString old = QFileInfo(chosen).suffix();
    const QString base = old.isEmpty() ? chosen : chosen.left(chosen.size() - old.size() - 1);
    return base + QLatin1Char('.') + suffix;
}

bool TqmExportFile::MayWrite(const QString& chosen, const QString& fileName, QWidget* parent)
{
    if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(chosen).absoluteFilePath() ||
        !QFileInfo::exists(fileName))
        return true;
    return TqmWindows::GetWindows().ShowQuestion(OverwriteQuestion(fileName),
                                                 QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}
