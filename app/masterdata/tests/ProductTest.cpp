// The dish and product editor on a book of each engine, driven as the
// back office drives it: its boxes, its grids' cells and its buttons.
#include "Product.h"
#include "ClickCheckBox.h"
#include "CommonFunc.h"
#include "ConsoleListener.h"
#include "ListBook.h"
#include "ProductLines.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmClosePrompt.h"
#include "qmDataChangeMonitor.h"
#include "qmLookupComboBox.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// The window takes the keyboard, as the one a user works in.
void activate(QWidget* window)
{
    // An active window returns at once, so helpers can call this before every step without waiting
    // again.
    if (QApplication::activeWindow() == window)
        return;
    window->activateWindow();
    // Activation is only a request to the window system, so the wait is what makes the next key
    // land here. A timeout is recorded as a failure but does not stop the caller.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Where the window's keys go now.
QWidget* focused(QWidget* inWindow)
{
    // The window is asked for its own focus widget, so the answer is its child that holds the
    // focus, such as an open cell editor or the grid itself when no editor is open.
    activate(inWindow->window());
    return inWindow->window()->focusWidget();
}

// Enter on the open editor; the view takes its text once the key is done.
void pressEnter(QWidget* inWindow)
{
    QTest::keyClick(focused(inWindow), Qt::Key_Return);
    // The cell's text is taken by queued work, not inside the key press. Without this turn of the
    // event loop a cell read straight afterwards could still show its old text.
    QCoreApplication::processEvents();
}

// A cell typed over as a user does: the cell, F2, the text, Enter.
void typeIntoCell(QTableView* grid, int row, int column, const QString& text)
{
    activate(grid->window());
    grid->setFocus();
    // F2 edits the current cell, so the index has to be set before the key is sent.
    grid->setCurrentIndex(grid->model()->index(row, column));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = focused(grid);
    // Focus still on the grid means no editor opened. The ASSERT leaves this helper only; the test
    // that called it runs on with the failure recorded.
    ASSERT_NE(editor, grid);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // All the old text is selected first, so the typing replaces it instead of adding to it.
        line->selectAll();
        // The first character decides for the whole text: a Chinese character has no key to click
        // and goes through TypeText. The text must not be empty, since at(0) needs a character.
        if (text.at(0).unicode() > 0x7f)
            TypeText(line, text);
        else
            QTest::keyClicks(line, text);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) {
        spin->selectAll();
        QTest::keyClicks(spin, text);
    }
    // Enter is sent back through the grid's window, where the editor still holds the focus, and
    // that closes the edit.
    pressEnter(grid);
}

// A new line, its product found by what is typed into the list that drops
// down, Enter on the candidate and Enter on the line.
void addLineAndPick(QPushButton* add, const QString& typed)
{
    // The click adds the line and leaves the focus in the look-up's line edit, so the combo box is
    // found as the parent of the focused widget.
    QTest::mouseClick(add, Qt::LeftButton);
    auto* pick = qobject_cast<TqmLookupComboBox*>(focused(add)->parentWidget());
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(pick->IsPopupVisible());
    QTest::keyClicks(pick->LineEdit(), typed);
    // This Enter takes the candidate in the list; the one below ends the edit of the line itself.
    QTest::keyClick(pick->LineEdit(), Qt::Key_Return);
    pressEnter(add);
}

// The new dish 鸡丁 at 20 with a recipe line: the material found by what is
// typed, at the quantity; its recipe grid.
QTableView* newDishWithRecipeLine(TfmProduct* w, const QString& material, const QString& quantity)
{
    activate(w);
    TypeText(w->cxTextName, "鸡丁");
    ReplaceText(w->cxCurrencyRetailPrice, "20");
    ClickCheckBox(w->cxCheckBOM);
    // The recipe page comes to the front before its button and grid are used, since clicks and
    // cell editors need them on screen.
    w->pageControl->setCurrentWidget(w->tabBOM);
    addLineAndPick(w->btnAddBOM, material);
    // Row 0 is the line just added, as a new dish starts with no recipe lines.
    typeIntoCell(w->gridBOM, 0, TProductRecipeLines::colQuantity, quantity);
    return w->gridBOM;
}

// A check-box cell: the cell, then the space bar.
void toggleCell(QTableView* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->setFocus();
    // visualRect() answers in viewport coordinates, so the click goes to the viewport; sent to the
    // grid it would be off by the headers. The click makes the cell current, and the space bar
    // then flips its box.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    QTest::keyClick(grid->viewport(), Qt::Key_Space);
}

