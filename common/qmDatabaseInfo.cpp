/*
 * Turns a book's connection fields into texts and paths, and tells whether two connections share a
 * place. SQLite answers rest on SqliteBooksFolder, PostgreSQL ones on the server and port.
 */
#include "qmDatabaseInfo.h"

#include "qmAppPaths.h"

#include <QDir>
#include <QFileInfo>

QString DbEngineToText(TqmDbEngine engine)
{
    switch (engine) {
    case TqmDbEngine::SQLite:
        return QStringLiteral("SQLite");
    case TqmDbEngine::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    }
    return {};
}

// Case is ignored but blanks are not; on unknown text *engine keeps its value.
bool DbEngineFromText(const QString& text, TqmDbEngine* engine)
{
    for (TqmDbEngine e : {TqmDbEngine::SQLite, TqmDbEngine::PostgreSQL}) {
        if (text.compare(DbEngineToText(e), Qt::CaseInsensitive) == 0) {
            *engine = e;
            return true;
        }
    }
    return false;
}

QString TqmDatabaseInfo::SqliteBooksFolder() const
{
    if (BooksFolder.isEmpty())
        return TqmAppPaths::BooksDir();
    // A relative folder counts from App.ini's folder, not the current directory: "../Data" beside
    // /opt/app/bin/App.ini gives /opt/app/Data. An absolute one stays as it is.
    const QString base = QFileInfo(TqmAppPaths::AppIniFile()).absolutePath();
    return QDir::cleanPath(QDir(base).absoluteFilePath(BooksFolder));
}

QString TqmDatabaseInfo::getConnectionString() const
{
    if (Engine == TqmDbEngine::SQLite)
        return QStringLiteral("SQLite %1").arg(QDir(SqliteBooksFolder()).filePath(DbName));
    // The password is left out of this text.
    QString s = QStringLiteral("PostgreSQL %1@%2:%3").arg(UserID, Server, Port);
    if (!DbName.isEmpty())
        s += QLatin1Char('/') + DbName;
    return s;
}

namespace {

int portOf(const QString& port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    // Empty, non-numeric, zero or negative ports count as 5432, so "" and "5432" match.
    return ok && value > 0 ? value : 5432;
}

} // namespace

bool TqmDatabaseInfo::SamePlace(const TqmDatabaseInfo& other) const
{
    if (Engine != other.Engine)
        return false;
    if (Engine == TqmDbEngine::SQLite)
        return QDir::cleanPath(SqliteBooksFolder()) == QDir::cleanPath(other.SqliteBooksFolder());
    return Server.trimmed().compare(other.Server.trimmed(), Qt::CaseInsensitive) == 0 &&
           portOf(Port) == portOf(other.Port);
}

QString TqmDatabaseInfo::PlaceText() const
{
    if (Engine == TqmDbEngine::SQLite)
        return QStringLiteral("帐套目录:") + QDir::toNativeSeparators(SqliteBooksFolder());
    return QStringLiteral("服务器:") + Server + QStringLiteral(", 端口:") + Port;
}
