// The recipe consumption run on a book of each engine, through its window:
// a day's sales of a recipe dish become that day's one automatic issue, a
// second run replaces it, and a dish returned in full consumes nothing.
#include "BOMCalculate.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "qmLookupComboBox.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class BOMCalculateTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The run remembers its room for the station: each test starts
        // without one and leaves the station's as it found it.
        savedRoom = TqmAppEnv::getAppEnv()->AppSettingInfo.RawStockID();
        TqmAppEnv::getAppEnv()->AppSettingInfo.SetRawStockID(QString());
        AddRiceDish();
        // Two portions sold and kept, one sold and returned in full.
        session().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID)"
                          " VALUES ('BL1', 'XS1', :D, 'CHECKOUT_STATUS')",
                          TqmParameters().Add("D", QDateTime(QDate(2026, 2, 10), QTime(12, 0))));
        session().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                          " Quantity, CheckReturnQty, Amount) VALUES"
                          " ('L1', 'BL1', 'D1', 'D1U', 2, 0, 60),"
                          " ('L2', 'BL1', 'D1', 'D1U', 1, 1, 30)");
    }

    // The window, loaded and shown, with room A chosen.
    TfmBOMCalculate* open()
    {
        TfmBOMCalculate* form = nullptr;
        EXPECT_TRUE(TqmWindows::GetWindows().CreateForm(form));
        if (!form)
            return nullptr;
        form->LoadData();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        pick(form->qmLookupStock, form->qmLookupStock->LineEdit(), "01");
        return form;
    }

    void run(TfmBOMCalculate* form)
    {
        QTest::mouseClick(form->btnRun, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 60000);
    }

    void TearDown() override
    {
        if (!IsSkipped())
            TqmAppEnv::getAppEnv()->AppSettingInfo.SetRawStockID(savedRoom);
        StockBookFixture::TearDown();
    }

    QString savedRoom;

    int autoTakes()
    {
        return scalar("SELECT COUNT(*) FROM StockTake WHERE TakeType = 'A'").toInt();
    }
};

TEST_P(BOMCalculateTest, ADaysSalesBecomeItsOneAuditedIssue)
{
    TfmBOMCalculate* form = open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->grdDates->rowCount(), 1);
    EXPECT_EQ(form->grdDates->item(0, 1)->text(), "2026-02-10");
    EXPECT_EQ(form->grdDates->item(0, 0)->checkState(), Qt::Checked); // pending
    EXPECT_EQ(form->grdSales->rowCount(), 1);
    SaveScreenshot(*form, "TfmBOMCalculate.png");

    run(form);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(form->lblStatus->text(), "计算完成！");
    EXPECT_EQ(form->pages->currentIndex(), 1);
    EXPECT_TRUE(form->btnOpenTake->isEnabled());
    ASSERT_EQ(form->CalculatedTakeIDs().size(), 1);
    EXPECT_EQ(autoTakes(), 1);
    const TqmParameters take = TqmParameters().Add("ID", form->CalculatedTakeIDs().first());
    EXPECT_EQ(scalar("SELECT StockID || '|' || CAST(IsChecked AS VARCHAR(2)) FROM StockTake"
                     " WHERE TakeID = :ID",
                     take)
                  .toString(),
              "A|1");
    // The returned portion consumed nothing: 2 x 0.2.
    EXPECT_DOUBLE_EQ(
        scalar("SELECT SUM(Quantity) FROM StockTakeLine WHERE TakeID = :ID", take).toDouble(), 0.4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM StockTakeLine WHERE TakeID = :ID", take).toInt(), 1);

    // Again: the day keeps one issue.
    form->cxCheckPending->setChecked(false);
    QTest::mouseClick(form->btnAll, Qt::LeftButton);
    run(form);
    EXPECT_EQ(autoTakes(), 1);
    EXPECT_DOUBLE_EQ(scalar("SELECT SUM(L.Quantity) FROM StockTakeLine L"
                            " JOIN StockTake T ON T.TakeID = L.TakeID WHERE T.TakeType = 'A'")
                         .toDouble(),
                     0.4);
}

TEST_P(BOMCalculateTest, WithoutARoomNothingRuns)
{
    TfmBOMCalculate* form = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(form));
    form->LoadData();
    form->show();
    QTest::mouseClick(form->btnRun, Qt::LeftButton);
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(messages, QStringList{TfmBOMCalculate::NoStockMessage()});
    EXPECT_EQ(autoTakes(), 0);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(BOMCalculateTest);
