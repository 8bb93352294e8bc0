/*
 * Checks a report from its XML definition to the filled sheet. The definition gives templates and
 * condition fields; the fields' values become SQL text with bound parameters, or the period
 * caption shown on the report. For output, the report builds a data source through a factory, asks
 * it for cells and row sets, and puts these into the placeholders of the chosen template. The test
 * source keeps its call count and its refusal switch in static members, so a test that uses them
 * has to reset them first.
 */
#include "SettingFixture.h"
#include "SheetPrinters.h"
#include "TestFixtures.h"
#include "qmSqlDialect.h"
#include "qmTemplateReport.h"
#include "qmXlsxFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TemplateReportInfoTest : public SettingFixture {
protected:
    static QString definition() { return ReportFile("TemplateReport/DailySales.xml"); }
};

// A data source that reports what it was asked and hands back a day's sales.
class DailySalesSource : public TtpReportDatasource {
public:
    // Static because the report creates the source itself through the factory, leaving the test no
    // object to set up or to ask.
    static inline int Calls = 0;
    static inline bool GiveNothing = false;
    std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo) override
    {
        // Counted before the refusal, so a call that returns no data is included in the count.
        ++Calls;
        ReportInfo = reportInfo;
        if (GiveNothing)
            return nullptr;
        auto data = std::make_unique<TtpReportData>();
        const TtpConditionFieldInfo* date = ReportInfo->GetConditionFieldByID("docdate");
        data->AddStaticCell(QStringLiteral("报表名"), ReportInfo->Name);
        // The caption is worked out from the two dates of the condition, so changing the
        // condition's values changes the caption at the next output.
        data->AddStaticCell(
            QStringLiteral("期间"),
            GetReportPeriodType(date->GetValue(0).toDateTime(), date->GetValue(1).toDateTime()));
        TtpRowSetData& rows = data->AddRowSet(QStringLiteral("明细"));
        // Two rows, with the amounts 10 and 20, which the template's sum turns into 30.
        for (int i = 1; i <= 2; ++i) {
            TtpRowData& row = rows.AddRow();
            row.AddCell(QStringLiteral("菜品"), QStringLiteral("菜%1").arg(i));
            row.AddCell(QStringLiteral("金额"), QString::number(i * 10));
        }
        return data;
    }
};

} // namespace

TEST_F(TemplateReportInfoTest, ReadsTheDefinition)
{
    TtpTemplateReportInfo info;
    // An empty path is answered with false, while a path to a file that does not exist raises an
    // error, as the end of this test shows. Callers have to deal with both.
    EXPECT_FALSE(info.LoadFromXML({}));
    ASSERT_TRUE(info.LoadFromXML(definition()));
    EXPECT_EQ(info.ReportID, QStringLiteral("DailySales"));
    EXPECT_EQ(info.Name, QStringLiteral("营业日报"));
    ASSERT_EQ(info.Templates().size(), 4u);
    // The later of two templates with the current ID wins.
    ASSERT_NE(info.CurrentTemplate, nullptr);
    EXPECT_EQ(info.CurrentTemplate->FileName, QStringLiteral("DailySales.xlsx"));
    EXPECT_EQ(info.GetTemplateByID(QStringLiteral("wide"))->Name, QStringLiteral("宽"));
    ASSERT_EQ(info.ConditionFields().size(), 4u);

    // IDs are looked up without regard to case: this field is asked for as DOCDATE here, and as
    // docdate and DocDate elsewhere.
    const TtpConditionFieldInfo* date = info.GetConditionFieldByID(QStringLiteral("DOCDATE"));
    EXPECT_EQ(date->DataType->DataType, TqmFieldType::Date);
    EXPECT_EQ(date->Operator, TqmFilterOperatorKind::ThisMonth);
    EXPECT_EQ(date->Values, (QVariantList{QDateTime(QDate(2026, 2, 1), QTime(0, 0)),
                                          QDateTime(QDate(2026, 2, 28), QTime(0, 0))}));
    EXPECT_EQ(date->ReportInfo, &info);

    const TtpConditionFieldInfo* amount = info.GetConditionFieldByID(QStringLiteral("Amount"));
    EXPECT_EQ(amount->Values, QVariantList{"100"}); // only Value2: the first value
    // Asking past the end of the values gives an invalid QVariant, not an error.
    EXPECT_EQ(amount->GetValue(1), QVariant());
    EXPECT_FALSE(amount->ValuesIsNull());

    const TtpConditionFieldInfo* product = info.GetConditionFieldByID(QStringLiteral("Product"));
    EXPECT_EQ(product->ReferListNameField, QStringLiteral("Name"));
    EXPECT_EQ(product->ReferListKeyFieldNames, QStringLiteral("ProductID"));
    EXPECT_TRUE(product->ValuesIsNull());
    EXPECT_EQ(product->ValuesArray(), QVariant());

    const TtpConditionFieldInfo* memo = info.GetConditionFieldByID(QStringLiteral("Memo"));
    // The data type pointer can be null, so it has to be tested before use.
    EXPECT_EQ(memo->DataType, nullptr);
    EXPECT_EQ(memo->ReferSql, QStringLiteral("Select Memo From Memo"));
    EXPECT_TRUE(memo->ReferListNameField.isEmpty());

    const QString missing = TestFixture(QStringLiteral("NoSuch.xml"));
    EXPECT_EQ(ErrorOf([&] { info.LoadFromXML(missing); }),
              QStringLiteral("加载报表配置文件[ %1 ]失败").arg(missing));
}

