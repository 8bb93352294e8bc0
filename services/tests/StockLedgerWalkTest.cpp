// Where the ledger puts a sale, a dish's materials and a count typed again,
// and what a posting leaves behind it, on both engines: a dish ordered
// before the closing count and paid after it goes out once, before the
// count; a count typed again stands where its figures were last typed; a
// document dated far back on a long ledger is whole at its commit, every
// balance after it, its room's next count and the stock on hand with it; a
// till and the back office posting the same goods at once leave every
// balance right.
#include "BookStatements.h"
#include "RaceRounds.h"
#include "StockKitchenBook.h"
#include "StockTestRows.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmReportData.h"
#include "qmReportEngine.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <map>

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

const QDate kDay(2026, 3, 10);

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(kDay, QTime(hour, minute));
}

} // namespace

class StockLedgerWalkTest : public StockKitchenBook {
protected:
    void SetUp() override
    {
        StockKitchenBook::SetUp();
        if (IsSkipped())
            return;
        for (const char* sql :
             {"INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType) VALUES ('M1', '11', '猪肉', 'M1J', 'M1J', 1,"
              " 'RAW_PRODUCT'), ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
              " ('M1J', 'M1', '斤', 1, 1, 1), ('M2P', 'M2', '瓶', 1, 1, 1)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '红烧肉', 'D1U', 'D1U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('BM1', 'D1', 'M1', 'M1J', 0.3)"})
            exec(QString::fromUtf8(sql));
    }

    static void receive(const QString& room, const QString& product, double quantity,
                        const QDate& day = kDay, const QString& docNo = QStringLiteral("CG1"))
    {
        save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
             &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
             {{"DocNo", docNo}, {"DocDate", QDateTime(day, QTime(0, 0))}, {"StockID", room}},
             {{product, product + (product == "M1" ? "J" : "P"), quantity}});
    }

    // A count of one product in the room typed now (again, with its key).
    static QString count(const QString& room, const QString& product, double counted,
                         const QString& id = QString())
    {
        TqmDataSetPtr h = TStockCheckService::GetStockCheckByID(id);
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesByID(id);
        if (h->IsEmpty()) {
            h->Append();
            h->SetValue("DocNo", "PD" + room);
            h->SetValue("DocDate", QDateTime(kDay, QTime(0, 0)));
            h->SetValue("StockID", room);
            h->Post();
            l->Append();
            l->SetValue("ProductID", product);
            l->SetValue("UnitID", product + (product == "M1" ? "J" : "P"));
        } else {
            l->First();
            l->Edit();
        }
        l->SetValue("Quantity", counted);
        l->Post();
        EXPECT_TRUE(TStockCheckService::SaveStockCheck(h.get(), l.get(), "CHECK"));
        h->First();
        return h->AsString("CheckID");
    }

    static double room(const QString& stockID, const QString& product)
    {
        return TStockService::GetInventoryItemQuantityByID(stockID, product);
    }

    static std::pair<double, double> bookAndCounted(const QString& checkID)
    {
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesByID(checkID);
        return {l->AsFloat("BookQuantity"), l->AsFloat("Quantity")};
    }

    // A long ledger of the product straight in the book (a receipt of 2
    // then a sale of 1 in each room, the rooms taking turns, a row a day from
    // first on), with a count of countRoom before row countAt.
    static void longLedger(const QString& product, const QStringList& rooms, int rows,
                           const QDate& first, const QString& countRoom = QString(),
                           int countAt = -1)
    {
        StockTestRows::LongLedger history;
        history.rooms = rooms;
        history.rows = rows;
        history.first = first;
        history.countRoom = countRoom;
        history.countAt = countAt;
        ASSERT_TRUE(StockTestRows::WriteLongLedger(product, product + (product == "M1" ? "J" : "P"),
                                                   history));
    }

    // Every row of the product's ledger in its order: whether its balances
    // as they stand are its room's and the whole product's running sums;
    // and the stock on hand is each room's last balance.
    static bool balancesRunOn(const QString& product)
    {
        return StockTestRows::BalancesRunOn(product);
    }

    // The stock ledger report ("库存货品流水明细帐") of this month, as it
    // opens: whether it shows the product's rows of the month, each with its
    // room's balance after it (结存数量) as the quantities of every row of the
    // room up to it add up, in the ledger's order.
    static bool ledgerReportShowsBalances(const QString& product)
    {
        std::map<QString, double> rooms;
        std::map<std::pair<QString, QString>, double> after; // by document and room
        TqmDataSetPtr ds = s().ExecQuery(
            QStringLiteral("SELECT F.DocNo, ST.Name AS Room, F.Qty FROM BillLineFlow F"
                           " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                           " JOIN Stock ST ON ST.StockID = F.StockID"
                           " WHERE F.ProductID = :P ORDER BY F.DocDate, F.DayPhase,"
                           " E.CostCalcOrder, F.DocNo, F.EntryLineID, F.LineFlowID"),
            TqmParameters().Add("P", product));
        for (ds->First(); !ds->Eof(); ds->Next())
            after[{ds->AsString("DocNo"), ds->AsString("Room")}] = rooms[ds->AsString("Room")] +=
                ds->AsFloat("Qty");
        auto processor = TqmReportEngine::LoadReport(
            QDir(TqmAppPaths::SettingDir())
                .filePath(QStringLiteral("Report/StockFlowDetailRpt.xml")));
        TqmReportInfo& info = *processor->ReportInfo();
        info.CurrentReportView = info.GetReportViewByID(QStringLiteral("StockFlowDetail"));
        if (!info.CurrentReportView || !processor->PrepareReport())
            return false;
        int shown = 0;
        bool right = true;
        for (const auto& row : processor->ReportData()->Rows) {
            if (row->RowType != TqmRptDataRowType::rptrtData)
                continue;
            ++shown;
            const auto expected = after.find(
                {row->GetValueByID("DocNo").toString(), row->GetValueByID("StockName").toString()});
            right = right && expected != after.end() &&
                    std::abs(row->GetValueByID("BalStockQty").toDouble() - expected->second) < 1e-9;
        }
        return right && shown > 0;
    }
};

