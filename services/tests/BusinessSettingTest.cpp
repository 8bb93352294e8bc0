// The store-wide settings row, rounding, business periods, the logo and pay
// methods, on both engines.
#include "TestBook.h"
#include "qmFunc.h"
#include "qmSession.h"
#include "qmSettingService.h"

#include <QBuffer>

// Checks the settings service by writing rows through it or by raw SQL on the session's connection
// and reading them back through its getters. Edits take one path: a getter hands out a dataset,
// values are set and posted into it, and a save method writes it to the book. Business periods are
// also checked against the SQL function GetBizTimeEndTime, which must divide the day as the
// service does. The tests work in steps that build on the rows left or deleted by the steps
// before, so their blocks cannot be reordered freely.
class BusinessSettingTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    void addPeriod(const QString& id, const QString& name, const QDateTime& start)
    {
        s().Execute(
            "INSERT INTO BusinessTime (TimeID, Name, StartTime) VALUES (:ID, :Name, :Start)",
            TqmParameters().Add("ID", id).Add("Name", name).Add("Start", start));
    }
    // Stores the method by the same read, edit, post and save path the settings use. An ASSERT
    // here leaves only this helper, so the calling test goes on after a failure.
    void setRoundMethod(const QString& method)
    {
        auto ds = TSettingService::GetBusinessSetting();
        // SetValue needs a row to change, so this must run while the settings row still exists.
        ASSERT_FALSE(ds->IsEmpty());
        ds->SetValue("RoundMethod", method);
        ds->Post();
        ASSERT_TRUE(TSettingService::SaveBusinessSetting(ds.get()));
    }
};

// Builds the amount from decimal text, so that no double comes between the digits in a table and
// the value tested. The parse result is dereferenced unchecked: pass only text that parses.
static TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

// Each case stores a method, reads it back and rounds with what was read, so the table covers the
// stored setting as well as the arithmetic.
TEST_P(BusinessSettingTest, RoundingTable)
{
    struct Case {
        const char* method;
        const char* amount;
        const char* expected;
    };
    // The two nearest methods treat ties differently. R_YUAN goes to the even neighbour, 12.5 to
    // 12 but 13.5 to 14, while R_JIAO goes away from zero, 0.25 to 0.3 and -0.25 to -0.3. A code
    // that is unknown, empty or in lower case leaves the amount as it is.
    const Case cases[] = {
        {"R_JIAO", "12.36", "12.4"},
        {"D_JIAO", "12.36", "12.3"},
        {"U_JIAO", "12.36", "12.4"},
        {"U_YUAN", "12.36", "13"},
        {"R_YUAN", "12.36", "12"},
        {"D_YUAN", "12.36", "12"},
        {"R_YUAN", "12.5", "12"},
        {"R_YUAN", "13.5", "14"},
        {"R_YUAN", "-2.5", "-2"},
        {"R_YUAN", "12.5001", "13"},
        {"R_JIAO", "-0.25", "-0.3"},
        {"R_JIAO", "0.25", "0.3"},
        // Amounts that have no exact binary form round as their digits say.
        {"R_JIAO", "12.35", "12.4"},
        {"R_JIAO", "1.15", "1.2"},
        {"U_JIAO", "12.3", "12.3"},
        {"U_JIAO", "0.7", "0.7"},
        {"D_JIAO", "0.7", "0.7"},
        {"U_YUAN", "12", "12"},
        // Up is toward plus infinity, down toward zero.
        {"U_JIAO", "-12.36", "-12.3"},
        {"D_JIAO", "-12.36", "-12.3"},
        {"U_YUAN", "-12.5", "-12"},
        {"D_YUAN", "-12.5", "-12"},
        {"N_AMT", "12.3456", "12.3456"},
        {"", "12.3456", "12.3456"},
        {"r_jiao", "12.36", "12.36"},
    };
    for (const Case& c : cases) {
        setRoundMethod(QString::fromLatin1(c.method));
        const QString method = TSettingService::GetAmountRoundMethod();
        // Tells a method that was stored wrongly from one that rounds wrongly.
        EXPECT_EQ(method, c.method);
        EXPECT_EQ(TSettingService::AmountRound(method, money(c.amount)), money(c.expected))
            << c.method << " " << c.amount;
    }
    // With no settings row the method reads as empty text, which by the table above means no
    // rounding.
    s().Execute("DELETE FROM BusinessSetting");
    EXPECT_EQ(TSettingService::GetAmountRoundMethod(), "");
}

