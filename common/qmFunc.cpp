#include "qmFunc.h"
#include "qmFigureText.h"

#include "qmException.h"
#include "qmRecent.h"

#include <QRegularExpression>
#include <QUuid>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

// ---------------------------------------------------------------------------
// Decimal rounding shared by RoundToEx, FormatFloat and the money type.

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// |value| rounded halves away from zero at 10^digit: the integer `digits`
// (decimal text without leading zeros, "0" for zero) times 10^digit.
// The value is read with 15 significant digits, the precision a double keeps
// for any decimal it was made from, so 1.005 rounds as 1.005 and not as its
// binary neighbour 1.00499999999999989...
QByteArray roundedDigits(double value, int digit)
{
    // Not a number nor infinite: no digits (the money type refuses them).
    if (!std::isfinite(value))
        return QByteArray();
    // The same text as printf's "%.14e", without its arbitrary precision path.
    char text[40];
    const std::to_chars_result written = std::to_chars(
        text, text + sizeof text - 1, std::fabs(value), std::chars_format::scientific, 14);
    if (written.ec != std::errc())
        return QByteArray();
    *written.ptr = '\0';
    char mantissa[15];
    mantissa[0] = text[0];
    std::memcpy(mantissa + 1, text + 2, 14);
    const int exponent = std::atoi(std::strchr(text, 'e') + 1);

    // mantissa[i] stands at 10^(exponent - i); keep the places down to 10^digit.
    const int keep = exponent - digit + 1;
    if (keep <= 0)
        return keep == 0 && mantissa[0] >= '5' ? QByteArray("1") : QByteArray("0");
    QByteArray kept(keep, '0');
    char* out = kept.data();
    std::memcpy(out, mantissa, size_t(qMin(keep, 15)));
    if (keep < 15 && mantissa[keep] >= '5') {
        int i = keep - 1;
        for (; i >= 0 && out[i] == '9'; --i)
            out[i] = '0';
        if (i < 0)
            kept.prepend('1');
        else
            ++out[i];
    }
    // The mantissa's first digit is never 0 but for zero itself.
    if (kept.size() > 1 && kept[0] == '0') {
        qsizetype first = 0;
        while (first < kept.size() - 1 && kept[first] == '0')
            ++first;
        kept.remove(0, first);
    }
    return kept;
}

// The rounded absolute value as plain text with exactly `decimals` decimals.
QByteArray fixedDigits(double value, int decimals)
{
    QByteArray d = roundedDigits(value, -decimals);
    if (decimals <= 0)
        return d;
    if (d.size() <= decimals)
        d.prepend(QByteArray(decimals - d.size() + 1, '0'));
    d.insert(d.size() - decimals, '.');
    return d;
}

bool isAllZero(const QByteArray& digits)
{
    for (char c : digits)
        if (c >= '1' && c <= '9')
            return false;
    return true;
}

// The text of a number given as its rounded digits (as fixedDigits gives
// them for the format's positive section), in that section; defined with
// FormatFloat.
QString formatPositiveDigits(const QString& format, const QByteArray& fixed);

} // namespace

