/*
 * Write formats its line before taking the lock; AddLog then holds the mutex while openCurrent
 * settles which file receives the bytes and the write follows. The open handle is kept between
 * calls for as long as the name still leads to the same file. Log goes the same way through a
 * temporary object, so its file is opened and closed for one line.
 */
#include "qmLog.h"

#include "qmAppPaths.h"

#include <QDateTime>
#include <QDir>
#include <sys/stat.h>

TqmLog::TqmLog(QString fileName)
    : m_fileName(std::move(fileName))
{
}

TqmLog::~TqmLog() = default;

QByteArray TqmLog::FormatLine(const QDateTime& time, const QString& msg)
{
    return (time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + msg +
            QStringLiteral("\r\n"))
        .toUtf8();
}

void TqmLog::Write(const QString& msg)
{
    AddLog(FormatLine(QDateTime::currentDateTime(), msg));
}

void TqmLog::SetMaxBytes(qint64 bytes)
{
    std::lock_guard lock(m_lock);
    // A negative bound becomes 0, which openCurrent reads as no bound.
    m_maxBytes = qMax<qint64>(0, bytes);
}

qint64 TqmLog::MaxBytes() const
{
    std::lock_guard lock(m_lock);
    return m_maxBytes;
}

bool TqmLog::openCurrent(qint64 adding)
{
    const QByteArray path = QFile::encodeName(m_fileName);
    struct stat named {};
    const bool exists = ::stat(path.constData(), &named) == 0;
    if (m_file) {
        struct stat held {};
        // Another writer renamed the file: the lines go to the new one.
        if (!exists || ::fstat(m_file->handle(), &held) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev)
            m_file.reset();
    }
    // With a bound of 1000, a file of 990 bytes and 20 to add is renamed first, while 10 more
    // still fit. An empty file stays, so a line longer than the bound is written whole.
    if (m_maxBytes > 0 && exists && named.st_size > 0 && named.st_size + adding > m_maxBytes) {
        // Dropping the handle makes the code below open the name afresh; a kept one would follow
        // the renamed file.
        m_file.reset();
        const QString kept = m_fileName + QStringLiteral(".1");
        // QFile::rename does not overwrite an existing file, so the older copy has to go first.
        QFile::remove(kept);
        QFile::rename(m_fileName, kept);
    }
    if (!m_file) {
        // Append mode puts every write at the end of the file, whoever else
        // writes to it; unbuffered, a line goes out in one write.
        auto file = std::make_unique<QFile>(m_fileName);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        m_file = std::move(file);
    }
    return true;
}

void TqmLog::AddLog(const QByteArray& bytes)
{
    std::lock_guard lock(m_lock);
    if (openCurrent(bytes.size()))
        m_file->write(bytes);
}

void TqmLog::Log(const QString& fileName, const QString& msg)
{
    TqmLog(fileName).Write(msg);
}

namespace {
std::unique_ptr<TqmLog> logInLogDir(const QString& name)
{
    return std::make_unique<TqmLog>(QDir(TqmAppPaths::LogDir()).filePath(name));
}
} // namespace

std::unique_ptr<TqmLog> TqmLog::CreateErrorLog()
{
    return logInLogDir(QStringLiteral("Error.log"));
}

std::unique_ptr<TqmLog> TqmLog::CreateDbBackupLog()
{
    return logInLogDir(QStringLiteral("帐套备份日志.log"));
}

std::unique_ptr<TqmLog> TqmLog::CreateDebugLog()
{
    return logInLogDir(QStringLiteral("Debug.log"));
}
