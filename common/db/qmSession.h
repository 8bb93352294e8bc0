#pragma once
// TqmSession: one database connection with queries, commands, transactions
// and ID sequences.
//
// Every thread that touches the database has its own session (GetSession),
// created on first use; IDs come from a separate sequence session
// (GetSeqSession) whose reservations commit apart from the business
// transaction. A Qt connection lives on the thread that opened it, so
// sessions are only ever opened, used and closed on their own thread:
// FreeAllSession retires every thread's sessions, and each thread replaces
// its retired ones at its next GetSession.
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"
#include "qmParameters.h"
#include "qmSessionException.h"
#include "qmSqlDialect.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <vector>

class TqmWriterQueue;
class TqmSession;

// One statement as a session runs it, for whoever watches the statements
// (SetStatementObserver): the SQL as written, the text the engine prepared
// (placeholders positional, typed where the dialect types them), the
// values bound to its placeholders in their order (as given, before the
// dialect converts them) and the place in the code that ran it.
struct TqmStatementRun {
    QString Sql;
    QString Prepared;
    QStringList Names;
    QVariantList Values;
    std::source_location From;
};

class TqmSession {
public:
    // Opens a connection; any failure raises "NotOpen".
    explicit TqmSession(const TqmDatabaseInfo& info,
                        TqmConnectionKind kind = TqmConnectionKind::Book,
                        bool createIfMissing = false);
    ~TqmSession();
    TqmSession(const TqmSession&) = delete;
    TqmSession& operator=(const TqmSession&) = delete;

    // ---- the registry

    // The calling thread's session on the default book.
    static TqmSession* GetSession();
    // The calling thread's sequence session on the default book.
    static TqmSession* GetSeqSession();
    // A session on other settings, filed nowhere; the caller owns it.
    static std::unique_ptr<TqmSession> NewSession(const TqmDatabaseInfo& info);
    // Closes the calling thread's sessions. Worker threads call it before
    // they end (a thread that ends without it is cleaned up at its exit).
    static void FreeCurrentThreadSession();
    // Whether a session of the calling thread holds an open transaction;
    // opens nothing.
    static bool CurrentThreadInTransaction();
    // After the open book changed: every thread gets new sessions on the new
    // settings at its next GetSession, and cached ID blocks are dropped.
    static void FreeAllSession();
    // Drops the ID blocks this process holds for the book: after its
    // sequences were set back (cleaning), an ID of a block drawn before
    // would be handed out a second time.
    static void DropSequenceBlocks(const TqmDatabaseInfo& info);
    // The server processes of this program's open sessions on the PostgreSQL
    // server of `server` (its address and port), on any database: none is
    // another program using a book. Nothing on SQLite.
    static QList<int> OwnServerProcesses(const TqmDatabaseInfo& server);

    // Where the registry takes the default book from. The programs leave it to
    // the application environment; tests point it at their own book.
    using DatabaseInfoSource = TqmDatabaseInfo (*)();
    static void SetDefaultDatabaseInfoSource(DatabaseInfoSource source);
    static TqmDatabaseInfo DefaultDatabaseInfo();

    // ---- this session

    const TqmDatabaseInfo& DatabaseInfo() const { return m_info; }
    const TqmSqlDialect& Dialect() const { return *m_dialect; }
    TqmConnectionKind Kind() const { return m_kind; }
    QSqlDatabase Database() const { return m_db; }
    // Closes the connection; later calls fail with the driver's error.
    void Close();
    // Works on the book's schema (an upgrade, a restore's scratch book): the
    // book's guard lets this session's writes through, and those of the
    // sequence session it opens (TqmSchemaWork).
    void SetSchemaWork(bool on);
    bool SchemaWork() const { return m_schemaWork; }
    // Looks at the book's version again whenever another connection changed
    // the schema (SQLite: a station upgraded the book), and from then on
    // refuses every statement once the book is not at `program`'s version.
    // The registry's sessions do.
    void KeepToVersion(const QString& program) { m_keptVersion = program; }

    // Runs a query; the caller owns the rows, may edit them and write them
    // back. Named parameters are written ":Name". Errors raise "ErrorQuery".
    TqmDataSetPtr ExecQuery(const QString& sql, const TqmParameters& params = {},
                            bool readOnly = false,
                            std::source_location from = std::source_location::current());
    // Runs a query and hands its rows to visit one at a time, values in
    // their C++ types as ExecQuery gives them, without keeping them: for
    // reads too large to hold as a dataset (a product's whole stock ledger).
    void ForEachRow(const QString& sql, const TqmParameters& params,
                    const std::function<void(const QVariantList& values)>& visit,
                    std::source_location from = std::source_location::current());
    // The first column of the first row; an invalid QVariant when no row.
    QVariant ExecQueryScale(const QString& sql, const TqmParameters& params = {},
                            std::source_location from = std::source_location::current());
    // Runs a command and returns true; errors raise "ErrorExcuete".
    bool Execute(const QString& sql, const TqmParameters& params = {},
                 std::source_location from = std::source_location::current());
    // Runs a command and returns how many rows it changed.
    int ExecuteRowsAffected(const QString& sql, const TqmParameters& params = {},
                            std::source_location from = std::source_location::current());

