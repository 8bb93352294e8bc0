#include "qmBookRun.h"

#include "qmBookCopy.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// The three files of a SQLite book of the books folder.
QStringList threeFiles(const TqmDatabaseInfo& server, const QString& name)
{
    TqmDatabaseInfo book = server;
    book.DbName = name;
    return {SqliteBookFile(book), SqliteSequenceFile(book), SqliteImageFile(book)};
}

// Leftovers of an older program carry no mark: they go once nobody has
// touched them for this long.
constexpr qint64 kUnmarkedAge = 3600;

bool untouchedForAnHour(const QFileInfo& fi)
{
    return fi.lastModified().secsTo(QDateTime::currentDateTime()) > kUnmarkedAge;
}

// A claim on the PostgreSQL server: a lock of the server held by a connection
// of its own, which the server drops with the connection. `key` names what is
// claimed; `refusal` is said when another holds it.
class PgClaim {
public:
    PgClaim(const TqmDatabaseInfo& server, const QString& key, const QString& refusal)
        : m_session(server, TqmConnectionKind::Server)
    {
        if (!VarToBoolean(m_session.ExecQueryScale(
                QStringLiteral("SELECT pg_try_advisory_lock(hashtextextended(:Name, 0))"),
                TqmParameters().Add(QStringLiteral("Name"), key))))
            throw TqmException(refusal);
    }

private:
    TqmSession m_session;
};

} // namespace

TqmFileLock::TqmFileLock(const QString& path, int waitMs, const QString& refusal,
                         bool removeWhenDone)
    : m_path(path)
    , m_remove(removeWhenDone)
{
    const QByteArray name = QFile::encodeName(path);
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw TqmException(
                QStringLiteral("不能创建文件 %1").arg(QDir::toNativeSeparators(path)));
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                throw TqmException(refusal);
            }
            QThread::msleep(50);
        }
        // Still the file of that name: its holder did not remove it meanwhile.
        struct stat held {};
        struct stat named {};
        if (::fstat(m_fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        ::close(m_fd);
        m_fd = -1;
    }
}

TqmFileLock::~TqmFileLock()
{
    // Removed while held: whoever opened it meanwhile opens it again.
    if (m_remove)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

TqmRunMark::TqmRunMark(const QString& path)
    : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        throw TqmException(QStringLiteral("不能创建文件 %1").arg(QDir::toNativeSeparators(path)));
}

TqmRunMark::~TqmRunMark()
{
    // Gone before the lock: a sweep that finds the lock free then finds
    // nothing of the run left to take.
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
    }
}

bool TqmRunMark::IsAbandoned(const QString& path)
{
    // A lock of its own open file: taking it says nothing to, and takes
    // nothing from, the locks this process holds through other files.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

QString TqmRunMark::InFolder(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".qm_run"));
}

void TqmBookRun::MarkScratch(TqmSession& server, const QString& name, bool scratch)
{
    const TqmSqlDialect& dialect = TqmSqlDialect::For(TqmDbEngine::PostgreSQL);
    server.Execute(QStringLiteral("COMMENT ON DATABASE %1 IS %2")
                       .arg(dialect.QuoteIdentifier(name),
                            scratch ? QLatin1Char('\'') + ScratchMark + QLatin1Char('\'')
                                    : QStringLiteral("NULL")));
}

std::shared_ptr<void> TqmBookRun::ClaimScratch(const TqmDatabaseInfo& server, const QString& name)
{
    TqmCheckDatabaseName(name);
    if (server.Engine == TqmDbEngine::PostgreSQL)
        return std::make_shared<PgClaim>(server, name,
                                         QStringLiteral("临时数据库 %1 正在被使用").arg(name));
    const QString folder = TqmBookCopy::SqliteScratchFolder(server);
    QDir().mkpath(folder);
    return std::make_shared<TqmRunMark>(QDir(folder).filePath(name + QStringLiteral(".run")));
}

