#include "qmLookupComboBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// filter

void TqmLookupFilterModel::SetSearch(int column, const QString& text)
{
    m_column = column;
    m_text = text;
    invalidateFilter();
}

bool TqmLookupFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_text.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, m_column, sourceParent);
    return index.data().toString().contains(m_text, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// line edit and drop-down

TqmLookupEdit::TqmLookupEdit(TqmPopupButtonBar::Look look, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_popup(new QFrame(this, Qt::Popup))
    , m_bar(new TqmPopupButtonBar(look, m_popup))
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
}

TqmLookupEdit::~TqmLookupEdit() = default;

void TqmLookupEdit::setPopupView(QAbstractItemView* view)
{
    m_popupView = view;
    static_cast<QVBoxLayout*>(m_popup->layout())->insertWidget(0, view, 1);
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        popupRowChosen(index);
        CloseUp();
    });
}

void TqmLookupEdit::DropDown()
{
    m_bar->LayoutButtons();
    const QPoint below = mapToGlobal(QPoint(0, height()));
    m_popup->resize(qMax(width(), m_popup->sizeHint().width()), 220);
    m_popup->move(below);
    m_popup->show();
    m_bar->LayoutButtons();
    if (m_popupView)
        m_popupView->setFocus();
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

bool TqmLookupEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_edit && (key->key() == Qt::Key_F4 ||
                              (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier))) {
        DropDown();
        return true;
    }
    if (watched == m_popupView && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        popupRowChosen(m_popupView->currentIndex());
        CloseUp();
        return true;
    }
    return false;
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
    , m_grid(new QTableView)
{
    m_filter->setSourceModel(m_rows);
    m_grid->setModel(m_filter);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setShowGrid(false);
    setPopupView(m_grid);
}

void TqmLookupComboBox::SetListSource(const TqmDataSet* dataSet)
{
    m_rows->clear();
    m_keys.clear();
    const auto& columns = m_properties.ListColumns;
    m_rows->setColumnCount(int(columns.size()));
    for (int c = 0; c < columns.size(); ++c) {
        m_rows->setHeaderData(c, Qt::Horizontal, columns.at(c).Caption);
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
    m_filter->SetSearch(qMax(0, m_properties.SearchFieldIndex), QString());
    setKey(m_key);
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
    m_typed.clear();
    setKey(key);
}

void TqmLookupComboBox::choose(int sourceRow, const QString& typed)
{
    const QVariant before = m_key;
    m_key = m_keys.at(sourceRow);
    const QModelIndex at = m_filter->mapFromSource(m_rows->index(sourceRow, 0));
    if (at.isValid())
        m_grid->setCurrentIndex(at);
    const QString shown = m_rows->index(sourceRow, m_properties.ListFieldIndex).data().toString();
    if (typed.isEmpty()) {
        setTextQuietly(shown);
    } else {
        // The typed text, a blank and the row's name; the name is selected as
        // the completion, so typing on replaces it.
        setTextQuietly(typed + QStringLiteral(" ") + shown);
        m_edit->setSelection(int(typed.size()), int(shown.size()) + 1);
    }
    if (before != m_key)
        emit EditValueChanged();
}

bool TqmLookupComboBox::Locate(const QString& typed)
{
    if (m_rows->rowCount() == 0)
        return false;
    const int column = m_properties.SearchFieldIndex;
    if (column < 0 || column >= m_rows->columnCount())
        return false;
    const QString search = m_properties.CaseSensitiveSearch ? typed : typed.toUpper();
    if (search.isEmpty()) {
        m_filter->SetSearch(column, QString());
        return false;
    }
    const QString before = m_filter->Search();
    m_filter->SetSearch(column, search);
    if (m_filter->rowCount() == 0) {
        if (m_properties.FixedList)
            m_filter->SetSearch(column, before);
        return false;
    }
    choose(m_filter->mapToSource(m_filter->index(0, 0)).row(), typed);
    return true;
}

void TqmLookupComboBox::textTyped(const QString& text)
{
    // Deleting back into the typed text searches again without completing,
    // else the completion would come straight back.
    const bool deleting = m_typed.startsWith(text) && text.size() < m_typed.size();
    m_typed = text;
    if (deleting) {
        const int column = m_properties.SearchFieldIndex;
        if (column >= 0)
            m_filter->SetSearch(column, m_properties.CaseSensitiveSearch ? text : text.toUpper());
        return;
    }
    if (!Locate(text)) {
        const QVariant before = m_key;
        m_key = QVariant();
        if (before != m_key)
            emit EditValueChanged();
    }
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
    PopupGrid()->horizontalHeader()->show();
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
