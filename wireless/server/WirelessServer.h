#pragma once
// The wireless ordering server: one listening port; every connection carries
// one request and its reply, except a connection that registers as a listener,
// which stays open to receive notifications and heartbeats.
//
// Socket I/O happens on a few network threads, each with its own loop and
// its own listening socket on the one port; the kernel gives each new
// connection to one of them, and a connection stays on the thread that
// accepted it, so no connection is ever touched by two threads. Connections
// are plain non-blocking descriptors in an epoll set of their thread, and
// the thread's loop waits on that set alone (no Qt event dispatcher). The listeners
// of all threads are kept in one list under a lock; a notification is queued
// to every thread under one lock, so each listener gets the notifications in
// the order they were sent. A call that touches no book (a station's
// notification) runs on the network thread that read it; other calls run on a
// bounded pool of worker threads, each keeping its database sessions from
// call to call; a worker's reply is handed back to its connection's thread,
// which drops it when the connection has gone meanwhile. Writes never block:
// a listener that does not read piles up pending bytes until they pass a
// cap; then the notifications it has not begun to take are dropped and it is
// told to read everything again ("notifyRefresh"), so it never delays the
// others and never loses its connection, nor the login made on it.
//
// The server writes its starts and stops to "Debug.log" and every refusal and
// failure to "Error.log", beside the program; devices get plain messages only.
#include "CommonJService.h"
#include "LoginThrottle.h"
#include "RelayBound.h"
#include "ServerBase.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <latch>
#include <memory>
#include <sys/socket.h>
#include <vector>

class TqmLog;

enum TJServerStatus { jssRuning, jssExcept, jssStop };

// The registration of one listener.
struct TListenSocketInfo {
    QString UserLoginID;
    QString PosSiteID;
    QString DeviceName;
    QString PosSiteName;
    QString UserName;
    QString DeviceID;
    QString DeviceType;
    QDateTime ConnectTime;
    QString SessionID;
    // A station: registered with a valid user (no self-ordering customer)
    // from a device the book keeps a POS site for, with the proof of the
    // book's station key (TStationKey); it may relay and hears every
    // notification.
    bool Station = false;
};

