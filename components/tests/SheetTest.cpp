#include "SheetPrinters.h"
#include "qmSheet.h"
#include "qmSheetLayout.h"

#include <gtest/gtest.h>

namespace {

// Column 0 holds the row's own number as text; rows 2 and 5 have heights,
// row 4 is hidden; three merged ranges around rows 3 to 5.
TqmSheet numberedSheet()
{
    TqmSheet sheet;
    for (int r = 0; r < 8; ++r)
        sheet.SetText(r, 0, QString::number(r));
    sheet.SetRowHeight(2, 30);
    sheet.SetRowHeight(5, 40);
    sheet.SetRowHidden(4, true);
    sheet.MergeCells({1, 1, 1, 3}); // above
    sheet.MergeCells({3, 1, 5, 1}); // across rows 3-5
    sheet.MergeCells({6, 1, 7, 2}); // below
    return sheet;
}

} // namespace

TEST(SheetTest, InsertingRowsMovesWhatIsBelow)
{
    TqmSheet sheet = numberedSheet();
    sheet.InsertRows(4, 2);
    EXPECT_EQ(sheet.Text(3, 0), QStringLiteral("3"));
    EXPECT_EQ(sheet.Text(4, 0), QString());
    EXPECT_EQ(sheet.Text(6, 0), QStringLiteral("4"));
    EXPECT_EQ(sheet.Text(9, 0), QStringLiteral("7"));
    EXPECT_EQ(sheet.RowHeight(2), 30);
    EXPECT_EQ(sheet.RowHeight(7), 40);
    EXPECT_FALSE(sheet.HasRowHeight(5));
    EXPECT_TRUE(sheet.IsRowHidden(6));
    EXPECT_FALSE(sheet.IsRowHidden(4));
    const QList<TqmCellRange> expected = {{1, 1, 1, 3}, {3, 1, 7, 1}, {8, 1, 9, 2}};
    EXPECT_EQ(sheet.MergedRanges(), expected);
}

TEST(SheetTest, DeletingRowsMovesUpAndShrinksRanges)
{
    TqmSheet sheet = numberedSheet();
    sheet.DeleteRows(4, 2); // rows 4 and 5 go
    EXPECT_EQ(sheet.Text(3, 0), QStringLiteral("3"));
    EXPECT_EQ(sheet.Text(4, 0), QStringLiteral("6"));
    EXPECT_EQ(sheet.Text(5, 0), QStringLiteral("7"));
    EXPECT_EQ(sheet.RowCount(), 6);
    EXPECT_FALSE(sheet.IsRowHidden(4));
    EXPECT_FALSE(sheet.HasRowHeight(5));
    // 3-5 keeps only row 3 and is no merge any more; 6-7 moves to 4-5.
    const QList<TqmCellRange> expected = {{1, 1, 1, 3}, {4, 1, 5, 2}};
    EXPECT_EQ(sheet.MergedRanges(), expected);

    TqmSheet whole = numberedSheet();
    whole.DeleteRows(2, 5); // rows 2-6: the range 3-5 goes, 6-7 keeps row 7
    const QList<TqmCellRange> rest = {{1, 1, 1, 3}, {2, 1, 2, 2}};
    EXPECT_EQ(whole.MergedRanges(), rest);
    EXPECT_EQ(whole.Text(2, 0), QStringLiteral("7"));
}

TEST(SheetTest, MergingDropsOverlappedRanges)
{
    TqmSheet sheet;
    sheet.MergeCells({0, 0, 0, 2});
    sheet.MergeCells({2, 0, 3, 0});
    sheet.MergeCells({0, 1, 2, 1});
    const QList<TqmCellRange> expected = {{2, 0, 3, 0}, {0, 1, 2, 1}};
    EXPECT_EQ(sheet.MergedRanges(), expected);
    sheet.MergeCells({5, 5, 5, 5});
    EXPECT_EQ(sheet.MergedRanges(), expected);
    EXPECT_NE(sheet.MergedRangeAt(1, 1), nullptr);
    EXPECT_EQ(sheet.MergedRangeAt(1, 0), nullptr);
}

TEST(SheetTest, AbsentCellsEqualEmptyDefaultCells)
{
    TqmSheet a;
    TqmSheet b;
    b.CellAt(3, 3);
    EXPECT_TRUE(a == b);
    b.SetWrapText(3, 3, true);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(b.RowCount(), 4);
    EXPECT_EQ(a.RowCount(), 0);
}

TEST(SheetTest, FittedHeightGrowsWithWrappedLines)
{
    TqmSheet sheet;
    sheet.SetColumnWidth(0, 60);
    const int empty = FitRowHeight(sheet, 0);
    EXPECT_GT(empty, 10);

    sheet.SetText(1, 0, QStringLiteral("短"));
    EXPECT_EQ(FitRowHeight(sheet, 1), empty);

    const QString longText = QStringLiteral("水煮鱼片配时令蔬菜和特制酱料");
    sheet.SetText(2, 0, longText);
    EXPECT_EQ(FitRowHeight(sheet, 2), empty) << "without wrapping the text stays on one line";
    sheet.SetWrapText(2, 0, true);
    const int wrapped = FitRowHeight(sheet, 2);
    EXPECT_GE(wrapped, 3 * (empty - 2 * CellPaddingY));

    // Merged wider, the same text needs fewer lines.
    sheet.MergeCells({2, 0, 2, 2});
    EXPECT_LT(FitRowHeight(sheet, 2), wrapped);

    // A range over several rows does not stretch its first row.
    sheet.SetText(4, 0, longText);
    sheet.SetWrapText(4, 0, true);
    sheet.MergeCells({4, 0, 6, 0});
    EXPECT_EQ(FitRowHeight(sheet, 4), empty);

    // A hidden row keeps its height.
    sheet.SetRowHidden(2, true);
    sheet.SetRowHeight(2, 0);
    AutoFitRowHeight(sheet, 2);
    EXPECT_EQ(sheet.RowHeight(2), 0);
}

// A dish's note in brackets breaks only at its separators, whatever the
// width of the column: before its "(" or after a "/", never inside a label
// or between a label and its figure. Every line but the last fits the width,
// and the lines together are the text.
TEST(SheetTest, ANoteInBracketsWrapsAtItsSeparators)
{
    const QString text = QStringLiteral("夫妻肺片/28.00(消:0/赠:1/退:1/结退:1)");
    const int open = text.indexOf(QLatin1Char('('));
    TqmCellStyle style;
    style.WrapText = true;
    const double whole = TqmCellTextLayout(text, TqmCellStyle(), 0).Width();
    int broken = 0;
    for (double width = whole / 3; width < whole + 10; width += 1) {
        TqmCellTextLayout layout(text, style, width);
        QTextLayout& lines = layout.Layout();
        QString joined;
        for (int i = 0; i < lines.lineCount(); ++i) {
            const QTextLine line = lines.lineAt(i);
            joined += text.mid(line.textStart(), line.textLength());
            const int end = line.textStart() + line.textLength();
            if (i + 1 == lines.lineCount())
                continue;
            ++broken;
            EXPECT_LE(line.naturalTextWidth(), width + 0.5) << width;
            if (end > open) {
                EXPECT_EQ(text.at(end - 1), QLatin1Char('/'))
                    << "width " << width << ": " << text.left(end).toStdString() << " | "
                    << text.mid(end).toStdString();
            }
        }
        EXPECT_EQ(joined, text) << width;
    }
    EXPECT_GT(broken, 0);
}
