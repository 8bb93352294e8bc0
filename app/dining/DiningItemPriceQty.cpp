/*
 * Builds and runs the common part of a modal dialog that asks for a dish's price, quantity, unit
 * and, for a temporary dish, its name. The constructor makes the widgets but leaves m_content
 * empty: a descendant places the dish page there, then calls Prepare and, where a unit is to be
 * chosen, LoadUnits before the dialog is shown. The edits themselves hold the typed values; Price
 * and Quantity read them afresh, and a change to either figure refreshes the amount through
 * recalcAmount. Confirm is left to the descendant, with CheckEntries to tell it whether the
 * entries may be accepted.
 */
#include "DiningItemPriceQty.h"

#include "CommonFunc.h"
#include "DiningItemQty.h"
#include "KeyboardForm.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGridView.h"
#include "qmGuarded.h"
#include "qmProductService.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A text that cannot be read gives 0 and so looks like a typed 0 to the caller. CheckEntries
// therefore asks IsNoFigure before it compares any figure.
double editNumber(const QLineEdit* edit)
{
    return TqmFigureText::Quantity(edit->text()).value_or(0.0);
}

// Two decimals and no thousands separator, because the result also goes into the price box and is
// read back as a number: 1234.5 becomes 1234.50. The amount label is not read back and groups its
// digits instead.
QString moneyText(TqmCurrency value)
{
    return FormatFloat(QStringLiteral("0.00"), value.ToDouble());
}

} // namespace

