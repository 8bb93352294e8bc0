/*
 * Carries out page commands on a preview control: fonts, caption groups, dish binding, background,
 * screen size and zoom. A command that edits the page fetches the page or the selected view from
 * the control, runs a dialog, returns early when it is cancelled, and otherwise writes the result
 * into the layout, redraws and sets the modified mark. The functions keep no state between calls;
 * what they change lives in the control, its page and the objects passed in.
 */
#include "TabletMenuCommands.h"

#include "TabletMenuBackgroundImage.h"
#include "TabletMenuBindingProduct.h"
#include "TabletMenuCaptionGroup.h"
#include "TabletMenuPages.h"
#include "TabletMenuPictures.h"
#include "TabletMenuScreenSize.h"
#include "TabletMenuTitleFont.h"
#include "qmEntityForm.h"
#include "qmMenuLayoutService.h"
#include "qmProductService.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"
#include "qmWindows.h"

#include <QComboBox>

namespace TabletMenuCommands {

QComboBox* NewZoomBox(QWidget* parent, TqmTabletPreview* control)
{
    static const std::pair<const char*, double> zooms[] = {
        {"20%", 0.2},  {"50%", 0.5}, {"80%", 0.8}, {"100%", 1}, {"120%", 1.2},
        {"150%", 1.5}, {"200%", 2},  {"300%", 3},  {"400%", 4}, {"500%", 5}};
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbxZoom"));
    box->setPlaceholderText(QStringLiteral("缩放"));
    // The factor travels as item data, so the text is for display: "150%" carries 1.5.
    for (const auto& [text, factor] : zooms)
        box->addItem(QString::fromLatin1(text), factor);
    // No entry is current at first, so the placeholder shows until the user picks a zoom.
    box->setCurrentIndex(-1);
    // activated fires on a user's choice, also when the same entry is picked again, and not on
    // setCurrentIndex. With the control as context the connection ends when the control is
    // destroyed.
    QObject::connect(box, &QComboBox::activated, control, [box, control](int index) {
        control->SetZoom(box->itemData(index).toDouble());
    });
    return box;
}

bool ChangePageFonts(TqmTabletPreview& control)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page)
        return false;
    // The flag goes through a local and is written back after confirmation, while the fonts are
    // handed to the dialog from the page itself.
    bool isDisplayDesc = page->IsDisplayDesc;
    bool isApplyAll = false;
    if (!TfmMenuTitleFont::LoadForm(page->CaptionFont, page->PriceFont, page->DescriptionFont,
                                    isDisplayDesc, isApplyAll))
        return false;
    page->IsDisplayDesc = isDisplayDesc;
    page->Calculate();
    control.UpdateDraw();
    // Must follow the dialog, because the JSON for the stored pages is built from the fonts this
    // page now has.
    if (isApplyAll)
        TMenuLayoutService::UpdateAllFont(
            TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(*page)));
    // The new fonts are an edit of the page like any other: leaving the page
    // saves them, closing asks first.
    control.SetIsLayoutChanged(true);
    return true;
}

void SetSelectedCaptionGroup(TqmTabletPreview& control, bool isSetCaptionNum, QWidget* parent)
{
    TqmItemView* view = control.GetSelectedView();
    // The type test is what makes the static_cast below valid; another kind of view has no caption
    // group layout.
    if (!view || view->ViewType() != TViewType::vtCaptionGroup) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择要设置的菜品标题组！"),
                                             parent);
        return;
    }
    auto* group = static_cast<TqmCaptionGroupView*>(view)->GetLayout();
    TfmCaptionGroup::LoadForm(*group, isSetCaptionNum, &control);
}

