// Sell-out limits: the day's list, its housekeeping, the limits the order
// windows read, and the posting that refuses an order beyond what is left,
// also when two stations order the last portion at once. On both engines.
#include "TestBook.h"
#include "qmClock.h"
#include "qmOutDiningService.h"
#include "qmSession.h"

#include <atomic>
#include <barrier>
#include <latch>
#include <optional>
#include <thread>

namespace {

// The clock is fixed to noon of this day before each test, and other days are reckoned from it
// with addDays, so results don't depend on the machine's date.
const QDate kToday(2026, 12, 13);

QDateTime at(int hour, int minute = 0, const QDate& day = kToday)
{
    return QDateTime(day, QTime(hour, minute));
}

// Tests compare the whole text for equality, so a change to the wording in the posting has to be
// made here too.
QString refusal(const QString& dishName)
{
    return QStringLiteral("沽清并发控制，有用户抢先下单沽清菜品:") + dishName +
           QStringLiteral(",本菜品不能再下单！");
}

// What became of one order: accepted, or refused with the message.
struct Outcome {
    // The default is a refusal without a message. The race test puts it back before each round, so
    // a station that throws counts neither as a winner nor as properly refused.
    bool accepted = false;
    QString message;
};

} // namespace

class OutDiningServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it may skip the test; then neither the clock nor the book
        // is touched here. TearDown still runs after a skip.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // Noon lies after the 09:00 at which most limits are set, so an order placed now counts
        // against them.
        TqmClock::SetFixedNow(at(12));
        addDish("D1", "0001", "宫保鸡丁");
    }
    void TearDown() override
    {
        // The fixed time doesn't belong to the fixture object, so it has to be let go by hand or
        // it would outlast the test.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // Fetched anew on each call, because a session belongs to the calling thread: the same helpers
    // then work from the station threads. Don't keep the reference for use on another thread. A
    // thread that used it ends with FreeCurrentThreadSession.
    TqmSession& s() { return *TqmSession::GetSession(); }

    // A dish whose minimum and default unit is "份" (ID + "U"); with
    // pairFactor a second unit "双" (ID + "P") holds that many portions.
    void addDish(const QString& id, const QString& code, const QString& name, int pairFactor = 0)
    {
        // One parameter fills both the default and the minimum unit, so "D1" gets "D1U" for both.
        // The unit's own row is written just after.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID,"
                    " MinUnitID) VALUES (:ID, :Code, :Name, 'C1', :Unit, :Unit)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Unit", id + "U"));
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES (:ID, :P, '份', 1, 1, 1)",
                    TqmParameters().Add("ID", id + "U").Add("P", id));
        // The factor says how many portions one pair holds: with 2, an order of one "D2P" weighs
        // as much as two "D2U".
        if (pairFactor > 0)
            s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor)"
                        " VALUES (:ID, :P, '双', :F)",
                        TqmParameters().Add("ID", id + "P").Add("P", id).Add("F", pairFactor));
    }

    // A limit straight into the book.
    void addLimit(const QString& id, const QString& productID, double quantity,
                  const QDateTime& outDate, bool isVoid = false, const QString& unitID = {})
    {
        // The rest starts as the same figure as the quantity, in the limit's own unit and not
        // converted. Two pairs thus start with a rest of 2, though they are four portions; the
        // posting puts the converted figure there.
        s().Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                    " RestQtyMin, IsVoid) VALUES (:ID, :Date, :P, :U, :Q, :Q, :V)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Date", outDate)
                        .Add("P", productID)
                        .Add("U", unitID.isEmpty() ? productID + "U" : unitID)
                        .Add("Q", quantity)
                        .Add("V", isVoid ? 1 : 0));
    }

    // A bill line written without posting, as an order of an earlier moment.
    void addLine(const QString& productID, double quantity, const QDateTime& time,
                 const QString& unitID = {})
    {
        // The time is the caller's, so a line can be dated before a limit or on another day. No
        // limit is looked at here: even a line beyond the rest is written.
        s().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                    " DiningTime, Quantity) VALUES (:ID, 'B1', :P, :U, :T, :Q)",
                    TqmParameters()
                        .Add("ID", s().GetEntityNextID("DiningBillLine"))
                        .Add("P", productID)
                        .Add("U", unitID.isEmpty() ? productID + "U" : unitID)
                        .Add("T", time)
                        .Add("Q", quantity));
    }

    // One order as the bill saves place it: the lines, then the posting, in
    // one transaction that commits, or rolls back on a refusal.
    Outcome order(const QList<std::pair<QString, double>>& lines, const QString& unitID = {})
    {
        // The lines have to be written before the posting, which is given only product IDs and no
        // quantities, so it must find what was ordered in the book. Both share a transaction so
        // that a refusal takes the lines away again.
        s().BeginTrans();
        try {
            QStringList products;
            for (const auto& [productID, quantity] : lines) {
                addLine(productID, quantity, TqmClock::Now(), unitID);
                products.append(productID);
            }
            TOutDiningService::PostingOutDining(products);
            s().CommitTrans();
            return {true, {}};
        } catch (const TOutDiningException& e) {
            // Only a refusal becomes an Outcome. Other exceptions go on to the caller, and the
            // station threads catch them there.
            s().RollbackTrans();
            return {false, e.message()};
        }
    }

    // Reads the stored column past the service, which reports a negative rest as zero.
    double rest(const QString& outDiningID)
    {
        return s()
            .ExecQueryScale("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = :ID",
                            TqmParameters().Add("ID", outDiningID))
            .toDouble();
    }

    // Counts rows, not portions: an order of three portions is one line.
    int lineCount(const QString& productID)
    {
        return s()
            .ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine WHERE ProductID = :P",
                            TqmParameters().Add("P", productID))
            .toInt();
    }

    // Lists the limits of all days, sorted by key so that the comparison doesn't hang on the order
    // of insertion.
    QStringList dayIDs()
    {
        auto ds = s().ExecQuery("SELECT OutDiningID FROM OutDining ORDER BY OutDiningID");
        QStringList ids;
        for (int r = 0; r < ds->RecordCount(); ++r)
            ids.append(VarToString(ds->ValueAt(r, 0)));
        return ids;
    }
};

