// Kitchen tickets of a real bill printed by the real print program to PDF
// files, read back with pdftotext, on both engines: the total and per-dish
// tickets with their cells, portions split into tickets, a category printer,
// a dish the kitchen is never sent, a return; and with the print program
// stopped, nothing counts as sent.
#include "PrintProgramRun.h"
#include "PrinterTestBook.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmDiningService.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace PrinterTestBook;

void kitchenSetting(const QString& key, const QString& value, const QString& site = "_NULL")
{
    PrinterTestBook::setting("BACK_PRINT", key, value, site);
}

void addDish(const QString& id, const QString& name, const QString& category)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID)"
         " VALUES (:ID, :ID, :Name, :C, :U, :U)",
         TqmParameters().Add("ID", id).Add("Name", name).Add("C", category).Add("U", id + "U"));
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES (:U, :ID, '份', 1, 1, 1)",
         TqmParameters().Add("U", id + "U").Add("ID", id));
}

struct Line {
    QString id;
    QString product;
    double quantity;
    double sent = 0;
    double returned = 0;
    double returnSent = 0;
    QString status = "JI_QI";
    QString notes = {};
    QString returnNotes = {};
};

void addLine(const Line& l)
{
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " BackPrintQty, ReturnQty, ReturnBackPrintQty, DiningNotes, ReturnNotes)"
         " VALUES (:ID, 'B1', :P, :U, :St, :Q, :Sent, :R, :RS, :N, :RN)",
         TqmParameters()
             .Add("ID", l.id)
             .Add("P", l.product)
             .Add("U", l.product + "U")
             .Add("St", l.status)
             .Add("Q", l.quantity)
             .Add("Sent", l.sent)
             .Add("R", l.returned)
             .Add("RS", l.returnSent)
             .Add("N", l.notes)
             .Add("RN", l.returnNotes));
}

} // namespace

class BackPrinterTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        m_posSite = EnterStation();
        // The site's kitchen: a total ticket and a ticket per portion.
        kitchenSetting("IS_BACK_PRINTER", "Y");
        kitchenSetting("BACK_PRINTER", "PDF:厨房", "S1");
        kitchenSetting("BACK_PRINT_WIDTH", "80", "S1");
        kitchenSetting("BACK_PRINT_TITLE", " 热菜间 ");
        kitchenSetting("IS_BACK_PRINT_TOTAL", "Y");
        kitchenSetting("BACK_PRINT_TOTAL_NUMBER", "1");
        kitchenSetting("IS_BACK_PRINT_PART", "Y");
        kitchenSetting("BACK_PRINT_PART_NUMBER", "1");
        kitchenSetting("IS_BACK_PRINT_NUMBER_EXPAND", "Y");
        kitchenSetting("IS_PRINT_ISCATEGORY", "N");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType, IsPrintTotal,"
             " PrintTotalNumber) VALUES ('BAR', '02', '酒水', 'PRINT_SPEC', 1, 1)");
        exec("INSERT INTO CategoryPrinter (CategoryID, PosSiteID, BackPrinter, PrintWidth)"
             " VALUES ('BAR', 'S1', 'PDF:吧台', 58)");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('FRUIT', '03', '果盘', 'NOT')");
        addDish("KUNGPAO", "宫保鸡丁", "HOT");
        addDish("DUMPLING", "水饺", "HOT");
        addDish("FISH", "酸菜鱼", "HOT");
        addDish("TEA", "菊花茶", "BAR");
        addDish("MELON", "西瓜拼盘", "FRUIT");
        exec("INSERT INTO DiningTable (TableID, Code, Name) VALUES ('A01', 'A01', '一号桌')");
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, TableID, Persons, BillNotes)"
             " VALUES ('B1', 'XF0001', 'DINING_BILL', 'A01', 4, '靠窗')");
        addLine({"L1", "KUNGPAO", 1, 0, 0, 0, "JIAO_QI", "少辣"});
        addLine({"L2", "DUMPLING", 3});
        addLine({"L3", "FISH", 2, 2, 2, 1, "JI_QI", {}, "太咸"});
        addLine({"L4", "TEA", 2});
        addLine({"L5", "MELON", 1});
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_printProgram.Stop();
            LeaveStation(m_posSite);
        }
        TestBookFixture::TearDown();
    }

    void startProgram() { m_printProgram.Start(); }
    // The pass's total ticket on its own printer.
    static void transferPrinting()
    {
        for (const auto& [key, value, site] :
             {std::tuple<QString, QString, QString>{"IS_TRANS_PRINTER", "Y", "_NULL"},
              {"TRANS_PRINTER", "PDF:传菜", "S1"},
              {"IS_TRANS_PRINT_TOTAL", "Y", "_NULL"},
              {"TRANS_PRINT_TOTAL_NUMBER", "1", "_NULL"},
              {"IS_PRINT_ALL", "N", "_NULL"}})
            PrinterTestBook::setting("TRANS_PRINT", key, value, site);
    }
    QStringList pdfFiles() const { return m_printProgram.PdfFiles(); }
    // The tickets printed, in the order they were taken: file name, text.
    QList<std::pair<QString, QString>> waitForTickets(int count)
    {
        return m_printProgram.WaitForTickets(count);
    }
    static double sentQty(const QString& lineID)
    {
        return s()
            .ExecQueryScale("SELECT BackPrintQty FROM DiningBillLine WHERE BillLineID = :L",
                            TqmParameters().Add("L", lineID))
            .toDouble();
    }

    // A kitchen and a pass ticket of the bill's dumplings, dumplings and tea
    // (no per-dish tickets), the print program killed between them; a start
    // of it afterwards runs `program` (empty: the test's own, on its spool).
    // What the cashier is told.
    QString killBetweenKitchenAndPass(const QString& program)
    {
        transferPrinting();
        exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINT_PART'");
        TSettingService::ClearBackPrinterCache();
        exec("DELETE FROM DiningBillLine WHERE BillLineID IN ('L3', 'L5')");
        startProgram();
        TqmNewDishTickets order("B1");
        EXPECT_TRUE(order.Claim());
        order.PrintKitchen();
        m_printProgram.Kill();
        if (!program.isEmpty())
            SetPrintProgram(program);
        order.PrintPass();
        return order.Finish();
    }

    TPrintProgramRun m_printProgram;
    QString m_posSite;
};

TEST_P(BackPrinterTest, NewDishTicketsThroughThePrintProgram)
{
    startProgram();
    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());

    // Kitchen: one total ticket, then per dish: 1 + 3 portions + 1 return;
    // bar: one total ticket; the fruit plate goes nowhere.
    const auto tickets = waitForTickets(7);
    ASSERT_EQ(tickets.size(), 7);
    QStringList kitchen, bar;
    for (const auto& [file, text] : tickets) {
        EXPECT_FALSE(text.contains("西瓜拼盘")) << file.toStdString();
        // Every marker of the template was filled.
        EXPECT_FALSE(text.contains('{')) << text.toStdString();
        EXPECT_TRUE(text.contains("一号桌(4人)")) << file.toStdString();
        EXPECT_TRUE(text.contains("XF0001")) << file.toStdString();
        EXPECT_TRUE(text.contains("张三")) << file.toStdString();
        (file.contains("吧台") ? bar : kitchen).append(text);
    }
    ASSERT_EQ(kitchen.size(), 6);
    ASSERT_EQ(bar.size(), 1);

    const QString& total = kitchen.first();
    EXPECT_TRUE(total.contains("点菜总单")) << total.toStdString();
    EXPECT_TRUE(total.contains("热菜间")) << total.toStdString();
    EXPECT_TRUE(total.contains("靠窗")) << total.toStdString();
    EXPECT_TRUE(total.contains("宫保鸡丁(少辣)-[叫起]")) << total.toStdString();
    EXPECT_EQ(total.count("水饺"), 3) << total.toStdString();
    EXPECT_TRUE(total.contains("退:酸菜鱼(太咸/已退:1/现退:1)")) << total.toStdString();
    EXPECT_TRUE(total.contains("退菜:1份")) << total.toStdString();
    EXPECT_FALSE(total.contains("菊花茶"));

    // Per-dish tickets: three portions of dumplings, one each; every one
    // carries the order's note.
    int dumplings = 0;
    for (const QString& ticket : kitchen.mid(1)) {
        EXPECT_FALSE(ticket.contains("点菜总单")) << ticket.toStdString();
        EXPECT_TRUE(ticket.contains("靠窗")) << ticket.toStdString();
        if (ticket.contains("水饺")) {
            ++dumplings;
            EXPECT_TRUE(ticket.contains("1份")) << ticket.toStdString();
            EXPECT_FALSE(ticket.contains("3份")) << ticket.toStdString();
        }
    }
    EXPECT_EQ(dumplings, 3);
    EXPECT_TRUE(bar.first().contains("菊花茶")) << bar.first().toStdString();
    EXPECT_TRUE(bar.first().contains("2份")) << bar.first().toStdString();

    // Everything reached the print program, so everything counts as sent,
    // and the next print has nothing to send.
    EXPECT_EQ(sentQty("L2"), 3);
    EXPECT_EQ(sentQty("L4"), 2);
    TqmBackPrinter again;
    EXPECT_TRUE(again.Print("B1"));
    EXPECT_EQ(WaitPrintTaskCount(), 0);
    EXPECT_EQ(pdfFiles().size(), 7);
}

