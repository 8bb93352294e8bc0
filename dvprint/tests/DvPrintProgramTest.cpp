// The print program as the stations meet it: a real DvPrint process, tasks
// sent over its local socket, tickets printed to real PDF files.
#include "DvPrintSpool.h"
#include "DvPrintTestKit.h"
#include "PrivateCupsServer.h"
#include "SmallDisk.h"
#include "StationPrintNews.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"
#include "qmTemplatePrinter.h"

#include <QDir>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString ticketNumber(int thread, int index)
{
    return QStringLiteral("NO-%1-%2").arg(thread).arg(index, 3, 10, QLatin1Char('0'));
}

// Waits, serving this thread's events, until the program has printed all.
bool waitQueueEmpty()
{
    return QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 180000);
}

void sendTickets(int thread, int count)
{
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(thread, i)),
                                  TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));
}

// Each of the thread's tickets printed once, and nothing else.
void expectEachPrintedOnce(const TDvPrintTestKit& kit, int thread, int count)
{
    const QMap<QString, int> printed = kit.PrintedNumbers();
    EXPECT_EQ(printed.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(printed.value(ticketNumber(thread, i)), 1)
            << ticketNumber(thread, i).toStdString();
}

// The kitchen's queue on a print server that saves its jobs only when it
// stops (so that a crash loses them), stopped once so that the queue itself
// is saved.
::testing::AssertionResult startSavingOnStop(TKitchenQueue& queue)
{
    queue.Cups.SaveJobsOnlyWhenStopping();
    if (auto started = queue.Start(false); !started)
        return started;
    queue.Cups.Stop();
    if (!queue.Cups.Start())
        return ::testing::AssertionFailure() << queue.Cups.Error().toStdString();
    return ::testing::AssertionSuccess();
}

int taskFilesLeft(const TDvPrintTestKit& kit)
{
    return static_cast<int>(QDir(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")))
                                .entryList({QStringLiteral("*.task")}, QDir::Files)
                                .size());
}

} // namespace

TEST(DvPrintProgramTest, TicketsFromFourThreadsAllPrint)
{
    TDvPrintTestKit kit;
    kit.StartProgram();
    EXPECT_TRUE(IsRunPrintProcess());
    EXPECT_TRUE(TestPrintProcess());

    constexpr int threads = 4;
    constexpr int perThread = 25;
    std::vector<std::future<int>> senders;
    for (int t = 0; t < threads; ++t)
        senders.push_back(std::async(std::launch::async, [t] {
            int delivered = 0;
            for (int i = 0; i < perThread; ++i)
                delivered +=
                    SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(t, i)),
                                  TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter())
                        ? 1
                        : 0;
            return delivered;
        }));
    for (auto& sender : senders)
        EXPECT_EQ(sender.get(), perThread);

    ASSERT_TRUE(waitQueueEmpty());
    QStringList order;
    const QMap<QString, int> printed = kit.PrintedNumbers(&order);
    EXPECT_EQ(printed.size(), threads * perThread);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(printed.value(ticketNumber(t, i)), 1) << ticketNumber(t, i).toStdString();
    // Each thread's tickets come out in the order that thread sent them.
    for (int t = 0; t < threads; ++t) {
        QStringList ofThread;
        for (const QString& n : order)
            if (n.startsWith(QStringLiteral("NO-%1-").arg(t)))
                ofThread << n;
        QStringList sorted = ofThread;
        sorted.sort();
        EXPECT_EQ(ofThread, sorted);
    }
    EXPECT_EQ(taskFilesLeft(kit), 0);
    kit.CloseProgram();
    EXPECT_FALSE(IsRunPrintProcess());
}

TEST(DvPrintProgramTest, CopiesAndWidthsShapeThePdf)
{
    TDvPrintTestKit kit;
    kit.StartProgram();
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(0, 1)),
                              TtpTemplateType::tplBackPartDining,
                              TDvPrintTestKit::PdfPrinter(58, 3)));
    ASSERT_TRUE(waitQueueEmpty());
    const QMap<QString, int> printed = kit.PrintedNumbers();
    EXPECT_EQ(printed.value(ticketNumber(0, 1)), 3) << "three copies, one page each";
    kit.CloseProgram();
}

// Tasks taken but not yet printed survive the program's sudden death, and
// each prints once after the restart.
TEST(DvPrintProgramTest, QueuedTasksSurviveAKill)
{
    TDvPrintTestKit kit;
    kit.BlockPdfFolder();
    kit.StartProgram();
    constexpr int count = 20;
    sendTickets(0, count);
    EXPECT_EQ(WaitPrintTaskCount(), count) << "the PDF target fails: nothing printed";
    kit.KillProgram();
    EXPECT_FALSE(IsRunPrintProcess());
    EXPECT_FALSE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(0, 99)),
                               TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));
    EXPECT_EQ(taskFilesLeft(kit), count);

    kit.UnblockPdfFolder();
    kit.StartProgram();
    ASSERT_TRUE(waitQueueEmpty());
    expectEachPrintedOnce(kit, 0, count);
    kit.CloseProgram();
}

// A kill at any moment of printing, even between writing a PDF and removing
// its task, neither loses nor repeats a ticket.
TEST(DvPrintProgramTest, KillWhilePrintingPrintsEachTaskOnce)
{
    TDvPrintTestKit kit;
    kit.StartProgram();
    constexpr int count = 40;
    sendTickets(1, count);
    kit.KillProgram();
    kit.StartProgram();
    ASSERT_TRUE(waitQueueEmpty());
    expectEachPrintedOnce(kit, 1, count);
    kit.CloseProgram();
}

