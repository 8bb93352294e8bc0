/*
 * Paints a rectangular area of a sheet, from its first cell to a last row and column, onto any
 * QPainter. SetArea turns row heights and column widths into running edge positions, and
 * positions, hit tests and scales are read from those edges. Painting scales the painter to sheet
 * pixels, then walks the stored cells of a band of rows three times, for fills, texts and borders.
 * The edges are a snapshot: after a size or a hidden flag changes in the sheet, SetArea has to run
 * again before painting.
 */
#include "qmSheetPainter.h"

#include "qmSheetLayout.h"

#include <algorithm>
#include <cmath>

namespace {

QColor colorOr(const QColor& color, const QColor& fallback)
{
    return color.isValid() ? color : fallback;
}

// How a border style is drawn. The width is in sheet pixels, so it grows with the painter's scale.
struct BorderPen {
    double width = 1;
    Qt::PenStyle style = Qt::SolidLine;
    bool twoLines = false;
};

BorderPen borderPen(TqmBorderStyle style)
{
    switch (style) {
    case TqmBorderStyle::Thin:
        return {1, Qt::SolidLine};
    case TqmBorderStyle::Medium:
        return {2, Qt::SolidLine};
    case TqmBorderStyle::Thick:
        return {3, Qt::SolidLine};
    case TqmBorderStyle::Double:
        return {1, Qt::SolidLine, true};
    case TqmBorderStyle::Dashed:
        return {1, Qt::DashLine};
    case TqmBorderStyle::Dotted:
    case TqmBorderStyle::Hair:
        return {1, Qt::DotLine};
    case TqmBorderStyle::MediumDashed:
        return {2, Qt::DashLine};
    case TqmBorderStyle::DashDot:
        return {1, Qt::DashDotLine};
    case TqmBorderStyle::MediumDashDot:
    case TqmBorderStyle::SlantDashDot:
        return {2, Qt::DashDotLine};
    case TqmBorderStyle::DashDotDot:
        return {1, Qt::DashDotDotLine};
    case TqmBorderStyle::MediumDashDotDot:
        return {2, Qt::DashDotDotLine};
    case TqmBorderStyle::None:
        break;
    }
    // No border is marked by Qt::NoPen, not by the width: Qt draws a solid pen of width 0 as a
    // hairline.
    return {0, Qt::NoPen};
}

void drawBorder(QPainter& painter, const TqmCellBorder& border, QPointF from, QPointF to)
{
    const BorderPen pen = borderPen(border.Style);
    if (pen.style == Qt::NoPen)
        return;
    // Flat caps end the line exactly at the cell's corner instead of running half a pen width into
    // the neighbour.
    QPen qpen(colorOr(border.Color, Qt::black), pen.width, pen.style, Qt::FlatCap);
    painter.setPen(qpen);
    if (!pen.twoLines) {
        painter.drawLine(from, to);
        return;
    }
    // The two lines lie one sheet pixel to either side of the edge: an edge at y 40 gives lines at
    // 39 and 41.
    const bool horizontal = from.y() == to.y();
    const QPointF step = horizontal ? QPointF(0, 1) : QPointF(1, 0);
    painter.drawLine(from - step, to - step);
    painter.drawLine(from + step, to + step);
}

Qt::Alignment horizontalOf(const TqmSheetCell& cell)
{
    switch (cell.Style.HAlign) {
    case TqmHAlign::Center:
    case TqmHAlign::CenterContinuous:
        return Qt::AlignHCenter;
    case TqmHAlign::Right:
        return Qt::AlignRight;
    // Without an explicit alignment the kind of the value decides, so a numeric text stored as
    // text stays left.
    case TqmHAlign::General:
        if (cell.Kind == TqmCellKind::Number)
            return Qt::AlignRight;
        if (cell.Kind == TqmCellKind::Boolean || cell.Kind == TqmCellKind::Error)
            return Qt::AlignHCenter;
        return Qt::AlignLeft;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

TqmSheetPainter::TqmSheetPainter(const TqmSheet& sheet)
    : m_sheet(sheet)
{
    // An empty sheet gives -1 for the last row or column, which the painting methods take as
    // nothing to paint.
    SetArea(sheet.RowCount() - 1, sheet.ColumnCount() - 1);
}

void TqmSheetPainter::SetArea(int lastRow, int lastCol)
{
    m_lastRow = lastRow;
    m_lastCol = lastCol;
    layoutArea();
}

void TqmSheetPainter::layoutArea()
{
    // Both lists hold one entry more than the area has columns or rows, so index + 1 is the far
    // edge. A hidden column repeats its left edge: widths 50, hidden, 30 give 0, 50, 50, 80. An
    // empty area keeps the single 0, so last() stays valid.
    m_colX = {0};
    for (int c = 0; c <= m_lastCol; ++c)
        m_colX.append(m_colX.last() + (m_sheet.IsColumnHidden(c) ? 0 : m_sheet.ColumnWidth(c)));
    m_rowY = {0};
    for (int r = 0; r <= m_lastRow; ++r)
        m_rowY.append(m_rowY.last() + (m_sheet.IsRowHidden(r) ? 0 : m_sheet.RowHeight(r)));
}

double TqmSheetPainter::ScaleFor(double width, double dpi) const
{
    // For an area 400 wide at 300 dpi the natural scale is 3.125 and needs 1250 units. On a width
    // of 1000 the result is 1000 / 400 = 2.5; on 1300 it stays 3.125.
    const double natural = dpi / 96.0;
    if (AreaWidth() <= 0 || AreaWidth() * natural <= width)
        return natural;
    return width / AreaWidth();
}

QRectF TqmSheetPainter::cellRect(int top, int left, int bottom, int right) const
{
    // A merged range reaching past the area is cut at its edge. The area must have at least one
    // row and column, which PaintRows checks before any cell is painted.
    top = qBound(0, top, m_lastRow);
    bottom = qBound(0, bottom, m_lastRow);
    left = qBound(0, left, m_lastCol);
    right = qBound(0, right, m_lastCol);
    return QRectF(QPointF(m_colX[left], m_rowY[top]),
                  QPointF(m_colX[right + 1], m_rowY[bottom + 1]));
}

bool TqmSheetPainter::isFree(int row, int col) const
{
    // A merged cell stops an overflowing text even when the range is empty. Fills and borders of a
    // cell don't count.
    if (m_sheet.MergedRangeAt(row, col))
        return false;
    const TqmSheetCell* cell = m_sheet.Cell(row, col);
    return !cell || cell->Text.isEmpty();
}

void TqmSheetPainter::Paint(QPainter& painter, double scale) const
{
    PaintRows(painter, scale, 0, m_lastRow);
}

void TqmSheetPainter::PaintRows(QPainter& painter, double scale, int firstRow, int lastRow) const
{
    if (m_lastRow < 0 || m_lastCol < 0)
        return;
    firstRow = qBound(0, firstRow, m_lastRow);
    lastRow = qBound(firstRow, lastRow, m_lastRow);
    // From starts at the first row and moves up only if a merged range crosses the band's top.
    Band band{firstRow, lastRow, firstRow};
    // A merged range that starts above the band paints from its first cell.
    for (const TqmCellRange& range : m_sheet.MergedRanges())
        if (range.Top < firstRow && range.Bottom >= firstRow)
            band.From = qMin(band.From, range.Top);
    painter.save();
    painter.scale(scale, scale);
    // The translation follows the scaling, so it is given in sheet pixels.
    painter.translate(0, -m_rowY[firstRow]);
    // Cells merged across the band's edge are painted at full size and cut here, so the next band
    // can show the rest. Intersecting keeps a clip the caller has set.
    if (firstRow > 0 || lastRow < m_lastRow)
        painter.setClipRect(
            QRectF(0, m_rowY[firstRow], AreaWidth(), m_rowY[lastRow + 1] - m_rowY[firstRow]),
            Qt::IntersectClip);
    // The order matters: a neighbour's fill would cover a text that runs into it, and fills would
    // cover half of the borders on their edges.
    paintFills(painter, band);
    paintTexts(painter, band);
    paintBorders(painter, band);
    painter.restore();
}

int TqmSheetPainter::RowTop(int row) const
{
    // The edge list has one entry more than there are rows, so the row after the last is a valid
    // index.
    return m_rowY[qBound(0, row, static_cast<int>(m_rowY.size()) - 1)];
}

int TqmSheetPainter::RowAt(int y) const
{
    if (m_lastRow < 0)
        return -1;
    // Finds the first edge beyond y and steps back one. With edges 0, 20, 20, 45 a y of 20 gives
    // row 2, passing over the hidden row 1.
    const auto it = std::upper_bound(m_rowY.cbegin(), m_rowY.cend(), y);
    return qBound(0, static_cast<int>(it - m_rowY.cbegin()) - 1, m_lastRow);
}

template <class Visit>
void TqmSheetPainter::forCells(const Band& band, Visit visit) const
{
    const auto& cells = m_sheet.Cells();
    for (auto it = cells.lower_bound({band.From, 0}); it != cells.end(); ++it) {
        const auto [row, col] = it->first;
        if (row > band.Last)
            break;
        // Skips the cell but goes on, since cells of later rows follow in the same map.
        if (col > m_lastCol)
            continue;
        // Above the band only the first cell of a merged range reaching in.
        if (row < band.First) {
            const TqmCellRange* range = m_sheet.MergedRangeAt(row, col);
            if (!range || range->Top != row || range->Left != col || range->Bottom < band.First)
                continue;
        }
        visit(row, col, it->second);
    }
}

void TqmSheetPainter::paintFills(QPainter& painter, const Band& band) const
{
    // Hidden cells need no test here because their rectangle has no extent. The first cell of a
    // merged range fills the whole range; fills of its other cells are ignored.
    forCells(band, [&](int row, int col, const TqmSheetCell& cell) {
        if (!cell.Style.FillColor.isValid())
            return;
        QRectF rect = cellRect(row, col, row, col);
        if (const TqmCellRange* range = m_sheet.MergedRangeAt(row, col)) {
            if (range->Top != row || range->Left != col)
                return;
            rect = cellRect(range->Top, range->Left, range->Bottom, range->Right);
        }
        painter.fillRect(rect, cell.Style.FillColor);
    });
}

void TqmSheetPainter::paintTexts(QPainter& painter, const Band& band) const
{
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    forCells(band, [&](int row, int col, const TqmSheetCell& cell) {
        if (cell.Text.isEmpty() || m_sheet.IsRowHidden(row) || m_sheet.IsColumnHidden(col))
            return;
        // The number format of hidden cells shows nothing, as in a
        // spreadsheet program.
        if (cell.Style.NumberFormat == HiddenCellFormat)
            return;
        paintText(painter, row, col, cell);
    });
}

void TqmSheetPainter::paintText(QPainter& painter, int row, int col, const TqmSheetCell& cell) const
{
    QRectF rect = cellRect(row, col, row, col);
    const TqmCellRange* range = m_sheet.MergedRangeAt(row, col);
    if (range) {
        if (range->Top != row || range->Left != col)
            return;
        rect = cellRect(range->Top, range->Left, range->Bottom, range->Right);
    }
    // An empty rectangle means that every row or every column of the cell is hidden.
    if (rect.isEmpty())
        return;
    // This inner width equals the wrap width FitRowHeight uses, so lines break where they were
    // measured.
    const QRectF inner = rect.adjusted(CellPaddingX, CellPaddingY, -CellPaddingX, -CellPaddingY);
    TqmCellTextLayout text(cell.Text, cell.Style, inner.width());
    const Qt::Alignment align = horizontalOf(cell);

    // A text that does not wrap runs on into empty neighbours, as on screen.
    QRectF clip = rect;
    // Only the clip grows; the text stays anchored to its own cell. It widens away from the
    // aligned side, both ways for centred text, and stops at the first neighbour that isn't free.
    if (!range && !cell.Style.WrapText && text.Width() > inner.width()) {
        const bool runsRight = align != Qt::AlignRight;
        const bool runsLeft = align != Qt::AlignLeft;
        for (int c = col + 1; runsRight && c <= m_lastCol && isFree(row, c); ++c)
            clip.setRight(m_colX[c + 1]);
        for (int c = col - 1; runsLeft && c >= 0 && isFree(row, c); --c)
            clip.setLeft(m_colX[c]);
    }

    // x turns negative for a text wider than its cell: with an inner width of 50 and a line of 80,
    // right alignment starts at -30 and centring at -15.
    for (int i = 0; i < text.LineCount(); ++i) {
        double x = 0;
        if (align == Qt::AlignRight)
            x = inner.width() - text.LineWidth(i);
        else if (align == Qt::AlignHCenter)
            x = (inner.width() - text.LineWidth(i)) / 2;
        text.SetLineX(i, x);
    }
    // With an inner height of 40 and a text of 16, centring adds 12 and bottom alignment 24. A
    // text taller than the cell gets a negative offset and is clipped.
    double y = inner.top();
    switch (cell.Style.VAlign) {
    case TqmVAlign::Center:
        y += (inner.height() - text.Height()) / 2;
        break;
    case TqmVAlign::Bottom:
        y += inner.height() - text.Height();
        break;
    default:
        break;
    }

    // Saving and restoring keeps this cell's clip from narrowing those of the following cells.
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.setPen(colorOr(cell.Style.FontColor, Qt::black));
    text.Layout().draw(&painter, QPointF(inner.left(), y));
    painter.restore();
}

void TqmSheetPainter::paintBorders(QPainter& painter, const Band& band) const
{
    // Keeps thin lines crisp instead of spreading them over neighbouring device pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    forCells(band, [&](int row, int col, const TqmSheetCell& cell) {
        // Unlike a fill, the border of a hidden cell would still show, as its collapsed rectangle
        // leaves a line along the shared edge.
        if (m_sheet.IsRowHidden(row) || m_sheet.IsColumnHidden(col))
            return;
        const TqmCellStyle& s = cell.Style;
        const QRectF r = cellRect(row, col, row, col);
        // Inside a merged range only the edges on its outline show.
        const TqmCellRange* range = m_sheet.MergedRangeAt(row, col);
        // Each cell on a merged range's outline draws its own stretch of it with its own style.
        // Where two neighbours both set their common edge, the later one in row and column order
        // lies on top.
        const bool top = !range || row == range->Top;
        const bool bottom = !range || row == range->Bottom;
        const bool left = !range || col == range->Left;
        const bool right = !range || col == range->Right;
        if (top)
            drawBorder(painter, s.Top, r.topLeft(), r.topRight());
        if (bottom)
            drawBorder(painter, s.Bottom, r.bottomLeft(), r.bottomRight());
        if (left)
            drawBorder(painter, s.Left, r.topLeft(), r.bottomLeft());
        if (right)
            drawBorder(painter, s.Right, r.topRight(), r.bottomRight());
    });
}

QImage TqmSheetPainter::Render(double paperWidthMm, int dpi) const
{
    // 80 mm at 203 dpi is 639.4 and gives 639 pixels. At least one pixel is kept each way, since a
    // painter can't begin on an empty image.
    const int width = qMax(1, static_cast<int>(std::lround(paperWidthMm / 25.4 * dpi)));
    const double scale = ScaleFor(width, dpi);
    const int height = qMax(1, static_cast<int>(std::ceil(AreaHeight() * scale)));
    QImage image(width, height, QImage::Format_RGB32);
    // Records the resolution in the image, 7992 dots per metre for 203 dpi, so its physical size
    // matches the paper width.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    Paint(painter, scale);
    painter.end();
    return image;
}
