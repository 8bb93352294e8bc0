/*
 * Picks a text that identifies the machine's disk by walking the block device entries in name
 * order and letting the first one that passes the filters decide. Its facts come from small sysfs
 * files and from one udev record, found through the device number. A file that cannot be opened
 * counts as an empty fact, so the search moves on to the next source.
 */
#include "qmHardDiskInfo.h"

#include <QDir>
#include <QFile>

namespace {

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Attribute files end in a line break; trimming it is what lets "removable" compare equal to
    // "1".
    return QString::fromUtf8(file.read(4096)).trimmed();
}

bool isVirtual(const QString& name)
{
    static const char* const prefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "nbd", "fd"};
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// One E: property of the disk's udev record, or empty.
QString udevProperty(const QString& record, const QString& key)
{
    // The equals sign belongs to the prefix, so asking for ID_SERIAL does not match an
    // ID_SERIAL_SHORT line.
    const QString prefix = QStringLiteral("E:") + key + QLatin1Char('=');
    for (const QStringView line : QStringView(record).split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toString();
    }
    return {};
}

} // namespace

QString GetFirstDiskSerial(const TqmDiskRoots& roots)
{
    const QDir block(roots.sysBlockDir);
    const QStringList names =
        block.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (isVirtual(name) || readTrimmed(block.filePath(name + "/removable")) == "1")
            continue;
        // The first physical disk alone decides, as a disk query would.
        const QString dev = readTrimmed(block.filePath(name + "/dev"));
        QString record;
        if (!dev.isEmpty()) {
            // A dev text of "8:0" leads to the record file "b8:0".
            QFile file(QDir(roots.udevDataDir).filePath(QLatin1Char('b') + dev));
            if (file.open(QIODevice::ReadOnly))
                record = QString::fromUtf8(file.readAll());
        }
        // Order is preference: both sources of serials come before either model.
        const QString candidates[] = {
            readTrimmed(block.filePath(name + "/device/serial")),
            readTrimmed(block.filePath(name + "/serial")),
            udevProperty(record, QStringLiteral("ID_SERIAL_SHORT")),
            udevProperty(record, QStringLiteral("ID_SERIAL")),
            readTrimmed(block.filePath(name + "/device/model")),
            udevProperty(record, QStringLiteral("ID_MODEL")),
        };
        for (const QString& candidate : candidates) {
            if (!candidate.isEmpty())
                return candidate;
        }
        return {};
    }
    return {};
}
