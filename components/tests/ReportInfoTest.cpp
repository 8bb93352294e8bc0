/*
 * Checks how an XML report definition becomes a TqmReportInfo with its fields, views, sorts,
 * totals and conditions, and how a view is written back to text. Tests load definitions from the
 * fixture's report folder or write small ones into a temporary folder, then look at the objects
 * that come out. ReadsTheDefinition and ReadsTheViews cover loading, the round trip and saved text
 * tests cover ToXml and AddUserView, and the later ones cover refused input and a file that
 * changes between two loads. Failures are compared by the full message that ErrorOf hands back, so
 * a changed wording breaks them too.
 */
#include "SettingFixture.h"
#include "qmReportInfo.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ReportInfoTest : public SettingFixture {
protected:
    static QString file(const char* name) { return ReportFile(name); }
    // Keeps the order of ViewFields, so one comparison with a list checks which columns a view has
    // and where they stand.
    static QStringList ids(const TqmReportViewInfo& view)
    {
        QStringList list;
        for (const auto& f : view.ViewFields())
            list << f->FieldID;
        return list;
    }
};

} // namespace

TEST_F(ReportInfoTest, ReadsTheDefinition)
{
    TqmReportInfo info;
    // An empty path is answered with false, without an error; a path to a file that does not exist
    // raises one, as the Failures test shows.
    EXPECT_FALSE(info.LoadFromXML({}));
    ASSERT_TRUE(info.LoadFromXML(file("SaleReport.xml")));
    EXPECT_EQ(info.ReportID, QStringLiteral("SaleReport"));
    EXPECT_EQ(info.Name, QStringLiteral("销售明细 & 汇总"));
    EXPECT_EQ(info.From,
              QStringLiteral("DiningBillLine L Join DiningBill B On B.BillID = L.BillID"));
    EXPECT_EQ(info.Where, QStringLiteral("B.IsDelete = 0"));
    EXPECT_EQ(info.OrderBy, QStringLiteral("B.DocDate"));
    EXPECT_EQ(info.ProductField, QStringLiteral("ProductID"));
    // The hidden unit column takes its name from the unit field: "UnitID" becomes "_UnitID_HIDE_".
    EXPECT_EQ(info.UnitFieldHideName(), QStringLiteral("_UnitID_HIDE_"));
    // Min always before Normal, whatever the file's order.
    EXPECT_EQ(info.MulitUnits,
              (QList<TqmMulitUnit>{TqmMulitUnit::mulutMin, TqmMulitUnit::mulutNormal}));
    ASSERT_EQ(info.Fields().size(), 7u);

    // The ID is spelled in lower case on purpose: fields are found whatever the case, so two IDs
    // differing only in case could not be told apart.
    const TqmRptField* date = info.GetFieldByID(QStringLiteral("docdate"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->SelectField, QStringLiteral("B.DocDate"));
    // The type a field is read with and the type it is filtered with are separate: this one is
    // selected as DateTime but filtered as Date.
    EXPECT_EQ(date->SelectFieldType->Name, QStringLiteral("DateTime"));
    EXPECT_EQ(date->WhereFieldType->DataType, TqmFieldType::Date);
    EXPECT_EQ(date->ConditionType, TqmConditonType::ctDate);
    EXPECT_TRUE(date->IsQuickFilter);

    const TqmRptField* product = info.GetFieldByID(QStringLiteral("ProductID"));
    EXPECT_TRUE(product->IsHide);
    EXPECT_EQ(product->Width, 80);
    EXPECT_EQ(product->ReferListNameField, QStringLiteral("Name"));
    EXPECT_EQ(product->ReferListColumns, QStringLiteral("{名称,Name,120}{拼音,NamePinyin,80}"));
    // Compares pointers: the master ID field is the very object in the field list, not a copy of
    // it.
    EXPECT_EQ(info.MasterIDField, product);
    EXPECT_TRUE(info.IsMasterDetail());

    const TqmRptField* name = info.GetFieldByID(QStringLiteral("ProductName"));
    EXPECT_FALSE(name->IsNoGroup); // only "True" counts
    EXPECT_EQ(name->ReferSql, QStringLiteral("Select Name From Product"));
    EXPECT_TRUE(name->ReferListNameField.isEmpty());

    const TqmRptField* qty = info.GetFieldByID(QStringLiteral("Qty"));
    EXPECT_EQ(qty->FieldPrecision, 2);
    EXPECT_EQ(qty->SelectNormalUnitField, QStringLiteral("L.Qty / U.Rate"));
    EXPECT_TRUE(qty->IsZeroDisplay); // only "False" hides zeros
    EXPECT_FALSE(qty->IsWhereField());
    EXPECT_EQ(qty->DefaultSummary, TqmAggregate::ageSum);
    // The normal unit quantity travels under the field's ID with "_NormalUnit" appended, and
    // result columns have to bear that name to be found.
    EXPECT_EQ(qty->AsNormalFieldID(), QStringLiteral("Qty_NormalUnit"));

    const TqmRptField* amount = info.GetFieldByID(QStringLiteral("Amount"));
    EXPECT_FALSE(amount->IsZeroDisplay);
    EXPECT_EQ(amount->FieldPrecision, 4);
    ASSERT_NE(amount->HeadBand(), nullptr);
    EXPECT_EQ(amount->HeadBand()->Name, QStringLiteral("金额栏"));

    // A field may have no select type at all, so SelectFieldType needs a null check before it is
    // followed.
    EXPECT_EQ(info.GetFieldByID(QStringLiteral("UnitID"))->SelectFieldType, nullptr);
    EXPECT_TRUE(info.GetFieldByID(QStringLiteral("Waiter"))->SelectField.isEmpty());
    EXPECT_EQ(info.GetFieldByID(QStringLiteral("Nothing")), nullptr);
}

TEST_F(ReportInfoTest, ReadsTheViews)
{
    TqmReportInfo info;
    info.LoadFromXML(file("SaleReport.xml"));
    ASSERT_EQ(info.ReportViews().size(), 3u);
    ASSERT_NE(info.CurrentReportView, nullptr);
    EXPECT_EQ(info.CurrentReportView->Name, QStringLiteral("按菜品"));
    // Views, like fields, are found by ID in any case, and the current view is one of the views in
    // the list, not a copy.
    EXPECT_EQ(info.GetReportViewByID(QStringLiteral("BYPRODUCT")), info.CurrentReportView);
    EXPECT_TRUE(info.IsExistViewName(QStringLiteral("明细")));
    // The trailing space makes it another name: view names are compared without trimming.
    EXPECT_FALSE(info.IsExistViewName(QStringLiteral("明细 ")));

    const TqmReportViewInfo& detail = *info.GetReportViewByID(QStringLiteral("Detail"));
    EXPECT_TRUE(detail.IsSystem);
    EXPECT_TRUE(detail.IsTotalGroupRow);
    // The view field on an unknown field is left out.
    EXPECT_EQ(ids(detail), (QStringList{"DocDate", "ProductName", "Qty", "Amount"}));
    EXPECT_EQ(detail.GetFieldByID(QStringLiteral("DocDate"))->Width, 100);
    EXPECT_EQ(detail.GetFieldByID(QStringLiteral("ProductName"))->Width, 200);
    EXPECT_EQ(detail.GetFieldByID(QStringLiteral("Amount"))->Width, 80);
    EXPECT_TRUE(detail.GetFieldByID(QStringLiteral("Qty"))->IsMerage);
    ASSERT_EQ(detail.Sorts().size(), 2u);
    EXPECT_EQ(detail.Sorts()[0]->Field->FieldID, QStringLiteral("DocDate"));
    EXPECT_EQ(detail.Sorts()[0]->Sort, TqmrSort::strDESC);
    EXPECT_EQ(detail.Sorts()[1]->Sort, TqmrSort::strASC);
    // "Product Name" is the ID of no field, yet it stays: the list is kept as read and not checked
    // against the fields, unlike the view fields above.
    EXPECT_EQ(detail.MustQuickFilters, (QStringList{"DocDate", "Product Name", "Amount"}));

    ASSERT_EQ(detail.Conditions().size(), 2u);
    const TqmRptCondition* month = detail.GetConditionByID(QStringLiteral("DocDate"));
    EXPECT_EQ(month->Operator, TqmFilterOperatorKind::ThisMonth);
    // A month is held as its first and last day, both at midnight, so the second value is the
    // start of 28 February and not the end of that day.
    EXPECT_EQ(month->Values, (QVariantList{QDateTime(QDate(2026, 2, 1), QTime(0, 0)),
                                           QDateTime(QDate(2026, 2, 28), QTime(0, 0))}));
    EXPECT_TRUE(month->Enable);
    const TqmRptCondition* between = detail.GetConditionByID(QStringLiteral("Amount"));
    EXPECT_EQ(between->Values, (QVariantList{"10", "20"}));
    // A condition that is switched off is still loaded and counts among the two above; whoever
    // applies conditions has to look at Enable.
    EXPECT_FALSE(between->Enable);
    // Conditions are looked up with exact case, unlike fields and views.
    EXPECT_EQ(detail.GetConditionByID(QStringLiteral("amount")), nullptr);

    // Groups on the fourth and the second column come first, in group order.
    const TqmReportViewInfo& byProduct = *info.CurrentReportView;
    EXPECT_TRUE(byProduct.IsAggregate);
    EXPECT_FALSE(byProduct.IsTotalGroupRow);
    EXPECT_EQ(byProduct.MulitUnit, TqmMulitUnit::mulutNormal);
    EXPECT_EQ(ids(byProduct), (QStringList{"Amount", "ProductName", "DocDate", "Qty"}));
    ASSERT_EQ(byProduct.SummaryValues().size(), 2u);
    EXPECT_EQ(byProduct.SummaryValues()[0]->FieldID, QStringLiteral("DocDate"));
    // Positions count from zero in the reordered list: Amount 0, ProductName 1, DocDate 2, Qty 3.
    // They must therefore be worked out after the group columns have moved to the front.
    EXPECT_EQ(byProduct.SummaryValues()[0]->FieldPosition, 2);
    EXPECT_EQ(byProduct.SummaryValues()[1]->FieldID, QStringLiteral("Qty"));
    EXPECT_EQ(byProduct.SummaryValues()[1]->FieldPosition, 3);
    EXPECT_EQ(byProduct.GetFieldByID(QStringLiteral("Qty"))->SummaryValue->Name,
              QStringLiteral("数量合计"));
}

// Of "occur,Min, Normal" two words survive: "occur" is accepted in lower case, while " Normal"
// keeps its leading space, matches no unit and is dropped without an error. Min then comes first
// although it is written second.
TEST_F(ReportInfoTest, MulitUnitWordsAreNotTrimmed)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("r.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The root element is called R here, so loading a report does not depend on the root's name; a
    // user view does, as the Failures test shows.
    f.write("<R MulitUnits=\"occur,Min, Normal\"><From>T</From></R>");
    f.close();
    TqmReportInfo info;
    info.LoadFromXML(f.fileName());
    EXPECT_EQ(info.MulitUnits,
              (QList<TqmMulitUnit>{TqmMulitUnit::mulutMin, TqmMulitUnit::mulutOccur}));
    // Without any view in the file there is no current one, and the pointer is null.
    EXPECT_EQ(info.CurrentReportView, nullptr);
}

// A field read through an expression the program registered takes the
// expression's text for its column; one naming no registered expression, or
// given no plain column, leaves the definition unloaded.
TEST_F(ReportInfoTest, AFieldReadThroughAnExpressionTakesItsText)
{
    // The expression is registered with the class and not with a report, so this has to come
    // before the first load that names it.
    TqmReportFieldExpressions::Register(QStringLiteral("Doubled"),
                                        [](const QString& alias, const QString& column) {
                                            // "X.Qty" arrives split at the dot, as alias X and
                                            // column Qty, which gives "(X.Qty * 2)".
                                            return QStringLiteral("(%1.%2 * 2)").arg(alias, column);
                                        });
    QTemporaryDir dir;
    const auto load = [&](const QString& select) {
        QFile f(dir.filePath(QStringLiteral("r.xml")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("<Report ID=\"R\"><From>FROM T X</From><Field ID=\"Q\" Name=\"数量\">" + select +
                 "</Field></Report>")
                    .toUtf8());
        f.close();
        TqmReportInfo info;
        info.LoadFromXML(f.fileName());
        // The report goes away when the lambda returns, so the text is handed out by value. A
        // refused definition raises its error in LoadFromXML and does not get this far.
        return info.GetFieldByID(QStringLiteral("Q"))->SelectField;
    };
    EXPECT_EQ(load(R"(<SelectField Field="X.Qty" Through="Doubled" DataType="Float"/>)"),
              QStringLiteral("(X.Qty * 2)"));
    // Both refusals give the same message, which names the file but not the field or the reason.
    const QString refused = QStringLiteral("加载报表配置文件[ %1 ]失败").arg(dir.filePath("r.xml"));
    EXPECT_EQ(ErrorOf([&] { load(R"(<SelectField Field="X.Qty" Through="NoSuch"/>)"); }), refused);
    // "X.Qty + 1" is a calculation and not an alias with a column, so there is nothing to hand to
    // the registered function.
    EXPECT_EQ(ErrorOf([&] { load(R"(<SelectField Field="X.Qty + 1" Through="Doubled"/>)"); }),
              refused);
}

TEST_F(ReportInfoTest, ViewRoundTripKeepsEveryCharacter)
{
    TqmReportInfo info;
    info.LoadFromXML(file("SaleReport.xml"));
    // The views are collected before the loop because AddReportView adds to the same list; walking
    // that list while it grows would break the iteration and take in the new copies.
    QList<const TqmReportViewInfo*> sources;
    for (const auto& v : info.ReportViews())
        sources << v.get();
    for (const TqmReportViewInfo* source : sources) {
        TqmReportViewInfo* view = info.AddReportView();
        view->Assign(*source);
        view->ViewID = QStringLiteral("U-") + source->ViewID;
        // Quotes, ampersand, angle brackets, line break and tab each need escaping in an
        // attribute. An XML reader turns a raw line break or tab there into a space, so both must
        // be written as character references to survive.
        view->Name = QStringLiteral("我的 \"视图\" & <汇总>\n第二行\t'尾'");
        view->MulitUnit = TqmMulitUnit::mulutOccur;
        const QString xml = view->ToXml();
        EXPECT_FALSE(xml.contains(u'\n')) << xml.toStdString();

        // A view of this name is already in the report by now, and it is still accepted under the
        // same name.
        TqmReportViewInfo* back = info.AddUserView(view->Name, xml);
        // Holds for the copy of Detail as well, which is a system view: one added from saved text
        // is a user's view, whatever it was copied from.
        EXPECT_FALSE(back->IsSystem);
        EXPECT_EQ(back->Name, view->Name);
        EXPECT_EQ(back->ViewID, view->ViewID);
        EXPECT_EQ(back->MulitUnit, TqmMulitUnit::mulutOccur);
        EXPECT_EQ(ids(*back), ids(*view));
        // Writing the view a second time must give the same text, which also covers the attributes
        // not compared one by one here.
        EXPECT_EQ(back->ToXml(), xml);
        for (size_t i = 0; i < view->ViewFields().size(); ++i) {
            EXPECT_EQ(back->ViewFields()[i]->Width, view->ViewFields()[i]->Width);
            EXPECT_EQ(back->ViewFields()[i]->Sort, view->ViewFields()[i]->Sort);
        }
        EXPECT_EQ(back->Sorts().size(), view->Sorts().size());
        EXPECT_EQ(back->SummaryGroups().size(), view->SummaryGroups().size());
        ASSERT_EQ(back->Conditions().size(), view->Conditions().size());
    }
}

TEST_F(ReportInfoTest, SavedViewTextIsAsDocumented)
{
    TqmReportInfo info;
    info.LoadFromXML(file("SaleReport.xml"));
    TqmReportViewInfo* view = info.AddReportView();
    view->ViewID = QStringLiteral("V1");
    view->Name = QStringLiteral("A&B");
    auto field = std::make_unique<TqmRptViewField>();
    field->FieldID = QStringLiteral("Qty");
    field->Width = 70;
    field->IsQuickFilter = true;
    view->AddViewField(std::move(field));
    // The sort has no element of its own in the saved text: it appears as Sort="DESC" on the view
    // field, so the field has to be in the view for it to show.
    view->AddSort(info.GetFieldByID(QStringLiteral("Qty")), TqmrSort::strDESC);
    view->AddSummaryValue(QStringLiteral("Qty"), QStringLiteral("合计"), TqmAggregate::ageSum);
    auto condition = std::make_unique<TqmRptCondition>();
    condition->Field = info.GetFieldByID(QStringLiteral("DocDate"));
    condition->ConditionType = TqmConditonType::ctDate;
    condition->Operator = TqmFilterOperatorKind::Between;
    // The two values differ in type to show both forms: a QDateTime is written with its time,
    // "2026-02-01 00:00:00", a QDate without, "2026-02-28".
    condition->AddValue(QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    condition->AddValue(QDate(2026, 2, 28));
    view->AddCondition(std::move(condition));
    // Compared character by character. Lines are parted by a bare carriage return, with none after
    // the closing tag.
    EXPECT_EQ(view->ToXml(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
                             "<ReportView ID=\"V1\" Name=\"A&amp;B\" IsAggregate=\"False\">\r"
                             "<ViewField FieldID=\"Qty\" Width=\"70\" IsQuickFilter=\"True\" "
                             "Sort=\"DESC\"/>\r"
                             "<Summary>\r"
                             "<SummaryValue FieldID=\"Qty\" Name=\"合计\" Aggregate=\"Sum\"/>\r"
                             "</Summary>\r"
                             "<Condition FieldID=\"DocDate\" ConditionType=\"Date\" "
                             "Operator=\"Between\" Value1=\"2026-02-01 00:00:00\" "
                             "Value2=\"2026-02-28\"/>\r"
                             "</ReportView>"));

    // Deleting the column takes its total along.
    view->DeleteViewField(QStringLiteral("Qty"));
    EXPECT_TRUE(view->ViewFields().empty());
    EXPECT_TRUE(view->SummaryValues().empty());
}

TEST_F(ReportInfoTest, Failures)
{
    TqmReportInfo info;
    const QString missing = file("NoSuchReport.xml");
    EXPECT_EQ(ErrorOf([&] { info.LoadFromXML(missing); }),
              QStringLiteral("加载报表配置文件[ %1 ]失败").arg(missing));
    // The message names the settings file that could not be included, not the report asking for
    // it.
    EXPECT_EQ(ErrorOf([&] { info.LoadFromXML(file("BadInclude.xml")); }),
              QStringLiteral("加载报表通用设置配置文件[ %1 ]失败")
                  .arg(QDir(TqmAppPaths::SettingDir()).filePath("Report/NoSuchSetting.xml")));
    EXPECT_EQ(ErrorOf([&] { info.LoadFromXML(file("UnknownReferList.xml")); }),
              QStringLiteral("加载报表配置文件[ %1 ]失败").arg(file("UnknownReferList.xml")));
    // The same object loads a good definition after three failed attempts, so a failure does not
    // leave it unusable.
    info.LoadFromXML(file("SaleReport.xml"));
    EXPECT_EQ(
        ErrorOf([&] { info.AddUserView(QStringLiteral("坏&视图"), QStringLiteral("<Report")); }),
        QStringLiteral("加载我的报表定义配置[ 坏&视图 ]失败"));
    // Well-formed XML is not enough for a user view: another root element is refused with the same
    // message as broken text.
    EXPECT_EQ(ErrorOf([&] {
                  info.AddUserView(QStringLiteral("别的"), QStringLiteral("<Other ID=\"x\"/>"));
              }),
              QStringLiteral("加载我的报表定义配置[ 别的 ]失败"));
}

// A report opened again reads its definition from what was read before only
// while its file holds the same text.
TEST_F(ReportInfoTest, ADefinitionReadAgainFollowsItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Copy.xml"));
    QFile source(file("SaleReport.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    const auto write = [&](const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    // Builds a new TqmReportInfo on each call, so whatever carries over between reads is kept
    // outside the object.
    const auto nameRead = [&] {
        TqmReportInfo info;
        info.LoadFromXML(path);
        return info.Name;
    };
    write(text);
    EXPECT_EQ(nameRead(), QStringLiteral("销售明细 & 汇总"));
    EXPECT_EQ(nameRead(), QStringLiteral("销售明细 & 汇总"));
    QByteArray renamed = text;
    // The replacement works on the raw bytes of the file, hence the escaped "&amp;". The check
    // after it makes sure something was replaced; otherwise the changed file would equal the
    // first.
    renamed.replace("销售明细 &amp; 汇总", "销售明细表");
    ASSERT_NE(renamed, text);
    write(renamed);
    EXPECT_EQ(nameRead(), QStringLiteral("销售明细表"));
    // Broken afterwards: refused, not taken from before.
    write(renamed.left(60));
    EXPECT_EQ(ErrorOf([&] { nameRead(); }), QStringLiteral("加载报表配置文件[ %1 ]失败").arg(path));
}

// The words for aggregates and sorts are matched with exact case, and an unknown one gives the
// None value and no error: "sum" is ageNone, "desc" is strNone. Last has no SQL function, so its
// text is empty and a caller must not build a statement from it.
TEST(ReportInfoWordsTest, Aggregates)
{
    EXPECT_EQ(XMLToAggregate(QStringLiteral("Avg")), TqmAggregate::ageAvg);
    EXPECT_EQ(XMLToAggregate(QStringLiteral("sum")), TqmAggregate::ageNone);
    EXPECT_EQ(GetSummarySqlString(TqmAggregate::ageMin), QStringLiteral("Min"));
    EXPECT_TRUE(GetSummarySqlString(TqmAggregate::ageLast).isEmpty());
    EXPECT_EQ(GetAggregateCaption(TqmAggregate::ageFirst), QStringLiteral("最前"));
    EXPECT_EQ(XMLToSort(QStringLiteral("desc")), TqmrSort::strNone);
    EXPECT_EQ(XMLToMulitUnit(QStringLiteral("Occur")), TqmMulitUnit::mulutOccur);
}
