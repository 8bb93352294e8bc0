/*
 * Keeps two process-wide tables behind reader-writer locks, and the notification relay that leans
 * on them. The registry maps package and service names to factories and handlers, and wraps a
 * handler in a check of the caller's proof where its access asks for one. The session table maps
 * each listening session to its user, device and site. SendNofity takes a notification through
 * checks of session, login, site, size and rate, overwrites what a device claims with what its
 * login says, and hands the text to OnNofityEvent.
 */
#include "CommonJService.h"

#include "DataSynJService.h"
#include "DeviceLogin.h"
#include "DeviceText.h"
#include "DiningJService.h"
#include "DiningTableJService.h"
#include "RelayBound.h"
#include "ServerBase.h"
#include "UserJService.h"
#include "qmUserLogin.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <iterator>
#include <mutex>
#include <shared_mutex>

namespace {

// Filled at start-up and then only read, by every network thread and worker
// at every call: readers share the lock.
struct Registry {
    std::shared_mutex lock;
    QHash<QString, TJServiceRegistry::Factory> classes;
    QHash<QString, TJServiceRegistry::Method> methods; // "Package/Service"
    QList<TJServiceRegistry::WarmUp> warmUps;
};

// Built at the first call, because registration runs from static initialisers, where a plain
// global of this file might not exist yet.
Registry& registry()
{
    static Registry r;
    return r;
}

// The package name must hold no slash: Methods() cuts at the first one, so "A/B" with "C" would
// come back as "A" and "B/C".
QString methodKey(const QString& packageName, const QString& serviceName)
{
    return packageName + QLatin1Char('/') + serviceName;
}

// The method behind the check of the caller's proof; refused() answers a
// caller without it.
template <class Method, class Refused>
Method guarded(Method inner, TJAccess access, Refused refused)
{
    // The logins check what they are given themselves.
    if (access == TJAccess::Open || access == TJAccess::Login)
        return inner;
    // The proof is checked at every call against s.PeerHost, so that has to be set before the
    // method runs. On a refusal the reason goes to the log and inner is never entered.
    return [inner = std::move(inner), access, refused](TJService& s, const QJsonObject& r) {
        const TDeviceProof proof = TDeviceLogin::Admit(r, access, s.PeerHost);
        if (!proof.Passed) {
            s.DoErrorLog(proof.Refusal);
            return refused();
        }
        return inner(s, r);
    };
}

// Read at every call that names a session, replaced at every registration.
struct Sessions {
    struct Entry {
        QString user;
        bool station = false;
        QString device;
        QString site; // a station's
    };
    std::shared_mutex lock;
    // Every look-up has to lower-case its session first, or it misses the entry.
    QHash<QString, Entry> users;  // lower-cased session -> its listener
    // The value counts listeners: a station device with two of them stays known until both are
    // gone.
    QHash<QString, int> stations; // the device IDs of the stations listening
};

Sessions& sessions()
{
    static Sessions s;
    return s;
}

// The site the listener of the lower-cased session speaks for: a station's
// own, or the site of the login made on it (unless stations alone are
// asked for); nothing when it may not relay.
std::optional<QString> relaySite(const QString& key, bool stationsOnly = false)
{
    {
        // The lock ends with this block, so TDeviceLogin is asked below without holding it.
        std::shared_lock lock(sessions().lock);
        auto it = sessions().users.constFind(key);
        if (it == sessions().users.constEnd())
            return std::nullopt;
        if (it->station)
            return it->site;
    }
    if (stationsOnly)
        return std::nullopt;
    return TDeviceLogin::SessionSite(key);
}

// Also false for a session that is not listening, which leaves such a caller in SendNofity to the
// stricter checks for devices.
bool isStation(const QString& key)
{
    std::shared_lock lock(sessions().lock);
    auto it = sessions().users.constFind(key);
    return it != sessions().users.constEnd() && it->station;
}

// What a self-ordering guest may relay: a message for the waiter, never a
// notification that changes a table on the stations' maps.
bool guestMayRelay(const QString& notifyType)
{
    // This is a list of what is refused: a type that is not in it passes, so a new type that
    // changes the map has to be added here. Entries must be lower-case, since the type is trimmed
    // and lowered before the search; " NotifyOpenTable " is caught.
    static const QStringList mapChanges{
        QStringLiteral("notifyopentable"),   QStringLiteral("notifyaddbill"),
        QStringLiteral("notifychangetable"), QStringLiteral("notifycheckbill"),
        QStringLiteral("notifynetonline"),   QStringLiteral("notifynetoffline")};
    return !mapChanges.contains(notifyType.trimmed().toLower());
}

// Having a site is what counts, not its text: an empty site still permits, only a missing one
// refuses.
bool mayRelay(const QString& key)
{
    return relaySite(key).has_value();
}

// The service table. The base class relays stations' notifications: the
// stations never log a user in on the server, and the relay checks their
// listener session itself.
const bool g_registered = [] {
    // Runs as a static initialiser, so the Register functions called here must not use globals of
    // other files, whose order of construction is not fixed.
    const QString package = QStringLiteral("CommonJService.TJService");
    TJServiceRegistry::RegisterClass(package, [] { return std::make_unique<TJService>(); });
    TJServiceRegistry::RegisterBooklessMethod(
        package, QStringLiteral("SendNofity"),
        [](TJService& s, const QJsonObject& r) { return s.SendNofity(r); });
    TUserJService::Register();
    TDiningTableJService::Register();
    TDataSynJService::Register();
    TDiningJService::Register();
    return true;
}();

} // namespace

