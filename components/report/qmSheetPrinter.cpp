/*
 * Splits a sheet into pages and paints them with headers, footers and repeated head rows, to a
 * printer or a preview dialog. The page layout and scale are worked out first, then row ranges are
 * chosen that fit the page's content height, and TqmSheetPainter paints each range in its place.
 * Pagination and painting derive their measures from the same link and printer, so page breaks and
 * drawn rows agree. Printing and preview share this path; the preview runs it whenever the dialog
 * asks for pages.
 */
#include "qmSheetPrinter.h"

#include "qmSheetPainter.h"
#include "qmWindows.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <cmath>

namespace {

constexpr double MmPerInch = 25.4;
// The gap between a header or footer and the page's rows.
constexpr double PartGapMm = 2;

// One hook for the whole process, made on first use. While it is empty, previews run as modal
// dialogs.
std::function<void(QWidget*)>& previewHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

} // namespace

// Headers and footers are drawn inside the top and bottom margins: 16 mm less the 2 mm gap leaves
// them 14 mm.
TqmSheetPrintLink::TqmSheetPrintLink()
    : PageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 16, 10, 16),
                 QPageLayout::Millimeter)
{
    Parts.HeaderFont = QFont(QStringLiteral("宋体"), 14, QFont::Bold);
    Parts.FooterFont = QFont(QStringLiteral("宋体"), 9);
}

QString TqmSheetPrintLink::PageText(const QString& text, int page, int pageCount)
{
    QString out = text;
    out.replace(PageNumberToken(), QString::number(page));
    out.replace(PageCountToken(), QString::number(pageCount));
    return out;
}

// Everything a page needs, in device pixels.
struct TqmSheetPrinter::Metrics {
    double Dpi = 96;
    double Scale = 1; // device pixels per sheet pixel
    QRectF Paper;
    QRectF Content;
    int LastRow = -1;
    int LastCol = -1;
};

TqmSheetPrinter::TqmSheetPrinter(const TqmSheet& sheet, const TqmSheetPrintLink& link)
    : m_sheet(sheet)
    , m_link(link)
{
}

// Sets the printer's page layout as well as measuring it, so it has to run before a painter begins
// on the printer.
TqmSheetPrinter::Metrics TqmSheetPrinter::metrics(QPrinter& printer) const
{
    Metrics m;
    printer.setPageLayout(m_link.PageLayout);
    // The margins hold the header and footer: the painter's origin is the
    // paper's corner (the layout's mode is set by the layout itself).
    printer.setFullPage(true);
    m.Dpi = printer.resolution();
    m.Paper = printer.paperRect(QPrinter::DevicePixel);
    // Coordinates start at the paper's corner, to match the full-page mode set above.
    m.Paper.moveTo(0, 0);
    const QMarginsF mm = m_link.PageLayout.margins(QPageLayout::Millimeter);
    const double px = m.Dpi / MmPerInch;
    m.Content =
        m.Paper.adjusted(mm.left() * px, mm.top() * px, -mm.right() * px, -mm.bottom() * px);
    // A negative last row or column in the link means the last one the sheet uses.
    m.LastRow = m_link.LastRow >= 0 ? m_link.LastRow : m_sheet.RowCount() - 1;
    m.LastCol = m_link.LastCol >= 0 ? m_link.LastCol : m_sheet.ColumnCount() - 1;
    TqmSheetPainter painter(m_sheet);
    painter.SetArea(m.LastRow, m.LastCol);
    // ScaleFactor is a percentage: at 300 dpi, 80 gives 3.125 * 0.8 = 2.5 when PixelScale is 1.
    const double natural = m.Dpi / 96.0 * qMax(1, m_link.ScaleFactor) / 100.0 * m_link.PixelScale;
    const double fit = painter.AreaWidth() > 0 ? m.Content.width() / painter.AreaWidth() : natural;
    // Scale mode 1 fills the content width even if that enlarges the sheet; otherwise the scale is
    // reduced only when the area would be too wide.
    m.Scale = (m_link.ScaleMode == 1 || natural > fit) ? fit : natural;
    return m;
}

QList<TqmSheetPrinter::Page> TqmSheetPrinter::Paginate(QPrinter& printer) const
{
    const Metrics m = metrics(printer);
    TqmSheetPainter painter(m_sheet);
    painter.SetArea(m.LastRow, m.LastCol);
    QList<Page> pages;
    // An empty area still yields one page, so the list has at least one entry.
    if (m.LastRow < 0 || m.LastCol < 0)
        return {Page{}};
    // The content height in sheet pixels, the unit of RowTop: 3000 device pixels at scale 2.5 hold
    // 1200.
    const double height = m.Content.height() / m.Scale;
    const int repeat = qBound(0, m_link.RepeatHeadRows, m.LastRow + 1);
    const int repeatHeight = painter.RowTop(repeat);
    int row = 0;
    while (row <= m.LastRow) {
        // The first page shows the head rows as its own first rows.
        const double room = pages.isEmpty() ? height : height - repeatHeight;
        // A page takes its first row whatever its height, so a row taller than the page can't
        // stall the loop.
        Page page{row, row};
        // RowTop(LastRow + 2) is the bottom edge of the next row. With rows 20 high and room for
        // 100, the first page gets rows 0 to 4; with two repeated head rows the next has room for
        // 60 and gets rows 5 to 7.
        while (page.LastRow + 1 <= m.LastRow &&
               painter.RowTop(page.LastRow + 2) - painter.RowTop(row) <= room)
            ++page.LastRow;
        pages.append(page);
        row = page.LastRow + 1;
    }
    return pages;
}