TfmDiningItemPriceQty::TfmDiningItemPriceQty(const QString& caption, const QString& titleCaption,
                                             QWidget* parent)
    : QDialog(parent)
    , m_titleCaption(titleCaption)
{
    setWindowTitle(caption);
    setModal(true);

    lblTitle = NewDialogTitle(this);
    lblAmount = new QLabel(this);
    lblAmount->setFont(lblTitle->font());
    auto* head = new QHBoxLayout;
    head->addWidget(lblTitle, 1);
    head->addWidget(new QLabel(QStringLiteral("金额:"), this));
    head->addWidget(lblAmount);

    // The page has the dialog as its parent but joins no layout of the dialog here; that is left
    // to the descendant.
    m_dishPage = new QWidget(this);
    m_dishBody = new QVBoxLayout;

    auto* nameGroup = new QGroupBox(m_dishPage);
    m_nameGroup = nameGroup;
    auto* nameRow = new QHBoxLayout(nameGroup);
    cxTextName = new QLineEdit(nameGroup);
    cxTextName->setMinimumHeight(44);
    // Lets eventFilter see Enter in this box before the edit does.
    cxTextName->installEventFilter(this);
    TqmLimitTextToColumn(cxTextName, QStringLiteral("DiningBillLine"),
                         QStringLiteral("TempProductName"));
    lblName = new QLabel(QStringLiteral("菜品名:"), nameGroup);
    nameRow->addWidget(lblName);
    nameRow->addWidget(cxTextName, 1);
    GraphicBtnKeyboard = new QPushButton(QStringLiteral("键盘"), nameGroup);
    GraphicBtnKeyboard->setMinimumSize(60, 44);
    GraphicBtnKeyboard->setAutoDefault(false);
    // Without focus of its own the button leaves the cursor in the edit when it is pressed, and
    // the tab order passes over it.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    nameRow->addWidget(GraphicBtnKeyboard);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this, [this] { keyboardClicked(); });
    m_dishBody->addWidget(nameGroup);

    auto* form = new QFormLayout;
    cxCurrencyPrice = new QLineEdit(m_dishPage);
    cxCalcQty = new QLineEdit(m_dishPage);
    for (QLineEdit* edit : {cxCurrencyPrice, cxCalcQty}) {
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setMinimumHeight(44);
        edit->installEventFilter(this);
        InstallDecimalEditKeyDown(edit);
        // textChanged also fires for setText, so values set by Prepare or a unit tile refresh the
        // amount just as typing does.
        connect(edit, &QLineEdit::textChanged, this, [this] { recalcAmount(); });
    }
    // Room for figures beyond a line's, so they are refused in words.
    SetFigureValidator(cxCurrencyPrice, 11, 2);
    SetFigureValidator(cxCalcQty, 11, 4);
    lblPrice = new QLabel(QStringLiteral("价格(&P):"), m_dishPage);
    lblPrice->setBuddy(cxCurrencyPrice);
    // Label and box share one wrapper so that Prepare can enable or disable both with a single
    // call.
    auto* priceItem = new QWidget(m_dishPage);
    m_priceItem = priceItem;
    auto* priceRow = new QHBoxLayout(priceItem);
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->addWidget(lblPrice);
    priceRow->addWidget(cxCurrencyPrice, 1);
    form->addRow(priceItem);
    lblQty = new QLabel(QStringLiteral("数量(&Q)： "), m_dishPage);
    lblQty->setBuddy(cxCalcQty);
    form->addRow(lblQty, cxCalcQty);
    m_dishBody->addLayout(form);

    auto* unitItem = new QWidget(m_dishPage);
    m_unitItem = unitItem;
    auto* unitRow = new QHBoxLayout(unitItem);
    unitRow->setContentsMargins(0, 0, 0, 0);
    lblUnit = new QLabel(QStringLiteral("单位:"), unitItem);
    unitRow->addWidget(lblUnit, 0, Qt::AlignTop);
    GridViewUnit = new TqmGridView(unitItem);
    GridViewUnit->setObjectName(QStringLiteral("GridViewUnit"));
    GridViewUnit->SetItemWidth(96);
    GridViewUnit->SetItemHeight(56);
    GridViewUnit->setMinimumSize(300, 70);
    GridViewUnit->setMaximumHeight(130);
    unitRow->addWidget(GridViewUnit, 1);
    connect(GridViewUnit, &TqmGridView::OnItemClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) {
                if (!tile)
                    return;
                // The tile carries just the unit's ID; the price comes from the table LoadUnits
                // filled along with the tiles. Choosing a unit overwrites whatever price stood in
                // the box.
                cxCurrencyPrice->setText(moneyText(m_unitPrices.value(tile->Item()->ItemID)));
                recalcAmount();
            });
    m_dishBody->addWidget(unitItem);
    m_dishBody->addStretch(1);

    KeyboardNum = new TqmTouchKeyboard2(m_dishPage);
    KeyboardNum->setObjectName(QStringLiteral("KeyboardNum"));
    SetKeypadLayout(QStringLiteral("Number"));
    KeyboardNum->SetInputTextEdits({cxCalcQty, cxCurrencyPrice});
    connect(KeyboardNum, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* button) {
                // "_NUM_10", "_NUM_50" and "_NUM_100" add their amount to the
                // price being typed, else to the quantity.
                const QString& id = button->Key.KeyID;
                // The prefix has five characters, so mid(5) turns "_NUM_50" into "50", and 50 is
                // added.
                if (id.startsWith(QStringLiteral("_NUM_")))
                    AddAmountToEdit(id.mid(5).toInt(),
                                    cxCurrencyPrice->hasFocus() ? cxCurrencyPrice : cxCalcQty);
            });
    auto* pageRow = new QHBoxLayout(m_dishPage);
    // m_dishBody was created without a parent; adding it here hands it over to the page's layout.
    pageRow->addLayout(m_dishBody, 1);
    pageRow->addWidget(KeyboardNum, 0, Qt::AlignTop);

    QHBoxLayout* buttons = NewDialogButtons(this, cxBtnOK, QStringLiteral("确定(&O)"), cxBtnCancel);
    // Confirm is virtual and is looked up at the click, so the descendant's version runs. An error
    // it throws ends in TqmGuarded instead of leaving the slot.
    connect(cxBtnOK, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { Confirm(); }); });

    m_content = new QVBoxLayout;
    auto* root = new QVBoxLayout(this);
    root->addLayout(head);
    root->addLayout(m_content, 1);
    root->addLayout(buttons);
}

void TfmDiningItemPriceQty::SetKeypadLayout(const QString& layout)
{
    // The layout comes first because it may bring its own minimum size. expandedTo then takes the
    // larger value for width and height separately: 200 by 300 becomes 240 by 300.
    KeyboardNum->SetLayout(layout);
    // Keys a finger can hit, whatever least size the layout names.
    KeyboardNum->setMinimumSize(KeyboardNum->minimumSize().expandedTo(QSize(240, 240)));
}

double TfmDiningItemPriceQty::Quantity() const
{
    return editNumber(cxCalcQty);
}

