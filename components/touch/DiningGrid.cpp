/*
 * Paints one page of fixed-size cells and turns pointer and key input into selections, page turns
 * and signals. Layout, painting and hit testing share m_viewInfo, so CalculateView must have run
 * before a cell shows or answers a tap. The selection is a 1-based row and column of the current
 * page plus the item pointer; the index over all items is worked out from these and the page.
 * Swipes and page keys go to the page strip, whose signal comes back to OnPageChange. A timer
 * flips the flash switch that DrawItem reads.
 */
#include "DiningGrid.h"

#include "PageIndexer.h"
#include "qmException.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace {
// A release this close to its press is a tap.
constexpr int kTapTolerance = 10;
// A release this far to the side of its press, and mostly sideways, is a swipe.
constexpr int kSwipeDistance = 60;
// Blinks of one flash.
constexpr int kFlashToggles = 10;
// The band under a cell that still hits it: the sub-status icons overhang there.
constexpr int kIconOverhang = 6;

// The waiting pair also serves dirty tables, stray status codes and the hovered cell; the busy
// pair serves reserved and dining tables.
const QColor kWaitingName(0, 128, 0);
const QColor kBusyName(0, 64, 0);
const QColor kWaitingNote(64, 64, 64);
const QColor kBusyNote(32, 32, 32);
} // namespace

// ---------------------------------------------------------------------------
// TDiningGridViewInfo

void TDiningGridViewInfo::CalculateView(const QRect& clientRect, int itemCount, int pageIndex)
{
    // ItemCount is stored even when the rectangle is empty; the rest of the geometry then stays as
    // the last layout left it.
    ItemCount = itemCount;
    if (clientRect.width() <= 0 || clientRect.height() <= 0)
        return;
    VisibleRect = QRect(0, 0, clientRect.width(), clientRect.height() - C_PagePanelHeight);
    // With no items the column count becomes 0, which paintEvent, GetHitInfo and the selection
    // moves test before they divide by it or draw.
    if (itemCount <= 0) {
        VisibleColumnCount = VisibleRowCount = VisibleItemCount = CapacityItemCount = 0;
        PageIndex = PageCount = 0;
        ActualDrawRect = QRect();
        return;
    }
    const int stepX = CTableWidth + CTableGapH;
    const int stepY = CTableHeight + CTableGapV;
    // At least one column and one row are assumed however small the window is, so the capacity is
    // at least 1 and the divisions below are defined.
    const int columns =
        qMax(1, static_cast<int>(std::trunc(double(Width() - C_LeftMargin) / stepX)));
    const int rows = qMax(1, static_cast<int>(std::trunc(double(Height() - C_TopMargin) / stepY)));
    CapacityItemCount = columns * rows;
    // Rounds up: 25 items at 12 a page give (25 + 11) / 12 = 3 pages. The page asked for is then
    // clamped, so a page number left from a longer list lands on the last page.
    PageCount = (itemCount + CapacityItemCount - 1) / CapacityItemCount;
    PageIndex = qBound(0, pageIndex, PageCount - 1);

    // Only the last page can be short: with 25 items and a capacity of 12, page 2 holds 25 - 24 =
    // 1 item.
    VisibleItemCount =
        PageIndex == PageCount - 1 ? itemCount - PageIndex * CapacityItemCount : CapacityItemCount;
    // Fewer columns than fit are used only when the page has less than one full row. On a page of
    // several rows this equals the full column count, so it can serve as the row stride in the
    // index arithmetic.
    VisibleColumnCount = qMin(VisibleItemCount, columns);
    VisibleRowCount = qMin((VisibleItemCount + columns - 1) / columns, rows);

    // The gap after the last column is not counted when centring. At the default sizes, a width of
    // 500 with 4 columns gives (500 + 10 - 480) / 2 = 15 on either side of 470 pixels of cells.
    ActualLeftMargin =
        static_cast<int>(std::trunc(double(Width() + CTableGapH - stepX * VisibleColumnCount) / 2));
    // The height includes the gap under the last row, so the icon band that overhangs there still
    // lies inside and can be hit.
    ActualDrawRect =
        QRect(ActualLeftMargin, C_TopMargin, stepX * VisibleColumnCount, stepY * VisibleRowCount);
}

