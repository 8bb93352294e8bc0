// Members, ranks and points on both engines: points from settled bills,
// exchanges and adjustments with their journal, ranks that only rise,
// reservations turned into members, and many stations exchanging the points
// of one member at once.
#include "TestBook.h"
#include "qmClock.h"
#include "qmMemberService.h"
#include "qmSession.h"

#include <atomic>
#include <latch>
#include <thread>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));

struct Journal {
    QString type;
    int change = 0;
    int count = 0;
    QString notes;
    bool operator==(const Journal&) const = default;
};

void PrintTo(const Journal& j, std::ostream* os)
{
    *os << j.type.toStdString() << " " << j.change << " -> " << j.count << " "
        << j.notes.toStdString();
}

} // namespace

class MemberServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        settings(true, 10, true);
        addRank("R0", "01", "普通会员", 0, 10);
        addRank("R100", "02", "银卡会员", 100, 9.5);
        addRank("R200", "03", "金卡会员", 200, 8.8);
    }
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }

    static void settings(bool consumeCount, double perRMB, bool autoRank)
    {
        exec("UPDATE BusinessSetting SET IsConsumeCount = :C, CountPerRMB = :P,"
             " IsAutoUpdateRank = :A",
             TqmParameters()
                 .Add("C", consumeCount ? 1 : 0)
                 .Add("P", perRMB)
                 .Add("A", autoRank ? 1 : 0));
    }
    static void addRank(const QString& id, const QString& code, const QString& name, int count,
                        double discount)
    {
        exec("INSERT INTO MemberRank (RankID, Code, Name, RankCount, Discount)"
             " VALUES (:ID, :Code, :Name, :Count, :Discount)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("Name", name)
                 .Add("Count", count)
                 .Add("Discount", discount));
    }
    // A member whose points were last fixed at fixedAt.
    static void addMember(const QString& id, const QString& rankID, int points, int lastPoints,
                          const QDateTime& fixedAt, const QString& name = "王五",
                          const QString& mobile = "13900000000")
    {
        exec("INSERT INTO Member (MemberID, Code, Name, MobilePhone, RankID, ConsumeCount,"
             " LastConsumeCount, LastConsumeCountTime)"
             " VALUES (:ID, :ID, :Name, :Mobile, :Rank, :Points, :Last, :At)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Name", name)
                 .Add("Mobile", mobile)
                 .Add("Rank", rankID)
                 .Add("Points", points)
                 .Add("Last", lastPoints)
                 .Add("At", fixedAt));
    }
    static void addBill(const QString& id, const QString& memberID, const QString& status,
                        double paid, const QDateTime& opened, const QDateTime& settled)
    {
        exec("INSERT INTO DiningBill (BillID, DocNo, MemberID, StatusID, PayAmount, DocDate,"
             " CheckOutDate) VALUES (:ID, :ID, :M, :S, :Paid, :Opened, :Settled)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("M", memberID)
                 .Add("S", status)
                 .Add("Paid", paid)
                 .Add("Opened", opened)
                 .Add("Settled", settled.isValid() ? QVariant(settled) : QVariant()));
    }
    static TqmDataSetPtr member(const QString& id) { return TMemberService::GetMemberByID(id); }
    static int points(const QString& id) { return member(id)->AsInteger("ConsumeCount"); }
    static QString rank(const QString& id) { return member(id)->AsString("RankID"); }
    static QList<Journal> journal(const QString& memberID)
    {
        TqmDataSetPtr ds = s().ExecQuery("SELECT * FROM MemberCount WHERE MemberID = :M"
                                         " ORDER BY CountTime, CountID",
                                         TqmParameters().Add("M", memberID));
        QList<Journal> rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.append({ds->AsString("CountType"), ds->AsInteger("ExchangeCount"),
                         ds->AsInteger("Count"), ds->AsString("Notes")});
        return rows;
    }
};

