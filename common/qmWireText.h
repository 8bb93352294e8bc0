#pragma once
// The text of the wireless protocol that the ordering server and the
// stations both speak: a frame is one JSON text in UTF-8 ended by the byte
// 0x04, and a notification is a compact JSON object with every character
// outside ASCII escaped as \uXXXX.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

constexpr char kFrameEnd = 0x04;
// A frame larger than this is refused, however its bytes arrive.
constexpr qint64 kMaxRequestSize = 16 * 1024 * 1024;

// Compact, non-ASCII characters as they are.
QByteArray JsonToReplyText(const QJsonObject& object);
// Compact, non-ASCII characters escaped as \uXXXX (a character beyond
// U+FFFF as its two surrogates), so the text is plain ASCII. The JSON writer
// escapes quotes, backslashes and control characters, so no value can end a
// frame early or add a key.
QByteArray JsonToNotifyText(const QJsonObject& object);

// A notification with its keys at their initial values, "Time" at now in the
// form "yyyy-MM-dd HH:mm:ss"; deviceType names the kind of the sender.
QJsonObject NewNotifyTemplate(const QString& deviceType, const QDateTime& now);

// Takes the first whole frame off the front of buffer, without its end mark;
// false, leaving buffer as it is, while no end mark has arrived.
bool TakeFrame(QByteArray& buffer, QByteArray* frame);
