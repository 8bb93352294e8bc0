/*
 * Runs whole reports against a test database: a definition written as XML is loaded by
 * TqmReportEngine::LoadReport, prepared, and its rows are compared as lines of text. The fixture
 * fixes the clock, creates BillLine and stores one saved view before each test, so the expected
 * sums follow from the eight lines inserted there. A test that wants another view sets
 * CurrentReportView between LoadReport and PrepareReport. The last two tests add many rows of
 * their own and hold a report read in chunks against the same report read whole.
 */
#include "ReportFixture.h"
#include "TestBook.h"
#include "qmClock.h"
#include "qmReportEngine.h"
#include "qmSession.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace {

// Bill lines of three days; one deleted line, and the third day outside the
// view's dates.
class ReportBookTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base set-up ends only that function, so without this return the
        // statements below would still be run.
        if (IsSkipped())
            return;
        // The fixed time is shared by the whole process, so TearDown has to undo it.
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 2, 11), QTime(9, 30)));
        TqmSession& s = *TqmSession::GetSession();
        s.Execute("CREATE TABLE BillLine (LineID VARCHAR(20) NOT NULL PRIMARY KEY, BizDate DATE "
                  "NOT NULL, Category VARCHAR(20) NOT NULL, Qty DOUBLE PRECISION NOT NULL, "
                  "Amount NUMERIC(19,4) NOT NULL, IsDelete SMALLINT NOT NULL DEFAULT 0)");
        // Amount is text so that money() gets the decimal digits as written; 0.10 and 0.20 have no
        // exact form as a double.
        struct Line {
            const char* id;
            QDate day;
            const char* category;
            double qty;
            const char* amount;
            int deleted;
        };
        // L1 and L2 share a day and a category and must come out as one row of 3 and 37.50. L4 and
        // L5 add 0.10 and 0.20, which must give exactly 0.30. L7 is the deleted line, and its
        // 99.00 would stand out in any total that took it in. L8 lies on the third day.
        for (const Line& l : {Line{"L1", {2026, 2, 1}, "Soup", 1, "12.50", 0},
                              Line{"L2", {2026, 2, 1}, "Soup", 2, "25.00", 0},
                              Line{"L3", {2026, 2, 1}, "Drink", 1, "3.30", 0},
                              Line{"L4", {2026, 2, 2}, "Soup", 3, "0.10", 0},
                              Line{"L5", {2026, 2, 2}, "Soup", 1, "0.20", 0},
                              Line{"L6", {2026, 2, 2}, "Drink", 2, "8.00", 0},
                              Line{"L7", {2026, 2, 2}, "Drink", 5, "99.00", 1},
                              Line{"L8", {2026, 2, 3}, "Soup", 1, "1.00", 0}})
            s.Execute("INSERT INTO BillLine (LineID, BizDate, Category, Qty, Amount, IsDelete) "
                      "VALUES (:ID, :Day, :Category, :Qty, :Amount, :Deleted)",
                      TqmParameters()
                          .Add("ID", l.id)
                          .Add("Day", l.day)
                          .Add("Category", l.category)
                          .Add("Qty", l.qty)
                          .Add("Amount", money(l.amount))
                          .Add("Deleted", l.deleted));
        // A view a user saved for this report.
        s.Execute("INSERT INTO MyReportView (ViewID, ViewName, ReportID, ViewXML) VALUES "
                  "('U1', '我的分类', 'Sales', :Xml)",
                  TqmParameters().Add(
                      "Xml", "<ReportView ID=\"Mine\" Name=\"我的分类\" IsAggregate=\"True\">"
                             "<ViewField FieldID=\"Category\"/><ViewField FieldID=\"Amount\"/>"
                             "<Summary><SummaryGroup FieldID=\"Category\"/></Summary>"
                             "</ReportView>"));
    }
    void TearDown() override
    {
        // TearDown runs after a skipped set-up too, so Release can be called with no SetFixedNow
        // before it.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // The definition's own view V groups by day, then category, and limits the days itself, while
    // the deleted lines are kept out by the definition's Where and so for any view. Qty and Amount
    // carry DefaultSummary="Sum", which is what adds up Amount in the saved view, where no
    // SummaryValue is given.
    static ReportDefinition sales()
    {
        // Value2 is the last day still included: lines of 2026-02-02 are in the report, those of
        // 2026-02-03 are not.
        return ReportDefinition(QString(), QStringLiteral(R"(
  <From>From BillLine L</From><Where>L.IsDelete = 0</Where>
  <Field ID="BizDate" Name="日期"><SelectField Field="L.BizDate" DataType="Date"/>
    <WhereField Field="L.BizDate" DataType="Date" ConditionType="Date"/></Field>
  <Field ID="Category" Name="类别"><SelectField Field="L.Category" DataType="String"/>
    <WhereField Field="L.Category" DataType="String" ConditionType="Text"/></Field>
  <Field ID="Qty" Name="数量" DefaultSummary="Sum"><SelectField Field="L.Qty" DataType="Float"/></Field>
  <Field ID="Amount" Name="金额" DefaultSummary="Sum"><SelectField Field="L.Amount" DataType="Currency"/></Field>
  <ReportView ID="V" Name="按日按类" IsAggregate="True">
    <ViewField FieldID="BizDate"/><ViewField FieldID="Category"/>
    <ViewField FieldID="Qty"/><ViewField FieldID="Amount"/>
    <Condition FieldID="BizDate" ConditionType="Date" Operator="Between" Value1="2026-02-01" Value2="2026-02-02"/>
    <Summary><SummaryGroup FieldID="BizDate"/><SummaryGroup FieldID="Category"/>
      <SummaryValue FieldID="Qty" Aggregate="Sum"/><SummaryValue FieldID="Amount" Aggregate="Sum"/>
    </Summary>
  </ReportView>)"));
    }
};

} // namespace

