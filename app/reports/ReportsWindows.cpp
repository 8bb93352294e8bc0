/*
 * Tells the window manager which form classes of this area it can make by class name, and
 * publishes two OpenReport operations that are found by class and operation name and take a list
 * of strings. It has to run before the first lookup of these names.
 */
#include "ReportsWindows.h"

#include "ClassOperations.h"
#include "PrintTplMain.h"
#include "ReportForm.h"
#include "ReportHome.h"
#include "TabletMenuPictures.h"
#include "TabletMenuTypeset.h"
#include "TemplateReportForm.h"
#include "qmWindows.h"

void RegisterReportsWindows()
{
    TqmWindows::RegisterFormClass<TfmTemplateReportForm>();
    TqmWindows::RegisterFormClass<TfmReportForm>();
    TqmWindows::RegisterFormClass<TfmReportHome>();
    TqmWindows::RegisterFormClass<TPrintTplMainForm>();
    // The main window's report menu and the hubs open reports by name: the
    // definition file's full path and the view (template) ID.
    TqmClassOperations::Register(QStringLiteral("TfmTemplateReportForm"),
                                 QStringLiteral("OpenReport"), [](const QStringList& args) {
                                     // QStringList::value returns an empty string for a position
                                     // past the end, so a call with only the path reaches
                                     // OpenReport with an empty view ID.
                                     TfmTemplateReportForm::OpenReport(args.value(0),
                                                                       args.value(1));
                                 });
    TqmClassOperations::Register(
        QStringLiteral("TfmReportForm"), QStringLiteral("OpenReport"),
        [](const QStringList& args) { TfmReportForm::OpenReport(args.value(0), args.value(1)); });
    TqmWindows::RegisterFormClass<TfmMenuTypeset>();
    TqmWindows::RegisterFormClass<TfmDiningMenu>();
}
