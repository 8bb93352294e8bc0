// The stock hub on a book of each engine: its safe-stock badge and the
// buttons the user's rights open.
#include "StockHome.h"
#include "Screenshots.h"
#include "StockBook.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class StockHomeTest : public StockBookFixture {};

// The same hub is built before and after the data change, so the first half proves that the count
// and the orange come from the low product alone.
TEST_P(StockHomeTest, ALowProductTurnsTheBadgeOrangeWithItsCount)
{
    TfmStockHome* hub = nullptr;
    // ASSERT rather than EXPECT, because a failed creation would leave a null hub for the next
    // lines to dereference.
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(hub));
    EXPECT_EQ(hub->btnSafeStock->text(), "安全库存预警");
    EXPECT_TRUE(hub->btnSafeStock->styleSheet().contains(TfmStockHome::GreenBadge().name()));
    // Deleted before the pointer is reused, or the first hub would leak.
    delete hub;

    // Rice under minimum-stock control, held nowhere.
    session().Execute("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 5"
                      " WHERE ProductID = 'P1'");
    // With 5 as the minimum and none held, exactly one product is low, hence the 1 in the caption.
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(hub));
    hub->resize(1000, 700);
    hub->show();
    EXPECT_EQ(hub->btnSafeStock->text(), "安全库存预警(1个低)");
    EXPECT_TRUE(hub->btnSafeStock->styleSheet().contains(TfmStockHome::OrangeBadge().name()));
    SaveScreenshot(*hub, "TfmStockHome.png");
    delete hub;
}

TEST_P(StockHomeTest, WithoutTheStockReportRightOnlyTheOpenReportsAreOffered)
{
    session().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                      " VALUES ('U2', 'ls', '李四', 0)");
    session().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
                      " ReadPermission, EditPermission) VALUES ('U2', '_STOCK_TAKE', 1, 1)");
    // The rows went in by plain SQL, so the cache is reloaded before U2 is made current, and the
    // permissions after it, as they belong to the current user.
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin("U2");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TfmStockHome* hub = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(hub));
    EXPECT_FALSE(hub->Button("库存余额表")->isEnabled());
    EXPECT_FALSE(hub->Button("采购入库")->isEnabled());
    // Opened by _STOCK_TAKE, the one right U2 was given; the buttons below stay enabled without a
    // right granted here.
    EXPECT_TRUE(hub->Button("领料出库")->isEnabled());
    EXPECT_TRUE(hub->Button("烹制原料消耗差异分析")->isEnabled());
    EXPECT_TRUE(hub->btnSafeStock->isEnabled());
    EXPECT_TRUE(hub->Button("供应商付款")->isEnabled());
    delete hub;
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockHomeTest);
