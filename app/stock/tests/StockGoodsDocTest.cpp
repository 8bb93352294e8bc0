// The issue, issue return and transfer windows on a book of each engine,
// driven through their controls: what they post to the ledger, the rooms'
// rule of a transfer, and what the window of one kind refuses of another.
#include "EventLoopWaits.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "StockCheck.h"
#include "StockGoodsLines.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "TypeText.h"
#include "qmLookupComboBox.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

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
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        for (int i = 0; i < goods.size(); ++i) {
            if (i >= form->cxGrid->rowCount())
                QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
            typeGoods(form->cxGrid, i, TfmStockGoodsDocForm::cProduct, goods[i].first);
            typeIntoCell(form->cxGrid, i, TfmStockGoodsDocForm::cQuantity, goods[i].second);
        }
    }

    // Ten bags of rice received into room A at 50, costed.
    void receiveTenBags()
    {
        ReceiveTenBags();
        // The ledger's balances, as the cost run leaves them.
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }

    // A new count of the rice typed as 8 bags and saved, its window left open.
    void saveCountOfEight(TfmStockCheck*& count)
    {
        count = NewCount<TfmStockCheck>("01", "大米");
        ASSERT_NE(count, nullptr);
        typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "8");
        QTest::mouseClick(count->btnSave, Qt::LeftButton);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_FALSE(count->EntityID().isEmpty());
    }

    // Five bags of rice issued from room A on the rice's day, saved at
    // another station (through the service, as its window would).
    void issueFiveBagsElsewhere()
    {
        TqmDataSetPtr head = TStockTakeService::GetStockTakeByID(QString());
        head->Append();
        head->SetValue("DocNo", "LL9");
        head->SetValue("DocDate", QDateTime(QDate(2026, 2, 11), QTime(0, 0)));
        head->SetValue("StockID", "A");
        head->SetValue("TakeType", "N");
        head->Post();
        TqmDataSetPtr lines = TStockTakeService::GetStockTakeLinesByID(QString());
        lines->Append();
        lines->SetValue("ProductID", "P1");
        lines->SetValue("UnitID", "P1U");
        lines->SetValue("Quantity", 5);
        lines->Post();
        ASSERT_TRUE(TStockTakeService::SaveStockTake(head.get(), lines.get(), "TAKE"));
    }

    // The detail of the last operation log row written.
    QString lastLog()
    {
        return scalar("SELECT Notes FROM Logs ORDER BY LogTime DESC, Notes DESC LIMIT 1")
            .toString();
    }

    // Saves with "保存" and audits with the audit button.
    void saveAndAudit(TfmStockGoodsDocForm* form)
    {
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_FALSE(form->EntityID().isEmpty());
        QTest::mouseClick(form->btnCheck, Qt::LeftButton);
        EXPECT_TRUE(form->IsChecked());
    }

    // The ledger rows of a document: room, signed quantity, out flag.
    QStringList flows(const QString& entryID, const QString& entryType)
    {
        QStringList rows;
        TqmDataSetPtr ds = session().ExecQuery(
            "SELECT StockID, Qty, InOutFlag FROM BillLineFlow WHERE EntryID = :ID"
            " AND EntryTypeID = :T ORDER BY InOutFlag DESC, StockID",
            TqmParameters().Add("ID", entryID).Add("T", entryType));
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
    // Its own toolbar, in its order; it prints nothing.
    QStringList captions;
    int left = -1;
    for (QPushButton* b : {take->btnPrev, take->btnNext, take->btnHistory, take->btnNew,
                           take->btnSaveNew, take->btnSave, take->btnCheck, take->btnClose}) {
        EXPECT_GT(b->x(), left) << b->text().toStdString();
        left = b->x();
        captions << b->text();
    }
    EXPECT_EQ(captions, (QStringList{"前一张", "后一张", "领料历史清单", "新增", "保存并新增",
                                     "保存", "单据审核", "关闭"}));
    EXPECT_FALSE(take->btnPrint->isVisible());
    pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    enterGoods(take, {{"大米", "3"}});
    const QString docNo = take->cxTextCode->text();
    QTest::mouseClick(take->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(take->EntityID().isEmpty());
    EXPECT_EQ(flows(take->EntityID(), "TAKE"), QStringList{"A -3 out"});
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
    EXPECT_EQ(flows(returnID, "TAKE_RETURN"), QStringList{"A 1 in"});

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
    EXPECT_EQ(flows(move->EntityID(), "TRANSFER"), (QStringList{"A -2 out", "B 2 in"}));
    SaveScreenshot(*move, "TfmStockTransfer.png");
}

// A goods cell refuses a text that names no goods as a look-up box does: on
// Enter the text stays in the cell to be put right and the look-up says why;
// left by Tab, the line keeps what it held and the window says why. An
// emptied text empties the line's goods.
TEST_P(StockGoodsDocTest, AGoodsCellRefusesATextThatNamesNoGoods)
{
    TfmStockTransfer* move = newDocument<TfmStockTransfer>();
    ASSERT_NE(move, nullptr);
    QTableWidget* grid = move->cxGrid;
    const int product = TfmStockGoodsDocForm::cProduct;
    const int unit = TfmStockGoodsDocForm::cUnit;
    const auto line = [&] {
        return QStringList{CellTextOf(grid, 0, product), CellTextOf(grid, 0, unit)}.join('|');
    };
    // The hints shown while each message is (a message box holds off the
    // closed editor's going).
    QStringList hintsBesideMessages;
    TqmWindows::GetWindows().SetShowMessageHook([&](QWidget*, const QString& text) {
        messages.append(text);
        hintsBesideMessages.append(ShownHintText());
    });
    const auto openEditor = [&]() -> TqmLookupComboBox* {
        auto* lookup = grid->findChild<TqmLookupComboBox*>("qmLookupProduct");
        return lookup && lookup->isVisible() ? lookup : nullptr;
    };
    for (const QString& held : {QStringLiteral("|"), QStringLiteral("大米|袋")}) {
        if (held != "|")
            typeGoods(grid, 0, product, "01");
        ASSERT_EQ(line(), held);
        // "1" shows 01 大米 among the candidates without naming it; "zz"
        // shows none.
        for (const QString typed : {"1", "zz"}) {
            SCOPED_TRACE(QStringLiteral("%1 over \"%2\"").arg(typed, held).toStdString());
            tapCell(grid, 0, product);
            typeKeys(typed);
            pressKey(Qt::Key_Return);
            TqmLookupComboBox* lookup = openEditor();
            ASSERT_NE(lookup, nullptr);
            EXPECT_EQ(lookup->Text(), typed);
            EXPECT_EQ(ShownHintText(), TqmLookupEdit::NoRowNamedHint(typed));
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
            EXPECT_EQ(line(), held);
            // Escape leaves the line as it was.
            pressKey(Qt::Key_Escape);
            EXPECT_EQ(openEditor(), nullptr);
            EXPECT_EQ(line(), held);

            // Left by Tab, the text is refused in words.
            tapCell(grid, 0, product);
            typeKeys(typed);
            pressKey(Qt::Key_Tab);
            QM_TRY_COMPARE(messages, QStringList{TqmLookupEdit::NoRowNamedHint(typed)});
            messages.clear();
            EXPECT_EQ(openEditor(), nullptr);
            // Said once: the closed editor's own hint went as it closed.
            EXPECT_EQ(hintsBesideMessages, QStringList{""});
            hintsBesideMessages.clear();
            EXPECT_EQ(line(), held);
        }
    }
    // A text put right after Enter refused it is taken.
    tapCell(grid, 0, product);
    typeKeys("zz");
    pressKey(Qt::Key_Return);
    ASSERT_NE(openEditor(), nullptr);
    pressKey(Qt::Key_Backspace);
    pressKey(Qt::Key_Backspace);
    typeKeys("02");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(line(), "面粉|公斤");
    // Emptied, the line goes back to no goods.
    tapCell(grid, 0, product);
    pressKey(Qt::Key_F2);
    QWidget* editor = keyboardFocus();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    pressKey(Qt::Key_Delete);
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(CellTextOf(grid, 0, product), "");
}

// A transfer and then a count keyed in as at a spreadsheet, through the
// keyboard's focus; each saves, is audited, writes its own date words into
// the log, and the rooms' stock and the ledger hold it.
TEST_P(StockGoodsDocTest, ATransferAndACountAreKeyedInAndReachTheStock)
{
    receiveTenBags();
    TfmStockTransfer* move = newDocument<TfmStockTransfer>();
    ASSERT_NE(move, nullptr);
    pick(move->qmLookupStockFrom, move->qmLookupStockFrom->LineEdit(), "01");
    pick(move->qmLookupStockTo, move->qmLookupStockTo->LineEdit(), "02");
    QTableWidget* grid = move->cxGrid;
    typeGoods(grid, 0, TfmStockGoodsDocForm::cProduct, "大米");
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cPrice), "50.00");
    tapCell(grid, 0, TfmStockGoodsDocForm::cQuantity);
    pressKey(Qt::Key_F2);
    typeKeys("4");
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cQuantity), "4");
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cAmount), "200.00");
    // Tab on past the last cell: the keys stay in the grid.
    pressKey(Qt::Key_Tab);
    pressKey(Qt::Key_Tab);
    typeKeys("9");
    EXPECT_TRUE(keyboardFocus() == grid || grid->isAncestorOf(keyboardFocus()));
    EXPECT_TRUE(move->qmLookupEmployee->LineEdit()->text().isEmpty());
    EXPECT_TRUE(move->cxTextNotes->text().isEmpty());
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cQuantity), "4");
    saveAndAudit(move);
    EXPECT_TRUE(lastLog().contains(" 调拨日期:2026-02-11 调出仓库:")) << lastLog().toStdString();
    EXPECT_EQ(flows(move->EntityID(), "TRANSFER"), (QStringList{"A -4 out", "B 4 in"}));
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_EQ(riceIn("A"), "6 @50");
    EXPECT_EQ(riceIn("B"), "4 @50");

    // The kitchen counts 3 of its 4.
    TfmStockCheck* count = newDocument<TfmStockCheck>();
    ASSERT_NE(count, nullptr);
    pick(count->qmLookupStock, count->qmLookupStock->LineEdit(), "02");
    grid = count->cxGrid;
    typeGoods(grid, 0, TfmStockGoodsDocForm::cProduct, "大米");
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cBook), "4");
    tapCell(grid, 0, TfmStockGoodsDocForm::cQuantity);
    typeKeys("3");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cQuantity), "3");
    EXPECT_EQ(CellTextOf(grid, 0, TfmStockGoodsDocForm::cDiff), "-1");
    // Counted, book and difference, then the amount.
    EXPECT_EQ(count->lblTotal->text(), "  合计:3.00  4.00  -1.00  ￥150.00");
    saveAndAudit(count);
    EXPECT_TRUE(lastLog().contains(" 盘点日期:2026-02-11 仓库:")) << lastLog().toStdString();
    EXPECT_EQ(flows(count->EntityID(), "CHECK"), QStringList{"B -1 out"});
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_EQ(riceIn("B"), "3 @50");
    EXPECT_EQ(riceIn("A"), "6 @50");
}