TEST_P(ReportBookTest, DailyReportByCategoryGivesItsRowsAndTotals)
{
    if (IsSkipped())
        return;
    ReportDefinition def = sales();
    auto processor = TqmReportEngine::LoadReport(def.fileName());
    ASSERT_TRUE(processor->PrepareReport());
    // D marks a data row, S1 the subtotal of a category, S0 that of a day and T the grand total. A
    // subtotal follows the rows it sums, inner group first: 3.30 + 37.50 = 40.80 for the first
    // day, 8.00 + 0.30 = 8.30 for the second, together 49.10. Drink comes before Soup although
    // Soup was inserted first, because groups are sorted.
    EXPECT_EQ(describe(*processor->ReportData()),
              (QStringList{
                  "D 2026-02-01|Drink|1.00|" + yuan("3.30"),
                  "S1 2026-02-01|Drink|小计:1.00|小计:" + yuan("3.30"),
                  "D 2026-02-01|Soup|3.00|" + yuan("37.50"),
                  "S1 2026-02-01|Soup|小计:3.00|小计:" + yuan("37.50"),
                  "S0 2026-02-01||小计:4.00|小计:" + yuan("40.80"),
                  "D 2026-02-02|Drink|2.00|" + yuan("8.00"),
                  "S1 2026-02-02|Drink|小计:2.00|小计:" + yuan("8.00"),
                  "D 2026-02-02|Soup|4.00|" + yuan("0.30"),
                  "S1 2026-02-02|Soup|小计:4.00|小计:" + yuan("0.30"),
                  "S0 2026-02-02||小计:6.00|小计:" + yuan("8.30"),
                  "T ||总计:10.00|总计:" + yuan("49.10") + " [0-1]",
              }));
    // The grand total is the last row. It is read back as TqmCurrency here, so the value itself is
    // checked besides its formatted text.
    EXPECT_EQ(processor->ReportData()->Rows.back()->GetValueByID("Amount").value<TqmCurrency>(),
              *TqmCurrency::Parse("49.1"));
    // The dataset holds the grouped records alone, two days by two categories. The seven subtotal
    // and total rows are in the report data but not in the dataset.
    EXPECT_EQ(processor->ReportDatasource().ReportDataSet()->RecordCount(), 4);
}

