#pragma once
// TfmDiningItemGive: how many of a bill line's dish are given free.
#include "DiningItemQty.h"

class TfmDiningItemGive : public TfmDiningItemQty {
    Q_OBJECT
public:
    explicit TfmDiningItemGive(QWidget* parent = nullptr);

    // Asks for the quantity to give (at most canGiveQty, preset to it). True
    // when the user confirmed a quantity above 0; qty is set then. A user
    // without the right "_DINING_BILL_GIVE" is told so and nothing opens.
    static bool LoadItemGive(const QString& label, double& qty, double canGiveQty);

protected:
    void QtyEntered() override;
    void Confirm() override;
};
