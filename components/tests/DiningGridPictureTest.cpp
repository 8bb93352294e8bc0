// The look of the table map and the area strip, against reference pictures
// taken offscreen. A difference beyond antialiasing fails the test and leaves
// the picture taken beside the test binary. With QM_UPDATE_REFERENCE=1 the
// pictures taken become the new references.
#include "DiningGrid.h"
#include "PictureCheck.h"
#include "TableTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TDiningItem* Table(const QString& code, const QString& name, const QString& status,
                   const QString& note, QList<TDiningStatus> marks = {})
{
    auto* item = new TDiningItem(code, code, name, status, note);
    item->SubStatus = std::move(marks);
    return item;
}

} // namespace

// Every status, every sub-status icon (and one unknown code that draws
// nothing), notes, hover, selection, a flash frame and the page strip.
TEST(DiningGridPicture, MapWithEveryStatusAndIcon)
{
    TDiningGrid grid;
    grid.resize(640, 330); // 5 columns, 3 rows a page
    grid.AddItem(Table("A01", "大厅01", "WAITING", "可供4人用餐"));
    grid.AddItem(Table("A02", "大厅02", "DIRTY", "可供4人用餐"));
    grid.AddItem(Table("A03", "大厅03", "RESERVE", "张先生,18:30", {tsReserve}));
    grid.AddItem(Table("A04", "大厅04", "DINING", "消费 ¥128.00", {tsOrdered}));
    grid.AddItem(Table("A05", "大厅05", "DINING", "消费 ¥0.00", {tsOpened}));
    grid.AddItem(Table("A06", "大厅06", "WAITING", "李女士,12:00", {tsReserveDue}));
    grid.AddItem(Table("A07", "大厅07", "DINING", "消费 ¥356.50", {tsOrdered, tsMergeMaster}));
    grid.AddItem(Table("A08", "大厅08", "DINING", "消费 ¥42.00", {tsOrdered, tsMergeMember}));
    grid.AddItem(Table("A09", "大厅09", "DINING", "消费 ¥88.80", {tsOrdered, tsReserve}));
    grid.AddItem(Table("A10", "大厅10", "WAITING", "可供6人用餐", {TDiningStatus(9)}));
    grid.AddItem(Table("V01", "牡丹厅", "WAITING", "可供10人用餐"));
    grid.AddItem(Table("V02", "芙蓉厅", "RESERVE", "王经理,19:00", {tsReserve}));
    grid.AddItem(Table("V03", "海棠厅", "DINING", "消费 ¥1,280.00", {tsOrdered}));
    grid.AddItem(Table("V04", "玉兰厅", "DIRTY", "可供12人用餐"));
    grid.AddItem(Table("V05", "桂花厅", "WAITING", "可供8人用餐"));
    grid.AddItem(Table("B01", "外卖01", "WAITING", "可供1人用餐"));
    grid.AddItem(Table("B02", "外卖02", "WAITING", "可供1人用餐"));
    grid.Render();
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_EQ(grid.GridViewInfo().PageCount, 2);

    grid.SetSelectItemIndex(11);
    // From elsewhere first: a pointer already at the spot sends no move.
    QTest::mouseMove(&grid, QPoint(1, 1));
    QTest::mouseMove(&grid, grid.GridViewInfo().CellRect(2, 0).center());
    ASSERT_EQ(grid.HoverItemIndex(), 10);
    grid.SetFlashInterval(60 * 1000); // the frame stays on while the picture is taken
    grid.FlashList() << grid.Items().at(12);
    grid.Flash();

    ExpectLooksLike(grid.grab().toImage(), QStringLiteral("DiningGridMap.png"));
}

TEST(DiningGridPicture, AreaStripWithScrollButtons)
{
    TTableTab tabs;
    tabs.resize(600, 40);
    const char* names[] = {"大厅", "包厢", "二楼雅座", "露台花园景观区域", "外卖"};
    for (int i = 0; i < 5; ++i)
        tabs.AddTab(QString::number(i),
                    QStringLiteral("&%1.").arg(i + 1) + QString::fromUtf8(names[i]));
    tabs.Render();
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    tabs.SetTabIndex(1);
    QTest::mouseMove(&tabs, QPoint(4 + 2 * 150 + 70, 20));
    QTest::mouseMove(&tabs, QPoint(4 + 2 * 150 + 75, 20));
    ExpectLooksLike(tabs.grab().toImage(), QStringLiteral("TableTabStrip.png"));
}
