#include "qmLookupComboBox.h"

#include "qmBoxHint.h"
#include "qmException.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// ---------------------------------------------------------------------------
// filter

void TqmLookupFilterModel::SetSearch(int column, const QString& text,
                                     Qt::CaseSensitivity sensitivity, int keptRow)
{
    m_column = column;
    m_text = text;
    m_sensitivity = sensitivity;
    m_keptRow = keptRow;
    invalidateFilter();
}

bool TqmLookupFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_text.isEmpty() || sourceRow == m_keptRow)
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, m_column, sourceParent);
    return index.data().toString().contains(m_text, m_sensitivity);
}

// ---------------------------------------------------------------------------
// line edit and drop-down

namespace {

// A line edit's selection, or its cursor, put back when the scope ends.
class TKeptLookupSelection {
public:
    explicit TKeptLookupSelection(QLineEdit* edit)
        : m_edit(edit)
        , m_start(edit->selectionStart())
        , m_length(int(edit->selectedText().size()))
        , m_cursor(edit->cursorPosition())
    {
    }
    ~TKeptLookupSelection()
    {
        if (m_start >= 0)
            m_edit->setSelection(m_start, m_length);
        else
            m_edit->setCursorPosition(m_cursor);
    }
    TKeptLookupSelection(const TKeptLookupSelection&) = delete;
    TKeptLookupSelection& operator=(const TKeptLookupSelection&) = delete;

private:
    QLineEdit* m_edit;
    int m_start;
    int m_length;
    int m_cursor;
};

} // namespace

TqmLookupEdit::TqmLookupEdit(TqmPopupButtonBar::Look look, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_popup(new QFrame(this, Qt::Popup))
    , m_bar(new TqmPopupButtonBar(look, m_popup))
    , m_hint(new TqmBoxHint(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    auto* arrow = new QToolButton(this);
    arrow->setArrowType(Qt::DownArrow);
    arrow->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(arrow);
    connect(arrow, &QToolButton::clicked, this,
            [this] { IsPopupVisible() ? CloseUp() : DropDown(); });
    setFocusProxy(m_edit);

    m_popup->setFrameShape(QFrame::Box);
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(1, 1, 1, 1);
    popupLayout->setSpacing(0);
    popupLayout->addWidget(m_bar);
    m_option.Load(&m_bar->Buttons(), [this] { m_bar->LayoutButtons(); });
    connect(m_bar, &TqmPopupButtonBar::Clicked, this, [this](TqmPopupEditButtonType type) {
        CloseUp();
        emit OnPopupEditBtnClick(type);
    });
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_settingText)
            textTyped(text);
    });
    m_edit->installEventFilter(this);
    m_popup->installEventFilter(this);
}

TqmLookupEdit::~TqmLookupEdit() = default;

void TqmLookupEdit::setPopupView(QAbstractItemView* view)
{
    m_popupView = view;
    // The drop-down is as high as its rows (placePopup), however few: the
    // view's own minimum would add empty room below one or two rows.
    view->setMinimumSize(1, 1);
    static_cast<QVBoxLayout*>(m_popup->layout())->insertWidget(0, view, 1);
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        popupRowChosen(index);
        CloseUp();
    });
}

void TqmLookupEdit::placePopup()
{
    m_bar->LayoutButtons();
    // As wide as the columns want, never narrower than the editor; as high
    // as the rows it shows, the button bar and the frame.
    const QSize view = popupViewSize();
    const QMargins margins = m_popup->layout()->contentsMargins();
    const int frame = 2 * m_popup->frameWidth();
    const int bar = m_bar->isVisibleTo(m_popup) ? m_bar->sizeHint().height() : 0;
    const QSize wanted(view.width() + margins.left() + margins.right() + frame,
                       view.height() + bar + margins.top() + margins.bottom() + frame);
    m_popup->resize(qMax(width(), qMax(wanted.width(), m_popup->minimumSizeHint().width())),
                    qMax(wanted.height(), m_popup->minimumSizeHint().height()));
    m_popup->move(mapToGlobal(QPoint(0, height())));
}

void TqmLookupEdit::DropDown()
{
    beforeDropDown();
    placePopup();
    // The text selected before stays selected, so what is typed into the
    // list replaces it, whatever the list's focus does to the selection.
    const TKeptLookupSelection kept(m_edit);
    m_popup->show();
    m_bar->LayoutButtons();
    if (m_popupView)
        m_popupView->setFocus();
}

