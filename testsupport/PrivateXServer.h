#pragma once
// A virtual X display of a test's own, for what offscreen rendering cannot
// show (stacking, activation, keyboard focus, transient windows, a real X
// connection), with a real stacking window manager on it when asked for, as
// on a cashier's desktop. Xvfb picks a display number that is free and
// reserves it itself (-displayfd), so tests started at the same moment never
// meet on one display; the window manager and the server go with the
// object, whatever the test's outcome, and with the test process when it
// is killed before the object goes.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

class TPrivateXServer {
public:
    // Starts the server (and openbox on it when windowManager) and waits
    // until they take clients; Display() stays empty when they did not.
    explicit TPrivateXServer(const QString& screen = QStringLiteral("1366x768x24"),
                             bool windowManager = false);
    // Stops the window manager, then the server.
    ~TPrivateXServer();
    TPrivateXServer(const TPrivateXServer&) = delete;
    TPrivateXServer& operator=(const TPrivateXServer&) = delete;

    // Whether Xvfb (and openbox, for a window manager) is installed.
    static bool IsAvailable(bool windowManager = false);

    // ":<number>" once the server runs; empty when it did not start.
    QString Display() const { return m_display; }
    // Why it did not start.
    QString Error() const { return m_error; }
    // The environment of a program on this display: this process's, with
    // DISPLAY set and the platform left to the program.
    QProcessEnvironment Environment() const;

    // The processes of the server and the window manager (0 for none).
    qint64 ServerProcessId() const { return m_server.processId(); }
    qint64 WindowManagerProcessId() const { return m_windowManager.processId(); }

private:
    // A process that ends the server and the window manager once this one
    // ends without its destructor (killed, crashed).
    void startWatchdog();

    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_watchdog;
    QString m_display;
    QString m_error;
};

// A display of the test's own, 1366x768 (a cashier's screen) unless screen
// says otherwise ("1024x768x24"), with openbox on it when windowManager;
// nothing (the reason in why) when it did not start.
std::unique_ptr<TPrivateXServer>
StartPrivateXServer(bool windowManager, QString* why = nullptr,
                    const QString& screen = QStringLiteral("1366x768x24"));
