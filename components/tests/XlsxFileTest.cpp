/*
 * Checks TqmXlsxFile from two sides: reading a template whose texts, sizes and styles are spelled
 * out here, and writing sheets built in memory that are read back and compared. Written bytes also
 * go through CheckWorkbookStructure, so the writer is not judged by its own reader alone. partOf
 * unpacks a single part where the exact XML matters. The other tests cover refused input and its
 * messages, spreadsheet limits, cell names and books of several sheets.
 */
#include "SheetPrinters.h"
#include "TestFixtures.h"
#include "XlsxCheck.h"
#include "qmException.h"
#include "qmXlsxFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Set before main runs and never changed, so the tests share it and can run in any order.
const QString FillTemplate = TestFixture(QStringLiteral("FillTemplate.xlsx"));

// Taken by value because QBuffer needs an array it may change. An archive that does not open and a
// part that is not there both give an empty result.
QByteArray partOf(QByteArray workbook, const QString& name)
{
    QBuffer buffer(&workbook);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return {};
    // The reader takes whichever entry setCurrentFile selected above, so that call has to come
    // first.
    QuaZipFile file(&zip);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A sheet that uses every thing the model holds.
TqmSheet everythingSheet()
{
    // Column 0 holds the alignments, column 1 the borders, column 2 fonts, cell kinds and awkward
    // texts. A new case needs a free cell, or it replaces one of these.
    TqmSheet sheet;
    sheet.Name = QStringLiteral("厨打单");
    sheet.DefaultStyle.FontName = QStringLiteral("微软雅黑");
    sheet.DefaultStyle.FontSize = 10.5;
    sheet.DefaultRowHeight = 18;
    sheet.DefaultColumnWidth = 72;

    int row = 0;
    // Counting up to the last enumerator relies on the values having no gaps. Vertical alignment
    // starts again at 0 when h reaches 5, and wrapping is on for odd h, so h = 3 gives vertical
    // value 3 with wrapping.
    for (int h = 0; h <= static_cast<int>(TqmHAlign::Distributed); ++h, ++row) {
        TqmCellStyle style = sheet.DefaultStyle;
        style.HAlign = static_cast<TqmHAlign>(h);
        style.VAlign = static_cast<TqmVAlign>(h % 5);
        style.WrapText = h % 2 == 1;
        sheet.SetText(row, 0, QStringLiteral("对齐%1").arg(h));
        sheet.SetStyle(row, 0, style);
    }
    // The left border carries a colour of its own and the top one an invalid QColor, so both a
    // given and an absent colour must survive. The blue part b * 10 is valid only while b stays at
    // 25 or below.
    for (int b = 0; b <= static_cast<int>(TqmBorderStyle::SlantDashDot); ++b) {
        TqmCellStyle style;
        style.Left = {static_cast<TqmBorderStyle>(b), QColor(10, 20, b * 10)};
        style.Top = {static_cast<TqmBorderStyle>(b), QColor()};
        style.Right.Style = TqmBorderStyle::Thin;
        style.Bottom = {TqmBorderStyle::Double, QColor(Qt::red)};
        sheet.SetStyle(b, 1, style);
    }
    TqmCellStyle font;
    font.FontName = QStringLiteral("黑体");
    font.FontSize = 16;
    font.Bold = font.Italic = font.Underline = font.StrikeOut = true;
    font.FontColor = QColor(0x12, 0x34, 0x56);
    font.FillColor = QColor(0xFF, 0xEE, 0xDD);
    font.NumberFormat = QStringLiteral("#,##0.00");
    sheet.SetStyle(0, 2, font);
    // A number is held as text next to its kind, apart from the format that displays it.
    sheet.CellAt(0, 2).Kind = TqmCellKind::Number;
    sheet.CellAt(0, 2).Text = QStringLiteral("1234.5");
    // This style differs from the one before in its number format alone, so a writer that pools
    // styles must not take the two for one.
    font.NumberFormat = QStringLiteral("¥#,##0.00;[Red]-¥#,##0.00");
    sheet.SetStyle(1, 2, font);
    sheet.CellAt(1, 2).Kind = TqmCellKind::Number;
    sheet.CellAt(1, 2).Text = QStringLiteral("-3");

    // Each reference is finished with before the next CellAt call, so it does not matter whether
    // adding a cell moves the others.
    TqmSheetCell& flag = sheet.CellAt(2, 2);
    flag.Kind = TqmCellKind::Boolean;
    flag.Text = QStringLiteral("TRUE");
    TqmSheetCell& error = sheet.CellAt(3, 2);
    error.Kind = TqmCellKind::Error;
    error.Text = QStringLiteral("#DIV/0!");
    // The text stays empty because a formula is read back without its result; a text set here
    // would make the comparison fail. C1:C2 are the two number cells above.
    sheet.CellAt(4, 2).Formula = QStringLiteral("SUM(C1:C2)");

    // Texts XML cannot carry as they are, and texts that look like escapes.
    sheet.SetText(5, 2, QStringLiteral("a\x01z"));
    // Read as an escape, _x0041_ stands for the letter A, so written unchanged this would come
    // back as "A stays".
    sheet.SetText(6, 2, QStringLiteral("_x0041_ stays"));
    // Spaces at the ends and the line break are what XML handling tends to lose, so both are in
    // one text.
    sheet.SetText(7, 2, QStringLiteral("  two\nlines  "));
    sheet.SetText(8, 2, QStringLiteral("<&>\"'"));
    // The four bytes are one character, U+1F35C, which QString holds as two QChars. Code that goes
    // through the text one QChar at a time must keep the pair together.
    sheet.SetText(9, 2, QString::fromUtf8("\xF0\x9F\x8D\x9C 面"));

    sheet.SetRowHeight(3, 33);
    // Row 20 has a height of 0 as well as the hidden flag, row 21 only the flag, so a height and
    // being hidden must be kept as separate facts.
    sheet.SetRowHeight(20, 0);
    sheet.SetRowHidden(20, true);
    sheet.SetRowHidden(21, true);
    sheet.SetColumnWidth(0, 100);
    sheet.SetColumnWidth(1, 100);
    // No text or style is set in columns 4 and 5, so their settings have to be written without any
    // cell to hang on.
    sheet.SetColumnWidth(4, 7);
    sheet.SetColumnHidden(5, true);
    // A range is first row, first column, last row, last column, counted from 0: this one is
    // A11:D13 and the next B15:C15.
    sheet.MergeCells({10, 0, 12, 3});
    sheet.MergeCells({14, 1, 14, 2});
    return sheet;
}

} // namespace

