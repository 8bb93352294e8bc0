// The daily summaries' figures read from a book, on both engines, and the
// shipped definitions and templates they fill.
#include "../../components/tests/XlsxCheck.h"
#include "ServerBooksTest.h"
#include "ShippedReport.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppEnv.h"
#include "qmBookGuard.h"
#include "qmClock.h"
#include "qmException.h"
#include "qmPrintTemplateBuilder.h"
#include "qmSession.h"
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
    // The refunds count on the day they were given: 45.00 of the 50.00.
    EXPECT_EQ(cell(*data, "实际消费"), money("1,265.30"));
    EXPECT_EQ(cell(*data, "结账金额"), money("1,075.30"));
    EXPECT_EQ(cell(*data, "整单折扣金额"), money("20.00"));
    EXPECT_EQ(cell(*data, "抹零金额"), money("0.30"));
    EXPECT_EQ(cell(*data, "退单金额"), money("45.00"));
    EXPECT_EQ(cell(*data, "实收金额"), money("1,055.00"));
    EXPECT_EQ(cell(*data, "消费合计"), money("1,310.30"));
    EXPECT_EQ(cell(*data, "进店人数"), QStringLiteral("9"));
    EXPECT_EQ(cell(*data, "消费次数"), QStringLiteral("3"));
    EXPECT_EQ(cell(*data, "平均消费桌"), money("415.00"));
    EXPECT_EQ(cell(*data, "平均消费人"), money("138.33"));
    // The card difference has no thousands group; the other figures have.
    EXPECT_EQ(cell(*data, "充值收款"), money("1,000.00"));
    EXPECT_EQ(cell(*data, "充值金额"), money("1,234.00"));
    EXPECT_EQ(cell(*data, "充值卡消费额"), money("0.00"));
    EXPECT_EQ(cell(*data, "充值消费差额"), money("1234.00"));
    EXPECT_EQ(cell(*data, "充值总余额"), money("1,634.00")); // all time
    // The payments as paid and the day's refunds as a row of their own:
    // 1000.00 + 80.00 - 45.00 is 实收金额; the voucher shows its face value.
    EXPECT_EQ(rows(*data, "收款行"),
              (QStringList{QStringLiteral("现金|2|1,000.00"),
                           QStringLiteral("代金券|1|80.00/面:") + money("100.00"),
                           QStringLiteral("结账后退款|2|-45.00")}));
    EXPECT_EQ(rows(*data, "折扣行"), QStringList{QStringLiteral("XS202603100001|老客|20.00")});
    EXPECT_EQ(cell(*data, "整单折扣合计"), money("20.00"));
    EXPECT_EQ(rows(*data, "退单行"),
              (QStringList{QStringLiteral("XS202603100001|宫保鸡丁|1|30.00"),
                           QStringLiteral("XS202603100002|鱼香肉丝|1|15.00")}));
    EXPECT_EQ(cell(*data, "退单合计"), money("45.00"));

    // The next day: its bill, and the 5.00 more given back for the day
    // before's.
    load("ZhongHeTongjiRpt.xml", QDate(2026, 3, 11), QDate(2026, 3, 11));
    data = source.GetReportData(&m_info);
    EXPECT_EQ(cell(*data, "退单金额"), money("15.00"));
    EXPECT_EQ(cell(*data, "实收金额"), money("80.00"));
    EXPECT_EQ(rows(*data, "收款行"),
              (QStringList{QStringLiteral("现金|1|95.00"), QStringLiteral("结账后退款|2|-15.00")}));
    EXPECT_EQ(rows(*data, "退单行"),
              (QStringList{QStringLiteral("XS202603100002|鱼香肉丝|0|5.00"),
                           QStringLiteral("XS202603110001|宫保鸡丁|1|10.00")}));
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
    EXPECT_EQ(cell(*data, "实收金额"), money("1,055.00"));
    EXPECT_EQ(cell(*data, "收入金额"), money("1,245.00"));
    // The open bill's five dishes and the returned portions are not sold.
    EXPECT_EQ(rows(*data, "菜品行"),
              (QStringList{QStringLiteral("热菜|4|130.00"), QStringLiteral("凉菜|2|40.00")}));
    EXPECT_EQ(cell(*data, "菜品合计"), money("170.00"));
    // A return to the supplier counts against the receipt.
    EXPECT_EQ(rows(*data, "进货行"), QStringList{QStringLiteral("热菜|8|80.00")});
    EXPECT_EQ(cell(*data, "进货成本"), money("80.00"));
    EXPECT_EQ(cell(*data, "进货合计"), money("80.00"));
    EXPECT_EQ(cell(*data, "利润"), money("1,165.00"));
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

