#include "qmZipArchive.h"

#include "qmDiskFull.h"
#include "qmException.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <map>
#include <memory>
#include <mutex>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <thread>
#include <unzip.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

// Files move through in blocks of this size.
constexpr qint64 kBlock = 1 << 20;

// A file packed on several threads is cut into blocks of this size. Each
// block starts without the 32 KiB its deflater would otherwise remember, so
// the loss grows as blocks shrink (a few tenths of a percent at 1 MiB); each
// thread holds the block it reads and two packed ones may wait for their
// turn to be written, so memory grows as blocks grow (at most 3 MiB a
// thread at 1 MiB). At
// the fast deflater's level a block is a millisecond or so of work: small enough
// that the last blocks leave no thread idle for long.
constexpr qint64 kParallelBlock = 1 << 20;
constexpr qint64 kLargestBlock = 64 << 20;

// The deflate stream of a zip entry: raw, no zlib header.
constexpr int kRawDeflate = -MAX_WBITS;

// The CRC-32 of zip entries (zlib's crc32), continued over n more bytes by
// the storage library's routine, which folds the bytes with the processor's
// carry-less multiply: several times zlib's speed, and a backup sums every
// byte of the book twice (packed, and unpacked again by the check).
quint32 crcOf(quint32 crc, const void* bytes, size_t n)
{
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(bytes), n);
}

QString displayName(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("(内存)") : QDir::toNativeSeparators(fileName);
}

// Jobs run on every core while the calling thread hands them in and takes
// their results back in the order it handed them in. At most two a thread are
// out at a time, so the memory they hold stays bounded whatever the size of
// the file. An error a job raises is raised again where its result is taken;
// jobs not yet started when the work is dropped are never run.
template <typename Result>
class OrderedWork {
public:
    OrderedWork()
    {
        const int threads = qMax(1, QThread::idealThreadCount());
        m_window = 2 * size_t(threads);
        try {
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { run(); });
        } catch (...) {
            // The threads that did start end before the error goes on.
            stop();
            throw;
        }
    }
    ~OrderedWork() { stop(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    bool Full() const { return m_out.size() >= m_window; }
    bool Empty() const { return m_out.empty(); }

    void Push(std::function<Result()> job)
    {
        auto slot = std::make_shared<Slot>();
        slot->Job = std::move(job);
        m_out.push_back(slot);
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(slot);
        }
        m_wake.notify_one();
    }

    // The result of the oldest job handed in.
    Result Take()
    {
        const std::shared_ptr<Slot> slot = m_out.front();
        m_out.pop_front();
        {
            std::unique_lock lock(m_mutex);
            m_done.wait(lock, [&] { return slot->Done; });
        }
        if (slot->Error)
            std::rethrow_exception(slot->Error);
        return std::move(slot->Value);
    }

private:
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    struct Slot {
        std::function<Result()> Job;
        Result Value{};
        std::exception_ptr Error;
        bool Done = false;
    };

    void run()
    {
        for (;;) {
            std::shared_ptr<Slot> slot;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                slot = m_queue.front();
                m_queue.pop_front();
            }
            try {
                slot->Value = slot->Job();
            } catch (...) {
                slot->Error = std::current_exception();
            }
            slot->Job = nullptr;
            {
                const std::lock_guard lock(m_mutex);
                slot->Done = true;
            }
            m_done.notify_all();
        }
    }

    size_t m_window = 2;
    std::deque<std::shared_ptr<Slot>> m_out;
    std::deque<std::shared_ptr<Slot>> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace

// One block of a file, read and deflated on a stream of its own. Every block
// but the last ends with a sync flush: the stream stops byte-aligned without
// ending, and as no block refers back into the one before it, the blocks
// joined are one deflate stream that the last block ends. (Outside the
// unnamed namespace: the prepacker's state, a class of the header, holds
// them.)
struct TqmZipPackedBlock {
    QByteArray Data;
    quint32 Crc = 0;
    qint64 Size = 0;
    // Why the block could not be packed, as the entry's error says it.
    QString Error;
};