namespace {

QString workName(TqmBookRun::Work work)
{
    switch (work) {
    case TqmBookRun::Work::Restore:
        return QStringLiteral("恢复");
    case TqmBookRun::Work::Delete:
        return QStringLiteral("删除");
    case TqmBookRun::Work::Clean:
        return QStringLiteral("清理");
    }
    return QString();
}

// The lock of one kind of work over a book, and (without a work) the book's
// own lock that every kind takes after its own.
QString workKey(const QString& book, std::optional<TqmBookRun::Work> work)
{
    if (!work)
        return QStringLiteral("book_") + book;
    switch (*work) {
    case TqmBookRun::Work::Restore:
        return QStringLiteral("restore_") + book;
    case TqmBookRun::Work::Delete:
        return QStringLiteral("delete_") + book;
    case TqmBookRun::Work::Clean:
        return QStringLiteral("clean_") + book;
    }
    return QString();
}

constexpr TqmBookRun::Work kWorks[] = {TqmBookRun::Work::Restore, TqmBookRun::Work::Delete,
                                       TqmBookRun::Work::Clean};

// The locks a claim holds: advisory locks of a connection of its own to the
// server, or lock files in the books folder.
class WorkLocks {
public:
    explicit WorkLocks(const TqmDatabaseInfo& server)
        : m_server(server)
    {
        if (server.Engine == TqmDbEngine::PostgreSQL)
            m_session = std::make_unique<TqmSession>(server, TqmConnectionKind::Server);
        else
            QDir().mkpath(TqmBookCopy::SqliteScratchFolder(server));
    }

    // Takes the lock of that name and keeps it; false when another holds it.
    bool Take(const QString& key)
    {
        if (m_session)
            return VarToBoolean(m_session->ExecQueryScale(
                QStringLiteral("SELECT pg_try_advisory_lock(hashtextextended(:Name, 0))"),
                TqmParameters().Add(QStringLiteral("Name"), pgKey(key))));
        try {
            m_files.push_back(std::make_unique<TqmFileLock>(file(key), 0, QString(), true));
            return true;
        } catch (const TqmException&) {
            return false;
        }
    }

    // Whether another holds the lock of that name now.
    bool HeldByOther(const QString& key)
    {
        if (m_session) {
            TqmParameters p;
            p.Add(QStringLiteral("Name"), pgKey(key));
            if (!VarToBoolean(m_session->ExecQueryScale(
                    QStringLiteral("SELECT pg_try_advisory_lock(hashtextextended(:Name, 0))"), p)))
                return true;
            m_session->ExecQueryScale(
                QStringLiteral("SELECT pg_advisory_unlock(hashtextextended(:Name, 0))"), p);
            return false;
        }
        return QFileInfo::exists(file(key)) && !TqmRunMark::IsAbandoned(file(key));
    }

private:
    static QString pgKey(const QString& key) { return QStringLiteral("qm ") + key; }
    QString file(const QString& key) const
    {
        return QDir(TqmBookCopy::SqliteScratchFolder(m_server))
            .filePath(QLatin1Char('.') + key + QStringLiteral(".lock"));
    }

    TqmDatabaseInfo m_server;
    std::unique_ptr<TqmSession> m_session;
    std::vector<std::unique_ptr<TqmFileLock>> m_files;
};

} // namespace

QString TqmBookRun::BookBusyText(const QString& name, Work running, Work asked)
{
    return QStringLiteral("帐套 \"%1\" 正在%2，请等这次%2完成后再%3")
        .arg(name, workName(running), workName(asked));
}

std::shared_ptr<void> TqmBookRun::ClaimBook(const TqmDatabaseInfo& server, const QString& name,
                                            Work work)
{
    TqmCheckDatabaseName(name);
    // One book name to the user, whatever its letter case.
    const QString book = name.toLower();
    auto locks = std::make_shared<WorkLocks>(server);
    // Its own kind first: a claim refused the book's lock then tells what
    // holds it by the kind's lock that is held.
    if (!locks->Take(workKey(book, work)))
        throw TqmException(BookBusyText(name, work, work));
    if (!locks->Take(workKey(book, std::nullopt))) {
        for (const Work other : kWorks)
            if (other != work && locks->HeldByOther(workKey(book, other)))
                throw TqmException(BookBusyText(name, other, work));
        throw TqmException(BookBusyText(name, work, work));
    }
    return locks;
}