// LastConsumeCount plus the settled bills since the fixing over the money per
// point, the fraction dropped; open, free and cancelled bills, other members'
// bills and bills the fixing counted already (marked) do not count.
TEST_P(MemberServiceTest, PointsCountTheSettledBillsSinceTheLastFixing)
{
    const QDateTime fixedAt = kNow.addDays(-1);
    struct Case {
        double perRMB;
        double checkedOut; // plus 55 on account
        int expected;
    };
    for (const Case& c :
         {Case{10, 200, 125}, Case{0, 200, 355}, Case{0.1, 0.3 - 55, 103}, Case{3, 100, 151}}) {
        SCOPED_TRACE(c.perRMB);
        exec("DELETE FROM Member");
        exec("DELETE FROM DiningBill");
        settings(true, c.perRMB, false);
        addMember("M1", "R0", 100, 100, fixedAt);
        addMember("M2", "R0", 0, 0, fixedAt);
        const QDateTime later = fixedAt.addSecs(3600);
        addBill("B1", "M1", "CHECKOUT_STATUS", c.checkedOut, later, later);
        addBill("B2", "M1", "SIGN_CHECKOUT_STATUS", 55, later, later.addSecs(60));
        addBill("B3", "M1", "BILL_STATUS", 1000, later, QDateTime());
        addBill("B4", "M1", "FREE_CHECKOUT_STATUS", 1000, later, later);
        addBill("B5", "M1", "CANCEL_STATUS", 1000, later, later);
        addBill("B6", "M2", "CHECKOUT_STATUS", 1000, later, later);
        addBill("B7", "M1", "CHECKOUT_STATUS", 1000, fixedAt.addDays(-1), fixedAt.addSecs(-1));
        // The fixing counted B7 into the fixed points and marked it.
        exec("UPDATE DiningBill SET IsMemberCounted = 1 WHERE BillID = 'B7'");

        EXPECT_TRUE(TMemberService::MemberCount("M1"));
        EXPECT_EQ(points("M1"), c.expected);
        EXPECT_EQ(member("M1")->AsInteger("LastConsumeCount"), 100) << "counting fixes nothing";
        EXPECT_TRUE(journal("M1").isEmpty());
    }

    EXPECT_FALSE(TMemberService::MemberCount("nobody"));
    settings(false, 10, false);
    exec("UPDATE Member SET ConsumeCount = 1 WHERE MemberID = 'M1'");
    EXPECT_FALSE(TMemberService::MemberCount("M1")) << "points are off";
    EXPECT_EQ(points("M1"), 1);
}

// A bill opened before an exchange and settled after it counts: bills count
// by the time they were settled. One settled before the exchange was already
// in the points the exchange fixed and does not count twice.
TEST_P(MemberServiceTest, ABillOpenedBeforeAnExchangeAndSettledAfterItStillCounts)
{
    addMember("M1", "R0", 0, 0, kNow.addDays(-2));
    addBill("B0", "M1", "CHECKOUT_STATUS", 300, kNow.addSecs(-7200), kNow.addSecs(-5400));
    TqmClock::SetFixedNow(kNow.addSecs(-5000));
    ASSERT_TRUE(TMemberService::MemberCount("M1"));
    EXPECT_EQ(points("M1"), 30);

    TqmClock::SetFixedNow(kNow.addSecs(-3600));
    ASSERT_TRUE(TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -10,
                                                         "兑换饮料"));
    EXPECT_EQ(points("M1"), 20);

    // Opened two hours ago, settled now.
    addBill("B1", "M1", "CHECKOUT_STATUS", 150, kNow.addSecs(-7200), kNow);
    TqmClock::SetFixedNow(kNow);
    ASSERT_TRUE(TMemberService::MemberCount("M1"));
    EXPECT_EQ(points("M1"), 35);
}

