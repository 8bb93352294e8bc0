/*
 * Stores a sheet sparsely: cells sit in a map keyed by row and column, line settings in two maps
 * keyed by index, and merges in a list. Reading an absent entry falls back to the sheet's
 * defaults, while the setters create it first. Inserting and deleting rows or columns share one
 * pair of routines, which move cells, line settings, formulas and merges together so that they
 * stay aligned. Extent and equality go by content, so a cell created but left at its defaults
 * makes no difference.
 */
#include "qmSheet.h"

#include "qmSheetFormula.h"

#include <algorithm>
#include <set>

namespace {

using CellKey = std::pair<int, int>;

// Moves the entries of a row-keyed map at or after `from` by `delta`, dropping
// those in [from, from - delta) when rows are deleted (delta < 0).
template <class Map, class KeyOf, class MakeKey>
void shiftRows(Map& map, int from, int delta, KeyOf rowOf, MakeKey withRow)
{
    // Map keys cannot be changed in place, so the entries move into a new map. Pointers and
    // references to the old entries are invalid afterwards.
    Map shifted;
    for (auto& [key, value] : map) {
        const int row = rowOf(key);
        if (row < from) {
            shifted.emplace(key, std::move(value));
        } else if (delta < 0 && row < from - delta) {
            continue;
        } else {
            // With from 5 and delta -2, rows 5 and 6 are dropped and row 7 becomes 5. The gap is
            // as wide as the shift, so no moved key meets a kept one.
            shifted.emplace(withRow(key, row + delta), std::move(value));
        }
    }
    map.swap(shifted);
}

} // namespace

const TqmSheetCell* TqmSheet::Cell(int row, int col) const
{
    auto it = m_cells.find({row, col});
    return it == m_cells.end() ? nullptr : &it->second;
}

TqmSheetCell& TqmSheet::CellAt(int row, int col)
{
    // A new cell copies DefaultStyle as it is now; changing DefaultStyle later does not restyle
    // it.
    auto it = m_cells.find({row, col});
    if (it == m_cells.end()) {
        TqmSheetCell cell;
        cell.Style = DefaultStyle;
        it = m_cells.emplace(CellKey{row, col}, std::move(cell)).first;
    }
    return it->second;
}

QString TqmSheet::Text(int row, int col) const
{
    const TqmSheetCell* cell = Cell(row, col);
    return cell ? cell->Text : QString();
}

void TqmSheet::SetText(int row, int col, const QString& text)
{
    // Plain text replaces a formula and resets the kind, but the cell keeps its style.
    TqmSheetCell& cell = CellAt(row, col);
    cell.Text = text;
    cell.Formula.clear();
    cell.Kind = TqmCellKind::Text;
}

TqmCellStyle TqmSheet::Style(int row, int col) const
{
    const TqmSheetCell* cell = Cell(row, col);
    return cell ? cell->Style : DefaultStyle;
}

void TqmSheet::SetStyle(int row, int col, const TqmCellStyle& style)
{
    CellAt(row, col).Style = style;
}

void TqmSheet::SetWrapText(int row, int col, bool wrap)
{
    CellAt(row, col).Style.WrapText = wrap;
}

void TqmSheet::RemoveCell(int row, int col)
{
    m_cells.erase({row, col});
}

int TqmSheet::RowHeight(int row) const
{
    auto it = m_rows.find(row);
    // A negative Size means that the row has no height of its own; 0 is a real height.
    return it == m_rows.end() || it->second.Size < 0 ? DefaultRowHeight : it->second.Size;
}

void TqmSheet::SetRowHeight(int row, int height)
{
    // Clamped because a negative value would read as unset: -5 is stored as 0, and HasRowHeight
    // then returns true.
    m_rows[row].Size = qMax(0, height);
}

bool TqmSheet::HasRowHeight(int row) const
{
    auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.Size >= 0;
}

bool TqmSheet::IsRowHidden(int row) const
{
    auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.Hidden;
}

void TqmSheet::SetRowHidden(int row, bool hidden)
{
    // Hiding leaves Size alone, so the row has its old height when shown again.
    m_rows[row].Hidden = hidden;
}

int TqmSheet::ColumnWidth(int col) const
{
    auto it = m_columns.find(col);
    return it == m_columns.end() || it->second.Size < 0 ? DefaultColumnWidth : it->second.Size;
}

void TqmSheet::SetColumnWidth(int col, int width)
{
    m_columns[col].Size = qMax(0, width);
}

bool TqmSheet::HasColumnWidth(int col) const
{
    auto it = m_columns.find(col);
    return it != m_columns.end() && it->second.Size >= 0;
}

bool TqmSheet::IsColumnHidden(int col) const
{
    auto it = m_columns.find(col);
    return it != m_columns.end() && it->second.Hidden;
}

