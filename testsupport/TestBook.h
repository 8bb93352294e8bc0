#pragma once
// A throwaway book for one database test, on either engine.
//
// Database tests derive from TestBookFixture and are declared with
// TEST_P; QM_INSTANTIATE_BOOK_TESTS(Suite) runs every body once on SQLite and
// once on PostgreSQL. The PostgreSQL run is skipped only when no test server
// is configured (QM_TEST_PGHOST and friends, see the README); CI always sets it.
#include "qmDatabaseInfo.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

enum class TestEngine { SQLite, PostgreSQL };

std::string TestEngineName(const ::testing::TestParamInfo<TestEngine>& info);
inline void PrintTo(TestEngine e, std::ostream* os)
{
    *os << (e == TestEngine::SQLite ? "SQLite" : "PostgreSQL");
}

// Connection details of the PostgreSQL server given to the tests.
struct TestPgServer {
    QString host;
    int port = 5432;
    QString user;
    QString password;

    // The server from the environment, or nothing when none is configured.
    static std::optional<TestPgServer> FromEnvironment();
};

// One fresh book with the whole schema: an SQLite folder of its own, or a new
// PostgreSQL database that is dropped again when the book goes.
class TestBook {
public:
    // withSchema false leaves the database empty (the SQLite folder exists,
    // its files do not); sample fills the schema with the sample restaurant a
    // first start makes.
    explicit TestBook(TestEngine engine, bool withSchema = true, bool sample = false);
    ~TestBook();
    TestBook(const TestBook&) = delete;
    TestBook& operator=(const TestBook&) = delete;

    TestEngine engine() const { return m_engine; }
    // SQLite: the folder that holds the book's files.
    QString folder() const { return m_dir.path(); }
    // SQLite: the path of the main database file; PostgreSQL: the database name.
    QString databaseName() const { return m_databaseName; }
    const TestPgServer& pgServer() const { return m_pg; }
    // The connection settings of the book, as App.ini would give them.
    const TqmDatabaseInfo& info() const { return m_info; }

    // A QtSql connection to the book under the given connection name, set up
    // as a station of this program sets up its own; the caller removes it
    // (QSqlDatabase::removeDatabase) when done.
    bool openConnection(const QString& connectionName, QString* error = nullptr) const;

private:
    void MakeFromTemplate(bool sample);

    TestEngine m_engine;
    QTemporaryDir m_dir;
    QString m_databaseName;
    TestPgServer m_pg;
    TqmDatabaseInfo m_info;
};

// Hands each test a fresh book and makes it the default book of the session
// registry, so TqmSession::GetSession() opens it.
class TestBookFixture : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;
    void TearDown() override;
    TestBook& book() { return *m_book; }
    TestEngine engine() const { return GetParam(); }

    // Returns once another connection to the book is seen waiting for a lock
    // (PostgreSQL, up to 30 s), or after a moment on SQLite, whose waiting
    // writer spins in its busy loop unseen.
    void WaitForALockWaiter();

    // Runs the SQL script name of the test folder's fixtures on the book.
    void loadFixture(const QString& name);

    // Whether SetUp makes the sample restaurant rather than an empty book.
    bool m_sampleBook = false;

private:
    std::unique_ptr<TestBook> m_book;
};

// A fresh sample restaurant, as a first start makes it, for each test.
class SampleBookFixture : public TestBookFixture {
protected:
    SampleBookFixture() { m_sampleBook = true; }
};

#define QM_INSTANTIATE_BOOK_TESTS(Suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                       \
                             ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),        \
                             TestEngineName)