// Row and column count from 0 here, while the selection and TDiningGridHitInfo count from 1;
// callers holding those subtract 1.
QRect TDiningGridViewInfo::CellRect(int row, int column) const
{
    return QRect(ActualLeftMargin + column * (CTableWidth + CTableGapH),
                 C_TopMargin + row * (CTableHeight + CTableGapV), CTableWidth, CTableHeight);
}

// ---------------------------------------------------------------------------
// TDiningGrid

TDiningGrid::TDiningGrid(QWidget* parent)
    : QWidget(parent)
    , m_nameFont(QStringLiteral("宋体"), 10)
    , m_textFont(QStringLiteral("宋体"), 10)
    , m_itemsByID(false)
{
    resize(250, 200);
    // Without tracking, move events come only while a button is held, and the hover picture would
    // not follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The whole client area is painted on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_nameFont.setBold(true);

    m_waitingBackground = TTouchPicture::Load(QStringLiteral("WAITING_TABLECELLBKG"));
    m_reserveBackground = TTouchPicture::Load(QStringLiteral("RESERVE_TABLECELLBKG"));
    m_diningBackground = TTouchPicture::Load(QStringLiteral("DIIING_TABLECELLBKG"));
    m_hoverBackground = TTouchPicture::Load(QStringLiteral("HOVER_TABLECELLBKG"));
    m_selectBox = TTouchPicture::Load(QStringLiteral("TABLESEL_BOX_TABLECELLBKG"));
    m_flashBox = TTouchPicture::Load(QStringLiteral("FLASH_TABLECELLBKG"));
    // This array is indexed directly by status code and ends at tsDining, so DrawCell checks the
    // code first. The sub-status icons sit in a map, where a code without a picture is simply not
    // found.
    m_statusIcons[tsWaiting] = TTouchPicture::Load(QStringLiteral("WAITING_ICON"));
    m_statusIcons[tsDirty] = TTouchPicture::Load(QStringLiteral("DIRTY_ICON"));
    m_statusIcons[tsReserve] = TTouchPicture::Load(QStringLiteral("RESERVE_ICON"));
    m_statusIcons[tsDining] = TTouchPicture::Load(QStringLiteral("DINING_ICON"));
    m_subStatusIcons[tsReserve] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_R"));
    m_subStatusIcons[tsOpened] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_KT"));
    m_subStatusIcons[tsOrdered] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_D"));
    m_subStatusIcons[tsReserveDue] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_L"));
    m_subStatusIcons[tsMergeMaster] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_MM"));
    m_subStatusIcons[tsMergeMember] = TTouchPicture::Load(QStringLiteral("DINING_STATUS_MS"));

    m_pageIndexer = new TPageIndexer(this);
    m_viewInfo.PageIndexer = m_pageIndexer;
    connect(m_pageIndexer, &TPageIndexer::OnPageChange, this, &TDiningGrid::OnPageChange);
    m_pageIndexer->hide();

    // Flashing runs on a timer of the window thread: the switch and the list
    // are only touched where they are painted.
    m_flashTimer = new QTimer(this);
    connect(m_flashTimer, &QTimer::timeout, this, &TDiningGrid::flashTick);
}

TDiningGrid::~TDiningGrid()
{
    m_flashTimer->stop();
    m_flashList.clear();
    m_itemsByID.Clear();
    if (m_ownsItems)
        qDeleteAll(m_items);
}

// Filing by ID comes first: when it throws, the item has not reached m_items, is freed here and
// the error goes on to the caller, who must not use the pointer again. The cell appears after the
// host calls Render.
void TDiningGrid::AddItem(TDiningItem* item)
{
    if (!item)
        return;
    try {
        m_itemsByID.Add(item->TableID, item);
    } catch (...) {
        delete item;
        throw;
    }
    m_items.append(item);
}

TDiningItem* TDiningGrid::GetItem(const QString& tableID) const
{
    return m_itemsByID.ValueOf(tableID);
}

