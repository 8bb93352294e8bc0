// A user's report view saved in the book and read back, on both engines.
#include "TestBook.h"
#include "qmCommonService.h"
#include "qmReportInfo.h"
#include "qmSession.h"

#include <QFile>
#include <QTemporaryDir>

// Each test starts with a report definition loaded from a temporary XML file into m_info. The
// views under test are built there, stored through TReportViewService and rebuilt from the stored
// text.
class ReportViewStoreTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        QFile f(m_dir.filePath(QStringLiteral("Sales.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<Report ID="Sales" Name="销售">
  <From>DiningBillLine L</From>
  <Field ID="Product" Name="菜品"><SelectField Field="L.ProductName" DataType="String"/>
    <WhereField Field="L.ProductName" DataType="String" ConditionType="Text"/></Field>
  <Field ID="Qty" Name="数量"><SelectField Field="L.Qty" DataType="Float"/></Field>
  <Field ID="Amount" Name="金额"><SelectField Field="L.Amount" DataType="Currency"/>
    <WhereField Field="L.Amount" DataType="Currency" ConditionType="Numeric"/></Field>
  <ReportView ID="Detail" Name="明细">
    <ViewField FieldID="Product"/><ViewField FieldID="Qty" Sort="DESC"/><ViewField FieldID="Amount"/>
    <Condition FieldID="Product" ConditionType="Text" Operator="Like" Value1="鱼'香"/>
    <Condition FieldID="Amount" ConditionType="Numeric" Operator="Between" Value1="1.5" Value2="20"/>
    <Summary><SummaryGroup FieldID="Amount"/><SummaryValue FieldID="Qty" Name="合计" Aggregate="Sum"/></Summary>
  </ReportView>
</Report>)");
        // Closing flushes the buffered text; LoadFromXML opens the file by name and could
        // otherwise read it cut short.
        f.close();
        ASSERT_TRUE(m_info.LoadFromXML(f.fileName()));
    }

    QTemporaryDir m_dir;
    TqmReportInfo m_info;
};

TEST_P(ReportViewStoreTest, SavedViewLoadsBackEqual)
{
    TqmReportViewInfo* view = m_info.AddReportView();
    view->Assign(*m_info.GetReportViewByID(QStringLiteral("Detail")));
    // Without the ID and the system mark, the copy stands as a user's view, not as a second
    // Detail.
    view->ViewID.clear();
    view->IsSystem = false;
    // Quotes, an ampersand and angle brackets need escaping in XML, and an apostrophe ends an SQL
    // literal, so a slip in either shows up here.
    view->Name = QStringLiteral("老板 \"专用\" & 汇总 <'月'>");
    const QString xml = view->ToXml();

    auto ds = TReportViewService::GetMyReportView(QStringLiteral("Sales"));
    ds->Append();
    ds->SetValue("ViewName", view->Name);
    ds->SetValue("ReportID", m_info.ReportID);
    ds->SetValue("ViewXML", xml);
    ASSERT_TRUE(TReportViewService::SaveReportView(*ds));
    EXPECT_TRUE(TReportViewService::IsExistViewName(view->Name, QStringLiteral("Sales")));

    // A fresh read, so the checks see what the book holds, not the row just filled in memory.
    auto saved = TReportViewService::GetMyReportView(QStringLiteral("Sales"));
    ASSERT_EQ(saved->RecordCount(), 1);
    EXPECT_EQ(saved->AsString("ViewXML"), xml);
    TqmReportViewInfo* back =
        m_info.AddUserView(saved->AsString("ViewName"), saved->AsString("ViewXML"));
    EXPECT_EQ(back->Name, view->Name);
    EXPECT_FALSE(back->IsSystem);
    // Writing the rebuilt view out again compares everything ToXml covers, beyond the few members
    // checked singly.
    EXPECT_EQ(back->ToXml(), xml);
    ASSERT_EQ(back->ViewFields().size(), 3u);
    // Detail lists Product, Qty, Amount; grouping by Amount moves that field to the front, and the
    // count stays three.
    EXPECT_EQ(back->ViewFields()[0]->FieldID, QStringLiteral("Amount")); // the group first
    EXPECT_EQ(back->GetConditionByID(QStringLiteral("Product"))->Values,
              QVariantList{QStringLiteral("鱼'香")});
    EXPECT_TRUE(m_info.IsExistViewName(view->Name));
}

QM_INSTANTIATE_BOOK_TESTS(ReportViewStoreTest);
