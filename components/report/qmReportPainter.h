#pragma once
// The column headings of a report sheet: only the report's own columns are
// lettered (A over its first column), drawn as buttons; every other heading
// stays white, with a line along its top and bottom, the one just left of the
// report's first column also along its right side. The report viewer and the
// template report viewer each set the bounds of their sheet.
#include "qmSheetView.h"

class TqmReportPainter : public TqmSheetHeadingPainter {
public:
    // The first lettered column and how many there are.
    TqmReportPainter(int firstColumn = 0, int columnCount = 0)
        : FirstColumn(firstColumn)
        , ColumnCount(columnCount)
    {
    }

    void PaintHeading(QPainter& painter, const QRect& rect, int col, bool selected) const override;

    // The letter over a sheet column; empty outside the report's columns.
    QString Letter(int col) const;

    int FirstColumn;
    int ColumnCount;
};