// Leaves the layout as it was; the host calls Render to close up the pages. Until then paintEvent
// stops at the shortened list's end. An unknown ID changes nothing.
void TDiningGrid::DeleteItem(const QString& tableID)
{
    TDiningItem* item = m_itemsByID.ValueOf(tableID);
    if (!item)
        return;
    m_itemsByID.Remove(tableID);
    m_items.removeOne(item);
    // Nothing may keep pointing at the freed item.
    m_flashList.removeAll(item);
    if (m_selectItem == item) {
        m_selectItem = nullptr;
        m_viewSelectCol = m_viewSelectRow = -1;
    }
    delete item;
    update();
}

// Items that the grid only shows are dropped from the list but not freed. Render then finds the
// list empty, hides the strip and resets the selected row and column.
void TDiningGrid::Clear()
{
    m_flashList.clear();
    m_selectItem = nullptr;
    m_hoverItemIndex = -1;
    m_itemsByID.Clear();
    if (m_ownsItems)
        qDeleteAll(m_items);
    m_items.clear();
    Render();
}

// The first call frees the items the grid owned and gives up ownership for good, as nothing sets
// m_ownsItems back. The list must hold no null, because DrawItem reads each item unchecked.
void TDiningGrid::ShowItems(const QList<TDiningItem*>& items)
{
    if (m_ownsItems) {
        m_itemsByID.Clear();
        qDeleteAll(m_items);
        m_ownsItems = false;
    }
    m_flashList.clear();
    m_items = items;
    m_selectItem = nullptr;
    m_viewSelectCol = m_viewSelectRow = -1;
    m_hoverItemIndex = m_prevHoverItemIndex = -1;
}

// Does nothing while the grid still owns its items: one added here is not filed by ID, and the
// grid would free it.
void TDiningGrid::AppendShownItem(TDiningItem* item)
{
    if (!m_ownsItems && item)
        m_items.append(item);
}

void TDiningGrid::Render()
{
    // Rendering goes back to the first page, whichever page was showing.
    m_viewInfo.CalculateView(rect(), ItemCount(), 0);
    m_pageIndexer->CalculateView(m_viewInfo.PageIndex, m_viewInfo.PageCount);
    if (m_viewInfo.PageCount >= 1) {
        m_pageIndexer->move((width() - m_pageIndexer->width()) / 2, m_viewInfo.Height() + 1);
        m_pageIndexer->show();
    } else {
        m_pageIndexer->hide();
    }
    if (m_items.isEmpty()) {
        // Row and column 0 mean "nothing selected" just as -1 does, since SelectItemIndex rejects
        // anything below 1.
        m_viewSelectCol = 0;
        m_viewSelectRow = 0;
        m_selectItem = nullptr;
    }
    update();
}

TDiningItem* TDiningGrid::ItemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int TDiningGrid::SelectItemIndex() const
{
    if (m_viewSelectRow < 1 || m_viewSelectCol < 1)
        return -1;
    // With 12 cells a page in 4 columns, row 2, column 3 of page 1 gives 12 + 4 + 2 = 18. The
    // result depends on the current page, so the same row and column name another item after a
    // page turn.
    const int index = m_viewInfo.PageIndex * m_viewInfo.CapacityItemCount +
                      m_viewInfo.VisibleColumnCount * (m_viewSelectRow - 1) + m_viewSelectCol - 1;
    return index < ItemCount() ? index : -1;
}

void TDiningGrid::SetSelectItemIndex(int index)
{
    // The capacity is 0 until a layout with items has been made, and the divisions below need it.
    if (index < 0 || index >= ItemCount() || m_viewInfo.CapacityItemCount <= 0)
        return;
    const int page = index / m_viewInfo.CapacityItemCount;
    const int position = index % m_viewInfo.CapacityItemCount;
    if (page != m_viewInfo.PageIndex) {
        m_viewInfo.CalculateView(rect(), ItemCount(), page);
        m_pageIndexer->CalculateView(m_viewInfo.PageIndex, m_viewInfo.PageCount);
    }
    // Read after the possible page change, because the last page may use fewer columns. With
    // capacity 12 and 4 columns, index 18 gives page 1, position 6, row 2, column 3.
    const int columns = m_viewInfo.VisibleColumnCount;
    m_viewSelectRow = position / columns + 1;
    m_viewSelectCol = position % columns + 1;
    m_selectItem = m_items.at(index);
    update();
    // Fires even when the item was already selected, unlike the key moves, which stay silent when
    // nothing changes.
    emit OnItemSelect(m_selectItem, tsNone);
}