// The kitchen's closing count is typed while a table still eats: its pork
// dish and two beers were ordered before the count and are paid after it.
// The count found the shelves without them; the till's beer and the day's
// issue of the dish's pork stand before the count, and nothing goes out a
// second time after it. What was ordered after the count goes after it.
TEST_P(StockLedgerWalkTest, ADishOrderedBeforeTheCountAndPaidAfterItGoesOutOnce)
{
    TqmClock::SetFixedNow(at(10));
    receive("K", "M1", 10);
    receive("C", "M2", 24, kDay, "CG2");
    TqmClock::SetFixedNow(at(20));
    const QString eating = order("T1", {{"D1", 1}, {"M2", 2}});
    TqmClock::SetFixedNow(at(21));
    const QString kitchen = count("K", "M1", 9.5);
    const QString bar = count("C", "M2", 22);
    TqmClock::SetFixedNow(at(21, 30));
    pay(eating);
    EXPECT_DOUBLE_EQ(room("C", "M2"), 22);
    EXPECT_EQ(bookAndCounted(bar), std::make_pair(22.0, 22.0));
    // Ordered after the count, paid before the day's issue.
    TqmClock::SetFixedNow(at(21, 40));
    const QString late = order("T2", {{"D1", 1}, {"M2", 1}});
    TqmClock::SetFixedNow(at(21, 50));
    pay(late);
    EXPECT_DOUBLE_EQ(room("C", "M2"), 21);

    TqmClock::SetFixedNow(at(22));
    ASSERT_FALSE(TStockConsumeService::CalculateConsume("2026-03-10", "K").isEmpty());
    // The first dish's 0.3 was cooked before the count; the late one's after.
    EXPECT_DOUBLE_EQ(room("K", "M1"), 9.2);
    const auto [book, counted] = bookAndCounted(kitchen);
    EXPECT_DOUBLE_EQ(book, 9.7);
    EXPECT_DOUBLE_EQ(counted, 9.5);
    // Run again, and costed: the same.
    ASSERT_FALSE(TStockConsumeService::CalculateConsume("2026-03-10", "K").isEmpty());
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_DOUBLE_EQ(room("K", "M1"), 9.2);
    EXPECT_EQ(bookAndCounted(kitchen), std::make_pair(9.7, 9.5));
    EXPECT_DOUBLE_EQ(room("C", "M2"), 21);
    EXPECT_TRUE(balancesRunOn("M1"));
    EXPECT_TRUE(balancesRunOn("M2"));
}

