/*
 * Edits the cooking notes of a dish as one line of text, with tiles of stored notes to pick from.
 * The tiles are narrowed either by a type tab or by a search, and a picked tile goes through
 * AddNote into the memo. Confirm first stores wordings not yet known and then closes; LoadItemNote
 * hands the text back to the caller. Key presses in the two text fields pass through eventFilter
 * before the fields see them.
 */
#include "DiningItemNote.h"

#include "DiningItemQty.h"
#include "DiningMemoPicker.h"
#include "KeyboardForm.h"
#include "qmDiningService.h"
#include "qmGridView.h"
#include "qmGuarded.h"
#include "qmPinyin.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Separates the notes within the memo. AddNote, SaveNewNotes and memoKey must agree on it, and so
// must the text handed to LoadItemNote, or its notes are taken for a single one.
const QChar kSeparator = QLatin1Char(';');

QPushButton* dialogButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumSize(60, 44);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // it.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfmDiningItemNote::TfmDiningItemNote(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningItemNote"));
    setWindowTitle(QStringLiteral("点菜做法备注"));
    setModal(true);

    lblTitle = NewDialogTitle(this);

    cxMemoNote = new QLineEdit(this);
    cxMemoNote->setMinimumHeight(44);
    cxMemoNote->installEventFilter(this);
    TqmLimitTextToColumn(cxMemoNote, QStringLiteral("DiningBillLine"),
                         QStringLiteral("DiningNotes"));
    cxBtnClear = dialogButton(QStringLiteral("清除"), this);
    // Without focus of its own, a tap on the button does not take the cursor out of the text
    // field.
    cxBtnClear->setFocusPolicy(Qt::NoFocus);
    connect(cxBtnClear, &QPushButton::clicked, this, [this] {
        cxMemoNote->clear();
        cxMemoNote->setFocus();
    });
    GraphicBtnKeyboard = dialogButton(QStringLiteral("键盘"), this);
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this, [this] { keyboardClicked(); });
    auto* memoRow = new QHBoxLayout;
    memoRow->addWidget(new QLabel(QStringLiteral("做法备注:"), this));
    memoRow->addWidget(cxMemoNote, 1);
    memoRow->addWidget(cxBtnClear);
    memoRow->addWidget(GraphicBtnKeyboard);

    cxTextSearch = new QLineEdit(this);
    cxTextSearch->setMinimumHeight(44);
    cxTextSearch->setPlaceholderText(QStringLiteral("可使用拼音首字母查找"));
    cxTextSearch->installEventFilter(this);
    connect(cxTextSearch, &QLineEdit::textChanged, this,
            [this](const QString& text) { searchChanged(text); });
    // The search follows every key; the button is kept for the layout's
    // sake only.
    cxBtnSearch = dialogButton(QStringLiteral("查找"), this);
    cxBtnSearch->hide();
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("快速查找:"), this));
    searchRow->addWidget(cxTextSearch, 1);
    searchRow->addWidget(cxBtnSearch);

    GridViewNote = new TqmGridView(this);
    GridViewNote->setObjectName(QStringLiteral("GridViewNote"));
    GridViewNote->SetItemWidth(110);
    GridViewNote->SetItemHeight(60);
    GridViewNote->setMinimumSize(480, 260);
    connect(GridViewNote, &TqmGridView::OnItemClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) {
                if (!tile)
                    return;
                AddNote(tile->Item()->Caption);
                cxMemoNote->setFocus();
            });
    // If a click was reported before the double click, the note is already in the memo; AddNote
    // then just selects it, so it is not entered twice.
    connect(GridViewNote, &TqmGridView::OnItemDoubleClick, this,
            [this](TGridItemView* tile, Qt::MouseButton) {
                if (!tile)
                    return;
                AddNote(tile->Item()->Caption);
                Confirm();
            });
    TabTypes = new QTabBar(this);
    TabTypes->setShape(QTabBar::RoundedEast);
    TabTypes->setFocusPolicy(Qt::NoFocus);
    connect(TabTypes, &QTabBar::currentChanged, this, [this](int index) { tabChanged(index); });
    auto* notes = new QHBoxLayout;
    notes->addWidget(GridViewNote, 1);
    notes->addWidget(TabTypes);

    QHBoxLayout* buttons = NewDialogButtons(this, cxBtnOK, QStringLiteral("确定(&O)"), cxBtnCancel);
    connect(cxBtnOK, &QPushButton::clicked, this, [this] { Confirm(); });

    auto* root = new QVBoxLayout(this);
    root->addWidget(lblTitle);
    root->addLayout(memoRow);
    root->addLayout(searchRow);
    root->addLayout(notes, 1);
    root->addLayout(buttons);
    resize(720, 480);
}

