/*
 * Lays a built report out on a sheet, either one page framed as paper for the screen or every row
 * built so far for printing. StufferReport runs the steps in a fixed order. PrepareSheet sets the
 * offsets, the column count and the style table that the later steps index, and OutputContent
 * leaves behind the number of data rows, from which OutputFrame works out where the table ends.
 * The print stuffer shares the writing of heads and rows but has its own steps for the rest: its
 * sheet starts at cell 0,0, and its title goes into the page header.
 */
#include "qmReportSheetStuffer.h"

#include "qmClock.h"
#include "qmFunc.h"
#include "qmSheetLayout.h"
#include "qmSheetPalette.h"
#include "qmSheetPrinter.h"

#include <QDateTime>

namespace {

using namespace qmSheetPalette;

// Two decimals for numeric cells.
const QString NumberFormat2 = QStringLiteral("0.00");

// A negative palette index means no colour given: the border then carries an invalid QColor
// instead of a palette entry.
TqmCellBorder line(TqmBorderStyle style, int color = -1)
{
    return {style, color < 0 ? QColor() : Color(color)};
}

TqmCellStyle baseStyle(int fill)
{
    TqmCellStyle s;
    s.FontName = QStringLiteral("宋体");
    s.FontSize = 10;
    s.FillColor = Color(fill);
    s.Left = s.Top = s.Right = s.Bottom = line(TqmBorderStyle::Thin);
    return s;
}

// Column heads: centred, bold.
TqmCellStyle headStyle(int fill, int fontColor)
{
    TqmCellStyle s = baseStyle(fill);
    s.HAlign = TqmHAlign::Center;
    s.VAlign = TqmVAlign::Center;
    s.Bold = true;
    s.FontColor = Color(fontColor);
    return s;
}

// Decides which data cells are right-aligned and turn red below zero. Integers count only when the
// caller says so: the screen passes true and the print false, so a printed integer column keeps
// the plain style. A field without a type is not numeric.
bool isNumeric(const TqmValueType* type, bool integersAreNumbers)
{
    if (!type)
        return false;
    switch (type->DataType) {
    case TqmFieldType::Float:
    case TqmFieldType::Currency:
        return true;
    case TqmFieldType::Integer:
        return integersAreNumbers;
    default:
        return false;
    }
}

} // namespace

TqmReportSheetStuffer::TqmReportSheetStuffer(TqmSheet* sheet, const TqmReportProcessor* processor)
    : FSheet(sheet)
    , FReportProcessor(processor)
{
}

TqmReportSheetStuffer::~TqmReportSheetStuffer() = default;

const TqmReportViewInfo* TqmReportSheetStuffer::view() const
{
    return FReportProcessor->ReportInfo()->CurrentReportView;
}

// One head row is assumed while no report is built, so PrepareSheet can place the bottom edge of a
// page even then.
int TqmReportSheetStuffer::headRowCount() const
{
    const TqmReportData* data = FReportProcessor->ReportData();
    return data ? data->ReportHead.HeadRowCount : 1;
}

// Rounds up, so a part-filled last page counts: were RowsPerPage 20, 41 rows would give (41 + 19)
// / 20 = 3. While the processor answers -1, the rows built so far stand in and the result may be
// too low; PageCountKnown tells the two cases apart.
int TqmReportSheetStuffer::PageCount() const
{
    const TqmReportData* data = FReportProcessor->ReportData();
    if (!data)
        return 0;
    const int counted = FReportProcessor->ReportRowCount();
    const int rows = counted >= 0 ? counted : static_cast<int>(data->Rows.size());
    return (rows + RowsPerPage - 1) / RowsPerPage;
}

// Having no report counts as known, since PageCount is then a definite 0.
bool TqmReportSheetStuffer::PageCountKnown() const
{
    return !FReportProcessor->ReportData() || FReportProcessor->ReportRowCount() >= 0;
}

void TqmReportSheetStuffer::StufferReport()
{
    FSheet->Clear();
    PrepareSheet();
    OutputHead();
    OutputContent();
    OutputFrame();
    OutputTitle();
    AdjustColumnWidths();
    // Drops columns left over to the right, sparing one beyond the page's right edge on the
    // screen. With 5 fields and a left offset of 2 the edge is column 7, and deletion starts at
    // column 9.
    const int from = FCRptBodyLeftOffset + FReportColoumCount + 2;
    const int count = FSheet->ColumnCount() - from;
    if (count > 0)
        FSheet->DeleteColumns(from, count);
}

