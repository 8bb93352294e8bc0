/*
 * Passes a task's data, template kind and printer settings to the shared template printer with the
 * folder fixed at construction, returning its error text unchanged.
 */
#include "DvTaskPrinter.h"

#include "qmTemplatePrinter.h"

TDvTaskPrinter::TDvTaskPrinter(QString templateDir)
    : m_templateDir(std::move(templateDir))
{
}

QString TDvTaskPrinter::PrintToPrinter(const TPrintTask& task, TtpQueueJob& job,
                                       const QString& jobName) const
{
    return TfmTemplatePrinter::PrintToPrinter(task.PrintData, task.Template, task.PrinterInfo,
                                              m_templateDir, &job, jobName);
}

QString TDvTaskPrinter::PrintToPdf(const TPrintTask& task, const QString& fileName) const
{
    // Without a job to fill in, the returned text is all the caller learns of the outcome.
    return TfmTemplatePrinter::PrintToPdf(task.PrintData, task.Template, task.PrinterInfo, fileName,
                                          m_templateDir);
}
