// The print program's window, driven in this process against a CUPS server
// of the test's own: a printer that fails keeps its tasks queued and shows
// why, a retry prints them, a job a stopped queue holds is shown with the
// queue's reason until it printed, and a ticket for a printer that does not
// exist is sent to another printer or deleted.
#include "DvPrintProgram.h"
#include "DvPrintTestKit.h"
#include "PrivateCupsServer.h"
#include "SmallDisk.h"
#include "StationPrintNews.h"
#include "qmClock.h"
#include "qmLocalChannel.h"
#include "qmLog.h"
#include "qmPrintTaskClient.h"
#include "qmTemplatePrinter.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The program in this process, on the kit's folders, not shown.
std::unique_ptr<TDvPrintProgram> startHere(const TDvPrintTestKit& kit)
{
    TDvPrintProgram::TOptions options;
    options.Silent = true;
    options.SpoolDir = kit.SpoolDir();
    options.TemplateDir = kit.TemplateDir();
    auto program = std::make_unique<TDvPrintProgram>(options);
    QString error;
    EXPECT_EQ(program->Start(&error), TDvPrintProgram::TStartResult::Started)
        << error.toStdString();
    return program;
}

QString stateOf(QTreeWidget* list, int row)
{
    return list->topLevelItem(row)->text(6);
}

TtpPrinterInfo cupsPrinter(const QString& name)
{
    TtpPrinterInfo printer;
    printer.PrintWidth = 80;
    printer.Printer = name;
    return printer;
}

bool send(const QString& number, const TtpPrinterInfo& printer)
{
    return CallAside([&] {
        return SendPrintTask(TDvPrintTestKit::Ticket(number), TtpTemplateType::tplBackDining,
                             printer);
    });
}

// Presses the button, then answers the dialog it opens with answer, which
// gets the dialog while it is shown.
template <typename F>
void pressAndAnswer(QPushButton* button, F answer)
{
    bool answered = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
        answer(QApplication::activeModalWidget());
        answered = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(answered);
}

// A kitchen queue of a print server of the test's own, the program in this
// process and what the station hears of it.
struct TKitchenHere {
    struct TParts {
        TPrivateCupsServer& Cups;
        TDvPrintProgram& Program;
        TStationPrintNews& Station;
    };
    ::testing::AssertionResult Start(bool stopped)
    {
        const ::testing::AssertionResult started = Queue.Start(stopped);
        if (started) {
            Program = startHere(Kit);
            Station = std::make_unique<TStationPrintNews>();
        }
        return started;
    }
    TParts& Parts()
    {
        m_parts.emplace(TParts{Queue.Cups, *Program, *Station});
        return *m_parts;
    }

    TKitchenQueue Queue;
    TDvPrintTestKit Kit;
    std::unique_ptr<TDvPrintProgram> Program;
    std::unique_ptr<TStationPrintNews> Station;

private:
    std::optional<TParts> m_parts;
};

// How often the print server's log says it.
int logged(const TPrivateCupsServer& cups, const QString& what)
{
    return static_cast<int>(cups.Log().count(what));
}

// Chooses the row of the ticket number as a finger does.
void choose(QTreeWidget* list, const QString& title)
{
    list->clearSelection();
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(3) == title) {
            const QRect cell = list->visualItemRect(list->topLevelItem(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        }
}

} // namespace

TEST(DvPrintWindowTest, AFailingPrinterKeepsItsTasksVisible)
{
    // The print server has no queue of the missing printer's name.
    TPrivateCupsServer cups;
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    TDvPrintTestKit kit;
    kit.BlockPdfFolder();
    TDvPrintProgram::TOptions options;
    options.Silent = true;
    options.SpoolDir = kit.SpoolDir();
    options.TemplateDir = kit.TemplateDir();
    TDvPrintProgram program(options);
    QString error;
    ASSERT_EQ(program.Start(&error), TDvPrintProgram::TStartResult::Started) << error.toStdString();
    EXPECT_FALSE(program.Window().isVisible());
    EXPECT_TRUE(CallAside([] { return OpenPrintMainWindow(); }));
    EXPECT_TRUE(program.Window().isVisible());

    // The station's main window of this machine hears of each ticket that
    // did not print, once, not at every retry.
    QStringList told;
    TqmLocalListener station([&](quint32 message, const QByteArray& data) {
        if (message != WM_PRINTFAILED)
            return qint32(0);
        told << QString::fromUtf8(data);
        return qint32(1);
    });
    ASSERT_TRUE(station.Listen(DorvelMainWindowName));

    TtpPrinterInfo missing;
    missing.Printer = QStringLiteral("DvPrintTestMissingPrinter");
    EXPECT_TRUE(CallAside([&] {
        return SendPrintTask(TDvPrintTestKit::Ticket(QStringLiteral("NO-0-001")),
                             TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()) &&
               SendPrintTask(TDvPrintTestKit::Ticket(QStringLiteral("NO-0-002")),
                             TtpTemplateType::tplBackDining, missing);
    }));

    QTreeWidget* list = program.Window().TaskList();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return list->topLevelItemCount() == 2 &&
                   stateOf(list, 0).startsWith(QStringLiteral("无法建立文件夹")) &&
                   stateOf(list, 1).startsWith(QStringLiteral("设置的"));
        },
        60000))
        << (list->topLevelItemCount() > 0 ? stateOf(list, 0).toStdString() : "");
    EXPECT_EQ(stateOf(list, 1),
              QStringLiteral(
                  "设置的DvPrintTestMissingPrinter打印机未找到，请到系统设置->打印设置中设置!"));
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("PDF:前台"));
    EXPECT_EQ(CallAside([] { return WaitPrintTaskCount(); }), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 60000)) << told.size();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("打印程序未能打印消费单")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("（打印机：PDF:前台）"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("打印程序未能打印后厨总单")))
        << told[1].toStdString();
    EXPECT_TRUE(told[1].endsWith(stateOf(list, 1))) << told[1].toStdString();

    // Once the PDF folder can be made, a retry prints the first; the missing
    // printer's ticket stays.
    kit.UnblockPdfFolder();
    ASSERT_TRUE(program.Window().RetryButton()->isEnabled());
    QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 60000));
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("DvPrintTestMissingPrinter"));
    EXPECT_EQ(kit.PrintedNumbers().value(QStringLiteral("NO-0-001")), 1);
    // The missing printer failed again the same way: nothing new was told.
    QTest::qWait(200);
    EXPECT_EQ(told.size(), 2);
    program.Stop();
}

