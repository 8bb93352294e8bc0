/*
 * Finds books by the marker row in their Version table, through the calling thread's session for
 * the current book and through short-lived probe connections for the other databases of a server.
 * GetDatabases takes the names from the dialect and keeps those for which ProbeBook returns a row.
 * The lookups return null, not an empty result, when nothing is found.
 */
#include "qmDB.h"

#include "qmSchema.h"
#include "qmSession.h"

// Null stands both for a database without the marker row and for a TqmException while connecting
// or reading, so a caller cannot tell the two apart.
TqmDataSetPtr TqmDB::ProbeBook(const TqmDatabaseInfo& server, const QString& name)
{
    TqmDatabaseInfo info = server;
    info.DbName = name;
    // GetDatabases probes one database after another, so the waits on unresponsive ones add up.
    info.ConnectionTimeout = kProbeTimeout;
    info.CommandTimeout = kProbeTimeout;
    try {
        TqmSession probe(info, TqmConnectionKind::Probe);
        TqmParameters p;
        p.Add(QStringLiteral("DbFlag"), TqmSchema::BookMarker);
        TqmDataSetPtr row = probe.ExecQuery(
            QStringLiteral("SELECT * FROM Version WHERE DbFlag = :DbFlag"), p, true);
        if (row->IsEmpty())
            return nullptr;
        return row;
    } catch (const TqmException&) {
        return nullptr;
    }
}

// Unlike ProbeBook, this catches nothing: a failed connection or query reaches the caller, and
// null means only that the marker row is missing.
std::unique_ptr<TqmBookInfo> TqmDB::GetCurrentBook()
{
    TqmParameters p;
    p.Add(QStringLiteral("DbFlag"), TqmSchema::BookMarker);
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT * FROM Version WHERE DbFlag = :DbFlag"), p, true);
    if (ds->IsEmpty())
        return nullptr;
    auto book = std::make_unique<TqmBookInfo>();
    book->Version = ds->AsString(QStringLiteral("Version"));
    book->BookName = ds->AsString(QStringLiteral("BookName"));
    return book;
}

TqmDataSetPtr TqmDB::GetDatabases(TqmSession& session)
{
    QList<QVariantList> rows;
    for (const QString& name :
         session.Dialect().ListDatabases(session.Database(), session.DatabaseInfo())) {
        TqmDataSetPtr version = ProbeBook(session.DatabaseInfo(), name);
        if (!version)
            continue;
        // A Version table may lack these two columns, which is why the query selects * and the
        // fields are looked up here. Without IsStarted the book counts as started (1); without
        // ImgDatabase the value is a single space.
        const bool hasStarted = version->FindField(QStringLiteral("IsStarted")) >= 0;
        const bool hasImage = version->FindField(QStringLiteral("ImgDatabase")) >= 0;
        rows.append(QVariantList{
            version->AsString(QStringLiteral("BookName")),
            name,
            version->AsString(QStringLiteral("Version")),
            version->Value(QStringLiteral("Created")),
            hasStarted ? (version->AsBoolean(QStringLiteral("IsStarted")) ? 1 : 0) : 1,
            hasImage ? version->AsString(QStringLiteral("ImgDatabase")) : QStringLiteral(" "),
        });
    }
    if (rows.isEmpty())
        return nullptr;
    // Values are matched to columns by position, so this order must stay that of the rows appended
    // above.
    QList<TqmColumn> columns{
        {QStringLiteral("BookName"), TqmFieldType::String},
        {QStringLiteral("SysDbName"), TqmFieldType::String},
        {QStringLiteral("Version"), TqmFieldType::String},
        {QStringLiteral("Created"), TqmFieldType::DateTime},
        {QStringLiteral("IsStarted"), TqmFieldType::Boolean},
        {QStringLiteral("ImgDatabase"), TqmFieldType::String},
    };
    return std::make_unique<TqmDataSet>(std::move(columns), std::move(rows));
}

bool TqmDB::ServerIsLocal(TqmSession& session)
{
    return session.Dialect().ServerIsLocal(session.Database());
}
