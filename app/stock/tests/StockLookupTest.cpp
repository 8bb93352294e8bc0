// The look-ups of the stock windows find their rows as the front desk does:
// by code, by the name's pinyin initials and by the name itself, typed into
// the real boxes and the goods cell of a material issue. A room, a person, a
// department or a supplier made through a look-up's "新增" is chosen in it;
// one saved in another window is listed and changes no document's choice.
#include "CostAdjust.h"
#include "Department.h"
#include "Employee.h"
#include "Receive.h"
#include "SaveButtonsForm.h"
#include "Stock.h"
#include "StockBook.h"
#include "StockCheck.h"
#include "StockGoodsLines.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "Supplier.h"
#include "qmDataChangeMonitor.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"

#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace {

class StockLookupTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房')");
        session().Execute("INSERT INTO Employee (EmployeeID, Code, Name) VALUES"
                          " ('E1', '001', '王小明'), ('E2', '002', '赵大勇')");
        session().Execute("INSERT INTO Department (DepartmentID, Code, Name, DepartmentType)"
                          " VALUES ('D1', '01', '厨房部', 'NORMAL_DPT')");
        // The windows that make rows, as the program registers them.
        TqmWindows::RegisterFormClass<TfmStock>();
        TqmWindows::RegisterFormClass<TfmEmployee>();
        TqmWindows::RegisterFormClass<TfmDepartment>();
        TqmWindows::RegisterFormClass<TfmSupplier>();
    }

    // The window that makes a row, once it is up: the name typed (a
    // supplier's type picked too), "保存" and its close button tapped.
    // With andNew, "保存并新增" instead, leaving a blank new row shown at the
    // close.
    static void answerNewRow(const QString& name, bool andNew = false)
    {
        WhenShown<TqmSaveButtonsForm>([name, andNew](TqmSaveButtonsForm* made) {
            auto* edit = made->findChild<QLineEdit*>(QStringLiteral("cxTextName"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            typeText(edit, name);
            if (auto* type = made->findChild<TqmLookupComboBox*>(QStringLiteral("qmLookupType")))
                pick(type, type->LineEdit(), QStringLiteral("01"));
            QTest::mouseClick(andNew ? made->btnSaveNew : made->btnSave, Qt::LeftButton);
            EXPECT_TRUE(made->SaveSuccess()) << name.toStdString() << " not saved";
            // Nothing left to ask at the close, saved or not.
            made->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(made->btnClose, Qt::LeftButton);
        });
    }

    // A tap on the arrow of the look-up, then on "新增" at the foot of its
    // drop-down; the window it opens is answered with the name.
    static void tapNewOf(TqmLookupEdit* lookup, const QString& name, bool andNew = false)
    {
        QToolButton* arrow = lookup->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(arrow, nullptr);
        QTest::mouseClick(arrow, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([lookup] { return lookup->IsPopupVisible(); }));
        const TqmPopupEditButton* add =
            lookup->PopupEditButtonOption().GetPopupEditButton(TqmPopupEditButtonType::pbtnAdd);
        ASSERT_NE(add, nullptr) << "no 新增 under the drop-down";
        answerNewRow(name, andNew);
        QTest::mouseClick(lookup->ButtonBar(), Qt::LeftButton, {}, add->Bounds.center());
        QCoreApplication::processEvents();
    }

    // The key of the row of the table with the name; empty when none.
    QString keyOf(const QString& table, const QString& key, const QString& name)
    {
        return scalar(QStringLiteral("SELECT %1 FROM %2 WHERE Name = :N").arg(key, table),
                      TqmParameters().Add("N", name))
            .toString();
    }

    static QString chosen(TqmLookupEdit* lookup)
    {
        if (auto* tree = qobject_cast<TqmLookupTreeView*>(lookup))
            return tree->KeyFieldValue();
        return static_cast<TqmLookupComboBox*>(lookup)->EditValue().toString();
    }
};

TEST_P(StockLookupTest, GoodsRoomsDepartmentsAndEmployeesAreFoundByCodeInitialsAndName)
{
    session().Execute("INSERT INTO Department (DepartmentID, Code, Name, DepartmentType)"
                      " VALUES ('D2', '02', '面点间', 'NORMAL_DPT')");
    TfmStockTake* take = newDocument<TfmStockTake>();
    ASSERT_NE(take, nullptr);

    // The room by its initials, the employee by the initials of a name.
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "cf");
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), "B");
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "zc");
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), "A");
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), "zdy");
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), "E2");
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), "001");
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), "E1");

    // The department by its initials, its code or its name, and Enter.
    const struct {
        const char* typed;
        const char* department;
        const char* shown;
    } departments[] = {{"mdj", "D2", "02 - 面点间"},
                       {"01", "D1", "01 - 厨房部"},
                       {"02", "D2", "02 - 面点间"},
                       {"厨房部", "D1", "01 - 厨房部"},
                       {"cfb", "D1", "01 - 厨房部"}};
    for (const auto& d : departments) {
        SCOPED_TRACE(d.typed);
        pick(take->qmTreeDept, take->qmTreeDept->LineEdit(), QString::fromUtf8(d.typed));
        EXPECT_EQ(take->qmTreeDept->KeyFieldValue(), d.department);
        EXPECT_EQ(take->qmTreeDept->LineEdit()->text(), QString::fromUtf8(d.shown));
        EXPECT_FALSE(take->qmTreeDept->IsPopupVisible());
    }

    // Goods by initials, by code and by name, one line each.
    QTableWidget* grid = take->cxGrid;
    const struct {
        const char* typed;
        const char* goods;
    } cases[] = {{"mf", "面粉"}, {"01", "大米"}, {"面粉", "面粉"}, {"dm", "大米"}};
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (row >= grid->rowCount())
            QTest::mouseClick(take->btnAddLine, Qt::LeftButton);
        typeGoods(grid, row, TfmStockGoodsDocForm::cProduct, QString::fromUtf8(c.typed));
        EXPECT_EQ(CellTextOf(grid, row, TfmStockGoodsDocForm::cProduct),
                  QString::fromUtf8(c.goods));
        ++row;
    }
}

