#include "WirelessServer.h"

#include "qmAppEnv.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmUserLogin.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <sys/socket.h>
#include <unordered_map>

namespace {

QByteArray framed(const QByteArray& text)
{
    return text + kFrameEnd;
}

QByteArray refusal(const QString& message)
{
    QJsonObject reply = NewResponseSO();
    reply[QLatin1String("Success")] = false;
    reply[QLatin1String("ErrMessage")] = message;
    return framed(JsonToReplyText(reply));
}

// The user a call may run as: a valid user, and on a call that names a
// listener session, the user who registered that session.
std::optional<QString> checkUser(const QJsonObject& request)
{
    const QString user = JsonStr(request, QStringLiteral("UserLoginID"));
    if (user.isEmpty())
        return QString();
    const QVariant valid = TqmSession::GetSession()->ExecQueryScale(
        QStringLiteral("SELECT 1 FROM UserLogin WHERE UserLoginID = :ID AND IsVoid = 0"),
        TqmParameters().Add(QStringLiteral("ID"), user));
    if (VarIsNullEmpty(valid))
        return std::nullopt;
    const QString session = JsonStr(request, QStringLiteral("SessionID"));
    if (!session.isEmpty()) {
        const auto owner = TListenSessionIndex::UserOf(session);
        if (owner && !owner->isEmpty() && *owner != user)
            return std::nullopt;
    }
    return user;
}

} // namespace

// ---------------------------------------------------------------------------
// Logs and what devices are told

TJsonServerLog::TJsonServerLog(std::shared_ptr<TqmLog> error, std::shared_ptr<TqmLog> debug)
    : m_error(std::move(error))
    , m_debug(std::move(debug))
{
}

TJsonServerLog TJsonServerLog::InLogDir()
{
    return TJsonServerLog(TqmLog::CreateErrorLog(), TqmLog::CreateDebugLog());
}

void TJsonServerLog::Error(const QString& text) const
{
    if (m_error)
        m_error->Write(QStringLiteral("[Wireless] ") + text);
}

void TJsonServerLog::Debug(const QString& text) const
{
    if (m_debug)
        m_debug->Write(QStringLiteral("[Wireless] ") + text);
}

bool IsHiddenError(const std::exception& error)
{
    return dynamic_cast<const TqmSessionException*>(&error) ||
           !dynamic_cast<const TqmException*>(&error);
}

QString DeviceErrorMessage(const std::exception& error)
{
    if (const auto* db = dynamic_cast<const TqmSessionException*>(&error)) {
        return db->ErrorCode() == TqmSessionException::NotOpen
                   ? QStringLiteral("连接数据库失败，请与管理员联系!")
                   : QStringLiteral("数据库操作失败，请与管理员联系!");
    }
    if (const auto* own = dynamic_cast<const TqmException*>(&error))
        return own->message();
    return QStringLiteral("点菜服务内部出错，请与管理员联系!");
}

namespace {

// The device's message for a failure; the failure itself to the error log.
QString failureMessage(const std::exception& error, const TJsonServerLog& log, const QString& what)
{
    if (IsHiddenError(error))
        log.Error(what + QStringLiteral(" 出错：") + QString::fromUtf8(error.what()));
    return DeviceErrorMessage(error);
}

} // namespace

// ---------------------------------------------------------------------------
// Service calls

