/*
 * Runs soffice once per conversion, waits for it to end and works out from the source name and the
 * filter where the output should be. The result names that file only if the program finished and
 * the file exists; the log is filled either way.
 */
#include "SpreadsheetProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {
QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}
} // namespace

bool HasSpreadsheetProgram()
{
    return !program().isEmpty();
}

TSpreadsheetConversion ConvertWithSpreadsheetProgram(const QString& source, const QString& filter,
                                                     const QString& outDir)
{
    TSpreadsheetConversion result;
    // Declared before the process so that it is destroyed after it: the profile folder outlives
    // the program using it.
    QTemporaryDir profile;
    if (!profile.isValid()) {
        result.log = QStringLiteral("no temporary folder for the profile");
        return result;
    }
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(program().isEmpty() ? QStringLiteral("soffice") : program(),
                 {QStringLiteral("-env:UserInstallation=") +
                      QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
                  QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir,
                  source});
    // A cold start on a loaded machine takes minutes; only a hang takes this.
    const bool finished = office.waitForFinished(300000);
    if (!finished) {
        // The second wait lets the killed program end before its output is read.
        office.kill();
        office.waitForFinished(30000);
    }
    result.log = QString::fromUtf8(office.readAll());
    if (!finished)
        result.log += QStringLiteral("\n(the spreadsheet program did not finish)");
    // The filter's part before the first colon serves as the extension: "csv:Text" gives "csv".
    // Only the source's last suffix is dropped, so "a.b.xlsx" is looked for as "a.b.csv".
    const QString extension = filter.section(QLatin1Char(':'), 0, 0);
    const QString written =
        QDir(outDir).filePath(QFileInfo(source).completeBaseName() + QLatin1Char('.') + extension);
    if (finished && QFileInfo::exists(written))
        result.file = written;
    return result;
}
