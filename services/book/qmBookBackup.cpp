// Backup, restore and cleaning of books: the part of TDataBaseService that
// handles a book as a whole copy.
#include "qmAppEnv.h"
#include "qmBackupRows.h"
#include "qmBookGuard.h"
#include "qmBookIdentity.h"
#include "qmBookRun.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDiskFull.h"
#include "qmFunc.h"
#include "qmIniFile.h"
#include "qmLog.h"
#include "qmPgDumpRows.h"
#include "qmSession.h"
#include "qmStockService.h"
#include "qmZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

const QString kBackInfo = QStringLiteral("BackInfo");

// The largest description a backup may hold: one is a few hundred bytes.
constexpr qint64 kManifestLimit = 64 * 1024;
// A part of a backup that unpacks to more than this many times its packed
// size, and to more than kBombFloor bytes, is no copy of a book (database
// files pack to a third or a tenth of their size).
constexpr qint64 kBombRatio = 100;
constexpr qint64 kBombFloor = qint64(64) << 20;
// A backup holds its description and at most three parts (the book, its
// sequences, its pictures); a PostgreSQL backup one.
constexpr int kBackupEntries = 4;
// The book ADbName of the session's server, checked to be a book.
TqmDatabaseInfo bookOfServer(TqmSession& server, const QString& dbName)
{
    TqmCheckDatabaseName(dbName);
    TqmDatabaseInfo info = server.DatabaseInfo();
    info.DbName = dbName;
    info.BookName.clear();
    if (!TqmDB::ProbeBook(info, dbName))
        throw TqmException(QStringLiteral("\"%1\" 不是本系统的帐套数据库").arg(dbName));
    return info;
}

// Progress of a part of the work, mapped into its share of the whole.
TqmProgress share(const TqmProgress& progress, int from, int to)
{
    if (!progress)
        return {};
    return [=](int percent, const QString& step) {
        progress(from + (to - from) * percent / 100, step);
    };
}

