// A dish ordered before midnight and paid after it, through the real till,
// the real closing count and the day's consumption run, on both engines:
// its goods leave the shelf on the day and at the moment it was ordered,
// once, before the count that found the shelf without them.
#include "ShippedReport.h"
#include "StockKitchenBook.h"
#include "qmFunc.h"
#include "qmReportData.h"
#include "qmSession.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

const QDate kDay(2026, 3, 10);

QDateTime at(int dayAfter, int hour, int minute)
{
    return QDateTime(kDay.addDays(dayAfter), QTime(hour, minute));
}

class StockOrderDayTest : public StockKitchenBook {
protected:
    void SetUp() override
    {
        StockKitchenBook::SetUp();
        if (IsSkipped())
            return;
        // 鸡肉 weighed in 斤 and 两; a dish of 3 两 of it; 啤酒 sold as it is.
        for (const char* sql :
             {"INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType) VALUES ('M1', '11', '鸡肉', 'M1J', 'M1L', 1,"
              " 'RAW_PRODUCT'), ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
              " ('M1L', 'M1', '两', 1, 1, 0), ('M1J', 'M1', '斤', 10, 0, 1),"
              " ('M2P', 'M2', '瓶', 1, 1, 1)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '宫保鸡丁', 'D1U', 'D1U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('BM1', 'D1', 'M1', 'M1J', 0.3)"})
            exec(QString::fromUtf8(sql));
    }

    // A document of the room dated today: a receipt, or the closing count
    // typed now; one line of the goods in the unit given.
    static QString receive(const QString& room, const QString& unit, double quantity)
    {
        return save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                    &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
                    {{"DocNo", "CG" + room},
                     {"DocDate", QDateTime(TqmClock::Now().date(), QTime(0, 0))},
                     {"StockID", room}},
                    {{unit.left(2), unit, quantity}});
    }
    // A key given types that count again.
    static QString count(const QString& room, const QString& unit, double counted,
                         const QString& id = QString())
    {
        return save(
            &TStockCheckService::GetStockCheckByID, &TStockCheckService::GetStockCheckLinesByID,
            [](TqmDataSet* h, TqmDataSet* l, const QString& type, const TStockDocKept*) {
                return TStockCheckService::SaveStockCheck(h, l, type);
            },
            "CHECK", "CheckID",
            {{"DocNo", "PD" + room},
             {"DocDate", QDateTime(TqmClock::Now().date(), QTime(0, 0))},
             {"StockID", room}},
            {{unit.left(2), unit, counted}}, id);
    }

    static double room(const QString& stockID, const QString& product)
    {
        return VarToDouble(
            scalar("SELECT Quantity FROM InventoryItem WHERE StockID = :S AND ProductID = :P",
                   TqmParameters().Add("S", stockID).Add("P", product)));
    }

    // The count's book quantity and its row's difference.
    static std::pair<double, double> books(const QString& checkID)
    {
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesViewByID(checkID);
        return {l->AsFloat("BookQuantity"), l->AsFloat("Qty")};
    }

    // What the consumption list says of the day: "已计算", "待计算" or
    // nothing when the day has no sales.
    static QString calculated(const QDate& day)
    {
        TqmDataSetPtr days = TStockConsumeService::GetCalcDate(true);
        for (days->First(); !days->Eof(); days->Next())
            if (days->AsString("DocDate") == day.toString(Qt::ISODate))
                return days->AsString("IsCalcName");
        return QString();
    }
};

