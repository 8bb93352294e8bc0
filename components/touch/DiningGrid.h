#pragma once
// TDiningGrid: the table map of the cashier home screen and of the windows
// that pick a table. A paged grid of fixed-size cells, one per table, made
// for touch: a tap selects a table and reports which sub-status icon it hit,
// a double tap or Enter opens it, a swipe or the page strip turns the page,
// and tables another station just changed can be made to flash.
//
// The grid knows nothing of the database: the host fills it with items,
// calls Render and reacts to its signals. Every signal that carries an item
// may carry none (Enter with nothing selected opens "no table").
#include "DiningItem.h"
#include "TouchImages.h"

#include "qmHash.h"
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QTimer;
class TPageIndexer;

// The paging geometry, recomputed by CalculateView.
class TDiningGridViewInfo {
public:
    // Lays out the page PageIndex of ItemCount items in the client rectangle.
    void CalculateView(const QRect& clientRect, int itemCount, int pageIndex);

    // The area of the cells: the client width, the client height less the page strip.
    int Width() const { return VisibleRect.width(); }
    int Height() const { return VisibleRect.height(); }
    // The cell in row and column of the page, both from 0.
    QRect CellRect(int row, int column) const;

    int VisibleColumnCount = 0;
    int VisibleRowCount = 0;
    int VisibleItemCount = 0;
    int CapacityItemCount = 0;
    int ItemCount = 0;
    int PageIndex = 0;
    int PageCount = 0;
    TPageIndexer* PageIndexer = nullptr;
    QRect VisibleRect;
    // Where the cells of the current page lie, with the gaps after them.
    QRect ActualDrawRect;
    int CTableWidth = 110;
    int CTableHeight = 70;
    int CTableGapH = 10;
    int CTableGapV = 15;
    // x of the first column; the used columns are centred.
    int ActualLeftMargin = 0;
};

enum class TDiningGridHitTest { htNone, htItem };

struct TDiningGridHitInfo {
    TDiningGridHitTest HitTest = TDiningGridHitTest::htNone;
    // 1-based within the page.
    int RowIndex = -1;
    int ColumnIndex = -1;
    // 0-based over all items.
    int ItemIndex = -1;
    TDiningStatus ItemStatusIcon = tsNone;
    // The cell, and the cell with the band under it where its icons overhang.
    QRect ItemRect;
    QRect ItemVisibleRect;
};

enum class TDiningItemDrawStyle { Normal = 0x1, Hover = 0x2, Select = 0x4 };
Q_DECLARE_FLAGS(TDiningItemDrawStyles, TDiningItemDrawStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDiningItemDrawStyles)

class TDiningGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDiningGrid(QWidget* parent = nullptr);
    ~TDiningGrid() override;

    // The grid owns the item from this call on. An item whose TableID is
    // already on the map is refused with an error and freed.
    void AddItem(TDiningItem* item);
    // The item with that ID, or null.
    TDiningItem* GetItem(const QString& tableID) const;
    // Removes and frees the item when it is on the map.
    void DeleteItem(const QString& tableID);
    // Removes and frees every item, then renders.
    void Clear();
    // After the host filled or changed the items: lays out the first page,
    // places the page strip and repaints.
    void Render();

    const QList<TDiningItem*>& Items() const { return m_items; }
    int ItemCount() const { return static_cast<int>(m_items.size()); }

    TDiningItem* SelectItem() const { return m_selectItem; }
    int ViewSelectCol() const { return m_viewSelectCol; }
    int ViewSelectRow() const { return m_viewSelectRow; }
    // The index of the selected cell over all items; -1 when none is selected.
    int SelectItemIndex() const;
    // Selects an item by index, turning to its page, and fires OnItemSelect.
    // An index outside the items is ignored.
    void SetSelectItemIndex(int index);
    // Moves the selection to a row or column of the current page (clamped)
    // and fires OnItemSelect when it moved.
    void MoveSelectRow(int rowIndex);
    void MoveSelectColumn(int columnIndex);
    int HoverItemIndex() const { return m_hoverItemIndex; }

    TDiningGridHitInfo GetHitInfo(QPoint p) const;

    const TDiningGridViewInfo& GridViewInfo() const { return m_viewInfo; }
    // Cell size and gaps for descendants that draw other cells.
    TDiningGridViewInfo& GridViewInfo() { return m_viewInfo; }
    TPageIndexer* PageIndexer() const { return m_pageIndexer; }

    QColor BackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const QColor& colour);

    // The items to flash (not owned). Deleting or clearing items takes them off
    // the list.
    QList<TDiningItem*>& FlashList() { return m_flashList; }
    // Makes the items of FlashList blink ten times, then empties the list.
    // Nothing happens while a flash runs: items added meanwhile blink with it.
    void Flash();
    bool IsFlashing() const;
    // Whether the flash frame is showing at this moment.
    bool FlashSwitch() const { return m_flashSwitch; }
    // Time between two blinks, 600 ms.
    int FlashInterval() const { return m_flashInterval; }
    void SetFlashInterval(int milliseconds);