TEST_P(ReportBookTest, SavedViewsComeAfterTheDefinitionsAndRun)
{
    if (IsSkipped())
        return;
    ReportDefinition def = sales();
    auto processor = TqmReportEngine::LoadReport(def.fileName());
    TqmReportInfo& info = *processor->ReportInfo();
    // V from the definition is at index 0 and the view stored by SetUp at index 1. Other code that
    // picks a view by position depends on this order.
    ASSERT_EQ(info.ReportViews().size(), 2u);
    const TqmReportViewInfo& mine = *info.ReportViews()[1];
    EXPECT_EQ(mine.Name, QStringLiteral("我的分类"));
    EXPECT_FALSE(mine.IsSystem);
    // CurrentReportView is a plain pointer into the list that owns the views, and PrepareReport
    // runs whichever view it points to, so it has to be set first.
    info.CurrentReportView = info.ReportViews()[1].get();
    ASSERT_TRUE(processor->PrepareReport());
    // The saved view has no condition on the day, so L8 counts: Soup is 37.50 + 0.30 + 1.00 =
    // 38.80 and Drink 3.30 + 8.00 = 11.30. The deleted 99.00 stays out through the definition's
    // Where. The S0 rows show no amount, because this view names no SummaryValue to put there.
    EXPECT_EQ(describe(*processor->ReportData()),
              (QStringList{"D Drink|" + yuan("11.30"), "S0 Drink|", "D Soup|" + yuan("38.80"),
                           "S0 Soup|"}));
}

TEST_P(ReportBookTest, ConditionValuesAreBoundAndAnEmptyResultSaysSo)
{
    if (IsSkipped())
        return;
    ReportDefinition def = sales();
    auto processor = TqmReportEngine::LoadReport(def.fileName());
    // The condition is added to the loaded view in memory, next to the one on the day that the
    // definition gave it.
    TqmReportViewInfo& view = *processor->ReportInfo()->CurrentReportView;
    auto condition = std::make_unique<TqmRptCondition>();
    condition->Field = processor->ReportInfo()->GetFieldByID("Category");
    condition->Operator = TqmFilterOperatorKind::Equal;
    // Pasted into the statement, the quote would end the literal and the Or would match all lines.
    // Bound as a parameter, the whole text is one value that no category equals.
    condition->AddValue("Soup' Or '1'='1");
    // The view takes ownership, so condition is null after this call.
    view.AddCondition(std::move(condition));
    // False means that no rows were prepared. It is a normal outcome and not an error, so nothing
    // is thrown, and asking for a page afterwards still works and gives an empty one.
    EXPECT_FALSE(processor->PrepareReport());
    EXPECT_TRUE(processor->ReportData()->Rows.empty());
    EXPECT_TRUE(processor->GetPageData(0, 50).Rows.isEmpty());
}

TEST_P(ReportBookTest, ABrokenSavedViewIsNamed)
{
    if (IsSkipped())
        return;
    // The XML stops inside its first tag, so it cannot be parsed. The row must be stored before
    // LoadReport, since that is where saved views are read.
    TqmSession::GetSession()->Execute(
        "INSERT INTO MyReportView (ViewID, ViewName, ReportID, ViewXML) VALUES "
        "('U2', '坏视图', 'Sales', '<ReportView')");
    ReportDefinition def = sales();
    try {
        TqmReportEngine::LoadReport(def.fileName());
        ADD_FAILURE() << "a broken saved view was read";
    } catch (const TqmException& e) {
        // One unreadable saved view makes the whole load fail, even though the definition and the
        // other saved view are fine. The message gives the ViewName, which the user knows, and not
        // the ViewID.
        EXPECT_EQ(e.message(), QStringLiteral("加载我的报表定义配置[ 坏视图 ]失败"));
    }
}

