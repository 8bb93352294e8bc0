#pragma once
// TqmSheetView shows a TqmSheet on screen as the report windows use it: cells
// drawn as they print, no grid lines and no row headings, a strip of column
// headings drawn by a heading painter the window chooses, and a current cell
// the user picks with a click, inside limits the window sets.
#include "qmSheet.h"

#include <QAbstractScrollArea>
#include <QVector>
#include <memory>

class QPainter;

// Draws the column headings of a sheet view.
class TqmSheetHeadingPainter {
public:
    virtual ~TqmSheetHeadingPainter() = default;
    // Draws the heading of col in rect; selected when the current cell is in
    // that column.
    virtual void PaintHeading(QPainter& painter, const QRect& rect, int col, bool selected) const;
};

class TqmSheetView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int HeadingHeight = 20;

    explicit TqmSheetView(QWidget* parent = nullptr);
    ~TqmSheetView() override;

    // The sheet shown; not owned. Call SheetChanged after filling it.
    void SetSheet(TqmSheet* sheet);
    TqmSheet* Sheet() const { return m_sheet; }
    void SheetChanged();

    // Takes the painter of the column headings (nothing: plain headings).
    void SetHeadingPainter(std::unique_ptr<TqmSheetHeadingPainter> painter);
    const TqmSheetHeadingPainter* HeadingPainter() const { return m_headingPainter.get(); }

    // Grid lines between the cells (the designer's view; reports show none)
    // and the strip of column headings.
    void SetShowGrid(bool show);
    bool ShowGrid() const { return m_showGrid; }
    void SetShowHeadings(bool show);
    bool ShowHeadings() const { return m_showHeadings; }

    // Only cells up to this row and column can become current; -1: any.
    void SetCellLimits(int lastRow, int lastCol);
    int LastSelectableRow() const { return m_limitRow; }
    int LastSelectableCol() const { return m_limitCol; }

    // The current cell; -1, -1 when none.
    int CurrentRow() const { return m_currentRow; }
    int CurrentCol() const { return m_currentCol; }
    void ClearSelection();

    // The cell under a point of the viewport; false outside the sheet.
    bool CellAt(const QPoint& viewportPos, int& row, int& col) const;
    // The rectangle of a cell in viewport coordinates.
    QRect CellRect(int row, int col) const;
    // The rectangle of a column's heading in the view's own coordinates.
    QRect HeadingRect(int col) const;

signals:
    void CurrentCellChanged(int row, int col);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Headings;
    void layoutSheet();
    void updateScrollBars();
    int columnAtX(int x) const;
    int rowAtY(int y) const;

    TqmSheet* m_sheet = nullptr;
    std::unique_ptr<TqmSheetHeadingPainter> m_headingPainter;
    Headings* m_headings;
    QVector<int> m_colX; // left edge of each column in sheet pixels
    QVector<int> m_rowY;
    int m_limitRow = -1;
    int m_limitCol = -1;
    int m_currentRow = -1;
    int m_currentCol = -1;
    bool m_showGrid = false;
    bool m_showHeadings = true;
};
