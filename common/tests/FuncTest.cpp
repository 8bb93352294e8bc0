/*
 * Pins down the free helper functions for codes, rounding, number and date texts, SQL fragments,
 * database values and colours. Most tests walk a table of inputs with their expected results, so a
 * new edge case is usually one more row. The tests pass no data to each other, but two touch state
 * that outlives a call: one switches the default locale and puts it back, and the FormatFloat
 * table runs twice to reach the kept formats. Rounding is tested by fixed rows and by random
 * values, and FormatFloat is expected to round by the same decimal rule.
 */
#include "qmException.h"
#include "qmFunc.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

// The run of digits at the end is counted up and keeps its width: T0099 gives T0100. It grows only
// when the carry needs room, as 99 gives 100. A code that does not end in a digit gets a 1
// appended, so 1A becomes 1A1. The same happens when the number would pass the signed 64-bit
// range, which keeps the result from wrapping round.
TEST(FuncTest, GetStringNextCode)
{
    const QList<QPair<QString, QString>> cases = {
        {"0001", "0002"},
        {"A09", "A10"},
        {"99", "100"},
        {"X", "X1"},
        {"", "1"},
        {"2015-0999", "2015-1000"},
        {"B-0", "B-1"},
        {"T0099", "T0100"},
        {"1A", "1A1"},
        {"9223372036854775807", "92233720368547758071"}, // past 64 bits: appended
        {"99999999999999999999", "999999999999999999991"},
    };
    for (const auto& [code, next] : cases)
        EXPECT_EQ(GetStringNextCode(code), next) << code.toStdString();
}

// The digit is the power of ten rounded to: -2 keeps two decimals, 0 gives whole numbers and 1
// gives tens, so 125 becomes 130. Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3.
TEST(FuncTest, RoundToEx)
{
    struct Case {
        double value;
        int digit;
        double expected;
    };
    // Values such as 1.005 and 2.675 are stored slightly below the decimal they are written as.
    // The expected 1.01 and 2.68 therefore require rounding by the decimal reading, while 1.0049
    // must still go down to 1.0.
    const Case cases[] = {
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {2.346, -2, 2.35},
        {0, -2, 0},
        {1.005, -2, 1.01},
        {-1.005, -2, -1.01},
        {2.675, -2, 2.68},
        {1.0049, -2, 1.0},
        {0.125, -2, 0.13},
        {1234.5678, -4, 1234.5678},
        {9.995, -2, 10.0},
        {0.45, -1, 0.5},
        {125, 1, 130},
        {-125, 1, -130},
        {0.0004, -3, 0},
        {1e-9, -2, 0},
        {123456789.125, -2, 123456789.13},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundToEx(c.value, c.digit), c.expected) << c.value << " at " << c.digit;
    // A comparison treats -0.0 and 0.0 as equal, so the table above cannot catch a negative zero
    // and the sign bit is read instead.
    EXPECT_FALSE(std::signbit(RoundToEx(-0.001, -2))) << "no negative zero";
}

// Sums and differences of figures kept to some places (a running stock
// balance, 37.199999999999996) come back as the figure the decimal text
// names, bit for bit, whatever the binary trace and its sign.
TEST(FuncTest, RoundToExTakesABinaryTraceBackToItsDecimal)
{
    // The seed differs from run to run and is printed on failure, so a failing sequence can be
    // tried again.
    const unsigned seed = std::random_device{}();
    std::mt19937_64 random(seed);
    for (int n = 0; n < 200000; ++n) {
        const int places = static_cast<int>(random() % 9);
        // Up to eleven digits with a random sign, cut by a power of ten from 0 to 10 so that small
        // figures come up as well as large ones.
        const auto whole = static_cast<long long>(random() % 100000000000ULL) *
                           (random() % 2 ? 1 : -1) /
                           static_cast<long long>(std::pow(10, random() % 11));
        // Writing the figure as decimal text, such as 3720e-2, lets strtod give the double nearest
        // to it, which is the exact value the rounding has to return.
        const QByteArray text = QByteArray::number(whole) + "e-" + QByteArray::number(places);
        const double exact = std::strtod(text.constData(), nullptr);
        // A few units of the last place either way, as sums leave them.
        const double traced =
            exact + std::ldexp(static_cast<double>(static_cast<int>(random() % 9) - 4),
                               std::ilogb(exact == 0 ? 1.0 : exact) - 52);
        // The trace is -4 to 4 steps of the last binary place. For 37.2 the exponent is 5, so one
        // step is 2 to the power -47, about 7e-15. Zero has no usable exponent, so 1.0 lends its
        // own.
        const double rounded = RoundToEx(traced, -places);
        // Compared exactly, with no tolerance, since a result one step off would still carry a
        // trace. ASSERT stops at the first miss.
        ASSERT_EQ(rounded, exact == 0 ? 0.0 : exact)
            << text.constData() << " traced " << traced << " (seed " << seed << ")";
        ASSERT_FALSE(std::signbit(rounded) && exact == 0) << "seed " << seed;
    }
}

