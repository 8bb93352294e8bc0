/*
 * Shows dishes in two ways. A tabbed widget owns groups, which own their dishes; choosing a tab
 * emits a signal that hands the group at the same position to the grid beside the tabs, so tabs
 * and groups must keep the same order. A separate grid view owns a flat set of dishes and shows
 * those whose search column contains a keyword. The ID indexes merely refer to dishes owned
 * elsewhere and are cleared before these are freed. Both ways share the sold-out test, the
 * quantity mark and the price format.
 */
#include "qmDishTab.h"

#include "qmAppEnv.h"
#include "qmFunc.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Dish cells are smaller and closer than tables.
constexpr int kDishWidth = 100;
constexpr int kDishHeight = 70;
constexpr int kDishGap = 4;
constexpr int kDishIconSize = 12;

const QColor kDishText(0, 128, 0);
const QColor kSoldOutText(108, 108, 108);
const QColor kPriceText(87, 0, 0);
const QColor kCategoryText(120, 120, 120);
const QColor kSoldOutFill(235, 235, 235);

const QColor kTabBackground(238, 238, 238);
const QColor kTabFace(250, 250, 250);
const QColor kTabSelected(255, 153, 71);
const QColor kTabBorder(180, 180, 180);

bool IsSoldOut(double outQty)
{
    return FloatEQ(outQty, 0);
}

QFont SongFont(int pointSize, bool bold = false)
{
    QFont font(QStringLiteral("宋体"), pointSize);
    font.setBold(bold);
    return font;
}

QString FormatPrice(TqmCurrency price)
{
    return price.Format(_CRY);
}
} // namespace

// Cuts a quantity to one decimal towards zero: 2.37 becomes 23.7, then 23, then 2.3. The small
// nudge has the sign of the quantity and saves values just short of a decimal: 1 - 0.9 is stored
// as 0.09999999999999998 and would be cut to 0, which counts as sold out, instead of 0.1.
double CutOutQty(double quantity)
{
    if (quantity == std::trunc(quantity))
        return quantity;
    // A computed quantity lands a hair off its decimal value either way.
    return std::trunc(quantity * 10 + std::copysign(1e-9, quantity)) / 10;
}

// A quantity that is neither zero nor above it gets no mark. The C locale keeps the decimal point
// the same on every system, and 15 digits hide binary rounding noise, so 2.3 is shown as 2.3.
QString OutQtyMark(double outQty)
{
    if (IsSoldOut(outQty))
        return QStringLiteral("[清]");
    if (FloatGT(outQty, 0))
        return QStringLiteral("[剩") + QLocale::c().toString(outQty, 'g', 15) + QStringLiteral("]");
    return QString();
}

// ---------------------------------------------------------------------------
// TDishItem, TDishItemGroup

TDishItem::TDishItem(QString dishID, QString dishCode, QString dishName, QString unitName,
                     TqmCurrency price, double outQty)
    : DishID(std::move(dishID))
    , DishCode(std::move(dishCode))
    , DishName(std::move(dishName))
    , UnitName(std::move(unitName))
    , OutQty(outQty)
{
    SetPrice(price);
}

// The text is formatted once here rather than at each repaint, so price and text have to change
// together.
void TDishItem::SetPrice(TqmCurrency price)
{
    m_price = price;
    m_priceText = FormatPrice(price);
}

TDishItemGroup::TDishItemGroup(QString groupID, QString groupName)
    : GroupID(std::move(groupID))
    , GroupName(std::move(groupName))
{
}

// The group owns its dishes: whoever deletes it must first drop other pointers to them, as
// TDishTab does with its grid and index.
TDishItemGroup::~TDishItemGroup()
{
    qDeleteAll(m_items);
}

void TDishItemGroup::AddItem(TDishItem* item)
{
    if (item)
        m_items.append(item);
}

// ---------------------------------------------------------------------------
// TDish

TDish::TDish(QWidget* parent)
    : TDiningGrid(parent)
{
    TDiningGridViewInfo& v = GridViewInfo();
    v.CTableWidth = kDishWidth;
    v.CTableHeight = kDishHeight;
    v.CTableGapH = kDishGap;
    v.CTableGapV = kDishGap;
    m_soldOutBackground = TTouchPicture::Load(QStringLiteral("WAITING_TABLECELL_DISABLE_BKG"));
    m_dishIcon = TTouchPicture::Load(QStringLiteral("DISH_ICON"));
    ShowItems({});
}

