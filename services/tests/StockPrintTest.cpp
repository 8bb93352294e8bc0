// The top-up ticket and the purchase document: their data from the book,
// printed to PDF on the shipped templates and read back.
#include "PrivateCupsServer.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppEnv.h"
#include "qmFunc.h"
#include "qmICCashSavePrinter.h"
#include "qmPurchasePrinter.h"
#include "qmSession.h"
#include "qmTemplatePrinter.h"

#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Seeds small sets of rows by SQL, asks a printer class for its TtpReportData and compares the
// named cells, then sends the same data through printedText to see that the template really shows
// them. Checking cells first separates a wrong figure from a template that drops it. The fixture
// swaps the process-wide store name for the length of a test, and the top-up test also swaps the
// station and a message hook, so each has to be put back. The printer choice at the end is plain
// logic, checked from a table without a book.
const QString ShippedDir = TestFixture(QStringLiteral("../../../setting/PrintTpl"));

TqmSession& s()
{
    return *TqmSession::GetSession();
}

void exec(const QString& sql, const TqmParameters& p = TqmParameters())
{
    s().Execute(sql, p);
}

QString cell(const TtpReportData& data, const QString& name)
{
    const TtpCellData* c = data.GetStaticCellByName(name);
    return c ? c->Value : QStringLiteral("<none>");
}

// The printed text without white space.
QString printedText(const TtpReportData& data, TtpTemplateType type, int width)
{
    // The directory and the PDF in it go away when the function returns, so the text has to be
    // read out before that.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    TtpPrinterInfo printer;
    printer.PrintWidth = width;
    // An empty string means the print succeeded; otherwise the failure shows the returned text.
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_EQ(TfmTemplatePrinter::PrintToPdf(data, type, printer, pdf, ShippedDir), QString());
    QProcess p;
    // The "-" sends the text to standard output instead of a file beside the PDF. The tool must be
    // on the PATH: if it cannot start, the wait below returns false and the test fails.
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    // White space goes because a narrow ticket may wrap a value and columns add gaps; a search
    // string must therefore hold no spaces either.
    return QString::fromUtf8(p.readAllStandardOutput())
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

class StockPrintTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the store name is changed and
        // restored while the base fixture stands.
        TestBookFixture::SetUp();
        m_store = TqmAppEnv::getAppEnv()->StoreName;
        TqmAppEnv::getAppEnv()->StoreName = QStringLiteral("湘味小馆");
    }
    void TearDown() override
    {
        TqmAppEnv::getAppEnv()->StoreName = m_store;
        TestBookFixture::TearDown();
    }

    // The store name found at SetUp, kept for TearDown to put back.
    QString m_store;
};

