#pragma once
// The print program's queue. Every task it takes is written to its own file in
// the spool folder before the sender hears "taken", and the file goes only
// once the task has printed: a crash or a power cut loses no ticket. One
// worker thread prints the tasks in the order taken. A task whose printer
// fails stays queued with the error, is tried again later, and holds back the
// later tasks of the same printer, so a printer never gets its tickets out of
// order; other printers go on.
//
// A ticket for a CUPS printer is printed once CUPS has taken its job; a
// queue that refuses jobs, a queue that is gone or a print server that does
// not answer is a failure like any other. The task then stays until CUPS has
// printed the job: a job held by a stopped queue is shown with the queue's
// own reason, one held until somebody releases it is said so, one whose
// printer does not print (it cannot be reached, it takes the connection and
// reads nothing, it drops the connection, it is out of paper) is shown with
// the reason the queue gives, and so is every other ticket of ours waiting
// on that queue, and a job CUPS cancels or gives up is printed again. A job
// CUPS says it completed without a page printed (its filters wrote nothing)
// is in doubt, on a queue where CUPS counts pages.
//
// Every wait, retry and bound is measured on the steady clock
// (TqmClock::SteadyMs): a wall clock that is set back or on neither holds
// tickets nor says them too soon. No time is kept in the spool's files: a
// program started again looks at every job at once and starts its waits
// anew. Each task for CUPS has its note
// beside it (its ".job" file: the name its job gets, the queue, and CUPS's
// number of the job, written as soon as CUPS made the job and before its
// document goes): a task whose note cannot be written is not taken at all,
// and no job goes to CUPS before its note is on disk, so a program that
// stopped meanwhile follows its jobs again rather than printing them twice.
//
// A station offers a task under a claim it made (WM_PRINTTASKOFFER): the
// task is written aside (its ".offer" file) and becomes a task only once the
// claim is taken. A station that stopped waiting has withdrawn the claim,
// and its task is dropped unprinted; one written aside when the program
// stopped is settled by its claim at the next start.
//
// The cashier hears of a task that did not print once per reason (the
// reason told is kept beside the task, its ".told" file, so a program that
// stopped meanwhile neither repeats it nor forgets it), and again when it
// printed after all. A job that vanished from CUPS without CUPS saying it
// printed is printed again only where it cannot have printed: with its
// queue deleted once the queue is back, and at once when it was held (a
// stopped queue, a held job), the cashier told that the kitchen may get it
// twice. Any other such ticket is in doubt: it waits for the operator
// (retry or delete), and the cashier and the window say its bill, table and
// dishes so that somebody can ask the kitchen, and why its fate is unknown:
// the print server restarted and lost its jobs (a watch on its starts, or
// its numbering of jobs going back, tells) or it keeps no record of the
// jobs it finished. A second vanished job of one ticket waits the same way.
//
// Tasks for a PDF target (a printer named "PDF:" followed by an optional
// label) print to files in the spool folder's "Pdf" folder, named after the
// task's number: a task found printed there after a crash is not printed
// twice.
#include "DvTaskPrinter.h"
#include "qmPrintTask.h"
#include "qmPrintTaskClient.h"

class TqmCupsConnection;

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <memory>
#include <optional>