// A period runs from its start to the start of the next one, and the last runs over midnight to
// the first. The service answers on the zero date, the SQL function on the date it is given, and
// both must name the same end.
TEST_P(BusinessSettingTest, BusinessPeriodTable)
{
    // Only the time of day of a start counts, whatever day it was stored with.
    addPeriod("T2", "晚餐", QDateTime(QDate(2015, 6, 1), QTime(17, 0)));
    // The later period was inserted first, so spans worked out in insertion order would come out
    // wrong.
    addPeriod("T1", "早午餐", QDateTime(QDate(1899, 12, 30), QTime(6, 0)));
    struct Case {
        QTime time;
        const char* timeID;
        const char* display;
        // Counted with the zero date as the day of the asked time. Dinner asked for at 20:00 ends
        // at 06:00 one day later; asked for at 03:00 it ends at 06:00 on the zero date itself,
        // though the display text still says the next day.
        QDateTime end;
        QDateTime sqlEnd; // GetBizTimeEndTime of 2026-03-10 at that time
    };
    const QDate zero = ZeroDateTime().date();
    const QDate day(2026, 3, 10);
    // The edges matter here: 06:00 and 17:00 sharp belong to the period that starts then, and
    // 16:59:59 still to the one before.
    const Case cases[] = {
        {QTime(10, 0), "T1", "06:00 - 17:00", QDateTime(zero, QTime(17, 0)),
         QDateTime(day, QTime(17, 0))},
        {QTime(6, 0), "T1", "06:00 - 17:00", QDateTime(zero, QTime(17, 0)),
         QDateTime(day, QTime(17, 0))},
        {QTime(16, 59, 59), "T1", "06:00 - 17:00", QDateTime(zero, QTime(17, 0)),
         QDateTime(day, QTime(17, 0))},
        {QTime(17, 0), "T2", "17:00 - 第二天06:00", QDateTime(zero.addDays(1), QTime(6, 0)),
         QDateTime(day.addDays(1), QTime(6, 0))},
        {QTime(20, 0), "T2", "17:00 - 第二天06:00", QDateTime(zero.addDays(1), QTime(6, 0)),
         QDateTime(day.addDays(1), QTime(6, 0))},
        {QTime(3, 0), "T2", "17:00 - 第二天06:00", QDateTime(zero, QTime(6, 0)),
         QDateTime(day, QTime(6, 0))},
    };
    for (const Case& c : cases) {
        const TqmBizTimeInfo info = TSettingService::GetBusinessTimeInfo(c.time);
        EXPECT_EQ(info.TimeID, c.timeID) << c.time.toString().toStdString();
        EXPECT_EQ(info.DisplayTimeInfo, QString::fromUtf8(c.display));
        EXPECT_EQ(info.EndTime, c.end);
        // The start keeps the zero date for 03:00 too, when dinner began the evening before, so
        // start and end together do not give the period's length.
        EXPECT_EQ(info.StartTime.date(), zero);
        EXPECT_EQ(
            VarToDateTime1(s().ExecQueryScale("SELECT GetBizTimeEndTime(:T)",
                                              TqmParameters().Add("T", QDateTime(day, c.time)))),
            c.sqlEnd)
            << c.time.toString().toStdString();
    }
    const TqmBizTimeInfo dinner = TSettingService::GetBusinessTimeInfo(QStringLiteral("T2"));
    EXPECT_EQ(dinner.Name, "晚餐");
    EXPECT_EQ(dinner.StartTime, QDateTime(zero, QTime(17, 0)));
    EXPECT_EQ(TSettingService::GetBusinessTimeInfoByName("早午餐").TimeID, "T1");
    // An unknown ID gives an info with an empty TimeID, not an exception.
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QStringLiteral("NONE")).TimeID, "");

    // A period in the recycle bin no longer divides the day; asked for by
    // its ID it still shows its own span.
    addPeriod("T3", "夜宵", QDateTime(ZeroDateTime().date(), QTime(21, 0)));
    s().Execute("UPDATE BusinessTime SET IsDelete = 1 WHERE TimeID = 'T3'");
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QTime(22, 0)).TimeID, "T2");
    EXPECT_EQ(TSettingService::GetBusinessTimes()->RecordCount(), 2);
    // T3 ends where the next live period begins, which after 21:00 is T1 at 06:00 the next day.
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QStringLiteral("T3")).DisplayTimeInfo,
              "21:00 - 第二天06:00");
    // If the SQL function counted the deleted T3, dinner at 20:00 would end at 21:00 the same
    // evening.
    EXPECT_EQ(
        VarToDateTime1(s().ExecQueryScale("SELECT GetBizTimeEndTime(:T)",
                                          TqmParameters().Add("T", QDateTime(day, QTime(20, 0))))),
        QDateTime(day.addDays(1), QTime(6, 0)));
    s().Execute("DELETE FROM BusinessTime WHERE TimeID = 'T3'");

    // A single period lasts the whole day, into the next.
    s().Execute("DELETE FROM BusinessTime WHERE TimeID = 'T2'");
    // Before, at and after the only start: the period follows itself, so midnight belongs to the
    // span begun the day before.
    for (const QTime& t : {QTime(0, 0), QTime(6, 0), QTime(23, 59)}) {
        const TqmBizTimeInfo info = TSettingService::GetBusinessTimeInfo(t);
        EXPECT_EQ(info.TimeID, "T1");
        EXPECT_EQ(info.DisplayTimeInfo, "06:00 - 第二天06:00");
    }
    // Without periods there is no period, and the function gives the time.
    s().Execute("DELETE FROM BusinessTime");
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QTime(12, 0)).TimeID, "");
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QTime(12, 0)).DisplayTimeInfo, "");
    // The milliseconds are there so that a function that cut or rounded the time would fail.
    const QDateTime t(day, QTime(12, 34, 56, 789));
    EXPECT_EQ(VarToDateTime1(
                  s().ExecQueryScale("SELECT GetBizTimeEndTime(:T)", TqmParameters().Add("T", t))),
              t);
    // A NULL time gives NULL back, not an error.
    EXPECT_TRUE(s().ExecQueryScale("SELECT GetBizTimeEndTime(NULL)").isNull());
}