// The order of the pushes is the meaning of the Style indexes: plain, number, negative, screen
// head, print head, one per summary group, then the grand total. A style put in between shifts all
// those after it. The column count, left offset and view must be in place before this runs.
void TqmReportSheetStuffer::buildStyles()
{
    FCStyleCellStartIndex = FReportColoumCount + FCRptBodyLeftOffset + 2;
    m_styles.clear();
    TqmCellStyle other = baseStyle(White);
    other.NumberFormat = NumberFormat2;
    m_styles.push_back(other);
    TqmCellStyle number = other;
    number.HAlign = TqmHAlign::Right;
    m_styles.push_back(number);
    TqmCellStyle negative = number;
    negative.FontColor = Color(Red);
    m_styles.push_back(negative);
    m_styles.push_back(headStyle(ScreenHead, White));
    m_styles.push_back(headStyle(White, Black));
    const int groups = view() ? static_cast<int>(view()->SummaryGroups().size()) : 0;
    for (int g = 0; g < groups; ++g) {
        // Ten colours go round: level 10 gets the colour of level 0 again.
        TqmCellStyle group = baseStyle(GroupColors[g % 10]);
        group.HAlign = TqmHAlign::Right;
        group.VAlign = TqmVAlign::Center;
        group.WrapText = true;
        group.NumberFormat = NumberFormat2;
        m_styles.push_back(group);
    }
    TqmCellStyle total = baseStyle(GrandTotal);
    total.HAlign = TqmHAlign::Right;
    total.VAlign = TqmVAlign::Center;
    m_styles.push_back(total);
}

// Replaces the whole style of the cell, borders included. Anything that adjusts single borders or
// fills, as OutputFrame does, therefore has to come after the cells are styled.
void TqmReportSheetStuffer::setStyle(int row, int col, int styleRow)
{
    FSheet->CellAt(row, col).Style = m_styles.at(styleRow);
}

// The screen layout: column 0 and row 0 are the margin around the paper, columns L - 1 and L + n
// its side edges, row 1 the title, row 2 the page label, and the heads start at row 3.
void TqmReportSheetStuffer::PrepareSheet()
{
    FIsPrint = false;
    FReportColoumCount = view() ? static_cast<int>(view()->ViewFields().size()) : 0;
    FCRptBodyLeftOffset = 2;
    FCRptBodyTopOffset = 3;
    FCRptReportTopOffset = 1;
    FCReportDefineRowCountPage = RowsPerPage;
    const int L = FCRptBodyLeftOffset;
    const int n = FReportColoumCount;
    FSheet->DefaultRowHeight = 24;
    FSheet->DefaultStyle.FontName = QStringLiteral("宋体");
    FSheet->DefaultStyle.FillColor = Color(PageBackground);
    FSheet->SetColumnWidth(0, 20);
    FSheet->SetColumnWidth(L - 1, 40);
    FSheet->SetColumnWidth(L + n, 40);
    FSheet->SetRowHeight(0, 20);
    // The bottom edge of the paper lies below a full page of rows, however few the page holds, so
    // the paper keeps its height. OutputFrame closes the page on this same row.
    FSheet->SetRowHeight(FCRptBodyTopOffset + headRowCount() + FCReportDefineRowCountPage, 60);
    buildStyles();
}

void TqmReportSheetStuffer::OutputHead()
{
    const TqmReportData* data = FReportProcessor->ReportData();
    if (!data)
        return;
    const TqmReportHead& head = data->ReportHead;
    const int L = FCRptBodyLeftOffset;
    const int T = FCRptBodyTopOffset;
    const int style = FIsPrint ? StylePrintHead : StyleScreenHead;
    for (int c = 0; c < head.Heads.size(); ++c) {
        const QStringList& texts = head.Heads.at(c);
        for (int i = 0; i < texts.size(); ++i) {
            setStyle(T + i, L + c, style);
            FSheet->SetText(T + i, L + c, texts.at(i));
        }
        // Under two-row heads a single head fills the second row too, so its
        // merge finds a cell there. Under one-row heads that row is the
        // first data row, which an empty page leaves blank.
        if (texts.size() < 2 && head.HeadRowCount >= 2) {
            setStyle(T + 1, L + c, style);
            FSheet->SetText(T + 1, L + c, texts.value(0));
        }
    }
    // The merges are counted from the first head row and first field, so both offsets are added.
    for (const TqmReportRect& r : head.MergeRects)
        FSheet->MergeCells({T + r.Top, L + r.Left, T + r.Bottom, L + r.Right});
}

