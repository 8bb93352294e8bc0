// The checkout's arithmetic: line values at a rate, totals and the store's
// rounding, the proposed payment and the change, the pay lines a checkout
// hands over, the checks before settling and the texts of the window.
#include "DiningBillCalc.h"
#include "qmAppEnv.h"

#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// Feeds hand-built lines, tenders and checkout states to DiningBillCalc and compares the results
// as money, so an amount has to match to the last decimal. Amounts are made from text and lines go
// through SetLineValues, which leaves a line priced and added up before a total is taken from it.
// Most tests walk a table of inputs with their expected results, and a trace or message names the
// row that failed. The tests share nothing but these helpers, so they can run alone or in any
// order.
TqmCurrency money(const char* text)
{
    // The parse result is dereferenced unchecked, so a text given here has to be a valid amount in
    // Latin-1 characters.
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

// The rate counts in tenths of the price: 10 is the full price, 8.5 means 85 percent. Quantity and
// price are doubles here and become money inside.
TDiningBillCalcLine line(double quantity, double price, double rate = 10, bool noDiscount = false)
{
    TDiningBillCalcLine l;
    l.IsNoDiscount = noDiscount;
    // The discounted price is worked out in double and turned into money once. 3.3333 at 8.8 is
    // 2.933304 and becomes 2.9333, which is why three such lines total 8.7999 below.
    DiningBillCalc::SetLineValues(l, quantity, TqmCurrency::FromDouble(price), rate,
                                  TqmCurrency::FromDouble(rate / 10 * price));
    return l;
}

} // namespace

TEST(DiningBillCalc, TotalsAndPayableFollowTheRatesAndTheStoresRounding)
{
    // The method decides the last column: U_YUAN lifts 123.4 to 124, D_YUAN cuts it to 123, R_JIAO
    // turns 123.45 into 123.5, D_JIAO into 123.4, and an empty method leaves the amount alone. In
    // the row with an allowance, 41.5 - 2.5 is 39 and needs no rounding; rounding first would have
    // given 42 - 2.5 = 39.5.
    const struct {
        QList<TDiningBillCalcLine> lines;
        const char* allowance;
        const char* method;
        const char *gross, *discount, *total, *payable;
    } cases[] = {
        // 2 x 10.00 at 8.5: 17.00 to pay, 3.00 off.
        {{line(2, 10, 8.5)}, "0", "U_YUAN", "20", "3", "17", "17"},
        {{line(1, 123.4)}, "0", "", "123.4", "0", "123.4", "123.4"},
        {{line(1, 123.4)}, "0", "U_YUAN", "123.4", "0", "123.4", "124"},
        {{line(1, 123.45)}, "0", "R_JIAO", "123.45", "0", "123.45", "123.5"},
        {{line(1, 123.45)}, "0", "D_JIAO", "123.45", "0", "123.45", "123.4"},
        {{line(1, 123.4)}, "0", "D_YUAN", "123.4", "0", "123.4", "123"},
        // The allowance comes off before the rounding.
        {{line(3, 12.5), line(1, 8, 5)}, "2.5", "U_YUAN", "45.5", "4", "41.5", "39"},
        // Three thirds at 8.8: each amount is money of four decimals.
        {{line(1, 3.3333, 8.8), line(1, 3.3333, 8.8), line(1, 3.3333, 8.8)},
         "0",
         "",
         "9.9999",
         "1.2",
         "8.7999",
         "8.7999"},
        {{}, "0", "U_YUAN", "0", "0", "0", "0"},
    };
    for (const auto& c : cases) {
        const TDiningBillTotals t = DiningBillCalc::CalcBillAmount(c.lines, money(c.allowance),
                                                                   QString::fromLatin1(c.method));
        SCOPED_TRACE(c.gross);
        EXPECT_EQ(t.Gross, money(c.gross));
        EXPECT_EQ(t.Discount, money(c.discount));
        EXPECT_EQ(t.Total, money(c.total));
        EXPECT_EQ(t.Payable, money(c.payable));
        // This is the amount before the store's rounding: 123.4 under U_YUAN stays 123.4 here
        // while Payable is 124.
        EXPECT_EQ(t.TotalAfterAllowance(), money(c.total) - money(c.allowance));
    }
}

