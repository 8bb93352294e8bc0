/*
 * Checks how a template sheet becomes a filled report, from the scan of single markers up to a
 * printed picture. Each test builds or loads a sheet, lets ParserTemplate record the markers found
 * in it, and in the fill tests hands a TtpReportData to OutputStuffer, which writes into that same
 * sheet. The scan has to come first, because the fill gets only the data and works from the cells
 * and row sets the scan recorded. The sheet is shared by pointer and must outlive the report. Rows
 * and columns count from 0 throughout, so row 2, column 1 is cell B3.
 */
#include "SheetPrinters.h"
#include "TestFixtures.h"
#include "XlsxCheck.h"
#include "qmException.h"
#include "qmSheetFormula.h"
#include "qmSheetPainter.h"
#include "qmTemplateReport.h"
#include "qmXlsxFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// What the scan made of one cell text.
struct Marker {
    // The raw cell text, kept as UTF-16 so that the Chinese option values can stand in a constant
    // table and reach QString without any decoding step.
    const char16_t* text;
    // When false, the remaining fields are not looked at, since the test moves on after checking
    // that nothing was recorded.
    bool isMarker;
    bool isRow;
    // Expected in upper case and without surrounding blanks, because the scan normalises names: "{
    // total }" gives TOTAL.
    const char16_t* name;    // parameter name
    const char16_t* rowName; // row markers
    // 0 stands both for an absent MergeCol and for one with nothing after the equals sign.
    int mergeCols;
    bool hides;
};

// The rows pin down how forgiving the grammar is. Option keys match in either case, but a blank
// before the equals sign or right after it makes the option count for nothing: "{a#CellType = 行}"
// stays a static marker. A blank just before the closing brace does no harm. A marker runs from
// the first opening brace to the last closing one, so "{a}{b}" is one parameter called A}{B, and
// text around the braces is tolerated.
const Marker MarkerCases[] = {
    {u"{DISHNAME#CellType=行#RowName=LINES#MergeCol=2}", true, true, u"DISHNAME", u"LINES", 2,
     false},
    {u"{TABLENO}", true, false, u"TABLENO", u"", 0, false},
    {u"{MEMO#Hide=空隐藏行}", true, false, u"MEMO", u"", 0, true},
    {u"Sum: {AMOUNT}", true, false, u"AMOUNT", u"", 0, false},
    {u"{ total }", true, false, u"TOTAL", u"", 0, false},
    {u"{a#CellType = 行}", true, false, u"A", u"", 0, false},
    {u"{dish#celltype=行#rowname=lines}", true, true, u"DISH", u"LINES", 0, false},
    {u"{qty#CellType=行#RowName=Lines#MergeCol=}", true, true, u"QTY", u"LINES", 0, false},
    {u"{n#CellType=行}", true, true, u"N", u"", 0, false},
    {u"{memo#Hide= 空隐藏行}", true, false, u"MEMO", u"", 0, false},
    {u"{memo#hide=空隐藏行 }", true, false, u"MEMO", u"", 0, true},
    {u"{memo#CellType=列}", true, false, u"MEMO", u"", 0, false},
    {u"{a}{b}", true, false, u"A}{B", u"", 0, false},
    {u"\t{\n x \t}", true, false, u"X", u"", 0, false},
    {u"{   }", false, false, u"", u"", 0, false},
    {u"{}", false, false, u"", u"", 0, false},
    {u"plain text", false, false, u"", u"", 0, false},
    {u"{unclosed", false, false, u"", u"", 0, false},
};