TEST_P(OutDiningServiceTest, FiveOfALimitOfFiveAreSoldAndTheSixthIsRefused)
{
    addLimit("L1", "D1", 5, at(9));
    Outcome first = order({{"D1", 3}});
    EXPECT_TRUE(first.accepted) << first.message.toStdString();
    EXPECT_DOUBLE_EQ(rest("L1"), 2);
    EXPECT_DOUBLE_EQ(TOutDiningService::GetOutDiningByProductID("D1"), 2);

    // An order for exactly what is left is accepted: 3 + 2 = 5 reaches the limit without passing
    // it.
    Outcome last = order({{"D1", 2}});
    EXPECT_TRUE(last.accepted) << last.message.toStdString();
    EXPECT_DOUBLE_EQ(rest("L1"), 0);

    Outcome sixth = order({{"D1", 1}});
    EXPECT_FALSE(sixth.accepted);
    EXPECT_EQ(sixth.message, refusal("宫保鸡丁"));
    // The refused order left nothing behind.
    EXPECT_EQ(lineCount("D1"), 2);
    EXPECT_DOUBLE_EQ(rest("L1"), 0);
    // Zero means a live limit that is sold out; a dish without a live limit gives -1.
    EXPECT_DOUBLE_EQ(TOutDiningService::GetOutDiningByProductID("D1"), 0);
}

TEST_P(OutDiningServiceTest, OneDishBeyondItsLimitRefusesTheWholeOrder)
{
    addDish("D2", "0002", "鱼香肉丝");
    addLimit("L1", "D1", 5, at(9));
    addLimit("L2", "D2", 1, at(9));
    // Two of D1 fit into five, but two of D2 exceed one. The message must name the dish that
    // failed, not the first in the order, and D1's line must go as well.
    Outcome both = order({{"D1", 2}, {"D2", 2}});
    EXPECT_FALSE(both.accepted);
    EXPECT_EQ(both.message, refusal("鱼香肉丝"));
    EXPECT_EQ(lineCount("D1"), 0);
    EXPECT_DOUBLE_EQ(rest("L1"), 5);
    EXPECT_DOUBLE_EQ(rest("L2"), 1);
}

