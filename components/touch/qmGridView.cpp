/*
 * Shows items as cells of equal size in rows that scroll a whole row at a time. A cell's place is
 * never stored as the truth: it follows from its index, the column count and the top row, and
 * ItemView works it out whenever a view is asked for. Refresh recomputes columns, rows and scroll
 * bar, and has to run after items are added. Painting and hit testing both go through the same
 * index arithmetic, so they agree on where a cell is. Views are made on demand, which keeps large
 * shared lists cheap; subclasses change the look by overriding the draw methods.
 */
#include "qmGridView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>

namespace {
// A release this close to its press is a tap.
constexpr int kTapTolerance = 10;
// A release this far above or below its press, and mostly so, is a swipe.
constexpr int kSwipeDistance = 60;
constexpr int kCornerRadius = 2;
// One notch of a mouse wheel.
constexpr int kWheelNotch = 120;

const QColor kSelectOuter(204, 204, 204);
const QColor kSelectGreen(0, 112, 0);
const QColor kPlainInner(156, 156, 156);
const QColor kPlainOuter(225, 225, 225);

// A rounded outline whose outer pixels lie on the edges of rect.
void outline(QPainter& p, const QRect& rect, const QColor& colour)
{
    // A one pixel pen draws the right and bottom sides one pixel beyond the rectangle's size, so
    // the rectangle is made smaller by one to stay inside.
    p.setPen(colour);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(0, 0, -1, -1), kCornerRadius, kCornerRadius);
}
} // namespace

// ---------------------------------------------------------------------------

void DrawWrappedCaption(QPainter& p, const QRect& rect, const QString& text, Qt::Alignment align)
{
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QFontMetrics fm = p.fontMetrics();
    const int flags = int(align | Qt::AlignVCenter);
    // A caption that fits on one line skips the text layout altogether.
    if (fm.horizontalAdvance(text) <= rect.width()) {
        p.drawText(rect, flags, text);
        return;
    }
    // Wraps at word boundaries or, for Chinese, anywhere; the last line that
    // fits takes what is left and ends in an ellipsis when it is too long.
    QTextLayout layout(text, p.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int lineHeight = fm.height();
    // At least one line is drawn even when the rectangle is lower than the font. With a height of
    // 50 and lines of 16, three lines fit.
    const int maxLines = qMax(1, rect.height() / lineHeight);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        // The last permitted line takes all the remaining text, not just what the layout would put
        // there, so that eliding can tell that something was cut off.
        if (lines.size() + 1 == maxLines) {
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, rect.width()));
            break;
        }
        // Wrapping at a space leaves it at the end of the line, where it would push centred text
        // off the middle.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    const int height = int(lines.size()) * lineHeight;
    // Centres the block as a whole: two lines of 16 in a height of 50 start 9 below the top.
    int y = rect.top() + (rect.height() - height) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(rect.left(), y, rect.width(), lineHeight),
                   int(align | Qt::AlignVCenter | Qt::TextSingleLine), line);
        y += lineHeight;
    }
}

// ---------------------------------------------------------------------------
// TGridItem, TGridItemView

TGridItem::TGridItem(QString itemID, QString caption)
    : ItemID(std::move(itemID))
    , Caption(std::move(caption))
{
}

TGridItem* TGridItem::AddItem(const QString& itemID, const QString& caption)
{
    return new TGridItem(itemID, caption);
}

TGridItemView::TGridItemView(TGridItem* item, bool ownsItem)
    : m_item(item)
    , m_ownsItem(ownsItem)
{
}

TGridItemView::~TGridItemView()
{
    // Views of shared items leave the item alone, since its owner frees it.
    if (m_ownsItem)
        delete m_item;
}

QRect TGridItemView::ClientRect() const
{
    // The cell less its margin, in content coordinates that do not change with scrolling;
    // VisableClientRect gives the same area in viewport coordinates, ready for painting.
    return BoundsRect.adjusted(Margin.Left, Margin.Top, -Margin.Right, -Margin.Bottom);
}

QRect TGridItemView::VisableClientRect() const
{
    return VisableBoundsRect.adjusted(Margin.Left, Margin.Top, -Margin.Right, -Margin.Bottom);
}

TGridItemView* TGridItemViews::at(qsizetype index) const
{
    // Goes through ItemView, so merely reading an entry builds its view if there was none.
    return m_grid->ItemView(static_cast<int>(index));
}

qsizetype TGridItemViews::size() const
{
    return m_grid->ItemCount();
}

