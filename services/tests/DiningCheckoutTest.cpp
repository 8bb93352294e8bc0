// Checkout and payments on both engines: a bill settled frees its table,
// posts its stock, pays and counts the member's points, all or nothing;
// settling from account and returns after checkout; quick-service orders;
// merged tables; two stations settling one bill; the discount rates.
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmICCardService.h"
#include "qmMemberService.h"
#include "qmOutDiningService.h"
#include "qmSession.h"
#include "qmStockService.h"

#include <atomic>
#include <functional>
#include <latch>
#include <optional>
#include <thread>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(19, 30));

TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

// A pay line as the checkout window makes it.
struct Pay {
    QString method;
    double amount = 0;
};
bool operator==(const Pay& a, const Pay& b)
{
    return a.method == b.method && qAbs(a.amount - b.amount) < 1e-9;
}
[[maybe_unused]] void PrintTo(const Pay& p, std::ostream* os)
{
    *os << p.method.toStdString() << ":" << p.amount;
}

// What became of one settling.
struct Settled {
    bool saved = false;
    bool refused = false; // TqmConcurrencyException
    QString message;
};

} // namespace

class DiningCheckoutTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_posSite = env->LocalPosSiteID;
        m_shift = env->WorkShiftID;
        env->LocalPosSiteID = "PS1";
        env->WorkShiftID = "SH1";
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '前台仓')");
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('S2', '02', '二楼仓')");
        exec("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
             " VALUES ('PS1', '01', '前台', 'DEP1', 'S1')");
        exec("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
             " VALUES ('PS2', '02', '二楼', 'DEP2', 'S2')");
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        for (const char* id : {"A01", "A02", "A03", "A04"})
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                 " VALUES (:ID, :ID, :ID, 'TT1')",
                 TqmParameters().Add("ID", QString::fromLatin1(id)));
        // D1 and the side dish D3 are kept in stock; D2 and the set meal
        // are made to order.
        addDish("D1", "0001", "可乐", true);
        addDish("D2", "0002", "宫保鸡丁", false);
        addDish("D3", "0003", "米饭", true);
        addDish("SET", "0004", "双人套餐", false);
        exec("UPDATE BusinessSetting SET IsConsumeCount = 1, CountPerRMB = 10,"
             " IsAutoUpdateRank = 0");
        exec("INSERT INTO Member (MemberID, Code, Name, ConsumeCount, LastConsumeCount,"
             " LastConsumeCountTime) VALUES ('M1', 'M001', '王五', 5, 5, :At)",
             TqmParameters().Add("At", kNow.addDays(-30)));
        // The member's stored-value card, topped up with 150.00.
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
             " VALUES ('C1', 'M001.01', 'M1', 'V')");
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
             " Amount, IncomeAmount, IncomePayMethodID)"
             " VALUES ('TOPUP', 'CZ0001', :At, 'ICCARD_SAVE', 'C1', 'M1', 150, 150, '_CASE')",
             TqmParameters().Add("At", kNow.addDays(-1)));
        exec("UPDATE Member SET BalanceAmount = 150 WHERE MemberID = 'M1'");
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TqmAppEnv::getAppEnv()->WorkShiftID = m_shift;
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    static int count(const QString& table, const QString& where, const TqmParameters& p = {})
    {
        return scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), p).toInt();
    }
    static TqmParameters id(const QString& value) { return TqmParameters().Add("ID", value); }

    static void addDish(const QString& id, const QString& code, const QString& name, bool stock)
    {
        exec("INSERT INTO Product (ProductID, Code, Name, ShortCode, DefaultUnitID, MinUnitID,"
             " IsStockControl) VALUES (:ID, :Code, :Name, :Code, :Unit, :Unit, :Stock)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("Name", name)
                 .Add("Unit", id + "U")
                 .Add("Stock", stock ? 1 : 0));
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES (:ID, :P, '份', 1, 1, 1)",
             TqmParameters().Add("ID", id + "U").Add("P", id));
    }

    // An open bill on a table: two cokes (one more given free), a dish, and
    // a set meal with two bowls of rice; 100.00 payable.
    static QString openBill(const QString& tableID, int persons = 2,
                            const QString& memberID = QString())
    {
        const QString billID = s().GetEntityNextID("DiningBill");
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
             " TableID, Persons, MemberID, ICCardID, ExpendAmount, PayableAmount)"
             " VALUES (:ID, :DocNo, :At, :At, 'DINING_BILL', 'BILL_STATUS', :T, :P, :M, :C,"
             " 100, 100)",
             TqmParameters()
                 .Add("ID", billID)
                 .Add("DocNo", "XS" + billID)
                 .Add("At", kNow.addSecs(-3600))
                 .Add("T", tableID)
                 .Add("P", persons)
                 .Add("M", memberID)
                 .Add("C", memberID.isEmpty() ? QString() : QString("C1")));
        exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :ID"
             " WHERE TableID = :T",
             id(billID).Add("T", tableID));
        addLine(billID, tableID, "D1", 2, 1, 5);
        addLine(billID, tableID, "D2", 1, 0, 38);
        const QString set = addLine(billID, tableID, "SET", 1, 0, 52);
        exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
             " UnitID, Quantity) VALUES (:A, :ID, :L, 'D3', 'D3U', 2)",
             id(billID).Add("A", s().GetEntityNextID("DiningBillLineAssemble")).Add("L", set));
        return billID;
    }
    static QString addLine(const QString& billID, const QString& tableID, const QString& product,
                           double quantity, double give, double price)
    {
        const QString lineID = s().GetEntityNextID("DiningBillLine");
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
             " DiningTime, Price, Discount, DiscountPrice, Quantity, GiveQty, Amount,"
             " DiningTableID, IsPackage)"
             " VALUES (:L, :ID, :P, :U, 'JI_QI', :At, :Price, 10, :Price, :Q, :G, :Amount, :T,"
             " :Pack)",
             id(billID)
                 .Add("L", lineID)
                 .Add("P", product)
                 .Add("U", product + "U")
                 .Add("At", kNow.addSecs(-3000))
                 .Add("Price", price)
                 .Add("Q", quantity)
                 .Add("G", give)
                 .Add("Amount", price * quantity)
                 .Add("T", tableID)
                 .Add("Pack", product == "SET" ? 1 : 0));
        return lineID;
    }

    static QByteArray version(const QString& billID)
    {
        return TDiningService::GetDiningBillDataVersion(billID, TqmRowLock::None);
    }

    // The pay lines the cashier chose, in place of those the bill had.
    static TqmDataSetPtr payLines(const QList<Pay>& pays, const QString& billID = "<>")
    {
        TqmDataSetPtr ds = TDiningService::GetDiningBillPayLineByID(billID);
        while (!ds->IsEmpty()) {
            ds->First();
            ds->Delete();
        }
        for (const Pay& p : pays) {
            ds->Append();
            ds->SetValue("PayMethodID", p.method);
            ds->SetValue("Amount", QVariant::fromValue(money(p.amount)));
            ds->Post();
        }
        return ds;
    }

    // The checkout window's road: its own transaction, the kept version
    // checked under the bill's lock, the bill settled with everything it
    // holds, committed or rolled back.
    // beforeCommit runs once the save succeeded, with the transaction open.
    static Settled settle(const QString& billID, const QByteArray& kept, const QList<Pay>& pays,
                          const QString& status = TDiningService::CheckoutStatus,
                          bool isSignCheckOut = false,
                          const std::function<void()>& beforeCommit = {})
    {
        Settled out;
        s().BeginTrans();
        try {
            TDiningService::CheckDiningBillDataVersion(billID, kept);
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
            bill->SetValue("StatusID", status);
            bill->SetValue("CheckOutDate", TqmClock::Now());
            bill->SetValue("PayAmount", bill->Value("PayableAmount"));
            TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
            TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
            TqmDataSetPtr payDs = payLines(pays, billID);
            out.saved = TDiningService::SaveDiningBill(bill.get(), lines.get(), payDs.get(),
                                                       sides.get(), false, isSignCheckOut);
            if (out.saved && beforeCommit)
                beforeCommit();
            if (out.saved)
                s().CommitTrans();
            else
                s().RollbackTrans();
        } catch (const TqmConcurrencyException& e) {
            s().RollbackTrans();
            out.refused = true;
            out.message = e.message();
        } catch (const TqmException& e) {
            s().RollbackTrans();
            out.message = e.message();
        }
        return out;
    }

    // A station on a thread of its own that settles the bill and keeps its
    // transaction (and the locks it took) open until released.
    class HeldStation {
    public:
        HeldStation(const QString& billID, const QByteArray& kept, const QList<Pay>& pays)
            : m_thread([=, this] {
                bool signalled = false;
                m_out = settle(billID, kept, pays, TDiningService::CheckoutStatus, false, [&] {
                    signalled = true;
                    m_saved.count_down();
                    m_release.wait();
                });
                if (!signalled)
                    m_saved.count_down();
                TqmSession::FreeCurrentThreadSession();
            })
        {
            m_saved.wait();
        }
        ~HeldStation() { Release(); }
        // Lets it commit; what became of its checkout.
        Settled Release()
        {
            if (m_thread.joinable()) {
                m_release.count_down();
                m_thread.join();
            }
            return m_out.value_or(Settled{});
        }

    private:
        std::latch m_saved{1};
        std::latch m_release{1};
        std::optional<Settled> m_out;
        std::thread m_thread;
    };

    // settle on a thread of its own; done is set once it returned.
    static std::thread settleOnThread(std::optional<Settled>& out, std::atomic<bool>& done,
                                      const QString& billID, const QByteArray& kept,
                                      const QList<Pay>& pays)
    {
        return std::thread([&out, &done, billID, kept, pays] {
            out = settle(billID, kept, pays);
            done = true;
            TqmSession::FreeCurrentThreadSession();
        });
    }

    // The bill's ledger rows: product -> quantity (in the line's unit).
    static QMap<QString, double> ledger(const QString& billID)
    {
        QMap<QString, double> rows;
        TqmDataSetPtr ds = s().ExecQuery("SELECT ProductID, UnitQty, StockID FROM BillLineFlow"
                                         " WHERE EntryID = :ID ORDER BY ProductID",
                                         id(billID));
        for (ds->First(); !ds->Eof(); ds->Next()) {
            EXPECT_EQ(ds->AsString("StockID"), "S1");
            rows[ds->AsString("ProductID")] += ds->AsFloat("UnitQty");
        }
        return rows;
    }
    static QString tableState(const QString& tableID)
    {
        TqmDataSetPtr t = s().ExecQuery("SELECT DiningStatus, DiningBillID FROM DiningTable"
                                        " WHERE TableID = :ID",
                                        id(tableID));
        return t->AsString("DiningStatus") + "/" + t->AsString("DiningBillID");
    }
    static QString status(const QString& billID)
    {
        return TDiningService::GetDiningBillStatusByID(billID);
    }
    static int points(const QString& memberID)
    {
        return scalar("SELECT ConsumeCount FROM Member WHERE MemberID = :ID", id(memberID)).toInt();
    }
    // The card payments booked for the bill, in the order they were made.
    static QList<double> cardBills(const QString& billID)
    {
        QList<double> rows;
        TqmDataSetPtr ds = s().ExecQuery("SELECT Amount, MemberID, ICCardID FROM ICCardBill"
                                         " WHERE BillID = :ID AND EntryTypeID = 'ICCARD_BILL'"
                                         " ORDER BY LENGTH(ICBillID), ICBillID",
                                         id(billID));
        for (ds->First(); !ds->Eof(); ds->Next()) {
            EXPECT_EQ(ds->AsString("MemberID"), "M1");
            EXPECT_EQ(ds->AsString("ICCardID"), "C1");
            rows.append(ds->AsCurrency("Amount").ToDouble());
        }
        return rows;
    }
    // The member's balance as stored, checked against its card bills.
    static double balance(const QString& memberID)
    {
        const TqmCurrency stored = TICCardService::GetMemberBalanceAmountDirect(memberID);
        EXPECT_EQ(stored, TICCardService::GetMemberBalanceAmount(memberID));
        return stored.ToDouble();
    }
    static QList<Pay> paid(const QString& billID)
    {
        QList<Pay> rows;
        TqmDataSetPtr ds = TDiningService::GetDiningBillPayLineByID(billID);
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.append({ds->AsString("PayMethodID"), ds->AsCurrency("Amount").ToDouble()});
        return rows;
    }

    // Makes every change of a member's points fail, as a database error at
    // the very end of a checkout would.
    void failPointUpdates()
    {
        if (engine() == TestEngine::SQLite) {
            exec("CREATE TRIGGER FailPoints BEFORE UPDATE OF ConsumeCount ON Member"
                 " BEGIN SELECT RAISE(ABORT, 'points refused'); END");
        } else {
            exec("CREATE FUNCTION FailPoints() RETURNS trigger LANGUAGE plpgsql AS"
                 " 'BEGIN RAISE EXCEPTION ''points refused''; END'");
            exec("CREATE TRIGGER FailPoints BEFORE UPDATE OF ConsumeCount ON Member"
                 " FOR EACH ROW EXECUTE FUNCTION FailPoints()");
        }
    }

    QString m_posSite;
    QString m_shift;
};

