/*
 * Paints a sheet in a scrolling viewport and turns clicks into a current cell. Column widths and
 * row heights are summed into two lists of edges, which the scroll ranges, the hit test, the grid
 * lines and the headings then read. Those lists are a copy, so SheetChanged has to follow a change
 * of the sheet's rows, columns or sizes. The strip of headings is a widget of its own above the
 * viewport; it follows the horizontal scroll bar and is repainted apart from the cells.
 */
#include "qmSheetView.h"

#include "qmSheetPainter.h"
#include "qmXlsxFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Columns and rows shown beyond the sheet's own, so its edge is visible.
constexpr int ExtraColumns = 3;
constexpr int ExtraRows = 3;

} // namespace

// The strip of column headings above the viewport.
class TqmSheetView::Headings : public QWidget {
public:
    explicit Headings(TqmSheetView* view)
        : QWidget(view)
        , m_view(view)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const TqmSheetHeadingPainter fallback;
        const TqmSheetHeadingPainter* headings =
            m_view->HeadingPainter() ? m_view->HeadingPainter() : &fallback;
        for (int col = 0; col + 1 < m_view->m_colX.size(); ++col) {
            QRect r = m_view->HeadingRect(col);
            // HeadingRect answers in the view's coordinates, while this painter starts at the
            // strip's own corner.
            r.translate(-pos());
            if (r.right() < 0 || r.left() > width())
                continue;
            headings->PaintHeading(painter, r, col, col == m_view->m_currentCol);
        }
    }

private:
    TqmSheetView* m_view;
};

void TqmSheetHeadingPainter::PaintHeading(QPainter& painter, const QRect& rect, int col,
                                          bool selected) const
{
    painter.fillRect(rect, selected ? QColor(0xD0, 0xD8, 0xE8) : QColor(0xF0, 0xF0, 0xF0));
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignCenter, TqmXlsxFile::ColumnName(col));
}