TEST(DvPrintWindowTest, WhatIsNoTaskIsRefused)
{
    TDvPrintTestKit kit;
    const auto started = startHere(kit);
    TDvPrintProgram& program = *started;

    QByteArray good =
        TPrintTask::TaskBytes(TDvPrintTestKit::Ticket(QStringLiteral("NO-0-001")),
                              TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter());
    QByteArray badTemplate = good;
    badTemplate[0] = 9;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {{"nothing", {}},
                 {"a cut task", good.left(good.size() - 3)},
                 {"an unknown template", badTemplate}};
    for (const auto& c : cases) {
        const auto answer = CallAside(
            [&] { return TqmLocalChannel::Send(PrintTaskWindowName, WM_COPYDATA, c.bytes); });
        EXPECT_EQ(answer, 0) << c.what;
    }
    // A task offered under a claim: only one a station holds, named as the
    // stations name claims, and never a path.
    const QString held = QString(PrintClaimNameSize, QLatin1Char('a'));
    ASSERT_TRUE(QDir().mkpath(PrintClaimDir()));
    QFile claim(PrintClaimFile(held));
    ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
    claim.close();
    const QByteArray outside =
        QByteArray("../../../../../../tmp/x").leftJustified(PrintClaimNameSize, '/');
    const struct {
        const char* what;
        QByteArray offer;
    } offers[] = {{"no claim", good},
                  {"a claim named as a path", outside + good},
                  {"a claim in capitals", held.toUpper().toLatin1() + good},
                  {"a claim nobody holds", QByteArray(PrintClaimNameSize, 'b') + good},
                  {"a held claim, but no task", held.toLatin1() + badTemplate}};
    for (const auto& c : offers) {
        const auto answer = CallAside(
            [&] { return TqmLocalChannel::Send(PrintTaskWindowName, WM_PRINTTASKOFFER, c.offer); });
        EXPECT_EQ(answer, 0) << c.what;
    }
    EXPECT_EQ(program.Spool().Count(), 0);
    EXPECT_TRUE(claim.exists()) << "a refused task leaves the station's claim alone";
    EXPECT_TRUE(QDir(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")))
                    .entryList(QDir::Files)
                    .isEmpty());
    EXPECT_EQ(CallAside([] { return TqmLocalChannel::Send(PrintTaskWindowName, 4242); }), 0)
        << "an unknown message";

    // A second program in this user's session finds the first one running.
    TDvPrintProgram second(program.Options());
    QString error;
    EXPECT_EQ(second.Start(&error), TDvPrintProgram::TStartResult::AlreadyRunning);

    // A task that cannot be written down is not taken either, and said so:
    // to the station and under the window's list.
    TStationPrintNews station;
    const QString tasks = QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks"));
    ASSERT_TRUE(QDir(tasks).removeRecursively());
    QFile blocker(tasks);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(
        CallAside([&] { return TqmLocalChannel::Send(PrintTaskWindowName, WM_COPYDATA, good); }),
        0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
    const QString refused =
        QStringLiteral("打印程序无法收下消费单[消费单NO-0-001]（打印机：PDF:前台）");
    EXPECT_TRUE(station.Failed[0].startsWith(refused)) << station.Failed[0].toStdString();
    EXPECT_TRUE(InCashiersWords(station.Failed[0])) << station.Failed[0].toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !program.Window().RefusalLabel()->isHidden(); }, 60000));
    EXPECT_TRUE(program.Window().RefusalLabel()->text().contains(refused))
        << program.Window().RefusalLabel()->text().toStdString();
    EXPECT_EQ(program.Spool().Count(), 0);
    ASSERT_TRUE(QFile::remove(tasks));
    // Room again: the next task is taken, and the line under the list says
    // the present, not the refusal that is past.
    ASSERT_TRUE(QDir().mkpath(tasks));
    EXPECT_EQ(
        CallAside([&] { return TqmLocalChannel::Send(PrintTaskWindowName, WM_COPYDATA, good); }),
        1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.Window().RefusalLabel()->isHidden(); }, 60000))
        << program.Window().RefusalLabel()->text().toStdString();
    program.Stop();
}

// Ways for CUPS to take a ticket and not print it, each with what the
// window and the cashier read (the text's reason filled by CUPS's words
// where they vary) and its mending.
struct TWaiting {
    const char* What;
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Break;
    std::function<QString(const QString& queue, const QString& reason)> Text;
    QString Reason; // empty: whatever the queue says
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Mend;
};

const QList<TWaiting>& waitings()
{
    static const QList<TWaiting> all = {
        {"a queue CUPS stopped (its printer failed)",
         [](TPrivateCupsServer& cups, const QString& q) {
             return cups.Disable(q, QStringLiteral("缺纸"));
         },
         &TfmTemplatePrinter::HeldText, QStringLiteral("缺纸"),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Enable(q); }},
        {"a printer that cannot be reached",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.CutOff(q); },
         &TfmTemplatePrinter::StalledText,
         {},
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Reconnect(q); }},
        {"a job CUPS holds until it is released",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.HoldJobs(q); },
         &TfmTemplatePrinter::JobHeldText, QStringLiteral("设定了暂缓打印"),
         [](TPrivateCupsServer& cups, const QString& q) { return cups.ReleaseJobs(q); }},
    };
    return all;
}

