#include "qmDataBaseService.h"

#include "qmBookGuard.h"
#include "qmBookLink.h"
#include "qmBookRun.h"
#include "qmClock.h"
#include "qmDB.h"
#include "qmDiskFull.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmSession.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

// The settings of a database of the session's server.
TqmDatabaseInfo databaseOf(TqmSession& server, const QString& dbName)
{
    TqmDatabaseInfo info = server.DatabaseInfo();
    info.DbName = dbName;
    info.BookName.clear();
    return info;
}

bool isValidDatabaseName(const QString& name)
{
    try {
        TqmCheckDatabaseName(name);
        return true;
    } catch (const TqmException&) {
        return false;
    }
}

// The values of one column of every book of the server, in lower case.
QSet<QString> bookColumn(TqmSession& server, const QString& column)
{
    QSet<QString> values;
    TqmDataSetPtr books = TqmDB::GetDatabases(server);
    for (int row = 0; books && row < books->RecordCount(); ++row)
        values.insert(VarToString(books->ValueAt(row, column)).toLower());
    return values;
}

QString versionField(const QString& field)
{
    TqmDataSetPtr ds = TDataBaseService::GetVersion();
    return ds->IsEmpty() ? QString() : ds->AsString(field);
}

// Whether a failed statement's text or the disk of a file tells that the
// disk is full.
bool saysDiskFull(const QString& text, const QString& file)
{
    for (const char* words : {"disk is full", "No space left on device", "could not extend file",
                              "Disk quota exceeded"})
        if (text.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    return !file.isEmpty() && DiskLooksFull(file);
}

void tell(const TqmProgress& progress, int percent, const QString& step)
{
    if (progress)
        progress(percent, step);
}

// Checks a copy of a book's file whole: it opens read-only and SQLite's own
// look through its pages finds nothing wrong.
void checkCopy(const QString& file, const QString& bookVersion, bool isBook)
{
    TqmDatabaseInfo info;
    info.Engine = TqmDbEngine::SQLite;
    info.BooksFolder = QFileInfo(file).absolutePath();
    info.DbName = QFileInfo(file).completeBaseName();
    TqmSession probe(info, TqmConnectionKind::Probe);
    const QString verdict = VarToString(probe.ExecQueryScale(QStringLiteral("PRAGMA quick_check")));
    if (verdict.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
        throw TqmException(QStringLiteral("升级前的备份 %1 检查未通过：%2")
                               .arg(QDir::toNativeSeparators(file), verdict));
    if (isBook && TqmSchema::BookVersion(probe).compare(bookVersion, Qt::CaseInsensitive) != 0)
        throw TqmException(QStringLiteral("升级前的备份 %1 不是版本 %2 的帐套")
                               .arg(QDir::toNativeSeparators(file), bookVersion));
}

// Puts a file (or folder) written on the disk before it is renamed: a power
// cut after the rename never leaves the name on an empty file.
void flushToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A consistent copy of every file of a SQLite book; nothing on PostgreSQL,
// where each version runs in one transaction of the server, so a version that
// fails leaves the book whole at the version before. The copies are written
// into a hidden folder of their own, marked while this run lives, checked
// whole and put on the disk, and only then given their folder's name: a copy
// killed or cut short by a full disk never stands under a name the way back
// would trust, and the next upgrade removes what it left. Returns the folder.
QString backupBeforeUpgrade(TqmSession& session, const QString& bookVersion,
                            const TqmProgress& progress)
{
    const QString copyMain = session.Dialect().CopyIntoFileSql(QStringLiteral("main"));
    if (copyMain.isEmpty())
        return QString();
    TqmDatabaseInfo copy = session.DatabaseInfo();
    const QDir root(QDir(copy.SqliteBooksFolder()).filePath(QStringLiteral("UpgradeBackup")));
    if (!QDir().mkpath(root.path()))
        throw TqmException(QStringLiteral("不能创建升级前的备份目录 %1")
                               .arg(QDir::toNativeSeparators(root.path())));
    TqmBookRun::SweepFolders(root.path(), QStringLiteral(".qm_upgrade_*"));
    const QString name = copy.DbName + QLatin1Char('_') + bookVersion + QLatin1Char('_') +
                         TqmClock::Now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QTemporaryDir work(root.filePath(QStringLiteral(".qm_upgrade_XXXXXX")));
    if (!work.isValid())
        throw TqmException(QStringLiteral("不能创建升级前的备份目录 %1")
                               .arg(QDir::toNativeSeparators(root.path())));
    std::optional<TqmRunMark> mark(std::in_place, TqmRunMark::InFolder(work.path()));
    copy.BooksFolder = work.path();
    struct TPart {
        TqmConnectionKind Kind;
        QString Schema;
        QString File;
    };
    const QList<TPart> parts = {
        {TqmConnectionKind::Book, QStringLiteral("main"), SqliteBookFile(copy)},
        {TqmConnectionKind::Book, QStringLiteral("img"), SqliteImageFile(copy)},
        {TqmConnectionKind::Sequence, QStringLiteral("main"), SqliteSequenceFile(copy)}};
    std::unique_ptr<TqmSession> sequences;
    for (int i = 0; i < parts.size(); ++i) {
        const TPart& part = parts[i];
        tell(progress, 2 + i * 4,
             QStringLiteral("正在备份升级前的帐套 %1").arg(QFileInfo(part.File).fileName()));
        TqmSession* from = &session;
        if (part.Kind == TqmConnectionKind::Sequence) {
            sequences =
                std::make_unique<TqmSession>(session.DatabaseInfo(), TqmConnectionKind::Sequence);
            from = sequences.get();
        }
        try {
            from->Execute(session.Dialect().CopyIntoFileSql(part.Schema),
                          TqmParameters().Add(QStringLiteral("File"), part.File));
        } catch (const TqmException& e) {
            if (saysDiskFull(e.message(), part.File))
                ThrowDiskFull(part.File);
            throw;
        }
    }
    tell(progress, 14, QStringLiteral("正在检查升级前的备份"));
    for (const TPart& part : parts) {
        checkCopy(part.File, bookVersion, part.File == parts.first().File);
        flushToDisk(part.File);
    }
    QString folder = name;
    for (int n = 2; root.exists(folder); ++n)
        folder = name + QLatin1Char('_') + QString::number(n);
    tell(progress, 16, QStringLiteral("正在保存升级前的备份"));
    // Unmarked first: the folder's name says it is whole.
    mark.reset();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(work.path()).constData(),
                            QFile::encodeName(root.filePath(folder)).constData(), error);
    if (error)
        throw TqmException(QStringLiteral("不能保存升级前的备份 %1：%2")
                               .arg(QDir::toNativeSeparators(root.filePath(folder)),
                                    QString::fromLocal8Bit(error.message().c_str())));
    work.setAutoRemove(false);
    flushToDisk(root.path());
    return root.filePath(folder);
}

// What a failed upgrade was: the disk full, the server gone, or a script.
QString upgradeFailure(TqmSession& session, const QString& error, const QString& bookVersion,
                       const QString& target)
{
    TqmLog::CreateErrorLog()->Write(QStringLiteral("升级帐套 %1 到版本 %2 失败：%3")
                                        .arg(session.DatabaseInfo().DbName, target, error));
    const bool sqlite = session.DatabaseInfo().Engine == TqmDbEngine::SQLite;
    const QString file = sqlite ? SqliteBookFile(session.DatabaseInfo()) : QString();
    QString what;
    QString after;
    if (saysDiskFull(error, file)) {
        what = sqlite
                   ? QStringLiteral("帐套所在的磁盘（%1）已满")
                         .arg(QDir::toNativeSeparators(session.DatabaseInfo().SqliteBooksFolder()))
                   : QStringLiteral("数据库服务器的磁盘已满");
        after = QStringLiteral("腾出磁盘空间后重新打开帐套，升级会接着完成");
    } else if (!sqlite && SessionConnectionLost(session)) {
        what = QStringLiteral("与数据库服务器的连接断开了（服务器停止或重新启动）");
        after = QStringLiteral("服务器恢复后重新打开帐套，升级会接着完成");
    } else {
        // The script that failed, by the name the error gives it.
        static const QRegularExpression script(QStringLiteral("执行Sql 命令 \\[([^\\]]+)\\]"));
        const QRegularExpressionMatch m = script.match(error);
        what = m.hasMatch() && m.captured(1).endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)
                   ? QStringLiteral("升级脚本 %1 执行出错（详细信息已写入错误日志）")
                         .arg(m.captured(1))
                   : QStringLiteral("升级脚本执行出错（详细信息已写入错误日志）");
        after = QStringLiteral("请与管理员联系");
    }
    // Where the book stands now: every version is done whole or not at all.
    QString now;
    try {
        TqmSession again(session.DatabaseInfo(), TqmConnectionKind::Probe);
        now = TqmSchema::BookVersion(again);
    } catch (const TqmException&) {
    }
    QString stands;
    if (now.isEmpty())
        stands = QStringLiteral("帐套的每个版本都是整个完成或完全没有做，数据完好");
    else if (now.compare(bookVersion, Qt::CaseInsensitive) == 0)
        stands = QStringLiteral("帐套没有改动，仍是版本 %1，数据完好").arg(bookVersion);
    else
        stands =
            QStringLiteral("帐套停在版本 %1（升级前是版本 %2），已完成的版本都是完整的，数据完好")
                .arg(now, bookVersion);
    return QStringLiteral("升级帐套到版本 %1 时失败：%2。\n%3；%4。")
        .arg(target, what, stands, after);
}

} // namespace

