#include "qmReportRowCounter.h"

#include "qmException.h"
#include "qmLog.h"
#include "qmSession.h"

#include <QThreadPool>
#include <atomic>
#include <mutex>

// Where a count's thread hands its result: the counter while it is there.
// The counter lets go of it under the lock, so a result is posted to a
// counter that stands, and Qt drops what was posted to one that went since.
struct TqmReportRowCounter::Mailbox {
    std::mutex lock;
    TqmReportRowCounter* receiver = nullptr;
};

namespace {

std::mutex g_hookLock;
std::function<void()> g_beforeCount;
std::atomic<int> g_underWay{0};

// Two threads for the counts of every report window: a count waits only
// while two others run. The pool waits for counts still running when the
// program ends.
class TCountThreads : public QThreadPool {
public:
    TCountThreads() { setMaxThreadCount(2); }
};

QThreadPool& countThreads()
{
    static TCountThreads pool;
    return pool;
}

qint64 countOnOwnConnection(const TqmDatabaseInfo& book, const TqmReportRowCountQuery& query)
{
    TqmSession session(book);
    // The count reads each page once: a page cache of the count's own would
    // only hold the month while it lasts.
    if (session.Dialect().Engine() == TqmDbEngine::SQLite)
        session.Execute(QStringLiteral("PRAGMA main.cache_size=-2048"));
    return query.Run(session);
}

QString failureText()
{
    return QStringLiteral("报表页数统计失败，请与管理员联系!（详细信息已写入错误日志）");
}

} // namespace

TqmReportRowCounter::TqmReportRowCounter(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = this;
}

TqmReportRowCounter::~TqmReportRowCounter()
{
    std::lock_guard<std::mutex> lock(m_mailbox->lock);
    m_mailbox->receiver = nullptr;
}

void TqmReportRowCounter::SetBeforeCountHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_beforeCount = std::move(hook);
}

int TqmReportRowCounter::CountsUnderWay()
{
    return g_underWay.load();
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
    // The book is read here, on the thread whose settings change it.
    const TqmDatabaseInfo book = TqmSession::DefaultDatabaseInfo();
    ++g_underWay;
    countThreads().start([mailbox = m_mailbox, ticket, book, query = std::move(query)] {
        qint64 rows = -1;
        QString error;
        try {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(g_hookLock);
                hook = g_beforeCount;
            }
            if (hook)
                hook();
            rows = countOnOwnConnection(book, query);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("未知错误");
        }
        if (!error.isEmpty()) {
            try {
                TqmLog::CreateErrorLog()->Write(QStringLiteral("报表页数统计失败：") + error);
            } catch (...) {
                // The log never stops the count's thread.
            }
        }
        {
            std::lock_guard<std::mutex> lock(mailbox->lock);
            if (TqmReportRowCounter* receiver = mailbox->receiver)
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, ticket, prepared = query.Prepared, rows, failed = !error.isEmpty()] {
                        receiver->arrived(ticket, prepared, rows,
                                          failed ? failureText() : QString());
                    },
                    Qt::QueuedConnection);
        }
        --g_underWay;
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
