#include "qmTemplatePrinter.h"

#include "qmAppPaths.h"
#include "qmCupsQueue.h"
#include "qmException.h"
#include "qmSheetPainter.h"
#include "qmSheetPrinter.h"
#include "qmWindows.h"
#include "qmXlsxFile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QThread>
#include <cmath>

namespace {

// Margins are the printer's smallest ones plus a little, so nothing falls
// into the part of the paper the printer cannot reach.
constexpr double MarginExtraMm = 0.1;
constexpr double MmPerInch = 25.4;
constexpr double UmPerInch = 25400;
// A sheet pixel is 1/96 inch.
constexpr double SheetDpi = 96;

// One print at a time in the process: the printers and the preview are
// shared by every thread.
QMutex& printLock()
{
    static QMutex lock;
    return lock;
}

TfmTemplatePrinter::TMessageHook& messageHook()
{
    static TfmTemplatePrinter::TMessageHook hook;
    return hook;
}

TfmTemplatePrinter::TPreviewHook& previewHook()
{
    static TfmTemplatePrinter::TPreviewHook hook;
    return hook;
}

bool onWindowThread()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void showMessage(const QString& text)
{
    if (messageHook()) {
        messageHook()(text);
        return;
    }
    // Over the window the print was asked from, as every message is.
    auto show = [text] { TqmWindows::GetWindows().ShowMessage(text); };
    if (onWindowThread())
        show();
    else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        // A print from a worker thread must not wait for the user.
        QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
    else
        qWarning("%s", qUtf8Printable(text));
}

// How a named printer that is not installed is taken.
enum class TMissingPrinter { UseDefault, Refuse };

// The installed printer of that name; with no name the default printer.
QPrinterInfo choosePrinter(const QString& name, TMissingPrinter missing)
{
    const QString wanted = name.trimmed();
    if (!wanted.isEmpty()) {
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
            if (info.printerName() == wanted)
                return info;
        if (missing == TMissingPrinter::Refuse)
            return {};
    }
    return QPrinterInfo::defaultPrinter();
}

// The paper a ticket prints on: its width, and margins that are the
// printer's smallest ones plus a little.
struct TPaper {
    double WidthMm = 0;
    QMarginsF Margins;
};

// The paper of an installed printer, as Qt reads it from the printer's
// description. A queue Qt does not describe gets no margins and, unless the
// ticket names its width, A4's width.
TPaper printerPaper(QPrinter& printer, const QString& name, int printWidth)
{
    TPaper paper;
    paper.WidthMm = printWidth;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    if (printer.printerName() != name) {
        if (paper.WidthMm <= 0)
            paper.WidthMm = PaperWidthA4;
        return paper;
    }
    QPageLayout own = printer.pageLayout();
    own.setUnits(QPageLayout::Millimeter);
    if (paper.WidthMm <= 0)
        paper.WidthMm = own.fullRect().width();
    paper.Margins = own.minimumMargins();
    paper.Margins += QMarginsF(MarginExtraMm, MarginExtraMm, MarginExtraMm, MarginExtraMm);
    return paper;
}

// Lays the printer's page out for one filled template: as wide as the
// paper and as tall as the content. The paper's size in mm goes to size.
QString layOut(QPrinter& printer, const TtpFilledTemplate& filled, const TPaper& paper,
               const QString& title, TtpFilledTemplate::Layout& layout, double& printableWidth,
               QSizeF* size = nullptr)
{
    printer.setDocName(title);
    const double dpi = printer.resolution();
    const double printableMm = paper.WidthMm - paper.Margins.left() - paper.Margins.right();
    layout = filled.LayoutFor(printableMm, dpi);
    printableWidth = printableMm / MmPerInch * dpi;
    const QSizeF um = TfmTemplatePrinter::GetPaperSizeUm(filled, paper.WidthMm, paper.Margins, dpi);
    if (size)
        *size = um / 1000;
    const QPageLayout page(
        QPageSize(um / 1000, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, paper.Margins, QPageLayout::Millimeter);
    if (!printer.setPageLayout(page))
        return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印机不接受纸张大小 %1 x %2 mm")
                                                      .arg(um.width() / 1000)
                                                      .arg(um.height() / 1000));
    return {};
}

// Every copy on a page of its own.
QString paintCopies(QPrinter& printer, const TtpFilledTemplate& filled,
                    const TtpFilledTemplate::Layout& layout, double printableWidth, int copies)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return TfmTemplatePrinter::SpoolerErrorText();
    for (int copy = 0; copy < qMax(1, copies); ++copy) {
        if (copy > 0 && !printer.newPage()) {
            painter.end();
            return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印机无法开始新的一页"));
        }
        filled.Paint(painter, layout, printableWidth);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印机未能完成打印"));
    return {};
}

// Prints the filled template into a PDF file on the given paper.
QString printToPdf(const TtpFilledTemplate& filled, const TtpReportData& data,
                   const TtpPrinterInfo& printerInfo, const TPaper& paper, const QString& pdfFile,
                   QSizeF* size = nullptr)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFile);
    TtpFilledTemplate::Layout layout;
    double printableWidth = 0;
    const QString error =
        layOut(printer, filled, paper, data.PrintTitle, layout, printableWidth, size);
    if (!error.isEmpty())
        return error;
    return paintCopies(printer, filled, layout, printableWidth, printerInfo.PrintNumber);
}

