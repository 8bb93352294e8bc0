// Printer settings of the POS sites read from the book, the kitchen route of
// each dish through the process cache, the saves, and the clear request to an
// ordering server that does not run; on both engines.
#include "LocalPrograms.h"
#include "PrinterTestBook.h"
#include "TestBook.h"
#include "qmSettingService.h"

namespace {

using namespace PrinterTestBook;

// Rows written straight into the book describe two POS sites, their printer settings, a small
// category tree and three dishes, and TSettingService is asked what it makes of them. A route
// starts at the dish and climbs from its category to the root, whose BackPrintType decides between
// the site's settings, the category's own printer and no printing. Routes and site defaults are
// kept in a process cache, which SetUp and TearDown empty so that one test's rows do not answer
// for another's. A test that changes rows after a cached read has to call ClearBackPrinterCache
// before it can see the change.
void addCategory(const QString& id, const QString& parent, const QString& type)
{
    // The ID also fills Code and Name, so a test can name a row by one word. The fixed ticket
    // values (total on with number 2, part off) are the ones RouteTable expects back for a
    // PRINT_SPEC category.
    exec("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, BackPrintType,"
         " IsPrintTotal, PrintTotalNumber, IsPrintPart, PrintPartNumber)"
         " VALUES (:ID, :ID, :ID, :P, :T, 1, 2, 0, 1)",
         TqmParameters().Add("ID", id).Add("P", parent).Add("T", type));
}

void addProduct(const QString& id, const QString& category)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID) VALUES (:ID, :ID, :ID, :C)",
         TqmParameters().Add("ID", id).Add("C", category));
}

} // namespace

class PrinterSettingTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this one has to stop
        // by itself before it runs statements.
        if (IsSkipped())
            return;
        TSettingService::ClearBackPrinterCache();
        exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')");
        exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S2', '02', '二楼')");
        // Without a site argument, setting() stores the row under "_NULL", the site shared by all.
        // S1 gets a printer and a width of its own, S2 only a printer, so the tests can tell own,
        // shared and absent values apart.
        setting("BACK_PRINT", "IS_BACK_PRINTER", "Y");
        setting("BACK_PRINT", "BACK_PRINTER", "热菜打印机", "S1");
        setting("BACK_PRINT", "BACK_PRINT_WIDTH", "80", "S1");
        setting("BACK_PRINT", "BACK_PRINTER", "二楼厨房", "S2");
        setting("BACK_PRINT", "IS_BACK_PRINT_TOTAL", "Y");
        setting("BACK_PRINT", "BACK_PRINT_TOTAL_NUMBER", "2");
        addCategory("HOT", "", "PRINT");
        addCategory("HOT-FRY", "HOT", "NOT"); // a sub-category's own type does not route
        addCategory("BAR", "", "PRINT_SPEC");
        addCategory("DRINK", "", "NOT");
        // BAR has a printer at S1 only. The absent S2 row is what the "no printer row at S2" case
        // of RouteTable relies on.
        exec("INSERT INTO CategoryPrinter (CategoryID, PosSiteID, BackPrinter, PrintWidth)"
             " VALUES ('BAR', 'S1', '吧台', 58)");
        addProduct("P-HOT", "HOT-FRY");
        addProduct("P-BAR", "BAR");
        addProduct("P-DRINK", "DRINK");
    }
    void TearDown() override
    {
        // Matches SetUp, which leaves the cache alone when the test is skipped.
        if (!IsSkipped())
            TSettingService::ClearBackPrinterCache();
        TestBookFixture::TearDown();
    }
};