// CUPS takes the ticket and does not print it: the window shows it with the
// reason CUPS gives, the cashier is told so once, in the cashier's words,
// and once it can print it prints once and the cashier hears that. It waits
// for its printer, which prints it by itself: no failure.
TEST(DvPrintWindowTest, AJobCupsTookAndDoesNotPrintIsShownWithItsReasonUntilItPrinted)
{
    int round = 0;
    for (const TWaiting& waiting : waitings()) {
        SCOPED_TRACE(waiting.What);
        ++round;
        TKitchenHere here;
        ASSERT_TRUE(here.Start(false));
        auto& [cups, program, station] = here.Parts();
        const QString kitchen = TKitchenQueue::Name();
        ASSERT_TRUE(waiting.Break(cups, kitchen)) << cups.Error().toStdString();

        const QString number = QStringLiteral("NO-0-00%1").arg(round);
        ASSERT_TRUE(send(number, TKitchenQueue::Printer()));
        QTreeWidget* list = program.Window().TaskList();
        const auto said = [&](const QString& text) {
            return waiting.Reason.isEmpty()
                       ? EndsAsSaid(text,
                                    [&](const QString& r) { return waiting.Text(kitchen, r); })
                       : text.endsWith(waiting.Text(kitchen, waiting.Reason));
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return list->topLevelItemCount() == 1 && said(stateOf(list, 0)); }, 120000))
            << (list->topLevelItemCount() ? stateOf(list, 0).toStdString() : "empty");
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
        EXPECT_TRUE(station.Failed[0].endsWith(stateOf(list, 0)))
            << station.Failed[0].toStdString();
        EXPECT_TRUE(said(station.Failed[0])) << station.Failed[0].toStdString();
        EXPECT_TRUE(InCashiersWords(station.Failed[0])) << station.Failed[0].toStdString();
        EXPECT_TRUE(station.Failed[0].contains(QStringLiteral("后厨总单[消费单%1]").arg(number)))
            << station.Failed[0].toStdString();
        EXPECT_TRUE(cups.Printed(kitchen).isEmpty());
        EXPECT_EQ(CallAside([] { return WaitPrintTaskCount(); }), 1) << "held, not printed";
        EXPECT_EQ(program.Window().StatusLabel()->text(), QStringLiteral("待打印：1  打印失败：0"));

        ASSERT_TRUE(waiting.Mend(cups, kitchen)) << cups.Error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 0; }, 120000))
            << cups.Log().right(3000).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
        EXPECT_EQ(station.Printed[0],
                  QStringLiteral("之前未能打印的后厨总单[消费单%1]（打印机：厨房打印机）现已"
                                 "打印，不要再补打！")
                      .arg(number));
        const QStringList printed = cups.Printed(kitchen);
        ASSERT_EQ(printed.size(), 1);
        const QString text = TDvPrintTestKit::PdfText(printed[0]);
        EXPECT_TRUE(text.contains(number)) << text.toStdString();
        EXPECT_EQ(station.Failed.size(), 1) << station.Failed.join('\n').toStdString();
        program.Stop();
    }
}

// A job somebody cancels in CUPS: one CUPS held is said not to have
// printed, one it was printing to have printed perhaps in part; each goes
// to CUPS again and prints once when its printer can.
TEST(DvPrintWindowTest, AJobCancelledInCupsIsSaidAsWhatItWasDoing)
{
    const struct {
        const char* What;
        std::function<bool(TPrivateCupsServer&, const QString& queue)> Break;
        bool Started;
        std::function<bool(TPrivateCupsServer&, const QString& queue)> Mend;
    } cases[] = {
        {"held", [](TPrivateCupsServer& cups, const QString& q) { return cups.HoldJobs(q); }, false,
         [](TPrivateCupsServer& cups, const QString& q) { return cups.ReleaseJobs(q); }},
        {"printing", [](TPrivateCupsServer& cups, const QString& q) { return cups.CutOff(q); },
         true, [](TPrivateCupsServer& cups, const QString& q) { return cups.Reconnect(q); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ++round;
        TKitchenHere here;
        ASSERT_TRUE(here.Start(false));
        auto& [cups, program, station] = here.Parts();
        const QString kitchen = TKitchenQueue::Name();
        ASSERT_TRUE(c.Break(cups, kitchen)) << cups.Error().toStdString();
        const QString number = QStringLiteral("NO-4-00%1").arg(round);
        ASSERT_TRUE(send(number, TKitchenQueue::Printer()));
        // Told why it waits (held, or its printer not reached).
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 120000));

        ASSERT_TRUE(cups.CancelJobs(kitchen)) << cups.Error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 2; }, 60000));
        const QString told = station.Failed[1];
        EXPECT_TRUE(EndsAsSaid(told,
                               [&](const QString& reason) {
                                   return TfmTemplatePrinter::JobCanceledText(reason, c.Started);
                               }) ||
                    told.endsWith(TfmTemplatePrinter::JobCanceledText({}, c.Started)))
            << told.toStdString();
        EXPECT_TRUE(InCashiersWords(told)) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("未说明原因"))) << told.toStdString();

        ASSERT_TRUE(c.Mend(cups, kitchen)) << cups.Error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 120000))
            << cups.Log().right(3000).toStdString();
        ASSERT_EQ(cups.Printed(kitchen).size(), 1);
        EXPECT_TRUE(TDvPrintTestKit::PdfText(cups.Printed(kitchen)[0]).contains(number));
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
        program.Stop();
    }
}

// A print server that keeps no record of the jobs it finished: the ticket's
// job is gone once printed, and nothing tells whether it printed. The
// ticket waits for the operator, the window shows its table, bill and
// dishes and why; with no station to hear it, the print program's
// Error.log keeps it. A program started again still asks; the operator
// deletes it, and it never prints again.
TEST(DvPrintWindowTest, ATicketCupsKeepsNoRecordOfIsInDoubtWithItsDishes)
{
    TKitchenQueue queue;
    queue.Cups.KeepNoJobHistory();
    ASSERT_TRUE(queue.Start(false));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    TDvPrintTestKit kit;
    auto program = startHere(kit);
    const QString errorLog = TqmLog::CreateErrorLog()->FileName();
    QFile::remove(errorLog);

    TtpReportData ticket = TDvPrintTestKit::Ticket(QStringLiteral("NO-5-001"));
    ticket.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("一号桌"));
    ASSERT_TRUE(CallAside([&] {
        return SendPrintTask(ticket, TtpTemplateType::tplBackDining, TKitchenQueue::Printer());
    }));
    const QString content = QStringLiteral("桌台：一号桌，消费单号：NO-5-001，菜品：宫保鸡丁 2");
    const QString state = QStringLiteral("无法确认是否已经打印（%1）：").arg(content) +
                          TDvPrintSpool::NoHistoryText();
    const auto shown = [&](TDvPrintProgram& shownBy) {
        QTreeWidget* list = shownBy.Window().TaskList();
        return list->topLevelItemCount() == 1 && stateOf(list, 0) == state;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*program); }, 60000))
        << (program->Window().TaskList()->topLevelItemCount()
                ? stateOf(program->Window().TaskList(), 0).toStdString()
                : "empty");
    const auto logged = [&] {
        QFile log(errorLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logged().contains(TDvPrintSpool::NoHistoryText()); }, 60000));
    EXPECT_TRUE(
        logged().contains(QStringLiteral("打印程序无法确认后厨总单[消费单NO-5-001]（打印机："
                                         "厨房打印机）是否已经打印（%1）：")
                              .arg(content)))
        << logged().toStdString();
    EXPECT_TRUE(InCashiersWords(logged())) << logged().toStdString();
    EXPECT_EQ(program->Window().StatusLabel()->text(), QStringLiteral("待打印：0  打印失败：1"));
    EXPECT_TRUE(program->Window().RetryButton()->isEnabled());
    ASSERT_EQ(cups.Printed(kitchen).size(), 1);

    // Started again, it still asks rather than print it.
    program->Stop();
    program.reset();
    program = startHere(kit);
    ASSERT_TRUE(shown(*program));
    EXPECT_EQ(program->Spool().Entries().value(0).CupsJob, 0);

    QTreeWidget* list = program->Window().TaskList();
    program->Window().ShowMain();
    choose(list, QStringLiteral("消费单NO-5-001"));
    pressAndAnswer(program->Window().RemoveButton(), [](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 0; }, 60000));
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);
    EXPECT_TRUE(QDir(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")))
                    .entryList(QDir::Files)
                    .isEmpty());
    program->Stop();
}

