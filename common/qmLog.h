#pragma once
// TqmLog: appends lines to a log file of the programs' log folder. Background
// work writes its results and errors there; writing never disturbs the
// caller, so every error while writing is swallowed.
//
// A line is the local time ("yyyy-MM-dd HH:mm:ss.zzz"), a blank, the message
// and CR LF, in UTF-8. Each line reaches the file in one append, so writers in
// other threads, other log objects or other processes never cut into it.
//
// A file is bounded: once it passes its bound (MaxBytes) it is renamed with
// ".1" after its name, replacing the one kept before, and a new file begins;
// the two hold at most twice the bound. A writer whose file another log
// object or program renamed meanwhile opens the new one at its next line.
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

    // What one file may hold before it is renamed; 0 for no bound.
    static constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;
    void SetMaxBytes(qint64 bytes);
    qint64 MaxBytes() const;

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
    // Under the lock: the file to append to, renamed first when it passed
    // the bound, reopened when it is no longer the one under the name.
    bool openCurrent(qint64 adding);

    mutable std::mutex m_lock;
    qint64 m_maxBytes = kDefaultMaxBytes;
    std::unique_ptr<QFile> m_file;
    QString m_fileName;
};
