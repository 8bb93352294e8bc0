#pragma once
// A book is worked in only by programs of its own version. Each program
// looks at the book's version when it opens a connection for its work (the
// registry's sessions, the ordering server's start, the book manager's
// writes) and refuses a book newer or older than itself, naming both
// versions. A program already running when another station upgrades the
// book, and a program of a version from before the guard (which looks at
// nothing), meet the guard the book itself carries: every table refuses a
// write of a connection whose program is not of the book's version, before
// anything is written. On SQLite each table's triggers call qm_program(),
// a function only programs of this version on register (an older program
// fails at the name); on PostgreSQL each table's statement trigger compares
// the version the connection gave (qm.program) with the book's. An upgrade
// and a restore's scratch book work past it (TqmSchemaWork), and lay it
// again for the version they leave the book at.
#include "qmSessionException.h"

#include <QString>

class TqmSession;
struct sqlite3;

// A book refused for its version (TqmBookGuard::RefuseOtherVersion): its
// message names both versions.
class TqmBookVersionException : public TqmSessionException {
public:
    explicit TqmBookVersionException(QString message)
        : TqmSessionException(NotOpen, std::move(message))
    {
    }
};

class TqmBookGuard {
public:
    // The first version whose books carry the guard.
    static QString FirstVersion();
    // Whether a book of that version carries the guard.
    static bool Guards(const QString& version);
    // Lays the guard on every table of the book for `version` (the version
    // the book is at when the caller's transaction commits), in that
    // transaction, in place of any guard of another version.
    static void Install(TqmSession& book, const QString& version);
    // Takes the guard off every table (a scratch book while its rows go in).
    static void Remove(TqmSession& book);
    // Gives a SQLite connection of this program its version, qm_program(),
    // which the guard compares with the book's: none while the connection
    // works on the schema (or on a copy no program works in), which the
    // guard lets through.
    static void RegisterSqlite(sqlite3* handle, bool schemaWork);

    // Raises TqmBookVersionException ("NotOpen") when the session's book is
    // not at `program`'s version, naming both, or TqmSessionException when
    // it is no book at all. Writes nothing.
    static void RefuseOtherVersion(TqmSession& book, const QString& program);
    static void RefuseOtherVersion(TqmSession& book);
    // What a program is told of a book of another version; empty when the
    // versions are one.
    static QString OtherVersionText(const QString& bookVersion, const QString& programVersion);
    // The guard's refusal as the engine gave it inside a statement's error
    // text, from the book's version to the end of its sentence; empty when
    // the text holds none.
    static QString RefusalIn(const QString& text);
};

// While one lives, the session (and the sequence session it opens) works
// on the book's schema: the guard lets its writes through. The upgrade and
// the loading of a restore's scratch book hold one.
class TqmSchemaWork {
public:
    explicit TqmSchemaWork(TqmSession& session);
    ~TqmSchemaWork();
    TqmSchemaWork(const TqmSchemaWork&) = delete;
    TqmSchemaWork& operator=(const TqmSchemaWork&) = delete;

private:
    TqmSession& m_session;
    bool m_was;
};
