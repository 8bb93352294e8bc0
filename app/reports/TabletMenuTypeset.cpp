/*
 * Runs the window in which the menu pages of each dish category are arranged, previewed and saved.
 * Picking a category or a tab first saves the modified page being left, then loadPage reads the
 * stored row and hands the page to the preview. FCategoryID, FTypesetType, FLayoutType, FLayoutID
 * and FPageNo say which page is on show, and savePage writes under them, so they must not change
 * until the old page is saved. In the free arrangement a category has numbered pages with one tab
 * each; otherwise it has a single page, number -1. Two lock flags silence the tab and screen
 * handlers while code moves those controls.
 */
#include "TabletMenuTypeset.h"

#include "TabletMenuBackgroundImage.h"
#include "TabletMenuCommands.h"
#include "TabletMenuDemo.h"
#include "TabletMenuDesign.h"
#include "TabletMenuLayoutTemplate.h"
#include "TabletMenuPages.h"
#include "TabletMenuSelectTypeset.h"
#include "qmAppEnv.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSplitPageLayout.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace TabletMenuPages;

namespace {

QPushButton* toolButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(44);
    return b;
}

// Holds a flag set for a scope and puts its old value back.
class TFlagLock {
public:
    // The flag is held by reference, so it must outlive the lock.
    explicit TFlagLock(bool& flag)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = true;
    }
    // Restoring the old value instead of false lets locks nest: when showEmptyPage releases its
    // own inside loadPage, the flag stays true until loadPage ends.
    ~TFlagLock() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

} // namespace