// Prints the filled template on a CUPS queue: the ticket is drawn into a PDF
// file on the queue's paper, and the file handed to CUPS through libcups, so
// that CUPS's answer is read. Printed means CUPS took the job.
QString printToQueue(const TtpFilledTemplate& filled, const TtpReportData& data,
                     const TtpPrinterInfo& printerInfo, TMissingPrinter missing,
                     const QString& jobName, TtpQueueJob& job)
{
    TqmCupsConnection cups;
    const auto failed = [&] {
        job.QueueFailure = TqmCupsConnection::IsQueueFailure(cups.Failure());
        return cups.ErrorText();
    };
    QString queue = printerInfo.Printer.trimmed();
    // No printer set, and none to fall back on: the setting is what is
    // missing, whatever the print server's state.
    if (queue.isEmpty() && !cups.IsOpen()) {
        job.QueueFailure = true;
        return TfmTemplatePrinter::NoPrinterText(queue);
    }
    if (!cups.IsOpen())
        return failed();
    if (queue.isEmpty() || (missing == TMissingPrinter::UseDefault && !cups.Queue(queue) &&
                            cups.Failure() == TqmCupsFailure::NoQueue)) {
        const QString fallback = cups.DefaultQueue();
        if (fallback.isEmpty()) {
            job.QueueFailure = true;
            return TfmTemplatePrinter::NoPrinterText(queue);
        }
        queue = fallback;
    }
    job.Queue = queue;
    // A first look: a queue that is gone or refuses jobs costs no drawing.
    const auto state = cups.Queue(queue);
    if (!state)
        return failed();
    if (!state->Accepting) {
        job.QueueFailure = true;
        return TfmTemplatePrinter::NotAcceptingText(queue, state->Reason);
    }

    QPrinter native(QPrinter::HighResolution);
    const TPaper paper = printerPaper(native, queue, printerInfo.PrintWidth);
    QTemporaryFile pdf(QDir(QDir::tempPath()).filePath(QStringLiteral("ticket-XXXXXX.pdf")));
    if (!pdf.open())
        return TfmTemplatePrinter::PrintErrorText(QStringLiteral("无法建立临时文件：") +
                                                  pdf.errorString());
    pdf.close();
    QSizeF size;
    const QString error = printToPdf(filled, data, printerInfo, paper, pdf.fileName(), &size);
    if (!error.isEmpty())
        return error;
    const TqmCupsConnection::TTaking taking = [&](int number) {
        return job.Taking ? job.Taking(queue, number) : QString();
    };
    const TqmCupsHandOver handOver =
        cups.PrintPdf(queue, jobName.isEmpty() ? CupsJobName(data.PrintTitle) : jobName,
                      pdf.fileName(), size.width(), size.height(), taking);
    job.Job = handOver.Job;
    job.Unsure = handOver.Unsure;
    if (job.Job <= 0 || job.Unsure)
        return failed();
    // Taken; a stopped queue holds it until the printer is back, a hold
    // until somebody releases it.
    if (const auto now = cups.Queue(queue); now && now->Stopped) {
        job.Held = true;
        job.HeldReason = now->Reason;
    } else if (const auto taken = cups.Job(job.Job);
               taken && taken->State == TqmCupsJobState::Held && !taken->Retrying) {
        job.HeldUntilReleased = true;
        job.HeldReason = taken->Reason;
    }
    return {};
}