QM_INSTANTIATE_BOOK_TESTS(DiningCheckoutTest);

// The whole checkout: the bill stamped with the station, the table free, the
// stock of the kept dishes and side dishes out of the station's room, the pay
// lines, the member's points; and the ledger as a rebuild would make it.
TEST_P(DiningCheckoutTest, ACheckoutFreesTheTablePostsTheStockPaysAndCountsThePoints)
{
    const QString billID = openBill("A01", 2, "M1");
    const Settled out = settle(billID, version(billID),
                               {{"_CASE", 20}, {"_SAVE_CARD", 40}, {"WX", 10}, {"_SAVE_CARD", 30}});
    ASSERT_TRUE(out.saved) << out.message.toStdString();

    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsString("StatusID"), "CHECKOUT_STATUS");
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS1");
    EXPECT_EQ(bill->AsString("StockID"), "S1");
    EXPECT_EQ(bill->AsString("DepartmentID"), "DEP1");
    EXPECT_EQ(bill->AsString("ShiftID"), "SH1");
    EXPECT_EQ(tableState("A01"), "WAITING/");
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -3}, {"D3", -2}}))
        << "two cokes and the free one, the set meal's rice; made-to-order dishes post nothing";
    EXPECT_EQ(paid(billID),
              (QList<Pay>{{"_CASE", 20}, {"_SAVE_CARD", 40}, {"WX", 10}, {"_SAVE_CARD", 30}}));
    EXPECT_EQ(cardBills(billID), QList<double>{70}) << "both card lines, in one card bill";
    EXPECT_DOUBLE_EQ(balance("M1"), 80);
    EXPECT_EQ(points("M1"), 15) << "5 before, 100.00 paid at 10.00 a point";

    const int before = count("BillLineFlow", "EntryID = :ID", id(billID));
    TStockService::RebuildBillLineFlow();
    EXPECT_EQ(count("BillLineFlow", "EntryID = :ID", id(billID)), before);
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -3}, {"D3", -2}}));
}

