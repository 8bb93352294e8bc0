#pragma once
// The print program: one instance per user. It takes the stations' print
// tasks on its task window, answers the queue length and the liveness test
// there, and shows its main window when asked on that one.
//
// Command line: "-silent" starts without showing the window; "-spool DIR"
// and "-templates DIR" name the spool and template folders (by default the
// print spool of the writable program folder and the shipped templates).
#include "DvPrintSpool.h"
#include "DvPrintWindow.h"
#include "qmLocalChannel.h"

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class TDvPrintProgram : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        bool Silent = false;
        QString SpoolDir;
        QString TemplateDir;
    };
    static TOptions ParseArguments(const QStringList& arguments);

    enum class TStartResult { Started, AlreadyRunning, Failed };
    // How long a station's main window may take to hear of a failed ticket.
    static constexpr int TellStationMs = 3000;

    explicit TDvPrintProgram(TOptions options, QObject* parent = nullptr);
    ~TDvPrintProgram() override;

    // Takes the instance lock, opens the spool, starts printing and listens.
    TStartResult Start(QString* error);
    // Stops listening at once; the ticket being printed finishes.
    void Stop();

    TDvPrintSpool& Spool() { return *m_spool; }
    TDvPrintWindow& Window() { return *m_window; }
    const TOptions& Options() const { return m_options; }

signals:
    // Somebody asked the program to end.
    void QuitRequested();

private:
    qint32 onTaskWindow(quint32 message, const QByteArray& data);
    qint32 onMainWindow(quint32 message, const QByteArray& data);

    TOptions m_options;
    std::unique_ptr<QLockFile> m_instanceLock;
    std::unique_ptr<TDvPrintSpool> m_spool;
    std::unique_ptr<TDvPrintWindow> m_window;
    TqmLocalListener m_taskWindow;
    TqmLocalListener m_mainWindow;
    // Whether the main program or the server of this installation runs
    // (PrintProgramHasUsers), looked at every second: the program ends
    // once it saw one and none is left. Started by hand with none, it runs
    // until it is closed.
    QTimer m_usersWatch;
    bool m_hadUsers = false;
    void lookAtUsers();
    void end();
};
