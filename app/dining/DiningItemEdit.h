#pragma once
// TfmDiningItemEdit ("编辑点菜数量"): the quantity of an order line, and for a
// market-price dish its price, for a dish with several units its unit, for a
// temporary dish its name. Also the quantity of a side dish the guest may
// change (then without units). Never below what the kitchen already has.
#include "DiningItemPriceQty.h"

class TfmDiningItemEdit : public TfmDiningItemPriceQty {
    Q_OBJECT
public:
    explicit TfmDiningItemEdit(QWidget* parent = nullptr);

    // The refusal of a quantity below what the kitchen has.
    static QString BelowSentMessage(double backPrintQty);

    // True when the cashier confirmed; qty, price, tempProductName and (when
    // unitID was given, so the unit tiles were shown) unitID hold the new
    // values then.
    static bool LoadItemEdit(const QString& productID, double& qty, TqmCurrency& price,
                             bool isCurrentPrice, bool isTempProduct, double backPrintQty,
                             QString& unitID, QString& tempProductName);

protected:
    void Confirm() override;
    void QtyEntered() override;

private:
    double FBackPrintQty = 0;
};