TEST_P(BackPrinterTest, TransferHurryUpTableChangeAndReprint)
{
    transferPrinting();
    exec("INSERT INTO DiningTable (TableID, Code, Name) VALUES ('V01', 'V01', '牡丹厅')");
    startProgram();

    // The pass: every dish but the one the kitchen is never sent...
    TqmBackPrinter trans;
    EXPECT_TRUE(trans.PrintTrans("B1"));
    auto tickets = waitForTickets(1);
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_TRUE(tickets[0].first.contains("传菜"));
    EXPECT_TRUE(tickets[0].second.contains("传菜单")) << tickets[0].second.toStdString();
    EXPECT_TRUE(tickets[0].second.contains("菊花茶"));
    EXPECT_FALSE(tickets[0].second.contains("西瓜拼盘"));
    // ...and with "print all" that one too.
    exec("UPDATE SysSetting SET SysValue = 'Y' WHERE SysKey = 'IS_PRINT_ALL'");
    TqmBackPrinter transAll;
    EXPECT_TRUE(transAll.PrintTrans("B1"));
    tickets = waitForTickets(2);
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_TRUE(tickets[1].second.contains("西瓜拼盘")) << tickets[1].second.toStdString();

    // A hurry-up of a dish the kitchen is never sent reaches the site's
    // kitchen printer rather than no printer.
    TqmBackPrinter call;
    EXPECT_TRUE(call.PrintCall("B1", "L5"));
    tickets = waitForTickets(3);
    ASSERT_EQ(tickets.size(), 3);
    EXPECT_TRUE(tickets[2].first.contains("厨房"));
    EXPECT_TRUE(tickets[2].second.contains("催菜单"));
    EXPECT_TRUE(tickets[2].second.contains("西瓜拼盘-[催菜]")) << tickets[2].second.toStdString();

    // The table change: the kitchen, the bar and the pass are told.
    TqmBackPrinter change;
    EXPECT_TRUE(change.PrintChangeTable("B1", "V01"));
    tickets = waitForTickets(6);
    ASSERT_EQ(tickets.size(), 6);
    QStringList told;
    for (int i = 3; i < 6; ++i) {
        EXPECT_TRUE(tickets[i].second.contains("餐台[牡丹厅]换到[一号桌]"))
            << tickets[i].second.toStdString();
        EXPECT_TRUE(tickets[i].second.contains("换台通知单"));
        // A notice names the dishes; the order's note is the cooks'.
        EXPECT_FALSE(tickets[i].second.contains("靠窗")) << tickets[i].second.toStdString();
        told << tickets[i].first.section('_', 1);
    }
    told.sort();
    EXPECT_EQ(told, (QStringList{"传菜.pdf", "厨房.pdf", "吧台.pdf"}));

    // A reprint says so on every ticket; the sent quantities stay the caller's.
    TqmBackPrinter reprint;
    reprint.SetBackPrinterType(TqmBackPrinterType::tbaktRePrint);
    EXPECT_TRUE(reprint.Print("B1"));
    tickets = waitForTickets(13);
    ASSERT_EQ(tickets.size(), 13);
    for (int i = 6; i < 13; ++i)
        EXPECT_TRUE(tickets[i].second.contains("一号桌(4人)[补打]"))
            << tickets[i].second.toStdString();
    EXPECT_EQ(sentQty("L2"), 0);
}

