#include "qmSession.h"

#include "qmAppEnv.h"
#include "qmBookGuard.h"
#include "qmBookIdentity.h"
#include "qmBookLink.h"
#include "qmSchema.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// ---- the registry

QMutex g_registryLock;
TqmSession::DatabaseInfoSource g_defaultSource = nullptr;
// Raised by FreeAllSession: a thread whose sessions are older replaces them.
std::atomic<quint64> g_generation{1};
std::atomic<quint64> g_connectionCounter{0};

// The server processes of this program's open PostgreSQL connections, with
// the server each runs on.
struct TOwnServerProcess {
    TqmDatabaseInfo Server;
    int Process = 0;
};
QMutex g_ownProcessesLock;
QList<TOwnServerProcess> g_ownProcesses;

void forgetServerProcess(int process)
{
    if (process == 0)
        return;
    QMutexLocker lock(&g_ownProcessesLock);
    for (qsizetype i = 0; i < g_ownProcesses.size(); ++i)
        if (g_ownProcesses[i].Process == process) {
            g_ownProcesses.removeAt(i);
            return;
        }
}

struct ThreadSessions {
    std::unique_ptr<TqmSession> book;
    std::unique_ptr<TqmSession> sequence;
    quint64 generation = 0;
    // Sessions of an earlier book: closed, but kept until the thread frees its
    // sessions, so a pointer a caller still holds fails cleanly instead of
    // pointing at freed memory.
    std::vector<std::unique_ptr<TqmSession>> retired;

    ~ThreadSessions() { Free(); }
    void Free()
    {
        retired.clear();
        sequence.reset();
        book.reset();
    }
    // Retires the sessions of an earlier generation, unless the thread is in
    // the middle of a transaction on them: that one ends on the old book.
    // A session whose connection was lost is retired alone, once no
    // transaction is open on it; one that is, fails on its own and is
    // rolled back by its owner, never continued on another connection.
    void RetireIfStale()
    {
        const quint64 current = g_generation.load();
        if (generation != current) {
            if ((book && book->InTransaction()) || (sequence && sequence->InTransaction()))
                return;
            for (auto* s : {&book, &sequence})
                retire(*s);
            generation = current;
            return;
        }
        for (auto* s : {&book, &sequence})
            if (*s && !(*s)->InTransaction() && SessionConnectionLost(**s))
                retire(*s);
    }
    void retire(std::unique_ptr<TqmSession>& session)
    {
        if (!session)
            return;
        session->Close();
        retired.push_back(std::move(session));
    }
};

thread_local ThreadSessions t_sessions;

// ---- the cache of reserved ID blocks, shared by all threads

// The block IDs are taken from and the block reserved after it. The next
// block is reserved once half of this one is gone, outside the lock, so that
// the threads taking IDs meanwhile do not wait for the book: with many
// workers saving at once, waiting for every refill under the lock made each
// of them wait for a round trip to the server.
struct SequenceBlock {
    qint64 currentValue = 0;
    int batCount = 0;
    qint64 nextValue = 0;
    int nextCount = 0;
    // A thread is reserving a block for this entity.
    bool refilling = false;
    // How many IDs the next reservation takes: doubled, up to a limit,
    // whenever a thread found the IDs gone before the next block came, so
    // that a burst of saves meets the book once per block and not per few
    // IDs.
    int reserveSize = TqmSession::kSequenceBlockSize;
};

constexpr int kMaxSequenceReserve = 32 * TqmSession::kSequenceBlockSize;

QMutex g_sequenceLock;
QWaitCondition g_sequenceRefilled;
// The blocks (by cache key) whose reservation ahead waits for the end of
// this thread's transaction.
thread_local QSet<QString> t_refillsQueued;
QHash<QString, SequenceBlock> g_sequenceCache;

QString bookKey(const TqmDatabaseInfo& info)
{
    if (info.Engine == TqmDbEngine::SQLite)
        return QStringLiteral("sqlite:") + QDir::cleanPath(SqliteSequenceFile(info));
    return QStringLiteral("pg:%1:%2/%3").arg(info.Server, info.Port, info.DbName.toLower());
}