TEST(TemplateReportTest, MarkerGrammar)
{
    // Every case gets a fresh sheet and report, so nothing recorded for one text can be counted
    // for the next.
    for (const Marker& m : MarkerCases) {
        const QString text = QString::fromUtf16(m.text);
        // The trace names the cell text in a failure message, as the checks below are the same
        // lines for all cases.
        SCOPED_TRACE(text.toStdString());
        TqmSheet sheet;
        sheet.SetText(3, 4, text);
        TtpTemplateReport report;
        // The result tells whether an end mark was met, not whether markers were found; none of
        // these texts is one, so it is false even for valid markers.
        EXPECT_FALSE(report.ParserTemplate(&sheet));
        // Points into one of the report's own lists, whichever received the marker, so it is valid
        // only while the report lives and is not scanned again.
        const TtpCellParamInfo* found = nullptr;
        if (!report.StaicParamCells().isEmpty())
            found = &report.StaicParamCells().first();
        // A row marker is kept inside a row set instead of the static list. Without a RowName the
        // set still exists, under an empty name, as for "{n#CellType=行}".
        if (!report.RowParamInfos().isEmpty()) {
            EXPECT_EQ(report.RowParamInfos().first().Name, QString::fromUtf16(m.rowName));
            found = &report.RowParamInfos().first().ParamCells.first();
        }
        // Adding both lists proves that a marker lands in exactly one of them and that a
        // non-marker lands in neither.
        EXPECT_EQ(report.StaicParamCells().size() + report.RowParamInfos().size(),
                  m.isMarker ? 1 : 0);
        if (!m.isMarker)
            continue;
        // Must be an ASSERT: the checks that follow dereference the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(report.RowParamInfos().size(), m.isRow ? 1 : 0);
        EXPECT_EQ(found->ParamName, QString::fromUtf16(m.name));
        EXPECT_EQ(found->Row, 3);
        EXPECT_EQ(found->Col, 4);
        EXPECT_EQ(found->MergeCols, m.mergeCols);
        EXPECT_EQ(found->ValueNullProcess == TqmNullProcess::qmnpHiddenRow, m.hides);
        EXPECT_EQ(sheet.Text(3, 4), text) << "scanning leaves the text as it was";
    }
}

TEST(TemplateReportTest, BadMergeColumnStopsTheScan)
{
    TqmSheet sheet;
    // MergeCol needs a whole number. An empty value is accepted as 0, as the grammar table shows,
    // but a word has to stop the scan.
    sheet.SetText(2, 1, QStringLiteral("{x#CellType=行#MergeCol=two}"));
    TtpTemplateReport report;
    try {
        report.ParserTemplate(&sheet);
        // Reached only if the scan returns normally, so a silently accepted value fails the test
        // instead of passing unnoticed.
        FAIL() << "MergeCol=two was taken";
    } catch (const TqmException& e) {
        // The message gives the cell in sheet notation, with row 2 and column 1 becoming B3, and
        // quotes the value in upper case because the scan has converted it by then.
        EXPECT_EQ(e.message(), QStringLiteral("模板单元格B3的合并列数“TWO”不是有效的整数！"));
    }
}

TEST(TemplateReportTest, EndMarkStopsTheScan)
{
    TqmSheet sheet;
    sheet.SetText(0, 0, QStringLiteral("{A}"));
    // The end mark sits between the two markers, so {A} has been read when the scan reaches it and
    // {B}, one cell further on, has not.
    sheet.SetText(4, 2, QStringLiteral("{#结束}"));
    sheet.SetText(4, 3, QStringLiteral("{B}"));
    TtpTemplateReport report;
    EXPECT_TRUE(report.ParserTemplate(&sheet));
    // The end mark's own position becomes the last row and column of the report, which is why it
    // may stand in a cell with no other content.
    EXPECT_EQ(report.LastRow, 4);
    EXPECT_EQ(report.LastCol, 2);
    // The mark is wiped during the scan itself; no fill has run yet at this point.
    EXPECT_EQ(sheet.Text(4, 2), QString());
    ASSERT_EQ(report.StaicParamCells().size(), 1);
    EXPECT_EQ(report.StaicParamCells().first().ParamName, QStringLiteral("A"));
}

