// The cost adjustment window on a book of each engine: the approval number
// is required, a picked product shows its purchase price and the stock the
// rooms hold, the amounts are that stock at each price, and a saved
// adjustment leaves the ledger as it was.
#include "CostAdjust.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "StockGoodsDocForm.h"
#include "qmLookupComboBox.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class CostAdjustTest : public StockBookFixture {};

TEST_P(CostAdjustTest, AnAdjustmentNeedsItsApprovalAndLeavesTheLedger)
{
    session().Execute("UPDATE Product SET PurchasePrice = 50 WHERE ProductID = 'P1'");
    TqmEntryForm::NewEntity(TfmEntryListForm::registeredClass<TfmCostAdjust>());
    TfmCostAdjust* form = window<TfmCostAdjust>();
    ASSERT_NE(form, nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    typeGoods(form->cxGrid, 0, TfmCostAdjust::cProduct, "大米");
    EXPECT_EQ(form->cxGrid->item(0, TfmCostAdjust::cPriceBefore)->text(), "50");
    EXPECT_EQ(form->cxGrid->item(0, TfmCostAdjust::cQuantity)->text(), "0");
    // With nothing counted the amount after stays 0.
    typeIntoCell(form->cxGrid, 0, TfmCostAdjust::cPriceAfter, "60");
    EXPECT_EQ(form->cxGrid->item(0, TfmCostAdjust::cPriceAfter)->text(), "60");
    EXPECT_EQ(form->cxGrid->item(0, TfmCostAdjust::cAmountAfter)->text(), "0");

    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(controlHint(form->ValidateHint(), form->cxTextApproveNo), "请填写调价批文号!");
    EXPECT_TRUE(form->EntityID().isEmpty());
    QTest::keyClicks(form->cxTextApproveNo, "P-1");
    const QString docNo = form->cxTextCode->text();
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(form->EntityID().isEmpty());
    EXPECT_EQ(VarToDouble(scalar("SELECT Price FROM CostAdjustLine")), 60);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow").toInt(), 0);
    SaveScreenshot(*form, "TfmCostAdjust.png");

    // A second adjustment may carry the same number.
    answer = QMessageBox::Ok;
    QTest::mouseClick(form->btnNew, Qt::LeftButton);
    form->cxTextCode->selectAll();
    QTest::keyClicks(form->cxTextCode, docNo);
    QTest::keyClicks(form->cxTextApproveNo, "P-2");
    typeGoods(form->cxGrid, 0, TfmCostAdjust::cProduct, "面粉");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CostAdjust WHERE DocNo = :No",
                     TqmParameters().Add("No", docNo))
                  .toInt(),
              2);
}

// Ten bags received (no cost run yet): the adjustment's line shows them at
// once, its amounts are the ten bags at each price to the cent, and the
// document stores what it shows.
TEST_P(CostAdjustTest, ALineShowsTheStockOnHandAndItsAmountsAtEachPrice)
{
    session().Execute("UPDATE Product SET PurchasePrice = 50 WHERE ProductID = 'P1'");
    ReceiveTenBags();
    const int ledgerRows = scalar("SELECT COUNT(*) FROM BillLineFlow").toInt();
    TqmEntryForm::NewEntity(TfmEntryListForm::registeredClass<TfmCostAdjust>());
    TfmCostAdjust* form = window<TfmCostAdjust>();
    ASSERT_NE(form, nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClicks(form->cxTextApproveNo, "P-7");
    typeGoods(form->cxGrid, 0, TfmCostAdjust::cProduct, "大米");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cPriceBefore), "50");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cQuantity), "10");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountBefore), "500");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountAfter), "0");
    typeIntoCell(form->cxGrid, 0, TfmCostAdjust::cPriceAfter, "52.345");
    // 10 x 52.345, to the cent once.
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountAfter), "523.45");
    // A month earlier, before the receipt, the rooms held none; back to
    // today they hold the ten bags again.
    form->cxDate->setFocus();
    form->cxDate->setCurrentSection(QDateTimeEdit::MonthSection);
    QTest::keyClick(form->cxDate, Qt::Key_Down);
    ASSERT_EQ(form->cxDate->date(), QDate(2026, 1, 11));
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cQuantity), "0");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountBefore), "0");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountAfter), "0");
    QTest::keyClick(form->cxDate, Qt::Key_Up);
    ASSERT_EQ(form->cxDate->date(), QDate(2026, 2, 11));
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cQuantity), "10");
    EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountAfter), "523.45");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(form->EntityID().isEmpty());
    TqmDataSetPtr line = session().ExecQuery(
        "SELECT Quantity, AdjustPrice, Price, AdjustAmount, Amount FROM CostAdjustLine");
    ASSERT_EQ(line->RecordCount(), 1);
    line->First();
    EXPECT_EQ(line->AsFloat("Quantity"), 10);
    EXPECT_EQ(line->AsCurrency("AdjustPrice").ToString(), "50");
    EXPECT_EQ(line->AsCurrency("Price").ToString(), "52.345");
    EXPECT_EQ(line->AsCurrency("AdjustAmount").ToString(), "500");
    EXPECT_EQ(line->AsCurrency("Amount").ToString(), "523.45");
    EXPECT_EQ(
        TqmCurrency::FromDouble(VarToDouble(scalar("SELECT Amount FROM CostAdjust"))).ToString(),
        "523.45");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow").toInt(), ledgerRows);
    EXPECT_EQ(riceIn("A").section(' ', 0, 0), "10");
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(CostAdjustTest);
