// The recipe consumption run on a book of each engine, through its window:
// a day's sales of a recipe dish become that day's one automatic issue, a
// second run replaces it, and a dish returned in full consumes nothing.
#include "BOMCalculate.h"
#include "EventLoopWaits.h"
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
        QM_TRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 60000);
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

    // The day run leaves the pending list at once. Again: the day keeps one
    // issue.
    EXPECT_EQ(form->grdDates->rowCount(), 0);
    QTest::mouseClick(form->cxCheckPending, Qt::LeftButton);
    ASSERT_FALSE(form->cxCheckPending->isChecked());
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

// Every run is on the operation log with the user who started it, though
// the run's thread has no user of its own; a run again replaces the audited
// issue under its own number and says so. A bill of the day settled after
// the run shows the day as waiting again, and the pending list offers it.
TEST_P(BOMCalculateTest, EveryRunIsLoggedWithItsUserAndANewSaleOpensTheDayAgain)
{
    // Only the window's own user can name the run's operator.
    TqmAppEnv::getAppEnv()->UserLoginID.clear();
    TfmBOMCalculate* form = open();
    ASSERT_NE(form, nullptr);
    run(form);
    ASSERT_EQ(form->lblStatus->text(), "计算完成！");
    const QString number = scalar("SELECT DocNo FROM StockTake WHERE TakeType = 'A'").toString();
    const auto logged = [&](const char* action) {
        return scalar(
                   "SELECT OperatorID || '|' || Notes FROM Logs WHERE WindowName = '计算原料消耗'"
                   " AND ActionType = :A",
                   TqmParameters().Add("A", QString::fromUtf8(action)))
            .toString();
    };
    EXPECT_TRUE(logged("计算").startsWith("U1|2026-02-10 的自动领料单 " + number))
        << logged("计算").toStdString();
    EXPECT_EQ(
        scalar("SELECT OperatorID || CheckerID FROM StockTake WHERE TakeType = 'A'").toString(),
        "U1U1");
    EXPECT_EQ(form->grdDates->rowCount(), 0);
    QTest::mouseClick(form->cxCheckPending, Qt::LeftButton);
    ASSERT_FALSE(form->cxCheckPending->isChecked());
    ASSERT_EQ(form->grdDates->rowCount(), 1);
    EXPECT_EQ(form->grdDates->item(0, 2)->text(), "已计算");

    // Run again: the audited issue is replaced under its own number, on the log.
    QTest::mouseClick(form->btnAll, Qt::LeftButton);
    run(form);
    EXPECT_EQ(autoTakes(), 1);
    EXPECT_EQ(scalar("SELECT DocNo FROM StockTake WHERE TakeType = 'A'").toString(), number);
    EXPECT_TRUE(
        logged("重新计算").startsWith("U1|2026-02-10 的自动领料单 " + number + "（已审核）"))
        << logged("重新计算").toStdString();

    // A table of that day settled after the run: the day waits again.
    session().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID)"
                      " VALUES ('BL2', 'XS2', :D, 'CHECKOUT_STATUS')",
                      TqmParameters().Add("D", QDateTime(QDate(2026, 2, 10), QTime(21, 0))));
    session().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                      " Quantity, CheckReturnQty, Amount) VALUES ('L3', 'BL2', 'D1', 'D1U', 1, 0,"
                      " 30)");
    QTest::mouseClick(form->cxCheckPending, Qt::LeftButton);
    ASSERT_TRUE(form->cxCheckPending->isChecked());
    ASSERT_EQ(form->grdDates->rowCount(), 1);
    EXPECT_EQ(form->grdDates->item(0, 2)->text(), "待计算");
    // A bill changed after the run (a return after checkout) as well.
    QTest::mouseClick(form->btnAll, Qt::LeftButton);
    run(form);
    EXPECT_EQ(form->grdDates->rowCount(), 0);
    session().Execute("UPDATE DiningBill SET PayAmount = 60 WHERE BillID = 'BL1'");
    QTest::mouseClick(form->cxCheckPending, Qt::LeftButton);
    QTest::mouseClick(form->cxCheckPending, Qt::LeftButton);
    ASSERT_TRUE(form->cxCheckPending->isChecked());
    EXPECT_EQ(form->grdDates->rowCount(), 1);
}

TEST_P(BOMCalculateTest, StartingWithNoDayTickedSaysSo)
{
    TfmBOMCalculate* form = open();
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->btnNone, Qt::LeftButton);
    messages.clear();
    QTest::mouseClick(form->btnRun, Qt::LeftButton);
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(messages, QStringList{TfmBOMCalculate::NoDayMessage()});
    EXPECT_NE(form->lblStatus->text(), "计算完成！");
    EXPECT_FALSE(form->btnOpenTake->isEnabled());
    EXPECT_EQ(autoTakes(), 0);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(BOMCalculateTest);