void TqmLookupEdit::showCandidates()
{
    if (!isVisible() || !m_popupView)
        return;
    if (candidateRows() == 0) {
        CloseUp();
        return;
    }
    // The user goes on typing: the completion stays selected, so the next
    // key replaces it, whatever opening the drop-down does to the focus.
    const TKeptLookupSelection kept(m_edit);
    placePopup();
    if (!IsPopupVisible()) {
        // A drop-down opened for picking (the arrow, F4) gave its list the
        // keys, and Qt hands them back to the list each time the drop-down
        // opens again. Opened by typing, the keys stay in the box: a touch
        // keyboard would otherwise take them back for the box and select its
        // text, and the next key would type over what was typed.
        if (QWidget* listKeys = m_popup->focusWidget())
            listKeys->clearFocus();
        m_popup->show();
    }
    m_bar->LayoutButtons();
}

void TqmLookupEdit::chooseFromPopup()
{
    // The marked row: the one the typed text names, or the one moved to.
    // None is marked while the text names none, and Enter then takes none
    // of the rows still shown from an earlier search.
    const QModelIndex chosen = m_popupView ? m_popupView->currentIndex() : QModelIndex();
    CloseUp();
    if (chosen.isValid())
        popupRowChosen(chosen);
    else
        noRowChosen();
}

void TqmLookupEdit::enterPressed()
{
    if (IsPopupVisible())
        chooseFromPopup();
    else
        sayWhetherNamed();
    emit EnterPressed();
}

QString TqmLookupEdit::NoRowNamedHint(const QString& typed)
{
    return QStringLiteral("找不到“%1”，请重新输入或从列表中选择！").arg(typed.trimmed());
}

bool TqmLookupEdit::TextNamesNoRow() const
{
    return !hasChoice() && !m_edit->text().trimmed().isEmpty() && !textMayStandAlone();
}

void TqmLookupEdit::sayWhetherNamed()
{
    // A box going away with its window says nothing any more.
    if (TextNamesNoRow() && isVisible())
        m_hint->Show(NoRowNamedHint(m_edit->text()));
    else
        m_hint->Hide();
}

void TqmLookupEdit::hideHint()
{
    m_hint->Hide();
}

void TqmLookupEdit::CloseUp()
{
    m_popup->hide();
}

bool TqmLookupEdit::IsPopupVisible() const
{
    return m_popup->isVisible();
}

void TqmLookupEdit::setTextQuietly(const QString& text)
{
    m_settingText = true;
    m_edit->setText(text);
    m_settingText = false;
}

namespace {

// The touch keyboard a finger taps at the point of the screen: the one shown
// there, or a floating one (it stands over the program's windows) whose keys
// lie there. As the drop-down opens, the window manager may stack another
// window of the program over the floating keyboard for a moment; the finger
// typing on it still types.
QWidget* touchKeyboardAt(const QPoint& global)
{
    for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget())
        if (qobject_cast<TqmCustomTouchKeyboard2*>(w))
            return w;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !(top->windowFlags() & Qt::WindowStaysOnTopHint))
            continue;
        for (TqmCustomTouchKeyboard2* keys : top->findChildren<TqmCustomTouchKeyboard2*>())
            if (keys->isVisible() && keys->rect().contains(keys->mapFromGlobal(global)))
                return keys;
    }
    return nullptr;
}

} // namespace

bool TqmLookupEdit::passFingerToKeyboard(QEvent* event)
{
    // The open drop-down holds the pointer, and a press beside it only closes
    // it (X11 hands that press to nobody). A finger typing on a touch
    // keyboard goes on typing instead, the candidates staying open as they
    // do for keys typed on the PC's keyboard: else every other key of a name
    // would be lost.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF global = mouse->globalPosition();
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_fingerKeyboard.clear();
        if (m_popup->rect().contains(m_popup->mapFromGlobal(global).toPoint()))
            return false;
        m_fingerKeyboard = touchKeyboardAt(global.toPoint());
    }
    QWidget* keyboard = m_fingerKeyboard;
    if (!keyboard)
        return false;
    if (event->type() == QEvent::MouseButtonRelease)
        m_fingerKeyboard.clear();
    QMouseEvent handed(event->type(), keyboard->mapFromGlobal(global), global, mouse->button(),
                       mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    QCoreApplication::sendEvent(keyboard, &handed);
    return true;
}

