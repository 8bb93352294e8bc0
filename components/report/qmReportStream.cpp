#include "qmReportStream.h"

#include "qmException.h"

#include <QtEndian>

namespace {

[[noreturn]] void throwShortStream()
{
    throw TqmException(QStringLiteral("打印数据不完整，读取失败！"));
}

} // namespace

QByteArray StreamReadBytes(QIODevice& stream, qint64 count)
{
    QByteArray bytes;
    if (count <= 0)
        return bytes;
    // Read in pieces, so a corrupt length cannot make us reserve gigabytes
    // before we find out that the stream is short.
    constexpr qint64 chunk = 64 * 1024;
    while (bytes.size() < count) {
        const qint64 want = qMin(chunk, count - bytes.size());
        const QByteArray piece = stream.read(want);
        if (piece.isEmpty())
            throwShortStream();
        bytes.append(piece);
    }
    return bytes;
}

void StreamWriteBytes(QIODevice& stream, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (stream.write(bytes) != bytes.size())
        throw TqmException(QStringLiteral("写入打印数据失败：") + stream.errorString());
}

void StreamWriteWord(QIODevice& stream, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    StreamWriteBytes(stream, QByteArray(bytes, 2));
}

quint16 StreamReadWord(QIODevice& stream)
{
    return qFromLittleEndian<quint16>(StreamReadBytes(stream, 2).constData());
}

void StreamWriteInt(QIODevice& stream, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    StreamWriteBytes(stream, QByteArray(bytes, 4));
}

qint32 StreamReadInt(QIODevice& stream)
{
    return qFromLittleEndian<qint32>(StreamReadBytes(stream, 4).constData());
}

QString StreamFitString(const QString& text)
{
    if (text.size() <= StreamLongStringMaxChars)
        return text;
    qsizetype keep = StreamLongStringMaxChars;
    // Half a surrogate pair would be an invalid character on the other side.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    qWarning("print data: text of %lld characters cut to %lld", static_cast<long long>(text.size()),
             static_cast<long long>(keep));
    return text.left(keep);
}

void StreamWriteString(QIODevice& stream, const QString& text)
{
    const QString fitted = StreamFitString(text);
    const bool isLong = fitted.size() > StreamStringMaxChars;
    QByteArray bytes;
    bytes.reserve(3 + fitted.size() * 2);
    if (isLong) {
        bytes.append(static_cast<char>(StreamLongStringMark));
        char count[2];
        qToLittleEndian(static_cast<quint16>(fitted.size()), count);
        bytes.append(count, 2);
    } else {
        bytes.append(static_cast<char>(fitted.size() * 2));
    }
    for (const QChar c : fitted) {
        char unit[2];
        qToLittleEndian(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    StreamWriteBytes(stream, bytes);
}

QString StreamReadString(QIODevice& stream)
{
    const QByteArray head = StreamReadBytes(stream, 1);
    int count = static_cast<unsigned char>(head.at(0));
    if (count == StreamLongStringMark)
        count = 2 * StreamReadWord(stream);
    const QByteArray bytes = StreamReadBytes(stream, count);
    // An odd count cannot come from a writer of ours; the lone last byte is
    // read past so that the next field still starts in the right place.
    QString text;
    text.reserve(count / 2);
    for (int i = 0; i + 1 < count; i += 2)
        text.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + i)));
    return text;
}