TEST(TemplateReportTest, OnlyTheFirstHundredRowsAndFiftyColumnsAreScanned)
{
    TqmSheet sheet;
    // Index 100 for rows and 50 for columns are the last ones still scanned, so this cell is the
    // far corner. The next two markers lie just one row below and one column to the right of the
    // limit.
    sheet.SetText(100, 50, QStringLiteral("{CORNER}"));
    sheet.SetText(101, 0, QStringLiteral("{BELOW}"));
    sheet.SetText(0, 51, QStringLiteral("{RIGHT}"));
    sheet.SetText(0, 0, QStringLiteral("{MEMO#Hide=空隐藏行}"));
    TtpTemplateReport report;
    EXPECT_FALSE(report.ParserTemplate(&sheet));
    // Without an end mark the last row and column stay 0, whatever was found further out.
    EXPECT_EQ(report.LastRow, 0);
    EXPECT_EQ(report.LastCol, 0);
    ASSERT_EQ(report.StaicParamCells().size(), 2);
    // CORNER comes first although the other marker sits in cell (0, 0), so the static list must
    // not be taken to be in sheet order.
    EXPECT_EQ(report.StaicParamCells().at(0).ParamName, QStringLiteral("CORNER"));

    TtpReportData data;
    // Values are supplied for the markers out of range too. That way their unchanged text below
    // shows that they were never recorded, not merely that data was lacking.
    for (const char* name : {"CORNER", "BELOW", "RIGHT"})
        data.AddStaticCell(QLatin1String(name), QStringLiteral("x"));
    // The lower-case name has to find the marker MEMO, and its empty value is what triggers the
    // hiding of row 0.
    data.AddStaticCell(QStringLiteral("memo"), QString());
    report.OutputStuffer(data);
    EXPECT_EQ(sheet.Text(100, 50), QStringLiteral("x"));
    EXPECT_EQ(sheet.Text(101, 0), QStringLiteral("{BELOW}"));
    EXPECT_EQ(sheet.Text(0, 51), QStringLiteral("{RIGHT}"));
    EXPECT_TRUE(sheet.IsRowHidden(0));
    // A hidden row also gets height 0, so code that only adds up heights leaves it out as well.
    EXPECT_EQ(sheet.RowHeight(0), 0);
    EXPECT_FALSE(sheet.HasRowHeight(1)) << "without the end mark only row 0 is fitted";
}

TEST(TemplateReportTest, StaticValues)
{
    TqmSheet sheet;
    sheet.SetText(0, 0, QStringLiteral("{NAME}"));
    sheet.SetText(0, 1, QStringLiteral("{name}"));
    sheet.SetText(1, 0, QStringLiteral("{EMPTY#Hide=空隐藏行}"));
    sheet.SetText(2, 0, QStringLiteral("{BLANK}"));
    sheet.SetText(3, 0, QStringLiteral("{ABSENT}"));
    sheet.SetText(4, 0, QStringLiteral("{#结束}"));
    TtpTemplateReport report;
    ASSERT_TRUE(report.ParserTemplate(&sheet));
    // Entries are per cell and not per name: {NAME} and {name} share a parameter but count as two
    // of the five.
    ASSERT_EQ(report.StaicParamCells().size(), 5);

    TtpReportData data;
    data.AddStaticCell(QStringLiteral("Name"), QStringLiteral("值"));
    // Three outcomes are told apart here. An empty value hides the row if the marker asks for it
    // (EMPTY), an empty value otherwise just clears the cell (BLANK), and a parameter with no
    // entry at all keeps its marker text (ABSENT).
    data.AddStaticCell(QStringLiteral("EMPTY"), QString());
    data.AddStaticCell(QStringLiteral("BLANK"), QString());
    EXPECT_TRUE(report.OutputStuffer(data));
    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("值"));
    EXPECT_EQ(sheet.Text(0, 1), QStringLiteral("值"));
    EXPECT_TRUE(sheet.IsRowHidden(1));
    EXPECT_EQ(sheet.RowHeight(1), 0);
    EXPECT_EQ(sheet.Text(2, 0), QString());
    EXPECT_FALSE(sheet.IsRowHidden(2));
    // The row is still fitted to a visible height although its only cell is now empty.
    EXPECT_GT(sheet.RowHeight(2), 0);
    EXPECT_EQ(sheet.Text(3, 0), QStringLiteral("{ABSENT}"));
}