void TqmBookRun::SweepFolders(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    for (const QFileInfo& fi :
         dir.entryInfoList({pattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString mark = TqmRunMark::InFolder(fi.absoluteFilePath());
        const bool gone =
            QFileInfo::exists(mark) ? TqmRunMark::IsAbandoned(mark) : untouchedForAnHour(fi);
        if (gone)
            QDir(fi.absoluteFilePath()).removeRecursively();
    }
}

void TqmBookRun::SweepScratchBooks(const TqmDatabaseInfo& server)
{
    try {
        if (server.Engine == TqmDbEngine::SQLite) {
            const QString folder = TqmBookCopy::SqliteScratchFolder(server);
            SweepFolders(folder, QStringLiteral("unpack_*"));
            // The locks of book work that killed runs left: taken, they go.
            QStringList patterns{QLatin1Char('.') + workKey(QStringLiteral("*"), std::nullopt) +
                                 QStringLiteral(".lock")};
            for (const Work work : kWorks)
                patterns << QLatin1Char('.') + workKey(QStringLiteral("*"), work) +
                                QStringLiteral(".lock");
            for (const QString& lock :
                 QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden)) {
                try {
                    TqmFileLock(QDir(folder).filePath(lock), 0, QString(), true);
                } catch (const TqmException&) {
                    // A restore that runs.
                }
            }
            // Replaces a killed run left are finished first; what those still
            // running or not finished need stays.
            const QStringList needed = TqmBookCopy::SettleReplaces(server);
            const QDir dir(folder);
            const QFileInfoList files =
                dir.entryInfoList({QStringLiteral("qm_restore_*")}, QDir::Files | QDir::Hidden);
            // A scratch book's files begin with its name; its mark is the
            // name with ".run".
            QStringList gone;
            for (const QFileInfo& fi : files)
                if (fi.fileName().endsWith(QLatin1String(".run")) &&
                    TqmRunMark::IsAbandoned(fi.absoluteFilePath()))
                    gone << fi.fileName().chopped(4);
            for (const QFileInfo& fi : files) {
                const QString name = fi.fileName();
                const bool marked =
                    std::any_of(files.begin(), files.end(), [&](const QFileInfo& m) {
                        return m.fileName().endsWith(QLatin1String(".run")) &&
                               name.startsWith(m.fileName().chopped(4));
                    });
                const bool ofGone = std::any_of(
                    gone.begin(), gone.end(), [&](const QString& g) { return name.startsWith(g); });
                const bool inPlan =
                    std::any_of(needed.begin(), needed.end(),
                                [&](const QString& n) { return name.startsWith(n); });
                if (!inPlan && (ofGone || (!marked && untouchedForAnHour(fi))))
                    QFile::remove(fi.absoluteFilePath());
            }
            return;
        }
        TqmSession session(server, TqmConnectionKind::Server);
        // Marked or not: a run killed between making its scratch database and
        // marking it left one without the mark. A scratch name is claimed
        // (ClaimScratch) before its database is made, so one whose claim is
        // free is a leftover either way.
        const TqmDataSetPtr names = session.ExecQuery(QStringLiteral(
            "SELECT d.datname FROM pg_database d WHERE d.datname LIKE 'qm\\_restore\\_%'"));
        for (int row = 0; names && row < names->RecordCount(); ++row) {
            const QString name = VarToString(names->ValueAt(row, 0));
            TqmParameters p;
            p.Add(QStringLiteral("Name"), name);
            if (!VarToBoolean(session.ExecQueryScale(
                    QStringLiteral("SELECT pg_try_advisory_lock(hashtextextended(:Name, 0))"), p)))
                continue;
            try {
                session.Dialect().DropDatabase(session.Database(), server, name, true);
            } catch (const TqmException&) {
                // Another time.
            }
            session.ExecQueryScale(
                QStringLiteral("SELECT pg_advisory_unlock(hashtextextended(:Name, 0))"), p);
        }
    } catch (const TqmException&) {
        // Leftovers that cannot go now go another time.
    }
}

namespace {

// A program's name as another program gave it (its process name, the name
// it gave the server), shown in a message: only the letters a program name
// needs, so no markup or line of its own reaches the message.
QString programName(const QString& given)
{
    QString name;
    for (const QChar c : given.trimmed().left(63))
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('_') ||
                        c == QLatin1Char('-') || c == QLatin1Char('.')
                    ? c
                    : QLatin1Char('?');
    return name.isEmpty() ? QStringLiteral("程序") : name;
}

} // namespace

// The other programs that hold one of the files open, one name each. A SQLite
// connection in write-ahead mode keeps a read lock on its database file, and
// on the shared-memory file beside it, as long as it is open; the kernel
// lists every lock with the process that holds it. The locks of this program
// are its own sessions and do not count. Nothing is opened to look: closing a
// file this program's sessions hold would drop their locks.
QStringList TqmBookRun::SqliteOtherHolders(const QStringList& files)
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
        return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // "1: POSIX  ADVISORY  READ 4711 fe:00:10953277 1073741826 1073742335";
    // a waiting lock is listed as "1: -> POSIX ...".
    const QString own = QString::number(::getpid());
    QStringList holders;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 6 || f.value(1) == QLatin1String("->"))
            continue;
        if (watched.contains(f[5].toLower()) && f[4] != own && !holders.contains(f[4]))
            holders << f[4];
    }
    std::sort(holders.begin(), holders.end(),
              [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    // Named as the process calls itself, with its number: two stations of
    // one program are two programs.
    QStringList names;
    for (const QString& pid : holders) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString program =
            comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()) : QString();
        names << QStringLiteral("%1（进程 %2）").arg(programName(program), pid);
    }
    return names;
}

