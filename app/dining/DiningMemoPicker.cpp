/*
 * Lists, searches and stores memo texts by type for the windows that ask for one. Memos or Search
 * reads the rows, FillTiles shows them, TileSearchKey steers the choice from the search box, and
 * Remember stores a new wording. The class keeps no state, so the caller holds the grid and the
 * type.
 */
#include "DiningMemoPicker.h"

#include "qmDiningService.h"
#include "qmGridView.h"
#include "qmPinyin.h"
#include "qmSession.h"

#include <QKeyEvent>
#include <QLineEdit>

TqmDataSetPtr TDiningMemoPicker::Memos(const QString& memoType)
{
    return TDiningService::getDiningMemoByType(memoType);
}

TqmDataSetPtr TDiningMemoPicker::Search(const QString& memoType, const QString& typed)
{
    // The service takes the two strings in the opposite order; the compiler would not notice a
    // swap.
    return TDiningService::SearchDiningMemoByType(typed, memoType);
}

bool TDiningMemoPicker::TileSearchKey(const QKeyEvent& key, const QLineEdit& search,
                                      TqmGridView& tiles,
                                      const std::function<void(TGridItemView*)>& take)
{
    const int count = tiles.ItemCount();
    const int selected = tiles.SelectItemIndex();
    switch (key.key()) {
    case Qt::Key_Up:
        tiles.MoveSelectRow(-1);
        return true;
    case Qt::Key_Down:
        tiles.MoveSelectRow(1);
        return true;
    case Qt::Key_Left:
        // Unhandled, the key goes back to the caller, so the cursor can still move within the
        // text.
        if (search.cursorPosition() != 0 || selected <= 0)
            return false;
        tiles.SetSelectItemIndex(selected - 1);
        return true;
    case Qt::Key_Right:
        // With no selection the index is -1, so Right goes to tile 0; on the last of 5 tiles, 4 +
        // 1 is not below 5 and nothing moves.
        if (search.cursorPosition() != search.text().size() || selected + 1 >= count)
            return false;
        tiles.SetSelectItemIndex(selected + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter counts as handled even when there is nothing to take.
        if (count > 0 && (!search.text().isEmpty() || selected >= 0)) {
            if (selected < 0)
                tiles.SetSelectItemIndex(0);
            take(tiles.SelectItem());
        }
        return true;
    default:
        return false;
    }
}

void TDiningMemoPicker::FillTiles(TqmGridView* grid, TqmDataSet& memos)
{
    grid->Clear();
    for (memos.First(); !memos.Eof(); memos.Next())
        grid->AddItem(TGridItem::AddItem(memos.AsString(QStringLiteral("MemoID")),
                                         memos.AsString(QStringLiteral("Memo"))));
    grid->Refresh();
}

bool TDiningMemoPicker::Remember(const QString& text, const QString& memoType)
{
    if (text.trimmed().isEmpty())
        return false;
    // The look-up and the new row in one transaction, so a failed write
    // leaves nothing half done.
    return TqmInTransaction(*TqmSession::GetSession(), [&] {
        if (TDiningService::IsExistDiningMemo(text, memoType))
            return false;
        // The empty key serves to get an empty data set with the memo's fields, to which the row
        // is appended.
        const TqmDataSetPtr memo = TDiningService::getDiningMemoByID(QString());
        memo->Append();
        memo->SetValue(QStringLiteral("Memo"), text);
        memo->SetValue(QStringLiteral("ShortCode"), GetPinyin2(text));
        memo->SetValue(QStringLiteral("MemoType"), memoType);
        memo->Post();
        return TDiningService::SaveDiningMemo(memo.get());
    });
}
