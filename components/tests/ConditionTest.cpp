// The condition vocabulary, the relative date ranges and the rule that turns
// conditions into SQL, the last also run against real tables on both engines.
#include "TestBook.h"
#include "qmClock.h"
#include "qmComponentType.h"
#include "qmConditionSql.h"
#include "qmDate.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <gtest/gtest.h>

namespace {

using Op = TqmFilterOperatorKind;

// Fixes today for one test.
class TFixedToday {
public:
    // The clock is shared by the whole process. A time of 9:30 rather than midnight makes a range
    // that forgets to drop the time of day fail its comparison.
    explicit TFixedToday(const QDate& day) { TqmClock::SetFixedNow(QDateTime(day, QTime(9, 30))); }
    // Releasing in the destructor covers a test left early by a failed ASSERT, so the fixed day
    // does not leak into the next one.
    ~TFixedToday() { TqmClock::Release(); }
    TFixedToday(const TFixedToday&) = delete;
    TFixedToday& operator=(const TFixedToday&) = delete;
};

// Text not in the form yyyy-MM-dd gives an invalid date without any failure here, so the literals
// in the tables must be exact.
QDate d(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// The tests on text alone use this dialect and need no open session.
const TqmSqlDialect& sqlite()
{
    return TqmSqlDialect::For(TqmDbEngine::SQLite);
}

// Lists the parameters in the order they were added, as "Amount1=1, Amount2=9", so one comparison
// checks names, values and order.
QString describe(const TqmParameters& params)
{
    QStringList parts;
    for (int i = 0; i < params.Count(); ++i) {
        const TqmParameter& p = params.GetItem(i);
        // A bound QDateTime would take the other branch and print its time too, so an expected
        // "2024-05-17" also proves that a plain date was bound.
        const QString value = p.Value.typeId() == QMetaType::QDate
                                  ? p.Value.toDate().toString(Qt::ISODate)
                                  : p.Value.toString();
        parts << p.Name + "=" + value;
    }
    return parts.join(", ");
}

} // namespace

// ---- vocabulary

TEST(ConditionVocabularyTest, OperatorsKeepTheirWordsCaptionsAndSqlTexts)
{
    // Ordinals are plain numbers instead of enumerator names, so an enumerator inserted in the
    // middle, which shifts those after it, fails here. Ordinals 15, 17, 19 and 26 belong to no
    // operator and must give empty texts.
    struct Case {
        int ordinal;
        const char* word;
        const char* caption;
        const char* sql;
    };
    const Case cases[] = {
        {0, "Equal", "等于", "="},
        {1, "NotEqual", "不等于", "<>"},
        {2, "Less", "小于", "<"},
        {3, "LessEqual", "小于等于", "<="},
        {4, "Greater", "大于", ">"},
        {5, "GreaterEqual", "大于等于", ">="},
        {6, "Like", "含有字符", "Like"},
        {7, "NotLike", "", ""},
        {8, "Between", "在..之间", "Between"},
        {9, "NotBetween", "", ""},
        {10, "InList", "包括这些值", "In"},
        {11, "NotInList", "", "Not In"},
        {12, "Yesterday", "昨天", ""},
        {13, "Today", "今天", ""},
        {14, "Tomorrow", "明天", ""},
        {15, "", "", ""},
        {16, "LastWeek", "上周", ""},
        {17, "", "", ""},
        {19, "", "", ""},
        {20, "LastMonth", "上月", ""},
        {21, "LastYear", "去年", ""},
        {22, "InPast", "至今天", ""},
        {23, "ThisWeek", "本周", ""},
        {24, "ThisMonth", "本月", ""},
        {25, "ThisYear", "本年", ""},
        {26, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto kind = static_cast<Op>(c.ordinal);
        EXPECT_EQ(OperatorKindToXMLOperator(kind), QString(c.word)) << c.ordinal;
        EXPECT_EQ(GetFilterOperatorText(kind), QString::fromUtf8(c.caption)) << c.ordinal;
        EXPECT_EQ(GetFilterOperatorFilterText(kind), QString(c.sql)) << c.ordinal;
        // Every word reads back as its own operator, so a saved condition
        // never comes back as another one.
        if (*c.word) {
            // Rows without a word are left out because an empty word reads as Equal, which would
            // be wrong for ordinal 15.
            EXPECT_EQ(XMLOperatorToOperatorKind(c.word), kind) << c.word;
        }
    }
}

TEST(ConditionVocabularyTest, UnknownWordsReadAsTheirDefaults)
{
    // Matching is case-sensitive and the fallback is Equal: "today" becomes Equal, not Today.
    for (const char* word : {"equal", "EQUAL", "", "Contains", "today"})
        EXPECT_EQ(XMLOperatorToOperatorKind(word), Op::Equal) << word;

    EXPECT_EQ(XMLConditionTypeToTqmConditonType("Date"), TqmConditonType::ctDate);
    EXPECT_EQ(XMLConditionTypeToTqmConditonType("date"), TqmConditonType::ctNull);
    EXPECT_EQ(XMLConditionTypeToTqmConditonType(""), TqmConditonType::ctNull);
    // Each type is written out and read back. ctNull is checked apart, since its word is empty.
    for (auto type :
         {TqmConditonType::ctText, TqmConditonType::ctReferList, TqmConditonType::ctReferListCheck,
          TqmConditonType::ctDate, TqmConditonType::ctBoolean, TqmConditonType::ctNumeric})
        EXPECT_EQ(XMLConditionTypeToTqmConditonType(TqmConditonTypeToXMLConditionType(type)), type);
    EXPECT_EQ(TqmConditonTypeToXMLConditionType(TqmConditonType::ctReferListCheck),
              "ReferListCheck");
    EXPECT_EQ(TqmConditonTypeToXMLConditionType(TqmConditonType::ctNull), "");

    EXPECT_EQ(XMLSummaryKindToSummaryKind("Sum"), TqmSummaryKind::Sum);
    EXPECT_EQ(XMLSummaryKindToSummaryKind("Average"), TqmSummaryKind::Average);
    EXPECT_EQ(XMLSummaryKindToSummaryKind("Count"), TqmSummaryKind::Count);
    // Max is compared by number, which pins its place in the enumeration along with its word.
    EXPECT_EQ(static_cast<int>(XMLSummaryKindToSummaryKind("Max")), 3);
    EXPECT_EQ(XMLSummaryKindToSummaryKind("sum"), TqmSummaryKind::None);
}

// ---- date ranges

TEST(DateRangeTest, RangesAroundAFixedToday)
{
    // Both ends are days that belong to the range, each at midnight. LastMonth seen from
    // 2024-03-31 ends on 2024-02-29, not on 1 March; the SQL builder is what moves the end one day
    // on.
    struct Case {
        const char* today;
        Op op;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        // 1 January (a Monday in 2024): the previous month and year lie in
        // the previous year.
        {"2024-01-01", Op::LastMonth, "2023-12-01", "2023-12-31"},
        {"2024-01-01", Op::LastYear, "2023-01-01", "2023-12-31"},
        {"2024-01-01", Op::Yesterday, "2023-12-31", "2023-12-31"},
        {"2024-01-01", Op::ThisYear, "2024-01-01", "2024-12-31"},
        {"2024-01-01", Op::LastWeek, "2023-12-25", "2023-12-31"},
        // A Sunday ends its week; a Monday starts one.
        {"2024-05-19", Op::ThisWeek, "2024-05-13", "2024-05-19"},
        {"2024-05-19", Op::LastWeek, "2024-05-06", "2024-05-12"},
        {"2024-05-13", Op::ThisWeek, "2024-05-13", "2024-05-19"},
        // February of a leap year, and of a common one.
        {"2024-02-10", Op::ThisMonth, "2024-02-01", "2024-02-29"},
        {"2023-02-10", Op::ThisMonth, "2023-02-01", "2023-02-28"},
        {"2024-03-31", Op::LastMonth, "2024-02-01", "2024-02-29"},
        {"2024-12-31", Op::Tomorrow, "2025-01-01", "2025-01-01"},
        {"2024-05-17", Op::Today, "2024-05-17", "2024-05-17"},
        {"2024-05-17", Op::InPast, "1899-12-30", "2024-05-17"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case releases the clock before the next one fixes
        // it; two of these alive at once would disturb each other, as the first to go releases the
        // clock for both.
        TFixedToday today(d(c.today));
        QDateTime start, end;
        ASSERT_TRUE(GetRangeDate(c.op, start, end)) << c.today << " " << int(c.op);
        // Midnight is expected although the clock stands at 9:30.
        EXPECT_EQ(start, QDateTime(d(c.start), QTime(0, 0))) << c.today << " " << int(c.op);
        EXPECT_EQ(end, QDateTime(d(c.end), QTime(0, 0))) << c.today << " " << int(c.op);
    }
}

TEST(DateRangeTest, OperatorsWithoutARangeLeaveTheDatesAlone)
{
    // Uneven dates and times, so that any write to the outputs shows, even one that merely resets
    // the time.
    const QDateTime a(d("2020-02-02"), QTime(13, 14));
    const QDateTime b(d("2021-03-03"), QTime(15, 16));
    // Equal, Like, Between and InList take their values from the condition; 15, 17 and 26 are no
    // operators. For both sorts the call must return false.
    for (int ordinal : {0, 6, 8, 10, 15, 17, 26}) {
        QDateTime start = a, end = b;
        EXPECT_FALSE(GetRangeDate(static_cast<Op>(ordinal), start, end)) << ordinal;
        EXPECT_EQ(start, a) << ordinal;
        EXPECT_EQ(end, b) << ordinal;
    }
}

// ---- condition SQL

TEST(ConditionSqlTest, ShapesOfOneCondition)
{
    // Matters to the relative operators alone: Today, ThisMonth and InPast derive their bounds
    // from it and ignore the values passed in.
    TFixedToday today(d("2024-05-17"));
    struct Case {
        const char* what;
        // In order: the expression put into the SQL, its type, the base of the parameter name, the
        // operator, the values, and whether Between works on whole days. With "P.Price" and
        // "Price" the text is P.Price >= :Price1. Points in the base become underscores, so
        // DB.DocDate gives :DB_DocDate1.
        TqmConditionInput input;
        const char* sql;
        const char* params;
    };
    // A null value means nothing was entered. Equal or Between with a null yields no condition at
    // all, while a list skips its nulls and numbers the rest without gaps: "01", null, "03" gives
    // s_StockID1 and s_StockID2.
    const QVariant null;
    // Whole-day ranges are half open: an end of 2024-05-31 is bound as < 2024-06-01, so times
    // during the last day still count. InPast has just that upper bound, the day after today.
    // Without the day flag, Between stays a plain Between with both values unchanged. Like puts a
    // % on either side and leaves wildcards in the value as they are, so a_% becomes %a_%%.
    const Case cases[] = {
        {"equal",
         {"Amount", TqmFieldType::Float, "Amount", Op::Equal, {5}, false},
         "Amount = :Amount1",
         "Amount1=5"},
        {"greater or equal",
         {"P.Price", TqmFieldType::Float, "Price", Op::GreaterEqual, {7}, false},
         "P.Price >= :Price1",
         "Price1=7"},
        {"equal to nothing",
         {"Amount", TqmFieldType::Float, "Amount", Op::Equal, {null}, false},
         "",
         ""},
        {"like",
         {"Name", TqmFieldType::String, "Name", Op::Like, {"ab"}, false},
         "Name Like :Name1",
         "Name1=%ab%"},
        {"like keeps wildcards",
         {"Name", TqmFieldType::String, "Name", Op::Like, {"a_%"}, false},
         "Name Like :Name1",
         "Name1=%a_%%"},
        {"between",
         {"Amount", TqmFieldType::Float, "Amount", Op::Between, {1, 9}, false},
         "Amount Between :Amount1 And :Amount2",
         "Amount1=1, Amount2=9"},
        {"between with one value",
         {"Amount", TqmFieldType::Float, "Amount", Op::Between, {1, null}, false},
         "",
         ""},
        {"between days",
         {"DB.DocDate",
          TqmFieldType::DateTime,
          "DB.DocDate",
          Op::Between,
          {"2024-05-01", QDateTime(d("2024-05-31"), QTime(0, 0))},
          true},
         "(DB.DocDate >= :DB_DocDate1) AND (DB.DocDate < :DB_DocDate2)",
         "DB_DocDate1=2024-05-01, DB_DocDate2=2024-06-01"},
        {"between days with a bound that is no date",
         {"DB.DocDate",
          TqmFieldType::DateTime,
          "DB.DocDate",
          Op::Between,
          {"2024-05-01", "5月"},
          true},
         "",
         ""},
        {"in-list from the examples",
         {"s.StockID", TqmFieldType::String, "s.StockID", Op::InList, {"01", null, "03"}, false},
         "s.StockID In( :s_StockID1,:s_StockID2 ) ",
         "s_StockID1=01, s_StockID2=03"},
        {"not in-list",
         {"s.StockID", TqmFieldType::String, "s.StockID", Op::NotInList, {"01"}, false},
         "s.StockID Not In( :s_StockID1 ) ",
         "s_StockID1=01"},
        {"in-list of nothing",
         {"s.StockID", TqmFieldType::String, "s.StockID", Op::InList, {null, null}, false},
         "",
         ""},
        {"empty in-list",
         {"s.StockID", TqmFieldType::String, "s.StockID", Op::InList, {}, false},
         "",
         ""},
        {"points in the name base",
         {"a.b.c", TqmFieldType::String, "a.b.c", Op::Equal, {"x"}, false},
         "a.b.c = :a_b_c1",
         "a_b_c1=x"},
        {"today from the examples, without values",
         {"DB.DocDate", TqmFieldType::DateTime, "DB.DocDate", Op::Today, {}, false},
         "(DB.DocDate >= :DB_DocDate1) AND (DB.DocDate < :DB_DocDate2)",
         "DB_DocDate1=2024-05-17, DB_DocDate2=2024-05-18"},
        {"this month from the examples",
         {"DB.DocDate", TqmFieldType::DateTime, "DB.DocDate", Op::ThisMonth, {"ignored"}, false},
         "(DB.DocDate >= :DB_DocDate1) AND (DB.DocDate < :DB_DocDate2)",
         "DB_DocDate1=2024-05-01, DB_DocDate2=2024-06-01"},
        {"up to today",
         {"DocDate", TqmFieldType::DateTime, "DocDate", Op::InPast, {}, false},
         "DocDate < :DocDate1",
         "DocDate1=2024-05-18"},
        {"an ordinal that is no operator",
         {"DocDate", TqmFieldType::DateTime, "DocDate", static_cast<Op>(15), {1}, false},
         "",
         ""},
    };
    for (const Case& c : cases) {
        // Starts at 0 for each case, which is why the expected names begin at 1.
        int counter = 0;
        TqmParameters params;
        EXPECT_EQ(ConditionToSql(sqlite(), c.input, counter, params), QString(c.sql)) << c.what;
        EXPECT_EQ(describe(params), QString(c.params)) << c.what;
        // A condition that comes out empty must leave the counter at 0 and add no parameter, or
        // later names in the same statement would skip numbers.
        EXPECT_EQ(counter, params.Count()) << c.what << ": names drawn but not used";
    }
}

TEST(ConditionSqlTest, ConditionsOfOneStatementShareTheCounter)
{
    // All three conditions use the base Amount, so one counter has to run through them to keep the
    // names distinct. The first takes 1, the incomplete Between takes none and drops out of the
    // joined text, and the last takes 2.
    int counter = 0;
    TqmParameters params;
    const QList<TqmConditionInput> conditions = {
        {"Amount", TqmFieldType::Float, "Amount", Op::GreaterEqual, {10}, false},
        {"Amount", TqmFieldType::Float, "Amount", Op::Between, {1, QVariant()}, false},
        {"Amount", TqmFieldType::Float, "Amount", Op::Less, {90}, false},
    };
    EXPECT_EQ(ConditionsToSql(sqlite(), conditions, counter, params),
              "(Amount >= :Amount1) And (Amount < :Amount2)");
    EXPECT_EQ(describe(params), "Amount1=10, Amount2=90");
    // Joining only empty parts gives an empty text rather than empty brackets, so a caller can
    // test it to decide whether a WHERE is needed.
    EXPECT_EQ(JoinConditionSql({"", ""}), "");
}

TEST(ConditionSqlTest, LikeIgnoresLetterCaseOnPostgreSQL)
{
    // Checks the generated text alone, so it needs no PostgreSQL server.
    int counter = 0;
    TqmParameters params;
    const TqmConditionInput like{"Name", TqmFieldType::String, "Name", Op::Like, {"ab"}, false};
    EXPECT_EQ(ConditionToSql(TqmSqlDialect::For(TqmDbEngine::PostgreSQL), like, counter, params),
              "Name ILIKE :Name1");
}

// ---- against real tables

class ConditionSqlBookTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp returns from that function only; without this check the
        // code below would go on to use a session in a skipped test.
        if (IsSkipped())
            return;
        m_session = TqmSession::GetSession();
        // Each row holds the same moment as a date-time and as a date, so one set of ranges can be
        // checked on both column types.
        m_session->Execute("CREATE TABLE Probe (ID VARCHAR(10) NOT NULL PRIMARY KEY, "
                           "DocDate TIMESTAMP NULL, DocDay DATE NULL, "
                           "Name VARCHAR(40) NOT NULL DEFAULT '', Qty INTEGER NOT NULL DEFAULT 0)");
        // The times sit on the edges of May: A one millisecond before it, B on its first midnight,
        // D in its last second, E on the first midnight of June. An end of <= 31 May 00:00 would
        // lose D, and one of <= 1 June would let E in. The names mix letter cases for the Like
        // tests.
        const struct {
            const char* id;
            QDateTime at;
            const char* name;
            int qty;
        } rows[] = {
            {"A", QDateTime(d("2024-04-30"), QTime(23, 59, 59, 999)), "Apple", 2},
            {"B", QDateTime(d("2024-05-01"), QTime(0, 0, 0)), "Banana", 10},
            {"C", QDateTime(d("2024-05-17"), QTime(12, 0)), "Cherry", 3},
            {"D", QDateTime(d("2024-05-31"), QTime(23, 59, 59)), "date", 20},
            {"E", QDateTime(d("2024-06-01"), QTime(0, 0, 0)), "ELDERBERRY", 100},
        };
        for (const auto& r : rows)
            m_session->Execute("INSERT INTO Probe (ID, DocDate, DocDay, Name, Qty) "
                               "VALUES (:ID, :DocDate, :DocDay, :Name, :Qty)",
                               TqmParameters()
                                   .Add("ID", r.id)
                                   .Add("DocDate", r.at)
                                   .Add("DocDay", r.at.date())
                                   .Add("Name", r.name)
                                   .Add("Qty", r.qty));
    }

    // Returns the IDs of the rows the conditions let through. The dialect comes from the session,
    // so the same expectations hold the SQL of each engine to the same result.
    QStringList ids(const QList<TqmConditionInput>& conditions)
    {
        int counter = 0;
        TqmParameters params;
        // Has to run before the query, as it also fills params with the values for the names in
        // the text.
        const QString where = ConditionsToSql(m_session->Dialect(), conditions, counter, params);
        QString sql = "SELECT ID FROM Probe";
        // Without any effective condition the query has no WHERE and returns all five rows.
        if (!where.isEmpty())
            sql += " WHERE " + where;
        // The order is fixed because the tests compare whole lists.
        sql += " ORDER BY ID";
        TqmDataSetPtr rows = m_session->ExecQuery(sql, params, true);
        QStringList result;
        for (rows->First(); !rows->Eof(); rows->Next())
            result << rows->AsString("ID");
        return result;
    }

    // Obtained from TqmSession and not deleted here; it stays null when the test is skipped.
    TqmSession* m_session = nullptr;
};

TEST_P(ConditionSqlBookTest, DayRangesHoldTheWholeFirstAndLastDay)
{
    TFixedToday today(d("2024-05-17"));
    struct Case {
        Op op;
        QVariantList values;
        bool isDate;
        QStringList ids;
    };
    // InPast has to include C, at noon on the fixed day, so its bound must be 18 May; LastMonth
    // has to include A, a millisecond before April ends.
    const Case cases[] = {
        {Op::ThisMonth, {}, false, {"B", "C", "D"}},
        {Op::Today, {}, false, {"C"}},
        {Op::InPast, {}, false, {"A", "B", "C"}},
        {Op::LastMonth, {}, false, {"A"}},
        {Op::Between, {d("2024-05-01"), d("2024-05-31")}, true, {"B", "C", "D"}},
    };
    // A date-time column and a date column.
    for (const char* field : {"DocDate", "DocDay"})
        for (const Case& c : cases) {
            // Declared as DateTime for the date column as well, so the bounds must also suit a
            // column that stores no time.
            const TqmConditionInput condition{
                field, TqmFieldType::DateTime, field, c.op, c.values, c.isDate};
            EXPECT_EQ(ids({condition}), c.ids) << field << " " << int(c.op);
        }
}

TEST_P(ConditionSqlBookTest, ValuesTypedAsTextAreBoundAsTheDeclaredType)
{
    // A filter box hands over text; an expression has no column type that
    // would convert it, so only the declared type makes 10 greater than 9.
    const TqmConditionInput more{"(Qty * 1)", TqmFieldType::Integer, "Qty", Op::Greater, {"9"},
                                 false};
    // The quantities 10, 20 and 100 are above 9; compared as text, "10" would sort before "9".
    EXPECT_EQ(ids({more}), (QStringList{"B", "D", "E"}));
    // The bound is midnight at the start of 31 May, so D, late that evening, is included.
    const TqmConditionInput from{"DocDate",        TqmFieldType::Date, "DocDate",
                                 Op::GreaterEqual, {"2024-05-31"},     false};
    EXPECT_EQ(ids({from}), (QStringList{"D", "E"}));
    const TqmConditionInput bad{"Qty", TqmFieldType::Integer, "Qty", Op::Equal, {"十"}, false};
    // Written out instead of using EXPECT_THROW so that the message, which quotes the typed text,
    // can be checked.
    try {
        ids({bad});
        // Reached when nothing was thrown.
        ADD_FAILURE() << "text that is no number was bound";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"十\" 不是有效的数值"));
    }
    // A bad bound of a date range restricts nothing.
    const TqmConditionInput between{"DocDate",   TqmFieldType::Date,     "DocDate",
                                    Op::Between, {"2024-05-01", "下月"}, true};
    // Unlike the bad number, which throws, 下月 is no date and the condition vanishes, so every row
    // comes back.
    EXPECT_EQ(ids({between}), (QStringList{"A", "B", "C", "D", "E"}));
}

