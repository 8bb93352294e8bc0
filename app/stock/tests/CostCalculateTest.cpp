// The cost calculation window on a book of each engine: a manual run that
// fails says so and offers nothing, one that succeeds offers the automatic
// mode; the mode is kept in the book, and closing in automatic mode wakes
// the cost thread.
#include "CostCalculate.h"
#include "EventLoopWaits.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "qmCostCalcTaskThread.h"
#include "qmStockDocService.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class CostCalculateTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        savedMode = TqmAppEnv::getAppEnv()->IsAutoCalcCost;
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = false;
    }

    void TearDown() override
    {
        TCostCalcTaskThread::Stop();
        TqmAppEnv::getAppEnv()->IsAutoCalcCost = savedMode;
        StockBookFixture::TearDown();
    }

    TfmCostCalculate* open()
    {
        TfmCostCalculate* form = nullptr;
        EXPECT_TRUE(TqmWindows::GetWindows().CreateForm(form));
        if (form) {
            form->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        }
        return form;
    }

    void calculate(TfmCostCalculate* form)
    {
        QTest::mouseClick(form->btnCalc, Qt::LeftButton);
        EXPECT_FALSE(form->btnClose->isEnabled()); // held while it runs
        QM_TRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 60000);
    }

    bool savedMode = false;
};

TEST_P(CostCalculateTest, AFailedRunIsToldAndOffersNothing)
{
    ReceiveTenBags();
    // The unit lost its factor after posting: the product cannot be costed.
    session().Execute("UPDATE Unit SET Factor = 0 WHERE UnitID = 'P1U'");
    TfmCostCalculate* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->lblMode->text(), "手动计算");
    EXPECT_TRUE(form->pnlManual->isVisible());
    SaveScreenshot(*form, "TfmCostCalculate.png");
    calculate(form);
    EXPECT_EQ(messages, QStringList{TfmCostCalculate::FailedMessage()});
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(TqmAppEnv::getAppEnv()->IsAutoCalcCost);
    EXPECT_TRUE(form->btnClose->isEnabled());
}

TEST_P(CostCalculateTest, ASucceededRunOffersTheAutomaticModeAndClosingThereWakesTheThread)
{
    ReceiveTenBags();
    TCostCalcTaskThread::Start(std::chrono::hours(1));
    TCostCalcTaskThread* thread = TCostCalcTaskThread::GetTask();
    TfmCostCalculate* form = open();
    ASSERT_NE(form, nullptr);
    answer = QMessageBox::Cancel;
    calculate(form);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(questions, QStringList{TfmCostCalculate::SuccessQuestion()});
    EXPECT_DOUBLE_EQ(scalar("SELECT " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                            " FROM BillLineFlow F")
                         .toDouble(),
                     10);
    EXPECT_FALSE(TqmAppEnv::getAppEnv()->IsAutoCalcCost);

    // The mode button: the book keeps the mode, the station follows.
    QTest::mouseClick(form->btnMode, Qt::LeftButton);
    EXPECT_EQ(scalar("SELECT IsAutCalculateCost FROM BusinessSetting").toInt(), 1);
    EXPECT_TRUE(TqmAppEnv::getAppEnv()->IsAutoCalcCost);
    EXPECT_EQ(form->lblMode->text(), "自动计算");
    EXPECT_TRUE(form->pnlState->isVisible());
    const int before = thread->CalcCount();
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    QM_TRY_VERIFY_WITH_TIMEOUT(thread->CalcCount() > before, 30000);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(CostCalculateTest);