TServiceResult TCallServiceProcess::Process(const QJsonObject& request, TJsonRequstType kind,
                                            const TqmNofityEvent& notify, const TJsonServerLog& log,
                                            const QString& peer)
{
    const bool dataCall = kind == jrCallDataService;
    const QString packageName = JsonStr(request, QStringLiteral("PackageName"));
    const QString serviceName = JsonStr(request, QStringLiteral("ServiceName"));
    const QString call =
        peer + QStringLiteral(" 调用 ") + packageName + QLatin1Char('.') + serviceName;
    TServiceResult result;
    // An unknown class answers nothing: the end mark alone, no bytes for data.
    const TJServiceRegistry::Factory factory = TJServiceRegistry::FindClass(packageName);
    if (!factory) {
        log.Error(call + QStringLiteral(" 被拒绝：没有这个服务类"));
        result.Reply = dataCall ? QByteArray() : framed(QByteArray());
        return result;
    }
    const auto method = TJServiceRegistry::FindMethod(packageName, serviceName);
    if (!method || (dataCall ? !method->data : !method->json)) {
        log.Error(call + QStringLiteral(" 被拒绝：没有这个服务方法"));
        result.Reply =
            dataCall ? QByteArray()
                     : refusal(QStringLiteral("服务 %1.%2 不存在").arg(packageName, serviceName));
        return result;
    }
    try {
        const auto user = checkUser(request);
        if (!user) {
            log.Error(call + QStringLiteral(" 被拒绝：用户无效或与监听会话不符"));
            result.Reply = dataCall
                               ? QByteArray()
                               : refusal(QStringLiteral("用户无效或与登录会话不符，请重新登录！"));
        } else {
            TUserLoginService::SetCurrentUserLogin(*user);
            std::unique_ptr<TJService> service = factory();
            service->OnNofityEvent = notify;
            service->OnErrorLog = [&log, &call](const QString& text) {
                log.Error(call + QStringLiteral("：") + text);
            };
            if (dataCall)
                result.Reply = method->data(*service, request);
            else
                result.Reply = framed(JsonToReplyText(method->json(*service, request)));
        }
    } catch (const std::exception& e) {
        const QString message = failureMessage(e, log, call);
        result.Reply = dataCall ? QByteArray() : refusal(message);
    }
    TUserLoginService::SetCurrentUserLogin(QString());
    TqmSession::FreeCurrentThreadSession();
    return result;
}

// ---------------------------------------------------------------------------
// Registration

TServiceResult TListenRegisterProcess::Register(const QJsonObject& request,
                                                const TJsonServerLog& log, const QString& peer)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("Success"), true);
    reply.insert(QStringLiteral("ErrMessage"), QString());
    TListenSocketInfo info;
    info.DeviceID = JsonStr(request, QStringLiteral("DeviceID"));
    info.DeviceType = JsonStr(request, QStringLiteral("DeviceType"));
    info.UserName = JsonStr(request, QStringLiteral("UserName"));
    info.ConnectTime = QDateTime::currentDateTime();
    const QString deviceName = JsonStr(request, QStringLiteral("DeviceName"));
    const QString who = peer + QStringLiteral(" 设备 ") + info.DeviceID + QLatin1Char('/') +
                        info.DeviceType + QStringLiteral(" 注册监听");
    TServiceResult result;
    try {
        // A listener speaks for a user only when the user is valid.
        const auto user = checkUser(request);
        info.UserLoginID = user ? *user : QString();
        info.PosSiteID =
            TPosSiteService::GetPosSiteIDByDeviceID(info.DeviceID, deviceName, info.DeviceType);
        TqmDataSetPtr site = TPosSiteService::GetPosSiteByID(info.PosSiteID);
        if (!site || site->IsEmpty()) {
            reply[QLatin1String("Success")] = false;
            reply[QLatin1String("ErrMessage")] = QStringLiteral("设备ID:") + info.DeviceID +
                                                 QStringLiteral(",对应的收银站点没有发现！");
            log.Error(who + QStringLiteral("：没有找到收银站点，仍登记为监听"));
        } else {
            info.DeviceName = site->AsString(QStringLiteral("DeviceName"));
            info.PosSiteName = site->AsString(QStringLiteral("Name"));
        }
        info.SessionID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        result.Keep = true;
        result.Listener = info;
    } catch (const std::exception& e) {
        // The device learns nothing of the book, keeps no session, and its
        // connection closes after the answer.
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = failureMessage(e, log, who);
        if (!IsHiddenError(e))
            log.Error(who + QStringLiteral(" 被拒绝：") + DeviceErrorMessage(e));
    }
    TqmSession::FreeCurrentThreadSession();
    reply.insert(QStringLiteral("SessionID"), info.SessionID);
    result.Reply = framed(JsonToReplyText(reply));
    return result;
}

