/*
 * Checks the SQL that TqmReportDatasource builds from a definition and its view, without running
 * any of it. A SqlCase holds the pieces of a definition; billLines puts them together as XML, and
 * the datasource turns the current view into a statement and a list of parameters. Both are
 * compared as exact text, so even a change in spacing makes a case fail. The final test calls
 * single clause builders with definitions they must refuse and compares the messages.
 */
#include "ReportFixture.h"
#include "SettingFixture.h"
#include "qmReportEngine.h"
#include "qmSqlDialect.h"

#include <gtest/gtest.h>

namespace {

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct SqlCase {
    const char* name;
    // Joined by And with the view's conditions. When both are missing, the statement has no Where
    // at all.
    const char* where;   // the definition's Where
    // Comes after the orders for groups and sorted fields, as in "Category DESC ,BizDate ASC
    // ,Price DESC ,L.LineID", and so decides only between rows that tie on those.
    const char* orderBy; // the definition's OrderBy
    // May hold macros such as {Shift|2}, the second value of the condition on Shift. With a
    // condition that has one value, it is bound as null. A macro for a field without a condition
    // stays in the text as it is.
    const char* from;
    const char* extraFields;
    // The XML inside the ReportView element. Group columns are selected first, whatever their
    // place here: BizDate then Category, grouped by Category, gives Category then BizDate.
    const char* view;
    const char* sql;
    // "Name=value" per parameter, in the order added.
    QStringList params;
    // Last and with a default, so that cases without attributes can leave it out. MulitUnit adds a
    // column to Qty: "Normal" gives Qty_NormalUnit, the quantity divided by L.Rate, and "Occur"
    // gives Qty_OccurUnit from L.OccurQty.
    const char* viewAttributes = "";
};

// A bill line report with the given pieces and its one view.
ReportDefinition billLines(const QString& from, const QString& where, const QString& orderBy,
                           const QString& extraFields, const QString& view,
                           const QString& viewAttributes = {})
{
    // From and Where are SQL that may contain < or &, so they are escaped. The fields, the view
    // and its attributes are XML already and go in unchanged. The order is not escaped either, so
    // it must not contain those characters.
    return ReportDefinition(
        {}, QStringLiteral("<From>") + from.toHtmlEscaped() + QStringLiteral("</From><Where>") +
                where.toHtmlEscaped() + QStringLiteral("</Where><OrderBy>") + orderBy +
                QStringLiteral("</OrderBy>") + BillLineFields() + extraFields +
                QStringLiteral("<ReportView ID=\"V\" Name=\"视图\" ") + viewAttributes +
                QStringLiteral(">") + view + QStringLiteral("</ReportView>"));
}

// Gives one line such as "BizDate1=2026-02-01;BizDate2=2026-03-01". Null is tested before the
// type, because a null value can still have the type of a date. Dates are written in ISO form to
// match the text of the cases.
QString describe(const TqmParameters& params)
{
    QStringList out;
    for (int i = 0; i < params.Count(); ++i) {
        const QVariant& v = params.GetItem(i).Value;
        out << params.GetItem(i).Name + QLatin1Char('=') +
                   (v.isNull()                       ? QStringLiteral("Null")
                    : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                     : VarToString(v));
    }
    return out.join(u';');
}

class ReportSqlTest : public SettingFixture, public ::testing::WithParamInterface<SqlCase> {};

} // namespace

TEST_P(ReportSqlTest, BuildsTheStatement)
{
    const SqlCase& c = GetParam();
    // The datasource is given a pointer to the info inside def, so def has to stay alive until the
    // statement is built.
    ReportDefinition def =
        billLines(c.from, c.where, c.orderBy, c.extraFields, c.view, c.viewAttributes);
    TqmReportInfo& info = def.info();
    TqmReportDatasource source(&info);
    TqmParameters params;
    // The call also fills params, which is why they are compared after it. The dialect is fixed,
    // so the expected texts are those for SQLite.
    EXPECT_EQ(source.GetReportSql(TqmSqlDialect::For(TqmDbEngine::SQLite), *info.CurrentReportView,
                                  params),
              QString::fromUtf8(c.sql));
    // Checked apart from the statement, which shows that values never enter its text: the
    // condition value with Drop Table arrives here unchanged, while the SQL has just :Category3.
    EXPECT_EQ(describe(params), c.params.join(u';'));
}

