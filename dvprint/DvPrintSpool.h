#pragma once
// The print program's queue. Every task it takes is written to its own file in
// the spool folder before the sender hears "taken", and the file goes only
// once the task has printed: a crash or a power cut loses no ticket. One
// worker thread prints the tasks in the order taken. A task whose printer
// fails stays queued with the error, is tried again later, and holds back the
// later tasks of the same printer, so a printer never gets its tickets out of
// order; other printers go on.
//
// Tasks for a PDF target (a printer named "PDF:" followed by an optional
// label) print to files in the spool folder's "Pdf" folder, named after the
// task's number: a task found printed there after a crash is not printed
// twice.
#include "DvTaskPrinter.h"
#include "qmPrintTask.h"

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QString>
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
    qint64 NextTryMs = 0; // epoch milliseconds; 0: now
};

class TDvPrintSpool : public QObject {
    Q_OBJECT
public:
    // How long a failed task waits before it is tried again.
    static constexpr int RetryMs = 15000;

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
    int Count() const;
    QList<TDvSpoolEntry> Entries() const;
    // Tries every failed task again now.
    void RetryAll();

    QString SpoolDir() const { return m_dir; }
    QString PdfDir() const;

    // The PDF target's label of a printer name, or nothing when the name is
    // no PDF target.
    static std::optional<QString> PdfTarget(const QString& printer);
    // The kind of ticket a template prints ("消费单", "后厨总单", ...).
    static QString TemplateCaption(TtpTemplateType type);
    // What the cashier is told when a task failed for the first time.
    static QString FailureText(const TDvSpoolEntry& entry);

signals:
    // The queue changed; emitted from any thread.
    void Changed();
    // A task failed where it had not failed before; emitted from the worker
    // thread, outside the queue's lock, with FailureText.
    void TaskFailed(const QString& text);

private:
    QString taskFile(qint64 seq) const;
    QString pdfFile(qint64 seq, const QString& label) const;
    void load();
    void work();
    // The next task to print, marked as printing; -1 when none is due, with
    // the time the next one falls due (0: none waits).
    int nextDue(qint64 now, qint64* wakeAt) const;
    // Returns the entry's failure text when it failed for the first time.
    QString finish(qint64 seq, const QString& error);

    const QString m_dir;
    TDvTaskPrinter m_printer;
    std::unique_ptr<QLockFile> m_lock;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QList<TDvSpoolEntry> m_entries; // in the order taken
    qint64 m_nextSeq = 1;
    bool m_stop = false;
    std::unique_ptr<QThread> m_worker;
};
