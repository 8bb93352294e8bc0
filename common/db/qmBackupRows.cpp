#include "qmBackupRows.h"
#include <future>

#include "qmBookGuard.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmPgDumpRows.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace {

void tellStep(const TqmProgress& progress, int percent, const QString& step)
{
    if (progress)
        progress(qBound(0, percent, 100), step);
}

QString sqliteName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The error of the database goes to Error.log; the user reads what went
// wrong in the system's words.
[[noreturn]] void refuse(const QString& message, const QString& detail)
{
    TqmLog::CreateErrorLog()->Write(message + QStringLiteral("：") + detail);
    throw TqmException(message);
}

// Whether the bytes are text in UTF-8: a text the program reads as it is
// stored, never one that decoding would alter.
bool validUtf8(const unsigned char* bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // No overlong form, no surrogate, nothing past the last code point.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// The characters of UTF-8 text: a column's length counts them, not bytes.
qsizetype utf8Characters(const unsigned char* bytes, qsizetype size)
{
    qsizetype characters = 0;
    for (qsizetype i = 0; i < size; ++i)
        characters += (bytes[i] & 0xC0) != 0x80;
    return characters;
}

} // namespace

// ---------------------------------------------------------------------------
// The values the program reads

void TqmColumnRule::Refuse(const QString& why) const
{
    throw TqmException(QStringLiteral("备份中表 %1 的列 %2 有本系统不能读的值（%3），拒绝恢复")
                           .arg(Table.section(QLatin1Char('.'), -1), Column, why));
}

namespace {

const QString& outOfRange()
{
    static const QString text = QStringLiteral("超出范围");
    return text;
}

// A text longer than its column: the book would hold what the column
// cannot, as PostgreSQL's own column refuses it.
QString tooLong(const TqmColumnRule& rule)
{
    return QStringLiteral("长于 %1 个字符").arg(rule.MaxLength);
}

void checkDateTime(const TqmColumnRule& rule, const QString& text)
{
    try {
        VarToDateTime1(QVariant(text));
    } catch (const TqmException&) {
        rule.Refuse(QStringLiteral("不是日期时间"));
    }
}

} // namespace

void TqmColumnRule::Check(const QVariant& value) const
{
    if (value.isNull())
        return;
    const int type = value.typeId();
    switch (Type) {
    case Number: {
        double number = 0;
        if (type == QMetaType::LongLong)
            number = double(value.toLongLong());
        else if (type == QMetaType::Double)
            number = value.toDouble();
        else
            Refuse(QStringLiteral("不是数"));
        // NaN compares false with everything.
        if (!(number >= Least && number <= Most))
            Refuse(outOfRange());
        return;
    }
    case Integer: {
        if (type != QMetaType::LongLong)
            Refuse(QStringLiteral("不是整数"));
        const double number = double(value.toLongLong());
        if (!(number >= Least && number <= Most))
            Refuse(outOfRange());
        return;
    }
    case DateTime:
        if (type != QMetaType::QString)
            Refuse(QStringLiteral("不是日期时间"));
        checkDateTime(*this, value.toString());
        return;
    case Text:
        // A number in a text column is stored as its text.
        if (type == QMetaType::QByteArray)
            Refuse(QStringLiteral("不是文字"));
        if (MaxLength > 0) {
            const QString text = value.toString();
            if (text.size() > MaxLength && text.toUcs4().size() > MaxLength)
                Refuse(tooLong(*this));
        }
        return;
    case Bytes:
        if (type != QMetaType::QByteArray)
            Refuse(QStringLiteral("不是二进制数据"));
        return;
    }
}

void TqmColumnRule::CheckCopyText(QByteArrayView field) const
{
    if (field == "\\N")
        return;
    switch (Type) {
    case Number: {
        // The text of a number has no escapes; NaN and infinities are no
        // amounts.
        bool ok = false;
        const double number = QByteArray(field.data(), field.size()).toDouble(&ok);
        if (!ok || !std::isfinite(number))
            Refuse(QStringLiteral("不是有限的数"));
        if (!(number >= Least && number <= Most))
            Refuse(outOfRange());
        return;
    }
    case Integer: {
        bool ok = false;
        const qint64 number = QByteArray(field.data(), field.size()).toLongLong(&ok);
        if (!ok)
            Refuse(QStringLiteral("不是整数"));
        if (!(double(number) >= Least && double(number) <= Most))
            Refuse(outOfRange());
        return;
    }
    case DateTime:
        checkDateTime(*this, QString::fromLatin1(field));
        return;
    case Text: {
        // The server reads it for the column's type, UTF-8 checked; its
        // length is said here, naming the column. Escapes make a text's form
        // longer, never shorter.
        if (MaxLength <= 0 || field.size() <= MaxLength)
            return;
        const QByteArray text = TqmPgDumpRows::Unescape(field);
        if (utf8Characters(reinterpret_cast<const unsigned char*>(text.constData()), text.size()) >
            MaxLength)
            Refuse(tooLong(*this));
        return;
    }
    case Bytes:
        // The server reads them for the column's type.
        return;
    }
}

// The values of a row as SQLite hands them, checked against the rules of
// their columns by the function the load's statement calls: the first value
// refused ends the statement, and the restore names its column.
struct TqmStoredCheck {
    const QList<TqmColumnRule>* Rules = nullptr;
    int Failed = -1;
    QString Why;
    // The rule of the table's key, whose largest ID is counted as the values
    // pass (-1: none counted), and the largest so far (-1: none).
    int KeyRule = -1;
    qint64 LargestId = -1;
};

// ---------------------------------------------------------------------------
// The rows of a SQLite backup

struct TqmSqliteBackupRows::File {
    QString Name;
    QString Path;
    sqlite3* Db = nullptr;
    // The tables of the file by lower-case name, with their stored columns.
    QHash<QString, QStringList> Tables;
    // The check of the whole file, on a connection and a thread of its own:
    // what it found wrong (empty: nothing), once it has run.
    std::future<QStringList> Check;

    ~File()
    {
        // The check reads the file: it ends before the file goes.
        if (Check.valid())
            Check.wait();
        sqlite3_close_v2(Db);
    }

    [[noreturn]] void damaged(const QString& detail) const
    {
        refuse(QStringLiteral("备份中的数据库文件 %1 已经损坏或不是本系统的帐套文件，拒绝恢复")
                   .arg(Name),
               detail);
    }

    // Runs a statement and hands each row's values on.
    void query(const QString& sql, const std::function<void(sqlite3_stmt*)>& row) const
    {
        sqlite3_stmt* stmt = nullptr;
        // A row refused ends the statement too.
        const auto finalize = qScopeGuard([&] { sqlite3_finalize(stmt); });
        int rc = sqlite3_prepare_v2(Db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                row(stmt);
        if (rc != SQLITE_DONE)
            damaged(QString::fromUtf8(sqlite3_errmsg(Db)));
    }

    static QString text(sqlite3_stmt* stmt, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
};

namespace {

// A connection to a backup's file that reads it as it lies and runs nothing
// of it; an SQLite result code when it cannot be opened.
int openBackupFile(const QString& path, sqlite3** db)
{
    // Unchangeable while it is read: nothing is written beside it (no
    // journal, no log), and a log file it names is never read.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("immutable=1"));
    const int rc =
        sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // Nothing the file's schema names ever runs: no trigger, no view, no
    // function of the schema that is not harmless, nothing written.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(*db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
    sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, static_cast<int*>(nullptr));
    return SQLITE_OK;
}

// What PRAGMA quick_check finds wrong in the file (nothing: empty). Its
// indexes are never read (every table is scanned NOT INDEXED), so only the
// structure of its pages needs checking, not whether each index agrees with
// its table; the file's own checks of its rows are expressions of whoever
// made it, and are not run.
QStringList quickCheck(const QString& path)
{
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    const int rc = openBackupFile(path, &db);
    if (rc != SQLITE_OK)
        return {QString::fromUtf8(sqlite3_errstr(rc))};
    QStringList problems;
    for (const char* sql : {"PRAGMA query_only = ON", "PRAGMA ignore_check_constraints = ON",
                            "PRAGMA quick_check(20)"}) {
        sqlite3_stmt* stmt = nullptr;
        int step = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (step == SQLITE_OK)
            while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
                problems << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                    sqlite3_column_bytes(stmt, 0));
        sqlite3_finalize(stmt);
        if (step != SQLITE_DONE)
            return {QString::fromUtf8(sqlite3_errmsg(db))};
    }
    if (problems == QStringList{QStringLiteral("ok")})
        return {};
    return problems.isEmpty() ? QStringList{QStringLiteral("no answer")} : problems;
}

} // namespace

