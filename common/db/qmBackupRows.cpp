#include "qmBackupRows.h"

#include "qmLog.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace {

void tellStep(const TqmProgress& progress, int percent, const QString& step)
{
    if (progress)
        progress(qBound(0, percent, 100), step);
}

QString sqliteName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The error of the database goes to Error.log; the user reads what went
// wrong in the system's words.
[[noreturn]] void refuse(const QString& message, const QString& detail)
{
    TqmLog::CreateErrorLog()->Write(message + QStringLiteral("：") + detail);
    throw TqmException(message);
}

} // namespace

// ---------------------------------------------------------------------------
// The rows of a SQLite backup

struct TqmSqliteBackupRows::File {
    QString Name;
    sqlite3* Db = nullptr;
    // The tables of the file by lower-case name, with their stored columns.
    QHash<QString, QStringList> Tables;

    ~File() { sqlite3_close_v2(Db); }

    [[noreturn]] void damaged(const QString& detail) const
    {
        refuse(QStringLiteral("备份中的数据库文件 %1 已经损坏或不是本系统的帐套文件，拒绝恢复")
                   .arg(Name),
               detail);
    }

    // Runs a statement and hands each row's values on.
    void query(const QString& sql, const std::function<void(sqlite3_stmt*)>& row) const
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(Db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                row(stmt);
        const QString error = QString::fromUtf8(sqlite3_errmsg(Db));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            damaged(error);
    }

    static QString text(sqlite3_stmt* stmt, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
};

TqmSqliteBackupRows::TqmSqliteBackupRows(const QString& folder, const TqmBookCopyFiles& files)
{
    const QString names[3] = {files.Book, files.Pictures, files.Sequences};
    for (int i = 0; i < 3; ++i) {
        if (names[i].isEmpty())
            continue;
        auto file = std::make_unique<File>();
        file->Name = names[i];
        const QString path = QDir(folder).filePath(names[i]);
        if (!QFileInfo(path).isFile())
            throw TqmException(QStringLiteral("备份文件中缺少 %1").arg(names[i]));
        // Unchangeable while it is read: nothing is written beside it (no
        // journal, no log), and a log file it names is never read.
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(QStringLiteral("immutable=1"));
        const int rc =
            sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), &file->Db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            file->damaged(QString::fromUtf8(sqlite3_errstr(rc)));
        // Nothing the file's schema names ever runs: no trigger, no view, no
        // function of the schema that is not harmless, nothing written.
        sqlite3_db_config(file->Db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, static_cast<int*>(nullptr));
        sqlite3_db_config(file->Db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, static_cast<int*>(nullptr));
        sqlite3_db_config(file->Db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
        sqlite3_db_config(file->Db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
        sqlite3_db_config(file->Db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0,
                          static_cast<int*>(nullptr));
        file->query(QStringLiteral("PRAGMA query_only = ON"), [](sqlite3_stmt*) {});
        // The check reads every page; the file's own checks of its rows are
        // expressions of whoever made it, and are not run.
        file->query(QStringLiteral("PRAGMA ignore_check_constraints = ON"), [](sqlite3_stmt*) {});
        QStringList problems;
        file->query(QStringLiteral("PRAGMA integrity_check(20)"),
                    [&](sqlite3_stmt* stmt) { problems << File::text(stmt, 0); });
        if (problems != QStringList{QStringLiteral("ok")})
            file->damaged(problems.join(QLatin1Char('\n')));
        // Only plain tables: a virtual table runs a module's code.
        QStringList tables;
        file->query(QStringLiteral("SELECT name FROM main.sqlite_schema WHERE type = 'table'"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                                   " AND sql NOT LIKE 'CREATE VIRTUAL%'"),
                    [&](sqlite3_stmt* stmt) { tables << File::text(stmt, 0); });
        for (const QString& table : tables) {
            QStringList columns;
            // Stored columns only: a generated one is an expression of the
            // file.
            file->query(QStringLiteral("PRAGMA main.table_xinfo(%1)").arg(sqliteName(table)),
                        [&](sqlite3_stmt* stmt) {
                            if (sqlite3_column_int(stmt, 6) == 0)
                                columns << File::text(stmt, 1);
                        });
            file->Tables.insert(table.toLower(), columns);
        }
        m_files[i] = std::move(file);
    }
}

TqmSqliteBackupRows::~TqmSqliteBackupRows() = default;

TqmSqliteBackupRows::File* TqmSqliteBackupRows::file(TqmBookPart part) const
{
    return m_files[static_cast<int>(part)].get();
}

QStringList TqmSqliteBackupRows::Columns(TqmBookPart part, const QString& table)
{
    const File* f = file(part);
    return f ? f->Tables.value(table.toLower()) : QStringList();
}

void TqmSqliteBackupRows::ReadRows(TqmBookPart part, const QString& table,
                                   const QStringList& columns, const TqmRowSink& row)
{
    const File* f = file(part);
    if (!f || !f->Tables.contains(table.toLower()) || columns.isEmpty())
        return;
    QStringList names;
    for (const QString& column : columns)
        names << sqliteName(column);
    const int n = int(columns.size());
    QVariantList values;
    values.reserve(n);
    f->query(QStringLiteral("SELECT %1 FROM main.%2")
                 .arg(names.join(QLatin1Char(',')), sqliteName(table)),
             [&](sqlite3_stmt* stmt) {
                 values.clear();
                 for (int c = 0; c < n; ++c) {
                     switch (sqlite3_column_type(stmt, c)) {
                     case SQLITE_INTEGER:
                         values << QVariant(qint64(sqlite3_column_int64(stmt, c)));
                         break;
                     case SQLITE_FLOAT:
                         values << QVariant(sqlite3_column_double(stmt, c));
                         break;
                     case SQLITE_TEXT:
                         values << QVariant(File::text(stmt, c));
                         break;
                     case SQLITE_BLOB:
                         values << QVariant(
                             QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                        sqlite3_column_bytes(stmt, c)));
                         break;
                     default:
                         values << QVariant();
                     }
                 }
                 row(values);
             });
}

// ---------------------------------------------------------------------------
// Loading a backup's rows into a book of the program's own schema

namespace {

// Tables the program fills itself: the search pieces and row version
// counters its triggers keep, the pinyin map it seeds. The backup's rows of
// them would only disagree with what the triggers make of the loaded rows.
bool derivedTable(const QString& table)
{
    static const QSet<QString> derived = {
        QStringLiteral("productsearchgram"), QStringLiteral("searchgramposition"),
        QStringLiteral("rowversioncounter"), QStringLiteral("imagerowversioncounter"),
        QStringLiteral("pinyinmap")};
    return derived.contains(table.toLower());
}

// The tables of a part of the new book, named as statements reach them.
QStringList targetTables(TqmSession& session, TqmBookPart part)
{
    QStringList tables;
    const bool pictures = part == TqmBookPart::Pictures;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        const QString schema = pictures ? QStringLiteral("img") : QStringLiteral("main");
        session.ForEachRow(
            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                           " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")
                .arg(schema),
            {}, [&](const QVariantList& v) {
                tables << (pictures ? QStringLiteral("img.") : QString()) + v.value(0).toString();
            });
        return tables;
    }
    const QString schema = pictures ? QStringLiteral("img") : QStringLiteral("public");
    session.ForEachRow(
        QStringLiteral("SELECT table_name FROM information_schema.tables"
                       " WHERE table_schema = :Schema AND table_type = 'BASE TABLE'"
                       " ORDER BY table_name"),
        TqmParameters().Add(QStringLiteral("Schema"), schema), [&](const QVariantList& v) {
            const QString table = v.value(0).toString();
            // The sequence store is a part of its own.
            const bool sequences =
                table.compare(QLatin1String("sequence"), Qt::CaseInsensitive) == 0 ||
                table.compare(QLatin1String("docnoserial"), Qt::CaseInsensitive) == 0;
            if (part == TqmBookPart::Sequences ? sequences : (pictures || !sequences))
                tables << (pictures ? QStringLiteral("img.") : QString()) + table;
        });
    return tables;
}

