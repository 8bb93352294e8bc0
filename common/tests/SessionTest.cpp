// The session layer on both engines: registry, queries, transactions, IDs.
#include "ChildProcess.h"
#include "TestBook.h"
#include "ThrowawayPgServer.h"
#include "qmAppPaths.h"
#include "qmBookLink.h"
#include "qmPinyin.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

class SessionTest : public TestBookFixture {};

TEST(NamedPlaceholdersTest, ConvertsNamesAndLeavesTextAlone)
{
    struct Case {
        const char* sql;
        const char* converted;
        QStringList names;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b",
         "SELECT * FROM T WHERE A = ? AND B = ?",
         {"A", "b"}},
        {"SELECT ':NotAName', \"x:y\" FROM T WHERE A = :A",
         "SELECT ':NotAName', \"x:y\" FROM T WHERE A = ?",
         {"A"}},
        {"SELECT x::text, 'it''s :no' FROM T WHERE A = :A1 OR A = :A1",
         "SELECT x::text, 'it''s :no' FROM T WHERE A = ? OR A = ?",
         {"A1", "A1"}},
        {"SELECT 1 -- :comment\n, 2 /* :c */ WHERE t = :T",
         "SELECT 1 -- :comment\n, 2 /* :c */ WHERE t = ?",
         {"T"}},
        {"SELECT '12:30'", "SELECT '12:30'", {}},
    };
    for (const Case& c : cases) {
        QStringList names;
        EXPECT_EQ(TqmConvertNamedPlaceholders(c.sql, &names), QString(c.converted)) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

TEST_P(SessionTest, EachThreadHasItsOwnSessionAndKeepsIt)
{
    TqmSession* mine = TqmSession::GetSession();
    EXPECT_EQ(TqmSession::GetSession(), mine);
    std::atomic<TqmSession*> others[2] = {nullptr, nullptr};
    std::atomic<bool> keptOwn[2] = {false, false};
    std::latch bothOpen(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            TqmSession* s = TqmSession::GetSession();
            others[i] = s;
            // Both threads hold their sessions at once, so the addresses compare.
            bothOpen.arrive_and_wait();
            keptOwn[i] = TqmSession::GetSession() == s &&
                         VarToString(s->ExecQueryScale("SELECT DbFlag FROM Version")) ==
                             TqmSchema::BookMarker;
            TqmSession::FreeCurrentThreadSession();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(keptOwn[0] && keptOwn[1]);
    EXPECT_NE(others[0].load(), mine);
    EXPECT_NE(others[1].load(), mine);
    EXPECT_NE(others[0].load(), others[1].load());
}

TEST_P(SessionTest, NestedBeginTransJoinsTheOuterTransaction)
{
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY)");
    ASSERT_TRUE(s->BeginTrans());
    // The inner routine: got false, so it writes but leaves the end to its owner.
    const bool innerOwns = s->BeginTrans();
    EXPECT_FALSE(innerOwns);
    s->Execute("INSERT INTO Probe (ID) VALUES (:ID)", TqmParameters().Add("ID", "1"));
    if (innerOwns)
        s->CommitTrans();
    EXPECT_TRUE(s->InTransaction());
    s->RollbackTrans();
    EXPECT_FALSE(s->InTransaction());
    EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 0);
    EXPECT_TRUE(s->BeginTrans()) << "a new transaction can start after the rollback";
    s->CommitTrans();
}

// The writers of one SQLite book in one program wait for each other in turn
// (the file lock alone lets a waiting writer miss its turn for seconds); one
// whose turn does not come within the book's timeout is told so, and the
// writers after it are not held up by it.
TEST_P(SessionTest, WritersOfABookInOneProgramTakeTurns)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL's writers wait on the rows they lock";
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY)");
    TqmDatabaseInfo quick = book().info();
    quick.CommandTimeout = 1; // the shortest wait: 5 s

    ASSERT_TRUE(s->BeginTrans());
    s->Execute("INSERT INTO Probe (ID) VALUES ('first')");
    std::atomic<int> seenBeforeOwnRow = -1;
    std::string waitedError, laterError;
    std::thread later([&] {
        try {
            TqmSession own(quick);
            ASSERT_TRUE(own.BeginTrans()); // waits for the first writer's commit
            seenBeforeOwnRow = own.ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt();
            own.Execute("INSERT INTO Probe (ID) VALUES ('second')");
            own.CommitTrans();
        } catch (const TqmException& e) {
            laterError = e.what();
        }
    });
    QThread::msleep(300);
    EXPECT_EQ(seenBeforeOwnRow.load(), -1) << "the second writer did not wait";
    s->CommitTrans();
    later.join();
    EXPECT_EQ(laterError, "");
    EXPECT_EQ(seenBeforeOwnRow.load(), 1);

    // A turn that never comes: told, not hung.
    ASSERT_TRUE(s->BeginTrans());
    std::thread waiting([&] {
        try {
            TqmSession own(quick);
            own.BeginTrans();
        } catch (const TqmSessionException& e) {
            waitedError = e.what();
        }
    });
    waiting.join();
    s->RollbackTrans();
    EXPECT_NE(waitedError.find("database is locked"), std::string::npos) << waitedError;
    std::thread after([&] {
        TqmSession own(quick);
        EXPECT_TRUE(own.BeginTrans());
        own.Execute("INSERT INTO Probe (ID) VALUES ('third')");
        own.CommitTrans();
    });
    after.join();
    EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 3);
}