TEST_P(OutDiningServiceTest, ALimitCountsOnlyWhatWasOrderedSinceItWasSet)
{
    // These 13 portions would swamp a limit of 2 if they counted. The border is the limit's own
    // time, 14:00, not the start of the day.
    addLine("D1", 4, at(11));                        // before the limit was set
    addLine("D1", 9, at(20, 0, kToday.addDays(-1))); // yesterday
    addLimit("L1", "D1", 2, at(14));
    // The clock has to pass 14:00, since order() stamps its lines with the current time; at noon
    // they would fall before the limit and not count.
    TqmClock::SetFixedNow(at(15));
    Outcome o = order({{"D1", 2}});
    EXPECT_TRUE(o.accepted) << o.message.toStdString();
    EXPECT_DOUBLE_EQ(rest("L1"), 0);
    EXPECT_FALSE(order({{"D1", 1}}).accepted);
}

TEST_P(OutDiningServiceTest, DishesWithoutALiveLimitTodayAreIgnored)
{
    addDish("D2", "0002", "鱼香肉丝");
    addDish("D3", "0003", "麻婆豆腐");
    addDish("D4", "0004", "回锅肉");
    // Both limits are zero, so if either were wrongly taken as live, the three portions below
    // would be refused.
    addLimit("L3", "D3", 0, at(9), true);                  // switched off
    addLimit("L4", "D4", 0, at(9, 0, kToday.addDays(-1))); // yesterday's
    for (const QString dish : {"D2", "D3", "D4"}) {
        EXPECT_DOUBLE_EQ(TOutDiningService::GetOutDiningByProductID(dish), -1)
            << dish.toStdString();
        // Posts directly instead of through order(), which drops the return value: false says that
        // no limit applied.
        s().BeginTrans();
        addLine(dish, 3, at(12));
        EXPECT_FALSE(TOutDiningService::PostingOutDining({dish})) << dish.toStdString();
        s().CommitTrans();
    }
    // An empty list and a blank product ID are both accepted as nothing to post.
    EXPECT_FALSE(TOutDiningService::PostingOutDining({}));
    EXPECT_FALSE(TOutDiningService::PostingOutDining({""}));

    // In an order with a limited dish, only that dish is posted.
    addLimit("L1", "D1", 1, at(9));
    s().BeginTrans();
    addLine("D1", 1, at(12));
    addLine("D2", 5, at(12));
    // D1 is named twice but has one line of one portion. Were it counted per mention, the limit of
    // 1 would be passed. D2's five portions have no limit to meet.
    EXPECT_TRUE(TOutDiningService::PostingOutDining({"D2", "D1", "D1"}));
    s().CommitTrans();
    EXPECT_DOUBLE_EQ(rest("L1"), 0);
}

TEST_P(OutDiningServiceTest, LimitsAndSalesAreCountedInMinimumUnits)
{
    addDish("D2", "0002", "饺子", 2);
    // Two pairs: four portions.
    addLimit("L2", "D2", 2, at(9), false, "D2P");
    // 2 pairs x 2 = 4 portions, less 3 sold, leaves 1. Since the stored rest began as 2, the
    // result can't come from simply subtracting the sale from it.
    Outcome portions = order({{"D2", 3}}, "D2U");
    EXPECT_TRUE(portions.accepted) << portions.message.toStdString();
    EXPECT_DOUBLE_EQ(rest("L2"), 1);

    auto view = TOutDiningService::GetOutDiningView(kToday, false);
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("ProductCode"), "0002");
    EXPECT_EQ(view->AsString("ProductName"), "饺子");
    EXPECT_EQ(view->AsString("UnitName"), "双");
    // The view gives the rest in the limit's unit, not in portions: 1 / 2 = 0.5 pair.
    EXPECT_DOUBLE_EQ(view->AsFloat("RestQty"), 0.5);

    const TOutDiningItems items = TOutDiningService::GetProductOutDiningItems(kToday);
    ASSERT_TRUE(items.contains("D2"));
    // The limit itself in portions, 2 x 2, which the sale of three doesn't change.
    EXPECT_DOUBLE_EQ(items["D2"].OutQtyMin, 4);
    EXPECT_DOUBLE_EQ(items["D2"].RestQtyMin, 1);
    EXPECT_EQ(items["D2"].UNFactor, 1); // the default unit is the portion

    // One more pair is two portions: too many.
    Outcome pair = order({{"D2", 1}}, "D2P");
    // A pair needs two portions and one is left, so it is refused although the order's quantity is
    // only 1.
    EXPECT_FALSE(pair.accepted);
    EXPECT_EQ(pair.message, refusal("饺子"));
}