TEST_P(StockGoodsDocTest, ACountPostsItsDifferenceAndRefusesALineThatAgrees)
{
    // The books hold 10 in room A.
    receiveTenBags();

    TfmStockCheck* count = NewCount<TfmStockCheck>("01", "大米");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "10");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cQuantity)->text(), "10");

    // Counted as the books say: the line is refused.
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    EXPECT_EQ(cellHints(count->ValidateHint(), count->cxGrid),
              QStringList{"实际库存与账面库存一致，只需录入有差异的记录，可删除本条!"});
    EXPECT_TRUE(count->EntityID().isEmpty());

    // Counted 8: one outgoing row of -2.
    typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "8");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "-2");
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(count->EntityID().isEmpty());
    EXPECT_EQ(flows(count->EntityID(), "CHECK"), QStringList{"A -2 out"});
    // Read back from the ledger after the cost run: book 10, counted 8,
    // difference -2.
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    TfmEntryListForm::LoadEntity<TfmStockCheck>(count->EntityID());
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "10");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cQuantity)->text(), "8");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "-2");
    SaveScreenshot(*count, "TfmStockCheck.png");

    // A cost adjustment leaves the ledger as it was.
    const int rows = scalar("SELECT COUNT(*) FROM BillLineFlow").toInt();
    TqmDataSetPtr adjust = TCostAdjustService::GetCostAdjustByID(QString());
    adjust->Append();
    adjust->SetValue("DocNo", "TJ1");
    adjust->SetValue("DocDate", QDateTime(QDate(2026, 2, 11), QTime(0, 0)));
    adjust->SetValue("ApproveNo", "批1");
    adjust->Post();
    TqmDataSetPtr adjustLines = TCostAdjustService::GetCostAdjustLinesByID(QString());
    adjustLines->Append();
    adjustLines->SetValue("ProductID", "P1");
    adjustLines->SetValue("UnitID", "P1U");
    adjustLines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(60)));
    adjustLines->Post();
    ASSERT_TRUE(TCostAdjustService::SaveCostAdjust(adjust.get(), adjustLines.get(), "Adjust"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow").toInt(), rows);
}

// The count is what was counted: another station's issue that came in
// since the book quantity was read changes the book and the difference,
// shown to the user before the count is saved, never the count.
TEST_P(StockGoodsDocTest, ACountWhoseBookMovedMeanwhileShowsItsNewDifferenceBeforeItIsSaved)
{
    receiveTenBags();
    TfmStockCheck* count = NewCount<TfmStockCheck>("01", "大米");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "10");
    typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "8");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "-2");

    // Five bags issued from room A at another station, saved first.
    ASSERT_NO_FATAL_FAILURE(issueFiveBagsElsewhere());

    // The save stops at the new book: a loss of 2 is now a gain of 3.
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    EXPECT_TRUE(count->EntityID().isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("账面数量已变")) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains("大米：账面数量 10 → 5，盈亏数量 -2 → 3"))
        << messages.first().toStdString();
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "5");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cQuantity)->text(), "8");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "3");

    // Saved as it now reads, the room holds what was counted.
    messages.clear();
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(count->EntityID().isEmpty());
    EXPECT_EQ(flows(count->EntityID(), "CHECK"), QStringList{"A 3 in"});
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 8);
}

