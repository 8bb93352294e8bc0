#pragma once
// How a cell's text is measured and laid out. Fitting a row's height and
// painting the sheet must agree to the pixel, so both go through here. All
// sizes are sheet pixels (96 dots per inch).
#include "qmSheet.h"

#include <QFont>
#include <QTextLayout>

// Space between a cell's edge and its text.
constexpr int CellPaddingX = 2;
constexpr int CellPaddingY = 2;

// The font of a cell style, sized for sheet pixels.
QFont SheetCellFont(const TqmCellStyle& style);

// The width of a cell, or of the merged range it starts.
int SheetCellWidth(const TqmSheet& sheet, int row, int col);

// One cell text laid out in lines: wrapped at wrapWidth when the style wraps,
// broken only at line feeds otherwise.
class TqmCellTextLayout {
public:
    TqmCellTextLayout(const QString& text, const TqmCellStyle& style, double wrapWidth);
    TqmCellTextLayout(const TqmCellTextLayout&) = delete;
    TqmCellTextLayout& operator=(const TqmCellTextLayout&) = delete;

    double Height() const { return m_height; }
    // The width of the widest line.
    double Width() const { return m_width; }
    int LineCount() const { return m_layout.lineCount(); }
    // Width of one line's text.
    double LineWidth(int line) const;
    // Moves a line to x (relative to the layout's origin); lines start at 0.
    void SetLineX(int line, double x);
    QTextLayout& Layout() { return m_layout; }

    // The height of one line in the style's font.
    static double LineHeight(const TqmCellStyle& style);

private:
    QTextLayout m_layout;
    double m_height = 0;
    double m_width = 0;
};

// The height that shows every text of the row in full: the tallest text of
// its cells (wrapped in the cell's width when the cell wraps) plus padding, at
// least one line of the default font. Cells of ranges merged over several rows
// do not count.
int FitRowHeight(const TqmSheet& sheet, int row);
// Gives the row the height FitRowHeight finds; hidden rows stay as they are.
void AutoFitRowHeight(TqmSheet& sheet, int row);
// The width that shows every unwrapped text of the column on one line, with
// padding: the widest of its texts. Cells of ranges merged over several
// columns do not count; 0 for a column without text.
int FitColumnWidth(const TqmSheet& sheet, int col);
// Widens the column to FitColumnWidth when its texts do not fit; a column
// never narrows.
void WidenColumnToTexts(TqmSheet& sheet, int col);