TEST_P(PrinterSettingTest, SiteSettingsFromOwnAndSharedKeys)
{
    // A printer name under the shared site is not the site's printer.
    setting("BACK_PRINT", "BACK_PRINTER", "共享打印机");
    // Turns IsCategory off explicitly, because without a row it reads as on, as the empty POS
    // section further down shows.
    setting("BACK_PRINT", "IS_PRINT_ISCATEGORY", "N");
    const TqmBackPrinterInfo back = TSettingService::GetBackPrinterSettingInfo(QString("S1"));
    EXPECT_EQ(back.PrintType, "PRINT");
    // One answer draws on two places: the switches and the total number come from the shared rows,
    // the printer and its width from the rows of S1.
    EXPECT_TRUE(back.IsPrinter);
    // S1 has a BACK_PRINTER row of its own, so the shared name does not replace it. A site without
    // such a row does take the shared one, as the next test shows.
    EXPECT_EQ(back.Printer, "热菜打印机");
    EXPECT_EQ(back.PrintWidth, 80);
    EXPECT_TRUE(back.IsBackPrintTotal);
    EXPECT_EQ(back.BackPrintTotalNumber, 2);
    EXPECT_FALSE(back.IsCategory);

    // An empty section: empty texts, switches off except IsCategory.
    const TqmPosPrinterInfo pos = TSettingService::GetPosPrinterSettingInfo("S1");
    EXPECT_FALSE(pos.IsPrinter);
    EXPECT_TRUE(pos.Printer.isEmpty());
    EXPECT_EQ(pos.PrintNumber, 0);
    EXPECT_TRUE(pos.IsCategory);

    setting("TRANS_PRINT", "IS_TRANS_PRINTER", "Y");
    setting("TRANS_PRINT", "TRANS_PRINTER", "传菜口", "S2");
    setting("TRANS_PRINT", "IS_PRINT_ALL", "Y");
    // The switches are shared and the printer belongs to S2, the same mix as in the kitchen
    // section.
    const TqmTransPrinterInfo trans = TSettingService::GetTransPrinterSettingInfo("S2");
    EXPECT_TRUE(trans.IsPrinter);
    EXPECT_EQ(trans.Printer, "传菜口");
    EXPECT_TRUE(trans.IsPrintAll);
    // A transfer printer copies to a plain kitchen printer.
    const TqmBackPrinterInfo plain = TSettingService::CloneNewBackPrinterInfo(trans);
    EXPECT_EQ(plain.Printer, "传菜口");
}

TEST_P(PrinterSettingTest, ASiteWithoutItsOwnPrinterUsesTheBooksSharedOne)
{
    // The sample restaurant's way: shared printers, no site of its own yet.
    setting("POS_PRINT", "IS_POS_PRINTER", "Y");
    setting("POS_PRINT", "POS_PRINTER", "PDF:收银");
    setting("POS_PRINT", "POS_PRINT_WIDTH", "80");
    setting("BACK_PRINT", "BACK_PRINTER", "PDF:厨房");
    setting("BACK_PRINT", "BACK_PRINT_WIDTH", "76");
    // S3 has a PosSite row but no settings rows, so what is read for it below can come only from
    // the shared rows.
    exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S3', '03', '新站点')");

    const TqmPosPrinterInfo pos = TSettingService::GetPosPrinterSettingInfo("S3");
    EXPECT_TRUE(pos.IsPrinter);
    EXPECT_EQ(pos.Printer, "PDF:收银");
    EXPECT_EQ(pos.PrintWidth, 80);
    const TqmBackPrinterInfo back = TSettingService::GetBackPrinterSettingInfo(QString("S3"));
    EXPECT_EQ(back.Printer, "PDF:厨房");
    // The width follows the shared row as well: 76, not the 80 that S1 has for itself.
    EXPECT_EQ(back.PrintWidth, 76);
    // A site's own printer wins, and so does a site's own empty choice.
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("S1")).Printer, "热菜打印机");
    // The row is emptied, not deleted: what counts is that S2 has a row of its own, whatever it
    // holds. Deleting it would bring the shared printer back.
    exec("UPDATE SysSetting SET SysValue = '' WHERE SysKey = 'BACK_PRINTER' AND PosSiteID = 'S2'");
    // SetUp gives S2 no width. This empty row makes the width S2's own choice too, so it reads as
    // 0 and not as the shared 76.
    setting("BACK_PRINT", "BACK_PRINT_WIDTH", "", "S2");
    const TqmBackPrinterInfo none = TSettingService::GetBackPrinterSettingInfo(QString("S2"));
    EXPECT_EQ(none.Printer, "");
    EXPECT_EQ(none.PrintWidth, 0);
}

