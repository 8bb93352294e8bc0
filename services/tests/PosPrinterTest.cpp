// The cashier's tickets of a real bill on both engines: the cells and rows of
// every kind of ticket, the paper widths, payments, returns, gifts, set meals,
// category groups and the order record; every kind printed by the real print
// program to PDF and read back with pdftotext; and a receipt that never
// reached the print program is not counted as printed.
#include "ChildProcess.h"
#include "PrintProgramRun.h"
#include "PrinterTestBook.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmPosPrinter.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QImage>
#include <map>
#include <optional>

namespace {

using namespace PrinterTestBook;

void posSetting(const QString& key, const QString& value, const QString& site = "_NULL")
{
    PrinterTestBook::setting("POS_PRINT", key, value, site);
}

void addDish(const QString& id, const QString& code, const QString& name, const QString& category,
             const QString& unit, bool package = false)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " IsPackage, IsDisplayAssemble) VALUES (:ID, :Code, :Name, :C, :U, :U, :P, :P)",
         TqmParameters()
             .Add("ID", id)
             .Add("Code", code)
             .Add("Name", name)
             .Add("C", category)
             .Add("U", id + "U")
             .Add("P", package ? 1 : 0));
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES (:U, :ID, :Name, 1, 1, 1)",
         TqmParameters().Add("U", id + "U").Add("ID", id).Add("Name", unit));
}

struct Line {
    QString id;
    QString product;
    double quantity;
    double price;
    double amount;
    double discount = 10;
    double give = 0;
    double checkReturn = 0;
    double checkReturnAmount = 0;
    double returned = 0;
    double sent = 0;
};

void addLine(const Line& l)
{
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, Discount, Amount, GiveQty, CheckReturnQty, CheckReturnAmount, ReturnQty,"
         " BackPrintQty, GiveBackPrintQty, ReturnBackPrintQty, DiningTime)"
         " VALUES (:ID, 'B1', :P, :U, 'JI_QI', :Q, :Price, :D, :A, :G, :CR, :CRA, :R, :Sent,"
         " :G, :R, :At)",
         TqmParameters()
             .Add("ID", l.id)
             .Add("P", l.product)
             .Add("U", l.product + "U")
             .Add("Q", l.quantity)
             .Add("Price", l.price)
             .Add("D", l.discount)
             .Add("A", l.amount)
             .Add("G", l.give)
             .Add("CR", l.checkReturn)
             .Add("CRA", l.checkReturnAmount)
             .Add("R", l.returned)
             .Add("Sent", l.sent)
             .Add("At", QDateTime(QDate(2026, 12, 13), QTime(18, 0)).addSecs(l.id.mid(1).toInt())));
}

void addPay(const QString& id, const QString& method, double amount, double face = 0)
{
    exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount, FaceAmount)"
         " VALUES (:ID, 'B1', :M, :A, :F)",
         TqmParameters().Add("ID", id).Add("M", method).Add("A", amount).Add("F", face));
}

// What a return after checkout of the bill gave back in a tender.
void addRefund(const QString& id, const QString& method, double amount)
{
    exec("INSERT INTO DiningBillRefund (RefundID, BillID, DocDate, ShiftID, PayMethodID, Amount)"
         " VALUES (:ID, 'B1', :At, 'W1', :M, :A)",
         TqmParameters()
             .Add("ID", id)
             .Add("At", QDateTime(QDate(2024, 5, 1), QTime(20, 0)))
             .Add("M", method)
             .Add("A", amount));
}

// The static cells of a ticket by name.
std::map<QString, QString> cells(const TtpReportData& data)
{
    std::map<QString, QString> out;
    for (int i = 0; i < data.StaticCellCount(); ++i)
        out[data.StaticCellKey(i)] = data.GetStaticCell(i).Value;
    return out;
}

// The rows of a row set, each its cells' values joined by "|".
QStringList rows(const TtpReportData& data, const QString& set)
{
    QStringList out;
    const TtpRowSetData* rowSet = data.GetRowSetData(set);
    if (!rowSet)
        return out;
    for (const TtpRowData& row : rowSet->Rows) {
        QStringList values;
        for (int c = 0; c < row.CellCount(); ++c)
            values << row.GetCell(c).Value;
        out << values.join('|');
    }
    return out;
}

QString money(const QString& amount)
{
    return _CRY + amount;
}

} // namespace

class PosPrinterTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        m_posSite = EnterStation();
        posSetting("IS_POS_PRINTER", "Y");
        posSetting("POS_PRINTER", "PDF:收银", "S1");
        posSetting("POS_PRINT_WIDTH", "80", "S1");
        posSetting("POS_PRINT_TITLE", "好味餐厅");
        posSetting("POS_PRINT_TITLE1", "欢迎光临");
        posSetting("POS_PRINT_TITLE2", "谢谢惠顾");
        posSetting("POS_PRINT_TITLE3", "欢迎再来");
        posSetting("POS_PRINT_NUMBER", "1");
        posSetting("IS_PRINT_POSLOG", "Y");
        posSetting("POSLOG_PRINT_NUMBER", "1");
        posSetting("IS_PRINT_ISCATEGORY", "N");

        exec("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('HOT', '02', '热菜')");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('BAR', '01', '酒水')");
        addDish("KUNGPAO", "0001", "宫保鸡丁", "HOT", "份");
        addDish("DUMPLING", "0002", "水饺", "HOT", "盘");
        addDish("TEA", "0003", "菊花茶", "BAR", "壶");
        addDish("SET", "0004", "双人套餐", "HOT", "套", true);
        addDish("RICE", "0005", "米饭", "HOT", "碗");
        exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('WX', '03', '微信')");
        exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
             " VALUES ('QUAN', '04', '代金券', 1)");
        exec("INSERT INTO MemberRank (RankID, Code, Name) VALUES ('R1', '01', '金卡')");
        exec("INSERT INTO Member (MemberID, Code, Name, RankID, BalanceAmount, Address,"
             " MobilePhone) VALUES ('M1', 'M001', '王五', 'R1', 88.5, '长江路1号', '13800000000')");
        exec("INSERT INTO DiningTable (TableID, Code, Name) VALUES ('A01', 'A01', '一号桌')");
        // 200.00 ordered, 20.00 off the dishes, 27.00 off the whole bill
        // (8.5 of 10), 153.00 to pay; 160.00 handed over, 7.00 back.
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, TableID, Persons,"
             " CheckOutDate, MemberID, ExpendAmount, ReturnAmount, DiscountAmount,"
             " AllDiscountAmount, PayableAmount, CoinsAmount, CheckOutNotes)"
             " VALUES ('B1', 'XF0001', 'DINING_BILL', 'CHECKOUT_STATUS', 'A01', 4, :At, 'M1',"
             " 200, 0, 20, 27, 153, 7, '开发票')",
             TqmParameters().Add("At", QDateTime(QDate(2026, 12, 13), QTime(19, 30, 45))));
        // Three ordered, one returned at checkout.
        addLine({"L1", "KUNGPAO", 3, 30, 90, 10, 0, 1, 30});
        // One at 8 of 10.
        addLine({"L2", "DUMPLING", 1, 20, 16, 8});
        // Two and one on the house.
        addLine({"L3", "TEA", 2, 10, 20, 10, 1});
        addLine({"L4", "SET", 1, 58, 58});
        exec("UPDATE DiningBillLine SET IsPackage = 1 WHERE BillLineID = 'L4'");
        exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
             " UnitID, Quantity) VALUES ('A1', 'B1', 'L4', 'RICE', 'RICEU', 2)");
        addPay("P1", "_CASE", 60);
        addPay("P2", "WX", 53);
        addPay("P3", "QUAN", 40, 50);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_printProgram.Stop();
            LeaveStation(m_posSite);
        }
        TestBookFixture::TearDown();
    }

    static TqmPosPrinterInfo settings() { return TSettingService::GetPosPrinterSettingInfo("S1"); }

    // The ticket of B1 as it would print.
    static TtpReportData build(TqmPosPrinterType type, int width = 80,
                               const TqmPosPrinterInfo& info = settings())
    {
        const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID("B1");
        const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID("B1");
        TqmPosPrinter printer;
        printer.SetPosPrinterType(type);
        return printer.BuildPrintData(bill.get(), lines.get(), info, width);
    }
    static int printQty()
    {
        return s().ExecQueryScale("SELECT PrintQty FROM DiningBill WHERE BillID = 'B1'").toInt();
    }

    TPrintProgramRun m_printProgram;
    QString m_posSite;
};

