/*
 * Hands rows made in memory to TqmNormalReportProcessor and checks the report it lays out: data
 * rows, subtotals, total, merged cells, heads and pages. Each test writes a definition, gives its
 * info to the processor with take(), calls PrepareReport with the rows and only then reads
 * ReportData or GetPageData. The rows stand in for a query result, so the SQL in the definitions
 * is not run. Expected reports are written as the lines of describe(), where the first letter
 * tells the kind of row and "[2-3]" is a merge of columns 2 to 3.
 */
#include "ReportFixture.h"
#include "SettingFixture.h"
#include "qmDataSet.h"
#include "qmReportProcessor.h"

#include <gtest/gtest.h>

namespace {

// The ID serves twice, as the field's ID and as its column in T, so a result column of the same
// name belongs to it. The name is decoded as UTF-8 because it is Chinese; the other parts must be
// plain Latin-1. Further attributes go in through extra.
QString field(const char* id, const char* name, const char* type, const char* extra = "")
{
    return QStringLiteral("<Field ID=\"%1\" Name=\"%2\" %4><SelectField Field=\"T.%1\" "
                          "DataType=\"%3\"/></Field>")
        .arg(QLatin1String(id), QString::fromUtf8(name), QLatin1String(type), QLatin1String(extra));
}

// Rows as the statement would hand them: the first row names the columns,
// the types follow the values.
TqmDataSet rowsOf(const QStringList& columns, const QList<QVariantList>& values)
{
    // Values belong to these names by position, so each row needs as many values as there are
    // columns. The order may differ from that of the view, since the report finds its values by
    // column name.
    QList<TqmColumn> cols;
    for (const QString& c : columns)
        cols.append({c, TqmFieldType::String});
    return TqmDataSet(cols, values, true);
}

// Gives first and last row of each merge, both included. The column is left out, so a test that
// cares about it checks Left itself.
QString runs(const QList<TqmReportRect>& rects)
{
    QStringList out;
    for (const TqmReportRect& r : rects)
        out << QStringLiteral("%1-%2").arg(r.Top).arg(r.Bottom);
    return out.join(u' ');
}

using ReportProcessorTest = SettingFixture;

} // namespace

