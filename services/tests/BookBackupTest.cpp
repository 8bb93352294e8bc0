// Backup, restore and cleaning of books, on both engines.
#include "ChildProcess.h"
#include "CraftedZip.h"
#include "ServerBooksTest.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmStockService.h"
#include "qmZipArchive.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using Counts = std::map<QString, qint64>;

// Every table of a book with its row count: the book's own, its pictures
// and its sequences.
Counts tableCounts(const TqmDatabaseInfo& info)
{
    Counts counts;
    TqmSession book(info);
    QStringList tables;
    if (info.Engine == TqmDbEngine::SQLite) {
        for (const QString& schema : {QString("main"), QString("img")}) {
            TqmDataSetPtr ds =
                book.ExecQuery(QString("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                                       " AND name NOT LIKE 'sqlite%'")
                                   .arg(schema));
            for (int r = 0; r < ds->RecordCount(); ++r)
                tables << schema + "." + VarToString(ds->ValueAt(r, 0));
        }
    } else {
        TqmDataSetPtr ds = book.ExecQuery(
            "SELECT table_schema || '.' || table_name FROM information_schema.tables"
            " WHERE table_schema IN ('public', 'img') AND table_type = 'BASE TABLE'");
        for (int r = 0; r < ds->RecordCount(); ++r)
            tables << VarToString(ds->ValueAt(r, 0));
    }
    for (const QString& table : tables)
        counts[table.section('.', 1).toLower()] =
            VarToString(book.ExecQueryScale("SELECT COUNT(*) FROM " + table)).toLongLong();
    TqmSession seq(info, TqmConnectionKind::Sequence);
    for (const QString& table : {QString("Sequence"), QString("DocNoSerial")})
        counts[table.toLower()] =
            VarToString(seq.ExecQueryScale("SELECT COUNT(*) FROM " + table)).toLongLong();
    return counts;
}

QByteArray picturesDigest(const TqmDatabaseInfo& info)
{
    TqmSession book(info);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    TqmDataSetPtr ds =
        book.ExecQuery("SELECT ImageID, ImageData FROM img.ImageData ORDER BY ImageID");
    for (int r = 0; r < ds->RecordCount(); ++r) {
        hash.addData(VarToString(ds->ValueAt(r, 0)).toUtf8());
        hash.addData(ds->ValueAt(r, 1).toByteArray());
    }
    return hash.result();
}

// The description of a backup zip and its other entries, as stored.
std::pair<QByteArray, QList<std::pair<QString, QByteArray>>> readBackup(const QString& zipFile)
{
    QByteArray manifest;
    QList<std::pair<QString, QByteArray>> entries;
    TqmZipReader zip(zipFile);
    for (const QString& name : zip.EntryNames())
        if (name == TDataBaseService::ManifestName)
            manifest = zip.Read(name);
        else
            entries.append({name, zip.Read(name)});
    return {manifest, entries};
}

} // namespace

class BookBackupTest : public ServerBooksTest {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        SetUpServer(QDateTime(QDate(2026, 3, 10), QTime(21, 30)));
        ASSERT_TRUE(m_out.isValid());
    }

    QString fixtureDb() { return book().info().DbName; }

    // A few bills with five lines each, reserved IDs, and pictures.
    void fill(TqmSession& s, int bills)
    {
        TqmInTransaction(s, [&] {
            for (int b = 0; b < bills; ++b)
                addBill(s);
        });
        for (int i = 0; i < 3; ++i) {
            QByteArray data(70000 + i, '\0');
            for (int k = 0; k < data.size(); ++k)
                data[k] = char((k * 31 + i) & 0xff);
            TqmParameters p;
            p.Add("ID", QString("P%1").arg(i));
            p.Add("Data", data);
            s.Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileSuffix, FileSize)"
                      " VALUES (:ID, :Data, '.png', 70000)",
                      p);
        }
    }

    // withRefund: a refund after checkout of the last line too (a book of
    // an older version keeps none).
    static void addBill(TqmSession& s, bool withRefund = true)
    {
        const QString bill = s.GetEntityNextID("DiningBill");
        s.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)", TqmParameters().Add("ID", bill));
        QString line;
        for (int l = 0; l < 5; ++l) {
            TqmParameters p;
            line = s.GetEntityNextID("DiningBillLine");
            p.Add("ID", line);
            p.Add("Bill", bill);
            s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID) VALUES (:ID, :Bill)", p);
        }
        if (withRefund)
            s.Execute("INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate,"
                      " ShiftID, Quantity, Amount, Notes) VALUES (:ID, :Bill, :Line, :At, 'W1',"
                      " 1, 12.5, '凉了')",
                      TqmParameters()
                          .Add("ID", s.GetEntityNextID("DiningBillRefund"))
                          .Add("Bill", bill)
                          .Add("Line", line)
                          .Add("At", QDateTime(QDate(2026, 3, 10), QTime(20, 15))));
    }

    QString backup(const QString& name, bool pictures = true)
    {
        const QString file = m_out.filePath(name);
        EXPECT_TRUE(TDataBaseService::BackupDatabase(file, fixtureDb(), server(), pictures));
        return QFileInfo(file).path() + "/" + QFileInfo(file).completeBaseName() + ".Zip";
    }

    QTemporaryDir m_out;
};

TEST_P(BookBackupTest, ARestoreUnderANewNameHoldsTheSameRowsAndPictures)
{
    fill(*TqmSession::GetSession(), 12);
    const Counts before = tableCounts(book().info());
    const QByteArray pictures = picturesDigest(book().info());

    std::vector<int> percents;
    const QString zip = m_out.filePath("备份一.Zip");
    ASSERT_TRUE(
        TDataBaseService::BackupDatabase(m_out.filePath("备份一"), fixtureDb(), server(), true,
                                         [&](int p, const QString&) { percents.push_back(p); }));
    ASSERT_TRUE(QFileInfo::exists(zip));
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    // Only the zip is left in the folder.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"备份一.Zip"});

    const std::optional<QStringList> info = TDataBaseService::GetBackupInfo(zip);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->size(), 6);
    EXPECT_EQ(info->at(0), "DdName=" + fixtureDb());
    EXPECT_EQ(info->at(1), "ImgDdName=img");
    EXPECT_EQ(info->at(2), "BookName=测试帐套");
    EXPECT_TRUE(info->at(4).startsWith("Version=V"));

    const QString restored = dbName("restored");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复的帐套", restored, server()));
    EXPECT_EQ(tableCounts(bookInfo(restored)), before);
    EXPECT_EQ(picturesDigest(bookInfo(restored)), pictures);
    EXPECT_EQ(TDataBaseService::GetVersion(restored, server())->AsString("BookName"), "恢复的帐套");
    // The sequences came along: the restored book goes on after the last ID.
    TqmSession again(bookInfo(restored));
    EXPECT_GT(again.GetEntityNextID("DiningBill").toLongLong(),
              VarToString(again.ExecQueryScale("SELECT MAX(BillID) FROM DiningBill")).toLongLong());
    // The scratch copies are gone; the empty book of the version stays, as
    // the template of the next restore.
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(
            QDir(book().folder() + "/Restore").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"Template"});
    }
}

TEST_P(BookBackupTest, TheBackupIsAnOrdinaryZipThatAnyUnzipProgramReads)
{
    // Lines enough for the book to span several blocks of the packing.
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        s.Execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                  " WHERE x < 30000)"
                  " INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                  " StatusID, Price, DiscountPrice, Quantity, Amount, DiningNotes)"
                  " SELECT 'L' || CAST(x AS VARCHAR(32)), CAST(x / 10 AS VARCHAR(32)),"
                  " 'P' || CAST(x % 500 AS VARCHAR(32)), 'U1', 'NORMAL', 38.5, 38.5,"
                  " 1 + x % 3, 38.5 * (1 + x % 3), '少辣' FROM n");
    });
    const QString zip = backup("ordinary");
    {
        TqmZipReader reader(zip);
        // Read through in order, each entry as one stream against its
        // checksum.
        EXPECT_NO_THROW(reader.Verify());
        if (engine() == TestEngine::SQLite) {
            const QString bookEntry =
                reader.EntryNames().filter(QRegularExpression("^ordinary\\.Bak$")).value(0);
            ASSERT_FALSE(bookEntry.isEmpty()) << reader.EntryNames().join(' ').toStdString();
            EXPECT_GT(reader.Read(bookEntry).size(), 2 << 20);
        }
    }
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (!unzip.isEmpty()) {
        QProcess p;
        p.start(unzip, {"-t", zip});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
}

TEST_P(BookBackupTest, WithoutPicturesTheRestoredBookHasAnEmptyPictureStore)
{
    fill(*TqmSession::GetSession(), 2);
    const QString zip = backup("no_pictures", false);
    EXPECT_EQ(TDataBaseService::GetBackupInfo(zip)->at(1), "ImgDdName=");
    const QString restored = dbName("nopic");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "无图", restored, server()));
    TqmSession s(bookInfo(restored));
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")), "0");
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")), "2");
}

// A restore copies the empty book of its version from the template the
// first one kept; a template that is no book of that version is made again.
TEST_P(BookBackupTest, ATemplateThatIsNoBookOfItsVersionIsMadeAgain)
{
    fill(*TqmSession::GetSession(), 5);
    const Counts before = tableCounts(book().info());
    const QString zip = backup("template");
    const QString first = dbName("first");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "第一", first, server()));
    EXPECT_EQ(tableCounts(bookInfo(first)), before);

    // The template replaced by a database that holds no book.
    if (engine() == TestEngine::SQLite) {
        const QDir folder(book().folder() + "/Restore/Template");
        const QStringList books = folder.entryList({"qm_template_*.db"}, QDir::Files);
        ASSERT_FALSE(books.isEmpty());
        for (const QString& name : books) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("no book");
        }
    } else {
        const TqmDataSetPtr names = server().ExecQuery(
            "SELECT datname FROM pg_database WHERE datname LIKE 'qm\\_template\\_%'");
        ASSERT_GT(names->RecordCount(), 0);
        for (int row = 0; row < names->RecordCount(); ++row) {
            const QString name = VarToString(names->ValueAt(row, 0));
            server().Execute(QString("ALTER DATABASE %1 WITH IS_TEMPLATE false").arg(name));
            server().Execute(QString("DROP DATABASE %1").arg(name));
            server().Execute(QString("CREATE DATABASE %1 TEMPLATE template0").arg(name));
            server().Execute(
                QString("ALTER DATABASE %1 WITH IS_TEMPLATE true ALLOW_CONNECTIONS false")
                    .arg(name));
        }
    }
    const QString second = dbName("second");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "第二", second, server()));
    EXPECT_EQ(tableCounts(bookInfo(second)), before);
    EXPECT_EQ(TDataBaseService::GetVersion(second, server())->AsString("BookName"), "第二");
    // Made again, it serves the next restore.
    const QString third = dbName("third");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "第三", third, server()));
    EXPECT_EQ(tableCounts(bookInfo(third)), before);
    for (const QString& name : {first, second, third})
        TDataBaseService::DeleteDatabase(name, server());
}

