/*
 * Shows one page of a layout and lets the user select, move, resize, add, align and delete its
 * images and caption groups with the mouse. CalculateLayout runs the layout pass and binds one
 * view to each layout by index, so it has to run again after layouts are added or removed.
 * DoMouseDown, DoMouseMove and DoMouseUp form a state machine over FPHandleValue, which holds the
 * current state, the views involved and the last accepted mouse position. A drag first redraws the
 * page without the moving views, then paints them in an overlay at each step; endOperation drops
 * the overlay and redraws the page.
 */
#include "qmPageView.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// QRgb values are laid out as alpha, red, green, blue, so the leading FF makes them opaque. Marks
// and single selections change to kLockColor in a locked preview, while the frames of a multiple
// selection keep kSelectColor.
constexpr QRgb kSelectColor = 0xFF0F94E9;
constexpr QRgb kLockColor = 0xFF5C7D8C;
constexpr QRgb kMarkHighlight = 0xFFFF6000;

// Orders the corners, so a rectangle given with its corners swapped still gets a positive width
// and height for the painter.
QRectF toRectF(const TRectangle& r)
{
    return QRectF(r.p1.ToQPointF(), r.p2.ToQPointF()).normalized();
}

// Makes a rectangle from two opposite corners in any order: (30,10) and (10,40) give
// (10,10)-(30,40). Rubber bands need this because the user may drag up or to the left, while
// intersects and InRect expect p1 to be the top left corner.
TRectangle normalized(const TPoint2D& a, const TPoint2D& b)
{
    return {{qMin(a.x, b.x), qMin(a.y, b.y)}, {qMax(a.x, b.x), qMax(a.y, b.y)}};
}

TRectangle moved(const TRectangle& r, double dx, double dy)
{
    return {{r.p1.x + dx, r.p1.y + dy}, {r.p2.x + dx, r.p2.y + dy}};
}

// Both rectangles must have p1 at the top left. Shared edges count as an overlap, so a band of
// zero size still meets a view that covers its point.
bool intersects(const TRectangle& a, const TRectangle& b)
{
    return a.p1.x <= b.p2.x && b.p1.x <= a.p2.x && a.p1.y <= b.p2.y && b.p1.y <= a.p2.y;
}

} // namespace

TqmPageView::TqmPageView(TqmTabletPreview* owner)
    : TqmPageView(owner, TViewType::vtPage)
{
}

// Passes on a view type other than vtPage. The owner is kept as a bare pointer and used without a
// null check, so it must be given and must outlive the view.
TqmPageView::TqmPageView(TqmTabletPreview* owner, TViewType viewType)
    : TqmView(viewType)
    , FTabletPreview(owner)
{
}

TqmPageView::~TqmPageView() = default;

// The edges belong to the rectangle, and p1 must be its top left corner; with swapped corners
// nothing would match.
bool TqmPageView::InRect(const TPoint2D& p, const TRectangle& r)
{
    return p.x >= r.p1.x && p.x <= r.p2.x && p.y >= r.p1.y && p.y <= r.p2.y;
}

// The order is a contract: the corners clockwise from the top left, then the middles of the top,
// right, bottom and left sides. HitTestPoint reports index + 1 as MarkIndex, and both the cursor
// table and the resize switch in DoMouseMove rely on it. For a box (0,0)-(100,60), mark 2 is
// centred on (100,0), mark 5 on (50,0) and mark 8 on (0,30).
std::array<TRectangle, 8> TqmPageView::CreateImageMarkRect(const TRectangle& b)
{
    const double mx = (b.p1.x + b.p2.x) / 2;
    const double my = (b.p1.y + b.p2.y) / 2;
    const TPoint2D centres[8] = {{b.p1.x, b.p1.y}, {b.p2.x, b.p1.y}, {b.p2.x, b.p2.y},
                                 {b.p1.x, b.p2.y}, {mx, b.p1.y},     {b.p2.x, my},
                                 {mx, b.p2.y},     {b.p1.x, my}};
    std::array<TRectangle, 8> marks;
    for (int i = 0; i < 8; ++i)
        marks[size_t(i)] = EquatePointRectangle(centres[i], kMarkHalfSide);
    return marks;
}

TRectangle TqmPageView::viewBounds(const TqmItemView* view)
{
    return view->Layout->GetLayoutBounds();
}

void TqmPageView::setViewBounds(TqmItemView* view, const TRectangle& r)
{
    view->Layout->SetLayoutBounds(r);
}

TRectangle TqmPageView::pageRectangle() const
{
    return {{double(FBounds.Left), double(FBounds.Top)},
            {double(FBounds.Right), double(FBounds.Bottom)}};
}

// A point on the page's border counts as inside, so a drag can reach the very edge.
bool TqmPageView::insidePage(const TPoint2D& p) const
{
    return p.x >= FBounds.Left && p.x <= FBounds.Right && p.y >= FBounds.Top &&
           p.y <= FBounds.Bottom;
}

void TqmPageView::setCursor(Qt::CursorShape shape)
{
    FTabletPreview->viewport()->setCursor(shape);
}

void TqmPageView::layoutChanged()
{
    FTabletPreview->SetIsLayoutChanged(true);
}

// ---- the layout pass

void TqmPageView::CalculateLayout(TqmPageLayout* layout)
{
    // The page keeps a bare pointer to the layout, which has to stay alive as long as the view
    // uses it. Deleting and aligning pass this same pointer back in to repeat the pass.
    FPageLayout = layout;
    FBounds = layout->Bounds;
    // The layouts are computed before the views are bound, because the views take their data from
    // them.
    layout->Calculate();
    bindImageViews(true);
    const size_t groups = layout->CaptionGroupLayouts.size();
    // Existing views are reused rather than rebuilt, so pointers to them in FPHandleValue survive
    // a pass. With 3 views and 5 groups two views are made; with 5 views and 3 groups the resize
    // destroys the last two, and a pointer to either of those would dangle.
    while (FCaptionGroupViews.size() < groups) {
        FCaptionGroupViews.push_back(std::make_unique<TqmCaptionGroupView>());
        FCaptionGroupViews.back()->PageView = this;
    }
    FCaptionGroupViews.resize(groups);
    for (size_t i = 0; i < groups; ++i)
        FCaptionGroupViews[i]->CalculateLayout(layout->CaptionGroupLayouts[i].get());
}