// The first or last amount of each category: SQLite would hand back some
// row's amount, PostgreSQL refuse the statement. Both refuse the view with
// the field named; without grouping the same column is plain rows.
TEST_P(ReportBookTest, AFirstOrLastValueOfGroupedRowsIsRefused)
{
    if (IsSkipped())
        return;
    for (const QString& aggregate : {QStringLiteral("First"), QStringLiteral("Last")}) {
        SCOPED_TRACE(aggregate.toStdString());
        // Views F and P differ in the group: F sums up per category, P has no group and Amount as
        // its one column. A single arg call fills in both, because it replaces all occurrences of
        // %1.
        ReportDefinition def(QString(), QStringLiteral(R"(
  <From>From BillLine L</From><Where>L.IsDelete = 0</Where>
  <Field ID="Category" Name="类别"><SelectField Field="L.Category" DataType="String"/></Field>
  <Field ID="Amount" Name="金额" DefaultSummary="Sum"><SelectField Field="L.Amount" DataType="Currency"/></Field>
  <ReportView ID="F" Name="首末" IsAggregate="True">
    <ViewField FieldID="Category"/><ViewField FieldID="Amount"/>
    <Summary><SummaryGroup FieldID="Category"/><SummaryValue FieldID="Amount" Aggregate="%1"/></Summary>
  </ReportView>
  <ReportView ID="P" Name="明细" IsAggregate="True">
    <ViewField FieldID="Amount"/>
    <Summary><SummaryValue FieldID="Amount" Aggregate="%1"/></Summary>
  </ReportView>)")
                                            .arg(aggregate));
        auto processor = TqmReportEngine::LoadReport(def.fileName());
        TqmReportInfo& info = *processor->ReportInfo();
        info.CurrentReportView = info.GetReportViewByID("F");
        ASSERT_NE(info.CurrentReportView, nullptr);
        // Loading accepts the definition; the refusal comes when view F is prepared, so P in the
        // same definition stays usable.
        try {
            processor->PrepareReport();
            ADD_FAILURE() << "a grouped first or last value ran";
        } catch (const TqmException& e) {
            // The message uses the field's display name and the Chinese name of the aggregate, 最前
            // for First and 最后 for Last.
            EXPECT_EQ(e.message(),
                      QStringLiteral("报表字段[ 金额 ]的汇总方式\"%1\"不能用于分组汇总的"
                                     "报表视图，请改用求和、平均、最大或最小")
                          .arg(aggregate == "First" ? "最前" : "最后"));
        }
        // The same processor goes on with another view after the exception, so a refused
        // PrepareReport must not leave it unusable.
        info.CurrentReportView = info.GetReportViewByID("P");
        ASSERT_NE(info.CurrentReportView, nullptr);
        EXPECT_TRUE(processor->PrepareReport());
        // The eight lines less the deleted one, as separate records: the view is marked as an
        // aggregate, yet nothing is folded into one row.
        EXPECT_EQ(processor->ReportDatasource().ReportDataSet()->RecordCount(), 7);
    }
}

// A report prepared twice: read whole, and read in chunks (its first chunk
// read); none when either prepared no rows.
std::pair<std::unique_ptr<TqmNormalReportProcessor>, std::unique_ptr<TqmNormalReportProcessor>>
wholeAndChunked(const ReportDefinition& def)
{
    auto whole = TqmReportEngine::LoadReport(def.fileName());
    auto chunked = TqmReportEngine::LoadReport(def.fileName());
    // Has to be set before PrepareReport, which already reads the first chunk.
    chunked->SetReadInChunks(true);
    if (!whole->PrepareReport() || !chunked->PrepareReport())
        return {};
    // Without the moves this would not compile, as a unique_ptr cannot be copied into the pair.
    return {std::move(whole), std::move(chunked)};
}

// A page as the sheet gets it: its rows and the runs its group columns merge.
QStringList describePage(const TqmReportPageData& page)
{
    QStringList out;
    for (const TqmReportRow* row : page.Rows)
        out << describeRow(*row);
    // Merged runs are added after the rows, so a page with the right rows but wrong merged cells
    // differs too. A run of group column 0 from 3 to 7 reads "M0 3-7".
    for (size_t g = 0; g < page.RowMerges.size(); ++g)
        for (const TqmReportRect& r : page.RowMerges[g])
            out << QStringLiteral("M%1 %2-%3").arg(g).arg(r.Top).arg(r.Bottom);
    return out;
}

