#pragma once
// A virtual X display of a test's own: what offscreen windows cannot show
// (stacking, activation, keyboard focus, transient windows) is tested on it,
// with a real stacking window manager as on a cashier's desktop.
#include <QProcess>
#include <QString>
#include <memory>

class TPrivateXServer {
public:
    TPrivateXServer() = default;
    // Stops the window manager, then the server.
    ~TPrivateXServer();
    TPrivateXServer(const TPrivateXServer&) = delete;
    TPrivateXServer& operator=(const TPrivateXServer&) = delete;

    // ":N", for DISPLAY.
    QString Display() const { return m_display; }

private:
    friend std::unique_ptr<TPrivateXServer> StartPrivateXServer(bool, QString*);
    QString m_display;
    QProcess m_server;
    QProcess m_windowManager;
};

// Starts Xvfb with one 1366x768 screen on a display number the server picks
// itself (-displayfd), so two tests never take the same one, and with
// windowManager openbox on it, waited for until it manages the screen.
// Nothing (the reason in why) when either is not installed or does not start.
std::unique_ptr<TPrivateXServer> StartPrivateXServer(bool windowManager, QString* why = nullptr);
