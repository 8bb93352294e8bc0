#pragma once
// The base of the server's JSON services, the reply and notification
// templates, the table of callable services, and the index of listener
// sessions that services check.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class TRelayBound;

// Takes the text of a notification for every listener.
using TqmNofityEvent = std::function<void(const QString&)>;
// Takes a line for the server's error log.
using TqmErrorLogEvent = std::function<void(const QString&)>;

// The refusal of a call that needs a listener session the caller does not
// hold (never registered, unregistered, or dropped since).
extern const QString kNoListenSessionMessage;
// The refusal of a relay from a session that may not relay.
extern const QString kRelayRefusedMessage;
// The refusal of a relay that names another site than its sender's.
extern const QString kRelayOtherSiteMessage;
// The refusal of a relay larger than kMaxRelayedNotifyBytes.
extern const QString kRelayTooLargeMessage;
// The refusal of a self-ordering guest's relay that is no call of the
// waiter to its own table.
extern const QString kGuestRelayMessage;
// The refusals of a relay past its bound (TRelayBound), with the seconds
// until one more would pass: a guest's call of the waiter, a relay naming a
// table, and a device's relays.
QString RelayTooOftenMessage(bool guest, bool byTable, int waitSeconds);
// What a relayed notification may come to, written as every listener gets
// it: far above what any station or device sends (a few hundred bytes), and
// far below what would let one program keep every station busy reading.
constexpr qsizetype kMaxRelayedNotifyBytes = 16 * 1024;

class TJService {
public:
    virtual ~TJService() = default;

    // The method "SendNofity": relays the request's "DataValue" object to
    // every listener, for a caller whose listener session ("SessionID" at the
    // top level) may relay (TListenSessionIndex::MayRelay) and for no other:
    // whoever can reach the port must not be able to speak to every station.
    // The notification's texts are held to the rule of device texts
    // (RelayedNotifyProblem), its "PosSiteID" is empty or the sender's own
    // (a station skips its own notifications, so another's site would hide
    // one from that station's map), and it is no larger than
    // kMaxRelayedNotifyBytes. A device relays on its own session only, and
    // its notification's sender ("PosSiteID", "PosSiteName", "DeviceType")
    // and "Time" are those of its login and the server's clock, never the
    // request's; a self-ordering guest relays a message to the waiter alone
    // (no notification that changes a table), for its own table. A device's
    // relays are bounded per device and per table (Relays); a station's are
    // not.
    QJsonObject SendNofity(const QJsonObject& requst);
    // Whether a registered listener holds this session.
    bool IsValidSession(const QString& sessionID) const;
    void DoNofityEvent(const QString& text) const;
    // A refusal or failure for the server's error log (never a password).
    void DoErrorLog(const QString& text) const;

    // How the check of a login's secret went: a failure counts towards the
    // caller's bound of failed attempts, a pass clears its device's.
    // knownSecret: the secret exists (a user of the login name), so the
    // station hears of its guessing.
    enum class TLoginOutcome { None, Passed, Failed };
    void LoginPassed() { LoginOutcome = TLoginOutcome::Passed; }
    void LoginFailed(bool knownSecret = true)
    {
        LoginOutcome = TLoginOutcome::Failed;
        LoginSecretKnown = knownSecret;
    }

    TqmNofityEvent OnNofityEvent;
    TqmErrorLogEvent OnErrorLog;
    TLoginOutcome LoginOutcome = TLoginOutcome::None;
    bool LoginSecretKnown = true;
    // The address the call came from (its host bytes, TPeerAddress::Host):
    // a tablet's token serves the address that earned it.
    QByteArray PeerHost;
    // The bound of devices' relays, the server's; none outside a server.
    TRelayBound* Relays = nullptr;
};

// {"Success": true, "ErrMessage": "", "DataValue": {}}
QJsonObject NewResponseSO();
// A notification with its keys at their initial values, "Time" now.
QJsonObject NewNotifySO(const QDateTime& now = QDateTime::currentDateTime());

// What a caller must have proved before a method runs. Every method that
// reads or writes the book asks for a device login (TDeviceLogin): the
// token of "UserLogin" (a user's) or of "AuthDataSyn" (a tablet's, no user).
enum class TJAccess {
    // Anyone that reaches the port: the relay of stations' notifications,
    // which checks the caller's listener session.
    Open,
    // A login: open to anyone, but the server bounds the failed attempts of
    // each address and each device (TLoginThrottle), and the method says how
    // its check of the secret went (TJService::LoginFailed, LoginPassed).
    Login,
    // A device that logged a user in or proved the download password: the
    // tables, the waiters, the menu and its pictures.
    Device,
    // A device that logged a user in; the call runs as that user.
    User,
};
// What a login checks, for the bound of guesses (TLoginThrottle): a user's
// password (of the "LoginName" of its data), the download password every
// tablet of the restaurant shares, or no secret at all (a token the device
// already holds).
enum class TJLoginSecret { None, Account, Shared };

