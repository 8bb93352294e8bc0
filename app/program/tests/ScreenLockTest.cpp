// The screen lock and its pattern setter: the pattern stored only as a hash
// after two equal drawings, wrong inputs and the 60-second alarm on a fixed
// clock, the letter mode, and a window that will not close while locked.
#include "ScreenLock.h"
#include "AndroidLockControl.h"
#include "Screenshots.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmPasswordHash.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the lock window and the pattern setter with made-up mouse and key events, against a
// temporary App.ini and clocks that stand still. The fixture builds the file, the settings and the
// clocks before a test makes its window. storePattern puts a hashed pattern into the settings,
// draw turns digits into a mouse path over the control, and at moves both clocks before it calls
// the window's tick by hand, so the alarm's minute passes without waiting. Results are read from
// the window's labels, counters and visibility, and from the file on the disk.
void sendMouse(TDxAndroidLock* lock, QEvent::Type type, QPoint pos)
{
    // Only the press reports a held button; the moves carry none, so the control must remember the
    // press itself to follow a drawing.
    QMouseEvent event(type, pos, lock->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    // Delivered at once: the control has handled this event before the next one is made, and the
    // event may live on the stack.
    QApplication::sendEvent(lock, &event);
}

// Draws the pattern given as digits on the lock control.
void draw(TDxAndroidLock* lock, const QString& digits)
{
    // "258" becomes three centres: a move and a press on 2, moves to 5 and 8, a release on 8.
    QList<QPoint> path;
    for (QChar d : digits)
        path << lock->ItemCenter(d.digitValue());
    // Also keeps first() and last() below off an empty list.
    if (path.isEmpty())
        path << QPoint(60, 60); // a tap between the points
    sendMouse(lock, QEvent::MouseMove, path.first());
    sendMouse(lock, QEvent::MouseButtonPress, path.first());
    // The first point was pressed already; a path of one point makes no moves here.
    for (const QPoint& p : path.mid(1))
        sendMouse(lock, QEvent::MouseMove, p);
    sendMouse(lock, QEvent::MouseButtonRelease, path.last());
}

// Built anew for each test. Members go in reverse order, so env is destroyed before the temporary
// folder that holds its App.ini.
class ScreenLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        iniPath = dir.filePath("App.ini");
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // No pattern is in the file, so every test starts as on a first use until it stores one.
        file.write("[AppSetting]\r\nLastLoginID=\r\n");
        // Closed first, so that the text is on the disk when the settings are read from it.
        file.close();
        env = std::make_unique<TqmAppEnv>(iniPath);
        env->ReadAppSettingConfig();
        TqmClock::SetFixedNow(start);
        TqmClock::SetFixedSteadyMs(kSteadyStart);
    }
    // The fixed time is static and would leak into the next test if not released. Windows waiting
    // for their deferred deletion are deleted here, while the env they were given still lives.
    void TearDown() override
    {
        TqmClock::Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Reads the file again at each call, so a check sees what was really written and not what the
    // settings hold in memory.
    QString ini() const
    {
        QFile file(iniPath);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    void storePattern(const QString& digits)
    {
        env->AppSettingInfo.SetPasswordScrennLock(TqmPasswordHash::Make(digits));
    }
    // seconds after the start on the steady clock; the wall clock shows
    // them, moved by wallStep (somebody set it).
    void at(int seconds, TfrmScreenLock& lock, qint64 wallStep = 0)
    {
        // at(45, lock, 86400) sets the steady clock 45000 ms past its start, while the wall clock
        // shows 21:05:54 of the next day. Both are set before the tick that reads them.
        TqmClock::SetFixedSteadyMs(kSteadyStart + seconds * 1000LL);
        TqmClock::SetFixedNow(start.addSecs(seconds + wallStep));
        lock.TimerTimerTick();
    }

    QTemporaryDir dir;
    QString iniPath;
    std::unique_ptr<TqmAppEnv> env;
    const QDateTime start{QDate(2026, 3, 14), QTime(21, 5, 9)};
    static constexpr qint64 kSteadyStart = 987654321;
};

} // namespace