double RoundToEx(double value, int digit)
{
    if (!std::isfinite(value))
        return value;
    // A value a binary trace off a number of the places kept (a sum of
    // quantities kept to four decimals) is that number: its 15 digits round
    // to it, and the double nearest to it is the quotient below. Any other
    // value, a half among them, goes by its digits.
    if (digit <= 0 && digit >= -8) {
        const double scale = kPowersOfTen[-digit];
        const double scaled = value * scale;
        if (std::fabs(scaled) < 1e11) {
            const double kept = std::nearbyint(scaled);
            if (std::fabs(scaled - kept) < 1e-3)
                return kept == 0 ? 0.0 : kept / scale;
        }
    }
    const QByteArray d = roundedDigits(value, digit);
    const double magnitude =
        std::strtod((d + 'e' + QByteArray::number(digit)).constData(), nullptr);
    return (value < 0 && magnitude != 0) ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------
// Typed figures

std::optional<QString> TqmFigureText::Plain(const QString& typed)
{
    QString t = typed.normalized(QString::NormalizationForm_KC);
    t.replace(QChar(0x2212), QLatin1Char('-'));
    t = t.trimmed();
    const qsizetype n = t.size();
    qsizetype i = 0;
    auto blanks = [&] {
        while (i < n && t.at(i).isSpace())
            ++i;
    };
    // A sign and a currency sign, in either order.
    bool negative = false;
    bool signed_ = false;
    bool currency = false;
    for (int k = 0; k < 2; ++k) {
        blanks();
        if (i < n && !signed_ && (t.at(i) == u'-' || t.at(i) == u'+')) {
            negative = t.at(i) == u'-';
            signed_ = true;
            ++i;
        } else if (i < n && !currency && (t.at(i) == QChar(0x00A5) || t.at(i) == u'$')) {
            currency = true;
            ++i;
        }
    }
    blanks();
    // The whole part: digits, grouped by thousands with "," or a blank.
    QStringList groups{QString()};
    QChar separator;
    while (i < n && t.at(i) != u'.') {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9') {
            groups.last().append(c);
        } else if (c == u',' || c.isSpace()) {
            const QChar kind = c == u',' ? c : QChar(u' ');
            if (!separator.isNull() && separator != kind)
                return std::nullopt;
            separator = kind;
            groups.append(QString());
        } else {
            return std::nullopt;
        }
        ++i;
    }
    if (groups.size() > 1) {
        if (groups.first().isEmpty() || groups.first().size() > 3)
            return std::nullopt;
        for (qsizetype g = 1; g < groups.size(); ++g)
            if (groups.at(g).size() != 3)
                return std::nullopt;
    }
    const QString whole = groups.join(QString());
    QString fraction;
    if (i < n) {
        ++i; // the point
        while (i < n && t.at(i) >= u'0' && t.at(i) <= u'9')
            fraction.append(t.at(i++));
        if (i < n)
            return std::nullopt;
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    QString plain = negative ? QStringLiteral("-") : QString();
    plain += whole.isEmpty() ? QStringLiteral("0") : whole;
    if (!fraction.isEmpty())
        plain += QLatin1Char('.') + fraction;
    return plain;
}

std::optional<double> TqmFigureText::Quantity(const QString& typed)
{
    const std::optional<QString> plain = Plain(typed);
    if (!plain)
        return std::nullopt;
    bool ok = false;
    const double value = plain->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value;
}

// ---------------------------------------------------------------------------
// Money

TqmCurrency TqmCurrency::FromDouble(double value)
{
    if (!std::isfinite(value))
        throw TqmException(QStringLiteral("金额无效"));
    // Every amount read from a SQLite book was stored rounded to four
    // decimals, so it lies within a rounding error of a whole count of
    // ten-thousandths: that count is the answer of the exact rounding below
    // (below 1e9 the fifteen digits it rounds reach 1e-6, and the value is
    // far from a half), without its text. Values nearer a half go the exact way.
    if (std::fabs(value) < 1e9) {
        const double scaled = value * kScale;
        const double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled - nearest) <= 0.25)
            return FromRaw(static_cast<qint64>(nearest));
    }
    const QByteArray d = roundedDigits(value, -4);
    bool ok = false;
    const qint64 raw = d.toLongLong(&ok);
    if (!ok)
        throw TqmException(QStringLiteral("金额超出范围"));
    return FromRaw(value < 0 ? -raw : raw);
}

