#include "qmCurrency.h"
#include "qmException.h"
#include "qmFigureText.h"
#include "qmFunc.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(CurrencyTest, Parse)
{
    const QList<QPair<QString, std::optional<qint64>>> cases = {
        {"12.30", 123000},
        {"1,234.5", 12345000},
        {"¥88", 880000},
        {"-3.0001", -30001},
        {"  7  ", 70000},
        {"0.00005", 1},
        {"0.00004", 0},
        {".5", 5000},
        {"-¥2.50", -25000},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"¥", std::nullopt},
        // No whole part, more than four decimals.
        {".12345", 1235},
        {"-.12344", -1234},
        {".99995", 10000},
        // Read as every typed figure is: thousands grouped by "," or a
        // blank, and only where they group; full-width figures as ASCII.
        {"1 234.5", 12345000},
        {"12,345,678", 123456780000LL},
        {"12,5", std::nullopt},
        {"1 00", std::nullopt},
        {"1,234 567", std::nullopt},
        {"1e3", std::nullopt},
        {"１００．005", 1000050},
        {"￥−3", -30000},
        // The edges of the type, as a NUMERIC(19,4) column hands them over.
        {"922337203685477.5807", 9223372036854775807LL},
        {"-922337203685477.5807", -9223372036854775807LL},
    };
    for (const auto& [text, raw] : cases) {
        const auto parsed = TqmCurrency::Parse(text);
        ASSERT_EQ(parsed.has_value(), raw.has_value()) << text.toStdString();
        if (raw) {
            EXPECT_EQ(parsed->Raw(), *raw) << text.toStdString();
        }
    }
}

// A figure typed into a quantity box and into a money box is one figure:
// both take it as the same value, or both refuse it.
TEST(CurrencyTest, AQuantityAndAnAmountReadATypedFigureAlike)
{
    for (const char* typed :
         {"12,5", "1 000",  "1,000",  "12.5",  "-0.25",   " 7 ",      ".5",  "5.",
          "1 00", "1,00,0", "1e3",    "nan",   "inf",     "0x10",     "12-", "+3",
          "-",    "",       "１２.5", "1 000", "1 000,5", "1,000 000"}) {
        SCOPED_TRACE(typed);
        const QString text = QString::fromUtf8(typed);
        const std::optional<double> quantity = TqmFigureText::Quantity(text);
        const std::optional<TqmCurrency> money = TqmCurrency::Parse(text);
        ASSERT_EQ(quantity.has_value(), money.has_value());
        if (quantity) {
            EXPECT_EQ(TqmCurrency::FromDouble(*quantity), *money);
        }
    }
    EXPECT_EQ(TqmFigureText::Plain("1 000"), QStringLiteral("1000"));
    EXPECT_EQ(TqmFigureText::Plain("-.5"), QStringLiteral("-0.5"));
    EXPECT_FALSE(TqmFigureText::Plain("12,5"));
}

TEST(CurrencyTest, AmountsBeyondTheTypeAreRefusedNotWrapped)
{
    // NUMERIC(19,4) holds up to 999999999999999.9999; the type holds less.
    for (const char* text : {"922337203685477.5808", "999999999999999.9999", "-999999999999999",
                             "922337203685477.58075", "12345678901234567890123"}) {
        SCOPED_TRACE(text);
        try {
            const auto parsed = TqmCurrency::Parse(QString::fromLatin1(text));
            ADD_FAILURE() << "parsed as " << (parsed ? parsed->Raw() : 0);
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("金额超出范围：") + QString::fromLatin1(text));
        }
    }
}

TEST(CurrencyTest, FormatWithSymbolAndTwoDecimals)
{
    EXPECT_EQ(TqmCurrency::FromRaw(12345000).Format(), "¥1,234.50");
    EXPECT_EQ(TqmCurrency::FromRaw(-30000).Format(), "¥-3.00");
    EXPECT_EQ(TqmCurrency().Format("$"), "$0.00");
    EXPECT_EQ(TqmCurrency::FromRaw(50).Format(), "¥0.01"); // 0.005 rounds up
    EXPECT_EQ(TqmCurrency::FromRaw(123400).ToString(), "12.34");
    EXPECT_EQ(TqmCurrency::FromRaw(-1).ToString(), "-0.0001");
    EXPECT_EQ(TqmCurrency::FromRaw(50000).ToString(), "5");
}

// Money cells are formatted from the ten-thousandths themselves; the text is
// the general formatter's, rounding, signs and separators alike.
TEST(CurrencyTest, FormatAgreesWithTheGeneralFormatter)
{
    QList<qint64> raws = {0,
                          1,
                          49,
                          50,
                          51,
                          149,
                          150,
                          9'999'949,
                          9'999'950,
                          12'345'678'9050,
                          99'999'999'999'999,
                          100'000'000'000'000,
                          123'456'789'012'345'678};
    QRandomGenerator random(1215);
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + random.bounded(15);
        qint64 limit = 1;
        for (int d = 0; d < digits; ++d)
            limit *= 10;
        raws.append(random.bounded(limit));
    }
    for (const qint64 raw : std::as_const(raws))
        for (const qint64 signedRaw : {raw, -raw}) {
            const TqmCurrency money = TqmCurrency::FromRaw(signedRaw);
            ASSERT_EQ(money.Format(), QStringLiteral("¥") +
                                          FormatFloat(QStringLiteral("#,##0.00"), money.ToDouble()))
                << signedRaw;
        }
    EXPECT_EQ(TqmCurrency::FromRaw(-49).Format(), "¥0.00");
    EXPECT_EQ(TqmCurrency::FromRaw(-50).Format(), "¥-0.01");
    EXPECT_EQ(TqmCurrency::FromRaw(9'999'950).Format(""), "1,000.00");
}