TEST_F(TemplateReportInfoTest, ConditionSqlBindsItsValues)
{
    TtpTemplateReportInfo info;
    info.LoadFromXML(definition());
    const TqmSqlDialect& dialect = TqmSqlDialect::For(TqmDbEngine::SQLite);
    TqmParameters params;

    TtpConditionFieldInfo* amount = info.GetConditionFieldByID(QStringLiteral("Amount"));
    // The last argument is where the numbering starts, so 2 gives the suffix 3. The dot of the
    // column name becomes an underscore, as it cannot stand in a parameter name.
    EXPECT_EQ(TtpReportDatasource::GetConditionSqlItem(dialect, QStringLiteral("DB.Amount"),
                                                       *amount, params, 2),
              QStringLiteral("DB.Amount >= :DB_Amount3"));
    // Without a start index the numbering begins at 1. A date range takes two parameters and
    // leaves out its upper bound, which makes 1 + 2 = 3 parameters so far.
    EXPECT_EQ(TtpReportDatasource::GetConditionSqlItem(
                  dialect, QStringLiteral("DB.DocDate"),
                  *info.GetConditionFieldByID(QStringLiteral("DocDate")), params),
              QStringLiteral("(DB.DocDate >= :DB_DocDate1) AND (DB.DocDate < :DB_DocDate2)"));
    ASSERT_EQ(params.Count(), 3);

    // A value the user typed travels as a parameter, whatever it holds.
    amount->Operator = TqmFilterOperatorKind::Equal;
    amount->SetValue(0, QStringLiteral("1'; DROP TABLE Product; --"));
    const QString sql = TtpReportDatasource::GetConditionSqlItem(dialect, QStringLiteral("Amount"),
                                                                 *amount, params, 0);
    EXPECT_EQ(sql, QStringLiteral("Amount = :Amount1"));

    // No value, no condition.
    amount->Values.clear();
    EXPECT_TRUE(
        TtpReportDatasource::GetConditionSqlItem(dialect, QStringLiteral("Amount"), *amount, params)
            .isEmpty());
    // The call without a value added no parameter: 3 from before and 1 for the typed text.
    EXPECT_EQ(params.Count(), 4);

    // Only a column name may be pasted into the statement.
    EXPECT_FALSE(ErrorOf([&] {
                     // The condition has no value at this point, yet the call still raises an
                     // error. The column name is thus checked before an empty condition is turned
                     // into empty text.
                     TtpReportDatasource::GetConditionSqlItem(
                         dialect, QStringLiteral("1=1 Or Amount"), *amount, params);
                 }).isEmpty());
}

TEST(TemplateReportPeriodTest, PeriodCaptions)
{
    // The order of the tests matters where a span fits two captions. 1 to 28 February 2021 is a
    // whole month and also four weeks from Monday to Sunday, and the week wins. Several whole
    // weeks or years still count as week or year.
    const struct {
        QDate start, end;
        const char16_t* caption;
    } cases[] = {
        {QDate(2022, 3, 5), QDate(2022, 3, 5), u"日报"},
        {QDate(2021, 2, 1), QDate(2021, 2, 28), u"周报"}, // Monday to Sunday first
        {QDate(2022, 2, 1), QDate(2022, 2, 28), u"月报"},
        {QDate(2022, 2, 2), QDate(2022, 2, 28), u"任意期间"},
        {QDate(2022, 2, 1), QDate(2022, 2, 27), u"任意期间"},
        {QDate(2022, 1, 1), QDate(2022, 12, 31), u"年报"},
        {QDate(2022, 1, 1), QDate(2023, 12, 31), u"年报"},
        {QDate(2022, 3, 7), QDate(2022, 3, 20), u"周报"},
        {QDate(2024, 2, 1), QDate(2024, 2, 29), u"月报"},
    };
    // The times differ, 8:00 at the start and 23:00 at the end, so a caption must depend on the
    // dates alone.
    for (const auto& c : cases)
        EXPECT_EQ(TtpReportDatasource::GetReportPeriodType(QDateTime(c.start, QTime(8, 0)),
                                                           QDateTime(c.end, QTime(23, 0))),
                  QString::fromUtf16(c.caption))
            << c.start.toString().toStdString() << " " << c.end.toString().toStdString();
}