// A count typed again later with other figures states the shelf at the
// second typing: a dish ordered between the two typings went before it.
TEST_P(StockLedgerWalkTest, ACountTypedAgainStandsWhereItsFiguresWereLastTyped)
{
    TqmClock::SetFixedNow(at(10));
    receive("K", "M1", 10);
    TqmClock::SetFixedNow(at(21));
    const QString kitchen = count("K", "M1", 9);
    TqmClock::SetFixedNow(at(21, 15));
    const QString bill = order("T1", {{"D1", 1}});
    TqmClock::SetFixedNow(at(21, 20));
    pay(bill);
    TqmClock::SetFixedNow(at(21, 25));
    TStockConsumeService::CalculateConsume("2026-03-10", "K");
    EXPECT_DOUBLE_EQ(room("K", "M1"), 8.7);
    // Saved again unchanged: the count keeps its moment and its place.
    TqmClock::SetFixedNow(at(21, 40));
    count("K", "M1", 9, kitchen);
    EXPECT_DOUBLE_EQ(room("K", "M1"), 8.7);
    EXPECT_EQ(scalar("SELECT CountedAt FROM StockCheckLine WHERE CheckID = :ID",
                     TqmParameters().Add("ID", kitchen))
                  .toDateTime(),
              at(21));

    // Counted again at 22:00: 8.5 is what the shelf holds now.
    TqmClock::SetFixedNow(at(22));
    count("K", "M1", 8.5, kitchen);
    EXPECT_DOUBLE_EQ(room("K", "M1"), 8.5);
    EXPECT_EQ(bookAndCounted(kitchen), std::make_pair(9.7, 8.5));
    EXPECT_EQ(VarToDateTime1(scalar("SELECT CountedAt FROM StockCheck WHERE CheckID = :ID",
                                    TqmParameters().Add("ID", kitchen))),
              at(22));
    TqmClock::SetFixedNow(at(22, 30));
    TStockConsumeService::CalculateConsume("2026-03-10", "K");
    EXPECT_DOUBLE_EQ(room("K", "M1"), 8.5);
    EXPECT_EQ(bookAndCounted(kitchen), std::make_pair(9.7, 8.5));
    EXPECT_TRUE(balancesRunOn("M1"));
}

// A receipt dated back before a long ledger is whole at its commit: every
// row after it in its room (up to the room's next count, which takes it into
// its difference) and over every room reads it, and so do the stock on hand
// and the count.
TEST_P(StockLedgerWalkTest, ADocumentDatedBackOnALongLedgerIsWholeAtItsCommit)
{
    const QDate first(2025, 3, 1);
    // Room A counted half way: it found what the books held.
    longLedger("M1", {"A", "K"}, 2400, first.addDays(1), "A", 1200);
    const double countedA =
        scalar("SELECT Quantity FROM StockCheckLine WHERE CheckLineID = 'KAL'").toDouble();
    ASSERT_TRUE(balancesRunOn("M1"));
    const double onHandA = room("A", "M1");
    const double onHandK = room("K", "M1");

    receive("A", "M1", 5, first, "CGA");
    receive("K", "M1", 3, first, "CGK");
    EXPECT_TRUE(balancesRunOn("M1"));
    // The ledger report shows the balances as they stand at once.
    EXPECT_TRUE(ledgerReportShowsBalances("M1"));
    // Room A's count kept what was counted: its books took the 5.
    EXPECT_DOUBLE_EQ(room("A", "M1"), onHandA);
    EXPECT_DOUBLE_EQ(
        scalar("SELECT BookQuantity FROM StockCheckLine WHERE CheckLineID = 'KAL'").toDouble(),
        countedA + 5);
    EXPECT_DOUBLE_EQ(room("K", "M1"), onHandK + 3);
    TqmDataSetPtr last = TStockService::GetLastBalStockItem(
        "K", "M1", QString(), QDateTime(QDate(2040, 1, 1), QTime(0, 0)), "RECEIVE");
    EXPECT_DOUBLE_EQ(last->AsFloat("BalStockQty"), onHandK + 3);

    // A till's sale of today.
    TqmClock::SetFixedNow(QDateTime(first.addDays(3000), QTime(12, 0)));
    TBillLineFlow sale;
    sale.EntryID = "XS1";
    sale.EntryLineID = "XS1L";
    sale.EntryTypeID = "DINING_BILL";
    sale.DocDate = TqmClock::Now();
    sale.DocNo = "XS1";
    sale.ProductID = "M1";
    sale.UnitID = "M1J";
    sale.UnitQty = -1;
    sale.StockID = "K";
    sale.InOutFlag = true;
    sale.OrderedAt = TqmClock::Now();
    TStockService::PostBillLileFlows("XS1", "DINING_BILL", {sale});
    EXPECT_DOUBLE_EQ(room("K", "M1"), onHandK + 2);
    EXPECT_TRUE(balancesRunOn("M1"));

    // Taken out again: everything as before it.
    TqmDataSetPtr receipt = s().ExecQuery("SELECT ReceiveID FROM Receive WHERE DocNo = 'CGA'");
    ASSERT_TRUE(TStockService::DeleteBillLileFlows(receipt->AsString("ReceiveID"), "RECEIVE"));
    EXPECT_DOUBLE_EQ(
        scalar("SELECT BookQuantity FROM StockCheckLine WHERE CheckLineID = 'KAL'").toDouble(),
        countedA);
    EXPECT_DOUBLE_EQ(room("A", "M1"), onHandA);
    EXPECT_TRUE(balancesRunOn("M1"));
}

