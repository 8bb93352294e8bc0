// The menu layout store on both engines: page JSON, the default page from the
// shipped template, page numbering and reordering, tablet screens.
#include "TestBook.h"
#include "qmCommonService.h"
#include "qmMenuLayoutService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QJsonDocument>
#include <atomic>
#include <thread>

namespace {

// Builds the split sample page: two cutting lines, four cells, a caption style of its own for each
// cell. The first Calculate turns the lines into ImageLayouts, so the loop has cells to fill; the
// second lays the page out again with the IDs and caption styles in place.
std::unique_ptr<TqmSplitPageLayout> SplitPage()
{
    auto page = std::make_unique<TqmSplitPageLayout>();
    page->Bounds = {0, 0, 874, 768};
    // One line runs across the full width at y = 384 and one down the full height at x = 291.33, a
    // third of 874. They cross, which gives 2 x 2 = 4 cells. The endless fraction also tests that
    // coordinates survive the trip through JSON text.
    page->SplitSegments = {{{0, 384}, {874, 384}},
                           {{291.333333333333, 0}, {291.333333333333, 768}}};
    page->CaptionFont = {0xFF112233, 20};
    page->PriceFont = {0x0FD54B00, 22}; // a colour whose hex text is seven digits
    page->IsDisplayDesc = false;
    page->Calculate();
    // Four styles for four cells, so i % 4 gives each cell a different one and the round trip
    // covers them all.
    const TCaptionLocationStyle styles[] = {
        TCaptionLocationStyle::clsBottom, TCaptionLocationStyle::clsPinLeftTop,
        TCaptionLocationStyle::clsFreedom, TCaptionLocationStyle::clsOutRight};
    for (size_t i = 0; i < page->ImageLayouts.size(); ++i) {
        TqmImageLayout& cell = *page->ImageLayouts[i];
        // The cell and its caption carry the same ID, from 2001 for the first cell to 2004 for the
        // fourth.
        cell.ID = QString::number(2001 + i);
        cell.CaptionLayout->CaptionValue.ID = cell.ID;
        cell.SetCaptionLocationStyle(styles[i % 4]);
    }
    page->Calculate();
    return page;
}

// Builds the free sample page, whose cells and caption group are placed by coordinates instead of
// cutting lines. It binds three dishes: 3001 on a cell, 3002 and 3003 on the group's captions.
// Other tests count on these three per page.
std::unique_ptr<TqmPageLayout> FreePage()
{
    auto page = std::make_unique<TqmPageLayout>();
    page->Bounds = {0, 0, 874, 768};
    // The corners have fractions that binary floating point holds exactly, such as 10.125, unlike
    // the third used on the split page.
    TqmImageLayout* cell = page->CreateImageLayout({{10.125, 20.5}, {300.75, 260}});
    cell->ID = "3001";
    cell->CaptionLayout->CaptionValue.ID = "3001";
    cell->SetCaptionLocationStyle(TCaptionLocationStyle::clsOutBottom);
    // This cell gets no ID on purpose: an unbound cell must be stored with the page but add
    // nothing to the list of bound dishes.
    page->CreateImageLayout({{400, 20}, {800, 300}});
    TqmCaptionGroupLayout* group = page->CreateCaptionGroupLayout({420, 400.25});
    // Must come before the captions are indexed below, and before the group's own values are set,
    // so that the defaults cannot overwrite them.
    group->SetDefaultValue();
    group->IsDisplayCaption = true;
    // Quotes and Chinese text inside the caption have to be escaped and read back correctly by the
    // JSON code.
    group->GroupCaption = "酒水 \"特价\"";
    group->IsGroupWidth = true;
    group->GroupWidth = 260;
    group->GroupCaptionFont = {0xFF2088C9, 24};
    group->CatpionLayouts[0]->CaptionValue.ID = "3002";
    group->CatpionLayouts[1]->CaptionValue.ID = "3003";
    page->Calculate();
    return page;
}

// The layout as the exact text SaveLayout is given. Tests compare pages through this text, so a
// difference in any written property shows up without comparing objects field by field.
QString LayoutText(const TqmPageLayout& page)
{
    return TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromLayout(page));
}
// The same for the fonts and display switches, which are kept in a JSON column apart from the
// layout.
QString FontText(const TqmPageLayout& page)
{
    return TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(page));
}

} // namespace