TEST(DiningBillCalc, ALineAtARateShowsItsDiscountedPriceAndAmount)
{
    TDiningBillCalcLine l = line(2, 10);
    // Only the rate is passed; price and quantity come from the line. 10.00 at 8.5 is 8.50, twice
    // that is 17.00, and the discount covers the whole quantity: 20 - 17 = 3, not 1.50 a portion.
    DiningBillCalc::SetLineDiscount(l, 8.5);
    EXPECT_EQ(l.DiscountPrice, money("8.5"));
    EXPECT_EQ(l.Amount, money("17"));
    EXPECT_EQ(l.DiscountAmount, money("3"));
    EXPECT_EQ(DiningBillCalc::GridMoneyText(l.Amount), _CRY + "17.00");
    // The minus stands between the currency sign and the digits, and thousands are grouped.
    EXPECT_EQ(DiningBillCalc::GridMoneyText(money("-1234.5")), _CRY + "-1,234.50");

    // A set meal passes its rate on to its side dishes.
    TDiningBillCalcLine set = line(1, 52);
    // The flag marks the line as a set meal; its side dishes hang in Assembles with a rate and an
    // amount of their own.
    set.IsPackage = true;
    TBillAssembleRow rice;
    rice.ProductID = "D3";
    rice.Quantity = 2;
    rice.Price = money("3");
    rice.Amount = money("6");
    set.Assembles.append(rice);
    DiningBillCalc::SetLineDiscount(set, 5);
    // 52 at half price. The side dish's 3.00 is not added, since the set meal is charged at its
    // own price.
    EXPECT_EQ(set.Amount, money("26"));
    EXPECT_DOUBLE_EQ(set.Assembles[0].Discount, 5);
    // 2 x 3.00 = 6.00, halved by the rate handed down from the set meal.
    EXPECT_EQ(set.Assembles[0].Amount, money("3"));
}

TEST(DiningBillCalc, TheAllLinesDiscountSparesProtectedDishesOnlyWhenAsked)
{
    // The second line is the protected one; both start at the full rate.
    QList<TDiningBillCalcLine> lines{line(1, 100), line(1, 50, 10, true)};
    DiningBillCalc::SetAllLinesDiscount(lines, 8, true);
    EXPECT_DOUBLE_EQ(lines[0].Discount, 8);
    // With the last argument true the protected line keeps its rate of 10 and so its full 50.
    EXPECT_DOUBLE_EQ(lines[1].Discount, 10);
    EXPECT_EQ(lines[1].Amount, money("50"));
    // With false the same call reaches the protected line too, so 50 becomes 40.
    DiningBillCalc::SetAllLinesDiscount(lines, 8, false);
    EXPECT_DOUBLE_EQ(lines[1].Discount, 8);
    // What may be discounted leaves out protected dishes whatever their rate.
    const TDiningBillTotals t = DiningBillCalc::CalcBillAmount(lines, {}, {});
    // Taken at the discounted amounts: 100 at 8 is 80. The protected line's 40 is missing here but
    // counts in the total of 120.
    EXPECT_EQ(t.CanDiscount, money("80"));
    EXPECT_EQ(t.Total, money("120"));
}

