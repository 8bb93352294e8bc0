#pragma once
// Reads and writes Excel workbooks (.xlsx): the template files of the
// reports and receipts, and filled sheets saved by the user.
//
// Only what TqmSheet holds is read of each sheet; charts, pictures and
// comments are left behind. Written files carry the parts a spreadsheet
// program needs (content types, relationships, workbook, styles, shared
// strings and the sheets); formula cells are written without a stored
// result, so the program that opens the file computes them afresh.
#include "qmSheet.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Every sheet of a workbook, in the order of its tabs.
struct TqmWorkbook {
    QList<TqmSheet> Sheets;
    // The sheet a spreadsheet program opens on, and the one the printing
    // and the report fillers read (TqmXlsxFile::Load).
    int ActiveSheet = 0;
    // Cell references shown as R1C1 rather than A1 (the workbook's
    // calculation setting).
    bool R1C1 = false;
};

class TqmXlsxFile {
public:
    // The workbook's active sheet alone; the other sheets are not read.
    // Throws TqmException naming the file when it cannot be read or is no
    // workbook.
    static TqmSheet Load(const QString& fileName);
    static TqmSheet LoadFromData(const QByteArray& data, const QString& fileName = {});
    // Every sheet of the workbook.
    static TqmWorkbook LoadBook(const QString& fileName);
    static TqmWorkbook LoadBookFromData(const QByteArray& data, const QString& fileName = {});

    // Writes the sheet as a workbook of one sheet. The file is replaced only
    // once the whole workbook is written; throws TqmException on failure.
    static void Save(const TqmSheet& sheet, const QString& fileName);
    static QByteArray SaveToData(const TqmSheet& sheet);
    // Writes every sheet of the book (at least one). Sheet names are made
    // acceptable to spreadsheet programs and unique within the book.
    static void SaveBook(const TqmWorkbook& book, const QString& fileName);
    static QByteArray SaveBookToData(const TqmWorkbook& book);

    // "A" for column 0, "AB" for column 27.
    static QString ColumnName(int col);
    // "B3" for row 2, column 1.
    static QString CellName(int row, int col);
    // The row and column of a reference such as "B3" or "$B$3"; false when
    // the text is no cell reference.
    static bool ParseCellName(QStringView ref, int& row, int& col);
};
