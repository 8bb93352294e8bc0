#include "DeviceLogin.h"

#include "ServerBase.h"
#include "WirelessServer.h"
#include "qmClock.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <array>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { User, Device };

struct Token {
    Kind kind = Kind::User;
    QString deviceID;
    QString sessionID;   // a user's token: the listener session it logged in on
    QByteArray host;     // the address that earned it
    QString userLoginID; // empty for a tablet's token
    QString tableID;     // the table a customer's token serves, once named
    // A customer's token of a tablet fixed to its table: the table it names
    // first becomes the device's.
    bool fixedTable = false;
    TDeviceSite site; // a user's token: the site its login gave the device
    Clock::time_point lastUse;
};

// A bound of a rate: Burst at once, then one more each Every.
struct Bucket {
    double level = 0;
    Clock::time_point at;
};

// The user tokens held on a listener session, and the site of the last
// login made on it.
struct SessionLogins {
    int tokens = 0;
    QString site;
    QString user;
    QString token; // the last login's
};

struct Tokens {
    QMutex lock;
    QHash<QString, Token> byToken;
    // The token each device holds of each kind.
    QHash<QString, QString> byDevice;
    // The user tokens held on each listener session (lower-cased).
    QHash<QString, SessionLogins> bySession;
    // The table each tablet fixed to its table serves.
    QHash<QString, QString> fixedTables;
    // Customers' logins: "D:" + device, "H:" + host as hex.
    QHash<QString, Bucket> customerLogins;
    TDeviceLogin::TRateBound deviceLogins{3, std::chrono::minutes(1)};
    TDeviceLogin::TRateBound addressLogins{30, std::chrono::seconds(10)};
    std::chrono::milliseconds deviceIdle = std::chrono::hours(1);
};

Tokens& tokens()
{
    static Tokens t;
    return t;
}

QString deviceKey(Kind kind, const QString& deviceID)
{
    return (kind == Kind::User ? QStringLiteral("U:") : QStringLiteral("D:")) + deviceID;
}

// 256 random bits from the system's generator, as hex text.
QString newToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex());
}

bool lapsed(const Token& t, Clock::time_point now, std::chrono::milliseconds deviceIdle)
{
    if (t.kind == Kind::User)
        return !TListenSessionIndex::Contains(t.sessionID);
    return now - t.lastUse > deviceIdle;
}

void forget(Tokens& all, const QString& token)
{
    auto it = all.byToken.find(token);
    if (it == all.byToken.end())
        return;
    const QString key = deviceKey(it->kind, it->deviceID);
    if (all.byDevice.value(key) == token)
        all.byDevice.remove(key);
    if (it->kind == Kind::User) {
        auto held = all.bySession.find(it->sessionID.toLower());
        if (held != all.bySession.end() && --held->tokens <= 0)
            all.bySession.erase(held);
    }
    all.byToken.erase(it);
}

// Under the lock: drops what has lapsed and, past the cap, the tokens of
// the kind used least recently.
void prune(Tokens& all, Kind kind, Clock::time_point now)
{
    QStringList gone;
    for (auto it = all.byToken.cbegin(); it != all.byToken.cend(); ++it)
        if (lapsed(*it, now, all.deviceIdle))
            gone.append(it.key());
    for (const QString& token : gone)
        forget(all, token);
    while (true) {
        qsizetype count = 0;
        QString oldest;
        Clock::time_point oldestUse = Clock::time_point::max();
        for (auto it = all.byToken.cbegin(); it != all.byToken.cend(); ++it) {
            if (it->kind != kind)
                continue;
            ++count;
            if (it->lastUse < oldestUse) {
                oldestUse = it->lastUse;
                oldest = it.key();
            }
        }
        if (count < TDeviceLogin::kMaxTokens)
            return;
        forget(all, oldest);
    }
}

// Under the lock: whether the device holds a user's token on another
// listener session that is still registered.
bool heldElsewhere(Tokens& all, const QString& deviceID, const QString& sessionID)
{
    auto it = all.byToken.constFind(all.byDevice.value(deviceKey(Kind::User, deviceID)));
    return it != all.byToken.constEnd() &&
           it->sessionID.compare(sessionID, Qt::CaseInsensitive) != 0 &&
           TListenSessionIndex::Contains(it->sessionID);
}

// Under the lock: the token becomes the device's of its kind.
void insertToken(Tokens& all, const QString& token, Token t)
{
    const QString key = deviceKey(t.kind, t.deviceID);
    forget(all, all.byDevice.value(key));
    all.byDevice.insert(key, token);
    if (t.kind == Kind::User) {
        SessionLogins& logins = all.bySession[t.sessionID.toLower()];
        ++logins.tokens;
        logins.site = t.site.PosSiteID;
        logins.user = t.userLoginID;
        logins.token = token;
    }
    all.byToken.insert(token, std::move(t));
}

