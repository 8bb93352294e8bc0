#pragma once
// Talking to the print program DvPrint, which queues the stations' print
// tasks and prints them. The program is found by its task window and its main
// window, which here are local sockets of this user and installation
// (TqmLocalChannel); the messages keep the numbers and answers the stations
// rely on. These routines may be called from any thread; each call waits
// until the print program has answered (or a while, see SendPrintTask).
#include "qmPrintTask.h"

#include <QString>
#include <QStringList>

// The windows of the print program: the task window (its class and title)
// and the main window.
inline const QString PrintTaskWindowName = QStringLiteral("DSiUtilWindow.dvprinttaskquinbar");
inline const QString PrintMainWindowName = QStringLiteral("Tfmqorvanprintmain");
// The windows whose presence says that the main program or the server runs.
inline const QString DorvelMainWindowName = QStringLiteral("TfmMain");
inline const QString WirelessConsoleWindowName = QStringLiteral("TfmQorvanServerConsole");

// The messages of the print program and their answers.
constexpr quint32 WM_CLOSE = 16;    // the task window: end the program; 1
constexpr quint32 WM_COPYDATA = 74; // the task window: a task's bytes; 1 when taken
constexpr quint32 WM_USER = 1024;
constexpr quint32 WM_PRINTTASKCOUNT = WM_USER + 102; // the tasks still queued
constexpr quint32 WM_PRINTTEST = WM_USER + 104;      // 100 when alive
constexpr quint32 WM_PRINTSHOWMAIN = WM_USER + 106;  // the main window: show yourself
// From the print program to the main program's window: a ticket could not be
// printed; the data is the UTF-8 text for the cashier. 1 when heard.
constexpr quint32 WM_PRINTFAILED = WM_USER + 108;
// ... and a ticket it had said so of has printed after all. 1 when heard.
constexpr quint32 WM_PRINTDONE = WM_USER + 110;
// To the task window: the printer named first (a UTF-8 line) was set to the
// second; the tasks waiting for the first, not yet taken by CUPS, follow.
// The answer is how many did.
constexpr quint32 WM_PRINTREDIRECT = WM_USER + 112;
// To the task window: a task offered under a claim. The data is the claim's
// name (PrintClaimNameSize letters and digits) and then the task's bytes.
// The sender makes the claim file before it sends; the print program takes
// the task only by taking the claim (renaming it, TakePrintClaim), and
// answers 1 once the task is on disk. A sender that stops waiting withdraws
// the task by removing the claim file: of the two renames exactly one
// succeeds, so a task is either taken and counted by its sender or never
// printed, whenever the answer arrives.
constexpr quint32 WM_PRINTTASKOFFER = WM_USER + 114;
// To the task window: "the bill's number\nthe dish's name"; the answer is how
// many kitchen tickets of that bill naming that dish the print program still
// holds unprinted, by what they wait for (TqmWaitingTickets::Packed).
constexpr quint32 WM_PRINTWAITINGDISH = WM_USER + 116;

// Unprinted kitchen tickets by what they wait for.
struct TqmWaitingTickets {
    // Their printer: they print by themselves once it can.
    int Printer = 0;
    // Somebody to release them in CUPS (a hold of job-hold-until).
    int Release = 0;
    // The operator: in doubt whether they printed, they print only when
    // "重试打印" in the print program sends them again.
    int Operator = 0;

    bool Any() const { return Printer + Release + Operator > 0; }
    // One answer of the task window: a byte for each, the printer's lowest,
    // so that a station of an earlier version reads the count it knew.
    qint32 Packed() const;
    static TqmWaitingTickets Unpacked(qint32 answer);
};
constexpr qint32 PrintTestAnswer = 100;

// The claims of offered tasks: files in this installation's runtime folder.
constexpr int PrintClaimNameSize = 32;
QString PrintClaimDir();
// Whether the bytes are a claim's name as the senders make them.
bool IsPrintClaimName(const QByteArray& name);
// The claim file of a name while its sender waits, and once the print
// program took it.
QString PrintClaimFile(const QString& name);
QString PrintTakenClaimFile(const QString& name);
// The print program's side: takes the claim; false when the sender
// withdrew it (or it never existed).
bool TakePrintClaim(const QString& name);

// Delivers one task. True only when the print program has taken it: it then
// keeps the task until it is printed. False when no print program runs (at
// once, nothing queued, nothing retried), when it refuses the task, when the
// task cannot be written (a printer name over 127 characters) or when the
// print program did not answer in time: the task is then withdrawn and never
// printed, however late the print program reads it. A caller must not count
// a ticket as printed on false. After a print program failed to answer, the
// next task is offered only once it answers at all, which is asked briefly:
// a stalled print program costs the station one full wait, not one per
// ticket.
[[nodiscard]] bool SendPrintTask(const TtpReportData& data, TtpTemplateType templateType,
                                 const TtpPrinterInfo& printer);
// The kitchen tickets of the bill naming the dish the print program of this
// installation still holds unprinted (failed, waiting in CUPS, in doubt);
// none without a print program.
TqmWaitingTickets WaitingKitchenTickets(const QString& docNo, const QString& dish);

// Starts the print program hidden ("-silent"), without waiting for it; false
// when the program cannot be started at all.
bool StartPrintProcess();
// Makes sure the print program runs: true when its task window is there, else
// starts it and waits for the window to appear.
bool NeedPrintProcess();
// What the cashier is told when NeedPrintProcess could not bring the print
// program up, so nothing is printed.
inline QString NoPrintProgramMessage()
{
    return QStringLiteral("后台打印程序(DvPrint)没有运行，不能完成打印！");
}
// Asks the print program to end. It stops taking tasks at once and ends after
// the ticket it is printing; its queued tasks stay on disk for its next start.
void ClosePrintProcess();
// The print program serves the main program and the server of one machine
// alike: whichever of them ends last ends it.
void TryClosePrintProcessOfDorvel();
void TryClosePrintProcessOfWireless();
// The same, whoever ends last and however (a signal, both at once, a
// crash): the main program and the server each hold a shared lock of this
// installation while they run (from the start of main), and the print
// program ends once it saw one held and none is left. The kernel lets go
// of a process's lock when it ends, so no end is missed.
void HoldPrintProgramUse();
// Whether a process of this installation holds it now.
bool PrintProgramHasUsers();
// The tasks still queued; 0 without a print program.
int WaitPrintTaskCount();
// True when the print program's task window is there.
bool IsRunPrintProcess();
// True when the task window is there and answers the test with 100.
bool TestPrintProcess();
// Asks the print program to show its main window; false without one, or
// when it did not answer within 15 s (it may still show the window later).
// A window of the caller's given as owner (its native id) keeps the print
// program's window above it, as a dialog of its own would stand. The print
// program's main window is there whenever its task window is.
bool OpenPrintMainWindow(quintptr owner = 0);
// A printer setting changed from one printer to another: the tickets the
// print program of this machine still holds for the old printer (one that
// failed, a name that does not exist) follow to the new one. How many did;
// 0 without a print program.
int RedirectPrintTasks(const QString& fromPrinter, const QString& toPrinter);

// The program StartPrintProcess starts and the arguments it adds after
// "-silent"; an empty program restores DvPrint beside the running program.
// Tests point the print program at folders of their own with it.
void SetPrintProgram(const QString& program, const QStringList& extraArguments = {});
// Test set-up: how long a station waits for the print program to take a
// task; 0 restores the usual wait.
void SetPrintTaskAnswerWait(int milliseconds);