TEST(DvPrintProgramTest, ASecondStartLeavesTheFirstServing)
{
    TDvPrintTestKit kit;
    kit.StartProgram();
    QProcess second;
    QStringList arguments{QStringLiteral("-silent")};
    arguments += kit.ProgramArguments();
    second.start(TDvPrintTestKit::ProgramFile(), arguments);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(TestPrintProcess());
    EXPECT_EQ(kit.Program()->state(), QProcess::Running);
    kit.CloseProgram();
}

// The kit's print program as the one the stations of this process start
// (NeedPrintProcess). It runs detached: whatever happens in the test, it is
// asked to end at the end.
struct TStationsPrintProgram {
    explicit TStationsPrintProgram(const TDvPrintTestKit& kit)
    {
        SetPrintProgram(TDvPrintTestKit::ProgramFile(), kit.ProgramArguments());
    }
    ~TStationsPrintProgram()
    {
        ClosePrintProcess();
        SetPrintProgram({});
    }
};

TEST(DvPrintProgramTest, NeedPrintProcessStartsTheProgramOnce)
{
    TDvPrintTestKit kit;
    const TStationsPrintProgram stations(kit);
    EXPECT_FALSE(IsRunPrintProcess());
    EXPECT_TRUE(NeedPrintProcess());
    EXPECT_TRUE(TestPrintProcess());
    EXPECT_TRUE(NeedPrintProcess()) << "already running: nothing more is started";
    EXPECT_TRUE(OpenPrintMainWindow());
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(2, 0)),
                              TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));
    ASSERT_TRUE(waitQueueEmpty());
    EXPECT_EQ(kit.PrintedNumbers().value(ticketNumber(2, 0)), 1);
    TryClosePrintProcessOfWireless();
    EXPECT_TRUE(QTest::qWaitFor([] { return !IsRunPrintProcess(); }, 30000));
}

// A station takes the task window for a print program that runs and asks
// its main window at once ("打印服务后台运行状态"): the main window is there
// from the moment the task window is. The sockets appear in the runtime
// folder in the order the program opens them, each ready when it appears.
TEST(DvPrintProgramTest, TheMainWindowIsThereWheneverTheTaskWindowIs)
{
    TDvPrintTestKit kit;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(TqmLocalChannel::RuntimeDir()).constData(),
                                IN_CREATE | IN_MOVED_TO),
              0)
        << std::strerror(errno);
    kit.StartProgram();
    // Whatever appeared up to the task window is queued by now.
    QStringList appeared;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                appeared << QFile::decodeName(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    const qsizetype task = appeared.indexOf(PrintTaskWindowName);
    ASSERT_GE(task, 0) << appeared.join(' ').toStdString();
    EXPECT_TRUE(appeared.first(task).contains(PrintMainWindowName))
        << appeared.join(' ').toStdString();
    EXPECT_TRUE(OpenPrintMainWindow());
    kit.CloseProgram();
}

// A print program asked to end (the last station gone, or a hand-over
// restarting it) closes its windows at once and holds its lock until the
// ticket in hand is done. A station that needs it in that moment starts a
// new one, which waits for the old one to go and serves, rather than leaving
// the station with none ("没有运行，不能完成打印").
TEST(DvPrintProgramTest, AStartWhileThePreviousProgramEndsServesOnceItHasGone)
{
    TDvPrintTestKit kit;
    const TStationsPrintProgram stations(kit);
    // The ending program: its lock held, no window.
    auto ending = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("DvPrint.lock")));
    ASSERT_TRUE(ending->tryLock(0));
    ASSERT_FALSE(IsRunPrintProcess());
    std::thread goes([&] {
        QThread::msleep(700);
        ending->unlock();
    });
    const bool served = NeedPrintProcess();
    goes.join();
    EXPECT_TRUE(served);
    EXPECT_TRUE(TestPrintProcess());
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(3, 0)),
                              TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));
    ASSERT_TRUE(waitQueueEmpty());
    EXPECT_EQ(kit.PrintedNumbers().value(ticketNumber(3, 0)), 1);
}

TEST(DvPrintProgramTest, NeedPrintProcessFailsWhenTheProgramCannotStart)
{
    TPrivateRuntimeDir runtime;
    SetPrintProgram(QStringLiteral("/nonexistent/DvPrint"));
    EXPECT_FALSE(NeedPrintProcess());
    SetPrintProgram({});
}

