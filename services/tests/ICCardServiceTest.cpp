// Members' cards: codes, validity, voiding, passwords; card bills and the
// balance they keep, also when two stations charge one member at once; the
// top-ups of a shift. On both engines.
#include "RaceRounds.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmICCardService.h"
#include "qmPasswordHash.h"
#include "qmSession.h"

#include <QMap>
#include <vector>

namespace {

// The moment at which the card tests take place. Bills must have exactly this DocDate, and the
// validity test moves one day on from it.
const QDateTime kNow(QDate(2026, 12, 13), QTime(18, 30));

// Converting here keeps the comparisons in the tests between TqmCurrency values, not between
// floating-point numbers.
TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

} // namespace

// Fixture with shift S1, two members of one rank, and the payment method WX. Cards are inserted by
// SQL so that a test can choose codes and flags freely, while bills go through the service,
// because the balance it keeps is what is being tested. The helpers topUp() and pay() always use
// card C1, so a test adds that card before calling them.
class ICCardServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base SetUp() returns from that function alone. Without this check the
        // inserts below would run with the base set-up cut short.
        if (IsSkipped())
            return;
        // The service stamps bills with this time and with the shift set next, so tests can
        // compare both exactly.
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv::getAppEnv()->WorkShiftID = QStringLiteral("S1");
        exec(
            "INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 9)");
        exec("INSERT INTO Member (MemberID, Code, Name, RankID) VALUES"
             " ('M1', 'M001', '张三', 'R1'), ('M2', 'M002', '李四', 'R1')");
        // Just WX gets a row here. The tests also use "_CASE", which they expect to be shown as 现金
        // without inserting it.
        exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('WX', '03', '微信')");
    }
    void TearDown() override
    {
        // The shift and the clock outlive the test object, so they are put back here. GoogleTest
        // also calls TearDown() after a skipped test.
        TqmAppEnv::getAppEnv()->WorkShiftID.clear();
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }

    static void addCard(const QString& id, const QString& code, const QString& memberID,
                        bool isVoid = false)
    {
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType, IsVoid)"
             " VALUES (:ID, :Code, :M, 'H', :V)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("M", memberID)
                 .Add("V", isVoid ? 1 : 0));
    }
    static QString cardValue(const QString& id, const QString& field)
    {
        // The dataset is a temporary that lives until the end of this expression; the text is
        // returned by value and outlives it.
        return TICCardService::GetICCardByID(id)->AsString(field);
    }

    // A card bill as the top-up window and the checkout make it.
    static TqmDataSetPtr newBill(const QString& entryType, const QString& cardID,
                                 const QString& memberID, TqmCurrency amount,
                                 TqmCurrency income = {}, const QString& payMethodID = {})
    {
        // Opens an empty bill dataset. The bill number, shift and date are left out on purpose, as
        // the service has to supply them when it saves.
        auto bill = TICCardService::GetICCardBillByID(QString());
        bill->Append();
        bill->SetValue("EntryTypeID", entryType);
        bill->SetValue("ICCardID", cardID);
        bill->SetValue("MemberID", memberID);
        bill->SetValue("Amount", QVariant::fromValue(amount));
        bill->SetValue("IncomeAmount", QVariant::fromValue(income));
        bill->SetValue("IncomePayMethodID", payMethodID);
        bill->Post();
        return bill;
    }
    // The amount is what the card gains and the income is what the member paid; they differ when a
    // top-up carries a bonus, such as 110 for 100.
    static void topUp(TqmCurrency amount, TqmCurrency income = {},
                      const QString& payMethodID = "_CASE")
    {
        auto bill = newBill(TICCardService::SaveEntry, "C1", "M1", amount, income, payMethodID);
        ASSERT_TRUE(TICCardService::SaveICCardBill(*bill));
    }
    // The amount is passed as a positive number, and the entry type makes it a charge. A refusal
    // arrives as an exception, which is left to the caller.
    static void pay(TqmCurrency amount, const QString& memberID = "M1")
    {
        auto bill = newBill(TICCardService::BillEntry, "C1", memberID, amount);
        TICCardService::SaveICCardBill(*bill);
    }
    static int billCount() { return s().ExecQueryScale("SELECT COUNT(*) FROM ICCardBill").toInt(); }
};

