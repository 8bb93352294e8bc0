#pragma once
// TfmDiningItemReturn: how many of a bill line's dish go back before
// checkout, and why. The reasons used before are offered as tiles, found by
// their text or pinyin initials; a new wording is remembered once confirmed.
#include "DiningItemQty.h"

#include <QPointer>

class TfmKeyboard;
class TqmGridView;
class TGridItemView;

class TfmDiningItemReturn : public TfmDiningItemQty {
    Q_OBJECT
public:
    explicit TfmDiningItemReturn(QWidget* parent = nullptr);

    // Asks for the quantity to return (at most canReturnQty, preset to it)
    // and the reason. True when the user confirmed a quantity above 0; qty
    // and reason are set then. A user without the right "_DINING_BILL_RETURN"
    // is told so and nothing opens.
    static bool LoadItemReturn(const QString& label, double& qty, QString& reason,
                               double canReturnQty);

    QLineEdit* ReasonEdit() const { return cxTextReason; }
    QPushButton* SearchButton() const { return cxBtnSearch; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    TqmGridView* ReasonTiles() const { return GridViewReason; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }

protected:
    void QtyEntered() override;
    void Confirm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void searchReasons();
    // Copies a tile's text into the reason without searching again.
    void takeTile(TGridItemView* tile);
    bool reasonKey(QKeyEvent* key);
    void keyboardClicked();

    QLineEdit* cxTextReason;
    QPushButton* cxBtnSearch;
    QPushButton* GraphicBtnKeyboard;
    TqmGridView* GridViewReason;
    bool FLockSearch = false;
    QPointer<TfmKeyboard> FKeyboard;
};
