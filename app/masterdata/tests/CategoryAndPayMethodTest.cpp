// The product category editor and the payment methods on a book of each
// engine, driven as the back office drives them.
#include "ClickCheckBox.h"
#include "ConsoleListener.h"
#include "ListBook.h"
#include "ListPage.h"
#include "PayMethod.h"
#include "ProductCategory.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmList.h"
#include "qmLookupTreeView.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A timeout is recorded as a failure without stopping the caller. The window has to be active
// because keystrokes and focus changes reach a box reliably only then.
void activate(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Reads the hint a refused save left on the control. When ControlItem returns null the result is
// an empty string, so a missing hint shows up as a failed comparison and not as a crash.
QString hintOf(TqmEntityForm* form, QWidget* control)
{
    const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
    return item ? item->HintText : QString();
}

// A parent chosen by typing into the tree's box.
void chooseParent(TqmLookupTreeView* tree, const QString& typed)
{
    // The box is emptied first so that the typed code or name is the whole text and does not
    // continue the previous parent's.
    ReplaceText(tree->LineEdit(), QString());
    TypeText(tree->LineEdit(), typed);
    // Typing picked the first candidate; a tap beside the list closes it.
    if (tree->IsPopupVisible())
        QTest::mouseClick(tree->window(), Qt::LeftButton, {}, QPoint(2, 2));
}

class CategoryAndPayMethodTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this one has to stop
        // by itself before it touches files or the session.
        if (IsSkipped())
            return;
        const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/List/";
        for (const char* name : {"PayMethodList.xml", "ListSetting.xml"}) {
            const QString target =
                QDir(programParent.path()).filePath("Setting/List/" + QString(name));
            // QFile::copy refuses to overwrite, so a target already there has to go first. The
            // result of the removal is ignored because there may be nothing to remove.
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(shipped + name, target)) << name;
        }
        LogInAdministrator();
        // 热菜 > 川菜 > 宫保 in the dish tree; 肉类 among the raw materials.
        session().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID,"
                          " ProductType) VALUES"
                          " ('C1', '0001', '热菜', '', 'DISH_PRODUCT'),"
                          " ('C2', '0002', '川菜', 'C1', 'DISH_PRODUCT'),"
                          " ('C3', '0003', '宫保', 'C2', 'DISH_PRODUCT'),"
                          " ('R1', '0007', '肉类', '', 'RAW_PRODUCT')");
    }

    // The tests join several columns with '|' in SQL and compare one string. A NULL in any joined
    // column makes the whole result NULL, so such a comparison also fails when a column was left
    // unset.
    QString scale(const QString& sql) { return VarToString(session().ExecQueryScale(sql)); }
};

} // namespace

TEST_P(CategoryAndPayMethodTest, ANewCategoryStartsUnderTheChosenOneAndItsCodeIsUniqueInItsKind)
{
    // Created before the save, since it counts only the messages that arrive while it listens.
    TConsoleListener console;
    ASSERT_TRUE(console.Listening());
    QString title;
    QString parent;
    QString code;
    QString clash;
    // Registered before NewEntity opens the window. The handler runs while that call is still
    // waiting, so it can fill these locals by reference and they are checked after the call
    // returns.
    WhenShown<TfmProductCategory>([&](TfmProductCategory* w) {
        activate(w);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductCategory.png")));
        title = w->lblTitle->text();
        parent = w->qmTreeParent->KeyFieldValue();
        code = w->cxTextCode->text();
        TypeText(w->cxTextName, "凉菜");
        // Another dish category's code is taken; a raw-material one's is not.
        ReplaceText(w->cxTextCode, "0002");
        // This save is refused and the window stays open, which lets the same handler correct the
        // code and save again.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        clash = hintOf(w, w->cxTextCode);
        ReplaceText(w->cxTextCode, "0007");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList params{"CategoryID=C1", "ProductType=DISH_PRODUCT"};
    const QString id = TqmEntityForm::NewEntity<TfmProductCategory>(&params);
    EXPECT_EQ(title, "新增菜品类别");
    EXPECT_EQ(parent, "C1");
    // The dish codes run to 0003, so 0004 is proposed. The raw material's 0007 does not count;
    // otherwise the proposal would be 0008.
    EXPECT_EQ(code, "0004");
    EXPECT_EQ(clash, "编号重复，已有 编号:0002");
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(scale("SELECT Code || '|' || Name || '|' || ParentID || '|' || ProductType"
                    " FROM ProductCategory WHERE CategoryID = '" +
                    id + "'"),
              "0007|凉菜|C1|DISH_PRODUCT");
    // Save was clicked twice, but only the one that went through tells the console to drop its
    // caches.
    EXPECT_EQ(console.Clears(), 1);
}

TEST_P(CategoryAndPayMethodTest, ACategoryTakesNeitherItselfNorItsGrandchildAsParent)
{
    QStringList hints;
    WhenShown<TfmProductCategory>([&](TfmProductCategory* w) {
        activate(w);
        EXPECT_EQ(w->lblTitle->text(), "编辑菜品类别");
        // C3 is two levels below C1, through C2, so the check has to follow the whole chain and
        // not only the direct children.
        chooseParent(w->qmTreeParent, "0003");
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), "C3");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << hintOf(w, w->qmTreeParent);
        chooseParent(w->qmTreeParent, "0001");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << hintOf(w, w->qmTreeParent);
        // "【无】" puts it at the top.
        chooseParent(w->qmTreeParent, "【无】");
        // The entry for no parent has the text NULL as its key, while the saved ParentID is
        // expected to read back empty. The save must not store the key as it stands.
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), "NULL");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    // True although two saves were refused: the result reflects the last one, which went through.
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmProductCategory>("C1"));
    EXPECT_EQ(hints, (QStringList{"不能选择子类别为上级类别!", "不能选择自己为上级部门!"}));
    EXPECT_EQ(scale("SELECT ParentID FROM ProductCategory WHERE CategoryID = 'C1'"), "");
}

