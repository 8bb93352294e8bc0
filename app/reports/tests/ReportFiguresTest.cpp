// The shipped sales reports on a small book of known bills, on both engines:
// whatever way a report cuts the takings (dish, category, day, waiter, table,
// payment method, member), its rows and its total are what was sold.
#include "ShippedReport.h"
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCurrency.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Settled 2026-03-10 at A01 by 张三: 2 鱼香肉丝 at 30, 3 啤酒 at 10 of which one
// went back at checkout; paid 50 cash and 30 by card.
// Settled 2026-03-11 at A02 by 李四 for member 王五: 1 宫保鸡丁 at 40 and
// 1 鱼香肉丝 at 30; paid 70 cash.
// Signed 2026-03-12 at A01 by 张三: 2 啤酒 at 10, nothing paid.
// Still open on 2026-03-11: 5 鱼香肉丝, which no report may count.
// Settled 2026-03-13, 25 paid from 王五's stored-value card, topped up on
// 2026-03-11 with 120 for 100 cash: the card's money came in at the top-up.
class ReportFiguresTest : public TestBookFixture {
protected:
    // Builds the book anew for a test: first the names the reports join to, then bills through
    // bill(), line() and pay(), then the top-up, and last the fixed clock. A skip raised in the
    // base SetUp returns from the base function alone, so it has to be asked about here before any
    // row is written.
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmSession& s = *TqmSession::GetSession();
        // Texts with Chinese names go through fromUtf8; the helpers below bind plain ASCII ids and
        // use fromLatin1. Unit and Product name each other, so RU1 must carry RP1 and RP1 must
        // carry RU1 as default and minimum unit. The pay methods _SAVE_CARD and _CASE used further
        // down are not among these rows.
        for (const char* sql : {
                 "INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType) VALUES"
                 " ('RC1', 'R1', '热菜', 'DISH_PRODUCT'), ('RC2', 'R2', '酒水', 'DISH_PRODUCT')",
                 "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
                 " ('RU1', 'RP1', '份', 1, 1, 1), ('RU2', 'RP2', '份', 1, 1, 1),"
                 " ('RU3', 'RP3', '瓶', 1, 1, 1)",
                 "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                 " DefaultUnitID, MinUnitID) VALUES"
                 " ('RP1', 'R001', '鱼香肉丝', 'DISH_PRODUCT', 'RC1', 'RU1', 'RU1'),"
                 " ('RP2', 'R002', '宫保鸡丁', 'DISH_PRODUCT', 'RC1', 'RU2', 'RU2'),"
                 " ('RP3', 'R003', '啤酒', 'DISH_PRODUCT', 'RC2', 'RU3', 'RU3')",
                 "INSERT INTO Employee (EmployeeID, Code, Name) VALUES"
                 " ('RE1', 'R01', '张三'), ('RE2', 'R02', '李四')",
                 "INSERT INTO DiningTable (TableID, Code, Name) VALUES"
                 " ('RT1', 'A01', 'A01桌'), ('RT2', 'A02', 'A02桌')",
                 "INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES"
                 " ('RPM1', 'R1', '现金收款'), ('RPM2', 'R2', '刷卡收款')",
                 "INSERT INTO Member (MemberID, Code, Name) VALUES ('RM1', 'R001', '王五')",
             })
            s.Execute(QString::fromUtf8(sql));
        // The head's paid amount is given by hand and must match the lines and payments: 2 * 30 +
        // (3 - 1) * 10 = 80 = 50 + 30.
        bill("RB1", "2026-03-10", "CHECKOUT_STATUS", "RT1", "RE1", "", 80);
        line("RB1", 1, "RP1", "RU1", 2, 30, 0);
        line("RB1", 2, "RP3", "RU3", 3, 10, 1);
        pay("RB1", 1, "RPM1", 50);
        pay("RB1", 2, "RPM2", 30);
        bill("RB2", "2026-03-11", "CHECKOUT_STATUS", "RT2", "RE2", "RM1", 70);
        line("RB2", 1, "RP2", "RU2", 1, 40, 0);
        line("RB2", 2, "RP1", "RU1", 1, 30, 0);
        pay("RB2", 1, "RPM1", 70);
        // A signed bill counts as sold though no payment is written for it: its 20 is in the 170
        // of the dish reports and absent from the takings.
        bill("RB3", "2026-03-12", "SIGN_CHECKOUT_STATUS", "RT1", "RE1", "", 0);
        line("RB3", 1, "RP3", "RU3", 2, 10, 0);
        // This bill would add 5 and 150 to whichever sales figure let it in, so a wrong status
        // filter shows at once in every total.
        bill("RB4", "2026-03-11", "BILL_STATUS", "RT2", "RE2", "", 0);
        line("RB4", 1, "RP1", "RU1", 5, 30, 0);
        // RB5 has a payment and no lines, so it changes the takings and the member's figures but
        // no sales report. That is why sales total 80 + 70 + 20 = 170 while payments total 80 + 70
        // + 25 = 175.
        bill("RB5", "2026-03-13", "CHECKOUT_STATUS", "RT2", "RE2", "RM1", 25);
        pay("RB5", 1, "_SAVE_CARD", 25);
        // Amount is what the card gained and IncomeAmount what was handed over for it. The two
        // differ on purpose, so a report that takes the wrong column shows 120 where 100 is
        // expected.
        s.Execute("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID,"
                  " MemberID, Amount, IncomeAmount, IncomePayMethodID) VALUES ('RCB1', 'CZ01',"
                  " :At, 'ICCARD_SAVE', 'RC1', 'RM1', 120, 100, 'RPM1')",
                  TqmParameters().Add("At", QDateTime(QDate(2026, 3, 11), QTime(18, 0))));
        // figures() asks for the current month, so the clock is held inside March 2026, after the
        // last bill. On the real date the expected rows would drop out of the filter.
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    }
    // The fixed time is set through a static call and would outlast this fixture, so it is
    // released before the base class tears down. This runs after a skipped SetUp too.
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // Writes one bill head. The id serves as document number as well, an empty member stands for a
    // bill without one, and the time is 12:30 whatever the day. paid goes to the head alone; the
    // payment rows come from pay(), and the caller keeps the two in step.
    static void bill(const char* id, const char* day, const char* status, const char* table,
                     const char* waiter, const char* member, int paid)
    {
        TqmSession::GetSession()->Execute(
            "INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID, TableID, WaiterID,"
            " MemberID, Persons, PayAmount) VALUES (:ID, :ID, :Date, :Status, :Table, :Waiter,"
            " :Member, 2, :Paid)",
            TqmParameters()
                .Add("ID", QString::fromLatin1(id))
                .Add("Date", QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate),
                                       QTime(12, 30)))
                .Add("Status", QString::fromLatin1(status))
                .Add("Table", QString::fromLatin1(table))
                .Add("Waiter", QString::fromLatin1(waiter))
                .Add("Member", QString::fromLatin1(member))
                .Add("Paid", paid));
    }
    // A line of qty at price, returned of it at checkout.
    static void line(const char* bill, int n, const char* product, const char* unit, int qty,
                     int price, int returned)
    {
        TqmSession::GetSession()->Execute(
            "INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Price, Quantity,"
            " Amount, CheckReturnQty, CheckReturnAmount) VALUES (:ID, :Bill, :Product, :Unit,"
            " :Price, :Qty, :Amount, :Returned, :ReturnedAmount)",
            TqmParameters()
                .Add("ID", QStringLiteral("%1-%2").arg(QLatin1String(bill)).arg(n))
                .Add("Bill", QString::fromLatin1(bill))
                .Add("Product", QString::fromLatin1(product))
                .Add("Unit", QString::fromLatin1(unit))
                .Add("Price", price)
                .Add("Qty", qty)
                .Add("Amount", qty * price)
                .Add("Returned", returned)
                .Add("ReturnedAmount", returned * price));
    }
    // Writes one payment of a bill under an id such as RB1-P1, so n must be unique within the
    // bill. The method is the PayMethodID, not its code. The head's PayAmount is left as bill()
    // wrote it.
    static void pay(const char* bill, int n, const char* method, int amount)
    {
        TqmSession::GetSession()->Execute(
            "INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
            " VALUES (:ID, :Bill, :Method, :Amount)",
            TqmParameters()
                .Add("ID", QStringLiteral("%1-P%2").arg(QLatin1String(bill)).arg(n))
                .Add("Bill", QString::fromLatin1(bill))
                .Add("Method", QString::fromLatin1(method))
                .Add("Amount", amount));
    }

    // The data rows of a shipped view over this month, each as its key column
    // and its figures ("鱼香肉丝|3|90"), then the grand total ("=|8|170").
    static QStringList figures(const char* file, const char* viewID, const QString& key,
                               const QStringList& values)
    {
        // The rows are taken in the order the report yields them, so comparing the returned list
        // checks the sorting along with the figures.
        const auto processor = RunShippedReportView(
            QLatin1String(file), QString::fromLatin1(viewID), TqmFilterOperatorKind::ThisMonth);
        // A view that did not run gives a one-element list that matches no expected rows, so the
        // comparison fails with a readable text instead of a null pointer being followed.
        if (!processor)
            return {QStringLiteral("not run")};
        QStringList out;
        for (const auto& row : processor->ReportData()->Rows) {
            // Summary rows also occur for groups; index -1 marks the one over the whole report.
            // Group subtotals and other row kinds are passed over by the test below, so the result
            // has data rows and grand totals alone.
            const bool total =
                row->RowType == TqmRptDataRowType::rptrtSumary && row->SummaryGroupIndex == -1;
            if (row->RowType != TqmRptDataRowType::rptrtData && !total)
                continue;
            // The grand total gets a fixed mark in place of the key column, so the expected text
            // does not depend on what caption a view puts there.
            QStringList cells{total ? QStringLiteral("=") : row->GetValueByID(key).toString()};
            for (const QString& id : values) {
                // Money is printed by its own type, anything else as a double. QString::number
                // keeps six significant digits, enough for the small figures here, but a value
                // such as 1234567 would come out in exponent form. An empty variant reads as 0.
                const QVariant v = row->GetValueByID(id);
                cells << (v.userType() == qMetaTypeId<TqmCurrency>()
                              ? v.value<TqmCurrency>().ToString()
                              : QString::number(v.toDouble()));
            }
            out << cells.join(u'|');
        }
        return out;
    }
};

} // namespace

