#include "qmClient.h"

#include "qmClock.h"
#include "qmStationKey.h"
#include "qmSysFunc.h"
#include "qmUserLogin.h"
#include "qmWireText.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

const QString qmClient::kNotifyNetOnline = QStringLiteral(R"({"NotifyType":"notifyNetOnline"})");
const QString qmClient::kNotifyNetOffline = QStringLiteral(R"({"NotifyType":"notifynetoffline"})");
const QByteArray qmClient::kHeartbeat = QByteArrayLiteral("{ISONLINE}");

namespace {

const QString kNotifyPackage = QStringLiteral("CommonJService.TJService");
const QString kNotifyService = QStringLiteral("SendNofity");

TNofityListen* g_listen = nullptr;

// The value a caller's JSON text stands for; undefined when it is neither an
// object nor an array (the server could not take it).
QJsonValue dataValueOf(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

QString replyText(const QByteArray& frame)
{
    return QString::fromUtf8(frame);
}

// A text that says the station is online or offline: the listener's own,
// which no server sends, so one that comes over the network is not believed.
bool sentAsNetState(const QByteArray& frame)
{
    if (!frame.startsWith('{'))
        return false;
    const QJsonObject notify = QJsonDocument::fromJson(frame).object();
    const TNotifyType type =
        qmClient::GetNotifyType(notify.value(QLatin1String("NotifyType")).toString());
    return type == ntNetOnline || type == ntNetOffline;
}

// One service call on a connection of its own in the window thread: connect,
// write the whole frame, take the reply up to its end mark, close. Every
// step has its time-out, so a half-open server costs one empty reply and
// never a blocked window. Frees itself once done.
class TJServiceCall : public QObject {
public:
    using Done = std::function<void(const QString&)>;

    TJServiceCall(QObject* parent, const TNotifyClientOptions& options, Done done)
        : QObject(parent)
        , m_options(options)
        , m_done(std::move(done))
        , m_socket(new QTcpSocket(this))
        , m_timer(new QTimer(this))
    {
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { finish(QString()); });
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            m_socket->write(m_request);
            m_timer->start(m_options.ReplyTimeoutMs);
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            QByteArray frame;
            if (TakeFrame(m_buffer, &frame))
                finish(replyText(frame));
            else if (m_buffer.size() > kMaxRequestSize)
                finish(QString());
        });
        // The server closes after its reply, which may still be in the
        // socket; a connection that ends before the end mark brings none.
        const auto ended = [this] {
            m_buffer += m_socket->readAll();
            QByteArray frame;
            finish(TakeFrame(m_buffer, &frame) ? replyText(frame) : QString());
        };
        connect(m_socket, &QTcpSocket::disconnected, this, ended);
        connect(m_socket, &QTcpSocket::errorOccurred, this, ended);
    }

    void Start(const QHostAddress& address, quint16 port, const QByteArray& request)
    {
        m_request = request;
        m_timer->start(m_options.ConnectTimeoutMs);
        m_socket->connectToHost(address, port);
    }

private:
    void finish(const QString& reply)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer->stop();
        m_socket->disconnect(this);
        m_socket->abort();
        if (m_done)
            m_done(reply);
        deleteLater();
    }

    TNotifyClientOptions m_options;
    Done m_done;
    QTcpSocket* m_socket;
    QTimer* m_timer;
    QByteArray m_request;
    QByteArray m_buffer;
    bool m_finished = false;
};

} // namespace

// ---------------------------------------------------------------------------
// The station and its texts

TNotifyStation TNotifyStation::FromAppEnv()
{
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    TNotifyStation s;
    s.Server = env->ClientWirelessInfo;
    s.DeviceID = env->LocalDeviceID();
    s.MachineName = env->MachineName;
    s.PosSiteID = env->LocalPosSiteID;
    s.PosSiteName = env->LocalPosSiteName;
    s.UserLoginID = TUserLoginService::GetCurrentUserLoginID();
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    if (s.UserLoginID.isEmpty())
        s.UserLoginID = env->UserLoginID;
    s.UserName = user ? user->Name : env->UserName;
    return s;
}

QJsonObject qmClient::CreateNotifyMessage()
{
    return CreateNotifyMessage(TNotifyStation::FromAppEnv());
}