namespace {

using PackedBlock = TqmZipPackedBlock;

PackedBlock packBlock(const QString& fileName, const QString& entry, qint64 offset, qint64 size,
                      bool last)
{
    PackedBlock block;
    block.Size = size;
    // Each thread reads into a buffer it keeps, so the file's bytes never
    // cost fresh memory.
    thread_local std::vector<char> bytes;
    thread_local std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    bytes.resize(size_t(size));
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly) || !source.seek(offset) ||
        source.read(bytes.data(), size) != size) {
        block.Error = QStringLiteral("不能读取 %1").arg(QDir::toNativeSeparators(fileName));
        return block;
    }
    auto* in = reinterpret_cast<uint8_t*>(bytes.data());
    block.Crc = crcOf(0, in, size_t(size));
    // The fast deflater of the storage library: two to three times zlib's
    // fastest level for a tenth or so more bytes, the same deflate format.
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = uint32_t(levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.flush = SYNC_FLUSH;
    stream.end_of_stream = last ? 1 : 0;
    stream.next_in = in;
    stream.avail_in = uint32_t(size);
    // Data that does not pack is stored: a few bytes a stored block more.
    block.Data.resize(qsizetype(size + size / 8 + 1024));
    stream.next_out = reinterpret_cast<uint8_t*>(block.Data.data());
    stream.avail_out = uint32_t(block.Data.size());
    for (;;) {
        const int code = isal_deflate(&stream);
        if (code != COMP_OK) {
            block.Error = QStringLiteral("压缩 %1 出错：isal %2").arg(entry).arg(code);
            break;
        }
        const bool done = stream.avail_in == 0 && stream.avail_out != 0 &&
                          (!last || stream.internal_state.state == ZSTATE_END);
        if (done)
            break;
        // Out of room: more, and on.
        const qsizetype used = block.Data.size() - qsizetype(stream.avail_out);
        block.Data.resize(block.Data.size() * 2);
        stream.next_out = reinterpret_cast<uint8_t*>(block.Data.data()) + used;
        stream.avail_out = uint32_t(block.Data.size() - used);
    }
    block.Data.resize(block.Data.size() - qsizetype(stream.avail_out));
    return block;
}

// A block packed while its file was still written, taken once the file is
// whole: its bytes are read and summed again, and a block whose bytes changed
// since (which the writer said they would not) is packed anew.
PackedBlock takeEarlyBlock(const PackedBlock& early, const QString& fileName, const QString& entry,
                           qint64 offset)
{
    thread_local std::vector<char> bytes;
    bytes.resize(size_t(early.Size));
    QFile source(fileName);
    if (source.open(QIODevice::ReadOnly) && source.seek(offset) &&
        source.read(bytes.data(), early.Size) == early.Size &&
        crcOf(0, bytes.data(), size_t(early.Size)) == early.Crc)
        return early;
    return packBlock(fileName, entry, offset, early.Size, false);
}

// What unpacking one block on its own gave.
struct CheckedBlock {
    quint32 Crc = 0;
    qint64 Size = 0;
    QString Error;
};

// Inflates one block of an entry packed in blocks, from an empty window: a
// block that refers back past its start, ends the stream before the last
// block, does not end it as the last, or leaves bytes over is an error.
CheckedBlock inflateBlock(const char* packed, qint64 size, qint64 expected, bool last)
{
    CheckedBlock block;
    block.Crc = 0;
    thread_local std::vector<uint8_t> out(256 * 1024);
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(packed));
    state.avail_in = uint32_t(size);
    for (;;) {
        state.next_out = out.data();
        state.avail_out = uint32_t(out.size());
        const int code = isal_inflate(&state);
        const size_t got = out.size() - state.avail_out;
        block.Crc = crcOf(block.Crc, out.data(), got);
        block.Size += qint64(got);
        if (code != ISAL_DECOMP_OK) {
            block.Error = QStringLiteral("isal %1").arg(code);
            break;
        }
        // The stream's end, all it was given unpacked, or too much.
        if (state.block_state == ISAL_BLOCK_FINISH || state.avail_out != 0 || block.Size > expected)
            break;
    }
    // A block that ends the stream before the last, does not end it as the
    // last, or leaves whole bytes over is not what was written.
    const bool ended = state.block_state == ISAL_BLOCK_FINISH;
    if (block.Error.isEmpty() &&
        (ended != last || state.avail_in != 0 || (ended && state.read_in_length >= 8)))
        block.Error = QStringLiteral("数据块不完整");
    return block;
}

// The same, for a block read from the archive's file where it lies.
CheckedBlock inflateBlockOf(const QString& zipFile, qint64 at, qint64 size, qint64 expected,
                            bool last)
{
    thread_local std::vector<char> packed;
    packed.resize(size_t(size));
    QFile file(zipFile);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at) ||
        file.read(packed.data(), size) != size) {
        CheckedBlock block;
        block.Error = QStringLiteral("数据块不完整");
        return block;
    }
    return inflateBlock(packed.data(), size, expected, last);
}