TEST_P(OutDiningServiceTest, TheOrderWindowsSeeLiveLimitsWithoutANegativeRest)
{
    addDish("D2", "0002", "鱼香肉丝");
    addDish("D3", "0003", "麻婆豆腐");
    addLimit("L1", "D1", 5, at(9));
    addLimit("L2", "D2", 3, at(9));
    addLimit("L3", "D3", 3, at(9), true);
    // A limit lowered below what was already sold.
    s().Execute("UPDATE OutDining SET RestQtyMin = -2 WHERE OutDiningID = 'L2'");
    const TOutDiningItems items = TOutDiningService::GetProductOutDiningItems(kToday);
    // D3 is missing because its limit is switched off; D2 stays, with its rest of -2 shown as 0.
    EXPECT_EQ(items.keys(), (QList<QString>{"D1", "D2"}));
    EXPECT_DOUBLE_EQ(items["D1"].RestQtyMin, 5);
    EXPECT_DOUBLE_EQ(items["D2"].RestQtyMin, 0);
    EXPECT_DOUBLE_EQ(items["D2"].OutQtyMin, 3);

    // With the flag set, the switched-off limit is counted along with the two live ones.
    EXPECT_EQ(TOutDiningService::GetProductOutDining(kToday, true)->RecordCount(), 3);
    // The sold-out window lists switched-off limits too.
    auto unOut = TOutDiningService::GetOutDiningView(kToday, true);
    QStringList listed;
    for (int r = 0; r < unOut->RecordCount(); ++r)
        listed.append(VarToString(unOut->ValueAt(r, "ProductID")));
    // D2 is left out because its rest isn't above zero, while D3 is listed despite being switched
    // off.
    EXPECT_EQ(listed, (QStringList{"D1", "D3"}));
}

TEST_P(OutDiningServiceTest, AnEmptyListIsSavedAsOneVoidMark)
{
    auto list = TOutDiningService::GetOutDining(kToday);
    // Saving no rows still writes one, with the product "_NULL" and midnight of the day. It is
    // void, so neither the order windows nor the view show it, yet it records that the day was
    // saved.
    ASSERT_TRUE(TOutDiningService::SaveOutDining(*list, kToday));
    auto stored = TOutDiningService::GetOutDining(kToday);
    ASSERT_EQ(stored->RecordCount(), 1);
    EXPECT_EQ(stored->AsString("ProductID"), "_NULL");
    EXPECT_TRUE(stored->AsBoolean("IsVoid"));
    EXPECT_EQ(stored->AsDateTime("OutDate"), at(0));
    EXPECT_FALSE(stored->AsString("OutDiningID").isEmpty());
    EXPECT_TRUE(TOutDiningService::GetProductOutDiningItems(kToday).isEmpty());
    EXPECT_EQ(TOutDiningService::GetOutDiningView(kToday, false)->RecordCount(), 0);

    // The next day, that day is yesterday's list: saved, and empty.
    EXPECT_EQ(TOutDiningService::GetLastOutDiningView(false), nullptr);
    // GetLastOutDiningView takes no day and goes by the clock, so moving the clock turns the saved
    // list into yesterday's. A null result means there is no earlier list; a list with no rows
    // means one was saved empty.
    TqmClock::SetFixedNow(at(10, 0, kToday.addDays(1)));
    auto last = TOutDiningService::GetLastOutDiningView(false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->RecordCount(), 0);
}

