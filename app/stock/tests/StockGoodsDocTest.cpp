// The issue, issue return and transfer windows on a book of each engine,
// driven through their controls: what they post to the ledger, the rooms'
// rule of a transfer, and what the window of one kind refuses of another.
#include "Screenshots.h"
#include "StockBook.h"
#include "StockGoodsDocs.h"
#include "StockGoodsLines.h"
#include "qmLookupComboBox.h"
#include "qmStockDocService.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class StockGoodsDocTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房')");
    }

    // Enters the goods (product name, quantity) into the window's lines.
    static void enterGoods(TfmStockGoodsDocForm* form, const QList<QPair<QString, QString>>& goods)
    {
        for (int i = 0; i < goods.size(); ++i) {
            if (i >= form->cxGrid->rowCount())
                QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
            auto* product = qobject_cast<TqmLookupComboBox*>(
                form->cxGrid->cellWidget(i, TfmStockGoodsDocForm::cProduct));
            product->CloseUp();
            pick(product, product->LineEdit(), goods[i].first);
            typeIntoCell(form->cxGrid, i, TfmStockGoodsDocForm::cQuantity, goods[i].second);
        }
    }

    // The ledger rows of a document: room, signed quantity, out flag.
    QStringList flows(const QString& entryID)
    {
        QStringList rows;
        TqmDataSetPtr ds = session().ExecQuery(
            "SELECT StockID, Qty, InOutFlag FROM BillLineFlow WHERE EntryID = :ID"
            " ORDER BY InOutFlag DESC, StockID",
            TqmParameters().Add("ID", entryID));
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(ds->AsString("StockID"))
                        .arg(ds->AsFloat("Qty"))
                        .arg(ds->AsInteger("InOutFlag") ? "out" : "in");
        return rows;
    }
};

TEST_P(StockGoodsDocTest, AnIssuePostsItsGoodsOutAndItsWindowRefusesAReturn)
{
    TfmEntryListForm::NewEntity<TfmStockTake>();
    TfmStockTake* take = window<TfmStockTake>();
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(take));
    EXPECT_EQ(take->cxTextTakeType->text(), "普通领料");
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    enterGoods(take, {{"大米", "3"}});
    const QString docNo = take->cxTextCode->text();
    QTest::mouseClick(take->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(take->EntityID().isEmpty());
    EXPECT_EQ(flows(take->EntityID()), QStringList{"A -3 out"});
    EXPECT_EQ(scalar("SELECT TakeType FROM StockTake").toString(), "N");
    SaveScreenshot(*take, "TfmStockTake.png");

    // A return of the same number in its own window: into the room.
    TfmEntryListForm::NewEntity<TfmStockTakeReturn>();
    TfmStockTakeReturn* back = window<TfmStockTakeReturn>();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->cxTextTakeType->isVisible());
    pick(back->qmLookupStock, back->qmLookupStock->LineEdit(), "01");
    enterGoods(back, {{"大米", "1"}});
    back->cxTextCode->setFocus();
    back->cxTextCode->selectAll();
    QTest::keyClicks(back->cxTextCode, docNo);
    QTest::mouseClick(back->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QString returnID = back->EntityID();
    EXPECT_EQ(flows(returnID), QStringList{"A 1 in"});

    // The issue window does not take the return.
    TfmEntryListForm::LoadEntity<TfmStockTake>(returnID);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(), "单据类型不正确!TAKE_RETURN");

    // A second issue of the number is refused.
    messages.clear();
    QTest::mouseClick(take->btnNew, Qt::LeftButton);
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    enterGoods(take, {{"大米", "1"}});
    take->cxTextCode->setFocus();
    take->cxTextCode->selectAll();
    QTest::keyClicks(take->cxTextCode, docNo);
    QTest::mouseClick(take->btnSave, Qt::LeftButton);
    EXPECT_EQ(controlHint(take->ValidateHint(), take->cxTextCode),
              "单据编号重复，已有 单据编号:" + docNo);
}

TEST_P(StockGoodsDocTest, TheDaysIssueOfTheSalesTakesNoLinesByTheButton)
{
    session().Execute("INSERT INTO StockTake (TakeID, DocNo, DocDate, EntryTypeID, StockID,"
                      " TakeType, IsChecked) VALUES ('K1', 'LL-A', :D, 'TAKE', 'A', 'A', 1)",
                      TqmParameters().Add("D", QDateTime(QDate(2026, 2, 10), QTime(0, 0))));
    TfmEntryListForm::LoadEntity<TfmStockTake>("K1");
    TfmStockTake* take = window<TfmStockTake>();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->cxTextTakeType->text(), "自动计算损耗领料");
    EXPECT_FALSE(take->cxGrid->isColumnHidden(TfmStockGoodsDocForm::cDish));
    EXPECT_FALSE(take->btnAddLine->isEnabled());
    // Unaudited, it still takes no lines by the button.
    QTest::mouseClick(take->btnCheck, Qt::LeftButton);
    EXPECT_FALSE(take->IsChecked());
    EXPECT_TRUE(take->btnSave->isEnabled());
    EXPECT_FALSE(take->btnAddLine->isEnabled());
}

TEST_P(StockGoodsDocTest, ATransferMovesItsGoodsBetweenTwoOtherRooms)
{
    TfmEntryListForm::NewEntity<TfmStockTransfer>();
    TfmStockTransfer* move = window<TfmStockTransfer>();
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(move));
    enterGoods(move, {{"大米", "2"}});

    // Both empty, then both the same: refused on both boxes.
    QTest::mouseClick(move->btnSave, Qt::LeftButton);
    EXPECT_EQ(controlHint(move->ValidateHint(), move->qmLookupStockFrom),
              "请填写调入仓库和调出仓库不能相同!");
    pick(move->qmLookupStockFrom, move->qmLookupStockFrom->LineEdit(), "01");
    pick(move->qmLookupStockTo, move->qmLookupStockTo->LineEdit(), "01");
    QTest::mouseClick(move->btnSave, Qt::LeftButton);
    for (QWidget* box : {static_cast<QWidget*>(move->qmLookupStockFrom),
                         static_cast<QWidget*>(move->qmLookupStockTo)})
        EXPECT_EQ(controlHint(move->ValidateHint(), box), "请填写调入仓库和调出仓库不能相同!");
    EXPECT_TRUE(move->EntityID().isEmpty());

    pick(move->qmLookupStockTo, move->qmLookupStockTo->LineEdit(), "02");
    QTest::mouseClick(move->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(move->EntityID().isEmpty());
    EXPECT_EQ(flows(move->EntityID()), (QStringList{"A -2 out", "B 2 in"}));
    SaveScreenshot(*move, "TfmStockTransfer.png");
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockGoodsDocTest);
