/*
 * Checks the formula engine on its own, then within filled templates and saved workbooks. Small
 * sheets are built from cell names, calculated and read back as the text a cell shows, while
 * number formats and shifted references are tested on plain values and strings. The template tests
 * fill a sheet from report data and look at results, formulas and cell kinds. Calls count rows and
 * columns from 0 but formulas count rows from 1, so J10 is row 9, column 9.
 */
#include "SheetPrinters.h"
#include "XlsxCheck.h"
#include "qmSheetFormula.h"
#include "qmTemplateReport.h"
#include "qmXlsxFile.h"

#include <gtest/gtest.h>

namespace {

// A sheet of numbers, texts and formulas, by cell name.
TqmSheet sheetOf(std::initializer_list<std::pair<const char*, const char16_t*>> cells)
{
    TqmSheet sheet;
    for (const auto& [name, value] : cells) {
        int row = 0, col = 0;
        TqmXlsxFile::ParseCellName(QString::fromLatin1(name), row, col);
        const QString text = QString::fromUtf16(value);
        // A value starting with = becomes a formula, stored without the sign. Any other value is a
        // text, marked as a number when the whole of it reads as one: 2.5 is, abc is not.
        if (text.startsWith(u'=')) {
            sheet.CellAt(row, col).Formula = text.mid(1);
        } else {
            sheet.SetText(row, col, text);
            bool number = false;
            text.toDouble(&number);
            if (number)
                sheet.CellAt(row, col).Kind = TqmCellKind::Number;
        }
    }
    return sheet;
}

QString shown(TqmSheet sheet, const char* name)
{
    TqmSheetFormula::Calculate(sheet);
    int row = 0, col = 0;
    TqmXlsxFile::ParseCellName(QString::fromLatin1(name), row, col);
    return sheet.Text(row, col);
}

} // namespace

