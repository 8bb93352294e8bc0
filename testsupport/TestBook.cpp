#include "TestBook.h"

#include "TestFixtures.h"

#include "qmSchema.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <signal.h>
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

namespace {

// Running every schema script for each test's book cost most of a database
// test (about 0.3 s on SQLite, 2 s on PostgreSQL, more for a sample
// restaurant). Each test process makes one book of each kind per engine and
// day by the scripts, as a first start does, and copies it for every test: the
// SQLite files, or a PostgreSQL database made with the first as its template.
struct TBookTemplate {
    TestEngine engine;
    bool sample;
    QDate day;
    TqmDatabaseInfo info;
    std::unique_ptr<QTemporaryDir> dir; // SQLite
};

std::mutex g_templatesMutex;
std::vector<TBookTemplate> g_templates;

const char* const kTemplatePrefix = "qmtpl_";

// Templates of test processes that were killed stay on the server; the next
// process removes those whose process is gone.
void dropTemplatesOfEndedProcesses(const TestPgServer& pg)
{
    QStringList names;
    {
        QSqlDatabase db = pgConnection(pg, kMaintenanceConnection, "postgres");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT datname FROM pg_database WHERE datname LIKE '%1%%'")
                           .arg(kTemplatePrefix)))
                while (q.next())
                    names << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kMaintenanceConnection);
    for (const QString& name : names) {
        const qint64 pid = name.section('_', 1, 1).toLongLong();
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            runOnServer(pg, QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), nullptr);
    }
}

const TBookTemplate& bookTemplate(TestEngine engine, bool sample, const TestPgServer& pg)
{
    const QDate today = QDate::currentDate();
    for (const TBookTemplate& t : g_templates)
        if (t.engine == engine && t.sample == sample && t.day == today)
            return t;
    TBookTemplate t{engine, sample, today, {}, nullptr};
    t.info.ConnectionTimeout = 10;
    t.info.CommandTimeout = 30;
    t.info.BookName = QStringLiteral("测试帐套");
    if (engine == TestEngine::SQLite) {
        t.dir = std::make_unique<QTemporaryDir>();
        t.info.Engine = TqmDbEngine::SQLite;
        t.info.BooksFolder = t.dir->path();
        t.info.DbName = "Book";
    } else {
        if (std::none_of(g_templates.begin(), g_templates.end(),
                         [](const TBookTemplate& x) { return x.engine == TestEngine::PostgreSQL; }))
            dropTemplatesOfEndedProcesses(pg);
        t.info.Engine = TqmDbEngine::PostgreSQL;
        t.info.Server = pg.host;
        t.info.Port = QString::number(pg.port);
        t.info.UserID = pg.user;
        t.info.Password = pg.password;
        t.info.DbName = QString("%1%2_%3")
                            .arg(kTemplatePrefix)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QUuid::createUuid().toString(QUuid::Id128).left(12).toLower());
    }
    TqmSchema::CreateBook(t.info, QDateTime::currentDateTime(), TqmSchema::ScriptsDir(),
                          sample ? TqmSchema::SampleFiles() : QStringList());
    g_templates.push_back(std::move(t));
    return g_templates.back();
}

} // namespace

void TestBook::DropTemplates()
{
    std::lock_guard<std::mutex> lock(g_templatesMutex);
    for (const TBookTemplate& t : g_templates)
        if (t.engine == TestEngine::PostgreSQL)
            if (const auto pg = TestPgServer::FromEnvironment())
                runOnServer(*pg,
                            QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.info.DbName),
                            nullptr);
    g_templates.clear();
}

void TestBook::MakeFromTemplate(bool sample)
{
    std::lock_guard<std::mutex> lock(g_templatesMutex);
    const TBookTemplate& t = bookTemplate(m_engine, sample, m_pg);
    if (m_engine == TestEngine::SQLite) {
        // The template's sessions are closed, so its files are whole (no
        // write-ahead log beside them).
        const QDir from(t.dir->path());
        for (const QString& name : from.entryList(QDir::Files))
            if (!QFile::copy(from.filePath(name), QDir(m_dir.path()).filePath(name)))
                throw std::runtime_error("cannot copy the test book's file " + name.toStdString());
    } else {
        QString error;
        if (!runOnServer(m_pg,
                         QString("CREATE DATABASE %1 TEMPLATE %2 ENCODING 'UTF8'")
                             .arg(m_databaseName, t.info.DbName),
                         &error))
            throw std::runtime_error("cannot create the test database: " + error.toStdString());
    }
    // The book was made now, as one made by the scripts would say.
    TqmParameters p;
    p.Add(QStringLiteral("Created"), QDateTime::currentDateTime());
    TqmSession(m_info, TqmConnectionKind::Book)
        .Execute(QStringLiteral("UPDATE Version SET Created = :Created"), p);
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
        MakeFromTemplate(sample);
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