TEST_P(ReportBookTest, AReportReadInChunksIsTheReportReadWhole)
{
    if (IsSkipped())
        return;
    // 2,600 lines of one day: three chunks. Lines of a category and
    // quantity tie in the view's order, the key alone keeps them apart;
    // categories of a few rows and of hundreds cross the chunks' edges.
    TqmSession& s = *TqmSession::GetSession();
    // The first 990 lines are A, the next 20 are spread over B0 to B3 with five each, and the
    // other 1,590 over C0 to C6, about 227 each. That makes 12 categories, each with the
    // quantities 0, 1 and 2. Adding 100000 gives all IDs the same length, so they sort as text in
    // the order of i. IsDelete is left to its default of 0.
    s.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2599) "
              "INSERT INTO BillLine (LineID, BizDate, Category, Qty, Amount) "
              "SELECT 'K' || CAST(100000 + i AS VARCHAR(10)), :Day,"
              " CASE WHEN i < 990 THEN 'A' WHEN i < 1010 THEN 'B' || CAST(i % 4 AS VARCHAR(2))"
              " ELSE 'C' || CAST(i % 7 AS VARCHAR(2)) END, i % 3, (i % 50) * 1.25 FROM n",
              TqmParameters().Add("Day", QDate(2026, 2, 5)));
    // RowKey settles the order of tied lines, which SQL otherwise leaves open from one query to
    // the next. Line shows that key as a column, so two tied lines that changed places make the
    // texts differ. The condition picks the one day of the new lines and leaves out those of
    // SetUp.
    ReportDefinition def(QString(), QStringLiteral(R"(
  <From>From BillLine L</From><Where>L.IsDelete = 0</Where><RowKey>L.LineID</RowKey>
  <Field ID="Category" Name="类别"><SelectField Field="L.Category" DataType="String"/></Field>
  <Field ID="Qty" Name="数量"><SelectField Field="L.Qty" DataType="Float"/></Field>
  <Field ID="Line" Name="行"><SelectField Field="L.LineID" DataType="String"/></Field>
  <Field ID="Amount" Name="金额"><SelectField Field="L.Amount" DataType="Currency"/></Field>
  <Field ID="BizDate" Name="日期"><SelectField Field="L.BizDate" DataType="Date"/>
    <WhereField Field="L.BizDate" DataType="Date" ConditionType="Date"/></Field>
  <ReportView ID="V" Name="明细">
    <ViewField FieldID="Category"/><ViewField FieldID="Qty" Sort="ASC"/><ViewField FieldID="Line"/>
    <ViewField FieldID="Amount"/>
    <Condition FieldID="BizDate" ConditionType="Date" Operator="Between" Value1="2026-02-05" Value2="2026-02-05"/>
    <Summary><SummaryGroup FieldID="Category"/><SummaryGroup FieldID="Qty"/>
      <SummaryValue FieldID="Amount" Aggregate="Sum"/>
    </Summary>
  </ReportView>)"));
    auto [whole, chunked] = wholeAndChunked(def);
    ASSERT_TRUE(whole && chunked);
    const int rows = static_cast<int>(whole->ReportData()->Rows.size());
    // Data rows, subtotals of the 12 categories and their 36 quantities, and
    // the grand total.
    EXPECT_EQ(rows, 2600 + 12 + 36 + 1);
    EXPECT_TRUE(chunked->HasRowsToRead());
    EXPECT_LT(chunked->ReportData()->Rows.size(), 1100u);
    // -1 means that the number of rows is not known yet; CountRows finds it, subtotals and grand
    // total included, not just the records.
    EXPECT_EQ(chunked->ReportRowCount(), -1);
    chunked->CountRows();
    EXPECT_EQ(chunked->ReportRowCount(), rows);
    constexpr int perPage = 38;
    // 2,649 rows make 70 pages, numbered 0 to 69, the last with 27 rows.
    for (int page = 0; page * perPage < rows; ++page) {
        // FetchRows takes a count from the start of the report, not a page: 38 for page 0, 76 for
        // page 1. It must come before GetPageData so that the page's rows are there. The last call
        // asks for 2,660, more than there are, which simply reads to the end.
        chunked->FetchRows(static_cast<qint64>(page + 1) * perPage);
        ASSERT_EQ(describePage(chunked->GetPageData(page, perPage)),
                  describePage(whole->GetPageData(page, perPage)))
            << "page " << page;
    }
    EXPECT_FALSE(chunked->HasRowsToRead());
    EXPECT_EQ(describe(*chunked->ReportData()), describe(*whole->ReportData()));
    EXPECT_EQ(chunked->ReportRowCount(), rows);
}