bool TDataBaseService::NewDatabase(const QString& ADbName, const QString& APath,
                                   TqmSession& ASession, const QString& AScriptsDir)
{
    TqmDatabaseInfo info = databaseOf(ASession, ADbName);
    if (info.Engine == TqmDbEngine::SQLite && !APath.isEmpty())
        info.BooksFolder = APath;
    TqmSchema::CreateBook(info, TqmClock::Now(), AScriptsDir);
    return true;
}

bool TDataBaseService::NewSampleDatabase(const TqmDatabaseInfo& AInfo, const QString& ASampleDir,
                                         const QString& AScriptsDir)
{
    TqmDatabaseInfo info = AInfo;
    if (info.BookName.isEmpty())
        info.BookName = QStringLiteral("示例餐厅");
    TqmSchema::CreateBook(info, TqmClock::Now(), AScriptsDir, TqmSchema::SampleFiles(ASampleDir));
    return true;
}

bool TDataBaseService::DeleteDatabase(const QString& ADbName, TqmSession& ASession,
                                      bool AEndOtherSessions)
{
    // Its refusals begin as a backup's, a restore's and a clean's do.
    try {
        TqmCheckDatabaseName(ADbName);
        // Never while the book is restored or cleaned, here or at another
        // station.
        const auto deleting = TqmBookRun::ClaimBook(databaseOf(ASession, QString()), ADbName,
                                                    TqmBookRun::Work::Delete);
        if (!TqmDB::ProbeBook(ASession.DatabaseInfo(), ADbName))
            throw TqmException(
                QStringLiteral("\"%1\" 不是本系统的帐套数据库，不能删除").arg(ADbName));
        // On the server itself: a session on the book cannot drop it.
        TqmSession server(ASession.DatabaseInfo(), TqmConnectionKind::Server);
        // The programs that use it are named, as a restore and a clean name
        // them (on SQLite the drop itself does).
        if (!AEndOtherSessions && server.DatabaseInfo().Engine == TqmDbEngine::PostgreSQL) {
            const QStringList others = TqmBookRun::OtherPrograms(server, ADbName);
            if (!others.isEmpty())
                throw TqmException(
                    QStringLiteral("帐套 \"%1\" 正在被其他 %2，请先关闭这些程序后再删除")
                        .arg(ADbName, TqmBookRun::OtherProgramsText(others)));
        }
        server.Dialect().DropDatabase(server.Database(), databaseOf(ASession, ADbName), ADbName,
                                      AEndOtherSessions);
        return true;
    } catch (const TqmException& e) {
        throw TqmException(ErrorPrefix + e.message());
    }
}