// Side dishes are numbered apart from the dish lines: a side dish whose
// number meets a dish line of the same product is a movement of its own, at
// checkout and after the ledger is rebuilt.
TEST_P(DiningCheckoutTest, ASideDishNumberedLikeALineOfItsProductPostsOnItsOwn)
{
    const QString billID = openBill("A01");
    auto lineOf = [&](const QString& product) {
        return scalar("SELECT BillLineID FROM DiningBillLine WHERE BillID = :ID AND ProductID = :P",
                      id(billID).Add("P", product))
            .toString();
    };
    exec("DELETE FROM DiningBillLineAssemble WHERE BillID = :ID", id(billID));
    exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
         " UnitID, Quantity) VALUES (:A, :ID, :L, 'D1', 'D1U', 1)",
         id(billID).Add("A", lineOf("D1")).Add("L", lineOf("SET")));
    const Settled out = settle(billID, version(billID), {});
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -4}}))
        << "three cokes on the line, one in the set meal";
    TStockService::RebuildBillLineFlow();
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -4}}));
}

// A table that another party's bill holds by now keeps it: freeing it
// would lose that bill from the table map.
TEST_P(DiningCheckoutTest, ATableHoldingAnotherBillKeepsIt)
{
    const QString billID = openBill("A01");
    exec("UPDATE DiningTable SET DiningBillID = 'OTHER' WHERE TableID = 'A01'");
    ASSERT_TRUE(settle(billID, version(billID), {}).saved);
    EXPECT_EQ(status(billID), "CHECKOUT_STATUS");
    EXPECT_EQ(tableState("A01"), "DINING/OTHER");
}

TEST_P(DiningCheckoutTest, NoPayLinesGiveOneCashLineOfThePayableAmount)
{
    const QString billID = openBill("A01");
    exec("UPDATE DiningBill SET PayableAmount = 88.5 WHERE BillID = :ID", id(billID));
    ASSERT_TRUE(settle(billID, version(billID), {}).saved);
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 88.5}}));
}

// The points are counted last, inside the checkout's transaction: when that
// fails, the bill, its lines, its stock, its pay lines and its table are as
// they were, whether the save ran in a transaction of its own or in the
// caller's.
TEST_P(DiningCheckoutTest, AnErrorAtTheEndLeavesNoTrace)
{
    const QString billID = openBill("A01", 2, "M1");
    failPointUpdates();

    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    bill->SetValue("StatusID", TDiningService::CheckoutStatus);
    bill->SetValue("CheckOutDate", kNow);
    bill->SetValue("PayAmount", 100.0);
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
    lines->SetValue("Quantity", 4.0);
    lines->Post();
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
    TqmDataSetPtr pays = payLines({{"_CASE", 60}, {"_SAVE_CARD", 40}});
    EXPECT_THROW(TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(), sides.get(),
                                                false, false),
                 TqmException);

    const Settled joined = settle(billID, version(billID), {{"_SAVE_CARD", 100}});
    EXPECT_FALSE(joined.saved);
    EXPECT_NE(joined.message.indexOf("points refused"), -1) << joined.message.toStdString();

    EXPECT_EQ(status(billID), "BILL_STATUS");
    EXPECT_EQ(scalar("SELECT PosSiteID FROM DiningBill WHERE BillID = :ID", id(billID)), "");
    EXPECT_EQ(count("DiningBillLine", "BillID = :ID AND Quantity = 4", id(billID)), 0);
    EXPECT_EQ(tableState("A01"), "DINING/" + billID);
    EXPECT_EQ(count("BillLineFlow", "EntryID = :ID", id(billID)), 0);
    EXPECT_EQ(count("CostCalcTask", "1 = 1"), 0);
    EXPECT_EQ(count("DiningBillPayLine", "BillID = :ID", id(billID)), 0);
    EXPECT_EQ(points("M1"), 5);
    EXPECT_TRUE(cardBills(billID).isEmpty());
    EXPECT_DOUBLE_EQ(balance("M1"), 150);

    // The dataset kept its changes for another try.
    EXPECT_TRUE(bill->HasChanges());
    EXPECT_TRUE(pays->HasChanges());
}