// ---------------------------------------------------------------------------
// TqmGridView

TqmGridView::TqmGridView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_itemsByID(false)
{
    resize(250, 200);
    setMinimumSize(2, 2);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar shows whenever the rows do not all fit.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar counts rows, not pixels: its value is the index of the top row, and one step is one
    // row.
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(1);
    verticalScrollBar()->setRange(0, 0);
    viewport()->setMouseTracking(true);
    // The whole client area is painted on every paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

TqmGridView::~TqmGridView()
{
    // The hash is emptied first, while the items it points at still exist; deleting the views then
    // frees the items they own.
    m_itemsByID.Clear();
    qDeleteAll(m_views);
}

void TqmGridView::AddItem(TGridItem* item)
{
    if (!item)
        return;
    auto* view = new TGridItemView(item);
    try {
        // Filing the ID comes before the lists are touched, so if it throws, the view is dropped
        // and the grid is as it was.
        indexByID().Add(item->ItemID, item);
    } catch (...) {
        delete view;
        throw;
    }
    view->Margin = m_itemMargin;
    // Shared items added earlier may have no view yet. After three of those, this grows the list
    // to four, with null in the first three slots, and the new view lands at the index of its
    // item.
    m_views.resize(m_items.size() + 1);
    m_views.last() = view;
    m_items.append(item);
}

void TqmGridView::AddSharedItem(TGridItem* item)
{
    if (!item)
        return;
    // Filed by ID only when an ID is first looked up, and given a view only
    // when its cell is drawn: a search shows thousands of cells at every
    // keystroke, looks none up and draws a page of them.
    m_indexStale = true;
    m_items.append(item);
}

TGridItem* TqmGridView::ItemAt(int index) const
{
    return index >= 0 && index < ItemCount() ? m_items.at(index) : nullptr;
}

TGridItemView* TqmGridView::builtView(int index) const
{
    // Gives only a view that already exists, for callers that would gain nothing from building
    // one.
    return index >= 0 && index < m_views.size() ? m_views.at(index) : nullptr;
}

TGridItemView* TqmGridView::ItemView(int index) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    if (index >= m_views.size())
        m_views.resize(m_items.size());
    // A null slot means the view has not been asked for yet. A view built late picks up the
    // selection and hover marks here, as the indexes may have been set before it existed.
    TGridItemView*& slot = m_views[index];
    if (!slot) {
        slot = new TGridItemView(m_items.at(index), false);
        slot->Margin = m_itemMargin;
        if (index == m_selectItemIndex)
            slot->DrawStyles |= TItemDrawStyle::dsSelect;
        if (index == m_hoverItemIndex)
            slot->DrawStyles |= TItemDrawStyle::dsHover;
    }
    // The place follows from the index and the present layout, which may
    // have changed since the view was built.
    TGridItemView* view = slot;
    // With 3 columns, index 7 is row 2, column 1; with cells of 100 by 60 its bounds start at
    // (100, 120).
    view->Row = index / m_columnCount;
    view->Column = index % m_columnCount;
    view->BoundsRect =
        QRect(view->Column * m_itemWidth, view->Row * m_itemHeight, m_itemWidth, m_itemHeight);
    UpdateVisableBounds(view);
    return view;
}

TGridItem* TqmGridView::GetItem(const QString& itemID) const
{
    return indexByID().ValueOf(itemID);
}

void TqmGridView::DeleteItem(const QString& itemID)
{
    // The lookup also brings a stale index up to date, so the removal below can work on the hash
    // directly.
    TGridItem* item = indexByID().ValueOf(itemID);
    if (!item)
        return;
    const int index = static_cast<int>(m_items.indexOf(item));
    // The ID is last used here, before the item can be freed, so a caller may pass the item's own
    // ItemID.
    m_itemsByID.Remove(itemID);
    m_items.removeAt(index);
    if (index < m_views.size()) {
        // Frees the item too when the grid owns it.
        delete m_views.at(index);
        m_views.removeAt(index);
    }
    // The indexes after the removed cell moved down by one.
    if (m_selectItemIndex == index)
        m_selectItemIndex = -1;
    else if (m_selectItemIndex > index)
        --m_selectItemIndex;
    if (m_hoverItemIndex == index)
        m_hoverItemIndex = -1;
    else if (m_hoverItemIndex > index)
        --m_hoverItemIndex;
    Refresh();
}

