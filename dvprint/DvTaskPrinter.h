#pragma once
// Prints one task through the in-process template printer: its template,
// chosen by kind and paper width from the program's template folder, filled
// with the task's data on a page as wide as the paper and as tall as the
// filled rows, once per copy. Runs in any one thread at a time.
#include "qmPrintTask.h"
#include "qmTemplatePrinter.h"

#include <QString>

class TDvTaskPrinter {
public:
    explicit TDvTaskPrinter(QString templateDir);

    // Prints to the named CUPS printer (empty: the default printer) as a job
    // named jobName; a printer that is not installed is an error, so the
    // ticket waits for it. Empty result once CUPS took the job (job says
    // which), else the error in the user's words.
    QString PrintToPrinter(const TPrintTask& task, TtpQueueJob& job, const QString& jobName) const;
    // Prints to a PDF file, written whole or not at all.
    QString PrintToPdf(const TPrintTask& task, const QString& fileName) const;

    QString TemplateDir() const { return m_templateDir; }

private:
    const QString m_templateDir;
};
