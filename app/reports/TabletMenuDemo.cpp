/*
 * Shows a category's menu pages in a modal window and fills their places with dishes. Open finds
 * the typeset type and the page count; showPage then fetches the dishes and hands a layout to the
 * preview, whose binding callback, bindDishes, reads the members showPage has just filled. Free
 * typesetting loads a stored row per page and looks dishes up by ID, while a whole-category page
 * is reused and takes the dishes in order. FPageLayout holds a layout between loading and
 * handover; after that the preview has it.
 */
#include "TabletMenuDemo.h"

#include "TabletMenuPages.h"
#include "qmAppEnv.h"
#include "qmGuarded.h"
#include "qmMenuLayoutService.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmTabletPreview.h"
#include "qmWindows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuPages;

TfmTabletDemo::TfmTabletDemo(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("演示"));
    resize(1100, 690);
    auto* root = new QVBoxLayout(this);
    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(QStringLiteral("演示工具条"));
    auto* bar = new QHBoxLayout(m_toolBar);
    auto button = [this, bar](const QString& text) {
        auto* b = new QPushButton(text, m_toolBar);
        b->setMinimumSize(72, 44);
        bar->addWidget(b);
        return b;
    };
    btnPrior = button(QStringLiteral("上一页"));
    btnNext = button(QStringLiteral("下一页"));
    lblPage = new QLabel(m_toolBar);
    bar->addWidget(lblPage);
    btnFitWindow = button(QStringLiteral("适合窗口大小"));
    btnActualSize = button(QStringLiteral("原始尺寸大小"));
    btnZoomIn = button(QStringLiteral("放大"));
    btnZoomOut = button(QStringLiteral("缩小"));
    btnExit = button(QStringLiteral("退出"));
    m_toolBar->adjustSize();
    // The tool bar is in no layout and floats over the top edge, so this spacing keeps the content
    // clear of it. adjustSize has to come first, or the height would not yet be that of its
    // buttons.
    root->addSpacing(m_toolBar->height());
    lblScreen = new QLabel(this);
    root->addWidget(lblScreen);
    preview = new TqmTabletPreview(this);
    preview->SetShowType(TShowType::stDemo);
    preview->SetOnBindingData([this](TqmImageLayouts& images, TqmCaptionGroupLayouts* groups) {
        bindDishes(images, groups);
    });
    root->addWidget(preview, 1);

    // Wraps page turning, which reads data, in TqmGuarded. work is captured by value because the
    // returned lambda is called long after this one has ended.
    auto guarded = [this](auto work) { return [this, work] { TqmGuarded(this, work); }; };
    connect(btnPrior, &QPushButton::clicked, this, guarded([this] { showPage(FPageIndex - 1); }));
    connect(btnNext, &QPushButton::clicked, this, guarded([this] { showPage(FPageIndex + 1); }));
    connect(btnFitWindow, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztFitWindowSize); });
    connect(btnActualSize, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztAutualSize); });
    connect(btnZoomIn, &QPushButton::clicked, this, [this] {
        // The limit is tested before the step, so the last step may pass it: at a zoom of 3 one
        // more click gives 3.2.
        if (preview->Zoom() <= 3)
            preview->SetZoom(preview->Zoom() + 0.2);
    });
    connect(btnZoomOut, &QPushButton::clicked, this, [this] {
        if (preview->Zoom() >= 0.1)
            preview->SetZoom(preview->Zoom() - 0.2);
    });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

TfmTabletDemo::~TfmTabletDemo() = default;

void TfmTabletDemo::LoadDemo(const QString& categoryID, int pageNo)
{
    TfmTabletDemo form(TqmWindows::GetWindows().DialogOwner());
    form.Open(categoryID, pageNo);
    form.exec();
}

void TfmTabletDemo::Open(const QString& categoryID, int pageNo)
{
    FCategoryID = categoryID;
    FTypesetType = TMenuLayoutService::GetMenuTypesetByID(categoryID);
    TqmNavPanelValue& nav = preview->NavPanelValue();
    nav.StoreName = TqmAppEnv::getAppEnv()->StoreName;
    nav.Categorys.clear();
    const TqmDataSetPtr roots = TProductCategoryService::GetRootCategory();
    if (roots)
        for (roots->First(); !roots->Eof(); roots->Next()) {
            if (roots->AsString(QStringLiteral("CategoryID")) == categoryID)
                nav.SelectedCategoryIndex = nav.Categorys.size();
            nav.Categorys.append(roots->AsString(QStringLiteral("Name")));
        }
    if (FTypesetType == TMenuLayoutService::TypesetFree) {
        FPageIndex = pageNo;
        FPageNum = TMenuLayoutService::GetLayoutNum(categoryID);
    } else {
        FPageIndex = 0;
        // Loaded ahead of showPage, because the number of places on this layout decides how many
        // pages there are.
        loadPageRow(-1);
        FProductNumPrePage = FPageLayout ? PlaceCount(*FPageLayout) : 0;
        // The pages are filled from the category and its sub-categories, so
        // they are counted from the same dishes.
        const int dishes = TProductService::GetCategoryTreeProductNum(categoryID);
        // The division rounds up: 25 dishes on a page of 8 places give (25 + 7) / 8 = 4 pages. A
        // layout without places counts as 1 to avoid dividing by zero, and a category without
        // dishes still has one page.
        const int perPage = std::max(1, FProductNumPrePage);
        FPageNum = std::max(1, (dishes + perPage - 1) / perPage);
    }
    showPage(FPageIndex);
}