// One counter numbers the parameters across all conditions: two values for Amount and one for
// Category give Amount1, Amount2 and Category3. A Between on dates becomes a half-open range, so
// that times on the last day still count: an end of 2026-02-28 turns into "less than 2026-03-01".
// In an aggregate view the columns without an aggregate make up the Group By, and with none left
// there is no such clause. A sort on a group column changes the direction of the group and is not
// added a second time.
INSTANTIATE_TEST_SUITE_P(
    Views, ReportSqlTest,
    ::testing::Values(
        SqlCase{"Bare",
                "",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Category"/><ViewField FieldID="Price"/>)",
                "Select  L.Category As Category, L.Price As Price From BillLine L",
                {}},
        SqlCase{"DefinitionWhereAndOneCondition",
                "L.IsDelete=0",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Category"/>
                   <Condition FieldID="Category" ConditionType="Text" Operator="Equal" Value1="汤"/>)",
                "Select  L.Category As Category From BillLine L Where ( (L.IsDelete=0) And "
                "((L.Category = :Category1)))",
                {"Category1=汤"}},
        SqlCase{"ConditionsShareOneCounter",
                "",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Price"/>
                   <Condition FieldID="Amount" ConditionType="Numeric" Operator="Between" Value1="10" Value2="20"/>
                   <Condition FieldID="Category" ConditionType="Text" Operator="Equal" Value1="'; Drop Table BillLine; --"/>)",
                "Select  L.Price As Price From BillLine L Where (((L.Amount Between :Amount1 And "
                ":Amount2) And (L.Category = :Category3)))",
                {"Amount1=10", "Amount2=20", "Category3='; Drop Table BillLine; --"}},
        SqlCase{"DateBetweenTakesWholeDays",
                "",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Price"/>
                   <Condition FieldID="BizDate" ConditionType="Date" Operator="Between" Value1="2026-02-01" Value2="2026-02-28"/>)",
                "Select  L.Price As Price From BillLine L Where ((((L.BizDate >= :BizDate1) AND "
                "(L.BizDate < :BizDate2))))",
                {"BizDate1=2026-02-01", "BizDate2=2026-03-01"}},
        SqlCase{"FromMacrosAreBoundAndUnmatchedOnesStay",
                "",
                "",
                "From (Select * From BillLine Where Shift = {Shift|1} Or Shift = {Shift|2}) L "
                "{Category|1}",
                "",
                R"(<ViewField FieldID="Price"/>
                   <Condition FieldID="Shift" ConditionType="Text" Operator="Equal" Value1="早班"/>)",
                "Select  L.Price As Price From (Select * From BillLine Where Shift = :Shift_1_1 Or "
                "Shift = :Shift_2_2) L {Category|1}",
                {"Shift_1_1=早班", "Shift_2_2=Null"}},
        SqlCase{
            "AggregateWithGroupAndNormalUnits",
            "",
            "",
            "From BillLine L",
            "",
            R"(<ViewField FieldID="Qty"/><ViewField FieldID="Category"/><ViewField FieldID="Amount"/>
                   <Summary><SummaryGroup FieldID="Category"/>
                   <SummaryValue FieldID="Amount" Name="金额合计" Aggregate="Sum"/></Summary>)",
            "Select  L.Category As Category, Sum(L.Qty) As Qty,Sum(L.Qty / L.Rate) As "
            "Qty_NormalUnit, Sum(L.Amount) As Amount From BillLine L Group By  L.Category "
            "Order By Category ASC ",
            {},
            R"(IsAggregate="True" MulitUnit="Normal")"},
        SqlCase{"EveryColumnAggregatedHasNoGroupBy",
                "",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Amount"/><ViewField FieldID="Price"/>
                   <Summary><SummaryValue FieldID="Price" Aggregate="Max"/></Summary>)",
                "Select  Sum(L.Amount) As Amount, Max(L.Price) As Price From BillLine L",
                {},
                R"(IsAggregate="True")"},
        SqlCase{
            "SortOnAGroupTurnsItAndIsNotRepeated",
            "",
            "L.LineID",
            "From BillLine L",
            "",
            R"(<ViewField FieldID="BizDate" Sort="ASC"/><ViewField FieldID="Category" Sort="DESC"/>
                   <ViewField FieldID="Price" Sort="DESC"/>
                   <Summary><SummaryGroup FieldID="Category"/></Summary>)",
            "Select  L.Category As Category, L.BizDate As BizDate, L.Price As Price From "
            "BillLine L Order By Category DESC ,BizDate ASC ,Price DESC ,L.LineID",
            {}},
        SqlCase{"MasterDetailOrdersMasterColumnsThenTheMaster",
                "",
                "",
                "From BillLine L",
                R"(<Field ID="BillID" Name="单据" Hide="True" IsMasterID="True">
                     <SelectField Field="L.BillID" DataType="String"/></Field>
                   <Field ID="BillNo" Name="单号" IsMasterField="True">
                     <SelectField Field="L.BillNo" DataType="String"/></Field>)",
                R"(<ViewField FieldID="Price" Sort="ASC"/><ViewField FieldID="Category"/>
                   <ViewField FieldID="BillNo" Sort="DESC"/>
                   <Summary><SummaryGroup FieldID="Category"/></Summary>)",
                "Select  L.Category As Category, L.Price As Price, L.BillNo As BillNo,L.BillID As "
                "BillID From BillLine L Order By Category ASC ,BillNo DESC ,BillID,Price ASC ",
                {}},
        SqlCase{"OccurUnits",
                "",
                "",
                "From BillLine L",
                "",
                R"(<ViewField FieldID="Qty"/>)",
                "Select  L.Qty As Qty,L.OccurQty As Qty_OccurUnit From BillLine L",
                {},
                R"(MulitUnit="Occur")"}),
    [](const ::testing::TestParamInfo<SqlCase>& c) { return std::string(c.param.name); });

