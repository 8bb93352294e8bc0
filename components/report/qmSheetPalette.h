#pragma once
// The 56 colours report sheets are painted with, by index, as spreadsheet
// programs number them (0 black, 1 white, 2 red, ...), and the colours the
// report windows use by that index.
#include <QColor>

namespace qmSheetPalette {

constexpr int Count = 56;
// The colour of an index; black outside the palette.
QColor Color(int index);
// The colour of a workbook's colour index (0 to 63: eight basic colours,
// then the palette); black outside.
constexpr int IndexedCount = 64;
QColor IndexedColor(int index);

// The roles the report sheets give palette entries.
constexpr int Black = 0;
constexpr int White = 1;
constexpr int Red = 2;
// The thin outline of a sheet dressed as a page, and the background around it.
constexpr int PageLine = 22;
constexpr int PageBackground = 23;
// Column heads on screen; the grand total row.
constexpr int ScreenHead = 40;
constexpr int GrandTotal = 44;
// Subtotal rows by group level, repeating after ten levels.
constexpr int GroupColors[10] = {19, 18, 34, 35, 27, 12, 36, 5, 21, 37};

} // namespace qmSheetPalette
