// Report sheets: columns inserted and deleted, the screen and print fillers,
// the paged printer and the sheet view's headings.
#include "ReportFixture.h"
#include "SettingFixture.h"
#include "qmDataSet.h"
#include "qmReportPainter.h"
#include "qmReportSheetStuffer.h"
#include "qmSheetFormula.h"
#include "qmSheetLayout.h"
#include "qmSheetPalette.h"
#include "qmSheetPrinter.h"
#include "qmSheetView.h"

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qmSheetPalette;

// Builds the XML of one definition field. The id fills both %1 places, so an id of A selects T.A.
// One arg call takes all three values, so a percent sign within a name is not substituted again.
QString field(const char* id, const char* name, const char* type)
{
    return QStringLiteral("<Field ID=\"%1\" Name=\"%2\"><SelectField Field=\"T.%1\" "
                          "DataType=\"%3\"/></Field>")
        .arg(QLatin1String(id), QString::fromUtf8(name), QLatin1String(type));
}

// Each inner list must follow the order of the column names. The columns are all declared String,
// even for integers and money; Integer and Currency are declared in the definition's DataType.
TqmDataSet rowsOf(const QStringList& columns, const QList<QVariantList>& values)
{
    QList<TqmColumn> cols;
    for (const QString& c : columns)
        cols.append({c, TqmFieldType::String});
    return TqmDataSet(cols, values, true);
}

// Three summary groups over five rows, with a negative amount and a negative
// sequence number.
std::unique_ptr<TqmNormalReportProcessor> threeGroups(const QList<QVariantList>& values)
{
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") + field("A", "区域", "String") +
                                 field("B", "类别", "String") + field("C", "班次", "String") +
                                 field("Seq", "序号", "Integer") +
                                 field("Amount", "金额", "Currency") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="区域销售">
      <ViewField FieldID="A" Width="90"/><ViewField FieldID="B"/><ViewField FieldID="C"/>
      <ViewField FieldID="Seq"/><ViewField FieldID="Amount" Width="120"/>
      <Summary><SummaryGroup FieldID="A"/><SummaryGroup FieldID="B"/><SummaryGroup FieldID="C"/>
        <SummaryValue FieldID="Amount" Aggregate="Sum"/></Summary></ReportView>)"));
    auto processor = std::make_unique<TqmNormalReportProcessor>(def.take());
    processor->PrepareReport(rowsOf({"A", "B", "C", "Seq", "Amount"}, values));
    return processor;
}

// The groups break at each level in turn: C changes after the second row, B after the third and A
// after the fourth. B and C keep y and 2 across the last break, so an inner group ends there only
// if the change further out closes it.
const QList<QVariantList> FiveRows = {{"a", "x", "1", 10, money("1.10")},
                                      {"a", "x", "1", -20, money("-2.20")},
                                      {"a", "x", "2", 30, money("3.30")},
                                      {"a", "y", "2", 40, money("4.40")},
                                      {"b", "y", "2", 50, money("5.50")}};

// Gives the program's standard output, or an empty string when it cannot start or takes over 60
// seconds. The exit code is not looked at, so a caller notices a failure by missing the text it
// expects.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The report of threeGroups laid out on a screen sheet in a view of a size.
struct ThreeGroupsShown {
    explicit ThreeGroupsShown(const QSize& size)
    {
        Stuffer.StufferReport();
        View.resize(size);
        View.SetSheet(&Screen);
    }
    // The order of these members matters: Stuffer is built from the address of Screen and the
    // pointer in Processor, so both must come before it. View is last and so destroyed first,
    // while the sheet it was given still exists.
    std::unique_ptr<TqmNormalReportProcessor> Processor = threeGroups(FiveRows);
    TqmSheet Screen;
    TqmReportSheetStuffer Stuffer{&Screen, Processor.get()};
    TqmSheetView View;
};

// The loops run over the size of a, so b must be at least as large. Each unequal pixel adds 1.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

