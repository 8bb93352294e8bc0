/*
 * Builds calculated page layouts from stored rows or templates, scales them to the preview control
 * and fills their places with dishes. Both sources go through storedPage and then fitToControl,
 * which scales only when the sizes differ. TDishBinder then serves two typeset kinds: one deals a
 * category's dishes out by position, the other looks up the dish IDs already on the page. It keeps
 * fetched dishes between calls until Clear. The other helpers make the texts and entries of tabs,
 * categories and screen sizes, and read tabs and screens back.
 */
#include "TabletMenuPages.h"

#include "qmMenuLayoutService.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"

#include <QComboBox>
#include <QListWidget>

namespace TabletMenuPages {

// An unknown kind gives an empty text.
QString TypesetText(const QString& typesetType)
{
    if (typesetType == TMenuLayoutService::TypesetAll)
        return QStringLiteral("统一排版");
    if (typesetType == TMenuLayoutService::TypesetFree)
        return QStringLiteral("分页排版");
    return {};
}

// Page numbers count from 0 while the tab counts from 1: page 0 becomes "第1页". PageNoOfTab
// reverses this.
QString PageTabText(int pageNo)
{
    return QStringLiteral("第") + QString::number(pageNo + 1) + QStringLiteral("页");
}

// Drops the first and last character and reads the rest as a number: "第12页" gives "12" and so page
// 11. Captions under three characters, or without a number in between, give -1.
int PageNoOfTab(const QString& caption)
{
    if (caption.size() < 3)
        return -1;
    bool ok = false;
    const int n = caption.mid(1, caption.size() - 2).toInt(&ok);
    return ok ? n - 1 : -1;
}

// The page of stored JSON texts on bounds (0, 0, width, height) with its
// background picture, calculated.
static std::unique_ptr<TqmPageLayout> storedPage(const QString& layoutType,
                                                 const QString& layoutJson, const QString& fontJson,
                                                 int width, int height, const QString& bgImageID)
{
    std::unique_ptr<TqmPageLayout> page =
        TMenuLayoutService::GetLayoutFromJson(layoutType, layoutJson, fontJson);
    // Without a layout there is nothing to place; the null goes back through both callers.
    if (!page)
        return page;
    page->Bounds = {0, 0, width, height};
    if (!bgImageID.isEmpty()) {
        page->BGImageID = bgImageID;
        // When no image is found the page keeps its background ID but gets no picture.
        if (std::unique_ptr<TImageData> image = TProductService::GetImageData(bgImageID))
            page->BGImage = ProductService::GraphicToIGPImage(image->GraphicImage());
    }
    // Needs the bounds set above, and runs at the stored size before fitToControl may rescale the
    // page.
    page->Calculate();
    return page;
}

// A page made for another page size scaled to the control's.
static void fitToControl(TqmPageLayout& page, int width, int height,
                         const TqmTabletPreview& control)
{
    const QRect& bounds = control.PageBoundsDip();
    // The right and bottom edges are left + width and top + height, because QRect::right() and
    // bottom() lie one less.
    if (bounds.width() != width || bounds.height() != height)
        page.ChangePageBounds({bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                               bounds.top() + bounds.height()});
}

// Switches the control to the row's screen as a side effect, but only once the page could be
// built; a null result leaves the control as it was.
std::unique_ptr<TqmPageLayout> PageFromRow(const TqmDataSet& row, TqmTabletPreview& control)
{
    const int width = row.AsInteger(QStringLiteral("PageWidthDip"));
    const int height = row.AsInteger(QStringLiteral("PageHeigthDip"));
    std::unique_ptr<TqmPageLayout> page = storedPage(
        row.AsString(QStringLiteral("LayoutType")), row.AsString(QStringLiteral("LayoutStyleJSON")),
        row.AsString(QStringLiteral("FontStyleJSON")), width, height,
        row.AsString(QStringLiteral("LayoutBGImageID")));
    if (!page)
        return page;
    control.SetTabletScreen(row.AsFloat(QStringLiteral("ScreenInch")),
                            row.AsInteger(QStringLiteral("ScreenWidthPix")),
                            row.AsInteger(QStringLiteral("ScreenHeigthPix")));
    // Comes after SetTabletScreen so that the page is compared with the bounds the control has for
    // the row's screen.
    fitToControl(*page, width, height, control);
    return page;
}

// Unlike PageFromRow this leaves the control's screen alone: the template adapts to the page size
// already shown.
std::unique_ptr<TqmPageLayout> PageFromTemplate(const TLayoutTemplate& layoutTemplate,
                                                const TqmTabletPreview& control)
{
    std::unique_ptr<TqmPageLayout> page = storedPage(
        layoutTemplate.LayoutType, layoutTemplate.LayoutStyle, layoutTemplate.FontStyle,
        layoutTemplate.PageWidthDip, layoutTemplate.PageHeigthDip, layoutTemplate.LayoutBGImageID);
    if (page)
        fitToControl(*page, layoutTemplate.PageWidthDip, layoutTemplate.PageHeigthDip, control);
    return page;
}

QString ScreenLabel(const TqmDataSet& row)
{
    return QStringLiteral("平板物理尺寸:") + row.AsString(QStringLiteral("ScreenInch")) +
           QStringLiteral("寸,") + row.AsString(QStringLiteral("ScreenWidthPix")) + 'x' +
           row.AsString(QStringLiteral("ScreenHeigthPix")) + QStringLiteral("像素;  ") +
           QStringLiteral("安卓逻辑尺寸:") + row.AsString(QStringLiteral("PageWidthDip")) + 'x' +
           row.AsString(QStringLiteral("PageHeigthDip")) + QStringLiteral("Dip");
}

// The returned IDs, and the names if asked for, follow the order of the rows added. The list is
// not cleared first, so an ID's index equals its row only when the list came in empty. With no
// categories the list is disabled.
QStringList FillRootCategories(QListWidget* list, QStringList* names)
{
    QStringList ids;
    const TqmDataSetPtr roots = TProductCategoryService::GetRootCategory();
    if (roots)
        for (roots->First(); !roots->Eof(); roots->Next()) {
            ids.append(roots->AsString(QStringLiteral("CategoryID")));
            if (names)
                names->append(roots->AsString(QStringLiteral("Name")));
            auto* item = new QListWidgetItem(roots->AsString(QStringLiteral("Code")) + '-' +
                                                 roots->AsString(QStringLiteral("Name")),
                                             list);
            item->setSizeHint(QSize(180, 44));
        }
    list->setEnabled(!ids.isEmpty());
    return ids;
}

// Flattens the groups in order into plain pointers still owned by the groups, so they must not
// outlive them or a change to their captions. Null groups give an empty list.
QList<TqmCaptionLayout*> GroupCaptions(TqmCaptionGroupLayouts* groups)
{
    QList<TqmCaptionLayout*> out;
    if (!groups)
        return out;
    for (const auto& group : *groups)
        for (const auto& caption : group->CatpionLayouts)
            out.append(caption.get());
    return out;
}

// Counts places as TDishBinder::Bind does: pictures plus group captions. A caption attached to a
// picture shares its dish and is not counted; 4 pictures and two groups of 3 make 10.
int PlaceCount(const TqmPageLayout& page)
{
    int n = static_cast<int>(page.ImageLayouts.size());
    for (const auto& group : page.CaptionGroupLayouts)
        n += static_cast<int>(group->CatpionLayouts.size());
    return n;
}

// A dish without an ID leaves the caption untouched, unless writeEmpty is set, which blanks it
// with the empty dish's values.
void FillCaption(TqmCaptionLayout& caption, const TProductData& dish, bool writeEmpty)
{
    if (dish.ProductID.isEmpty() && !writeEmpty)
        return;
    TqmCaptionValue& value = caption.CaptionValue;
    value.ID = dish.ProductID;
    value.Caption = dish.Name;
    value.Description = dish.Description;
    // The dish's price goes into the first entry, so one must exist; further entries stay as they
    // are.
    if (value.PriceUnits.isEmpty())
        value.PriceUnits.append(TqmCaptionValue::TPriceUnit());
    value.PriceUnits[0] = {dish.Price, dish.UnitName};
}

void FillImage(TqmImageLayout& image, const TProductData& dish, bool writeEmpty)
{
    if (dish.ProductID.isEmpty() && !writeEmpty)
        return;
    image.ID = dish.ProductID;
    if (image.CaptionLayout)
        FillCaption(*image.CaptionLayout, dish, writeEmpty);
    // A dish without a picture keeps the one already in the block, unless writeEmpty asks for it
    // to be cleared.
    if (!dish.Image.isNull() || writeEmpty)
        image.Image = dish.Image;
}

// Drops both caches so that the next Bind fetches afresh. Bind does not compare the cached list
// with CategoryID, so this is needed before binding for another category.
void TDishBinder::Clear()
{
    m_products.clear();
    m_byID.clear();
}

void TDishBinder::Bind(TqmImageLayouts& images, TqmCaptionGroupLayouts* groups)
{
    const QList<TqmCaptionLayout*> captions = GroupCaptions(groups);
    if (TypesetType == TMenuLayoutService::TypesetAll) {
        const int places = static_cast<int>(images.size()) + captions.size();
        // The list is fetched again only when it is too short for this page; a longer one is
        // reused from its start.
        if (m_products.size() < places)
            m_products = TProductService::GetPagingLayoutProduct(CategoryID, 0, places);
        // One running index deals the dishes out, pictures first: with 4 pictures and 6 captions
        // they take 0 to 3 and 4 to 9. Past the end value() yields a default dish instead of
        // failing, so a short category is no error.
        int k = 0;
        for (const auto& image : images)
            FillImage(*image, m_products.value(k++), false);
        for (TqmCaptionLayout* caption : captions)
            FillCaption(*caption, m_products.value(k++), false);
        return;
    }
    if (TypesetType != TMenuLayoutService::TypesetFree)
        return;
    // A dish whose row is gone is unbound from the page.
    auto lookUp = [this](const QString& id) -> std::optional<TProductData> {
        if (const auto it = m_byID.constFind(id); it != m_byID.constEnd())
            return *it;
        // Only dishes that are found get cached; a missing ID is queried again each time it comes
        // up.
        const QList<TProductData> found = TProductService::GetLayoutProduct({id});
        if (found.isEmpty())
            return std::nullopt;
        m_byID.insert(id, found.first());
        return found.first();
    };
    for (const auto& image : images) {
        if (image->ID.isEmpty())
            continue;
        if (const std::optional<TProductData> dish = lookUp(image->ID)) {
            FillImage(*image, *dish, false);
        } else {
            // Only the IDs are cleared, for the block and its own caption together; the texts and
            // picture already there stay.
            image->ID.clear();
            if (image->CaptionLayout)
                image->CaptionLayout->CaptionValue.ID.clear();
        }
    }
    for (TqmCaptionLayout* caption : captions) {
        if (caption->CaptionValue.ID.isEmpty())
            continue;
        if (const std::optional<TProductData> dish = lookUp(caption->CaptionValue.ID))
            FillCaption(*caption, *dish, false);
        else
            caption->CaptionValue.ID.clear();
    }
}

// The typeset kind decides for pictures and groups, the layout kind for the page itself. A single
// caption goes by its own state: without a dish it opens the binding, with one the fonts. No view,
// or another view type, gives None.
TViewAction ActionOfDoubleClick(const TqmView* view, const QString& typesetType,
                                const QString& layoutType)
{
    if (!view)
        return TViewAction::None;
    const bool isFree = typesetType == TMenuLayoutService::TypesetFree;
    switch (view->ViewType()) {
    case TViewType::vtPage:
        return layoutType == TMenuLayoutService::LayoutStyleFree ? TViewAction::Background
                                                                 : TViewAction::None;
    case TViewType::vtImageCaption:
        return isFree ? TViewAction::BindDishes : TViewAction::Fonts;
    case TViewType::vtCaption:
        return static_cast<const TqmCaptionView*>(view)->GetLayout()->CaptionValue.ID.isEmpty()
                   ? TViewAction::BindDishes
                   : TViewAction::Fonts;
    case TViewType::vtCaptionGroup:
        if (isFree)
            return TViewAction::BindDishes;
        return typesetType == TMenuLayoutService::TypesetAll ? TViewAction::CaptionGroup
                                                             : TViewAction::None;
    default:
        return TViewAction::None;
    }
}

// Shared by the code that adds the entry and the code that recognises it, so the two texts cannot
// drift apart.
static const QString& newScreenText()
{
    static const QString text = QStringLiteral("新增屏幕尺寸");
    return text;
}

void FillScreenSizes(QComboBox* list)
{
    // Keeps clear() and addItem() from firing the list's change handler while it is half filled;
    // the caller therefore gets no signal for the new current entry.
    const QSignalBlocker block(list);
    list->clear();
    for (const TTabletScreen& s : TMenuLayoutService::GetTabletScreen(false)) {
        const QString text =
            TMenuLayoutService::GetTabletScreenText(s.Inch, s.WidthPix, s.HeightPix);
        // Each screen carries inch, width, height and its text without the custom mark, in the
        // order EntryScreen and FindScreenEntry read them. Fifteen digits bring a size such as
        // 10.1 back unchanged.
        list->addItem(s.IsCustom ? text + QStringLiteral("(自)") : text,
                      QVariant::fromValue(QStringList{QString::number(s.Inch, 'g', 15),
                                                      QString::number(s.WidthPix),
                                                      QString::number(s.HeightPix), text}));
    }
    // Must stay last and without data: IsNewScreenEntry checks the position, and EntryScreen
    // returns nothing for it.
    list->addItem(newScreenText());
}

bool IsNewScreenEntry(const QComboBox* list, int index)
{
    return index >= 0 && index == list->count() - 1 && list->itemText(index) == newScreenText();
}

std::optional<TTabletScreen> EntryScreen(const QComboBox* list, int index)
{
    const QStringList data = list->itemData(index).toStringList();
    if (data.size() < 3)
        return std::nullopt;
    TTabletScreen screen;
    screen.Inch = data.at(0).toDouble();
    screen.WidthPix = data.at(1).toInt();
    screen.HeightPix = data.at(2).toInt();
    // A custom screen shows the extra "(自)", so its visible text differs from the plain text
    // stored fourth.
    screen.IsCustom = list->itemText(index) != data.value(3);
    return screen;
}

// Compares the formatted texts, not the doubles, so tiny differences in the inch value that the
// text does not show do not matter. The last entry is left out, the first match wins, and -1 means
// none.
int FindScreenEntry(const QComboBox* list, double inch, int widthPix, int heightPix)
{
    const QString text = TMenuLayoutService::GetTabletScreenText(inch, widthPix, heightPix);
    for (int i = 0; i + 1 < list->count(); ++i)
        if (list->itemData(i).toStringList().value(3) == text)
            return i;
    return -1;
}

} // namespace TabletMenuPages
