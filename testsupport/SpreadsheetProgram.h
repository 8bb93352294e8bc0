#pragma once
// Reads a file the system wrote back through a real spreadsheet program
// (LibreOffice, headless): an export or a template as a user opens it.
#include <QString>

struct TSpreadsheetConversion {
    // The converted file, empty when the program did not write it.
    QString file;
    // What the program said, for the failure message.
    QString log;
};

// Whether the spreadsheet program is installed.
bool HasSpreadsheetProgram();

// Converts `source` into the folder `outDir` with the program's export
// filter (e.g. "csv" or "csv:Text - txt - csv (StarCalc):44,34,76"). Every
// call gets a user profile of its own in a temporary folder: two programs
// on one profile (two tests at once, or the user's own) wait for each other
// or refuse to start. The patience only bounds a hung program.
TSpreadsheetConversion ConvertWithSpreadsheetProgram(const QString& source, const QString& filter,
                                                     const QString& outDir);
