// The category trees, their reads and saves, on both engines.
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmEntitys.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QFile>
#include <QTemporaryDir>

// Categories form trees through ParentID; the tests build such trees, mostly by plain SQL, and
// have TProductCategoryService walk, list, save and delete them. Walks go down to the descendants
// or up to the root, and both must end when the tree has a loop or a parent is missing. Saves and
// deletes are checked by reading the tables again, with the DataSyn rows they leave and the
// printer rows that go with a category. Deletes depend on the entity model held by TqmEntitys, so
// the tests of branch deletion release it before and after.
class ProductCategoryServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }

    void addCategory(const QString& id, const QString& code, const QString& name,
                     const QString& parentID = QString(), const QString& type = "DISH_PRODUCT",
                     int isDelete = 0, const QString& backPrintType = "PRINT")
    {
        // Plain SQL, so a test can store trees that the checks in SaveProductCategory might
        // refuse, and no DataSyn row comes from the service.
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, ProductType,"
                    " IsDelete, BackPrintType)"
                    " VALUES (:ID, :Code, :Name, :ParentID, :Type, :Del, :Print)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("ParentID", parentID)
                        .Add("Type", type)
                        .Add("Del", isDelete)
                        .Add("Print", backPrintType));
    }

    void addProduct(const QString& id, const QString& code, const QString& categoryID)
    {
        // The code is used as the name too; the tests look products up by code, category or count.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID)"
                    " VALUES (:ID, :Code, :Code, :Cat)",
                    TqmParameters().Add("ID", id).Add("Code", code).Add("Cat", categoryID));
    }

    // A small tree: 热菜 (R) with 川菜 (A) > 麻辣 (M) and 粤菜 (B); 凉菜 (L);
    // the raw tree 肉类 (RAW).
    void addTree()
    {
        addCategory("R", "01", "热菜");
        addCategory("A", "02", "川菜", "R");
        addCategory("M", "03", "麻辣", "A");
        addCategory("B", "04", "粤菜", "R");
        // The one category that does not print, so ListsAndViews has a second BackPrintType to
        // turn into text.
        addCategory("L", "05", "凉菜", "", "DISH_PRODUCT", 0, "NOT");
        addCategory("RAW", "06", "肉类", "", "RAW_PRODUCT");
    }

    // Reads by row number and leaves the current row where it was: ListsAndViews still reads the
    // first row of the edit tree after calling it.
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out.append(VarToString(ds.ValueAt(r, field)));
        return out;
    }
};

TEST_P(ProductCategoryServiceTest, TreeWalks)
{
    addTree();
    // Depth first: A is followed by its own child M before its sibling B.
    EXPECT_EQ(TProductCategoryService::GetChildCategory("R"), (QStringList{"A", "M", "B"}));
    EXPECT_EQ(TProductCategoryService::GetChildCategory("M"), QStringList{});
    EXPECT_EQ(TProductCategoryService::GetChildCategoryIDS("M"), "'M'");
    // The list is quoted for use in an SQL IN clause and includes the category itself, placed
    // after its descendants. A leaf therefore gives one entry, never an empty list that would
    // break the clause.
    EXPECT_EQ(TProductCategoryService::GetChildCategoryIDS("A"), "'M','A'");
    // An unknown ID is returned as it is, with its quote doubled so that it cannot end the SQL
    // string early.
    EXPECT_EQ(TProductCategoryService::GetChildCategoryIDS("x'y"), "'x''y'");

    // The possible ancestor comes first and the category asked about second. M lies two levels
    // below R, so the whole way up counts, not just the direct parent.
    EXPECT_TRUE(TProductCategoryService::IsChildCategory("R", "M"));
    EXPECT_TRUE(TProductCategoryService::IsChildCategory("A", "M"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("M", "R"));
    // A category is not its own child. SaveProductCategory has a separate text for that case, as
    // the save test shows.
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("M", "M"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("B", "M"));
    // Roots have an empty ParentID, but an empty ID must not pass for the ancestor of everything.
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("", "M"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("R", "nope"));

    auto root = TProductCategoryService::GetRootCategory("M");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->AsString("CategoryID"), "R");
    EXPECT_EQ(TProductCategoryService::GetRootCategory("R")->AsString("CategoryID"), "R");
    // An unknown category has no root; the answer is a null pointer, not an empty data set, so
    // callers must test it.
    EXPECT_EQ(TProductCategoryService::GetRootCategory("nope"), nullptr);
    // The climb now goes from M to A to a parent without a row. Neither A nor M may be taken for
    // the root.
    s().Execute("UPDATE ProductCategory SET ParentID = 'gone' WHERE CategoryID = 'A'");
    EXPECT_EQ(TProductCategoryService::GetRootCategory("M"), nullptr)
        << "a category on the way up is missing";
}