TEST(CurrencyTest, Arithmetic)
{
    const TqmCurrency price = *TqmCurrency::Parse("12.35");
    EXPECT_EQ((price + price).ToString(), "24.7");
    EXPECT_EQ((price - *TqmCurrency::Parse("20")).ToString(), "-7.65");
    // Price times quantity, rounded to the ten-thousandth.
    EXPECT_EQ((price * 3).ToString(), "37.05");
    EXPECT_EQ((price * 0.333).ToString(), "4.1126"); // 4.11255 rounds up
    EXPECT_EQ((TqmCurrency::FromRaw(5) * 0.5).Raw(), 3);
    EXPECT_EQ((TqmCurrency::FromRaw(-5) * 0.5).Raw(), -3);
    EXPECT_EQ((*TqmCurrency::Parse("10") / 3).ToString(), "3.3333");
    EXPECT_THROW(price / 0, TqmException);
    // Ten additions of 0.1 are exactly 1, unlike doubles.
    TqmCurrency sum;
    for (int i = 0; i < 10; ++i)
        sum += *TqmCurrency::Parse("0.1");
    EXPECT_EQ(sum, *TqmCurrency::Parse("1"));
    EXPECT_LT(price, sum * 20);
    EXPECT_EQ(TqmCurrency::FromDouble(1.00005).Raw(), 10001);
    EXPECT_EQ(TqmCurrency::FromDouble(-2.00005).Raw(), -20001);
    // A ratio over nothing is no amount: refused, not taken as one.
    EXPECT_THROW(TqmCurrency::FromDouble(std::numeric_limits<double>::infinity()), TqmException);
    EXPECT_THROW(TqmCurrency::FromDouble(std::nan("")), TqmException);
}

TEST(CurrencyTest, RoundTo)
{
    EXPECT_EQ(TqmCurrency::Parse("1.005")->RoundTo(-2).ToString(), "1.01");
    EXPECT_EQ(TqmCurrency::Parse("-1.005")->RoundTo(-2).ToString(), "-1.01");
    EXPECT_EQ(TqmCurrency::Parse("128.5")->RoundTo(0).ToString(), "129");
    EXPECT_EQ(TqmCurrency::Parse("125")->RoundTo(1).ToString(), "130");
    EXPECT_EQ(TqmCurrency::Parse("0.1234")->RoundTo(-4).ToString(), "0.1234");
    EXPECT_EQ(TqmCurrency::Parse("0.0049")->RoundTo(-2).ToString(), "0");
}

// Amounts read from a book take a short way (a stored REAL is a whole count
// of ten-thousandths give or take a rounding error; PostgreSQL's NUMERIC text
// is plain digits): it must give what the exact rounding gives.
TEST(CurrencyTest, AmountsReadFromABookRoundAsTheExactWayDoes)
{
    for (qint64 raw : {0LL, 1LL, 5LL, 9999LL, 280000LL, 123456789LL, 99999999999LL, 9999999999999LL,
                       10000000000000LL, 123456789012345LL}) {
        for (qint64 r : {raw, -raw}) {
            SCOPED_TRACE(r);
            EXPECT_EQ(TqmCurrency::FromDouble(static_cast<double>(r) / 10000).Raw(), r);
            const QString text = TqmCurrency::FromRaw(r).ToString();
            EXPECT_EQ(TqmCurrency::Parse(text)->Raw(), r);
        }
    }
    // Halves and what lies near them go the exact way.
    EXPECT_EQ(TqmCurrency::FromDouble(0.00005).Raw(), 1);
    EXPECT_EQ(TqmCurrency::FromDouble(-0.00005).Raw(), -1);
    EXPECT_EQ(TqmCurrency::FromDouble(12.34564).Raw(), 123456);
    EXPECT_EQ(TqmCurrency::FromDouble(12.34566).Raw(), 123457);
    EXPECT_EQ(TqmCurrency::FromDouble(0.1 + 0.2).Raw(), 3000);
    const std::pair<const char*, qint64> texts[] = {
        {"28.0000", 280000},
        {"-12.3400", -123400},
        {"12.", 120000},
        {"0.5", 5000},
        {"-0", 0},
        {"7", 70000},
        {"1234567890123.9999", 12345678901239999LL},
        {"12.34565", 123457},
        {"12345678901234.5", 123456789012345000LL},
        {" 12.5", 125000},
    };
    for (const auto& [text, raw] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TqmCurrency::Parse(QString::fromLatin1(text))->Raw(), raw);
    }
}