// A file name without its last extension, in its folder.
QString withoutExtension(const QString& fileName)
{
    const QFileInfo fi(fileName);
    const QString suffix = fi.suffix();
    const QString path = fi.absoluteFilePath();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// Reads the description of an open backup zip.
QHash<QString, QString> readManifest(TqmZipReader& zip)
{
    if (!zip.HasEntry(TDataBaseService::ManifestName))
        throw TqmException(QStringLiteral("缺少 %1").arg(TDataBaseService::ManifestName));
    // Refused by what it declares, before a byte of it is unpacked; it is
    // cut off where it goes past that.
    if (zip.EntrySize(TDataBaseService::ManifestName) > kManifestLimit)
        throw TqmException(QStringLiteral("%1 过大（%2 字节），不是本系统的备份信息")
                               .arg(TDataBaseService::ManifestName)
                               .arg(zip.EntrySize(TDataBaseService::ManifestName)));
    QTemporaryDir work;
    if (!work.isValid())
        throw TqmException(QStringLiteral("不能创建临时目录"));
    const QString file = work.filePath(TDataBaseService::ManifestName);
    zip.Extract(TDataBaseService::ManifestName, file);
    const TqmIniFile ini(file);
    QHash<QString, QString> values;
    for (const char* key :
         {"DdName", "BakFileName", "BookName", "BackDate", "Version", "Created", "ImgDdName",
          "BakImgFileName", "BakSeqFileName", "Backend", "Place", "DbID", "DbPlace"}) {
        const QString k = QString::fromLatin1(key);
        if (ini.ValueExists(kBackInfo, k))
            values.insert(k, ini.ReadString(kBackInfo, k, QString()));
    }
    return values;
}

void writeManifest(const QString& file, const TqmDatabaseInfo& info, const TqmDataSet& version,
                   const TqmBookCopyFiles& files, bool withPictures)
{
    TqmIniFile ini(file);
    auto put = [&](const QString& key, const QString& value) {
        ini.WriteString(kBackInfo, key, value);
    };
    put(QStringLiteral("DdName"), info.DbName);
    put(QStringLiteral("BakFileName"), files.Book);
    put(QStringLiteral("BookName"), version.AsString(QStringLiteral("BookName")));
    put(QStringLiteral("BackDate"),
        TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    put(QStringLiteral("Version"), version.AsString(QStringLiteral("Version")));
    const QDateTime created = version.AsDateTime(QStringLiteral("Created"));
    put(QStringLiteral("Created"),
        created.isValid() ? created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
    // The image keys name the pictures only when they are in the backup.
    if (withPictures)
        put(QStringLiteral("ImgDdName"), version.AsString(QStringLiteral("ImgDataBase")));
    if (!files.Pictures.isEmpty())
        put(QStringLiteral("BakImgFileName"), files.Pictures);
    if (!files.Sequences.isEmpty())
        put(QStringLiteral("BakSeqFileName"), files.Sequences);
    // A dump of one engine restores only on that engine.
    put(QStringLiteral("Backend"), DbEngineToText(info.Engine));
    // Where the book was: a book of the same name elsewhere is another book.
    put(QStringLiteral("Place"), info.PlaceText());
    // Which book it is, whatever its name and place: two stations installed
    // alike have books of one name at one place text.
    put(QStringLiteral("DbID"), version.AsString(QStringLiteral("DbID")));
    // Where that identity was made: a copy elsewhere takes one of its own,
    // and a copy made before it did is told apart by this.
    if (version.FindField(QStringLiteral("DbPlace")) >= 0)
        put(QStringLiteral("DbPlace"), version.AsString(QStringLiteral("DbPlace")));
}

// Moves a finished file over the one it replaces in one step: the old file
// stays whole until the new one is there.
void replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(),
                            error);
    if (error)
        throw TqmException(QStringLiteral("不能写入 %1：%2")
                               .arg(QDir::toNativeSeparators(to),
                                    QString::fromLocal8Bit(error.message().c_str())));
}

// What of the book's identity a file name carries: its letters, digits and
// dashes (a GUID's), else a digest of it.
QString identityTag(const QString& identity)
{
    QString tag;
    for (const QChar c : identity)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-'))
            tag += c;
    if (tag.isEmpty() && !identity.isEmpty())
        tag = QString::fromLatin1(
            QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(32));
    return tag;
}

// "自动备份_<book>_yyyymmdd.zip", or with the book's identity after the day
// (the name another book of the same name took first), of that book alone:
// a book whose name continues this one's ("<book>_2") keeps its files.
QRegularExpression autoBackupPattern(const QString& dbName, const QString& identity = QString())
{
    const QString tag = identityTag(identity);
    return QRegularExpression(
        QStringLiteral("^自动备份_%1_(\\d{8})%2\\.zip$")
            .arg(QRegularExpression::escape(dbName),
                 tag.isEmpty() ? QString()
                               : QStringLiteral("(?:_%1)?").arg(QRegularExpression::escape(tag))),
        QRegularExpression::CaseInsensitiveOption);
}

// Whose a file of the automatic backup folder is, by its own description.
enum class TBackupOwner {
    // The book's: its description names the book's identity.
    Book,
    // Another book's: it names another identity, or none (a backup made
    // before books had identities may be any book's of that name, and
    // stays for its user to remove).
    Other,
    // No description could be read: a copy cut short on a share or by a
    // full disk (perhaps of another station's backup, and that day's only
    // one, which someone may still repair), or no backup at all. It names
    // no book, so no plan may take it for its own.
    Unreadable,
};

// What a plan's own backup says of its book: the book's identity and the
// place that identity was made at, the book's name, engine and place as the
// plan reaches it. A backup is the plan's only when all of them match: a
// copy of the book (another till's, made before the copy took an identity
// of its own; one under another name) never passes for it.
struct TBookMarks {
    QString Identity;
    QString IdentityPlace;
    QString DbName;
    QString Backend;
    QString Place;
};

TBackupOwner backupOwner(const QString& file, const TBookMarks& book)
{
    QHash<QString, QString> manifest;
    try {
        TqmZipReader zip(file, kBackupEntries);
        manifest = readManifest(zip);
    } catch (const TqmException&) {
        return TBackupOwner::Unreadable;
    }
    const auto same = [&](const char* key, const QString& value, Qt::CaseSensitivity cs) {
        return !value.isEmpty() &&
               manifest.value(QString::fromLatin1(key)).trimmed().compare(value, cs) == 0;
    };
    return same("DbID", book.Identity, Qt::CaseInsensitive) &&
                   same("DbPlace", book.IdentityPlace, Qt::CaseSensitive) &&
                   same("DdName", book.DbName, Qt::CaseInsensitive) &&
                   same("Backend", book.Backend, Qt::CaseInsensitive) &&
                   same("Place", book.Place, Qt::CaseSensitive)
               ? TBackupOwner::Book
               : TBackupOwner::Other;
}

// The identity of the book of a plan, made its own where the book is a copy
// found at another place than the one it was made at (said in the log).
TBookMarks bookMarks(const TqmDatabaseInfo& info, TqmLog& log)
{
    TqmSession book(info);
    QString said;
    TBookMarks marks;
    marks.Identity = TqmBookIdentity::Own(book, &said);
    if (!said.isEmpty())
        log.Write(QStringLiteral("自动备份帐套,") + said);
    marks.IdentityPlace =
        VarToString(book.ExecQueryScale(QStringLiteral("SELECT DbPlace FROM Version"))).trimmed();
    if (marks.Identity.isEmpty() || marks.IdentityPlace.isEmpty())
        throw TqmException(QStringLiteral("帐套\"%1\"的版本信息不存在").arg(info.DbName));
    marks.DbName = info.DbName;
    marks.Backend = DbEngineToText(info.Engine);
    marks.Place = info.PlaceText();
    return marks;
}

// Moves a finished file to a name no file has, in one step: false when a
// file took the name first (another station's plan into the same folder).
// A file system that cannot tell (a share without such a rename) is asked
// through a hard link, which fails the same way; one without either gets
// the plain look and rename.
bool placeAsNew(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno == EEXIST)
        return false;
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (QFileInfo::exists(to))
        return false;
    replaceFile(from, to);
    return true;
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// The parts of a backup are refused by the sizes they declare, before
// anything is unpacked: one that would unpack to far more than a database
// file packs to, or that the disk has no room for. A SQLite book is unpacked
// and then copied once more beside it.
void checkUnpackedSizes(const TqmZipReader& zip, const TqmBookCopyFiles& files, TqmDbEngine engine,
                        const QString& folder)
{
    qint64 total = 0;
    // The zip layer refused packed sizes that do not fit in the file; the
    // sizes are bounded by the file's real size all the same.
    const qint64 archive = qMax<qint64>(zip.ArchiveSize(), 1);
    for (const QString& name : {files.Book, files.Sequences, files.Pictures}) {
        if (name.isEmpty())
            continue;
        const qint64 size = zip.EntrySize(name);
        const qint64 packed = qBound<qint64>(1, zip.EntryPackedSize(name), archive);
        if (size < 0 || (size > kBombFloor && size / packed >= kBombRatio))
            throw TqmException(
                QStringLiteral("备份文件中的 %1 解压后有 %2 MB，是其压缩大小的 %3 倍，"
                               "不是本系统的帐套备份，拒绝恢复")
                    .arg(name, megabytes(size))
                    .arg(size / packed));
        total += size;
    }
    // All parts together against the bytes the backup really has.
    if (total > kBombFloor && total / archive >= kBombRatio)
        throw TqmException(QStringLiteral("备份文件解压后有 %1 MB，是备份文件大小的 %2 倍，"
                                          "不是本系统的帐套备份，拒绝恢复")
                               .arg(megabytes(total))
                               .arg(total / archive));
    const qint64 needed = engine == TqmDbEngine::SQLite ? 2 * total : total;
    QStorageInfo disk(folder);
    disk.refresh();
    if (disk.isValid() && disk.bytesAvailable() >= 0 && needed > disk.bytesAvailable())
        throw TqmException(QStringLiteral("磁盘空间不足：恢复需要 %1 MB，%2 只剩 %3 MB")
                               .arg(megabytes(needed), QDir::toNativeSeparators(folder),
                                    megabytes(disk.bytesAvailable())));
}

QString corruptZipMessage(const QString& fileName)
{
    return QStringLiteral("解压备份文件失败，可能压缩文件已经损坏: ") +
           QDir::toNativeSeparators(fileName) +
           QStringLiteral("。 请用Winrar等工具检查是否损坏，如是，请重新备份文件。");
}

// Backs a book up into a zip named after AFileName (see BackupDatabase);
// `place` puts the finished, checked zip at its name.
using TPlaceBackup = std::function<void(const QString& part, const QString& zipFile)>;
void backupBook(const QString& AFileName, const QString& ADbName, TqmSession& ASession,
                bool IsBakImgDb, const TqmProgress& AProgress, const TPlaceBackup& place)
{
    try {
        const TqmDatabaseInfo info = bookOfServer(ASession, ADbName);
        const QString base = withoutExtension(AFileName);
        const QString zipFile = base + QStringLiteral(".Zip");
        const QString folder = QFileInfo(zipFile).absolutePath();
        if (!QDir(folder).exists())
            throw TqmException(
                QStringLiteral("备份目录不存在：%1").arg(QDir::toNativeSeparators(folder)));
        // What runs killed in the middle left goes first.
        TqmBookRun::SweepFolders(folder, QStringLiteral(".qm_backup_*"));
        TqmDatabaseInfo server = info;
        server.DbName.clear();
        TqmBookRun::SweepScratchBooks(server);
        // Everything is made beside the zip, so it reaches its name by a
        // rename and a failure leaves an older zip of that name alone.
        QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".qm_backup_XXXXXX")));
        if (!work.isValid())
            throw TqmException(QStringLiteral("不能在备份目录 %1 中写入文件")
                                   .arg(QDir::toNativeSeparators(folder)));
        const TqmRunMark mark(TqmRunMark::InFolder(work.path()));
        // A copy of a book found at another place than its identity was
        // made at takes one of its own before its backup names it.
        if (const TqmDataSetPtr found = TqmDB::ProbeBook(info, ADbName);
            found && !found->AsString(QStringLiteral("DbID")).trimmed().isEmpty() &&
            TqmBookGuard::OtherVersionText(found->AsString(QStringLiteral("Version")),
                                           TqmSchema::ProgramVersion())
                .isEmpty()) {
            TqmSession book(info);
            QString said;
            TqmBookIdentity::Own(book, &said);
            if (!said.isEmpty())
                TqmLog::CreateDbBackupLog()->Write(said);
        }
        const TqmDataSetPtr version = TqmDB::ProbeBook(info, ADbName);
        // The book's copy is packed as it is copied, block by block as the
        // copy leaves them for good, on the cores the copy leaves idle.
        TqmZipPrepacker prepacker;
        const TqmBookCopyFiles files = TqmBookCopy::Backup(
            info, work.path(), QFileInfo(base).fileName(), IsBakImgDb, share(AProgress, 0, 80),
            [&prepacker](const QString& file, qint64 bytes) { prepacker.Written(file, bytes); });

        const QString manifest = work.filePath(TDataBaseService::ManifestName);
        writeManifest(manifest, info, *version, files, IsBakImgDb);
        const QString part = work.filePath(QStringLiteral("backup.zip.part"));
        // Where the blocks of the files packed on every core lie, so the
        // check reads them back on every core too.
        QList<TqmZipBlocks> packed;
        {
            TqmZipWriter zip(part, true);
            zip.AddFile(TDataBaseService::ManifestName, manifest);
            for (const QString& name : {files.Book, files.Pictures, files.Sequences}) {
                if (name.isEmpty())
                    continue;
                const QString path = work.filePath(name);
                const double size = qMax<qint64>(QFileInfo(path).size(), 1);
                const TqmZipBytesDone progress = [&](qint64 done) {
                    if (AProgress)
                        AProgress(80 + int(15 * done / size), QStringLiteral("正在压缩备份文件"));
                };
                // A dump is compressed already; database files are packed
                // fast.
                if (info.Engine == TqmDbEngine::PostgreSQL)
                    zip.AddFile(name, path, TqmZipWriter::Packing::Stored, progress);
                else
                    packed << zip.AddFileInBlocks(name, path, progress, 0, &prepacker);
            }
            zip.Close();
        }
        if (AProgress)
            AProgress(95, QStringLiteral("正在检查备份文件"));
        {
            // The copies are in the zip: freeing their room on the disk takes
            // the file system a while, done beside the check, which keeps
            // every core busy but asks the disk little. Renamed over an older
            // backup of the name, the zip would first be placed on the disk
            // whole (ext4 does so, so a replaced file never comes back empty
            // after a power cut), and the rename would wait for it: then it
            // starts on its way to the disk beside the check too.
            QStringList copies;
            for (const QString& name : {files.Book, files.Pictures, files.Sequences})
                if (!name.isEmpty())
                    copies << work.filePath(name);
            const bool replaces = QFileInfo::exists(zipFile);
            const std::jthread sweep([copies, part, replaces] {
                for (const QString& copy : copies)
                    QFile::remove(copy);
                QFile zip(part);
                if (replaces && zip.open(QIODevice::ReadOnly))
                    ::sync_file_range(zip.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            });
            TqmZipReader check(part);
            check.Verify(packed);
            if (readManifest(check).value(QStringLiteral("BakFileName")) != files.Book)
                throw TqmException(QStringLiteral("备份文件检查失败"));
        }
        place(part, zipFile);
        if (AProgress)
            AProgress(100, QStringLiteral("备份完成"));
    } catch (const TqmException& e) {
        throw TqmException(TDataBaseService::ErrorPrefix + e.message());
    }
}

} // namespace

