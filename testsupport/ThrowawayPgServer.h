#pragma once
// A PostgreSQL server of a test's own, started by scripts/pg-throwaway in a
// temporary folder on another port, for a test that stops the book's server
// under an open window: stopping the shared test server would break every
// other test using it. While it runs the test book's server variables
// (QM_TEST_PG...) name it; they are given back when it goes.
#include "TestFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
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

    // Starts the server on the port (or the next free one) and points the
    // test book's variables at it; false when none could be started.
    bool Start(const QString& port)
    {
        for (const char* name :
             {"QM_TEST_PGHOST", "QM_TEST_PGPORT", "QM_TEST_PGUSER", "QM_TEST_PGPASSWORD"})
            m_savedEnv.append({name, qgetenv(name)});
        const auto started = run({QStringLiteral("start"), m_dir.path(), port});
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
    // Stops the server; true when it is down.
    bool Stop()
    {
        if (!m_running)
            return true;
        m_running = !run({QStringLiteral("stop"), m_dir.path()}).has_value();
        return !m_running;
    }

private:
    // Runs scripts/pg-throwaway; its standard output, or nothing when it
    // failed.
    static std::optional<QString> run(const QStringList& args)
    {
        // Cleaned first: a binary's fixtures folder need not exist.
        const QString script = QDir::cleanPath(TestFixturesDir() +
                                               QStringLiteral("/../../../../scripts/pg-throwaway"));
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList{script} + args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    bool m_running = false;
    QList<std::pair<const char*, QByteArray>> m_savedEnv;
};