TEST(DiningBillCalc, MemberPricesReplaceItemDiscounts)
{
    // The first line carries an item discount that has to give way, the second becomes a set meal,
    // and the third has a price of zero, from which no rate can be derived.
    QList<TDiningBillCalcLine> lines{line(2, 10, 5), line(1, 30), line(1, 0)};
    lines[0].ProductID = "D1";
    lines[1].ProductID = "D2";
    lines[1].IsPackage = true;
    TBillAssembleRow rice;
    rice.Quantity = 2;
    rice.Price = money("3");
    lines[1].Assembles.append(rice);
    // D1 at 8.85 of 10.00 makes 0.885, to two decimals halves to even 0.88.
    const auto rank = [](const QString& product, double price) {
        // The callback answers with a price, not a rate: D1 costs 8.85 whatever its list price,
        // anything else nine tenths of it.
        return product == "D1" ? 8.85 : price * 0.9;
    };
    DiningBillCalc::ApplyMemberPrice(lines, rank, false);
    EXPECT_DOUBLE_EQ(lines[0].Discount, 8.8);
    EXPECT_EQ(lines[0].DiscountPrice, money("8.85"));
    // The amount comes from the member price, not from the rounded rate: 2 x 8.85 = 17.70, where
    // 8.8 would have given 17.60.
    EXPECT_EQ(lines[0].Amount, money("17.7"));
    EXPECT_DOUBLE_EQ(lines[1].Discount, 9);
    EXPECT_EQ(lines[1].Amount, money("27"));
    // The set meal's rate is 27 / 30 x 10 = 9, and the side dish follows it: 2 x 3.00 x 0.9 =
    // 5.40.
    EXPECT_EQ(lines[1].Assembles[0].Amount, money("5.4"));
    // A price of zero leaves the line at the full rate instead of dividing by it.
    EXPECT_DOUBLE_EQ(lines[2].Discount, 10);
    // A stored-value card paying with the store's "no member prices" rule.
    DiningBillCalc::ApplyMemberPrice(lines, rank, true);
    // The line goes back to its full price, not to the item discount of 5 it had before member
    // prices were applied.
    EXPECT_DOUBLE_EQ(lines[0].Discount, 10);
    EXPECT_EQ(lines[0].Amount, money("20"));
    EXPECT_EQ(lines[1].Assembles[0].Amount, money("6"));
}

TEST(DiningBillCalc, ThePaymentProposedIsThePayableRoundedUpAndTheChangeFollows)
{
    // The proposal goes up to the next whole amount and leaves a whole one as it is. 99.9999 still
    // becomes 100, with 0.0001 as change, so no small remainder is swallowed.
    const struct {
        const char *payable, *pay, *change;
    } cases[] = {{"123.40", "124", "0.6"},
                 {"17", "17", "0"},
                 {"0.01", "1", "0.99"},
                 {"0", "0", "0"},
                 {"99.9999", "100", "0.0001"}};
    for (const auto& c : cases) {
        const TqmCurrency pay = DiningBillCalc::DefaultPay(money(c.payable));
        EXPECT_EQ(pay, money(c.pay)) << c.payable;
        EXPECT_EQ(DiningBillCalc::Change(pay, money(c.payable)), money(c.change)) << c.payable;
    }
    // Short of the payable the change is negative; nothing paid, no change.
    EXPECT_EQ(DiningBillCalc::Change(money("50"), money("80")), money("-30"));
    // Zero paid is a case of its own: plain subtraction would give -80.
    EXPECT_EQ(DiningBillCalc::Change(money("0"), money("80")), money("0"));
}

TEST(DiningBillCalc, PayLinesLoseTheChangeFromCashAndEmptyLinesOnACopy)
{
    // Cash of 100 with 20 to give back, two lines with neither amount nor face value, and a card.
    // The two in the middle are the ones to go.
    const QList<TDiningPayLine> chosen{{"_CASE", money("100"), {}},
                                       {"COUPON", money("0"), {}},
                                       {"VOUCHER", money("0"), {}},
                                       {"_SAVE_CARD", money("30"), {}}};
    // The same list is adjusted twice, as when a checkout is tried again. Were the change taken
    // from the caller's list, the second round would find 80 and leave 60.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QList<TDiningPayLine> adjusted = DiningBillCalc::AdjustPayLines(chosen, money("20"));
        ASSERT_EQ(adjusted.size(), 2);
        EXPECT_EQ(adjusted[0].PayMethodID, "_CASE");
        EXPECT_EQ(adjusted[0].Amount, money("80"));
        EXPECT_EQ(adjusted[1].PayMethodID, "_SAVE_CARD");
    }
    EXPECT_EQ(chosen[0].Amount, money("100"));
    // No change: the cash line stays as it is, even a cash line of nothing
    // when it is the only line; beside other lines cash of nothing goes, and
    // a voucher handed over stays at what it counted for, nothing included.
    const QList<TDiningPayLine> noChange =
        DiningBillCalc::AdjustPayLines({{"_CASE", money("0"), {}}}, money("0"));
    ASSERT_EQ(noChange.size(), 1);
    const QList<TDiningPayLine> voucherAndCard = DiningBillCalc::AdjustPayLines(
        {{"_CASE", money("0"), {}}, {"VOU", money("0"), money("20")}, {"_SAVE_CARD", money("22")}},
        money("0"));
    // VOU survives with an amount of zero because its face value of 20 shows it was handed over;
    // VOUCHER above had no face value and was dropped.
    ASSERT_EQ(voucherAndCard.size(), 2);
    EXPECT_EQ(voucherAndCard[0].PayMethodID, "VOU");
    EXPECT_EQ(voucherAndCard[0].FaceAmount, money("20"));
    EXPECT_EQ(voucherAndCard[1].PayMethodID, "_SAVE_CARD");
}

