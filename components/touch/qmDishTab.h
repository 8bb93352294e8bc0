#pragma once
// The two ways the order windows let the cashier pick a dish:
//
// - TDishTab shows the dishes category by category: a strip of category tabs
//   beside a paged grid of dish cells (TDish, the table map drawing dishes).
//   Swipes and Page Up / Page Down turn its pages.
// - TDishGridView holds the whole menu and shows only the dishes whose search
//   text contains what the cashier types, best match first.
//
// Both show code, name, price per unit and, when the dish has a sell-out
// limit today, what is left of it or the sold-out mark. Neither reads the
// book: the order window hands them the rows (the search text is the stored
// pinyin initials the product query gives, in upper case).
#include "DiningGrid.h"
#include "qmCurrency.h"
#include "qmGridView.h"
#include "qmHash.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

// The remaining quantity of a dish with no sell-out limit.
constexpr double C_NoOutLimit = -1;

// A remaining quantity as it is kept: cut toward zero to one decimal. The
// quantity is usually a difference (limit less ordered), so a value a hair
// under a tenth (1.0 - 0.9) keeps its tenth instead of reading as sold out.
double CutOutQty(double quantity);
// "[清]" for a sold-out dish, "[剩" + quantity + "]" while some is left,
// nothing without a limit.
QString OutQtyMark(double outQty);

class TDishItemGroup;

class TDishItem : public TDiningItem {
public:
    TDishItem(QString dishID, QString dishCode, QString dishName, QString unitName,
              TqmCurrency price, double outQty);

    QString DishID;
    QString DishCode;
    QString DishName;
    QString UnitName;
    TDishItemGroup* Group = nullptr;
    double OutQty = C_NoOutLimit;

    TqmCurrency Price() const { return m_price; }
    // Keeps PriceText in step.
    void SetPrice(TqmCurrency price);
    // The price as the cells show it: currency symbol and "#,##0.00".
    const QString& PriceText() const { return m_priceText; }

private:
    TqmCurrency m_price;
    QString m_priceText;
};

class TDishItemGroup {
public:
    TDishItemGroup(QString groupID, QString groupName);
    ~TDishItemGroup();
    TDishItemGroup(const TDishItemGroup&) = delete;
    TDishItemGroup& operator=(const TDishItemGroup&) = delete;

    // Takes the dish.
    void AddItem(TDishItem* item);
    const QList<TDishItem*>& Items() const { return m_items; }

    QString GroupID;
    QString GroupName;

private:
    QList<TDishItem*> m_items;
};

// The paged grid of dish cells. It shows the dishes of one group and owns
// none of them.
class TDish : public TDiningGrid {
    Q_OBJECT
public:
    explicit TDish(QWidget* parent = nullptr);

    // Shows the group's dishes from the first page; null shows none.
    void ShowGroup(TDishItemGroup* group);
    TDishItemGroup* Group() const { return m_group; }
    // The group shown got one more dish.
    void DishAdded(TDishItem* item);

protected:
    void DrawWaitingItem(QPainter& p, TDiningItem* item, int x, int y) override;
    void DrawHoverItem(QPainter& p, TDiningItem* item, int x, int y) override;
    // A dish's name wraps over its cell's lines rather than being cut on one.
    QString CutTexts(const TDiningItem*) const override { return {}; }

private:
    void DrawDish(QPainter& p, TDishItem* item, int x, int y, bool hover);

    TDishItemGroup* m_group = nullptr;
    TTouchPicture m_soldOutBackground;
    TTouchPicture m_dishIcon;
};

// The category tabs beside the dish grid: a column of touch-sized tabs on the
// right, wrapping into more columns when they do not fit.
class TDishTabControl : public QWidget {
    Q_OBJECT
public:
    explicit TDishTabControl(QWidget* parent = nullptr);

    static constexpr int C_TabWidth = 88;
    static constexpr int C_TabHeight = 45;

    void AddTab(const QString& caption);
    void SetTabCaption(int index, const QString& caption);
    QString TabCaption(int index) const { return m_captions.value(index); }
    void Clear();
    int TabCount() const { return static_cast<int>(m_captions.size()); }
    int TabIndex() const { return m_tabIndex; }
    // Selects a tab and fires OnTabChange when it changed. An index outside
    // the tabs is ignored.
    void SetTabIndex(int index);
    QRect TabRect(int index) const;
    // The width the tabs need at the strip's present height.
    int ColumnsWidth(int height) const;

signals:
    void OnTabChange(int tabIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int RowsPerColumn() const;

    QStringList m_captions;
    int m_tabIndex = -1;
    QFont m_font;
};

class TDishTab : public QWidget {
    Q_OBJECT
public:
    explicit TDishTab(QWidget* parent = nullptr);
    ~TDishTab() override;

