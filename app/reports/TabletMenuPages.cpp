#include "TabletMenuPages.h"

#include "qmMenuLayoutService.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmTabletPreview.h"

#include <QListWidget>

namespace TabletMenuPages {

QString TypesetText(const QString& typesetType)
{
    if (typesetType == TMenuLayoutService::TypesetAll)
        return QStringLiteral("统一排版");
    if (typesetType == TMenuLayoutService::TypesetFree)
        return QStringLiteral("分页排版");
    return {};
}

QString PageTabText(int pageNo)
{
    return QStringLiteral("第") + QString::number(pageNo + 1) + QStringLiteral("页");
}

int PageNoOfTab(const QString& caption)
{
    if (caption.size() < 3)
        return -1;
    bool ok = false;
    const int n = caption.mid(1, caption.size() - 2).toInt(&ok);
    return ok ? n - 1 : -1;
}

std::unique_ptr<TqmPageLayout> PageFromRow(const TqmDataSet& row, TqmTabletPreview& control)
{
    std::unique_ptr<TqmPageLayout> page = TMenuLayoutService::GetLayoutFromJson(
        row.AsString(QStringLiteral("LayoutType")), row.AsString(QStringLiteral("LayoutStyleJSON")),
        row.AsString(QStringLiteral("FontStyleJSON")));
    if (!page)
        return page;
    const int width = row.AsInteger(QStringLiteral("PageWidthDip"));
    const int height = row.AsInteger(QStringLiteral("PageHeigthDip"));
    page->Bounds = {0, 0, width, height};
    const QString bgImageID = row.AsString(QStringLiteral("LayoutBGImageID"));
    if (!bgImageID.isEmpty()) {
        page->BGImageID = bgImageID;
        if (std::unique_ptr<TImageData> image = TProductService::GetImageData(bgImageID))
            page->BGImage = ProductService::GraphicToIGPImage(image->GraphicImage());
    }
    page->Calculate();
    control.SetTabletScreen(row.AsFloat(QStringLiteral("ScreenInch")),
                            row.AsInteger(QStringLiteral("ScreenWidthPix")),
                            row.AsInteger(QStringLiteral("ScreenHeigthPix")));
    const QRect& bounds = control.PageBoundsDip();
    if (bounds.width() != width || bounds.height() != height)
        page->ChangePageBounds({bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                                bounds.top() + bounds.height()});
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

int PlaceCount(const TqmPageLayout& page)
{
    int n = static_cast<int>(page.ImageLayouts.size());
    for (const auto& group : page.CaptionGroupLayouts)
        n += static_cast<int>(group->CatpionLayouts.size());
    return n;
}

void FillCaption(TqmCaptionLayout& caption, const TProductData& dish, bool writeEmpty)
{
    if (dish.ProductID.isEmpty() && !writeEmpty)
        return;
    TqmCaptionValue& value = caption.CaptionValue;
    value.ID = dish.ProductID;
    value.Caption = dish.Name;
    value.Description = dish.Description;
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
    if (!dish.Image.isNull() || writeEmpty)
        image.Image = dish.Image;
}

} // namespace TabletMenuPages
