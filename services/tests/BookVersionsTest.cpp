// A book is worked in only by programs of its own version: every program
// refuses a book newer or older than itself and writes nothing to it; a book
// refuses the writes of a program of any other version, an older one that
// looks at nothing included; an upgrade waits for the programs that hold the
// book and names them; the copy before a SQLite upgrade is named only once
// whole, whatever kills it or fills its disk; a failed upgrade says what
// failed and where the book stands.
#include "BookHolder.h"
#include "ChildProcess.h"
#include "ServerBooksTest.h"
#include "SmallDisk.h"
#include "ThrowawayPgServer.h"
#include "qmAppEnv.h"
#include "qmBookGuard.h"
#include "qmBookLink.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmLog.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString kNewer = QStringLiteral("V9.9.2099.01.01");

TqmDatabaseInfo g_default;
TqmDatabaseInfo defaultBook()
{
    return g_default;
}

// Every table of a book: its own and its pictures', and the sequences.
QList<std::pair<TqmConnectionKind, QString>> tablesOf(const TqmDatabaseInfo& info)
{
    QList<std::pair<TqmConnectionKind, QString>> tables;
    TqmSession book(info);
    if (info.Engine == TqmDbEngine::SQLite) {
        for (const QString& schema : {QString("main"), QString("img")})
            book.ForEachRow(
                QString("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                        " AND name NOT LIKE 'sqlite%'")
                    .arg(schema),
                {}, [&](const QVariantList& v) {
                    tables.append({TqmConnectionKind::Book, schema + "." + v.value(0).toString()});
                });
        tables.append({TqmConnectionKind::Sequence, "Sequence"});
        tables.append({TqmConnectionKind::Sequence, "DocNoSerial"});
    } else {
        book.ForEachRow("SELECT table_schema || '.' || table_name FROM information_schema.tables"
                        " WHERE table_schema IN ('public', 'img') AND table_type = 'BASE TABLE'",
                        {}, [&](const QVariantList& v) {
                            tables.append({TqmConnectionKind::Book, v.value(0).toString()});
                        });
    }
    return tables;
}

// Every row of every table of the book: what "writes nothing" leaves alone.
QByteArray everyRow(const TqmDatabaseInfo& info)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    TqmSession book(info);
    TqmSession seq(info, TqmConnectionKind::Sequence);
    for (const auto& [kind, table] : tablesOf(info)) {
        TqmDataSetPtr ds =
            (kind == TqmConnectionKind::Sequence ? seq : book).ExecQuery("SELECT * FROM " + table);
        QStringList lines;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            QStringList values;
            for (int c = 0; c < ds->FieldCount(); ++c)
                values << QString::fromLatin1(ds->ValueAt(r, c).toByteArray().toHex());
            lines << values.join('|');
        }
        lines.sort();
        hash.addData((table.toLower() + ":" + lines.join('\n') + "\n").toUtf8());
    }
    return hash.result();
}