QString driverMessage(const QSqlError& e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing

TqmSession::TqmSession(const TqmDatabaseInfo& info, TqmConnectionKind kind, bool createIfMissing)
    : m_info(info)
    , m_kind(kind)
    , m_dialect(&TqmSqlDialect::For(info.Engine))
{
    m_connectionName = QStringLiteral("qm_%1_%2")
                           .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                           .arg(++g_connectionCounter);
    m_db = QSqlDatabase::addDatabase(m_dialect->DriverName(), m_connectionName);
    m_dialect->Configure(m_db, m_info, kind, createIfMissing);
    QString error;
    if (!m_db.open()) {
        error = driverMessage(m_db.lastError());
    } else {
        try {
            m_dialect->AfterOpen(m_db, m_info, kind);
        } catch (const TqmException& e) {
            error = e.message();
        }
    }
    if (error.isEmpty() && m_dialect->Engine() == TqmDbEngine::PostgreSQL) {
        m_serverProcess = PgBackendProcess(m_db);
        if (m_serverProcess != 0) {
            QMutexLocker lock(&g_ownProcessesLock);
            g_ownProcesses.append({m_info, m_serverProcess});
        }
    }
    if (!error.isEmpty()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw TqmSessionException(TqmSessionException::NotOpen,
                                  QStringLiteral("数据库连接出错：%1; 错误信息：%2")
                                      .arg(m_info.getConnectionString(), error),
                                  error);
    }
}

void TqmSession::SetSchemaWork(bool on)
{
    if (on == m_schemaWork)
        return;
    m_schemaWork = on;
    if (m_db.isOpen())
        m_dialect->SetSchemaWork(m_db, on);
    if (m_sequence)
        m_sequence->SetSchemaWork(on);
}

void TqmSession::Close()
{
    m_adhoc.reset();
    m_statements.clear();
    m_db.close();
    forgetServerProcess(std::exchange(m_serverProcess, 0));
}

QList<int> TqmSession::OwnServerProcesses(const TqmDatabaseInfo& server)
{
    QList<int> processes;
    if (server.Engine != TqmDbEngine::PostgreSQL)
        return processes;
    QMutexLocker lock(&g_ownProcessesLock);
    for (const TOwnServerProcess& own : std::as_const(g_ownProcesses))
        if (own.Server.SamePlace(server))
            processes.append(own.Process);
    return processes;
}

bool SessionConnectionLost(const TqmSession& session)
{
    const QSqlDatabase db = session.Database();
    if (!db.isOpen())
        return true;
    return session.Dialect().Engine() == TqmDbEngine::PostgreSQL && PgConnectionLost(db);
}

TqmSession::~TqmSession()
{
    m_sequence.reset();
    m_adhoc.reset();
    m_statements.clear();
    if (m_inTransaction && m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    leaveWriterQueue();
    m_db.close();
    forgetServerProcess(m_serverProcess);
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// ---------------------------------------------------------------------------
// The registry

void TqmSession::SetDefaultDatabaseInfoSource(DatabaseInfoSource source)
{
    QMutexLocker lock(&g_registryLock);
    g_defaultSource = source;
}

TqmDatabaseInfo TqmSession::DefaultDatabaseInfo()
{
    {
        QMutexLocker lock(&g_registryLock);
        if (g_defaultSource)
            return g_defaultSource();
    }
    return TqmAppEnv::getAppEnv()->DefaultDatabaseInfo;
}

TqmSession* TqmSession::GetSession()
{
    ThreadSessions& t = t_sessions;
    t.RetireIfStale();
    if (!t.book) {
        auto book = std::make_unique<TqmSession>(DefaultDatabaseInfo());
        // A program works only in a book of its own version, and looks again
        // whenever it opens its connection anew (after a lost one, another
        // book chosen). A copy of a book found at another place than its
        // identity was made at takes one of its own.
        TqmBookGuard::RefuseOtherVersion(*book);
        TqmBookIdentity::OwnAtOpen(*book);
        book->KeepToVersion(TqmSchema::ProgramVersion());
        t.book = std::move(book);
        t.generation = g_generation.load();
    }
    return t.book.get();
}

TqmSession* TqmSession::GetSeqSession()
{
    ThreadSessions& t = t_sessions;
    t.RetireIfStale();
    if (!t.sequence) {
        t.sequence =
            std::make_unique<TqmSession>(DefaultDatabaseInfo(), TqmConnectionKind::Sequence);
        t.generation = g_generation.load();
    }
    return t.sequence.get();
}

std::unique_ptr<TqmSession> TqmSession::NewSession(const TqmDatabaseInfo& info)
{
    return std::make_unique<TqmSession>(info);
}

void TqmSession::FreeCurrentThreadSession()
{
    t_sessions.Free();
}

TqmBookState CurrentThreadBookState()
{
    const ThreadSessions& t = t_sessions;
    if (!t.book || t.generation != g_generation.load())
        return TqmBookState::None;
    if (!t.book->InTransaction() && SessionConnectionLost(*t.book))
        return TqmBookState::Lost;
    return TqmBookState::Open;
}

bool TqmSession::CurrentThreadInTransaction()
{
    const ThreadSessions& t = t_sessions;
    return (t.book && t.book->InTransaction()) || (t.sequence && t.sequence->InTransaction());
}

void TqmSession::FreeAllSession()
{
    {
        QMutexLocker lock(&g_registryLock);
        ++g_generation;
    }
    {
        QMutexLocker lock(&g_sequenceLock);
        g_sequenceCache.clear();
    }
    t_sessions.Free();
}

void TqmSession::DropSequenceBlocks(const TqmDatabaseInfo& info)
{
    const QString prefix = bookKey(info) + QLatin1Char('|');
    QMutexLocker lock(&g_sequenceLock);
    for (auto it = g_sequenceCache.begin(); it != g_sequenceCache.end();)
        it = it.key().startsWith(prefix) ? g_sequenceCache.erase(it) : std::next(it);
}

bool TestServerConnect(bool withDatabase)
{
    TqmDatabaseInfo info = TqmSession::DefaultDatabaseInfo();
    info.ConnectionTimeout = 5;
    if (!withDatabase)
        info.DbName.clear();
    try {
        TqmSession session(info,
                           withDatabase ? TqmConnectionKind::Book : TqmConnectionKind::Server);
        return true;
    } catch (const TqmSessionException&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Queries and commands

namespace {

// Statements that change the schema: whatever this session prepared or learnt
// about tables before them may no longer hold.
bool isSchemaChange(const QString& sql)
{
    const QString text = sql.trimmed();
    for (const char* word : {"CREATE", "ALTER", "DROP"})
        if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

void TqmSession::InvalidateSchemaCaches()
{
    m_statements.clear();
    m_queryColumns.clear();
    m_tableColumns.clear();
    m_notColumns.clear();
    m_textLengths.clear();
    m_tablesWithColumn.clear();
}

void TqmSession::checkSchemaVersion()
{
    // A statement prepared before another connection changed a table it
    // reads must never run again: SQLite would hand the driver more columns
    // than it prepared for.
    const qint64 version = m_dialect->SchemaVersion(m_db);
    if (version < 0)
        return;
    const bool changed = version != m_schemaVersion && m_schemaVersion >= 0;
    if (version != m_schemaVersion) {
        InvalidateSchemaCaches();
        m_dialect->ReloadSchema(m_db);
    }
    m_schemaVersion = version;
    // Another station may have upgraded the book: a session kept to its
    // program's version refuses it from here on.
    if (changed && !m_keptVersion.isEmpty()) {
        try {
            TqmBookGuard::RefuseOtherVersion(*this, m_keptVersion);
        } catch (const TqmSessionException& e) {
            m_refusal = e.message();
        }
    }
    if (!m_refusal.isEmpty())
        throw TqmBookVersionException(m_refusal);
}

namespace {

// Who watches the statements (SetStatementObserver); the flag spares the
// lock when nobody does.
QMutex g_observerLock;
std::atomic<bool> g_observed{false};
TqmSession::StatementObserver g_observer;

void observe(const TqmSession& session, const QString& sql, const QString& prepared,
             const QStringList& names, const QVariantList& values, const std::source_location& from)
{
    if (!g_observed.load(std::memory_order_relaxed))
        return;
    TqmSession::StatementObserver observer;
    {
        QMutexLocker locked(&g_observerLock);
        observer = g_observer;
    }
    if (observer)
        observer(session, TqmStatementRun{sql, prepared, names, values, from});
}

// The values of the placeholders named, in their order, as given: an
// empty QVariant for a name no parameter has.
QVariantList boundValues(const QStringList& names, const TqmParameters& params)
{
    QVariantList values;
    values.reserve(names.size());
    // A statement with many values (a multi-row write) looks its names up
    // in a table, not one by one through the whole list.
    if (params.Count() > 16) {
        QHash<QString, const TqmParameter*> byName;
        byName.reserve(params.Count());
        for (int i = params.Count() - 1; i >= 0; --i)
            byName.insert(params.GetItem(i).Name.toLower(), &params.GetItem(i));
        for (const QString& name : names) {
            const TqmParameter* p = byName.value(name.toLower());
            values.append(p ? TqmParameterValue(*p) : QVariant());
        }
        return values;
    }
    for (const QString& name : names) {
        const TqmParameter* p = params.Find(name);
        values.append(p ? TqmParameterValue(*p) : QVariant());
    }
    return values;
}

} // namespace

void TqmSession::SetStatementObserver(StatementObserver observer)
{
    QMutexLocker locked(&g_observerLock);
    g_observer = std::move(observer);
    g_observed = static_cast<bool>(g_observer);
}

std::shared_ptr<QSqlQuery> TqmSession::preparedStatement(const QString& key, const QString& text,
                                                         bool forRead, QSqlQuery*& query)
{
    auto it = m_statements.find(key);
    if (it != m_statements.end()) {
        query = it->get();
        return *it;
    }
    auto prepared = std::make_shared<QSqlQuery>(m_db);
    if (forRead)
        m_dialect->PrepareForRead(*prepared);
    if (!prepared->prepare(text)) {
        // Kept alive for its error text, not for reuse.
        m_adhoc = std::make_unique<QSqlQuery>(std::move(*prepared));
        query = m_adhoc.get();
        return nullptr;
    }
    if (m_statements.size() >= kStatementCacheSize)
        m_statements.clear();
    m_statements.insert(key, prepared);
    query = prepared.get();
    return prepared;
}

bool TqmSession::execute(const QString& text, const QVariantList& values, bool forRead,
                         QSqlQuery*& query)
{
    if (values.isEmpty()) {
        // Nothing to bind: run the text as it is (PostgreSQL cannot prepare
        // statements such as CREATE DATABASE or SET).
        m_adhoc = std::make_unique<QSqlQuery>(m_db);
        query = m_adhoc.get();
        if (forRead)
            m_dialect->PrepareForRead(*query);
        return query->exec(text);
    }
    // Statements with parameters are prepared once per session and then only
    // bound and run: a write-back repeats the same few statements.
    const QString key = (forRead ? QStringLiteral("R:") : QStringLiteral("W:")) + text;
    if (!preparedStatement(key, text, forRead, query))
        return false;
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, m_dialect->ToDb(values[i]));
    if (query->exec())
        return true;
    // Keep the failed statement alive for its error text, not for reuse.
    m_adhoc = std::make_unique<QSqlQuery>(std::move(*query));
    m_statements.remove(key);
    query = m_adhoc.get();
    return false;
}

QSqlQuery& TqmSession::run(const QString& sql, const TqmParameters& params, bool forRead,
                           const QString& errorCode, const std::source_location& from,
                           QString* typed)
{
    const bool schemaChange = isSchemaChange(sql);
    // Tables made at run time teach their column spellings like the scripts do.
    if (schemaChange)
        TqmSqlDialect::RegisterCanonicalNames(sql);
    // Inside a writing transaction no other connection can change the schema
    // (BeginTrans looked when it started); outside, any commit may have.
    if (!m_inTransaction)
        checkSchemaVersion();
    QStringList names;
    QList<qsizetype> at;
    const QString positional = TqmConvertNamedPlaceholders(sql, &names, &at);
    const QVariantList values = boundValues(names, params);
    const QString text = m_dialect->TypePlaceholders(positional, at, values);
    if (typed && text.size() != positional.size())
        *typed = text;
    observe(*this, sql, text, names, values, from);
    QSqlQuery* query = nullptr;
    bool ok = execute(text, values, forRead, query);
    if (!ok && m_dialect->IsSchemaChangedError(query->lastError())) {
        InvalidateSchemaCaches();
        // Prepared again, the statement runs on the new shape. Inside a
        // transaction PostgreSQL has already given the transaction up, so
        // the error goes to its owner, who may try the whole save again.
        if (!m_inTransaction && !values.isEmpty())
            ok = execute(text, values, forRead, query);
    }
    if (!ok)
        failStatement(sql, query->lastError(), errorCode);
    if (schemaChange) {
        if (query != m_adhoc.get())
            m_adhoc = std::make_unique<QSqlQuery>(std::move(*query));
        query = m_adhoc.get();
        InvalidateSchemaCaches();
    }
    return *query;
}

void TqmSession::failStatement(const QString& sql, const QSqlError& error, const QString& errorCode)
{
    const QString message = driverMessage(error);
    if (m_inTransaction && m_dialect->Engine() == TqmDbEngine::PostgreSQL)
        m_transactionFailed = true;
    const QString text = errorCode == TqmSessionException::ErrorQuery
                             ? QStringLiteral("执行查询 [%1] 出错,错误信息：%2")
                             : QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2");
    throw TqmSessionException(errorCode, text.arg(sql, message));
}

TqmSession::PreparedWrite TqmSession::PrepareWrite(const QString& sql, std::source_location from)
{
    if (!m_inTransaction)
        checkSchemaVersion();
    PreparedWrite statement;
    statement.sql = sql;
    statement.positional = TqmConvertNamedPlaceholders(sql, &statement.names, &statement.at);
    statement.from = from;
    statement.queries = std::make_shared<QHash<QString, std::shared_ptr<QSqlQuery>>>();
    return statement;
}

int TqmSession::ExecutePrepared(const PreparedWrite& statement, const QVariantList& values)
{
    const qsizetype count = statement.names.size();
    QVariantList bound = values;
    bound.resize(count);
    const QString text = m_dialect->TypePlaceholders(statement.positional, statement.at, bound);
    observe(*this, statement.sql, text, statement.names, bound, statement.from);
    const QString key = QStringLiteral("W:") + text;
    std::shared_ptr<QSqlQuery> query = statement.queries->value(text);
    if (!query) {
        QSqlQuery* failed = nullptr;
        query = preparedStatement(key, text, false, failed);
        if (!query)
            failStatement(statement.sql, failed->lastError(), TqmSessionException::ErrorExcuete);
        statement.queries->insert(text, query);
    }
    QSqlQuery& q = *query;
    for (qsizetype i = 0; i < count; ++i)
        q.bindValue(int(i), m_dialect->ToDb(bound.at(i)));
    if (!q.exec()) {
        // Forgotten, so that the next batch prepares it again.
        auto it = m_statements.find(key);
        if (it != m_statements.end() && it->get() == &q)
            m_statements.erase(it);
        statement.queries->remove(text);
        if (m_dialect->IsSchemaChangedError(q.lastError()))
            InvalidateSchemaCaches();
        failStatement(statement.sql, q.lastError(), TqmSessionException::ErrorExcuete);
    }
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

TqmDataSetPtr TqmSession::ExecQuery(const QString& sql, const TqmParameters& params, bool readOnly,
                                    std::source_location from)
{
    QString typed;
    QSqlQuery& q = run(sql, params, true, TqmSessionException::ErrorQuery, from, &typed);
    // The driver builds the record anew on every call, and the dialect maps
    // every name and type: done once a query text (a search box runs the
    // same text at every keystroke). Only for a prepared statement, which
    // fails or is prepared again when the schema changes under it; a text
    // run afresh each time is read afresh.
    // The text as written names the columns; the text prepared says how its
    // values were typed, which may type a column too ("SELECT :Qty").
    const bool prepared = &q != m_adhoc.get();
    const QString key = typed.isEmpty() ? sql : sql + QChar(0) + typed;
    auto known = prepared ? m_queryColumns.constFind(key) : m_queryColumns.constEnd();
    if (known == m_queryColumns.constEnd()) {
        const QSqlRecord record = q.record();
        const QList<TqmFieldType> types = m_dialect->ColumnTypes(q, record);
        const QStringList names = m_dialect->ColumnNames(record, sql);
        QList<TqmColumn> read;
        read.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            read.append(TqmColumn{names[i], types.value(i)});
        if (!prepared)
            return readRows(sql, q, std::move(read), readOnly);
        if (m_queryColumns.size() >= kStatementCacheSize)
            m_queryColumns.clear();
        known = m_queryColumns.insert(key, std::move(read));
    }
    return readRows(sql, q, *known, readOnly);
}

TqmDataSetPtr TqmSession::readRows(const QString& sql, QSqlQuery& q, QList<TqmColumn> columns,
                                   bool readOnly)
{
    // Texts (most columns) are taken over as the driver read them; the
    // others go through the dialect.
    const int count = int(columns.size());
    std::vector<char> asIs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        asIs[size_t(i)] = TqmSqlDialect::ReadsAsIs(columns[i].DataType);
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList values(count);
        QVariant* out = values.data();
        for (int i = 0; i < count; ++i) {
            QVariant v = q.value(i);
            if (!asIs[size_t(i)])
                out[i] = m_dialect->FromDb(std::move(v), columns[i].DataType);
            else if (!v.isNull())
                out[i] = std::move(v);
        }
        rows.append(std::move(values));
    }
    failIfStoppedShort(sql, q);
    // Ends the statement now, so SQLite releases its read snapshot.
    q.finish();
    return std::make_unique<TqmDataSet>(std::move(columns), std::move(rows), readOnly);
}

void TqmSession::ForEachRow(const QString& sql, const TqmParameters& params,
                            const std::function<void(const QVariantList& values)>& visit,
                            std::source_location from)
{
    QSqlQuery& q = run(sql, params, true, TqmSessionException::ErrorQuery, from);
    const QSqlRecord record = q.record();
    const QList<TqmFieldType> types = m_dialect->ColumnTypes(q, record);
    const int count = record.count();
    QVariantList values;
    values.reserve(count);
    try {
        while (q.next()) {
            values.clear();
            for (int i = 0; i < count; ++i)
                values.append(m_dialect->FromDb(q.value(i), types.value(i)));
            visit(values);
        }
    } catch (...) {
        q.finish();
        throw;
    }
    failIfStoppedShort(sql, q);
    q.finish();
}

void TqmSession::failIfStoppedShort(const QString& sql, QSqlQuery& q)
{
    // The driver ends the rows at an error met on the way (a total that
    // overflows, a busy or failing disk) as at their end: a part of the rows
    // must not pass for all of them.
    const QSqlError error = q.lastError();
    if (!error.isValid())
        return;
    q.finish();
    failStatement(sql, error, TqmSessionException::ErrorQuery);
}

QVariant TqmSession::ExecQueryScale(const QString& sql, const TqmParameters& params,
                                    std::source_location from)
{
    TqmDataSetPtr ds = ExecQuery(sql, params, true, from);
    if (ds->IsEmpty() || ds->FieldCount() == 0)
        return QVariant();
    return ds->ValueAt(0, 0);
}

bool TqmSession::Execute(const QString& sql, const TqmParameters& params, std::source_location from)
{
    ExecuteRowsAffected(sql, params, from);
    return true;
}

int TqmSession::ExecuteRowsAffected(const QString& sql, const TqmParameters& params,
                                    std::source_location from)
{
    QSqlQuery& q = run(sql, params, false, TqmSessionException::ErrorExcuete, from);
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

// ---------------------------------------------------------------------------
// Transactions

// How many TqmBackgroundWrites this thread holds.
thread_local int t_backgroundWrites = 0;

TqmBackgroundWrites::TqmBackgroundWrites()
{
    ++t_backgroundWrites;
}

TqmBackgroundWrites::~TqmBackgroundWrites()
{
    --t_backgroundWrites;
}

// The writers of one SQLite book in this process take their turns here in the
// order they came. Left to the file lock, each waiting writer polls it with
// SQLite's growing sleeps (up to a tenth of a second each), and under fifty
// handhelds ordering at once some writer kept missing its turn for over a
// second while later ones passed it. Other programs on the book still meet
// the file lock and its busy timeout. A background writer (see
// TqmBackgroundWrites) lets a later writer that is not pass it, once.
class TqmWriterQueue {
public:
    // Waits for this thread's turn, at most timeoutMs; false when it did not
    // come.
    bool Enter(int timeoutMs, bool background)
    {
        std::unique_lock lock(m_mutex);
        const quint64 ticket = m_next++;
        m_waiting.push_back(Waiter{ticket, background, false});
        const bool turn = m_turn.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [&] { return !m_taken && next() == ticket; });
        const auto me = std::find_if(m_waiting.begin(), m_waiting.end(),
                                     [&](const Waiter& w) { return w.ticket == ticket; });
        if (!turn) {
            m_waiting.erase(me);
            m_turn.notify_all();
            return false;
        }
        // The background writers this one passes wait no more than once.
        for (auto w = m_waiting.begin(); w != me; ++w)
            w->passed = true;
        m_waiting.erase(me);
        m_taken = true;
        return true;
    }
    void Leave()
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken = false;
        }
        m_turn.notify_all();
    }
    int Waiting()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_waiting.size());
    }

    // The queue of a book file, made at its first writer and kept.
    static TqmWriterQueue& Of(const QString& file)
    {
        static std::mutex mutex;
        static std::map<QString, std::unique_ptr<TqmWriterQueue>> queues;
        std::lock_guard lock(mutex);
        auto& queue = queues[file];
        if (!queue)
            queue = std::make_unique<TqmWriterQueue>();
        return *queue;
    }

private:
    struct Waiter {
        quint64 ticket;
        bool background;
        bool passed;
    };
    // Whose turn it is: the first waiter that is not background or has
    // been passed already; the first of all when every one is background.
    quint64 next() const
    {
        for (const Waiter& w : m_waiting)
            if (!w.background || w.passed)
                return w.ticket;
        return m_waiting.front().ticket;
    }

    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::deque<Waiter> m_waiting;
    quint64 m_next = 0;
    bool m_taken = false;
};

TqmWriterQueue* TqmSession::bookQueue()
{
    if (m_dialect->Engine() != TqmDbEngine::SQLite || m_kind == TqmConnectionKind::Server)
        return nullptr;
    if (!m_bookQueue) {
        // The file, whatever the connection's options say; looked up once.
        const QString file = QUrl(m_db.databaseName()).toLocalFile();
        if (file.isEmpty())
            return nullptr;
        m_bookQueue = &TqmWriterQueue::Of(QFileInfo(file).absoluteFilePath());
    }
    return m_bookQueue;
}

int TqmSession::WritersWaiting()
{
    TqmWriterQueue* queue = bookQueue();
    return queue ? queue->Waiting() : 0;
}

void TqmSession::enterWriterQueue()
{
    TqmWriterQueue* book = bookQueue();
    if (!book)
        return;
    TqmWriterQueue& queue = *book;
    if (!queue.Enter(TqmSqliteBusyTimeoutMs(m_info), t_backgroundWrites > 0))
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2")
                .arg(m_dialect->BeginTransactionSql(), QStringLiteral("database is locked")));
    m_writerQueue = &queue;
}

void TqmSession::leaveWriterQueue()
{
    if (m_writerQueue)
        std::exchange(m_writerQueue, nullptr)->Leave();
}

bool TqmSession::BeginTrans()
{
    if (!m_db.isOpen() || m_inTransaction)
        return false;
    enterWriterQueue();
    QSqlQuery q(m_db);
    if (!q.exec(m_dialect->BeginTransactionSql())) {
        leaveWriterQueue();
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2")
                .arg(m_dialect->BeginTransactionSql(), driverMessage(q.lastError())));
    }
    m_inTransaction = true;
    m_transactionFailed = false;
    // SQLite's writing transaction now holds off every other writer: the
    // schema seen here stays until the end.
    try {
        checkSchemaVersion();
    } catch (...) {
        RollbackTrans();
        throw;
    }
    return true;
}