TfmMenuTypeset::TfmMenuTypeset(QWidget* parent)
    : TqmChildForm(parent)
{
    setWindowTitle(QStringLiteral("电子菜谱页面排版"));
    resize(1200, 690);
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("菜品分类排版"), this));
    lstCategory = new QListWidget(this);
    lstCategory->setFixedWidth(200);
    left->addWidget(lstCategory);
    root->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    // The category's name cut to the room the row leaves it.
    lblCategory = new TqmElidedLabel(this);
    edtTypeset = new QLineEdit(this);
    edtTypeset->setReadOnly(true);
    edtTypeset->setMaximumWidth(120);
    btnSelectTypeset = toolButton(QStringLiteral("选择方式"), this);
    cbxScreenSize = new QComboBox(this);
    cbxScreenSize->setEditable(false);
    cbxScreenSize->setMinimumWidth(180);
    lblLayoutStyle = new QLabel(this);
    top->addWidget(lblCategory, 1);
    top->addWidget(edtTypeset);
    top->addWidget(btnSelectTypeset);
    top->addWidget(new QLabel(QStringLiteral("平板尺寸:"), this));
    top->addWidget(cbxScreenSize);
    top->addWidget(lblLayoutStyle);
    right->addLayout(top);

    auto* bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("页面设计工具条"));
    btnSave = toolButton(QStringLiteral("保存布局"), this);
    btnPreview = toolButton(QStringLiteral("预览"), this);
    btnNewPage = toolButton(QStringLiteral("新增页"), this);
    btnDeletePage = toolButton(QStringLiteral("删除页"), this);
    btnFitWindow = toolButton(QStringLiteral("适合窗口大小"), this);
    btnActualSize = toolButton(QStringLiteral("原始尺寸"), this);
    btnDesign = toolButton(QStringLiteral("修改布局"), this);
    btnBind = toolButton(QStringLiteral("绑定菜品"), this);
    btnBackground = toolButton(QStringLiteral("上传底图"), this);
    btnTemplate = toolButton(QStringLiteral("套用布局模版"), this);
    btnFont = toolButton(QStringLiteral("菜品字体"), this);
    btnCaptionGroup = toolButton(QStringLiteral("标题组设置"), this);
    btnDishPictures = toolButton(QStringLiteral("菜谱图片上传..."), this);
    btnClose = toolButton(QStringLiteral("关闭"), this);
    // Two rows, the page's commands and the view's, so the window fits a
    // 1366-pixel screen.
    for (QPushButton* b : {btnSave, btnPreview, btnDesign, btnTemplate, btnBind, btnBackground,
                           btnNewPage, btnDeletePage})
        bar->addWidget(b);
    bar->addStretch();
    right->addLayout(bar);
    auto* viewBar = new QHBoxLayout;
    for (QPushButton* b :
         {btnFont, btnCaptionGroup, btnFitWindow, btnActualSize, btnDishPictures, btnClose})
        viewBar->addWidget(b);
    viewBar->addStretch();
    right->addLayout(viewBar);

    tabPages = new QTabBar(this);
    tabPages->setMovable(true);
    tabPages->setExpanding(false);
    // eventFilter watches the bar for the mouse release that ends a drag.
    tabPages->installEventFilter(this);
    right->addWidget(tabPages);
    preview = new TqmTabletPreview(this);
    // The zoom list sits beside the fixed zooms of the tool bar.
    cbxZoom = TabletMenuCommands::NewZoomBox(this, preview);
    // btnActualSize has index 3 in the row, so the zoom list goes in at 4, ahead of the dish
    // pictures button.
    viewBar->insertWidget(viewBar->indexOf(btnActualSize) + 1, cbxZoom);
    preview->SetShowType(TShowType::stLock);
    // The category and the arrangement are handed to FBinder at each binding, so it works with the
    // current ones without being told of every change.
    preview->SetOnBindingData([this](TqmImageLayouts& images, TqmCaptionGroupLayouts* groups) {
        FBinder.CategoryID = FCategoryID;
        FBinder.TypesetType = FTypesetType;
        FBinder.Bind(images, groups);
    });
    right->addWidget(preview, 1);
    root->addLayout(right, 1);

    // Reacts to a click, not to a change of the current row, so setCurrentRow in startUp loads
    // nothing by itself.
    connect(lstCategory, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        command([&] { selectCategory(lstCategory->row(item)); });
    });
    connect(btnSelectTypeset, &QPushButton::clicked, this,
            [this] { command([&] { selectTypeset(); }); });
    connect(cbxScreenSize, &QComboBox::currentIndexChanged, this,
            [this](int index) { command([&] { onScreenChosen(index); }); });
    connect(tabPages, &QTabBar::currentChanged, this,
            [this](int index) { command([&] { onTabChanged(index); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        command([&] {
            if (savePage())
                TqmEntityForm::ShowTip(QStringLiteral("保存排版成功！"), this);
        });
    });
    connect(btnPreview, &QPushButton::clicked, this, [this] { command([&] { previewPage(); }); });
    connect(btnDesign, &QPushButton::clicked, this, [this] { command([&] { designPage(); }); });
    connect(btnBind, &QPushButton::clicked, this, [this] { command([&] { bindDishes(); }); });
    connect(btnTemplate, &QPushButton::clicked, this, [this] { command([&] { useTemplate(); }); });
    connect(btnBackground, &QPushButton::clicked, this,
            [this] { command([&] { changeBackground(); }); });
    connect(btnNewPage, &QPushButton::clicked, this, [this] { command([&] { newPage(); }); });
    connect(btnDeletePage, &QPushButton::clicked, this, [this] { command([&] { deletePage(); }); });
    connect(btnFitWindow, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztFitWindowSize); });
    connect(btnActualSize, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztAutualSize); });
    connect(btnFont, &QPushButton::clicked, this,
            [this] { command([&] { TabletMenuCommands::ChangePageFonts(*preview); }); });
    connect(btnCaptionGroup, &QPushButton::clicked, this,
            [this] { command([&] { setCaptionGroup(); }); });
    connect(preview, &TqmTabletPreview::ViewDoubleClick, this,
            [this](TqmView* view) { command([&] { onViewDoubleClick(view); }); });
    connect(btnDishPictures, &QPushButton::clicked, this,
            [this] { command([] { TabletMenuCommands::OpenDishPictures(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    // Comes last because loading needs the widgets built above.
    command([&] { startUp(); });
}

TfmMenuTypeset::~TfmMenuTypeset() = default;

// Runs the work at once under the guard, with this window as owner. Slots that touch stored data
// go through here, so the methods they call need not catch errors themselves.
template <class Work>
void TfmMenuTypeset::command(Work&& work)
{
    // A failed read or write of the book is told; the window keeps its state.
    TqmGuarded(this, std::forward<Work>(work));
}

bool TfmMenuTypeset::IsModified() const
{
    return preview->IsLayoutChanged();
}

int TfmMenuTypeset::PageLayoutCaptionSize() const
{
    // Gives 0 while the preview holds no page.
    return preview->PageLayout() ? preview->PageLayout()->CaptionFont.Size : 0;
}

void TfmMenuTypeset::startUp()
{
    // A reference into the preview, so the store name and the categories filled in below reach its
    // navigation panel directly.
    TqmNavPanelValue& nav = preview->NavPanelValue();
    nav.StoreName = TqmAppEnv::getAppEnv()->StoreName;
    fillScreenSizes();
    // The ids follow the order of the list rows; selectCategory uses one index for the list, the
    // ids and the navigation panel.
    FCategoryIDs = FillRootCategories(lstCategory, &nav.Categorys);
    if (!FCategoryIDs.isEmpty()) {
        lstCategory->setCurrentRow(0);
        selectCategory(0);
    }
    // From here on the user's own choices of screen and tab are acted on.
    FLockComboSize = false;
    FLockTabPage = false;
}

void TfmMenuTypeset::fillScreenSizes()
{
    // Filling the list changes its current entry, which would otherwise run onScreenChosen.
    TFlagLock lock(FLockComboSize);
    FillScreenSizes(cbxScreenSize);
}

void TfmMenuTypeset::setTypesetText()
{
    edtTypeset->setText(TypesetText(FTypesetType));
}

void TfmMenuTypeset::selectCategory(int index)
{
    if (index < 0 || index >= FCategoryIDs.size())
        return;
    // The page being left is saved while FCategoryID still names its category; once that changes,
    // the page would be written to the wrong one. A negative FCateLastSelectedLink means that no
    // category has been loaded yet.
    if (FCateLastSelectedLink >= 0 && IsModified())
        savePage();
    preview->NavPanelValue().SelectedCategoryIndex = index;
    FCategoryID = FCategoryIDs.at(index);
    lblCategory->setText('[' + lstCategory->item(index)->text() + QStringLiteral("]排版方式:"));
    // A category without a layout gets the default one first, before its arrangement and page are
    // read.
    if (TMenuLayoutService::IsEmptyLayout(FCategoryID))
        TMenuLayoutService::CreateDefaultLayout(FCategoryID);
    FTypesetType = TMenuLayoutService::GetMenuTypesetByID(FCategoryID);
    // The free arrangement opens at its first page, 0; the unified one has its single page under
    // -1.
    loadPage(FTypesetType == TMenuLayoutService::TypesetFree ? 0 : -1);
    FCateLastSelectedLink = index;
    if (FTypesetType == TMenuLayoutService::TypesetFree)
        rebuildTabs();
    updateToolBar();
}

void TfmMenuTypeset::clearCaches()
{
    FBinder.Clear();
    FPendingBackground = {};
}

void TfmMenuTypeset::loadPage(int pageNo)
{
    // Both locks cover the whole load, because the screen entry is set below and showEmptyPage may
    // rebuild the tabs. Either would otherwise start another load or screen change in the middle
    // of this one.
    TFlagLock lockSize(FLockComboSize);
    TFlagLock lockTab(FLockTabPage);
    // The bound data and an unsaved background belong to the page being left, so they go before
    // the new one arrives.
    clearCaches();
    const TqmDataSetPtr row = TMenuLayoutService::GetLayoutByPageNo(FCategoryID, pageNo);
    if (!row || row->IsEmpty()) {
        showEmptyPage();
        return;
    }
    FLayoutID = row->AsString(QStringLiteral("LayoutID"));
    setTypesetText();
    if (const int entry = FindScreenEntry(cbxScreenSize, row->AsFloat(QStringLiteral("ScreenInch")),
                                          row->AsInteger(QStringLiteral("ScreenWidthPix")),
                                          row->AsInteger(QStringLiteral("ScreenHeigthPix")));
        entry >= 0) {
        cbxScreenSize->setCurrentIndex(entry);
        // Remembered as the entry in force, which onScreenChosen passes on when the user picks
        // another. A screen not found in the list leaves both the entry and this index alone.
        FLastDisplaySizeIndex = entry;
    }
    FPageNo = row->AsInteger(QStringLiteral("PageNo"));
    // Set before the page is built, since putNewEmptyPage picks the page class by it when the row
    // yields no page.
    FLayoutType = row->AsString(QStringLiteral("LayoutType"));
    updateToolBar();
    std::unique_ptr<TqmPageLayout> page = PageFromRow(*row, *preview);
    if (page)
        preview->SetPageLayout(std::move(page), true);
    else
        putNewEmptyPage();
}

void TfmMenuTypeset::putNewEmptyPage()
{
    FPendingBackground = {};
    std::unique_ptr<TqmPageLayout> page;
    if (FLayoutType == TMenuLayoutService::LayoutStyleFree)
        page = std::make_unique<TqmPageLayout>();
    else
        page = std::make_unique<TqmSplitPageLayout>();
    // The screen is set before the page goes in, as designPage does too.
    if (const auto screen = EntryScreen(cbxScreenSize, cbxScreenSize->currentIndex()))
        preview->SetTabletScreen(screen->Inch, screen->WidthPix, screen->HeightPix);
    preview->SetPageLayout(std::move(page), false);
    preview->SetFixZoom(TqmZoomType::ztAutualSize);
}

void TfmMenuTypeset::showEmptyPage()
{
    // With no id left over, a later save cannot be taken for a change of the layout shown before.
    FLayoutID.clear();
    FLayoutType = TMenuLayoutService::LayoutStyleSplit;
    if (FTypesetType.isEmpty())
        FTypesetType = TMenuLayoutService::TypesetAll;
    setTypesetText();
    if (cbxScreenSize->count() > 1)
        cbxScreenSize->setCurrentIndex(1);
    updateToolBar();
    // The free arrangement needs a stored page behind its tab, so page 0 is created and saved at
    // once. The unified page stays unsaved under -1 until something saves it.
    if (FTypesetType == TMenuLayoutService::TypesetFree) {
        {
            TFlagLock lock(FLockTabPage);
            while (tabPages->count() > 0)
                tabPages->removeTab(0);
            tabPages->addTab(PageTabText(0));
            tabPages->setCurrentIndex(0);
        }
        FPageNo = tabPages->currentIndex();
        putNewEmptyPage();
        savePage();
    } else {
        FPageNo = -1;
        putNewEmptyPage();
    }
}

bool TfmMenuTypeset::savePage()
{
    TqmPageLayout* page = preview->PageLayout();
    if (!page)
        return false;
    const bool isFree = FTypesetType == TMenuLayoutService::TypesetFree;
    const QRect& bounds = preview->PageBoundsDip();
    // The id and the page number identify the page to SaveLayout. The unified arrangement stores
    // -1 whatever FPageNo holds.
    QJsonObject so{
        {QStringLiteral("MenuTypeset"), FTypesetType},
        {QStringLiteral("LayoutID"), FLayoutID},
        {QStringLiteral("CategoryID"), FCategoryID},
        {QStringLiteral("ScreenInch"), QString::number(preview->ScreenInch(), 'g', 15)},
        {QStringLiteral("ScreenWidthPix"), preview->ScreenPixSize().width()},
        {QStringLiteral("ScreenHeigthPix"), preview->ScreenPixSize().height()},
        {QStringLiteral("PageWidthDip"), bounds.width()},
        {QStringLiteral("PageHeigthDip"), bounds.height()},
        {QStringLiteral("LayoutType"), FLayoutType},
        {QStringLiteral("FontStyleJSON"),
         TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(*page))},
        {QStringLiteral("LayoutStyleJSON"),
         TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromLayout(*page))},
        {QStringLiteral("PageNo"), isFree ? FPageNo : -1},
    };
    const bool isFreeStyle = FLayoutType == TMenuLayoutService::LayoutStyleFree;
    QString background = page->BGImageID;
    // The background chosen in the designer, the page naming it and the
    // picture it replaces are written together or not at all.
    struct TNotSaved {};
    try {
        // SaveLayout reports failure by its result, which would let the transaction finish
        // normally, so it is turned into an exception to leave it. Other exceptions are not caught
        // here and reach command().
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            if (isFreeStyle && FPendingBackground.Changed)
                background = TfmBackgroundImage::StoreChosenBackground(
                    page->BGImageID, FPendingBackground.Image.get());
            // A page of the split style is stored without a background picture.
            so.insert(QStringLiteral("LayoutBGImageID"), isFreeStyle ? background : QString());
            if (!TMenuLayoutService::SaveLayout(so))
                throw TNotSaved();
        });
    } catch (const TNotSaved&) {
        return false;
    }
    // The page and the pending choice are updated only after the transaction has succeeded. After
    // a failure the chosen background is still pending, and the next save tries it again.
    page->BGImageID = background;
    FPendingBackground = {};
    // Read back from so, so that an id or page number written there by SaveLayout is taken over;
    // the next save then addresses the same page.
    FLayoutID = so.value(QStringLiteral("LayoutID")).toString();
    if (isFree) {
        FPageNo = so.value(QStringLiteral("PageNo")).toInt();
        rebuildTabs();
        TFlagLock lock(FLockTabPage);
        // Uses the page number as a tab index, which relies on the pages being numbered from 0
        // without gaps and listed in that order.
        tabPages->setCurrentIndex(FPageNo);
    }
    // Comes last, so a save that fails earlier leaves the page marked as modified.
    preview->SetIsLayoutChanged(false);
    return true;
}