// Reads what the cell shows, formatting included: a price of 5 reads "5.00" here, while rows()
// gives the stored value as "5".
QString cellText(QTableView* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

// A control without a hint gives an empty string, so a missing refusal shows up as a failed
// comparison and not as a null pointer.
QString hintOf(TqmEntityForm* form, QWidget* control)
{
    const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
    return item ? item->HintText : QString();
}

// Looks in two steps, the grid's item and then the cell's, and either may be absent. The row and
// column are those of the model, as in cellText().
QString cellHintOf(TqmEntityForm* form, QTableView* grid, int row, int column)
{
    const TqmValidateHintGridItem* item = form->ValidateHint()->GridItem(grid);
    const TqmValidateHintGridCellItem* cell = item ? item->Cell(row, column) : nullptr;
    return cell ? cell->HintText : QString();
}

// Each test puts its rows into the book by SQL, opens the window through NewEntity or LoadEntity,
// and reads the tables back with rows() and scale(). The helpers build unit IDs from the product
// ID, and the expected rows rely on that.
class ProductTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        // A skip raised in the base SetUp only returns from the base, so it is checked here before
        // the log-in and the inserts touch the book.
        if (IsSkipped())
            return;
        // The product windows need "_SETTING_PRODUCT": an administrator holds it.
        LogInAdministrator();
        // Code 01 stands twice on purpose, once for a dish category and once for a raw material
        // category. Tests refer to these rows by ID: C1, C2 and R1.
        session().Execute(
            "INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType) VALUES "
            "('C1', '01', '热菜', 'DISH_PRODUCT'), ('C2', '02', '酒水', 'DISH_PRODUCT'), "
            "('R1', '01', '肉类', 'RAW_PRODUCT')");
    }

    // A product of one unit.
    void addProduct(const QString& id, const QString& code, const QString& name,
                    const QString& type, const QString& category, const QString& price,
                    const QString& unit, int isDelete = 0)
    {
        // The single unit is both the usual and the smallest one, and its ID is the product's with
        // a U added: R1M gets R1MU. No short code is stored. isDelete 1 makes a recycled product.
        session().Execute(
            "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID, RetailPrice,"
            " DefaultUnitID, MinUnitID, IsDelete) VALUES (:ID, :Code, :Name, :Type, :Cat,"
            " :Price, :Unit, :Unit, :Del)",
            TqmParameters()
                .Add("ID", id)
                .Add("Code", code)
                .Add("Name", name)
                .Add("Type", type)
                .Add("Cat", category)
                .Add("Price", price.toDouble())
                .Add("Unit", id + "U")
                .Add("Del", isDelete));
        // The unit repeats the product's price and has factor 1, which the smallest unit must
        // have.
        session().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
                          " RetailPrice, OrderNo) VALUES (:U, :ID, :Name, 1, 1, 1, :Price, 1)",
                          TqmParameters()
                              .Add("U", id + "U")
                              .Add("ID", id)
                              .Add("Name", unit)
                              .Add("Price", price.toDouble()));
    }

    // 啤酒 in 瓶 (smallest, 5) and 箱 (usual, 24 瓶, 60).
    void addBeer(const QString& id, const QString& code)
    {
        // The header carries the price of the usual unit, the box at 60. For B1 the box is unit
        // B1X and the bottle B1B, and the name ends in the code, as in 啤酒0001.
        session().Execute(
            "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID, RetailPrice,"
            " IsMultilUnit, DefaultUnitID, MinUnitID) VALUES (:ID, :Code, :Name,"
            " 'DISH_PRODUCT', 'C2', 60, 1, :Box, :Bottle)",
            TqmParameters()
                .Add("ID", id)
                .Add("Code", code)
                .Add("Name", "啤酒" + code)
                .Add("Box", id + "X")
                .Add("Bottle", id + "B"));
        // Factors count in the smallest unit: the bottle is 1 and the box 24.
        session().Execute(
            "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault,"
            " RetailPrice, OrderNo) VALUES"
            " (:Bottle, :ID, '瓶', 1, 1, 0, 5, 1), (:Box, :ID, '箱', 24, 0, 1, 60, 2)",
            TqmParameters().Add("ID", id).Add("Box", id + "X").Add("Bottle", id + "B"));
    }

    // Gives a single value as text, so a flag is compared with "1" whatever type the engine
    // returns.
    QString scale(const QString& sql, const TqmParameters& params = TqmParameters())
    {
        return VarToString(session().ExecQueryScale(sql, params));
    }
    // The rows of a statement, columns joined by "|" and rows by ";".
    QString rows(const QString& sql)
    {
        // A statement without rows gives an empty string. The order is the statement's own, so
        // tests expecting several rows sort them with ORDER BY.
        TqmDataSetPtr ds = session().ExecQuery(sql);
        QStringList out;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList cells;
            for (int c = 0; c < ds->FieldCount(); ++c) {
                // Numbers as plain decimals, however the engine hands them.
                const QVariant v = ds->Value(c);
                // Some values may arrive as text such as "60.00" and have to read like the rest.
                // The pattern demands a decimal point, so a code like "0001" does not match and
                // keeps its leading zeros.
                static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
                // The type is checked before the text: currency and double values go through
                // TqmCurrency, so 60 reads "60" from either.
                if (v.typeId() == qMetaTypeId<TqmCurrency>())
                    cells << v.value<TqmCurrency>().ToString();
                else if (v.typeId() == QMetaType::Double)
                    cells << TqmCurrency::FromDouble(v.toDouble()).ToString();
                else if (decimal.match(v.toString()).hasMatch())
                    cells << VarToCurrency(v).ToString();
                else
                    cells << v.toString();
            }
            out << cells.join('|');
        }
        return out.join(';');
    }
    // The start values for NewEntity, as Name=Value strings: the kind of product and the category
    // the new one begins in.
    static QStringList params(const QString& kind, const QString& category)
    {
        return {"ProductType=" + kind, "CategoryID=" + category};
    }
};

} // namespace

