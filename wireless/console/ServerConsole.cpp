/*
 * Runs the operator's window over a server object that it refers to but does not own. Buttons and
 * tray entries lead to the same methods, which change the server and then call LoadConsoleInfo to
 * read address, port, book, state and listeners back from the environment and the server. News
 * from the server's threads comes in through queued signals, so widgets are touched on the
 * window's thread. Closing passes through closeEvent, where flags set earlier decide between
 * hiding into the tray and ending for good. The constructor leaves the labels empty, so
 * LoadConsoleInfo has to be called before the window tells anything.
 */
#include "ServerConsole.h"

#include "WirelessServer.h"
#include "WirelessSetting.h"
#include "qmAppEnv.h"
#include "qmBookGuard.h"
#include "qmDataBaseService.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmSysFunc.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>

namespace {

// Returns a reference to the one stored hook, so SetConsoleBoxHook can assign through it. Being
// local to the function, it is built on the first call and is ready however early that comes.
TConsoleBoxHook& boxHook()
{
    static TConsoleBoxHook hook;
    return hook;
}

// Shown twice in the window's foot: as the label's text and, in its tooltip, as the lowest client
// version.
const QString kVersion = QStringLiteral("V5.0.2015.06.28");

// The order is shared by three places: these values, the header labels in buildWindow and the
// cells array in RefreshDeviceGrid. A new column has to go into all three at the same position,
// and colCount must stay last because it sizes the table and the array.
enum GridColumn {
    colName,
    colType,
    colMessage,
    colUser,
    colState,
    colTime,
    colHandle,
    colDeviceID,
    colCount
};

// The match is exact and respects letter case. An unknown type gives an empty cell, but its
// listener still gets a row.
QString deviceTypeText(const QString& type)
{
    if (type == QLatin1String("POS_PC"))
        return QStringLiteral("收银机(PC)");
    if (type == QLatin1String("POS_ANDROID"))
        return QStringLiteral("手机点菜(Android)");
    if (type == QLatin1String("POS_PAD"))
        return QStringLiteral("平板菜谱(Android)");
    return QString();
}

// The palette is copied, changed in its text colour alone and set back, so the label's other
// colours stay as they were.
void colourLabel(QLabel* label, const QString& text, Qt::GlobalColor colour)
{
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// An empty function removes the hook, after which ConsoleBox shows real message boxes again.
void SetConsoleBoxHook(TConsoleBoxHook hook)
{
    boxHook() = std::move(hook);
}

QMessageBox::StandardButton ConsoleBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons)
{
    // With a hook set no window appears, and the hook's answer is returned as if the operator had
    // clicked it.
    if (boxHook())
        return boxHook()(parent, title, text, buttons);
    QMessageBox box(QMessageBox::Information, title, text, buttons, parent);
    // exec blocks the caller until the box is answered, but events are still handled meanwhile, so
    // other slots of the console can run before it returns.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool HasWindowDisplay()
{
    // The name is compared by its beginning because plugin options or a variant may follow it:
    // "offscreen:..." counts as offscreen and "wayland-egl" as wayland.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").trimmed().toLower();
    if (platform.startsWith(QLatin1String("offscreen")) ||
        platform.startsWith(QLatin1String("minimal")))
        return false;
    // Frame-buffer platforms draw on the machine's own screen.
    if (platform.startsWith(QLatin1String("eglfs")) ||
        platform.startsWith(QLatin1String("linuxfb")) || platform.startsWith(QLatin1String("vnc")))
        return true;
    if (platform.startsWith(QLatin1String("wayland")))
        return !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
    if (platform.startsWith(QLatin1String("xcb")))
        return !qEnvironmentVariable("DISPLAY").isEmpty();
    // With no platform named, or one not listed above, either display variable is enough.
    return !qEnvironmentVariable("DISPLAY").isEmpty() ||
           !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

void ShowDbBookStatus(const TqmDatabaseInfo& info, QLabel* label)
{
    const bool sqlite = info.Engine == TqmDbEngine::SQLite;
    // A SQLite book has no server, so its books folder takes the server's place in the messages.
    const QString server = sqlite ? info.SqliteBooksFolder() : info.Server;
    try {
        // The session lives only for this check. The data set is declared after it and is
        // therefore destroyed first, and both are gone before the catch block writes its text.
        std::unique_ptr<TqmSession> session = TqmSession::NewSession(info);
        TqmDataSetPtr version = TDataBaseService::GetVersion(session.get());
        const QString bookName =
            version && !version->Eof() ? version->AsString(QStringLiteral("BookName")) : QString();
        // The server works only in a book of its own version.
        const QString other =
            version && !version->Eof()
                ? TqmBookGuard::OtherVersionText(version->AsString(QStringLiteral("Version")),
                                                 TqmSchema::ProgramVersion())
                : QString();
        // A book that opens but belongs to another version ends here in red, with the version text
        // in place of the connection text.
        if (!other.isEmpty()) {
            colourLabel(label, other, Qt::red);
            return;
        }
        colourLabel(label,
                    QStringLiteral("成功连接(帐套:") + bookName + QStringLiteral(",服务器:") +
                        server + QStringLiteral(",数据库:") + info.DbName + QStringLiteral(")"),
                    Qt::darkGreen);
    } catch (const std::exception&) {
        // Any standard exception from opening or reading the book ends here. The text names server
        // and database but not the cause.
        colourLabel(label,
                    QStringLiteral("未连接成功(服务器:") + server + QStringLiteral(",数据库:") +
                        info.DbName + QStringLiteral(")"),
                    Qt::red);
    }
}

TfmQorvanServerConsole::TfmQorvanServerConsole(TJsonServer& server, TqmAppEnv& env, QWidget* parent)
    : QWidget(parent)
    , m_server(server)
    , m_env(env)
{
    // The stations and a second start find the console by this name.
    setObjectName(QStringLiteral("TfmQorvanServerConsole"));
    setWindowTitle(Caption());
    buildWindow();
    // Remembers whether the start entry exists, so that a click on the box is compared with what
    // is really registered.
    m_oldIsStartedRun = IsHaveStartedRun(StartedRunName(), QCoreApplication::applicationFilePath());
    buildTray();
    // The server raises it on its request and notification threads; the grid
    // is filled here, on the window's thread.
    connect(&m_server, &TJsonServer::OnListenListChangeEvent, this,
            &TfmQorvanServerConsole::RefreshDeviceGrid, Qt::QueuedConnection);
    // Queued, so the thread that raises the error does not wait for the operator to answer the
    // box. The state is read after the box is closed and so shows what holds by then.
    connect(
        &m_server, &TJsonServer::ServerError, this,
        [this](const QString& message) {
            ConsoleBox(this, StartErrorTitle(), message);
            showState();
        },
        Qt::QueuedConnection);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { m_sessionEnding = true; });
}

TfmQorvanServerConsole::~TfmQorvanServerConsole()
{
    // The icon goes at once; the object itself is a child and is deleted later by the base class.
    if (m_tray)
        m_tray->hide();
}

void TfmQorvanServerConsole::buildWindow()
{
    // Every widget and timer made here gets this window as parent, directly or through the layout,
    // which owns and deletes it. The fields are plain pointers for access.
    auto* root = new QVBoxLayout(this);
    auto* info = new QGridLayout;
    m_address = new QLabel(this);
    m_port = new QLabel(this);
    m_book = new QLabel(this);
    m_book->setWordWrap(true);
    m_state = new QLabel(this);
    for (QLabel* l : {m_address, m_port, m_book})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(new QLabel(QStringLiteral("服务地址:"), this), 0, 0);
    info->addWidget(m_address, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("端口:"), this), 0, 2);
    info->addWidget(m_port, 0, 3);
    info->addWidget(new QLabel(QStringLiteral("帐套:"), this), 1, 0);
    info->addWidget(m_book, 1, 1, 1, 3);
    info->addWidget(new QLabel(QStringLiteral("状态:"), this), 2, 0);
    info->addWidget(m_state, 2, 1, 1, 3);
    info->setColumnStretch(1, 1);
    root->addLayout(info);

    m_grid = new QTableWidget(0, colCount, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("客户端名"), QStringLiteral("设备类型"),
                                       QStringLiteral("监听消息"), QStringLiteral("登录操作员"),
                                       QStringLiteral("状态"), QStringLiteral("上线时间"),
                                       QStringLiteral("句柄"), QStringLiteral("设备ID")});
    // The session ID stays in each row and can be read through colHandle, but the operator does
    // not see it.
    m_grid->setColumnHidden(colHandle, true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    m_startButton = new QPushButton(QStringLiteral("启动服务"), this);
    m_stopButton = new QPushButton(QStringLiteral("停止服务"), this);
    m_settingButton = new QPushButton(QStringLiteral("无线服务设置"), this);
    m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
    for (QPushButton* b : {m_startButton, m_stopButton, m_settingButton, m_closeButton}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    auto* foot = new QHBoxLayout;
    m_autoStart = new QCheckBox(QStringLiteral("开机时启动无线点菜服务"), this);
    m_autoStart->setMinimumHeight(44);
    m_version = new QLabel(kVersion + QStringLiteral(" 版"), this);
    m_version->setToolTip(QStringLiteral("客户端要求的最低版本:") + kVersion);
    foot->addWidget(m_autoStart);
    foot->addStretch(1);
    foot->addWidget(m_version);
    root->addLayout(foot);
    resize(760, 460);

    // Only prepared here. StartHideTimer or eventFilter starts it, and being single shot it hides
    // the window once per start.
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(1000);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);

    connect(m_startButton, &QPushButton::clicked, this, [this] { StartServer(); });
    connect(m_stopButton, &QPushButton::clicked, this, &TfmQorvanServerConsole::StopServer);
    connect(m_settingButton, &QPushButton::clicked, this, &TfmQorvanServerConsole::ShowSettings);
    connect(m_closeButton, &QPushButton::clicked, this, &TfmQorvanServerConsole::Quit);
    // Uses clicked and not toggled: setChecked, as called by LoadConsoleInfo and after a failed
    // save, does not raise clicked, so showing a value never writes the entry again.
    connect(m_autoStart, &QCheckBox::clicked, this, [this](bool on) {
        if (on != m_oldIsStartedRun)
            setAutoStart(on);
    });
}

// Has to run before the first showState, which enables and disables the two tray actions made here
// together with the window's buttons.
void TfmQorvanServerConsole::buildTray()
{
    m_trayMenu = new QMenu(this);
    QAction* title = m_trayMenu->addAction(QStringLiteral("Velmaro无线点菜服务"));
    title->setEnabled(false);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("无线点菜服务")), &QAction::triggered, this,
            &TfmQorvanServerConsole::ShowConsole);
    connect(m_trayMenu->addAction(QStringLiteral("无线服务设置")), &QAction::triggered, this,
            &TfmQorvanServerConsole::ShowSettings);
    m_trayStart = m_trayMenu->addAction(QStringLiteral(" - 启动服务"));
    connect(m_trayStart, &QAction::triggered, this, [this] { StartServer(); });
    m_trayStop = m_trayMenu->addAction(QStringLiteral(" - 停止服务"));
    connect(m_trayStop, &QAction::triggered, this, &TfmQorvanServerConsole::StopServer);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("退出并停止服务")), &QAction::triggered, this,
            &TfmQorvanServerConsole::Quit);

    m_tray = new QSystemTrayIcon(this);
    QIcon icon = QApplication::windowIcon();
    // Without an application icon a standard one is taken, since a tray icon needs a picture to be
    // seen.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray->setIcon(icon);
    setWindowIcon(icon);
    m_tray->setToolTip(QStringLiteral("Velmaro无线点菜服务"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A right click is left out here because it opens the context menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowConsole();
            });
    // Without a notification area the icon object still exists, so later calls on m_tray are
    // valid.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