    // Appends a group with its tab; the first group is the one shown.
    TDishItemGroup* AddGroup(const QString& groupID, const QString& groupName);
    // Adds a dish to the group with exactly that ID; null, and nothing made,
    // when there is no such group. The remaining quantity is cut to one decimal.
    TDishItem* AddItem(const QString& groupID, const QString& dishID, const QString& dishCode,
                       const QString& dishName, const QString& unitName, TqmCurrency price,
                       double outQty);
    TDishItem* GetDishItem(const QString& dishID) const;
    // Tab captions become the group name and its dish count: "凉菜(12)".
    void RefreshGroupName();
    // Frees every group and dish and empties the tabs and the grid.
    void Clear();
    void Repaint();

    const QList<TDishItemGroup*>& Groups() const { return m_groups; }
    TDishTabControl* TabControl() const { return m_tabControl; }
    TDish* DishGrid() const { return m_dish; }
    TDishItemGroup* ShownGroup() const { return m_dish->Group(); }

signals:
    // The item may be null.
    void OnDishItemClick(TDishItem* item, Qt::MouseButton button);
    void OnDishItemSelect(TDishItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void TabChange(int tabIndex);
    void LayoutChildren();

    QList<TDishItemGroup*> m_groups;
    TqmHash<TDishItem> m_itemsByID;
    TDishTabControl* m_tabControl;
    TDish* m_dish;
};

// One dish of the search grid.
class TDishGridItem : public TGridItem {
public:
    TDishGridItem() = default;
    // The caption is the dish name.
    static TDishGridItem* AddItem(const QString& itemID, const QString& caption,
                                  const QString& code, const QString& category,
                                  const QString& unitName, const QString& pinyinColumn,
                                  TqmCurrency price, double outQty);
    TDishGridItem* Copy() const;
    // Takes ID, caption, code, category, unit, search text, price and
    // remaining quantity.
    void Assign(const TDishGridItem& item);

    QString Code;
    QString Category;
    QString UnitName;
    // The text the typed keyword is looked for in.
    QString PinyinColumn;
    TqmCurrency Price;
    double OutQty = C_NoOutLimit;
    // 1-based position of the last keyword in PinyinColumn; 0 when absent.
    int MartchPos = 0;
};

// Orders dishes by where the keyword was found, earliest first.
struct TGridItemComparer {
    bool operator()(const TDishGridItem* a, const TDishGridItem* b) const
    {
        return a->MartchPos < b->MartchPos;
    }
};

class TDishGridView : public TqmGridView {
    Q_OBJECT
public:
    explicit TDishGridView(QWidget* parent = nullptr);
    ~TDishGridView() override;

    // Takes the dish into the full set and shows a copy of it. An ID already
    // in the set is refused with an error and the dish freed. Call Refresh
    // after the batch.
    void AddItemData(TDishGridItem* item);
    // Copies the values of item into the dish with its ID, in the full set and
    // among the dishes shown, wherever it is present.
    void SetItemDataValue(const TDishGridItem& item);
    // Shows the dishes whose search text contains the keyword (in upper
    // case), earliest match first and, at equal positions, in menu order; all
    // dishes in menu order for an empty keyword.
    void Filter(const QString& keyword);

    const QList<TDishGridItem*>& FullItems() const { return m_fullItems; }
    TDishGridItem* DishAt(int index) const;

protected:
    void DrawItemBackground(QPainter& p, TGridItemView* view) override;
    void DrawItemContent(QPainter& p, TGridItemView* view) override;

private:
    QList<TDishGridItem*> m_fullItems;
    // The search text of each dish of the full set, folded once for the
    // keystrokes (TqmFoldCase), in the same order.
    QStringList m_fullSearch;
    TqmHash<TDishGridItem> m_fullByID;
    QFont m_categoryFont;
    QFont m_codeFont;
    QFont m_nameFont;
    QFont m_priceFont;
    // The widths of the codes and categories on the tiles' first lines,
    // measured once: a keystroke repaints the same few again and again.
    QHash<QString, int> m_codeWidths;
    QHash<QString, int> m_categoryWidths;
    int m_bracketsWidth = -1;
};

Q_DECLARE_METATYPE(TDishItem*)