    // A write statement that one batch runs for many rows: its placeholders
    // are converted once, and it is prepared once for each way its values
    // are typed (see TqmSqlDialect::TypePlaceholders), then only bound and
    // run.
    struct PreparedWrite {
        QString sql;       // as written, for error messages
        QStringList names; // its placeholders, in the order their values are bound
        QString positional;
        QList<qsizetype> at; // the places of the placeholders in positional
        std::source_location from;
        // By the text prepared. The batch holds its own: a cache emptied
        // meanwhile (a full cache, a schema change) never takes a statement
        // from under it.
        std::shared_ptr<QHash<QString, std::shared_ptr<QSqlQuery>>> queries;
    };
    // Converts a write statement with ":Name" placeholders for ExecutePrepared.
    PreparedWrite PrepareWrite(const QString& sql,
                               std::source_location from = std::source_location::current());
    // Runs it with one value per placeholder, in their order, and returns how
    // many rows it changed; prepares it (or takes it from the session's
    // cache) when its values are typed so for the first time. Errors raise
    // "ErrorExcuete" as Execute does.
    int ExecutePrepared(const PreparedWrite& statement, const QVariantList& values);

    // Who watches every statement of every session of the process before it
    // runs (an empty function: nobody); it is called on the session's
    // thread. For the tests that check what reaches the engines.
    using StatementObserver = std::function<void(const TqmSession&, const TqmStatementRun&)>;
    static void SetStatementObserver(StatementObserver observer);

    // Starts a (writing) transaction when none is open: true only when this
    // call started it. A routine that got false leaves the end to the owner.
    bool BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // Runs reads that must agree with each other (rows and what is worked
    // out for them by a further statement) as of one moment of the book, in
    // a transaction that only reads and holds off no writer; inside a
    // transaction of the session's own, in that one.
    void ReadAtOneMoment(const std::function<void()>& reads);
    // How many writers of this SQLite book in this program wait for their
    // turn (see TqmBackgroundWrites); 0 on another engine.
    int WritersWaiting();
    // Serialises the writers of one kind (a table's codes, a day's document
    // numbers) until the open transaction ends: SQLite's writing transaction
    // already does; PostgreSQL takes a transaction-level advisory lock.
    void LockForWrite(const QString& key);
    // Runs after the open transaction commits (at once when none is open);
    // dropped when it rolls back. Background work a save must wake goes here.
    void AfterCommit(std::function<void()> action);

    // The columns of a table of the book (cached per session). Names in
    // mayHave that the cached list lacks make it read the table again once,
    // so a column another connection added is not missed; names that still
    // are no column are remembered as such until the schema changes.
    QStringList TableColumns(const QString& table, const QStringList& mayHave = QStringList());
    // The most characters a text column holds (VARCHAR(n)); 0 when its type
    // sets no length or the table has no such column. PostgreSQL refuses a
    // longer text and SQLite would keep it whole, so text boxes stop there
    // on both engines. Cached per session with the table columns.
    int TextColumnLength(const QString& table, const QString& column);
    // The tables of the book that have the column, in the schema's spelling
    // (cached per session with the table columns).
    QStringList TablesWithColumn(const QString& column);
    // Forgets every prepared statement and the cached table columns. The
    // session does so by itself after DDL it runs and when it sees the schema
    // changed; whoever changes the schema another way calls it.
    void InvalidateSchemaCaches();
    // The name under which statements reach the book's image store
    // ("img.ImageData"); empty when the book has none. Read once per session.
    QString GetImageDataBase();

    // The next ID of an entity from the cached block, refilled from the book's
    // Sequence table a block at a time.
    int GetNextSeq(const QString& entity);
    QString GetEntityNextID(const QString& entity);
    // For a process whose saves come in bursts (the ordering server after
    // its start): opens the sequence connection and reserves a block of the
    // entity's IDs of the largest size now, as a burst of saves would make it,
    // so that the first saves find their IDs ready instead of waiting for
    // blocks that grow refill by refill. IDs of a block the process does not
    // use are left unused when it ends, as with any block.
    void ReserveIdsAhead(const QString& entity);
    // The next quick-service serial of the day, back to 1 on a new day or
    // past maxSerail. The counter's day only moves forward: a day earlier
    // than it (a station whose clock is behind) continues the count, so a
    // serial never repeats within a day.
    int GetDiningSerial(int maxSerail, const QDate& day);

