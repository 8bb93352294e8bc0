/*
 * Runs the DvPrint program as a child process for tests, gives it templates to print with, builds
 * ticket data, and reads the resulting PDFs back as text. The constructor writes the templates, so
 * they exist before StartProgram passes their folder on the command line. A test then ends the
 * program with CloseProgram for an orderly exit or KillProgram for an abrupt one, and
 * PrintedNumbers counts what reached the PDF folder. TKitchenQueue starts a CUPS queue, optionally
 * stopped.
 */
#include "DvPrintTestKit.h"

#include "PrivateProgramTree.h"
#include "qmPrintTaskClient.h"
#include "qmXlsxFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

TDvPrintTestKit::TDvPrintTestKit()
{
    writeTemplates();
}

TDvPrintTestKit::~TDvPrintTestKit()
{
    // The pointer is null in a test that never called StartProgram.
    if (m_program && m_program->state() != QProcess::NotRunning)
        KillProgram();
}

QString TDvPrintTestKit::ProgramFile()
{
    return TestProgram(QStringLiteral("DvPrint"));
}

QStringList TDvPrintTestKit::ProgramArguments() const
{
    return {QStringLiteral("-spool"), SpoolDir(), QStringLiteral("-templates"), TemplateDir()};
}

void TDvPrintTestKit::writeTemplates() const
{
    // A small ticket: the shop, the ticket number, one line per dish.
    TqmSheet sheet;
    sheet.SetColumnWidth(0, 160);
    sheet.SetColumnWidth(1, 90);
    // The names in braces and the RowName must match the cells and row set that Ticket() adds, so
    // change both together.
    sheet.SetText(0, 0, QStringLiteral("{店名}"));
    sheet.SetText(1, 0, QStringLiteral("单号"));
    sheet.SetText(1, 1, QStringLiteral("{消费单号}"));
    sheet.SetText(2, 0, QStringLiteral("{菜品#CellType=行#RowName=菜品行}"));
    sheet.SetText(2, 1, QStringLiteral("{数量#CellType=行#RowName=菜品行}"));
    sheet.SetText(3, 1, QStringLiteral("{#结束}"));
    // A set, so that type and width pairs sharing a file name save it once.
    QSet<QString> names;
    for (int type = 0; type < TemplateTypeCount; ++type)
        for (int width : {0, 76, 80})
            names.insert(PrintTemplateFileName(static_cast<TtpTemplateType>(type), width));
    for (const QString& name : names)
        TqmXlsxFile::Save(sheet, m_templates.filePath(name));
}

TtpReportData TDvPrintTestKit::Ticket(const QString& number)
{
    TtpReportData data;
    data.PrintTitle = QStringLiteral("消费单") + number;
    data.AddStaticCell(QStringLiteral("店名"), QStringLiteral("测试餐厅"));
    data.AddStaticCell(QStringLiteral("消费单号"), number);
    TtpRowSetData& dishes = data.AddRowSet(QStringLiteral("菜品行"));
    TtpRowData& row = dishes.AddRow();
    row.AddCell(QStringLiteral("菜品"), QStringLiteral("宫保鸡丁"));
    row.AddCell(QStringLiteral("数量"), QStringLiteral("2"));
    return data;
}

TtpPrinterInfo TDvPrintTestKit::PdfPrinter(int width, int copies)
{
    TtpPrinterInfo printer;
    printer.PrintWidth = width;
    printer.Printer = QStringLiteral("PDF:前台");
    printer.PrintNumber = copies;
    return printer;
}

void TDvPrintTestKit::StartProgram(const QStringList& environment)
{
    m_program = std::make_unique<QProcess>();
    m_program->setProcessChannelMode(QProcess::ForwardedChannels);
    // setEnvironment replaces the whole environment, so the system's variables go in first.
    if (!environment.isEmpty())
        m_program->setEnvironment(QProcess::systemEnvironment() + environment);
    QStringList arguments{QStringLiteral("-silent")};
    arguments += ProgramArguments();
    m_program->start(ProgramFile(), arguments);
    // A failed ASSERT returns from this method only; the calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_TRUE(m_program->waitForStarted(30000)) << m_program->errorString().toStdString();
    // A loaded machine may be slow to start a program; the wait is generous.
    ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000))
        << "DvPrint did not open its task window";
}

void TDvPrintTestKit::KillProgram()
{
    // kill() gives the program no chance to clean up; the wait lets it be gone before a restart.
    m_program->kill();
    m_program->waitForFinished(30000);
}

void TDvPrintTestKit::CloseProgram()
{
    ClosePrintProcess();
    EXPECT_TRUE(m_program->waitForFinished(60000));
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program->exitCode(), 0);
}

void TDvPrintTestKit::BlockPdfFolder()
{
    // A plain file takes the folder's path, so no folder can be created there. Opening fails if
    // the folder already exists.
    QFile file(PdfDir());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

void TDvPrintTestKit::UnblockPdfFolder()
{
    ASSERT_TRUE(QFile::remove(PdfDir()));
}

QString TDvPrintTestKit::PdfText(const QString& file)
{
    QProcess p;
    // The "-" sends the text to standard output, where it is read below.
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000)) << file.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Counts each ticket number over all PDFs, so 2 means it was printed twice. Texts "NO-1-2" and
// then "NO-1-1 NO-1-2" give counts of 1 for NO-1-1 and 2 for NO-1-2; order, if given, gets all
// three in file name order, repeats included.
QMap<QString, int> TDvPrintTestKit::PrintedNumbers(QStringList* order) const
{
    static const QRegularExpression number(QStringLiteral("NO-\\d+-\\d+"));
    QMap<QString, int> printed;
    const QStringList files =
        QDir(PdfDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString text = PdfText(QDir(PdfDir()).filePath(file));
        EXPECT_TRUE(text.contains(QStringLiteral("宫保鸡丁"))) << file.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("测试餐厅"))) << file.toStdString();
        auto it = number.globalMatch(text);
        while (it.hasNext()) {
            const QString found = it.next().captured();
            ++printed[found];
            if (order)
                order->append(found);
        }
    }
    return printed;
}

TtpPrinterInfo TKitchenQueue::Printer()
{
    TtpPrinterInfo printer;
    printer.PrintWidth = 80;
    printer.Printer = Name();
    return printer;
}

::testing::AssertionResult TKitchenQueue::Start(bool stopped)
{
    // Disable runs only when stopped is set and StartWith has succeeded.
    if (!Cups.StartWith({Name()}) || (stopped && !Cups.Disable(Name(), QStringLiteral("缺纸"))))
        return ::testing::AssertionFailure() << Cups.Error().toStdString();
    return ::testing::AssertionSuccess();
}
