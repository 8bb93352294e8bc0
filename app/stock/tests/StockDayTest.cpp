// A kitchen's day of stock on a book of each engine, in manual and in
// automatic costing: a receipt, a return, a take-out and a transfer, then the
// count typed last in the count window and audited; then the evening with
// the recipe consumption run around the closing count. Each room ends holding
// exactly what was counted, the quantities are right before any cost run, and
// once costed the ledger, the stock on hand and every document agree to the
// cent.
#include "EventLoopWaits.h"
#include "StockBook.h"
#include "StockCheck.h"
#include "StockTake.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmLookupComboBox.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QDateTime kToday(QDate(2026, 2, 11), QTime(0, 0));

class StockDayTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房')");
    }

    // One document of a kind through its service: its header fields and
    // its lines of rice (quantity, price).
    template <class Head, class Lines, class Save>
    static QString save(Head head, Lines lines, Save saveIt, const QString& entryType,
                        const QList<QPair<QString, QVariant>>& fields,
                        const QList<QPair<double, double>>& goods, const QString& key)
    {
        TqmDataSetPtr h = head(QString());
        h->Append();
        h->SetValue("DocDate", kToday);
        for (const auto& [field, value] : fields)
            h->SetValue(field, value);
        h->Post();
        TqmDataSetPtr l = lines(QString());
        for (const auto& [quantity, price] : goods) {
            l->Append();
            l->SetValue("ProductID", "P1");
            l->SetValue("UnitID", "P1U");
            l->SetValue("Quantity", quantity);
            l->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(price)));
            l->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(price * quantity)));
            l->Post();
        }
        EXPECT_TRUE(saveIt(h.get(), l.get(), entryType, nullptr));
        h->First();
        return h->AsString(key);
    }

    // The last running balance of the room in the ledger.
    double ledgerBalance(const QString& stock)
    {
        return scalar("SELECT " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                          " FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                          " WHERE F.StockID = :S ORDER BY F.DocDate DESC, F.DayPhase DESC,"
                          " E.CostCalcOrder DESC,"
                          " F.DocNo DESC, F.EntryLineID DESC, F.LineFlowID DESC LIMIT 1",
                      TqmParameters().Add("S", stock))
            .toDouble();
    }

    // Price and amount of a document's line, and the document's amount.
    QString priced(const QString& lineTable, const QString& key, const QString& id,
                   const QString& headTable = QString())
    {
        TqmDataSetPtr ds = session().ExecQuery(
            QStringLiteral("SELECT Price, Amount FROM %1 WHERE %2 = :ID").arg(lineTable, key),
            TqmParameters().Add("ID", id));
        QString text =
            ds->AsCurrency("Price").ToString() + " " + ds->AsCurrency("Amount").ToString();
        if (!headTable.isEmpty())
            text +=
                " " +
                VarToCurrency(
                    scalar(
                        QStringLiteral("SELECT Amount FROM %1 WHERE %2 = :ID").arg(headTable, key),
                        TqmParameters().Add("ID", id)))
                    .ToString();
        return text;
    }

    // Waits until the cost thread has worked off the queue; the patience
    // bounds only a hang.
    bool costed()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            if (scalar("SELECT COUNT(*) FROM CostCalcTask").toInt() == 0 &&
                !TCostCalcTaskThread::GetTask()->IsCalcing())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    void theDay(bool automatic);
    void theEvening(bool automatic, const QString& take, const QString& morningCount);
};