void TDiningGrid::selectCell(int row, int column)
{
    // Row and column must be set before the item is looked up, because SelectItemIndex reads them.
    m_viewSelectRow = row;
    m_viewSelectCol = column;
    m_selectItem = ItemAt(SelectItemIndex());
    update();
    emit OnItemSelect(m_selectItem, tsNone);
}

void TDiningGrid::MoveSelectRow(int rowIndex)
{
    const TDiningGridViewInfo& v = m_viewInfo;
    if (m_items.isEmpty() || v.VisibleColumnCount <= 0 || v.VisibleRowCount <= 0)
        return;
    int row = qBound(1, rowIndex, v.VisibleRowCount);
    int column = qMin(m_viewSelectCol, v.VisibleColumnCount);
    // The last row may be short. With 6 items in 4 columns, moving down from row 1, column 4 aims
    // at position 7, which is empty, so the selection lands on the last item at column 5 % 4 + 1 =
    // 2.
    if ((row - 1) * v.VisibleColumnCount + column - 1 >= v.VisibleItemCount) {
        column = (v.VisibleItemCount - 1) % v.VisibleColumnCount + 1;
        row = v.VisibleRowCount;
    }
    if (row == m_viewSelectRow)
        return;
    selectCell(row, qMax(1, column));
}

void TDiningGrid::MoveSelectColumn(int columnIndex)
{
    const TDiningGridViewInfo& v = m_viewInfo;
    if (m_items.isEmpty() || v.VisibleColumnCount <= 0 || v.VisibleRowCount <= 0)
        return;
    // The selection stays in its row and does not wrap. With 6 items in 4 columns, moving right
    // from the last item asks for column 3, is brought back to 2 and ends as no change.
    int column = qBound(1, columnIndex, v.VisibleColumnCount);
    // A row left from a longer page is taken as this page's last.
    const int row = qMax(1, qMin(m_viewSelectRow, v.VisibleRowCount));
    if ((row - 1) * v.VisibleColumnCount + column - 1 >= v.VisibleItemCount)
        column = (v.VisibleItemCount - 1) % v.VisibleColumnCount + 1;
    if (column == m_viewSelectCol)
        return;
    selectCell(row, column);
}

// Icon 0 sits nearest the right edge and later ones go to the left. Painting and GetHitInfo both
// use this rectangle, so a tap always matches the icon drawn there.
QRect TDiningGrid::SubStatusIconRect(int x, int y, int index) const
{
    return QRect(x + m_viewInfo.CTableWidth - 30 - index * (C_StatusIconSize + 5),
                 y + m_viewInfo.CTableHeight - 12, C_StatusIconSize, C_StatusIconSize);
}