namespace {

// April: a dish sold under two spellings of its name ("Tea", "TEA", the same
// to the book), a dish whose category is gone, a line whose dish and unit
// are gone (NULL keys, no unit factor), more returned than sold, money to
// the ten-thousandth, and an open bill left out.
void addAprilDishes(TqmSession& s)
{
    s.Execute("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('C3', '03', 'Drinks')");
    s.Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, MinUnitID) VALUES "
              "('P4', '004', 'Tea', 'C3', 'U4'), ('P5', '005', 'TEA', 'C3', 'U5'),"
              "('P6', '006', 'Soup', 'CZ', 'U6')");
    s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin) VALUES "
              "('U4', 'P4', '杯', 1, 1), ('U5', 'P5', '杯', 1, 1), ('U6', 'P6', '碗', 1, 1),"
              "('U6B', 'P6', '大碗', 3, 0)");
    s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID) VALUES "
              "('B7', 'XS202604020001', '2026-04-02 12:00:00.000', 'CHECKOUT_STATUS'),"
              "('B8', 'XS202604200001', '2026-04-20 18:00:00.000', 'SIGN_CHECKOUT_STATUS'),"
              "('B9', 'XS202604210001', '2026-04-21 19:00:00.000', 'BILL_STATUS')");
    s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity, Amount,"
              " CheckReturnQty, CheckReturnAmount) VALUES "
              "('L8', 'B7', 'P4', 'U4', 2, 10.1234, 0, 0),"
              "('L9', 'B8', 'P5', 'U5', 1, 5.0001, 2, 10.0002),"
              "('L10', 'B7', 'P6', 'U6B', 1, 3.3333, 0, 0),"
              "('L11', 'B8', 'PX', 'UX', 4, 0.0004, 1, 0.0001),"
              "('L12', 'B9', 'P4', 'U4', 9, 99, 0, 0),"
              "('L13', 'B7', 'P1', 'U1', 1, 30.5, 0, 0)");
}

// Each row as name|quantity|amount in ten-thousandths|flag.
QStringList dishRows(TqmDataSet& ds)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.append(ds.AsString(QStringLiteral("ProductName")) + QLatin1Char('|') +
                   TqmDailyReportDatasource::Quantity(ds.AsFloat(QStringLiteral("Qty"))) +
                   QLatin1Char('|') +
                   QString::number(ds.AsCurrency(QStringLiteral("Amount")).Raw()) +
                   QLatin1Char('|') + ds.AsString(QStringLiteral("Flag")));
    return out;
}

} // namespace

TEST_P(TemplateReportDataSourceTest, DishSummaryOfAMonthWithReturnsAndLostKeys)
{
    TqmSession& s = *TqmSession::GetSession();
    addAprilDishes(s);
    load("DiningProductRpt.xml", QDate(2026, 4, 1), QDate(2026, 4, 30));
    TDiningProductDatasource source;
    const QStringList categoryGone = {QStringLiteral("|3|33336|1"), QStringLiteral("|0|3|2"),
                                      QStringLiteral("-Soup(碗)|3|33333|2")};
    const QStringList known = {
        QStringLiteral("[热菜]|1|305000|1"), QStringLiteral("-宫保鸡丁(份)|1|305000|2"),
        QStringLiteral("[Drinks]|1|51233|1"), QStringLiteral("-tea(杯)|1|51233|2")};
    // SQLite puts the NULL category first, PostgreSQL last; among the dish
    // rows of no category the one without a name likewise.
    QStringList expected;
    if (GetParam() == TestEngine::SQLite)
        expected = categoryGone + known;
    else
        expected = known + QStringList{categoryGone[0], categoryGone[2], categoryGone[1]};
    // The tea's spelling is either row's.
    QStringList got = dishRows(*source.ReadDishes(&m_info));
    got.replaceInStrings(QStringLiteral("-Tea("), QStringLiteral("-tea("))
        .replaceInStrings(QStringLiteral("-TEA("), QStringLiteral("-tea("));
    EXPECT_EQ(got, expected);

    auto data = source.GetReportData(&m_info);
    EXPECT_EQ(rows(*data, "菜品行").size(), expected.size());
    EXPECT_EQ(cell(*data, "菜品合计"), money("38.96"));
    EXPECT_EQ(cell(*data, "数量合计"), QStringLiteral("5"));

    // A month without bills.
    load("DiningProductRpt.xml", QDate(2026, 5, 1), QDate(2026, 5, 31));
    EXPECT_EQ(dishRows(*source.ReadDishes(&m_info)), QStringList());
    data = source.GetReportData(&m_info);
    EXPECT_EQ(rows(*data, "菜品行"), QStringList());
    EXPECT_EQ(cell(*data, "菜品合计"), money("0.00"));
    EXPECT_EQ(cell(*data, "数量合计"), QStringLiteral("0"));
}