// The template's active sheet is its second one, so a reader that simply took the first would
// already fail on the name.
TEST(XlsxFileTest, ReadsTheActiveSheetOfAnExcelFile)
{
    const TqmSheet sheet = TqmXlsxFile::Load(FillTemplate);
    EXPECT_EQ(sheet.Name, QStringLiteral("小票"));
    EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("{店名}"));
    EXPECT_EQ(sheet.Text(6, 0), QStringLiteral("谢谢惠顾，欢迎再次光临！"))
        << "runs joined, phonetic guide left out";
    EXPECT_EQ(sheet.Text(7, 3), QStringLiteral("{#结束}"));

    EXPECT_EQ(sheet.DefaultRowHeight, 20);
    EXPECT_EQ(sheet.DefaultColumnWidth, 64);
    EXPECT_EQ(sheet.ColumnWidth(0), 120);
    EXPECT_EQ(sheet.ColumnWidth(1), 40);
    EXPECT_EQ(sheet.ColumnWidth(2), 50);
    EXPECT_EQ(sheet.ColumnWidth(3), 80);
    EXPECT_EQ(sheet.RowHeight(0), 36);
    EXPECT_EQ(sheet.RowHeight(6), 32);
    // Row 1 has no height of its own and follows the default; HasRowHeight tells that apart from a
    // row set to some height.
    EXPECT_FALSE(sheet.HasRowHeight(1));
    // Lists compare in order, so the merges must also come back in this sequence.
    const QList<TqmCellRange> merges = {{0, 0, 0, 3}, {2, 0, 2, 1}, {6, 0, 6, 3}};
    EXPECT_EQ(sheet.MergedRanges(), merges);

    EXPECT_EQ(sheet.DefaultStyle.FontName, QStringLiteral("宋体"));
    EXPECT_EQ(sheet.DefaultStyle.FontSize, 11);
    EXPECT_EQ(sheet.DefaultStyle.VAlign, TqmVAlign::Center);
    EXPECT_EQ(sheet.DefaultStyle.FontColor, QColor(Qt::black)) << "theme colour 1 is dark 1";

    const TqmCellStyle title = sheet.Style(0, 0);
    EXPECT_TRUE(title.Bold);
    EXPECT_EQ(title.FontSize, 14);
    EXPECT_EQ(title.HAlign, TqmHAlign::Center);
    const TqmCellStyle header = sheet.Style(2, 2);
    EXPECT_EQ(header.FillColor, QColor(0xD9, 0xD9, 0xD9));
    EXPECT_EQ(header.Top.Style, TqmBorderStyle::Thin);
    EXPECT_EQ(header.Bottom.Style, TqmBorderStyle::Thin);
    EXPECT_FALSE(header.Bottom.Color.isValid()) << "indexed 64 is the automatic colour";
    EXPECT_EQ(header.Left.Style, TqmBorderStyle::None);
    EXPECT_TRUE(sheet.Style(6, 0).WrapText);
    EXPECT_TRUE(sheet.Style(6, 0).Italic);

    // A formula keeps its text and loses the stored result.
    ASSERT_NE(sheet.Cell(1, 5), nullptr);
    EXPECT_EQ(sheet.Cell(1, 5)->Formula, QStringLiteral("1+1"));
    EXPECT_EQ(sheet.Cell(1, 5)->Text, QString());
}

