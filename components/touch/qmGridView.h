#pragma once
// TqmGridView: the touch grid of caption cells behind the short choice lists
// of the order windows (units of a dish, cook notes, return reasons) and the
// dish search. Cells flow left to right into as many columns as fit and rows
// continue downward; the grid scrolls by whole rows with its scroll bar, the
// wheel and up and down swipes. The arrow keys move the selection, Enter
// clicks it.
//
// The host fills the grid with items, calls Refresh and reacts to the signals.
#include "qmHash.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

// Text centred in rect both ways as the touch cells draw their captions:
// wrapped to as many lines as fit (anywhere in Chinese text), the last of
// them ending in an ellipsis when the text is longer still. Align gives the
// horizontal placement.
void DrawWrappedCaption(QPainter& p, const QRect& rect, const QString& text, Qt::Alignment align);

class TGridItem {
public:
    TGridItem() = default;
    TGridItem(QString itemID, QString caption);
    virtual ~TGridItem() = default;

    static TGridItem* AddItem(const QString& itemID, const QString& caption);

    // The key of the item in the grid.
    QString ItemID;
    // The text drawn in the cell.
    QString Caption;
    // Free for the host.
    QString Tag;

protected:
    TGridItem(const TGridItem&) = default;
    TGridItem& operator=(const TGridItem&) = default;
};

struct TMargin {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

enum class TItemDrawStyle { dsNormal = 0x1, dsSelect = 0x2, dsHover = 0x4 };
Q_DECLARE_FLAGS(TItemDrawStyles, TItemDrawStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TItemDrawStyles)

// One laid-out cell; it owns its item unless told otherwise.
class TGridItemView {
public:
    explicit TGridItemView(TGridItem* item, bool ownsItem = true);
    ~TGridItemView();
    TGridItemView(const TGridItemView&) = delete;
    TGridItemView& operator=(const TGridItemView&) = delete;

    TGridItem* Item() const { return m_item; }

    // The cell less its inner margin, in content and in client coordinates.
    QRect ClientRect() const;
    QRect VisableClientRect() const;

    TItemDrawStyles DrawStyles = TItemDrawStyle::dsNormal;
    // The whole cell in content coordinates (before scrolling and alignment).
    QRect BoundsRect;
    TMargin Margin{2, 2, 2, 2};
    int Row = 0;
    int Column = 0;
    // The whole cell in client coordinates, set whenever it is drawn or hit.
    QRect VisableBoundsRect;

private:
    TGridItem* m_item;
    bool m_ownsItem;
};

using TGridItemViews = QList<TGridItemView*>;

enum class TGridHitTest { htNone, htItem };

struct TGridHitInfo {
    TGridHitTest HitTest = TGridHitTest::htNone;
    int ItemIndex = -1;
    TGridItemView* Item = nullptr;
};

class TqmGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TqmGridView(QWidget* parent = nullptr);
    ~TqmGridView() override;

    // The grid owns the item from this call on. An item whose ID is already in
    // the grid is refused with an error and freed.
    void AddItem(TGridItem* item);
    // Shows an item the caller keeps and frees (a view over a larger set of
    // its own, whose IDs the caller keeps unique); otherwise as AddItem.
    void AddSharedItem(TGridItem* item);
    // The item filed under that ID (any letter case), or null.
    TGridItem* GetItem(const QString& itemID) const;
    // Removes and frees the item when it is in the grid.
    void DeleteItem(const QString& itemID);
    // Frees every item, clears selection and hover and refreshes.
    void Clear();
    // Lays the cells out anew, sets the scroll bar and repaints. Hosts call it
    // after adding items.
    void Refresh();

    const TGridItemViews& Items() const { return m_items; }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    TGridItemView* SelectItem() const;
    int SelectItemIndex() const { return m_selectItemIndex; }
    // Selects the cell, scrolls it into view and fires OnItemSelect. An index
    // outside the items or the one already selected is ignored.
    void SetSelectItemIndex(int index);
    int HoverItemIndex() const { return m_hoverItemIndex; }
    void SetHoverItemIndex(int index);
    // The selected row; 0 without items.
    int SelectRowIndex() const;