const QString kNoListenSessionMessage =
    QStringLiteral("设备没有有效的消息监听会话，请重新连接点菜服务！");
const QString kRelayRefusedMessage =
    QStringLiteral("只有已登录的点菜设备和收银站点才能发送通知，请重新登录！");
const QString kRelayOtherSiteMessage =
    QStringLiteral("通知的站点不是发送设备自己的站点，请重新登录后再发送！");
const QString kRelayTooLargeMessage = QStringLiteral("通知内容太长，请删减后重新发送！");
const QString kGuestRelayMessage = QStringLiteral("自助点餐设备只能为本餐台呼叫服务员！");

// The guest wording goes before the table wording: (true, true, 20) asks the guest to wait 20
// seconds, while (false, true, 20) speaks of the table.
QString RelayTooOftenMessage(bool guest, bool byTable, int waitSeconds)
{
    if (guest)
        return QStringLiteral("呼叫服务员太频繁，请%1秒后再试！").arg(waitSeconds);
    return (byTable ? QStringLiteral("这张餐台的通知太频繁，请%1秒后再试！")
                    : QStringLiteral("本设备发送通知太频繁，请%1秒后再试！"))
        .arg(waitSeconds);
}

// A caller without standing, or a DataValue that is no object, is answered at once. Later problems
// are collected in wrong, where the first one found wins because each following check runs only
// while wrong is empty; all of them leave through the one refusal near the end.
QJsonObject TJService::SendNofity(const QJsonObject& requst)
{
    QJsonObject reply = NewResponseSO();
    const QString session = JsonStr(requst, QStringLiteral("SessionID"));
    if (!IsValidSession(session)) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = kNoListenSessionMessage;
        DoErrorLog(QStringLiteral("通知未转发：调用方没有有效的监听会话"));
        return reply;
    }
    // Listening alone is not enough: the session must belong to a station or carry a login.
    if (!TListenSessionIndex::MayRelay(session)) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = kRelayRefusedMessage;
        DoErrorLog(QStringLiteral("通知未转发：调用方既不是收银站点，也没有登录"));
        return reply;
    }
    const QJsonValue value = requst.value(QLatin1String("DataValue"));
    if (!value.isObject()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = QStringLiteral("通知内容无效");
        return reply;
    }
    // A device's session is its own, and speaks for the device's login: its
    // site, its kind and the time are the server's, whatever the request
    // says. A station proved itself and speaks for itself.
    std::optional<TSessionLogin> login;
    // login stays empty for a station, so the later tests of login mean "sent by a device".
    if (!isStation(session.toLower())) {
        if (!TListenSessionIndex::IsDevicesOwn(session,
                                               JsonStr(requst, QStringLiteral("DeviceID")))) {
            reply[QLatin1String("Success")] = false;
            reply[QLatin1String("ErrMessage")] = kNoListenSessionMessage;
            DoErrorLog(QStringLiteral("通知未转发：监听会话不是调用设备自己的"));
            return reply;
        }
        // Asked anew after MayRelay, and the login may have ended in between, so an empty answer
        // is still possible here.
        login = TDeviceLogin::LoginOn(session);
        if (!login) {
            reply[QLatin1String("Success")] = false;
            reply[QLatin1String("ErrMessage")] = kRelayRefusedMessage;
            return reply;
        }
        // The session speaks for its login only from the address the login's
        // token serves, as the token itself does: a guest's session read off
        // the Wi-Fi rings no handheld from another address.
        if (!login->Host.isEmpty() && login->Host != PeerHost) {
            reply[QLatin1String("Success")] = false;
            reply[QLatin1String("ErrMessage")] = kNoListenSessionMessage;
            DoErrorLog(QStringLiteral("通知未转发：监听会话的登录不属于调用方的网络地址"));
            return reply;
        }
    }
    QJsonObject notification = value.toObject();
    // An empty text means no problem, here and for wrong throughout.
    QString wrong = RelayedNotifyProblem(notification);
    // A text, or none: a list or an object is no site (and no empty one).
    const QJsonValue site = notification.value(QLatin1String("PosSiteID"));
    // For a sender of site "01", a PosSiteID that is absent, null, "" or "01" passes, while "02",
    // the number 1 or a list is refused. If the session has gone meanwhile, only an absent or
    // empty site passes.
    if (wrong.isEmpty() && !site.isUndefined() && !site.isNull() &&
        (!site.isString() ||
         (!site.toString().isEmpty() &&
          site.toString() != TListenSessionIndex::SiteOf(session).value_or(QString()))))
        wrong = kRelayOtherSiteMessage;
    if (wrong.isEmpty() && login) {
        // A guest whose login holds no table is refused as well, since there would be no table to
        // call the waiter to.
        if (login->UserLoginID == TUserLoginService::kDiningCustomerID) {
            if (login->TableID.isEmpty() ||
                !guestMayRelay(notification.value(QLatin1String("NotifyType")).toString()))
                wrong = kGuestRelayMessage;
            // The guest's own table, whatever it names.
            notification[QLatin1String("Value")] =
                QJsonObject{{QStringLiteral("TableID"), login->TableID}};
        }
        // Written after the site check and for every device, so a site the sender left out is
        // filled in from its login.
        notification[QLatin1String("PosSiteID")] = login->Site.PosSiteID;
        notification[QLatin1String("PosSiteName")] = login->Site.PosSiteName.isEmpty()
                                                         ? QStringLiteral("自助点餐")
                                                         : login->Site.PosSiteName;
        notification[QLatin1String("DeviceType")] = login->Site.DeviceType;
        notification[QLatin1String("Time")] =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // The size is taken from the finished text, because the fields replaced above change its
    // length. Exactly kMaxRelayedNotifyBytes still passes.
    const QByteArray text = wrong.isEmpty() ? JsonToNotifyText(notification) : QByteArray();
    if (wrong.isEmpty() && text.size() > kMaxRelayedNotifyBytes)
        wrong = kRelayTooLargeMessage;
    // Every listening handheld rings for a device's relay: a device, and a
    // table, have only so many relayed a minute. What was refused before
    // counts nothing.
    if (wrong.isEmpty() && login && Relays) {
        // Every table the relay names counts, written however it is.
        QStringList tables;
        // A guest's Value has been replaced by now, so its relay counts against its own table.
        const QJsonObject named = notification.value(QLatin1String("Value")).toObject();
        for (const char* key : {"TableID", "TableID1"}) {
            // The number 12 and the text "12" must count as one table. Format 'f' without decimals
            // keeps 1000000 from turning into "1e+06", which would count as another.
            const QJsonValue table = named.value(QLatin1String(key));
            if (table.isString())
                tables.append(table.toString());
            else if (table.isDouble())
                tables.append(QString::number(table.toDouble(), 'f', 0));
        }
        const TRelayBound::TDecision taken =
            // The session is the device's own (IsDevicesOwn above).
            Relays->Take(JsonStr(requst, QStringLiteral("DeviceID")), tables,
                         TRelayBound::Clock::now());
        if (!taken.Passed)
            wrong = RelayTooOftenMessage(login->UserLoginID == TUserLoginService::kDiningCustomerID,
                                         taken.ByTable, taken.WaitSeconds);
    }
    if (!wrong.isEmpty()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = wrong;
        DoErrorLog(QStringLiteral("通知未转发：") + wrong);
        return reply;
    }
    // fromLatin1 makes one character of each byte, so JsonToNotifyText must not deliver multi-byte
    // UTF-8.
    DoNofityEvent(QString::fromLatin1(text));
    return reply;
}

