#pragma once
// A small client of the wireless protocol for the tests: one blocking socket
// to 127.0.0.1 that sends frames and reads replies up to the end mark. It
// connects from 127.0.0.1 too, or from another address of the loopback
// network (127.0.0.0/8, all of it the machine's own on Linux) to stand for
// another device's address.
#include "ServerBase.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>
#include <optional>

class WireClient {
public:
    explicit WireClient(quint16 port, const QHostAddress& from = QHostAddress())
    {
        if (!from.isNull())
            m_socket.bind(from, 0);
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // From a source address of the loopback network (127.0.0.0/8): a device
    // on an address of its own, as the server's bounds of an address see it.
    WireClient(quint16 port, const QString& from) : WireClient(port, QHostAddress(from)) {}
    WireClient(quint16 port, const char* from) : WireClient(port, QHostAddress(QString::fromLatin1(from))) {}
    bool Connected() { return m_socket.waitForConnected(5000); }
    void SendRaw(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    void Send(const QJsonObject& request) { SendRaw(JsonToReplyText(request) + kFrameEnd); }
    // The next frame without its end mark; nothing when none came in time
    // (0: only what has come).
    std::optional<QByteArray> ReadFrame(int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            const qsizetype end = m_buffer.indexOf(kFrameEnd);
            if (end >= 0) {
                QByteArray frame = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return frame;
            }
            const int left = qMax(0, timeoutMs - static_cast<int>(t.elapsed()));
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(left))
                return std::nullopt;
            m_buffer += m_socket.readAll();
        }
    }
    // Everything until the server closes the connection.
    QByteArray ReadToClose(int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
            m_socket.waitForReadyRead(50);
            m_buffer += m_socket.readAll();
        }
        m_buffer += m_socket.readAll();
        return std::exchange(m_buffer, QByteArray());
    }
    // Whether the server closed the connection within the time.
    bool WaitClosed(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
            m_socket.waitForReadyRead(20);
            m_buffer += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }
    QTcpSocket& Socket() { return m_socket; }

    // One request on a connection of its own: every byte until the server
    // closes it; nothing when it does not within the time (a server that
    // stalls).
    static std::optional<QByteArray> Exchange(quint16 port, const QByteArray& frame, int timeoutMs,
                                              const QString& from = QStringLiteral("127.0.0.1"))
    {
        WireClient c(port, from);
        if (!c.Connected())
            return std::nullopt;
        c.SendRaw(frame);
        if (!c.WaitClosed(timeoutMs))
            return std::nullopt;
        return c.ReadToClose(0);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