TEST_P(ProductCategoryServiceTest, CyclicTreeReturns)
{
    loadFixture("cyclic_categories.sql");
    // Each descendant is listed once and C1 itself is left out, although the loop leads back to
    // it.
    EXPECT_EQ(TProductCategoryService::GetChildCategory("C1"), (QStringList{"C2", "C3", "X"}));
    // Met again below C2, the loop ends the walk of C2's level: X lies
    // beyond it.
    EXPECT_EQ(TProductCategoryService::GetChildCategory("C3"), (QStringList{"C1", "C2"}));
    EXPECT_EQ(TProductCategoryService::GetChildCategory("S"), QStringList{});
    EXPECT_EQ(TProductCategoryService::GetChildCategoryIDS("S"), "'S'");

    // None of these climbs reaches a category without a parent, so the result is null, not the
    // category where the walk happened to stop.
    EXPECT_EQ(TProductCategoryService::GetRootCategory("X"), nullptr);
    EXPECT_EQ(TProductCategoryService::GetRootCategory("C1"), nullptr);
    EXPECT_EQ(TProductCategoryService::GetRootCategory("S"), nullptr);
    // The healthy tree in the same book is still resolved.
    ASSERT_NE(TProductCategoryService::GetRootCategory("M"), nullptr);
    EXPECT_EQ(TProductCategoryService::GetRootCategory("M")->AsString("Code"), "01");

    EXPECT_TRUE(TProductCategoryService::IsChildCategory("C1", "X"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("R", "X"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("S", "S"));
    EXPECT_FALSE(TProductCategoryService::IsChildCategory("R", "S"));

    // Product lists gather the categories below the one asked for, so they must survive the loop
    // too and show each dish once.
    auto products = TProductService::GetProductAllByCategoryID("C2");
    EXPECT_EQ(column(*products, "Code"), (QStringList{"1002", "1003"}));
    EXPECT_EQ(TProductService::GetSearchCategoryAllProduct("S", "")->RecordCount(), 0);
    EXPECT_EQ(TProductService::GetSearchCategoryAllProduct("R", "")->RecordCount(), 1);
}

TEST_P(ProductCategoryServiceTest, ListsAndViews)
{
    addTree();
    // D is a recycled root, which shows how each read treats the recycle bin: the view, the full
    // tree and the tail list keep it, while the edit tree and the root list drop it.
    addCategory("D", "07", "酒水饮料", "", "DISH_PRODUCT", /*isDelete=*/1, "PRINT_SPEC");
    addProduct("P1", "1001", "M");

    EXPECT_EQ(TProductCategoryService::GetCategoryNameByID("A"), "02-川菜");
    EXPECT_EQ(TProductCategoryService::GetCategoryNameByID("nope"), "");
    EXPECT_EQ(TProductCategoryService::GetProductCategoryByProductID("P1")->AsString("Name"),
              "麻辣");
    // Only the category passed in is left out; its child M stays. Recycled D and the raw tree are
    // included, as this read filters by neither.
    EXPECT_EQ(column(*TProductCategoryService::GetProductCategorys("A"), "CategoryID"),
              (QStringList{"R", "M", "B", "L", "RAW", "D"}));

    auto view = TProductCategoryService::GetProductCategorysView("", "", "DISH_PRODUCT", false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(column(*view, "CodeName"),
              (QStringList{"01 - 热菜", "02 - 川菜", "03 - 麻辣", "04 - 粤菜", "05 - 凉菜",
                           "07 - 酒水饮料[已删除到回收站]"}));
    EXPECT_EQ(column(*view, "BackPrintName"),
              (QStringList{"默认打印设置", "默认打印设置", "默认打印设置", "默认打印设置", "不打印",
                           "指定后台打印机"}));
    EXPECT_EQ(column(*view, "ParentName"), (QStringList{"", "热菜", "川菜", "热菜", "", ""}));
    // A quote as search text must be matched as a character. It finds nothing here, and the
    // statement still has to run.
    EXPECT_EQ(
        column(*TProductCategoryService::GetProductCategorysView("'", "", "", false), "CategoryID"),
        QStringList{});
    // Four names contain the text: R, A, B and L. B is the second argument and is left out, which
    // leaves three.
    EXPECT_EQ(column(*TProductCategoryService::GetProductCategorysView("菜", "B", "", true),
                     "CategoryID"),
              (QStringList{"R", "A", "L"}));
    // The search covers codes as well as names: "0" occurs in each code of the tree, and the type
    // then narrows the result to RAW.
    EXPECT_EQ(
        column(*TProductCategoryService::GetProductCategorysView("0", "", "RAW_PRODUCT", true),
               "CategoryID"),
        QStringList{"RAW"});

    auto tree = TProductCategoryService::GetProductCategorysTree("");
    ASSERT_NE(tree, nullptr);
    // Seven categories plus one row in front for "no parent". That row has the text "NULL" as its
    // ID, which is not a database null, so code that stores the choice has to know it.
    ASSERT_EQ(tree->RecordCount(), 8);
    EXPECT_EQ(tree->AsString("CategoryID"), "NULL");
    EXPECT_EQ(tree->AsString("ParentID"), "");
    EXPECT_EQ(tree->AsString("CodeName"), "【无】");
    EXPECT_EQ(column(*tree, "CategoryID").mid(1),
              (QStringList{"R", "A", "M", "B", "L", "RAW", "D"}));
    EXPECT_EQ(VarToString(tree->ValueAt(7, "CodeName")), "07 - 酒水饮料[已删除到回收站]");
    // The row for "no parent" stays whatever type is asked for.
    EXPECT_EQ(
        column(*TProductCategoryService::GetProductCategorysTree("RAW_PRODUCT"), "CategoryID"),
        (QStringList{"NULL", "RAW"}));

    auto edit = TProductCategoryService::GetCategoryEditTree("DISH_PRODUCT");
    // Unlike the full tree, the edit tree has no row in front and no recycled categories.
    EXPECT_EQ(column(*edit, "CategoryID"), (QStringList{"R", "A", "M", "B", "L"}));
    EXPECT_EQ(edit->AsInteger("ImageIndexField"), 0);
    EXPECT_EQ(edit->AsString("CodeName"), "01 - 热菜");

    // Without an argument this overload lists roots instead of climbing from one category. RAW is
    // missing because it is not a dish category, D because it is recycled.
    EXPECT_EQ(column(*TProductCategoryService::GetRootCategory(), "CategoryID"),
              (QStringList{"R", "L"}));
    // Tails are categories that have no child, so R and A are missing. L is root and tail at once.
    EXPECT_EQ(column(*TProductCategoryService::GetTailCategory(), "CategoryID"),
              (QStringList{"M", "B", "L", "RAW", "D"}));
    // D is found although it is in the recycle bin.
    EXPECT_EQ(TProductCategoryService::GetProductDrinkCategoryID(), "D");
}

TEST_P(ProductCategoryServiceTest, CategoryPrinters)
{
    addTree();
    // R has a printer at both sites and L only at S2, so a read that mixed up the sites would show
    // the wrong name or an extra row.
    s().Execute("INSERT INTO CategoryPrinter (CategoryID, PosSiteID, BackPrinter, PrintWidth)"
                " VALUES ('R', 'S1', '厨房一', 80), ('R', 'S2', '厨房二', 58),"
                " ('L', 'S2', '凉菜间', 76)");
    EXPECT_EQ(TProductCategoryService::GetCategoryPrinter("R", "S2")->AsString("BackPrinter"),
              "厨房二");
    EXPECT_EQ(column(*TProductCategoryService::GetCategoryPrinter("S2"), "CategoryID"),
              (QStringList{"L", "R"}));
    auto all = TProductCategoryService::GetCategoryPrinterAllView("S1");
    ASSERT_NE(all, nullptr);
    // One row for each dish root, with or without a printer at the site. R appears once although
    // it has two printer rows, and L appears although S1 has none for it.
    EXPECT_EQ(column(*all, "CategoryID"), (QStringList{"R", "L"}));
    EXPECT_EQ(column(*all, "SiteBackPrinter"), (QStringList{"厨房一", ""}));
    EXPECT_EQ(VarToInt(all->ValueAt(0, "SitePrintWidth")), 80);
    // A missing printer leaves the width null, not 0, and the width 76 stored for L at S2 must not
    // show here.
    EXPECT_TRUE(VarIsNullEmpty(all->ValueAt(1, "SitePrintWidth")));
}

TEST_P(ProductCategoryServiceTest, SaveDrawsAnIdAndRefusesACircle)
{
    addTree();
    // The empty ID matches no category and gives an empty data set to append to.
    auto ds = TProductCategoryService::GetProductCategoryByID("");
    ds->Append();
    ds->SetValue("Code", "08");
    ds->SetValue("Name", "面点");
    // ID, parent, type and print type are left unset; the save fills them in. It also writes the
    // new ID into the caller's data set, where the next line picks it up.
    ASSERT_TRUE(TProductCategoryService::SaveProductCategory(*ds));
    const QString id = ds->AsString("CategoryID");
    ASSERT_FALSE(id.isEmpty());
    auto stored = TProductCategoryService::GetProductCategoryByID(id);
    ASSERT_EQ(stored->RecordCount(), 1);
    EXPECT_EQ(stored->AsString("ParentID"), "");
    EXPECT_EQ(stored->AsString("ProductType"), "DISH_PRODUCT");
    EXPECT_EQ(stored->AsString("BackPrintType"), "PRINT");
    // A new category changes the tablets' menu pages too.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn WHERE DataSynEntity IN"
                                 " ('Product', 'MenuLayout')")
                  .toInt(),
              2);

    // Itself, and a descendant, each with the category window's own text.
    const QList<QPair<QString, QString>> refusals = {{"R", "不能选择自己为上级部门!"},
                                                     {"M", "不能选择子类别为上级类别!"}};
    for (const auto& [parent, text] : refusals) {
        SCOPED_TRACE(parent.toStdString());
        // Read afresh in each round, so the refused parent of the first round is not carried into
        // the second.
        auto r = TProductCategoryService::GetProductCategoryByID("R");
        r->SetValue("ParentID", parent);
        try {
            TProductCategoryService::SaveProductCategory(*r);
            ADD_FAILURE() << "a circle was saved";
        } catch (const EServiceException& e) {
            EXPECT_EQ(e.message(), text);
        }
        // A refusal must close the transaction it was raised in. One left open would take in the
        // next round's work on the same session.
        EXPECT_FALSE(s().InTransaction());
    }
    EXPECT_EQ(TProductCategoryService::GetProductCategoryByID("R")->AsString("ParentID"), "");
    // Moving a branch elsewhere is fine.
    auto a = TProductCategoryService::GetProductCategoryByID("A");
    // Only the row of A changes. M comes along because its parent is still A, which the last line
    // checks from L.
    a->SetValue("ParentID", "L");
    ASSERT_TRUE(TProductCategoryService::SaveProductCategory(*a));
    EXPECT_TRUE(TProductCategoryService::IsChildCategory("L", "M"));
}

TEST_P(ProductCategoryServiceTest, DeletingABranchRecyclesWhatIsUsedAndErasesTheRest)
{
    // The shipped entity model decides what refers to a category.
    TqmEntitys::ReleaseEntitys();
    struct Case {
        const char* what;
        QStringList productsIn; // categories that hold a product
        QStringList recycled;   // then in the recycle bin, each a root
        QStringList erased;
    };
    // In the first case the dish is in A, so A is kept in the recycle bin; R above it and M below
    // it are erased along with B. Being used counts for the category that holds the product, not
    // for its parents or children.
    const QList<Case> cases = {
        // Products in the recycle bin still refer to their categories; a
        // live product stops the delete (below).
        {"one sub-category in use", {"A!"}, {"A"}, {"R", "M", "B"}},
        {"a recycled product still counts", {"M!"}, {"M"}, {"R", "A", "B"}},
        {"the category itself in use", {"R!", "B!"}, {"R", "B"}, {"A", "M"}},
        {"nothing in use", {}, {}, {"R", "A", "M", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one book, so each starts by clearing what the last one left, recycled
        // categories included.
        s().Execute("DELETE FROM Product");
        s().Execute("DELETE FROM ProductCategory");
        s().Execute("DELETE FROM CategoryPrinter");
        addTree();
        // Gives each category a printer row, so the checks below can follow that row whether its
        // category is recycled or erased.
        s().Execute("INSERT INTO CategoryPrinter (CategoryID, PosSiteID, BackPrinter)"
                    " SELECT CategoryID, 'S1', '厨房' FROM ProductCategory");
        int n = 0;
        // Taken by value because the "!" that marks a recycled product is cut off before the rest
        // is used as the category ID.
        for (QString category : c.productsIn) {
            const bool recycledProduct = category.endsWith('!');
            category.remove('!');
            ++n;
            addProduct(QString("P%1").arg(n), QString("100%1").arg(n), category);
            if (recycledProduct)
                s().Execute("UPDATE Product SET IsDelete = 1");
        }
        ASSERT_TRUE(TProductCategoryService::DeleteCategory("R"));

        for (const QString& id : c.recycled) {
            auto row = TProductCategoryService::GetProductCategoryByID(id);
            ASSERT_EQ(row->RecordCount(), 1) << id.toStdString();
            EXPECT_TRUE(row->AsBoolean("IsDelete")) << id.toStdString();
            EXPECT_FALSE(row->AsDateTime("DeleteTime").isNull());
            // The parent is cleared even if it was recycled too: in the third case R is still in
            // the table, yet B no longer points to it. This way no recycled category hangs below
            // one that may go later.
            EXPECT_EQ(row->AsString("ParentID"), "") << id.toStdString();
            auto printer = TProductCategoryService::GetCategoryPrinter(id, "S1");
            ASSERT_EQ(printer->RecordCount(), 1);
            EXPECT_TRUE(printer->AsBoolean("IsDelete")) << "the printer goes with its category";
        }
        for (const QString& id : c.erased) {
            EXPECT_TRUE(TProductCategoryService::GetProductCategoryByID(id)->IsEmpty())
                << id.toStdString();
            EXPECT_TRUE(TProductCategoryService::GetCategoryPrinter(id, "S1")->IsEmpty());
        }
        // Categories outside the branch stay as they were.
        EXPECT_FALSE(TProductCategoryService::GetProductCategoryByID("L")->AsBoolean("IsDelete"));
        // Deleting a branch removes categories only; the products stay in the table.
        EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM Product").toInt(), c.productsIn.size());
    }
    // Four deletes have run in this book and one Product row is there: the entry is kept per
    // entity, not per delete.
    EXPECT_EQ(
        s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn WHERE DataSynEntity = 'Product'").toInt(),
        1);

    // A live dish anywhere in the branch stops the whole delete, checked
    // inside it: nothing is recycled or erased.
    s().Execute("DELETE FROM Product");
    s().Execute("DELETE FROM ProductCategory");
    addTree();
    // M lies two levels below R, so the check has to reach the whole branch and not just the
    // direct children.
    addProduct("P9", "1009", "M");
    // Counts all rows, while the check after the delete counts only those with IsDelete 0. The two
    // agree only if no category was erased and none was recycled.
    const int before = s().ExecQueryScale("SELECT COUNT(*) FROM ProductCategory").toInt();
    EXPECT_ANY_THROW(TProductCategoryService::DeleteCategory("R"));
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM ProductCategory WHERE IsDelete = 0").toInt(),
              before);
    TqmEntitys::ReleaseEntitys();
}

TEST_P(ProductCategoryServiceTest, DeletingABranchWithALoopReturns)
{
    TqmEntitys::ReleaseEntitys();
    loadFixture("cyclic_categories.sql");
    // Its dishes are in the recycle bin: they keep their categories in use
    // without stopping the delete.
    s().Execute("UPDATE Product SET IsDelete = 1");
    ASSERT_TRUE(TProductCategoryService::DeleteCategory("C1"));
    // 13 and 14 hold dishes: recycled, as roots; the rest of the loop is gone.
    auto left = s().ExecQuery("SELECT CategoryID, ParentID, IsDelete FROM ProductCategory"
                              " WHERE CategoryID IN ('C1', 'C2', 'C3', 'X') ORDER BY CategoryID");
    EXPECT_EQ(column(*left, "CategoryID"), (QStringList{"C3", "X"}));
    EXPECT_EQ(column(*left, "ParentID"), (QStringList{"", ""}));
    EXPECT_EQ(column(*left, "IsDelete"), (QStringList{"1", "1"}));
    // With its parent cleared, C3 is its own root. The loop is broken, and a climb from here ends
    // where it could not before.
    EXPECT_EQ(TProductCategoryService::GetRootCategory("C3")->AsString("CategoryID"), "C3");
    ASSERT_TRUE(TProductCategoryService::DeleteCategory("S"));
    EXPECT_TRUE(TProductCategoryService::GetProductCategoryByID("S")->IsEmpty());
    TqmEntitys::ReleaseEntitys();
}

TEST_P(ProductCategoryServiceTest, FailedReadsAnswerNothingAndLeaveALogLine)
{
    QTemporaryDir programDir;
    // Sends the error log to a temporary folder, so the lines can be counted without entries from
    // elsewhere.
    TqmAppPaths::SetOverride({programDir.path(), QString(), false});
    // Without the table both reads fail in the database. Each must catch that and return null,
    // which callers have to tell apart from an empty result.
    s().Execute("DROP TABLE CategoryPrinter");
    EXPECT_EQ(TProductCategoryService::GetCategoryPrinter("S1"), nullptr);
    EXPECT_EQ(TProductCategoryService::GetCategoryPrinterAllView("S1"), nullptr);
    // Done before the assertions on the log, because a failed ASSERT returns at once and would
    // leave later tests with a path to a folder that is gone.
    TqmAppPaths::ClearOverride();
    QFile log(programDir.filePath("Error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Log entries are separated by "\r\n"; skipping empty parts drops the piece after the last
    // one. Two failed reads then make exactly two lines.
    const QStringList lines = QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("CategoryPrinter"));
}

QM_INSTANTIATE_BOOK_TESTS(ProductCategoryServiceTest);