// A stretch of an entry's deflate stream unpacked on a thread of its own,
// from a place where a block of the stream may start: the end of an empty
// stored block, the four bytes 00 00 FF FF that end every block but the last
// of an entry packed in blocks (a sync flush). The same bytes may lie inside
// a block by chance; then the stretch unpacks to nonsense or fails, and the
// stretch before it goes on past them.
struct InflatedRun {
    qint64 Start = 0;
    // Where it stopped, in the entry's packed data: after a sync flush, or at
    // the stream's end.
    qint64 End = 0;
    // It stopped there with every bit read and no error: its bytes are the
    // entry's from Start on, provided a block of the stream starts at Start.
    bool Whole = false;
    bool Final = false;
    QByteArray Data;
    quint32 Crc = 0;
};

// The end of an empty stored block: what a sync flush writes.
constexpr char kSyncFlush[] = {'\0', '\0', '\xff', '\xff'};
constexpr qint64 kSyncFlushSize = 4;

// Where the four bytes of the first sync flush in [from, end) start, or end.
const char* findSyncFlush(const char* from, const char* end)
{
    const void* at = ::memmem(from, size_t(end - from), kSyncFlush, kSyncFlushSize);
    return at ? static_cast<const char*>(at) : end;
}

// A stretch that unpacks to more than this is no block of AddFileInBlocks's
// usual size: the entry is unpacked in one stream instead.
constexpr qint64 kLargestRun = 4 * kParallelBlock;

// Packed data is read in pieces of this size to find the sync flushes.
constexpr qint64 kScanPiece = 1 << 20;

// The places after each sync flush in the packed data of an entry, found
// piece by piece.
class SyncFlushScanner {
public:
    SyncFlushScanner(const QString& zipFile, qint64 base, qint64 size)
        : m_file(zipFile)
        , m_base(base)
        , m_size(size)
    {
        m_ok = m_file.open(QIODevice::ReadOnly);
    }
    bool Ok() const { return m_ok; }
    // The next place, or -1 at the end of the data.
    qint64 Next()
    {
        while (m_found.empty() && m_ok && m_read < m_size)
            scanPiece();
        if (m_found.empty())
            return -1;
        const qint64 at = m_found.front();
        m_found.pop_front();
        return at;
    }

private:
    void scanPiece()
    {
        // The last bytes of the piece before, so a flush across the border
        // is found.
        const qint64 carried = qMin(m_read, kSyncFlushSize - 1);
        const qint64 bytes = qMin(kScanPiece, m_size - m_read);
        m_piece.resize(size_t(carried + bytes));
        if (!m_file.seek(m_base + m_read - carried) ||
            m_file.read(m_piece.data(), carried + bytes) != carried + bytes) {
            m_ok = false;
            return;
        }
        const char* begin = m_piece.data();
        const char* end = begin + m_piece.size();
        for (const char* at = begin;;) {
            at = findSyncFlush(at, end);
            if (at == end)
                break;
            const qint64 after = m_read - carried + (at - begin) + kSyncFlushSize;
            // Not the end of the data: nothing starts there.
            if (after < m_size)
                m_found.push_back(after);
            ++at;
        }
        m_read += bytes;
    }

    QFile m_file;
    qint64 m_base;
    qint64 m_size;
    qint64 m_read = 0;
    bool m_ok = false;
    std::vector<char> m_piece;
    std::deque<qint64> m_found;
};

