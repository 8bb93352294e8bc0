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

class TqmGridView;

// The cells of a grid by index, as a read-only list. A cell's view is built
// the first time it is asked for (drawn, hit, selected or read here), so a
// grid of tens of thousands of dishes builds only the views of the cells that
// show; walking the whole list builds them all.
class TGridItemViews {
public:
    explicit TGridItemViews(const TqmGridView& grid)
        : m_grid(&grid)
    {
    }
    TGridItemView* at(qsizetype index) const;
    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    class const_iterator {
    public:
        const_iterator(const TGridItemViews* list, qsizetype index)
            : m_list(list)
            , m_index(index)
        {
        }
        TGridItemView* operator*() const { return m_list->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const TGridItemViews* m_list;
        qsizetype m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    const TqmGridView* m_grid;
};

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
    // its own, whose IDs the caller keeps unique); otherwise as AddItem. Its
    // cell's view is built only when the cell is first drawn or asked for.
    void AddSharedItem(TGridItem* item);
    // The item filed under that ID (any letter case), or null.
    TGridItem* GetItem(const QString& itemID) const;
    // Removes and frees the item when it is in the grid.
    void DeleteItem(const QString& itemID);
    // Frees every item, clears selection and hover and refreshes.
    void Clear();
    // Lays the cells out anew, sets the scroll bar and repaints. Hosts call it
    // after adding items. A cell's place follows from its index, so the
    // layout costs the same for ten cells as for fifty thousand.
    void Refresh();

    const TGridItemViews& Items() const { return m_itemViews; }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    // The item of the index-th cell, without building its view; null outside.
    TGridItem* ItemAt(int index) const;
    // The view of the index-th cell, built when first asked for and placed
    // where the cell now lies (its row, column and bounds, and its bounds on
    // the screen at the present scroll position); null outside.
    TGridItemView* ItemView(int index) const;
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
    // The items by ID, filed again after shared items came.
    TqmHash<TGridItem>& indexByID() const;
    // The view of the cell when it was built already, else null.
    TGridItemView* builtView(int index) const;
    void CalculateView();
    void UpdateScrollBar();
    void UpdateVisableBounds(TGridItemView* view) const;
    int HorizOffset() const;
    // The first and last index drawn; last < first when nothing is drawn.
    int FirstDrawnIndex() const;
    int LastDrawnIndex() const;
    void clearPointer();

    // Every item in cell order, and the views built so far at the same
    // indexes (shorter, or null, where none was asked for yet). An item the
    // grid owns has its view from the start, and the view owns it.
    QList<TGridItem*> m_items;
    mutable QList<TGridItemView*> m_views;
    TGridItemViews m_itemViews{*this};
    mutable TqmHash<TGridItem> m_itemsByID;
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
