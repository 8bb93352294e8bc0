#pragma once
// Counts the rows of a report read in chunks away from the window: on a
// thread of its own, with a connection of its own to the same book, opened
// for the count and closed after it, so the window answers while the book
// counts a busy month, and the count's reading leaves no cache behind.
//
// The count comes back queued, on the thread that asked for it, as Counted;
// a count asked again or forgotten meanwhile never arrives. A counter that
// goes (its window closed) does not wait for its count: the count finishes
// on its own and is dropped. A count that fails is written to Error.log
// (the book's text stays there) and comes back as CountFailed.
#include "qmDatabaseInfo.h"
#include "qmReportProcessor.h"

#include <QObject>
#include <functional>
#include <memory>

// Where work away from a report window hands its result: the window's
// counter or reader while it stands.
struct TqmReportAwayMailbox;

class TqmReportRowCounter : public QObject {
    Q_OBJECT
public:
    explicit TqmReportRowCounter(QObject* parent = nullptr);
    ~TqmReportRowCounter() override;

    // Counts by the query's statements on the book the sessions of this
    // thread use; a count asked before and not yet back is forgotten.
    void Start(TqmReportRowCountQuery query);
    // Forgets the count under way, if any.
    void Forget();
    // Whether a count was asked and has not come back (nor been forgotten).
    bool IsCounting() const { return m_counting; }

    // For tests: runs on the counting thread before each count's statements
    // (and may hold it there); empty: none.
    static void SetBeforeCountHook(std::function<void()> hook);
    // Counts of every counter whose thread work has not ended yet.
    static int CountsUnderWay();

signals:
    // The rows of the report the query was built of (its Prepared serial).
    void Counted(quint64 prepared, qint64 rows);
    // The count could not be made; the text is the system's own.
    void CountFailed(const QString& message);

private:
    void arrived(quint64 ticket, quint64 prepared, qint64 rows, const QString& error);

    std::shared_ptr<TqmReportAwayMailbox> m_mailbox;
    quint64 m_ticket = 0;
    bool m_counting = false;
};

// Reads the rows a page further on needs, of a report read in chunks, away
// from the window, as the counter counts: on the counts' threads, with a
// connection of its own opened for the read and closed after it, so the
// window answers while the book reads the rest of a busy month, and the
// reading leaves no cache behind. The rows come back queued as Read; a read
// asked again or forgotten meanwhile never arrives, nor does one of a reader
// that went (its window closed). A read that fails is written to Error.log
// and comes back as ReadFailed, in the system's words.
class TqmReportRowReader : public QObject {
    Q_OBJECT
public:
    explicit TqmReportRowReader(QObject* parent = nullptr);
    ~TqmReportRowReader() override;

    // Reads by the query on the book the sessions of this thread use; a
    // read asked before and not yet back is forgotten.
    void Start(TqmReportRowReadQuery query);
    void Forget();
    bool IsReading() const { return m_reading; }

    // For tests: runs on the reading thread before each read (and may hold
    // it there); empty: none.
    static void SetBeforeReadHook(std::function<void()> hook);
    // Reads of every reader whose thread work has not ended yet.
    static int ReadsUnderWay();

signals:
    void Read(const TqmReportRowReadQuery& query, std::shared_ptr<const TqmDataSet> rows);
    void ReadFailed(const QString& message);

private:
    std::shared_ptr<TqmReportAwayMailbox> m_mailbox;
    quint64 m_ticket = 0;
    bool m_reading = false;
};
