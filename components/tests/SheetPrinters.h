/*
 * Turns cell ranges and sheets into short text for failing assertions. GoogleTest picks up the
 * range printer by itself, while a test calls SheetDifference, which checks sheet defaults, then
 * rows with their cells, then columns, and returns at the first mismatch. Row numbers in its text
 * count from 1, so index 0 reads as row 1.
 */
#pragma once
// Readable sheet values in test failure messages.
#include "qmSheet.h"
#include "qmXlsxFile.h"

#include <ostream>

inline void PrintTo(const TqmCellRange& range, std::ostream* os)
{
    *os << TqmXlsxFile::CellName(range.Top, range.Left).toStdString() << ':'
        << TqmXlsxFile::CellName(range.Bottom, range.Right).toStdString();
}

// The first place where two sheets differ, or nothing.
inline std::string SheetDifference(const TqmSheet& a, const TqmSheet& b)
{
    if (a == b)
        return {};
    if (!(a.DefaultStyle == b.DefaultStyle) || a.DefaultRowHeight != b.DefaultRowHeight ||
        a.DefaultColumnWidth != b.DefaultColumnWidth || a.Name != b.Name)
        return "sheet defaults differ";
    // The larger extent of the two, so a cell that only one sheet has is still visited.
    const int rows = qMax(a.RowCount(), b.RowCount());
    const int cols = qMax(a.ColumnCount(), b.ColumnCount());
    for (int r = 0; r < rows; ++r) {
        if (a.RowHeight(r) != b.RowHeight(r) || a.IsRowHidden(r) != b.IsRowHidden(r) ||
            a.HasRowHeight(r) != b.HasRowHeight(r))
            return "row " + std::to_string(r + 1) + " differs";
        for (int c = 0; c < cols; ++c) {
            const std::string name = TqmXlsxFile::CellName(r, c).toStdString();
            if (a.Text(r, c) != b.Text(r, c))
                return name + ": text '" + a.Text(r, c).toStdString() + "' against '" +
                       b.Text(r, c).toStdString() + "'";
            if (!(a.Style(r, c) == b.Style(r, c)))
                return name + ": style differs";
            // An absent cell equals an empty default one, so a null on one side is no difference
            // here.
            const TqmSheetCell* x = a.Cell(r, c);
            const TqmSheetCell* y = b.Cell(r, c);
            if (x && y && !(*x == *y))
                return name + ": kind or formula differs";
        }
    }
    for (int c = 0; c < cols + 8; ++c)
        if (a.ColumnWidth(c) != b.ColumnWidth(c) || a.IsColumnHidden(c) != b.IsColumnHidden(c) ||
            a.HasColumnWidth(c) != b.HasColumnWidth(c))
            return "column " + TqmXlsxFile::ColumnName(c).toStdString() + " differs";
    for (int r = rows; r < rows + 32; ++r)
        if (a.RowHeight(r) != b.RowHeight(r) || a.IsRowHidden(r) != b.IsRowHidden(r))
            return "row " + std::to_string(r + 1) + " differs";
    // Reached by elimination: the sheets are unequal, yet no check above returned.
    return "merged ranges differ";
}