bool TDataBaseService::BackupDatabase(const QString& AFileName, const QString& ADbName,
                                      TqmSession& ASession, bool IsBakImgDb,
                                      const TqmProgress& AProgress)
{
    backupBook(AFileName, ADbName, ASession, IsBakImgDb, AProgress, replaceFile);
    return true;
}

bool TDataBaseService::AutoBackupDatabase(TqmSession& ASession, const TqmProgress& AProgress)
{
    const auto log = TqmLog::CreateDbBackupLog();
    return AutoBackupDatabase(TqmAppEnv::getAppEnv()->AutoBackupInfo, ASession, *log, AProgress);
}

bool TDataBaseService::AutoBackupDatabase(const TqmAutoBackupInfo& AInfo, TqmSession& ASession,
                                          TqmLog& ALog, const TqmProgress& AProgress)
{
    if (AInfo.Path.trimmed().isEmpty() || !QDir(AInfo.Path).exists()) {
        ALog.Write(QStringLiteral("自动备份帐套错误,备份目录不存在 '") + AInfo.Path);
        return false;
    }
    if (AInfo.DbName.isEmpty()) {
        ALog.Write(QStringLiteral("自动备份帐套错误,备份帐套没指定 "));
        return false;
    }
    const TqmDatabaseInfo place = ASession.DatabaseInfo();
    // The plan's book and no other: a book of the same name on the server
    // the session happens to be on is another book.
    if (AInfo.IsPlaced && !place.SamePlace(AInfo.Place)) {
        ALog.Write(QStringLiteral("自动备份帐套错误,计划备份的是%1，连接的却是 %2 %3，没有备份")
                       .arg(BookPlaceText(AInfo.DbName, AInfo.Place), DbEngineToText(place.Engine),
                            place.PlaceText()));
        return false;
    }
    const QDir folder(AInfo.Path);
    const QDate today = TqmClock::Now().date();
    // The book's own identity: its files are those that name it. A book of
    // the same name at the same place text (another station installed the
    // same way, backing up into this folder too) is another book. A book
    // of another version than the program is not this program's to touch.
    TBookMarks marks;
    try {
        TqmDatabaseInfo book = place;
        book.DbName = AInfo.DbName;
        book.BookName.clear();
        TqmCheckDatabaseName(book.DbName);
        const TqmDataSetPtr version = TqmDB::ProbeBook(book, book.DbName);
        if (!version)
            throw TqmException(QStringLiteral("\"%1\" 不是本系统的帐套数据库").arg(book.DbName));
        const QString other = TqmBookGuard::OtherVersionText(
            version->AsString(QStringLiteral("Version")), TqmSchema::ProgramVersion());
        if (!other.isEmpty()) {
            ALog.Write(QStringLiteral("自动备份帐套错误,%1，没有备份%2")
                           .arg(other, BookPlaceText(AInfo.DbName, place)));
            return false;
        }
        marks = bookMarks(book, ALog);
    } catch (const TqmException& e) {
        ALog.Write(QStringLiteral("自动备份帐套错误,") + ErrorPrefix + e.message());
        return false;
    }
    const QString& identity = marks.Identity;
    // Today's file: the day's name, or the day's name with the book's
    // identity where another book's backup holds the day's name. The book's
    // own file of today is replaced; a name no file has is taken only if no
    // other plan took it meanwhile.
    const QStringList names = {folder.filePath(AutoBackupFileName(AInfo.DbName, today)),
                               folder.filePath(AutoBackupFileName(AInfo.DbName, today, identity))};
    struct TChoice {
        QString File;
        bool Replaces = false;
    };
    // A file the plan could not read is left, and said once a run.
    QSet<QString> leftUnread;
    const auto ownerOf = [&](const QString& file) {
        const TBackupOwner owner = backupOwner(file, marks);
        if (owner == TBackupOwner::Unreadable && !leftUnread.contains(file)) {
            leftUnread.insert(file);
            ALog.Write(QStringLiteral("自动备份帐套,备份目录中的 %1 读不出备份信息，"
                                      "不知是哪个帐套的备份，保留未动")
                           .arg(QDir::toNativeSeparators(file)));
        }
        return owner;
    };
    const auto choose = [&]() -> std::optional<TChoice> {
        for (const QString& name : names)
            if (QFileInfo::exists(name) && ownerOf(name) == TBackupOwner::Book)
                return TChoice{name, true};
        for (const QString& name : names)
            if (!QFileInfo::exists(name))
                return TChoice{name, false};
        return std::nullopt;
    };
    const auto refuse = [&] {
        ALog.Write(
            QStringLiteral("自动备份帐套错误,备份目录中的 %1 不是本帐套的备份，"
                           "没有覆盖它；请为%2另选自动备份目录")
                .arg(QDir::toNativeSeparators(names.first()), BookPlaceText(AInfo.DbName, place)));
    };
    const std::optional<TChoice> first = choose();
    if (!first) {
        refuse();
        return false;
    }
    QString file;
    try {
        backupBook(first->File, AInfo.DbName, ASession, true, AProgress,
                   [&](const QString& part, const QString&) {
                       // Chosen again now that the backup is whole: another
                       // plan may have written into the folder meanwhile.
                       for (int attempt = 0; attempt < 3; ++attempt) {
                           const std::optional<TChoice> choice = choose();
                           if (!choice)
                               break;
                           if (choice->Replaces)
                               replaceFile(part, choice->File);
                           else if (!placeAsNew(part, choice->File))
                               continue;
                           file = choice->File;
                           return;
                       }
                       throw TqmException(QStringLiteral("备份目录中的 %1 不是本帐套的备份，"
                                                         "没有覆盖它；请为%2另选自动备份目录")
                                              .arg(QDir::toNativeSeparators(names.first()),
                                                   BookPlaceText(AInfo.DbName, place)));
                   });
    } catch (const TqmException& e) {
        // Nothing old goes while there is no new backup to take its place.
        ALog.Write(QStringLiteral("自动备份帐套错误,") + e.message());
        return false;
    }
    ALog.Write(QStringLiteral("自动备份帐套成功,备份文件名为 ") + QDir::toNativeSeparators(file));

    // Only the book's own files older than yesterday go: today's was just
    // made and checked, and one dated later (a clock set back) is newer than
    // it. A file of another book, of no known book, or whose description
    // cannot be read, stays.
    const QRegularExpression pattern = autoBackupPattern(AInfo.DbName, identity);
    const QDate yesterday = today.addDays(-1);
    for (const QString& name : folder.entryList(QDir::Files)) {
        const auto m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
        if (!day.isValid() || day >= yesterday ||
            ownerOf(folder.filePath(name)) != TBackupOwner::Book)
            continue;
        if (QFile::remove(folder.filePath(name)))
            ALog.Write(QStringLiteral("自动备份帐套,删除旧的备份文件 ") + name);
        else
            ALog.Write(QStringLiteral("自动备份帐套错误,清理帐套错误 ") +
                       QStringLiteral("不能删除 %1").arg(name));
    }
    return true;
}

