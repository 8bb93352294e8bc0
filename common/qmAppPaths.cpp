/*
 * Builds the paths on two roots, the program folder and the folder standing in for it when
 * writing, with the home folder as a third for backups. Each call works its path out afresh from
 * the override variables and the current access rights, so nothing needs initialising and a
 * changed override shows at once. Asking for a path creates nothing. PrepareWritableDir makes the
 * mirror folder and its App.ini, so on a read-only install it must run before that file is opened.
 */
#include "qmAppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Set by tests before anything else runs; read-only afterwards.
TqmAppPathsOverride g_override;
// What a test run puts in place of the real folders for all its tests: an
// override falls back on it for what it leaves empty, and ClearOverride
// returns to it.
TqmAppPathsOverride g_base;
QString g_homeDir;
QString g_installDir;

// The three programs share one set of files, so the mirror is named after the
// system, not after whichever program asks.
const char kUserFolderName[] = "Dorvel";

QString userDataDir()
{
    if (!g_override.userDataDir.isEmpty())
        return g_override.userDataDir;
    if (!g_base.userDataDir.isEmpty())
        return g_base.userDataDir;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QLatin1String(kUserFolderName));
}

} // namespace

QString TqmAppPaths::ProgramDir()
{
    // Empty texts must be skipped: QDir takes an empty path as the current directory.
    if (!g_override.programDir.isEmpty())
        return QDir::cleanPath(QDir(g_override.programDir).absolutePath());
    if (!g_base.programDir.isEmpty())
        return QDir::cleanPath(QDir(g_base.programDir).absolutePath());
    return QCoreApplication::applicationDirPath();
}

QString TqmAppPaths::InstallDir()
{
    if (!g_installDir.isEmpty())
        return QDir::cleanPath(QDir(g_installDir).absolutePath());
    if (!g_base.programDir.isEmpty())
        return QDir::cleanPath(QDir(g_base.programDir).absolutePath());
    return QCoreApplication::applicationDirPath();
}

// A folder that does not exist counts as not writable too, since access() fails on it.
bool TqmAppPaths::IsProgramDirWritable()
{
    if (g_override.programDirReadOnly)
        return false;
    // access() asks the kernel, so read-only mounts and ACLs count too.
    return ::access(QFile::encodeName(ProgramDir()).constData(), W_OK) == 0;
}

// Only the last folder name is carried over: /opt/app/bin becomes <data>/bin, so the "/../" paths
// built on it stay inside the user's data folder.
QString TqmAppPaths::WritableProgramDir()
{
    if (IsProgramDirWritable())
        return ProgramDir();
    // The same relative layout: <data>/bin/App.ini, <data>/Data/Books.
    return QDir(userDataDir()).filePath(QDir(ProgramDir()).dirName());
}

QString TqmAppPaths::AppIniFile()
{
    return QDir(WritableProgramDir()).filePath(QStringLiteral("App.ini"));
}

QString TqmAppPaths::ShippedAppIniFile()
{
    return QDir(ProgramDir()).filePath(QStringLiteral("App.ini"));
}

QString TqmAppPaths::LogDir()
{
    return WritableProgramDir();
}

QString TqmAppPaths::BooksDir()
{
    // cleanPath resolves ".." by text alone, so this works before the folders exist: /opt/app/bin
    // gives /opt/app/Data/Books.
    return QDir::cleanPath(WritableProgramDir() + QStringLiteral("/../Data/Books"));
}

QString TqmAppPaths::SettingDir()
{
    return QDir::cleanPath(ProgramDir() + QStringLiteral("/../Setting"));
}

QString TqmAppPaths::DataDir()
{
    return QDir::cleanPath(ProgramDir() + QStringLiteral("/../Data"));
}

QString TqmAppPaths::PrintTemplateDir()
{
    return QDir(SettingDir()).filePath(QStringLiteral("PrintTpl"));
}

QString TqmAppPaths::DefaultPrintTemplateDir()
{
    return QDir(PrintTemplateDir()).filePath(QStringLiteral("Default"));
}

QString TqmAppPaths::EditablePrintTemplateDir()
{
    return QDir::cleanPath(WritableProgramDir() + QStringLiteral("/../Setting/PrintTpl"));
}

QString TqmAppPaths::WorkingPrintTemplateDir()
{
    const QString edited = EditablePrintTemplateDir();
    // The choice is for the whole folder; there is no fallback for a single template the edited
    // folder lacks.
    return QFileInfo(edited).isDir() ? edited : PrintTemplateDir();
}

QString TqmAppPaths::PrintTemplateBackupDir()
{
    return QDir::cleanPath(WritableProgramDir() + QStringLiteral("/../PrintTplBack"));
}

QString TqmAppPaths::PrintSpoolDir()
{
    return QDir(WritableProgramDir()).filePath(QStringLiteral("PrintSpool"));
}

QString TqmAppPaths::BackupDir()
{
    const QString home = g_homeDir.isEmpty() ? QDir::homePath() : QDir(g_homeDir).absolutePath();
    return QDir(home).filePath(QStringLiteral("Velmaro帐套备份"));
}

void TqmAppPaths::PrepareWritableDir()
{
    if (IsProgramDirWritable())
        return;
    const QString dir = WritableProgramDir();
    if (!QDir().mkpath(dir))
        return;
    // Applied at each start, to a folder that already existed as well.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString target = AppIniFile();
    const QString shipped = ShippedAppIniFile();
    // An App.ini already in the mirror is kept, so settings written earlier survive the next
    // start.
    if (QFileInfo::exists(target) || !QFileInfo::exists(shipped))
        return;
    // The copy takes over the shipped file's permissions, which may be read-only, so the owner is
    // given write access explicitly.
    if (QFile::copy(shipped, target))
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

void TqmAppPaths::SetOverride(const TqmAppPathsOverride& paths)
{
    g_override = paths;
}

void TqmAppPaths::SetInstallOverride(const QString& installDir)
{
    // Stays in force until set again; ClearOverride does not touch it.
    g_installDir = installDir;
}

void TqmAppPaths::SetHomeOverride(const QString& homeDir)
{
    g_homeDir = homeDir;
}

void TqmAppPaths::SetBaseOverride(const TqmAppPathsOverride& paths)
{
    g_base = paths;
    // Needed for programDirReadOnly, which is read from g_override alone and has no fallback on
    // the base as the folder texts do.
    g_override = paths;
}

void TqmAppPaths::ClearOverride()
{
    g_override = g_base;
    g_homeDir.clear();
}
