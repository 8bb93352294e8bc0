#include "WirelessServer.h"

#include "DeviceLogin.h"
#include "DeviceText.h"
#include "LoginGuardStore.h"
#include "qmAppEnv.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmLog.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmStationKey.h"
#include "qmUserLogin.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <latch>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

QByteArray framed(const QByteArray& text)
{
    return text + kFrameEnd;
}

// The plain success, what most calls answer, written once.
const QByteArray& successFrame()
{
    static const QByteArray frame = framed(JsonToReplyText(NewResponseSO()));
    return frame;
}

// The frame of a reply.
QByteArray replyFrame(const QJsonObject& reply)
{
    static const QJsonObject success = NewResponseSO();
    return reply == success ? successFrame() : framed(JsonToReplyText(reply));
}

// Whether "SendNofity" of the base class is the one registered, open and
// bookless, as a plain relay's own road (TJsonServerCore::dispatch) takes
// it to be. The table is filled before the program's main starts.
bool relayIsRegistered()
{
    static const bool registered = [] {
        const QString package = QStringLiteral("CommonJService.TJService");
        const auto method = TJServiceRegistry::FindMethod(package, QStringLiteral("SendNofity"));
        return TJServiceRegistry::FindClass(package) && method && method->json && method->bookless;
    }();
    return registered;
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

// A worker keeps its database sessions from one call to the next: opening a
// book (files, pragmas, functions, attached pictures; or a server login) costs
// more than most calls. They close when the server shuts down. A call that
// failed on the database, or left a transaction open, may have left the
// connection unusable: its sessions go, and the next call opens new ones.
void endCall(bool databaseFailed)
{
    TUserLoginService::SetCurrentUserLogin(QString());
    if (databaseFailed || TqmSession::CurrentThreadInTransaction())
        TqmSession::FreeCurrentThreadSession();
}

// The login workers yield the processor to the workers that serve orders
// (a nice value of 10 on this thread alone); once a thread.
void LowerThreadPriority()
{
    thread_local bool lowered = false;
    if (!std::exchange(lowered, true))
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10);
}

bool isDatabaseFailure(const std::exception& error)
{
    return dynamic_cast<const TqmSessionException*>(&error) != nullptr;
}