std::optional<TqmDatabaseInfo>
TDataBaseService::AutoBackupBook(const TqmAutoBackupInfo& AInfo,
                                 const TqmDatabaseInfo& AStationBook,
                                 const QList<TqmDatabaseInfo>& ALogins)
{
    const TqmDatabaseInfo place = AInfo.IsPlaced ? AInfo.Place : AStationBook;
    QList<TqmDatabaseInfo> logins = ALogins;
    logins << AStationBook;
    for (const TqmDatabaseInfo& login : logins) {
        if (!login.SamePlace(place) || (AInfo.IsPlaced && place.Engine == TqmDbEngine::PostgreSQL &&
                                        login.UserID != place.UserID))
            continue;
        TqmDatabaseInfo book = login;
        book.DbName = AInfo.DbName;
        book.BookName.clear();
        return book;
    }
    if (place.Engine != TqmDbEngine::SQLite)
        return std::nullopt;
    TqmDatabaseInfo book = place;
    book.DbName = AInfo.DbName;
    book.BookName.clear();
    return book;
}

QString TDataBaseService::BookPlaceText(const QString& ADbName, const TqmDatabaseInfo& APlace)
{
    return QStringLiteral("帐套 %1（%2 %3）")
        .arg(ADbName, DbEngineToText(APlace.Engine), APlace.PlaceText());
}