TEST_P(ICCardServiceTest, AMembersCardCodesRunFromDotOne)
{
    // A new code is the member's code, a dot and two digits, one above the highest number in use.
    // Gaps are not filled: after .01 and .09 comes .10, not .02.
    EXPECT_EQ(TICCardService::NewCardCode("M1"), "M001.01");
    addCard("C1", "M001.01", "M1");
    EXPECT_EQ(TICCardService::NewCardCode("M1"), "M001.02");
    addCard("C2", "M001.09", "M1");
    EXPECT_EQ(TICCardService::NewCardCode("M1"), "M001.10");
    addCard("C3", "M001.10", "M1");
    EXPECT_EQ(TICCardService::NewCardCode("M1"), "M001.11");
    // A void card's code is no number of the series.
    addCard("C4", "M001.11$F01", "M1", true);
    EXPECT_EQ(TICCardService::NewCardCode("M1"), "M001.11");
    // Another member's cards do not count.
    EXPECT_EQ(TICCardService::NewCardCode("M2"), "M002.01");
}

TEST_P(ICCardServiceTest, AVoidCardFreesItsNumber)
{
    struct Case {
        const char* code;
        QStringList others; // codes of other cards in the book
        const char* after;
    };
    // The suffix is "$F" and two digits, one above the highest that exists for exactly this code:
    // $F01 and $F09 lead to $F10. A code of 20 characters still gets its suffix and grows to 24,
    // while one of 21 is kept.
    const QList<Case> cases = {
        {"1234", {}, "1234$F01"},
        {"1234", {"1234$F01"}, "1234$F02"},
        {"1234", {"1234$F01", "1234$F09"}, "1234$F10"},
        // Wildcards in a code are taken as they stand.
        {"12_4", {"1234$F01"}, "12_4$F01"},
        {"12%", {"129$F03"}, "12%$F01"},
        // A code that already holds "$F", or one too long, is kept.
        {"1234$F01", {"1234$F02"}, "1234$F01"},
        {"123456789012345678901", {}, "123456789012345678901"},
        {"12345678901234567890", {}, "12345678901234567890$F01"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Cards of the case before would otherwise count towards the next suffix.
        exec("DELETE FROM ICCard");
        addCard("V", c.code, "M1");
        // The counter runs on over the cases to keep the IDs distinct. The other cards belong to
        // M2, which shows that suffixes are counted across members.
        for (const QString& other : c.others)
            addCard(QStringLiteral("O%1").arg(++n), other, "M2", true);
        EXPECT_TRUE(TICCardService::VoidICCard("V")) << c.code;
        EXPECT_EQ(cardValue("V", "Code"), c.after) << c.code;
        // The card is void in each case, also where its code had to be kept.
        EXPECT_EQ(cardValue("V", "IsVoid"), "1") << c.code;
    }
    EXPECT_FALSE(TICCardService::VoidICCard("NONE"));
}

TEST_P(ICCardServiceTest, AMemberKeepsOneLiveCard)
{
    addCard("C1", "M001.01", "M1");
    addCard("C2", "M001.02", "M1");
    addCard("C3", "M001.03", "M1");
    addCard("C9", "M002.01", "M2");
    // Voids the cards of M1 except C3. C9 belongs to M2 and has to stay as it is.
    EXPECT_TRUE(TICCardService::VoidMemberICCard("C3", "M1"));
    EXPECT_EQ(cardValue("C1", "Code"), "M001.01$F01");
    EXPECT_EQ(cardValue("C2", "Code"), "M001.02$F01");
    EXPECT_EQ(cardValue("C3", "IsVoid"), "0");
    EXPECT_EQ(cardValue("C9", "IsVoid"), "0");
    EXPECT_EQ(TICCardService::GetICCardIDByMemberID("M1"), "C3");
    EXPECT_TRUE(TICCardService::IsHadICCard("M1"));
    EXPECT_FALSE(TICCardService::IsHadICCard("M3"));
    // The freed number can be issued again and finds its one live card first.
    EXPECT_EQ(TICCardService::CheckICCodeUnique("M001.01", QString()), "");
    // The number now stands in two rows: C1, void, as M001.01$F01, and the new live card C4.
    addCard("C4", "M001.01", "M1");
    // The answer is the holder's description, or empty text when the code is free. The lower-case
    // "m" shows that case does not matter.
    EXPECT_EQ(TICCardService::CheckICCodeUnique("m001.01", QString()), "会员：M001-张三");
    // The second argument is the code the card already has, so a card saved under its own code is
    // not reported as a duplicate.
    EXPECT_EQ(TICCardService::CheckICCodeUnique("M001.01", "M001.01"), "");
    auto byCode = TICCardService::GetICCardByCode("M001.03");
    ASSERT_EQ(byCode->RecordCount(), 1);
    EXPECT_EQ(byCode->AsString("MemberName"), "张三");
}

TEST_P(ICCardServiceTest, ACardIsUsableUntilTheEndOfItsLastValidDay)
{
    const QDate today = kNow.date();
    auto card = TICCardService::GetICCardByID(QString());
    // The date counts just when the control flag is set: 10001 has a date 30 days back and is
    // still usable.
    const struct {
        const char* id;
        bool isVoid;
        bool control;
        QDate validate;
        int expected;
    } cards[] = {
        {"10001", false, false, today.addDays(-30), TICCardService::CardUsable}, // no expiry
        {"10002", false, true, today, TICCardService::CardUsable},
        {"10003", false, true, today.addDays(-1), TICCardService::CardExpired},
        {"10004", true, false, QDate(), TICCardService::CardVoid},
    };
    for (const auto& c : cards) {
        card->Append();
        card->SetValue("ICCardID", c.id);
        card->SetValue("Code", c.id);
        card->SetValue("MemberID", "M1");
        card->SetValue("IsVoid", c.isVoid ? 1 : 0);
        card->SetValue("IsValidateControl", c.control ? 1 : 0);
        // The last valid day is stored as midnight, yet the clock stands at 18:30 and 10002 must
        // still be usable. The check therefore has to compare days, not moments.
        card->SetValue("Validate", c.validate.isValid()
                                       ? QVariant(QDateTime(c.validate, QTime(0, 0)))
                                       : QVariant());
        card->Post();
    }
    ASSERT_TRUE(TICCardService::SaveICCard(*card));
    for (const auto& c : cards)
        EXPECT_EQ(TICCardService::CheckICCardValidate(c.id), c.expected) << c.id;
    // A card that does not exist is answered as expired, not with an exception.
    EXPECT_EQ(TICCardService::CheckICCardValidate("UNKNOWN"), TICCardService::CardExpired);
    // The newest usable card is the member's.
    EXPECT_EQ(TICCardService::GetICCardIDByMemberID("M1"), "10002");

    // A day later the last valid day of 10002 is over, and the member falls back to 10001, which
    // has no date control.
    TqmClock::SetFixedNow(kNow.addDays(1));
    EXPECT_EQ(TICCardService::CheckICCardValidate("10002"), TICCardService::CardExpired);
    EXPECT_EQ(TICCardService::GetICCardIDByMemberID("M1"), "10001");
}

TEST_P(ICCardServiceTest, APasswordIsStoredHashedAndComparedExactly)
{
    auto card = TICCardService::GetICCardByID(QString());
    card->Append();
    card->SetValue("Code", "M001.01");
    card->SetValue("MemberID", "M1");
    card->SetValue("ICCardType", TICCardService::PhysicalCard);
    card->SetValue("IsPassword", 1);
    // The password is handed over as typed; hashing it is the work of SaveICCard().
    card->SetValue("Password", "Ab12cd");
    card->Post();
    ASSERT_TRUE(TICCardService::SaveICCard(*card));
    // The card was appended without an ID, so the save must have written the new one back into the
    // dataset.
    const QString id = card->AsString("ICCardID");
    ASSERT_FALSE(id.isEmpty());

    const QString stored = cardValue(id, "Password");
    EXPECT_NE(stored, "Ab12cd");
    // Also rules out a stored form that merely wraps the typed text.
    EXPECT_FALSE(stored.contains("Ab12cd"));
    EXPECT_TRUE(TqmPasswordHash::IsHash(stored));
    EXPECT_TRUE(TICCardService::CheckPassword(id, "Ab12cd"));
    EXPECT_FALSE(TICCardService::CheckPassword(id, "ab12cd"));
    EXPECT_FALSE(TICCardService::CheckPassword(id, ""));
    // An unknown card fails even with empty text, unlike an existing card without a password.
    EXPECT_FALSE(TICCardService::CheckPassword("UNKNOWN", ""));

    // Saving the card again leaves the hash as it is.
    card = TICCardService::GetICCardByID(id);
    // The reloaded dataset holds the hash in its Password field. The save must recognise it, since
    // hashing it a second time would lock the member out.
    card->Edit();
    card->SetValue("Notes", "补卡");
    card->Post();
    ASSERT_TRUE(TICCardService::SaveICCard(*card));
    EXPECT_EQ(cardValue(id, "Password"), stored);

    ASSERT_TRUE(TICCardService::ChangePassword(id, "654321"));
    EXPECT_NE(cardValue(id, "Password"), "654321");
    EXPECT_TRUE(TICCardService::CheckPassword(id, "654321"));
    EXPECT_FALSE(TICCardService::CheckPassword(id, "Ab12cd"));

    // Without a password only the empty text passes.
    ASSERT_TRUE(TICCardService::ChangePassword(id, ""));
    // Changing to empty text clears both the flag and the stored value.
    EXPECT_EQ(cardValue(id, "IsPassword"), "0");
    EXPECT_EQ(cardValue(id, "Password"), "");
    EXPECT_TRUE(TICCardService::CheckPassword(id, ""));
    EXPECT_FALSE(TICCardService::CheckPassword(id, "654321"));
}

TEST_P(ICCardServiceTest, APasswordStoredAsTypedByAnOlderBookIsHashedOnceItMatched)
{
    // Inserted by SQL to get past the hashing in SaveICCard(), so the password stands in the table
    // as plain text.
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, IsPassword, Password)"
         " VALUES ('OLD', '0001', 'M1', 1, '123456')");
    EXPECT_FALSE(TICCardService::CheckPassword("OLD", "12345"));
    // A failed attempt must leave the stored text alone; hashing the wrong entry would replace the
    // real password.
    EXPECT_EQ(cardValue("OLD", "Password"), "123456");
    EXPECT_TRUE(TICCardService::CheckPassword("OLD", "123456"));
    // The matching attempt has replaced the text with its hash, so the same entry is compared with
    // the hash on the next line.
    EXPECT_TRUE(TqmPasswordHash::IsHash(cardValue("OLD", "Password")));
    EXPECT_TRUE(TICCardService::CheckPassword("OLD", "123456"));

    // A password flag without a password lets the empty entry through.
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, IsPassword, Password)"
         " VALUES ('FLAG', '0002', 'M1', 1, '')");
    EXPECT_TRUE(TICCardService::CheckPassword("FLAG", ""));
    EXPECT_FALSE(TICCardService::CheckPassword("FLAG", "123456"));
}

