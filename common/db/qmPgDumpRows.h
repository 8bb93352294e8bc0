#pragma once
// The rows of a PostgreSQL book's backup, a pg_dump archive in custom format,
// taken out of it without a server and without running any of it.
//
// An archive is a list of entries, each with the SQL pg_restore would run for
// it; the list says of each what kind it is, but a hostile archive lies about
// that (SQL hidden in a search-path entry, in the text before a table's rows,
// in a data entry's definition). So no text of an archive ever reaches the
// server: pg_restore only writes the archive's table data as a script here
// (--data-only, no connection), and of that script only the blocks
// "COPY schema.table (columns) FROM stdin;" with their rows up to "\." are
// read; every other line is passed over. A table or column the book does not
// have is dropped; the names that reach SQL are the book's own, taken from
// its catalog, never the archive's. The rows go into the book through the
// program's own "COPY table (columns) FROM STDIN", where the server reads
// them as values of the book's column types.
#include "qmDatabaseInfo.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TqmSession;

class TqmPgDumpRows {
public:
    // Reads the table data of the archive into files of `folder` (the
    // restore's own work folder), one per table, through the pg_restore of
    // the server's version. Raises TqmException in the system's words when
    // the archive cannot be read, or holds rows that are cut short, have
    // another number of values than their columns, or name a table twice.
    TqmPgDumpRows(const TqmDatabaseInfo& server, const QString& archive, const QString& folder);
    ~TqmPgDumpRows();
    TqmPgDumpRows(const TqmPgDumpRows&) = delete;
    TqmPgDumpRows& operator=(const TqmPgDumpRows&) = delete;

    // The columns of the table `table` of the schema `schema` ("public",
    // "img") as the archive names them; empty when it holds no rows of such a
    // table. Names compare without regard to case.
    QStringList Columns(const QString& schema, const QString& table) const;

    // Hands every row of the table to `row`, the values in the order of
    // `columns` (each one of Columns' names): a null or the text the archive
    // holds (bytes as PostgreSQL writes them, "\x" and hex digits).
    void ReadRows(const QString& schema, const QString& table, const QStringList& columns,
                  const std::function<void(const QVariantList& values)>& row) const;

    // Loads the rows of the table into the same table of the book (its name
    // and columns as the book's own catalog spells them) through the
    // program's own COPY, only the columns given (each one of Columns' names
    // and one of the book's table). Returns the number of rows loaded.
    qint64 CopyRows(TqmSession& book, const QString& schema, const QString& table,
                    const QStringList& columns) const;

    // Loads every table the archive holds rows of and the book has (in its
    // schemas "public" and "img"), with the columns both have, into the book
    // of the session, an empty book of the program's own schema; a table of
    // `skip` (its name in any letter case) keeps the rows it has. Returns the
    // tables loaded, as "schema.table" of the book.
    QStringList LoadInto(TqmSession& book, const QStringList& skip = {}) const;

    // Unpacks one value of a row in PostgreSQL's COPY text form ("\N" is a
    // null; "\t", "\n", "\\", octal and hex escapes) into its bytes.
    static QByteArray Unescape(QByteArrayView field, bool* isNull = nullptr);

private:
    struct Table;
    const Table* find(const QString& schema, const QString& table) const;

    QList<std::shared_ptr<Table>> m_tables;
};

// The program of a PostgreSQL tool (pg_dump, pg_restore) of the server's
// major version or the nearest newer one.
QString TqmPgToolFor(const TqmDatabaseInfo& server, const QString& tool);