// The rest of a report read at once (its last page) follows on from its first
// chunk in the order of a report read whole, whatever terms the engine sorts
// many rows by: texts that differ only in letter case where they sort alike
// (CITEXT) and where they do not (VARCHAR), a group, a descending sort and
// the definition's own order. Seeded random rows; a failure names its seed.
TEST_P(ReportBookTest, TheRestOfAReportReadAtOnceFollowsOnInTheSameOrder)
{
    if (IsSkipped())
        return;
    // A new seed for each run. To replay a failure, put the printed number in place of the call to
    // generate.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator rng(seed);
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("CREATE TABLE CaseLine (LineID VARCHAR(20) NOT NULL PRIMARY KEY,"
              " Code CITEXT NOT NULL, Tag VARCHAR(20) NOT NULL, Note CITEXT NOT NULL,"
              " Qty DOUBLE PRECISION NOT NULL)");
    // Several texts differ only in case, a1 is the start of a10, and the empty and Chinese ones
    // test the ends of the order.
    const QStringList texts = {"a1", "A1", "b", "B",  "a10",  "Ab",
                               "aB", "",   "z", "Z9", "苹果", "啊"};
    const auto pick = [&] { return texts.at(rng.bounded(static_cast<int>(texts.size()))); };
    // The ID is a random number padded to seven digits with i after it: 42317 at i = 5 gives
    // K00423175. The fixed width plus i keeps IDs unique, while their order has nothing to do with
    // the order of insertion. The chained calls draw their values from left to right, so a seed
    // gives the same rows again.
    for (int i = 0; i < 700; ++i)
        s.Execute("INSERT INTO CaseLine (LineID, Code, Tag, Note, Qty) VALUES (:ID, :Code, :Tag,"
                  " :Note, :Qty)",
                  TqmParameters()
                      .Add("ID", QString("K%1").arg(rng.bounded(1000000), 7, 10, QChar('0')) +
                                     QString::number(i))
                      .Add("Code", pick())
                      .Add("Tag", pick())
                      .Add("Note", pick())
                      .Add("Qty", double(rng.bounded(4))));
    // Rows are ordered by the group Code first, then by the view's sorts on Tag and Qty, then by
    // the definition's OrderBy. Tag and Qty occur again there, Tag in the other direction, but
    // only rows that already tie on them get that far.
    ReportDefinition def(QString(), QStringLiteral(R"(
  <From>From CaseLine C</From><RowKey>C.LineID</RowKey>
  <OrderBy>C.Note DESC, C.Tag, C.Qty</OrderBy>
  <Field ID="Code" Name="编号"><SelectField Field="C.Code" DataType="String"/></Field>
  <Field ID="Tag" Name="标记"><SelectField Field="C.Tag" DataType="String"/></Field>
  <Field ID="Note" Name="备注"><SelectField Field="C.Note" DataType="String"/></Field>
  <Field ID="Qty" Name="数量"><SelectField Field="C.Qty" DataType="Float"/></Field>
  <Field ID="Line" Name="行"><SelectField Field="C.LineID" DataType="String"/></Field>
  <ReportView ID="V" Name="明细">
    <ViewField FieldID="Code"/><ViewField FieldID="Tag" Sort="DESC"/><ViewField FieldID="Note"/>
    <ViewField FieldID="Qty" Sort="ASC"/><ViewField FieldID="Line"/>
    <Summary><SummaryGroup FieldID="Code"/><SummaryValue FieldID="Qty" Aggregate="Sum"/></Summary>
  </ReportView>)"));
    auto [whole, chunked] = wholeAndChunked(def);
    ASSERT_TRUE(whole && chunked);
    ASSERT_TRUE(chunked->HasRowsToRead());
    const std::optional<TqmReportRowReadQuery> rest =
        chunked->RowReadQuery(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(rest);
    // A limit of the largest qint64 becomes a Count of -1, no limit, so the rest is read by one
    // query and not chunk by chunk.
    EXPECT_EQ(rest->Count, -1);
    chunked->ReadRows(*rest);
    EXPECT_FALSE(chunked->HasRowsToRead());
    // The rows read last are added to the first chunk, and the subtotal of a group cut by the
    // chunk's edge must still cover both parts.
    EXPECT_EQ(describe(*chunked->ReportData()), describe(*whole->ReportData()));
}

// TEST_P only defines the tests; without an instantiation that supplies their parameters none of
// them would run.
QM_INSTANTIATE_BOOK_TESTS(ReportBookTest);
