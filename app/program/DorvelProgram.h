#pragma once
// TDorvelProgram: how the cashier program starts and ends. The start takes
// the station from a bare process to the main window: the welcome window and
// its steps, the book (the sample restaurant on the very first start of a
// machine), its upgrade, the login, the station's environment, the
// notification client, the login's log row, the main window and the print
// program. The end asks before the main window closes; a change of operator
// starts the program afresh.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class TfmMain;
class TfmWelcome;
class TqmChildForm;
class TqmAppEnv;
enum class TqmDbEngine;

class TDorvelProgram : public QObject {
    Q_OBJECT
public:
    explicit TDorvelProgram(TqmAppEnv& env, QObject* parent = nullptr);
    ~TDorvelProgram() override;

    // Everything up to the open main window; false when the program is to
    // end now (the login cancelled, no book opened), with nothing written to
    // the environment or the book by the login.
    bool Start();

    // Offers the book chooser after a book could not be reached or
    // upgraded; with quiet false it first explains what is wrong. True when
    // a book was chosen and opened.
    bool StartSqlServices(bool quiet);
    // Writes the logged-in station's context into the environment: operator,
    // POS site (made for a new station) and its login time, shift, store and
    // book, feedback sound, costing, card settings and key, second screen.
    void FillAppEnv();

    // The main window's question before it closes: the print tasks still
    // queued, else "是否退出Velmaro?". True when the user agrees.
    bool CloseQuery();
    // Starts the program again for another operator: each open child window
    // is asked to close first, and a window that refuses cancels the restart
    // (false). Then a new instance is started and this one ends without the
    // close question and without ending the print program.
    bool Restart();
    // Another operator takes the station ("切换操作员"): each open child
    // window is asked to close first, then the login shows over the main
    // window. Its Esc or close box cancels the switch, the operator and every
    // window staying as they were (false); a login closes the windows and
    // shows a new main window for the new operator.
    bool SwitchOperator();
    // Ends the program as a shutdown ends it, after its event loop ended on
    // a termination signal with no window asked: the print program ends
    // with it, as on a close.
    void EndAfterSignal();

    // The explanation before the book chooser: where the books of the engine
    // live and what to check.
    static QString ServerExplanation(TqmDbEngine engine, const QString& place);
    // Qt's own texts (the buttons of a message box, the menus of an edit
    // field) in Chinese, from the system's Qt translations; false when they
    // are not installed, and the program goes on in English.
    static bool InstallQtTranslations();

    TfmWelcome* Welcome() const { return m_welcome.get(); }
    TfmMain* MainWindow() const { return m_main.get(); }
    // Whether this run ends in a new instance (Restart).
    bool IsRestarting() const { return m_restarting; }

    // Starts the new instance of a restart; by default this program file
    // again, detached. Tests replace it.
    std::function<bool()> StartNewInstance;
    // Lets the user choose a book (the chooser by default). Tests replace it.
    std::function<bool()> SelectAndOpenDbBook;
    // The waits between the welcome steps, in milliseconds of 200 and 500;
    // scaled down by tests.
    double WaitScale = 1.0;
    // Whether the print program is started (the tests' book has none).
    bool UsePrintProgram = true;

signals:
    // The main window has closed: the program ends (or restarts).
    void Finished();

private:
    void step(int progress, const QString& note, int waitMs);
    void wait(int ms);
    bool reachBook();
    bool makeSampleBookOnFirstStart();
    bool upgradeBook();
    void writeLoginLog();
    void showMainWindow();
    void checkPrintProgram();
    void endPrintProgram();
    void mainWindowClosed();
    static bool askWindowsToClose(QList<QPointer<TqmChildForm>>& agreed);
    static void forgetCloseQueries(const QList<QPointer<TqmChildForm>>& agreed);
    static bool closeAgreedWindows(const QList<QPointer<TqmChildForm>>& agreed);

    TqmAppEnv& m_env;
    std::unique_ptr<TfmWelcome> m_welcome;
    std::unique_ptr<TfmMain> m_main;
    bool m_restarting = false;
    bool m_switching = false;
};
