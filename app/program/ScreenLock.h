#pragma once
// The screen lock of a station. A cashier who leaves the station locks the
// screen; the lock window covers the screen, stays on top, holds keyboard and
// mouse, and opens only for the station's unlock pattern, drawn on the
// pattern lock or typed as the letters shown on its points. Five wrong
// inputs block input for 60 seconds.
//
// The pattern is kept per station in App.ini as a salted hash, never as the
// pattern itself; it is set with TfrmScreenLockPwd after two equal drawings.
//
// The grabs hold on X11; a Wayland session does not let a program take the
// keyboard and mouse from the compositor.
#include <QDateTime>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class TDxAndroidLock;
class TqmAppEnv;

class TfrmScreenLock : public QWidget {
    Q_OBJECT
public:
    // Asks for a pattern when none is stored (a cancel there locks nothing),
    // then shows the lock, not modal. The window frees itself once unlocked;
    // nullptr when nothing was locked.
    static TfrmScreenLock* LoadScreenLock(TqmAppEnv& env, QWidget* parent = nullptr);

    explicit TfrmScreenLock(TqmAppEnv& env, QWidget* parent = nullptr);
    ~TfrmScreenLock() override;

    bool IsOk() const { return FIsOk; }
    bool IsAlarm() const { return FIsAlarm; }
    int InputTimes() const { return FInputTimes; }
    // The alarm picture shown now: "red" or "blue".
    QString AlarmPicture() const
    {
        return m_alarmRed ? QStringLiteral("red") : QStringLiteral("blue");
    }

    // The three unlock modes: 1 the trace shown, 2 the trace hidden, 3 the
    // letters shown and typed.
    void SelectLockStyle(int style);
    int LockStyle() const { return m_style; }

    // The clock's tick (every second): time, date, the tip and the alarm.
    void TimerTimerTick();
    // The focus keeper (every 500 ms).
    void TimerLockTick();

    // The wrong-input tip.
    static QString WrongInputText();

    TDxAndroidLock* DxAndroidLock = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblInputTip = nullptr;
    QLineEdit* cxTextPassword = nullptr;
    QWidget* PanelInput = nullptr;
    QWidget* PanelStyle = nullptr;
    QWidget* PanelAlarm = nullptr;
    QLabel* lblAlarm = nullptr;
    QPushButton* cxBtnLockStyle1 = nullptr;
    QPushButton* cxBtnLockStyle2 = nullptr;
    QPushButton* cxBtnLockStyle3 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void inputPwd(const QString& digits);
    void typedPwd();
    void unlock();
    void wrongInput();
    void normalMode();
    void alarmMode();
    bool matches(const QString& digits) const;
    void releaseGrabs();

    TqmAppEnv& m_env;
    bool FIsOk = false;
    int FInputTimes = 0;
    bool FIsAlarm = false;
    // On the steady clock (TqmClock::SteadyMs): a wall clock set back must
    // not lock the till for the length of the step.
    qint64 FAlarmTime = 0;
    std::optional<qint64> FTipTime;
    bool m_alarmRed = false;
    int m_style = 0;
    QWidget* m_alarmImage = nullptr;
    QTimer TimerLock;
    QTimer TimerTimer;
};

// Sets the station's unlock pattern: drawn twice the same way, it is stored.
class TfrmScreenLockPwd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScreenLockPwd(TqmAppEnv& env, QWidget* parent = nullptr);

    TDxAndroidLock* DxAndroidLock = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblTip = nullptr;
    QTimer TimerCloseDelay;

    // A drawing ended with these digits.
    void InputPwd(const QString& pwd);

private:
    TqmAppEnv& m_env;
    QString FFirstPwd;
};