bool TJService::IsValidSession(const QString& sessionID) const
{
    return TListenSessionIndex::Contains(sessionID);
}

// The handler is optional: a service object without one drops the text, and SendNofity still
// answers with success.
void TJService::DoNofityEvent(const QString& text) const
{
    if (OnNofityEvent)
        OnNofityEvent(text);
}

void TJService::DoErrorLog(const QString& text) const
{
    if (OnErrorLog)
        OnErrorLog(text);
}

// A reply starts as a success with all three keys present, so a method that refuses has to set
// Success to false itself, as SendNofity does.
QJsonObject NewResponseSO()
{
    QJsonObject reply;
    reply.insert(QStringLiteral("Success"), true);
    reply.insert(QStringLiteral("ErrMessage"), QString());
    reply.insert(QStringLiteral("DataValue"), QJsonObject());
    return reply;
}

QJsonObject NewNotifySO(const QDateTime& now)
{
    return NewNotifyTemplate(QStringLiteral("POS_ANDROID"), now);
}

void TJServiceRegistry::RegisterClass(const QString& packageName, Factory factory)
{
    std::unique_lock lock(registry().lock);
    registry().classes.insert(packageName, std::move(factory));
}

void TJServiceRegistry::RegisterMethod(const QString& packageName, const QString& serviceName,
                                       JsonMethod method, TJAccess access)
{
    // Only the wrapped method is stored, so whoever gets it from FindMethod cannot go round the
    // check.
    method = guarded(std::move(method), access, &TDeviceLogin::RefusalSO);
    std::unique_lock lock(registry().lock);
    // operator[] creates the entry or keeps the one that is there, so a secret or a data method
    // already stored under this name survives. The access is that of the last registration.
    auto& entry = registry().methods[methodKey(packageName, serviceName)];
    entry.json = std::move(method);
    entry.access = access;
}