// Put on account, the bill posts its stock and frees its table; settled from
// account later, it posts nothing again and leaves the table (where the next
// party now sits) alone.
TEST_P(DiningCheckoutTest, SettlingFromAccountPostsNoStockAgainAndLeavesTheTable)
{
    const QString billID = openBill("A01");
    ASSERT_TRUE(
        settle(billID, version(billID), {{"SIGN", 100}}, TDiningService::SignCheckoutStatus).saved);
    EXPECT_EQ(status(billID), "SIGN_CHECKOUT_STATUS");
    EXPECT_EQ(tableState("A01"), "WAITING/");
    const QVariant flowIDs = scalar("SELECT MIN(LineFlowID) || MAX(LineFlowID) FROM BillLineFlow"
                                    " WHERE EntryID = :ID",
                                    id(billID));
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -3}, {"D3", -2}}));
    exec("DELETE FROM CostCalcTask");

    const QString next = openBill("A01");
    const Settled out =
        settle(billID, version(billID), {{"_CASE", 100}}, TDiningService::CheckoutStatus, true);
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(status(billID), "CHECKOUT_STATUS");
    EXPECT_EQ(tableState("A01"), "DINING/" + next);
    EXPECT_EQ(scalar("SELECT MIN(LineFlowID) || MAX(LineFlowID) FROM BillLineFlow"
                     " WHERE EntryID = :ID",
                     id(billID)),
              flowIDs);
    EXPECT_EQ(count("CostCalcTask", "1 = 1"), 0) << "nothing posted again";
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 100}}));
}

// A return recorded after checkout keeps where and when the bill was
// settled, leaves the table alone and posts the reduced quantity in place of
// the first.
TEST_P(DiningCheckoutTest, AReturnAfterCheckoutKeepsTheStationAndPostsTheReducedQuantity)
{
    const QString billID = openBill("A01");
    ASSERT_TRUE(settle(billID, version(billID), {}).saved);
    const QString next = openBill("A01");
    TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS2";
    TqmAppEnv::getAppEnv()->WorkShiftID = "SH2";

    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
    ASSERT_TRUE(lines->Locate({"ProductID"}, {"D1"}));
    lines->SetValue("CheckReturnQty", 1.0);
    lines->SetValue("CheckReturnAmount", 5.0);
    lines->Post();
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
    ASSERT_TRUE(
        TDiningService::SaveDiningBill(bill.get(), lines.get(), nullptr, sides.get(), true, false));

    bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS1");
    EXPECT_EQ(bill->AsString("StockID"), "S1");
    EXPECT_EQ(bill->AsString("DepartmentID"), "DEP1");
    EXPECT_EQ(bill->AsString("ShiftID"), "SH1");
    EXPECT_EQ(tableState("A01"), "DINING/" + next);
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -2}, {"D3", -2}}));
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 100}})) << "no pay lines given, none touched";
}

// A quick-service order has no table and touches none; it counts its dishes
// against today's sell-out limits, and an order over a limit writes nothing.
TEST_P(DiningCheckoutTest, AQuickServiceOrderTouchesNoTableAndCountsItsSellOut)
{
    exec("INSERT INTO OutDining (OutDiningID, ProductID, UnitID, OutDate, Quantity, RestQtyMin)"
         " VALUES ('O1', 'D2', 'D2U', :At, 3, 3)",
         TqmParameters().Add("At", kNow.addSecs(-7200)));
    auto order = [](double quantity) {
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(QString());
        bill->Append();
        bill->SetValue("DocNo", "KC0001");
        bill->SetValue("DocDate", kNow);
        bill->SetValue("CheckOutDate", kNow);
        bill->SetValue("EntryTypeID", TDiningService::ShortOrderEntry);
        bill->SetValue("StatusID", TDiningService::CheckoutStatus);
        bill->SetValue("PayableAmount", 38.0 * quantity);
        bill->SetValue("PayAmount", 38.0 * quantity);
        bill->Post();
        TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("<>");
        for (const char* product : {"D1", "D2"}) {
            lines->Append();
            lines->SetValue("ProductID", QString::fromLatin1(product));
            lines->SetValue("UnitID", QString::fromLatin1(product) + "U");
            lines->SetValue("DiningTime", kNow);
            lines->SetValue("Price", 38.0);
            lines->SetValue("Quantity", quantity);
            lines->Post();
        }
        TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID("<>");
        TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID("<>");
        TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(), sides.get(), false,
                                       false);
        return bill->AsString("BillID");
    };
    const QString billID = order(2);
    EXPECT_EQ(count("DiningBillLine", "BillID = :ID", id(billID)), 2);
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -2}}));
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 76}}));
    EXPECT_DOUBLE_EQ(scalar("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = 'O1'").toDouble(),
                     1);
    EXPECT_EQ(count("DiningTable", "DiningStatus <> 'WAITING'"), 0);

    const int bills = count("DiningBill", "1 = 1");
    EXPECT_THROW(order(2), TOutDiningException);
    EXPECT_EQ(count("DiningBill", "1 = 1"), bills);
    EXPECT_EQ(count("DiningBillLine", "1 = 1"), 2);
    EXPECT_DOUBLE_EQ(scalar("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = 'O1'").toDouble(),
                     1);
}