int TDataBaseService::OtherConnections(const QString& ADbName, TqmSession& ASession)
{
    TqmCheckDatabaseName(ADbName);
    TqmSession server(ASession.DatabaseInfo(), TqmConnectionKind::Server);
    return server.Dialect().OtherConnections(server.Database(), ADbName);
}

QString TDataBaseService::GetNewBookName(const QString& ABookName, TqmSession& ASession)
{
    const QSet<QString> taken = bookColumn(ASession, QStringLiteral("BookName"));
    QString name = ABookName;
    while (taken.contains(name.toLower()))
        name = GetStringNextCode(name);
    return name;
}

QString TDataBaseService::GetNewDbName(const QString& ADbName, TqmSession& ASession)
{
    TqmCheckDatabaseName(ADbName);
    // Every book is a database (or files) of the server: that name is taken
    // with the rest.
    TqmSession server(ASession.DatabaseInfo(), TqmConnectionKind::Server);
    const TqmDatabaseInfo info = databaseOf(ASession, QString());
    QString name = ADbName;
    while (server.Dialect().DatabaseExists(server.Database(), info, name)) {
        name = GetStringNextCode(name);
        TqmCheckDatabaseName(name); // the count may outgrow the longest name
    }
    return name;
}

bool TDataBaseService::IsBookExist(const QString& ABookName, TqmSession& ASession)
{
    return bookColumn(ASession, QStringLiteral("BookName")).contains(ABookName.toLower());
}