TEST_P(BackPrinterTest, WithoutThePrintProgramNothingCountsAsSent)
{
    TqmBackPrinter printer;
    EXPECT_FALSE(printer.Print("B1"));
    EXPECT_FALSE(printer.PrinterOff());
    EXPECT_EQ(printer.Undelivered(), 7);

    EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), TqmBackPrinter::NotDeliveredText());
    EXPECT_EQ(sentQty("L1"), 0);
    EXPECT_EQ(sentQty("L2"), 0);
    EXPECT_EQ(sentQty("L3"), 2);
    EXPECT_EQ(
        s().ExecQueryScale("SELECT ReturnBackPrintQty FROM DiningBillLine WHERE BillLineID = 'L3'")
            .toDouble(),
        1)
        << "the return that did not print is given back too";
}

// A dish only the pass prints (its category goes to no kitchen) whose
// transfer ticket missed the print program is given back with the kitchen's
// misses, and the next order's tickets carry it to the pass.
TEST_P(BackPrinterTest, ATransferTicketThePassMissedIsSentAgain)
{
    transferPrinting();
    exec("UPDATE SysSetting SET SysValue = 'Y' WHERE SysKey = 'IS_PRINT_ALL'");
    exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINT_PART'");
    TSettingService::ClearBackPrinterCache();

    EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), TqmBackPrinter::NotDeliveredText());
    EXPECT_EQ(sentQty("L5"), 0) << "the fruit plate the pass missed is given back";
    EXPECT_EQ(sentQty("L2"), 0);

    startProgram();
    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    // The kitchen's and the bar's totals, and the pass's.
    const auto tickets = waitForTickets(3);
    ASSERT_EQ(tickets.size(), 3);
    QStringList pass;
    for (const auto& [file, text] : tickets)
        if (file.contains("传菜"))
            pass << text;
    ASSERT_EQ(pass.size(), 1);
    EXPECT_TRUE(pass.first().contains("西瓜拼盘")) << pass.first().toStdString();
    EXPECT_EQ(sentQty("L5"), 1);
    EXPECT_EQ(sentQty("L2"), 3);
}