TqmSheetView::TqmSheetView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_headings(new Headings(this))
{
    setViewportMargins(0, HeadingHeight, 0, 0);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

TqmSheetView::~TqmSheetView() = default;

// Drops the current cell without emitting CurrentCellChanged, unlike ClearSelection. A null sheet
// is accepted: the view then paints plain background.
void TqmSheetView::SetSheet(TqmSheet* sheet)
{
    m_sheet = sheet;
    m_currentRow = m_currentCol = -1;
    SheetChanged();
}

void TqmSheetView::SheetChanged()
{
    // The edges come first, as the scroll ranges are taken from the last of them.
    layoutSheet();
    updateScrollBars();
    viewport()->update();
    m_headings->update();
}

void TqmSheetView::SetHeadingPainter(std::unique_ptr<TqmSheetHeadingPainter> painter)
{
    m_headingPainter = std::move(painter);
    m_headings->update();
}

void TqmSheetView::SetShowGrid(bool show)
{
    m_showGrid = show;
    viewport()->update();
}

void TqmSheetView::SetShowHeadings(bool show)
{
    m_showHeadings = show;
    setViewportMargins(0, show ? HeadingHeight : 0, 0, 0);
    m_headings->setVisible(show);
    updateScrollBars();
}

// The two limits count separately, and a negative one leaves its direction free. A current cell
// beyond the new limits is dropped with the signal.
void TqmSheetView::SetCellLimits(int lastRow, int lastCol)
{
    m_limitRow = lastRow;
    m_limitCol = lastCol;
    if ((m_limitRow >= 0 && m_currentRow > m_limitRow) ||
        (m_limitCol >= 0 && m_currentCol > m_limitCol))
        ClearSelection();
}

void TqmSheetView::ClearSelection()
{
    if (m_currentRow < 0 && m_currentCol < 0)
        return;
    m_currentRow = m_currentCol = -1;
    viewport()->update();
    m_headings->update();
    emit CurrentCellChanged(-1, -1);
}

void TqmSheetView::layoutSheet()
{
    m_colX = {0};
    m_rowY = {0};
    if (!m_sheet)
        return;
    const int cols = m_sheet->ColumnCount() + ExtraColumns;
    const int rows = m_sheet->RowCount() + ExtraRows;
    // n columns give n + 1 edges. A hidden column keeps its place with no width: widths 50,
    // hidden, 30 give the edges 0, 50, 50, 80.
    for (int c = 0; c < cols; ++c)
        m_colX.append(m_colX.last() + (m_sheet->IsColumnHidden(c) ? 0 : m_sheet->ColumnWidth(c)));
    for (int r = 0; r < rows; ++r)
        m_rowY.append(m_rowY.last() + (m_sheet->IsRowHidden(r) ? 0 : m_sheet->RowHeight(r)));
}

void TqmSheetView::updateScrollBars()
{
    const QSize view = viewport()->size();
    // The range is what does not fit: a sheet 1000 wide in a viewport of 600 scrolls from 0 to
    // 400, one that fits not at all.
    horizontalScrollBar()->setRange(0, qMax(0, m_colX.last() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, qMax(0, m_rowY.last() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    m_headings->setGeometry(viewport()->x(), viewport()->y() - HeadingHeight, view.width(),
                            HeadingHeight);
}

void TqmSheetView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// The strip lies outside the viewport, so it must be told to repaint as well, or the headings
// would stay behind the cells.
void TqmSheetView::scrollContentsBy(int, int)
{
    viewport()->update();
    m_headings->update();
}

// Spans are half open, so a hidden column is never hit: with the edges 0, 50, 50, 80 an x of 50 is
// column 2.
int TqmSheetView::columnAtX(int x) const
{
    for (int c = 0; c + 1 < m_colX.size(); ++c)
        if (x >= m_colX[c] && x < m_colX[c + 1])
            return c;
    return -1;
}

int TqmSheetView::rowAtY(int y) const
{
    // Finds the first edge beyond y; the row is the one before it. A y above the sheet gives -1,
    // and one past its end gives the index of the last edge, which starts no row and becomes -1
    // too.
    auto it = std::upper_bound(m_rowY.cbegin(), m_rowY.cend(), y);
    const int row = static_cast<int>(it - m_rowY.cbegin()) - 1;
    return row >= 0 && row + 1 < m_rowY.size() ? row : -1;
}

bool TqmSheetView::CellAt(const QPoint& viewportPos, int& row, int& col) const
{
    const QPoint p =
        viewportPos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    row = rowAtY(p.y());
    col = columnAtX(p.x());
    return row >= 0 && col >= 0;
}

QRect TqmSheetView::CellRect(int row, int col) const
{
    if (row < 0 || col < 0 || row + 1 >= m_rowY.size() || col + 1 >= m_colX.size())
        return {};
    // A QRect made from two points includes the second, hence the - 1: edges 0 and 50 give pixels
    // 0 to 49.
    return QRect(QPoint(m_colX[col], m_rowY[row]), QPoint(m_colX[col + 1] - 1, m_rowY[row + 1] - 1))
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QRect TqmSheetView::HeadingRect(int col) const
{
    if (col < 0 || col + 1 >= m_colX.size())
        return {};
    const int x = viewport()->x() + m_colX[col] - horizontalScrollBar()->value();
    return QRect(x, viewport()->y() - HeadingHeight, m_colX[col + 1] - m_colX[col], HeadingHeight);
}

void TqmSheetView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = m_sheet && m_sheet->DefaultStyle.FillColor.isValid()
                                  ? m_sheet->DefaultStyle.FillColor
                                  : QColor(Qt::white);
    painter.fillRect(viewport()->rect(), background);
    if (!m_sheet)
        return;
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    if (m_showGrid) {
        // Under the cells, so fills and borders cover them as on paper.
        painter.setPen(QColor(0xD8, 0xD8, 0xD8));
        for (int x : m_colX)
            painter.drawLine(x, 0, x, m_rowY.last());
        for (int y : m_rowY)
            painter.drawLine(0, y, m_colX.last(), y);
    }
    // Only the rows the paint exposes (a report page is about twice as tall
    // as the window shows), with a row more on each side: a thick border or
    // a merged range of a row beside them reaches into them.
    TqmSheetPainter sheetPainter(*m_sheet);
    const QRect exposed =
        event->rect().translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int firstRow = qMax(0, sheetPainter.RowAt(exposed.top()) - 1);
    const int lastRow = sheetPainter.RowAt(exposed.bottom()) + 1;
    if (lastRow > 0) {
        painter.translate(0, sheetPainter.RowTop(firstRow));
        sheetPainter.PaintRows(painter, 1.0, firstRow, lastRow);
    }
    // CellRect already takes off the scroll offset, so the painter's own shift has to go first.
    painter.resetTransform();
    if (m_currentRow >= 0 && m_currentCol >= 0) {
        QRect r = CellRect(m_currentRow, m_currentCol);
        if (const TqmCellRange* range = m_sheet->MergedRangeAt(m_currentRow, m_currentCol))
            r = CellRect(range->Top, range->Left).united(CellRect(range->Bottom, range->Right));
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::NoBrush);
        // One pixel in on each side, the two-pixel pen stays within the cell.
        painter.drawRect(r.adjusted(1, 1, -1, -1));
    }
}

// A click outside the sheet or the limits keeps the current cell. Without limits the extra rows
// and columns can be picked too. The signal goes out after both fields are set, so a slot that
// reads CurrentRow gets the new cell.
void TqmSheetView::mousePressEvent(QMouseEvent* event)
{
    int row = -1, col = -1;
    if (!CellAt(event->position().toPoint(), row, col))
        return;
    // Outside the report's own cells nothing can be picked.
    if ((m_limitRow >= 0 && row > m_limitRow) || (m_limitCol >= 0 && col > m_limitCol))
        return;
    if (row == m_currentRow && col == m_currentCol)
        return;
    m_currentRow = row;
    m_currentCol = col;
    viewport()->update();
    m_headings->update();
    emit CurrentCellChanged(row, col);
}
