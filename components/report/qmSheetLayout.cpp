/*
 * Measures cell texts and derives row heights and column widths from them. A text is normalised,
 * given the cell's font and broken into lines against a fixed 96 dpi device; the lines' summed
 * height and widest width are kept with the layout. The fitting functions build such layouts as
 * temporaries, while a painter can keep one, shift its lines and draw it. Both must pass the same
 * wrap width, the cell's width less its padding, or the fitted height won't match the drawn lines.
 */
#include "qmSheetLayout.h"

#include <QImage>
#include <QTextOption>
#include <cmath>

namespace {

// Texts are measured for a 96 dpi device whatever the screen is, so a row
// fits the same on every machine and every printer.
QPaintDevice* sheetDevice()
{
    // 3780 dots per metre is 96.01 dots per inch. The layouts hold a pointer to this image, so it
    // lives as long as its thread, and each thread measures on its own.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

QString displayText(const QString& text)
{
    // QTextLayout breaks at the Unicode line separator, not at "\n". "a\r\nb" becomes two lines,
    // and break positions count in this shortened text.
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Where a line that the layout would end before text[end] ends instead: a
// note in brackets ("(消:1/结退:1)") breaks only at its separators, before
// its "(" or after a "/", so none of its figures is cut from its label. The
// layout's own break when the note has no separator on the line.
int noteBreak(const QString& text, int start, int end)
{
    // The search also looks at earlier lines, so open may lie before start.
    const int open = text.lastIndexOf(QLatin1Char('('), end - 1);
    if (open < 0)
        return end;
    const int close = text.indexOf(QLatin1Char(')'), open);
    if (close >= 0 && close < end)
        return end;
    // The "/" stays at the end of the line. With "(消:1/结退:1)" and end 7, p goes down to 5 and the
    // line becomes "(消:1/".
    for (int p = end; p > start && p > open; --p)
        if (text.at(p - 1) == QLatin1Char('/'))
            return p;
    // A note that opens the line can't break before its "(": the line would be empty and the
    // layout would not advance.
    return open > start ? open : end;
}

} // namespace

QFont SheetCellFont(const TqmCellStyle& style)
{
    QFont font(style.FontName);
    font.setPointSizeF(style.FontSize > 0 ? style.FontSize : 11);
    font.setBold(style.Bold);
    font.setItalic(style.Italic);
    font.setUnderline(style.Underline);
    font.setStrikeOut(style.StrikeOut);
    return font;
}

int SheetCellWidth(const TqmSheet& sheet, int row, int col)
{
    int left = col;
    int right = col;
    if (const TqmCellRange* range = sheet.MergedRangeAt(row, col)) {
        left = range->Left;
        right = range->Right;
    }
    // Any cell of a merged range gets the width of the whole range, less its hidden columns.
    int width = 0;
    for (int c = left; c <= right; ++c)
        if (!sheet.IsColumnHidden(c))
            width += sheet.ColumnWidth(c);
    return width;
}

TqmCellTextLayout::TqmCellTextLayout(const QString& text, const TqmCellStyle& style,
                                     double wrapWidth)
    : m_layout(displayText(text), SheetCellFont(style), sheetDevice())
{
    QTextOption option;
    option.setWrapMode(style.WrapText ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    // The lower bound covers columns narrower than their padding, whose wrap width is zero or
    // negative.
    const double lineWidth = style.WrapText ? qMax(1.0, wrapWidth) : 1e6;
    m_layout.beginLayout();
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        // Must precede the reading of line.height(), which then includes the leading.
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        if (style.WrapText) {
            const int start = line.textStart();
            const int end = start + line.textLength();
            if (end < m_layout.text().size()) {
                // Shortening the line makes the next createLine() start at the new break, so no
                // text is lost.
                const int at = noteBreak(m_layout.text(), start, end);
                if (at != end)
                    line.setNumColumns(at - start, lineWidth);
            }
        }
        line.setPosition(QPointF(0, m_height));
        m_height += line.height();
        m_width = qMax(m_width, line.naturalTextWidth());
    }
    m_layout.endLayout();
}

double TqmCellTextLayout::LineWidth(int line) const
{
    return m_layout.lineAt(line).naturalTextWidth();
}

void TqmCellTextLayout::SetLineX(int line, double x)
{
    // A QTextLine is a handle into the layout, so moving this copy moves the layout's line.
    QTextLine l = m_layout.lineAt(line);
    l.setPosition(QPointF(x, l.position().y()));
}

double TqmCellTextLayout::LineHeight(const TqmCellStyle& style)
{
    TqmCellTextLayout one(QStringLiteral("国"), style, 0);
    return one.Height();
}

int FitRowHeight(const TqmSheet& sheet, int row)
{
    double needed = TqmCellTextLayout::LineHeight(sheet.DefaultStyle);
    // Cells are ordered by row, then column, so the row's cells lie together from here on.
    auto it = sheet.Cells().lower_bound({row, 0});
    for (; it != sheet.Cells().end() && it->first.first == row; ++it) {
        const TqmSheetCell& cell = it->second;
        if (cell.Text.isEmpty())
            continue;
        const int col = it->first.second;
        if (const TqmCellRange* range = sheet.MergedRangeAt(row, col)) {
            // Only the first cell of a merged range shows; a range over
            // several rows has room of its own.
            if (range->Top != range->Bottom || range->Left != col)
                continue;
        }
        const double wrapWidth = SheetCellWidth(sheet, row, col) - 2 * CellPaddingX;
        TqmCellTextLayout text(cell.Text, cell.Style, wrapWidth);
        needed = qMax(needed, text.Height());
    }
    // Rounded up before the padding is added: 17.2 gives 18 + 4 = 22.
    return static_cast<int>(std::ceil(needed)) + 2 * CellPaddingY;
}

void AutoFitRowHeight(TqmSheet& sheet, int row)
{
    if (sheet.IsRowHidden(row))
        return;
    sheet.SetRowHeight(row, FitRowHeight(sheet, row));
}

int FitColumnWidth(const TqmSheet& sheet, int col)
{
    double needed = 0;
    // Wrapped texts are left out because their width follows from the column's.
    for (const auto& [at, cell] : sheet.Cells()) {
        if (at.second != col || cell.Text.isEmpty() || cell.Style.WrapText)
            continue;
        if (const TqmCellRange* range = sheet.MergedRangeAt(at.first, col))
            if (range->Left != range->Right)
                continue;
        needed = qMax(needed, TqmCellTextLayout(cell.Text, cell.Style, 0).Width());
    }
    // One spare pixel is added: 40.3 gives 41 + 4 + 1 = 46.
    return needed > 0 ? static_cast<int>(std::ceil(needed)) + 2 * CellPaddingX + 1 : 0;
}

void WidenColumnToTexts(TqmSheet& sheet, int col)
{
    const int fit = FitColumnWidth(sheet, col);
    if (fit > sheet.ColumnWidth(col))
        sheet.SetColumnWidth(col, fit);
}