TEST_F(ScreenLockTest, ThePatternIsStoredAsAHashOnlyAfterTwoEqualDrawings)
{
    TfrmScreenLockPwd setter(*env);
    EXPECT_EQ(setter.windowTitle(), QStringLiteral("设置锁屏密码"));
    EXPECT_EQ(setter.lblTitle->text(), QStringLiteral("初次用,请设置锁屏密码"));
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("请在上面滑动鼠标"));

    draw(setter.DxAndroidLock, "14789");
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("请再设置一次，保证和前次相同"));
    // The start of the first drawing, so a comparison that stopped at the shorter one would take
    // the two as equal.
    draw(setter.DxAndroidLock, "1478");
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("两次不相同，请重新设置"));
    // The first drawing was forgotten: its repeat now is only a first.
    draw(setter.DxAndroidLock, "14789");
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("请再设置一次，保证和前次相同"));
    EXPECT_TRUE(env->AppSettingInfo.PasswordScrennLock().isEmpty());
    EXPECT_FALSE(ini().contains("PasswordScrennLock"));
    // A tap beside every point is no drawing.
    draw(setter.DxAndroidLock, "");
    // The tip is unchanged: the tap neither counts as the second drawing nor drops the first,
    // which the next 14789 then matches.
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("请再设置一次，保证和前次相同"));

    draw(setter.DxAndroidLock, "14789");
    EXPECT_EQ(setter.lblTip->text(), QStringLiteral("设置成功,请记好密码！"));
    EXPECT_TRUE(setter.TimerCloseDelay.isActive());
    EXPECT_EQ(setter.TimerCloseDelay.interval(), 1200);
    const QString stored = env->AppSettingInfo.PasswordScrennLock();
    // Verified rather than compared with a new hash, which would differ by its salt.
    EXPECT_TRUE(TqmPasswordHash::Verify("14789", stored));
    // App.ini holds the salted hash and never the pattern.
    EXPECT_TRUE(ini().contains("PasswordScrennLock=" + stored)) << ini().toStdString();
    EXPECT_FALSE(ini().contains("14789")) << ini().toStdString();
    // The timer closes the window with OK.
    setter.show();
    // The wait runs the event loop the 1200 ms timer needs; the minute is only an upper bound for
    // a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return setter.result() == QDialog::Accepted; }, 60000));

    // The same pattern set again gets a fresh salt.
    TfrmScreenLockPwd again(*env);
    EXPECT_NE(again.lblTitle->text(), QStringLiteral("初次用,请设置锁屏密码"));
    draw(again.DxAndroidLock, "14789");
    draw(again.DxAndroidLock, "14789");
    EXPECT_NE(env->AppSettingInfo.PasswordScrennLock(), stored);
    EXPECT_TRUE(TqmPasswordHash::Verify("14789", env->AppSettingInfo.PasswordScrennLock()));
}