// Jobs a stopped CUPS queue holds when the program is killed are followed
// by the next start, not handed to CUPS again: also one whose number the
// program had not written down yet (found again by its job's name, here one
// cut from a long title). Each prints once when the queue runs again.
TEST(DvPrintProgramTest, JobsCupsHoldsAcrossAKillPrintOnce)
{
    TKitchenQueue queue;
    ASSERT_TRUE(queue.Start(true));
    TPrivateCupsServer& cups = queue.Cups;
    TDvPrintTestKit kit;
    kit.StartProgram();
    const QString kitchen = TKitchenQueue::Name();
    const TtpPrinterInfo printer = TKitchenQueue::Printer();
    constexpr int count = 3;
    for (int i = 0; i < count; ++i) {
        TtpReportData ticket = TDvPrintTestKit::Ticket(ticketNumber(3, i));
        // A title longer than a CUPS job's name holds: the name is cut, and
        // found again all the same.
        if (i == 0)
            ticket.PrintTitle = QString(300, QChar(0x957F)) + ticket.PrintTitle;
        ASSERT_TRUE(SendPrintTask(ticket, TtpTemplateType::tplBackDining, printer));
    }

    // Every ticket is a job CUPS holds, its number beside the task.
    const QDir tasks(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")));
    const auto jobFiles = [&] {
        QStringList numbered;
        for (const QString& name :
             tasks.entryList({QStringLiteral("*.job")}, QDir::Files, QDir::Name)) {
            QFile file(tasks.filePath(name));
            if (file.open(QIODevice::ReadOnly) &&
                QString::fromUtf8(file.readAll()).split('\n').value(2).toInt() > 0)
                numbered << tasks.filePath(name);
        }
        return numbered;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobFiles().size() == count; }, 60000));
    kit.KillProgram();
    // As if killed before it wrote down the number of the first job.
    QFile first(jobFiles().value(0));
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    QStringList lines = QString::fromUtf8(first.readAll()).split('\n');
    lines[2] = QStringLiteral("0");
    first.resize(0);
    first.write(lines.join('\n').toUtf8());
    first.close();

    kit.StartProgram();
    EXPECT_EQ(WaitPrintTaskCount(), count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobFiles().size() == count; }, 60000))
        << "the job without a number is found again by its name";
    EXPECT_TRUE(cups.Printed(kitchen).isEmpty());
    ASSERT_TRUE(cups.Enable(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(waitQueueEmpty());
    const QStringList printed = cups.Printed(kitchen);
    ASSERT_EQ(printed.size(), count) << cups.Log().right(3000).toStdString();
    QStringList numbers;
    for (const QString& file : printed)
        numbers << TDvPrintTestKit::PdfText(file).simplified();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(numbers.filter(ticketNumber(3, i)).size(), 1) << ticketNumber(3, i).toStdString();
    EXPECT_EQ(taskFilesLeft(kit), 0);
    kit.CloseProgram();
}

// Two installations of the programs under one user: a station reaches only
// the print program of its own installation. Another installation's print
// program, running, neither takes this station's tickets nor counts as this
// one's; the station starts its own, which prints them.
TEST(DvPrintProgramTest, AStationReachesOnlyThePrintProgramOfItsInstallation)
{
    TDvPrintTestKit kit;
    // The other installation: the same programs in a folder of their own.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QDir built = QFileInfo(TDvPrintTestKit::ProgramFile()).dir();
    const QDir otherBin(other.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(otherBin.mkpath(QStringLiteral(".")));
    for (const QFileInfo& file : built.entryInfoList(QDir::Files)) {
        if (!file.isExecutable() && file.suffix() != QLatin1String("so"))
            continue;
        if (file.fileName().endsWith(QLatin1String("Tests")) ||
            file.fileName().endsWith(QLatin1String("Bench")))
            continue;
        const QString target = otherBin.filePath(file.fileName());
        if (::link(QFile::encodeName(file.filePath()).constData(),
                   QFile::encodeName(target).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(file.filePath(), target)) << target.toStdString();
        }
    }
    QTemporaryDir otherSpool;
    QProcess otherProgram;
    otherProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    otherProgram.start(otherBin.filePath(QStringLiteral("DvPrint")),
                       {QStringLiteral("-silent"), QStringLiteral("-spool"), otherSpool.path(),
                        QStringLiteral("-templates"), kit.TemplateDir()});
    ASSERT_TRUE(otherProgram.waitForStarted(30000));
    const auto stopOther = qScopeGuard([&] {
        otherProgram.terminate();
        if (!otherProgram.waitForFinished(60000))
            otherProgram.kill();
    });
    // It listens in a folder of its installation beside this one's.
    const QDir runtime(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("Dorvel"));
    const QString mine = QFileInfo(TqmLocalChannel::RuntimeDir()).fileName();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& folder : runtime.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (folder != mine &&
                    QFileInfo::exists(QDir(runtime.filePath(folder)).filePath(PrintTaskWindowName)))
                    return true;
            return false;
        },
        60000))
        << "the other installation's print program did not start";

    EXPECT_FALSE(IsRunPrintProcess());
    EXPECT_FALSE(TestPrintProcess());
    EXPECT_FALSE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(5, 0)),
                               TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));

    SetPrintProgram(TDvPrintTestKit::ProgramFile(), kit.ProgramArguments());
    const auto closeMine = qScopeGuard([] {
        ClosePrintProcess();
        SetPrintProgram({});
    });
    ASSERT_TRUE(NeedPrintProcess());
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(5, 1)),
                              TtpTemplateType::tplPosDining, TDvPrintTestKit::PdfPrinter()));
    ASSERT_TRUE(waitQueueEmpty());
    EXPECT_EQ(kit.PrintedNumbers().value(ticketNumber(5, 1)), 1);
    EXPECT_EQ(otherProgram.state(), QProcess::Running);
    const QDir otherSpoolDir(otherSpool.path());
    EXPECT_TRUE(
        QDir(otherSpoolDir.filePath(QStringLiteral("Tasks"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(otherSpoolDir.exists(QStringLiteral("Pdf")));
}

// A job a stopped queue holds that CUPS prints while the program is down:
// the cashier, told that it waits, hears at the next start that it printed,
// and is not told again that it waits.
TEST(DvPrintProgramTest, AJobCupsPrintedWhileTheProgramWasDownIsToldPrinted)
{
    TKitchenQueue queue;
    ASSERT_TRUE(queue.Start(true));
    TPrivateCupsServer& cups = queue.Cups;
    TDvPrintTestKit kit;
    TStationPrintNews station;
    kit.StartProgram();
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(4, 0)),
                              TtpTemplateType::tplBackDining, TKitchenQueue::Printer()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Failed[0].endsWith(TfmTemplatePrinter::HeldText(kitchen, "缺纸")))
        << station.Failed[0].toStdString();

    kit.KillProgram();
    ASSERT_TRUE(cups.Enable(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(kitchen).size() == 1; }, 60000));
    kit.StartProgram();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Printed[0].contains(ticketNumber(4, 0)))
        << station.Printed[0].toStdString();
    EXPECT_EQ(WaitPrintTaskCount(), 0);
    EXPECT_EQ(station.Failed.size(), 1);
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);
    kit.CloseProgram();
}

