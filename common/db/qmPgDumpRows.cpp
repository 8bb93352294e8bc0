#include "qmPgDumpRows.h"

#include "qmLog.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <optional>

namespace {

// The head of one block of rows: "COPY schema.table (columns) FROM stdin;".
struct DumpBlock {
    QString Schema;
    QString Table;
    QStringList Columns;
};

// One name as pg_dump writes it: bare (lower case letters, digits, "_",
// "$") or in double quotes with inner quotes doubled. Moves `at` past it;
// false when there is none.
bool dumpIdentifier(QStringView text, qsizetype& at, QString& name)
{
    name.clear();
    if (at < text.size() && text[at] == QLatin1Char('"')) {
        for (qsizetype i = at + 1; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('"')) {
                name += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                name += QLatin1Char('"');
                ++i;
                continue;
            }
            at = i + 1;
            return !name.isEmpty();
        }
        return false;
    }
    const qsizetype start = at;
    while (at < text.size()) {
        const QChar c = text[at];
        const bool first = at == start;
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_') ||
            (!first && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$'))))
            ++at;
        else
            break;
    }
    name = text.mid(start, at - start).toString();
    return !name.isEmpty();
}

bool skipText(QStringView text, qsizetype& at, QLatin1StringView expected)
{
    if (!text.mid(at).startsWith(expected))
        return false;
    at += expected.size();
    return true;
}

// The head of a block of rows, or nothing when the line is none: anything
// else pg_restore writes (settings, sequence values, whatever an entry's
// text holds) is no row and is passed over.
std::optional<DumpBlock> dumpBlockHead(const QByteArray& line)
{
    if (!line.startsWith("COPY ") || !line.endsWith(" FROM stdin;"))
        return std::nullopt;
    const QString text = QString::fromUtf8(line);
    const QStringView view(text);
    DumpBlock block;
    qsizetype at = 5;
    if (!dumpIdentifier(view, at, block.Schema) || !skipText(view, at, QLatin1StringView(".")) ||
        !dumpIdentifier(view, at, block.Table) || !skipText(view, at, QLatin1StringView(" ")))
        return std::nullopt;
    if (skipText(view, at, QLatin1StringView("("))) {
        for (;;) {
            QString column;
            if (!dumpIdentifier(view, at, column))
                return std::nullopt;
            block.Columns << column;
            if (skipText(view, at, QLatin1StringView(") ")))
                break;
            if (!skipText(view, at, QLatin1StringView(", ")))
                return std::nullopt;
        }
    } else if (!skipText(view, at, QLatin1StringView(" "))) {
        // A table without columns: "COPY public.t  FROM stdin;".
        return std::nullopt;
    }
    if (view.mid(at) != QLatin1StringView("FROM stdin;"))
        return std::nullopt;
    return block;
}

[[noreturn]] void refuseRows(const QString& why)
{
    throw TqmException(
        QStringLiteral("备份中的数据%1，不是本系统完好的帐套备份，拒绝恢复").arg(why));
}

QString dumpName(const QString& schema, const QString& table)
{
    return schema + QLatin1Char('.') + table;
}

// The longest line a row of a book can be: a picture (15 MiB at most) as
// COPY text doubles its bytes, and the row's other values are short.
constexpr qsizetype kLongestRow = qsizetype(48) << 20;

// The most an archive's rows can honestly be: pg_dump packs a book's rows to
// a tenth of their text or so (pictures hardly at all), and the backup holds
// the archive as it is, so rows of more than fifty times the backup file,
// once past the floor, are no book's. Counted as they come, so no more than
// that ever reaches the server.
constexpr qint64 kRowsRatio = 50;
constexpr qint64 kRowsFloor = qint64(64) << 20;

// Reads the table data of the archive as pg_restore writes it into a script,
// without a server and without holding more than a row: `begin` is told the
// head of each block of rows and says whether it wants them, `row` gets each
// row of a wanted block (checked to have as many values as the block has
// columns) and `end` its end. `tables` ("schema.table") narrows what the tool
// writes; empty: every table. The script may be no longer than the backup
// file that holds the archive can honestly hold (kRowsRatio).
void readDumpRows(const QString& tool, const QString& archive, const QString& backup,
                  const QStringList& tables, const std::function<bool(const DumpBlock&)>& begin,
                  const std::function<void(QByteArrayView line)>& row,
                  const std::function<void()>& end)
{
    // Counted against the file the user chose: the archive inside it may
    // unpack from that file to far more than its own bytes already.
    const qint64 backupBytes = QFileInfo(backup).size();
    const qint64 limit = qMax(kRowsFloor, kRowsRatio * backupBytes);
    qint64 read = 0;
    QProcess process;
    // No server is asked: the script is only written here, to be read.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("PG")))
            env.remove(name);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{QStringLiteral("--data-only"), QStringLiteral("--file=-")};
    for (const QString& table : tables)
        arguments << QStringLiteral("--schema=") + table.section(QLatin1Char('.'), 0, 0)
                  << QStringLiteral("--table=") + table.section(QLatin1Char('.'), 1);
    process.start(tool, arguments << archive);
    if (!process.waitForStarted(30000))
        throw TqmException(QStringLiteral("不能启动 %1：%2").arg(tool, process.errorString()));
    // Refused in the middle: the tool has nothing more to say.
    const auto stop = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    });
    std::optional<DumpBlock> block;
    bool wanted = false;
    qsizetype count = 0;
    QSet<QString> seen;
    const auto take = [&](QByteArrayView text) {
        if (!block) {
            // The archive's own encoding setting: the rows are in it.
            if (text.startsWith("SET client_encoding = ") &&
                text != "SET client_encoding = 'UTF8';")
                refuseRows(QStringLiteral("不是 UTF-8 编码"));
            if (!text.startsWith("COPY "))
                return;
            block = dumpBlockHead(text.toByteArray());
            if (!block)
                return;
            const QString name = dumpName(block->Schema, block->Table).toLower();
            if (seen.contains(name))
                refuseRows(QStringLiteral("中表 %1 出现了两次").arg(block->Table));
            seen.insert(name);
            count = block->Columns.size();
            wanted = begin(*block);
            return;
        }
        if (text == "\\.") {
            if (wanted)
                end();
            block.reset();
            return;
        }
        if (!wanted)
            return;
        if (text.count('\t') + 1 != count)
            refuseRows(QStringLiteral("中表 %1 的一行的值数不对").arg(block->Table));
        row(text);
    };
    // Each byte is looked at once: a line is searched for its end only in
    // the bytes that came since the last look.
    QByteArray pending;
    qsizetype searched = 0;
    const auto takeLines = [&] {
        qsizetype start = 0;
        for (qsizetype at; (at = pending.indexOf('\n', searched)) >= 0; searched = start) {
            take(QByteArrayView(pending).sliced(start, at - start));
            start = at + 1;
        }
        pending.remove(0, start);
        searched = pending.size();
        if (pending.size() > kLongestRow)
            refuseRows(QStringLiteral("中有一行比帐套的任何一行都长"));
    };
    const auto tally = [&](qsizetype bytes) {
        read += bytes;
        if (read > limit)
            refuseRows(QStringLiteral("解压后超过 %1 MB，是备份文件 %2（%3 KB）的 %4 倍以上")
                           .arg(limit >> 20)
                           .arg(QFileInfo(backup).fileName())
                           .arg((backupBytes + 1023) / 1024)
                           .arg(qMax<qint64>(kRowsRatio, read / qMax<qint64>(backupBytes, 1))));
    };
    for (;;) {
        const QByteArray more = process.readAllStandardOutput();
        if (!more.isEmpty()) {
            tally(more.size());
            pending += more;
            takeLines();
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(1000);
    }
    const QByteArray last = process.readAllStandardOutput();
    tally(last.size());
    pending += last;
    takeLines();
    // The last bytes perhaps without a line break.
    if (!pending.isEmpty())
        take(pending);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        TqmLog::CreateErrorLog()->Write(QStringLiteral("pg_restore %1: %2").arg(archive, errors));
        throw TqmException(QStringLiteral("备份中的数据读不出来，不是本系统完好的帐套备份，"
                                          "拒绝恢复（详细信息已写入错误日志）"));
    }
    if (block)
        refuseRows(QStringLiteral("中表 %1 的行不完整").arg(block->Table));
}