// Fits the list of image views to the layouts in the same way as CalculateLayout does for caption
// groups, then sets the flags that depend on the caller and on the preview's show type.
void TqmPageView::bindImageViews(bool drawBorder)
{
    const size_t images = FPageLayout->ImageLayouts.size();
    while (FImageViews.size() < images) {
        FImageViews.push_back(std::make_unique<TqmImageView>());
        FImageViews.back()->PageView = this;
    }
    FImageViews.resize(images);
    for (size_t i = 0; i < images; ++i) {
        FImageViews[i]->CalculateLayout(FPageLayout->ImageLayouts[i].get());
        FImageViews[i]->IsDrawBorder = drawBorder;
        FImageViews[i]->IsDemo = FTabletPreview->ShowType() == TShowType::stDemo;
    }
}

// ---- operations

void TqmPageView::AddImageOperator()
{
    // Arms the operation: the next press inside the page turns this state into hspAddImage, and
    // the release creates the cell from the dragged rectangle.
    FPHandleValue.State = hspStartAddImage;
    setCursor(Qt::CrossCursor);
}

void TqmPageView::AddCaptionGroupOperator()
{
    // Works like AddImageOperator, except that the release places the group at the point of the
    // press and ignores the size dragged.
    FPHandleValue.State = hspStartAddCaptionGroup;
    setCursor(Qt::CrossCursor);
}

namespace {

// Removes the view and the layout at its place from their parallel lists.
template <class View, class Layouts>
void eraseParallel(std::vector<std::unique_ptr<View>>& views, Layouts& layouts, const View* view)
{
    // Both entries at the index must go. If the layout went alone, the next pass would bind this
    // view and the ones after it to their neighbours' layouts, and a pointer to a view would
    // suddenly mean another object. A view that is not in the list leaves both lists as they are.
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].get() == view) {
            layouts.erase(layouts.begin() + long(i));
            // This destroys the view, so the caller's pointer is invalid from here on.
            views.erase(views.begin() + long(i));
            return;
        }
}

} // namespace

void TqmPageView::DeleteImageView(TqmImageView* view)
{
    // The pass that follows restores the pairing of views and layouts. FPHandleValue is not
    // touched here, so a caller must first clear any reference to this view, as DeleteOperator
    // does.
    eraseParallel(FImageViews, FPageLayout->ImageLayouts, view);
    CalculateLayout(FPageLayout);
    layoutChanged();
}

void TqmPageView::DeleteCaptionGroupView(TqmCaptionGroupView* view)
{
    eraseParallel(FCaptionGroupViews, FPageLayout->CaptionGroupLayouts, view);
    CalculateLayout(FPageLayout);
    layoutChanged();
}

void TqmPageView::DeleteOperator()
{
    TPHandleValue& h = FPHandleValue;
    // The view is noted before the handle is cleared. In a multiple selection the first view is
    // the one deleted, and the others are merely unselected.
    TqmItemView* gone = nullptr;
    if (h.State == hspSelectedImage)
        gone = h.ImageView;
    else if (h.State == hspSelectedCaptionGroup)
        gone = h.CaptionGroupView;
    else if (h.State == hspMultiSelected && !h.MultiViews.isEmpty())
        gone = h.MultiViews.first();
    else
        return;
    // Cleared before the deletion, because the redraw in endOperation goes by this state and would
    // otherwise follow a pointer to a destroyed view.
    h.State = hspNone;
    h.ImageView = nullptr;
    h.CaptionGroupView = nullptr;
    h.CaptionView = nullptr;
    h.MultiViews.clear();
    // Image views carry the type vtImageCaption, so the tag decides which cast is valid.
    if (gone && gone->ViewType() == TViewType::vtImageCaption)
        DeleteImageView(static_cast<TqmImageView*>(gone));
    else if (gone)
        DeleteCaptionGroupView(static_cast<TqmCaptionGroupView*>(gone));
    endOperation();
}