// Fixture with two categories, C1 and C2, that have no pages yet. Its helpers save pages through
// the service but read page numbers straight from the table, so the numbering is checked
// independently of the service's own queries.
class MenuLayoutServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be asked for
        // here before the database is used.
        if (IsSkipped())
            return;
        addCategory("C1", "01", "热菜");
        addCategory("C2", "02", "凉菜");
    }
    TqmSession& s() { return *TqmSession::GetSession(); }
    void addCategory(const QString& id, const QString& code, const QString& name)
    {
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES (:ID, :C, :N)",
                    TqmParameters().Add("ID", id).Add("C", code).Add("N", name));
    }
    // Builds the record SaveLayout takes. An empty layoutID stands for a page without a row yet,
    // and pageNo -1 for a page that covers the whole category. SaveLayout writes the LayoutID and
    // PageNo it settled on back into the object, so callers keep it in a variable and read them
    // afterwards.
    QJsonObject saveObject(const TqmPageLayout& page, const QString& categoryID,
                           const QString& typeset, int pageNo, const QString& layoutID = {})
    {
        return QJsonObject{{"MenuTypeset", typeset},
                           {"LayoutID", layoutID},
                           {"CategoryID", categoryID},
                           {"ScreenInch", "7.9"},
                           {"ScreenWidthPix", 1024},
                           {"ScreenHeigthPix", 768},
                           {"PageWidthDip", page.Bounds.Width()},
                           {"PageHeigthDip", page.Bounds.Height()},
                           {"LayoutType", TMenuLayoutService::LayoutTypeOf(page)},
                           {"FontStyleJSON", FontText(page)},
                           {"LayoutStyleJSON", LayoutText(page)},
                           {"PageNo", pageNo},
                           {"LayoutBGImageID", ""}};
    }
    // Saves a free page under the given number and returns its LayoutID, taken from the object
    // after SaveLayout has filled it in. bg is the ImageID of a background picture, empty for
    // none.
    QString savePage(const QString& categoryID, int pageNo, const QString& bg = {})
    {
        auto page = FreePage();
        QJsonObject so = saveObject(*page, categoryID, TMenuLayoutService::TypesetFree, pageNo);
        so.insert("LayoutBGImageID", bg);
        EXPECT_TRUE(TMenuLayoutService::SaveLayout(so));
        return so.value("LayoutID").toString();
    }
    // LayoutID by page number of the category's numbered pages.
    QStringList pageOrder(const QString& categoryID)
    {
        auto ds = s().ExecQuery("SELECT LayoutID, PageNo FROM MenuLayout WHERE CategoryID = :C"
                                " AND PageNo >= 0 ORDER BY PageNo",
                                TqmParameters().Add("C", categoryID));
        QStringList out;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            // Each call also proves the numbering: the row at position r must carry PageNo r, so a
            // gap or a duplicate fails here, whatever the caller goes on to compare.
            EXPECT_EQ(VarToInt(ds->ValueAt(r, "PageNo")), r);
            out << VarToString(ds->ValueAt(r, "LayoutID"));
        }
        return out;
    }
    // Counts the whole-category pages, which are stored with PageNo -1. The tests expect a
    // category to have one at most.
    int pagesAll(const QString& categoryID)
    {
        return VarToInt(s().ExecQueryScale(
            "SELECT COUNT(*) FROM MenuLayout WHERE CategoryID = :C AND PageNo = -1",
            TqmParameters().Add("C", categoryID)));
    }
};

