#pragma once
// Template report definitions: the small XML files of
// ../Setting/Report/TemplateReport/ that name a template report, the
// spreadsheet templates that can show it and the condition fields the user
// filters it by; and the base of the data sources that fill it.
#include "qmComponentType.h"
#include "qmFunc.h"
#include "qmParameters.h"
#include "qmReportData.h"
#include "qmReportInfo.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QDomElement;
class TqmSqlDialect;
class TtpTemplateReportInfo;

struct TtpTemplateInfo {
    QString ID;
    QString Name;
    QString FileName; // relative to the definition's folder
};

class TtpConditionFieldInfo : public TqmConditionValues {
public:
    QString ID;
    QString Name;
    const TqmValueType* DataType = nullptr; // none when the name is unknown
    TqmConditonType ConditionType = TqmConditonType::ctNull;
    TqmFilterOperatorKind Operator = TqmFilterOperatorKind::Equal;
    QString ReferListSettingID;
    QString ReferListKeyFieldNames;
    QString ReferListNameField;
    QString ReferListColumns;
    QString ReferSql;
    TtpTemplateReportInfo* ReportInfo = nullptr;
};

class TtpTemplateReportInfo {
public:
    QString ReportID;
    QString Name;
    TtpTemplateInfo* CurrentTemplate = nullptr;

    const std::vector<std::unique_ptr<TtpConditionFieldInfo>>& ConditionFields() const
    {
        return m_fields;
    }
    const std::vector<std::unique_ptr<TtpTemplateInfo>>& Templates() const { return m_templates; }
    const TqmRptSettingInfo* RptSettingInfo() const { return m_settings.get(); }

    // Lookups ignore letter case; nothing when absent.
    TtpConditionFieldInfo* GetConditionFieldByID(const QString& id) const;
    TtpTemplateInfo* GetTemplateByID(const QString& id) const;

    // Reads the definition; false for an empty name. Throws
    // "加载报表配置文件[ %s ]失败" when the file is missing or wrong, and the
    // settings message when its included file is.
    bool LoadFromXML(const QString& xmlFile);

private:
    void parserReportInfo(const QDomElement& root, const QString& xmlFile);
    void parserTemplate(const QDomElement& e);
    void parserConditionField(const QDomElement& e);

    std::vector<std::unique_ptr<TtpConditionFieldInfo>> m_fields;
    std::vector<std::unique_ptr<TtpTemplateInfo>> m_templates;
    std::unique_ptr<TqmRptSettingInfo> m_settings;
};

// The base of the data of template reports: a report window derives one that
// reads its figures under the definition's conditions.
class TtpReportDatasource {
public:
    virtual ~TtpReportDatasource() = default;
    // The data to fill the template with; the base has none.
    virtual std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo);

    // The SQL condition of one condition field over a column expression of
    // the data source's own statement ("DB.DocDate"), its values added to
    // params as parameters named after the expression ("DB_DocDate1", ...)
    // from firstNumber + 1 on. Empty when the field does not restrict. The
    // expression must be a plain column name; throws TqmException otherwise.
    static QString GetConditionSqlItem(const TqmSqlDialect& dialect, const QString& fieldExpr,
                                       const TtpConditionFieldInfo& field, TqmParameters& params,
                                       int firstNumber = 0);
    // "日报", "周报", "年报", "月报" or "任意期间" for a report period.
    static QString GetReportPeriodType(const QDateTime& startDate, const QDateTime& endDate);

protected:
    TtpTemplateReportInfo* ReportInfo = nullptr;
};

// Makes the data source of a template report window.
using TtpReportDatasourceClass = std::function<std::unique_ptr<TtpReportDatasource>()>;
