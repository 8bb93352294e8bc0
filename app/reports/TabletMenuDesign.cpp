/*
 * Edits one menu page in a modal window and gives the result back to the caller, without saving
 * the page itself. LoadDesign opens the form on a clone of the caller's page, and after OK returns
 * a clone of the edited page with the screen and the pending background. The constructor builds
 * the tools of both layout styles and Open shows those that suit the page. The buttons work
 * through the preview control, which holds the page, the selection and the modified mark; commands
 * shared with other windows come from TabletMenuCommands.
 */
#include "TabletMenuDesign.h"

#include "TabletMenuBackgroundImage.h"
#include "TabletMenuCommands.h"
#include "TabletMenuSegmentRotate.h"
#include "TabletMenuTitleLocation.h"
#include "qmAppEnv.h"
#include "qmFlowLayout.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmPageView.h"
#include "qmProductCategoryService.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuPages;

namespace {

QPushButton* toolButton(const QString& text, QWidget* parent, bool checkable = false)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(40);
    b->setCheckable(checkable);
    return b;
}

const QString kNeedMultiSelection =
    QStringLiteral("请先选择需要互相对齐的对象。按住 Shift 键点击对象，可选择多个！");
const QString kNeedArrangeSelection =
    QStringLiteral("请先选择需要平均分布的对象。按住 Shift 键点击对象，可选择多个！");
const QString kNeedSizeSelection =
    QStringLiteral("请先选择需要设置为大小相同的对象。按住 Shift 键点击对象，可选择多个！");

} // namespace