void TJServiceRegistry::RegisterBooklessMethod(const QString& packageName,
                                               const QString& serviceName, JsonMethod method)
{
    std::unique_lock lock(registry().lock);
    auto& entry = registry().methods[methodKey(packageName, serviceName)];
    // Stored without guarded(): the method has to check its caller itself, as SendNofity does with
    // the listener session.
    entry.json = std::move(method);
    entry.bookless = true;
    entry.access = TJAccess::Open;
}

void TJServiceRegistry::RegisterDataMethod(const QString& packageName, const QString& serviceName,
                                           DataMethod method, TJAccess access)
{
    // A refused data call gets no bytes, as an unknown picture does.
    method = guarded(std::move(method), access, [] { return QByteArray(); });
    std::unique_lock lock(registry().lock);
    auto& entry = registry().methods[methodKey(packageName, serviceName)];
    entry.data = std::move(method);
    entry.access = access;
}

// May come before or after the method's registration, since neither resets what the other stored
// in the entry.
void TJServiceRegistry::SetLoginSecret(const QString& packageName, const QString& serviceName,
                                       TJLoginSecret secret)
{
    std::unique_lock lock(registry().lock);
    registry().methods[methodKey(packageName, serviceName)].secret = secret;
}

void TJServiceRegistry::RegisterWarmUp(WarmUp warmUp)
{
    std::unique_lock lock(registry().lock);
    registry().warmUps.append(std::move(warmUp));
}

QList<TJServiceRegistry::WarmUp> TJServiceRegistry::WarmUps()
{
    std::shared_lock lock(registry().lock);
    // The caller gets its own list and can run the warm-ups without holding the lock.
    return registry().warmUps;
}

