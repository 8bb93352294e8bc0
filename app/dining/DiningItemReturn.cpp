/*
 * Asks how much of a dish is returned and why, on top of the common quantity dialog.
 * LoadItemReturn checks the permission, runs the dialog and copies the answer out only after it
 * was accepted. The reason box doubles as a search box: typing refills the tiles with matching
 * stored reasons, and choosing a tile writes its caption back into the box. FLockSearch separates
 * the two directions. Confirm checks quantity and reason, stores the reason and then closes the
 * dialog.
 */
#include "DiningItemReturn.h"

#include "DiningMemoPicker.h"
#include "KeyboardForm.h"
#include "qmDiningService.h"
#include "qmGridView.h"
#include "qmGuarded.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningItemReturn::TfmDiningItemReturn(QWidget* parent)
    : TfmDiningItemQty(QStringLiteral("退菜"), QStringLiteral("可退数量:"),
                       QStringLiteral("退菜数量："), QStringLiteral("退菜(&O)"), parent)
{
    setObjectName(QStringLiteral("TfmDiningItemReturn"));
    cxTextReason = new QLineEdit(this);
    cxTextReason->setPlaceholderText(QStringLiteral("可使用简拼查找"));
    cxTextReason->setMinimumHeight(44);
    cxTextReason->installEventFilter(this);
    TqmLimitTextToColumn(cxTextReason, QStringLiteral("DiningBillLine"),
                         QStringLiteral("ReturnNotes"));
    // textChanged does not tell typing from setText, so takeTile raises FLockSearch while it fills
    // the box.
    connect(cxTextReason, &QLineEdit::textChanged, this, [this] {
        if (!FLockSearch)
            searchReasons();
    });
    cxBtnSearch = new QPushButton(QStringLiteral("查找"), this);
    cxBtnSearch->setMinimumSize(60, 44);
    cxBtnSearch->setAutoDefault(false);
    connect(cxBtnSearch, &QPushButton::clicked, this, [this] { searchReasons(); });
    GraphicBtnKeyboard = new QPushButton(QStringLiteral("键盘"), this);
    GraphicBtnKeyboard->setMinimumSize(60, 44);
    GraphicBtnKeyboard->setAutoDefault(false);
    // Keeps the focus in the edit when the button is pressed; keyboardClicked depends on seeing
    // where it was.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this, [this] { keyboardClicked(); });

    auto* reasonRow = new QHBoxLayout;
    reasonRow->addWidget(new QLabel(QStringLiteral("退菜原因:"), this));
    reasonRow->addWidget(cxTextReason, 1);
    reasonRow->addWidget(cxBtnSearch);
    reasonRow->addWidget(GraphicBtnKeyboard);
    m_body->addLayout(reasonRow);

    GridViewReason = new TqmGridView(this);
    GridViewReason->setObjectName(QStringLiteral("GridViewReason"));
    GridViewReason->SetItemWidth(110);
    GridViewReason->SetItemHeight(70);
    GridViewReason->setMinimumSize(360, 230);
    connect(GridViewReason, &TqmGridView::OnItemClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) { takeTile(tile); });
    connect(GridViewReason, &TqmGridView::OnItemDoubleClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) {
                takeTile(tile);
                Confirm();
            });
    m_body->addWidget(GridViewReason, 1);
    resize(720, 440);
}

// Returns true only for an accepted return. When the permission is lacking or the dialog is
// cancelled, qty and reason keep the caller's values.
bool TfmDiningItemReturn::LoadItemReturn(const QString& label, double& qty, QString& reason,
                                         double canReturnQty)
{
    if (!CheckPermission(QStringLiteral("_DINING_BILL_RETURN")))
        return false;
    TfmDiningItemReturn dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.Prepare(label, canReturnQty);
    // The box starts empty and no textChanged has fired yet, so the first tiles have to be fetched
    // explicitly.
    dialog.searchReasons();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    qty = dialog.Quantity();
    reason = dialog.cxTextReason->text();
    return qty > 0;
}

void TfmDiningItemReturn::searchReasons()
{
    // Emptied before the read, so that a failing search does not leave the tiles of the previous
    // text on show.
    GridViewReason->Clear();
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos =
            TDiningMemoPicker::Search(TDiningService::RefundDishMemo, cxTextReason->text());
        TDiningMemoPicker::FillTiles(GridViewReason, *memos);
    });
}

void TfmDiningItemReturn::takeTile(TGridItemView* tile)
{
    if (!tile)
        return;
    // Without the lock, setText would start a search that clears and refills the tiles while a
    // click on one of them is still being handled.
    FLockSearch = true;
    cxTextReason->setText(tile->Item()->Caption);
    FLockSearch = false;
}

void TfmDiningItemReturn::QtyEntered()
{
    // A reason is required, so Enter in the quantity leads there instead of confirming.
    cxTextReason->setFocus();
}

void TfmDiningItemReturn::Confirm()
{
    // CheckQuantity has already told the user and put the focus back when it returns false, so
    // nothing more is needed here.
    if (!CheckQuantity(QStringLiteral("退菜数量不能大于可退数量！"),
                       QStringLiteral("退菜数量必须大于0！")))
        return;
    // Blanks alone do not count as a reason. Trimming serves this test only; the text is stored
    // and handed back as typed.
    if (cxTextReason->text().trimmed().isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请注明退菜原因！"), this);
        cxTextReason->setFocus();
        return;
    }
    // A reason that cannot be stored keeps the dialog open and hands
    // nothing back.
    if (TqmGuarded(this, [this] {
            TDiningMemoPicker::Remember(cxTextReason->text(), TDiningService::RefundDishMemo);
        }))
        accept();
}

bool TfmDiningItemReturn::reasonKey(QKeyEvent* key)
{
    // Returns whether the key was used up. When the search picks a tile, its caption is taken over
    // and the focus moves on to the confirm button, past the quantity already entered.
    return TDiningMemoPicker::TileSearchKey(*key, *cxTextReason, *GridViewReason,
                                            [this](TGridItemView* tile) {
                                                takeTile(tile);
                                                cxBtnOK->setFocus();
                                            });
}

bool TfmDiningItemReturn::eventFilter(QObject* watched, QEvent* event)
{
    // The reason box is handled first; keys it does not use, and the quantity editor's Enter, go
    // on to the base class.
    if (watched == cxTextReason && event->type() == QEvent::KeyPress)
        if (reasonKey(static_cast<QKeyEvent*>(event)))
            return true;
    return TfmDiningItemQty::eventFilter(watched, event);
}

void TfmDiningItemReturn::keyboardClicked()
{
    // The focus moves only when it is elsewhere, from the quantity editor for instance. The
    // keyboard serves both edits, and its confirm key runs the same checks as the button.
    if (!cxTextReason->hasFocus())
        cxTextReason->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("退菜"), {cxTextReason, cxCurrencyQty},
                        [this] { Confirm(); });
}

void TfmDiningItemReturn::done(int result)
{
    // Runs for accept and reject alike, so the floating keyboard does not outlast the dialog it
    // types into.
    TfmKeyboard::CloseWith(FKeyboard);
    TfmDiningItemQty::done(result);
}