// A connection of a program from before books refused other versions (the
// ordering server that shipped with the version before): it registers none
// of this program's functions (SQLite) and gives the server no version
// (PostgreSQL).
class OlderProgram {
public:
    explicit OlderProgram(const TqmDatabaseInfo& info)
        : m_name("older_" + QString::number(++s_count))
    {
        QSqlDatabase db;
        if (info.Engine == TqmDbEngine::SQLite) {
            db = QSqlDatabase::addDatabase("QSQLITE", m_name);
            db.setDatabaseName(SqliteBookFile(info));
        } else {
            db = QSqlDatabase::addDatabase("QPSQL", m_name);
            db.setHostName(info.Server);
            db.setPort(info.Port.toInt());
            db.setUserName(info.UserID);
            db.setPassword(info.Password);
            db.setDatabaseName(info.DbName);
            db.setConnectOptions("application_name=Wireless");
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        if (info.Engine == TqmDbEngine::SQLite) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QString("ATTACH DATABASE '%1' AS img").arg(SqliteImageFile(info))))
                << q.lastError().text().toStdString();
        }
    }
    ~OlderProgram() { QSqlDatabase::removeDatabase(m_name); }

    // The engine's error, empty when the statement ran.
    QString Run(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        return q.exec(sql) ? QString() : q.lastError().text();
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

class BookVersionsTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 12, 17), QTime(9, 0))); }

    void TearDown() override
    {
        g_default = book().info();
        TqmSession::SetDefaultDatabaseInfoSource(defaultBook);
        TqmSession::FreeAllSession();
        OldBookTest::TearDown();
    }

    // A book of the version before the program's, with a bill in it.
    QString olderBook(const QString& suffix)
    {
        const QString name = dbName(suffix);
        if (m_scripts.isValid() && QDir(m_scripts.path()).isEmpty())
            copyScriptsBefore(TqmSchema::ProgramVersion());
        EXPECT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
        TqmSession book(bookInfo(name));
        // Written as the program of its version wrote: past its guard.
        const TqmSchemaWork work(book);
        book.Execute("INSERT INTO DiningBill (BillID, DocNo) VALUES ('B1', 'XS201512170001')");
        return name;
    }

    QString previousVersion() const
    {
        const QStringList versions = TqmSchema::ScriptVersions();
        return versions.at(versions.indexOf(TqmSchema::ProgramVersion()) - 1);
    }

    // A book a newer program upgraded: its version, and its guard, newer.
    QString newerBook(const QString& suffix)
    {
        const QString name = dbName(suffix);
        EXPECT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
        TqmSession book(bookInfo(name));
        const TqmSchemaWork work(book);
        TqmInTransaction(book, [&] {
            book.Execute("INSERT INTO DiningBill (BillID, DocNo) VALUES ('B1', 'XS201512170001')");
            book.Execute("UPDATE Version SET Version = :V", TqmParameters().Add("V", kNewer));
            TqmBookGuard::Install(book, kNewer);
        });
        return name;
    }

    QTemporaryDir m_out;

    void useAsDefault(const QString& name)
    {
        g_default = bookInfo(name);
        TqmSession::SetDefaultDatabaseInfoSource(defaultBook);
        TqmSession::FreeAllSession();
    }
};

} // namespace

// Each program's way into a book meets a book of another version, older or
// newer: a station's or the ordering server's working connection (the
// registry, which also opens it anew after a lost connection), the ordering
// server's start, and the book manager's writes (the book's properties, a
// clean, the automatic backup). Each refuses it naming both versions, and the
// book is as it was.
TEST_P(BookVersionsTest, EveryProgramRefusesABookOfAnotherVersionAndWritesNothing)
{
    const QString program = TqmSchema::ProgramVersion();
    const QString older = olderBook("older");
    const QString newer = newerBook("newer");
    for (const auto& [name, version] :
         {std::pair{older, previousVersion()}, std::pair{newer, kNewer}}) {
        SCOPED_TRACE(version.toStdString());
        const QString said = TqmBookGuard::OtherVersionText(version, program);
        ASSERT_TRUE(said.contains(version) && said.contains(program)) << said.toStdString();
        const QByteArray before = everyRow(bookInfo(name));
        const auto refused = [&](const char* road, const std::function<void()>& open) {
            try {
                open();
                ADD_FAILURE() << road << " opened it";
            } catch (const TqmException& e) {
                EXPECT_TRUE(e.message().contains(said))
                    << road << ": " << e.message().toStdString();
            }
        };
        useAsDefault(name);
        refused("the registry", [] { TqmSession::GetSession(); });
        refused("the ordering server's start", [&] {
            TqmSession book(bookInfo(name));
            TqmBookGuard::RefuseOtherVersion(book);
        });
        refused("the book's properties", [&] {
            TqmSession book(bookInfo(name));
            TqmDataSetPtr row = TDataBaseService::GetVersion(&book);
            row->Edit();
            row->SetValue("StoreName", "改名");
            row->Post();
            TDataBaseService::SaveVersion(*row, book);
        });
        refused("a clean", [&] {
            TDataBaseService::CleanDatabase(name, server(), TqmCleanDBType::cldbEntry);
        });
        TqmAutoBackupInfo plan;
        plan.IsAuto = true;
        plan.DbName = name;
        plan.Path = m_out.path();
        QDir().mkpath(m_out.filePath("log"));
        TqmLog log(m_out.filePath("log/backup.log"));
        EXPECT_FALSE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
        QFile written(m_out.filePath("log/backup.log"));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains(said));
        EXPECT_EQ(QDir(m_out.path()).entryList({"*.Zip"}, QDir::Files), QStringList());
        EXPECT_EQ(everyRow(bookInfo(name)), before) << "written to";
    }
}

