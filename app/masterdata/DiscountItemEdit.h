#pragma once
// TfmDiscountItemEdit ("会员等级的菜品折扣项设置"): the setting of one member
// rank for one dish: none, a rate, or a fixed price. The rate and the price
// follow each other as either is typed.
#include "qmCurrency.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmDiscountItemEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiscountItemEdit(QWidget* parent = nullptr);

    // Asks for the rank's setting; true when confirmed. discountType comes
    // back "N", "D" or "P", discountPrice (for "P") or discount (for "D")
    // with the new value. rankRate is the rate the rank pays without a
    // setting of its own.
    static bool LoadItemEdit(const QString& memberName, const QString& productName,
                             TqmCurrency& discountPrice, const TqmCurrency& price, double rankRate,
                             double& discount, QString& discountType, QWidget* parent = nullptr);

    QLabel* lblMember;
    QLabel* lblProduct;
    QLabel* lblPrice;
    QComboBox* cxComboType;
    QLineEdit* cxTextDiscount;
    QLineEdit* cxTextPrice;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    QString ChosenType() const;

private:
    void applyType(bool refill);
    void rateTyped();
    void priceTyped();
    void okClicked();

    TqmCurrency m_price;
    double m_rankRate = 10.0;
    bool m_updating = false;
};