// Shows the group's dishes without taking them over; a null group empties the grid. m_group is
// kept so that TDishTab::AddItem can tell whether a new dish belongs on screen.
void TDish::ShowGroup(TDishItemGroup* group)
{
    m_group = group;
    QList<TDiningItem*> items;
    if (group) {
        items.reserve(group->Items().size());
        for (TDishItem* dish : group->Items())
            items.append(dish);
    }
    ShowItems(items);
    Render();
}

// Adds one cell instead of rebuilding the list as ShowGroup does. The caller makes sure that the
// dish belongs to the shown group.
void TDish::DishAdded(TDishItem* item)
{
    AppendShownItem(item);
    Render();
}

void TDish::DrawWaitingItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawDish(p, static_cast<TDishItem*>(item), x, y, false);
}

void TDish::DrawHoverItem(QPainter& p, TDiningItem* item, int x, int y)
{
    DrawDish(p, static_cast<TDishItem*>(item), x, y, true);
}

// Sold out wins over hover when the background is chosen, and greys the code and the name but not
// the price. The texts end at w - 15, which in a cell 100 wide is x + 85, where the icon begins.
// The name stops 20 pixels above the lower edge to leave room for the price.
void TDish::DrawDish(QPainter& p, TDishItem* item, int x, int y, bool hover)
{
    const int w = GridViewInfo().CTableWidth;
    const int h = GridViewInfo().CTableHeight;
    const bool soldOut = IsSoldOut(item->OutQty);
    const TTouchPicture& background =
        soldOut ? m_soldOutBackground : (hover ? m_hoverBackground : m_waitingBackground);
    background.Draw(p, QRect(x, y, w, h));
    m_dishIcon.Draw(p, QRect(x + 85, y + 1, kDishIconSize, kDishIconSize));

    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(soldOut ? kSoldOutText : kDishText);
    p.setFont(SongFont(9));
    p.drawText(QRect(QPoint(x + 5, y + 2), QPoint(x + w - 15, y + 20)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               item->DishCode + OutQtyMark(item->OutQty));
    p.setFont(SongFont(10, true));
    DrawWrappedCaption(p, QRect(QPoint(x + 5, y + 14), QPoint(x + w - 15, y + h - 20)),
                       item->DishName, Qt::AlignHCenter);
    p.setFont(SongFont(10));
    p.setPen(kPriceText);
    // Drawing at a point takes the baseline, so the ascent is added to make y + h - 22 the top of
    // the text.
    p.drawText(QPoint(x + 10, y + h - 22 + p.fontMetrics().ascent()),
               item->PriceText() + QLatin1Char('/') + item->UnitName);
    p.restore();
}

// ---------------------------------------------------------------------------
// TDishTabControl

TDishTabControl::TDishTabControl(QWidget* parent)
    : QWidget(parent)
    , m_font(SongFont(11))
{
    // Qt no longer clears the background before painting, so paintEvent has to go on filling the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDishTabControl::AddTab(const QString& caption)
{
    m_captions.append(caption);
    update();
}

void TDishTabControl::SetTabCaption(int index, const QString& caption)
{
    if (index < 0 || index >= TabCount())
        return;
    m_captions[index] = caption;
    update();
}

void TDishTabControl::Clear()
{
    m_captions.clear();
    // Reset along with the captions: with an old index of 0 left here, SetTabIndex(0) would take
    // the first new tab for the present one and send no signal. Clearing sends none either.
    m_tabIndex = -1;
    update();
}

void TDishTabControl::SetTabIndex(int index)
{
    if (index < 0 || index >= TabCount() || index == m_tabIndex)
        return;
    m_tabIndex = index;
    update();
    emit OnTabChange(index);
}

int TDishTabControl::RowsPerColumn() const
{
    // At least one row, since TabRect divides by this number even when the control is lower than
    // one tab.
    return qMax(1, height() / C_TabHeight);
}

// Takes the height as a parameter because TDishTab asks for the width before it resizes the
// control. The column count is rounded up: 7 tabs at 3 rows give (7 + 2) / 3 = 3 columns.
int TDishTabControl::ColumnsWidth(int height) const
{
    const int rows = qMax(1, height / C_TabHeight);
    const int columns = qMax(1, (TabCount() + rows - 1) / rows);
    return columns * C_TabWidth;
}

QRect TDishTabControl::TabRect(int index) const
{
    if (index < 0 || index >= TabCount())
        return QRect();
    // The first column stands against the right edge, beside nothing else.
    const int rows = RowsPerColumn();
    // Tabs run down a column, and further columns go to the left. With 3 rows, index 4 is column
    // 1, row 1, its left edge two tab widths from the right side.
    const int column = index / rows;
    const int row = index % rows;
    return QRect(width() - (column + 1) * C_TabWidth, row * C_TabHeight, C_TabWidth, C_TabHeight);
}

void TDishTabControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kTabBackground);
    p.setFont(m_font);
    for (int i = 0; i < TabCount(); ++i) {
        const QRect tab = TabRect(i).adjusted(1, 1, -1, -1);
        p.setPen(kTabBorder);
        p.setBrush(i == m_tabIndex ? kTabSelected : kTabFace);
        // An outline drawn with a pen comes out one pixel wider and higher than its rectangle, so
        // the rectangle is reduced by one.
        p.drawRect(tab.adjusted(0, 0, -1, -1));
        p.setPen(i == m_tabIndex ? Qt::white : Qt::black);
        DrawWrappedCaption(p, tab.adjusted(3, 2, -3, -2), m_captions.at(i), Qt::AlignHCenter);
    }
}

void TDishTabControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < TabCount(); ++i) {
        if (TabRect(i).contains(pos)) {
            SetTabIndex(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// TDishTab

TDishTab::TDishTab(QWidget* parent)
    : QWidget(parent)
    , m_itemsByID(false)
    , m_tabControl(new TDishTabControl(this))
    , m_dish(new TDish(this))
{
    resize(640, 400);
    connect(m_tabControl, &TDishTabControl::OnTabChange, this, &TDishTab::TabChange);
    connect(m_dish, &TDiningGrid::OnItemClick, this,
            [this](TDiningItem* item, Qt::MouseButton button, TDiningStatus) {
                emit OnDishItemClick(static_cast<TDishItem*>(item), button);
            });
    connect(m_dish, &TDiningGrid::OnItemSelect, this, [this](TDiningItem* item, TDiningStatus) {
        emit OnDishItemSelect(static_cast<TDishItem*>(item));
    });
    setFocusProxy(m_dish);
    LayoutChildren();
}

TDishTab::~TDishTab()
{
    // The grid lets go of the dishes before they are freed.
    m_dish->ShowGroup(nullptr);
    m_itemsByID.Clear();
    qDeleteAll(m_groups);
}

// The group is stored before its tab is added, because choosing the first tab calls TabChange at
// once, which looks the group up by position. The layout is redone since one more tab can need
// another column. The returned group stays owned by this widget.
TDishItemGroup* TDishTab::AddGroup(const QString& groupID, const QString& groupName)
{
    auto* group = new TDishItemGroup(groupID, groupName);
    m_groups.append(group);
    m_tabControl->AddTab(groupName);
    LayoutChildren();
    if (m_groups.size() == 1)
        m_tabControl->SetTabIndex(0);
    return group;
}

// An unknown group gives null and creates nothing. Otherwise the group owns the new dish, its
// quantity is cut to one decimal, and the index gets a second pointer to it. The grid is told just
// when the group is on screen; other groups get their cells when their tab is chosen.
TDishItem* TDishTab::AddItem(const QString& groupID, const QString& dishID, const QString& dishCode,
                             const QString& dishName, const QString& unitName, TqmCurrency price,
                             double outQty)
{
    const auto found = std::find_if(m_groups.cbegin(), m_groups.cend(),
                                    [&](const TDishItemGroup* g) { return g->GroupID == groupID; });
    if (found == m_groups.cend())
        return nullptr;
    TDishItemGroup* group = *found;
    auto* dish = new TDishItem(dishID, dishCode, dishName, unitName, price, CutOutQty(outQty));
    dish->Group = group;
    group->AddItem(dish);
    m_itemsByID.Add(dishID, dish, true);
    if (group == m_dish->Group())
        m_dish->DishAdded(dish);
    return dish;
}

TDishItem* TDishTab::GetDishItem(const QString& dishID) const
{
    return m_itemsByID.ValueOf(dishID);
}

// Writes captions such as "Soup(12)". The count is built from the unchanged GroupName, so repeated
// calls do not pile up numbers. Adding a dish does not update it, so call this once the dishes are
// in.
void TDishTab::RefreshGroupName()
{
    for (int i = 0; i < m_groups.size(); ++i) {
        const TDishItemGroup* group = m_groups.at(i);
        m_tabControl->SetTabCaption(i, group->GroupName + QLatin1Char('(') +
                                           QString::number(group->Items().size()) +
                                           QLatin1Char(')'));
    }
}

void TDishTab::Clear()
{
    // The grid and the index give up their pointers before the groups free the dishes.
    m_dish->ShowGroup(nullptr);
    m_itemsByID.Clear();
    qDeleteAll(m_groups);
    m_groups.clear();
    m_tabControl->Clear();
    LayoutChildren();
    Repaint();
}

void TDishTab::Repaint()
{
    update();
    m_tabControl->update();
    m_dish->update();
}

void TDishTab::TabChange(int tabIndex)
{
    // A position out of range gives a null group, which empties the grid.
    m_dish->ShowGroup(m_groups.value(tabIndex));
    Repaint();
}

void TDishTab::resizeEvent(QResizeEvent*)
{
    LayoutChildren();
}

void TDishTab::LayoutChildren()
{
    // The tabs take the width their columns need but at most half of the widget, so 320 of 640,
    // and nothing when there are no tabs. The grid gets the rest.
    const int tabsWidth =
        m_tabControl->TabCount() > 0 ? qMin(m_tabControl->ColumnsWidth(height()), width() / 2) : 0;
    m_tabControl->setGeometry(width() - tabsWidth, 0, tabsWidth, height());
    m_dish->setGeometry(0, 0, width() - tabsWidth, height());
}

// ---------------------------------------------------------------------------
// TDishGridItem

TDishGridItem* TDishGridItem::AddItem(const QString& itemID, const QString& caption,
                                      const QString& code, const QString& category,
                                      const QString& unitName, const QString& pinyinColumn,
                                      TqmCurrency price, double outQty)
{
    // The caller owns the result until it passes it to AddItemData. Unlike TDishTab::AddItem, this
    // stores the quantity as given, without cutting it.
    auto* item = new TDishGridItem;
    item->ItemID = itemID;
    item->Caption = caption;
    item->Code = code;
    item->Category = category;
    item->UnitName = unitName;
    item->PinyinColumn = pinyinColumn;
    item->Price = price;
    item->OutQty = outQty;
    return item;
}

TDishGridItem* TDishGridItem::Copy() const
{
    auto* copy = new TDishGridItem;
    copy->Assign(*this);
    return copy;
}

// MartchPos is left out, as it belongs to the last search and not to the dish. A new data field
// has to be added here, or Copy and SetItemDataValue will lose it.
void TDishGridItem::Assign(const TDishGridItem& item)
{
    ItemID = item.ItemID;
    Caption = item.Caption;
    Code = item.Code;
    Category = item.Category;
    UnitName = item.UnitName;
    PinyinColumn = item.PinyinColumn;
    Price = item.Price;
    OutQty = item.OutQty;
}

// ---------------------------------------------------------------------------
// TDishGridView

TDishGridView::TDishGridView(QWidget* parent)
    : TqmGridView(parent)
    , m_fullByID(false)
    , m_categoryFont(SongFont(8))
    , m_codeFont(SongFont(9))
    , m_nameFont(SongFont(10, true))
    , m_priceFont(SongFont(10))
{
}

TDishGridView::~TDishGridView()
{
    m_fullByID.Clear();
    qDeleteAll(m_fullItems);
}

// Takes ownership even on failure: if the index throws, the dish is deleted before the exception
// goes on, so the caller must not delete it again. m_fullItems and m_fullSearch are appended
// together because Filter reads both with the same position.
void TDishGridView::AddItemData(TDishGridItem* item)
{
    if (!item)
        return;
    try {
        m_fullByID.Add(item->ItemID, item);
    } catch (...) {
        delete item;
        throw;
    }
    m_fullItems.append(item);
    m_fullSearch.append(TqmFoldCase(item->PinyinColumn));
    // The cells show the dishes of the full set itself: a keystroke over a
    // menu of 50,000 dishes copies none.
    AddSharedItem(item);
}

void TDishGridView::SetItemDataValue(const TDishGridItem& item)
{
    // Updates the stored dish in place, so cells that point to it show the new values. The folded
    // text has to follow, or Filter would go on matching the old one. An unknown ID changes no
    // data, and the present filter is not run again.
    if (TDishGridItem* full = m_fullByID.ValueOf(item.ItemID)) {
        full->Assign(item);
        m_fullSearch[m_fullItems.indexOf(full)] = TqmFoldCase(full->PinyinColumn);
    }
    viewport()->update();
}

// Rebuilds the cells from the full set, which stays as it is. An empty keyword shows all dishes in
// menu order. Otherwise the folded PinyinColumn alone is searched, and MartchPos holds the
// position counted from 1: "b" in "abc" gives 2, and a miss gives -1 + 1 = 0 and drops the dish.
void TDishGridView::Filter(const QString& keyword)
{
    Clear();
    // Codes and names are stored as entered ("a12", "Coke"): both sides are
    // compared folded, the dishes' texts folded when they came.
    const QString key = TqmFoldCase(keyword);
    if (key.isEmpty()) {
        for (TDishGridItem* item : m_fullItems)
            AddSharedItem(item);
    } else {
        QList<TDishGridItem*> found;
        for (qsizetype i = 0; i < m_fullItems.size(); ++i) {
            TDishGridItem* item = m_fullItems[i];
            item->MartchPos = static_cast<int>(m_fullSearch[i].indexOf(key)) + 1;
            if (item->MartchPos > 0)
                found.append(item);
        }
        // Stable, so dishes found at the same place keep their menu order.
        std::stable_sort(found.begin(), found.end(), TGridItemComparer());
        for (TDishGridItem* item : found)
            AddSharedItem(item);
    }
    Refresh();
}

TDishGridItem* TDishGridView::DishAt(int index) const
{
    return static_cast<TDishGridItem*>(ItemAt(index));
}

void TDishGridView::DrawItemBackground(QPainter& p, TGridItemView* view)
{
    const auto* dish = static_cast<const TDishGridItem*>(view->Item());
    // A sold-out dish stays grey under the pointer and when chosen.
    p.setPen(Qt::NoPen);
    p.setBrush(IsSoldOut(dish->OutQty) ? kSoldOutFill : ItemFillColor(view));
    p.drawRoundedRect(view->VisableClientRect(), 2, 2);
    DrawItemBorder(p, view);
}

namespace {

// The width of a text in a font, from what was measured before where it was.
int measuredWidth(QHash<QString, int>& measured, const QFont& font, const QString& text)
{
    // The key is the text alone, without the font, so each font needs a hash of its own, as the
    // code and category widths have.
    if (const auto it = measured.constFind(text); it != measured.cend())
        return *it;
    // A menu's codes are bounded; a hash grown past any menu starts again.
    if (measured.size() >= 200000)
        measured.clear();
    return *measured.insert(text, QFontMetrics(font).horizontalAdvance(text));
}

} // namespace

void TDishGridView::DrawItemContent(QPainter& p, TGridItemView* view)
{
    const auto* dish = static_cast<const TDishGridItem*>(view->Item());
    const QRect r = view->VisableClientRect().adjusted(4, 4, -4, -4);
    p.setClipRect(r);
    p.setBrush(Qt::NoBrush);

    p.setFont(m_categoryFont);
    const int lineHeight = p.fontMetrics().height();
    const QRect firstLine(r.left(), r.top(), r.width(), lineHeight);
    // The category in what the code leaves of the line, its name cut there
    // and its brackets whole.
    const QString code = dish->Code + OutQtyMark(dish->OutQty);
    const int codeWidth = measuredWidth(m_codeWidths, m_codeFont, code) + 6;
    // A negative width means not yet measured; the brackets are measured at the first drawing and
    // kept.
    if (m_bracketsWidth < 0)
        m_bracketsWidth = QFontMetrics(m_categoryFont).horizontalAdvance(QStringLiteral("[]"));
    const int categoryRoom = firstLine.width() - codeWidth - m_bracketsWidth;
    if (categoryRoom > 0) {
        const bool fits =
            measuredWidth(m_categoryWidths, m_categoryFont, dish->Category) <= categoryRoom;
        p.setPen(kCategoryText);
        p.drawText(
            firstLine, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
            QLatin1Char('[') +
                (fits ? dish->Category
                      : p.fontMetrics().elidedText(dish->Category, Qt::ElideRight, categoryRoom)) +
                QLatin1Char(']'));
    }
    p.setFont(m_codeFont);
    p.setPen(IsSoldOut(dish->OutQty) ? kSoldOutText : kDishText);
    p.drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, code);

    p.setFont(m_nameFont);
    // The name begins below the first line with a gap of 4 pixels and stops 20 above the bottom,
    // where the price is drawn.
    DrawWrappedCaption(
        p, QRect(QPoint(r.left(), firstLine.bottom() + 1 + 4), QPoint(r.right(), r.bottom() - 20)),
        dish->Caption, Qt::AlignHCenter);

    p.setFont(m_priceFont);
    p.setPen(kPriceText);
    p.drawText(r.adjusted(2, 0, -2, -2), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
               FormatPrice(dish->Price) + QLatin1Char('/') + dish->UnitName);
}