TEST(XlsxFileTest, WrittenWorkbookIsSoundAndReadsBackEqual)
{
    const TqmSheet sheet = everythingSheet();
    const QByteArray data = TqmXlsxFile::SaveToData(sheet);
    EXPECT_EQ(CheckWorkbookStructure(data), QStringList());

    const TqmSheet read = TqmXlsxFile::LoadFromData(data);
    // SheetDifference gives an empty text for equal sheets, so a failure prints what differs. The
    // single checks below hold even for something that comparison might pass over.
    EXPECT_EQ(SheetDifference(read, sheet), "");
    EXPECT_EQ(read.Text(5, 2), QStringLiteral("a\x01z"));
    EXPECT_EQ(read.Text(6, 2), QStringLiteral("_x0041_ stays"));
    EXPECT_EQ(read.Text(7, 2), QStringLiteral("  two\nlines  "));
    EXPECT_EQ(read.Cell(1, 2)->Style.NumberFormat, QStringLiteral("¥#,##0.00;[Red]-¥#,##0.00"));
    EXPECT_EQ(read.MergedRanges().size(), 2);

    // The same sheet gives the same bytes.
    EXPECT_EQ(TqmXlsxFile::SaveToData(sheet), data);
}

TEST(XlsxFileTest, FormulasAreWrittenWithoutStoredResults)
{
    TqmSheet sheet = TqmXlsxFile::Load(FillTemplate);
    const QByteArray xml = partOf(TqmXlsxFile::SaveToData(sheet), "xl/worksheets/sheet1.xml");
    // F2 is row 1, column 5, the formula cell of the template. The closing tag straight after the
    // formula proves that no value element was written.
    EXPECT_TRUE(xml.contains("<c r=\"F2\"><f>1+1</f></c>")) << xml.toStdString();
    const QByteArray workbook = partOf(TqmXlsxFile::SaveToData(sheet), "xl/workbook.xml");
    // With no results stored, this attribute is what makes the spreadsheet program calculate them
    // on opening.
    EXPECT_TRUE(workbook.contains("fullCalcOnLoad=\"1\""));
}

TEST(XlsxFileTest, SavesThroughAFileAndRefusesBadFiles)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("DiningTpl_80.xlsx"));
    const TqmSheet sheet = everythingSheet();
    TqmXlsxFile::Save(sheet, fileName);
    EXPECT_EQ(SheetDifference(TqmXlsxFile::Load(fileName), sheet), "");

    const QString missing = dir.filePath(QStringLiteral("nowhere/x.xlsx"));
    // The folder "nowhere" is never created, so the same path fails for writing here and for
    // reading below.
    EXPECT_THROW(TqmXlsxFile::Save(sheet, missing), TqmException);
    try {
        TqmXlsxFile::Load(missing);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "a missing file was read";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("打开Excel文件[") + missing));
    }

    const QString notZip = dir.filePath(QStringLiteral("WorkShiftTpl_58.xls"));
    QFile file(notZip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first four bytes are the known signature of the old binary Office format. The space
    // after \xE0 ends the escape; without it the "a" of "an" would be read as another hex digit.
    file.write("\xD0\xCF\x11\xE0 an old binary workbook");
    // Closing flushes the buffered bytes; until then Load could find an empty file.
    file.close();
    try {
        TqmXlsxFile::Load(notZip);
        FAIL() << "a file that is no zip was read";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("读取Excel文件[%1]失败：不是有效的 .xlsx 文件").arg(notZip));
    }

    // A zip without a workbook, and a workbook whose sheet is broken XML.
    QByteArray data = TqmXlsxFile::SaveToData(sheet);
    TqmSheet broken;
    broken.SetText(0, 0, QStringLiteral("x"));
    QByteArray parts;
    {
        QBuffer buffer(&parts);
        QuaZip zip(&buffer);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile rels(&zip);
        rels.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("_rels/.rels")));
        // These parts are copied from a sound workbook, so the reader gets as far as the sheet and
        // the error must come from there.
        rels.write(partOf(data, "_rels/.rels"));
        rels.close();
        QuaZipFile book(&zip);
        book.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("xl/workbook.xml")));
        book.write(partOf(data, "xl/workbook.xml"));
        book.close();
        QuaZipFile bookRels(&zip);
        bookRels.open(QIODevice::WriteOnly,
                      QuaZipNewInfo(QStringLiteral("xl/_rels/workbook.xml.rels")));
        bookRels.write(partOf(data, "xl/_rels/workbook.xml.rels"));
        bookRels.close();
        QuaZipFile sheetPart(&zip);
        sheetPart.open(QIODevice::WriteOnly,
                       QuaZipNewInfo(QStringLiteral("xl/worksheets/sheet1.xml")));
        sheetPart.write("<worksheet><sheetData><row r=\"1\"></sheetData>");
        sheetPart.close();
        // Closing writes the zip's central directory; without it the bytes could not be opened as
        // an archive at all.
        zip.close();
    }
    try {
        // The second argument stands in for a file name in the message, as data in memory has
        // none.
        TqmXlsxFile::LoadFromData(parts, QStringLiteral("broken.xlsx"));
        FAIL() << "a broken sheet was read";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral(
            "读取Excel文件[broken.xlsx]失败：xl/worksheets/sheet1.xml 第1行格式错误")))
            << e.message().toStdString();
    }
}