struct TJsonServerOptions {
    // The idle reaper's tick; a request connection idle for more than
    // IdleTicks ticks is closed (90 to 100 seconds with the default). A
    // connection whose call still runs, or whose peer is taking its answer,
    // is not idle.
    int ReaperTickMs = 10000;
    int IdleTicks = 9;
    // Heartbeat to the listeners, armed by the first registration.
    int HeartbeatMs = 20000;
    // What a listener may leave untaken (beyond what the kernel holds for
    // it). One more notification past it, and the notifications queued for
    // it that it has not begun to take are dropped for one "notifyRefresh"
    // (kRefreshNotifyType), which tells the device to read the tables again:
    // what it missed it then reads from the book. Nothing more is queued for
    // it until it took that, so a listener that takes nothing holds a frame
    // or two, never a backlog; and it keeps its connection, its session and
    // the login made on it. A reader that merely lags through a burst meets
    // none of this: the cap is hundreds of notifications deep.
    qint64 MaxPendingBytes = 256 * 1024;
    // Service calls running at once; further requests wait their turn.
    int Workers = 16;
    // Logins checking a secret at once, on threads of their own at a lower
    // priority: the deliberately slow check of a password never takes a
    // worker that serves orders, nor their share of the processor. 0 takes
    // one for every four cores, at least one.
    int LoginWorkers = 0;
    // How many workers ready themselves at the start (each opens its
    // connection to the book: TJServiceRegistry::RegisterWarmUp); fewer than
    // Workers leaves the others to their first call. Negative: all.
    int WarmUpWorkers = -1;
    // Network threads, each with its own loop and its share of the
    // connections; 0 takes one per core, 2 to 8.
    int NetworkThreads = 0;
    // What is read of one connection per turn of its thread's loop before
    // the others get theirs; the rest waits in the kernel.
    qint64 ReadBufferBytes = 256 * 1024;
    // A refused request's connection still takes (and drops) what its sender
    // goes on sending for this long, so the sender reads "ERROR" instead of a
    // reset connection.
    int LingerMs = 5000;
    // What requests still arriving may hold together. Each may hold up to
    // RequestAllowanceBytes of its own, more than any device sends; beyond
    // that they share MaxHeldRequestBytes, and a request that would pass it
    // is refused as one too large. Without it, a few hundred connections
    // each sending most of kMaxRequestSize and never ending it would take
    // the machine's memory.
    qint64 RequestAllowanceBytes = 64 * 1024;
    qint64 MaxHeldRequestBytes = 256 * 1024 * 1024;
    // A request must arrive whole within this time from its first byte, or
    // it gets "ERROR" and its connection closes (checked at the reaper's
    // tick). Far above what a handheld on a weak Wi-Fi needs for the largest
    // request; without it a sender trickling a byte now and then keeps its
    // connection for ever. A listener waiting between messages is not timed.
    int RequestTimeoutMs = 60000;
    // Connections open at once from one address; one more is answered
    // "ERROR" and closed at once. A station holds its listener and a request
    // or two; without a cap one address could take every descriptor the
    // process has, and no handheld or station could connect any more.
    int MaxConnectionsPerAddress = 64;
    // Past that cap, a new connection of the address takes the place of the
    // earliest of its connections that has not completed its request, at
    // once (closed without a word): a device sends its whole request as soon
    // as it is connected, in a moment, and connections left silent or
    // half-sent (a program that opens them, sends a byte or nothing and
    // replaces each before it is old, a handheld whose network dropped) must
    // not keep the devices behind one router out. A connection whose request
    // is complete (its call running, its answer going out) never yields.
    // Connections open at once, listeners included, from every address
    // together; one more is answered "ERROR" and closed at once. 0 takes
    // what the process may open (the server raises its limit of open files
    // to the most the system allows at start) less a reserve for the book,
    // the logs and the threads, so the server never runs out of
    // descriptors: past the bound it refuses, and what it holds goes on.
    int MaxConnections = 0;
    // Listeners of one address (stations' apart), and of all addresses
    // together (0: three quarters of MaxConnections, so requests always
    // find room). A listener stays open all day: eighty handhelds behind
    // one router hold eighty. Past either bound, room is made by closing
    // the listener registered first that no user logged in on, else the
    // one registered first that a self-ordering guest logged in on, however
    // young; with none such the new registration is refused with
    // kTooManyConnectionsMessage. A station's listener, and one a user
    // logged in on, never go. A device logs in on its listener a moment
    // after registering it, so the listener of a device logging in is the
    // newest, never the first to go, while a program that keeps the address
    // full of listeners, replacing each before it is old, loses its own and
    // never keeps a reconnecting handheld out; and one address's flood
    // leaves the others their room.
    int MaxListenersPerAddress = 256;
    int MaxListeners = 0;
    // The bound on failed logins of an address and of a device.
    TLoginThrottleOptions Login;
    // The bound on devices' relays, per device and per table.
    TRelayBoundOptions Relays;
};

// The type of the notification a listener gets in place of those it fell
// too far behind to take (TJsonServerOptions::MaxPendingBytes): read the
// tables again, some notifications were lost.
inline const QString kRefreshNotifyType = QStringLiteral("notifyRefresh");
// Its text, for the people at a station.
inline const QString kRefreshNotifyText =
    QStringLiteral("实时消息太多，本机未能及时接收，部分消息已丢弃，餐台已重新读取");

// The server's logs: starts, stops and registrations in "Debug.log", refusals
// and failures in "Error.log". Safe from any thread; without files it writes
// nothing.
//
// What a device sends never writes the log as it came: every line has its
// control characters written out (a line break as "\n", escape as
// "\x1b"), so no request forges a line or sends a terminal its codes, and is
// cut at kMaxLineChars. The lines of one address's requests (ForPeer) are
// bounded: past kLinesPerAddress in a minute the rest of that minute is
// counted, not written, and the next line written says how many went
// unwritten. The files themselves are bounded (TqmLog::MaxBytes).
class TJsonServerLog {
public:
    TJsonServerLog();
    TJsonServerLog(std::shared_ptr<TqmLog> error, std::shared_ptr<TqmLog> debug);
    // The logs in the programs' log folder.
    static TJsonServerLog InLogDir();

