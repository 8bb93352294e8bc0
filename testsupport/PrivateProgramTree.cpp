#include "PrivateProgramTree.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <signal.h>
#include <system_error>
#include <unistd.h>

namespace {

// The bin folder of the process's tree, once made.
QString g_binDir;

// A plain copy the test's own code may write to. QFile::copy syncs every copy
// to the disk, which cost a loaded machine seconds per test process for a
// tree that is thrown away afterwards.
void copyFile(const QString& from, const QString& to)
{
    std::error_code error;
    const std::filesystem::path target(QFile::encodeName(to).toStdString());
    std::filesystem::copy_file(QFile::encodeName(from).toStdString(), target,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        std::filesystem::permissions(
            target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::add, error);
}

// Copies the folder's files; a folder named in `skip` stays out.
void copyTree(const QString& from, const QString& to, const QStringList& skip = {})
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (!skip.contains(entry.fileName()))
                copyTree(entry.filePath(), target);
        } else {
            copyFile(entry.filePath(), target);
        }
    }
}

// The programs and their libraries: hard links cost nothing, and a program
// started through one counts the link's folder as its own, so it belongs to
// the tree's installation. Where the folders lie on different file systems
// the programs and libraries are copied (a program started through a
// symbolic link would count the build's folder as its own); the test and
// benchmark binaries, which no test starts from the tree, are linked.
void linkFile(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    const QString name = QFileInfo(from).fileName();
    if (name.endsWith(QLatin1String("Tests")) || name.endsWith(QLatin1String("Bench")))
        QFile::link(from, to);
    else
        copyFile(from, to);
}

// The file in a tree that names the process it belongs to.
const char* const kOwnerFile = "owner.pid";

} // namespace

// A test process gone without removing its tree (a child a test ends by a
// signal, a run stopped from outside) leaves every program it linked alive on
// the disk, however often they were built again since. A tree whose process
// still runs, or that names none, stays.
void TPrivateProgramTree::RemoveTreesOfGoneProcesses(const QString& folder, const QString& ownRoot)
{
    const QDir temp(folder);
    const QString pattern = QCoreApplication::applicationName() + QStringLiteral("-*");
    for (const QFileInfo& tree : temp.entryInfoList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tree.absoluteFilePath() == ownRoot || tree.isSymLink())
            continue;
        QFile owner(QDir(tree.absoluteFilePath()).filePath(QLatin1String(kOwnerFile)));
        // An hour's grace: no test process runs that long, and a process
        // whose number this one cannot see (another PID namespace sharing
        // the folder) keeps its tree while it runs.
        if (QFileInfo(owner).lastModified().secsTo(QDateTime::currentDateTime()) < 3600 ||
            !owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        owner.close();
        // Gone only when no process has the number (a process of another
        // user refuses the question, but runs).
        if (!ok || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(tree.absoluteFilePath()).removeRecursively();
    }
}

TPrivateProgramTree::TPrivateProgramTree(const QString& builtBinDir)
{
    if (!m_root.isValid())
        return;
    {
        QFile owner(QDir(m_root.path()).filePath(QLatin1String(kOwnerFile)));
        if (owner.open(QIODevice::WriteOnly))
            owner.write(QByteArray::number(qint64(::getpid())));
    }
    RemoveTreesOfGoneProcesses(QDir::tempPath(), QFileInfo(m_root.path()).absoluteFilePath());
    const QDir built(builtBinDir);
    const QDir root(m_root.path());
    root.mkpath(QStringLiteral("bin"));
    for (const QFileInfo& file : built.entryInfoList(QDir::Files)) {
        const QString target = QDir(BinDir()).filePath(file.fileName());
        if (file.fileName() == QLatin1String("App.ini")) {
            copyFile(file.filePath(), target);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        } else if (file.isExecutable() || file.suffix() == QLatin1String("so")) {
            linkFile(file.filePath(), target);
        }
    }
    // The books the programs made in the build tree belong to whoever ran
    // them there; the tests make their own.
    copyTree(built.filePath(QStringLiteral("../Setting")),
             root.filePath(QStringLiteral("Setting")));
    copyTree(built.filePath(QStringLiteral("../Data")), root.filePath(QStringLiteral("Data")),
             {QStringLiteral("Books")});
    g_binDir = BinDir();
}

QString TestProgram(const QString& name)
{
    if (!g_binDir.isEmpty() && QFileInfo::exists(QDir(g_binDir).filePath(name)))
        return QDir(g_binDir).filePath(name);
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QString TPrivateProgramTree::BinDir() const
{
    return QDir(m_root.path()).filePath(QStringLiteral("bin"));
}
