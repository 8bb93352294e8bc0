#include "PrivateXServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
QString xvfb()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
}
} // namespace

bool TPrivateXServer::IsAvailable()
{
    return !xvfb().isEmpty();
}

TPrivateXServer::TPrivateXServer(const QString& screen)
{
    if (!IsAvailable()) {
        m_error = QStringLiteral("Xvfb is not installed");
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
    // Patience only bounds a server that hangs at start.
    QDeadlineTimer patience(120000);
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
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
}

TPrivateXServer::~TPrivateXServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(30000);
    }
}

QProcessEnvironment TPrivateXServer::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}