// Aligns the selected views to the first one in MultiViews, the one drawSelection frames with a
// thicker line. After a rubber band that is the first image found, since images are listed before
// groups; after shift presses it is the view selected first.
void TqmPageView::MultiSelectedAlignment(TqmAlignment alignment)
{
    const QList<TqmItemView*> views = FPHandleValue.MultiViews;
    if (FPHandleValue.State != hspMultiSelected || views.size() < 2)
        return;
    const TRectangle r = viewBounds(views.first());
    if (alignment == TqmAlignment::haHoriArrange || alignment == TqmAlignment::haVeritArrange) {
        // The first and the last by their edge stay; the others share the
        // space between them evenly, in selection order.
        const bool byLeft = alignment == TqmAlignment::haVeritArrange;
        // haVeritArrange spreads the views by their left edges and haHoriArrange by their top
        // edges. Edges are compared, not gaps, so views of different widths end up with equal
        // steps between their left edges but not equal spaces.
        auto edge = [&](TqmItemView* v) {
            const TRectangle b = viewBounds(v);
            return byLeft ? b.p1.x : b.p1.y;
        };
        int minAt = 0;
        int maxAt = 0;
        for (int i = 1; i < views.size(); ++i) {
            if (edge(views[i]) < edge(views[minAt]))
                minAt = i;
            if (edge(views[i]) > edge(views[maxAt]))
                maxAt = i;
        }
        const double lo = edge(views[minAt]);
        const double hi = edge(views[maxAt]);
        const int n = static_cast<int>(views.size());
        int k = 1;
        for (int i = 0; i < n; ++i) {
            if (i == minAt || i == maxAt)
                continue;
            // The n views make n - 1 steps between the outermost edges. With left edges 0, 20, 10
            // and 90 in selection order, lo is 0, hi is 90 and the step 30: the second view goes
            // to 30 and the third to 60. If all edges are equal, lo equals hi and nothing shifts.
            const double target = lo + k * (hi - lo) / (n - 1);
            ++k;
            const TRectangle b = viewBounds(views[i]);
            setViewBounds(views[i],
                          byLeft ? moved(b, target - b.p1.x, 0) : moved(b, 0, target - b.p1.y));
        }
    } else {
        for (int i = 1; i < views.size(); ++i) {
            TqmItemView* v = views[i];
            const TRectangle b = viewBounds(v);
            // The cases below set a shift along one axis and leave the other at 0, so aligning
            // left edges keeps the heights on the page.
            double dx = 0;
            double dy = 0;
            switch (alignment) {
            case TqmAlignment::haHorizLeft:
                dx = r.p1.x - b.p1.x;
                break;
            case TqmAlignment::haHoriCenter:
                dx = (r.p1.x + r.p2.x) / 2 - (b.p1.x + b.p2.x) / 2;
                break;
            case TqmAlignment::haHoriRight:
                dx = r.p2.x - b.p2.x;
                break;
            case TqmAlignment::haVeritTop:
                dy = r.p1.y - b.p1.y;
                break;
            case TqmAlignment::haVeritCenter:
                dy = (r.p1.y + r.p2.y) / 2 - (b.p1.y + b.p2.y) / 2;
                break;
            case TqmAlignment::haVeritBottom:
                dy = r.p2.y - b.p2.y;
                break;
            case TqmAlignment::haSizeSame:
                // The view keeps its top left corner and takes the first view's width and height.
                // It continues because the shift after the switch would write the old bounds back.
                setViewBounds(v, {b.p1, {b.p1.x + r.p2.x - r.p1.x, b.p1.y + r.p2.y - r.p1.y}});
                continue;
            default:
                break;
            }
            setViewBounds(v, moved(b, dx, dy));
        }
    }
    // The bounds were written straight into the layouts, so the pass has to run before the redraw
    // for what depends on them to follow.
    CalculateLayout(FPageLayout);
    FTabletPreview->UpdateDraw();
}

void TqmPageView::SetCaptionGroup(bool isDisplayCaption, const QString& groupCaption,
                                  quint32 fontColor, int fontSize, bool isGroupWidth,
                                  int groupWidth, int captionNum)
{
    // Acts on the selected caption group; in any other state the values are dropped.
    if (FPHandleValue.State != hspSelectedCaptionGroup || !FPHandleValue.CaptionGroupView)
        return;
    TqmCaptionGroupLayout* group = FPHandleValue.CaptionGroupView->GetLayout();
    group->IsDisplayCaption = isDisplayCaption;
    group->GroupCaption = groupCaption;
    group->SetGroupCaptionFont({fontColor, fontSize});
    group->IsGroupWidth = isGroupWidth;
    group->GroupWidth = groupWidth;
    // A captionNum of 0 or less leaves the number of captions as it is.
    if (captionNum > 0)
        SetCaptionGroupNum(captionNum);
}

// Captions are dropped from or added at the end, so the remaining ones keep their values: going
// from 5 to 3 removes the last two, and going back to 5 calls AddCaption twice.
void TqmPageView::SetCaptionGroupNum(int n)
{
    if (FPHandleValue.State != hspSelectedCaptionGroup || !FPHandleValue.CaptionGroupView)
        return;
    TqmCaptionGroupLayout* group = FPHandleValue.CaptionGroupView->GetLayout();
    while (int(group->CatpionLayouts.size()) > n)
        group->CatpionLayouts.pop_back();
    while (int(group->CatpionLayouts.size()) < n)
        group->AddCaption();
    CalculateLayout(FPageLayout);
    FTabletPreview->ClearMemontGraphic();
    FTabletPreview->UpdateDraw();
}

void TqmPageView::SetCaptionGroupID(const QStringList& captionIDs)
{
    if (FPHandleValue.State != hspSelectedCaptionGroup || !FPHandleValue.CaptionGroupView)
        return;
    TqmCaptionGroupLayout* group = FPHandleValue.CaptionGroupView->GetLayout();
    if (captionIDs.isEmpty()) {
        group->SetDefaultValue();
    } else {
        // Makes the number of captions match the list, so that the index below stays within
        // CatpionLayouts.
        SetCaptionGroupNum(int(captionIDs.size()));
        for (int i = 0; i < captionIDs.size(); ++i)
            group->CatpionLayouts[size_t(i)]->CaptionValue.ID = captionIDs.at(i);
    }
    // SetCaptionGroupNum has already run a pass, but before the IDs were filled in, so another is
    // needed.
    CalculateLayout(FPageLayout);
    FTabletPreview->UpdateDraw();
}

// Compares addresses, so at most one caption ends up selected, and nullptr clears them all.
void TqmPageView::SetSelectedCaptionView(TqmCaptionView* view)
{
    for (const auto& image : FImageViews)
        image->CaptionView.Selected = &image->CaptionView == view;
}

// A selected caption yields the image it belongs to, which startCaptionDrag stored in ImageView. A
// multiple selection, a drag in progress or an idle page yields nullptr.
TqmItemView* TqmPageView::SelectedView() const
{
    switch (FPHandleValue.State) {
    case hspSelectedCaption:
    case hspSelectedImage:
        return FPHandleValue.ImageView;
    case hspSelectedCaptionGroup:
        return FPHandleValue.CaptionGroupView;
    default:
        return nullptr;
    }
}

// ---- hit test