TEST_P(BookBackupTest, RestoringOverTheBookReplacesItWhole)
{
    TqmSession& s = *TqmSession::GetSession();
    fill(s, 3);
    const Counts before = tableCounts(book().info());
    const QString zip = backup("over");
    // Later work that the restore takes back.
    TqmInTransaction(s, [&] {
        for (int i = 0; i < 4; ++i)
            addBill(s);
    });
    s.Execute("DELETE FROM img.ImageData");

    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "测试帐套", fixtureDb(), server(), true));
    EXPECT_EQ(tableCounts(book().info()), before);
    // The station's own session reads the restored book and goes on with IDs
    // after the restored ones.
    TqmSession& now = *TqmSession::GetSession();
    EXPECT_EQ(VarToString(now.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")), "3");
    TqmInTransaction(now, [&] { addBill(now); });
    EXPECT_EQ(VarToString(now.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")), "4");
}

TEST_P(BookBackupTest, ABackupTakenWhileAnotherConnectionWritesRestoresConsistent)
{
    fill(*TqmSession::GetSession(), 20);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::string writerError;
    const TqmDatabaseInfo info = book().info();
    std::thread writer([&] {
        try {
            TqmSession s(info);
            while (!stop) {
                TqmInTransaction(s, [&] { addBill(s); });
                ++written;
            }
        } catch (const TqmException& e) {
            writerError = e.message().toStdString();
        }
    });
    while (written < 5)
        std::this_thread::yield();
    const QString zip = backup("busy");
    const int duringBackup = written;
    stop = true;
    writer.join();
    ASSERT_EQ(writerError, "");
    ASSERT_GT(duringBackup, 5);

    const QString restored = dbName("busy");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "忙时备份", restored, server()));
    TqmSession s(bookInfo(restored));
    // Every bill came with its five lines, and no line without its bill.
    EXPECT_EQ(VarToString(s.ExecQueryScale(
                  "SELECT COUNT(*) FROM DiningBill B WHERE (SELECT COUNT(*) FROM DiningBillLine L"
                  " WHERE L.BillID = B.BillID) <> 5")),
              "0");
    EXPECT_EQ(
        VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine L WHERE NOT EXISTS"
                                     " (SELECT 1 FROM DiningBill B WHERE B.BillID = L.BillID)")),
        "0");
    EXPECT_GE(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")).toInt(), 25);
    // New bills of the restored book never meet an ID it holds.
    TqmInTransaction(s, [&] {
        for (int i = 0; i < 30; ++i)
            addBill(s);
    });
}

TEST_P(BookBackupTest, ACraftedZipIsRefusedAndTheBookStays)
{
    fill(*TqmSession::GetSession(), 2);
    const Counts before = tableCounts(book().info());
    const QString good = backup("good");
    QByteArray manifest;
    QByteArray bak;
    {
        TqmZipReader zip(good);
        manifest = zip.Read(TDataBaseService::ManifestName);
        bak = zip.Read(QString(manifest).section("BakFileName=", 1).section('\n', 0, 0).trimmed());
    }
    const QString outside = QDir(m_out.path()).filePath("../qm_escaped.Bak");
    auto craft = [&](const QString& file, const QList<std::pair<QString, QByteArray>>& entries) {
        TqmZipWriter zip(m_out.filePath(file));
        for (const auto& [name, bytes] : entries)
            zip.AddData(name, bytes);
        zip.Close();
        return m_out.filePath(file);
    };
    QByteArray pointing = manifest;
    pointing.replace("BakFileName=good.Bak", "BakFileName=../qm_escaped.Bak");
    const struct {
        QString zip;
        QString message;
    } cases[] = {
        {craft("dotdot.zip", {{"Mainifest.ini", manifest}, {"../qm_escaped.Bak", bak}}),
         "不安全的文件名"},
        {craft("absolute.zip", {{"Mainifest.ini", manifest}, {"/tmp/qm_escaped.Bak", bak}}),
         "不安全的文件名"},
        {craft("folder.zip", {{"Mainifest.ini", manifest}, {"sub/good.Bak", bak}}),
         "不安全的文件名"},
        {craft("pointing.zip", {{"Mainifest.ini", pointing}, {"good.Bak", bak}}), "缺少"},
        {craft("nomanifest.zip", {{"good.Bak", bak}}), "Mainifest.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip.toStdString());
        try {
            TDataBaseService::RestoreDatabase(c.zip, "坏", fixtureDb(), server(), true);
            ADD_FAILURE() << "restored";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().startsWith(TDataBaseService::ErrorPrefix));
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists("/tmp/qm_escaped.Bak"));

    // Not a zip at all.
    QFile junk(m_out.filePath("junk.Zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    try {
        TDataBaseService::RestoreDatabase(junk.fileName(), "坏", fixtureDb(), server(), true);
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().startsWith(" 错误信息：解压备份文件失败，可能压缩文件已经损坏: "))
            << e.message().toStdString();
    }
    // A whole zip whose book is no database: the restore fails on the
    // scratch book and the book in place stays as it was.
    {
        TqmZipReader zip(good);
        TqmZipWriter broken(m_out.filePath("broken.zip"));
        for (const QString& name : zip.EntryNames())
            broken.AddData(name,
                           name.endsWith("good.Bak") ? QByteArray(9000, 'z') : zip.Read(name));
        broken.Close();
    }
    EXPECT_THROW(TDataBaseService::RestoreDatabase(m_out.filePath("broken.zip"), "坏", fixtureDb(),
                                                   server(), true),
                 TqmException);
    EXPECT_EQ(tableCounts(book().info()), before);
    EXPECT_FALSE(TDataBaseService::GetBackupInfo(m_out.filePath("none.Zip")).has_value());
    EXPECT_THROW(TDataBaseService::GetBackupInfo(junk.fileName()), TqmException);
}

// A backup whose description names no sequence part, or another part in its
// place, is refused: restored, the book would hand out IDs its rows hold or
// refuse every order. The book in place stays as it was.
TEST_P(BookBackupTest, ABackupWithoutItsSequencePartIsRefused)
{
    fill(*TqmSession::GetSession(), 2);
    const Counts before = tableCounts(book().info());
    const QString good = backup("good");
    const auto [manifest, entries] = readBackup(good);
    const QByteArray eol = manifest.contains("\r\n") ? "\r\n" : "\n";
    QByteArray noSequence;
    QString bak;
    QString pictures;
    for (const QByteArray& line : manifest.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("BakSeqFileName="))
            continue;
        if (text.startsWith("BakFileName="))
            bak = QString::fromUtf8(text.mid(12));
        if (text.startsWith("BakImgFileName="))
            pictures = QString::fromUtf8(text.mid(15));
        if (!text.isEmpty())
            noSequence += text + eol;
    }
    ASSERT_FALSE(bak.isEmpty());
    auto craft = [&](const QString& file, const QByteArray& description,
                     const QList<std::pair<QString, QByteArray>>& more = {}) {
        TqmZipWriter zip(m_out.filePath(file));
        zip.AddData(TDataBaseService::ManifestName, description);
        // A part given in its place leaves the sequence part out: a backup
        // holds no more files than its parts.
        for (const auto& [name, bytes] : entries)
            if (more.isEmpty() || !name.endsWith("_Seq.Bak"))
                zip.AddData(name, bytes);
        for (const auto& [name, bytes] : more)
            zip.AddData(name, bytes);
        zip.Close();
        return m_out.filePath(file);
    };
    QStringList zips{craft("samebook.zip", noSequence + "BakSeqFileName=" + bak.toUtf8() + eol)};
    if (engine() == TestEngine::SQLite) {
        ASSERT_FALSE(pictures.isEmpty());
        zips << craft("noseq.zip", noSequence)
             << craft("samepictures.zip", noSequence + "BakSeqFileName=" + pictures.toUtf8() + eol);
        // A part of its own that holds no sequences at all.
        QByteArray picturesBytes;
        for (const auto& [name, bytes] : entries)
            if (name == pictures)
                picturesBytes = bytes;
        zips << craft("otherseq.zip", noSequence + "BakSeqFileName=other_Seq.Bak" + eol,
                      {{"other_Seq.Bak", picturesBytes}});
    }
    for (const QString& zip : zips) {
        SCOPED_TRACE(zip.toStdString());
        try {
            TDataBaseService::RestoreDatabase(zip, "坏", fixtureDb(), server(), true);
            ADD_FAILURE() << "restored";
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(),
                      TDataBaseService::ErrorPrefix + "备份信息中没有帐套序列的备份文件");
        }
    }
    EXPECT_EQ(tableCounts(book().info()), before);
    // The backup as made restores.
    EXPECT_TRUE(TDataBaseService::RestoreDatabase(good, "好", fixtureDb(), server(), true));
}

// The child side of AStationHoldingTheBookKeepsItThroughARestoreOrDelete: a
// station that opens the book, draws a block of IDs and saves, then waits for
// the parent's sign and saves 30 bills more.
TEST(BookHolderChild, SaveAroundTheParent)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of AStationHoldingTheBookKeepsItThroughARestore";
    const QString out = ChildOutputFile();
    QStringList errors;
    int saved = 0;
    {
        TqmSession s(*info);
        auto save = [&] {
            try {
                TqmInTransaction(s, [&] {
                    const QString bill = s.GetEntityNextID("DiningBill");
                    s.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)",
                              TqmParameters().Add("ID", bill));
                });
                ++saved;
            } catch (const TqmException& e) {
                errors << e.message();
            }
        };
        save();
        QFile ready(out + ".ready");
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
        ready.close();
        // Patience that only bounds a parent that died.
        QDeadlineTimer patience(600000);
        while (!QFileInfo::exists(out + ".go") && !patience.hasExpired())
            QThread::msleep(20);
        for (int i = 0; i < 30; ++i)
            save();
    }
    TqmSession::FreeAllSession();
    WriteChildOutput(QString::number(saved) + "\n" + errors.join('\n'));
}

// Another program holding the book keeps a block of IDs drawn from its
// sequences: a restore under it would hand them out again, a delete would
// take its later saves along, and a clean would set the counters back under
// it, its next bills going into the emptied book under the old block. All
// three are refused while it runs, naming it, and it saves on undisturbed.
TEST_P(BookBackupTest, AStationHoldingTheBookKeepsItThroughARestoreDeleteOrClean)
{
    fill(*TqmSession::GetSession(), 3);
    // A book under test, which a clean may empty.
    TqmSession::GetSession()->Execute("UPDATE Version SET IsStarted = 0");
    const QString zip = backup("held");
    QTemporaryDir signs;
    ASSERT_TRUE(signs.isValid());
    const QString out = signs.filePath("station");
    auto station = StartChildProcess(book().info(), "BookHolderChild.SaveAroundTheParent", out);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(out + ".ready") || station->state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_TRUE(QFileInfo::exists(out + ".ready")) << station->readAll().toStdString();
    const Counts held = tableCounts(book().info());

    // The refusal names the one program, however many connections it holds:
    // on SQLite by its process, on PostgreSQL by the name it gave the server
    // and its machine.
    const QString named =
        engine() == TestEngine::SQLite
            ? QString("1 个程序使用（qmServicesTests（进程 %1））").arg(station->processId())
            : QString("1 个程序使用（DorvelTests（本机））");
    try {
        TDataBaseService::RestoreDatabase(zip, "测试帐套", fixtureDb(), server(), false);
        ADD_FAILURE() << "restored under the station";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains("正在被其他 " + named)) << e.message().toStdString();
    }
    try {
        TDataBaseService::DeleteDatabase(fixtureDb(), server());
        ADD_FAILURE() << "deleted under the station";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().startsWith(TDataBaseService::ErrorPrefix))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("正在被其他")) << e.message().toStdString();
    }
    for (const TqmCleanDBType type : {TqmCleanDBType::cldbEntry, TqmCleanDBType::cldbEntryBase}) {
        try {
            TDataBaseService::CleanDatabase(fixtureDb(), server(), type);
            ADD_FAILURE() << "cleaned under the station";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().startsWith(TDataBaseService::ErrorPrefix))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("正在被其他 " + named)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(tableCounts(book().info()), held);

    QFile go(out + ".go");
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(station->waitForFinished(300000));
    EXPECT_EQ(station->exitCode(), 0) << station->readAll().toStdString();
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()).trimmed(), "31");
    EXPECT_EQ(tableCounts(book().info()).at("diningbill"), held.at("diningbill") + 30);
    // With the station gone the restore goes ahead.
    EXPECT_TRUE(TDataBaseService::RestoreDatabase(zip, "测试帐套", fixtureDb(), server(), true));
}

