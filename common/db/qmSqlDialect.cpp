#include "qmSqlDialect.h"

#include "qmBookCopy.h"
#include "qmBookGuard.h"
#include "qmBookLink.h"
#include "qmBookRun.h"
#include "qmDocNo.h"
#include "qmRecent.h"
#include "qmSchema.h"
#include "qmSessionException.h"
#include "qmSqlFunctions.h"
#include "qmSysFunc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <libpq-fe.h>
#include <limits>
#include <poll.h>
#include <sqlite3.h>
#include <thread>

// ---------------------------------------------------------------------------
// Shared parts

namespace {

// The name a program gives the PostgreSQL server for its connections, so a
// refusal can say which programs use a book: the program's own name, in the
// letters the server keeps and the connection options can carry.
QString serverProgramName()
{
    QString name;
    for (const QChar c : QCoreApplication::applicationName())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
            c == QLatin1Char('-') || c == QLatin1Char('.'))
            name += c;
    return name.isEmpty() ? QStringLiteral("Dorvel") : name.left(63);
}

QMutex g_namesLock;
QHash<QString, QString>& canonicalNames()
{
    static QHash<QString, QString> names;
    return names;
}

const QRegularExpression& identifierPattern()
{
    static const QRegularExpression re(QStringLiteral(R"([A-Za-z_][A-Za-z0-9_]*)"));
    return re;
}

// The statement's own spelling of its names: the first word with capitals of
// each, read in one pass. A list reads the same statement page after page and
// at every keystroke of its search: the last few statements' are kept, per
// thread.
const QHash<QString, QString>& speltIn(const QString& sql)
{
    thread_local TqmRecent<QString, QHash<QString, QString>, 16> kept;
    return kept.Get(sql, [](const QString& text) {
        QHash<QString, QString> spelt;
        for (auto it = identifierPattern().globalMatch(text); it.hasNext();) {
            const QString word = it.next().captured();
            const QString key = word.toLower();
            if (word != key && !spelt.contains(key))
                spelt.insert(key, word);
        }
        return spelt;
    });
}

} // namespace

void TqmSqlDialect::RegisterCanonicalNames(const QString& sql)
{
    QMutexLocker lock(&g_namesLock);
    auto& names = canonicalNames();
    for (auto it = identifierPattern().globalMatch(sql); it.hasNext();) {
        const QString word = it.next().captured();
        // Prefer the first spelling with capitals: keywords come in both cases.
        const QString key = word.toLower();
        auto found = names.find(key);
        if (found == names.end())
            names.insert(key, word);
        else if (*found == key && word != key)
            *found = word;
    }
}

QString TqmSqlDialect::CanonicalName(const QString& name, const QString& sql)
{
    return CanonicalNames({name}, sql).value(0);
}

QStringList TqmSqlDialect::CanonicalNames(const QStringList& names, const QString& sql)
{
    QStringList result = names;
    // Lower-case names are the ones folded by the engine; a name with
    // capitals was quoted or not folded and stays as it is.
    bool anyFolded = false;
    for (const QString& name : names)
        anyFolded = anyFolded || name == name.toLower();
    if (!anyFolded)
        return result;
    const QHash<QString, QString>& spelt = speltIn(sql);
    QMutexLocker lock(&g_namesLock);
    for (QString& name : result) {
        if (name != name.toLower())
            continue;
        const auto found = spelt.constFind(name);
        name = found != spelt.constEnd() ? *found : canonicalNames().value(name, name);
    }
    return result;
}

QString TqmSqlDialect::DateTimeText(const QDateTime& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool TqmSqlDialect::ReadsAsIs(TqmFieldType type)
{
    switch (type) {
    case TqmFieldType::Currency:
    case TqmFieldType::BCD:
    case TqmFieldType::FMTBcd:
    case TqmFieldType::DateTime:
    case TqmFieldType::Date:
    case TqmFieldType::Integer:
    case TqmFieldType::Word:
    case TqmFieldType::Largeint:
    case TqmFieldType::Float:
    case TqmFieldType::Boolean:
        return false;
    default:
        return true;
    }
}

QVariant TqmSqlDialect::FromDb(QVariant value, TqmFieldType type) const
{
    if (VarIsNullEmpty(value))
        return QVariant();
    // SQLite hands whole numbers over as 64-bit integers and others as REAL
    // (money in columns of numeric affinity comes as either): read them
    // straight rather than through Qt's general conversion (every row of a
    // list), to the same values.
    const int id = value.typeId();
    const auto whole = [&value] { return *static_cast<const qlonglong*>(value.constData()); };
    const auto real = [&value] { return *static_cast<const double*>(value.constData()); };
    switch (type) {
    case TqmFieldType::Currency:
    case TqmFieldType::BCD:
    case TqmFieldType::FMTBcd:
        if (id == QMetaType::Double)
            return QVariant::fromValue(TqmCurrency::FromDouble(real()));
        if (id == QMetaType::LongLong)
            return QVariant::fromValue(TqmCurrency::FromDouble(static_cast<double>(whole())));
        return QVariant::fromValue(VarToCurrency(value));
    case TqmFieldType::DateTime:
        return VarToDateTime1(value);
    case TqmFieldType::Date:
        return VarToDateTime1(value).date();
    case TqmFieldType::Integer:
    case TqmFieldType::Word:
        if (id == QMetaType::LongLong)
            return static_cast<int>(whole());
        return value.toInt();
    case TqmFieldType::Largeint:
        if (id == QMetaType::LongLong)
            return value;
        return value.toLongLong();
    case TqmFieldType::Float:
        if (id == QMetaType::Double)
            return value;
        if (id == QMetaType::LongLong)
            return static_cast<double>(whole());
        return value.toDouble();
    case TqmFieldType::Boolean:
        if (id == QMetaType::LongLong)
            return whole() != 0 ? 1 : 0;
        return VarToBoolean(value) ? 1 : 0;
    default:
        return value; // taken over, not copied: most columns are texts (ReadsAsIs)
    }
}

void TqmCheckSqlIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (!re.match(name).hasMatch())
        throw TqmException(QStringLiteral("表名或字段名 \"%1\" 无效").arg(name));
}