// A cancel leaves the caller's note as it was. On OK the memo's text comes back as it stands, so a
// separator at its end is kept.
bool TfmDiningItemNote::LoadItemNote(const QString& productName, QString& note)
{
    TfmDiningItemNote dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.lblTitle->setText(QStringLiteral("点菜做法备注 -") + productName);
    dialog.cxMemoNote->setText(note);
    dialog.LoadNoteTypes();
    dialog.LoadNotes(QString(), QString());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    note = dialog.cxMemoNote->text();
    return true;
}

void TfmDiningItemNote::LoadNoteTypes()
{
    // Adding the first tab makes it current, which would call tabChanged and query the notes
    // halfway through. The block lasts until the method returns, so the caller has to load the
    // first list itself.
    const QSignalBlocker block(TabTypes);
    while (TabTypes->count() > 0)
        TabTypes->removeTab(0);
    TabTypes->setTabData(TabTypes->addTab(QStringLiteral("全部")), AllTabKey);
    TqmGuarded(this, [this] {
        const TqmDataSetPtr types = TDiningService::GetCookNoteTypeView();
        for (types->First(); !types->Eof(); types->Next())
            TabTypes->setTabData(TabTypes->addTab(types->AsString(QStringLiteral("Name"))),
                                 types->AsString(QStringLiteral("TypeID")));
    });
    TabTypes->setCurrentIndex(0);
}

void TfmDiningItemNote::LoadNotes(const QString& search, const QString& typeID)
{
    // The old tiles go before the query, so a failed query does not leave the notes of another
    // type or search on show.
    GridViewNote->Clear();
    TqmGuarded(this, [&] {
        const TqmDataSetPtr notes = TDiningService::SearchCookNote(search, typeID);
        for (notes->First(); !notes->Eof(); notes->Next())
            GridViewNote->AddItem(TGridItem::AddItem(notes->AsString(QStringLiteral("NoteID")),
                                                     notes->AsString(QStringLiteral("Note"))));
    });
    GridViewNote->Refresh();
}

void TfmDiningItemNote::tabChanged(int index)
{
    if (FLockTab)
        return;
    const QString key = TabTypes->tabData(index).toString();
    LoadNotes(QString(), index <= 0 || key == AllTabKey ? QString() : key);
}

void TfmDiningItemNote::searchChanged(const QString& text)
{
    // A search looks through every type.
    if (TabTypes->currentIndex() != 0) {
        // Going back to the first tab fires tabChanged, which would load the whole list just
        // before the search replaces it. The lock skips that query.
        FLockTab = true;
        TabTypes->setCurrentIndex(0);
        FLockTab = false;
    }
    LoadNotes(text, QString());
}

// Adds a note unless the memo has it, and selects it either way, so that typing replaces it. With
// "少辣;免葱" and the note "免葱", the first part moves start to 2 + 1 = 3 and two characters are
// selected there. With "少辣" alone, the text becomes "少辣;免葱" and the selection again starts at 3.
// The trimmed memo is put back first because the positions are counted in it.
void TfmDiningItemNote::AddNote(const QString& note)
{
    const QString memo = cxMemoNote->text().trimmed();
    cxMemoNote->setText(memo);
    const QStringList parts = memo.split(kSeparator);
    int start = 0;
    for (int i = 0; i < parts.size(); ++i) {
        if (parts.at(i) == note) {
            cxMemoNote->setSelection(start, static_cast<int>(note.size()));
            return;
        }
        start += static_cast<int>(parts.at(i).size()) + 1;
    }
    QString text = memo;
    if (!text.isEmpty() && !text.endsWith(kSeparator))
        text += kSeparator;
    const int at = static_cast<int>(text.size());
    cxMemoNote->setText(text + note);
    cxMemoNote->setSelection(at, static_cast<int>(note.size()));
}

