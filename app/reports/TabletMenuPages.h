#pragma once
// What the tablet menu windows (typesetting, designer, preview) share: the
// texts of typeset kinds and page tabs, building a page from its stored row
// the same way everywhere, and filling a page's places with dishes.
#include "qmDataSet.h"
#include "qmImageData.h"
#include "qmTabletLayout.h"

#include <QString>
#include <memory>

class QListWidget;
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

} // namespace TabletMenuPages
