#pragma once
// Prints one task: its template, chosen by kind and paper width, is filled
// with the task's data and drawn by the sheet painter on a page as wide as the
// paper and as tall as the filled rows, once per copy. Runs in any one thread
// at a time.
#include "qmPrintTask.h"

#include <QString>

class TDvTaskPrinter {
public:
    explicit TDvTaskPrinter(QString templateDir);

    // Prints to the named printer (empty: the default printer); empty result
    // on success, else the error in the user's words.
    QString PrintToPrinter(const TPrintTask& task) const;
    // Prints to a PDF file, written whole or not at all.
    QString PrintToPdf(const TPrintTask& task, const QString& fileName) const;

    QString TemplateDir() const { return m_templateDir; }

private:
    QString print(const TPrintTask& task, const QString& pdfFile) const;

    const QString m_templateDir;
};
