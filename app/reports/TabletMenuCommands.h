#pragma once
#include "TabletMenuDialogParts.h"
#include "qmMenuLayoutService.h"

#include <optional>

class QComboBox;
class QWidget;
class TqmTabletPreview;

// The page commands the typesetting window and the designer share.
namespace TabletMenuCommands {

// "菜品字体": the page's caption fonts through the font dialog; on OK the
// page is calculated, redrawn and marked modified, and with its box ticked
// every stored page takes the fonts. True when confirmed.
bool ChangePageFonts(TqmTabletPreview& control);
// "标题组设置": the selected caption group through its dialog; without one
// the user is told.
void SetSelectedCaptionGroup(TqmTabletPreview& control, bool isSetCaptionNum, QWidget* parent);
// "绑定菜品": the dishes of the selected picture block (one) or caption
// group (up to 30) through the binding dialog; without a selection the user
// is told. On OK the page is bound, calculated, redrawn and marked modified.
// "上传底图": the page's background through its dialog, which stores it; on
// OK the page shows the new picture (or none) and is marked modified. True
// when confirmed.
bool ChangeBackground(TqmTabletPreview& control);
// The same for a page being designed: the page shows the picture chosen, which
// pending keeps until the design is confirmed; nothing is stored.
bool ChooseBackground(TqmTabletPreview& control, TPendingBackground& pending);
// "菜谱图片上传...": the dish picture window in picture mode.
void OpenDishPictures();
// A choice in the screen size list. A screen entry: the control takes the
// screen (the page rescaled, fitted to the window, marked modified) and it is
// returned. "新增屏幕尺寸": the screen dialog; on OK the list is refilled and
// the new screen's entry selected, which comes back through the list's
// handler; else the list returns to lastIndex.
std::optional<TTabletScreen> ChooseScreen(QComboBox* list, int index, int lastIndex,
                                          TqmTabletPreview& control);
void BindSelectedView(TqmTabletPreview& control, const QString& categoryID, int pageNo,
                      QWidget* parent);
// The zoom commands, "20%" to "500%": a list that shows the zoom last
// chosen and sets the control's zoom to it.
QComboBox* NewZoomBox(QWidget* parent, TqmTabletPreview* control);

} // namespace TabletMenuCommands
