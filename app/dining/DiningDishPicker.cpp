/*
 * Reads the menu's dishes once, sorts row numbers rather than the rows themselves, and adds one
 * tile per row in that order.
 */
#include "DiningDishPicker.h"

#include "qmDishTab.h"
#include "qmFunc.h"
#include "qmProductService.h"

#include <algorithm>

void LoadDishPicker(TDishGridView* picker,
                    const std::function<double(const QString& productID)>& restQty)
{
    picker->Clear();
    TqmDataSetPtr dishes = TProductService::GetDishProductAll(QString(), false, -1);
    QList<int> order;
    for (int r = 0; r < dishes->RecordCount(); ++r)
        order.append(r);
    const int category = dishes->FieldIndex(QStringLiteral("CategoryCode"));
    // A stable sort keeps the order the book returned within one category. The codes compare as
    // text, so "10" comes before "2".
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return VarToString(dishes->ValueAt(a, category)) <
               VarToString(dishes->ValueAt(b, category));
    });
    for (int r : order) {
        // Record numbers count from 1 and the sorted row indexes from 0.
        dishes->SetRecNo(r + 1);
        const QString id = dishes->AsString(QStringLiteral("ProductID"));
        picker->AddItemData(TDishGridItem::AddItem(
            id, dishes->AsString(QStringLiteral("Name")), dishes->AsString(QStringLiteral("Code")),
            dishes->AsString(QStringLiteral("CategoryName")),
            dishes->AsString(QStringLiteral("UnitName")),
            dishes->AsString(QStringLiteral("PinyinColumn")),
            dishes->AsCurrency(QStringLiteral("DefaultRetailPrice")), restQty(id)));
    }
    picker->Refresh();
    // An empty menu has no tile to select.
    if (picker->ItemCount() > 0)
        picker->SetSelectItemIndex(0);
}
