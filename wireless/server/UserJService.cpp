#include "UserJService.h"

#include "DeviceJService.h"
#include "DeviceLogin.h"
#include "DeviceText.h"
#include "DiningJService.h"
#include "ServerBase.h"
#include "qmEmployeeService.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <atomic>
#include <memory>

namespace {

const QString kSessionID = QStringLiteral("SessionID");
const QString kSoftVersion = QStringLiteral("SoftVersion");

} // namespace

std::optional<qint64> TUserJService::VersionNumber(const QString& version)
{
    QString digits;
    digits.reserve(version.size());
    for (const QChar c : version) {
        if (c == QLatin1Char('V') || c == QLatin1Char('v') || c == QLatin1Char('.'))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        digits.append(c);
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (digits.isEmpty() || !ok)
        return std::nullopt;
    return number;
}

QString TUserJService::VersionMismatchMessage(const QString& clientVersion)
{
    // The client's text goes in last, so nothing it holds is taken for a
    // place of the template.
    return QStringLiteral("无线客户端与服务端版本不一致，请安装新的客户端，服务端版本为:%0:s,"
                          "要求的最低无线客户端版本：%1:s,目前无线端:%2:s 。")
        .replace(QLatin1String("%0:s"), kServerVersion)
        .replace(QLatin1String("%1:s"), kMinClientVersion)
        .replace(QLatin1String("%2:s"), clientVersion);
}

bool TUserJService::admitDevice(const QJsonObject& request, QJsonObject& reply) const
{
    // A device logs in on its own listener only: the login's token lasts as
    // long as that listener, and another device's is none of its business.
    if (!TListenSessionIndex::IsDevicesOwn(JsonStr(request, kSessionID),
                                           JsonStr(request, QStringLiteral("DeviceID")))) {
        RefuseSO(reply, kNoListenSessionMessage);
        DoErrorLog(QStringLiteral("登录被拒绝：设备没有有效的监听会话"));
        return false;
    }
    if (TDeviceLogin::HeldOnOtherSession(JsonStr(request, QStringLiteral("DeviceID")),
                                         JsonStr(request, kSessionID))) {
        RefuseSO(reply, TDeviceLogin::kDeviceInUseMessage);
        DoErrorLog(QStringLiteral("登录被拒绝：设备已在另一监听连接上登录"));
        return false;
    }
    const QJsonObject data = DataValueOf(request);
    // What the device says of itself becomes its POS site: bounded by the
    // site's columns before anything is looked up or written.
    QString wrong = DeviceTextsProblem(request, {{"DeviceID", "设备ID", kMaxDeviceIDLength}},
                                       QString(), QStringLiteral("登录"));
    if (wrong.isEmpty())
        wrong = DeviceTextsProblem(data,
                                   {{"DeviceType", "设备类型", kMaxDeviceTypeLength},
                                    {"DeviceName", "设备名称", kMaxDeviceNameLength},
                                    {"LoginName", "登录名", kMaxLoginNameLength}},
                                   QString(), QStringLiteral("登录"));
    if (!wrong.isEmpty()) {
        RefuseSO(reply, wrong);
        DoErrorLog(QStringLiteral("登录被拒绝：") + wrong);
        return false;
    }
    // A station's ID is no secret (it registers in clear): a login under it
    // would give a program the station's own site, and that station leaves
    // what its site does off its map. The book knows its stations, running
    // or not: while one is off, its site would still print and log a
    // stranger's orders as the cashier's.
    if (TDeviceLogin::IsStationDevice(JsonStr(request, QStringLiteral("DeviceID")))) {
        RefuseSO(reply, TDeviceLogin::kStationDeviceMessage);
        DoErrorLog(QStringLiteral("登录被拒绝：设备ID属于收银站点"));
        return false;
    }
    // A version that cannot be read is no version this server accepts.
    const QString client = JsonStr(data, kSoftVersion);
    const std::optional<qint64> number = VersionNumber(client);
    if (!number || *number < *VersionNumber(kMinClientVersion) ||
        *number > *VersionNumber(kServerVersion)) {
        RefuseSO(reply, VersionMismatchMessage(client));
        reply[QLatin1String("ErrType")] = QStringLiteral("V");
        reply[kSoftVersion] = kServerVersion;
        DoErrorLog(QStringLiteral("登录被拒绝：客户端版本 \"%1\" 不符").arg(client));
        return false;
    }
    return true;
}

void TUserJService::loggedIn(const QJsonObject& request, const TUserLogin& user, QJsonObject& reply,
                             bool fixedTable) const
{
    const QJsonObject data = DataValueOf(request);
    const QString deviceID = JsonStr(request, QStringLiteral("DeviceID"));
    QJsonObject value;
    value.insert(QStringLiteral("UserLoginID"), user.UserLoginID);
    value.insert(QStringLiteral("LoginName"), user.LoginName);
    value.insert(QStringLiteral("UserName"), user.Name);
    // A device the book does not know yet becomes a POS site of its own
    // when a user logs in on it; a self-ordering guest's tablet, which a
    // program knowing the download password could make up by the thousand,
    // makes none and keeps the site it has, if any.
    QString posSiteID = TPosSiteService::FindPosSiteIDByDeviceID(deviceID);
    if (posSiteID.isEmpty() && user.UserLoginID != TUserLoginService::kDiningCustomerID) {
        const int sites = VarToInt(TqmSession::GetSession()->ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM PosSite")));
        if (sites >= MaxPosSites()) {
            RefuseSO(reply, kTooManySitesMessage);
            DoErrorLog(QStringLiteral("登录被拒绝：收银站点已达上限 %1 个").arg(MaxPosSites()));
            return;
        }
        posSiteID = TPosSiteService::GetPosSiteIDByDeviceID(
            deviceID, JsonStr(data, QStringLiteral("DeviceName")),
            JsonStr(data, QStringLiteral("DeviceType")));
    }
    TqmDataSetPtr site =
        posSiteID.isEmpty() ? TqmDataSetPtr() : TPosSiteService::GetPosSiteByID(posSiteID);
    TDeviceSite own;
    own.DeviceType = JsonStr(data, QStringLiteral("DeviceType"));
    if (site && !site->IsEmpty()) {
        own.PosSiteID = site->AsString(QStringLiteral("PosSiteID"));
        own.PosSiteName = site->AsString(QStringLiteral("Name"));
        value.insert(QStringLiteral("PosSiteID"), own.PosSiteID);
        value.insert(QStringLiteral("PosSiteName"), own.PosSiteName);
    }
    // Every token serves the address of the device that logged it in.
    const QString token = TDeviceLogin::IssueUserToken(deviceID, JsonStr(request, kSessionID),
                                                       user.UserLoginID, own, fixedTable, PeerHost);
    // Another login of the device on another listener came first.
    if (token.isEmpty()) {
        RefuseSO(reply, TDeviceLogin::kDeviceInUseMessage);
        return;
    }
    value.insert(TDeviceLogin::kTokenKey, token);
    reply[QLatin1String("Success")] = true;
    reply[QLatin1String("DataValue")] = value;
}

QJsonObject TUserJService::UserLogin(const QJsonObject& request)
{
    QJsonObject reply = NewResponseSO();
    if (!admitDevice(request, reply))
        return reply;
    const QJsonObject data = DataValueOf(request);
    const QString loginName = JsonStr(data, QStringLiteral("LoginName"));
    const std::unique_ptr<TUserLogin> user =
        TUserLoginService::AuthUserLogin(loginName, JsonStr(data, QStringLiteral("Password")),
                                         JsonBool(data, QStringLiteral("IsShortPass")));
    if (!user) {
        // Only a user's password is worth telling the station about: a
        // name nobody has is guessed in vain.
        LoginFailed(
            TqmSession::GetSession()
                ->ExecQueryScale(QStringLiteral("SELECT 1 FROM UserLogin U"
                                                " WHERE U.LoginName = :LoginName"
                                                " AND U.IsVoid = 0 AND U.IsSysInner = 0"),
                                 TqmParameters().Add(QStringLiteral("LoginName"), loginName))
                .isValid());
        RefuseSO(reply, kBadUserMessage);
        reply[QLatin1String("ErrType")] = QStringLiteral("P");
        DoErrorLog(QStringLiteral("登录被拒绝：用户 \"%1\" 的用户名或口令错误").arg(loginName));
        return reply;
    }
    LoginPassed();
    loggedIn(request, *user, reply);
    return reply;
}

QJsonObject TUserJService::GetDiningCustomerUserLogin(const QJsonObject& request)
{
    QJsonObject reply = NewResponseSO();
    const std::unique_ptr<TUserLogin> customer = TUserLoginService::GetDiningCustomerUserLogin();
    if (!customer) {
        RefuseSO(reply, kNoCustomerMessage);
        reply[QLatin1String("ErrType")] = QStringLiteral("P");
        return reply;
    }
    if (!admitDevice(request, reply))
        return reply;
    // Anyone on the network could call itself a tablet: the customer's
    // token would read the tables' bills and open a POS site a login. The
    // device proves itself first, with a token of its own (whoever the
    // request names, the customer is who it logs in).
    QJsonObject proving = request;
    proving.remove(QStringLiteral("UserLoginID"));
    const TDeviceProof proof = TDeviceLogin::Admit(proving, TJAccess::Device, PeerHost);
    if (!proof.Passed) {
        LoginFailed();
        RefuseSO(reply, kCustomerUnprovedMessage);
        reply[QLatin1String("ErrType")] = QStringLiteral("P");
        DoErrorLog(QStringLiteral("自助点餐登录被拒绝：") + proof.Refusal);
        return reply;
    }
    // A waiter's login vouches for the customer only where he holds the
    // rights the customer exercises at its table: else a waiter without the
    // right to order would order, as the customer, at any table.
    if (!proof.UserLoginID.isEmpty() && proof.UserLoginID != TUserLoginService::kDiningCustomerID) {
        const std::unique_ptr<TUserLogin> user =
            TUserLoginService::ReadUserLogin(proof.UserLoginID);
        if (!user || !TUserLoginService::HasPermission(*user, TDiningJService::kOrderRight) ||
            !TUserLoginService::HasPermission(*user, TDiningJService::kOpenRight)) {
            RefuseSO(reply, kCustomerVouchRightsMessage);
            DoErrorLog(QStringLiteral("自助点餐登录被拒绝：") + kCustomerVouchRightsMessage);
            return reply;
        }
    }
    // The book keeps only hashes of passwords, so the built-in user is not
    // logged in with its own: the server vouches for it, as long as it is
    // valid.
    if (!TDeviceLogin::IsValidUser(customer->UserLoginID)) {
        RefuseSO(reply, kBadUserMessage);
        reply[QLatin1String("ErrType")] = QStringLiteral("P");
        return reply;
    }
    // Where the restaurant fixes tablets to their tables, the table is the
    // tablet's, not each customer's: a tablet's own proof logs a customer in
    // only for the table a waiter fixed it to.
    const bool fixedTable = TSettingService::GetSysSettingValue(QStringLiteral("DINING_MENU"),
                                                                QStringLiteral("DINING_TYPE"),
                                                                TSettingService::SharedSite)
                                .trimmed()
                                .compare(QLatin1String("FIX"), Qt::CaseInsensitive) == 0;
    const bool byWaiter =
        !proof.UserLoginID.isEmpty() && proof.UserLoginID != TUserLoginService::kDiningCustomerID;
    if (fixedTable && !byWaiter &&
        !TDeviceLogin::FixedTableOf(JsonStr(request, QStringLiteral("DeviceID")))) {
        RefuseSO(reply, kFixedTableUnsetMessage);
        reply[QLatin1String("ErrType")] = QStringLiteral("P");
        DoErrorLog(QStringLiteral("自助点餐登录被拒绝：平板还没有固定餐台"));
        return reply;
    }
    // Each customer serves the table it names first: a tablet logging one
    // in after another would read every table's bill.
    const QString tooOften =
        TDeviceLogin::CustomerLoginRefusal(JsonStr(request, QStringLiteral("DeviceID")), PeerHost);
    if (!tooOften.isEmpty()) {
        RefuseSO(reply, tooOften);
        DoErrorLog(QStringLiteral("自助点餐登录被拒绝：") + tooOften);
        return reply;
    }
    LoginPassed();
    loggedIn(request, *customer, reply, fixedTable);
    return reply;
}

QJsonObject TUserJService::GetWaiters(const QJsonObject& /*request*/)
{
    TqmDataSetPtr waiters = TEmployeeService::GetWaiters();
    return ListReplySO(
        waiters.get(),
        {{QStringLiteral("EmployeeID")}, {QStringLiteral("Code")}, {QStringLiteral("Name")}});
}

namespace {
std::atomic<int> g_maxPosSites{1000};
} // namespace

int TUserJService::MaxPosSites()
{
    return g_maxPosSites.load();
}

void TUserJService::SetMaxPosSites(int sites)
{
    g_maxPosSites = qMax(1, sites);
}

void TUserJService::Register()
{
    RegisterJClass<TUserJService>(kPackageName);
    // The logins are how a device proves itself: they check the listener
    // session, the version and the user on their own.
    RegisterJMethod(kPackageName, QStringLiteral("UserLogin"), &TUserJService::UserLogin,
                    TJAccess::Login);
    TJServiceRegistry::SetLoginSecret(kPackageName, QStringLiteral("UserLogin"),
                                      TJLoginSecret::Account);
    RegisterJMethod(kPackageName, QStringLiteral("GetDiningCustomerUserLogin"),
                    &TUserJService::GetDiningCustomerUserLogin, TJAccess::Login);
    RegisterJMethod(kPackageName, QStringLiteral("GetWaiters"), &TUserJService::GetWaiters,
                    TJAccess::Device);
}