bool TqmSheetPrinter::PaintPages(QPrinter& printer) const
{
    const Metrics m = metrics(printer);
    const QList<Page> pages = Paginate(printer);
    TqmSheetPainter sheetPainter(m_sheet);
    sheetPainter.SetArea(m.LastRow, m.LastCol);
    const int repeat = qBound(0, m_link.RepeatHeadRows, m.LastRow + 1);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const double gap = PartGapMm * m.Dpi / MmPerInch;
    const TqmSheetPageParts& parts = m_link.Parts;
    for (int i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first page.
        if (i > 0)
            printer.newPage();
        const int number = i + 1;
        const int count = static_cast<int>(pages.size());
        auto part = [&](const QString& text, const QFont& font, const QRectF& band, int align) {
            if (text.isEmpty())
                return;
            // Rebinding the font to the printer makes its point size follow the printer's
            // resolution.
            painter.setFont(QFont(font, &printer));
            painter.setPen(Qt::black);
            painter.drawText(band, align, TqmSheetPrintLink::PageText(text, number, count));
        };
        // Ends the gap's width above the content, and the texts are aligned to its bottom. The
        // footer mirrors this below the content.
        const QRectF header(m.Content.left(), m.Paper.top(), m.Content.width(),
                            m.Content.top() - gap);
        part(parts.HeaderLeft, parts.HeaderFont, header, Qt::AlignLeft | Qt::AlignBottom);
        part(parts.HeaderCenter, parts.HeaderFont, header, Qt::AlignHCenter | Qt::AlignBottom);
        part(parts.HeaderRight, parts.HeaderFont, header, Qt::AlignRight | Qt::AlignBottom);
        const QRectF footer(m.Content.left(), m.Content.bottom() + gap, m.Content.width(),
                            m.Paper.bottom() - m.Content.bottom() - gap);
        part(parts.FooterLeft, parts.FooterFont, footer, Qt::AlignLeft | Qt::AlignTop);
        part(parts.FooterCenter, parts.FooterFont, footer, Qt::AlignHCenter | Qt::AlignTop);
        part(parts.FooterRight, parts.FooterFont, footer, Qt::AlignRight | Qt::AlignTop);

        const Page& page = pages.at(i);
        // A page without rows still has its header and footer, drawn above.
        if (page.LastRow < page.FirstRow)
            continue;
        painter.save();
        painter.translate(m.Content.topLeft());
        // The head rows take the height Paginate held back for them. The painter is in device
        // pixels here, so the shift is scaled.
        if (i > 0 && repeat > 0) {
            sheetPainter.PaintRows(painter, m.Scale, 0, repeat - 1);
            painter.translate(0, sheetPainter.RowTop(repeat) * m.Scale);
        }
        sheetPainter.PaintRows(painter, m.Scale, page.FirstRow, page.LastRow);
        painter.restore();
    }
    return painter.end();
}

QString TqmSheetPrinter::Print(QPrinter& printer) const
{
    printer.setDocName(m_link.Title);
    // An empty result means success. The state is checked as well because a printer can report an
    // error although the painter ended normally.
    if (!PaintPages(printer) || printer.printerState() == QPrinter::Error)
        return QStringLiteral("打印发生错误:打印机未能完成打印");
    return {};
}

void FitPrintPreview(QPrintPreviewDialog& dialog)
{
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget() : &dialog;
    const QScreen* screen = owner->screen();
    if (!screen)
        return;
    // Qt's own size for a new window, two thirds of the screen each way (the
    // pages are not there yet to want more), made as wide as the toolbar
    // wants.
    const QRect room = screen->availableGeometry();
    // On a screen area of 1920 by 1040 this gives 1280 by 693. A wider size hint raises the width,
    // up to the screen's.
    const int width = qMax(room.width() * 2 / 3, dialog.sizeHint().width());
    dialog.resize(qMin(width, room.width()), room.height() * 2 / 3);
}

void TqmSheetPrinter::SetPreviewHook(std::function<void(QWidget*)> hook)
{
    previewHook() = std::move(hook);
}

void TqmSheetPrinter::Preview(QPrinter& printer, QWidget* parent) const
{
    printer.setDocName(m_link.Title);
    QPrintPreviewDialog dialog(&printer, TqmWindows::GetWindows().DialogOwner(parent));
    dialog.setWindowTitle(m_link.Title);
    FitPrintPreview(dialog);
    // The dialog passes the printer to paint on. The connection ends with the dialog, which is
    // local, so the captured this stays valid.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* target) { PaintPages(*target); });
    // The hook gets a dialog that is destroyed when this method returns, so it must not keep the
    // pointer.
    if (previewHook())
        previewHook()(&dialog);
    else
        dialog.exec();
}