TEST_F(ReportProcessorTest, ThreeGroupsGetTheirSubtotalsMergesAndTotal)
{
    // The view lists its columns as Memo, Seq, Amount, C, B, A, but the report shows A, B, C
    // first: group columns move to the front in group order and the others follow in theirs.
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") + field("A", "区域", "String") +
                                 field("B", "类别", "String") + field("C", "班次", "String") +
                                 field("Memo", "备注", "String") + field("Seq", "序号", "Integer") +
                                 field("Amount", "金额", "Currency") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="Memo"/><ViewField FieldID="Seq"/><ViewField FieldID="Amount"/>
      <ViewField FieldID="C"/><ViewField FieldID="B"/><ViewField FieldID="A"/>
      <Summary><SummaryGroup FieldID="A"/><SummaryGroup FieldID="B"/><SummaryGroup FieldID="C"/>
        <SummaryValue FieldID="Amount" Aggregate="Sum"/><SummaryValue FieldID="Seq" Aggregate="First"/>
      </Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    // Rows must arrive sorted by group. The last two share B "y" and C "2" but differ in A, so all
    // three groups have to end between them: a change in an outer group ends the inner ones.
    const TqmDataSet rows =
        rowsOf({"A", "B", "C", "Memo", "Seq", "Amount"}, {{"a", "x", "1", "m", 10, money("1.10")},
                                                          {"a", "x", "1", "", 20, money("2.20")},
                                                          {"a", "x", "2", "", 30, money("3.30")},
                                                          {"a", "y", "2", "", 40, money("4.40")},
                                                          {"b", "y", "2", "", 50, money("5.50")}});
    ASSERT_TRUE(processor.PrepareReport(rows));
    const TqmReportData& data = *processor.ReportData();
    const QString s = QStringLiteral("小计:");
    // Subtotals close from the innermost group outwards. For "a" the amounts run 1.10 + 2.20 =
    // 3.30, then + 3.30 = 6.60 for "x", then + 4.40 = 11.00; with 5.50 from "b" the total is
    // 16.50. A subtotal merges the blank cells between its own group column and the first summed
    // column: S0 merges 1-3 and S1 2-3, while S2 has just column 3 left and merges nothing.
    EXPECT_EQ(describe(data), (QStringList{
                                  "D a|x|1|m|10|" + yuan("1.10"),
                                  "D a|x|1||20|" + yuan("2.20"),
                                  "S2 a|x|1||最初:10|" + s + yuan("3.30"),
                                  "D a|x|2||30|" + yuan("3.30"),
                                  "S2 a|x|2||最初:30|" + s + yuan("3.30"),
                                  "S1 a|x|||最初:10|" + s + yuan("6.60") + " [2-3]",
                                  "D a|y|2||40|" + yuan("4.40"),
                                  "S2 a|y|2||最初:40|" + s + yuan("4.40"),
                                  "S1 a|y|||最初:40|" + s + yuan("4.40") + " [2-3]",
                                  "S0 a||||最初:10|" + s + yuan("11.00") + " [1-3]",
                                  "D b|y|2||50|" + yuan("5.50"),
                                  "S2 b|y|2||最初:50|" + s + yuan("5.50"),
                                  "S1 b|y|||最初:50|" + s + yuan("5.50") + " [2-3]",
                                  "S0 b||||最初:50|" + s + yuan("5.50") + " [1-3]",
                                  "T ||||总[最初]:10|总计:" + yuan("16.50") + " [0-3]",
                              }));
    // The total is the exact sum of the amounts, in money.
    EXPECT_EQ(data.Rows.back()->GetValueByID("Amount").value<TqmCurrency>(),
              *TqmCurrency::Parse("16.5"));
    // One list of merges for each group column, outermost first.
    ASSERT_EQ(data.RowMerges.size(), 3u);
    // A group's merge takes in its own subtotal row: "a" covers rows 0 to 8 and its S0 in row 9.
    // The total in row 14 belongs to no group.
    EXPECT_EQ(runs(data.RowMerges[0]), QStringLiteral("0-9 10-13"));
    // The gap at row 9 is the subtotal of the outer group, where this column is blank and merged
    // sideways instead.
    EXPECT_EQ(runs(data.RowMerges[1]), QStringLiteral("0-5 6-8 10-12"));
    EXPECT_EQ(runs(data.RowMerges[2]), QStringLiteral("0-2 3-4 6-7 10-11"));
    EXPECT_EQ(data.RowMerges[2].front().Left, 2);
    EXPECT_EQ(data.ReportHead.GetText(0, 0), QStringLiteral("区域"));
    EXPECT_EQ(data.ReportHead.HeadRowCount, 1);
}

TEST_F(ReportProcessorTest, EveryAggregateOverOneGroup)
{
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") + field("G", "组", "String") +
                                 field("Av", "平均数", "Integer") + field("Fi", "首", "Integer") +
                                 field("La", "末", "Integer") + field("Mx", "大", "Integer") +
                                 field("Mn", "小", "Integer") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="G"/><ViewField FieldID="Av"/><ViewField FieldID="Fi"/>
      <ViewField FieldID="La"/><ViewField FieldID="Mx"/><ViewField FieldID="Mn"/>
      <Summary><SummaryGroup FieldID="G"/>
        <SummaryValue FieldID="Av" Aggregate="Avg"/><SummaryValue FieldID="Fi" Aggregate="First"/>
        <SummaryValue FieldID="La" Aggregate="Last"/><SummaryValue FieldID="Mx" Name="最高" Aggregate="Max"/>
        <SummaryValue FieldID="Mn" Aggregate="Min"/>
      </Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    QList<QVariantList> values;
    // Each column of a row gets the same number, so the cells of a subtotal differ through their
    // aggregates alone.
    for (const auto& [g, n] :
         QList<QPair<const char*, int>>{{"g1", 1}, {"g1", 2}, {"g1", 6}, {"g2", 5}, {"g2", 4}})
        values.append({g, n, n, n, n, n});
    ASSERT_TRUE(processor.PrepareReport(rowsOf({"G", "Av", "Fi", "La", "Mx", "Mn"}, values)));
    const QStringList report = describe(*processor.ReportData());
    // Three rows and a subtotal, two rows and a subtotal, then the total make eight. Asserted,
    // because the lines below index into the list.
    ASSERT_EQ(report.size(), 8);
    EXPECT_EQ(report[3], QStringLiteral("S0 g1|平均:3|最初:1|最后:6|最高:6|最小:1"));
    // The average of 5 and 4 is 4.5, shown as 5 in an Integer column. First and Last follow the
    // order of the rows, not their size, hence 5 and 4.
    EXPECT_EQ(report[6], QStringLiteral("S0 g2|平均:5|最初:5|最后:4|最高:5|最小:4"));
    // All five values average 18 / 5 = 3.6, shown as 4. Max keeps its label "最高" in the total
    // because the definition names it, while the unnamed ones get a label built from the
    // aggregate.
    EXPECT_EQ(report[7], QStringLiteral("T |总[平均]:4|总[最初]:1|总[最后]:4|最高:6|总[最小]:1"));
}

