#include "DeviceText.h"

#include "LoginThrottle.h"
#include "ServerBase.h"

#include <QJsonArray>

qsizetype DeviceTextLength(const QString& text)
{
    qsizetype length = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --length;
    return length;
}

TTextFault TextFault(const QString& text)
{
    const qsizetype n = text.size();
    TTextFault fault = TTextFault::None;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.category() == QChar::Other_Control)
            return TTextFault::Control;
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate())
                fault = TTextFault::BrokenUtf16;
            else
                ++i;
        } else if (c.isLowSurrogate()) {
            fault = TTextFault::BrokenUtf16;
        }
    }
    return fault;
}

bool HasForbiddenCharacters(const QString& text)
{
    return TextFault(text) != TTextFault::None;
}

QString DeviceTextProblem(const QString& text, const TDeviceText& rule, const QString& prefix,
                          const QString& retry)
{
    const QString name = QString::fromUtf8(rule.Name);
    // The length first: a long text is not walked for its characters.
    if (text.size() > rule.MaxLength && DeviceTextLength(text) > rule.MaxLength)
        return prefix + name + QStringLiteral("太长：") + name +
               QStringLiteral("最多%1个字，请删减后重新").arg(rule.MaxLength) + retry +
               QStringLiteral("！");
    switch (TextFault(text)) {
    case TTextFault::Control:
        return prefix + name + QStringLiteral("含有不能保存的控制字符，请删除后重新") + retry +
               QStringLiteral("！");
    case TTextFault::BrokenUtf16:
        return prefix + name + QStringLiteral("含有残缺、无法识别的字符，请删除后重新") + retry +
               QStringLiteral("！");
    case TTextFault::None:
        break;
    }
    return QString();
}

QString DeviceTextsProblem(const QJsonObject& object, std::initializer_list<TDeviceText> rules,
                           const QString& prefix, const QString& retry)
{
    for (const TDeviceText& rule : rules) {
        const QJsonValue value = object.value(QLatin1String(rule.Key));
        // Read as a text, a list or an object would be an empty one: a device
        // without an ID, a note without its words. A truth value, or a
        // number that is no whole ID (1.5), is no text either: refused here
        // like them, with the request's own refusal code.
        QString text;
        bool isText = !value.isArray() && !value.isObject();
        if (isText) {
            try {
                text = JsonStr(object, QLatin1String(rule.Key));
            } catch (const TqmException&) {
                isText = false;
            }
        }
        if (!isText) {
            const QString name = QString::fromUtf8(rule.Name);
            return prefix + name + QStringLiteral("无效：") + name +
                   QStringLiteral("必须是文字，请修改后重新") + retry + QStringLiteral("！");
        }
        const QString problem = DeviceTextProblem(text, rule, prefix, retry);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

namespace {

// What a station's notifications carry: keys of 32 characters, the names
// of the book's columns, and a text for people that names a table and a
// document (a table's name is 100 characters at most).
const TDeviceText kRelayedTexts[] = {
    {"PosSiteID", "站点编号", 32},
    {"PosSiteName", "站点名称", kMaxDeviceNameLength},
    {"DeviceType", "设备类型", kMaxDeviceTypeLength},
    {"Time", "通知时间", 32},
    {"NotifyType", "通知类型", 32},
    {"TableID", "餐台编号", 32},
    {"TableID1", "目标餐台编号", 32},
    {"TableTypeID", "餐台类型编号", 32},
};
const TDeviceText kRelayedText = {"NotifyText", "通知内容", 300};
const QString kRelayRetry = QStringLiteral("发送");

QString relayedValueProblem(const QJsonValue& value, const TDeviceText& rule);

QString relayedObjectProblem(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        QString problem = DeviceTextProblem(it.key(), kRelayedText, QString(), kRelayRetry);
        if (problem.isEmpty())
            problem =
                relayedValueProblem(it.value(), RelayedTextRule(std::string_view(key.constData())));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString relayedValueProblem(const QJsonValue& value, const TDeviceText& rule)
{
    if (value.isString())
        return DeviceTextProblem(value.toString(), rule, QString(), kRelayRetry);
    if (value.isObject())
        return relayedObjectProblem(value.toObject());
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            const QString problem = relayedValueProblem(item, kRelayedText);
            if (!problem.isEmpty())
                return problem;
        }
    }
    return QString();
}

} // namespace

const TDeviceText& RelayedTextRule(std::string_view key)
{
    for (const TDeviceText& rule : kRelayedTexts)
        if (key == rule.Key)
            return rule;
    return kRelayedText;
}

QString RelayedNotifyProblem(const QJsonObject& notification)
{
    // The warning that someone guesses a password is the server's own: a
    // device relaying one would alarm the stations, or hide the real one
    // among its own.
    const QJsonValue type = notification.value(QLatin1String("NotifyType"));
    if (type.isString() &&
        type.toString().trimmed().compare(TLoginGuessAlert::kNotifyType, Qt::CaseInsensitive) == 0)
        return QStringLiteral("通知类型“%1”只由点菜服务发出，请删除后重新发送！")
            .arg(TLoginGuessAlert::kNotifyType);
    return relayedObjectProblem(notification);
}