// The connection under a PostgreSQL session, for the COPY the driver has no
// call for.
PGconn* pgConnectionOf(TqmSession& session)
{
    const QVariant handle = session.Database().driver()->handle();
    // The driver names the type by the structure behind the typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw TqmException(QStringLiteral("帐套数据库的连接不是 PostgreSQL 的连接"));
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    if (!connection)
        throw TqmException(QStringLiteral("帐套数据库的连接没有打开"));
    return connection;
}

[[noreturn]] void failCopy(PGconn* connection, const QString& table, PGresult* result = nullptr)
{
    TqmLog::CreateErrorLog()->Write(
        QStringLiteral("COPY %1: %2")
            .arg(table, QString::fromUtf8(result ? PQresultErrorMessage(result)
                                                 : PQerrorMessage(connection))
                            .trimmed()));
    PQclear(result);
    throw TqmException(QStringLiteral("备份中表 %1 的数据不能装入帐套，不是本系统完好的帐套备份，"
                                      "拒绝恢复（详细信息已写入错误日志）")
                           .arg(table));
}

// One COPY into a table of the book: rows go in as the server's COPY text,
// gathered into pieces of about a megabyte.
class PgCopyIn {
public:
    PgCopyIn(TqmSession& book, const QString& target, const QStringList& columns)
        : m_connection(pgConnectionOf(book))
        , m_table(target.section(QLatin1Char('.'), -1))
    {
        // The book's own names, as its other statements write them.
        TqmCheckSqlIdentifier(target);
        for (const QString& column : columns)
            TqmCheckSqlIdentifier(column);
        const QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                                .arg(target, columns.join(QStringLiteral(", ")));
        PGresult* result = PQexec(m_connection, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COPY_IN)
            failCopy(m_connection, m_table, result);
        PQclear(result);
        m_open = true;
    }
    ~PgCopyIn()
    {
        if (!m_open)
            return;
        // Cut short by an error: the server ends the COPY and the
        // transaction it ran in fails.
        PQputCopyEnd(m_connection, "abandoned");
        while (PGresult* result = PQgetResult(m_connection))
            PQclear(result);
    }
    PgCopyIn(const PgCopyIn&) = delete;
    PgCopyIn& operator=(const PgCopyIn&) = delete;