// ---------------------------------------------------------------------------
// The network thread

class TJsonServerCore : public QObject {
public:
    TJsonServerCore(const TJsonServerOptions& options, const TJsonServerLog& log, QThreadPool* pool,
                    TJsonServer* owner)
        : m_options(options)
        , m_log(log)
        , m_pool(pool)
        , m_owner(owner)
    {
    }

    bool Listen(const QHostAddress& address, quint16 port, QString* error, quint16* bound)
    {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(32);
        if (!m_server->listen(address, port)) {
            *error = QString::number(static_cast<int>(m_server->serverError()));
            return false;
        }
        *bound = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_reaper = new QTimer(this);
        QObject::connect(m_reaper, &QTimer::timeout, this, [this] { reap(); });
        m_reaper->start(m_options.ReaperTickMs);
        m_heartbeat = new QTimer(this);
        QObject::connect(m_heartbeat, &QTimer::timeout, this, [this] { heartbeat(); });
        return true;
    }

    void Stop()
    {
        if (m_server)
            m_server->close();
        if (m_reaper)
            m_reaper->stop();
        if (m_heartbeat)
            m_heartbeat->stop();
        std::vector<quint64> ids;
        for (const auto& [id, c] : m_connections)
            ids.push_back(id);
        for (quint64 id : ids)
            close(id, true);
        m_listenerOrder.clear();
        publishListeners();
    }

    void QueueNotification(const QByteArray& text)
    {
        const QByteArray frame = framed(text);
        bool dropped = false;
        for (quint64 id : QList<quint64>(m_listenerOrder))
            dropped |= !writeToListener(id, frame);
        if (dropped)
            listenersChanged();
    }

