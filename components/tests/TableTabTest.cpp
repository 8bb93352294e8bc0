// The area strip: fitting, scrolling and selecting tabs.
#include "TableTab.h"
#include "TransBtn.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Ids count from 0 and captions from 1. The strip has to be on screen before it is returned,
// because isVisible() on its buttons is false while their parent is hidden.
std::unique_ptr<TTableTab> MakeStrip(int tabs, int width)
{
    auto strip = std::make_unique<TTableTab>();
    strip->resize(width, 40);
    for (int i = 0; i < tabs; ++i)
        strip->AddTab(QStringLiteral("TT%1").arg(i), QStringLiteral("&%1.区域").arg(i + 1));
    strip->Render();
    strip->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
    return strip;
}

} // namespace

TEST(TableTab, FiveTabsInSixHundredPixelsScroll)
{
    auto strip = MakeStrip(5, 600);
    EXPECT_TRUE(strip->PrevButton()->isVisible());
    EXPECT_TRUE(strip->NextButton()->isVisible());
    // 600 less both buttons (40 each) and 6, less 4 on each side of the tabs.
    EXPECT_EQ(strip->TabAreaRect(), QRect(4, 0, 506, 40));
    // Tabs are 150 wide, so 506 pixels hold three whole ones and part of a fourth, which counts as
    // shown.
    EXPECT_EQ(strip->ShownTabCount(), 4);
    EXPECT_FALSE(strip->PrevButton()->isEnabled());
    EXPECT_TRUE(strip->NextButton()->isEnabled());
    EXPECT_EQ(strip->NextButton()->geometry(), QRect(560, 2, 40, 36));
    // The left button ends at 558, 2 short of the right one: 560 - 2 - 40 = 518.
    EXPECT_EQ(strip->PrevButton()->geometry(), QRect(518, 2, 40, 36));
}

TEST(TableTab, TabsThatFitShowWithoutButtons)
{
    auto strip = MakeStrip(3, 600);
    EXPECT_FALSE(strip->PrevButton()->isVisible());
    // Three tabs of 150 need 450, so the area shrinks to them and ends at x = 454; the point at
    // 460 below is already outside.
    EXPECT_EQ(strip->TabAreaRect(), QRect(4, 0, 450, 40));
    EXPECT_EQ(strip->ShownTabCount(), 3);
    EXPECT_EQ(strip->GetHitInfo(QPoint(4 + 150 + 1, 20)).Index, 1);
    EXPECT_EQ(strip->GetHitInfo(QPoint(460, 20)).HitTest, TTabIndexHitTest::htpNone);
}

TEST(TableTab, SettingTheSelectedTabFiresAgainButPressingItDoesNot)
{
    auto strip = MakeStrip(3, 600);
    QSignalSpy changes(strip.get(), &TTableTab::OnTabChange);
    strip->SetTabIndex(1);
    strip->SetTabIndex(1);
    EXPECT_EQ(changes.count(), 2);
    // The middle of tab 1, which is already selected, so no signal follows.
    QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(4 + 150 + 75, 20));
    EXPECT_EQ(changes.count(), 2);
    QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(4 + 300 + 75, 20));
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 2);
    EXPECT_EQ(strip->TabID(), QStringLiteral("TT2"));
    // With three tabs, 3 and -1 are both out of range: the selection stays and nothing fires.
    strip->SetTabIndex(3);
    strip->SetTabIndex(-1);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(strip->TabIndex(), 2);
}

TEST(TableTab, TabIDWithoutTabsIsEmpty)
{
    auto strip = MakeStrip(0, 600);
    EXPECT_EQ(strip->TabID(), QString());
    EXPECT_FALSE(strip->NextButton()->isVisible());
    auto filled = MakeStrip(2, 600);
    EXPECT_EQ(filled->TabID(), QStringLiteral("TT0"));
    filled->Clear();
    EXPECT_EQ(filled->TabCount(), 0);
    EXPECT_EQ(filled->TabID(), QString());
}

TEST(TableTab, ScrollingMovesASelectionThatFallsOutOfView)
{
    auto strip = MakeStrip(6, 600); // four shown
    QSignalSpy changes(strip.get(), &TTableTab::OnTabChange);
    QTest::mouseClick(strip->NextButton(), Qt::LeftButton);
    EXPECT_EQ(strip->FirstShownTab(), 1);
    // Tab 0 was selected and scrolled off the left.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(strip->TabIndex(), 1);
    // The hit index counts from the first tab of the strip, not from the first one shown.
    EXPECT_EQ(strip->GetHitInfo(QPoint(10, 20)).Index, 1);
    EXPECT_TRUE(strip->PrevButton()->isEnabled());

    // Tabs 1 to 4 are in view, so this selects without scrolling and gives the second signal; the
    // move to tab 3 below gives the third.
    strip->SetTabIndex(4);
    QTest::mouseClick(strip->PrevButton(), Qt::LeftButton);
    EXPECT_EQ(strip->FirstShownTab(), 0);
    // Tab 4 is past the four shown from tab 0: the last shown takes over.
    EXPECT_EQ(strip->TabIndex(), 3);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(strip->PrevButton()->isEnabled());

    // More clicks than there are tabs: scrolling stops at the last tab, index 5, which then stands
    // alone at the left.
    for (int i = 0; i < 8; ++i)
        QTest::mouseClick(strip->NextButton(), Qt::LeftButton);
    EXPECT_EQ(strip->FirstShownTab(), 5);
    EXPECT_FALSE(strip->NextButton()->isEnabled());
    // Scrolled to the end, the area past the last tab hits nothing.
    EXPECT_EQ(strip->GetHitInfo(QPoint(4 + 150 + 10, 20)).HitTest, TTabIndexHitTest::htpNone);
}

TEST(TableTab, HoverFollowsThePointer)
{
    auto strip = MakeStrip(3, 600);
    QTest::mouseMove(strip.get(), QPoint(4 + 150 + 20, 20));
    EXPECT_EQ(strip->HoverIndex(), 1);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(strip.get(), &leave);
    EXPECT_EQ(strip->HoverIndex(), -1);
}