// Two row sets: A on row 1 (two markers, the second merged over two
// columns), B on row 3; a static below both; the end mark on row 5.
TqmSheet twoSetSheet()
{
    TqmSheet sheet;
    sheet.SetText(0, 0, QStringLiteral("head"));
    sheet.SetText(1, 0, QStringLiteral("{X#CellType=行#RowName=A}"));
    sheet.SetText(1, 1, QStringLiteral("{Y#CellType=行#RowName=A#MergeCol=2}"));
    // Plain text in a marker row, there to show that rows added for further data carry it along.
    sheet.SetText(1, 3, QStringLiteral("const"));
    sheet.SetRowHeight(1, 40);
    sheet.SetText(2, 0, QStringLiteral("between"));
    sheet.SetText(3, 0, QStringLiteral("{Z#CellType=行#RowName=B}"));
    sheet.SetText(4, 0, QStringLiteral("{TOTAL}"));
    // Placed in column 3 so that the report area covers the constant text; the scan will set
    // LastRow to 5 and LastCol to 3.
    sheet.SetText(5, 3, QStringLiteral("{#结束}"));
    return sheet;
}

// Makes data with a single row set whose rows each hold one cell, the parameter name followed by
// the row index: "x" with a count of 3 gives x0, x1 and x2.
TtpReportData rowsOf(const QString& set, const QString& param, int count)
{
    TtpReportData data;
    // A reference into data, so the rows added below end up in the object that is returned.
    TtpRowSetData& rows = data.AddRowSet(set);
    for (int i = 0; i < count; ++i)
        rows.AddRow().AddCell(param, QStringLiteral("%1%2").arg(param).arg(i));
    return data;
}

TEST(TemplateReportTest, RowSetsFillInDataOrder)
{
    TqmSheet sheet = twoSetSheet();
    TtpTemplateReport report;
    ASSERT_TRUE(report.ParserTemplate(&sheet));
    // Set and parameter names are given in lower case on purpose; the template holds them as A and
    // X, and the lookup just below uses "A".
    TtpReportData data = rowsOf(QStringLiteral("a"), QStringLiteral("x"), 3);
    TtpRowData& first = data.GetRowSetData(QStringLiteral("A"))->Rows.front();
    // Only the first of the three rows gets a value for Y. The other two must come out blank, not
    // with the marker or with a copy of "wide".
    first.AddCell(QStringLiteral("Y"), QStringLiteral("wide"));
    // A cell for which the template has no marker is passed over without an error.
    first.AddCell(QStringLiteral("UNKNOWN"), QStringLiteral("ignored"));
    data.AddRowSet(QStringLiteral("B")).AddRow().AddCell(QStringLiteral("Z"), QStringLiteral("z"));
    data.AddStaticCell(QStringLiteral("TOTAL"), QStringLiteral("9"));
    report.OutputStuffer(data);

    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("head"));
    // Set A starts on row 1 and needs three rows, so two are inserted. Each must repeat the merge
    // over columns 1 and 2, shifted to its own row.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.Text(1 + i, 0), QStringLiteral("x%1").arg(i));
        EXPECT_EQ(sheet.Text(1 + i, 3), QStringLiteral("const")) << "constant text is copied";
        EXPECT_TRUE(sheet.Style(1 + i, 0).WrapText);
        ASSERT_NE(sheet.MergedRangeAt(1 + i, 2), nullptr);
        EXPECT_EQ(*sheet.MergedRangeAt(1 + i, 2), (TqmCellRange{1 + i, 1, 1 + i, 2}));
    }
    EXPECT_EQ(sheet.Text(1, 1), QStringLiteral("wide"));
    EXPECT_EQ(sheet.Text(2, 1), QString());
    // Everything below set A moves by the two added rows: "between" from 2 to 4, set B from 3 to
    // 5, the total from 4 to 6 and the last row from 5 to 7.
    EXPECT_EQ(sheet.Text(4, 0), QStringLiteral("between"));
    EXPECT_EQ(sheet.Text(5, 0), QStringLiteral("z"));
    EXPECT_EQ(sheet.Text(6, 0), QStringLiteral("9")) << "the static moved down two rows";
    EXPECT_EQ(report.LastRow, 7);
    // The recorded row of B is moved along with the sheet; with the old value 3 its data would
    // overwrite the rows of A.
    EXPECT_EQ(report.RowParamInfos().at(1).Row, 5);
    // The loop runs past the last used column so that a marker left behind by the insertions would
    // be noticed there too.
    for (int r = 0; r <= 7; ++r)
        for (int c = 0; c <= 5; ++c)
            EXPECT_FALSE(sheet.Text(r, c).contains(QLatin1Char('{'))) << r << "," << c;
}

