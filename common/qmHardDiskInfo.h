#pragma once
// The identity of this machine's first physical disk, read without root from
// what the kernel and udev publish.
#include <QString>

// Where the disk facts are read; tests point these at a made-up tree.
struct TqmDiskRoots {
    // One entry per block device: <name>/dev ("major:minor"), <name>/removable,
    // <name>/serial, <name>/device/serial, <name>/device/model.
    QString sysBlockDir = QStringLiteral("/sys/block");
    // udev's database: b<major>:<minor> files with "E:ID_SERIAL_SHORT=..." lines.
    QString udevDataDir = QStringLiteral("/run/udev/data");
};

// The serial number of the first physical disk, else its model, trimmed. The
// first disk is the first block device by name that is neither virtual (loop,
// ram, zram, device-mapper, software RAID, optical, network) nor removable.
// Empty when there is no such disk or it tells neither.
QString GetFirstDiskSerial(const TqmDiskRoots& roots = TqmDiskRoots());
