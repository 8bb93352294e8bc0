#include "qmBookCopy.h"

#include "qmBookGuard.h"
#include "qmBookRun.h"
#include "qmDiskFull.h"
#include "qmLog.h"
#include "qmPgDumpRows.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDeadlineTimer>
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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void report(const TqmProgress& progress, int percent, const QString& step)
{
    if (progress)
        progress(qBound(0, percent, 100), step);
}

// ---------------------------------------------------------------------------
// SQLite

// Raises a failure of the connection that was a write without room in the
// system's words: the disk full (the engine's own code, or the system's for
// want of room), or the file at the largest size its disk allows. Nothing
// for any other failure.
void sayNoRoom(sqlite3* db, int rc, const QString& file)
{
    if ((rc & 0xff) == SQLITE_FULL)
        ThrowDiskFull(file);
    if ((rc & 0xff) != SQLITE_IOERR)
        return;
    const int error = sqlite3_system_errno(db);
    if (error == ENOSPC || error == EDQUOT)
        ThrowDiskFull(file);
    if (error == EFBIG)
        ThrowFileTooLarge(file);
}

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
        // A copy is no book a program works in: the book's guard lets this
        // program's own writes to it through.
        TqmBookGuard::RegisterSqlite(m_db, true);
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
        sayNoRoom(m_db, sqlite3_extended_errcode(m_db), m_path);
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
    // The engine's words for a full disk are no user's: said as the system
    // says it for every file.
    sayNoRoom(dest.handle(), rc, dest.file());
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

// ---------------------------------------------------------------------------
// SQLite: the replace of a book's three files
//
// The three files change one after another; a process that dies between
// them would leave a book with another book's IDs. So the plan is written
// down first, on the disk, and the replace is finished (or undone) by
// whoever finds the plan without a running process behind it: the next
// open of the book, the next listing of the books, the next backup or
// restore. A plan names the scratch book that goes in (Source), the copy of
// the old book kept aside (Aside; none when no book was there) and which way
// it goes. Every step is one SQLite transaction or one rename, so doing it
// again does no harm.

struct ReplacePlan {
    QString Target;
    QString Source;
    QString Aside;
    bool Back = false;
};

QString replaceJournal(const TqmDatabaseInfo& server, const QString& target)
{
    return QDir(TqmBookCopy::SqliteScratchFolder(server))
        .filePath(QStringLiteral("replace_") + target + QStringLiteral(".journal"));
}

QString replaceLockFile(const TqmDatabaseInfo& server, const QString& target)
{
    return QDir(TqmBookCopy::SqliteScratchFolder(server))
        .filePath(QStringLiteral(".replace_") + target + QStringLiteral(".lock"));
}

