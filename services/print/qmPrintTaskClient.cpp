#include "qmPrintTaskClient.h"

#include "qmAppPaths.h"
#include "qmException.h"
#include "qmLocalChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QThread>

namespace {

// Taking a task means writing it to disk; a print program that has not
// answered by then counts as not having taken it.
constexpr int TaskAnswerMs = 15000;
constexpr int QueryAnswerMs = 5000;
// A loaded machine may take more than the one second the print program
// usually needs to appear; the station waits this long before it says that
// the print program does not run.
constexpr int StartWaitMs = 5000;

QMutex g_programLock;
QString g_program;
QStringList g_extraArguments;

} // namespace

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
    return TqmLocalChannel::Send(PrintTaskWindowName, WM_COPYDATA, bytes, TaskAnswerMs) == 1;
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
    return TqmLocalChannel::Send(PrintMainWindowName, WM_PRINTSHOWMAIN, data, QueryAnswerMs)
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
