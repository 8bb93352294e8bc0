#include "PrivateXServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kStartMs = 30000;

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

TPrivateXServer::~TPrivateXServer()
{
    stop(m_windowManager);
    stop(m_server);
}

std::unique_ptr<TPrivateXServer> StartPrivateXServer(bool windowManager, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<TPrivateXServer>();
    };
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        return fail("Xvfb is not installed");
    if (windowManager && QStandardPaths::findExecutable("openbox").isEmpty())
        return fail("openbox is not installed");

    auto x = std::make_unique<TPrivateXServer>();
    // The server writes the number it chose to the descriptor named, here
    // its standard output, once it accepts clients.
    x->m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x->m_server.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    QByteArray number;
    const QDeadlineTimer deadline(kStartMs);
    while (!number.contains('\n') && !deadline.hasExpired() &&
           x->m_server.state() != QProcess::NotRunning) {
        x->m_server.waitForReadyRead(100);
        number += x->m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return fail("Xvfb did not start");
    x->m_display = ':' + QString::fromLatin1(number.trimmed());
    if (!windowManager)
        return x;

    // openbox runs its start-up command once it manages the screen.
    QTemporaryDir dir;
    const QString ready = dir.filePath("ready");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x->m_display);
    x->m_windowManager.setProcessEnvironment(env);
    x->m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x->m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    x->m_windowManager.start("openbox", {"--sm-disable", "--startup", "touch " + ready});
    while (!QFile::exists(ready) && !deadline.hasExpired() &&
           x->m_windowManager.state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (!QFile::exists(ready))
        return fail("openbox did not start on " + x->m_display);
    return x;
}
