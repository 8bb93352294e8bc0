#include "DvTaskPrinter.h"

#include "qmTemplatePrinter.h"

TDvTaskPrinter::TDvTaskPrinter(QString templateDir)
    : m_templateDir(std::move(templateDir))
{
}

QString TDvTaskPrinter::PrintToPrinter(const TPrintTask& task) const
{
    return TfmTemplatePrinter::PrintToPrinter(task.PrintData, task.Template, task.PrinterInfo,
                                              m_templateDir);
}

QString TDvTaskPrinter::PrintToPdf(const TPrintTask& task, const QString& fileName) const
{
    return TfmTemplatePrinter::PrintToPdf(task.PrintData, task.Template, task.PrinterInfo, fileName,
                                          m_templateDir);
}