// Ranks at 0, 100 and 200: 125 points lift a member of the lowest rank to the
// 100 rank; a member of the 200 rank keeps it; 200 points exactly reach the
// 200 rank; a member whose rank no longer exists gets the one its points
// reach.
TEST_P(MemberServiceTest, RanksRiseWithThePointsAndNeverFall)
{
    settings(true, 10, false);
    addMember("M1", "R0", 125, 125, kNow);
    addMember("M2", "R200", 125, 125, kNow);
    addMember("M3", "R100", 200, 200, kNow);
    addMember("M4", "GONE", 120, 120, kNow);
    addMember("M5", "R200", 10, 10, kNow);
    for (const char* m : {"M1", "M2", "M3", "M4", "M5"})
        EXPECT_TRUE(TMemberService::MemberAdjustRank(m)) << m;
    EXPECT_EQ(rank("M1"), "R100");
    EXPECT_EQ(rank("M2"), "R200");
    EXPECT_EQ(rank("M3"), "R200");
    EXPECT_EQ(rank("M4"), "R100");
    EXPECT_EQ(rank("M5"), "R200");
    EXPECT_FALSE(TMemberService::MemberAdjustRank("nobody"));

    // The whole rank at once.
    addMember("M6", "R0", 250, 250, kNow);
    addMember("M7", "R0", 99, 99, kNow);
    EXPECT_TRUE(TMemberService::MemberAdjustRankBat("R0"));
    EXPECT_EQ(rank("M6"), "R200");
    EXPECT_EQ(rank("M7"), "R0");
    EXPECT_FALSE(TMemberService::MemberAdjustRankBat("R300")) << "a rank without members";

    // Automatic ranks follow the points counted at checkout.
    settings(true, 1, true);
    addBill("B1", "M7", "CHECKOUT_STATUS", 1, kNow, kNow);
    ASSERT_TRUE(TMemberService::MemberCount("M7"));
    EXPECT_EQ(points("M7"), 100);
    EXPECT_EQ(rank("M7"), "R100");
}

// An exchange fixes the points: the accrued points are journalled first,
// then the exchange; an exchange of 0 still fixes the accrued points.
TEST_P(MemberServiceTest, AnExchangeJournalsTheAccruedPointsThenTheChange)
{
    addMember("M1", "R0", 125, 100, kNow.addDays(-1));
    ASSERT_TRUE(TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -30,
                                                         "兑换礼品"));
    EXPECT_EQ(journal("M1"), (QList<Journal>{{"AUTO_COUNT", 25, 125, "会员积分自动累计"},
                                             {"EXCHAGE_COUNT", -30, 95, "兑换礼品"}}));
    TqmDataSetPtr m = member("M1");
    EXPECT_EQ(m->AsInteger("ConsumeCount"), 95);
    EXPECT_EQ(m->AsInteger("LastConsumeCount"), 95);
    EXPECT_EQ(m->AsDateTime("LastConsumeCountTime"), kNow);

    exec("UPDATE Member SET ConsumeCount = 105 WHERE MemberID = 'M1'");
    TqmClock::SetFixedNow(kNow.addSecs(60));
    ASSERT_TRUE(
        TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, 0, "无"));
    EXPECT_EQ(journal("M1").size(), 3);
    EXPECT_EQ(journal("M1").last(), (Journal{"AUTO_COUNT", 10, 105, "会员积分自动累计"}));
    m = member("M1");
    EXPECT_EQ(m->AsInteger("LastConsumeCount"), 105);
    EXPECT_EQ(m->AsDateTime("LastConsumeCountTime"), kNow.addSecs(60));

    EXPECT_FALSE(TMemberCountService::ExchangeMemberCount("nobody", "EXCHAGE_COUNT", -1, ""));
}

// An exchange may spend the points the member has, accrued ones included,
// and no more: a larger one is refused and journals nothing.
TEST_P(MemberServiceTest, AnExchangeBeyondThePointsIsRefusedAndWritesNothing)
{
    addMember("M1", "R0", 100, 80, kNow.addDays(-1));
    try {
        TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -101, "");
        ADD_FAILURE() << "an exchange beyond the points was taken";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), TMemberCountService::ExchangeBeyondPointsMessage());
    }
    EXPECT_TRUE(journal("M1").isEmpty());
    EXPECT_EQ(points("M1"), 100);
    EXPECT_EQ(member("M1")->AsInteger("LastConsumeCount"), 80);

    ASSERT_TRUE(
        TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -100, ""));
    EXPECT_EQ(points("M1"), 0);
}