// A ticket for a printer name that does not exist waits; the operator sends
// it to another printer from the window, and deletes another one that is not
// wanted any more: that one never prints. A third follows the printer
// setting once the station corrected it.
TEST(DvPrintWindowTest, ATicketForAMissingPrinterIsRedirectedOrDeleted)
{
    const QString kitchen = QStringLiteral("厨房打印机");
    TPrivateCupsServer cups;
    ASSERT_TRUE(cups.StartWith({kitchen})) << cups.Error().toStdString();
    TDvPrintTestKit kit;
    const auto started = startHere(kit);
    TDvPrintProgram& program = *started;
    program.Window().ShowMain();
    TStationPrintNews station;

    const TtpPrinterInfo wrong = cupsPrinter(QStringLiteral("厨房打印机2"));
    ASSERT_TRUE(send(QStringLiteral("NO-1-001"), wrong));
    ASSERT_TRUE(send(QStringLiteral("NO-1-002"), wrong));
    QTreeWidget* list = program.Window().TaskList();
    // The first fails; the second waits behind it, for the same printer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return list->topLevelItemCount() == 2 &&
                   stateOf(list, 0) == TfmTemplatePrinter::NoPrinterText(wrong.Printer);
        },
        60000));
    EXPECT_EQ(stateOf(list, 1), QStringLiteral("等待打印"));
    EXPECT_TRUE(stateOf(list, 0).contains(QStringLiteral("打印设置")));
    EXPECT_FALSE(program.Window().RedirectButton()->isEnabled()) << "nothing chosen";

    choose(list, QStringLiteral("消费单NO-1-001"));
    ASSERT_TRUE(program.Window().RedirectButton()->isEnabled());
    EXPECT_TRUE(TDvPrintWindow::PrinterChoices().contains(kitchen));
    pressAndAnswer(program.Window().RedirectButton(), [&](QWidget* dialog) {
        auto* box = dialog->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findText(kitchen));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(kitchen).size() == 1; }, 60000));
    EXPECT_TRUE(TDvPrintTestKit::PdfText(cups.Printed(kitchen)[0]).contains("NO-1-001"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 60000));
    EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("消费单NO-1-002"));
    // The cashier who heard of the failure hears that it printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Printed[0].contains(QStringLiteral("NO-1-001")));

    // Deleting asks first; "No" keeps the ticket.
    choose(list, QStringLiteral("消费单NO-1-002"));
    pressAndAnswer(program.Window().RemoveButton(), [](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    EXPECT_EQ(list->topLevelItemCount(), 1);
    choose(list, QStringLiteral("消费单NO-1-002"));
    pressAndAnswer(program.Window().RemoveButton(), [](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 0; }, 60000));
    EXPECT_EQ(CallAside([] { return WaitPrintTaskCount(); }), 0);
    EXPECT_TRUE(QDir(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")))
                    .entryList(QDir::Files)
                    .isEmpty());
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);

    // A setting corrected at the station: what waits for the old name
    // follows the new one.
    ASSERT_TRUE(send(QStringLiteral("NO-1-003"), wrong));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return list->topLevelItemCount() == 1 &&
                   stateOf(list, 0) == TfmTemplatePrinter::NoPrinterText(wrong.Printer);
        },
        60000));
    EXPECT_EQ(CallAside([&] { return RedirectPrintTasks(QStringLiteral("别的打印机"), kitchen); }),
              0);
    EXPECT_EQ(CallAside([&] { return RedirectPrintTasks(wrong.Printer, kitchen); }), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(kitchen).size() == 2; }, 60000));
    EXPECT_TRUE(TDvPrintTestKit::PdfText(cups.Printed(kitchen)[1]).contains("NO-1-003"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 0; }, 60000));
    program.Stop();
}

