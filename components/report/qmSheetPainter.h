#pragma once
// TqmSheetPainter draws a filled sheet the way it prints: cell fills, texts
// and borders, no grid lines, hidden rows and columns left out. It serves the
// printer, the preview and tests alike: it paints on any QPainter, one sheet
// pixel (1/96 inch) being `scale` units of that painter.
#include "qmSheet.h"

#include <QImage>
#include <QPainter>
#include <QVector>

// Paper widths (mm) of the receipt printers and of an A4 page.
constexpr double PaperWidth58 = 58;
constexpr double PaperWidth76 = 76;
constexpr double PaperWidth80 = 80;
constexpr double PaperWidthA4 = 210;

class TqmSheetPainter {
public:
    // The painter reads the sheet while it paints: the sheet must outlive it.
    // Row heights and column widths are taken when the area is set.
    explicit TqmSheetPainter(const TqmSheet& sheet);

    // Paints rows 0 to lastRow and columns 0 to lastCol; by default the rows
    // and columns the sheet uses.
    void SetArea(int lastRow, int lastCol);
    int LastRow() const { return m_lastRow; }
    int LastCol() const { return m_lastCol; }

    // The size of the area in sheet pixels.
    int AreaWidth() const { return m_colX.last(); }
    int AreaHeight() const { return m_rowY.last(); }

    // The scale that shows a sheet pixel at its true size on a device of the
    // given resolution, made smaller when the area would be wider than width
    // (device units): a template wider than the paper is shrunk, never cut.
    double ScaleFor(double width, double dpi) const;

    // Paints the area with its top left corner at the painter's origin.
    void Paint(QPainter& painter, double scale) const;
    // Paints rows firstRow to lastRow of the area, the top of firstRow at
    // the painter's origin (a printed page's band).
    void PaintRows(QPainter& painter, double scale, int firstRow, int lastRow) const;
    // The top of a row in sheet pixels; the row after the last gives the
    // area's height.
    int RowTop(int row) const;
    // The row of the area at y (sheet pixels), clamped to its first and last
    // row; -1 when the area has no rows.
    int RowAt(int y) const;

    // The area on white paper of the given width, as tall as the content.
    QImage Render(double paperWidthMm, int dpi) const;

private:
    void layoutArea();
    QRectF cellRect(int top, int left, int bottom, int right) const;
    // Rows First..Last are painted; cells from From on are looked at, so a
    // merged range starting above the band still paints.
    struct Band {
        int First = 0;
        int Last = 0;
        int From = 0;
    };
    template <class Visit>
    void forCells(const Band& band, Visit visit) const;
    void paintFills(QPainter& painter, const Band& band) const;
    void paintTexts(QPainter& painter, const Band& band) const;
    void paintBorders(QPainter& painter, const Band& band) const;
    void paintText(QPainter& painter, int row, int col, const TqmSheetCell& cell) const;
    // True when the cell shows nothing of its own, so a long text next to it
    // may run into it.
    bool isFree(int row, int col) const;

    const TqmSheet& m_sheet;
    int m_lastRow = -1;
    int m_lastCol = -1;
    QVector<int> m_colX; // left edge of each column; the last entry is the right edge
    QVector<int> m_rowY;
};
