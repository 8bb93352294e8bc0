// The product hub on a book of each engine: its tree, its list and the
// commands that delete, driven as the back office drives them.
#include "ClassOperations.h"
#include "ClickCheckBox.h"
#include "ListBook.h"
#include "MasterDataWindows.h"
#include "Product.h"
#include "ProductCategory.h"
#include "ProductTreeView.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmDeletePrompt.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Finds a category at any depth by the start of its text, which reads like "010102 - Salad". The
// plain code 01 would also match 0101 and 010101, so callers add a space, "01 ", when they mean
// that one category.
QTreeWidgetItem* findCategory(QTreeWidget* tree, const QString& code)
{
    const QList<QTreeWidgetItem*> found =
        tree->findItems(code, Qt::MatchStartsWith | Qt::MatchRecursive);
    // Gives null when nothing matches, so callers pass only codes that the book holds.
    return found.value(0);
}

// An item's rectangle is given in viewport coordinates, so the click goes to the viewport and not
// to the tree. Scrolling first brings the item into view; without it the point could lie outside
// the visible area.
void clickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The list's rows as "code|name|price|discount|deleted".
QStringList listed(TfmProductTreeView* w)
{
    // Rows are taken in the order shown and with the text as displayed, so a comparison checks
    // sorting and number format too: a price of 28 reads ¥28.00.
    QStringList rows;
    for (int i = 0; i < w->lvProduct->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = w->lvProduct->topLevelItem(i);
        rows << QStringList{item->text(TfmProductTreeView::colCode),
                            item->text(TfmProductTreeView::colName),
                            item->text(TfmProductTreeView::colPrice),
                            item->text(TfmProductTreeView::colDiscount),
                            item->text(TfmProductTreeView::colIsDelete)}
                    .join('|');
    }
    return rows;
}

// Each test gets an administrator, the registered windows, a category branch three levels deep and
// three dishes, one of them recycled. The raw category R1 shares code 01 with 热菜 but belongs to
// the other tab.
class ProductHubTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        if (IsSkipped())
            return;
        LogInAdministrator();
        RegisterMasterDataWindows();
        // 热菜 > 川菜 > 宫保; 凉菜 beside them.
        session().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID,"
                          " ProductType) VALUES"
                          " ('C1', '01', '热菜', '', 'DISH_PRODUCT'),"
                          " ('C2', '0101', '川菜', 'C1', 'DISH_PRODUCT'),"
                          " ('C3', '010101', '宫保', 'C2', 'DISH_PRODUCT'),"
                          " ('C4', '02', '凉菜', '', 'DISH_PRODUCT'),"
                          " ('R1', '01', '肉类', '', 'RAW_PRODUCT')");
        // The discounts cover the three ways they are shown: 10 reads 10.0(不折), 8.5 reads 8.5, and
        // 拍黄瓜 with IsDiscount 0 reads 未设置 even though its stored discount is 10.
        session().Execute(
            "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID, RetailPrice,"
            " IsDiscount, Discount, IsDelete) VALUES"
            " ('P1', '0001', '宫保鸡丁', 'DISH_PRODUCT', 'C3', 28, 1, 10, 0),"
            " ('P2', '0002', '宫保虾球', 'DISH_PRODUCT', 'C3', 58, 1, 8.5, 1),"
            " ('P3', '0003', '拍黄瓜', 'DISH_PRODUCT', 'C4', 1234.5, 0, 10, 0)");
    }
    void TearDown() override
    {
        // Registrations are kept outside the fixture and would outlast it. An empty one is put
        // over the entry made in SetUp.
        TqmClassOperations::Register("TfmProductTreeView", "LoadCategory", {});
        ListBookFixture::TearDown();
    }

    // Returns a single value as text, which is why counts are compared with strings such as "5".
    QString scale(const QString& sql) { return VarToString(session().ExecQueryScale(sql)); }
};

} // namespace

