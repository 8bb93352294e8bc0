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

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TqmSession;

// The three stores of a book: the book's own tables, its pictures (the
// SQLite picture file, the PostgreSQL schema "img") and its ID sequences (the
// SQLite sequence file; on PostgreSQL the tables Sequence and DocNoSerial of
// the book's own schema).
enum class TqmBookPart { Book, Pictures, Sequences };

// Hands one row on, its values in the order of the columns asked for: a
// null, a number, a text or bytes, as the backup stores them.
using TqmRowSink = std::function<void(const QVariantList& values)>;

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

    // A source with a faster way than one INSERT a row (PostgreSQL: the
    // program's own COPY ... FROM STDIN) loads the table itself into the
    // book's table `table` (as statements reach it: "DiningBill",
    // "img.ImageData"), inside the session's open transaction: `columns` are
    // the book's names, `from` the backup's, in the same order. Returns false
    // to have the rows read by ReadRows and inserted.
    virtual bool LoadRows(TqmSession& book, TqmBookPart part, const QString& table,
                          const QStringList& columns, const QStringList& from)
    {
        Q_UNUSED(book);
        Q_UNUSED(part);
        Q_UNUSED(table);
        Q_UNUSED(columns);
        Q_UNUSED(from);
        return false;
    }
};

// The rows of a SQLite backup: the book's three files unpacked into a folder.
// Each file is checked whole first (a damaged file is refused) and read
// through a connection of its own that is read-only and runs nothing of the
// file: no trigger, no view, no function its schema names; only tables are
// read, and only their stored columns.
class TqmSqliteBackupRows : public TqmBackupRows {
public:
    // Raises TqmException when a file is missing, damaged or no database.
    TqmSqliteBackupRows(const QString& folder, const TqmBookCopyFiles& files);
    ~TqmSqliteBackupRows() override;
    TqmSqliteBackupRows(const TqmSqliteBackupRows&) = delete;
    TqmSqliteBackupRows& operator=(const TqmSqliteBackupRows&) = delete;

    QStringList Columns(TqmBookPart part, const QString& table) override;
    void ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                  const TqmRowSink& row) override;

private:
    struct File;
    File* file(TqmBookPart part) const;
    std::unique_ptr<File> m_files[3];
};