struct TDvSpoolEntry {
    qint64 Seq = 0;
    QDateTime Queued;
    bool Readable = true; // false: the file is no task (it stays, shown)
    TtpTemplateType Template = TtpTemplateType::tplPosDining;
    QString Printer;
    int Copies = 1;
    QString Title;
    QString Error; // the last failure; empty while none
    bool Printing = false;
    qint64 NextTryMs = 0; // on the steady clock, as every time here; 0: now
    // The CUPS job that holds the ticket, followed until it printed; 0
    // while CUPS has none.
    int CupsJob = 0;
    QString CupsQueue;     // the queue that holds it
    QString Held;          // why CUPS holds the job; empty while it does not
    QStringList Told;      // the reasons the cashier heard it did not print
    QString JobName;       // the name its CUPS job gets (kept in the ".job" file)
    qint64 NextLookMs = 0; // when its CUPS job is looked at next
    int LostJobs = 0;      // its CUPS jobs that vanished unprinted
    bool Parked = false;   // waits for the operator; holds no other task back
    // A kitchen ticket's bill, table and dishes, as printed on it (names
    // alone, and with their quantities).
    QString DocNo;
    QString Table;
    QStringList Dishes;
    QStringList DishLines;
    // When CUPS took its job (or the program found it there at its start).
    qint64 HandedMs = 0;
    // Since when CUPS has been seen printing it; 0 while it is not.
    qint64 ProcessingSinceMs = 0;
    // The print server's starts seen until the job was last seen there.
    int AliveEpoch = 0;
    // Since when CUPS could not be asked about its job; 0 while it can.
    qint64 UnaskedSinceMs = 0;
    // What held its job when last seen: nothing, a stopped queue, a hold.
    // Kept in its note, so a program started again knows it too.
    enum class THold { None, Queue, Job } LastHold = THold::None;
    // Its fate is unknown (parked; the reason in Error).
    bool Doubt = false;
    // Named in an earlier run: CUPS may have its job already.
    bool MaybeHanded = false;
    // Its doubt or what the cashier heard of it could not be written down
    // (no room): written again until it is, so that a program started
    // again neither follows a job number CUPS gave another ticket since
    // nor tells it all over again.
    bool Unwritten = false;

    // Neither printed nor on its way: failed, or held by CUPS.
    bool Stuck() const { return !Printing && (!Error.isEmpty() || !Held.isEmpty()); }
    // Failed (not merely held by a stopped queue, which prints by itself).
    bool Failed() const { return !Printing && !Error.isEmpty(); }
};

class TDvPrintSpool : public QObject {
    Q_OBJECT
public:
    // How long a failed task waits before it is tried again.
    static constexpr int RetryMs = 15000;
    // A task that failed for the state of the print server or its queue
    // (which one look tells, without drawing the ticket) is tried again
    // this soon, so it prints as soon as the queue takes jobs again.
    static constexpr int QueueRetryMs = 2000;
    // How often the jobs handed to CUPS are looked at until they printed;
    // a job just handed over is looked at sooner, so that it counts as
    // printed as soon as CUPS has printed it.
    static constexpr int FollowMs = 1000;
    static constexpr int FirstLookMs = 100;
    // A job its printer has not printed for this long is said, with the
    // reason its queue gives.
    static constexpr int StallMs = 8000;
    // The lease of the watch on the print server's starts, renewed daily,
    // and how long a refused watch waits before it is asked for again.
    static constexpr int WatchLeaseSecs = 7 * 24 * 3600;
    static constexpr int WatchRetryMs = 60000;
    // How soon what could not be written down is tried again.
    static constexpr int WriteBackMs = 2000;

    TDvPrintSpool(QString spoolDir, QString templateDir, QObject* parent = nullptr);
    ~TDvPrintSpool() override;

    // Makes the folders, takes the spool's lock and reads the tasks left
    // from an earlier run. False, with the reason, when the folder cannot be
    // used or another print program holds it.
    bool Open(QString* error);
    // Starts and stops the worker; Stop lets the ticket being printed finish.
    void Start();
    void Stop();

    // Takes a task's bytes: true once the task is on disk. False when the
    // bytes are no task or cannot be written.
    bool Add(const QByteArray& taskBytes);
    // Takes a task offered under a claim (the claim's name, then the task's
    // bytes): true once the task is on disk and the claim taken. False when
    // the bytes are no task, cannot be written, or the station withdrew the
    // claim (the task is then dropped, never printed).
    bool Offer(const QByteArray& offer);
    int Count() const;
    // The kitchen tickets of the bill naming the dish that have not printed,
    // by what they wait for.
    TqmWaitingTickets WaitingKitchenTickets(const QString& docNo, const QString& dish) const;
    QList<TDvSpoolEntry> Entries() const;
    // Tries every failed task again now.
    void RetryAll();
    // Sends the tasks to another printer: only tasks CUPS does not hold yet
    // and that are not being printed. False, with the reason, when one of
    // them cannot be redirected; then none is.
    bool Redirect(const QList<qint64>& seqs, const QString& printer, QString* error);
    // The tasks waiting for one printer that CUPS does not hold yet go to
    // another (a printer setting changed); how many did.
    int FollowPrinter(const QString& from, const QString& to);
    // Deletes tasks that will then never print; a job CUPS holds is cancelled
    // first. False, with the reason, when one of them cannot be deleted (it is
    // being printed, or CUPS refused the cancel); the others are deleted.
    bool Remove(const QList<qint64>& seqs, QString* error);