// A guarded book refuses every write of a program of another version before
// anything is written: of an older program that knows nothing of versions
// (a statement on each table of the book, and the writes the ordering server
// of the version before makes), and of this program once a newer one has
// upgraded the book under it; a station kept to its version then refuses
// the book too (SQLite sees the new schema; a lost PostgreSQL connection
// opened anew looks again).
TEST_P(BookVersionsTest, ABookRefusesTheWritesOfAProgramOfAnotherVersion)
{
    const QString name = dbName("guarded");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    useAsDefault(name);
    TqmSession& station = *TqmSession::GetSession();
    station.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', '本程序')");
    const QByteArray before = everyRow(bookInfo(name));
    {
        OlderProgram old(bookInfo(name));
        QStringList accepted;
        for (const auto& [kind, table] : tablesOf(bookInfo(name))) {
            if (kind != TqmConnectionKind::Book)
                continue;
            for (const QString& sql :
                 {QString("DELETE FROM %1 WHERE 1 = 0").arg(table),
                  QString("INSERT INTO %1 SELECT * FROM %1 WHERE 1 = 0").arg(table)})
                if (old.Run(sql).isEmpty())
                    accepted << sql;
        }
        EXPECT_EQ(accepted, QStringList());
        for (const QString& sql :
             {QString("UPDATE PosSite SET LastLoginTime = '2026-12-17 09:00:00'"),
              QString("INSERT INTO DiningBill (BillID, DocNo) VALUES ('B9', 'XS201512170009')"),
              QString("INSERT INTO DiningBillLine (BillLineID, BillID, Quantity)"
                      " VALUES ('L9', 'B1', 1)"),
              QString("UPDATE Version SET StoreName = '旧程序'")})
            EXPECT_FALSE(old.Run(sql).isEmpty()) << sql.toStdString();
    }
    EXPECT_EQ(everyRow(bookInfo(name)), before);

    // A newer program upgrades the book while this station runs.
    {
        TqmSession newer(bookInfo(name));
        const TqmSchemaWork work(newer);
        TqmInTransaction(newer, [&] {
            newer.Execute("CREATE TABLE NewerThing (ID VARCHAR(32) PRIMARY KEY)");
            newer.Execute("UPDATE Version SET Version = :V", TqmParameters().Add("V", kNewer));
            TqmBookGuard::Install(newer, kNewer);
        });
    }
    const QByteArray upgraded = everyRow(bookInfo(name));
    const QString said = TqmBookGuard::OtherVersionText(kNewer, TqmSchema::ProgramVersion());
    if (engine() == TestEngine::PostgreSQL) {
        // Its writes meet the guard, which names the book's version.
        try {
            station.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M2', '本程序')");
            ADD_FAILURE() << "written";
        } catch (const TqmException& e) {
            EXPECT_TRUE(TqmBookGuard::RefusalIn(e.message()).contains(kNewer))
                << e.message().toStdString();
            EXPECT_TRUE(TqmWindows::UserMessage(e.message()).contains(kNewer))
                << TqmWindows::UserMessage(e.message()).toStdString();
        }
        // Its connection lost, the station opens it anew and looks again.
        server().Execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                         " WHERE datname = :N AND pid <> pg_backend_pid()",
                         TqmParameters().Add("N", name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return SessionConnectionLost(station); }, 30000));
    }
    try {
        TqmSession::GetSession()->Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M3', 'x')");
        ADD_FAILURE() << "written";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains(said)) << e.message().toStdString();
    }
    EXPECT_EQ(everyRow(bookInfo(name)), upgraded);
}

