// Work shifts: the site's one open shift, found or opened also when two
// programs of the site ask at once; the hand-over; the figures of a shift's
// day. On both engines.
#include "RaceRounds.h"
#include "ServerBooksTest.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDiningService.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <vector>

namespace {

// Checks how a site's work shift is opened, taken over, handed over and summed up, and how an
// older book is brought under the same rules. The tests put rows straight into the book with SQL
// helpers, call the dining service or the schema upgrade, and read the result back from the book.
// The service tests share the thread's session, the current user and the program's own site, which
// the fixture sets before a test and clears after it. The fixed moment below dates the document
// numbers, hand-overs and refunds, and the upgrade tests reckon their earlier days from it.
const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 30));

} // namespace

// The fixture adds a still clock, an empty login and the site P1 to the book its base opens. Its
// helpers write bills, lines, pays and refunds without the service, so a test can set up states
// and sums freely, even ones that do not add up as a real bill would.
class WorkShiftServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it may skip the test, and a skip inside it returns from the
        // base method alone. Without the check below, the set-up would go on for a test that will
        // not run.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // DocNo carries the date and the tests compare DocDate exactly, so the clock must stand
        // still before the first shift is opened.
        TqmClock::SetFixedNow(kNow);
        TUserLoginService::SetCurrentUserLogin(QString());
        // A request without a site falls back on this one; the take-over test asks with an empty
        // site and expects the shift of P1.
        TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("P1");
    }
    void TearDown() override
    {
        // Login, site and clock outlive the single test, so they are put back here, before the
        // base takes its part down. This also runs after a skipped set-up, where clearing them
        // again does no harm.
        TUserLoginService::SetCurrentUserLogin(QString());
        TqmAppEnv::getAppEnv()->LocalPosSiteID.clear();
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }

    // Counts in the table itself. Asking the service instead would open a shift where there is
    // none and so change what is being measured.
    static int openShifts(const QString& site)
    {
        return s()
            .ExecQueryScale("SELECT COUNT(*) FROM WorkShift WHERE PosSiteID = :S"
                            " AND Status = 'OPEN'",
                            TqmParameters().Add("S", site))
            .toInt();
    }
    // Loads the shift anew at each call, so a test sees what was saved and not a dataset it still
    // holds. The shift must exist, since no record count is checked here.
    static QString shiftValue(const QString& shiftID, const QString& field)
    {
        return TDiningService::GetWorkShiftByID(shiftID)->AsString(field);
    }

    // The hand-over as the window makes it.
    static void handOver(const QString& shiftID)
    {
        // Works on the loaded row as a window would: edit, set, post, then save the whole dataset.
        // Post by itself ends the edit in the dataset; the book changes with SaveWorkShift.
        auto ds = TDiningService::GetWorkShiftByID(shiftID);
        ds->Edit();
        ds->SetValue("Status", TDiningService::ShiftClosed);
        ds->SetValue("HandTime", TqmClock::Now());
        // Raw currency counts ten-thousandths, so 1234500 is 123.45. The hand-over test looks for
        // the same amount in the last hand-over.
        ds->SetValue("HandInAmount", QVariant::fromValue(TqmCurrency::FromRaw(1234500)));
        ds->Post();
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // and its own checks on the status fail as well.
        ASSERT_TRUE(TDiningService::SaveWorkShift(ds.get()));
    }

    // One row of a table, its columns named with their values.
    static void insertRow(const QString& table, const QList<std::pair<QString, QVariant>>& values)
    {
        // Each column name serves three times: in the column list, as the placeholder and as the
        // parameter's name. Two pairs BillID and Amount give "(BillID, Amount) VALUES (:BillID,
        // :Amount)". The values are bound, while table and column names go into the text as they
        // are, so they must be plain identifiers from the test.
        QStringList columns;
        QStringList placeholders;
        TqmParameters p;
        for (const auto& [column, value] : values) {
            columns.append(column);
            placeholders.append(':' + column);
            p.Add(column, value);
        }
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(table, columns.join(", "), placeholders.join(", ")),
             p);
    }
    // Mind the order of the sums: what was paid comes before what was payable. The two differ on
    // purpose in some bills, so that a figure taken from the wrong column shows. The shift is
    // written as a bare ID and needs no WorkShift row for the sums.
    static void addBill(const QString& id, const QString& shiftID, const QString& status,
                        double pay, double payable, double discount, double allDiscount)
    {
        insertRow("DiningBill", {{"BillID", id},
                                 {"ShiftID", shiftID},
                                 {"StatusID", status},
                                 {"PayAmount", pay},
                                 {"PayableAmount", payable},
                                 {"DiscountAmount", discount},
                                 {"AllDiscountAmount", allDiscount}});
    }
    // The returned amount stands on the line alone and makes no refund row. A test that wants the
    // return counted in a shift has to call addRefund too.
    static void addLine(const QString& billID, const QString& productID, double amount,
                        double checkReturn)
    {
        insertRow("DiningBillLine", {{"BillLineID", s().GetEntityNextID("DiningBillLine")},
                                     {"BillID", billID},
                                     {"ProductID", productID},
                                     {"Amount", amount},
                                     {"CheckReturnAmount", checkReturn}});
    }
    // A refund after checkout given in a shift.
    static void addRefund(const QString& billID, const QString& shiftID, double amount)
    {
        // The refund has a shift of its own beside the bill, which need not be the bill's shift.
        // It is always given in _CASE, so a voucher refund figure stays zero.
        insertRow("DiningBillRefund", {{"RefundID", s().GetEntityNextID("DiningBillRefund")},
                                       {"BillID", billID},
                                       {"ShiftID", shiftID},
                                       {"DocDate", TqmClock::Now()},
                                       {"PayMethodID", "_CASE"},
                                       {"Amount", amount}});
    }
    // The amount is what the pay line settles, the face what is printed on the voucher: 50 settled
    // with a face of 100 is a valid pair. Cash lines pass 0 as face.
    static void addPay(const QString& billID, const QString& payMethodID, double amount,
                       double face)
    {
        insertRow("DiningBillPayLine", {{"BillPayLineID", s().GetEntityNextID("DiningBillPayLine")},
                                        {"BillID", billID},
                                        {"PayMethodID", payMethodID},
                                        {"Amount", amount},
                                        {"FaceAmount", face}});
    }
};