    QString SpoolDir() const { return m_dir; }
    QString PdfDir() const;

    // The PDF target's label of a printer name, or nothing when the name is
    // no PDF target.
    static std::optional<QString> PdfTarget(const QString& printer);
    // The kind of ticket a template prints ("消费单", "后厨总单", ...).
    static QString TemplateCaption(TtpTemplateType type);
    // What the cashier is told when a task failed for the first time...
    static QString FailureText(const TDvSpoolEntry& entry);
    // ... when CUPS holds it (a stopped queue)...
    static QString HeldNoticeText(const TDvSpoolEntry& entry);
    // ... when its CUPS job vanished without printing and it is printed
    // again...
    static QString JobLostText();
    // ... and when that happened twice, so it waits for the operator.
    static QString JobLostAgainText();
    // Why a ticket is in doubt: the print server restarted and lost its
    // job, or it keeps no record of the jobs it finished.
    static QString RestartedText();
    static QString NoHistoryText();
    // ... or CUPS said it printed the job but counted no page of it.
    static QString BlankText();
    // What the cashier is told of a ticket in doubt: the ticket, its
    // content and why (its Error).
    static QString DoubtNoticeText(const TDvSpoolEntry& entry);
    // A ticket's table, bill and dishes, for somebody to ask the kitchen.
    static QString ContentText(const TDvSpoolEntry& entry);
    // ... and when a task the cashier heard of has printed after all.
    static QString PrintedText(const TDvSpoolEntry& entry);
    // A task that could not be taken: it is not written down in full.
    static QString RefusedText(const TPrintTask& task, const QString& error);
    // The last task that could not be taken (RefusedText), with its time;
    // empty while none.
    QString LastRefusal() const;

signals:
    // The queue changed; emitted from any thread.
    void Changed();
    // A task failed where it had not failed before; emitted from the worker
    // thread, outside the queue's lock, with FailureText.
    void TaskFailed(const QString& text);
    // A task the cashier heard of has printed; from the worker thread, with
    // PrintedText.
    void TaskPrinted(const QString& text);

private:
    // What one round of printing or following has to tell.
    struct TNews {
        QStringList Failed;
        QStringList Printed;
    };