TEST_P(CategoryAndPayMethodTest, TheBuiltInPayMethodsAreNeitherEditedNorDeleted)
{
    TfmPayMethodList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->resize(900, 500);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_TRUE(SaveScreenshot(*list, QStringLiteral("PayMethodList.png")));
    TqmListPage* page = list->ListPage();
    QTableView* grid = page->List()->ListGrid();
    ASSERT_GE(grid->model()->rowCount(), 1);
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the grid
    // around it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::mouseClick(page->btnEdit, Qt::LeftButton);
    QTest::mouseClick(page->btnDelete, Qt::LeftButton);
    // Each button answers with its own message, in the order clicked, and no editor or delete
    // prompt is handled here.
    EXPECT_EQ(messages, (QStringList{TfmPayMethodList::SysEditMessage(),
                                     TfmPayMethodList::SysDeleteMessage()}));
    // The row is still there under its name, and IsDelete 0 shows that it was not moved to the
    // recycle bin either.
    EXPECT_EQ(scale("SELECT Name || '|' || IsDelete FROM PayMethod WHERE PayMethodID = '_CASE'"),
              "现金|0");
    delete list;
}

TEST_P(CategoryAndPayMethodTest, APayMethodForDiscountableDishesOnlyHasAFaceValue)
{
    QStringList states;
    QString clash;
    WhenShown<TfmPayMethod>([&](TfmPayMethod* w) {
        activate(w);
        EXPECT_EQ(w->lblTitle->text(), "新增支付方式");
        // Records tick and lock together, such as "ticked,locked", so one list shows how the face
        // value box follows the other one.
        const auto state = [&] {
            states << QString("%1%2").arg(w->cxCheckFaceAmout->isChecked() ? "ticked" : "clear",
                                          w->cxCheckFaceAmout->isEnabled() ? "" : ",locked");
        };
        ClickCheckBox(w->cxCheckOnlyDish);
        state();
        // Unticking releases the face value box but leaves it ticked, hence "ticked" and not
        // "clear" as the second state.
        ClickCheckBox(w->cxCheckOnlyDish);
        state();
        TypeText(w->cxTextName, "代金券");
        ReplaceText(w->cxTextCode, "01");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        clash = hintOf(w, w->cxTextCode);
        ReplaceText(w->cxTextCode, "05");
        // The two clicks above left this box clear, so it is ticked again to be saved as
        // IsOnlyDish 1, with IsFaceAmout 1 following from it.
        ClickCheckBox(w->cxCheckOnlyDish);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QString id = TqmEntityForm::NewEntity<TfmPayMethod>();
    EXPECT_EQ(states, (QStringList{"ticked,locked", "ticked"}));
    EXPECT_EQ(clash, "编号重复，已有 编号:01");
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // The last 0 is IsSys: a method added through the window is not a built-in one.
    EXPECT_EQ(scale("SELECT Code || '|' || Name || '|' || IsFaceAmout || '|' || IsOnlyDish"
                    " || '|' || IsSys FROM PayMethod WHERE Name = '代金券'"),
              "05|代金券|1|1|0");
}

// The TEST_P bodies run only through this instantiation.
QM_INSTANTIATE_BOOK_TESTS(CategoryAndPayMethodTest);