QString TDataBaseService::AutoBackupFileName(const QString& ADbName, const QDate& ADay,
                                             const QString& AIdentity)
{
    const QString tag = identityTag(AIdentity);
    return QStringLiteral("自动备份_") + ADbName + QLatin1Char('_') +
           ADay.toString(QStringLiteral("yyyyMMdd")) +
           (tag.isEmpty() ? QString() : QLatin1Char('_') + tag) + QStringLiteral(".Zip");
}

QDateTime TDataBaseService::LastAutoBackupTime(const QString& AFolder, const QString& ADbName)
{
    const QRegularExpression pattern = autoBackupPattern(ADbName);
    QDateTime last;
    for (const QFileInfo& fi : QDir(AFolder).entryInfoList(QDir::Files))
        if (pattern.match(fi.fileName()).hasMatch() &&
            (!last.isValid() || fi.lastModified() > last))
            last = fi.lastModified();
    return last;
}

bool TDataBaseService::IsAutoBackupDue(const TqmAutoBackupInfo& AInfo, const TqmMoment& ALastAt,
                                       const TqmMoment& ANowAt)
{
    if (!AInfo.IsAuto)
        return false;
    const QDateTime& ALast = ALastAt.Wall;
    const QDateTime& ANow = ANowAt.Wall;
    if (AInfo.BackupScheme.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0)
        return !ALast.isValid() ||
               ANowAt.SteadyMs - ALastAt.SteadyMs >= qint64(qMax(AInfo.LoopHour, 1)) * 3600000;
    // The latest of the day's times that has come (yesterday's last one
    // before the first of today).
    QDateTime latest;
    for (int back = 0; back <= 1; ++back)
        for (const QDateTime& t : {AInfo.Time1, AInfo.Time2, AInfo.Time3}) {
            // The zero date-time marks a time the plan does not use.
            if (IsZeroDateTime(t))
                continue;
            const QDateTime slot(ANow.date().addDays(-back), t.time());
            if (slot <= ANow && (!latest.isValid() || slot > latest))
                latest = slot;
        }
    return latest.isValid() && (!ALast.isValid() || ALast < latest);
}

std::optional<QStringList> TDataBaseService::GetBackupInfo(const QString& AFileName)
{
    if (!QFileInfo::exists(AFileName))
        return std::nullopt;
    QHash<QString, QString> values;
    try {
        TqmZipReader zip(AFileName, kBackupEntries);
        values = readManifest(zip);
    } catch (const TqmException& e) {
        throw TqmException(QStringLiteral("解压备份信息文件 \"Mainifest.ini\" 失败: ") +
                           e.message());
    }
    QStringList lines;
    for (const char* key : {"DdName", "ImgDdName", "BookName", "BackDate", "Version", "Created"})
        lines << QString::fromLatin1(key) + QLatin1Char('=') +
                     values.value(QString::fromLatin1(key));
    return lines;
}