// Inflates an entry's packed data from `start` on, from an empty window, to
// the first sync flush after which the stream is between blocks with every
// bit read, or to the stream's end. A stream that refers back past `start`
// fails: its blocks depend on one another and cannot be unpacked apart.
InflatedRun inflateRun(const QString& zipFile, qint64 base, qint64 size, qint64 start)
{
    InflatedRun run;
    run.Start = start;
    run.End = start;
    QFile file(zipFile);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(base + start))
        return run;
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    qint64 produced = 0;
    // Hands the inflater n bytes; false when it fails or unpacks too much.
    const auto feed = [&](const char* bytes, qint64 n) {
        state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes));
        state.avail_in = uint32_t(n);
        for (;;) {
            if (run.Data.size() - produced < 64 * 1024) {
                if (run.Data.size() > kLargestRun)
                    return false;
                run.Data.resize(run.Data.isEmpty() ? kParallelBlock + 64 * 1024
                                                   : run.Data.size() * 2);
            }
            const auto room = uint32_t(run.Data.size() - produced);
            state.next_out = reinterpret_cast<uint8_t*>(run.Data.data()) + produced;
            state.avail_out = room;
            const int code = isal_inflate(&state);
            produced += room - state.avail_out;
            if (code != ISAL_DECOMP_OK)
                return false;
            if (state.block_state == ISAL_BLOCK_FINISH ||
                (state.avail_in == 0 && state.avail_out != 0))
                return true;
        }
    };
    const auto finish = [&] {
        run.Data.resize(produced);
        run.Crc = crcOf(0, run.Data.data(), size_t(produced));
        return run;
    };
    // The inflater is handed the packed bytes up to a flush at a time, never
    // a piece cut anywhere else: cut inside a block, ISA-L keeps the rest of
    // the block aside and may not stand between blocks at the next flush.
    thread_local std::vector<char> pending;
    pending.clear();
    qint64 at = start;   // packed offset of pending's first byte
    qint64 read = start; // packed bytes read so far
    size_t searched = 0; // pending's bytes searched for a flush already
    while (read < size || !pending.empty()) {
        const char* begin = pending.data();
        const char* end = begin + pending.size();
        const char* flush =
            findSyncFlush(begin + qMax<qint64>(0, qint64(searched) - (kSyncFlushSize - 1)), end);
        if (flush == end && read < size) {
            // No flush yet: more of the data, unless a block is longer than
            // any this layer writes.
            if (qint64(pending.size()) > kLargestRun)
                return run;
            searched = pending.size();
            const qint64 bytes = qMin(kScanPiece / 4, size - read);
            pending.resize(pending.size() + size_t(bytes));
            if (file.read(pending.data() + pending.size() - bytes, bytes) != bytes)
                return run;
            read += bytes;
            continue;
        }
        const char* upTo = flush == end ? end : flush + kSyncFlushSize;
        if (!feed(begin, upTo - begin))
            return run;
        const qint64 where = at + (upTo - begin);
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // The stream ends here: the data must end with it.
            run.Final = true;
            run.End = where - state.avail_in;
            run.Whole = state.avail_in == 0 && state.read_in_length < 8 && where == size;
            return finish();
        }
        if (flush != end && state.block_state == ISAL_BLOCK_NEW_HDR && state.read_in_length == 0) {
            run.End = where;
            run.Whole = true;
            return finish();
        }
        if (flush == end)
            break;
        pending.erase(pending.begin(), pending.begin() + (upTo - begin));
        at = where;
        searched = 0;
    }
    // The data ended before the stream did.
    return run;
}

// Bytes of the file in block `index` of an entry packed in blocks.
qint64 blockBytes(const TqmZipBlocks& blocks, qsizetype index)
{
    return qMin(blocks.BlockSize, blocks.Size - qint64(index) * blocks.BlockSize);
}

} // namespace

// ---------------------------------------------------------------------------

TqmZipWriter::TqmZipWriter(const QString& fileName, bool zip64)
    : m_file(std::make_unique<QFile>(fileName))
    , m_name(fileName)
{
    m_zip = std::make_unique<QuaZip>(m_file.get());
    m_zip->setZip64Enabled(zip64);
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate))
        fail(QStringLiteral("不能创建"));
}

TqmZipWriter::TqmZipWriter(QIODevice* device, bool zip64)
{
    m_zip = std::make_unique<QuaZip>(device);
    m_zip->setZip64Enabled(zip64);
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate))
        fail(QStringLiteral("不能创建"));
}

TqmZipWriter::~TqmZipWriter()
{
    if (m_zip && m_zip->isOpen())
        m_zip->close();
}

void TqmZipWriter::fail(const QString& why) const
{
    // A write the disk had no room for is said as a full disk.
    if (!m_name.isEmpty() && DiskLooksFull(m_name))
        ThrowDiskFull(m_name);
    throw TqmException(QStringLiteral("写压缩文件 %1 失败：%2").arg(displayName(m_name), why));
}

namespace {

QuaZipNewInfo newInfo(const QString& name, const QDateTime& stamp)
{
    QuaZipNewInfo info(name);
    info.dateTime = stamp.isValid() ? stamp : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    return info;
}

int methodOf(TqmZipWriter::Packing packing)
{
    return packing == TqmZipWriter::Packing::Stored ? 0 : Z_DEFLATED;
}

int levelOf(TqmZipWriter::Packing packing)
{
    return packing == TqmZipWriter::Packing::Fast ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION;
}

} // namespace

void TqmZipWriter::AddData(const QString& name, const QByteArray& bytes, Packing packing,
                           const QDateTime& stamp)
{
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::WriteOnly, newInfo(name, stamp), nullptr, 0, methodOf(packing),
                   levelOf(packing)) ||
        file.write(bytes) != bytes.size())
        fail(name);
    file.close();
    if (file.getZipError() != 0)
        fail(name);
}

