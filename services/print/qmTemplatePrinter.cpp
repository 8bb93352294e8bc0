#include "qmTemplatePrinter.h"

#include "qmAppPaths.h"
#include "qmException.h"
#include "qmSheetPainter.h"
#include "qmXlsxFile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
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
    auto show = [text] { QMessageBox::information(nullptr, QStringLiteral("提示"), text); };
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

// A printer made ready for one filled template: its page as wide as the
// paper and as tall as the content.
QString setUpPrinter(QPrinter& printer, const TtpFilledTemplate& filled,
                     const TtpPrinterInfo& printerInfo, const QString& title,
                     const QString& pdfFile, TMissingPrinter missing,
                     TtpFilledTemplate::Layout& layout, double& printableWidth)
{
    printer.setDocName(title);
    double paperWidthMm = printerInfo.PrintWidth;
    QMarginsF margins;
    if (!pdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
        if (paperWidthMm <= 0)
            paperWidthMm = PaperWidthA4;
    } else {
        const QPrinterInfo info = choosePrinter(printerInfo.Printer, missing);
        if (info.isNull())
            return TfmTemplatePrinter::NoPrinterText(printerInfo.Printer);
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(info.printerName());
        QPageLayout own = printer.pageLayout();
        own.setUnits(QPageLayout::Millimeter);
        if (paperWidthMm <= 0)
            paperWidthMm = own.fullRect().width();
        margins = own.minimumMargins();
        margins += QMarginsF(MarginExtraMm, MarginExtraMm, MarginExtraMm, MarginExtraMm);
    }

    const double dpi = printer.resolution();
    const double printableMm = paperWidthMm - margins.left() - margins.right();
    layout = filled.LayoutFor(printableMm, dpi);
    printableWidth = printableMm / MmPerInch * dpi;
    const QSizeF paper = TfmTemplatePrinter::GetPaperSizeUm(filled, paperWidthMm, margins, dpi);
    const QPageLayout page(
        QPageSize(paper / 1000, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, margins, QPageLayout::Millimeter);
    if (!printer.setPageLayout(page))
        return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印机不接受纸张大小 %1 x %2 mm")
                                                      .arg(paper.width() / 1000)
                                                      .arg(paper.height() / 1000));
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

QString printFilled(const TtpFilledTemplate& filled, const TtpReportData& data,
                    const TtpPrinterInfo& printerInfo, const QString& pdfFile,
                    TMissingPrinter missing, bool isPreview)
{
    try {
        QPrinter printer(QPrinter::HighResolution);
        TtpFilledTemplate::Layout layout;
        double printableWidth = 0;
        const QString error = setUpPrinter(printer, filled, printerInfo, data.PrintTitle, pdfFile,
                                           missing, layout, printableWidth);
        if (!error.isEmpty())
            return error;
        if (!isPreview)
            return paintCopies(printer, filled, layout, printableWidth, printerInfo.PrintNumber);

        if (!onWindowThread())
            return TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印预览只能在窗口中打开"));
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(data.PrintTitle);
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

QString TfmTemplatePrinter::NoPrinterText(const QString& printerName)
{
    if (printerName.trimmed().isEmpty())
        return QStringLiteral("未设置前台收银打印机，请到系统设置->收银设置中设置!");
    // A printer often carries the word in its name ("厨房打印机"): it is
    // not said twice.
    const QString word = QStringLiteral("打印机");
    const QString name = printerName.trimmed();
    return QStringLiteral("设置的") + name + (name.endsWith(word) ? QString() : word) +
           QStringLiteral("未找到，请到系统设置->收银设置中设置!");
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
        error =
            printFilled(filled, printData, printerInfo, {}, TMissingPrinter::UseDefault, isPreview);
    }
    if (error.isEmpty())
        return true;
    showMessage(error);
    return false;
}

QString TfmTemplatePrinter::PrintToPrinter(const TtpReportData& printData,
                                           TtpTemplateType templateType,
                                           const TtpPrinterInfo& printerInfo,
                                           const QString& templateDir)
{
    return print(printData, templateType, printerInfo, templateDir, {}, false);
}

QString TfmTemplatePrinter::PrintToPdf(const TtpReportData& printData, TtpTemplateType templateType,
                                       const TtpPrinterInfo& printerInfo, const QString& pdfFile,
                                       const QString& templateDir)
{
    const QString part = pdfFile + QStringLiteral(".part");
    QFile::remove(part);
    const QString error = print(printData, templateType, printerInfo, templateDir, part, false);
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
                                  const QString& pdfFile, bool isPreview)
{
    QMutexLocker lock(&printLock());
    try {
        const TtpFilledTemplate filled(
            GetPrintTemplate(templateType, printerInfo.PrintWidth, templateDir), printData);
        // A ticket for a printer that is not there waits for it rather than
        // coming out of another printer (a kitchen ticket at the front desk).
        return printFilled(filled, printData, printerInfo, pdfFile, TMissingPrinter::Refuse,
                           isPreview);
    } catch (const TqmException& e) {
        return PrintErrorText(e.message());
    } catch (const std::exception& e) {
        return PrintErrorText(QString::fromUtf8(e.what()));
    }
}
