// Books as a whole: making, naming, reading their Version row, deleting and
// upgrading them, on both engines.
#include "ServerBooksTest.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// A scripts folder of three versions of a small book. The first makes the
// book; the later ones leave their marks in Ran, and 07.01 needs what 06.28
// made, so running them out of order fails.
const char* const kFirst = "V1.0.2015.05.01.sql";
const char* const kSecond = "V1.0.2015.06.28.sql";
const char* const kThird = "V1.0.2015.07.01.sql";

QString firstScript()
{
    return "CREATE TABLE Version (DbFlag VARCHAR(40) NOT NULL DEFAULT '',"
           " BookName VARCHAR(100) NOT NULL DEFAULT '', StoreName VARCHAR(100) NOT NULL DEFAULT '',"
           " DbID VARCHAR(40) NOT NULL DEFAULT '', ClosePeriod VARCHAR(10) NOT NULL DEFAULT '',"
           " Version VARCHAR(40) NOT NULL DEFAULT '', Created TIMESTAMP NULL,"
           " ImgDataBase VARCHAR(128) NOT NULL DEFAULT '')\n"
           "GO\n"
           "INSERT INTO Version (DbFlag, Version) VALUES ('" +
           TqmSchema::BookMarker +
           "', 'V0');\n"
           "CREATE TABLE Ran (Step VARCHAR(40) NOT NULL);\n";
}

// Separator lines in any letter case with blanks around them, and a last
// batch without one.
const char* const kSecondScript = "CREATE TABLE Dish (Name VARCHAR(20) NOT NULL);\n"
                                  "  go  \r\n"
                                  "-- only a comment in this batch\n"
                                  "Go\n"
                                  "INSERT INTO Ran (Step) VALUES ('06.28');\n"
                                  "INSERT INTO Dish (Name) VALUES ('a')\n";

const char* const kThirdScript = "INSERT INTO Dish (Name) VALUES ('b');\n"
                                 "GO\n"
                                 "INSERT INTO Ran (Step) VALUES ('07.01');\n";

// VACUUM refuses to run inside a transaction on both engines: the "#GO"
// batch proves it runs outside one, the engine's part right after the shared.
const char* const kThirdSQLite = "VACUUM\n#go\nINSERT INTO Ran (Step) VALUES ('07.01 engine');\n";
const char* const kThirdPostgreSQL =
    "VACUUM Ran\n #GO \nINSERT INTO Ran (Step) VALUES ('07.01 engine');\n";

} // namespace

class DataBaseServiceTest : public ServerBooksTest {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        SetUpServer(QDateTime(QDate(2026, 3, 10), QTime(9, 30)), m_folder.path());
    }

    void writeScript(const QString& relative, const QString& text)
    {
        const QString path = m_scripts.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // A book made from the first fixture script, then the other two put
    // beside it: the book is at the first of three versions.
    QString makeFixtureBook()
    {
        writeScript(kFirst, firstScript());
        const QString name = dbName("fx");
        TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path());
        writeScript(kSecond, kSecondScript);
        writeScript(kThird, kThirdScript);
        writeScript(QString("SQLite/") + kThird, kThirdSQLite);
        writeScript(QString("PostgreSQL/") + kThird, kThirdPostgreSQL);
        return name;
    }

    static QStringList column(TqmSession& s, const QString& sql)
    {
        QStringList values;
        TqmDataSetPtr ds = s.ExecQuery(sql);
        for (ds->First(); !ds->Eof(); ds->Next())
            values << VarToString(ds->Value(0));
        return values;
    }

    QStringList upgradeBackups() const
    {
        return QDir(m_folder.filePath("UpgradeBackup"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_scripts;
};

TEST_P(DataBaseServiceTest, ANewBookIsABookAtTheProgramsVersion)
{
    const QString name = dbName("一号店");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));

    EXPECT_TRUE(TDataBaseService::IsDbExist(name.toUpper(), server()));
    EXPECT_TRUE(TDataBaseService::IsBookExist(name, server()));
    EXPECT_EQ(TDataBaseService::GetDbVersionInt(name, server()),
              TqmSchema::VersionNumber(TqmSchema::ProgramVersion()));
    TqmDataSetPtr version = TDataBaseService::GetVersion(name, server());
    ASSERT_EQ(version->RecordCount(), 1);
    EXPECT_EQ(version->AsString("BookName"), name);
    EXPECT_EQ(version->AsDateTime("Created"), TqmClock::Now());
    EXPECT_TRUE(TDataBaseService::GeDatabaseFiles(name, server()).contains(name));

    // Nothing to do for a book at the program's version, and nothing copied.
    EXPECT_EQ(TDataBaseService::UpadateDB(&open(name)), "");
    EXPECT_TRUE(upgradeBackups().isEmpty());

    // The same name again is refused and the book stays.
    open(name).Execute("UPDATE Version SET StoreName = '老店'");
    EXPECT_THROW(TDataBaseService::NewDatabase(name, QString(), server()), TqmException);
    EXPECT_EQ(TDataBaseService::GetVersion(name, server())->AsString("StoreName"), "老店");
}

