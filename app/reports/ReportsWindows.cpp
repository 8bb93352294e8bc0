#include "ReportsWindows.h"

#include "ClassOperations.h"
#include "TemplateReportForm.h"
#include "qmWindows.h"

void RegisterReportsWindows()
{
    TqmWindows::RegisterFormClass<TfmTemplateReportForm>();
    // The main window's report menu and the report hub open template reports
    // by name: the definition file's full path and the template ID.
    TqmClassOperations::Register(QStringLiteral("TfmTemplateReportForm"),
                                 QStringLiteral("OpenReport"), [](const QStringList& args) {
                                     TfmTemplateReportForm::OpenReport(args.value(0),
                                                                       args.value(1));
                                 });
}