// The tenders of a split payment count the same whatever order they were
// given in: what the cashier typed (cash aside) first, then the vouchers in
// the methods' order, then the window's proposals, the card before cash.
TEST(DiningBillCalc, TendersCountTheSameInAnyOrder)
{
    // The first flag marks a voucher, the second one that is good for dishes only. The number is
    // the methods' order, which puts VOU before DISH.
    const TPayMethodKinds kinds{{"_CASE", {"现金", false, false, 0}},
                                {"_SAVE_CARD", {"充值卡", false, false, 1}},
                                {"VOU", {"代金券", true, false, 2}},
                                {"DISH", {"菜品券", true, true, 3}},
                                {"BANK", {"银行卡", false, false, 4}}};
    // Hides the file's own line helper within this test and builds a tender instead. A proposal
    // without a cap may take whatever is still due.
    const auto line = [](const char* method, const char* amount, const char* face = "0",
                         bool proposed = false, std::optional<TqmCurrency> cap = std::nullopt) {
        TDiningPayLine l(method, money(amount), money(face));
        l.Proposed = proposed;
        l.ProposalCap = cap;
        return l;
    };
    struct Case {
        const char* name;
        const char* payable;
        const char* dishes;
        QList<TDiningPayLine> lines;
        QStringList counted; // method=amount, sorted
    };
    // Each row can be traced from the payable. In the second, the voucher takes 10 of 50, the card
    // its cap of 30, and cash the last 10. In the fourth, typed cash does not crowd out the
    // voucher, so 20 + 50 is counted against 22. In the fifth, 5 from the bank card and 30 from
    // VOU leave 5, but DISH may pay no more than the 3 of dishes, so 2 stays unpaid.
    const QList<Case> cases = {
        {"a voucher before the card's proposal",
         "22",
         "22",
         {line("_SAVE_CARD", "22", "0", true, money("100")), line("VOU", "0", "20")},
         {"VOU=20", "_SAVE_CARD=2"}},
        {"the card's proposal up to what it holds, cash proposed the rest",
         "50",
         "50",
         {line("_SAVE_CARD", "0", "0", true, money("30")), line("_CASE", "0", "0", true),
          line("VOU", "0", "10")},
         {"VOU=10", "_CASE=10", "_SAVE_CARD=30"}},
        {"a typed card amount crowds the voucher out",
         "22",
         "22",
         {line("VOU", "0", "20"), line("_SAVE_CARD", "22")},
         {"VOU=0", "_SAVE_CARD=22"}},
        {"typed cash gives change and leaves the voucher whole",
         "22",
         "22",
         {line("_CASE", "50"), line("VOU", "0", "20")},
         {"VOU=20", "_CASE=50"}},
        {"vouchers in the methods order, a dish-only one for the dishes at most",
         "40",
         "3",
         {line("DISH", "0", "20"), line("VOU", "0", "30"), line("BANK", "5")},
         {"BANK=5", "DISH=3", "VOU=30"}},
        {"nothing due, the proposal pays nothing",
         "10",
         "10",
         {line("VOU", "0", "30"), line("_SAVE_CARD", "10", "0", true, money("80"))},
         {"VOU=10", "_SAVE_CARD=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every order of the tenders counts alike.
        QList<int> order(c.lines.size());
        // next_permutation visits every order only when it starts from the ascending one. Three
        // tenders make six rounds.
        std::iota(order.begin(), order.end(), 0);
        do {
            // A fresh list for each round, because CountTenders writes the counted amounts into
            // the lines it is given.
            QList<TDiningPayLine> lines;
            for (int i : order)
                lines.append(c.lines[i]);
            DiningBillCalc::CountTenders(lines, money(c.payable), money(c.dishes), kinds);
            QStringList counted;
            for (const TDiningPayLine& l : lines)
                counted << l.PayMethodID + "=" + l.Amount.ToString();
            // Sorting takes the order of the tenders out of the comparison. The expected lists
            // have to be in the same order, where capital letters come before an underscore: VOU
            // before _CASE before _SAVE_CARD.
            counted.sort();
            EXPECT_EQ(counted, c.counted);
        } while (std::next_permutation(order.begin(), order.end()));
    }
    // A voucher counting short is named with its face and what it counts for.
    QList<TDiningPayLine> lines{line("_SAVE_CARD", "22"), line("VOU", "0", "20")};
    DiningBillCalc::CountTenders(lines, money("22"), money("22"), kinds);
    // The typed 22 on the card covers the whole bill, so the voucher of 20 counts for nothing and
    // is the one reported.
    EXPECT_EQ(DiningBillCalc::ShortVouchers(lines, kinds).size(), 1);
    const QString question = DiningBillCalc::ShortVoucherQuestion(lines, kinds);
    // The question uses the method's caption from the kinds table and shows both amounts, the face
    // value and what is counted.
    EXPECT_TRUE(question.contains("代金券") && question.contains(_CRY + "20.00") &&
                question.contains(_CRY + "0.00"))
        << question.toStdString();
    lines = {line("VOU", "0", "20"), line("_CASE", "2")};
    DiningBillCalc::CountTenders(lines, money("22"), money("22"), kinds);
    // The voucher counts for its full 20 and cash covers the other 2, so there is nothing to ask
    // and the text is empty.
    EXPECT_TRUE(DiningBillCalc::ShortVoucherQuestion(lines, kinds).isEmpty());
}

// What a bill received is shared out over its lines to the ten-thousandth:
// the shares add up to it exactly, each in proportion to its line.
TEST(DiningBillCalc, WhatWasReceivedIsSharedOutOverTheLines)
{
    const auto shares = [](const QStringList& parts, const char* total) {
        QList<TqmCurrency> amounts;
        for (const QString& p : parts)
            amounts << *TqmCurrency::Parse(p);
        QStringList out;
        for (const TqmCurrency& share : DiningBillCalc::ShareOut(amounts, money(total)))
            out << share.ToString();
        return out;
    };
    EXPECT_EQ(shares({"28"}, "27"), (QStringList{"27"}));
    // 47 x 38 / 57 = 31.3333 and 47 x 19 / 57 = 15.6667, together exactly 47.
    EXPECT_EQ(shares({"38", "19"}, "47"), (QStringList{"31.3333", "15.6667"}));
    // Three times 6.6667 would be 20.0001, so the last share is a ten-thousandth lower.
    EXPECT_EQ(shares({"10", "10", "10"}, "20"), (QStringList{"6.6667", "6.6667", "6.6666"}));
    // The total may exceed the sum of the parts: 41 over 40 gives 10 x 41 / 40 = 10.25. A part of
    // zero gets nothing.
    EXPECT_EQ(shares({"10", "0", "30"}, "41"), (QStringList{"10.25", "0", "30.75"}));
    // With no part above zero there is no proportion to share by; the 5 is not handed out.
    EXPECT_EQ(shares({"0", "0"}, "5"), (QStringList{"0", "0"}));
    EXPECT_EQ(shares({}, "5"), QStringList{});
    // Seeded random bills: the shares add up, and none is below nothing.
    const quint32 seed = QRandomGenerator::global()->generate();
    // The seed is new on each run and printed with a failure, so that a failing run can be
    // repeated by setting it here.
    QRandomGenerator random(seed);
    for (int bill = 0; bill < 200; ++bill) {
        QList<TqmCurrency> parts;
        TqmCurrency sum;
        // The upper bounds are exclusive: one to seven parts of at most 1999999 raw, so their sum
        // fits the cast to int below.
        for (int i = 0, n = random.bounded(1, 8); i < n; ++i) {
            parts << TqmCurrency::FromRaw(random.bounded(0, 2000000));
            sum += parts.last();
        }
        // The added 1 lets the total reach the full sum, and keeps the range from being empty when
        // the sum is zero.
        const TqmCurrency total = TqmCurrency::FromRaw(random.bounded(0, int(sum.Raw()) + 1));
        const QList<TqmCurrency> out = DiningBillCalc::ShareOut(parts, total);
        TqmCurrency added;
        for (int i = 0; i < out.size(); ++i) {
            EXPECT_GE(out[i], TqmCurrency()) << "seed " << seed;
            // This holds because the total drawn is at most the sum of the parts.
            EXPECT_LE(out[i], parts[i]) << "seed " << seed;
            added += out[i];
        }
        if (!sum.IsZero()) {
            EXPECT_EQ(added, total) << "seed " << seed;
        }
        // In cents: whole cents that add up to the total at the cent.
        const QList<TqmCurrency> cents = DiningBillCalc::ShareOutCents(parts, total);
        TqmCurrency centsAdded;
        for (const TqmCurrency& share : cents) {
            // An amount that rounding to the cent leaves unchanged is a whole number of cents. No
            // upper limit is checked here, since a share rounded up to the cent can pass its part.
            EXPECT_EQ(share, share.RoundTo(-2)) << "seed " << seed;
            EXPECT_GE(share, TqmCurrency()) << "seed " << seed;
            centsAdded += share;
        }
        if (!sum.IsZero()) {
            EXPECT_EQ(centsAdded, total.RoundTo(-2)) << "seed " << seed;
        }
    }
    QList<TqmCurrency> ten{money("10"), money("10"), money("10")};
    const QList<TqmCurrency> cents = DiningBillCalc::ShareOutCents(ten, money("20.005"));
    // 20.005 is 20.01 at the cent, which is exactly three times 6.67.
    EXPECT_EQ(cents, (QList<TqmCurrency>{money("6.67"), money("6.67"), money("6.67")}));
}

TEST(DiningBillCalc, SettlingIsRefusedForTheReasonsInTheirOrder)
{
    using W = TDiningCheckoutProblem::TWhere;
    // A checkout that passes: 80 due, 100 in cash, 20 back. A case changes just the fields it
    // needs, so the refusal can be put down to them.
    auto checkout = [] {
        TDiningCheckoutState s;
        s.BillStatus = "CHECKOUT_STATUS";
        s.Payable = money("80");
        s.PayEdit = money("100");
        s.Coins = money("20");
        return s;
    };
    // No place means the checkout is accepted. A null text means the message carries amounts and
    // is compared in full after the loop. Cancelled, free and member on-account bills pass with
    // nothing paid, while a split payment is judged by its change and pay lines: 20 of change
    // against 10 of cash is refused, and so is a change of -30.
    const struct {
        const char* name;
        std::function<void(TDiningCheckoutState&)> change;
        std::optional<W> where;
        const char* text;
    } cases[] = {
        {"cash with change", [](TDiningCheckoutState&) {}, std::nullopt, ""},
        {"cash short", [](TDiningCheckoutState& s) { s.PayEdit = money("79.99"); }, W::PayEdit,
         "实收款金额小于应付金额!"},
        {"cancel without notes",
         [](TDiningCheckoutState& s) {
             s.BillStatus = "CANCEL_STATUS";
             s.Notes = "  ";
         },
         W::Notes, "取消消费需在消费备注中填写取消说明!"},
        {"cancel with notes",
         [](TDiningCheckoutState& s) {
             s.BillStatus = "CANCEL_STATUS";
             s.Notes = "客人未用餐";
             s.PayEdit = {};
         },
         std::nullopt, ""},
        {"on account without member or notes",
         [](TDiningCheckoutState& s) { s.BillStatus = "SIGN_CHECKOUT_STATUS"; }, W::NotesAndMember,
         "挂账操作需要指定挂账会员,或在消费备注中填写挂账说明!"},
        {"on account with a member",
         [](TDiningCheckoutState& s) {
             s.BillStatus = "SIGN_CHECKOUT_STATUS";
             s.MemberID = "M1";
             s.PayEdit = {};
         },
         std::nullopt, ""},
        {"free",
         [](TDiningCheckoutState& s) {
             s.BillStatus = "FREE_CHECKOUT_STATUS";
             s.PayEdit = {};
         },
         std::nullopt, ""},
        {"change beyond the cash",
         [](TDiningCheckoutState& s) {
             s.IsMutilpay = true;
             s.PayLines = {{"_CASE", money("10"), {}}, {"COUPON", money("90"), {}}};
         },
         W::Coins, "请重新调整支付金额! 因为找零金额大于了现金支付金额。"},
        {"split payment short",
         [](TDiningCheckoutState& s) {
             s.IsMutilpay = true;
             s.Coins = money("-30");
             s.PayLines = {{"_SAVE_CARD", money("50"), {}}};
             s.IsStoredValueCard = true;
             s.MemberBalance = money("50");
         },
         W::Coins, "实付金额不足, 请用多支付方式继续支付余款!"},
        {"card beyond its balance",
         [](TDiningCheckoutState& s) {
             s.IsMutilpay = true;
             s.Coins = {};
             s.PayLines = {{"_SAVE_CARD", money("80"), {}}};
             s.IsStoredValueCard = true;
             s.MemberBalance = money("50");
         },
         W::Message, nullptr},
        {"under the minimum charge",
         [](TDiningCheckoutState& s) {
             s.Payable = money("450");
             s.PayEdit = money("450");
             s.Coins = {};
             s.IsMinFee = true;
             s.MinFee = money("500");
         },
         W::Message, nullptr},
    };
    for (const auto& c : cases) {
        TDiningCheckoutState s = checkout();
        c.change(s);
        const auto problem = DiningBillCalc::ValidateCheckout(s);
        // This has to stop the test on a mismatch, because both optionals are dereferenced further
        // down.
        ASSERT_EQ(problem.has_value(), c.where.has_value()) << c.name;
        if (!problem)
            continue;
        EXPECT_EQ(problem->Where, *c.where) << c.name;
        if (c.text) {
            EXPECT_EQ(problem->Text, QString::fromUtf8(c.text)) << c.name;
        }
    }

    TDiningCheckoutState card = checkout();
    card.IsMutilpay = true;
    // No change means the card covers the bill exactly, so the split payment is not short and the
    // balance of 50 against 80 is what gets refused.
    card.Coins = {};
    card.PayLines = {{"_SAVE_CARD", money("80"), {}}};
    card.IsStoredValueCard = true;
    card.MemberBalance = money("50");
    EXPECT_EQ(DiningBillCalc::ValidateCheckout(card)->Text,
              "充值卡只有 " + _CRY + "50.00,而你使用充值卡支付了" + _CRY +
                  "80.00, 可在多支付窗口用现金支付不足的余款！");
    TDiningCheckoutState minFee = checkout();
    // Paid in full, so that the minimum charge is the one reason left. The message names the
    // minimum of 500, not the 450 due.
    minFee.Payable = minFee.PayEdit = money("450");
    minFee.Coins = {};
    minFee.IsMinFee = true;
    minFee.MinFee = money("500");
    EXPECT_EQ(DiningBillCalc::ValidateCheckout(minFee)->Text,
              "本餐台有最低消费 " + _CRY + "500.00 要求,消费不足，不能结账！");
}

TEST(DiningBillCalc, TextsOfTheWindow)
{
    // One decimal is shown even for a whole rate. A full rate of 10, zero and a negative rate give
    // no label.
    EXPECT_EQ(DiningBillCalc::AllDiscountLabel(8), "全场8.0折");
    EXPECT_EQ(DiningBillCalc::AllDiscountLabel(8.5), "全场8.5折");
    EXPECT_EQ(DiningBillCalc::AllDiscountLabel(10), "");
    EXPECT_EQ(DiningBillCalc::AllDiscountLabel(-1), "");
    EXPECT_EQ(DiningBillCalc::AllDiscountLabel(0), "");

    // The main table comes first, the merged ones follow joined by a bare comma. Without merged
    // tables the second part is left out altogether, as the next check shows.
    EXPECT_EQ(DiningBillCalc::MergedTableText(
                  DiningBillCalc::TableText("M1", "Hall"),
                  {DiningBillCalc::TableText("A1", "a"), DiningBillCalc::TableText("A2", "b")}),
              "主:M1(Hall) 从:A1(a),A2(b)");
    EXPECT_EQ(DiningBillCalc::MergedTableText("M1(Hall)", {}), "主:M1(Hall)");
    EXPECT_EQ(DiningBillCalc::MoneyText(money("1234.5")), _CRY + "1,234.50");
}
