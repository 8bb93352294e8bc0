#pragma once
// Reads and writes one worksheet of an Excel workbook (.xlsx): the template
// files of the reports and receipts, and filled sheets saved by the user.
//
// Only what TqmSheet holds is read; charts, pictures, comments and further
// sheets are left behind. Written files carry the parts a spreadsheet program
// needs (content types, relationships, workbook, styles, shared strings and
// the sheet); formula cells are written without a stored result, so the
// program that opens the file computes them afresh.
#include "qmSheet.h"

#include <QByteArray>
#include <QString>

class TqmXlsxFile {
public:
    // The workbook's active sheet. Throws TqmException naming the file when
    // it cannot be read or is no workbook.
    static TqmSheet Load(const QString& fileName);
    static TqmSheet LoadFromData(const QByteArray& data, const QString& fileName = {});

    // Writes the sheet as a workbook of one sheet. The file is replaced only
    // once the whole workbook is written; throws TqmException on failure.
    static void Save(const TqmSheet& sheet, const QString& fileName);
    static QByteArray SaveToData(const TqmSheet& sheet);

    // "A" for column 0, "AB" for column 27.
    static QString ColumnName(int col);
    // "B3" for row 2, column 1.
    static QString CellName(int row, int col);
    // The row and column of a reference such as "B3" or "$B$3"; false when
    // the text is no cell reference.
    static bool ParseCellName(QStringView ref, int& row, int& col);
};