// A writer waiting behind the walks a posting left (background writes) takes
// its turn before them, and each of them gives way once: a sale waits for
// the transaction under way, and the walks still get theirs.
TEST_P(SessionTest, ABackgroundWriterGivesWayOnceToAWriterBehindIt)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL's writers wait on the rows they lock";
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY)");
    std::mutex orderLock;
    QStringList order;
    auto writer = [&](const QString& name, bool background) {
        return std::thread([&, name, background] {
            std::optional<TqmBackgroundWrites> walks;
            if (background)
                walks.emplace();
            TqmSession own(book().info());
            own.BeginTrans();
            {
                std::lock_guard lock(orderLock);
                order.append(name);
            }
            own.Execute("INSERT INTO Probe (ID) VALUES (:ID)", TqmParameters().Add("ID", name));
            own.CommitTrans();
        });
    };
    auto queued = [&](int writers) {
        QElapsedTimer waited;
        waited.start();
        while (s->WritersWaiting() < writers && waited.elapsed() < 30000)
            QThread::yieldCurrentThread();
        return s->WritersWaiting() == writers;
    };

    ASSERT_TRUE(s->BeginTrans());
    std::vector<std::thread> writers;
    writers.push_back(writer("walk1", true));
    ASSERT_TRUE(queued(1));
    writers.push_back(writer("walk2", true));
    ASSERT_TRUE(queued(2));
    writers.push_back(writer("sale1", false));
    ASSERT_TRUE(queued(3));
    writers.push_back(writer("sale2", false));
    ASSERT_TRUE(queued(4));
    s->CommitTrans();
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(order, QStringList({"sale1", "walk1", "walk2", "sale2"}));
    EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 4);
}

TEST_P(SessionTest, ScaleQueries)
{
    TqmSession* s = TqmSession::GetSession();
    const QVariant none = s->ExecQueryScale("SELECT Version FROM Version WHERE DbFlag = :F",
                                            TqmParameters().Add("F", "no such flag"));
    EXPECT_FALSE(none.isValid());
    // A book without an image store: the column is empty, not NULL.
    s->Execute("UPDATE Version SET ImgDataBase = ''");
    const QVariant img = s->ExecQueryScale("Select ImgDataBase From Version");
    EXPECT_TRUE(img.isValid());
    EXPECT_EQ(img.toString(), "");
    EXPECT_EQ(s->ExecQueryScale("SELECT Version FROM Version").toString(),
              TqmSchema::ProgramVersion());
}

// Every column of a query carries the schema's spelling and its type, read
// once for the whole query; a SQLite book connection keeps a page cache and
// its sorts in memory fit for a book of millions of bill lines.
TEST_P(SessionTest, ColumnsAndConnectionSettingsOfABook)
{
    TqmSession* s = TqmSession::GetSession();
    auto ds = s->ExecQuery("SELECT Version, DbFlag AS Flag, 1 AS lower_one, BookName FROM Version");
    QStringList names;
    for (const TqmColumn& c : ds->Columns())
        names << c.Name;
    EXPECT_EQ(names, (QStringList{"Version", "Flag", "lower_one", "BookName"}));
    // Each statement its own spelling, however often read and whatever was
    // read between.
    const auto namesOf = [&](const QString& sql) {
        QStringList read;
        for (const TqmColumn& c : s->ExecQuery(sql)->Columns())
            read << c.Name;
        return read;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(namesOf("SELECT DbFlag AS MyFlag FROM Version"), QStringList{"MyFlag"});
        EXPECT_EQ(namesOf("SELECT DbFlag AS MYFLAG FROM Version"), QStringList{"MYFLAG"});
        for (int i = 0; i < 20; ++i)
            namesOf(QStringLiteral("SELECT %1 AS Other%1 FROM Version").arg(i));
    }
    if (engine() == TestEngine::PostgreSQL)
        return; // the server sizes its own caches
    EXPECT_EQ(s->ExecQueryScale("PRAGMA main.cache_size").toInt(), -65536);
    EXPECT_EQ(s->ExecQueryScale("PRAGMA temp_store").toInt(), 2) << "MEMORY";
    EXPECT_EQ(s->ExecQueryScale("PRAGMA main.synchronous").toInt(), 2) << "FULL stays";
}

TEST_P(SessionTest, ParameterTheSqlDoesNotUseIsSkipped)
{
    TqmSession* s = TqmSession::GetSession();
    TqmParameters p;
    p.Add("Flag", TqmSchema::BookMarker).Add("Unused", 42);
    EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Version WHERE DbFlag = :flag", p).toInt(), 1);
}

