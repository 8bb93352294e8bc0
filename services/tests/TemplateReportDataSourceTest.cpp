// The daily summaries' figures read from a book, on both engines, and the
// shipped definitions and templates they fill.
#include "../../components/tests/XlsxCheck.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmException.h"
#include "qmPrintTemplateBuilder.h"
#include "qmTemplateReport.h"
#include "qmTemplateReportDataSource.h"
#include "qmXlsxFile.h"

#include <QFile>

namespace {

const QString ReportDir = TestFixture(QStringLiteral("../../../setting/Report/TemplateReport"));

QString definition(const char* file)
{
    return ReportDir + QLatin1Char('/') + QLatin1String(file);
}

class TemplateReportDataSourceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        loadFixture(QStringLiteral("TemplateReports.sql"));
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 12), QTime(8, 30, 5)));
    }
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // Loads a shipped definition with its period set to the days given.
    void load(const char* file, QDate first, QDate last)
    {
        ASSERT_TRUE(m_info.LoadFromXML(definition(file)));
        TtpConditionFieldInfo* date = m_info.GetConditionFieldByID(QStringLiteral("DocDate"));
        ASSERT_NE(date, nullptr);
        date->Operator = TqmFilterOperatorKind::Between;
        date->Values = {QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(0, 0))};
    }

    static QString cell(const TtpReportData& data, const char* name)
    {
        const TtpCellData* c = data.GetStaticCellByName(QString::fromUtf8(name));
        return c ? c->Value : QStringLiteral("<none>");
    }

    // Each row of a row set as its cell values joined by "|".
    static QStringList rows(const TtpReportData& data, const char* set)
    {
        QStringList out;
        const TtpRowSetData* rowSet = data.GetRowSetData(QString::fromUtf8(set));
        if (!rowSet)
            return {QStringLiteral("<none>")};
        for (const TtpRowData& row : rowSet->Rows) {
            QStringList values;
            for (int i = 0; i < row.CellCount(); ++i)
                values.append(row.GetCell(i).Value);
            out.append(values.join(QLatin1Char('|')));
        }
        return out;
    }

    TtpTemplateReportInfo m_info;
};

QString money(const char* text)
{
    return _CRY + QString::fromUtf8(text);
}

} // namespace

TEST_P(TemplateReportDataSourceTest, TakingsPaymentsAndCardsOfADay)
{
    load("ZhongHeTongjiRpt.xml", QDate(2026, 3, 10), QDate(2026, 3, 10));
    TZhongHeTongjiDatasource source;
    auto data = source.GetReportData(&m_info);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->PrintTitle, QStringLiteral("营业综合统计报表(小票)"));
    EXPECT_EQ(cell(*data, "打印时间"), QStringLiteral("[打印时间:2026-03-12 08:30:05]"));
    EXPECT_EQ(cell(*data, "期间类型"), QStringLiteral("日报"));
    EXPECT_EQ(cell(*data, "开始时间"), QStringLiteral("2026-03-10"));
    EXPECT_EQ(cell(*data, "结束日期"), QStringLiteral("2026-03-10"));
    EXPECT_EQ(cell(*data, "挂账金额"), money("190.00"));
    EXPECT_EQ(cell(*data, "实际消费"), money("1,310.30"));
    EXPECT_EQ(cell(*data, "结账金额"), money("1,120.30"));
    EXPECT_EQ(cell(*data, "整单折扣金额"), money("20.00"));
    EXPECT_EQ(cell(*data, "抹零金额"), money("0.30"));
    EXPECT_EQ(cell(*data, "退单金额"), money("50.00"));
    EXPECT_EQ(cell(*data, "实收金额"), money("1,100.00"));
    EXPECT_EQ(cell(*data, "消费合计"), money("1,310.30"));
    EXPECT_EQ(cell(*data, "进店人数"), QStringLiteral("9"));
    EXPECT_EQ(cell(*data, "消费次数"), QStringLiteral("3"));
    EXPECT_EQ(cell(*data, "平均消费桌"), money("430.00"));
    EXPECT_EQ(cell(*data, "平均消费人"), money("143.33"));
    // The card difference has no thousands group; the other figures have.
    EXPECT_EQ(cell(*data, "充值收款"), money("1,000.00"));
    EXPECT_EQ(cell(*data, "充值金额"), money("1,234.00"));
    EXPECT_EQ(cell(*data, "充值卡消费额"), money("0.00"));
    EXPECT_EQ(cell(*data, "充值消费差额"), money("1234.00"));
    EXPECT_EQ(cell(*data, "充值总余额"), money("1,634.00")); // all time
    // Cash 1000.00 less the 50.00 returned; the voucher counts at face value.
    EXPECT_EQ(rows(*data, "收款行"),
              (QStringList{QStringLiteral("现金|2|950.00"),
                           QStringLiteral("代金券|1|80.00/面:") + money("100.00")}));
    EXPECT_EQ(rows(*data, "折扣行"), QStringList{QStringLiteral("XS202603100001|老客|20.00")});
    EXPECT_EQ(cell(*data, "整单折扣合计"), money("20.00"));
    EXPECT_EQ(rows(*data, "退单行"),
              (QStringList{QStringLiteral("XS202603100001|宫保鸡丁|1|30.00"),
                           QStringLiteral("XS202603100002|鱼香肉丝|1|20.00")}));
    EXPECT_EQ(cell(*data, "退单合计"), money("50.00"));
}

