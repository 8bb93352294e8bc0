#include "qmException.h"
#include "qmZipArchive.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

namespace {

constexpr qint64 kSmallBlock = 64 * 1024;

// Bytes a deflater finds hard and easy in turn: runs of random bytes between
// runs of repeated text, of uneven lengths so they straddle block borders.
QByteArray mixedBytes(qint64 size)
{
    QRandomGenerator random(20260310);
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    const QByteArray text = QByteArrayLiteral("DiningBillLine 38.50 少辣 P123 NORMAL ");
    while (bytes.size() < size) {
        const qsizetype run = qsizetype(random.bounded(1000, 90000));
        if (random.bounded(2) == 0) {
            QByteArray noise(run, '\0');
            random.fillRange(reinterpret_cast<quint32*>(noise.data()), run / 4);
            bytes += noise;
        } else {
            bytes += text.repeated(run / text.size() + 1);
        }
    }
    bytes.truncate(qsizetype(size));
    return bytes;
}

QString writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return fileName;
}

QByteArray readFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A backup-like archive: a small entry the usual way, then the file packed in
// blocks.
TqmZipBlocks packInBlocks(const QString& zipFile, const QString& source, qint64 blockSize,
                          qint64* lastProgress = nullptr)
{
    TqmZipWriter zip(zipFile, true);
    zip.AddData(QStringLiteral("Mainifest.ini"), QByteArrayLiteral("[BackInfo]\n"));
    TqmZipBlocks blocks = zip.AddFileInBlocks(
        QStringLiteral("帐套.db"), source,
        [&](qint64 done) {
            if (lastProgress)
                *lastProgress = done;
        },
        blockSize);
    zip.Close();
    return blocks;
}

struct BlockCase {
    const char* What;
    qint64 Size;
    qint64 BlockSize;
    qsizetype Blocks;
};

class ZipBlocksTest : public ::testing::TestWithParam<BlockCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(ZipBlocksTest, AFilePackedInBlocksReadsBackByteExactEveryWay)
{
    const BlockCase c = GetParam();
    const QByteArray bytes = mixedBytes(c.Size);
    const QString source = writeFile(m_dir.filePath("book.db"), bytes);
    const QString zipFile = m_dir.filePath("backup.zip");
    qint64 progress = -1;
    const TqmZipBlocks blocks = packInBlocks(zipFile, source, c.BlockSize, &progress);
    EXPECT_EQ(blocks.Packed.size(), c.Blocks);
    EXPECT_EQ(blocks.Size, c.Size);
    EXPECT_EQ(progress, c.Size);

    {
        TqmZipReader zip(zipFile);
        EXPECT_NO_THROW(zip.Verify({blocks}));
        // The plain check reads it as one deflate stream.
        EXPECT_NO_THROW(zip.Verify());
        EXPECT_TRUE(zip.Read(QStringLiteral("帐套.db")) == bytes);
        zip.Extract(QStringLiteral("帐套.db"), m_dir.filePath("out.db"));
        EXPECT_TRUE(readFile(m_dir.filePath("out.db")) == bytes);
    }

    // Any unzip program reads it.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzip.isEmpty()) {
        QProcess p;
        p.start(unzip, {QStringLiteral("-t"), zipFile});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
}

