#include "qmPrintTaskClient.h"

#include "qmAppPaths.h"
#include "qmException.h"
#include "qmLocalChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Taking a task means writing it to disk; a print program that has not
// answered by then counts as not having taken it, and the task is withdrawn.
constexpr int TaskAnswerMs = 15000;
constexpr int QueryAnswerMs = 5000;
// The print program's window thread answers a show request; a long list of
// tickets it is rebuilding may hold it a while, and the stations ask from a
// thread of their own.
constexpr int ShowAnswerMs = 15000;
// A print program that left a task unanswered is asked this briefly whether
// it answers at all before it is offered the next one.
constexpr int StalledAnswerMs = 1000;
// A loaded machine may take more than the one second the print program
// usually needs to appear; the station waits this long before it says that
// the print program does not run.
constexpr int StartWaitMs = 5000;

QMutex g_programLock;
QString g_program;
QStringList g_extraArguments;
std::atomic<int> g_taskAnswerMs{TaskAnswerMs};
// The print program left the last task unanswered, and has not answered
// since.
std::atomic<bool> g_unanswered{false};

const QString TakenSuffix = QStringLiteral(".taken");

// A claim's name: random letters and digits, never a path.
QString newClaimName()
{
    QString name;
    while (name.size() < PrintClaimNameSize)
        name += QString::number(QRandomGenerator::system()->generate64(), 36);
    return name.left(PrintClaimNameSize);
}

// Makes the claim file; false when it cannot be made.
bool makeClaim(const QString& file)
{
    const QString dir = QFileInfo(file).path();
    if (!QDir().mkpath(dir))
        return false;
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

QString PrintClaimDir()
{
    return QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("PrintClaims"));
}

bool IsPrintClaimName(const QByteArray& name)
{
    return name.size() == PrintClaimNameSize && std::all_of(name.cbegin(), name.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

QString PrintClaimFile(const QString& name)
{
    return QDir(PrintClaimDir()).filePath(name);
}

QString PrintTakenClaimFile(const QString& name)
{
    return PrintClaimFile(name) + TakenSuffix;
}

bool TakePrintClaim(const QString& name)
{
    return ::rename(QFile::encodeName(PrintClaimFile(name)).constData(),
                    QFile::encodeName(PrintTakenClaimFile(name)).constData()) == 0;
}

bool SendPrintTask(const TtpReportData& data, TtpTemplateType templateType,
                   const TtpPrinterInfo& printer)
{
    QByteArray bytes;
    try {
        bytes = TPrintTask::TaskBytes(data, templateType, printer);
    } catch (const TqmException& e) {
        qWarning("print task not sent: %s", e.what());
        return false;
    }
    // A print program that did not take the last task in time may be
    // stalled: it is handed the next one only once it answers at all.
    if (g_unanswered) {
        if (!TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTTEST, {}, StalledAnswerMs)) {
            qWarning("print task not sent: the print program does not answer");
            return false;
        }
        g_unanswered = false;
    }
    const QString name = newClaimName();
    const QString claim = PrintClaimFile(name);
    if (!makeClaim(claim)) {
        qWarning("print task not sent: its claim cannot be made in %s",
                 qPrintable(PrintClaimDir()));
        return false;
    }
    const std::optional<qint32> answer = TqmLocalChannel::Send(
        PrintTaskWindowName, WM_PRINTTASKOFFER, name.toLatin1() + bytes, g_taskAnswerMs);
    if (answer == 1) {
        // Taken, as it says: a claim it left behind goes.
        QFile::remove(claim);
        return true;
    }
    // Not taken, or no answer in time: the task is withdrawn, unless the
    // print program took it meanwhile, which then counts.
    if (::unlink(QFile::encodeName(claim).constData()) == 0) {
        if (!answer && TqmLocalChannel::IsListening(PrintTaskWindowName)) {
            g_unanswered = true;
            qWarning("print task withdrawn: the print program did not answer in time");
        }
        return false;
    }
    if (errno == ENOENT) {
        qWarning("print task taken by the print program after the wait for its answer");
        return true;
    }
    // A claim that cannot be withdrawn may still be taken: the ticket may
    // print although it counts as not sent, which is better than a ticket
    // counted as sent that never prints.
    qWarning("print task not counted as sent: its claim cannot be withdrawn: %s",
             std::strerror(errno));
    return false;
}

qint32 TqmWaitingTickets::Packed() const
{
    const auto byte = [](int count) { return static_cast<qint32>(std::clamp(count, 0, 255)); };
    return byte(Printer) | byte(Release) << 8 | byte(Operator) << 16;
}

TqmWaitingTickets TqmWaitingTickets::Unpacked(qint32 answer)
{
    TqmWaitingTickets tickets;
    tickets.Printer = answer & 0xff;
    tickets.Release = (answer >> 8) & 0xff;
    tickets.Operator = (answer >> 16) & 0xff;
    return tickets;
}

TqmWaitingTickets WaitingKitchenTickets(const QString& docNo, const QString& dish)
{
    if (docNo.contains(QLatin1Char('\n')) || dish.contains(QLatin1Char('\n')))
        return {};
    return TqmWaitingTickets::Unpacked(
        TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTWAITINGDISH,
                              (docNo + QLatin1Char('\n') + dish).toUtf8(), QueryAnswerMs)
            .value_or(0));
}