TEST_P(BusinessSettingTest, SavedPeriodsGetIDsAndCountInTheOpenTransaction)
{
    // The empty ID serves to get a dataset to append a new period to. TimeID is left unset on
    // purpose, as the save has to fill it in.
    auto ds = TSettingService::GetBusinessTimeByID("");
    ds->Append();
    ds->SetValue("Name", "午餐");
    ds->SetValue("StartTime", QDateTime(ZeroDateTime().date(), QTime(11, 0)));
    ds->Post();
    ASSERT_TRUE(s().BeginTrans());
    ASSERT_TRUE(TSettingService::SaveBusinessTime(ds.get()));
    EXPECT_TRUE(s().InTransaction()) << "the save joins the caller's transaction";
    // The function reads the periods of its own connection.
    EXPECT_EQ(VarToDateTime1(s().ExecQueryScale(
                  "SELECT GetBizTimeEndTime(:T)",
                  TqmParameters().Add("T", QDateTime(QDate(2026, 1, 1), QTime(12, 0))))),
              QDateTime(QDate(2026, 1, 2), QTime(11, 0)));
    s().CommitTrans();
    // The new ID is read from the dataset that was saved, so the save must write it back there.
    // First puts the cursor on the row before the read.
    ds->First();
    EXPECT_FALSE(ds->AsString("TimeID").isEmpty());
    EXPECT_EQ(TSettingService::GetBusinessTimes()->RecordCount(), 1);
}

// A store discount of -1 means there is none; the IsAllDiscount flag decides, and the rate counts
// only while it is set.
TEST_P(BusinessSettingTest, StoreDiscountAndMemberPoints)
{
    auto ds = TSettingService::GetBusinessSetting();
    ds->SetValue("IsAllDiscount", 0);
    ds->SetValue("AllDiscount", 8.5);
    ds->SetValue("IsConsumeCount", 1);
    ds->SetValue("CountPerRMB", 2.5);
    ds->Post();
    ASSERT_TRUE(TSettingService::SaveBusinessSetting(ds.get()));
    EXPECT_EQ(TSettingServiceHelper::GetAllDiscount(), -1) << "off whatever the rate";
    // The same dataset is edited and saved again without a fresh read, so a save must leave it fit
    // for further edits.
    ds->SetValue("IsAllDiscount", 1);
    ds->Post();
    ASSERT_TRUE(TSettingService::SaveBusinessSetting(ds.get()));
    EXPECT_DOUBLE_EQ(TSettingServiceHelper::GetAllDiscount(), 8.5);
    const TqmMemberCountInfo info = TSettingService::GetMemberCountInfo();
    EXPECT_TRUE(info.IsConsumeCount);
    EXPECT_DOUBLE_EQ(info.CountPerRMB, 2.5);
    EXPECT_FALSE(info.IsAutoUpdateRank);

    // Without the row the getters fall back to no discount, no points and a rate of 0.
    s().Execute("DELETE FROM BusinessSetting");
    EXPECT_EQ(TSettingServiceHelper::GetAllDiscount(), -1);
    EXPECT_FALSE(TSettingService::GetMemberCountInfo().IsConsumeCount);
    EXPECT_DOUBLE_EQ(TSettingService::GetMemberCountInfo().CountPerRMB, 0);
    // A row the settings window appends becomes the single row again...
    auto fresh = TSettingService::GetBusinessSetting();
    fresh->Append();
    fresh->SetValue("RoundMethod", "R_YUAN");
    fresh->Post();
    ASSERT_TRUE(TSettingService::SaveBusinessSetting(fresh.get()));
    EXPECT_EQ(TSettingService::GetAmountRoundMethod(), "R_YUAN");
    // ...and a second one is refused.
    auto second = TSettingService::GetBusinessSetting();
    second->Append();
    second->Post();
    EXPECT_THROW(TSettingService::SaveBusinessSetting(second.get()), TqmException);
    // The refused save must leave nothing behind: still one row.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM BusinessSetting").toInt(), 1);
}