// 宫保鸡丁 and a beer ordered at 23:56, the kitchen and the bar counted at
// 23:58 (the shelves without them), the bill paid at 00:10: the beer and the
// dish's 3 两 of 鸡肉 leave the shelf the evening before, before the count,
// once; the next day's run takes nothing of them again, and whenever the
// day's run came, the day says whether it has seen that bill.
TEST_P(StockOrderDayTest, ADishOrderedBeforeMidnightAndPaidAfterItGoesOutOnce)
{
    TqmClock::SetFixedNow(at(0, 10, 0));
    receive("K", "M1J", 15.4);
    receive("C", "M2P", 24);
    TqmClock::SetFixedNow(at(0, 23, 56));
    const QString bill = order("T1", {{"D1", 1}, {"M2", 1}});
    TqmClock::SetFixedNow(at(0, 23, 58));
    const QString kitchen = count("K", "M1J", 15.1);
    const QString bar = count("C", "M2P", 23);
    // The day's run before the bill is paid: nothing of it yet.
    TqmClock::SetFixedNow(at(0, 23, 59));
    ASSERT_FALSE(TStockConsumeService::CalculateConsume(kDay.toString(Qt::ISODate), "K").isEmpty());
    EXPECT_DOUBLE_EQ(room("K", "M1"), 151);

    TqmClock::SetFixedNow(at(1, 0, 10));
    pay(bill);
    // The beer left the bar before the count: the count found 23, its books
    // say 23 now, the bar holds 23.
    EXPECT_DOUBLE_EQ(room("C", "M2"), 23);
    EXPECT_EQ(books(bar), std::make_pair(23.0, 0.0));
    EXPECT_EQ(VarToDateTime1(scalar("SELECT DocDate FROM BillLineFlow WHERE EntryID = :B",
                                    TqmParameters().Add("B", bill)))
                  .date(),
              kDay);
    // The day has a bill its run has not seen.
    EXPECT_EQ(calculated(kDay), "待计算");
    EXPECT_EQ(calculated(kDay.addDays(1)), QString());

    // The day's run again: the dish's 3 两 go out before the count, which
    // then found what its books say.
    TqmClock::SetFixedNow(at(1, 0, 20));
    ASSERT_FALSE(TStockConsumeService::CalculateConsume(kDay.toString(Qt::ISODate), "K").isEmpty());
    EXPECT_DOUBLE_EQ(room("K", "M1"), 151);
    EXPECT_EQ(books(kitchen), std::make_pair(15.1, 0.0));
    EXPECT_EQ(calculated(kDay), "已计算");
    // The next day's run has nothing of that dish.
    TqmClock::SetFixedNow(at(1, 23, 0));
    TStockConsumeService::CalculateConsume(kDay.addDays(1).toString(Qt::ISODate), "K");
    EXPECT_DOUBLE_EQ(room("K", "M1"), 151);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM StockTakeLine L JOIN StockTake T ON T.TakeID = L.TakeID"
                     " WHERE T.DocDate >= :Day",
                     TqmParameters().Add("Day", QDateTime(kDay.addDays(1), QTime(0, 0))))
                  .toInt(),
              0);
    // The sold dishes of the days, as the consumption window lists them.
    TqmDataSetPtr sold = TStockConsumeService::GetDiningBill(
        {kDay.toString(Qt::ISODate), kDay.addDays(1).toString(Qt::ISODate)});
    ASSERT_EQ(sold->RecordCount(), 1);
    EXPECT_EQ(sold->AsString("DocDate"), kDay.toString(Qt::ISODate));
    // Costed: the same.
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_DOUBLE_EQ(room("K", "M1"), 151);
    EXPECT_DOUBLE_EQ(room("C", "M2"), 23);
    EXPECT_EQ(books(kitchen), std::make_pair(15.1, 0.0));

    // The day's cooking against its issue: the 3 两 cooked that evening, and
    // taken out by the day's issue.
    TqmClock::SetFixedNow(at(0, 12, 0));
    const auto cooked = RunShippedReportView("StockTakeBomRpt.xml", "StockTakeBomRpt",
                                             TqmFilterOperatorKind::Today);
    ASSERT_TRUE(cooked);
    int rows = 0;
    for (const auto& row : cooked->ReportData()->Rows) {
        if (row->RowType != TqmRptDataRowType::rptrtData)
            continue;
        ++rows;
        EXPECT_EQ(row->GetValueByID("ProductName").toString(), "鸡肉");
        EXPECT_DOUBLE_EQ(row->GetValueByID("BomQty").toDouble(), 3);
        EXPECT_DOUBLE_EQ(row->GetValueByID("TakeQty").toDouble(), 3);
        EXPECT_DOUBLE_EQ(row->GetValueByID("DiffQty").toDouble(), 0);
    }
    EXPECT_EQ(rows, 1);
}