// The rows are copied out while the window is open and compared once it has closed.
TEST_P(ProductHubTest, TheSearchFindsDishesByTheirInitialsAndShowsTheirDiscounts)
{
    QStringList found;
    QStringList withDeleted;
    QStringList category;
    QStringList rawHeaders;
    WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductTreeView.png")));
        // The letters are the pinyin initials of 宫保鸡丁. The shorter gb used later fits 宫保虾球 as
        // well, which shows up only once deleted dishes are included.
        QTest::keyClicks(w->edtSearch, "gbjd");
        QTest::keyClick(w->edtSearch, Qt::Key_Return);
        found = listed(w);
        ClickCheckBox(w->chkShowDelete);
        // Selecting the old text makes the typing replace it; otherwise the search would be for
        // gbjdgb.
        w->edtSearch->selectAll();
        QTest::keyClicks(w->edtSearch, "gb");
        QTest::mouseClick(w->btnSearch, Qt::LeftButton);
        withDeleted = listed(w);
        // The search box still holds gb, yet 拍黄瓜 is listed: choosing a category shows its dishes
        // whatever was searched before.
        clickItem(w->treeCategory, findCategory(w->treeCategory, "02"));
        category = listed(w);
        // The raw-material tab.
        QTest::mouseClick(w->tabKind, Qt::LeftButton, {}, w->tabKind->tabRect(1).center());
        rawHeaders << w->lvProduct->headerItem()->text(TfmProductTreeView::colPrice)
                   << w->btnNewProduct->text()
                   << (w->lvProduct->isColumnHidden(TfmProductTreeView::colDiscount) ? "hidden"
                                                                                     : "shown");
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductTreeViewRaw.png")));
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    // Opens the hub by name through the registry, so the registration is tested too. The other
    // tests call LoadCategory directly.
    ASSERT_TRUE(TqmClassOperations::Run("TfmProductTreeView", "LoadCategory", {"DINING"}));
    EXPECT_EQ(found, QStringList{"0001|宫保鸡丁|¥28.00|10.0(不折)|否"});
    EXPECT_EQ(withDeleted,
              (QStringList{"0001|宫保鸡丁|¥28.00|10.0(不折)|否", "0002|宫保虾球|¥58.00|8.5|是"}));
    EXPECT_EQ(category, QStringList{"0003|拍黄瓜|¥1,234.50|未设置|否"});
    EXPECT_EQ(rawHeaders, (QStringList{"进货价", "新增原料", "hidden"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The live dish 宫保鸡丁 sits in C3, two levels below the category being deleted, so looking only at
// 热菜 and its direct children would miss it.
TEST_P(ProductHubTest, ACategoryWhoseGrandchildHoldsALiveDishIsNotDeleted)
{
    QStringList asked;
    const auto tryDelete = [&] {
        WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
            // No prompt is expected. Should one appear, it is noted and rejected, so the test
            // fails on the list and does not hang on an open dialog.
            WhenShown<TfmDeletePrompt>(
                [&](TfmDeletePrompt* prompt) {
                    asked << "prompt";
                    prompt->reject();
                },
                w);
            clickItem(w->treeCategory, findCategory(w->treeCategory, "01 "));
            QTest::mouseClick(w->btnDeleteCategory, Qt::LeftButton);
            QTest::mouseClick(w->btnClose, Qt::LeftButton);
        });
        TfmProductTreeView::LoadCategory("DINING");
    };
    // Neither 热菜 nor 川菜 is referenced.
    tryDelete();
    // 热菜 referenced by a recycled dish: still its branch is looked at.
    session().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                      " IsDelete) VALUES ('P9', '0009', '回锅肉', 'DISH_PRODUCT', 'C1', 1)");
    // In this second run 热菜 has a dish of its own, but a recycled one. The refusal must again come
    // from the live dish further down.
    tryDelete();
    const QString refused = TfmProductTreeView::CategoryHoldsProductsMessage("热菜");
    EXPECT_EQ(messages, (QStringList{refused, refused}));
    EXPECT_TRUE(asked.isEmpty());
    // All five seeded categories, R1 among them, are still live after both attempts.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM ProductCategory WHERE IsDelete = 0"), "5");
}

// A dish saved into the branch by another station while the delete is
// being confirmed: the delete checks the branch again inside its own
// transaction and refuses, and neither the categories nor the dish go.
TEST_P(ProductHubTest, ADishSavedIntoTheBranchWhileTheDeleteIsConfirmedStopsIt)
{
    // A branch of its own without any dish, so the check before the prompt passes and the prompt
    // does appear.
    session().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, ProductType)"
                      " VALUES ('C5', '03', '汤类', '', 'DISH_PRODUCT'),"
                      " ('C6', '0301', '炖汤', 'C5', 'DISH_PRODUCT')");
    bool prompted = false;
    WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
        WhenShown<TfmDeletePrompt>(
            [&](TfmDeletePrompt* prompt) {
                prompted = true;
                // The insert falls between the two checks: after the one that let the prompt open
                // and before the one made when OK is clicked. The dish goes into the child
                // category C6, so the second check has to cover the whole branch.
                session().Execute(
                    "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                    " IsDelete) VALUES ('P7', '0007', '老鸭汤', 'DISH_PRODUCT', 'C6', 0)");
                QTest::mouseClick(prompt->btnOk, Qt::LeftButton);
            },
            w);
        clickItem(w->treeCategory, findCategory(w->treeCategory, "03 "));
        QTest::mouseClick(w->btnDeleteCategory, Qt::LeftButton);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmProductTreeView::LoadCategory("DINING");
    EXPECT_TRUE(prompted);
    // The refusal inside the transaction gives the same message as the early one, naming the
    // category that was to be deleted.
    EXPECT_EQ(messages, QStringList{TfmProductTreeView::CategoryHoldsProductsMessage("汤类")});
    EXPECT_EQ(scale("SELECT COUNT(*) FROM ProductCategory WHERE IsDelete = 0"
                    " AND CategoryID IN ('C5', 'C6')"),
              "2");
    // The child must still hang under its parent; a delete undone only in part could leave it live
    // but detached.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM ProductCategory WHERE CategoryID = 'C6' AND"
                    " ParentID = 'C5'"),
              "1");
    EXPECT_EQ(scale("SELECT CategoryID FROM Product WHERE ProductID = 'P7'"), "C6");
}