// Five cuts of the same lines must each end in 8 pieces and 170. The pieces are 2 + (3 - 1) from
// RB1, 1 + 1 from RB2 and 2 from RB3.
TEST_P(ReportFiguresTest, SalesByDishCategoryDayWaiterAndTableAddUpToWhatWasSold)
{
    if (IsSkipped())
        return;
    const QStringList qtyAmount{QStringLiteral("Quantity"), QStringLiteral("Amount")};
    // RP1 sold 2 + 1 = 3 for 60 + 30 = 90 on two bills; RP3 sold 2 after the return plus 2 signed,
    // 4 for 40.
    EXPECT_EQ(
        figures("DiningBillLineRpt.xml", "DiningBillLineTotalProduct", "ProductName", qtyAmount),
        (QStringList{"宫保鸡丁|1|40", "鱼香肉丝|3|90", "啤酒|4|40", "=|8|170"}));
    // The first category joins the two dishes, 3 + 1 pieces and 90 + 40 = 130; the second holds
    // the beer alone.
    EXPECT_EQ(
        figures("DiningBillLineRpt.xml", "DiningBillLineTotalCategory", "CategoryName", qtyAmount),
        (QStringList{"热菜|4|130", "酒水|4|40", "=|8|170"}));
    // 2026-03-13 has no row, because the bill of that day has no lines.
    EXPECT_EQ(figures("DiningBillLineRpt.xml", "DiningBillLineTotalDay", "DocDay", qtyAmount),
              (QStringList{"2026-03-10|4|80", "2026-03-11|2|70", "2026-03-12|2|20", "=|8|170"}));
    // The first waiter has RB1 and RB3, 4 + 2 pieces and 80 + 20; the second has RB2, the open RB4
    // being left out.
    EXPECT_EQ(
        figures("DiningBillLineRpt.xml", "DiningBillLineTotalWaiter", "WaiterName", qtyAmount),
        (QStringList{"张三|6|100", "李四|2|70", "=|8|170"}));
    // In this book each waiter keeps to one table, so the figures equal those by waiter and only
    // the names tell the two cuts apart. A bill added with another pairing changes both
    // expectations.
    EXPECT_EQ(figures("DiningBillLineRpt.xml", "DiningBillLineTotalDining", "TableName", qtyAmount),
              (QStringList{"A01桌|6|100", "A02桌|2|70", "=|8|170"}));
}

