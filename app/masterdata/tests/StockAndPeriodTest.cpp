// The warehouse and business period windows and their lists on a book of
// each engine.
#include "BusinessTime.h"
#include "BusinessTimeList.h"
#include "ListPage.h"
#include "MasterDataBook.h"
#include "Stock.h"
#include "StockList.h"
#include "WhenShown.h"
#include "qmList.h"
#include "qmListInfo.h"
#include "qmSettingService.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Adds nothing to the shared fixture. Each test enters the rows it needs and deletes the list
// window it created.
class StockAndPeriodTest : public MasterDataBookFixture {};

} // namespace

TEST_P(StockAndPeriodTest, ASecondWarehouseProposesTheNextCodeAndACodeInUseIsRefused)
{
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    // CreateForm fills this pointer, and the test deletes the window at its end.
    TfmStockList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("仓库列表"));
    EXPECT_EQ(list->qmList()->ListView()->DataSet()->RecordCount(), 1);

    QString proposed;
    WhenShown<TfmStock>([&](TfmStock* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增仓库"));
        proposed = w->cxTextCode->text();
        // Takes the code of the existing warehouse and leaves the name empty. One save has to show
        // both hints, so the check does not stop at the first fault.
        ReplaceText(w->cxTextCode, "01");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(HintOf(w, w->cxTextCode), QStringLiteral("编号重复，已有 编号:01"));
        EXPECT_EQ(HintOf(w, w->cxTextName), QStringLiteral("请录入仓库名称!"));
        ReplaceText(w->cxTextCode, proposed);
        TypeText(w->cxTextName, QStringLiteral("酒水仓"));
        TypeText(w->cxMemoNotes, QStringLiteral("吧台旁"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(list->ListPage()->btnNew, Qt::LeftButton);
    // With 01 stored, the next code is 02. It is kept from the window because the box was
    // overwritten in between.
    EXPECT_EQ(proposed, QStringLiteral("02"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stock WHERE Code = '02' AND Name = '酒水仓' "
                    "AND Notes = '吧台旁'"),
              1);
    // The list follows the save.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return list->qmList()->ListView()->DataSet()->RecordCount() == 2; }));
    delete list;
}

TEST_P(StockAndPeriodTest, PeriodsAt6And11PutFiveOClockInTheElevenOClockPeriodEndingNextDay)
{
    TfmBusinessTimeList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("营业时段列表"));

    struct Period {
        const char* name;
        const char* start;
    };
    // Each period goes through the list's new button and its own window, first refused while empty
    // and then saved.
    for (const Period p : {Period{"早市", "6:00"}, Period{"午市", "11:00"}}) {
        WhenShown<TfmBusinessTime>([&](TfmBusinessTime* w) {
            EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增营业时段"));
            EXPECT_EQ(w->cxTimeStart->text(), QStringLiteral("00:00"));
            // An empty start is refused on its box.
            ReplaceText(w->cxTimeStart, "");
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            EXPECT_EQ(HintOf(w, w->cxTextName), QStringLiteral("请录入时段名称!"));
            EXPECT_EQ(HintOf(w, w->cxTimeStart), QStringLiteral("请录入起始时段!"));
            TypeText(w->cxTextName, QString::fromUtf8(p.name));
            // The start box was emptied for the refused save, so these keys form the whole value
            // and are not added to the initial 00:00.
            QTest::keyClicks(w->cxTimeStart, p.start);
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(list->ListPage()->btnNew, Qt::LeftButton);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM BusinessTime"), 2);
    // 05:00 lies before the first start at 06:00, so it belongs to the last period of the day
    // before. That one runs from 11:00 to 06:00 on the next day.
    const TqmBizTimeInfo at5 = TSettingService::GetBusinessTimeInfo(QTime(5, 0));
    EXPECT_EQ(at5.Name, QStringLiteral("午市"));
    EXPECT_EQ(at5.DisplayTimeInfo, QStringLiteral("11:00 - 第二天06:00"));
    // 07:30 lies between the starts 06:00 and 11:00, so the earlier period applies.
    EXPECT_EQ(TSettingService::GetBusinessTimeInfo(QTime(7, 30)).Name, QStringLiteral("早市"));

    // Opened again from the list: the time of day as saved.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->qmList()->ListView()->DataSet()->RecordCount() == 2; }));
    // The list shows each period's start as the time of day it is, in the
    // format its definition asks, not the day it is stored on.
    {
        const TqmListInfo* info = list->qmList()->ListInfo();
        // The column is found by its ID and not by a fixed position. An unknown ID would give -1,
        // which the next line catches.
        const int start = int(info->Columns().indexOf(info->GetColumnByID("StartTime")));
        ASSERT_GE(start, 0);
        const TqmListModel* model = list->qmList()->ListView()->Model();
        QStringList starts;
        for (int row = 0; row < model->rowCount(); ++row)
            starts << model->index(row, start).data().toString();
        // The typed 6:00 appears as 06:00, and the earlier period comes first.
        EXPECT_EQ(starts, (QStringList{"06:00", "11:00"}));
    }
    const QString lunch = value("SELECT TimeID FROM BusinessTime WHERE Name = '午市'");
    // Makes the 11:00 period the current row, which is the one the edit button opens.
    ASSERT_TRUE(list->ListPage()->Locate(lunch));
    QString shown;
    WhenShown<TfmBusinessTime>([&](TfmBusinessTime* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑营业时段"));
        shown = w->cxTimeStart->text();
        w->close();
    });
    QTest::mouseClick(list->ListPage()->btnEdit, Qt::LeftButton);
    EXPECT_EQ(shown, QStringLiteral("11:00"));
    delete list;
}

QM_INSTANTIATE_BOOK_TESTS(StockAndPeriodTest);