TqmPageView::TPHitTestRecord TqmPageView::HitTestPoint(const TPoint2D& p) const
{
    TPHitTestRecord hit;
    hit.HitPoint = p;
    // MarkRect is filled when an image is selected or dragged, so in other states its values are
    // left over and must not be tested.
    if (FPHandleValue.State == hspSelectedImage && FPHandleValue.ImageView)
        for (int i = 0; i < 8; ++i)
            if (InRect(p, FPHandleValue.MarkRect[size_t(i)])) {
                hit.HitTestType = htpImageViewMark;
                hit.ImageView = FPHandleValue.ImageView;
                // Counted from 1, which leaves 0 free to mean no mark in drawMarks.
                hit.MarkIndex = i + 1;
                return hit;
            }
    for (auto it = FCaptionGroupViews.rbegin(); it != FCaptionGroupViews.rend(); ++it)
        if (InRect(p, viewBounds(it->get()))) {
            hit.HitTestType = htpCaptionGroupView;
            hit.CaptionGroupView = it->get();
            return hit;
        }
    for (auto it = FImageViews.rbegin(); it != FImageViews.rend(); ++it) {
        const TqmCaptionLayout* caption = (*it)->GetLayout()->CaptionLayout.get();
        if (QRectF(caption->BoxRect()).contains(p.ToQPointF())) {
            hit.HitTestType = htpCaptionView;
            hit.CaptionView = &(*it)->CaptionView;
            hit.ImageView = it->get();
            // The distance from the caption's origin to the pointer, which moveCaption subtracts
            // again so the caption does not jump to the pointer. With the caption at (100,40) and
            // a press at (108,45) it is (8,5); moving the pointer to (120,60) then puts the
            // caption at (112,55).
            hit.ObjectHitPoint = {p.x - caption->LayoutPoint.x, p.y - caption->LayoutPoint.y};
            return hit;
        }
    }
    // A loop of its own after the captions, so a caption lying over another image is found before
    // that image. The region is tested as a polygon, since a cell need not be a rectangle.
    for (auto it = FImageViews.rbegin(); it != FImageViews.rend(); ++it)
        if (qmGeo::PointInPolygon(p, (*it)->GetLayout()->LayoutRegion)) {
            hit.HitTestType = htpImageView;
            hit.ImageView = it->get();
            return hit;
        }
    hit.HitTestType = insidePage(p) ? htpPage : htpNone;
    return hit;
}

// ---- drags

void TqmPageView::showOverlay(const std::function<void(QPainter&)>& overlay)
{
    FTabletPreview->CreateMemontGraphic(overlay);
    FTabletPreview->viewport()->update();
}

// Starts a drag of one view, or of the whole multiple selection when view is null. The overlay
// paints according to FPHandleValue, so its views and points must be set before the call.
void TqmPageView::beginDrag(TqmItemView* view, const std::function<void(QPainter&)>& overlay)
{
    QList<TqmItemView*> views;
    if (view)
        views << view;
    else
        views = FPHandleValue.MultiViews;
    // StopDraw keeps the moving views out of the page picture; otherwise they would stay visible
    // at their old place while the overlay shows them at the new one. It is lifted again before
    // the overlay is made, because the overlay calls Draw on the same views.
    for (TqmItemView* v : views)
        v->StopDraw = true;
    FTabletPreview->DrawTabletContent();
    for (TqmItemView* v : views)
        v->StopDraw = false;
    showOverlay(overlay);
}

void TqmPageView::endOperation()
{
    FTabletPreview->ClearMemontGraphic();
    FTabletPreview->UpdateDraw();
}

void TqmPageView::resetState()
{
    FPHandleValue.State = hspNone;
    FPHandleValue.ImageView = nullptr;
    FPHandleValue.CaptionGroupView = nullptr;
    FPHandleValue.CaptionView = nullptr;
    FPHandleValue.MultiViews.clear();
    endOperation();
}

// A shift press adds the view to the selection or takes it out. With image A selected, pressing B
// gives {A, B}, pressing A again leaves {B}, and pressing B once more empties the list and returns
// to hspNone.
void TqmPageView::toggleMultiSelection(TqmItemView* view)
{
    TPHandleValue& h = FPHandleValue;
    // A single selection becomes the first entry of the new list, and its own pointers are cleared
    // so that one object is not held as selected in two ways.
    if (h.State == hspNone || h.State == hspSelectedCaptionGroup || h.State == hspSelectedImage) {
        h.MultiViews.clear();
        if (h.State == hspSelectedCaptionGroup && h.CaptionGroupView)
            h.MultiViews << h.CaptionGroupView;
        else if (h.State == hspSelectedImage && h.ImageView)
            h.MultiViews << h.ImageView;
        h.State = hspMultiSelected;
        h.ImageView = nullptr;
        h.CaptionGroupView = nullptr;
        h.CaptionView = nullptr;
    }
    if (h.State != hspMultiSelected)
        return;
    if (h.MultiViews.contains(view))
        h.MultiViews.removeAll(view);
    else
        h.MultiViews << view;
    if (h.MultiViews.isEmpty())
        h.State = hspNone;
    endOperation();
}

// ---- the mouse