using ReportSheetTest = SettingFixture;

} // namespace

TEST(SheetColumnsTest, InsertAndDeleteMoveCellsSizesMergesAndFormulas)
{
    TqmSheet sheet;
    sheet.SetText(0, 0, QStringLiteral("a"));
    sheet.SetText(0, 2, QStringLiteral("c"));
    sheet.SetColumnWidth(2, 99);
    sheet.MergeCells({1, 1, 1, 3});
    sheet.CellAt(2, 3).Formula = QStringLiteral("SUM(A3:C3)+$C$1");

    // One column goes in before column 0, so what stood in column n is now in n + 1: the width 99
    // moves from 2 to 3, the merge from 1-3 to 2-4. The dollar signs do not hold $C$1 in place,
    // since they matter when a formula is copied, not when cells move.
    sheet.InsertColumns(0);
    EXPECT_EQ(sheet.Text(0, 1), QStringLiteral("a"));
    EXPECT_EQ(sheet.Text(0, 3), QStringLiteral("c"));
    EXPECT_EQ(sheet.ColumnWidth(3), 99);
    EXPECT_EQ(sheet.MergedRanges(), (QList<TqmCellRange>{{1, 2, 1, 4}}));
    EXPECT_EQ(sheet.Cell(2, 4)->Formula, QStringLiteral("SUM(B3:D3)+$D$1"));

    // Deleting the middle of a merge shrinks it; a reference to nothing but
    // deleted columns breaks.
    sheet.DeleteColumns(2, 2);
    // Columns 2 and 3, C and D in the formula, are gone. One cell is left of the merge over 2 to
    // 4, and a single cell is no merge, so the list is empty. The formula moved from column 4 to
    // 2.
    EXPECT_EQ(sheet.Text(0, 1), QStringLiteral("a"));
    EXPECT_EQ(sheet.Text(0, 2), QString());
    EXPECT_EQ(sheet.MergedRanges(), QList<TqmCellRange>{});
    EXPECT_EQ(sheet.Cell(2, 2)->Formula, QStringLiteral("SUM(B3:B3)+#REF!"));
    EXPECT_EQ(sheet.ColumnCount(), 3);
}