void TqmCheckDatabaseName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral(R"(^[\p{L}\p{N}_]+$)"));
    if (!re.match(name).hasMatch() || name.toUtf8().size() > 63)
        throw TqmException(
            QStringLiteral(
                "帐套数据库名称 \"%1\" 无效：只能由字母、汉字、数字和下划线组成，不超过63个字节")
                .arg(name));
}

QString TqmSqlDialect::QuoteIdentifier(const QString& name) const
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SqliteBookFile(const TqmDatabaseInfo& info)
{
    return QDir(info.SqliteBooksFolder()).filePath(info.DbName + QStringLiteral(".db"));
}

QString SqliteSequenceFile(const TqmDatabaseInfo& info)
{
    return QDir(info.SqliteBooksFolder()).filePath(info.DbName + QStringLiteral("_Seq.db"));
}

QString SqliteImageFile(const TqmDatabaseInfo& info)
{
    return QDir(info.SqliteBooksFolder()).filePath(info.DbName + QStringLiteral("_Dlv_Img.db"));
}

QVariant TqmSqlDialect::ToDb(const QVariant& value) const
{
    if (VarIsNullEmpty(value))
        return value;
    if (value.typeId() == qMetaTypeId<TqmCurrency>())
        return MoneyToDb(value.value<TqmCurrency>());
    switch (value.typeId()) {
    case QMetaType::QString:
        // The drivers bind a null QString as NULL: an empty text stays a text.
        return value.toString().isNull() ? QVariant(QStringLiteral("")) : value;
    case QMetaType::QDateTime:
        return DateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

int TqmSqliteBusyTimeoutMs(const TqmDatabaseInfo& info)
{
    return qMax(info.CommandTimeout, 5) * 1000;
}

QString TqmSqlDialect::TypePlaceholders(const QString& positional, const QList<qsizetype>& at,
                                        const QVariantList& values) const
{
    QString typed;
    qsizetype done = 0;
    for (qsizetype i = 0; i < at.size(); ++i) {
        const QString placeholder = PlaceholderFor(values.value(i));
        if (placeholder.size() == 1)
            continue;
        if (typed.isEmpty())
            typed.reserve(positional.size() + 32 * at.size());
        typed += QStringView(positional).mid(done, at[i] - done);
        typed += placeholder;
        done = at[i] + 1;
    }
    if (done == 0)
        return positional;
    typed += QStringView(positional).mid(done);
    return typed;
}

QString TqmConvertNamedPlaceholders(const QString& sql, QStringList* names, QList<qsizetype>* at)
{
    QString out;
    out.reserve(sql.size());
    const int n = static_cast<int>(sql.size());
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted text or identifier: copied as it is, doubled quotes included.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            int j = sql.indexOf('\n', i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            out += QStringLiteral("::");
            i += 2;
        } else if (c == ':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == '_')) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_'))
                ++j;
            names->append(sql.mid(i + 1, j - i - 1));
            if (at)
                at->append(out.size());
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// SQLite

namespace {

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

// The logs this thread's commits grew while their copy was deferred.
struct DeferredCheckpoints {
    bool deferring = false;
    std::vector<std::pair<sqlite3*, QByteArray>> due;
};
thread_local DeferredCheckpoints t_checkpoints;

// SQLite's own threshold for copying the log back (sqlite3_wal_autocheckpoint).
constexpr int kCheckpointPages = 1000;

// Replaces SQLite's automatic checkpoint on every book connection: the same
// copy, at the same size of the log, deferred while asked.
int walCommitted(void*, sqlite3* db, const char* schema, int pages)
{
    if (pages < kCheckpointPages)
        return SQLITE_OK;
    if (t_checkpoints.deferring) {
        const std::pair<sqlite3*, QByteArray> log{db, QByteArray(schema)};
        if (std::find(t_checkpoints.due.begin(), t_checkpoints.due.end(), log) ==
            t_checkpoints.due.end())
            t_checkpoints.due.push_back(log);
        return SQLITE_OK;
    }
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// SQLite's own wait for a book another connection writes sleeps in steps
// that grow to 100 ms: a till that arrives while a receipt's posting holds
// the book wakes long after the posting ended, and the station that posts
// again at once takes the book first, time after time. Waiting in steps of
// half a millisecond (two after a second), a writer gets in as soon as the
// book is free; the bound on the whole wait stays the book's busy timeout.
int waitForBook(void* timeoutMs, int count)
{
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        since = now;
    else if (now - since >= std::chrono::milliseconds(reinterpret_cast<intptr_t>(timeoutMs)))
        return 0;
    std::this_thread::sleep_for(now - since < std::chrono::seconds(1)
                                    ? std::chrono::microseconds(500)
                                    : std::chrono::microseconds(2000));
    return 1;
}

sqlite3_stmt* sqliteStatement(const QSqlQuery& query)
{
    const QVariant v = query.result()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3_stmt*") == 0)
        return *static_cast<sqlite3_stmt* const*>(v.constData());
    return nullptr;
}

QString sqliteText(sqlite3_value* v)
{
    const auto* text = sqlite3_value_text(v);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_value_bytes(v))
                : QString();
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// GetPinyin(text): the pinyin initials of a text, for the search columns.
void sqlGetPinyin(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, TqmSqlFunctions::Pinyin(sqliteText(argv[0])));
}

// NormalDocNo(text): a document number in the book's form (TqmNormalDocNo).
void sqlNormalDocNo(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, TqmNormalDocNo(sqliteText(argv[0])));
}

// The start times of the book's live business periods, read on the
// connection that runs the statement (so a period saved in the open
// transaction counts). A book without the table has no periods.
QList<QTime> sqliteBusinessTimes(sqlite3* db)
{
    QList<QTime> starts;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT StartTime FROM BusinessTime WHERE IsDelete = 0", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return starts;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 0) == SQLITE_NULL)
            continue;
        const auto* text = sqlite3_column_text(stmt, 0);
        try {
            const QDateTime start = VarToDateTime1(QString::fromUtf8(
                reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, 0)));
            if (start.isValid())
                starts.append(start.time());
        } catch (const TqmException&) {
            // A start that is no time cannot begin a period.
        }
    }
    sqlite3_finalize(stmt);
    return starts;
}