QString bareName(const QString& table)
{
    return table.section(QLatin1Char('.'), -1);
}

// Replaces the rows of every table of the part that the backup holds by the
// backup's rows, of the columns both know, through the program's own
// statements. The caller's transaction holds it all.
void loadPart(TqmSession& session, TqmBackupRows& rows, TqmBookPart part,
              const std::function<void(const QString&)>& tell)
{
    for (const QString& table : targetTables(session, part)) {
        if (derivedTable(bareName(table)))
            continue;
        const QStringList source = rows.Columns(part, bareName(table));
        if (source.isEmpty())
            continue;
        // The columns in the book's spelling, each with the backup's.
        QStringList columns;
        QStringList from;
        for (const QString& column : session.TableColumns(table))
            for (const QString& candidate : source)
                if (candidate.compare(column, Qt::CaseInsensitive) == 0) {
                    columns << column;
                    from << candidate;
                    break;
                }
        if (columns.isEmpty())
            continue;
        tell(bareName(table));
        QStringList placeholders;
        for (int i = 0; i < columns.size(); ++i)
            placeholders << QStringLiteral(":P%1").arg(i);
        try {
            // Rows the schema scripts put there give way to the backup's.
            session.Execute(QStringLiteral("DELETE FROM ") + table);
            if (rows.LoadRows(session, part, table, columns, from))
                continue;
            const TqmSession::PreparedWrite insert =
                session.PrepareWrite(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(table, columns.join(QStringLiteral(", ")),
                                              placeholders.join(QStringLiteral(", "))));
            rows.ReadRows(part, bareName(table), from, [&](const QVariantList& values) {
                session.ExecutePrepared(insert, values);
            });
        } catch (const TqmSessionException& e) {
            refuse(
                QStringLiteral("备份中表 %1 的数据不符合帐套的要求，拒绝恢复").arg(bareName(table)),
                e.message());
        }
    }
}