TqmSqliteBackupRows::TqmSqliteBackupRows(const QString& folder, const TqmBookCopyFiles& files)
{
    const QString names[3] = {files.Book, files.Pictures, files.Sequences};
    for (int i = 0; i < 3; ++i) {
        if (names[i].isEmpty())
            continue;
        auto file = std::make_unique<File>();
        file->Name = names[i];
        const QString path = QDir(folder).filePath(names[i]);
        if (!QFileInfo(path).isFile())
            throw TqmException(QStringLiteral("备份文件中缺少 %1").arg(names[i]));
        file->Path = QFileInfo(path).absoluteFilePath();
        file->Check = std::async(std::launch::async, quickCheck, file->Path);
        const int rc = openBackupFile(file->Path, &file->Db);
        if (rc != SQLITE_OK)
            file->damaged(QString::fromUtf8(sqlite3_errstr(rc)));
        file->query(QStringLiteral("PRAGMA query_only = ON"), [](sqlite3_stmt*) {});
        file->query(QStringLiteral("PRAGMA ignore_check_constraints = ON"), [](sqlite3_stmt*) {});
        // Only plain tables: a virtual table runs a module's code.
        QStringList tables;
        file->query(QStringLiteral("SELECT name FROM main.sqlite_schema WHERE type = 'table'"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                                   " AND sql NOT LIKE 'CREATE VIRTUAL%'"),
                    [&](sqlite3_stmt* stmt) { tables << File::text(stmt, 0); });
        for (const QString& table : tables) {
            QStringList columns;
            // Stored columns only: a generated one is an expression of the
            // file.
            file->query(QStringLiteral("PRAGMA main.table_xinfo(%1)").arg(sqliteName(table)),
                        [&](sqlite3_stmt* stmt) {
                            if (sqlite3_column_int(stmt, 6) == 0)
                                columns << File::text(stmt, 1);
                        });
            file->Tables.insert(table.toLower(), columns);
        }
        m_files[i] = std::move(file);
    }
}

TqmSqliteBackupRows::~TqmSqliteBackupRows() = default;

void TqmSqliteBackupRows::WaitChecked()
{
    for (const std::unique_ptr<File>& file : m_files)
        if (file && file->Check.valid()) {
            const QStringList problems = file->Check.get();
            if (!problems.isEmpty())
                file->damaged(problems.join(QLatin1Char('\n')));
        }
}

std::optional<qint64> TqmSqliteBackupRows::LargestId(const QString& table) const
{
    const auto found = m_largestIds.constFind(table.toLower());
    if (found == m_largestIds.constEnd())
        return std::nullopt;
    return *found;
}

TqmSqliteBackupRows::File* TqmSqliteBackupRows::file(TqmBookPart part) const
{
    return m_files[static_cast<int>(part)].get();
}

QStringList TqmSqliteBackupRows::Columns(TqmBookPart part, const QString& table)
{
    const File* f = file(part);
    return f ? f->Tables.value(table.toLower()) : QStringList();
}

void TqmSqliteBackupRows::ReadRows(TqmBookPart part, const QString& table,
                                   const QStringList& columns, const TqmRowSink& row)
{
    const File* f = file(part);
    if (!f || !f->Tables.contains(table.toLower()) || columns.isEmpty())
        return;
    QStringList names;
    for (const QString& column : columns)
        names << sqliteName(column);
    const int n = int(columns.size());
    QVariantList values;
    values.reserve(n);
    f->query(QStringLiteral("SELECT %1 FROM main.%2 NOT INDEXED")
                 .arg(names.join(QLatin1Char(',')), sqliteName(table)),
             [&](sqlite3_stmt* stmt) {
                 values.clear();
                 for (int c = 0; c < n; ++c) {
                     switch (sqlite3_column_type(stmt, c)) {
                     case SQLITE_INTEGER:
                         values << QVariant(qint64(sqlite3_column_int64(stmt, c)));
                         break;
                     case SQLITE_FLOAT:
                         values << QVariant(sqlite3_column_double(stmt, c));
                         break;
                     case SQLITE_TEXT: {
                         const unsigned char* text = sqlite3_column_text(stmt, c);
                         const int size = sqlite3_column_bytes(stmt, c);
                         // Decoding would alter it: the book would not hold
                         // what the backup does.
                         if (!validUtf8(text, size))
                             TqmColumnRule{table, columns[c]}.Refuse(
                                 QStringLiteral("不是 UTF-8 编码的文字"));
                         values << QVariant(
                             QString::fromUtf8(reinterpret_cast<const char*>(text), size));
                         break;
                     }
                     case SQLITE_BLOB:
                         values << QVariant(
                             QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                        sqlite3_column_bytes(stmt, c)));
                         break;
                     default:
                         values << QVariant();
                     }
                 }
                 row(values);
             });
}

namespace {

// Why a value as SQLite stores it is none of the column's; empty when it is.
// Raises nothing: it runs inside SQLite's C frames.
QString storedProblem(const TqmColumnRule& rule, sqlite3_value* value) noexcept
{
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return {};
    if (type == SQLITE_TEXT && !validUtf8(sqlite3_value_text(value), sqlite3_value_bytes(value)))
        return QStringLiteral("不是 UTF-8 编码的文字");
    switch (rule.Type) {
    case TqmColumnRule::Number:
    case TqmColumnRule::Integer: {
        double number = 0;
        if (type == SQLITE_INTEGER)
            number = double(sqlite3_value_int64(value));
        else if (type == SQLITE_FLOAT && rule.Type == TqmColumnRule::Number)
            number = sqlite3_value_double(value);
        else
            return rule.Type == TqmColumnRule::Integer ? QStringLiteral("不是整数")
                                                       : QStringLiteral("不是数");
        // NaN compares false with everything.
        if (!(number >= rule.Least && number <= rule.Most))
            return outOfRange();
        return {};
    }
    case TqmColumnRule::DateTime:
        if (type != SQLITE_TEXT)
            return QStringLiteral("不是日期时间");
        try {
            checkDateTime(
                rule, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                        sqlite3_value_bytes(value)));
        } catch (...) {
            return QStringLiteral("不是日期时间");
        }
        return {};
    case TqmColumnRule::Text:
        if (type == SQLITE_BLOB)
            return QStringLiteral("不是文字");
        if (rule.MaxLength > 0) {
            // A number goes into a text column as its text.
            qsizetype characters = 0;
            if (type == SQLITE_TEXT)
                characters = utf8Characters(sqlite3_value_text(value), sqlite3_value_bytes(value));
            else if (type == SQLITE_INTEGER)
                characters = QString::number(sqlite3_value_int64(value)).size();
            else
                characters = QString::number(sqlite3_value_double(value), 'g', 15).size();
            if (characters > rule.MaxLength)
                return tooLong(rule);
        }
        return {};
    case TqmColumnRule::Bytes:
        if (type != SQLITE_BLOB)
            return QStringLiteral("不是二进制数据");
        return {};
    }
    return {};
}

