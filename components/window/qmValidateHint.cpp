/*
 * Marks controls and grid cells with a warning colour and shows the reason in a balloon at the
 * pointer. A hinted control has an item that saves its palette and tool tip, changes them, and
 * puts them back when destroyed. A view with hinted cells has an item that wraps its delegates and
 * keeps the cell hints until the last one is deleted or the model's rows change. The component
 * filters events of the controls and the views' viewports; tool tip and mouse move events bring up
 * the one shared balloon, and m_currentCell remembers the cell it was shown for.
 */
#include "qmValidateHint.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

const QColor TqmValidateHint::HintColor(255, 220, 185);

// Paints the hinted cells of a view in the warning colour and leaves all
// else to the delegate it wraps.
class TqmValidateHintDelegate : public QAbstractItemDelegate {
public:
    TqmValidateHintDelegate(QAbstractItemDelegate* inner, TqmValidateHintGridItem* grid,
                            QObject* parent)
        : QAbstractItemDelegate(parent)
        , m_inner(inner)
        , m_grid(grid)
    {
        // The view listens to the delegate it holds, which is now the wrapper. Unless the inner
        // delegate's signals are passed on, its editors would neither commit nor close.
        connect(inner, &QAbstractItemDelegate::commitData, this,
                &QAbstractItemDelegate::commitData);
        connect(inner, &QAbstractItemDelegate::closeEditor, this,
                &QAbstractItemDelegate::closeEditor);
        connect(inner, &QAbstractItemDelegate::sizeHintChanged, this,
                &QAbstractItemDelegate::sizeHintChanged);
    }

    // The grid item is gone: paint as the wrapped delegate does.
    void Detach() { m_grid = nullptr; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The colour is laid down first, so the inner delegate draws its text and selection over
        // it.
        if (m_grid && m_grid->Cell(index))
            painter->fillRect(option.rect, TqmValidateHint::HintColor);
        if (m_inner)
            m_inner->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_inner ? m_inner->sizeHint(option, index) : QSize();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        return m_inner ? m_inner->createEditor(parent, option, index) : nullptr;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // An editor has to go back to the delegate that made it. The base class takes over only
        // when that delegate no longer exists.
        if (m_inner)
            m_inner->destroyEditor(editor, index);
        else
            QAbstractItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (m_inner)
            m_inner->setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        if (m_inner)
            m_inner->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        if (m_inner)
            m_inner->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        return m_inner && m_inner->editorEvent(event, model, option, index);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        return m_inner && m_inner->helpEvent(event, view, option, index);
    }
    // The view filters its editors' events through the delegate it holds,
    // this one: Enter, Tab, Escape and leaving the editor must reach the
    // wrapped delegate, or an edit of a hinted grid is never committed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return m_inner && m_inner->eventFilter(watched, event);
    }

private:
    // A view does not own its delegates, so the wrapped one may be deleted while the wrapper is
    // still in use; the calls above therefore test it first.
    QPointer<QAbstractItemDelegate> m_inner;
    // Not owned. The grid item clears it through Detach in its destructor, because the wrapper
    // lives on until its deferred deletion.
    TqmValidateHintGridItem* m_grid;
};

// ---- control items

TqmValidateHintControlItem::TqmValidateHintControlItem(QWidget* control, const QString& hintText)
    : Control(control)
    , Key(control)
    , HintText(hintText)
    , SaveHintText(control->toolTip())
    , SaveOwnPalette(control->testAttribute(Qt::WA_SetPalette))
    , SavePalette(control->palette())
{
    // The old tool tip, palette and WA_SetPalette flag are already saved by the initialisers. That
    // has to come before setPalette, which sets the flag itself and would make an inherited
    // palette look like the control's own.
    QPalette palette = control->palette();
    if (qobject_cast<QCheckBox*>(control)) {
        // A check box has no field to colour: its text turns maroon.
        palette.setColor(QPalette::WindowText, QColor(128, 0, 0));
        palette.setColor(QPalette::ButtonText, QColor(128, 0, 0));
    } else {
        // Base is the background of an entry field; a combo box may be drawn with the Button
        // colour instead, so it gets both.
        palette.setColor(QPalette::Base, TqmValidateHint::HintColor);
        if (qobject_cast<QComboBox*>(control))
            palette.setColor(QPalette::Button, TqmValidateHint::HintColor);
    }
    control->setPalette(palette);
    control->setToolTip(hintText);
}