// On SQLite the rows are grouped in the program; they must be the rows, the
// types and the order of the statement itself, to the last digit.
TEST_P(TemplateReportDataSourceTest, DishSummaryGivesWhatItsStatementGives)
{
    TqmSession& s = *TqmSession::GetSession();
    addAprilDishes(s);
    for (const auto& [first, last] : {std::pair{QDate(2026, 3, 1), QDate(2026, 4, 30)},
                                      std::pair{QDate(2026, 4, 1), QDate(2026, 4, 30)},
                                      std::pair{QDate(2026, 5, 1), QDate(2026, 5, 31)}}) {
        SCOPED_TRACE(first.toString(Qt::ISODate).toStdString());
        load("DiningProductRpt.xml", first, last);
        TDiningProductDatasource source;
        TqmParameters params;
        const TqmDataSetPtr statement = s.ExecQuery(source.DishStatement(&m_info, params), params);
        // The program groups them itself on SQLite, not the statement.
        if (GetParam() == TestEngine::SQLite) {
            TqmParameters own;
            ASSERT_TRUE(TqmSqliteGroupedUnion(s, source.DishSelects(&m_info, own),
                                              TDiningProductDatasource::DishOrder(), own));
        }
        const TqmDataSetPtr grouped = source.ReadDishes(&m_info);
        ASSERT_EQ(grouped->FieldCount(), statement->FieldCount());
        for (int c = 0; c < statement->FieldCount(); ++c)
            EXPECT_EQ(grouped->Column(c).DataType, statement->Column(c).DataType) << c;
        ASSERT_EQ(grouped->RecordCount(), statement->RecordCount());
        for (int r = 0; r < statement->RecordCount(); ++r)
            for (int c = 0; c < statement->FieldCount(); ++c)
                EXPECT_EQ(grouped->ValueAt(r, c), statement->ValueAt(r, c))
                    << "row " << r << " column " << c;
    }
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

// The refunds a book of the version before the returns' keys holds, written
// as that program wrote them (a row per dish line and tender, the rows of one
// return stamped with one moment), read after the upgrade as the returns they
// were: each row carries its return's key, and every takings report counts
// and lists returns, not rows. Two bills' returns in the same moment stay
// two returns.
class RefundsOfAnOlderBookTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 3, 12), QTime(18, 0))); }

    void TearDown() override
    {
        if (!IsSkipped()) {
            s_default = book().info();
            TqmSession::SetDefaultDatabaseInfoSource([] { return s_default; });
            TqmSession::FreeAllSession();
        }
        OldBookTest::TearDown();
    }

    // Makes the book the registry's default, as the station working in it.
    void workIn(const QString& name)
    {
        s_default = bookInfo(name);
        TqmSession::SetDefaultDatabaseInfoSource([] { return s_default; });
        TqmSession::FreeAllSession();
    }

    static inline TqmDatabaseInfo s_default;
};