bool TDataBaseService::RestoreDatabase(const QString& AFileName, const QString& BookName,
                                       const QString& ADbName, TqmSession& ASession,
                                       bool AEndOtherSessions, const TqmProgress& AProgress)
{
    try {
        TqmCheckDatabaseName(ADbName);
        TqmDatabaseInfo server = ASession.DatabaseInfo();
        server.DbName.clear();
        server.BookName.clear();
        // One restore of a book at a time, from any station: two at once
        // would each say they restored it, and the last one would win. Nor
        // while the book is deleted or cleaned: the restore would put back
        // what was deleted, or replace a book cleaned under it.
        const auto restoring = TqmBookRun::ClaimBook(server, ADbName, TqmBookRun::Work::Restore);
        if (AProgress)
            AProgress(0, QStringLiteral("正在读取备份文件"));

        std::unique_ptr<TqmZipReader> zip;
        try {
            zip = std::make_unique<TqmZipReader>(AFileName, kBackupEntries);
        } catch (const TqmZipRefusedException& e) {
            throw TqmException(e.message());
        } catch (const TqmException&) {
            throw TqmException(corruptZipMessage(AFileName));
        }
        // Only bare file names are ever unpacked: an archive that names a
        // path ("../x", "/etc/x") is no backup of this system.
        for (const QString& name : zip->EntryNames())
            if (!TqmZipReader::IsBareFileName(name))
                throw TqmException(
                    QStringLiteral("备份文件中有不安全的文件名 \"%1\"，拒绝恢复").arg(name));
        const QHash<QString, QString> manifest = readManifest(*zip);
        TqmDbEngine engine;
        if (!DbEngineFromText(manifest.value(QStringLiteral("Backend")), &engine))
            throw TqmException(QStringLiteral("不是本系统的帐套备份文件"));
        if (engine != server.Engine)
            throw TqmException(QStringLiteral("这是 %1 帐套的备份，不能恢复为 %2 帐套")
                                   .arg(DbEngineToText(engine), DbEngineToText(server.Engine)));
        const TqmBookCopyFiles files{manifest.value(QStringLiteral("BakFileName")),
                                     manifest.value(QStringLiteral("BakSeqFileName")),
                                     manifest.value(QStringLiteral("BakImgFileName"))};
        if (files.Book.isEmpty())
            throw TqmException(QStringLiteral("备份信息中没有帐套的备份文件名"));
        // A SQLite book keeps its IDs and document numbers in a file of its
        // own: restored without it (or with another part in its place), the
        // book would refuse every order. A part named twice is no backup of
        // this system either.
        const auto same = [](const QString& a, const QString& b) {
            return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
        };
        if ((server.Engine == TqmDbEngine::SQLite && files.Sequences.isEmpty()) ||
            same(files.Sequences, files.Book) || same(files.Sequences, files.Pictures))
            throw TqmException(QStringLiteral("备份信息中没有帐套序列的备份文件"));
        for (const QString& name : {files.Book, files.Sequences, files.Pictures})
            if (!name.isEmpty() && (!TqmZipReader::IsBareFileName(name) || !zip->HasEntry(name)))
                throw TqmException(QStringLiteral("备份文件中缺少 %1").arg(name));

        // SQLite copies are unpacked below the books folder, so they reach
        // their place by a rename.
        QString scratchFolder = QDir::tempPath();
        QString unpackName = QStringLiteral("qm_unpack_");
        if (server.Engine == TqmDbEngine::SQLite) {
            scratchFolder = TqmBookCopy::SqliteScratchFolder(server);
            unpackName = QStringLiteral("unpack_");
            QDir().mkpath(scratchFolder);
        }
        // What runs killed in the middle left goes first.
        TqmBookRun::SweepFolders(scratchFolder, unpackName + QLatin1Char('*'));
        TqmBookRun::SweepScratchBooks(server);
        checkUnpackedSizes(*zip, files, server.Engine, scratchFolder);
        // Said before the long part of the work; Replace looks again.
        TqmBookRun::RefuseWhileHeld(server, ADbName);
        // The identity of the book the restore replaces, if any.
        QString replacedIdentity;
        {
            TqmDatabaseInfo old = server;
            old.DbName = ADbName;
            if (const TqmDataSetPtr version = TqmDB::ProbeBook(old, ADbName))
                replacedIdentity = version->AsString(QStringLiteral("DbID")).trimmed();
        }
        QTemporaryDir work(QDir(scratchFolder).filePath(unpackName + QStringLiteral("XXXXXX")));
        if (!work.isValid())
            throw TqmException(
                QStringLiteral("不能创建临时目录 %1").arg(QDir::toNativeSeparators(scratchFolder)));
        const TqmRunMark mark(TqmRunMark::InFolder(work.path()));
        int unpacked = 0;
        for (const QString& name : {files.Book, files.Sequences, files.Pictures}) {
            if (name.isEmpty())
                continue;
            if (AProgress)
                AProgress(unpacked++ * 10, QStringLiteral("正在解压备份文件"));
            try {
                zip->Extract(name, work.filePath(name));
            } catch (const TqmDiskFullException&) {
                throw;
            } catch (const TqmException&) {
                throw TqmException(corruptZipMessage(AFileName));
            }
        }
        zip.reset();

        // The backup becomes a book of its own first; the old book is
        // touched only once the new one is whole.
        const QString scratch = TqmBookCopy::ScratchName(server);
        const auto claim = TqmBookRun::ClaimScratch(server, scratch);
        // Only the rows of the backup are read, into a book of the program's
        // own schema: of a SQLite backup its files' tables; of a PostgreSQL
        // archive its table data, without a server, so nothing of its text
        // reaches one.
        std::unique_ptr<TqmBackupRows> rows;
        if (server.Engine == TqmDbEngine::SQLite)
            rows = std::make_unique<TqmSqliteBackupRows>(work.path(), files);
        else
            rows = std::make_unique<TqmPgDumpRows>(server, work.filePath(files.Book), AFileName);
        const QString heldIdentity = TqmBookCopy::RestoreRows(
            server, *rows, scratch, TqmClock::Now(), share(AProgress, 30, 80));
        TqmDatabaseInfo restored = server;
        restored.DbName = scratch;
        if (server.Engine == TqmDbEngine::SQLite)
            restored.BooksFolder = TqmBookCopy::SqliteScratchFolder(server);
        bool replaced = false;
        try {
            {
                TqmSession book(restored);
                TqmParameters p;
                p.Add(QStringLiteral("Flag"), TqmSchema::BookMarker);
                if (VarToString(
                        book.ExecQueryScale(
                            QStringLiteral("SELECT COUNT(*) FROM Version WHERE DbFlag = :Flag"), p))
                        .toInt() != 1)
                    throw TqmException(QStringLiteral("备份中的数据库不是本系统的帐套"));
                // Its IDs and document numbers came with it: a store made
                // empty later would hand out IDs the book's rows hold.
                try {
                    TqmSession sequences(restored, TqmConnectionKind::Sequence);
                    sequences.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Sequence"));
                    sequences.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM DocNoSerial"));
                } catch (const TqmException&) {
                    throw TqmException(QStringLiteral("备份信息中没有帐套序列的备份文件"));
                }
                // The book restored over keeps its identity when the backup
                // is its own (or of no known book: a backup made before books
                // had identities, most likely its own older one), so its
                // automatic backups stay its own. Any other restore makes a
                // book of its own: a copy of another station's book must not
                // take that book's backups in a shared folder for its own,
                // nor hand its own over to it, and the handhelds that loaded
                // the menus of the book replaced are told to load them again.
                // The backup is the book's own only when neither its
                // description nor the book it holds names another identity:
                // a description edited or cut short proves nothing. The
                // identity the book inside held is the one before the
                // upgrade, which gives a book of none an identity of its own.
                const QString backupIdentity = manifest.value(QStringLiteral("DbID")).trimmed();
                const auto namesReplaced = [&](const QString& named) {
                    return named.isEmpty() ||
                           named.compare(replacedIdentity, Qt::CaseInsensitive) == 0;
                };
                // Either way the identity is of the place the book goes to.
                TqmDatabaseInfo target = server;
                target.DbName = ADbName;
                TqmInTransaction(book, [&] {
                    p.Add(QStringLiteral("BookName"), BookName);
                    book.Execute(QStringLiteral("UPDATE Version SET BookName = :BookName"
                                                " WHERE DbFlag = :Flag"),
                                 p);
                    if (!replacedIdentity.isEmpty() && namesReplaced(backupIdentity) &&
                        namesReplaced(heldIdentity)) {
                        book.Execute(QStringLiteral("UPDATE Version SET DbID = :DbID"),
                                     TqmParameters().Add(QStringLiteral("DbID"), replacedIdentity));
                        TqmBookIdentity::SetPlace(book, target);
                    } else {
                        TqmBookIdentity::MakeNew(book, target);
                    }
                    // What the program keeps of the ledger (the period
                    // sums, the stock on hand, the averages) comes from the
                    // restored rows, never from the backup's say.
                    TStockService::RestoreLedgerFigures(book);
                });
                // A restored number is kept in the book's form, as a typed
                // one: a look-alike of a number is that number.
                TCommonService::NormaliseDocNos(book);
            }
            if (AProgress)
                AProgress(85, QStringLiteral("正在替换帐套"));
            TqmSession probe(server, TqmConnectionKind::Server);
            replaced = probe.Dialect().DatabaseExists(probe.Database(), server, ADbName);
            TqmBookCopy::Replace(server, scratch, ADbName, AEndOtherSessions,
                                 share(AProgress, 85, 99));
        } catch (...) {
            try {
                TqmSession drop(restored, TqmConnectionKind::Server);
                drop.Dialect().DropDatabase(drop.Database(), restored, scratch, true);
            } catch (const TqmException&) {
                // The first error is the one to report.
            }
            throw;
        }
        if (replaced)
            // ID blocks cached for the old book would be handed out again
            // over the restored one's rows.
            TqmSession::FreeAllSession();
        if (AProgress)
            AProgress(100, QStringLiteral("恢复完成"));
        return true;
    } catch (const TqmException& e) {
        throw TqmException(ErrorPrefix + e.message());
    }
}