TEST_P(ICCardServiceTest, ATopUpOfAHundredAndAPaymentOfThirtyLeaveSeventy)
{
    addCard("C1", "M001.01", "M1");
    topUp(money(100), money(100));
    pay(money(30));
    EXPECT_EQ(TICCardService::GetMemberBalanceAmount("M1"), money(70));
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(70));
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountByCardID("C1"), money(70));
    // Unknown cards, and members without bills, have a balance of zero; neither is an error.
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountByCardID("UNKNOWN"), TqmCurrency());
    EXPECT_EQ(TICCardService::GetMemberBalanceAmount("M2"), TqmCurrency());

    // Sorting by amount puts the top-up of 100 first, and that is the bill looked up in the view
    // further down.
    auto bills = s().ExecQuery("SELECT * FROM ICCardBill ORDER BY Amount DESC");
    ASSERT_EQ(bills->RecordCount(), 2);
    for (bills->First(); !bills->Eof(); bills->Next()) {
        // newBill() set none of these three fields; they come from the service.
        EXPECT_FALSE(bills->AsString("ICBillID").isEmpty());
        EXPECT_EQ(bills->AsString("ShiftID"), "S1");
        EXPECT_EQ(bills->AsDateTime("DocDate"), kNow);
    }
    bills->First();
    auto view = TICCardService::GetICCardBillViewByID(bills->AsString("ICBillID"));
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("MemberCode"), "M001");
    EXPECT_EQ(view->AsString("ICCardCode"), "M001.01");
    EXPECT_EQ(view->AsString("PayMethodName"), "现金");
    EXPECT_EQ(view->AsString("RankName"), "金卡");
    // The view shows the member's present balance, not the one after this bill: 70 and not the 100
    // the top-up had left.
    EXPECT_EQ(view->AsCurrency("BalanceAmount"), money(70));
}

