// The look-ups of the stock windows find their rows as the front desk does:
// by code, by the name's pinyin initials and by the name itself, typed into
// the real boxes and the goods cell of a material issue.
#include "StockBook.h"
#include "StockCheck.h"
#include "StockGoodsLines.h"
#include "StockTake.h"
#include "qmLookupComboBox.h"

#include <gtest/gtest.h>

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
    }
};

TEST_P(StockLookupTest, GoodsRoomsAndEmployeesAreFoundByCodeInitialsAndName)
{
    TfmEntryListForm::NewEntity<TfmStockTake>();
    TfmStockTake* take = window<TfmStockTake>();
    ASSERT_NE(take, nullptr);
    take->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(take));

    // The room by its initials, the employee by the initials of a name.
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "cf");
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), "B");
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "zc");
    EXPECT_EQ(take->qmLookupStock->EditValue().toString(), "A");
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), "zdy");
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), "E2");
    pick(take->qmLookupEmployee, take->qmLookupEmployee->LineEdit(), "001");
    EXPECT_EQ(take->qmLookupEmployee->EditValue().toString(), "E1");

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
TEST_P(StockLookupTest, TheCountsGoodsLookUpShowsTheBookQuantity)
{
    for (const bool count : {false, true}) {
        SCOPED_TRACE(count ? "count" : "issue");
        TfmStockGoodsDocForm* form = nullptr;
        if (count) {
            TfmEntryListForm::NewEntity<TfmStockCheck>();
            form = window<TfmStockCheck>();
        } else {
            TfmEntryListForm::NewEntity<TfmStockTake>();
            form = window<TfmStockTake>();
        }
        ASSERT_NE(form, nullptr);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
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

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockLookupTest);