namespace {

// The tables of the book that do not carry the guard of `version` against
// every kind of write; empty when every one does.
QStringList unguardedTables(const TqmDatabaseInfo& info, const QString& version)
{
    QStringList unguarded;
    TqmSession book(info);
    if (info.Engine == TqmDbEngine::SQLite) {
        for (const QString& schema : {QString("main"), QString("img")}) {
            QHash<QString, QString> triggers;
            book.ForEachRow(QString("SELECT name, sql FROM %1.sqlite_master WHERE type = 'trigger'")
                                .arg(schema),
                            {}, [&](const QVariantList& v) {
                                triggers.insert(v.value(0).toString(), v.value(1).toString());
                            });
            book.ForEachRow(QString("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                                    " AND name NOT LIKE 'sqlite%'")
                                .arg(schema),
                            {}, [&](const QVariantList& v) {
                                const QString table = v.value(0).toString();
                                for (const char* write : {"insert", "update", "delete"})
                                    if (!triggers.value(QString("qm_guard_%1_%2").arg(table, write))
                                             .contains("'" + version + "'"))
                                        unguarded << schema + "." + table + " " + write;
                            });
        }
        return unguarded;
    }
    book.ForEachRow("SELECT n.nspname || '.' || c.relname, (SELECT pg_get_triggerdef(t.oid)"
                    " FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname = 'qm_book_guard')"
                    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                    " WHERE c.relkind IN ('r', 'p') AND c.relpersistence = 'p'"
                    " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
                    " AND n.nspname NOT LIKE 'pg\\_%'",
                    {}, [&](const QVariantList& v) {
                        const QString def = v.value(1).toString();
                        if (!def.contains("'" + version + "'") || !def.contains("INSERT") ||
                            !def.contains("UPDATE") || !def.contains("DELETE"))
                            unguarded << v.value(0).toString();
                    });
    return unguarded;
}

} // namespace

// A book of an older version, from before books carried the guard as from
// the version just before the program's, whatever versions lie between, is
// upgraded to carry the program's guard on every table, as a new book does;
// then a program of the versions before meets it.
TEST_P(BookVersionsTest, ABookUpgradedFromAnOlderVersionCarriesTheGuardOnEveryTable)
{
    const QString program = TqmSchema::ProgramVersion();
    const QString fresh = dbName("fresh");
    ASSERT_TRUE(TDataBaseService::NewDatabase(fresh, QString(), server()));
    EXPECT_EQ(unguardedTables(bookInfo(fresh), program), QStringList());
    const QStringList versions = TqmSchema::ScriptVersions();
    const int first = versions.indexOf(TqmBookGuard::FirstVersion());
    ASSERT_GT(first, 0) << "the guard's first version is no version the program ships";
    // The version the restaurants ran before the guard came, whatever
    // versions were added after it, too.
    QStringList olds{QStringLiteral("V5.0.2015.07.25"), versions.at(first - 1), previousVersion()};
    olds.removeDuplicates();
    for (const QString& old : olds) {
        SCOPED_TRACE(old.toStdString());
        QDir(m_scripts.path()).removeRecursively();
        copyScriptsBefore(versions.at(versions.indexOf(old) + 1));
        const QString name = dbName("from" + old.right(5).remove('.'));
        ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
        {
            TqmSession book(bookInfo(name));
            ASSERT_EQ(TqmSchema::BookVersion(book), old);
            {
                // Written as the program of its version wrote: past a guard
                // the book carries.
                const TqmSchemaWork work(book);
                book.Execute(
                    "INSERT INTO DiningBill (BillID, DocNo) VALUES ('B1', 'XS201512170001')");
            }
            EXPECT_EQ(TDataBaseService::UpadateDB(&book), TDataBaseService::UpgradeOK);
            EXPECT_EQ(TqmSchema::BookVersion(book), program);
        }
        EXPECT_EQ(unguardedTables(bookInfo(name), program), QStringList());
        const QByteArray before = everyRow(bookInfo(name));
        {
            OlderProgram older(bookInfo(name));
            EXPECT_FALSE(older.Run("UPDATE DiningBill SET DocNo = 'XS201512170002'").isEmpty());
            EXPECT_FALSE(
                older.Run("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', '旧程序')").isEmpty());
        }
        EXPECT_EQ(everyRow(bookInfo(name)), before);
    }
}

// An upgrade waits for the programs that hold the book, naming them, and
// goes ahead once they are gone; told not to wait, it refuses naming them,
// and the book is as it was.
TEST_P(BookVersionsTest, AnUpgradeWaitsForTheProgramsThatHoldTheBookAndNamesThem)
{
    const QString name = olderBook("held");
    const QByteArray before = everyRow(bookInfo(name));
    auto holder = std::make_unique<TBookHolder>(bookInfo(name));
    ASSERT_TRUE(holder->Holds());
    {
        TqmSession book(bookInfo(name));
        const QString refused = TDataBaseService::UpadateDB(&book);
        EXPECT_EQ(refused, TDataBaseService::OthersHoldText(name, {holder->Name()}))
            << refused.toStdString();
        EXPECT_EQ(TqmSchema::BookVersion(book), previousVersion());
    }
    EXPECT_EQ(everyRow(bookInfo(name)), before);
    EXPECT_FALSE(QDir(m_books.filePath("UpgradeBackup")).exists() &&
                 !QDir(m_books.filePath("UpgradeBackup"))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .isEmpty());

    const QString holderName = holder->Name();
    QList<QStringList> waited;
    TqmSession book(bookInfo(name));
    const QString result =
        TDataBaseService::UpadateDB(&book, TqmSchema::ScriptsDir(), TqmSchema::ProgramVersion(),
                                    [&](const QStringList& others) {
                                        waited << others;
                                        // The old station closes.
                                        holder.reset();
                                        return true;
                                    });
    EXPECT_EQ(result, TDataBaseService::UpgradeOK);
    EXPECT_EQ(waited, QList<QStringList>{QStringList{holderName}});
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

namespace {

// The folders of UpgradeBackup a user sees (not hidden), each with what is
// wrong with it as a way back to the book as it was at `version`: a file
// missing, empty, damaged, or no book of that version.
QStringList upgradeCopies(const QString& books, const QString& version, QStringList* faults)
{
    const QDir root(QDir(books).filePath("UpgradeBackup"));
    QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        TqmDatabaseInfo copy;
        copy.Engine = TqmDbEngine::SQLite;
        copy.BooksFolder = root.filePath(folder);
        const QStringList db = QDir(copy.BooksFolder).entryList({"*.db"}, QDir::Files);
        if (db.size() != 3) {
            *faults << folder + " holds " + db.join(',');
            continue;
        }
        for (const QString& file : db) {
            copy.DbName = QFileInfo(file).completeBaseName();
            if (QFileInfo(QDir(copy.BooksFolder).filePath(file)).size() == 0) {
                *faults << folder + "/" + file + " is empty";
                continue;
            }
            try {
                TqmSession probe(copy, TqmConnectionKind::Probe);
                if (VarToString(probe.ExecQueryScale("PRAGMA quick_check")) != "ok")
                    *faults << folder + "/" + file + " is damaged";
                if (!file.contains('_') && TqmSchema::BookVersion(probe) != version)
                    *faults << folder + "/" + file + " is no book of " + version;
            } catch (const TqmException& e) {
                *faults << folder + "/" + file + ": " + e.message();
            }
        }
    }
    return folders;
}

QStringList hiddenLeftovers(const QString& books)
{
    return QDir(QDir(books).filePath("UpgradeBackup"))
        .entryList({".qm_upgrade_*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The child side of the kill test: upgrades the parent's book and stops for
// good at the given count of its steps, there to be killed.
TEST(UpgradeKilledChild, Upgrade)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of ACopyBeforeAnUpgradeKilledAtAnyStep";
    const QString out = ChildOutputFile();
    QFile args(out + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const int stopAt = QString::fromUtf8(args.readAll()).trimmed().toInt();
    int steps = 0;
    TqmSession book(*info);
    const QString result =
        TDataBaseService::UpadateDB(&book, TqmSchema::ScriptsDir(), TqmSchema::ProgramVersion(), {},
                                    [&](int, const QString& step) {
                                        if (++steps != stopAt)
                                            return;
                                        QFile mid(out + ".mid");
                                        mid.open(QIODevice::WriteOnly);
                                        mid.write(step.toUtf8());
                                        mid.close();
                                        for (;;)
                                            QThread::sleep(1);
                                    });
    WriteChildOutput(result);
}

class UpgradeCopyTest : public BookVersionsTest {};

// A SQLite book's copy before its upgrade, killed at each of its steps, never
// stands under a name the way back would trust unless it is whole and
// checked; the book stays as it was until its scripts run, and the next
// upgrade goes through and removes what the killed one left.
TEST_P(UpgradeCopyTest, ACopyBeforeAnUpgradeKilledAtAnyStepLeavesNoFalseWayBack)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "a PostgreSQL book is upgraded in the server's transactions, uncopied";
    const QString name = olderBook("killed");
    const QString old = previousVersion();
    const QByteArray before = everyRow(bookInfo(name));
    QTemporaryDir signs;
    int finishedAt = 0;
    QStringList stepsSeen;
    for (int step = 1; step < 20 && !finishedAt; ++step) {
        SCOPED_TRACE(step);
        const QString out = signs.filePath(QString("step%1").arg(step));
        QFile f(out + ".args");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(step));
        f.close();
        auto run = StartChildProcess(bookInfo(name), "UpgradeKilledChild.Upgrade", out);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(out + ".mid") || run->state() == QProcess::NotRunning; },
            300000));
        if (QFileInfo::exists(out + ".mid")) {
            run->kill(); // SIGKILL
            run->waitForFinished(60000);
            QFile mid(out + ".mid");
            mid.open(QIODevice::ReadOnly);
            stepsSeen << QString::fromUtf8(mid.readAll());
        } else {
            ASSERT_EQ(run->exitCode(), 0) << run->readAll().toStdString();
            finishedAt = step;
        }
        QStringList faults;
        upgradeCopies(m_books.path(), old, &faults);
        EXPECT_EQ(faults, QStringList());
        TqmSession book(bookInfo(name));
        if (TqmSchema::BookVersion(book) == old) {
            EXPECT_EQ(everyRow(bookInfo(name)), before) << "the book changed before its upgrade";
        }
    }
    EXPECT_GE(stepsSeen.size(), 5) << stepsSeen.join(" | ").toStdString();
    // The upgrade that went through removed what the killed ones left.
    TqmSession book(bookInfo(name));
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    EXPECT_EQ(hiddenLeftovers(m_books.path()), QStringList());
}

