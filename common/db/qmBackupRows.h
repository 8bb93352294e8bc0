#pragma once
// The rows a backup holds, read as plain values.
//
// A backup is data, never code: a restore makes the book from the program's
// own schema of the backup's version and loads only rows into it, of the
// tables and columns the program knows, through its own statements. Whatever
// else a backup holds (triggers, views, defaults, functions, statements) is
// never created and never run. A source reads the rows of one kind of backup
// (a SQLite book's files, a PostgreSQL archive) and knows nothing of the book
// they go into; TqmBookCopy::RestoreRows loads them.
#include "qmBookCopy.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class TqmSession;
struct TqmStoredCheck;

// The three stores of a book: the book's own tables, its pictures (the
// SQLite picture file, the PostgreSQL schema "img") and its ID sequences (the
// SQLite sequence file; on PostgreSQL the tables Sequence and DocNoSerial of
// the book's own schema).
enum class TqmBookPart { Book, Pictures, Sequences };

// Hands one row on, its values in the order of the columns asked for: a
// null, a number, a text or bytes, as the backup stores them.
using TqmRowSink = std::function<void(const QVariantList& values)>;

// What the program reads in a column of its own schema. A backup's value that
// the program could not read (a money column holding NaN, infinity, 1e308 or
// a text; a date that is none; bytes in a text) refuses the backup.
struct TqmColumnRule {
    enum Kind { Text, Number, Integer, DateTime, Bytes };
    QString Table;
    QString Column;
    Kind Type = Text;
    // The range of a number or an integer (an integer's type, or a counter's).
    double Least = 0;
    double Most = 0;
    // The most characters a text of the column holds (VARCHAR(n)); 0: any.
    int MaxLength = 0;

    // Raises TqmException naming the table and the column when the value is
    // none of the column's: a null, a number, a text or bytes as a SQLite
    // backup stores them.
    void Check(const QVariant& value) const;
    // The same for a value in PostgreSQL's COPY text form, as pg_dump writes
    // it for the column's type ("\N" a null).
    void CheckCopyText(QByteArrayView field) const;
    [[noreturn]] void Refuse(const QString& why) const;
};

// Where the rows of a backup's table go: the book's table as statements
// reach it ("DiningBill", "img.ImageData"), its columns, the backup's names of
// them in the same order, and the rule of each. No table: the rows are passed
// over.
struct TqmRowTarget {
    QString Table;
    QStringList Columns;
    QStringList From;
    QList<TqmColumnRule> Rules;
};

// The target of a backup's table of a part, given its columns as the backup
// names them.
using TqmTargetOf =
    std::function<TqmRowTarget(TqmBookPart part, const QString& table, const QStringList& columns)>;

class TqmBackupRows {
public:
    virtual ~TqmBackupRows() = default;

    // The columns of a table of one part as the backup names them, in any
    // letter case; empty when the backup holds no such table (a view or any
    // other object of that name is no table). `table` is named as the program
    // names it ("DiningBill", "ImageData", "Sequence"), in any letter case.
    virtual QStringList Columns(TqmBookPart part, const QString& table) = 0;

    // Hands every row of the table to `row`, the values in the order of
    // `columns` (each one of Columns' names). Raises TqmException in the
    // system's own words when the rows cannot be read.
    virtual void ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                          const TqmRowSink& row) = 0;

    // A source with a faster way than a statement of the session a row loads
    // the rows of its table `table` of the part into target.Table itself,
    // inside the session's open transaction, each value checked against its
    // rule. Returns false to have the rows read by ReadRows and inserted.
    virtual bool LoadTable(TqmSession& book, TqmBookPart part, const QString& table,
                           const TqmRowTarget& target)
    {
        Q_UNUSED(book);
        Q_UNUSED(part);
        Q_UNUSED(table);
        Q_UNUSED(target);
        return false;
    }

    // A source whose files the book's own connection reads (a SQLite
    // backup's, attached read-only) makes them reachable to `book` before its
    // transaction opens (SQLite attaches no file inside one), and lets them go
    // once it has ended.
    virtual void Attach(TqmSession& book) { Q_UNUSED(book); }
    virtual void Detach(TqmSession& book) noexcept { Q_UNUSED(book); }

    // A source that reads its tables in one pass (a PostgreSQL archive,
    // through the program's own COPY ... FROM STDIN) loads them all into the
    // book, one table after another (each committed as it ends unless the
    // session holds a transaction), asking `target` for each table it holds
    // where its rows go; returns false to have each table read by ReadRows
    // and inserted.
    virtual bool LoadAll(TqmSession& book, const TqmTargetOf& target)
    {
        Q_UNUSED(book);
        Q_UNUSED(target);
        return false;
    }

    // The largest ID a LoadTable of `table` (named as its target's Table)
    // met in the table's key, as the book's counters read IDs (a whole
    // number, or a text of digits alone, more than 18 of them counting as
    // past every counter; -1 for none); nothing when the source did not
    // count it, and the loaded table is asked.
    virtual std::optional<qint64> LargestId(const QString& table) const
    {
        Q_UNUSED(table);
        return std::nullopt;
    }

    // A source that checks its files beside the loading waits for the checks
    // here and raises what they refuse. RestoreRows calls it once the rows
    // are in, and before a failure of the loading is reported: a damaged
    // file is refused as such, whatever its rows did to the loading before.
    virtual void WaitChecked() {}
};

// The rows of a SQLite backup: the book's three files unpacked into a folder.
// Each file is checked whole first (a damaged file is refused) and read
// through a connection of its own that is read-only and runs nothing of the
// file: no trigger, no view, no function its schema names; only tables are
// read, and only their stored columns.
class TqmSqliteBackupRows : public TqmBackupRows {
public:
    // Raises TqmException when a file is missing or no database. Each file is
    // checked whole (PRAGMA quick_check) on a thread of its own, beside the
    // loading: WaitChecked raises the refusal of a damaged one. Before, the
    // check came first and the loading waited for it (0.6 s of a restore of
    // 1,000,000 bill lines, on a core the loading leaves idle).
    TqmSqliteBackupRows(const QString& folder, const TqmBookCopyFiles& files);
    ~TqmSqliteBackupRows() override;
    TqmSqliteBackupRows(const TqmSqliteBackupRows&) = delete;
    TqmSqliteBackupRows& operator=(const TqmSqliteBackupRows&) = delete;

    QStringList Columns(TqmBookPart part, const QString& table) override;
    void ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                  const TqmRowSink& row) override;
    // The files are attached to the book's connection read-only, unchangeable
    // and with the schema's functions untrusted; a table goes into the book in
    // one INSERT ... SELECT of its stored columns, every value checked in the
    // statement by the program's own function (the first value refused ends
    // it, naming table and column). Nothing of a file runs: its tables are
    // only read, NOT INDEXED, and its views, triggers and indexes never used.
    void Attach(TqmSession& book) override;
    void Detach(TqmSession& book) noexcept override;
    bool LoadTable(TqmSession& book, TqmBookPart part, const QString& table,
                   const TqmRowTarget& target) override;
    // Counted by the check of each value as the table went in: the book's
    // table need not be read again for it.
    std::optional<qint64> LargestId(const QString& table) const override;
    void WaitChecked() override;

private:
    struct File;
    File* file(TqmBookPart part) const;
    std::unique_ptr<File> m_files[3];
    std::unique_ptr<TqmStoredCheck> m_check;
    // The connection the files are attached to, and its trust of schemas
    // before.
    void* m_attachedTo = nullptr;
    int m_trustedBefore = 1;
    // By target table, in lower case.
    QHash<QString, qint64> m_largestIds;
};
