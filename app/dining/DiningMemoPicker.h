#pragma once
// The ready-made reasons and notes of the front desk: a return, a discount, a
// reprint or a hung-up bill asks for a short text, offers the texts of its
// kind used before and remembers a new wording once it is confirmed. Every
// window that asks for such a text lists and remembers through here, so they
// all offer and store the same way.
#include "qmDataSet.h"

#include <QString>
#include <functional>

class QKeyEvent;
class QLineEdit;
class TGridItemView;
class TqmGridView;

class TDiningMemoPicker {
public:
    // The memos of the type, in the book's order.
    static TqmDataSetPtr Memos(const QString& memoType);
    // The memos of the type whose text or pinyin initials hold what the user
    // typed (letter case ignored; "%", "_" and quotes find themselves); all
    // of them for an empty text.
    static TqmDataSetPtr Search(const QString& memoType, const QString& typed);
    // The keys of a search box over its tiles: Up and Down move the
    // selection a row, Left at the start and Right at the end of the text
    // one tile; Enter, when there are tiles and a text or a selection,
    // selects the first tile when none is and hands the selected one to
    // take. True when the key was handled.
    static bool TileSearchKey(const QKeyEvent& key, const QLineEdit& search, TqmGridView& tiles,
                              const std::function<void(TGridItemView*)>& take);
    // Replaces the grid's tiles with one per memo: the memo's key and text.
    static void FillTiles(TqmGridView* grid, TqmDataSet& memos);
    // After the user confirmed the text: stores it as a memo of the type
    // (its pinyin initials as short code, no order) unless the type holds it
    // already. A text of blanks alone is no reason and is never stored.
    // True when a row was added. Book errors reach the caller; nothing is
    // stored then.
    static bool Remember(const QString& text, const QString& memoType);
};