TEST_P(PosPrinterTest, ReceiptCellsAndRows)
{
    const TtpReportData data = build(TqmPosPrinterType::tpostNormal);
    EXPECT_EQ(data.PrintTitle, "消费单XF0001");
    const std::map<QString, QString> expected = {
        {"桌台号", "桌号:一号桌"},
        {"店名", "好味餐厅"},
        {"消费单号", "XF0001"},
        {"人数", "4人"},
        {"消费时间", "2026-12-13 19:30"},
        {"收银员", "张三"},
        {"会员", "M001-王五[金卡](" + money("88.50") + ")"},
        {"会员地址", "长江路1号 M:13800000000"},
        {"消费合计", money("200.00")},
        {"退单金额", ""},
        {"折扣", money("20.00")},
        {"整单折扣", "(8.5折)" + money("27.00")},
        {"应付金额", money("153.00")},
        {"实付金额", money("160.00")},
        {"找零金额", money("7.00")},
        {"小票头第一行", "欢迎光临"},
        {"小票尾第一行", "谢谢惠顾"},
        {"小票尾第二行", "欢迎再来/开发票"},
        {"下单备注", ""},
    };
    EXPECT_EQ(cells(data), expected);
    // The cash as handed over: the rows add up to what was paid.
    EXPECT_EQ(rows(data, "支付行"),
              (QStringList{"[现金支付]|67.00", "[微信支付]|53.00", "[代金券支付]|40.00",
                           TqmPosPrinter::FaceRowName() + "|50.00"}));
    EXPECT_EQ(rows(data, "菜品行"), (QStringList{
                                        "宫保鸡丁/30.00(消:2/结退:1)|2份|60.00",
                                        "水饺(8折)|1盘|16.00",
                                        "菊花茶/10.00(消:2/赠:1)|3壶|20.00",
                                        "双人套餐|1套|58.00",
                                        "-[配]米饭|2碗",
                                    }));
    EXPECT_TRUE(data.HeaderGraphic.IsEmpty());
}