void TqmSession::CommitTrans()
{
    if (!m_inTransaction)
        return;
    // A connection closed under the transaction (the driver closes one its
    // server dropped) took the transaction with it: never a silent success.
    if (!m_db.isOpen()) {
        RollbackTrans();
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [COMMIT] 出错,错误信息：%1")
                .arg(QStringLiteral("数据库连接已断开，事务已回滚，数据没有保存")));
    }
    // PostgreSQL turns the COMMIT of a transaction that met an error into a
    // silent rollback: say so instead of letting the caller think it saved.
    if (m_transactionFailed) {
        RollbackTrans();
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [COMMIT] 出错,错误信息：%1")
                .arg(QStringLiteral("事务中有命令出错，已回滚，数据没有保存")));
    }
    QSqlQuery q(m_db);
    // The copy of a grown log back into an SQLite book runs once the next
    // writer was let in (see TqmSqliteDeferCheckpoints).
    TqmSqliteDeferCheckpoints(true);
    const bool committed = q.exec(QStringLiteral("COMMIT"));
    TqmSqliteDeferCheckpoints(false);
    if (!committed) {
        const QString message = driverMessage(q.lastError());
        RollbackTrans();
        TqmSqliteRunDeferredCheckpoints();
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [COMMIT] 出错,错误信息：%1").arg(message));
    }
    m_inTransaction = false;
    leaveWriterQueue();
    TqmSqliteRunDeferredCheckpoints();
    std::vector<std::function<void()>> actions;
    actions.swap(m_afterCommit);
    for (auto& action : actions)
        action();
}

