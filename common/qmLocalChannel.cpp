/*
 * Carries one request and one 32-bit answer per connection over a local socket. The sending side
 * blocks under a deadline, while the listening side is driven by signals and collects a request
 * until it is whole, then passes it to the handler and returns the result. Both sides derive the
 * socket path from the same installation key, so a shared name is enough for them to meet.
 */
#include "qmLocalChannel.h"

#include "qmAppPaths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace {

// A request that has not arrived whole by then is dropped, so a stuck peer
// cannot hold a connection open for ever.
constexpr int RequestArrivalMs = 30000;
// Two little-endian 32-bit numbers: the message, then the size of the data, which does not count
// the header itself.
constexpr int HeaderSize = 8;

QByteArray int32Bytes(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

} // namespace

QString TqmLocalChannel::InstallationKey()
{
    // The same folder reached by another path (a link) is the same
    // installation.
    const QString dir = TqmAppPaths::InstallDir();
    // This comes back empty when the folder does not exist, hence the cleaned path as a fallback
    // below.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash((canonical.isEmpty() ? QDir::cleanPath(dir) : canonical).toUtf8(),
                                 QCryptographicHash::Sha256);
    // Eight bytes give 16 hex digits, which helps the socket path stay within the short limit Unix
    // systems set.
    return QString::fromLatin1(hash.left(8).toHex());
}

QString TqmLocalChannel::RuntimeDir()
{
    // Qt's runtime location is XDG_RUNTIME_DIR, or a private folder under
    // /tmp it makes for the user; either way only the user may enter it.
    // Each installation has a folder of its own there, so that the programs
    // of two installations of one user never take each other's requests.
    const QString top = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                            .filePath(QStringLiteral("Dorvel"));
    const QString dir = QDir(top).filePath(InstallationKey());
    // mkpath may create both levels, so both are restricted; a folder that already exists keeps
    // its permissions.
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        for (const QString& made : {top, dir})
            QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

QString TqmLocalChannel::ServerPath(const QString& name)
{
    return QDir(RuntimeDir()).filePath(name);
}

bool TqmLocalChannel::IsListening(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(ServerPath(name));
    // The probe sends no header, so the listener's handler is not run for it.
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

std::optional<qint32> TqmLocalChannel::Send(const QString& name, quint32 message,
                                            const QByteArray& data, int timeoutMs)
{
    if (static_cast<quint64>(data.size()) > MaxDataSize)
        return std::nullopt;
    // One deadline covers all the steps: with 1000 ms, a connect that takes 300 leaves 700 for
    // writing and waiting.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(ServerPath(name));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    QByteArray request(HeaderSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(message, request.data());
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), request.data() + 4);
    request += data;
    if (socket.write(request) != request.size())
        return std::nullopt;
    // write() only queues the bytes, and one wait may send just part of them.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    // Bytes already received are counted before the deadline is checked. Giving up here does not
    // mean the request went unhandled: the handler may still be running.
    while (socket.bytesAvailable() < 4)
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    const QByteArray answer = socket.read(4);
    socket.disconnectFromServer();
    return qFromLittleEndian<qint32>(answer.constData());
}

TqmLocalListener::TqmLocalListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // The option takes effect only when set before listen().
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &TqmLocalListener::onNewConnection);
}

TqmLocalListener::~TqmLocalListener()
{
    Close();
}

bool TqmLocalListener::Listen(const QString& name)
{
    const QString path = TqmLocalChannel::ServerPath(name);
    // A socket file left by a process that ended abruptly would make listen() fail.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

void TqmLocalListener::Close()
{
    m_server.close();
}

void TqmLocalListener::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(RequestArrivalMs, socket, [socket] { socket->abort(); });
        // Shared because the lambda is copied into the connection below. It is set before the
        // handler runs, so a readyRead arriving during the handler cannot start a second request.
        auto answered = std::make_shared<bool>(false);
        auto readRequest = [this, socket, answered] {
            if (*answered || socket->bytesAvailable() < HeaderSize)
                return;
            // Peeking leaves the header in the buffer, so every call can start over until the
            // request is complete; a size of 10 means waiting for 18 bytes.
            const QByteArray header = socket->peek(HeaderSize);
            const quint32 message = qFromLittleEndian<quint32>(header.constData());
            const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
            // Checked before waiting for the data, so an oversized request is answered with 0
            // without being collected.
            if (size > TqmLocalChannel::MaxDataSize) {
                *answered = true;
                socket->write(int32Bytes(0));
                socket->disconnectFromServer();
                return;
            }
            if (socket->bytesAvailable() < HeaderSize + static_cast<qint64>(size))
                return;
            socket->skip(HeaderSize);
            const QByteArray data = socket->read(size);
            *answered = true;
            const qint32 result = m_handler(message, data);
            // The handler may have closed the listener; the answer still goes.
            socket->write(int32Bytes(result));
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // Bytes that arrived before the connect above may raise no further signal, so they are
        // looked at once by hand.
        readRequest();
    }
}
