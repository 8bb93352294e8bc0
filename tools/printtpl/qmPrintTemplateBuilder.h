#pragma once
// The shipped print templates, built as sheets: receipts, kitchen tickets,
// hand-over and top-up tickets at 58, 76 and 80 mm, and the purchase
// documents; and the templates of the template reports
// (setting/Report/TemplateReport/). MakePrintTemplates writes them into setting/PrintTpl/ and its
// factory copies into setting/PrintTpl/Default/; the tests check that the
// files there are what this builds, so the templates change only here.
#include "qmSheet.h"

#include <QList>
#include <QString>

struct TPrintTemplateFile {
    QString FileName; // as the template printer names it
    TqmSheet Sheet;
};

QList<TPrintTemplateFile> BuildPrintTemplates();

// The templates of the three template reports of the report hub.
QList<TPrintTemplateFile> BuildTemplateReportTemplates();