void TqmSession::ReadAtOneMoment(const std::function<void()>& reads)
{
    if (m_inTransaction || !m_db.isOpen()) {
        reads();
        return;
    }
    QSqlQuery q(m_db);
    if (!q.exec(m_dialect->BeginReadSql()))
        failStatement(m_dialect->BeginReadSql(), q.lastError(), TqmSessionException::ErrorQuery);
    try {
        reads();
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        failStatement(QStringLiteral("COMMIT"), q.lastError(), TqmSessionException::ErrorQuery);
}

void TqmSession::RollbackTrans()
{
    if (!m_inTransaction)
        return;
    // On a closed connection the transaction is gone already; it ends here
    // all the same, so that the session can be replaced.
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    m_inTransaction = false;
    m_transactionFailed = false;
    leaveWriterQueue();
    m_afterCommit.clear();
    // Those reservations were dropped with the transaction; the next ID
    // drawn queues them again.
    t_refillsQueued.clear();
}

void TqmSession::LockForWrite(const QString& key)
{
    if (m_dialect->Engine() == TqmDbEngine::PostgreSQL)
        ExecQueryScale(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(:Key))"),
                       TqmParameters().Add(QStringLiteral("Key"), key));
}

void TqmSession::AfterCommit(std::function<void()> action)
{
    if (m_inTransaction)
        m_afterCommit.push_back(std::move(action));
    else
        action();
}