    void Row(QByteArrayView line)
    {
        m_buffer.append(line);
        m_buffer.append('\n');
        ++m_rows;
        if (m_buffer.size() >= (1 << 20))
            flush();
    }

    // Ends the COPY; every row sent must have become a row of the table (a
    // value "\." would end the rows early).
    qint64 Finish()
    {
        flush();
        m_open = false;
        if (PQputCopyEnd(m_connection, nullptr) != 1)
            failCopy(m_connection, m_table);
        PGresult* result = PQgetResult(m_connection);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            failCopy(m_connection, m_table, result);
        const qint64 loaded = QByteArray(PQcmdTuples(result)).toLongLong();
        PQclear(result);
        while (PGresult* more = PQgetResult(m_connection))
            PQclear(more);
        if (loaded != m_rows)
            refuseRows(QStringLiteral("中表 %1 的行数不符").arg(m_table));
        return loaded;
    }

private:
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_connection, m_buffer.constData(), int(m_buffer.size())) != 1)
            failCopy(m_connection, m_table);
        m_buffer.clear();
    }

    PGconn* m_connection;
    QString m_table;
    QByteArray m_buffer;
    qint64 m_rows = 0;
    bool m_open = false;
};

// Which values of a row to keep: their places among the block's columns.
// Null: all, in their order.
struct RowShape {
    QList<int> Keep;
    bool All = true;