// Whether a text anywhere in the value holds the character U+0000.
bool holdsNul(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().contains(QChar(0));
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [](const QJsonValue& v) { return holdsNul(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key().contains(QChar(0)) || holdsNul(it.value()))
                return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Logs and what devices are told

// The lines of each address in the current minute (see TJsonServerLog).
struct TJsonServerLog::Limiter {
    struct Address {
        qint64 windowStart = 0;
        int written = 0;
        int unwritten = 0;
    };
    QMutex lock;
    QElapsedTimer clock;
    QHash<QByteArray, Address> addresses;
};

TJsonServerLog::TJsonServerLog()
    : m_limiter(std::make_shared<Limiter>())
{
    m_limiter->clock.start();
}

TJsonServerLog::TJsonServerLog(std::shared_ptr<TqmLog> error, std::shared_ptr<TqmLog> debug)
    : TJsonServerLog()
{
    m_error = std::move(error);
    m_debug = std::move(debug);
}

TJsonServerLog TJsonServerLog::InLogDir()
{
    return TJsonServerLog(TqmLog::CreateErrorLog(), TqmLog::CreateDebugLog());
}

TJsonServerLog TJsonServerLog::ForPeer(const QByteArray& host) const
{
    TJsonServerLog log(*this);
    log.m_host = host;
    return log;
}

QString TJsonServerLog::LineText(const QString& text)
{
    QString line;
    line.reserve(qMin<qsizetype>(text.size(), kMaxLineChars) + 8);
    for (qsizetype i = 0; i < text.size() && line.size() < kMaxLineChars; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n')
            line += QLatin1String("\\n");
        else if (c == u'\r')
            line += QLatin1String("\\r");
        else if (c == u'\t')
            line += QLatin1String("\\t");
        else if (c < 0x20 || c == 0x7f)
            line += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        else if ((c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            line += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        else
            line += QChar(c);
    }
    if (line.size() >= kMaxLineChars) {
        line.truncate(kMaxLineChars);
        line += QStringLiteral("…（已截断）");
    }
    return line;
}

QString TJsonServerLog::limited(const QString& text) const
{
    if (m_host.isEmpty() || !m_limiter)
        return text;
    constexpr qint64 window = 60000;
    QMutexLocker lock(&m_limiter->lock);
    const qint64 now = m_limiter->clock.elapsed();
    auto& addresses = m_limiter->addresses;
    // The table keeps what the last minute's addresses need.
    if (addresses.size() > 4096)
        for (auto it = addresses.begin(); it != addresses.end();)
            it = now - it->windowStart >= window && it->unwritten == 0 ? addresses.erase(it)
                                                                       : std::next(it);
    Limiter::Address& a = addresses[m_host];
    int unwritten = 0;
    if (a.written == 0 || now - a.windowStart >= window) {
        unwritten = std::exchange(a.unwritten, 0);
        a.windowStart = now;
        a.written = 0;
    }
    if (a.written >= kLinesPerAddress) {
        ++a.unwritten;
        return QString();
    }
    ++a.written;
    if (unwritten > 0)
        return text + QStringLiteral("（此前同一地址还有 %1 条记录未写入）").arg(unwritten);
    return text;
}

void TJsonServerLog::Error(const QString& text) const
{
    if (!m_error)
        return;
    const QString line = limited(LineText(text));
    if (!line.isEmpty())
        m_error->Write(QStringLiteral("[Wireless] ") + line);
}

void TJsonServerLog::Failure(const QString& text) const
{
    if (m_error)
        m_error->Write(QStringLiteral("[Wireless] ") + LineText(text));
}

void TJsonServerLog::Debug(const QString& text) const
{
    if (!m_debug)
        return;
    const QString line = limited(LineText(text));
    if (!line.isEmpty())
        m_debug->Write(QStringLiteral("[Wireless] ") + line);
}

QString EchoedDeviceText(const QString& text, int max)
{
    QString echoed;
    for (qsizetype i = 0; i < text.size() && echoed.size() < max; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && !QChar::isSurrogate(c))
            echoed += QChar(c);
    }
    return echoed;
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
    return kInternalErrorMessage;
}

namespace {

// The device's message for a failure; the failure itself to the error log.
QString failureMessage(const std::exception& error, const TJsonServerLog& log, const QString& what)
{
    if (IsHiddenError(error))
        log.Failure(what + QStringLiteral(" 出错：") + QString::fromUtf8(error.what()));
    return DeviceErrorMessage(error);
}

} // namespace

// ---------------------------------------------------------------------------
// Callers' addresses

TPeerAddress::TPeerAddress(const sockaddr_storage& address)
    : m_address(address)
{
}

QString TPeerAddress::Text() const
{
    char text[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (m_address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&m_address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (m_address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&m_address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    return QString::fromLatin1(text) + QLatin1Char(':') + QString::number(port);
}

QByteArray TPeerAddress::Host() const
{
    if (m_address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&m_address);
        return QByteArray(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
    }
    if (m_address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&m_address);
        return QByteArray(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof in6->sin6_addr);
    }
    return QByteArray();
}

// ---------------------------------------------------------------------------
// Service calls

namespace {

// The notification that tells the stations a secret is being guessed.
QString LoginGuessNotifyText(const TLoginGuessAlert& alert)
{
    QJsonObject notify = NewNotifySO();
    notify[QLatin1String("NotifyType")] = TLoginGuessAlert::kNotifyType;
    notify[QLatin1String("NotifyText")] = alert.Text();
    notify[QLatin1String("PosSiteName")] = QStringLiteral("点菜服务");
    notify[QLatin1String("DeviceType")] = QStringLiteral("POS_PC");
    return QString::fromLatin1(JsonToNotifyText(notify));
}

} // namespace

TServiceResult TCallServiceProcess::Process(const QJsonObject& request, TJsonRequstType kind,
                                            const TRequestContext& context)
{
    const TJsonServerLog& log = context.Log;
    const bool dataCall = kind == jrCallDataService;
    const QString packageName = JsonStr(request, QStringLiteral("PackageName"));
    const QString serviceName = JsonStr(request, QStringLiteral("ServiceName"));
    // Written out only for a log line: most calls write none.
    const auto call = [&] {
        return context.Peer.Text() + QStringLiteral(" 调用 ") + packageName.left(100) +
               QLatin1Char('.') + serviceName.left(100);
    };
    TServiceResult result;
    // A login's check of its secret counts for the caller's bound, and an
    // attempt that checked nothing (refused first, or failed) counts no
    // more. What the bound knows then goes to the book, and while a secret
    // is guessed the stations and the error log hear of it.
    TJService::TLoginOutcome outcome = TJService::TLoginOutcome::None;
    bool knownSecret = true;
    const auto settle = qScopeGuard([&] {
        if (!context.Throttle)
            return;
        const auto now = TLoginThrottle::Clock::now();
        TLoginAttempt attempt = context.LoginAttempt;
        std::optional<TLoginGuessAlert> alert;
        if (outcome == TJService::TLoginOutcome::Failed)
            alert = context.Throttle->Failed(attempt, now, knownSecret);
        else if (outcome == TJService::TLoginOutcome::Passed)
            context.Throttle->Passed(attempt, now);
        else
            context.Throttle->Abandoned(attempt, now);
        if (alert) {
            log.Error(alert->Text());
            if (context.Notify)
                context.Notify(LoginGuessNotifyText(*alert));
        }
        try {
            TLoginGuardStore::Save(*context.Throttle);
        } catch (const std::exception& e) {
            log.Error(QStringLiteral("登录限制记录未写入帐套：") + QString::fromUtf8(e.what()));
        } catch (...) {
            // Written with the next change.
        }
    });
    // An unknown class answers nothing: the end mark alone, no bytes for data.
    const TJServiceRegistry::Factory factory = TJServiceRegistry::FindClass(packageName);
    if (!factory) {
        log.Error(call() + QStringLiteral(" 被拒绝：没有这个服务类"));
        result.Reply = dataCall ? QByteArray() : framed(QByteArray());
        return result;
    }
    const auto method = TJServiceRegistry::FindMethod(packageName, serviceName);
    if (!method || (dataCall ? !method->data : !method->json)) {
        log.Error(call() + QStringLiteral(" 被拒绝：没有这个服务方法"));
        result.Reply =
            dataCall
                ? QByteArray()
                : refusal(QStringLiteral("服务 %1.%2 不存在")
                              .arg(EchoedDeviceText(packageName), EchoedDeviceText(serviceName)));
        return result;
    }
    // The user is looked up in the book: a text no user has is refused
    // alike on both engines, before the lookup.
    const QString wrongUser =
        DeviceTextsProblem(request, {{"UserLoginID", "用户编号", kMaxUserIDLength}}, QString(),
                           QStringLiteral("登录"));
    if (!wrongUser.isEmpty()) {
        log.Error(call() + QStringLiteral(" 被拒绝：") + wrongUser);
        result.Reply = dataCall ? QByteArray() : refusal(wrongUser);
        return result;
    }
    const auto user = checkUser(request);
    if (!user) {
        log.Error(call() + QStringLiteral(" 被拒绝：用户无效或与监听会话不符"));
        result.Reply = dataCall ? QByteArray()
                                : refusal(QStringLiteral("用户无效或与登录会话不符，请重新登录！"));
        return result;
    }
    TUserLoginService::SetCurrentUserLogin(*user);
    std::unique_ptr<TJService> service = factory();
    service->OnNofityEvent = context.Notify;
    service->PeerHost = context.Peer.Host();
    service->Relays = context.Relays;
    service->OnErrorLog = [&log, &call](const QString& text) {
        log.Error(call() + QStringLiteral("：") + text);
    };
    if (dataCall)
        result.Reply = method->data(*service, request);
    else
        result.Reply = replyFrame(method->json(*service, request));
    outcome = service->LoginOutcome;
    knownSecret = service->LoginSecretKnown;
    return result;
}

// ---------------------------------------------------------------------------
// Registration

TServiceResult TListenRegisterProcess::Register(const QJsonObject& request,
                                                const TRequestContext& context)
{
    const TJsonServerLog& log = context.Log;
    QJsonObject reply;
    reply.insert(QStringLiteral("Success"), true);
    reply.insert(QStringLiteral("ErrMessage"), QString());
    // A refused name is logged only as far as a right one could reach.
    const QString who =
        context.Peer.Text() + QStringLiteral(" 设备 ") +
        request.value(QLatin1String("DeviceID")).toString().left(kMaxDeviceIDLength) +
        QLatin1Char('/') +
        request.value(QLatin1String("DeviceType")).toString().left(kMaxDeviceTypeLength) +
        QStringLiteral(" 注册监听");
    TServiceResult result;
    // What a device calls itself is looked up and shown on the console:
    // bounded by the site's columns and free of control characters, alike on
    // both engines.
    const QString wrong = DeviceTextsProblem(request,
                                             {{"DeviceID", "设备ID", kMaxDeviceIDLength},
                                              {"DeviceType", "设备类型", kMaxDeviceTypeLength},
                                              {"DeviceName", "设备名称", kMaxDeviceNameLength},
                                              {"UserName", "用户名称", kMaxUserNameLength},
                                              {"UserLoginID", "用户编号", kMaxUserIDLength}},
                                             QString(), QStringLiteral("连接"));
    if (!wrong.isEmpty()) {
        log.Error(who + QStringLiteral(" 被拒绝：") + wrong);
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = wrong;
        reply.insert(QStringLiteral("SessionID"), QString());
        result.Reply = framed(JsonToReplyText(reply));
        return result;
    }
    TListenSocketInfo info;
    info.DeviceID = JsonStr(request, QStringLiteral("DeviceID"));
    info.DeviceType = JsonStr(request, QStringLiteral("DeviceType"));
    info.UserName = JsonStr(request, QStringLiteral("UserName"));
    info.ConnectTime = QDateTime::currentDateTime();
    const QString deviceName = JsonStr(request, QStringLiteral("DeviceName"));
    // A listener speaks for a user only when the user is valid.
    const auto user = checkUser(request);
    info.UserLoginID = user ? *user : QString();
    // Registering writes nothing: a device the book does not know gets its
    // POS site when a user logs in on it, so no program on the network adds
    // sites by merely connecting.
    info.PosSiteID = TPosSiteService::FindPosSiteIDByDeviceID(info.DeviceID);
    TqmDataSetPtr site = info.PosSiteID.isEmpty() ? TqmDataSetPtr()
                                                  : TPosSiteService::GetPosSiteByID(info.PosSiteID);
    if (info.PosSiteID.isEmpty()) {
        info.DeviceName = deviceName;
        log.Debug(who + QStringLiteral("：新设备，登录后建立收银站点"));
    } else if (!site || site->IsEmpty()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] =
            QStringLiteral("设备ID:") + info.DeviceID + QStringLiteral(",对应的收银站点没有发现！");
        log.Error(who + QStringLiteral("：没有找到收银站点，仍登记为监听"));
    } else {
        info.DeviceName = site->AsString(QStringLiteral("DeviceName"));
        info.PosSiteName = site->AsString(QStringLiteral("Name"));
        // A station proves itself with what only a program reading the book
        // knows; a POS site's device ID and a user's ID are no secret.
        const QString proof = JsonStr(request, QStringLiteral("StationProof"));
        if (!proof.isEmpty() && !info.UserLoginID.isEmpty() &&
            info.UserLoginID != TUserLoginService::kDiningCustomerID) {
            // Read, never made, here: registering writes nothing.
            info.Station = TStationKey::Verify(TStationKey::Stored(), info.DeviceID, proof);
            if (!info.Station)
                log.Error(who + QStringLiteral("：收银站点验证失败，只登记为普通监听"));
        }
        // A station's ID is no secret: a program naming it without the
        // station's proof listens as a stranger, without the station's site,
        // whether the station runs or not. A station that proved itself ends
        // whatever logged in under its ID before (it was no station).
        if (info.Station) {
            TDeviceLogin::EndUserTokens(info.DeviceID);
        } else if (TDeviceLogin::IsStationDevice(info.DeviceID)) {
            info.PosSiteID.clear();
            info.PosSiteName.clear();
            info.DeviceName = deviceName;
            log.Error(who + QStringLiteral("：收银站点的设备ID未经验证，不取收银站点"));
        }
    }
    info.SessionID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    result.Keep = true;
    result.Listener = info;
    result.Replaces = JsonStr(request, QStringLiteral("SessionID"));
    reply.insert(QStringLiteral("SessionID"), info.SessionID);
    // A station that gave its proof learns whether it counts as one: one
    // that does not hears nothing, and had better say it is offline.
    if (request.contains(QLatin1String("StationProof")))
        reply.insert(QStringLiteral("Station"), info.Station);
    result.Reply = framed(JsonToReplyText(reply));
    return result;
}

// ---------------------------------------------------------------------------
// The boundary of every request

TServiceResult AnswerRequest(const QJsonObject& request, TJsonRequstType kind,
                             const TRequestContext& context) noexcept
{
    const bool register_ = kind == jrListenRegister;
    const bool dataCall = kind == jrCallDataService;
    // Who asked what, for the log line of a failure alone.
    const auto what = [&]() -> QString {
        const auto text = [&](const char* key) {
            return request.value(QLatin1String(key)).toString().left(kMaxDeviceIDLength);
        };
        return context.Peer.Text() +
               (register_ ? QStringLiteral(" 设备 ") + text("DeviceID") + QLatin1Char('/') +
                                text("DeviceType") + QStringLiteral(" 注册监听")
                          : QStringLiteral(" 调用 ") + text("PackageName") + QLatin1Char('.') +
                                text("ServiceName"));
    };
    // A failed registration keeps no session: the device learns nothing of
    // the book, and its connection closes after the answer.
    const auto failed = [&](const QString& message) {
        TServiceResult result;
        if (register_) {
            QJsonObject reply{{QStringLiteral("Success"), false},
                              {QStringLiteral("ErrMessage"), message},
                              {QStringLiteral("SessionID"), QString()}};
            result.Reply = framed(JsonToReplyText(reply));
        } else if (!dataCall) {
            result.Reply = refusal(message);
        }
        return result;
    };
    TServiceResult result;
    bool databaseFailed = false;
    try {
        try {
            result = register_ ? TListenRegisterProcess::Register(request, context)
                               : TCallServiceProcess::Process(request, kind, context);
        } catch (const std::exception& e) {
            databaseFailed = isDatabaseFailure(e);
            // PostgreSQL keeps no U+0000 in a text and its driver cuts the
            // statement at one: a device's key holding it fails there
            // (SQLite merely finds nothing). That is the device's text, not a
            // failure of the book; the services name the texts they write
            // themselves.
            const bool nul = databaseFailed && holdsNul(request);
            if (nul)
                context.Log.Error(what() + QStringLiteral(" 被拒绝：请求含有空字符"));
            else if (!IsHiddenError(e))
                context.Log.Error(what() + QStringLiteral(" 被拒绝：") + DeviceErrorMessage(e));
            result = failed(nul ? kNulTextMessage : failureMessage(e, context.Log, what()));
        } catch (...) {
            context.Log.Failure(what() + QStringLiteral(" 出错：未知错误"));
            result = failed(kInternalErrorMessage);
        }
    } catch (...) {
        // Not even the answer could be made (out of memory): the connection
        // closes without one, and the server goes on.
        result = TServiceResult();
    }
    try {
        endCall(databaseFailed);
    } catch (...) {
        // A session that cannot even be closed is dropped with its thread's
        // next call.
    }
    return result;
}

// ---------------------------------------------------------------------------
// The network threads

class TJsonServerCore;

struct TConnectionKeyHash {
    size_t operator()(const std::pair<TJsonServerCore*, quint64>& key) const noexcept
    {
        return std::hash<const void*>()(key.first) ^ (std::hash<quint64>()(key.second) * 31);
    }
};

// What the network threads share: the listeners of every thread in the order
// they registered, and the threads themselves. The list of threads is set
// before any of them starts and never changes while they run.
struct TJsonServerShared {
    struct Listener {
        TJsonServerCore* loop;
        quint64 id;
        TListenSocketInfo info;
        QByteArray host;                             // the address it connected from
        std::chrono::steady_clock::time_point since; // when it registered
    };
    using Listeners = std::list<Listener>;
    QMutex lock;
    Listeners listeners; // registration order
    // Under lock: each listener by its thread and connection and by its
    // lower-cased session, and how many each address holds (stations'
    // apart), so that registering, closing and ending a listener cost the
    // same however many listen.
    std::unordered_map<std::pair<TJsonServerCore*, quint64>, Listeners::iterator,
                       TConnectionKeyHash>
        byConnection;
    QHash<QString, Listeners::iterator> bySession;
    QHash<QByteArray, int> listenersOf;

    // Under lock: the listener joins the list, and the sessions the services
    // check.
    void addListener(Listener l)
    {
        const auto it = listeners.insert(listeners.end(), std::move(l));
        byConnection[{it->loop, it->id}] = it;
        bySession.insert(it->info.SessionID.toLower(), it);
        if (!it->info.Station)
            ++listenersOf[it->host];
        TListenSessionIndex::Add(sessionOf(*it));
    }
    // Under lock: the listener leaves both; the next one.
    Listeners::iterator eraseListener(Listeners::iterator it)
    {
        TListenSessionIndex::Remove(sessionOf(*it));
        byConnection.erase({it->loop, it->id});
        bySession.remove(it->info.SessionID.toLower());
        if (!it->info.Station) {
            auto count = listenersOf.find(it->host);
            if (count != listenersOf.end() && --count.value() <= 0)
                listenersOf.erase(count);
        }
        return listeners.erase(it);
    }
    static TListenSession sessionOf(const Listener& l)
    {
        return {l.info.SessionID, l.info.UserLoginID, l.info.Station, l.info.DeviceID,
                l.info.PosSiteID};
    }
    std::vector<TJsonServerCore*> loops;
    // Connections open on every thread, listeners included (see
    // TJsonServerOptions::MaxConnections).
    std::atomic<int> open{0};
    // What requests still arriving hold beyond their own allowance (see
    // TJsonServerOptions::MaxHeldRequestBytes).
    std::atomic<qint64> heldRequestBytes{0};
    // Connections open from each address (see
    // TJsonServerOptions::MaxConnectionsPerAddress), and when a refusal of
    // each address was last logged, so a flood writes one line a minute.
    QMutex addressLock;
    QHash<QByteArray, int> perAddress;
    // The connections of each address that have not completed their
    // request, earliest first (see TJsonServerOptions::MaxConnectionsPerAddress).
    struct Yielding {
        TJsonServerCore* loop;
        quint64 id;
    };
    QHash<QByteArray, std::vector<Yielding>> yielding;
    QHash<QByteArray, qint64> refusalLogged; // ms of refusalClock
    QElapsedTimer refusalClock;
    // The bound of failed logins, shared by every thread.
    std::unique_ptr<TLoginThrottle> throttle;
    // The bound of devices' relays, shared by every thread.
    std::unique_ptr<TRelayBound> relays;
};

namespace {

// The socket error number the start failure names, from the call's errno.
QString socketErrorNumber(int error)
{
    QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
    if (error == EADDRINUSE)
        code = QAbstractSocket::AddressInUseError;
    else if (error == EADDRNOTAVAIL || error == EAFNOSUPPORT)
        code = QAbstractSocket::SocketAddressNotAvailableError;
    else if (error == EACCES || error == EPERM)
        code = QAbstractSocket::SocketAccessError;
    return QString::number(static_cast<int>(code));
}

// A bound TCP socket for address:port, not yet listening; -1 with the error
// number in *error.
int boundSocket(const QHostAddress& address, quint16 port, bool sharePort, QString* error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        *error = socketErrorNumber(EADDRNOTAVAIL);
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = socketErrorNumber(errno);
        return -1;
    }
    // A restarted server takes its port back at once, whatever connections
    // of the previous run still linger.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (sharePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        *error = socketErrorNumber(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each network thread listens on a socket of its own on the one port: the
// kernel hands every new connection to one of them, so a connection never
// waits to be passed between threads and no thread wakes for a connection
// another one takes. Only sockets of the same user that ask for it share a
// port; portIsFree makes sure nothing listens there before the first opens.
int openGroupSocket(const QHostAddress& address, quint16 port, QString* error)
{
    const int fd = boundSocket(address, port, true, error);
    if (fd < 0)
        return -1;
    // Fifty handhelds connecting at once must not find the queue full.
    if (::listen(fd, 256) != 0) {
        *error = socketErrorNumber(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether nothing listens on the port yet, another server of this kind
// included: a socket that does not ask to share the port is refused by any
// listener there.
bool portIsFree(const QHostAddress& address, quint16 port, QString* error)
{
    const int fd = boundSocket(address, port, false, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Whether accept failed for want of descriptors or memory: the listening
// socket stays readable, so it is left alone for a moment instead of being
// asked again at once.
bool outOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

class TJsonServerCore;

TLoginAttempt LoginAttemptOf(const QJsonObject& request, TJLoginSecret secret,
                             const QByteArray& host)
{
    TLoginAttempt attempt;
    attempt.Host = host;
    attempt.DeviceID = JsonStr(request, QStringLiteral("DeviceID"));
    if (secret == TJLoginSecret::Account) {
        const QJsonValue data = request.value(QLatin1String("DataValue"));
        const QJsonValue name = data.toObject().value(QLatin1String("LoginName"));
        attempt.Account = name.isString() ? name.toString().left(kMaxLoginNameLength) : QString();
    } else if (secret == TJLoginSecret::Shared) {
        attempt.Shared = true;
        attempt.HoldsToken = TDeviceLogin::HoldsOwnToken(JsonStr(request, TDeviceLogin::kTokenKey),
                                                         attempt.DeviceID, host);
    }
    return attempt;
}

namespace {
// The network thread's own loop, on a network thread; null on any other.
thread_local TJsonServerCore* t_loop = nullptr;
} // namespace

// One network thread. Its sockets are plain non-blocking descriptors in an
// epoll set of the thread's own, and the thread's loop is nothing but a wait
// on that set: no Qt event dispatcher sits in front of it (one wait a turn,
// not a poll of the dispatcher's descriptors and then the set's), a
// connection costs no socket object and no notifier of its own. The loop
// keeps its own timers (the reaper, the heartbeat, a paused accept) and runs
// the calls other threads post to it (worker replies, notifications, drops),
// woken by an event descriptor in the same set.
class TJsonServerCore {
public:
    using Clock = std::chrono::steady_clock;

    TJsonServerCore(const TJsonServerOptions& options, const TJsonServerLog& log, QThreadPool* pool,
                    QThreadPool* loginPool, TJsonServer* owner, TJsonServerShared* shared)
        : m_options(options)
        , m_log(log)
        , m_pool(pool)
        , m_loginPool(loginPool)
        , m_owner(owner)
        , m_shared(shared)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , m_readBuffer(kReadChunk, Qt::Uninitialized)
    {
        // Without a wake-up descriptor in the set the loop could not be
        // reached: it then runs without a set (see Run).
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeKey;
        if (m_epoll >= 0 && (m_wake < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0)) {
            ::close(m_epoll);
            m_epoll = -1;
        }
    }

    TJsonServerCore(const TJsonServerCore&) = delete;
    TJsonServerCore& operator=(const TJsonServerCore&) = delete;

    ~TJsonServerCore()
    {
        for (const auto& [id, c] : m_connections)
            ::close(c->fd);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        if (m_epoll >= 0)
            ::close(m_epoll);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    // The thread's loop, until Quit. Without an epoll set (out of
    // descriptors) it only runs what is posted to it, so starting and
    // stopping still work.
    void Run()
    {
        m_reaperDue = Clock::now() + std::chrono::milliseconds(m_options.ReaperTickMs);
        t_loop = this;
        epoll_event events[kEventsPerTurn];
        while (!m_quit) {
            if (m_epoll < 0) {
                std::unique_lock lock(m_postLock);
                m_posted.wait(lock, [this] { return !m_tasks.empty(); });
                lock.unlock();
                guard(0, [&] { runPosted(); });
                publishIfChanged();
                continue;
            }
            const int n = ::epoll_wait(m_epoll, events, kEventsPerTurn, msToNextTimer());
            for (int i = 0; i < n; ++i)
                guard(events[i].data.u64, [&] { handle(events[i]); });
            guard(0, [&] { runTimers(); });
            // What this thread queued for itself in this turn (notifications
            // it relayed) goes out now, together: the thread does not wake
            // itself for it.
            if (m_selfQueued) {
                m_selfQueued = false;
                guard(0, [&] { runPosted(); });
            }
            publishIfChanged();
        }
    }

    void publishIfChanged()
    {
        if (m_listenersDirty)
            guard(0, [&] { publishListeners(); });
    }

    // Runs one step of the loop. Nothing a connection does may end the
    // thread, and with it every device's connection: what escapes a step (no
    // request does: each runs under AnswerRequest) is logged, and the
    // connection it concerned, if any, is closed.
    template <class Step>
    void guard(quint64 key, Step step) noexcept
    {
        try {
            step();
            return;
        } catch (const std::exception& e) {
            m_log.Error(QStringLiteral("网络线程出错：") + QString::fromUtf8(e.what()));
        } catch (...) {
            m_log.Error(QStringLiteral("网络线程出错：未知错误"));
        }
        try {
            if (key != kListenKey && key != kWakeKey && find(key)) {
                const bool listener = find(key)->listener;
                close(key);
                if (listener)
                    listenersChanged();
            }
        } catch (...) {
        }
    }

    // Whether the caller runs on this loop's thread: what it queues here
    // then needs no wake-up (see Run).
    bool IsCurrent() const { return t_loop == this; }

    // Notes that this thread queued something for itself (see Run).
    void QueuedBySelf() { m_selfQueued = true; }

    // Runs task on this loop's thread, after what was posted before it
    // (from any thread).
    void Post(std::function<void()> task)
    {
        if (Enqueue({std::move(task), {}}))
            Wake();
    }

    // Queues a notification frame for this thread's listeners (from any
    // thread); true when the loop must be woken (see Wake). Frames queued
    // one after another go out to each listener in one write.
    bool EnqueueNotification(const QByteArray& frame) { return Enqueue({{}, frame}); }

    // Wakes the loop for what was queued. One wake-up serves a batch: the
    // loop takes everything queued when it wakes, so a task added to a queue
    // not yet taken needs none.
    void Wake()
    {
        if (m_epoll < 0) {
            std::lock_guard lock(m_postLock);
            m_posted.notify_one();
            return;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }

    // Runs task on this loop's thread and waits until it has run. Never from
    // the loop's own thread.
    void PostAndWait(const std::function<void()>& task)
    {
        std::latch done(1);
        Post([&] {
            task();
            done.count_down();
        });
        done.wait();
    }

    // Ends Run after what was posted before.
    void Quit()
    {
        Post([this] { m_quit = true; });
    }

    // Listens on a socket of this thread's own, one of the group that
    // shares the port (see openGroupSocket). *port: the port to take, 0 for
    // any; it is set to the port taken.
    bool Listen(const QHostAddress& address, quint16* port, QString* error)
    {
        if (m_epoll < 0) {
            *error = socketErrorNumber(EMFILE);
            return false;
        }
        const int fd = openGroupSocket(address, *port, error);
        if (fd < 0)
            return false;
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenKey;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            *error = socketErrorNumber(errno);
            ::close(fd);
            return false;
        }
        m_listenFd = fd;
        *port = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        return true;
    }

    // No more connections: every thread closes its copy of the listening
    // socket before any thread closes its connections.
    void StopListening()
    {
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
    }

    void Stop()
    {
        m_stopped = true;
        m_reaperDue.reset();
        m_heartbeatDue.reset();
        m_acceptDue.reset();
        m_heldDue.reset();
        m_held.clear();
        std::vector<quint64> ids;
        for (const auto& [id, c] : m_connections)
            ids.push_back(id);
        for (quint64 id : ids)
            close(id);
        m_listenerOrder.clear();
    }

    // Writes a run of notification frames to this thread's listeners, each
    // the frames it hears (TListenSessionIndex::HearingOf), in one write.
    // Frames reach every thread in the order TJsonServer::Notify queued them.
    // What the restaurant does (tables opened, orders, checkouts) is no
    // business of a program that merely connected, nor of a tablet that
    // reads no bill: they hear the heartbeat alone; a self-ordering guest
    // hears of its own table, never of the other guests'.
    void QueueNotification(const QList<QByteArray>& run)
    {
        if (run.isEmpty())
            return;
        QByteArray all;
        // The tables each frame names, read once a run and only for a guest.
        QList<QStringList> tables;
        QHash<QString, QByteArray> ofTable;
        bool dropped = false;
        for (quint64 id : QList<quint64>(m_listenerOrder)) {
            const Connection* c = find(id);
            if (!c)
                continue;
            const TListenHearing hearing = TListenSessionIndex::HearingOf(c->info.SessionID);
            if (hearing.What == TListenHearing::Nothing)
                continue;
            if (hearing.What == TListenHearing::Everything) {
                if (all.isEmpty())
                    all = run.size() == 1 ? run.first() : run.join();
                dropped |= !writeToListener(id, all);
                continue;
            }
            if (tables.isEmpty())
                for (const QByteArray& frame : run)
                    tables.append(NotifiedTables(frame));
            auto heard = ofTable.find(hearing.TableID);
            if (heard == ofTable.end()) {
                QByteArray frames;
                for (qsizetype i = 0; i < run.size(); ++i)
                    if (tables.at(i).contains(hearing.TableID))
                        frames += run.at(i);
                heard = ofTable.insert(hearing.TableID, frames);
            }
            if (!heard->isEmpty())
                dropped |= !writeToListener(id, *heard);
        }
        if (dropped)
            listenersChanged();
    }

    // Whether this thread holds a listener (read by other threads).
    bool HasListeners() const { return m_listenerCount.load() > 0; }
    int ListenerCount() const { return m_listenerCount.load(); }

    // Closes a listener of this thread that another thread unregistered.
    void DropListener(quint64 id) { close(id); }

private:
    static constexpr qint64 kReadChunk = 64 * 1024;
    // Connections kept for reuse, with the capacity of their buffers.
    static constexpr size_t kSpareConnections = 256;
    // The epoll keys of the listening socket and of the wake-up descriptor;
    // connections count from 1.
    static constexpr quint64 kListenKey = 0;
    static constexpr quint64 kWakeKey = ~quint64(0);
    // Connections taken per turn of the loop, so a flood of new connections
    // never starves the ones already open.
    static constexpr int kAcceptsPerTurn = 64;
    static constexpr int kEventsPerTurn = 128;

    struct Connection {
        int fd = -1;
        TPeerAddress peer; // for the log
        TJsonData data;
        int dead = 0;
        bool listener = false;
        bool busy = false;
        // The peer sent its end: nothing more is read; a reply still goes
        // out if a call is running.
        bool readDone = false;
        // The reply is queued; the connection closes once it is sent.
        bool closing = false;
        // A refused request: what still arrives is dropped unread until the
        // sender closes or LingerMs passed.
        bool lingering = false;
        QElapsedTimer lingerTime;
        // The request's first byte came; it must be whole within
        // RequestTimeoutMs of it.
        bool receiving = false;
        QElapsedTimer requestTime;
        QByteArray host;
        // Counted in the shared per-address count of connections, as every
        // connection is until it becomes a listener.
        bool counted = false;
        // In the shared list of its address's connections that have not
        // completed their request (admit).
        bool yielding = false;
        // What the request charged to the budget all connections share, and
        // whether the budget refused it.
        qint64 held = 0;
        bool overBudget = false;
        TListenSocketInfo info;
        // Bytes the kernel has not taken yet: out from outStart on.
        QByteArray out;
        qsizetype outStart = 0;
        // A listener that fell behind: the bytes still to go up to and with
        // the "notifyRefresh" that stood in for what it missed. Nothing more
        // is queued for it meanwhile (writeToListener).
        qsizetype refreshLeft = 0;
        quint32 events = 0; // what the epoll set watches for
        bool inSet = false; // the descriptor is in the epoll set

        qint64 Pending() const { return out.size() - outStart; }

        // Ready for the next connection; the buffers keep their size.
        void Reset()
        {
            fd = -1;
            peer = TPeerAddress();
            data.Reset();
            dead = 0;
            listener = busy = readDone = closing = lingering = overBudget = receiving = counted =
                yielding = false;
            host.clear();
            held = 0;
            info = TListenSocketInfo();
            // A buffer grown for a slow listener is given back, as the
            // request's (TJsonData::Reset).
            if (out.capacity() > TJsonData::kKeptBufferBytes)
                out = QByteArray();
            else
                out.truncate(0);
            outStart = 0;
            refreshLeft = 0;
            events = 0;
            inSet = false;
        }
    };

    Connection* find(quint64 id)
    {
        auto it = m_connections.find(id);
        return it == m_connections.end() ? nullptr : it->second.get();
    }

    // One event of the epoll set.
    void handle(const epoll_event& event)
    {
        const quint64 key = event.data.u64;
        if (key == kListenKey) {
            acceptSome();
            return;
        }
        if (key == kWakeKey) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
            runPosted();
            return;
        }
        const quint32 ev = event.events;
        Connection* c = find(key);
        if (!c)
            return; // closed earlier in this batch
        if ((ev & EPOLLOUT) && !pushOut(key))
            return;
        if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR))
            read(key, ev);
    }

    // A call posted to the loop, or a notification frame (without a call).
    struct Task {
        std::function<void()> call;
        QByteArray frame;
    };

    // True when the queue was empty: the loop must be woken.
    bool Enqueue(Task task)
    {
        std::lock_guard lock(m_postLock);
        const bool wasEmpty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        return wasEmpty;
    }

    // Every task posted so far, in the order posted. Notifications queued
    // one after another are written to each listener together, as one run
    // of frames: one send a listener for the batch, not one a frame.
    void runPosted()
    {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(m_postLock);
            tasks.swap(m_tasks);
        }
        QList<QByteArray> frames;
        for (Task& task : tasks) {
            if (!task.call) {
                frames.append(std::move(task.frame));
                continue;
            }
            if (!frames.isEmpty()) {
                QueueNotification(frames);
                frames.clear();
            }
            task.call();
        }
        if (!frames.isEmpty())
            QueueNotification(frames);
    }

    // Milliseconds to the next timer due, rounded up; -1 without one.
    int msToNextTimer() const
    {
        std::optional<Clock::time_point> next;
        for (const auto& due : {m_reaperDue, m_heartbeatDue, m_acceptDue, m_heldDue})
            if (due && (!next || *due < *next))
                next = due;
        if (!next)
            return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return int(std::clamp<qint64>(wait.count(), 0, 24 * 3600 * 1000));
    }

    void runTimers()
    {
        const Clock::time_point now = Clock::now();
        if (m_reaperDue && *m_reaperDue <= now) {
            m_reaperDue = now + std::chrono::milliseconds(m_options.ReaperTickMs);
            reap();
        }
        if (m_heartbeatDue && *m_heartbeatDue <= now) {
            m_heartbeatDue = now + std::chrono::milliseconds(m_options.HeartbeatMs);
            heartbeat();
        }
        if (m_acceptDue && *m_acceptDue <= now) {
            m_acceptDue.reset();
            resumeAccepting();
        }
        if (m_heldDue && *m_heldDue <= now)
            runHeld();
    }

    void acceptSome()
    {
        for (int i = 0; i < kAcceptsPerTurn && m_listenFd >= 0; ++i) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (m_acceptPauses > 0) {
                    m_log.Error(QStringLiteral("已恢复接受新连接（暂停了 %1 次）")
                                    .arg(std::exchange(m_acceptPauses, 0)));
                }
                adopt(fd, peer);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (outOfResources(errno))
                pauseAccepting(errno);
            return; // EAGAIN: nothing more waiting
        }
    }

    // Out of descriptors or memory: the listening socket is left out of the
    // epoll set for a while, so the thread does not spin on it, then watched
    // again; the waiting peers stay in the kernel's queue meanwhile.
    void pauseAccepting(int error)
    {
        epoll_event ev{};
        ev.data.u64 = kListenKey;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFd, &ev);
        // Once an episode: the pause repeats ten times a second while it
        // lasts, and the log would fill the disk.
        if (m_acceptPauses++ == 0)
            m_log.Error(QStringLiteral("接受新连接失败（%1），每 100 毫秒重试，恢复后另行记录")
                            .arg(QString::fromLocal8Bit(std::strerror(error))));
        m_acceptDue = Clock::now() + std::chrono::milliseconds(100);
    }

    void resumeAccepting()
    {
        if (m_listenFd < 0)
            return;
        epoll_event again{};
        again.events = EPOLLIN;
        again.data.u64 = kListenKey;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFd, &again);
    }

    void adopt(int fd, const sockaddr_storage& peer)
    {
        if (m_stopped) {
            ::close(fd);
            return;
        }
        // Replies and notifications are small and wanted at once: never held
        // back waiting for the peer's acknowledgement of the previous one.
        const TPeerAddress address(peer);
        const QByteArray host = address.Host();
        // The bound of all connections keeps descriptors for the book, the
        // logs and this refusal itself.
        if (m_shared->open.fetch_add(1) >= qMax(1, m_options.MaxConnections)) {
            m_shared->open.fetch_sub(1);
            refuseExcess(fd, address, host, true);
            return;
        }
        std::optional<TJsonServerShared::Yielding> evicted;
        if (!admit(host, &evicted)) {
            m_shared->open.fetch_sub(1);
            refuseExcess(fd, address, host, false);
            return;
        }
        if (evicted)
            evicted->loop->Post(
                [loop = evicted->loop, id = evicted->id] { loop->evictYielding(id); });
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const quint64 id = ++m_nextId;
        std::unique_ptr<Connection> c;
        if (m_spare.empty()) {
            c = std::make_unique<Connection>();
        } else {
            c = std::move(m_spare.back());
            m_spare.pop_back();
        }
        c->fd = fd;
        c->peer = address;
        c->host = host;
        c->counted = true;
        m_connections.emplace(id, std::move(c));
        // A device sends its request as soon as it is connected, so it is
        // often there by the time the connection is taken: read at once, and
        // a request answered now never enters the epoll set at all.
        read(id, 0);
        Connection* still = find(id);
        if (still && !still->busy && !still->closing && !still->data.Complete && !still->readDone)
            markYielding(id, *still);
        if (still && !still->inSet) {
            watch(id, *still);
            if (!still->inSet)
                close(id); // no room in the set: the connection cannot be served
        }
    }

    // The connection has not completed its request after its first read:
    // past its address's cap, a new connection of the address may take its
    // place (admit). It is taken off again once its request is whole.
    void markYielding(quint64 id, Connection& c)
    {
        QMutexLocker lock(&m_shared->addressLock);
        m_shared->yielding[c.host].push_back({this, id});
        c.yielding = true;
    }

    // The connection's request is whole, or the connection closes.
    void unmarkYielding(quint64 id, Connection& c)
    {
        if (!c.yielding)
            return;
        c.yielding = false;
        QMutexLocker lock(&m_shared->addressLock);
        auto it = m_shared->yielding.find(c.host);
        if (it == m_shared->yielding.end())
            return;
        std::erase_if(*it, [&](const TJsonServerShared::Yielding& y) {
            return y.loop == this && y.id == id;
        });
        if (it->empty())
            m_shared->yielding.erase(it);
    }

    // A connection of this thread that a new one of its address replaces
    // (admit), unless its request became whole meanwhile.
    void evictYielding(quint64 id)
    {
        Connection* c = find(id);
        if (!c || !c->yielding || c->busy)
            return;
        c->yielding = false; // admit took it out of the shared list
        close(id);
    }

    // Counts a new connection from host; false, counting nothing, when the
    // address already holds MaxConnectionsPerAddress, every one of which has
    // completed its request. Else the earliest of those that have not is
    // *evicted, whatever its age: it goes, and the new one takes its place.
    // Handhelds behind one router share an address, and connections that
    // never send, or send a byte and stop, must not keep them out; a device
    // sends its whole request as soon as it is connected, so its connection
    // is the newest of those waiting, never the earliest, while a program
    // replaces its own before they are old. A connection leaves the count
    // when it becomes a listener: listeners hold their connections all day
    // and are bounded apart (registerListener).
    bool admit(const QByteArray& host, std::optional<TJsonServerShared::Yielding>* evicted)
    {
        const int cap = qMax(1, m_options.MaxConnectionsPerAddress);
        QMutexLocker lock(&m_shared->addressLock);
        int& open = m_shared->perAddress[host];
        if (open >= cap) {
            auto yielding = m_shared->yielding.find(host);
            if (yielding != m_shared->yielding.end() && !yielding->empty()) {
                // Marked in the order they were taken.
                *evicted = yielding->front();
                yielding->erase(yielding->begin());
                if (yielding->empty())
                    m_shared->yielding.erase(yielding);
                ++open;
                return true;
            }
            if (open == 0)
                m_shared->perAddress.remove(host);
            return false;
        }
        ++open;
        return true;
    }

    // Puts the connection's listener into the shared list; false, putting
    // nothing, when there is no room for it. The device's own listener
    // before it goes (the one whose session the registration named, or any
    // of a station that proved itself): the device holds one listener, and
    // no other program can end it. Past the bounds of listeners (of the
    // address, stations' apart, and of all), room is made as
    // TJsonServerOptions::MaxListenersPerAddress says. The listeners that
    // went (of any thread) are closed.
    bool registerListener(quint64 id, const Connection& c, const QString& replaces)
    {
        const int perAddress = qMax(1, m_options.MaxListenersPerAddress);
        const int inAll = qMax(1, m_options.MaxListeners);
        const auto now = Clock::now();
        std::vector<std::pair<TJsonServerCore*, quint64>> gone;
        bool evicted = false, refused = false;
        {
            QMutexLocker lock(&m_shared->lock);
            auto& shared = *m_shared;
            auto& list = shared.listeners;
            // The device's own listener before this one: a station's any of
            // its ID (stations are few), else the one of the session named.
            const auto replaced = [&](const TJsonServerShared::Listener& l) {
                return l.info.DeviceID == c.info.DeviceID && l.info.DeviceType == c.info.DeviceType;
            };
            if (c.info.Station) {
                for (auto it = list.begin(); it != list.end();) {
                    if (replaced(*it)) {
                        gone.emplace_back(it->loop, it->id);
                        it = shared.eraseListener(it);
                    } else {
                        ++it;
                    }
                }
            } else if (!replaces.isEmpty()) {
                const auto named = shared.bySession.constFind(replaces.toLower());
                if (named != shared.bySession.constEnd() && replaced(**named)) {
                    gone.emplace_back((*named)->loop, (*named)->id);
                    shared.eraseListener(*named);
                }
            }
            // Makes room among the listeners that count (of one address or
            // all; `counted` of them) when they reach the bound; false when
            // none may go. The list is walked only at the bound.
            const auto makeRoom = [&](int bound, int counted, const auto& counts) {
                if (counted < bound)
                    return true;
                auto victim = list.end();
                int victimRank = 2;
                for (auto it = list.begin(); it != list.end() && victimRank > 0; ++it) {
                    if (!counts(*it))
                        continue;
                    const int rank = evictionRank(*it);
                    if (rank < victimRank) {
                        victim = it;
                        victimRank = rank;
                    }
                }
                if (victim == list.end())
                    return false;
                gone.emplace_back(victim->loop, victim->id);
                shared.eraseListener(victim);
                evicted = true;
                return true;
            };
            if (!c.info.Station)
                refused = !makeRoom(perAddress, shared.listenersOf.value(c.host),
                                    [&](const TJsonServerShared::Listener& l) {
                                        return l.host == c.host && !l.info.Station;
                                    });
            if (!refused)
                refused = !makeRoom(inAll, int(list.size()),
                                    [](const TJsonServerShared::Listener&) { return true; });
            if (!refused)
                shared.addListener({this, id, c.info, c.host, now});
        }
        for (const auto& [loop, listener] : gone) {
            if (loop == this)
                close(listener);
            else
                loop->Post([loop = loop, listener = listener] { loop->DropListener(listener); });
        }
        if (refused)
            logRefusal(c.peer, c.host,
                       QStringLiteral(" 的监听被拒绝：监听已达上限（同一地址 %1 个，共 %2 "
                                      "个），且都已登录")
                           .arg(perAddress)
                           .arg(inAll));
        else if (evicted)
            logRefusal(c.peer, c.host,
                       QStringLiteral(" 的监听已达上限，最早注册且未登录的监听已断开"));
        return !refused;
    }

    // How readily a listener goes to make room: 0 one no user logged in on,
    // 1 one a self-ordering guest logged in on, the earliest registered
    // first (the list keeps their order), whatever their age; 2, never, for
    // a station's and a user's.
    static int evictionRank(const TJsonServerShared::Listener& l)
    {
        if (l.info.Station)
            return 2;
        const auto user = TDeviceLogin::SessionUser(l.info.SessionID);
        if (!user)
            return 0;
        return *user == TUserLoginService::kDiningCustomerID ? 1 : 2;
    }

    // A counted connection leaves its address's count.
    void leave(Connection& c)
    {
        if (!c.counted)
            return;
        c.counted = false;
        leave(c.host);
    }
    void leave(const QByteArray& host)
    {
        QMutexLocker lock(&m_shared->addressLock);
        auto it = m_shared->perAddress.find(host);
        if (it != m_shared->perAddress.end() && --it.value() <= 0)
            m_shared->perAddress.erase(it);
    }

    // A connection beyond its address's cap: a refusal the device can show,
    // if the kernel takes it at once, then closed; never waited on. Logged
    // once a minute an address.
    void refuseExcess(int fd, const TPeerAddress& peer, const QByteArray& host, bool inAll)
    {
        sendNow(fd, tooMany().constData(), tooMany().size());
        ::close(fd);
        logRefusal(peer, host,
                   inAll ? QStringLiteral(" 的连接被拒绝：服务器已有 %1 个连接")
                               .arg(qMax(1, m_options.MaxConnections))
                         : QStringLiteral(" 的连接被拒绝：同一地址已有 %1 个连接")
                               .arg(qMax(1, m_options.MaxConnectionsPerAddress)));
    }

    static const QByteArray& tooMany()
    {
        static const QByteArray error = refusal(kTooManyConnectionsMessage);
        return error;
    }

    // A refusal of the address, logged once a minute an address.
    void logRefusal(const TPeerAddress& peer, const QByteArray& host, const QString& why)
    {
        bool log = false;
        {
            QMutexLocker lock(&m_shared->addressLock);
            const qint64 now = m_shared->refusalClock.elapsed();
            auto& logged = m_shared->refusalLogged;
            auto it = logged.find(host);
            if (it == logged.end() || now - it.value() >= 60000) {
                log = true;
                // Addresses refused long ago are forgotten, so the table
                // stays as small as the flood of the last minute.
                for (auto old = logged.begin(); old != logged.end();)
                    old = now - old.value() >= 60000 ? logged.erase(old) : std::next(old);
                logged.insert(host, now);
            }
        }
        if (log)
            m_log.Debug(peer.Text() + why);
    }

    // What the epoll set watches for on a connection: its input until the
    // peer's end, its output while bytes wait.
    void watch(quint64 id, Connection& c)
    {
        const quint32 wanted =
            (c.readDone ? 0u : quint32(EPOLLIN)) | (c.Pending() > 0 ? quint32(EPOLLOUT) : 0u);
        if (c.inSet && wanted == c.events)
            return;
        epoll_event ev{};
        ev.events = wanted;
        ev.data.u64 = id;
        if (::epoll_ctl(m_epoll, c.inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev) != 0)
            return;
        c.inSet = true;
        c.events = wanted;
    }

    void read(quint64 id, quint32 ev)
    {
        Connection* c = find(id);
        if (!c)
            return;
        // One buffer of this thread takes every read: nothing is allocated
        // per read, and the frame copies only what it keeps. A connection
        // is read up to ReadBufferBytes a turn, so one sender never holds
        // up the others; the rest waits in the kernel for the next turn.
        qint64 budget = qMax<qint64>(m_options.ReadBufferBytes, 1);
        bool done = false, ended = false;
        while (!c->readDone && budget > 0) {
            const ssize_t got =
                ::recv(c->fd, m_readBuffer.data(), size_t(qMin(kReadChunk, budget)), 0);
            if (got > 0) {
                budget -= got;
                // A refused sender's bytes do not keep its connection alive.
                if (!c->lingering)
                    c->dead = 0;
                // The server never reads a listener again, nor a request once
                // complete.
                if (c->listener || c->data.Complete || done)
                    continue;
                if (!c->receiving) {
                    c->receiving = true;
                    c->requestTime.start();
                }
                done = c->data.Collect(m_readBuffer.constData(), got);
                if (!done && !charge(*c)) {
                    c->overBudget = true;
                    c->data.Refuse();
                    done = true;
                }
                // A whole request is answered before anything more is read:
                // what follows (the peer's end) the set reports again.
                if (done)
                    break;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            ended = true; // the peer's end, or a failed connection
            break;
        }
        if (done)
            dispatch(id, *c);
        if ((c = find(id)) == nullptr)
            return;
        if (!ended && c->readDone && (ev & (EPOLLHUP | EPOLLERR)))
            ended = true; // gone altogether while a call still ran
        if (ended)
            peerEnded(id, *c, (ev & EPOLLERR) != 0);
    }

    // Charges what the connection's request holds beyond its own allowance
    // to the budget of all connections; false, charging nothing and giving
    // back what it held, when the request would pass the budget.
    bool charge(Connection& c)
    {
        const qint64 beyond =
            qMax<qint64>(0, c.data.RequestBuffer.size() - m_options.RequestAllowanceBytes);
        const qint64 more = beyond - c.held;
        if (more <= 0)
            return true;
        if (m_shared->heldRequestBytes.fetch_add(more) + more > m_options.MaxHeldRequestBytes) {
            m_shared->heldRequestBytes.fetch_sub(more);
            release(c);
            return false;
        }
        c.held = beyond;
        return true;
    }

    void release(Connection& c)
    {
        m_shared->heldRequestBytes.fetch_sub(c.held);
        c.held = 0;
    }

    // The peer sent its end (or the connection failed). A call still
    // running keeps the connection for its reply, which goes out if the peer
    // still takes it; a request the peer ended before its end mark gets
    // "ERROR", which a peer that only ended its sending side still reads;
    // anything else closes.
    void peerEnded(quint64 id, Connection& c, bool failed)
    {
        if (c.listener) {
            m_log.ForPeer(c.host).Debug(c.peer.Text() + QStringLiteral(" 监听设备 ") +
                                        c.info.DeviceID + QStringLiteral(" 已关闭连接"));
            close(id);
            listenersChanged();
            return;
        }
        if (c.busy && !c.readDone && !failed) {
            c.readDone = true;
            watch(id, c);
            return;
        }
        if (!c.busy && !c.data.Complete && !failed) {
            c.readDone = true;
            reply(id, framed(QByteArrayLiteral("ERROR")));
            return;
        }
        close(id);
    }

    void dispatch(quint64 id, Connection& c)
    {
        // A whole request no longer yields its place; a refused one, whose
        // sender may still be sending, does until it goes.
        if (c.data.Parsed)
            unmarkYielding(id, c);
        if (!c.data.Parsed) {
            if (c.data.TooLarge) {
                m_log.ForPeer(c.host).Error(
                    c.peer.Text() +
                    (c.overBudget ? QStringLiteral(" 的请求被拒绝：正在接收的请求共占用超过 %1 MiB")
                                        .arg(m_options.MaxHeldRequestBytes / (1024 * 1024))
                                  : QStringLiteral(" 的请求被拒绝：超过 %1 MiB")
                                        .arg(kMaxRequestSize / (1024 * 1024))));
                // Its bytes are gone: what it held is free for the others now.
                release(c);
                refuse(id, c);
            } else {
                m_log.ForPeer(c.host).Error(c.peer.Text() +
                                            QStringLiteral(" 的请求被拒绝：不是有效的 JSON 请求"));
                reply(id, framed(QByteArrayLiteral("ERROR")));
            }
            return;
        }
        try {
            route(id, c);
        } catch (const std::exception& e) {
            // What the request itself could not be read as (a key of the
            // wrong shape in the envelope): answered, never the thread's end.
            m_log.ForPeer(c.host).Error(c.peer.Text() + QStringLiteral(" 的请求被拒绝：") +
                                        DeviceErrorMessage(e));
            if (find(id) && !c.busy)
                reply(id, refusal(DeviceErrorMessage(e)));
        }
    }

    // The road of a parsed request.
    void route(quint64 id, Connection& c)
    {
        // A station's relay in the plain form takes its own road: its
        // notification and its answer were written as the frame was read, so
        // nothing is built for it here. A caller whose listener session may
        // not relay, a notification naming another site than its sender's,
        // or one too large, takes the usual road to its refusal.
        if (c.data.Relay && relayIsRegistered() &&
            c.data.Relay->NotifyFrame.size() <= kMaxRelayedNotifyBytes + 1 &&
            TListenSessionIndex::MayRelayAscii(
                std::string_view(c.data.Relay->SessionID.constData(),
                                 size_t(c.data.Relay->SessionID.size())),
                std::string_view(c.data.Relay->PosSiteID.constData(),
                                 size_t(c.data.Relay->PosSiteID.size())))) {
            m_owner->NotifyFrame(c.data.Relay->NotifyFrame);
            reply(id, successFrame());
            return;
        }
        const QJsonObject request = c.data.Object();
        const TJsonRequstType kind = c.data.RequstType;
        if (kind == jrListenUnRegister) {
            unregister(JsonStr(request, QStringLiteral("DeviceID")),
                       JsonStr(request, QStringLiteral("DeviceType")),
                       JsonStr(request, QStringLiteral("SessionID")));
            reply(id, framed(QByteArray()));
            return;
        }
        if (runsHere(request, kind)) {
            reply(id, AnswerRequest(request, kind, context(c)).Reply);
            return;
        }
        // A device whose logins are refused for a while (its address's or
        // its own) registers a listener for nothing: refused at once, with
        // no book read and no listener. A station proves itself on a worker.
        if (kind == jrListenRegister && !request.contains(QLatin1String("StationProof"))) {
            const QString locked = m_shared->throttle->LockRefusal(
                c.host, request.value(QLatin1String("DeviceID")).toString(),
                TLoginThrottle::Clock::now());
            if (!locked.isEmpty()) {
                logRefusal(c.peer, c.host, QStringLiteral(" 的注册被拒绝：") + locked);
                reply(id, framed(JsonToReplyText({{QStringLiteral("Success"), false},
                                                  {QStringLiteral("ErrMessage"), locked},
                                                  {QStringLiteral("SessionID"), QString()}})));
                return;
            }
        }
        // A login takes its turn among the attempts of its address and
        // device: held here, unread and on no worker, while its turn has not
        // come; refused at once past the bound.
        if (kind == jrCallService) {
            if (const auto secret = loginSecret(request)) {
                admitLogin(id, c, request, LoginAttemptOf(request, *secret, c.host));
                return;
            }
        }
        run(id, c, request, kind);
    }

    // A login takes its turn: runs now, is held until its turn (or until
    // its address has room among the attempts being checked, to take its
    // turn again then), or is refused.
    void admitLogin(quint64 id, Connection& c, const QJsonObject& request, TLoginAttempt attempt)
    {
        const TLoginThrottle::TDecision turn =
            m_shared->throttle->Admit(attempt, TLoginThrottle::Clock::now());
        if (turn.What == TLoginThrottle::TDecision::Refuse) {
            refuseLogin(id, c, request, turn.Message);
            return;
        }
        if (turn.What == TLoginThrottle::TDecision::Go) {
            run(id, c, request, jrCallService, &attempt, turn.Contested);
            return;
        }
        c.busy = true;
        const bool admitted = turn.What == TLoginThrottle::TDecision::Hold;
        m_held.push_back({turn.At, id, request, std::move(attempt), admitted});
        if (!m_heldDue || turn.At < *m_heldDue)
            m_heldDue = turn.At;
    }

    // A login the bound refused costs the server nothing more: no check, no
    // book, and no listener. The listener it named goes when it is the
    // device's own and nobody logged in on it: it was registered for this
    // login (a device refused registers again before it tries again), and a
    // guesser registering one for every guess holds none.
    void refuseLogin(quint64 id, Connection& c, const QJsonObject& request, const QString& why)
    {
        logRefusal(c.peer, c.host, QStringLiteral(" 的登录被拒绝：") + why);
        reply(id, refusal(why));
        const QString session = request.value(QLatin1String("SessionID")).toString();
        const QString deviceID = request.value(QLatin1String("DeviceID")).toString();
        if (session.isEmpty() || !TListenSessionIndex::IsDevicesOwn(session, deviceID) ||
            TListenSessionIndex::MayRelay(session) || TDeviceLogin::SessionLoggedIn(session))
            return;
        // The kind it registered as, whatever the login says.
        QString type;
        {
            QMutexLocker lock(&m_shared->lock);
            const auto it = m_shared->bySession.constFind(session.toLower());
            if (it != m_shared->bySession.constEnd() && (*it)->info.DeviceID == deviceID)
                type = (*it)->info.DeviceType;
        }
        dropListeners(deviceID, type, session);
    }

    // What a request of the connection runs with.
    TRequestContext context(const Connection& c) const
    {
        TJsonServer* owner = m_owner;
        TRequestContext context;
        context.Notify = [owner](const QString& text) {
            if (!text.isEmpty())
                owner->Notify(text);
        };
        context.Log = m_log.ForPeer(c.host);
        context.Peer = c.peer;
        context.Relays = m_shared->relays.get();
        return context;
    }

    // Runs the request on a worker, a login on a login worker; its answer
    // comes back to this thread.
    void run(quint64 id, Connection& c, const QJsonObject& request, TJsonRequstType kind,
             const TLoginAttempt* attempt = nullptr, bool contested = false)
    {
        c.busy = true;
        const bool login = attempt != nullptr;
        TRequestContext context = this->context(c);
        if (attempt) {
            context.Throttle = m_shared->throttle.get();
            context.LoginAttempt = *attempt;
        }
        // A login of a device vouched for is the staff's, and one that checks
        // no password (a tablet's customer, proved by its token) costs
        // nothing: they run beside the orders, never behind strangers'
        // checks on the login workers, which guessers may keep busy. There a
        // check of a secret nobody guesses, from an address that failed no
        // login lately, goes before the checks of guessed secrets.
        const bool lowered =
            login && !attempt->Vouched &&
            loginSecret(request).value_or(TJLoginSecret::None) != TJLoginSecret::None;
        // The loop outlives every call: the server stops its workers before
        // it ends the loops.
        TJsonServerCore* self = this;
        (lowered ? m_loginPool : m_pool)
            ->start(
                [self, id, request, kind, lowered, context = std::move(context)] {
                    if (lowered)
                        LowerThreadPriority();
                    TServiceResult result = AnswerRequest(request, kind, context);
                    try {
                        self->Post(
                            [self, id, result = std::move(result)] { self->finish(id, result); });
                    } catch (...) {
                        // Out of memory even for the hand-over: the connection goes
                        // unanswered, and the reaper closes it.
                    }
                },
                lowered && !contested ? 1 : 0);
    }

    // What the request checks when it calls a login (TJAccess::Login);
    // nothing for any other call.
    static std::optional<TJLoginSecret> loginSecret(const QJsonObject& request)
    {
        const auto method =
            TJServiceRegistry::FindMethod(JsonStr(request, QStringLiteral("PackageName")),
                                          JsonStr(request, QStringLiteral("ServiceName")));
        if (!method || method->access != TJAccess::Login)
            return std::nullopt;
        return method->secret;
    }

    // The logins whose time has come: each asks the bound again whether it
    // runs now, waits on, or is refused; the connection of one whose device
    // went meanwhile is gone, and so is its answer.
    void runHeld()
    {
        const auto now = TLoginThrottle::Clock::now();
        std::vector<Held> due;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->at <= now) {
                due.push_back(std::move(*it));
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
        m_heldDue.reset();
        for (const Held& h : m_held)
            if (!m_heldDue || h.at < *m_heldDue)
                m_heldDue = h.at;
        for (Held& h : due) {
            Connection* c = find(h.id);
            if (!c) {
                if (h.admitted)
                    m_shared->throttle->Abandoned(h.attempt, now);
                continue;
            }
            c->busy = false;
            if (!h.admitted) {
                admitLogin(h.id, *c, h.request, std::move(h.attempt));
                continue;
            }
            const TLoginThrottle::TDecision turn = m_shared->throttle->Claim(h.attempt, now);
            if (turn.What == TLoginThrottle::TDecision::Refuse) {
                m_shared->throttle->Abandoned(h.attempt, now);
                refuseLogin(h.id, *c, h.request, turn.Message);
                continue;
            }
            if (turn.What == TLoginThrottle::TDecision::Hold) {
                c->busy = true;
                m_held.push_back({turn.At, h.id, std::move(h.request), std::move(h.attempt), true});
                if (!m_heldDue || turn.At < *m_heldDue)
                    m_heldDue = turn.At;
                continue;
            }
            run(h.id, *c, h.request, jrCallService, &h.attempt, turn.Contested);
        }
    }

    // A call that touches no book runs on this thread: a station's
    // notification is relayed without waiting for a worker. A call naming a
    // user still goes to a worker, which checks the user against the book.
    static bool runsHere(const QJsonObject& request, TJsonRequstType kind)
    {
        if (kind != jrCallService || !JsonStr(request, QStringLiteral("UserLoginID")).isEmpty())
            return false;
        const auto method =
            TJServiceRegistry::FindMethod(JsonStr(request, QStringLiteral("PackageName")),
                                          JsonStr(request, QStringLiteral("ServiceName")));
        return method && method->bookless;
    }

    void finish(quint64 id, const TServiceResult& result)
    {
        Connection* c = find(id);
        if (!c)
            return; // the connection went meanwhile: the reply is dropped
        c->busy = false;
        // A peer that already sent its end cannot stay as a listener.
        if (!result.Keep || c->readDone) {
            reply(id, result.Reply);
            return;
        }
        c->info = result.Listener;
        // A device holds one listener: one that registers again (after a
        // network change, or a restart of its app) with its earlier session
        // ends the one before, which would otherwise hold a connection of
        // its address all day. Without it, the earlier one stays: another
        // program naming the device's ID logs nobody out.
        if (!registerListener(id, *c, result.Replaces)) {
            c->info = TListenSocketInfo();
            reply(id, tooMany());
            return;
        }
        c->listener = true;
        c->dead = 0;
        // A listener holds its connection all day: it no longer counts
        // against the address's connections.
        leave(*c);
        const bool first = m_listenerOrder.isEmpty() && !m_heartbeatDue;
        m_listenerOrder.append(id);
        ++m_listenerCount;
        if (first)
            m_heartbeatDue = Clock::now() + std::chrono::milliseconds(m_options.HeartbeatMs);
        // The session is published before the device hears of it: its next
        // call, on another connection and maybe another thread, must pass.
        publishListeners();
        if (!write(id, *c, result.Reply)) {
            close(id);
            listenersChanged();
            return;
        }
        m_log.ForPeer(c->host).Debug(c->peer.Text() + QStringLiteral(" 设备 ") + c->info.DeviceID +
                                     QLatin1Char('/') + c->info.DeviceType +
                                     QStringLiteral(" 注册为监听"));
    }

    // Writes the reply of a one-request connection and closes it once sent.
    void reply(quint64 id, const QByteArray& bytes)
    {
        Connection* c = find(id);
        if (!c)
            return;
        if (!bytes.isEmpty() && !write(id, *c, bytes)) {
            close(id);
            return;
        }
        if (c->Pending() == 0)
            close(id);
        else
            c->closing = true; // closes once the kernel took the rest
    }

    // Answers a request refused while its sender may still be sending. Closing
    // at once would reset the connection and could take "ERROR" with it, so
    // the answer goes out, the sending side ends, and what still comes is
    // dropped until the sender closes, or the reaper once LingerMs passed.
    void refuse(quint64 id, Connection& c)
    {
        c.lingering = true;
        c.lingerTime.start();
        if (!write(id, c, framed(QByteArrayLiteral("ERROR")))) {
            close(id);
            return;
        }
        if (c.Pending() == 0)
            ::shutdown(c.fd, SHUT_WR);
    }

    // Hands bytes to the kernel as far as it takes them without waiting, the
    // rest queued behind what already waits; the epoll set then watches for
    // room. False when the connection failed (the caller closes it).
    bool write(quint64 id, Connection& c, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        if (c.Pending() == 0) {
            const qsizetype n = sendNow(c.fd, bytes.constData(), bytes.size());
            if (n < 0)
                return false;
            if (n > 0)
                c.dead = 0;
            sent = n;
        }
        if (sent < bytes.size()) {
            c.out.append(bytes.constData() + sent, bytes.size() - sent);
            watch(id, c);
        }
        return true;
    }

    // Sends what waits for a connection whose peer has room again. False
    // when the connection was closed here.
    bool pushOut(quint64 id)
    {
        Connection* c = find(id);
        if (!c)
            return false;
        if (!flushOut(*c)) {
            if (c->listener) {
                m_log.ForPeer(c->host).Debug(c->peer.Text() + QStringLiteral(" 监听设备 ") +
                                             c->info.DeviceID + QStringLiteral(" 已关闭连接"));
                close(id);
                listenersChanged();
            } else {
                close(id);
            }
            return false;
        }
        watch(id, *c);
        if (c->Pending() > 0)
            return true;
        if (c->closing) {
            close(id);
            return false;
        }
        if (c->lingering)
            ::shutdown(c->fd, SHUT_WR);
        return true;
    }

    // Hands the kernel what it takes of the queued bytes; any progress
    // counts as the peer reading. False when the connection failed.
    static bool flushOut(Connection& c)
    {
        if (c.Pending() == 0)
            return true;
        const qsizetype n = sendNow(c.fd, c.out.constData() + c.outStart, c.Pending());
        if (n < 0)
            return false;
        if (n > 0) {
            // A peer taking its answer is no idle connection either.
            c.dead = 0;
            c.outStart += n;
            c.refreshLeft = qMax<qsizetype>(0, c.refreshLeft - n);
            if (c.outStart == c.out.size()) {
                c.out.truncate(0);
                c.outStart = 0;
            } else if (c.outStart > c.out.size() / 2) {
                // Sent bytes are dropped once they are half the buffer, so
                // the buffer never grows by what has gone out.
                c.out.remove(0, c.outStart);
                c.outStart = 0;
            }
        }
        return true;
    }

    // Hands as much of the bytes to the kernel as it takes without waiting;
    // never blocks, never raises SIGPIPE. -1 when the connection failed.
    static qsizetype sendNow(int fd, const char* bytes, qsizetype size)
    {
        qsizetype sent = 0;
        while (sent < size) {
            const ssize_t n =
                ::send(fd, bytes + sent, size_t(size - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            return -1;
        }
        return sent;
    }

    // Closes a connection of this thread; a listener leaves the shared list
    // (the caller tells who watches it).
    void close(quint64 id)
    {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        std::unique_ptr<Connection> c = std::move(it->second);
        m_connections.erase(it);
        if (c->listener) {
            m_listenerOrder.removeAll(id);
            --m_listenerCount;
            forget(id);
        }
        release(*c);
        unmarkYielding(id, *c);
        leave(*c);
        // Closing the descriptor takes it out of the epoll set as well.
        ::close(c->fd);
        m_shared->open.fetch_sub(1);
        if (m_spare.size() < kSpareConnections) {
            c->Reset();
            m_spare.push_back(std::move(c));
        }
    }

    // Takes a listener of this thread out of the shared list.
    void forget(quint64 id)
    {
        QMutexLocker lock(&m_shared->lock);
        const auto it = m_shared->byConnection.find({this, id});
        if (it != m_shared->byConnection.end())
            m_shared->eraseListener(it->second);
    }

    // A device ends its own listener: the one of its ID and kind that holds
    // the session it names. Without the session nothing ends: a program that
    // merely knows a device's ID closes no listener of it.
    void unregister(const QString& deviceID, const QString& deviceType, const QString& sessionID)
    {
        if (!sessionID.isEmpty() && dropListeners(deviceID, deviceType, sessionID))
            m_log.Debug(QStringLiteral("设备 ") + deviceID + QLatin1Char('/') + deviceType +
                        QStringLiteral(" 注销监听"));
    }

    // The device's listener of the session may live on any thread: it leaves
    // the shared list at once (its session no longer passes), and its own
    // thread closes it. Whether it went.
    bool dropListeners(const QString& deviceID, const QString& deviceType, const QString& sessionID)
    {
        std::vector<std::pair<TJsonServerCore*, quint64>> gone;
        {
            QMutexLocker lock(&m_shared->lock);
            const auto it = m_shared->bySession.constFind(sessionID.toLower());
            if (it != m_shared->bySession.constEnd() && (*it)->info.DeviceID == deviceID &&
                (*it)->info.DeviceType == deviceType) {
                gone.emplace_back((*it)->loop, (*it)->id);
                m_shared->eraseListener(*it);
            }
        }
        for (const auto& [loop, id] : gone) {
            if (loop == this)
                close(id);
            else
                loop->Post([loop = loop, id = id] { loop->DropListener(id); });
        }
        // A session a device ended stops passing before the device hears so,
        // not at the end of the turn as mass closes do.
        if (!gone.empty())
            publishListeners();
        return !gone.empty();
    }

    // The frame that stands in for the notifications a listener fell too
    // far behind to take (see TJsonServerOptions::MaxPendingBytes).
    static QByteArray refreshFrame()
    {
        QJsonObject notice = NewNotifySO();
        notice[QLatin1String("NotifyType")] = kRefreshNotifyType;
        notice[QLatin1String("NotifyText")] = kRefreshNotifyText;
        notice[QLatin1String("PosSiteName")] = QStringLiteral("点菜服务器");
        return framed(JsonToNotifyText(notice));
    }

    // The listener fell behind: what it has not begun to take goes, the
    // frame it is taking stays whole, and "notifyRefresh" follows it.
    void shed(Connection& c)
    {
        const qsizetype current = c.out.indexOf(kFrameEnd, c.outStart);
        const qsizetype keep = current < 0 ? c.out.size() : current + 1;
        const qsizetype droppedBytes = c.out.size() - keep;
        const qsizetype dropped = std::count(c.out.cbegin() + keep, c.out.cend(), kFrameEnd);
        c.out.truncate(keep);
        c.out.append(refreshFrame());
        c.refreshLeft = c.Pending();
        m_log.ForPeer(c.host).Error(
            c.peer.Text() + QStringLiteral(" 监听设备 ") + c.info.DeviceID +
            QStringLiteral(" 接收太慢：丢弃 %1 条未送出的通知（%2 字节），已通知其刷新")
                .arg(dropped)
                .arg(droppedBytes));
    }

    // False when the listener was dropped: its connection failed. One that
    // does not take what it is sent is never dropped for it (shed).
    bool writeToListener(quint64 id, const QByteArray& frame)
    {
        Connection* c = find(id);
        if (!c)
            return true;
        // Whether the peer takes bytes now, not when this thread last looked:
        // on a busy machine this thread may not have looked for a long time
        // while the peer went on reading. So the kernel is handed what it
        // takes first.
        bool ok = c->Pending() == 0 || flushOut(*c);
        if (ok) {
            // Until the refresh went out, whatever follows it would be read
            // again anyway.
            if (c->refreshLeft > 0)
                return true;
            if (c->Pending() > 0 && c->Pending() + frame.size() > m_options.MaxPendingBytes) {
                shed(*c);
                watch(id, *c);
                return true;
            }
            // A listener that keeps up gets the frame now, handed straight
            // to the kernel; what the kernel does not take waits behind what
            // is queued.
            ok = write(id, *c, frame);
        }
        if (!ok) {
            m_log.ForPeer(c->host).Debug(c->peer.Text() + QStringLiteral(" 监听设备 ") +
                                         c->info.DeviceID + QStringLiteral(" 已关闭连接"));
            close(id);
            return false;
        }
        return true;
    }

    void reap()
    {
        std::vector<quint64> idle, late;
        for (auto& [id, c] : m_connections) {
            if (c->listener)
                continue;
            // A call still running is no idle connection: its device waits
            // for the answer however long the book takes to give it.
            if (c->busy) {
                c->dead = 0;
                continue;
            }
            if (++c->dead > m_options.IdleTicks ||
                (c->lingering && c->lingerTime.elapsed() > m_options.LingerMs))
                idle.push_back(id);
            else if (c->receiving && !c->data.Complete && !c->readDone &&
                     c->requestTime.elapsed() > m_options.RequestTimeoutMs)
                late.push_back(id);
        }
        for (quint64 id : idle)
            close(id);
        // A request still arriving past its time is refused as any request
        // the server cannot read, however steadily its bytes trickle in.
        for (quint64 id : late) {
            Connection& c = *find(id);
            m_log.ForPeer(c.host).Error(c.peer.Text() +
                                        QStringLiteral(" 的请求被拒绝：%1 秒内未收到完整的请求")
                                            .arg(m_options.RequestTimeoutMs / 1000.0));
            release(c);
            c.data.Refuse();
            refuse(id, c);
        }
    }

    void heartbeat()
    {
        static const QByteArray beat = framed(QByteArrayLiteral("{ISONLINE}"));
        bool dropped = false;
        for (quint64 id : QList<quint64>(m_listenerOrder))
            dropped |= !writeToListener(id, beat);
        if (dropped)
            listenersChanged();
    }

    // The listeners changed: the console hears so at the end of this turn
    // of the loop, once for every change of the turn.
    void listenersChanged() { m_listenersDirty = true; }

    // The sessions the services check follow the shared list as it changes
    // (TJsonServerShared::addListener), under its lock: a closed listener's
    // session stops passing at once, a new one's passes before its device
    // hears of it, and no change copies the whole list.
    void publishListeners()
    {
        m_listenersDirty = false;
        emit m_owner->OnListenListChangeEvent();
    }

    TJsonServerOptions m_options;
    TJsonServerLog m_log;
    QThreadPool* m_pool;
    QThreadPool* m_loginPool;
    TJsonServer* m_owner;
    TJsonServerShared* m_shared;
    int m_epoll = -1;
    int m_wake = -1;
    int m_listenFd = -1;
    // What other threads posted, run in order by the loop.
    std::mutex m_postLock;
    std::condition_variable m_posted; // only without an epoll set
    std::vector<Task> m_tasks;
    bool m_quit = false;
    bool m_selfQueued = false;
    bool m_listenersDirty = false;
    // The timers: when each is next due; none when off.
    std::optional<Clock::time_point> m_reaperDue;
    std::optional<Clock::time_point> m_heartbeatDue;
    std::optional<Clock::time_point> m_acceptDue;
    std::optional<Clock::time_point> m_heldDue;
    // Logins waiting for their turn (TLoginThrottle), with their requests.
    struct Held {
        Clock::time_point at;
        quint64 id;
        QJsonObject request;
        TLoginAttempt attempt;
        // It took its turn; else it waits for room to take one.
        bool admitted = true;
    };
    std::vector<Held> m_held;
    bool m_stopped = false;
    // Pauses of accepting in a row, for want of descriptors or memory.
    int m_acceptPauses = 0;
    std::unordered_map<quint64, std::unique_ptr<Connection>> m_connections;
    std::vector<std::unique_ptr<Connection>> m_spare;
    QList<quint64> m_listenerOrder;
    std::atomic<int> m_listenerCount{0};
    quint64 m_nextId = 0;
    QByteArray m_readBuffer;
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
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    // Values that are no positive number keep the defaults; App.ini itself
    // was read (and checked) by the caller before the start.
    if (QFileInfo::exists(env->IniFileName())) {
        const TqmIniFile ini(env->IniFileName());
        const QString section = QStringLiteral("Wireless");
        const auto positive = [&](const QString& key) {
            bool ok = false;
            const int value = ini.ReadString(section, key, QString()).trimmed().toInt(&ok);
            return ok && value > 0 ? value : 0;
        };
        if (const int seconds = positive(QStringLiteral("RequestTimeout")))
            m_options.RequestTimeoutMs = qMin(seconds, 24 * 3600) * 1000;
        if (const int cap = positive(QStringLiteral("MaxConnectionsPerAddress")))
            m_options.MaxConnectionsPerAddress = cap;
        for (const char* key : {"MaxAnonymousListenersPerAddress", "MaxListenersPerAddress"})
            if (const int cap = positive(QLatin1String(key)))
                m_options.MaxListenersPerAddress = cap;
    }
    const TqmWirelessInfo& wireless = env->WirelessInfo;
    return Start(wireless.ServerIP, wireless.ServerPort);
}

void TJsonServer::deriveBounds()
{
    if (m_options.LoginWorkers <= 0)
        m_options.LoginWorkers = qMax(1, QThread::idealThreadCount() / 4);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // The usual soft limit (1,024) is far below what the system allows a
        // server; a limit without end is held to a million.
        const rlim_t most = files.rlim_max == RLIM_INFINITY ? rlim_t(1 << 20) : files.rlim_max;
        if (files.rlim_cur < most) {
            rlimit raised = files;
            raised.rlim_cur = most;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                files = raised;
        }
    }
    const qint64 limit = files.rlim_cur == RLIM_INFINITY || files.rlim_cur == 0
                             ? qint64(1 << 20)
                             : qint64(files.rlim_cur);
    // Each worker may hold a book's files or a server connection, each
    // network thread its epoll set and wake-up; the logs, the program's own
    // files and a console beside them.
    const qint64 reserve =
        128 + 8 * qint64(m_options.Workers + m_options.LoginWorkers) + 4 * NetworkThreadCount();
    if (m_options.MaxConnections <= 0)
        m_options.MaxConnections = int(std::clamp<qint64>(limit - reserve, 16, 1 << 20));
    if (m_options.MaxListeners <= 0)
        m_options.MaxListeners = qMax(8, m_options.MaxConnections / 4 * 3);
}

int TJsonServer::NetworkThreadCount() const
{
    if (m_options.NetworkThreads > 0)
        return m_options.NetworkThreads;
    return qBound(2, QThread::idealThreadCount(), 8);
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

    deriveBounds();
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(qMax(1, m_options.Workers));
    // Workers keep their sessions while the server runs; they close them in
    // Shutdown (closeWorkerSessions), never in a thread ending by itself.
    m_pool->setExpiryTimeout(-1);
    m_loginPool = std::make_unique<QThreadPool>();
    m_loginPool->setMaxThreadCount(m_options.LoginWorkers);
    m_loginPool->setExpiryTimeout(-1);
    m_shared = std::make_unique<TJsonServerShared>();
    m_shared->refusalClock.start();
    m_shared->throttle = std::make_unique<TLoginThrottle>(m_options.Login);
    m_shared->relays = std::make_unique<TRelayBound>(m_options.Relays);
    // The book may be another: what devices proved to the server before
    // serves nobody now. What the bound on guessing knows, and the tables
    // the tablets are fixed to, are the book's.
    TDeviceLogin::Reset();
    loadLoginGuard();
    const int loops = NetworkThreadCount();
    for (int i = 0; i < loops; ++i) {
        auto* core = new TJsonServerCore(m_options, m_log, m_pool.get(), m_loginPool.get(), this,
                                         m_shared.get());
        QThread* thread = QThread::create([core] { core->Run(); });
        thread->setObjectName(QStringLiteral("WirelessNetwork%1").arg(i));
        m_threads.push_back(thread);
        m_shared->loops.push_back(core);
    }
    for (QThread* thread : m_threads)
        thread->start();

    QString error;
    quint16 bound = static_cast<quint16>(port);
    bool ok = !address.isNull() && (port == 0 || portIsFree(address, bound, &error));
    TJsonServerCore* first = m_shared->loops.front();
    if (ok)
        first->PostAndWait([&] { ok = first->Listen(address, &bound, &error); });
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
    // The other threads listen on the same port.
    for (size_t i = 1; i < m_shared->loops.size(); ++i) {
        TJsonServerCore* core = m_shared->loops[i];
        QString why;
        bool listening = false;
        core->PostAndWait([&] {
            quint16 same = bound;
            listening = core->Listen(address, &same, &why);
        });
        if (!listening)
            m_log.Error(
                QStringLiteral("网络线程 %1 未能在端口 %2 上监听（错误号 #%3）：它只处理已有的连接")
                    .arg(i)
                    .arg(bound)
                    .arg(why));
    }
    m_port = bound;
    m_lastError.clear();
    m_status = jssRuning;
    warmUpWorkers();
    m_log.Debug(QStringLiteral("点菜服务已启动，监听 %1:%2（%3 个网络线程）")
                    .arg(address.toString(), QString::number(m_port))
                    .arg(loops));
    // The program leaves the firewall alone: the administrator opens the port.
    m_log.Debug(QStringLiteral("防火墙未改动：请由管理员放行 TCP 端口 %1（例如 ufw allow %1/tcp）")
                    .arg(m_port));
    return true;
}

// Every worker readies itself for the first calls, each task held until all
// have started, so that every thread of the pool runs one; they run beside
// each other while the server already takes connections, whose calls wait
// behind them. Without it, the first calls after a start (fifty devices
// ordering at once after a restart) each opened the worker's connections
// and prepared its statements, and the slowest waited for most of them.
void TJsonServer::warmUpWorkers()
{
    const int all = m_pool->maxThreadCount();
    const int workers = m_options.WarmUpWorkers < 0 ? all : qMin(m_options.WarmUpWorkers, all);
    auto started = std::make_shared<std::latch>(workers);
    m_warmedUp = std::make_shared<std::latch>(workers);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < workers; ++i)
        m_pool->start([started, warmed = m_warmedUp, reported, log = m_log] {
            started->arrive_and_wait();
            bool databaseFailed = false;
            // Nothing a warm-up throws leaves the task: it ends the pool's
            // thread, and with it the server.
            try {
                try {
                    // The check of the user every call runs as: named in the
                    // request, or the user of the device's login.
                    const QString none = QStringLiteral("<none>");
                    checkUser(QJsonObject{{QStringLiteral("UserLoginID"), none}});
                    TDeviceLogin::IsValidUser(none);
                    for (const TJServiceRegistry::WarmUp& warmUp : TJServiceRegistry::WarmUps())
                        warmUp();
                } catch (const std::exception& e) {
                    databaseFailed = isDatabaseFailure(e);
                    // Once a start: every worker meets the same cause.
                    if (!reported->exchange(true))
                        log.Error(QStringLiteral("工作线程预热未完成（首批请求将较慢）：") +
                                  QString::fromUtf8(e.what()));
                } catch (...) {
                    databaseFailed = true;
                }
                endCall(databaseFailed);
            } catch (...) {
                // The worker's first call opens what it needs.
            }
            warmed->count_down();
        });
}

bool TJsonServer::WorkersWarmedUp() const
{
    return m_warmedUp && m_warmedUp->try_wait();
}

// Every worker closes its own book sessions, each task held until all have
// started, so that every thread of the pool runs one; queued behind the calls
// still running or waiting, so those end first. Left to the end of the
// thread, the sessions would close after QThread::wait() returned, and could
// race the program's exit tearing the database layer down.
void TJsonServer::closeWorkerSessions()
{
    for (QThreadPool* pool : {m_pool.get(), m_loginPool.get()}) {
        const int workers = pool->maxThreadCount();
        auto started = std::make_shared<std::latch>(workers);
        for (int i = 0; i < workers; ++i)
            pool->start([started] {
                TqmSession::FreeCurrentThreadSession();
                started->arrive_and_wait();
            });
        pool->waitForDone();
    }
}

// On a worker, which has its session to the book anyway: the thread that
// starts or stops the server opens none for it. Waited for, before any
// device is served and after the last.
void TJsonServer::loadLoginGuard()
{
    QString guardError, tablesError;
    bool guardRead = false, tablesRead = false;
    std::latch done(1);
    m_pool->start([&] {
        guardRead = TLoginGuardStore::Load(*m_shared->throttle, &guardError);
        tablesRead = TDeviceLogin::LoadFixedTables(&tablesError);
        done.count_down();
    });
    done.wait();
    if (!guardRead)
        m_log.Error(QStringLiteral("登录限制记录未能从帐套读出，从零开始：") + guardError);
    if (!tablesRead)
        m_log.Error(QStringLiteral("平板固定餐台记录未能从帐套读出：") + tablesError);
}

void TJsonServer::saveLoginGuard()
{
    QString error;
    std::latch done(1);
    m_pool->start([&] {
        try {
            TLoginGuardStore::Save(*m_shared->throttle);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("未知错误");
        }
        done.count_down();
    });
    done.wait();
    if (!error.isEmpty())
        m_log.Error(QStringLiteral("登录限制记录未写入帐套：") + error);
}

void TJsonServer::Shutdown()
{
    if (m_threads.empty()) {
        // A start that failed to bind left nothing running: stopping it
        // clears its error, so the service can be started again.
        m_status = jssStop;
        return;
    }
    // No new connection first; then every thread closes its own.
    for (TJsonServerCore* core : m_shared->loops)
        core->PostAndWait([core] { core->StopListening(); });
    for (TJsonServerCore* core : m_shared->loops)
        core->PostAndWait([core] { core->Stop(); });
    // What the last logins changed, if a write failed then (behind the
    // calls still running, on a worker).
    saveLoginGuard();
    // Every running call ends before the network side goes away; their replies
    // find no connection and are dropped. Then each worker closes its book
    // sessions (waitForDone ends the pool's threads, so not before that).
    closeWorkerSessions();
    for (TJsonServerCore* core : m_shared->loops)
        core->Quit();
    for (QThread* thread : m_threads)
        thread->wait();
    for (TJsonServerCore* core : m_shared->loops)
        delete core;
    for (QThread* thread : m_threads)
        delete thread;
    m_threads.clear();
    m_shared.reset();
    m_pool.reset();
    m_loginPool.reset();
    m_warmedUp.reset();
    TListenSessionIndex::Replace({});
    if (m_status == jssRuning)
        m_log.Debug(QStringLiteral("点菜服务已停止（端口 %1）").arg(m_port));
    m_status = jssStop;
    m_port = 0;
}

QList<TListenSocketInfo> TJsonServer::ListenSocketList() const
{
    QList<TListenSocketInfo> list;
    if (!m_shared)
        return list;
    QMutexLocker lock(&m_shared->lock);
    for (const auto& l : m_shared->listeners)
        list.append(l.info);
    return list;
}

const TLoginThrottle* TJsonServer::LoginThrottle() const
{
    return m_shared ? m_shared->throttle.get() : nullptr;
}

int TJsonServer::ConnectionsFrom(const QHostAddress& address) const
{
    if (!m_shared)
        return 0;
    // The key TPeerAddress::Host gives: the address's bytes in network order.
    QByteArray host;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) {
        const quint32 wire = qToBigEndian(ip4);
        host = QByteArray(reinterpret_cast<const char*>(&wire), sizeof wire);
    } else {
        const Q_IPV6ADDR ip6 = address.toIPv6Address();
        host = QByteArray(reinterpret_cast<const char*>(ip6.c), sizeof ip6.c);
    }
    QMutexLocker lock(&m_shared->addressLock);
    return m_shared->perAddress.value(host);
}

QList<int> TJsonServer::ListenersPerThread() const
{
    QList<int> counts;
    if (m_shared)
        for (const TJsonServerCore* core : m_shared->loops)
            counts.append(core->ListenerCount());
    return counts;
}

void TJsonServer::Notify(const QString& text)
{
    if (m_shared)
        NotifyFrame(framed(text.toUtf8()));
}

void TJsonServer::NotifyFrame(const QByteArray& frame)
{
    if (!m_shared)
        return;
    // Built once; every thread writes the same bytes. Queued to all threads
    // under one lock: two notifications from two workers reach every
    // listener in the same order. The threads are woken after the lock is
    // released, so no sender waits on another's wake-up; a network thread
    // sends what it queued for itself at the end of its turn.
    std::vector<TJsonServerCore*> woken;
    {
        QMutexLocker lock(&m_notifyLock);
        for (TJsonServerCore* core : m_shared->loops) {
            if (!core->HasListeners())
                continue;
            const bool wake = core->EnqueueNotification(frame);
            if (core->IsCurrent())
                core->QueuedBySelf();
            else if (wake)
                woken.push_back(core);
        }
    }
    for (TJsonServerCore* core : woken)
        core->Wake();
}