QStringList TqmBookRun::OtherPrograms(TqmSession& server, const QString& name, bool settled)
{
    TqmCheckDatabaseName(name);
    if (server.DatabaseInfo().Engine == TqmDbEngine::SQLite)
        return SqliteOtherHolders(threeFiles(server.DatabaseInfo(), name));
    // This program's own connections (its other threads' sessions, the one
    // a caller works in) are no other program, as on SQLite.
    TqmParameters p;
    p.Add(QStringLiteral("Name"), name);
    QString own;
    const QList<int> ownProcesses = TqmSession::OwnServerProcesses(server.DatabaseInfo());
    for (int i = 0; i < ownProcesses.size(); ++i) {
        own += QStringLiteral(" AND pid <> :Own%1").arg(i);
        p.Add(QStringLiteral("Own%1").arg(i), ownProcesses[i]);
    }
    // A program holds several connections: one name per program and machine,
    // by the name it gave the server.
    const auto list = [&] {
        QStringList names;
        server.ForEachRow(
            QStringLiteral("SELECT application_name, host(client_addr) FROM pg_stat_activity"
                           " WHERE datname = :Name AND pid <> pg_backend_pid()%1"
                           " GROUP BY application_name, host(client_addr)"
                           " ORDER BY application_name, host(client_addr)")
                .arg(own),
            p, [&](const QVariantList& v) {
                const QString program = programName(v.value(0).toString());
                const QString address = v.value(1).toString();
                QHostAddress host(address);
                bool here = address.isEmpty() || host.isLoopback();
                for (const QHostAddress& mine : QNetworkInterface::allAddresses())
                    here = here || mine.isEqual(host, QHostAddress::TolerantConversion);
                names << QStringLiteral("%1（%2）")
                             .arg(program, here ? QStringLiteral("本机") : host.toString());
            });
        return names;
    };
    // A connection its client has just closed keeps its server process for
    // a moment: those are given a moment to leave, unless counted already.
    QStringList names = list();
    const QDeadlineTimer settle(settled ? 0 : 2000);
    while (!names.isEmpty() && !settle.hasExpired()) {
        QThread::msleep(50);
        names = list();
    }
    return names;
}

QString TqmBookRun::OtherProgramsText(const QStringList& programs)
{
    return QStringLiteral("%1 个程序使用（%2）")
        .arg(programs.size())
        .arg(programs.join(QStringLiteral("、")));
}

void TqmBookRun::RefuseWhileHeld(const TqmDatabaseInfo& server, const QString& target)
{
    if (server.Engine != TqmDbEngine::SQLite)
        return;
    const QStringList others = SqliteOtherHolders(threeFiles(server, target));
    if (!others.isEmpty())
        throw TqmException(QStringLiteral("帐套 \"%1\" 正在被其他 %2，请先关闭这些程序后再恢复")
                               .arg(target, OtherProgramsText(others)));
}