TEST(TemplateReportTest, EmptyAndMissingRowSetsLeaveNoMarkers)
{
    // A set given without rows and a set not given at all must have the same effect.
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "empty row set" : "missing row set");
        TqmSheet sheet = twoSetSheet();
        TtpTemplateReport report;
        ASSERT_TRUE(report.ParserTemplate(&sheet));
        TtpReportData data = rowsOf(QStringLiteral("B"), QStringLiteral("Z"), 2);
        if (present)
            data.AddRowSet(QStringLiteral("A"));
        report.OutputStuffer(data);
        // The marker row of A is removed rather than blanked, so "between" moves up from 2 to 1
        // and B starts on row 2. The second row of B then pushes the total back to row 4 and the
        // last row back to 5, their original places.
        EXPECT_EQ(sheet.Text(1, 0), QStringLiteral("between"));
        EXPECT_EQ(sheet.Text(2, 0), QStringLiteral("Z0"));
        EXPECT_EQ(sheet.Text(3, 0), QStringLiteral("Z1"));
        EXPECT_EQ(sheet.Text(4, 0), QStringLiteral("{TOTAL}")) << "no value given for it";
        EXPECT_EQ(report.LastRow, 5);
        // The only merge belonged to the removed row and has to vanish with it, or it would cover
        // cells of the row that moved up.
        EXPECT_TRUE(sheet.MergedRanges().isEmpty());
    }
}

TEST(TemplateReportTest, RowSetAboveAnEarlierOneStaysInPlace)
{
    // A is first found on row 0 but ends up on row 4; B, found later, is on row 2.
    TqmSheet sheet;
    // Set A has markers on rows 0 and 4. Both join one set, whose row is the one found last, so A
    // is listed before B while lying below it.
    sheet.SetText(0, 0, QStringLiteral("{P#CellType=行#RowName=A}"));
    sheet.SetText(2, 0, QStringLiteral("{Q#CellType=行#RowName=B}"));
    sheet.SetText(4, 1, QStringLiteral("{R#CellType=行#RowName=A}"));
    sheet.SetText(5, 1, QStringLiteral("{#结束}"));
    TtpTemplateReport report;
    ASSERT_TRUE(report.ParserTemplate(&sheet));
    ASSERT_EQ(report.RowParamInfos().at(0).Name, QStringLiteral("A"));
    EXPECT_EQ(report.RowParamInfos().at(0).Row, 4);
    EXPECT_EQ(report.RowParamInfos().at(0).ParamCells.size(), 2);

    TtpReportData data = rowsOf(QStringLiteral("A"), QStringLiteral("R"), 3);
    data.AddRowSet(QStringLiteral("B")).AddRow().AddCell(QStringLiteral("Q"), QStringLiteral("q"));
    report.OutputStuffer(data);
    // A grows by two rows at row 4, which must not touch B on row 2. Shifting sets by their place
    // in the list instead of their row would send this value to row 4.
    EXPECT_EQ(sheet.Text(2, 0), QStringLiteral("q"));
    EXPECT_EQ(sheet.Text(4, 1), QStringLiteral("R0"));
    EXPECT_EQ(sheet.Text(6, 1), QStringLiteral("R2"));
}

