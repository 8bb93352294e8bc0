/*
 * Reads a template report's XML definition into objects and turns its condition fields into SQL.
 * LoadFromXML parses the file, and parserReportInfo then fills the header, the included settings,
 * the templates and the condition fields in that order, because a field may take its lookup from
 * the settings. The info object owns its fields and templates; CurrentTemplate and each field's
 * ReportInfo are plain pointers into that ownership. Data sources derive from the base here and
 * use its static helpers to build conditions and to name a report period.
 */
#include "qmTemplateReportInfo.h"

#include "qmAppPaths.h"
#include "qmConditionSql.h"
#include "qmException.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

TtpConditionFieldInfo* TtpTemplateReportInfo::GetConditionFieldByID(const QString& id) const
{
    return FindByIDIgnoringCase(m_fields, id, &TtpConditionFieldInfo::ID);
}

TtpTemplateInfo* TtpTemplateReportInfo::GetTemplateByID(const QString& id) const
{
    return FindByIDIgnoringCase(m_templates, id, &TtpTemplateInfo::ID);
}

bool TtpTemplateReportInfo::LoadFromXML(const QString& xmlFile)
{
    // An empty name returns before anything is cleared, so a definition loaded earlier stays as it
    // was.
    if (xmlFile.isEmpty())
        return false;
    const QString failed = QStringLiteral("加载报表配置文件[ %1 ]失败").arg(xmlFile);
    QDomDocument doc;
    QFile file(xmlFile);
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
        throw TqmException(failed);
    // The old definition is dropped only after the new file has been opened and parsed as XML. An
    // error further on, in the included settings or a refer list, leaves this object partly
    // filled.
    m_fields.clear();
    m_templates.clear();
    m_settings.reset();
    // It points into m_templates, which has just been emptied, so it must be reset with it.
    CurrentTemplate = nullptr;
    parserReportInfo(doc.documentElement(), xmlFile);
    return true;
}