void TqmPageView::DoMouseDown(Qt::KeyboardModifiers shift, bool doubleClick, const TPoint2D& p)
{
    TPHandleValue& h = FPHandleValue;
    // A double click reports the view under the pointer and leaves the state alone. A press on a
    // mark or outside the page reports nothing.
    if (doubleClick) {
        const TPHitTestRecord hit = HitTestPoint(p);
        TqmView* view = nullptr;
        switch (hit.HitTestType) {
        case htpPage:
            view = this;
            break;
        case htpCaptionView:
            view = hit.CaptionView;
            break;
        case htpCaptionGroupView:
            view = hit.CaptionGroupView;
            break;
        case htpImageView:
            view = hit.ImageView;
            break;
        default:
            break;
        }
        if (view)
            emit FTabletPreview->ViewDoubleClick(view);
        return;
    }
    // With an add pending, a press inside the page starts the new rectangle whatever lies under
    // it. A press outside goes on to the ordinary hit test.
    if ((h.State == hspStartAddImage || h.State == hspStartAddCaptionGroup) && insidePage(p)) {
        h.State = h.State == hspStartAddImage ? hspAddImage : hspAddCaptionGroup;
        h.StartPoint = p;
        h.EndPoint = p;
        return;
    }
    const TPHitTestRecord hit = HitTestPoint(p);
    // Captions and marks leave object null, so shift has no effect on them and they fall through
    // to the switch below.
    TqmItemView* object = nullptr;
    if (hit.HitTestType == htpCaptionGroupView)
        object = hit.CaptionGroupView;
    else if (hit.HitTestType == htpImageView)
        object = hit.ImageView;
    if (object && (shift & Qt::ShiftModifier)) {
        toggleMultiSelection(object);
        return;
    }
    // Pressing one of the selected views moves them all. Pressing a view outside the selection
    // goes to the switch and starts a drag of that view alone.
    if (object && h.State == hspMultiSelected && h.MultiViews.contains(object)) {
        h.State = hspMultiSelectedMove;
        h.StartPoint = p;
        h.EndPoint = p;
        beginDrag(nullptr, [this](QPainter& g) { drawSelection(g); });
        return;
    }
    switch (hit.HitTestType) {
    case htpCaptionView:
        // A refused drag leaves the state as it was, so the following moves and the release do not
        // treat it as a caption move.
        if (startCaptionDrag(hit.ImageView, hit.CaptionView, p, hit.ObjectHitPoint))
            h.State = hspMoveCaption;
        return;
    case htpCaptionGroupView:
        // The state is set before beginDrag because drawSelection chooses by it what to paint.
        h.State = hspMoveCaptionGroup;
        h.CaptionGroupView = hit.CaptionGroupView;
        h.StartPoint = p;
        h.EndPoint = p;
        SetSelectedCaptionView(nullptr);
        beginDrag(hit.CaptionGroupView, [this](QPainter& g) { drawSelection(g); });
        return;
    case htpImageViewMark:
        h.State = hspSizeImage;
        h.ImageView = hit.ImageView;
        h.MarkIndex = hit.MarkIndex;
        h.StartPoint = p;
        h.EndPoint = p;
        beginDrag(hit.ImageView, [this](QPainter& g) { drawSelection(g); });
        setCursor(Qt::SizeAllCursor);
        return;
    case htpImageView:
        h.State = hspMoveImage;
        h.ImageView = hit.ImageView;
        h.StartPoint = p;
        h.EndPoint = p;
        h.MarkRect = CreateImageMarkRect(viewBounds(hit.ImageView));
        SetSelectedCaptionView(nullptr);
        beginDrag(hit.ImageView, [this](QPainter& g) { drawSelection(g); });
        return;
    default:
        // The page or outside it: whatever was going on stops (a pending add
        // included), and a rubber band starts.
        if (h.State != hspNone)
            resetState();
        h.State = hspStartMultiSelected;
        h.StartPoint = p;
        h.EndPoint = p;
        return;
    }
}

