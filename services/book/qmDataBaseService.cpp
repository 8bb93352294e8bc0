#include "qmDataBaseService.h"

#include "qmBookRun.h"
#include "qmClock.h"
#include "qmDB.h"
#include "qmFunc.h"
#include "qmSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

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

// A consistent copy of every file of a SQLite book; nothing on PostgreSQL,
// where each version runs in one transaction of the server, so a version that
// fails leaves the book whole at the version before. Returns the folder.
QString backupBeforeUpgrade(TqmSession& session, const QString& bookVersion)
{
    const QString copyMain = session.Dialect().CopyIntoFileSql(QStringLiteral("main"));
    if (copyMain.isEmpty())
        return QString();
    TqmDatabaseInfo copy = session.DatabaseInfo();
    const QDir root(QDir(copy.SqliteBooksFolder()).filePath(QStringLiteral("UpgradeBackup")));
    const QString name = copy.DbName + QLatin1Char('_') + bookVersion + QLatin1Char('_') +
                         TqmClock::Now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString folder = name;
    for (int n = 2; root.exists(folder); ++n)
        folder = name + QLatin1Char('_') + QString::number(n);
    copy.BooksFolder = root.filePath(folder);
    if (!QDir().mkpath(copy.BooksFolder))
        throw TqmException(QStringLiteral("不能创建升级前的备份目录 %1")
                               .arg(QDir::toNativeSeparators(copy.BooksFolder)));
    auto copyInto = [](TqmSession& s, const QString& sql, const QString& file) {
        s.Execute(sql, TqmParameters().Add(QStringLiteral("File"), file));
    };
    copyInto(session, copyMain, SqliteBookFile(copy));
    copyInto(session, session.Dialect().CopyIntoFileSql(QStringLiteral("img")),
             SqliteImageFile(copy));
    TqmSession sequences(session.DatabaseInfo(), TqmConnectionKind::Sequence);
    copyInto(sequences, copyMain, SqliteSequenceFile(copy));
    return copy.BooksFolder;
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

QString TDataBaseService::UpadateDB(TqmSession* ASession, const QString& AScriptsDir,
                                    const QString& AProgramVersion)
{
    TqmSession& session = ASession ? *ASession : *TqmSession::GetSession();
    const QString bookVersion = TqmSchema::BookVersion(session);
    if (bookVersion.isEmpty())
        throw TqmException(QStringLiteral("数据库 \"%1\" 不是本系统的帐套，不能升级")
                               .arg(session.DatabaseInfo().DbName));
    const qint64 book = TqmSchema::VersionNumber(bookVersion);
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
            if (const qint64 n = TqmSchema::VersionNumber(version); n <= program)
                target = n;
        if (target == 0)
            return QStringLiteral("找不到升级脚本：%1").arg(QDir::toNativeSeparators(AScriptsDir));
        if (book >= target)
            return QString();
        backupBeforeUpgrade(session, bookVersion);
        TqmSchema::Upgrade(session, AScriptsDir, AProgramVersion);
        return UpgradeOK;
    } catch (const TqmException& e) {
        return e.message();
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