TEST_P(PrinterSettingTest, RouteTable)
{
    // Read before the loop and kept as the yardstick for routes that must end at the site's
    // default.
    const TqmBackPrinterInfo siteDefault = TSettingService::GetBackPrinterSettingInfoCache("S1");
    struct Case {
        const char* product;
        const char* site;
        QString printType;
        QString printer;
        int width;
    };
    // P-HOT sits in HOT-FRY, whose type is NOT, but its root HOT says PRINT, so S1 answers with
    // its own printer and width 80. At S2 the width is 0 because neither S2 nor the shared site
    // has a width row here. P-BAR at S2 keeps PRINT_SPEC with an empty printer; it does not fall
    // back to the printer of S2.
    for (const Case& c : {
             Case{"P-HOT", "S1", "PRINT", "热菜打印机", 80},        // the site's default
             Case{"P-HOT", "S2", "PRINT", "二楼厨房", 0},           // per site
             Case{"P-BAR", "S1", "PRINT_SPEC", "吧台", 58},         // the category's printer
             Case{"P-BAR", "S2", "PRINT_SPEC", "", 0},              // no printer row at S2
             Case{"P-DRINK", "S1", "NOT", "", 0},                   // never sent
             Case{"NO-SUCH-DISH", "S1", "PRINT", "热菜打印机", 80}, // default, not lost
         }) {
        SCOPED_TRACE(std::string(c.product) + "@" + c.site);
        const TqmBackPrinterInfo route =
            TSettingService::GetBackPrinterSettingInfo(QString(c.product), QString(c.site));
        EXPECT_EQ(route.PrintType, c.printType);
        EXPECT_EQ(route.Printer, c.printer);
        EXPECT_EQ(route.PrintWidth, c.width);
        // IsPrinter follows the type, not the printer name: for P-BAR at S2 it is true while
        // Printer is empty. Code that prints has to look at both.
        EXPECT_EQ(route.IsPrinter, c.printType != "NOT");
    }
    // Compares the whole struct, so the default route has to carry the ticket settings of the site
    // too, not just the three fields checked in the loop.
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-HOT"), QString("S1")),
              siteDefault);
    // "PRINT_SPEC" takes the category's own ticket settings.
    const TqmBackPrinterInfo bar =
        TSettingService::GetBackPrinterSettingInfo(QString("P-BAR"), QString("S1"));
    EXPECT_TRUE(bar.IsBackPrintTotal);
    EXPECT_EQ(bar.BackPrintTotalNumber, 2);
    EXPECT_FALSE(bar.IsBackPrintPart);

    // A deleted root leaves its dishes with no chain: the site's default.
    exec("UPDATE ProductCategory SET IsDelete = 1 WHERE CategoryID = 'DRINK'");
    // P-DRINK was already routed as NOT in the loop, and that cached answer would hide the deleted
    // category.
    TSettingService::ClearBackPrinterCache();
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-DRINK"), QString("S1")),
              siteDefault);
    // The dish still names DRINK as its category, yet the deleted root is not found. Both lookups
    // answer an unknown or deleted ID with an empty optional, so callers must test before they
    // dereference.
    EXPECT_FALSE(TSettingService::GetRootCategoryCache("DRINK", "S1").has_value());
    EXPECT_EQ(TSettingService::GetProductByIDCache("P-DRINK")->CategoryID, "DRINK");
    EXPECT_FALSE(TSettingService::GetProductByIDCache("NO-SUCH-DISH").has_value());
}