// Creates and connects the widgets without any page data. Open must run before the window is
// shown, since it sets the category, chooses the visible tools and supplies the page.
TfmMenuDesign::TfmMenuDesign(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("平板菜谱布局设计"));
    // The page scrolls in its preview; the buttons below stay on a 768-pixel
    // screen with the window's title bar.
    resize(1280, 690);
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    // The category's name is cut to the room the row leaves, whole in its
    // tip, so no name widens the window past the screen.
    lblHeading = new TqmElidedLabel(this);
    lblStyle = new QLabel(this);
    cbxScreenSize = new QComboBox(this);
    cbxScreenSize->setMinimumWidth(180);
    top->addWidget(lblHeading, 1);
    top->addWidget(new QLabel(QStringLiteral("布局方式:"), this));
    top->addWidget(lblStyle);
    top->addWidget(new QLabel(QStringLiteral("平板尺寸:"), this));
    top->addWidget(cbxScreenSize);
    top->addWidget(new QLabel(QStringLiteral(" 按住 Shift 键点击,可多选  "), this));
    root->addLayout(top);

    // The rows of commands wrap where the screen is narrow: a selection's
    // turning and aligning rows come and go without widening the window.
    auto* bar = new TqmFlowLayout;
    // Checkable, so the button stays down while its operation is under way; onOperatorComplete
    // releases it.
    btnAddSegment = toolButton(QStringLiteral("添加魔术线"), this, true);
    btnAddCaption = toolButton(QStringLiteral("添加文字菜品"), this, true);
    btnAddImage = toolButton(QStringLiteral("添加图片菜品"), this, true);
    btnCaptionGroup = toolButton(QStringLiteral("菜品标题组设置"), this);
    btnBind = toolButton(QStringLiteral("绑定菜品"), this);
    btnBackground = toolButton(QStringLiteral("上传底图"), this);
    btnFont = toolButton(QStringLiteral("菜品标题字体"), this);
    btnTitleLocation = toolButton(QStringLiteral("图片标题布局方式"), this);
    btnDelete = toolButton(QStringLiteral("删除"), this);
    btnDishPictures = toolButton(QStringLiteral("上传菜品图片"), this);
    btnFitWindow = toolButton(QStringLiteral("适合窗口大小"), this);
    btnActualSize = toolButton(QStringLiteral("原始尺寸"), this);
    for (QPushButton* b :
         {btnAddSegment, btnAddCaption, btnAddImage, btnCaptionGroup, btnBind, btnBackground,
          btnFont, btnTitleLocation, btnDelete, btnDishPictures, btnFitWindow, btnActualSize})
        bar->addWidget(b);
    bar->addStretch();
    root->addLayout(bar);

    // The turning commands of a split line.
    boxRotate = new QWidget(this);
    auto* rotateRow = new TqmFlowLayout(boxRotate);
    rotateRow->setContentsMargins(0, 0, 0, 0);
    rotateRow->addWidget(new QLabel(QStringLiteral("旋转魔术线"), boxRotate));
    btnRotate90 = toolButton(QStringLiteral("旋转90°(顺时针)"), boxRotate);
    btnRotate90Back = toolButton(QStringLiteral("旋转90°(逆时针)"), boxRotate);
    btnRotate180 = toolButton(QStringLiteral("旋转180°"), boxRotate);
    btnRotateVertical = toolButton(QStringLiteral("旋转至垂直"), boxRotate);
    btnRotateHorizontal = toolButton(QStringLiteral("旋转至水平"), boxRotate);
    btnRotateFree = toolButton(QStringLiteral("选择任意角度"), boxRotate);
    for (QPushButton* b : {btnRotate90, btnRotate90Back, btnRotate180, btnRotateVertical,
                           btnRotateHorizontal, btnRotateFree})
        rotateRow->addWidget(b);
    rotateRow->addStretch();
    root->addWidget(boxRotate);

    // The alignment commands of a multiple selection.
    boxAlign = new QWidget(this);
    auto* alignRow = new TqmFlowLayout(boxAlign);
    alignRow->setContentsMargins(0, 0, 0, 0);
    alignRow->addWidget(new QLabel(QStringLiteral("对齐"), boxAlign));
    // The position of a text here is the number align() casts to TqmAlignment, so the order has to
    // match that enum. Moving or inserting a text would make the buttons run the wrong alignment.
    for (const char* text : {"左对齐", "垂直居中对齐", "右对齐", "顶部对齐", "水平居中对齐",
                             "底部对齐", "垂直方向相等间隔", "水平方向相等间隔", "对象大小一致"}) {
        QPushButton* b = toolButton(QString::fromUtf8(text), boxAlign);
        alignButtons.append(b);
        alignRow->addWidget(b);
    }
    alignRow->addStretch();
    root->addWidget(boxAlign);

    preview = new TqmTabletPreview(this);
    cbxZoom = TabletMenuCommands::NewZoomBox(this, preview);
    // The zoom list needs the preview and is therefore created after the top row was filled; it is
    // inserted right behind the screen list.
    top->insertWidget(top->indexOf(cbxScreenSize) + 1, cbxZoom);
    preview->SetShowType(TShowType::stNormal);
    // The category and typeset type are copied into the binder at each call, because Open sets
    // them after this callback is installed.
    preview->SetOnBindingData([this](TqmImageLayouts& images, TqmCaptionGroupLayouts* groups) {
        FBinder.CategoryID = FCategoryID;
        FBinder.TypesetType = FTypesetType;
        FBinder.Bind(images, groups);
    });
    root->addWidget(preview, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnOK = toolButton(QStringLiteral("确定"), this);
    btnCancel = toolButton(QStringLiteral("取消"), this);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);

    connect(btnAddSegment, &QPushButton::clicked, this,
            [this] { preview->AddSegmentOperator(TSplitSegmentType::sstFreedom); });
    // The two add buttons of a free page release each other; each click
    // starts its operation, also the one that releases the button.
    connect(btnAddCaption, &QPushButton::clicked, this, [this] {
        btnAddImage->setChecked(false);
        preview->AddCaptionGroupOperator();
    });
    connect(btnAddImage, &QPushButton::clicked, this, [this] {
        btnAddCaption->setChecked(false);
        preview->AddImageOperator();
    });
    connect(preview, &TqmTabletPreview::OperatorComplete, this,
            [this](TOperatorType type) { onOperatorComplete(static_cast<int>(type)); });
    // i is captured by value, so each button keeps its own number after the loop has ended.
    for (int i = 0; i < alignButtons.size(); ++i)
        connect(alignButtons.at(i), &QPushButton::clicked, this, [this, i] { align(i); });
    connect(btnRotate90, &QPushButton::clicked, this, [this] { rotate(90, true); });
    connect(btnRotate90Back, &QPushButton::clicked, this, [this] { rotate(-90, true); });
    connect(btnRotate180, &QPushButton::clicked, this, [this] { rotate(180, true); });
    // With isAddup false the angle is absolute: 90 sets the line upright and 180 lays it flat,
    // whatever angle it had. The three turns above are added to the present angle instead.
    connect(btnRotateVertical, &QPushButton::clicked, this, [this] { rotate(90, false); });
    connect(btnRotateHorizontal, &QPushButton::clicked, this, [this] { rotate(180, false); });
    connect(btnRotateFree, &QPushButton::clicked, this, [this] { rotateFree(); });
    connect(btnBind, &QPushButton::clicked, this, [this] {
        command(
            [&] { TabletMenuCommands::BindSelectedView(*preview, FCategoryID, FPageNo, this); });
    });
    connect(btnBackground, &QPushButton::clicked, this, [this] {
        command([&] { TabletMenuCommands::ChooseBackground(*preview, FPendingBackground); });
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] { deleteSelection(); });
    connect(btnTitleLocation, &QPushButton::clicked, this,
            [this] { command([&] { setTitleLocation(); }); });
    connect(btnFont, &QPushButton::clicked, this,
            [this] { command([&] { TabletMenuCommands::ChangePageFonts(*preview); }); });
    connect(btnCaptionGroup, &QPushButton::clicked, this, [this] {
        command([&] {
            // The number of captions can be set on a free-layout page that serves the whole
            // category; in other cases the dialog hides its count box.
            TabletMenuCommands::SetSelectedCaptionGroup(
                *preview,
                FLayoutType == TMenuLayoutService::LayoutStyleFree &&
                    FTypesetType == TMenuLayoutService::TypesetAll,
                this);
        });
    });
    connect(btnDishPictures, &QPushButton::clicked, this,
            [this] { command([] { TabletMenuCommands::OpenDishPictures(); }); });
    // currentIndexChanged also fires when code sets the index. A newly added screen relies on this
    // to be applied, and FLockComboSize holds it off while Open fills the list.
    connect(cbxScreenSize, &QComboBox::currentIndexChanged, this,
            [this](int index) { command([&] { onScreenChosen(index); }); });
    connect(btnFitWindow, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztFitWindowSize); });
    connect(btnActualSize, &QPushButton::clicked, this,
            [this] { preview->SetFixZoom(TqmZoomType::ztAutualSize); });
    // The whole double-click runs inside command, so the actions onViewDoubleClick calls directly
    // are guarded too.
    connect(preview, &TqmTabletPreview::ViewDoubleClick, this,
            [this](TqmView* view) { command([&] { onViewDoubleClick(view); }); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmMenuDesign::~TfmMenuDesign() = default;

template <class Work>
void TfmMenuDesign::command(Work&& work)
{
    // A failed read of the book is told; the page being edited stays.
    TqmGuarded(this, std::forward<Work>(work));
}

// screen and pending go in as the present state. They and designed are written after OK with a
// page present; on any other way out the caller's objects stay untouched.
bool TfmMenuDesign::LoadDesign(const QString& categoryID, const QString& typesetType,
                               const QString& layoutType, int pageNo, const TqmPageLayout& page,
                               TTabletScreen& screen, std::unique_ptr<TqmPageLayout>& designed,
                               TPendingBackground& pending)
{
    TfmMenuDesign form(TqmWindows::GetWindows().DialogOwner());
    form.Open(categoryID, typesetType, layoutType, pageNo, page, screen);
    // Taken over before the dialog runs, so that confirming without choosing another background
    // returns the earlier pending choice and not an empty one.
    form.FPendingBackground = pending;
    if (form.exec() != QDialog::Accepted || !form.preview->PageLayout())
        return false;
    // The page still names its stored picture: a background chosen here is
    // written with the page's save, so a page discarded afterwards keeps the
    // one it had.
    pending = form.FPendingBackground;
    // Cloned because the page belongs to the preview, which is destroyed with the form on return.
    designed = TMenuLayoutService::CloneLayout(*form.preview->PageLayout());
    screen = form.FTabletScreen;
    return true;
}

// The order matters: the members come first because updateTools and the binding callback read
// them, then the screen because the page is scaled to its bounds, and the page itself last.
void TfmMenuDesign::Open(const QString& categoryID, const QString& typesetType,
                         const QString& layoutType, int pageNo, const TqmPageLayout& page,
                         const TTabletScreen& screen)
{
    FCategoryID = categoryID;
    FTypesetType = typesetType;
    FLayoutType = layoutType;
    FPageNo = pageNo;
    FTabletScreen = screen;
    // Filling the list and setting its index below emit change signals. The lock makes
    // onScreenChosen ignore them, or opening the window would count as choosing a screen.
    FLockComboSize = true;
    updateTools();

    TqmNavPanelValue& nav = preview->NavPanelValue();
    nav.StoreName = TqmAppEnv::getAppEnv()->StoreName;
    nav.Categorys.clear();
    // Stays at the first name when the category is not among the root categories.
    nav.SelectedCategoryIndex = 0;
    if (const TqmDataSetPtr roots = TProductCategoryService::GetRootCategory())
        for (roots->First(); !roots->Eof(); roots->Next()) {
            // Taken before the append, the size is the position the name is about to get: the
            // third root finds two names and gets index 2.
            if (roots->AsString(QStringLiteral("CategoryID")) == categoryID)
                nav.SelectedCategoryIndex = nav.Categorys.size();
            nav.Categorys.append(roots->AsString(QStringLiteral("Name")));
        }

    FillScreenSizes(cbxScreenSize);
    // A screen missing from the list gives a negative entry. The list then shows its first line,
    // while FTabletScreen keeps the size passed in.
    FLastDisplaySizeIndex =
        std::max(0, FindScreenEntry(cbxScreenSize, screen.Inch, screen.WidthPix, screen.HeightPix));
    cbxScreenSize->setCurrentIndex(FLastDisplaySizeIndex);

    lblStyle->setText(layoutType == TMenuLayoutService::LayoutStyleFree
                          ? QStringLiteral("自由底图")
                          : QStringLiteral("魔术线拼图"));
    const QString category = TProductCategoryService::GetCategoryNameByID(categoryID);
    // FPageNo counts from 0 and the heading from 1, so page 0 reads 第1页. A whole-category page has
    // no number to show.
    lblHeading->setText(typesetType != TMenuLayoutService::TypesetAll
                            ? QStringLiteral("设计[") + category + QStringLiteral("]-[第") +
                                  QString::number(FPageNo + 1) + QStringLiteral("页]的布局方式")
                            : QStringLiteral("设计[") + category +
                                  QStringLiteral("]-的统一布局方式"));

    FBinder.Clear();
    // Has to come before PageBoundsDip is read, as those are the bounds the page is compared with
    // and scaled to.
    preview->SetTabletScreen(screen.Inch, screen.WidthPix, screen.HeightPix);
    std::unique_ptr<TqmPageLayout> copy = TMenuLayoutService::CloneLayout(page);
    // A page designed for another screen is scaled to this one.
    const QRect& bounds = preview->PageBoundsDip();
    // Right and bottom are computed from width and height because QRect::right() is one less: left
    // 0 and width 800 need 800 here, where right() gives 799. A page that already has this size is
    // not rescaled.
    if (copy->Bounds.Width() != bounds.width() || copy->Bounds.Height() != bounds.height())
        copy->ChangePageBounds({bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                                bounds.top() + bounds.height()});
    preview->SetPageLayout(std::move(copy), true);
    // Loading and scaling are not edits by the user, so the mark is cleared after both.
    preview->SetIsLayoutChanged(false);
    // From here on a change in the list counts as a choice of screen.
    FLockComboSize = false;
}

// Sets the tools from FLayoutType and FTypesetType alone, so both must be assigned before the
// call. A split page gets the line and turning commands; a free page gets the add, align, caption
// group and background commands.
void TfmMenuDesign::updateTools()
{
    const bool isSplit = FLayoutType != TMenuLayoutService::LayoutStyleFree;
    btnAddSegment->setVisible(isSplit);
    boxRotate->setVisible(isSplit);
    btnAddCaption->setVisible(!isSplit);
    btnAddImage->setVisible(!isSplit);
    boxAlign->setVisible(!isSplit);
    btnCaptionGroup->setVisible(!isSplit);
    btnBackground->setVisible(!isSplit);
    // Follows the typeset type and not the layout style, so the button can appear on split and
    // free pages alike.
    btnBind->setVisible(FTypesetType == TMenuLayoutService::TypesetFree);
}

void TfmMenuDesign::onScreenChosen(int index)
{
    // A list without a current entry reports index -1, which is no choice.
    if (FLockComboSize || index < 0)
        return;
    // For a newly added screen ChooseScreen selects its entry, which calls this method again from
    // within. That inner call stores the screen and index; the outer one gets no screen back and
    // must leave both as they are.
    if (const std::optional<TTabletScreen> screen = TabletMenuCommands::ChooseScreen(
            cbxScreenSize, index, FLastDisplaySizeIndex, *preview)) {
        FTabletScreen = *screen;
        FLastDisplaySizeIndex = index;
    }
}

// setChecked does not emit clicked, so releasing a button here does not start its operation again.
void TfmMenuDesign::onOperatorComplete(int operatorType)
{
    switch (static_cast<TOperatorType>(operatorType)) {
    case TOperatorType::otAddImage:
        btnAddImage->setChecked(false);
        break;
    case TOperatorType::otAddGroupCaption:
        btnAddCaption->setChecked(false);
        break;
    case TOperatorType::otAddSplitSegment:
        btnAddSegment->setChecked(false);
        break;
    }
}

void TfmMenuDesign::align(int kind)
{
    // kind is the button's position in alignButtons, counted from 0.
    const auto alignment = static_cast<TqmAlignment>(kind);
    if (preview->GetMutilSelectedViews().isEmpty()) {
        // Picks the hint by the kind of command: one for equal size, one for the two spacing
        // commands and one for the plain alignments.
        const QString& message =
            alignment == TqmAlignment::haSizeSame ? kNeedSizeSelection
            : alignment == TqmAlignment::haHoriArrange || alignment == TqmAlignment::haVeritArrange
                ? kNeedArrangeSelection
                : kNeedMultiSelection;
        TqmWindows::GetWindows().ShowMessage(message, this);
        return;
    }
    preview->MultiSelectedAlignment(alignment);
}

// Tells the user itself when no line is selected, which the control reports as -1, so the callers
// just stop on false.
bool TfmMenuDesign::hasSelectedSegment()
{
    if (preview->GetSelectedSegment() != -1)
        return true;
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择要旋转的魔术分割线！"), this);
    return false;
}

void TfmMenuDesign::rotate(double angle, bool isAddup)
{
    if (hasSelectedSegment())
        preview->SetSelectedSegmentAngle(angle, isAddup);
}

void TfmMenuDesign::rotateFree()
{
    if (!hasSelectedSegment())
        return;
    TfmSegmentRotate dialog(this);
    // An angle of 0 would turn nothing, so the page is left alone as if the dialog had been
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.spnAngle->value() == 0)
        return;
    // Added to the present angle like the fixed turns: a line at 30 turned by 45 is meant to end
    // at 75.
    preview->SetSelectedSegmentAngle(dialog.spnAngle->value(), true);
}

void TfmMenuDesign::deleteSelection()
{
    TqmPageView* view = preview->PageView();
    if (!view)
        return;
    // A split page offers its lines for deletion and nothing else, so this branch returns in
    // either case and never reaches the object commands.
    if (view->ViewType() == TViewType::vtSplitPage) {
        if (preview->GetSelectedSegment() == -1) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择要删除的魔术分割线！"),
                                                 this);
            return;
        }
        preview->DeleteSegmentOperator();
        return;
    }
    // One selected object or a multiple selection is enough; the hint appears when both are
    // missing.
    if (!preview->GetSelectedView() && preview->GetMutilSelectedViews().isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择要删除的对象！"), this);
        return;
    }
    preview->DeletePageObjectOperator();
}