public slots:
    // The page strip turned to a page.
    void OnPageChange(int pageIndex);

signals:
    // Fires on every release of the pointer over the map.
    void OnClick();
    // ItemStatusIcon is the code of the sub-status icon under the pointer, or
    // tsNone. The item may be null.
    void OnItemClick(TDiningItem* item, Qt::MouseButton button, TDiningStatus itemStatusIcon);
    void OnItemDoubleClick(TDiningItem* item, Qt::MouseButton button, TDiningStatus itemStatusIcon);
    void OnItemSelect(TDiningItem* item, TDiningStatus itemStatusIcon);
    // Seen before the map's own key handling; setting handled keeps the map
    // from acting on the key.
    void OnKeyDown(QKeyEvent* event, bool& handled);

protected:
    virtual void DrawItem(QPainter& p, TDiningItem* item, int x, int y,
                          TDiningItemDrawStyles styles);
    virtual void DrawWaitingItem(QPainter& p, TDiningItem* item, int x, int y);
    virtual void DrawHoverItem(QPainter& p, TDiningItem* item, int x, int y);
    virtual void DrawDiningItem(QPainter& p, TDiningItem* item, int x, int y);
    virtual void DrawReserveItem(QPainter& p, TDiningItem* item, int x, int y);
    virtual void DrawItemSubStatusIcon(QPainter& p, TDiningItem* item, int x, int y);
    virtual void DoClick();
    virtual void DoItemClick(TDiningItem* item, const TDiningGridHitInfo& hitInfo,
                             Qt::MouseButton button);

    // What of a cell's texts DrawCell cuts, whole, one a line: the tip of
    // the cell under the pointer. Empty when everything fits. A grid that
    // draws its cells otherwise says what it cuts of them.
    virtual QString CutTexts(const TDiningItem* item) const;
    // Background, status icon and the three lines of text of one cell.
    void DrawCell(QPainter& p, TDiningItem* item, int x, int y, const TTouchPicture& background,
                  const QColor& nameColour, const QColor& noteColour);
    // The rectangle of the index-th sub-status icon of the cell at (x, y).
    QRect SubStatusIconRect(int x, int y, int index) const;
    TDiningItem* ItemAt(int index) const;
    // For descendants that show items kept elsewhere (the dishes of a group):
    // the grid shows these from now on, frees none of them, files none by ID
    // and starts with nothing selected. The host calls Render afterwards.
    void ShowItems(const QList<TDiningItem*>& items);
    // One more item kept elsewhere, after ShowItems.
    void AppendShownItem(TDiningItem* item);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The cell pictures.
    TTouchPicture m_waitingBackground;
    TTouchPicture m_reserveBackground;
    TTouchPicture m_diningBackground;
    TTouchPicture m_hoverBackground;
    TTouchPicture m_selectBox;
    TTouchPicture m_flashBox;
    TTouchPicture m_statusIcons[4];
    QMap<int, TTouchPicture> m_subStatusIcons;
    QFont m_nameFont;
    QFont m_textFont;

private:
    // Where DrawCell writes each of a cell's three texts, relative to the
    // cell: their left edge and the end they are cut at.
    struct TTextRoom {
        int Left;
        int End;
    };
    TTextRoom nameRoom(const TDiningItem* item) const;
    TTextRoom statusRoom() const;
    TTextRoom noteRoom() const;
    void flashTick();
    void selectCell(int row, int column);
    void turnPage(int step);

    QList<TDiningItem*> m_items;
    // False once the grid shows items it does not own.
    bool m_ownsItems = true;
    TqmHash<TDiningItem> m_itemsByID;
    TDiningItem* m_selectItem = nullptr;
    int m_viewSelectCol = -1;
    int m_viewSelectRow = -1;
    int m_hoverItemIndex = -1;
    int m_prevHoverItemIndex = -1;
    QPoint m_prevMousePos{-100, -100};
    QPoint m_pressPoint{-100, -100};
    bool m_pressActive = false;
    TDiningGridViewInfo m_viewInfo;
    TPageIndexer* m_pageIndexer;
    QColor m_backgroundColor{255, 255, 200};

    QList<TDiningItem*> m_flashList;
    QTimer* m_flashTimer;
    int m_flashTicks = 0;
    bool m_flashSwitch = false;
    int m_flashInterval = 600;
};