// ---------------------------------------------------------------------------
// The receipt-like fixture, filled with three dishes, end to end.

TtpReportData receiptData()
{
    TtpReportData data;
    data.PrintTitle = QStringLiteral("消费单0001");
    data.AddStaticCell(QStringLiteral("店名"), QStringLiteral("测试餐厅"));
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    data.AddStaticCell(QStringLiteral("人数"), QStringLiteral("4"));
    data.AddStaticCell(QStringLiteral("消费合计"), QStringLiteral("¥118.00"));
    // The entry is needed although it is empty: it hides the member row, whereas a missing entry
    // would leave the marker text on the receipt.
    data.AddStaticCell(QStringLiteral("会员"), QString());
    TtpRowSetData& lines = data.AddRowSet(QStringLiteral("菜品行"));
    // The second dish name is long so that its row has to wrap and become higher than the others.
    const QStringList dishes = {QStringLiteral("宫保鸡丁"),
                                QStringLiteral("水煮鱼片配时令蔬菜和特制酱料"),
                                QStringLiteral("米饭")};
    const QStringList quantities = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")};
    const QStringList amounts = {QStringLiteral("38.00"), QStringLiteral("76.00"),
                                 QStringLiteral("4.00")};
    for (int i = 0; i < 3; ++i) {
        TtpRowData& row = lines.AddRow();
        row.AddCell(QStringLiteral("菜品"), dishes.at(i));
        row.AddCell(QStringLiteral("数量"), quantities.at(i));
        row.AddCell(QStringLiteral("金额"), amounts.at(i));
    }
    return data;
}

// Pictures of text differ a little between font renderers; a few channel
// steps per pixel, and a handful of pixels beyond that, are allowed.
QString compareImages(const QImage& actual, const QImage& expected)
{
    // Sizes come first because the pixel loop uses one set of coordinates for both pictures. A
    // reference file that cannot be loaded gives a null image of size 0x0 and is reported here as
    // well.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // Both are brought to one format without transparency, so only visible colour counts.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    int off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            // The channel that differs most decides for the pixel; a gap of 48 still passes and 49
            // counts as off.
            const int d = qMax(qAbs(qRed(p) - qRed(q)),
                               qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
            if (d > 48)
                ++off;
        }
    // Half a percent of the area: 300 by 400 pixels allow 600. The division rounds down, so a
    // picture under 200 pixels allows none.
    const int allowed = a.width() * a.height() / 200;
    if (off > allowed)
        return QStringLiteral("%1 pixels differ, %2 allowed").arg(off).arg(allowed);
    return {};
}