// A till settling bills and the back office saving receipts dated a year
// back, of the same goods, at the same moments: whatever waited for whom,
// every balance and every room is right once the walks are done.
TEST_P(StockLedgerWalkTest, ATillAndTheBackOfficeAtOnceLeaveEveryBalanceRight)
{
    const QDate first(2025, 3, 1);
    for (const QString& product : {QStringLiteral("M1"), QStringLiteral("M2")})
        longLedger(product, {"A", "C"}, 900, first.addDays(1));
    std::map<QString, double> expected{{"M1", room("A", "M1") + room("C", "M1")},
                                       {"M2", room("A", "M2") + room("C", "M2")}};
    TqmClock::SetFixedNow(QDateTime(first.addDays(1000), QTime(12, 0)));
    RunRaceRounds(
        6, 2, [](int) {},
        [&](int station, int round) {
            if (station == 0) {
                save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                     &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
                     {{"DocNo", QStringLiteral("CGB%1").arg(round)},
                      {"DocDate", QDateTime(first.addDays(round), QTime(0, 0))},
                      {"StockID", "C"}},
                     {{"M1", "M1J", 4}, {"M2", "M2P", 4}});
            } else {
                QList<TBillLineFlow> sales;
                for (const QString& product : {QStringLiteral("M2"), QStringLiteral("M1")}) {
                    TBillLineFlow f;
                    f.EntryID = QStringLiteral("XS%1").arg(round);
                    f.EntryLineID = f.EntryID + product;
                    f.EntryTypeID = "DINING_BILL";
                    f.DocDate = TqmClock::Now();
                    f.DocNo = f.EntryID;
                    f.ProductID = product;
                    f.UnitID = product + (product == "M1" ? "J" : "P");
                    f.UnitQty = -1;
                    f.StockID = "C";
                    f.InOutFlag = true;
                    f.OrderedAt = TqmClock::Now();
                    sales.append(f);
                }
                TStockService::PostBillLileFlows(sales.first().EntryID, "DINING_BILL", sales);
            }
        },
        [&](int, const std::vector<std::string>& errors) {
            EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
            for (auto& [product, total] : expected)
                total += 3;
        });
    // Every balance reads right, and every room holds what its rows say.
    for (const auto& [product, total] : expected) {
        SCOPED_TRACE(product.toStdString());
        EXPECT_TRUE(balancesRunOn(product));
        EXPECT_DOUBLE_EQ(room("A", product) + room("C", product), total);
    }
}

QM_INSTANTIATE_BOOK_TESTS(StockLedgerWalkTest);