TEST_P(WorkShiftServiceTest, TheFirstRequestOpensAShiftAndTheNextRecordsWhoTookItOver)
{
    // The user has to be set before the request, because the service takes the operator from the
    // current login and not from a parameter.
    TUserLoginService::SetCurrentUserLogin("U1");
    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    ASSERT_FALSE(id.isEmpty());
    auto shift = TDiningService::GetWorkShiftByID(id);
    ASSERT_EQ(shift->RecordCount(), 1);
    EXPECT_EQ(shift->AsString("Status"), "OPEN");
    EXPECT_EQ(shift->AsString("PosSiteID"), "P1");
    EXPECT_EQ(shift->AsString("OperatorID"), "U1");
    // Whoever opens the shift is its operator and not its taker, so AcceptID stays empty until
    // somebody else asks.
    EXPECT_EQ(shift->AsString("AcceptID"), "");
    // The number is made of the letters JB, the day 20261213 from the fixed clock and a four-digit
    // count, here the first.
    EXPECT_EQ(shift->AsString("DocNo"), "JB202612130001");
    EXPECT_EQ(shift->AsDateTime("DocDate"), kNow);

    TUserLoginService::SetCurrentUserLogin("U2");
    // Asking for the open shift is not a pure read: the first request by another user writes
    // AcceptID, and later requests leave it alone.
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID("P1"), id);
    EXPECT_EQ(shiftValue(id, "AcceptID"), "U2");
    // The one who took it over stays.
    TUserLoginService::SetCurrentUserLogin("U3");
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID(QString()), id);
    EXPECT_EQ(shiftValue(id, "AcceptID"), "U2");
    EXPECT_EQ(openShifts("P1"), 1);
}

