#pragma once
// TfmMain: the frame of the cashier and back-office program. A frameless
// window that draws its own caption bar (logo, caption, the five drop-down
// menus, minimise, maximise/restore and close), a toolbar, the tab strip of
// the child windows over the area they open in, and a status bar with the
// store, the station and the operator. Which commands are enabled follows
// the current user's permission codes. It owns the toast through which
// windows confirm their saves.
//
// While it is open the program answers on the local socket named after the
// main window, so the print program and the ordering server know that a
// station runs on this machine.
#include "MainCaption.h"
#include "qmChildForm.h"
#include "qmLocalChannel.h"

#include <QLockFile>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QLabel;
class TqmElidedLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QUrl;
class TfmMain;
class TfmToast;
class TqmAppEnv;
class TqmWindowsTabControl;

// How a command of the main window opens what it opens.
enum class TqmCommandWay {
    H,   // a public operation of the open cashier home screen; nothing when closed
    S,   // a non-modal child window, one per class
    M,   // a window made through the manager, shown modally
    EL,  // an entity window on its one record (no id)
    EN,  // an entity window on a new record
    D,   // a new document in the document window of the class
    L,   // a master-detail list window
    R,   // a report (Target the definition file, Params the view)
    T,   // a template report (Target the file, Params the template)
    Op,  // a named class operation, Target "Class.Operation", Params its arguments
    Sub, // a sub-menu: its code holds for everything in it
    Own, // the main window's own work, Target names it
};

// One entry of the toolbar or of a caption-bar menu. The table of them is
// the one place that says what each command is; the bars are built from it.
struct TqmMainCommand {
    QString Bar;     // "工具条", or the title of the caption-bar menu
    QString SubMenu; // the sub-menu the entry sits in; empty at the top
    QString Caption;
    QString Key; // the function key of a toolbar button ("F1"); menus only show theirs
    QString Code;
    TqmCommandWay Way = TqmCommandWay::Own;
    QString Target;
    QStringList Params;
    bool SeparatorBefore = false;
};

// The station's context the status bar and caption show.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(TqmAppEnv& env, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Asked before the window closes; false keeps it open.
    std::function<bool()> CloseQuery;
    // Runs once the window has closed.
    std::function<void()> OnClosed;
    // The command "切换操作员".
    std::function<void()> SwitchOperator;

    // Closes without CloseQuery (the program restarts).
    void CloseWithoutQuery();

    QMdiArea* MdiArea() const { return m_mdiArea; }
    TfmMainCaption* Caption() const { return m_caption; }
    TqmWindowsTabControl* WindowsTab() const { return m_tabs; }
    QToolBar* ToolBar() const { return m_toolBar; }
    TfmToast* Toast() const { return FToast; }

    // Enables every command that carries a permission code exactly when the
    // current user holds it; commands without a code are left alone.
    void SetMenuPermission();
    // Refills the status bar and the caption from the book and the station.
    void UpdateStatusBar();
    // Shows the text in the main window's tip for 1650 ms.
    void ShowTipMessage(const QString& message);
    // A ticket the print program could not print, or one it said so of that
    // printed after all: the cashier's tip, a row of the home screen's
    // messages and the error log.
    void ShowPrintNews(const QString& text);
    // How long the tip of such a ticket stays.
    static constexpr int PrintNewsKeepMs = 10000;

    // Every command of the toolbar and the menus, in the order they stand.
    static const QList<TqmMainCommand>& CommandTable();
    // The title of the toolbar in the command table.
    static QString ToolBarName() { return QStringLiteral("工具条"); }
    // The address "帮助手册" opens unless App.ini [AppSetting] HelpAddress
    // names another: the help pages shipped beside the program.
    static QString DefaultHelpAddress();
    // Said by "帮助手册" when the help pages are not installed, and by the
    // drawer commands on a station without a drawer.
    static QString NoHelpText();
    static QString NoMoneyBoxText();
    // Said by "打印服务后台运行状态" when the print program's window cannot be
    // shown: the program could not be started, or it did not answer.
    static QString PrintProgramNotStartedText();
    static QString PrintProgramNoAnswerText();
    // True from a press of "打印服务后台运行状态" until what came of it is said.
    bool AskingPrintProgram() const { return m_askingPrintProgram; }

    // Starts another program without waiting ("帐套管理"); replaceable by tests.
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
    // Opens an address in the default browser ("帮助手册"); replaceable by tests.
    std::function<bool(const QUrl& address)> OpenAddress;

    // The menu entry or toolbar button with that caption (menus first), or
    // nullptr.
    QAction* FindCommand(const QString& caption) const;
    // The toolbar button with that caption, or nullptr.
    QAction* FindToolCommand(const QString& caption) const;
    // Does what the command says, by its way (the settings hub's buttons
    // open their windows the same ways). Errors propagate to the caller.
    void RunCommand(const TqmMainCommand& command);
    // Every command that carries a permission code.
    const QList<QAction*>& CodedCommands() const { return m_codedCommands; }

    // The status panels, left to right.
    QLabel* lblStore = nullptr;
    QLabel* lblKeys = nullptr;
    QLabel* lblSite = nullptr;
    TqmElidedLabel* lblBookUser = nullptr;
    QLabel* lblKeyboard = nullptr;

    QAction* actSwitchOperator = nullptr;
    QAction* actExit = nullptr;

    // The default caption, kept while the store has no name.
    static QString DefaultCaption();
    // Said when a command's window is not part of this program yet.
    static QString NotAvailableText(const QString& caption);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Hears the data changes the main window follows.
    class TDataListener : public TqmChildForm {
    public:
        explicit TDataListener(TfmMain* owner);
        void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    private:
        TfmMain* m_owner;
    };

    // The toolbar and the menus, from the command table.
    void buildCommands();
    void buildStatusBar();
    void buildToolBar();
    // A command of a menu or the toolbar; its errors are shown, never thrown.
    QAction* addCommand(QWidget* bar, const TqmMainCommand& command);
    QMenu* addSubMenu(QMenu* menu, const TqmMainCommand& command);
    // Does what the command says, by its way.
    void runOwn(const TqmMainCommand& command);
    void showModal(const QString& className);
    void notAvailable(const QString& caption);
    // "打印服务后台运行状态": the print program is asked for its window from a
    // thread of its own (started first when start is set), and what came of
    // it is said in this window's thread.
    enum class TPrintAsked { NotRunning, NotStarted, NoAnswer, Shown };
    void askPrintProgram(bool start);
    void printProgramAsked(TPrintAsked asked);
    void setShape();

    TqmAppEnv& m_env;
    TfmMainCaption* m_caption = nullptr;
    QToolBar* m_toolBar = nullptr;
    TqmWindowsTabControl* m_tabs = nullptr;
    QMdiArea* m_mdiArea = nullptr;
    TfmToast* FToast = nullptr;
    std::unique_ptr<TDataListener> m_listener;
    QList<QAction*> m_codedCommands;
    QList<QAction*> m_menuCommands;
    bool m_skipQuery = false;
    bool m_closed = false;
    std::unique_ptr<QLockFile> m_instanceLock;
    TqmLocalListener m_window;
    std::thread m_printAsk;
    bool m_askingPrintProgram = false;
};