TEST_P(ProductTest, AMultiUnitDishTakesItsUsualUnitsPriceAndRefusesBadUnits)
{
    QString headerUnit;
    QString headerPrice;
    QStringList hints;
    QStringList factorTyped;
    // The steps are registered before NewEntity opens the window further down, and run while it is
    // open. They fill the locals above, which are checked once NewEntity has returned.
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("Product.png")));
        TypeText(w->cxTextName, "啤酒");
        // The box is emptied first because TypeText adds at the cursor and does not replace what
        // is there.
        ReplaceText(w->cxTextUnit, "");
        TypeText(w->cxTextUnit, "瓶");
        ReplaceText(w->cxCurrencyRetailPrice, "5");
        ClickCheckBox(w->cxCheckMultilUnit);
        // With several units the header's unit is taken from the grid, so its box is locked.
        EXPECT_FALSE(w->cxTextUnit->isEnabled());
        EXPECT_EQ(w->pageControl->currentWidget(), w->tabProduct);
        w->pageControl->setCurrentWidget(w->tabUnit);
        QTableView* grid = w->gridUnit;
        // Ticking the box turned the header into the first unit line, with its name 瓶 and its
        // price of 5.
        ASSERT_EQ(grid->model()->rowCount(), 1);
        EXPECT_EQ(cellText(grid, 0, TProductUnitLines::colName), "瓶");
        EXPECT_EQ(cellText(grid, 0, TProductUnitLines::colRetailPrice), "5.00");

        // A second row named 瓶 is refused on that row.
        QTest::mouseClick(w->btnAddUnit, Qt::LeftButton);
        ASSERT_EQ(grid->model()->rowCount(), 2);
        EXPECT_EQ(cellText(grid, 1, TProductUnitLines::colNo), "2");
        EXPECT_EQ(cellText(grid, 1, TProductUnitLines::colFactor), "1");
        // The new row opens with the editor on its name, so the text goes to whatever has the
        // focus.
        TypeText(focused(w), "瓶");
        pressEnter(w);
        // A factor is whole: "2,5" is none, said in a tip as Enter takes
        // nothing, and the cell keeps its 1; at the "5" of "3.5" the tip says
        // the box takes whole numbers, and 3 is taken. Neither becomes 25 or
        // 35.
        QToolTip::hideText();
        // The old tip was hidden just before, so a tip read now can only come from this typing.
        typeIntoCell(grid, 1, TProductUnitLines::colFactor, "2,5");
        factorTyped << cellText(grid, 1, TProductUnitLines::colFactor) + "|" +
                           (QToolTip::isVisible() ? QToolTip::text() : QString());
        // Refused text may leave the editor open. Esc closes it so that the next F2 starts afresh;
        // the check on the parent keeps Esc from reaching any other widget, where it could close
        // the window.
        if (QWidget* editor = focused(grid); editor && editor->parentWidget() == grid->viewport())
            QTest::keyClick(editor, Qt::Key_Escape);
        QToolTip::hideText();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(1, TProductUnitLines::colFactor));
        QTest::keyClick(grid, Qt::Key_F2);
        ASSERT_NE(focused(grid), grid);
        // Typed here without typeIntoCell(), because the tip has to be read between the last key
        // and Enter.
        QTest::keyClicks(focused(grid), "3.5");
        const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        pressEnter(grid);
        factorTyped << cellText(grid, 1, TProductUnitLines::colFactor) + "|" + tip;
        typeIntoCell(grid, 1, TProductUnitLines::colFactor, "24");
        typeIntoCell(grid, 1, TProductUnitLines::colRetailPrice, "60");
        // Row 1 becomes the usual unit: the header takes its price of 60, and the unit still reads
        // 瓶 because both rows have that name so far.
        toggleCell(grid, 1, TProductUnitLines::colIsDefault);
        EXPECT_EQ(w->cxTextUnit->text(), "瓶");
        EXPECT_EQ(w->cxCurrencyRetailPrice->text(), "60.00");
        // The save is refused and the window stays open, so the hint can be read and the same
        // window corrected.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << cellHintOf(w, grid, 1, TProductUnitLines::colName);

        // A smallest unit of 12 is refused on its factor.
        typeIntoCell(grid, 1, TProductUnitLines::colName, "箱");
        // The name is put right in the step before, so the factor of 12 on the smallest unit is
        // the only fault left for this save to refuse.
        typeIntoCell(grid, 0, TProductUnitLines::colFactor, "12");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << cellHintOf(w, grid, 0, TProductUnitLines::colFactor);
        EXPECT_EQ(w->pageControl->currentWidget(), w->tabUnit);

        // Ticking the usual box mirrors the row into the header.
        typeIntoCell(grid, 0, TProductUnitLines::colFactor, "1");
        // Row 1 is already the usual unit, so the tick first moves to row 0; toggling row 1 alone
        // would take its tick away.
        toggleCell(grid, 0, TProductUnitLines::colIsDefault);
        toggleCell(grid, 1, TProductUnitLines::colIsDefault);
        headerUnit = w->cxTextUnit->text();
        headerPrice = w->cxCurrencyRetailPrice->text();
        // Unticking the smallest unit's own box leaves it the smallest.
        toggleCell(grid, 0, TProductUnitLines::colIsMin);
        EXPECT_EQ(grid->model()->index(0, TProductUnitLines::colIsMin).data(Qt::CheckStateRole),
                  Qt::Checked);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C2");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(hints, (QStringList{"记录单位名称重复!", "最小计量单位的换算值必须为1!"}));
    EXPECT_EQ(factorTyped,
              (QStringList{"1|" + NotAFigureMessage("2,5"), "3|" + FigureDigitsMessage(9, 0)}));
    EXPECT_EQ(headerUnit, "箱");
    EXPECT_EQ(headerPrice, "60.00");
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // The dish is the first in the book, hence code 0001. Its price is the box's 60, not the 5
    // typed at the start, and PJ is made from the initials of 啤酒.
    EXPECT_EQ(rows("SELECT P.Code, P.CategoryID, P.RetailPrice, D.Name, M.Name, P.ShortCode"
                   " FROM Product P JOIN Unit D ON D.UnitID = P.DefaultUnitID"
                   " JOIN Unit M ON M.UnitID = P.MinUnitID"),
              "0001|C2|60|箱|瓶|PJ");
    EXPECT_EQ(rows("SELECT OrderNo, Name, Factor, IsMin, IsDefault, RetailPrice FROM Unit"
                   " ORDER BY OrderNo"),
              "1|瓶|1|1|0|5;2|箱|24|0|1|60");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(ProductTest, ARawMaterialStartsInItsCategoryAndItsCodeIsUniqueInItsKind)
{
    // One product of each kind: a dish with code 0005 and a recycled raw material with 0007. The
    // code offered and the clash below both depend on the recycled one still counting.
    addProduct("D5", "0005", "红烧肉", "DISH_PRODUCT", "C1", "38", "份");
    addProduct("R7", "0007", "五花肉", "RAW_PRODUCT", "R1", "0", "斤", 1);
    QString category;
    QString unit;
    QString code;
    bool stockLocked = false;
    bool packageHidden = false;
    QString clash;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductRaw.png")));
        category = VarToString(w->qmLookupCategory->EditValue());
        unit = w->cxTextUnit->text();
        code = w->cxTextCode->text();
        stockLocked = w->cxCheckStockControl->isChecked() && !w->cxCheckStockControl->isEnabled();
        // isHidden() is true only for a widget that was itself hidden. isVisible() would also be
        // false for a box whose page is merely not in front.
        packageHidden = w->cxCheckPackage->isHidden() &&
                        !w->pageControl->isTabVisible(w->pageControl->indexOf(w->tabPackage));
        EXPECT_EQ(w->lblCode->text(), "原料编号:");
        EXPECT_EQ(w->cxCheckDelete->text(), "是否停用");
        TypeText(w->cxTextName, "里脊");
        // Another raw material's code, though recycled, is taken.
        ReplaceText(w->cxTextCode, "0007");
        // The window stays open on the clash, so the hint can be read before the next code is
        // tried.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        clash = hintOf(w, w->cxTextCode);
        // A dish's code is not.
        ReplaceText(w->cxTextCode, "0005");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("RAW_PRODUCT", "R1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(category, "R1");
    EXPECT_EQ(unit, "斤");
    // One past 0007: the recycled material counts when the next code is chosen.
    EXPECT_EQ(code, "0008");
    EXPECT_TRUE(stockLocked);
    EXPECT_TRUE(packageHidden);
    EXPECT_EQ(clash, "编号重复，已有 编号:0007");
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // The material was saved with 0005 although a dish has that code, since a code need only be
    // unique within its kind.
    EXPECT_EQ(rows("SELECT P.Code, P.ProductType, P.IsStockControl, U.Name FROM Product P"
                   " JOIN Unit U ON U.UnitID = P.DefaultUnitID WHERE P.Name = '里脊'"),
              "0005|RAW_PRODUCT|1|斤");
}

TEST_P(ProductTest, TheShortCodeFollowsTheNameUntilTypedByHand)
{
    QStringList codes;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        TypeText(w->cxTextName, "包房费");
        codes << w->cxTextShortCode->text();
        ReplaceText(w->cxTextName, "");
        TypeText(w->cxTextName, "茶位费");
        codes << w->cxTextShortCode->text();
        ReplaceText(w->cxTextName, "");
        TypeText(w->cxTextName, "宫保鸡丁");
        codes << w->cxTextShortCode->text();
        // A short code typed by hand ends the link to the name: 宫保虾球 would give GBXQ, but GB
        // stays.
        ReplaceText(w->cxTextShortCode, "GB");
        ReplaceText(w->cxTextName, "");
        TypeText(w->cxTextName, "宫保虾球");
        codes << w->cxTextShortCode->text();
        // The handler must be in place before close(), which asks about the unsaved edits and
        // would otherwise wait for an answer.
        WhenShown<TfmClosePrompt>(
            [](TfmClosePrompt* prompt) { QTest::mouseClick(prompt->cxBtnClose, Qt::LeftButton); });
        w->close();
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    TqmEntityForm::NewEntity<TfmProduct>(&p);
    // The first two names give their initials BFF and CWF behind a prefix, "_GD" and "_"; the
    // third gives plain initials.
    EXPECT_EQ(codes, (QStringList{"_GDBFF", "_CWF", "GBJD", "GB"}));
}

TEST_P(ProductTest, SwitchedToOneUnitADishKeepsItsUsualUnitUnlessStockWasPosted)
{
    addBeer("B1", "0001");
    addBeer("B2", "0002");
    // A bill names the bottle of the first beer; the second was received.
    session().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID)"
                      " VALUES ('L1', 'X1', 'B1', 'B1B')");
    session().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)"
                      " VALUES ('S1', 'B2', 48, 2.5)");
    // Runs the same steps on either beer: opens it, unticks several units and saves. Whether the
    // window is still showing after the save tells acceptance from refusal.
    const auto switchOff = [&](const QString& id) {
        WhenShown<TfmProduct>([&](TfmProduct* w) {
            activate(w);
            EXPECT_EQ(w->lblTitle->text(), "编辑菜品");
            // The header shows the usual unit, the box, not the smallest.
            EXPECT_EQ(w->cxTextUnit->text(), "箱");
            EXPECT_EQ(w->gridUnit->model()->rowCount(), 2);
            ClickCheckBox(w->cxCheckMultilUnit);
            EXPECT_TRUE(w->cxTextUnit->isEnabled());
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            // LoadEntity returns only when the window has closed, so a refused window has to be
            // closed by hand, through the prompt about its unsaved edits.
            if (w->isVisible()) {
                // Refused: the edits stay for the user.
                EXPECT_FALSE(w->cxCheckMultilUnit->isChecked());
                WhenShown<TfmClosePrompt>([](TfmClosePrompt* prompt) {
                    QTest::mouseClick(prompt->cxBtnClose, Qt::LeftButton);
                });
                QTest::mouseClick(w->btnClose, Qt::LeftButton);
            }
        });
        TqmEntityForm::LoadEntity<TfmProduct>(id);
    };

    switchOff("B1");
    // The bottle is marked deleted and not removed, so the bill line that names it still finds its
    // unit. The box is now the only unit, so it becomes the smallest and its factor drops from 24
    // to 1.
    EXPECT_EQ(rows("SELECT UnitID, Name, Factor, IsMin, IsDefault, IsDelete FROM Unit"
                   " WHERE ProductID = 'B1' ORDER BY UnitID"),
              "B1B|瓶|1|1|0|1;B1X|箱|1|1|1|0");
    EXPECT_EQ(rows("SELECT IsMultilUnit, DefaultUnitID, MinUnitID, RetailPrice FROM Product"
                   " WHERE ProductID = 'B1'"),
              "0|B1X|B1X|60");
    // Also needed by the next part, which counts on finding exactly one message.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    switchOff("B2");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains("已有库存业务")) << messages.at(0).toStdString();
    // Nothing of the refused save was written: both units keep their factors and flags.
    EXPECT_EQ(rows("SELECT UnitID, Factor, IsMin, IsDefault, IsDelete FROM Unit"
                   " WHERE ProductID = 'B2' ORDER BY UnitID"),
              "B2B|1|1|0|0;B2X|24|0|1|0");
    EXPECT_EQ(scale("SELECT IsMultilUnit FROM Product WHERE ProductID = 'B2'"), "1");
}

