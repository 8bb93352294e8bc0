#pragma once
// Template reports: a sheet laid out by hand whose cells carry markers in
// braces, filled from a TtpReportData. Single values go into the marked
// cells; for each row set the marked template row is copied once per data
// row. Receipts, kitchen tickets, hand-over slips and the template report
// windows all print through this filler.
//
// Markers, in the upper-cased cell text:
//   {NAME}                                    a static value
//   {NAME#Hide=空隐藏行}                       ... whose row hides when empty
//   {NAME#CellType=行#RowName=SET#MergeCol=n}  a value of the row set SET,
//                                             spanning n columns per row
//   {#结束}                                    the end mark: the last row and
//                                             column the filler styles and fits
#include "qmReportData.h"
#include "qmSheet.h"
#include "qmTemplateReportInfo.h"

#include <QList>
#include <QString>
#include <memory>

enum class TqmNullProcess { qmnpNothing, qmnpHiddenRow };

// One marker cell.
struct TtpCellParamInfo {
    int Row = 0;
    int Col = 0;
    int MergeCols = 0; // columns each filled cell spans; 0: no merge
    QString ParamName; // upper case
    TqmNullProcess ValueNullProcess = TqmNullProcess::qmnpNothing;
};

// The template row of one row set and its markers.
struct TtpRowParamInfo {
    QString Name; // upper case
    int Row = 0;
    int EndCol = 0;                     // the largest column of its markers
    QList<TtpCellParamInfo> ParamCells; // in the order found

    bool IsParamCol(int col) const;
    // The first marker of that name (any letter case), or nothing.
    const TtpCellParamInfo* GetParamCell(const QString& id) const;
};

class TtpTemplateReport {
public:
    TtpTemplateReport();
    ~TtpTemplateReport();
    TtpTemplateReport(const TtpTemplateReport&) = delete;
    TtpTemplateReport& operator=(const TtpTemplateReport&) = delete;

    // The region that is searched for markers.
    static constexpr int ScanLastRow = 100;
    static constexpr int ScanLastCol = 50;
    // The whole text of the end mark.
    static QString EndMark() { return QStringLiteral("{#结束}"); }

    // Scans the sheet for markers and remembers it. True when the end mark
    // was found; without it the markers found are kept all the same and
    // LastRow and LastCol keep their values. Markers of an earlier scan are
    // forgotten. Throws TqmException when a "MergeCol" is no whole number.
    bool ParserTemplate(TqmSheet* sheet);

    // Fills the scanned sheet from the data: static values, then the row
    // sets, then fits the height of every row up to LastRow. A row set the
    // data lacks counts as empty, so its template row never prints.
    bool OutputStuffer(const TtpReportData& data);

    // A template report window's fill: reads the definition, takes its
    // template of that ID (empty: the definition's current one), loads the
    // template file (beside the definition) into the sheet and fills it with
    // what a new data source gives. Throws TqmException when the definition,
    // the template or the data cannot be had; the sheet is then unchanged.
    bool OutputReport(const QString& reportXmlFile, TqmSheet* sheet,
                      TtpReportDatasourceClass datasourceClass, const QString& templateID = {});
    // Fills the sheet again from the remembered template and data source, as
    // after the user changed the conditions.
    bool OutputStuffer();

    TtpTemplateReportInfo& TemplateReportInfo() { return *m_reportInfo; }
    const QString& TemplateFile() const { return m_templateFile; }

    // Static markers sorted by name; a name may stand in several cells.
    const QList<TtpCellParamInfo>& StaicParamCells() const { return m_staticCells; }
    // Row sets in the order each name was first found.
    const QList<TtpRowParamInfo>& RowParamInfos() const { return m_rowInfos; }
    const TtpRowParamInfo* GetRowParamInfo(const QString& name) const;

    TqmSheet* SpreadSheet = nullptr;
    // The end mark's place; LastRow moves as row sets are filled.
    int LastRow = 0;
    int LastCol = 0;

private:
    void addMarker(int row, int col, const QString& markup);
    int copyDataRow(const TtpRowParamInfo& info);

    QList<TtpCellParamInfo> m_staticCells;
    QList<TtpRowParamInfo> m_rowInfos;
    std::unique_ptr<TtpTemplateReportInfo> m_reportInfo;
    TtpReportDatasourceClass m_datasourceClass;
    QString m_templateFile;
};