TEST_P(PosPrinterTest, HeadTailAndPaymentCellsOfEachKind)
{
    struct Case {
        TqmPosPrinterType type;
        QString head, tail, paid, change;
    };
    const Case cases[] = {
        {TqmPosPrinterType::tpostNormal, "欢迎光临", "欢迎再来/开发票", money("160.00"),
         money("7.00")},
        {TqmPosPrinterType::tpostPreviewPrint, "预结账单(非正式结账单)",
         "提醒：此单为预结账单，如作为正式结账用请向店主举报！", "", ""},
        {TqmPosPrinterType::tpostHungup, "挂账单", "开发票", "", ""},
        {TqmPosPrinterType::tpostShortHungup, "外卖送餐账单", "开发票", "", ""},
        {TqmPosPrinterType::tpostRePrint, "补打收银单(状态:已结账)", "欢迎再来/开发票",
         money("160.00"), money("7.00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::map<QString, QString> got = cells(build(c.type));
        EXPECT_EQ(got["小票头第一行"], c.head);
        EXPECT_EQ(got["小票尾第一行"], "谢谢惠顾");
        EXPECT_EQ(got["小票尾第二行"], c.tail);
        EXPECT_EQ(got["实付金额"], c.paid);
        EXPECT_EQ(got["找零金额"], c.change);
        EXPECT_EQ(got["应付金额"], money("153.00"));
    }
    // A receipt without notes ends with the third title alone, and one
    // without a third title with the note alone, no "/" before it.
    exec("UPDATE DiningBill SET CheckOutNotes = '' WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostNormal))["小票尾第二行"], "欢迎再来");
    exec("UPDATE DiningBill SET CheckOutNotes = '开发票' WHERE BillID = 'B1'");
    TqmPosPrinterInfo noTitle = settings();
    noTitle.PrintTitle3.clear();
    for (const TqmPosPrinterType type :
         {TqmPosPrinterType::tpostNormal, TqmPosPrinterType::tpostRePrint})
        EXPECT_EQ(cells(build(type, 80, noTitle))["小票尾第二行"], "开发票");
    // The party's note from the order prints on every kind.
    exec("UPDATE DiningBill SET BillNotes = '少放辣' WHERE BillID = 'B1'");
    for (const Case& c : cases)
        EXPECT_EQ(cells(build(c.type))["下单备注"], "少放辣");
}

TEST_P(PosPrinterTest, AmountCellsFollowTheBill)
{
    // Returned dishes are taken off what is paid; no discounts leave their
    // cells empty.
    exec("UPDATE DiningBill SET ReturnAmount = 10, DiscountAmount = 0, AllDiscountAmount = 0,"
         " PayableAmount = 200, CoinsAmount = 0, MemberID = '' WHERE BillID = 'B1'");
    std::map<QString, QString> got = cells(build(TqmPosPrinterType::tpostNormal));
    EXPECT_EQ(got["退单金额"], money("10.00"));
    EXPECT_EQ(got["折扣"], "");
    EXPECT_EQ(got["整单折扣"], "");
    EXPECT_EQ(got["应付金额"], money("190.00"));
    // What the guest paid in the end; the change is in the cash as it
    // stayed.
    EXPECT_EQ(got["实付金额"], money("190.00"));
    EXPECT_EQ(got["找零金额"], "");
    EXPECT_EQ(got["会员"], "");
    EXPECT_EQ(got["会员地址"], "");

    // A whole-bill discount of a bill whose dishes were all discounted away
    // has no rate to show, rather than a division by nothing.
    exec("UPDATE DiningBill SET DiscountAmount = 200, AllDiscountAmount = 5 WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostNormal))["整单折扣"], money("5.00"));
    // Nor has an allowance too small to show one: no "(10折)".
    exec("UPDATE DiningBill SET DiscountAmount = 20, AllDiscountAmount = 0.01 WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostNormal))["整单折扣"], money("0.01"));
    exec("UPDATE DiningBill SET AllDiscountAmount = 1 WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostNormal))["整单折扣"], "(9.9折)" + money("1.00"));

    // A member without an address has none, phones or not.
    exec("UPDATE DiningBill SET MemberID = 'M1' WHERE BillID = 'B1'");
    exec("UPDATE Member SET Address = '', BalanceAmount = 0 WHERE MemberID = 'M1'");
    got = cells(build(TqmPosPrinterType::tpostNormal));
    EXPECT_EQ(got["会员"], "M001-王五[金卡]");
    EXPECT_EQ(got["会员地址"], "");
}

TEST_P(PosPrinterTest, TableCellOfQuickServiceBills)
{
    exec("UPDATE DiningBill SET EntryTypeID = 'DINING_SHORT_ORDER', DiningSerial = 0"
         " WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostNormal))["桌台号"], "");
    exec("UPDATE DiningBill SET DiningSerial = 12 WHERE BillID = 'B1'");
    EXPECT_EQ(cells(build(TqmPosPrinterType::tpostShortHungup))["桌台号"], "流水:12号");
}

// A quick-service receipt names its serial number when it has one and has
// no table line at all when it has none.
TEST_P(PosPrinterTest, AQuickServiceReceiptHasNoEmptyTableLine)
{
    exec("UPDATE DiningBill SET EntryTypeID = 'DINING_SHORT_ORDER', DiningSerial = 0,"
         " TableID = '', MemberID = '' WHERE BillID = 'B1'");
    m_printProgram.Start();
    TqmPosPrinter printer;
    ASSERT_TRUE(printer.Print("B1"));
    exec("UPDATE DiningBill SET DiningSerial = 12 WHERE BillID = 'B1'");
    ASSERT_TRUE(printer.Print("B1"));
    const auto tickets = m_printProgram.WaitForTickets(2);
    ASSERT_EQ(tickets.size(), 2);
    // The line after the store's name is the serial number, if any, then
    // the receipt's number.
    const QStringList heads = {"好味餐厅单号:", "好味餐厅流水:12号单号:"};
    for (int i = 0; i < tickets.size(); ++i) {
        const auto& [file, text] = tickets[i];
        SCOPED_TRACE(file.toStdString() + ": " + text.toStdString());
        EXPECT_TRUE(text.contains(heads[i]));
        EXPECT_FALSE(text.contains("桌台号"));
        EXPECT_FALSE(text.contains("桌号"));
        EXPECT_FALSE(text.contains("会员"));
    }
}

TEST_P(PosPrinterTest, UnitPricesOnlyOnWidePaper)
{
    const QStringList narrow = rows(build(TqmPosPrinterType::tpostNormal, 58), "菜品行");
    EXPECT_EQ(narrow.value(0), "宫保鸡丁(消:2/结退:1)|2份|60.00");
    EXPECT_EQ(narrow.value(2), "菊花茶(消:2/赠:1)|3壶|20.00");
    const QStringList wide = rows(build(TqmPosPrinterType::tpostNormal, 76), "菜品行");
    EXPECT_EQ(wide.value(0), "宫保鸡丁/30.00(消:2/结退:1)|2份|60.00");
    // One portion shows its price as its amount already.
    EXPECT_EQ(wide.value(1), "水饺(8折)|1盘|16.00");
    // A dish made up at the table prints the name it was given.
    exec("UPDATE Product SET IsTempProduct = 1 WHERE ProductID = 'DUMPLING'");
    exec("UPDATE DiningBillLine SET TempProductName = '时令小炒' WHERE BillLineID = 'L2'");
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostNormal, 76), "菜品行").value(1),
              "时令小炒[临时](8折)|1盘|16.00");
}

// A dish given back after checkout charges nothing on the receipt: what
// stays served charges its own part of the line, whatever the refund was
// after the whole-bill allowance (27.00 of 184.00 here), so a dish returned
// whole is no "0份" charging its share of the allowance. A refund with no
// dish given back lowers the line by what was refunded.
TEST_P(PosPrinterTest, ADishGivenBackChargesNothingWhateverTheAllowance)
{
    // The three of 宫保鸡丁 (90.00) received 74.84 after the allowance;
    // each dish given back refunded its part of that.
    const double received = 74.84;
    for (int back = 0; back <= 3; ++back) {
        SCOPED_TRACE(back);
        exec("UPDATE DiningBillLine SET CheckReturnQty = :Q, CheckReturnAmount = :A"
             " WHERE BillLineID = 'L1'",
             TqmParameters().Add("Q", back).Add("A", received * back / 3));
        for (const TqmPosPrinterType type :
             {TqmPosPrinterType::tpostNormal, TqmPosPrinterType::tpostRePrint}) {
            const QStringList cellsOfL1 = rows(build(type, 58), "菜品行").value(0).split('|');
            ASSERT_EQ(cellsOfL1.size(), 3);
            EXPECT_EQ(cellsOfL1[1], QString::number(3 - back) + "份");
            EXPECT_EQ(cellsOfL1[2], QString::number(30 * (3 - back)) + ".00");
        }
    }
    // Ten refunded for the dishes kept: the line charges ten less.
    exec("UPDATE DiningBillLine SET CheckReturnQty = 0, CheckReturnAmount = 10"
         " WHERE BillLineID = 'L1'");
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostRePrint, 58), "菜品行").value(0),
              "宫保鸡丁|3份|80.00");

    // The whole bill given back: every dish charges nothing, nothing is due,
    // and what the guest paid in the end is nothing: 160.00 handed over,
    // 7.00 of change, 153.00 given back after checkout. The pay rows (the
    // cash as it stayed) add up to 实付金额, which leaves no change to
    // state.
    exec("UPDATE DiningBillLine SET CheckReturnQty = Quantity, CheckReturnAmount = 0");
    exec("UPDATE DiningBill SET ReturnAmount = 153 WHERE BillID = 'B1'");
    const TtpReportData whole = build(TqmPosPrinterType::tpostRePrint, 58);
    for (const QString& dish : rows(whole, "菜品行"))
        if (!dish.startsWith("-[配]")) {
            EXPECT_TRUE(dish.endsWith("|0.00")) << dish.toStdString();
        }
    const std::map<QString, QString> amounts = cells(whole);
    EXPECT_EQ(amounts.at("应付金额"), money("0.00"));
    EXPECT_EQ(amounts.at("实付金额"), money("0.00"));
    EXPECT_EQ(amounts.at("找零金额"), QString());
    TqmCurrency paid;
    for (const QString& row : rows(whole, "支付行"))
        if (!row.startsWith(TqmPosPrinter::FaceRowName()))
            paid += *TqmCurrency::Parse(row.section('|', 1).remove(','));
    EXPECT_EQ(paid, TqmCurrency());
}

TEST_P(PosPrinterTest, PaymentRows)
{
    // 30.00 given back after checkout, 10.00 of it in cash and 20.00 by
    // WeChat: on what states the payment the tenders stand as the bill
    // keeps them (the cash as it stayed, the change in it) and a row per
    // tender given back in, as the hand-over lists them, so the rows add up
    // to what the guest paid in the end, 153.00 - 30.00; no change stated.
    exec("UPDATE DiningBill SET ReturnAmount = 30 WHERE BillID = 'B1'");
    addRefund("R1", "_CASE", 4);
    addRefund("R2", "WX", 20);
    addRefund("R3", "_CASE", 6);
    const TtpReportData refunded = build(TqmPosPrinterType::tpostRePrint);
    EXPECT_EQ(rows(refunded, "支付行"),
              (QStringList{"[现金支付]|60.00", "[微信支付]|53.00", "[代金券支付]|40.00",
                           TqmPosPrinter::FaceRowName() + "|50.00",
                           "[" + TDiningService::RefundRowName("现金") + "]|-10.00",
                           "[" + TDiningService::RefundRowName("微信") + "]|-20.00"}));
    EXPECT_EQ(cells(refunded)["实付金额"], money("123.00"));
    EXPECT_EQ(cells(refunded)["找零金额"], QString());
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostHungup), "支付行").size(), 4);
    // Money given back before refunds kept their tender stands on a row of
    // its own, so the rows still add up.
    exec("UPDATE DiningBill SET ReturnAmount = 35 WHERE BillID = 'B1'");
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostRePrint), "支付行").mid(4),
              (QStringList{"[" + TDiningService::RefundRowName("现金") + "]|-10.00",
                           "[" + TDiningService::RefundRowName("微信") + "]|-20.00",
                           TqmPosPrinter::RefundRowName() + "|-5.00"}));
    exec("DELETE FROM DiningBillRefund");
    exec("UPDATE DiningBill SET ReturnAmount = 30 WHERE BillID = 'B1'");
    // Cash alone refunded after checkout tells how 实付金额 came: what
    // stayed and what was given back.
    exec("DELETE FROM DiningBillPayLine WHERE BillPayLineID <> 'P1'");
    exec("UPDATE DiningBillPayLine SET Amount = 153 WHERE BillPayLineID = 'P1'");
    addRefund("R4", "_CASE", 30);
    const TtpReportData cashRefunded = build(TqmPosPrinterType::tpostRePrint);
    EXPECT_EQ(rows(cashRefunded, "支付行"),
              (QStringList{"[现金支付]|153.00",
                           "[" + TDiningService::RefundRowName("现金") + "]|-30.00"}));
    EXPECT_EQ(cells(cashRefunded)["实付金额"], money("123.00"));
    exec("DELETE FROM DiningBillRefund");
    exec("UPDATE DiningBill SET ReturnAmount = 0 WHERE BillID = 'B1'");
    exec("UPDATE DiningBillPayLine SET Amount = 60 WHERE BillPayLineID = 'P1'");
    // Cash alone prints no payment rows.
    EXPECT_TRUE(rows(build(TqmPosPrinterType::tpostNormal), "支付行").isEmpty());
    // Cash and a card print both, the cash with the 7.00 of change it was
    // handed over with; a slip that states no payment shows the cash kept.
    addPay("P2", "WX", 53);
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostNormal), "支付行"),
              (QStringList{"[现金支付]|67.00", "[微信支付]|53.00"}));
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostHungup), "支付行"),
              (QStringList{"[现金支付]|60.00", "[微信支付]|53.00"}));
    // One payment that is not cash prints its row.
    exec("DELETE FROM DiningBillPayLine WHERE BillPayLineID = 'P1'");
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostNormal), "支付行"),
              (QStringList{"[微信支付]|53.00"}));
}

