#pragma once
// What the print program's tests share: a private runtime folder (so the
// program's sockets and lock belong to the test alone), spool and template
// folders, a ticket template written as a real .xlsx file, the program run as
// a real child process, and the text of the PDF files it prints.
#include "LocalPrograms.h"
#include "PrivateCupsServer.h"
#include "qmPrintTask.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TDvPrintTestKit {
public:
    TDvPrintTestKit();
    ~TDvPrintTestKit();

    QString SpoolDir() const { return m_spool.path(); }
    QString TemplateDir() const { return m_templates.path(); }
    QString PdfDir() const { return m_spool.filePath(QStringLiteral("Pdf")); }
    // The arguments that point the program at this kit's folders.
    QStringList ProgramArguments() const;
    static QString ProgramFile();

    // A ticket whose number is the static cell "消费单号".
    static TtpReportData Ticket(const QString& number);
    static TtpPrinterInfo PdfPrinter(int width = 80, int copies = 1);

    // Starts DvPrint -silent and waits for its task window; environment:
    // variables of its own ("NAME=value").
    void StartProgram(const QStringList& environment = {});
    void KillProgram();
    // Asks the program to end and waits for it.
    void CloseProgram();
    QProcess* Program() { return m_program.get(); }

    // A file where the PDF folder should be, so every PDF target fails.
    void BlockPdfFolder();
    void UnblockPdfFolder();

    // The ticket numbers printed, and how often, read from the PDF files'
    // text; PDF file names in spool order with their numbers in Order.
    QMap<QString, int> PrintedNumbers(QStringList* order = nullptr) const;
    // The text of a PDF file (pdftotext).
    static QString PdfText(const QString& file);

private:
    void writeTemplates() const;

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_spool;
    QTemporaryDir m_templates;
    std::unique_ptr<QProcess> m_program;
};

// A CUPS print server of the test's own with the kitchen's queue, and the
// printer of that queue as a ticket names it (80 mm).
struct TKitchenQueue {
    static QString Name() { return QStringLiteral("厨房打印机"); }
    static TtpPrinterInfo Printer();
    // Starts the server; the queue stopped for want of paper ("缺纸") when
    // asked, as CUPS stops a queue whose printer failed.
    ::testing::AssertionResult Start(bool stopped);

    TPrivateCupsServer Cups;
};