    void MoveSelectRow(int moveRows);
    void MoveSelectColumn(int moveColumns);
    void MakeRowVisible(int rowIndex);

    TGridHitInfo GetHitInfo(QPoint p) const;

    // The client area less the grid margin, where the cells lie.
    QRect GridClientRect() const;
    int ColumnCount() const { return m_columnCount; }
    int RowCount() const { return m_rowCount; }
    int TopRowIndex() const { return m_topRowIndex; }
    // Rows that show at least in part, and rows that show whole.
    int PartlyVisibleRowCount() const;
    int FullyVisibleRowCount() const;

    int ItemWidth() const { return m_itemWidth; }
    int ItemHeight() const { return m_itemHeight; }
    void SetItemWidth(int value);
    void SetItemHeight(int value);
    TMargin GridMargin() const { return m_gridMargin; }
    void SetGridMargin(const TMargin& value);
    // Given to each cell added from then on.
    TMargin ItemMargin() const { return m_itemMargin; }
    void SetItemMargin(const TMargin& value);
    Qt::Alignment ContentHorizAlignment() const { return m_contentAlignment; }
    void SetContentHorizAlignment(Qt::Alignment value);

    QColor BgColor() const { return m_bgColor; }
    void SetBgColor(const QColor& value);
    QColor ItemBgColor() const { return m_itemBgColor; }
    void SetItemBgColor(const QColor& value);
    QColor ItemHoverBgColor() const { return m_itemHoverBgColor; }
    void SetItemHoverBgColor(const QColor& value);
    QColor ItemSelectBgColor() const { return m_itemSelectBgColor; }
    void SetItemSelectBgColor(const QColor& value);

signals:
    void OnItemClick(TGridItemView* item, Qt::MouseButton button);
    void OnItemDoubleClick(TGridItemView* item, Qt::MouseButton button);
    void OnItemSelect(TGridItemView* item, int selectIndex);

protected:
    virtual void DrawItemBackground(QPainter& p, TGridItemView* view);
    virtual void DrawItemContent(QPainter& p, TGridItemView* view);
    virtual void DrawItem(QPainter& p, TGridItemView* view);
    // The cell fill of a view in its present state.
    QColor ItemFillColor(const TGridItemView* view) const;
    // The select border, or the plain one, around a filled cell.
    void DrawItemBorder(QPainter& p, const TGridItemView* view) const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The cells by ID, filed again after shared items came.
    TqmHash<TGridItemView>& indexByID() const;
    void CalculateView();
    void UpdateScrollBar();
    void UpdateVisableBounds(TGridItemView* view) const;
    int HorizOffset() const;
    // The first and last index drawn; last < first when nothing is drawn.
    int FirstDrawnIndex() const;
    int LastDrawnIndex() const;
    void clearPointer();

    TGridItemViews m_items;
    mutable TqmHash<TGridItemView> m_itemsByID;
    mutable bool m_indexStale = false;
    int m_itemWidth = 110;
    int m_itemHeight = 70;
    TMargin m_gridMargin{5, 5, 5, 5};
    TMargin m_itemMargin{2, 2, 2, 2};
    QColor m_bgColor{255, 255, 200};
    QColor m_itemBgColor{190, 227, 255};
    QColor m_itemHoverBgColor{255, 224, 164};
    QColor m_itemSelectBgColor{255, 153, 71};
    Qt::Alignment m_contentAlignment = Qt::AlignLeft;

    int m_columnCount = 1;
    int m_rowCount = 0;
    int m_topRowIndex = 0;
    int m_selectItemIndex = -1;
    int m_hoverItemIndex = -1;
    QPoint m_pressPoint{-100, -100};
    bool m_updatingBar = false;
};

Q_DECLARE_METATYPE(TGridItemView*)
