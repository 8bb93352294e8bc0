#pragma once
// Report definitions written for one test: a definition file in a folder of
// its own, read as the program reads it, with its view "V" current.
#include "qmAppEnv.h"
#include "qmReportProcessor.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ReportDefinition {
public:
    // rootAttributes and body go inside <Report ID="Sales" ...>.
    ReportDefinition(const QString& rootAttributes, const QString& body)
        : m_info(std::make_unique<TqmReportInfo>())
    {
        QFile f(m_dir.filePath(QStringLiteral("Sales.xml")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((QStringLiteral("<Report ID=\"Sales\" Name=\"销售\" DefaultReportViewID=\"V\" ") +
                 rootAttributes + QStringLiteral(">") + body + QStringLiteral("</Report>"))
                    .toUtf8());
        f.close();
        m_info->LoadFromXML(f.fileName());
    }
    QString fileName() const { return m_dir.filePath(QStringLiteral("Sales.xml")); }
    TqmReportInfo& info() { return *m_info; }
    std::unique_ptr<TqmReportInfo> take() { return std::move(m_info); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TqmReportInfo> m_info;
};

// The fields of the bill line report of the SQL tests.
inline QString BillLineFields()
{
    return QStringLiteral(R"(
  <Field ID="BizDate" Name="日期"><SelectField Field="L.BizDate" DataType="Date"/>
    <WhereField Field="L.BizDate" DataType="Date" ConditionType="Date"/></Field>
  <Field ID="Category" Name="类别"><SelectField Field="L.Category" DataType="String"/>
    <WhereField Field="L.Category" DataType="String" ConditionType="Text"/></Field>
  <Field ID="Qty" Name="数量" DefaultSummary="Sum" IsMultiUnit="True">
    <SelectField Field="L.Qty" NormalUnitField="L.Qty / L.Rate" OccurUnitField="L.OccurQty" DataType="Float"/></Field>
  <Field ID="Amount" Name="金额" DefaultSummary="Sum"><SelectField Field="L.Amount" DataType="Currency"/>
    <WhereField Field="L.Amount" DataType="Currency" ConditionType="Numeric"/></Field>
  <Field ID="Price" Name="单价"><SelectField Field="L.Price" DataType="Currency"/></Field>
  <Field ID="Shift" Name="班次" NoSelect="True"><SelectField Field="L.Shift" DataType="String"/>
    <WhereField Field="L.Shift" DataType="String" ConditionType="Text"/></Field>)");
}

// One report row: its kind (D data, S<level> subtotal, T total), the display
// texts joined by "|", and its column merges.
inline QString describeRow(const TqmReportRow& row)
{
    QString line = row.RowType == TqmRptDataRowType::rptrtData ? QStringLiteral("D")
                   : row.SummaryGroupIndex < 0                 ? QStringLiteral("T")
                                               : QStringLiteral("S%1").arg(row.SummaryGroupIndex);
    QStringList cells;
    for (const TqmReportCell& c : row.Cells)
        cells << c.DisplayData;
    line += QLatin1Char(' ') + cells.join(u'|');
    for (const TqmReportRect& r : row.ColumnMergeRects)
        line += QStringLiteral(" [%1-%2]").arg(r.Left).arg(r.Right);
    return line;
}

// One line per report row.
inline QStringList describe(const TqmReportData& data)
{
    QStringList out;
    for (const auto& row : data.Rows)
        out << describeRow(*row);
    return out;
}

inline QVariant money(const char* text)
{
    return QVariant::fromValue(*TqmCurrency::Parse(QString::fromLatin1(text)));
}

inline QString yuan(const char* text)
{
    return _CRY + QString::fromLatin1(text);
}