// Opened from a station's window, the print program's window names it as
// its owner (the window system keeps it above that window); Esc closes it
// as its close box does, and the program goes on.
TEST(DvPrintWindowTest, ItStandsOverTheStationsWindowAndEscClosesIt)
{
    TDvPrintTestKit kit;
    const auto started = startHere(kit);
    TDvPrintProgram& program = *started;
    QWidget station;
    station.show();
    const quintptr owner = quintptr(station.winId());
    EXPECT_TRUE(CallAside([owner] { return OpenPrintMainWindow(owner); }));
    TDvPrintWindow& window = program.Window();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.Owner(), owner);
    if (QWindow* handle = window.windowHandle(); handle && handle->transientParent()) {
        EXPECT_EQ(quintptr(handle->transientParent()->winId()), owner);
    }

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    // Shown again, by hand, it stands on its own.
    EXPECT_TRUE(CallAside([] { return OpenPrintMainWindow(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Owner(), quintptr(0));
    EXPECT_TRUE(CallAside([] { return TestPrintProcess(); }));
    program.Stop();
}

// A printer that fails every job so that CUPS cancels it: the cashier hears
// of the ticket once, in the cashier's words with the printer's own message,
// however often it goes to CUPS again; and once more when it printed.
TEST(DvPrintWindowTest, AJobCupsCancelsIsToldOnceWithThePrintersWords)
{
    TKitchenHere here;
    ASSERT_TRUE(here.Start(false));
    auto& [cups, program, station] = here.Parts();
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.FailJobs(kitchen, 5, QStringLiteral("切刀卡住")));

    ASSERT_TRUE(send(QStringLiteral("NO-2-001"), TKitchenQueue::Printer()));
    QTreeWidget* list = program.Window().TaskList();
    const auto cancelledAgain = [&](int times) {
        return QTest::qWaitFor(
            [&] {
                const QList<TDvSpoolEntry> entries = program.Spool().Entries();
                // ... and the window shows it, ready to be tried again.
                return logged(cups, QStringLiteral("Job canceled at printer")) >= times &&
                       entries.size() == 1 && entries[0].CupsJob == 0 &&
                       !entries[0].Error.isEmpty() && program.Window().RetryButton()->isEnabled();
            },
            60000);
    };
    ASSERT_TRUE(cancelledAgain(1)) << cups.Log().right(3000).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
    const QString told = station.Failed[0];
    EXPECT_TRUE(told.contains(QStringLiteral("打印机报告：切刀卡住"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("消费单NO-2-001"))) << told.toStdString();
    // No word of CUPS's own keywords ("processing-to-stop-point").
    EXPECT_FALSE(told.contains(QRegularExpression(QStringLiteral("[a-z]{2,}"))))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(stateOf(list, 0))) << told.toStdString();
    EXPECT_EQ(program.Window().StatusLabel()->text(), QStringLiteral("待打印：1  打印失败：1"));

    // Tried again, cancelled again the same way: not told again.
    for (int round = 2; round <= 3; ++round) {
        QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
        ASSERT_TRUE(cancelledAgain(round)) << round;
    }
    EXPECT_EQ(station.Failed.size(), 1) << station.Failed.join('\n').toStdString();
    EXPECT_TRUE(cups.Printed(kitchen).isEmpty());

    ASSERT_TRUE(cups.PrintJobs(kitchen));
    QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 0; }, 60000));
    ASSERT_EQ(cups.Printed(kitchen).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Printed[0].contains(QStringLiteral("NO-2-001")));
    EXPECT_EQ(station.Failed.size(), 1);
    program.Stop();
}

// A job CUPS held that vanished without CUPS saying it printed (its files
// lost while the print server was down) is not taken as printed: the
// ticket goes to CUPS again, the cashier is told that the kitchen may get
// it twice, and it prints once the queue runs again. A stopped queue that
// holds it again is not told a second time. Its job lost once more, the
// ticket waits for the operator instead of going to CUPS again and again.
TEST(DvPrintWindowTest, AJobCupsLostIsPrintedAgainAndSaidSo)
{
    TKitchenHere here;
    ASSERT_TRUE(here.Start(true));
    auto& [cups, program, station] = here.Parts();
    const QString kitchen = TKitchenQueue::Name();

    ASSERT_TRUE(send(QStringLiteral("NO-3-001"), TKitchenQueue::Printer()));
    const auto entry = [&] {
        const QList<TDvSpoolEntry> entries = program.Spool().Entries();
        return entries.size() == 1 ? entries[0] : TDvSpoolEntry();
    };
    // Held by the stopped queue under a job of another number than lost.
    const auto heldAgain = [&](int lost) {
        return QTest::qWaitFor(
            [&] {
                const TDvSpoolEntry held = entry();
                return held.CupsJob > 0 && held.CupsJob != lost && !held.Held.isEmpty();
            },
            60000);
    };
    const auto loseJobs = [&] {
        cups.Stop();
        return cups.LoseJobFiles() && cups.Start();
    };
    ASSERT_TRUE(heldAgain(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));

    ASSERT_TRUE(loseJobs()) << cups.Error().toStdString();
    ASSERT_TRUE(heldAgain(entry().CupsJob)) << cups.Log().right(3000).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() >= 2; }, 60000));
    EXPECT_TRUE(station.Failed[1].endsWith(TDvPrintSpool::JobLostText()))
        << station.Failed[1].toStdString();
    EXPECT_TRUE(station.Printed.isEmpty()) << "not printed yet";
    EXPECT_TRUE(cups.Printed(kitchen).isEmpty());

    ASSERT_TRUE(loseJobs()) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry().Parked; }, 60000))
        << cups.Log().right(3000).toStdString();
    EXPECT_EQ(entry().CupsJob, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() >= 3; }, 60000));
    EXPECT_TRUE(station.Failed[2].endsWith(TDvPrintSpool::JobLostAgainText()))
        << station.Failed[2].toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return program.Window().StatusLabel()->text() ==
                   QStringLiteral("待打印：0  打印失败：1");
        },
        60000))
        << program.Window().StatusLabel()->text().toStdString();

    // The operator had the printer mended and tries it again.
    ASSERT_TRUE(cups.Enable(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.Window().RetryButton()->isEnabled(); }, 60000));
    QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000));
    ASSERT_EQ(cups.Printed(kitchen).size(), 1);
    EXPECT_TRUE(TDvPrintTestKit::PdfText(cups.Printed(kitchen)[0]).contains("NO-3-001"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
    EXPECT_EQ(station.Failed.size(), 3) << station.Failed.join('\n').toStdString();
    program.Stop();
}

namespace {

// Ways a printer does not print the jobs CUPS hands it; where the station
// does not listen, the print program's Error.log keeps what it says. The
// one with a mending has it mended once said (CUPS takes a few seconds to
// start a job anew, which the others spare).
struct TStuckPrinter {
    const char* What;
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Break;
    std::function<bool(TPrivateCupsServer&, const QString& queue)> Mend;
    bool StationListens;
};

const QList<TStuckPrinter>& stuckPrinters()
{
    const auto reconnect = [](TPrivateCupsServer& cups, const QString& q) {
        return cups.Reconnect(q);
    };
    static const QList<TStuckPrinter> all = {
        {"a printer that cannot be reached",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.CutOff(q); }, reconnect,
         true},
        {"a printer that takes the connection and never reads",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.Silence(q); },
         {},
         true},
        {"a printer that drops the connection mid-job",
         [](TPrivateCupsServer& cups, const QString& q) { return cups.DropConnections(q); },
         {},
         false},
        {"a printer stuck on another program's job",
         [](TPrivateCupsServer& cups, const QString& q) {
             return cups.CutOff(q) && cups.SubmitJob(q);
         },
         {},
         true},
        {"a printer whose job CUPS holds to try it again (the connection broke)",
         [](TPrivateCupsServer& cups, const QString& q) {
             return cups.FailJobs(
                 q, 6, QStringLiteral("Unable to send print file to printer: Broken pipe"));
         },
         {},
         true},
    };
    return all;
}