void TtpTemplateReportInfo::parserReportInfo(const QDomElement& root, const QString& xmlFile)
{
    ReportID = root.attribute(QStringLiteral("ID"));
    Name = root.attribute(QStringLiteral("Name"));
    // The settings have to be loaded before the condition fields: parserConditionField looks up
    // refer lists in m_settings. The included file is sought in the Report folder of the setting
    // directory, not beside the definition.
    const QDomElement include = root.firstChildElement(QStringLiteral("Include"));
    if (!include.isNull()) {
        m_settings = std::make_unique<TqmRptSettingInfo>();
        m_settings->LoadFromXML(
            QDir(TqmAppPaths::SettingDir())
                .filePath(QStringLiteral("Report/") + include.attribute(QStringLiteral("File"))));
    }
    const QString currentID = root.attribute(QStringLiteral("CurrentTemplateID"));
    for (QDomElement e = root.firstChildElement(QStringLiteral("Template")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Template"))) {
        parserTemplate(e);
        // The pointer stays good while the vector grows, since the vector moves the unique_ptr and
        // not the template. If no ID equals CurrentTemplateID, CurrentTemplate stays null.
        if (m_templates.back()->ID == currentID)
            CurrentTemplate = m_templates.back().get();
    }
    for (QDomElement e = root.firstChildElement(QStringLiteral("ConditionField")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("ConditionField"))) {
        parserConditionField(e);
        // A refer list the included settings lack is a fault of the
        // definition: say so rather than offer an empty lookup.
        const TtpConditionFieldInfo& field = *m_fields.back();
        if (!field.ReferListSettingID.isEmpty() &&
            (!m_settings || !m_settings->GetReferListSetting(field.ReferListSettingID)))
            throw TqmException(QStringLiteral("加载报表配置文件[ %1 ]失败").arg(xmlFile));
    }
}

void TtpTemplateReportInfo::parserTemplate(const QDomElement& e)
{
    m_templates.push_back(std::make_unique<TtpTemplateInfo>(
        TtpTemplateInfo{e.attribute(QStringLiteral("ID")), e.attribute(QStringLiteral("Name")),
                        e.attribute(QStringLiteral("FileName"))}));
}

void TtpTemplateReportInfo::parserConditionField(const QDomElement& e)
{
    auto field = std::make_unique<TtpConditionFieldInfo>();
    field->ReportInfo = this;
    field->ID = e.attribute(QStringLiteral("ID"));
    field->Name = e.attribute(QStringLiteral("Name"));
    field->DataType = GetValueTypeByName(e.attribute(QStringLiteral("DataType")));
    field->ConditionType =
        XMLConditionTypeToTqmConditonType(e.attribute(QStringLiteral("ConditionType")));
    field->Operator = XMLOperatorToOperatorKind(e.attribute(QStringLiteral("Operator")));
    field->Values = ReadConditionValues(e, field->Operator);
    field->ReferListSettingID = e.attribute(QStringLiteral("ReferListSettingID"));
    // A field without a setting ID carries its lookup in its own attributes. Otherwise the shared
    // list fills them, including ReferListNameField, which has no attribute here. A list that is
    // not found leaves them blank, and parserReportInfo then throws.
    if (field->ReferListSettingID.isEmpty()) {
        field->ReferSql = e.attribute(QStringLiteral("ReferSql"));
        field->ReferListKeyFieldNames = e.attribute(QStringLiteral("ReferListKeyFieldNames"));
        field->ReferListColumns = e.attribute(QStringLiteral("ReferListColumns"));
    } else if (const TqmReferListSetting* list =
                   m_settings ? m_settings->GetReferListSetting(field->ReferListSettingID)
                              : nullptr) {
        field->ReferSql = list->ReferSql;
        field->ReferListKeyFieldNames = list->ReferListKeyFieldNames;
        field->ReferListNameField = list->ReferListNameField;
        field->ReferListColumns = list->ReferListColumns;
    }
    m_fields.push_back(std::move(field));
}

// ---------------------------------------------------------------------------

std::unique_ptr<TtpReportData> TtpReportDatasource::GetReportData(TtpTemplateReportInfo* reportInfo)
{
    // Keeps the definition for derived classes; the null result means there is no data.
    ReportInfo = reportInfo;
    return nullptr;
}

QString TtpReportDatasource::GetConditionSqlItem(const TqmSqlDialect& dialect,
                                                 const QString& fieldExpr,
                                                 const TtpConditionFieldInfo& field,
                                                 TqmParameters& params, int firstNumber)
{
    // The expression is pasted into the statement: only a column name of the
    // data source's own statement may stand there.
    static const QRegularExpression column(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    // "DB.DocDate" passes; "a+b" or a name with a space throws before any SQL is built.
    if (!column.match(fieldExpr).hasMatch())
        throw TqmException(QStringLiteral("条件字段“%1”不是有效的列名！").arg(fieldExpr));
    TqmConditionInput input;
    input.FieldExpr = fieldExpr;
    input.NameBase = fieldExpr;
    input.ParamType = field.DataType ? field.DataType->DataType : TqmFieldType::String;
    input.Operator = field.Operator;
    input.Values = field.Values;
    input.IsDate = field.DataType && field.DataType->DataType == TqmFieldType::Date;
    // Numbering runs on a local copy, so the caller's firstNumber does not move.
    int counter = firstNumber;
    return ConditionToSql(dialect, input, counter, params);
}

QString TtpReportDatasource::GetReportPeriodType(const QDateTime& startDate,
                                                 const QDateTime& endDate)
{
    // The time of day is ignored. The order of the tests matters: 1 January to 31 December also
    // begins on a first and ends on a month's last day, so the year is tested before the month.
    const QDate start = startDate.date();
    const QDate end = endDate.date();
    if (start == end)
        return QStringLiteral("日报");
    if (start.dayOfWeek() == Qt::Monday && end.dayOfWeek() == Qt::Sunday)
        return QStringLiteral("周报");
    if (start.month() == 1 && start.day() == 1 && end.month() == 12 && end.day() == 31)
        return QStringLiteral("年报");
    if (start.day() == 1)
        return end.day() == end.daysInMonth() ? QStringLiteral("月报") : QStringLiteral("任意期间");
    return QStringLiteral("任意期间");
}