TqmValidateHintControlItem::~TqmValidateHintControlItem()
{
    if (!Control)
        return;
    // A palette the control only inherited is inherited again.
    Control->setPalette(SaveOwnPalette ? SavePalette : QPalette());
    Control->setToolTip(SaveHintText);
}

void TqmValidateHintControlItem::SetHintText(const QString& hintText)
{
    HintText = hintText;
    if (Control)
        Control->setToolTip(hintText);
}

// ---- grid items

TqmValidateHintGridItem::TqmValidateHintGridItem(TqmValidateHint* owner, QAbstractItemView* view)
    : GridView(view)
    , Key(view)
{
    // Saved before the wrapper goes in, as the destructor puts this one back.
    m_saveDelegate = view->itemDelegate();
    auto* wrapper = new TqmValidateHintDelegate(view->itemDelegate(), this, view);
    // The view-wide wrapper must be the first in the list: the destructor compares the view's
    // delegate with m_wrappers.front().
    m_wrappers.emplace_back(wrapper);
    view->setItemDelegate(wrapper);
    if (QAbstractItemModel* model = view->model()) {
        // A column's own delegate goes before the view's, so each needs a wrapper of its own, or
        // hinted cells in that column would stay uncoloured. Columns without one are covered by
        // the view-wide wrapper.
        for (int column = 0; column < model->columnCount(); ++column) {
            QAbstractItemDelegate* own = view->itemDelegateForColumn(column);
            if (!own)
                continue;
            m_saveColumnDelegates.insert(column, own);
            auto* columnWrapper = new TqmValidateHintDelegate(own, this, view);
            m_wrappers.emplace_back(columnWrapper);
            view->setItemDelegateForColumn(column, columnWrapper);
        }
        // Record indexes move with any of these: the hints would name other rows.
        auto drop = [owner, view] { owner->dropGridItem(view); };
        // The slots capture the owner and the view, not this item, because dropGridItem destroys
        // the item while the slot is still running.
        m_connections.push_back(
            QObject::connect(model, &QAbstractItemModel::rowsInserted, owner, drop));
        m_connections.push_back(
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, owner, drop));
        m_connections.push_back(
            QObject::connect(model, &QAbstractItemModel::rowsMoved, owner, drop));
        m_connections.push_back(
            QObject::connect(model, &QAbstractItemModel::modelReset, owner, drop));
        m_connections.push_back(
            QObject::connect(model, &QAbstractItemModel::layoutChanged, owner, drop));
    }
    // Without tracking, a widget gets mouse moves only while a button is held, and the balloon
    // would not follow a resting hand. The old setting is kept for the destructor.
    m_saveMouseTracking = view->viewport()->hasMouseTracking();
    view->viewport()->setMouseTracking(true);
    // The owner is the filter, not this item: its eventFilter finds the item again by comparing
    // viewports.
    view->viewport()->installEventFilter(owner);
    m_connections.push_back(QObject::connect(view, &QObject::destroyed, owner,
                                             [owner, view] { owner->dropGridItem(view); }));
}

TqmValidateHintGridItem::~TqmValidateHintGridItem()
{
    // Cut first, so that nothing done to the view below can call dropGridItem for this item again.
    for (const auto& c : m_connections)
        QObject::disconnect(c);
    // The wrappers are deleted later and the view may still call them until then; after Detach
    // they no longer ask this item for cells.
    for (const auto& wrapper : m_wrappers)
        if (wrapper)
            wrapper->Detach();
    if (GridView) {
        // Put back only what is still ours: the window may have set a
        // delegate of its own since.
        if (!m_wrappers.empty() && GridView->itemDelegate() == m_wrappers.front())
            GridView->setItemDelegate(m_saveDelegate);
        // A column is restored only if one of the wrappers still sits on it; a delegate set there
        // in the meantime is left in place.
        for (auto it = m_saveColumnDelegates.cbegin(); it != m_saveColumnDelegates.cend(); ++it) {
            QAbstractItemDelegate* current = GridView->itemDelegateForColumn(it.key());
            if (std::any_of(m_wrappers.cbegin(), m_wrappers.cend(),
                            [current](const auto& w) { return w && w == current; }))
                GridView->setItemDelegateForColumn(it.key(), it.value());
        }
        GridView->viewport()->setMouseTracking(m_saveMouseTracking);
        // Paints the view again without the warning colour, now through its old delegates.
        GridView->viewport()->update();
    }
    // Later: the view may still be inside a call of the wrapper.
    for (const auto& wrapper : m_wrappers)
        if (wrapper)
            wrapper->deleteLater();
}

