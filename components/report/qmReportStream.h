#pragma once
// The little-endian stream helpers of the print data and of the print task
// around it. The print program reads what these write, so the byte layout is
// fixed: words and integers little-endian, a text as one byte holding the
// number of UTF-16LE bytes that follow.
//
// Every reader throws TqmException when the stream ends before the value does:
// a print job is either read whole or not at all.
#include <QIODevice>
#include <QString>
#include <QtGlobal>

// The most characters (UTF-16 units) a text of the stream can hold.
constexpr int StreamStringMaxChars = 127;

void StreamWriteWord(QIODevice& stream, quint16 value);
quint16 StreamReadWord(QIODevice& stream);

void StreamWriteInt(QIODevice& stream, qint32 value);
qint32 StreamReadInt(QIODevice& stream);

// A text longer than StreamStringMaxChars is cut to fit, never inside a
// surrogate pair, so the count byte always matches the bytes that follow.
void StreamWriteString(QIODevice& stream, const QString& text);
QString StreamReadString(QIODevice& stream);

// The text as it will be written: cut to StreamStringMaxChars characters.
QString StreamFitString(const QString& text);

// Reads exactly count bytes; throws when the stream has fewer.
QByteArray StreamReadBytes(QIODevice& stream, qint64 count);
void StreamWriteBytes(QIODevice& stream, const QByteArray& bytes);
