/*
 * Runs a modal dialog that asks for the note of a parked bill and offers remembered notes as
 * tiles. Typing reruns the tile search, while text set by the program is written under
 * FLockSearch, so it starts no search. Confirming remembers the wording first and accepts after
 * that, and LoadItemNote then reads the text back from the edit.
 */
#include "DiningHangupNote.h"

#include "DiningMemoPicker.h"
#include "qmGridView.h"
#include "qmGuarded.h"
#include "qmTextLimit.h"
#include "qmWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningHangupNote::TfmDiningHangupNote(const QString& hangupType, QWidget* parent)
    : QDialog(parent)
    , FHangupType(hangupType)
{
    setObjectName(QStringLiteral("TfmDiningHangupNote"));
    const bool temporary = hangupType == QStringLiteral("T");
    // Search and Remember both use this memo kind, so a confirmed note is stored under the kind it
    // is looked up by.
    FMemoType = temporary ? TempMemoType : SignMemoType;
    setWindowTitle(temporary ? QStringLiteral("临时挂单") : QStringLiteral("外送挂单"));

    auto* root = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    dxLayoutLabeledItemTitle = new QLabel(
        temporary ? QStringLiteral("临时挂单说明-") : QStringLiteral("外送挂单说明-"), this);
    dxLayoutLabelSerialNo = new QLabel(this);
    head->addWidget(dxLayoutLabeledItemTitle);
    head->addWidget(dxLayoutLabelSerialNo);
    head->addStretch();
    root->addLayout(head);

    auto* noteRow = new QHBoxLayout;
    cxTextMemo = new QLineEdit(this);
    cxTextMemo->setMinimumHeight(44);
    cxTextMemo->installEventFilter(this);
    // The note becomes the bill's note.
    TqmLimitTextToColumn(cxTextMemo, QStringLiteral("DiningBill"), QStringLiteral("BillNotes"));
    // textChanged also fires for setText, unlike textEdited, which is why FLockSearch is tested
    // here.
    connect(cxTextMemo, &QLineEdit::textChanged, this, [this] {
        if (!FLockSearch)
            searchNotes();
    });
    auto* noteLabel = new QLabel(
        temporary ? QStringLiteral("挂单说明[&n]") : QStringLiteral("外送说明(地址)[&n]"), this);
    noteLabel->setBuddy(cxTextMemo);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(cxTextMemo, 1);
    root->addLayout(noteRow);

    gridViewNotes = new TqmGridView(this);
    gridViewNotes->setObjectName(QStringLiteral("gridViewNotes"));
    gridViewNotes->SetItemWidth(110);
    gridViewNotes->SetItemHeight(60);
    gridViewNotes->setMinimumSize(480, 200);
    connect(gridViewNotes, &TqmGridView::OnItemClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) { takeTile(tile); });
    connect(gridViewNotes, &TqmGridView::OnItemDoubleClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) {
                takeTile(tile);
                confirm();
            });
    root->addWidget(gridViewNotes, 1);

    auto* buttons = new QHBoxLayout;
    cxBtnSave = new QPushButton(QStringLiteral("挂单(&O)"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton* b : {cxBtnSave, cxBtnCancel}) {
        b->setMinimumSize(90, 44);
        // Push buttons in a QDialog are auto-default, so Enter in the note edit could press one of
        // them; eventFilter decides what Enter does instead.
        b->setAutoDefault(false);
    }
    connect(cxBtnSave, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnCancel);
    root->addLayout(buttons);
    resize(620, 400);
}

bool TfmDiningHangupNote::LoadItemNote(const QString& serialNo, const QString& hangupType,
                                       QString& note)
{
    TfmDiningHangupNote dialog(hangupType, TqmWindows::GetWindows().DialogOwner());
    dialog.dxLayoutLabelSerialNo->setText(QStringLiteral("流水:") + serialNo +
                                          QStringLiteral("号"));
    // The lock keeps setText from searching, and searchNotes is called once below. That call is
    // needed in its own right: setting an empty note on an empty edit changes nothing and would
    // signal nothing.
    dialog.FLockSearch = true;
    dialog.cxTextMemo->setText(note);
    dialog.FLockSearch = false;
    // With the old note selected, the first typed character replaces it.
    dialog.cxTextMemo->selectAll();
    dialog.searchNotes();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    note = dialog.cxTextMemo->text();
    return true;
}

void TfmDiningHangupNote::searchNotes()
{
    // Cleared before the guarded read, so a failed search leaves no tiles of the previous text.
    gridViewNotes->Clear();
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos = TDiningMemoPicker::Search(FMemoType, cxTextMemo->text());
        TDiningMemoPicker::FillTiles(gridViewNotes, *memos);
    });
}

void TfmDiningHangupNote::takeTile(TGridItemView* tile)
{
    if (!tile)
        return;
    // Without the lock the new text would start a search, which clears the tiles while one of them
    // is being taken.
    FLockSearch = true;
    cxTextMemo->setText(tile->Item()->Caption);
    FLockSearch = false;
}

void TfmDiningHangupNote::confirm()
{
    // A note that cannot be remembered keeps the dialog open; a blank note
    // is no wording worth offering again and is never stored.
    if (TqmGuarded(this, [this] { TDiningMemoPicker::Remember(cxTextMemo->text(), FMemoType); }))
        accept();
}

bool TfmDiningHangupNote::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextMemo && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tile keys get the first chance at a key press; a key they use goes no further.
        if (TDiningMemoPicker::TileSearchKey(*key, *cxTextMemo, *gridViewNotes,
                                             [this](TGridItemView* tile) {
                                                 takeTile(tile);
                                                 cxBtnSave->setFocus();
                                             }))
            return true;
        // Enter moves the focus to the save button and does not confirm by itself.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cxBtnSave->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
