// The settings store on both engines.
#include "TestBook.h"
#include "qmSession.h"
#include "qmSettingService.h"

// Exercises the setting service against a fresh book: values are put into a dataset from
// GetSetting, written by a save call, then read back by type, key and site. The dataset is only a
// working copy, so a value counts as stored once a save has run. Where the service offers no call
// for it, the tests reach the tables through s(), to register sites, plant rows or count what is
// left.
class SettingServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
};

TEST_P(SettingServiceTest, KeysIgnoreLetterCaseAndSitesNeverFallBack)
{
    auto ds = TSettingService::GetSetting("MONEY_BOX", "S1");
    ASSERT_TRUE(
        TSettingService::PutSysSettingValue("MONEY_BOX", "IS_MONEY_BOX", "Y", ds.get(), "S1"));
    ASSERT_TRUE(
        TSettingService::PutSysSettingValue("MONEY_BOX", "PORT", "/dev/ttyS0", ds.get(), "S1"));
    // Same key as the line before in lower case: the row is found again and its value replaced, so
    // PORT ends as /dev/ttyUSB0.
    ASSERT_TRUE(
        TSettingService::PutSysSettingValue("MONEY_BOX", "port", "/dev/ttyUSB0", ds.get(), "S1"));
    EXPECT_EQ(ds->RecordCount(), 2) << "the same key twice is one row";
    // SaveSysSetting drops the rows of sites missing from PosSite, as a later test shows, so S1 is
    // registered before this save.
    s().Execute("INSERT INTO PosSite (PosSiteID) VALUES ('S1')");
    ASSERT_TRUE(TSettingService::SaveMoneyBoxSetting(ds.get()));

    EXPECT_EQ(TSettingService::GetSysSettingValue("money_box", "is_money_box", "S1"), "Y");
    // The value was stored for S1 alone; asking for the shared site _NULL gives an empty string.
    EXPECT_EQ(TSettingService::GetSysSettingValue("MONEY_BOX", "IS_MONEY_BOX", "_NULL"), "");
    const TqmMoneyBoxInfo info = TSettingService::GetMoneyBoxSettingInfo("S1");
    EXPECT_TRUE(info.IsMoneyBox);
    // No value was put for this flag, and a missing one reads as false.
    EXPECT_FALSE(info.IsCheckOpenMoneyBox);
    EXPECT_EQ(info.Port, "/dev/ttyUSB0");
    EXPECT_FALSE(TSettingService::PutSysSettingValue("X", "Y", "Z", nullptr, "S1"));
}

TEST_P(SettingServiceTest, SharedValuesAndNumbers)
{
    auto ds = TSettingService::GetSetting("ICCARD", "_NULL");
    TSettingService::PutSysSettingValue("ICCARD", "GIFT_AMOUNT", "12.5", ds.get(), "_NULL");
    TSettingService::PutSysSettingValue("ICCARD", "IS_GIFT", "bad", ds.get(), "_NULL");
    ASSERT_TRUE(TSettingService::SaveSysSetting(ds.get()));
    EXPECT_DOUBLE_EQ(TSettingService::GetSysSettingValueDouble("ICCARD", "GIFT_AMOUNT", "_NULL"),
                     12.5);
    // A text that is no number reads as 0 instead of throwing.
    EXPECT_DOUBLE_EQ(TSettingService::GetSysSettingValueDouble("ICCARD", "IS_GIFT", "_NULL"), 0);
    // Nor does a site inherit the shared value: S1 reads 0, not 12.5.
    EXPECT_DOUBLE_EQ(TSettingService::GetSysSettingValueDouble("ICCARD", "GIFT_AMOUNT", "S1"), 0);
}

TEST_P(SettingServiceTest, SavingRemovesTheRowsOfVanishedSites)
{
    s().Execute("INSERT INTO PosSite (PosSiteID) VALUES ('LIVE')");
    s().Execute(
        "INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES"
        " ('COMMON', 'FEEDBACK_AUDIO', 'Y', 'LIVE'), ('COMMON', 'FEEDBACK_AUDIO', 'Y', 'GONE'),"
        " ('COMMON', 'FEEDBACK_AUDIO', 'N', '_NULL')");
    // Without a dataset there is nothing to write, yet the clean-up still runs. Of three rows GONE
    // goes; LIVE and the shared _NULL row, which has no PosSite entry either, stay.
    ASSERT_TRUE(TSettingService::SaveSysSetting(nullptr));
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM SysSetting").toInt(), 2);
    EXPECT_EQ(TSettingService::GetSysSettingValue("COMMON", "FEEDBACK_AUDIO", "GONE"), "");
    // Inside a caller's transaction the save leaves the end to the caller.
    ASSERT_TRUE(s().BeginTrans());
    auto ds = TSettingService::GetSetting("COMMON", "LIVE");
    TSettingService::PutSysSettingValue("COMMON", "FEEDBACK_AUDIO", "N", ds.get(), "LIVE");
    TSettingService::SaveSysSetting(ds.get());
    EXPECT_TRUE(s().InTransaction());
    s().RollbackTrans();
    // Reading Y again proves the N was undone by the rollback, so the save had committed nothing.
    EXPECT_EQ(TSettingService::GetSysSettingValue("COMMON", "FEEDBACK_AUDIO", "LIVE"), "Y");
}

TEST_P(SettingServiceTest, TwoStationsSavingTheSameNewKeyLastWriteWins)
{
    // Both stations read the settings before either saved the new key.
    auto first = TSettingService::GetSetting("COMMON", "_NULL");
    auto second = TSettingService::GetSetting("COMMON", "_NULL");
    TSettingService::PutSysSettingValue("COMMON", "IS_AUTO_PRINT", "Y", first.get(), "_NULL");
    TSettingService::PutSysSettingValue("COMMON", "is_auto_print", "N", second.get(), "_NULL");
    ASSERT_TRUE(TSettingService::SaveSysSetting(first.get()));
    // The second dataset still takes its key for new although the row now exists; the save has to
    // turn that into an overwrite.
    ASSERT_NO_THROW(TSettingService::SaveSysSetting(second.get()));
    EXPECT_EQ(TSettingService::GetSysSettingValue("COMMON", "IS_AUTO_PRINT", "_NULL"), "N");
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM SysSetting").toInt(), 1);
    // A change made over a value another station changed meanwhile wins too.
    TSettingService::PutSysSettingValue("COMMON", "IS_AUTO_PRINT", "A", first.get(), "_NULL");
    // This dataset last saved Y while the book holds N, so the save must not depend on finding the
    // old value.
    ASSERT_NO_THROW(TSettingService::SaveSysSetting(first.get()));
    EXPECT_EQ(TSettingService::GetSysSettingValue("COMMON", "IS_AUTO_PRINT", "_NULL"), "A");
    EXPECT_FALSE(first->HasChanges());
}

QM_INSTANTIATE_BOOK_TESTS(SettingServiceTest);