TEST_P(SessionTest, ErrorsCarryTheirCodeAndTheSql)
{
    TqmSession* s = TqmSession::GetSession();
    try {
        s->ExecQuery("SELECT * FROM NoSuchTable");
        FAIL();
    } catch (const TqmSessionException& e) {
        EXPECT_EQ(e.ErrorCode(), "ErrorQuery");
        EXPECT_TRUE(e.message().startsWith("执行查询 [SELECT * FROM NoSuchTable] 出错,错误信息："));
    }
    try {
        s->Execute("UPDATE NoSuchTable SET A = 1");
        FAIL();
    } catch (const TqmSessionException& e) {
        EXPECT_EQ(e.ErrorCode(), "ErrorExcuete");
        EXPECT_TRUE(e.message().startsWith("执行Sql 命令 [UPDATE NoSuchTable SET A = 1] 出错"));
    }
}

TEST_P(SessionTest, TextColumnLengthsAreTheSameOnBothEngines)
{
    TqmSession* s = TqmSession::GetSession();
    struct Case {
        const char* table;
        const char* column;
        int length;
    };
    const Case cases[] = {
        {"DiningBill", "CheckOutNotes", 200},
        {"diningbill", "BILLNOTES", 200}, // letter case does not matter
        {"DiningBillLine", "DiningNotes", 200},
        {"SysSetting", "SysValue", 0}, // TEXT: no length
        {"SysSetting", "SysKey", 0},   // CITEXT: no length
        {"DiningBill", "NoSuchColumn", 0},
        {"NoSuchTable", "Notes", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->TextColumnLength(c.table, c.column), c.length) << c.table << "." << c.column;
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY, Memo VARCHAR( 7 ))");
    EXPECT_EQ(s->TextColumnLength("Probe", "ID"), 20);
    EXPECT_EQ(s->TextColumnLength("Probe", "Memo"), 7);
}

// A failed statement's text shown to a user: the user reads a plain text,
// the error log keeps the statement and the server's words.
TEST_P(SessionTest, AFailedStatementShownToAUserGoesToTheErrorLog)
{
    QTemporaryDir logs;
    TqmAppPaths::SetOverride({logs.path(), QString(), false});
    QStringList shown;
    TqmWindows::GetWindows().SetShowMessageHook(
        [&](QWidget*, const QString& text) { shown << text; });
    TqmSession* s = TqmSession::GetSession();
    QString error;
    try {
        s->Execute("UPDATE NoSuchTable SET Memo = :M", TqmParameters().Add("M", "秘密的备注"));
    } catch (const TqmSessionException& e) {
        error = e.message();
    }
    ASSERT_FALSE(error.isEmpty());
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("保存失败：") + error);
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("餐台已被其他站点开台。"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("保存失败：") + TqmWindows::DatabaseFailureText(),
                                  QStringLiteral("餐台已被其他站点开台。")}));
    QFile log(QDir(logs.path()).filePath("Error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("UPDATE NoSuchTable SET Memo"));
    TqmWindows::GetWindows().SetShowMessageHook({});
    TqmAppPaths::ClearOverride();
}

TEST_P(SessionTest, CommitAfterAFailedStatementIsNotReportedAsSaved)
{
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY)");
    ASSERT_TRUE(s->BeginTrans());
    s->Execute("INSERT INTO Probe (ID) VALUES ('1')");
    EXPECT_THROW(s->Execute("INSERT INTO Probe (ID) VALUES ('1')"), TqmSessionException);
    if (engine() == TestEngine::PostgreSQL) {
        // PostgreSQL has abandoned the transaction: committing must say so.
        EXPECT_THROW(s->CommitTrans(), TqmSessionException);
        EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 0);
    } else {
        s->CommitTrans();
        EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 1);
    }
    EXPECT_FALSE(s->InTransaction());
}

TEST_P(SessionTest, MoneyAndDateTimesSurviveARoundTrip)
{
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY, Amount NUMERIC(19,4),"
               " Qty DOUBLE PRECISION, At TIMESTAMP, Flag SMALLINT NOT NULL DEFAULT 0,"
               " Note VARCHAR(20))");
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 30, 5, 123));
    TqmParameters p;
    p.Add("ID", "1")
        .Add("Amount", QVariant::fromValue(*TqmCurrency::Parse("1234.5678")))
        .Add("Qty", 0.125)
        .Add("At", at)
        .Add("Flag", true)
        .Add("Note", "");
    s->Execute("INSERT INTO Probe VALUES (:ID, :Amount, :Qty, :At, :Flag, :Note)", p);
    s->Execute("INSERT INTO Probe (ID) VALUES ('2')");
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->AsCurrency("amount"), *TqmCurrency::Parse("1234.5678"));
    EXPECT_EQ(ds->Value("Amount").typeId(), qMetaTypeId<TqmCurrency>());
    EXPECT_DOUBLE_EQ(ds->AsFloat("Qty"), 0.125);
    EXPECT_EQ(ds->AsDateTime("At"), at);
    EXPECT_EQ(ds->AsInteger("Flag"), 1);
    EXPECT_FALSE(ds->IsNull("Note"));
    EXPECT_EQ(ds->AsString("Note"), "");
    // Columns come back in the schema's spelling on both engines.
    EXPECT_EQ(ds->Column(1).Name, "Amount");
    ds->Next();
    EXPECT_TRUE(ds->IsNull("Note"));
    EXPECT_TRUE(ds->IsNull("Amount"));
}