// The rows place the tolerance between 0.0000005, which still counts as equal, and 0.000002, which
// counts as different. Greater and less respect the same margin, so values that close are neither.
TEST(FuncTest, FloatTolerance)
{
    EXPECT_TRUE(FloatEQ(0.1 + 0.2, 0.3));
    EXPECT_FALSE(FloatGT(1.0000005, 1));
    EXPECT_TRUE(FloatGT(1.000002, 1));
    EXPECT_FALSE(FloatLT(1, 1.0000005));
    EXPECT_TRUE(FloatLT(1, 1.000002));
    EXPECT_FALSE(FloatEQ(1, 1.000002));
    // A dish with 0.1 left computed as 1.0 - 0.9 is not sold out.
    EXPECT_TRUE(FloatGT(1.0 - 0.9, 0));
}

// Accepts plain digits with at most one point, which needs a digit on both sides. Signs,
// exponents, blanks and full-width digits are refused, so a negative number does not pass.
TEST(FuncTest, IsNumber)
{
    const QList<QPair<QString, bool>> cases = {
        {"0.5", true},    {"12", true}, {"007", true},  {"-1", false}, {"1.", false}, {".5", false},
        {"1.2.3", false}, {"", false},  {"1e5", false}, {"+1", false}, {" 1", false}, {"１", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsNumber(text), expected) << text.toStdString();
}

// A foreign key counts as empty when it is blank text or exactly _NULL in upper case. IsEmpty does
// not trim: a single space is content.
TEST(FuncTest, EmptyTests)
{
    EXPECT_TRUE(IsFKEmpty(""));
    EXPECT_TRUE(IsFKEmpty("_NULL"));
    EXPECT_FALSE(IsFKEmpty("_null"));
    EXPECT_FALSE(IsFKEmpty("0001"));
    EXPECT_TRUE(IsEmpty(""));
    EXPECT_FALSE(IsEmpty(" "));
}

// Each {alias.Name} becomes a Case on the IsDelete column of the same alias, which adds the
// recycle bin note unless IsDelete is 0. Text without braces passes through unchanged.
TEST(FuncTest, SqlRecycleNameReplace)
{
    EXPECT_EQ(SqlRecycleNameReplace("select Name from Product"), "select Name from Product");
    // The result is compared character by character, so the double blanks after || and the blank
    // before the closing bracket belong to the expected text.
    EXPECT_EQ(SqlRecycleNameReplace("select {P.Name} as ProductName, {C.Name} from Product P"),
              "select (Case P.IsDelete When 0 then P.Name else P.Name ||  '[已删除到回收站]' end )"
              " as ProductName, (Case C.IsDelete When 0 then C.Name else C.Name ||  "
              "'[已删除到回收站]' end ) from Product P");
    // Not an alias and a column: left alone.
    EXPECT_EQ(SqlRecycleNameReplace("{Name} {A.B.C}"), "{Name} {A.B.C}");
}

// GetQuotedString splits at commas and quotes each part. QuotedStrings takes what follows the
// equals sign of each entry, so "3" without one gives an empty literal. Both double an inner
// quote, and an empty list gives empty text.
TEST(FuncTest, QuotedLists)
{
    EXPECT_EQ(GetQuotedString("a,b"), "'a','b'");
    EXPECT_EQ(GetQuotedString("x"), "'x'");
    EXPECT_EQ(GetQuotedString("o'brien,b"), "'o''brien','b'");
    EXPECT_EQ(QuotedStrings({"1=a", "2=it's", "3"}), "'a','it''s',''");
    EXPECT_EQ(QuotedStrings({}), "");
}

TEST(FuncTest, TextsToValues)
{
    EXPECT_EQ(StringToDate("2015-05-24"), QDateTime(QDate(2015, 5, 24), QTime(0, 0)));
    // StringToDate throws on bad text, while StringToDateTime below answers with 1900-01-01 00:00,
    // so its callers cannot tell bad text from that date.
    EXPECT_THROW(StringToDate("2015-02-30"), TqmException);
    EXPECT_THROW(StringToDate("24/05/2015"), TqmException);
    EXPECT_EQ(StringToDateTime("2015-05-24 13:45:10"),
              QDateTime(QDate(2015, 5, 24), QTime(13, 45, 10)));
    EXPECT_EQ(StringToDateTime("2015-05-24 13:45"), QDateTime(QDate(2015, 5, 24), QTime(13, 45)));
    EXPECT_EQ(StringToDateTime("nonsense"), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_EQ(StringToInteger("42"), 42);
    EXPECT_EQ(StringToInteger("-7"), -7);
    // A leading $ marks hexadecimal: 1F is 16 + 15 = 31. Text that is no number, or is too large
    // for an int, gives 0.
    EXPECT_EQ(StringToInteger("$1F"), 31);
    EXPECT_EQ(StringToInteger("4x"), 0);
    EXPECT_EQ(StringToInteger("99999999999"), 0);

    // The decimal point is "." whatever the locale says.
    const QLocale saved;
    // German writes the comma as its decimal point, so a reader that followed the locale would
    // misread 1,234.5. Commas are expected to be skipped as thousands separators.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_DOUBLE_EQ(StringToDouble("1,234.5"), 1234.5);
    EXPECT_DOUBLE_EQ(StringToDouble("abc"), 0);
    EXPECT_DOUBLE_EQ(StringToDouble(" 2.5 "), 2.5);
    // The default locale belongs to the whole process; left on German it would reach the tests
    // that run afterwards.
    QLocale::setDefault(saved);
}

// The date and time texts the book and the settings hold, read by hand: each
// form read, and everything else refused rather than read in part.
TEST(FuncTest, DateTimeTextsReadWholeOrNotAtAll)
{
    const QDate day(2015, 5, 24);
    // The year needs four digits, while month, day and time parts may have one or two. Date and
    // time are parted by a T or exactly one blank. Seconds may be missing, but a fraction needs
    // them. Fraction digits count by place, so .5 is 500 ms and .05 is 50 ms, and digits after the
    // third are cut: .123456 gives 123 ms.
    const struct {
        const char* text;
        QDateTime expected; // invalid: refused
    } cases[] = {
        {"2015-05-24", QDateTime(day, QTime(0, 0))},
        {"  2015-5-4\t", QDateTime(QDate(2015, 5, 4), QTime(0, 0))},
        {"2015-05-24T13:45", QDateTime(day, QTime(13, 45))},
        {"2015-05-24 7:3:9", QDateTime(day, QTime(7, 3, 9))},
        {"2015-05-24 13:45:10.5", QDateTime(day, QTime(13, 45, 10, 500))},
        {"2015-05-24 13:45:10.05", QDateTime(day, QTime(13, 45, 10, 50))},
        {"2015-05-24 13:45:10.123456", QDateTime(day, QTime(13, 45, 10, 123))},
        {"2016-02-29 23:59:59.999", QDateTime(QDate(2016, 2, 29), QTime(23, 59, 59, 999))},
        {"15-05-24", {}},
        {"20150-05-24", {}},
        {"2015-005-24", {}},
        {"2015-05-240", {}},
        {"2015/05/24", {}},
        {"2015-05-24x", {}},
        {"2015-05-24 ", QDateTime(day, QTime(0, 0))}, // trimmed first
        {"2015-05-24 13", {}},
        {"2015-05-24 13:", {}},
        {"2015-05-24 13:45:", {}},
        {"2015-05-24 13:45:10.", {}},
        {"2015-05-24 13:45:10.1x", {}},
        {"2015-05-24 13:45.5", {}},
        {"2015-05-24  13:45", {}},
        {"2015-05-24 24:00", {}},
        {"2015-05-24 13:60", {}},
        {"2015-02-30", {}},
        {"2015-00-10", {}},
        {"\uff12\uff10\uff11\uff15-05-24", {}}, // full-width digits
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        // Both readers must accept the same forms and differ only in refusal: VarToDateTime1
        // throws, StringToDateTime falls back to 1900-01-01.
        if (c.expected.isValid()) {
            EXPECT_EQ(VarToDateTime1(QVariant(text)), c.expected);
            EXPECT_EQ(StringToDateTime(text), c.expected);
        } else {
            EXPECT_THROW(VarToDateTime1(QVariant(text)), TqmException);
            EXPECT_EQ(StringToDateTime(text), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        }
    }
    // A date alone where only a date will do.
    EXPECT_EQ(StringToDate(" 2015-5-24 "), QDateTime(day, QTime(0, 0)));
    // Even a midnight time is refused here, although it would add nothing to the date.
    EXPECT_THROW(StringToDate("2015-05-24 00:00"), TqmException);
}

TEST(FuncTest, DatabaseValues)
{
    EXPECT_TRUE(VarIsNullEmpty(QVariant()));
    // A null value that has a type counts as null just like an untyped one, whereas an empty
    // string in the next line does not.
    EXPECT_TRUE(VarIsNullEmpty(QVariant(QMetaType(QMetaType::QString))));
    EXPECT_FALSE(VarIsNullEmpty(QVariant("")));
    EXPECT_EQ(VarToString(QVariant()), "");
    EXPECT_EQ(VarToInt(QVariant()), 0);
    EXPECT_EQ(VarToInt(QVariant("12")), 12);
    EXPECT_FALSE(VarToBoolean(QVariant()));
    EXPECT_TRUE(VarToBoolean(QVariant(1)));
    EXPECT_TRUE(VarToBoolean(QVariant("True")));
    EXPECT_FALSE(VarToBoolean(QVariant("0")));
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant("")), 0);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant("3.25")), 3.25);
    // The raw value counts ten-thousandths, so 12.3456 is 123456. The double sum
    // 0.30000000000000004 in the next line must settle on 3000.
    EXPECT_EQ(VarToCurrency(QVariant("12.3456")), TqmCurrency::FromRaw(123456));
    EXPECT_EQ(VarToCurrency(QVariant(0.1 + 0.2)), TqmCurrency::FromRaw(3000));
    // Empty text gives the zero date-time and does not throw, unlike text that is malformed.
    EXPECT_TRUE(IsZeroDateTime(VarToDateTime1(QVariant(""))));
    // SQLite keeps date-times as text in this form.
    EXPECT_EQ(VarToDateTime1(QVariant("2026-12-13 07:30:00.250")),
              QDateTime(QDate(2026, 12, 13), QTime(7, 30, 0, 250)));
    EXPECT_EQ(IIF(true, 1, 2), 1);
}

