#include "qmReportRowCounter.h"

#include "qmException.h"
#include "qmLog.h"
#include "qmSession.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <mutex>

// The receiver is let go of under the lock, so a result is posted to a
// receiver that stands, and Qt drops what was posted to one that went since.
struct TqmReportAwayMailbox {
    std::mutex lock;
    QObject* receiver = nullptr;
};

namespace {

std::mutex g_hookLock;
std::function<void()> g_beforeCount;
std::function<void()> g_beforeRead;
std::atomic<int> g_countsUnderWay{0};
std::atomic<int> g_readsUnderWay{0};

// Two threads for the counts and reads of every report window: one waits
// only while two others run. The application waits for those still running
// as it goes, and their threads end then: a read must not outlive the
// application whose database drivers it uses (static objects go after it).
class TCountThreads : public QThreadPool {
public:
    TCountThreads() { setMaxThreadCount(2); }
};

QThreadPool& countThreads();

void endCountThreads()
{
    countThreads().waitForDone();
}

QThreadPool& countThreads()
{
    static TCountThreads pool;
    static const bool ending = [] {
        qAddPostRoutine(endCountThreads);
        return true;
    }();
    Q_UNUSED(ending);
    return pool;
}

// Runs work on a thread of the pool, on a connection of its own to the book
// the sessions of this thread use, after the hook tests may hold it at; a
// failure is written to Error.log under logHead. Then deliver runs queued
// on the receiver's thread with the result, or with failed set, while the
// receiver stands.
template <class Result>
void runAway(const std::shared_ptr<TqmReportAwayMailbox>& mailbox,
             const std::function<void()>& hookSlot, std::atomic<int>& underWay,
             const QString& logHead, std::function<Result(TqmSession&)> work,
             std::function<void(QObject*, const Result&, bool)> deliver)
{
    // The book is read here, on the thread whose settings change it.
    const TqmDatabaseInfo book = TqmSession::DefaultDatabaseInfo();
    ++underWay;
    countThreads().start([mailbox, &hookSlot, &underWay, logHead, book, work = std::move(work),
                          deliver = std::move(deliver)] {
        Result result{};
        QString error;
        try {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(g_hookLock);
                hook = hookSlot;
            }
            if (hook)
                hook();
            TqmSession session(book);
            // Each page is read once: a page cache of the connection's own
            // would only hold the month while it lasts.
            if (session.Dialect().Engine() == TqmDbEngine::SQLite)
                session.Execute(QStringLiteral("PRAGMA main.cache_size=-2048"));
            result = work(session);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("未知错误");
        }
        if (!error.isEmpty()) {
            try {
                TqmLog::CreateErrorLog()->Write(logHead + error);
            } catch (...) {
                // The log never stops the pool's thread.
            }
        }
        {
            std::lock_guard<std::mutex> lock(mailbox->lock);
            if (QObject* receiver = mailbox->receiver)
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, deliver, result, failed = !error.isEmpty()] {
                        deliver(receiver, result, failed);
                    },
                    Qt::QueuedConnection);
        }
        --underWay;
    });
}

void letGo(TqmReportAwayMailbox& mailbox)
{
    std::lock_guard<std::mutex> lock(mailbox.lock);
    mailbox.receiver = nullptr;
}

void setHook(std::function<void()>& slot, std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    slot = std::move(hook);
}

} // namespace

TqmReportRowCounter::TqmReportRowCounter(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<TqmReportAwayMailbox>())
{
    m_mailbox->receiver = this;
}

TqmReportRowCounter::~TqmReportRowCounter()
{
    letGo(*m_mailbox);
}

void TqmReportRowCounter::SetBeforeCountHook(std::function<void()> hook)
{
    setHook(g_beforeCount, std::move(hook));
}

int TqmReportRowCounter::CountsUnderWay()
{
    return g_countsUnderWay.load();
}

void TqmReportRowCounter::Forget()
{
    ++m_ticket;
    m_counting = false;
}

void TqmReportRowCounter::Start(TqmReportRowCountQuery query)
{
    const quint64 ticket = ++m_ticket;
    m_counting = true;
    const quint64 prepared = query.Prepared;
    runAway<qint64>(
        m_mailbox, g_beforeCount, g_countsUnderWay, QStringLiteral("报表页数统计失败："),
        [query = std::move(query)](TqmSession& session) { return query.Run(session); },
        [ticket, prepared](QObject* receiver, const qint64& rows, bool failed) {
            static_cast<TqmReportRowCounter*>(receiver)->arrived(
                ticket, prepared, rows,
                failed
                    ? QStringLiteral("报表页数统计失败，请与管理员联系!（详细信息已写入错误日志）")
                    : QString());
        });
}

void TqmReportRowCounter::arrived(quint64 ticket, quint64 prepared, qint64 rows,
                                  const QString& error)
{
    if (ticket != m_ticket)
        return;
    m_counting = false;
    if (!error.isEmpty())
        emit CountFailed(error);
    else
        emit Counted(prepared, rows);
}

TqmReportRowReader::TqmReportRowReader(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<TqmReportAwayMailbox>())
{
    m_mailbox->receiver = this;
}

TqmReportRowReader::~TqmReportRowReader()
{
    letGo(*m_mailbox);
}

void TqmReportRowReader::SetBeforeReadHook(std::function<void()> hook)
{
    setHook(g_beforeRead, std::move(hook));
}

int TqmReportRowReader::ReadsUnderWay()
{
    return g_readsUnderWay.load();
}

void TqmReportRowReader::Forget()
{
    ++m_ticket;
    m_reading = false;
}

void TqmReportRowReader::Start(TqmReportRowReadQuery query)
{
    using TRows = std::shared_ptr<const TqmDataSet>;
    const quint64 ticket = ++m_ticket;
    m_reading = true;
    runAway<TRows>(
        m_mailbox, g_beforeRead, g_readsUnderWay, QStringLiteral("报表读取失败："),
        [query](TqmSession& session) { return TRows(query.Run(session)); },
        [ticket, query](QObject* receiver, const TRows& rows, bool failed) {
            auto* reader = static_cast<TqmReportRowReader*>(receiver);
            if (ticket != reader->m_ticket)
                return;
            reader->m_reading = false;
            if (failed)
                emit reader->ReadFailed(
                    QStringLiteral("报表读取失败，请与管理员联系!（详细信息已写入错误日志）"));
            else
                emit reader->Read(query, rows);
        });
}
