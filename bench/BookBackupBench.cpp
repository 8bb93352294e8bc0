// Backing a book up into its zip and restoring it under a new name, on a book
// of 1,000,000 bill lines (--lines=N gives another size; --steps prints how
// long each step of a restore took), against what the
// engine's own copy costs in the same run: copying the book's files (SQLite)
// and a plain pg_dump / pg_restore (PostgreSQL). BM_Clean empties a book of
// --lines log rows and bill lines of its documents, against one DELETE per
// table. BM_RestoreInflating refuses a
// PostgreSQL backup whose rows unpack to hundreds of times its size, with the
// time, temporary disk and memory it took.
#include "BenchBook.h"
#include "CraftedZip.h"
#include "qmDataBaseService.h"
#include "qmSchema.h"
#include "qmSqlDialect.h"
#include "qmZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int g_lines = 1000000;
int g_made = 0;
// --steps: each restore tells how long each of its steps took.
bool g_steps = false;

QTemporaryDir& outDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The lines in one statement of one transaction, ten to a bill.
void fillBook(TqmSession& s)
{
    TqmInTransaction(s, [&] {
        s.Execute(QString("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                          " WHERE x < %1)"
                          " INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                          " StatusID, Price, DiscountPrice, Quantity, Amount, DiningNotes)"
                          " SELECT CAST(x AS VARCHAR(32)), CAST(x / 10 AS VARCHAR(32)),"
                          " 'P' || CAST(x % 500 AS VARCHAR(32)), 'U1', 'NORMAL', 38.5, 38.5,"
                          " 1 + x % 3, 38.5 * (1 + x % 3), '少辣' FROM n")
                      .arg(g_lines));
        s.Execute("INSERT INTO DiningBill (BillID) SELECT DISTINCT BillID FROM DiningBillLine");
    });
    if (s.DatabaseInfo().Engine == TqmDbEngine::SQLite)
        // The file copy of the baseline then holds the whole book.
        s.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

TqmDatabaseInfo serverOf(const TqmDatabaseInfo& book)
{
    TqmDatabaseInfo server = book;
    server.DbName.clear();
    server.BookName.clear();
    return server;
}

QString zipFile()
{
    return outDir().filePath("bench.Zip");
}

QString dumpFile()
{
    return outDir().filePath("bench.dump");
}

void runTool(benchmark::State& state, const TqmDatabaseInfo& info, const QString& tool,
             const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", info.Password);
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(tool),
            args + QStringList{"--host", info.Server, "--port", info.Port, "--username",
                               info.UserID, "--no-password"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        state.SkipWithError(
            (tool + ": " + QString::fromLocal8Bit(p.readAllStandardError())).toStdString().c_str());
}

QStringList bookFiles(const TqmDatabaseInfo& info)
{
    return {SqliteBookFile(info), SqliteSequenceFile(info), SqliteImageFile(info)};
}

// ---- backup

void BM_Backup(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook, g_lines))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    TqmSession server(serverOf(book), TqmConnectionKind::Server);
    for (auto _ : state)
        TDataBaseService::BackupDatabase(zipFile(), book.DbName, server, true);
    state.counters["zip_MB"] = QFileInfo(zipFile()).size() / 1e6;
}

// SQLite: the book's files copied as they lie; PostgreSQL: pg_dump -Fc.
void BM_BackupBaseline(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook, g_lines))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    for (auto _ : state) {
        if (book.Engine == TqmDbEngine::SQLite) {
            for (const QString& file : bookFiles(book)) {
                const QString to = outDir().filePath(QFileInfo(file).fileName());
                QFile::remove(to);
                QFile::copy(file, to);
            }
        } else {
            runTool(state, book, "pg_dump",
                    {"--format=custom", "--file=" + dumpFile(), "--dbname=" + book.DbName});
        }
    }
}

// ---- restore

void BM_Restore(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook, g_lines))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    TqmSession server(serverOf(book), TqmConnectionKind::Server);
    if (!QFileInfo::exists(zipFile()) ||
        TDataBaseService::GetBackupInfo(zipFile())->first() != "DdName=" + book.DbName)
        TDataBaseService::BackupDatabase(zipFile(), book.DbName, server, true);
    for (auto _ : state) {
        const QString name = QString("bench_restore_%1").arg(++g_made);
        QElapsedTimer clock;
        clock.start();
        QString step = "开始";
        const TqmProgress tell = [&](int, const QString& next) {
            if (next == step)
                return;
            if (g_steps)
                std::fprintf(stderr, "%8lld ms  %s\n", static_cast<long long>(clock.restart()),
                             qPrintable(step));
            step = next;
        };
        TDataBaseService::RestoreDatabase(zipFile(), name, name, server, false, tell);
        tell(0, "");
        state.PauseTiming();
        TDataBaseService::DeleteDatabase(name, server, true);
        state.ResumeTiming();
    }
}