// Three tables of 2, 4 and 3 persons settled as one: one bill of 9, three
// free tables, the merged bills gone with none of their lines or pay lines
// left behind, the stock posted once under the master.
TEST_P(DiningCheckoutTest, AMergedCheckoutOfTwoFourAndThreePersons)
{
    const QString master = openBill("A01", 2, "M1");
    const QString sub1 = openBill("A02", 4);
    const QString sub2 = openBill("A03", 3);
    ASSERT_TRUE(TDiningService::SaveMergeTable(master, {sub1, sub2}));
    // The second table paid a deposit ahead.
    exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
         " VALUES ('PRE1', :ID, '_CASE', 20)",
         id(sub1));

    const QByteArray kept = version(master);
    s().BeginTrans();
    TDiningService::CheckDiningBillDataVersion(master, kept);
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(master);
    bill->SetValue("StatusID", TDiningService::CheckoutStatus);
    bill->SetValue("CheckOutDate", kNow);
    bill->SetValue("PayableAmount", 300.0);
    bill->SetValue("PayAmount", 300.0);
    TqmDataSetPtr subs = TDiningService::GetDiningBillSByIDs({sub1, sub2});
    // The checkout window moves the merged tables' lines to the master.
    TqmDataSetPtr lines = TDiningService::GetDiningBillSLineByIDs({master, sub1, sub2});
    TqmDataSetPtr sides = s().ExecQuery("SELECT * FROM DiningBillLineAssemble");
    for (int r = 0; r < lines->RecordCount(); ++r)
        lines->SetValueAt(r, lines->FieldIndex("BillID"), master);
    for (int r = 0; r < sides->RecordCount(); ++r)
        sides->SetValueAt(r, sides->FieldIndex("BillID"), master);
    TqmDataSetPtr pays = payLines({{"_CASE", 280}});
    ASSERT_TRUE(TDiningService::SaveMergeDiningBill(bill.get(), subs.get(), lines.get(), pays.get(),
                                                    sides.get(), false));
    s().CommitTrans();

    EXPECT_EQ(count("DiningBill", "1 = 1"), 1);
    bill = TDiningService::GetDiningBillByID(master);
    EXPECT_EQ(bill->AsInteger("Persons"), 9);
    EXPECT_EQ(bill->AsString("StatusID"), "CHECKOUT_STATUS");
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS1");
    for (const char* table : {"A01", "A02", "A03"})
        EXPECT_EQ(tableState(QString::fromLatin1(table)), "WAITING/") << table;
    EXPECT_EQ(count("DiningBillLine", "BillID <> :ID", id(master)), 0);
    EXPECT_EQ(count("DiningBillLineAssemble", "BillID <> :ID", id(master)), 0);
    EXPECT_EQ(count("DiningBillPayLine", "BillID <> :ID", id(master)), 0);
    EXPECT_EQ(paid(master), (QList<Pay>{{"_CASE", 280}, {"_CASE", 20}}));
    EXPECT_EQ(ledger(master), (QMap<QString, double>{{"D1", -9}, {"D3", -6}}));
    EXPECT_EQ(points("M1"), 35) << "5 before, 300.00 paid";
}

// A merged table whose bill was settled on its own meanwhile refuses the
// merged checkout: deleting it would lose a settled bill.
TEST_P(DiningCheckoutTest, AMergedCheckoutNeverDeletesASettledBill)
{
    const QString master = openBill("A01");
    const QString sub = openBill("A02");
    ASSERT_TRUE(TDiningService::SaveMergeTable(master, {sub}));
    TqmDataSetPtr subs = TDiningService::GetDiningBillSByIDs({sub});
    ASSERT_TRUE(settle(sub, version(sub), {}).saved);

    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(master);
    bill->SetValue("StatusID", TDiningService::CheckoutStatus);
    TqmDataSetPtr pays = payLines({});
    EXPECT_THROW(TDiningService::SaveMergeDiningBill(bill.get(), subs.get(), nullptr, pays.get(),
                                                     nullptr, false),
                 TqmConcurrencyException);
    EXPECT_EQ(status(sub), "CHECKOUT_STATUS");
    EXPECT_EQ(status(master), "BILL_STATUS");
    EXPECT_EQ(tableState("A01"), "DINING/" + master);
}

// Two stations settle the same bill at once: the second waits for the first
// at the bill's lock, then is refused and writes nothing. A station that
// skips the version check (a device that sent none) is refused all the same.
TEST_P(DiningCheckoutTest, TwoStationsSettlingOneBillOneWinsTheOtherWritesNothing)
{
    const QString billID = openBill("A01", 2, "M1");
    const QByteArray kept = version(billID);
    HeldStation one(billID, kept, {{"_CASE", 100}});
    std::optional<Settled> second;
    std::atomic<bool> secondDone{false};
    std::thread two = settleOnThread(second, secondDone, billID, kept, {{"_SAVE_CARD", 100}});
    WaitForALockWaiter();
    EXPECT_FALSE(secondDone) << "the second station waits for the first";
    const Settled first = one.Release();
    two.join();

    ASSERT_TRUE(first.saved) << first.message.toStdString();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->saved);
    EXPECT_TRUE(second->refused);
    EXPECT_EQ(second->message, TqmConcurrentChangeMessage("DiningBill"));
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 100}}));
    EXPECT_EQ(ledger(billID), (QMap<QString, double>{{"D1", -3}, {"D3", -2}}));
    EXPECT_EQ(points("M1"), 15);
    EXPECT_TRUE(cardBills(billID).isEmpty());
    EXPECT_DOUBLE_EQ(balance("M1"), 150);

    // Without the version check the settled status refuses it.
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    bill->SetValue("PayAmount", 200.0);
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
    TqmDataSetPtr pays = payLines({{"_SAVE_CARD", 100}});
    try {
        TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(), nullptr, false, false);
        ADD_FAILURE() << "a settled bill was settled again";
    } catch (const TqmConcurrencyException& e) {
        EXPECT_EQ(e.message(), "该账单已被结账或取消，不能再次结账，请刷新后重试！");
    }
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_CASE", 100}}));
    EXPECT_DOUBLE_EQ(balance("M1"), 150);
    EXPECT_EQ(points("M1"), 15);
    EXPECT_EQ(
        VarToCurrency(scalar("SELECT PayAmount FROM DiningBill WHERE BillID = :ID", id(billID))),
        money(100));
}