TqmHash<TGridItem>& TqmGridView::indexByID() const
{
    // Rebuilds the whole hash once after any number of shared items, at the first lookup that
    // needs it.
    if (m_indexStale) {
        m_itemsByID.Clear();
        for (TGridItem* item : m_items)
            m_itemsByID.Add(item->ItemID, item, true);
        m_indexStale = false;
    }
    return m_itemsByID;
}

void TqmGridView::Clear()
{
    m_itemsByID.Clear();
    m_indexStale = false;
    qDeleteAll(m_views);
    m_views.clear();
    m_items.clear();
    m_selectItemIndex = -1;
    m_hoverItemIndex = -1;
    Refresh();
}

void TqmGridView::Refresh()
{
    // The order matters: the bar's range and value are derived from the row count and top row that
    // CalculateView settles.
    CalculateView();
    UpdateScrollBar();
    viewport()->update();
}

QRect TqmGridView::GridClientRect() const
{
    return viewport()->rect().adjusted(m_gridMargin.Left, m_gridMargin.Top, -m_gridMargin.Right,
                                       -m_gridMargin.Bottom);
}

void TqmGridView::CalculateView()
{
    const QRect client = GridClientRect();
    // At least one column even when the area is narrower than a cell, as the column count is a
    // divisor elsewhere.
    m_columnCount = qMax(1, client.width() / m_itemWidth);
    const int count = ItemCount();
    // Each cell's place follows from its index: see ItemView.
    m_rowCount = (count + m_columnCount - 1) / m_columnCount;
    if (m_rowCount == 0)
        m_topRowIndex = 0;
    else if (m_topRowIndex > m_rowCount - 1)
        m_topRowIndex = m_rowCount - 1;
    else if (m_topRowIndex < 0)
        m_topRowIndex = 0;
    if (count == 0)
        m_selectItemIndex = -1;
}

int TqmGridView::HorizOffset() const
{
    // The width left over by whole columns. In 250 pixels, cells of 80 make 3 columns and leave
    // 10, so centred content starts at 5 and right-aligned content at 10.
    const int free = GridClientRect().width() - m_columnCount * m_itemWidth;
    if (m_contentAlignment & Qt::AlignHCenter)
        return free / 2;
    if (m_contentAlignment & Qt::AlignRight)
        return free;
    return 0;
}

int TqmGridView::PartlyVisibleRowCount() const
{
    // Includes a row cut off at the bottom: a height of 200 with rows of 60 gives 4 here and 3 in
    // FullyVisibleRowCount. Painting needs the first number, scrolling limits the second.
    return static_cast<int>(std::ceil(double(GridClientRect().height()) / m_itemHeight));
}

int TqmGridView::FullyVisibleRowCount() const
{
    return GridClientRect().height() / m_itemHeight;
}

int TqmGridView::FirstDrawnIndex() const
{
    return m_topRowIndex * m_columnCount;
}

int TqmGridView::LastDrawnIndex() const
{
    // On an empty grid this is -1, below the first index, so the paint loop does not run.
    return qMin(FirstDrawnIndex() + PartlyVisibleRowCount() * m_columnCount - 1, ItemCount() - 1);
}

void TqmGridView::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // Changing the range can make the bar clamp its value and call scrollContentsBy, which would
    // overwrite m_topRowIndex before it is handed to the bar below.
    m_updatingBar = true;
    const int fully = FullyVisibleRowCount();
    if (fully >= m_rowCount)
        bar->setRange(0, 0);
    else
        bar->setRange(0, m_rowCount - qMax(0, fully));
    bar->setValue(m_topRowIndex);
    m_updatingBar = false;
}

void TqmGridView::scrollContentsBy(int, int)
{
    if (m_updatingBar)
        return;
    // The pixel offsets passed in are ignored; the bar's value is the new top row and the viewport
    // is repainted rather than shifted.
    const int position = verticalScrollBar()->value();
    if (position == m_topRowIndex)
        return;
    m_topRowIndex = position;
    viewport()->update();
}

void TqmGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Refresh();
}

void TqmGridView::UpdateVisableBounds(TGridItemView* view) const
{
    // Turns content coordinates into viewport ones. With rows of 60 and top row 2, row 2 has a
    // content top of 120 and lands at 0 plus the grid margin.
    view->VisableBoundsRect =
        QRect(view->BoundsRect.left() + m_gridMargin.Left + HorizOffset(),
              view->BoundsRect.top() + m_gridMargin.Top - m_topRowIndex * m_itemHeight, m_itemWidth,
              m_itemHeight);
}

