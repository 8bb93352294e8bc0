#include "TestBook.h"

#include "TestFixtures.h"

#include "qmBookIdentity.h"
#include "qmPasswordHash.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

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
// test (about 0.3 s on SQLite, 1 to 2 s on PostgreSQL, more for a sample
// restaurant), and CTest runs every test in a process of its own. The first
// test process that needs a book of a kind makes it by the scripts, as a
// first start does, and keeps it as a template that every later test (of any
// test program) copies: SQLite files in a folder of the temporary folder, or
// a PostgreSQL database that new ones are made from. A template is named by
// its kind, its day and what makes it (the scripts, the sample files and the
// library that runs them), so a change to any of them makes a new one; those
// of days before yesterday are removed when a new one is made.
const char* const kTemplatePrefix = "qmtpl_";
const char* const kTemplateLockConnection = "qm_test_pg_template_lock";

struct TBookTemplate {
    TestEngine engine;
    bool sample;
    QDate day;
    TqmDatabaseInfo info;
};

std::mutex g_templatesMutex;
std::vector<TBookTemplate> g_templates;

void addFolder(QCryptographicHash& hash, const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& file : files) {
        hash.addData(QDir(folder).relativeFilePath(file).toUtf8());
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
}

// What makes a book of the kind: the scripts, the sample files, the cost of
// its passwords' hashes and the library that runs them (its size and time).
QString templateKey(TestEngine engine, bool sample, const QDate& day)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray(engine == TestEngine::SQLite ? "sqlite" : "pg"));
    hash.addData(QByteArray(sample ? "sample" : "empty"));
    // Benchmarks keep the full cost of a password's hash; tests lower it.
    hash.addData(QByteArray::number(TqmPasswordHash::Iterations()));
    addFolder(hash, TqmSchema::ScriptsDir());
    if (sample)
        for (const QString& file : TqmSchema::SampleFiles()) {
            QFile f(file);
            hash.addData(QFileInfo(file).fileName().toUtf8());
            if (f.open(QIODevice::ReadOnly))
                hash.addData(f.readAll());
        }
    Dl_info library{};
    if (dladdr(reinterpret_cast<const void*>(&TqmSchema::ScriptVersions), &library) &&
        library.dli_fname) {
        const QFileInfo file(QString::fromLocal8Bit(library.dli_fname));
        hash.addData(file.absoluteFilePath().toUtf8());
        hash.addData(QByteArray::number(file.size()));
        hash.addData(QByteArray::number(file.lastModified().toMSecsSinceEpoch()));
    }
    return day.toString("yyyyMMdd") + "_" + QString::fromLatin1(hash.result().toHex().left(16));
}

bool processEnded(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether a template of that name is one to remove: of a day before
// yesterday, or one a process that is gone was making (or kept for itself, as
// test processes once did: "qmtpl_<pid>_<id>").
bool staleTemplate(const QString& name, const QDate& today)
{
    const QStringList parts = name.split('_');
    if (parts.size() >= 3 && parts[1].size() == 8) {
        const QDate day = QDate::fromString(parts[1], "yyyyMMdd");
        if (day.isValid() && day < today.addDays(-1))
            return true;
        return parts.size() >= 4 && processEnded(parts[3].toLongLong());
    }
    return parts.size() >= 2 && processEnded(parts[1].toLongLong());
}

void dropStalePgTemplates(const TestPgServer& pg, const QDate& today)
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
    for (const QString& name : names)
        if (staleTemplate(name, today))
            runOnServer(pg, QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), nullptr);
}

TqmDatabaseInfo templateInfo(TestEngine engine, const TestPgServer& pg)
{
    TqmDatabaseInfo info;
    info.ConnectionTimeout = 10;
    info.CommandTimeout = 30;
    info.BookName = QStringLiteral("测试帐套");
    if (engine == TestEngine::SQLite) {
        info.Engine = TqmDbEngine::SQLite;
        info.DbName = "Book";
    } else {
        info.Engine = TqmDbEngine::PostgreSQL;
        info.Server = pg.host;
        info.Port = QString::number(pg.port);
        info.UserID = pg.user;
        info.Password = pg.password;
    }
    return info;
}

void createBook(const TqmDatabaseInfo& info, bool sample)
{
    TqmSchema::CreateBook(info, QDateTime::currentDateTime(), TqmSchema::ScriptsDir(),
                          sample ? TqmSchema::SampleFiles() : QStringList());
}

// The folder of the SQLite templates, one for the user.
QString sqliteTemplates()
{
    return QDir(QDir::tempPath()).filePath(QString("qm-test-books-%1").arg(::getuid()));
}