TEST_F(ReportProcessorTest, GroupValuesThatJoinToTheSameTextStillEndTheirGroups)
{
    ReportDefinition def({},
                         QStringLiteral("<From>From T</From>") + field("A", "甲", "String") +
                             field("B", "乙", "String") + field("N", "数", "Integer") +
                             QStringLiteral(R"(<ReportView ID="V" Name="V" IsTotalGroupRow="False">
      <ViewField FieldID="A"/><ViewField FieldID="B"/><ViewField FieldID="N"/>
      <Summary><SummaryGroup FieldID="A"/><SummaryGroup FieldID="B"/>
        <SummaryValue FieldID="N" Aggregate="Sum"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    // "1" with "23" and "12" with "3" both join to "123". Groups compared by their joined text
    // would run together here, so the values have to be compared one by one. The view turns the
    // total row off, so no T line is expected.
    ASSERT_TRUE(processor.PrepareReport(rowsOf({"A", "B", "N"}, {{"1", "23", 1}, {"12", "3", 2}})));
    EXPECT_EQ(describe(*processor.ReportData()),
              (QStringList{"D 1|23|1", "S1 1|23|小计:1", "S0 1||小计:1", "D 12|3|2",
                           "S1 12|3|小计:2", "S0 12||小计:2"}));
}

TEST_F(ReportProcessorTest, EmptyResultHasHeadsAndNoRowsNorPages)
{
    // The band is declared after the fields that refer to it, so it can be resolved only once the
    // whole definition has been read.
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") +
                                 field("Name", "名称", "String") +
                                 field("Amount", "金额", "Currency", "HeadBandID=\"Money\"") +
                                 field("Cost", "成本", "Currency", "HeadBandID=\"Money\"") +
                                 QStringLiteral(R"(<HeadBand ID="Money" Name="金额栏"/>
      <ReportView ID="V" Name="V"><ViewField FieldID="Name"/><ViewField FieldID="Amount"/>
      <ViewField FieldID="Cost"/><Summary><SummaryValue FieldID="Amount" Aggregate="Sum"/></Summary>
      </ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    // False means that there are no rows, not that preparing failed: the report data exists and
    // its head is filled.
    EXPECT_FALSE(processor.PrepareReport(rowsOf({"Name", "Amount", "Cost"}, {})));
    EXPECT_TRUE(processor.ReportData()->Rows.empty());
    EXPECT_TRUE(processor.GetPageData(0, 50).Rows.isEmpty());
    const TqmReportHead& head = processor.ReportData()->ReportHead;
    EXPECT_EQ(head.HeadRowCount, 2);
    // The arguments are column, then row: (1, 0) is the band above the amount and (1, 1) the
    // amount's own name beneath it.
    EXPECT_EQ(head.GetText(1, 0), QStringLiteral("金额栏"));
    EXPECT_EQ(head.GetText(1, 1), QStringLiteral("金额"));
    EXPECT_EQ(head.GetText(0, 0), QStringLiteral("名称"));
    // The name spans both head rows; the band spans its two columns.
    EXPECT_EQ(head.MergeRects, (QList<TqmReportRect>{{0, 0, 0, 1}, {1, 0, 2, 0}}));
}

TEST_F(ReportProcessorTest, TotalsWithoutGroupsAndZeroesHidden)
{
    ReportDefinition def(
        {}, QStringLiteral("<From>From T</From>") + field("Name", "名称", "String") +
                field("Qty", "数量", "Float", "IsZeroDisplay=\"False\"") +
                field("Amount", "金额", "Currency") + QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="Name"/><ViewField FieldID="Qty"/><ViewField FieldID="Amount"/>
      <Summary><SummaryValue FieldID="Qty" Aggregate="Sum"/>
      <SummaryValue FieldID="Amount" Name="合计金额" Aggregate="Sum"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    // The quantities cancel out, 1234.5 - 1234.5 + 0 = 0, to show that a hidden zero leaves its
    // total blank, label included. An empty amount still shows as 0.00, since only Qty hides its
    // zeros, and adds nothing to 0.10 + 0.20 = 0.30.
    ASSERT_TRUE(processor.PrepareReport(rowsOf(
        {"Name", "Qty", "Amount"},
        {{"汤", 1234.5, money("0.10")}, {"饭", -1234.5, money("0.20")}, {"茶", 0, QVariant()}})));
    EXPECT_EQ(describe(*processor.ReportData()),
              (QStringList{"D 汤|1,234.50|" + yuan("0.10"), "D 饭|-1,234.50|" + yuan("0.20"),
                           "D 茶||" + yuan("0.00"), "T ||合计金额:" + yuan("0.30")}));
}

TEST_F(ReportProcessorTest, PagesCutRowsAndTheirGroupMerges)
{
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") + field("G", "组", "String") +
                                 field("N", "数", "Integer") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="G"/><ViewField FieldID="N"/>
      <Summary><SummaryGroup FieldID="G"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    QList<QVariantList> values;
    // 94 rows and their subtotal fill rows 0 to 94, the next group 95 to 104.
    for (int i = 0; i < 94; ++i)
        values.append({"g1", i});
    for (int i = 0; i < 9; ++i)
        values.append({"g2", i});
    for (int i = 0; i < 20; ++i)
        values.append({"g3", i});
    ASSERT_TRUE(processor.PrepareReport(rowsOf({"G", "N"}, values)));
    // 94 + 1, 9 + 1 and 20 + 1 rows make 126. Without a summed field the groups still get their
    // subtotal rows, but the report gets no total row, which would be the 127th.
    ASSERT_EQ(processor.ReportData()->Rows.size(), 126u);
    EXPECT_EQ(runs(processor.ReportData()->RowMerges[0]), QStringLiteral("0-94 95-104 105-125"));

    // index counts pages from zero, first is the expected row in the whole report, and merges are
    // counted from the top of the page.
    struct Page {
        int index, perPage, first, count;
        const char* merges;
    };
    // Page 2 of 50 rows starts at row 100 and has 26 left. The group in 95-104 is cut to 100-104
    // and becomes 0-4; the one in 105-125 becomes 5-25. A page starting at or after row 126 is
    // empty, while page 125 of one row still holds the last one.
    for (const Page& p : {Page{2, 50, 100, 26, "0-4 5-25"}, Page{1, 50, 50, 50, "0-44 45-49"},
                          Page{0, 200, 0, 126, "0-94 95-104 105-125"}, Page{0, 10, 0, 10, "0-9"},
                          Page{9, 10, 90, 10, "0-4 5-9"}, Page{3, 50, 0, 0, ""},
                          Page{126, 1, 0, 0, ""}, Page{125, 1, 125, 1, "0-0"}}) {
        const TqmReportPageData page = processor.GetPageData(p.index, p.perPage);
        ASSERT_EQ(page.Rows.size(), p.count) << p.index << "/" << p.perPage;
        // front() must not be called on an empty list.
        if (p.count > 0) {
            // Compares addresses: a page points at the rows of the report and does not copy them,
            // so it must not outlive the report data.
            EXPECT_EQ(page.Rows.front(), processor.ReportData()->Rows[p.first].get());
        }
        // Even an empty page keeps one list per group column, so the lists can be indexed by
        // column without a check.
        ASSERT_EQ(page.RowMerges.size(), 1u);
        EXPECT_EQ(runs(page.RowMerges[0]), QString::fromLatin1(p.merges))
            << p.index << "/" << p.perPage;
    }
}

TEST_F(ReportProcessorTest, MasterColumnsShowOncePerMasterAndAverageOverMasters)
{
    // BillID tells which lines form one bill. Only the columns marked IsMasterField go blank on
    // the second line of a bill; Dish and Amount show on each line.
    ReportDefinition def(
        {}, QStringLiteral("<From>From T</From>") +
                field("BillID", "单据", "String", "Hide=\"True\" IsMasterID=\"True\"") +
                field("BillNo", "单号", "String", "IsMasterField=\"True\"") +
                field("Guests", "人数", "Integer", "IsMasterField=\"True\"") +
                field("Dish", "菜品", "String") + field("Amount", "金额", "Currency") +
                QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="BillNo"/><ViewField FieldID="Guests"/><ViewField FieldID="Dish"/>
      <ViewField FieldID="Amount"/>
      <Summary><SummaryValue FieldID="Guests" Aggregate="Avg"/>
      <SummaryValue FieldID="Amount" Aggregate="Sum"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    ASSERT_TRUE(processor.PrepareReport(rowsOf({"BillNo", "Guests", "Dish", "Amount", "BillID"},
                                               {{"No1", 4, "汤", money("10"), "B1"},
                                                {"No1", 4, "饭", money("5"), "B1"},
                                                {"No2", 2, "茶", money("3"), "B2"}})));
    // Four guests at the first bill and two at the second: three on average
    // per bill, not per line.
    EXPECT_EQ(describe(*processor.ReportData()),
              (QStringList{"D No1|4|汤|" + yuan("10.00"), "D ||饭|" + yuan("5.00"),
                           "D No2|2|茶|" + yuan("3.00"), "T |总[平均]:3||总计:" + yuan("18.00")}));
    // BillID is not in the view and has no cell, but each row carries its value aside, here for
    // the second line, whose bill number is blank.
    EXPECT_EQ(processor.ReportData()->Rows[1]->GetHideValueByID("BillID"), QVariant("B1"));
}

TEST_F(ReportProcessorTest, QuantitiesInUnitsAddUpPerProductOnly)
{
    // With MulitUnit "Normal" the view reads unit and quantity from the result columns ending in
    // "_NormalUnit", so the rows below have to use those names and not Unit and Qty.
    ReportDefinition def(R"(ProductField="ProductID" UnitField="Unit" MulitUnits="Normal")",
                         QStringLiteral("<From>From T</From>") +
                             field("Category", "类别", "String") +
                             field("ProductID", "菜品", "String") +
                             field("Unit", "单位", "String", "IsMultiUnit=\"True\"") +
                             field("Qty", "数量", "Float", "IsMultiUnit=\"True\"") +
                             QStringLiteral(R"(<ReportView ID="V" Name="V" MulitUnit="Normal">
      <ViewField FieldID="Category"/><ViewField FieldID="ProductID"/><ViewField FieldID="Unit"/>
      <ViewField FieldID="Qty"/>
      <Summary><SummaryGroup FieldID="Category"/><SummaryGroup FieldID="ProductID"/>
      <SummaryValue FieldID="Qty" Aggregate="Sum"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    ASSERT_TRUE(processor.PrepareReport(
        rowsOf({"Category", "ProductID", "Unit_NormalUnit", "Qty_NormalUnit"},
               {{"Hot", "P1", "瓶", 2.0}, {"Hot", "P1", "瓶", 3.0}, {"Hot", "P2", "斤", 1.5}})));
    // True because ProductID is both the report's ProductField and the innermost group. Only then
    // does a subtotal cover a single product, whose quantities may be added.
    EXPECT_TRUE(processor.LastGroupIsProduct());
    // For P1 the subtotal is 2 + 3 = 5 with its unit in the label. The category and the total
    // would add bottles to weights, so their quantity stays blank, though their rows are still
    // there.
    EXPECT_EQ(describe(*processor.ReportData()),
              (QStringList{"D Hot|P1|瓶|2.00", "D Hot|P1|瓶|3.00", "S1 Hot|P1||小计(瓶):5.00",
                           "D Hot|P2|斤|1.50", "S1 Hot|P2||小计(斤):1.50", "S0 Hot||| [1-2]",
                           "T ||| [0-2]"}));
}

TEST_F(ReportProcessorTest, DateTotalsShowAsDates)
{
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") + field("G", "组", "String") +
                                 field("Day", "日期", "Date") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="V">
      <ViewField FieldID="G"/><ViewField FieldID="Day"/>
      <Summary><SummaryGroup FieldID="G"/>
      <SummaryValue FieldID="Day" Name="最后日期" Aggregate="Max"/></Summary></ReportView>)"));
    TqmNormalReportProcessor processor(def.take());
    // The later date comes first, so Max must give 3 February where Last would give the 1st. Group
    // "b" has no date at all: its subtotal shows the label with nothing behind it, and the total
    // passes over the empty value.
    ASSERT_TRUE(processor.PrepareReport(rowsOf(
        {"G", "Day"}, {{"a", QDate(2026, 2, 3)}, {"a", QDate(2026, 2, 1)}, {"b", QVariant()}})));
    EXPECT_EQ(describe(*processor.ReportData()),
              (QStringList{"D a|2026-02-03", "D a|2026-02-01", "S0 a|最后日期:2026-02-03", "D b|",
                           "S0 b|最后日期:", "T |最后日期:2026-02-03"}));
}
