#pragma once
// A report definition the program ships, run as the report window runs it:
// the view chosen and its date condition set to a period (today, this
// month), over the thread's book. Header only: the tests that use it link
// the report engine already.
#include "qmAppPaths.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"
#include "qmReportProcessor.h"
#include "qmTemplateReportDataSource.h"
#include "qmTemplateReportInfo.h"

#include <QDate>
#include <QDir>
#include <memory>

// The report of Setting/Report/<file> with its view viewID run over the
// period; nullptr when the view is missing or the report did not run.
inline std::unique_ptr<TqmNormalReportProcessor>
RunShippedReportView(const QString& file, const QString& viewID, TqmFilterOperatorKind period)
{
    auto processor = TqmReportEngine::LoadReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/") + file));
    TqmReportInfo& info = *processor->ReportInfo();
    info.CurrentReportView = info.GetReportViewByID(viewID);
    if (!info.CurrentReportView)
        return nullptr;
    if (TqmRptCondition* date = info.CurrentReportView->GetConditionByID(QStringLiteral("DocDate")))
        date->Operator = period;
    if (!processor->PrepareReport())
        return nullptr;
    return processor;
}

// The template report of Setting/Report/TemplateReport/<file> filled by its
// own data source over the whole days first to last, as the report window
// fills it; nullptr when the definition is missing or has no period.
inline std::unique_ptr<TtpReportData> RunShippedTemplateReport(const QString& file, QDate first,
                                                               QDate last)
{
    TtpTemplateReportInfo info;
    if (!info.LoadFromXML(QDir(TqmAppPaths::SettingDir())
                              .filePath(QStringLiteral("Report/TemplateReport/") + file)))
        return nullptr;
    TtpConditionFieldInfo* date = info.GetConditionFieldByID(QStringLiteral("DocDate"));
    if (!date)
        return nullptr;
    date->Operator = TqmFilterOperatorKind::Between;
    date->Values = {QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(0, 0))};
    return TemplateReportDatasourceClass(file)()->GetReportData(&info);
}