// ---------------------------------------------------------------------------
// Selection and hover

TGridItemView* TqmGridView::SelectItem() const
{
    return ItemView(m_selectItemIndex);
}

int TqmGridView::SelectRowIndex() const
{
    // Without a selection the answer is row 0, the same as for a selection in the first row.
    if (m_items.isEmpty() || m_selectItemIndex < 0)
        return 0;
    return m_selectItemIndex / m_columnCount;
}

void TqmGridView::SetSelectItemIndex(int index)
{
    // Choosing the selected cell again emits nothing, and an index outside the items leaves the
    // selection as it is.
    if (index < 0 || index >= ItemCount() || index == m_selectItemIndex)
        return;
    if (TGridItemView* old = builtView(m_selectItemIndex))
        old->DrawStyles &= ~TItemDrawStyles(TItemDrawStyle::dsSelect);
    // Set before ItemView is called, so a view built by that call already sees itself as selected.
    m_selectItemIndex = index;
    TGridItemView* view = ItemView(index);
    view->DrawStyles |= TItemDrawStyle::dsSelect;
    QPointer<TqmGridView> self(this);
    emit OnItemSelect(view, index);
    // The handler may have refilled the grid or closed its window.
    if (!self || m_selectItemIndex != index || index >= ItemCount())
        return;
    MakeRowVisible(index / m_columnCount);
    viewport()->update();
}

void TqmGridView::SetHoverItemIndex(int index)
{
    // Unlike the selection, the hover accepts -1, which means no cell; ItemView then returns null
    // and only the old mark is removed.
    if (index < -1 || index >= ItemCount() || index == m_hoverItemIndex)
        return;
    if (TGridItemView* old = builtView(m_hoverItemIndex))
        old->DrawStyles &= ~TItemDrawStyles(TItemDrawStyle::dsHover);
    m_hoverItemIndex = index;
    if (TGridItemView* view = ItemView(index))
        view->DrawStyles |= TItemDrawStyle::dsHover;
    viewport()->update();
}

void TqmGridView::MakeRowVisible(int rowIndex)
{
    if (m_items.isEmpty() || rowIndex < 0 || rowIndex >= m_rowCount)
        return;
    int top = m_topRowIndex;
    if (rowIndex < top)
        top = rowIndex;
    // Scrolls as little as possible. With top row 2 and 3 full rows, going to row 6 makes row 4
    // the top, so that 4, 5 and 6 show; going to row 1 just makes that the top.
    const int n = qMax(1, FullyVisibleRowCount());
    if (rowIndex - top >= n)
        top = rowIndex - n + 1;
    if (top == m_topRowIndex)
        return;
    // The bar only follows here: UpdateScrollBar blocks scrollContentsBy, so the repaint has to be
    // asked for separately.
    m_topRowIndex = top;
    UpdateScrollBar();
    viewport()->update();
}

void TqmGridView::MoveSelectColumn(int moveColumns)
{
    if (m_selectItemIndex < 0)
        return;
    // Moves by index, so stepping right from the last cell of a row goes to the first cell of the
    // next, and the ends of the list stop it.
    const int index = qBound(0, m_selectItemIndex + moveColumns, ItemCount() - 1);
    SetSelectItemIndex(index);
}

void TqmGridView::MoveSelectRow(int moveRows)
{
    if (m_items.isEmpty())
        return;
    if (m_selectItemIndex < 0) {
        SetSelectItemIndex(0);
        return;
    }
    // Moving past either end lands on the first or last item: with 8 items in 3 columns, down from
    // 5 would be 8 and becomes 7.
    SetSelectItemIndex(qBound(0, m_selectItemIndex + moveRows * m_columnCount, ItemCount() - 1));
}

// ---------------------------------------------------------------------------
// Hit test

TGridHitInfo TqmGridView::GetHitInfo(QPoint p) const
{
    TGridHitInfo info;
    const QRect client = GridClientRect();
    if (m_items.isEmpty() || !client.contains(p))
        return info;
    // From viewport to content coordinates, the reverse of UpdateVisableBounds. With no margins or
    // offset, cells of 100 by 60, 3 columns and top row 2, the point (150, 70) becomes (150, 190):
    // column 1, row 3, index 10.
    const QPoint content(p.x() - client.left() - HorizOffset(),
                         p.y() + m_topRowIndex * m_itemHeight - client.top());
    // The cell under the point follows from its row and column.
    if (content.x() < 0 || content.y() < 0)
        return info;
    const int column = content.x() / m_itemWidth;
    const int index = content.y() / m_itemHeight * m_columnCount + column;
    // Without the column check, a point in the free space to the right would hit the first cell of
    // the next row.
    if (column >= m_columnCount || index < FirstDrawnIndex() || index > LastDrawnIndex())
        return info;
    info.HitTest = TGridHitTest::htItem;
    info.ItemIndex = index;
    info.Item = ItemView(index);
    return info;
}