// SQLite: the copied files put back under a new name; PostgreSQL: pg_restore
// of the plain dump into a new database.
void BM_RestoreBaseline(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook, g_lines))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    TqmSession server(serverOf(book), TqmConnectionKind::Server);
    if (book.Engine == TqmDbEngine::PostgreSQL)
        runTool(state, book, "pg_dump",
                {"--format=custom", "--file=" + dumpFile(), "--dbname=" + book.DbName});
    for (auto _ : state) {
        const QString name = QString("bench_copy_%1").arg(++g_made);
        TqmDatabaseInfo copy = book;
        copy.DbName = name;
        if (book.Engine == TqmDbEngine::SQLite) {
            const QStringList from = bookFiles(book);
            const QStringList to = bookFiles(copy);
            for (int i = 0; i < from.size(); ++i)
                QFile::copy(from[i], to[i]);
        } else {
            server.Execute(
                QString("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name));
            runTool(state, book, "pg_restore",
                    {"--dbname=" + name, "--no-owner", "--no-privileges", "--single-transaction",
                     "--exit-on-error", dumpFile()});
        }
        state.PauseTiming();
        TDataBaseService::DeleteDatabase(name, server, true);
        state.ResumeTiming();
    }
}

// ---- SQLite: the restore against two bare loads of the same rows

// The book's three files as its backup holds them, unpacked once.
struct TUnpackedBackup {
    QTemporaryDir dir;
    QString book, sequences, pictures;
};

// The tables a restore leaves to the program's triggers and seeds.
bool derivedTable(const QString& table)
{
    static const QStringList derived = {"productsearchgram", "searchgramposition",
                                        "rowversioncounter", "imagerowversioncounter", "pinyinmap"};
    return derived.contains(table.toLower());
}

void sqliteExec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : "?");
        sqlite3_free(error);
        qFatal("%s: %s", qPrintable(sql.left(200)), qPrintable(text));
    }
}

QStringList sqliteColumn(sqlite3* db, const QString& sql)
{
    QStringList values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return values;
}

// The bare load: the rows of the unpacked files put into an empty book of the
// program's schema by SQLite alone, as the sqlite3 shell would (on a
// connection of the book, which knows the functions its triggers call): the
// files attached, each table the restore loads emptied and filled by one
// INSERT ... SELECT of the columns both have, in one transaction, the journal
// in memory and nothing flushed as the restore loads. No value is checked, no
// trigger turned off; the files are put on the disk at the end, as a
// restored book is before it takes a book's place. indexesAfter: the book's
// indexes are dropped before the rows and built after them.
void bareLoad(const TqmDatabaseInfo& empty, const TUnpackedBackup& files, bool indexesAfter)
{
    TqmSession session(empty);
    const QVariant handle = session.Database().driver()->handle();
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    const auto quoted = [](const QString& path) {
        return "'" + QString(path).replace("'", "''") + "'";
    };
    sqliteExec(db, "ATTACH " + quoted(SqliteSequenceFile(empty)) + " AS seq");
    for (const char* schema : {"main", "img", "seq"})
        sqliteExec(db,
                   QString("PRAGMA %1.journal_mode=MEMORY; PRAGMA %1.synchronous=OFF").arg(schema));
    sqliteExec(db, "ATTACH " + quoted(files.book) + " AS b");
    sqliteExec(db, "ATTACH " + quoted(files.pictures) + " AS bi");
    sqliteExec(db, "ATTACH " + quoted(files.sequences) + " AS bs");
    sqliteExec(db, "BEGIN");
    QStringList indexes;
    if (indexesAfter) {
        indexes = sqliteColumn(db, "SELECT sql FROM main.sqlite_master"
                                   " WHERE type = 'index' AND sql IS NOT NULL");
        for (const QString& name : sqliteColumn(db, "SELECT name FROM main.sqlite_master"
                                                    " WHERE type = 'index' AND sql IS NOT NULL"))
            sqliteExec(db, "DROP INDEX main.\"" + name + "\"");
    }
    for (const auto& [into, from] : {std::pair{"main", "b"}, {"img", "bi"}, {"seq", "bs"}}) {
        for (const QString& table :
             sqliteColumn(db, QString("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                                      " AND name NOT LIKE 'sqlite%%'")
                                  .arg(into))) {
            if (derivedTable(table))
                continue;
            const QStringList theirs = sqliteColumn(
                db,
                QString("SELECT lower(name) FROM pragma_table_info('%1', '%2')").arg(table, from));
            QStringList columns;
            for (const QString& column : sqliteColumn(
                     db,
                     QString("SELECT name FROM pragma_table_info('%1', '%2')").arg(table, into)))
                if (theirs.contains(column.toLower()))
                    columns << "\"" + column + "\"";
            if (columns.isEmpty())
                continue;
            sqliteExec(db, QString("DELETE FROM %1.\"%2\"").arg(into, table));
            sqliteExec(db, QString("INSERT INTO %1.\"%2\" (%3) SELECT %3 FROM %4.\"%2\"")
                               .arg(into, table, columns.join(", "), from));
        }
    }
    for (const QString& index : indexes)
        sqliteExec(db, index);
    sqliteExec(db, "COMMIT");
    for (const char* schema : {"b", "bi", "bs", "seq"})
        sqliteExec(db, QString("DETACH %1").arg(schema));
    // On the disk at last, as a restored book is before it takes a book's
    // place.
    for (const QString& path :
         {SqliteBookFile(empty), SqliteImageFile(empty), SqliteSequenceFile(empty)}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0)
            qFatal("%s does not reach the disk", qPrintable(path));
    }
}