void TfmMenuTypeset::rebuildTabs()
{
    // Removing and adding tabs changes the current one, and without the lock onTabChanged would
    // load pages along the way. The first tab added becomes current, so callers that want another
    // select it afterwards.
    TFlagLock lock(FLockTabPage);
    while (tabPages->count() > 0)
        tabPages->removeTab(0);
    const TqmDataSetPtr pages = TMenuLayoutService::GetLayouts(FCategoryID);
    if (!pages)
        return;
    for (pages->First(); !pages->Eof(); pages->Next())
        tabPages->addTab(PageTabText(pages->AsInteger(QStringLiteral("PageNo"))));
}

void TfmMenuTypeset::selectTab(int index)
{
    TFlagLock lock(FLockTabPage);
    tabPages->setCurrentIndex(index);
}

void TfmMenuTypeset::onTabChanged(int index)
{
    if (FLockTabPage || index < 0)
        return;
    // The page tapped, read before the save rebuilds the tabs around the
    // page being left.
    const int pageNo = PageNoOfTab(tabPages->tabText(index));
    // Saves under FPageNo, which still names the page being left. The save also moves the
    // selection back to that page's tab.
    if (FPageNo >= 0 && IsModified())
        savePage();
    loadPage(pageNo);
    FPageNo = pageNo;
    // The tab is looked up by the number in its text, since the save may have rebuilt the tabs and
    // moved the selection.
    for (int i = 0; i < tabPages->count(); ++i)
        if (PageNoOfTab(tabPages->tabText(i)) == pageNo)
            selectTab(i);
}