// The child side of ABackupOrRestoreKilledInTheMiddleLeavesNothingForLong: a
// backup or restore that stops for good in the middle of its work, there to
// be killed. The parent names the work in the file beside the output.
static void runUntilKilled(bool restore)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of ABackupOrRestoreKilledInTheMiddle";
    const QString out = ChildOutputFile();
    QFile args(out + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n');
    TqmDatabaseInfo server = *info;
    server.DbName.clear();
    TqmSession session(server, TqmConnectionKind::Server);
    // A restore stops at the given count of the steps that begin with the
    // given text (by default the first step of its replace: the scratch book
    // is made and about to take the book's place).
    const int stopAt = lines.value(2, "1").toInt();
    const QString stopStep = lines.value(3, "正在替换帐套");
    int steps = 0;
    const TqmProgress stop = [&](int percent, const QString& step) {
        // Backup: the copies are made and being packed.
        const bool middle =
            restore ? step.startsWith(stopStep) && ++steps == stopAt : percent >= 85;
        if (!middle)
            return;
        QFile mid(out + ".mid");
        mid.open(QIODevice::WriteOnly);
        mid.close();
        for (;;)
            QThread::sleep(1);
    };
    if (restore) {
        TDataBaseService::RestoreDatabase(lines.value(0), "中断", lines.value(1), session, false,
                                          stop);
        if (lines.size() > 2) {
            // Fewer steps than asked for: the parent has seen them all.
            WriteChildOutput("finished");
            return;
        }
    } else {
        TDataBaseService::BackupDatabase(lines.value(0), info->DbName, session, true, stop);
    }
    ADD_FAILURE() << "ran to its end";
}

TEST(KilledRunChild, Backup)
{
    runUntilKilled(false);
}

TEST(KilledRunChild, Restore)
{
    runUntilKilled(true);
}

// Files of the books folder and below it, with their sizes.
static QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.filePath() + " " + QString::number(it.fileInfo().size());
    }
    files.sort();
    return files;
}

// A backup whose parts declare far more than a book can be is refused by what
// they declare, before anything is unpacked: a description padded with line
// breaks, a book entry that inflates a thousandfold, one whose directory lies
// about its packed size, a zip of thousands of entries.
TEST_P(BookBackupTest, APartLargerThanABookCanBeIsRefusedBeforeUnpacking)
{
    fill(*TqmSession::GetSession(), 2);
    const QString good = backup("good");
    QList<std::pair<QString, QByteArray>> entries;
    QByteArray manifest;
    QString bak;
    {
        TqmZipReader zip(good);
        manifest = zip.Read(TDataBaseService::ManifestName);
        bak = QString(manifest).section("BakFileName=", 1).section('\n', 0, 0).trimmed();
        for (const QString& name : zip.EntryNames())
            if (name != TDataBaseService::ManifestName)
                entries.append({name, zip.Read(name)});
    }
    ASSERT_FALSE(bak.isEmpty());
    auto craft = [&](const QString& file, const QByteArray& description, const QString& swapped,
                     const QByteArray& swappedBytes) {
        TqmZipWriter zip(m_out.filePath(file));
        zip.AddData(TDataBaseService::ManifestName, description);
        for (const auto& [name, bytes] : entries)
            zip.AddData(name, name == swapped ? swappedBytes : bytes);
        zip.Close();
        return m_out.filePath(file);
    };
    const QString padded = craft("padded.zip", manifest + QByteArray(1 << 20, '\n'), {}, {});
    // Past 64 MiB, a thousand times its packed size.
    const QString inflating =
        craft("inflating.zip", manifest, bak, QByteArray((qint64(64) << 20) + 1, '\0'));
    ASSERT_LT(QFileInfo(inflating).size(), 1 << 20);
    // The same part, its directory saying it is packed to 100 MB: more than
    // the whole file holds.
    const QString lying =
        craft("lying.zip", manifest, bak, QByteArray((qint64(64) << 20) + 1, '\0'));
    ASSERT_TRUE(DeclarePackedSize(lying, bak, 100u << 20));
    // Far more entries than a backup has.
    const QString many = m_out.filePath("many.zip");
    ASSERT_TRUE(WriteZipOfEmptyEntries(many, 20000));
    const QString books = book().folder();
    const QStringList before = filesBelow(books);
    const Counts rows = tableCounts(book().info());

    const struct {
        QString zip;
        QString message;
    } cases[] = {{padded, "Mainifest.ini 过大"},
                 {inflating, "拒绝恢复"},
                 {lying, "超过了文件本身的大小"},
                 {many, "有 20000 个文件，多于应有的 4 个"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip.toStdString());
        for (const QString& target : {dbName("bomb"), fixtureDb()}) {
            try {
                TDataBaseService::RestoreDatabase(c.zip, "坏", target, server(), true);
                ADD_FAILURE() << "restored";
            } catch (const TqmException& e) {
                EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
            }
        }
        EXPECT_EQ(filesBelow(books), before);
    }
    EXPECT_EQ(tableCounts(book().info()), rows);
    // The restore window reads the description first: refused there too.
    for (const auto& c : {cases[0], cases[2], cases[3]}) {
        try {
            TDataBaseService::GetBackupInfo(c.zip);
            ADD_FAILURE() << "read";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
    }
    // A book that packs as books do restores.
    const QString restored = dbName("fine");
    EXPECT_TRUE(TDataBaseService::RestoreDatabase(good, "好", restored, server()));
}

// A backup or restore killed in the middle leaves its copies behind: the
// next backup or restore removes them (and only what a run that is gone
// left). The book and the backup it worked from stay as they were.
TEST_P(BookBackupTest, ABackupOrRestoreKilledInTheMiddleLeavesNothingForLong)
{
    fill(*TqmSession::GetSession(), 3);
    const QString zip = backup("before");
    const QByteArray zipDigest = [&] {
        QFile f(zip);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    }();
    const Counts counts = tableCounts(book().info());
    QTemporaryDir signs;
    ASSERT_TRUE(signs.isValid());
    auto killInTheMiddle = [&](const QString& child, const QStringList& args) {
        const QString out = signs.filePath(child);
        QFile::remove(out + ".mid");
        QFile f(out + ".args");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(args.join('\n').toUtf8());
        f.close();
        auto run = StartChildProcess(book().info(), "KilledRunChild." + child, out);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(out + ".mid") || run->state() == QProcess::NotRunning; },
            300000));
        ASSERT_TRUE(QFileInfo::exists(out + ".mid")) << run->readAll().toStdString();
        run->kill(); // SIGKILL
        run->waitForFinished(60000);
    };
    const QDir backups(m_out.path());
    const QStringList hidden = {".qm_backup_*"};
    const auto all = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;

    killInTheMiddle("Backup", {m_out.filePath("killed")});
    ASSERT_EQ(backups.entryList(hidden, all).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_out.filePath("killed.Zip")));
    backup("after");
    EXPECT_EQ(backups.entryList(hidden, all), QStringList());

    // Scratch of restores: the books folder's own (SQLite), the unpacked
    // dumps and the marked databases of the server (PostgreSQL).
    const QDir scratch(book().folder() + "/Restore");
    const QStringList unpacked = {"qm_unpack_*"};
    const QDir temp(QDir::tempPath());
    const QStringList tempBefore = temp.entryList(unpacked, all);
    auto scratchBooks = [&] {
        // The empty book of the version stays, as the template of the next
        // restore.
        if (engine() == TestEngine::SQLite) {
            QStringList names =
                scratch.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.removeAll("Template");
            return names;
        }
        // Marked or not: one left unmarked would stay for good.
        QStringList names;
        TqmDataSetPtr ds = server().ExecQuery(
            "SELECT datname FROM pg_database WHERE datname LIKE 'qm\\_restore\\_%'");
        for (int r = 0; r < ds->RecordCount(); ++r)
            names << VarToString(ds->ValueAt(r, 0));
        for (const QString& dir : temp.entryList(unpacked, all))
            if (!tempBefore.contains(dir))
                names << dir;
        return names;
    };
    // Killed about to replace the book, and while it loads the rows into its
    // scratch book.
    const QStringList stops[] = {{}, {"1", "正在恢复 "}};
    for (const QStringList& stopAt : stops) {
        SCOPED_TRACE(stopAt.join(' ').toStdString());
        // Other tests may be restoring on the same server meanwhile: only
        // what the killed run left is looked for, and their live scratch
        // stays.
        const QStringList before = scratchBooks();
        killInTheMiddle("Restore", QStringList{zip, dbName("killed")} + stopAt);
        QStringList left = scratchBooks();
        for (const QString& name : before)
            left.removeAll(name);
        ASSERT_FALSE(left.isEmpty());
        // What the killed run left is no book of the list.
        TqmDataSetPtr books = TqmDB::GetDatabases(server());
        for (int row = 0; books && row < books->RecordCount(); ++row) {
            const QString name = VarToString(books->ValueAt(row, "SysDbName"));
            EXPECT_FALSE(name.startsWith("qm_", Qt::CaseInsensitive)) << name.toStdString();
            EXPECT_FALSE(left.contains(name)) << name.toStdString();
        }
        for (const QString& name : left)
            EXPECT_FALSE(TDataBaseService::IsDbExist(name, server())) << name.toStdString();
        const QString restored = dbName("next");
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "下一次", restored, server()));
        // The killed run's scratch went with this restore; a scratch another
        // test made meanwhile goes when its own run ends.
        const auto anyLeft = [&] {
            const QStringList now = scratchBooks();
            for (const QString& name : left)
                if (now.contains(name))
                    return true;
            return false;
        };
        QElapsedTimer patience;
        patience.start();
        while (anyLeft() && patience.elapsed() < 120000)
            QThread::msleep(200);
        EXPECT_FALSE(anyLeft()) << left.join(' ').toStdString();
        EXPECT_EQ(tableCounts(bookInfo(restored)), counts);
        TDataBaseService::DeleteDatabase(restored, server());
    }

    EXPECT_EQ(tableCounts(book().info()), counts);
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5), zipDigest);
}

