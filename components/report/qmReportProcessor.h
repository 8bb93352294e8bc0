#pragma once
// The report as the report window shows it, built in one pass over the rows
// of the report's statement: a data row per result row with its values and
// display texts, a subtotal row wherever a summary group ends, a grand total
// row at the end, the merged cells of the group columns and of the empty
// stretches of total rows, the column heads, and the rows cut into pages.
//
// Money totals are added up in the fixed-point money type, so a total is the
// exact sum of the amounts it shows.
#include "qmCurrency.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TqmDataSet;
class TqmReportData;

enum class TqmRptDataRowType { rptrtData, rptrtSumary };

struct TqmReportCell {
    QVariant Data;
    QString DisplayData;
};

// Cells to merge: columns Left to Right of rows Top to Bottom (inclusive).
struct TqmReportRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TqmReportRect&) const = default;
};

class TqmReportRow {
public:
    TqmReportRow(TqmReportData* data, TqmRptDataRowType rowType, int cellCount, int hideCount);

    QList<TqmReportCell> Cells;
    // The values a row carries without showing them: the base quantities of
    // multi-unit fields, the unit, the master ID.
    QList<TqmReportCell> HideCells;
    TqmRptDataRowType RowType;
    // The group level a subtotal row closes; -1 for the grand total.
    int SummaryGroupIndex = 0;
    // Columns merged within this row (Top and Bottom 0).
    QList<TqmReportRect> ColumnMergeRects;

    QVariant GetValue(int col) const;
    void SetValue(int col, const QVariant& value);
    QString GetValueDisplay(int col) const;
    void SetValueDisplay(int col, const QString& text);
    QVariant GetHideValue(int col) const;
    void SetHideValue(int col, const QVariant& value);
    QString GetHideValueDisplay(int col) const;

    // By field ID (exact letter case): an unknown ID reads as the integer 0
    // and is not written.
    QVariant GetValueByID(const QString& fieldID) const;
    void SetValueByID(const QString& fieldID, const QVariant& value);
    QString GetValueDisplayByID(const QString& fieldID) const;
    void SetValueDisplayByID(const QString& fieldID, const QString& text);
    QVariant GetHideValueByID(const QString& fieldID) const;
    void SetHideValueByID(const QString& fieldID, const QVariant& value);

private:
    TqmReportData* m_data;
};

class TqmReportHead {
public:
    // Per view field one or two texts: its head band's name when it has one,
    // then its own name.
    QList<QStringList> Heads;
    QList<TqmReportRect> MergeRects;
    int HeadRowCount = 1;

    // Text ARow of column ACol; empty where the column has none.
    QString GetText(int ACol, int ARow) const;
};

class TqmReportData {
public:
    explicit TqmReportData(TqmReportInfo* reportInfo)
        : ReportInfo(reportInfo)
    {
    }

    TqmReportInfo* ReportInfo;
    std::vector<std::unique_ptr<TqmReportRow>> Rows;
    TqmReportHead ReportHead;
    // Per summary group level, the runs of rows its column merges over.
    std::vector<QList<TqmReportRect>> RowMerges;

    // Builds the column indexes of the view: its fields, then the hidden
    // values (each multi-unit field's base value, the unit, the master ID).
    void Initial(const TqmReportViewInfo& view);
    // A new row at the end, or before the last row when beforeLast and there
    // are rows.
    TqmReportRow* AddRow(TqmRptDataRowType rowType, bool beforeLast = false);

    int FieldIndex(const QString& fieldID) const { return m_fieldIndex.value(fieldID, -1); }
    int HideFieldIndex(const QString& fieldID) const { return m_hideIndex.value(fieldID, -1); }
    int FieldCount() const { return static_cast<int>(m_fieldIndex.size()); }
    int HideFieldCount() const { return static_cast<int>(m_hideIndex.size()); }

private:
    QHash<QString, int> m_fieldIndex;
    QHash<QString, int> m_hideIndex;
};

// One page of rows; its merges are relative to the page's first row.
struct TqmReportPageData {
    QList<const TqmReportRow*> Rows;
    std::vector<QList<TqmReportRect>> RowMerges;
};

class TqmReportProcessor {
public:
    explicit TqmReportProcessor(std::unique_ptr<TqmReportInfo> reportInfo);
    virtual ~TqmReportProcessor();
    TqmReportProcessor(const TqmReportProcessor&) = delete;
    TqmReportProcessor& operator=(const TqmReportProcessor&) = delete;

    TqmReportInfo* ReportInfo() const { return m_reportInfo.get(); }
    TqmReportDatasource& ReportDatasource() { return m_datasource; }
    const TqmReportData* ReportData() const { return m_reportData.get(); }
    const TqmReportViewInfo* ReportView() const { return m_reportView; }

    virtual bool PrepareReport() { return true; }
    virtual TqmReportPageData GetPageData(int APageIndex, int ACountPerPage) const;

protected:
    std::unique_ptr<TqmReportInfo> m_reportInfo;
    TqmReportDatasource m_datasource;
    std::unique_ptr<TqmReportData> m_reportData;
    const TqmReportViewInfo* m_reportView = nullptr;
};

class TqmNormalReportProcessor : public TqmReportProcessor {
public:
    using TqmReportProcessor::TqmReportProcessor;

    // Runs the statement of the current view and builds the report from its
    // rows; false, with no rows, when it returned none.
    bool PrepareReport() override;
    // The same over rows at hand (the columns named by the view's field IDs).
    bool PrepareReport(const TqmDataSet& rows);
    TqmReportPageData GetPageData(int APageIndex, int ACountPerPage) const override;

    bool LastGroupIsProduct() const { return m_lastGroupIsProduct; }

private:
    // One total of one level. Money adds up exactly; every other number
    // (counts, quantities, dates as day numbers) as a double. IsSet tells a
    // First that has not met its value yet, whatever that value is.
    struct Accumulator {
        double Number = 0;
        TqmCurrency Money;
        bool IsSet = false;
    };
    struct Run {
        int Start = 0;
        int End = 0;
    };

    void setUp();
    void calculateHead();
    void fillDataRow(TqmReportRow& row, const TqmDataSet& rows, int r,
                     const TqmReportRow* previous);
    QStringList groupKeys(const TqmReportRow& row) const;
    bool isSameMaster(const TqmReportRow& row, const TqmReportRow* previous) const;
    void accumulate(const TqmReportRow& row, bool firstRow, const TqmReportRow* previous);
    void rollUp(int level, const TqmReportRow& newRow);
    void fillSummaryRow(TqmReportRow& row, const TqmReportRow& dataRow, int level);
    void calculateColumnMerges(TqmReportRow& row, int level) const;
    void extendRuns();
    void recordRun(int level);
    // The value summary value s takes from a row.
    Accumulator valueOf(size_t s, const TqmReportRow& row) const;

    int m_groupCount = 0;
    // Per summary value: its field, and whether it adds up money.
    std::vector<const TqmRptField*> m_valueFields;
    std::vector<char> m_valueMoney;
    bool m_lastGroupIsProduct = false;
    // [summary value][level], levels 0..n-1 the groups, n the whole report.
    std::vector<std::vector<Accumulator>> m_acc;
    std::vector<int> m_rowCount;
    std::vector<int> m_masterCount;
    std::vector<Run> m_runs;
};
