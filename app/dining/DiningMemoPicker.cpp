#include "DiningMemoPicker.h"

#include "qmDiningService.h"
#include "qmGridView.h"
#include "qmPinyin.h"
#include "qmSession.h"

TqmDataSetPtr TDiningMemoPicker::Memos(const QString& memoType)
{
    return TDiningService::getDiningMemoByType(memoType);
}

TqmDataSetPtr TDiningMemoPicker::Search(const QString& memoType, const QString& typed)
{
    return TDiningService::SearchDiningMemoByType(typed, memoType);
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
        const TqmDataSetPtr memo = TDiningService::getDiningMemoByID(QString());
        memo->Append();
        memo->SetValue(QStringLiteral("Memo"), text);
        memo->SetValue(QStringLiteral("ShortCode"), GetPinyin2(text));
        memo->SetValue(QStringLiteral("MemoType"), memoType);
        memo->Post();
        return TDiningService::SaveDiningMemo(memo.get());
    });
}
