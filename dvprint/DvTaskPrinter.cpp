#include "DvTaskPrinter.h"

#include "qmException.h"
#include "qmSheetPainter.h"
#include "qmTemplateReport.h"
#include "qmXlsxFile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace {

// Margins are the printer's smallest ones plus a little, so nothing falls
// into the part of the paper the printer cannot reach.
constexpr double MarginExtraMm = 0.1;
constexpr double MmPerInch = 25.4;

QString noPrinterText(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("未设置前台收银打印机，请到系统设置->收银设置中设置!");
    return QStringLiteral("设置的") + name +
           QStringLiteral("打印机未找到，请到系统设置->收银设置中设置!");
}

QString errorText(const QString& message)
{
    return QStringLiteral("打印发生错误:") + message;
}

} // namespace

TDvTaskPrinter::TDvTaskPrinter(QString templateDir)
    : m_templateDir(std::move(templateDir))
{
}

QString TDvTaskPrinter::PrintToPrinter(const TPrintTask& task) const
{
    return print(task, {});
}

QString TDvTaskPrinter::PrintToPdf(const TPrintTask& task, const QString& fileName) const
{
    const QString part = fileName + QStringLiteral(".part");
    QFile::remove(part);
    const QString error = print(task, part);
    if (!error.isEmpty()) {
        QFile::remove(part);
        return error;
    }
    QFile::remove(fileName);
    if (!QFile::rename(part, fileName)) {
        QFile::remove(part);
        return errorText(QStringLiteral("无法写入文件 ") + fileName);
    }
    return {};
}

QString TDvTaskPrinter::print(const TPrintTask& task, const QString& pdfFile) const
{
    try {
        const QString templateFile =
            QDir(m_templateDir)
                .filePath(PrintTemplateFileName(task.Template, task.PrinterInfo.PrintWidth));
        TqmSheet sheet = TqmXlsxFile::Load(templateFile);
        TtpTemplateReport report;
        const bool marked = report.ParserTemplate(&sheet);
        report.OutputStuffer(task.PrintData);
        TqmSheetPainter sheetPainter(sheet);
        if (marked)
            sheetPainter.SetArea(report.LastRow, report.LastCol);

        QPrinter printer(QPrinter::HighResolution);
        double paperWidthMm = task.PrinterInfo.PrintWidth;
        QMarginsF margins;
        if (!pdfFile.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
            if (paperWidthMm <= 0)
                paperWidthMm = PaperWidthA4;
        } else {
            const QString name = task.PrinterInfo.Printer;
            const QPrinterInfo info =
                name.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(name);
            if (info.isNull())
                return noPrinterText(name);
            printer.setOutputFormat(QPrinter::NativeFormat);
            printer.setPrinterName(info.printerName());
            QPageLayout own = printer.pageLayout();
            own.setUnits(QPageLayout::Millimeter);
            if (paperWidthMm <= 0)
                paperWidthMm = own.fullRect().width();
            margins = own.minimumMargins();
            margins += QMarginsF(MarginExtraMm, MarginExtraMm, MarginExtraMm, MarginExtraMm);
        }
        printer.setDocName(task.PrintData.PrintTitle);

        // Lay the page out at the printer's resolution: the sheet scaled to
        // the printable width, the header picture above it.
        const double dpi = printer.resolution();
        const double contentWidth =
            (paperWidthMm - margins.left() - margins.right()) / MmPerInch * dpi;
        const double scale = sheetPainter.ScaleFor(contentWidth, dpi);
        QImage header = task.PrintData.HeaderGraphic.ToImage();
        QSizeF headerSize;
        if (!header.isNull()) {
            headerSize = QSizeF(header.size()) * (dpi / 96.0);
            if (headerSize.width() > contentWidth)
                headerSize *= contentWidth / headerSize.width();
        }
        const double contentHeight = headerSize.height() + sheetPainter.AreaHeight() * scale;
        const double paperHeightMm =
            std::ceil(contentHeight / dpi * MmPerInch) + margins.top() + margins.bottom();
        const QPageLayout layout(QPageSize(QSizeF(paperWidthMm, qMax(paperHeightMm, 10.0)),
                                           QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, margins, QPageLayout::Millimeter);
        if (!printer.setPageLayout(layout))
            return errorText(QStringLiteral("打印机不接受纸张大小 %1 x %2 mm")
                                 .arg(paperWidthMm)
                                 .arg(paperHeightMm));

        QPainter painter;
        if (!painter.begin(&printer))
            return errorText(QStringLiteral("打印机无法开始打印"));
        const int copies = qMax(1, task.PrinterInfo.PrintNumber);
        for (int copy = 0; copy < copies; ++copy) {
            if (copy > 0 && !printer.newPage()) {
                painter.end();
                return errorText(QStringLiteral("打印机无法开始新的一页"));
            }
            painter.save();
            if (!header.isNull()) {
                const QRectF target(QPointF((contentWidth - headerSize.width()) / 2, 0),
                                    headerSize);
                painter.drawImage(target, header);
                painter.translate(0, headerSize.height());
            }
            sheetPainter.Paint(painter, scale);
            painter.restore();
        }
        if (!painter.end() || printer.printerState() == QPrinter::Error)
            return errorText(QStringLiteral("打印机未能完成打印"));
        return {};
    } catch (const TqmException& e) {
        return errorText(e.message());
    } catch (const std::exception& e) {
        return errorText(QString::fromUtf8(e.what()));
    }
}