// The ID a key's value stands for as the book's counters read IDs once the
// value is in its column: a whole number (a text column holds it as its
// digits), or a text of digits alone, more than 18 of them past every
// counter; -1 for any other value (a negative number, a fraction, a text
// with anything but digits), which no counter passes.
qint64 countedId(sqlite3_value* value) noexcept
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return qMax<qint64>(-1, sqlite3_value_int64(value));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        const int size = sqlite3_value_bytes(value);
        if (size == 0)
            return -1;
        qint64 id = 0;
        for (int i = 0; i < size; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            if (i < 18)
                id = id * 10 + (text[i] - '0');
        }
        return size > 18 ? std::numeric_limits<qint64>::max() : id;
    }
    default:
        return -1;
    }
}

QString keyColumn(TqmSession& session, const QString& table);

// The rule of the target's key among its rules, when the IDs of its values
// can be counted as they pass (a text or whole-number key); -1 otherwise.
int keyRule(TqmSession& book, const TqmRowTarget& target)
{
    const QString key = keyColumn(book, target.Table);
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < target.Columns.size() && i < target.Rules.size(); ++i)
        if (target.Columns[i].compare(key, Qt::CaseInsensitive) == 0)
            return target.Rules[i].Type == TqmColumnRule::Text ||
                           target.Rules[i].Type == TqmColumnRule::Integer
                       ? i
                       : -1;
    return -1;
}

// qm_restore_check(first, v...): the values of the rules first, first + 1,
// ...; true when every one is the column's, else the statement's error. The
// key's value counts towards the table's largest ID.
void sqlStoredCheck(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* check = static_cast<TqmStoredCheck*>(sqlite3_user_data(ctx));
    const int first = sqlite3_value_int(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const int k = first + i - 1;
        if (!check->Rules || k < 0 || k >= check->Rules->size()) {
            sqlite3_result_error(ctx, "no rule for the value", -1);
            return;
        }
        QString why = storedProblem((*check->Rules)[k], argv[i]);
        if (!why.isEmpty()) {
            check->Failed = k;
            check->Why = std::move(why);
            sqlite3_result_error(ctx, "value refused", -1);
            return;
        }
        if (k == check->KeyRule)
            check->LargestId = qMax(check->LargestId, countedId(argv[i]));
    }
    sqlite3_result_int(ctx, 1);
}

// The most values one call of the check takes: SQLite's least limit of a
// function's arguments is 127.
constexpr int kCheckedAtOnce = 100;

