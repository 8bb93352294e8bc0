#include "DiningBillCalc.h"

#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmSettingService.h"

#include <cmath>

namespace DiningBillCalc {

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
    line.DiscountAmount = line.Price * line.Quantity - line.Amount;
    if (line.IsPackage) {
        for (TBillAssembleRow& a : line.Assembles) {
            a.Discount = rate;
            a.Amount = TDiningBillLineModel::LineAmount(a.Quantity, a.Price, rate);
        }
    }
}

void SetAllLinesDiscount(QList<TDiningBillCalcLine>& lines, double rate, bool keepNoDiscount)
{
    for (TDiningBillCalcLine& line : lines)
        SetLineDiscount(line, keepNoDiscount && line.IsNoDiscount ? 10.0 : rate);
}

void ApplyMemberPrice(QList<TDiningBillCalcLine>& lines, const TMemberPriceOf& memberPrice,
                      bool listPriceOnly)
{
    for (TDiningBillCalcLine& line : lines) {
        const double price = line.Price.ToDouble();
        double member = price;
        double rate = 10;
        if (!listPriceOnly) {
            member = memberPrice(line.ProductID, price);
            // nearbyint rounds halves to even in the default rounding mode.
            if (!FloatEQ(price, 0))
                rate = std::nearbyint(member / price * 100) / 100 * 10;
        }
        SetLineValues(line, line.Quantity, line.Price, rate, TqmCurrency::FromDouble(member));
        if (line.IsPackage) {
            for (TBillAssembleRow& a : line.Assembles) {
                a.Discount = rate;
                a.Amount = TDiningBillLineModel::LineAmount(a.Quantity, a.Price, rate);
            }
        }
    }
}

TDiningBillTotals CalcBillAmount(const QList<TDiningBillCalcLine>& lines,
                                 const TqmCurrency& allDiscount, const QString& roundMethod)
{
    TDiningBillTotals t;
    for (const TDiningBillCalcLine& line : lines) {
        t.Gross += line.Price * line.Quantity;
        t.Total += line.Amount;
        if (!line.IsNoDiscount)
            t.CanDiscount += line.Amount;
    }
    t.Discount = t.Gross - t.Total;
    t.AllDiscount = allDiscount;
    t.Payable = TSettingService::AmountRound(roundMethod, t.Total - allDiscount);
    return t;
}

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
    return pay.IsZero() ? TqmCurrency() : pay - payable;
}

QList<TDiningPayLine> AdjustPayLines(QList<TDiningPayLine> payLines, const TqmCurrency& coins)
{
    QList<TDiningPayLine> kept;
    for (TDiningPayLine& line : payLines) {
        if (line.PayMethodID == TDiningService::CashPayMethod) {
            if (coins > TqmCurrency())
                line.Amount -= coins;
            kept.append(line);
        } else if (!line.Amount.IsZero()) {
            kept.append(line);
        }
    }
    return kept;
}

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
    if (s.BillStatus != TDiningService::CheckoutStatus)
        return std::nullopt;

    // Change is given only out of cash.
    if (s.IsMutilpay) {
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
    if (s.IsMinFee && s.Payable < s.MinFee)
        return TDiningCheckoutProblem{
            TWhere::Message, QStringLiteral("本餐台有最低消费 %1 要求,消费不足，不能结账！")
                                 .arg(MoneyText(s.MinFee))};
    return std::nullopt;
}

QString MoneyText(const TqmCurrency& value)
{
    return value.Format(_CRY);
}

QString GridMoneyText(const TqmCurrency& value)
{
    return FormatFloat(_CRY + QStringLiteral(",0.00;") + _CRY + QStringLiteral("-,0.00"),
                       value.ToDouble());
}

QString AllDiscountLabel(double rate)
{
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
