#pragma once
// Whole copies of a book, the part of backup and restore that differs by
// engine.
//
// SQLite: a book is three files (the book, its ID sequences, its pictures);
// each is copied page by page through SQLite's online backup interface, which
// reads one snapshot while the stations go on writing. The book and its
// pictures are read in one read transaction; the sequences are copied after
// them, so every ID the copied book holds was reserved in the copied
// sequences, and a restored book never hands out an ID twice.
//
// PostgreSQL: a book is a database with its pictures in a schema of its own;
// it is copied by pg_dump in custom format (one snapshot); a restore reads only
// the rows of that archive (TqmPgDumpRows) into the program's own schema. The
// tools are taken of the server's major version (or a newer one), and the
// password reaches them in their own environment only, never in a file or on
// their command line.
#include "qmDatabaseInfo.h"

#include <QDateTime>
#include <QString>
#include <functional>

class TqmBackupRows;

// How far a long piece of work is, 0 to 100, and what it is doing.
using TqmProgress = std::function<void(int percent, const QString& step)>;

// Told, on the copying thread, as a SQLite book's copy (the file) grows: its
// bytes before `bytes` are on the file and stay as they are, all but its first
// page, which the end of the copy writes again. -1: bytes told before were
// written again (the copy began anew), and what was read of them is stale.
using TqmCopyWritten = std::function<void(const QString& file, qint64 bytes)>;

// The files of one copy of a book, as bare names in its folder; an empty name
// is a part the copy does not have.
struct TqmBookCopyFiles {
    QString Book;      // SQLite: the book file; PostgreSQL: the dump
    QString Sequences; // SQLite only
    QString Pictures;  // SQLite only: the picture file (emptied without pictures)
};

class TqmBookCopy {
public:
    // Writes a copy of the book info names into the folder, the files named
    // after baseName. Without pictures the copy keeps the picture tables,
    // empty. Raises TqmException with the engine's or the tool's message.
    // bookWritten follows the copy of a SQLite book's own file (not of its
    // pictures or sequences), so it can be packed while it is copied.
    static TqmBookCopyFiles Backup(const TqmDatabaseInfo& info, const QString& folder,
                                   const QString& baseName, bool withPictures,
                                   const TqmProgress& progress = {},
                                   const TqmCopyWritten& bookWritten = {});

    // Makes the book `name` (a name no database uses yet) of the server that
    // server describes, a SQLite book in the scratch folder, from the rows of
    // a backup: the program's own schema of the backup's version (the scripts
    // that make and upgrade every book, stopping at that version), the rows
    // of the tables and columns the program knows loaded into it through the
    // program's own statements (the book and its pictures in one transaction,
    // the sequences in another), every ID sequence raised above the largest
    // ID of its table, the book marker checked, and then upgraded as any older
    // book. Nothing of the backup's schema or statements is made or run. A
    // book that cannot be made whole is removed again; raises TqmException in
    // the system's words (the database's own text goes to Error.log).
    // Returns the identity the backup's own book held (Version.DbID before
    // the upgrade, which gives a book of no identity one): empty for a
    // backup made before books had identities.
    static QString RestoreRows(const TqmDatabaseInfo& server, TqmBackupRows& rows,
                               const QString& name, const QDateTime& now,
                               const TqmProgress& progress = {});

    // Puts the book `source` (made by RestoreRows) in the place of the book
    // `target`, which then holds what source held; source is gone afterwards.
    // When target does not exist, source is simply renamed. Either target is
    // replaced whole or it stays as it was, whenever the process dies: on
    // SQLite a plan written to the disk first lets the next open of the book
    // (SettleReplace) finish what a killed run began. PostgreSQL refuses
    // while other stations use target unless endOtherSessions, which ends
    // them first. progress is told "正在替换帐套" at every step.
    static void Replace(const TqmDatabaseInfo& server, const QString& source, const QString& target,
                        bool endOtherSessions, const TqmProgress& progress = {});

    // Finishes (or, when it cannot, undoes) the replace of the SQLite book
    // info names that a process left in the middle, before the book is
    // opened; nothing when there is none. Waits up to the book's busy
    // time-out while another process replaces it, then raises; raises too
    // when the book can be neither finished nor put back.
    static void SettleReplace(const TqmDatabaseInfo& book);
    // The same for every book of the books folder, waiting for none and
    // passing failures over; gives the scratch books that replaces still
    // running or not finished need.
    static QStringList SettleReplaces(const TqmDatabaseInfo& server);
    // The plan of a replace of the SQLite book target while it lasts.
    static QString SqliteReplaceJournal(const TqmDatabaseInfo& server, const QString& target);

    // The database the book goes through while it is restored: a name that is
    // no book and no database of the server yet.
    static QString ScratchName(const TqmDatabaseInfo& server);
    // Whether a database of that name is the program's own on its way to or
    // from a book (a restore's scratch book, an old book kept aside during a
    // replace, the empty book a restore starts from), never a book itself.
    static bool IsScratchName(const QString& name);

    // The folder SQLite copies are made in before they become a book: below
    // the books folder, so they are never listed as books and reach their
    // place by a rename.
    static QString SqliteScratchFolder(const TqmDatabaseInfo& server);
};