bool TqmLookupEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popup) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (passFingerToKeyboard(event))
                return true;
            break;
        default:
            break;
        }
    }
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        // The keyboard lent to the drop-down, or a message over the window,
        // is no leaving; the keys going anywhere else are (Tab, a click, a
        // window moving on to its next box), and the list goes with them, so
        // that it keeps no keys of the box they went to.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* now = QApplication::focusWidget();
        const bool intoList = now && (now == m_popup || m_popup->isAncestorOf(now));
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !intoList) {
            CloseUp();
            editorLeft();
        }
        return false;
    }
    // F4 and Alt+Down are the box's own (they open its list) where the
    // window has a shortcut on them too: the cashier's F4 orders dishes.
    if (watched == m_edit && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
            (key->key() == Qt::Key_Down && mods == Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    // Text an input method commits while the drop-down holds the keyboard
    // goes into the line edit, as typed keys do.
    if (event->type() == QEvent::InputMethod && (watched == m_popupView || watched == m_popup)) {
        QCoreApplication::sendEvent(m_edit, event);
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == m_edit) {
        // F4, Alt+Down and a plain Down open the drop-down: a line edit has
        // no use for Down, and a touch keyboard's arrow is the quickest way
        // in.
        if (!IsPopupVisible() &&
            (key->key() == Qt::Key_F4 ||
             (key->key() == Qt::Key_Down &&
              !(key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier))))) {
            DropDown();
            return true;
        }
        // Enter in the text (a touch keyboard types into the focused box
        // while the candidates show) takes the marked row, as it does in the
        // drop-down itself; a window that moves on with Enter hears of it.
        if (enter && (IsPopupVisible() ||
                      isSignalConnected(QMetaMethod::fromSignal(&TqmLookupEdit::EnterPressed)))) {
            enterPressed();
            return true;
        }
        if (enter)
            sayWhetherNamed();
        // Tab leaves the box as it is; the list goes first.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            CloseUp();
        return false;
    }
    // The drop-down holds the keyboard while it is open: what the user types
    // goes on into the line edit, the keys that move through the rows go to
    // the list (the drop-down opened by typing gives its list no focus).
    if (watched == m_popupView || watched == m_popup) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // A list at its first or last row ignores the key and Qt hands
            // it on to the drop-down: sending it to the list again would go
            // round without end, so the key stops here.
            if (watched == m_popup && m_popupView && !m_forwardingKey) {
                m_forwardingKey = true;
                QCoreApplication::sendEvent(m_popupView, &copy);
                m_forwardingKey = false;
            }
            return watched == m_popup;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enterPressed();
            return true;
        case Qt::Key_Escape:
            return false;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Tab leaves the editor as it is: the list would take it to move
            // its mark, which Enter would then take. The list closes first,
            // so the keys that follow reach the box Tab goes to.
            CloseUp();
            QCoreApplication::sendEvent(m_edit, &copy);
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            break;
        default:
            if (key->text().isEmpty())
                return false;
        }
        QCoreApplication::sendEvent(m_edit, &copy);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// naming a row

bool LookupTextNames(const QString& rowText, const QString& typed, Qt::CaseSensitivity cs)
{
    const QString wanted = typed.trimmed();
    if (wanted.isEmpty())
        return false;
    if (rowText.trimmed().compare(wanted, cs) == 0)
        return true;
    // Blanks and brackets part the words, and a dash beside a blank (a code
    // before its name, "01- 大厅", "01 - 现金"); a dash inside a word stays.
    static const QRegularExpression apart(
        QStringLiteral("\\s*-\\s+|\\s+-\\s*|[\\s\\[\\]()（）【】]+"));
    const QStringList words = rowText.split(apart, Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString& word) { return word.compare(wanted, cs) == 0; });
}

// ---------------------------------------------------------------------------
// combo box

void TqmLookupComboBoxProperties::AssignReferList(const QString& keyFieldNames,
                                                  const QString& referListColumns)
{
    KeyFieldNames = keyFieldNames;
    ListColumns = ParseReferListColumns(referListColumns);
    SearchFieldIndex = ReferListSearchIndex(ListColumns);
    ListFieldIndex = 0;
}