QStringList TqmSession::TableColumns(const QString& table, const QStringList& mayHave)
{
    const QString key = table.toLower();
    auto found = m_tableColumns.constFind(key);
    if (found != m_tableColumns.constEnd()) {
        const QStringList& notColumns = m_notColumns[key];
        const bool complete = std::all_of(mayHave.begin(), mayHave.end(), [&](const QString& n) {
            return found->contains(n, Qt::CaseInsensitive) ||
                   notColumns.contains(n, Qt::CaseInsensitive);
        });
        if (complete)
            return *found;
    }
    const int dot = table.indexOf(QLatin1Char('.'));
    TqmParameters p;
    p.Add(QStringLiteral("Table"), dot < 0 ? table : table.mid(dot + 1));
    QVariant schema;
    if (dot >= 0)
        schema = table.left(dot);
    else if (m_dialect->Engine() == TqmDbEngine::SQLite)
        schema = QStringLiteral("main");
    p.Add(QStringLiteral("Schema"), schema);
    TqmDataSetPtr ds = ExecQuery(m_dialect->TableColumnsSql(), p, true);
    QStringList columns;
    for (int r = 0; r < ds->RecordCount(); ++r)
        columns.append(TqmSqlDialect::CanonicalName(VarToString(ds->ValueAt(r, 0)), QString()));
    if (columns.isEmpty())
        throw TqmSessionException(
            TqmSessionException::ErrorQuery,
            QStringLiteral("执行查询 [%1] 出错,错误信息：%2")
                .arg(m_dialect->TableColumnsSql(), QStringLiteral("表 %1 不存在").arg(table)));
    m_tableColumns.insert(key, columns);
    QStringList& notColumns = m_notColumns[key];
    for (const QString& n : mayHave)
        if (!columns.contains(n, Qt::CaseInsensitive) &&
            !notColumns.contains(n, Qt::CaseInsensitive))
            notColumns.append(n);
    return columns;
}

