#pragma once
// Small helpers of the App.ini tests: files in a temporary folder and the
// state of a file before and after an operation.
#include "TestFixtures.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <sys/stat.h>

// Bytes, inode and modification time: a rewrite of the file, even with the
// same bytes, changes the inode (files are replaced, not edited in place).
struct FileState {
    QByteArray bytes;
    qint64 inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

inline FileState StateOf(const QString& path)
{
    FileState s;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        s.bytes = file.readAll();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.inode = qint64(st.st_ino);
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QString Fixture(const QString& name)
{
    return TestFixture(QStringLiteral("appenv/")) + name;
}
