#pragma once
// A PostgreSQL server of a test's own, started by scripts/pg-throwaway in a
// temporary folder on another port, for a test that stops the book's server
// under an open window: stopping the shared test server would break every
// other test using it. While it runs the test book's server variables
// (QM_TEST_PG...) name it; they are given back when it goes.
//
// Its port is one found free outside the ports of outgoing connections
// (TestFreePort), and the script passes over one taken meanwhile: a test that runs beside others
// never finds its port taken, and a server that does not start fails the test with its log instead
// of hiding it by a skip.
#include "FreePort.h"
#include "TestFixtures.h"
#include "qmSession.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

class TThrowawayPgServer {
public:
    TThrowawayPgServer() = default;
    ~TThrowawayPgServer()
    {
        Stop();
        for (const auto& [name, value] : m_savedEnv) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    TThrowawayPgServer(const TThrowawayPgServer&) = delete;
    TThrowawayPgServer& operator=(const TThrowawayPgServer&) = delete;

    // Whether the tests run on PostgreSQL at all (a server for them is
    // named), as every PostgreSQL test asks.
    static bool Wanted() { return !qEnvironmentVariableIsEmpty("QM_TEST_PGHOST"); }

    // Starts the server on a free port and points the test book's variables
    // at it; false when it did not start (Error() says why).
    bool Start()
    {
        for (const char* name :
             {"QM_TEST_PGHOST", "QM_TEST_PGPORT", "QM_TEST_PGUSER", "QM_TEST_PGPASSWORD"})
            m_savedEnv.append({name, qgetenv(name)});
        const auto started =
            run({QStringLiteral("start"), m_dir.path(), QString::number(TestFreePort())});
        if (!started)
            return false;
        m_running = true;
        // "export A=1 B=2 ..."
        for (const QString& pair : started->trimmed().section(' ', 1).split(' ')) {
            const QString name = pair.section('=', 0, 0);
            qputenv(name.toUtf8().constData(), pair.section('=', 1).toUtf8());
        }
        return true;
    }
    // Stops the server; true when it is down. At once, as a server that
    // dies; restarting, as an administrator restarts it: it ends its
    // connections and keeps every commit (stopped at once, the last ones may
    // be lost, since this server does not wait for its disk).
    enum class TStop { AtOnce, Restarting };
    bool Stop(TStop how = TStop::AtOnce)
    {
        if (!m_running)
            return true;
        QStringList args{QStringLiteral("stop"), m_dir.path()};
        if (how == TStop::Restarting)
            args << QStringLiteral("fast");
        m_running = !run(args).has_value();
        return !m_running;
    }
    // Starts the stopped server again on the port it had, as a restarted
    // server comes back to its clients; true when it runs.
    bool Restart()
    {
        if (m_running)
            return true;
        m_running = run({QStringLiteral("restart"), m_dir.path()}).has_value();
        return m_running;
    }
    // What the script said when it last failed.
    const QString& Error() const { return m_error; }

private:
    // Runs scripts/pg-throwaway; its standard output, or nothing when it
    // failed.
    std::optional<QString> run(const QStringList& args)
    {
        // The clone's scripts, found above the binary's fixtures folder,
        // however deep that lies (cleaned first: it need not exist).
        QString script;
        for (QDir dir(QDir::cleanPath(TestFixturesDir())); script.isEmpty() && dir.cdUp();)
            if (dir.exists(QStringLiteral("scripts/pg-throwaway")))
                script = dir.filePath(QStringLiteral("scripts/pg-throwaway"));
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList{script} + args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            m_error = QString::fromUtf8(p.readAllStandardError());
            if (m_error.isEmpty())
                m_error = p.errorString();
            return std::nullopt;
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    bool m_running = false;
    QString m_error;
    QList<std::pair<const char*, QByteArray>> m_savedEnv;
};

// A book test fixture (Fixture, a TestBookFixture) whose book lies on a
// server of the test's own, m_server, which the test may stop and restart.
template <class Fixture>
class TOwnPgServerFixture : public Fixture {
protected:
    void SetUp() override
    {
        if (!TThrowawayPgServer::Wanted())
            GTEST_SKIP() << "no PostgreSQL test server configured (QM_TEST_PGHOST)";
        ASSERT_TRUE(m_server.Start()) << m_server.Error().toStdString();
        Fixture::SetUp();
    }
    void TearDown() override
    {
        Fixture::TearDown();
        TqmSession::FreeAllSession();
        m_server.Stop();
    }

    TThrowawayPgServer m_server;
};