TqmCurrency TfmDiningItemPriceQty::Price() const
{
    // Kept to the cent the box shows; a price beyond a line's is refused by
    // the checks and counts as nothing meanwhile.
    const double typed = editNumber(cxCurrencyPrice);
    // Written as a negated "less than" so that a value that is not a number is turned away too,
    // since every such comparison is false. The test precedes the conversion, so no figure beyond
    // the limit reaches FromDouble.
    if (!(std::fabs(typed) < TDiningService::MaxLinePrice))
        return TqmCurrency();
    return TqmCurrency::FromDouble(typed).RoundTo(-2);
}

bool TfmDiningItemPriceQty::WithinBounds() const
{
    // Reads the price box directly. Price() turns a figure that is too large into 0, which would
    // then pass as within bounds.
    return std::fabs(editNumber(cxCurrencyPrice)) < TDiningService::MaxLinePrice &&
           std::fabs(Quantity()) < TDiningService::MaxLineQuantity;
}

QString TfmDiningItemPriceQty::SelectedUnitID() const
{
    // Null when no tile is selected, which becomes an empty ID; CheckEntries relies on that to
    // notice a missing unit.
    TGridItemView* tile = GridViewUnit->SelectItem();
    return tile ? tile->Item()->ItemID : QString();
}

void TfmDiningItemPriceQty::Prepare(const QString& dishName, TqmCurrency price, double qty,
                                    bool isCurrentPrice, bool isTempProduct,
                                    const QString& tempName)
{
    FIsTempProduct = isTempProduct;
    // This already triggers recalcAmount while the quantity box still holds its former text; the
    // call at the end settles the amount once everything is set.
    cxCurrencyPrice->setText(moneyText(price));
    // Fifteen significant digits drop trailing zeros and the noise of binary fractions: 2.0 shows
    // as 2, and 0.1 + 0.2 as 0.3.
    cxCalcQty->setText(QString::number(qty, 'g', 15));
    // A disabled price box still holds its text, so a fixed price goes on counting in the amount
    // and in the checks.
    m_priceItem->setEnabled(isCurrentPrice);
    // The amount keys serve a price being typed.
    if (isCurrentPrice)
        SetKeypadLayout(QStringLiteral("Number1"));
    m_nameGroup->setVisible(isTempProduct);
    if (isTempProduct) {
        lblTitle->setText(QStringLiteral("添加临时菜品-") + dishName);
        cxTextName->setText(tempName);
    } else {
        lblTitle->setText(m_titleCaption + dishName);
    }
    recalcAmount();
}

void TfmDiningItemPriceQty::LoadUnits(const QString& productID, const QString& unitID)
{
    // Set before the read, so CheckEntries insists on a unit even when reading the units fails.
    FIsEditUnit = true;
    GridViewUnit->Clear();
    // Tiles and prices are emptied together, because a click looks up the tile's ID in this table.
    m_unitPrices.clear();
    TqmGuarded(this, [&] {
        const TqmDataSetPtr units = TProductService::GetUnitByProductID(productID);
        for (units->First(); !units->Eof(); units->Next()) {
            const QString id = units->AsString(QStringLiteral("UnitID"));
            const TqmCurrency price = units->AsCurrency(QStringLiteral("RetailPrice"));
            m_unitPrices.insert(id, price);
            // The caption has two lines, the unit's name above its price, the latter in the same
            // form a click puts into the price box.
            GridViewUnit->AddItem(TGridItem::AddItem(id, units->AsString(QStringLiteral("Name")) +
                                                             QLatin1Char('\n') + _CRY +
                                                             moneyText(price)));
        }
    });
    GridViewUnit->Refresh();
    // Goes by ID, as the tiles stand in the order of the data set. If unitID matches no tile, this
    // loop selects nothing.
    for (int i = 0; i < GridViewUnit->ItemCount(); ++i)
        if (GridViewUnit->ItemAt(i)->ItemID == unitID)
            GridViewUnit->SetSelectItemIndex(i);
}