TEST_P(ReportFiguresTest, TheBestSellerComesFirst)
{
    if (IsSkipped())
        return;
    const QStringList qtyAmount{QStringLiteral("Quantity"), QStringLiteral("Amount")};
    // Ranked by pieces the beer leads with 4, although it took 40 against the 90 of the dish after
    // it.
    EXPECT_EQ(figures("ProductTop.xml", "ProductTop", "ProductName", qtyAmount),
              (QStringList{"啤酒|4|40", "鱼香肉丝|3|90", "宫保鸡丁|1|40", "=|8|170"}));
    // 宫保鸡丁 and 啤酒 took the same; only the leader and the total are fixed.
    const QStringList byAmount =
        figures("ProductTop.xml", "ProductTopAmount", "ProductName", qtyAmount);
    // Three dishes and the total. The size is asserted before first() and last() are used, since
    // those need a list that is not empty.
    ASSERT_EQ(byAmount.size(), 4);
    EXPECT_EQ(byAmount.first(), "鱼香肉丝|3|90");
    EXPECT_EQ(byAmount.last(), "=|8|170");
}

// Follows the money through three states of the book: as set up, after a cash refund, and after a
// further refund to the card. The refunds are inserted midway, so the order of the checks matters
// and each expectation builds on the one before.
TEST_P(ReportFiguresTest, TakingsByPaymentMethodAndMemberAreWhatWasPaid)
{
    if (IsSkipped())
        return;
    // PayCount counts payments, not bills: cash has 2 for 50 + 70 = 120, one of them from RB1,
    // which also has a card payment of 30. In all there are 4 payments for 175. The income report
    // swaps the 25 from the stored-value card for the 100 of the top-up: 100 + 30 + 120 = 250,
    // with top-up cash and bill cash in separate rows.
    const QStringList countAmount{QStringLiteral("PayCount"), QStringLiteral("Amount")};
    // The signed bill brought no money in.
    EXPECT_EQ(figures("DiningBillPayRpt.xml", "DiningBillPay80", "PayName", countAmount),
              (QStringList{"充值卡|1|25", "刷卡收款|1|30", "现金收款|2|120", "=|4|175"}));
    // The money taken: the top-up's cash, and the bills paid otherwise than
    // from the card.
    EXPECT_EQ(figures("DiningBillIncomeRpt.xml", "DiningBillIncome", "PayName", countAmount),
              (QStringList{"现金收款|1|100", "刷卡收款|1|30", "现金收款|2|120", "=|4|250"}));
    // The beer returned after checkout was given back in cash two days
    // later: the takings count it then, as a row of its own.
    TqmSession::GetSession()->Execute(
        "INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate, PayMethodID, Amount)"
        " VALUES ('RF1', 'RB1', 'RB1-2', :At, '_CASE', 10)",
        TqmParameters().Add("At", QDateTime(QDate(2026, 3, 12), QTime(13, 0))));
    // The refund is one more entry with a negative amount, so the count goes from 4 to 5 and the
    // sum from 175 to 165. The cash row stays at 120: the refund is not netted into it.
    EXPECT_EQ(figures("DiningBillPayRpt.xml", "DiningBillPay80", "PayName", countAmount),
              (QStringList{"充值卡|1|25", "刷卡收款|1|30", "现金收款|2|120",
                           "结账后退款（现金）|1|-10", "=|5|165"}));
    // The rows are cut by method within the day as well, which is why 2026-03-10 appears twice,
    // with 30 and 50. The -10 stands on the 12th, the date of the refund, and not on the 10th, the
    // date of its bill.
    EXPECT_EQ(
        figures("DiningBillPayRpt.xml", "DiningBillPayDay", "DocDay", {QStringLiteral("Amount")}),
        (QStringList{"2026-03-10|30", "2026-03-10|50", "2026-03-11|70", "2026-03-12|-10",
                     "2026-03-13|25", "=|165"}));
    // The money taken falls by the same 10, from 250 to 240, again in a row of its own.
    EXPECT_EQ(figures("DiningBillIncomeRpt.xml", "DiningBillIncome", "PayName", countAmount),
              (QStringList{"现金收款|1|100", "现金|1|-10", "刷卡收款|1|30", "现金收款|2|120",
                           "=|5|240"}));
    // What went back to the stored-value card is a refund of the takings,
    // but no money given out.
    TqmSession::GetSession()->Execute(
        "INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate, PayMethodID, Amount)"
        " VALUES ('RF2', 'RB1', 'RB1-2', :At, '_SAVE_CARD', 5)",
        TqmParameters().Add("At", QDateTime(QDate(2026, 3, 12), QTime(14, 0))));
    // The expectation is word for word the one before the second refund: the 5 went to the card,
    // so neither the count of 5 nor the 240 may move.
    EXPECT_EQ(figures("DiningBillIncomeRpt.xml", "DiningBillIncome", "PayName", countAmount),
              (QStringList{"现金收款|1|100", "现金|1|-10", "刷卡收款|1|30", "现金收款|2|120",
                           "=|5|240"}));
    // The member has RB2 and RB5, 70 + 25 = 95. Both refunds belong to RB1, which has no member,
    // so they leave this figure alone.
    EXPECT_EQ(figures("MemberDiningRpt.xml", "MemberDiningRpt", "MemberName",
                      {QStringLiteral("BillCount"), QStringLiteral("PayAmount")}),
              (QStringList{"王五|2|95", "=|2|95"}));
    // SaveAmount is what was put on the card and IncomeAmount what was paid for it. The 25 spent
    // from the card on RB5 lowers neither.
    EXPECT_EQ(figures("MemberICCardRpt.xml", "MemberICCardTotal", "MemberName",
                      {QStringLiteral("SaveAmount"), QStringLiteral("IncomeAmount")}),
              (QStringList{"王五|120|100", "=|120|100"}));
}

