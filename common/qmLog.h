#pragma once
// TqmLog: appends lines to a log file of the programs' log folder. Background
// work writes its results and errors there; writing never disturbs the
// caller, so every error while writing is swallowed.
//
// A line is the local time ("yyyy-MM-dd HH:mm:ss.zzz"), a blank, the message
// and CR LF, in UTF-8. Each line reaches the file in one append, so writers in
// other threads, other log objects or other processes never cut into it.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>
#include <mutex>

class TqmLog {
public:
    // Keeps the name; the file is opened at the first write.
    explicit TqmLog(QString fileName);
    ~TqmLog();
    TqmLog(const TqmLog&) = delete;
    TqmLog& operator=(const TqmLog&) = delete;

    const QString& FileName() const { return m_fileName; }

    // Appends one line with the current time.
    void Write(const QString& msg);
    // Appends the bytes as they are. A file that cannot be opened is tried
    // again at the next call.
    void AddLog(const QByteArray& bytes);

    // One line to the file, through a log of its own.
    static void Log(const QString& fileName, const QString& msg);

    // The logs of the programs, in TqmAppPaths::LogDir(): "Error.log",
    // "帐套备份日志.log" and "Debug.log".
    static std::unique_ptr<TqmLog> CreateErrorLog();
    static std::unique_ptr<TqmLog> CreateDbBackupLog();
    static std::unique_ptr<TqmLog> CreateDebugLog();

    // The line Write appends.
    static QByteArray FormatLine(const QDateTime& time, const QString& msg);

private:
    std::mutex m_lock;
    std::unique_ptr<QFile> m_file;
    QString m_fileName;
};