TEST_F(ReportSheetTest, ThreeGroupsGetTheirColoursAndNegativeNumbersTheirRed)
{
    auto processor = threeGroups(FiveRows);
    TqmSheet screen;
    TqmReportSheetStuffer stuffer(&screen, processor.get());
    stuffer.StufferReport();

    ASSERT_EQ(stuffer.StyleCount(), 9);
    EXPECT_EQ(stuffer.Style(5).FillColor, Color(19));
    EXPECT_EQ(stuffer.Style(6).FillColor, Color(18));
    EXPECT_EQ(stuffer.Style(7).FillColor, Color(34));
    EXPECT_EQ(stuffer.Style(8).FillColor, Color(44));
    EXPECT_EQ(stuffer.StyleCellStartIndex(), 5 + 2 + 2);

    // L = 2, T = 3, one head row: the data starts on row 4.
    const int L = 2, top = 4;
    // Data row r stands on sheet row top + r, and the view's fields run from column L, so L + 3 is
    // Seq and L + 4 is Amount.
    EXPECT_EQ(screen.Text(3, L), QStringLiteral("区域"));
    EXPECT_EQ(screen.Style(3, L).FillColor, Color(ScreenHead));
    EXPECT_EQ(screen.Style(3, L).FontColor, Color(White));
    // Row 1 of the data: Seq -20 and Amount -2.20 are both red on screen.
    EXPECT_EQ(screen.Text(top + 1, L + 3), QStringLiteral("-20"));
    EXPECT_EQ(screen.Style(top + 1, L + 3).FontColor, Color(Red));
    EXPECT_EQ(screen.Style(top + 1, L + 4).FontColor, Color(Red));
    EXPECT_EQ(screen.Style(top + 1, L + 4).HAlign, TqmHAlign::Right);
    // The first row's amount, 1.10, is positive; an invalid QColor means that no font colour is
    // set.
    EXPECT_EQ(screen.Style(top, L + 4).FontColor, QColor());
    EXPECT_EQ(screen.ColumnWidth(L), 90);
    EXPECT_EQ(screen.ColumnWidth(L + 4), 120);
    EXPECT_EQ(screen.Text(1, L), QStringLiteral("区域销售"));
    EXPECT_EQ(screen.Text(2, L), QStringLiteral("第1页/共1页"));
    // Nothing right of the frame column survives.
    EXPECT_EQ(screen.ColumnCount(), L + 5 + 1);

    // The subtotal row of the third level; the short page's last row (the
    // grand total) shows on white paper.
    const int rows = static_cast<int>(processor->ReportData()->Rows.size());
    // The first two data rows share a, x and 1, so their subtotal comes at index 2. The row
    // numbers below hold only for that order, hence the assert.
    ASSERT_TRUE(describe(*processor->ReportData()).at(2).startsWith(QStringLiteral("S2")));
    EXPECT_EQ(screen.Style(top + 2, L + 4).FillColor, Color(34));
    EXPECT_EQ(screen.Style(top + rows - 1, L + 4).FillColor, Color(White));

    TqmSheet print;
    TqmSheetPrintLink link;
    // The print stuffer is given the screen sheet too and takes the column widths from it, so the
    // screen has to be filled first.
    TqmReportSheetPrintStuffer printStuffer(&print, &screen, &link, processor.get());
    printStuffer.StoreName = QStringLiteral("老街小馆");
    printStuffer.StufferReport();
    // In print the integer is plain, the amount still red.
    EXPECT_EQ(print.Style(2, 3).FontColor, QColor());
    // The print sheet has its head on row 0 and its fields from column 0, so data row r is on row
    // r + 1. The amount -2.20 of data row 1 is thus on row 2, and the grand total, last of the
    // data rows, is on the row numbered rows.
    EXPECT_EQ(print.Style(2, 4).FontColor, Color(Red));
    EXPECT_EQ(print.Style(0, 0).FillColor, Color(White));
    EXPECT_EQ(print.Style(0, 0).FontColor, Color(Black));
    EXPECT_EQ(print.ColumnWidth(0), 90); // the screen's widths
    EXPECT_EQ(print.Style(rows, 4).FillColor, Color(GrandTotal));
    EXPECT_EQ(print.Style(rows, 4).Right.Style, TqmBorderStyle::Double);
    EXPECT_EQ(print.Style(rows, 0).Bottom.Style, TqmBorderStyle::Double);
    EXPECT_EQ(link.RepeatHeadRows, 1);
    EXPECT_EQ(link.Parts.HeaderCenter, QStringLiteral("区域销售"));
    // The time is the one SettingFixture fixes; with a running clock this text could not be
    // compared.
    EXPECT_EQ(link.Parts.FooterLeft,
              QStringLiteral("[Velmaro餐饮软件]\n打印时间:2026-02-11 09:30:00"));
    EXPECT_EQ(link.Parts.FooterCenter, QStringLiteral("老街小馆"));
    EXPECT_EQ(TqmSheetPrintLink::PageText(link.Parts.FooterRight, 2, 3),
              QStringLiteral("第2页 / 共 3页"));
    EXPECT_EQ(link.PageLayout.margins(QPageLayout::Millimeter).top(), 16);
}

