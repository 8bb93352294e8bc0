#pragma once
// The report as the report window shows it, built in one pass over the rows
// of the report's statement: a data row per result row with its values and
// display texts, a subtotal row wherever a summary group ends, a grand total
// row at the end, the merged cells of the group columns and of the empty
// stretches of total rows, the column heads, and the rows cut into pages.
//
// Money totals are added up in the fixed-point money type, so a total is the
// exact sum of the amounts it shows.
//
// The report window reads a report of plain rows whose definition names its
// RowKey a chunk at a time (ReadInChunks): the first chunk before the first
// page is shown, the next ones as pages further on are asked for, every row
// at once only to print or export. The pass stays one and the same: a group's
// subtotal row follows its last row, so every row built is final and a page
// shows only rows built. The row count (for the pages) is counted apart by
// the book once the first page is on the screen, and is exact once the
// last row was read.
#include "qmCurrency.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class TqmDataSet;
class TqmSession;
class TqmSqlDialect;
class TqmReportData;

// The statements that count the rows of a report read in chunks: its plain
// rows, the groups of each summary level, and the grand total row. Built on
// the thread that holds the report; run on any thread's session, since it
// holds nothing of the report itself.
struct TqmReportRowCountQuery {
    QStringList Sqls;
    QList<TqmParameters> Params;
    bool TotalRow = false;
    // Which preparation of the report the count is of (TakeRowCount drops a
    // count of an earlier one).
    quint64 Prepared = 0;

    // Runs the statements read-only; the rows of the whole report.
    qint64 Run(TqmSession& session) const;
};

// The statement that reads on where a report read in chunks stopped: Count
// rows of its statement from the row From on (-1: every row left). Built on
// the thread that holds the report; run on any thread's session.
struct TqmReportRowReadQuery {
    QString Sql;
    TqmParameters Params;
    // The figures of the rows filled in once they are read.
    TqmReportRowFills Fills;
    qint64 From = 0;
    qint64 Count = -1;
    // The read starts this many rows before From (the last row taken, read
    // again): its rows follow those taken only where that row is the same.
    int Overlap = 0;
    // Which preparation of the report the rows are of (TakeRows drops rows
    // of an earlier one).
    quint64 Prepared = 0;

    // Runs the statement read-only and fills the rows' figures in.
    std::unique_ptr<TqmDataSet> Run(TqmSession& session) const;
};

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
    // The rows of the whole report; -1 while not known yet.
    virtual int ReportRowCount() const;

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
    int ReportRowCount() const override;

    // Rows of the first chunk; each further chunk is as large as all read
    // before it, so reading to the end costs a few statements.
    static constexpr int FirstChunkRows = 200;
    // Whether PrepareReport reads a view that allows it (a definition with
    // its RowKey, plain rows) a chunk at a time; off: every row at once.
    void SetReadInChunks(bool inChunks) { m_chunksWanted = inChunks; }
    // Whether the report prepared is being read a chunk at a time and has
    // rows left to read.
    bool HasRowsToRead() const { return !m_finished; }
    // Reads on until the report holds at least count rows or every row.
    void FetchRows(qint64 count);
    // The statement that reads on until the report holds at least count
    // rows (at least a chunk; every row left when count is the largest
    // there is); none when it holds them or every row already.
    std::optional<TqmReportRowReadQuery> RowReadQuery(qint64 count) const;
    // Reads by the query on the thread's session; where the book moved
    // under the rows taken (ReadsAgain), reads them all again from the
    // first unless told not to (the caller reads them itself).
    void ReadRows(const TqmReportRowReadQuery& query, bool readAgain = true);
    // Builds the rows a query read, or count of them from the row first on
    // (-1: the rest), in their order: a report is built a slice at a time
    // without holding its window long. False, taking nothing, when the
    // report was prepared again or read on since (or the slice is not the
    // next one).
    //
    // Rows read on at another moment than those taken before follow them
    // only where the last row taken reads the same again: where the book
    // moved it (a row saved or deleted before it, or a figure of it
    // changed), TakeRows drops every row and takes nothing, and the report
    // is read again from its first row in one read (ReadsAgain).
    bool TakeRows(const TqmReportRowReadQuery& query, const TqmDataSet& rows, int first = 0,
                  int count = -1);
    // Whether the report dropped its rows to be read again from the first.
    bool ReadsAgain() const { return m_readAgain; }
    void FetchAll() { FetchRows(std::numeric_limits<qint64>::max()); }
    // Counts the report's rows in the book, on the thread's session, when
    // they are not known yet.
    void CountRows();
    // The count's statements when the rows are not known yet (a report read
    // in chunks with rows left to read, not counted yet).
    std::optional<TqmReportRowCountQuery> RowCountQuery() const;
    // Takes a count made by RowCountQuery's statements; false, taking
    // nothing, when the report was prepared again since the query was built
    // or its rows are known by now.
    bool TakeRowCount(quint64 prepared, qint64 rows);
    // Which preparation the report shows (one more at each PrepareReport).
    quint64 Prepared() const { return m_prepared; }
    // The statement of the first chunk of the current view, as PrepareReport
    // runs it.
    QString FirstChunkSql(const TqmSqlDialect& dialect, TqmParameters& params) const;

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
    // The pass over the rows, in steps: rows of the statement in order, then
    // the end (the last subtotals and the grand total).
    void addRows(const TqmDataSet& rows, int first = 0, int end = -1);
    void finishRows();
    void readChunk(qint64 count);
    // The statement's columns found by name once for all the rows read.
    class TColumns;
    void fillDataRow(TqmReportRow& row, const TColumns& rows, int r, const TqmReportRow* previous);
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
    // The pass so far: the last data row and its group keys.
    TqmReportRow* m_previous = nullptr;
    QStringList m_previousKeys;
    bool m_finished = true;
    // Reading in chunks: the statement, the rows read from it, the rows of
    // the whole report once counted (-1: not counted).
    bool m_chunksWanted = false;
    QString m_chunkSql;
    TqmParameters m_chunkParams;
    // The statement of a read of all the rest, the same rows in the same
    // order by faster terms (TqmReportDatasource::GetKeyedReportSql).
    QString m_wholeSql;
    TqmParameters m_wholeParams;
    TqmReportRowFills m_fills;
    qint64 m_sourceRowsRead = 0;
    qint64 m_countedRows = -1;
    quint64 m_prepared = 0;
    // The last row taken as read, to tell a read on that follows it.
    QVariantList m_lastRead;
    bool m_readAgain = false;
};