    RowShape(const QStringList& from, const QStringList& to)
    {
        for (const QString& column : to)
            Keep << int(from.indexOf(column));
        All = Keep.size() == from.size();
        for (int i = 0; All && i < Keep.size(); ++i)
            All = Keep[i] == i;
    }

    // The row with only the values kept, in COPY text form still (in `out`
    // when it is not the line itself).
    QByteArrayView Apply(QByteArrayView line, QList<QByteArrayView>& fields, QByteArray& out) const
    {
        if (All)
            return line;
        fields.clear();
        qsizetype start = 0;
        for (;;) {
            const qsizetype tab = line.indexOf('\t', start);
            fields << line.sliced(start, (tab < 0 ? line.size() : tab) - start);
            if (tab < 0)
                break;
            start = tab + 1;
        }
        out.clear();
        for (int i = 0; i < Keep.size(); ++i) {
            if (i > 0)
                out += '\t';
            out += fields.at(Keep[i]);
        }
        return out;
    }
};

// The columns asked for, each one of the block's: their places in it.
template <typename Head>
QStringList blockColumns(const Head& block, const QStringList& columns)
{
    QStringList named;
    for (const QString& column : columns) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < block.Columns.size() && at < 0; ++i)
            if (block.Columns[i].compare(column, Qt::CaseInsensitive) == 0)
                at = i;
        if (at < 0)
            throw TqmException(QStringLiteral("备份中的表 %1 没有列 %2").arg(block.Table, column));
        named << block.Columns[at];
    }
    return named;
}

// The part of the book a table of the archive belongs to: the book's tables
// are those of the schema "public" (the sequence store among them), its
// pictures those of "img"; nothing of another schema.
std::optional<TqmBookPart> partOf(const QString& schema, const QString& table)
{
    if (schema == QLatin1String("img"))
        return TqmBookPart::Pictures;
    if (schema != QLatin1String("public"))
        return std::nullopt;
    if (table.compare(QLatin1String("sequence"), Qt::CaseInsensitive) == 0 ||
        table.compare(QLatin1String("docnoserial"), Qt::CaseInsensitive) == 0)
        return TqmBookPart::Sequences;
    return TqmBookPart::Book;
}

// At most this much of the Version table is held: it has one row.
constexpr qsizetype kLongestVersion = qsizetype(1) << 20;

} // namespace

struct TqmPgDumpRows::Table {
    struct Head {
        QString Schema;
        QString Table;
        QStringList Columns;
    } Block;
    QList<QByteArray> Rows;
};

TqmPgDumpRows::TqmPgDumpRows(const TqmDatabaseInfo& server, const QString& archive,
                             const QString& backup)
    : m_tool(TqmPgToolFor(server, QStringLiteral("pg_restore")))
    , m_archive(archive)
    , m_backup(backup.isEmpty() ? archive : backup)
{
    // Read ahead, what is asked before the book is made: the version, and
    // whether the counters are there. Only the version's rows are held.
    qsizetype held = 0;
    readDumpRows(
        m_tool, m_archive, m_backup,
        {QStringLiteral("public.version"), QStringLiteral("public.sequence")},
        [&](const DumpBlock& block) {
            auto table = std::make_shared<Table>();
            table->Block = {block.Schema, block.Table, block.Columns};
            m_ahead << table;
            return true;
        },
        [&](QByteArrayView line) {
            Table& table = *m_ahead.last();
            if (table.Block.Schema != QLatin1String("public") ||
                table.Block.Table.compare(QLatin1String("version"), Qt::CaseInsensitive) != 0)
                return;
            held += line.size();
            if (held > kLongestVersion)
                refuseRows(QStringLiteral("中表 %1 的行太多").arg(table.Block.Table));
            table.Rows << line.toByteArray();
        },
        [] {});
}

TqmPgDumpRows::~TqmPgDumpRows() = default;

const TqmPgDumpRows::Table* TqmPgDumpRows::find(TqmBookPart part, const QString& table) const
{
    for (const auto& t : m_ahead)
        if (partOf(t->Block.Schema, t->Block.Table) == part &&
            t->Block.Table.compare(table, Qt::CaseInsensitive) == 0)
            return t.get();
    return nullptr;
}