TEST_F(TemplateReportInfoTest, OutputReportFillsTheDefinitionsTemplate)
{
    QTemporaryDir dir;
    // The definition is copied next to the template saved below, because the template's file name
    // is resolved in the definition's folder.
    const QString def = dir.filePath(QStringLiteral("DailySales.xml"));
    ASSERT_TRUE(QFile::copy(definition(), def));
    TqmSheet tpl;
    tpl.SetText(0, 0, QStringLiteral("{报表名}"));
    tpl.SetText(0, 1, QStringLiteral("{期间}"));
    tpl.SetText(1, 0, QStringLiteral("{菜品#CellType=行#RowName=明细}"));
    tpl.SetText(1, 1, QStringLiteral("{金额#CellType=行#RowName=明细}"));
    // The detail row at index 1 grows to two rows, which pushes this formula from index 3 to 4.
    // There it is expected to read 10 + 20 = 30.
    tpl.CellAt(3, 1).Formula = QStringLiteral("SUM(B2:B3)");
    tpl.SetText(4, 1, QStringLiteral("{#结束}"));
    TqmXlsxFile::Save(tpl, dir.filePath(QStringLiteral("DailySales.xlsx")));

    DailySalesSource::Calls = 0;
    DailySalesSource::GiveNothing = false;
    auto source = [] { return std::make_unique<DailySalesSource>(); };
    TqmSheet sheet;
    TtpTemplateReport report;
    ASSERT_TRUE(report.OutputReport(def, &sheet, source));
    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("营业日报"));
    // 1 February 2026 is a Sunday, so the 28 days are not whole weeks and the month caption
    // applies.
    EXPECT_EQ(sheet.Text(0, 1), QStringLiteral("月报"));
    EXPECT_EQ(sheet.Text(2, 0), QStringLiteral("菜2"));
    EXPECT_EQ(sheet.Text(4, 1), QStringLiteral("30"));
    EXPECT_EQ(report.TemplateReportInfo().CurrentTemplate->ID, QStringLiteral("Default"));

    // A refresh after the conditions changed asks the source again.
    report.TemplateReportInfo().GetConditionFieldByID("DocDate")->Values = {
        QDateTime(QDate(2026, 2, 9), QTime()), QDateTime(QDate(2026, 2, 15), QTime())};
    // Fills the same sheet again from the conditions now held in memory. 9 to 15 February 2026
    // runs from Monday to Sunday, hence the week caption.
    ASSERT_TRUE(report.OutputStuffer());
    EXPECT_EQ(sheet.Text(0, 1), QStringLiteral("周报"));
    EXPECT_EQ(DailySalesSource::Calls, 2);

    // No data, an unknown template or one outside the folder: the sheet on
    // show stays as it was.
    const TqmSheet before = sheet;
    DailySalesSource::GiveNothing = true;
    EXPECT_FALSE(ErrorOf([&] { report.OutputStuffer(); }).isEmpty());
    // Switched back so that the errors below come from the choice of template and not from missing
    // data.
    DailySalesSource::GiveNothing = false;
    EXPECT_EQ(ErrorOf([&] { report.OutputReport(def, &sheet, source, QStringLiteral("Nope")); }),
              QStringLiteral("报表[ 营业日报 ]没有模板[ Nope ]！"));
    EXPECT_FALSE(ErrorOf([&] {
                     report.OutputReport(def, &sheet, source, QStringLiteral("Escape"));
                 }).isEmpty());
    EXPECT_FALSE(ErrorOf([&] {
                     report.OutputReport(def, &sheet, source, QStringLiteral("Wide"));
                 }).isEmpty()); // its file is missing
    // The sheet is compared once after all four failures, so if one of them had written to it, the
    // difference would show here.
    EXPECT_EQ(SheetDifference(sheet, before), "");
}