TEST_P(WorkShiftServiceTest, EachSiteHasItsOwnShift)
{
    // Both shifts are open at the same time here, so the rule of one open shift has to hold per
    // site and not for the whole book. The second pair of requests comes in reverse order, so an
    // answer that merely repeats the latest shift would fail.
    const QString p1 = TDiningService::GetCurrentWorkShiftID("P1");
    const QString p2 = TDiningService::GetCurrentWorkShiftID("P2");
    EXPECT_NE(p1, p2);
    EXPECT_EQ(shiftValue(p2, "PosSiteID"), "P2");
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID("P2"), p2);
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID("P1"), p1);
}

TEST_P(WorkShiftServiceTest, AHandOverClosesTheShiftAndTheNextRequestOpensANewOne)
{
    // With no hand-over yet the service gives an empty dataset, not a null pointer, so the record
    // count can be asked directly.
    EXPECT_EQ(TDiningService::GetLastHandOver("P1")->RecordCount(), 0);
    const QString first = TDiningService::GetCurrentWorkShiftID("P1");
    handOver(first);
    EXPECT_EQ(shiftValue(first, "Status"), "CLOSED");
    EXPECT_EQ(openShifts("P1"), 0);

    // The closed shift is not reopened. The request finds no open one and makes a new row, whose
    // document number counts on from 0001 to 0002 within the same day.
    const QString second = TDiningService::GetCurrentWorkShiftID("P1");
    EXPECT_NE(second, first);
    EXPECT_EQ(shiftValue(second, "DocNo"), "JB202612130002");
    auto last = TDiningService::GetLastHandOver("P1");
    ASSERT_EQ(last->RecordCount(), 1);
    EXPECT_EQ(last->AsString("ShiftID"), first);
    EXPECT_EQ(last->AsCurrency("HandInAmount"), TqmCurrency::FromRaw(1234500));

    handOver(second);
    // The clock stands still, so both hand-overs bear the same HandTime. The newer shift must come
    // out as the last one even on such a tie.
    EXPECT_EQ(TDiningService::GetLastHandOver("P1")->AsString("ShiftID"), second);
}

TEST_P(WorkShiftServiceTest, TheBookHoldsNoSecondOpenShiftOfASite)
{
    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    // Goes past the service with plain SQL, so the refusal has to come from the book itself. That
    // is what holds when two programs both find no open shift and both try to insert one.
    EXPECT_THROW(exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status)"
                      " VALUES ('X', 'P1', 'OPEN')"),
                 TqmSessionException);
    // Closed shifts of the site are as many as there were hand-overs.
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('C1', 'P1', 'CLOSED')");
    // A second closed row for P1 must go in without an error; a uniqueness rule over site and
    // status alone would refuse it here.
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('C2', 'P1', 'CLOSED')");
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID("P1"), id);
}

TEST_P(WorkShiftServiceTest, AShiftOpenedInsideACallersTransactionIsTheCallersToEnd)
{
    // The service must join a transaction that is already open and neither commit nor roll it
    // back. The check after the request sees it still open, and the caller's rollback then takes
    // the new shift away, so an ID got this way is worth nothing until the caller commits.
    s().BeginTrans();
    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    EXPECT_TRUE(s().InTransaction());
    s().RollbackTrans();
    EXPECT_EQ(TDiningService::GetWorkShiftByID(id)->RecordCount(), 0);

    // The same request again, now committed. It also shows that the shift rolled back above left
    // no trace that would stop a new one from opening.
    s().BeginTrans();
    const QString kept = TDiningService::GetCurrentWorkShiftID("P1");
    s().CommitTrans();
    EXPECT_EQ(openShifts("P1"), 1);
    EXPECT_EQ(TDiningService::GetCurrentWorkShiftID("P1"), kept);
}