TEST_P(StockPrintTest, TopUpTicketShowsTheBalancesOfItsOwnMoment)
{
    exec("INSERT INTO MemberRank (RankID, Code, Name) VALUES ('R1', '01', '金卡')");
    exec("INSERT INTO Member (MemberID, Code, Name, RankID) VALUES ('M1', 'M001', '张三', 'R1')");
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('WX', '03', '微信')");
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID) VALUES ('C1', '6200123456', 'M1'),"
         " ('C2', '88', 'M1')");
    // Adds one bill of member M1, paid by WX at 18:05 on the given day of July 2024. Its number is
    // "CZ" and the id, so id 2 prints as CZ2. The amount is what the card moves and the income
    // what was paid for it; a payment by card (ICCARD_BILL) also carries a positive amount.
    const auto addBill = [](const QString& id, const QString& card, const QString& type, int day,
                            double amount, double income) {
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
             " Amount, IncomeAmount, IncomePayMethodID) VALUES (:ID, :No, :D, :T, :C, 'M1', :A,"
             " :I, 'WX')",
             TqmParameters()
                 .Add("ID", id)
                 .Add("No", "CZ" + id)
                 .Add("D", QDateTime(QDate(2024, 7, day), QTime(18, 5)))
                 .Add("T", type)
                 .Add("C", card)
                 .Add("A", amount)
                 .Add("I", income));
    };
    addBill("1", "C1", "ICCARD_SAVE", 1, 200, 200);
    addBill("2", "C1", "ICCARD_SAVE", 2, 1000, 900);
    // Later card activity: a payment and another top-up.
    addBill("3", "C1", "ICCARD_BILL", 3, 150, 0);
    addBill("4", "C2", "ICCARD_SAVE", 4, 50, 50);
    // The balance has to agree with the four bills: 200 + 1000 - 150 + 50 = 1100, the payment
    // being the one that lowers it.
    exec("UPDATE Member SET BalanceAmount = 1100 WHERE MemberID = 'M1'");

    const QString money = _CRY + QStringLiteral("%1");
    TtpReportData data = TqmICCashSavePrinter::GetPrintData("2", "湘味小馆");
    EXPECT_EQ(data.PrintTitle, "充值小票CZ2");
    EXPECT_EQ(cell(data, "会员号"), "M001");
    EXPECT_EQ(cell(data, "会员名"), "张三");
    EXPECT_EQ(cell(data, "会员等级"), "金卡");
    EXPECT_EQ(cell(data, "支付方式"), "微信");
    // Only the last four characters of 6200123456 may show.
    EXPECT_EQ(cell(data, "卡号"), "****3456");
    EXPECT_EQ(cell(data, "充值日期"), "2024-07-02 18:05");
    // Before bill 2 the member held the 200 of bill 1, and after it 1200. The member's present
    // 1100 must not appear here, since bills 3 and 4 came later.
    EXPECT_EQ(cell(data, "充前余额"), money.arg("200.00"));
    // 900 was paid for a credit of 1000, so a mix-up of income and amount would show.
    EXPECT_EQ(cell(data, "收款金额"), money.arg("900.00"));
    EXPECT_EQ(cell(data, "充值金额"), money.arg("1,000.00"));
    EXPECT_EQ(cell(data, "当前余额"), money.arg("1,200.00"));

    const QString text = printedText(data, TtpTemplateType::tplICCardCashSave, 58);
    // The date and time stand joined here because printedText strips the space between them.
    for (const char* shown : {"充值小票", "湘味小馆", "M001", "张三", "****3456", "1,200.00",
                              "900.00", "2024-07-0218:05"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();

    // A code shorter than four characters shows whole.
    data = TqmICCashSavePrinter::GetPrintData("4", "湘味小馆");
    EXPECT_EQ(cell(data, "卡号"), "****88");
    // The balance belongs to the member, not the card: bill 4 is on C2, yet it starts from what
    // C1's bills left, 200 + 1000 - 150 = 1050.
    EXPECT_EQ(cell(data, "充前余额"), money.arg("1,050.00"));
    EXPECT_EQ(cell(data, "当前余额"), money.arg("1,100.00"));

    // Printing goes to the station's receipt printer even with its switch
    // off; whether to print is the caller's choice. On a print server that
    // has no such printer and no default one, the user is told so.
    TPrivateCupsServer cups;
    // The expected message depends on this server having no printers, so the test stops here if it
    // did not start.
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    // The settings are stored per station, under S1; the local station is switched to S1 below so
    // that they apply.
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES"
         " ('POS_PRINT', 'IS_POS_PRINTER', 'N', 'S1'), ('POS_PRINT', 'POS_PRINTER', '前台', 'S1'),"
         " ('POS_PRINT', 'POS_PRINT_WIDTH', '58', 'S1')");
    const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S1");
    QStringList shown;
    // The hook captures the local list by reference, so it must be cleared before the list goes
    // out of scope.
    TfmTemplatePrinter::SetMessageHook([&](const QString& message) { shown << message; });
    TqmICCashSavePrinter().Print("2");
    TfmTemplatePrinter::SetMessageHook({});
    TqmAppEnv::getAppEnv()->LocalPosSiteID = site;
    // Comparing the whole list requires exactly one message: silence fails, and so does a second
    // one.
    EXPECT_EQ(shown, QStringList{TfmTemplatePrinter::NoPrinterText("前台")});
}