void TqmPageView::DoMouseMove(Qt::KeyboardModifiers, const TPoint2D& p)
{
    TPHandleValue& h = FPHandleValue;
    // The hover cursor is skipped while something is being added, which keeps the cross set by the
    // add operators.
    if (h.State != hspStartAddImage && h.State != hspStartAddCaptionGroup &&
        h.State != hspAddImage && h.State != hspAddCaptionGroup) {
        const TPHitTestRecord hit = HitTestPoint(p);
        static const Qt::CursorShape markCursors[8] = {
            Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
            Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor};
        if (hit.HitTestType == htpImageViewMark)
            setCursor(markCursors[hit.MarkIndex - 1]);
        else if (hit.HitTestType == htpCaptionView || hit.HitTestType == htpCaptionGroupView ||
                 hit.HitTestType == htpImageView)
            setCursor(h.State == hspMultiSelected ? Qt::DragCopyCursor : Qt::OpenHandCursor);
        else
            setCursor(Qt::ArrowCursor);
    }
    // The step since the last accepted position, not since the press, because the bounds are
    // changed a little at each move. Branches that return early leave EndPoint alone, so a skipped
    // step is made up later: while resizing on a page ending at 100, going from 90 to 105 is
    // ignored, and coming back to 95 gives dx = 5.
    const double dx = p.x - h.EndPoint.x;
    const double dy = p.y - h.EndPoint.y;
    switch (h.State) {
    case hspStartMultiSelected:
        if (!insidePage(p))
            return;
        h.EndPoint = p;
        showOverlay([this](QPainter& g) {
            g.setPen(QPen(QColor::fromRgba(0xFF8C8C8C), 1, Qt::DotLine));
            g.drawRect(toRectF(normalized(FPHandleValue.StartPoint, FPHandleValue.EndPoint)));
        });
        return;
    case hspAddImage:
    case hspAddCaptionGroup:
        if (!insidePage(p))
            return;
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) {
            g.setPen(QPen(QColor::fromRgba(kSelectColor), 1, Qt::DotLine));
            g.drawRect(toRectF(normalized(FPHandleValue.StartPoint, FPHandleValue.EndPoint)));
        });
        return;
    case hspMoveImage: {
        // Right and bottom are corrected last and win if the box is larger than the page: on a
        // page from 0 to 100, a box 120 wide ends at -20 to 100.
        TRectangle b = moved(viewBounds(h.ImageView), dx, dy);
        // Pushed back into the page: left, top, right, bottom.
        if (b.p1.x < FBounds.Left)
            b = moved(b, FBounds.Left - b.p1.x, 0);
        if (b.p1.y < FBounds.Top)
            b = moved(b, 0, FBounds.Top - b.p1.y);
        if (b.p2.x > FBounds.Right)
            b = moved(b, FBounds.Right - b.p2.x, 0);
        if (b.p2.y > FBounds.Bottom)
            b = moved(b, 0, FBounds.Bottom - b.p2.y);
        // The caption shift is taken from the corrected box, not from dx and dy, so a freely
        // placed caption keeps its place in the image when the page edge stops it. The old bounds
        // must be read before setViewBounds replaces them.
        const TRectangle old = viewBounds(h.ImageView);
        TqmCaptionLayout* caption = h.ImageView->GetLayout()->CaptionLayout.get();
        if (caption->CaptionLocationStyle == TCaptionLocationStyle::clsFreedom)
            caption->LayoutPoint = {caption->LayoutPoint.x + b.p1.x - old.p1.x,
                                    caption->LayoutPoint.y + b.p1.y - old.p1.y};
        setViewBounds(h.ImageView, b);
        h.MarkRect = CreateImageMarkRect(b);
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawSelection(g); });
        return;
    }
    case hspSizeImage: {
        if (!insidePage(p))
            return;
        TRectangle b = viewBounds(h.ImageView);
        // Corner marks 1 to 4 move two sides and marks 5 to 8 move one, numbered as in
        // CreateImageMarkRect.
        switch (h.MarkIndex) {
        case 1:
            b.p1.x += dx;
            b.p1.y += dy;
            break;
        case 2:
            b.p1.y += dy;
            b.p2.x += dx;
            break;
        case 3:
            b.p2.x += dx;
            b.p2.y += dy;
            break;
        case 4:
            b.p1.x += dx;
            b.p2.y += dy;
            break;
        case 5:
            b.p1.y += dy;
            break;
        case 6:
            b.p2.x += dx;
            break;
        case 7:
            b.p2.y += dy;
            break;
        case 8:
            b.p1.x += dx;
            break;
        default:
            break;
        }
        // A side dragged past the opposite one makes the width negative, and the same test catches
        // it. With left 10, right 30 and a step of -25 on mark 6, right becomes 5, the width is
        // -5, and right is set to 14.
        if (b.p2.x - b.p1.x < 4)
            b.p2.x = b.p1.x + 4;
        // The height's threshold is 2: a cell kept 3 high stays so.
        if (b.p2.y - b.p1.y < 2)
            b.p2.y = b.p1.y + 4;
        setViewBounds(h.ImageView, b);
        h.MarkRect = CreateImageMarkRect(b);
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawSelection(g); });
        return;
    }
    case hspMoveCaption:
        // The caption follows while the pointer is inside the image's region; outside it waits at
        // its last position.
        if (!qmGeo::PointInPolygon(p, h.ImageView->GetLayout()->LayoutRegion))
            return;
        moveCaption(p);
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawCaptionDrag(g); });
        return;
    case hspMoveCaptionGroup: {
        // Left and top are corrected last here, so a group larger than the page keeps its top left
        // corner in view: 120 wide on a page from 0 to 100, it ends at 0 to 120.
        TRectangle b = moved(viewBounds(h.CaptionGroupView), dx, dy);
        // Pushed back: right, bottom, left, top.
        if (b.p2.x > FBounds.Right)
            b = moved(b, FBounds.Right - b.p2.x, 0);
        if (b.p2.y > FBounds.Bottom)
            b = moved(b, 0, FBounds.Bottom - b.p2.y);
        if (b.p1.x < FBounds.Left)
            b = moved(b, FBounds.Left - b.p1.x, 0);
        if (b.p1.y < FBounds.Top)
            b = moved(b, 0, FBounds.Top - b.p1.y);
        // A group is laid out again from its new top left corner, which places its captions along
        // with it.
        h.CaptionGroupView->GetLayout()->Calculate(b.p1);
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawSelection(g); });
        return;
    }
    case hspMultiSelectedMove: {
        // The box around all selected views limits the step once for all of them. Limiting each
        // view by itself would push together those that reach the edge first. The list is not
        // empty, because this state begins with a press on one of its members.
        TRectangle u = viewBounds(h.MultiViews.first());
        for (TqmItemView* v : std::as_const(h.MultiViews)) {
            const TRectangle b = viewBounds(v);
            u = {{qMin(u.p1.x, b.p1.x), qMin(u.p1.y, b.p1.y)},
                 {qMax(u.p2.x, b.p2.x), qMax(u.p2.y, b.p2.y)}};
        }
        double mx = dx;
        double my = dy;
        if (u.p1.x + mx < FBounds.Left)
            mx = FBounds.Left - u.p1.x;
        if (u.p1.y + my < FBounds.Top)
            my = FBounds.Top - u.p1.y;
        if (u.p2.x + mx > FBounds.Right)
            mx = FBounds.Right - u.p2.x;
        if (u.p2.y + my > FBounds.Bottom)
            my = FBounds.Bottom - u.p2.y;
        for (TqmItemView* v : std::as_const(h.MultiViews)) {
            if (v->ViewType() == TViewType::vtImageCaption) {
                TqmCaptionLayout* caption =
                    static_cast<TqmImageView*>(v)->GetLayout()->CaptionLayout.get();
                // Freely placed captions have to be shifted by hand, by the same rounded step as
                // the bounds, or they would drift away from their image.
                if (caption->CaptionLocationStyle == TCaptionLocationStyle::clsFreedom)
                    caption->LayoutPoint = {caption->LayoutPoint.x + float(mx),
                                            caption->LayoutPoint.y + float(my)};
            }
            setViewBounds(v, moved(viewBounds(v), float(mx), float(my)));
        }
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawSelection(g); });
        return;
    }
    default:
        return;
    }
}

// Returns false, changing nothing, for the caption styles that cannot be dragged. On success the
// caller sets hspMoveCaption.
bool TqmPageView::startCaptionDrag(TqmImageView* cell, TqmCaptionView* caption, const TPoint2D& p,
                                   const TPoint2D& objectHit)
{
    const TCaptionLocationStyle style = cell->GetLayout()->GetCaptionLocationStyle();
    if (style == TCaptionLocationStyle::clsBottom || style == TCaptionLocationStyle::clsOutRight ||
        style == TCaptionLocationStyle::clsOutBottom)
        return false;
    TPHandleValue& h = FPHandleValue;
    h.CaptionView = caption;
    h.ImageView = cell;
    h.StartPoint = p;
    h.EndPoint = p;
    h.ObjectHitPoint = objectHit;
    SetSelectedCaptionView(caption);
    // Pins found in an earlier drag would otherwise be highlighted before the first move of this
    // one.
    m_nearCaptionPin.reset();
    m_nearCellPin.reset();
    beginDrag(cell, [this](QPainter& g) { drawCaptionDrag(g); });
    return true;
}