// A figure bound into a statement reads back as it was bound, whatever the
// statement makes of its placeholder: PostgreSQL types a placeholder from
// where it stands ("ELSE 0" makes it an integer) unless the figure says its
// own type. Every shape, with every kind of value, by every road a
// statement takes (a query, a command, a prepared write of a batch).
TEST_P(SessionTest, AFigureBoundIntoAnyShapeReadsBackAsBound)
{
    TqmSession* s = TqmSession::GetSession();
    const bool pg = engine() == TestEngine::PostgreSQL;
    // ":X" stands for the figure; ":K" is 'a'.
    const QStringList shapes{
        QStringLiteral(":X"),
        QStringLiteral("CASE :K WHEN 'a' THEN :X ELSE 0 END"),
        QStringLiteral("CASE WHEN :K = 'a' THEN :X END"),
        QStringLiteral("COALESCE(:X, 0)"),
        QStringLiteral(":X * 1"),
        QStringLiteral("0 + :X"),
        QStringLiteral("ROUND(:X, 4)"),
        pg ? QStringLiteral("GREATEST(:X, -1000000000000000)")
           : QStringLiteral("MAX(:X, -1000000000000000)"),
        QStringLiteral("(SELECT column1 FROM (VALUES (0, 0), (:X, 1)) AS V WHERE column2 = 1)"),
        QStringLiteral("(SELECT SUM(U.V) FROM (SELECT 0 AS V UNION ALL SELECT :X) AS U)"),
    };
    // Figures of up to four decimals, halves among them (which an integer
    // rounds either way), as each kind of value a program binds.
    std::mt19937_64 random(20260311);
    struct Figure {
        QVariant value;
        double expected;
    };
    std::vector<Figure> figures;
    for (int i = 0; i < 24; ++i) {
        const qint64 whole = std::uniform_int_distribution<qint64>(-2000000, 2000000)(random);
        const qint64 raw =
            i % 3 == 0 ? whole * 10000 + 5000
                       : std::uniform_int_distribution<qint64>(-1, 9999)(random) + whole * 10000;
        const double d = double(raw) / 10000;
        figures.push_back({d, d});
        figures.push_back({QVariant::fromValue(TqmCurrency::FromRaw(raw)), d});
        figures.push_back({int(whole), double(whole)});
        const qint64 big = whole * 1000003 + (whole < 0 ? -3000000000LL : 3000000000LL);
        figures.push_back({big, double(big)});
    }
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY,"
               " Qty DOUBLE PRECISION NOT NULL DEFAULT 0, Amount NUMERIC(19,4))");
    s->Execute("INSERT INTO Probe (ID) VALUES ('a'), ('b')");
    const auto same = [](double read, double expected) {
        return std::abs(read - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
    };
    for (const Figure& f : figures) {
        const std::string shown =
            f.value.typeName() + std::string(" ") + f.value.toString().toStdString();
        TqmParameters p;
        p.Add("K", "a").Add("X", f.value);
        for (const QString& shape : shapes) {
            const double read = VarToDouble(s->ExecQueryScale("SELECT " + shape, p));
            EXPECT_TRUE(same(read, f.expected))
                << shape.toStdString() << " with " << shown << " read "
                << QString::number(read, 'f', 4).toStdString();
        }
        // Into a stored figure, as the ledger's walk adds a room's share.
        s->Execute("UPDATE Probe SET Qty = 0 WHERE ID = 'a'");
        s->Execute("UPDATE Probe SET Qty = Qty + CASE Probe.ID WHEN :K THEN :X ELSE 0 END", p);
        EXPECT_PRED2(same, VarToDouble(s->ExecQueryScale("SELECT Qty FROM Probe WHERE ID = 'a'")),
                     f.expected)
            << "a stored quantity with " << shown;
        EXPECT_EQ(VarToDouble(s->ExecQueryScale("SELECT Qty FROM Probe WHERE ID = 'b'")), 0.0);
        // The batch road of the write-backs.
        const TqmSession::PreparedWrite write = s->PrepareWrite(
            "UPDATE Probe SET Amount = COALESCE(:X, 0) * 1, Qty = CASE WHEN ID = :K THEN :X"
            " ELSE 0 END WHERE ID = :K");
        EXPECT_EQ(
            s->ExecutePrepared(write, {f.value, QStringLiteral("a"), f.value, QStringLiteral("a")}),
            1);
        TqmDataSetPtr stored = s->ExecQuery("SELECT Qty, Amount FROM Probe WHERE ID = 'a'");
        EXPECT_PRED2(same, stored->AsFloat("Qty"), f.expected) << "a batch's write of " << shown;
        EXPECT_PRED2(same, stored->AsFloat("Amount"), f.expected) << "a batch's write of " << shown;
    }
    // A running figure the program worked out, with all its binary digits,
    // comes back bit for bit from a column that keeps them.
    for (int i = 0; i < 64; ++i) {
        const double worked =
            std::uniform_real_distribution<double>(-1e6, 1e6)(random) / (1 + i % 7);
        s->Execute("UPDATE Probe SET Qty = CAST(:X AS DOUBLE PRECISION) WHERE ID = 'a'",
                   TqmParameters().Add("X", worked));
        EXPECT_EQ(VarToDouble(s->ExecQueryScale("SELECT Qty FROM Probe WHERE ID = 'a'")), worked)
            << QString::number(worked, 'g', 17).toStdString();
    }
}