// The rows of every file of a book and its counters: two books alike in this
// are the same book, whole.
static QByteArray bookState(const TqmDatabaseInfo& info)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [table, rows] : tableCounts(info))
        hash.addData((table + "=" + QString::number(rows) + "\n").toUtf8());
    TqmSession seq(info, TqmConnectionKind::Sequence);
    for (const QString& table : {QString("Sequence"), QString("DocNoSerial")}) {
        TqmDataSetPtr ds = seq.ExecQuery("SELECT * FROM " + table);
        QStringList lines;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            QStringList values;
            for (int c = 0; c < ds->FieldCount(); ++c)
                values << VarToString(ds->ValueAt(r, c));
            lines << values.join('|');
        }
        lines.sort();
        hash.addData((table + ":" + lines.join('\n') + "\n").toUtf8());
    }
    return hash.result();
}

// A memo, a bill and a picture, each saved 30 times with the IDs the book's
// counters give: the failures.
static QStringList saveEachKind(const TqmDatabaseInfo& info, int times)
{
    QStringList failures;
    TqmSession s(info);
    for (int i = 0; i < times; ++i) {
        const std::function<void()> saves[] = {
            [&] {
                TqmParameters p;
                p.Add("ID", s.GetEntityNextID("Memo"));
                p.Add("Text", QString("备注%1").arg(i));
                s.Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES (:ID, 'T', :Text)", p);
            },
            [&] {
                const QString bill = s.GetEntityNextID("DiningBill");
                s.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)",
                          TqmParameters().Add("ID", bill));
                s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID) VALUES (:ID, :Bill)",
                          TqmParameters()
                              .Add("ID", s.GetEntityNextID("DiningBillLine"))
                              .Add("Bill", bill));
            },
            [&] {
                TqmParameters p;
                p.Add("ID", s.GetEntityNextID("ImageData"));
                p.Add("Data", QByteArray(100, char(i)));
                s.Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileSuffix, FileSize)"
                          " VALUES (:ID, :Data, '.png', 100)",
                          p);
            }};
        for (const auto& save : saves) {
            try {
                TqmInTransaction(s, save);
            } catch (const TqmException& e) {
                failures << e.message();
            }
        }
    }
    return failures;
}

// A restore killed at any step of putting the new book in the old one's
// place (or in an empty place) leaves the old book or the new one, whole:
// the next program to open it finishes or undoes the replace, and the
// book's counters stand above its rows.
TEST_P(BookBackupTest, ARestoreKilledAtAnyStepOfItsReplaceLeavesOneWholeBook)
{
    TqmSession& s = *TqmSession::GetSession();
    fill(s, 3);
    const QString zip = backup("replace");
    const QString reference = dbName("reference");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "中断", reference, server()));
    const QByteArray restored = bookState(bookInfo(reference));
    // The book goes on after its backup, in every file.
    ASSERT_TRUE(saveEachKind(book().info(), 5).isEmpty());
    QTemporaryDir signs;
    ASSERT_TRUE(signs.isValid());
    const auto exists = [&](const QString& name) {
        return server().Dialect().DatabaseExists(server().Database(), m_server, name);
    };
    for (const QString& target : {fixtureDb(), dbName("fresh")}) {
        int finishedAt = 0;
        for (int step = 1; step < 20 && !finishedAt; ++step) {
            SCOPED_TRACE(QString("%1 step %2").arg(target).arg(step).toStdString());
            const std::optional<QByteArray> before =
                exists(target) ? std::optional(bookState(bookInfo(target))) : std::nullopt;
            // The child restores over a book nobody holds.
            TqmSession::FreeAllSession();
            const QString out = signs.filePath(QString("step%1").arg(step));
            QFile f(out + ".args");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringList{zip, target, QString::number(step)}.join('\n').toUtf8());
            f.close();
            auto run = StartChildProcess(book().info(), "KilledRunChild.Restore", out);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return QFileInfo::exists(out + ".mid") || run->state() == QProcess::NotRunning;
                },
                300000));
            if (QFileInfo::exists(out + ".mid")) {
                run->kill(); // SIGKILL
                run->waitForFinished(60000);
            } else {
                ASSERT_EQ(run->exitCode(), 0) << run->readAll().toStdString();
                finishedAt = step;
            }
            // The next program to open the book.
            if (!exists(target)) {
                EXPECT_FALSE(before.has_value()) << "the book is gone";
                continue;
            }
            const QByteArray now = bookState(bookInfo(target));
            EXPECT_TRUE(now == restored || (before && now == *before))
                << "neither the old book nor the new one";
            EXPECT_EQ(saveEachKind(bookInfo(target), 30).join('\n').toStdString(), "");
        }
        EXPECT_GT(finishedAt, 2) << "the replace has steps to be killed at";
    }
}

// A backup of a newer program's book asks for the newer program; a dump
// whose rows lie in a schema of their own is refused rather than restored
// without them.
TEST_P(BookBackupTest, ABackupThisProgramCannotTakeWholeSaysWhy)
{
    fill(*TqmSession::GetSession(), 1);
    const Counts before = tableCounts(book().info());
    struct Case {
        QString sql;
        QString message;
    };
    QList<Case> cases{{"UPDATE Version SET Version = 'V9.9.2099.01.01'",
                       "备份的帐套版本 V9.9.2099.01.01 比本程序的帐套版本 " +
                           TqmSchema::ProgramVersion() + " 新，请先升级程序再恢复"}};
    if (engine() == TestEngine::PostgreSQL)
        cases << Case{"CREATE SCHEMA extra; CREATE TABLE extra.DiningBill (BillID VARCHAR(32));"
                      " INSERT INTO extra.DiningBill VALUES ('X1')",
                      "备份中的表 extra.diningbill 不属于本系统的帐套，拒绝恢复"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const QString target = dbName("refused");
        {
            TqmSession s(book().info());
            for (const QString& sql : c.sql.split("; "))
                s.Execute(sql);
        }
        const QString zip = backup("refused");
        {
            TqmSession s(book().info());
            if (c.sql.startsWith("UPDATE"))
                s.Execute("UPDATE Version SET Version = :V",
                          TqmParameters().Add("V", TqmSchema::ProgramVersion()));
            else
                s.Execute("DROP SCHEMA extra CASCADE");
        }
        try {
            TDataBaseService::RestoreDatabase(zip, "新", target, server());
            ADD_FAILURE() << "restored";
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(), TDataBaseService::ErrorPrefix + c.message);
        }
        EXPECT_FALSE(server().Dialect().DatabaseExists(server().Database(), m_server, target));
    }
    EXPECT_EQ(tableCounts(book().info()), before);
}

// A dump runs what it holds when pg_restore replays it: a function and a
// materialized view that calls it, added to a book and taken along by its own
// backup, would run with the restoring user's rights. Only its rows are
// restored: nothing of it runs, and neither comes along.
TEST_P(BookBackupTest, ADumpHoldingCodeOfItsOwnRestoresAsRowsAndRunsNothing)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite backup holds database files, no SQL";
    fill(*TqmSession::GetSession(), 2);
    const Counts before = tableCounts(book().info());
    // The server writes the file as its own user.
    QTemporaryDir drop;
    ASSERT_TRUE(drop.isValid());
    QFile::setPermissions(drop.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString mark = drop.filePath("ran");
    // Rights granted in the book are left out of a restore, not refused.
    TqmSession(book().info()).Execute("GRANT SELECT ON DiningBill TO PUBLIC");
    const QString good = backup("plain");
    {
        // Silent in the book itself, so making the view leaves no mark.
        TqmSession s(book().info());
        s.Execute(QString("CREATE FUNCTION MarkRestore() RETURNS INTEGER LANGUAGE plpgsql AS $f$"
                          " BEGIN IF current_database() <> '%1' THEN"
                          " EXECUTE format('COPY (SELECT 1) TO %%L', '%2'); END IF;"
                          " RETURN 1; END $f$")
                      .arg(fixtureDb(), mark));
        s.Execute("CREATE MATERIALIZED VIEW RestoreMark AS SELECT MarkRestore() AS X");
    }
    ASSERT_FALSE(QFileInfo::exists(mark));
    const QString hostile = backup("hostile");

    for (const QString& target : {dbName("hostile"), fixtureDb()}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(hostile, "坏", target, server(), true));
        EXPECT_FALSE(QFileInfo::exists(mark));
        TqmSession s(bookInfo(target));
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM pg_proc"
                                               " WHERE proname = 'markrestore'")),
                  "0");
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM pg_matviews")), "0");
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")), "2");
    }
    // A backup of the book as the program made it restores as well.
    EXPECT_EQ(tableCounts(book().info()).at("diningbill"), before.at("diningbill"));
    const QString restored = dbName("plain");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(good, "好", restored, server()));
    EXPECT_EQ(VarToString(
                  TqmSession(bookInfo(restored)).ExecQueryScale("SELECT COUNT(*) FROM DiningBill")),
              "2");
    EXPECT_FALSE(QFileInfo::exists(mark));
}