TEST_P(DataBaseServiceTest, NamesThatCouldLeaveTheFolderOrTheQuotesAreRefused)
{
    const QStringList bad{"a'b", "a\"b", "x/../y", "a\\b",          "..",
                          "a b", "a;b",  "",       QString(64, 'x')};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(TDataBaseService::NewDatabase(name, QString(), server()), TqmException);
        EXPECT_THROW(TDataBaseService::DeleteDatabase(name, server(), true), TqmException);
        EXPECT_THROW(TDataBaseService::GetNewDbName(name, server()), TqmException);
        EXPECT_THROW(TDataBaseService::GetVersion(name, server()), TqmException);
        EXPECT_FALSE(TDataBaseService::IsImgDbExist(name, server()));
        EXPECT_EQ(TDataBaseService::GetDbVersionInt(name, server()), 0);
    }
    if (engine() == TestEngine::SQLite) {
        EXPECT_TRUE(
            QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(QDir(QDir(m_folder.path()).filePath("..")).exists("y.db") == false);
    } else {
        TqmParameters p;
        p.Add("Names", bad.join('|'));
        EXPECT_EQ(server()
                      .ExecQueryScale("SELECT COUNT(*) FROM pg_database"
                                      " WHERE datname = ANY(string_to_array(:Names, '|'))",
                                      p)
                      .toInt(),
                  0);
    }
}

TEST_P(DataBaseServiceTest, OnlyTheVersionsNewerThanTheBookRunInOrder)
{
    const QString name = makeFixtureBook();
    TqmSession& book = open(name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.05.01");

    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path()), TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.07.01");
    QStringList ran = column(book, "SELECT Step FROM Ran");
    ran.sort();
    EXPECT_EQ(ran, (QStringList{"06.28", "07.01", "07.01 engine"}));
    EXPECT_EQ(column(book, "SELECT Name FROM Dish ORDER BY Name"), (QStringList{"a", "b"}));
    EXPECT_FALSE(book.InTransaction());

    // A SQLite book was copied aside first, as it was before the upgrade.
    if (engine() == TestEngine::SQLite) {
        const QStringList copies = upgradeBackups();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(copies[0].startsWith(name + "_V1.0.2015.05.01_20260310_093000"));
        TqmDatabaseInfo copy = m_server;
        copy.BooksFolder = m_folder.filePath("UpgradeBackup/" + copies[0]);
        copy.DbName = name;
        for (const QString& file :
             {SqliteBookFile(copy), SqliteSequenceFile(copy), SqliteImageFile(copy)})
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        TqmSession old(copy, TqmConnectionKind::Probe);
        EXPECT_EQ(TqmSchema::BookVersion(old), "V1.0.2015.05.01");
    }

    // Once there, the book is at the program's version.
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path()), "");
}

TEST_P(DataBaseServiceTest, AFailingBatchStopsTheUpgradeAndLeavesTheVersion)
{
    const QString name = makeFixtureBook();
    // 07.01 fails in its second batch; its first batch must not stay either.
    writeScript(kThird, "INSERT INTO Dish (Name) VALUES ('b');\nGO\n"
                        "INSERT INTO NoSuchTable (Step) VALUES ('x');\nGO\n"
                        "INSERT INTO Ran (Step) VALUES ('07.01');\n");
    writeScript("V1.0.2015.08.01.sql", "INSERT INTO Ran (Step) VALUES ('08.01');\n");
    TqmSession& book = open(name);

    const QString result = TDataBaseService::UpadateDB(&book, m_scripts.path());
    EXPECT_NE(result, TDataBaseService::UpgradeOK);
    // It names the script and says where the book stands; the engine's own
    // words go to the error log.
    EXPECT_TRUE(result.contains(kThird)) << result.toStdString();
    EXPECT_TRUE(result.contains("帐套停在版本 V1.0.2015.06.28（升级前是版本 V1.0.2015.05.01）"))
        << result.toStdString();
    EXPECT_FALSE(result.contains("nosuchtable", Qt::CaseInsensitive)) << result.toStdString();
    EXPECT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.06.28");
    EXPECT_EQ(column(book, "SELECT Step FROM Ran"), QStringList{"06.28"});
    EXPECT_EQ(column(book, "SELECT Name FROM Dish"), QStringList{"a"});
    EXPECT_FALSE(book.InTransaction());

    // Mended, the upgrade goes on from where it stopped.
    writeScript(kThird, kThirdScript);
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path()), TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.08.01");
    QStringList ran = column(book, "SELECT Step FROM Ran");
    ran.sort();
    EXPECT_EQ(ran, (QStringList{"06.28", "07.01", "07.01 engine", "08.01"}));
}