TEST_P(WorkShiftServiceTest, AFailedRequestRollsBackAndTheNextOneOpensTheShift)
{
    // The first ID the sequence hands out is taken already.
    const QString taken = s().GetEntityNextID("WorkShift");
    // The sequence has just given out one number, so the next one is planted as a closed shift of
    // another site. If it gave 10, then 11 is taken, the first request fails on the double key,
    // and the second gets 12.
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES (:ID, 'P9', 'CLOSED')",
         TqmParameters().Add("ID", QString::number(taken.toInt() + 1)));
    EXPECT_THROW(TDiningService::GetCurrentWorkShiftID("P1"), TqmSessionException);
    // Here the service began the transaction itself, so it must also end it when the insert fails.
    // One left open would swallow the next request.
    EXPECT_FALSE(s().InTransaction());
    EXPECT_EQ(openShifts("P1"), 0);

    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    // The number used up by the failed request is not given out again. Were the sequence rolled
    // back with the insert, the second request would hit the same taken ID.
    EXPECT_EQ(id, QString::number(taken.toInt() + 2));
    EXPECT_EQ(openShifts("P1"), 1);
}

TEST_P(WorkShiftServiceTest, AFailedHandOverChangesNothing)
{
    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('C1', 'P1', 'CLOSED')");
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('C2', 'P1', 'CLOSED')");
    // The order matters: C1 with the harmless change comes first, C2 with the forbidden one
    // second. When C2 is refused, the change to C1 must go too, which shows that the dataset is
    // saved as a whole.
    auto ds = s().ExecQuery("SELECT * FROM WorkShift WHERE ShiftID IN ('C1', 'C2')"
                            " ORDER BY ShiftID");
    ds->First();
    ds->Edit();
    ds->SetValue("HandInAmount", QVariant::fromValue(TqmCurrency::FromRaw(50000)));
    ds->Post();
    // Reopening a closed shift while the site has an open one breaks the
    // rule of one open shift: the whole save is refused.
    ds->Next();
    ds->Edit();
    ds->SetValue("Status", TDiningService::ShiftOpen);
    ds->Post();
    EXPECT_THROW(TDiningService::SaveWorkShift(ds.get()), TqmSessionException);
    EXPECT_FALSE(s().InTransaction());
    // The amount was never written to C1, so it reads as zero currency. A 5.00 here would mean
    // that half of the save was kept.
    EXPECT_EQ(TDiningService::GetWorkShiftByID("C1")->AsCurrency("HandInAmount"), TqmCurrency());
    EXPECT_EQ(shiftValue("C2", "Status"), "CLOSED");
    EXPECT_EQ(shiftValue(id, "Status"), "OPEN");
}

// The cashier and the ordering server start together, round after round, each
// on its own connection: they always get the one shift of the site.
TEST_P(WorkShiftServiceTest, TwoProgramsAskingAtOnceGetOneShift)
{
    // A race shows up by chance, so it is run many times. Each round asks for a site of its own,
    // S0 to S39, and so begins without a shift for the two programs to find.
    constexpr int kRounds = 40;
    // Each program writes its own element, so the two threads need no lock. Both are emptied
    // before a round, or an ID left from the round before could pass for an answer.
    std::vector<QString> ids(2);
    int badRounds = 0;
    RunRaceRounds(
        kRounds, 2, [&](int) { std::fill(ids.begin(), ids.end(), QString()); },
        [&](int program, int round) {
            // The user is bound to the thread only for its request.
            TUserLoginService::SetCurrentUserLogin(QStringLiteral("U%1").arg(program));
            // The login is cleared on both ways out. The error is thrown on, so that the round's
            // check gets it as text instead of an empty ID without a reason.
            try {
                ids[program] =
                    TDiningService::GetCurrentWorkShiftID(QStringLiteral("S%1").arg(round));
            } catch (...) {
                TUserLoginService::SetCurrentUserLogin(QString());
                throw;
            }
            TUserLoginService::SetCurrentUserLogin(QString());
        },
        [&](int round, const std::vector<std::string>& errors) {
            const QString site = QStringLiteral("S%1").arg(round);
            // A good round needs all of it: no errors, an ID that is not empty, the same ID twice,
            // and one open row in the book. Equal IDs alone would also hold for two empty answers.
            const bool good = errors[0].empty() && errors[1].empty() && !ids[0].isEmpty() &&
                              ids[0] == ids[1] && openShifts(site) == 1;
            // The count goes up only for a bad round, and the first five are described in full.
            // Later ones are still counted, and the check after the rounds reports their number.
            if (!good && ++badRounds <= 5)
                ADD_FAILURE() << "round " << round << ": " << ids[0].toStdString() << " / "
                              << ids[1].toStdString() << ", " << openShifts(site)
                              << " open shifts, errors: " << errors[0] << " / " << errors[1];
        });
    EXPECT_EQ(badRounds, 0);
}