int TqmSession::TextColumnLength(const QString& table, const QString& column)
{
    const QString key = table.toLower();
    auto found = m_textLengths.constFind(key);
    if (found == m_textLengths.constEnd()) {
        TqmParameters p;
        p.Add(QStringLiteral("Table"), table);
        p.Add(QStringLiteral("Schema"), m_dialect->Engine() == TqmDbEngine::SQLite
                                            ? QVariant(QStringLiteral("main"))
                                            : QVariant());
        TqmDataSetPtr ds = ExecQuery(m_dialect->TextColumnLengthsSql(), p, true);
        static const QRegularExpression declared(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        QHash<QString, int> lengths;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            // A number on PostgreSQL, the declared type ("VARCHAR(200)") on SQLite.
            const QString size = VarToString(ds->ValueAt(r, 1));
            bool number = false;
            int length = size.toInt(&number);
            if (!number) {
                const QRegularExpressionMatch m = declared.match(size);
                length = m.hasMatch() ? m.captured(1).toInt() : 0;
            }
            lengths.insert(VarToString(ds->ValueAt(r, 0)).toLower(), qMax(0, length));
        }
        found = m_textLengths.insert(key, lengths);
    }
    return found->value(column.toLower(), 0);
}

QStringList TqmSession::TablesWithColumn(const QString& column)
{
    const QString key = column.toLower();
    auto found = m_tablesWithColumn.constFind(key);
    if (found == m_tablesWithColumn.constEnd()) {
        TqmDataSetPtr ds = ExecQuery(m_dialect->TablesWithColumnSql(),
                                     TqmParameters().Add(QStringLiteral("Column"), column), true);
        QStringList tables;
        for (int r = 0; r < ds->RecordCount(); ++r)
            tables.append(TqmSqlDialect::CanonicalName(VarToString(ds->ValueAt(r, 0)), QString()));
        found = m_tablesWithColumn.insert(key, tables);
    }
    return *found;
}

