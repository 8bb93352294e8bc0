#include "qmZipArchive.h"

#include "qmException.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

// Files move through in blocks of this size.
constexpr qint64 kBlock = 1 << 20;

QString displayName(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("(内存)") : QDir::toNativeSeparators(fileName);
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

void TqmZipWriter::Close()
{
    m_zip->close();
    if (m_zip->getZipError() != 0)
        fail(QStringLiteral("不能写完"));
    if (auto* file = qobject_cast<QFile*>(m_file.get()); file && file->error() != QFile::NoError)
        fail(file->errorString());
}

// ---------------------------------------------------------------------------

TqmZipReader::TqmZipReader(const QString& fileName)
    : m_file(std::make_unique<QFile>(fileName))
    , m_name(fileName)
{
    m_zip = std::make_unique<QuaZip>(m_file.get());
    if (!QFileInfo::exists(fileName) || !m_zip->open(QuaZip::mdUnzip))
        fail(QStringLiteral("不是有效的压缩文件"));
    m_names = m_zip->getFileNameList();
}

TqmZipReader::TqmZipReader(QIODevice* device)
{
    m_zip = std::make_unique<QuaZip>(device);
    if (!m_zip->open(QuaZip::mdUnzip))
        fail(QStringLiteral("不是有效的压缩文件"));
    m_names = m_zip->getFileNameList();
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
    qint64 done = 0;
    for (;;) {
        const QByteArray block = file.read(kBlock);
        if (block.isEmpty())
            break;
        if (to && to->write(block) != block.size())
            fail(QStringLiteral("无法写出 %1").arg(name));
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

void TqmZipReader::Extract(const QString& name, const QString& fileName,
                           const TqmZipBytesDone& progress)
{
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("不能写入 %1").arg(QDir::toNativeSeparators(fileName)));
    try {
        pump(name, &out, progress);
        if (!out.flush())
            fail(QStringLiteral("不能写入 %1").arg(QDir::toNativeSeparators(fileName)));
    } catch (...) {
        out.close();
        out.remove();
        throw;
    }
}

void TqmZipReader::Verify()
{
    for (const QString& name : m_names)
        pump(name, nullptr, {});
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