// The kitchen counted at 23:58:00.070 (the shelf without the first dish's
// 3 两 of 鸡肉), one 宫保鸡丁 ordered 50 ms before it, one at the very
// moment it was saved and one 430 ms after it, all paid a minute later: the
// day's run takes the first dish's 3 两 before the count and the others' 6
// after it, so the count found what its books held and the shelf holds 6 两
// less than it found.
TEST_P(StockOrderDayTest, DishesOrderedInTheSecondOfACountAreConsumedOnTheirSideOfIt)
{
    TqmClock::SetFixedNow(at(0, 10, 0));
    receive("K", "M1J", 15.4);
    const QDateTime second = at(0, 23, 58);
    QStringList bills;
    TqmClock::SetFixedNow(second.addMSecs(20));
    bills << order("T1", {{"D1", 1}});
    TqmClock::SetFixedNow(second.addMSecs(70));
    const QString kitchen = count("K", "M1J", 15.1);
    bills << order("T2", {{"D1", 1}});
    TqmClock::SetFixedNow(second.addMSecs(500));
    bills << order("T1", {{"D1", 1}});
    TqmClock::SetFixedNow(second.addSecs(60));
    for (const QString& bill : bills)
        pay(bill);
    ASSERT_FALSE(TStockConsumeService::CalculateConsume(kDay.toString(Qt::ISODate), "K").isEmpty());
    EXPECT_EQ(books(kitchen), std::make_pair(15.1, 0.0));
    EXPECT_DOUBLE_EQ(room("K", "M1"), 145);
    TqmDataSetPtr lines = s().ExecQuery("SELECT L.Quantity FROM StockTakeLine L"
                                        " JOIN StockTake T ON T.TakeID = L.TakeID"
                                        " WHERE T.TakeType = 'A' ORDER BY L.Quantity");
    ASSERT_EQ(lines->RecordCount(), 2);
    EXPECT_DOUBLE_EQ(lines->AsFloat("Quantity"), 3);
    lines->Next();
    EXPECT_DOUBLE_EQ(lines->AsFloat("Quantity"), 6);
}

// The bar counted 30 beers at 08:34; a table ordered 2 at 09:55, another 1
// at 13:47, and the second paid at 14:22 (after the count); at 14:34 the
// count was typed again (27 now) and the first table paid at 15:00. Both
// tables' beers were ordered before the count as it now stands: they stand
// together before it, in their numbers' order like any two sales between
// two counts (the shelf 28 after the first, 27 after the second), and the
// count found what its books hold.
TEST_P(StockOrderDayTest, SalesBeforeACountTypedAgainStandTogetherBeforeIt)
{
    TqmClock::SetFixedNow(at(0, 8, 0));
    receive("C", "M2P", 30);
    TqmClock::SetFixedNow(at(0, 8, 34));
    const QString bar = count("C", "M2P", 30);
    TqmClock::SetFixedNow(at(0, 9, 55));
    const QString first = order("T1", {{"M2", 2}});
    TqmClock::SetFixedNow(at(0, 13, 47));
    const QString second = order("T2", {{"M2", 1}});
    TqmClock::SetFixedNow(at(0, 14, 22));
    pay(second);
    TqmClock::SetFixedNow(at(0, 14, 34));
    ASSERT_EQ(count("C", "M2P", 27, bar), bar);
    TqmClock::SetFixedNow(at(0, 15, 0));
    pay(first);

    EXPECT_EQ(books(bar), std::make_pair(27.0, 0.0));
    EXPECT_DOUBLE_EQ(room("C", "M2"), 27);
    const auto row = [](const QString& bill) {
        TqmDataSetPtr r = s().ExecQuery("SELECT F.DayPhase, " +
                                            TStockService::LedgerBalanceSql("F", "BalStockQty") +
                                            " AS Held FROM BillLineFlow F WHERE F.EntryID = :B"
                                            " AND F.EntryTypeID = 'DINING_BILL'",
                                        TqmParameters().Add("B", bill));
        return std::make_pair(r->AsInteger("DayPhase"), r->AsFloat("Held"));
    };
    EXPECT_EQ(row(first).first, row(second).first) << "two sales with no count between them";
    EXPECT_DOUBLE_EQ(row(first).second, 28);
    EXPECT_DOUBLE_EQ(row(second).second, 27);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockOrderDayTest);
