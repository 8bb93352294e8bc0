// The books of a server and the open book, on both engines.
#include "TestBook.h"
#include "qmDB.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

// Runs each test against a book made by the base fixture, and lets a test make further databases
// beside it to see which of them TqmDB lists as books. SetUp derives connection settings for the
// server from the fixture's book, and infoOf turns those into the settings of one named database.
// makeBook and makeForeign note every name in m_made, which listed uses to pick out the test's own
// rows and TearDown uses to drop the databases on PostgreSQL. On SQLite the databases live in a
// temporary folder instead.
class DBTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp ends only that function, so it has to be asked for here
        // before book() is used.
        if (IsSkipped())
            return;
        m_server = book().info();
        m_server.BookName.clear();
        if (engine() == TestEngine::SQLite) {
            m_server.BooksFolder = m_folder.path();
            m_server.DbName.clear();
        } else {
            // On PostgreSQL the server is shared, so twelve random hex digits keep runs apart: the
            // prefix has 20 characters, and with "foreign" the name has 27, well under
            // PostgreSQL's limit of 63. On SQLite the prefix stays empty and the suffix alone is
            // the name.
            m_prefix = "qmtest_" + QUuid::createUuid().toString(QUuid::Id128).left(12) + "_";
        }
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp too, when m_server was never filled in.
        if (engine() == TestEngine::PostgreSQL && !IsSkipped()) {
            TqmSession server(m_server, TqmConnectionKind::Server);
            // FORCE ends connections still open to the database, which would otherwise make the
            // drop fail. IF EXISTS allows for a name noted before its creation failed.
            for (const QString& name : m_made)
                server.Execute(QString("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        }
        TestBookFixture::TearDown();
    }

    // The settings of a database of the test server (or books folder).
    TqmDatabaseInfo infoOf(const QString& suffix, const QString& bookName = {})
    {
        TqmDatabaseInfo info = m_server;
        info.DbName = m_prefix + suffix;
        info.BookName = bookName;
        return info;
    }

    void makeBook(const QString& suffix, const QString& bookName, const QDateTime& created)
    {
        // Noted before the creation, so a book left half made by an exception is still dropped.
        m_made << m_prefix + suffix;
        TqmSchema::CreateBook(infoOf(suffix, bookName), created);
    }

    // A database that is no book of this system, made with the statements
    // given.
    void makeForeign(const QString& suffix, const QStringList& statements)
    {
        const TqmDatabaseInfo info = infoOf(suffix);
        m_made << info.DbName;
        if (engine() == TestEngine::PostgreSQL) {
            TqmSession server(m_server, TqmConnectionKind::Server);
            server.Execute(QString("CREATE DATABASE \"%1\"").arg(info.DbName));
        }
        TqmSession db(info, TqmConnectionKind::Book, true);
        for (const QString& sql : statements)
            db.Execute(sql);
    }

    // The rows of GetDatabases for the databases this test made.
    QList<QStringList> listed(TqmDataSet* ds)
    {
        QList<QStringList> rows;
        // GetDatabases may hand back null instead of an empty set; the comparison in the test then
        // fails without a crash.
        if (!ds)
            return rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (m_made.contains(ds->AsString("SysDbName")))
                rows << QStringList{ds->AsString("SysDbName").mid(m_prefix.size()),
                                    ds->AsString("BookName"), ds->AsString("Version"),
                                    ds->AsString("IsStarted"), ds->AsString("ImgDatabase")};
        // Sorted by suffix first, so the expected rows don't depend on the order in which the
        // server names its databases.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QTemporaryDir m_folder;
    TqmDatabaseInfo m_server;
    QString m_prefix;
    QStringList m_made;
};

TEST_P(DBTest, GetCurrentBookReadsTheMarkedVersionRow)
{
    std::unique_ptr<TqmBookInfo> current = TqmDB::GetCurrentBook();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->BookName, "测试帐套");
    EXPECT_EQ(current->Version, TqmSchema::ProgramVersion());
    // There is no WHERE, so no row keeps the marker and the open book stops counting as one.
    TqmSession::GetSession()->Execute("UPDATE Version SET DbFlag = 'something else'");
    EXPECT_FALSE(TqmDB::GetCurrentBook());
}

TEST_P(DBTest, AServerWithTwoBooksAndAForeignDatabaseListsTheTwoBooks)
{
    const QDateTime created(QDate(2015, 6, 2), QTime(10, 30));
    makeBook("a", "一号店", created);
    makeBook("b", "二号店", created.addDays(1));
    // A Version table without the marker row does not make a book.
    makeForeign("foreign", {"CREATE TABLE Version (DbFlag VARCHAR(40), BookName VARCHAR(40),"
                            " Version VARCHAR(40), Created TIMESTAMP)",
                            "INSERT INTO Version VALUES ('not ours', 'x', 'V9', NULL)"});
    TqmSession server(m_server, TqmConnectionKind::Server);
    TqmDataSetPtr ds = TqmDB::GetDatabases(server);
    ASSERT_TRUE(ds);
    const QString version = TqmSchema::ProgramVersion();
    EXPECT_EQ(listed(ds.get()), (QList<QStringList>{{"a", "一号店", version, "1", "img"},
                                                    {"b", "二号店", version, "1", "img"}}));
    // listed has left the set at its end, so the row is sought anew. The two books were created a
    // day apart, which shows that Created comes from the book's own row.
    ASSERT_TRUE(ds->Locate({"SysDbName"}, {m_prefix + "b"}));
    EXPECT_EQ(ds->AsDateTime("Created"), created.addDays(1));
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(ds->RecordCount(), 2); // nothing else lies in the test's folder
    }
}