void TfmMenuDesign::setTitleLocation()
{
    TqmItemView* view = preview->GetSelectedView();
    // Besides asking for a selection, the type test makes the cast to TqmImageView below valid.
    if (!view || view->ViewType() != TViewType::vtImageCaption) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择需要设置的菜品图片对象"),
                                             this);
        return;
    }
    TqmImageLayout* image = static_cast<TqmImageView*>(view)->GetLayout();
    // The dialog starts from the selected block's style and returns the chosen one in the same
    // variable.
    TCaptionLocationStyle style = image->GetCaptionLocationStyle();
    bool isWholePage = false;
    const bool isOrdinaryPage = preview->PageView()->ViewType() == TViewType::vtPage;
    if (!TfmMenuTitleLocation::LoadForm(style, isOrdinaryPage, isWholePage))
        return;
    TqmPageLayout* page = preview->PageLayout();
    if (isWholePage) {
        // The selected block needs no separate call here, because it is one of the page's picture
        // blocks.
        for (const auto& block : page->ImageLayouts)
            block->SetCaptionLocationStyle(style);
    } else {
        image->SetCaptionLocationStyle(style);
    }
    // Moving captions changes the layout, so it is calculated before the redraw at the end.
    page->Calculate();
    preview->SetIsLayoutChanged(true);
    preview->UpdateDraw();
}

// Most actions go through the button's click(), so a double-click and the button share one
// handler. click() also works on a hidden button but does nothing on a disabled one.
void TfmMenuDesign::onViewDoubleClick(TqmView* view)
{
    switch (ActionOfDoubleClick(view, FTypesetType, FLayoutType)) {
    case TViewAction::BindDishes:
        btnBind->click();
        break;
    case TViewAction::Background:
        btnBackground->click();
        break;
    case TViewAction::Fonts:
        TabletMenuCommands::ChangePageFonts(*preview);
        break;
    case TViewAction::CaptionGroup:
        btnCaptionGroup->click();
        break;
    default:
        break;
    }
}