TEST_P(PosPrinterTest, CategoryGroupsWithTheirTotals)
{
    TqmPosPrinterInfo info = settings();
    info.IsCategory = true;
    // The drinks' code comes first; each group's header carries its total.
    EXPECT_EQ(rows(build(TqmPosPrinterType::tpostNormal, 80, info), "菜品行"),
              (QStringList{
                  "[酒水]|" + money("20.00"),
                  "菊花茶/10.00(消:2/赠:1)|3壶|20.00",
                  "[热菜]|" + money("134.00"),
                  "宫保鸡丁/30.00(消:2/结退:1)|2份|60.00",
                  "水饺(8折)|1盘|16.00",
                  "双人套餐|1套|58.00",
                  "-[配]米饭|2碗",
              }));
}

TEST_P(PosPrinterTest, OrderRecordShowsWhatTheKitchenWasNotSent)
{
    // The chicken went to the kitchen, one of its portions was returned
    // since; the tea and the set meal were sent whole; the dumplings not.
    exec("UPDATE DiningBillLine SET BackPrintQty = Quantity + GiveQty,"
         " GiveBackPrintQty = GiveQty");
    exec("UPDATE DiningBillLineAssemble SET BackPrintQty = Quantity");
    exec("UPDATE DiningBillLine SET ReturnQty = 1, BackPrintQty = 2 WHERE BillLineID = 'L1'");
    exec("UPDATE DiningBillLine SET BackPrintQty = 0 WHERE BillLineID = 'L2'");
    const TtpReportData data = build(TqmPosPrinterType::tpostDiningLog);
    EXPECT_EQ(rows(data, "菜品行"), (QStringList{
                                        "宫保鸡丁(消:1/退:1)|1份|30.00",
                                        "水饺(8折)|1盘|16.00",
                                    }));
    std::map<QString, QString> got = cells(data);
    EXPECT_EQ(got["小票头第一行"], "点菜下单记录");
    EXPECT_EQ(got["小票尾第二行"], "");
    // The record's own total: what the printed lines charge.
    EXPECT_EQ(got["消费合计"], money("76.00"));
    for (const char* empty : {"退单金额", "折扣", "整单折扣", "应付金额", "实付金额", "找零金额"})
        EXPECT_EQ(got[empty], "") << empty;

    // Everything sent: nothing to print, and nothing is sent to the print
    // program (none runs here, so a task sent would count as undelivered).
    exec("UPDATE DiningBillLine SET BackPrintQty = Quantity + GiveQty, ReturnBackPrintQty ="
         " ReturnQty");
    TqmPosPrinter printer;
    printer.SetPosPrinterType(TqmPosPrinterType::tpostDiningLog);
    EXPECT_FALSE(printer.Print("B1"));
    EXPECT_FALSE(printer.Undelivered());
}

