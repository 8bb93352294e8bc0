#pragma once
// A book's identity (Version.DbID) is one book's, wherever a copy of it
// goes: the book keeps where its identity was made (Version.DbPlace), and a
// book found at another place (its three files copied to a second till, or
// into another folder; a dump restored on another server) takes an identity
// of its own the first time it is opened there, so its backups never pass
// for the original's. The place is what the book lies on whoever reaches
// it: the machine and the books folder of a SQLite book, the server itself
// (its system identifier, not the address a station calls it by) of a
// PostgreSQL one. Books of one place share it, so two books of one folder
// or server are told apart by their names.
#include "qmDatabaseInfo.h"

#include <QString>

class TqmSession;

class TqmBookIdentity {
public:
    // The place of the book `book` names (its folder or server), as a book
    // there records it; `server` is a session on the same server (any kind)
    // on PostgreSQL.
    static QString PlaceOf(const TqmDatabaseInfo& book, TqmSession& server);
    // The identity of the session's book, made its own where the book was
    // found at another place than the one it was made at: a new identity
    // and this place. A book without one gets one; a book of an older
    // program (no place recorded) takes this place as its own. What was
    // done is said in `said` (empty when nothing was). Writes only what
    // changes, in a transaction of its own.
    static QString Own(TqmSession& book, QString* said = nullptr);
    // Own, for a program's working connection as it opens: what was done
    // goes to the backup log, and a failure only to the error log.
    static void OwnAtOpen(TqmSession& book);
    // Gives the session's book a new identity made at the place of `at` (a
    // new book; a restore's book, which `at` names before it takes its name),
    // in the caller's transaction or one of its own.
    static QString MakeNew(TqmSession& book, const TqmDatabaseInfo& at);
    // Records the place of `at` as the place of the book's identity as it
    // stands (a restore that keeps the identity of the book it replaces).
    static void SetPlace(TqmSession& book, const TqmDatabaseInfo& at);
};
