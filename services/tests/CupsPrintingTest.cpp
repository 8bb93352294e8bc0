// Kitchen tickets and receipts of real bills, on both engines, printed by the
// real print program on the queues of a real CUPS server the test starts:
// while a queue refuses jobs, is stopped, is deleted, cannot reach its
// printer or holds its jobs, CUPS has no room left, or the whole server is
// down. The print program keeps each ticket until CUPS printed it, the
// cashier hears why it did not print, in the cashier's words, each ticket
// prints once when the queue is back, and the cashier hears that too;
// nothing is sent twice.
#include "PrintProgramRun.h"
#include "PrinterTestBook.h"
#include "PrivateCupsServer.h"
#include "SmallDisk.h"
#include "StationPrintNews.h"
#include "TestBook.h"
#include "qmBackPrinter.h"
#include "qmPosPrinter.h"
#include "qmTemplatePrinter.h"

#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <iostream>

namespace {

using namespace PrinterTestBook;

const QString Kitchen = QStringLiteral("厨房打印机");
const QString Cashier = QStringLiteral("收银打印机");

// A way for a queue to fail, what the cashier reads for it, and its mending.
struct TFault {
    const char* What;
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Break;
    // Whether what the cashier was told of a ticket of the queue says it.
    std::function<bool(const QString& told, const QString& queue)> Says;
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Mend;
    // The whole server, not one queue.
    bool Server = false;
    // Only root makes a disk full.
    bool NeedsRoot = false;
};

// A fault told with this text at its end.
std::function<bool(const QString&, const QString&)>
endsWith(std::function<QString(const QString& queue)> text)
{
    return [text](const QString& told, const QString& queue) { return told.endsWith(text(queue)); };
}

const QList<TFault>& faults()
{
    static const QList<TFault> all = {
        {"a queue that refuses jobs",
         [](TPrivateCupsServer& cups, const QString& q) {
             return cups.Reject(q, QStringLiteral("纸卷用完"));
         },
         endsWith([](const QString& q) {
             return TfmTemplatePrinter::NotAcceptingText(q, QStringLiteral("纸卷用完"));
         }),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Accept(q); }},
        {"a stopped queue",
         [](TPrivateCupsServer& cups, const QString& q) {
             return cups.Disable(q, QStringLiteral("缺纸"));
         },
         endsWith([](const QString& q) {
             return TfmTemplatePrinter::HeldText(q, QStringLiteral("缺纸"));
         }),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Enable(q); }},
        {"a deleted queue",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.DeleteQueue(q); },
         endsWith([](const QString& q) { return TfmTemplatePrinter::NoPrinterText(q); }),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.AddQueue(q); }},
        {"a printer that cannot be reached",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.CutOff(q); },
         [](const QString& told, const QString& q) {
             return EndsAsSaid(told, [&](const QString& reason) {
                 return TfmTemplatePrinter::StalledText(q, reason);
             });
         },
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Reconnect(q); }},
        {"a network printer that no longer has the queue",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.PointAtGonePrinter(q); },
         [](const QString& told, const QString& q) {
             return told.endsWith(TfmTemplatePrinter::HeldText(
                 q,
                 QStringLiteral("打印机设置有误或打印机上已没有这个队列，已暂停，打印机报告：The "
                                "printer configuration is incorrect or the printer no longer "
                                "exists.")));
         },
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Reconnect(q); }},
        {"a queue that holds its jobs",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.HoldJobs(q); },
         endsWith([](const QString& q) {
             return TfmTemplatePrinter::JobHeldText(q, QStringLiteral("设定了暂缓打印"));
         }),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.ReleaseJobs(q); }},
        {"the print server's disk full",
         [](TPrivateCupsServer& cups, const QString&) { return cups.FillSpool(); },
         endsWith([](const QString&) { return TfmTemplatePrinter::CupsSpoolFullText(); }),
         [](TPrivateCupsServer& cups, const QString&) { return cups.FreeSpool(); }, true, true},
        {"the print server stopped",
         [](TPrivateCupsServer& cups, const QString&) {
             cups.Stop();
             return true;
         },
         endsWith([](const QString&) { return TfmTemplatePrinter::SpoolerErrorText(); }),
         [](TPrivateCupsServer& cups, const QString&) { return cups.Start(); }, true},
    };
    return all;
}

} // namespace

class CupsPrintingTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        m_posSite = EnterStation();
        for (const auto& [key, value, site] :
             {std::tuple<QString, QString, QString>{"IS_BACK_PRINTER", "Y", "_NULL"},
              {"BACK_PRINTER", Kitchen, "S1"},
              {"BACK_PRINT_WIDTH", "80", "S1"},
              {"IS_BACK_PRINT_TOTAL", "Y", "_NULL"},
              {"BACK_PRINT_TOTAL_NUMBER", "1", "_NULL"},
              {"IS_BACK_PRINT_PART", "N", "_NULL"},
              {"IS_PRINT_ISCATEGORY", "N", "_NULL"}})
            setting("BACK_PRINT", key, value, site);
        for (const auto& [key, value, site] :
             {std::tuple<QString, QString, QString>{"IS_POS_PRINTER", "Y", "_NULL"},
              {"POS_PRINTER", Cashier, "S1"},
              {"POS_PRINT_WIDTH", "80", "S1"},
              {"POS_PRINT_TITLE", "好味餐厅", "_NULL"},
              {"POS_PRINT_NUMBER", "1", "_NULL"}})
            setting("POS_PRINT", key, value, site);
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID)"
             " VALUES ('KUNGPAO', '0001', '宫保鸡丁', 'HOT', 'KUNGPAOU', 'KUNGPAOU')");
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES ('KUNGPAOU', 'KUNGPAO', '份', 1, 1, 1)");
        exec("INSERT INTO DiningTable (TableID, Code, Name) VALUES ('A01', 'A01', '一号桌')");

        ASSERT_TRUE(m_cups.StartWith({Kitchen, Cashier})) << m_cups.Error().toStdString();
        // Started once the print server is named: it prints on that one.
        m_printProgram.Start();
        m_station = std::make_unique<TStationPrintNews>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_printProgram.Stop();
            m_cups.Stop();
            LeaveStation(m_posSite);
        }
        TestBookFixture::TearDown();
    }

    // A bill of two dishes at table A01, none sent to the kitchen yet.
    static void addBill(const QString& id, const QString& number)
    {
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, TableID, Persons, ExpendAmount,"
             " PayableAmount) VALUES (:ID, :No, 'DINING_BILL', 'A01', 2, 60, 60)",
             TqmParameters().Add("ID", id).Add("No", number));
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
             " Quantity, Price, Discount, Amount) VALUES (:L, :ID, 'KUNGPAO', 'KUNGPAOU',"
             " 'JI_QI', 2, 30, 10, 60)",
             TqmParameters().Add("L", id + "L1").Add("ID", id));
    }
    static double sent(const QString& billID)
    {
        return s()
            .ExecQueryScale("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = :B",
                            TqmParameters().Add("B", billID))
            .toDouble();
    }
    static int printQty(const QString& billID)
    {
        return s()
            .ExecQueryScale("SELECT PrintQty FROM DiningBill WHERE BillID = :B",
                            TqmParameters().Add("B", billID))
            .toInt();
    }

    TPrivateCupsServer m_cups;
    TPrintProgramRun m_printProgram;
    std::unique_ptr<TStationPrintNews> m_station;
    QString m_posSite;
};

