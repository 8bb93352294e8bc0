#pragma once
// Requests between the programs of one installation on one machine. The
// programs find each other by local sockets named after the window each one
// stands for (the print program's task window, the server console, the main
// window), kept in a folder of the user's runtime directory that only that
// user can enter, one folder per installation (named after its program
// folder): no server listening means "no such window", and the programs of
// another installation of the same user are never reached.
//
// One request per connection: the message number (32 bits, little-endian),
// the byte count of the data (32 bits) and the data; the answer is one 32-bit
// signed number, the message's result. A caller that gets no answer treats
// the window as missing.
#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace TqmLocalChannel {

// The most data one request may carry.
constexpr quint32 MaxDataSize = 16 * 1024 * 1024;

// The folder of the sockets and instance locks of this installation, made
// owner-only on first use.
QString RuntimeDir();
// The name of this installation's folder there: a digest of its program
// folder (TqmAppPaths::InstallDir).
QString InstallationKey();
// The socket file of a server name.
QString ServerPath(const QString& name);
// True when a server of that name takes connections.
bool IsListening(const QString& name);
// Sends one request and waits up to timeoutMs for its answer. Nothing when no
// server listens or none answers in time; a missing server answers at once.
std::optional<qint32> Send(const QString& name, quint32 message, const QByteArray& data = {},
                           int timeoutMs = 10000);

} // namespace TqmLocalChannel

// The receiving side: answers each request with what the handler returns. The
// handler runs in the listener's thread, one request at a time.
class TqmLocalListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<qint32(quint32 message, const QByteArray& data)>;

    explicit TqmLocalListener(Handler handler, QObject* parent = nullptr);
    ~TqmLocalListener() override;

    // Listens under the name, reachable only by this user. A socket file left
    // behind by a program that died is replaced, so the caller must hold the
    // program's instance lock first.
    bool Listen(const QString& name);
    void Close();
    bool IsListening() const { return m_server.isListening(); }
    QString ErrorString() const { return m_server.errorString(); }

private:
    void onNewConnection();

    QLocalServer m_server;
    Handler m_handler;
};