// A file packed while it is written, as a backup packs the book's copy: the
// blocks told final are packed early, the first one is written again at the
// end. Whatever the writer did after it told (changed a block it said would
// stay, or began anew), the entry holds the file as it ends.
TEST(ZipBlocksCheckTest, AFilePackedWhileItIsWrittenHoldsItAsItEnds)
{
    constexpr qint64 kBlock = 1 << 20;
    const qint64 size = 6 * kBlock + 5000;
    const QByteArray bytes = mixedBytes(size);
    enum class After { AsTold, ABlockChanged, BeganAnew };
    for (const After after : {After::AsTold, After::ABlockChanged, After::BeganAnew}) {
        SCOPED_TRACE(int(after));
        QTemporaryDir dir;
        const QString source = dir.filePath("book.db");
        TqmZipPrepacker prepacker;
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The first block is written again at the end.
            file.write(QByteArray(kBlock, 'x'));
            for (qint64 at = kBlock; at < size; at += kBlock) {
                file.write(bytes.mid(qsizetype(at), qsizetype(kBlock)));
                file.flush();
                prepacker.Written(source, file.pos());
            }
            // Blocks 1 to 5 are whole and told; the last is packed at the end.
            ASSERT_TRUE(QTest::qWaitFor([&] { return prepacker.PackedBlocks() == 5; }, 60000));
            if (after == After::ABlockChanged) {
                file.seek(2 * kBlock + 10);
                file.write("changed");
            }
            if (after == After::BeganAnew)
                prepacker.Written(source, -1);
            file.seek(0);
            file.write(bytes.left(qsizetype(kBlock)));
        }
        QByteArray expected = bytes;
        if (after == After::ABlockChanged)
            expected.replace(qsizetype(2 * kBlock + 10), 7, "changed");
        const QString zipFile = dir.filePath("backup.zip");
        TqmZipBlocks blocks;
        {
            TqmZipWriter zip(zipFile, true);
            blocks = zip.AddFileInBlocks(QStringLiteral("帐套.db"), source, {}, 0, &prepacker);
            zip.Close();
        }
        TqmZipReader zip(zipFile);
        EXPECT_NO_THROW(zip.Verify({blocks}));
        EXPECT_TRUE(zip.Read(QStringLiteral("帐套.db")) == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZipBlocksTest,
                         ::testing::Values(BlockCase{"Empty", 0, kSmallBlock, 1},
                                           BlockCase{"OneBlock", kSmallBlock, kSmallBlock, 1},
                                           BlockCase{"OneBlockAndAByte", kSmallBlock + 1,
                                                     kSmallBlock, 2},
                                           BlockCase{"TenMiBInUsualBlocks", 10 << 20, 0, 10}),
                         [](const ::testing::TestParamInfo<BlockCase>& c) { return c.param.What; });

TEST(ZipBlocksCheckTest, AByteChangedAfterWritingIsRefusedInAFileAndOnADevice)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir.filePath("book.db"), mixedBytes(4 << 20));
    const QString good = dir.filePath("good.zip");
    const TqmZipBlocks blocks = packInBlocks(good, source, kSmallBlock);
    QByteArray zipBytes = readFile(good);
    {
        QBuffer device(&zipBytes);
        device.open(QIODevice::ReadOnly);
        TqmZipReader zip(&device);
        EXPECT_NO_THROW(zip.Verify({blocks}));
    }
    // The entry's data fills nearly all the archive: its middle, a quarter
    // and three quarters in, each in a block of its own.
    for (const double at : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(at);
        QByteArray changed = zipBytes;
        changed[qsizetype(changed.size() * at)] ^= 0x10;
        const QString bad = writeFile(dir.filePath("bad.zip"), changed);
        {
            TqmZipReader zip(bad);
            EXPECT_THROW(zip.Verify({blocks}), TqmException);
        }
        QBuffer device(&changed);
        device.open(QIODevice::ReadOnly);
        TqmZipReader zip(&device);
        EXPECT_THROW(zip.Verify({blocks}), TqmException);
    }
}

TEST(ZipBlocksCheckTest, AnArchiveThatCannotBeWrittenFailsItsEntry)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const QString source = writeFile(dir.filePath("book.db"), mixedBytes(4 << 20));
    try {
        TqmZipWriter zip(QStringLiteral("/dev/full"), true);
        zip.AddFileInBlocks(QStringLiteral("帐套.db"), source, {}, kSmallBlock);
        zip.Close();
        FAIL() << "a full disk took the archive";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("写压缩文件 /dev/full 失败：帐套.db"));
    }
}