TEST(TemplateReportTest, FilledReceiptTemplate)
{
    TqmSheet sheet = TqmXlsxFile::Load(TestFixture(QStringLiteral("FillTemplate.xlsx")));
    TtpTemplateReport report;
    ASSERT_TRUE(report.ParserTemplate(&sheet));
    EXPECT_EQ(report.LastRow, 7);
    EXPECT_EQ(report.LastCol, 3);
    report.OutputStuffer(receiptData());

    // Rows 3 to 5 hold the dishes in data order, each name over columns A:B.
    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("测试餐厅"));
    EXPECT_EQ(sheet.Text(1, 1), QStringLiteral("A01"));
    EXPECT_EQ(sheet.Text(3, 0), QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(sheet.Text(4, 0), QStringLiteral("水煮鱼片配时令蔬菜和特制酱料"));
    EXPECT_EQ(sheet.Text(5, 0), QStringLiteral("米饭"));
    EXPECT_EQ(sheet.Text(4, 2), QStringLiteral("2"));
    EXPECT_EQ(sheet.Text(4, 3), QStringLiteral("76.00"));
    // Asking at column 1, the covered cell, shows that the range spans both columns and not just
    // the cell holding the text.
    for (int r = 3; r <= 5; ++r)
        EXPECT_EQ(*sheet.MergedRangeAt(r, 1), (TqmCellRange{r, 0, r, 1}));
    EXPECT_EQ(sheet.Style(5, 3).HAlign, TqmHAlign::Right) << "copies keep the template's style";
    EXPECT_GT(sheet.RowHeight(4), sheet.RowHeight(3)) << "the long name wraps onto more lines";

    // The total moved from row 4 down two rows; the empty member row hides.
    EXPECT_EQ(sheet.Text(6, 0), QStringLiteral("合计："));
    EXPECT_EQ(sheet.Text(6, 3), QStringLiteral("¥118.00"));
    EXPECT_TRUE(sheet.IsRowHidden(7));
    EXPECT_EQ(sheet.RowHeight(7), 0);
    // Two rows were added for three dishes, so the last row goes from 7 to 9; the hidden row still
    // counts.
    EXPECT_EQ(report.LastRow, 9);
    // Goes through every stored cell, including those outside the report area.
    for (const auto& [key, cell] : sheet.Cells())
        EXPECT_FALSE(cell.Text.contains(QLatin1Char('{')))
            << TqmXlsxFile::CellName(key.first, key.second).toStdString() << " "
            << cell.Text.toStdString();

    // The formula F2 (=1+1) shows its result.
    EXPECT_EQ(sheet.Text(1, 5), QStringLiteral("2"));

    // Written and read back, the filled sheet is the same once its formulas
    // are computed again (a workbook holds them without results).
    const QByteArray written = TqmXlsxFile::SaveToData(sheet);
    // An empty list means the check found nothing to object to in the written workbook.
    EXPECT_EQ(CheckWorkbookStructure(written), QStringList());
    TqmSheet back = TqmXlsxFile::LoadFromData(written);
    TqmSheetFormula::Calculate(back);
    EXPECT_EQ(SheetDifference(back, sheet), "");

    // And it prints as the reference picture shows.
    TqmSheetPainter painter(sheet);
    // Takes the last row as it stands after the fill. The 7 from the scan would cut off the bottom
    // two rows.
    painter.SetArea(report.LastRow, report.LastCol);
    const QImage picture = painter.Render(PaperWidth80, 96);
    const QString referenceFile = TestFixture(QStringLiteral("FillTemplate_80mm.png"));
    const QString problem = compareImages(picture, QImage(referenceFile));
    if (!problem.isEmpty()) {
        // The drawn picture is stored beside the test program, so that it can be compared with the
        // reference by eye.
        const QString actualFile =
            QDir(QCoreApplication::applicationDirPath()).filePath("FillTemplate_80mm.actual.png");
        picture.save(actualFile);
        ADD_FAILURE() << problem.toStdString() << "; the picture drawn is "
                      << actualFile.toStdString();
    }
}

TEST(TemplateReportTest, NarrowPaperShrinksTheSheet)
{
    TqmSheet sheet = TqmXlsxFile::Load(TestFixture(QStringLiteral("FillTemplate.xlsx")));
    TqmSheetPainter painter(sheet);
    // The template is used unfilled here, so the area is the one its end mark gives.
    painter.SetArea(7, 3);
    EXPECT_EQ(painter.AreaWidth(), 290);
    // A width of 1000 leaves enough room, so only the resolution matters: 203 / 96, about 2.11.
    EXPECT_DOUBLE_EQ(painter.ScaleFor(1000, 203), 203 / 96.0);
    const QImage narrow = painter.Render(PaperWidth58, 96);
    // 58 mm at 96 dots per inch are 58 / 25.4 * 96, about 219 pixels. That is less than the 290
    // the sheet needs, so the drawing shrinks in height as well as in width.
    EXPECT_EQ(narrow.width(), 219);
    EXPECT_LT(narrow.height(), painter.AreaHeight());
    const QImage wide = painter.Render(PaperWidthA4, 96);
    EXPECT_EQ(wide.height(), painter.AreaHeight()) << "true size when the paper is wide enough";
}

} // namespace