TEST_P(BusinessSettingTest, LogoRoundTrip)
{
    // Starts as a real 1x1 image, so that a null image afterwards shows the call cleared it.
    QImage none(1, 1, QImage::Format_RGB32);
    EXPECT_EQ(TSettingService::GetLogoImage(none), "");
    EXPECT_TRUE(none.isNull());

    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(QColor(0, 131, 201));
    // The extension is given in capitals and comes back in lower case.
    ASSERT_TRUE(TSettingService::UploadLogoImage(logo, ".PNG"));
    QImage read;
    EXPECT_EQ(TSettingService::GetLogoImage(read), ".png");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(8, 4));
    // An exact colour can be expected because PNG and BMP as written here lose nothing; a JPEG
    // would shift it.
    EXPECT_EQ(read.pixelColor(3, 2), QColor(0, 131, 201));

    ASSERT_TRUE(TSettingService::UploadLogoImage(logo, ".bmp"));
    EXPECT_EQ(TSettingService::GetLogoImage(read), ".bmp");
    EXPECT_EQ(read.pixelColor(0, 0), QColor(0, 131, 201));

    ASSERT_TRUE(TSettingService::DeleteLogoImage());
    // The image still holds the BMP at this point, so the getter has to clear it.
    EXPECT_EQ(TSettingService::GetLogoImage(read), "");
    EXPECT_TRUE(read.isNull());

    // Broken bytes are an error, not an empty logo.
    s().Execute("UPDATE BusinessSetting SET LogoImage = :B, LogoImageExt = '.jpg'",
                TqmParameters().Add("B", QByteArray("not a picture")));
    // This also needs the settings row to outlive DeleteLogoImage: without a row the update above
    // would change nothing and the getter would find no logo.
    EXPECT_THROW(TSettingService::GetLogoImage(read), TqmException);
}

TEST_P(BusinessSettingTest, PayMethods)
{
    // The cash and stored-value card methods are not inserted here; the book must come with them.
    EXPECT_EQ(TSettingService::GetPayMethodNameByID("_CASE"), "现金");
    EXPECT_EQ(TSettingService::GetPayMethodNameByID("_SAVE_CARD"), "充值卡");
    EXPECT_EQ(TSettingService::GetPayMethodNameByID("NONE"), "");

    auto ds = TSettingService::GetPayMethodByID("");
    ds->Append();
    ds->SetValue("Code", "03");
    ds->SetValue("Name", "代金券");
    ds->SetValue("IsFaceAmout", 1);
    ds->Post();
    ASSERT_TRUE(TSettingService::SavePayMethod(ds.get()));
    ds->First();
    const QString voucher = ds->AsString("PayMethodID");
    ASSERT_FALSE(voucher.isEmpty());
    // Inserted by SQL to get a row already in the recycle bin, with a quote in its name, written
    // doubled in the literal.
    s().Execute("INSERT INTO PayMethod (PayMethodID, Code, Name, IsDelete) VALUES"
                " ('OLD', '04', '旧卡''券', 1)");

    auto live = TSettingService::GetPayMethods();
    // Three are the two the book comes with and the new voucher; the deleted OLD stays out.
    ASSERT_EQ(live->RecordCount(), 3);
    EXPECT_EQ(live->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(live->AsString("CodeName"), "01- 现金");
    EXPECT_EQ(live->AsString("PinyinColumn"), "01 XJ 现金");
    // The "no list" forms the windows pass.
    EXPECT_EQ(TSettingService::GetPayMethods({""}, {""})->RecordCount(), 3);

    // The first list brings methods in even when deleted, the second leaves methods out: three
    // live ones plus OLD, less the card and the voucher, makes two.
    auto withOld = TSettingService::GetPayMethods({"OLD"}, {"_SAVE_CARD", voucher});
    ASSERT_EQ(withOld->RecordCount(), 2);
    withOld->Last();
    EXPECT_EQ(withOld->AsString("PayMethodID"), "OLD");
    EXPECT_EQ(withOld->AsString("CodeName"), "04- 旧卡'券[已删除到回收站]");
    // A list value is a value, never SQL.
    EXPECT_EQ(TSettingService::GetPayMethods({"') OR (1=1"})->RecordCount(), 3);
}

QM_INSTANTIATE_BOOK_TESTS(BusinessSettingTest);