// The print program's steady clock, driven by the test: a wait of the
// program ends only when the test moves the clock on.
class TDrivenClock {
public:
    TDrivenClock() { TqmClock::SetFixedSteadyMs(m_now); }
    ~TDrivenClock() { TqmClock::Release(); }
    qint64 Now() const { return m_now; }
    void Advance(qint64 ms) { TqmClock::SetFixedSteadyMs(m_now += ms); }
    // Moves the clock on a step at a time until the condition holds.
    bool AdvanceUntil(const std::function<bool()>& done, qint64 stepMs = 400)
    {
        const QDeadlineTimer patience(120000);
        while (!done()) {
            if (patience.hasExpired())
                return false;
            Advance(stepMs);
            if (QTest::qWaitFor(done, 50))
                return true;
        }
        return true;
    }

private:
    qint64 m_now = 1000000000;
};

} // namespace

// Tickets sent at moments a fraction of a second apart to a printer that
// does not print: the first job CUPS tries waits, the others queue behind
// it. When the first is said, every other is said in the same breath (the
// program's clock stands still from then on), with the same reason, in the
// window and to the cashier or in Error.log; said as a printer that does
// not print, never as a job to release. Once the printer prints again, each
// prints once and is said printed. The moments are drawn from a seed.
TEST(DvPrintWindowTest, EveryTicketOnAPrinterThatDoesNotPrintIsSaidAtOnce)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QStringLiteral("moments drawn from seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    const QString errorLog = TqmLog::CreateErrorLog()->FileName();
    const auto logged = [&] {
        QFile log(errorLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    int round = 0;
    for (const TStuckPrinter& stuck : stuckPrinters()) {
        SCOPED_TRACE(stuck.What);
        ++round;
        QFile::remove(errorLog);
        TDrivenClock clock;
        TKitchenQueue queue;
        ASSERT_TRUE(queue.Start(false));
        TPrivateCupsServer& cups = queue.Cups;
        const QString kitchen = TKitchenQueue::Name();
        TDvPrintTestKit kit;
        auto program = startHere(kit);
        std::unique_ptr<TStationPrintNews> station;
        if (stuck.StationListens)
            station = std::make_unique<TStationPrintNews>();
        ASSERT_TRUE(stuck.Break(cups, kitchen)) << cups.Error().toStdString();

        constexpr int count = 4;
        const auto number = [&](int i) { return QStringLiteral("NO-6%1-00%2").arg(round).arg(i); };
        const auto entries = [&] { return program->Spool().Entries(); };
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(send(number(i), TKitchenQueue::Printer()));
            // Handed to CUPS, then a fraction of a second on.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return entries().size() == i + 1 && entries().value(i).CupsJob > 0; },
                60000));
            clock.Advance(100 + random.bounded(800));
        }
        const auto said = [&] {
            if (station)
                return station->Failed;
            QStringList lines;
            for (const QString& line : logged().split('\n', Qt::SkipEmptyParts))
                if (line.contains(QStringLiteral("打印程序未能打印")))
                    lines << line.trimmed();
            return lines;
        };
        ASSERT_TRUE(clock.AdvanceUntil([&] { return !said().isEmpty(); }))
            << cups.Log().right(3000).toStdString();
        // The clock stands still: what is said now is said in this breath.
        ASSERT_TRUE(QTest::qWaitFor([&] { return said().size() == count; }, 60000))
            << said().join('\n').toStdString();
        const QString held = entries().value(0).Held;
        EXPECT_TRUE(EndsAsSaid(held, [&](const QString& reason) {
            return TfmTemplatePrinter::StalledText(kitchen, reason);
        })) << held.toStdString();
        EXPECT_FALSE(held.contains(QStringLiteral("放行"))) << held.toStdString();
        QTreeWidget* list = program->Window().TaskList();
        const auto shown = [&] {
            if (list->topLevelItemCount() != count)
                return false;
            for (int i = 0; i < count; ++i)
                if (stateOf(list, i) != held)
                    return false;
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 60000));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(number(i).toStdString());
            EXPECT_EQ(entries().value(i).Held, held);
            const QStringList of = said().filter(QStringLiteral("[消费单%1]").arg(number(i)));
            ASSERT_EQ(of.size(), 1) << said().join('\n').toStdString();
            EXPECT_TRUE(of[0].endsWith(held)) << of[0].toStdString();
            EXPECT_TRUE(InCashiersWords(of[0])) << of[0].toStdString();
        }
        EXPECT_EQ(program->Window().StatusLabel()->text(),
                  QStringLiteral("待打印：%1  打印失败：0").arg(count));
        EXPECT_TRUE(cups.Printed(kitchen).isEmpty());
        if (!stuck.Mend) {
            program->Stop();
            continue;
        }

        ASSERT_TRUE(stuck.Mend(cups, kitchen)) << cups.Error().toStdString();
        ASSERT_TRUE(clock.AdvanceUntil([&] { return program->Spool().Count() == 0; }))
            << cups.Log().right(3000).toStdString();
        QStringList printed;
        for (const QString& file : cups.Printed(kitchen))
            printed << TDvPrintTestKit::PdfText(file).simplified();
        EXPECT_EQ(printed.size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(printed.filter(number(i)).size(), 1) << number(i).toStdString();
        if (station) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return station->Printed.size() == count; }, 60000));
            EXPECT_EQ(station->Failed.size(), count) << "said once each";
        } else {
            EXPECT_EQ(logged().count(QStringLiteral("现已打印")), count) << logged().toStdString();
        }
        program->Stop();
    }
}