TqmLookupComboBox::TqmLookupComboBox(QWidget* parent)
    : TqmLookupEdit(TqmPopupButtonBar::Look::Combo, parent)
    , m_rows(new QStandardItemModel(this))
    , m_filter(new TqmLookupFilterModel(this))
{
    m_filter->setSourceModel(m_rows);
}

Qt::CaseSensitivity TqmLookupComboBox::sensitivity() const
{
    return m_properties.CaseSensitiveSearch ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

QTableView* TqmLookupComboBox::grid() const
{
    // Made when first wanted (the drop-down opened, text typed): a window
    // shows its editors without building a grid for each.
    if (m_grid)
        return m_grid;
    auto* self = const_cast<TqmLookupComboBox*>(this);
    m_grid = new QTableView;
    m_grid->setModel(m_filter);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setVisible(m_captionsShown);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setShowGrid(false);
    const auto& columns = m_properties.ListColumns;
    for (int c = 0; c < columns.size() && c < m_rows->columnCount(); ++c)
        m_grid->setColumnWidth(c, columns.at(c).Width);
    if (m_chosen.isValid())
        m_grid->setCurrentIndex(m_chosen);
    self->setPopupView(m_grid);
    return m_grid;
}

void TqmLookupComboBox::showCaptions()
{
    m_captionsShown = true;
    if (m_grid)
        m_grid->horizontalHeader()->show();
}

void TqmLookupComboBox::SetListSource(const TqmDataSet* dataSet)
{
    m_loader = nullptr;
    m_rows->clear();
    m_keys.clear();
    const auto& columns = m_properties.ListColumns;
    m_rows->setColumnCount(int(columns.size()));
    for (int c = 0; c < columns.size(); ++c) {
        m_rows->setHeaderData(c, Qt::Horizontal, columns.at(c).Caption);
        if (m_grid)
            m_grid->setColumnWidth(c, columns.at(c).Width);
    }
    if (dataSet) {
        const QStringList keyFields = m_properties.KeyFieldNames.split(u';', Qt::SkipEmptyParts);
        QList<int> fieldOf;
        for (const TqmReferListColumn& c : columns)
            fieldOf.append(dataSet->FindField(c.FieldName));
        for (int r = 0; r < dataSet->RecordCount(); ++r) {
            QList<QStandardItem*> items;
            for (int c = 0; c < columns.size(); ++c)
                items.append(new QStandardItem(
                    fieldOf.at(c) < 0 ? QString()
                                      : VarToString(dataSet->ValueAt(r, fieldOf.at(c)))));
            m_rows->appendRow(items);
            QStringList key;
            for (const QString& f : keyFields)
                key.append(VarToString(dataSet->ValueAt(r, f.trimmed())));
            m_keys.append(keyFields.size() == 1 ? dataSet->ValueAt(r, keyFields.first().trimmed())
                                                : QVariant(key.join(u';')));
        }
    }
    m_filter->SetSearch(qMax(0, m_properties.SearchFieldIndex), QString(), sensitivity());
    setKey(m_key);
}

void TqmLookupComboBox::SetListSourceLoader(std::function<TqmDataSetPtr()> loader)
{
    m_loader = std::move(loader);
}

void TqmLookupComboBox::loadRows()
{
    if (!m_loader)
        return;
    auto loader = std::move(m_loader);
    m_loader = nullptr;
    TqmDataSetPtr rows;
    try {
        rows = loader();
    } catch (const TqmException& e) {
        // Said once; the list stays empty and is read again when next
        // wanted (not while the message is up).
        TqmWindows::GetWindows().ShowMessage(e.message());
        m_loader = std::move(loader);
        return;
    }
    // A loader that told the user of its failure itself gives no rows.
    if (!rows) {
        m_loader = std::move(loader);
        return;
    }
    // What the user is typing stays: no key is chosen before the rows are.
    const QString typed = m_edit->text();
    const int cursor = m_edit->cursorPosition();
    SetListSource(rows.get());
    if (m_key.isNull() && !typed.isEmpty()) {
        setTextQuietly(typed);
        m_edit->setCursorPosition(cursor);
    }
}

void TqmLookupComboBox::beforeDropDown()
{
    loadRows();
    grid();
    // Opened on purpose, the list shows every row again, whatever was typed
    // to find the chosen one, and marks the chosen one.
    m_typed.clear();
    hideHint();
    m_filter->SetSearch(qMax(0, m_properties.SearchFieldIndex), QString(), sensitivity());
    const int row = findKey(m_key);
    if (row >= 0)
        markRow(row);
}

void TqmLookupComboBox::markRow(int sourceRow)
{
    const QModelIndex at = m_filter->mapFromSource(m_rows->index(sourceRow, 0));
    if (!at.isValid())
        return;
    m_chosen = at;
    if (m_grid)
        m_grid->setCurrentIndex(at);
}

void TqmLookupComboBox::chooseNone()
{
    m_chosen = QPersistentModelIndex();
    if (m_grid && m_grid->selectionModel())
        m_grid->selectionModel()->clear();
    const QVariant before = m_key;
    m_key = QVariant();
    if (before != m_key)
        emit EditValueChanged();
}

namespace {

// The fields whose texts name a row besides the shown and the searched one.
bool isNamingField(const QString& field)
{
    static const QStringList names{QStringLiteral("Code"),       QStringLiteral("Name"),
                                   QStringLiteral("CodeName"),   QStringLiteral("LoginName"),
                                   QStringLiteral("UserName"),   QStringLiteral("ShortCode"),
                                   QStringLiteral("MobilePhone")};
    return names.contains(field, Qt::CaseInsensitive);
}

} // namespace

int TqmLookupComboBox::RowCount() const
{
    return m_rows->rowCount();
}

QStringList TqmLookupComboBox::RowNames(int row) const
{
    QStringList names;
    const auto& columns = m_properties.ListColumns;
    for (int c = 0; c < m_rows->columnCount(); ++c) {
        if (c == m_properties.ListFieldIndex || c == m_properties.SearchFieldIndex ||
            (c < columns.size() && isNamingField(columns.at(c).FieldName)))
            names.append(m_rows->index(row, c).data().toString());
    }
    return names;
}

int TqmLookupComboBox::namedRow(const QString& text) const
{
    // Every row, not only those whose search column contains the text: a
    // row is named by its shown text ("01- 大厅") or its name too.
    const Qt::CaseSensitivity cs = sensitivity();
    if (text.trimmed().isEmpty())
        return -1;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const QStringList names = RowNames(row);
        if (std::any_of(names.cbegin(), names.cend(),
                        [&](const QString& name) { return LookupTextNames(name, text, cs); }))
            return row;
    }
    return -1;
}