// "12,5" typed key by key into a price is no price: it stays as typed and the
// save says so, where the box used to drop the comma and save 125. A figure
// in groups of thousands is a price.
TEST_P(ProductTest, APriceTypedWithACommaIsRefusedInWordsAndNothingIsSaved)
{
    QStringList hints;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        TypeText(w->cxTextName, "红烧肉");
        // Both price boxes go through the same steps, one after the other.
        for (QLineEdit* price : {w->cxCurrencyRetailPrice, w->cxCurrencyPurchasePrice}) {
            ReplaceText(price, "12,5");
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            EXPECT_TRUE(w->isVisible());
            const TqmValidateHintControlItem* hint = w->ValidateHint()->ControlItem(price);
            hints << price->text() + "|" + (hint ? hint->HintText : QString());
            // The refused figure is replaced by a good one, so that the next save stops at the
            // next box and not at this one again. The last save then finds both prices valid.
            ReplaceText(price, "1,250.5");
        }
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    const QString refused = "12,5|" + NotAFigureMessage("12,5");
    EXPECT_EQ(hints, (QStringList{refused, refused}));
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // The comma in "1,250.5" only groups thousands, so both prices are stored as 1250.5.
    EXPECT_EQ(rows("SELECT RetailPrice, PurchasePrice FROM Product WHERE Name = '红烧肉'"),
              "1250.5|1250.5");
}