bool TDataBaseService::IsDbExist(const QString& ADbName, TqmSession& ASession)
{
    // Only the databases of that name need a look, not every one of the server.
    TqmSession server(ASession.DatabaseInfo(), TqmConnectionKind::Server);
    for (const QString& name :
         server.Dialect().ListDatabases(server.Database(), server.DatabaseInfo()))
        if (name.compare(ADbName, Qt::CaseInsensitive) == 0 &&
            TqmDB::ProbeBook(server.DatabaseInfo(), name))
            return true;
    return false;
}

bool TDataBaseService::IsImgDbExist(const QString& AImgDbName, TqmSession& ASession)
{
    // No database can have a name that is refused everywhere.
    if (!isValidDatabaseName(AImgDbName))
        return false;
    TqmSession server(ASession.DatabaseInfo(), TqmConnectionKind::Server);
    return server.Dialect().DatabaseExists(server.Database(), databaseOf(ASession, QString()),
                                           AImgDbName);
}

TqmDataSetPtr TDataBaseService::GetVersion(TqmSession* ABookSession)
{
    TqmSession& session = ABookSession ? *ABookSession : *TqmSession::GetSession();
    return session.ExecQuery(QStringLiteral("SELECT V.* FROM Version V"));
}

TqmDataSetPtr TDataBaseService::GetVersion(const QString& ADbName, TqmSession& ASession)
{
    TqmCheckDatabaseName(ADbName);
    TqmSession probe(databaseOf(ASession, ADbName), TqmConnectionKind::Probe);
    return probe.ExecQuery(QStringLiteral("SELECT V.* FROM Version V"), {}, true);
}