// GetBizTimeEndTime(time): the end of the business period that holds the time.
void sqlGetBizTimeEndTime(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // No exception may cross SQLite's C frames: a bad time is the statement's
    // error.
    try {
        const QDateTime t = VarToDateTime1(sqliteText(argv[0]));
        resultText(ctx, TqmSqlDialect::DateTimeText(TqmSqlFunctions::BizTimeEndTime(
                            t, sqliteBusinessTimes(sqlite3_context_db_handle(ctx)))));
    } catch (const TqmException& e) {
        const QByteArray message = e.message().toUtf8();
        sqlite3_result_error(ctx, message.constData(), static_cast<int>(message.size()));
    }
}

TqmFieldType sqliteDeclaredType(const char* declared)
{
    if (!declared)
        return TqmFieldType::Unknown;
    const QByteArray t = QByteArray(declared).toUpper();
    if (t.startsWith("NUMERIC") || t.startsWith("DECIMAL") || t.startsWith("MONEY"))
        return TqmFieldType::Currency;
    if (t.startsWith("TIMESTAMP") || t.startsWith("DATETIME"))
        return TqmFieldType::DateTime;
    if (t == "DATE")
        return TqmFieldType::Date;
    if (t == "BIGINT")
        return TqmFieldType::Largeint;
    if (t.contains("INT"))
        return TqmFieldType::Integer;
    if (t.startsWith("REAL") || t.startsWith("DOUBLE") || t.startsWith("FLOAT"))
        return TqmFieldType::Float;
    if (t.startsWith("BLOB") || t.startsWith("BYTEA"))
        return TqmFieldType::Blob;
    return TqmFieldType::String;
}

// The three files of a SQLite book of that name.
QStringList bookFiles(const TqmDatabaseInfo& info, const QString& name)
{
    TqmDatabaseInfo book = info;
    book.DbName = name;
    return {SqliteBookFile(book), SqliteSequenceFile(book), SqliteImageFile(book)};
}

class SQLiteDialect final : public TqmSqlDialect {
public:
    TqmDbEngine Engine() const override { return TqmDbEngine::SQLite; }
    QString DriverName() const override { return QStringLiteral("QSQLITE"); }