// Changes nothing when there is no row or no layout can be made from it: FPageLayout, m_hasPage
// and the screen label keep what they had.
void TfmTabletDemo::loadPageRow(int pageNo)
{
    const TqmDataSetPtr row = TMenuLayoutService::GetLayoutByPageNo(FCategoryID, pageNo);
    if (!row || row->IsEmpty())
        return;
    std::unique_ptr<TqmPageLayout> page = PageFromRow(*row, *preview);
    if (!page)
        return;
    FPageLayout = std::move(page);
    m_hasPage = true;
    lblScreen->setText(ScreenLabel(*row));
}

void TfmTabletDemo::showPage(int index)
{
    // Numbers outside 0 to FPageNum - 1 are ignored, which is what stops the two paging buttons at
    // either end.
    if (index < 0 || index >= FPageNum)
        return;
    if (FTypesetType == TMenuLayoutService::TypesetFree)
        loadPageRow(index);
    else if (!m_hasPage)
        loadPageRow(-1);
    // Both stores are emptied and refilled before SetPageLayout, since the binding callback reads
    // them.
    FProductDatas.clear();
    FDataKey.clear();
    // The control owns the page it shows; the whole-category page goes back
    // in again for every page, as a copy.
    TqmPageLayout* shown = FPageLayout ? FPageLayout.get() : preview->PageLayout();
    if (!shown)
        return;
    if (FTypesetType == TMenuLayoutService::TypesetFree) {
        // Keyed by dish ID, so a dish bound to several places is stored once and found for each of
        // them.
        for (const TProductData& dish : TProductService::GetLayoutProduct(
                 TMenuLayoutService::GetLayoutObjectBindingIDs(*shown)))
            FDataKey.insert(dish.ProductID, dish);
    } else {
        // The offset counts dishes, not pages: index 2 with 8 places starts at dish 16.
        FProductDatas = TProductService::GetPagingLayoutProduct(
            FCategoryID, index * FProductNumPrePage, FProductNumPrePage);
    }
    // A freshly loaded layout is moved out, which leaves FPageLayout empty. Otherwise shown is the
    // preview's own page and has to be cloned before SetPageLayout replaces it.
    std::unique_ptr<TqmPageLayout> page =
        FPageLayout ? std::move(FPageLayout) : TMenuLayoutService::CloneLayout(*shown);
    preview->SetPageLayout(std::move(page), true);
    lblPage->setText(QString::number(index + 1) + '/' + QString::number(FPageNum));
    FPageIndex = index;
}

void TfmTabletDemo::bindDishes(TqmImageLayouts& images, TqmCaptionGroupLayouts* groups)
{
    const QList<TqmCaptionLayout*> captions = GroupCaptions(groups);
    if (FTypesetType == TMenuLayoutService::TypesetFree) {
        // Places without an ID, or whose dish was not found, stay as the layout has them.
        for (const auto& image : images)
            if (!image->ID.isEmpty())
                if (const auto it = FDataKey.constFind(image->ID); it != FDataKey.constEnd())
                    FillImage(*image, *it, true);
        for (TqmCaptionLayout* caption : captions)
            if (!caption->CaptionValue.ID.isEmpty())
                if (const auto it = FDataKey.constFind(caption->CaptionValue.ID);
                    it != FDataKey.constEnd())
                    FillCaption(*caption, *it, true);
        return;
    }
    // Places beyond the category's last dish are emptied.
    int k = 0;
    // k runs on from the pictures to the captions: with 3 pictures and 5 captions the pictures
    // take dishes 0 to 2 and the captions 3 to 7. Past the end value() returns a default dish
    // instead of failing.
    for (const auto& image : images)
        FillImage(*image, FProductDatas.value(k++), true);
    for (TqmCaptionLayout* caption : captions)
        FillCaption(*caption, FProductDatas.value(k++), true);
}

// Lists the pictures first, then the captions group by group; without a page the list is empty.
QStringList TfmTabletDemo::PlacedDishes() const
{
    QStringList out;
    TqmPageLayout* page = preview->PageLayout();
    if (!page)
        return out;
    for (const auto& image : page->ImageLayouts)
        out << image->ID;
    for (const auto& group : page->CaptionGroupLayouts)
        for (const auto& caption : group->CatpionLayouts)
            out << caption->CaptionValue.ID;
    return out;
}

void TfmTabletDemo::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Centres the bar by hand, as no layout does it: a window 1100 wide and a bar 700 wide give x
    // = 200.
    if (m_toolBar)
        m_toolBar->move((width() - m_toolBar->width()) / 2, 0);
}

void TfmTabletDemo::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Refits whenever the window becomes the active one, so a zoom chosen by hand does not outlast
    // a switch to another window and back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        preview->SetFixZoom(TqmZoomType::ztFitWindowSize);
}
