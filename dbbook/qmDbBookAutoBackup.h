#pragma once
// TfmDbBookAutoBackup: the plan of automatic backups (App.ini [AutoBackup])
// and whether the book manager program starts with the desktop session. The
// backups themselves are made by the tray of the book manager program
// (TfrmDbTray) while it runs.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class QWidget;
class TqmAppEnv;
class TqmSession;

class TfmDbBookAutoBackup : public QDialog {
    Q_OBJECT
public:
    TfmDbBookAutoBackup(TqmAppEnv& env, TqmSession& ASession, QWidget* parent = nullptr);

    // Shows the settings on a server-level session; always true. What fails
    // while it opens is shown, and no dialog opens.
    static bool LoadBackup(TqmAppEnv& env, TqmSession& ASession, QWidget* parent = nullptr);

    // Reads the server's books and the plan into the controls; raises when
    // the default backup folder cannot be made.
    void LoadSettings();
    // "确定(&S)": checks and saves; false (the dialog stays) when refused.
    bool Save();

    // The autostart entry of the book manager program and its value.
    static QString StartedRunKeyItem();
    static QString StartedRunApp();
    static QString StartedRunValue();
    // The folder proposed when the plan names none: "自动备份" in the
    // backup folder.
    static QString DefaultFolder();

    QComboBox* cxBooks = nullptr;
    // The book the plan backs up now, with its place, while the plan is on.
    QLabel* lblPlanned = nullptr;
    QCheckBox* chkAuto = nullptr;
    QCheckBox* chkStartedRun = nullptr;
    QWidget* pnlPlan = nullptr;
    QRadioButton* rbDaily = nullptr;
    QRadioButton* rbLoop = nullptr;
    QWidget* pnlDaily = nullptr;
    QWidget* pnlLoop = nullptr;
    QCheckBox* chkTime[3] = {};
    QTimeEdit* edtTime[3] = {};
    QSpinBox* spnLoopHour = nullptr;
    QLineEdit* cxPath = nullptr;
    QToolButton* btnPath = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void autoChanged();
    void schemeChanged();
    void choosePath();

    TqmAppEnv& m_env;
    TqmSession& FTempSession;
    bool FOldIsStartedRun = false;
};
