/*
 * Lays, takes off and explains the triggers that keep a program of one version from writing to a
 * book of another. Laying them first drops the old ones, then lists the tables and sends the new
 * triggers as one script, inside whatever transaction the caller holds, since nothing here opens
 * one. The database itself decides each refusal: on SQLite through the function registered on the
 * connection, on PostgreSQL through the qm.program setting. The version checks refuse a book
 * before work in it begins, and a last helper finds the triggers' sentence in an error text.
 */
#include "qmBookGuard.h"

#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The trigger of a SQLite table for one kind of write.
QString sqliteGuardName(const QString& table, const char* write)
{
    // SQLite trigger names are unique per schema, not per table, so both the table and the kind of
    // write go in: table Goods gives qm_guard_Goods_insert. removeGuard searches for the qm_guard_
    // prefix, so the two must change together.
    return QStringLiteral("qm_guard_%1_%2").arg(table, QLatin1String(write));
}

QString sqlText(const QString& text)
{
    // A trigger definition cannot take bound parameters, so texts are written into it; doubling
    // each quote keeps it inside the literal: it's becomes 'it''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The schemas a SQLite book session reaches: the book and its pictures.
QStringList sqliteSchemas(TqmSession& book)
{
    // img is added when a database is attached under that name; without one, a statement naming
    // img.sqlite_master would fail.
    QStringList schemas{QStringLiteral("main")};
    if (!VarIsNullEmpty(book.ExecQueryScale(
            QStringLiteral("SELECT name FROM pragma_database_list WHERE name = 'img'"))))
        schemas << QStringLiteral("img");
    return schemas;
}

QStringList namesOf(TqmSession& book, const QString& sql)
{
    // The list is read to its end before it is returned, so the DROP and CREATE statements built
    // from it run after the query.
    QStringList names;
    book.ForEachRow(sql, {}, [&](const QVariantList& v) { names << v.value(0).toString(); });
    return names;
}

// The book's own tables on PostgreSQL, schema-qualified and quoted.
QStringList pgTables(TqmSession& book)
{
    return namesOf(book, QStringLiteral("SELECT format('%I.%I', n.nspname, c.relname)"
                                        " FROM pg_class c"
                                        " JOIN pg_namespace n ON n.oid = c.relnamespace"
                                        " WHERE c.relkind IN ('r', 'p') AND c.relpersistence = 'p'"
                                        " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
                                        " AND n.nspname NOT LIKE 'pg\\_%'"
                                        " ORDER BY 1"));
}

void runAll(TqmSession& book, const QStringList& statements)
{
    if (statements.isEmpty())
        return;
    QString error;
    if (!book.Dialect().ExecScript(book.Database(), statements.join(QStringLiteral(";\n")), &error))
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [帐套版本保护] 出错,错误信息：%1").arg(error));
    book.InvalidateSchemaCaches();
}

void removeGuard(TqmSession& book)
{
    QStringList drops;
    if (book.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        // The triggers are looked up by their own names rather than derived from today's tables.
        // The underscores are escaped because LIKE takes a bare one for any character.
        for (const QString& schema : sqliteSchemas(book))
            for (const QString& name :
                 namesOf(book, QStringLiteral("SELECT name FROM %1.sqlite_master"
                                              " WHERE type = 'trigger'"
                                              " AND name LIKE 'qm\\_guard\\_%' ESCAPE '\\'")
                                   .arg(schema)))
                drops << QStringLiteral("DROP TRIGGER %1.%2")
                             .arg(schema, book.Dialect().QuoteIdentifier(name));
    } else {
        for (const QString& table : pgTables(book))
            drops << QStringLiteral("DROP TRIGGER IF EXISTS qm_book_guard ON %1").arg(table);
    }
    runAll(book, drops);
}

// qm_program(): the version of the program the connection belongs to; no
// version on a connection that works on the schema. A program that does not
// know the function (an older one) cannot write to a guarded book at all.
void sqlProgramVersion(sqlite3_context* ctx, int, sqlite3_value**)
{
    // SQLITE_STATIC makes SQLite use the buffer without copying it, so the bytes must outlive
    // every statement; a function-local static does.
    static const QByteArray version = TqmSchema::ProgramVersion().toUtf8();
    sqlite3_result_text(ctx, version.constData(), int(version.size()), SQLITE_STATIC);
}

void sqlNoProgramVersion(sqlite3_context* ctx, int, sqlite3_value**)
{
    // NULL <> 'version' gives NULL, which a trigger's WHEN does not count as true, so the write
    // goes on.
    sqlite3_result_null(ctx);
}

} // namespace

void TqmBookGuard::RegisterSqlite(sqlite3* handle, bool schemaWork)
{
    // SQLITE_INNOCUOUS lets triggers call the function even where the connection does not trust
    // its schema. Registering the same name and argument count again replaces the earlier
    // function, which is how a connection can change between the two.
    sqlite3_create_function_v2(handle, "qm_program", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr,
                               schemaWork ? sqlNoProgramVersion : sqlProgramVersion, nullptr,
                               nullptr, nullptr);
}

QString TqmBookGuard::FirstVersion()
{
    return QStringLiteral("V5.0.2015.07.29");
}