TEST_P(ICCardServiceTest, APaymentBeyondTheBalanceIsRefusedAndKeepsNothing)
{
    addCard("C1", "M001.01", "M1");
    topUp(money(70));
    // The excess is a single unit in the fourth decimal, so the comparison must not round to
    // cents. The refusal has to leave no bill, no change of balance and no open transaction.
    EXPECT_THROW(pay(money(70.0001)), TICCardBalanceException);
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(70));
    EXPECT_FALSE(s().InTransaction());
    // The whole balance may be spent.
    pay(money(70));
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), TqmCurrency());
    EXPECT_THROW(pay(money(0.01)), TICCardBalanceException);
    // A card bill must name a member, or a card that has one.
    auto orphan = newBill(TICCardService::SaveEntry, "UNKNOWN", "", money(10));
    EXPECT_THROW(TICCardService::SaveICCardBill(*orphan), TqmException);
    auto byCard = newBill(TICCardService::SaveEntry, "C1", "", money(10));
    ASSERT_TRUE(TICCardService::SaveICCardBill(*byCard));
    // The member found through the card is also written back into the caller's dataset.
    EXPECT_EQ(byCard->AsString("MemberID"), "M1");
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(10));
}

// The checkout books its card payment inside its own transaction.
TEST_P(ICCardServiceTest, ACardBillInsideACallersTransactionIsTheCallersToEnd)
{
    addCard("C1", "M001.01", "M1");
    topUp(money(50));
    s().BeginTrans();
    pay(money(20));
    // With a transaction already open, the service must neither commit nor roll back. The balance
    // of 30 is visible inside it, and the rollback takes back both the bill and the balance.
    EXPECT_TRUE(s().InTransaction());
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(30));
    s().RollbackTrans();
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(50));

    s().BeginTrans();
    pay(money(20));
    s().CommitTrans();
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect("M1"), money(30));
}