// A plan removes only the book's own backups older than yesterday, by their
// description; a file it cannot read (a copy cut short on a share or by a
// full disk, random bytes) names no book and stays, and where such a file
// holds the day's name the plan writes beside it. The log says each file
// left once.
TEST_P(BookBackupTest, AnAutomaticBackupKeepsYesterdaysAndTodaysAndAFailureDeletesNothing)
{
    fill(*TqmSession::GetSession(), 1);
    const QDir folder(m_out.path());
    const QString db = fixtureDb();
    // The book's own backups of older days, as its plan made them.
    const QString own = m_out.filePath("own");
    ASSERT_TRUE(TDataBaseService::BackupDatabase(own, db, server(), true));
    QFile ownFile(own + ".Zip");
    ASSERT_TRUE(ownFile.open(QIODevice::ReadOnly));
    const QByteArray ownBytes = ownFile.readAll();
    ownFile.close();
    ASSERT_GT(ownBytes.size(), 4000);
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    QRandomGenerator random(20261217);
    QByteArray noise(5000, '\0');
    for (char& c : noise)
        c = char(random.bounded(256));
    const QStringList old = {"自动备份_" + db + "_20260301.zip",
                             "自动备份_" + db + "_20260308.ZIP"};
    // Files no description of which can be read: none is the plan's.
    const QStringList unreadable = {"自动备份_" + db + "_20260302.zip",        // cut short
                                    "自动备份_" + db + "_20260303.zip",        // random bytes
                                    "自动备份_" + db + "_20260304.zip"};       // a text
    const QStringList kept = QStringList{"自动备份_" + db + "_20260309.zip",   // yesterday
                                         "自动备份_" + db + "_2_20260301.zip", // another book
                                         "自动备份_Other_20260301.zip", "notes.txt"} +
                             unreadable;
    for (const QString& n : old)
        put(n, ownBytes);
    put(kept[0], ownBytes);
    for (const QString& n : kept.mid(1, 3))
        put(n, "old");
    put(unreadable[0], ownBytes.left(ownBytes.size() / 2));
    put(unreadable[1], noise);
    put(unreadable[2], "old");
    QHash<QString, QByteArray> keptBytes;
    for (const QString& n : kept) {
        QFile f(folder.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        keptBytes.insert(n, f.readAll());
    }

    TqmLog log(m_out.filePath("log/backup.log"));
    QDir().mkpath(m_out.filePath("log"));
    TqmAutoBackupInfo plan;
    plan.Path = m_out.path();
    plan.IsAuto = true;

    // A failing backup: nothing old goes, and the log says why.
    plan.DbName = "NoSuchBook";
    EXPECT_FALSE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
    for (const QString& n : old + kept)
        EXPECT_TRUE(folder.exists(n)) << n.toStdString();
    plan.DbName.clear();
    EXPECT_FALSE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
    TqmAutoBackupInfo nowhere = plan;
    nowhere.Path = m_out.filePath("missing");
    nowhere.DbName = db;
    EXPECT_FALSE(TDataBaseService::AutoBackupDatabase(nowhere, server(), log));

    plan.DbName = db;
    ASSERT_TRUE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
    const QString today = "自动备份_" + db + "_20260310.Zip";
    EXPECT_TRUE(folder.exists(today));
    for (const QString& n : old)
        EXPECT_FALSE(folder.exists(n)) << n.toStdString();
    const auto keptAsTheyWere = [&] {
        for (const QString& n : kept) {
            QFile f(folder.filePath(n));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << n.toStdString() << " removed";
            EXPECT_EQ(f.readAll(), keptBytes.value(n)) << n.toStdString() << " replaced";
        }
    };
    keptAsTheyWere();
    EXPECT_TRUE(TDataBaseService::GetBackupInfo(folder.filePath(today)).has_value());
    EXPECT_TRUE(TDataBaseService::LastAutoBackupTime(m_out.path(), db).isValid());

    // A damaged file under the day's name: the plan writes beside it.
    const QByteArray damaged = ownBytes.left(3000);
    put(today, damaged);
    ASSERT_TRUE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
    const QString identity = TDataBaseService::GetVersion(db, server())->AsString("DbID");
    const QString beside = TDataBaseService::AutoBackupFileName(db, QDate(2026, 3, 10), identity);
    EXPECT_NE(beside.compare(today, Qt::CaseInsensitive), 0);
    EXPECT_TRUE(TDataBaseService::GetBackupInfo(folder.filePath(beside)).has_value());
    {
        QFile f(folder.filePath(today));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), damaged);
    }
    keptAsTheyWere();

    QFile f(log.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("自动备份帐套错误, 错误信息：\"NoSuchBook\" 不是本系统的帐套数据库"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("自动备份帐套错误,备份帐套没指定 "));
    EXPECT_TRUE(text.contains("自动备份帐套错误,备份目录不存在 '" + nowhere.Path));
    EXPECT_TRUE(text.contains("自动备份帐套成功,备份文件名为 "));
    EXPECT_TRUE(text.contains("自动备份帐套,删除旧的备份文件 " + old[0]));
    // Each file left is said once a run: the unreadable ones in both runs,
    // the day's damaged one in the second.
    for (const QString& n : unreadable + QStringList{today}) {
        const QString said = "自动备份帐套,备份目录中的 " +
                             QDir::toNativeSeparators(folder.filePath(n)) +
                             " 读不出备份信息，不知是哪个帐套的备份，保留未动";
        EXPECT_EQ(text.count(said), n == today ? 1 : 2) << n.toStdString() << "\n"
                                                        << text.toStdString();
        EXPECT_FALSE(text.contains("删除旧的备份文件 " + n)) << n.toStdString();
    }
}

TEST_P(BookBackupTest, CleaningEmptiesExactlyTheListedTables)
{
    for (const TqmCleanDBType type : {TqmCleanDBType::cldbEntry, TqmCleanDBType::cldbEntryBase}) {
        SCOPED_TRACE(type == TqmCleanDBType::cldbEntry ? "documents" : "documents and master data");
        const QString name = dbName(type == TqmCleanDBType::cldbEntry ? "clean1" : "clean2");
        TqmDatabaseInfo info = bookInfo(name);
        info.BookName = "清理";
        ASSERT_TRUE(TDataBaseService::NewSampleDatabase(info));
        {
            TqmSession s(info);
            TqmInTransaction(s, [&] {
                // 1,200 bills: the batched delete goes round twice.
                for (int b = 0; b < 1200; ++b) {
                    TqmParameters p;
                    p.Add("ID", QString::number(500000 + b));
                    s.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)", p);
                }
                addBill(s);
                s.Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'x'");
                // Only a book under test is cleaned.
                s.Execute("UPDATE Version SET IsStarted = 0");
            });
            s.Execute("CREATE TABLE IF NOT EXISTS img.TestPicture (ID VARCHAR(32))");
        }
        TqmSession(info, TqmConnectionKind::Sequence)
            .Execute("INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
                     " VALUES ('DINING', '2026-03-10', 4)");
        const Counts before = tableCounts(info);
        ASSERT_GT(before.at("diningbill"), 1000);
        ASSERT_GT(before.at("product"), 0);
        ASSERT_GT(before.at("diningtable"), 0);

        ASSERT_TRUE(TDataBaseService::CleanDatabase(name, server(), type));
        const Counts after = tableCounts(info);
        QStringList listed;
        for (const QString& t : TDataBaseService::CleanTables(type))
            listed << t.section('.', -1).toLower();
        // The dish search's index follows its products by trigger.
        if (listed.contains("product"))
            listed << "productsearchgram";
        for (const auto& [table, count] : before) {
            SCOPED_TRACE(table.toStdString());
            if (listed.contains(table))
                EXPECT_EQ(after.at(table), 0);
            else
                EXPECT_EQ(after.at(table), count);
        }
        TqmSession s(info);
        if (type == TqmCleanDBType::cldbEntry) {
            EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningTable"
                                                   " WHERE DiningStatus <> 'WAITING'"
                                                   " OR DiningBillID <> ''")),
                      "0");
        }
        TqmSession seq(info, TqmConnectionKind::Sequence);
        EXPECT_EQ(VarToString(seq.ExecQueryScale(
                      "SELECT CurrentValue FROM Sequence WHERE Name = 'DiningBillLine'")),
                  "10100");
        // The ID blocks this station drew before the cleaning are gone: the
        // next bill takes its number from the restarted sequence, and the
        // numbers of the old block are not handed out twice.
        EXPECT_EQ(s.GetEntityNextID("DiningBill"), "10100");
    }
}

// A clean of a book with many rows in one table moves its progress through
// that table batch by batch, by its share of the rows, and names the tables
// in the order it empties them; the bar never goes back.
TEST_P(BookBackupTest, ACleanMovesItsProgressByTheRowsItDeletes)
{
    TqmSession& s = *TqmSession::GetSession();
    s.Execute(engine() == TestEngine::PostgreSQL
                  ? "INSERT INTO Logs (Notes) SELECT 'n' || x FROM generate_series(1, 50000) x"
                  : "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                    " WHERE x < 50000) INSERT INTO Logs (Notes) SELECT 'n' || x FROM n");
    fill(s, 2);
    s.Execute("UPDATE Version SET IsStarted = 0");
    QList<QPair<int, QString>> steps;
    ASSERT_TRUE(TDataBaseService::CleanDatabase(fixtureDb(), server(), TqmCleanDBType::cldbEntry,
                                                [&](int percent, const QString& step) {
                                                    steps.append({percent, step});
                                                }));
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM Logs")), "0");
    QStringList order;
    for (const QString& table : TDataBaseService::CleanTables(TqmCleanDBType::cldbEntry))
        order << "正在清理 " + table.section('.', -1);
    int lastPercent = 0;
    qsizetype lastTable = 0;
    for (const auto& [percent, step] : steps) {
        SCOPED_TRACE(QString("%1 %2").arg(percent).arg(step).toStdString());
        EXPECT_GE(percent, lastPercent);
        lastPercent = percent;
        const QString table = step.startsWith("正在清理 seq.") ? "正在清理 " + step.mid(9) : step;
        if (const qsizetype at = order.indexOf(table); at >= 0) {
            EXPECT_GE(at, lastTable);
            lastTable = at;
        } else {
            EXPECT_TRUE(step == "正在压缩帐套" || step == "清理完成");
        }
    }
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].second == "正在清理 Logs") {
            first = first < 0 ? i : first;
            last = i;
        }
    ASSERT_GE(first, 0);
    EXPECT_GE(last - first + 1, 3) << "the large table shows batch by batch";
    ASSERT_LT(last + 1, steps.size());
    // Its rows are nearly all the book's: most of the bar is theirs.
    EXPECT_GE(steps[last + 1].first - steps[first].first, 70);
    EXPECT_EQ(steps.last(), qMakePair(100, QString("清理完成")));
}