    // The same logs for the requests of an address (its host bytes).
    TJsonServerLog ForPeer(const QByteArray& host) const;

    void Error(const QString& text) const;
    void Debug(const QString& text) const;
    // A failure of the server's own (the book, an error nobody foresaw):
    // never left unwritten for its address.
    void Failure(const QString& text) const;

    static constexpr int kMaxLineChars = 1000;
    static constexpr int kLinesPerAddress = 60;
    // A text as a line of the log holds it (see above).
    static QString LineText(const QString& text);

private:
    struct Limiter;
    // The line to write for the address now; empty when it goes unwritten.
    QString limited(const QString& text) const;

    std::shared_ptr<TqmLog> m_error;
    std::shared_ptr<TqmLog> m_debug;
    std::shared_ptr<Limiter> m_limiter;
    QByteArray m_host;
};

// A device's text as a reply or a log line may repeat it: at most max
// characters, control characters left out.
QString EchoedDeviceText(const QString& text, int max = 64);

// What a connection beyond its address's cap is told before it is closed
// ({"Success": false, "ErrMessage": ...}, which a registration and a call
// both read as a refusal).
inline const QString kTooManyConnectionsMessage =
    QStringLiteral("同一网络地址连接点菜服务器的设备太多，请稍后再试！");

// What a device is told of a call that failed on the book for a text holding
// the character U+0000, which PostgreSQL can neither keep nor look up.
inline const QString kNulTextMessage =
    QStringLiteral("请求中含有不能保存的空字符，请检查后重新操作！");

// What a device is told of a failure the server did not foresee (no error of
// the system's own, the book's or the network's).
inline const QString kInternalErrorMessage = QStringLiteral("点菜服务内部出错，请与管理员联系!");

// What a device is told of a failed call. A refusal of the system's own (a
// TqmException) keeps its message. Database failures name the book's server,
// user, database or folder, and other errors say nothing a waiter can act
// on: devices get a plain message and the details go to the error log.
QString DeviceErrorMessage(const std::exception& error);
// Whether DeviceErrorMessage hides the error's own text.
bool IsHiddenError(const std::exception& error);

// A caller's address, written out ("address:port") only when a log line
// names it: most calls write none.
class TPeerAddress {
public:
    TPeerAddress() = default;
    explicit TPeerAddress(const sockaddr_storage& address);
    QString Text() const;
    // The address without its port: what the connections of one device
    // share.
    QByteArray Host() const;

private:
    sockaddr_storage m_address{};
};

// What a request runs with: where the notifications it raises go, the logs,
// the caller's address, and the bound of failed logins.
struct TRequestContext {
    TqmNofityEvent Notify;
    TJsonServerLog Log;
    TPeerAddress Peer;
    // A login that took its turn among the attempts of its address, device
    // (DeviceID) and secret: the check of its secret settles it
    // (TLoginThrottle::Failed, Passed; Abandoned when none ran).
    TLoginThrottle* Throttle = nullptr;
    TLoginAttempt LoginAttempt;
    // The bound of devices' relays (TJService::Relays).
    TRelayBound* Relays = nullptr;
};

// A login attempt as the bound of logins counts it, from the address (its
// host bytes): its device, and the secret it checks (the "LoginName" of its
// data for a user's password; for the download password whether the
// device shows a token of its own earned on that address).
TLoginAttempt LoginAttemptOf(const QJsonObject& request, TJLoginSecret secret,
                             const QByteArray& host);

// What a service call or registration answers.
struct TServiceResult {
    QByteArray Reply;  // written as it is (the frame end included where due)
    bool Keep = false; // the connection became a listener and stays open
    TListenSocketInfo Listener;
    // A registration that names the listener session the device held before
    // ("SessionID"): that listener is the device's own, and goes.
    QString Replaces;
};

// The one boundary every request runs under, on a worker or on the network
// thread that read it: a "callservice" or "calldataservice" request
// (TCallServiceProcess) or a "listenregister" (TListenRegisterProcess).
// Whatever fails inside, a refusal of the system's own, the book, or an
// error nobody foresaw, is answered as a failure in the system's words (a
// data call with no bytes) and logged; the worker's sessions are left
// usable. It never throws.
TServiceResult AnswerRequest(const QJsonObject& request, TJsonRequstType kind,
                             const TRequestContext& context) noexcept;