// A print program stalled while a station hands it a ticket: the station
// gives up and counts it as not sent, and the ticket, read once the program
// runs again, never prints. Meanwhile the station offers no further ticket
// to the stalled program. Once it answers, tickets go as before.
TEST(DvPrintProgramTest, ATicketItsStationGaveUpOnNeverPrints)
{
    TDvPrintTestKit kit;
    kit.StartProgram();
    const pid_t pid = static_cast<pid_t>(kit.Program()->processId());
    const QString errorLog =
        QFileInfo(TDvPrintTestKit::ProgramFile()).dir().filePath(QStringLiteral("Error.log"));
    const auto dropped = [&] {
        QFile log(errorLog);
        return log.open(QIODevice::ReadOnly)
                   ? static_cast<int>(QString::fromUtf8(log.readAll()).count("站点已不再等待"))
                   : 0;
    };
    const int droppedBefore = dropped();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    {
        const auto resume = qScopeGuard([&] {
            ::kill(pid, SIGCONT);
            SetPrintTaskAnswerWait(0);
        });
        // The program never answers while stopped: a short wait will do.
        SetPrintTaskAnswerWait(1000);
        EXPECT_FALSE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(6, 0)),
                                   TtpTemplateType::tplBackDining, TDvPrintTestKit::PdfPrinter()));
        EXPECT_FALSE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(6, 1)),
                                   TtpTemplateType::tplBackDining, TDvPrintTestKit::PdfPrinter()));
    }
    // The first ticket arrives late and is dropped; the second never came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped() == droppedBefore + 1; }, 60000));
    ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(6, 2)),
                              TtpTemplateType::tplBackDining, TDvPrintTestKit::PdfPrinter()));
    ASSERT_TRUE(waitQueueEmpty());
    const QMap<QString, int> printed = kit.PrintedNumbers();
    EXPECT_EQ(printed.value(ticketNumber(6, 0)), 0);
    EXPECT_EQ(printed.value(ticketNumber(6, 1)), 0);
    EXPECT_EQ(printed.value(ticketNumber(6, 2)), 1);
    EXPECT_EQ(dropped(), droppedBefore + 1);
    EXPECT_TRUE(QDir(PrintClaimDir()).entryList(QDir::Files).isEmpty());
    kit.CloseProgram();
    EXPECT_EQ(taskFilesLeft(kit), 0);
}

// Tasks a program wrote aside when it stopped are settled by their claims
// at the next start: one whose claim its station still holds is taken now,
// one whose claim the program had taken prints, one its station withdrew
// never prints. No claim is left.
TEST(DvPrintProgramTest, TasksWrittenAsideAreSettledByTheirClaims)
{
    TDvPrintTestKit kit;
    const QDir tasks(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")));
    ASSERT_TRUE(tasks.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(QDir().mkpath(PrintClaimDir()));
    const auto claimName = [](int i) {
        return QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('7'));
    };
    const auto touch = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly);
    };
    for (int i = 1; i <= 3; ++i) {
        QFile offer(tasks.filePath(
            QStringLiteral("%1.%2.offer").arg(i, 12, 10, QLatin1Char('0')).arg(claimName(i))));
        ASSERT_TRUE(offer.open(QIODevice::WriteOnly));
        offer.write(TPrintTask::TaskBytes(TDvPrintTestKit::Ticket(ticketNumber(7, i)),
                                          TtpTemplateType::tplPosDining,
                                          TDvPrintTestKit::PdfPrinter()));
    }
    ASSERT_TRUE(touch(PrintClaimFile(claimName(1))));      // the station waits
    ASSERT_TRUE(touch(PrintTakenClaimFile(claimName(2)))); // taken
    // the third's station withdrew its claim: none is left

    kit.StartProgram();
    ASSERT_TRUE(waitQueueEmpty());
    const QMap<QString, int> printed = kit.PrintedNumbers();
    EXPECT_EQ(printed.value(ticketNumber(7, 1)), 1);
    EXPECT_EQ(printed.value(ticketNumber(7, 2)), 1);
    EXPECT_EQ(printed.value(ticketNumber(7, 3)), 0);
    EXPECT_TRUE(QDir(PrintClaimDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(tasks.entryList(QDir::Files).isEmpty())
        << tasks.entryList(QDir::Files).join(' ').toStdString();
    kit.CloseProgram();
}

// Stations hand over tickets while the print program stalls and runs again
// at random moments: whatever the moments, a ticket prints once when its
// station counted it as sent, and never when it did not.
TEST(DvPrintProgramTest, WhateverTheStallsATicketPrintsOnceExactlyWhenCountedSent)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    TDvPrintTestKit kit;
    kit.StartProgram();
    const pid_t pid = static_cast<pid_t>(kit.Program()->processId());
    constexpr int threads = 4;
    constexpr int perThread = 12;
    std::vector<std::future<std::vector<bool>>> senders;
    {
        const auto resume = qScopeGuard([&] {
            ::kill(pid, SIGCONT);
            SetPrintTaskAnswerWait(0);
        });
        SetPrintTaskAnswerWait(300);
        for (int t = 0; t < threads; ++t)
            senders.push_back(std::async(std::launch::async, [t] {
                std::vector<bool> sent;
                for (int i = 0; i < perThread; ++i)
                    sent.push_back(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(8 + t, i)),
                                                 TtpTemplateType::tplBackDining,
                                                 TDvPrintTestKit::PdfPrinter()));
                return sent;
            }));
        const auto sending = [&] {
            return std::any_of(senders.begin(), senders.end(), [](const auto& s) {
                return s.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
            });
        };
        while (sending()) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            QThread::msleep(random.bounded(600));
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            QThread::msleep(random.bounded(300));
        }
    }
    std::vector<std::vector<bool>> sent;
    for (auto& sender : senders)
        sent.push_back(sender.get());
    // Every claim settled (none waits, none taken and not yet a task), and
    // every task taken printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return QDir(PrintClaimDir()).entryList(QDir::Files).isEmpty() &&
                   WaitPrintTaskCount() == 0;
        },
        180000));
    const QMap<QString, int> printed = kit.PrintedNumbers();
    int counted = 0;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            const bool wasSent = sent[static_cast<size_t>(t)][static_cast<size_t>(i)];
            counted += wasSent ? 1 : 0;
            EXPECT_EQ(printed.value(ticketNumber(8 + t, i)), wasSent ? 1 : 0)
                << ticketNumber(8 + t, i).toStdString();
        }
    EXPECT_EQ(printed.size(), counted);
    kit.CloseProgram();
}

