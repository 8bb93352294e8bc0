#pragma once
// The fillers that put a processed report on sheets. TqmReportSheetStuffer
// draws one page of 38 rows on the report window's screen sheet as a framed
// paper page with its title, page label and blank filler rows;
// TqmReportSheetPrintStuffer puts every row on the print sheet, plain, and
// sets the print link's header, footer and repeated head rows, for printing,
// preview and export.
//
// Colours are palette indexes (qmSheetPalette); every cell written takes one
// of the style rows built once per fill, so a page costs no style building
// per cell.
#include "qmReportProcessor.h"
#include "qmSheet.h"

#include <QString>
#include <vector>

class TqmSheetPrintLink;

class TqmReportSheetStuffer {
public:
    // Rows of a screen page.
    static constexpr int RowsPerPage = 38;

    // Style rows, in the order they are built; group levels follow
    // StyleGroupFirst, the grand total after the last group.
    enum StyleRow {
        StyleOther = 0,
        StyleNumber = 1,
        StyleNegative = 2,
        StyleScreenHead = 3,
        StylePrintHead = 4,
        StyleGroupFirst = 5
    };

    // Neither the sheet nor the processor is owned; both outlive the filler.
    TqmReportSheetStuffer(TqmSheet* sheet, const TqmReportProcessor* processor);
    virtual ~TqmReportSheetStuffer();
    TqmReportSheetStuffer(const TqmReportSheetStuffer&) = delete;
    TqmReportSheetStuffer& operator=(const TqmReportSheetStuffer&) = delete;

    // Clears the sheet and fills it completely: prepare, head, content,
    // frame, title, column widths; then every column right of the report
    // (its frame included) is deleted.
    void StufferReport();

    // The page drawn (0-based); the viewer sets it.
    int FPageIndex = 0;

    bool IsPrint() const { return FIsPrint; }
    int ReportColoumCount() const { return FReportColoumCount; }
    int ReportDataRowCount() const { return FReportDataRowCount; }
    int ReportDefineRowCountPage() const { return FCReportDefineRowCountPage; }
    int BodyLeftOffset() const { return FCRptBodyLeftOffset; }
    int BodyTopOffset() const { return FCRptBodyTopOffset; }
    int ReportTopOffset() const { return FCRptReportTopOffset; }
    int StyleCellStartIndex() const { return FCStyleCellStartIndex; }
    // Pages of the report at RowsPerPage rows: 0 for an empty report. While
    // a report read in chunks is not counted yet, the pages of the rows read.
    int PageCount() const;
    bool PageCountKnown() const;
    // The fill of a style row (a palette index), as built by the last fill.
    const TqmCellStyle& Style(int styleRow) const { return m_styles.at(styleRow); }
    int StyleCount() const { return static_cast<int>(m_styles.size()); }

protected:
    virtual void PrepareSheet();
    virtual void OutputHead();
    virtual void OutputContent();
    virtual void OutputTitle();
    virtual void OutputFrame();
    virtual void AdjustColumnWidths();

    // The style rows of the view: the five fixed ones, one per summary
    // group, the grand total.
    void buildStyles();
    // Writes one row's cells and its merges at sheet row sheetRow.
    void outputRow(const TqmReportRow& row, int sheetRow, bool integersAreNumbers);
    // Gives every cell of the rectangle (relative to left, top) a style and
    // merges it.
    void styleAndMerge(const TqmReportRect& rect, int left, int top, int styleRow);
    // Sets a cell's style, keeping its text.
    void setStyle(int row, int col, int styleRow);
    const TqmReportViewInfo* view() const;
    int headRowCount() const;

    bool FIsPrint = false;
    TqmSheet* FSheet;
    int FCStyleCellStartIndex = 0;
    int FCRptBodyLeftOffset = 2;
    int FCRptBodyTopOffset = 3;
    int FCRptReportTopOffset = 1;
    int FCReportDefineRowCountPage = RowsPerPage;
    int FReportColoumCount = 0;
    int FReportDataRowCount = 0;
    const TqmReportProcessor* FReportProcessor;
    std::vector<TqmCellStyle> m_styles;
};

class TqmReportSheetPrintStuffer : public TqmReportSheetStuffer {
public:
    // The print link gets the page header, footer and repeated rows; the
    // screen sheet gives the column widths the user left there.
    TqmReportSheetPrintStuffer(TqmSheet* printSheet, const TqmSheet* dataSheet,
                               TqmSheetPrintLink* printerLinkSheet,
                               const TqmReportProcessor* processor);

    // The store name shown in the footer's centre.
    QString StoreName;

protected:
    void PrepareSheet() override;
    void OutputContent() override;
    void OutputTitle() override;
    void OutputFrame() override;
    void AdjustColumnWidths() override;

    TqmSheetPrintLink* FPrinterLinkSheet;
    const TqmSheet* FDataSheet;
};