void TfmDiningItemNote::SaveNewNotes()
{
    TqmSession& session = *TqmSession::GetSession();
    // The look-ups and the new rows in one transaction: a failed write
    // stores none of the notes.
    TqmInTransaction(session, [&] {
        const QString typeID = TDiningService::GetDefaultCookNoteTypeID();
        if (typeID.isEmpty())
            return false;
        // Holds what this run has stored, so a note typed twice gets one row: "少辣;;少辣" gives the
        // parts "少辣", empty and "少辣", of which at most the first is saved.
        QStringList stored;
        for (const QString& part : cxMemoNote->text().split(kSeparator)) {
            const QString note = part.trimmed();
            if (note.isEmpty() || stored.contains(note) || TDiningService::IsExistCookNote(note))
                continue;
            const TqmDataSetPtr row = TDiningService::getCookNoteByID(QString());
            if (!row)
                break;
            row->Append();
            row->SetValue(QStringLiteral("Note"), note);
            row->SetValue(QStringLiteral("ShortCode"), GetPinyin2(note));
            row->SetValue(QStringLiteral("TypeID"), typeID);
            row->Post();
            TDiningService::SaveCookNote(row.get());
            stored << note;
        }
        return true;
    });
}

void TfmDiningItemNote::Confirm()
{
    // A note that cannot be stored keeps the dialog open.
    if (TqmGuarded(this, [this] { SaveNewNotes(); }))
        accept();
}

bool TfmDiningItemNote::searchKey(QKeyEvent* key)
{
    return TDiningMemoPicker::TileSearchKey(*key, *cxTextSearch, *GridViewNote,
                                            [this](TGridItemView* tile) {
                                                // Unlike a click on a tile, this adds the note
                                                // without moving the focus to the memo.
                                                if (tile)
                                                    AddNote(tile->Item()->Caption);
                                            });
}

bool TfmDiningItemNote::memoKey(QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Space: {
        // A space after a note ends it.
        const QString text = cxMemoNote->text();
        // With the cursor at the end of "少辣", Space gives "少辣;". Inside the text, in an empty memo
        // or after a separator, false is returned and the field types an ordinary space.
        if (cxMemoNote->cursorPosition() != text.size() || text.trimmed().isEmpty() ||
            text.trimmed().endsWith(kSeparator))
            return false;
        cxMemoNote->setText(text.trimmed() + kSeparator);
        cxMemoNote->end(false);
        return true;
    }
    // Enter moves to the OK button instead of confirming. Returning true keeps the key from the
    // dialog, which would otherwise press its default button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        cxBtnOK->setFocus();
        return true;
    default:
        return false;
    }
}

// Returning true ends the key press here; keys that neither helper takes reach the field as usual.
bool TfmDiningItemNote::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == cxTextSearch && searchKey(key))
            return true;
        if (watched == cxMemoNote && memoKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDiningItemNote::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The focus is set once the event loop runs again, after the showing is dealt with.
    QTimer::singleShot(0, this, [this] { cxMemoNote->setFocus(); });
}

void TfmDiningItemNote::keyboardClicked()
{
    // The memo gets the focus first, so typing starts there even if the cursor was in the search.
    // The keyboard's own OK key runs the same Confirm as the button.
    cxMemoNote->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("确定"), {cxMemoNote, cxTextSearch},
                        [this] { Confirm(); });
}

// accept() and reject() both end in done(), so the keyboard is closed whichever way the dialog
// ends.
void TfmDiningItemNote::done(int result)
{
    TfmKeyboard::CloseWith(FKeyboard);
    QDialog::done(result);
}