// A tap on a price of 0 changes nothing, so Esc closes the new dish without
// asking; the 0 is chosen whole, and what a finger types next replaces it.
TEST_P(ProductTest, ATapOnAZeroPriceChangesNothingAndWhatIsTypedReplacesIt)
{
    QStringList seen;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        for (QLineEdit* price : {w->cxCurrencyRetailPrice, w->cxCurrencyPurchasePrice}) {
            QTest::mouseClick(price, Qt::LeftButton, {}, price->rect().center());
            QCoreApplication::processEvents();
            // Each entry holds the box's text, the part of it selected and whether the window
            // counts as changed. Events are processed first, so that whatever the click left
            // pending is done.
            seen << price->text() + "|" + price->selectedText() + "|" +
                        (w->DataChangeMonitor()->Changed() ? "changed" : "unchanged");
        }
        // The 0 is still selected from the last tap, so the result is "12" and not "120" or "012".
        QTest::keyClicks(w->cxCurrencyPurchasePrice, "12");
        seen << w->cxCurrencyPurchasePrice->text();
        w->cxCurrencyPurchasePrice->clear();
        // A click into the other box takes the focus away, and the emptied price goes back to 0.
        QTest::mouseClick(w->cxCurrencyRetailPrice, Qt::LeftButton);
        seen << w->cxCurrencyPurchasePrice->text();
        // The typing above may have marked the window as changed. The mark is cleared so that Esc
        // closes it without a prompt, for which no handler is set here.
        w->DataChangeMonitor()->SetChanged(false);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(seen, (QStringList{"0|0|unchanged", "0|0|unchanged", "12", "0"}));
}

