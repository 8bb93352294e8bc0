#include "TestBook.h"

#include "TestFixtures.h"

#include "qmSchema.h"
#include "qmSession.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <chrono>
#include <thread>

namespace {

const char* const kMaintenanceConnection = "qm_test_pg_maintenance";

QSqlDatabase pgConnection(const TestPgServer& pg, const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(pg.host);
    db.setPort(pg.port);
    db.setUserName(pg.user);
    db.setPassword(pg.password);
    db.setDatabaseName(database);
    db.setConnectOptions("connect_timeout=10");
    return db;
}

// Runs one statement on the server's maintenance database.
bool runOnServer(const TestPgServer& pg, const QString& sql, QString* error)
{
    bool ok = false;
    {
        QSqlDatabase db = pgConnection(pg, kMaintenanceConnection, "postgres");
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kMaintenanceConnection);
    return ok;
}

} // namespace

std::string TestEngineName(const ::testing::TestParamInfo<TestEngine>& info)
{
    return info.param == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

std::optional<TestPgServer> TestPgServer::FromEnvironment()
{
    const QString host = qEnvironmentVariable("QM_TEST_PGHOST");
    if (host.isEmpty())
        return std::nullopt;
    TestPgServer pg;
    pg.host = host;
    pg.port = qEnvironmentVariableIntValue("QM_TEST_PGPORT");
    if (pg.port <= 0)
        pg.port = 5432;
    pg.user = qEnvironmentVariable("QM_TEST_PGUSER", "postgres");
    pg.password = qEnvironmentVariable("QM_TEST_PGPASSWORD");
    return pg;
}

TestBook::TestBook(TestEngine engine, bool withSchema, bool sample)
    : m_engine(engine)
{
    m_info.ConnectionTimeout = 10;
    m_info.CommandTimeout = 30;
    if (engine == TestEngine::SQLite) {
        m_info.Engine = TqmDbEngine::SQLite;
        m_info.BooksFolder = m_dir.path();
        m_info.DbName = "Book";
        m_databaseName = m_dir.filePath("Book.db");
    } else {
        m_pg = *TestPgServer::FromEnvironment();
        m_databaseName = "qmtest_" + QUuid::createUuid().toString(QUuid::Id128).left(16).toLower();
        m_info.Engine = TqmDbEngine::PostgreSQL;
        m_info.Server = m_pg.host;
        m_info.Port = QString::number(m_pg.port);
        m_info.UserID = m_pg.user;
        m_info.Password = m_pg.password;
        m_info.DbName = m_databaseName;
    }
    m_info.BookName = QStringLiteral("测试帐套");
    if (withSchema) {
        TqmSchema::CreateBook(m_info, QDateTime::currentDateTime(), TqmSchema::ScriptsDir(),
                              sample ? TqmSchema::SampleFiles() : QStringList());
    } else if (engine == TestEngine::PostgreSQL) {
        QString error;
        if (!runOnServer(m_pg, QString("CREATE DATABASE %1 ENCODING 'UTF8'").arg(m_databaseName),
                         &error))
            throw std::runtime_error("cannot create the test database: " + error.toStdString());
    }
}

TestBook::~TestBook()
{
    if (m_engine == TestEngine::PostgreSQL)
        runOnServer(m_pg, QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_databaseName),
                    nullptr);
}

bool TestBook::openConnection(const QString& connectionName, QString* error) const
{
    QSqlDatabase db;
    if (m_engine == TestEngine::SQLite) {
        db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
        db.setDatabaseName(m_databaseName);
    } else {
        db = pgConnection(m_pg, connectionName, m_databaseName);
    }
    const bool ok = db.open();
    if (!ok && error)
        *error = db.lastError().text();
    return ok;
}

namespace {
TqmDatabaseInfo g_fixtureInfo;
TqmDatabaseInfo fixtureInfo()
{
    return g_fixtureInfo;
}
} // namespace

void TestBookFixture::SetUp()
{
    if (GetParam() == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment())
        GTEST_SKIP() << "no PostgreSQL test server configured (QM_TEST_PGHOST)";
    m_book = std::make_unique<TestBook>(GetParam(), true, m_sampleBook);
    g_fixtureInfo = m_book->info();
    TqmSession::SetDefaultDatabaseInfoSource(fixtureInfo);
    TqmSession::FreeAllSession();
}

void TestBookFixture::TearDown()
{
    // Every session on the book closes before the book goes.
    TqmSession::FreeAllSession();
    m_book.reset();
}

void TestBookFixture::WaitForALockWaiter()
{
    if (GetParam() == TestEngine::PostgreSQL) {
        TqmSession& s = *TqmSession::GetSession();
        for (int i = 0; i < 3000; ++i) {
            if (s.ExecQueryScale("SELECT COUNT(*) FROM pg_stat_activity"
                                 " WHERE datname = current_database()"
                                 " AND wait_event_type = 'Lock'")
                    .toInt() > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

void TestBookFixture::loadFixture(const QString& name)
{
    QFile file(TestFixture(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    TqmSession& session = *TqmSession::GetSession();
    QString error;
    ASSERT_TRUE(
        session.Dialect().ExecScript(session.Database(), QString::fromUtf8(file.readAll()), &error))
        << name.toStdString() << ": " << error.toStdString();
}
