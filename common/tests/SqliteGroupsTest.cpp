// Grouping in the program must give what SQLite's own GROUP BY gives: the
// same columns and types, the same groups in the same order, the same totals.
// Each case runs both ways on one table full of SQLite's corners: texts
// equal under NOCASE, NULL keys, 1 and 1.0 in one untyped column beside the
// text '1', sums over texts, whole-number sums that stay whole, and bound
// values of every kind the reports bind.
#include "TestBook.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSqliteGroups.h"

#include <QDate>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Seeds a small SQLite table afresh for a test and then groups it twice: once through the
// program's grouped query or grouped union, once through an equivalent SQL statement. groupBySql
// writes that statement for a single select, while the union test takes it from
// TqmGroupedUnionSql. expectSame then holds the two data sets against each other by position, so
// row order counts as much as the values. The remaining tests cover what has no result to compare:
// refused selects, errors raised while running, and keys for which the grouped query hands back a
// null pointer. Everything goes through the one current session, which the base SetUp must have
// prepared first.
class SqliteGroupsTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised inside the base SetUp only returns from that function, so without this
        // check the code below would go on to use a session for a skipped test.
        if (IsSkipped())
            return;
        TqmSession& s = *TqmSession::GetSession();
        // Mixed has no declared type, so SQLite stores its values exactly as written: the number 1
        // and the text '1' stay different. Code carries NOCASE in its declaration, whereas Name
        // compares byte by byte, so 'Drink' and 'drink' are two groups.
        s.Execute("CREATE TABLE G (ID INTEGER PRIMARY KEY, Code TEXT COLLATE NOCASE, "
                  "Name VARCHAR(20), Day DATE, Qty DOUBLE PRECISION, Amount NUMERIC(19,4), "
                  "Note TEXT, N INTEGER, Mixed)");
        s.Execute("INSERT INTO G (ID, Code, Name, Day, Qty, Amount, Note, N, Mixed) VALUES "
                  "(1, 'ab', '汤', '2026-02-01', 1, 12.5, '12', 3, 1),"
                  "(2, 'AB', '汤', '2026-02-01', 2.5, 0.1, 'abc', 4, 1.0),"
                  "(3, 'Ab', NULL, '2026-02-02', 1, 0.2, '2.5', 5, '1'),"
                  "(4, 'cd', 'Drink', '2026-02-01', 3, 8, NULL, NULL, 2.5),"
                  "(5, 'CD', 'drink', '2026-02-02', 0.1, 99.99, '7', 6, NULL),"
                  "(6, 'ef', NULL, NULL, 0.2, 0.3, 'x', 7, X'00'),"
                  "(7, 'ab', 'Soup', '2026-02-01', 4, 1.05, '1e2', 8, 2),"
                  "(8, 'zz', '汤', '2026-02-03', 2, 3.3, '', 9, 1)");
    }

    // The GROUP BY statement the grouped query stands for.
    static QString groupBySql(const QList<TqmGroupedColumn>& columns, const QString& fromWhere,
                              const QString& orderBy)
    {
        // The strings are picked by the numeric value of Kind and must stay in the enum's order. A
        // key gets the empty string and goes out unwrapped. Bare has no entry here, so columns
        // passed to this helper must be keys or one of the four totals.
        QStringList select, keys;
        for (const TqmGroupedColumn& c : columns) {
            static const char* const functions[] = {"", "SUM", "AVG", "MIN", "MAX"};
            const QString f = QString::fromLatin1(functions[int(c.Kind)]);
            select.append((f.isEmpty() ? c.Expr : f + "(" + c.Expr + ")") + " As " + c.Alias);
            if (c.Kind == TqmGroupedKind::Key)
                keys.append(c.Expr);
        }
        // At least one key is needed, or the statement ends in an empty Group By. For G.Day as key
        // and G.N summed over "From G" it reads: Select G.Day As Day, SUM(G.N) As N From G Group
        // By G.Day.
        QString sql =
            "Select " + select.join(", ") + " " + fromWhere + " Group By " + keys.join(", ");
        if (!orderBy.isEmpty())
            sql += " Order By " + orderBy;
        return sql;
    }

    static void expectSame(const TqmDataSet& grouped, const TqmDataSet& sql)
    {
        // The ASSERT checks on field and record counts keep the loops from reading past the
        // shorter data set. They leave only this helper, so the calling test still goes on to its
        // next case.
        ASSERT_EQ(grouped.FieldCount(), sql.FieldCount());
        for (int c = 0; c < sql.FieldCount(); ++c) {
            EXPECT_EQ(grouped.Column(c).Name, sql.Column(c).Name);
            EXPECT_EQ(grouped.Column(c).DataType, sql.Column(c).DataType) << c;
        }
        ASSERT_EQ(grouped.RecordCount(), sql.RecordCount());
        for (int r = 0; r < sql.RecordCount(); ++r)
            for (int c = 0; c < sql.FieldCount(); ++c) {
                const QVariant a = grouped.ValueAt(r, c), b = sql.ValueAt(r, c);
                // Floating sums may differ in their last bits when the additions run in another
                // order. The tolerance is relative but never below 1e-9: a total of 99.99 may be
                // off by about 1e-7, one of 0.1 by 1e-9. Whole numbers, texts and NULLs must match
                // outright.
                if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
                    EXPECT_NEAR(a.toDouble(), b.toDouble(),
                                1e-9 * std::max(1.0, std::abs(b.toDouble())))
                        << "row " << r << " column " << c;
                else
                    EXPECT_EQ(a, b)
                        << "row " << r << " column " << c << ": " << a.toString().toStdString()
                        << " against " << b.toString().toStdString();
            }
    }
};