void TqmLookupComboBox::editorLeft()
{
    // What was typed gives way to the name of the row it chose; a text that
    // chose none stays, for the user to see what named nothing.
    m_typed.clear();
    const int row = findKey(m_key);
    if (row >= 0)
        setTextQuietly(m_rows->index(row, m_properties.ListFieldIndex).data().toString());
    sayWhetherNamed();
}

int TqmLookupComboBox::findKey(const QVariant& key) const
{
    if (key.isNull())
        return -1;
    const QString text = VarToString(key);
    for (int r = 0; r < m_keys.size(); ++r)
        if (VarToString(m_keys.at(r)) == text)
            return r;
    return -1;
}

void TqmLookupComboBox::setKey(const QVariant& key)
{
    const int row = findKey(key);
    const QVariant before = m_key;
    m_key = row < 0 ? QVariant() : m_keys.at(row);
    const int listColumn = m_properties.ListFieldIndex;
    setTextQuietly(row < 0 ? QString() : m_rows->index(row, listColumn).data().toString());
    if (before != m_key)
        emit EditValueChanged();
}

void TqmLookupComboBox::SetEditValue(const QVariant& key)
{
    // No key needs no rows: the editor shows nothing either way.
    if (!key.isNull())
        loadRows();
    m_typed.clear();
    hideHint();
    setKey(key);
}

