#pragma once
// Formula cells of a sheet. Templates total their rows with formulas
// ("SUM(D5:D6)", "B7*C7", "D9-D10"): the references follow the rows the
// filler inserts and deletes as a spreadsheet program moves them, and the
// results are computed before the sheet is printed. The formula text stays in
// the cell (without the leading "="), so a filled sheet saved as a workbook
// still computes in a spreadsheet program.
//
// What is computed: numbers, texts in double quotes, TRUE and FALSE, cell
// references ("B3", "$B$3") and ranges ("B3:D9") of the same sheet, the
// operators + - * / ^ & = <> < <= > >= and unary minus, and the functions
// SUM, AVERAGE, MIN, MAX, COUNT, ROUND, ABS and IF. Anything else gives the
// spreadsheet's "#NAME?"; a reference into a cycle or to a deleted row gives
// "#REF!".
#include "qmSheet.h"

#include <QString>

class TqmSheetFormula {
public:
    // The formula after count rows were inserted before row: references at or
    // below it move down, a range that spans the place grows.
    static QString InsertRows(const QString& formula, int row, int count);
    // The formula after rows row .. row + count - 1 were deleted: references
    // below move up, a range loses the deleted rows, a reference to nothing
    // but deleted rows becomes "#REF!".
    static QString DeleteRows(const QString& formula, int row, int count);
    // The same for columns inserted before col and deleted from col on.
    static QString InsertColumns(const QString& formula, int col, int count);
    static QString DeleteColumns(const QString& formula, int col, int count);
    // The formula copied delta rows further down: relative row references
    // move with it, absolute ones ("$5") stay.
    static QString CopyRows(const QString& formula, int delta);
    // The formula copied rows further down and cols further right, as a
    // pasted cell takes it.
    static QString CopyCells(const QString& formula, int rows, int cols);

    // Computes every formula cell of the sheet: its text becomes the result as
    // the cell's number format shows it, its kind the result's kind. The
    // formulas stay.
    static void Calculate(TqmSheet& sheet);

    // A number as a number format shows it ("0.00", "#,##0.00", "¥#,##0.00",
    // "0%"); an empty or "General" format shows up to ten significant digits.
    static QString FormatNumber(double value, const QString& format);
};