void TqmSheet::SetColumnHidden(int col, bool hidden)
{
    m_columns[col].Hidden = hidden;
}

void TqmSheet::InsertRows(int row, int count)
{
    insertLines(true, row, count);
}

void TqmSheet::DeleteRows(int row, int count)
{
    deleteLines(true, row, count);
}

void TqmSheet::InsertColumns(int col, int count)
{
    insertLines(false, col, count);
}

void TqmSheet::DeleteColumns(int col, int count)
{
    deleteLines(false, col, count);
}

namespace {

// The coordinate of a cell key or range along rows or columns.
int& lineOf(CellKey& key, bool rows)
{
    return rows ? key.first : key.second;
}

int& firstOf(TqmCellRange& range, bool rows)
{
    return rows ? range.Top : range.Left;
}

int& lastOf(TqmCellRange& range, bool rows)
{
    return rows ? range.Bottom : range.Right;
}

} // namespace

void TqmSheet::insertLines(bool rows, int at, int count)
{
    if (count <= 0 || at < 0)
        return;
    shiftRows(
        m_cells, at, count, [rows](CellKey k) { return lineOf(k, rows); },
        [rows](CellKey k, int line) {
            lineOf(k, rows) = line;
            return k;
        });
    // Both maps have the same type, so the conditional yields the member itself and shiftRows
    // changes it rather than a copy.
    shiftRows(
        rows ? m_rows : m_columns, at, count, [](int k) { return k; },
        [](int, int r) { return r; });
    // Formulas keep pointing at the cells they pointed at.
    for (auto& entry : m_cells)
        if (!entry.second.Formula.isEmpty())
            entry.second.Formula =
                rows ? TqmSheetFormula::InsertRows(entry.second.Formula, at, count)
                     : TqmSheetFormula::InsertColumns(entry.second.Formula, at, count);
    for (TqmCellRange& range : m_merges) {
        // For a merge of rows 2 to 4 and two new rows: inserting at 2 moves it to 4 to 6, at 3
        // widens it to 2 to 6, and at 5 leaves it alone.
        if (firstOf(range, rows) >= at) {
            firstOf(range, rows) += count;
            lastOf(range, rows) += count;
        } else if (lastOf(range, rows) >= at) {
            lastOf(range, rows) += count;
        }
    }
}

void TqmSheet::deleteLines(bool rows, int at, int count)
{
    if (count <= 0 || at < 0)
        return;
    shiftRows(
        m_cells, at, -count, [rows](CellKey k) { return lineOf(k, rows); },
        [rows](CellKey k, int line) {
            lineOf(k, rows) = line;
            return k;
        });
    shiftRows(
        rows ? m_rows : m_columns, at, -count, [](int k) { return k; },
        [](int, int r) { return r; });
    // Runs after the shift, so only formulas in surviving cells are rewritten.
    for (auto& entry : m_cells)
        if (!entry.second.Formula.isEmpty())
            entry.second.Formula =
                rows ? TqmSheetFormula::DeleteRows(entry.second.Formula, at, count)
                     : TqmSheetFormula::DeleteColumns(entry.second.Formula, at, count);
    const int last = at + count - 1;
    QList<TqmCellRange> kept;
    for (TqmCellRange range : m_merges) {
        int& first = firstOf(range, rows);
        int& end = lastOf(range, rows);
        // Lines of the range that survive, then moved past the deleted ones.
        const int before = qMax(0, qMin(end, at - 1) - first + 1);
        // Both counts must be taken before first is changed below. Merge 3 to 8 with rows 5 and 6
        // deleted: before is 2 (rows 3, 4) and after is 2 (rows 7, 8), giving 3 to 6.
        const int after = qMax(0, end - qMax(first, last + 1) + 1);
        if (before + after == 0)
            continue;
        // A merge starting inside the deleted block now starts at its first surviving line, moved
        // up. Merge 3 to 8 with rows 2 to 4 deleted: max(3, 5) - 3 = 2, and four surviving rows
        // give 2 to 5.
        first = first < at ? first : qMax(first, last + 1) - count;
        end = first + before + after - 1;
        // A merge shrunk to one cell no longer joins anything and is dropped.
        if (!range.IsSingleCell())
            kept.append(range);
    }
    m_merges = kept;
}

void TqmSheet::MergeCells(const TqmCellRange& range)
{
    // Older merges that overlap the new range are removed first, so two merges do not claim one
    // cell. A single-cell range therefore only unmerges.
    UnmergeCells(range);
    if (!range.IsSingleCell())
        m_merges.append(range);
}

