#include "PrivateCupsServer.h"

#include "FreePort.h"
#include "SmallDisk.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
// message as a printer's error. A document it is handed as a file (a raw
// queue's) it counts as a page printed, as a printer's driver would, unless
// FOLDER/.nopages is there; one that comes through a driver the driver
// counted. While FOLDER/.report holds a state keyword and a message, it
// reports them as its printer's (STATE: and INFO:) and waits, and prints
// once the file is gone.
const char* const Backend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
dir=${DEVICE_URI#ticketfile:}
if [ -f "$dir/.report" ]; then
  read keyword message < "$dir/.report"
  echo "STATE: +$keyword" >&2
  echo "INFO: $message" >&2
  while [ -f "$dir/.report" ]; do sleep 0.1; done
  echo "STATE: -$keyword" >&2
fi
if [ -f "$dir/.fail" ]; then
  read code message < "$dir/.fail"
  echo "ERROR: $message" >&2
  exit "$code"
fi
part="$dir/.$1.$$.part"
if [ $# -ge 6 ]; then cat "$6" > "$part" || exit 1; else cat > "$part" || exit 1; fi
mv "$part" "$dir/$(date +%s%N)-$1.out" || exit 1
if [ $# -ge 6 ] && [ -s "$6" ] && [ ! -f "$dir/.nopages" ]; then echo "PAGE: 1 $4" >&2; fi
exit 0
)";

// The driver of UseDriver: the document through a file in CUPS's temporary
// folder (TMPDIR), as a printer's filters do; where that folder has no room
// nothing goes on and no page is counted, and the filter ends as though all
// went well.
const char* const Driver = R"(#!/bin/sh
[ $# -lt 5 ] && exit 1
file="${TMPDIR:-/tmp}/ticket.$$"
if [ $# -ge 6 ]; then cat "$6" > "$file" 2>/dev/null; else cat > "$file" 2>/dev/null; fi
if [ -s "$file" ]; then cat "$file"; echo "PAGE: 1 $4" >&2; fi
rm -f "$file"
exit 0
)";

// The driver's description, as CUPS reads a printer's: PDF documents go
// through the driver's filter.
const char* const DriverPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TICKET.PPD"
*Manufacturer: "Test"
*Product: "(Ticket Printer)"
*ModelName: "Ticket Printer"
*ShortNickName: "Ticket Printer"
*NickName: "Ticket Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-raw 0 %1"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll80
*PageSize Roll80/80mm Roll: "<</PageSize[227 600]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Roll80
*ImageableArea Roll80: "0 0 227 600"
*DefaultPaperDimension: Roll80
*PaperDimension Roll80: "227 600"
)PPD";

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The session of a process (the sixth field of its stat line), and whether
// it still runs (no zombie).
std::optional<qint64> sessionOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks: the fields follow its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 4 || fields[0] == "Z")
        return std::nullopt;
    return fields[3].toLongLong();
}

} // namespace

// A network printer that misbehaves, on a port of its own: it takes every
// connection and never reads from it (Silent), drops each as soon as the
// first bytes came (Drop), as a printer that resets does, answers every
// request that it has no such printer (Gone: HTTP's "not found", as a device
// at the printer's address that is no longer that printer does), or is
// switched off (Off: the port is held without listening, so the system
// refuses every connection and no other program can take the port).
class TPrivateCupsServer::TNetworkPrinter {
public:
    enum class TMode { Silent, Drop, Gone, Off };

    explicit TNetworkPrinter(TMode mode)
        : m_mode(mode)
    {
        if (::pipe(m_wake) != 0)
            return;
        for (int attempt = 0; attempt < 20 && m_listen < 0; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const quint16 port = TestFreePort();
            address.sin_port = htons(port);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                (mode == TMode::Off || ::listen(fd, 64) == 0)) {
                m_listen = fd;
                m_port = port;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_listen >= 0 && mode != TMode::Off)
            m_thread = std::thread([this] { serve(); });
    }

    ~TNetworkPrinter()
    {
        if (m_thread.joinable()) {
            const char stop = 's';
            [[maybe_unused]] const auto written = ::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : m_clients)
            ::close(fd);
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    TNetworkPrinter(const TNetworkPrinter&) = delete;
    TNetworkPrinter& operator=(const TNetworkPrinter&) = delete;

    quint16 Port() const { return m_port; }
    bool Listening() const { return m_listen >= 0; }

private:
    void serve()
    {
        for (;;) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            // A silent printer never looks at what comes.
            if (m_mode != TMode::Silent)
                for (int fd : m_clients)
                    fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_clients.push_back(client);
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                char bytes[4096];
                const auto got = ::read(fds[i].fd, bytes, sizeof bytes);
                if (m_mode == TMode::Gone) {
                    // Each request gets its answer and the connection
                    // closes; what the sender still sends is read and
                    // dropped first, so the answer is not lost to a reset.
                    if (got > 0 && m_answered.insert(fds[i].fd).second) {
                        static const char notFound[] = "HTTP/1.1 404 Not Found\r\n"
                                                       "Content-Length: 0\r\n"
                                                       "Connection: close\r\n\r\n";
                        [[maybe_unused]] const auto sent =
                            ::send(fds[i].fd, notFound, sizeof notFound - 1, MSG_NOSIGNAL);
                        ::shutdown(fds[i].fd, SHUT_WR);
                    }
                    if (got > 0)
                        continue;
                    m_answered.erase(fds[i].fd);
                    ::close(fds[i].fd);
                    std::erase(m_clients, fds[i].fd);
                    continue;
                }
                // Reset, not closed in order: the sender's next write fails.
                const linger reset{1, 0};
                ::setsockopt(fds[i].fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(fds[i].fd);
                std::erase(m_clients, fds[i].fd);
            }
        }
    }