using ReportSqlErrorTest = SettingFixture;

// Each block has its own definition and calls just the builder of the clause at fault, so the
// message cannot come from another part of the statement.
TEST_F(ReportSqlErrorTest, RefusesWhatCannotBeBuilt)
{
    {
        // A macro's value number must be a number.
        ReportDefinition def = billLines("From T Where X = {Shift|x}", "", "", "",
                                         R"(<ViewField FieldID="Price"/>
                   <Condition FieldID="Shift" ConditionType="Text" Operator="Equal" Value1="a"/>)");
        TqmReportDatasource source(&def.info());
        TqmParameters params;
        // The view has a condition on Shift, so the macro is matched to it and its number is read;
        // without that condition it would be left in the text.
        EXPECT_EQ(ErrorOf([&] { source.GetFromSql(*def.info().CurrentReportView, params); }),
                  QStringLiteral("'x' 不是有效的整数"));
    }
    {
        // A field ID is pasted as an alias: only plain identifiers pass.
        ReportDefinition def = billLines(
            "From T", "", "",
            R"(<Field ID="A;Drop" Name="坏"><SelectField Field="1" DataType="Integer"/></Field>)",
            R"(<ViewField FieldID="A;Drop"/>)");
        TqmReportDatasource source(&def.info());
        // An alias cannot be bound as a parameter, so the ID itself is checked. Loading the
        // definition does not refuse it; building the select list does, and the message shows the
        // ID and not the display name.
        EXPECT_EQ(ErrorOf([&] { source.GetSelectSql(*def.info().CurrentReportView); }),
                  QStringLiteral("表名或字段名 \"A;Drop\" 无效"));
    }
    {
        // A condition on a field without a WHERE expression would filter
        // nothing while the user believes it does.
        ReportDefinition def = billLines("From T", "", "", "",
                                         R"(<ViewField FieldID="Price"/>
                   <Condition FieldID="Price" ConditionType="Numeric" Operator="Equal" Value1="1"/>)");
        TqmReportDatasource source(&def.info());
        TqmParameters params;
        // The refusal comes while the condition is built, so no statement without the filter is
        // ever returned. The message gives the field's display name, 单价, and not its ID.
        EXPECT_EQ(ErrorOf([&] {
                      source.GetConditionSql(TqmSqlDialect::For(TqmDbEngine::SQLite),
                                             *def.info().CurrentReportView, params);
                  }),
                  QStringLiteral("报表字段[ 单价 ]不能作为条件"));
    }
}
