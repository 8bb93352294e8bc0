#pragma once
// A virtual X display of the test's own, for what offscreen rendering cannot
// show (window mapping, a real X connection). Xvfb picks a display number
// that is free and reserves it itself (-displayfd), so tests started at the
// same moment never meet on one display; the server goes with the object,
// whatever the test's outcome.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class TPrivateXServer {
public:
    // Starts the server and waits until it takes clients.
    explicit TPrivateXServer(const QString& screen = QStringLiteral("1366x768x24"));
    ~TPrivateXServer();
    TPrivateXServer(const TPrivateXServer&) = delete;
    TPrivateXServer& operator=(const TPrivateXServer&) = delete;

    // Whether Xvfb is installed.
    static bool IsAvailable();

    // ":<number>" once the server runs; empty when it did not start.
    QString Display() const { return m_display; }
    // Why it did not start.
    QString Error() const { return m_error; }
    // The environment of a program on this display: this process's, with
    // DISPLAY set and the platform left to the program.
    QProcessEnvironment Environment() const;

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