// Two stations charge the same member at once, round after round: the money
// is spent once.
TEST_P(ICCardServiceTest, TwoStationsChargingOneMemberAtOnceSpendTheMoneyOnce)
{
    addCard("C1", "M001.01", "M1");
    constexpr int kRounds = 15;
    // Each station writes its own element from its own thread. vector<char> gives them separate
    // bytes, whereas vector<bool> packs flags into shared ones and would make this a data race.
    std::vector<char> paid(2);
    int badRounds = 0;
    RunRaceRounds(
        kRounds, 2,
        [&](int) {
            // Brings the balance back to 100: the first round adds 100, and each good round after
            // it adds the 60 that was spent. One payment of 60 fits, two would need 120.
            topUp(money(100) - TICCardService::GetMemberBalanceAmount("M1"));
            std::fill(paid.begin(), paid.end(), 0);
        },
        [&](int station, int) {
            // The refusal is the expected result for the slower station and is swallowed. Other
            // exceptions leave the lambda, to be reported in errors.
            try {
                pay(money(60));
                paid[station] = 1;
            } catch (const TICCardBalanceException&) {
            }
        },
        [&](int round, const std::vector<std::string>& errors) {
            const int payments = paid[0] + paid[1];
            const TqmCurrency balance = TICCardService::GetMemberBalanceAmount("M1");
            // A good round has no errors, exactly one payment, and 100 - 60 = 40 left by both ways
            // of reading the balance.
            const bool good = errors[0].empty() && errors[1].empty() && payments == 1 &&
                              balance == money(40) &&
                              TICCardService::GetMemberBalanceAmountDirect("M1") == balance;
            // Details are printed for the first five bad rounds at most, while the counter goes on
            // for the final check.
            if (!good && ++badRounds <= 5)
                ADD_FAILURE() << "round " << round << ": " << payments << " payments, balance "
                              << balance.ToString().toStdString() << ", errors: " << errors[0]
                              << " / " << errors[1];
        });
    EXPECT_EQ(badRounds, 0);
}

