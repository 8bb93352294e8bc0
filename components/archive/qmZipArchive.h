#pragma once
// Zip archives: the .xlsx workbooks and the backups of books. A thin layer
// over QuaZip, so callers never see the zip library, and one place that
// decides how entries are written, read and checked.
//
// Files are streamed in blocks, never held whole: a book's backup may be
// larger than the memory of the station that makes it.
#include "qmException.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class QFile;
class QIODevice;
class QuaZip;

// Bytes of the current entry done so far; called after every block.
using TqmZipBytesDone = std::function<void(qint64 done)>;

// Where the blocks of an entry packed on several threads lie in its
// compressed data, and what each holds: what the check after writing needs to
// unpack the blocks apart, each on its own thread.
struct TqmZipBlocks {
    QString Entry;
    // Bytes of the file in each block; the last one may hold fewer.
    qint64 BlockSize = 0;
    // Bytes of the whole file.
    qint64 Size = 0;
    // Bytes of each block in the entry's compressed data, in order.
    QList<qint64> Packed;
    // CRC-32 of each block's bytes of the file.
    QList<quint32> Crc;
};

// Packs blocks of a file while another thread is still writing it, for
// TqmZipWriter::AddFileInBlocks to take once the file is whole. The writer
// tells how far the file stands as it will stay (Written); every whole block
// before that but the first is packed on the spot, on threads of the
// prepacker's own. The first block, which the writer may change until the
// end, and the last are packed with the rest later. At most `budget` bytes of
// packed blocks are held; blocks beyond them are packed later too.
class TqmZipPrepacker {
public:
    explicit TqmZipPrepacker(qint64 budget = qint64(64) << 20);
    ~TqmZipPrepacker();
    TqmZipPrepacker(const TqmZipPrepacker&) = delete;
    TqmZipPrepacker& operator=(const TqmZipPrepacker&) = delete;

    // The bytes of the file before `bytes` stay as they are, but its first
    // block; -1: bytes told before were written again, and nothing packed
    // counts. The first call names the file; another file spoils it all.
    void Written(const QString& fileName, qint64 bytes);
    // How many blocks are packed and held so far.
    int PackedBlocks() const;

private:
    friend class TqmZipWriter;
    struct State;
    std::unique_ptr<State> m_state;
};

class TqmZipWriter {
public:
    // How an entry is kept: deflated as small as reasonable, deflated fast
    // (large database files), or stored as it is (data that is compressed
    // already).
    enum class Packing { Default, Fast, Stored };

    // A new archive in the file (replaced when it exists) or on the device.
    // zip64 lets entries and archives pass 4 GiB; spreadsheet programs expect
    // it off. Raises TqmException when the archive cannot be made.
    explicit TqmZipWriter(const QString& fileName, bool zip64 = false);
    explicit TqmZipWriter(QIODevice* device, bool zip64 = false);
    ~TqmZipWriter();
    TqmZipWriter(const TqmZipWriter&) = delete;
    TqmZipWriter& operator=(const TqmZipWriter&) = delete;

    // One entry from bytes or from a file. A time stamp that is not valid
    // gives a fixed one, so the same content always gives the same bytes.
    void AddData(const QString& name, const QByteArray& bytes, Packing packing = Packing::Default,
                 const QDateTime& stamp = QDateTime());
    void AddFile(const QString& name, const QString& fileName, Packing packing = Packing::Default,
                 const TqmZipBytesDone& progress = {});
    // A large file packed fast on every core (as Packing::Fast): it is cut
    // into blocks deflated each on its own and joined into one deflate
    // stream, so any unzip program reads the entry. Returns where the blocks
    // lie, for TqmZipReader::Verify. A block size of 0 takes the usual one
    // (1 MiB); none is larger than 64 MiB.
    // Blocks a prepacker packed of the same file while it was written are
    // taken as they are (the block size is then the usual one).
    TqmZipBlocks AddFileInBlocks(const QString& name, const QString& fileName,
                                 const TqmZipBytesDone& progress = {}, qint64 blockSize = 0,
                                 TqmZipPrepacker* prepacked = nullptr);
    // Writes the central directory; raises when the archive is not whole.
    void Close();

private:
    void fail(const QString& why) const;

    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<QuaZip> m_zip;
    QString m_name;
};

// An archive refused for what its directory declares (more entries than
// allowed, packed data larger than the file), before anything is unpacked.
class TqmZipRefusedException : public TqmException {
public:
    using TqmException::TqmException;
};

class TqmZipReader {
public:
    // The most entries an archive may hold unless the caller says fewer: a
    // workbook holds a few dozen.
    static constexpr int kMaxEntries = 10000;

    // Opens the archive; raises TqmException when it is no zip archive, and
    // TqmZipRefusedException when its directory declares more than maxEntries
    // entries (looked at before a single one is listed) or entries whose
    // packed data together is larger than the archive itself.
    explicit TqmZipReader(const QString& fileName, int maxEntries = kMaxEntries);
    explicit TqmZipReader(QIODevice* device, int maxEntries = kMaxEntries);
    ~TqmZipReader();
    TqmZipReader(const TqmZipReader&) = delete;
    TqmZipReader& operator=(const TqmZipReader&) = delete;

    // The names of the entries, as stored.
    const QStringList& EntryNames() const { return m_names; }
    bool HasEntry(const QString& name) const { return m_names.contains(name); }
    // The size an entry declares for its content, and for its packed data, as
    // the central directory gives them; -1 for an entry that is not there.
    // Nothing is unpacked to learn them, and no entry unpacks to more than
    // it declares.
    qint64 EntrySize(const QString& name) const { return m_sizes.value(name, {-1, -1}).first; }
    qint64 EntryPackedSize(const QString& name) const
    {
        return m_sizes.value(name, {-1, -1}).second;
    }
    // The bytes of the archive itself: no entry's packed data, nor all of
    // them together, is larger.
    qint64 ArchiveSize() const { return m_archiveSize; }
    // The whole content of an entry; raises when it is missing, cannot be
    // unpacked or fails its checksum.
    QByteArray Read(const QString& name);
    // Unpacks an entry into a file (replaced); the file is removed again when
    // the entry fails its checksum, and the call raises. An entry written by
    // TqmZipWriter::AddFileInBlocks unpacks on every core, its blocks found
    // by the sync flushes that end them, written in order.
    void Extract(const QString& name, const QString& fileName,
                 const TqmZipBytesDone& progress = {});
    // Reads every entry through and checks its checksum; raises at the first
    // one that fails. Entries written by TqmZipWriter::AddFileInBlocks may be
    // named with their blocks: their compressed data is read back and
    // unpacked block by block on every core, each block checked for its
    // length and checksum and the whole entry against the central directory.
    void Verify(const QList<TqmZipBlocks>& packed = {});

    // Whether an entry name may be unpacked as a bare file of a folder: not
    // empty, no folder part, no "..", no drive or absolute path.
    static bool IsBareFileName(const QString& name);

private:
    void fail(const QString& why) const;
    void readDirectory(QIODevice* device, int maxEntries);
    void pump(const QString& name, QIODevice* to, const TqmZipBytesDone& progress);
    void checkBlocks(const TqmZipBlocks& blocks);
    bool extractInRuns(const QString& name, QFile& out, const TqmZipBytesDone& progress);

    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<QuaZip> m_zip;
    QString m_name;
    QStringList m_names;
    QHash<QString, std::pair<qint64, qint64>> m_sizes;
    qint64 m_archiveSize = 0;
};
