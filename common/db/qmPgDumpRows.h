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
#include "qmBackupRows.h"
#include "qmDatabaseInfo.h"

#include <QString>
#include <QStringList>
#include <memory>

class TqmSession;

class TqmPgDumpRows : public TqmBackupRows {
public:
    // Reads the table data of the archive into files of `folder` (the
    // restore's own work folder), one per table, through the pg_restore of
    // the server's version. Raises TqmException in the system's words when
    // the archive cannot be read, or holds rows that are cut short, have
    // another number of values than their columns, or name a table twice.
    TqmPgDumpRows(const TqmDatabaseInfo& server, const QString& archive, const QString& folder);
    ~TqmPgDumpRows() override;
    TqmPgDumpRows(const TqmPgDumpRows&) = delete;
    TqmPgDumpRows& operator=(const TqmPgDumpRows&) = delete;

    // The book's tables are those of the schema "public" (the sequence store
    // among them), its pictures those of "img".
    QStringList Columns(TqmBookPart part, const QString& table) override;

    // The values are a null or the text the archive holds, as the server
    // reads it for the column's type (bytes as it writes them, "\x" and hex
    // digits).
    void ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                  const TqmRowSink& row) override;

    // Through the program's own "COPY table (columns) FROM STDIN": the server
    // reads the values for the book's column types as pg_dump wrote them.
    bool LoadRows(TqmSession& book, TqmBookPart part, const QString& table,
                  const QStringList& columns, const QStringList& from) override;

    // Unpacks one value of a row in PostgreSQL's COPY text form ("\N" is a
    // null; "\t", "\n", "\\", octal and hex escapes) into its bytes.
    static QByteArray Unescape(QByteArrayView field, bool* isNull = nullptr);

private:
    struct Table;
    const Table* find(TqmBookPart part, const QString& table) const;

    QList<std::shared_ptr<Table>> m_tables;
};

// The program of a PostgreSQL tool (pg_dump, pg_restore) of the server's
// major version or the nearest newer one.
QString TqmPgToolFor(const TqmDatabaseInfo& server, const QString& tool);