// Puts what the system holds of a file or a folder (its entries) on the disk.
void syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        throw TqmException(
            QStringLiteral("不能把文件 %1 写入磁盘：%2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
}

// The replace of one book by one process at a time: the run holds the lock
// of the book's replace (TqmFileLock) from its plan to the plan's end, and
// whoever finishes a plan left behind holds it meanwhile.

// Written beside and renamed over: the plan on the disk is the old one or the
// new one, whole.
void writePlan(const TqmDatabaseInfo& server, const ReplacePlan& plan)
{
    const QString path = replaceJournal(server, plan.Target);
    const QString part = path + QStringLiteral(".part");
    const QByteArray text = QStringLiteral("Source=%1\nAside=%2\nDirection=%3\n")
                                .arg(plan.Source, plan.Aside,
                                     plan.Back ? QStringLiteral("back") : QStringLiteral("forward"))
                                .toUtf8();
    const int fd =
        ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size()) &&
        ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!written ||
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        throw TqmException(
            QStringLiteral("不能写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why));
    }
    syncPath(QFileInfo(path).absolutePath());
}

std::optional<ReplacePlan> readPlan(const TqmDatabaseInfo& server, const QString& target)
{
    QFile file(replaceJournal(server, target));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    for (const QByteArray& line : file.read(4096).split('\n'))
        values.insert(QString::fromUtf8(line).section(QLatin1Char('='), 0, 0),
                      QString::fromUtf8(line).section(QLatin1Char('='), 1));
    ReplacePlan plan{target, values.value(QStringLiteral("Source")),
                     values.value(QStringLiteral("Aside")),
                     values.value(QStringLiteral("Direction")) == QLatin1String("back")};
    // Names only, of the scratch folder.
    TqmCheckDatabaseName(plan.Source);
    if (!plan.Aside.isEmpty())
        TqmCheckDatabaseName(plan.Aside);
    return plan;
}

// The scratch book's files are whole on the disk, each in its file alone,
// before a plan names them.
void settleScratchFile(const QString& path, int busyMs)
{
    {
        SqliteFile file(path, false, busyMs);
        if (file.column(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0) !=
            QLatin1String("0"))
            throw TqmException(QStringLiteral("数据库文件 %1 正在被使用，不能替换帐套")
                                   .arg(QDir::toNativeSeparators(path)));
    }
    syncPath(path);
}

// One way of a plan. Copies go page by page into the book's own files, so
// the connections this program holds on them read the new book; a book that
// was not there gets the scratch book's files by renames, its book file last,
// so the book is not listed until it is whole.
void carryOut(const TqmDatabaseInfo& server, const ReplacePlan& plan, const TqmProgress& progress)
{
    const QString scratch = TqmBookCopy::SqliteScratchFolder(server);
    const QStringList to = threeFiles(bookIn(server, server.SqliteBooksFolder(), plan.Target));
    const QStringList from = threeFiles(bookIn(server, scratch, plan.Source));
    const int busyMs = TqmSqliteBusyTimeoutMs(server);
    auto step = [&](int i) { report(progress, 20 + 25 * i, QStringLiteral("正在替换帐套")); };
    if (!plan.Aside.isEmpty()) {
        const QStringList pages =
            plan.Back ? threeFiles(bookIn(server, scratch, plan.Aside)) : from;
        for (int i = 0; i < 3; ++i) {
            SqliteFile source(pages[i], false, busyMs);
            SqliteFile live(to[i], true, busyMs);
            live.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            copyPages(source, "main", live, {});
            step(i + 1);
        }
        return;
    }
    // The book file last in, first out.
    const int order[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        const int i = plan.Back ? order[2 - k] : order[k];
        const QString& in = plan.Back ? from[i] : to[i];
        const QString& out = plan.Back ? to[i] : from[i];
        if (QFileInfo::exists(out) && !QFileInfo::exists(in)) {
            removeBookFiles({in});
            if (::rename(QFile::encodeName(out).constData(), QFile::encodeName(in).constData()) !=
                0)
                throw TqmException(QStringLiteral("不能移动帐套文件到 %1：%2")
                                       .arg(QDir::toNativeSeparators(in),
                                            QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (!plan.Back && !QFileInfo::exists(in))
            throw TqmException(
                QStringLiteral("帐套文件 %1 不存在").arg(QDir::toNativeSeparators(in)));
        step(k + 1);
    }
    syncPath(server.SqliteBooksFolder());
    syncPath(scratch);
}

// The plan is done: it goes, then what it used.
void endPlan(const TqmDatabaseInfo& server, const ReplacePlan& plan)
{
    const QString journal = replaceJournal(server, plan.Target);
    if (!QFile::remove(journal)) {
        // The book is whole; the plan is done again at the next open.
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("不能删除文件 %1").arg(QDir::toNativeSeparators(journal)));
        return;
    }
    syncPath(TqmBookCopy::SqliteScratchFolder(server));
    const QString scratch = TqmBookCopy::SqliteScratchFolder(server);
    removeBookFiles(threeFiles(bookIn(server, scratch, plan.Source)));
    if (!plan.Aside.isEmpty())
        removeBookFiles(threeFiles(bookIn(server, scratch, plan.Aside)));
}

// Finishes a plan a process left behind: forward, else back. Raises when
// neither can be done: the book is not opened half replaced.
void finishPlan(const TqmDatabaseInfo& server, ReplacePlan plan)
{
    if (!plan.Back) {
        try {
            carryOut(server, plan, {});
            endPlan(server, plan);
            return;
        } catch (const TqmException& e) {
            TqmLog::CreateErrorLog()->Write(
                QStringLiteral("帐套 \"%1\" 上次恢复未能完成：%2").arg(plan.Target, e.message()));
        }
        plan.Back = true;
        writePlan(server, plan);
    }
    try {
        carryOut(server, plan, {});
    } catch (const TqmException& e) {
        throw TqmException(
            QStringLiteral("帐套 \"%1\" 上次恢复被中断，未能完成也未能还原，请与管理员联系：%2")
                .arg(plan.Target, e.message()));
    }
    endPlan(server, plan);
}

void settleUnder(const TqmDatabaseInfo& server, const QString& target, int waitMs)
{
    if (!QFileInfo::exists(replaceJournal(server, target)))
        return;
    const TqmFileLock lock(
        replaceLockFile(server, target), waitMs,
        QStringLiteral("帐套 \"%1\" 正在恢复，请等恢复完成后再打开").arg(target));
    // Finished by whoever held the lock before.
    if (const std::optional<ReplacePlan> plan = readPlan(server, target))
        finishPlan(server, *plan);
}

void sqliteReplace(const TqmDatabaseInfo& server, const QString& source, const QString& target,
                   const TqmProgress& progress)
{
    const QString scratch = TqmBookCopy::SqliteScratchFolder(server);
    const QStringList from = threeFiles(bookIn(server, scratch, source));
    const QStringList to = threeFiles(bookIn(server, server.SqliteBooksFolder(), target));
    const int busyMs = TqmSqliteBusyTimeoutMs(server);
    TqmBookRun::RefuseWhileHeld(server, target);
    // A replace of this book that a killed run left goes first.
    settleUnder(server, target, busyMs);
    const TqmFileLock lock(replaceLockFile(server, target), 0,
                           TqmBookRun::RestoreRunningText(target));
    for (const QString& file : from)
        settleScratchFile(file, busyMs);
    syncPath(scratch);
    ReplacePlan plan{target, source, QString(), false};
    if (QFileInfo::exists(to[0])) {
        // The old pages are kept aside, on the disk, to go back to should a
        // file fail to take the new ones.
        plan.Aside = source + QStringLiteral("_old");
        const QStringList keep = threeFiles(bookIn(server, scratch, plan.Aside));
        try {
            for (int i = 0; i < 3; ++i) {
                removeBookFiles({keep[i]});
                SqliteFile live(to[i], true, busyMs);
                SqliteFile aside(keep[i], true, busyMs);
                aside.exec(QStringLiteral("PRAGMA synchronous=FULL"));
                copyPages(live, "main", aside, {});
            }
            syncPath(scratch);
        } catch (...) {
            removeBookFiles(keep);
            throw;
        }
    } else {
        // Leftovers of a book of that name (a write-ahead log) would be read
        // into it, so they go first.
        removeBookFiles(to);
    }
    writePlan(server, plan);
    report(progress, 10, QStringLiteral("正在替换帐套"));
    try {
        carryOut(server, plan, progress);
    } catch (...) {
        try {
            plan.Back = true;
            writePlan(server, plan);
            carryOut(server, plan, {});
            endPlan(server, plan);
        } catch (const TqmException& e) {
            // The plan stays and is undone at the next open; the first error
            // is the one to report.
            TqmLog::CreateErrorLog()->Write(
                QStringLiteral("帐套 \"%1\" 未能还原：%2").arg(target, e.message()));
        }
        throw;
    }
    endPlan(server, plan);
    report(progress, 100, QStringLiteral("正在替换帐套"));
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
                     const TqmProgress& progress, int from, int to, const QString& step,
                     const QString& writes = QString())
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
        // A file the tool wrote that filled its disk is said as such.
        if (!writes.isEmpty() &&
            (errors.contains(QLatin1String("No space left on device")) ||
             errors.contains(QLatin1String("Disk quota exceeded")) || DiskLooksFull(writes)))
            ThrowDiskFull(writes);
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
              QStringLiteral("正在备份帐套数据"), QDir(folder).filePath(files.Book));
    return files;
}

void pgReplace(const TqmDatabaseInfo& server, const QString& source, const QString& target,
               bool endOtherSessions, const TqmProgress& progress)
{
    const TqmSqlDialect& dialect = TqmSqlDialect::For(TqmDbEngine::PostgreSQL);
    TqmSession session(server, TqmConnectionKind::Server);
    const QString rename = QStringLiteral("ALTER DATABASE %1 RENAME TO %2");
    if (!dialect.DatabaseExists(session.Database(), server, target)) {
        TqmInTransaction(session, [&] {
            session.Execute(
                rename.arg(dialect.QuoteIdentifier(source), dialect.QuoteIdentifier(target)));
            TqmBookRun::MarkScratch(session, target, false);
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
            throw TqmException(
                QStringLiteral("帐套数据库 \"%1\" 正在被其他 %2，确认断开这些程序的连接后才能恢复")
                    .arg(target, TqmBookRun::OtherProgramsText(
                                     TqmBookRun::OtherPrograms(session, target, true))));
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
                TqmBookRun::MarkScratch(session, old, true);
                TqmBookRun::MarkScratch(session, target, false);
            });
            break;
        } catch (const TqmException&) {
            if (attempt >= 3)
                throw;
            QThread::msleep(500);
        }
    }
    report(progress, 50, QStringLiteral("正在替换帐套"));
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
                          const QString& target, bool endOtherSessions, const TqmProgress& progress)
{
    TqmCheckDatabaseName(source);
    TqmCheckDatabaseName(target);
    if (server.Engine == TqmDbEngine::SQLite)
        sqliteReplace(server, source, target, progress);
    else
        pgReplace(server, source, target, endOtherSessions, progress);
}