TEST_P(CupsPrintingTest, ATicketCupsDidNotTakeWaitsAndPrintsOnceWhenTheQueueIsBack)
{
    int round = 0;
    for (const TFault& fault : faults()) {
        SCOPED_TRACE(fault.What);
        if (fault.NeedsRoot && !TSmallDisk::CanMount()) {
            std::cerr << "not tried, as only root fills a disk: " << fault.What << '\n';
            continue;
        }
        ++round;
        const QString bill = QStringLiteral("B%1").arg(round);
        const QString number = QStringLiteral("XF000%1").arg(round);
        addBill(bill, number);
        const int failedBefore = static_cast<int>(m_station->Failed.size());
        const int printedBefore = static_cast<int>(m_station->Printed.size());

        ASSERT_TRUE(fault.Break(m_cups, Kitchen)) << m_cups.Error().toStdString();
        if (!fault.Server) {
            ASSERT_TRUE(fault.Break(m_cups, Cashier)) << m_cups.Error().toStdString();
        }

        // The order: the print program takes the kitchen ticket and the
        // receipt, and keeps them.
        ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets(bill), QString());
        TqmPosPrinter receipt;
        ASSERT_TRUE(receipt.Print(bill));

        // The cashier is told, once for each, why it did not print.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_station->Failed.size() >= failedBefore + 2; }, 120000))
            << m_station->Failed.join('\n').toStdString();
        const QStringList told = m_station->Failed.mid(failedBefore);
        for (const QString& queue : {Kitchen, Cashier}) {
            const QString printer = QStringLiteral("（打印机：%1）").arg(queue);
            const QStringList mine = told.filter(printer);
            ASSERT_EQ(mine.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(fault.Says(mine[0], queue)) << mine[0].toStdString();
            EXPECT_TRUE(InCashiersWords(mine[0])) << mine[0].toStdString();
        }
        EXPECT_TRUE(told.filter(QStringLiteral("后厨总单")).size() == 1 &&
                    told.filter(QStringLiteral("消费单[消费单") + number).size() == 1)
            << told.join('\n').toStdString();
        // Nothing came out; both wait, and the kitchen's dishes are not
        // sent a second time by the next order.
        EXPECT_EQ(m_cups.Printed(Kitchen).size(), round - 1);
        EXPECT_EQ(m_cups.Printed(Cashier).size(), round - 1);
        EXPECT_EQ(WaitPrintTaskCount(), 2);
        EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets(bill), QString());
        EXPECT_EQ(WaitPrintTaskCount(), 2);
        EXPECT_EQ(sent(bill), 2);
        EXPECT_EQ(printQty(bill), 1);

        ASSERT_TRUE(fault.Mend(m_cups, Kitchen)) << m_cups.Error().toStdString();
        if (!fault.Server) {
            ASSERT_TRUE(fault.Mend(m_cups, Cashier)) << m_cups.Error().toStdString();
        }

        // Each prints once, and the cashier hears it printed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m_cups.Printed(Kitchen).size() == round &&
                       m_cups.Printed(Cashier).size() == round &&
                       m_station->Printed.size() >= printedBefore + 2 && WaitPrintTaskCount() == 0;
            },
            120000))
            << m_cups.Log().right(3000).toStdString();
        const QStringList printed = m_station->Printed.mid(printedBefore);
        ASSERT_EQ(printed.size(), 2) << printed.join('\n').toStdString();
        for (const QString& queue : {Kitchen, Cashier})
            EXPECT_EQ(printed.filter(QStringLiteral("（打印机：%1）现已打印").arg(queue)).size(), 1)
                << printed.join('\n').toStdString();
        const QString kitchenTicket = PdfText(m_cups.Printed(Kitchen).last());
        EXPECT_TRUE(kitchenTicket.contains(QStringLiteral("宫保鸡丁")))
            << kitchenTicket.toStdString();
        EXPECT_TRUE(kitchenTicket.contains(number)) << kitchenTicket.toStdString();
        EXPECT_TRUE(kitchenTicket.contains(QStringLiteral("一号桌")))
            << kitchenTicket.toStdString();
        const QString receiptTicket = PdfText(m_cups.Printed(Cashier).last());
        EXPECT_TRUE(receiptTicket.contains(number)) << receiptTicket.toStdString();
        EXPECT_TRUE(receiptTicket.contains(QStringLiteral("好味餐厅")))
            << receiptTicket.toStdString();
        EXPECT_EQ(m_station->Failed.size(), failedBefore + 2) << "each failure told once";
    }
}