TEST_P(PosPrinterTest, StoreLogoHeadsTheTicket)
{
    QImage logo(24, 12, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(TSettingService::UploadLogoImage(logo, "png"));
    TqmPosPrinter printer;
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID("B1");
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID("B1");
    TtpReportData data = printer.BuildPrintData(bill.get(), lines.get(), settings(), 80);
    EXPECT_EQ(data.HeaderGraphic.Kind, TtpGraphicKind::Png);
    EXPECT_EQ(data.HeaderGraphic.ToImage().size(), logo.size());
    EXPECT_TRUE(printer.LogoError().isEmpty());

    // A logo that cannot be read is reported, and the ticket goes without it.
    exec("UPDATE BusinessSetting SET LogoImage = :B",
         TqmParameters().Add("B", QByteArray("not a picture")));
    data = printer.BuildPrintData(bill.get(), lines.get(), settings(), 80);
    EXPECT_TRUE(data.HeaderGraphic.IsEmpty());
    EXPECT_FALSE(printer.LogoError().isEmpty());
    EXPECT_EQ(cells(data)["消费单号"], "XF0001");
}

TEST_P(PosPrinterTest, EveryKindPrintsThroughThePrintProgram)
{
    // Only the dumplings are still to go to the kitchen.
    exec("UPDATE DiningBillLine SET BackPrintQty = Quantity + GiveQty WHERE BillLineID <> 'L2'");
    m_printProgram.Start();
    const TqmPosPrinterType kinds[] = {
        TqmPosPrinterType::tpostNormal,       TqmPosPrinterType::tpostDiningLog,
        TqmPosPrinterType::tpostPreviewPrint, TqmPosPrinterType::tpostHungup,
        TqmPosPrinterType::tpostShortHungup,  TqmPosPrinterType::tpostRePrint,
    };
    for (TqmPosPrinterType kind : kinds) {
        TqmPosPrinter printer;
        printer.SetPosPrinterType(kind);
        EXPECT_TRUE(printer.Print("B1")) << static_cast<int>(kind);
        EXPECT_FALSE(printer.Undelivered());
    }
    const auto tickets = m_printProgram.WaitForTickets(6);
    ASSERT_EQ(tickets.size(), 6);
    const QStringList heads = {"欢迎光临", "点菜下单记录", "预结账单(非正式结账单)",
                               "挂账单",   "外卖送餐账单", "补打收银单(状态:已结账)"};
    for (int i = 0; i < tickets.size(); ++i) {
        const auto& [file, text] = tickets[i];
        SCOPED_TRACE(file.toStdString() + ": " + text.toStdString());
        EXPECT_TRUE(file.endsWith("_收银.pdf"));
        // Every marker of the template was filled.
        EXPECT_FALSE(text.contains('{'));
        EXPECT_TRUE(text.contains(heads[i]));
        EXPECT_TRUE(text.contains("好味餐厅"));
        EXPECT_TRUE(text.contains("桌号:一号桌"));
        EXPECT_TRUE(text.contains("XF0001"));
        EXPECT_TRUE(text.contains("4人"));
        EXPECT_TRUE(text.contains("张三"));
        // Captions stand once, each on the line of its value.
        EXPECT_FALSE(text.contains("桌台号"));
        const QStringList lines = PdfLines(m_printProgram.PdfFile(file));
        EXPECT_EQ(lines.filter(QRegularExpression("^会员:M001-王五\\[")).size(), 1)
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression("^地址:长江路1号")).size(), 1)
            << lines.join('\n').toStdString();
        EXPECT_TRUE(text.contains("谢谢惠顾"));
        EXPECT_TRUE(text.contains("水饺(8折)"));
    }
    const QString& receipt = tickets[0].second;
    for (const char* part :
         // A caption that wraps is read around what stands beside it.
         {"2026-12-1319:30", "宫保鸡丁/30.00(消:2/", "结退:1)", "菊花茶/10.00(消:2/赠:1)",
          "-[配]米饭", "[微信支付]", "[代金券支付]", "(8.5折)", "欢迎再来/开发票"})
        EXPECT_TRUE(receipt.contains(QString::fromUtf8(part))) << part << "\n"
                                                               << receipt.toStdString();
    // The voucher's amount on its row, its face on the row under it.
    const QStringList receiptLines = PdfLines(m_printProgram.PdfFile(tickets[0].first));
    EXPECT_TRUE(receiptLines.contains("[代金券支付]40.00"))
        << receiptLines.join('\n').toStdString();
    EXPECT_TRUE(receiptLines.contains("面额50.00")) << receiptLines.join('\n').toStdString();
    for (const QString& amount : {money("153.00"), money("160.00"), money("7.00")})
        EXPECT_TRUE(receipt.contains(amount)) << amount.toStdString();
    const QString& record = tickets[1].second;
    EXPECT_FALSE(record.contains("宫保鸡丁")) << "sent to the kitchen already";

    // Only the receipt counts as printed.
    EXPECT_EQ(printQty(), 1);
}

