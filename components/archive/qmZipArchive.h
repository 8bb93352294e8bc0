#pragma once
// Zip archives: the .xlsx workbooks and the backups of books. A thin layer
// over QuaZip, so callers never see the zip library, and one place that
// decides how entries are written, read and checked.
//
// Files are streamed in blocks, never held whole: a book's backup may be
// larger than the memory of the station that makes it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;
class QuaZip;

// Bytes of the current entry done so far; called after every block.
using TqmZipBytesDone = std::function<void(qint64 done)>;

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
    // Writes the central directory; raises when the archive is not whole.
    void Close();

private:
    void fail(const QString& why) const;

    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<QuaZip> m_zip;
    QString m_name;
};

class TqmZipReader {
public:
    // Opens the archive; raises TqmException when it is no zip archive.
    explicit TqmZipReader(const QString& fileName);
    explicit TqmZipReader(QIODevice* device);
    ~TqmZipReader();
    TqmZipReader(const TqmZipReader&) = delete;
    TqmZipReader& operator=(const TqmZipReader&) = delete;

    // The names of the entries, as stored.
    const QStringList& EntryNames() const { return m_names; }
    bool HasEntry(const QString& name) const { return m_names.contains(name); }
    // The whole content of an entry; raises when it is missing, cannot be
    // unpacked or fails its checksum.
    QByteArray Read(const QString& name);
    // Unpacks an entry into a file (replaced); the file is removed again when
    // the entry fails its checksum, and the call raises.
    void Extract(const QString& name, const QString& fileName,
                 const TqmZipBytesDone& progress = {});
    // Reads every entry through and checks its checksum; raises at the first
    // one that fails.
    void Verify();

    // Whether an entry name may be unpacked as a bare file of a folder: not
    // empty, no folder part, no "..", no drive or absolute path.
    static bool IsBareFileName(const QString& name);

private:
    void fail(const QString& why) const;
    void pump(const QString& name, QIODevice* to, const TqmZipBytesDone& progress);

    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<QuaZip> m_zip;
    QString m_name;
    QStringList m_names;
};