// An unknown package yields a default-constructed Factory, which the caller must test before using
// it.
TJServiceRegistry::Factory TJServiceRegistry::FindClass(const QString& packageName)
{
    std::shared_lock lock(registry().lock);
    return registry().classes.value(packageName);
}

std::optional<TJServiceRegistry::Method> TJServiceRegistry::FindMethod(const QString& packageName,
                                                                       const QString& serviceName)
{
    const QString key = methodKey(packageName, serviceName);
    std::shared_lock lock(registry().lock);
    auto it = registry().methods.constFind(key);
    if (it == registry().methods.constEnd())
        return std::nullopt;
    // Copied out under the lock, so the method itself runs after the lock is released and a slow
    // call holds up no registration.
    return *it;
}

QList<QPair<QString, QString>> TJServiceRegistry::Methods()
{
    QStringList keys;
    {
        std::shared_lock lock(registry().lock);
        keys = registry().methods.keys();
    }
    // The hash has no fixed order; sorting gives the same list at every call.
    keys.sort();
    QList<QPair<QString, QString>> methods;
    for (const QString& key : std::as_const(keys)) {
        // For "CommonJService.TJService/SendNofity" the slash is at 24, so the package is the
        // first 24 characters and the service starts at 25.
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        methods.append({key.left(slash), key.mid(slash + 1)});
    }
    return methods;
}

// Both tables are built before the lock is taken and swapped together under it, so a reader finds
// both old or both new. The old contents are freed after the lock is released, as it was declared
// last.
void TListenSessionIndex::Replace(const QList<TListenSession>& listening)
{
    QHash<QString, Sessions::Entry> users;
    QHash<QString, int> stations;
    for (const TListenSession& l : listening) {
        users.insert(l.SessionID.toLower(), {l.UserLoginID, l.Station, l.DeviceID, l.PosSiteID});
        if (l.Station)
            ++stations[l.DeviceID];
    }
    std::unique_lock lock(sessions().lock);
    sessions().users.swap(users);
    sessions().stations.swap(stations);
}

// Each call for a station raises its device's count, even when the session is already known, so
// every Add needs one matching Remove.
void TListenSessionIndex::Add(const TListenSession& l)
{
    const QString key = l.SessionID.toLower();
    std::unique_lock lock(sessions().lock);
    sessions().users.insert(key, {l.UserLoginID, l.Station, l.DeviceID, l.PosSiteID});
    if (l.Station)
        ++sessions().stations[l.DeviceID];
}

// The count is found through l, not through the stored entry, so l must carry the same Station and
// DeviceID as at its Add.
void TListenSessionIndex::Remove(const TListenSession& l)
{
    const QString key = l.SessionID.toLower();
    std::unique_lock lock(sessions().lock);
    sessions().users.remove(key);
    if (l.Station) {
        auto it = sessions().stations.find(l.DeviceID);
        // Two listeners drop to 1 and the device stays; the last one brings it to 0 and erases it,
        // which is why IsStationDevice need only look for the key.
        if (it != sessions().stations.end() && --it.value() <= 0)
            sessions().stations.erase(it);
    }
}

bool TListenSessionIndex::IsStationDevice(const QString& deviceID)
{
    std::shared_lock lock(sessions().lock);
    return sessions().stations.contains(deviceID);
}

bool TListenSessionIndex::Contains(const QString& sessionID)
{
    if (sessionID.isEmpty())
        return false;
    const QString key = sessionID.toLower();
    std::shared_lock lock(sessions().lock);
    return sessions().users.contains(key);
}

bool TListenSessionIndex::MayRelay(const QString& sessionID)
{
    return !sessionID.isEmpty() && mayRelay(sessionID.toLower());
}

