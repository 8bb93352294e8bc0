#pragma once
// TqmSheet: one worksheet of a spreadsheet template as the report filler,
// the .xlsx files and the painter see it: cell texts with their styles,
// merged ranges, column widths, row heights and hidden rows.
//
// Rows and columns count from 0. Sizes are pixels at 96 dots per inch, the
// unit the templates were laid out in (a row of 15 points is 20 pixels).
#include <QColor>
#include <QList>
#include <QString>
#include <map>
#include <utility>

enum class TqmHAlign { General, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed };
enum class TqmVAlign { Top, Center, Bottom, Justify, Distributed };
enum class TqmBorderStyle {
    None,
    Thin,
    Medium,
    Dashed,
    Dotted,
    Thick,
    Double,
    Hair,
    MediumDashed,
    DashDot,
    MediumDashDot,
    DashDotDot,
    MediumDashDotDot,
    SlantDashDot
};

struct TqmCellBorder {
    TqmBorderStyle Style = TqmBorderStyle::None;
    QColor Color; // invalid: the automatic colour (black)

    // Without a line the colour does not count.
    bool operator==(const TqmCellBorder& o) const
    {
        return Style == o.Style && (Style == TqmBorderStyle::None || Color == o.Color);
    }
};

struct TqmCellStyle {
    QString FontName = QStringLiteral("宋体");
    double FontSize = 11; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor FontColor; // invalid: automatic (black)

    TqmHAlign HAlign = TqmHAlign::General;
    TqmVAlign VAlign = TqmVAlign::Bottom;
    bool WrapText = false;

    QColor FillColor; // invalid: no fill
    TqmCellBorder Left, Top, Right, Bottom;

    // Kept so a written file formats numbers as its template did; the painter
    // shows the text as it stands.
    QString NumberFormat;

    bool operator==(const TqmCellStyle&) const = default;
};

// The number format that hides a cell's content on screen and on paper.
inline constexpr QLatin1StringView HiddenCellFormat(";;;");

enum class TqmCellKind { Text, Number, Boolean, Error };

struct TqmSheetCell {
    QString Text;
    // A formula cell keeps its formula and no value: a value computed before
    // the template was filled would be wrong after it.
    QString Formula;
    TqmCellKind Kind = TqmCellKind::Text;
    TqmCellStyle Style;

    bool operator==(const TqmSheetCell&) const = default;
};

// A rectangle of cells, both corners included.
struct TqmCellRange {
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;

    bool Contains(int row, int col) const
    {
        return row >= Top && row <= Bottom && col >= Left && col <= Right;
    }
    bool Intersects(const TqmCellRange& o) const
    {
        return Top <= o.Bottom && o.Top <= Bottom && Left <= o.Right && o.Left <= Right;
    }
    bool IsSingleCell() const { return Top == Bottom && Left == Right; }
    bool operator==(const TqmCellRange&) const = default;
};

// How a spreadsheet program shows the sheet on screen. Kept with the sheet
// in its file; it changes nothing of what is printed, so two sheets that
// differ only in it are equal.
struct TqmSheetViewSettings {
    bool ShowGridLines = true;
    bool ShowHeadings = true; // the row and column headings
    bool ShowFormulas = false;
    bool operator==(const TqmSheetViewSettings&) const = default;
};

class TqmSheet {
public:
    QString Name = QStringLiteral("Sheet1");
    TqmSheetViewSettings View;

    // The style of every cell that has none of its own.
    TqmCellStyle DefaultStyle;
    int DefaultRowHeight = 20;
    int DefaultColumnWidth = 64;

    // ---- cells
    // The cell, or nothing when the sheet holds none at that place.
    const TqmSheetCell* Cell(int row, int col) const;
    // The cell, created with the default style when absent.
    TqmSheetCell& CellAt(int row, int col);
    QString Text(int row, int col) const;
    // Sets a text value; any formula of the cell is dropped.
    void SetText(int row, int col, const QString& text);
    TqmCellStyle Style(int row, int col) const;
    void SetStyle(int row, int col, const TqmCellStyle& style);
    void SetWrapText(int row, int col, bool wrap);
    void RemoveCell(int row, int col);
    // Every cell in row order, then column order.
    const std::map<std::pair<int, int>, TqmSheetCell>& Cells() const { return m_cells; }

    // ---- rows and columns
    int RowHeight(int row) const;
    void SetRowHeight(int row, int height);
    // True when the row has a height of its own rather than the default.
    bool HasRowHeight(int row) const;
    bool IsRowHidden(int row) const;
    void SetRowHidden(int row, bool hidden);
    int ColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);
    bool HasColumnWidth(int col) const;
    bool IsColumnHidden(int col) const;
    void SetColumnHidden(int col, bool hidden);

    // Inserts count empty rows before row; everything from row down moves
    // down, merged ranges and formula ranges that span the place grow.
    void InsertRows(int row, int count = 1);
    // Deletes count rows from row on; everything below moves up, merged
    // ranges inside them go, ranges that span them shrink; formulas follow
    // the cells they name.
    void DeleteRows(int row, int count = 1);
    // The same for columns.
    void InsertColumns(int col, int count = 1);
    void DeleteColumns(int col, int count = 1);

    // ---- merged ranges
    // Merges the range; merged ranges it overlaps are dropped first. A single
    // cell is no merge.
    void MergeCells(const TqmCellRange& range);
    void UnmergeCells(const TqmCellRange& range);
    const QList<TqmCellRange>& MergedRanges() const { return m_merges; }
    // The merged range that holds the cell, or nothing.
    const TqmCellRange* MergedRangeAt(int row, int col) const;

    // Rows and columns that have a size of their own or are hidden, in order.
    QList<int> RowsWithSettings() const;
    QList<int> ColumnsWithSettings() const;

    // The number of rows and columns in use: up to the last cell that shows
    // something (a text, a formula or a style of its own) or merged range.
    int RowCount() const;
    int ColumnCount() const;

    void Clear();

    // Equal when every cell, size and range is equal; an absent cell equals
    // an empty text cell of the default style.
    bool operator==(const TqmSheet& other) const;

private:
    struct Line {
        int Size = -1; // -1: the default
        bool Hidden = false;
        bool operator==(const Line&) const = default;
    };
    bool cellIsDefault(const TqmSheetCell& cell) const;
    void insertLines(bool rows, int at, int count);
    void deleteLines(bool rows, int at, int count);

    std::map<std::pair<int, int>, TqmSheetCell> m_cells;
    std::map<int, Line> m_rows;
    std::map<int, Line> m_columns;
    QList<TqmCellRange> m_merges;
};