TEST_P(RefundsOfAnOlderBookTest, CountAsTheReturnsThatWroteThem)
{
    // The last version before refunds carried their return's key.
    const QString older = QStringLiteral("V5.0.2015.07.30");
    const QString name = dbName("refunds");
    TqmSession& book = newBookBefore("V5.0.2015.07.31", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), older);
    const QDateTime now = TqmClock::Now();
    const QDateTime first = now.addSecs(-3600);
    const QDateTime second = now.addSecs(-1800);
    {
        // The rows go in as the older program wrote them, past the guard
        // the book keeps for it.
        const TqmSchemaWork olderProgram(book);
        book.Execute(
            "INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('VOU', '04', '代金券')");
        book.Execute("INSERT INTO Product (ProductID, Code, Name) VALUES ('P1', '01', '牛肉'),"
                     " ('P2', '02', '水饺'), ('P3', '03', '米饭')");
        book.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, CheckOutDate, StatusID,"
                     " ExpendAmount, PayableAmount, PayAmount) VALUES"
                     " ('B1', 'XS202603120001', :At, :At, 'CHECKOUT_STATUS', 80, 80, 80),"
                     " ('B2', 'XS202603120002', :At, :At, 'CHECKOUT_STATUS', 10, 10, 10)",
                     TqmParameters().Add("At", now.addSecs(-7200)));
        book.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, Price, Quantity,"
                     " Amount) VALUES ('L1', 'B1', 'P1', 30, 2, 60), ('L2', 'B1', 'P2', 20, 1, 20),"
                     " ('L3', 'B2', 'P3', 10, 1, 10)");
        book.Execute("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
                     " VALUES ('B1P1', 'B1', '_CASE', 50), ('B1P2', 'B1', 'VOU', 30),"
                     " ('B2P1', 'B2', '_CASE', 10)");
        // B1's first return: a beef and the dumplings, back in both tenders
        // as paid (5/8 cash, 3/8 voucher), the quantity on the first
        // tender's row; B2's return in the same moment; B1's second return
        // of a beef half an hour later.
        const struct {
            const char* id;
            const char* bill;
            const char* line;
            const QDateTime& at;
            const char* tender;
            double quantity;
            double amount;
        } refunds[] = {
            {"R01", "B1", "L1", first, "_CASE", 1, 18.75},
            {"R02", "B1", "L1", first, "VOU", 0, 11.25},
            {"R03", "B1", "L2", first, "_CASE", 1, 12.5},
            {"R04", "B1", "L2", first, "VOU", 0, 7.5},
            {"R05", "B2", "L3", first, "_CASE", 1, 10},
            {"R06", "B1", "L1", second, "_CASE", 1, 18.75},
            {"R07", "B1", "L1", second, "VOU", 0, 11.25},
        };
        for (const auto& r : refunds)
            book.Execute(
                "INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate,"
                " PayMethodID, Quantity, Amount) VALUES (:ID, :Bill, :Line, :At, :Tender,"
                " :Quantity, :Amount)",
                TqmParameters()
                    .Add("ID", r.id)
                    .Add("Bill", r.bill)
                    .Add("Line", r.line)
                    .Add("At", r.at)
                    .Add("Tender", r.tender)
                    .Add("Quantity", r.quantity)
                    .Add("Amount", QVariant::fromValue(TqmCurrency::FromDouble(r.amount))));
    }

    TqmSchema::Upgrade(book);
    ASSERT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    QStringList keys;
    const TqmDataSetPtr rows =
        book.ExecQuery("SELECT RefundID, ReturnID FROM DiningBillRefund ORDER BY RefundID");
    for (rows->First(); !rows->Eof(); rows->Next())
        keys << rows->AsString("RefundID") + ">" + rows->AsString("ReturnID");
    EXPECT_EQ(keys, (QStringList{"R01>R01", "R02>R01", "R03>R01", "R04>R01", "R05>R05", "R06>R06",
                                 "R07>R06"}));

    workIn(name);
    // 营业综合统计报表: three returns gave money back; the returned dishes a
    // row per dish of each return.
    const auto data = RunShippedTemplateReport("ZhongHeTongjiRpt.xml", now.date(), now.date());
    ASSERT_TRUE(data);
    QStringList refundRow;
    for (const TtpRowData& row : data->GetRowSetData("收款行")->Rows)
        if (row.GetCell(0).Value == "结账后退款")
            refundRow << row.GetCell(1).Value << row.GetCell(2).Value;
    EXPECT_EQ(refundRow, (QStringList{"3", "-90.00"}));
    QStringList dishes;
    for (const TtpRowData& row : data->GetRowSetData("退单行")->Rows)
        dishes << row.GetCell(0).Value + "|" + row.GetCell(1).Value + "|" + row.GetCell(2).Value +
                      "|" + row.GetCell(3).Value;
    EXPECT_EQ(dishes, (QStringList{"XS202603120001|牛肉|1|30.00", "XS202603120001|水饺|1|20.00",
                                   "XS202603120001|牛肉|1|30.00", "XS202603120002|米饭|1|10.00"}));

    // 营业收款日汇总表 and 营业收入日汇总表: per tender the returns that gave
    // money back in it.
    const QStringList perTender{"代金券|2|-30", "现金|3|-60"};
    for (const auto& [file, view, kind] :
         {std::tuple{"DiningBillPayRpt.xml", "DiningBillPay80", "PayName"},
          std::tuple{"DiningBillIncomeRpt.xml", "DiningBillIncome", "IncomeKind"}}) {
        SCOPED_TRACE(file);
        const auto report = RunShippedReportView(file, view, TqmFilterOperatorKind::Today);
        ASSERT_TRUE(report);
        QStringList refunded;
        for (const auto& row : report->ReportData()->Rows) {
            const QString payName = row->GetValueByID("PayName").toString();
            if (row->RowType == TqmRptDataRowType::rptrtData &&
                row->GetValueByID(kind).toString().startsWith("结账后退款"))
                refunded << (payName.contains("代金券") ? "代金券" : "现金") + QString("|") +
                                row->GetValueByID("PayCount").toString() + "|" +
                                row->GetValueByID("Amount").value<TqmCurrency>().ToString();
        }
        refunded.sort();
        EXPECT_EQ(refunded, perTender);
    }
}

QM_INSTANTIATE_BOOK_TESTS(RefundsOfAnOlderBookTest);