// ---------------------------------------------------------------------------
// Painting

void TqmGridView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    // The viewport is marked as opaque, so Qt does not clear it and whatever is not filled here
    // would keep old pixels.
    p.fillRect(viewport()->rect(), m_bgColor);
    p.setFont(font());
    const int last = LastDrawnIndex();
    for (int i = FirstDrawnIndex(); i <= last; ++i) {
        TGridItemView* view = ItemView(i);
        // DrawItemContent sets a clip and the drawing changes pens and fonts; restoring keeps that
        // from reaching the next cell.
        p.save();
        DrawItem(p, view);
        p.restore();
    }
}

void TqmGridView::DrawItem(QPainter& p, TGridItemView* view)
{
    DrawItemBackground(p, view);
    DrawItemContent(p, view);
}

QColor TqmGridView::ItemFillColor(const TGridItemView* view) const
{
    // Hover is tested first, so a selected cell under the pointer takes the hover fill and is told
    // apart by its border.
    if (view->DrawStyles & TItemDrawStyle::dsHover)
        return m_itemHoverBgColor;
    if (view->DrawStyles & TItemDrawStyle::dsSelect)
        return m_itemSelectBgColor;
    if (view->DrawStyles & TItemDrawStyle::dsNormal)
        return m_itemBgColor;
    return Qt::black;
}

void TqmGridView::DrawItemBackground(QPainter& p, TGridItemView* view)
{
    const QRect r = view->VisableClientRect();
    p.setPen(Qt::NoPen);
    p.setBrush(ItemFillColor(view));
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
    DrawItemBorder(p, view);
}

void TqmGridView::DrawItemBorder(QPainter& p, const TGridItemView* view) const
{
    const QRect r = view->VisableClientRect();
    if (view->DrawStyles & TItemDrawStyle::dsSelect) {
        // The outer line lies one pixel outside the client rectangle, in the item's margin.
        outline(p, r.adjusted(-1, -1, 1, 1), kSelectOuter);
        outline(p, r, kSelectGreen);
        // The ticked corner says "chosen" without relying on colour alone.
        const int right = r.right() + 1;
        const int top = r.top();
        const QPoint corner[] = {{right - 1, top}, {right - 1, top + 14}, {right - 15, top}};
        p.setPen(kSelectGreen);
        p.setBrush(kSelectGreen);
        p.drawPolygon(corner, 3);
        const QPoint tick[] = {{right - 7, top + 4}, {right - 5, top + 6}, {right - 1, top + 2}};
        p.setPen(Qt::white);
        p.drawPolyline(tick, 3);
    } else {
        outline(p, r, kPlainInner);
        outline(p, r.adjusted(-1, -1, 1, 1), kPlainOuter);
    }
}

void TqmGridView::DrawItemContent(QPainter& p, TGridItemView* view)
{
    const QRect r = view->VisableClientRect().adjusted(2, 2, -2, -2);
    p.setClipRect(r);
    p.setPen(palette().color(QPalette::WindowText));
    DrawWrappedCaption(p, r, view->Item()->Caption, Qt::AlignHCenter);
}

// ---------------------------------------------------------------------------
// Keys, wheel, pointer

