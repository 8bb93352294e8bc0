/*
 * Turns JSON objects into the two text forms sent over the wire and cuts received bytes back into
 * frames. The escaped form is built from the plain one, so both quote alike; neither function
 * appends the end mark.
 */
#include "qmWireText.h"

#include <QJsonDocument>

QByteArray JsonToReplyText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray JsonToNotifyText(const QJsonObject& object)
{
    const QString text = QString::fromUtf8(JsonToReplyText(object));
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray out(text.size() * 6, Qt::Uninitialized);
    char* o = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            continue;
        }
        *o++ = '\\';
        *o++ = 'u';
        *o++ = kHex[(u >> 12) & 0xf];
        *o++ = kHex[(u >> 8) & 0xf];
        *o++ = kHex[(u >> 4) & 0xf];
        *o++ = kHex[u & 0xf];
    }
    out.truncate(o - out.constData());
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
    // The mark goes too, or the next call would find it at index 0 and yield an empty frame.
    buffer.remove(0, end + 1);
    return true;
}
