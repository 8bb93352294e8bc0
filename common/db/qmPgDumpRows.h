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
    // Reads ahead, through the pg_restore of the server's version, what a
    // restore asks before it makes the book: the Version table's rows and the
    // columns of the counters' table. Raises TqmException in the system's
    // words when the archive cannot be read, or holds rows that are cut
    // short, have another number of values than their columns, or name a
    // table twice.
    // The rows may be no more than fifty times the bytes of `backup` (the
    // file the user chose, which holds the archive; the archive itself when
    // none is named), and 64 MB at least.
    TqmPgDumpRows(const TqmDatabaseInfo& server, const QString& archive,
                  const QString& backup = QString());
    ~TqmPgDumpRows() override;
    TqmPgDumpRows(const TqmPgDumpRows&) = delete;
    TqmPgDumpRows& operator=(const TqmPgDumpRows&) = delete;

    // Of the tables read ahead. The book's tables are those of the schema
    // "public" (the sequence store among them), its pictures those of "img".
    QStringList Columns(TqmBookPart part, const QString& table) override;

    // Of the tables read ahead: the values are a null or the text the archive
    // holds, as the server reads it for the column's type.
    void ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                  const TqmRowSink& row) override;

    // Every table of the archive in one pass of pg_restore, each row straight
    // into the program's own "COPY table (columns) FROM STDIN" as it comes:
    // nothing is written to disk, and no more than a row and a megabyte of
    // rows on their way are held. The server reads the values for the book's
    // column types as pg_dump wrote them; those it would take where the
    // program cannot (NaN, infinities, numbers past the program's range,
    // dates past its calendar, counters past where they can count) refuse
    // the backup. The same checks as the first read refuse it too, and a
    // line longer than any row of a book.
    bool LoadAll(TqmSession& book, const TqmTargetOf& target) override;

    // Unpacks one value of a row in PostgreSQL's COPY text form ("\N" is a
    // null; "\t", "\n", "\\", octal and hex escapes) into its bytes.
    static QByteArray Unescape(QByteArrayView field, bool* isNull = nullptr);

private:
    struct Table;
    const Table* find(TqmBookPart part, const QString& table) const;

    QString m_tool;
    QString m_archive;
    QString m_backup;
    QList<std::shared_ptr<Table>> m_ahead;
};

// The program of a PostgreSQL tool (pg_dump, pg_restore) of the server's
// major version or the nearest newer one.
QString TqmPgToolFor(const TqmDatabaseInfo& server, const QString& tool);