// Writes one report row: the display text goes into the cell, while the raw value only chooses
// between the number and negative styles. Subtotal rows take the style of their group level
// whatever the field type.
void TqmReportSheetStuffer::outputRow(const TqmReportRow& row, int sheetRow,
                                      bool integersAreNumbers)
{
    const int L = FCRptBodyLeftOffset;
    // The fields come from the view the report was prepared with, and from the currently selected
    // view only when the processor has none.
    const auto& fields = FReportProcessor->ReportView()
                             ? FReportProcessor->ReportView()->ViewFields()
                             : view()->ViewFields();
    // The grand total style follows the group styles: with two groups these are StyleGroupFirst
    // and the next one, and the total is StyleGroupFirst + 2. Its rows are known by a negative
    // SummaryGroupIndex.
    const int totalStyle = StyleGroupFirst + static_cast<int>(view()->SummaryGroups().size());
    for (int k = 0; k < row.Cells.size(); ++k) {
        int style = StyleOther;
        if (row.RowType == TqmRptDataRowType::rptrtSumary) {
            style =
                row.SummaryGroupIndex < 0 ? totalStyle : StyleGroupFirst + row.SummaryGroupIndex;
        } else if (k < static_cast<int>(fields.size()) && fields[k]->Field &&
                   isNumeric(fields[k]->Field->SelectFieldType, integersAreNumbers)) {
            const QVariant& value = row.Cells.at(k).Data;
            style = VarToDouble(value) < 0 ? StyleNegative : StyleNumber;
        }
        setStyle(sheetRow, L + k, style);
        FSheet->SetText(sheetRow, L + k, row.Cells.at(k).DisplayData);
    }
    if (row.RowType == TqmRptDataRowType::rptrtSumary)
        for (const TqmReportRect& r : row.ColumnMergeRects)
            FSheet->MergeCells({sheetRow + r.Top, L + r.Left, sheetRow + r.Bottom, L + r.Right});
}

// Gives every cell of the inclusive rectangle the group's style before merging, replacing the data
// style outputRow set there. It must therefore run after the rows are written.
void TqmReportSheetStuffer::styleAndMerge(const TqmReportRect& rect, int left, int top,
                                          int styleRow)
{
    for (int r = rect.Top; r <= rect.Bottom; ++r)
        for (int c = rect.Left; c <= rect.Right; ++c)
            setStyle(top + r, left + c, styleRow);
    FSheet->MergeCells({top + rect.Top, left + rect.Left, top + rect.Bottom, left + rect.Right});
}

void TqmReportSheetStuffer::OutputContent()
{
    // The page's merges are relative to its own first row, so adding the top of the body is enough
    // to place them on the sheet.
    const TqmReportPageData page =
        FReportProcessor->GetPageData(FPageIndex, FCReportDefineRowCountPage);
    // OutputFrame reads this count to find the end of the table, which is why the content goes
    // first.
    FReportDataRowCount = static_cast<int>(page.Rows.size());
    const int top = FCRptBodyTopOffset + headRowCount();
    for (int r = 0; r < page.Rows.size(); ++r)
        outputRow(*page.Rows.at(r), top + r, true);
    for (size_t g = 0; g < page.RowMerges.size(); ++g)
        for (const TqmReportRect& rect : page.RowMerges[g])
            styleAndMerge(rect, FCRptBodyLeftOffset, top, StyleGroupFirst + static_cast<int>(g));
}

