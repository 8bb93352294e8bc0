#pragma once
// What a backup or restore makes on its way (copies, unpacked files, scratch
// books) is marked as its own while the run lasts, by a lock the system
// releases when the process ends, however it ends: the next run removes what
// a run killed in the middle left, and never what a running one is using.
// And a SQLite book other programs hold open is neither replaced nor dropped
// under them.
#include "qmDatabaseInfo.h"

#include <QString>
#include <QStringList>
#include <memory>

class TqmSession;

class TqmRunMark {
public:
    // Holds the lock file `path` (made when missing) until destroyed, then
    // removes it.
    explicit TqmRunMark(const QString& path);
    ~TqmRunMark();
    TqmRunMark(const TqmRunMark&) = delete;
    TqmRunMark& operator=(const TqmRunMark&) = delete;
    // Whether the lock file exists and no running process holds it.
    static bool IsAbandoned(const QString& path);
    // The lock file inside a folder a run works in.
    static QString InFolder(const QString& folder);

private:
    QString m_path;
    int m_fd = -1;
};

// A lock of a file held until destroyed (flock: the system drops it with the
// process, however it ends). A lock taken is always of the file the path
// names: one removed between its open and its lock is opened again, so a
// file removed while it is held never leaves two holders.
class TqmFileLock {
public:
    // Waits up to waitMs for the lock, then raises `refusal`. With
    // removeWhenDone the file goes (still held) when the lock ends; left by a
    // process that was killed, whoever takes the lock next removes it.
    TqmFileLock(const QString& path, int waitMs, const QString& refusal,
                bool removeWhenDone = false);
    ~TqmFileLock();
    TqmFileLock(const TqmFileLock&) = delete;
    TqmFileLock& operator=(const TqmFileLock&) = delete;

private:
    QString m_path;
    int m_fd = -1;
    bool m_remove = false;
};

class TqmBookRun {
public:
    // The comment on a PostgreSQL database a run made for its own use.
    static inline const QString ScratchMark = QStringLiteral("qm scratch book");

    // Marks the PostgreSQL database `name` as scratch of a run (a sweep
    // drops it once its run is gone), or takes the mark off a book. Made
    // scratch databases are marked at once, so no kill leaves one unmarked.
    static void MarkScratch(TqmSession& server, const QString& name, bool scratch);

    // Claims a name TqmBookCopy::ScratchName gave for this run: the scratch
    // book of that name (and a book moved aside under it) is left alone by
    // every sweep until the claim is released, or the process ends.
    static std::shared_ptr<void> ClaimScratch(const TqmDatabaseInfo& server, const QString& name);
    // What may run over a whole book only while nothing else of these does:
    // a restore replaces the book, a delete drops it, a clean empties it.
    enum class Work { Restore, Delete, Clean };
    // Held by a restore, delete or clean of the book `name` from its start
    // to its end: while it runs, each of the three over that book is
    // refused, in this program or another (on PostgreSQL on any machine),
    // with words that say what runs (BookBusyText). Locks of the system (file
    // locks in the books folder, advisory locks of the server) that go with
    // the process however it ends.
    static std::shared_ptr<void> ClaimBook(const TqmDatabaseInfo& server, const QString& name,
                                           Work work);
    // What `asked` over the book is told while `running` runs.
    static QString BookBusyText(const QString& name, Work running, Work asked);
    // What a second restore of the book is told while one runs.
    static QString RestoreRunningText(const QString& name)
    {
        return BookBusyText(name, Work::Restore, Work::Restore);
    }
    // Removes folders named by `pattern` (".qm_backup_*", "unpack_*") in
    // `folder` whose run is gone; a folder without a mark (an older
    // program's) once it is untouched for an hour. Failures are passed over:
    // a leftover that cannot go now goes another time.
    static void SweepFolders(const QString& folder, const QString& pattern);
    // Removes the scratch books of the server (or books folder) whose run is
    // gone, as SweepFolders does.
    static void SweepScratchBooks(const TqmDatabaseInfo& server);

    // The other programs that hold one of the files open (SQLite books),
    // each named once with its process ("Dorvel（进程 4711）"); the sessions
    // of this program do not count.
    static QStringList SqliteOtherHolders(const QStringList& files);
    // The other programs that use the book `name`: on SQLite those that hold
    // its files open, on PostgreSQL those connected to it, by the name each
    // gave the server and the machine it runs on ("Wireless（本机）",
    // "Dorvel（192.168.1.20）"), however many connections each holds.
    // Connections just closed are first given a moment to leave, unless the
    // caller counted them already (settled).
    static QStringList OtherPrograms(TqmSession& server, const QString& name, bool settled = false);
    // "<n> 个程序使用（<names>）", as the refusals say it.
    static QString OtherProgramsText(const QStringList& programs);
    // Raises when other programs hold the SQLite book `target` open: each
    // keeps a block of IDs drawn from the book's sequences, which a restored
    // book would hand out again. Nothing on PostgreSQL, where the replace
    // asks the server.
    static void RefuseWhileHeld(const TqmDatabaseInfo& server, const QString& target);
};