// The copy before an upgrade that fills its disk, at each of its three
// files, is said as a full disk; nothing of it is left and the book is as
// it was, still of its version, until room is made and it upgrades.
TEST_P(UpgradeCopyTest, ACopyBeforeAnUpgradeThatFillsItsDiskIsSaidAndLeavesNothing)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "a PostgreSQL book is upgraded in the server's transactions, uncopied";
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root mounts a small disk";
    const QString name = olderBook("full");
    const QString old = previousVersion();
    // The sizes of the three copies, made once aside.
    QList<qint64> sizes;
    {
        QTemporaryDir aside;
        TqmSession book(bookInfo(name));
        TqmSession seq(bookInfo(name), TqmConnectionKind::Sequence);
        for (const auto& [s, schema, file] : {std::tuple{&book, QString("main"), QString("a.db")},
                                              std::tuple{&book, QString("img"), QString("b.db")},
                                              std::tuple{&seq, QString("main"), QString("c.db")}}) {
            s->Execute(book.Dialect().CopyIntoFileSql(schema),
                       TqmParameters().Add("File", aside.filePath(file)));
            sizes << TSmallDisk::Pages(QFileInfo(aside.filePath(file)).size());
        }
    }
    const QByteArray before = everyRow(bookInfo(name));
    TSmallDisk disk(m_books.filePath("UpgradeBackup"), sizes[0] + sizes[1] + sizes[2] + (1 << 20));
    ASSERT_TRUE(disk.IsMounted()) << disk.Error().toStdString();
    // Room for none, half the book, the book and half its pictures, the two
    // and half the sequences.
    const QList<qint64> rooms = {0, sizes[0] / 2, sizes[0] + sizes[1] / 2,
                                 sizes[0] + sizes[1] + sizes[2] / 2};
    for (const qint64 room : rooms) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(disk.LeaveRoom(room)) << disk.Error().toStdString();
        TqmSession book(bookInfo(name));
        const QString result = TDataBaseService::UpadateDB(&book);
        EXPECT_TRUE(result.contains("磁盘空间不足")) << result.toStdString();
        EXPECT_TRUE(result.contains(QString("帐套没有升级，仍是版本 %1，没有改动").arg(old)))
            << result.toStdString();
        EXPECT_EQ(TqmSchema::BookVersion(book), old);
        ASSERT_TRUE(disk.Free());
        EXPECT_EQ(
            QDir(disk.Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList())
            << "left on the disk";
    }
    EXPECT_EQ(everyRow(bookInfo(name)), before);
    TqmSession book(bookInfo(name));
    EXPECT_EQ(TDataBaseService::UpadateDB(&book), TDataBaseService::UpgradeOK);
    QStringList faults;
    EXPECT_EQ(upgradeCopies(m_books.path(), old, &faults).size(), 1);
    EXPECT_EQ(faults, QStringList());
}

