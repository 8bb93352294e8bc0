/*
 * Does the arithmetic of settling a bill: rates the lines, totals them, spreads what is due over
 * the tenders, splits an amount into shares and decides whether a checkout may go ahead. The
 * functions keep no state; they change the lists handed in or return new values, so a change at
 * one step means running the later ones again. Line rates come first, CalcBillAmount turns the
 * lines into a payable, CountTenders divides that payable among the pay lines, and
 * ValidateCheckout judges the outcome. Rates count in tenths: 10 is full price, 8.8 is 88 percent
 * of it.
 */
#include "DiningBillCalc.h"

#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmSettingService.h"

#include <algorithm>
#include <cmath>

namespace DiningBillCalc {

// The amounts follow discountPrice, not rate, so a rate rounded for display does not shift the
// money. The rows of a package are left alone; ApplyMemberPrice rates them itself.
void SetLineValues(TDiningBillCalcLine& line, double quantity, const TqmCurrency& price,
                   double rate, const TqmCurrency& discountPrice)
{
    line.Price = price;
    line.Discount = rate;
    line.Quantity = quantity;
    line.DiscountPrice = discountPrice;
    line.DiscountAmount = (price - discountPrice) * quantity;
    line.Amount = discountPrice * quantity;
}

void SetLineDiscount(TDiningBillCalcLine& line, double rate)
{
    line.Discount = rate;
    line.DiscountPrice = TDiningBillLineModel::DiscountPriceOf(line.Price, rate);
    line.Amount = TDiningBillLineModel::LineAmount(line.Quantity, line.Price, rate);
    // Taken as the remainder rather than computed from the rate, so Amount and DiscountAmount
    // together give price times quantity whatever rounding LineAmount did.
    line.DiscountAmount = line.Price * line.Quantity - line.Amount;
    if (line.IsPackage) {
        for (TBillAssembleRow& a : line.Assembles) {
            a.Discount = rate;
            a.Amount = TDiningBillLineModel::LineAmount(a.Quantity, a.Price, rate);
        }
    }
}

// With keepNoDiscount, a line marked IsNoDiscount is put back to full price (10), not left at the
// rate it had.
void SetAllLinesDiscount(QList<TDiningBillCalcLine>& lines, double rate, bool keepNoDiscount)
{
    for (TDiningBillCalcLine& line : lines)
        SetLineDiscount(line, keepNoDiscount && line.IsNoDiscount ? 10.0 : rate);
}

void SetCashierLineDiscount(TDiningBillCalcLine& line, double rate)
{
    SetLineDiscount(line, rate);
    // ApplyMemberPrice skips lines with this mark, so a member chosen later does not overwrite
    // what the cashier gave.
    line.IsCashierRate = true;
}

// Marks the no-discount lines too, even those kept at 10: the cashier's decision covered the whole
// bill, and member prices then change none of it.
void SetCashierAllLinesDiscount(QList<TDiningBillCalcLine>& lines, double rate, bool keepNoDiscount)
{
    SetAllLinesDiscount(lines, rate, keepNoDiscount);
    for (TDiningBillCalcLine& line : lines)
        line.IsCashierRate = true;
}

QString RateChangeText(const QString& dish, double before, double after)
{
    const auto rate = [](double value) {
        return FloatEQ(value, 10) ? QStringLiteral("原价")
                                  : FormatFloat(QStringLiteral("0.##折"), value);
    };
    return dish + QLatin1Char(' ') + rate(before) + QStringLiteral("→") + rate(after);
}

// Replaces the rate of each line the cashier did not rate and returns a text for the changes worth
// telling. With listPriceOnly, memberPrice is not asked and the lines go back to full price, which
// also drops item discounts they came with.
QStringList ApplyMemberPrice(QList<TDiningBillCalcLine>& lines, const TMemberPriceOf& memberPrice,
                             bool listPriceOnly, bool everyChange)
{
    QStringList changes;
    for (TDiningBillCalcLine& line : lines) {
        if (line.IsCashierRate)
            continue;
        const double before = line.Discount;
        const double price = line.Price.ToDouble();
        double member = price;
        // Stays 10 for a dish priced at zero, where the division below has no meaning.
        double rate = 10;
        if (!listPriceOnly) {
            member = memberPrice(line.ProductID, price);
            // nearbyint rounds halves to even in the default rounding mode.
            if (!FloatEQ(price, 0))
                rate = std::nearbyint(member / price * 100) / 100 * 10;
        }
        // The exact member price goes in beside the rounded rate. For a price of 30 and a member
        // price of 26, the ratio 0.8667 becomes rate 8.7, yet the line is charged 26 and not the
        // 26.10 that the rate would give.
        SetLineValues(line, line.Quantity, line.Price, rate, TqmCurrency::FromDouble(member));
        if (line.IsPackage) {
            // The rows of a package get no member price of their own here; they follow the rounded
            // rate of the package line.
            for (TBillAssembleRow& a : line.Assembles) {
                a.Discount = rate;
                a.Amount = TDiningBillLineModel::LineAmount(a.Quantity, a.Price, rate);
            }
        }
        // A discount the line had that the member prices took away or
        // changed; a line at full price taking the member's price is what
        // choosing a member means.
        if ((everyChange || !FloatEQ(before, 10)) && !FloatEQ(before, rate))
            changes << RateChangeText(line.ProductNameOrig, before, rate);
    }
    return changes;
}

QString MemberPriceChangedMessage(const QStringList& changes, bool listPriceOnly,
                                  const TqmCurrency& before, const TqmCurrency& after)
{
    const QString why = listPriceOnly ? QStringLiteral("本店设置充值卡支付不享受会员价，")
                                      : QStringLiteral("按会员价，");
    return why + QStringLiteral("以下菜品的折扣已改变：") + changes.join(QStringLiteral("；")) +
           QStringLiteral("。应收由%1变为%2，请核对后再结账！")
               .arg(MoneyText(before), MoneyText(after));
}

// Discount holds only what the line rates took off; the whole-bill allowance is kept apart in
// AllDiscount. Payable is rounded once, after the allowance, and can be negative when the
// allowance exceeds the total, which ValidateCheckout refuses.
TDiningBillTotals CalcBillAmount(const QList<TDiningBillCalcLine>& lines,
                                 const TqmCurrency& allDiscount, const QString& roundMethod)
{
    TDiningBillTotals t;
    for (const TDiningBillCalcLine& line : lines) {
        t.Gross += line.Price * line.Quantity;
        t.Total += line.Amount;
        // Lines marked IsNoDiscount count in Total but not in CanDiscount.
        if (!line.IsNoDiscount)
            t.CanDiscount += line.Amount;
    }
    t.Discount = t.Gross - t.Total;
    t.AllDiscount = allDiscount;
    t.Payable = TSettingService::AmountRound(roundMethod, t.Total - allDiscount);
    return t;
}

// Proposes the payable rounded up to a whole unit of money: 45.30 gives 46, while 45.00 stays 45.
TqmCurrency DefaultPay(const TqmCurrency& payable)
{
    const qint64 raw = payable.Raw();
    const qint64 scale = TqmCurrency::kScale;
    qint64 units = raw / scale;
    if (raw % scale > 0)
        ++units;
    return TqmCurrency::FromRaw(units * scale);
}

TqmCurrency Change(const TqmCurrency& pay, const TqmCurrency& payable)
{
    // Nothing entered yet means no change, rather than the whole payable as a negative amount. An
    // entry that is too small does give a negative result.
    return pay.IsZero() ? TqmCurrency() : pay - payable;
}

// Sets the amounts of vouchers and proposed lines; typed amounts of other tenders stay as they
// are. The order decides who pays: typed non-cash tenders, vouchers, typed cash, then proposals.
// With 100 due, dishes of 60, a dish-only voucher of 80, typed cash of 30 and a proposed card
// holding 50, the voucher counts 60, the cash leaves 10 and the card pays 10. Running it again on
// the same input gives the same amounts.
void CountTenders(QList<TDiningPayLine>& lines, const TqmCurrency& payable,
                  const TqmCurrency& dishes, const TPayMethodKinds& kinds)
{
    const TqmCurrency zero;
    const auto isCash = [](const TDiningPayLine& l) {
        return l.PayMethodID == TDiningService::CashPayMethod;
    };
    // A pay method missing from kinds is treated as neither a voucher nor limited to dishes.
    const auto kindOf = [&kinds](const TDiningPayLine& l) {
        return kinds.value(l.PayMethodID,
                           TPayMethodKind{QString(), false, false, int(kinds.size())});
    };
    // What the typed tenders that give no change leave due.
    TqmCurrency due = payable;
    for (const TDiningPayLine& line : lines)
        if (!line.Proposed && !isCash(line) && !kindOf(line).IsVoucher)
            due -= line.Amount;
    // The vouchers, in the pay methods' order.
    QList<int> vouchers;
    // Positions are sorted instead of the lines themselves, so the order of the caller's list does
    // not change. Vouchers of equal rank keep their order.
    for (int r = 0; r < lines.size(); ++r)
        if (kindOf(lines[r]).IsVoucher)
            vouchers.append(r);
    std::stable_sort(vouchers.begin(), vouchers.end(),
                     [&](int a, int b) { return kindOf(lines[a]).Rank < kindOf(lines[b]).Rank; });
    TqmCurrency dishesLeft = dishes;
    for (const int r : vouchers) {
        TDiningPayLine& line = lines[r];
        const bool onlyDish = kindOf(line).IsOnlyDish;
        // Earlier tenders may have overpaid and made due negative; the clamp keeps a voucher from
        // getting a negative amount.
        TqmCurrency cap = std::max(due, zero);
        if (onlyDish)
            cap = std::min(cap, std::max(dishesLeft, zero));
        line.Proposed = false;
        // Worked out from FaceAmount each time, so a voucher cut short earlier grows back when the
        // payable rises.
        line.Amount = std::min(std::max(line.FaceAmount, zero), cap);
        due -= line.Amount;
        if (onlyDish)
            dishesLeft -= line.Amount;
    }
    // Cash handed over is counted before the window proposes anything: a
    // card chosen after it pays only what it leaves, so the card is never
    // charged what then goes back as change.
    for (const TDiningPayLine& line : lines)
        if (!line.Proposed && isCash(line))
            due -= line.Amount;
    // The window's proposals: the card first, then cash.
    for (const bool cashTurn : {false, true}) {
        for (TDiningPayLine& line : lines) {
            if (!line.Proposed || kindOf(line).IsVoucher || isCash(line) != cashTurn)
                continue;
            TqmCurrency amount = std::max(due, zero);
            // The cap is what the card holds, with a negative balance counted as zero. A proposal
            // without a cap takes all that is left.
            if (line.ProposalCap)
                amount = std::min(amount, std::max(*line.ProposalCap, zero));
            line.Amount = amount;
            due -= amount;
        }
    }
}

// Relies on the amounts CountTenders set: a voucher of 50 that covers only 30 of the bill is
// short.
QList<TDiningPayLine> ShortVouchers(const QList<TDiningPayLine>& lines,
                                    const TPayMethodKinds& kinds)
{
    QList<TDiningPayLine> shortOnes;
    for (const TDiningPayLine& line : lines)
        if (kinds.value(line.PayMethodID).IsVoucher && line.Amount < line.FaceAmount)
            shortOnes.append(line);
    return shortOnes;
}

QString ShortVoucherQuestion(const QList<TDiningPayLine>& lines, const TPayMethodKinds& kinds)
{
    QStringList told;
    for (const TDiningPayLine& line : ShortVouchers(lines, kinds)) {
        const QString name = kinds.value(line.PayMethodID).Name;
        told << QStringLiteral("“%1”面额%2，本单只抵%3")
                    .arg(name.isEmpty() ? line.PayMethodID : name, MoneyText(line.FaceAmount),
                         MoneyText(line.Amount));
    }
    // An empty text means there is nothing to ask.
    if (told.isEmpty())
        return {};
    return told.join(QStringLiteral("；")) + QStringLiteral("，余下的面额不找零。确定这样支付吗？");
}

// Only marks the card line as a proposal; its amount is set by the next CountTenders. An existing
// card line is reused, even one with a typed amount, so repeated calls do not add a second.
void ProposeCard(QList<TDiningPayLine>& lines, const TqmCurrency& balance)
{
    for (TDiningPayLine& line : lines) {
        if (line.PayMethodID == TDiningService::CardPayMethod) {
            line.Proposed = true;
            line.ProposalCap = balance;
            return;
        }
    }
    TDiningPayLine card;
    card.PayMethodID = TDiningService::CardPayMethod;
    card.Proposed = true;
    card.ProposalCap = balance;
    lines.append(card);
}

// Turns what was handed over into what is kept: 100 in cash with 12 change becomes 88. Works on
// its own copy, so the caller's lines still hold the amount handed over.
QList<TDiningPayLine> AdjustPayLines(QList<TDiningPayLine> payLines, const TqmCurrency& coins)
{
    QList<TDiningPayLine> kept;
    int cashAt = -1;
    for (TDiningPayLine& line : payLines) {
        if (line.PayMethodID == TDiningService::CashPayMethod) {
            if (coins > TqmCurrency())
                line.Amount -= coins;
            cashAt = int(kept.size());
            // Other tenders of zero are dropped, but a voucher with a face value stays even if it
            // covered nothing.
            kept.append(line);
        } else if (!line.Amount.IsZero() || line.FaceAmount > TqmCurrency()) {
            kept.append(line);
        }
    }
    // Cash of nothing beside other tenders says nothing; alone it stays (a
    // bill without pay lines is booked as paid in cash whole).
    if (cashAt >= 0 && kept.size() > 1 && kept[cashAt].Amount.IsZero())
        kept.removeAt(cashAt);
    return kept;
}

// Products of two amounts in ten-thousandths pass 64 bits.
__extension__ typedef __int128 TWideRaw;

// Splits total in proportion to parts so that the shares add up to it exactly. Parts of zero or
// less get nothing; if no part is positive, every share is zero and the total is not handed out. A
// total of 100 units over three equal parts gives 34, 33 and 33.
QList<TqmCurrency> ShareOut(const QList<TqmCurrency>& parts, const TqmCurrency& total)
{
    QList<TqmCurrency> shares(parts.size());
    TWideRaw whole = 0;
    for (const TqmCurrency& part : parts)
        whole += std::max<qint64>(part.Raw(), 0);
    if (whole == 0)
        return shares;
    // Each share rounded down, then the units left one by one to the
    // largest remainders.
    const TWideRaw sum = total.Raw();
    QList<std::pair<TWideRaw, int>> remainders;
    TWideRaw given = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const TWideRaw part = std::max<qint64>(parts[i].Raw(), 0);
        const TWideRaw exact = sum * part;
        TWideRaw share = exact / whole;
        TWideRaw rest = exact % whole;
        // Division truncates toward zero, so a negative total needs this step to round down as
        // well. For -100 over three equal parts, -33 with rest -1 becomes -34 with rest 2, and the
        // two units left then give -33, -33 and -34.
        if (rest < 0) {
            --share;
            rest += whole;
        }
        shares[i] = TqmCurrency::FromRaw(qint64(share));
        given += share;
        if (part > 0)
            remainders.append({rest, i});
    }
    // The stable sort gives the spare units to the earlier parts when remainders tie, so the same
    // input gives the same split.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (TWideRaw left = sum - given, n = 0; left > 0 && !remainders.isEmpty(); --left, ++n)
        shares[remainders[int(n % remainders.size())].second] += TqmCurrency::FromRaw(1);
    return shares;
}

