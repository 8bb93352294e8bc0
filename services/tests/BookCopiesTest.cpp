// A copy of a book is not its original: found at another place than its
// identity was made at (its files copied to another folder or another till,
// a dump restored on another server), it takes an identity of its own, and
// its automatic backups never replace nor remove the original's; a copy at
// the same place under another name keeps to its own files by its name. A
// plan's file is its own only when the identity and the place match. A backup
// made before books had identities, restored over its own book, leaves the
// book its identity. What a restore killed while it made its scratch database
// left is removed; a full disk while a backup is written, and a delete
// refused for the programs using the book, are said plainly.
#include "BookHolder.h"
#include "ServerBooksTest.h"
#include "SmallDisk.h"
#include "ThrowawayPgServer.h"
#include "qmAppEnv.h"
#include "qmBookCopy.h"
#include "qmBookIdentity.h"
#include "qmBookRun.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmLog.h"
#include "qmPgDumpRows.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmZipArchive.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The files of a folder with their digests.
QHash<QString, QByteArray> filesOf(const QString& folder)
{
    QHash<QString, QByteArray> files;
    for (const QString& file : QDir(folder).entryList(QDir::Files))
        files.insert(file, FileDigest(QDir(folder).filePath(file)));
    return files;
}

QString identityOf(const TqmDatabaseInfo& info)
{
    TqmSession book(info);
    return VarToString(book.ExecQueryScale("SELECT DbID FROM Version"));
}

QString placeOf(const TqmDatabaseInfo& info)
{
    TqmSession book(info);
    return VarToString(book.ExecQueryScale("SELECT DbPlace FROM Version"));
}