TEST_P(OutDiningServiceTest, TheSavedListGetsItsKeysAndYesterdaysListStaysOnOffer)
{
    addDish("D2", "0002", "鱼香肉丝");
    addLimit("Y1", "D1", 4, at(9, 0, kToday.addDays(-1)));
    addLimit("Y2", "D2", 2, at(9, 0, kToday.addDays(-1)));
    s().Execute("UPDATE OutDining SET RestQtyMin = 0 WHERE OutDiningID = 'Y2'");

    // With true, limits that are used up are left out, so only D1 is offered; with false, both of
    // yesterday's rows come back.
    auto offered = TOutDiningService::GetLastOutDiningView(true);
    ASSERT_NE(offered, nullptr);
    ASSERT_EQ(offered->RecordCount(), 1);
    EXPECT_EQ(offered->AsString("ProductID"), "D1");
    EXPECT_EQ(TOutDiningService::GetLastOutDiningView(false)->RecordCount(), 2);

    // The list is edited in memory and reaches the book only through SaveOutDining. OutDiningID is
    // left unset on purpose, as the save has to fill it.
    auto list = TOutDiningService::GetOutDining(kToday);
    list->Append();
    list->SetValue("ProductID", "D1");
    list->SetValue("UnitID", "D1U");
    list->SetValue("Quantity", 3);
    list->SetValue("RestQtyMin", 3);
    list->SetValue("OutDate", at(12));
    list->SetValue("IsVoid", 0);
    list->Post();
    ASSERT_TRUE(TOutDiningService::SaveOutDining(*list, kToday));
    auto stored = TOutDiningService::GetOutDining(kToday);
    ASSERT_EQ(stored->RecordCount(), 1);
    EXPECT_FALSE(stored->AsString("OutDiningID").isEmpty());
    EXPECT_DOUBLE_EQ(TOutDiningService::GetOutDiningByProductID("D1"), 3);
    EXPECT_EQ(TOutDiningService::GetOutDining(kToday.addDays(-1))->RecordCount(), 2);
}

TEST_P(OutDiningServiceTest, SavingKeepsOnlyTodayAndTheLatestEarlierDay)
{
    // Days are compared whole. B, at 23:59, is one minute before C at midnight, yet B goes, while
    // C and D stay together as the latest earlier day.
    addLimit("A", "D1", 1, at(9, 0, kToday.addDays(-9)));
    addLimit("B", "D1", 1, at(23, 59, kToday.addDays(-3)));
    addLimit("C", "D1", 1, at(0, 0, kToday.addDays(-2)));
    addLimit("D", "D1", 1, at(18, 0, kToday.addDays(-2)));
    addLimit("E", "D1", 1, at(8, 0));
    auto list = TOutDiningService::GetOutDining(kToday);
    ASSERT_TRUE(TOutDiningService::SaveOutDining(*list, kToday));
    EXPECT_EQ(dayIDs(), (QStringList{"C", "D", "E"}));
    // With one earlier day there is nothing to clear.
    ASSERT_TRUE(TOutDiningService::SaveOutDining(*TOutDiningService::GetOutDining(kToday), kToday));
    EXPECT_EQ(dayIDs(), (QStringList{"C", "D", "E"}));
}

TEST_P(OutDiningServiceTest, ASaveInsideACallersTransactionIsTheCallersToEnd)
{
    addLimit("A", "D1", 1, at(9, 0, kToday.addDays(-5)));
    addLimit("B", "D1", 1, at(9, 0, kToday.addDays(-1)));
    // The save would clear A, as B is the later of the earlier days. The open transaction after
    // it, and A's return on rollback, show that the save didn't commit on its own.
    s().BeginTrans();
    auto list = TOutDiningService::GetOutDining(kToday);
    ASSERT_TRUE(TOutDiningService::SaveOutDining(*list, kToday));
    EXPECT_TRUE(s().InTransaction());
    s().RollbackTrans();
    EXPECT_EQ(dayIDs(), (QStringList{"A", "B"}));
}