// A note of the checkout as long as its column holds prints whole on the
// receipt, under the shop's own last line, on every paper width.
TEST_P(PosPrinterTest, ALongCheckoutNotePrintsWhole)
{
    QString note;
    for (int i = 0; note.size() < 200; ++i)
        note += QString("第%1句备注。").arg(i, 2, 10, QLatin1Char('0'));
    note.truncate(200);
    exec("UPDATE DiningBill SET CheckOutNotes = '" + note + "' WHERE BillID = 'B1'");
    m_printProgram.Start();
    for (const char* width : {"58", "76", "80"}) {
        exec(QString("UPDATE SysSetting SET SysValue = '%1' WHERE SysKey = 'POS_PRINT_WIDTH'"
                     " AND PosSiteID = 'S1'")
                 .arg(width));
        TSettingService::ClearBackPrinterCache();
        TqmPosPrinter printer;
        printer.SetPosPrinterType(TqmPosPrinterType::tpostNormal);
        EXPECT_TRUE(printer.Print("B1")) << width;
    }
    const auto tickets = m_printProgram.WaitForTickets(3);
    ASSERT_EQ(tickets.size(), 3);
    for (const auto& [file, text] : tickets)
        EXPECT_TRUE(text.contains("欢迎再来/" + note))
            << file.toStdString() << ": " << text.toStdString();
}