void TqmGridView::keyPressEvent(QKeyEvent* event)
{
    if (m_items.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The first key press on a grid without a selection only selects the first cell, whichever key
    // it was.
    if (m_selectItemIndex < 0) {
        SetSelectItemIndex(0);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit OnItemClick(SelectItem(), Qt::LeftButton);
        break;
    case Qt::Key_Left:
        MoveSelectColumn(-1);
        break;
    case Qt::Key_Right:
        MoveSelectColumn(1);
        break;
    case Qt::Key_Up:
        MoveSelectRow(-1);
        break;
    case Qt::Key_Down:
        MoveSelectRow(1);
        break;
    default:
        // Page Up and Page Down scroll the bar.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TqmGridView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // A fine-grained wheel still moves at least one row per event.
    const int notches = delta / kWheelNotch != 0 ? delta / kWheelNotch : (delta > 0 ? 1 : -1);
    QScrollBar* bar = verticalScrollBar();
    // Turning the wheel away gives a positive delta and moves toward the first row, hence the
    // minus; the bar keeps the value in range.
    bar->setValue(bar->value() - notches);
    event->accept();
}

void TqmGridView::mousePressEvent(QMouseEvent* event)
{
    m_pressPoint = event->position().toPoint();
}

void TqmGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click as this event, so the press point is stored here
    // too. The release that follows is then handled as a tap as well.
    m_pressPoint = event->position().toPoint();
    const TGridHitInfo hit = GetHitInfo(m_pressPoint);
    if (hit.HitTest == TGridHitTest::htItem)
        emit OnItemDoubleClick(hit.Item, event->button());
}

void TqmGridView::mouseMoveEvent(QMouseEvent* event)
{
    const TGridHitInfo hit = GetHitInfo(event->position().toPoint());
    // Mouse tracking is on, so this runs without a button held; leaving the cells for free space
    // clears the hover.
    SetHoverItemIndex(hit.HitTest == TGridHitTest::htItem ? hit.ItemIndex : -1);
}

void TqmGridView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The point (-100, -100) stands for no press pending, so a release whose press was dropped or
    // never seen does nothing.
    if (m_pressPoint == QPoint(-100, -100))
        return;
    const QPoint moved = pos - m_pressPoint;
    m_pressPoint = QPoint(-100, -100);
    // The fraction is cut off, so a move of 7 by 8, which is 10.6 pixels, still counts as a tap.
    const int distance = static_cast<int>(std::trunc(std::hypot(moved.x(), moved.y())));
    if (distance <= kTapTolerance) {
        const TGridHitInfo hit = GetHitInfo(pos);
        if (hit.HitTest != TGridHitTest::htItem)
            return;
        QPointer<TqmGridView> self(this);
        // The click goes out before the selection moves, so a handler that asks for SelectItem
        // still gets the previous one.
        emit OnItemClick(hit.Item, event->button());
        // The click handler may have refilled the grid or closed its window.
        if (self && builtView(hit.ItemIndex) == hit.Item)
            SetSelectItemIndex(hit.ItemIndex);
    } else if (std::abs(moved.y()) >= kSwipeDistance &&
               std::abs(moved.y()) > 2 * std::abs(moved.x())) {
        // The finger pushes the rows up to bring the next ones, down for the previous.
        QScrollBar* bar = verticalScrollBar();
        const int rows = PartlyVisibleRowCount();
        bar->setValue(bar->value() + (moved.y() < 0 ? rows : -rows));
    }
}

void TqmGridView::clearPointer()
{
    m_pressPoint = QPoint(-100, -100);
    SetHoverItemIndex(-1);
}

bool TqmGridView::viewportEvent(QEvent* event)
{
    // Leaving the viewport drops both the pending press and the hover mark.
    if (event->type() == QEvent::Leave)
        clearPointer();
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// Look

void TqmGridView::SetItemWidth(int value)
{
    // The size is a divisor in the layout and the hit test, so it is kept at 1 or more.
    m_itemWidth = qMax(1, value);
    Refresh();
}

void TqmGridView::SetItemHeight(int value)
{
    m_itemHeight = qMax(1, value);
    Refresh();
}

void TqmGridView::SetGridMargin(const TMargin& value)
{
    m_gridMargin = value;
    Refresh();
}

void TqmGridView::SetItemMargin(const TMargin& value)
{
    m_itemMargin = value;
}

void TqmGridView::SetContentHorizAlignment(Qt::Alignment value)
{
    // Only the horizontal bits are kept. The offset is read again at every paint and leaves the
    // column count alone, so a repaint is enough.
    m_contentAlignment = value & Qt::AlignHorizontal_Mask;
    viewport()->update();
}

void TqmGridView::SetBgColor(const QColor& value)
{
    m_bgColor = value;
    viewport()->update();
}

void TqmGridView::SetItemBgColor(const QColor& value)
{
    m_itemBgColor = value;
    viewport()->update();
}

void TqmGridView::SetItemHoverBgColor(const QColor& value)
{
    m_itemHoverBgColor = value;
    viewport()->update();
}

void TqmGridView::SetItemSelectBgColor(const QColor& value)
{
    m_itemSelectBgColor = value;
    viewport()->update();
}