// The parent comes from the category selected in the tree, here 凉菜, and the new category must be
// the current item once its window has closed.
TEST_P(ProductHubTest, ANewCategoryIsSelectedInTheTree)
{
    QString selected;
    WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
        clickItem(w->treeCategory, findCategory(w->treeCategory, "02"));
        // Armed before the button is clicked, because the click opens the category window and the
        // steps run inside it.
        WhenShown<TfmProductCategory>([&](TfmProductCategory* c) {
            c->activateWindow();
            // Setting the focus takes effect only in the active window, so activation is waited
            // for first.
            EXPECT_TRUE(QTest::qWaitForWindowActive(c));
            c->cxTextName->setFocus();
            QTest::keyClicks(c->cxTextName, "Salad");
            QTest::mouseClick(c->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnNewCategory, Qt::LeftButton);
        // Read as soon as the click returns; by then the category has been saved and the tree has
        // moved to it.
        selected = w->treeCategory->currentItem()->text(0);
        // The menu report needs the report viewer, which this program lacks.
        QTest::mouseClick(w->btnPrintMenu, Qt::LeftButton);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmProductTreeView::LoadCategory("DINING");
    // The code follows the longest, then highest code of the kind.
    EXPECT_EQ(selected, "010102 - Salad");
    EXPECT_EQ(scale("SELECT ParentID FROM ProductCategory WHERE Name = 'Salad'"), "C4");
    EXPECT_EQ(messages, QStringList{"\"打印菜单\"暂未提供。"});
}

// Every dish of a "保存并新增" run is listed as soon as it is saved, the
// first one included.
TEST_P(ProductHubTest, EachDishSavedInARunOfNewDishesIsListedAtOnce)
{
    QStringList afterFirst;
    QStringList afterBoth;
    WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
        clickItem(w->treeCategory, findCategory(w->treeCategory, "02"));
        WhenShown<TfmProduct>([&](TfmProduct* p) {
            p->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(p));
            TypeText(p->cxTextName, "凉拌木耳");
            QTest::mouseClick(p->btnSaveNew, Qt::LeftButton);
            // The product window is still open here, so reaching two rows shows that the list is
            // updated on each save and not only when the window closes. The wait keeps events
            // running so that the update can arrive.
            EXPECT_TRUE(QTest::qWaitFor([&] { return listed(w).size() == 2; }, 60000));
            afterFirst = listed(w);
            // The same window goes on with the next dish after btnSaveNew, so only a new name is
            // needed before btnSave ends the run.
            TypeText(p->cxTextName, "皮蛋豆腐");
            QTest::mouseClick(p->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnNewProduct, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(w).size() == 3; }, 60000));
        // Nothing is listed twice, even once every message has arrived.
        QCoreApplication::processEvents();
        afterBoth = listed(w);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmProductTreeView::LoadCategory("DINING");
    // The new dishes take the next codes, 0004 and 0005, and land in the selected category.
    // Without a price or discount they read ¥0.00 and 未设置.
    EXPECT_EQ(afterFirst,
              (QStringList{"0003|拍黄瓜|¥1,234.50|未设置|否", "0004|凉拌木耳|¥0.00|未设置|否"}));
    EXPECT_EQ(afterBoth,
              (QStringList{"0003|拍黄瓜|¥1,234.50|未设置|否", "0004|凉拌木耳|¥0.00|未设置|否",
                           "0005|皮蛋豆腐|¥0.00|未设置|否"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Runs the tests above once for each engine that the macro supplies; TEST_P by itself only defines
// them.
QM_INSTANTIATE_BOOK_TESTS(ProductHubTest);