// A release without a drag also schedules reorderPages, which then finds each tab in its place and
// returns. The event itself is passed on, so the tab bar still handles it.
bool TfmMenuTypeset::eventFilter(QObject* watched, QEvent* event)
{
    // The tab bar finishes moving a dragged tab on the release itself; the
    // new order is read once it has.
    if (watched == tabPages && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { command([&] { reorderPages(); }); });
    return TqmChildForm::eventFilter(watched, event);
}

void TfmMenuTypeset::reorderPages()
{
    if (FTypesetType != TMenuLayoutService::TypesetFree)
        return;
    QList<int> source;
    QList<int> dest;
    for (int p = 0; p < tabPages->count(); ++p) {
        const int q = PageNoOfTab(tabPages->tabText(p));
        // Each tab's text holds its stored page number and its position is the number it should
        // get. Dragging page 2 of 0, 1, 2 to the front gives the texts 2, 0, 1, so source is 2, 0,
        // 1 and dest is 0, 1, 2.
        if (q != p) {
            source.append(q);
            dest.append(p);
        }
    }
    if (source.isEmpty())
        return;
    // The page on show is written under its old number before the numbers are exchanged;
    // afterwards FPageNo would point at another page.
    savePage();
    // The save rebuilt the tabs in the stored order; the move is read from
    // the order the user left, above.
    const int selected = [&] {
        for (int i = 0; i < dest.size(); ++i)
            if (source.at(i) == FPageNo)
                return dest.at(i);
        // The page on show did not move, so its number stays. In the example above with page 2 on
        // show, the loop returns 0 instead.
        return FPageNo;
    }();
    TMenuLayoutService::ExchangePagePosition(FCategoryID, source, dest);
    rebuildTabs();
    selectTab(selected);
    // The same page stays in the preview under its new number, so nothing is loaded again.
    FPageNo = selected;
}