// The shares add up to the total rounded to cents: 10.00 over three equal parts is 1000 cents,
// shared as 3.34, 3.33 and 3.33.
QList<TqmCurrency> ShareOutCents(const QList<TqmCurrency>& parts, const TqmCurrency& total)
{
    // Shared as a count of cents held in the units of ShareOut, then turned
    // back into money.
    constexpr qint64 cent = TqmCurrency::kScale / 100;
    QList<TqmCurrency> shares =
        ShareOut(parts, TqmCurrency::FromRaw(total.RoundTo(-2).Raw() / cent));
    for (TqmCurrency& share : shares)
        share = TqmCurrency::FromRaw(share.Raw() * cent);
    return shares;
}

// Returns the first problem found, or nullopt when the bill may be saved. The order matters:
// cancelling needs only a note and skips the money checks, while a negative payable stops every
// other status.
std::optional<TDiningCheckoutProblem> ValidateCheckout(const TDiningCheckoutState& s)
{
    using TWhere = TDiningCheckoutProblem::TWhere;
    const bool noNotes = s.Notes.trimmed().isEmpty();
    if (s.BillStatus == TDiningService::CancelStatus) {
        if (noNotes)
            return TDiningCheckoutProblem{TWhere::Notes,
                                          QStringLiteral("取消消费需在消费备注中填写取消说明!")};
        return std::nullopt;
    }
    // Allowances and discounts together may take off more than the bill
    // holds: nobody pays the guest for a meal.
    if (s.Payable < TqmCurrency())
        return TDiningCheckoutProblem{TWhere::Message, TDiningService::NegativePayableMessage()};
    if (s.BillStatus == TDiningService::SignCheckoutStatus) {
        if (s.MemberID.isEmpty() && noNotes)
            return TDiningCheckoutProblem{
                TWhere::NotesAndMember,
                QStringLiteral("挂账操作需要指定挂账会员,或在消费备注中填写挂账说明!")};
        return std::nullopt;
    }
    // A status other than the three handled here needs nothing beyond the payable not being
    // negative.
    if (s.BillStatus != TDiningService::CheckoutStatus)
        return std::nullopt;

    // Change is given only out of cash.
    if (s.IsMutilpay) {
        // Stays zero when no pay line is cash, so any change at all is then refused.
        TqmCurrency cash;
        for (const TDiningPayLine& line : s.PayLines) {
            if (line.PayMethodID == TDiningService::CashPayMethod) {
                cash = line.Amount;
                break;
            }
        }
        if (s.Coins > cash)
            return TDiningCheckoutProblem{
                TWhere::Coins,
                QStringLiteral("请重新调整支付金额! 因为找零金额大于了现金支付金额。")};
    }
    if (s.IsStoredValueCard) {
        for (const TDiningPayLine& line : s.PayLines) {
            if (line.PayMethodID == TDiningService::CardPayMethod && line.Amount > s.MemberBalance)
                return TDiningCheckoutProblem{
                    TWhere::Message, QStringLiteral("充值卡只有 %1,而你使用充值卡支付了%2, "
                                                    "可在多支付窗口用现金支付不足的余款！")
                                         .arg(MoneyText(s.MemberBalance), MoneyText(line.Amount))};
        }
    }
    TqmCurrency paid;
    if (s.IsMutilpay) {
        for (const TDiningPayLine& line : s.PayLines)
            paid += line.Amount;
    } else {
        paid = s.PayEdit;
    }
    if (s.Payable > paid) {
        if (s.IsMutilpay)
            return TDiningCheckoutProblem{
                TWhere::Coins, QStringLiteral("实付金额不足, 请用多支付方式继续支付余款!")};
        return TDiningCheckoutProblem{TWhere::PayEdit, QStringLiteral("实收款金额小于应付金额!")};
    }
    // Compared with the payable after discounts and allowance, so a large allowance can push a
    // bill below the minimum. Meeting it exactly is enough.
    if (s.IsMinFee && s.Payable < s.MinFee)
        return TDiningCheckoutProblem{
            TWhere::Message, QStringLiteral("本餐台有最低消费 %1 要求,消费不足，不能结账！")
                                 .arg(MoneyText(s.MinFee))};
    return std::nullopt;
}

