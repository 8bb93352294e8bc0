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
    const QString base = QFileInfo(TqmAppPaths::AppIniFile()).absolutePath();
    return QDir::cleanPath(QDir(base).absoluteFilePath(BooksFolder));
}

QString TqmDatabaseInfo::getConnectionString() const
{
    if (Engine == TqmDbEngine::SQLite)
        return QStringLiteral("SQLite %1").arg(QDir(SqliteBooksFolder()).filePath(DbName));
    QString s = QStringLiteral("PostgreSQL %1@%2:%3").arg(UserID, Server, Port);
    if (!DbName.isEmpty())
        s += QLatin1Char('/') + DbName;
    return s;
}