// Each round: the restore (unpacking, every check, the replace), then each
// bare load into an empty book made beforehand (not timed), from the files
// unpacked once. ratio: the restore against the faster bare load.
void BM_SqliteRestoreAgainstBareLoads(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook, g_lines))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    TqmSession server(serverOf(book), TqmConnectionKind::Server);
    TDataBaseService::BackupDatabase(zipFile(), book.DbName, server, true);
    TUnpackedBackup files;
    {
        TqmZipReader zip(zipFile(), 4);
        for (const QString& name : zip.EntryNames()) {
            if (name == TDataBaseService::ManifestName)
                continue;
            const QString to = files.dir.filePath(name);
            zip.Extract(name, to);
            if (name.contains("_Seq", Qt::CaseInsensitive))
                files.sequences = to;
            else if (name.contains("_Img", Qt::CaseInsensitive))
                files.pictures = to;
            else
                files.book = to;
        }
    }
    double restoreS = 0, inPlaceS = 0, afterS = 0;
    for (auto _ : state) {
        const QString name = QString("bench_restore_%1").arg(++g_made);
        QElapsedTimer clock;
        clock.start();
        TDataBaseService::RestoreDatabase(zipFile(), name, name, server, false);
        restoreS += clock.nsecsElapsed() / 1e9;
        state.PauseTiming();
        TDataBaseService::DeleteDatabase(name, server, true);
        state.ResumeTiming();
        for (const bool indexesAfter : {false, true}) {
            state.PauseTiming();
            TqmDatabaseInfo empty = book;
            empty.DbName = QString("bench_bare_%1").arg(++g_made);
            TqmSchema::CreateBook(empty, QDateTime::currentDateTime());
            state.ResumeTiming();
            clock.restart();
            bareLoad(empty, files, indexesAfter);
            (indexesAfter ? afterS : inPlaceS) += clock.nsecsElapsed() / 1e9;
            state.PauseTiming();
            TDataBaseService::DeleteDatabase(empty.DbName, server, true);
            state.ResumeTiming();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["restore_s"] = restoreS / n;
    state.counters["bare_indexes_in_place_s"] = inPlaceS / n;
    state.counters["bare_indexes_after_s"] = afterS / n;
    state.counters["ratio"] = restoreS / std::min(inPlaceS, afterS);
    state.counters["book_MB"] = QFileInfo(files.book).size() / 1e6;
}

// ---- a PostgreSQL backup whose rows unpack to hundreds of times its size

// Memos of 300,000 times one character (900 KB of text each), which the
// archive packs to about a kilobyte each.
int g_inflatingMemos = 200;

void fillInflating(TqmSession& s)
{
    TqmInTransaction(s, [&] {
        s.Execute(QString("INSERT INTO Memo (MemoID, MemoType, Memo)"
                          " SELECT CAST(x AS VARCHAR(32)), 'T', repeat('辣', 300000)"
                          " FROM generate_series(1, %1) x")
                      .arg(g_inflatingMemos));
    });
}

// The bytes of the files below the folders a PostgreSQL restore unpacks into.
qint64 unpackedBytes()
{
    qint64 bytes = 0;
    const QDir temp(QDir::tempPath());
    for (const QString& folder : temp.entryList({"qm_unpack_*"}, QDir::Dirs | QDir::Hidden)) {
        QDirIterator it(temp.filePath(folder), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            bytes += it.nextFileInfo().size();
    }
    return bytes;
}

// The restore of such a backup, refused once its rows pass what the archive can
// hold, with the most the temporary folder held while it ran (sampled every
// few milliseconds) and the peak memory of the process and of the tools it
// ran.
void BM_RestoreInflating(benchmark::State& state)
{
    state.SetLabel("PostgreSQL");
    if (!UseBenchBook(state, fillInflating, -1))
        return;
    const TqmDatabaseInfo book = benchbook::currentBook();
    TqmSession server(serverOf(book), TqmConnectionKind::Server);
    const QString zip = outDir().filePath("inflating.Zip");
    TDataBaseService::BackupDatabase(zip, book.DbName, server, true);
    const double rowsMB =
        VarToString(TqmSession(book).ExecQueryScale(
                        "SELECT SUM(octet_length(MemoID) + octet_length(MemoType) +"
                        " octet_length(Memo)) FROM Memo"))
            .toDouble() /
        1e6;
    std::atomic<bool> running{true};
    std::atomic<qint64> peak{0};
    std::thread sampler([&] {
        while (running) {
            peak = qMax(peak.load(), unpackedBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Such rows are no book's: the restore refuses them once they pass fifty
    // times the archive (64 MB at least), as they come.
    int refused = 0;
    for (auto _ : state) {
        const QString name = QString("bench_inflating_%1").arg(++g_made);
        try {
            TDataBaseService::RestoreDatabase(zip, name, name, server);
            state.PauseTiming();
            TDataBaseService::DeleteDatabase(name, server, true);
            state.ResumeTiming();
        } catch (const TqmException&) {
            ++refused;
        }
    }
    state.counters["refused"] = refused;
    running = false;
    sampler.join();
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["zip_MB"] = QFileInfo(zip).size() / 1e6;
    state.counters["rows_MB"] = rowsMB;
    state.counters["temp_peak_MB"] = peak / 1e6;
    state.counters["peak_rss_MB"] = double(self.ru_maxrss) / 1024;
    state.counters["tools_peak_rss_MB"] = double(children.ru_maxrss) / 1024;
}

// ---- refusing a backup that declares more than a book can be

// A zip whose description is 400 MB of line breaks (arg 0), whose book
// entry unpacks to 6 GiB of zeros (arg 1), the same whose directory says the
// zeros are packed to 100 MB in a file of a few megabytes (arg 2), or of
// 300,000 empty entries (arg 3). The refusal is timed, and the process's peak
// memory reported.
QString bombZip(int kind)
{
    static const char* const names[] = {"manifest_bomb.zip", "book_bomb.zip", "lying_bomb.zip",
                                        "many_entries.zip"};
    const QString zip = outDir().filePath(names[kind]);
    if (QFileInfo::exists(zip))
        return zip;
    if (kind == 2) {
        QFile::copy(bombZip(1), zip);
        DeclarePackedSize(zip, "bomb.Bak", 100u << 20);
        return zip;
    }
    if (kind == 3) {
        WriteZipOfEmptyEntries(zip, 300000);
        return zip;
    }
    const bool manifest = kind == 0;
    const QString raw = outDir().filePath("raw");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return zip;
    if (manifest) {
        const QByteArray lines(1 << 20, '\n');
        for (int i = 0; i < 400; ++i)
            file.write(lines);
    } else {
        // A sparse file: the zeros are never on the disk.
        file.resize(qint64(6) << 30);
    }
    file.close();
    const QByteArray description = "[BackInfo]\nBakFileName=bomb.Bak\n"
                                   "BakSeqFileName=bomb_Seq.Bak\nBackend=SQLite\n";
    TqmZipWriter out(zip, true);
    if (manifest) {
        out.AddFile(TDataBaseService::ManifestName, raw);
        out.AddData("bomb.Bak", "x");
    } else {
        out.AddData(TDataBaseService::ManifestName, description);
        out.AddFile("bomb.Bak", raw, TqmZipWriter::Packing::Fast);
    }
    out.AddData("bomb_Seq.Bak", "x");
    out.Close();
    QFile::remove(raw);
    return zip;
}

void BM_RefuseBomb(benchmark::State& state)
{
    const QString zip = bombZip(int(state.range(0)));
    QTemporaryDir books;
    TqmDatabaseInfo server;
    server.Engine = TqmDbEngine::SQLite;
    server.BooksFolder = books.path();
    TqmSession session(server, TqmConnectionKind::Server);
    for (auto _ : state) {
        try {
            TDataBaseService::RestoreDatabase(zip, "bomb", "bomb", session);
            state.SkipWithError("restored");
        } catch (const TqmException&) {
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["zip_MB"] = double(QFileInfo(zip).size()) / (1 << 20);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024;
}

// ---- cleaning a book of its documents

// A book of its own per run: --lines log rows and bill lines, the two largest
// tables of a busy year.
QString cleanBook(TqmSession& server, int run)
{
    const QString name = QString("bench_clean_%1").arg(run);
    TDataBaseService::NewDatabase(name, QString(), server);
    TqmDatabaseInfo info = server.DatabaseInfo();
    info.DbName = name;
    TqmSession b(info);
    const QString rows = b.DatabaseInfo().Engine == TqmDbEngine::PostgreSQL
                             ? QString("SELECT x FROM generate_series(1, %1) x").arg(g_lines)
                             : QString("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1"
                                       " FROM n WHERE x < %1) SELECT x FROM n")
                                   .arg(g_lines);
    TqmInTransaction(b, [&] {
        b.Execute("INSERT INTO Logs (WindowName, Notes) SELECT '点菜', 'x' || CAST(x AS "
                  "VARCHAR(12)) FROM (" +
                  rows + ") r");
        b.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, Quantity) SELECT CAST(x AS "
                  "VARCHAR(32)), CAST(x / 10 AS VARCHAR(32)), 1 FROM (" +
                  rows + ") r");
    });
    return name;
}

// TDataBaseService::CleanDatabase of the documents, against every table of
// its list emptied by one DELETE each in one transaction. Arg 0 SQLite, 1
// PostgreSQL.
void BM_Clean(benchmark::State& state)
{
    if (!UseBenchBook(state, [](TqmSession&) {}))
        return;
    TqmSession server(serverOf(benchbook::currentBook()), TqmConnectionKind::Server);
    double clean = 0;
    double baseline = 0;
    for (auto _ : state) {
        for (const bool ours : {true, false}) {
            state.PauseTiming();
            const QString name = cleanBook(server, ++g_made);
            TqmDatabaseInfo info = server.DatabaseInfo();
            info.DbName = name;
            state.ResumeTiming();
            QElapsedTimer clock;
            clock.start();
            if (ours) {
                TDataBaseService::CleanDatabase(name, server, TqmCleanDBType::cldbEntry);
                clean += clock.nsecsElapsed();
            } else {
                TqmSession b(info);
                TqmInTransaction(b, [&] {
                    for (const QString& table :
                         TDataBaseService::CleanTables(TqmCleanDBType::cldbEntry))
                        if (!table.contains("Serial"))
                            b.Execute("DELETE FROM " + table);
                });
                baseline += clock.nsecsElapsed();
            }
            state.PauseTiming();
            TqmSession::FreeAllSession();
            TDataBaseService::DeleteDatabase(name, server, true);
            state.ResumeTiming();
        }
    }
    SetRatioCounters(state, "clean_ms", clean, "delete_ms", baseline);
}

void engines(benchmark::internal::Benchmark* b)
{
    b->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3)
        ->Apply(QmThreeRuns);
}

} // namespace

BENCHMARK(BM_Backup)->Apply(engines);
BENCHMARK(BM_BackupBaseline)->Apply(engines);
BENCHMARK(BM_Restore)->Apply(engines);
BENCHMARK(BM_RestoreBaseline)->Apply(engines);
BENCHMARK(BM_SqliteRestoreAgainstBareLoads)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(QmThreeRuns);
BENCHMARK(BM_Clean)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RestoreInflating)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RefuseBomb)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // --lines=N is ours; every other argument is the benchmark library's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lines=", 8) == 0)
            g_lines = qMax(1, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--steps") == 0)
            g_steps = true;
        else
            argv[kept++] = argv[i];
    }
    return RunBenchBooks(kept, argv);
}