// The print program dies after the kitchen took its tickets and before the
// pass got its own, and cannot be started again: the dishes stay sent, the
// cashier is told which ones the pass did not get, and the next order's
// tickets carry only the new dish, so each dish is on the kitchen's tickets
// once, however the kill fell on their printing.
TEST_P(BackPrinterTest, AKillBetweenTheKitchenAndThePassCooksNothingTwice)
{
    QTemporaryDir nowhere;
    const QString problem =
        killBetweenKitchenAndPass(QDir(nowhere.path()).filePath("NoPrintProgram"));
    EXPECT_TRUE(problem.startsWith(TqmBackPrinter::PassNotDeliveredText({})))
        << problem.toStdString();
    for (const char* dish : {"宫保鸡丁", "水饺", "菊花茶"})
        EXPECT_TRUE(problem.contains(QString::fromUtf8(dish))) << problem.toStdString();
    EXPECT_EQ(sentQty("L1"), 1);
    EXPECT_EQ(sentQty("L2"), 3);
    EXPECT_EQ(sentQty("L4"), 2);

    startProgram();
    addDish("TOFU", "麻婆豆腐", "HOT");
    addLine({"L6", "TOFU", 1});
    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    // The first order's kitchen and bar totals (printed before the kill, or
    // from the spool after the start), the second's kitchen and pass totals.
    const auto tickets = waitForTickets(4);
    ASSERT_EQ(tickets.size(), 4);
    QMap<QString, int> kitchen;
    for (const auto& [file, text] : tickets) {
        if (file.contains("传菜")) {
            EXPECT_TRUE(text.contains("麻婆豆腐")) << text.toStdString();
            EXPECT_FALSE(text.contains("水饺")) << text.toStdString();
            continue;
        }
        for (const char* dish : {"宫保鸡丁", "水饺", "菊花茶", "麻婆豆腐"})
            kitchen[QString::fromUtf8(dish)] += int(text.count(QString::fromUtf8(dish)));
    }
    // The dumplings' three portions are a row each.
    EXPECT_EQ(kitchen,
              (QMap<QString, int>{{"宫保鸡丁", 1}, {"水饺", 3}, {"菊花茶", 1}, {"麻婆豆腐", 1}}));
    EXPECT_EQ(sentQty("L6"), 1);
}

// The same kill, and the print program starts again: the pass's ticket goes
// to it at once, and every dish is on the kitchen's tickets once and on the
// pass's once.
TEST_P(BackPrinterTest, ThePassTicketAKillMissedGoesOnceThePrintProgramIsBack)
{
    EXPECT_EQ(killBetweenKitchenAndPass(QString()), QString());
    EXPECT_EQ(sentQty("L1"), 1);
    EXPECT_EQ(sentQty("L2"), 3);
    EXPECT_EQ(sentQty("L4"), 2);
    // The kitchen's and the bar's totals (printed before the kill, or from
    // the spool after the start), and the pass's.
    const auto tickets = waitForTickets(3);
    ASSERT_EQ(tickets.size(), 3);
    QMap<QString, int> kitchen;
    QMap<QString, int> pass;
    for (const auto& [file, text] : tickets)
        for (const char* dish : {"宫保鸡丁", "水饺", "菊花茶"})
            (file.contains("传菜") ? pass : kitchen)[QString::fromUtf8(dish)] +=
                int(text.count(QString::fromUtf8(dish)));
    // The kitchen's total has a row for each of the dumplings' three
    // portions, the pass's one row for the dish.
    EXPECT_EQ(kitchen, (QMap<QString, int>{{"宫保鸡丁", 1}, {"水饺", 3}, {"菊花茶", 1}}));
    EXPECT_EQ(pass, (QMap<QString, int>{{"宫保鸡丁", 1}, {"水饺", 1}, {"菊花茶", 1}}));
}