TDiningGridHitInfo TDiningGrid::GetHitInfo(QPoint p) const
{
    TDiningGridHitInfo info;
    const TDiningGridViewInfo& v = m_viewInfo;
    // This also keeps out points left of or above the cells, whose negative offsets would round
    // towards zero and pass for the first column or row.
    if (v.VisibleColumnCount <= 0 || !v.ActualDrawRect.contains(p))
        return info;
    // Every pixel of a cell counts, its first column and row included.
    const int column = (p.x() - v.ActualLeftMargin) / (v.CTableWidth + v.CTableGapH) + 1;
    // Each step covers a cell and the gap after it, so a point in a gap gets the number of the
    // cell before it. With a left margin of 15, x = 130 gives column 1, whose cell ends at 124;
    // the hitRect test below then rejects it.
    const int row = (p.y() - C_TopMargin) / (v.CTableHeight + v.CTableGapV) + 1;
    if (column > v.VisibleColumnCount || column < 1 || row < 1)
        return info;
    // Rejects the empty places after the last item in a short last row.
    if (v.PageIndex * v.CapacityItemCount + v.VisibleColumnCount * (row - 1) + column > v.ItemCount)
        return info;
    const QRect cell = v.CellRect(row - 1, column - 1);
    const QRect hitRect = cell.adjusted(0, 0, 0, kIconOverhang);
    if (!hitRect.contains(p))
        return info;
    info.HitTest = TDiningGridHitTest::htItem;
    info.RowIndex = row;
    info.ColumnIndex = column;
    info.ItemIndex =
        column + v.PageIndex * v.CapacityItemCount + (row - 1) * v.VisibleColumnCount - 1;
    info.ItemRect = cell;
    info.ItemVisibleRect = hitRect;
    if (const TDiningItem* item = ItemAt(info.ItemIndex)) {
        for (int i = 0; i < item->SubStatus.size(); ++i) {
            if (SubStatusIconRect(cell.x(), cell.y(), i).contains(p)) {
                info.ItemStatusIcon = item->SubStatus.at(i);
                break;
            }
        }
    }
    return info;
}

void TDiningGrid::SetBackgroundColor(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
}

// ---------------------------------------------------------------------------
// Painting

void TDiningGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole area must be filled even when there are no cells, because WA_OpaquePaintEvent
    // tells Qt not to clear it first.
    p.fillRect(rect(), m_backgroundColor);
    const TDiningGridViewInfo& v = m_viewInfo;
    if (v.VisibleColumnCount <= 0)
        return;
    const int first = v.PageIndex * v.CapacityItemCount;
    const int selected = SelectItemIndex();
    const QRect client = rect();
    for (int row = 0; row < v.VisibleRowCount; ++row) {
        for (int column = 0; column < v.VisibleColumnCount; ++column) {
            const int position = row * v.VisibleColumnCount + column;
            const int index = first + position;
            // The second test matters when items were removed since the last layout: the geometry
            // still counts them, but the list is shorter.
            if (position >= v.VisibleItemCount || index >= ItemCount())
                return;
            const QRect cell = v.CellRect(row, column);
            if (!client.contains(cell.topLeft()))
                return;
            TDiningItemDrawStyles styles = TDiningItemDrawStyle::Normal;
            if (index == m_hoverItemIndex)
                styles |= TDiningItemDrawStyle::Hover;
            if (index == selected)
                styles |= TDiningItemDrawStyle::Select;
            DrawItem(p, m_items.at(index), cell.x(), cell.y(), styles);
        }
    }
}

void TDiningGrid::DrawItem(QPainter& p, TDiningItem* item, int x, int y,
                           TDiningItemDrawStyles styles)
{
    const QRect cell(x, y, m_viewInfo.CTableWidth, m_viewInfo.CTableHeight);
    // Hover takes the place of the status background, while DrawCell still paints the item's own
    // status icon and text.
    if (styles & TDiningItemDrawStyle::Hover) {
        DrawHoverItem(p, item, x, y);
    } else {
        switch (item->Status) {
        case tsReserve:
            DrawReserveItem(p, item, x, y);
            break;
        case tsDining:
            DrawDiningItem(p, item, x, y);
            break;
        default:
            // Waiting and dirty tables; a stray code still shows its table.
            DrawWaitingItem(p, item, x, y);
            break;
        }
    }
    // The order sets what lies on top: the selection box covers the cell, the sub-status icons
    // stay visible over the box, and the flash frame comes last, reaching 4 pixels into the gaps
    // around the cell.
    if (styles & TDiningItemDrawStyle::Select)
        m_selectBox.Draw(p, cell);
    if (!item->SubStatus.isEmpty())
        DrawItemSubStatusIcon(p, item, x, y);
    if (m_flashSwitch && m_flashTimer->isActive() && m_flashList.contains(item))
        m_flashBox.Draw(p, cell.adjusted(-4, -4, 4, 4));
}

