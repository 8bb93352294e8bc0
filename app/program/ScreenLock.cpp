/*
 * Covers the screen until the stored unlock pattern is entered, and lets that pattern be set.
 * LoadScreenLock sees to it that a hashed pattern is stored, running the setter dialog when there
 * is none, then shows the lock full screen. Drawn digits arrive in inputPwd and typed letters in
 * typedPwd; both ask matches and end in unlock or wrongInput. The fifth wrong input starts the
 * alarm, during which FIsAlarm turns both entries away until the one-second tick has counted 60
 * seconds. The 500 ms timer keeps the window in front and holds the grabs, which closing gives
 * back.
 */
#include "ScreenLock.h"
#include "qmGuarded.h"

#include "AndroidLockControl.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmPasswordHash.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The alarm picture: a bell-like disc, red and blue by turns.
class TAlarmImage : public QWidget {
public:
    // The lock is not owned here, only asked for its colour at each paint. The picture is its
    // descendant in the widget tree, so the pointer stays valid while the picture can paint.
    explicit TAlarmImage(const TfrmScreenLock* lock, QWidget* parent)
        : QWidget(parent)
        , m_lock(lock)
    {
        setFixedSize(235, 256);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool red = m_lock->AlarmPicture() == u"red";
        painter.setPen(Qt::NoPen);
        painter.setBrush(red ? QColor(220, 40, 40) : QColor(40, 110, 220));
        painter.drawEllipse(QRect(17, 30, 200, 200));
        painter.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(117, 70, 117, 150);
        // With a round cap and a pen 14 wide, a single point comes out as a dot, which completes
        // the exclamation mark below the line.
        painter.drawPoint(117, 185);
    }

private:
    const TfrmScreenLock* m_lock;
};