// The refusals of a checkout, each in the system's own words and each
// leaving the bill open on its table.
TEST_P(DiningCheckoutTest, RefusalsLeaveTheBillOpen)
{
    const QString billID = openBill("A01");
    TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS9";
    EXPECT_EQ(settle(billID, version(billID), {}).message,
              "没有设置收银站点，请到\"系统设置->收银设置\"设置本机收银站点");
    TqmAppEnv::getAppEnv()->LocalPosSiteID = "";
    EXPECT_EQ(settle(billID, version(billID), {}).message,
              "没有设置收银站点，请到\"系统设置->收银设置\"设置本机收银站点");
    TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS1";

    // A shift handed over (by another program of the station's site) keeps
    // its figures: neither a checkout nor a bill on account goes into it.
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('SH1', 'PS1', 'CLOSED')");
    EXPECT_EQ(settle(billID, version(billID), {}).message, TDiningService::ClosedShiftMessage());
    EXPECT_EQ(settle(billID, version(billID), {}, TDiningService::SignCheckoutStatus, true).message,
              TDiningService::ClosedShiftMessage());
    exec("UPDATE WorkShift SET Status = 'OPEN' WHERE ShiftID = 'SH1'");

    exec("UPDATE DiningBill SET TableID = '' WHERE BillID = :ID", id(billID));
    EXPECT_EQ(settle(billID, version(billID), {}).message, "DiningBill没有发现 TableID");

    // A table that no longer exists: false, and the caller rolls back.
    exec("UPDATE DiningBill SET TableID = 'GONE' WHERE BillID = :ID", id(billID));
    const Settled gone = settle(billID, version(billID), {});
    EXPECT_FALSE(gone.saved);
    EXPECT_EQ(gone.message, "");

    EXPECT_EQ(status(billID), "BILL_STATUS");
    EXPECT_EQ(count("DiningBillPayLine", "1 = 1"), 0);
    EXPECT_EQ(count("BillLineFlow", "1 = 1"), 0);
    EXPECT_EQ(tableState("A01"), "DINING/" + billID);

    // In a transaction of its own the save rolls back by itself.
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    bill->SetValue("StatusID", TDiningService::CheckoutStatus);
    TqmDataSetPtr pays = payLines({});
    EXPECT_FALSE(
        TDiningService::SaveDiningBill(bill.get(), nullptr, pays.get(), nullptr, false, false));
    EXPECT_EQ(status(billID), "BILL_STATUS");
    EXPECT_EQ(count("DiningBillPayLine", "1 = 1"), 0);
}

// Allowances and discounts that together take off more than the bill holds
// leave a payable below zero: every settling of such a bill is refused, and
// nothing is written; a return after checkout is not such a settling.
TEST_P(DiningCheckoutTest, APayableBelowZeroIsRefused)
{
    const QString billID = openBill("A01", 2, "M1");
    exec("UPDATE DiningBill SET PayableAmount = -30.4 WHERE BillID = :ID", id(billID));
    for (const auto& [status, isSign] : {std::pair{TDiningService::CheckoutStatus, false},
                                         std::pair{TDiningService::SignCheckoutStatus, false},
                                         std::pair{TDiningService::FreeCheckoutStatus, false}}) {
        SCOPED_TRACE(status.toStdString());
        const Settled out = settle(billID, version(billID), {{"_CASE", -30.4}}, status, isSign);
        EXPECT_FALSE(out.saved);
        EXPECT_EQ(out.message, TDiningService::NegativePayableMessage());
    }
    EXPECT_EQ(status(billID), "BILL_STATUS");
    EXPECT_EQ(count("DiningBillPayLine", "1 = 1"), 0);
    EXPECT_EQ(count("BillLineFlow", "1 = 1"), 0);
    EXPECT_EQ(tableState("A01"), "DINING/" + billID);
    EXPECT_EQ(points("M1"), 5);

    // The same bill merged with another is refused as well.
    const QString other = openBill("A02");
    exec("UPDATE DiningBill SET IsMasterBill = 1 WHERE BillID = :ID", id(billID));
    exec("UPDATE DiningBill SET MasterBillID = :M WHERE BillID = :ID", id(other).Add("M", billID));
    TqmDataSetPtr master = TDiningService::GetDiningBillByID(billID);
    master->SetValue("StatusID", TDiningService::CheckoutStatus);
    master->Post();
    TqmDataSetPtr subs = TDiningService::GetDiningBillSByIDs({other});
    TqmDataSetPtr pays = payLines({});
    try {
        TDiningService::SaveMergeDiningBill(master.get(), subs.get(), nullptr, pays.get(), nullptr,
                                            false);
        ADD_FAILURE() << "saved";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), TDiningService::NegativePayableMessage());
    }
    EXPECT_EQ(status(billID), "BILL_STATUS");
    EXPECT_EQ(status(other), "BILL_STATUS");
}

