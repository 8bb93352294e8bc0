// The cost adjustment window on a book of each engine: the approval number
// is required, a picked product shows its purchase price, and a saved
// adjustment leaves the ledger as it was.
#include "CostAdjust.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "StockGoodsDocForm.h"
#include "qmLookupComboBox.h"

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

} // namespace

QM_INSTANTIATE_BOOK_TESTS(CostAdjustTest);
