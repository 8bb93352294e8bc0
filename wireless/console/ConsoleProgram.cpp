#include "ConsoleProgram.h"

#include "ServerConsole.h"
#include "Splash.h"
#include "qmAppEnv.h"
#include "qmPrintTaskClient.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// Lets the splash be seen while the window thread keeps drawing.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

bool IsStartRunArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].compare(QLatin1String("-startrun"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TWirelessConsoleProgram::TWirelessConsoleProgram(TqmAppEnv& env)
    : m_env(env)
{
}

TWirelessConsoleProgram::~TWirelessConsoleProgram()
{
    m_console.reset();
    m_server.Shutdown();
    m_channel.Close();
}

bool TWirelessConsoleProgram::Start(bool startRun, bool checkPrint)
{
    if (!m_channel.Open()) {
        if (m_channel.HeldByAnother()) {
            TWirelessConsoleChannel::ActivateRunning();
            return false;
        }
        TJsonServerLog::InLogDir().Error(QStringLiteral("控制台通道未打开：") +
                                         m_channel.ErrorString());
    }
    // Everything this program does works on the server's own book.
    m_env.DefaultDatabaseInfo = m_env.WirelessDataBaseInfo;
    m_console = std::make_unique<TfmQorvanServerConsole>(m_server, m_env);
    m_channel.SetOnActivate([console = m_console.get()] { console->ShowConsole(); });

    TfmSplash splash;
    const QString starting = QStringLiteral("正在开始服务...");
    splash.show();
    splash.SetProgress(10, starting);
    pause(200);
    splash.SetProgress(30, starting);
    const bool ready = ServerBase::InitWirelessServerEnv(m_env);
    if (ready)
        m_server.Start();
    pause(200);
    const QString note =
        ready ? QStringLiteral("已成功开启服务") : QStringLiteral("服务启动不成功");
    splash.SetProgress(60, note);
    m_console->LoadConsoleInfo();
    pause(300);
    splash.SetProgress(100, note);
    splash.close();
    m_console->show();
    if (startRun)
        m_console->StartHideTimer();
    if (checkPrint)
        checkPrintProgram();
    return true;
}

void TWirelessConsoleProgram::checkPrintProgram()
{
    // A print program that runs but does not answer is left alone: it may
    // be printing the cashier's tickets. The operator is told what to do.
    if (NeedPrintProcess() && !TestPrintProcess())
        ConsoleBox(m_console.get(), QStringLiteral("警告"),
                   QStringLiteral("打印任务(DvPrint)已在后台运行，但无法访问，将导致无线点菜不能"
                                  "打印！\r\r解决办法：请关闭电脑收银端和无线点菜服务，待 DvPrint "
                                  "结束后再重新运行无线点菜即可。"));
}