bool TfmDiningItemPriceQty::CheckEntries()
{
    if (FIsTempProduct && cxTextName->text().trimmed().isEmpty()) {
        ShowDishPage();
        tell(NoTempNameMessage());
        cxTextName->setFocus();
        return false;
    }
    // Has to come before the comparisons below: an unreadable text counts as 0 there and would
    // pass as a free dish or an empty quantity.
    for (QLineEdit* edit : {cxCurrencyPrice, cxCalcQty})
        if (IsNoFigure(edit->text())) {
            ShowDishPage();
            tell(NotAFigureMessage(edit->text()));
            focusAll(edit);
            return false;
        }
    if (Price() < TqmCurrency()) {
        ShowDishPage();
        tell(NegativePriceMessage());
        focusAll(cxCurrencyPrice);
        return false;
    }
    if (FIsEditUnit && SelectedUnitID().isEmpty()) {
        ShowDishPage();
        tell(NoUnitMessage());
        return false;
    }
    if (Quantity() < 0) {
        ShowDishPage();
        tell(NegativeQtyMessage());
        focusAll(cxCalcQty);
        return false;
    }
    // A line as a device may order it, and an amount a checkout can take.
    if (editNumber(cxCurrencyPrice) >= TDiningService::MaxLinePrice) {
        // The condition looks at the box itself, since Price() gives 0 for exactly the figures
        // refused here.
        ShowDishPage();
        tell(TooDearMessage());
        focusAll(cxCurrencyPrice);
        return false;
    }
    if (Quantity() >= TDiningService::MaxLineQuantity) {
        ShowDishPage();
        tell(TooManyMessage());
        focusAll(cxCalcQty);
        return false;
    }
    // Price and quantity can each be below their own limit while their product is not acceptable,
    // so the amount is tested last: 90000000 times 9000 is already 810000000000.
    if (Price() * Quantity() > TqmCurrency::MaxTyped()) {
        ShowDishPage();
        tell(TooMuchMoneyMessage(QStringLiteral("金额")));
        focusAll(cxCalcQty);
        return false;
    }
    return true;
}

void TfmDiningItemPriceQty::tell(const QString& message)
{
    TqmWindows::GetWindows().ShowMessage(message, this);
}

void TfmDiningItemPriceQty::focusAll(QLineEdit* edit)
{
    edit->setFocus();
    // With everything selected, the next key typed replaces the old text instead of adding to it.
    edit->selectAll();
}

void TfmDiningItemPriceQty::recalcAmount()
{
    // Beyond the bounds the label is blanked; calculating on would show 0.00 for a price that is
    // too large, because Price() counts it as nothing.
    if (!WithinBounds()) {
        lblAmount->clear();
        return;
    }
    // Uses the price rounded to the cent, as the checks do: 12.50 times 2 shows 25.00 after the
    // currency sign.
    const TqmCurrency amount = Price() * Quantity();
    lblAmount->setText(_CRY + FormatFloat(QStringLiteral("#,##0.00"), amount.ToDouble()));
}

void TfmDiningItemPriceQty::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the dialog took the focus on showing.
    QTimer::singleShot(0, this, [this] {
        if (FIsTempProduct) {
            cxTextName->setFocus();
            cxTextName->selectAll();
        } else if (m_dishPage->isVisible()) {
            focusAll(cxCalcQty);
        }
    });
}

bool TfmDiningItemPriceQty::eventFilter(QObject* watched, QEvent* event)
{
    // Enter leads from price to quantity and from there to QtyEntered. Returning true consumes the
    // key, so neither the edit nor QDialog's own handling of Enter acts on it as well.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cxCurrencyPrice) {
                focusAll(cxCalcQty);
                return true;
            }
            if (watched == cxCalcQty) {
                TqmGuarded(this, [this] { QtyEntered(); });
                return true;
            }
            if (watched == cxTextName) {
                // Follows the tab order, which skips disabled widgets, so a fixed price is passed
                // over.
                focusNextChild();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDiningItemPriceQty::keyboardClicked()
{
    // The name box gets the focus before the keyboard is toggled. The keyboard's confirm key runs
    // the same guarded Confirm as the button.
    cxTextName->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("确定"),
                        {cxTextName, cxCurrencyPrice, cxCalcQty},
                        [this] { TqmGuarded(this, [this] { Confirm(); }); });
}

void TfmDiningItemPriceQty::done(int result)
{
    // accept() and reject() both end in done(), so the floating keyboard is closed whichever way
    // the dialog ends.
    TfmKeyboard::CloseWith(FKeyboard);
    QDialog::done(result);
}