// The spool has room for a kitchen ticket but not for the note of its CUPS
// job: the ticket is not taken, the station hears so in its words, and
// after a kill of the program, with room again, it never prints; sent again
// it prints once.
TEST(DvPrintProgramTest, ATicketWhoseNoteFindsNoRoomIsNotTakenAndNeverPrintsTwice)
{
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root fills a disk";
    TKitchenQueue queue;
    ASSERT_TRUE(queue.Start(false));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    TDvPrintTestKit kit;
    TSmallDisk disk(kit.SpoolDir(), 1 << 20);
    ASSERT_TRUE(disk.IsMounted()) << disk.Error().toStdString();
    TStationPrintNews station;
    kit.StartProgram();

    const TtpReportData ticket = TDvPrintTestKit::Ticket(ticketNumber(10, 0));
    const qint64 taskBytes =
        TPrintTask::TaskBytes(ticket, TtpTemplateType::tplBackDining, TKitchenQueue::Printer())
            .size();
    ASSERT_TRUE(disk.LeaveRoom(TSmallDisk::Pages(taskBytes))) << disk.Error().toStdString();
    EXPECT_FALSE(SendPrintTask(ticket, TtpTemplateType::tplBackDining, TKitchenQueue::Printer()))
        << "taken without its note";
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Failed[0].contains(
        QStringLiteral("无法收下后厨总单[消费单%1]").arg(ticketNumber(10, 0))))
        << station.Failed[0].toStdString();
    EXPECT_TRUE(station.Failed[0].contains(QStringLiteral("磁盘空间不足")))
        << station.Failed[0].toStdString();
    EXPECT_TRUE(InCashiersWords(station.Failed[0])) << station.Failed[0].toStdString();
    EXPECT_EQ(taskFilesLeft(kit), 0);

    kit.KillProgram();
    ASSERT_TRUE(disk.Free());
    kit.StartProgram();
    EXPECT_EQ(WaitPrintTaskCount(), 0);
    ASSERT_TRUE(SendPrintTask(ticket, TtpTemplateType::tplBackDining, TKitchenQueue::Printer()));
    ASSERT_TRUE(waitQueueEmpty());
    const QStringList printed = cups.Printed(kitchen);
    ASSERT_EQ(printed.size(), 1) << cups.Log().right(3000).toStdString();
    EXPECT_TRUE(TDvPrintTestKit::PdfText(printed[0]).contains(ticketNumber(10, 0)));
    kit.CloseProgram();
}

// The print server is killed at random moments while orders come in, and
// started again: a ticket it printed before the print program learnt so,
// or took and lost unsaved, cannot be told from one it never printed. Each
// ticket prints once, or waits in doubt, said to the station with its
// table, bill and dishes and as the print server's restart (never as a
// server that keeps no record); every fault is said in the cashier's words.
// The print server saves its jobs only when it stops, so that nothing comes
// out twice by CUPS's own doing (a job it saved as waiting and printed
// before a crash it prints again, whoever sent it). The seed is printed;
// QM_CUPS_CRASH_SEED=<seed> replays it.
TEST(DvPrintProgramTest, CupsKilledAtRandomMomentsPrintsEachTicketOnceOrSaysItIsInDoubt)
{
    const quint32 seed = qEnvironmentVariableIsSet("QM_CUPS_CRASH_SEED")
                             ? qEnvironmentVariable("QM_CUPS_CRASH_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    SCOPED_TRACE(QStringLiteral("QM_CUPS_CRASH_SEED=%1 replays it").arg(seed).toStdString());
    QRandomGenerator random(seed);
    TKitchenQueue queue;
    ASSERT_TRUE(startSavingOnStop(queue));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    TDvPrintTestKit kit;
    TStationPrintNews station;
    kit.StartProgram();

    constexpr int count = 30;
    constexpr int crashes = 5;
    QSet<int> crashAfter;
    while (crashAfter.size() < crashes)
        crashAfter.insert(random.bounded(count));
    const auto ticketOf = [](int i) {
        TtpReportData ticket = TDvPrintTestKit::Ticket(ticketNumber(11, i));
        ticket.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A%1").arg(i));
        return ticket;
    };
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(
            SendPrintTask(ticketOf(i), TtpTemplateType::tplBackDining, TKitchenQueue::Printer()));
        // Pacing, which puts the crashes at other moments of a hand-over.
        QThread::msleep(random.bounded(250));
        if (crashAfter.contains(i)) {
            cups.Crash();
            QThread::msleep(random.bounded(1500));
            ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
        }
    }
    const auto doubts = [&] { return station.Failed.filter(QStringLiteral("打印程序无法确认")); };
    // Settled: what is left to print is exactly what is in doubt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitPrintTaskCount() == doubts().size(); }, 300000))
        << station.Failed.join('\n').toStdString();

    // The ticket numbers that came out, and how often.
    static const QRegularExpression numbered(QStringLiteral("NO-\\d+-\\d+"));
    QMap<QString, int> printed;
    for (const QString& file : cups.Printed(kitchen))
        for (auto it = numbered.globalMatch(TDvPrintTestKit::PdfText(file)); it.hasNext();)
            ++printed[it.next().captured()];
    int inDoubt = 0;
    for (int i = 0; i < count; ++i) {
        const QString number = ticketNumber(11, i);
        SCOPED_TRACE(number.toStdString());
        const QStringList said = doubts().filter(QStringLiteral("[消费单%1]").arg(number));
        const int times = printed.value(number);
        if (said.isEmpty()) {
            EXPECT_EQ(times, 1);
            continue;
        }
        ++inDoubt;
        EXPECT_LE(times, 1);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(
            QStringLiteral("（桌台：A%1，消费单号：%2，菜品：宫保鸡丁 2）").arg(i).arg(number)))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(TDvPrintSpool::RestartedText()) ||
                    said[0].endsWith(TDvPrintSpool::JobLostAgainText()))
            << said[0].toStdString();
    }
    for (const QString& told : std::as_const(station.Failed))
        EXPECT_TRUE(InCashiersWords(told)) << told.toStdString();
    std::cerr << "seed " << seed << ": " << inDoubt << " of " << count << " tickets in doubt after "
              << crashes << " crashes\n";
    kit.CloseProgram();
}

