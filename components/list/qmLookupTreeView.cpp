#include "qmLookupTreeView.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace {
// The key column holds the key in the user role of the text item.
constexpr int kKeyRole = Qt::UserRole + 1;
// "No key" as it is kept: a key can be any text but this one.
const QString kNil = QStringLiteral("NIL");
} // namespace

TqmLookupTreeView::TqmLookupTreeView(QWidget* parent)
    : TqmLookupEdit(TqmPopupButtonBar::Look::Tree, parent)
    , m_rows(new QStandardItemModel(this))
    , m_filter(new TqmLookupFilterModel(this))
    , m_tree(new QTreeView)
{
    m_filter->setSourceModel(m_rows);
    m_filter->setRecursiveFilteringEnabled(true);
    m_tree->setModel(m_filter);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setPopupView(m_tree);
    // The editor draws its own border (below).
    m_edit->setFrame(false);
    setContentsMargins(1, 1, 1, 1);
}

void TqmLookupTreeView::SetListSource(const TqmDataSet* dataSet)
{
    m_rows->clear();
    m_rows->setColumnCount(2); // the text shown, the searched text
    if (dataSet) {
        const QString search = SearchField.isEmpty() ? ListField : SearchField;
        QHash<QString, QStandardItem*> byKey;
        QList<QPair<QString, QList<QStandardItem*>>> rows;
        for (int r = 0; r < dataSet->RecordCount(); ++r) {
            const QString key = VarToString(dataSet->ValueAt(r, KeyField));
            auto* text = new QStandardItem(VarToString(dataSet->ValueAt(r, ListField)));
            text->setData(key, kKeyRole);
            auto* searched = new QStandardItem(VarToString(dataSet->ValueAt(r, search)));
            byKey.insert(key, text);
            rows.append(
                {ParentField.isEmpty() ? QString() : VarToString(dataSet->ValueAt(r, ParentField)),
                 {text, searched}});
        }
        // Rows whose parent is missing (or is the row itself) are top rows.
        for (auto& [parentKey, items] : rows) {
            QStandardItem* parentItem = byKey.value(parentKey);
            if (parentItem && parentItem != items.first())
                parentItem->appendRow(items);
            else
                m_rows->appendRow(items);
        }
    }
    m_tree->setColumnHidden(1, true);
    m_tree->expandAll();
    SetKeyFieldValue(KeyFieldValue());
}

QModelIndex TqmLookupTreeView::findKey(const QString& key, const QModelIndex& parent) const
{
    for (int r = 0; r < m_rows->rowCount(parent); ++r) {
        const QModelIndex index = m_rows->index(r, 0, parent);
        if (index.data(kKeyRole).toString() == key)
            return index;
        const QModelIndex below = findKey(key, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

QString TqmLookupTreeView::KeyFieldValue() const
{
    return m_key == kNil ? QString() : m_key;
}

void TqmLookupTreeView::SetKeyFieldValue(const QVariant& value)
{
    const QString text = VarToString(value);
    const QString before = m_key;
    m_key = text.isEmpty() ? kNil : text;
    const QModelIndex at = m_key == kNil ? QModelIndex() : findKey(m_key);
    if (!at.isValid())
        m_key = kNil;
    setTextQuietly(at.isValid() ? at.data().toString() : QString());
    if (at.isValid())
        m_tree->setCurrentIndex(m_filter->mapFromSource(at));
    if (before != m_key)
        emit EditValueChanged();
}

QModelIndex TqmLookupTreeView::namedRow(const QString& text, const QModelIndex& parent) const
{
    // Depth first, the order the tree shows its rows in: the first whose
    // shown or searched text the typed text names, whole.
    const Qt::CaseSensitivity cs = CaseSensitiveSearch ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int r = 0; r < m_filter->rowCount(parent); ++r) {
        const QModelIndex index = m_filter->index(r, 0, parent);
        const QString searched = m_filter->index(r, 1, parent).data().toString();
        if (LookupTextNames(index.data().toString(), text, cs) ||
            LookupTextNames(searched, text, cs))
            return index;
        const QModelIndex below = namedRow(text, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

void TqmLookupTreeView::textTyped(const QString& text)
{
    // The candidates: the rows whose searched text contains the typed text
    // (with the rows above them); the choice: only the row it names.
    m_filter->SetSearch(1, CaseSensitiveSearch ? text : text.toUpper());
    m_tree->expandAll();
    const QModelIndex match = text.trimmed().isEmpty() ? QModelIndex() : namedRow(text);
    const QString before = m_key;
    m_key = match.isValid() ? match.data(kKeyRole).toString() : kNil;
    if (match.isValid())
        m_tree->setCurrentIndex(match);
    else if (m_tree->selectionModel())
        m_tree->selectionModel()->clear();
    if (before != m_key)
        emit EditValueChanged();
    if (!match.isValid() && candidateRows() == 0)
        sayWhetherNamed();
    else
        hideHint();
    showCandidates();
}

void TqmLookupTreeView::editorLeft()
{
    // What was typed gives way to the name of the row it chose.
    const QModelIndex at = m_key == kNil ? QModelIndex() : findKey(m_key);
    if (at.isValid())
        setTextQuietly(at.data().toString());
    sayWhetherNamed();
}

namespace {

// The rows of the (expanded) tree below parent, the parent not counted.
int shownRows(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    int rows = 0;
    for (int r = 0; r < model->rowCount(parent); ++r)
        rows += 1 + shownRows(model, model->index(r, 0, parent));
    return rows;
}

} // namespace

int TqmLookupTreeView::candidateRows() const
{
    return shownRows(m_filter);
}

QSize TqmLookupTreeView::popupViewSize() const
{
    const int frame = 2 * m_tree->frameWidth();
    const int rows = candidateRows();
    const int rowHeight = rows > 0 ? m_tree->sizeHintForRow(0) : m_tree->fontMetrics().height();
    // The tree's own measure of its column (indentation included), reached
    // through the view's public interface.
    const QAbstractItemView* view = m_tree;
    int width = view->sizeHintForColumn(0) + frame;
    if (rows > DropDownRows)
        width += m_tree->verticalScrollBar()->sizeHint().width();
    return {width, qBound(1, rows, DropDownRows) * qMax(1, rowHeight) + frame};
}

void TqmLookupTreeView::popupRowChosen(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The row as the search shows it: taken before the search is cleared,
    // which lays the rows out anew.
    const QVariant key = m_filter->mapToSource(index).data(kKeyRole);
    m_filter->SetSearch(1, QString());
    m_tree->expandAll();
    SetKeyFieldValue(key);
}

void TqmLookupTreeView::paintEvent(QPaintEvent* event)
{
    TqmLookupEdit::paintEvent(event);
    if (BorderStyle == TqmTreeViewBorderStyle::libsNone)
        return;
    QPainter p(this);
    p.setPen(BorderColor);
    if (BorderStyle == TqmTreeViewBorderStyle::libsUnderLine)
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
    else
        p.drawRect(rect().adjusted(0, 0, -1, -1));
}