// The services a request can call by "PackageName" and "ServiceName": only
// what is registered here can be called.
class TJServiceRegistry {
public:
    using Factory = std::function<std::unique_ptr<TJService>()>;
    using JsonMethod = std::function<QJsonObject(TJService&, const QJsonObject&)>;
    using DataMethod = std::function<QByteArray(TJService&, const QJsonObject&)>;

    struct Method {
        JsonMethod json; // "callservice"
        DataMethod data; // "calldataservice"
        // The call touches no book and never waits: it runs on the network
        // thread that read it, unless the request names a user (checking a
        // user reads the book).
        bool bookless = false;
        TJAccess access = TJAccess::User;
        // A login's secret (TJAccess::Login only).
        TJLoginSecret secret = TJLoginSecret::None;
    };

    static void RegisterClass(const QString& packageName, Factory factory);
    // A method that is not open refuses a caller without the proof it
    // asks for before it runs.
    static void RegisterMethod(const QString& packageName, const QString& serviceName,
                               JsonMethod method, TJAccess access = TJAccess::User);
    // A method that touches no book: open to anyone that reaches the port
    // (it checks what it needs itself) and run where the request was read.
    static void RegisterBooklessMethod(const QString& packageName, const QString& serviceName,
                                       JsonMethod method);
    static void RegisterDataMethod(const QString& packageName, const QString& serviceName,
                                   DataMethod method, TJAccess access = TJAccess::User);
    // What a registered login checks.
    static void SetLoginSecret(const QString& packageName, const QString& serviceName,
                               TJLoginSecret secret);
    // What a service readies on a worker before the worker's first call
    // (its statements prepared on the worker's connection, its caches
    // filled), so that the first calls after a start are served as fast as
    // later ones. The server runs every warm-up once on each of its workers
    // as it starts; one that fails only leaves the worker cold.
    using WarmUp = std::function<void()>;
    static void RegisterWarmUp(WarmUp warmUp);
    static QList<WarmUp> WarmUps();

    // The class's factory, or nothing when no class has that name.
    static Factory FindClass(const QString& packageName);
    static std::optional<Method> FindMethod(const QString& packageName, const QString& serviceName);
    // Every registered method as (package, service), sorted.
    static QList<QPair<QString, QString>> Methods();
};

// A registered listener as the services see it.
struct TListenSession {
    QString SessionID;
    // The valid user it registered with; empty for none.
    QString UserLoginID;
    // A station: it registered with a valid user (no self-ordering
    // customer) from a device the book keeps a POS site for, and proved it
    // with the book's station key (TStationKey).
    bool Station = false;
    // The device that registered it, and a station's POS site.
    QString DeviceID;
    QString PosSiteID;
};

// What the listener of a session hears of the restaurant's notifications.
struct TListenHearing {
    enum Kind {
        // The heartbeat alone: a program that merely registered, or a tablet
        // that proved only the download password (it reads no bill, and the
        // notifications name the bills' numbers).
        Nothing,
        // Every notification: a station's, or one a user logged in on.
        Everything,
        // The notifications naming one table ("Value" "TableID" or
        // "TableID1"): a self-ordering guest's, its own table's alone.
        OneTable,
    };
    Kind What = Nothing;
    QString TableID;
};

// The tables a notification frame (the JSON text, with or without the frame
// end) names in its "Value": "TableID" and, for a move, "TableID1"; none
// for a text that is no notification.
QStringList NotifiedTables(const QByteArray& frame);

// The sessions of the registered listeners and the user each registered with.
class TListenSessionIndex {
public:
    static void Replace(const QList<TListenSession>& sessions);
    // One listener registered, one gone: the index follows the listeners
    // one at a time, so registering costs the same however many listen.
    static void Add(const TListenSession& session);
    static void Remove(const TListenSession& session);
    static bool Contains(const QString& sessionID);
    // Whether the session may relay notifications to every station: a
    // station's, or one a device logged a user in on (TDeviceLogin). A
    // program that merely registered speaks to no station.
    static bool MayRelay(const QString& sessionID);
    // Whether a station's session, written in ASCII as the server writes
    // them, may relay a notification naming the site (ASCII as well; empty
    // for none) as it stands, without building a text for it: false for a
    // device's session (its notification takes the road that sets its
    // sender) and when the site is not the station's own.
    static bool MayRelayAscii(std::string_view sessionID, std::string_view posSiteID);
    // The user of a session; nothing for an unknown one.
    static std::optional<QString> UserOf(const QString& sessionID);
    // Whether the session is the listener of the device: a device logs in
    // and orders on its own session only.
    static bool IsDevicesOwn(const QString& sessionID, const QString& deviceID);
    // Whether a station that proved itself listens under the device ID: no
    // device logs in under it (TDeviceLogin::kStationDeviceMessage), nor
    // takes its site by registering.
    static bool IsStationDevice(const QString& deviceID);
    // What the listener of the session hears: a guest's listener hears its
    // own table alone, and nothing while its calls named none.
    static TListenHearing HearingOf(const QString& sessionID);
    // The site notifications sent on the session speak for: a station's own,
    // or that of the device's login on it; nothing for a session that may
    // not relay.
    static std::optional<QString> SiteOf(const QString& sessionID);
};