namespace {

// The lines of the one note of a CUPS job left in the spool.
QStringList onlyNote(const TDvPrintTestKit& kit)
{
    const QDir tasks(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")));
    const QStringList notes = tasks.entryList({QStringLiteral("*.job")}, QDir::Files);
    if (notes.size() != 1)
        return {};
    QFile note(tasks.filePath(notes[0]));
    return note.open(QIODevice::ReadOnly) ? QString::fromUtf8(note.readAll()).split('\n')
                                          : QStringList();
}

TtpReportData tableTicket(int i)
{
    TtpReportData ticket = TDvPrintTestKit::Ticket(ticketNumber(12, i));
    ticket.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A%1").arg(i));
    return ticket;
}

} // namespace

// The print server keeps the watch on its starts, and the numbering of what
// the watch saw, only as it last saved them: started cleanly, then crashed
// before it saved again, it numbers its next start as it did the one before.
// A ticket that start lost is said lost to the restart, never to a server
// that keeps no record of its jobs (this one keeps them).
TEST(DvPrintProgramTest, AStartNumberedAsTheOneBeforeIsStillARestart)
{
    TKitchenQueue queue;
    ASSERT_TRUE(startSavingOnStop(queue));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    TDvPrintTestKit kit;
    TStationPrintNews station;
    kit.StartProgram();
    const auto send = [](int i) {
        return SendPrintTask(tableTicket(i), TtpTemplateType::tplBackDining,
                             TKitchenQueue::Printer());
    };
    // Printed: the program watches the server's starts ...
    ASSERT_TRUE(send(0));
    ASSERT_TRUE(waitQueueEmpty());
    // ... and sees a clean restart, which saved the watch.
    cups.Stop();
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    ASSERT_TRUE(send(1));
    ASSERT_TRUE(waitQueueEmpty());
    // A ticket its printer cannot print, held when the server crashes.
    ASSERT_TRUE(cups.CutOff(kitchen));
    ASSERT_TRUE(send(2));
    const QString stalled = QStringLiteral("迟迟没有打印");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.Failed.filter(stalled).isEmpty(); }, 60000))
        << station.Failed.join('\n').toStdString();
    cups.Crash();
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();

    const auto doubts = [&] { return station.Failed.filter(QStringLiteral("打印程序无法确认")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doubts().isEmpty(); }, 60000))
        << station.Failed.join('\n').toStdString();
    ASSERT_EQ(doubts().size(), 1) << doubts().join('\n').toStdString();
    EXPECT_TRUE(doubts()[0].contains(QStringLiteral("[消费单%1]").arg(ticketNumber(12, 2))))
        << doubts()[0].toStdString();
    EXPECT_TRUE(doubts()[0].endsWith(TDvPrintSpool::RestartedText())) << doubts()[0].toStdString();
    EXPECT_EQ(onlyNote(kit).value(2), QStringLiteral("?"));
    EXPECT_EQ(cups.Printed(kitchen).size(), 2);
    kit.CloseProgram();
}