// The count calls the room's quantity its book quantity, in its look-up too.
// A supplier and an employee are found by the short code stored with them
// (鲜达食材行's "XDSCH", where the name's own initials read otherwise), by
// code and by name; a part of one of them finds none.
TEST_P(StockLookupTest, SuppliersAndEmployeesAreFoundByTheirOwnShortCode)
{
    session().Execute("INSERT INTO Supplier (SupplierID, Code, Name, ShortCode, SupplierTypeID)"
                      " VALUES ('S7', '07', '鲜达食材行', 'XDSCH', 'T1')");
    session().Execute("UPDATE Employee SET ShortCode = 'XMING' WHERE EmployeeID = 'E1'");
    TfmReceive* receive = newDocument<TfmReceive>();
    ASSERT_NE(receive, nullptr);
    const struct {
        const char* typed;
        const char* supplier;
    } suppliers[] = {{"xdsch", "S7"},      {"XDSCH", "S7"}, {"07", "S7"},
                     {"鲜达食材行", "S7"}, {"xdsc", ""},    {"鲜达", ""}};
    for (const auto& c : suppliers) {
        SCOPED_TRACE(c.typed);
        pick(receive->qmLookupSupplier, receive->qmLookupSupplier->LineEdit(),
             QString::fromUtf8(c.typed));
        EXPECT_EQ(receive->qmLookupSupplier->EditValue().toString(), c.supplier);
    }
    pick(receive->qmLookupEmployee, receive->qmLookupEmployee->LineEdit(), "xming");
    EXPECT_EQ(receive->qmLookupEmployee->EditValue().toString(), "E1");
}

TEST_P(StockLookupTest, TheCountsGoodsLookUpShowsTheBookQuantity)
{
    for (const bool count : {false, true}) {
        SCOPED_TRACE(count ? "count" : "issue");
        TfmStockGoodsDocForm* form =
            count ? static_cast<TfmStockGoodsDocForm*>(newDocument<TfmStockCheck>())
                  : newDocument<TfmStockTake>();
        ASSERT_NE(form, nullptr);
        // Typing into the goods cell opens its look-up.
        tapCell(form->cxGrid, 0, TfmStockGoodsDocForm::cProduct);
        typeKeys("0");
        auto* lookup = form->findChild<TqmLookupComboBox*>("qmLookupProduct");
        ASSERT_NE(lookup, nullptr);
        QStringList captions;
        for (const TqmReferListColumn& c : lookup->Properties().ListColumns)
            captions << c.Caption;
        EXPECT_TRUE(captions.contains(count ? "账面数量" : "现有库存量"))
            << captions.join(',').toStdString();
        pressKey(Qt::Key_Escape);
    }
}

