#pragma once
// The station's side of the notification service of the wireless ordering
// server. Every cashier station tells the others when it opens a table,
// orders, moves a bill or settles one, and hears theirs: the server keeps a
// list of registered listeners and relays every notification to all of them,
// the sender's own listener included.
//
// Everything here runs in the window thread. The listener is one asynchronous
// socket: registering, reading, reconnecting and the time-outs are signals and
// timers of that thread, so the window never waits for the server and a
// received notification reaches its receiver already on the window thread.
// It reaches it after the socket's read has returned: a receiver that waits
// (a message box, a slow read of the book) never stops the socket hearing
// the next one.
//
// Whether the station is online is the listener's own knowledge: the two
// texts that say so are made here and never travel, so one that arrives over
// the network (any program may send the server a notification) is dropped.
// The server hears a station out, and lets it relay, only when it proves
// itself with the book's station key (TStationKey): a station whose key the
// server does not take (it serves another book) stays offline and tries
// again.
#include "qmAppEnv.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpSocket;
class QTimer;
class TNofityListen;

enum TNotifyType {
    ntOpenTable = 0,
    ntAddBill = 1,
    ntChangeTable = 2,
    ntCheckBill = 3,
    ntNetOnline = 4,
    ntNetOffline = 5,
    ntErrorMsg = 6,
    // The server dropped notifications this station fell too far behind to
    // take ("notifyRefresh"): what they said is read from the book again.
    ntRefresh = 7,
    // "notifyLoginGuess": the ordering server tells the stations that
    // someone guesses a password of its devices' logins.
    ntLoginGuess = 8
};

// What a station tells the server of itself, read afresh at every attempt to
// register, so new connection settings take effect at the next start.
struct TNotifyStation {
    TqmWirelessInfo Server;
    QString DeviceID;
    QString MachineName;
    QString PosSiteID;
    QString PosSiteName;
    QString UserLoginID;
    QString UserName;
    // The book's station key (TStationKey), which the registration proves
    // the station with; it never leaves the station. Read by the listener
    // at each attempt to register unless given here.
    QString StationKey;

    // This station: TqmAppEnv's client settings and identity, and the user
    // logged in on the calling thread (else the environment's user).
    static TNotifyStation FromAppEnv();
};

struct TNotifyClientOptions {
    // Between two attempts to register while the server cannot be reached.
    int ReconnectIntervalMs = 10000;
    // A server that does not accept the connection within this time counts
    // as unreachable, so an address that swallows packets never holds the
    // station up.
    int ConnectTimeoutMs = 3000;
    // A half-open server that takes the request but never answers.
    int ReplyTimeoutMs = 5000;
    // The server sends a heartbeat every 20 s to each listener; a listener
    // that hears nothing at all for this long counts as cut off.
    int SilenceTimeoutMs = 65000;
};

namespace qmClient {

// The two texts the listener makes itself; they never travel.
extern const QString kNotifyNetOnline;  // {"NotifyType":"notifyNetOnline"}
extern const QString kNotifyNetOffline; // {"NotifyType":"notifynetoffline"}
// The heartbeat of the server, dropped by the listener.
extern const QByteArray kHeartbeat; // {ISONLINE}

// A notification of this station: "PosSiteID", "PosSiteName", "Time" filled,
// "DeviceType" "POS_PC"; the sender fills "NotifyType", "NotifyText" and
// "Value".
QJsonObject CreateNotifyMessage();
QJsonObject CreateNotifyMessage(const TNotifyStation& station);
// The text to send: compact, every non-ASCII character escaped.
QString NotifyMessageText(const QJsonObject& notify);

// The type of a type text, letter case ignored; ntErrorMsg for any other.
TNotifyType GetNotifyType(const QString& notifyType);
// "无线点菜(Android)" for "POS_ANDROID" (any case), else "收银站点(PC)".
QString GetDeviceTypeCaption(const QString& deviceType);

// Where the client connects: this station's own IPv4 address when ServerIP is
// blank or exactly "AUTO", else ServerIP as a dotted address. Anything else
// ("auto" included) gives a null address, which never connects: no name is
// ever looked up.
QHostAddress ServerAddress(const TqmWirelessInfo& server);

// The frames the station sends, built with a JSON writer so that a quote,
// backslash or control character in a name stays inside its value. The
// registration carries the proof of the station's key ("StationProof",
// TStationKey::Proof), never the key.
QByteArray RegisterRequest(const TNotifyStation& station);
// dataValue goes in as the JSON value it is; sessionID (the listener's) is
// left out when empty.
QByteArray CallServiceRequest(const TNotifyStation& station, const QString& sessionID,
                              const QString& packageName, const QString& serviceName,
                              const QJsonValue& dataValue);

// One service call on a connection of its own, waited for: the reply without
// its end mark, or empty when the server could not be reached, did not answer
// within the time-outs, or dataValue is not a JSON object or array. For
// threads other than the window thread, which never waits on the network.
QString CallJService(const QString& packageName, const QString& serviceName,
                     const QString& dataValue);
QString CallJService(const TNotifyStation& station, const TNotifyClientOptions& options,
                     const QString& sessionID, const QString& packageName,
                     const QString& serviceName, const QString& dataValue);

// The station's one listener, made by the program's start-up; null before.
TNofityListen* NofityListen();
void SetNofityListen(TNofityListen* listen);

// Sends a notification through the station's listener (see
// TNofityListen::SendNotify); false when nothing was sent.
bool SendNotify(const QString& notifyJson);

} // namespace qmClient