// The separator keeps pairs apart that would otherwise read the same: record 1 with item 12 gives
// "1$12", record 11 with item 2 gives "11$2".
QString TqmValidateHintGridItem::CellKey(int recordIndex, int itemID)
{
    return QStringLiteral("%1$%2").arg(recordIndex).arg(itemID);
}

// The returned cell still belongs to m_cells. Each cell is allocated by itself, so adding others
// does not move it and m_currentCell stays valid until that cell is removed.
TqmValidateHintGridCellItem* TqmValidateHintGridItem::Cell(int recordIndex, int itemID) const
{
    for (const auto& cell : m_cells)
        if (cell->RecordIndex == recordIndex && cell->ItemID == itemID)
            return cell.get();
    return nullptr;
}

// A hint's record index is matched with the model row and its item ID with the model column. An
// invalid index, which indexAt gives for an empty part of the view, has no hint.
TqmValidateHintGridCellItem* TqmValidateHintGridItem::Cell(const QModelIndex& index) const
{
    return index.isValid() ? Cell(index.row(), index.column()) : nullptr;
}

// Keeps at most one hint for a cell: a second call for the same pair replaces the text in place,
// and the pointer handed out earlier stays good.
TqmValidateHintGridCellItem* TqmValidateHintGridItem::AddCell(int recordIndex, int itemID,
                                                              const QString& hintText)
{
    TqmValidateHintGridCellItem* cell = Cell(recordIndex, itemID);
    if (!cell) {
        m_cells.push_back(std::make_unique<TqmValidateHintGridCellItem>());
        cell = m_cells.back().get();
        cell->GridView = GridView;
        cell->RecordIndex = recordIndex;
        cell->ItemID = itemID;
    }
    cell->HintText = hintText;
    return cell;
}

// Frees the cell, so a caller holding a pointer to it has to let go first, as DeleteCellHint does
// with m_currentCell.
bool TqmValidateHintGridItem::RemoveCell(int recordIndex, int itemID)
{
    auto it = std::find_if(m_cells.begin(), m_cells.end(), [&](const auto& cell) {
        return cell->RecordIndex == recordIndex && cell->ItemID == itemID;
    });
    if (it == m_cells.end())
        return false;
    m_cells.erase(it);
    return true;
}

// ---- the component

TqmValidateHint::TqmValidateHint(QObject* parent)
    : QObject(parent)
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(5000);
    // Only the balloon goes; m_currentCell stays. Moving on within the same cell therefore does
    // not bring the balloon back, but leaving the cell and returning does.
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_hideTimer.stop();
        if (m_balloon)
            m_balloon->hide();
    });
}

TqmValidateHint::~TqmValidateHint()
{
    // Controls and views get their looks back while the lists and the balloon still exist, since
    // restoring them can send events to eventFilter.
    ClearAll();
}

TqmValidateHintControlItem* TqmValidateHint::ControlItem(const QWidget* control) const
{
    for (const auto& item : m_controlItems)
        if (item->Key == control)
            return item.get();
    return nullptr;
}

TqmValidateHintGridItem* TqmValidateHint::GridItem(const QAbstractItemView* view) const
{
    for (const auto& item : m_gridItems)
        if (item->Key == view)
            return item.get();
    return nullptr;
}

bool TqmValidateHint::AddHint(QWidget* control, const QString& hintText)
{
    if (!control)
        return false;
    // A control has one item only. A second would save the warning colour and the hint as the
    // control's own look and later give those back.
    if (TqmValidateHintControlItem* item = ControlItem(control)) {
        item->SetHintText(hintText);
        return true;
    }
    m_controlItems.push_back(std::make_unique<TqmValidateHintControlItem>(control, hintText));
    control->installEventFilter(this);
    // Finds the item by address alone, as the control is already being destroyed when this runs.
    connect(control, &QObject::destroyed, this, [this](QObject* gone) {
        // Nothing to give back to a control that is gone.
        auto it = std::find_if(m_controlItems.begin(), m_controlItems.end(),
                               [gone](const auto& item) { return item->Key == gone; });
        if (it != m_controlItems.end())
            m_controlItems.erase(it);
    });
    return true;
}

// Hints the view as a whole, like any other control. The hint is kept among the control items, so
// DeleteHint takes it back, not DeleteCellHint.
bool TqmValidateHint::AddGridHint(QAbstractItemView* grid, const QString& hintText)
{
    return AddHint(grid, hintText);
}