TEST_P(SessionTest, IdsAfterFreeAllSessionComeFromANewBlock)
{
    TqmSession* seq = TqmSession::GetSeqSession();
    const int first = seq->GetNextSeq("UserLogin");
    EXPECT_EQ(seq->GetNextSeq("userlogin"), first + 1) << "entity names ignore letter case";
    TqmSession::FreeAllSession();
    const int next = TqmSession::GetSeqSession()->GetNextSeq("UserLogin");
    EXPECT_EQ(next, first + TqmSession::kSequenceBlockSize);
    EXPECT_EQ(TqmSession::GetSeqSession()->GetEntityNextID("UserLogin"), QString::number(next + 1));
}

TEST_P(SessionTest, ThreadsDrawDistinctIdsWhileABusinessTransactionIsOpen)
{
    // The main thread holds the book's write transaction the whole time: ID
    // reservations must not wait for it.
    TqmSession* s = TqmSession::GetSession();
    ASSERT_TRUE(s->BeginTrans());
    s->Execute("UPDATE Version SET StoreName = 'busy'");

    constexpr int kThreads = 4, kIds = 1000;
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                TqmSession* own = TqmSession::GetSession();
                const bool inTrans = engine() == TestEngine::PostgreSQL && own->BeginTrans();
                for (int i = 0; i < kIds; ++i)
                    ids[t].push_back(TqmSession::GetSeqSession()->GetNextSeq("DiningBill"));
                if (inTrans)
                    own->RollbackTrans();
            } catch (const TqmException& e) {
                errors[t] = e.what();
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (auto& th : threads)
        th.join();
    s->RollbackTrans();
    QSet<int> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "");
        for (int id : ids[t])
            all.insert(id);
    }
    EXPECT_EQ(all.size(), kThreads * kIds);
}

// A burst's IDs reserved ahead: one block of the largest size, handed out in
// order without meeting the book again until half of it is gone, and never
// an ID the book's counter has not passed (another process draws past it).
TEST_P(SessionTest, IdsReservedAheadServeABurstFromOneBlock)
{
    TqmSession* s = TqmSession::GetSession();
    // The counter lives in the sequence store (on SQLite a file of its own).
    const auto counter = [] {
        return TqmSession::GetSeqSession()
            ->ExecQueryScale("SELECT CurrentValue FROM Sequence WHERE Name = 'DiningBillLine'")
            .toLongLong();
    };
    s->ReserveIdsAhead("DiningBillLine");
    const qint64 reserved = counter();
    const int block = reserved - TqmSession::kSequenceFirstValue;
    EXPECT_GT(block, 10 * TqmSession::kSequenceBlockSize);
    // A second call while the block waits reserves nothing more.
    s->ReserveIdsAhead("DiningBillLine");
    EXPECT_EQ(counter(), reserved);

    QList<int> ids;
    for (int i = 0; i < block / 2 - 1; ++i)
        ids << s->GetNextSeq("DiningBillLine");
    EXPECT_EQ(counter(), reserved) << "the book is met once for the first half";
    for (int i = block / 2 - 1; i < block; ++i)
        ids << s->GetNextSeq("DiningBillLine");
    for (int i = 0; i < block; ++i)
        ASSERT_EQ(ids.at(i), TqmSession::kSequenceFirstValue + i);
    // The next block is of the same size, and reserved before it is needed.
    EXPECT_EQ(counter(), reserved + block);
    EXPECT_EQ(s->GetNextSeq("DiningBillLine"), reserved);
}

// IDs drawn in a writing transaction reserve the next block once the
// transaction ends: the reservation commits the sequence store (a flush to
// disk), which on SQLite would hold every other writer of the book behind
// the transaction. Rolled back, the next ID drawn reserves it.
TEST_P(SessionTest, IdsDrawnInATransactionReserveTheNextBlockAfterIt)
{
    TqmSession* s = TqmSession::GetSession();
    const auto counter = [](const char* entity) {
        return TqmSession::GetSeqSession()
            ->ExecQueryScale("SELECT CurrentValue FROM Sequence WHERE Name = :Name",
                             TqmParameters().Add("Name", QString::fromLatin1(entity)))
            .toLongLong();
    };
    constexpr int kBlock = TqmSession::kSequenceBlockSize;
    for (const bool commit : {true, false}) {
        const char* entity = commit ? "CostCalcTask" : "StockWalkTask";
        const int first = s->GetNextSeq(entity);
        const qint64 reserved = counter(entity);
        ASSERT_TRUE(s->BeginTrans());
        QList<int> ids{first};
        for (int i = 1; i < kBlock; ++i)
            ids << s->GetNextSeq(entity);
        EXPECT_EQ(counter(entity), reserved) << entity << ": reserved within the transaction";
        if (commit) {
            s->CommitTrans();
            EXPECT_EQ(counter(entity), reserved + kBlock) << entity;
        } else {
            s->RollbackTrans();
            EXPECT_EQ(counter(entity), reserved) << entity;
        }
        ids << s->GetNextSeq(entity);
        EXPECT_EQ(counter(entity), reserved + kBlock) << entity;
        for (int i = 0; i <= kBlock; ++i)
            ASSERT_EQ(ids.at(i), first + i) << entity;
    }
}

