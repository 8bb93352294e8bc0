/*
 * Sets what one member rank pays for one dish, as a rate or as a fixed price, and recalculates
 * each box from the other. LoadItemEdit fills the dialog from the caller's values, runs it and
 * writes back only the figure that belongs to the chosen type. applyType enables the box that may
 * be typed in, and okClicked reads that enabled state to know which figure to check. m_updating
 * keeps applyType quiet while LoadItemEdit selects the type.
 */
#include "DiscountItemEdit.h"

#include "CommonFunc.h"
#include "MasterDataParts.h"
#include "ProductDiscountCalc.h"
#include "ProductLines.h"
#include "qmFigureText.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace ProductDiscountCalc;

// Rounds to one decimal for display: 9 shows as "9.0" and 8.88 as "8.9".
QString rateText(double rate)
{
    return QString::number(rate, 'f', 1);
}

} // namespace

TfmDiscountItemEdit::TfmDiscountItemEdit(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDiscountItemEdit"));
    setWindowTitle(QStringLiteral("会员等级的菜品折扣项设置"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lblMember = new QLabel(this);
    lblProduct = new QLabel(this);
    lblPrice = new QLabel(this);
    cxComboType = new QComboBox(this);
    cxComboType->setObjectName(QStringLiteral("cxComboType"));
    cxComboType->addItem(QStringLiteral("不设置"), TypeNone);
    cxComboType->addItem(QStringLiteral("按折扣率指定"), TypeRate);
    cxComboType->addItem(QStringLiteral("按折扣价指定"), TypePrice);
    const auto number = [this](const char* name, int wholeDigits) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        SetFigureValidator(edit, wholeDigits, 4);
        edit->setMinimumHeight(36);
        return edit;
    };
    cxTextDiscount = number("cxTextDiscount", 2);
    cxTextPrice = number("cxTextPrice", 13);
    cxComboType->setMinimumHeight(36);
    form->addRow(QStringLiteral("会员等级:"), lblMember);
    form->addRow(QStringLiteral("菜品:"), lblProduct);
    form->addRow(QStringLiteral("菜品原价:"), lblPrice);
    form->addRow(QStringLiteral("折扣设置方式:"), cxComboType);
    form->addRow(QStringLiteral("折扣:"), cxTextDiscount);
    form->addRow(QStringLiteral("折后价格:"), cxTextPrice);
    column->addLayout(form);
    // Enter in either box presses "确定(&O)", so its checks always run.
    column->addLayout(CreateDialogButtons(this, QStringLiteral("确定(&O)"),
                                          QStringLiteral("取消(&C)"), btnOk, btnCancel, true));

    // A type picked by hand asks for a refill, unlike the call in LoadItemEdit, which must not
    // overwrite a stored setting.
    connect(cxComboType, &QComboBox::currentIndexChanged, this, [this] { applyType(true); });
    // textEdited fires for typing only, not for setText, so the two boxes can fill each other
    // without calling back and forth.
    connect(cxTextDiscount, &QLineEdit::textEdited, this, [this] { rateTyped(); });
    connect(cxTextPrice, &QLineEdit::textEdited, this, [this] { priceTyped(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { okClicked(); });
}

QString TfmDiscountItemEdit::ChosenType() const
{
    return cxComboType->currentData().toString();
}

bool TfmDiscountItemEdit::LoadItemEdit(const QString& memberName, const QString& productName,
                                       TqmCurrency& discountPrice, const TqmCurrency& price,
                                       double rankRate, double& discount, QString& discountType,
                                       QWidget* parent)
{
    TfmDiscountItemEdit dialog(TqmWindows::GetWindows().DialogOwner(parent));
    dialog.m_price = price;
    dialog.m_rankRate = rankRate;
    dialog.lblMember->setText(memberName);
    dialog.lblProduct->setText(productName);
    dialog.lblPrice->setText(price.Format());
    dialog.m_updating = true;
    // findData gives -1 for an unknown or empty type; max turns that into index 0, "不设置".
    dialog.cxComboType->setCurrentIndex(std::max(0, dialog.cxComboType->findData(discountType)));
    dialog.m_updating = false;
    // Only one of the two figures is stored, so the other is worked out from it and the dish
    // price.
    if (discountType == TypePrice) {
        dialog.cxTextDiscount->setText(rateText(RateOfPrice(discountPrice, price)));
        dialog.cxTextPrice->setText(ProductMoneyText(discountPrice));
    } else if (discountType == TypeRate) {
        dialog.cxTextDiscount->setText(rateText(discount));
        dialog.cxTextPrice->setText(ProductMoneyText(PriceAtRate(price, discount)));
    }
    // Called by hand because the signal was muted above, and does not fire at all when the index
    // stays 0. A stored rate or price is already in the boxes, so only the other types ask for the
    // refill with the rank's rate.
    dialog.applyType(discountType != TypePrice && discountType != TypeRate);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A cancel has returned by now with the caller's values untouched. For "N" only discountType
    // changes; discount and discountPrice keep what the caller passed in.
    discountType = dialog.ChosenType();
    if (discountType == TypePrice)
        discountPrice = ProductMoneyOf(dialog.cxTextPrice->text());
    else if (discountType == TypeRate)
        discount = ProductQtyOf(dialog.cxTextDiscount->text());
    return true;
}

void TfmDiscountItemEdit::applyType(bool refill)
{
    if (m_updating)
        return;
    const QString type = ChosenType();
    // Without a setting of its own the rank pays its general rate, so the boxes show that.
    // Switching on to a rate or a price keeps these figures as the starting point.
    if (type == TypeNone && refill) {
        cxTextDiscount->setText(rateText(m_rankRate));
        cxTextPrice->setText(ProductMoneyText(PriceAtRate(m_price, m_rankRate)));
    }
    cxTextDiscount->setEnabled(type == TypeRate);
    cxTextPrice->setEnabled(type == TypePrice);
}

void TfmDiscountItemEdit::rateTyped()
{
    // While the text does not read as a number, such as an emptied box, the price keeps its last
    // value.
    if (const std::optional<double> rate = TqmFigureText::Quantity(cxTextDiscount->text()))
        cxTextPrice->setText(ProductMoneyText(PriceAtRate(m_price, *rate)));
}

void TfmDiscountItemEdit::priceTyped()
{
    // Parse serves only as the test here; text that is no amount leaves the rate alone.
    if (TqmCurrency::Parse(cxTextPrice->text()))
        cxTextDiscount->setText(
            rateText(RateOfPrice(ProductMoneyOf(cxTextPrice->text()), m_price)));
}

void TfmDiscountItemEdit::okClicked()
{
    // "8,5" is no rate: said so, not read as 85 or as nothing.
    for (QLineEdit* box : {cxTextPrice, cxTextDiscount})
        if (box->isEnabled() && IsNoFigure(box->text())) {
            TqmWindows::GetWindows().ShowMessage(NotAFigureMessage(box->text()), this);
            box->setFocus();
            box->selectAll();
            return;
        }
    // Both figures go in, each with a flag for whether its box is in use; with "不设置" both flags
    // are false.
    const QString refused =
        CheckItem(cxTextPrice->isEnabled(), ProductMoneyOf(cxTextPrice->text()), m_price,
                  cxTextDiscount->isEnabled(), ProductQtyOf(cxTextDiscount->text()));
    if (!refused.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(refused, this);
        // The box to correct is found from the wording: a refusal containing "金额" is about the
        // price, any other about the rate. Rewording the messages of CheckItem can send the focus
        // to the wrong box.
        QLineEdit* box = refused.contains(u"金额") ? cxTextPrice : cxTextDiscount;
        box->setFocus();
        box->selectAll();
        return;
    }
    accept();
}