void TqmZipWriter::AddFile(const QString& name, const QString& fileName, Packing packing,
                           const TqmZipBytesDone& progress)
{
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("不能读取 %1").arg(QDir::toNativeSeparators(fileName)));
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::WriteOnly, newInfo(name, QFileInfo(fileName).lastModified()), nullptr,
                   0, methodOf(packing), levelOf(packing)))
        fail(name);
    qint64 done = 0;
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlock);
        if (block.isEmpty() && source.error() != QFile::NoError)
            fail(QStringLiteral("不能读取 %1").arg(QDir::toNativeSeparators(fileName)));
        if (file.write(block) != block.size())
            fail(name);
        done += block.size();
        if (progress)
            progress(done);
    }
    file.close();
    if (file.getZipError() != 0)
        fail(name);
}

struct TqmZipPrepacker::State {
    qint64 Budget = 0;
    std::mutex Mutex;
    std::condition_variable Wake;
    QString File;
    qint64 Final = 0;     // bytes of the file told to stay
    qint64 NextBlock = 1; // the first block may change to the end
    qint64 Held = 0;      // packed bytes held
    bool Stale = false;
    bool Stop = false;
    std::map<qint64, PackedBlock> Packed;
    std::vector<std::thread> Threads;

    void Run()
    {
        for (;;) {
            std::unique_lock lock(Mutex);
            Wake.wait(lock, [&] {
                return Stop ||
                       (!Stale && Held < Budget && (NextBlock + 1) * kParallelBlock <= Final);
            });
            if (Stop)
                return;
            const qint64 index = NextBlock++;
            const QString file = File;
            lock.unlock();
            // Not the last block: the last is packed once the file is whole.
            PackedBlock block =
                packBlock(file, file, index * kParallelBlock, kParallelBlock, false);
            lock.lock();
            // One that failed is packed again later, and fails there.
            if (block.Error.isEmpty() && !Stale) {
                Held += block.Data.size();
                Packed.emplace(index, std::move(block));
            }
        }
    }

    // Ends the threads; what they packed stays.
    void Finish()
    {
        {
            const std::lock_guard lock(Mutex);
            Stop = true;
        }
        Wake.notify_all();
        for (std::thread& thread : Threads)
            thread.join();
        Threads.clear();
    }
};

TqmZipPrepacker::TqmZipPrepacker(qint64 budget)
    : m_state(std::make_unique<State>())
{
    m_state->Budget = budget;
    // The thread writing the file keeps a core of its own.
    const int threads = qMax(1, QThread::idealThreadCount() - 1);
    try {
        for (int i = 0; i < threads; ++i)
            m_state->Threads.emplace_back([state = m_state.get()] { state->Run(); });
    } catch (...) {
        m_state->Finish();
        throw;
    }
}

TqmZipPrepacker::~TqmZipPrepacker()
{
    m_state->Finish();
}

void TqmZipPrepacker::Written(const QString& fileName, qint64 bytes)
{
    {
        const std::lock_guard lock(m_state->Mutex);
        if (m_state->File.isEmpty())
            m_state->File = fileName;
        if (bytes < 0 || m_state->File != fileName) {
            m_state->Stale = true;
            m_state->Packed.clear();
            m_state->Held = 0;
        } else {
            m_state->Final = qMax(m_state->Final, bytes);
        }
    }
    m_state->Wake.notify_all();
}

int TqmZipPrepacker::PackedBlocks() const
{
    const std::lock_guard lock(m_state->Mutex);
    return int(m_state->Packed.size());
}