bool TDataBaseService::SaveVersion(TqmDataSet& AVersionDs, TqmSession& ASession)
{
    // Nothing is written to a book of another version than the program.
    TqmBookGuard::RefuseOtherVersion(ASession);
    TqmInTransaction(ASession, [&] {
        AVersionDs.UpdateBatch(ASession, QStringLiteral("Version"), {QStringLiteral("DbFlag")});
    });
    return true;
}

qint64 TDataBaseService::GetDbVersionInt(const QString& ADbName, TqmSession& ASession)
{
    // Callers read 0 as "unknown": no error leaves here.
    try {
        if (!isValidDatabaseName(ADbName))
            return 0;
        TqmDataSetPtr row = TqmDB::ProbeBook(ASession.DatabaseInfo(), ADbName);
        return row ? TqmSchema::VersionNumber(row->AsString(QStringLiteral("Version"))) : 0;
    } catch (const TqmException&) {
        return 0;
    }
}

qint64 TDataBaseService::GetImgDbFileSize(const QString& ADbName, TqmSession& ASession)
{
    try {
        if (!isValidDatabaseName(ADbName))
            return 0;
        TqmDataSetPtr row = TqmDB::ProbeBook(ASession.DatabaseInfo(), ADbName);
        if (!row)
            return 0;
        // The pictures: a file of their own beside a SQLite book, the schema
        // the Version row names inside a PostgreSQL one.
        TqmDatabaseInfo info = databaseOf(ASession, ADbName);
        QString table = QStringLiteral("ImageData");
        if (info.Engine == TqmDbEngine::SQLite) {
            info.DbName = QFileInfo(SqliteImageFile(info)).completeBaseName();
        } else {
            const QString store = row->AsString(QStringLiteral("ImgDataBase"));
            TqmCheckSqlIdentifier(store);
            table = store + QStringLiteral(".ImageData");
        }
        TqmSession probe(info, TqmConnectionKind::Probe);
        return VarToString(
                   probe.ExecQueryScale(QStringLiteral("SELECT SUM(FileSize) FROM ") + table))
            .toLongLong();
    } catch (const TqmException&) {
        return 0;
    }
}

QString TDataBaseService::GeDatabaseFiles(const QString& ADbName, TqmSession& ASession)
{
    TqmCheckDatabaseName(ADbName);
    QString files;
    for (const QString& file :
         ASession.Dialect().DatabaseFiles(databaseOf(ASession, ADbName), ADbName))
        files += QDir::toNativeSeparators(file).trimmed() + QStringLiteral("; ");
    return files;
}

QString TDataBaseService::GetCurrentStoreName()
{
    return versionField(QStringLiteral("StoreName"));
}

QString TDataBaseService::GetCurrentBookName()
{
    return versionField(QStringLiteral("BookName"));
}

QString TDataBaseService::GetCurrentDbID()
{
    return versionField(QStringLiteral("DbID"));
}

QString TDataBaseService::GetClosePeriod()
{
    return versionField(QStringLiteral("ClosePeriod"));
}

QString TDataBaseService::BookNewerMessage(const QString& ABookVersion,
                                           const QString& AProgramVersion)
{
    return QStringLiteral("数据库帐套的版本(%1)比程序版本(%2)新，请使用更高软件版本访问这个帐套！")
        .arg(ABookVersion, AProgramVersion);
}

QString TDataBaseService::OthersHoldText(const QString& ADbName, const QStringList& AOthers)
{
    return QStringLiteral("帐套 \"%1\" 正在被其他 %2，升级帐套前请先关闭这些程序（其他收银站点、"
                          "无线点菜服务、帐套管理器）")
        .arg(ADbName, TqmBookRun::OtherProgramsText(AOthers));
}

bool TDataBaseService::NeedsUpgrade(TqmSession& ASession, const QString& AScriptsDir,
                                    const QString& AProgramVersion)
{
    try {
        const QString bookVersion = TqmSchema::BookVersion(ASession);
        if (bookVersion.isEmpty())
            return false;
        const qint64 book = TqmSchema::VersionNumber(bookVersion);
        const qint64 program = TqmSchema::VersionNumber(AProgramVersion);
        for (const QString& version : TqmSchema::ScriptVersions(AScriptsDir))
            if (const qint64 n = TqmSchema::VersionNumber(version); n <= program && n > book)
                return true;
    } catch (const TqmException&) {
    }
    return false;
}