// Stricter than MayRelay: only a station's session passes, a login does not. An empty posSiteID
// leaves the site unchecked; any other must equal the station's own, case included.
bool TListenSessionIndex::MayRelayAscii(std::string_view sessionID, std::string_view posSiteID)
{
    const auto allowed = [posSiteID](const std::optional<QString>& site) {
        if (!site)
            return false;
        if (posSiteID.empty())
            return true;
        // Equal lengths keep the index in the loop valid for both texts; "A01" against "A1" ends
        // here.
        if (site->size() != qsizetype(posSiteID.size()))
            return false;
        for (size_t i = 0; i < posSiteID.size(); ++i)
            if (site->at(qsizetype(i)) != QLatin1Char(posSiteID[i]))
                return false;
        return true;
    };
    // An ID of up to 64 characters fits this buffer; from 65 on the slower path builds a QString.
    // The buffer must live until relaySite returns, because the key made from it does not own its
    // characters.
    char16_t lower[64];
    if (sessionID.size() > std::size(lower))
        return allowed(relaySite(
            QString::fromLatin1(sessionID.data(), qsizetype(sessionID.size())).toLower(), true));
    if (sessionID.empty())
        return false;
    for (size_t i = 0; i < sessionID.size(); ++i) {
        const char c = sessionID[i];
        // Lowers the ASCII letters, as the keys were lowered when stored: 'Q' is 81 - 65 + 97 =
        // 113, 'q'.
        lower[i] = char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // The key borrows the buffer: nothing is allocated for a look-up of a
    // station's session, what nearly every relay is.
    return allowed(relaySite(
        QString::fromRawData(reinterpret_cast<const QChar*>(lower), qsizetype(sessionID.size())),
        true));
}

// No value means the session is not listening; an empty text means it listens without a user ID.
std::optional<QString> TListenSessionIndex::UserOf(const QString& sessionID)
{
    const QString key = sessionID.toLower();
    std::shared_lock lock(sessions().lock);
    auto it = sessions().users.constFind(key);
    if (it == sessions().users.constEnd())
        return std::nullopt;
    return it->user;
}

bool TListenSessionIndex::IsDevicesOwn(const QString& sessionID, const QString& deviceID)
{
    if (sessionID.isEmpty())
        return false;
    const QString key = sessionID.toLower();
    std::shared_lock lock(sessions().lock);
    auto it = sessions().users.constFind(key);
    // The session matches in any case, the device ID only exactly.
    return it != sessions().users.constEnd() && it->device == deviceID;
}

// A station and a staff login hear everything, a guest only the table of its login. A session that
// is not listening, has no login, or is a guest's without a table gets the default TListenHearing.
TListenHearing TListenSessionIndex::HearingOf(const QString& sessionID)
{
    if (sessionID.isEmpty())
        return {};
    const QString key = sessionID.toLower();
    {
        std::shared_lock lock(sessions().lock);
        auto it = sessions().users.constFind(key);
        if (it == sessions().users.constEnd())
            return {};
        if (it->station)
            return {TListenHearing::Everything, QString()};
    }
    // The login is looked up after the block above has released the session lock.
    const std::optional<TSessionLogin> login = TDeviceLogin::LoginOn(key);
    if (!login)
        return {};
    if (login->UserLoginID != TUserLoginService::kDiningCustomerID)
        return {TListenHearing::Everything, QString()};
    if (login->TableID.isEmpty())
        return {};
    return {TListenHearing::OneTable, login->TableID};
}

QStringList NotifiedTables(const QByteArray& frame)
{
    // The end mark is no part of the JSON, so it is cut off before parsing; a frame without one is
    // parsed whole.
    const QByteArray text = frame.endsWith(kFrameEnd) ? frame.chopped(1) : frame;
    // A frame that does not parse gives an empty object, hence no Value and an empty list.
    const QJsonValue value = QJsonDocument::fromJson(text).object().value(QLatin1String("Value"));
    QStringList tables;
    if (!value.isObject())
        return tables;
    const QJsonObject named = value.toObject();
    // A Value of {"TableID":"12","TableID1":"15"} gives both 12 and 15; empty texts and values
    // that are not text are passed over.
    for (const char* key : {"TableID", "TableID1"}) {
        const QJsonValue table = named.value(QLatin1String(key));
        if (table.isString() && !table.toString().isEmpty())
            tables.append(table.toString());
    }
    return tables;
}

// No value means the session may not relay; an empty text is a permitted sender without a site ID.
// SendNofity treats both alike when it compares sites, having asked MayRelay before.
std::optional<QString> TListenSessionIndex::SiteOf(const QString& sessionID)
{
    if (sessionID.isEmpty())
        return std::nullopt;
    return relaySite(sessionID.toLower());
}
