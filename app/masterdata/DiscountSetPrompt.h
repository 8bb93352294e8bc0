#pragma once
// TfmDiscountSetPrompt ("按菜品分类(如酒水)快速设置折扣"): the discount of every
// dish of a category at once: the default (store-wide and member rates
// decide), no discount at all (drinks), or one rate for all.
#include "CommonList.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class TqmLookupComboBox;

class TfmDiscountSetPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiscountSetPrompt(QWidget* parent = nullptr);

    // True on an accepted "设置(&O)": the chosen category, the switch and the
    // rate to give its dishes.
    static bool ShowPrompt(QString& categoryID, bool& isDiscount, double& discount,
                           QWidget* parent = nullptr);

    TqmLookupComboBox* qmLookupCategory;
    QRadioButton* rbDefault;
    QRadioButton* rbNoDiscount;
    QRadioButton* rbDiscount;
    QLineEdit* cxTextDiscount;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    // The state of the category's first live dish.
    void readCategory();
    void applyChoice();
    void okClicked();

    TqmDataSource m_categories;
};