    QList<TListenSocketInfo> Listeners() const
    {
        QMutexLocker lock(&m_snapshotLock);
        return m_snapshot;
    }

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QString peer; // "address:port", for the log
        TJsonData data;
        int dead = 0;
        bool listener = false;
        bool busy = false;
        // A refused request: what still arrives is dropped unread until the
        // sender closes or LingerMs passed.
        bool lingering = false;
        QElapsedTimer lingerTime;
        TListenSocketInfo info;
        QElapsedTimer lastProgress; // the peer last took bytes
    };

    Connection* find(quint64 id)
    {
        auto it = m_connections.find(id);
        return it == m_connections.end() ? nullptr : it->second.get();
    }

    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            const quint64 id = ++m_nextId;
            auto c = std::make_unique<Connection>();
            c->socket = socket;
            c->peer = socket->peerAddress().toString() + QLatin1Char(':') +
                      QString::number(socket->peerPort());
            socket->setParent(this);
            // Whatever a sender pushes, the socket holds no more than this;
            // the rest waits in the kernel until the frame takes it.
            socket->setReadBufferSize(m_options.ReadBufferBytes);
            c->lastProgress.start();
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
                if (Connection* conn = find(id)) {
                    conn->lastProgress.restart();
                    if (conn->lingering && conn->socket->bytesToWrite() == 0)
                        endOutput(*conn);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, id] {
                // A listener that went away is dropped at the next heartbeat.
                Connection* conn = find(id);
                if (conn && !conn->listener)
                    close(id, false);
            });
            m_connections.emplace(id, std::move(c));
            // Bytes may already be waiting.
            if (socket->bytesAvailable() > 0)
                read(id);
        }
    }

    void read(quint64 id)
    {
        Connection* c = find(id);
        if (!c)
            return;
        const QByteArray bytes = c->socket->readAll();
        // A refused sender's bytes do not keep its connection alive.
        if (!c->lingering)
            c->dead = 0;
        // The server never reads a listener again, nor a request once complete.
        if (c->listener || c->data.Complete || bytes.isEmpty())
            return;
        if (c->data.Collect(bytes))
            dispatch(id, *c);
    }

    void dispatch(quint64 id, Connection& c)
    {
        if (!c.data.Parsed) {
            if (c.data.TooLarge) {
                m_log.Error(c.peer + QStringLiteral(" 的请求被拒绝：超过 %1 MiB")
                                         .arg(kMaxRequestSize / (1024 * 1024)));
                refuse(c);
            } else {
                m_log.Error(c.peer + QStringLiteral(" 的请求被拒绝：不是有效的 JSON 请求"));
                reply(id, framed(QByteArrayLiteral("ERROR")));
            }
            return;
        }
        const QJsonObject request = c.data.JO;
        const TJsonRequstType kind = c.data.RequstType;
        if (kind == jrListenUnRegister) {
            unregister(JsonStr(request, QStringLiteral("DeviceID")),
                       JsonStr(request, QStringLiteral("DeviceType")));
            reply(id, framed(QByteArray()));
            return;
        }
        c.busy = true;
        TJsonServer* owner = m_owner;
        QPointer<TJsonServerCore> self(this);
        const TJsonServerLog log = m_log;
        const QString peer = c.peer;
        m_pool->start([self, owner, id, request, kind, log, peer] {
            TServiceResult result;
            if (kind == jrListenRegister) {
                result = TListenRegisterProcess::Register(request, log, peer);
            } else {
                result = TCallServiceProcess::Process(
                    request, kind,
                    [owner](const QString& text) {
                        if (!text.isEmpty())
                            owner->Notify(text);
                    },
                    log, peer);
            }
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self, id, result] {
                        if (self)
                            self->finish(id, result);
                    },
                    Qt::QueuedConnection);
        });
    }

    void finish(quint64 id, const TServiceResult& result)
    {
        Connection* c = find(id);
        if (!c)
            return; // the connection went meanwhile: the reply is dropped
        c->busy = false;
        if (!result.Keep) {
            reply(id, result.Reply);
            return;
        }
        c->listener = true;
        c->info = result.Listener;
        c->dead = 0;
        const bool first = m_listenerOrder.isEmpty() && !m_heartbeat->isActive();
        m_listenerOrder.append(id);
        if (first)
            m_heartbeat->start(m_options.HeartbeatMs);
        c->socket->write(result.Reply);
        m_log.Debug(c->peer + QStringLiteral(" 设备 ") + c->info.DeviceID + QLatin1Char('/') +
                    c->info.DeviceType + QStringLiteral(" 注册为监听"));
        listenersChanged();
    }

    // Writes the reply of a one-request connection and closes it once sent.
    void reply(quint64 id, const QByteArray& bytes)
    {
        Connection* c = find(id);
        if (!c)
            return;
        if (!bytes.isEmpty())
            c->socket->write(bytes);
        c->socket->disconnectFromHost();
    }

    // Answers a request refused while its sender may still be sending. Closing
    // at once would reset the connection and could take "ERROR" with it, so
    // the answer goes out, the sending side ends, and what still comes is
    // dropped until the sender closes, or the reaper once LingerMs passed.
    void refuse(Connection& c)
    {
        c.lingering = true;
        c.lingerTime.start();
        c.socket->write(framed(QByteArrayLiteral("ERROR")));
        c.socket->flush();
        if (c.socket->bytesToWrite() == 0)
            endOutput(c);
    }

    // Tells the peer that nothing more comes, while still reading what it sends.
    static void endOutput(Connection& c)
    {
        const qintptr fd = c.socket->socketDescriptor();
        if (fd >= 0)
            ::shutdown(int(fd), SHUT_WR);
    }

    void close(quint64 id, bool abort)
    {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        std::unique_ptr<Connection> c = std::move(it->second);
        m_connections.erase(it);
        m_listenerOrder.removeAll(id);
        c->socket->disconnect(this);
        if (abort)
            c->socket->abort();
        c->socket->deleteLater();
    }

    void unregister(const QString& deviceID, const QString& deviceType)
    {
        for (quint64 id : m_listenerOrder) {
            Connection* c = find(id);
            if (c && c->info.DeviceID == deviceID && c->info.DeviceType == deviceType) {
                m_log.Debug(QStringLiteral("设备 ") + deviceID + QLatin1Char('/') + deviceType +
                            QStringLiteral(" 注销监听"));
                close(id, true);
                listenersChanged();
                return;
            }
        }
    }

    // Whether a listener has stopped taking what it is sent. What counts is
    // whether the peer takes bytes now, not when this thread last noticed it
    // did: on a busy machine this thread may not have looked for a long time
    // while the peer went on reading. So before judging, hand the kernel what
    // it will take; any progress clears the listener.
    bool stalled(Connection& c, qint64 adding)
    {
        const qint64 before = c.socket->bytesToWrite();
        if (before + adding <= m_options.MaxPendingBytes)
            return false;
        c.socket->flush();
        const qint64 pending = c.socket->bytesToWrite();
        if (pending < before)
            c.lastProgress.restart();
        if (pending + adding > m_options.HardPendingBytes)
            return true;
        return pending + adding > m_options.MaxPendingBytes &&
               c.lastProgress.elapsed() > m_options.StallMs;
    }

    // False when the listener was dropped: it stopped taking its bytes.
    bool writeToListener(quint64 id, const QByteArray& frame)
    {
        Connection* c = find(id);
        if (!c || c->socket->state() != QAbstractSocket::ConnectedState)
            return true;
        if (stalled(*c, frame.size())) {
            m_log.Error(c->peer + QStringLiteral(" 监听设备 ") + c->info.DeviceID +
                        QStringLiteral(" 已断开：%1 秒没有接收数据，待发 %2 字节")
                            .arg(c->lastProgress.elapsed() / 1000)
                            .arg(c->socket->bytesToWrite()));
            close(id, true);
            return false;
        }
        // Handing bytes over may have found the connection gone.
        if (c->socket->state() != QAbstractSocket::ConnectedState)
            return true;
        if (c->socket->bytesToWrite() == 0)
            c->lastProgress.restart();
        c->socket->write(frame);
        return true;
    }

    void reap()
    {
        std::vector<quint64> idle;
        for (auto& [id, c] : m_connections) {
            if (c->listener)
                continue;
            if (++c->dead > m_options.IdleTicks ||
                (c->lingering && c->lingerTime.elapsed() > m_options.LingerMs))
                idle.push_back(id);
        }
        for (quint64 id : idle)
            close(id, true);
    }

    void heartbeat()
    {
        static const QByteArray beat = framed(QByteArrayLiteral("{ISONLINE}"));
        bool dropped = false;
        for (quint64 id : QList<quint64>(m_listenerOrder)) {
            Connection* c = find(id);
            if (!c || c->socket->state() != QAbstractSocket::ConnectedState) {
                if (c)
                    m_log.Debug(c->peer + QStringLiteral(" 监听设备 ") + c->info.DeviceID +
                                QStringLiteral(" 已关闭连接"));
                close(id, true);
                dropped = true;
            } else {
                dropped |= !writeToListener(id, beat);
            }
        }
        if (dropped)
            listenersChanged();
    }

    void listenersChanged()
    {
        QList<QPair<QString, QString>> sessions;
        for (quint64 id : m_listenerOrder)
            if (Connection* c = find(id))
                sessions.append({c->info.SessionID, c->info.UserLoginID});
        TListenSessionIndex::Replace(sessions);
        publishListeners();
        emit m_owner->OnListenListChangeEvent();
    }

    void publishListeners()
    {
        QList<TListenSocketInfo> list;
        for (quint64 id : m_listenerOrder)
            if (Connection* c = find(id))
                list.append(c->info);
        QMutexLocker lock(&m_snapshotLock);
        m_snapshot = list;
    }

    TJsonServerOptions m_options;
    TJsonServerLog m_log;
    QThreadPool* m_pool;
    TJsonServer* m_owner;
    QTcpServer* m_server = nullptr;
    QTimer* m_reaper = nullptr;
    QTimer* m_heartbeat = nullptr;
    std::unordered_map<quint64, std::unique_ptr<Connection>> m_connections;
    QList<quint64> m_listenerOrder;
    quint64 m_nextId = 0;
    mutable QMutex m_snapshotLock;
    QList<TListenSocketInfo> m_snapshot;
};

