#pragma once
// What the tablet menu windows (typesetting, designer, preview) share: the
// texts of typeset kinds and page tabs, building a page from its stored row
// the same way everywhere, and filling a page's places with dishes.
#include "qmDataSet.h"
#include "qmImageData.h"
#include "qmTabletLayout.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QComboBox;
class QListWidget;
class TqmView;
struct TTabletScreen;
struct TLayoutTemplate;
class TqmTabletPreview;

namespace TabletMenuPages {

// "统一排版", "分页排版", or nothing for another kind.
QString TypesetText(const QString& typesetType);
// "第1页" for page number 0.
QString PageTabText(int pageNo);
// The page number a tab's caption names: the text without its first and
// last character, minus 1; -1 for a caption that names none.
int PageNoOfTab(const QString& caption);

// The page of a MenuLayout row (its layout, its bounds, its background
// picture) calculated, with the row's screen put into the control and the
// page rescaled to the control's page size when that differs. Nothing for a
// row whose JSON is unreadable.
std::unique_ptr<TqmPageLayout> PageFromRow(const TqmDataSet& row, TqmTabletPreview& control);
// The page of a template, calculated and scaled to the control's page size;
// nothing for a template whose JSON is unreadable.
std::unique_ptr<TqmPageLayout> PageFromTemplate(const TLayoutTemplate& layoutTemplate,
                                                const TqmTabletPreview& control);
// "平板物理尺寸:7.9寸,1024x768像素;  安卓逻辑尺寸:874x768Dip".
QString ScreenLabel(const TqmDataSet& row);

// Lists the root dish categories as items "Code-Name" (44 pixels high) and
// returns their IDs in item order; names receives their names. An empty
// list is disabled.
QStringList FillRootCategories(QListWidget* list, QStringList* names = nullptr);

// The dish places of a page: its picture blocks in order, then the captions
// of each caption group in group order.
QList<TqmCaptionLayout*> GroupCaptions(TqmCaptionGroupLayouts* groups);
int PlaceCount(const TqmPageLayout& page);

// Writes a dish into a caption or picture block. With writeEmpty false a
// dish without ProductID changes nothing (the layout keeps its contents);
// with it true an empty dish empties the place.
void FillCaption(TqmCaptionLayout& caption, const TProductData& dish, bool writeEmpty);
void FillImage(TqmImageLayout& image, const TProductData& dish, bool writeEmpty);

// Fills a page's places with dishes as the typesetting window, the designer
// and the preview bind them: a whole-category page takes the category's
// first dishes in order, a numbered page the dishes its places name (a dish
// whose row is gone is unbound). Each dish is read once per page shown.
class TDishBinder {
public:
    QString CategoryID;
    QString TypesetType;
    // Forgets the dishes read; another page is shown.
    void Clear();
    void Bind(TqmImageLayouts& images, TqmCaptionGroupLayouts* groups);

private:
    QList<TProductData> m_products;
    QHash<QString, TProductData> m_byID;
};

// What a double click on a view of a page asks for.
enum class TViewAction { None, Background, BindDishes, Fonts, CaptionGroup };
TViewAction ActionOfDoubleClick(const TqmView* view, const QString& typesetType,
                                const QString& layoutType);

// The screen size list: one entry per screen ("(自)" after a custom one),
// then "新增屏幕尺寸".
void FillScreenSizes(QComboBox* list);
bool IsNewScreenEntry(const QComboBox* list, int index);
// The screen of an entry; nothing for "新增屏幕尺寸".
std::optional<TTabletScreen> EntryScreen(const QComboBox* list, int index);
// The entry showing that screen, else -1.
int FindScreenEntry(const QComboBox* list, double inch, int widthPix, int heightPix);

} // namespace TabletMenuPages