// A set meal whose dishes two kitchens cook (the kitchen's chicken, the
// bar's tea), the print program killed once the kitchen took its ticket: the
// set meal is never given back whole, which would send the kitchen its part
// a second time. When the print program comes back at once the bar gets its
// ticket then; when it does not, the cashier is told which dish the other
// kitchen did not get, and the next order sends only what is new.
TEST_P(BackPrinterTest, ASetMealTwoKitchensCookIsNeverGivenBackWhole)
{
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "the print program comes back" : "it does not");
        exec("DELETE FROM DiningBillLineAssemble");
        exec("DELETE FROM DiningBillLine");
        exec("DELETE FROM Product WHERE ProductID = 'SETA'");
        exec("DELETE FROM Unit WHERE ProductID = 'SETA'");
        exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINT_PART'");
        TSettingService::ClearBackPrinterCache();
        addDish("SETA", "双人套餐", "HOT");
        exec("UPDATE Product SET IsPackage = 1 WHERE ProductID = 'SETA'");
        addLine({"L7", "SETA", 1});
        exec("UPDATE DiningBillLine SET IsPackage = 1 WHERE BillLineID = 'L7'");
        exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
             " UnitID, Quantity) VALUES ('A71', 'B1', 'L7', 'KUNGPAO', 'KUNGPAOU', 1),"
             " ('A72', 'B1', 'L7', 'TEA', 'TEAU', 1)");
        startProgram();
        const int printedBefore = int(pdfFiles().size());
        QTemporaryDir nowhere;
        TqmNewDishTickets order("B1");
        ASSERT_TRUE(order.Claim());
        bool killed = false;
        order.SetKitchenTicketTaken([&] {
            if (killed)
                return;
            killed = true;
            m_printProgram.Kill();
            if (!comesBack)
                SetPrintProgram(QDir(nowhere.path()).filePath("NoPrintProgram"));
        });
        order.PrintKitchen();
        order.PrintPass();
        const QString problem = order.Finish();
        ASSERT_TRUE(killed);
        EXPECT_EQ(sentQty("L7"), 1) << "the set meal is not given back";
        if (comesBack) {
            EXPECT_EQ(problem, QString());
            const auto tickets = waitForTickets(printedBefore + 2);
            QMap<QString, int> printers;
            for (const auto& [file, text] : tickets.mid(printedBefore))
                ++printers[file.contains("吧台") ? "吧台" : "厨房"];
            EXPECT_EQ(printers, (QMap<QString, int>{{"吧台", 1}, {"厨房", 1}}));
        } else {
            EXPECT_EQ(problem, TqmBackPrinter::KitchenPartNotDeliveredText({"双人套餐"}));
            // The next order, the print program there again: only the new
            // dish goes out.
            startProgram();
            addDish("TOFU", "麻婆豆腐", "HOT");
            addLine({"L8", "TOFU", 1});
            EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
            const auto tickets = waitForTickets(printedBefore + 2);
            for (const auto& [file, text] : tickets.mid(printedBefore + 1))
                EXPECT_FALSE(text.contains("双人套餐")) << text.toStdString();
            EXPECT_EQ(sentQty("L8"), 1);
        }
        m_printProgram.Stop();
    }
}

// The tickets read the bill; a dish another station adds or raises while
// they print is not among them, and must not count as sent.
TEST_P(BackPrinterTest, ADishAddedWhileTheTicketsPrintStaysUnsent)
{
    TqmDataSetPtr printed = TDiningService::GetDiningBillLineViewByID("B1");
    exec("UPDATE DiningBillLine SET Quantity = 5 WHERE BillLineID = 'L2'");
    addLine({"L9", "TEA", 2});
    ASSERT_TRUE(TDiningService::SaveDiningBackPrintQty("B1", *printed));
    EXPECT_EQ(sentQty("L1"), 1);
    EXPECT_EQ(sentQty("L2"), 3) << "two portions were raised after the tickets read the line";
    EXPECT_EQ(sentQty("L9"), 0) << "the new dish was on no ticket";
}

TEST_P(BackPrinterTest, KitchenPrintingOff)
{
    exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINTER'");
    TqmBackPrinter printer;
    EXPECT_FALSE(printer.Print("B1"));
    EXPECT_TRUE(printer.PrinterOff());
    EXPECT_EQ(printer.Undelivered(), 0);
    // Nothing is meant for a kitchen: the dishes count as sent.
    EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    EXPECT_EQ(sentQty("L2"), 3);
}

TEST_P(BackPrinterTest, AllDishesNeverSentPrintNothing)
{
    exec("DELETE FROM DiningBillLine WHERE BillLineID <> 'L5'");
    TqmBackPrinter printer;
    EXPECT_TRUE(printer.Print("B1"));
    EXPECT_EQ(printer.Undelivered(), 0);
}