QString printFilled(const TtpFilledTemplate& filled, const TtpReportData& data,
                    const TtpPrinterInfo& printerInfo, const QString& pdfFile,
                    TMissingPrinter missing, bool isPreview, const QString& jobName = {},
                    TtpQueueJob* job = nullptr)
{
    try {
        if (!pdfFile.isEmpty() && !isPreview) {
            TPaper paper;
            paper.WidthMm = printerInfo.PrintWidth > 0 ? printerInfo.PrintWidth : PaperWidthA4;
            return printToPdf(filled, data, printerInfo, paper, pdfFile);
        }
        if (!isPreview) {
            TtpQueueJob own;
            return printToQueue(filled, data, printerInfo, missing, jobName, job ? *job : own);
        }

        if (!onWindowThread())
            return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印预览只能在窗口中打开"));
        QPrinter printer(QPrinter::HighResolution);
        TPaper paper;
        if (!pdfFile.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
            paper.WidthMm = printerInfo.PrintWidth > 0 ? printerInfo.PrintWidth : PaperWidthA4;
        } else {
            const QPrinterInfo info = choosePrinter(printerInfo.Printer, missing);
            if (info.isNull())
                return TfmTemplatePrinter::NoPrinterText(printerInfo.Printer);
            paper = printerPaper(printer, info.printerName(), printerInfo.PrintWidth);
        }
        TtpFilledTemplate::Layout layout;
        double printableWidth = 0;
        const QString error =
            layOut(printer, filled, paper, data.PrintTitle, layout, printableWidth);
        if (!error.isEmpty())
            return error;
        QPrintPreviewDialog dialog(&printer, TqmWindows::GetWindows().DialogOwner());
        dialog.setWindowTitle(data.PrintTitle);
        FitPrintPreview(dialog);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&](QPrinter* target) {
                             // The dialog prints through the same printer.
                             paintCopies(*target, filled, layout, printableWidth, 1);
                         });
        if (previewHook())
            previewHook()(&dialog);
        dialog.exec();
        return {};
    } catch (const TqmException& e) {
        return TfmTemplatePrinter::PrintErrorText(e.message());
    } catch (const std::exception& e) {
        return TfmTemplatePrinter::PrintErrorText(QString::fromUtf8(e.what()));
    }
}

// A new file of the PDF target in dir, named after the moment it is
// printed and the target's label.
QString pdfTargetFile(const QDir& dir, const QString& label)
{
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    QString file = dir.filePath(stamp + QLatin1Char('_') + label + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = dir.filePath(stamp + QLatin1Char('-') + QString::number(n) + QLatin1Char('_') +
                            label + QStringLiteral(".pdf"));
    return file;
}

} // namespace

// ---------------------------------------------------------------------------

TtpFilledTemplate::TtpFilledTemplate(const QString& templateFile, const TtpReportData& data)
    : m_sheet(TqmXlsxFile::Load(templateFile))
{
    TtpTemplateReport report;
    const bool marked = report.ParserTemplate(&m_sheet);
    report.OutputStuffer(data);
    if (marked) {
        m_lastRow = report.LastRow;
        m_lastCol = report.LastCol;
    } else {
        m_lastRow = m_sheet.RowCount() - 1;
        m_lastCol = m_sheet.ColumnCount() - 1;
    }
    m_header = data.HeaderGraphic.ToImage();
}

TtpFilledTemplate::Layout TtpFilledTemplate::LayoutFor(double printableWidthMm, double dpi) const
{
    TqmSheetPainter painter(m_sheet);
    painter.SetArea(m_lastRow, m_lastCol);
    const double width = printableWidthMm / MmPerInch * dpi;
    Layout layout;
    layout.Scale = painter.ScaleFor(width, dpi);
    if (!m_header.isNull()) {
        QSizeF size = QSizeF(m_header.size()) * (dpi / SheetDpi);
        if (size.width() > width)
            size *= width / size.width();
        layout.HeaderWidth = size.width();
        layout.HeaderHeight = size.height();
    }
    layout.ContentHeight = layout.HeaderHeight + painter.AreaHeight() * layout.Scale;
    layout.ContentHeightUm = std::llround(std::ceil(layout.ContentHeight / dpi * UmPerInch));
    return layout;
}

void TtpFilledTemplate::Paint(QPainter& painter, const Layout& layout, double printableWidth) const
{
    TqmSheetPainter sheetPainter(m_sheet);
    sheetPainter.SetArea(m_lastRow, m_lastCol);
    painter.save();
    if (!m_header.isNull()) {
        const QRectF target(QPointF((printableWidth - layout.HeaderWidth) / 2, 0),
                            QSizeF(layout.HeaderWidth, layout.HeaderHeight));
        painter.drawImage(target, m_header);
        painter.translate(0, layout.HeaderHeight);
    }
    sheetPainter.Paint(painter, layout.Scale);
    painter.restore();
}