TEST_P(SessionTest, DiningSerialRestartsEachDayAndStaysUnderTheMaximum)
{
    TqmSession* seq = TqmSession::GetSeqSession();
    const QDate day(2026, 12, 13);
    EXPECT_EQ(seq->GetDiningSerial(3, day), 1);
    EXPECT_EQ(seq->GetDiningSerial(3, day), 2);
    EXPECT_EQ(seq->GetDiningSerial(3, day), 3);
    EXPECT_EQ(seq->GetDiningSerial(3, day), 1);
    EXPECT_EQ(seq->GetDiningSerial(3, day), 2);
    EXPECT_EQ(seq->GetDiningSerial(3, day.addDays(1)), 1);
}

TEST_P(SessionTest, DiningSerialNeverStartsAgainForAStationWhoseClockIsBehind)
{
    // Around midnight one station's clock says the 14th, another's still the
    // 13th: the day only moves forward, so the serial never goes back.
    TqmSession* seq = TqmSession::GetSeqSession();
    const QDate day(2026, 12, 13);
    EXPECT_EQ(seq->GetDiningSerial(100, day), 1);
    EXPECT_EQ(seq->GetDiningSerial(100, day.addDays(1)), 1);
    EXPECT_EQ(seq->GetDiningSerial(100, day), 2);
    EXPECT_EQ(seq->GetDiningSerial(100, day.addDays(1)), 3);
    EXPECT_EQ(seq->GetDiningSerial(100, day), 4);
    EXPECT_EQ(seq->GetDiningSerial(100, day.addDays(2)), 1);
}

TEST_P(SessionTest, OpeningErrorsNeverShowThePassword)
{
    TqmDatabaseInfo info = book().info();
    info.Password = "S3cret-pass";
    if (engine() == TestEngine::SQLite)
        info.DbName = "NoSuchBook"; // a missing book is refused, never created empty
    else
        info.UserID = "no_such_user";
    try {
        TqmSession::NewSession(info);
        FAIL() << "opened";
    } catch (const TqmSessionException& e) {
        EXPECT_EQ(e.ErrorCode(), "NotOpen");
        EXPECT_TRUE(e.message().startsWith("数据库连接出错："));
        EXPECT_FALSE(e.message().contains("S3cret-pass"));
        EXPECT_FALSE(e.ErrorTipMessage().isEmpty());
    }
    if (engine() == TestEngine::SQLite) {
        EXPECT_FALSE(QFile::exists(SqliteBookFile(info)));
    }
}

namespace {
TqmDatabaseInfo g_missingBook;
TqmDatabaseInfo missingBook()
{
    return g_missingBook;
}
} // namespace

TEST_P(SessionTest, ServerTestWithoutTheBook)
{
    g_missingBook = book().info();
    g_missingBook.DbName = "nosuchbook";
    TqmSession::SetDefaultDatabaseInfoSource(missingBook);
    EXPECT_TRUE(TestServerConnect(false));
    EXPECT_FALSE(TestServerConnect(true));
    g_missingBook.Port = "1";
    g_missingBook.BooksFolder = "/nonexistent/folder";
    EXPECT_FALSE(TestServerConnect(false));
}

// Two processes draw IDs at the same time: the child side.
TEST(SequenceChild, DrawIds)
{
    const auto info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of SessionTest.TwoProcessesNeverCollide";
    QStringList ids;
    {
        TqmSession seq(*info, TqmConnectionKind::Sequence);
        for (int i = 0; i < 1000; ++i)
            ids << seq.GetEntityNextID("DiningBillLine");
    }
    WriteChildOutput(ids.join('\n'));
}

TEST_P(SessionTest, TwoProcessesNeverCollide)
{
    QSet<QString> all;
    for (const QString& out : RunChildProcesses(book().info(), "SequenceChild.DrawIds", 2))
        for (const QString& id : out.split('\n'))
            all.insert(id);
    EXPECT_EQ(all.size(), 2000);
}

// Another program on the book: it writes a row in a transaction it keeps open
// until the parent leaves a sign beside its output file.
TEST(BookHolderChild, HoldsTheBookUntilTold)
{
    const auto info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of SessionTest.AWriterBesideAnotherProgram...";
    const QString release = ChildOutputFile() + QStringLiteral(".release");
    {
        TqmSession own(*info);
        ASSERT_TRUE(own.BeginTrans());
        own.Execute("INSERT INTO Probe (ID) VALUES ('other')");
        QFile(ChildOutputFile() + QStringLiteral(".holding")).open(QIODevice::WriteOnly);
        while (!QFile::exists(release))
            QThread::msleep(5);
        own.CommitTrans();
    }
    WriteChildOutput(QStringLiteral("committed"));
}