// The one column of a table's primary key; empty when it has none or more.
QString keyColumn(TqmSession& session, const QString& table)
{
    QStringList keys;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        session.ForEachRow(
            QStringLiteral("SELECT name FROM pragma_table_info(:Table) WHERE pk > 0"),
            TqmParameters().Add(QStringLiteral("Table"), table),
            [&](const QVariantList& v) { keys << v.value(0).toString(); });
    } else {
        session.ForEachRow(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                                          " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                                          " WHERE i.indrelid = CAST(:Table AS regclass)"
                                          " AND i.indisprimary"),
                           TqmParameters().Add(QStringLiteral("Table"), table),
                           [&](const QVariantList& v) { keys << v.value(0).toString(); });
    }
    return keys.size() == 1 ? keys.first() : QString();
}

// The largest number a table's keys begin with; 0 when none does.
qint64 largestId(TqmSession& session, const QString& table, const QString& key)
{
    const QString sql =
        session.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT MAX(CAST(%2 AS INTEGER)) FROM %1")
            : QStringLiteral("SELECT MAX(CAST(substring(CAST(%2 AS TEXT) FROM '^[0-9]{1,18}')"
                             " AS BIGINT)) FROM %1");
    return session.ExecQueryScale(sql.arg(table, key)).toLongLong();
}

// Every ID sequence above the largest ID of its table: a backup whose
// sequences lie behind its rows would hand out IDs its rows hold. A table
// without a sequence of its name gets one once its IDs reach where a new
// sequence starts.
void raiseSequences(TqmSession& book, TqmSession& sequences)
{
    for (const QString& table : targetTables(book, TqmBookPart::Book)) {
        if (derivedTable(table))
            continue;
        const QString key = keyColumn(book, table);
        if (key.isEmpty())
            continue;
        const qint64 largest = largestId(book, table, key);
        // IDs are handed out as int: keys beyond that come from no sequence.
        if (largest < TqmSession::kSequenceFirstValue ||
            largest >= std::numeric_limits<int>::max() - (qint64(1) << 20))
            continue;
        TqmParameters p;
        p.Add(QStringLiteral("Name"), table);
        p.Add(QStringLiteral("Next"), largest + 1);
        sequences.Execute(QStringLiteral("INSERT INTO Sequence (Name, CurrentValue)"
                                         " VALUES (:Name, :Next) ON CONFLICT (Name) DO UPDATE"
                                         " SET CurrentValue = excluded.CurrentValue"
                                         " WHERE Sequence.CurrentValue < excluded.CurrentValue"),
                          p);
    }
    if (book.DatabaseInfo().Engine != TqmDbEngine::PostgreSQL)
        return;
    // Identity columns take their next value from a sequence of the server.
    QList<QStringList> identities;
    book.ForEachRow(QStringLiteral("SELECT table_schema, table_name, column_name"
                                   " FROM information_schema.columns WHERE is_identity = 'YES'"
                                   " AND table_schema IN ('public', 'img')"),
                    {}, [&](const QVariantList& v) {
                        identities << QStringList{v.value(0).toString(), v.value(1).toString(),
                                                  v.value(2).toString()};
                    });
    for (const QStringList& identity : identities) {
        const QString table = identity[0] + QLatin1Char('.') + identity[1];
        TqmParameters p;
        p.Add(QStringLiteral("Table"), table);
        p.Add(QStringLiteral("Column"), identity[2]);
        book.ExecQueryScale(QStringLiteral("SELECT setval(pg_get_serial_sequence(:Table, :Column),"
                                           " COALESCE((SELECT MAX(%2) FROM %1), 0) + 1, false)")
                                .arg(table, identity[2]),
                            p);
    }
}

