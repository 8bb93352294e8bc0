#pragma once
// The one reading of a figure a person typed, quantities and money alike:
// every box and grid cell that takes a figure reads it here, money through
// TqmCurrency::Parse, which reads typed text this way.
//
// Full-width figures, signs and points (as a Chinese input method types
// them) are the ASCII ones and blanks around are dropped; a sign may stand
// before or after a currency sign (¥, ￥ or $); "." is the decimal point; ","
// or a blank groups the whole part by thousands, and the grouping must then
// be right ("1,000", "1 000" and "12,345.5", never "12,5" or "1 00"). No
// exponent and no "nan" or "inf": what a box takes is a plain decimal both
// engines read alike.
#include <QString>
#include <optional>

namespace TqmFigureText {

// The decimal the text holds, plainly written: an optional minus, the whole
// digits ("0" when left out, as in ".5") and the decimals after a point when
// there are any ("-1234.5"). Nothing for an empty text or one that is no
// figure.
std::optional<QString> Plain(const QString& typed);
// The figure as a quantity; nothing as for Plain, and for a figure no double
// holds. "-0" is 0.
std::optional<double> Quantity(const QString& typed);

} // namespace TqmFigureText