TEST_F(ScreenLockTest, FourWrongInputsThenTheRightOneUnlock)
{
    storePattern("258");
    // On the heap and deleted on close, so that guard turning null shows the unlocked window is
    // gone.
    auto* lock = new TfrmScreenLock(*env);
    lock->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TfrmScreenLock> guard(lock);
    lock->show();
    EXPECT_EQ(lock->lblTime->text(), QStringLiteral("21:05:09"));
    EXPECT_EQ(lock->lblDate->text(), QStringLiteral("2026年03月14日"));
    EXPECT_FALSE(lock->lblInputTip->isVisible());
    // The pattern reversed, cut short, a mere tap, and one point too long. The tap counts as a
    // wrong input here, though the setter ignores it.
    for (const char* wrong : {"852", "25", "", "2589"})
        draw(lock->DxAndroidLock, wrong);
    EXPECT_EQ(lock->InputTimes(), 4);
    EXPECT_FALSE(lock->IsAlarm());
    EXPECT_TRUE(lock->lblInputTip->isVisible());
    EXPECT_EQ(lock->lblInputTip->text(), QStringLiteral("不正确的解锁密码..."));
    // The tip goes once a whole second has passed.
    at(0, *lock);
    EXPECT_TRUE(lock->lblInputTip->isVisible());
    at(1, *lock);
    EXPECT_FALSE(lock->lblInputTip->isVisible());

    draw(lock->DxAndroidLock, "258");
    // Closing only posts the deletion; with no event loop running it has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ScreenLockTest, TheFifthWrongInputBlocksInputForSixtySeconds)
{
    storePattern("159");
    TfrmScreenLock lock(*env);
    lock.show();
    // The same wrong pattern counts again each time it is drawn.
    for (int i = 0; i < 5; ++i)
        draw(lock.DxAndroidLock, "357");
    EXPECT_TRUE(lock.IsAlarm());
    EXPECT_FALSE(lock.PanelInput->isVisible());
    EXPECT_FALSE(lock.DxAndroidLock->isVisible());
    EXPECT_TRUE(lock.PanelAlarm->isVisible());

    // The wall clock stepping back an hour or on a day meanwhile neither
    // lengthens nor shortens the lock.
    struct Tick {
        int second;
        qint64 wallStep;
        const char* text;
        const char* picture;
    };
    // The seconds left are 60 less the steady seconds: 45 gives 15, although the wall clock is a
    // day ahead. A picture switched once per tick would be blue on the fourth row; red at 59 shows
    // that it follows the time instead.
    const Tick ticks[] = {{1, 0, "你已经5次输入错误，将锁定59秒...", "red"},
                          {2, -3600, "你已经5次输入错误，将锁定58秒...", "blue"},
                          {45, 86400, "你已经5次输入错误，将锁定15秒...", "red"},
                          {59, -3600, "你已经5次输入错误，将锁定1秒...", "red"}};
    for (const Tick& t : ticks) {
        at(t.second, lock, t.wallStep);
        EXPECT_EQ(lock.lblAlarm->text(), QString::fromUtf8(t.text)) << t.second;
        EXPECT_EQ(lock.AlarmPicture(), QString::fromLatin1(t.picture)) << t.second;
        EXPECT_TRUE(lock.IsAlarm());
    }
    // Even the right pattern does nothing while the alarm runs.
    draw(lock.DxAndroidLock, "159");
    EXPECT_FALSE(lock.IsOk());

    // The lock ends at exactly 60 steady seconds, with the wall clock still an hour back.
    at(60, lock, -3600);
    EXPECT_FALSE(lock.IsAlarm());
    EXPECT_EQ(lock.InputTimes(), 0);
    EXPECT_TRUE(lock.PanelInput->isVisible());
    EXPECT_FALSE(lock.PanelAlarm->isVisible());
    // Counting starts again from nothing.
    draw(lock.DxAndroidLock, "357");
    EXPECT_EQ(lock.InputTimes(), 1);
    draw(lock.DxAndroidLock, "159");
    EXPECT_TRUE(lock.IsOk());
}

TEST_F(ScreenLockTest, KeyboardModeTakesTheShownLettersAndReshufflesThemEachTime)
{
    storePattern("3578");
    TfrmScreenLock lock(*env);
    lock.show();
    EXPECT_FALSE(lock.cxTextPassword->isVisible());
    EXPECT_EQ(lock.cxBtnLockStyle3->toolTip(), QStringLiteral("键盘解锁模式"));
    // The second mode hides the trace.
    lock.cxBtnLockStyle2->click();
    EXPECT_FALSE(lock.DxAndroidLock->DisplayFingerLine());
    EXPECT_FALSE(lock.DxAndroidLock->DisplayChar());

    // The letter of point v stands at index v - 1, so the pattern 3578 is typed as the characters
    // at 2, 4, 6 and 7.
    auto letters = [&] {
        QString text;
        for (int v = 1; v <= 9; ++v)
            text += lock.DxAndroidLock->LetterOf(v);
        return text;
    };
    bool reshuffled = false;
    QString shown;
    // A shuffle may give the same order by chance, so up to ten are tried. Going back to the first
    // mode makes each press of the third a new entry into it.
    for (int i = 0; i < 10 && !reshuffled; ++i) {
        lock.cxBtnLockStyle1->click();
        const QString before = letters();
        lock.cxBtnLockStyle3->click();
        shown = letters();
        reshuffled = shown != before;
    }
    EXPECT_TRUE(reshuffled);
    EXPECT_TRUE(lock.DxAndroidLock->DisplayChar());
    EXPECT_TRUE(lock.cxTextPassword->isVisible());
    EXPECT_EQ(lock.cxTextPassword->echoMode(), QLineEdit::Password);

    // A wrong text is cleared and counted.
    const QString right = QString(shown[2]) + shown[4] + shown[6] + shown[7];
    // The letters of points 1 and 2, which are not the stored pattern.
    QTest::keyClicks(lock.cxTextPassword, QString(shown[0]) + shown[1]);
    QTest::keyClick(lock.cxTextPassword, Qt::Key_Return);
    EXPECT_EQ(lock.cxTextPassword->text(), QString());
    EXPECT_EQ(lock.InputTimes(), 1);
    // The right letters, typed in lower case, open the lock.
    QTest::keyClicks(lock.cxTextPassword, right.toLower());
    QTest::keyClick(lock.cxTextPassword, Qt::Key_Return);
    EXPECT_TRUE(lock.IsOk());
}

TEST_F(ScreenLockTest, TheLockWindowDoesNotCloseUntilUnlocked)
{
    storePattern("12");
    TfrmScreenLock lock(*env);
    lock.show();
    EXPECT_FALSE(lock.close());
    EXPECT_TRUE(lock.isVisible());
    // Sent straight to the window, past the window manager, so this tests the window's own
    // handling of the keys.
    QTest::keyClick(&lock, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(&lock, Qt::Key_Escape);
    EXPECT_TRUE(lock.isVisible());
    EXPECT_TRUE(lock.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    draw(lock.DxAndroidLock, "12");
    EXPECT_FALSE(lock.isVisible());
}

// A message of the system raised while the screen is locked is shown over the
// lock, where the cashier can read and answer it.
TEST_F(ScreenLockTest, AMessageWhileLockedIsShownOverTheLock)
{
    storePattern("12");
    QWidget main;
    main.show();
    TfrmScreenLock lock(*env);
    lock.show();
    QWidget* over = nullptr;
    QTimer poll;
    // ShowMessage does not return until the box is answered, so the timer works inside its event
    // loop. The box's owner is noted before the click, which may end the box.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start(20);
    // The main window is passed as the owner, yet the box is expected to belong to the lock.
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("打印机缺纸"), &main);
    poll.stop();
    EXPECT_EQ(over, &lock);
    EXPECT_TRUE(lock.isVisible()) << "the lock stays";
    draw(lock.DxAndroidLock, "12");
    EXPECT_FALSE(lock.isVisible());
}

TEST_F(ScreenLockTest, WithoutAPatternTheSetterComesFirstAndACancelLocksNothing)
{
    // A null result alone would not tell a cancelled setter from one that was not shown.
    bool seenSetter = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* setter = qobject_cast<TfrmScreenLockPwd*>(QApplication::activeModalWidget());
        if (!setter || !setter->isVisible())
            return;
        seenSetter = true;
        setter->reject();
    });
    poll.start(20);
    EXPECT_EQ(TfrmScreenLock::LoadScreenLock(*env), nullptr);
    poll.stop();
    EXPECT_TRUE(seenSetter);
    // Hidden windows are listed too, so a lock that was made but not shown would also be found.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmScreenLock*>(w), nullptr);
}