void TDiningGrid::DrawCell(QPainter& p, TDiningItem* item, int x, int y,
                           const TTouchPicture& background, const QColor& nameColour,
                           const QColor& noteColour)
{
    background.Draw(p, QRect(x, y, m_viewInfo.CTableWidth, m_viewInfo.CTableHeight));
    if (item->Status <= tsDining)
        m_statusIcons[item->Status].Draw(p, QRect(x + 75, y + 2, C_IconSize, C_IconSize));
    // Texts are placed by their top left corner, and cut to their cell: a
    // long name ends in "…" (the status icon's corner left free), never
    // painted over the neighbours; the cell's tip shows it whole.
    const auto draw = [&](const TTextRoom& room, int top, const QString& text) {
        // The metrics come from the painter's current font, so setFont must run before each draw
        // that needs another font. drawText takes the baseline, hence the ascent added to the top.
        const QFontMetrics metrics = p.fontMetrics();
        p.drawText(QPoint(x + room.Left, y + top + metrics.ascent()),
                   metrics.elidedText(text, Qt::ElideRight, std::max(0, room.End - room.Left)));
    };
    p.setFont(m_nameFont);
    p.setPen(nameColour);
    draw(nameRoom(item), 10, item->TableName);
    p.setFont(m_textFont);
    p.setPen(Qt::black);
    draw(statusRoom(), 23, item->StatusName());
    p.setPen(noteColour);
    draw(noteRoom(), 42, item->Note);
}

TDiningGrid::TTextRoom TDiningGrid::nameRoom(const TDiningItem* item) const
{
    // The status icon starts at 75, so the name ends at 73 and has 63 pixels. A status without an
    // icon lets it run to 4 pixels before the cell's edge.
    return {10, item->Status <= tsDining ? 75 - 2 : m_viewInfo.CTableWidth - 4};
}

TDiningGrid::TTextRoom TDiningGrid::statusRoom() const
{
    return {65, m_viewInfo.CTableWidth - 4};
}

TDiningGrid::TTextRoom TDiningGrid::noteRoom() const
{
    return {10, m_viewInfo.CTableWidth - 4};
}

// Measures with the same fonts and rooms as DrawCell; a change to one without the other would give
// tips for texts that fit, or none for texts that are cut.
QString TDiningGrid::CutTexts(const TDiningItem* item) const
{
    QStringList cut;
    const auto add = [&cut](const QFont& font, const TTextRoom& room, const QString& text) {
        if (QFontMetrics(font).horizontalAdvance(text) > room.End - room.Left)
            cut << text;
    };
    add(m_nameFont, nameRoom(item), item->TableName);
    add(m_textFont, statusRoom(), item->StatusName());
    add(m_textFont, noteRoom(), item->Note);
    return cut.join(QLatin1Char('\n'));
}

bool TDiningGrid::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // A tile that cuts its table's name (or its note) shows it whole in a
    // tip: two tables whose long names start alike are told apart.
    const auto* help = static_cast<QHelpEvent*>(event);
    const TDiningGridHitInfo hit = GetHitInfo(help->pos());
    const TDiningItem* item =
        hit.HitTest == TDiningGridHitTest::htItem ? ItemAt(hit.ItemIndex) : nullptr;
    const QString tip = item ? CutTexts(item) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The cell's rectangle makes Qt hide the tip once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), tip, this, hit.ItemRect);
    }
    return true;
}

void TDiningGrid::DrawWaitingItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawCell(p, item, x, y, m_waitingBackground, kWaitingName, kWaitingNote);
}

void TDiningGrid::DrawHoverItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawCell(p, item, x, y, m_hoverBackground, kWaitingName, kWaitingNote);
}

void TDiningGrid::DrawDiningItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawCell(p, item, x, y, m_diningBackground, kBusyName, kBusyNote);
}

void TDiningGrid::DrawReserveItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawCell(p, item, x, y, m_reserveBackground, kBusyName, kBusyNote);
}