// Puts the caption under the pointer, then compares its own pins with the image's pins of the same
// type. The first pair within kPinNear ends the search and is kept for drawCaptionDrag to
// highlight; within kPinSink the caption also snaps to the image's pin.
void TqmPageView::moveCaption(const TPoint2D& p)
{
    TPHandleValue& h = FPHandleValue;
    TqmImageLayout* cell = h.ImageView->GetLayout();
    TqmCaptionLayout* caption = cell->CaptionLayout.get();
    caption->LayoutPoint = {p.x - h.ObjectHitPoint.x, p.y - h.ObjectHitPoint.y};
    cell->SetCaptionLocationStyle(TCaptionLocationStyle::clsPinCenter);
    m_nearCaptionPin.reset();
    m_nearCellPin.reset();
    for (const TCaptionPin& own : caption->GetCanSinkPinPoints()) {
        for (const TCaptionPin& pin : std::as_const(cell->CaptionPins)) {
            if (pin.PinType != own.PinType)
                continue;
            const double d = qmGeo::Distance(own.PinPoint, pin.PinPoint);
            if (d > kPinNear)
                continue;
            m_nearCaptionPin = own;
            m_nearCellPin = pin;
            if (d <= kPinSink) {
                caption->SinkToCaptionPin(pin);
                // The cast works as long as each pin type has the same number as its location
                // style, so the two enumerations must be changed together. drawCaptionDrag relies
                // on it as well.
                cell->SetCaptionLocationStyle(static_cast<TCaptionLocationStyle>(pin.PinType));
            }
            return;
        }
    }
    // Reached when no pair is near: the caption stays where it was dropped, and moving the image
    // shifts it along.
    cell->SetCaptionLocationStyle(TCaptionLocationStyle::clsFreedom);
}

void TqmPageView::DoMouseUp(Qt::KeyboardModifiers, const TPoint2D&)
{
    TPHandleValue& h = FPHandleValue;
    switch (h.State) {
    case hspStartMultiSelected: {
        // A press without a move leaves both points equal, giving a band of zero size that
        // normally meets nothing and so clears the selection.
        const TRectangle band = normalized(h.StartPoint, h.EndPoint);
        QList<TqmItemView*> found;
        for (const auto& v : FImageViews)
            if (intersects(viewBounds(v.get()), band))
                found << v.get();
        for (const auto& v : FCaptionGroupViews)
            if (intersects(viewBounds(v.get()), band))
                found << v.get();
        h.MultiViews.clear();
        // Two or more views form a multiple selection, while a single one is selected as if it had
        // been pressed, with marks if it is an image.
        if (found.size() >= 2) {
            h.State = hspMultiSelected;
            h.MultiViews = found;
        } else if (found.size() == 1 && found.first()->ViewType() == TViewType::vtCaptionGroup) {
            h.State = hspSelectedCaptionGroup;
            h.CaptionGroupView = static_cast<TqmCaptionGroupView*>(found.first());
        } else if (found.size() == 1) {
            h.State = hspSelectedImage;
            h.ImageView = static_cast<TqmImageView*>(found.first());
            h.MarkRect = CreateImageMarkRect(viewBounds(h.ImageView));
        } else {
            h.State = hspNone;
        }
        break;
    }
    case hspMultiSelectedMove:
        h.State = hspMultiSelected;
        break;
    case hspMoveCaption:
        h.State = hspSelectedCaption;
        break;
    case hspMoveCaptionGroup:
        h.State = hspSelectedCaptionGroup;
        break;
    case hspMoveImage:
    case hspSizeImage:
        if (h.State == hspSizeImage)
            setCursor(Qt::ArrowCursor);
        h.State = hspSelectedImage;
        h.MarkRect = CreateImageMarkRect(viewBounds(h.ImageView));
        break;
    case hspAddCaptionGroup:
        FPageLayout->CreateCaptionGroupLayout(h.StartPoint)->SetDefaultValue();
        // The pass creates the view for the new layout, so it must run before back() is read.
        // Taking the last view as the new one relies on the layout being added at the end of its
        // list.
        CalculateLayout(FPageLayout);
        h.State = hspSelectedCaptionGroup;
        h.CaptionGroupView = FCaptionGroupViews.back().get();
        setCursor(Qt::ArrowCursor);
        endOperation();
        emit FTabletPreview->OperatorComplete(TOperatorType::otAddGroupCaption);
        return;
    case hspAddImage: {
        setCursor(Qt::ArrowCursor);
        const TRectangle r = normalized(h.StartPoint, h.EndPoint);
        // A cell too small to resize (a press released without moving) has
        // no centre to place its caption on: nothing is added, and the
        // operation ends all the same, so the window releases its button.
        if (r.p2.x - r.p1.x < 4 || r.p2.y - r.p1.y < 2) {
            h.State = hspNone;
            endOperation();
            emit FTabletPreview->OperatorComplete(TOperatorType::otAddImage);
            return;
        }
        FPageLayout->CreateImageLayout(r);
        CalculateLayout(FPageLayout);
        h.State = hspSelectedImage;
        h.ImageView = FImageViews.back().get();
        h.MarkRect = CreateImageMarkRect(viewBounds(h.ImageView));
        layoutChanged();
        endOperation();
        emit FTabletPreview->OperatorComplete(TOperatorType::otAddImage);
        return;
    }
    default:
        // States without a drag are left alone. An add that is armed but not yet pressed therefore
        // survives a stray release.
        return;
    }
    endOperation();
}

// ---- drawing

void TqmPageView::Draw(QPainter& painter)
{
    const QRectF page(FBounds.Left, FBounds.Top, FBounds.Width(), FBounds.Height());
    if (FPageLayout && !FPageLayout->BGImage.isNull())
        painter.drawImage(page, FPageLayout->BGImage);
    else
        painter.fillRect(page, Qt::white);
    for (const auto& v : FImageViews)
        v->Draw(painter);
    for (const auto& v : FCaptionGroupViews)
        v->Draw(painter);
    // An object in motion and its selection are shown by the overlay.
    const TPHandleState state = FPHandleValue.State;
    if (state == hspSelectedImage || state == hspSelectedCaptionGroup || state == hspMultiSelected)
        drawSelection(painter);
}