TEST_F(ScreenLockTest, APatternKeptInTheClearIsReplacedByItsHashBeforeLocking)
{
    env->AppSettingInfo.SetPasswordScrennLock("963");
    // Without this the later check that the clear pattern is gone could pass for a pattern that
    // was not written at all.
    ASSERT_TRUE(ini().contains("PasswordScrennLock=963"));
    QPointer<TfrmScreenLock> lock = TfrmScreenLock::LoadScreenLock(*env);
    ASSERT_FALSE(lock.isNull());
    EXPECT_TRUE(lock->isVisible());
    // Searched with the equals sign, since the digits alone might turn up inside the hash.
    EXPECT_FALSE(ini().contains("=963")) << ini().toStdString();
    EXPECT_TRUE(TqmPasswordHash::Verify("963", env->AppSettingInfo.PasswordScrennLock()));
    draw(lock->DxAndroidLock, "963");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull());
}

TEST_F(ScreenLockTest, PicturesOfTheLockAndTheSetterForReview)
{
    storePattern("123");
    TfrmScreenLock lock(*env);
    lock.resize(1024, 700);
    lock.show();
    lock.cxBtnLockStyle3->click();
    EXPECT_TRUE(SaveScreenshot(lock, "ScreenLock.png"));
    // Five drawings of one point, none equal to 123, bring up the alarm.
    for (int i = 0; i < 5; ++i)
        draw(lock.DxAndroidLock, "9");
    // One second on, so that the picture shows the countdown running.
    at(1, lock);
    EXPECT_TRUE(SaveScreenshot(lock, "ScreenLockAlarm.png"));

    TfrmScreenLockPwd setter(*env);
    setter.show();
    EXPECT_TRUE(SaveScreenshot(setter, "ScreenLockPwd.png"));
}
