/*
 * Checks which text GetFirstDiskSerial picks to identify a machine's first disk. Each case writes
 * small made-up block device and udev folders below a temporary root and hands their paths over in
 * TqmDiskRoots, so the result does not depend on the hardware. The last test calls the function
 * without roots and so reads the real machine.
 */
#include "AppEnvTestUtil.h"
#include "qmHardDiskInfo.h"

#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(HardDiskInfoTest, FirstDiskSerialElseModel)
{
    struct Case {
        const char* name;
        // Files under the made-up /sys/block and udev folders.
        QMap<QString, QByteArray> sys;
        // A key is the letter b plus the device number from the disk's dev file: sda/dev with 8:0
        // leads to b8:0.
        QMap<QString, QByteArray> udev;
        QString expected;
    };
    // Holds all three udev values at once, so the expected ABC123 shows that the short serial goes
    // before the full one and the model.
    const QByteArray udevRecord = "S:disk/by-id/ata-Model_X_ABC123\n"
                                  "E:ID_MODEL=Model_X\n"
                                  "E:ID_SERIAL=Model_X_ABC123\n"
                                  "E:ID_SERIAL_SHORT=ABC123\n";
    // A serial from sysfs wins, then one from udev, and a model is used only when there is no
    // serial. Disks go by name after virtual and removable ones are left out, and the first one
    // left decides alone: when sda has only a blank serial the answer is empty, even though sdb
    // has one.
    const Case cases[] = {
        {"sysfs serial",
         {{"sda/dev", "8:0"},
          {"sda/removable", "0"},
          {"sda/device/serial", " S3Z1NB0K \n"},
          {"sda/device/model", "SSD"}},
         {},
         "S3Z1NB0K"},
        {"sysfs model", {{"sda/device/model", "  WDC WD10EZEX  \n"}}, {}, "WDC WD10EZEX"},
        {"virtio serial", {{"vda/serial", "overlayblk\n"}}, {}, "overlayblk"},
        {"udev short serial", {{"sda/dev", "8:0\n"}}, {{"b8:0", udevRecord}}, "ABC123"},
        {"udev serial",
         {{"sda/dev", "8:0"}},
         {{"b8:0", "E:ID_SERIAL=Model_X_ABC123\n"}},
         "Model_X_ABC123"},
        {"udev model", {{"sda/dev", "8:0"}}, {{"b8:0", "E:ID_MODEL=Model_X\n"}}, "Model_X"},
        {"sysfs serial before udev",
         {{"sda/dev", "8:0"}, {"sda/device/serial", "SYS"}},
         {{"b8:0", udevRecord}},
         "SYS"},
        {"sysfs model after udev serial",
         {{"sda/dev", "8:0"}, {"sda/device/model", "SYSMODEL"}},
         {{"b8:0", udevRecord}},
         "ABC123"},
        {"by name: nvme before sd",
         {{"nvme0n1/device/serial", "NV123"}, {"sda/device/serial", "SDA1"}},
         {},
         "NV123"},
        {"virtual devices skipped",
         {{"loop0/dev", "7:0"},
          {"dm-0/serial", "DM"},
          {"md0/device/model", "MD"},
          {"ram0/dev", "1:0"},
          {"sr0/device/model", "DVD"},
          {"zram0/dev", "252:0"},
          {"sdb/device/serial", "REAL"}},
         {{"b7:0", udevRecord}},
         "REAL"},
        {"removable skipped",
         {{"sda/removable", "1"}, {"sda/device/serial", "USB"}, {"sdb/device/serial", "INT"}},
         {},
         "INT"},
        {"silent first disk decides",
         {{"sda/dev", "8:0"}, {"sda/device/serial", "  \n"}, {"sdb/device/serial", "B"}},
         {},
         ""},
        {"only virtual devices", {{"loop0/dev", "7:0"}, {"zram0/dev", "252:0"}}, {}, ""},
        {"no block devices", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case keeps files of the previous one from being found. Where a
        // case lists no files, the folders do not even exist, and the answer must still be an
        // empty text.
        QTemporaryDir root;
        TqmDiskRoots roots{root.filePath("block"), root.filePath("udev")};
        for (auto it = c.sys.begin(); it != c.sys.end(); ++it)
            WriteBytes(roots.sysBlockDir + "/" + it.key(), it.value());
        for (auto it = c.udev.begin(); it != c.udev.end(); ++it)
            WriteBytes(roots.udevDataDir + "/" + it.key(), it.value());
        EXPECT_EQ(GetFirstDiskSerial(roots), c.expected);
    }
}

TEST(HardDiskInfoTest, ThisMachineAnswersWithoutRoot)
{
    // Whatever the machine has; the call must neither fail nor hang.
    const QString id = GetFirstDiskSerial();
    // An empty answer passes too, for machines whose disks tell nothing.
    EXPECT_EQ(id, id.trimmed());
}

} // namespace