TEST(SheetFormulaTest, ComputesWhatTemplatesTotalWith)
{
    // The results follow from the cells set in the loop: SUM(A1:B2,1) is 2.5 + 12.5 + 4 + 0 + 1 =
    // 20. ROUND(1.005,2) has to give 1.01 although the nearest double lies just under 1.005.
    const struct {
        const char16_t* formula;
        const char16_t* result;
    } cases[] = {
        {u"=1+2*3", u"7"},
        {u"=(1+2)*3", u"9"},
        {u"=-A1+10", u"7.5"},
        {u"=A1*B1", u"10"},
        {u"=SUM(A1:A4)", u"17.5"}, // the text in A3 is left out
        {u"=SUM(A1:B2,1)", u"20"},
        {u"=SUM(A1,A2)+A2/4", u"18.125"},
        {u"=AVERAGE(A1:A2)", u"7.5"},
        {u"=MAX(A1:B2)-MIN(A1:B2)", u"12.5"},
        {u"=COUNT(A1:A4)", u"3"},
        {u"=ROUND(1.005,2)", u"1.01"},
        {u"=ROUND(A1/7,3)", u"0.357"},
        {u"=A1/0", u"#DIV/0!"},
        {u"=A3+1", u"#VALUE!"},
        {u"=A5+1", u"1"},     // an empty cell counts 0
        {u"=C1", u"7.5"},     // another formula's result
        {u"=C2+1", u"#REF!"}, // C2 refers to itself
        {u"=NOSUCH(A1)", u"#NAME?"},
        {u"=A1&\" 元\"", u"2.5 元"},
        {u"=IF(A1>2,\"多\",\"少\")", u"多"},
        {u"=\"a\"\"b\"", u"a\"b"},
        {u"=A6*2", u"24"},      // a numeric text in arithmetic
        {u"=SUM(A6:A6)", u"0"}, // ... but not in a range
        {u"=$A$1+A$2", u"15"},
        {u"=10%", u"0.1"},
        {u"=2^10", u"1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.formula).toStdString());
        TqmSheet sheet = sheetOf({{"A1", u"2.5"},
                                  {"A2", u"12.5"},
                                  {"A3", u"abc"},
                                  {"A4", u"2.5"},
                                  {"B1", u"4"},
                                  {"B2", u"0"},
                                  {"C1", u"=A1*3"},
                                  {"C2", u"=D9+C2"},
                                  {"A6", u"12"}});
        // A6 holds 12, which sheetOf marks as a number; it is set back to a text for the two cases
        // that need a numeric text.
        sheet.CellAt(5, 0).Kind = TqmCellKind::Text;
        // No case refers to J10, so the formula under test cannot refer to itself.
        sheet.CellAt(9, 9).Formula = QString::fromUtf16(c.formula).mid(1);
        EXPECT_EQ(shown(sheet, "J10"), QString::fromUtf16(c.result));
    }
}

TEST(SheetFormulaTest, NumberFormats)
{
    // A second part of a format serves negative numbers and brings its own brackets, so -12 shows
    // no minus. A # leaves out a digit that is not needed: 0.5 becomes .5, and 12 under .####
    // loses the point too. An empty format shows 1/3 to ten decimals.
    const struct {
        double value;
        const char16_t* format;
        const char16_t* text;
    } cases[] = {
        {3.456, u"0.00", u"3.46"},
        {-0.5, u"0.00", u"-0.50"},
        {1234567.891, u"#,##0.00", u"1,234,567.89"},
        {1234.5, u"¥#,##0.00", u"¥1,234.50"},
        {1234.5, u"[$¥-804]#,##0.00", u"¥1,234.50"},
        {-12, u"#,##0.00;(#,##0.00)", u"(12.00)"},
        {0.256, u"0%", u"26%"},
        {12, u"#,##0.####", u"12"},
        {12.125, u"#,##0.####", u"12.125"},
        {0.5, u"#.##", u".5"},
        {7, u"0\"份\"", u"7份"},
        {1.0 / 3, u"", u"0.3333333333"},
        {2.5, u"General", u"2.5"},
        {-3, u"", u"-3"},
        {2.675, u"0.00", u"2.68"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TqmSheetFormula::FormatNumber(c.value, QString::fromUtf16(c.format)),
                  QString::fromUtf16(c.text))
            << QString::fromUtf16(c.format).toStdString() << " " << c.value;
}

TEST(SheetFormulaTest, ReferencesFollowInsertedAndDeletedRows)
{
    // Rows count from 0: row 4 is "5" in the formula.
    const struct {
        const char* formula;
        const char* afterInsert; // 2 rows before row 4
        const char* afterDelete; // rows 4 and 5 deleted
    } cases[] = {
        {"A5", "A7", "#REF!"},
        {"A4+A6", "A4+A8", "A4+#REF!"},
        {"A7*$B$9", "A9*$B$11", "A5*$B$7"},
        {"SUM(C5:C6)", "SUM(C7:C8)", "SUM(#REF!)"},
        {"SUM(C4:C5)", "SUM(C4:C7)", "SUM(C4:C4)"},
        {"SUM(C5:C7)", "SUM(C7:C9)", "SUM(C5:C5)"},
        {"SUM(C2:C9)", "SUM(C2:C11)", "SUM(C2:C7)"},
        {"\"A5\"&A5", "\"A5\"&A7", "\"A5\"&#REF!"},
        {"LOG10(A1)+XYZA5", "LOG10(A1)+XYZA5", "LOG10(A1)+XYZA5"},
    };
    for (const auto& c : cases) {
        const QString f = QString::fromLatin1(c.formula);
        // Inserting two rows moves the end of C4:C5 to C7, so that range grows. Deleting turns
        // C5:C7 into C5:C5, as the old C7 moves up, while C5:C6 has nothing left. The quoted A5
        // and the names LOG10 and XYZA5 are no references and stay.
        EXPECT_EQ(TqmSheetFormula::InsertRows(f, 4, 2), QLatin1String(c.afterInsert)) << c.formula;
        EXPECT_EQ(TqmSheetFormula::DeleteRows(f, 4, 2), QLatin1String(c.afterDelete)) << c.formula;
    }
    // In copying, a row with a dollar sign stays, unlike in the inserts above: $D$5 is unchanged
    // while B5 moves on to B8.
    EXPECT_EQ(TqmSheetFormula::CopyRows(QStringLiteral("B5*C5+$D$5+E$1"), 3),
              QStringLiteral("B8*C8+$D$5+E$1"));
}

// A purchase-like template: a price times quantity per row, and a total over
// the template row and the gap below it.
TEST(SheetFormulaTest, FilledTemplateTotalsItsRowsAndStillHoldsFormulas)
{
    TqmSheet tpl;
    tpl.SetText(0, 0, QStringLiteral("{店名}"));
    tpl.SetText(1, 0, QStringLiteral("{货品#CellType=行#RowName=货品行}"));
    tpl.SetText(1, 1, QStringLiteral("{单价#CellType=行#RowName=货品行}"));
    tpl.SetText(1, 2, QStringLiteral("{数量#CellType=行#RowName=货品行}"));
    tpl.CellAt(1, 3).Formula = QStringLiteral("B2*C2");
    // The range takes in the gap below the template row, so a cell is left to sum when there are
    // no lines: SUM(D2:D3) then becomes SUM(D2:D2), not #REF!.
    tpl.CellAt(3, 2).Formula = QStringLiteral("SUM(C2:C3)");
    tpl.CellAt(3, 3).Formula = QStringLiteral("SUM(D2:D3)");
    tpl.CellAt(3, 3).Style.NumberFormat = QStringLiteral("#,##0.00");
    tpl.SetText(4, 3, QStringLiteral("{#结束}"));

    // With three lines the amount is 1000 * 1 + 2.5 * 2 + 2 * 3 = 1011 and the quantity 1 + 2 + 3
    // = 6.
    const struct {
        int rows;
        const char16_t* quantity;
        const char16_t* amount;
    } cases[] = {{3, u"6", u"1,011.00"}, {1, u"1", u"1,000.00"}, {0, u"0", u"0.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        TtpReportData data;
        data.AddStaticCell(QStringLiteral("店名"), QStringLiteral("测试餐厅"));
        TtpRowSetData& lines = data.AddRowSet(QStringLiteral("货品行"));
        const char16_t* prices[] = {u"1000", u"2.5", u"2"};
        for (int i = 0; i < c.rows; ++i) {
            TtpRowData& row = lines.AddRow();
            row.AddCell(QStringLiteral("货品"), QStringLiteral("货品%1").arg(i));
            row.AddCell(QStringLiteral("单价"), QString::fromUtf16(prices[i]));
            row.AddCell(QStringLiteral("数量"), QString::number(i + 1));
        }
        TqmSheet sheet = tpl;
        TtpTemplateReport report;
        ASSERT_TRUE(report.ParserTemplate(&sheet));
        report.OutputStuffer(data);

        // The total row sits below the copies and the gap.
        const int total = 1 + c.rows + 1;
        // With three lines the copies fill rows 1 to 3, the gap is row 4 and the total row 5, so
        // the sum reads SUM(D2:D5). Nothing here calls Calculate, so OutputStuffer has to leave
        // the results in the cells.
        EXPECT_EQ(sheet.Text(total, 2), QString::fromUtf16(c.quantity));
        EXPECT_EQ(sheet.Text(total, 3), QString::fromUtf16(c.amount));
        EXPECT_EQ(sheet.Cell(total, 3)->Formula, c.rows == 0
                                                     ? QStringLiteral("SUM(D2:D2)")
                                                     : QStringLiteral("SUM(D2:D%1)").arg(total));
        if (c.rows == 3) {
            EXPECT_EQ(sheet.Text(2, 3), QStringLiteral("5"));
            EXPECT_EQ(sheet.Cell(2, 3)->Formula, QStringLiteral("B3*C3"));
        }

        // Written as a workbook, the formulas are there for a spreadsheet
        // program to compute, and the filled numbers are numbers.
        const QByteArray bytes = TqmXlsxFile::SaveToData(sheet);
        EXPECT_TRUE(CheckWorkbookStructure(bytes).isEmpty());
        const TqmSheet back = TqmXlsxFile::LoadFromData(bytes);
        EXPECT_EQ(back.Cell(total, 3)->Formula, sheet.Cell(total, 3)->Formula);
        // Without lines, row 1 is the gap and has no quantity.
        if (c.rows > 0) {
            EXPECT_EQ(back.Cell(1, 2)->Kind, TqmCellKind::Number);
        }
    }
}

TEST(SheetFormulaTest, CodesStayTexts)
{
    TqmSheet sheet;
    sheet.SetText(0, 0, QStringLiteral("{单号}"));
    sheet.SetText(0, 1, QStringLiteral("{数量}"));
    sheet.SetText(0, 2, QStringLiteral("{长号}"));
    sheet.SetText(1, 2, QStringLiteral("{#结束}"));
    TtpReportData data;
    data.AddStaticCell(QStringLiteral("单号"), QStringLiteral("0012"));
    data.AddStaticCell(QStringLiteral("数量"), QStringLiteral("-2.5"));
    data.AddStaticCell(QStringLiteral("长号"), QStringLiteral("202401010001"));
    TtpTemplateReport report;
    report.ParserTemplate(&sheet);
    report.OutputStuffer(data);
    // The three values all arrive as strings, so the kind follows from their form. As a number
    // 0012 would lose its zeros, and the twelve digits stay a text too.
    EXPECT_EQ(sheet.Cell(0, 0)->Kind, TqmCellKind::Text);
    EXPECT_EQ(sheet.Cell(0, 1)->Kind, TqmCellKind::Number);
    EXPECT_EQ(sheet.Cell(0, 2)->Kind, TqmCellKind::Text);
    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("0012"));
}