QLabel* whiteLabel(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// ---- the lock window

QString TfrmScreenLock::WrongInputText()
{
    return QStringLiteral("不正确的解锁密码...");
}

// The parent serves only as a starting point for the setter dialog's owner; the lock itself is
// made without one. The returned pointer dangles after the unlock, because the window deletes
// itself on close.
TfrmScreenLock* TfrmScreenLock::LoadScreenLock(TqmAppEnv& env, QWidget* parent)
{
    TqmAppSettingInfo& settings = env.AppSettingInfo;
    if (settings.PasswordScrennLock().isEmpty()) {
        TfrmScreenLockPwd setter(env, TqmWindows::GetWindows().DialogOwner(parent));
        if (setter.exec() != QDialog::Accepted)
            return nullptr;
    } else if (!TqmPasswordHash::IsHash(settings.PasswordScrennLock())) {
        // A pattern kept in the clear by an older version is replaced by its
        // hash before the lock relies on it.
        settings.SetPasswordScrennLock(TqmPasswordHash::Make(settings.PasswordScrennLock()));
    }
    auto* lock = new TfrmScreenLock(env);
    lock->setAttribute(Qt::WA_DeleteOnClose);
    lock->showFullScreen();
    return lock;
}

TfrmScreenLock::TfrmScreenLock(TqmAppEnv& env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_env(env)
{
    setObjectName(QStringLiteral("frmScreenLock"));
    // The system's messages are shown over the lock, not under it.
    setProperty("qmCoversProgram", true);
    setWindowTitle(QStringLiteral("锁屏"));
    setFocusPolicy(Qt::StrongFocus);

    PanelInput = new QWidget(this);
    auto* input = new QVBoxLayout(PanelInput);
    input->setSpacing(12);
    lblTime = whiteLabel(PanelInput, 64);
    lblDate = whiteLabel(PanelInput, 22);
    DxAndroidLock = new TDxAndroidLock(PanelInput);
    DxAndroidLock->SetItemSpace(20);
    DxAndroidLock->SetItemRaidio(40);
    lblInputTip = whiteLabel(PanelInput, 18);
    // Replaces the white style sheet from whiteLabel; the pixel size stays, since it was set
    // through the font.
    lblInputTip->setStyleSheet(QStringLiteral("color: #ffb0a0;"));
    cxTextPassword = new QLineEdit(PanelInput);
    cxTextPassword->setEchoMode(QLineEdit::Password);
    cxTextPassword->setMinimumHeight(44);
    cxTextPassword->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: transparent; border: 1px solid white; }"));
    input->addWidget(lblTime);
    input->addWidget(lblDate);
    input->addWidget(DxAndroidLock, 0, Qt::AlignHCenter);
    input->addWidget(lblInputTip);
    input->addWidget(cxTextPassword);

    PanelStyle = new QWidget(PanelInput);
    auto* styles = new QHBoxLayout(PanelStyle);
    auto styleButton = [this](const QString& caption, const QString& hint, int style) {
        auto* button = new QPushButton(caption, PanelStyle);
        button->setToolTip(hint);
        button->setMinimumSize(44, 44);
        // Without focus of their own, the buttons do not take the keyboard from the password field
        // when clicked.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, style] { SelectLockStyle(style); });
        return button;
    };
    cxBtnLockStyle1 = styleButton(QStringLiteral("1"), QStringLiteral("显示滑动痕迹"), 1);
    cxBtnLockStyle2 = styleButton(QStringLiteral("2"), QStringLiteral("隐藏滑动痕迹"), 2);
    cxBtnLockStyle3 = styleButton(QStringLiteral("3"), QStringLiteral("键盘解锁模式"), 3);
    styles->addWidget(cxBtnLockStyle1);
    styles->addWidget(cxBtnLockStyle2);
    styles->addWidget(cxBtnLockStyle3);
    input->addWidget(PanelStyle, 0, Qt::AlignHCenter);

    PanelAlarm = new QWidget(this);
    auto* alarm = new QVBoxLayout(PanelAlarm);
    m_alarmImage = new TAlarmImage(this, PanelAlarm);
    lblAlarm = whiteLabel(PanelAlarm, 22);
    alarm->addWidget(m_alarmImage, 0, Qt::AlignHCenter);
    alarm->addWidget(lblAlarm);

    connect(DxAndroidLock, &TDxAndroidLock::OnInputPwd, this, &TfrmScreenLock::inputPwd);
    connect(cxTextPassword, &QLineEdit::returnPressed, this, &TfrmScreenLock::typedPwd);

    // Has to come after all the widgets are built, because it touches the pattern lock, the
    // password field and PanelInput. It also sets m_style, which normalMode reads.
    SelectLockStyle(1);
    lblInputTip->setText(WrongInputText());
    lblInputTip->hide();
    normalMode();
    // Fills in time and date at once; otherwise the labels would stay empty for the first second.
    TimerTimerTick();

    TimerLock.setInterval(500);
    connect(&TimerLock, &QTimer::timeout, this, &TfrmScreenLock::TimerLockTick);
    TimerLock.start();
    TimerTimer.setInterval(1000);
    connect(&TimerTimer, &QTimer::timeout, this, &TfrmScreenLock::TimerTimerTick);
    TimerTimer.start();
}

TfrmScreenLock::~TfrmScreenLock()
{
    releaseGrabs();
}

// Style 1 hides the letters and shows the trace, 2 hides both, 3 shows both along with the
// password field. Text typed so far is dropped on each change. The count of wrong inputs is kept,
// so switching styles gains no extra tries.
void TfrmScreenLock::SelectLockStyle(int style)
{
    m_style = style;
    DxAndroidLock->SetDisplayChar(style == 3);
    DxAndroidLock->SetDisplayFingerLine(style != 2);
    cxTextPassword->setVisible(style == 3);
    cxTextPassword->clear();
    if (style == 3)
        cxTextPassword->setFocus();
    else
        setFocus();
    PanelInput->adjustSize();
}

// Accepts both forms of the stored value, since a lock built directly through its constructor has
// not gone through the conversion in LoadScreenLock. In the clear form an empty stored value
// matches nothing.
bool TfrmScreenLock::matches(const QString& digits) const
{
    const QString& stored = m_env.AppSettingInfo.PasswordScrennLock();
    if (TqmPasswordHash::IsHash(stored))
        return TqmPasswordHash::Verify(digits, stored);
    // A pattern an older version kept in the clear.
    return !stored.isEmpty() && digits == stored;
}

void TfrmScreenLock::inputPwd(const QString& digits)
{
    if (FIsAlarm)
        return;
    if (matches(digits))
        unlock();
    else
        wrongInput();
}

void TfrmScreenLock::typedPwd()
{
    if (FIsAlarm)
        return;
    // The letters are translated to the digits of the points, so a typed pattern is checked
    // against the same stored value as a drawn one. An empty field or an empty translation counts
    // as a wrong input.
    const QString digits = DxAndroidLock->DisplayPasswordToDigits(cxTextPassword->text());
    if (!cxTextPassword->text().isEmpty() && !digits.isEmpty() && matches(digits)) {
        unlock();
        return;
    }
    cxTextPassword->clear();
    wrongInput();
}

void TfrmScreenLock::unlock()
{
    // Must be set before close(), because closeEvent refuses to close while it is false.
    FIsOk = true;
    close();
}

void TfrmScreenLock::wrongInput()
{
    lblInputTip->setText(WrongInputText());
    lblInputTip->show();
    // Restarts the tip's display time, so a second mistake keeps the tip up for its full time
    // again.
    FTipTime = TqmClock::SteadyMs();
    ++FInputTimes;
    if (FInputTimes >= 5)
        alarmMode();
}

// Ends the alarm and gives five new tries. It is also the only place that resets the counter; a
// pause between wrong inputs does not.
void TfrmScreenLock::normalMode()
{
    FInputTimes = 0;
    FIsAlarm = false;
    PanelAlarm->hide();
    PanelInput->show();
    PanelStyle->show();
    // Hiding the panel during the alarm took the focus from the field, so it is given back for
    // typing.
    if (m_style == 3)
        cxTextPassword->setFocus();
}

void TfrmScreenLock::alarmMode()
{
    FIsAlarm = true;
    FAlarmTime = TqmClock::SteadyMs();
    m_alarmRed = false;
    lblAlarm->setText(QStringLiteral("你已经5次输入错误，将锁定60秒..."));
    PanelAlarm->adjustSize();
    PanelAlarm->show();
    PanelInput->hide();
    PanelStyle->hide();
    // The alarm panel has just changed size and must be centred again. The handler does not use
    // its event, so nullptr will do.
    resizeEvent(nullptr);
}

void TfrmScreenLock::TimerTimerTick()
{
    const QDateTime now = TqmClock::Now();
    lblTime->setText(now.toString(QStringLiteral("hh:mm:ss")));
    lblDate->setText(now.toString(QStringLiteral("yyyy年MM月dd日")));
    const qint64 steady = TqmClock::SteadyMs();
    // isVisibleTo asks about the tip relative to its panel, so it is also cleared while the alarm
    // hides that panel. With a tick each second, the tip stays between one and about two seconds:
    // shown at 5000 ms, it survives the tick at 5400 and goes at 6400.
    if (lblInputTip->isVisibleTo(PanelInput) && FTipTime && steady - *FTipTime >= 1000)
        lblInputTip->hide();
    if (!FIsAlarm)
        return;
    // Whole seconds since the alarm began, driving both colour and countdown. Begun at 10000 ms
    // and ticked at 13200, s is 3: the picture is red and the label says 57. At 60 input opens
    // again.
    const qint64 s = (steady - FAlarmTime) / 1000;
    m_alarmRed = s % 2 != 0;
    m_alarmImage->update();
    lblAlarm->setText(QStringLiteral("你已经5次输入错误，将锁定") + QString::number(60 - s) +
                      QStringLiteral("秒..."));
    if (s >= 60)
        normalMode();
}

void TfrmScreenLock::TimerLockTick()
{
    // Another window that came forward loses the input again.
    if (!isVisible())
        return;
    // A message shown over the lock takes the input until it is answered.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        // Both grabs must be let go here, or the message could get neither keys nor clicks. The
        // first tick after it is answered takes them back. The handle is null until the native
        // window exists.
        if (QWindow* window = windowHandle()) {
            window->setKeyboardGrabEnabled(false);
            window->setMouseGrabEnabled(false);
        }
        return;
    }
    raise();
    if (!isActiveWindow())
        activateWindow();
    if (QWindow* window = windowHandle()) {
        window->setKeyboardGrabEnabled(true);
        window->setMouseGrabEnabled(true);
    }
}