// Ten stations exchange points of one member fifty times in all: every
// exchange is in the journal, each on the points the one before left, and
// the member ends at exactly the total.
TEST_P(MemberServiceTest, FiftyConcurrentExchangesOnOneMemberLeaveTheExactTotal)
{
    constexpr int kStations = 10;
    constexpr int kExchanges = 50;
    addMember("M1", "R0", 1000, 1000, kNow);
    std::atomic<int> next{0};
    std::latch start(kStations);
    std::vector<std::string> errors(kStations);
    std::vector<std::thread> stations;
    for (int t = 0; t < kStations; ++t)
        stations.emplace_back([&, t] {
            start.arrive_and_wait();
            try {
                while (next++ < kExchanges)
                    if (!TMemberCountService::ExchangeMemberCount(
                            "M1", TMemberService::ExchangeCount, -3, "兑换"))
                        errors[t] = "member not found";
            } catch (const TqmException& e) {
                errors[t] = e.what();
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (std::thread& t : stations)
        t.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");

    EXPECT_EQ(points("M1"), 1000 - 3 * kExchanges);
    EXPECT_EQ(member("M1")->AsInteger("LastConsumeCount"), 1000 - 3 * kExchanges);
    const QList<Journal> rows = journal("M1");
    ASSERT_EQ(rows.size(), kExchanges);
    QSet<int> counts;
    for (const Journal& j : rows) {
        EXPECT_EQ(j.type, "EXCHAGE_COUNT");
        EXPECT_EQ(j.change, -3);
        counts.insert(j.count);
    }
    QSet<int> expected;
    for (int i = 1; i <= kExchanges; ++i)
        expected.insert(1000 - 3 * i);
    EXPECT_EQ(counts, expected) << "each exchange saw the one before";
}

// Adjustments by hand, one member or a whole rank, with the rank lifted when
// ranks rise by themselves.
TEST_P(MemberServiceTest, AdjustmentsByHandAndByRank)
{
    addMember("M1", "R0", 90, 90, kNow);
    addMember("M2", "R0", 10, 10, kNow);
    addMember("M3", "R100", 120, 120, kNow);

    EXPECT_FALSE(TMemberService::MemberCountAdjust("M1", 0));
    EXPECT_TRUE(journal("M1").isEmpty());
    EXPECT_TRUE(TMemberService::MemberCountAdjust("M1", 20));
    EXPECT_EQ(points("M1"), 110);
    EXPECT_EQ(rank("M1"), "R100");
    EXPECT_EQ(journal("M1"), (QList<Journal>{{"ADJUST_COUNT", 20, 110, "会员积分调整"}}));
    EXPECT_FALSE(TMemberService::MemberCountAdjust("nobody", 5));

    EXPECT_TRUE(TMemberService::MemberCountAdjustBat("R0", 5, "INC"));
    EXPECT_EQ(points("M2"), 15);
    EXPECT_EQ(points("M3"), 120) << "another rank";
    EXPECT_TRUE(TMemberService::MemberCountAdjustBat("R0", 7, "OTHER"));
    EXPECT_EQ(points("M2"), 15);
    EXPECT_TRUE(TMemberService::MemberCountAdjustBat("R0", 150, "DIRECT"));
    EXPECT_EQ(points("M2"), 150);
    EXPECT_EQ(rank("M2"), "R100");
    EXPECT_EQ(journal("M2"), (QList<Journal>{{"ADJUST_COUNT", 5, 15, "会员积分批量调整"},
                                             {"ADJUST_COUNT", 135, 150, "会员积分批量调整"}}));

    // Without automatic ranks the points change and the rank stays.
    settings(true, 10, false);
    EXPECT_TRUE(TMemberService::MemberCountAdjustBat("R100", 300, "DIRECT"));
    EXPECT_EQ(points("M3"), 300);
    EXPECT_EQ(rank("M3"), "R100");
}

// A new member gets an ID and its first points fixed with a journal row;
// its bills add to them.
TEST_P(MemberServiceTest, ANewMemberStartsWithItsFirstPointsFixed)
{
    TqmDataSetPtr ds = TMemberService::GetMemberByID(QString());
    ds->Append();
    ds->SetValue("MemberID", QString());
    ds->SetValue("Code", "0001");
    ds->SetValue("Name", "赵六");
    ds->SetValue("RankID", "R0");
    ds->SetValue("ConsumeCount", 40);
    ds->Post();
    ASSERT_TRUE(TMemberService::SaveMember(*ds));
    ds->First();
    const QString id = ds->AsString("MemberID");
    ASSERT_FALSE(id.isEmpty());
    TqmDataSetPtr m = member(id);
    EXPECT_EQ(m->AsInteger("LastConsumeCount"), 40);
    EXPECT_EQ(m->AsDateTime("LastConsumeCountTime"), kNow);
    EXPECT_EQ(journal(id), (QList<Journal>{{"ADJUST_COUNT", 40, 40, "初始会员积分"}}));

    // Its bills count from its first points on, whatever the clock of the
    // station that settled them said: one a day "before" it joined too.
    addBill("OLD", id, "CHECKOUT_STATUS", 500, kNow.addDays(-1), kNow.addDays(-1));
    addBill("NEW", id, "CHECKOUT_STATUS", 50, kNow, kNow.addSecs(60));
    ASSERT_TRUE(TMemberService::MemberCount(id));
    EXPECT_EQ(points(id), 95);

    // Saving it again journals nothing more.
    ds = TMemberService::GetMemberByID(id);
    ds->SetValue("MobilePhone", "13800000000");
    ASSERT_TRUE(TMemberService::SaveMember(*ds));
    EXPECT_EQ(journal(id).size(), 1);
    EXPECT_EQ(TMemberService::GetMemberNameByID(id), "0001-赵六");
    EXPECT_EQ(TMemberService::GetMemberCodeByID(id), "0001");
    EXPECT_EQ(TMemberService::GetMemberNameByID("nobody"), "");

    TqmDataSetPtr ranks = TMemberService::GetMemberRankByID(QString());
    ranks->Append();
    ranks->SetValue("Code", "04");
    ranks->SetValue("Name", "钻石会员");
    ranks->SetValue("RankCount", 500);
    ranks->Post();
    ASSERT_TRUE(TMemberService::SaveMemberRank(*ranks));
    TqmDataSetPtr all = TMemberService::GetMemberRanks();
    ASSERT_EQ(all->RecordCount(), 4);
    all->Last();
    EXPECT_EQ(all->AsString("Name"), "钻石会员");
    EXPECT_FALSE(all->AsString("RankID").isEmpty());
}

// A reservation's guest becomes a member: matched by name and mobile (or
// telephone) to an existing one, or made new from the reservation.
TEST_P(MemberServiceTest, ReservationsTurnIntoMembers)
{
    addMember("0007", "R100", 0, 0, kNow, "李四", "13911112222");
    auto reserve = [](const QString& id, const QString& name, const QString& mobile,
                      const QString& tele, const QString& memberID = QString()) {
        exec("INSERT INTO Reserve (ReserveID, DocNo, CustomerName, MobilePhone, TelePhone,"
             " GuestUnit, MemberID) VALUES (:ID, :ID, :Name, :Mobile, :Tele, '星光公司', :M)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Name", name)
                 .Add("Mobile", mobile)
                 .Add("Tele", tele)
                 .Add("M", memberID));
    };
    auto reserveMember = [](const QString& id) {
        return VarToString(s().ExecQueryScale("SELECT MemberID FROM Reserve WHERE ReserveID = :ID",
                                              TqmParameters().Add("ID", id)));
    };
    reserve("RV1", " 李四 ", "13911112222", "");
    reserve("RV2", "李四", "13000000000", "");
    reserve("RV3", "孙七", "", "010-1234", "0007");

    EXPECT_EQ(TMemberService::ReserveToMember("RV1", "R0"), "E");
    EXPECT_EQ(reserveMember("RV1"), "0007");
    EXPECT_EQ(TMemberService::ReserveToMember("RV2", "R0"), "T") << "same name, other phone";
    const QString made = reserveMember("RV2");
    ASSERT_FALSE(made.isEmpty());
    TqmDataSetPtr m = TMemberService::GetMemberViewByID(made);
    EXPECT_EQ(m->AsString("Name"), "李四");
    EXPECT_EQ(m->AsString("MobilePhone"), "13000000000");
    EXPECT_EQ(m->AsString("Address"), "星光公司");
    EXPECT_EQ(m->AsString("Code"), "0008");
    EXPECT_EQ(m->AsString("RankName"), "普通会员");
    EXPECT_EQ(journal(made).size(), 1);
    EXPECT_EQ(TMemberService::ReserveToMember("RV3", "R0"), "E") << "has a member already";
    EXPECT_EQ(TMemberService::ReserveToMember("nope", "R0"), "F");

    reserve("RV4", "周八", "", "020-5555");
    reserve("RV5", "周八", "", "020-5555");
    EXPECT_EQ(TMemberService::ReserveAllToMember("R100"), "T");
    EXPECT_FALSE(reserveMember("RV4").isEmpty());
    EXPECT_EQ(reserveMember("RV4"), reserveMember("RV5")) << "matched by telephone";
    EXPECT_EQ(TMemberService::ReserveAllToMember("R100"), "E");
}

// The member lists: the rank's name and discount beside the member, names
// of recycled members marked where a document still names them.
TEST_P(MemberServiceTest, MemberListsCarryTheRankAndMarkRecycledMembers)
{
    addMember("M1", "R100", 0, 0, kNow, "张三", "139");
    addMember("M2", "R0", 0, 0, kNow, "李四", "138");
    exec("UPDATE Member SET IsDelete = 1 WHERE MemberID = 'M2'");

    TqmDataSetPtr view = TMemberService::GetMemberViewByID("M1");
    EXPECT_EQ(view->AsString("RankName"), "银卡会员");
    EXPECT_DOUBLE_EQ(view->AsFloat("Discount"), 9.5);
    EXPECT_EQ(TMemberService::GetMemberByCode("m1")->AsString("MemberID"), "M1")
        << "codes match regardless of letter case";
    EXPECT_EQ(TMemberService::GetMemberView()->RecordCount(), 2);
    EXPECT_EQ(TMemberService::GetMemberByRankID("R0")->RecordCount(), 1);

    TqmDataSetPtr live = TMemberService::GetMemberAll();
    ASSERT_EQ(live->RecordCount(), 1);
    EXPECT_EQ(live->AsString("CodeName"), "M1- 张三");
    EXPECT_EQ(live->AsString("PinyinColumn"), "M1 ZS 139 张三");
    TqmDataSetPtr listed = TMemberService::GetMemberAll({"M2"});
    ASSERT_TRUE(listed->Locate({"MemberID"}, {"M2"}));
    EXPECT_EQ(listed->AsString("CodeName"), "M2- 李四[已删除到回收站]");

    exec("UPDATE MemberRank SET IsDelete = 1 WHERE RankID = 'R200'");
    EXPECT_EQ(TMemberService::GetMemberRankView()->RecordCount(), 2);
    TqmDataSetPtr ranks = TMemberService::GetMemberRankView({"R200"});
    ASSERT_TRUE(ranks->Locate({"RankID"}, {"R200"}));
    EXPECT_EQ(ranks->AsString("CodeName"), "03- 金卡会员[已删除到回收站]");
}

QM_INSTANTIATE_BOOK_TESTS(MemberServiceTest);
