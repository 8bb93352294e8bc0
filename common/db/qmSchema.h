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
//
// A script runs batch by batch: a line that reads "GO" (any letter case,
// blanks around it) ends a batch that runs in the version's transaction; a
// line "#GO" ends one that must run outside any transaction (statements the
// engine refuses inside one), so the transaction so far commits before it and
// a new one begins after it. Such a batch must be safe to run again: a failure
// after it leaves the book at the older version with that batch applied.
#include "qmDatabaseInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TqmSession;

struct TqmScriptBatch {
    QString Sql;
    // false for a batch ended by "#GO".
    bool InTransaction = true;
};

class TqmSchema {
public:
    // The text in Version.DbFlag that marks a database as a book.
    static inline const QString BookMarker = QStringLiteral("1E1BA1C0-666D-11DF-A08A-0800200C9A66");

    // Data/UpdateSql beside the programs.
    static QString ScriptsDir();
    // Data/Sample beside the programs: the sample book's data, in scripts
    // named by the version whose tables each fills.
    static QString SampleDir();
    // The sample's scripts this program runs (those of its version or older),
    // oldest first, as paths; raises TqmException when there is none.
    static QStringList SampleFiles(const QString& sampleDir = SampleDir());
    // "V5.0.2015.06.28" -> 5020150628 (every "V" and "." dropped); a text that
    // is no number raises TqmException.
    static qint64 VersionNumber(const QString& versionText);
    // The versions the scripts bring a book to, oldest first; files whose
    // name is no version are passed over (and logged).
    static QStringList ScriptVersions(const QString& dir = ScriptsDir());
    // The database version of this program: the newest version its code
    // knows, built in. No upgrade goes beyond it.
    static QString ProgramVersion();
    // The batches of a script, in order; batches of nothing but blanks and
    // comments are left out.
    static QList<TqmScriptBatch> SplitBatches(const QString& script);

    // A new identity of a book (Version.DbID): a GUID in braces, upper case.
    // Every book made gets one (CreateBook), a book of an older program gets
    // one by its upgrade; the book's backups carry it, so a backup is known
    // to be the book's own whatever its name and place.
    static QString NewBookIdentity();
    // The tables that keep documents under numbers of their own, read from
    // the book's schema: a document names its number (DocNo) and its kind
    // (EntryTypeID). The rows of the stock ledger name the document they
    // came from (EntryID) and repeat its number; the queues of the cost and
    // stock walks and the print log name no kind.
    static QStringList DocumentTables(TqmSession& session);
    // Puts every stored document number into the book's form (NormalDocNo),
    // with every copy of it (DocNoFollowers), in the caller's transaction or
    // one of its own. Two numbers the form makes one never become one: a
    // number already in the form keeps it, and of look-alikes the one of the
    // earliest document takes it, every later one the form with "-2", "-3"
    // ... after it (the first such no document holds). A number documents
    // of two tables hold (which neither could then be saved under) is such a
    // pair too: the earliest document's table keeps it. Documents of one
    // table that held one text share it afterwards too (a receipt and its
    // return); a number whose form would not fit its column stays as it is.
    // Each table is rewritten once, however many numbers change.
    // The tables that repeat the numbers of documents (the stock ledger, the
    // print log, the cost tasks), found in the schema by their DocNo
    // column; each follows its documents' numbers as they are put in the
    // form, by the document's kind, key or cost order beside the number.
    // unknown: those no rule knows how to tie to their documents, which
    // follow by the number alone.
    static QStringList DocNoFollowers(TqmSession& session, QStringList* unknown = nullptr);
    static void NormaliseDocNos(TqmSession& session);
    // The book's Version.Version, or an empty text when it has no Version table.
    static QString BookVersion(TqmSession& session);
    // Applies every script newer than the book and not newer than
    // upToVersion (empty: the program's version), oldest first; returns how many
    // versions ran. A version runs whole or not at all, together with its new
    // version number; a failing batch rolls its version back, stops the
    // upgrade and raises the database's error, so the book stays at the last
    // version that succeeded. A version another station applied meanwhile is
    // passed over. No transaction may be open on the session.
    static int Upgrade(TqmSession& session, const QString& dir = ScriptsDir(),
                       const QString& upToVersion = QString());
    // Runs a script file of data (no version of its own) batch by batch, as
    // the versions run.
    static void RunScript(TqmSession& session, const QString& file);

    // Makes a new, empty book: the database (PostgreSQL) or the files (SQLite),
    // the sequence store and every script; the Version row gets the book
    // name, the creation time and a new identity (NewBookIdentity). An existing book of that name,
    // or a name that is no valid database name, is refused. With sample data files (oldest first)
    // the scripts up to each sample's version run, then that sample, and at last the rest, up to
    // upToVersion (empty: the program's version). A book that cannot be made whole is removed
    // again. A scratch book (of a restore) is marked as such from its creation on PostgreSQL, so a
    // later run drops it should this one be killed.
    static void CreateBook(const TqmDatabaseInfo& info, const QDateTime& now,
                           const QString& dir = ScriptsDir(),
                           const QStringList& sampleFiles = QStringList(),
                           const QString& upToVersion = QString(), bool scratch = false);
};