void TqmLookupComboBox::choose(int sourceRow, const QString& typed)
{
    const QVariant before = m_key;
    m_key = m_keys.at(sourceRow);
    markRow(sourceRow);
    const QString shown = m_rows->index(sourceRow, m_properties.ListFieldIndex).data().toString();
    m_completed = false;
    if (typed.isEmpty() || typed.trimmed().compare(shown.trimmed(), sensitivity()) == 0) {
        setTextQuietly(shown);
    } else {
        m_completed = true;
        // The typed text, a blank and the row's name; the name is selected as
        // the completion, so typing on replaces it.
        setTextQuietly(typed + QStringLiteral(" ") + shown);
        m_edit->setSelection(int(typed.size()), int(shown.size()) + 1);
    }
    if (before != m_key)
        emit EditValueChanged();
}

void TqmLookupComboBox::takeRow(int sourceRow)
{
    const QVariant before = m_key;
    m_key = m_keys.at(sourceRow);
    markRow(sourceRow);
    if (before != m_key)
        emit EditValueChanged();
}

int TqmLookupComboBox::search(const QString& typed)
{
    const int column = m_properties.SearchFieldIndex;
    if (column < 0 || column >= m_rows->columnCount())
        return -1;
    if (typed.isEmpty()) {
        m_filter->SetSearch(column, QString(), sensitivity());
        return -1;
    }
    const QString before = m_filter->Search();
    const int row = namedRow(typed);
    m_filter->SetSearch(column, typed, sensitivity(), row);
    // A pick-only list keeps the rows of the last search that found any.
    if (m_filter->rowCount() == 0 && m_properties.FixedList)
        m_filter->SetSearch(column, before, sensitivity());
    return row;
}

bool TqmLookupComboBox::Locate(const QString& typed)
{
    loadRows();
    const int row = search(typed);
    if (row < 0)
        return false;
    choose(row, typed);
    return true;
}

void TqmLookupComboBox::textTyped(const QString& text)
{
    loadRows();
    grid();
    // Deleting back into the typed text searches again without completing,
    // else the completion would come straight back; so does deleting the
    // completion alone (Backspace over it), which leaves what was typed.
    const bool deleting =
        m_typed.startsWith(text) &&
        (text.size() < m_typed.size() || (m_completed && text.size() == m_typed.size()));
    m_typed = text;
    m_completed = false;
    const int row = search(text);
    if (row < 0)
        chooseNone();
    else if (deleting)
        takeRow(row);
    else
        choose(row, text);
    // While the user types, the list shows the candidates; the box says that
    // the text names nothing once no row even contains it.
    if (row < 0 && m_filter->Search() != text)
        sayWhetherNamed();
    else if (row < 0 && m_filter->rowCount() == 0 && !text.trimmed().isEmpty())
        sayWhetherNamed();
    else
        hideHint();
    showCandidates();
}

int TqmLookupComboBox::candidateRows() const
{
    return m_filter->rowCount();
}

QSize TqmLookupComboBox::popupViewSize() const
{
    const QTableView* view = grid();
    const int rows = m_filter->rowCount();
    const int frame = 2 * view->frameWidth();
    int width = view->horizontalHeader()->length() + frame;
    if (rows > DropDownRows)
        width += view->verticalScrollBar()->sizeHint().width();
    int height =
        qBound(1, rows, DropDownRows) * view->verticalHeader()->defaultSectionSize() + frame;
    if (!view->horizontalHeader()->isHidden())
        height += view->horizontalHeader()->sizeHint().height();
    return {width, height};
}

void TqmLookupComboBox::popupRowChosen(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    m_typed.clear();
    choose(m_filter->mapToSource(index).row(), QString());
}

TqmExtLookupComboBox::TqmExtLookupComboBox(QWidget* parent)
    : TqmLookupComboBox(parent)
{
    showCaptions();
}

// ---------------------------------------------------------------------------
// grid editor

TqmLookupComboBoxDelegate::TqmLookupComboBoxDelegate(TqmLookupComboBoxProperties properties,
                                                     const TqmDataSet* rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_properties(std::move(properties))
    , m_rows(rows)
{
}

QWidget* TqmLookupComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                 const QModelIndex&) const
{
    auto* editor = new TqmLookupComboBox(parent);
    editor->Properties() = m_properties;
    editor->SetListSource(m_rows);
    return editor;
}

void TqmLookupComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    static_cast<TqmLookupComboBox*>(editor)->SetEditValue(index.data(Qt::EditRole));
}

void TqmLookupComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                             const QModelIndex& index) const
{
    model->setData(index, static_cast<TqmLookupComboBox*>(editor)->EditValue(), Qt::EditRole);
}
