#pragma once
// Everything that differs between SQLite and PostgreSQL sits here, so the rest
// of the system writes its SQL once, in the subset both engines run.
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// What a connection is for.
enum class TqmConnectionKind {
    Book,     // the book's own tables
    Sequence, // the ID sequences, committed apart from the book's transactions
    Server,   // the server (or books folder) without a book
    Probe,    // a look at a database that may not be a book: read-only on
              // SQLite, nothing created, attached or registered
};

class TqmSqlDialect {
public:
    virtual ~TqmSqlDialect() = default;
    static const TqmSqlDialect& For(TqmDbEngine engine);

    virtual TqmDbEngine Engine() const = 0;
    virtual QString DriverName() const = 0;

    // Sets up a freshly added connection (names, options) before it opens.
    // createIfMissing lets SQLite make the file; otherwise a missing book is
    // an error, never a silently created empty one.
    virtual void Configure(QSqlDatabase& db, const TqmDatabaseInfo& info, TqmConnectionKind kind,
                           bool createIfMissing) const = 0;
    // Runs once after the connection opened: time-outs, journal mode and the
    // helper functions the SQL of the system calls.
    virtual void AfterOpen(QSqlDatabase& db, const TqmDatabaseInfo& info,
                           TqmConnectionKind kind) const = 0;

    // Marks the connection as one that changes the book's schema (an
    // upgrade, the scratch book of a restore) or ends that: the guard of the
    // book (TqmBookGuard) lets its writes through while the book is at
    // another version than the program.
    virtual void SetSchemaWork(const QSqlDatabase& db, bool on) const = 0;

    // The statement that starts a transaction that will write.
    virtual QString BeginTransactionSql() const = 0;
    // Starts a transaction that only reads, as of one moment of the book
    // (SQLite: its first read; PostgreSQL: its first statement), and holds
    // off no writer.
    virtual QString BeginReadSql() const = 0;
    // Appended to a SELECT that must lock the rows it reads until the end of
    // the transaction (the writing transaction already serialises on SQLite).
    virtual QString RowLockSuffix() const = 0;
    // The LIKE operator that matches regardless of letter case, as filters
    // on names and codes expect.
    virtual QString CaseInsensitiveLike() const = 0;
    // "column is one of the values the subquery gives", in the form that
    // lets the engine look the few rows up by an index on the column:
    // PostgreSQL plans a plain IN by its estimates and often scans the whole
    // table instead, while it always looks an array's values up one by one.
    virtual QString InSubquery(const QString& column, const QString& subquery) const = 0;
    // A join that looks up the row of table (named alias) matching condition
    // for each row of what comes before it, in that order: a walk of an index
    // that a LIMIT ends early. Neither engine may turn it round or hash it,
    // whatever it guesses of the rows each side holds (PostgreSQL, guessing
    // few matches, read the whole table and sorted).
    virtual QString JoinRowByRow(const QString& table, const QString& alias,
                                 const QString& condition) const = 0;
    // Terms of an ORDER BY that sort by expression (in direction, " ASC " or
    // " DESC ") exactly as the expression itself does, for a statement that
    // sorts many rows; empty when the expression sorts as fast as they
    // would. PostgreSQL lowers both CITEXT values at every comparison of a
    // sort, so a sort of tens of thousands of rows by codes and names spent
    // most of its time lowering texts: the terms lower each row's text once
    // and compare plain text (another type sorts by itself).
    virtual QString FastSortTerms(const QString& expression, const QString& direction) const = 0;
    // The text "yyyy-MM-dd" of a date or date-time expression, and the text
    // "yyyy-MM-dd HH:mm:ss" of a date-time expression, for searches that
    // match what the user sees.
    virtual QString DateTextSql(const QString& expr) const = 0;
    virtual QString DateTimeTextSql(const QString& expr) const = 0;

    // SQL for the whole minutes from one date-time expression to another,
    // counted as the minute boundaries passed (10:00:59 to 10:01:00 is one
    // minute); NULL when either is NULL.
    virtual QString MinutesBetweenSql(const QString& from, const QString& to) const = 0;