// Draws a medium line around the table and a thin one around the paper by changing single borders
// of cells already styled. In the row sums, h is the number of head rows, d the data rows present
// and P the rows of a full page.
void TqmReportSheetStuffer::OutputFrame()
{
    const int L = FCRptBodyLeftOffset;
    const int T = FCRptBodyTopOffset;
    const int R = FCRptReportTopOffset;
    const int P = FCReportDefineRowCountPage;
    const int n = FReportColoumCount;
    const int h = headRowCount();
    const int d = FReportDataRowCount;
    const TqmCellBorder thinLine = line(TqmBorderStyle::Thin, PageLine);
    const TqmCellBorder medium = line(TqmBorderStyle::Medium);
    const QColor paper = Color(White);
    // Hands out a reference into the sheet. Each one is finished with before the next cell is
    // fetched, so nothing here relies on it outliving another CellAt.
    auto cell = [&](int row, int col) -> TqmCellStyle& { return FSheet->CellAt(row, col).Style; };

    // Covers heads and data only: with T = 3, one head row and 5 data rows these are rows 3 to 8.
    for (int row = T; row <= T + h + d - 1; ++row) {
        TqmCellStyle& right = cell(row, L + n);
        right.Left = medium;
        right.Right = thinLine;
        right.FillColor = paper;
        TqmCellStyle& left = cell(row, L - 1);
        left.Left = thinLine;
        left.Right = medium;
        left.FillColor = paper;
    }
    // The row under the last data row carries the table's lower line as its top border. On a full
    // page that row is also the bottom edge of the paper, so its thin lower line stays; on a
    // shorter page the padding step below takes it away again.
    for (int x = L; x < L + n; ++x) {
        TqmCellStyle& below = cell(T + h + d, x);
        below.Top = medium;
        below.Bottom = thinLine;
        below.FillColor = paper;
        cell(T, x).Top = medium;
    }
    for (int row = R; row <= T - 1; ++row) {
        TqmCellStyle& left = cell(row, L - 1);
        left.Left = thinLine;
        left.FillColor = paper;
        TqmCellStyle& right = cell(row, L + n);
        right.Right = thinLine;
        right.FillColor = paper;
    }
    for (int col = L - 1; col <= L + n; ++col) {
        TqmCellStyle& s = cell(R, col);
        s.Top = thinLine;
        s.FillColor = paper;
    }
    // With T = 3 and h = 1, a page of 5 rows is whitened from row 8, its last data row. An empty
    // page starts at row 4, where T + h + d - 1 would have given the head row 3.
    if (d < P) {
        // The page is padded with blank paper rows; its last data row shows
        // without its row colour. An empty page keeps its column heads as
        // they are: they are no data row.
        for (int row = qMax(T + h, T + h + d - 1); row <= T + h + P; ++row)
            for (int col = L - 1; col <= L + n; ++col)
                cell(row, col).FillColor = paper;
        // The side lines drawn earlier stop at the last data row, so the padding rows get theirs
        // here.
        for (int row = T + h + d; row <= T + h + P; ++row) {
            cell(row, L - 1).Left = thinLine;
            cell(row, L + n).Right = thinLine;
        }
        for (int col = L - 1; col <= L + n; ++col) {
            cell(T + h + d, col).Bottom = line(TqmBorderStyle::None);
            cell(T + h + P, col).Bottom = thinLine;
        }
    }
    // On a full page the side loops end one row above the bottom edge, so the two corners are
    // closed separately.
    TqmCellStyle& leftCorner = cell(T + h + P, L - 1);
    leftCorner.Bottom = leftCorner.Left = thinLine;
    leftCorner.FillColor = paper;
    TqmCellStyle& rightCorner = cell(T + h + P, L + n);
    rightCorner.Bottom = rightCorner.Right = thinLine;
    rightCorner.FillColor = paper;
}

void TqmReportSheetStuffer::OutputTitle()
{
    const int L = FCRptBodyLeftOffset;
    const int R = FCRptReportTopOffset;
    // At least one column, so that the merges do not end left of where they start when the view
    // has no fields.
    const int n = qMax(1, FReportColoumCount);
    FSheet->MergeCells({R, L, R, L + n - 1});
    FSheet->MergeCells({R + 1, L, R + 1, L + n - 1});
    TqmCellStyle& title = FSheet->CellAt(R, L).Style;
    title.FontName = QStringLiteral("宋体");
    title.FontSize = 16;
    title.Bold = true;
    title.HAlign = TqmHAlign::Center;
    title.VAlign = TqmVAlign::Center;
    title.FillColor = Color(White);
    FSheet->SetText(R, L, view() ? view()->Name : QString());
    TqmCellStyle& label = FSheet->CellAt(R + 1, L).Style;
    label.HAlign = TqmHAlign::Right;
    label.FillColor = Color(White);
    // Until the pages are counted, the label names the page alone.
    FSheet->SetText(R + 1, L,
                    PageCountKnown()
                        ? QStringLiteral("第%1页/共%2页").arg(FPageIndex + 1).arg(PageCount())
                        : QStringLiteral("第%1页").arg(FPageIndex + 1));
}

void TqmReportSheetStuffer::AdjustColumnWidths()
{
    if (!view())
        return;
    const auto& fields = view()->ViewFields();
    // A column is as wide as its field says, or wider when a text of the
    // page needs it: a cut name reads as another one.
    for (int k = 0; k < static_cast<int>(fields.size()); ++k) {
        // Starts again from the field's own width for each page, so a column widened for one page
        // does not stay wide for the next. The widening looks at texts on the sheet, so this step
        // follows the output of the cells.
        FSheet->SetColumnWidth(FCRptBodyLeftOffset + k, fields[k]->Width);
        WidenColumnToTexts(*FSheet, FCRptBodyLeftOffset + k);
    }
}

// ---------------------------------------------------------------------------