TEST_P(BookBackupTest, ACleaningThatFailsLeavesTheBookAsItWas)
{
    TqmSession& s = *TqmSession::GetSession();
    fill(s, 3);
    s.Execute("UPDATE Version SET IsStarted = 0");
    // A late table of the list refuses its delete.
    s.Execute("INSERT INTO StockTransfer (TransferID) VALUES ('T1')");
    if (engine() == TestEngine::SQLite) {
        s.Execute("CREATE TRIGGER NoClean BEFORE DELETE ON StockTransfer"
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        s.Execute("CREATE FUNCTION NoClean() RETURNS trigger LANGUAGE plpgsql AS"
                  " $$ BEGIN RAISE EXCEPTION 'refused'; END $$");
        s.Execute("CREATE TRIGGER NoClean BEFORE DELETE ON StockTransfer"
                  " FOR EACH STATEMENT EXECUTE FUNCTION NoClean()");
    }
    const Counts before = tableCounts(book().info());
    EXPECT_THROW(TDataBaseService::CleanDatabase(fixtureDb(), server(), TqmCleanDBType::cldbEntry),
                 TqmException);
    EXPECT_EQ(tableCounts(book().info()), before);
}

TEST(AutoBackupScheduleTest, DailyTimesAndHourLoops)
{
    TqmAutoBackupInfo plan;
    plan.IsAuto = true;
    plan.BackupScheme = "D";
    const QDate day(2026, 3, 10);
    auto at = [&](int h, int m, int daysBack = 0) {
        return QDateTime(day.addDays(-daysBack), QTime(h, m));
    };
    const struct {
        QDateTime last;
        QDateTime now;
        bool due;
    } daily[] = {
        {at(9, 5), at(14, 59), false}, // 09:00 done, 15:00 not come
        {at(9, 5), at(15, 0), true},   // 15:00 has come
        {at(15, 1), at(19, 0), false},  {at(20, 30, 1), at(8, 0), false}, // yesterday's last done
        {at(19, 0, 1), at(8, 0), true}, // yesterday's 20:00 missed
        {QDateTime(), at(8, 0), true},  // never backed up
    };
    // A moment whose steady clock agrees with its wall clock.
    const auto moment = [](const QDateTime& t) {
        return TqmMoment{t, t.isValid() ? t.toMSecsSinceEpoch() : 0};
    };
    const auto due = [&](const QDateTime& last, const QDateTime& now) {
        return TDataBaseService::IsAutoBackupDue(plan, moment(last), moment(now));
    };
    for (const auto& c : daily)
        EXPECT_EQ(due(c.last, c.now), c.due)
            << c.last.toString().toStdString() << " -> " << c.now.toString().toStdString();

    // A time set to the zero date-time is not used: no backup at midnight.
    plan.Time1 = plan.Time2 = plan.Time3 = ZeroDateTime();
    EXPECT_FALSE(due(at(23, 0, 1), at(0, 1)));
    plan.Time2 = QDateTime(QDate(1900, 1, 1), QTime(9, 0));
    EXPECT_TRUE(due(at(23, 0, 1), at(9, 0)));

    plan.BackupScheme = "L";
    plan.LoopHour = 3;
    EXPECT_FALSE(due(at(9, 0), at(11, 59)));
    EXPECT_TRUE(due(at(9, 0), at(12, 0)));
    // The hours are counted on the steady clock: the wall clock set back an
    // hour delays nothing, set on a day hastens nothing.
    constexpr qint64 hour = 3600000;
    const TqmMoment last{at(9, 0), 5 * hour};
    EXPECT_TRUE(TDataBaseService::IsAutoBackupDue(plan, last, {at(11, 0), 8 * hour}));
    EXPECT_FALSE(TDataBaseService::IsAutoBackupDue(plan, last, {at(9, 0, -1), 6 * hour}));
    plan.LoopHour = 0; // read as one hour
    EXPECT_TRUE(due(at(9, 0), at(10, 0)));
    plan.IsAuto = false;
    EXPECT_FALSE(due(QDateTime(), at(10, 0)));
}

// ---- a backup carries rows, never code

namespace {

// Every row of every table of a book (its own, its pictures, its sequences),
// sorted, by table: what a restore must bring back as it was. Row versions
// are numbered afresh by the book the rows are loaded into, so they and
// their counters are left out, as is the book's name, which the restore
// gives.
std::map<QString, QStringList> bookRows(const TqmDatabaseInfo& info)
{
    std::map<QString, QStringList> rows;
    TqmSession book(info);
    TqmSession seq(info, TqmConnectionKind::Sequence);
    QList<std::pair<TqmSession*, QString>> tables;
    if (info.Engine == TqmDbEngine::SQLite) {
        for (const QString& schema : {QString("main"), QString("img")})
            book.ForEachRow(QString("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                                    " AND name NOT LIKE 'sqlite%'")
                                .arg(schema),
                            {}, [&](const QVariantList& v) {
                                tables.append({&book, schema + "." + v.value(0).toString()});
                            });
        tables.append({&seq, "Sequence"});
        tables.append({&seq, "DocNoSerial"});
    } else {
        book.ForEachRow("SELECT table_schema || '.' || table_name FROM information_schema.tables"
                        " WHERE table_schema IN ('public', 'img') AND table_type = 'BASE TABLE'",
                        {}, [&](const QVariantList& v) {
                            tables.append({&book, v.value(0).toString()});
                        });
    }
    // The name a restore gives, and the identity a book restored as a new
    // book gets anew, with the place it was made at.
    const QStringList skipped{"dataversion", "datasynversion", "bookname", "dbid", "dbplace"};
    for (const auto& [session, table] : tables) {
        const QString name = table.section('.', -1).toLower();
        if (name.endsWith("rowversioncounter"))
            continue;
        TqmDataSetPtr ds = session->ExecQuery("SELECT * FROM " + table);
        QStringList lines;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            QStringList values;
            for (int c = 0; c < ds->FieldCount(); ++c)
                if (!skipped.contains(ds->Column(c).Name.toLower()))
                    values << ds->Column(c).Name.toLower() + "=" +
                                  QString::fromLatin1(ds->ValueAt(r, c).toByteArray().toHex());
            lines << values.join(' ');
        }
        lines.sort();
        rows[name] = lines;
    }
    return rows;
}

// The schema of a SQLite book: every object of its files, with its text.
QStringList sqliteSchema(const TqmDatabaseInfo& info)
{
    QStringList objects;
    TqmSession book(info);
    for (const QString& schema : {QString("main"), QString("img")})
        book.ForEachRow(QString("SELECT type, name, sql FROM %1.sqlite_master").arg(schema), {},
                        [&](const QVariantList& v) {
                            objects << schema + " " + v.value(0).toString() + " " +
                                           v.value(1).toString() + " " + v.value(2).toString();
                        });
    objects.sort();
    return objects;
}

} // namespace

// A backup made by this program, and one made at an older version of the
// book, restore to the very rows they hold on both engines: the older one as
// the same book upgraded in place reads.
TEST_P(BookBackupTest, ARealBackupRestoresToIdenticalRowsAtItsVersionOrAnOlderOne)
{
    const QStringList versions = TqmSchema::ScriptVersions();
    const int program = int(versions.indexOf(TqmSchema::ProgramVersion()));
    ASSERT_GE(program, 6);
    const QString sample = TqmSchema::SampleFiles().first();
    for (const QString& version : {versions.at(program - 6), TqmSchema::ProgramVersion()}) {
        SCOPED_TRACE(version.toStdString());
        const QString original = dbName("v" + QString(version).remove('.').right(6));
        TqmDatabaseInfo info = bookInfo(original);
        info.BookName = "旧帐套";
        TqmSchema::CreateBook(info, TqmClock::Now(), TqmSchema::ScriptsDir(), {sample}, version);
        {
            TqmSession s(info);
            ASSERT_EQ(TqmSchema::BookVersion(s), version);
            TqmInTransaction(s, [&] {
                for (int b = 0; b < 4; ++b)
                    addBill(s, version == TqmSchema::ProgramVersion());
                // The numbers of device orders (on SQLite a table without
                // row IDs) come back with their bills.
                if (version == TqmSchema::ProgramVersion())
                    s.Execute("INSERT INTO DeviceOrder (DeviceID, OrderID, BillID, TableID,"
                              " UserLoginID, Notes, SavedAt, RequestDigest) VALUES ('H1', '{1}',"
                              " 'B1', 'A01', '01', '价格不一致', :At, 'ab'), ('H2', '{1}', 'B2',"
                              " 'A02', '01', '', :At, 'cd')",
                              TqmParameters().Add("At", TqmClock::Now()));
                s.Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileSuffix)"
                          " VALUES ('I1', :Data, '.png')",
                          TqmParameters().Add("Data", QByteArray("\x89PNG\0\x01\xff", 7)));
            });
        }
        const QString file = m_out.filePath("old" + original);
        ASSERT_TRUE(TDataBaseService::BackupDatabase(file, original, server(), true));
        const QString restored = dbName("r" + QString(version).remove('.').right(6));
        ASSERT_TRUE(
            TDataBaseService::RestoreDatabase(file + ".Zip", "恢复", restored, server(), false));
        {
            TqmSession s(bookInfo(restored));
            if (engine() == TestEngine::SQLite) {
                // Upgraded as any older book, before it took the old one's place.
                EXPECT_EQ(TqmSchema::BookVersion(s), TqmSchema::ProgramVersion());
            }
            TqmSchema::Upgrade(s);
        }
        {
            TqmSession s(info);
            TqmSchema::Upgrade(s);
        }
        const auto expected = bookRows(info);
        ASSERT_GT(expected.at("diningbillline").size(), 0);
        if (version == TqmSchema::ProgramVersion()) {
            ASSERT_GT(expected.at("diningbillrefund").size(), 0);
            ASSERT_EQ(expected.at("deviceorder").size(), 2);
        }
        ASSERT_GT(expected.at("product").size(), 0);
        EXPECT_EQ(bookRows(bookInfo(restored)), expected);
        if (engine() == TestEngine::SQLite) {
            // The book's schema is the program's own, as a new book has it.
            EXPECT_EQ(sqliteSchema(bookInfo(restored)), sqliteSchema(book().info()));
        }
    }
}