void TfmQorvanServerConsole::LoadConsoleInfo()
{
    const QString ip = m_env.WirelessInfo.ServerIP.trimmed();
    // A blank address or exactly "AUTO" shows the machine's own address with a note that it was
    // found automatically. Other values are shown as they were entered.
    if (ip.isEmpty() || ip == QLatin1String("AUTO"))
        m_address->setText(m_env.LocalIP + QStringLiteral("(自动获取)"));
    else
        m_address->setText(m_env.WirelessInfo.ServerIP);
    m_port->setText(QString::number(m_env.WirelessInfo.ServerPort));
    // Read anew each time, because the entry can be changed outside this window.
    m_oldIsStartedRun = IsHaveStartedRun(StartedRunName(), QCoreApplication::applicationFilePath());
    m_autoStart->setChecked(m_oldIsStartedRun);
    // Queries the book on the window's thread, so the window does not respond until the attempt
    // has succeeded or failed.
    ShowDbBookStatus(m_env.WirelessDataBaseInfo, m_book);
    showState();
    RefreshDeviceGrid();
}

// Sets label, buttons and tray actions from one reading of the status, so they agree with each
// other. After an exception status only stopping is offered: the operator stops the service first
// and can then start it.
void TfmQorvanServerConsole::showState()
{
    const TJServerStatus status = m_server.ServerStatus();
    if (status == jssStop)
        colourLabel(m_state, QStringLiteral("服务停止"), Qt::red);
    else if (status == jssExcept)
        colourLabel(m_state, QStringLiteral("运行异常"), Qt::red);
    else
        colourLabel(m_state, QStringLiteral("运行中..."), Qt::darkGreen);
    const bool stopped = status == jssStop;
    m_startButton->setEnabled(stopped);
    m_trayStart->setEnabled(stopped);
    m_stopButton->setEnabled(!stopped);
    m_trayStop->setEnabled(!stopped);
}