// A stopped queue holds the kitchen ticket and the receipt, and is then
// deleted, which purges its jobs unprinted: neither counts as printed, the
// cashier hears that the printer is missing (never that they printed), and
// each prints once when the queue is made again.
TEST_P(CupsPrintingTest, TicketsWhoseQueueIsDeletedWhileItHoldsThemWaitForTheQueue)
{
    addBill("B1", "XF0001");
    for (const QString& queue : {Kitchen, Cashier}) {
        ASSERT_TRUE(m_cups.Disable(queue, QStringLiteral("缺纸"))) << m_cups.Error().toStdString();
    }
    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    TqmPosPrinter receipt;
    ASSERT_TRUE(receipt.Print("B1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_station->Failed.size() == 2; }, 120000));

    for (const QString& queue : {Kitchen, Cashier}) {
        ASSERT_TRUE(m_cups.DeleteQueue(queue)) << m_cups.Error().toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_station->Failed.size() == 4; }, 120000))
        << m_station->Failed.join('\n').toStdString();
    for (const QString& queue : {Kitchen, Cashier})
        EXPECT_EQ(m_station->Failed.mid(2)
                      .filter(QStringLiteral("（打印机：%1）").arg(queue))
                      .filter(TfmTemplatePrinter::NoPrinterText(queue))
                      .size(),
                  1)
            << m_station->Failed.join('\n').toStdString();
    EXPECT_TRUE(m_station->Printed.isEmpty()) << m_station->Printed.join('\n').toStdString();
    EXPECT_EQ(WaitPrintTaskCount(), 2);
    EXPECT_EQ(sent("B1"), 2);
    EXPECT_EQ(printQty("B1"), 1);

    for (const QString& queue : {Kitchen, Cashier}) {
        ASSERT_TRUE(m_cups.AddQueue(queue)) << m_cups.Error().toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_cups.Printed(Kitchen).size() == 1 && m_cups.Printed(Cashier).size() == 1 &&
                   m_station->Printed.size() == 2 && WaitPrintTaskCount() == 0;
        },
        120000))
        << m_cups.Log().right(3000).toStdString();
    EXPECT_TRUE(PdfText(m_cups.Printed(Kitchen)[0]).contains(QStringLiteral("宫保鸡丁")));
    EXPECT_TRUE(PdfText(m_cups.Printed(Cashier)[0]).contains(QStringLiteral("XF0001")));
    EXPECT_EQ(m_station->Failed.size(), 4);
}

// The print program stalls while an order hands it the kitchen ticket: the
// station gives up, the dishes stay unsent and the cashier is told; the
// ticket, read once the program runs again, is dropped. The next order
// sends the dishes, and the kitchen gets them once.
TEST_P(CupsPrintingTest, AKitchenTicketAStalledPrintProgramGotLatePrintsOnlyOnce)
{
    addBill("B1", "XF0001");
    const QString dropped = QStringLiteral("站点已不再等待");
    const int droppedBefore = TPrintProgramRun::Logged(dropped);
    m_printProgram.Pause();
    {
        const auto resume = qScopeGuard([&] {
            m_printProgram.Resume();
            SetPrintTaskAnswerWait(0);
        });
        // A stopped program never answers: a short wait will do.
        SetPrintTaskAnswerWait(1000);
        EXPECT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), TqmBackPrinter::NotDeliveredText());
        EXPECT_EQ(sent("B1"), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TPrintProgramRun::Logged(dropped) == droppedBefore + 1; }, 120000));
    EXPECT_EQ(WaitPrintTaskCount(), 0);

    ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    EXPECT_EQ(sent("B1"), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_cups.Printed(Kitchen).size() == 1 && WaitPrintTaskCount() == 0; }, 120000))
        << m_cups.Log().right(3000).toStdString();
    EXPECT_TRUE(PdfText(m_cups.Printed(Kitchen)[0]).contains(QStringLiteral("宫保鸡丁")));
    EXPECT_EQ(TPrintProgramRun::Logged(dropped), droppedBefore + 1);
    EXPECT_TRUE(m_station->Failed.isEmpty()) << m_station->Failed.join('\n').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(CupsPrintingTest);