QJsonObject qmClient::CreateNotifyMessage(const TNotifyStation& station)
{
    QJsonObject notify = NewNotifyTemplate(QStringLiteral("POS_PC"), TqmClock::Now());
    notify[QLatin1String("PosSiteID")] = station.PosSiteID;
    notify[QLatin1String("PosSiteName")] = station.PosSiteName;
    return notify;
}

QString qmClient::NotifyMessageText(const QJsonObject& notify)
{
    return QString::fromLatin1(JsonToNotifyText(notify));
}

TNotifyType qmClient::GetNotifyType(const QString& notifyType)
{
    static const QHash<QString, TNotifyType> types{
        {QStringLiteral("notifyopentable"), ntOpenTable},
        {QStringLiteral("notifyaddbill"), ntAddBill},
        {QStringLiteral("notifychangetable"), ntChangeTable},
        {QStringLiteral("notifycheckbill"), ntCheckBill},
        {QStringLiteral("notifynetonline"), ntNetOnline},
        {QStringLiteral("notifynetoffline"), ntNetOffline},
        {QStringLiteral("notifyrefresh"), ntRefresh},
        {QStringLiteral("notifyloginguess"), ntLoginGuess},
    };
    return types.value(notifyType.toLower(), ntErrorMsg);
}

QString qmClient::GetDeviceTypeCaption(const QString& deviceType)
{
    return deviceType.toLower() == QLatin1String("pos_android")
               ? QStringLiteral("无线点菜(Android)")
               : QStringLiteral("收银站点(PC)");
}

