#include "qmSchema.h"

#include "qmAppPaths.h"
#include "qmSession.h"
#include "qmSqlFunctions.h"
#include "qmUserLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace {

const QString kScriptSuffix = QStringLiteral(".sql");

QString engineFolder(TqmDbEngine engine)
{
    return DbEngineToText(engine);
}

QString readScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TqmException(QStringLiteral("不能读取升级脚本 %1：%2")
                               .arg(QDir::toNativeSeparators(path), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

QStringList scriptNames(const QString& dir)
{
    QStringList names;
    for (const QString& sub :
         {QString(), engineFolder(TqmDbEngine::SQLite), engineFolder(TqmDbEngine::PostgreSQL)}) {
        const QDir d(sub.isEmpty() ? dir : QDir(dir).filePath(sub));
        for (const QString& n : d.entryList({QStringLiteral("*") + kScriptSuffix}, QDir::Files))
            if (!names.contains(n, Qt::CaseInsensitive))
                names.append(n);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return TqmSchema::VersionNumber(a.chopped(4)) < TqmSchema::VersionNumber(b.chopped(4));
    });
    return names;
}

// PostgreSQL answers GetPinyin from a table of what the program's own routine
// gives for every character other than ASCII (GBK characters beyond GB2312
// included), so both engines and the stored dish initials agree on every
// character; ASCII stays as it is in the SQL function itself. The whole map
// goes in one statement. A map that already has every row is left alone; a
// refilled one brings the stored initials of the dishes up to date.
void seedPinyinMap(TqmSession& session)
{
    QString map;
    int rows = 0;
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (QChar::isSurrogate(u))
            continue;
        const QString ch(QChar(static_cast<char16_t>(u)));
        const QString initial = TqmSqlFunctions::Pinyin(ch);
        if (initial.isEmpty())
            continue;
        map += ch + QLatin1Char('\t') + initial + QLatin1Char('\n');
        ++rows;
    }
    const int stored =
        VarToInt(session.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM PinyinMap")));
    if (stored == rows)
        return;
    session.Execute(QStringLiteral("DELETE FROM PinyinMap"));
    session.Execute(QStringLiteral("INSERT INTO PinyinMap (Ch, Initial)"
                                   " SELECT split_part(L, chr(9), 1), split_part(L, chr(9), 2)"
                                   " FROM regexp_split_to_table(:Map, chr(10)) AS L"
                                   " WHERE L <> ''"),
                    TqmParameters().Add(QStringLiteral("Map"), map));
    if (stored > 0 &&
        !VarIsNullEmpty(session.ExecQueryScale(QStringLiteral("SELECT to_regclass('product')"))))
        session.Execute(QStringLiteral("UPDATE Product SET NamePinyin = GetPinyin(Name)"
                                       " WHERE NamePinyin <> GetPinyin(Name)"));
}

void applyVersion(TqmSession& session, const QString& dir, const QString& name)
{
    const QString version = name.chopped(4);
    QStringList parts;
    for (const QString& path :
         {QDir(dir).filePath(name), QDir(dir).filePath(engineFolder(session.DatabaseInfo().Engine) +
                                                       QLatin1Char('/') + name)})
        if (QFileInfo::exists(path))
            parts.append(readScript(path));

    TqmInTransaction(session, [&] {
        for (const QString& script : parts) {
            TqmSqlDialect::RegisterCanonicalNames(script);
            QString error;
            const bool ok = session.Dialect().ExecScript(session.Database(), script, &error);
            // The script ran past the session: what it prepared before no
            // longer fits the tables.
            session.InvalidateSchemaCaches();
            if (!ok)
                throw TqmSessionException(
                    TqmSessionException::ErrorExcuete,
                    QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2").arg(name, error));
            if (script.contains(QStringLiteral("-- seed: PinyinMap")))
                seedPinyinMap(session);
            if (script.contains(QStringLiteral("-- seed: UserLoginPassword")))
                TUserLoginService::SetInitialPasswords(session);
        }
        TqmParameters p;
        p.Add(QStringLiteral("Version"), version);
        session.Execute(QStringLiteral("UPDATE Version SET Version = :Version"), p);
    });
}

} // namespace

QString TqmSchema::ScriptsDir()
{
    return QDir(TqmAppPaths::DataDir()).filePath(QStringLiteral("UpdateSql"));
}

qint64 TqmSchema::VersionNumber(const QString& versionText)
{
    QString digits = versionText;
    digits.remove(QLatin1Char('V'), Qt::CaseInsensitive);
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const qint64 n = digits.trimmed().toLongLong(&ok);
    if (!ok)
        throw TqmException(QStringLiteral("版本号 \"%1\" 不是有效的数字").arg(versionText));
    return n;
}

QStringList TqmSchema::ScriptVersions(const QString& dir)
{
    QStringList versions;
    for (const QString& name : scriptNames(dir))
        versions.append(name.chopped(4));
    return versions;
}

QString TqmSchema::ProgramVersion(const QString& dir)
{
    const QStringList versions = ScriptVersions(dir);
    return versions.isEmpty() ? QString() : versions.last();
}

QString TqmSchema::BookVersion(TqmSession& session)
{
    // Outside any transaction: a failing probe must not spoil the caller's.
    try {
        return VarToString(session.ExecQueryScale(QStringLiteral("SELECT Version FROM Version")));
    } catch (const TqmSessionException&) {
        return QString();
    }
}

int TqmSchema::Upgrade(TqmSession& session, const QString& dir)
{
    // The sequence store grows with the program too; its tables are made
    // when missing.
    TqmSession(session.DatabaseInfo(), TqmConnectionKind::Sequence).EnsureSequenceStore();
    const QString bookVersion = BookVersion(session);
    const qint64 from = bookVersion.isEmpty() ? 0 : VersionNumber(bookVersion);
    int applied = 0;
    for (const QString& name : scriptNames(dir)) {
        if (VersionNumber(name.chopped(4)) <= from)
            continue;
        applyVersion(session, dir, name);
        ++applied;
    }
    return applied;
}

void TqmSchema::CreateBook(const TqmDatabaseInfo& info, const QDateTime& now, const QString& dir)
{
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (info.Engine == TqmDbEngine::SQLite) {
        if (info.DbName.isEmpty() || info.DbName.contains(QLatin1Char('/')) ||
            info.DbName.contains(QLatin1Char('\\')) || info.DbName.startsWith(QLatin1Char('.')))
            throw TqmException(QStringLiteral("帐套数据库名称 \"%1\" 无效").arg(info.DbName));
        if (!QDir().mkpath(info.SqliteBooksFolder()))
            throw TqmException(QStringLiteral("不能创建帐套目录 %1").arg(info.SqliteBooksFolder()));
        if (QFileInfo::exists(SqliteBookFile(info)))
            throw TqmException(QStringLiteral("帐套数据库 \"%1\" 已经存在").arg(info.DbName));
    } else {
        // The name becomes an identifier in CREATE DATABASE: letters, digits
        // and underscores only, quoted so its letter case stays as given.
        if (!safeName.match(info.DbName).hasMatch())
            throw TqmException(QStringLiteral("帐套数据库名称 \"%1\" 无效").arg(info.DbName));
        TqmSession server(info, TqmConnectionKind::Server);
        TqmParameters p;
        p.Add(QStringLiteral("Name"), info.DbName);
        if (!VarIsNullEmpty(server.ExecQueryScale(
                QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :Name"), p)))
            throw TqmException(QStringLiteral("帐套数据库 \"%1\" 已经存在").arg(info.DbName));
        server.Execute(QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8'").arg(info.DbName));
    }

    // The sequence file exists before the upgrade opens it.
    TqmSession(info, TqmConnectionKind::Sequence, true).EnsureSequenceStore();
    TqmSession book(info, TqmConnectionKind::Book, true);
    Upgrade(book, dir);
    TqmParameters p;
    p.Add(QStringLiteral("BookName"), info.BookName.isEmpty() ? info.DbName : info.BookName);
    p.Add(QStringLiteral("Created"), now);
    book.Execute(QStringLiteral("UPDATE Version SET BookName = :BookName, Created = :Created"), p);
}