std::optional<TqmCurrency> TqmCurrency::Parse(const QString& text)
{
    // The plain form PostgreSQL hands NUMERIC values in ("-12.3400"): an
    // optional minus, at most 13 digits and at most four decimals, read
    // without the pattern. It gives what the pattern gives.
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        const bool negative = n > 0 && text.at(0) == u'-';
        if (negative)
            ++i;
        qint64 whole = 0;
        int wholeDigits = 0;
        for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9' && wholeDigits < 14; ++i) {
            whole = whole * 10 + (text.at(i).unicode() - u'0');
            ++wholeDigits;
        }
        qint64 decimals = 0;
        int decimalDigits = 0;
        bool plain = wholeDigits > 0 && wholeDigits <= 13;
        if (plain && i < n && text.at(i) == u'.') {
            for (++i; i < n && text.at(i) >= u'0' && text.at(i) <= u'9' && decimalDigits < 5; ++i) {
                decimals = decimals * 10 + (text.at(i).unicode() - u'0');
                ++decimalDigits;
            }
            plain = decimalDigits <= 4;
        }
        if (plain && i == n) {
            for (int d = decimalDigits; d < 4; ++d)
                decimals *= 10;
            const qint64 raw = whole * kScale + decimals;
            return FromRaw(negative ? -raw : raw);
        }
    }
    // Typed text: read as every figure a person types is read.
    const std::optional<QString> plain = TqmFigureText::Plain(text);
    if (!plain)
        return std::nullopt;
    const bool negative = plain->startsWith(u'-');
    const qsizetype point = plain->indexOf(u'.');
    const QString whole = plain->mid(negative ? 1 : 0, point < 0 ? -1 : point - (negative ? 1 : 0));
    const QString fraction = point < 0 ? QString() : plain->mid(point + 1);
    // Exact on the digits, with or without a whole part: four decimals are
    // kept and the fifth rounds halves away from zero. An amount beyond the
    // 64-bit count of ten-thousandths is refused, never wrapped round.
    const auto outOfRange = [&] {
        throw TqmException(QStringLiteral("金额超出范围：%1").arg(text.trimmed()));
    };
    qint64 raw = 0;
    for (const QChar d : whole)
        if (__builtin_mul_overflow(raw, qint64(10), &raw) ||
            __builtin_add_overflow(raw, qint64(d.digitValue()), &raw))
            outOfRange();
    const qint64 decimals = QString(fraction + QStringLiteral("0000")).left(4).toLongLong();
    if (__builtin_mul_overflow(raw, kScale, &raw) || __builtin_add_overflow(raw, decimals, &raw))
        outOfRange();
    if (fraction.size() > 4 && fraction.at(4) >= u'5' && __builtin_add_overflow(raw, 1, &raw))
        outOfRange();
    return FromRaw(negative ? -raw : raw);
}