TqmZipBlocks TqmZipWriter::AddFileInBlocks(const QString& name, const QString& fileName,
                                           const TqmZipBytesDone& progress, qint64 blockSize,
                                           TqmZipPrepacker* prepacked)
{
    const QString unreadable =
        QStringLiteral("不能读取 %1").arg(QDir::toNativeSeparators(fileName));
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly))
        fail(unreadable);
    TqmZipBlocks blocks;
    blocks.Entry = name;
    // zlib counts what it is handed in 32 bits.
    blocks.BlockSize = blockSize > 0 ? qMin(blockSize, kLargestBlock) : kParallelBlock;
    // The threads read their blocks themselves; an empty file is one empty
    // block, which still ends the stream.
    const qint64 size = source.size();
    const qint64 count = qMax<qint64>(1, (size + blocks.BlockSize - 1) / blocks.BlockSize);

    // The entry is opened raw through QuaZip's own zip layer: QuaZipFile
    // wants the checksum of a raw entry when it opens it, and it is known
    // only once the last block is packed; the layer takes it at the close.
    const QDateTime stamp = QFileInfo(fileName).lastModified();
    zip_fileinfo info{};
    info.tmz_date.tm_year = uInt(stamp.date().year());
    info.tmz_date.tm_mon = uInt(stamp.date().month() - 1);
    info.tmz_date.tm_mday = uInt(stamp.date().day());
    info.tmz_date.tm_hour = uInt(stamp.time().hour());
    info.tmz_date.tm_min = uInt(stamp.time().minute());
    info.tmz_date.tm_sec = uInt(stamp.time().second());
    zipFile zip = m_zip->getZipFile();
    if (m_zip->isDataDescriptorWritingEnabled())
        zipSetFlags(zip, ZIP_WRITE_DATA_DESCRIPTOR);
    else
        zipClearFlags(zip, ZIP_WRITE_DATA_DESCRIPTOR);
    // Names are written in UTF-8, as the archive says in its flags.
    constexpr uLong kMadeByVersion = 30;
    if (zipOpenNewFileInZip4_64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                nullptr, Z_DEFLATED, Z_BEST_SPEED, 1, kRawDeflate, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0,
                                (uLong(m_zip->getOsCode()) << 8) | kMadeByVersion, 0,
                                m_zip->isZip64Enabled() ? 1 : 0) != ZIP_OK)
        fail(name);

    // The blocks packed while the file was written, of this file, with the
    // block size they were packed in, each taken as it is but the last.
    std::map<qint64, PackedBlock> early;
    if (prepacked) {
        TqmZipPrepacker::State& state = *prepacked->m_state;
        state.Finish();
        if (!state.Stale && state.File == fileName && blocks.BlockSize == kParallelBlock)
            early.swap(state.Packed);
        state.Packed.clear();
        state.Held = 0;
    }

    OrderedWork<PackedBlock> work;
    qint64 handed = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    while (handed < count || !work.Empty()) {
        while (handed < count && !work.Full()) {
            const qint64 index = handed;
            const qint64 offset = handed * blocks.BlockSize;
            const qint64 bytes = qMin(blocks.BlockSize, size - offset);
            const bool last = ++handed == count;
            const auto done = early.find(index);
            if (done != early.end() && !last && done->second.Size == bytes) {
                work.Push([=, block = std::move(done->second)] {
                    return takeEarlyBlock(block, fileName, name, offset);
                });
                early.erase(done);
                continue;
            }
            work.Push([=] { return packBlock(fileName, name, offset, bytes, last); });
        }
        const PackedBlock block = work.Take();
        if (!block.Error.isEmpty())
            fail(block.Error);
        if (zipWriteInFileInZip(zip, block.Data.constData(), unsigned(block.Data.size())) != ZIP_OK)
            fail(name);
        crc = crc32_combine(crc, block.Crc, z_off_t(block.Size));
        blocks.Size += block.Size;
        blocks.Packed << block.Data.size();
        blocks.Crc << block.Crc;
        if (progress)
            progress(blocks.Size);
    }
    // A file that grew while it was packed would lose its end.
    if (QFileInfo(fileName).size() != size)
        fail(unreadable);
    if (zipCloseFileInZipRaw64(zip, ZPOS64_T(blocks.Size), crc) != ZIP_OK)
        fail(name);
    return blocks;
}

void TqmZipWriter::Close()
{
    m_zip->close();
    if (m_zip->getZipError() != 0)
        fail(QStringLiteral("不能写完"));
    if (auto* file = qobject_cast<QFile*>(m_file.get()); file && file->error() != QFile::NoError)
        fail(file->errorString());
}

// ---------------------------------------------------------------------------

TqmZipReader::TqmZipReader(const QString& fileName, int maxEntries)
    : m_file(std::make_unique<QFile>(fileName))
    , m_name(fileName)
{
    m_zip = std::make_unique<QuaZip>(m_file.get());
    if (!QFileInfo::exists(fileName) || !m_zip->open(QuaZip::mdUnzip))
        fail(QStringLiteral("不是有效的压缩文件"));
    readDirectory(m_file.get(), maxEntries);
}

TqmZipReader::TqmZipReader(QIODevice* device, int maxEntries)
{
    m_zip = std::make_unique<QuaZip>(device);
    if (!m_zip->open(QuaZip::mdUnzip))
        fail(QStringLiteral("不是有效的压缩文件"));
    readDirectory(device, maxEntries);
}