// The book's record of the table a tablet fixed to its table stands at:
// written when it is fixed, dropped when a user's login frees it (tableID
// empty). Outside the tokens' lock; a failure of the book leaves the table
// to memory until the server's restart.
void keepFixedTable(const QString& deviceID, const QString& tableID)
{
    try {
        TqmSession& s = *TqmSession::GetSession();
        if (tableID.isEmpty()) {
            s.Execute(QStringLiteral("DELETE FROM DeviceFixedTable WHERE DeviceID = :DeviceID"),
                      TqmParameters().Add(QStringLiteral("DeviceID"), deviceID));
            return;
        }
        s.Execute(QStringLiteral("INSERT INTO DeviceFixedTable (DeviceID, TableID, FixedAt)"
                                 " VALUES (:DeviceID, :TableID, :FixedAt)"
                                 " ON CONFLICT (DeviceID) DO UPDATE"
                                 " SET TableID = excluded.TableID, FixedAt = excluded.FixedAt"),
                  TqmParameters()
                      .Add(QStringLiteral("DeviceID"), deviceID)
                      .Add(QStringLiteral("TableID"), tableID)
                      .Add(QStringLiteral("FixedAt"), TqmClock::Now()));
    } catch (const std::exception& e) {
        // Kept in memory: the tablet serves its table while the server runs.
        TJsonServerLog::InLogDir().Error(QStringLiteral("平板固定餐台未写入帐套：") +
                                         QString::fromUtf8(e.what()));
    }
}

// The new token; empty for a user's token of a device that holds one on
// another live listener session (see TDeviceLogin::IssueUserToken).
QString issue(Token t)
{
    const QString token = newToken();
    const QString deviceID = t.deviceID;
    Tokens& all = tokens();
    bool freed = false;
    {
        QMutexLocker lock(&all.lock);
        if (t.kind == Kind::User && heldElsewhere(all, t.deviceID, t.sessionID))
            return QString();
        t.lastUse = Clock::now();
        prune(all, t.kind, t.lastUse);
        // A tablet fixed to its table keeps it from customer to customer; a
        // user's own login on the device frees it for the next table.
        if (t.kind == Kind::User) {
            if (t.fixedTable)
                t.tableID = all.fixedTables.value(t.deviceID);
            else if (t.userLoginID != TUserLoginService::kDiningCustomerID)
                freed = all.fixedTables.remove(t.deviceID) > 0;
        }
        insertToken(all, token, std::move(t));
    }
    if (freed)
        keepFixedTable(deviceID, QString());
    return token;
}

TDeviceProof refused(const QString& why)
{
    TDeviceProof proof;
    proof.Refusal = QStringLiteral("设备未通过登录检查：") + why;
    return proof;
}

} // namespace

QString TDeviceLogin::IssueUserToken(const QString& deviceID, const QString& sessionID,
                                     const QString& userLoginID, const TDeviceSite& site,
                                     bool fixedTable, const QByteArray& host)
{
    Token t;
    t.kind = Kind::User;
    t.deviceID = deviceID;
    t.host = host;
    t.sessionID = sessionID;
    t.userLoginID = userLoginID;
    t.site = site;
    t.fixedTable = fixedTable;
    return issue(std::move(t));
}

QString TDeviceLogin::IssueDeviceToken(const QString& deviceID, const QByteArray& host)
{
    Token t;
    t.kind = Kind::Device;
    t.deviceID = deviceID;
    t.host = host;
    return issue(std::move(t));
}

namespace {

// Under the lock: whether the token is the device's and serves the address
// now; a lapsed one is forgotten.
bool servesDevice(Tokens& all, QHash<QString, Token>::iterator it, const QString& deviceID,
                  const QByteArray& host, Clock::time_point now, QString* why = nullptr)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (lapsed(*it, now, all.deviceIdle)) {
        forget(all, QString(it.key()));
        return fail(QStringLiteral("登录令牌已失效"));
    }
    if (it->deviceID != deviceID)
        return fail(QStringLiteral("登录令牌不属于这台设备"));
    // A token serves the address that earned it (a waiter's, a tablet's
    // proof of the download password, a customer's): one that leaked on the
    // Wi-Fi, with the device's ID, serves no other program.
    if (it->host != host)
        return fail(QStringLiteral("登录令牌不属于这个网络地址"));
    return true;
}