TEST_P(ICCardServiceTest, TheTopUpsOfAShiftAreSummedForTheHandOver)
{
    addCard("C1", "M001.01", "M1");
    // A shift without top-ups gives a zero sum and an empty list.
    EXPECT_EQ(TICCardService::GetICSaveIncomeAmountShift("S1"), TqmCurrency());
    EXPECT_TRUE(TICCardService::GetICSaveIncomePayMethodAmountShift("S1").isEmpty());

    topUp(money(110), money(100), "_CASE");
    topUp(money(55), money(50), "WX");
    topUp(money(20.5), money(20.5), "_CASE");
    pay(money(30));
    // The shift is read when a bill is saved, so the next top-up belongs to S2 and must not appear
    // in the sums of S1.
    TqmAppEnv::getAppEnv()->WorkShiftID = "S2";
    topUp(money(1000), money(1000), "_CASE");

    // Income is what was paid, 100 + 50 + 20.5 = 170.5; the amount is what the cards gained, 110 +
    // 55 + 20.5 = 185.5. The payment of 30 is in neither.
    EXPECT_EQ(TICCardService::GetICSaveIncomeAmountShift("S1"), money(170.5));
    EXPECT_EQ(TICCardService::GetICSaveAmountShift("S1"), money(185.5));
    const QList<TIncomePayMethod> byMethod =
        TICCardService::GetICSaveIncomePayMethodAmountShift("S1");
    ASSERT_EQ(byMethod.size(), 2);
    // Collected by name because the order of the list is not part of the check. Cash is 100 + 20.5
    // = 120.5.
    QMap<QString, TqmCurrency> amounts;
    for (const TIncomePayMethod& m : byMethod)
        amounts[m.Name] = m.Amount;
    EXPECT_EQ(amounts.value("现金"), money(120.5));
    EXPECT_EQ(amounts.value("微信"), money(50));
    EXPECT_EQ(TICCardService::GetICSaveAmountShift("S2"), money(1000));
}

QM_INSTANTIATE_BOOK_TESTS(ICCardServiceTest);