TEST_P(ProductTest, ASetMealsLineFillsFromItsDishAndCountsItsAmount)
{
    addProduct("G1", "0001", "宫保鸡丁", "DISH_PRODUCT", "C1", "12", "份");
    QStringList line;
    QStringList after;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        TypeText(w->cxTextName, "商务套餐");
        // A price is kept to the cent it is shown to.
        ReplaceText(w->cxCurrencyRetailPrice, "88.005");
        ClickCheckBox(w->cxCheckPackage);
        // Ticking the set meal also ticks this box and locks stock control.
        EXPECT_TRUE(w->cxCheckDisplayAssemble->isChecked());
        EXPECT_FALSE(w->cxCheckStockControl->isEnabled());
        EXPECT_EQ(w->pageControl->currentWidget(), w->tabProduct);
        w->pageControl->setCurrentWidget(w->tabPackage);
        // The dish is found by the initials of 宫保鸡丁, typed in small letters.
        addLineAndPick(w->btnAddPackage, "gbjd");
        QTableView* grid = w->gridPackage;
        // The columns are read in the order of the expected list below. The quantity starts at 1,
        // so the amount equals the price, 12.00.
        for (int c : {TProductPackageLines::colProduct, TProductPackageLines::colUnit,
                      TProductPackageLines::colPrice, TProductPackageLines::colQuantity,
                      TProductPackageLines::colAmount, TProductPackageLines::colCategory})
            line << cellText(grid, 0, c);
        // A dish of one unit has no unit to choose.
        grid->setCurrentIndex(grid->model()->index(0, TProductPackageLines::colUnit));
        QTest::keyClick(grid, Qt::Key_F2);
        // The focus is still on the grid, so F2 opened no editor.
        EXPECT_EQ(focused(w), grid);
        // "1,5" is no quantity: the cell keeps what it had, not 15.
        typeIntoCell(grid, 0, TProductPackageLines::colQuantity, "1,5");
        if (QWidget* editor = focused(grid); editor && editor->parentWidget() == grid->viewport())
            QTest::keyClick(editor, Qt::Key_Escape);
        after << cellText(grid, 0, TProductPackageLines::colQuantity);
        // The amount follows the quantity: 12 × 2.5 = 30.00.
        typeIntoCell(grid, 0, TProductPackageLines::colQuantity, "2.5");
        after << cellText(grid, 0, TProductPackageLines::colAmount);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductPackage.png")));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(line, (QStringList{"0001-宫保鸡丁", "份", "12.00", "1.00", "12.00", "热菜"}));
    EXPECT_EQ(after, (QStringList{"1.00", "30.00"}));
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(rows("SELECT A.AssembleProductID, A.UnitID, A.IsNeeded, A.Price, A.Quantity,"
                   " A.Amount FROM ProductAssemble A"),
              "G1|G1U|1|12|2.5|30");
    EXPECT_EQ(
        scale("SELECT IsPackage FROM Product WHERE ProductID = :ID", TqmParameters().Add("ID", id)),
        "1");
    // Compared as currency, so the type the engine returns for the price does not matter.
    EXPECT_EQ(VarToCurrency(
                  session().ExecQueryScale("SELECT RetailPrice FROM Product WHERE ProductID = :ID",
                                           TqmParameters().Add("ID", id))),
              TqmCurrency::FromDouble(88.01));
}