QString TqmCurrency::ToString() const
{
    const qint64 a = m_raw < 0 ? -m_raw : m_raw;
    QString s = QString::number(a / kScale);
    QString fraction = QString::number(a % kScale).rightJustified(4, '0');
    while (fraction.endsWith('0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        s += "." + fraction;
    return m_raw < 0 ? "-" + s : s;
}

QString TqmCurrency::Format(const QString& symbol) const
{
    // "#,##0.00" from the ten-thousandths themselves: every money cell of a
    // list comes through here. The general formatter rounds the fifteen
    // digits it prints of the value half up, which below 1e14 raw are the
    // exact count of ten-thousandths, so both give the same text; beyond,
    // the general one decides.
    const QString format = QStringLiteral("#,##0.00");
    constexpr qint64 kExact = 100'000'000'000'000;
    if (m_raw <= -kExact || m_raw >= kExact)
        return symbol + FormatFloat(format, ToDouble());
    const qint64 cents = ((m_raw < 0 ? -m_raw : m_raw) + 50) / 100;
    QByteArray fixed = QByteArray::number(cents).rightJustified(3, '0');
    fixed.insert(fixed.size() - 2, '.');
    // A value that rounds to zero has no sign.
    const bool minus = m_raw < 0 && cents != 0;
    return symbol + (minus ? QStringLiteral("-") : QString()) + formatPositiveDigits(format, fixed);
}

TqmCurrency TqmCurrency::RoundTo(int digit) const
{
    if (digit <= -4)
        return *this;
    qint64 unit = 1;
    for (int i = -4; i < digit; ++i)
        unit *= 10;
    const qint64 a = m_raw < 0 ? -m_raw : m_raw;
    const qint64 r = (a + unit / 2) / unit * unit;
    return FromRaw(m_raw < 0 ? -r : r);
}

TqmCurrency TqmCurrency::operator*(double factor) const
{
    return FromDouble(ToDouble() * factor);
}

TqmCurrency TqmCurrency::operator/(double divisor) const
{
    if (divisor == 0)
        throw TqmException(QStringLiteral("除数不能为0"));
    return FromDouble(ToDouble() / divisor);
}

// ---------------------------------------------------------------------------
// Field types

const QList<TqmValueType>& ValueTypes()
{
    static const QList<TqmValueType> types = {
        {TqmFieldType::String, QStringLiteral("String")},
        {TqmFieldType::WideString, QStringLiteral("WideString")},
        {TqmFieldType::Integer, QStringLiteral("Integer")},
        {TqmFieldType::Largeint, QStringLiteral("Largeint")},
        {TqmFieldType::Boolean, QStringLiteral("Boolean")},
        {TqmFieldType::Float, QStringLiteral("Float")},
        {TqmFieldType::Currency, QStringLiteral("Currency")},
        {TqmFieldType::FMTBcd, QStringLiteral("FMTBcd")},
        {TqmFieldType::Word, QStringLiteral("Word")},
        {TqmFieldType::DateTime, QStringLiteral("DateTime")},
        {TqmFieldType::Date, QStringLiteral("Date")},
        {TqmFieldType::Time, QStringLiteral("Time")},
    };
    return types;
}

const TqmValueType* GetValueTypeByName(const QString& name)
{
    for (const TqmValueType& t : ValueTypes())
        if (t.Name == name)
            return &t;
    return nullptr;
}

TqmGridValueKind TqmValueType::GetTcxValueTypeClass() const
{
    switch (DataType) {
    case TqmFieldType::String:
        return TqmGridValueKind::String;
    case TqmFieldType::Integer:
        return TqmGridValueKind::Integer;
    case TqmFieldType::Word:
        return TqmGridValueKind::Word;
    case TqmFieldType::Boolean:
        return TqmGridValueKind::Boolean;
    case TqmFieldType::Float:
        return TqmGridValueKind::Float;
    case TqmFieldType::Currency:
    case TqmFieldType::BCD:
        return TqmGridValueKind::Currency;
    case TqmFieldType::Date:
    case TqmFieldType::Time:
    case TqmFieldType::DateTime:
        return TqmGridValueKind::DateTime;
    case TqmFieldType::WideString:
        return TqmGridValueKind::WideString;
    case TqmFieldType::Largeint:
        return TqmGridValueKind::LargeInt;
    case TqmFieldType::FMTBcd:
        return TqmGridValueKind::FMTBcd;
    case TqmFieldType::Blob:
    case TqmFieldType::Unknown:
        break;
    }
    return TqmGridValueKind::Variant;
}

// ---------------------------------------------------------------------------
// Database values

bool VarIsNullEmpty(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

QString VarToString(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return DateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return DateText(v.toDate());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        break;
    }
    if (v.typeId() == qMetaTypeId<TqmCurrency>())
        return v.value<TqmCurrency>().ToString();
    return v.toString();
}

bool VarToBoolean(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0 || s.isEmpty())
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? d != 0 : true;
    }
    return v.toBool();
}

int VarToInt(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return 0;
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok)
        return i;
    const double d = VarToDouble(v);
    return static_cast<int>(std::llround(d));
}

double VarToDouble(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return 0;
    if (v.typeId() == qMetaTypeId<TqmCurrency>())
        return v.value<TqmCurrency>().ToDouble();
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? d : 0;
    }
    return v.toDouble();
}

TqmCurrency VarToCurrency(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<TqmCurrency>())
        return v.value<TqmCurrency>();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return TqmCurrency();
        // Exact from the text: NUMERIC values arrive from PostgreSQL as text.
        if (auto c = TqmCurrency::Parse(s))
            return *c;
        return TqmCurrency();
    }
    return TqmCurrency::FromDouble(VarToDouble(v));
}

