#pragma once
// TqmDB: the books on a database server, the open book's name and version, and
// whether the server runs on this machine.
//
// A database is a book of this system when its Version table holds the row
// marked with TqmSchema::BookMarker; nothing else counts, so a foreign
// database is never offered as a book (and then upgraded by our scripts).
// SQLite: the books are the files of the books folder. PostgreSQL: the
// databases of the server, each looked at through a short connection of its
// own, since a query cannot reach into another database there.
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"

#include <QString>
#include <memory>

class TqmSession;

class TqmBookInfo {
public:
    QString Version;
    QString BookName;
};

class TqmDB {
public:
    // The Version row of the calling thread's book; nothing when the book has
    // no marked row.
    static std::unique_ptr<TqmBookInfo> GetCurrentBook();
    // One row per book on the server (or in the books folder) of the session:
    // BookName, SysDbName (the name the book is opened by), Version, Created,
    // IsStarted, ImgDatabase. Books of versions without IsStarted count as
    // started, without ImgDatabase as " ". Nothing when there is no book. A
    // database that cannot be opened or read is passed over.
    static TqmDataSetPtr GetDatabases(TqmSession& session);
    // The marked Version row of one database of the server (or books folder)
    // that server describes; nothing when it is no book or cannot be read.
    static TqmDataSetPtr ProbeBook(const TqmDatabaseInfo& server, const QString& name);
    // Whether the server of the session runs on this machine: always for
    // SQLite; for PostgreSQL when it is reached through a local socket or a
    // local address and the process serving the connection runs here.
    static bool ServerIsLocal(TqmSession& session);

    // How long a look at one database may take to connect, in seconds.
    static constexpr int kProbeTimeout = 5;
};