// Between programs only the file lock orders the writers: one that waits on
// another program's save is told "database is locked" once the book's busy
// time-out has passed, never sooner and never hung, and gets in as soon as
// the other program's save ends.
TEST_P(SessionTest, AWriterBesideAnotherProgramWaitsItsTimeOutAndThenGetsIn)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL's writers wait on the rows they lock";
    TqmSession* s = TqmSession::GetSession();
    s->Execute("CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY)");
    TqmDatabaseInfo quick = book().info();
    quick.CommandTimeout = 1; // the shortest wait: 5 s
    QTemporaryDir signs;
    const QString out = signs.filePath(QStringLiteral("holder"));
    std::unique_ptr<QProcess> other = StartChildProcess(
        book().info(), QStringLiteral("BookHolderChild.HoldsTheBookUntilTold"), out);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(out + QStringLiteral(".holding")); }, 120000));

    std::string error;
    QElapsedTimer waited;
    waited.start();
    std::thread refused([&] {
        try {
            TqmSession own(quick);
            own.BeginTrans();
            own.RollbackTrans();
        } catch (const TqmException& e) {
            error = e.what();
        }
    });
    refused.join();
    EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
    EXPECT_GE(waited.elapsed(), 4900) << "the wait ended before the book's time-out";

    std::atomic<bool> in{false};
    std::string laterError;
    std::thread later([&] {
        try {
            TqmSession own(quick);
            own.BeginTrans();
            in = true;
            own.Execute("INSERT INTO Probe (ID) VALUES ('till')");
            own.CommitTrans();
        } catch (const TqmException& e) {
            laterError = e.what();
        }
    });
    QFile(out + QStringLiteral(".release")).open(QIODevice::WriteOnly);
    later.join();
    ASSERT_TRUE(other->waitForFinished(120000));
    EXPECT_EQ(laterError, "");
    EXPECT_TRUE(in.load());
    EXPECT_EQ(s->ExecQueryScale("SELECT COUNT(*) FROM Probe").toInt(), 2);
}