TEST_P(TemplateReportDataSourceTest, ADayWithoutBillsGivesZeros)
{
    load("ZhongHeTongjiRpt.xml", QDate(2026, 3, 20), QDate(2026, 3, 20));
    TZhongHeTongjiDatasource source;
    auto data = source.GetReportData(&m_info);
    for (const char* name : {"挂账金额", "实际消费", "结账金额", "实收金额", "消费合计",
                             "平均消费桌", "平均消费人", "整单折扣合计", "退单合计"})
        EXPECT_EQ(cell(*data, name), money("0.00")) << name;
    EXPECT_EQ(cell(*data, "进店人数"), QStringLiteral("0"));
    EXPECT_EQ(cell(*data, "消费次数"), QStringLiteral("0"));
    EXPECT_EQ(cell(*data, "充值消费差额"), money("0.00"));
    EXPECT_EQ(rows(*data, "收款行"), QStringList());

    load("YingyeLirenRpt.xml", QDate(2026, 3, 20), QDate(2026, 3, 20));
    TYingyeLirenDatasource profit;
    auto figures = profit.GetReportData(&m_info);
    for (const char* name : {"收入金额", "菜品合计", "进货合计", "利润"})
        EXPECT_EQ(cell(*figures, name), money("0.00")) << name;
}

TEST_P(TemplateReportDataSourceTest, AnEmptyPeriodIsRefusedBeforeAnyQuery)
{
    load("DiningProductRpt.xml", QDate(2026, 3, 10), QDate(2026, 3, 10));
    m_info.GetConditionFieldByID(QStringLiteral("DocDate"))->Values = {QVariant(), QVariant()};
    for (TtpReportDatasourceClass make :
         {TemplateReportDatasourceClass(QStringLiteral("ZhongHeTongjiRpt.xml")),
          TemplateReportDatasourceClass(QStringLiteral("yingyelirenrpt.XML")),
          TemplateReportDatasourceClass(QStringLiteral("/a/DiningProductRpt.xml"))}) {
        try {
            make()->GetReportData(&m_info);
            ADD_FAILURE() << "an empty period was accepted";
        } catch (const TqmException& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), TqmDailyReportDatasource::EmptyPeriodText());
        }
    }
    // Any other definition gets the base, which has no data.
    EXPECT_EQ(TemplateReportDatasourceClass(QStringLiteral("Other.xml"))()->GetReportData(&m_info),
              nullptr);
}