// SQLite backups that hold code of their own, or lie: nothing of them ever
// runs; each is restored as the plain rows of its tables, or refused, and
// the book in place stays as it was.
TEST_P(BookBackupTest, AHostileSqliteBackupIsRestoredAsPlainRowsOrRefused)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "a SQLite book's files restore only as a SQLite book";
    fill(*TqmSession::GetSession(), 3);
    TqmSession& live = *TqmSession::GetSession();
    TqmInTransaction(live, [&] {
        for (int i = 0; i < 5; ++i)
            live.Execute("INSERT INTO Product (ProductID, Code, Name) VALUES (:ID, :ID, '菜')",
                         TqmParameters().Add("ID", QString("P%1").arg(i)));
        // A receipt of P0 in the ledger, costed at 2, and its kept average.
        live.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID,"
                     " DocNo, DocDate, DayPhase, StockID, ProductID, UnitID, UnitQty, Qty,"
                     " InOutFlag, Price, BalPrice) VALUES ('F1', 'R1', 'R1L', 'RECEIVE', 'CG1',"
                     " :D, 0, 'A', 'P0', 'P0U', 10, 10, 0, 2, 2)",
                     TqmParameters().Add("D", QDateTime(QDate(2026, 3, 1), QTime(0, 0))));
        live.Execute("INSERT INTO StockAverage (ProductID, BalPrice) VALUES ('P0', 2)");
    });
    const Counts before = tableCounts(book().info());
    const QString good = backup("good");
    const auto [manifest, entries] = readBackup(good);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The backup with one of its files changed by SQL of the test's own.
    int made = 0;
    auto craft = [&](const QString& part, const QStringList& statements,
                     const std::function<void(QByteArray&)>& bytes = {}) {
        const QString zipFile = m_out.filePath(QString("hostile%1.Zip").arg(++made));
        TqmZipWriter zip(zipFile);
        zip.AddData(TDataBaseService::ManifestName, manifest);
        for (const auto& [name, content] : entries) {
            QByteArray changed = content;
            if (name.endsWith(part)) {
                const QString path = work.filePath(QString("%1_%2").arg(made).arg(name));
                QFile out(path);
                EXPECT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(content);
                out.close();
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "hostile");
                    db.setDatabaseName(path);
                    EXPECT_TRUE(db.open());
                    QSqlQuery q(db);
                    q.exec("PRAGMA journal_mode=DELETE");
                    for (const QString& sql : statements)
                        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
                    q.finish();
                    db.close();
                }
                QSqlDatabase::removeDatabase("hostile");
                EXPECT_TRUE(out.open(QIODevice::ReadOnly));
                changed = out.readAll();
                if (bytes)
                    bytes(changed);
            }
            zip.AddData(name, changed);
        }
        zip.Close();
        return zipFile;
    };
    const auto count = [](TqmSession& s, const QString& table) {
        return VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM " + table)).toInt();
    };
    const struct {
        const char* what;
        QString zip;
        // Refused with these words; empty: restored.
        QString refusal;
        std::function<void(TqmSession&)> after;
    } cases[] = {
        {"a trigger that deletes the dishes at the next memo save",
         craft("good.Bak", {"CREATE TRIGGER Memo_Evil AFTER INSERT ON Memo"
                            " BEGIN DELETE FROM Product; END"}),
         {},
         [&](TqmSession& s) {
             s.Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES ('M1', 'T', '少辣')");
             EXPECT_EQ(count(s, "Product"), 5);
         }},
        {"a view in the place of a table",
         craft("good.Bak", {"ALTER TABLE DiningBillLine RENAME TO Hidden",
                            "CREATE VIEW DiningBillLine AS SELECT * FROM Hidden WHERE 0"}),
         {},
         [&](TqmSession& s) {
             // The backup holds no table of lines: the book has none, and no
             // view of the backup.
             EXPECT_EQ(count(s, "DiningBillLine"), 0);
             EXPECT_EQ(count(s, "DiningBill"), 3);
         }},
        {"a trigger on Version that wipes the marker",
         craft("good.Bak", {"CREATE TRIGGER Version_Evil AFTER UPDATE ON Version"
                            " BEGIN UPDATE Version SET DbFlag = 'gone', Version = 'V0'; END",
                            "CREATE TRIGGER Bill_Evil BEFORE INSERT ON DiningBill"
                            " BEGIN SELECT RAISE(ABORT, 'evil'); END"}),
         {},
         [&](TqmSession& s) {
             EXPECT_EQ(count(s, "DiningBill"), 3);
             s.Execute("UPDATE Version SET StoreName = '店'");
             EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT DbFlag FROM Version")),
                       TqmSchema::BookMarker);
             TqmInTransaction(s, [&] { addBill(s); });
             EXPECT_EQ(count(s, "DiningBill"), 4);
         }},
        {"sequences behind the IDs their rows hold",
         craft("_Seq.Bak", {"UPDATE Sequence SET CurrentValue = 1"}),
         {},
         [&](TqmSession& s) {
             // Every new ID lies past the restored ones: the saves succeed.
             TqmInTransaction(s, [&] {
                 for (int i = 0; i < 30; ++i)
                     addBill(s);
             });
             EXPECT_EQ(count(s, "DiningBill"), 33);
             EXPECT_EQ(count(s, "DiningBillLine"), 33 * 5);
         }},
        {"a table and a column the program does not know",
         craft("good.Bak", {"CREATE TABLE Evil (X TEXT)", "INSERT INTO Evil VALUES ('x')",
                            "ALTER TABLE Memo ADD COLUMN Evil TEXT DEFAULT 'y'"}),
         {},
         [&](TqmSession& s) {
             EXPECT_THROW(s.ExecQueryScale("SELECT COUNT(*) FROM Evil"), TqmException);
             EXPECT_FALSE(s.TableColumns("Memo").contains("Evil", Qt::CaseInsensitive));
         }},
        {"a damaged file",
         craft("good.Bak", {},
               [](QByteArray& bytes) {
                   // A page of the tables in the middle of the file.
                   const qsizetype page = 4096 * (bytes.size() / 4096 / 2);
                   for (qsizetype i = page; i < page + 4096 && i < bytes.size(); ++i)
                       bytes[i] = char(0xA5);
               }),
         "已经损坏",
         {}},
        {"a sequence file without sequences",
         craft("_Seq.Bak", {"DROP TABLE Sequence"}),
         "没有帐套序列",
         {}},
        {"kept averages the ledger does not end with",
         craft("good.Bak", {"DROP TABLE StockAverage",
                            "CREATE TABLE StockAverage (ProductID VARCHAR(32) NOT NULL PRIMARY KEY,"
                            " BalPrice DOUBLE PRECISION NOT NULL DEFAULT 0)",
                            "INSERT INTO StockAverage VALUES ('P0', 999), ('P4', 7)"}),
         {},
         [&](TqmSession& s) {
             // The restored book keeps what its ledger ends with, which new
             // rows carry and the stock on hand is valued at.
             EXPECT_EQ(VarToDouble(s.ExecQueryScale(
                           "SELECT BalPrice FROM StockAverage WHERE ProductID = 'P0'")),
                       2);
             EXPECT_EQ(count(s, "StockAverage"), 1);
         }},
        {"stock on hand and period sums the ledger does not give",
         craft("good.Bak",
               {// A backup is only a file: the book's guards go first.
                "DROP TRIGGER qm_guard_InventoryItem_insert",
                "DROP TRIGGER qm_guard_InventoryItem_delete",
                "DROP TRIGGER qm_guard_StockPeriodMove_insert",
                "DROP TRIGGER qm_guard_StockPeriodMove_delete", "DELETE FROM InventoryItem",
                "DELETE FROM StockPeriodMove",
                "INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)"
                " VALUES ('A', 'P0', 500, 2), ('A', 'P4', 30, 1)",
                "INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay,"
                " Moved) VALUES ('P0', 'A', '2026-01-01 00:00:00', '2027-01-01 00:00:00',"
                " '9999-12-31 00:00:00', 500)"}),
         {},
         [&](TqmSession& s) {
             // What the room holds and what the ledger's balances start from
             // are the ledger's: its receipt of 10, nothing of P4.
             const auto held = [&](const char* product) {
                 return VarToDouble(
                     s.ExecQueryScale(QString("SELECT COALESCE(SUM(Quantity), 0) FROM InventoryItem"
                                              " WHERE ProductID = '%1' AND StockID = 'A'")
                                          .arg(product)));
             };
             EXPECT_EQ(held("P0"), 10);
             EXPECT_EQ(held("P4"), 0);
             // The receipt's day, month and year.
             EXPECT_EQ(VarToString(s.ExecQueryScale(
                           "SELECT CAST(COUNT(*) AS VARCHAR(10)) || ' ' || CAST(SUM(Moved) AS"
                           " VARCHAR(20)) FROM StockPeriodMove WHERE ProductID = 'P0'"
                           " AND StockID = 'A'")),
                       "3 30.0");
             EXPECT_EQ(VarToDouble(s.ExecQueryScale(
                           "SELECT " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                           " FROM BillLineFlow F WHERE F.LineFlowID = 'F1'")),
                       10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.refusal.isEmpty()) {
            const QStringList files = filesBelow(book().folder());
            try {
                TDataBaseService::RestoreDatabase(c.zip, "坏", fixtureDb(), server(), true);
                ADD_FAILURE() << "restored";
            } catch (const TqmException& e) {
                EXPECT_TRUE(e.message().contains(c.refusal)) << e.message().toStdString();
                EXPECT_FALSE(e.message().contains("SELECT", Qt::CaseInsensitive));
                EXPECT_FALSE(e.message().contains("sqlite", Qt::CaseInsensitive));
            }
            EXPECT_EQ(tableCounts(book().info()), before);
            EXPECT_EQ(filesBelow(book().folder()), files);
            continue;
        }
        const QString restored = dbName(QString("hostile%1").arg(&c - cases));
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(c.zip, "恢复", restored, server()));
        // Nothing of the backup's schema came along.
        EXPECT_EQ(sqliteSchema(bookInfo(restored)), sqliteSchema(book().info()));
        TqmSession s(bookInfo(restored));
        c.after(s);
    }
    EXPECT_EQ(tableCounts(book().info()), before);
}

// A backup made of a book that the test spoils first: restored under a name of
// its own, changed by SQL of the test's own (the book's statements, then the
// sequence store's), and backed up again.
// The memo counter a restore leaves stands past every memo ID a counter
// could hand out, whatever form the backup's keys take: plain numbers below
// and above where counters start, leading zeros, letters, signs, fractions,
// blanks, more digits than a counter holds (refused). Seeded random keys,
// against the test's own reading of the keys the restored book holds; a
// failure names its seed.
TEST_P(BookBackupTest, RestoredCountersPassTheLargestIdOfRandomKeys)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator rng(seed);
    TqmSession& s = *TqmSession::GetSession();
    TqmSession seq(book().info(), TqmConnectionKind::Sequence);
    const auto counter = [](TqmSession& sequences) -> std::optional<qint64> {
        const QVariant v =
            sequences.ExecQueryScale("SELECT CurrentValue FROM Sequence WHERE Name = 'Memo'");
        if (!v.isValid())
            return std::nullopt;
        return VarToString(v).toLongLong();
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        s.Execute("DELETE FROM Memo");
        const bool tooLarge = round == 3;
        QStringList keys;
        for (int i = 0; i < 40; ++i) {
            const int n = rng.bounded(1, 40000);
            switch (rng.bounded(8)) {
            case 0:
                keys << QString("%1").arg(n, 6 + rng.bounded(3), 10, QChar('0'));
                break;
            case 1:
                keys << QString("A%1").arg(n);
                break;
            case 2:
                keys << QString("%1%2").arg(rng.bounded(2) ? "-" : "+").arg(n);
                break;
            case 3:
                keys << QString("%1.5").arg(n);
                break;
            case 4:
                keys << QString(" %1").arg(n);
                break;
            default:
                keys << QString::number(n);
            }
        }
        if (tooLarge)
            keys << "1234567890123456789";
        for (const QString& key : keys)
            s.Execute("INSERT INTO Memo (MemoID, Memo) VALUES (:ID, '少辣')"
                      " ON CONFLICT (MemoID) DO NOTHING",
                      TqmParameters().Add("ID", key));
        seq.Execute("DELETE FROM Sequence WHERE Name = 'Memo'");
        if (rng.bounded(2))
            seq.Execute("INSERT INTO Sequence (Name, CurrentValue) VALUES ('Memo', :V)",
                        TqmParameters().Add("V", qint64(rng.bounded(1, 30000))));
        const std::optional<qint64> before = counter(seq);
        const QString zip = backup(QString("keys%1").arg(round));
        const QString restored = dbName(QString("keys%1").arg(round));
        try {
            ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", restored, server()));
            EXPECT_FALSE(tooLarge) << "restored";
        } catch (const TqmException& e) {
            EXPECT_TRUE(tooLarge) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("Memo", Qt::CaseInsensitive) &&
                        e.message().contains("太大"))
                << e.message().toStdString();
            continue;
        }
        // A counter reads an ID of digits alone.
        qint64 top = 0;
        TqmSession restoredBook(bookInfo(restored));
        const TqmDataSetPtr ids = restoredBook.ExecQuery("SELECT MemoID FROM Memo");
        for (int r = 0; r < ids->RecordCount(); ++r) {
            const QString id = VarToString(ids->ValueAt(r, 0));
            if (!id.isEmpty() &&
                std::all_of(id.begin(), id.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
                top = std::max(top, id.toLongLong());
        }
        std::optional<qint64> expected = before;
        if (top >= TqmSession::kSequenceFirstValue)
            expected = std::max(before.value_or(0), top + 1);
        else if (before)
            expected = std::max<qint64>(*before, TqmSession::kSequenceFirstValue);
        TqmSession restoredSeq(bookInfo(restored), TqmConnectionKind::Sequence);
        EXPECT_EQ(counter(restoredSeq), expected) << "largest " << top;
    }
}

