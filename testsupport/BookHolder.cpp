/*
 * Keeps a test's book occupied by a second user until told to let go. For PostgreSQL the
 * constructor opens one more connection inside this process; otherwise it starts a child running
 * HoldsTheBook, and the two signal each other through empty files in m_signs. The child creates
 * holder.ready once it has queried the book, Release creates holder.go, and the child then drops
 * its session and ends.
 */
#include "BookHolder.h"

#include "ChildProcess.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

TBookHolder::TBookHolder(const TqmDatabaseInfo& book, const QString& program)
{
    if (book.Engine == TqmDbEngine::PostgreSQL) {
        // Qt replaces a connection added under a name already in use, so each holder gets a name
        // of its own.
        m_connection = QStringLiteral("holder_") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(book.Server);
        db.setPort(book.Port.toInt());
        db.setUserName(book.UserID);
        db.setPassword(book.Password);
        db.setDatabaseName(book.DbName);
        db.setConnectOptions(QStringLiteral("application_name=") + program);
        m_holds = db.open();
        EXPECT_TRUE(m_holds) << db.lastError().text().toStdString();
        m_name = program + QStringLiteral("（本机）");
        return;
    }
    const QString out = m_signs.filePath(QStringLiteral("holder"));
    m_process = StartChildProcess(book, QStringLiteral("BookHolderProcess.HoldsTheBook"), out);
    // The wait also ends when the child stops early, so the sign is checked once more: a child
    // that ended without it leaves m_holds false at once instead of using up the 120 seconds.
    m_holds = QTest::qWaitFor(
                  [&] {
                      return QFileInfo::exists(out + QStringLiteral(".ready")) ||
                             m_process->state() == QProcess::NotRunning;
                  },
                  120000) &&
              QFileInfo::exists(out + QStringLiteral(".ready"));
    EXPECT_TRUE(m_holds) << m_process->readAll().toStdString();
    // The system's name of the process: the binary's, cut as /proc cuts it.
    m_name = QStringLiteral("%1（进程 %2）")
                 .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15))
                 .arg(m_process->processId());
}

TBookHolder::~TBookHolder()
{
    Release();
}

// A second call, such as the destructor's after a test's own, finds no connection name and no
// process and only clears the flag again.
void TBookHolder::Release()
{
    if (!m_connection.isEmpty()) {
        // Passing false keeps Qt from reopening the connection, and the temporary handle is gone
        // before removeDatabase, which wants none left in use.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    if (m_process) {
        QFile go(m_signs.filePath(QStringLiteral("holder.go")));
        go.open(QIODevice::WriteOnly);
        go.close();
        if (!m_process->waitForFinished(60000))
            m_process->kill();
        // Gives a killed child up to 10 seconds to be gone before its QProcess is destroyed.
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    m_holds = false;
}

// The child side on SQLite: opens the parent's book and holds it until the
// parent says go.
TEST(BookHolderProcess, HoldsTheBook)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of a test that holds a book in another program";
    const QString out = ChildOutputFile();
    {
        // The inner block ends this session before FreeAllSession runs.
        TqmSession book(*info);
        book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Version"));
        QFile ready(out + QStringLiteral(".ready"));
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
        ready.close();
        // Patience that only bounds a parent that died.
        QDeadlineTimer patience(600000);
        while (!QFileInfo::exists(out + QStringLiteral(".go")) && !patience.hasExpired())
            QThread::msleep(20);
    }
    TqmSession::FreeAllSession();
    WriteChildOutput(QStringLiteral("held"));
}