// The kitchen and the pass get their tickets from one read of the lines; a
// set meal without side dishes goes where its own product goes.
TEST_P(BackPrinterTest, KitchenAndTransferTicketsOfOneOrder)
{
    transferPrinting();
    exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINT_PART'");
    TSettingService::ClearBackPrinterCache();
    exec("DELETE FROM DiningBillLine");
    addDish("SET", "双人套餐", "HOT");
    exec("UPDATE Product SET IsPackage = 1 WHERE ProductID = 'SET'");
    addLine({"L1", "KUNGPAO", 1});
    addLine({"L2", "SET", 1});
    exec("UPDATE DiningBillLine SET IsPackage = 1 WHERE BillLineID = 'L2'");
    startProgram();

    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    const auto tickets = waitForTickets(2);
    ASSERT_EQ(tickets.size(), 2);
    QStringList printers;
    for (const auto& [file, text] : tickets) {
        printers << file.section('_', 1);
        EXPECT_TRUE(text.contains("宫保鸡丁")) << file.toStdString() << text.toStdString();
        EXPECT_TRUE(text.contains("双人套餐")) << file.toStdString() << text.toStdString();
    }
    printers.sort();
    EXPECT_EQ(printers, (QStringList{"传菜.pdf", "厨房.pdf"}));
    EXPECT_EQ(sentQty("L1"), 1);
    EXPECT_EQ(sentQty("L2"), 1);
    // Nothing is left to send.
    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    EXPECT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
    EXPECT_EQ(pdfFiles().size(), 2);
}

// Two stations order on one bill at once, each printing after every order:
// each claims only what the other did not, so the kitchen gets every dish
// exactly as often as it was ordered.
TEST_P(BackPrinterTest, TwoStationsOrderingOneBillSendEveryDishOnce)
{
    constexpr int kPortions = 15;
    exec("UPDATE SysSetting SET SysValue = 'N' WHERE SysKey = 'IS_BACK_PRINT_PART'");
    TSettingService::ClearBackPrinterCache();
    exec("DELETE FROM DiningBillLine");
    startProgram();
    std::vector<std::string> errors(2);
    std::vector<QStringList> problems(2);
    const auto station = [&](int t, const QString& product) {
        try {
            for (int n = 0; n < kPortions; ++n) {
                TqmInTransaction(s(), [&] {
                    TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::ForUpdate);
                    addLine({QStringLiteral("S%1_%2").arg(t).arg(n), product, 1});
                });
                const QString problem = TqmBackPrinter::PrintNewDishTickets("B1");
                if (!problem.isEmpty())
                    problems[t] << problem;
            }
        } catch (const std::exception& e) {
            errors[t] = e.what();
        }
        TqmSession::FreeCurrentThreadSession();
    };
    std::thread first(station, 0, QStringLiteral("KUNGPAO"));
    std::thread second(station, 1, QStringLiteral("DUMPLING"));
    first.join();
    second.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(errors[t], "");
        EXPECT_TRUE(problems[t].isEmpty()) << problems[t].join('\n').toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 120000));
    const QStringList files = pdfFiles();
    const auto tickets = waitForTickets(static_cast<int>(files.size()));
    int kungpao = 0;
    int dumplings = 0;
    for (const auto& [file, text] : tickets) {
        kungpao += static_cast<int>(text.count("宫保鸡丁"));
        dumplings += static_cast<int>(text.count("水饺"));
    }
    EXPECT_EQ(kungpao, kPortions);
    EXPECT_EQ(dumplings, kPortions);
    EXPECT_EQ(s().ExecQueryScale("SELECT SUM(BackPrintQty) FROM DiningBillLine").toDouble(),
              2 * kPortions);
}

TEST(BackPrinterKeyTest, KeyOfARoute)
{
    TqmBackPrinterInfo route;
    route.Printer = "厨房";
    route.IsBackPrintTotal = true;
    route.BackPrintTotalNumber = 2;
    route.BackPrintPartNumber = 1;
    route.PrintWidth = 80;
    EXPECT_EQ(TqmBackPrinter::PrinterKey(route), "厨房$-1&2&0&1&0&80");
    TqmBackPrinterInfo narrow = route;
    narrow.PrintWidth = 58;
    EXPECT_NE(TqmBackPrinter::PrinterKey(narrow), TqmBackPrinter::PrinterKey(route));
}

QM_INSTANTIATE_BOOK_TESTS(BackPrinterTest);