// The rates of the windows' prices; a stored rate of 0 reads as 10.
TEST_P(DiningCheckoutTest, DiscountRatesAndMemberPrices)
{
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R9', '01', '银卡', 9)");
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R0', '02', '普通', 0)");
    exec("INSERT INTO Discount (ProductID, RankID, DiscountType, Discount, DiscountPrice)"
         " VALUES ('D1', 'R9', 'D', 8, 0), ('D2', 'R9', 'P', 0, 120), ('D3', 'R9', 'D', 0, 0),"
         " ('SET', 'R9', 'X', 5, 1)");
    auto product = [](const QString& id, int isDiscount, double discount) {
        exec("UPDATE Product SET IsDiscount = :I, Discount = :D WHERE ProductID = :ID",
             TqmParameters().Add("I", isDiscount).Add("D", discount).Add("ID", id));
    };
    auto store = [](int isAll, double all) {
        exec("UPDATE BusinessSetting SET IsAllDiscount = :I, AllDiscount = :D",
             TqmParameters().Add("I", isAll).Add("D", all));
    };
    struct Case {
        int productIsDiscount;
        double productDiscount;
        int storeIsAll;
        double storeAll;
        double rate;
        bool own;
    };
    const Case cases[] = {
        {1, 8, 1, 9, 8, true},    // the dish's own rate first
        {1, 0, 1, 9, 10, true},   // its stored 0 is 10
        {0, 8, 1, 9, 9, false},   // else the store-wide rate
        {0, 8, 1, 0, 10, false},  // whose stored 0 is 10 too
        {0, 8, 0, 9, 10, false},  // neither: full price
        {1, 7.5, 0, 0, 7.5, true} // a rate with a fraction
    };
    for (const Case& c : cases) {
        product("D2", c.productIsDiscount, c.productDiscount);
        store(c.storeIsAll, c.storeAll);
        double own = -1;
        EXPECT_DOUBLE_EQ(TDiningServiceHelper::GetProductDiscountByID("D2"), c.rate);
        EXPECT_EQ(TDiningServiceHelper::IsSettingProductDiscountByID("D2", own), c.own);
        EXPECT_DOUBLE_EQ(own, c.own ? c.rate : 10);
    }
    double own = -1;
    EXPECT_DOUBLE_EQ(TDiningServiceHelper::GetProductDiscountByID("NONE"), 10);
    EXPECT_FALSE(TDiningServiceHelper::IsSettingProductDiscountByID("NONE", own));
    EXPECT_DOUBLE_EQ(own, 10);

    store(1, 8.5);
    EXPECT_DOUBLE_EQ(TDiningServiceHelper::GetProductDiscountByID("NONE"), 10)
        << "a product the book does not know: no discount, the store-wide one included";
    product("D2", 0, 0);
    EXPECT_DOUBLE_EQ(TDiningServiceHelper::GetProductDiscountByID("D2"), 8.5);
    const auto price = TDiningServiceHelper::GetProductRankDiscountPriceByID;
    EXPECT_DOUBLE_EQ(price("R9", "D1", 50), 40) << "the rank's rate for the dish";
    EXPECT_DOUBLE_EQ(price("R9", "D2", 100), 120) << "its fixed price, even above the price";
    EXPECT_DOUBLE_EQ(price("R9", "D3", 50), 50) << "a stored 0 is 10";
    EXPECT_DOUBLE_EQ(price("R9", "SET", 50), 50) << "a row of no known kind";
    EXPECT_DOUBLE_EQ(price("R9", "D4", 100), 85) << "the lower of store 8.5 and rank 9";
    EXPECT_DOUBLE_EQ(price("R0", "D4", 100), 85) << "the rank's 0 is 10";
    EXPECT_DOUBLE_EQ(price("NONE", "D4", 100), 100) << "no rank, no member price";
    store(0, 8.5);
    EXPECT_DOUBLE_EQ(price("R9", "D4", 100), 90);
    EXPECT_NEAR(price("R9", "D4", 33.33), 29.997, 1e-9) << "not rounded here";
}

// Two stations settle two bills of one member at once: the member's row is
// taken under its lock, so the second counts the first one's bill too and
// neither station's points are lost.
TEST_P(DiningCheckoutTest, TwoBillsOfOneMemberSettledAtOnceBothCount)
{
    const QString bill1 = openBill("A01", 2, "M1");
    const QString bill2 = openBill("A02", 2, "M1");
    HeldStation one(bill1, version(bill1), {});
    std::optional<Settled> second;
    std::atomic<bool> secondDone{false};
    std::thread two = settleOnThread(second, secondDone, bill2, version(bill2), {});
    WaitForALockWaiter();
    const Settled first = one.Release();
    two.join();

    EXPECT_TRUE(first.saved) << first.message.toStdString();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->saved) << second->message.toStdString();
    EXPECT_EQ(points("M1"), 25) << "5 before and 10 for each bill";
}

// A bill of 300 put on account counts its points then; the points are fixed
// by an exchange; settling the bill later counts it no second time.
TEST_P(DiningCheckoutTest, ABillSettledFromAccountAfterAFixingCountsOnce)
{
    const QString billID = openBill("A01", 2, "M1");
    exec("UPDATE DiningBill SET PayableAmount = 300 WHERE BillID = :ID", id(billID));
    Settled out =
        settle(billID, version(billID), {{"SIGN", 300}}, TDiningService::SignCheckoutStatus);
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(points("M1"), 35) << "5 before, 300.00 at 10.00 a point";

    TqmClock::SetFixedNow(kNow.addSecs(3600));
    ASSERT_TRUE(TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -10,
                                                         "兑换礼品"));
    EXPECT_EQ(points("M1"), 25);

    TqmClock::SetFixedNow(kNow.addSecs(7200));
    out = settle(billID, version(billID), {{"_CASE", 300}}, TDiningService::CheckoutStatus, true);
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(points("M1"), 25) << "the 300 counted once";
    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsDateTime("CheckOutDate"), kNow)
        << "settled from account, the bill keeps the time it was first counted";
}

// The checkout window stamps its bill before the save; an exchange of the
// member's points commits in between. The bill's points are still counted:
// the settling time is the one taken under the member's lock.
TEST_P(DiningCheckoutTest, AnExchangeCommittedBeforeTheCheckoutsLockLosesNoPoints)
{
    const QString billID = openBill("A01", 2, "M1");
    const QByteArray kept = version(billID);
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    bill->SetValue("StatusID", TDiningService::CheckoutStatus);
    bill->SetValue("CheckOutDate", TqmClock::Now());
    bill->SetValue("PayAmount", bill->Value("PayableAmount"));
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
    TqmDataSetPtr payDs = payLines({{"_CASE", 100}}, billID);

    TqmClock::SetFixedNow(kNow.addSecs(60));
    ASSERT_TRUE(TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -5,
                                                         "兑换礼品"));
    EXPECT_EQ(points("M1"), 0);

    TqmClock::SetFixedNow(kNow.addSecs(120));
    TqmInTransaction(s(), [&] {
        TDiningService::CheckDiningBillDataVersion(billID, kept);
        ASSERT_TRUE(TDiningService::SaveDiningBill(bill.get(), lines.get(), payDs.get(),
                                                   sides.get(), false, false));
    });
    EXPECT_EQ(points("M1"), 10) << "100.00 paid after the exchange";
    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsDateTime("CheckOutDate"),
              kNow.addSecs(120));
}

// The station that fixes the points by an exchange goes two minutes ahead;
// another station settles a bill of the member a minute later by a right
// clock, so its settling time lies before the fixing's. Its points count.
TEST_P(DiningCheckoutTest, ABillSettledByAClockBehindTheFixingsStillCounts)
{
    const QString billID = openBill("A01", 2, "M1");
    TqmClock::SetFixedNow(kNow.addSecs(180));
    ASSERT_TRUE(TMemberCountService::ExchangeMemberCount("M1", TMemberService::ExchangeCount, -5,
                                                         "兑换礼品"));
    EXPECT_EQ(points("M1"), 0);

    TqmClock::SetFixedNow(kNow.addSecs(60));
    const Settled out = settle(billID, version(billID), {{"_CASE", 100}});
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(points("M1"), 10) << "100.00 paid after the exchange";

    // A later fixing takes the bill into the fixed points once.
    TqmClock::SetFixedNow(kNow.addSecs(240));
    ASSERT_TRUE(TMemberService::MemberCountAdjust("M1", 3));
    EXPECT_EQ(points("M1"), 13);
    ASSERT_TRUE(TMemberService::MemberCount("M1"));
    EXPECT_EQ(points("M1"), 13) << "the bill is not counted again";
}

