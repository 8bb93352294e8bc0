#include "DvPrintProgram.h"

#include "qmAppPaths.h"
#include "qmLog.h"
#include "qmPrintTaskClient.h"

#include <QDir>
#include <QTimer>

namespace {

// How often the program looks whether its users still run.
constexpr int UsersLookMs = 1000;

} // namespace

TDvPrintProgram::TOptions TDvPrintProgram::ParseArguments(const QStringList& arguments)
{
    TOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg.compare(QStringLiteral("-silent"), Qt::CaseInsensitive) == 0)
            options.Silent = true;
        else if (arg.compare(QStringLiteral("-spool"), Qt::CaseInsensitive) == 0 &&
                 i + 1 < arguments.size())
            options.SpoolDir = arguments.at(++i);
        else if (arg.compare(QStringLiteral("-templates"), Qt::CaseInsensitive) == 0 &&
                 i + 1 < arguments.size())
            options.TemplateDir = arguments.at(++i);
    }
    if (options.SpoolDir.isEmpty())
        options.SpoolDir = TqmAppPaths::PrintSpoolDir();
    if (options.TemplateDir.isEmpty())
        options.TemplateDir = TqmAppPaths::WorkingPrintTemplateDir();
    return options;
}

TDvPrintProgram::TDvPrintProgram(TOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_taskWindow([this](quint32 m, const QByteArray& d) { return onTaskWindow(m, d); })
    , m_mainWindow([this](quint32 m, const QByteArray& d) { return onMainWindow(m, d); })
{
}

TDvPrintProgram::~TDvPrintProgram()
{
    Stop();
}

TDvPrintProgram::TStartResult TDvPrintProgram::Start(QString* error)
{
    m_instanceLock = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("DvPrint.lock")));
    // Stale only when the holder is gone, never by age.
    m_instanceLock->setStaleLockTime(0);
    if (!m_instanceLock->tryLock(0)) {
        m_instanceLock.reset();
        return TStartResult::AlreadyRunning;
    }
    m_spool = std::make_unique<TDvPrintSpool>(m_options.SpoolDir, m_options.TemplateDir);
    if (!m_spool->Open(error))
        return TStartResult::Failed;
    // The stations of this machine hear of a ticket that did not print, so
    // the cashier learns of it without looking at this program's window.
    // Sent from the worker thread: the window thread keeps answering tasks.
    // The station keeps what it hears in Error.log; what no station heard
    // (none runs, or it did not answer) is kept there by this program.
    const auto tell = [](quint32 message, const QString& text) {
        if (TqmLocalChannel::Send(DorvelMainWindowName, message, text.toUtf8(), TellStationMs) != 1)
            if (auto log = TqmLog::CreateErrorLog())
                log->Write(text);
    };
    connect(
        m_spool.get(), &TDvPrintSpool::TaskFailed, this,
        [tell](const QString& text) { tell(WM_PRINTFAILED, text); }, Qt::DirectConnection);
    // ... and hear again when such a ticket printed after all, so nobody
    // prints it a second time.
    connect(
        m_spool.get(), &TDvPrintSpool::TaskPrinted, this,
        [tell](const QString& text) { tell(WM_PRINTDONE, text); }, Qt::DirectConnection);
    m_window = std::make_unique<TDvPrintWindow>(*m_spool);
    m_spool->Start();
    // The stations take the task window for a print program that runs and
    // ask its main window at once: the main window listens first, so a
    // station that finds the task window never misses the main window.
    if (!m_mainWindow.Listen(PrintMainWindowName) || !m_taskWindow.Listen(PrintTaskWindowName)) {
        *error = QStringLiteral("打印程序无法建立任务窗口：") + m_taskWindow.ErrorString() +
                 m_mainWindow.ErrorString();
        Stop();
        return TStartResult::Failed;
    }
    if (!m_options.Silent)
        m_window->ShowMain();
    lookAtUsers();
    connect(&m_usersWatch, &QTimer::timeout, this, &TDvPrintProgram::lookAtUsers);
    m_usersWatch.start(UsersLookMs);
    return TStartResult::Started;
}

void TDvPrintProgram::lookAtUsers()
{
    if (PrintProgramHasUsers())
        m_hadUsers = true;
    else if (m_hadUsers) {
        m_usersWatch.stop();
        end();
    }
}

void TDvPrintProgram::end()
{
    // No new task may arrive once the program decided to end. (Also from
    // the task window's thread: nothing here belongs to the main thread.)
    m_taskWindow.Close();
    m_mainWindow.Close();
    QTimer::singleShot(0, this, &TDvPrintProgram::QuitRequested);
}

void TDvPrintProgram::Stop()
{
    m_usersWatch.stop();
    m_taskWindow.Close();
    m_mainWindow.Close();
    if (m_spool)
        m_spool->Stop();
}

qint32 TDvPrintProgram::onTaskWindow(quint32 message, const QByteArray& data)
{
    switch (message) {
    case WM_COPYDATA:
        return m_spool->Add(data) ? 1 : 0;
    case WM_PRINTTASKOFFER:
        return m_spool->Offer(data) ? 1 : 0;
    case WM_PRINTWAITINGDISH: {
        const QStringList asked = QString::fromUtf8(data).split(QLatin1Char('\n'));
        if (asked.size() != 2)
            return 0;
        return m_spool->WaitingKitchenTickets(asked[0], asked[1]).Packed();
    }
    case WM_PRINTTASKCOUNT:
        return m_spool->Count();
    case WM_PRINTTEST:
        return PrintTestAnswer;
    case WM_PRINTREDIRECT: {
        const QStringList names = QString::fromUtf8(data).split(QLatin1Char('\n'));
        if (names.size() != 2 || names[0].isEmpty() || names[1].isEmpty())
            return 0;
        return m_spool->FollowPrinter(names[0], names[1]);
    }
    case WM_CLOSE:
        // No new task may arrive once the sender has heard the answer.
        end();
        return 1;
    default:
        return 0;
    }
}

qint32 TDvPrintProgram::onMainWindow(quint32 message, const QByteArray& data)
{
    if (message != WM_PRINTSHOWMAIN)
        return 0;
    // The window of the program that asked, when it named one.
    m_window->ShowMain(data.toULongLong());
    return 1;
}