void TDiningGrid::DrawItemSubStatusIcon(QPainter& p, TDiningItem* item, int x, int y)
{
    for (int i = 0; i < item->SubStatus.size(); ++i) {
        // A code without a picture is skipped but keeps its place, so the other icons stay where
        // GetHitInfo looks for them.
        const auto icon = m_subStatusIcons.constFind(item->SubStatus.at(i));
        if (icon != m_subStatusIcons.constEnd())
            icon->Draw(p, SubStatusIconRect(x, y, i));
    }
}

// ---------------------------------------------------------------------------
// Pointer and keys

void TDiningGrid::DoClick()
{
    emit OnClick();
}

void TDiningGrid::DoItemClick(TDiningItem* item, const TDiningGridHitInfo& hitInfo,
                              Qt::MouseButton button)
{
    // Taken before row and column change, to tell afterwards whether the selection box has moved.
    const int oldIndex = SelectItemIndex();
    const bool changed = item != m_selectItem;
    m_viewSelectCol = hitInfo.ColumnIndex;
    m_viewSelectRow = hitInfo.RowIndex;
    m_selectItem = item;
    if (SelectItemIndex() != oldIndex)
        update();
    // The selection is already updated when the click is reported, so a handler reads the new one.
    // OnItemClick fires on each tap, OnItemSelect only when the item differs from the one selected
    // before.
    QPointer<TDiningGrid> self(this);
    emit OnItemClick(item, button, hitInfo.ItemStatusIcon);
    // The click handler may have reloaded the map or closed its window.
    if (self && changed && m_selectItem == item)
        emit OnItemSelect(m_selectItem, hitInfo.ItemStatusIcon);
}

void TDiningGrid::mousePressEvent(QMouseEvent* event)
{
    // A press only records its place; whether it was a tap or a swipe is decided on release.
    m_pressPoint = event->position().toPoint();
    m_pressActive = true;
    QWidget::mousePressEvent(event);
}

void TDiningGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so the press is recorded here too. The
    // release that follows therefore counts as a tap and reports OnItemClick once more.
    m_pressPoint = event->position().toPoint();
    m_pressActive = true;
    const TDiningGridHitInfo hit = GetHitInfo(m_pressPoint);
    if (hit.HitTest == TDiningGridHitTest::htItem)
        emit OnItemDoubleClick(ItemAt(hit.ItemIndex), event->button(), hit.ItemStatusIcon);
}

void TDiningGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (pos == m_prevMousePos)
        return;
    m_prevMousePos = pos;
    m_prevHoverItemIndex = m_hoverItemIndex;
    const TDiningGridHitInfo hit = GetHitInfo(pos);
    m_hoverItemIndex = hit.HitTest == TDiningGridHitTest::htItem ? hit.ItemIndex : -1;
    if (m_hoverItemIndex != m_prevHoverItemIndex)
        update();
}

void TDiningGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QPointer<TDiningGrid> self(this);
    // A release without a recorded press selects nothing and turns no page, but still reaches
    // DoClick.
    if (m_pressActive) {
        m_pressActive = false;
        const QPoint moved = pos - m_pressPoint;
        // The distance is cut to whole pixels: a move of (7, 7) is 9.9, taken as 9, a tap; (8, 8)
        // is 11 and no tap. A move of (-80, 30) is a swipe, while (-80, 45) is too steep and does
        // nothing.
        const int distance = static_cast<int>(std::trunc(std::hypot(moved.x(), moved.y())));
        if (distance <= kTapTolerance) {
            const TDiningGridHitInfo hit = GetHitInfo(pos);
            if (hit.HitTest == TDiningGridHitTest::htItem)
                DoItemClick(ItemAt(hit.ItemIndex), hit, event->button());
        } else if (std::abs(moved.x()) >= kSwipeDistance &&
                   std::abs(moved.x()) > 2 * std::abs(moved.y())) {
            // A swipe to the left brings the next page, to the right the previous.
            turnPage(moved.x() < 0 ? 1 : -1);
        }
    }
    // A handler of the click or of the page turn may have destroyed the grid, and DoClick would
    // then run on a freed object.
    if (self)
        DoClick();
}