// Every shipped report that adds up what bills were paid adds up what was
// given back after checkout as well, on the day it was given: a report of
// takings agrees with the hand-overs.
TEST(ShippedReportsTest, EveryReportOfPaymentsCountsTheRefunds)
{
    // Works on the report files as text, without a book or an engine, and so is a plain TEST that
    // runs once. It looks for table names and does not run the views; the figures themselves are
    // checked by the tests above.
    const QDir reports(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report")));
    // Collected so that the test cannot pass on nothing: a wrong or empty folder would give the
    // loop no file to object to, and the size check at the end catches that.
    QStringList payments;
    QDirIterator it(reports.path(), {QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // An unreadable file ends the test, since its text could not be judged.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        // Files that do not name the payment lines, such as pure stock reports, have no takings to
        // correct and are passed over.
        if (!text.contains(QStringLiteral("DiningBillPayLine")))
            continue;
        payments << QFileInfo(file.fileName()).fileName();
        // An EXPECT, so the loop goes on and one run lists each report that leaves the refunds
        // out.
        EXPECT_TRUE(text.contains(QStringLiteral("DiningBillRefund")))
            << file.fileName().toStdString();
    }
    // The payments by method and the money taken.
    EXPECT_GE(payments.size(), 2) << payments.join(' ').toStdString();
}

// Writes the stock documents straight into their tables, so the reports are tested on the stored
// rows alone, without the services that normally save them.
TEST_P(ReportFiguresTest, StockChecksSplitIntoGainsAndLossesAndReturnsTakeBackTakeOuts)
{
    if (IsSkipped())
        return;
    TqmSession& s = *TqmSession::GetSession();
    const TqmParameters at = TqmParameters().Add("At", QDateTime(QDate(2026, 3, 12), QTime(20, 0)));
    // Counted 12 鱼香肉丝 of 10 on the books at 5, and 7 宫保鸡丁 of 10 at 3.
    s.Execute("INSERT INTO StockCheck (CheckID, DocNo, DocDate, EntryTypeID) VALUES"
              " ('RK1', 'PD01', :At, 'CHECK')",
              at);
    // Amount is the value of what was counted, 12 * 5 = 60 and 7 * 3 = 21, not of the difference.
    // The reports must work from Quantity less BookQuantity: +2 at 5 is a gain of 10, -3 at 3 is a
    // loss of 9.
    s.Execute("INSERT INTO StockCheckLine (CheckLineID, CheckID, ProductID, UnitID, Quantity,"
              " BookQuantity, Price, Amount) VALUES"
              " ('RK1-1', 'RK1', 'RP1', 'RU1', 12, 10, 5, 60),"
              " ('RK1-2', 'RK1', 'RP2', 'RU2', 7, 10, 3, 21)");
    // Took out 4 at 5 and brought 1 back.
    s.Execute("INSERT INTO StockTake (TakeID, DocNo, DocDate, EntryTypeID) VALUES"
              " ('RL1', 'LL01', :At, 'TAKE'), ('RL2', 'TL01', :At, 'TAKE_RETURN')",
              at);
    // The return is stored with positive figures like the take-out; only the document's
    // EntryTypeID tells which way it went.
    s.Execute("INSERT INTO StockTakeLine (TakeLineID, TakeID, ProductID, UnitID, Quantity,"
              " Price, Amount) VALUES ('RL1-1', 'RL1', 'RP1', 'RU1', 4, 5, 20),"
              " ('RL2-1', 'RL2', 'RP1', 'RU1', 1, 5, 5)");
    const QStringList qtyAmount{QStringLiteral("Quantity"), QStringLiteral("Amount")};
    // The loss must not appear here as a negative row or lower the total, which stays at 2 and 10.
    EXPECT_EQ(figures("StockCheckRpt.xml", "StockCheckTotal", "ProductName", qtyAmount),
              (QStringList{"鱼香肉丝|2|10", "=|2|10"}));
    // Losses are shown as positive figures, 3 and 9.
    EXPECT_EQ(figures("StockCheckLoseRpt.xml", "StockCheckLoseTotal", "ProductName", qtyAmount),
              (QStringList{"宫保鸡丁|3|9", "=|3|9"}));
    // The return is taken off the take-out: 4 - 1 = 3 and 20 - 5 = 15.
    EXPECT_EQ(figures("StockTakeRpt.xml", "StockTakeTotal", "ProductName", qtyAmount),
              (QStringList{"鱼香肉丝|3|15", "=|3|15"}));
    // The same return seen on its own, with positive figures.
    EXPECT_EQ(figures("StockTakeReturnRpt.xml", "StockTakeReturnTotal", "ProductName", qtyAmount),
              (QStringList{"鱼香肉丝|1|5", "=|1|5"}));
}

// Beer counted as cases and loose bottles is one count of it: 5 cases and
// 20 bottles of 144 on the books is a loss of 4 bottles, and the same count
// the next day, which the books agree with, is no gain and no loss.
TEST_P(ReportFiguresTest, GoodsCountedOnSeveralLinesAreOneGainOrLoss)
{
    if (IsSkipped())
        return;
    TqmSession& s = *TqmSession::GetSession();
    // A case (RU9C) has factor 24 to the bottle (RU9), the minimum unit, so quantities on
    // different lines can be added only after conversion.
    for (const char* sql :
         {"INSERT INTO Stock (StockID, Code, Name) VALUES ('RS9', 'R9', '酒库')",
          "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID, DefaultUnitID,"
          " MinUnitID, IsMultilUnit, IsStockControl) VALUES ('RP9', 'R009', '生啤',"
          " 'RAW_PRODUCT', 'RC2', 'RU9', 'RU9', 1, 1)",
          "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
          " ('RU9', 'RP9', '瓶', 1, 1, 1), ('RU9C', 'RP9', '箱', 24, 0, 0)"})
        s.Execute(QString::fromUtf8(sql));
    const auto at = [](int day) { return QDateTime(QDate(2026, 3, day), QTime(10, 0)); };
    // Unlike the test before it, this one saves through the services. Head and lines are separate
    // datasets: each appended row is filled and posted first, then both go into one save call.
    TqmDataSetPtr in = TReceiveService::GetReceiveByID(QString());
    in->Append();
    in->SetValue("DocNo", "RK9");
    in->SetValue("DocDate", at(12));
    in->SetValue("StockID", "RS9");
    in->Post();
    TqmDataSetPtr inLines = TReceiveService::GetReceiveLinesByID(QString());
    inLines->Append();
    inLines->SetValue("ProductID", "RP9");
    inLines->SetValue("UnitID", "RU9C");
    inLines->SetValue("Quantity", 6);
    // The price belongs to the unit of the line: 48 a case of 24 is 2 a bottle, the price the loss
    // is valued at further down. 6 cases make the 144 bottles on the books.
    inLines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(48)));
    inLines->Post();
    // The counts below are measured against this receipt, so there is no point in going on if it
    // was not saved.
    ASSERT_TRUE(TReceiveService::SaveReceive(in.get(), inLines.get(), "RECEIVE"));
    // Two identical counts a day apart. The first finds 144 on the books, the second the 140 which
    // the first has left.
    for (const auto& [docNo, day] : {std::pair{"PD01", 13}, std::pair{"PD02", 14}}) {
        TqmDataSetPtr head = TStockCheckService::GetStockCheckByID(QString());
        head->Append();
        head->SetValue("DocNo", QString::fromLatin1(docNo));
        head->SetValue("DocDate", at(day));
        head->SetValue("StockID", "RS9");
        head->Post();
        TqmDataSetPtr lines = TStockCheckService::GetStockCheckLinesByID(QString());
        // 5 * 24 + 20 = 140. Compared line by line with the 144, the same count would look like
        // two losses, of 24 and of 124, which is what this test rules out.
        for (const auto& [unit, qty] : {std::pair{"RU9C", 5}, std::pair{"RU9", 20}}) {
            lines->Append();
            lines->SetValue("ProductID", "RP9");
            lines->SetValue("UnitID", QString::fromLatin1(unit));
            lines->SetValue("Quantity", qty);
            lines->Post();
        }
        ASSERT_TRUE(TStockCheckService::SaveStockCheck(head.get(), lines.get(), "CHECK"));
    }
    // Balance, ledger and reports are read after this run, once all three documents are saved.
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    // The balance is in bottles: 144 received less the loss of 4. Had the second count been booked
    // as another difference, it would not be 140.
    EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("RS9", "RP9"), 140);
    // The ledger holds the one difference of each count.
    TqmDataSetPtr rows = s.ExecQuery("SELECT DocNo, Qty FROM BillLineFlow"
                                     " WHERE EntryTypeID = 'CHECK' AND Qty <> 0 ORDER BY DocNo");
    // The query leaves out zero quantities, so the second count must show no row here, and the
    // first exactly one although it has two lines.
    QStringList moved;
    for (rows->First(); !rows->Eof(); rows->Next())
        moved << rows->AsString("DocNo") + QLatin1Char(' ') + QString::number(rows->AsFloat("Qty"));
    EXPECT_EQ(moved, QStringList{"PD01 -4"});

    // Keeps the rows whose key is a count's document number and so drops the grand total, which
    // starts with "=".
    const auto of = [](const QStringList& rowsOf) {
        return rowsOf.filter(QRegularExpression(QStringLiteral("^PD")));
    };
    // Book 144, counted 140, lost 4, worth 4 * 2 = 8, all in one row for the two lines. PD02 must
    // not show up with a loss of 0.
    EXPECT_EQ(of(figures("StockCheckLoseRpt.xml", "StockCheckLoseDetail", "DocNo",
                         {QStringLiteral("BookQuantity"), QStringLiteral("CheckQuantity"),
                          QStringLiteral("Quantity"), QStringLiteral("Amount")})),
              QStringList{"PD01|144|140|4|8"});
    // Neither count may be listed as a gain, not even with a zero.
    EXPECT_EQ(of(figures("StockCheckRpt.xml", "StockCheckDetail", "DocNo",
                         {QStringLiteral("Quantity"), QStringLiteral("Amount")})),
              QStringList{});
    // The view by product comes to the same 4 and 8 as the detail.
    EXPECT_EQ(figures("StockCheckLoseRpt.xml", "StockCheckLoseTotal", "ProductName",
                      {QStringLiteral("Quantity"), QStringLiteral("Amount")}),
              (QStringList{"生啤|4|8", "=|4|8"}));
}