// Under the lock: takes one from the bucket if it has it; else how long
// until it has.
std::optional<std::chrono::milliseconds> takeOne(Bucket& b, const TDeviceLogin::TRateBound& bound,
                                                 Clock::time_point now, bool take)
{
    const double burst = std::max(1, bound.Burst);
    const double every = std::max<qint64>(1, bound.Every.count());
    if (b.at == Clock::time_point())
        b.level = burst;
    else
        b.level = std::min(
            burst, b.level + std::chrono::duration<double, std::milli>(now - b.at).count() / every);
    b.at = now;
    if (b.level < 1)
        return std::chrono::milliseconds(qint64(std::ceil((1 - b.level) * every)));
    if (take)
        b.level -= 1;
    return std::nullopt;
}

} // namespace

TDeviceProof TDeviceLogin::Admit(const QJsonObject& request, TJAccess access,
                                 const QByteArray& host)
{
    if (access == TJAccess::Open) {
        TDeviceProof open;
        open.Passed = true;
        return open;
    }
    const QString token = JsonStr(request, kTokenKey);
    if (token.isEmpty())
        return refused(QStringLiteral("请求没有登录令牌"));
    Token held;
    {
        Tokens& all = tokens();
        QMutexLocker lock(&all.lock);
        auto it = all.byToken.find(token);
        if (it == all.byToken.end())
            return refused(QStringLiteral("登录令牌无效或已失效"));
        const Clock::time_point now = Clock::now();
        QString why;
        if (!servesDevice(all, it, JsonStr(request, QStringLiteral("DeviceID")), host, now, &why))
            return refused(why);
        it->lastUse = now;
        held = *it;
    }
    if (access == TJAccess::User && held.kind != Kind::User)
        return refused(QStringLiteral("需要操作员登录"));
    const QString named = JsonStr(request, QStringLiteral("UserLoginID"));
    if (!named.isEmpty() && named != held.userLoginID)
        return refused(QStringLiteral("请求的用户与登录的用户不符"));
    // A user named in the request was found valid before the call came here;
    // the token's own user is looked at now: a user made void since the
    // login acts no more.
    if (named.isEmpty() && !held.userLoginID.isEmpty()) {
        if (!IsValidUser(held.userLoginID))
            return refused(QStringLiteral("登录的用户已无效"));
        TUserLoginService::SetCurrentUserLogin(held.userLoginID);
    }
    TDeviceProof proof;
    proof.Passed = true;
    proof.UserLoginID = held.userLoginID;
    return proof;
}

bool TDeviceLogin::HoldsOwnToken(const QString& token, const QString& deviceID,
                                 const QByteArray& host)
{
    if (token.isEmpty())
        return false;
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    auto it = all.byToken.find(token);
    return it != all.byToken.end() && servesDevice(all, it, deviceID, host, Clock::now());
}

QString TDeviceLogin::CustomerLoginRefusal(const QString& deviceID, const QByteArray& host)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    const Clock::time_point now = Clock::now();
    if (all.customerLogins.size() > kMaxTokens)
        for (auto it = all.customerLogins.begin(); it != all.customerLogins.end();) {
            const bool full =
                now - it->at > std::max(all.deviceLogins.Every * all.deviceLogins.Burst,
                                        all.addressLogins.Every * all.addressLogins.Burst);
            it = full ? all.customerLogins.erase(it) : std::next(it);
        }
    const QString ofDevice = QStringLiteral("D:") + deviceID;
    const QString ofAddress = QStringLiteral("H:") + QString::fromLatin1(host.toHex());
    // Both made before either is held: a second insertion may move the first.
    all.customerLogins[ofDevice];
    all.customerLogins[ofAddress];
    Bucket& device = *all.customerLogins.find(ofDevice);
    Bucket& address = *all.customerLogins.find(ofAddress);
    // Taken from both or from neither.
    auto wait = takeOne(device, all.deviceLogins, now, false);
    if (const auto other = takeOne(address, all.addressLogins, now, false))
        wait = std::max(wait.value_or(std::chrono::milliseconds(0)), *other);
    if (wait)
        return kCustomerLoginRateMessage.arg(std::max<qint64>(1, (wait->count() + 999) / 1000));
    takeOne(device, all.deviceLogins, now, true);
    takeOne(address, all.addressLogins, now, true);
    return QString();
}

void TDeviceLogin::SetCustomerLoginBounds(TRateBound device, TRateBound address)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    all.deviceLogins = device;
    all.addressLogins = address;
    all.customerLogins.clear();
}

void TDeviceLogin::EndUserTokens(const QString& deviceID)
{
    Tokens& all = tokens();
    bool freed = false;
    {
        QMutexLocker lock(&all.lock);
        forget(all, all.byDevice.value(deviceKey(Kind::User, deviceID)));
        freed = all.fixedTables.remove(deviceID) > 0;
    }
    if (freed)
        keepFixedTable(deviceID, QString());
}

bool TDeviceLogin::IsStationDevice(const QString& deviceID)
{
    return TListenSessionIndex::IsStationDevice(deviceID) ||
           TPosSiteService::IsStationDevice(deviceID);
}