TEST_P(WorkShiftServiceTest, AShiftWithoutBillsHasNothingToHandOver)
{
    // The shift exists but has no bills, so the sums run over no rows. They must come back as zero
    // currency, and the two lists as empty datasets that can still be asked.
    const QString id = TDiningService::GetCurrentWorkShiftID("P1");
    EXPECT_EQ(TDiningService::GetIncomeAmountShift(id), TqmCurrency());
    EXPECT_EQ(TDiningService::GetDiscountAmountShift(id), TqmCurrency());
    EXPECT_EQ(TDiningService::GetAllDiscountAmountShift(id), TqmCurrency());
    EXPECT_EQ(TDiningService::GetCheckReturnAmountShift(id), TqmCurrency());
    EXPECT_EQ(TDiningService::GetHangUpAmountShift(id), TqmCurrency());
    EXPECT_TRUE(TDiningService::GetIncomPayMethodShift(id)->IsEmpty());
    EXPECT_TRUE(TDiningService::GetProductCategoryAmountShift(id)->IsEmpty());
}

// A day of one shift: settled, free, on-account, cancelled and open bills, and
// a settled bill of the shift before, which counts nowhere but for the
// refund given for it in this shift: a refund counts where it was given.
TEST_P(WorkShiftServiceTest, TheHandOverFiguresSumTheShiftsDay)
{
    exec("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES"
         " ('C1', '01', '热菜'), ('C2', '02', '酒水')");
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID) VALUES"
         " ('D1', '0001', '宫保鸡丁', 'C1'), ('D2', '0002', '鱼香肉丝', 'C1'),"
         " ('W1', '0003', '啤酒', 'C2')");
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout) VALUES"
         " ('VOUCHER', '03', '代金券', 1)");
    const QString s1 = "S1";
    // The bills take one status each, apart from B1 and B2, and their sums are chosen so that a
    // bill counted by mistake changes the figure. B7 belongs to S0 and has large amounts, which
    // would stand out at once in the sums of S1.
    addBill("B1", s1, "CHECKOUT_STATUS", 100.5, 110, 9.5, 5);
    addBill("B2", s1, "CHECKOUT_STATUS", 60, 60, 0, 0);
    addBill("B3", s1, "FREE_CHECKOUT_STATUS", 0, 80, 80, 80);
    addBill("B4", s1, "SIGN_CHECKOUT_STATUS", 0, 45.25, 2, 1);
    addBill("B5", s1, "CANCEL_STATUS", 0, 30, 3, 3);
    addBill("B6", s1, "BILL_STATUS", 0, 20, 0, 0);
    addBill("B7", "S0", "CHECKOUT_STATUS", 999, 999, 9, 9);

    addLine("B1", "D1", 38, 0);
    addLine("B1", "D2", 32.5, 12.5);
    addLine("B1", "W1", 40, 0);
    addLine("B2", "W1", 60, 6);
    addLine("B3", "D1", 80, 0);
    addLine("B4", "D2", 45.25, 0);
    addLine("B7", "D1", 999, 99);

    addPay("B1", "_CASE", 50.5, 0);
    addPay("B1", "VOUCHER", 50, 100);
    addPay("B2", "_CASE", 60, 0);
    addPay("B4", "_CASE", 1, 0);
    addPay("B7", "_CASE", 999, 0);
    addRefund("B1", s1, 12.5);
    addRefund("B2", s1, 6);
    // The refunds of B7 are split over two shifts, 92 in S0 and 7 in S1. A sum that went by the
    // bill's shift would put all 99 into S0.
    addRefund("B7", "S0", 92);
    addRefund("B7", s1, 7);

    // Paid 110 + 60, refunded 12.5 + 6 + 7 in the shift.
    EXPECT_EQ(TDiningService::GetIncomeAmountShift(s1), TqmCurrency::FromRaw(1445000));
    // Discounts take in the free bill: 9.5 + 80 = 89.5, and for the next figure 5 + 80 = 85. The
    // on-account bill's 2 and 1 stay out, as do those of the cancelled bill.
    EXPECT_EQ(TDiningService::GetDiscountAmountShift(s1), TqmCurrency::FromRaw(895000));
    EXPECT_EQ(TDiningService::GetAllDiscountAmountShift(s1), TqmCurrency::FromRaw(850000));
    // Returns are summed from the refund rows of the shift: 12.5 + 6 + 7 = 25.5. The amounts on
    // the bill lines would give 18.5, without the 7 given back for B7.
    EXPECT_EQ(TDiningService::GetCheckReturnAmountShift(s1), TqmCurrency::FromRaw(255000));
    EXPECT_EQ(TDiningService::GetRefundAmountShift(s1, "_CASE"), TqmCurrency::FromRaw(255000));
    EXPECT_EQ(TDiningService::GetRefundAmountShift(s1, "VOUCHER"), TqmCurrency());
    EXPECT_EQ(TDiningService::GetRefundAmountShift("S0"), TqmCurrency::FromRaw(920000));
    // Pay methods are summed before refunds: 50.5 + 60 = 110.5 in _CASE. The 1 paid on the
    // on-account bill B4 is left out.
    EXPECT_EQ(TDiningService::GetPayMethodAmountShift(s1, "_CASE"), TqmCurrency::FromRaw(1105000));
    EXPECT_EQ(TDiningService::GetPayMethodAmountShift(s1, "VOUCHER"), TqmCurrency::FromRaw(500000));
    // The on-account figure is the payable amount of B4, 45.25, since nothing was paid on that
    // bill according to its own row.
    EXPECT_EQ(TDiningService::GetHangUpAmountShift(s1), TqmCurrency::FromRaw(452500));

    auto pay = TDiningService::GetIncomPayMethodShift(s1);
    ASSERT_EQ(pay->RecordCount(), 2);
    // Locate moves the dataset to the row found, and the reads after it take their values from
    // there. A failed one must end the test, or they would check some other row.
    ASSERT_TRUE(pay->Locate({"PayMethodID"}, {"VOUCHER"}));
    EXPECT_EQ(pay->AsString("PayName"), "代金券");
    EXPECT_EQ(pay->AsCurrency("PayAmount"), TqmCurrency::FromRaw(500000));
    EXPECT_EQ(pay->AsCurrency("FaceAmount"), TqmCurrency::FromRaw(1000000));
    EXPECT_TRUE(pay->AsBoolean("IsFaceAmout"));
    ASSERT_TRUE(pay->Locate({"PayMethodID"}, {"_CASE"}));
    EXPECT_EQ(pay->AsString("PayName"), "现金");
    EXPECT_EQ(pay->AsCurrency("PayAmount"), TqmCurrency::FromRaw(1105000));
    EXPECT_FALSE(pay->AsBoolean("IsFaceAmout"));

    auto categories = TDiningService::GetProductCategoryAmountShift(s1);
    ASSERT_EQ(categories->RecordCount(), 2);
    // The rows are gathered by name, so the test does not depend on the order in which the
    // categories come.
    QMap<QString, TqmCurrency> byName;
    for (categories->First(); !categories->Eof(); categories->Next())
        byName[categories->AsString("Name")] = categories->AsCurrency("PayAmount");
    // Settled bills alone count, and returns are not taken off: 38 + 32.5 = 70.5 from B1, while
    // the dish on the free bill B3 and the one on B4 stay out. The drinks are 40 + 60 = 100.
    EXPECT_EQ(byName.value("热菜"), TqmCurrency::FromRaw(705000));
    EXPECT_EQ(byName.value("酒水"), TqmCurrency::FromRaw(1000000));
}