namespace {

struct CleanStep {
    QString Table;
    // Deleted a batch of rows at a time in the order of this key (the
    // table's primary key), so a large table's progress shows; empty: at
    // once.
    QString Key;
};

// The rows one statement of a clean deletes from a large table.
constexpr int kCleanBatch = 20000;

// The business documents, in the order the rows that point at others go
// first. After the documents the system always emptied come those that
// would otherwise point at emptied ones: supplier payments at receipts,
// cost adjustments at the stock ledger, the day's sold-out counts at bills.
const QList<CleanStep>& entryTables()
{
    static const QList<CleanStep> steps = {
        {QStringLiteral("DiningBillRefund"), QString()},
        {QStringLiteral("DiningBillPayLine"), QStringLiteral("BillPayLineID")},
        {QStringLiteral("DiningBillLineAssemble"), QString()},
        {QStringLiteral("DiningBillLine"), QStringLiteral("BillLineID")},
        {QStringLiteral("DiningBill"), QStringLiteral("BillID")},
        {QStringLiteral("ReserveTable"), QString()},
        {QStringLiteral("ReserveProduct"), QString()},
        {QStringLiteral("Reserve"), QString()},
        {QStringLiteral("WorkShift"), QString()},
        {QStringLiteral("DocNoSerial"), QString()},
        {QStringLiteral("BillLineFlow"), QStringLiteral("LineFlowID")},
        {QStringLiteral("StockPeriodMove"), QString()},
        {QStringLiteral("StockAverage"), QString()},
        {QStringLiteral("InventoryItem"), QString()},
        {QStringLiteral("ReceiveLine"), QString()},
        {QStringLiteral("Receive"), QString()},
        {QStringLiteral("StockCheckLine"), QString()},
        {QStringLiteral("StockCheck"), QString()},
        {QStringLiteral("StockTakeLine"), QStringLiteral("TakeLineID")},
        {QStringLiteral("StockTake"), QStringLiteral("TakeID")},
        {QStringLiteral("StockTransferLine"), QString()},
        {QStringLiteral("StockTransfer"), QString()},
        {QStringLiteral("Logs"), QStringLiteral("LogID")},
        {QStringLiteral("PrintLog"), QStringLiteral("PrintLogId")},
        {QStringLiteral("CostCalcTask"), QStringLiteral("TaskID")},
        {QStringLiteral("PaymentLine"), QString()},
        {QStringLiteral("Payment"), QString()},
        {QStringLiteral("CostAdjustLine"), QString()},
        {QStringLiteral("CostAdjust"), QString()},
        {QStringLiteral("OutDining"), QString()},
    };
    return steps;
}

// The master data, and the members' points journal with its members.
const QStringList& baseTables()
{
    static const QStringList tables = {
        QStringLiteral("DiningTable"),
        QStringLiteral("Discount"),
        QStringLiteral("Employee"),
        QStringLiteral("ICCardBill"),
        QStringLiteral("MemberCount"),
        QStringLiteral("Member"),
        QStringLiteral("ICCard"),
        QStringLiteral("ProductAssemble"),
        QStringLiteral("Unit"),
        QStringLiteral("ProductBOM"),
        QStringLiteral("ProductProperty"),
        QStringLiteral("Product"),
        QStringLiteral("SupplierContact"),
        QStringLiteral("Supplier"),
        QStringLiteral("Memo"),
        QStringLiteral("CookNote"),
        QStringLiteral("MenuLayout"),
        QStringLiteral("img.ImageData"),
    };
    return tables;
}

// The sequences of the documents, restarted after cleaning.
const QStringList& documentSequences()
{
    static const QStringList names = {
        QStringLiteral("DiningBill"),        QStringLiteral("DiningBillLine"),
        QStringLiteral("DiningBillPayLine"), QStringLiteral("DiningBillLineAssemble"),
        QStringLiteral("DiningBillRefund"),  QStringLiteral("CostCalcTask"),
        QStringLiteral("BillLineFlow"),      QStringLiteral("PrintLog")};
    return names;
}

// The sequence store is a file of its own on SQLite, attached as "seq" for
// the cleaning, so it changes in the same transaction as the book.
QString storedAs(const TqmDatabaseInfo& info, const QString& table)
{
    if (info.Engine == TqmDbEngine::SQLite &&
        (table.compare(QLatin1String("Sequence"), Qt::CaseInsensitive) == 0 ||
         table.compare(QLatin1String("DocNoSerial"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("seq.") + table;
    return table;
}

// The table's columns; empty when the book has no such table (a table of
// a part of the system the book's version does not have yet).
QStringList columnsOf(TqmSession& book, const QString& table)
{
    try {
        return book.TableColumns(table);
    } catch (const TqmException&) {
        return {};
    }
}

} // namespace

QStringList TDataBaseService::CleanTables(TqmCleanDBType ACleanDBType)
{
    QStringList tables;
    for (const CleanStep& step : entryTables())
        tables << step.Table;
    if (ACleanDBType == TqmCleanDBType::cldbEntryBase)
        tables << baseTables();
    return tables;
}

namespace {

// Refuses while other programs (a station, the ordering server) use the
// book, naming them: each holds a block of IDs drawn from the counters the
// clean sets back, and would go on saving bills into the emptied book
// under them.
void refuseWhileUsed(TqmSession& server, const QString& dbName)
{
    const QStringList others = TqmBookRun::OtherPrograms(server, dbName);
    if (!others.isEmpty())
        throw TqmException(QStringLiteral("帐套 \"%1\" 正在被其他 %2，请先关闭这些程序后再清理")
                               .arg(dbName, TqmBookRun::OtherProgramsText(others)));
}

void cleanBook(const QString& ADbName, TqmSession& ASession, TqmCleanDBType ACleanDBType,
               const TqmProgress& AProgress)
{
    TqmCheckDatabaseName(ADbName);
    // Never while the book is restored or deleted, here or at another
    // station: a restore would put back what was cleaned, or end on a book
    // cleaned under it.
    TqmDatabaseInfo server = ASession.DatabaseInfo();
    server.DbName.clear();
    server.BookName.clear();
    const auto cleaning = TqmBookRun::ClaimBook(server, ADbName, TqmBookRun::Work::Clean);
    const TqmDatabaseInfo info = bookOfServer(ASession, ADbName);
    refuseWhileUsed(ASession, ADbName);
    TqmSession book(info);
    // Only a book of the program's own version: the tables it empties are
    // those this program knows.
    TqmBookGuard::RefuseOtherVersion(book);
    if (info.Engine == TqmDbEngine::SQLite)
        book.Execute(QStringLiteral("ATTACH DATABASE :File AS seq"),
                     TqmParameters().Add(QStringLiteral("File"), SqliteSequenceFile(info)));

    // What the book has is looked up before the transaction: on PostgreSQL a
    // failed look would end it.
    QList<CleanStep> steps;
    for (const CleanStep& step : entryTables()) {
        const QString table = storedAs(info, step.Table);
        const QStringList columns = columnsOf(book, table);
        if (!columns.isEmpty())
            steps.append(
                {table, columns.contains(step.Key, Qt::CaseInsensitive) ? step.Key : QString()});
    }
    QStringList base;
    if (ACleanDBType == TqmCleanDBType::cldbEntryBase)
        for (const QString& table : baseTables())
            if (!columnsOf(book, table).isEmpty())
                base << table;
    // A book of a version without the mark counts as formal.
    const bool hasStartMark = columnsOf(book, QStringLiteral("Version"))
                                  .contains(QStringLiteral("IsStarted"), Qt::CaseInsensitive);
    const bool hasTables = !columnsOf(book, QStringLiteral("DiningTable")).isEmpty();
    const bool hasCardBills = !columnsOf(book, QStringLiteral("ICCardBill")).isEmpty();
    const QString sequence = storedAs(info, QStringLiteral("Sequence"));
    const bool hasSequence = !columnsOf(book, sequence).isEmpty();

    // The progress goes by the rows to delete, each table counting one row
    // more, so a large table takes its share of the bar and an empty one
    // still moves it.
    const auto rowsOf = [&](const QString& table) {
        return VarToString(book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM ") + table))
                   .toLongLong() +
               1;
    };
    QList<qint64> stepRows;
    qint64 total = 1;
    for (const CleanStep& step : steps)
        total += stepRows.emplace_back(rowsOf(step.Table));
    QList<qint64> baseRows;
    for (const QString& table : base)
        total += baseRows.emplace_back(rowsOf(table));
    qint64 done = 0;
    auto tell = [&](const QString& table) {
        if (AProgress)
            AProgress(int(90 * qMin(done, total) / total),
                      QStringLiteral("正在清理 %1").arg(table));
    };
    TqmInTransaction(book, [&] {
        // Whether the book is formal, read in the clean's own transaction
        // under the Version row's lock: a book another manager made formal
        // since the window opened keeps its business data, and one made
        // formal while the clean runs waits for it.
        if (!hasStartMark ||
            VarToBoolean(book.ExecQueryScale(QStringLiteral("SELECT IsStarted FROM Version") +
                                             book.Dialect().RowLockSuffix())))
            throw TqmException(QStringLiteral("已经正式启用帐套，不能清理数据！"));
        for (int i = 0; i < steps.size(); ++i) {
            const CleanStep& step = steps[i];
            tell(step.Table);
            const qint64 stepEnd = done + stepRows[i];
            if (!step.Key.isEmpty()) {
                // A range of the key at a time, each found from the end of
                // the last one: a statement never passes again over the
                // rows the transaction deleted before it. PostgreSQL finds
                // a range by the key's index only when it knows the table
                // is large: statistics from when it was small would have it
                // read and sort the whole table for every range.
                if (info.Engine == TqmDbEngine::PostgreSQL)
                    book.Execute(QStringLiteral("ANALYZE ") + step.Table);
                QVariant last;
                for (;;) {
                    const QString after = last.isValid()
                                              ? QStringLiteral(" WHERE %1 > :Last").arg(step.Key)
                                              : QString();
                    TqmParameters p;
                    if (last.isValid())
                        p.Add(QStringLiteral("Last"), last);
                    const QVariant bound = book.ExecQueryScale(
                        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1 LIMIT 1 OFFSET %4")
                            .arg(step.Key, step.Table, after)
                            .arg(kCleanBatch - 1),
                        p);
                    if (VarIsNullEmpty(bound))
                        break;
                    p.Add(QStringLiteral("Bound"), bound);
                    done += book.ExecuteRowsAffected(
                        QStringLiteral("DELETE FROM %1%2%3 %4 <= :Bound")
                            .arg(step.Table, after,
                                 last.isValid() ? QStringLiteral(" AND") : QStringLiteral(" WHERE"),
                                 step.Key),
                        p);
                    last = bound;
                    tell(step.Table);
                }
            }
            // Then once whole: the table without a key, the last rows of a
            // table with one, and those another station wrote meanwhile.
            book.Execute(QStringLiteral("DELETE FROM ") + step.Table);
            done = qMax(done, stepEnd);
        }
        if (hasTables)
            book.Execute(QStringLiteral(
                "UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"));
        if (hasSequence)
            for (const QString& name : documentSequences())
                book.Execute(QStringLiteral("UPDATE %1 SET CurrentValue = 10100 WHERE Name = :Name")
                                 .arg(sequence),
                             TqmParameters().Add(QStringLiteral("Name"), name));
        if (hasCardBills)
            book.Execute(QStringLiteral("UPDATE ICCardBill SET DocNo = ICBillID"
                                        " WHERE EntryTypeID = 'ICCARD_BILL'"));
        for (int i = 0; i < base.size(); ++i) {
            tell(base[i]);
            book.Execute(QStringLiteral("DELETE FROM ") + base[i]);
            done += baseRows[i];
        }
        // Asked again as the last step before the commit: a station that
        // opened the book while the clean ran keeps its rows.
        refuseWhileUsed(ASession, ADbName);
    });
    // The document sequences start again: ID blocks drawn before would hand
    // out IDs the new ones reach later.
    TqmSession::DropSequenceBlocks(info);
    // The room of the deleted rows goes back only after the commit.
    if (AProgress)
        AProgress(90, QStringLiteral("正在压缩帐套"));
    if (info.Engine == TqmDbEngine::SQLite) {
        book.Execute(QStringLiteral("DETACH DATABASE seq"));
        book.Execute(QStringLiteral("VACUUM main"));
        if (ACleanDBType == TqmCleanDBType::cldbEntryBase)
            book.Execute(QStringLiteral("VACUUM img"));
    } else {
        book.Execute(QStringLiteral("VACUUM"));
    }
    if (AProgress)
        AProgress(100, QStringLiteral("清理完成"));
}

} // namespace

bool TDataBaseService::CleanDatabase(const QString& ADbName, TqmSession& ASession,
                                     TqmCleanDBType ACleanDBType, const TqmProgress& AProgress)
{
    try {
        cleanBook(ADbName, ASession, ACleanDBType, AProgress);
        return true;
    } catch (const TqmException& e) {
        throw TqmException(ErrorPrefix + e.message());
    }
}