void TqmBookCopy::SettleReplace(const TqmDatabaseInfo& book)
{
    if (book.Engine != TqmDbEngine::SQLite || book.DbName.isEmpty() ||
        !QFileInfo::exists(SqliteReplaceJournal(book, book.DbName)))
        return;
    TqmCheckDatabaseName(book.DbName);
    settleUnder(book, book.DbName, TqmSqliteBusyTimeoutMs(book));
}

QStringList TqmBookCopy::SettleReplaces(const TqmDatabaseInfo& server)
{
    QStringList needed;
    if (server.Engine != TqmDbEngine::SQLite)
        return needed;
    const QDir scratch(SqliteScratchFolder(server));
    for (const QString& file :
         scratch.entryList({QStringLiteral("replace_*.journal")}, QDir::Files | QDir::Hidden)) {
        const QString target = file.mid(8).chopped(8);
        try {
            TqmCheckDatabaseName(target);
            settleUnder(server, target, 0);
        } catch (const TqmException&) {
            // Running, or to be finished at the book's next open: what it
            // uses stays.
            try {
                if (const std::optional<ReplacePlan> plan = readPlan(server, target))
                    needed << plan->Source << plan->Aside;
            } catch (const TqmException&) {
            }
        }
    }
    needed.removeAll(QString());
    return needed;
}

QString TqmBookCopy::SqliteReplaceJournal(const TqmDatabaseInfo& server, const QString& target)
{
    return replaceJournal(server, target);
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

bool TqmBookCopy::IsScratchName(const QString& name)
{
    return name.startsWith(QLatin1String("qm_restore_"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("qm_template_"), Qt::CaseInsensitive);
}

QString TqmBookCopy::SqliteScratchFolder(const TqmDatabaseInfo& server)
{
    return QDir(server.SqliteBooksFolder()).filePath(QStringLiteral("Restore"));
}
