#include "WirelessConsoleChannel.h"

#include "qmPrintTaskClient.h"
#include "qmSettingService.h"

#include <QDir>
#include <QTimer>

TWirelessConsoleChannel::TWirelessConsoleChannel()
    : m_listener([this](quint32 message, const QByteArray& data) { return handle(message, data); })
{
}

TWirelessConsoleChannel::~TWirelessConsoleChannel()
{
    Close();
}

qint32 TWirelessConsoleChannel::Handle(quint32 message, const QByteArray& data)
{
    Q_UNUSED(data);
    if (message == WM_CLEARBACKPRINTERCACHE)
        TSettingService::ClearBackPrinterCache();
    return 0;
}

qint32 TWirelessConsoleChannel::handle(quint32 message, const QByteArray& data)
{
    if (message == WM_ServerActiveMessageID && m_onActivate) {
        // The sender waits for the answer; the console shows itself after.
        QTimer::singleShot(0, &m_listener, m_onActivate);
        return 0;
    }
    return Handle(message, data);
}

bool TWirelessConsoleChannel::ActivateRunning()
{
    return TqmLocalChannel::Send(WirelessConsoleWindowName, WM_ServerActiveMessageID, {}, 5000)
        .has_value();
}

bool TWirelessConsoleChannel::Open()
{
    m_heldByAnother = false;
    // Listening replaces a socket file left behind, so only the holder of the
    // lock may listen: a second server must not take the first one's socket.
    m_lock = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(WirelessConsoleWindowName + ".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_error = QStringLiteral("另一个无线点菜服务已在运行");
        m_heldByAnother = true;
        m_lock.reset();
        return false;
    }
    if (!m_listener.Listen(WirelessConsoleWindowName)) {
        m_error = m_listener.ErrorString();
        m_lock.reset();
        return false;
    }
    return true;
}

void TWirelessConsoleChannel::Close()
{
    m_listener.Close();
    m_lock.reset();
}