// An upgrade that finds its book's disk full in its scripts says so, and
// that the book is as it was, of its version; with room made, the next one
// goes through.
TEST_P(UpgradeCopyTest, AnUpgradeThatFillsTheBooksDiskSaysSoAndTheBookIsAsItWas)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "the server keeps a PostgreSQL book's files";
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root mounts a small disk";
    copyScriptsBefore(TqmSchema::ProgramVersion());
    TSmallDisk disk(m_books.filePath("small"), 64 << 20);
    ASSERT_TRUE(disk.IsMounted()) << disk.Error().toStdString();
    const QString name = dbName("smalldisk");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, disk.Folder(), server(), m_scripts.path()));
    TqmDatabaseInfo info = bookInfo(name);
    info.BooksFolder = disk.Folder();
    const QString old = previousVersion();
    const QByteArray before = everyRow(info);
    qint64 copies = 0;
    {
        QTemporaryDir aside;
        TqmSession book(info);
        TqmSession seq(info, TqmConnectionKind::Sequence);
        for (const auto& [s, schema] :
             {std::pair{&book, QString("main")}, std::pair{&book, QString("img")},
              std::pair{&seq, QString("main")}}) {
            const QString file = aside.filePath(schema + QString::number(copies));
            s->Execute(book.Dialect().CopyIntoFileSql(schema), TqmParameters().Add("File", file));
            copies += TSmallDisk::Pages(QFileInfo(file).size());
        }
    }
    {
        // The book's connections open first: their shared-memory files take
        // their room before the disk is filled.
        TqmSession book(info);
        TqmSession seq(info, TqmConnectionKind::Sequence);
        seq.ExecQueryScale("SELECT COUNT(*) FROM Sequence");
        ASSERT_TRUE(disk.LeaveRoom(copies + 2 * TSmallDisk::Pages(1)))
            << disk.Error().toStdString();
        const QString result = TDataBaseService::UpadateDB(&book);
        EXPECT_TRUE(result.contains("时失败：帐套所在的磁盘")) << result.toStdString();
        EXPECT_TRUE(result.contains("已满")) << result.toStdString();
        EXPECT_TRUE(result.contains(QString("帐套没有改动，仍是版本 %1，数据完好").arg(old)))
            << result.toStdString();
        EXPECT_TRUE(result.contains("腾出磁盘空间后重新打开帐套")) << result.toStdString();
        EXPECT_FALSE(result.contains("恢复")) << result.toStdString();
        EXPECT_FALSE(result.contains(TqmWindows::DatabaseFailureText())) << result.toStdString();
        ASSERT_TRUE(disk.Free());
    }
    EXPECT_EQ(everyRow(info), before);
    TqmSession book(info);
    EXPECT_EQ(TqmSchema::BookVersion(book), old);
    EXPECT_EQ(TDataBaseService::UpadateDB(&book), TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

// The server restarted in the middle of an upgrade: said as such, with the
// book's every version whole; once the server is back the book is at its old
// version and the next upgrade goes through.
TEST_P(UpgradeCopyTest, AnUpgradeWhoseServerRestartsSaysSoAndTheBookIsAsItWas)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite book has no server";
    copyScriptsBefore(TqmSchema::ProgramVersion());
    TThrowawayPgServer pg;
    ASSERT_TRUE(pg.Start()) << pg.Error().toStdString();
    const std::optional<TestPgServer> own = TestPgServer::FromEnvironment();
    ASSERT_TRUE(own.has_value());
    TqmDatabaseInfo info;
    info.Engine = TqmDbEngine::PostgreSQL;
    info.Server = own->host;
    info.Port = QString::number(own->port);
    info.UserID = own->user;
    info.Password = own->password;
    info.DbName = "restarted";
    TqmSchema::CreateBook(info, TqmClock::Now(), m_scripts.path());
    const QString old = previousVersion();
    QString result;
    {
        TqmSession book(info);
        result = TDataBaseService::UpadateDB(
            &book, TqmSchema::ScriptsDir(), TqmSchema::ProgramVersion(), {},
            [&](int, const QString& step) {
                if (step.startsWith("正在升级帐套到版本")) {
                    ASSERT_TRUE(pg.Stop(TThrowawayPgServer::TStop::Restarting));
                }
            });
    }
    EXPECT_TRUE(result.contains("与数据库服务器的连接断开了")) << result.toStdString();
    EXPECT_TRUE(result.contains("服务器恢复后重新打开帐套")) << result.toStdString();
    EXPECT_FALSE(result.contains("重新安装")) << result.toStdString();
    ASSERT_TRUE(pg.Restart()) << pg.Error().toStdString();
    TqmSession book(info);
    EXPECT_EQ(TqmSchema::BookVersion(book), old);
    EXPECT_EQ(TDataBaseService::UpadateDB(&book), TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

QM_INSTANTIATE_BOOK_TESTS(BookVersionsTest);
QM_INSTANTIATE_BOOK_TESTS(UpgradeCopyTest);