QStringList TDataBaseService::OtherHolders(TqmSession& ASession)
{
    TqmDatabaseInfo server = ASession.DatabaseInfo();
    server.DbName.clear();
    server.BookName.clear();
    TqmSession serverSession(server, TqmConnectionKind::Server);
    return TqmBookRun::OtherPrograms(serverSession, ASession.DatabaseInfo().DbName);
}

QString TDataBaseService::UpadateDB(TqmSession* ASession, const QString& AScriptsDir,
                                    const QString& AProgramVersion, const TqmWaitForOthers& AWait,
                                    const TqmProgress& AProgress)
{
    // Not the thread's registry session: that one refuses a book of another
    // version than the program.
    std::unique_ptr<TqmSession> own;
    if (!ASession)
        own = std::make_unique<TqmSession>(TqmSession::DefaultDatabaseInfo());
    TqmSession& session = ASession ? *ASession : *own;
    const QString bookVersion = TqmSchema::BookVersion(session);
    if (bookVersion.isEmpty())
        throw TqmException(QStringLiteral("数据库 \"%1\" 不是本系统的帐套，不能升级")
                               .arg(session.DatabaseInfo().DbName));
    const qint64 book = TqmSchema::VersionNumber(bookVersion);
    QString targetVersion;
    try {
        const qint64 program = TqmSchema::VersionNumber(AProgramVersion);
        if (book > program)
            return BookNewerMessage(bookVersion, AProgramVersion);
        if (book == program)
            return QString();
        // Scripts of versions beyond the program's are not this program's
        // to run.
        qint64 target = 0;
        for (const QString& version : TqmSchema::ScriptVersions(AScriptsDir))
            if (const qint64 n = TqmSchema::VersionNumber(version); n <= program) {
                target = n;
                targetVersion = version;
            }
        if (target == 0)
            return QStringLiteral("找不到升级脚本：%1").arg(QDir::toNativeSeparators(AScriptsDir));
        if (book >= target)
            return QString();
        // A station or server of the book's own version still working in
        // it would go on writing in it as it was (or be refused every write
        // from the upgrade on): the upgrade waits for them to close.
        for (;;) {
            const QStringList others = OtherHolders(session);
            if (others.isEmpty())
                break;
            if (!AWait || !AWait(others))
                return OthersHoldText(session.DatabaseInfo().DbName, others);
        }
        backupBeforeUpgrade(session, bookVersion, AProgress);
    } catch (const TqmDiskFullException& e) {
        return QStringLiteral("升级前备份帐套失败：%1。\n帐套没有升级，仍是版本 %2，没有改动。")
            .arg(e.message(), bookVersion);
    } catch (const TqmException& e) {
        return e.message();
    }
    try {
        tell(AProgress, 20, QStringLiteral("正在升级帐套到版本 %1").arg(targetVersion));
        TqmSchema::Upgrade(session, AScriptsDir, AProgramVersion);
        tell(AProgress, 100, QStringLiteral("帐套升级完成"));
        return UpgradeOK;
    } catch (const TqmException& e) {
        return upgradeFailure(session, e.message(), bookVersion, targetVersion);
    }
}

QString TDataBaseService::UpadateDBMessage(const QString& AResult, const QString& AVersion)
{
    // A message box breaks lines at "\n" where the Windows one took "\r".
    if (AResult.isEmpty())
        return QString();
    if (AResult == UpgradeOK)
        return QStringLiteral("自动升级当前数据库帐套成功！\n 升级到版本:") + AVersion;
    return QStringLiteral("升级当前数据库帐套失败！\n") + AResult;
}