// Every commit of an SQLite book flushes its log before it lets the next
// writer in. A flush left for after the COMMIT lets other writers save on top
// of a commit whose flush the disk may still refuse; Linux does not write
// pages whose write-back failed again, so their saves, reported saved, would
// be lost with it at a power cut.
TEST_P(SessionTest, EveryCommitOfAnSqliteBookFlushesInsideItself)
{
    if (engine() != TestEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL flushes its own log at each commit";
    const auto flushesInCommit = [](TqmSession& session) {
        return session.ExecQueryScale("PRAGMA main.journal_mode").toString() == "wal" &&
               session.ExecQueryScale("PRAGMA main.synchronous").toInt() == 2; // FULL
    };
    for (TqmSession* s : {TqmSession::GetSession(), TqmSession::GetSeqSession()}) {
        EXPECT_TRUE(flushesInCommit(*s));
        ASSERT_TRUE(s->BeginTrans());
        EXPECT_TRUE(flushesInCommit(*s)) << "inside a transaction";
        s->CommitTrans();
    }
}

TEST_P(SessionTest, HelperFunctionsAnswerTheSameOnBothEngines)
{
    TqmSession* s = TqmSession::GetSession();
    EXPECT_EQ(s->ExecQueryScale("SELECT GetPinyin('参加')").toString(), "SJ");
    // Mixed text, a character outside the tables and the empty text give what
    // the program's own routine gives.
    for (const QString& text : {QStringLiteral("宫保鸡丁ABC"), QStringLiteral("可乐 330ml"),
                                QStringLiteral("😀鱼"), QString()}) {
        TqmParameters p;
        p.Add("T", text);
        EXPECT_EQ(VarToString(s->ExecQueryScale("SELECT GetPinyin(:T)", p)), GetPinyin2(text))
            << text.toStdString();
    }
    EXPECT_TRUE(VarIsNullEmpty(s->ExecQueryScale("SELECT GetPinyin(NULL)")));
    const QDateTime t(QDate(2026, 12, 13), QTime(22, 30));
    TqmParameters p;
    p.Add("T", t);
    EXPECT_EQ(VarToDateTime1(s->ExecQueryScale("SELECT GetBizTimeEndTime(:T)", p)), t);
}

TEST_P(SessionTest, GetPinyinAgreesWithTheProgramForEveryCharacter)
{
    TqmSession* s = TqmSession::GetSession();
    // Every character of the basic plane, in blocks; a block that differs is
    // looked at character by character to name the culprit.
    constexpr char32_t kBlock = 512;
    for (char32_t from = 0x20; from <= 0xFFFF; from += kBlock) {
        QString text;
        for (char32_t u = from; u < from + kBlock && u <= 0xFFFF; ++u)
            if (!QChar::isSurrogate(u))
                text += QChar(static_cast<char16_t>(u));
        TqmParameters p;
        p.Add("T", text);
        if (VarToString(s->ExecQueryScale("SELECT GetPinyin(:T)", p)) == GetPinyin2(text))
            continue;
        for (const QChar c : text) {
            TqmParameters one;
            one.Add("T", QString(c));
            EXPECT_EQ(VarToString(s->ExecQueryScale("SELECT GetPinyin(:T)", one)),
                      GetPinyin2(QString(c)))
                << "U+" << QString::number(c.unicode(), 16).toStdString();
        }
        FAIL() << "the engines differ in the block from U+"
               << QString::number(from, 16).toStdString();
    }
}

TEST_P(SessionTest, StoredDishInitialsHoldTheCharactersBeyondGb2312)
{
    // Characters of the GBK extension that share a row of GB2312's level-1
    // characters take that row's initial in the program.
    QStringEncoder gbk("GBK");
    QString name;
    for (char16_t u = 0x4E00; u <= 0x9FA5 && name.size() < 3; ++u) {
        const QByteArray bytes = gbk.encode(QString(QChar(u)));
        if (bytes.size() == 2 && uchar(bytes[0]) >= 0xB0 && uchar(bytes[0]) <= 0xD7 &&
            uchar(bytes[1]) < 0xA1 && !GetPinyin2(QString(QChar(u))).isEmpty())
            name += QChar(u);
    }
    ASSERT_EQ(name.size(), 3);
    TqmSession* s = TqmSession::GetSession();
    s->Execute("INSERT INTO Product (ProductID, Code, Name) VALUES ('P1', '01', :Name)",
               TqmParameters().Add("Name", name + "鱼"));
    EXPECT_EQ(
        VarToString(s->ExecQueryScale("SELECT NamePinyin FROM Product WHERE ProductID = 'P1'")),
        GetPinyin2(name + "鱼"));
}

QM_INSTANTIATE_BOOK_TESTS(SessionTest);

// ---------------------------------------------------------------------------
// The book's PostgreSQL server restarting under a running program, on a
// server of the test's own: stopping the shared one would break the tests
// running beside it.

class SessionServerRestartTest : public TOwnPgServerFixture<SessionTest> {
protected:
    void restartServer()
    {
        ASSERT_TRUE(m_server.Stop(TThrowawayPgServer::TStop::Restarting))
            << m_server.Error().toStdString();
        ASSERT_TRUE(m_server.Restart()) << m_server.Error().toStdString();
    }
};

// Idle across the restart: the thread learns that its sessions were lost
// without a round trip, and its next statements run on new connections;
// a session its owner holds gets its sequence connection back the same way.
TEST_P(SessionServerRestartTest, AThreadsSessionsComeBackAtTheirNextUse)
{
    TqmSession* before = TqmSession::GetSession();
    before->Execute("CREATE TABLE Kept (ID INTEGER PRIMARY KEY)");
    before->Execute("INSERT INTO Kept VALUES (1)");
    const QDate day(2026, 3, 10);
    const int serial = TqmSession::GetSeqSession()->GetDiningSerial(999, day);
    auto owned = TqmSession::NewSession(book().info());
    EXPECT_EQ(owned->GetDiningSerial(999, day), serial + 1);
    ASSERT_EQ(CurrentThreadBookState(), TqmBookState::Open);

    ASSERT_NO_FATAL_FAILURE(restartServer());
    EXPECT_EQ(CurrentThreadBookState(), TqmBookState::Lost);
    TqmSession* after = TqmSession::GetSession();
    EXPECT_NE(after, before);
    EXPECT_EQ(CurrentThreadBookState(), TqmBookState::Open);
    EXPECT_EQ(after->ExecQueryScale("SELECT COUNT(*) FROM Kept").toInt(), 1);
    EXPECT_EQ(TqmSession::GetSeqSession()->GetDiningSerial(999, day), serial + 2);
    EXPECT_EQ(owned->GetDiningSerial(999, day), serial + 3);
}

// A transaction open across the restart fails whole: the thread keeps the
// session it runs on, so no statement of it runs on another connection, and
// nothing of it is in the book. The next one runs on a new connection.
TEST_P(SessionServerRestartTest, ATransactionCutByARestartFailsWholeAndTheNextOneRuns)
{
    TqmSession& cut = *TqmSession::GetSession();
    cut.Execute("CREATE TABLE Kept (ID INTEGER PRIMARY KEY)");
    QString failure;
    try {
        TqmInTransaction(cut, [&] {
            cut.Execute("INSERT INTO Kept VALUES (1)");
            restartServer();
            EXPECT_EQ(TqmSession::GetSession(), &cut);
            cut.Execute("INSERT INTO Kept VALUES (2)");
        });
    } catch (const TqmSessionException& e) {
        failure = e.message();
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(failure.isEmpty()) << "the transaction was cut";
    EXPECT_FALSE(cut.InTransaction());

    TqmSession& next = *TqmSession::GetSession();
    EXPECT_NE(&next, &cut);
    EXPECT_EQ(next.ExecQueryScale("SELECT COUNT(*) FROM Kept").toInt(), 0);
    TqmInTransaction(next, [&] { next.Execute("INSERT INTO Kept VALUES (3)"); });
    EXPECT_EQ(next.ExecQueryScale("SELECT ID FROM Kept").toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Book, SessionServerRestartTest, ::testing::Values(TestEngine::PostgreSQL),
                         TestEngineName);