TEST_P(ProductTest, TheUnitGridKeepsOneSmallestUnitAndItsNumbers)
{
    QStringList numbers;
    QStringList smallest;
    QString factor;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        ClickCheckBox(w->cxCheckMultilUnit);
        w->pageControl->setCurrentWidget(w->tabUnit);
        QTableView* grid = w->gridUnit;
        // Ticking several units gave the first row, so three more make four. Enter closes the name
        // editor that each new row opens.
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(w->btnAddUnit, Qt::LeftButton);
            pressEnter(w);
        }
        // The factor is set to 6 first, to show that becoming the smallest unit puts it back to 1.
        typeIntoCell(grid, 2, TProductUnitLines::colFactor, "6");
        toggleCell(grid, 2, TProductUnitLines::colIsMin);
        factor = cellText(grid, 2, TProductUnitLines::colFactor);
        // One flag for each row; only the third row may be ticked, so the first must have lost its
        // tick.
        for (int r = 0; r < 4; ++r)
            smallest
                << (grid->model()->index(r, TProductUnitLines::colIsMin).data(Qt::CheckStateRole) ==
                            Qt::Checked
                        ? "1"
                        : "0");
        // The delete button works on the current row. Taking out the second of four leaves 1, 3,
        // 4, which must be renumbered to 1, 2, 3.
        grid->setCurrentIndex(grid->model()->index(1, TProductUnitLines::colName));
        QTest::mouseClick(w->btnDeleteUnit, Qt::LeftButton);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            numbers << cellText(grid, r, TProductUnitLines::colNo);
        WhenShown<TfmClosePrompt>(
            [](TfmClosePrompt* prompt) { QTest::mouseClick(prompt->cxBtnClose, Qt::LeftButton); });
        w->close();
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(factor, "1");
    EXPECT_EQ(smallest, (QStringList{"0", "0", "1", "0"}));
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
}

TEST_P(ProductTest, AMultiUnitSideDishIsPricedInTheUnitChosen)
{
    addBeer("B1", "0001");
    QStringList prices;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        TypeText(w->cxTextName, "啤酒套餐");
        ReplaceText(w->cxCurrencyRetailPrice, "100");
        ClickCheckBox(w->cxCheckPackage);
        w->pageControl->setCurrentWidget(w->tabPackage);
        addLineAndPick(w->btnAddPackage, "0001");
        QTableView* grid = w->gridPackage;
        // The line starts in the beer's usual unit, the box at 60.
        prices << cellText(grid, 0, TProductPackageLines::colUnit)
               << cellText(grid, 0, TProductPackageLines::colPrice);
        // The unit cell offers the beer's units; their initials pick one.
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, TProductPackageLines::colUnit));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* units = qobject_cast<TqmLookupComboBox*>(focused(w)->parentWidget());
        ASSERT_NE(units, nullptr);
        // The letter p matches 瓶 by its initial. The first Enter takes the candidate and the
        // second ends the edit of the cell.
        QTest::keyClicks(units->LineEdit(), "p");
        pressEnter(w);
        pressEnter(w);
        // The price follows the unit chosen, from 60 to 5, and the amount of one bottle is 5.
        prices << cellText(grid, 0, TProductPackageLines::colUnit)
               << cellText(grid, 0, TProductPackageLines::colPrice)
               << cellText(grid, 0, TProductPackageLines::colAmount);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(prices, (QStringList{"箱", "60.00", "瓶", "5.00", "5.00"}));
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(rows("SELECT UnitID, Price FROM ProductAssemble"), "B1B|5");
}

TEST_P(ProductTest, ARecipeLineCostsItsMaterialToFourDecimals)
{
    addProduct("R1M", "0001", "鸡胸肉", "RAW_PRODUCT", "R1", "0", "斤");
    // The material's cost comes from this stock price; its retail price is 0.
    session().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)"
                      " VALUES ('S1', 'R1M', 10, 12.3456)");
    QStringList costs;
    QString missingUnit;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        QTableView* grid = newDishWithRecipeLine(w, "0001", "0.3");
        // 0.3 × 12.3456 = 3.70368, shown as 3.7037.
        costs << cellText(grid, 0, TProductRecipeLines::colQuantity)
              << cellText(grid, 0, TProductRecipeLines::colCostPrice)
              << cellText(grid, 0, TProductRecipeLines::colCostAmount);
        // A line whose unit is gone is refused rather than saved without one.
        session().Execute("UPDATE Unit SET Name = '公斤' WHERE UnitID = 'R1MU'");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        missingUnit = cellHintOf(w, grid, 0, TProductRecipeLines::colUnit);
        // With the old name back, the same line saves without being edited again.
        session().Execute("UPDATE Unit SET Name = '斤' WHERE UnitID = 'R1MU'");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    EXPECT_EQ(costs, (QStringList{"0.3", "12.3456", "3.7037"}));
    EXPECT_EQ(missingUnit, "请选择计量单位!");
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(rows("SELECT B.BOMProductID, B.UnitID, B.Quantity, P.IsBom FROM ProductBOM B"
                   " JOIN Product P ON P.ProductID = B.ProductID"),
              "R1M|R1MU|0.3|1");
}

