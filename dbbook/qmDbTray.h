#pragma once
// TfrmDbTray: the notification-area icon of the book manager program and its
// scheduler of automatic backups. It checks the plan every 10 seconds while
// automatic backup is on; a due backup runs on a thread of its own, one at a
// time, so the manager window stays usable while a book is copied. The
// program's start counts as the last backup, so the first one comes at the
// plan's next time, not at once.
#include "qmClock.h"
#include "qmDatabaseInfo.h"

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QThread;
class QTimer;
class TqmAppEnv;
class TqmSession;

class TfrmDbTray : public QWidget {
    Q_OBJECT
public:
    static constexpr int BackupInterval = 10000;

    explicit TfrmDbTray(TqmAppEnv& env, QWidget* parent = nullptr);
    // The book manager's icon (a database drum): in the notification area
    // and on its windows.
    static QIcon ProgramIcon();
    // Waits for a running backup: the program never ends halfway through a
    // zip.
    ~TfrmDbTray() override;

    // The window the icon and "帐套管理" show, and the manager's session,
    // whose login the backups use when it reaches the plan's book; both set
    // by the book manager.
    void SetManageForm(QWidget* AForm) { FManageForm = AForm; }
    QWidget* ManageForm() const { return FManageForm; }
    void SetTempSession(TqmSession* ASession) { FTempSession = ASession; }
    TqmSession* TempSession() const { return FTempSession; }

    // The menu entry's caption by the plan's on/off state; the timer runs
    // exactly while the plan is on.
    void RefreshStatus();
    // One tick of the timer: starts the automatic backup when it is due and
    // none is running.
    void CheckAutoBackup();
    bool IsBackupRunning() const { return FBackupLock; }
    // Blocks until a running backup has ended.
    void WaitForBackup();
    const QDateTime& LastBackupTime() const { return FLastBackupTime.Wall; }

    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* actHead = nullptr;
    QAction* actManage = nullptr;
    QAction* actAutoBackup = nullptr;
    QAction* actQuit = nullptr;
    QTimer* BackupTimer = nullptr;

signals:
    // A backup has ended (its outcome is in the backup log); ran is false
    // when the server could not be reached.
    void BackupFinished(bool ran);
    // "退出" was confirmed: the program ends.
    void QuitRequested();

private:
    void showManageForm();
    void openSettings();
    void quit();

    TqmAppEnv& m_env;
    bool FBackupLock = false;
    QPointer<QWidget> FManageForm;
    TqmSession* FTempSession = nullptr;
    TqmMoment FLastBackupTime;
    // The running backup's thread, and whether it got to back up.
    QThread* m_backup = nullptr;
    bool m_backupRan = false;
    // The server could not be reached at this backup, and at the one
    // before.
    bool m_serverDownNow = false;
    bool m_serverDown = false;
};