void TDiningGrid::leaveEvent(QEvent*)
{
    // Forgets the pointer's last place as well, so coming back at the very same point is not taken
    // for "no move" and the hover is set again.
    m_pressPoint = QPoint(-100, -100);
    m_pressActive = false;
    m_prevMousePos = QPoint(-100, -100);
    if (m_hoverItemIndex != -1) {
        m_hoverItemIndex = -1;
        repaint();
    }
}

void TDiningGrid::turnPage(int step)
{
    // The strip is asked rather than the layout changed here, so the strip and the cells show the
    // same page. The step is not clamped; OnPageChange refuses a page outside the range.
    m_pageIndexer->SetPageIndex(m_viewInfo.PageIndex + step);
}

void TDiningGrid::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // The flag is read as soon as the signal returns, so a handler must be connected directly to
    // have a say.
    emit OnKeyDown(event, handled);
    if (handled)
        return;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit OnItemDoubleClick(m_selectItem, Qt::LeftButton, tsNone);
        break;
    case Qt::Key_PageUp:
        turnPage(-1);
        break;
    case Qt::Key_PageDown:
        turnPage(1);
        break;
    // Home, End and the arrows stay on the current page, since both move methods clamp to it. With
    // nothing selected, the arrows start from -1 or 0 and are clamped to 1.
    case Qt::Key_Home:
        MoveSelectColumn(1);
        break;
    case Qt::Key_End:
        MoveSelectColumn(m_viewInfo.VisibleColumnCount);
        break;
    case Qt::Key_Left:
        MoveSelectColumn(m_viewSelectCol - 1);
        break;
    case Qt::Key_Right:
        MoveSelectColumn(m_viewSelectCol + 1);
        break;
    case Qt::Key_Up:
        MoveSelectRow(m_viewSelectRow - 1);
        break;
    case Qt::Key_Down:
        MoveSelectRow(m_viewSelectRow + 1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TDiningGrid::resizeEvent(QResizeEvent*)
{
    Render();
}

void TDiningGrid::OnPageChange(int pageIndex)
{
    // Refusing the page already shown also ends the round trip, should the strip report a page
    // that the grid itself has just set.
    if (pageIndex == m_viewInfo.PageIndex || pageIndex < 0 || pageIndex >= m_viewInfo.PageCount)
        return;
    m_viewInfo.CalculateView(rect(), ItemCount(), pageIndex);
    if (m_viewInfo.VisibleItemCount > 0) {
        // The old row and column would point at an unrelated item here, so the page's first item
        // is selected: page 2 at 12 a page gives index 24. A page turn therefore fires
        // OnItemSelect too.
        SetSelectItemIndex(m_viewInfo.PageIndex * m_viewInfo.CapacityItemCount);
    } else {
        m_viewSelectRow = 0;
        m_viewSelectCol = 0;
    }
    update();
}

// ---------------------------------------------------------------------------
// Flashing

void TDiningGrid::Flash()
{
    if (m_flashTimer->isActive())
        return;
    m_flashTicks = 0;
    // The switch must start off, because the direct call to flashTick below flips it on and so
    // shows the frame at once instead of one interval later.
    m_flashSwitch = false;
    m_flashTimer->start(m_flashInterval);
    flashTick();
}

bool TDiningGrid::IsFlashing() const
{
    return m_flashTimer->isActive();
}

void TDiningGrid::SetFlashInterval(int milliseconds)
{
    // An interval of 0 would make the timer fire on each pass of the event loop, so 1 ms is the
    // least.
    m_flashInterval = qMax(1, milliseconds);
    if (m_flashTimer->isActive())
        m_flashTimer->setInterval(m_flashInterval);
}

void TDiningGrid::flashTick()
{
    // Ticks 1, 3, 5, 7 and 9 show the frame and the even ones hide it; tick 11 finds the count at
    // 10 and ends the flash. At 600 ms that is 6 seconds after the start. The list is emptied, so
    // the host fills it anew for the next flash.
    if (m_flashTicks >= kFlashToggles) {
        m_flashTimer->stop();
        m_flashSwitch = false;
        m_flashList.clear();
        update();
        return;
    }
    m_flashSwitch = !m_flashSwitch;
    ++m_flashTicks;
    update();
}
