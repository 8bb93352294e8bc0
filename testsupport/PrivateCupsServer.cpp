#include "PrivateCupsServer.h"

#include "FreePort.h"
#include "SmallDisk.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cups/cups.h>
#include <unistd.h>

namespace {

// A generous wait: a loaded machine may be slow to start a program.
constexpr int StartWaitMs = 60000;
constexpr int CommandWaitMs = 60000;

// The backend of the test's queues: "ticketfile:FOLDER" writes each job's
// document into FOLDER/<time>-<job>.out, whole (written aside, then
// renamed): a file of its own for each run, named so that the oldest sorts
// first, whatever number CUPS gives the job.
// Without arguments CUPS asks what it finds: nothing. While FOLDER/.fail
// holds an exit code and a message, it fails every job so, saying the
// message as a printer's error.
const char* const Backend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
dir=${DEVICE_URI#ticketfile:}
if [ -f "$dir/.fail" ]; then
  read code message < "$dir/.fail"
  echo "ERROR: $message" >&2
  exit "$code"
fi
part="$dir/.$1.$$.part"
if [ $# -ge 6 ]; then cat "$6" > "$part" || exit 1; else cat > "$part" || exit 1; fi
mv "$part" "$dir/$(date +%s%N)-$1.out" || exit 1
exit 0
)";

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

TPrivateCupsServer::TPrivateCupsServer()
{
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_savedServer = qgetenv("CUPS_SERVER");
    m_port = TestFreePort();
    writeConfiguration();
}

TPrivateCupsServer::~TPrivateCupsServer()
{
    Stop();
    m_spoolDisk.reset();
    if (m_hadServer)
        qputenv("CUPS_SERVER", m_savedServer);
    else
        qunsetenv("CUPS_SERVER");
    // libcups keeps the server it found per thread: this one looks again.
    cupsSetServer(nullptr);
}

QString TPrivateCupsServer::Socket() const
{
    return m_dir.filePath(QStringLiteral("cups.sock"));
}

QString TPrivateCupsServer::outDir(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("out/%1").arg(m_queues.value(name)));
}

void TPrivateCupsServer::writeConfiguration()
{
    const QDir root(m_dir.path());
    for (const char* sub : {"conf", "spool/tmp", "cache", "state", "log", "bin/backend", "out"})
        root.mkpath(QString::fromLatin1(sub));
    // cupsd, as root, runs only programs in folders no other user may
    // change, and its helpers must reach them.
    for (const char* sub : {".", "bin", "bin/backend", "out"})
        QFile::setPermissions(root.filePath(QString::fromLatin1(sub)),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
    QFile::link(QStringLiteral("/usr/lib/cups/daemon"),
                root.filePath(QStringLiteral("bin/daemon")));
    QFile::link(QStringLiteral("/usr/lib/cups/filter"),
                root.filePath(QStringLiteral("bin/filter")));
    // CUPS's own IPP backend, for a network printer that cannot be reached.
    QFile::link(QStringLiteral("/usr/lib/cups/backend/ipp"),
                root.filePath(QStringLiteral("bin/backend/ipp")));
    const QString backend = root.filePath(QStringLiteral("bin/backend/ticketfile"));
    writeFile(backend, Backend);
    // Owner only: run as the owner (root runs such a backend as root), so it
    // writes into the test's folders whoever runs the test.
    QFile::setPermissions(backend,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString dir = m_dir.path();
    writeFile(root.filePath(QStringLiteral("conf/cupsd.conf")),
              QStringLiteral("Listen 127.0.0.1:%1\n"
                             "Listen %2\n"
                             "LogLevel info\n"
                             "Browsing No\n"
                             "BrowseLocalProtocols none\n"
                             "WebInterface No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                             "  </Limit>\n</Policy>\n")
                      .arg(m_port)
                      .arg(Socket())
                      .toUtf8() +
                  m_extraDirectives.join(QLatin1Char('\n')).toUtf8() + '\n');
    writeFile(root.filePath(QStringLiteral("conf/cups-files.conf")),
              QStringLiteral("ServerRoot %1/conf\n"
                             "RequestRoot %1/spool\n"
                             "TempDir %1/spool/tmp\n"
                             "CacheDir %1/cache\n"
                             "StateDir %1/state\n"
                             "ServerBin %1/bin\n"
                             "DataDir /usr/share/cups\n"
                             "DocumentRoot /usr/share/cups/doc-root\n"
                             "ErrorLog %1/log/error_log\n"
                             "AccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\n"
                             "Printcap %1/state/printcap\n"
                             "FileDevice No\n")
                  .arg(dir)
                  .toUtf8());
}

bool TPrivateCupsServer::Running() const
{
    return m_cupsd && m_cupsd->state() != QProcess::NotRunning;
}

bool TPrivateCupsServer::Start()
{
    m_error.clear();
    if (Running())
        return true;
    qputenv("CUPS_SERVER", Socket().toUtf8());
    cupsSetServer(nullptr);
    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd->start(QStringLiteral("/usr/sbin/cupsd"),
                   {QStringLiteral("-f"), QStringLiteral("-c"),
                    m_dir.filePath(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                    m_dir.filePath(QStringLiteral("conf/cups-files.conf"))});
    if (!m_cupsd->waitForStarted(StartWaitMs)) {
        m_error = QStringLiteral("cupsd did not start: ") + m_cupsd->errorString();
        return false;
    }
    // Ready once it answers on its socket.
    const QDeadlineTimer deadline(StartWaitMs);
    while (!deadline.hasExpired()) {
        if (!Running()) {
            m_error =
                QStringLiteral("cupsd ended: ") + QString::fromUtf8(m_cupsd->readAll()) + Log();
            return false;
        }
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"),
                     {QStringLiteral("-h"), Socket(), QStringLiteral("-r")});
        if (lpstat.waitForFinished(CommandWaitMs) &&
            lpstat.readAllStandardOutput().contains("is running"))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("cupsd does not answer: ") + Log();
    return false;
}

void TPrivateCupsServer::Stop()
{
    if (!Running())
        return;
    m_cupsd->terminate();
    if (!m_cupsd->waitForFinished(CommandWaitMs)) {
        m_cupsd->kill();
        m_cupsd->waitForFinished(CommandWaitMs);
    }
}

void TPrivateCupsServer::Crash()
{
    if (!Running())
        return;
    m_cupsd->kill();
    m_cupsd->waitForFinished(CommandWaitMs);
}

void TPrivateCupsServer::KeepNoJobHistory()
{
    m_extraDirectives << QStringLiteral("PreserveJobHistory No");
    writeConfiguration();
}

void TPrivateCupsServer::SaveJobsOnlyWhenStopping()
{
    m_extraDirectives << QStringLiteral("DirtyCleanInterval 3600");
    writeConfiguration();
}

QString TPrivateCupsServer::spoolDir() const
{
    return m_dir.filePath(QStringLiteral("spool"));
}

bool TPrivateCupsServer::admin(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList{QStringLiteral("-h"), Socket()} + arguments);
    if (!p.waitForFinished(CommandWaitMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        m_error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                  QStringLiteral(": ") + QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

bool TPrivateCupsServer::StartWith(const QStringList& queues)
{
    if (!Start())
        return false;
    for (const QString& queue : queues)
        if (!AddQueue(queue))
            return false;
    return true;
}

bool TPrivateCupsServer::AddQueue(const QString& name)
{
    if (!m_queues.contains(name))
        m_queues.insert(name, static_cast<int>(m_queues.size()) + 1);
    QDir().mkpath(outDir(name));
    QFile::setPermissions(outDir(name),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return admin(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), name, QStringLiteral("-v"),
                  QStringLiteral("ticketfile:") + outDir(name), QStringLiteral("-m"),
                  QStringLiteral("raw"), QStringLiteral("-E")});
}

bool TPrivateCupsServer::DeleteQueue(const QString& name)
{
    return admin(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
}

namespace {

// A reason given with -r; none: CUPS's own words.
QStringList withReason(const QString& reason, const QString& name)
{
    return reason.isEmpty() ? QStringList{name} : QStringList{QStringLiteral("-r"), reason, name};
}

} // namespace

bool TPrivateCupsServer::Reject(const QString& name, const QString& reason)
{
    return admin(QStringLiteral("cupsreject"), withReason(reason, name));
}

bool TPrivateCupsServer::Accept(const QString& name)
{
    return admin(QStringLiteral("cupsaccept"), {name});
}

bool TPrivateCupsServer::Disable(const QString& name, const QString& reason)
{
    return admin(QStringLiteral("cupsdisable"), withReason(reason, name));
}

bool TPrivateCupsServer::Enable(const QString& name)
{
    return admin(QStringLiteral("cupsenable"), {name});
}

bool TPrivateCupsServer::CutOff(const QString& name)
{
    // A port nothing listens on: the printer is switched off.
    return admin(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), name, QStringLiteral("-v"),
                  QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(TestFreePort())});
}

bool TPrivateCupsServer::Reconnect(const QString& name)
{
    return AddQueue(name);
}

bool TPrivateCupsServer::HoldJobs(const QString& name)
{
    return admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-o"),
                                             QStringLiteral("job-hold-until-default=indefinite")});
}

bool TPrivateCupsServer::ReleaseJobs(const QString& name)
{
    if (!admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-o"),
                                           QStringLiteral("job-hold-until-default=no-hold")}))
        return false;
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    bool all = count >= 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].state == IPP_JSTATE_HELD)
            all = admin(QStringLiteral("lp"), {QStringLiteral("-i"), QString::number(jobs[i].id),
                                               QStringLiteral("-H"), QStringLiteral("resume")}) &&
                  all;
    cupsFreeJobs(count, jobs);
    return all;
}