// A column narrower than a text of its page widens to show it whole, on
// screen and in print ("结账后退款（代金券）" cut reads as another row); a
// column whose texts fit keeps the width its field gives.
TEST_F(ReportSheetTest, AColumnWidensToShowItsTextsWhole)
{
    ReportDefinition def({}, QStringLiteral("<From>From T</From>") +
                                 field("A", "收款方式", "String") +
                                 field("Amount", "金额", "Currency") +
                                 QStringLiteral(R"(<ReportView ID="V" Name="收入">
      <ViewField FieldID="A" Width="60"/><ViewField FieldID="Amount" Width="120"/>
      <Summary><SummaryValue FieldID="Amount" Aggregate="Sum"/></Summary></ReportView>)"));
    auto processor = std::make_unique<TqmNormalReportProcessor>(def.take());
    const QString longName = QStringLiteral("结账后退款（代金券）");
    processor->PrepareReport(
        rowsOf({"A", "Amount"}, {{"现金", money("115.00")}, {longName, money("-25.00")}}));
    TqmSheet screen;
    TqmReportSheetStuffer stuffer(&screen, processor.get());
    stuffer.StufferReport();
    const int L = 2;
    // The row is looked up by its text, so the test does not depend on how many rows stand above
    // it. If the text is nowhere, -1 remains and the assert stops the test before a style is read.
    int row = -1;
    for (int r = 0; r < screen.RowCount(); ++r)
        if (screen.Text(r, L) == longName)
            row = r;
    ASSERT_GE(row, 0);
    const double needed =
        TqmCellTextLayout(longName, screen.Style(row, L), 0).Width() + 2 * CellPaddingX;
    // The defined width is 60, so the name must really need more, or the next check would pass
    // without any widening.
    EXPECT_GT(needed, 60);
    EXPECT_GE(screen.ColumnWidth(L), needed);
    EXPECT_EQ(screen.ColumnWidth(L + 1), 120);

    TqmSheet print;
    TqmSheetPrintLink link;
    TqmReportSheetPrintStuffer printStuffer(&print, &screen, &link, processor.get());
    printStuffer.StufferReport();
    EXPECT_EQ(print.ColumnWidth(0), screen.ColumnWidth(L));
}

TEST_F(ReportSheetTest, AnEmptyReportShowsAFramedBlankPage)
{
    auto processor = threeGroups({});
    TqmSheet screen;
    TqmReportSheetStuffer stuffer(&screen, processor.get());
    stuffer.StufferReport();
    EXPECT_EQ(stuffer.ReportDataRowCount(), 0);
    EXPECT_EQ(stuffer.PageCount(), 0);
    EXPECT_EQ(screen.Text(1, 2), QStringLiteral("区域销售"));
    EXPECT_EQ(screen.Text(2, 2), QStringLiteral("第1页/共0页"));
    // Both ends are included, so the loop covers RowsPerPage + 1 rows. The side lines of the frame
    // belong to the columns next to the five fields, 1 and 7, not to the fields.
    const int L = 2, n = 5, first = 4, last = 4 + TqmReportSheetStuffer::RowsPerPage;
    for (int row = first; row <= last; ++row) {
        SCOPED_TRACE(row);
        for (int col = L; col < L + n; ++col) {
            EXPECT_EQ(screen.Text(row, col), QString());
            EXPECT_EQ(screen.Style(row, col).FillColor, Color(White));
        }
        EXPECT_EQ(screen.Style(row, L - 1).Left.Style, TqmBorderStyle::Thin);
        EXPECT_EQ(screen.Style(row, L - 1).Left.Color, Color(PageLine));
        EXPECT_EQ(screen.Style(row, L + n).Right.Style, TqmBorderStyle::Thin);
    }
    EXPECT_EQ(screen.Style(last, L).Bottom.Style, TqmBorderStyle::Thin);
    EXPECT_EQ(screen.Style(first, L).Bottom.Style, TqmBorderStyle::None);
    EXPECT_EQ(screen.RowHeight(last), 60);
}

TEST_F(ReportSheetTest, PrintedPagesRepeatTheHeadAndNumberThemselves)
{
    QList<QVariantList> values;
    // The integer division i / 40 puts the rows into three groups of 40, 区0 to 区2, already in
    // order.
    for (int i = 0; i < 120; ++i)
        values.append({QStringLiteral("区%1").arg(i / 40), "x", "1", i, money("1.00")});
    auto processor = threeGroups(values);
    TqmSheet screen, print;
    TqmReportSheetStuffer stuffer(&screen, processor.get());
    stuffer.StufferReport();
    TqmSheetPrintLink link;
    TqmReportSheetPrintStuffer printStuffer(&print, &screen, &link, processor.get());
    printStuffer.StufferReport();

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    TqmSheetPrinter sheetPrinter(print, link);
    // The expected count is worked out with the same printer that prints below, so the checks hold
    // however many rows fit on a page. The printer's output format is set before this for that
    // reason.
    const int pages = static_cast<int>(sheetPrinter.Paginate(printer).size());
    ASSERT_GT(pages, 1);
    EXPECT_EQ(sheetPrinter.Print(printer), QString());

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // The \b keeps a count such as 4 from matching 40.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(pages))))
        << info.toStdString();
    // The second page starts with the head again and names itself.
    const QString second =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
             QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The text is that of page 2 alone, since -f and -l both name it; the final - sends it to
    // standard output, where run reads it.
    EXPECT_TRUE(second.contains(QStringLiteral("区域"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("第2页 / 共 %1页").arg(pages)))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("区域销售")));
}