    // The names of a table's columns ("img.ImageData" names the image store).
    virtual QString TableColumnsSql() const = 0;
    // Each column of a table (:Table, :Schema) with what says its length:
    // the length itself, or the declared type that holds it.
    virtual QString TextColumnLengthsSql() const = 0;
    // The tables of the book (not its views, nor the stores attached beside
    // it) that have the column :Column, one per row.
    virtual QString TablesWithColumnSql() const = 0;
    // A WHERE condition that the column still holds its original value (the
    // parameter :param), NULL included. Money and date-times compare by value,
    // not by their stored text or binary form.
    virtual QString OriginalValueCondition(const QString& column, TqmFieldType type,
                                           const QString& param, bool originalIsNull) const = 0;

    // Schema scripts name their types the PostgreSQL way (CITEXT, TIMESTAMP,
    // NUMERIC(19,4), BYTEA); the SQLite dialect maps them to its own.
    virtual QString TranslateScript(const QString& script) const = 0;
    // Runs a script of several statements; false with the driver's message.
    virtual bool ExecScript(const QSqlDatabase& db, const QString& script,
                            QString* error) const = 0;

    // The databases that may be books, by the name they are opened with: the
    // database files of the books folder, or the databases of the server.
    // Each one still has to show the book marker.
    virtual QStringList ListDatabases(const QSqlDatabase& db,
                                      const TqmDatabaseInfo& info) const = 0;
    // Whether the server of the connection runs on this machine.
    virtual bool ServerIsLocal(const QSqlDatabase& db) const = 0;

    // ---- whole databases (db is a connection on the server, info its settings)

    // A name in double quotes, any quote inside doubled: names of databases
    // that must keep their letter case in DDL.
    QString QuoteIdentifier(const QString& name) const;
    // Whether the name is taken, book or not, letter case ignored: a database
    // of the server, or any file of a book of that name in the books folder.
    virtual bool DatabaseExists(const QSqlDatabase& db, const TqmDatabaseInfo& info,
                                const QString& name) const = 0;
    // What holds the database, for the book windows: its files, or the
    // database on the server.
    virtual QStringList DatabaseFiles(const TqmDatabaseInfo& info, const QString& name) const = 0;
    // How many other connections use the database (SQLite cannot tell: 0).
    virtual int OtherConnections(const QSqlDatabase& db, const QString& name) const = 0;
    // Drops a database and everything of it. While other connections use it
    // the drop is refused, unless endOtherSessions, which ends them first.
    virtual void DropDatabase(const QSqlDatabase& db, const TqmDatabaseInfo& info,
                              const QString& name, bool endOtherSessions) const = 0;
    // The statement that writes a consistent copy of one database of the
    // connection ("main", "img") to the file bound as :File; empty when the
    // engine keeps no files of its own to copy.
    virtual QString CopyIntoFileSql(const QString& schema) const = 0;

    // The type of every result column of an executed query; record is the
    // query's record, which the caller reads once (the driver builds it anew
    // on every call).
    virtual QList<TqmFieldType> ColumnTypes(const QSqlQuery& query,
                                            const QSqlRecord& record) const = 0;
    // The names of the result columns in the schema's spelling.
    virtual QStringList ColumnNames(const QSqlRecord& record, const QString& sql) const = 0;
    // Prepares a query for reading (PostgreSQL: NUMERIC arrives exact).
    virtual void PrepareForRead(QSqlQuery& query) const = 0;

    // A number that changes whenever the book's schema changes, by any
    // connection (SQLite's schema version); -1 where the engine has none and
    // says so with an error instead (IsSchemaChangedError).
    virtual qint64 SchemaVersion(const QSqlDatabase& db) const = 0;
    // Makes the connection read the changed schema now, before the next
    // statement is prepared: SQLite would otherwise prepare it on the old
    // shape and change its columns under the driver when it runs.
    virtual void ReloadSchema(const QSqlDatabase& db) const = 0;
    // Whether a statement failed only because a table it names changed shape
    // since it was prepared (PostgreSQL's SQLSTATE 0A000, "cached plan must
    // not change result type"); preparing it again runs it.
    virtual bool IsSchemaChangedError(const QSqlError& error) const = 0;