// ---------------------------------------------------------------------------
// The server object

TJsonServer::TJsonServer(QObject* parent)
    : QObject(parent)
{
}

TJsonServer::~TJsonServer()
{
    Shutdown();
}

bool TJsonServer::Start()
{
    const TqmWirelessInfo& wireless = TqmAppEnv::getAppEnv()->WirelessInfo;
    return Start(wireless.ServerIP, wireless.ServerPort);
}

bool TJsonServer::Start(const QString& serverIP, int port)
{
    Shutdown();
    m_log = TJsonServerLog::InLogDir();
    QHostAddress address;
    if (serverIP.trimmed().isEmpty() || serverIP == QLatin1String("AUTO"))
        address = QHostAddress::AnyIPv4;
    else
        address = QHostAddress(serverIP); // "auto" or a bad text fails to bind
    if (port < 0 || port > 65535)
        address = QHostAddress(); // fails to bind, naming the port

    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(qMax(1, m_options.Workers));
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("WirelessNetwork"));
    m_core = new TJsonServerCore(m_options, m_log, m_pool.get(), this);
    m_core->moveToThread(m_thread);
    m_thread->start();

    bool ok = false;
    QString error;
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            ok = !address.isNull() &&
                 m_core->Listen(address, static_cast<quint16>(port), &error, &bound);
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        if (error.isEmpty())
            error =
                QString::number(static_cast<int>(QAbstractSocket::SocketAddressNotAvailableError));
        m_lastError = QStringLiteral("启动点菜服务失败，因为绑定（bind） socket 失败, 错误号 #") +
                      error + QStringLiteral(".\r\n\r\n") +
                      QStringLiteral("1.可能是有其他的后台服务已经运行并占用了相同端口 (") +
                      QString::number(port) + QStringLiteral(").") + QStringLiteral("\r") +
                      QStringLiteral("2.也可能是IP地址配置错误(") + serverIP + QStringLiteral(")");
        Shutdown();
        m_status = jssExcept;
        m_log.Error(QString(m_lastError)
                        .replace(QLatin1Char('\r'), QLatin1Char(' '))
                        .replace(QLatin1Char('\n'), QLatin1Char(' ')));
        emit ServerError(m_lastError);
        return false;
    }
    m_port = bound;
    m_lastError.clear();
    m_status = jssRuning;
    m_log.Debug(QStringLiteral("点菜服务已启动，监听 %1:%2")
                    .arg(address.toString(), QString::number(m_port)));
    // The program leaves the firewall alone: the administrator opens the port.
    m_log.Debug(QStringLiteral("防火墙未改动：请由管理员放行 TCP 端口 %1（例如 ufw allow %1/tcp）")
                    .arg(m_port));
    return true;
}

void TJsonServer::Shutdown()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_core, [this] { m_core->Stop(); }, Qt::BlockingQueuedConnection);
    // Every running call ends before the network side goes away; their replies
    // find no connection and are dropped.
    m_pool->waitForDone();
    m_thread->quit();
    m_thread->wait();
    delete m_core;
    m_core = nullptr;
    delete m_thread;
    m_thread = nullptr;
    m_pool.reset();
    TListenSessionIndex::Replace({});
    if (m_status == jssRuning)
        m_log.Debug(QStringLiteral("点菜服务已停止（端口 %1）").arg(m_port));
    m_status = jssStop;
    m_port = 0;
}

QList<TListenSocketInfo> TJsonServer::ListenSocketList() const
{
    return m_core ? m_core->Listeners() : QList<TListenSocketInfo>();
}

void TJsonServer::Notify(const QString& text)
{
    if (!m_core)
        return;
    const QByteArray bytes = text.toUtf8();
    QPointer<TJsonServerCore> core(m_core);
    QMetaObject::invokeMethod(
        m_core,
        [core, bytes] {
            if (core)
                core->QueueNotification(bytes);
        },
        Qt::QueuedConnection);
}
