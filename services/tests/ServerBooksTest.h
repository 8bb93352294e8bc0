#pragma once
// A database test that makes books of its own on the fixture's server (or in
// a books folder): their names carry a prefix of the test, and what it made on
// PostgreSQL is dropped again at its end.
#include "TestBook.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmException.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

// The description inside a backup zip as its lines say it.
inline QHash<QString, QString> BackupManifest(const QString& zip)
{
    QHash<QString, QString> values;
    TqmZipReader reader(zip);
    for (const QString& line :
         QString::fromUtf8(reader.Read(TDataBaseService::ManifestName)).split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            values.insert(line.left(at).trimmed(), line.mid(at + 1).trimmed());
    }
    return values;
}

// A file's SHA-256, empty when it cannot be read.
inline QByteArray FileDigest(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

class ServerBooksTest : public TestBookFixture {
protected:
    // The server of the fixture's book at a fixed time; a SQLite server keeps
    // its books in booksFolder (empty: the fixture book's folder).
    void SetUpServer(const QDateTime& now, const QString& booksFolder = QString())
    {
        TqmClock::SetFixedNow(now);
        m_server = book().info();
        m_server.BookName.clear();
        m_server.DbName.clear();
        if (engine() == TestEngine::SQLite && !booksFolder.isEmpty())
            m_server.BooksFolder = booksFolder;
        m_prefix = "qmtest_" + QUuid::createUuid().toString(QUuid::Id128).left(12) + "_";
    }

    void TearDown() override
    {
        m_sessions.clear();
        m_serverSession.reset();
        if (engine() == TestEngine::PostgreSQL && !IsSkipped()) {
            TqmSession server(m_server, TqmConnectionKind::Server);
            for (const QString& name : m_made)
                server.Execute(QString("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // A database name of this test, dropped again at its end.
    QString dbName(const QString& suffix)
    {
        m_made << m_prefix + suffix;
        return m_prefix + suffix;
    }

    TqmDatabaseInfo bookInfo(const QString& name) const
    {
        TqmDatabaseInfo info = m_server;
        info.DbName = name;
        return info;
    }

    TqmSession& server()
    {
        if (!m_serverSession)
            m_serverSession = std::make_unique<TqmSession>(m_server, TqmConnectionKind::Server);
        return *m_serverSession;
    }

    // A session on a book of the test's server, kept until the test ends.
    TqmSession& open(const QString& name)
    {
        m_sessions.push_back(std::make_unique<TqmSession>(bookInfo(name)));
        return *m_sessions.back();
    }

    TqmDatabaseInfo m_server;
    QString m_prefix;
    QStringList m_made;
    std::unique_ptr<TqmSession> m_serverSession;
    std::vector<std::unique_ptr<TqmSession>> m_sessions;
};

// A test of an upgrade: a book made by the scripts before a version (in a
// books folder of the test's own on SQLite), filled the old way, then
// upgraded.
class OldBookTest : public ServerBooksTest {
protected:
    void SetUpAt(const QDateTime& now)
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        SetUpServer(now, m_books.path());
    }

    // The book's scripts up to, not including, version.
    void copyScriptsBefore(const QString& version)
    {
        const QDir from(TqmSchema::ScriptsDir());
        for (const QString& sub :
             {QString(), QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")}) {
            QDir().mkpath(m_scripts.filePath(sub));
            const QDir dir(from.filePath(sub));
            for (const QString& file : dir.entryList({"*.sql"}, QDir::Files)) {
                if (TqmSchema::VersionNumber(QFileInfo(file).completeBaseName()) >=
                    TqmSchema::VersionNumber(version))
                    continue;
                ASSERT_TRUE(
                    QFile::copy(dir.filePath(file), QDir(m_scripts.filePath(sub)).filePath(file)));
            }
        }
    }

    // A new book (name) made by the scripts before version, opened.
    TqmSession& newBookBefore(const QString& version, const QString& name)
    {
        copyScriptsBefore(version);
        if (!TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()))
            throw TqmException(
                QStringLiteral("the book %1 before %2 was not made").arg(name, version));
        return open(name);
    }

    QTemporaryDir m_books;
    QTemporaryDir m_scripts;
};