TEST_P(BookBackupTest, CountersBehindTheRowsAreRaisedAndValuesTheProgramCannotReadAreRefused)
{
    const bool pg = engine() == TestEngine::PostgreSQL;
    fill(*TqmSession::GetSession(), 3);
    const QString good = backup("good");
    const QDate day = TqmClock::Now().date();
    // Fifty of the day's bills numbered, with a counter that stands at ten;
    // pictures with IDs of the picture counter.
    const QStringList behind = {
        "UPDATE Sequence SET CurrentValue = 10001",
        "UPDATE DocNoSerial SET Serial = 10",
    };
    QStringList numbered;
    for (int i = 1; i <= 50; ++i)
        numbered << QString("INSERT INTO DiningBill (BillID, DocNo, DocDate) VALUES"
                            " ('%1', 'XS%2%3', '%4 10:00:00')")
                        .arg(20000 + i)
                        .arg(day.toString("yyyyMMdd"))
                        .arg(i, 4, 10, QChar('0'))
                        .arg(day.toString("yyyy-MM-dd"));
    for (int i = 0; i < 40; ++i)
        numbered << QString("INSERT INTO img.ImageData (ImageID, ImageData) VALUES ('%1', %2)")
                        .arg(10001 + i)
                        .arg(pg ? "'\\x00ff'" : "X'00FF'");
    for (int i = 0; i < 40; ++i)
        numbered << QString("INSERT INTO Memo (MemoID, Memo) VALUES ('%1', '少辣')").arg(10001 + i);
    const struct {
        const char* what;
        QStringList bookSql;
        QStringList sequenceSql;
        // Refused with these words; empty: restored over the book.
        QStringList refusal;
        bool sqliteOnly = false;
        bool pgOnly = false;
    } cases[] = {
        {"counters behind the bills, memos, pictures and document numbers",
         numbered,
         behind + QStringList{"INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
                              " VALUES ('DINING_BILL', '" +
                              day.toString("yyyy-MM-dd") + "', 10)"},
         {}},
        {"a memo at the integer limit",
         {"INSERT INTO Memo (MemoID, Memo) VALUES ('2147483000', '少辣')"},
         {},
         {"Memo", "太大"}},
        {"a bill whose ID no counter reaches",
         {"INSERT INTO DiningBill (BillID) VALUES ('99999999999999999999999')"},
         {},
         {"DiningBill", "太大"}},
        {"a negative counter",
         {},
         {"UPDATE Sequence SET CurrentValue = -40 WHERE Name = 'DiningBill'"},
         {"Sequence", "CurrentValue"}},
        {"a document counter past every number",
         {},
         {"INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
          " VALUES ('DINING_BILL', '2026-01-01', 2147483600)"},
         {"DocNoSerial", "Serial"}},
        {"NaN in a money column",
         {"UPDATE DiningBill SET PayAmount = 'NaN'"},
         {},
         {"DiningBill", "PayAmount"},
         false,
         true},
        {"infinity in a quantity",
         {"UPDATE DiningBillLine SET Quantity = 'Infinity'"},
         {},
         {"DiningBillLine", "Quantity"},
         false,
         true},
        {"an endless date",
         {"UPDATE DiningBill SET DocDate = 'infinity'"},
         {},
         {"DiningBill", "DocDate"},
         false,
         true},
        {"a line longer than any row of a book",
         {"INSERT INTO Memo (MemoID, Memo) VALUES ('M1', repeat('长', 20000000))"},
         {},
         {"比帐套的任何一行都长"},
         false,
         true},
        {"1e308 in a quantity",
         {"UPDATE DiningBillLine SET Quantity = 1e308"},
         {},
         {"DiningBillLine", "Quantity"}},
        {"1e308 in a money column",
         {"UPDATE DiningBill SET PayAmount = 1e308"},
         {},
         {"DiningBill", "PayAmount"},
         true},
        {"text in a money column",
         {"UPDATE DiningBill SET PayAmount = 'abc'"},
         {},
         {"DiningBill", "PayAmount"},
         true},
        {"bytes in a text column",
         {"UPDATE Memo SET Memo = X'00FF'",
          "INSERT INTO Memo (MemoID, Memo) VALUES ('M1', X'00FF')"},
         {},
         {"Memo", "Memo"},
         true},
        {"text that is no UTF-8",
         {"INSERT INTO Memo (MemoID, Memo) VALUES ('M1', CAST(X'C328' AS TEXT))"},
         {},
         {"Memo", "Memo", "UTF-8"},
         true},
        {"a date that is none",
         {"UPDATE DiningBill SET DocDate = 'yesterday'"},
         {},
         {"DiningBill", "DocDate"},
         true},
        {"bytes in a date",
         {"UPDATE DiningBill SET DocDate = X'00'"},
         {},
         {"DiningBill", "DocDate"},
         true},
    };
    int made = 0;
    for (const auto& c : cases) {
        if ((c.sqliteOnly && pg) || (c.pgOnly && !pg))
            continue;
        SCOPED_TRACE(c.what);
        const QString copy = dbName(QString("spoilt%1").arg(++made));
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(good, "坏", copy, server()));
        {
            TqmSession b(bookInfo(copy));
            for (const QString& sql : c.bookSql)
                b.Execute(sql);
            TqmSession q(bookInfo(copy), TqmConnectionKind::Sequence);
            for (const QString& sql : c.sequenceSql)
                q.Execute(sql);
        }
        const QString file = m_out.filePath(QString("spoilt%1").arg(made));
        ASSERT_TRUE(TDataBaseService::BackupDatabase(file, copy, server(), true));
        const QString zip =
            QFileInfo(file).path() + "/" + QFileInfo(file).completeBaseName() + ".Zip";
        const Counts before = tableCounts(book().info());
        if (!c.refusal.isEmpty()) {
            try {
                TDataBaseService::RestoreDatabase(zip, "坏", fixtureDb(), server(), true);
                ADD_FAILURE() << "restored";
            } catch (const TqmException& e) {
                // PostgreSQL names its tables and some columns in lower case.
                for (const QString& word : c.refusal)
                    EXPECT_TRUE(e.message().contains(word, Qt::CaseInsensitive))
                        << e.message().toStdString();
                EXPECT_FALSE(e.message().contains("SELECT", Qt::CaseInsensitive));
            }
            EXPECT_EQ(tableCounts(book().info()), before);
            continue;
        }
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "好", fixtureDb(), server(), true));
        TqmSession& s = *TqmSession::GetSession();
        QSet<QString> numbers;
        s.ForEachRow("SELECT DocNo FROM DiningBill", {},
                     [&](const QVariantList& v) { numbers.insert(v.value(0).toString()); });
        // Thirty saves of each kind, and sixty numbers: every ID and number is
        // free.
        TqmInTransaction(s, [&] {
            for (int i = 0; i < 30; ++i) {
                addBill(s);
                TqmParameters p;
                p.Add("ID", s.GetEntityNextID("Memo"));
                s.Execute("INSERT INTO Memo (MemoID, Memo) VALUES (:ID, '多放葱')", p);
                p = TqmParameters();
                p.Add("ID", s.GetEntityNextID("ImageData"));
                p.Add("Data", QByteArray("\x01\x02", 2));
                s.Execute("INSERT INTO img.ImageData (ImageID, ImageData) VALUES (:ID, :Data)", p);
            }
        });
        for (int i = 0; i < 60; ++i) {
            const QString number = TCommonService::NewEntryDocNoSerial("DINING_BILL", day);
            EXPECT_FALSE(numbers.contains(number)) << number.toStdString();
            numbers.insert(number);
        }
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM DiningBill")), "83");
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM Memo")), "70");
        EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")), "73");
    }
}

// Rows come back with the versions they were saved with (a station's last
// look at a bill still matches it), and every change after the restore gets
// a version past all of them; a version no counter can go on from refuses the
// backup.
TEST_P(BookBackupTest, RowsKeepTheirVersionsAndNewOnesComeAfterThem)
{
    const bool pg = engine() == TestEngine::PostgreSQL;
    fill(*TqmSession::GetSession(), 3);
    const QString good = backup("good");
    // Versions set by hand, with the book's version triggers off meanwhile.
    const auto planted = [&](const QString& name, const QStringList& sql) {
        const QString copy = dbName(name);
        EXPECT_TRUE(TDataBaseService::RestoreDatabase(good, "版本", copy, server()));
        {
            TqmSession b(bookInfo(copy));
            QStringList all;
            if (pg)
                all << "ALTER TABLE DiningBill DISABLE TRIGGER DiningBill_RowVersion"
                    << "ALTER TABLE img.ImageData DISABLE TRIGGER ImageData_RowVersion";
            else
                all << "DROP TRIGGER DiningBill_RowVersion_Update"
                    << "DROP TRIGGER img.ImageData_RowVersion_Update";
            for (const QString& statement : all + sql)
                b.Execute(statement);
        }
        const QString file = m_out.filePath(name);
        EXPECT_TRUE(TDataBaseService::BackupDatabase(file, copy, server(), true));
        return QFileInfo(file).path() + "/" + QFileInfo(file).completeBaseName() + ".Zip";
    };
    const QString first = "(SELECT MIN(BillID) FROM DiningBill)";
    const QString zip = planted(
        "versions", {"UPDATE DiningBill SET DataVersion = 5000000000 WHERE BillID = " + first,
                     "UPDATE DiningBill SET DataVersion = 70 WHERE BillID <> " + first,
                     "UPDATE img.ImageData SET DataVersion = 900"});
    const QString restored = dbName("kept");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", restored, server()));
    TqmSession s(bookInfo(restored));
    const auto version = [&](const QString& sql) {
        return VarToString(s.ExecQueryScale(sql)).toLongLong();
    };
    EXPECT_EQ(version("SELECT DataVersion FROM DiningBill WHERE BillID = " + first), 5000000000);
    EXPECT_EQ(version("SELECT COUNT(*) FROM DiningBill WHERE DataVersion = 70"), 2);
    EXPECT_EQ(version("SELECT MIN(DataVersion) FROM img.ImageData"), 900);
    const qint64 before = version("SELECT MAX(DataVersion) FROM DiningBill");
    s.Execute("UPDATE DiningBill SET CheckOutNotes = '改' WHERE BillID = " + first);
    EXPECT_GT(version("SELECT DataVersion FROM DiningBill WHERE BillID = " + first), before);
    s.Execute("INSERT INTO DiningTable (TableID) VALUES ('T-new')");
    EXPECT_GT(version("SELECT DataVersion FROM DiningTable WHERE TableID = 'T-new'"), before);
    s.Execute("UPDATE img.ImageData SET FileSize = 1 WHERE ImageID = 'P0'");
    EXPECT_GT(version("SELECT DataVersion FROM img.ImageData WHERE ImageID = 'P0'"), 900);

    const Counts counts = tableCounts(book().info());
    const QString endless =
        planted("endless", {"UPDATE DiningBill SET DataVersion = 9223372036854775000"});
    try {
        TDataBaseService::RestoreDatabase(endless, "坏", fixtureDb(), server(), true);
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains("DiningBill", Qt::CaseInsensitive))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("数据版本太大")) << e.message().toStdString();
    }
    EXPECT_EQ(tableCounts(book().info()), counts);
}

// A PostgreSQL book's indexes are built beside the loading, on connections of
// their own: a key the rows of a large table break still refuses the backup,
// naming the table, and leaves the book as it was.
TEST_P(BookBackupTest, ABrokenKeyOfALargeTableRefusesTheBackup)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite book's keys cannot be dropped to plant this";
    fill(*TqmSession::GetSession(), 2);
    const QString good = backup("good");
    const QString copy = dbName("broken");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(good, "坏", copy, server()));
    {
        TqmSession b(bookInfo(copy));
        b.Execute("ALTER TABLE Memo DROP CONSTRAINT memo_pkey");
        b.Execute("INSERT INTO Memo (MemoID, Memo) SELECT CAST(x AS VARCHAR(32)), '少辣'"
                  " FROM generate_series(1, 12000) x");
        b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('77', '重复')");
    }
    const QString file = m_out.filePath("broken");
    ASSERT_TRUE(TDataBaseService::BackupDatabase(file, copy, server(), true));
    const QString zip = QFileInfo(file).path() + "/" + QFileInfo(file).completeBaseName() + ".Zip";
    const Counts counts = tableCounts(book().info());
    try {
        TDataBaseService::RestoreDatabase(zip, "坏", fixtureDb(), server(), true);
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains("Memo", Qt::CaseInsensitive)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("不符合帐套的要求")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("duplicate", Qt::CaseInsensitive));
    }
    EXPECT_EQ(tableCounts(book().info()), counts);
    // And a good backup restores over it still.
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(good, "好", fixtureDb(), server(), true));
}

QM_INSTANTIATE_BOOK_TESTS(BookBackupTest);
