#pragma once
// The print server's side of printing, through libcups, so that every answer
// of CUPS is read: whether a queue is there and takes jobs, why it stopped,
// the documents handed to it and what became of them. A ticket counts as
// printed only once CUPS has taken its job; a refusal is an error in the
// cashier's words. Each connection is one of its own to the print server
// libcups names (CUPS_SERVER, client.conf, else the local one), used by one
// thread at a time.
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>

typedef struct _http_s http_t;
typedef struct _ipp_s ipp_t;

// Why the print server did not take a document, or cannot be asked.
enum class TqmCupsFailure {
    None,
    NoServer,     // CUPS does not answer: not running, or not installed
    NoQueue,      // no queue of that name
    NotAccepting, // the queue refuses jobs (taken out of service)
    Refused,      // any other refusal of the job
};

// A queue as the print server describes it.
struct TqmCupsQueue {
    bool Accepting = true;
    bool Stopped = false; // its jobs wait until it is started again
    // The queue's own words in the cashier's: its state message, else its
    // state reasons (see CupsReasonText).
    QString Reason;
    // Its printer reports a fault (cannot be reached, out of paper, ...)
    // while the queue may go on running.
    bool Trouble = false;
    // The known words of its state reasons alone (缺纸, 打印机脱机, ...),
    // for a job's own message to follow.
    QString ReasonWords{};
    // Which queue it is, whatever its name: a digest of CUPS's uuid of it
    // (new when the queue is made again), its device and its driver, so a
    // queue deleted and made again, or given another printer or driver,
    // is another queue. Empty when CUPS does not say.
    QString Identity;
};

// What became of a job CUPS took.
enum class TqmCupsJobState {
    Waiting,  // queued behind others, or printing (also in a stopped queue)
    Held,     // held until somebody releases it (job-hold-until), or (Retrying)
              // by CUPS itself until it tries the printer again
    Printed,  // completed
    Canceled, // canceled by somebody at the print server
    Aborted,  // the printer failed and CUPS gave the job up
    Gone,     // no longer known to CUPS, which never said it printed
};

struct TqmCupsJob {
    TqmCupsJobState State = TqmCupsJobState::Waiting;
    QString Reason; // why it waits, is held or ended, in the queue's own words
    // CUPS began to print it: a job cancelled then may have printed part.
    bool Started = false;
    // CUPS is printing it now (its backend runs), however long that takes.
    bool Processing = false;
    // Held by CUPS itself: the printer failed the job (a network printer
    // that dropped the connection) and CUPS tries it again after a while.
    // Nobody needs to release it; its printer does not print.
    bool Retrying = false;
    // The pages CUPS counted for it (its filters or backend report each
    // page); -1 when CUPS does not say.
    int Pages = -1;
    // The printer's message while CUPS prints it, and the known words of
    // the job's own state reasons.
    QString PrinterMessage{};
    QString ReasonWords{};
    // Its document never arrived: a hand-over that was cut short.
    bool Incoming = false;
    // Gone because another job carries its number: the print server
    // counts its jobs again from an earlier number, having lost ours.
    bool Renumbered = false;
};

// What became of a hand-over of a document to CUPS.
struct TqmCupsHandOver {
    int Job = 0; // CUPS's number of the job; 0: no job of it stays
    // The connection broke while the document went, and the print server
    // could not be asked afterwards: it may have the document (Job).
    bool Unsure = false;
};

// What a watch on the print server's starts saw since it last looked.
struct TqmCupsStarts {
    // The watch is gone: the print server lost it (a crash before it was
    // saved), or it lapsed, or its number is somebody else's now.
    bool Lost = false;
    // The print server's latest start the watch holds, as its event's
    // number and time; empty while it holds none. The print server keeps
    // its events only while it runs, and numbers them on from what it last
    // saved: after two crashes in a row the number alone repeats, so a
    // start differs from the one seen before by its number or its time.
    QString LastStart;
};

// CUPS's state message and the cashier's words of its state reasons, as the
// cashier reads them: our words where we know the message; a message in the
// cashier's words (an administrator's reason) as it stands; any other
// message kept after our words as what the printer reported.
QString CupsReasonText(const QString& message, const QString& reasonWords);
// Why a job CUPS prints does not come out: the known reasons of the job and
// of its queue's printer in the cashier's words first, then the printer's
// message as CupsReasonText says it.
QString CupsPrintingReasonText(const TqmCupsJob& job, const TqmCupsQueue* queue);