TEST(XlsxFileTest, WrittenFilesStayWithinSpreadsheetLimits)
{
    TqmSheet sheet;
    sheet.Name = QStringLiteral("a/b:[c]*?\\ and a name far longer than allowed");
    sheet.SetRowHeight(0, 1000);
    sheet.SetColumnWidth(0, 5000);
    const TqmSheet read = TqmXlsxFile::LoadFromData(TqmXlsxFile::SaveToData(sheet));
    // Seven forbidden characters each become an underscore, then the name is cut to 31 characters:
    // 10 up to the last underscore and 21 after it.
    EXPECT_EQ(read.Name, QStringLiteral("a_b__c____ and a name far longe"));
    EXPECT_EQ(read.RowHeight(0), 546);
    // The width is held at 255 characters of 7 each, 1785 in place of the 5000 asked for.
    EXPECT_EQ(read.ColumnWidth(0), 255 * 7);

    // A name of spaces alone counts as none and gets the standard one.
    sheet.Name = QStringLiteral("  ");
    EXPECT_EQ(TqmXlsxFile::LoadFromData(TqmXlsxFile::SaveToData(sheet)).Name,
              QStringLiteral("Sheet1"));
}

TEST(XlsxFileTest, CellNames)
{
    EXPECT_EQ(TqmXlsxFile::CellName(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(TqmXlsxFile::CellName(9, 25), QStringLiteral("Z10"));
    // Column letters have no zero digit: after Z (25) comes AA (26).
    EXPECT_EQ(TqmXlsxFile::CellName(0, 26), QStringLiteral("AA1"));
    EXPECT_EQ(TqmXlsxFile::CellName(0, 16383), QStringLiteral("XFD1"));
    int row = -1, col = -1;
    // Dollar signs are skipped. AB is 1 * 26 + 2 = 28 counted from 1, so column 27, and row 12
    // becomes 11.
    EXPECT_TRUE(TqmXlsxFile::ParseCellName(u"$AB$12", row, col));
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 27);
    // XFE and 1048577 each lie one past the last column and row; the others lack a part, start at
    // row 0 or hold a character that does not belong.
    for (const char16_t* bad : {u"", u"12", u"A", u"A0", u"XFE1", u"A1048577", u"A-1", u"Ä1"})
        EXPECT_FALSE(TqmXlsxFile::ParseCellName(bad, row, col))
            << QString::fromUtf16(bad).toStdString();
}

TEST(XlsxFileTest, ReadsEverySheetOfABookAndLoadReadsTheActiveOne)
{
    const TqmWorkbook book = TqmXlsxFile::LoadBook(FillTemplate);
    ASSERT_EQ(book.Sheets.size(), 2);
    EXPECT_EQ(book.Sheets[0].Name, QStringLiteral("Other"));
    EXPECT_EQ(book.Sheets[1].Name, QStringLiteral("小票"));
    EXPECT_EQ(book.ActiveSheet, 1);
    EXPECT_FALSE(book.R1C1);
    EXPECT_EQ(SheetDifference(book.Sheets[1], TqmXlsxFile::Load(FillTemplate)), "");
}

// Every sheet, its name and view settings, the active sheet and the
// reference style travel through a written book; the active sheet is what
// Load reads of it.
TEST(XlsxFileTest, WritesEverySheetOfABook)
{
    TqmWorkbook book;
    book.Sheets.append(everythingSheet());
    TqmSheet notes;
    notes.Name = QStringLiteral("备注");
    notes.SetText(1, 1, QStringLiteral("只在第二页"));
    notes.SetColumnWidth(1, 150);
    notes.MergeCells({3, 0, 4, 2});
    notes.View.ShowGridLines = false;
    book.Sheets.append(notes);
    TqmSheet formulas;
    formulas.Name = QStringLiteral("Sheet3");
    formulas.CellAt(0, 0).Formula = QStringLiteral("SUM(B1:B2)");
    formulas.View.ShowHeadings = false;
    formulas.View.ShowFormulas = true;
    book.Sheets.append(formulas);
    // Neither the first nor the last sheet, so a reader or writer that falls back on either is
    // noticed.
    book.ActiveSheet = 1;
    book.R1C1 = true;

    const QByteArray data = TqmXlsxFile::SaveBookToData(book);
    EXPECT_EQ(CheckWorkbookStructure(data), QStringList());
    const TqmWorkbook read = TqmXlsxFile::LoadBookFromData(data);
    ASSERT_EQ(read.Sheets.size(), 3);
    EXPECT_EQ(read.ActiveSheet, 1);
    EXPECT_TRUE(read.R1C1);
    for (int i = 0; i < 3; ++i) {
        // A book has one normal style, the first sheet's; the cells of the
        // others keep their own.
        TqmSheet expected = book.Sheets[i];
        expected.DefaultStyle = book.Sheets[0].DefaultStyle;
        EXPECT_EQ(SheetDifference(read.Sheets[i], expected), "") << i;
        EXPECT_TRUE(read.Sheets[i].View == book.Sheets[i].View) << i;
    }
    // Compared with the sheet as read, not as built, because reading gives it the book's shared
    // default style.
    EXPECT_EQ(SheetDifference(TqmXlsxFile::LoadFromData(data), read.Sheets[1]), "");

    // Only the active sheet's tab is selected.
    EXPECT_FALSE(partOf(data, "xl/worksheets/sheet1.xml").contains("tabSelected"));
    EXPECT_TRUE(partOf(data, "xl/worksheets/sheet2.xml").contains("tabSelected=\"1\""));
}

// A book of one sheet is written as a single sheet always was, byte for
// byte: the shipped templates and the files they are checked against stay.
TEST(XlsxFileTest, ABookOfOneSheetIsWrittenAsTheSheet)
{
    TqmWorkbook book;
    book.Sheets.append(TqmXlsxFile::Load(FillTemplate));
    const QByteArray data = TqmXlsxFile::SaveBookToData(book);
    EXPECT_EQ(data, TqmXlsxFile::SaveToData(book.Sheets[0]));
    // Entry names stand unpacked in a zip, so searching the raw bytes can find sheet2.xml;
    // attributes may be compressed there, so the two parts are unpacked and searched as well.
    for (const char* absent : {"tabSelected", "showGridLines", "showRowColHeaders", "showFormulas",
                               "refMode", "sheet2.xml"})
        EXPECT_FALSE(data.contains(absent) || partOf(data, "xl/workbook.xml").contains(absent) ||
                     partOf(data, "xl/worksheets/sheet1.xml").contains(absent))
            << absent;
}

TEST(XlsxFileTest, SheetNamesOfABookAreMadeUnique)
{
    TqmWorkbook book;
    // Case does not tell names apart, so sheet1 clashes with Sheet1. "a/b" turns into a_b before
    // the names are compared, so the real a_b after it gets the number.
    for (const char* name : {"Sheet1", "sheet1", "a/b", "a_b", "甲"}) {
        TqmSheet sheet;
        sheet.Name = QString::fromUtf8(name);
        book.Sheets.append(sheet);
    }
    const TqmWorkbook read = TqmXlsxFile::LoadBookFromData(TqmXlsxFile::SaveBookToData(book));
    QStringList names;
    for (const TqmSheet& sheet : read.Sheets)
        names << sheet.Name;
    EXPECT_EQ(names, (QStringList{"Sheet1", "sheet1 (2)", "a_b", "a_b (2)", "甲"}));

    EXPECT_THROW(TqmXlsxFile::SaveBookToData(TqmWorkbook()), TqmException);
    // Five sheets have indexes 0 to 4, so 5 is the first one out of range.
    book.ActiveSheet = 5;
    EXPECT_THROW(TqmXlsxFile::SaveBookToData(book), TqmException);
}