void StockDayTest::theDay(bool automatic)
{
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = automatic;
    if (automatic)
        TCostCalcTaskThread::Start();

    // 10 at 15 and 2 at 25 received, 1 returned at 15: 185 for 11.
    save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
         &TReceiveService::SaveReceive, "RECEIVE", {{"DocNo", "CG1"}, {"StockID", "A"}},
         {{10, 15}, {2, 25}}, "ReceiveID");
    save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
         &TReceiveService::SaveReceive, "RECEIVE_RETURN", {{"DocNo", "CT1"}, {"StockID", "A"}},
         {{1, 15}}, "ReceiveID");
    // Saved at the cost the books knew then (nothing, in manual costing).
    const QString take =
        save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
             &TStockTakeService::SaveStockTake, "TAKE",
             {{"DocNo", "LL1"}, {"StockID", "A"}, {"TakeType", "N"}}, {{4, 0}}, "TakeID");
    const QString transfer =
        save(&TStockTransferService::GetStockTransferByID,
             &TStockTransferService::GetStockTransferLinesByID,
             &TStockTransferService::SaveStockTransfer, "TRANSFER",
             {{"DocNo", "DB1"}, {"StockFromID", "A"}, {"StockToID", "B"}}, {{2, 0}}, "TransferID");
    if (automatic) {
        ASSERT_TRUE(costed());
    }

    // The count typed last: the books hold what every movement of the day
    // left, 11 - 4 - 2.
    TfmStockCheck* count = NewCount<TfmStockCheck>("01", "大米");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cBook)->text(), "5");
    // Only the cost waits for the cost run, and the window says so.
    EXPECT_EQ(count->lblCostAwaited->isVisibleTo(count), !automatic);
    typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "4.5");
    EXPECT_EQ(count->cxGrid->item(0, TfmStockGoodsDocForm::cDiff)->text(), "-0.5");
    QTest::mouseClick(count->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(count->EntityID().isEmpty());
    QTest::mouseClick(count->btnCheck, Qt::LeftButton);
    EXPECT_TRUE(count->IsChecked());
    const QString check = count->EntityID();

    // Each room holds what was counted, before any cost run.
    EXPECT_DOUBLE_EQ(ledgerBalance("A"), 4.5);
    EXPECT_DOUBLE_EQ(ledgerBalance("B"), 2);
    EXPECT_TRUE(riceIn("A").startsWith("4.5 @")) << riceIn("A").toStdString();
    EXPECT_TRUE(riceIn("B").startsWith("2 @")) << riceIn("B").toStdString();
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 4.5);

    if (automatic) {
        ASSERT_TRUE(costed());
    } else {
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }

    // The ledger's cost, 185 / 11 a bag (the transfer, before the return in
    // the day's order, at 200 / 12), in every document and room, each amount
    // rounded to the cent once.
    EXPECT_EQ(riceIn("A"), "4.5 @16.8182");
    EXPECT_EQ(riceIn("B"), "2 @16.8182");
    EXPECT_EQ(priced("StockTakeLine", "TakeID", take, "StockTake"), "16.8182 67.27 67.27");
    EXPECT_EQ(priced("StockTransferLine", "TransferID", transfer, "StockTransfer"),
              "16.6667 33.33 33.33");
    EXPECT_EQ(priced("StockCheckLine", "CheckID", check, "StockCheck"), "16.8182 75.68 75.68");
    TqmDataSetPtr line = TStockCheckService::GetStockCheckLinesByID(check);
    EXPECT_DOUBLE_EQ(line->AsFloat("Quantity"), 4.5);
    EXPECT_DOUBLE_EQ(line->AsFloat("BookQuantity"), 5);
    // The stock on hand at its price makes the count's amount.
    EXPECT_EQ(TqmCurrency::FromDouble(RoundToEx(4.5 * 16.8182, -2)).ToString(), "75.68");

    // Reopened, the take-out shows the ledger's cost and no waiting.
    TfmEntryListForm::LoadEntity<TfmStockTake>(take);
    TfmStockTake* takeForm = window<TfmStockTake>();
    ASSERT_NE(takeForm, nullptr);
    EXPECT_EQ(takeForm->cxGrid->item(0, TfmStockGoodsDocForm::cPrice)->text(), "16.82");
    EXPECT_EQ(takeForm->cxGrid->item(0, TfmStockGoodsDocForm::cAmount)->text(), "67.27");
    EXPECT_FALSE(takeForm->lblCostAwaited->isVisibleTo(takeForm));

    // A take-out typed after the count, numbered before every other one, is
    // given from what was counted: the count reopened still shows what was
    // counted, before the cost run and after it.
    QPointer<TfmStockCheck> counted(count);
    QTest::mouseClick(count->btnClose, Qt::LeftButton);
    QM_TRY_VERIFY(counted.isNull() || !counted->isVisible());
    save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
         &TStockTakeService::SaveStockTake, "TAKE",
         {{"DocNo", "LL0"}, {"StockID", "A"}, {"TakeType", "N"}}, {{1, 0}}, "TakeID");
    EXPECT_DOUBLE_EQ(ledgerBalance("A"), 3.5);
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), 3.5);
    const auto reopenedShows = [&](const char* when) {
        TfmEntryListForm::LoadEntity<TfmStockCheck>(check);
        TfmStockCheck* reopened = window<TfmStockCheck>();
        ASSERT_NE(reopened, nullptr) << when;
        EXPECT_EQ(CellTextOf(reopened->cxGrid, 0, TfmStockGoodsDocForm::cBook), "5") << when;
        EXPECT_EQ(CellTextOf(reopened->cxGrid, 0, TfmStockGoodsDocForm::cQuantity), "4.5") << when;
        EXPECT_EQ(CellTextOf(reopened->cxGrid, 0, TfmStockGoodsDocForm::cDiff), "-0.5") << when;
        QPointer<TfmStockCheck> shown(reopened);
        QTest::mouseClick(reopened->btnClose, Qt::LeftButton);
        QM_TRY_VERIFY(shown.isNull() || !shown->isVisible());
    };
    reopenedShows("before the cost run");
    if (automatic) {
        ASSERT_TRUE(costed());
    } else {
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }
    reopenedShows("after the cost run");
    EXPECT_EQ(riceIn("A"), "3.5 @16.8182");
    EXPECT_EQ(priced("StockCheckLine", "CheckID", check, "StockCheck"), "16.8182 75.68 75.68");

    theEvening(automatic, take, check);
}