QString TqmSession::GetImageDataBase()
{
    static QMutex imageLock;
    QMutexLocker lock(&imageLock);
    if (m_imageDataBase.isEmpty()) {
        try {
            m_imageDataBase =
                VarToString(ExecQueryScale(QStringLiteral("Select ImgDataBase From Version")));
        } catch (const TqmSessionException&) {
            m_imageDataBase.clear();
        }
    }
    return m_imageDataBase;
}

// ---------------------------------------------------------------------------
// IDs

void TqmSession::EnsureSequenceStore()
{
    QString script;
    if (m_dialect->Engine() == TqmDbEngine::PostgreSQL)
        script = QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext;");
    // Names match regardless of letter case, as entity names do everywhere.
    script += QStringLiteral("CREATE TABLE IF NOT EXISTS Sequence ("
                             " Name CITEXT NOT NULL PRIMARY KEY,"
                             " CurrentValue BIGINT NOT NULL DEFAULT 0,"
                             " SerialDate VARCHAR(10) NOT NULL DEFAULT '');"
                             // Document-number counters, one row per kind and day.
                             "CREATE TABLE IF NOT EXISTS DocNoSerial ("
                             " EntryTypeID CITEXT NOT NULL,"
                             " SerialDate VARCHAR(10) NOT NULL,"
                             " Serial INTEGER NOT NULL DEFAULT 0,"
                             " PRIMARY KEY (EntryTypeID, SerialDate));");
    QString error;
    if (!m_dialect->ExecScript(m_db, script, &error))
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2").arg(script, error));
}

TqmSession& TqmSession::sequenceSession()
{
    if (m_kind == TqmConnectionKind::Sequence)
        return *this;
    // Its reservations commit at once, so a lost one is simply replaced.
    if (m_sequence && !m_sequence->InTransaction() && SessionConnectionLost(*m_sequence))
        m_sequence.reset();
    if (!m_sequence) {
        m_sequence = std::make_unique<TqmSession>(m_info, TqmConnectionKind::Sequence);
        if (m_schemaWork)
            m_sequence->SetSchemaWork(true);
    }
    return *m_sequence;
}

namespace {

// Reserves the entity's next block in the book through the sequence store's
// session, with the cache's lock released, and files it as the block after
// the present one.
void reserveSequenceBlock(TqmSession& sequence, const QString& key, const QString& entity,
                          QMutexLocker<QMutex>& lock)
{
    SequenceBlock& reserving = g_sequenceCache[key];
    reserving.refilling = true;
    const int size = reserving.reserveSize;
    lock.unlock();
    qint64 end = 0;
    QString error;
    // One statement reserves the block: the row lock (PostgreSQL) or the
    // write lock of the sequence file (SQLite) makes it atomic across
    // threads and processes, and it commits on its own.
    try {
        TqmParameters p;
        p.Add(QStringLiteral("Entity"), entity);
        p.Add(QStringLiteral("FirstEnd"), TqmSession::kSequenceFirstValue + size);
        p.Add(QStringLiteral("BatCount"), size);
        const QVariant value = sequence.ExecQueryScale(
            QStringLiteral("INSERT INTO Sequence (Name, CurrentValue) VALUES (:Entity, :FirstEnd)"
                           " ON CONFLICT (Name) DO UPDATE"
                           " SET CurrentValue = Sequence.CurrentValue + :BatCount"
                           " RETURNING CurrentValue"),
            p);
        if (VarIsNullEmpty(value))
            error = QStringLiteral("没有返回序列值");
        else
            end = value.toLongLong();
    } catch (const TqmException& e) {
        error = e.message();
    }
    lock.relock();
    SequenceBlock& block = g_sequenceCache[key];
    block.refilling = false;
    g_sequenceRefilled.wakeAll();
    if (!error.isEmpty())
        throw TqmSessionException(
            TqmSessionException::ErrorSequence,
            QStringLiteral("获取序列 [%1] 出错,错误信息：%2").arg(entity, error));
    // A block still unused (the cache was emptied and refilled meanwhile)
    // is dropped: its IDs are left unused, never given twice.
    block.nextValue = end - size;
    block.nextCount = size;
}

} // namespace