bool TqmBookGuard::Guards(const QString& version)
{
    try {
        // The first version itself counts as guarded. A version that cannot be read as a number
        // counts as not guarded instead of raising.
        return TqmSchema::VersionNumber(version) >= TqmSchema::VersionNumber(FirstVersion());
    } catch (const TqmException&) {
        return false;
    }
}

void TqmBookGuard::Install(TqmSession& book, const QString& version)
{
    // The CREATE statements have no IF NOT EXISTS, so a guard left in place would make them fail
    // on its names. Between the two scripts the book has no guard, hence the need for the caller's
    // transaction.
    removeGuard(book);
    QStringList creates;
    if (book.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        const QString refusal =
            sqlText(QStringLiteral("帐套的版本是 %1，这个程序的版本与它不同，不能写入这个帐套")
                        .arg(version));
        // These are row triggers: a statement that touches no row is not refused. The versions are
        // compared as text, so `version` must be spelled exactly as ProgramVersion() gives it.
        // SQLite's own sqlite_ tables are left out, as they cannot carry triggers.
        for (const QString& schema : sqliteSchemas(book))
            for (const QString& table :
                 namesOf(book, QStringLiteral("SELECT name FROM %1.sqlite_master"
                                              " WHERE type = 'table'"
                                              " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")
                                   .arg(schema)))
                for (const char* write : {"insert", "update", "delete"})
                    creates << QStringLiteral("CREATE TRIGGER %1.%2 BEFORE %3 ON %4"
                                              " WHEN qm_program() <> %5"
                                              " BEGIN SELECT RAISE(ABORT, %6); END")
                                   .arg(schema,
                                        book.Dialect().QuoteIdentifier(
                                            sqliteGuardName(table, write)),
                                        QString::fromLatin1(write).toUpper(),
                                        book.Dialect().QuoteIdentifier(table), sqlText(version),
                                        refusal);
    } else {
        // One statement trigger covers all four writes, and TRUNCATE allows no row trigger. IS
        // DISTINCT FROM also refuses a connection that never set qm.program: its NULL differs from
        // the version, where <> would let it pass.
        for (const QString& table : pgTables(book))
            creates << QStringLiteral(
                           "CREATE TRIGGER qm_book_guard BEFORE INSERT OR UPDATE OR DELETE"
                           " OR TRUNCATE ON %1 FOR EACH STATEMENT"
                           " WHEN (current_setting('qm.program', true)"
                           " IS DISTINCT FROM %2)"
                           " EXECUTE FUNCTION qm_book_refuse(%2)")
                           .arg(table, sqlText(version));
    }
    runAll(book, creates);
}

void TqmBookGuard::Remove(TqmSession& book)
{
    removeGuard(book);
}

QString TqmBookGuard::OtherVersionText(const QString& bookVersion, const QString& programVersion)
{
    // The numbers decide, not the spelling, and an equal pair falls through to the empty text. A
    // version that cannot be read raises, which the caller below turns into a refusal.
    const qint64 book = TqmSchema::VersionNumber(bookVersion);
    const qint64 program = TqmSchema::VersionNumber(programVersion);
    if (book > program)
        return QStringLiteral(
                   "数据库帐套的版本(%1)比程序版本(%2)新，请使用更高软件版本访问这个帐套！")
            .arg(bookVersion, programVersion);
    if (book < program)
        return QStringLiteral("数据库帐套的版本(%1)比程序版本(%2)旧，请先用收银程序(Dorvel)打开"
                              "这个帐套，将它升级到版本 %2 后再使用！")
            .arg(bookVersion, programVersion);
    return QString();
}

void TqmBookGuard::RefuseOtherVersion(TqmSession& book, const QString& program)
{
    const QString version = TqmSchema::BookVersion(book);
    if (version.isEmpty())
        throw TqmSessionException(
            TqmSessionException::NotOpen,
            QStringLiteral("数据库 \"%1\" 不是本系统的帐套").arg(book.DatabaseInfo().DbName));
    QString refusal;
    // An unreadable version ends as a version refusal carrying the parser's message, so callers
    // catch one exception type for it.
    try {
        refusal = OtherVersionText(version, program);
    } catch (const TqmException& e) {
        refusal = e.message();
    }
    if (!refusal.isEmpty())
        throw TqmBookVersionException(refusal);
}

void TqmBookGuard::RefuseOtherVersion(TqmSession& book)
{
    RefuseOtherVersion(book, TqmSchema::ProgramVersion());
}

QString TqmBookGuard::RefusalIn(const QString& text)
{
    // Must keep matching the sentence Install builds; change both together. The stretch before the
    // second comma may be empty, as in Install's text, or hold further words about the program's
    // version.
    static const QRegularExpression refusal(
        QStringLiteral("帐套的版本是 \\S+，这个程序的版本[^，]*与它不同，不能写入这个帐套"));
    const QRegularExpressionMatch m = refusal.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

TqmSchemaWork::TqmSchemaWork(TqmSession& session)
    : m_session(session)
    , m_was(session.SchemaWork())
{
    // The earlier state is kept so that these can nest: an inner one that found true puts true
    // back, and the outer one that found false ends the schema work.
    m_session.SetSchemaWork(true);
}

TqmSchemaWork::~TqmSchemaWork()
{
    // An exception leaving a destructor would end the program, above all while another one is
    // already unwinding.
    try {
        m_session.SetSchemaWork(m_was);
    } catch (...) {
        // A connection gone takes its mark with it.
    }
}