QVariant VarToFieldType(const QVariant& v, TqmFieldType type)
{
    if (VarIsNullEmpty(v) || v.typeId() != QMetaType::QString)
        return v;
    const QString s = v.toString().trimmed();
    bool ok = true;
    QVariant result;
    switch (type) {
    case TqmFieldType::Integer:
    case TqmFieldType::Word:
    case TqmFieldType::Largeint:
        result = s.toLongLong(&ok);
        if (ok && type != TqmFieldType::Largeint)
            result = result.toInt(&ok);
        break;
    case TqmFieldType::Float:
        result = QString(s).remove(u',').toDouble(&ok);
        break;
    case TqmFieldType::Currency:
    case TqmFieldType::BCD:
    case TqmFieldType::FMTBcd:
        if (const auto money = TqmCurrency::Parse(s))
            result = QVariant::fromValue(*money);
        else
            ok = false;
        break;
    case TqmFieldType::Boolean:
        return VarToBoolean(v) ? 1 : 0;
    case TqmFieldType::DateTime:
        return VarToDateTime1(s);
    case TqmFieldType::Date:
        return VarToDateTime1(s).date();
    default:
        return v;
    }
    if (!ok)
        throw TqmException(QStringLiteral("\"%1\" 不是有效的数值").arg(s));
    return result;
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool IsZeroDateTime(const QDateTime& d)
{
    return !d.isValid() || d == ZeroDateTime();
}

namespace {

// Reads 1 to maxDigits ASCII digits at pos; false when there is none.
bool readDigits(QStringView t, qsizetype& pos, int maxDigits, int& value)
{
    value = 0;
    int n = 0;
    while (n < maxDigits && pos < t.size() && t[pos] >= u'0' && t[pos] <= u'9') {
        value = value * 10 + (t[pos].unicode() - u'0');
        ++pos;
        ++n;
    }
    return n > 0;
}

bool readChar(QStringView t, qsizetype& pos, char16_t c)
{
    if (pos >= t.size() || t[pos] != c)
        return false;
    ++pos;
    return true;
}

// yyyy-M-d with an optional time H:m[:s[.zzz]] ("T" or a blank between; the
// fraction's digits past the third are dropped). Read by hand: every date of
// every row a list reads comes through here.
std::optional<QDateTime> parseDateTimeText(const QString& text, bool requireDateOnly)
{
    const QStringView t = QStringView(text).trimmed();
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    if (!readDigits(t, pos, 4, year) || pos != 4 || !readChar(t, pos, u'-') ||
        !readDigits(t, pos, 2, month) || !readChar(t, pos, u'-') || !readDigits(t, pos, 2, day))
        return std::nullopt;
    QTime time(0, 0);
    if (pos < t.size()) {
        if (requireDateOnly || (t[pos] != u' ' && t[pos] != u'T'))
            return std::nullopt;
        ++pos;
        int hour = 0, minute = 0, second = 0, ms = 0;
        if (!readDigits(t, pos, 2, hour) || !readChar(t, pos, u':') ||
            !readDigits(t, pos, 2, minute))
            return std::nullopt;
        if (readChar(t, pos, u':')) {
            if (!readDigits(t, pos, 2, second))
                return std::nullopt;
            if (readChar(t, pos, u'.')) {
                const qsizetype start = pos;
                if (!readDigits(t, pos, 3, ms))
                    return std::nullopt;
                for (qsizetype i = pos - start; i < 3; ++i)
                    ms *= 10; // ".5" is half a second
                int rest = 0;
                while (readDigits(t, pos, 1, rest)) {
                }
            }
        }
        if (pos != t.size())
            return std::nullopt;
        time = QTime(hour, minute, second, ms);
        if (!time.isValid())
            return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

} // namespace

QDateTime VarToDateTime1(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return ZeroDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    default:
        break;
    }
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return ZeroDateTime();
    if (auto d = parseDateTimeText(s, false))
        return *d;
    throw TqmException(QStringLiteral("\"%1\" 不是有效的日期时间").arg(s));
}

// ---------------------------------------------------------------------------
// Texts to values

QDateTime StringToDate(const QString& s)
{
    if (auto d = parseDateTimeText(s, true))
        return *d;
    throw TqmException(QStringLiteral("\"%1\" 不是有效的日期").arg(s));
}

QDateTime StringToDateTime(const QString& s)
{
    if (auto d = parseDateTimeText(s, false))
        return *d;
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

bool TryStringToInteger(const QString& s, int* value)
{
    const QString t = s.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith('$'))
        v = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

int StringToInteger(const QString& s)
{
    int value = 0;
    return TryStringToInteger(s, &value) ? value : 0;
}

double StringToDouble(const QString& s)
{
    QString t = s.trimmed();
    t.remove(',');
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok ? d : 0;
}

// ---------------------------------------------------------------------------
// Tests

bool IsEmpty(const QString& s)
{
    return s.isEmpty();
}

bool IsFKEmpty(const QString& s)
{
    return s.isEmpty() || s == QStringLiteral("_NULL");
}

bool IsNumber(const QString& s)
{
    if (s.isEmpty() || s.startsWith('.') || s.endsWith('.'))
        return false;
    int points = 0;
    for (QChar c : s) {
        if (c == '.') {
            if (++points > 1)
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool CompareByteArrays(const QByteArray& a, const QByteArray& b)
{
    return a == b;
}

QString ByteAToHexStr(const QByteArray& bytes)
{
    QString s;
    s.reserve(bytes.size() * 3);
    for (char c : bytes)
        s += QStringLiteral("%1,").arg(static_cast<quint8>(c), 2, 16, QChar('0')).toUpper();
    return s;
}

// ---------------------------------------------------------------------------
// Numbers

bool FloatGT(double a, double b)
{
    return a > b + kFloatTolerance;
}

bool FloatLT(double a, double b)
{
    return a + kFloatTolerance < b;
}

bool FloatEQ(double a, double b)
{
    return std::fabs(a - b) < kFloatTolerance;
}

int MaxI(int a, int b)
{
    return a > b ? a : b;
}
int MinI(int a, int b)
{
    return a < b ? a : b;
}
quint32 MaxD(quint32 a, quint32 b)
{
    return a > b ? a : b;
}
quint32 MinD(quint32 a, quint32 b)
{
    return a < b ? a : b;
}

namespace {

struct NumberSection {
    QString prefix;
    QString suffix;
    int minIntDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool hasDigits = false;
};

bool isPlace(QChar c)
{
    return c == '0' || c == '#' || c == '.' || c == ',';
}

NumberSection parseSection(const QString& f)
{
    NumberSection s;
    int first = 0;
    while (first < f.size() && !isPlace(f[first]))
        ++first;
    int last = f.size() - 1;
    while (last >= first && !isPlace(f[last]))
        --last;
    s.prefix = f.left(first);
    s.hasDigits = first < f.size();
    s.suffix = f.mid(last + 1);
    bool inFraction = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = f[i];
        if (c == '.') {
            inFraction = true;
        } else if (c == ',') {
            if (!inFraction)
                s.thousands = true;
        } else if (c == '0' || c == '#') {
            if (inFraction) {
                ++s.maxDecimals;
                if (c == '0')
                    s.minDecimals = s.maxDecimals;
            } else if (c == '0') {
                ++s.minIntDigits;
            }
        }
    }
    return s;
}

// The section applied to the rounded digits of the value's magnitude (as
// fixedDigits gives them for the section's decimals).
QString applySectionDigits(const NumberSection& s, const QByteArray& fixed)
{
    if (!s.hasDigits)
        return s.prefix;
    const int point = fixed.indexOf('.');
    const int wholeLength = point < 0 ? int(fixed.size()) : point;
    int fractionLength = point < 0 ? 0 : int(fixed.size()) - point - 1;
    while (fractionLength > s.minDecimals && fixed[point + fractionLength] == '0')
        --fractionLength;
    // The whole part without a lone "0" where no digit is asked for, padded
    // to the digits asked for.
    const bool bareZero = wholeLength == 1 && fixed[0] == '0' && s.minIntDigits == 0;
    const int digits = bareZero ? 0 : wholeLength;
    const int padding = qMax(0, s.minIntDigits - digits);
    const int shown = digits + padding;
    QString text;
    text.reserve(s.prefix.size() + shown + shown / 3 + fractionLength + 2 + s.suffix.size());
    text += s.prefix;
    for (int i = 0; i < shown; ++i) {
        if (s.thousands && i > 0 && (shown - i) % 3 == 0)
            text += QLatin1Char(',');
        text += QLatin1Char(i < padding ? '0' : fixed[i - padding]);
    }
    if (fractionLength > 0) {
        text += QLatin1Char('.');
        text += QLatin1StringView(fixed.constData() + point + 1, fractionLength);
    } else if (shown == 0) {
        text += QLatin1Char('0');
    }
    text += s.suffix;
    return text;
}

QString applySection(const NumberSection& s, double magnitude)
{
    return applySectionDigits(s,
                              s.hasDigits ? fixedDigits(magnitude, s.maxDecimals) : QByteArray());
}

// A format's sections: positive, negative, zero, as their texts say.
struct NumberFormat {
    NumberSection positive;
    NumberSection negative;
    NumberSection zero;
    bool hasNegative = false;
    bool hasZero = false;
};

// A window formats thousands of cells with a handful of formats: each is
// read once per thread and kept among the last few used, the latest first (a
// look-up by hash costs more than comparing a few short texts).
const NumberFormat& numberFormat(const QString& format)
{
    thread_local TqmRecent<QString, NumberFormat, 8> kept;
    return kept.Get(format, [](const QString& text) {
        const QStringList sections = text.split(';');
        NumberFormat f;
        f.positive = parseSection(sections.value(0));
        f.hasNegative = sections.size() > 1 && !sections[1].isEmpty();
        if (f.hasNegative)
            f.negative = parseSection(sections[1]);
        f.hasZero = sections.size() > 2 && !sections[2].isEmpty();
        if (f.hasZero)
            f.zero = parseSection(sections[2]);
        return f;
    });
}

QString formatPositiveDigits(const QString& format, const QByteArray& fixed)
{
    return applySectionDigits(numberFormat(format).positive, fixed);
}

} // namespace

QString FormatFloat(const QString& format, double value)
{
    // Not a number nor infinite (a ratio over nothing): an empty cell.
    if (!std::isfinite(value))
        return QString();
    const NumberFormat& f = numberFormat(format);
    // The positive section's rounding: what the reader sees, and whether it
    // is zero to the reader.
    const QByteArray fixed = fixedDigits(value, f.positive.maxDecimals);
    const bool zero = isAllZero(fixed);
    if (zero && f.hasZero)
        return applySection(f.zero, 0);
    if (value < 0 && !zero) {
        if (f.hasNegative)
            return applySection(f.negative, -value);
        return QLatin1Char('-') + applySectionDigits(f.positive, fixed);
    }
    return applySectionDigits(f.positive, fixed);
}

// ---------------------------------------------------------------------------
// Colours

quint32 ColorToAlphaColor(quint32 color)
{
    const quint32 r = color & 0xFF;
    const quint32 g = (color >> 8) & 0xFF;
    const quint32 b = (color >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

quint32 AlphaColorToColor(quint32 alphaColor)
{
    const quint32 r = (alphaColor >> 16) & 0xFF;
    const quint32 g = (alphaColor >> 8) & 0xFF;
    const quint32 b = alphaColor & 0xFF;
    return (b << 16) | (g << 8) | r;
}

quint32 HexToAlphaColor(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    if (!re.match(s).hasMatch())
        return 0;
    return s.toUInt(nullptr, 16);
}

// ---------------------------------------------------------------------------
// Dates

QString GetDayOfTheWeekName(const QDate& d)
{
    static const QStringList names = {QStringLiteral("星期一"), QStringLiteral("星期二"),
                                      QStringLiteral("星期三"), QStringLiteral("星期四"),
                                      QStringLiteral("星期五"), QStringLiteral("星期六"),
                                      QStringLiteral("星期日")};
    const int day = d.dayOfWeek();
    return day >= 1 && day <= 7 ? names[day - 1] : QString();
}

namespace {

// Writes n as `width` digits at out.
void putDigits(char16_t* out, int n, int width)
{
    for (int i = width - 1; i >= 0; --i, n /= 10)
        out[i] = char16_t(u'0' + n % 10);
}

// "yyyy-MM-dd" of a valid date of the years 1 to 9999 at out (10 characters).
void putDate(char16_t* out, const QDate& d)
{
    putDigits(out, d.year(), 4);
    out[4] = u'-';
    putDigits(out + 5, d.month(), 2);
    out[7] = u'-';
    putDigits(out + 8, d.day(), 2);
}

bool plainYear(const QDate& d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

} // namespace

QString DateText(const QDate& d)
{
    if (!plainYear(d))
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    QString text(10, Qt::Uninitialized);
    putDate(reinterpret_cast<char16_t*>(text.data()), d);
    return text;
}

QString DateTimeText(const QDateTime& d)
{
    const QDate day = d.date();
    const QTime time = d.time();
    if (!d.isValid() || !plainYear(day) || !time.isValid())
        return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString text(19, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    putDate(out, day);
    out[10] = u' ';
    putDigits(out + 11, time.hour(), 2);
    out[13] = u':';
    putDigits(out + 14, time.minute(), 2);
    out[16] = u':';
    putDigits(out + 17, time.second(), 2);
    return text;
}

// ---------------------------------------------------------------------------
// Codes, SQL fragments and lists

QString GetStringNextCode(const QString& code)
{
    int start = code.size();
    while (start > 0 && code[start - 1] >= '0' && code[start - 1] <= '9')
        --start;
    const QString run = code.mid(start);
    if (run.isEmpty())
        return code + "1";
    bool ok = false;
    const qint64 n = run.toLongLong(&ok);
    if (!ok || n == std::numeric_limits<qint64>::max())
        return code + "1";
    return code.left(start) + QString::number(n + 1).rightJustified(run.size(), '0');
}

QString SqlRecycleNameReplace(const QString& sql)
{
    // Most statements mark nothing: no pattern run over their text.
    if (!sql.contains(QLatin1Char('{')))
        return sql;
    static const QRegularExpression re(QStringLiteral(R"(\{(\w+)\.(\w+)\})"));
    QString replacement = QStringLiteral(R"((Case \1.IsDelete When 0 then \1.\2 else \1.\2 ||  )") +
                          QuotedSqlString(QStringLiteral("[已删除到回收站]")) +
                          QStringLiteral(" end )");
    QString result = sql;
    return result.replace(re, replacement);
}

QString QuotedSqlString(const QString& s)
{
    QString inner = s;
    inner.replace('\'', QStringLiteral("''"));
    return '\'' + inner + '\'';
}

QString SqlLikeContains(const QString& s)
{
    QString escaped;
    escaped.reserve(s.size() + 2);
    for (const QChar c : s) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return '%' + escaped + '%';
}

QString GetQuotedString(const QString& s)
{
    QStringList parts = s.split(',');
    for (QString& p : parts)
        p = QuotedSqlString(p);
    return parts.join(',');
}

QString QuotedStrings(const QStringList& list)
{
    QStringList values;
    values.reserve(list.size());
    for (const QString& item : list) {
        const int eq = item.indexOf('=');
        values.append(QuotedSqlString(eq < 0 ? QString() : item.mid(eq + 1)));
    }
    return values.join(',');
}

QStringList SplitString(const QString& s, const QString& pattern)
{
    if (s.isEmpty())
        return {};
    return s.split(QRegularExpression(pattern));
}

QString ExtractPathBacklash(const QString& path)
{
    if (path.endsWith('/') || path.endsWith('\\'))
        return path;
    return path + '/';
}

QString GetGUID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString GetKub20150525()
{
    return QStringLiteral("GetKub20150524");
}