TEST_P(MenuLayoutServiceTest, SplitAndFreePagesRoundTripUnchanged)
{
    std::unique_ptr<TqmPageLayout> pages[] = {SplitPage(), FreePage()};
    for (auto& page : pages) {
        const QString type = TMenuLayoutService::LayoutTypeOf(*page);
        // Names the layout type in failure messages, as both pages run through the same checks.
        SCOPED_TRACE(type.toStdString());
        // Through the JSON alone ...
        auto back = TMenuLayoutService::GetLayoutFromJson(type, LayoutText(*page), FontText(*page));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->LayoutType(), page->LayoutType());
        // Caption styles and centres are not read back: they follow from the
        // rest once the page is laid out.
        back->Bounds = page->Bounds;
        back->Calculate();
        EXPECT_EQ(LayoutText(*back), LayoutText(*page));
        EXPECT_EQ(FontText(*back), FontText(*page));
        EXPECT_EQ(back->PriceFont, page->PriceFont);

        // ... and through the store.
        QJsonObject so = saveObject(*page, "C1", TMenuLayoutService::TypesetAll, -1);
        ASSERT_TRUE(TMenuLayoutService::SaveLayout(so));
        auto row = TMenuLayoutService::GetLayoutByID(so.value("LayoutID").toString());
        // An assertion rather than an expectation, since the reads below need the row.
        ASSERT_EQ(row->RecordCount(), 1);
        auto stored = TMenuLayoutService::GetLayoutFromJson(row->AsString("LayoutType"),
                                                            row->AsString("LayoutStyleJSON"),
                                                            row->AsString("FontStyleJSON"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(row->AsString("LayoutStyleJSON"), LayoutText(*page));
        EXPECT_EQ(row->AsString("FontStyleJSON"), FontText(*page));
        stored->Bounds = page->Bounds;
        stored->Calculate();
        EXPECT_EQ(LayoutText(*stored), LayoutText(*page));
        // The sizes must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(stored->ImageLayouts.size(), page->ImageLayouts.size());
        for (size_t i = 0; i < page->ImageLayouts.size(); ++i) {
            // Caption styles are worked out again by Calculate, so equal values here show that the
            // stored data is enough to derive them.
            EXPECT_EQ(stored->ImageLayouts[i]->CaptionLayout->CaptionStyle,
                      page->ImageLayouts[i]->CaptionLayout->CaptionStyle);
            EXPECT_EQ(stored->ImageLayouts[i]->LayoutRegion.size(),
                      page->ImageLayouts[i]->LayoutRegion.size());
        }
        // Without this the free page would take over the split page's row, as a category keeps one
        // whole page, and would not be stored as a new one.
        s().Execute("DELETE FROM MenuLayout");
    }
    // Both failures give a null page instead of an exception: first an unknown layout type with
    // valid JSON, then a known type whose layout text is not valid JSON because its key has no
    // quotes.
    EXPECT_FALSE(TMenuLayoutService::GetLayoutFromJson("LAYOUT_STYLE_OTHER", "{}", "{}"));
    EXPECT_FALSE(
        TMenuLayoutService::GetLayoutFromJson(TMenuLayoutService::LayoutStyleFree, "{x:1}", "{}"));

    auto clone = TMenuLayoutService::CloneLayout(*pages[0]);
    EXPECT_EQ(clone->Bounds, pages[0]->Bounds);
    EXPECT_EQ(clone->ImageLayouts.size(), 4u);
    // The IDs come in order, cells before group captions, and the second cell, which has no ID,
    // leaves no empty entry.
    EXPECT_EQ(TMenuLayoutService::GetLayoutObjectBindingIDs(*pages[1]),
              (QStringList{"3001", "3002", "3003"}));
}

// A whole-category page saved while an old one is stored (the default page
// the server made, or one another station saved) takes its place; a
// numbered page made whole replaces it too.
TEST_P(MenuLayoutServiceTest, ANewWholePageReplacesTheStoredOne)
{
    ASSERT_TRUE(TMenuLayoutService::CreateDefaultLayout("C1"));
    const QString old = TMenuLayoutService::GetLayouts("C1")->AsString("LayoutID");
    auto page = SplitPage();
    QJsonObject so = saveObject(*page, "C1", TMenuLayoutService::TypesetAll, -1);
    ASSERT_TRUE(TMenuLayoutService::SaveLayout(so));
    // The object went in with an empty LayoutID and came back with the stored row's, so anything
    // holding the old ID still finds the page.
    EXPECT_EQ(so.value("LayoutID").toString(), old) << "the stored page's row, rewritten";
    EXPECT_EQ(pagesAll("C1"), 1);
    EXPECT_EQ(TMenuLayoutService::GetLayoutByID(old)->AsString("LayoutStyleJSON"),
              LayoutText(*page));

    // C1 now holds two rows, the whole page and page 0. Saving page 0's row as a whole page must
    // turn that row into -1 and remove the former whole page, leaving one.
    const QString numbered = savePage("C1", 0);
    auto free = FreePage();
    QJsonObject whole = saveObject(*free, "C1", TMenuLayoutService::TypesetAll, -1, numbered);
    ASSERT_TRUE(TMenuLayoutService::SaveLayout(whole));
    EXPECT_EQ(whole.value("LayoutID").toString(), numbered);
    EXPECT_EQ(pagesAll("C1"), 1);
    EXPECT_TRUE(TMenuLayoutService::GetLayoutByID(old)->IsEmpty());
    EXPECT_EQ(TMenuLayoutService::GetLayouts("C1")->AsString("LayoutID"), numbered);
}

TEST_P(MenuLayoutServiceTest, DefaultPageComesFromTheShippedTemplate)
{
    const auto t = TMenuLayoutService::GetLayoutTemplate(TMenuLayoutService::DefaultTemplate);
    ASSERT_TRUE(t) << "Setting/Layout is missing from the build tree";
    EXPECT_EQ(t->LayoutType, TMenuLayoutService::LayoutStyleSplit);
    // A name that climbs out of the template folder and a name without a file both give null.
    EXPECT_FALSE(TMenuLayoutService::GetLayoutTemplate("../Entity/Entitys.xml"));
    EXPECT_FALSE(TMenuLayoutService::GetLayoutTemplate("missing.json"));
    const auto all = TMenuLayoutService::GetLayoutTemplates();
    ASSERT_GE(all.size(), 1);
    for (const auto& entry : all)
        EXPECT_TRUE(entry);

    EXPECT_TRUE(TMenuLayoutService::IsEmptyLayout("C1"));
    EXPECT_EQ(TMenuLayoutService::GetLayouts("C1")->RecordCount(), 0); // no typeset yet
    ASSERT_TRUE(TMenuLayoutService::CreateDefaultLayout("C1"));
    EXPECT_FALSE(TMenuLayoutService::IsEmptyLayout("C1"));
    EXPECT_EQ(TMenuLayoutService::GetMenuTypesetByID("C1"), TMenuLayoutService::TypesetAll);
    auto rows = TMenuLayoutService::GetLayouts("C1");
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->AsInteger("PageNo"), -1);
    EXPECT_EQ(rows->AsString("ScreenInch"), "7.9");
    EXPECT_EQ(rows->AsInteger("ScreenWidthPix"), 1024);
    EXPECT_EQ(rows->AsInteger("PageWidthDip"), t->PageWidthDip);
    EXPECT_EQ(TMenuLayoutService::GetLayoutNum("C1"), 1);

    auto page = TMenuLayoutService::GetLayoutFromJson(rows->AsString("LayoutType"),
                                                      rows->AsString("LayoutStyleJSON"),
                                                      rows->AsString("FontStyleJSON"));
    ASSERT_TRUE(page);
    // The page size comes from the row's own columns, and has to be set before Calculate divides
    // the area into cells.
    page->Bounds = {0, 0, rows->AsInteger("PageWidthDip"), rows->AsInteger("PageHeigthDip")};
    page->Calculate();
    EXPECT_EQ(page->ImageLayouts.size(), 6u);

    // A second call finds the page there.
    ASSERT_TRUE(TMenuLayoutService::CreateDefaultLayout("C1"));
    EXPECT_EQ(pagesAll("C1"), 1);
    EXPECT_FALSE(TMenuLayoutService::CreateDefaultLayout("unknown"));
    // Counted over all categories: neither the repeated call nor the one for an unknown category
    // left a row behind.
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM MenuLayout")), 1);
}