QStringList TqmPgDumpRows::Columns(TqmBookPart part, const QString& table)
{
    const Table* t = find(part, table);
    return t ? t->Block.Columns : QStringList();
}

void TqmPgDumpRows::ReadRows(TqmBookPart part, const QString& table, const QStringList& columns,
                             const TqmRowSink& row)
{
    const Table* t = find(part, table);
    if (!t || columns.isEmpty())
        return;
    const RowShape shape(t->Block.Columns, blockColumns(t->Block, columns));
    QList<QByteArrayView> fields;
    QByteArray out;
    QVariantList values;
    for (const QByteArray& line : t->Rows) {
        values.clear();
        for (const QByteArray& field : shape.Apply(line, fields, out).toByteArray().split('\t')) {
            bool isNull = false;
            const QByteArray bytes = Unescape(field, &isNull);
            values << (isNull ? QVariant() : QVariant(QString::fromUtf8(bytes)));
        }
        row(values);
    }
}

bool TqmPgDumpRows::LoadAll(TqmSession& book, const TqmTargetOf& targetOf)
{
    std::optional<PgCopyIn> copy;
    std::optional<RowShape> shape;
    TqmRowTarget target;
    // The server reads text, bytes and integers for their types; numbers,
    // dates and counters it would take where the program cannot. A text
    // longer than its column it refuses too, but only here does the refusal
    // name the column.
    QList<bool> checked;
    bool anyChecked = false;
    QList<QByteArrayView> fields;
    QByteArray out;
    readDumpRows(
        m_tool, m_archive, m_backup, {},
        [&](const DumpBlock& block) {
            const std::optional<TqmBookPart> part = partOf(block.Schema, block.Table);
            // Rows of any other schema would be passed over: the book would
            // come back without them.
            if (!part)
                throw TqmException(QStringLiteral("备份中的表 %1.%2 不属于本系统的帐套，拒绝恢复")
                                       .arg(block.Schema, block.Table));
            target = targetOf(*part, block.Table, block.Columns);
            if (target.Table.isEmpty())
                return false;
            shape.emplace(block.Columns, blockColumns(block, target.From));
            checked.clear();
            anyChecked = false;
            for (const TqmColumnRule& rule : target.Rules) {
                checked << (rule.Type == TqmColumnRule::Text ? rule.MaxLength > 0
                                                             : rule.Type != TqmColumnRule::Bytes);
                anyChecked = anyChecked || checked.last();
            }
            copy.emplace(book, target.Table, target.Columns);
            return true;
        },
        [&](QByteArrayView line) {
            const QByteArrayView row = shape->Apply(line, fields, out);
            if (anyChecked) {
                qsizetype start = 0;
                for (qsizetype i = 0; i < checked.size(); ++i) {
                    const qsizetype tab = row.indexOf('\t', start);
                    const qsizetype stop = tab < 0 ? row.size() : tab;
                    if (checked[i])
                        target.Rules[i].CheckCopyText(row.sliced(start, stop - start));
                    start = stop + 1;
                }
            }
            copy->Row(row);
        },
        [&] {
            copy->Finish();
            copy.reset();
        });
    return true;
}

QByteArray TqmPgDumpRows::Unescape(QByteArrayView field, bool* isNull)
{
    if (isNull)
        *isNull = field == "\\N";
    if (field == "\\N")
        return {};
    QByteArray out;
    out.reserve(field.size());
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 >= field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i + 1 < field.size() && hex(field[i + 1]) >= 0) {
                value = value * 16 + hex(field[++i]);
                ++digits;
            }
            if (digits == 0)
                out += 'x';
            else
                out += char(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int digits = 1; digits < 3 && i + 1 < field.size() && field[i + 1] >= '0' &&
                                     field[i + 1] <= '7';
                     ++digits)
                    value = value * 8 + (field[++i] - '0');
                out += char(value);
            } else {
                out += e;
            }
        }
    }
    return out;
}