TEST_P(PosPrinterTest, WithoutThePrintProgramTheReceiptIsNotCounted)
{
    TqmPosPrinter printer;
    EXPECT_FALSE(printer.Print("B1"));
    EXPECT_TRUE(printer.Undelivered());
    EXPECT_EQ(printer.PrintData().PrintTitle, "消费单XF0001");
    EXPECT_EQ(printQty(), 0);
    EXPECT_FALSE(TqmPosPrinter::NotDeliveredText().isEmpty());

    // An unknown bill prints nothing.
    TqmPosPrinter none;
    EXPECT_FALSE(none.Print("NOBILL"));
    EXPECT_FALSE(none.Undelivered());
}

// The child side of TheReceiptShowsYuanWhateverTheSessionsLocale: B1's
// receipt, printed from a process started in the locale the parent chose.
TEST(ReceiptInALocaleChild, Print)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of TheReceiptShowsYuanWhateverTheSessionsLocale";
    TqmSession::SetDefaultDatabaseInfoSource([] { return *info; });
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S1");
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    TqmPosPrinter printer;
    const bool printed = printer.Print("B1");
    TUserLoginService::SetCurrentUserLogin(QString());
    TqmSession::FreeAllSession();
    WriteChildOutput(printed ? QStringLiteral("printed") : QStringLiteral("not printed"));
}

// A till in an English or a C session still takes yuan: the receipt the
// print program writes shows every amount with ¥.
TEST_P(PosPrinterTest, TheReceiptShowsYuanWhateverTheSessionsLocale)
{
    m_printProgram.Start();
    const QStringList locales = {"en_US.UTF-8", "C.UTF-8"};
    for (int i = 0; i < locales.size(); ++i) {
        SCOPED_TRACE(locales[i].toStdString());
        const QStringList printed =
            RunChildProcesses(book().info(), "ReceiptInALocaleChild.Print", 1,
                              {{"LANG", locales[i]}, {"LC_ALL", locales[i]}});
        EXPECT_EQ(printed, QStringList{"printed"});
        const auto tickets = m_printProgram.WaitForTickets(i + 1);
        ASSERT_EQ(tickets.size(), i + 1);
        const QString& receipt = tickets[i].second;
        for (const char* amount : {"¥153.00", "¥160.00", "¥7.00", "¥88.50"})
            EXPECT_TRUE(receipt.contains(QString::fromUtf8(amount))) << amount << "\n"
                                                                     << receipt.toStdString();
        EXPECT_FALSE(receipt.contains('$')) << receipt.toStdString();
    }
}

QM_INSTANTIATE_BOOK_TESTS(PosPrinterTest);
