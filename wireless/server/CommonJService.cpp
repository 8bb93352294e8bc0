#include "CommonJService.h"

#include "ServerBase.h"

#include <QHash>
#include <QMutex>

namespace {

struct Registry {
    QMutex lock;
    QHash<QString, TJServiceRegistry::Factory> classes;
    QHash<QString, TJServiceRegistry::Method> methods; // "Package/Service"
};

Registry& registry()
{
    static Registry r;
    return r;
}

QString methodKey(const QString& packageName, const QString& serviceName)
{
    return packageName + QLatin1Char('/') + serviceName;
}

struct Sessions {
    QMutex lock;
    QHash<QString, QString> users; // lower-cased session -> user
};

Sessions& sessions()
{
    static Sessions s;
    return s;
}

// The base class relays stations' notifications.
const bool g_registered = [] {
    const QString package = QStringLiteral("CommonJService.TJService");
    TJServiceRegistry::RegisterClass(package, [] { return std::make_unique<TJService>(); });
    TJServiceRegistry::RegisterBooklessMethod(
        package, QStringLiteral("SendNofity"),
        [](TJService& s, const QJsonObject& r) { return s.SendNofity(r); });
    return true;
}();

} // namespace

const QString kNoListenSessionMessage =
    QStringLiteral("设备没有有效的消息监听会话，请重新连接点菜服务！");

QJsonObject TJService::SendNofity(const QJsonObject& requst)
{
    QJsonObject reply = NewResponseSO();
    if (!IsValidSession(JsonStr(requst, QStringLiteral("SessionID")))) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = kNoListenSessionMessage;
        DoErrorLog(QStringLiteral("通知未转发：调用方没有有效的监听会话"));
        return reply;
    }
    const QJsonValue value = requst.value(QLatin1String("DataValue"));
    if (!value.isObject()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] = QStringLiteral("通知内容无效");
        return reply;
    }
    DoNofityEvent(QString::fromLatin1(JsonToNotifyText(value.toObject())));
    return reply;
}

bool TJService::IsValidSession(const QString& sessionID) const
{
    return TListenSessionIndex::Contains(sessionID);
}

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
    QMutexLocker lock(&registry().lock);
    registry().classes.insert(packageName, std::move(factory));
}

void TJServiceRegistry::RegisterMethod(const QString& packageName, const QString& serviceName,
                                       JsonMethod method)
{
    QMutexLocker lock(&registry().lock);
    registry().methods[methodKey(packageName, serviceName)].json = std::move(method);
}

void TJServiceRegistry::RegisterBooklessMethod(const QString& packageName,
                                               const QString& serviceName, JsonMethod method)
{
    QMutexLocker lock(&registry().lock);
    auto& entry = registry().methods[methodKey(packageName, serviceName)];
    entry.json = std::move(method);
    entry.bookless = true;
}

void TJServiceRegistry::RegisterDataMethod(const QString& packageName, const QString& serviceName,
                                           DataMethod method)
{
    QMutexLocker lock(&registry().lock);
    registry().methods[methodKey(packageName, serviceName)].data = std::move(method);
}

TJServiceRegistry::Factory TJServiceRegistry::FindClass(const QString& packageName)
{
    QMutexLocker lock(&registry().lock);
    return registry().classes.value(packageName);
}

std::optional<TJServiceRegistry::Method> TJServiceRegistry::FindMethod(const QString& packageName,
                                                                       const QString& serviceName)
{
    QMutexLocker lock(&registry().lock);
    auto it = registry().methods.constFind(methodKey(packageName, serviceName));
    if (it == registry().methods.constEnd())
        return std::nullopt;
    return *it;
}

void TListenSessionIndex::Replace(const QList<QPair<QString, QString>>& sessionsAndUsers)
{
    QHash<QString, QString> users;
    for (const auto& [session, user] : sessionsAndUsers)
        users.insert(session.toLower(), user);
    QMutexLocker lock(&sessions().lock);
    sessions().users.swap(users);
}

bool TListenSessionIndex::Contains(const QString& sessionID)
{
    if (sessionID.isEmpty())
        return false;
    QMutexLocker lock(&sessions().lock);
    return sessions().users.contains(sessionID.toLower());
}

std::optional<QString> TListenSessionIndex::UserOf(const QString& sessionID)
{
    QMutexLocker lock(&sessions().lock);
    auto it = sessions().users.constFind(sessionID.toLower());
    if (it == sessions().users.constEnd())
        return std::nullopt;
    return *it;
}
