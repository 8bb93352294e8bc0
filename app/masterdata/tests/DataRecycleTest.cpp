// The recycle bin on a book of each engine, driven by the shipped entity
// model: what it lists, what it restores and when it may erase.
#include "DataRecycle.h"
#include "ListPage.h"
#include "MasterDataBook.h"
#include "Screenshots.h"
#include "StockList.h"
#include "qmList.h"

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets its own open bin, already loaded with its entities. Rows inserted by a test come
// after that load, so they appear once pick shows their entity.
class DataRecycleTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        if (IsSkipped())
            return;
        bin = std::make_unique<TfmDataRecycle>();
        bin->LoadEntitys();
        bin->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bin.get()));
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, so it never outlives the book it
        // reads.
        bin.reset();
        MasterDataBookFixture::TearDown();
    }
    // Shows the entity by its caption, as a finger picks it.
    void pick(const QString& caption)
    {
        QListWidget* nav = bin->navEntitys;
        const QList<QListWidgetItem*> found = nav->findItems(caption, Qt::MatchExactly);
        // A failed ASSERT leaves only this helper, and the test that called it carries on. The
        // caption has to match exactly one entry, or the click could land on the wrong entity.
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        // The item's rectangle is usable for a click only while the item lies inside the viewport.
        nav->scrollToItem(found[0]);
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                          nav->visualItemRect(found[0]).center());
        ASSERT_EQ(nav->currentItem(), found[0]);
    }
    // Works on the entity last picked, with rows counted from 0. The null check catches a row that
    // is not listed before its rectangle is asked for.
    void selectRow(int row)
    {
        QTreeWidget* list = bin->lvData;
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_TRUE(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }

    std::unique_ptr<TfmDataRecycle> bin;
};

} // namespace

TEST_P(DataRecycleTest, ARowNamedOnlyByARecycledRowIsErasedOnlyAfterThatRow)
{
    // Both rows are inserted as already recycled, and E1 names R1 through RankID. That reference
    // alone is what blocks the erase of the rank.
    session().Execute("INSERT INTO EmployeeRank (RankID, Code, Name, IsDelete) "
                      "VALUES ('R1', '01', '金牌', 1)");
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, RankID, IsDelete) "
                      "VALUES ('E1', '007', '王五', 'R1', 1)");
    EXPECT_EQ(bin->windowTitle(), QStringLiteral("回收站"));
    pick(QStringLiteral("服务员等级"));
    ASSERT_EQ(bin->lvData->topLevelItemCount(), 1);
    EXPECT_EQ(bin->lvData->headerItem()->text(0), QStringLiteral("编号"));
    EXPECT_EQ(bin->lvData->headerItem()->text(2), QStringLiteral("回收时间"));
    EXPECT_EQ(bin->lvData->topLevelItem(0)->text(1), QStringLiteral("金牌"));
    // The row was inserted with IsDelete 1 but no recycling time, so the column stays blank.
    EXPECT_EQ(bin->lvData->topLevelItem(0)->text(2), QString());
    // The engine is part of the name so that the second engine's run does not overwrite the first
    // one's picture.
    EXPECT_TRUE(
        SaveScreenshot(*bin, QStringLiteral("DataRecycle_%1.png")
                                 .arg(engine() == TestEngine::SQLite ? "SQLite" : "PostgreSQL")));
    selectRow(0);
    QTest::mouseClick(bin->btnErase, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("不能彻底删除\n----------------\n")));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("王五"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("[已在回收站中]")));
    // The references are checked before the confirmation: a row that cannot go is refused without
    // a question.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM EmployeeRank WHERE RankID = 'R1'"), 1);

    // The naming employee goes first; the details say it may.
    messages.clear();
    pick(QStringLiteral("员工"));
    selectRow(0);
    QTest::mouseClick(bin->btnDetail, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmDataRecycle::NotUsedMessage()});
    // This is the reply the fixture gives to the next question. Cancel has to leave the employee
    // in place, which the count below confirms.
    answer = QMessageBox::Cancel;
    QTest::mouseClick(bin->btnErase, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE EmployeeID = 'E1'"), 1);
    answer = QMessageBox::Ok;
    QTest::mouseClick(bin->btnErase, Qt::LeftButton);
    // Two entries, because the cancelled erase asked as well as the confirmed one. The refused
    // erase of the rank added none.
    EXPECT_EQ(questions,
              (QStringList{TfmDataRecycle::EraseQuestion(), TfmDataRecycle::EraseQuestion()}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE EmployeeID = 'E1'"), 0);
    // An entity without recycled rows shows only its headers.
    EXPECT_EQ(bin->lvData->topLevelItemCount(), 0);
    EXPECT_EQ(bin->lvData->columnCount(), 3);

    pick(QStringLiteral("服务员等级"));
    selectRow(0);
    // The reply is still Ok from above. With E1 gone nothing names R1 any more, so the same click
    // that was refused before now erases it.
    QTest::mouseClick(bin->btnErase, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EmployeeRank WHERE RankID = 'R1'"), 0);
    EXPECT_EQ(bin->lvData->topLevelItemCount(), 0);
}

TEST_P(DataRecycleTest, ARestoreRefreshesAnOpenListOfItsEntity)
{
    // One live and one recycled row, so the open list starts with 1 record and has to reach 2
    // after the restore.
    session().Execute("INSERT INTO Stock (StockID, Code, Name, IsDelete) VALUES "
                      "('S1', '01', '总仓', 0), ('S2', '02', '酒水仓', 1)");
    TfmStockList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    ASSERT_EQ(list->qmList()->ListView()->DataSet()->RecordCount(), 1);

    pick(QStringLiteral("仓库"));
    ASSERT_EQ(bin->lvData->topLevelItemCount(), 1);
    selectRow(0);
    QTest::mouseClick(bin->btnRestore, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stock WHERE StockID = 'S2' AND IsDelete = 0"), 1);
    EXPECT_EQ(bin->lvData->topLevelItemCount(), 0);
    // The open list may refresh only after the click has returned, so the count is polled while
    // events are processed.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return list->qmList()->ListView()->DataSet()->RecordCount() == 2; }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    delete list;
}

// Without this instantiation the TEST_P bodies above would not run.
QM_INSTANTIATE_BOOK_TESTS(DataRecycleTest);