    // How many IDs one refill reserves, and the first ID of a new sequence.
    static constexpr int kSequenceBlockSize = 20;
    static constexpr int kSequenceFirstValue = 10001;

    // Creates the Sequence table of a book's sequence store when missing.
    void EnsureSequenceStore();

private:
    // Runs the statement; typed tells the text the engine prepared when the
    // dialect typed some of its placeholders (else it is left empty).
    QSqlQuery& run(const QString& sql, const TqmParameters& params, bool forRead,
                   const QString& errorCode, const std::source_location& from,
                   QString* typed = nullptr);
    // The rows of a query run, into a dataset of these columns.
    TqmDataSetPtr readRows(const QString& sql, QSqlQuery& q, QList<TqmColumn> columns,
                           bool readOnly);
    void failIfStoppedShort(const QString& sql, QSqlQuery& q);
    bool execute(const QString& text, const QVariantList& values, bool forRead, QSqlQuery*& query);
    // The prepared statement of the text, from the cache or prepared now
    // (null when that failed, with query left at the failed one).
    std::shared_ptr<QSqlQuery> preparedStatement(const QString& key, const QString& text,
                                                 bool forRead, QSqlQuery*& query);
    void checkSchemaVersion();
    [[noreturn]] void failStatement(const QString& sql, const QSqlError& error,
                                    const QString& errorCode);
    TqmSession& sequenceSession();
    // SQLite: this process's writers of the book in turn (see qmSession.cpp).
    TqmWriterQueue* bookQueue();
    // The key of the book's sequences in the process's cache, worked out
    // once: an SQLite book's asks the file system where the book lies.
    const QString& sequenceKey();
    void enterWriterQueue();
    void leaveWriterQueue();

    TqmDatabaseInfo m_info;
    QString m_sequenceKey;
    TqmConnectionKind m_kind;
    const TqmSqlDialect* m_dialect;
    QString m_connectionName;
    QSqlDatabase m_db;
    int m_serverProcess = 0; // PostgreSQL: the server process of the connection
    bool m_schemaWork = false;
    QString m_keptVersion; // KeepToVersion
    QString m_refusal;     // what every statement is told once the book is not of that version
    bool m_inTransaction = false;
    bool m_transactionFailed = false;
    TqmWriterQueue* m_writerQueue = nullptr; // held from BEGIN to COMMIT or ROLLBACK
    TqmWriterQueue* m_bookQueue = nullptr;   // the queue of this connection's file
    std::unique_ptr<TqmSession> m_sequence;  // for GetNextSeq on a book session
    std::vector<std::function<void()>> m_afterCommit;
    QHash<QString, QStringList> m_tableColumns;
    QHash<QString, QStringList> m_notColumns;          // names known to be no column, per table
    QHash<QString, QHash<QString, int>> m_textLengths; // per table, by lower-case column
    QHash<QString, QStringList> m_tablesWithColumn;    // by lower-case column
    qint64 m_schemaVersion = -1;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    std::unique_ptr<QSqlQuery> m_adhoc; // the last statement run without parameters
    // The columns (names and types) of each query text read, so that a query
    // run again skips the driver's record and the dialect's mapping. They
    // depend on the text and the schema only: a schema change empties them.
    QHash<QString, QList<TqmColumn>> m_queryColumns;
    static constexpr int kStatementCacheSize = 64;
    QString m_imageDataBase;
};

// Runs work in a transaction of its own when none is open and commits it;
// inside a caller's transaction it joins and leaves the end to the caller.
// An error rolls back only a transaction begun here and is passed on.
template <class Work>
auto TqmInTransaction(TqmSession& session, Work&& work) -> decltype(work())
{
    const bool own = session.BeginTrans();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (own)
                session.CommitTrans();
        } else {
            auto result = work();
            if (own)
                session.CommitTrans();
            return result;
        }
    } catch (...) {
        if (own)
            session.RollbackTrans();
        throw;
    }
}

// While one lives, the writing transactions this thread begins on an SQLite
// book are background work (the walks that follow a posting, cost runs): a
// writer waiting behind one that is not background (a till's sale, a
// document's save) takes its turn first, each background writer giving way
// once, so a sale waits for the transaction under way and not for every
// walk queued before it. Other engines lock what they change alone.
class TqmBackgroundWrites {
public:
    TqmBackgroundWrites();
    ~TqmBackgroundWrites();
    TqmBackgroundWrites(const TqmBackgroundWrites&) = delete;
    TqmBackgroundWrites& operator=(const TqmBackgroundWrites&) = delete;
};

// Whether the database server answers: a session on the default settings with
// a 5 second time-out, on the book when withDatabase, else on the server alone.
bool TestServerConnect(bool withDatabase);