// "新增" under a look-up of a document opens the window that makes such a
// row; the row saved there is chosen in that look-up, and the document counts
// as changed, as it does after a pick.
TEST_P(StockLookupTest, ARowMadeThroughALookUpsNewIsChosenInIt)
{
    struct TCase {
        const char* window;
        std::function<TqmEntityForm*()> open;
        std::function<TqmLookupEdit*(TqmEntityForm*)> lookup;
        const char* table;
        const char* key;
        const char* name;
    };
    const auto take = [this] { return newDocument<TfmStockTake>(); };
    const std::vector<TCase> cases = {
        {"领料 仓库", take,
         [](TqmEntityForm* f) { return static_cast<TfmStockTake*>(f)->qmLookupStock; }, "Stock",
         "StockID", "冷库"},
        {"领料 部门", take,
         [](TqmEntityForm* f) { return static_cast<TfmStockTake*>(f)->qmTreeDept; }, "Department",
         "DepartmentID", "面点部"},
        // The new person is proposed in the document's department, which
        // the window of a person asks for.
        {"领料 领料人", take,
         [](TqmEntityForm* f) {
             auto* t = static_cast<TfmStockTake*>(f);
             t->qmTreeDept->SetKeyFieldValue(QStringLiteral("D1"));
             return t->qmLookupEmployee;
         },
         "Employee", "EmployeeID", "孙二娘"},
        {"调拨 调入仓库", [this] { return newDocument<TfmStockTransfer>(); },
         [](TqmEntityForm* f) { return static_cast<TfmStockTransfer*>(f)->qmLookupStockTo; },
         "Stock", "StockID", "吧台"},
        {"盘点 仓库", [this] { return newDocument<TfmStockCheck>(); },
         [](TqmEntityForm* f) { return static_cast<TfmStockCheck*>(f)->qmLookupStock; }, "Stock",
         "StockID", "酒水库"},
        {"采购入库 供应商", [this] { return newDocument<TfmReceive>(); },
         [](TqmEntityForm* f) { return static_cast<TfmReceive*>(f)->qmLookupSupplier; }, "Supplier",
         "SupplierID", "绿源菜场"},
        {"存货调价 部门", [this] { return newDocument<TfmCostAdjust>(); },
         [](TqmEntityForm* f) { return static_cast<TfmCostAdjust*>(f)->qmTreeDept; }, "Department",
         "DepartmentID", "采购部"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.window);
        TqmEntityForm* form = c.open();
        ASSERT_NE(form, nullptr);
        TqmLookupEdit* lookup = c.lookup(form);
        const QString before = chosen(lookup);
        tapNewOf(lookup, QString::fromUtf8(c.name));
        const QString made = keyOf(c.table, c.key, QString::fromUtf8(c.name));
        ASSERT_FALSE(made.isEmpty()) << "nothing saved";
        EXPECT_NE(made, before);
        EXPECT_EQ(chosen(lookup), made);
        EXPECT_EQ(lookup->LineEdit()->text().contains(QString::fromUtf8(c.name)), true)
            << lookup->LineEdit()->text().toStdString();
        EXPECT_EQ(form->EditState(), TqmEditState::estModify);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        form->DataChangeMonitor()->SetChanged(false);
        form->close();
    }
}

// "保存并新增" in the window the look-up opened leaves a blank new row shown
// when it closes: the row saved before it is the one chosen.
TEST_P(StockLookupTest, TheRowSavedBeforeABlankNewOneIsChosen)
{
    TfmStockTake* take = newDocument<TfmStockTake>();
    ASSERT_NE(take, nullptr);
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    tapNewOf(take->qmLookupStock, QStringLiteral("冷库"), true);
    const QString made = keyOf("Stock", "StockID", QStringLiteral("冷库"));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), made);
    EXPECT_EQ(take->EditState(), TqmEditState::estModify);
}

// A row saved in another window (the room list's, the staff window's) is
// listed in the open documents' look-ups, and every document keeps the
// choice its user made.
TEST_P(StockLookupTest, ARowSavedElsewhereIsListedAndNoChoiceChanges)
{
    TfmStockTake* take = newDocument<TfmStockTake>();
    ASSERT_NE(take, nullptr);
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), "001");
    take->qmTreeDept->SetKeyFieldValue(QStringLiteral("D1"));
    ASSERT_EQ(take->qmLookupStock->EditValue().toString(), "A");
    TfmReceive* receive = newDocument<TfmReceive>();
    ASSERT_NE(receive, nullptr);
    pick(receive->qmLookupStock, receive->qmLookupStock->LineEdit(), "02");
    pick(receive->qmLookupSupplier, receive->qmLookupSupplier->LineEdit(), "S01");
    ASSERT_EQ(receive->qmLookupStock->EditValue().toString(), "B");
    ASSERT_EQ(receive->qmLookupSupplier->EditValue().toString(), "S1");

    answerNewRow(QStringLiteral("冷库"));
    TqmEntityForm::NewEntity<TfmStock>();
    answerNewRow(QStringLiteral("孙二娘"));
    const QStringList inKitchen{QStringLiteral("DepartmentID=D1")};
    TqmEntityForm::NewEntity<TfmEmployee>(&inKitchen);
    answerNewRow(QStringLiteral("绿源菜场"));
    TqmEntityForm::NewEntity<TfmSupplier>();
    const QString room = keyOf("Stock", "StockID", QStringLiteral("冷库"));
    const QString person = keyOf("Employee", "EmployeeID", QStringLiteral("孙二娘"));
    const QString supplier = keyOf("Supplier", "SupplierID", QStringLiteral("绿源菜场"));
    ASSERT_FALSE(room.isEmpty() || person.isEmpty() || supplier.isEmpty());
    // The messages of the saves have reached both documents.
    QCoreApplication::processEvents();

    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), "A");
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), "E1");
    EXPECT_EQ(take->qmTreeDept->KeyFieldValue(), "D1");
    EXPECT_EQ(receive->qmLookupStock->EditValue().toString(), "B");
    EXPECT_EQ(receive->qmLookupSupplier->EditValue().toString(), "S1");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // Listed: typed, they are found.
    take->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(take));
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), QStringLiteral("冷库"));
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), room);
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), QStringLiteral("孙二娘"));
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), person);
    receive->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(receive));
    pick(receive->qmLookupSupplier, receive->qmLookupSupplier->LineEdit(),
         QStringLiteral("绿源菜场"));
    EXPECT_EQ(receive->qmLookupSupplier->EditValue().toString(), supplier);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockLookupTest);