// The server's request threads and the back office create missing default
// pages at the same time: each category ends with one page.
TEST_P(MenuLayoutServiceTest, StationsCreatingTheDefaultPageAtOnceMakeOne)
{
    for (int i = 0; i < 6; ++i)
        addCategory(QStringLiteral("D%1").arg(i), QStringLiteral("1%1").arg(i), "分类");
    // A starting gate: each thread raises the count, then yields until it reaches 2, so both enter
    // the loop at about the same moment.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    auto station = [&] {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        try {
            // The check and the creation are separate calls, so both threads can find the same
            // category empty and both try to create its page. The service has to settle that race
            // without an exception or a second page.
            for (int i = 0; i < 6; ++i)
                if (TMenuLayoutService::IsEmptyLayout(QStringLiteral("D%1").arg(i)))
                    TMenuLayoutService::CreateDefaultLayout(QStringLiteral("D%1").arg(i));
        } catch (const TqmException& e) {
            // Caught inside the thread, because an exception that leaves a thread function ends
            // the whole process.
            ADD_FAILURE() << e.message().toStdString();
            ++failures;
        }
        // Each thread works on a session of its own, which has to be given back before the thread
        // ends.
        TqmSession::FreeCurrentThreadSession();
    };
    std::thread a(station);
    std::thread b(station);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pagesAll(QStringLiteral("D%1").arg(i)), 1) << i;

    // The store itself refuses a second whole page of a category.
    const QString sql = "INSERT INTO MenuLayout (LayoutID, CategoryID, PageNo)"
                        " VALUES ('X1', 'D0', -1)";
    EXPECT_THROW(s().Execute(sql), TqmSessionException);
}

