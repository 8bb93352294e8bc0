#pragma once
// The dish search tiles of the front desk (the order window's search page,
// the sold-out list): every dish of the menu in category order, each with
// what is left of it today.
#include <QString>
#include <functional>

class TDishGridView;

// Fills the picker with all dishes (deleted ones left out) by category code,
// restQty giving each dish's remainder (C_NoOutLimit for none), and selects
// the first. Book errors reach the caller; the picker is empty then.
void LoadDishPicker(TDishGridView* picker,
                    const std::function<double(const QString& productID)>& restQty);
