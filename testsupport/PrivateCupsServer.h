#pragma once
// A CUPS print server of a test's own: the real cupsd, started in a
// temporary folder with its own configuration, spool, state and logs, on a
// local socket of that folder and a free TCP port, so it never meets the
// machine's own print server, /etc/cups or the system's spool, and runs
// alike as root (as in CI) and as a plain user. Its queues are raw queues
// whose backend (a small script of the test's own) writes each job into a
// folder of the queue, one file per job, so a test reads what came out and
// how often. While it runs, CUPS_SERVER names its socket for this process
// and the programs it starts; the old value is given back when it goes.
//
// The queue commands are CUPS's own tools (lpadmin, cupsreject, cupsaccept,
// cupsdisable, cupsenable), as an administrator types them.
//
// cupsd runs in a session of its own, and so do the filters and backends it
// starts: when the object goes, every process of its sessions ends with it
// (a backend a crash left behind included), and a test fails when one does
// not.
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class TSmallDisk;

class TPrivateCupsServer {
public:
    TPrivateCupsServer();
    ~TPrivateCupsServer();
    TPrivateCupsServer(const TPrivateCupsServer&) = delete;
    TPrivateCupsServer& operator=(const TPrivateCupsServer&) = delete;

    // Starts cupsd (again, after Stop, on the same folder and port, so its
    // queues and held jobs are there again) and waits until it answers;
    // false with Error() when it does not.
    bool Start();
    // Ends cupsd and waits for it.
    void Stop();
    // Kills cupsd at once (SIGKILL), as a crash does: what it had not saved
    // is lost, and the backends of the jobs it printed run on.
    void Crash();
    // From the next Start: CUPS keeps no record of the jobs it finished
    // (PreserveJobHistory off) ...
    void KeepNoJobHistory();
    // ... or saves its jobs only when it stops (DirtyCleanInterval of an
    // hour): a crash loses every job since it started, and CUPS never
    // prints a job again that it had saved as waiting and printed since.
    void SaveJobsOnlyWhenStopping();
    // ... or cancels a job it has printed for longer than this itself
    // (MaxJobTime, job-cancel-after; 3 hours by default).
    void CancelJobsPrintingLongerThan(int seconds);
    bool Running() const;
    QString Error() const { return m_error; }
    QString Socket() const;

    // Starts the server with these queues; false with Error() when it or
    // a queue could not be made.
    bool StartWith(const QStringList& queues);
    // A raw queue that takes jobs and prints them into its folder.
    bool AddQueue(const QString& name);
    bool DeleteQueue(const QString& name);
    // The reason is the administrator's (-r); empty: none given.
    bool Reject(const QString& name, const QString& reason);
    bool Accept(const QString& name);
    // Stops the queue, as CUPS does when its printer fails: jobs are taken
    // and wait.
    bool Disable(const QString& name, const QString& reason);
    bool Enable(const QString& name);
    // The queue's printer cannot be reached (a network printer switched
    // off: CUPS's own IPP backend, at an address where nothing listens,
    // retries the job while queue and job go on "processing") ...
    bool CutOff(const QString& name);
    // ... answers that it has no such printer (CUPS's IPP backend stops
    // the queue, the job waiting) ...
    bool PointAtGonePrinter(const QString& name);
    // ... takes the connection and never reads from it (a printer that
    // hangs) ...
    bool Silence(const QString& name);
    // ... drops every connection as soon as the job's first bytes came ...
    bool DropConnections(const QString& name);
    // ... and is reached again, as when its address is set right: CUPS
    // prints the job it was retrying.
    bool Reconnect(const QString& name);
    // CUPS holds every new job of the queue until somebody releases it
    // (job-hold-until), the printer idle ...
    bool HoldJobs(const QString& name);
    // ... and releases them and prints new ones at once again.
    bool ReleaseJobs(const QString& name);
    // Cancels every job of the queue not finished, as "cancel -a" does.
    bool CancelJobs(const QString& name);
    // A job of somebody else's on the queue (another program's, through
    // lp), printed before what comes after it.
    bool SubmitJob(const QString& name);
    // The print server's disk is full (a small disk of its own under its
    // spool, filled; the server started on it at the first call) ...
    bool FillSpool();
    // ... and has room again.
    bool FreeSpool();
    // The numbers of the queue's jobs CUPS holds (held, or waiting), and
    // of those it is printing.
    QList<int> ActiveJobs(const QString& name) const;
    // The queue's printer fails every job from now on: its backend says the
    // message as the printer's error and ends with the exit code (5: CUPS
    // cancels the job; 4: CUPS stops the queue; 6: CUPS holds the job and
    // tries it again a few seconds later, as a network backend asks when
    // the printer dropped the connection).
    bool FailJobs(const QString& name, int exitCode, const QString& message);
    // The queue prints through a driver of the test's own, as a real
    // printer's does: a filter that passes each document on through a file
    // in CUPS's temporary folder and counts its page. Where it finds no
    // room there it passes nothing on and counts no page, and CUPS says
    // the job completed.
    bool UseDriver(const QString& name);
    // The queue's backend counts no pages (as a raw queue's usually does).
    bool CountNoPages(const QString& name);
    // CUPS's temporary folder is full (a small disk of its own), the spool
    // left with room ...
    bool FillTempFolder();
    // ... and has room again.
    bool FreeTempFolder();
    // ... and prints them again.
    bool PrintJobs(const QString& name);
    // The queue's printer reports the state keyword (media-empty-error,
    // offline-report, ...) and the message while it holds each job ...
    bool ReportWhilePrinting(const QString& name, const QString& keyword, const QString& message);
    // ... and prints them again.
    bool StopReporting(const QString& name);
    // Removes the files of every job CUPS keeps (while it is stopped), as a
    // disk that lost them does.
    bool LoseJobFiles();

    // The documents the queue printed, oldest first: the files its backend
    // wrote, named after the job's number.
    QStringList Printed(const QString& name) const;
    // The error log of the server, for a failure's message.
    QString Log() const;
    // The processes of the server's sessions still running (cupsd, its
    // filters and backends, one a crash left behind).
    QList<qint64> Processes() const;

private:
    class TNetworkPrinter;
    // Ends every process of the server's sessions and waits for them.
    void endSessions();
    bool pointAt(const QString& name, std::unique_ptr<TNetworkPrinter> printer);
    bool admin(const QString& program, const QStringList& arguments);
    QString outDir(const QString& name) const;
    void writeConfiguration();
    QString spoolDir() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_cupsd;
    QMap<QString, int> m_queues;   // name -> its folder's number
    QStringList m_extraDirectives; // cupsd.conf lines of a test's own
    std::unique_ptr<TSmallDisk> m_spoolDisk;
    std::unique_ptr<TSmallDisk> m_tempDisk;
    QList<qint64> m_sessions; // of every cupsd started
    QMap<QString, std::shared_ptr<TNetworkPrinter>> m_printers;
    QByteArray m_savedServer;
    bool m_hadServer = false;
    QString m_error;
};