TEST_P(DBTest, BooksOfOldVersionsCountAsStartedWithoutImageStore)
{
    // This Version table has neither a start flag nor an image store column, and Created is NULL;
    // the row must still be listed, with "1" and a single blank in their place.
    makeForeign("old", {"CREATE TABLE Version (DbFlag VARCHAR(40), BookName VARCHAR(40),"
                        " Version VARCHAR(40), Created TIMESTAMP)",
                        "INSERT INTO Version VALUES ('" + TqmSchema::BookMarker +
                            "', '老店', 'V4.0', NULL)"});
    TqmSession server(m_server, TqmConnectionKind::Server);
    TqmDataSetPtr ds = TqmDB::GetDatabases(server);
    EXPECT_EQ(listed(ds.get()), (QList<QStringList>{{"old", "老店", "V4.0", "1", " "}}));
}

TEST_P(DBTest, ServerIsLocalForTheTestServer)
{
    // SQLite runs in the program; the test server runs on this machine.
    TqmSession server(m_server, TqmConnectionKind::Server);
    EXPECT_TRUE(TqmDB::ServerIsLocal(server));
}

// The bill list is sorted by the bill number: its first page comes from an
// index in that order, not from a sort of every bill.
TEST_P(DBTest, BillsInTheOrderOfTheirNumberComeFromAnIndex)
{
    TqmSession& s = *TqmSession::GetSession();
    QStringList found;
    if (engine() == TestEngine::SQLite) {
        TqmDataSetPtr plan = s.ExecQuery(
            "EXPLAIN QUERY PLAN SELECT BillID FROM DiningBill ORDER BY DocNo LIMIT 100");
        for (plan->First(); !plan->Eof(); plan->Next())
            found << plan->AsString("detail");
        EXPECT_TRUE(found.join('\n').contains("DiningBill_DocNo"))
            << found.join('\n').toStdString();
        // SQLite's plan names a temporary B-tree when it sorts rows itself, so the index must
        // supply the order as well as be used.
        EXPECT_FALSE(found.join('\n').contains("TEMP B-TREE")) << found.join('\n').toStdString();
    } else {
        // The definition is checked here instead of a plan, since PostgreSQL may prefer a scan and
        // sort on a small table even when the index exists. The table name is in lower case
        // because PostgreSQL folds unquoted names.
        TqmDataSetPtr indexes =
            s.ExecQuery("SELECT indexdef FROM pg_indexes WHERE tablename = 'diningbill'");
        for (indexes->First(); !indexes->Eof(); indexes->Next())
            found << indexes->AsString("indexdef").toLower();
        // On a string list contains compares whole entries, so a unique, partial or multi-column
        // index would not match.
        EXPECT_TRUE(found.contains("create index diningbill_docno on public.diningbill using btree "
                                   "(docno)"))
            << found.join('\n').toStdString();
    }
}

QM_INSTANTIATE_BOOK_TESTS(DBTest);

TEST(DBFolderTest, AFolderWithoutBooksListsNothing)
{
    QTemporaryDir folder;
    // Files that are no SQLite databases, or no books, are passed over.
    for (const char* name : {"notes.db", "Shop_Seq.db", "Shop_Dlv_Img.db"}) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed at the end of each pass, so the text is on disk before the folder is
        // searched.
        f.write("not a database");
    }
    TqmDatabaseInfo info;
    info.Engine = TqmDbEngine::SQLite;
    info.BooksFolder = folder.path();
    TqmSession server(info, TqmConnectionKind::Server);
    // With no book found the result is a null pointer, not a set without rows.
    EXPECT_FALSE(TqmDB::GetDatabases(server));
    // The look at them wrote nothing beside them.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);
}
