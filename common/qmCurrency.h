#pragma once
// TqmCurrency: money as a fixed-point value with four decimals, held as a
// count of ten-thousandths in 64 bits. Additions and subtractions are exact;
// products and quotients are rounded to the nearest ten-thousandth, halves
// away from zero, on the decimal value (so 0.0005 x 0.5 gives 0.0003).
#include <QMetaType>
#include <QString>
#include <compare>
#include <optional>

class TqmCurrency {
public:
    static constexpr qint64 kScale = 10000;

    constexpr TqmCurrency() = default;
    static constexpr TqmCurrency FromRaw(qint64 tenThousandths)
    {
        TqmCurrency c;
        c.m_raw = tenThousandths;
        return c;
    }
    // The nearest ten-thousandth of a double, halves away from zero.
    static TqmCurrency FromDouble(double value);
    // A money text, read as every typed figure is (qmFigureText.h): a sign
    // and a currency sign, digits grouped by thousands with "," or a blank
    // where grouped at all, a "." decimal point, full-width figures as
    // ASCII; the whole part may be left out (".5"). More than four decimals
    // are rounded. Nothing for bad text ("12,5" included); an amount beyond
    // the range of the type raises TqmException "金额超出范围：<text>".
    static std::optional<TqmCurrency> Parse(const QString& text);
    // The largest amount a person may type or a window write, either sign:
    // far beyond any restaurant's, and within what the book's money columns
    // and the totals of a document or a member's card hold.
    static constexpr TqmCurrency MaxTyped() { return FromRaw(99999999999900); } // 9,999,999,999.99

    constexpr qint64 Raw() const { return m_raw; }
    double ToDouble() const { return static_cast<double>(m_raw) / kScale; }
    constexpr bool IsZero() const { return m_raw == 0; }

    // Plain decimal text with the decimals that matter ("12.3", "-0.0001", "5").
    QString ToString() const;
    // The display form: the currency symbol and the value as "#,##0.00",
    // for example "¥1,234.50" and "¥-3.00".
    QString Format(const QString& symbol = QStringLiteral("¥")) const;

    // Rounded at the power of ten given by digit, halves away from zero:
    // RoundTo(-2) keeps cents, RoundTo(0) whole units, RoundTo(1) tens.
    TqmCurrency RoundTo(int digit) const;

    constexpr TqmCurrency operator-() const { return FromRaw(-m_raw); }
    constexpr TqmCurrency operator+(TqmCurrency o) const { return FromRaw(m_raw + o.m_raw); }
    constexpr TqmCurrency operator-(TqmCurrency o) const { return FromRaw(m_raw - o.m_raw); }
    TqmCurrency& operator+=(TqmCurrency o)
    {
        m_raw += o.m_raw;
        return *this;
    }
    TqmCurrency& operator-=(TqmCurrency o)
    {
        m_raw -= o.m_raw;
        return *this;
    }
    // Price times quantity, or an amount times a rate.
    TqmCurrency operator*(double factor) const;
    // A zero divisor is an error (TqmException), never an infinite amount.
    TqmCurrency operator/(double divisor) const;

    constexpr auto operator<=>(const TqmCurrency&) const = default;

private:
    qint64 m_raw = 0;
};

inline TqmCurrency operator*(double factor, TqmCurrency c)
{
    return c * factor;
}

Q_DECLARE_METATYPE(TqmCurrency)