// A card payment takes the bill's member and that member's usable card, and
// no more than the balance; each refusal leaves the bill open and the card
// as it was.
TEST_P(DiningCheckoutTest, CardPaymentsNeedTheMembersOwnUsableCardAndItsBalance)
{
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M2', 'M002', '赵六')");
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
         " VALUES ('C2', 'M002.01', 'M2', 'V')");
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType, IsVoid)"
         " VALUES ('C3', 'M001.02$F01', 'M1', 'H', 1)");
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType, IsValidateControl, Validate)"
         " VALUES ('C4', 'M001.03', 'M1', 'V', 1, :Day)",
         TqmParameters().Add("Day", kNow.date().addDays(-1)));
    const QString needsMember = "会员卡付款必须指定会员和会员卡！";
    struct Case {
        QString member;
        QString card;
        double card1;
        double card2;
        QString message; // empty: the balance refuses it
    };
    const Case cases[] = {
        {"", "", 10, 0, needsMember},
        {"M1", "", 10, 0, needsMember},
        {"", "C1", 10, 0, needsMember},
        {"M1", "C2", 10, 0, "会员卡不是本账单会员的卡，不能付款！"},
        {"M1", "C3", 10, 0, "此卡已作废"},
        {"M1", "C4", 10, 0, "此卡已过期"},
        {"M1", "C1", 100, 50.01, ""}, // each line within the balance, not both
    };
    const QString billID = openBill("A01");
    for (const Case& c : cases) {
        exec("UPDATE DiningBill SET MemberID = :M, ICCardID = :C WHERE BillID = :ID",
             id(billID).Add("M", c.member).Add("C", c.card));
        const Settled out =
            settle(billID, version(billID), {{"_SAVE_CARD", c.card1}, {"_SAVE_CARD", c.card2}});
        EXPECT_FALSE(out.saved) << c.card.toStdString();
        if (c.message.isEmpty())
            EXPECT_FALSE(out.message.isEmpty());
        else
            EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(status(billID), "BILL_STATUS");
        EXPECT_EQ(tableState("A01"), "DINING/" + billID);
        EXPECT_EQ(count("ICCardBill", "BillID = :ID", id(billID)), 0);
        EXPECT_DOUBLE_EQ(balance("M1"), 150);
    }
    // The whole balance is there to be spent.
    const Settled out = settle(billID, version(billID), {{"_SAVE_CARD", 100}, {"_SAVE_CARD", 50}});
    EXPECT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(cardBills(billID), QList<double>{150});
    EXPECT_DOUBLE_EQ(balance("M1"), 0);
}

// A bill put on account and paid partly by card, then settled with a larger
// card payment, is charged the difference only; one settled without the card
// gives its card payment back.
TEST_P(DiningCheckoutTest, ABillSettledFromAccountIsChargedOnlyTheDifference)
{
    const QString billID = openBill("A01", 2, "M1");
    ASSERT_TRUE(settle(billID, version(billID), {{"_SAVE_CARD", 50}, {"SIGN", 50}},
                       TDiningService::SignCheckoutStatus)
                    .saved);
    EXPECT_EQ(cardBills(billID), QList<double>{50});
    EXPECT_DOUBLE_EQ(balance("M1"), 100);

    const Settled out = settle(billID, version(billID), {{"_SAVE_CARD", 80}, {"_CASE", 20}},
                               TDiningService::CheckoutStatus, true);
    ASSERT_TRUE(out.saved) << out.message.toStdString();
    EXPECT_EQ(cardBills(billID), (QList<double>{50, 30}));
    EXPECT_DOUBLE_EQ(balance("M1"), 70);
    EXPECT_EQ(paid(billID), (QList<Pay>{{"_SAVE_CARD", 80}, {"_CASE", 20}}));

    // Settled in cash after all: the card gets back what it paid.
    const QString cash = openBill("A02", 2, "M1");
    ASSERT_TRUE(settle(cash, version(cash), {{"_SAVE_CARD", 30}, {"SIGN", 70}},
                       TDiningService::SignCheckoutStatus)
                    .saved);
    EXPECT_DOUBLE_EQ(balance("M1"), 40);
    exec("UPDATE DiningBill SET MemberID = '', ICCardID = '' WHERE BillID = :ID", id(cash));
    ASSERT_TRUE(settle(cash, version(cash), {}, TDiningService::CheckoutStatus, true).saved);
    EXPECT_EQ(cardBills(cash), (QList<double>{30, -30}));
    EXPECT_DOUBLE_EQ(balance("M1"), 70);
    EXPECT_EQ(paid(cash), (QList<Pay>{{"_CASE", 100}}));
}

// Two stations pay two bills with the same card at once: the second waits
// for the first, sees what is left and is refused; the card never goes
// below zero.
TEST_P(DiningCheckoutTest, TwoStationsPayingWithOneCardNeverOverdrawIt)
{
    const QString bill1 = openBill("A01", 2, "M1");
    const QString bill2 = openBill("A02", 2, "M1");
    HeldStation one(bill1, version(bill1), {{"_SAVE_CARD", 100}});
    std::optional<Settled> second;
    std::atomic<bool> secondDone{false};
    std::thread two =
        settleOnThread(second, secondDone, bill2, version(bill2), {{"_SAVE_CARD", 100}});
    WaitForALockWaiter();
    const Settled first = one.Release();
    two.join();

    EXPECT_TRUE(first.saved) << first.message.toStdString();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->saved);
    EXPECT_FALSE(second->message.isEmpty());
    EXPECT_EQ(cardBills(bill1), QList<double>{100});
    EXPECT_TRUE(cardBills(bill2).isEmpty());
    EXPECT_DOUBLE_EQ(balance("M1"), 50);
    EXPECT_EQ(status(bill2), "BILL_STATUS");
    EXPECT_EQ(tableState("A02"), "DINING/" + bill2);
}