void TqmZipReader::readDirectory(QIODevice* device, int maxEntries)
{
    const auto refuse = [&](const QString& why) {
        throw TqmZipRefusedException(
            QStringLiteral("压缩文件 %1 %2").arg(displayName(m_name), why));
    };
    // The count the directory declares, read from its end record: an
    // archive of hundreds of thousands of entries is refused before one of
    // them is listed.
    const int count = m_zip->getEntriesCount();
    if (count < 0 || count > maxEntries)
        refuse(QStringLiteral("中有 %1 个文件，多于应有的 %2 个，拒绝打开")
                   .arg(count)
                   .arg(maxEntries));
    m_archiveSize = device->isSequential() ? 0 : device->size();
    qint64 packed = 0;
    for (const QuaZipFileInfo64& info : m_zip->getFileInfoList64()) {
        m_names << info.name;
        m_sizes.insert(info.name, {qint64(info.uncompressedSize), qint64(info.compressedSize)});
        // Packed data lies in the archive: a directory that declares more
        // of it than the file holds lies about its entries.
        packed += qint64(qMin<quint64>(info.compressedSize, quint64(1) << 62));
        if (!device->isSequential() && packed > m_archiveSize)
            refuse(QStringLiteral("中的 %1 声称的压缩大小超过了文件本身的大小，"
                                  "压缩文件已损坏或是伪造的，拒绝打开")
                       .arg(info.name));
    }
    if (m_names.size() > maxEntries)
        refuse(QStringLiteral("中有 %1 个文件，多于应有的 %2 个，拒绝打开")
                   .arg(m_names.size())
                   .arg(maxEntries));
}

TqmZipReader::~TqmZipReader()
{
    if (m_zip && m_zip->isOpen())
        m_zip->close();
}

void TqmZipReader::fail(const QString& why) const
{
    throw TqmException(QStringLiteral("读压缩文件 %1 失败：%2").arg(displayName(m_name), why));
}

void TqmZipReader::pump(const QString& name, QIODevice* to, const TqmZipBytesDone& progress)
{
    if (!m_zip->setCurrentFile(name))
        fail(QStringLiteral("缺少 %1").arg(name));
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法解压 %1").arg(name));
    // An entry whose data goes on past the size it declares is no entry
    // this layer wrote: it stops there rather than fill the disk.
    const qint64 declared = EntrySize(name);
    qint64 done = 0;
    for (;;) {
        const QByteArray block = file.read(kBlock);
        if (block.isEmpty())
            break;
        if (done + block.size() > declared)
            fail(QStringLiteral("%1 已损坏").arg(name));
        if (to && to->write(block) != block.size()) {
            if (auto* out = qobject_cast<QFile*>(to))
                ThrowWriteFailed(out->fileName(), out->errorString());
            fail(QStringLiteral("无法写出 %1").arg(name));
        }
        done += block.size();
        if (progress)
            progress(done);
    }
    // The checksum is compared when the entry is closed.
    file.close();
    if (file.getZipError() != 0)
        fail(QStringLiteral("%1 已损坏").arg(name));
}

QByteArray TqmZipReader::Read(const QString& name)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pump(name, &buffer, {});
    return bytes;
}

bool TqmZipReader::extractInRuns(const QString& name, QFile& out, const TqmZipBytesDone& progress)
{
    // Only an archive in a file is read where the entry's data lies.
    if (m_name.isEmpty() || !m_zip->setCurrentFile(name))
        return false;
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info) || info.method != Z_DEFLATED || (info.flags & 1) != 0)
        return false;
    qint64 base = -1;
    {
        QuaZipFile file(m_zip.get());
        int method = 0;
        int level = 0;
        if (!file.open(QIODevice::ReadOnly, &method, &level, true))
            return false;
        base = qint64(unzGetCurrentFileZStreamPos64(m_zip->getUnzFile()));
        file.close();
    }
    const qint64 size = qint64(info.compressedSize);
    const qint64 declared = qint64(info.uncompressedSize);
    SyncFlushScanner scanner(m_name, base, size);
    if (!scanner.Ok())
        return false;

    // Every place a block may start gets a thread; the stretches are taken
    // in order, and one is written only where the one before it stopped
    // (the first where the stream starts): a stretch from bytes that merely
    // look like a flush is passed over, as the stretch before it went on
    // past them.
    OrderedWork<InflatedRun> work;
    qint64 next = 0;
    qint64 written = 0;
    qint64 border = 0;
    bool ended = false;
    uLong crc = crc32_z(0, nullptr, 0);
    while (next >= 0 || !work.Empty()) {
        while (next >= 0 && !work.Full()) {
            work.Push([zipFile = m_name, base, size, start = next] {
                return inflateRun(zipFile, base, size, start);
            });
            next = scanner.Next();
        }
        const InflatedRun run = work.Take();
        if (ended || run.Start < border)
            continue;
        // A stretch that failed where a block does start: the blocks are
        // not apart, or the data is damaged; one stream decides which.
        if (run.Start != border || !run.Whole || written + run.Data.size() > declared)
            return false;
        if (out.write(run.Data) != run.Data.size())
            ThrowWriteFailed(out.fileName(), out.errorString());
        written += run.Data.size();
        crc = crc32_combine(crc, run.Crc, z_off_t(run.Data.size()));
        border = run.End;
        ended = run.Final;
        if (progress)
            progress(written);
        if (ended)
            next = -1;
    }
    return ended && written == declared && crc == info.crc;
}