TEST_P(MenuLayoutServiceTest, NumberedPagesStayWithoutGaps)
{
    const QString p0 = savePage("C1", 0);
    const QString p1 = savePage("C1", 1);
    auto page = FreePage();
    // Page number 99 lies far beyond the two stored pages, 0 and 1. The page is appended as number
    // 2, and the object reports that number back.
    QJsonObject so = saveObject(*page, "C1", TMenuLayoutService::TypesetFree, 99);
    ASSERT_TRUE(TMenuLayoutService::SaveLayout(so));
    const QString p2 = so.value("LayoutID").toString();
    EXPECT_FALSE(p2.isEmpty());
    EXPECT_EQ(so.value("PageNo").toInt(), 2);
    EXPECT_EQ(pageOrder("C1"), (QStringList{p0, p1, p2}));
    EXPECT_EQ(TMenuLayoutService::GetLayoutNum("C1"), 3);
    EXPECT_EQ(TMenuLayoutService::GetLayouts("C1")->RecordCount(), 3);

    // A whole page saved on another category keeps -1 and renumbers nothing.
    QJsonObject all = saveObject(*page, "C2", TMenuLayoutService::TypesetAll, -1);
    ASSERT_TRUE(TMenuLayoutService::SaveLayout(all));
    EXPECT_EQ(all.value("PageNo").toInt(), -1);
    EXPECT_EQ(pagesAll("C2"), 1);

    // Reordering: pages 0 and 2 change places, page 1 stays.
    ASSERT_TRUE(TMenuLayoutService::ExchangePagePosition("C1", {0, 2}, {2, 0}));
    EXPECT_EQ(pageOrder("C1"), (QStringList{p2, p1, p0}));
    EXPECT_EQ(pagesAll("C2"), 1);

    // Deleting page 1 takes its own background picture with it.
    const QString withBg = savePage("C1", 3, "20001");
    s().Execute("INSERT INTO img.ImageData (ImageID, ImageType) VALUES ('20001', 'PAGE_BKG')");
    // No page uses this picture. It is the control: deletions may remove a page's own background
    // but must leave this row, which is the one still counted at the end.
    s().Execute("INSERT INTO img.ImageData (ImageID, ImageType) VALUES ('0001', 'PAGE_BKG')");
    ASSERT_TRUE(TMenuLayoutService::ExchangePagePosition("C1", {3, 1}, {1, 3}));
    EXPECT_EQ(pageOrder("C1"), (QStringList{p2, withBg, p0, p1}));
    ASSERT_TRUE(TMenuLayoutService::DeleteLayout("C1", withBg));
    EXPECT_EQ(pageOrder("C1"), (QStringList{p2, p0, p1}));
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")), 1);

    // A background two pages show stays while one of them remains.
    s().Execute("INSERT INTO img.ImageData (ImageID, ImageType) VALUES ('20002', 'PAGE_BKG')");
    const QString shared1 = savePage("C2", 0, "20002");
    const QString shared2 = savePage("C2", 1, "20002");
    ASSERT_TRUE(TMenuLayoutService::DeleteLayout("C2", shared1));
    // Two pictures remain: the control 0001 and 20002, which the second page still shows. Once
    // that page goes too, only the control is left.
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")), 2);
    ASSERT_TRUE(TMenuLayoutService::DeleteLayout("C2", shared2));
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")), 1);
    ASSERT_TRUE(TMenuLayoutService::SaveMenuTypeset("C2", TMenuLayoutService::TypesetAll));

    // The dishes of the pages in force.
    const QList<TProduct> dishes = TMenuLayoutService::GetLayoutBindingIDs("C1");
    // Three free pages with three bound dishes each make 9. They are listed by page, so the first
    // is the cell of page 0 and the last belongs to page 2. The unbound cells are not counted.
    ASSERT_EQ(dishes.size(), 9);
    EXPECT_EQ(dishes[0].ProductID, "3001");
    EXPECT_EQ(dishes[8].PageNo, 2);

    ASSERT_TRUE(TMenuLayoutService::UpdateAllFont("{\"IsDisplayDesc\":false}"));
    // Counts the rows whose font text differs from the new one. Zero means the update reached the
    // pages of both categories.
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM MenuLayout"
                                          " WHERE FontStyleJSON <> '{\"IsDisplayDesc\":false}'")),
              0);
    ASSERT_TRUE(TMenuLayoutService::DeleteCategoryLayout("C1"));
    EXPECT_TRUE(TMenuLayoutService::IsEmptyLayout("C1"));

    // A page for a category that does not exist is refused with false.
    QJsonObject orphan = saveObject(*page, "nobody", TMenuLayoutService::TypesetFree, 0);
    EXPECT_FALSE(TMenuLayoutService::SaveLayout(orphan));
}

