#pragma once
// The kinds of document a book numbers and the tables that keep documents,
// read from the book itself (its EntryType rows and its catalog), so a kind
// or a table added later is swept by the tests by itself; and documents
// written straight into those tables as a station's save writes them.
#include "qmDocNo.h"
#include "qmFunc.h"
#include "qmSession.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A kind of document the book numbers: its entry type, the table its
// documents are kept in, and that table's key.
struct NumberedKind {
    QString Type;
    QString Table;
    QString Prefix;
    QString Key;
    // A shift is open once per POS site: each document gets a site of its
    // own where the table has one.
    bool BySite = false;
};

inline QString keyColumn(TqmSession& s, const QString& table)
{
    const QString sql =
        s.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT name FROM pragma_table_info(:T) WHERE pk = 1")
            : QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                             " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                             " WHERE i.indrelid = CAST(lower(:T) AS regclass) AND i.indisprimary");
    return VarToString(s.ExecQueryScale(sql, TqmParameters().Add("T", table)));
}

// Every entry type of the book whose table holds numbered documents.
inline QList<NumberedKind> numberedKinds(TqmSession& s)
{
    QList<NumberedKind> kinds;
    s.ForEachRow("SELECT EntryTypeID, EntityName, Prefix FROM EntryType ORDER BY EntryTypeID", {},
                 [&](const QVariantList& v) {
                     kinds.append({v.value(0).toString(), v.value(1).toString(),
                                   v.value(2).toString(), QString()});
                 });
    QList<NumberedKind> numbered;
    for (NumberedKind& kind : kinds) {
        const QStringList columns = s.TableColumns(kind.Table);
        if (!columns.contains("DocNo", Qt::CaseInsensitive) ||
            !columns.contains("DocDate", Qt::CaseInsensitive) ||
            !columns.contains("EntryTypeID", Qt::CaseInsensitive))
            continue;
        kind.Key = keyColumn(s, kind.Table);
        kind.BySite = columns.contains("PosSiteID", Qt::CaseInsensitive);
        numbered << kind;
    }
    return numbered;
}

// The tables of the schema that keep documents under numbers of their own:
// every table with a number (DocNo) and a kind (EntryTypeID), but those
// whose rows name the document they came from (EntryID: the stock ledger's
// rows) and repeat its number. Read from the book's catalog, so a table of
// documents added later is swept by itself.
inline QStringList documentTablesOfSchema(TqmSession& s)
{
    const QString sql =
        s.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT m.name, group_concat(lower(c.name), ',')"
                             " FROM sqlite_master m, pragma_table_info(m.name) c"
                             " WHERE m.type = 'table' GROUP BY m.name ORDER BY m.name")
            : QStringLiteral("SELECT c.table_name, string_agg(c.column_name, ',')"
                             " FROM information_schema.columns c"
                             " JOIN information_schema.tables t ON t.table_schema = c.table_schema"
                             " AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE'"
                             " WHERE c.table_schema = current_schema()"
                             " GROUP BY c.table_name ORDER BY c.table_name");
    QStringList tables;
    s.ForEachRow(sql, {}, [&](const QVariantList& v) {
        const QStringList columns = v.value(1).toString().split(',');
        if (columns.contains("docno") && columns.contains("entrytypeid") &&
            !columns.contains("entryid"))
            tables << v.value(0).toString();
    });
    return tables;
}

// How many documents of the tables hold the number.
inline qint64 holders(TqmSession& s, const QStringList& tables, const QString& docNo)
{
    qint64 n = 0;
    for (const QString& table : tables)
        n += VarToString(
                 s.ExecQueryScale(QString("SELECT COUNT(*) FROM %1 WHERE DocNo = :No").arg(table),
                                  TqmParameters().Add("No", docNo)))
                 .toLongLong();
    return n;
}

// The day's counter of every kind in the sequence store: `serial`, or none
// when negative.
inline void setCounters(TqmSession& q, const QList<NumberedKind>& kinds, const QDate& day,
                        int serial)
{
    q.Execute("DELETE FROM DocNoSerial");
    if (serial < 0)
        return;
    for (const NumberedKind& kind : kinds)
        q.Execute("INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
                  " VALUES (:Type, :Day, :Serial)",
                  TqmParameters()
                      .Add("Type", kind.Type)
                      .Add("Day", day.toString("yyyy-MM-dd"))
                      .Add("Serial", serial));
}

inline QString dayHead(const NumberedKind& kind, const QDate& day)
{
    return kind.Prefix + day.toString("yyyyMMdd");
}

// A key no document of the test's tables holds yet ("D1", "D2", ...).
inline QString NextDocumentKey(const QString& head = QStringLiteral("D"))
{
    static int documents = 0;
    return head + QString::number(++documents);
}

inline void addDocument(TqmSession& s, const NumberedKind& kind, const QString& docNo,
                        const QDateTime& at, const QString& key = NextDocumentKey())
{
    TqmParameters p;
    p.Add("Key", key).Add("No", docNo).Add("At", at).Add("Type", kind.Type);
    if (kind.BySite)
        p.Add("Site", key);
    s.Execute(QString("INSERT INTO %1 (%2, DocNo, DocDate, EntryTypeID%3)"
                      " VALUES (:Key, :No, :At, :Type%4)")
                  .arg(kind.Table, kind.Key, kind.BySite ? ", PosSiteID" : "",
                       kind.BySite ? ", :Site" : ""),
              p);
}

// What is wrong with the numbers the documents of the tables hold, one line
// each: a number kept out of the book's form (TqmNormalDocNo), and a number
// two documents hold, compared in that form and in any letter case. Empty
// when nothing is.
inline QStringList NumberFaults(TqmSession& s, const QStringList& tables)
{
    QStringList faults;
    QHash<QString, QString> seen;
    for (const QString& table : tables)
        s.ForEachRow(
            QString("SELECT DocNo FROM %1 WHERE DocNo <> ''").arg(table), {},
            [&](const QVariantList& v) {
                const QString stored = v.value(0).toString();
                const QString normal = TqmNormalDocNo(stored);
                if (stored != normal)
                    faults << QString("%1 keeps %2 out of the book's form").arg(table, stored);
                const QString key = normal.toUpper();
                if (seen.contains(key))
                    faults
                        << QString("%1 is held by %2 and %3").arg(stored, table, seen.value(key));
                seen.insert(key, table);
            });
    return faults;
}
