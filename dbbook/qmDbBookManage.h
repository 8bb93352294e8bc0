#pragma once
// TfmDbBookManage: the books of one database server (or SQLite books folder)
// and the hub of the book windows: from it a book is opened, created, edited,
// deleted, backed up, restored, cleaned and formally started.
//
// Three hosts call it: the book manager program runs it in mode "MANAGE",
// the cashier program chooses another book through SelectAndOpenDbBook, the
// wireless server its own book through SelectDbBook and UpadateDB. The
// window works on a server-level session of its own (database name empty),
// which it frees when it goes.
#include "qmDatabaseInfo.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TfrmDbTray;
class TqmAppEnv;
class TqmSession;

class TfmDbBookManage : public QDialog {
    Q_OBJECT
public:
    static inline const QString ManageTypeManage = QStringLiteral("MANAGE");
    static inline const QString ManageTypeInner = QStringLiteral("MANAGE_INNER");
    static inline const QString ManageTypeOpen = QStringLiteral("OPEN");

    // Grid columns, in the order shown.
    enum Column {
        colBookName,
        colDefault,
        colIsStarted,
        colCreated,
        colSysDbName,
        colImgDatabase,
        colVersion,
        ColumnCount
    };

    TfmDbBookManage(TqmAppEnv& env, std::unique_ptr<TqmSession> ASession,
                    const TqmDatabaseInfo& ADatabaseInfo, const QString& ACurrentDbName,
                    const QString& AManageType, QWidget* parent = nullptr);
    ~TfmDbBookManage() override;

    // ---- class operations

    // Opens the manager in mode "MANAGE" or "MANAGE_INNER"; true when it
    // closed with OK. Mode "MANAGE" is the book manager program's main
    // window: it comes with the tray and its automatic backups, its close
    // box only hides it, and the call returns when the user quits through
    // "退出" here or in the tray menu (then true). IsStartedRun starts it
    // hidden, with only the tray icon.
    static bool LoadBookManage(TqmAppEnv& env, bool IsAutoOpen, const QString& AManageType,
                               QWidget* parent = nullptr, bool IsStartedRun = false);
    // Lets the user choose a book of a server: its connection settings, or
    // nothing when the user cancelled or no server could be reached.
    static std::optional<TqmDatabaseInfo> SelectDbBook(TqmAppEnv& env, QWidget* parent = nullptr);
    // Lets the user choose a book and makes it the open book of the program:
    // the book is upgraded first, on a session of its own and off the window
    // thread; only then is it saved as the default book and every session
    // renewed on it. A book that cannot be upgraded changes nothing: App.ini
    // and the open book stay as they were.
    static bool SelectAndOpenDbBook(TqmAppEnv& env, QWidget* parent = nullptr);
    // Upgrades the book of the session to the program's version and tells
    // the user the outcome; false when it failed.
    static bool UpadateDB(TqmSession& ASession, QWidget* parent = nullptr);
    // The server step shared by the operations above: the default book's
    // server when IsAutoOpen and it answers, else the one the user names in
    // the login dialog. False when the user cancelled.
    static bool GetTempSession(TqmAppEnv& env, bool IsAutoOpen, TqmDatabaseInfo& ADatabaseInfo,
                               std::unique_ptr<TqmSession>& ASession, QWidget* parent = nullptr);

    // ---- the window

    // Reads the server's books into the grid and focuses the default book's
    // row, else the row focused before when it still exists, else the last.
    void LoadDbBook();
    // The focused book; empty when no row is focused.
    QString FocusedDbName() const;
    QString FocusedBookName() const;
    const QString& ManageType() const { return FManageType; }
    const TqmDatabaseInfo& TempDatabaseInfo() const { return FTempDatabaseInfo; }
    TqmSession& TempSession() const { return *FTempSession; }

    // Mode "MANAGE": the tray whose backups work on this window's server.
    void SetTray(TfrmDbTray* ATray);
    TfrmDbTray* Tray() const { return FTray; }
    // Mode "MANAGE": ends the window for good (the program quits).
    void ExitManage();
    void reject() override;

    // Starts the program anew after the open book was cleaned (mode
    // "MANAGE_INNER"); tests replace it.
    static std::function<void()>& RestartProgram();

    QLabel* lblServerCaption = nullptr;
    QLineEdit* cxServer = nullptr;
    QLabel* lblVersion = nullptr;
    QTableWidget* cxGrid = nullptr;
    // "<没有帐套信息>" over the empty grid.
    QLabel* lblEmpty = nullptr;
    QLabel* lblTip = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClean = nullptr;
    QPushButton* btnStarted = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnAutoBackup = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a button's action; what it raises is shown, never passed on.
    void guard(const std::function<void()>& action);
    void focusChanged();
    // Whether a book of the server shown is the station's own book, the one
    // its programs open: its database name at the place (engine, books
    // folder or server) of the station's book. A book of that name on
    // another server, or on the other engine, is another book.
    bool isStationBook(const QString& dbName) const;
    void connectOtherServer();
    void newBook();
    void editBook();
    void deleteBook();
    void cleanBook();
    void startBook();
    void backupBook();
    void restoreBook();
    void autoBackup();
    void quit();
    // Mode "MANAGE": the server of the default book follows the manager's.
    void saveServerAsDefault();

    TqmAppEnv& m_env;
    std::unique_ptr<TqmSession> FTempSession;
    TqmDatabaseInfo FTempDatabaseInfo;
    QString FManageType;
    QString FCurrentDbName;
    TfrmDbTray* FTray = nullptr;
    bool FQuitting = false;
};
