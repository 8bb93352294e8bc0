#include "qmWireText.h"

#include <QJsonDocument>

QByteArray JsonToReplyText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray JsonToNotifyText(const QJsonObject& object)
{
    const QString text = QString::fromUtf8(JsonToReplyText(object));
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            out.append(static_cast<char>(c.unicode()));
        else
            out.append(
                QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

QJsonObject NewNotifyTemplate(const QString& deviceType, const QDateTime& now)
{
    QJsonObject notify;
    notify.insert(QStringLiteral("PosSiteID"), QString());
    notify.insert(QStringLiteral("PosSiteName"), QString());
    notify.insert(QStringLiteral("Time"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    notify.insert(QStringLiteral("DeviceType"), deviceType);
    notify.insert(QStringLiteral("NotifyType"), QString());
    notify.insert(QStringLiteral("NotifyText"), QString());
    notify.insert(QStringLiteral("Value"), QJsonObject{{QStringLiteral("TableID"), QString()}});
    return notify;
}

bool TakeFrame(QByteArray& buffer, QByteArray* frame)
{
    const qsizetype end = buffer.indexOf(kFrameEnd);
    if (end < 0)
        return false;
    *frame = buffer.left(end);
    buffer.remove(0, end + 1);
    return true;
}
