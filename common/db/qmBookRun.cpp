#include "qmBookRun.h"

#include "qmBookCopy.h"
#include "qmSqlDialect.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The three files of a SQLite book of the books folder.
QStringList threeFiles(const TqmDatabaseInfo& server, const QString& name)
{
    TqmDatabaseInfo book = server;
    book.DbName = name;
    return {SqliteBookFile(book), SqliteSequenceFile(book), SqliteImageFile(book)};
}

} // namespace

// How many other programs hold one of the files open. A SQLite connection
// in write-ahead mode keeps a read lock on its database file, and on the
// shared-memory file beside it, as long as it is open; the kernel lists every
// lock with the process that holds it. The locks of this program are its own
// sessions and do not count. Nothing is opened to look: closing a file this
// program's sessions hold would drop their locks.
int TqmBookRun::SqliteOtherHolders(const QStringList& files)
{
    QSet<QString> watched;
    for (const QString& path : files)
        for (const QString& file : {path, path + QStringLiteral("-shm")}) {
            struct stat st {};
            if (::stat(QFile::encodeName(file).constData(), &st) == 0)
                watched.insert(QStringLiteral("%1:%2:%3")
                                   .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                   .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                   .arg(quint64(st.st_ino)));
        }
    if (watched.isEmpty())
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // "1: POSIX  ADVISORY  READ 4711 fe:00:10953277 1073741826 1073742335";
    // a waiting lock is listed as "1: -> POSIX ...".
    const QString own = QString::number(::getpid());
    QSet<QString> holders;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 6 || f.value(1) == QLatin1String("->"))
            continue;
        if (watched.contains(f[5].toLower()) && f[4] != own)
            holders.insert(f[4]);
    }
    return int(holders.size());
}

void TqmBookRun::RefuseWhileHeld(const TqmDatabaseInfo& server, const QString& target)
{
    if (server.Engine != TqmDbEngine::SQLite)
        return;
    const int others = SqliteOtherHolders(threeFiles(server, target));
    if (others > 0)
        throw TqmException(QStringLiteral("帐套 \"%1\" 正在被其他 %2 个程序使用，"
                                          "请先关闭这些程序后再恢复")
                               .arg(target)
                               .arg(others));
}