void BindSelectedView(TqmTabletPreview& control, const QString& categoryID, int pageNo,
                      QWidget* parent)
{
    TqmItemView* view = control.GetSelectedView();
    TqmPageLayout* page = control.PageLayout();
    if (!view || !page) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("请先选择需要绑定菜品的图片或标题对象！"), parent);
        return;
    }
    const bool isGroup = view->ViewType() == TViewType::vtCaptionGroup;
    // Goes into the dialog as the present binding and comes back as the chosen one.
    QStringList ids;
    if (isGroup) {
        // Unbound captions are skipped, so the list can be shorter than the group: captions bound
        // to A, nothing and B give A, B.
        for (const auto& caption :
             static_cast<TqmCaptionGroupView*>(view)->GetLayout()->CatpionLayouts)
            if (!caption->CaptionValue.ID.isEmpty())
                ids << caption->CaptionValue.ID;
    } else if (view->ViewType() == TViewType::vtImageCaption) {
        const TqmImageLayout* image = static_cast<TqmImageView*>(view)->GetLayout();
        if (image->CaptionLayout && !image->CaptionLayout->CaptionValue.ID.isEmpty())
            ids << image->CaptionLayout->CaptionValue.ID;
    } else {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("请先选择需要绑定菜品的图片或标题对象！"), parent);
        return;
    }
    if (!TfmBindingProduct::LoadForm(ids, TMenuLayoutService::GetLayoutObjectBindingIDs(*page),
                                     pageNo, categoryID, isGroup ? 30 : 1))
        return;
    if (isGroup) {
        control.SetCaptionGroupID(ids);
    } else {
        TqmImageLayout* image = static_cast<TqmImageView*>(view)->GetLayout();
        // Confirming with no dish is a valid result and unbinds the block. Otherwise the ID goes
        // to both the picture and its caption; the next binding reads it from the caption, so the
        // two must agree.
        if (ids.isEmpty()) {
            image->SetDefaultValue();
        } else {
            image->ID = ids.first();
            if (image->CaptionLayout)
                image->CaptionLayout->CaptionValue.ID = ids.first();
        }
    }
    control.SetIsLayoutChanged(true);
    page->Calculate();
    control.UpdateDraw();
}

bool ChangeBackground(TqmTabletPreview& control)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page)
        return false;
    QString imageID = page->BGImageID;
    if (!TfmBackgroundImage::LoadForm(imageID))
        return false;
    page->BGImageID = imageID;
    // Cleared first, so that an empty ID or a picture that cannot be loaded leaves no background
    // instead of the previous one.
    page->BGImage = QImage();
    if (!imageID.isEmpty())
        if (const std::unique_ptr<TImageData> image = TProductService::GetImageData(imageID))
            page->BGImage = ProductService::GraphicToIGPImage(image->GraphicImage());
    control.SetIsLayoutChanged(true);
    control.UpdateDraw();
    return true;
}

bool ChooseBackground(TqmTabletPreview& control, TPendingBackground& pending)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page || !TfmBackgroundImage::Choose(page->BGImageID, pending))
        return false;
    // The page's BGImageID is left as it was; just the picture on show changes, and pending
    // carries the choice.
    page->BGImage =
        pending.Image ? ProductService::GraphicToIGPImage(pending.Image->GraphicImage()) : QImage();
    control.SetIsLayoutChanged(true);
    control.UpdateDraw();
    return true;
}

void OpenDishPictures()
{
    const QStringList params{QStringLiteral("OPEN_MODE=ONLE_IMAGE")};
    TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningMenu"), QString(), &params);
}

std::optional<TTabletScreen> ChooseScreen(QComboBox* list, int index, int lastIndex,
                                          TqmTabletPreview& control)
{
    if (TabletMenuPages::IsNewScreenEntry(list, index)) {
        TTabletScreen screen;
        if (TfmTabletScreenSize::LoadForm(screen)) {
            TabletMenuPages::FillScreenSizes(list);
            const int entry = TabletMenuPages::FindScreenEntry(list, screen.Inch, screen.WidthPix,
                                                               screen.HeightPix);
            if (entry >= 0) {
                list->setCurrentIndex(entry);
                return std::nullopt;
            }
        }
        // Signals are blocked while the old entry is put back. Otherwise the list's handler would
        // take it for a new choice, rescale the page and mark it modified.
        const QSignalBlocker block(list);
        list->setCurrentIndex(lastIndex);
        return std::nullopt;
    }
    const std::optional<TTabletScreen> screen = TabletMenuPages::EntryScreen(list, index);
    if (!screen)
        return std::nullopt;
    control.ChangeTabletScreen(screen->Inch, screen->WidthPix, screen->HeightPix);
    control.SetFixZoom(TqmZoomType::ztFitWindowSize);
    control.SetIsLayoutChanged(true);
    return screen;
}

} // namespace TabletMenuCommands
