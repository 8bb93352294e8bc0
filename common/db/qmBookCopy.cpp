#include "qmBookCopy.h"

#include "qmBookRun.h"
#include "qmLog.h"
#include "qmPgDumpRows.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <sqlite3.h>

namespace {

void report(const TqmProgress& progress, int percent, const QString& step)
{
    if (progress)
        progress(qBound(0, percent, 100), step);
}

// ---------------------------------------------------------------------------
// SQLite

// One connection of our own through the C interface: the online backup
// works between two such handles.
class SqliteFile {
public:
    SqliteFile(const QString& path, bool create, int busyMs)
        : m_path(path)
    {
        const int flags =
            SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                     : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw TqmException(QStringLiteral("不能打开数据库文件 %1：%2")
                                   .arg(QDir::toNativeSeparators(path), why));
        }
        sqlite3_busy_timeout(m_db, busyMs);
    }
    ~SqliteFile() { sqlite3_close_v2(m_db); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* handle() const { return m_db; }
    const QString& file() const { return m_path; }

    // Runs statements; the one text bound to every "?" is optional.
    void exec(const QString& sql, const QString& bound = QString())
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        int rc = sqlite3_prepare_v2(m_db, text.constData(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray value = bound.toUtf8();
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i)
                sqlite3_bind_text(stmt, i, value.constData(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_OK)
            fail(sql);
    }

    QStringList column(const QString& sql)
    {
        QStringList values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(sql);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            values << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail(sql);
        return values;
    }

    [[noreturn]] void fail(const QString& what) const
    {
        throw TqmException(QStringLiteral("执行 [%1] 出错,错误信息：%2")
                               .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// Copies one database of the source connection ("main", "img") over the
// main database of the destination, in one write transaction of the
// destination: it holds the old pages or the new ones, never a mix. A
// destination that stays locked longer than its busy time-out fails.
// With `written`, the pages copied are put on the destination's file after
// every step and told: the pages go in order, each once, but the first, which
// the end of the copy writes again.
void copyPages(SqliteFile& source, const char* schema, SqliteFile& dest,
               const std::function<void(double)>& done, const TqmCopyWritten& written = {})
{
    qint64 pageSize = 0;
    if (written)
        pageSize =
            source.column(QStringLiteral("PRAGMA %1.page_size").arg(QString::fromLatin1(schema)))
                .value(0)
                .toLongLong();
    sqlite3_backup* backup = sqlite3_backup_init(dest.handle(), "main", source.handle(), schema);
    if (!backup)
        dest.fail(QStringLiteral("sqlite3_backup_init"));
    int rc;
    int busyRounds = 0;
    qint64 told = 0;
    do {
        rc = sqlite3_backup_step(backup, 2048);
        const int total = sqlite3_backup_pagecount(backup);
        if (done && total > 0)
            done(1.0 - double(sqlite3_backup_remaining(backup)) / total);
        if (written && pageSize > 0 && told >= 0 && rc == SQLITE_OK) {
            const qint64 copied = qint64(total - sqlite3_backup_remaining(backup)) * pageSize;
            // Fewer pages copied than before: the copy began anew, and pages
            // told already will be written again.
            if (copied < told || sqlite3_db_cacheflush(dest.handle()) != SQLITE_OK)
                told = -1;
            else
                told = copied;
            written(dest.file(), told);
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // The busy handler waited already; a few rounds more, then give up.
            if (++busyRounds > 20)
                break;
            sqlite3_sleep(100);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw TqmException(QStringLiteral("复制数据库页出错,错误信息：%1")
                               .arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

TqmDatabaseInfo bookIn(const TqmDatabaseInfo& server, const QString& folder, const QString& name)
{
    TqmDatabaseInfo info = server;
    info.BooksFolder = folder;
    info.DbName = name;
    return info;
}

QStringList threeFiles(const TqmDatabaseInfo& book)
{
    return {SqliteBookFile(book), SqliteSequenceFile(book), SqliteImageFile(book)};
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// A copy that only lives until it is packed and checked: it needs neither a
// journal nor a flush to the disk, which for a large book cost more than the
// copy itself. A copy cut short is thrown away whole.
void makeScratch(SqliteFile& copy)
{
    copy.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    copy.exec(QStringLiteral("PRAGMA synchronous=OFF"));
}

TqmBookCopyFiles sqliteBackup(const TqmDatabaseInfo& info, const QString& folder,
                              const QString& baseName, bool withPictures,
                              const TqmProgress& progress, const TqmCopyWritten& bookWritten)
{
    if (!QFileInfo::exists(SqliteBookFile(info)))
        throw TqmException(QStringLiteral("帐套文件 %1 不存在")
                               .arg(QDir::toNativeSeparators(SqliteBookFile(info))));
    TqmBookCopyFiles files{baseName + QStringLiteral(".Bak"), baseName + QStringLiteral("_Seq.Bak"),
                           baseName + QStringLiteral("_Dlv_Img.Bak")};
    const QDir out(folder);
    // Progress by bytes to copy: the book is nearly all of it.
    const double sizes[3] = {double(qMax<qint64>(fileSize(SqliteBookFile(info)), 1)),
                             double(fileSize(SqliteImageFile(info))),
                             double(fileSize(SqliteSequenceFile(info)))};
    const double all = sizes[0] + sizes[1] + sizes[2];
    auto part = [&](int index, const QString& step) {
        double before = 0;
        for (int i = 0; i < index; ++i)
            before += sizes[i];
        return [&, before, index, step](double done) {
            report(progress, int(100 * (before + done * sizes[index]) / all), step);
        };
    };
    const int busyMs = TqmSqliteBusyTimeoutMs(info);
    {
        SqliteFile source(SqliteBookFile(info), false, busyMs);
        source.exec(QStringLiteral("ATTACH DATABASE ? AS img"), SqliteImageFile(info));
        // One read transaction over the book and its pictures: both copies
        // come from the same moment, whatever the stations write meanwhile.
        source.exec(QStringLiteral("BEGIN"));
        source.column(QStringLiteral("SELECT count(*) FROM main.sqlite_master"));
        source.column(QStringLiteral("SELECT count(*) FROM img.sqlite_master"));
        {
            SqliteFile dest(out.filePath(files.Book), true, busyMs);
            makeScratch(dest);
            copyPages(source, "main", dest, part(0, QStringLiteral("正在备份帐套数据")),
                      bookWritten);
        }
        {
            SqliteFile dest(out.filePath(files.Pictures), true, busyMs);
            makeScratch(dest);
            copyPages(source, "img", dest, part(1, QStringLiteral("正在备份图片数据")));
            if (!withPictures) {
                // The tables stay, so a restored book has its picture store.
                for (const QString& table : dest.column(
                         QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                        " AND name NOT LIKE 'sqlite%'")))
                    dest.exec(QStringLiteral("DELETE FROM \"%1\"")
                                  .arg(QString(table).replace('"', QStringLiteral("\"\""))));
                dest.exec(QStringLiteral("VACUUM"));
            }
        }
        source.exec(QStringLiteral("COMMIT"));
    }
    // After the book: every ID it holds is reserved in this copy.
    SqliteFile source(SqliteSequenceFile(info), false, busyMs);
    SqliteFile dest(out.filePath(files.Sequences), true, busyMs);
    makeScratch(dest);
    copyPages(source, "main", dest, part(2, QStringLiteral("正在备份序号")));
    report(progress, 100, QStringLiteral("帐套数据备份完成"));
    return files;
}

void removeBookFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        for (const QString& file :
             {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
              path + QStringLiteral("-journal")})
            QFile::remove(file);
}

void sqliteReplace(const TqmDatabaseInfo& server, const QString& source, const QString& target)
{
    const QString scratch = TqmBookCopy::SqliteScratchFolder(server);
    const QStringList from = threeFiles(bookIn(server, scratch, source));
    const QStringList to = threeFiles(bookIn(server, server.SqliteBooksFolder(), target));
    const int busyMs = TqmSqliteBusyTimeoutMs(server);
    TqmBookRun::RefuseWhileHeld(server, target);
    if (!QFileInfo::exists(to[0])) {
        // No book there: the new one moves in. Leftovers of a book of that
        // name (a write-ahead log) would be read into it, so they go first.
        removeBookFiles(to);
        QStringList moved;
        for (int i = 0; i < 3; ++i) {
            if (!QFile::rename(from[i], to[i])) {
                for (int j = 0; j < moved.size(); ++j)
                    QFile::rename(to[j], from[j]);
                throw TqmException(
                    QStringLiteral("不能移动帐套文件到 %1").arg(QDir::toNativeSeparators(to[i])));
            }
            moved << to[i];
        }
        removeBookFiles(from);
        return;
    }
    // A book in use: its files stay and take the new pages through SQLite,
    // so connections open on it see the new book, not a deleted file. Each
    // file changes in one transaction; the old pages are kept aside first,
    // and put back should a later file fail.
    const QStringList keep = threeFiles(bookIn(server, scratch, source + QStringLiteral("_old")));
    try {
        for (int i = 0; i < 3; ++i) {
            removeBookFiles({keep[i]});
            SqliteFile live(to[i], true, busyMs);
            SqliteFile aside(keep[i], true, busyMs);
            copyPages(live, "main", aside, {});
        }
    } catch (...) {
        removeBookFiles(keep);
        removeBookFiles(from);
        throw;
    }
    int done = 0;
    try {
        for (; done < 3; ++done) {
            SqliteFile fresh(from[done], false, busyMs);
            SqliteFile live(to[done], true, busyMs);
            copyPages(fresh, "main", live, {});
        }
    } catch (...) {
        for (int i = 0; i < done; ++i) {
            try {
                SqliteFile old(keep[i], false, busyMs);
                SqliteFile live(to[i], true, busyMs);
                copyPages(old, "main", live, {});
            } catch (const TqmException&) {
                // The first error is the one to report.
            }
        }
        removeBookFiles(keep);
        removeBookFiles(from);
        throw;
    }
    removeBookFiles(keep);
    removeBookFiles(from);
}

// ---------------------------------------------------------------------------
// PostgreSQL

int pgServerMajor(const TqmDatabaseInfo& server)
{
    TqmSession session(server, TqmConnectionKind::Server);
    return VarToString(session.ExecQueryScale(
                           QStringLiteral("SELECT current_setting('server_version_num')")))
               .toInt() /
           10000;
}

int toolMajor(const QString& program)
{
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    if (!p.waitForFinished(10000))
        return 0;
    // "pg_dump (PostgreSQL) 15.8 (Debian 15.8-0+deb12u1)"
    static const QRegularExpression re(QStringLiteral(R"(\)\s+(\d+))"));
    const auto m = re.match(QString::fromLocal8Bit(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The tool of the server's major version, else the nearest newer one: an
// older pg_dump refuses a newer server, and a dump of a newer one may not
// restore on this server.
QString pgTool(const QString& tool, int major)
{
    QList<std::pair<int, QString>> found;
    const QDir lib(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& version : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = lib.filePath(version + QStringLiteral("/bin/") + tool);
        bool ok = false;
        const int v = version.toInt(&ok);
        if (ok && v >= major && QFileInfo(path).isExecutable())
            found.append({v, path});
    }
    std::sort(found.begin(), found.end());
    if (!found.isEmpty())
        return found.first().second;
    const QString onPath = QStandardPaths::findExecutable(tool);
    if (!onPath.isEmpty() && toolMajor(onPath) >= major)
        return onPath;
    throw TqmException(QStringLiteral("找不到 PostgreSQL %1 或更新版本的 %2，请安装软件包 "
                                      "postgresql-client-%1 后再试")
                           .arg(major)
                           .arg(tool));
}

// Runs a PostgreSQL tool against the server. The password reaches the tool
// through its own environment only, which dies with it and which only this
// user can read: no file holds it, so a run killed in the middle leaves it
// nowhere, and the command line and the messages never carry it.
QByteArray runPgTool(const TqmDatabaseInfo& server, const QString& tool, QStringList args,
                     const TqmProgress& progress, int from, int to, const QString& step)
{
    const QString program = pgTool(tool, pgServerMajor(server));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The user's own files and services could name another server or login.
    env.remove(QStringLiteral("PGPASSFILE"));
    env.remove(QStringLiteral("PGSERVICE"));
    env.remove(QStringLiteral("PGSERVICEFILE"));
    env.insert(QStringLiteral("PGPASSWORD"), server.Password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"),
               QString::number(qMax(server.ConnectionTimeout, 1)));
    bool ok = false;
    const int port = server.Port.trimmed().toInt(&ok);
    args << QStringLiteral("--host") << server.Server << QStringLiteral("--port")
         << QString::number(ok && port > 0 ? port : 5432) << QStringLiteral("--username")
         << server.UserID << QStringLiteral("--no-password");

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted(30000))
        throw TqmException(QStringLiteral("不能启动 %1：%2").arg(program, process.errorString()));
    // The tools say nothing of how far they are: the bar moves towards the
    // end of the step and waits there.
    int percent = from;
    while (!process.waitForFinished(500)) {
        if (process.state() == QProcess::NotRunning)
            break;
        percent = qMin(to - 1, percent + 1);
        report(progress, percent, step);
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // What the tool and the server say is for the administrator.
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("%1 出错：%2")
                .arg(tool, errors.isEmpty() ? process.errorString() : errors));
        throw TqmException(QStringLiteral("%1 未能完成，详细信息已写入错误日志").arg(tool));
    }
    report(progress, to, step);
    return process.readAllStandardOutput();
}

} // namespace

QString TqmPgToolFor(const TqmDatabaseInfo& server, const QString& tool)
{
    return pgTool(tool, pgServerMajor(server));
}

namespace {

TqmBookCopyFiles pgBackup(const TqmDatabaseInfo& info, const QString& folder,
                          const QString& baseName, bool withPictures, const TqmProgress& progress)
{
    TqmCheckDatabaseName(info.DbName);
    TqmBookCopyFiles files{baseName + QStringLiteral(".Bak"), QString(), QString()};
    QStringList args{QStringLiteral("--format=custom"),
                     QStringLiteral("--file=") + QDir(folder).filePath(files.Book),
                     QStringLiteral("--dbname=") + info.DbName};
    if (!withPictures) {
        // The tables stay, so a restored book has its picture store.
        TqmSession book(info, TqmConnectionKind::Probe);
        const QString store = book.GetImageDataBase();
        const QString schema = store.section(QLatin1Char('.'), 0, 0);
        if (!schema.isEmpty()) {
            TqmCheckSqlIdentifier(schema);
            args << QStringLiteral("--exclude-table-data=%1.*").arg(schema);
        }
    }
    runPgTool(info, QStringLiteral("pg_dump"), args, progress, 0, 100,
              QStringLiteral("正在备份帐套数据"));
    return files;
}

// Marks a database as scratch of a run, or takes the mark off a book.
void markScratch(TqmSession& session, const QString& name, bool scratch)
{
    const TqmSqlDialect& dialect = TqmSqlDialect::For(TqmDbEngine::PostgreSQL);
    session.Execute(QStringLiteral("COMMENT ON DATABASE %1 IS %2")
                        .arg(dialect.QuoteIdentifier(name),
                             scratch
                                 ? QLatin1Char('\'') + TqmBookRun::ScratchMark + QLatin1Char('\'')
                                 : QStringLiteral("NULL")));
}

void pgReplace(const TqmDatabaseInfo& server, const QString& source, const QString& target,
               bool endOtherSessions)
{
    const TqmSqlDialect& dialect = TqmSqlDialect::For(TqmDbEngine::PostgreSQL);
    TqmSession session(server, TqmConnectionKind::Server);
    const QString rename = QStringLiteral("ALTER DATABASE %1 RENAME TO %2");
    if (!dialect.DatabaseExists(session.Database(), server, target)) {
        TqmInTransaction(session, [&] {
            session.Execute(
                rename.arg(dialect.QuoteIdentifier(source), dialect.QuoteIdentifier(target)));
            markScratch(session, target, false);
        });
        return;
    }
    // The old book goes through a scratch name of this run: killed before it
    // is dropped, a later run drops it.
    const QString old = TqmBookCopy::ScratchName(server);
    const auto claim = TqmBookRun::ClaimScratch(server, old);
    // A station may connect again between ending its connection and the
    // rename: a few tries, then the refusal says why.
    for (int attempt = 1;; ++attempt) {
        const int others = dialect.OtherConnections(session.Database(), target);
        if (others > 0 && !endOtherSessions)
            throw TqmException(QStringLiteral("帐套数据库 \"%1\" 正在被其他 %2 个连接使用，"
                                              "确认断开这些连接后才能恢复")
                                   .arg(target)
                                   .arg(others));
        if (others > 0)
            session.Execute(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                           " WHERE datname = :Name AND pid <> pg_backend_pid()"),
                            TqmParameters().Add(QStringLiteral("Name"), target));
        try {
            // Both renames in one transaction: the book is the old one or the
            // new one, never missing.
            TqmInTransaction(session, [&] {
                session.Execute(
                    rename.arg(dialect.QuoteIdentifier(target), dialect.QuoteIdentifier(old)));
                session.Execute(
                    rename.arg(dialect.QuoteIdentifier(source), dialect.QuoteIdentifier(target)));
                markScratch(session, old, true);
                markScratch(session, target, false);
            });
            break;
        } catch (const TqmException&) {
            if (attempt >= 3)
                throw;
            QThread::msleep(500);
        }
    }
    dialect.DropDatabase(session.Database(), server, old, true);
}

} // namespace

TqmBookCopyFiles TqmBookCopy::Backup(const TqmDatabaseInfo& info, const QString& folder,
                                     const QString& baseName, bool withPictures,
                                     const TqmProgress& progress, const TqmCopyWritten& bookWritten)
{
    TqmCheckDatabaseName(info.DbName);
    return info.Engine == TqmDbEngine::SQLite
               ? sqliteBackup(info, folder, baseName, withPictures, progress, bookWritten)
               : pgBackup(info, folder, baseName, withPictures, progress);
}

void TqmBookCopy::Replace(const TqmDatabaseInfo& server, const QString& source,
                          const QString& target, bool endOtherSessions)
{
    TqmCheckDatabaseName(source);
    TqmCheckDatabaseName(target);
    if (server.Engine == TqmDbEngine::SQLite)
        sqliteReplace(server, source, target);
    else
        pgReplace(server, source, target, endOtherSessions);
}

QString TqmBookCopy::ScratchName(const TqmDatabaseInfo& server)
{
    TqmSession session(server, TqmConnectionKind::Server);
    TqmDatabaseInfo scratch = server;
    scratch.BooksFolder = SqliteScratchFolder(server);
    for (;;) {
        const QString name = QStringLiteral("qm_restore_") +
                             QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
        if (!session.Dialect().DatabaseExists(session.Database(), server, name) &&
            (server.Engine != TqmDbEngine::SQLite ||
             !session.Dialect().DatabaseExists(session.Database(), scratch, name)))
            return name;
    }
}

QString TqmBookCopy::SqliteScratchFolder(const TqmDatabaseInfo& server)
{
    return QDir(server.SqliteBooksFolder()).filePath(QStringLiteral("Restore"));
}