TEST(FuncTest, BytesAndColours)
{
    EXPECT_TRUE(CompareByteArrays(QByteArray(), QByteArray()));
    // The lengths are passed explicitly because a zero byte would otherwise end the literal. An
    // array that is only the beginning of the other is not equal to it.
    EXPECT_FALSE(CompareByteArrays(QByteArray("\x01", 1), QByteArray("\x01\x00", 2)));
    // Each byte is followed by a comma, the last one included.
    EXPECT_EQ(ByteAToHexStr(QByteArray("\x0a\xff\x01", 3)), "0A,FF,01,");
    EXPECT_EQ(ByteAToHexStr(QByteArray()), "");
    // Red and blue swap places: 0x00332211 holds red 11 in its lowest byte, and the result has it
    // right after the alpha, which is set to FF. The way back drops the alpha, here 80.
    EXPECT_EQ(ColorToAlphaColor(0x00332211), 0xFF112233u);
    EXPECT_EQ(AlphaColorToColor(0x80112233), 0x00332211u);
    EXPECT_EQ(HexToAlphaColor("FF102030"), 0xFF102030u);
    // As long as a valid colour text, so it is the characters that make it unreadable; the answer
    // is 0.
    EXPECT_EQ(HexToAlphaColor("nothex!!"), 0u);
}