TEST_P(PrinterSettingTest, CachedUntilCleared)
{
    // These two reads fill the cache, one with a route by dish and one with a site's default. Both
    // kinds are checked after the change and again after the clear.
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-BAR"), QString("S1")).Printer,
              "吧台");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜打印机");
    // Plain SQL goes round the setting service, so nothing tells the cache that the rows have
    // changed.
    exec("UPDATE CategoryPrinter SET BackPrinter = '新吧台' WHERE CategoryID = 'BAR'");
    exec("UPDATE SysSetting SET SysValue = '新厨房' WHERE SysKey = 'BACK_PRINTER'"
         " AND PosSiteID = 'S1'");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-BAR"), QString("S1")).Printer,
              "吧台");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜打印机");
    TSettingService::ClearBackPrinterCache();
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-BAR"), QString("S1")).Printer,
              "新吧台");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "新厨房");
}

TEST_P(PrinterSettingTest, SavesCategoryPrintersOnlyForRoots)
{
    // The false condition fetches no rows but gives a data set with the table's columns, ready for
    // Append.
    TqmDataSetPtr printers = s().ExecQuery("SELECT * FROM CategoryPrinter WHERE 1 = 0");
    printers->Append();
    // HOT-FRY has HOT as its parent, so this row must be left out by the save without making it
    // fail.
    printers->SetValue("CategoryID", "HOT-FRY");
    printers->SetValue("PosSiteID", "S1");
    printers->SetValue("BackPrinter", "子类打印机");
    printers->Post();
    printers->Append();
    printers->SetValue("CategoryID", "HOT");
    printers->SetValue("PosSiteID", "S2");
    printers->SetValue("BackPrinter", "热菜二楼");
    printers->Post();
    TqmDataSetPtr categories =
        s().ExecQuery("SELECT * FROM ProductCategory WHERE CategoryID = 'HOT'");
    categories->Edit();
    // P-HOT is routed by the type of HOT. Left at PRINT, the route would give the site's printer
    // and the new CategoryPrinter row would not show.
    categories->SetValue("BackPrintType", "PRINT_SPEC");
    categories->Post();
    EXPECT_TRUE(TSettingService::SaveBackCatePrinterSetting(categories.get(), printers.get()));
    EXPECT_EQ(
        s().ExecQueryScale("SELECT COUNT(*) FROM CategoryPrinter WHERE CategoryID = 'HOT-FRY'")
            .toInt(),
        0);
    // The climb is P-HOT, HOT-FRY, HOT; the row stored for HOT at S2 then names the printer.
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("P-HOT"), QString("S2")).Printer,
              "热菜二楼");

    // The kitchen section's save also removes the rows of vanished sites.
    setting("BACK_PRINT", "BACK_PRINTER", "旧站点", "GONE");
    TqmDataSetPtr back = TSettingService::GetBackPrinterSetting("S1");
    // Changes only the data set; the book gets the title with SaveBackPrinterSetting. It is stored
    // for the shared site, and the last line reads it back through S1, which has no title of its
    // own.
    ASSERT_TRUE(TSettingService::PutSysSettingValue("BACK_PRINT", "BACK_PRINT_TITLE", "厨房联",
                                                    back.get(), "_NULL"));
    EXPECT_TRUE(TSettingService::SaveBackPrinterSetting(back.get()));
    EXPECT_EQ(
        s().ExecQueryScale("SELECT COUNT(*) FROM SysSetting WHERE PosSiteID = 'GONE'").toInt(), 0);
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfo(QString("S1")).PrintTitle, "厨房联");
}

TEST_P(PrinterSettingTest, ClearRequestWithoutServerDoesNothing)
{
    TPrivateRuntimeDir runtime;
    // Puts the S1 default in the cache first. Without this read, the last expectation would fetch
    // the changed row and prove nothing about what the request leaves alone.
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜打印机");
    EXPECT_NO_THROW(TSettingService::WirelessClearBackPrinterCache());
    // Only the server's own caches are its business: this process keeps its.
    exec("UPDATE SysSetting SET SysValue = '新厨房' WHERE SysKey = 'BACK_PRINTER'"
         " AND PosSiteID = 'S1'");
    EXPECT_EQ(TSettingService::GetBackPrinterSettingInfoCache("S1").Printer, "热菜打印机");
}

QM_INSTANTIATE_BOOK_TESTS(PrinterSettingTest);