bool TDeviceLogin::HeldOnOtherSession(const QString& deviceID, const QString& sessionID)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    return heldElsewhere(all, deviceID, sessionID);
}

bool TDeviceLogin::HoldsTable(const QString& token, const QString& tableID)
{
    if (tableID.isEmpty())
        return false;
    Tokens& all = tokens();
    QString fixed; // the device whose table was fixed now
    bool holds = false;
    {
        QMutexLocker lock(&all.lock);
        auto it = all.byToken.find(token);
        if (it == all.byToken.end())
            return false;
        if (it->tableID.isEmpty()) {
            it->tableID = tableID;
            if (it->fixedTable) {
                // A customer of the device named its table first meanwhile:
                // the device's table it is.
                const auto bound = all.fixedTables.constFind(it->deviceID);
                if (bound != all.fixedTables.constEnd()) {
                    it->tableID = *bound;
                } else if (all.fixedTables.size() < kMaxTokens) {
                    all.fixedTables.insert(it->deviceID, tableID);
                    fixed = it->deviceID;
                }
            }
        }
        holds = it->tableID == tableID;
    }
    if (!fixed.isEmpty())
        keepFixedTable(fixed, tableID);
    return holds;
}

std::optional<QString> TDeviceLogin::FixedTableOf(const QString& deviceID)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    const auto it = all.fixedTables.constFind(deviceID);
    return it == all.fixedTables.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool TDeviceLogin::LoadFixedTables(QString* error)
{
    QHash<QString, QString> fixed;
    try {
        const TqmDataSetPtr rows = TqmSession::GetSession()->ExecQuery(
            QStringLiteral("SELECT DeviceID, TableID FROM DeviceFixedTable"));
        for (int i = 0; i < rows->RecordCount() && fixed.size() < kMaxTokens; ++i)
            fixed.insert(rows->ValueAt(i, 0).toString(), rows->ValueAt(i, 1).toString());
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    all.fixedTables = std::move(fixed);
    return true;
}

QString TDeviceLogin::TableOf(const QString& token)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    auto it = all.byToken.constFind(token);
    return it == all.byToken.constEnd() ? QString() : it->tableID;
}

TDeviceSite TDeviceLogin::SiteOf(const QString& token)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    auto it = all.byToken.constFind(token);
    return it == all.byToken.constEnd() ? TDeviceSite() : it->site;
}

bool TDeviceLogin::SessionLoggedIn(const QString& sessionID)
{
    return SessionSite(sessionID).has_value();
}

namespace {

// What the logins made on the listener session left; nothing when none was.
std::optional<SessionLogins> loginsOn(const QString& sessionID)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    auto it = all.bySession.constFind(sessionID.toLower());
    if (it == all.bySession.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<QString> TDeviceLogin::SessionSite(const QString& sessionID)
{
    const auto logins = loginsOn(sessionID);
    return logins ? std::optional<QString>(logins->site) : std::nullopt;
}

std::optional<QString> TDeviceLogin::SessionUser(const QString& sessionID)
{
    const auto logins = loginsOn(sessionID);
    return logins ? std::optional<QString>(logins->user) : std::nullopt;
}

std::optional<TSessionLogin> TDeviceLogin::LoginOn(const QString& sessionID)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    auto it = all.bySession.constFind(sessionID.toLower());
    if (it == all.bySession.constEnd())
        return std::nullopt;
    TSessionLogin login;
    login.UserLoginID = it->user;
    auto token = all.byToken.constFind(it->token);
    if (token != all.byToken.constEnd()) {
        login.Site = token->site;
        login.TableID = token->tableID;
        login.Host = token->host;
    }
    return login;
}

bool TDeviceLogin::IsValidUser(const QString& userLoginID)
{
    return TqmSession::GetSession()
        ->ExecQueryScale(QStringLiteral("SELECT 1 FROM UserLogin U"
                                        " WHERE U.UserLoginID = :UserLoginID AND U.IsVoid = 0"),
                         TqmParameters().Add(QStringLiteral("UserLoginID"), userLoginID))
        .isValid();
}

QJsonObject TDeviceLogin::RefusalSO()
{
    QJsonObject reply = NewResponseSO();
    reply[QLatin1String("Success")] = false;
    reply[QLatin1String("ErrMessage")] = kNotLoggedInMessage;
    reply[QLatin1String("ErrType")] = QStringLiteral("P");
    return reply;
}

void TDeviceLogin::Reset()
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    all.byToken.clear();
    all.byDevice.clear();
    all.bySession.clear();
    all.fixedTables.clear();
    all.customerLogins.clear();
}

void TDeviceLogin::SetDeviceTokenIdle(std::chrono::milliseconds idle)
{
    Tokens& all = tokens();
    QMutexLocker lock(&all.lock);
    all.deviceIdle = idle;
}
