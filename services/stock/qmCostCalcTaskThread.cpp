#include "qmCostCalcTaskThread.h"

#include "qmAppEnv.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSettingService.h"
#include "qmStockService.h"

#include <functional>
#include <memory>

namespace {

std::mutex g_instanceLock;
std::unique_ptr<TCostCalcTaskThread> g_instance;
// The book's costing mode as the thread last read it.
std::atomic<bool> g_bookAutomatic{false};
std::atomic<bool> g_wakeUpsHeld{false};

void logError(const QString& message)
{
    try {
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("成本计算出现错误:CalculateAllProductCost:%1").arg(message));
    } catch (...) {
        // The log never stops the thread.
    }
}

bool autoCalcCost()
{
    try {
        return TqmAppEnv::getAppEnv()->IsAutoCalcCost;
    } catch (...) {
        return false;
    }
}

// The book's costing mode, read on the thread's own connection; what was
// read before stands while the book cannot be read (a station still
// choosing its book).
bool readBookMode()
{
    try {
        TqmDataSetPtr business = TSettingService::GetBusinessSetting();
        g_bookAutomatic.store(business && !business->Eof() &&
                              business->AsBoolean(QStringLiteral("IsAutCalculateCost")));
    } catch (...) {
    }
    return g_bookAutomatic.load();
}

// A program that ends without stopping its thread still stops it, and waits
// for it, before the library goes away.
struct StopAtUnload {
    ~StopAtUnload() { TCostCalcTaskThread::Stop(); }
} g_stopAtUnload;

} // namespace

TCostCalcTaskThread::TCostCalcTaskThread(std::chrono::milliseconds wakeInterval)
    : m_wakeInterval(wakeInterval)
{
    m_thread = std::thread([this] { Execute(); });
}

TCostCalcTaskThread::~TCostCalcTaskThread()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_terminated = true;
    }
    m_event.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TCostCalcTaskThread::NotifyCalc()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending = true;
    }
    m_event.notify_all();
}

void TCostCalcTaskThread::Execute()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextPass = Clock::now() + m_wakeInterval;
    for (;;) {
        bool pending = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_event.wait_until(lock, std::min(nextPass, Clock::now() + kModeInterval),
                               [this] { return m_pending || m_terminated; });
            if (m_terminated)
                break;
            pending = m_pending;
            m_pending = false;
        }
        // The mode is the book's: switched to automatic at another station,
        // this one costs what its postings queued meanwhile at once, and
        // wakes after its postings from then on.
        const bool was = g_bookAutomatic.load();
        const bool automatic = readBookMode();
        // The timed pass only catches up on work automatic costing would
        // have done; with it off, the queue waits for a manual run.
        const bool due = Clock::now() >= nextPass;
        if (due)
            nextPass = Clock::now() + m_wakeInterval;
        if (!pending && !(automatic && !was) && !(due && (automatic || autoCalcCost()))) {
            try {
                TqmSession::FreeCurrentThreadSession();
            } catch (...) {
            }
            continue;
        }
        runPass();
        nextPass = Clock::now() + m_wakeInterval;
    }
    TqmSession::FreeCurrentThreadSession();
}

void TCostCalcTaskThread::runPass()
{
    m_isCalcing.store(true);
    QStringList failures;
    bool noBook = false;
    auto guarded = [&](const std::function<void()>& work) {
        // A book that cannot be opened (a station still choosing its book)
        // is tried again at the next pass, and not at every step of this one.
        if (noBook)
            return;
        try {
            work();
        } catch (const TqmSessionException& e) {
            noBook = e.ErrorCode() == TqmSessionException::NotOpen;
            failures << (noBook ? QStringLiteral("无法打开帐套，帐套可用后继续：") +
                                      e.ErrorTipMessage()
                                : e.message());
        } catch (const TqmException& e) {
            failures << e.message();
        } catch (const std::exception& e) {
            failures << QString::fromUtf8(e.what());
        } catch (...) {
            failures << QStringLiteral("未知错误");
        }
    };
    guarded([] { TStockService::CalculateAllProductCost(false); });
    try {
        TqmSession::FreeCurrentThreadSession();
    } catch (...) {
        failures << QStringLiteral("释放数据库连接出错");
    }
    // What failed as it did at the pass before is in the log already: a
    // book that stays away, or a product that cannot be costed, would
    // otherwise write the same lines every minute.
    if (failures != m_lastFailures)
        for (const QString& failure : failures)
            logError(failure);
    m_lastFailures = failures;
    m_isCalcing.store(false);
    m_calcCount.fetch_add(1);
}

TCostCalcTaskThread* TCostCalcTaskThread::GetTask()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    return g_instance.get();
}

void TCostCalcTaskThread::Start(std::chrono::milliseconds wakeInterval)
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance)
        return;
    TStockService::SetAbortCalc(false);
    g_instance = std::make_unique<TCostCalcTaskThread>(wakeInterval);
}

void TCostCalcTaskThread::Stop()
{
    std::unique_ptr<TCostCalcTaskThread> stopping;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        stopping = std::move(g_instance);
    }
    if (!stopping)
        return;
    TStockService::SetAbortCalc(true);
    stopping.reset();
    // The flag only speaks to the thread that was stopping; work started
    // later in this process (a manual run) goes on as usual.
    TStockService::SetAbortCalc(false);
}

bool TCostCalcTaskThread::BookCostsAutomatically()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    return g_instance && g_bookAutomatic.load();
}

void TCostCalcTaskThread::HoldWakeUps(bool hold)
{
    g_wakeUpsHeld.store(hold);
}

bool TCostCalcTaskThread::WakeUpsHeld()
{
    return g_wakeUpsHeld.load();
}

void TCostCalcTaskThread::WakeUp()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance)
        g_instance->NotifyCalc();
}