TEST_P(ReportFiguresTest, TheLedgerTheBalanceAndTheLowStockListAgree)
{
    if (IsSkipped())
        return;
    TqmSession& s = *TqmSession::GetSession();
    // 10 鱼香肉丝 received at 2, 3 sold; 7 left, under the minimum of 10.
    // 宫保鸡丁 must keep 5 and has never been stocked; 啤酒 is not watched.
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('RS1', 'R1', '总仓')");
    // The minimum is set on products from SetUp: RP1 and RP2 are switched to be watched, and RP3
    // is left as inserted.
    s.Execute("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 10 WHERE ProductID = 'RP1'");
    s.Execute("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 5 WHERE ProductID = 'RP2'");
    // Quantities carry their sign in the ledger: the receipt is +10 with InOutFlag 0, the sale -3
    // with InOutFlag 1. The InventoryItem row written next must be kept equal to their sum, 7 at 2
    // = 14, for the reports to agree.
    s.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
              " DocDate, StockID, ProductID, UnitID, UnitPrice, UnitQty, Price, Qty, InOutFlag,"
              " BalPrice) VALUES"
              " ('RF1', 'RR1', 'RR1-1', 'RECEIVE', 'CG01', :In, 'RS1', 'RP1', 'RU1', 2, 10, 2, 10,"
              " 0, 2),"
              " ('RF2', 'RB1', 'RB1-1', 'DINING_BILL', 'RB1', :Out, 'RS1', 'RP1', 'RU1', 2, -3, 2,"
              " -3, 1, 2)",
              TqmParameters()
                  .Add("In", QDateTime(QDate(2026, 3, 9), QTime(9, 0)))
                  .Add("Out", QDateTime(QDate(2026, 3, 10), QTime(12, 30))));
    // The room's amount as the ledger's walk writes it.
    s.Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price, Amount) VALUES"
              " ('RS1', 'RP1', 7, 2, 14)");
    // In and out are both shown as positive figures, 10 * 2 = 20 and 3 * 2 = 6, and the net is
    // their difference, 7 and 14.
    EXPECT_EQ(figures("StockFlowTotalRpt.xml", "StockFlowTotal", "ProductName",
                      {QStringLiteral("InQty"), QStringLiteral("InAmount"),
                       QStringLiteral("OutQty"), QStringLiteral("OutAmount"),
                       QStringLiteral("NetQty"), QStringLiteral("NetAmount")}),
              (QStringList{"鱼香肉丝|10|20|3|6|7|14", "=|10|20|3|6|7|14"}));
    // The balance must equal the net quantity and amount of the ledger report above.
    EXPECT_EQ(figures("StockBalanceRpt.xml", "StockBanlanceDetail", "ProductName",
                      {QStringLiteral("Quantity"), QStringLiteral("Amount")}),
              (QStringList{"鱼香肉丝|7|14", "=|7|14"}));
    // ShortQty is the minimum less what is there: 5 - 0 and 10 - 7. The dish without any stock row
    // must still be listed, with 0. This view has no grand total row.
    EXPECT_EQ(figures("StockSafeRpt.xml", "StockSafeRptStock", "ProductName",
                      {QStringLiteral("Quantity"), QStringLiteral("ShortQty")}),
              (QStringList{"宫保鸡丁|0|5", "鱼香肉丝|7|3"}));
}