// ---------------------------------------------------------------------------

namespace {

// A printer's name as a sentence says it (a printer often carries the
// word in its name, which is not said twice): "厨房打印机" stays, "吧台"
// becomes "吧台打印机".
QString printerWords(const QString& printerName)
{
    const QString word = QStringLiteral("打印机");
    const QString name = printerName.trimmed();
    return name + (name.endsWith(word) ? QString() : word);
}

QString reasonOrUnknown(const QString& reason)
{
    return reason.trimmed().isEmpty() ? QStringLiteral("未说明原因") : reason.trimmed();
}

} // namespace

QString TfmTemplatePrinter::NoPrinterText(const QString& printerName)
{
    if (printerName.trimmed().isEmpty())
        return QStringLiteral("未设置前台收银打印机，请到系统设置->打印设置中设置!");
    return QStringLiteral("设置的") + printerWords(printerName) +
           QStringLiteral("未找到，请到系统设置->打印设置中设置!");
}

QString TfmTemplatePrinter::NotAcceptingText(const QString& printerName, const QString& reason)
{
    return printerWords(printerName) +
           QStringLiteral(
               "不接受打印作业（%1），请检查打印机，并在打印服务(CUPS)中让它重新接受作业！")
               .arg(reasonOrUnknown(reason));
}

QString TfmTemplatePrinter::HeldText(const QString& printerName, const QString& reason)
{
    return printerWords(printerName) +
           QStringLiteral("已停止（%1），单据在打印服务(CUPS)中等待，打印机恢复后打印！")
               .arg(reasonOrUnknown(reason));
}

QString TfmTemplatePrinter::JobHeldText(const QString& printerName, const QString& reason)
{
    return printerWords(printerName) +
           QStringLiteral("的单据被打印服务(CUPS)暂缓打印（%1），打印机并没有停止；"
                          "在打印服务中放行这个作业后才会打印！")
               .arg(reasonOrUnknown(reason));
}

QString TfmTemplatePrinter::StalledText(const QString& printerName, const QString& reason)
{
    return printerWords(printerName) +
           QStringLiteral("迟迟没有打印出单据（%1），单据在打印服务(CUPS)中等待，"
                          "打印机恢复后打印！")
               .arg(reasonOrUnknown(reason));
}

QString TfmTemplatePrinter::JobCanceledText(const QString& reason, bool started)
{
    const QString why =
        reason.trimmed().isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason.trimmed());
    // A job cancelled while it printed may have come out in part; one
    // cancelled while it waited (held, queued) did not print at all.
    return started ? QStringLiteral("打印作业在打印途中被取消%1，单据可能只打印了一部分").arg(why)
                   : QStringLiteral("打印作业在打印前就在打印服务(CUPS)中被取消了%1，单据没有打印")
                         .arg(why);
}

QString TfmTemplatePrinter::CupsSpoolFullText()
{
    return PrintErrorText(QStringLiteral("打印服务(CUPS)拒绝了打印作业（打印服务的存储空间已满）"));
}

QString TfmTemplatePrinter::JobAbortedText(const QString& reason)
{
    return QStringLiteral("打印服务(CUPS)未能完成打印作业（%1）").arg(reasonOrUnknown(reason));
}

QString TfmTemplatePrinter::PrintErrorText(const QString& message)
{
    return QStringLiteral("打印发生错误:") + message;
}

QString TfmTemplatePrinter::SpoolerErrorText()
{
    return QStringLiteral("Velmaro打印错误，没有安装打印机,或你的打印服务(CUPS)没有启动！");
}

void TfmTemplatePrinter::SetMessageHook(TMessageHook hook)
{
    QMutexLocker lock(&printLock());
    messageHook() = std::move(hook);
}

void TfmTemplatePrinter::SetPreviewHook(TPreviewHook hook)
{
    QMutexLocker lock(&printLock());
    previewHook() = std::move(hook);
}

QString TfmTemplatePrinter::GetPrintTemplate(TtpTemplateType templateType, int printWidth,
                                             const QString& templateDir)
{
    const QString dir =
        templateDir.isEmpty() ? TqmAppPaths::WorkingPrintTemplateDir() : templateDir;
    return QDir(dir).filePath(PrintTemplateFileName(templateType, printWidth));
}