TEST_P(DataBaseServiceTest, ABookNewerThanTheProgramIsLeftAlone)
{
    const QString name = makeFixtureBook();
    TqmSession& book = open(name);
    book.Execute("UPDATE Version SET Version = 'V1.0.2015.07.02'");
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path(), "V1.0.2015.07.01"),
              "数据库帐套的版本(V1.0.2015.07.02)比程序版本(V1.0.2015.07.01)新，"
              "请使用更高软件版本访问这个帐套！");
    EXPECT_TRUE(column(book, "SELECT Step FROM Ran").isEmpty());
    EXPECT_TRUE(upgradeBackups().isEmpty());

    // A version that is no number is no book to upgrade.
    book.Execute("UPDATE Version SET Version = 'V1.0.x'");
    EXPECT_THROW(TDataBaseService::UpadateDB(&book, m_scripts.path()), TqmException);
}

// A file beside the scripts whose name is no version is passed over: books
// are still made and upgraded.
TEST_P(DataBaseServiceTest, AFileThatIsNoVersionIsPassedOver)
{
    writeScript("readme.sql", "These scripts make and upgrade the books.\n");
    writeScript("SQLite/V1.0.2015.06.28 - 副本.sql", "no SQL at all\n");
    writeScript("PostgreSQL/notes.sql", "no SQL at all\n");
    const QString name = makeFixtureBook();
    TqmSession& book = open(name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.05.01");
    EXPECT_EQ(TqmSchema::ScriptVersions(m_scripts.path()),
              (QStringList{"V1.0.2015.05.01", "V1.0.2015.06.28", "V1.0.2015.07.01"}));
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path()), TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.07.01");
}