// A printer that reports why it does not print, with a message of its own:
// the cashier reads the known reason in Chinese first, the message after
// it, never "a problem" in general. An administrator's reason for refusing
// jobs is said as given in CUPS, not as the printer's report.
TEST(DvPrintWindowTest, APrintersKnownReasonsAreSaidFirstAndAnAdministratorsAsTheirs)
{
    const struct {
        const char* Keyword;
        const char* Words;
    } reports[] = {{"media-empty-error", "缺纸"},
                   {"offline-report", "打印机脱机"},
                   {"cover-open-error", "机盖打开"}};
    const QString message = QStringLiteral("tray 1 status 0x42");
    int round = 0;
    for (const auto& r : reports) {
        SCOPED_TRACE(r.Keyword);
        ++round;
        TDrivenClock clock;
        TKitchenHere here;
        ASSERT_TRUE(here.Start(false));
        auto& [cups, program, station] = here.Parts();
        const QString kitchen = TKitchenQueue::Name();
        ASSERT_TRUE(cups.ReportWhilePrinting(kitchen, QString::fromLatin1(r.Keyword), message));
        ASSERT_TRUE(send(QStringLiteral("NO-9-00%1").arg(round), TKitchenQueue::Printer()));
        ASSERT_TRUE(clock.AdvanceUntil([&] { return !station.Failed.isEmpty(); }))
            << cups.Log().right(3000).toStdString();
        const QString told = station.Failed[0];
        EXPECT_TRUE(told.contains(
            QStringLiteral("（%1，打印机报告：%2）").arg(QString::fromUtf8(r.Words), message)))
            << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("打印机报告了问题"))) << told.toStdString();
        ASSERT_TRUE(cups.StopReporting(kitchen));
        ASSERT_TRUE(clock.AdvanceUntil([&] { return program.Spool().Count() == 0; }))
            << cups.Log().right(3000).toStdString();
        EXPECT_EQ(cups.Printed(kitchen).size(), 1);
        program.Stop();
    }

    TKitchenHere here;
    ASSERT_TRUE(here.Start(false));
    auto& [cups, program, station] = here.Parts();
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.Reject(kitchen, QStringLiteral("paper jam"))) << cups.Error().toStdString();
    ASSERT_TRUE(send(QStringLiteral("NO-9-010"), TKitchenQueue::Printer()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.Failed.isEmpty(); }, 60000));
    EXPECT_TRUE(station.Failed[0].contains(QStringLiteral("打印服务(CUPS)中注明：paper jam")))
        << station.Failed[0].toStdString();
    EXPECT_FALSE(station.Failed[0].contains(QStringLiteral("打印机报告")))
        << station.Failed[0].toStdString();
    ASSERT_TRUE(cups.Accept(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000));
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);
    program.Stop();
}

// CUPS cancels a job it has printed for too long itself (job-cancel-after,
// 3 hours unless set otherwise), and calls it a user's cancel: the cashier
// hears that CUPS cancelled it, not that somebody did, and the ticket is
// printed again once the printer prints.
TEST(DvPrintWindowTest, AJobCupsCancelsItselfIsSaidAsCupsCancellingIt)
{
    TKitchenHere here;
    here.Queue.Cups.CancelJobsPrintingLongerThan(2);
    ASSERT_TRUE(here.Start(false));
    auto& [cups, program, station] = here.Parts();
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.ReportWhilePrinting(kitchen, QStringLiteral("offline-report"),
                                         QStringLiteral("waiting for the printer")));
    ASSERT_TRUE(send(QStringLiteral("NO-9-020"), TKitchenQueue::Printer()));
    const auto cancelled = [&] {
        for (const QString& told : std::as_const(station.Failed))
            if (told.contains(QStringLiteral("取消")))
                return told;
        return QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelled().isEmpty(); }, 120000))
        << cups.Log().right(3000).toStdString();
    EXPECT_TRUE(
        cancelled().contains(QStringLiteral("打印服务(CUPS)因作业久未打印完而自行取消了它")))
        << cancelled().toStdString();
    EXPECT_FALSE(cancelled().contains(QStringLiteral("有人"))) << cancelled().toStdString();
    EXPECT_TRUE(InCashiersWords(cancelled())) << cancelled().toStdString();

    ASSERT_TRUE(cups.StopReporting(kitchen));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.Window().RetryButton()->isEnabled(); }, 60000));
    QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000))
        << cups.Log().right(3000).toStdString();
    ASSERT_EQ(cups.Printed(kitchen).size(), 1);
    EXPECT_TRUE(TDvPrintTestKit::PdfText(cups.Printed(kitchen)[0]).contains("NO-9-020"));
    program.Stop();
}