// With no room left in the spool, a ticket whose job a crash of the print
// server lost is said in doubt all the same, though neither its doubt nor
// that it was said can be written down. Both are once room is back: the
// program started again still asks about it rather than follow a job
// number the server may have given another ticket since, and does not say
// it twice.
TEST(DvPrintProgramTest, ADoubtWrittenWithoutRoomIsWrittenOnceRoomIsBack)
{
    if (!TSmallDisk::CanMount())
        GTEST_SKIP() << "only root fills a disk";
    TKitchenQueue queue;
    ASSERT_TRUE(startSavingOnStop(queue));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    TDvPrintTestKit kit;
    TSmallDisk disk(kit.SpoolDir(), 1 << 20);
    ASSERT_TRUE(disk.IsMounted()) << disk.Error().toStdString();
    TStationPrintNews station;
    kit.StartProgram();
    const auto send = [](int i) {
        return SendPrintTask(tableTicket(i), TtpTemplateType::tplBackDining,
                             TKitchenQueue::Printer());
    };

    ASSERT_TRUE(cups.CutOff(kitchen));
    ASSERT_TRUE(send(10));
    const QString stalled = QStringLiteral("迟迟没有打印");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.Failed.filter(stalled).isEmpty(); }, 60000))
        << station.Failed.join('\n').toStdString();
    const QString job = onlyNote(kit).value(2);
    ASSERT_GT(job.toInt(), 0) << job.toStdString();
    ASSERT_TRUE(disk.LeaveRoom(0)) << disk.Error().toStdString();
    cups.Crash();
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();

    const QString ticket = QStringLiteral("[消费单%1]").arg(ticketNumber(12, 10));
    const auto doubts = [&] {
        return station.Failed.filter(QStringLiteral("打印程序无法确认")).filter(ticket);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doubts().isEmpty(); }, 60000))
        << station.Failed.join('\n').toStdString();
    EXPECT_TRUE(doubts()[0].contains(
        QStringLiteral("（桌台：A10，消费单号：%1，菜品：宫保鸡丁 2）").arg(ticketNumber(12, 10))))
        << doubts()[0].toStdString();
    EXPECT_TRUE(doubts()[0].endsWith(TDvPrintSpool::RestartedText())) << doubts()[0].toStdString();
    // Not written for want of room.
    EXPECT_EQ(onlyNote(kit).value(2), job);

    ASSERT_TRUE(disk.Free()) << disk.Error().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return onlyNote(kit).value(2) == QStringLiteral("?"); }, 60000))
        << onlyNote(kit).join('|').toStdString();

    kit.KillProgram();
    ASSERT_TRUE(cups.Reconnect(kitchen));
    kit.StartProgram();
    // A ticket after it prints once the program has looked at what it has.
    ASSERT_TRUE(send(11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitPrintTaskCount() == 1; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(kitchen).size() == 1; }, 60000));
    EXPECT_EQ(doubts().size(), 1) << station.Failed.join('\n').toStdString();
    EXPECT_EQ(onlyNote(kit).value(2), QStringLiteral("?"));
    EXPECT_TRUE(
        TDvPrintTestKit::PdfText(cups.Printed(kitchen).value(0)).contains(ticketNumber(12, 11)));
    kit.CloseProgram();
}

namespace {

// The print program's wall clock, set by the test as somebody sets a till's
// clock (libfaketime, which the system's monotonic clock is left to): an
// offset in seconds from the real time, read again at every call.
class TSetWallClock {
public:
    TSetWallClock() { Set(0); }
    // The environment that puts the program on this clock; empty when
    // libfaketime is not installed.
    QStringList Environment() const
    {
        const QStringList found =
            QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*")}, QDir::Dirs);
        for (const QString& arch : found) {
            const QString lib = QStringLiteral("/usr/lib/%1/faketime/libfaketimeMT.so.1").arg(arch);
            if (QFileInfo::exists(lib))
                return {QStringLiteral("LD_PRELOAD=") + lib,
                        QStringLiteral("FAKETIME_TIMESTAMP_FILE=") + m_file,
                        QStringLiteral("FAKETIME_NO_CACHE=1"),
                        QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1")};
        }
        return {};
    }
    void Set(qint64 offsetSecs)
    {
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((offsetSecs < 0 ? QByteArray() : QByteArray("+")) +
                   QByteArray::number(offsetSecs) + '\n');
    }

private:
    QTemporaryDir m_dir;
    const QString m_file = m_dir.filePath(QStringLiteral("faketime"));
};

} // namespace

// The print program's wall clock is set back an hour, then on two (its
// steady clock runs on, as when the staff set a till's clock or it syncs
// after a start without a network): its waits go on as before. A ticket a
// refusing queue kept prints as soon as the queue takes jobs again; one a
// stopped queue held is said printed as soon as CUPS printed it; one sent
// after the steps prints and nothing is said of it. Each prints once.
TEST(DvPrintProgramTest, AWallClockSetBackOrOnHoldsNoTicketAndSaysEachRight)
{
    TSetWallClock wall;
    const QStringList environment = wall.Environment();
    ASSERT_FALSE(environment.isEmpty()) << "libfaketime (the faketime package) is not installed";
    TKitchenQueue queue;
    ASSERT_TRUE(queue.Start(false));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.Reject(kitchen, QStringLiteral("纸卷用完"))) << cups.Error().toStdString();
    TDvPrintTestKit kit;
    TStationPrintNews station;
    kit.StartProgram(environment);
    const auto send = [](int i) {
        return SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(13, i)),
                             TtpTemplateType::tplBackDining, TKitchenQueue::Printer());
    };
    const auto printedOf = [&] {
        QMap<QString, int> printed;
        static const QRegularExpression numbered(QStringLiteral("NO-\\d+-\\d+"));
        for (const QString& file : cups.Printed(kitchen))
            for (auto it = numbered.globalMatch(TDvPrintTestKit::PdfText(file)); it.hasNext();)
                ++printed[it.next().captured()];
        return printed;
    };

    // Refused, and tried again every few seconds.
    ASSERT_TRUE(send(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 1; }, 60000));
    EXPECT_TRUE(station.Failed[0].contains(QStringLiteral("不接受打印作业")))
        << station.Failed[0].toStdString();
    wall.Set(-3600);
    ASSERT_TRUE(cups.Accept(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitPrintTaskCount() == 0; }, 60000))
        << "the ticket waits for the hour the clock went back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 1; }, 60000));

    // Held by a stopped queue while the clock goes on two hours.
    ASSERT_TRUE(cups.Disable(kitchen, QStringLiteral("卡纸了"))) << cups.Error().toStdString();
    ASSERT_TRUE(send(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == 2; }, 60000));
    EXPECT_TRUE(station.Failed[1].endsWith(TfmTemplatePrinter::HeldText(kitchen, "卡纸了")))
        << station.Failed[1].toStdString();
    wall.Set(3600);
    ASSERT_TRUE(cups.Enable(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Printed.size() == 2; }, 60000))
        << "a ticket CUPS printed is not said printed";
    EXPECT_TRUE(station.Printed[1].contains(ticketNumber(13, 1)))
        << station.Printed[1].toStdString();

    // Set back again while a ticket goes: it prints, and nothing is said.
    wall.Set(-7200);
    ASSERT_TRUE(send(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitPrintTaskCount() == 0; }, 60000));
    const QMap<QString, int> printed = printedOf();
    EXPECT_EQ(printed.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(printed.value(ticketNumber(13, i)), 1) << ticketNumber(13, i).toStdString();
    EXPECT_EQ(station.Failed.size(), 2) << station.Failed.join('\n').toStdString();
    EXPECT_EQ(station.Printed.size(), 2) << station.Printed.join('\n').toStdString();
    kit.CloseProgram();
}