void TfmMenuTypeset::updateToolBar()
{
    // Two independent settings decide what shows: the arrangement controls the tabs and the page
    // and binding buttons, the layout style controls the background and caption group buttons.
    // Call this after a change of either.
    const bool isFree = FTypesetType == TMenuLayoutService::TypesetFree;
    tabPages->setVisible(isFree);
    btnBind->setVisible(isFree);
    btnNewPage->setVisible(isFree);
    btnDeletePage->setVisible(isFree);
    btnCaptionGroup->setVisible(FLayoutType == TMenuLayoutService::LayoutStyleFree);
    btnBackground->setVisible(FLayoutType == TMenuLayoutService::LayoutStyleFree);
    lblLayoutStyle->setText(FLayoutType == TMenuLayoutService::LayoutStyleFree
                                ? QStringLiteral("[自由底图布局]")
                                : QStringLiteral("[魔术线拼图布局]"));
}

void TfmMenuTypeset::selectTypeset()
{
    QString kind = FTypesetType;
    if (!TfmSelectTypeset::LoadForm(kind))
        return;
    // A page left with unsaved edits keeps them, as it does on every other
    // way off the page.
    if (IsModified())
        savePage();
    // Changed after the save above, because savePage stores the arrangement and chooses the page
    // number by it.
    FTypesetType = kind;
    setTypesetText();
    TMenuLayoutService::SaveMenuTypeset(FCategoryID, kind);
    updateToolBar();
    if (kind == TMenuLayoutService::TypesetFree) {
        loadPage(0);
        rebuildTabs();
        // rebuildTabs leaves the first tab current, so the tab of the loaded page is selected
        // again; a page number of -1 is raised to 0.
        selectTab(std::max(0, FPageNo));
    } else {
        loadPage(-1);
    }
    updateToolBar();
}

