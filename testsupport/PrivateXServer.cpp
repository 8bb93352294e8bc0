#include "PrivateXServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Patience only bounds a server that hangs at start.
constexpr int kStartMs = 120000;

QString xvfb()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
}

QString openbox()
{
    return QStandardPaths::findExecutable(QStringLiteral("openbox"));
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
}

} // namespace

bool TPrivateXServer::IsAvailable(bool windowManager)
{
    return !xvfb().isEmpty() && (!windowManager || !openbox().isEmpty());
}

TPrivateXServer::TPrivateXServer(const QString& screen, bool windowManager)
{
    if (!IsAvailable(windowManager)) {
        m_error = windowManager ? QStringLiteral("Xvfb or openbox is not installed")
                                : QStringLiteral("Xvfb is not installed");
        return;
    }
    // The server writes its display number to standard output once it
    // listens; its messages go to standard error, kept for a failure.
    m_server.start(xvfb(), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"), screen,
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(60000)) {
        m_error = m_server.errorString();
        return;
    }
    const QDeadlineTimer patience(kStartMs);
    QByteArray number;
    while (!number.endsWith('\n') && !patience.hasExpired() &&
           m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(1000);
        number += m_server.readAllStandardOutput();
    }
    number = number.trimmed();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb gave no display: ") +
                  QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number);
    if (!windowManager) {
        startWatchdog();
        m_display = display;
        return;
    }

    // openbox runs its start-up command once it manages the screen.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.start(openbox(), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                      QStringLiteral("touch ") + ready});
    while (!QFile::exists(ready) && !patience.hasExpired() &&
           m_windowManager.state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (!QFile::exists(ready)) {
        m_error = QStringLiteral("openbox did not start on ") + display;
        return;
    }
    startWatchdog();
    m_display = display;
}

TPrivateXServer::~TPrivateXServer()
{
    // The watchdog goes first: once the others are stopped their numbers
    // may be given to other processes.
    if (m_watchdog.state() != QProcess::NotRunning) {
        m_watchdog.kill();
        m_watchdog.waitForFinished(30000);
    }
    stop(m_windowManager);
    stop(m_server);
}

void TPrivateXServer::startWatchdog()
{
    // A shell reads its standard input to the end and then ends the others.
    // The writing end of that pipe is held by this process alone (Qt's pipes
    // are not inherited by later children), so the end of the input comes
    // when this process ends, however it ends. A signal of the parent's
    // death set in the server itself would come with the end of the thread
    // that started it, not of the process.
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("while read -r _; do :; done; kill -TERM \"$@\" 2>/dev/null"),
                     QStringLiteral("qm-xserver-watchdog")};
    for (const QProcess* process : {&m_windowManager, &m_server})
        if (process->processId() > 0)
            args << QString::number(process->processId());
    m_watchdog.setStandardOutputFile(QProcess::nullDevice());
    m_watchdog.setStandardErrorFile(QProcess::nullDevice());
    m_watchdog.start(QStringLiteral("/bin/sh"), args);
    m_watchdog.waitForStarted(60000);
}

QProcessEnvironment TPrivateXServer::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

std::unique_ptr<TPrivateXServer> StartPrivateXServer(bool windowManager, QString* why,
                                                     const QString& screen)
{
    auto x = std::make_unique<TPrivateXServer>(screen, windowManager);
    if (!x->Display().isEmpty())
        return x;
    if (why)
        *why = x->Error();
    return nullptr;
}