void TqmZipReader::Extract(const QString& name, const QString& fileName,
                           const TqmZipBytesDone& progress)
{
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowWriteFailed(fileName, out.errorString());
    try {
        // An entry packed in blocks unpacks on every core; any other, or one
        // that does not unpack whole that way, through one stream.
        if (!extractInRuns(name, out, progress)) {
            if (!out.resize(0) || !out.seek(0))
                ThrowWriteFailed(fileName, out.errorString());
            pump(name, &out, progress);
        }
        if (!out.flush())
            ThrowWriteFailed(fileName, out.errorString());
    } catch (...) {
        out.close();
        out.remove();
        throw;
    }
}

void TqmZipReader::checkBlocks(const TqmZipBlocks& blocks)
{
    const QString& name = blocks.Entry;
    const auto broken = [&] { fail(QStringLiteral("%1 已损坏").arg(name)); };
    if (!m_zip->setCurrentFile(name))
        fail(QStringLiteral("缺少 %1").arg(name));
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info))
        broken();
    // The map must describe this entry as the central directory does.
    const qsizetype count = blocks.Packed.size();
    const qint64 expectedCount =
        blocks.BlockSize > 0
            ? qMax<qint64>(1, (blocks.Size + blocks.BlockSize - 1) / blocks.BlockSize)
            : -1;
    qint64 packedSize = 0;
    for (qint64 bytes : blocks.Packed)
        packedSize += bytes;
    if (info.method != Z_DEFLATED || count != expectedCount || blocks.Crc.size() != count ||
        qint64(info.uncompressedSize) != blocks.Size || qint64(info.compressedSize) != packedSize)
        broken();

    QuaZipFile file(m_zip.get());
    int method = 0;
    int level = 0;
    if (!file.open(QIODevice::ReadOnly, &method, &level, true))
        fail(QStringLiteral("无法解压 %1").arg(name));
    // An archive in a file is read where the entry's data lies, each thread
    // its own blocks; one on a device only through it, in order.
    const qint64 start =
        m_name.isEmpty() ? -1 : qint64(unzGetCurrentFileZStreamPos64(m_zip->getUnzFile()));
    OrderedWork<CheckedBlock> work;
    qsizetype handed = 0;
    qsizetype taken = 0;
    qint64 at = start;
    uLong crc = crc32_z(0, nullptr, 0);
    while (handed < count || !work.Empty()) {
        while (handed < count && !work.Full()) {
            const qint64 size = blocks.Packed[handed];
            const qint64 bytes = blockBytes(blocks, handed);
            const bool last = handed == count - 1;
            if (start >= 0) {
                work.Push([zipFile = m_name, at, size, bytes, last] {
                    return inflateBlockOf(zipFile, at, size, bytes, last);
                });
                at += size;
            } else {
                QByteArray packed(qsizetype(size), Qt::Uninitialized);
                qint64 got = 0;
                while (got < size) {
                    const qint64 n = file.read(packed.data() + got, size - got);
                    if (n <= 0)
                        broken();
                    got += n;
                }
                work.Push([packed = std::move(packed), bytes, last] {
                    return inflateBlock(packed.constData(), packed.size(), bytes, last);
                });
            }
            ++handed;
        }
        const CheckedBlock block = work.Take();
        if (!block.Error.isEmpty() || block.Size != blockBytes(blocks, taken) ||
            block.Crc != blocks.Crc[taken])
            broken();
        crc = crc32_combine(crc, block.Crc, z_off_t(block.Size));
        ++taken;
    }
    file.close();
    if (file.getZipError() != 0 || crc != info.crc)
        broken();
}

void TqmZipReader::Verify(const QList<TqmZipBlocks>& packed)
{
    for (const TqmZipBlocks& blocks : packed)
        if (!m_names.contains(blocks.Entry))
            fail(QStringLiteral("缺少 %1").arg(blocks.Entry));
    for (const QString& name : m_names) {
        const auto blocks = std::find_if(packed.cbegin(), packed.cend(),
                                         [&](const TqmZipBlocks& b) { return b.Entry == name; });
        if (blocks != packed.cend())
            checkBlocks(*blocks);
        else
            pump(name, nullptr, {});
    }
}

bool TqmZipReader::IsBareFileName(const QString& name)
{
    // Either separator counts: an archive made on Windows may use both.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
           !name.contains(QLatin1String("..")) && !drive.match(name).hasMatch() &&
           !name.contains(QChar(0));
}