// A job's name CUPS keeps as it is given: the ticket's title, cut at a
// character so that with the mark (when given, after " #") it stays well
// within what an IPP name holds (255 bytes).
QString CupsJobName(const QString& title, const QString& mark = {});

class TqmCupsConnection {
public:
    // Connects at once; a print server that does not answer leaves the
    // connection closed (IsOpen false) and every call fails with NoServer.
    TqmCupsConnection();
    ~TqmCupsConnection();
    TqmCupsConnection(const TqmCupsConnection&) = delete;
    TqmCupsConnection& operator=(const TqmCupsConnection&) = delete;

    bool IsOpen() const { return m_http != nullptr; }

    // The queue's state; nothing, with the failure and its text, when there
    // is no such queue or no print server.
    std::optional<TqmCupsQueue> Queue(const QString& name);
    // The print server's default queue; empty when it has none.
    QString DefaultQueue();
    // Called with the job's number once CUPS made the job, before its
    // document goes: a text it returns (the number could not be kept) ends
    // the hand-over, the job cancelled, with that text as the failure.
    using TTaking = std::function<QString(int job)>;
    // Hands a PDF file to the queue as one job named jobName, on paper of
    // the size given (mm). Taken (no failure) once CUPS has the document;
    // a refusal cancels the job made for it (Job 0), with the failure and
    // its text. A connection that broke on the way is asked about again:
    // the job is cancelled while its document is missing, and followed
    // (Job, Unsure) when the print server cannot be asked.
    TqmCupsHandOver PrintPdf(const QString& queue, const QString& jobName, const QString& pdfFile,
                             double paperWidthMm, double paperHeightMm, const TTaking& taking = {});
    // What became of a job; nothing, with the failure's text, when the
    // server cannot be asked or refuses to say. A job CUPS does not know,
    // or one under another name than jobName (when given: its number was
    // given anew after CUPS lost its jobs, Renumbered), is Gone.
    std::optional<TqmCupsJob> Job(int jobId, const QString& jobName = {});
    // The newest job of this user on the queue named jobName that CUPS has
    // the document of and did not cancel or give up: its number, 0 when
    // there is none, -1 when the server cannot be asked.
    int FindJob(const QString& queue, const QString& jobName);
    // The number of the job CUPS is printing on the queue, whoever's; 0
    // when it prints none, -1 when the server cannot be asked.
    int PrintingJob(const QString& queue);
    // Cancels a job that has not printed; false, with the failure's text,
    // when CUPS refused.
    bool CancelJob(const QString& queue, int jobId);

    // A watch on the print server's starts, marked as ours: its number, 0
    // with the failure when the server refused it. It lapses unless renewed
    // within leaseSecs.
    int WatchStarts(const QString& mark, int leaseSecs);
    bool RenewWatch(int watch, int leaseSecs);
    // What the watch holds; nothing, with the failure, when the server
    // cannot be asked.
    std::optional<TqmCupsStarts> Starts(int watch, const QString& mark);

    // The failure of the last call, and its text in the cashier's words.
    TqmCupsFailure Failure() const { return m_failure; }
    QString ErrorText() const { return m_error; }

    // Whether the failure is the print server's or the queue's state, which
    // a look at the queue tells cheaply: worth trying again soon.
    static bool IsQueueFailure(TqmCupsFailure failure);

private:
    void fail(TqmCupsFailure failure, const QString& text);
    // The queue's jobs as CUPS lists them (which: "all", "not-completed";
    // mine: only this user's), with the attributes wanted; nothing, with the
    // failure, when CUPS cannot be asked or refuses. The caller frees it.
    ipp_t* queueJobs(const QString& queue, const char* which, bool mine,
                     std::initializer_list<const char*> wanted);
    // The failure of an IPP answer that was not a success.
    void failFromLastError(const QString& queue);

    http_t* m_http = nullptr;
    TqmCupsFailure m_failure = TqmCupsFailure::None;
    QString m_error;
};
