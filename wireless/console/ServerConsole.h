#pragma once
// The server program's window: a small console, kept in the notification
// area, from which the operator starts and stops the service, sets its
// address, port and book, chooses whether it starts with the desktop session
// and sees the connected listeners.
#include "qmDatabaseInfo.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;
class QTimer;
class TJsonServer;
class TqmAppEnv;

// A message box with a title of its own (the server's error box, the quit
// question). Tests replace it to answer.
using TConsoleBoxHook = std::function<QMessageBox::StandardButton(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons)>;
void SetConsoleBoxHook(TConsoleBoxHook hook);
QMessageBox::StandardButton ConsoleBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Whether Qt can show windows here: false under the offscreen and minimal
// platforms and when neither an X11 nor a Wayland display is named.
bool HasWindowDisplay();

// Shows whether a book can be opened, in green with its name, else in red.
void ShowDbBookStatus(const TqmDatabaseInfo& info, QLabel* label);

class TfmQorvanServerConsole : public QWidget {
    Q_OBJECT
public:
    static QString Caption()
    {
        return QStringLiteral("Velmaro双功能服务控制台-[无线点菜、消息通知]");
    }
    static QString StartErrorTitle() { return QStringLiteral("Dorvel JsonServer"); }
    // The name of the start-with-the-session entry.
    static QString StartedRunName() { return QStringLiteral("Wireless"); }

    TfmQorvanServerConsole(TJsonServer& server, TqmAppEnv& env, QWidget* parent = nullptr);
    ~TfmQorvanServerConsole() override;

    // Address, port, start-with-the-session box, book, state and listeners.
    void LoadConsoleInfo();
    void RefreshDeviceGrid();
    // Starts the server on a fresh environment; false when the book cannot
    // be opened (the operator is told) or the server cannot listen.
    bool StartServer();
    // Shuts the server down first (its workers close their own sessions),
    // then drops every other session and the printer caches.
    void StopServer();
    void ShowSettings();
    // Shows the console when hidden and brings it to the front.
    void ShowConsole();
    // One second after the console is on the screen it hides into the
    // notification area.
    void StartHideTimer();
    // The operator's quit: asks, then closes for good.
    void Quit();

    // Read by tests.
    QLabel* AddressText() const { return m_address; }
    QLabel* PortText() const { return m_port; }
    QLabel* BookText() const { return m_book; }
    QLabel* StateText() const { return m_state; }
    QTableWidget* DeviceGrid() const { return m_grid; }
    QPushButton* StartButton() const { return m_startButton; }
    QPushButton* StopButton() const { return m_stopButton; }
    QPushButton* SettingButton() const { return m_settingButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    QCheckBox* AutoStartBox() const { return m_autoStart; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }

signals:
    // After the console closed for good: the program ends.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildTray();
    void setAutoStart(bool on);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showState();

    TJsonServer& m_server;
    TqmAppEnv& m_env;
    bool m_forceQuit = false;
    bool m_oldIsStartedRun = false;
    bool m_sessionEnding = false;

    QLabel* m_address = nullptr;
    QLabel* m_port = nullptr;
    QLabel* m_book = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_version = nullptr;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_settingButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QCheckBox* m_autoStart = nullptr;
    QTimer* m_hideTimer = nullptr;
    bool m_hideWhenExposed = false;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_trayStart = nullptr;
    QAction* m_trayStop = nullptr;
};