TEST(FuncTest, SmallHelpers)
{
    EXPECT_EQ(GetDayOfTheWeekName(QDate(2026, 12, 14)), "星期一");
    EXPECT_EQ(GetDayOfTheWeekName(QDate(2026, 12, 13)), "星期日");
    EXPECT_EQ(ExtractPathBacklash("/var/backup"), "/var/backup/");
    EXPECT_EQ(ExtractPathBacklash("/"), "/");
    // The separator is a regular expression. Empty parts between separators are kept, yet an empty
    // text gives an empty list and not one empty part.
    EXPECT_EQ(SplitString("a, b,,c", ",\\s*"), (QStringList{"a", "b", "", "c"}));
    EXPECT_TRUE(SplitString("", ",").isEmpty());
    const QString guid = GetGUID();
    // 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_TRUE(guid.startsWith('{') && guid.endsWith('}'));
    EXPECT_EQ(guid, guid.toUpper());
    ASSERT_NE(GetValueTypeByName("Currency"), nullptr);
    EXPECT_EQ(GetValueTypeByName("Currency")->GetTcxValueTypeClass(), TqmGridValueKind::Currency);
    // Unlike the entity and hash lookups, type names must match in letter case; an unknown name
    // gives null.
    EXPECT_EQ(GetValueTypeByName("currency"), nullptr);
    EXPECT_EQ(GetValueTypeByName("Date")->GetTcxValueTypeClass(), TqmGridValueKind::DateTime);
    // Adding or removing a value type means changing this count.
    EXPECT_EQ(ValueTypes().size(), 12);
    EXPECT_EQ(GetKub20150525(), "GetKub20150524");
}