TqmReportSheetPrintStuffer::TqmReportSheetPrintStuffer(TqmSheet* printSheet,
                                                       const TqmSheet* dataSheet,
                                                       TqmSheetPrintLink* printerLinkSheet,
                                                       const TqmReportProcessor* processor)
    : TqmReportSheetStuffer(printSheet, processor)
    , FPrinterLinkSheet(printerLinkSheet)
    , FDataSheet(dataSheet)
{
}

// All offsets are zero because the printed sheet has no paper edge, title row or page label of its
// own. FIsPrint makes OutputHead take the print head style.
void TqmReportSheetPrintStuffer::PrepareSheet()
{
    FIsPrint = true;
    FReportColoumCount = view() ? static_cast<int>(view()->ViewFields().size()) : 0;
    FCRptBodyLeftOffset = 0;
    FCRptBodyTopOffset = 0;
    FCRptReportTopOffset = 0;
    FSheet->DefaultRowHeight = 24;
    FSheet->DefaultStyle.FontName = QStringLiteral("宋体");
    buildStyles();
}

// Writes the rows the report holds, without cutting them into pages. A report read in chunks must
// have been read to its end beforehand, or the print stops at the last row built. The merges here
// count from the report's first row, so only the head rows are added.
void TqmReportSheetPrintStuffer::OutputContent()
{
    const TqmReportData* data = FReportProcessor->ReportData();
    const int h = headRowCount();
    FReportDataRowCount = data ? static_cast<int>(data->Rows.size()) : 0;
    for (int r = 0; r < FReportDataRowCount; ++r)
        outputRow(*data->Rows[r], h + r, false);
    if (data)
        for (size_t g = 0; g < data->RowMerges.size(); ++g)
            for (const TqmReportRect& rect : data->RowMerges[g])
                styleAndMerge(rect, 0, h, StyleGroupFirst + static_cast<int>(g));
    // The head rows repeat on every printed page.
    if (FPrinterLinkSheet)
        FPrinterLinkSheet->RepeatHeadRows = h;
}

// Puts a double line on the right and bottom of the table. With one head row and 10 data rows the
// last row is 10; without data it is the last head row. No columns means nothing to draw, as n - 1
// would be negative.
void TqmReportSheetPrintStuffer::OutputFrame()
{
    const int n = FReportColoumCount;
    const int last = headRowCount() + FReportDataRowCount - 1;
    if (n <= 0)
        return;
    const TqmCellBorder outer = line(TqmBorderStyle::Double);
    for (int row = 0; row <= last; ++row)
        FSheet->CellAt(row, n - 1).Style.Right = outer;
    for (int col = 0; col < n; ++col)
        FSheet->CellAt(last, col).Style.Bottom = outer;
}

// Fills only the header and footer parts that are still empty, so texts set on the link beforehand
// are kept, and so is the header font that goes with them.
void TqmReportSheetPrintStuffer::OutputTitle()
{
    if (!FPrinterLinkSheet)
        return;
    TqmSheetPrintLink& link = *FPrinterLinkSheet;
    TqmSheetPageParts& parts = link.Parts;
    if (parts.HeaderCenter.isEmpty()) {
        parts.HeaderCenter = view() ? view()->Name : QString();
        parts.HeaderFont = QFont(QStringLiteral("宋体"), 14, QFont::Bold);
    }
    if (parts.FooterLeft.isEmpty())
        parts.FooterLeft = QStringLiteral("[Velmaro餐饮软件]\n打印时间:") +
                           TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (parts.FooterCenter.isEmpty())
        parts.FooterCenter = StoreName;
    if (parts.FooterRight.isEmpty())
        parts.FooterRight = QStringLiteral("第") + TqmSheetPrintLink::PageNumberToken() +
                            QStringLiteral("页 / 共 ") + TqmSheetPrintLink::PageCountToken() +
                            QStringLiteral("页");
    // Only the top and bottom margins change; left and right keep their size. QPageLayout takes
    // margins in its current units, so the units are set to millimetres before the margins are
    // given back.
    QMarginsF margins = link.PageLayout.margins(QPageLayout::Millimeter);
    margins.setTop(16);
    margins.setBottom(16);
    link.PageLayout.setUnits(QPageLayout::Millimeter);
    link.PageLayout.setMargins(margins);
}

// Takes over the widths of the screen sheet, where the fields start at column 2, the left offset
// set by the screen's PrepareSheet; the two must change together. Without a data sheet the columns
// keep the widths they have.
void TqmReportSheetPrintStuffer::AdjustColumnWidths()
{
    if (!FDataSheet)
        return;
    for (int k = 0; k < FReportColoumCount; ++k)
        FSheet->SetColumnWidth(k, FDataSheet->ColumnWidth(k + 2));
}