// The kitchen's evening after the day: lunch sells three portions of 红烧肉
// (0.2 of a bag of rice each); the closing count is typed before the
// consumption run; the run, then an evening sale and count and the run
// again; then the first take-out of the day corrected. Each count keeps
// what was typed, the room ends at what was last counted, and only the
// book quantities before a count follow what was entered before it.
void StockDayTest::theEvening(bool automatic, const QString& take, const QString& morningCount)
{
    AddRiceDish();
    const auto sell = [&](const QString& id, QTime at, double portions) {
        const QDateTime when(kToday.date(), at);
        session().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, CheckOutDate, StatusID)"
                          " VALUES (:ID, :ID, :D, :D, 'CHECKOUT_STATUS')",
                          TqmParameters().Add("ID", id).Add("D", when));
        session().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                          " Quantity, CheckReturnQty, Amount) VALUES"
                          " (:ID, :ID, 'D1', 'D1U', :Q, 0, 0)",
                          TqmParameters().Add("ID", id).Add("Q", portions));
    };
    // A count typed in the window at the hour given, audited.
    const auto countAt = [&](QTime at, const QString& typed, const char* book) {
        TqmClock::SetFixedNow(QDateTime(kToday.date(), at));
        TfmStockCheck* count = NewCount<TfmStockCheck>("01", "大米");
        EXPECT_NE(count, nullptr);
        if (!count)
            return QString();
        EXPECT_EQ(CellTextOf(count->cxGrid, 0, TfmStockGoodsDocForm::cBook), book);
        typeIntoCell(count->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, typed);
        QTest::mouseClick(count->btnSave, Qt::LeftButton);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        QTest::mouseClick(count->btnCheck, Qt::LeftButton);
        EXPECT_TRUE(count->IsChecked());
        const QString id = count->EntityID();
        QPointer<TfmStockCheck> shown(count);
        QTest::mouseClick(count->btnClose, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull() || !shown->isVisible(); }));
        return id;
    };
    // What a count's line holds: book, counted.
    const auto countLine = [&](const QString& id) {
        TqmDataSetPtr line = TStockCheckService::GetStockCheckLinesByID(id);
        return QStringLiteral("%1 %2")
            .arg(line->AsFloat("BookQuantity"))
            .arg(line->AsFloat("Quantity"));
    };
    const auto consume = [&](QTime at) {
        TqmClock::SetFixedNow(QDateTime(kToday.date(), at));
        EXPECT_FALSE(
            TStockConsumeService::CalculateConsume(kToday.date().toString(Qt::ISODate), "A")
                .isEmpty());
    };
    const auto roomHolds = [&](double quantity, const char* when) {
        EXPECT_DOUBLE_EQ(ledgerBalance("A"), quantity) << when;
        EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("A", "P1"), quantity) << when;
    };

    // Lunch: 0.6 of a bag cooked. At closing the shelf holds 2.5; the books,
    // without the lunch's consumption yet, 3.5.
    sell("XS1", QTime(12, 0), 3);
    const QString closing = countAt(QTime(21, 0), "2.5", "3.5");
    ASSERT_FALSE(closing.isEmpty());
    roomHolds(2.5, "the closing count");

    // The run: the lunch went before the closing count, which keeps 2.5 and
    // now finds 0.4 less than the books (3.5 - 0.6), rather than 0.6 going
    // out a second time after it.
    consume(QTime(21, 30));
    EXPECT_EQ(countLine(closing), "2.9 2.5");
    roomHolds(2.5, "the run after the closing count");

    // An evening sale after the closing count and a count after it; the run
    // again books the lunch before the closing count and the evening after
    // it, and neither count moves.
    sell("XS2", QTime(21, 40), 2);
    const QString evening = countAt(QTime(22, 0), "2", "2.5");
    ASSERT_FALSE(evening.isEmpty());
    consume(QTime(23, 0));
    EXPECT_EQ(countLine(closing), "2.9 2.5");
    EXPECT_EQ(countLine(evening), "2.1 2");
    roomHolds(2, "the run again");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '重新计算'").toInt(), 1);

    // The morning's first take-out corrected from 4 to 3 bags in its window:
    // the morning count finds 1 more on the books, what was counted stays.
    TfmEntryListForm::LoadEntity<TfmStockTake>(take);
    TfmStockTake* takeForm = window<TfmStockTake>();
    ASSERT_NE(takeForm, nullptr);
    takeForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(takeForm));
    typeIntoCell(takeForm->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "3");
    QTest::mouseClick(takeForm->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(countLine(morningCount), "6 4.5");
    EXPECT_EQ(countLine(closing), "2.9 2.5");
    EXPECT_EQ(countLine(evening), "2.1 2");
    roomHolds(2, "the take-out corrected");

    if (automatic) {
        ASSERT_TRUE(costed());
    } else {
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }
    EXPECT_EQ(countLine(morningCount), "6 4.5");
    EXPECT_EQ(countLine(closing), "2.9 2.5");
    EXPECT_EQ(countLine(evening), "2.1 2");
    roomHolds(2, "after the cost run");
    EXPECT_DOUBLE_EQ(ledgerBalance("B"), 2);

    // The stock balance report values the room as the ledger does, to the
    // cent of the count that ended it: the room at the ledger's own average,
    // not at the four-decimal price kept beside it.
    const QString ledgerAmount =
        TqmCurrency::FromDouble(
            RoundToEx(scalar("SELECT " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                                 " * F.BalPrice FROM BillLineFlow F"
                                 " WHERE F.EntryID = :ID AND F.EntryTypeID = 'CHECK'",
                             TqmParameters().Add("ID", evening))
                          .toDouble(),
                      -2))
            .ToString();
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM StockCheckLine WHERE CheckID = :ID",
                                   TqmParameters().Add("ID", evening)))
                  .ToString(),
              ledgerAmount);
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM InventoryItem"
                                   " WHERE StockID = 'A' AND ProductID = 'P1'"))
                  .ToString(),
              ledgerAmount);
}

TEST_P(StockDayTest, ManualCosting)
{
    theDay(false);
}

TEST_P(StockDayTest, AutomaticCosting)
{
    theDay(true);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockDayTest);