    QString taskFile(qint64 seq) const;
    QString jobFile(qint64 seq) const;
    QString toldFile(qint64 seq) const;
    QString offerFile(qint64 seq, const QString& claim) const;
    // Settles the tasks written aside when the program stopped and sweeps
    // the claims left over.
    void settleOffers();
    // Takes a task, under the claim when one is given.
    bool take(const QByteArray& taskBytes, const QString& claim);
    // Takes the claim of a task written aside (under the lock) and makes it a
    // task; false, with the task dropped, when the station withdrew it.
    bool takeOffer(qint64 seq, const QString& claim, const TPrintTask& task);
    // A new entry of a task taken (under the lock).
    void append(qint64 seq, const TPrintTask& task);
    // Tells the cashier, unless this reason was told of the task already.
    void tellOnce(TDvSpoolEntry& entry, const QString& reason, const QString& text, TNews& news);
    // Forgets the entry's CUPS job, so the task goes to CUPS again.
    void dropJob(TDvSpoolEntry& entry);
    // Writes the entry's note: its job's name, queue and number, and what
    // held the job when last seen (job < 0: in doubt, for the reason).
    // Empty, else why it could not be written.
    QString writeNote(qint64 seq, const QString& name, const QString& queue, int job,
                      const QString& doubt = {},
                      TDvSpoolEntry::THold hold = TDvSpoolEntry::THold::None);
    // The note as the entry stands now.
    QString writeNote(const TDvSpoolEntry& entry);
    // Writes down again what could not be written of the tasks; when
    // some is still not, the time to try again.
    void writeBack(qint64 now);
    bool writeTold(const TDvSpoolEntry& entry);
    // The entry's job is gone and its fate unknown: it waits for the
    // operator, why kept in its note.
    void putInDoubt(TDvSpoolEntry& entry, const QString& why, TNews& news);
    // Looks whether the print server started again since it was last
    // looked at (outside the lock); true when it did, or lost the watch.
    bool cupsRestarted(TqmCupsConnection& cups);
    // A number CUPS gave a new job: one not above the highest it gave
    // counts as the print server counting anew after it lost its jobs.
    void noteJobNumber(int job);
    // The queue's printer prints pages CUPS counts: a job of it CUPS
    // completed with none is blank. Learnt of the queue itself (its
    // identity, TqmCupsQueue::Identity), not of its name; kept in the spool
    // folder.
    void noteCountsPages(const QString& queue, const QString& identity);
    QString pdfFile(qint64 seq, const QString& label) const;
    void load();
    void work();
    // The next task to print, marked as printing; -1 when none is due, with
    // the time the next one falls due (0: none waits).
    int nextDue(qint64 now, qint64* wakeAt) const;
    // Prints one task (outside the lock) as a job named jobName (PDF
    // targets: none); named: the name was given before, so CUPS may hold
    // the job already. Empty on success; a CUPS job taken goes to job.
    QString printTask(qint64 seq, const QString& fileName, const QString& jobName, bool named,
                      TtpQueueJob& job);
    // Records the outcome of one print (under the lock).
    void finish(qint64 seq, const QString& error, const TtpQueueJob& job, TNews& news);
    // Looks at the jobs CUPS holds that are due (the lock is let go while
    // CUPS is asked); their outcome goes into news. True when an entry
    // changed.
    bool follow(QMutexLocker<QMutex>& lock, qint64 now, TNews& news);
    // The task is done: its files and its entry go.
    void done(int index, TNews& news);
    void tell(const TNews& news);
    // Waits (under the lock) until none of the tasks is being printed;
    // false when one still is after a while.
    bool waitNotPrinting(const QList<qint64>& seqs);
    // Sends the entries at these rows to the printer (under the lock).
    bool redirectRows(const QList<int>& rows, const QString& printer, QString* error);

    const QString m_dir;
    TDvTaskPrinter m_printer;
    // The print server's starts (and lost watches) seen in this run, and
    // the highest number it gave a job of ours.
    int m_cupsEpoch = 0;
    int m_highestJob = 0;
    // The watch on its starts, kept in the spool folder across runs (its
    // number, our mark on it, the last start it showed; nothing while not
    // known, as from an earlier version's file); the worker's alone.
    int m_watch = 0;
    QString m_watchMark;
    std::optional<QString> m_watchSeen = QString();
    std::optional<qint64> m_watchRenewedMs; // nothing: not in this run
    std::optional<qint64> m_watchAskedMs;   // when a refused watch was asked for
    // The queues whose printer does not print a job of ours now, with what
    // every ticket of ours waiting there is said to wait for (the first
    // reason seen, kept while it lasts); the worker's alone.
    QHash<QString, QString> m_stalls;
    // The job CUPS prints on a queue where ours wait behind it, and since
    // when it was seen printing it; the worker's alone.
    QHash<QString, QPair<int, qint64>> m_othersPrinting;
    // The queues CUPS counts the pages of (see noteCountsPages).
    QHash<QString, QString> m_countingQueues; // name -> identity
    // What the worker is to tell the station of tasks not taken.
    QStringList m_refusals;
    qint64 m_writeBackMs = 0; // when writeBack is due; 0: nothing waits
    // Claims found at the start with no task of theirs, and when those
    // still there are swept; 0: none waits.
    QStringList m_staleClaims;
    qint64 m_claimSweepMs = 0;

    QString m_lastRefusal;
    std::unique_ptr<QLockFile> m_lock;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_printed;       // a print ended (finish)
    QList<TDvSpoolEntry> m_entries; // in the order taken
    qint64 m_nextSeq = 1;
    bool m_stop = false;
    std::unique_ptr<QThread> m_worker;
};
