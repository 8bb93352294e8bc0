#pragma once
// The cost thread: works off the queue of cost recalculations in the
// background, in every program that loads the services, while automatic
// costing is on. The quantities never wait for it: every posting leaves
// them whole at its commit (see qmStockService.h).
//
// The programs start it at start-up and stop it at shutdown. Postings wake it
// once their transaction has committed (before that it would find nothing and
// sleep on), and it wakes by itself every little while, so a wake-up that went
// astray (another program's posting, a commit it did not see) is never waited
// for for long; the timed wake-up costs only while automatic costing is on.
// An error is written to the error log once (a pass that fails as the one
// before logs nothing more) and the thread carries on serving; each pass
// runs on a fresh database session, released when the pass ends, and a book
// that cannot be opened is tried again at the next pass.
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TCostCalcTaskThread {
public:
    static constexpr std::chrono::milliseconds kDefaultWakeInterval{60000};
    // How often the thread reads the book's costing mode, which another
    // station may switch while this one runs.
    static constexpr std::chrono::milliseconds kModeInterval{5000};

    // Starts the thread; it waits for a wake-up, or for the interval.
    explicit TCostCalcTaskThread(std::chrono::milliseconds wakeInterval = kDefaultWakeInterval);
    // Stops the thread after its current ledger row and waits for it.
    ~TCostCalcTaskThread();
    TCostCalcTaskThread(const TCostCalcTaskThread&) = delete;
    TCostCalcTaskThread& operator=(const TCostCalcTaskThread&) = delete;

    // Asks for one more pass over the queue; several wake-ups during a pass
    // give one more pass.
    void NotifyCalc();
    // Cost passes finished since the thread started.
    int CalcCount() const { return m_calcCount.load(); }
    // Whether a pass is running.
    bool IsCalcing() const { return m_isCalcing.load(); }

    // ---- the thread of this process

    // The running thread of this process; nothing before Start or after Stop.
    static TCostCalcTaskThread* GetTask();
    // Starts the process's thread (once; a second call leaves it running).
    static void Start(std::chrono::milliseconds wakeInterval = kDefaultWakeInterval);
    // Stops it: the running pass stops before its next row or task, nothing
    // of a product half done is kept, and the call waits for the thread.
    static void Stop();
    // Wakes the process's thread when one runs.
    static void WakeUp();
    // Whether the book costs automatically, as the running thread last read
    // it (false before it read it, and without a thread): a station whose
    // own copy of the mode is older still wakes the thread after its
    // postings.
    static bool BookCostsAutomatically();
    // While held, this station's postings wake no thread (a run of many
    // postings wakes it once when it ends).
    static void HoldWakeUps(bool hold);
    static bool WakeUpsHeld();

private:
    void Execute();
    void runPass();

    std::chrono::milliseconds m_wakeInterval;
    std::mutex m_lock;
    std::condition_variable m_event;
    bool m_pending = false;
    bool m_terminated = false;
    std::atomic<int> m_calcCount{0};
    std::atomic<bool> m_isCalcing{false};
    // What the last pass failed with, as logged (the thread's own).
    QStringList m_lastFailures;
    std::thread m_thread;
};