// The highlight counts from 1 like MarkIndex, so 0 highlights none. The marks are read from
// MarkRect, which must have been renewed after the last change of bounds.
void TqmPageView::drawMarks(QPainter& painter, int highlight)
{
    const QColor color = QColor::fromRgba(
        FTabletPreview->ShowType() == TShowType::stLock ? kLockColor : kSelectColor);
    for (int i = 0; i < 8; ++i) {
        painter.setPen(QPen(i + 1 == highlight ? QColor::fromRgba(kMarkHighlight) : color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(toRectF(FPHandleValue.MarkRect[size_t(i)]));
    }
}

void TqmPageView::drawPositionText(QPainter& painter, const TRectangle& r)
{
    if (FTabletPreview->ShowType() != TShowType::stNormal)
        return;
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(0xFFFB7615));
    // The y given to drawText is the baseline, so the ascent is added to keep the text inside the
    // top edge. A box from (10,20) to (110,80) shows 10, 20, 100 and 60.
    painter.drawText(QPointF(r.p1.x + 2, r.p1.y + 4 + QFontMetricsF(font).ascent()),
                     QStringLiteral("左:%1,上:%2,宽:%3,高:%4")
                         .arg(qRound(r.p1.x))
                         .arg(qRound(r.p1.y))
                         .arg(qRound(r.p2.x - r.p1.x))
                         .arg(qRound(r.p2.y - r.p1.y)));
}

// Serves both Draw, for a selection at rest, and the overlay of a drag. During a drag the views
// are missing from the page picture, so they are painted here before their frames.
void TqmPageView::drawSelection(QPainter& painter)
{
    const TPHandleValue& h = FPHandleValue;
    const bool lock = FTabletPreview->ShowType() == TShowType::stLock;
    const QColor color = QColor::fromRgba(lock ? kLockColor : kSelectColor);
    switch (h.State) {
    case hspSelectedImage:
    case hspMoveImage:
    case hspSizeImage: {
        if (!h.ImageView)
            return;
        if (h.State != hspSelectedImage)
            h.ImageView->Draw(painter);
        painter.setPen(QPen(color, lock ? 1 : 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(Polygon2DToPointFArray(h.ImageView->GetLayout()->LayoutRegion));
        drawMarks(painter, h.State == hspSizeImage ? h.MarkIndex : 0);
        if (h.State != hspSelectedImage && h.ImageView->GetLayout()->LayoutRegion.size() > 3)
            drawPositionText(painter, viewBounds(h.ImageView));
        return;
    }
    case hspSelectedCaptionGroup:
    case hspMoveCaptionGroup:
        if (!h.CaptionGroupView)
            return;
        if (h.State == hspMoveCaptionGroup)
            h.CaptionGroupView->Draw(painter);
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(toRectF(viewBounds(h.CaptionGroupView)));
        return;
    case hspMultiSelected:
    case hspMultiSelectedMove:
        for (int i = 0; i < h.MultiViews.size(); ++i) {
            TqmItemView* v = h.MultiViews.at(i);
            if (h.State == hspMultiSelectedMove)
                v->Draw(painter);
            painter.setPen(QPen(QColor::fromRgba(kSelectColor), i == 0 ? 2 : 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(toRectF(viewBounds(v)));
        }
        return;
    default:
        return;
    }
}

void TqmPageView::drawCaptionDrag(QPainter& painter)
{
    const TPHandleValue& h = FPHandleValue;
    if (!h.ImageView)
        return;
    const TqmImageLayout* cell = h.ImageView->GetLayout();
    // The clip keeps the caption and the pin rings within the image's region, and restore at the
    // end lifts it for whatever is painted next.
    painter.save();
    QPainterPath clip;
    clip.addPolygon(Polygon2DToPointFArray(cell->LayoutRegion));
    clip.closeSubpath();
    painter.setClipPath(clip);
    h.ImageView->Draw(painter);
    const QColor pinColor = QColor::fromRgba(0xFFFFB864);
    const TPoint2D centre = qmGeo::Centroid(cell->LayoutRegion);
    for (const TCaptionPin& pin : cell->CaptionPins) {
        painter.setPen(QPen(pinColor, 1, Qt::DashLine));
        // A pin at the centre has no line to draw, as both ends would be the same point.
        if (!qmGeo::IsEqual(pin.PinPoint, centre))
            painter.drawLine(centre.ToQPointF(), pin.PinPoint.ToQPointF());
        painter.setPen(QPen(pinColor, 1));
        painter.drawEllipse(pin.PinPoint.ToQPointF(), 2, 2);
        painter.setPen(QPen(QColor::fromRgba(0xFFFF8A00), 1));
        painter.drawEllipse(pin.PinPoint.ToQPointF(), 8, 8);
    }
    if (m_nearCellPin && m_nearCaptionPin) {
        const QColor near = QColor::fromRgba(0xFFF25B00);
        // Once the caption has snapped, the small dot sits on the image's pin; while it is merely
        // near, the dot marks the caption's own pin, showing which point would snap. The larger
        // rings mark the image's pin in both cases.
        const bool sunk = cell->GetCaptionLocationStyle() ==
                          static_cast<TCaptionLocationStyle>(m_nearCellPin->PinType);
        painter.setPen(QPen(near, 1));
        painter.drawEllipse(
            (sunk ? m_nearCellPin->PinPoint : m_nearCaptionPin->PinPoint).ToQPointF(), 2, 2);
        painter.setPen(QPen(near, 2));
        painter.drawEllipse(m_nearCellPin->PinPoint.ToQPointF(), 8, 8);
        painter.setPen(QPen(near, 1, Qt::DotLine));
        painter.drawEllipse(m_nearCellPin->PinPoint.ToQPointF(), 16, 16);
    }
    painter.restore();
}
