#pragma once
// The arithmetic of the dish discount windows, apart from any widget: which
// rate a guest pays, the price after it, and how rates are shown and read
// back. Rates run from 0 to 10, where 10 is the full price.
//
// A dish sold at a price of 0 (a market-price dish) has no rate that a fixed
// price could be measured against: its rate shows 10.0 and nothing divides
// by its price.
#include "qmCurrency.h"

#include <QString>

namespace ProductDiscountCalc {

// The kinds of a rank's own setting.
inline const QString TypeNone = QStringLiteral("N");
inline const QString TypeRate = QStringLiteral("D");
inline const QString TypePrice = QStringLiteral("P");

// The store-wide rate: its setting when switched on and not 10, else 10.
double StoreRate(bool isAllDiscount, double allDiscount);
// What a guest who is no member pays: the dish's own rate when it has one
// below the store-wide rate, else the store-wide rate.
double NonMemberRate(double storeRate, bool isDiscount, double discount);
// The rate a member of the rank pays: without a setting of its own the lower
// of the store-wide and the rank's rate; by rate its own rate (0 or below
// counts as 10); by price the price over the dish's price.
double RankRate(const QString& type, double storeRate, double rankRate, double ownRate,
                const TqmCurrency& discountPrice, const TqmCurrency& price);
// The rate a fixed price gives on the dish's price; 10 for a price of 0.
double RateOfPrice(const TqmCurrency& discountPrice, const TqmCurrency& price);
// The price at the rate.
TqmCurrency PriceAtRate(const TqmCurrency& price, double rate);
// A rate in the grid: "0.0", and exactly 10 as "(无折扣)10.0".
QString GridRateText(double rate);
// A grid cell read back: 10 for "(无折扣)10.0", 0 for "未" or nothing, else
// the number.
double ReadGridRate(const QString& text);
// A rate in a label: "#0.0折", and exactly 10 as "10.0(无折扣)".
QString LabelRateText(double rate);
// The name of a kind of setting: "未设置", "按折扣率指定", "按折扣价指定".
QString TypeName(const QString& type);

// The checks of the rank dialog; empty when the values pass. A price is
// checked while its box is open, then a rate.
QString CheckItem(bool priceOpen, const TqmCurrency& discountPrice, const TqmCurrency& price,
                  bool rateOpen, double rate);
// The check of a category's quick rate.
QString CheckQuickRate(double rate);

} // namespace ProductDiscountCalc