TEST(FuncTest, FormatFloat)
{
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // A 0 forces a digit and a # drops it when it is not needed, so 2 under 0.## is "2" and 7.25
    // under 000.0 is "007.3". Sections after a semicolon serve negative and zero values. The sign
    // is settled after rounding, so -0.001 shows as 0.00, and a carry still gets its separator:
    // 999.999 becomes 1,000.00. Infinity and NaN give empty text.
    const Case cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", -1234567.125, "-1,234,567.13"},
        {"#,##0.00", -0.001, "0.00"},
        {"0.00", 1.005, "1.01"},
        {"#,0.00", 999.999, "1,000.00"},
        {",0.00;-,0.00", -12.5, "-12.50"},
        {"#,##0.00元", 88, "88.00元"},
        {"0.0折", 8.5, "8.5折"},
        {"#0.00", 120, "120.00"},
        {"0.##", 2.5, "2.5"},
        {"0.##", 2, "2"},
        {"#,##0", 1234.5, "1,235"},
        {"0.00;(0.00);零", 0, "零"},
        {"0.00;(0.00);零", -3.5, "(3.50)"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 0.125, "0.13"},
        {"#,##0.00", 999999999999.995, "1,000,000,000,000.00"},
        {"000.0", 7.25, "007.3"},
        {"#.##", 0, "0"},
        {"#.##", 0.5, ".5"},
        {"¥#,##0.00 ", 1234567, "¥1,234,567.00 "},
        {"0.00", std::numeric_limits<double>::infinity(), ""},
        {"0.00", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    // Twice through: the second time the formats are the ones kept from the first.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value),
                      QString::fromUtf8(c.expected))
                << c.format << " " << c.value;
}

TEST(FuncTest, DateTextsAreQtsOwn)
{
    // Besides ordinary days there are a year of five digits, a year before Christ and an invalid
    // date. The expected text is taken from Qt at run time, so whatever Qt prints for these is
    // what must come back.
    const QDate days[] = {
        QDate(2026, 12, 15), QDate(1, 1, 1),     QDate(9999, 12, 31), QDate(1899, 12, 30),
        QDate(2024, 2, 29),  QDate(10000, 1, 1), QDate(-44, 3, 15),   QDate(),
        QDate(987, 6, 5)};
    const QTime times[] = {QTime(0, 0), QTime(23, 59, 59, 999), QTime(9, 5, 7), QTime()};
    for (const QDate& day : days) {
        EXPECT_EQ(DateText(day), day.toString(QStringLiteral("yyyy-MM-dd"))) << day.toJulianDay();
        for (const QTime& time : times) {
            const QDateTime at(day, time);
            EXPECT_EQ(DateTimeText(at), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                << day.toJulianDay() << " " << time.msecsSinceStartOfDay();
        }
    }
    EXPECT_EQ(DateTimeText(QDateTime()), QString());
}

TEST(FuncTest, FormatFloatKeepsEveryDigitPrintfGives)
{
    // Fourteen decimals of a value from 1 to 10 are the fifteen significant
    // digits the rounding reads: they must be printf's, to the last one.
    std::mt19937_64 random(20261215);
    // Values from 1 up to 10 have one digit before the point, which leaves fourteen of the fifteen
    // for the decimals.
    std::uniform_real_distribution<double> value(1.0, 10.0);
    const QString format = QStringLiteral("0.00000000000000");
    for (int i = 0; i < 20000; ++i) {
        const double v = value(random);
        ASSERT_EQ(FormatFloat(format, v), QString::asprintf("%.14f", v)) << v;
    }
}