// The stock ledger reads as a running balance: within a day its rows come in
// the ledger's own order, a take-out typed after the count after it, however
// it is numbered.
TEST_P(ReportFiguresTest, TheStockLedgerRunsInTheLedgersOrder)
{
    if (IsSkipped())
        return;
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('RS1', 'R1', '总仓')");
    // The rows are inserted out of order and share one DocDate, so neither insertion, LineFlowID
    // nor time gives the right sequence. DayPhase puts the count (1) after the rows of phase 0 and
    // LL00 (2) after the count, though LL00 has the lowest take-out number. Within phase 0 the
    // receipt is expected before the take-out.
    s.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
              " DocDate, DayPhase, StockID, ProductID, UnitID, Qty) VALUES"
              " ('RF1', 'RT0', 'RT0-1', 'TAKE', 'LL00', :Day, 2, 'RS1', 'RP1', 'RU1', -2),"
              " ('RF2', 'RK1', 'RK1-1', 'CHECK', 'PD01', :Day, 1, 'RS1', 'RP1', 'RU1', -3),"
              " ('RF3', 'RT1', 'RT1-1', 'TAKE', 'LL01', :Day, 0, 'RS1', 'RP1', 'RU1', -2),"
              " ('RF4', 'RR1', 'RR1-1', 'RECEIVE', 'CG01', :Day, 0, 'RS1', 'RP1', 'RU1', 12)",
              TqmParameters().Add("Day", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
    // Running sum: 12, 12 - 2 = 10, 10 - 3 = 7, 7 - 2 = 5. Another order would give other balances
    // on the way, even with the same 5 at the end. A balance is not added up over rows, so the
    // total line reads 0 and not 34.
    EXPECT_EQ(figures("StockFlowDetailRpt.xml", "StockFlowDetail", "DocNo",
                      {QStringLiteral("BalStockQty")}),
              (QStringList{"CG01|12", "LL01|10", "PD01|7", "LL00|5", "=|0"}));
}

// Tests written with TEST_P run only when their suite is instantiated, so this line is what makes
// the ReportFiguresTest cases run at all.
QM_INSTANTIATE_BOOK_TESTS(ReportFiguresTest);