sqlite3* sqliteOf(TqmSession& session)
{
    const QVariant handle = session.Database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw TqmException(QStringLiteral("帐套数据库的连接不是 SQLite 的连接"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db)
        throw TqmException(QStringLiteral("帐套数据库的连接没有打开"));
    return db;
}

// The schema name a part's file is attached as.
QString attachedName(int part)
{
    return QStringLiteral("qm_backup_%1").arg(part);
}

// Runs a statement of the book's connection that returns no rows.
int sqliteRun(sqlite3* db, const QByteArray& sql, const QByteArray& parameter = {})
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK && !parameter.isNull())
        rc = sqlite3_bind_text(stmt, 1, parameter.constData(), int(parameter.size()),
                               SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

void TqmSqliteBackupRows::Attach(TqmSession& book)
{
    sqlite3* into = sqliteOf(book);
    if (m_attachedTo)
        throw TqmException(QStringLiteral("备份文件已经打开"));
    // Whatever the files' schemas name (a view, a trigger, a default, a
    // generated column, an index's expression) may call no function that is
    // not harmless, should anything of it ever be evaluated.
    sqlite3_db_config(into, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &m_trustedBefore);
    sqlite3_db_config(into, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
    m_attachedTo = into;
    m_check = std::make_unique<TqmStoredCheck>();
    try {
        for (int i = 0; i < 3; ++i) {
            if (!m_files[i])
                continue;
            // Read-only and unchangeable while it is read: nothing is written
            // beside it, and a log file it names is never read.
            QUrl url = QUrl::fromLocalFile(m_files[i]->Path);
            url.setQuery(QStringLiteral("mode=ro&immutable=1"));
            const int rc = sqliteRun(
                into, QStringLiteral("ATTACH DATABASE ? AS %1").arg(attachedName(i)).toUtf8(),
                url.toString(QUrl::FullyEncoded).toUtf8());
            if (rc != SQLITE_OK)
                m_files[i]->damaged(QString::fromUtf8(sqlite3_errmsg(into)));
        }
        // Only the load's statements can call it, never a schema.
        if (sqlite3_create_function_v2(into, "qm_restore_check", -1,
                                       SQLITE_UTF8 | SQLITE_DIRECTONLY, m_check.get(),
                                       sqlStoredCheck, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw TqmException(QString::fromUtf8(sqlite3_errmsg(into)));
    } catch (...) {
        Detach(book);
        throw;
    }
}

void TqmSqliteBackupRows::Detach(TqmSession& book) noexcept
{
    Q_UNUSED(book);
    auto* into = static_cast<sqlite3*>(m_attachedTo);
    if (!into)
        return;
    sqlite3_create_function_v2(into, "qm_restore_check", -1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
        if (m_files[i])
            sqliteRun(into, QStringLiteral("DETACH DATABASE %1").arg(attachedName(i)).toUtf8());
    sqlite3_db_config(into, SQLITE_DBCONFIG_TRUSTED_SCHEMA, m_trustedBefore,
                      static_cast<int*>(nullptr));
    m_attachedTo = nullptr;
}

bool TqmSqliteBackupRows::LoadTable(TqmSession& book, TqmBookPart part, const QString& table,
                                    const TqmRowTarget& target)
{
    const File* f = file(part);
    if (!f || !f->Tables.contains(table.toLower()) || target.Columns.isEmpty())
        return true;
    sqlite3* into = sqliteOf(book);
    // Another connection (the sequences') reads its rows one by one.
    if (into != m_attachedTo)
        return false;
    // The book's own names, as its other statements write them.
    TqmCheckSqlIdentifier(target.Table);
    for (const QString& column : target.Columns)
        TqmCheckSqlIdentifier(column);
    QStringList names;
    for (const QString& column : target.From)
        names << sqliteName(column);
    QStringList checks;
    for (qsizetype first = 0; first < names.size(); first += kCheckedAtOnce)
        checks << QStringLiteral("qm_restore_check(%1, %2)")
                      .arg(first)
                      .arg(names.mid(first, kCheckedAtOnce).join(QLatin1Char(',')));
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4.%5 NOT INDEXED WHERE %6")
            .arg(target.Table, target.Columns.join(QLatin1Char(',')), names.join(QLatin1Char(',')),
                 attachedName(static_cast<int>(part)), sqliteName(table),
                 checks.join(QStringLiteral(" AND ")))
            .toUtf8();
    m_check->Rules = &target.Rules;
    m_check->Failed = -1;
    m_check->KeyRule = keyRule(book, target);
    m_check->LargestId = -1;
    const int rc = sqliteRun(into, sql);
    m_check->Rules = nullptr;
    if (m_check->Failed >= 0)
        target.Rules[m_check->Failed].Refuse(m_check->Why);
    if (rc != SQLITE_OK)
        refuse(QStringLiteral("备份中表 %1 的数据不符合帐套的要求，拒绝恢复").arg(table),
               QString::fromUtf8(sqlite3_errmsg(into)));
    if (m_check->KeyRule >= 0)
        m_largestIds.insert(target.Table.toLower(), m_check->LargestId);
    return true;
}

// ---------------------------------------------------------------------------
// Loading a backup's rows into a book of the program's own schema

namespace {

// Tables the program fills itself: the search pieces and row version
// counters its triggers keep, the pinyin map it seeds. The backup's rows of
// them would only disagree with what the triggers make of the loaded rows.
bool derivedTable(const QString& table)
{
    static const QSet<QString> derived = {
        QStringLiteral("productsearchgram"), QStringLiteral("searchgramposition"),
        QStringLiteral("rowversioncounter"), QStringLiteral("imagerowversioncounter"),
        QStringLiteral("pinyinmap")};
    return derived.contains(table.toLower());
}

// The tables of a part of the new book, named as statements reach them.
QStringList targetTables(TqmSession& session, TqmBookPart part)
{
    QStringList tables;
    const bool pictures = part == TqmBookPart::Pictures;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        const QString schema = pictures ? QStringLiteral("img") : QStringLiteral("main");
        session.ForEachRow(
            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table'"
                           " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")
                .arg(schema),
            {}, [&](const QVariantList& v) {
                tables << (pictures ? QStringLiteral("img.") : QString()) + v.value(0).toString();
            });
        return tables;
    }
    const QString schema = pictures ? QStringLiteral("img") : QStringLiteral("public");
    session.ForEachRow(
        QStringLiteral("SELECT table_name FROM information_schema.tables"
                       " WHERE table_schema = :Schema AND table_type = 'BASE TABLE'"
                       " ORDER BY table_name"),
        TqmParameters().Add(QStringLiteral("Schema"), schema), [&](const QVariantList& v) {
            const QString table = v.value(0).toString();
            // The sequence store is a part of its own.
            const bool sequences =
                table.compare(QLatin1String("sequence"), Qt::CaseInsensitive) == 0 ||
                table.compare(QLatin1String("docnoserial"), Qt::CaseInsensitive) == 0;
            if (part == TqmBookPart::Sequences ? sequences : (pictures || !sequences))
                tables << (pictures ? QStringLiteral("img.") : QString()) + table;
        });
    return tables;
}

QString bareName(const QString& table)
{
    return table.section(QLatin1Char('.'), -1);
}

// IDs are handed out as int, a block at a time: a counter must be able to go
// on past every ID its table holds.
constexpr qint64 kLastCounterId = std::numeric_limits<int>::max() - (qint64(1) << 20);
// Row versions are 64-bit: a book must be able to go on changing its rows.
constexpr qint64 kLastRowVersion = std::numeric_limits<qint64>::max() / 2;
// The connections that build a PostgreSQL book's indexes beside its loading.
constexpr int kIndexConnections = 3;
// A table of at least this many rows has its indexes built beside the rows
// that follow it.
constexpr int kBuiltBesideRows = 10000;

// The rule of each column of a table of the new book.
QList<TqmColumnRule> columnRules(TqmSession& session, const QString& table,
                                 const QStringList& columns)
{
    QHash<QString, QString> types;
    // A text column's length: PostgreSQL's catalogue says it, SQLite keeps
    // the type as the script declared it ("VARCHAR(32)").
    QHash<QString, int> lengths;
    const bool pictures = table.startsWith(QLatin1String("img."), Qt::CaseInsensitive);
    TqmParameters p;
    p.Add(QStringLiteral("Table"), bareName(table));
    p.Add(QStringLiteral("Schema"), pictures ? QStringLiteral("img")
                                             : (session.DatabaseInfo().Engine == TqmDbEngine::SQLite
                                                    ? QStringLiteral("main")
                                                    : QStringLiteral("public")));
    session.ForEachRow(
        session.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT name, type, 0 FROM pragma_table_info(:Table, :Schema)")
            : QStringLiteral("SELECT column_name, udt_name,"
                             " COALESCE(character_maximum_length, 0)"
                             " FROM information_schema.columns"
                             " WHERE table_schema = :Schema AND table_name = :Table"),
        p, [&](const QVariantList& v) {
            const QString column = v.value(0).toString().toLower();
            const QString type = v.value(1).toString().toUpper();
            types.insert(column, type);
            static const QRegularExpression declared(
                QStringLiteral(R"(^\s*(?:VAR)?CHAR(?:ACTER)?(?:\s+VARYING)?\s*\(\s*(\d+)\s*\))"));
            const auto m = declared.match(type);
            const int length = m.hasMatch() ? m.captured(1).toInt() : v.value(2).toInt();
            if (length > 0)
                lengths.insert(column, length);
        });
    const bool sequence =
        bareName(table).compare(QLatin1String("Sequence"), Qt::CaseInsensitive) == 0;
    const bool docNo =
        bareName(table).compare(QLatin1String("DocNoSerial"), Qt::CaseInsensitive) == 0;
    QList<TqmColumnRule> rules;
    for (const QString& column : columns) {
        TqmColumnRule rule{table, column};
        const QString type = types.value(column.toLower());
        rule.MaxLength = lengths.value(column.toLower());
        const auto integer = [&](double least, double most) {
            rule.Type = TqmColumnRule::Integer;
            rule.Least = least;
            rule.Most = most;
        };
        if (type.startsWith(QLatin1String("NUMERIC")) ||
            type.startsWith(QLatin1String("DECIMAL")) || type.startsWith(QLatin1String("REAL")) ||
            type.startsWith(QLatin1String("DOUBLE")) || type.startsWith(QLatin1String("FLOAT"))) {
            // The largest amount NUMERIC(19,4) holds, and money the program
            // can count with.
            rule.Type = TqmColumnRule::Number;
            rule.Least = -1e15;
            rule.Most = 1e15;
        } else if (type.startsWith(QLatin1String("TIMESTAMP")) ||
                   type.startsWith(QLatin1String("DATE"))) {
            rule.Type = TqmColumnRule::DateTime;
        } else if (type.startsWith(QLatin1String("BLOB")) || type == QLatin1String("BYTEA")) {
            rule.Type = TqmColumnRule::Bytes;
        } else if (type == QLatin1String("SMALLINT") || type == QLatin1String("INT2")) {
            integer(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        } else if (type == QLatin1String("BIGINT") || type == QLatin1String("INT8")) {
            integer(double(std::numeric_limits<qint64>::min()),
                    double(std::numeric_limits<qint64>::max()));
        } else if (type.contains(QLatin1String("INT"))) {
            integer(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        }
        // Counters hand out what follows them as int.
        if ((sequence && column.compare(QLatin1String("CurrentValue"), Qt::CaseInsensitive) == 0) ||
            (docNo && column.compare(QLatin1String("Serial"), Qt::CaseInsensitive) == 0))
            integer(0, double(kLastCounterId));
        rules << rule;
    }
    return rules;
}

// Where the backup's table `table` of a part goes: the book's table of that
// name (one of `tables`, the part's), with the columns both know. No table
// for one the program fills itself, or does not have.
TqmRowTarget rowTarget(TqmSession& session, const QStringList& tables, const QString& table,
                       const QStringList& source)
{
    TqmRowTarget target;
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const QString& t) {
        return bareName(t).compare(table, Qt::CaseInsensitive) == 0;
    });
    if (found == tables.end() || derivedTable(table))
        return target;
    // The columns in the book's spelling, each with the backup's.
    for (const QString& column : session.TableColumns(*found))
        for (const QString& candidate : source)
            if (candidate.compare(column, Qt::CaseInsensitive) == 0) {
                target.Columns << column;
                target.From << candidate;
                break;
            }
    if (target.Columns.isEmpty())
        return target;
    target.Table = *found;
    target.Rules = columnRules(session, target.Table, target.Columns);
    return target;
}

[[noreturn]] void refuseTable(const QString& table, const TqmSessionException& e)
{
    refuse(QStringLiteral("备份中表 %1 的数据不符合帐套的要求，拒绝恢复").arg(bareName(table)),
           e.message());
}

// Rows the schema scripts put there give way to the backup's.
void emptyTable(TqmSession& session, const QString& table)
{
    try {
        session.Execute(QStringLiteral("DELETE FROM ") + table);
    } catch (const TqmSessionException& e) {
        refuseTable(table, e);
    }
}

// Replaces the rows of every table of the part that the backup holds by the
// backup's rows, of the columns both know, through the program's own
// statements. The caller's transaction holds it all.
void loadPart(TqmSession& session, TqmBackupRows& rows, TqmBookPart part,
              const std::function<void(const QString&)>& tell)
{
    const QStringList tables = targetTables(session, part);
    for (const QString& table : tables) {
        const QStringList source = rows.Columns(part, bareName(table));
        if (source.isEmpty())
            continue;
        const TqmRowTarget target = rowTarget(session, tables, bareName(table), source);
        if (target.Table.isEmpty())
            continue;
        tell(bareName(table));
        emptyTable(session, table);
        QStringList placeholders;
        for (int i = 0; i < target.Columns.size(); ++i)
            placeholders << QStringLiteral(":P%1").arg(i);
        if (rows.LoadTable(session, part, bareName(table), target))
            continue;
        try {
            const TqmSession::PreparedWrite insert =
                session.PrepareWrite(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(table, target.Columns.join(QStringLiteral(", ")),
                                              placeholders.join(QStringLiteral(", "))));
            rows.ReadRows(part, bareName(table), target.From, [&](const QVariantList& values) {
                for (qsizetype i = 0; i < values.size(); ++i)
                    target.Rules[i].Check(values[i]);
                session.ExecutePrepared(insert, values);
            });
        } catch (const TqmSessionException& e) {
            refuseTable(table, e);
        }
    }
}

// The one column of a table's primary key; empty when it has none or more.
QString keyColumn(TqmSession& session, const QString& table)
{
    QStringList keys;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        TqmParameters p;
        p.Add(QStringLiteral("Table"), bareName(table));
        p.Add(QStringLiteral("Schema"), table.contains(QLatin1Char('.'))
                                            ? table.section(QLatin1Char('.'), 0, 0)
                                            : QStringLiteral("main"));
        session.ForEachRow(
            QStringLiteral("SELECT name FROM pragma_table_info(:Table, :Schema) WHERE pk > 0"), p,
            [&](const QVariantList& v) { keys << v.value(0).toString(); });
    } else {
        session.ForEachRow(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                                          " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                                          " WHERE i.indrelid = CAST(:Table AS regclass)"
                                          " AND i.indisprimary"),
                           TqmParameters().Add(QStringLiteral("Table"), table),
                           [&](const QVariantList& v) { keys << v.value(0).toString(); });
    }
    return keys.size() == 1 ? keys.first() : QString();
}

// The largest key of a table that a counter could hand out (a whole number
// in plain digits), as the text of a statement of one value over the table
// %1 and its key %2; no value when there is none. Keys beyond 64 bits count
// as the largest number.
QString largestIdSql(TqmSession& session)
{
    return session.DatabaseInfo().Engine == TqmDbEngine::SQLite
               ? QStringLiteral("SELECT MAX(CASE WHEN typeof(%2) = 'integer' THEN %2"
                                " WHEN length(%2) > 18 THEN 9223372036854775807"
                                " ELSE CAST(%2 AS INTEGER) END) FROM %1"
                                " WHERE typeof(%2) = 'integer' OR (typeof(%2) = 'text'"
                                " AND %2 GLOB '[0-9]*' AND %2 NOT GLOB '*[^0-9]*')")
               : QStringLiteral("SELECT MAX(CASE WHEN length(CAST(%2 AS TEXT)) > 18"
                                " THEN 9223372036854775807 ELSE CAST(CAST(%2 AS TEXT) AS BIGINT)"
                                " END) FROM %1 WHERE CAST(%2 AS TEXT) ~ '^[0-9]+$'");
}

// The one column of the primary key of each table of the book that has one,
// by the table's name in lower case as statements reach it.
QHash<QString, QString> keyColumns(TqmSession& session, const QStringList& tables)
{
    QHash<QString, QString> keys;
    if (session.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        for (const QString& table : tables) {
            const QString key = keyColumn(session, table);
            if (!key.isEmpty())
                keys.insert(table.toLower(), key);
        }
        return keys;
    }
    session.ForEachRow(QStringLiteral("SELECT CAST(CAST(i.indrelid AS regclass) AS TEXT),"
                                      " MIN(a.attname), COUNT(*) FROM pg_index i"
                                      " JOIN pg_attribute a ON a.attrelid = i.indrelid"
                                      " AND a.attnum = ANY(i.indkey)"
                                      " WHERE i.indisprimary GROUP BY i.indrelid"),
                       {}, [&](const QVariantList& v) {
                           if (v.value(2).toLongLong() == 1)
                               keys.insert(v.value(0).toString().toLower(), v.value(1).toString());
                       });
    return keys;
}

// Every ID counter above the largest ID of its table, the book's and the
// pictures': a backup whose counters lie behind its rows (or below where
// counters start) would hand out IDs its rows hold. A table without a
// counter of its name gets one once its IDs reach where a new counter
// starts. A row whose ID no counter can pass refuses the backup. The
// largest IDs are asked in one statement, and only counters behind them
// are written.
void raiseSequences(TqmSession& book, TqmSession& sequences, const TqmBackupRows& rows)
{
    QStringList tables;
    for (const TqmBookPart part : {TqmBookPart::Book, TqmBookPart::Pictures})
        for (const QString& table : targetTables(book, part))
            if (!derivedTable(bareName(table)))
                tables << table;
    const QHash<QString, QString> keys = keyColumns(book, tables);
    QStringList keyed;
    QStringList largestOf;
    QHash<int, qint64> largest;
    for (const QString& table : tables) {
        const QString key = keys.value(table.toLower());
        if (key.isEmpty())
            continue;
        // Counted as the rows went in, when the source could.
        if (const std::optional<qint64> counted = rows.LargestId(table))
            largest.insert(keyed.size(), qMax<qint64>(0, *counted));
        else
            largestOf << QStringLiteral("SELECT %1, (%2)")
                             .arg(keyed.size())
                             .arg(largestIdSql(book).arg(table, key));
        keyed << table;
    }
    if (!largestOf.isEmpty())
        book.ForEachRow(
            largestOf.join(QStringLiteral(" UNION ALL ")), {}, [&](const QVariantList& v) {
                largest.insert(v.value(0).toInt(), VarToString(v.value(1)).toLongLong());
            });
    QHash<QString, qint64> counters;
    sequences.ForEachRow(
        QStringLiteral("SELECT Name, CurrentValue FROM Sequence"), {}, [&](const QVariantList& v) {
            counters.insert(v.value(0).toString(), VarToString(v.value(1)).toLongLong());
        });
    for (int i = 0; i < keyed.size(); ++i) {
        const QString name = bareName(keyed[i]);
        const qint64 top = largest.value(i);
        if (top > kLastCounterId)
            throw TqmException(QStringLiteral("备份中表 %1 的编号太大，本系统不能再为"
                                              "这个表的新数据编号，拒绝恢复")
                                   .arg(name));
        const qint64 next = qMax(top + 1, qint64(TqmSession::kSequenceFirstValue));
        if (counters.contains(name) && counters.value(name) >= next)
            continue;
        TqmParameters p;
        p.Add(QStringLiteral("Name"), name);
        p.Add(QStringLiteral("Next"), next);
        sequences.Execute(
            top >= TqmSession::kSequenceFirstValue
                ? QStringLiteral("INSERT INTO Sequence (Name, CurrentValue)"
                                 " VALUES (:Name, :Next) ON CONFLICT (Name) DO UPDATE"
                                 " SET CurrentValue = excluded.CurrentValue"
                                 " WHERE Sequence.CurrentValue < excluded.CurrentValue")
                : QStringLiteral("UPDATE Sequence SET CurrentValue = :Next"
                                 " WHERE Name = :Name AND CurrentValue < :Next"),
            p);
    }
    if (book.DatabaseInfo().Engine != TqmDbEngine::PostgreSQL)
        return;
    // Identity columns take their next value from a sequence of the server.
    QList<QStringList> identities;
    book.ForEachRow(QStringLiteral("SELECT table_schema, table_name, column_name"
                                   " FROM information_schema.columns WHERE is_identity = 'YES'"
                                   " AND table_schema IN ('public', 'img')"),
                    {}, [&](const QVariantList& v) {
                        identities << QStringList{v.value(0).toString(), v.value(1).toString(),
                                                  v.value(2).toString()};
                    });
    for (const QStringList& identity : identities) {
        const QString table = identity[0] + QLatin1Char('.') + identity[1];
        TqmParameters p;
        p.Add(QStringLiteral("Table"), table);
        p.Add(QStringLiteral("Column"), identity[2]);
        book.ExecQueryScale(QStringLiteral("SELECT setval(pg_get_serial_sequence(:Table, :Column),"
                                           " COALESCE((SELECT MAX(%2) FROM %1), 0) + 1, false)")
                                .arg(table, identity[2]),
                            p);
    }
}

// The indexes (and on PostgreSQL the keys and unique constraints) of the
// book's own tables that are built once their rows are in, as the table, the
// statement that drops it, the one that builds it again and, for a key built
// as its index first, the one that makes that index the key. Not those the
// program's triggers need while rows go in (the search pieces', the
// counters').
QList<QStringList> deferredIndexes(TqmSession& book)
{
    QList<QStringList> indexes;
    const auto add = [&](const QVariantList& v) {
        const QString table = bareName(v.value(0).toString());
        if (!derivedTable(table) &&
            table.compare(QLatin1String("sequence"), Qt::CaseInsensitive) != 0 &&
            table.compare(QLatin1String("docnoserial"), Qt::CaseInsensitive) != 0)
            indexes << QStringList{v.value(0).toString(), v.value(1).toString(),
                                   v.value(2).toString(), v.value(3).toString()};
    };
    if (book.DatabaseInfo().Engine == TqmDbEngine::SQLite) {
        book.ForEachRow(QStringLiteral("SELECT tbl_name, 'DROP INDEX main.\"' ||"
                                       " replace(name, '\"', '\"\"') || '\"', sql"
                                       " FROM main.sqlite_master"
                                       " WHERE type = 'index' AND sql IS NOT NULL"),
                        {}, add);
        return indexes;
    }
    // The keys first: their indexes go with them. A plain key is built as
    // its index, which leaves the table open to the other indexes built
    // beside it, and then takes that index (at once).
    book.ForEachRow(
        QStringLiteral("SELECT CAST(CAST(c.conrelid AS regclass) AS TEXT),"
                       " format('ALTER TABLE %1$s DROP CONSTRAINT %2$I',"
                       " CAST(c.conrelid AS regclass), c.conname),"
                       " CASE WHEN k.plain THEN pg_get_indexdef(c.conindid)"
                       " ELSE format('ALTER TABLE %1$s ADD CONSTRAINT %2$I %3$s',"
                       " CAST(c.conrelid AS regclass), c.conname, pg_get_constraintdef(c.oid)) END,"
                       " CASE WHEN k.plain THEN format('ALTER TABLE %1$s ADD CONSTRAINT %2$I %3$s"
                       " USING INDEX %4$I', CAST(c.conrelid AS regclass), c.conname,"
                       " CASE c.contype WHEN 'p' THEN 'PRIMARY KEY' ELSE 'UNIQUE' END,"
                       " (SELECT relname FROM pg_class WHERE oid = c.conindid)) ELSE '' END"
                       " FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace,"
                       " LATERAL (SELECT NOT c.condeferrable AND pg_get_constraintdef(c.oid)"
                       " ~ '^(PRIMARY KEY|UNIQUE) \\([^()]*\\)$' AS plain) k"
                       " WHERE c.contype IN ('p', 'u') AND n.nspname IN ('public', 'img')"),
        {}, add);
    book.ForEachRow(
        QStringLiteral("SELECT CAST(CAST(i.indrelid AS regclass) AS TEXT),"
                       " format('DROP INDEX %s', CAST(i.indexrelid AS regclass)),"
                       " pg_get_indexdef(i.indexrelid)"
                       " FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid"
                       " JOIN pg_namespace n ON n.oid = t.relnamespace"
                       " WHERE n.nspname IN ('public', 'img') AND NOT EXISTS"
                       " (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid)"),
        {}, add);
    return indexes;
}

// How the indexes of a table are named in `deferredIndexes` and by the
// loading: in lower case, without the default schema.
QString indexedTable(const QString& table)
{
    QString name = table.toLower();
    if (name.startsWith(QLatin1String("public.")))
        name.remove(0, 7);
    return name;
}

// Builds one index (a row of `deferredIndexes`); rows that break it refuse
// its table.
void buildIndex(TqmSession& session, const QStringList& index)
{
    try {
        session.Execute(index[2]);
    } catch (const TqmSessionException& e) {
        refuseTable(index[0], e);
    }
}

// The indexes of a PostgreSQL book built on connections of their own, a few
// at once, while the restore goes on: a table's indexes are built as soon as
// its rows are in, beside the next table's rows and beside each other. The
// first that fails refuses its table (the book is then dropped whole).
class IndexBuilders {
public:
    IndexBuilders(const TqmDatabaseInfo& book, int connections)
    {
        for (int i = 0; i < connections; ++i)
            m_threads.emplace_back([this, book] { work(book); });
    }
    IndexBuilders(const IndexBuilders&) = delete;
    IndexBuilders& operator=(const IndexBuilders&) = delete;
    // A restore that failed does not wait for what was still to be built.
    ~IndexBuilders() { stop(true); }

    // Builds these indexes (rows of `deferredIndexes`) once a connection is free.
    void Add(const QList<QStringList>& indexes)
    {
        {
            std::lock_guard lock(m_lock);
            for (const QStringList& index : indexes)
                m_queue.push_back(index);
        }
        m_wake.notify_all();
    }

    // Waits for every index; raises what the first that failed raised.
    // Those no connection of its own could take (a server that takes no more
    // connections) are built on the restore's own.
    void Finish(TqmSession& own)
    {
        stop(false);
        if (m_error) {
            try {
                std::rethrow_exception(m_error);
            } catch (const TqmSessionException& e) {
                if (m_failed.isEmpty())
                    throw;
                refuseTable(m_failed, e);
            }
        }
        for (const QStringList& index : std::exchange(m_queue, {}))
            buildIndex(own, index);
    }

private:
    void stop(bool dropQueue)
    {
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
            if (dropQueue)
                m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

    void work(const TqmDatabaseInfo& book)
    {
        std::optional<TqmSession> session;
        for (;;) {
            QStringList index;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty() || m_error)
                    break;
                index = m_queue.front();
                m_queue.pop_front();
            }
            if (!session) {
                try {
                    session.emplace(book);
                } catch (...) {
                    // Left to the others, or to the restore's own connection.
                    std::lock_guard lock(m_lock);
                    m_queue.push_front(index);
                    return;
                }
            }
            try {
                session->Execute(index[2]);
            } catch (...) {
                std::lock_guard lock(m_lock);
                if (!m_error) {
                    m_error = std::current_exception();
                    m_failed = index[0];
                }
                m_queue.clear();
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<QStringList> m_queue;
    bool m_closing = false;
    std::exception_ptr m_error;
    QString m_failed;
    std::vector<std::thread> m_threads;
};

// A trigger of the book that gives each row a new version as it goes in.
// Rows of a backup keep the versions they were saved with: the trigger is off
// while they go in, and its counter is set past them after.
struct VersionTrigger {
    QString Table;
    QString Column;
    // The counter the trigger raises (a SQLite table; on PostgreSQL the
    // book's sequence).
    QString Counter;
    QString Off;
    QString On;
};

QList<VersionTrigger> versionTriggers(TqmSession& book)
{
    QList<VersionTrigger> triggers;
    if (book.DatabaseInfo().Engine == TqmDbEngine::PostgreSQL) {
        book.ForEachRow(
            QStringLiteral(
                "SELECT CAST(CAST(t.tgrelid AS regclass) AS TEXT), convert_from(substring("
                "t.tgargs FROM 1 FOR position('\\x00'::bytea IN t.tgargs) - 1), 'UTF8'),"
                " format('ALTER TABLE %1$s DISABLE TRIGGER %2$I', CAST(t.tgrelid AS regclass),"
                " t.tgname), format('ALTER TABLE %1$s ENABLE TRIGGER %2$I',"
                " CAST(t.tgrelid AS regclass), t.tgname)"
                " FROM pg_trigger t JOIN pg_proc p ON p.oid = t.tgfoid"
                " JOIN pg_class c ON c.oid = t.tgrelid"
                " JOIN pg_namespace n ON n.oid = c.relnamespace"
                " WHERE NOT t.tgisinternal AND t.tgnargs = 1 AND p.proname = 'setrowversion'"
                " AND n.nspname IN ('public', 'img')"),
            {}, [&](const QVariantList& v) {
                triggers << VersionTrigger{v.value(0).toString(), v.value(1).toString(),
                                           QStringLiteral("RowVersionSeq"), v.value(2).toString(),
                                           v.value(3).toString()};
            });
        return triggers;
    }
    // "UPDATE <counter> SET Value = Value + 1; UPDATE <table> SET <column> =
    // (SELECT Value FROM <counter>) WHERE rowid = NEW.rowid".
    static const QRegularExpression setsVersion(
        QStringLiteral("\\bSET\\s+(\\w+)\\s*=\\s*\\(\\s*SELECT\\s+Value\\s+FROM\\s+(\\w+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    for (const char* schema : {"main", "img"})
        book.ForEachRow(QStringLiteral("SELECT tbl_name, name, sql FROM %1.sqlite_master"
                                       " WHERE type = 'trigger'"
                                       " AND name LIKE '%\\_RowVersion\\_Insert' ESCAPE '\\'")
                            .arg(QLatin1String(schema)),
                        {}, [&](const QVariantList& v) {
                            const QString sql = v.value(2).toString();
                            const QRegularExpressionMatch m = setsVersion.match(sql);
                            const QString create = QStringLiteral("CREATE TRIGGER ");
                            if (!m.hasMatch() || !sql.startsWith(create, Qt::CaseInsensitive))
                                return;
                            const QString prefix = QLatin1String(schema) + QLatin1Char('.');
                            triggers << VersionTrigger{
                                prefix + v.value(0).toString(), m.captured(1),
                                prefix + m.captured(2),
                                QStringLiteral("DROP TRIGGER %1%2")
                                    .arg(prefix, sqliteName(v.value(1).toString())),
                                create + prefix + sql.mid(create.size())};
                        });
    return triggers;
}

// Row versions go on past every version a row holds: each counter stands at
// the largest of its tables.
void raiseRowVersions(TqmSession& book, const QList<VersionTrigger>& triggers)
{
    if (triggers.isEmpty())
        return;
    QStringList largestOf;
    for (int i = 0; i < triggers.size(); ++i)
        largestOf << QStringLiteral("SELECT %1, MAX(%2) FROM %3")
                         .arg(i)
                         .arg(triggers[i].Column, triggers[i].Table);
    QHash<QString, qint64> top;
    book.ForEachRow(largestOf.join(QStringLiteral(" UNION ALL ")), {}, [&](const QVariantList& v) {
        const VersionTrigger& trigger = triggers.at(v.value(0).toInt());
        const qint64 largest = VarToString(v.value(1)).toLongLong();
        if (largest > kLastRowVersion)
            throw TqmException(QStringLiteral("备份中表 %1 的数据版本太大，本系统不能再为"
                                              "这个表的数据编版本，拒绝恢复")
                                   .arg(bareName(trigger.Table)));
        top[trigger.Counter] = qMax(top.value(trigger.Counter), largest);
    });
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        if (it.value() <= 0)
            continue;
        TqmParameters p;
        p.Add(QStringLiteral("Top"), it.value());
        if (book.DatabaseInfo().Engine == TqmDbEngine::PostgreSQL)
            book.ExecQueryScale(QStringLiteral("SELECT setval('%1', :Top)").arg(it.key()), p);
        else
            book.Execute(
                QStringLiteral("UPDATE %1 SET Value = :Top WHERE Value < :Top").arg(it.key()), p);
    }
}

// The backup's version: the one row of its Version table that carries the
// book marker, at a version the program's scripts make.
QString backupVersion(TqmBackupRows& rows)
{
    const QString notBook = QStringLiteral("备份中的数据库不是本系统的帐套");
    QString dbFlag;
    QString version;
    for (const QString& column : rows.Columns(TqmBookPart::Book, QStringLiteral("Version"))) {
        if (column.compare(QLatin1String("DbFlag"), Qt::CaseInsensitive) == 0)
            dbFlag = column;
        else if (column.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
            version = column;
    }
    if (dbFlag.isEmpty() || version.isEmpty())
        throw TqmException(notBook);
    int count = 0;
    QString found;
    rows.ReadRows(TqmBookPart::Book, QStringLiteral("Version"), {dbFlag, version},
                  [&](const QVariantList& v) {
                      ++count;
                      if (v.value(0).toString() == TqmSchema::BookMarker)
                          found = v.value(1).toString().trimmed();
                  });
    if (count != 1 || found.isEmpty())
        throw TqmException(notBook);
    const QString program = TqmSchema::ProgramVersion();
    QStringList known;
    for (const QString& v : TqmSchema::ScriptVersions())
        known << v;
    const auto same = [&](const QString& v) { return v.compare(found, Qt::CaseInsensitive) == 0; };
    // A version this program does not know yet is a newer program's.
    const auto newer = [&] {
        try {
            return TqmSchema::VersionNumber(found) > TqmSchema::VersionNumber(program);
        } catch (const TqmException&) {
            return false;
        }
    };
    if (std::none_of(known.begin(), known.end(), same) && !newer())
        throw TqmException(QStringLiteral("备份的帐套版本 \"%1\" 不是本系统的帐套版本").arg(found));
    if (newer())
        throw TqmException(QStringLiteral("备份的帐套版本 %1 比本程序的帐套版本 %2 新，"
                                          "请先升级程序再恢复")
                               .arg(found, program));
    return *std::find_if(known.begin(), known.end(), same);
}

} // namespace

namespace {

QString restoreRows(const TqmDatabaseInfo& server, TqmBackupRows& rows, const QString& name,
                    const QDateTime& now, const TqmProgress& progress)
{
    QString heldIdentity;
    TqmCheckDatabaseName(name);
    const QString version = backupVersion(rows);
    // Without them, the book would hand out IDs its rows hold.
    if (rows.Columns(TqmBookPart::Sequences, QStringLiteral("Sequence")).isEmpty())
        throw TqmException(QStringLiteral("备份信息中没有帐套序列的备份文件"));
    TqmDatabaseInfo info = server;
    info.DbName = name;
    info.BookName = name;
    if (server.Engine == TqmDbEngine::SQLite)
        info.BooksFolder = TqmBookCopy::SqliteScratchFolder(server);
    tellStep(progress, 0, QStringLiteral("正在创建帐套"));
    // The program's own schema of the backup's version: nothing of the
    // backup's schema is ever made.
    TqmSchema::CreateBook(info, now, TqmSchema::ScriptsDir(), {}, version, true);
    try {
        TqmSession book(info);
        TqmSession sequences(info, TqmConnectionKind::Sequence);
        // The new book is of the backup's version, which the program's own
        // guard does not let it write into (TqmBookGuard).
        const TqmSchemaWork bookWork(book);
        const TqmSchemaWork sequencesWork(sequences);
        const bool guarded = TqmBookGuard::Guards(version);
        const QString store =
            VarToString(book.ExecQueryScale(QStringLiteral("SELECT ImgDataBase FROM Version")));
        int done = 0;
        const auto tell = [&](const QString& table) {
            tellStep(progress, qMin(80, 5 + done++), QStringLiteral("正在恢复 %1").arg(table));
        };
        const bool sqlite = info.Engine == TqmDbEngine::SQLite;
        // The new book is this run's alone, and nothing reads it before the
        // replace has put its files on the disk (a run killed before leaves
        // it to be swept): its rows go in with the journal in memory (the
        // pages a new book gains need none, where the write-ahead log would
        // hold them all once more) and nothing flushed, and its indexes are
        // built once they are all there.
        if (sqlite)
            for (const char* schema : {"main", "img"}) {
                book.ExecQueryScale(
                    QStringLiteral("PRAGMA %1.journal_mode=MEMORY").arg(QLatin1String(schema)));
                book.ExecQueryScale(
                    QStringLiteral("PRAGMA %1.synchronous=OFF").arg(QLatin1String(schema)));
            }
        const QList<QStringList> indexes = deferredIndexes(book);
        const QList<VersionTrigger> versions = versionTriggers(book);
        // A source of one pass loads every part into the book's database.
        bool loadedAll = false;
        rows.Attach(book);
        const auto detach = qScopeGuard([&] { rows.Detach(book); });
        // Each statement of a list, in one round trip on PostgreSQL.
        const auto runAll = [&](const QStringList& statements) {
            if (sqlite) {
                for (const QString& statement : statements)
                    book.Execute(statement);
                return;
            }
            QString error;
            if (!statements.isEmpty() &&
                !book.Dialect().ExecScript(book.Database(), statements.join(QStringLiteral(";\n")),
                                           &error))
                throw TqmException(error);
        };
        QStringList drops;
        QStringList off;
        QStringList on;
        for (const QStringList& index : indexes)
            drops << index[1];
        for (const VersionTrigger& trigger : versions) {
            off << trigger.Off;
            on << trigger.On;
        }
        // On PostgreSQL the rows of a large table are committed as it ends,
        // and its indexes built beside the rows that follow (the new book
        // is dropped whole if anything fails); the indexes of the others
        // are built after the last row, beside each other. A SQLite book
        // builds them one after another once its rows are in.
        std::optional<IndexBuilders> builders;
        if (!sqlite)
            builders.emplace(info, kIndexConnections);
        QSet<QString> built;
        const auto buildIndexes = [&](const QString& table) {
            QList<QStringList> of;
            for (const QStringList& index : indexes)
                if (table.isEmpty() || indexedTable(index[0]) == indexedTable(table))
                    if (!built.contains(index[1])) {
                        built.insert(index[1]);
                        of << index;
                    }
            if (builders) {
                builders->Add(of);
                return;
            }
            for (const QStringList& index : of)
                buildIndex(book, index);
        };
        const auto load = [&] {
            // A SQLite book's guard would look at every row that goes in:
            // it is laid again once they are all there.
            if (sqlite && guarded)
                TqmBookGuard::Remove(book);
            runAll(drops + off);
            QHash<int, QStringList> tables;
            QString loading;
            const auto commitSoFar = [&] {
                book.CommitTrans();
                book.BeginTrans();
            };
            loadedAll = rows.LoadAll(book, [&](TqmBookPart part, const QString& table,
                                               const QStringList& columns) {
                if (builders && !loading.isEmpty() &&
                    VarToString(book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM"
                                                                   " (SELECT 1 FROM %1 LIMIT %2) r")
                                                        .arg(loading)
                                                        .arg(kBuiltBesideRows)))
                            .toInt() == kBuiltBesideRows) {
                    commitSoFar();
                    buildIndexes(loading);
                }
                const int key = static_cast<int>(part);
                if (!tables.contains(key))
                    tables.insert(key, targetTables(book, part));
                const TqmRowTarget target = rowTarget(book, tables[key], table, columns);
                loading = target.Table;
                if (!target.Table.isEmpty()) {
                    tell(bareName(target.Table));
                    emptyTable(book, target.Table);
                }
                return target;
            });
            if (!loadedAll)
                TqmInTransaction(book, [&] {
                    loadPart(book, rows, TqmBookPart::Book, tell);
                    loadPart(book, rows, TqmBookPart::Pictures, tell);
                });
            // Every file of the backup whole, before the book takes its rows
            // for good.
            rows.WaitChecked();
            tellStep(progress, 80, QStringLiteral("正在建立索引"));
            if (builders)
                commitSoFar();
            buildIndexes({});
            if (builders) {
                builders->Finish(book);
                QStringList keys;
                for (const QStringList& index : indexes)
                    if (!index.value(3).isEmpty())
                        keys << index[3];
                runAll(keys);
            }
            runAll(on);
            raiseRowVersions(book, versions);
            // The marker and the version are the backup's, and the one row
            // of them; where the pictures lie is the program's to say.
            TqmParameters p;
            p.Add(QStringLiteral("Flag"), TqmSchema::BookMarker);
            p.Add(QStringLiteral("Version"), version);
            if (VarToString(book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Version")))
                        .toInt() != 1 ||
                VarToString(book.ExecQueryScale(
                                QStringLiteral("SELECT COUNT(*) FROM Version"
                                               " WHERE DbFlag = :Flag AND Version = :Version"),
                                p))
                        .toInt() != 1)
                throw TqmException(QStringLiteral("备份中的数据库不是本系统的帐套"));
            book.Execute(QStringLiteral("UPDATE Version SET ImgDataBase = :Store"),
                         TqmParameters().Add(QStringLiteral("Store"), store));
            // The book the backup holds, before the upgrade gives one of no
            // identity an identity of its own.
            heldIdentity =
                VarToString(book.ExecQueryScale(
                                QStringLiteral("SELECT DbID FROM Version WHERE DbFlag = :Flag"),
                                TqmParameters().Add(QStringLiteral("Flag"), TqmSchema::BookMarker)))
                    .trimmed();
            if (sqlite && guarded)
                TqmBookGuard::Install(book, version);
        };
        TqmInTransaction(book, load);
        rows.Detach(book);
        if (sqlite)
            for (const char* schema : {"main", "img"}) {
                book.ExecQueryScale(
                    QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(QLatin1String(schema)));
                book.ExecQueryScale(
                    QStringLiteral("PRAGMA %1.synchronous=FULL").arg(QLatin1String(schema)));
            }
        tellStep(progress, 85, QStringLiteral("正在恢复序号"));
        TqmInTransaction(sequences, [&] {
            if (!loadedAll)
                loadPart(sequences, rows, TqmBookPart::Sequences, tell);
            raiseSequences(book, sequences, rows);
        });
        tellStep(progress, 90, QStringLiteral("正在升级帐套"));
        // As any older book.
        try {
            TqmSchema::Upgrade(book);
        } catch (const TqmException& e) {
            refuse(QStringLiteral("备份的帐套不能升级到本程序的版本 %1")
                       .arg(TqmSchema::ProgramVersion()),
                   e.message());
        }
    } catch (...) {
        try {
            TqmSession drop(info, TqmConnectionKind::Server);
            drop.Dialect().DropDatabase(drop.Database(), info, name, true);
        } catch (const TqmException&) {
            // The first error is the one to report.
        }
        throw;
    }
    tellStep(progress, 100, QStringLiteral("帐套数据恢复完成"));
    return heldIdentity;
}

} // namespace

QString TqmBookCopy::RestoreRows(const TqmDatabaseInfo& server, TqmBackupRows& rows,
                                 const QString& name, const QDateTime& now,
                                 const TqmProgress& progress)
{
    try {
        return restoreRows(server, rows, name, now, progress);
    } catch (...) {
        // A damaged file is refused as such, whatever its rows did to the
        // restore before its check was done.
        rows.WaitChecked();
        throw;
    }
}