    void Configure(QSqlDatabase& db, const TqmDatabaseInfo& info, TqmConnectionKind kind,
                   bool createIfMissing) const override
    {
        const int busyMs = TqmSqliteBusyTimeoutMs(info);
        if (kind == TqmConnectionKind::Server) {
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
            return;
        }
        // A replace of the book's files that a killed restore left half
        // done is finished before any of them is read.
        TqmBookCopy::SettleReplace(info);
        const QString path =
            kind == TqmConnectionKind::Sequence ? SqliteSequenceFile(info) : SqliteBookFile(info);
        QUrl url = QUrl::fromLocalFile(path);
        if (kind == TqmConnectionKind::Probe)
            url.setQuery(QStringLiteral("mode=ro"));
        else
            url.setQuery(createIfMissing ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    }

    void AfterOpen(QSqlDatabase& db, const TqmDatabaseInfo& info,
                   TqmConnectionKind kind) const override
    {
        if (kind == TqmConnectionKind::Server) {
            if (!QDir(info.SqliteBooksFolder()).exists())
                throw TqmException(
                    QStringLiteral("帐套目录不存在：%1").arg(info.SqliteBooksFolder()));
            return;
        }
        if (kind == TqmConnectionKind::Probe)
            return;
        QSqlQuery q(db);
        // WAL lets readers go on while one station writes; FULL sync keeps a
        // committed bill through a power cut.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // A book of millions of bill lines: SQLite's own 2 MB page cache
        // holds not even the indexes a month report walks, so every report
        // reads them from the file again. 64 MB a connection keeps the hot
        // indexes and tables in memory; the sorts and groupings of the
        // reports run in memory too rather than in temporary files.
        q.exec(QStringLiteral("PRAGMA main.cache_size=-65536"));
        q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
        if (kind == TqmConnectionKind::Book) {
            // The book's pictures live in a file beside it, reached as "img".
            QUrl image = QUrl::fromLocalFile(SqliteImageFile(info));
            image.setQuery(QStringLiteral("mode=rwc"));
            if (!q.exec(QStringLiteral("ATTACH DATABASE '%1' AS img")
                            .arg(image.toString(QUrl::FullyEncoded).replace('\'', "''"))))
                throw TqmException(q.lastError().text());
            q.exec(QStringLiteral("PRAGMA img.journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA img.synchronous=FULL"));
        }
        sqlite3* handle = sqliteHandle(db);
        if (!handle)
            return;
        sqlite3_wal_hook(handle, walCommitted, nullptr);
        if (const int busyMs = TqmSqliteBusyTimeoutMs(info); busyMs > 0)
            sqlite3_busy_handler(handle, waitForBook,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(busyMs)));
        // A pure function of its text: the book's triggers call it even
        // where schemas are not trusted (while a backup's files are attached).
        sqlite3_create_function_v2(handle, "GetPinyin", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   sqlGetPinyin, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(handle, "NormalDocNo", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   sqlNormalDocNo, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(handle, "GetBizTimeEndTime", 1, SQLITE_UTF8, nullptr,
                                   sqlGetBizTimeEndTime, nullptr, nullptr, nullptr);
        TqmBookGuard::RegisterSqlite(handle, false);
    }

    void SetSchemaWork(const QSqlDatabase& db, bool on) const override
    {
        if (sqlite3* handle = sqliteHandle(db))
            TqmBookGuard::RegisterSqlite(handle, on);
    }

    qint64 SchemaVersion(const QSqlDatabase& db) const override
    {
        sqlite3* handle = sqliteHandle(db);
        sqlite3_stmt* stmt = nullptr;
        qint64 version = -1;
        if (handle &&
            sqlite3_prepare_v2(handle, "PRAGMA main.schema_version", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return version;
    }
    void ReloadSchema(const QSqlDatabase& db) const override
    {
        // A statement that reads the schema checks its version when it runs
        // and loads the new one.
        if (sqlite3* handle = sqliteHandle(db))
            sqlite3_exec(handle, "SELECT 1 FROM main.sqlite_master LIMIT 1", nullptr, nullptr,
                         nullptr);
    }
    bool IsSchemaChangedError(const QSqlError& error) const override
    {
        // SQLITE_SCHEMA: the statement could not be prepared again in time.
        return error.nativeErrorCode() == QLatin1String("17");
    }

    QString BeginTransactionSql() const override
    {
        // Every writer takes the file's write lock at the start, so two
        // stations never both read a row version and then both write.
        return QStringLiteral("BEGIN IMMEDIATE");
    }
    // A deferred transaction takes its snapshot of the log at its first
    // read; writers go on beside it.
    QString BeginReadSql() const override { return QStringLiteral("BEGIN DEFERRED"); }
    QString RowLockSuffix() const override { return QString(); }
    // LIKE already ignores the case of Latin letters here.
    QString CaseInsensitiveLike() const override { return QStringLiteral("Like"); }
    // Date-times are stored as "yyyy-MM-dd HH:mm:ss.zzz" text.
    QString DateTextSql(const QString& expr) const override
    {
        return QStringLiteral("substr(%1,1,10)").arg(expr);
    }
    QString DateTimeTextSql(const QString& expr) const override
    {
        return QStringLiteral("substr(%1,1,19)").arg(expr);
    }
    QString InSubquery(const QString& column, const QString& subquery) const override
    {
        return QStringLiteral("%1 IN (%2)").arg(column, subquery);
    }
    QString JoinRowByRow(const QString& table, const QString& alias,
                         const QString& condition) const override
    {
        // SQLite keeps the tables of a CROSS JOIN in their written order.
        return QStringLiteral(" CROSS JOIN %1 %2 ON %3").arg(table, alias, condition);
    }
    QString FastSortTerms(const QString&, const QString&) const override
    {
        // A NOCASE text compares without lowering a copy.
        return {};
    }

    QString MinutesBetweenSql(const QString& from, const QString& to) const override
    {
        // Date-times are stored as text: cut them to the minute first.
        return QStringLiteral("((CAST(strftime('%s', substr(%2, 1, 16)) AS INTEGER)"
                              " - CAST(strftime('%s', substr(%1, 1, 16)) AS INTEGER)) / 60)")
            .arg(from, to);
    }

    QString TableColumnsSql() const override
    {
        return QStringLiteral("SELECT name FROM pragma_table_info(:Table, :Schema)");
    }

    QString TextColumnLengthsSql() const override
    {
        return QStringLiteral("SELECT name, type FROM pragma_table_info(:Table, :Schema)");
    }

    QString TablesWithColumnSql() const override
    {
        return QStringLiteral("SELECT m.name FROM main.sqlite_master m"
                              " WHERE m.type = 'table' AND EXISTS (SELECT 1 FROM"
                              " pragma_table_info(m.name, 'main') c"
                              " WHERE lower(c.name) = lower(:Column))"
                              " ORDER BY m.name");
    }

    QString OriginalValueCondition(const QString& column, TqmFieldType type, const QString& param,
                                   bool originalIsNull) const override
    {
        if (originalIsNull)
            return column + QStringLiteral(" IS NULL");
        switch (type) {
        case TqmFieldType::Currency:
        case TqmFieldType::BCD:
        case TqmFieldType::FMTBcd:
        case TqmFieldType::Float:
            // REAL keeps the nearest binary value of an amount: compare within
            // half of the last decimal the book keeps.
            return QStringLiteral("abs(%1 - :%2) < 0.00005").arg(column, param);
        case TqmFieldType::DateTime:
        case TqmFieldType::Date:
            // The same time may be stored with or without its milliseconds.
            return QStringLiteral("julianday(%1) = julianday(:%2)").arg(column, param);
        default:
            return QStringLiteral("%1 = :%2").arg(column, param);
        }
    }

    QString TranslateScript(const QString& script) const override
    {
        static const QList<QPair<QRegularExpression, QString>> rules = {
            {QRegularExpression(QStringLiteral(R"(\bCITEXT\b)"),
                                QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("TEXT COLLATE NOCASE")},
            {QRegularExpression(QStringLiteral(R"(\bBYTEA\b)"),
                                QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("BLOB")},
            {QRegularExpression(QStringLiteral(R"(\bDOUBLE PRECISION\b)"),
                                QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("REAL")},
        };
        QString s = script;
        for (const auto& [re, replacement] : rules)
            s.replace(re, replacement);
        return s;
    }

    bool ExecScript(const QSqlDatabase& db, const QString& script, QString* error) const override
    {
        sqlite3* handle = sqliteHandle(db);
        if (!handle) {
            *error = QStringLiteral("no SQLite connection");
            return false;
        }
        char* message = nullptr;
        const int rc = sqlite3_exec(handle, TranslateScript(script).toUtf8().constData(), nullptr,
                                    nullptr, &message);
        if (rc != SQLITE_OK) {
            *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    QStringList ListDatabases(const QSqlDatabase&, const TqmDatabaseInfo& info) const override
    {
        // Every database file: a book's sequence and picture files have no
        // Version table, so the look at each one passes them over.
        QStringList names;
        // A book whose replace a killed restore left half done is listed
        // once it is whole again.
        TqmBookCopy::SettleReplaces(info);
        const QDir folder(info.SqliteBooksFolder());
        for (const QString& file :
             folder.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
            if (!TqmBookCopy::IsScratchName(file))
                names.append(file.chopped(3));
        return names;
    }

    bool ServerIsLocal(const QSqlDatabase&) const override { return true; }

    bool DatabaseExists(const QSqlDatabase&, const TqmDatabaseInfo& info,
                        const QString& name) const override
    {
        // A name whose sequence or picture file is left over is taken too: a
        // new book must never pick up another one's files.
        if (QFileInfo::exists(TqmBookCopy::SqliteReplaceJournal(info, name)))
            return true;
        const QDir folder(info.SqliteBooksFolder());
        const QStringList taken = bookFiles(info, name);
        for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden))
            for (const QString& path : taken)
                if (file.compare(QFileInfo(path).fileName(), Qt::CaseInsensitive) == 0)
                    return true;
        return false;
    }

    QStringList DatabaseFiles(const TqmDatabaseInfo& info, const QString& name) const override
    {
        QStringList files;
        for (const QString& path : bookFiles(info, name))
            if (QFileInfo::exists(path))
                files.append(path);
        return files;
    }

    int OtherConnections(const QSqlDatabase&, const QString&) const override { return 0; }

    void DropDatabase(const QSqlDatabase&, const TqmDatabaseInfo& info, const QString& name,
                      bool) const override
    {
        // A station's saves would be acknowledged into deleted files.
        const QStringList others = TqmBookRun::SqliteOtherHolders(bookFiles(info, name));
        if (!others.isEmpty())
            throw TqmException(QStringLiteral("帐套 \"%1\" 正在被其他 %2，请先关闭这些程序后再删除")
                                   .arg(name, TqmBookRun::OtherProgramsText(others)));
        // The write-ahead logs go with their files: left behind, they would
        // be read into a later book of the same name.
        for (const QString& path : bookFiles(info, name))
            for (const QString& file :
                 {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
                if (QFileInfo::exists(file) && !QFile::remove(file))
                    throw TqmException(
                        QStringLiteral("不能删除帐套文件 %1").arg(QDir::toNativeSeparators(file)));
    }

    QString CopyIntoFileSql(const QString& schema) const override
    {
        TqmCheckSqlIdentifier(schema);
        return QStringLiteral("VACUUM %1 INTO :File").arg(schema);
    }

    QList<TqmFieldType> ColumnTypes(const QSqlQuery& query, const QSqlRecord& rec) const override
    {
        QList<TqmFieldType> types;
        sqlite3_stmt* stmt = sqliteStatement(query);
        for (int i = 0; i < rec.count(); ++i)
            types.append(stmt ? sqliteDeclaredType(sqlite3_column_decltype(stmt, i))
                              : TqmFieldType::Unknown);
        return types;
    }

    QStringList ColumnNames(const QSqlRecord& record, const QString&) const override
    {
        QStringList names;
        for (int i = 0; i < record.count(); ++i)
            names.append(record.fieldName(i));
        return names;
    }

    void PrepareForRead(QSqlQuery& query) const override { query.setForwardOnly(true); }

    QVariant MoneyToDb(const TqmCurrency& money) const override
    {
        // REAL holds every four-decimal amount a restaurant meets exactly enough
        // to come back as the same ten-thousandth.
        return money.ToDouble();
    }

    // SQLite keeps the type each value is bound with, whatever the statement.
    QString PlaceholderFor(const QVariant&) const override { return QStringLiteral("?"); }
};

// ---------------------------------------------------------------------------
// PostgreSQL

// Type OIDs of the PostgreSQL catalogue that the book's columns use.
enum PgType : int {
    PgBool = 16,
    PgBytea = 17,
    PgInt8 = 20,
    PgInt2 = 21,
    PgInt4 = 23,
    PgFloat4 = 700,
    PgFloat8 = 701,
    PgDate = 1082,
    PgTime = 1083,
    PgTimestamp = 1114,
    PgTimestampTz = 1184,
    PgNumeric = 1700,
};

// A count from the server with one text bound.
int pgCount(const QSqlDatabase& db, const QString& sql, const QString& value)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(value);
    if (!q.exec() || !q.next())
        throw TqmSessionException(
            TqmSessionException::ErrorQuery,
            QStringLiteral("执行查询 [%1] 出错,错误信息：%2").arg(sql, q.lastError().text()));
    return q.value(0).toInt();
}

class PostgreSQLDialect final : public TqmSqlDialect {
public:
    TqmDbEngine Engine() const override { return TqmDbEngine::PostgreSQL; }
    QString DriverName() const override { return QStringLiteral("QPSQL"); }

    void Configure(QSqlDatabase& db, const TqmDatabaseInfo& info, TqmConnectionKind kind,
                   bool) const override
    {
        db.setHostName(info.Server);
        bool ok = false;
        const int port = info.Port.trimmed().toInt(&ok);
        db.setPort(ok && port > 0 ? port : 5432);
        db.setUserName(info.UserID);
        db.setPassword(info.Password);
        db.setDatabaseName(kind == TqmConnectionKind::Server || info.DbName.isEmpty()
                               ? QStringLiteral("postgres")
                               : info.DbName);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=%2")
                                 .arg(qMax(info.ConnectionTimeout, 1))
                                 .arg(serverProgramName()));
    }

    void AfterOpen(QSqlDatabase& db, const TqmDatabaseInfo& info, TqmConnectionKind) const override
    {
        QSqlQuery q(db);
        // One round trip. The program's version is what the book's guard
        // compares with the book's (TqmBookGuard); a program that gives none
        // (an older one) cannot write to a guarded book.
        q.exec(QStringLiteral("SET client_min_messages = warning;"
                              " SET statement_timeout = %1;"
                              " SET qm.program = '%2'")
                   .arg(qMax(info.CommandTimeout, 0) * 1000)
                   .arg(TqmSchema::ProgramVersion()));
    }

    void SetSchemaWork(const QSqlDatabase& db, bool on) const override
    {
        QSqlQuery q(db);
        q.exec(on ? QStringLiteral("SELECT set_config('qm.upgrade', 'on', false)")
                  : QStringLiteral("SELECT set_config('qm.upgrade', '', false)"));
    }

    QString BeginTransactionSql() const override { return QStringLiteral("BEGIN"); }
    QString BeginReadSql() const override
    {
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    QString RowLockSuffix() const override { return QStringLiteral(" FOR UPDATE"); }
    QString CaseInsensitiveLike() const override { return QStringLiteral("ILIKE"); }
    QString DateTextSql(const QString& expr) const override
    {
        return QStringLiteral("to_char(%1,'YYYY-MM-DD')").arg(expr);
    }
    QString DateTimeTextSql(const QString& expr) const override
    {
        return QStringLiteral("to_char(%1,'YYYY-MM-DD HH24:MI:SS')").arg(expr);
    }
    QString InSubquery(const QString& column, const QString& subquery) const override
    {
        return QStringLiteral("%1 = ANY(ARRAY(%2))").arg(column, subquery);
    }
    QString JoinRowByRow(const QString& table, const QString& alias,
                         const QString& condition) const override
    {
        // A subquery with an OFFSET is never merged into the query around
        // it: it stays a lookup for each row before it.
        return QStringLiteral(" CROSS JOIN LATERAL (SELECT * FROM %1 %2 WHERE %3 OFFSET 0) %2")
            .arg(table, alias, condition);
    }
    QString FastSortTerms(const QString& expression, const QString& direction) const override
    {
        // CITEXT compares the lowered texts by the database's collation: so
        // do the lowered copies, and values that lower alike stay ties for
        // the terms after, as CITEXT leaves them. Any other type sorts by its
        // own value in the second term (the first being null throughout).
        return QStringLiteral("CASE WHEN pg_typeof(%1) = 'citext'::regtype"
                              " THEN lower(CAST(%1 AS TEXT)) END%2,"
                              " CASE WHEN pg_typeof(%1) <> 'citext'::regtype THEN %1 END%2")
            .arg(expression, direction);
    }

    QString MinutesBetweenSql(const QString& from, const QString& to) const override
    {
        return QStringLiteral(
                   "CAST((EXTRACT(EPOCH FROM date_trunc('minute', CAST(%2 AS TIMESTAMP)))"
                   " - EXTRACT(EPOCH FROM date_trunc('minute', CAST(%1 AS TIMESTAMP)))) / 60"
                   " AS INTEGER)")
            .arg(from, to);
    }

    QString TableColumnsSql() const override
    {
        // Unquoted names are kept in lower case by PostgreSQL.
        return QStringLiteral("SELECT column_name FROM information_schema.columns"
                              " WHERE table_schema = COALESCE(:Schema, current_schema())"
                              " AND table_name = lower(:Table) ORDER BY ordinal_position");
    }

    QString TablesWithColumnSql() const override
    {
        return QStringLiteral("SELECT c.table_name FROM information_schema.columns c"
                              " JOIN information_schema.tables t"
                              " ON t.table_schema = c.table_schema"
                              " AND t.table_name = c.table_name"
                              " WHERE c.table_schema = current_schema()"
                              " AND t.table_type = 'BASE TABLE'"
                              " AND c.column_name = lower(:Column) ORDER BY c.table_name");
    }

    QString TextColumnLengthsSql() const override
    {
        return QStringLiteral("SELECT column_name, character_maximum_length"
                              " FROM information_schema.columns"
                              " WHERE table_schema = COALESCE(:Schema, current_schema())"
                              " AND table_name = lower(:Table)");
    }

    QString OriginalValueCondition(const QString& column, TqmFieldType, const QString& param,
                                   bool originalIsNull) const override
    {
        if (originalIsNull)
            return column + QStringLiteral(" IS NULL");
        return QStringLiteral("%1 = :%2").arg(column, param);
    }
    qint64 SchemaVersion(const QSqlDatabase&) const override { return -1; }
    void ReloadSchema(const QSqlDatabase&) const override {}
    bool IsSchemaChangedError(const QSqlError& error) const override
    {
        return error.nativeErrorCode() == QLatin1String("0A000");
    }
    QString TranslateScript(const QString& script) const override { return script; }

    bool ExecScript(const QSqlDatabase& db, const QString& script, QString* error) const override
    {
        QSqlQuery q(db);
        if (q.exec(script))
            return true;
        *error = q.lastError().text();
        return false;
    }

    QStringList ListDatabases(const QSqlDatabase& db, const TqmDatabaseInfo&) const override
    {
        // Not the restores' scratch databases, marked as such from their
        // making (a killed restore leaves its own until the next sweep).
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                        "SELECT d.datname FROM pg_database d"
                        " WHERE d.datallowconn AND NOT d.datistemplate AND d.datname <> 'postgres'"
                        " AND NOT EXISTS (SELECT 1 FROM pg_shdescription c WHERE c.objoid = d.oid"
                        " AND c.classoid = 'pg_database'::regclass AND c.description = '%1')"
                        " ORDER BY d.datname")
                        .arg(TqmBookRun::ScratchMark)))
            throw TqmSessionException(TqmSessionException::ErrorQuery,
                                      QStringLiteral("执行查询 [pg_database] 出错,错误信息：%1")
                                          .arg(q.lastError().text()));
        QStringList names;
        while (q.next())
            if (!TqmBookCopy::IsScratchName(q.value(0).toString()))
                names.append(q.value(0).toString());
        return names;
    }

    bool ServerIsLocal(const QSqlDatabase& db) const override
    {
        // The address the server answered on; none when the connection runs
        // through a local socket.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT host(inet_server_addr()), pg_backend_pid()")) ||
            !q.next())
            throw TqmSessionException(
                TqmSessionException::ErrorQuery,
                QStringLiteral("执行查询 [inet_server_addr] 出错,错误信息：%1")
                    .arg(q.lastError().text()));
        if (!q.isNull(0)) {
            const QHostAddress server(q.value(0).toString());
            bool local = server.isLoopback();
            for (const QHostAddress& own : QNetworkInterface::allAddresses())
                local = local || own.isEqual(server, QHostAddress::TolerantConversion);
            if (!local)
                return false;
        }
        // An address of this machine may still lead elsewhere (a tunnel): the
        // server process serving this connection must run here.
        const QString program = QFileInfo(GetProcessFileName(q.value(1).toLongLong())).fileName();
        return program.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive);
    }

    bool DatabaseExists(const QSqlDatabase& db, const TqmDatabaseInfo&,
                        const QString& name) const override
    {
        // Two names that differ only in letter case would be two databases
        // here but one book name to the user.
        return pgCount(db,
                       QStringLiteral(
                           "SELECT COUNT(*) FROM pg_database WHERE lower(datname) = lower(?)"),
                       name) > 0;
    }

    QStringList DatabaseFiles(const TqmDatabaseInfo& info, const QString& name) const override
    {
        // The server keeps the files; the book is the database there.
        return {QStringLiteral("%1:%2/%3").arg(info.Server, info.Port, name)};
    }

    int OtherConnections(const QSqlDatabase& db, const QString& name) const override
    {
        // A connection its client has just closed keeps its server process
        // for a moment (this program's own, closed a step before, included):
        // like the server's own DROP DATABASE, give those a moment to leave
        // before counting them as stations still working in the book.
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity"
                                           " WHERE datname = ? AND pid <> pg_backend_pid()");
        QDeadlineTimer settle(2000);
        int others = pgCount(db, sql, name);
        while (others > 0 && !settle.hasExpired()) {
            QThread::msleep(50);
            others = pgCount(db, sql, name);
        }
        return others;
    }

    void DropDatabase(const QSqlDatabase& db, const TqmDatabaseInfo&, const QString& name,
                      bool endOtherSessions) const override
    {
        TqmCheckDatabaseName(name);
        if (!endOtherSessions) {
            const int others = OtherConnections(db, name);
            if (others > 0)
                throw TqmException(QStringLiteral("帐套数据库 \"%1\" 正在被其他 %2 个连接使用，"
                                                  "确认断开这些连接后才能删除")
                                       .arg(name)
                                       .arg(others));
        }
        QSqlQuery q(db);
        const QString sql =
            QStringLiteral("DROP DATABASE %1%2")
                .arg(QuoteIdentifier(name),
                     endOtherSessions ? QStringLiteral(" WITH (FORCE)") : QString());
        if (!q.exec(sql))
            throw TqmSessionException(TqmSessionException::ErrorExcuete,
                                      QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2")
                                          .arg(sql, q.lastError().text()));
    }

    QString CopyIntoFileSql(const QString&) const override { return QString(); }

    QList<TqmFieldType> ColumnTypes(const QSqlQuery&, const QSqlRecord& rec) const override
    {
        QList<TqmFieldType> types;
        for (int i = 0; i < rec.count(); ++i) {
            switch (rec.field(i).typeID()) {
            case PgBool:
                types.append(TqmFieldType::Boolean);
                break;
            case PgBytea:
                types.append(TqmFieldType::Blob);
                break;
            case PgInt8:
                types.append(TqmFieldType::Largeint);
                break;
            case PgInt2:
            case PgInt4:
                types.append(TqmFieldType::Integer);
                break;
            case PgFloat4:
            case PgFloat8:
                types.append(TqmFieldType::Float);
                break;
            case PgDate:
                types.append(TqmFieldType::Date);
                break;
            case PgTime:
                types.append(TqmFieldType::Time);
                break;
            case PgTimestamp:
            case PgTimestampTz:
                types.append(TqmFieldType::DateTime);
                break;
            case PgNumeric:
                types.append(TqmFieldType::Currency);
                break;
            default:
                types.append(TqmFieldType::String);
                break;
            }
        }
        return types;
    }

    QStringList ColumnNames(const QSqlRecord& record, const QString& sql) const override
    {
        QStringList names;
        for (int i = 0; i < record.count(); ++i)
            names.append(record.fieldName(i));
        return CanonicalNames(names, sql);
    }

    void PrepareForRead(QSqlQuery& query) const override
    {
        query.setForwardOnly(true);
        // NUMERIC as text, so money arrives exact.
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    }

    QVariant MoneyToDb(const TqmCurrency& money) const override
    {
        return money.ToString(); // NUMERIC takes the exact decimal text
    }

    // Qt's driver prepares a statement with the types the server guesses
    // for its placeholders from where they stand, and then hands it the
    // values as literals that the server turns into those types: a quantity
    // of 1.5 bound into "CASE ... THEN ? ELSE 0 END", "COALESCE(?, 0)" or
    // "? * 1" became the integer 2, and money (bound as its exact text)
    // was refused there. So a figure states its type in the statement
    // itself. A whole number within 32 bits arrives exactly as whatever
    // the statement makes of it, or is refused; a larger one is a BIGINT,
    // which an INTEGER guessed from "COALESCE(?, 0)" would refuse.
    QString PlaceholderFor(const QVariant& value) const override
    {
        static const QString plain = QStringLiteral("?");
        static const QString numeric = QStringLiteral("CAST(? AS NUMERIC)");
        static const QString bigint = QStringLiteral("CAST(? AS BIGINT)");
        const int type = value.typeId();
        if (type == qMetaTypeId<TqmCurrency>())
            return numeric;
        switch (type) {
        case QMetaType::Double:
        case QMetaType::Float:
            return numeric;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            constexpr qint64 least = std::numeric_limits<qint32>::min();
            constexpr qint64 most = std::numeric_limits<qint32>::max();
            const bool small = type == QMetaType::ULongLong
                                   ? value.toULongLong() <= quint64(most)
                                   : value.toLongLong() >= least && value.toLongLong() <= most;
            return value.isNull() || small ? plain : bigint;
        }
        default:
            return plain;
        }
    }
};

} // namespace

const TqmSqlDialect& TqmSqlDialect::For(TqmDbEngine engine)
{
    static const SQLiteDialect sqlite;
    static const PostgreSQLDialect postgres;
    return engine == TqmDbEngine::PostgreSQL ? static_cast<const TqmSqlDialect&>(postgres)
                                             : static_cast<const TqmSqlDialect&>(sqlite);
}

// ---------------------------------------------------------------------------
// Lost connections

namespace {

PGconn* pgConnection(const QSqlDatabase& db)
{
    // Qt names the handle's type by libpq's struct (PGconn is a typedef).
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

} // namespace

int PgBackendProcess(const QSqlDatabase& db)
{
    PGconn* pg = pgConnection(db);
    return pg && PQstatus(pg) == CONNECTION_OK ? PQbackendPID(pg) : 0;
}

bool PgConnectionLost(const QSqlDatabase& db)
{
    PGconn* pg = pgConnection(db);
    if (!pg || PQstatus(pg) == CONNECTION_BAD)
        return true;
    const int socket = PQsocket(pg);
    if (socket < 0)
        return true;
    const auto readable = [socket] {
        pollfd wait{socket, POLLIN, 0};
        return ::poll(&wait, 1, 0) != 0;
    };
    // An idle connection hears nothing from its server (notices below
    // warnings are off, and no session listens for notifications) but
    // its farewell: a server that shuts down or restarts ends every
    // connection with an error and closes it. Anything to read, or a
    // closed socket, means lost; left to the next statement, that
    // statement would fail for it.
    if (PQtransactionStatus(pg) == PQTRANS_IDLE)
        return readable();
    // Qt's driver leaves the last result of a read pending until the
    // next statement, and a caller may be walking rows: libpq takes in
    // what waits (for it to hand on later), and says whether the server
    // closed the connection; an error and then the end take two reads.
    for (int i = 0; i < 2 && readable(); ++i)
        if (!PQconsumeInput(pg))
            break;
    return PQstatus(pg) == CONNECTION_BAD;
}

void TqmSqliteDeferCheckpoints(bool defer)
{
    t_checkpoints.deferring = defer;
}

void TqmSqliteRunDeferredCheckpoints()
{
    std::vector<std::pair<sqlite3*, QByteArray>> due;
    due.swap(t_checkpoints.due);
    for (const auto& [db, schema] : due)
        sqlite3_wal_checkpoint_v2(db, schema.constData(), SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
}