// A shift handed over keeps its figures: no refund is booked into it, and
// the refusal leaves nothing written; the next shift takes it.
TEST_P(WorkShiftServiceTest, NoRefundGoesIntoAShiftHandedOver)
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString site = env->LocalPosSiteID;
    const QString shift = env->WorkShiftID;
    // The fixture clears the site after a test but not the shift ID, so the guard puts both back.
    // It runs on every way out of the test, a failed ASSERT included.
    const auto back = qScopeGuard([&] {
        env->LocalPosSiteID = site;
        env->WorkShiftID = shift;
    });
    env->LocalPosSiteID = "P1";
    env->WorkShiftID = TDiningService::GetCurrentWorkShiftID("P1");
    addBill("B1", env->WorkShiftID, "CHECKOUT_STATUS", 50, 50, 0, 0);
    const QList<TDiningService::TRefund> refund{
        {"L1", 1, TqmCurrency::FromRaw(100000), "凉了", QString()}};
    // The program's WorkShiftID is left as it was on purpose. It now names a closed shift, as in a
    // program that has not yet noticed the hand-over.
    handOver(env->WorkShiftID);
    try {
        // The transaction is the caller's, and an error thrown inside it must undo whatever
        // AddRefunds had written by then. The two checks after the catch look for leftovers by
        // shift and by bill.
        TqmInTransaction(s(), [&] { TDiningService::AddRefunds("B1", refund, "U1"); });
        ADD_FAILURE() << "a refund went into a shift handed over";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), TDiningService::ClosedShiftMessage());
    }
    EXPECT_EQ(TDiningService::GetRefundAmountShift(env->WorkShiftID), TqmCurrency());
    EXPECT_EQ(TDiningService::GetDiningBillRefundByID("B1")->RecordCount(), 0);

    // The new request opens the next shift. Bill B1 still belongs to the closed one, yet its
    // refund is booked here, so the figures already handed over do not move.
    env->WorkShiftID = TDiningService::GetCurrentWorkShiftID("P1");
    TqmInTransaction(s(), [&] { TDiningService::AddRefunds("B1", refund, "U1"); });
    TqmDataSetPtr rows = TDiningService::GetDiningBillRefundByID("B1");
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->AsString("ShiftID"), env->WorkShiftID);
    EXPECT_EQ(rows->AsString("PosSiteID"), "P1");
    EXPECT_EQ(rows->AsCurrency("Amount"), TqmCurrency::FromRaw(100000));
    EXPECT_EQ(TDiningService::GetRefundAmountShift(env->WorkShiftID), TqmCurrency::FromRaw(100000));
}