bool StartPrintProcess()
{
    QString program;
    QStringList arguments{QStringLiteral("-silent")};
    {
        QMutexLocker lock(&g_programLock);
        program = g_program;
        arguments += g_extraArguments;
    }
    if (program.isEmpty())
        program = QDir(TqmAppPaths::ProgramDir()).filePath(QStringLiteral("DvPrint"));
    return QProcess::startDetached(program, arguments);
}

bool NeedPrintProcess()
{
    if (IsRunPrintProcess())
        return true;
    if (!StartPrintProcess())
        return false;
    const QDeadlineTimer deadline(StartWaitMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(50);
        if (IsRunPrintProcess())
            return true;
    }
    return false;
}

void ClosePrintProcess()
{
    // The print program stops listening before it answers, so once this
    // returns a new start finds no window.
    TqmLocalChannel::Send(PrintTaskWindowName, WM_CLOSE, {}, QueryAnswerMs);
}

void TryClosePrintProcessOfDorvel()
{
    if (!TqmLocalChannel::IsListening(WirelessConsoleWindowName))
        ClosePrintProcess();
}

void TryClosePrintProcessOfWireless()
{
    if (!TqmLocalChannel::IsListening(DorvelMainWindowName))
        ClosePrintProcess();
}

namespace {

QString printUsersFile()
{
    return QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("DvPrint.users"));
}

int openPrintUsersFile()
{
    // Not handed to the programs this one starts (the print program among
    // them): they would hold the lock on for it.
    return ::open(QFile::encodeName(printUsersFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                  0600);
}

} // namespace

void HoldPrintProgramUse()
{
    static int held = -1;
    if (held >= 0)
        return;
    held = openPrintUsersFile();
    if (held < 0 || ::flock(held, LOCK_SH) != 0)
        qWarning("the print program's users cannot be marked: %s", std::strerror(errno));
}

bool PrintProgramHasUsers()
{
    const int fd = openPrintUsersFile();
    // Not to be asked: as if somebody used it, so nothing ends on a guess.
    if (fd < 0)
        return true;
    const bool used = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return used;
}

int WaitPrintTaskCount()
{
    return TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTTASKCOUNT, {}, QueryAnswerMs)
        .value_or(0);
}

bool IsRunPrintProcess()
{
    return TqmLocalChannel::IsListening(PrintTaskWindowName);
}

bool TestPrintProcess()
{
    return TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTTEST, {}, QueryAnswerMs) ==
           PrintTestAnswer;
}

bool OpenPrintMainWindow(quintptr owner)
{
    const QByteArray data = owner ? QByteArray::number(quint64(owner)) : QByteArray();
    return TqmLocalChannel::Send(PrintMainWindowName, WM_PRINTSHOWMAIN, data, ShowAnswerMs)
        .has_value();
}

int RedirectPrintTasks(const QString& fromPrinter, const QString& toPrinter)
{
    if (fromPrinter.contains(QLatin1Char('\n')) || toPrinter.contains(QLatin1Char('\n')))
        return 0;
    return TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTREDIRECT,
                                 (fromPrinter + QLatin1Char('\n') + toPrinter).toUtf8(),
                                 TaskAnswerMs)
        .value_or(0);
}

void SetPrintProgram(const QString& program, const QStringList& extraArguments)
{
    QMutexLocker lock(&g_programLock);
    g_program = program;
    g_extraArguments = extraArguments;
}

void SetPrintTaskAnswerWait(int milliseconds)
{
    g_taskAnswerMs = milliseconds > 0 ? milliseconds : TaskAnswerMs;
}