// Unpacking an entry packed in blocks runs from every place that looks like
// the end of a block. Bytes that only look so (stored as they are inside
// blocks of noise that does not pack), an entry of one deflate stream whose
// flushes are real but whose blocks refer back past them, and a damaged
// entry: each unpacks byte-exact or is refused, and nothing damaged stays.
QByteArray noiseWithFlushLookalikes(qint64 size)
{
    QByteArray bytes(qsizetype(size), '\0');
    QRandomGenerator random(20261214);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    // Once in every block (a second one would be packed as a reference to
    // the first), the four bytes a sync flush ends with.
    for (qsizetype at = 1000; at + 4 <= bytes.size(); at += kSmallBlock + 37)
        bytes.replace(at, 4, QByteArray::fromHex("0000ffff"));
    return bytes;
}

// One raw deflate stream flushed every 64 KiB: its blocks end as those of
// AddFileInBlocks do, but each may refer back into the one before.
QString zipOfOneFlushedStream(const QString& zipFile, const QByteArray& bytes)
{
    QByteArray packed(qsizetype(compressBound(uLong(bytes.size())) + 4096), Qt::Uninitialized);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    for (qsizetype at = 0; at < bytes.size(); at += kSmallBlock) {
        const qsizetype n = qMin<qsizetype>(kSmallBlock, bytes.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData() + at));
        z.avail_in = uInt(n);
        deflate(&z, at + n < bytes.size() ? Z_SYNC_FLUSH : Z_FINISH);
    }
    packed.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    QFile file(zipFile);
    QuaZip zip(&file);
    zip.setZip64Enabled(true);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    QuaZipNewInfo info(QStringLiteral("帐套.db"));
    info.uncompressedSize = quint64(bytes.size());
    const auto crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    QuaZipFile entry(&zip);
    EXPECT_TRUE(
        entry.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, Z_BEST_SPEED, true));
    entry.write(packed);
    entry.close();
    zip.close();
    return zipFile;
}

TEST(ZipRunsTest, BytesThatLookLikeABlocksEndStillUnpackByteExact)
{
    QTemporaryDir dir;
    const QByteArray bytes = noiseWithFlushLookalikes(3 << 20);
    const QString zipFile = dir.filePath("noise.zip");
    packInBlocks(zipFile, writeFile(dir.filePath("noise.db"), bytes), kSmallBlock);
    // The look-alikes reach the packed data as they are.
    const qsizetype blocks = bytes.size() / kSmallBlock;
    EXPECT_GT(readFile(zipFile).count(QByteArray::fromHex("0000ffff")), blocks * 2 - 4);
    TqmZipReader zip(zipFile);
    qint64 progress = 0;
    zip.Extract(QStringLiteral("帐套.db"), dir.filePath("out.db"),
                [&](qint64 done) { progress = done; });
    EXPECT_TRUE(readFile(dir.filePath("out.db")) == bytes);
    EXPECT_EQ(progress, bytes.size());
}

TEST(ZipRunsTest, OneStreamWhoseBlocksReferBackUnpacksByteExact)
{
    QTemporaryDir dir;
    const QByteArray bytes = mixedBytes(3 << 20);
    TqmZipReader zip(zipOfOneFlushedStream(dir.filePath("stream.zip"), bytes));
    zip.Extract(QStringLiteral("帐套.db"), dir.filePath("out.db"));
    EXPECT_TRUE(readFile(dir.filePath("out.db")) == bytes);
}

TEST(ZipRunsTest, ADamagedEntryIsRefusedAndItsFileRemoved)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.zip");
    packInBlocks(good, writeFile(dir.filePath("book.db"), mixedBytes(4 << 20)), kSmallBlock);
    const QByteArray zipBytes = readFile(good);
    for (const double at : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(at);
        QByteArray changed = zipBytes;
        changed[qsizetype(changed.size() * at)] ^= 0x10;
        TqmZipReader zip(writeFile(dir.filePath("bad.zip"), changed));
        EXPECT_THROW(zip.Extract(QStringLiteral("帐套.db"), dir.filePath("out.db")), TqmException);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.db")));
    }
}

} // namespace