TEST_F(ReportSheetTest, OnlyTheReportColumnsAreLettered)
{
    // The painter takes the first lettered column and the number of columns: 2 and 3 letter the
    // columns 2, 3 and 4, and those on either side get an empty string.
    TqmReportPainter painter(2, 3);
    EXPECT_EQ(painter.Letter(1), QString());
    EXPECT_EQ(painter.Letter(2), QStringLiteral("A"));
    EXPECT_EQ(painter.Letter(4), QStringLiteral("C"));
    EXPECT_EQ(painter.Letter(5), QString());

    ThreeGroupsShown shown(QSize(800, 600));
    TqmSheetView& view = shown.View;
    view.SetHeadingPainter(std::make_unique<TqmReportPainter>(2, 5));
    view.SetCellLimits(shown.Stuffer.BodyTopOffset() + 1 + TqmReportSheetStuffer::RowsPerPage + 10,
                       shown.Stuffer.ReportColoumCount() + 5);
    view.show();
    // The click below is aimed with CellRect, so the window has to be up before the cell's place
    // is asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A click on a data cell makes it current.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CellRect(4, 3).center());
    EXPECT_EQ(view.CurrentRow(), 4);
    EXPECT_EQ(view.CurrentCol(), 3);
}

TEST_F(ReportSheetTest, APaintOfPartOfTheViewShowsWhatTheWholePaintShowsThere)
{
    // The groups' merged columns, their coloured subtotal rows and the
    // framed page: painted whole, and painted again a band of rows at a time
    // as scrolling and a part uncovered paint them, cut anywhere in a row.
    ThreeGroupsShown shown(QSize(700, 400));
    TqmSheetView& view = shown.View;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* viewport = view.viewport();
    const QSize size = viewport->size();
    QImage whole(size, QImage::Format_RGB32);
    // Magenta marks what is not painted: a pixel that only the partial paint misses keeps it and
    // counts as a difference.
    whole.fill(Qt::magenta);
    viewport->render(&whole);
    for (int top : {0, 7, 31, 58, 95, 140}) {
        for (int height : {3, 19, 45}) {
            const QRect band(0, top, size.width(), height);
            QImage part(size, QImage::Format_RGB32);
            part.fill(Qt::magenta);
            // The offset is where render puts the top left corner of the region. With the band's
            // own corner there, each pixel lies in part where it lies in whole; without it the
            // band would land at the top of the image.
            viewport->render(&part, band.topLeft(), QRegion(band));
            // Only the band is compared, since the rest of part is still magenta. It is cut to the
            // viewport so that copy does not reach past the image; the lowest band ends at 140 +
            // 45 = 185.
            const QRect inside = band.intersected(QRect(QPoint(), size));
            EXPECT_EQ(differingPixels(part.copy(inside), whole.copy(inside)), 0)
                << "rows from " << top << ", " << height << " high";
        }
    }
}
