/*
 * Formats Qt values through overloads GoogleTest finds by argument-dependent lookup, so they must
 * stay in Qt's global namespace.
 */
#pragma once
// Readable Qt values in test failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Items a and b print as [a|b], without quotes.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

// Hex keeps unprintable bytes visible: "A\n" prints as 0x410a.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << "0x" << bytes.toHex().toStdString();
}

inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