// The backup's version: the one row of its Version table that carries the
// book marker, at a version the program's scripts make.
QString backupVersion(TqmBackupRows& rows)
{
    const QString notBook = QStringLiteral("备份中的数据库不是本系统的帐套");
    QString dbFlag;
    QString version;
    for (const QString& column : rows.Columns(TqmBookPart::Book, QStringLiteral("Version"))) {
        if (column.compare(QLatin1String("DbFlag"), Qt::CaseInsensitive) == 0)
            dbFlag = column;
        else if (column.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
            version = column;
    }
    if (dbFlag.isEmpty() || version.isEmpty())
        throw TqmException(notBook);
    int count = 0;
    QString found;
    rows.ReadRows(TqmBookPart::Book, QStringLiteral("Version"), {dbFlag, version},
                  [&](const QVariantList& v) {
                      ++count;
                      if (v.value(0).toString() == TqmSchema::BookMarker)
                          found = v.value(1).toString().trimmed();
                  });
    if (count != 1 || found.isEmpty())
        throw TqmException(notBook);
    const QString program = TqmSchema::ProgramVersion();
    QStringList known;
    for (const QString& v : TqmSchema::ScriptVersions())
        known << v;
    const auto same = [&](const QString& v) { return v.compare(found, Qt::CaseInsensitive) == 0; };
    // A version this program does not know yet is a newer program's.
    const auto newer = [&] {
        try {
            return TqmSchema::VersionNumber(found) > TqmSchema::VersionNumber(program);
        } catch (const TqmException&) {
            return false;
        }
    };
    if (std::none_of(known.begin(), known.end(), same) && !newer())
        throw TqmException(QStringLiteral("备份的帐套版本 \"%1\" 不是本系统的帐套版本").arg(found));
    if (newer())
        throw TqmException(QStringLiteral("备份的帐套版本 %1 比本程序的帐套版本 %2 新，"
                                          "请先升级程序再恢复")
                               .arg(found, program));
    return *std::find_if(known.begin(), known.end(), same);
}

} // namespace

void TqmBookCopy::RestoreRows(const TqmDatabaseInfo& server, TqmBackupRows& rows,
                              const QString& name, const QDateTime& now,
                              const TqmProgress& progress)
{
    TqmCheckDatabaseName(name);
    const QString version = backupVersion(rows);
    // Without them, the book would hand out IDs its rows hold.
    if (rows.Columns(TqmBookPart::Sequences, QStringLiteral("Sequence")).isEmpty())
        throw TqmException(QStringLiteral("备份信息中没有帐套序列的备份文件"));
    TqmDatabaseInfo info = server;
    info.DbName = name;
    info.BookName = name;
    if (server.Engine == TqmDbEngine::SQLite)
        info.BooksFolder = SqliteScratchFolder(server);
    tellStep(progress, 0, QStringLiteral("正在创建帐套"));
    // The program's own schema of the backup's version: nothing of the
    // backup's schema is ever made.
    TqmSchema::CreateBook(info, now, TqmSchema::ScriptsDir(), {}, version, true);
    try {
        TqmSession book(info);
        TqmSession sequences(info, TqmConnectionKind::Sequence);
        const QString store =
            VarToString(book.ExecQueryScale(QStringLiteral("SELECT ImgDataBase FROM Version")));
        int done = 0;
        const auto tell = [&](const QString& table) {
            tellStep(progress, qMin(80, 5 + done++), QStringLiteral("正在恢复 %1").arg(table));
        };
        TqmInTransaction(book, [&] {
            loadPart(book, rows, TqmBookPart::Book, tell);
            loadPart(book, rows, TqmBookPart::Pictures, tell);
            // The marker and the version are the backup's, and the one row
            // of them; where the pictures lie is the program's to say.
            TqmParameters p;
            p.Add(QStringLiteral("Flag"), TqmSchema::BookMarker);
            p.Add(QStringLiteral("Version"), version);
            if (VarToString(book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Version")))
                        .toInt() != 1 ||
                VarToString(book.ExecQueryScale(
                                QStringLiteral("SELECT COUNT(*) FROM Version"
                                               " WHERE DbFlag = :Flag AND Version = :Version"),
                                p))
                        .toInt() != 1)
                throw TqmException(QStringLiteral("备份中的数据库不是本系统的帐套"));
            book.Execute(QStringLiteral("UPDATE Version SET ImgDataBase = :Store"),
                         TqmParameters().Add(QStringLiteral("Store"), store));
        });
        tellStep(progress, 85, QStringLiteral("正在恢复序号"));
        TqmInTransaction(sequences, [&] {
            loadPart(sequences, rows, TqmBookPart::Sequences, tell);
            raiseSequences(book, sequences);
        });
        tellStep(progress, 90, QStringLiteral("正在升级帐套"));
        // As any older book.
        try {
            TqmSchema::Upgrade(book);
        } catch (const TqmException& e) {
            refuse(QStringLiteral("备份的帐套不能升级到本程序的版本 %1")
                       .arg(TqmSchema::ProgramVersion()),
                   e.message());
        }
    } catch (...) {
        try {
            TqmSession drop(info, TqmConnectionKind::Server);
            drop.Dialect().DropDatabase(drop.Database(), info, name, true);
        } catch (const TqmException&) {
            // The first error is the one to report.
        }
        throw;
    }
    tellStep(progress, 100, QStringLiteral("帐套数据恢复完成"));
}