void TfrmScreenLock::releaseGrabs()
{
    // Stopped first, since a later tick would take the grabs again. Runs from closeEvent and again
    // from the destructor, which also covers a lock destroyed without being closed.
    TimerLock.stop();
    if (QWindow* window = windowHandle()) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
    }
}

void TfrmScreenLock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the input as soon as the window shows instead of up to 500 ms later.
    TimerLockTick();
}

void TfrmScreenLock::closeEvent(QCloseEvent* event)
{
    // Only the right pattern opens the lock; the window manager's close
    // (Alt+F4 included) is refused.
    if (!FIsOk) {
        event->ignore();
        return;
    }
    releaseGrabs();
    TimerTimer.stop();
    event->accept();
}

void TfrmScreenLock::keyPressEvent(QKeyEvent* event)
{
    // Nothing typed on the lock reaches anything else: Escape and Alt+F4 are
    // swallowed like every other key.
    event->accept();
}

// Centres both panels, the hidden one too, so either is in place when it is shown. On a width of
// 1920, a panel 400 wide lands at x = 760.
void TfrmScreenLock::resizeEvent(QResizeEvent*)
{
    for (QWidget* panel : {PanelInput, PanelAlarm}) {
        panel->adjustSize();
        panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
    }
}

void TfrmScreenLock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient back(0, 0, 0, height());
    back.setColorAt(0, QColor(28, 52, 74));
    back.setColorAt(1, QColor(10, 22, 34));
    painter.fillRect(rect(), back);
}