using K = TqmGroupedKind;

TEST_P(SqliteGroupsTest, GivesWhatTheGroupByStatementGives)
{
    struct Case {
        const char* what;
        QList<TqmGroupedColumn> columns;
        QString fromWhere;
        // Left empty, it still checks the order: the rows must then come as the bare GROUP BY
        // delivers them.
        QString orderBy;
        TqmParameters params;
    };
    // In the first case, rows 1, 2 and 7 fall into one group, 'ab' on 2026-02-01, with Qty 7.5,
    // average 2.5 and Amount 13.65. In the third, substr drops the column's NOCASE, so rows 1 and
    // 2 part into 'a' and 'A'. In the bound case only rows 1, 2 and 5 remain, since a NULL Name or
    // N fails its comparison; the days total 12.6 and 99.99.
    const QList<Case> cases = {
        {"texts equal under the column's NOCASE, dates, every total",
         {{"G.Code", "Code", K::Key},
          {"G.Day", "Day", K::Key},
          {"G.Qty", "Qty", K::Sum},
          {"G.Amount", "Amount", K::Sum},
          {"G.Qty", "AvgQty", K::Avg},
          {"G.Name", "FirstName", K::Min},
          {"G.Name", "LastName", K::Max}},
         "From G",
         "Code ASC, Day DESC",
         {}},
        {"1 and 1.0 one group, the text '1' another; sums over texts",
         {{"G.Mixed", "Mixed", K::Key},
          {"G.Note", "Note", K::Sum},
          {"G.Note", "AvgNote", K::Avg},
          {"G.N", "N", K::Sum},
          {"G.Mixed", "Low", K::Min},
          {"G.Mixed", "High", K::Max}},
         "From G",
         "",
         {}},
        {"NULL keys, whole sums staying whole, an expression key",
         {{"G.Name", "Name", K::Key},
          {"substr(G.Code, 1, 1)", "Letter", K::Key},
          {"G.N", "N", K::Sum},
          {"G.Day", "Since", K::Min}},
         "From G Where (G.ID <> 8)",
         "Name DESC, Letter",
         {}},
        {"bound values: a day, a text, a whole number",
         {{"G.Day", "Day", K::Key}, {"G.Amount", "Amount", K::Sum}},
         "From G Where G.Day >= :From And G.Name <> :Skip And G.N < :Most",
         "Day",
         TqmParameters()
             .Add("From", QDate(2026, 2, 1))
             .Add("Skip", QStringLiteral("Soup"))
             .Add("Most", 9)},
        {"nothing found",
         {{"G.Code", "Code", K::Key}, {"G.Amount", "Amount", K::Sum}},
         "From G Where 1 = 0",
         "",
         {}},
    };
    TqmSession& s = *TqmSession::GetSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TqmDataSetPtr grouped =
            TqmSqliteGroupedQuery(s, c.columns, c.fromWhere, c.orderBy, c.params);
        // A null pointer would mean the grouped query had left the work to the statement, and
        // there would be nothing to compare.
        ASSERT_TRUE(grouped);
        const TqmDataSetPtr sql =
            s.ExecQuery(groupBySql(c.columns, c.fromWhere, c.orderBy), c.params, true);
        expectSame(*grouped, *sql);
    }
}

