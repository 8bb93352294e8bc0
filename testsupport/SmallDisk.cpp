/*
 * Mounts a tmpfs when the object is made and then steers its free space through one filler file in
 * the mounted folder. LeaveRoom measures the filler and the free bytes, resizes the filler to
 * close the gap and measures again; Free deletes it, so the next LeaveRoom starts from an empty
 * one. Sizes are rounded up to whole pages before they are compared, since the disk hands out
 * nothing smaller.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// tmpfs counts what it holds in pages of memory.
constexpr qint64 PageBytes = 4096;
constexpr int CommandWaitMs = 60000;

QString fillerOf(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

// Succeeds only on a normal exit with code 0 within the wait; error is written only on failure,
// with the program's merged output, and must not be null.
bool run(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (p.waitForFinished(CommandWaitMs) && p.exitStatus() == QProcess::NormalExit &&
        p.exitCode() == 0)
        return true;
    *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
             QString::fromUtf8(p.readAll()) + p.errorString();
    return false;
}

} // namespace

bool TSmallDisk::CanMount()
{
    return ::geteuid() == 0;
}

qint64 TSmallDisk::Pages(qint64 bytes)
{
    // Rounds up: 1 and 4096 give 4096, 4097 gives 8192, and 0 stays 0.
    return (bytes + PageBytes - 1) / PageBytes * PageBytes;
}

TSmallDisk::TSmallDisk(QString folder, qint64 sizeBytes)
    : m_folder(QDir::cleanPath(std::move(folder)))
{
    if (!CanMount()) {
        m_error = QStringLiteral("only root may mount a small disk");
        return;
    }
    QDir().mkpath(m_folder);
    m_mounted =
        run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=%1").arg(Pages(sizeBytes)), QStringLiteral("tmpfs"), m_folder},
            &m_error);
}

TSmallDisk::~TSmallDisk()
{
    if (!m_mounted)
        return;
    // A program that still holds a file there (one a test killed, whose
    // children linger) takes it off once it lets go.
    QString error;
    if (!run(QStringLiteral("umount"), {m_folder}, &error))
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder}, &error);
}

qint64 TSmallDisk::Available() const
{
    struct statvfs disk {};
    // f_bavail counts blocks of f_frsize bytes, so the product is in bytes; -1 means the disk
    // could not be asked.
    if (::statvfs(QFile::encodeName(m_folder).constData(), &disk) != 0)
        return -1;
    return static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
}

bool TSmallDisk::LeaveRoom(qint64 room)
{
    if (!m_mounted) {
        m_error = QStringLiteral("the small disk is not mounted");
        return false;
    }
    const QString filler = fillerOf(m_folder);
    // Opened without O_TRUNC, so a filler from an earlier call keeps its size and is adjusted
    // rather than started over.
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) {
        m_error = filler + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const qint64 taken = ::lseek(fd, 0, SEEK_END);
    // With 8192 taken, 4096 free and room 5000 (8192 in pages), want is 4096, so the filler is cut
    // by one page. posix_fallocate does the growing because it reserves real pages, where
    // ftruncate would leave a hole that takes no room.
    const qint64 want = taken + Available() - Pages(room);
    // Grown or cut to size: the disk keeps room for exactly so many pages.
    const bool sized = want >= 0 && (want < taken ? ::ftruncate(fd, want) == 0
                                                  : ::posix_fallocate(fd, 0, want) == 0);
    ::close(fd);
    if (!sized || Available() != Pages(room)) {
        m_error = QStringLiteral("the small disk keeps %1 bytes, not %2")
                      .arg(Available())
                      .arg(Pages(room));
        return false;
    }
    return true;
}

bool TSmallDisk::Free()
{
    const QString filler = fillerOf(m_folder);
    return !QFile::exists(filler) || QFile::remove(filler);
}
