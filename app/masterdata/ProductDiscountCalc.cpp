/*
 * Holds the discount arithmetic and the texts for rates, without any state of its own. Rates run
 * to 10.0, the full price. GridRateText and ReadGridRate form a pair, since the rank grid keeps
 * its rates as text.
 */
#include "ProductDiscountCalc.h"

#include "qmFigureText.h"
#include "qmFunc.h"

#include <algorithm>
#include <cmath>

namespace ProductDiscountCalc {

namespace {

// The tolerance lets a 10.0 that carries a floating-point error still count as no discount.
bool isFull(double rate)
{
    return std::fabs(rate - 10.0) < 1e-9;
}

} // namespace

double StoreRate(bool isAllDiscount, double allDiscount)
{
    return isAllDiscount && !isFull(allDiscount) ? allDiscount : 10.0;
}

// The dish's own rate counts only when it is lower: with a store rate of 9.0, 8.0 gives 8.0 but
// 9.5 gives 9.0.
double NonMemberRate(double storeRate, bool isDiscount, double discount)
{
    return isDiscount && discount < storeRate ? discount : storeRate;
}

double RateOfPrice(const TqmCurrency& discountPrice, const TqmCurrency& price)
{
    // A dish priced at zero would otherwise divide by zero.
    if (price.IsZero())
        return 10.0;
    return RoundToEx(discountPrice.ToDouble() / price.ToDouble() * 10.0, -4);
}

double RankRate(const QString& type, double storeRate, double rankRate, double ownRate,
                const TqmCurrency& discountPrice, const TqmCurrency& price)
{
    if (type == TypePrice)
        return RateOfPrice(discountPrice, price);
    // An own rate replaces the store and rank rates even when it is higher; zero or less means
    // full price.
    if (type == TypeRate)
        return ownRate <= 0 ? 10.0 : ownRate;
    return std::min(storeRate, rankRate);
}

TqmCurrency PriceAtRate(const TqmCurrency& price, double rate)
{
    return (price * (rate / 10.0)).RoundTo(-2);
}

QString GridRateText(double rate)
{
    // This text must stay identical to the one ReadGridRate compares with.
    if (isFull(rate))
        return QStringLiteral("(无折扣)10.0");
    return QString::number(RoundToEx(rate, -1), 'f', 1);
}

double ReadGridRate(const QString& text)
{
    const QString t = text.trimmed();
    if (t == u"(无折扣)10.0")
        return 10.0;
    if (t.isEmpty() || t == u"未")
        return 0.0;
    // Unreadable text gives 0.0, like an unset cell.
    return TqmFigureText::Quantity(t).value_or(0.0);
}

QString LabelRateText(double rate)
{
    if (isFull(rate))
        return QStringLiteral("10.0(无折扣)");
    return QString::number(RoundToEx(rate, -1), 'f', 1) + QStringLiteral("折");
}

QString TypeName(const QString& type)
{
    if (type == TypeRate)
        return QStringLiteral("按折扣率指定");
    if (type == TypePrice)
        return QStringLiteral("按折扣价指定");
    return QStringLiteral("未设置");
}

// Checks only the fields that are open, the price first; an empty result means the entry is
// accepted.
QString CheckItem(bool priceOpen, const TqmCurrency& discountPrice, const TqmCurrency& price,
                  bool rateOpen, double rate)
{
    if (priceOpen && (discountPrice < TqmCurrency() || discountPrice > price))
        return QStringLiteral("        金额需大于 0，小于原价 ") + price.Format() +
               QStringLiteral("！    ");
    if (rateOpen && (rate < 0 || rate > 10))
        return QStringLiteral("        折扣额需大于 0，小于 10.0！    ");
    return QString();
}

QString CheckQuickRate(double rate)
{
    if (rate < 0.1 - 1e-9 || rate >= 10.0 - 1e-9)
        return QStringLiteral("折扣率必须是0.1~9.9之间的值!");
    return QString();
}

} // namespace ProductDiscountCalc