// Tickets a stopped queue held when the print program was killed and then
// the print server crashed, losing the stop and the jobs it had not saved:
// each ticket's note kept what held its job, so the program started again
// knows they cannot have printed. Each is printed again, the cashier told
// that the kitchen may get it twice, and none is put to the operator as a
// ticket that may have printed.
TEST(DvPrintProgramTest, TicketsAStoppedQueueHeldWhenCupsCrashedPrintAgainNotInDoubt)
{
    TKitchenQueue queue;
    ASSERT_TRUE(startSavingOnStop(queue));
    TPrivateCupsServer& cups = queue.Cups;
    const QString kitchen = TKitchenQueue::Name();
    ASSERT_TRUE(cups.Disable(kitchen, QStringLiteral("卡纸了"))) << cups.Error().toStdString();
    TDvPrintTestKit kit;
    TStationPrintNews station;
    kit.StartProgram();
    constexpr int count = 3;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(SendPrintTask(TDvPrintTestKit::Ticket(ticketNumber(14, i)),
                                  TtpTemplateType::tplBackDining, TKitchenQueue::Printer()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Failed.size() == count; }, 60000));
    // What holds each job is in its note.
    const QDir tasks(QDir(kit.SpoolDir()).filePath(QStringLiteral("Tasks")));
    const auto heldNotes = [&] {
        int held = 0;
        for (const QString& name : tasks.entryList({QStringLiteral("*.job")}, QDir::Files)) {
            QFile note(tasks.filePath(name));
            const QStringList lines = note.open(QIODevice::ReadOnly)
                                          ? QString::fromUtf8(note.readAll()).split('\n')
                                          : QStringList();
            held += lines.value(2).toInt() > 0 && !lines.value(3).isEmpty() ? 1 : 0;
        }
        return held;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldNotes() == count; }, 60000));

    kit.KillProgram();
    cups.Crash();
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    EXPECT_TRUE(cups.ActiveJobs(kitchen).isEmpty()) << "the crash lost the jobs";
    // Whether the stop was saved or not, the printer is mended.
    ASSERT_TRUE(cups.Enable(kitchen)) << cups.Error().toStdString();
    kit.StartProgram();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return WaitPrintTaskCount() == 0 && cups.Printed(kitchen).size() == count; }, 60000))
        << station.Failed.join('\n').toStdString();
    QStringList texts;
    for (const QString& file : cups.Printed(kitchen))
        texts << TDvPrintTestKit::PdfText(file).simplified();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(texts.filter(ticketNumber(14, i)).size(), 1) << ticketNumber(14, i).toStdString();
    EXPECT_TRUE(station.Failed.filter(QStringLiteral("打印程序无法确认")).isEmpty())
        << station.Failed.join('\n').toStdString();
    for (int i = 0; i < count; ++i) {
        const QStringList of = station.Failed.filter(ticketNumber(14, i));
        EXPECT_EQ(of.filter(TDvPrintSpool::JobLostText()).size(), 1)
            << station.Failed.join('\n').toStdString();
    }
    kit.CloseProgram();
}

// A print server that crashes leaves the backend of the job it was printing
// running, as a real crash does (here one that retries a printer it cannot
// reach). When the test's print server goes, every process it started goes
// with it, that backend included.
TEST(DvPrintProgramTest, ThePrivatePrintServerLeavesNoProcessBehind)
{
    QList<qint64> started;
    {
        TKitchenQueue queue;
        ASSERT_TRUE(queue.Start(false));
        TPrivateCupsServer& cups = queue.Cups;
        const QString kitchen = TKitchenQueue::Name();
        ASSERT_TRUE(cups.CutOff(kitchen)) << cups.Error().toStdString();
        QTemporaryDir dir;
        QFile document(dir.filePath(QStringLiteral("ticket.txt")));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write("ticket\n");
        document.close();
        QProcess lp;
        lp.start(QStringLiteral("lp"), {QStringLiteral("-h"), cups.Socket(), QStringLiteral("-d"),
                                        kitchen, document.fileName()});
        ASSERT_TRUE(lp.waitForFinished(60000));
        ASSERT_EQ(lp.exitCode(), 0) << lp.readAllStandardError().toStdString();
        // cupsd and the backend that tries the printer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Processes().size() >= 2; }, 60000));
        cups.Crash();
        ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
        started = cups.Processes();
        EXPECT_GE(started.size(), 2) << "the new cupsd, and the backend the crash left";
    }
    for (qint64 pid : std::as_const(started)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const bool running = stat.open(QIODevice::ReadOnly) &&
                             !stat.readAll().split(')').value(1).trimmed().startsWith('Z');
        EXPECT_FALSE(running) << pid;
    }
}