// Another station's order holds the last portion and is then rolled back: the
// order waiting behind it gets the portion.
TEST_P(OutDiningServiceTest, AnOrderRolledBackElsewhereNeverRefusesThisOne)
{
    addLimit("L1", "D1", 1, at(9));
    // The first latch opens when the first order has posted, the second when it may roll back.
    // Between them its transaction stays open, so the second order has to wait.
    std::latch posted(1);
    std::latch release(1);
    std::atomic<bool> bStarted{false};
    std::optional<Outcome> first;
    std::optional<Outcome> second;
    std::string error;

    std::thread a([&] {
        try {
            s().BeginTrans();
            addLine("D1", 1, at(12));
            first = Outcome{TOutDiningService::PostingOutDining({"D1"}), {}};
            posted.count_down();
            release.wait();
            s().RollbackTrans();
        } catch (const TqmException& e) {
            error = e.what();
            // Opened on failure too, or the other station and the test itself would wait forever.
            posted.count_down();
        }
        TqmSession::FreeCurrentThreadSession();
    });
    std::thread b([&] {
        posted.wait();
        try {
            s(); // connected before it queues
            bStarted = true;
            second = order({{"D1", 1}});
        } catch (const TqmException& e) {
            error = e.what();
        }
        TqmSession::FreeCurrentThreadSession();
    });
    posted.wait();
    // Waiting for a blocked session makes sense only once the second station is connected and
    // about to order.
    while (!bStarted)
        std::this_thread::yield();
    // Let the second order queue behind the first one's lock.
    WaitForALockWaiter();
    release.count_down();
    a.join();
    b.join();
    // Read only after both threads are joined.
    ASSERT_EQ(error, "");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->accepted);
    // The first order's line is gone, so the second is the only one counted: 1 - 1 = 0. Had it
    // judged by the uncommitted line, it would have been refused.
    EXPECT_TRUE(second->accepted) << second->message.toStdString();
    EXPECT_EQ(lineCount("D1"), 1);
    EXPECT_DOUBLE_EQ(rest("L1"), 0);
}

// Two stations order the last portion at the same moment, round after round:
// exactly one of them gets it.
TEST_P(OutDiningServiceTest, TwoStationsOrderingTheLastPortionOneWinsEveryRound)
{
    constexpr int kRounds = 200;
    constexpr int kStations = 2;
    // Both stations and the test thread meet here, twice in each round: once to start the orders,
    // once when they are done.
    std::barrier sync(kStations + 1);
    std::vector<Outcome> outcomes(kStations);
    std::vector<std::string> errors(kStations);
    std::atomic<int> round{0};

    std::vector<std::thread> stations;
    for (int t = 0; t < kStations; ++t)
        stations.emplace_back([&, t] {
            s(); // connected before the race starts
            for (int r = 0; r < kRounds; ++r) {
                sync.arrive_and_wait(); // the round's dish is ready
                try {
                    // Each station writes only its own slot, and the test thread touches the slots
                    // only while the stations wait at the barrier, so no lock is needed.
                    outcomes[t] = order({{QStringLiteral("R%1").arg(round.load()), 1}});
                } catch (const TqmException& e) {
                    errors[t] = e.what();
                }
                sync.arrive_and_wait(); // done
            }
            TqmSession::FreeCurrentThreadSession();
        });

    int badRounds = 0;
    for (int r = 0; r < kRounds; ++r) {
        const QString dish = QStringLiteral("R%1").arg(r);
        // Each round has a dish of its own, so earlier sales can't affect it. In round 7 the dish
        // is "R7" with the code "R0007".
        addDish(dish, QStringLiteral("R%1").arg(r, 4, 10, QLatin1Char('0')), "最后一份");
        addLimit("L" + dish, dish, 1, at(9));
        round = r;
        for (int t = 0; t < kStations; ++t) {
            outcomes[t] = Outcome{};
            errors[t].clear();
        }
        // The first meeting lets the stations go and the second waits for both to finish; the
        // outcomes may be read only after it.
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        int wins = 0;
        for (int t = 0; t < kStations; ++t) {
            // Checks in this loop must not end the test early: the stations would be left waiting
            // at the barrier and never joined.
            EXPECT_EQ(errors[t], "") << "round " << r;
            if (outcomes[t].accepted)
                ++wins;
            else
                EXPECT_EQ(outcomes[t].message, refusal("最后一份")) << "round " << r;
        }
        // One winner isn't enough: the loser's line must be gone and the stored rest must agree.
        // Every bad round is counted, but only the first five are described.
        const bool good = wins == 1 && lineCount(dish) == 1 && rest("L" + dish) == 0;
        if (!good && ++badRounds <= 5)
            ADD_FAILURE() << "round " << r << ": " << wins << " orders won, " << lineCount(dish)
                          << " lines written, rest " << rest("L" + dish);
    }
    for (auto& th : stations)
        th.join();
    EXPECT_EQ(badRounds, 0);
}

QM_INSTANTIATE_BOOK_TESTS(OutDiningServiceTest);