// Scripts newer than the program (left by a newer one) are not run: the
// book goes as far as the program's own version.
TEST_P(DataBaseServiceTest, TheUpgradeStopsAtTheProgramsVersion)
{
    const QString name = makeFixtureBook();
    TqmSession& book = open(name);
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path(), "V1.0.2015.06.28"),
              TDataBaseService::UpgradeOK);
    EXPECT_EQ(TqmSchema::BookVersion(book), "V1.0.2015.06.28");
    EXPECT_EQ(column(book, "SELECT Step FROM Ran"), QStringList{"06.28"});
    EXPECT_EQ(TDataBaseService::UpadateDB(&book, m_scripts.path(), "V1.0.2015.06.28"), "");

    // A script of the real folder beyond the program's version is not run
    // into a new book either.
    QDir().mkpath(m_scripts.filePath("real"));
    const QDir shipped(TqmSchema::ScriptsDir());
    for (const QString& file : shipped.entryList({"*.sql"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(shipped.filePath(file), m_scripts.filePath("real/" + file)));
    for (const char* engine : {"SQLite", "PostgreSQL"}) {
        QDir().mkpath(m_scripts.filePath(QString("real/") + engine));
        const QDir from(shipped.filePath(engine));
        for (const QString& file : from.entryList({"*.sql"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(from.filePath(file),
                                    m_scripts.filePath(QString("real/%1/%2").arg(engine, file))));
    }
    QFile later(m_scripts.filePath("real/V9.0.2099.01.01.sql"));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.write("CREATE TABLE FromTheFuture (Step VARCHAR(40) NOT NULL);\n");
    later.close();
    const QString fresh = dbName("fresh");
    ASSERT_TRUE(
        TDataBaseService::NewDatabase(fresh, QString(), server(), m_scripts.filePath("real")));
    EXPECT_EQ(TDataBaseService::GetVersion(fresh, server())->AsString("Version"),
              TqmSchema::ProgramVersion());
}

TEST_P(DataBaseServiceTest, TheThreadsBookUpgradesWithoutASession)
{
    // The fixture's book is at the program's version.
    EXPECT_EQ(TDataBaseService::UpadateDB(), "");
}

TEST_P(DataBaseServiceTest, DeletingDropsTheBookAndNothingElse)
{
    const QString name = makeFixtureBook();
    TqmSession& other = open(name);
    other.ExecQueryScale("SELECT COUNT(*) FROM Ran");

    if (engine() == TestEngine::PostgreSQL) {
        // Another station is on the book: nothing goes without the caller's
        // confirmation.
        // (At least: a connection closed a moment ago may still be leaving.)
        EXPECT_GE(TDataBaseService::OtherConnections(name, server()), 1);
        try {
            TDataBaseService::DeleteDatabase(name, server());
            FAIL() << "dropped while in use";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().contains("个连接使用")) << e.message().toStdString();
        }
        EXPECT_TRUE(TDataBaseService::IsDbExist(name, server()));
    } else {
        m_sessions.clear();
    }
    EXPECT_TRUE(TDataBaseService::DeleteDatabase(name, server(), true));
    EXPECT_FALSE(TDataBaseService::IsDbExist(name, server()));
    EXPECT_FALSE(TDataBaseService::IsImgDbExist(name, server()));
    if (engine() == TestEngine::SQLite) {
        EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    }

    // A database that is no book is never dropped.
    const QString foreign = dbName("foreign");
    {
        TqmDatabaseInfo info = m_server;
        info.DbName = foreign;
        if (engine() == TestEngine::PostgreSQL)
            server().Execute(QString("CREATE DATABASE \"%1\"").arg(foreign));
        TqmSession db(info, TqmConnectionKind::Book, true);
        db.Execute("CREATE TABLE Keep (ID INTEGER)");
    }
    EXPECT_THROW(TDataBaseService::DeleteDatabase(foreign, server(), true), TqmException);
    EXPECT_TRUE(TDataBaseService::IsImgDbExist(foreign, server()));
}

TEST_P(DataBaseServiceTest, NewNamesCountUpPastTakenOnes)
{
    const QString first = dbName("s01");
    TDataBaseService::NewDatabase(first, QString(), server());
    open(first).Execute("UPDATE Version SET BookName = :Name",
                        TqmParameters().Add("Name", m_prefix + "分店1"));

    EXPECT_EQ(TDataBaseService::GetNewBookName(m_prefix + "分店1", server()), m_prefix + "分店2");
    EXPECT_EQ(TDataBaseService::GetNewBookName(m_prefix + "分店7", server()), m_prefix + "分店7");
    EXPECT_EQ(TDataBaseService::GetNewDbName(first, server()), m_prefix + "s02");

    // A database that is no book takes its name too.
    const QString taken = dbName("s02");
    if (engine() == TestEngine::PostgreSQL) {
        server().Execute(QString("CREATE DATABASE \"%1\"").arg(taken));
    } else {
        QFile leftover(QDir(m_folder.path()).filePath(taken + "_Dlv_Img.db"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(TDataBaseService::GetNewDbName(first, server()), m_prefix + "s03");
}

TEST_P(DataBaseServiceTest, TheVersionRowIsReadAndSaved)
{
    TqmDataSetPtr version = TDataBaseService::GetVersion();
    ASSERT_EQ(version->RecordCount(), 1);
    version->Edit();
    version->SetValue("StoreName", "示例店");
    version->SetValue("DbID", "42");
    version->SetValue("ClosePeriod", "2026-02");
    version->Post();
    ASSERT_TRUE(TDataBaseService::SaveVersion(*version, *TqmSession::GetSession()));
    EXPECT_FALSE(TqmSession::GetSession()->InTransaction());

    EXPECT_EQ(TDataBaseService::GetCurrentStoreName(), "示例店");
    EXPECT_EQ(TDataBaseService::GetCurrentBookName(), "测试帐套");
    EXPECT_EQ(TDataBaseService::GetCurrentDbID(), "42");
    EXPECT_EQ(TDataBaseService::GetClosePeriod(), "2026-02");
    // A book without pictures.
    EXPECT_EQ(TDataBaseService::GetImgDbFileSize(book().info().DbName, *TqmSession::GetSession()),
              0);
}

TEST_P(DataBaseServiceTest, TheSampleBookIsAWorkingRestaurant)
{
    TqmDatabaseInfo info = m_server;
    info.DbName = dbName("Sample");
    ASSERT_TRUE(TDataBaseService::NewSampleDatabase(info));
    TqmSession& s = open(info.DbName);

    EXPECT_EQ(TqmSchema::BookVersion(s), TqmSchema::ProgramVersion());
    EXPECT_EQ(TDataBaseService::GetVersion(info.DbName, server())->AsString("BookName"),
              "示例餐厅");
    auto count = [&](const QString& sql) { return s.ExecQueryScale(sql).toInt(); };
    EXPECT_GE(count("SELECT COUNT(*) FROM DiningTableType"), 2);
    EXPECT_GE(count("SELECT COUNT(*) FROM DiningTable"), 6);
    EXPECT_GE(count("SELECT COUNT(*) FROM ProductCategory"), 3);
    EXPECT_GE(count("SELECT COUNT(*) FROM Product"), 8);
    // Everything points at what exists: a table's type, a dish's category and
    // units, and every dish can be found by its pinyin.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable T WHERE NOT EXISTS"
                    " (SELECT 1 FROM DiningTableType Y WHERE Y.TableTypeID = T.TableTypeID)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Product P WHERE NOT EXISTS"
                    " (SELECT 1 FROM ProductCategory C WHERE C.CategoryID = P.CategoryID)"
                    " OR NOT EXISTS (SELECT 1 FROM Unit U WHERE U.UnitID = P.DefaultUnitID"
                    " AND U.ProductID = P.ProductID)"
                    " OR NOT EXISTS (SELECT 1 FROM Unit U WHERE U.UnitID = P.MinUnitID"
                    " AND U.IsMin = 1) OR P.NamePinyin = ''"),
              0);
    // The owner (admin) may give any discount and sign any allowance.
    TqmDataSetPtr admin =
        s.ExecQuery("SELECT MinDiscount, SignAmount FROM UserLogin WHERE LoginName = 'admin'");
    EXPECT_EQ(admin->AsFloat("MinDiscount"), 0);
    EXPECT_GE(admin->AsCurrency("SignAmount"), TqmCurrency::FromDouble(99999999));
    // One of each that a first day needs, each whole: a member rank, a
    // supplier with its usual contact, a raw material in a raw-material
    // category with its unit, a voucher.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MemberRank WHERE Name <> '' AND IsDelete = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Supplier S JOIN SupplierType T"
                    " ON T.SupplierTypeID = S.SupplierTypeID JOIN SupplierContact C"
                    " ON C.SupplierID = S.SupplierID AND C.IsNormal = 1"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Product P JOIN ProductCategory C"
                    " ON C.CategoryID = P.CategoryID AND C.ProductType = 'RAW_PRODUCT'"
                    " JOIN Unit U ON U.UnitID = P.DefaultUnitID AND U.ProductID = P.ProductID"
                    " WHERE P.ProductType = 'RAW_PRODUCT' AND P.IsStockControl = 1"
                    " AND P.NamePinyin <> ''"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PayMethod WHERE IsFaceAmout = 1 AND IsSys = 0"), 1);
    // The program's own IDs start above the sample's.
    EXPECT_GT(s.GetNextSeq("Product"), s.ExecQueryScale("SELECT MAX(CAST(ProductID AS INTEGER))"
                                                        " FROM Product")
                                           .toInt());
}

QM_INSTANTIATE_BOOK_TESTS(DataBaseServiceTest);

TEST(DataBaseServiceMessageTest, TheStartUpSaysWhatTheUpgradeDid)
{
    EXPECT_EQ(TDataBaseService::UpadateDBMessage("", "V5.0.2015.06.28"), "");
    EXPECT_EQ(TDataBaseService::UpadateDBMessage("<OK>", "V5.0.2015.06.28"),
              "自动升级当前数据库帐套成功！\n 升级到版本:V5.0.2015.06.28");
    EXPECT_EQ(TDataBaseService::UpadateDBMessage("执行Sql 命令 [V1.sql] 出错", "V5.0.2015.06.28"),
              "升级当前数据库帐套失败！\n执行Sql 命令 [V1.sql] 出错");
    const QString newer = TDataBaseService::BookNewerMessage("V9.0", "V5.0");
    EXPECT_EQ(newer, "数据库帐套的版本(V9.0)比程序版本(V5.0)新，请使用更高软件版本访问这个帐套！");
    EXPECT_EQ(TDataBaseService::UpadateDBMessage(newer), "升级当前数据库帐套失败！\n" + newer);
}

// The program's book version is its own, and the newest script it ships.
TEST(DataBaseServiceMessageTest, TheProgramsVersionIsItsNewestScript)
{
    const QStringList versions = TqmSchema::ScriptVersions();
    ASSERT_FALSE(versions.isEmpty());
    EXPECT_EQ(TqmSchema::ProgramVersion(), versions.last());
}

class DeviceOrderUpgradeTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 3, 1), QTime(12, 0))); }
};