// The folder of the SQLite template of the key, made under a file lock by the
// first process that needs it: in a folder of its own, renamed into place
// once whole.
QString sqliteTemplate(const QString& key, bool sample)
{
    const QDir base(sqliteTemplates());
    const QString folder = base.filePath(key);
    const QString ready = QDir(folder).filePath(".ready");
    if (QFileInfo::exists(ready))
        return folder;
    if (!base.mkpath("."))
        throw std::runtime_error("cannot make the folder of the test books' templates");
    const QByteArray lockPath = QFile::encodeName(base.filePath(key + ".lock"));
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        throw std::runtime_error("cannot lock the test books' template " + key.toStdString());
    }
    const auto unlock = qScopeGuard([&] { ::close(lock); });
    if (QFileInfo::exists(ready))
        return folder;
    // Those of days before yesterday, and what a killed process left.
    const QDate today = QDate::currentDate();
    for (const QString& name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QStringList parts = name.split(QRegularExpression("[_.]"));
        const QDate day = QDate::fromString(parts.value(0), "yyyyMMdd");
        const bool old = day.isValid() && day < today.addDays(-1);
        const bool orphan = name.contains(".part") && processEnded(parts.last().toLongLong());
        if (old || orphan)
            QDir(base.filePath(name)).removeRecursively();
    }
    for (const QString& name : base.entryList({"*.lock"}, QDir::Files)) {
        const QDate day = QDate::fromString(name.left(8), "yyyyMMdd");
        if (day.isValid() && day < today.addDays(-1))
            QFile::remove(base.filePath(name));
    }
    const QString part = base.filePath(key + ".part_" + QString::number(::getpid()));
    QDir(part).removeRecursively();
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(part))
        throw std::runtime_error("cannot make the test books' template " + key.toStdString());
    TqmDatabaseInfo info = templateInfo(TestEngine::SQLite, {});
    info.BooksFolder = part;
    createBook(info, sample);
    QFile mark(QDir(part).filePath(".ready"));
    if (!mark.open(QIODevice::WriteOnly) || !QDir().rename(part, folder))
        throw std::runtime_error("cannot keep the test books' template " + key.toStdString());
    return folder;
}

// The PostgreSQL template of the key, made by the first process that needs
// it while it holds an advisory lock of the server; made under a name of its
// own and renamed once whole.
QString pgTemplate(const QString& key, bool sample, const TestPgServer& pg)
{
    const QString name = kTemplatePrefix + key;
    QString made;
    {
        QSqlDatabase db = pgConnection(pg, kTemplateLockConnection, "postgres");
        if (!db.open())
            throw std::runtime_error("cannot reach the test server: " +
                                     db.lastError().text().toStdString());
        const auto close = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(kTemplateLockConnection);
        });
        QSqlQuery q(db);
        const auto exists = [&] {
            return q.exec(QString("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name)) &&
                   q.next();
        };
        if (exists())
            return name;
        // Released with the connection, whatever happens.
        const qint64 lockKey = 0x716d74706c000000LL ^ key.right(12).toLongLong(nullptr, 16);
        if (!q.exec(QString("SELECT pg_advisory_lock(%1)").arg(lockKey)))
            throw std::runtime_error("cannot lock the test books' template: " +
                                     q.lastError().text().toStdString());
        if (exists())
            return name;
        dropStalePgTemplates(pg, QDate::currentDate());
        TqmDatabaseInfo info = templateInfo(TestEngine::PostgreSQL, pg);
        info.DbName = name + "_" + QString::number(QCoreApplication::applicationPid());
        runOnServer(pg, QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(info.DbName),
                    nullptr);
        createBook(info, sample);
        made = info.DbName;
        QString error;
        if (!runOnServer(pg, QString("ALTER DATABASE %1 RENAME TO %2").arg(made, name), &error))
            throw std::runtime_error("cannot keep the test books' template: " +
                                     error.toStdString());
    }
    return name;
}

const TBookTemplate& bookTemplate(TestEngine engine, bool sample, const TestPgServer& pg)
{
    const QDate today = QDate::currentDate();
    for (const TBookTemplate& t : g_templates)
        if (t.engine == engine && t.sample == sample && t.day == today)
            return t;
    TBookTemplate t{engine, sample, today, templateInfo(engine, pg)};
    const QString key = templateKey(engine, sample, today);
    if (engine == TestEngine::SQLite)
        t.info.BooksFolder = sqliteTemplate(key, sample);
    else
        t.info.DbName = pgTemplate(key, sample, pg);
    g_templates.push_back(std::move(t));
    return g_templates.back();
}

} // namespace

void TestBook::MakeFromTemplate(bool sample)
{
    std::lock_guard<std::mutex> lock(g_templatesMutex);
    const TBookTemplate& t = bookTemplate(m_engine, sample, m_pg);
    if (m_engine == TestEngine::SQLite) {
        // The template's sessions were closed when it was made, so its files
        // are whole (no write-ahead log beside them).
        const QDir from(t.info.BooksFolder);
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
    // The book was made now, here, as one made by the scripts would say: an
    // identity of its own, made at its place (a copy of the template kept
    // the template's, made elsewhere).
    TqmParameters p;
    p.Add(QStringLiteral("Created"), QDateTime::currentDateTime());
    TqmSession book(m_info, TqmConnectionKind::Book);
    TqmInTransaction(book, [&] {
        book.Execute(QStringLiteral("UPDATE Version SET Created = :Created"), p);
        TqmBookIdentity::MakeNew(book, m_info);
    });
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
    // A station of this program: its version, which the book's guard asks
    // of every writer.
    if (ok)
        TqmSqlDialect::For(info().Engine).AfterOpen(db, info(), TqmConnectionKind::Book);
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