// A material typed into a recipe line that names none is refused in the
// look-up boxes' words: on Enter the text stays to be put right, left by Tab
// the line keeps its material.
TEST_P(ProductTest, ARecipeLinesMaterialThatNamesNoneIsRefusedInWords)
{
    addProduct("R1M", "0001", "鸡胸肉", "RAW_PRODUCT", "R1", "0", "斤");
    QStringList seen;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        QTableView* grid = newDishWithRecipeLine(w, "0001", "0.3");
        // "1" shows 0001 among the candidates without naming it; "zz" shows
        // none.
        for (const QString typed : {"1", "zz"}) {
            // Cleared in each round, so the messages added to the list are those of this text
            // alone.
            messages.clear();
            typeIntoCell(grid, 0, TProductRecipeLines::colProduct, typed);
            auto* text = qobject_cast<QLineEdit*>(focused(grid));
            // After Enter three things are noted: the text still in the editor, the hint shown,
            // and the cell, which keeps its material.
            seen << (text ? text->text() : QStringLiteral("(no editor)")) << ShownHintText()
                 << cellText(grid, 0, TProductRecipeLines::colProduct);
            if (text)
                QTest::keyClick(text, Qt::Key_Tab);
            // The message comes some time after Tab, so it is waited for. If none arrives a marker
            // takes its place, and the comparison fails with something readable.
            if (!QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000))
                messages << QStringLiteral("(nothing said)");
            seen << messages << cellText(grid, 0, TProductRecipeLines::colProduct);
        }
        messages.clear();
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QStringList p = params("DISH_PRODUCT", "C1");
    const QString id = TqmEntityForm::NewEntity<TfmProduct>(&p);
    QStringList expected;
    // Five entries for each text: three after Enter, then the message after Tab and the cell once
    // more.
    for (const QString typed : {"1", "zz"})
        expected << typed << TqmLookupEdit::NoRowNamedHint(typed) << "0001-鸡胸肉"
                 << TqmLookupEdit::NoRowNamedHint(typed) << "0001-鸡胸肉";
    EXPECT_EQ(seen, expected);
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // The two refused texts left the line as it was, and it saves with its first material and
    // quantity.
    EXPECT_EQ(rows("SELECT B.BOMProductID, B.Quantity FROM ProductBOM B"), "R1M|0.3");
}

TEST_P(ProductTest, OnlyDiscontinuingADishStillAsksBeforeClosing)
{
    addProduct("G1", "0001", "宫保鸡丁", "DISH_PRODUCT", "C1", "12", "份");
    bool asked = false;
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        // Loading the dish must not count as a change, or the prompt below would prove nothing
        // about the tick.
        EXPECT_FALSE(w->DataChangeMonitor()->Changed());
        ClickCheckBox(w->cxCheckDelete);
        // Registered before the click that brings the prompt up. This time the answer is to save,
        // so the tick has to reach the table.
        WhenShown<TfmClosePrompt>([&](TfmClosePrompt* prompt) {
            asked = true;
            QTest::mouseClick(prompt->cxBtnSaveOk, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmProduct>("G1");
    EXPECT_TRUE(asked);
    EXPECT_EQ(scale("SELECT IsDelete FROM Product WHERE ProductID = 'G1'"), "1");
}

TEST_P(ProductTest, ASaveTellsTheOrderingServerToDropItsPrinterCaches)
{
    // The listener is set up before the save, so that it is there to receive what the save sends.
    TConsoleListener console;
    ASSERT_TRUE(console.Listening());
    addProduct("G1", "0001", "宫保鸡丁", "DISH_PRODUCT", "C1", "12", "份");
    WhenShown<TfmProduct>([&](TfmProduct* w) {
        activate(w);
        ReplaceText(w->cxCurrencyRetailPrice, "15");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmProduct>("G1"));
    // Exactly one request for the whole save; inserting the dish by SQL sends none.
    EXPECT_EQ(console.Clears(), 1);
    EXPECT_EQ(scale("SELECT RetailPrice FROM Product WHERE ProductID = 'G1'"), "15");
}

// A TEST_P suite runs only once it is instantiated; this runs every test above on each engine's
// book.
QM_INSTANTIATE_BOOK_TESTS(ProductTest);
