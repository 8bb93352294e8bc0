// Hover tracking with the real pointer of the offscreen screen.
#include "qmMouseTracking.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct TCaptionIcon : TqmMouseTrackingCaller {
    int leaves = 0;
    bool trackAgain = false;
    QRect bounds;
    void MouseLeave() override
    {
        ++leaves;
        if (trackAgain)
            BeginMouseTracking(bounds, this);
    }
};

// Long enough for several looks at the pointer.
void SeveralTicks()
{
    QTest::qWait(4 * TqmMouseTrackingTimer::Interval);
}

} // namespace

TEST(MouseTracking, LeaveIsToldOncePerTracking)
{
    const QRect icon(100, 10, 24, 24);
    QCursor::setPos(icon.center());
    TCaptionIcon caller;
    BeginMouseTracking(icon, &caller);
    BeginMouseTracking(QRect(0, 0, 2, 2), &caller); // tracked already: the first one stays
    ASSERT_TRUE(IsMouseTracking(&caller));
    EXPECT_EQ(MouseTrackingOf(&caller)->Bounds(), icon);
    SeveralTicks();
    EXPECT_EQ(caller.leaves, 0); // still inside

    QCursor::setPos(icon.bottomRight() + QPoint(30, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return caller.leaves == 1; }, 10000));
    EXPECT_FALSE(IsMouseTracking(&caller));
    SeveralTicks();
    EXPECT_EQ(caller.leaves, 1);

    // A new hover starts a new tracking.
    QCursor::setPos(icon.center());
    BeginMouseTracking(icon, &caller);
    QCursor::setPos(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return caller.leaves == 2; }, 10000));
}

TEST(MouseTracking, EndAndTheCallersEndStopIt)
{
    const QRect icon(100, 10, 24, 24);
    QCursor::setPos(icon.center());
    TCaptionIcon caller;
    EndMouseTracking(&caller); // untracked: nothing happens
    BeginMouseTracking(icon, &caller);
    EndMouseTracking(&caller);
    EXPECT_FALSE(IsMouseTracking(&caller));

    auto* gone = new TCaptionIcon;
    BeginMouseTracking(icon, gone);
    delete gone; // must never be called
    QCursor::setPos(QPoint(0, 0));
    SeveralTicks();
    EXPECT_EQ(caller.leaves, 0);
}

TEST(MouseTracking, CallerMayTrackAgainFromMouseLeave)
{
    TCaptionIcon caller;
    caller.trackAgain = true;
    caller.bounds = QRect(0, 0, 1, 1); // the pointer is never inside: told every tick
    QCursor::setPos(QPoint(300, 300));
    BeginMouseTracking(caller.bounds, &caller);
    EXPECT_TRUE(QTest::qWaitFor([&] { return caller.leaves >= 2; }, 10000));
    EXPECT_TRUE(IsMouseTracking(&caller));
    EndMouseTracking(&caller);
}