    TMode m_mode;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::vector<int> m_clients;
    std::set<int> m_answered; // Gone: the connections told already
    std::thread m_thread;
};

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
    endSessions();
    // Nothing of the server's runs on after the test.
    const QList<qint64> left = Processes();
    if (!left.isEmpty()) {
        QStringList pids;
        for (qint64 pid : left)
            pids << QString::number(pid);
        ADD_FAILURE() << "processes of the private print server still run: "
                      << pids.join(' ').toStdString();
    }
    m_printers.clear();
    m_tempDisk.reset();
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
                             // A job a backend asks to try later is tried
                             // again soon, and never given up.
                             "JobRetryInterval 2\n"
                             "JobRetryLimit 1000\n"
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
    // A session of its own, which its filters and backends inherit: they
    // are found and ended with it, whatever process groups they make.
    m_cupsd->setChildProcessModifier([] { ::setsid(); });
    m_cupsd->start(QStringLiteral("/usr/sbin/cupsd"),
                   {QStringLiteral("-f"), QStringLiteral("-c"),
                    m_dir.filePath(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                    m_dir.filePath(QStringLiteral("conf/cups-files.conf"))});
    if (!m_cupsd->waitForStarted(StartWaitMs)) {
        m_error = QStringLiteral("cupsd did not start: ") + m_cupsd->errorString();
        return false;
    }
    m_sessions << m_cupsd->processId();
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

QList<qint64> TPrivateCupsServer::Processes() const
{
    QList<qint64> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        const std::optional<qint64> session = sessionOf(pid);
        if (session && m_sessions.contains(*session))
            found << id;
    }
    return found;
}

void TPrivateCupsServer::endSessions()
{
    const QDeadlineTimer deadline(CommandWaitMs);
    for (QList<qint64> left = Processes(); !left.isEmpty(); left = Processes()) {
        for (qint64 pid : left)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (deadline.hasExpired())
            return;
        QThread::msleep(20);
    }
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
    return pointAt(name, std::make_unique<TNetworkPrinter>(TNetworkPrinter::TMode::Off));
}

bool TPrivateCupsServer::PointAtGonePrinter(const QString& name)
{
    return pointAt(name, std::make_unique<TNetworkPrinter>(TNetworkPrinter::TMode::Gone));
}

bool TPrivateCupsServer::pointAt(const QString& name, std::unique_ptr<TNetworkPrinter> printer)
{
    if (!printer->Listening()) {
        m_error = QStringLiteral("the network printer of %1 cannot listen").arg(name);
        return false;
    }
    const quint16 port = printer->Port();
    m_printers.insert(name, std::move(printer));
    return admin(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), name, QStringLiteral("-v"),
                  QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port)});
}

bool TPrivateCupsServer::Silence(const QString& name)
{
    return pointAt(name, std::make_unique<TNetworkPrinter>(TNetworkPrinter::TMode::Silent));
}

bool TPrivateCupsServer::DropConnections(const QString& name)
{
    return pointAt(name, std::make_unique<TNetworkPrinter>(TNetworkPrinter::TMode::Drop));
}

bool TPrivateCupsServer::Reconnect(const QString& name)
{
    const bool added = AddQueue(name);
    m_printers.remove(name);
    return added;
}

bool TPrivateCupsServer::UseDriver(const QString& name)
{
    const QString driver = m_dir.filePath(QStringLiteral("bin/ticketdriver"));
    const QString ppd = m_dir.filePath(QStringLiteral("ticket.ppd"));
    // Run as CUPS's own user: readable and runnable by all, changed by none.
    if (!writeFile(driver, Driver) ||
        !QFile::setPermissions(driver, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther) ||
        !writeFile(ppd, QString::fromLatin1(DriverPpd).arg(driver).toUtf8())) {
        m_error = QStringLiteral("the driver cannot be written");
        return false;
    }
    return admin(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), name, QStringLiteral("-P"), ppd});
}

bool TPrivateCupsServer::CountNoPages(const QString& name)
{
    return writeFile(QDir(outDir(name)).filePath(QStringLiteral(".nopages")), {});
}

bool TPrivateCupsServer::FillTempFolder()
{
    if (!m_tempDisk) {
        m_tempDisk =
            std::make_unique<TSmallDisk>(m_dir.filePath(QStringLiteral("spool/tmp")), 1 << 20);
        if (!m_tempDisk->IsMounted()) {
            m_error = m_tempDisk->Error();
            return false;
        }
    }
    if (!m_tempDisk->LeaveRoom(0)) {
        m_error = m_tempDisk->Error();
        return false;
    }
    return true;
}

bool TPrivateCupsServer::FreeTempFolder()
{
    return !m_tempDisk || m_tempDisk->Free();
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

bool TPrivateCupsServer::SubmitJob(const QString& name)
{
    const QString document = m_dir.filePath(QStringLiteral("another.txt"));
    return writeFile(document, "another program's page\n") &&
           admin(QStringLiteral("lp"), {QStringLiteral("-d"), name, document});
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

bool TPrivateCupsServer::ReportWhilePrinting(const QString& name, const QString& keyword,
                                             const QString& message)
{
    return writeFile(QDir(outDir(name)).filePath(QStringLiteral(".report")),
                     (keyword + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8());
}

bool TPrivateCupsServer::StopReporting(const QString& name)
{
    const QString report = QDir(outDir(name)).filePath(QStringLiteral(".report"));
    return !QFileInfo::exists(report) || QFile::remove(report);
}

void TPrivateCupsServer::CancelJobsPrintingLongerThan(int seconds)
{
    m_extraDirectives << QStringLiteral("MaxJobTime %1").arg(seconds);
    writeConfiguration();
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