TEST_P(SqliteGroupsTest, AUnionOfGroupedSelectsGivesWhatItsStatementGives)
{
    // The shape of the dish summary: a row per code and a row per code and
    // name below it, the keys that group them hidden, a text built from the
    // keys and a flag beside the totals. Codes and names equal under NOCASE
    // but spelt differently, NULL keys, negative and four-decimal figures.
    TqmSession& s = *TqmSession::GetSession();
    // Row 11 forms a group of its own by code and name, and its totals must be NULL, not zero. By
    // code alone it joins row 9, where its NULLs are passed over and Qty stays -2.
    s.Execute("INSERT INTO G (ID, Code, Name, Day, Qty, Amount, Note, N, Mixed) VALUES "
              "(9, NULL, NULL, '2026-02-04', -2, -12.3456, NULL, -1, NULL),"
              "(10, 'ab', 'soup', '2026-02-04', 1.5, 0.0001, NULL, 2, NULL),"
              "(11, NULL, 'Soup', '2026-02-04', NULL, NULL, NULL, NULL, NULL)");
    // The trailing false hides a column from the result while leaving it usable for grouping and
    // ordering. With nameKind Bare and the name "NULL", a select groups by Code alone; with Key it
    // groups by Code and Name. A Bare text such as '[' || G.Code || ']' takes its spelling from
    // one row of the group, so both ways must settle on the same row.
    auto columns = [](const QString& name, const QString& text, const QString& flag, K nameKind) {
        return QList<TqmGroupedColumn>{{"G.Code", "Code", K::Key, false},
                                       {name, "GroupName", nameKind, false},
                                       {text, "Text", K::Bare},
                                       {"G.Qty", "Qty", K::Sum},
                                       {"G.Amount", "Amount", K::Sum},
                                       {"G.N", "N", K::Sum},
                                       {flag, "Flag", K::Bare}};
    };
    struct Case {
        const char* what;
        QList<TqmGroupedSelect> selects;
        QString orderBy;
        TqmParameters params;
    };
    // Ordering by Code and then Flag puts a code's own row, flag 1, above its name rows, flag 2.
    // In the first case the code row for 'ab' gathers rows 1, 2, 3, 7 and 10, giving Qty 10 and N
    // 22, and four name rows follow: NULL, Soup, soup and 汤. The two different skips leave 'ef'
    // without a code row and 'zz' without a name row.
    const QList<Case> cases = {
        {"codes, then their names, each half bound apart",
         {{columns("NULL", "'[' || G.Code || ']'", "1", K::Bare), "From G Where G.ID <> :Skip1"},
          {columns("G.Name", "'-' || G.Name || '(' || G.Code || ')'", "2", K::Key),
           "From G Where G.ID <> :Skip2"}},
         "T.Code, T.Flag, T.Text",
         TqmParameters().Add("Skip1", 6).Add("Skip2", 8)},
        {"both halves over the same rows, read once",
         {{columns("NULL", "'[' || G.Code || ']'", "1", K::Bare), "From G Where G.ID <> :Skip"},
          {columns("G.Name", "'-' || G.Name || '(' || G.Code || ')'", "2", K::Key),
           "From G Where G.ID <> :Skip"}},
         "T.Code, T.Flag, T.Text",
         TqmParameters().Add("Skip", 6)},
        {"ordered by a hidden key, descending",
         {{columns("G.Name", "G.Name", "G.Day", K::Key), "From G"}},
         "GroupName DESC, Code",
         {}},
        {"one half finds nothing",
         {{columns("NULL", "'[' || G.Code || ']'", "1", K::Bare), "From G Where 1 = 0"},
          {columns("G.Name", "G.Name", "2", K::Key), "From G Where G.Day = :Day"}},
         "T.Code, T.Flag, T.Text",
         TqmParameters().Add("Day", QDate(2026, 2, 4))},
        {"nothing found",
         {{columns("NULL", "'[' || G.Code || ']'", "1", K::Bare), "From G Where 1 = 0"},
          {columns("G.Name", "G.Name", "2", K::Key), "From G Where 1 = 0"}},
         "T.Code, T.Flag, T.Text",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TqmDataSetPtr grouped = TqmSqliteGroupedUnion(s, c.selects, c.orderBy, c.params);
        ASSERT_TRUE(grouped);
        const TqmDataSetPtr sql =
            s.ExecQuery(TqmGroupedUnionSql(c.selects, c.orderBy), c.params, true);
        EXPECT_EQ(grouped->FieldCount(), 5); // the hidden keys left out
        expectSame(*grouped, *sql);
    }
}

TEST_P(SqliteGroupsTest, SelectsThatDoNotLineUpAreRefused)
{
    TqmSession& s = *TqmSession::GetSession();
    const TqmGroupedSelect keyed{{{"G.Code", "Code", K::Key}, {"G.Qty", "Qty", K::Sum}}, "From G"};
    // Against the valid first select stand one with a column fewer, one taking Max where the first
    // sums, and one without a key. Then come single selects with every column hidden and with an
    // alias that is more than a name, and last an empty list.
    const QList<QList<TqmGroupedSelect>> refused = {
        {keyed, {{{"G.Code", "Code", K::Key}}, "From G"}},
        {keyed, {{{"G.Code", "Code", K::Key}, {"G.Qty", "Qty", K::Max}}, "From G"}},
        {keyed, {{{"G.Code", "Code", K::Bare}, {"G.Qty", "Qty", K::Sum}}, "From G"}},
        {{{{"G.Code", "Code", K::Key, false}, {"G.Qty", "Qty", K::Sum, false}}, "From G"}},
        {{{{"G.Code", "Code", K::Key}, {"G.Qty", "Qty; Drop Table G", K::Sum}}, "From G"}},
        {}};
    for (const auto& selects : refused) {
        // The grouping and the statement builder must refuse alike, so that neither accepts what
        // the other rejects.
        EXPECT_THROW(TqmSqliteGroupedUnion(s, selects, "", {}), TqmException);
        EXPECT_THROW(TqmGroupedUnionSql(selects, ""), TqmException);
    }
    // Eight rows still present show that the Drop Table inside the alias never ran.
    EXPECT_EQ(s.ExecQueryScale("Select Count(*) From G").toInt(), 8);
}

TEST_P(SqliteGroupsTest, AWholeSumBeyondSixtyFourBitsFailsLikeTheStatement)
{
    TqmSession& s = *TqmSession::GetSession();
    // Rows 1 and 2 share a day, so their sum passes the largest 64-bit integer. SQLite's SUM
    // raises an error there instead of turning to floating point, and the grouped query has to do
    // the same.
    s.Execute("UPDATE G SET N = 9223372036854775807 WHERE ID IN (1, 2)");
    const QList<TqmGroupedColumn> columns = {{"G.Day", "Day", K::Key}, {"G.N", "N", K::Sum}};
    EXPECT_THROW(s.ExecQuery(groupBySql(columns, "From G", ""), {}, true), TqmSessionException);
    EXPECT_THROW(TqmSqliteGroupedQuery(s, columns, "From G", "", {}), TqmSessionException);
    // The temporary table went with the failure: the next query runs.
    s.Execute("UPDATE G SET N = 1 WHERE ID IN (1, 2)");
    // Four groups: three dates and the NULL day of row 6.
    EXPECT_EQ(TqmSqliteGroupedQuery(s, columns, "From G", "", {})->RecordCount(), 4);
}

TEST_P(SqliteGroupsTest, LeavesToTheStatementWhatItCannotTellTheCollationOf)
{
    // The refusal here is a null pointer, not an exception: the select is valid, and the caller
    // can still run it as a plain statement.
    TqmSession& s = *TqmSession::GetSession();
    // A CAST passes its column's collation on; an explicit COLLATE names one.
    for (const QString& key :
         {QStringLiteral("CAST(G.Code AS TEXT)"), QStringLiteral("G.Name COLLATE NOCASE")})
        EXPECT_FALSE(TqmSqliteGroupedQuery(s, {{key, "K", K::Key}, {"G.Qty", "Qty", K::Sum}},
                                           "From G", "", {}))
            << key.toStdString();
}

TEST_P(SqliteGroupsTest, AFaultyStatementRaisesTheQueryError)
{
    TqmSession& s = *TqmSession::GetSession();
    try {
        TqmSqliteGroupedQuery(s, {{"G.Nothing", "K", K::Key}}, "From G", "", {});
        // FAIL returns from the test without throwing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const TqmSessionException& e) {
        EXPECT_EQ(e.ErrorCode(), TqmSessionException::ErrorQuery);
        // The message must name the unknown column, so that the cause can be found from the error
        // alone.
        EXPECT_TRUE(e.message().contains("G.Nothing")) << e.message().toStdString();
    }
}

// Parameterised tests run only for the values listed here, and SQLite is the one engine these
// apply to.
INSTANTIATE_TEST_SUITE_P(Engines, SqliteGroupsTest, ::testing::Values(TestEngine::SQLite),
                         TestEngineName);

} // namespace
