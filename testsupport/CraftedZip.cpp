/*
 * Builds a zip archive in memory from its raw records, and alters one size field in an existing
 * archive. WriteZipOfEmptyEntries grows the local headers and the central directory side by side,
 * joins them, and closes with the end records. DeclarePackedSize walks the central directory
 * records of a file and overwrites the packed size in place, so no offset in the archive moves.
 */
#include "CraftedZip.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace {

// The put functions write the low byte first on any machine, as zip requires: put32 of 0x04034b50
// gives the bytes 50 4b 03 04, which begin with "PK".
void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

} // namespace

bool WriteZipOfEmptyEntries(const QString& path, int count)
{
    QByteArray data;
    QByteArray directory;
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            QStringLiteral("f%1").arg(i + 1, 7, 10, QLatin1Char('0')).toLatin1();
        // Taken before the header is appended, because the directory record must point at the
        // header's first byte. A header with its 8-character name takes 30 + 8 = 38 bytes, so the
        // third entry starts at 76.
        const quint32 offset = quint32(data.size());
        put32(data, 0x04034b50);
        put16(data, 20);   // version needed
        put16(data, 0);    // flags
        put16(data, 0);    // stored
        put16(data, 0);    // time
        put16(data, 0x21); // date: 1980-01-01
        put32(data, 0);    // CRC-32 of nothing
        put32(data, 0);    // packed
        put32(data, 0);    // unpacked
        put16(data, quint16(name.size()));
        put16(data, 0);
        data.append(name);

        put32(directory, 0x02014b50);
        put16(directory, 20); // made by
        put16(directory, 20); // needed
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, 0);
        put16(directory, quint16(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory.append(name);
    }
    const quint64 directoryAt = quint64(data.size());
    data.append(directory);
    // 65535 entries still get the plain end record alone; 65536 would wrap to 0 in its 16-bit
    // count, so 0xFFFF goes there and the real count into the zip64 record.
    const bool zip64 = count > 0xFFFF;
    if (zip64) {
        const quint64 recordAt = quint64(data.size());
        put32(data, 0x06064b50);
        // Two 2-byte versions, two 4-byte disk numbers and four 8-byte values: 4 + 8 + 32 = 44. A
        // field added below must be counted here too.
        put64(data, 44); // bytes of the record after this field
        put16(data, 45);
        put16(data, 45);
        put32(data, 0);
        put32(data, 0);
        put64(data, quint64(count));
        put64(data, quint64(count));
        put64(data, quint64(directory.size()));
        put64(data, directoryAt);
        // The locator, which leads a reader from the end of the file back to the zip64 record at
        // recordAt.
        put32(data, 0x07064b50);
        put32(data, 0);
        put64(data, recordAt);
        put32(data, 1);
    }
    put32(data, 0x06054b50);
    put16(data, 0);
    put16(data, 0);
    put16(data, zip64 ? 0xFFFF : quint16(count));
    put16(data, zip64 ? 0xFFFF : quint16(count));
    // Size and offset keep their real values even with zip64: 65536 entries give a directory of
    // 3538944 bytes at offset 2490368, well within 32 bits.
    put32(data, quint32(directory.size()));
    put32(data, quint32(directoryAt));
    put16(data, 0);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(data) == data.size() && file.flush();
}

bool DeclarePackedSize(const QString& path, const QString& entry, quint32 packed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const QByteArray name = entry.toUtf8();
    const QByteArray signature("PK\x01\x02", 4);
    // 46 is the fixed part of a directory record, which must lie wholly in the file before its
    // fields are read. The name follows it, and the first record whose name matches byte for byte
    // decides the result.
    for (qsizetype at = data.indexOf(signature); at >= 0 && at + 46 <= data.size();
         at = data.indexOf(signature, at + 4)) {
        const quint16 nameLength = qFromLittleEndian<quint16>(data.constData() + at + 28);
        if (data.mid(at + 46, nameLength) != name)
            continue;
        // All ones in the 32-bit field means the size is kept in the zip64 extra field; any other
        // value is replaced right here.
        if (qFromLittleEndian<quint32>(data.constData() + at + 20) != 0xFFFFFFFFu) {
            qToLittleEndian(packed, data.data() + at + 20);
            // readAll left the position at the end, hence the seek. The data keeps its length, so
            // writing it over the old content leaves no remainder.
            return file.seek(0) && file.write(data) == data.size() && file.flush();
        }
        // The size lies in the zip64 field of the extra data, after the
        // unpacked size when that is there too.
        const bool bigSize = qFromLittleEndian<quint32>(data.constData() + at + 24) == 0xFFFFFFFFu;
        const quint16 extraLength = qFromLittleEndian<quint16>(data.constData() + at + 30);
        qsizetype extra = at + 46 + nameLength;
        const qsizetype end = extra + extraLength;
        // Each extra field is a 2-byte id, a 2-byte length and that many bytes of content; other
        // ids are stepped over.
        while (extra + 4 <= end) {
            const quint16 id = qFromLittleEndian<quint16>(data.constData() + extra);
            const quint16 length = qFromLittleEndian<quint16>(data.constData() + extra + 2);
            if (id == 0x0001) {
                // With both sizes present the packed one starts 8 bytes into the content, so the
                // field needs a length of at least 16; alone it needs 8. A shorter field returns
                // false with the file unchanged.
                const qsizetype field = extra + 4 + (bigSize ? 8 : 0);
                if (field + 8 > extra + 4 + length)
                    return false;
                qToLittleEndian(quint64(packed), data.data() + field);
                return file.seek(0) && file.write(data) == data.size() && file.flush();
            }
            extra += 4 + length;
        }
        return false;
    }
    return false;
}