// The listener of one station.
class TNofityListen : public QObject {
    Q_OBJECT
public:
    enum class TState {
        Stopped,    // never started, or Stop
        Disabled,   // Start while the settings say not to connect
        Connecting, // trying to register, again every ReconnectIntervalMs
        Online      // registered; notifications arrive
    };

    explicit TNofityListen(QObject* parent = nullptr);
    ~TNofityListen() override;

    void SetOptions(const TNotifyClientOptions& options) { m_options = options; }
    const TNotifyClientOptions& Options() const { return m_options; }
    // Where the station's settings come from (TNotifyStation::FromAppEnv
    // unless set).
    void SetStationSource(std::function<TNotifyStation()> source);
    // Where the station key comes from when the station gives none (the
    // book of the calling thread unless set; empty when it cannot be read).
    void SetStationKeySource(std::function<QString()> source);

    // Reads the settings; when the station may connect, the first attempt to
    // register is made at once, in the background. Does nothing while
    // connecting or online.
    void Start();
    // Closes the connection and ends the attempts. Always tells the receiver
    // "notifynetoffline", even when the station was offline already.
    void Stop();

    TState State() const { return m_state; }
    // Online: the station counts as connected exactly while this is true.
    bool IsRuning() const { return m_state == TState::Online; }
    // The session the server gave at registration; empty while offline.
    // Any thread may ask (a waited CallJService carries it).
    QString SessionID() const;

    // Sends one notification (JSON object text) on a connection of its own,
    // carrying the listener's session, without waiting: the reply, or empty
    // when none came within the time-outs, goes to onReply. Only while
    // online: an offline station sends nothing and keeps nothing for later.
    // False when nothing was sent (offline, or not a JSON object).
    bool SendNotify(const QString& notifyJson,
                    std::function<void(const QString& reply)> onReply = {});
    // Any service call the same way ("DataValue" a JSON object or array).
    bool PostJService(const QString& packageName, const QString& serviceName,
                      const QString& dataValue,
                      std::function<void(const QString& reply)> onReply = {});

signals:
    // One received notification, unparsed, or one of the listener's own
    // texts (kNotifyNetOnline, kNotifyNetOffline). Always on the window
    // thread, in the order the texts came, and never from inside the
    // socket's read.
    void OnNotifyListener(const QString& notifyJss);

private:
    enum class TPhase { Idle, Connecting, AwaitingReply, Listening };

    void attempt();
    void scheduleAttempt(int delayMs);
    void onConnected();
    void onReadyRead();
    void onBroken();
    void onTimeout();
    void failAttempt();
    void goOnline(const QString& sessionID);
    void goOffline();
    void closeSocket();
    void setSessionID(const QString& sessionID);
    void deliverFrames();
    // Hands the received notifications to the receiver; posted after a read.
    void drainFrames();
    // A listener's own text, after every notification received before it.
    void emitOwn(const QString& text);

    TNotifyClientOptions m_options;
    std::function<TNotifyStation()> m_stationSource;
    std::function<QString()> m_stationKeySource;
    TNotifyStation m_station;
    TState m_state = TState::Stopped;
    TPhase m_phase = TPhase::Idle;
    mutable QMutex m_sessionLock;
    QString m_sessionID;
    QByteArray m_buffer;
    QStringList m_frames; // received, not yet handed over
    bool m_drainPosted = false;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_retry = nullptr;   // the next attempt
    QTimer* m_timeout = nullptr; // connect, reply or silence time-out
};