// A count typed again with another figure stands at the moment of that save,
// after what its day holds by then: the window says the book it will be
// booked against before the save, and the save books just that.
TEST_P(StockGoodsDocTest, ACountTypedAgainShowsTheBookOfItsNewPlaceBeforeItIsSaved)
{
    receiveTenBags();
    TfmStockCheck* count = nullptr;
    ASSERT_NO_FATAL_FAILURE(saveCountOfEight(count));

    // Five bags issued later that day at another station: after the count.
    ASSERT_NO_FATAL_FAILURE(issueFiveBagsElsewhere());
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 3);

    // Counted again as 7: the count moves after the issue, whose 5 bags are
    // now in its book.
    typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "7");
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("大米：账面数量 10 → 5，盈亏数量 -3 → 2"))
        << messages.first().toStdString();
    messages.clear();
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(flows(count->EntityID(), "CHECK"), QStringList{"A 2 in"});
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 7);
    EXPECT_DOUBLE_EQ(
        VarToDouble(scalar("SELECT BookQuantity FROM StockCheckLine WHERE CheckID = :C",
                           TqmParameters().Add("C", count->EntityID()))),
        5);
}

// A count typed again to what the books now hold replaces what was counted
// before: the room holds the new count, not the old one, and the reports say
// so. Typed again to what the books held before any movement came in, and
// typed again after an issue moved the books to it.
TEST_P(StockGoodsDocTest, ACountTypedAgainToTheBooksReplacesWhatWasCountedBefore)
{
    struct Case {
        bool issueAfter; // five bags issued after the first count
        QString retyped; // what the count is typed again as
        QString warning; // what the save shows first ("" for nothing)
        double onHand;   // the room after the save
    };
    receiveTenBags();
    for (const Case& c : {Case{true, "5", "大米：账面数量 10 → 5，盈亏数量 -5 → 0", 5},
                          Case{false, "10", "", 10}}) {
        SCOPED_TRACE(c.issueAfter ? "after an issue" : "nothing moved");
        // The receipt alone on the books.
        for (const char* table : {"StockCheckLine", "StockCheck", "StockTakeLine", "StockTake"})
            session().Execute(QStringLiteral("DELETE FROM %1").arg(table));
        ASSERT_TRUE(TStockService::RebuildBillLineFlow());
        ASSERT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 10);
        TfmStockCheck* count = nullptr;
        ASSERT_NO_FATAL_FAILURE(saveCountOfEight(count));
        if (c.issueAfter) {
            ASSERT_NO_FATAL_FAILURE(issueFiveBagsElsewhere());
        }
        EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"),
                         c.issueAfter ? 3 : 8);

        // The count is opened again (上一张) and typed to what the shelf holds.
        const QString id = count->EntityID();
        count->close();
        TfmEntryListForm::LoadEntity<TfmStockCheck>(id);
        count = window<TfmStockCheck>();
        ASSERT_NE(count, nullptr);
        count->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(count));
        typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, c.retyped);
        QTest::mouseClick(count->btnSave, Qt::LeftButton);
        if (!c.warning.isEmpty()) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages.first().contains(c.warning)) << messages.first().toStdString();
            messages.clear();
            QTest::mouseClick(count->btnSave, Qt::LeftButton);
        }
        // Saved, not refused as a line that agrees.
        EXPECT_TRUE(cellHints(count->ValidateHint(), count->cxGrid).isEmpty())
            << cellHints(count->ValidateHint(), count->cxGrid).join('\n').toStdString();
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(flows(id, "CHECK"), QStringList{"A 0 out"});
        EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), c.onHand);
        EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), c.retyped);
        EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cQuantity)->text(), c.retyped);
        EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "0");

        // The reports: the room holds the new count, the count's row leaves
        // the room there, and the count found neither a gain nor a loss.
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
        std::unique_ptr<TqmNormalReportProcessor> processor;
        int balances = 0;
        for (const TqmReportRow* row :
             StockReportRows("StockBalanceRpt.xml", "StockBanlanceDetail", processor))
            if (row->GetValueByID("ProductName").toString() == "大米" &&
                row->GetValueByID("StockName").toString() == "主仓") {
                ++balances;
                EXPECT_DOUBLE_EQ(row->GetValueByID("Quantity").toDouble(), c.onHand);
            }
        EXPECT_EQ(balances, 1);
        const QString docNo =
            scalar("SELECT DocNo FROM StockCheck WHERE CheckID = :C", TqmParameters().Add("C", id))
                .toString();
        int countRows = 0;
        for (const TqmReportRow* row :
             StockReportRows("StockFlowDetailRpt.xml", "StockFlowDetail", processor))
            if (row->GetValueByID("DocNo").toString() == docNo) {
                ++countRows;
                EXPECT_DOUBLE_EQ(row->GetValueByID("InQty").toDouble(), 0);
                EXPECT_DOUBLE_EQ(row->GetValueByID("OutQty").toDouble(), 0);
                EXPECT_DOUBLE_EQ(row->GetValueByID("BalStockQty").toDouble(), c.onHand);
            }
        EXPECT_EQ(countRows, 1);
        for (const auto& [file, view] :
             {std::pair<QString, QString>{"StockCheckRpt.xml", "StockCheckDetail"},
              std::pair<QString, QString>{"StockCheckLoseRpt.xml", "StockCheckLoseDetail"}})
            for (const TqmReportRow* row : StockReportRows(file, view, processor))
                EXPECT_NE(row->GetValueByID("DocNo").toString(), docNo)
                    << file.toStdString() << " shows the count typed again to its books";
        count->close();
    }
}