// One "callservice" or "calldataservice" request: finds the registered class
// and method, checks the caller's user, runs the call and builds the reply.
// Runs inside AnswerRequest, which answers what it throws.
class TCallServiceProcess {
public:
    static TServiceResult Process(const QJsonObject& request, TJsonRequstType kind,
                                  const TRequestContext& context);
};

// "listenregister" (run on a worker: it reads the POS sites). Registering
// writes nothing to the book: a device it does not know is registered without
// a POS site, which its first login makes. A registration whose texts are
// refused, or whose POS site cannot be looked up for a database failure,
// keeps nothing: no listener, no session. A station proves itself with the
// signature of its device ID under the book's station key ("StationProof",
// TStationKey::Proof), and is answered whether it counts as one ("Station").
class TListenRegisterProcess {
public:
    static TServiceResult Register(const QJsonObject& request, const TRequestContext& context);
};

class TJsonServerCore;
struct TJsonServerShared;

class TJsonServer : public QObject {
    Q_OBJECT
public:
    explicit TJsonServer(QObject* parent = nullptr);
    ~TJsonServer() override;

    void SetOptions(const TJsonServerOptions& options) { m_options = options; }
    const TJsonServerOptions& Options() const { return m_options; }

    // Listens on the address of App.ini's [Wireless] section, which may also
    // set RequestTimeout (seconds), MaxConnectionsPerAddress and
    // MaxListenersPerAddress (once MaxAnonymousListenersPerAddress).
    bool Start();
    // Listens on serverIP ("AUTO" exactly, or blank: every address) and port
    // (0 picks a free one: see ServerPort).
    bool Start(const QString& serverIP, int port);
    // Closes every request and listener connection and stops the threads.
    void Shutdown();

    TJServerStatus ServerStatus() const { return m_status; }
    QString LastError() const { return m_lastError; }
    quint16 ServerPort() const { return m_port; }
    // A copy of the listeners, in registration order.
    QList<TListenSocketInfo> ListenSocketList() const;

    // Queues a notification text for every listener (any thread). Every
    // listener gets the notifications in the order they were queued.
    void Notify(const QString& text);
    // The same for a notification already written as its frame: the text of
    // Notify in UTF-8 followed by the frame end.
    void NotifyFrame(const QByteArray& frame);
    // How many network threads Start runs.
    int NetworkThreadCount() const;
    // How many listeners each network thread holds (the kernel spreads new
    // connections over the threads).
    QList<int> ListenersPerThread() const;
    // Whether every worker has readied itself since the start (the book's
    // connections opened, the services' warm-ups run, TJServiceRegistry::
    // RegisterWarmUp); calls that come before wait behind the warm-ups.
    bool WorkersWarmedUp() const;
    // The bound of failed logins while the server runs; null when stopped.
    const TLoginThrottle* LoginThrottle() const;
    // How many connections of the address count against its bound
    // (TJsonServerOptions::MaxConnectionsPerAddress) now: listeners do not.
    int ConnectionsFrom(const QHostAddress& address) const;

signals:
    // After every registration, unregistration and drop of a listener.
    void OnListenListChangeEvent();
    // A start that failed, with the message for the console to show.
    void ServerError(const QString& message);

private:
    void warmUpWorkers();
    void closeWorkerSessions();
    // What the bound on guessing knows, from and into the book (its errors
    // logged, never thrown).
    void loadLoginGuard();
    void saveLoginGuard();
    // Raises the limit of open files and sets the bounds of connections and
    // listeners left at 0 (see TJsonServerOptions::MaxConnections).
    void deriveBounds();

    TJsonServerOptions m_options;
    TJsonServerLog m_log;
    TJServerStatus m_status = jssStop;
    QString m_lastError;
    quint16 m_port = 0;
    std::vector<QThread*> m_threads;
    std::unique_ptr<TJsonServerShared> m_shared;
    QMutex m_notifyLock;
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<QThreadPool> m_loginPool;
    std::shared_ptr<std::latch> m_warmedUp;
};
