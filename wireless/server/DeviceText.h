#pragma once
// The texts a device sends that reach the book (keys, names, notes) are
// checked before anything is written or looked up, alike on both engines:
// no longer than the column that keeps them, and free of control characters
// and broken UTF-16 (a NUL or a lone surrogate). Unchecked, SQLite keeps such
// a text whole while PostgreSQL refuses the statement, and the device would
// hear only that the database failed. A refusal names the field.
#include <QJsonObject>
#include <QString>
#include <initializer_list>
#include <string_view>

struct TDeviceText {
    // The key in the request.
    const char* Key;
    // What the refusal calls the field.
    const char* Name;
    // Characters the book keeps (its column's length; our own bound for a
    // column of unlimited text).
    int MaxLength;
};

// What a device says of itself, as the POS site and the user rows keep it (a
// login name is only looked up and has no column length: our own bound).
constexpr int kMaxDeviceIDLength = 100;
constexpr int kMaxDeviceTypeLength = 20;
constexpr int kMaxDeviceNameLength = 100;
constexpr int kMaxUserNameLength = 50;
constexpr int kMaxUserIDLength = 40;
constexpr int kMaxLoginNameLength = 100;

// The number of characters the book counts in text: a character outside the
// basic plane is one.
qsizetype DeviceTextLength(const QString& text);

// What keeps a text from the book: a control character (NUL, line breaks,
// tabs, escape, DEL and the C1 range), or a surrogate that belongs to no
// pair (no character at all; a device that sends one mangled its text).
enum class TTextFault { None, Control, BrokenUtf16 };
TTextFault TextFault(const QString& text);
// Whether text holds either.
bool HasForbiddenCharacters(const QString& text);

// Why text, under the field rule, cannot be kept: prefix + the field's name
// + the fault, ending with "请删减后重新" / "请删除后重新" + retry; empty when
// it can.
QString DeviceTextProblem(const QString& text, const TDeviceText& rule, const QString& prefix,
                          const QString& retry);

// The same for each rule's key of object (an absent key or null is an empty
// text; a number or a truth value is read as its text, an array or an object
// is no text at all); the first problem.
QString DeviceTextsProblem(const QJsonObject& object, std::initializer_list<TDeviceText> rules,
                           const QString& prefix, const QString& retry);

// The texts of a notification a station or a device relays to every station
// are held to the same rule: each text under its key (the site, the device's
// kind, the table IDs by their columns; the text for people and any other
// key by our own bound), keys included. The rule of a key.
const TDeviceText& RelayedTextRule(std::string_view key);
// Why the notification cannot be relayed: the first text that breaks its
// rule, ending with "请删减后重新发送！" / "请删除后重新发送！"; empty when
// it can.
QString RelayedNotifyProblem(const QJsonObject& notification);