void TfmQorvanServerConsole::RefreshDeviceGrid()
{
    // Drops the old rows, and the table deletes their items. When the server is not running the
    // method ends with the grid empty.
    m_grid->setRowCount(0);
    if (m_server.ServerStatus() != jssRuning)
        return;
    // Row count and rows come from this one local list, so a listener that joins meanwhile cannot
    // upset the indexes.
    const QList<TListenSocketInfo> listeners = m_server.ListenSocketList();
    m_grid->setRowCount(int(listeners.size()));
    for (int row = 0; row < listeners.size(); ++row) {
        const TListenSocketInfo& l = listeners[row];
        // Listed in the order of GridColumn. The message and state columns hold fixed texts, the
        // same for each listener.
        const QString cells[colCount] = {
            l.PosSiteName,
            deviceTypeText(l.DeviceType),
            QStringLiteral("营业通知"),
            l.UserName,
            QStringLiteral("通知监听中"),
            l.ConnectTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            l.SessionID,
            l.DeviceID};
        // The table takes ownership of each item.
        for (int col = 0; col < colCount; ++col)
            m_grid->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    m_grid->resizeColumnsToContents();
    // The rows are rebuilt on each refresh, so the operator's selection is not kept and the first
    // row becomes current.
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
}

bool TfmQorvanServerConsole::StartServer()
{
    bool started = false;
    try {
        // The environment must be ready before the server starts. If it is not, or if an exception
        // comes, started stays false.
        if (ServerBase::InitWirelessServerEnv(m_env))
            started = m_server.Start();
        else
            TqmWindows::GetWindows().ShowMessage(
                QStringLiteral(
                    "启动失败，因为点菜帐套未成功连接，请先进入\"无线服务设置\"设置帐套！"),
                this);
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
    // Reached after success, refusal and exception alike, so the window shows the real state in
    // each case.
    LoadConsoleInfo();
    return started;
}

void TfmQorvanServerConsole::StopServer()
{
    // The workers close their own sessions while the server shuts down; only
    // then are the sessions left on this thread dropped.
    m_server.Shutdown();
    TqmSession::FreeAllSession();
    TSettingService::ClearBackPrinterCache();
    LoadConsoleInfo();
}

void TfmQorvanServerConsole::ShowSettings()
{
    TfmWirelessSetting dialog(m_env, this);
    // If the settings cannot be loaded the dialog is not opened. In that case, and on cancel, the
    // running server is left untouched.
    if (!dialog.LoadSettings() || dialog.exec() != QDialog::Accepted)
        return;
    // The server goes first: its running calls end on the old book and
    // its workers close their sessions; then the rest follow onto the new one.
    m_server.Shutdown();
    TqmSession::FreeAllSession();
    TSettingService::ClearBackPrinterCache();
    // The console shows the red book status when the new book cannot be
    // opened; the start button then says what to do.
    try {
        // An accepted dialog starts the server even if it was stopped before the settings were
        // opened.
        if (ServerBase::InitWirelessServerEnv(m_env))
            m_server.Start();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
    LoadConsoleInfo();
}

// Also called through the program's channel when a second start finds this one running. showNormal
// brings back a hidden or a minimized window; the other two calls put it in front and ask for the
// focus.
void TfmQorvanServerConsole::ShowConsole()
{
    showNormal();
    raise();
    activateWindow();
}

void TfmQorvanServerConsole::StartHideTimer()
{
    // The second counts from when the window is on the screen, not from the
    // request to show it: on a busy machine the window system may map it
    // later, and the operator would never see it.
    QWindow* window = windowHandle();
    // Already on the screen, so the second can count from now.
    if (window && window->isExposed()) {
        m_hideTimer->start();
        return;
    }
    // Not on the screen yet: the flag tells eventFilter to start the timer at the first expose
    // event that finds the window visible.
    m_hideWhenExposed = true;
    if (window)
        window->installEventFilter(this);
}

bool TfmQorvanServerConsole::eventFilter(QObject* watched, QEvent* event)
{
    // Expose events also come when a window leaves the screen, hence the second look at isExposed.
    if (m_hideWhenExposed && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        // Flag and filter are removed together, so later expose events, such as when the operator
        // opens the console again, do not hide it.
        m_hideWhenExposed = false;
        watched->removeEventFilter(this);
        m_hideTimer->start();
    }
    // The event is passed on and not swallowed, because the window needs it to draw itself.
    return QWidget::eventFilter(watched, event);
}

void TfmQorvanServerConsole::setAutoStart(bool on)
{
    // The path is quoted because it may contain spaces: /opt/my app/server becomes "/opt/my
    // app/server" -startrun. That argument is the one IsStartRunArgument looks for, and it makes
    // the console hide after the start.
    const bool done =
        on ? AddStartedRun(StartedRunName(), QLatin1Char('"') +
                                                 QCoreApplication::applicationFilePath() +
                                                 QStringLiteral("\" -startrun"))
           : DeleteStartedRun(StartedRunName());
    if (!done) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("开机启动设置未能保存（") +
                                                 StartedRunFolder() + QStringLiteral("）"),
                                             this);
        // Puts the tick back to what is registered, so the box does not show a setting that was
        // not saved.
        m_autoStart->setChecked(m_oldIsStartedRun);
        return;
    }
    // Changed only after the entry was written or deleted, so it keeps matching what is stored.
    m_oldIsStartedRun = on;
}

void TfmQorvanServerConsole::Quit()
{
    // Only Ok goes on; any other answer leaves the service running.
    if (ConsoleBox(this, QStringLiteral("Velmaro-无线点菜服务"),
                   QStringLiteral("你真的要终止无线点菜服务吗？"),
                   QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Must be set before close, since closeEvent would otherwise just hide the window.
    m_forceQuit = true;
    close();
}

void TfmQorvanServerConsole::closeEvent(QCloseEvent* event)
{
    // When the desktop session ends, the hiding and the question are both skipped so that the
    // console does not hold up the logout.
    if (!m_sessionEnding) {
        if (!m_forceQuit) {
            // The close box only hides: the service keeps running.
            event->ignore();
            hide();
            return;
        }
        // The question about waiting print tasks comes only when nothing listens under
        // DorvelMainWindowName. With 3 tasks waiting it names 3; with none the close goes on
        // unasked.
        if (!TqmLocalChannel::IsListening(DorvelMainWindowName)) {
            const int waiting = WaitPrintTaskCount();
            if (waiting > 0 &&
                TqmWindows::GetWindows().ShowQuestion(
                    QStringLiteral("后台还有\"") + QString::number(waiting) +
                        QStringLiteral("个\"打印任务正在处理,退出将停止打印，是否退出?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok) {
                // The quit is taken back, so the next click on the close box hides the window
                // again and does not end the service.
                m_forceQuit = false;
                event->ignore();
                return;
            }
        }
    }
    // From here on the close is final, either confirmed by the operator or caused by the end of
    // the session.
    event->accept();
    TryClosePrintProcessOfWireless();
    if (m_server.ServerStatus() != jssStop)
        m_server.Shutdown();
    if (m_tray)
        m_tray->hide();
    // Emitted last, so whoever ends the program on this signal finds the shutdown done and the
    // tray icon hidden.
    emit Finished();
}
