#pragma once
// The print server's side of printing, through libcups, so that every answer
// of CUPS is read: whether a queue is there and takes jobs, why it stopped,
// the documents handed to it and what became of them. A ticket counts as
// printed only once CUPS has taken its job; a refusal is an error in the
// cashier's words. Each connection is one of its own to the print server
// libcups names (CUPS_SERVER, client.conf, else the local one), used by one
// thread at a time.
#include <QString>
#include <optional>

typedef struct _http_s http_t;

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
    // The queue's own words: its state message, else its state reasons.
    QString Reason;
};

// What became of a job CUPS took.
enum class TqmCupsJobState {
    Waiting,  // queued behind others, or printing
    Held,     // held, or waiting in a stopped queue
    Printed,  // completed
    Canceled, // canceled by somebody at the print server
    Aborted,  // the printer failed and CUPS gave the job up
    Gone,     // no longer known to CUPS, which never said it printed
};

struct TqmCupsJob {
    TqmCupsJobState State = TqmCupsJobState::Waiting;
    QString Reason; // why it is held or ended, in the queue's own words
};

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
    // Hands a PDF file to the queue as one job named jobName, on paper of
    // the size given (mm). The job's number once CUPS took it, else 0 with
    // the failure and its text.
    int PrintPdf(const QString& queue, const QString& jobName, const QString& pdfFile,
                 double paperWidthMm, double paperHeightMm);
    // What became of a job; nothing, with the failure's text, when the
    // server cannot be asked or refuses to say. A job CUPS does not know,
    // or one under another name than jobName (when given: its number was
    // given anew after CUPS lost its jobs), is Gone.
    std::optional<TqmCupsJob> Job(int jobId, const QString& jobName = {});
    // The newest job of this user on the queue named jobName that was not
    // cancelled or given up: its number, 0 when there is none, -1 when the
    // server cannot be asked.
    int FindJob(const QString& queue, const QString& jobName);
    // Cancels a job that has not printed; false, with the failure's text,
    // when CUPS refused.
    bool CancelJob(const QString& queue, int jobId);

    // The failure of the last call, and its text in the cashier's words.
    TqmCupsFailure Failure() const { return m_failure; }
    QString ErrorText() const { return m_error; }

    // Whether the failure is the print server's or the queue's state, which
    // a look at the queue tells cheaply: worth trying again soon.
    static bool IsQueueFailure(TqmCupsFailure failure);

private:
    void fail(TqmCupsFailure failure, const QString& text);
    // The failure of an IPP answer that was not a success.
    void failFromLastError(const QString& queue);

    http_t* m_http = nullptr;
    TqmCupsFailure m_failure = TqmCupsFailure::None;
    QString m_error;
};