// A receipt and a return with the same contents go through the same checks, each on its own
// template.
TEST_P(StockPrintTest, PurchaseDocumentPrintsItsCellsAndGoods)
{
    exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓')");
    exec("INSERT INTO Supplier (SupplierID, Code, Name) VALUES ('S1', 'S01', '丰收粮行')");
    exec("INSERT INTO SupplierContact (ContactID, SupplierID, Contact, TelePhone, Address,"
         " IsNormal) VALUES ('SC1', 'S1', '李四', '13800000000', '河西路8号', 1)");
    exec("INSERT INTO Department (DepartmentID, Code, Name) VALUES ('D1', '01', '采购部')");
    exec("INSERT INTO Employee (EmployeeID, Code, Name) VALUES ('E1', '01', '赵六')");
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'u1', '王会计')");
    exec("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID)"
         " VALUES ('P1', '01', '大米', 'P1U1', 'P1U1')");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin) VALUES ('P1U1', 'P1', '袋', 1, "
         "1)");
    for (const auto& [id, type, docNo] : {std::tuple{"R1", "RECEIVE", "CG20240701001"},
                                          std::tuple{"R2", "RECEIVE_RETURN", "CT20240702001"}}) {
        exec("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, StockID, SupplierID,"
             " ContactID, DepartmentID, EmployeeID, OperatorID, CheckerID, Notes, Amount)"
             " VALUES (:ID, :No, :D, :T, 'A', 'S1', 'SC1', 'D1', 'E1', 'U1', 'U1', '早到货', 246)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("No", docNo)
                 .Add("D", QDateTime(QDate(2024, 7, 1), QTime(0, 0)))
                 .Add("T", type));
        // The document's id serves as the line's id too, which stays unique as each document has
        // one line. 3 at 82 gives the 246 of the header.
        exec("INSERT INTO ReceiveLine (ReceiveLineID, ReceiveID, ProductID, UnitID, Quantity,"
             " Price, Amount, StockID) VALUES (:ID, :ID, 'P1', 'P1U1', 3, 82, 246, 'A')",
             TqmParameters().Add("ID", id));
    }

    for (const auto& [id, type] : {std::pair{"R1", TtpTemplateType::tplPurchaseReceive},
                                   std::pair{"R2", TtpTemplateType::tplPurchaseReceiveReturn}}) {
        const TtpReportData data = TqmPurchasePrinter::GetPrintData(id);
        EXPECT_TRUE(data.PrintTitle.startsWith("入库单"));
        EXPECT_EQ(cell(data, "店名"), "湘味小馆");
        EXPECT_EQ(cell(data, "仓库"), "主仓");
        EXPECT_EQ(cell(data, "供应商"), "丰收粮行");
        EXPECT_EQ(cell(data, "供应商电话"), "13800000000");
        EXPECT_EQ(cell(data, "供应商地址"), "河西路8号");
        EXPECT_EQ(cell(data, "采购部门"), "采购部");
        EXPECT_EQ(cell(data, "采购人员"), "赵六");
        EXPECT_EQ(cell(data, "制单人"), "王会计");
        EXPECT_EQ(cell(data, "审核人"), "王会计");
        EXPECT_EQ(cell(data, "备注"), "早到货");
        const QString text = printedText(data, type, 0 /* the printer's own paper */);
        for (const QString& shown :
             {cell(data, "单号"), QStringLiteral("湘味小馆"), QStringLiteral("丰收粮行"),
              QStringLiteral("13800000000"), QStringLiteral("河西路8号"), QStringLiteral("大米"),
              QStringLiteral("袋"), QStringLiteral("早到货")})
            EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << text.toStdString();
    }
    // The title is the same word and the document's number, for a return too.
    EXPECT_EQ(TqmPurchasePrinter::GetPrintData("R2").PrintTitle, "入库单CT20240702001");
}