void TfmMenuTypeset::onScreenChosen(int index)
{
    if (FLockComboSize || index < 0)
        return;
    // The earlier entry is passed along with the new one, and the new one is remembered only if
    // ChooseScreen accepts it.
    if (TabletMenuCommands::ChooseScreen(cbxScreenSize, index, FLastDisplaySizeIndex, *preview))
        FLastDisplaySizeIndex = index;
}

void TfmMenuTypeset::applyTemplate(const TLayoutTemplate& layoutTemplate)
{
    // A background waiting to be saved belonged to the page that the template replaces.
    FPendingBackground = {};
    // Must precede the page, because putNewEmptyPage goes by it when the template yields none.
    FLayoutType = layoutTemplate.LayoutType;
    updateToolBar();
    if (std::unique_ptr<TqmPageLayout> page = PageFromTemplate(layoutTemplate, *preview))
        preview->SetPageLayout(std::move(page), true);
    else
        putNewEmptyPage();
}

void TfmMenuTypeset::useTemplate()
{
    const std::optional<TLayoutTemplate> chosen = TfmLayoutTemplate::LoadForm();
    if (!chosen)
        return;
    // The question is asked only if the page has content, and after a template was picked, so
    // backing out of the list costs no extra answer.
    if (!preview->IsPageLayoutEmpty() &&
        TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("当前布局有内容，应用模版将清除布局，确认要应用？"),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    applyTemplate(*chosen);
    // Set after the page is in place, so that leaving it saves the applied template.
    preview->SetIsLayoutChanged(true);
}

void TfmMenuTypeset::newPage()
{
    const std::optional<TLayoutTemplate> chosen = TfmLayoutTemplate::LoadForm();
    if (!chosen)
        return;
    {
        TFlagLock lock(FLockTabPage);
        // The page being left is saved first, while FPageNo and FLayoutID are still its own.
        if (FPageNo >= 0 && IsModified())
            savePage();
        clearCaches();
        // The new number is the count before adding: with three tabs, 0 to 2, the new tab is page
        // 3, and the count of 4 less one gives the same FPageNo. The count is read after the save,
        // which may have rebuilt the tabs.
        tabPages->addTab(PageTabText(tabPages->count()));
        FPageNo = tabPages->count() - 1;
        tabPages->setCurrentIndex(FPageNo);
    }
    applyTemplate(*chosen);
    // Without this the new page would be saved under the id of the page just left and overwrite
    // it.
    FLayoutID.clear();
    savePage();
}

void TfmMenuTypeset::deletePage()
{
    // The last page is emptied instead of deleted, so a category in the free arrangement keeps at
    // least one. FLayoutID stays, so the empty page replaces the stored one.
    if (tabPages->count() <= 1) {
        putNewEmptyPage();
        savePage();
        return;
    }
    TMenuLayoutService::DeleteLayout(FCategoryID, FLayoutID);
    rebuildTabs();
    // Moves to the page before the deleted one: deleting page 3 shows tab 2. Deleting page 0 stays
    // at tab 0, which then holds the page that followed.
    const int index = std::max(FPageNo - 1, 0);
    selectTab(index);
    const int pageNo = PageNoOfTab(tabPages->tabText(index));
    loadPage(pageNo);
    FPageNo = pageNo;
}

void TfmMenuTypeset::previewPage()
{
    // The demo is given only a category and a page number, not the page in memory, so current
    // edits must be stored before it opens.
    savePage();
    TfmTabletDemo::LoadDemo(FCategoryID, FTypesetType == TMenuLayoutService::TypesetFree
                                             ? tabPages->currentIndex()
                                             : -1);
}

void TfmMenuTypeset::designPage()
{
    TqmPageLayout* page = preview->PageLayout();
    const std::optional<TTabletScreen> current =
        EntryScreen(cbxScreenSize, cbxScreenSize->currentIndex());
    if (!page || !current)
        return;
    // The designer gets copies of the screen and the pending background and returns its page
    // separately. A cancel therefore leaves this window as it was.
    TTabletScreen screen = *current;
    std::unique_ptr<TqmPageLayout> designed;
    TPendingBackground pending = FPendingBackground;
    if (!TfmMenuDesign::LoadDesign(FCategoryID, FTypesetType, FLayoutType, FPageNo, *page, screen,
                                   designed, pending))
        return;
    {
        // The entry is set to match the screen the designer returned; unlocked, it would run
        // ChooseScreen as if the user had picked it.
        TFlagLock lock(FLockComboSize);
        if (const int entry =
                FindScreenEntry(cbxScreenSize, screen.Inch, screen.WidthPix, screen.HeightPix);
            entry >= 0) {
            cbxScreenSize->setCurrentIndex(entry);
            FLastDisplaySizeIndex = entry;
        }
    }
    preview->SetTabletScreen(screen.Inch, screen.WidthPix, screen.HeightPix);
    preview->SetPageLayout(std::move(designed), true);
    // The chosen picture is only held here; savePage stores it together with the page.
    FPendingBackground = pending;
    preview->SetIsLayoutChanged(true);
}

void TfmMenuTypeset::onViewDoubleClick(TqmView* view)
{
    // The view, the arrangement and the layout style together decide the action, and each action
    // leads to the same code as its tool bar button.
    switch (ActionOfDoubleClick(view, FTypesetType, FLayoutType)) {
    case TViewAction::BindDishes:
        bindDishes();
        break;
    case TViewAction::Background:
        changeBackground();
        break;
    case TViewAction::Fonts:
        TabletMenuCommands::ChangePageFonts(*preview);
        break;
    case TViewAction::CaptionGroup:
        setCaptionGroup();
        break;
    default:
        break;
    }
}

void TfmMenuTypeset::changeBackground()
{
    if (!TabletMenuCommands::ChangeBackground(*preview))
        return;
    // Stored in place of the page's picture: a choice of the designer not
    // saved yet is replaced by it.
    FPendingBackground = {};
    // The picture is stored already; the page that names it goes with it.
    savePage();
    preview->SetIsLayoutChanged(true);
    preview->UpdateDraw();
}

void TfmMenuTypeset::bindDishes()
{
    TabletMenuCommands::BindSelectedView(
        *preview, FCategoryID,
        FTypesetType == TMenuLayoutService::TypesetFree ? tabPages->currentIndex() : 0, this);
}

void TfmMenuTypeset::setCaptionGroup()
{
    // The second argument is true only for a free-style page in the unified arrangement.
    TabletMenuCommands::SetSelectedCaptionGroup(*preview,
                                                FLayoutType ==
                                                        TMenuLayoutService::LayoutStyleFree &&
                                                    FTypesetType == TMenuLayoutService::TypesetAll,
                                                this);
}

void TfmMenuTypeset::FormClose(TqmCloseAction& action)
{
    // Closing does not save: confirming drops the changes, and refusing sets caNone, which keeps
    // the window open and skips the clean-up below.
    if (IsModified() && TqmWindows::GetWindows().ShowQuestion(
                            QStringLiteral("当前布局内容已修改，确认要关闭？"),
                            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok) {
        action = TqmCloseAction::caNone;
        return;
    }
    TqmChildForm::FormClose(action);
    // Pictures the pages no longer show go as the window closes.
    command([] { TProductService::ClearInvalidateImage(); });
}