TEST_P(MenuLayoutServiceTest, TabletScreens)
{
    // Read before any custom screen is saved, so its size is the baseline for the count further
    // down. With true the list holds only custom screens; with false it holds the standard ones
    // followed by or mixed with the custom ones.
    const QList<TTabletScreen> standard = TMenuLayoutService::GetTabletScreen(false);
    ASSERT_GE(standard.size(), 6);
    EXPECT_DOUBLE_EQ(standard[1].Inch, 7.9);
    EXPECT_EQ(standard[1].WidthPix, 1024);
    EXPECT_FALSE(standard[1].IsCustom);
    EXPECT_TRUE(TMenuLayoutService::GetTabletScreen(true).isEmpty());

    // The second argument is the key of the entry being edited; an empty one adds a new screen.
    ASSERT_TRUE(TMenuLayoutService::SaveTabletScreen({7.9, 1024, 768, true}, QString()));
    QList<TTabletScreen> custom = TMenuLayoutService::GetTabletScreen(true);
    ASSERT_EQ(custom.size(), 1);
    EXPECT_TRUE(custom[0].IsCustom);
    // Edited to 8 inches: the key loses its fraction.
    ASSERT_TRUE(TMenuLayoutService::SaveTabletScreen({8, 1024, 768, true}, "7.9,1024x768"));
    auto row = TCommonService::GetEnum(TMenuLayoutService::ScreenCustom);
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->AsString("EnumKey"), "8,1024x768");
    EXPECT_EQ(row->AsString("EnumValue"), "8,1024x768");
    EXPECT_EQ(row->AsInteger("DisplayOrder"), 10);
    EXPECT_EQ(TMenuLayoutService::GetTabletScreenText(7.9, 1024, 768), "7.9寸,1024x768");

    // A key of another form is passed over, not a failure of the whole list.
    s().Execute("INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder)"
                " VALUES ('TABLET_SCREEN', 'big', 'big', 10)");
    EXPECT_EQ(TMenuLayoutService::GetTabletScreen(true).size(), 1);
    // The standard screens plus the one custom screen that can be read; the row 'big' adds
    // nothing.
    EXPECT_EQ(TMenuLayoutService::GetTabletScreen(false).size(), standard.size() + 1);

    ASSERT_TRUE(TMenuLayoutService::DeleteTabletScreen({8, 1024, 768, true}));
    // Empty although the row 'big' is still in the table, because a key that cannot be read never
    // becomes a screen.
    EXPECT_TRUE(TMenuLayoutService::GetTabletScreen(true).isEmpty());
}

// The TEST_P cases above run only through this instantiation, which supplies their parameter.
QM_INSTANTIATE_BOOK_TESTS(MenuLayoutServiceTest);
