// The print program's window, driven in this process: a printer that fails
// keeps its tasks queued and shows why, and a retry prints them.
#include "DvPrintProgram.h"
#include "DvPrintTestKit.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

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

} // namespace

TEST(DvPrintWindowTest, AFailingPrinterKeepsItsTasksVisible)
{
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
                  "设置的DvPrintTestMissingPrinter打印机未找到，请到系统设置->收银设置中设置!"));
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
    EXPECT_EQ(program.Spool().Count(), 0);
    EXPECT_EQ(CallAside([] { return TqmLocalChannel::Send(PrintTaskWindowName, 4242); }), 0)
        << "an unknown message";

    // A second program in this user's session finds the first one running.
    TDvPrintProgram second(program.Options());
    QString error;
    EXPECT_EQ(second.Start(&error), TDvPrintProgram::TStartResult::AlreadyRunning);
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
