#include "qmDB.h"

#include "qmSchema.h"
#include "qmSession.h"
#include "qmSysFunc.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

namespace {

// The names under which the databases of the session's server are opened:
// the files of the books folder, or the databases of the PostgreSQL server.
QStringList candidateNames(TqmSession& session)
{
    QStringList names;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        // Every database file: a book's sequence and picture files have no
        // Version table, so the look at each one passes them over.
        const QDir folder(session.DatabaseInfo().SqliteBooksFolder());
        for (const QString& file :
             folder.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
            names.append(file.chopped(3));
        return names;
    }
    TqmDataSetPtr ds = session.ExecQuery(
        QStringLiteral("SELECT datname FROM pg_database"
                       " WHERE datallowconn AND NOT datistemplate AND datname <> 'postgres'"
                       " ORDER BY datname"),
        {}, true);
    for (int r = 0; r < ds->RecordCount(); ++r)
        names.append(VarToString(ds->ValueAt(r, 0)));
    return names;
}

// The marked Version row of the database, or nothing when it is no book or
// cannot be read.
TqmDataSetPtr probeBook(const TqmDatabaseInfo& server, const QString& name)
{
    TqmDatabaseInfo info = server;
    info.DbName = name;
    info.ConnectionTimeout = TqmDB::kProbeTimeout;
    info.CommandTimeout = TqmDB::kProbeTimeout;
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

} // namespace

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
    for (const QString& name : candidateNames(session)) {
        TqmDataSetPtr version = probeBook(session.DatabaseInfo(), name);
        if (!version)
            continue;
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
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite)
        return true;
    // The address the server answered on; none when the connection runs
    // through a local socket.
    const QVariant address =
        session.ExecQueryScale(QStringLiteral("SELECT host(inet_server_addr())"));
    if (!VarIsNullEmpty(address)) {
        const QHostAddress server(VarToString(address));
        bool local = server.isLoopback();
        for (const QHostAddress& own : QNetworkInterface::allAddresses())
            local = local || own.isEqual(server, QHostAddress::TolerantConversion);
        if (!local)
            return false;
    }
    // An address of this machine may still lead elsewhere (a tunnel): the
    // server process serving this connection must run here.
    const qint64 pid =
        session.ExecQueryScale(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    const QString program = QFileInfo(GetProcessFileName(pid)).fileName();
    return program.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive);
}