QHostAddress qmClient::ServerAddress(const TqmWirelessInfo& server)
{
    if (server.ServerIP.trimmed().isEmpty() || server.ServerIP == QLatin1String("AUTO"))
        return QHostAddress(GetLocalIp());
    QHostAddress address;
    if (!address.setAddress(server.ServerIP.trimmed()) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return QHostAddress();
    return address;
}

QByteArray qmClient::RegisterRequest(const TNotifyStation& station)
{
    const QJsonObject request{
        {QStringLiteral("RequstType"), QStringLiteral("listenregister")},
        {QStringLiteral("DeviceID"), station.DeviceID},
        {QStringLiteral("DeviceType"), QStringLiteral("POS_PC")},
        {QStringLiteral("DeviceName"), station.MachineName},
        {QStringLiteral("ListenType"), QStringLiteral("DINING_NOFITY")},
        {QStringLiteral("UserLoginID"), station.UserLoginID},
        {QStringLiteral("UserName"), station.UserName},
        {QStringLiteral("StationProof"), TStationKey::Proof(station.StationKey, station.DeviceID)},
    };
    return JsonToNotifyText(request) + kFrameEnd;
}

QByteArray qmClient::CallServiceRequest(const TNotifyStation& station, const QString& sessionID,
                                        const QString& packageName, const QString& serviceName,
                                        const QJsonValue& dataValue)
{
    QJsonObject request{
        {QStringLiteral("RequstType"), QStringLiteral("callservice")},
        {QStringLiteral("PackageName"), packageName},
        {QStringLiteral("ServiceName"), serviceName},
        {QStringLiteral("DataValue"), dataValue},
        {QStringLiteral("DeviceID"), station.DeviceID},
        {QStringLiteral("UserLoginID"), station.UserLoginID},
        {QStringLiteral("PosSiteID"), station.PosSiteID},
        {QStringLiteral("PosSiteName"), station.PosSiteName},
    };
    // The server relays a notification only for a caller that holds a
    // listener session.
    if (!sessionID.isEmpty())
        request.insert(QStringLiteral("SessionID"), sessionID);
    return JsonToNotifyText(request) + kFrameEnd;
}

// ---------------------------------------------------------------------------
// Calls

QString qmClient::CallJService(const QString& packageName, const QString& serviceName,
                               const QString& dataValue)
{
    const TNofityListen* listen = NofityListen();
    return CallJService(
        TNotifyStation::FromAppEnv(), listen ? listen->Options() : TNotifyClientOptions(),
        listen ? listen->SessionID() : QString(), packageName, serviceName, dataValue);
}

QString qmClient::CallJService(const TNotifyStation& station, const TNotifyClientOptions& options,
                               const QString& sessionID, const QString& packageName,
                               const QString& serviceName, const QString& dataValue)
{
    const QJsonValue value = dataValueOf(dataValue);
    const QHostAddress address = ServerAddress(station.Server);
    if (value.isUndefined() || address.isNull())
        return QString();
    QTcpSocket socket;
    socket.connectToHost(address, static_cast<quint16>(station.Server.ServerPort));
    if (!socket.waitForConnected(options.ConnectTimeoutMs))
        return QString();
    socket.write(CallServiceRequest(station, sessionID, packageName, serviceName, value));
    const QDeadlineTimer deadline(options.ReplyTimeoutMs);
    // The whole frame goes out before the reply is awaited.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return QString();
    QByteArray buffer;
    QByteArray frame;
    while (!TakeFrame(buffer, &frame)) {
        if (buffer.size() > kMaxRequestSize)
            return QString();
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return QString();
        buffer += socket.readAll();
    }
    return replyText(frame);
}

TNofityListen* qmClient::NofityListen()
{
    return g_listen;
}

void qmClient::SetNofityListen(TNofityListen* listen)
{
    g_listen = listen;
}

bool qmClient::SendNotify(const QString& notifyJson)
{
    return g_listen && g_listen->SendNotify(notifyJson);
}

// ---------------------------------------------------------------------------
// The listener

namespace {

// The key of the book the station works on; empty when it cannot be read
// (the attempt then fails, and the next one reads it again).
QString stationKeyOfBook()
{
    try {
        return TStationKey::Key();
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

TNofityListen::TNofityListen(QObject* parent)
    : QObject(parent)
    , m_stationSource(&TNotifyStation::FromAppEnv)
    , m_stationKeySource(&stationKeyOfBook)
    , m_socket(new QTcpSocket(this))
    , m_retry(new QTimer(this))
    , m_timeout(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_timeout->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { attempt(); });
    connect(m_timeout, &QTimer::timeout, this, [this] { onTimeout(); });
    connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { onBroken(); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { onBroken(); });
}

TNofityListen::~TNofityListen()
{
    if (g_listen == this)
        g_listen = nullptr;
    m_socket->disconnect(this);
}

void TNofityListen::SetStationSource(std::function<TNotifyStation()> source)
{
    m_stationSource = std::move(source);
}

void TNofityListen::SetStationKeySource(std::function<QString()> source)
{
    m_stationKeySource = std::move(source);
}

void TNofityListen::Start()
{
    if (m_state == TState::Connecting || m_state == TState::Online)
        return;
    m_station = m_stationSource();
    if (m_station.Server.IsDisable) {
        m_state = TState::Disabled;
        return;
    }
    m_state = TState::Connecting;
    scheduleAttempt(0);
}

void TNofityListen::Stop()
{
    m_retry->stop();
    closeSocket();
    m_state = TState::Stopped;
    emitOwn(qmClient::kNotifyNetOffline);
}

void TNofityListen::scheduleAttempt(int delayMs)
{
    m_retry->start(qMax(0, delayMs));
}

void TNofityListen::attempt()
{
    if (m_state != TState::Connecting || m_phase != TPhase::Idle)
        return;
    // The settings as they are now: a station whose user or site changed
    // registers as what it is now.
    m_station = m_stationSource();
    if (m_station.StationKey.isEmpty() && m_stationKeySource)
        m_station.StationKey = m_stationKeySource();
    const QHostAddress address = qmClient::ServerAddress(m_station.Server);
    // Without its key the station could only register as a stranger, which
    // hears nothing.
    if (address.isNull() || m_station.StationKey.isEmpty()) {
        failAttempt();
        return;
    }
    m_phase = TPhase::Connecting;
    m_buffer.clear();
    m_timeout->start(m_options.ConnectTimeoutMs);
    m_socket->connectToHost(address, static_cast<quint16>(m_station.Server.ServerPort));
}

void TNofityListen::onConnected()
{
    if (m_phase != TPhase::Connecting)
        return;
    m_phase = TPhase::AwaitingReply;
    m_socket->write(qmClient::RegisterRequest(m_station));
    m_timeout->start(m_options.ReplyTimeoutMs);
}

void TNofityListen::onReadyRead()
{
    if (m_phase == TPhase::Idle || m_phase == TPhase::Connecting)
        return;
    m_buffer += m_socket->readAll();
    if (m_phase == TPhase::AwaitingReply) {
        QByteArray frame;
        if (!TakeFrame(m_buffer, &frame)) {
            if (m_buffer.size() > kMaxRequestSize)
                failAttempt();
            return;
        }
        const QJsonObject reply = QJsonDocument::fromJson(frame).object();
        // A refused registration (no POS site for this device, a server that
        // answers "ERROR" or does not take the station's key) keeps the
        // station trying.
        if (!reply.value(QLatin1String("Success")).toBool() ||
            !reply.value(QLatin1String("Station")).toBool()) {
            failAttempt();
            return;
        }
        goOnline(reply.value(QLatin1String("SessionID")).toString());
        if (m_phase != TPhase::Listening)
            return; // the receiver stopped the listener
    }
    m_timeout->start(m_options.SilenceTimeoutMs);
    deliverFrames();
}

void TNofityListen::deliverFrames()
{
    QByteArray frame;
    while (m_phase == TPhase::Listening && TakeFrame(m_buffer, &frame)) {
        if (frame == qmClient::kHeartbeat || sentAsNetState(frame))
            continue;
        m_frames.append(QString::fromUtf8(frame));
    }
    // Handed over once this read has returned: Qt reads nothing more on the
    // socket while its readyRead is being handled.
    if (!m_frames.isEmpty() && !m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &TNofityListen::drainFrames, Qt::QueuedConnection);
    }
    // A frame that never ends is no notification.
    if (m_phase == TPhase::Listening && m_buffer.size() > kMaxRequestSize)
        goOffline();
}

void TNofityListen::drainFrames()
{
    m_drainPosted = false;
    // One at a time from the front: a receiver that waits lets later reads
    // queue behind it, and a drain posted meanwhile takes up where this one is.
    while (!m_frames.isEmpty())
        emit OnNotifyListener(m_frames.takeFirst());
}

void TNofityListen::emitOwn(const QString& text)
{
    drainFrames();
    emit OnNotifyListener(text);
}

void TNofityListen::onBroken()
{
    if (m_phase == TPhase::Listening)
        goOffline();
    else if (m_phase != TPhase::Idle)
        failAttempt();
}

void TNofityListen::onTimeout()
{
    // A silent server while online, or one that does not connect or answer.
    onBroken();
}

void TNofityListen::failAttempt()
{
    closeSocket();
    if (m_state == TState::Connecting)
        scheduleAttempt(m_options.ReconnectIntervalMs);
}

void TNofityListen::goOnline(const QString& sessionID)
{
    m_phase = TPhase::Listening;
    m_state = TState::Online;
    setSessionID(sessionID);
    emitOwn(qmClient::kNotifyNetOnline);
}

void TNofityListen::goOffline()
{
    closeSocket();
    m_state = TState::Connecting;
    emitOwn(qmClient::kNotifyNetOffline);
    // The first attempt at once: a server that restarted is back already.
    if (m_state == TState::Connecting)
        scheduleAttempt(0);
}

QString TNofityListen::SessionID() const
{
    QMutexLocker lock(&m_sessionLock);
    return m_sessionID;
}

void TNofityListen::setSessionID(const QString& sessionID)
{
    QMutexLocker lock(&m_sessionLock);
    m_sessionID = sessionID;
}

void TNofityListen::closeSocket()
{
    m_phase = TPhase::Idle;
    m_timeout->stop();
    setSessionID(QString());
    m_buffer.clear();
    m_socket->abort();
}

bool TNofityListen::SendNotify(const QString& notifyJson,
                               std::function<void(const QString& reply)> onReply)
{
    if (!IsRuning() || !dataValueOf(notifyJson).isObject())
        return false;
    return PostJService(kNotifyPackage, kNotifyService, notifyJson, std::move(onReply));
}

bool TNofityListen::PostJService(const QString& packageName, const QString& serviceName,
                                 const QString& dataValue,
                                 std::function<void(const QString& reply)> onReply)
{
    const QJsonValue value = dataValueOf(dataValue);
    // Online, the call speaks as the station that registered, so its user
    // matches the session's.
    const TNotifyStation station = IsRuning() ? m_station : m_stationSource();
    const QHostAddress address = qmClient::ServerAddress(station.Server);
    if (value.isUndefined() || address.isNull())
        return false;
    auto* call = new TJServiceCall(this, m_options, std::move(onReply));
    call->Start(
        address, static_cast<quint16>(station.Server.ServerPort),
        qmClient::CallServiceRequest(station, SessionID(), packageName, serviceName, value));
    return true;
}
