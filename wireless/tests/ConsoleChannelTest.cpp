// The console's socket: a station's request to drop the printer caches
// reaches the running server, which reads its printer settings from the book
// again; a second server does not take the first one's socket.
#include "LocalPrograms.h"
#include "TestBook.h"
#include "WirelessConsoleChannel.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"

namespace {

void kitchenPrinter(const QString& sql)
{
    TqmSession::GetSession()->Execute(sql);
}

} // namespace

class ConsoleChannelTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TSettingService::ClearBackPrinterCache();
        kitchenPrinter("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                       " VALUES ('BACK_PRINT', 'BACK_PRINTER', '热菜间', 'S1')");
    }
    void TearDown() override
    {
        if (!IsSkipped())
            TSettingService::ClearBackPrinterCache();
        TestBookFixture::TearDown();
    }

    TPrivateRuntimeDir m_runtime;
};

TEST_P(ConsoleChannelTest, ClearRequestEmptiesTheServersCaches)
{
    TWirelessConsoleChannel console;
    ASSERT_TRUE(console.Open()) << console.ErrorString().toStdString();
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜间");
    kitchenPrinter("UPDATE SysSetting SET SysValue = '面点间' WHERE SysKey = 'BACK_PRINTER'");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜间");

    // The station's request, answered by this thread's console.
    CallAside([] {
        TSettingService::WirelessClearBackPrinterCache();
        return true;
    });
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "面点间");

    // Another server of the same user keeps off the socket.
    TWirelessConsoleChannel second;
    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(console.IsOpen());
    console.Close();
    EXPECT_FALSE(TqmLocalChannel::IsListening(WirelessConsoleWindowName));
}

QM_INSTANTIATE_BOOK_TESTS(ConsoleChannelTest);