QM_INSTANTIATE_BOOK_TESTS(WorkShiftServiceTest);

// A book from before the rule of one open shift per site, with two open
// shifts of one site, is upgraded: the newer stays open.
class WorkShiftUpgradeTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(kNow); }
};

TEST_P(WorkShiftUpgradeTest, TwoOpenShiftsOfASiteLeaveTheNewerOpen)
{
    const QString name = dbName("shifts");
    // The book is built as it stood before the named version, when it could still hold two open
    // shifts of one site. That is why the rows below can be inserted at all.
    TqmSession& book = newBookBefore("V5.0.2015.06.19", name);
    const auto shift = [&](const QString& id, const QString& site, const QString& status,
                           const QDateTime& opened) {
        book.Execute("INSERT INTO WorkShift (ShiftID, PosSiteID, Status, DocDate)"
                     " VALUES (:ID, :Site, :Status, :Opened)",
                     TqmParameters()
                         .Add("ID", id)
                         .Add("Site", site)
                         .Add("Status", status)
                         .Add("Opened", opened));
    };
    shift("10001", "P1", "OPEN", kNow.addSecs(-3600));
    shift("10002", "P1", "OPEN", kNow);
    // This shift is older than both of P1, but the only one of its site. It must stay open, so the
    // upgrade has to pick the newest per site and not one for the whole book.
    shift("10003", "P2", "OPEN", kNow.addSecs(-7200));
    shift("10004", "P1", "CLOSED", kNow.addDays(-1));

    TqmSchema::Upgrade(book);
    const auto status = [&](const QString& id) {
        return VarToString(book.ExecQueryScale("SELECT Status FROM WorkShift WHERE ShiftID = :ID",
                                               TqmParameters().Add("ID", id)));
    };
    // Opened an hour before 10002, so this is the one to be closed.
    EXPECT_EQ(status("10001"), "CLOSED");
    EXPECT_EQ(status("10002"), "OPEN");
    EXPECT_EQ(status("10003"), "OPEN");
    EXPECT_EQ(status("10004"), "CLOSED");
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

// The returns saved before refunds had rows of their own become one refund
// per line, where the figures counted them: on the bill's day and shift, in
// cash; the shift's figures read the same after the upgrade.
TEST_P(WorkShiftUpgradeTest, ReturnsSavedBeforeBecomeRefundsOfTheirBillsShift)
{
    const QString name = dbName("refunds");
    TqmSession& book = newBookBefore("V5.0.2015.07.21", name);
    const QDateTime paid = kNow.addDays(-2);
    // B1 is settled with 80 payable, 30 returned and 50 kept. B2 is cancelled, and the return on
    // its line must not become a refund.
    book.Execute("INSERT INTO DiningBill (BillID, DocDate, ShiftID, PosSiteID, StatusID,"
                 " PayableAmount, PayAmount, ReturnAmount) VALUES"
                 " ('B1', :At, 'W1', 'P1', 'CHECKOUT_STATUS', 80, 50, 30),"
                 " ('B2', :At, 'W1', 'P1', 'CANCEL_STATUS', 0, 0, 0)",
                 TqmParameters().Add("At", paid));
    // Of the three lines one qualifies: L1 returned one of two for 30. L2 returned nothing, and L3
    // belongs to the cancelled bill, so a single refund row is expected.
    book.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, Quantity, Amount,"
                 " CheckReturnQty, CheckReturnAmount, CheckReturnNote) VALUES"
                 " ('L1', 'B1', 2, 60, 1, 30, '凉了'), ('L2', 'B1', 1, 20, 0, 0, ''),"
                 " ('L3', 'B2', 1, 20, 1, 20, '')");
    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    TqmDataSetPtr rows = book.ExecQuery("SELECT * FROM DiningBillRefund ORDER BY RefundID");
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->AsString("BillID"), "B1");
    EXPECT_EQ(rows->AsString("BillLineID"), "L1");
    EXPECT_EQ(rows->AsString("ShiftID"), "W1");
    EXPECT_EQ(rows->AsString("PosSiteID"), "P1");
    EXPECT_EQ(rows->AsString("PayMethodID"), "_CASE");
    // The refund takes the bill's own date, two days back, and not the moment of the upgrade;
    // otherwise old returns would fall on the wrong day.
    EXPECT_EQ(rows->AsDateTime("DocDate"), paid);
    EXPECT_EQ(rows->AsFloat("Quantity"), 1);
    EXPECT_EQ(rows->AsCurrency("Amount"), TqmCurrency::FromRaw(300000));
    EXPECT_EQ(rows->AsString("Notes"), "凉了");
    // The shift took what it took before: 80 paid, 30 given back.
    EXPECT_EQ(VarToCurrency(book.ExecQueryScale(
                  "SELECT SUM(B.PayableAmount) - (SELECT SUM(R.Amount) FROM DiningBillRefund R"
                  " WHERE R.ShiftID = 'W1') FROM DiningBill B WHERE B.ShiftID = 'W1'"
                  " AND B.StatusID = 'CHECKOUT_STATUS'")),
              TqmCurrency::FromRaw(500000));
    EXPECT_EQ(VarToString(book.ExecQueryScale("SELECT COUNT(*) FROM WorkShift"
                                              " WHERE CashAmount <> 0 OR CheckReturnAmount <> 0")),
              "0");
}

QM_INSTANTIATE_BOOK_TESTS(WorkShiftUpgradeTest);