// A book from before the numbers of device orders were keyed by device
// (V5.0.2015.07.19) and one from before their last shape (V5.0.2015.07.23):
// each upgrades on opening with every number it kept, and from then on the
// book's key still refuses a device's number a second time while another
// device may use it.
TEST_P(DeviceOrderUpgradeTest, EveryNumberKeptBeforeIsKeptAndStillTakenOnce)
{
    for (const char* version : {"V5.0.2015.07.19", "V5.0.2015.07.23"}) {
        SCOPED_TRACE(version);
        QDir(m_scripts.path()).removeRecursively();
        copyScriptsBefore(version);
        const QString name = dbName(QString::fromLatin1(version).right(5).remove('.'));
        ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
        TqmSession& book = open(name);
        const QDateTime saved(QDate(2026, 2, 27), QTime(11, 30));
        for (int n = 1; n <= 3; ++n)
            book.Execute("INSERT INTO DeviceOrder (OrderID, BillID, TableID, UserLoginID,"
                         " DeviceID, Notes, SavedAt) VALUES (:ID, :Bill, 'A01', '01', :Device,"
                         " :Notes, :At)",
                         TqmParameters()
                             .Add("ID", QStringLiteral("{%1}").arg(n))
                             .Add("Bill", QStringLiteral("B%1").arg(n))
                             .Add("Device", QStringLiteral("H%1").arg(n))
                             .Add("Notes", n == 2 ? QStringLiteral("价格不一致") : QString())
                             .Add("At", saved));
        TqmSchema::Upgrade(book);
        EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
        TqmDataSetPtr rows =
            book.ExecQuery("SELECT DeviceID, OrderID, BillID, TableID, UserLoginID, Notes, SavedAt"
                           " FROM DeviceOrder ORDER BY DeviceID");
        ASSERT_EQ(rows->RecordCount(), 3);
        for (int n = 1; n <= 3; ++n) {
            const int row = n - 1;
            EXPECT_EQ(VarToString(rows->ValueAt(row, 0)), QStringLiteral("H%1").arg(n));
            EXPECT_EQ(VarToString(rows->ValueAt(row, 1)), QStringLiteral("{%1}").arg(n));
            EXPECT_EQ(VarToString(rows->ValueAt(row, 2)), QStringLiteral("B%1").arg(n));
            EXPECT_EQ(VarToString(rows->ValueAt(row, 3)), "A01");
            EXPECT_EQ(VarToString(rows->ValueAt(row, 4)), "01");
            EXPECT_EQ(VarToString(rows->ValueAt(row, 5)),
                      n == 2 ? QStringLiteral("价格不一致") : QString());
            EXPECT_EQ(rows->ValueAt(row, 6).toDateTime(), saved);
        }
        const auto take = [&](const QString& device, const QString& number) {
            return book.ExecuteRowsAffected(
                "INSERT INTO DeviceOrder (OrderID, BillID, TableID, UserLoginID, DeviceID,"
                " Notes, SavedAt, RequestDigest) VALUES (:ID, 'B9', 'A02', '01', :Device, '',"
                " :At, '') ON CONFLICT (DeviceID, OrderID) DO NOTHING",
                TqmParameters().Add("ID", number).Add("Device", device).Add("At", TqmClock::Now()));
        };
        EXPECT_EQ(take("H1", "{1}"), 0);
        EXPECT_EQ(take("H2", "{1}"), 1);
        EXPECT_EQ(take("H1", "{4}"), 1);
        // The numbers past their days are dropped by their age.
        EXPECT_EQ(book.ExecuteRowsAffected("DELETE FROM DeviceOrder WHERE SavedAt < :Before",
                                           TqmParameters().Add("Before", TqmClock::Now())),
                  3);
    }
}

QM_INSTANTIATE_BOOK_TESTS(DeviceOrderUpgradeTest);
