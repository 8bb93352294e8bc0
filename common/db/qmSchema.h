#pragma once
// The book's schema: numbered scripts in Data/UpdateSql, applied in order.
//
// A script is named by the database version it brings a book to
// ("V5.0.2015.06.01.sql"). Beside the scripts every engine may have a folder
// of its own (UpdateSql/SQLite, UpdateSql/PostgreSQL) whose script of the same
// name runs right after the shared one, in the same transaction: that is where
// the few statements live that differ by engine. Each version is applied in a
// transaction of its own together with the new version number, so a book is
// always at one version or the next, never between.
#include "qmDatabaseInfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TqmSession;

class TqmSchema {
public:
    // The text in Version.DbFlag that marks a database as a book.
    static inline const QString BookMarker = QStringLiteral("1E1BA1C0-666D-11DF-A08A-0800200C9A66");

    // Data/UpdateSql beside the programs.
    static QString ScriptsDir();
    // "V5.0.2015.06.28" -> 5020150628 (every "V" and "." dropped); a text that
    // is no number raises TqmException.
    static qint64 VersionNumber(const QString& versionText);
    // The versions the scripts bring a book to, oldest first.
    static QStringList ScriptVersions(const QString& dir = ScriptsDir());
    // The newest of them: the database version of this program.
    static QString ProgramVersion(const QString& dir = ScriptsDir());

    // The book's Version.Version, or an empty text when it has no Version table.
    static QString BookVersion(TqmSession& session);
    // Applies every script newer than the book; returns how many versions ran.
    // A failing script rolls back its version and raises the database's error.
    static int Upgrade(TqmSession& session, const QString& dir = ScriptsDir());

    // Makes a new, empty book: the database (PostgreSQL) or the files (SQLite),
    // the sequence store and every script; the Version row gets the book name
    // and the creation time. An existing book of that name is refused.
    static void CreateBook(const TqmDatabaseInfo& info, const QDateTime& now,
                           const QString& dir = ScriptsDir());
};