void TqmSheet::UnmergeCells(const TqmCellRange& range)
{
    // A merge that is only partly covered goes as a whole; it is not trimmed.
    m_merges.removeIf([&](const TqmCellRange& r) { return r.Intersects(range); });
}

const TqmCellRange* TqmSheet::MergedRangeAt(int row, int col) const
{
    // The result points into the merge list, so use it before the merges change.
    for (const TqmCellRange& range : m_merges)
        if (range.Contains(row, col))
            return &range;
    return nullptr;
}

QList<int> TqmSheet::RowsWithSettings() const
{
    QList<int> rows;
    // The map is ordered, so the indexes come out ascending. Entries with neither a size nor the
    // hidden flag are skipped.
    for (const auto& entry : m_rows)
        if (entry.second.Size >= 0 || entry.second.Hidden)
            rows.append(entry.first);
    return rows;
}

QList<int> TqmSheet::ColumnsWithSettings() const
{
    QList<int> columns;
    for (const auto& entry : m_columns)
        if (entry.second.Size >= 0 || entry.second.Hidden)
            columns.append(entry.first);
    return columns;
}

int TqmSheet::RowCount() const
{
    // The count is the last used index plus one: text in row 9 alone gives 10, and an empty sheet
    // gives 0. Merges count even over empty cells; row heights and hidden flags do not.
    int count = 0;
    for (const auto& entry : m_cells)
        if (!cellIsDefault(entry.second))
            count = qMax(count, entry.first.first + 1);
    for (const TqmCellRange& range : m_merges)
        count = qMax(count, range.Bottom + 1);
    return count;
}

int TqmSheet::ColumnCount() const
{
    int count = 0;
    for (const auto& entry : m_cells)
        if (!cellIsDefault(entry.second))
            count = qMax(count, entry.first.second + 1);
    for (const TqmCellRange& range : m_merges)
        count = qMax(count, range.Right + 1);
    return count;
}

void TqmSheet::Clear()
{
    // The name, default style and default sizes stay as they are.
    m_cells.clear();
    m_rows.clear();
    m_columns.clear();
    m_merges.clear();
}

bool TqmSheet::cellIsDefault(const TqmSheetCell& cell) const
{
    // Compared with the current DefaultStyle, so after that changes, an empty cell made earlier
    // counts as used.
    return cell.Text.isEmpty() && cell.Formula.isEmpty() && cell.Kind == TqmCellKind::Text &&
           cell.Style == DefaultStyle;
}

bool TqmSheet::operator==(const TqmSheet& other) const
{
    // The defaults must match first, because the cell check below tests cells of either sheet
    // against this sheet's DefaultStyle.
    if (Name != other.Name || !(DefaultStyle == other.DefaultStyle) ||
        DefaultRowHeight != other.DefaultRowHeight ||
        DefaultColumnWidth != other.DefaultColumnWidth)
        return false;

    std::set<CellKey> keys;
    for (const auto& entry : m_cells)
        keys.insert(entry.first);
    for (const auto& entry : other.m_cells)
        keys.insert(entry.first);
    for (const CellKey& key : keys) {
        const TqmSheetCell* a = Cell(key.first, key.second);
        const TqmSheetCell* b = other.Cell(key.first, key.second);
        // The key came from one of the two maps, so at least one pointer is set. A cell present on
        // one side only is a difference unless it is still at its defaults.
        if (a && b) {
            if (!(*a == *b))
                return false;
        } else if (!cellIsDefault(a ? *a : *b)) {
            return false;
        }
    }

    // A line without an entry is compared as a default Line, so an entry that sets nothing equals
    // a missing one.
    auto sameLines = [](const std::map<int, Line>& x, const std::map<int, Line>& y) {
        std::set<int> lines;
        for (const auto& entry : x)
            lines.insert(entry.first);
        for (const auto& entry : y)
            lines.insert(entry.first);
        for (int line : lines) {
            auto ix = x.find(line);
            auto iy = y.find(line);
            const Line lx = ix == x.end() ? Line{} : ix->second;
            const Line ly = iy == y.end() ? Line{} : iy->second;
            if (!(lx == ly))
                return false;
        }
        return true;
    };
    if (!sameLines(m_rows, other.m_rows) || !sameLines(m_columns, other.m_columns))
        return false;

    // The list order depends on the order of merging, so sorted copies are compared.
    auto sortedRanges = [](QList<TqmCellRange> ranges) {
        std::sort(ranges.begin(), ranges.end(), [](const TqmCellRange& a, const TqmCellRange& b) {
            return std::tie(a.Top, a.Left, a.Bottom, a.Right) <
                   std::tie(b.Top, b.Left, b.Bottom, b.Right);
        });
        return ranges;
    };
    return sortedRanges(m_merges) == sortedRanges(other.m_merges);
}