// Catches a mistyped payment, such as 1000 entered for 100 on a bill of 88, which makes the change
// 912. Change of exactly 100 already asks; 99.99 returns an empty text.
QString LargeChangeQuestion(const TqmCurrency& coins)
{
    constexpr qint64 largestNote = 100 * TqmCurrency::kScale;
    if (coins.Raw() < largestNote)
        return QString();
    return QStringLiteral("找零%1，比一张最大面额的钞票（¥100）还多，请确认收款金额录入无误！"
                          "\n确定要按此金额结账吗？")
        .arg(MoneyText(coins));
}

QString MoneyText(const TqmCurrency& value)
{
    return value.Format(_CRY);
}

QString GridMoneyText(const TqmCurrency& value)
{
    // The part after the semicolon formats negative values and puts the minus sign behind the
    // currency sign.
    return FormatFloat(_CRY + QStringLiteral(",0.00;") + _CRY + QStringLiteral("-,0.00"),
                       value.ToDouble());
}

QString AllDiscountLabel(double rate)
{
    // Full price and rates outside the range give no label; the negated form turns away NaN too.
    if (!(rate > 0 && rate < 10))
        return {};
    return FormatFloat(QStringLiteral("全场#0.0折"), rate);
}

QString TableText(const QString& code, const QString& name)
{
    return code + QStringLiteral("(") + name + QStringLiteral(")");
}

QString MergedTableText(const QString& masterTable, const QStringList& subTables)
{
    QString text = QStringLiteral("主:") + masterTable;
    if (!subTables.isEmpty())
        text += QStringLiteral(" 从:") + subTables.join(QLatin1Char(','));
    return text;
}

} // namespace DiningBillCalc