TEST_P(TemplateReportDataSourceTest, IncomeCountsOnlySettledDishesNetOfReturns)
{
    load("YingyeLirenRpt.xml", QDate(2026, 3, 10), QDate(2026, 3, 10));
    TYingyeLirenDatasource source;
    auto data = source.GetReportData(&m_info);
    EXPECT_EQ(cell(*data, "消费合计"), money("1,310.30"));
    EXPECT_EQ(cell(*data, "挂账金额"), money("190.00"));
    EXPECT_EQ(cell(*data, "实收金额"), money("1,100.00"));
    EXPECT_EQ(cell(*data, "收入金额"), money("1,290.00"));
    // The open bill's five dishes and the returned portions are not sold.
    EXPECT_EQ(rows(*data, "菜品行"),
              (QStringList{QStringLiteral("热菜|4|130.00"), QStringLiteral("凉菜|2|40.00")}));
    EXPECT_EQ(cell(*data, "菜品合计"), money("170.00"));
    // A return to the supplier counts against the receipt.
    EXPECT_EQ(rows(*data, "进货行"), QStringList{QStringLiteral("热菜|8|80.00")});
    EXPECT_EQ(cell(*data, "进货成本"), money("80.00"));
    EXPECT_EQ(cell(*data, "进货合计"), money("80.00"));
    EXPECT_EQ(cell(*data, "利润"), money("1,210.00"));
}

TEST_P(TemplateReportDataSourceTest, DishSummaryListsEachCategoryBeforeItsDishes)
{
    load("DiningProductRpt.xml", QDate(2026, 3, 10), QDate(2026, 3, 10));
    TDiningProductDatasource source;
    auto data = source.GetReportData(&m_info);
    EXPECT_EQ(
        rows(*data, "菜品行"),
        (QStringList{QStringLiteral("[热菜]|4|130.00"), QStringLiteral("-宫保鸡丁(份)|2|60.00"),
                     QStringLiteral("-鱼香肉丝(份)|2|70.00"), QStringLiteral("[凉菜]|2|40.00"),
                     QStringLiteral("-拍黄瓜(盘)|2|40.00")}));
    // Only dish rows count: the category rows repeat them.
    EXPECT_EQ(cell(*data, "菜品合计"), money("170.00"));
    EXPECT_EQ(cell(*data, "数量合计"), QStringLiteral("6"));

    // A chosen category is a bound value in both halves of the statement.
    TtpConditionFieldInfo* category = m_info.GetConditionFieldByID(QStringLiteral("Category"));
    category->Values = {QStringLiteral("C2' OR 1=1 --")};
    EXPECT_EQ(rows(*source.GetReportData(&m_info), "菜品行"), QStringList());
    category->Values = {QStringLiteral("C2")};
    auto cold = source.GetReportData(&m_info);
    EXPECT_EQ(rows(*cold, "菜品行"), (QStringList{QStringLiteral("[凉菜]|2|40.00"),
                                                  QStringLiteral("-拍黄瓜(盘)|2|40.00")}));
    EXPECT_EQ(cell(*cold, "菜品合计"), money("40.00"));
}

TEST_P(TemplateReportDataSourceTest, EachShippedDefinitionFillsItsTemplate)
{
    for (const char* file :
         {"ZhongHeTongjiRpt.xml", "YingyeLirenRpt.xml", "DiningProductRpt.xml"}) {
        SCOPED_TRACE(file);
        TqmSheet sheet;
        TtpTemplateReport report;
        // The filler reads the definition itself: its period is today's.
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 10), QTime(22, 0)));
        ASSERT_TRUE(report.OutputReport(definition(file), &sheet,
                                        TemplateReportDatasourceClass(QString::fromUtf8(file))));
        bool markerLeft = false;
        for (const auto& [at, c] : sheet.Cells())
            markerLeft =
                markerLeft || (c.Text.startsWith(QLatin1Char('{')) && at.first < report.LastRow);
        EXPECT_FALSE(markerLeft);
    }
}

TEST(TemplateReportFilesTest, ShippedTemplatesAreTheBuilders)
{
    for (const TPrintTemplateFile& file : BuildTemplateReportTemplates()) {
        const QString path = ReportDir + QLatin1Char('/') + file.FileName;
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly))
            << "run MakePrintTemplates setting/PrintTpl setting/Report/TemplateReport";
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(CheckWorkbookStructure(bytes), QStringList());
        EXPECT_TRUE(TqmXlsxFile::LoadFromData(bytes, path) == file.Sheet)
            << "run MakePrintTemplates setting/PrintTpl setting/Report/TemplateReport";
    }
}

QM_INSTANTIATE_BOOK_TESTS(TemplateReportDataSourceTest);