TEST_P(ConditionSqlBookTest, LikeIgnoresLetterCase)
{
    // The case differs both ways: upper-case AN must find the "an" in Banana, and below,
    // lower-case berry must find ELDERBERRY.
    const TqmConditionInput like{"Name", TqmFieldType::String, "Name", Op::Like, {"AN"}, false};
    EXPECT_EQ(ids({like}), QStringList{"B"});
    const TqmConditionInput elder{"Name", TqmFieldType::String, "Name", Op::Like, {"berry"}, false};
    EXPECT_EQ(ids({elder}), QStringList{"E"});
    // Every name but Banana has an e in one case or the other, so B alone remains. NotLike has no
    // SQL text in the vocabulary table, yet the builder must still make a working condition of it.
    const TqmConditionInput notLike{"Name", TqmFieldType::String, "Name", Op::NotLike, {"E"},
                                    false};
    EXPECT_EQ(ids({notLike}), (QStringList{"B"}));
}

TEST_P(ConditionSqlBookTest, ListsAndJoinedConditions)
{
    // The null in the middle is dropped, leaving a list of A and D.
    const TqmConditionInput in{"ID",       TqmFieldType::String,   "ID",
                               Op::InList, {"A", QVariant(), "D"}, false};
    const TqmConditionInput notIn{"ID", TqmFieldType::String, "ID", Op::NotInList, {"A"}, false};
    const TqmConditionInput empty{"ID", TqmFieldType::String, "ID", Op::Equal, {QVariant()}, false};
    EXPECT_EQ(ids({in}), (QStringList{"A", "D"}));
    // Both conditions draw their names from the base ID, so this also runs the shared counter
    // against a database: the list gives A and D, and the second condition takes A away.
    EXPECT_EQ(ids({in, notIn}), QStringList{"D"});
    // Equal to null means no restriction, not a search for null values, so all rows are returned.
    EXPECT_EQ(ids({empty}), (QStringList{"A", "B", "C", "D", "E"}));
}

// Tests written with TEST_P run only when their suite is instantiated with parameters, which this
// line does.
QM_INSTANTIATE_BOOK_TESTS(ConditionSqlBookTest);