// CUPS's temporary folder is full: the driver's filter passes nothing on,
// and CUPS says the job completed with no page printed. Every ticket has a
// page, so that ticket is in doubt: the window and the cashier read its
// table, bill and dishes and why. A queue CUPS counts no pages of at all (a
// raw queue) has its tickets taken as printed as before. With room again,
// the operator retries the ticket and it prints once.
TEST(DvPrintWindowTest, AJobCupsCompletedWithoutAPageIsInDoubt)
{
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root fills a disk";
    TKitchenHere here;
    ASSERT_TRUE(here.Start(false));
    auto& [cups, program, station] = here.Parts();
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.UseDriver(kitchen)) << cups.Error().toStdString();
    const QString front = QStringLiteral("前台打印机");
    ASSERT_TRUE(cups.AddQueue(front) && cups.CountNoPages(front)) << cups.Error().toStdString();
    const auto sendTo = [](const QString& number, const QString& printer) {
        TtpReportData ticket = TDvPrintTestKit::Ticket(number);
        ticket.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("二号桌"));
        return CallAside([&] {
            return SendPrintTask(ticket, TtpTemplateType::tplBackDining, cupsPrinter(printer));
        });
    };
    const auto textOf = [&](const QString& queueName, int i) {
        return TDvPrintTestKit::PdfText(cups.Printed(queueName).value(i));
    };

    // Printed, its page counted by the driver.
    ASSERT_TRUE(sendTo(QStringLiteral("NO-7-001"), kitchen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000))
        << cups.Log().right(3000).toStdString();
    ASSERT_EQ(cups.Printed(kitchen).size(), 1);
    EXPECT_TRUE(textOf(kitchen, 0).contains("NO-7-001"));
    // No page counted, ever: printed all the same.
    ASSERT_TRUE(sendTo(QStringLiteral("NO-7-002"), front));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000));
    ASSERT_EQ(cups.Printed(front).size(), 1);
    EXPECT_TRUE(station.Failed.isEmpty()) << station.Failed.join('\n').toStdString();

    ASSERT_TRUE(cups.FillTempFolder()) << cups.Error().toStdString();
    ASSERT_TRUE(sendTo(QStringLiteral("NO-7-003"), kitchen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000))
        << cups.Log().right(3000).toStdString();
    const QString content = QStringLiteral("桌台：二号桌，消费单号：NO-7-003，菜品：宫保鸡丁 2");
    EXPECT_EQ(
        station.Failed[0],
        QStringLiteral("打印程序无法确认后厨总单[消费单NO-7-003]（打印机：厨房打印机）是否已经"
                       "打印（%1）：")
                .arg(content) +
            TDvPrintSpool::BlankText());
    EXPECT_TRUE(InCashiersWords(station.Failed[0])) << station.Failed[0].toStdString();
    QTreeWidget* list = program.Window().TaskList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 60000));
    EXPECT_EQ(stateOf(list, 0), QStringLiteral("无法确认是否已经打印（%1）：").arg(content) +
                                    TDvPrintSpool::BlankText());
    EXPECT_EQ(program.Window().StatusLabel()->text(), QStringLiteral("待打印：0  打印失败：1"));
    ASSERT_EQ(cups.Printed(kitchen).size(), 2);
    EXPECT_EQ(QFileInfo(cups.Printed(kitchen)[1]).size(), 0) << "the printer got nothing";

    ASSERT_TRUE(cups.FreeTempFolder()) << cups.Error().toStdString();
    QTest::mouseClick(program.Window().RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000))
        << cups.Log().right(3000).toStdString();
    ASSERT_EQ(cups.Printed(kitchen).size(), 3);
    EXPECT_TRUE(textOf(kitchen, 2).contains("NO-7-003"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Printed[0].contains("NO-7-003"));
    EXPECT_EQ(station.Failed.size(), 1);
    program.Stop();
}

// What was learnt of a queue's pages belongs to that queue, not to its name:
// a kitchen queue whose driver counted a page, then deleted and made again
// raw, or made raw in place, counts no pages, and its tickets print once
// each, never put in doubt (a "重试打印" would print them twice). A program
// started again knows it too.
TEST(DvPrintWindowTest, AQueueMadeAgainUnderItsNameIsLearntAfresh)
{
    const struct {
        const char* What;
        bool Delete;
    } cases[] = {{"deleted and made again raw", true}, {"made raw in place", false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ++round;
        TKitchenHere here;
        ASSERT_TRUE(here.Start(false));
        auto& [cups, program, station] = here.Parts();
        const QString kitchen = TKitchenQueue::Name();
        ASSERT_TRUE(cups.UseDriver(kitchen)) << cups.Error().toStdString();
        const auto number = [&](int ticket) {
            return QStringLiteral("NO-8-%1%2").arg(round).arg(ticket);
        };
        // Printed through the driver, its page counted.
        ASSERT_TRUE(send(number(1), TKitchenQueue::Printer()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000))
            << cups.Log().right(3000).toStdString();
        ASSERT_EQ(cups.Printed(kitchen).size(), 1);

        if (c.Delete) {
            ASSERT_TRUE(cups.DeleteQueue(kitchen)) << cups.Error().toStdString();
        }
        ASSERT_TRUE(cups.AddQueue(kitchen) && cups.CountNoPages(kitchen))
            << cups.Error().toStdString();
        ASSERT_TRUE(send(number(2), TKitchenQueue::Printer()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.Spool().Count() == 0; }, 60000))
            << cups.Log().right(3000).toStdString() << "\n"
            << (program.Spool().Entries().isEmpty()
                    ? std::string()
                    : program.Spool().Entries()[0].Error.toStdString());
        // Started again, it still knows the queue as it is now.
        here.Program->Stop();
        here.Program.reset();
        here.Program = startHere(here.Kit);
        ASSERT_TRUE(send(number(3), TKitchenQueue::Printer()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return here.Program->Spool().Count() == 0; }, 60000))
            << cups.Log().right(3000).toStdString();
        const QStringList printed = cups.Printed(kitchen);
        ASSERT_EQ(printed.size(), 3);
        for (int ticket = 1; ticket <= 3; ++ticket)
            EXPECT_TRUE(TDvPrintTestKit::PdfText(printed[ticket - 1]).contains(number(ticket)))
                << ticket;
        EXPECT_TRUE(station.Failed.isEmpty()) << station.Failed.join('\n').toStdString();
        here.Program->Stop();
    }
}

// A claim a station left when it ended while it waited (no task of it came)
// is swept a minute after the program's start by its steady clock, however
// old the file says it is; one taken by a program that stopped right after
// goes at once.
TEST(DvPrintWindowTest, ClaimsLeftBehindAreSweptByTheSteadyClock)
{
    TDrivenClock clock;
    TDvPrintTestKit kit;
    ASSERT_TRUE(QDir().mkpath(PrintClaimDir()));
    const QString left = PrintClaimFile(QString(PrintClaimNameSize, QLatin1Char('c')));
    const QString taken = PrintTakenClaimFile(QString(PrintClaimNameSize, QLatin1Char('d')));
    for (const QString& file : {left, taken}) {
        QFile claim(file);
        ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
    }
    // Made, by its time, a moment ago: no age of the file counts.
    auto program = startHere(kit);
    EXPECT_FALSE(QFileInfo::exists(taken));
    // A ticket printed has the program's worker look at what is due.
    const auto printOne = [&](const QString& number) {
        return CallAside([&] {
                   return SendPrintTask(TDvPrintTestKit::Ticket(number),
                                        TtpTemplateType::tplPosDining,
                                        TDvPrintTestKit::PdfPrinter());
               }) &&
               QTest::qWaitFor([&] { return program->Spool().Count() == 0; }, 60000);
    };
    clock.Advance(59000);
    ASSERT_TRUE(printOne(QStringLiteral("NO-8-001")));
    EXPECT_TRUE(QFileInfo::exists(left)) << "a station may wait on it yet";
    clock.Advance(1000);
    ASSERT_TRUE(printOne(QStringLiteral("NO-8-002")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(left); }, 60000));
    program->Stop();
}