bool TqmValidateHint::AddCellHint(QAbstractItemView* tableView, int recordIndex, int itemID,
                                  const QString& hintText)
{
    if (!tableView)
        return false;
    TqmValidateHintGridItem* grid = GridItem(tableView);
    // The view's delegates are wrapped with its first cell hint; further hints join the same grid
    // item.
    if (!grid) {
        m_gridItems.push_back(std::make_unique<TqmValidateHintGridItem>(this, tableView));
        grid = m_gridItems.back().get();
    }
    grid->AddCell(recordIndex, itemID, hintText);
    repaintCell(tableView, recordIndex, itemID);
    return true;
}

bool TqmValidateHint::DeleteHint(QWidget* control)
{
    auto it = std::find_if(m_controlItems.begin(), m_controlItems.end(),
                           [control](const auto& item) { return item->Key == control; });
    if (it == m_controlItems.end())
        return false;
    releaseControl(it);
    return true;
}

void TqmValidateHint::releaseControl(
    std::vector<std::unique_ptr<TqmValidateHintControlItem>>::iterator it)
{
    // Taken out of the list before the control is restored, so that a call coming back in
    // meanwhile finds no emptied entry.
    std::unique_ptr<TqmValidateHintControlItem> item = std::move(*it);
    m_controlItems.erase(it);
    if (item->Control) {
        item->Control->removeEventFilter(this);
        disconnect(item->Control, &QObject::destroyed, this, nullptr);
    }
    // item goes here and gives the control back its colour and tool tip
}

bool TqmValidateHint::DeleteCellHint(QAbstractItemView* tableView, int recordIndex, int itemID)
{
    TqmValidateHintGridItem* grid = GridItem(tableView);
    if (!grid)
        return false;
    TqmValidateHintGridCellItem* cell = grid->Cell(recordIndex, itemID);
    if (!cell)
        return false;
    // m_currentCell points into the grid item, so it must be cleared before RemoveCell frees the
    // cell.
    if (cell == m_currentCell) {
        hideBalloon();
        m_currentCell = nullptr;
    }
    grid->RemoveCell(recordIndex, itemID);
    // With its last hint gone the view gets its own delegates and mouse tracking back; until then
    // repainting the one cell is enough.
    if (grid->Cells().empty())
        dropGridItem(tableView);
    else
        repaintCell(tableView, recordIndex, itemID);
    return true;
}

// Takes a plain QObject because it also runs from the destroyed signal, when the view is no longer
// a whole view. The pointer serves only to find the item.
void TqmValidateHint::dropGridItem(const QObject* view)
{
    auto it = std::find_if(m_gridItems.begin(), m_gridItems.end(),
                           [view](const auto& item) { return item->Key == view; });
    if (it == m_gridItems.end())
        return;
    // Comparing row and column would not do: two grids may both have a hint at row 0, column 1.
    // The cell found there must be the very object m_currentCell points to.
    if (m_currentCell &&
        (*it)->Cell(m_currentCell->RecordIndex, m_currentCell->ItemID) == m_currentCell) {
        hideBalloon();
        m_currentCell = nullptr;
    }
    if ((*it)->GridView)
        (*it)->GridView->viewport()->removeEventFilter(this);
    // Out of the list first: restoring the view may send us events.
    std::unique_ptr<TqmValidateHintGridItem> item = std::move(*it);
    m_gridItems.erase(it);
}

void TqmValidateHint::ClearAll()
{
    hideBalloon();
    m_currentCell = nullptr;
    // Each call takes the first entry out of the list, so the loops test for empty instead of
    // walking the list with an iterator.
    while (!m_controlItems.empty())
        releaseControl(m_controlItems.begin());
    while (!m_gridItems.empty())
        dropGridItem(m_gridItems.front()->Key);
}

void TqmValidateHint::repaintCell(QAbstractItemView* view, int recordIndex, int itemID)
{
    if (!view || !view->model())
        return;
    // The model answers with an invalid index for a row or column it does not have, and then there
    // is nothing to repaint.
    const QModelIndex index = view->model()->index(recordIndex, itemID);
    if (index.isValid())
        view->viewport()->update(view->visualRect(index));
}

