#include "qmLog.h"

#include "qmAppPaths.h"

#include <QDateTime>
#include <QDir>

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

void TqmLog::AddLog(const QByteArray& bytes)
{
    std::lock_guard lock(m_lock);
    if (!m_file) {
        // Append mode puts every write at the end of the file, whoever else
        // writes to it; unbuffered, a line goes out in one write.
        auto file = std::make_unique<QFile>(m_fileName);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        m_file = std::move(file);
    }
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