// Amounts print to the cent, as money; the quantities add up per unit.
TEST_P(StockPrintTest, PurchaseAmountsPrintToTheCentAndQuantitiesAddUpPerUnit)
{
    exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓')");
    exec("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID) VALUES"
         " ('P1', '01', '猪肉', 'P1U1', 'P1U1'), ('P2', '02', '啤酒', 'P2U1', 'P2U1'),"
         " ('P3', '03', '鸡肉', 'P3U1', 'P3U1')");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin) VALUES"
         " ('P1U1', 'P1', '斤', 1, 1), ('P2U1', 'P2', '瓶', 1, 1), ('P3U1', 'P3', '斤', 1, 1)");
    // The header amount is the exact sum of the lines: 171.4997 + 960 + 142.8417 = 1274.3414.
    exec("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID, StockID, Amount)"
         " VALUES ('R1', 'CG1', :D, 'RECEIVE', 'A', 1274.3414)",
         TqmParameters().Add("D", QDateTime(QDate(2024, 7, 1), QTime(0, 0))));
    exec("INSERT INTO ReceiveLine (ReceiveLineID, ReceiveID, ProductID, UnitID, Quantity, Price,"
         " Amount, StockID) VALUES ('L1', 'R1', 'P1', 'P1U1', 10.5, 16.3333, 171.4997, 'A'),"
         " ('L2', 'R1', 'P2', 'P2U1', 1200, 0.8, 960, 'A'),"
         " ('L3', 'R1', 'P3', 'P3U1', 2, 71.4209, 142.8417, 'A')");
    const TtpReportData data = TqmPurchasePrinter::GetPrintData("R1");
    EXPECT_EQ(cell(data, "合计金额"), "1,274.34");
    // Quantities are grouped by the unit's name, not its id: P1U1 and P3U1 are both 斤, so 10.5 + 2
    // = 12.5, while the 1200 瓶 stay apart.
    EXPECT_EQ(cell(data, "数量合计"), "12.5斤、1,200瓶");
    const TtpRowSetData* goods = data.GetRowSetData(QStringLiteral("货品行"));
    // Stops here on a missing row set, as the loop below dereferences it.
    ASSERT_NE(goods, nullptr);
    QStringList rows;
    for (const TtpRowData& row : goods->Rows) {
        QStringList figures;
        // Figures are gathered in the order of the row's cells, so the expected strings also fix
        // that order: price, quantity, amount.
        for (int c = 0; c < row.CellCount(); ++c)
            if (row.CellKey(c) == u"单价" || row.CellKey(c) == u"数量" || row.CellKey(c) == u"金额")
                figures << row.GetCell(c).Value;
        rows << figures.join(u' ');
    }
    // Prices and amounts are rounded and padded to two decimals (171.4997 to 171.50, 0.8 to 0.80);
    // quantities keep only the decimals they have.
    EXPECT_EQ(rows, (QStringList{"16.33 10.5 171.50", "0.80 1,200 960.00", "71.42 2 142.84"}));
    const QString text = printedText(data, TtpTemplateType::tplPurchaseReceive, 0);
    for (const char* shown : {"1,274.34", "12.5斤、1,200瓶", "171.50"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("1274.3414"))) << text.toStdString();
}

// The TEST_P bodies above run only through this instantiation; the plain TEST below does not need
// it.
QM_INSTANTIATE_BOOK_TESTS(StockPrintTest);

// Where a purchase document goes: the machine's default printer, previewed;
// without one the station's receipt printer, a PDF target written at once
// (there is nothing to preview on), another printer previewed; without any
// the default printer's road, which says that none is set.
TEST(PurchasePrinterChoice, TheDefaultPrinterElseTheStationsReceiptPrinter)
{
    // The first two fields are the input, the last two the expected choice. An empty printer name
    // stands for the default printer. The third case shows that blanks around the name are trimmed
    // and the PDF prefix is matched in either case, while the name keeps its own spelling.
    const struct {
        const char* receiptPrinter;
        bool hasDefault;
        const char* printer;
        bool preview;
    } cases[] = {{"PDF:收银", true, "", true},
                 {"PDF:收银", false, "PDF:收银", false},
                 {" pdf:收银 ", false, "pdf:收银", false},
                 {"EPSON-TM", false, "EPSON-TM", true},
                 {"", false, "", true},
                 {"EPSON-TM", true, "", true}};
    for (const auto& c : cases) {
        const TqmPurchasePrinter::TChoice choice =
            TqmPurchasePrinter::ChoosePrinter(QString::fromUtf8(c.receiptPrinter), c.hasDefault);
        EXPECT_EQ(choice.Printer.Printer, QString::fromUtf8(c.printer)) << c.receiptPrinter;
        EXPECT_EQ(choice.Preview, c.preview) << c.receiptPrinter << " " << c.hasDefault;
        // Whichever printer is chosen, the width stays 0 and one copy is printed.
        EXPECT_EQ(choice.Printer.PrintWidth, 0);
        EXPECT_EQ(choice.Printer.PrintNumber, 1);
    }
}
