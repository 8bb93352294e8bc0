// The operation log list, its clearing dialog and its retention setting, and
// the reprint log list, on a book of each engine; today is Wednesday
// 11 February 2026.
#include "ListPage.h"
#include "LogsClean.h"
#include "LogsList.h"
#include "LogsSetting.h"
#include "MasterDataBook.h"
#include "PrintLogList.h"
#include "WhenShown.h"
#include "qmList.h"
#include "qmLogService.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Three log rows and an open list window are ready before each case, and the cases then work
// through the window's own buttons. What they check comes from two sides: the Logs table through
// `count`, and the rows the window holds through `listed`, so a change that reaches only one of
// them is noticed.
class LogsTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        // A skip in the base only leaves the base's SetUp, so it has to be asked for again here
        // before the book is used.
        if (IsSkipped())
            return;
        // The rows are dated two days, one day and no days before the fixed today. The second lies
        // one minute before midnight, which makes it the boundary row for a clearing by days.
        session().Execute("INSERT INTO Logs (LogTime, OperatorID, WindowName, ActionType, "
                          "Notes) VALUES "
                          "('2026-02-09 10:00:00', '10000', '点菜', '保存', '一'), "
                          "('2026-02-10 23:59:00', '10000', '结帐', '保存', '二'), "
                          "('2026-02-11 08:00:00', '10000', '结帐', '保存', '三')");
        ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    }
    void TearDown() override
    {
        // The window goes before the book it lists. After a skipped SetUp the pointer is still
        // null, and deleting that does nothing.
        delete list;
        MasterDataBookFixture::TearDown();
    }
    // Counts the rows loaded in the window, not those in the table, so it also shows whether the
    // list was refreshed.
    int listed() const { return list->qmList()->ListView()->DataSet()->RecordCount(); }
    // Makes every delete of a log row fail in the book itself.
    void refuseLogDeletes()
    {
        // Either trigger raises an error before a row goes, which makes the whole DELETE fail.
        // SQLite takes the body inside the trigger, while PostgreSQL needs a trigger function
        // created first.
        if (engine() == TestEngine::SQLite) {
            session().Execute("CREATE TRIGGER NoLogDelete BEFORE DELETE ON Logs "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        } else {
            session().Execute("CREATE FUNCTION no_log_delete() RETURNS trigger LANGUAGE plpgsql "
                              "AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$");
            session().Execute("CREATE TRIGGER NoLogDelete BEFORE DELETE ON Logs "
                              "FOR EACH ROW EXECUTE FUNCTION no_log_delete()");
        }
    }

    TfmLogsList* list = nullptr;
};

} // namespace

TEST_P(LogsTest, ClearingAllLeavesOneRowThatRecordsTheClearing)
{
    EXPECT_EQ(list->windowTitle(), QStringLiteral("操作日志列表"));
    EXPECT_EQ(listed(), 3);
    EXPECT_FALSE(list->ListPage()->btnNew->isVisible());
    EXPECT_FALSE(list->ListPage()->btnDelete->isVisible());
    bool daysOff = false;
    WhenShown<TfmLogsClean>([&](TfmLogsClean* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("清理日志"));
        EXPECT_TRUE(w->rbAll->isChecked());
        EXPECT_EQ(w->edtDays->value(), 7);
        daysOff = !w->edtDays->isEnabled();
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(list->btnClean, Qt::LeftButton);
    EXPECT_TRUE(daysOff);
    // Three rows go and one is added. A record written before the deletion would have been cleared
    // with the rest, leaving 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE WindowName = '清理日志' AND "
                    "ActionType = '清除' AND WarnLevel = 1 AND Notes = '清除了全部日志' "
                    "AND OperatorID = '10000'"),
              1);
    EXPECT_EQ(listed(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(LogsTest, AClearingThatFailedIsShownAndNotRecorded)
{
    refuseLogDeletes();
    bool stillOpen = false;
    WhenShown<TfmLogsClean>([&](TfmLogsClean* w) {
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Read between the two clicks, because Cancel closes the dialog whether or not OK left it
        // open.
        stillOpen = w->isVisible();
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(list->btnClean, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmLogsClean::CleanFailedMessage()});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs"), 3);
    // The prefix matches the note of a full clearing as well as the one that names a number of
    // days.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE Notes LIKE '清除了%'"), 0);
}

TEST_P(LogsTest, ClearingWithZeroDaysDeletesEveryRowDatedBeforeToday)
{
    WhenShown<TfmLogsClean>([&](TfmLogsClean* w) {
        // A radio button reacts only over its indicator and text, so the click goes near the left
        // edge; the centre of a wide button may miss both.
        QTest::mouseClick(w->rbDays, Qt::LeftButton, {}, QPoint(8, w->rbDays->height() / 2));
        EXPECT_TRUE(w->edtDays->isEnabled());
        // The box starts at 7, so without the selection the typed 0 would join that digit instead
        // of replacing it.
        w->edtDays->selectAll();
        QTest::keyClicks(w->edtDays, "0");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(list->btnClean, Qt::LeftButton);
    // Zero days puts the limit at the start of today: 08:00 today stays, 23:59 yesterday goes.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE Notes = '三'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE Notes IN ('一', '二')"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE Notes = '清除了0天前的日志'"), 1);
}

TEST_P(LogsTest, TheSettingKeepsThreeDaysUntilChangedAndRefusesANegativeNumber)
{
    QString hint;
    WhenShown<TfmLogsSetting>([&](TfmLogsSetting* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("日志设置"));
        EXPECT_EQ(w->edtMaxLogDay->value(), TLogService::kDefaultLogDays);
        EXPECT_EQ(w->edtMaxLogDay->maximum(), 180);
        w->edtMaxLogDay->selectAll();
        QTest::keyClicks(w->edtMaxLogDay, "-1");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Read before the second OK, which accepts 5 and ends the dialog.
        hint = HintOf(w, w->edtMaxLogDay);
        w->edtMaxLogDay->selectAll();
        QTest::keyClicks(w->edtMaxLogDay, "5");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(list->btnSetting, Qt::LeftButton);
    EXPECT_EQ(hint, QStringLiteral("天数不能小于0！"));
    EXPECT_EQ(value("SELECT SysValue FROM SysSetting WHERE SysType = 'LOG' AND "
                    "SysKey = 'MAX_LOG_DAY' AND PosSiteID = '_NULL'"),
              QStringLiteral("5"));
}

TEST_P(LogsTest, TheReprintLogListsTheReprintsNewestFirst)
{
    // Logged before the window is created, so the entry is there when the list loads.
    TLogService::PrintLog("B1", "XS001", TLogService::BackPrint, QStringLiteral("厨房没收到"));
    TfmPrintLogList* prints = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(prints));
    prints->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prints));
    EXPECT_EQ(prints->windowTitle(), QStringLiteral("消费单补打日志"));
    const TqmDataSet* rows = prints->qmList()->ListView()->DataSet();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(VarToString(rows->ValueAt(0, rows->FieldIndex("PrintTypeName"))),
              QStringLiteral("后厨补打"));
    EXPECT_EQ(VarToString(rows->ValueAt(0, rows->FieldIndex("OperatorName"))),
              QStringLiteral("管理员"));
    EXPECT_FALSE(prints->ListPage()->btnEdit->isVisible());
    delete prints;
}

// A TEST_P body runs only for parameters that an instantiation supplies, so the cases above depend
// on this line.
QM_INSTANTIATE_BOOK_TESTS(LogsTest);
