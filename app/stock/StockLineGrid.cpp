#include "StockLineGrid.h"

#include "CommonFunc.h"

#include "qmWindows.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

TStockLineGrid::TStockLineGrid(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent)
{
    setItemDelegate(new TStockCellDelegate(this));
    setTabKeyNavigation(true);
    // The lines are numbered under "行", the focused one's number in bold.
    TGridIndicator::DrawGridIndicator(this);
}

void TStockLineGrid::keyPressEvent(QKeyEvent* event)
{
    // Enter on a cell moves on to the next one, as Tab does.
    if (TStockCellDelegate::IsEnter(event) && state() != EditingState) {
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TStockLineGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex current = currentIndex();
    m_tapOnCurrent = current.isValid() && indexAt(event->position().toPoint()) == current &&
                     state() != EditingState;
    QTableWidget::mousePressEvent(event);
}

void TStockLineGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableWidget::mouseReleaseEvent(event);
    // A second tap on the current cell edits it at once. The view's own
    // "selected clicked" waits for a double click first and drops the keys
    // typed meanwhile; and with whole lines selected, every cell of the line
    // would count as tapped a second time.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_tapOnCurrent && event->button() == Qt::LeftButton && index == currentIndex() &&
        state() != EditingState && (editTriggers() & DoubleClicked))
        edit(index, DoubleClicked, nullptr);
    m_tapOnCurrent = false;
}

QString TStockLineGrid::CheckTyped(int row, int column, const QString& text) const
{
    return m_check ? m_check(row, column, text) : QString();
}

bool TStockLineGrid::focusNextPrevChild(bool next)
{
    // A grid going out of sight lets the keyboard go on.
    if (!isVisible() || !isEnabled())
        return QTableWidget::focusNextPrevChild(next);
    // Tab moves the cursor within the grid only; past its first or last cell
    // the keys stay here (the view's own step would hand them to the next
    // box of the window).
    QKeyEvent step(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    keyPressEvent(&step);
    return true;
}

QModelIndex TStockLineGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
    if (!current.isValid() || !next.isValid() || (action != MoveNext && action != MovePrevious))
        return next;
    // The view would wrap round to the other end of the grid.
    const QHeaderView* header = horizontalHeader();
    const int from = header->visualIndex(current.column());
    const int to = header->visualIndex(next.column());
    const bool wrapped =
        action == MoveNext
            ? next.row() < current.row() || (next.row() == current.row() && to <= from)
            : next.row() > current.row() || (next.row() == current.row() && to >= from);
    return wrapped ? QModelIndex() : next;
}

// ---------------------------------------------------------------------------

bool TStockCellDelegate::IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~Qt::KeypadModifier);
}

bool TStockCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (IsEnter(event))
        if (auto* editor = qobject_cast<QWidget*>(watched)) {
            FinishEdit(editor, EditNextItem);
            return true;
        }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void TStockCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    m_refused = false;
    const auto* grid = qobject_cast<const TStockLineGrid*>(parent());
    const auto* typed = qobject_cast<const QLineEdit*>(editor);
    if (grid && typed) {
        const QString refusal = grid->CheckTyped(index.row(), index.column(), typed->text());
        if (!refusal.isEmpty()) {
            Refuse(editor, refusal);
            return;
        }
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TStockCellDelegate::Refuse(const QWidget* editor, const QString& words) const
{
    m_refused = true;
    TqmWindows::GetWindows().ShowMessageLater(words, editor->window());
}

void TStockCellDelegate::FinishEdit(QWidget* editor, EndEditHint hint)
{
    // A closed editor is hidden until it goes.
    if (!editor->isVisible() || !MayFinish(editor))
        return;
    const QWidget* before = m_finishing;
    m_finishing = editor;
    m_refused = false;
    emit commitData(editor);
    // A refused value keeps the cursor on its cell to be typed again.
    emit closeEditor(editor, m_refused ? NoHint : hint);
    m_finishing = before;
}

void TStockCellDelegate::FinishEditLater(QWidget* editor, EndEditHint hint)
{
    QPointer<QWidget> open(editor);
    QMetaObject::invokeMethod(
        this,
        [this, open, hint] {
            if (open)
                FinishEdit(open, hint);
        },
        Qt::QueuedConnection);
}