QSizeF TfmTemplatePrinter::GetPaperSizeUm(const TtpFilledTemplate& filled, double paperWidthMm,
                                          const QMarginsF& marginsMm, double dpi)
{
    const double printable = paperWidthMm - marginsMm.left() - marginsMm.right();
    const TtpFilledTemplate::Layout layout = filled.LayoutFor(printable, dpi);
    const double marginsUm = std::round((marginsMm.top() + marginsMm.bottom()) * 1000);
    // A page of nothing still has a little paper.
    return QSizeF(std::round(paperWidthMm * 1000),
                  qMax(10000.0, static_cast<double>(layout.ContentHeightUm) + marginsUm));
}

bool TfmTemplatePrinter::Print(const TtpReportData& printData, TtpTemplateType templateType,
                               const TtpPrinterInfo& printerInfo, bool isPreview)
{
    QString error;
    if (const auto label = PrintPdfTarget(printerInfo.Printer)) {
        // A PDF target prints as the print program's does: a file in the
        // spool's PDF folder, written whole or not at all. Its preview is
        // the page that file would hold, and its print button writes it:
        // no installed printer is asked for.
        const QDir dir(QDir(TqmAppPaths::PrintSpoolDir()).filePath(QStringLiteral("Pdf")));
        if (!dir.mkpath(QStringLiteral("."))) {
            error = PrintErrorText(QStringLiteral("无法建立文件夹：") + dir.path());
        } else if (!isPreview) {
            error = PrintToPdf(printData, templateType, printerInfo, pdfTargetFile(dir, *label));
        } else {
            QMutexLocker lock(&printLock());
            const TtpFilledTemplate filled(GetPrintTemplate(templateType, printerInfo.PrintWidth),
                                           printData);
            error = printFilled(filled, printData, printerInfo, pdfTargetFile(dir, *label),
                                TMissingPrinter::Refuse, true);
        }
    } else {
        QMutexLocker lock(&printLock());
        // A template that cannot be read is the caller's error.
        const TtpFilledTemplate filled(GetPrintTemplate(templateType, printerInfo.PrintWidth),
                                       printData);
        // A printer that is not installed gives way to the default printer.
        TtpQueueJob job;
        error = printFilled(filled, printData, printerInfo, {}, TMissingPrinter::UseDefault,
                            isPreview, {}, &job);
        // Taken, but the printer stopped: the user learns why it waits.
        if (error.isEmpty() && (job.Held || job.HeldUntilReleased)) {
            lock.unlock();
            showMessage(job.Held ? HeldText(job.Queue, job.HeldReason)
                                 : JobHeldText(job.Queue, job.HeldReason));
            return true;
        }
    }
    if (error.isEmpty())
        return true;
    showMessage(error);
    return false;
}

QString TfmTemplatePrinter::PrintToPrinter(const TtpReportData& printData,
                                           TtpTemplateType templateType,
                                           const TtpPrinterInfo& printerInfo,
                                           const QString& templateDir, TtpQueueJob* job,
                                           const QString& jobName)
{
    return print(printData, templateType, printerInfo, templateDir, {}, job, jobName);
}

QString TfmTemplatePrinter::PrintToPdf(const TtpReportData& printData, TtpTemplateType templateType,
                                       const TtpPrinterInfo& printerInfo, const QString& pdfFile,
                                       const QString& templateDir)
{
    const QString part = pdfFile + QStringLiteral(".part");
    QFile::remove(part);
    const QString error =
        print(printData, templateType, printerInfo, templateDir, part, nullptr, {});
    if (!error.isEmpty()) {
        QFile::remove(part);
        return error;
    }
    QFile::remove(pdfFile);
    if (!QFile::rename(part, pdfFile)) {
        QFile::remove(part);
        return PrintErrorText(QStringLiteral("无法写入文件 ") + pdfFile);
    }
    return {};
}

QString TfmTemplatePrinter::print(const TtpReportData& printData, TtpTemplateType templateType,
                                  const TtpPrinterInfo& printerInfo, const QString& templateDir,
                                  const QString& pdfFile, TtpQueueJob* job, const QString& jobName)
{
    QMutexLocker lock(&printLock());
    try {
        const TtpFilledTemplate filled(
            GetPrintTemplate(templateType, printerInfo.PrintWidth, templateDir), printData);
        // A ticket for a printer that is not there waits for it rather than
        // coming out of another printer (a kitchen ticket at the front desk).
        return printFilled(filled, printData, printerInfo, pdfFile, TMissingPrinter::Refuse, false,
                           jobName, job);
    } catch (const TqmException& e) {
        return PrintErrorText(e.message());
    } catch (const std::exception& e) {
        return PrintErrorText(QString::fromUtf8(e.what()));
    }
}
