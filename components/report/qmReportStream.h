#pragma once
// The little-endian stream helpers of the print data and of the print task
// around it. The print program reads what these write, so the byte layout is
// fixed: words and integers little-endian, a text as one byte holding the
// number of UTF-16LE bytes that follow. A text longer than that byte can
// count (a receipt's note of 200 characters) starts with the byte 0xFF,
// which no count of UTF-16 bytes is, then a word holding its number of
// UTF-16 units, then the units: the texts that fit the short form are
// written as they always were, and the print program reads both.
//
// Every reader throws TqmException when the stream ends before the value does:
// a print job is either read whole or not at all.
#include <QIODevice>
#include <QString>
#include <QtGlobal>

// The most characters (UTF-16 units) of a text in the short form, and of
// any text of the stream; the mark of the long form.
constexpr int StreamStringMaxChars = 127;
constexpr int StreamLongStringMaxChars = 0xFFFF;
constexpr int StreamLongStringMark = 0xFF;

void StreamWriteWord(QIODevice& stream, quint16 value);
quint16 StreamReadWord(QIODevice& stream);

void StreamWriteInt(QIODevice& stream, qint32 value);
qint32 StreamReadInt(QIODevice& stream);

// A text longer than StreamLongStringMaxChars is cut to fit, never inside
// a surrogate pair, so the count always matches the bytes that follow.
void StreamWriteString(QIODevice& stream, const QString& text);
QString StreamReadString(QIODevice& stream);

// The text as it will be written: cut to StreamLongStringMaxChars
// characters.
QString StreamFitString(const QString& text);

// Reads exactly count bytes; throws when the stream has fewer.
QByteArray StreamReadBytes(QIODevice& stream, qint64 count);
void StreamWriteBytes(QIODevice& stream, const QByteArray& bytes);
