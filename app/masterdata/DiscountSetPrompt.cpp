/*
 * Chooses one discount rule for all dishes of a category. Three radio buttons stand for two
 * values, the switch isDiscount and the rate: default is false with 10.0, no discount is true with
 * 10.0, and a set discount is true with the typed rate. ShowPrompt loads the categories and turns
 * the buttons into those values, while readCategory turns the values back into buttons whenever a
 * category is picked. okClicked lets the dialog close only with a category and, where one is
 * needed, a usable rate.
 */
#include "DiscountSetPrompt.h"

#include "CommonFunc.h"
#include "MasterDataParts.h"
#include "ProductDiscountCalc.h"
#include "ProductLines.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfmDiscountSetPrompt::TfmDiscountSetPrompt(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDiscountSetPrompt"));
    setWindowTitle(QStringLiteral("按菜品分类(如酒水)快速设置折扣"));
    resize(520, 300);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    qmLookupCategory = new TqmLookupComboBox(this);
    qmLookupCategory->setObjectName(QStringLiteral("qmLookupCategory"));
    qmLookupCategory->Properties().AssignReferList(QStringLiteral("CategoryID"),
                                                   QStringLiteral("{菜品分类,CodeName,220}"));
    qmLookupCategory->Properties().SearchFieldIndex = 0;
    qmLookupCategory->setMinimumHeight(36);
    form->addRow(QStringLiteral("菜品分类:"), qmLookupCategory);
    column->addLayout(form);
    rbDefault = new QRadioButton(
        QStringLiteral("本分类菜品采用\"默认折扣\"(由全场折扣或会员折扣定)"), this);
    rbDefault->setObjectName(QStringLiteral("rbDefault"));
    rbNoDiscount = new QRadioButton(QStringLiteral("本分类菜品\"禁止打折\"(如酒水不打折)"), this);
    rbNoDiscount->setObjectName(QStringLiteral("rbNoDiscount"));
    rbDiscount = new QRadioButton(QStringLiteral("本分类菜品\"设置菜品折扣\""), this);
    rbDiscount->setObjectName(QStringLiteral("rbDiscount"));
    // The group keeps the three choices exclusive and gives one signal for all of them.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {rbDefault, rbNoDiscount, rbDiscount}) {
        r->setMinimumHeight(36);
        group->addButton(r);
    }
    cxTextDiscount = new QLineEdit(QStringLiteral("9.0"), this);
    cxTextDiscount->setObjectName(QStringLiteral("cxTextDiscount"));
    SetFigureValidator(cxTextDiscount, 2, 4);
    cxTextDiscount->setMinimumHeight(36);
    cxTextDiscount->setMaximumWidth(100);
    column->addWidget(rbDefault);
    column->addWidget(rbNoDiscount);
    auto* rate = new QHBoxLayout;
    rate->addWidget(rbDiscount);
    rate->addWidget(cxTextDiscount);
    rate->addWidget(new QLabel(QStringLiteral("折"), this));
    rate->addStretch(1);
    column->addLayout(rate);
    column->addStretch(1);
    column->addLayout(CreateDialogButtons(this, QStringLiteral("设置(&O)"),
                                          QStringLiteral("取消(&C)"), btnOk, btnCancel, true));
    // The signals are connected further down, so this first choice needs its own applyChoice to
    // disable the rate box.
    rbDefault->setChecked(true);
    applyChoice();

    connect(group, &QButtonGroup::buttonToggled, this, [this] { applyChoice(); });
    // Picking another category replaces the choice made so far with what that category has now.
    connect(qmLookupCategory, &TqmLookupEdit::EditValueChanged, this,
            [this] { TqmGuarded(this, [this] { readCategory(); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { okClicked(); });
}

bool TfmDiscountSetPrompt::ShowPrompt(QString& categoryID, bool& isDiscount, double& discount,
                                      QWidget* parent)
{
    TfmDiscountSetPrompt prompt(TqmWindows::GetWindows().DialogOwner(parent));
    // The list is held in a member of the prompt, so the raw pointer given to the lookup stays
    // valid while the dialog runs.
    prompt.m_categories.DataSet = TProductCategoryService::GetProductCategorysView(
        QString(), QString(), TProductService::DishProduct, true);
    // Without categories there is nothing to choose from; the caller gets an exception here, not a
    // false.
    if (!prompt.m_categories.DataSet)
        throw TqmException(QStringLiteral("菜品类别没有读取成功!"));
    prompt.qmLookupCategory->SetListSource(prompt.m_categories.DataSet.get());
    prompt.qmLookupCategory->SetEditValue(categoryID.isEmpty() ? QVariant() : QVariant(categoryID));
    // Shows the state of a category passed in by the caller. This call is not wrapped in
    // TqmGuarded, so an exception from it reaches the caller of ShowPrompt.
    prompt.readCategory();
    if (prompt.exec() != QDialog::Accepted)
        return false;
    categoryID = VarToString(prompt.qmLookupCategory->EditValue());
    // The exact reverse of readCategory; the two must change together. "禁止打折" gives true and 10.0,
    // while "设置菜品折扣" with "8.8" gives true and 8.8.
    isDiscount = !prompt.rbDefault->isChecked();
    discount = prompt.rbDiscount->isChecked() ? ProductQtyOf(prompt.cxTextDiscount->text()) : 10.0;
    return true;
}

void TfmDiscountSetPrompt::readCategory()
{
    const QString categoryID = VarToString(qmLookupCategory->EditValue());
    // With no category the buttons and the rate stay as they are.
    if (categoryID.isEmpty())
        return;
    // These starting values mean the default choice, so that is what shows if the service leaves
    // them unchanged.
    bool isDiscount = false;
    double discount = 10.0;
    TProductService::GetFirstDiscountByCategoryID(categoryID, isDiscount, discount);
    if (!isDiscount) {
        rbDefault->setChecked(true);
    } else if (discount >= 10.0) {
        // A switched-on discount at 10.0 takes nothing off, which is how "no discount" is stored.
        // A rate of 8.8 goes on to the branch below and fills the box; the other branches leave
        // its text alone.
        rbNoDiscount->setChecked(true);
    } else {
        rbDiscount->setChecked(true);
        cxTextDiscount->setText(QString::number(discount, 'f', 1));
    }
    // Checking a button that is already checked sends no signal, so the rate box is brought in
    // line here.
    applyChoice();
}

void TfmDiscountSetPrompt::applyChoice()
{
    cxTextDiscount->setEnabled(rbDiscount->isChecked());
}

void TfmDiscountSetPrompt::okClicked()
{
    if (VarToString(qmLookupCategory->EditValue()).isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择菜品类别!"), this);
        qmLookupCategory->LineEdit()->setFocus();
        return;
    }
    // The rate counts only for this choice; text left in the disabled box does not block the other
    // two.
    if (rbDiscount->isChecked()) {
        const QString typed = cxTextDiscount->text();
        // Text that is no number is refused as such first, so the range check gets only figures
        // that can be read.
        const QString refused = IsNoFigure(typed)
                                    ? NotAFigureMessage(typed)
                                    : ProductDiscountCalc::CheckQuickRate(ProductQtyOf(typed));
        if (!refused.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(refused, this);
            cxTextDiscount->setFocus();
            cxTextDiscount->selectAll();
            return;
        }
    }
    accept();
}