// ---- the pattern setter

TfrmScreenLockPwd::TfrmScreenLockPwd(TqmAppEnv& env, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
{
    setWindowTitle(QStringLiteral("设置锁屏密码"));
    auto* layout = new QVBoxLayout(this);
    lblTitle = new QLabel(QStringLiteral("设置锁屏密码"), this);
    QFont title = lblTitle->font();
    title.setPixelSize(18);
    title.setBold(true);
    lblTitle->setFont(title);
    lblTitle->setAlignment(Qt::AlignCenter);
    DxAndroidLock = new TDxAndroidLock(this);
    lblTip = new QLabel(QStringLiteral("请在上面滑动鼠标"), this);
    lblTip->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblTitle);
    layout->addWidget(DxAndroidLock, 0, Qt::AlignHCenter);
    layout->addWidget(lblTip);
    if (env.AppSettingInfo.PasswordScrennLock().isEmpty())
        lblTitle->setText(QStringLiteral("初次用,请设置锁屏密码"));

    TimerCloseDelay.setInterval(1200);
    TimerCloseDelay.setSingleShot(true);
    // Accepting after the delay leaves time to read the success text; LoadScreenLock goes on to
    // lock only on this result.
    connect(&TimerCloseDelay, &QTimer::timeout, this, &QDialog::accept);
    connect(DxAndroidLock, &TDxAndroidLock::OnInputPwd, this, &TfrmScreenLockPwd::InputPwd);
}

// Takes drawings in pairs. After "1236" and then "1235", both are forgotten and the next drawing
// counts as a first one again; "1235" twice is stored.
void TfrmScreenLockPwd::InputPwd(const QString& pwd)
{
    // Once stored, the window only waits to close.
    if (pwd.isEmpty() || TimerCloseDelay.isActive())
        return;
    if (FFirstPwd.isEmpty()) {
        FFirstPwd = pwd;
        lblTip->setText(QStringLiteral("请再设置一次，保证和前次相同"));
    } else if (pwd != FFirstPwd) {
        FFirstPwd.clear();
        lblTip->setText(QStringLiteral("两次不相同，请重新设置"));
    } else {
        // Cleared before storing, so if the guarded call returns false the dialog stays open and
        // the pattern has to be drawn twice again.
        FFirstPwd.clear();
        // Said set only once the station holds it.
        if (!TqmGuarded(this, [&] {
                m_env.AppSettingInfo.SetPasswordScrennLock(TqmPasswordHash::Make(pwd));
            }))
            return;
        lblTip->setStyleSheet(QStringLiteral("color: #800000;"));
        lblTip->setText(QStringLiteral("设置成功,请记好密码！"));
        // The running timer also marks the pattern as stored: further drawings are ignored while
        // it is active.
        TimerCloseDelay.start();
    }
}
