/*
 * Both lookups read one fixed table: a palette index is shifted past the basic colours, then
 * resolved as a workbook index.
 */
#include "qmSheetPalette.h"

namespace qmSheetPalette {

namespace {

// A workbook's colour indexes 0 to 63: the eight basic colours, then the
// default palette of 56 (indexes 8 to 63).
const QRgb Indexed[IndexedCount] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// 64 - 56 = 8, the first entry after the basic colours.
constexpr int PaletteStart = IndexedCount - Count;

} // namespace

QColor IndexedColor(int index)
{
    if (index < 0 || index >= IndexedCount)
        return QColor(Qt::black);
    // The entries carry no alpha bits; fromRgb ignores alpha and gives an opaque colour.
    return QColor::fromRgb(Indexed[index]);
}

QColor Color(int index)
{
    // Checked before the shift, since -1 would otherwise become the valid index 7 and give
    // 0x00FFFF.
    if (index < 0 || index >= Count)
        return QColor(Qt::black);
    // Index 22 reads entry 30, 0x0066CC.
    return IndexedColor(PaletteStart + index);
}

} // namespace qmSheetPalette
