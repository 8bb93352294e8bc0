#pragma once
// TfmDiningItemPriceQty: what the line edit dialog and the market-price dish
// dialog share: the dish's title and amount, the temporary dish's name, the
// price and quantity boxes with the on-form keypad, the unit tiles, the
// floating keyboard, the confirm and cancel buttons, and the checks of what
// was typed. The dialogs only ask; the order window applies the answer.
#include "KeyboardForm.h"
#include "qmCurrency.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TqmGridView;
class TqmTouchKeyboard2;

class TfmDiningItemPriceQty : public QDialog {
    Q_OBJECT
public:
    static QString NoTempNameMessage() { return QStringLiteral("       请输入临时菜品名！    "); }
    static QString NegativePriceMessage() { return QStringLiteral("        金额不能小于0！    "); }
    static QString NoUnitMessage() { return QStringLiteral("     请选择计量单位   "); }
    static QString NegativeQtyMessage() { return QStringLiteral("        数量不能小于0！    "); }
    static QString TooManyMessage() { return QStringLiteral("数量必须小于10000！"); }
    static QString TooDearMessage() { return QStringLiteral("单价必须小于100000000！"); }

    QLabel* TitleLabel() const { return lblTitle; }
    QLabel* AmountLabel() const { return lblAmount; }
    QLineEdit* NameEdit() const { return cxTextName; }
    QLineEdit* PriceEdit() const { return cxCurrencyPrice; }
    QLineEdit* QtyEdit() const { return cxCalcQty; }
    TqmGridView* UnitTiles() const { return GridViewUnit; }
    TqmTouchKeyboard2* Keypad() const { return KeyboardNum; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }
    // Whether the unit tiles are part of the dialog.
    bool IsEditUnit() const { return FIsEditUnit; }

    // What the boxes hold; an unreadable text counts as 0. The price is
    // kept to the cent, and one beyond a line's counts as 0.
    double Quantity() const;
    TqmCurrency Price() const;
    // The unit of the selected tile; empty when none is.
    QString SelectedUnitID() const;

protected:
    // titleCaption: "编辑点菜数量-" or "添加时价菜品-", before the dish name.
    TfmDiningItemPriceQty(const QString& caption, const QString& titleCaption, QWidget* parent);

    // The dish label, title, price, quantity and the temporary dish's name
    // group; the price box and the amount keys only for a market price.
    void Prepare(const QString& dishName, TqmCurrency price, double qty, bool isCurrentPrice,
                 bool isTempProduct, const QString& tempName);
    // One tile per unit of the dish, the tile of unitID selected. A read
    // error is shown and leaves the tiles empty.
    void LoadUnits(const QString& productID, const QString& unitID);
    // The keypad's layout, its keys still large enough for a finger.
    void SetKeypadLayout(const QString& layout);
    // The checks of what was typed, in this order: the temporary dish's
    // name, a price or quantity that is no figure, a negative price, no unit chosen (when the tiles
    // are shown), a negative quantity, a price or quantity beyond a line's
    // (TDiningService::MaxLinePrice, MaxLineQuantity), an amount beyond the
    // largest (TqmCurrency::MaxTyped). The first failure is told, its box focused, and
    // false returned.
    bool CheckEntries();
    // Before a check's message: the page that holds the box.
    virtual void ShowDishPage() {}
    // The confirm button, Enter where it confirms, the keyboard's confirm key.
    virtual void Confirm() = 0;
    // Enter in the quantity box.
    virtual void QtyEntered() { Confirm(); }
    void tell(const QString& message);
    void focusAll(QLineEdit* edit);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

    QLabel* lblTitle;
    QLabel* lblAmount;
    QLabel* lblName;
    QLabel* lblPrice;
    QLabel* lblQty;
    QLabel* lblUnit;
    QWidget* m_nameGroup;
    QLineEdit* cxTextName;
    QWidget* m_priceItem;
    QLineEdit* cxCurrencyPrice;
    QLineEdit* cxCalcQty;
    QWidget* m_unitItem;
    TqmGridView* GridViewUnit;
    TqmTouchKeyboard2* KeyboardNum;
    QPushButton* GraphicBtnKeyboard;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    // The dish's own page: name, price, quantity, units and the keypad.
    QWidget* m_dishPage;
    QVBoxLayout* m_dishBody;
    // Between the title and the buttons: where a descendant puts the dish
    // page.
    QVBoxLayout* m_content;
    QString m_titleCaption;
    bool FIsTempProduct = false;
    bool FIsEditUnit = false;
    QPointer<TfmKeyboard> FKeyboard;

private:
    // Price and quantity below a line's largest.
    bool WithinBounds() const;
    void recalcAmount();
    void keyboardClicked();
    QHash<QString, TqmCurrency> m_unitPrices;
};