// Leads the user to one hint: the first control added, or, without hinted controls, the first cell
// of the first grid that has one. A control goes first even if a cell was hinted before it.
void TqmValidateHint::ShowHint()
{
    if (!m_controlItems.empty()) {
        ShowHintControl(m_controlItems.front()->Control);
        return;
    }
    for (const auto& grid : m_gridItems) {
        if (grid->Cells().empty())
            continue;
        const TqmValidateHintGridCellItem& cell = *grid->Cells().front();
        ShowHintCell(grid->GridView, cell.RecordIndex, cell.ItemID);
        return;
    }
}

void TqmValidateHint::ShowHintControl(QWidget* control)
{
    if (!control)
        return;
    // Puts the pointer just inside the lower right corner: at (190, 19) in a control of 200 by 24.
    // No balloon is opened here; that is left to the tool tip event of a pointer resting on the
    // control.
    QCursor::setPos(control->mapToGlobal(QPoint(control->width() - 10, control->height() - 5)));
    if (m_form) {
        m_form->activateWindow();
        control->setFocus(Qt::OtherFocusReason);
    }
}

void TqmValidateHint::ShowHintCell(QAbstractItemView* tableView, int recordIndex, int itemID)
{
    if (!tableView || !tableView->model())
        return;
    const QModelIndex index = tableView->model()->index(recordIndex, itemID);
    if (!index.isValid())
        return;
    tableView->setCurrentIndex(index);
    // Must come before visualRect, which gives the cell's place in the viewport as scrolled at
    // that moment.
    tableView->scrollTo(index);
    const QRect cell = tableView->visualRect(index);
    // A cell that cannot be brought into sight, such as one in a hidden column, leaves the pointer
    // and the focus where they are.
    if (!cell.intersects(tableView->viewport()->rect()))
        return;
    // A cell at (40, 60) of 100 by 30 puts the pointer at (138, 80) in the viewport. The mouse
    // move that follows lets viewportMouseMove open the balloon.
    QCursor::setPos(tableView->viewport()->mapToGlobal(
        QPoint(cell.x() + cell.width() - 2, cell.y() + cell.height() - 10)));
    if (m_form) {
        m_form->activateWindow();
        tableView->setFocus(Qt::OtherFocusReason);
    }
}

void TqmValidateHint::showBalloon(const QPoint& screenPoint, const QString& text)
{
    // Made with the first hint shown and then reused.
    if (!m_balloon)
        m_balloon = std::make_unique<TqmHintBalloon>();
    m_balloon->ShowAt(screenPoint, HintCaption(), text);
    // Starting a running timer begins its interval again, so the five seconds count from the
    // latest hint.
    m_hideTimer.start();
}

// Leaves m_currentCell alone: the callers clear or replace it themselves.
void TqmValidateHint::hideBalloon()
{
    m_hideTimer.stop();
    if (m_balloon)
        m_balloon->hide();
}

// Opens the balloon when the pointer enters a hinted cell and closes it over any other place.
// m_currentCell tells entering from moving within.
void TqmValidateHint::viewportMouseMove(QAbstractItemView* view, const QPoint& pos)
{
    TqmValidateHintGridItem* grid = GridItem(view);
    const TqmValidateHintGridCellItem* cell = grid ? grid->Cell(view->indexAt(pos)) : nullptr;
    if (!cell) {
        hideBalloon();
        m_currentCell = nullptr;
        return;
    }
    // Within the same cell the balloon stays where it opened and its time runs on; otherwise each
    // small move would reopen it.
    if (cell == m_currentCell)
        return;
    hideBalloon();
    showBalloon(view->viewport()->mapToGlobal(pos), cell->HintText);
    m_currentCell = cell;
}

bool TqmValidateHint::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // A hinted control shows its hint in the balloon, not as a plain tip.
        for (const auto& item : m_controlItems)
            if (item->Key == watched) {
                showBalloon(static_cast<QHelpEvent*>(event)->globalPos(), item->HintText);
                m_currentCell = nullptr;
                // Stops the event here, or Qt would show the control's tool tip, which holds the
                // same text, beside the balloon.
                return true;
            }
        break;
    case QEvent::MouseMove:
        for (const auto& grid : m_gridItems)
            if (grid->GridView && grid->GridView->viewport() == watched) {
                // The event is only looked at: it goes on to the view, whose own selecting and
                // dragging still work.
                viewportMouseMove(grid->GridView,
                                  static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            }
        break;
    // Leaving any watched control or viewport closes the balloon, and clearing the cell lets it
    // open again when the pointer comes back to the same one.
    case QEvent::Leave:
        hideBalloon();
        m_currentCell = nullptr;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