bool TPrivateCupsServer::CancelJobs(const QString& name)
{
    return admin(QStringLiteral("cancel"), {QStringLiteral("-a"), name});
}

QList<int> TPrivateCupsServer::ActiveJobs(const QString& name) const
{
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids << jobs[i].id;
    cupsFreeJobs(count, jobs);
    return ids;
}

bool TPrivateCupsServer::FillSpool()
{
    if (!m_spoolDisk) {
        // The server starts on a disk of its own, its saved jobs left
        // behind on the old one.
        const bool wasRunning = Running();
        Stop();
        m_spoolDisk = std::make_unique<TSmallDisk>(spoolDir(), 1 << 20);
        if (!m_spoolDisk->IsMounted()) {
            m_error = m_spoolDisk->Error();
            return false;
        }
        QDir(spoolDir()).mkpath(QStringLiteral("tmp"));
        if (wasRunning && !Start())
            return false;
    }
    if (!m_spoolDisk->LeaveRoom(0)) {
        m_error = m_spoolDisk->Error();
        return false;
    }
    return true;
}

bool TPrivateCupsServer::FreeSpool()
{
    return !m_spoolDisk || m_spoolDisk->Free();
}

bool TPrivateCupsServer::FailJobs(const QString& name, int exitCode, const QString& message)
{
    return writeFile(
        QDir(outDir(name)).filePath(QStringLiteral(".fail")),
        (QString::number(exitCode) + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8());
}

bool TPrivateCupsServer::PrintJobs(const QString& name)
{
    const QString fail = QDir(outDir(name)).filePath(QStringLiteral(".fail"));
    return !QFileInfo::exists(fail) || QFile::remove(fail);
}

bool TPrivateCupsServer::LoseJobFiles()
{
    if (Running()) {
        m_error = QStringLiteral("the print server runs: its jobs' files are in use");
        return false;
    }
    const QDir spool(m_dir.filePath(QStringLiteral("spool")));
    bool all = true;
    for (const QString& file :
         spool.entryList({QStringLiteral("c*"), QStringLiteral("d*")}, QDir::Files))
        all = QFile::remove(spool.filePath(file)) && all;
    return all;
}

QStringList TPrivateCupsServer::Printed(const QString& name) const
{
    if (!m_queues.contains(name))
        return {};
    const QDir dir(outDir(name));
    QStringList files = dir.entryList({QStringLiteral("*.out")}, QDir::Files);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(files.begin(), files.end(), numeric);
    for (QString& file : files)
        file = dir.filePath(file);
    return files;
}

QString TPrivateCupsServer::Log() const
{
    QFile log(m_dir.filePath(QStringLiteral("log/error_log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