QString readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class BookCopiesTest : public OldBookTest {
protected:
    void SetUp() override
    {
        SetUpAt(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
        if (IsSkipped())
            return;
        QDir().mkpath(m_out.filePath("shared"));
    }

    QString shared() const { return m_out.filePath("shared"); }

    // The plan of a book: its name at its place, into the shared folder.
    TqmAutoBackupInfo planOf(const TqmDatabaseInfo& book) const
    {
        TqmAutoBackupInfo plan;
        plan.IsAuto = true;
        plan.DbName = book.DbName;
        plan.Path = shared();
        plan.IsPlaced = true;
        plan.Place = book;
        plan.Place.DbName.clear();
        plan.Place.BookName.clear();
        return plan;
    }

    // Runs the plan of a book on a day, with its own log; true when it
    // backed up.
    bool backUp(const TqmDatabaseInfo& book, const QDate& day, const QString& log)
    {
        TqmClock::SetFixedNow(QDateTime(day, QTime(9, 0)));
        TqmSession place(planOf(book).Place, TqmConnectionKind::Server);
        TqmLog written(m_out.filePath(log));
        return TDataBaseService::AutoBackupDatabase(planOf(book), place, written);
    }

    // A closed SQLite book's three files copied into another folder, under
    // a name of choice.
    TqmDatabaseInfo copyFiles(const TqmDatabaseInfo& from, const QString& folder,
                              const QString& name)
    {
        TqmSession::FreeAllSession();
        TqmDatabaseInfo to = from;
        to.BooksFolder = folder;
        to.DbName = name;
        QDir().mkpath(folder);
        for (const auto& [a, b] : {std::pair{SqliteBookFile(from), SqliteBookFile(to)},
                                   std::pair{SqliteImageFile(from), SqliteImageFile(to)},
                                   std::pair{SqliteSequenceFile(from), SqliteSequenceFile(to)}}) {
            EXPECT_FALSE(QFileInfo::exists(a + "-wal") && QFileInfo(a + "-wal").size() > 0)
                << "the book is still open";
            EXPECT_TRUE(QFile::copy(a, b)) << a.toStdString();
        }
        return to;
    }

    // A PostgreSQL book copied by the server's own tools onto another
    // server (or database), as an owner copies a book.
    void dumpAndRestore(const TqmDatabaseInfo& from, const TqmDatabaseInfo& to)
    {
        const QString dump = m_out.filePath(from.DbName + ".dump");
        const auto run = [&](const TqmDatabaseInfo& at, const QString& tool,
                             const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PGPASSWORD", at.Password);
            p.setProcessEnvironment(env);
            p.start(TqmPgToolFor(at, tool),
                    QStringList{"-h", at.Server, "-p", at.Port, "-U", at.UserID, "--no-password"} +
                        args);
            EXPECT_TRUE(p.waitForFinished(120000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        };
        run(from, "pg_dump", {"-Fc", "-f", dump, from.DbName});
        {
            TqmSession server(to, TqmConnectionKind::Server);
            server.Execute(QString("CREATE DATABASE \"%1\"").arg(to.DbName));
        }
        run(to, "pg_restore", {"-d", to.DbName, dump});
    }

    QTemporaryDir m_out;
};

} // namespace

// The book copied to another place under its own name, backing up into the
// original's folder: the copy takes an identity of its own at its first
// plan (said in its log), and of the files of the shared folder it replaces
// and removes only its own. Each book's newest backup restores that book.
// The places: another books folder and the same path on another machine
// (SQLite), another server (PostgreSQL, by pg_dump and pg_restore).
TEST_P(BookCopiesTest, ACopyFoundAtAnotherPlaceTakesAnIdentityOfItsOwnAndKeepsToItsOwnBackups)
{
    const QString name = dbName("till");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    const TqmDatabaseInfo original = bookInfo(name);
    {
        TqmSession b(original);
        b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', '一号收银台')");
    }
    const QString identity = identityOf(original);
    const QDate today = QDate(2026, 12, 17);
    ASSERT_TRUE(backUp(original, today.addDays(-3), "one.log"));
    ASSERT_TRUE(backUp(original, today.addDays(-2), "one.log"));

    std::optional<TThrowawayPgServer> otherServer;
    QList<std::pair<QString, TqmDatabaseInfo>> copies;
    if (engine() == TestEngine::SQLite) {
        copies.append({"another folder", copyFiles(original, m_out.filePath("till2"), name)});
        // The same folder of another till: the copy says it was made on
        // another machine at this very path.
        TqmDatabaseInfo elsewhere = copyFiles(original, m_out.filePath("till3"), name);
        {
            TqmSession b(elsewhere);
            const TqmSchemaWork work(b);
            const QString here = TqmBookIdentity::PlaceOf(elsewhere, b);
            b.Execute("UPDATE Version SET DbPlace = :P",
                      TqmParameters().Add(
                          "P", QString(here).replace(QRegularExpression("^SQLite [^:]*:"),
                                                     "SQLite 00000000000000000000000000000000:")));
        }
        copies.append({"another machine", elsewhere});
    } else {
        otherServer.emplace();
        ASSERT_TRUE(otherServer->Start()) << otherServer->Error().toStdString();
        const std::optional<TestPgServer> pg = TestPgServer::FromEnvironment();
        TqmDatabaseInfo there = original;
        there.Server = pg->host;
        there.Port = QString::number(pg->port);
        there.UserID = pg->user;
        there.Password = pg->password;
        dumpAndRestore(original, there);
        copies.append({"another server", there});
    }
    int day = -1;
    for (const auto& [where, copy] : copies) {
        SCOPED_TRACE(where.toStdString());
        ASSERT_EQ(identityOf(copy), identity) << "copied whole";
        const auto before = filesOf(shared());
        ASSERT_TRUE(backUp(copy, today.addDays(day), where + ".log"));
        const QString copyIdentity = identityOf(copy);
        EXPECT_NE(copyIdentity, identity);
        EXPECT_NE(placeOf(copy), placeOf(original));
        EXPECT_TRUE(readAll(m_out.filePath(where + ".log")).contains("这是复制来的帐套"))
            << readAll(m_out.filePath(where + ".log")).toStdString();
        // The original's files are as they were; the copy added one of its own.
        const auto after = filesOf(shared());
        for (auto it = before.begin(); it != before.end(); ++it) {
            ASSERT_TRUE(after.contains(it.key())) << it.key().toStdString() << " removed";
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString() << " replaced";
        }
        EXPECT_EQ(after.size(), before.size() + 1);
        // The original's plan the same day keeps to its own as well.
        const auto withCopy = filesOf(shared());
        ASSERT_TRUE(backUp(original, today.addDays(day), "one.log"));
        const auto both = filesOf(shared());
        for (auto it = withCopy.begin(); it != withCopy.end(); ++it)
            if (it.value() != before.value(it.key())) {
                // The copy's own file.
                EXPECT_EQ(both.value(it.key()), it.value()) << it.key().toStdString();
            }
        ++day;
    }
    // The original's plan removed only its own older files; each book's
    // newest backup is its own.
    for (const QString& file : QDir(shared()).entryList(QDir::Files)) {
        const auto m = BackupManifest(QDir(shared()).filePath(file));
        if (m.value("DbID") == identity) {
            EXPECT_EQ(m.value("DbPlace"), placeOf(original)) << file.toStdString();
        } else {
            EXPECT_NE(m.value("DbPlace"), placeOf(original)) << file.toStdString();
        }
    }
    EXPECT_EQ(identityOf(original), identity);
}

// A copy under another name at the same place keeps the identity (the place
// is the same) and keeps to its own files by its name; no plan replaces or
// removes a file whose description differs from its own backups' in any of
// the book's identity, the place that identity was made at, the book's name,
// engine or place, whatever the file is called.
TEST_P(BookCopiesTest, NoPlanTouchesAFileItDidNotWrite)
{
    const QString name = dbName("till");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    const TqmDatabaseInfo original = bookInfo(name);
    const QDate today = QDate(2026, 12, 17);
    ASSERT_TRUE(backUp(original, today.addDays(-5), "one.log"));
    const QString own =
        QDir(shared()).filePath(TDataBaseService::AutoBackupFileName(name, today.addDays(-5)));
    ASSERT_TRUE(QFileInfo::exists(own));
    // Files named as the plan's of older days, each a backup of the book
    // with one thing of its description not the plan's own.
    const auto forge = [&](const QDate& day, const QString& key, const QString& value) {
        const QString file =
            QDir(shared()).filePath(TDataBaseService::AutoBackupFileName(name, day));
        TqmZipReader from(own);
        TqmZipWriter to(file);
        for (const QString& entry : from.EntryNames()) {
            QByteArray bytes = from.Read(entry);
            if (entry == TDataBaseService::ManifestName) {
                QString text = QString::fromUtf8(bytes);
                text.replace(QRegularExpression(QString("(^|\n)%1=[^\n]*").arg(key)),
                             QString("\n%1=%2").arg(key, value));
                bytes = text.toUtf8();
            }
            to.AddData(entry, bytes);
        }
        to.Close();
        return file;
    };
    const QList<std::pair<QString, QString>> forged = {
        {"DbID", "{0B0B0B0B-1111-4222-8333-444444444444}"},
        {"DbPlace", "SQLite 00000000000000000000000000000000:/elsewhere"},
        {"DdName", name + "_copy"},
        {"Backend", engine() == TestEngine::SQLite ? "PostgreSQL" : "SQLite"},
        {"Place", "帐套目录:/elsewhere"},
    };
    QHash<QString, QByteArray> kept;
    for (int i = 0; i < forged.size(); ++i) {
        const QString file = forge(today.addDays(-4 + i), forged[i].first, forged[i].second);
        kept.insert(QFileInfo(file).fileName(), FileDigest(file));
    }
    // Today's name too, taken by a file not the plan's.
    const QString todays = forge(today, "DbPlace", "PostgreSQL 1");
    kept.insert(QFileInfo(todays).fileName(), FileDigest(todays));

    // A copy of the book at the same place under another name.
    const QString copyName = dbName("till_2");
    if (engine() == TestEngine::SQLite) {
        {
            TqmSession b(original);
        }
        TqmSession::FreeAllSession();
        const TqmDatabaseInfo to = bookInfo(copyName);
        for (const auto& [a, b] : {std::pair{SqliteBookFile(original), SqliteBookFile(to)},
                                   std::pair{SqliteImageFile(original), SqliteImageFile(to)},
                                   std::pair{SqliteSequenceFile(original), SqliteSequenceFile(to)}})
            ASSERT_TRUE(QFile::copy(a, b));
    } else {
        dumpAndRestore(original, bookInfo(copyName));
    }
    ASSERT_TRUE(backUp(bookInfo(copyName), today, "copy.log"));
    EXPECT_EQ(identityOf(bookInfo(copyName)), identityOf(original)) << "one place";
    ASSERT_TRUE(backUp(original, today, "one.log"));
    const auto after = filesOf(shared());
    for (auto it = kept.begin(); it != kept.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // Its own file of five days back went; today's is its own, beside the
    // forged one.
    EXPECT_FALSE(QFileInfo::exists(own));
    int ownToday = 0;
    for (const QString& file : QDir(shared()).entryList(QDir::Files)) {
        const auto m = BackupManifest(QDir(shared()).filePath(file));
        if (m.value("DdName") == name && m.value("DbPlace") == placeOf(original) &&
            m.value("Place") == original.PlaceText() && file.contains("20261217"))
            ++ownToday;
    }
    EXPECT_EQ(ownToday, 1);
}

// A backup made before books had identities, restored over its own book
// right after the book's upgrade, leaves the book its identity: the plan's
// backups since are still its own, and go when their day has passed.
TEST_P(BookCopiesTest, ABackupFromBeforeIdentitiesRestoredOverItsBookKeepsTheBooksIdentity)
{
    copyScriptsBefore("V5.0.2015.07.24");
    const QString name = dbName("old");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
    const TqmDatabaseInfo book = bookInfo(name);
    {
        // As a program before identities left it.
        TqmSession b(book);
        b.Execute("UPDATE Version SET DbID = ''");
        b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', '升级前')");
    }
    const QString before = m_out.filePath("before");
    ASSERT_TRUE(TDataBaseService::BackupDatabase(before, name, server(), true));
    EXPECT_EQ(BackupManifest(before + ".Zip").value("DbID"), QString());
    {
        TqmSession b(book);
        ASSERT_EQ(TDataBaseService::UpadateDB(&b), TDataBaseService::UpgradeOK);
    }
    const QDate today = QDate(2026, 12, 17);
    ASSERT_TRUE(backUp(book, today.addDays(-1), "one.log"));
    const QString identity = identityOf(book);
    ASSERT_FALSE(identity.isEmpty());
    TqmSession::FreeAllSession();
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(before + ".Zip", "旧帐套", name, server(), true));
    EXPECT_EQ(identityOf(book), identity);
    {
        TqmSession b(book);
        EXPECT_EQ(VarToString(b.ExecQueryScale("SELECT Memo FROM Memo")), "升级前");
        EXPECT_EQ(placeOf(book), TqmBookIdentity::PlaceOf(book, b));
    }
    const QString yesterdays =
        QDir(shared()).filePath(TDataBaseService::AutoBackupFileName(name, today.addDays(-1)));
    ASSERT_TRUE(QFileInfo::exists(yesterdays));
    // Two days on, yesterday's backup is the plan's own, old enough to go.
    ASSERT_TRUE(backUp(book, today.addDays(1), "one.log"));
    EXPECT_FALSE(QFileInfo::exists(yesterdays));
}

// A restore killed between making its scratch database and marking it left
// one without the mark: the next run's sweep removes it by its name, and
// leaves alone one a running restore holds.
TEST_P(BookCopiesTest, AScratchDatabaseLeftWithoutItsMarkIsRemoved)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite scratch book is marked by its run's lock file";
    const QString gone = TqmBookCopy::ScratchName(m_server);
    const QString held = TqmBookCopy::ScratchName(m_server);
    const auto claim = TqmBookRun::ClaimScratch(m_server, held);
    for (const QString& scratch : {gone, held})
        server().Execute(QString("CREATE DATABASE \"%1\"").arg(scratch));
    const auto exists = [&](const QString& scratch) {
        return server().Dialect().DatabaseExists(server().Database(), m_server, scratch);
    };
    // Another program's sweep on the same server may be the one that drops
    // it: the leftover is awaited, sweeping again meanwhile.
    QDeadlineTimer bound(60000);
    for (;;) {
        TqmBookRun::SweepScratchBooks(m_server);
        if (!exists(gone) || bound.hasExpired())
            break;
        QThread::msleep(100);
    }
    EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(exists(held));
    EXPECT_FALSE(server().Dialect().ListDatabases(server().Database(), m_server).contains(held));
    server().Execute(QString("DROP DATABASE \"%1\"").arg(held));
}

// A disk that fills while a backup is written (the zip of a SQLite book, the
// dump of a PostgreSQL one) is said as a full disk, and nothing is left.
TEST_P(BookCopiesTest, ABackupThatFillsItsDiskSaysSo)
{
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root mounts a small disk";
    const QString name = dbName("big");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    {
        TqmSession b(bookInfo(name));
        TqmInTransaction(b, [&] {
            for (int i = 0; i < 40; ++i) {
                // Pictures pack no smaller than they are.
                QByteArray data(1 << 18, '\0');
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()),
                                                      data.size() / 4);
                b.Execute("INSERT INTO img.ImageData (ImageID, ImageData) VALUES (:ID, :Data)",
                          TqmParameters().Add("ID", QString("P%1").arg(i)).Add("Data", data));
            }
        });
    }
    TSmallDisk disk(m_out.filePath("small"), 64 << 20);
    ASSERT_TRUE(disk.IsMounted()) << disk.Error().toStdString();
    // Room for about half of what the backup writes.
    ASSERT_TRUE(disk.LeaveRoom(4 << 20)) << disk.Error().toStdString();
    try {
        TDataBaseService::BackupDatabase(QDir(disk.Folder()).filePath("full"), name, server(),
                                         true);
        ADD_FAILURE() << "backed up";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains("磁盘空间不足")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(disk.Folder())))
            << e.message().toStdString();
    }
    ASSERT_TRUE(disk.Free());
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// A delete of a book other programs use is refused naming them, as a
// restore's and a clean's refusals do.
TEST_P(BookCopiesTest, ADeleteRefusedForTheProgramsUsingTheBookNamesThem)
{
    const QString name = dbName("used");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    TBookHolder holder(bookInfo(name));
    ASSERT_TRUE(holder.Holds());
    try {
        TDataBaseService::DeleteDatabase(name, server());
        ADD_FAILURE() << "deleted";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains(holder.Name())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("请先关闭这些程序后再删除")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("个连接")) << e.message().toStdString();
    }
    EXPECT_TRUE(TDataBaseService::IsDbExist(name, server()));
}

QM_INSTANTIATE_BOOK_TESTS(BookCopiesTest);