// Beer counted as cases and loose bottles is counted once: the window says
// the goods are on two lines and books the room's balance on the first, the
// two lines add up to the room, and only what is missing is a loss.
TEST_P(StockGoodsDocTest, GoodsCountedOnTwoLinesAddUp)
{
    for (const char* sql :
         {"INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsMultilUnit,"
          " IsStockControl, ProductType) VALUES ('B1', '03', '啤酒', 'B1P', 'B1P', 1, 1,"
          " 'RAW_PRODUCT')",
          "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
          " ('B1P', 'B1', '瓶', 1, 1, 1), ('B1C', 'B1', '箱', 24, 0, 0)"})
        session().Execute(QString::fromUtf8(sql));
    // Six cases on the books: 144 bottles.
    TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
    head->Append();
    head->SetValue("DocNo", "RK9");
    head->SetValue("DocDate", QDateTime(QDate(2026, 2, 11), QTime(0, 0)));
    head->SetValue("StockID", "A");
    head->Post();
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(QString());
    lines->Append();
    lines->SetValue("ProductID", "B1");
    lines->SetValue("UnitID", "B1C");
    lines->SetValue("Quantity", 6);
    lines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(48)));
    lines->Post();
    ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));

    TfmStockCheck* count = NewCount<TfmStockCheck>("01", "啤酒");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "144");
    typeGoods(count->cxGrid, 0, TfmStockGoodsDocForm::cUnit, "箱");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "6");
    typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "5");
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    QTest::mouseClick(count->btnAddLine, Qt::LeftButton);
    typeGoods(count->cxGrid, 1, TfmStockGoodsDocForm::cProduct, "啤酒");
    EXPECT_EQ(messages, QStringList{"货品 [啤酒] 已在第1行盘点：同一货品各行的实盘数量合计为它的"
                                    "实盘数量，账面数量记在第1行。"});
    messages.clear();
    EXPECT_EQ(count->cxGrid->item(1, TfmStockGoodsDocForm::cBook)->text(), "0");
    // Five cases and 24 bottles are the books: deleting one of the lines
    // would be another count, so the tip names the goods' lines.
    typeIntoCell(count->cxGrid, 1, TfmStockGoodsDocForm::cQuantity, "24");
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    EXPECT_EQ(cellHints(count->ValidateHint(), count->cxGrid),
              QStringList{"实际库存与账面库存一致，只需录入有差异的记录，可删除该货品的各行!"});
    EXPECT_TRUE(count->EntityID().isEmpty());
    typeIntoCell(count->cxGrid, 1, TfmStockGoodsDocForm::cQuantity, "20");
    EXPECT_EQ(count->cxGrid->item(1, TfmStockGoodsDocForm::cDiff)->text(), "20");
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(count->EntityID().isEmpty());

    // 140 bottles in the room; 4 went missing, booked once.
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "B1"), 140);
    // The ledger holds the one difference: the first line's row moves the
    // room to what both counted, the second's moves nothing.
    EXPECT_EQ(flows(count->EntityID(), "CHECK"), (QStringList{"A -4 out", "A 0 out"}));
    const QString sumLoss = "SELECT SUM(Qty) FROM BillLineFlow WHERE EntryID = :ID"
                            " AND EntryTypeID = 'CHECK'";
    EXPECT_DOUBLE_EQ(scalar(sumLoss, TqmParameters().Add("ID", count->EntityID())).toDouble(), -4);
    TqmDataSetPtr stored = TStockCheckService::GetStockCheckLinesByID(count->EntityID());
    ASSERT_EQ(stored->RecordCount(), 2);
    EXPECT_DOUBLE_EQ(stored->AsFloat("BookQuantity"), 6);
    stored->Next();
    EXPECT_DOUBLE_EQ(stored->AsFloat("BookQuantity"), 0);
    EXPECT_DOUBLE_EQ(stored->AsFloat("Quantity"), 20);

    // Reopened, each line shows its books, what it counted and its part.
    TfmEntryListForm::LoadEntity<TfmStockCheck>(count->EntityID());
    for (const auto& [row, texts] :
         std::vector<std::pair<int, QStringList>>{{0, {"6", "5", "-1"}}, {1, {"0", "20", "20"}}})
        EXPECT_EQ((QStringList{count->cxGrid->item(row, TfmStockGoodsDocForm::cBook)->text(),
                               count->cxGrid->item(row, TfmStockGoodsDocForm::cQuantity)->text(),
                               count->cxGrid->item(row, TfmStockGoodsDocForm::cDiff)->text()}),
                  texts);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockGoodsDocTest);