    // A value as it is bound: money exact, date-times in the stored text form,
    // flags as 0/1.
    QVariant ToDb(const QVariant& value) const;
    // The statement text that binds each value with the type it has, whatever
    // the statement's shape: positional is the text with "?" placeholders
    // (TqmConvertNamedPlaceholders), at their places in it, values the values
    // as given (before ToDb). The text itself where every placeholder may
    // stand as it is.
    QString TypePlaceholders(const QString& positional, const QList<qsizetype>& at,
                             const QVariantList& values) const;
    // A value read from a column of the given type, in its C++ type.
    QVariant FromDb(QVariant value, TqmFieldType type) const;
    // Whether FromDb hands a value of the type over as the driver read it (a
    // NULL as an empty QVariant): texts and what has no C++ type of its own.
    static bool ReadsAsIs(TqmFieldType type);

    // Identifiers in the schema's spelling, learnt from the schema scripts:
    // PostgreSQL hands back unquoted names folded to lower case.
    static void RegisterCanonicalNames(const QString& sql);
    static QString CanonicalName(const QString& name, const QString& sql);
    // CanonicalName of every name, reading the statement once.
    static QStringList CanonicalNames(const QStringList& names, const QString& sql);

    // The text form of date-times in the book.
    static QString DateTimeText(const QDateTime& d);

protected:
    virtual QVariant MoneyToDb(const TqmCurrency& money) const = 0;
    // The placeholder a value given (before ToDb) is bound by: "?" where the
    // engine takes the value with its own type.
    virtual QString PlaceholderFor(const QVariant& value) const = 0;
};

// Names that cannot be bound (tables, columns) come only from the entity model,
// definitions or fixed code; this refuses anything but a plain identifier
// (optionally schema-qualified) with a TqmException.
void TqmCheckSqlIdentifier(const QString& name);

// The name of a book's database comes from the user and becomes a file name
// (SQLite) or a name in DDL (PostgreSQL): letters (Chinese included), digits
// and underscores only, at most 63 bytes, the longest name PostgreSQL keeps.
// Anything else raises a TqmException.
void TqmCheckDatabaseName(const QString& name);

// The files of a SQLite book in its books folder: the book itself, its ID
// sequences and its pictures.
QString SqliteBookFile(const TqmDatabaseInfo& info);
QString SqliteSequenceFile(const TqmDatabaseInfo& info);
QString SqliteImageFile(const TqmDatabaseInfo& info);

// Rewrites ":Name" placeholders to positional "?" (quoted texts, comments and
// PostgreSQL "::" casts are left alone) and lists the names in order, and
// where given the place of each "?" in the text returned.
QString TqmConvertNamedPlaceholders(const QString& sql, QStringList* names,
                                    QList<qsizetype>* at = nullptr);

// How long a SQLite connection waits for the book's write lock.
int TqmSqliteBusyTimeoutMs(const TqmDatabaseInfo& info);

// SQLite copies a grown write-ahead log back into the book inside the COMMIT
// that grew it (about every 1,000 pages written): the commit returns only
// once the copy and its flush are done, and this program's other writers of
// the book, which take their turns in it (TqmSession), waited meanwhile.
// While deferred (TqmSession::CommitTrans, around its COMMIT), a commit of
// this thread that grew the log only notes it; the copy runs, passive (it
// waits for no writer, and none waits for it), once the writer has let the
// next one in. Every other commit copies as SQLite would.
void TqmSqliteDeferCheckpoints(bool defer);
// Runs the copies the commits of this thread noted while deferred.
void TqmSqliteRunDeferredCheckpoints();
