// A kitchen's day of stock on a book of each engine, in manual and in
// automatic costing: a receipt, a return, a take-out and a transfer, then the
// count typed last in the count window and audited. Each room ends holding
// exactly what was counted, the quantities are right before any cost run, and
// once costed the ledger, the stock on hand and every document agree to the
// cent.
#include "StockBook.h"
#include "StockCheck.h"
#include "StockTake.h"
#include "qmCostCalcTaskThread.h"
#include "qmLookupComboBox.h"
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
        m_autoCalc = TqmAppEnv::getAppEnv()->IsAutoCalcCost;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房')");
    }

    void TearDown() override
    {
        TCostCalcTaskThread::Stop();
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
            env->IsAutoCalcCost = m_autoCalc;
        StockBookFixture::TearDown();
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
        return scalar("SELECT F.BalStockQty FROM BillLineFlow F"
                      " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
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

    bool m_autoCalc = false;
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
    EXPECT_EQ(priced("StockTransferLine", "TransferID", transfer), "16.6667 33.33");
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
    QTRY_VERIFY(counted.isNull() || !counted->isVisible());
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
        QTRY_VERIFY(shown.isNull() || !shown->isVisible());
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