const QString& TqmSession::sequenceKey()
{
    if (m_sequenceKey.isEmpty())
        m_sequenceKey = bookKey(m_info);
    return m_sequenceKey;
}

int TqmSession::GetNextSeq(const QString& entity)
{
    const QString key = sequenceKey() + QLatin1Char('|') + entity.toLower();
    // Reserves the next block ahead of need, under the cache's lock, unless
    // one is reserved or being reserved already.
    const auto reserveAhead = [this, key, entity](QMutexLocker<QMutex>& locked) {
        t_refillsQueued.remove(key);
        const SequenceBlock& block = g_sequenceCache[key];
        if (block.batCount > block.reserveSize / 2 || block.nextCount > 0 || block.refilling)
            return;
        // The caller has its ID: a failure here is met again, and reported,
        // by the thread that runs out.
        try {
            reserveSequenceBlock(sequenceSession(), key, entity, locked);
        } catch (const TqmException&) {
        }
    };
    QMutexLocker lock(&g_sequenceLock);
    for (;;) {
        // Looked up afresh after every wait: the cache may have been
        // emptied or grown meanwhile.
        SequenceBlock& block = g_sequenceCache[key];
        if (block.batCount < 1 && block.nextCount > 0) {
            block.currentValue = block.nextValue;
            block.batCount = block.nextCount;
            block.nextCount = 0;
        }
        if (block.batCount > 0) {
            const qint64 result = block.currentValue;
            --block.batCount;
            ++block.currentValue;
            if (block.batCount <= block.reserveSize / 2 && block.nextCount == 0 &&
                !block.refilling) {
                if (!m_inTransaction) {
                    reserveAhead(lock);
                } else if (!t_refillsQueued.contains(key)) {
                    // Reserved once the transaction ends: the reservation
                    // commits the sequence store (a flush to disk), which on
                    // SQLite would hold every other writer of the book
                    // behind this transaction's turn; half a block is left
                    // to draw meanwhile.
                    t_refillsQueued.insert(key);
                    AfterCommit([reserveAhead] {
                        QMutexLocker later(&g_sequenceLock);
                        reserveAhead(later);
                    });
                }
            }
            return static_cast<int>(result);
        }
        if (block.refilling) {
            block.reserveSize = qMin(2 * block.reserveSize, kMaxSequenceReserve);
            g_sequenceRefilled.wait(&g_sequenceLock);
        } else {
            // A transaction that drew both blocks reserves the next one while
            // it holds the book (on SQLite every other writer waits, and the
            // reservation commits the sequence store): the blocks grow, so a
            // transaction that draws as many again finds them reserved by the
            // commits before it.
            if (m_inTransaction)
                block.reserveSize = qMin(2 * block.reserveSize, kMaxSequenceReserve);
            reserveSequenceBlock(sequenceSession(), key, entity, lock);
        }
    }
}

QString TqmSession::GetEntityNextID(const QString& entity)
{
    return QString::number(GetNextSeq(entity));
}

void TqmSession::ReserveIdsAhead(const QString& entity)
{
    const QString key = sequenceKey() + QLatin1Char('|') + entity.toLower();
    // Another thread reserving, or a block already waiting, is ready enough.
    const auto ready = [&key] {
        const SequenceBlock& block = g_sequenceCache[key];
        return block.refilling || block.nextCount > 0;
    };
    {
        QMutexLocker lock(&g_sequenceLock);
        g_sequenceCache[key].reserveSize = kMaxSequenceReserve;
        if (ready())
            return;
    }
    // Connecting takes a while: not under the cache's lock.
    TqmSession& sequence = sequenceSession();
    QMutexLocker lock(&g_sequenceLock);
    if (!ready())
        reserveSequenceBlock(sequence, key, entity, lock);
}

int TqmSession::GetDiningSerial(int maxSerail, const QDate& day)
{
    TqmParameters p;
    p.Add(QStringLiteral("Day"), day.toString(QStringLiteral("yyyy-MM-dd")));
    p.Add(QStringLiteral("MaxSerail"), maxSerail);
    try {
        const QVariant serial = sequenceSession().ExecQueryScale(
            QStringLiteral("INSERT INTO Sequence (Name, CurrentValue, SerialDate) VALUES "
                           "('DiningSerial', 1, :Day)"
                           // Only a later day starts the count again: a
                           // station whose clock is behind around midnight
                           // goes on with the newer day's count.
                           " ON CONFLICT (Name) DO UPDATE SET"
                           " CurrentValue = CASE WHEN excluded.SerialDate > Sequence.SerialDate"
                           " OR Sequence.CurrentValue >= :MaxSerail THEN 1"
                           " ELSE Sequence.CurrentValue + 1 END,"
                           " SerialDate = CASE WHEN excluded.SerialDate > Sequence.SerialDate"
                           " THEN excluded.SerialDate ELSE Sequence.SerialDate END"
                           " RETURNING CurrentValue"),
            p);
        return serial.toInt();
    } catch (const TqmException& e) {
        throw TqmSessionException(
            TqmSessionException::ErrorSequence,
            QStringLiteral("获取序列 [%1] 出错,错误信息：%2").arg("DiningSerial", e.message()));
    }
}
