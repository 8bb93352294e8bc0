/*
 * Edits and draws a page cut by straight segments, with FHandleValue.State deciding what each
 * mouse event means. A press picks the state from HitTest, moves build a trial shape in
 * MoveSegment that is shown as an overlay, and the release writes it to SplitSegments and runs the
 * layout pass. The stored segments therefore stay unchanged during a line drag and serve as its
 * reference. Deleting and rotating change the page at once, while AddSegmentOperator just arms the
 * next press. FPageLayout must hold a split page layout, as CalculateLayout sets it, before any of
 * this runs.
 */
#include "qmSplitPageView.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

// Recognises the point (1e300, 1e300) that the layout returns when it finds no crossing. The
// threshold lies a factor of ten below it, so no exact comparison of doubles is needed.
bool isFar(const TPoint2D& p)
{
    return p.x >= 1e299 || p.y >= 1e299;
}

// The segment trimmed or stretched to its nearest crossings; an end that
// finds none stays where it was.
TSegment2D stuck(const TqmSplitPageLayout& page, const TSegment2D& s, int exclude)
{
    // Both ends are searched from the same original segment, so moving one end does not affect
    // where the other lands. Pass -1 as exclude for a segment that is not on the page yet.
    TSegment2D out = page.GetNearbySegmentOnSplitSegment(s, exclude);
    if (isFar(out.p1))
        out.p1 = s.p1;
    if (isFar(out.p2))
        out.p2 = s.p2;
    return out;
}

TSegment2D moved(const TSegment2D& s, double dx, double dy)
{
    return {{s.p1.x + dx, s.p1.y + dy}, {s.p2.x + dx, s.p2.y + dy}};
}

} // namespace

TqmSplitPageView::TqmSplitPageView(TqmTabletPreview* owner)
    : TqmPageView(owner, TViewType::vtSplitPage)
{
}

double TqmSplitPageView::SegmentAngle(const TSegment2D& s)
{
    // The y difference is taken as p1 minus p2 because page y grows downwards. From (0,0) to
    // (0,10), straight down, atan2(-10, 0) gives -90, which becomes 270 below. Swapping the ends
    // gives 90, so the result depends on the order of the points.
    double a = std::atan2(s.p1.y - s.p2.y, s.p2.x - s.p1.x) * 180 / std::numbers::pi;
    if (a < 0)
        a += 360;
    return a;
}

// A selected caption also answers with its image view. While a caption is being dragged the state
// is hsMoveCaption and the result is null.
TqmItemView* TqmSplitPageView::SelectedView() const
{
    if (FHandleValue.State == hsSelectedCaption || FHandleValue.State == hsSelectedImage)
        return FHandleValue.ImageView;
    return nullptr;
}

int TqmSplitPageView::SelectedSegment() const
{
    // The state has to be tested as well, since SegmentIndex keeps its old value when a cell or
    // caption is selected afterwards. During a drag of the line or its end the answer is -1.
    return FHandleValue.State == hsSelectedLine ? FHandleValue.SegmentIndex : -1;
}

void TqmSplitPageView::CalculateLayout(TqmPageLayout* layout)
{
    // SplitPageLayout() casts this pointer without a check, so the layout passed in must be a
    // TqmSplitPageLayout and not null. Calculate has to run before bindImageViews, which needs the
    // new cells.
    FPageLayout = layout;
    FBounds = layout->Bounds;
    layout->Calculate();
    // The drawn segments part the cells: no borders.
    bindImageViews(false);
}

void TqmSplitPageView::setMarks(const TSegment2D& s)
{
    FHandleValue.MarkRect[0] = EquatePointRectangle(s.p1, kMarkHalfSide);
    FHandleValue.MarkRect[1] = EquatePointRectangle(s.p2, kMarkHalfSide);
}

// ---- operations

void TqmSplitPageView::AddSegmentOperator(TSplitSegmentType)
{
    // Every new segment is drawn free, whatever kind was asked for.
    FHandleValue.State = hsStartAddLine;
    // Arms the operation: the next press inside the page becomes the start point, and the flag
    // stays false until the mouse has moved away from it.
    FHandleValue.HasMoveSegment = false;
    setCursor(Qt::CrossCursor);
}

void TqmSplitPageView::DeleteSegmentOperator()
{
    if (FHandleValue.State != hsSelectedLine)
        return;
    TqmSplitPageLayout* page = SplitPageLayout();
    const int index = FHandleValue.SegmentIndex;
    // The resting ends must be collected while the segment still exists; once it is removed,
    // nothing tells which ends were touching it.
    QList<TqmSplitPageLayout::TStickSegment> sticks = page->GetStickSegment(index);
    page->SplitSegments.removeAt(index);
    // Removal shifts the later segments down by one, so the collected indexes must follow. After
    // deleting segment 2, an end noted for segment 4 belongs to segment 3, while one noted for
    // segment 1 is unchanged.
    for (auto& stick : sticks)
        if (stick.SegmentIndex > index)
            --stick.SegmentIndex;
    // Done after the removal, so that the ends run on past the deleted line to the next one
    // instead of sticking to it again.
    if (!sticks.isEmpty())
        page->StretchStickSegment(sticks);
    CalculateLayout(page);
    SetSelectedCaptionView(nullptr);
    FHandleValue.State = hsNone;
    FHandleValue.SegmentIndex = -1;
    layoutChanged();
    endOperation();
}

void TqmSplitPageView::replaceSegment(int index, const TSegment2D& s)
{
    TqmSplitPageLayout* page = SplitPageLayout();
    // The order matters: ends resting on the old place are noted first, then the segment is
    // replaced, then those ends are stretched against the new geometry. The cells are worked out
    // last, from the settled segments.
    const QList<TqmSplitPageLayout::TStickSegment> sticks = page->GetStickSegment(index);
    page->SplitSegments[index] = s;
    page->StretchStickSegment(sticks);
    CalculateLayout(page);
}

void TqmSplitPageView::SetSegmentAngle(int segmentIndex, double angle, bool isAddup)
{
    TqmSplitPageLayout* page = SplitPageLayout();
    if (segmentIndex < 0 || segmentIndex >= page->SplitSegments.size())
        return;
    const TSegment2D s = page->SplitSegments.at(segmentIndex);
    // With isAddup the angle is a turn relative to the present direction; otherwise it is the
    // target in SegmentAngle's terms. That scale runs counter-clockwise and the turn below
    // clockwise, hence current minus target: from 30 to 90 degrees r is -60, a counter-clockwise
    // turn of 60.
    const double r = (isAddup ? angle : SegmentAngle(s) - angle) * std::numbers::pi / 180;
    const TPoint2D c = qmGeo::SegmentMidPoint(s);
    // In page coordinates (y down) a positive angle turns clockwise on the
    // screen.
    auto turn = [&](const TPoint2D& p) {
        const double dx = p.x - c.x;
        const double dy = p.y - c.y;
        return TPoint2D{c.x + dx * std::cos(r) - dy * std::sin(r),
                        c.y + dx * std::sin(r) + dy * std::cos(r)};
    };
    const TSegment2D rotated{turn(s.p1), turn(s.p2)};
    // Turning about the midpoint keeps the length, so the ends rarely still meet a line. They are
    // trimmed or stretched here, which can shift the midpoint. The segment itself is excluded, or
    // its old place could catch the new ends.
    replaceSegment(segmentIndex, stuck(*page, rotated, segmentIndex));
    // The marks are taken from the stored segment, not from the rotated one, because the layout
    // pass may have stretched its ends.
    setMarks(page->SplitSegments.at(segmentIndex));
    FTabletPreview->UpdateDraw();
}

void TqmSplitPageView::SetSelectedSegmentAngle(double angle, bool isAddup)
{
    if (FHandleValue.State == hsSelectedLine)
        SetSegmentAngle(FHandleValue.SegmentIndex, angle, isAddup);
}

// ---- hit test

TqmSplitPageView::THitTestRecord TqmSplitPageView::HitTest(const TPoint2D& p) const
{
    // The order of the tests sets the priority: end marks of the selected line, then lines,
    // captions and cells. Marks come first because they sit on their own line, and cells last
    // because they cover the area under the rest. Where several objects of one kind match, the
    // first in the list wins.
    THitTestRecord hit;
    const TqmSplitPageLayout* page = SplitPageLayout();
    if (FHandleValue.State == hsSelectedLine)
        for (int i = 0; i < 2; ++i)
            if (InRect(p, FHandleValue.MarkRect[i])) {
                hit.HitTestType = htLineMark;
                // Marks count from 1, matching p1 and p2 and the end numbers the layout expects; 0
                // means no mark.
                hit.MarkIndex = i + 1;
                hit.SegmentIndex = FHandleValue.SegmentIndex;
                return hit;
            }
    for (int i = 0; i < page->SplitSegments.size(); ++i)
        if (qmGeo::IsPointOnSegment(page->SplitSegments.at(i), p, kLineTolerance)) {
            hit.HitTestType = htLine;
            hit.SegmentIndex = i;
            return hit;
        }
    for (const auto& view : FImageViews) {
        const TqmCaptionLayout* caption = view->GetLayout()->CaptionLayout.get();
        if (QRectF(caption->BoxRect()).contains(p.ToQPointF())) {
            hit.HitTestType = htCaptionView;
            hit.CaptionView = &view->CaptionView;
            hit.ImageView = view.get();
            // The grip inside the caption, measured from its layout point, so that a drag can keep
            // the caption at the same offset from the mouse.
            hit.ObjectHitPoint = {p.x - caption->LayoutPoint.x, p.y - caption->LayoutPoint.y};
            return hit;
        }
    }
    for (const auto& view : FImageViews)
        if (qmGeo::PointInPolygon(p, view->GetLayout()->LayoutRegion)) {
            hit.HitTestType = htImageView;
            hit.ImageView = view.get();
            return hit;
        }
    return hit;
}

// ---- the mouse

void TqmSplitPageView::DoMouseDown(Qt::KeyboardModifiers, bool doubleClick, const TPoint2D& p)
{
    THandleValue& h = FHandleValue;
    TqmSplitPageLayout* page = SplitPageLayout();
    if (doubleClick) {
        const THitTestRecord hit = HitTest(p);
        if (hit.HitTestType == htCaptionView) {
            emit FTabletPreview->ViewDoubleClick(hit.ImageView);
        } else if (hit.HitTestType == htImageView) {
            // The first click of the double click may have let the cell go.
            if (h.State == hsNone) {
                h.State = hsSelectedImage;
                h.ImageView = hit.ImageView;
                h.StartPoint = p;
                FTabletPreview->UpdateDraw();
            }
            emit FTabletPreview->ViewDoubleClick(hit.ImageView);
        }
        return;
    }
    // A press outside the page does not start a segment; it falls through to the ordinary hit
    // test.
    if (h.State == hsStartAddLine && insidePage(p)) {
        h.State = hsAddLine;
        h.StartPoint = p;
        h.EndPoint = p;
        h.HasMoveSegment = false;
        return;
    }
    const THitTestRecord hit = HitTest(p);
    switch (hit.HitTestType) {
    case htCaptionView:
        // The free page's caption drag, on its own record.
        if (!startCaptionDrag(hit.ImageView, hit.CaptionView, p, hit.ObjectHitPoint))
            return;
        // The state changes after the drag has been accepted; a refused drag leaves the current
        // selection as it was.
        h.State = hsMoveCaption;
        h.CaptionView = hit.CaptionView;
        h.ImageView = hit.ImageView;
        h.StartPoint = p;
        h.EndPoint = p;
        return;
    case htLine: {
        const TSegment2D line = page->SplitSegments.at(hit.SegmentIndex);
        h.State = hsMoveLine;
        h.SegmentIndex = hit.SegmentIndex;
        // Notes the lines on which the two ends rest. DoMouseMove slides the ends along them while
        // the segment moves in parallel.
        page->GetSplitSegment(line.p1, &line, h.InctSegments[0]);
        page->GetSplitSegment(line.p2, &line, h.InctSegments[1]);
        h.MoveSegment = line;
        h.StartPoint = p;
        h.EndPoint = p;
        setMarks(line);
        // The state is already hsMoveLine here, so this repaint shows the stored place as a thin
        // grey line and the overlay puts the highlighted segment on top.
        FTabletPreview->DrawTabletContent();
        showOverlay([this](QPainter& g) { drawSegment(g, FHandleValue.MoveSegment, true); });
        return;
    }
    case htLineMark:
        h.State = hsMoveLineEndPoint;
        h.MarkIndex = hit.MarkIndex;
        // SegmentIndex is not set here: a mark can be hit just while its line is selected, so the
        // index already names it.
        h.MoveSegment = page->SplitSegments.at(h.SegmentIndex);
        h.StartPoint = p;
        FTabletPreview->UpdateDraw();
        return;
    case htImageView:
        // A second press on the selected cell lets it go.
        if (h.State == hsSelectedImage && h.ImageView == hit.ImageView) {
            h.State = hsNone;
            h.ImageView = nullptr;
        } else {
            h.State = hsSelectedImage;
            h.ImageView = hit.ImageView;
            h.StartPoint = p;
        }
        SetSelectedCaptionView(nullptr);
        FTabletPreview->UpdateDraw();
        return;
    default:
        return;
    }
}

void TqmSplitPageView::DoMouseMove(Qt::KeyboardModifiers, const TPoint2D& p)
{
    THandleValue& h = FHandleValue;
    TqmSplitPageLayout* page = SplitPageLayout();
    // While a segment is being added the cross cursor must stay, so the hover test is skipped.
    if (h.State != hsStartAddLine && h.State != hsAddLine) {
        const THitTestType over = HitTest(p).HitTestType;
        setCursor(over == htCaptionView || over == htLine || over == htLineMark ? Qt::OpenHandCursor
                                                                                : Qt::ArrowCursor);
    }
    switch (h.State) {
    case hsAddLine:
        if (!insidePage(p))
            return;
        h.EndPoint = p;
        h.MoveSegment = {h.StartPoint, p};
        h.HasMoveSegment = !qmGeo::IsEqual(h.StartPoint, p);
        break;
    case hsMoveLine: {
        const TSegment2D stored = page->SplitSegments.at(h.SegmentIndex);
        // Two shifted copies are used. This one moves the stored segment by the whole drag and
        // gives the exact new line without summed-up errors; trial moves the last accepted shape
        // by the step since EndPoint and serves to look for new neighbours.
        const TSegment2D line = moved(stored, p.x - h.StartPoint.x, p.y - h.StartPoint.y);
        const TSegment2D trial = moved(h.MoveSegment, p.x - h.EndPoint.x, p.y - h.EndPoint.y);
        if (qmGeo::Distance(trial.p1, trial.p2) < kMinMoveLength)
            return;
        // Work on copies, so that any of the early returns below leaves the last accepted position
        // and its resting lines intact.
        TSegment2D rest[2] = {h.InctSegments[0], h.InctSegments[1]};
        for (int i = 0; i < 2; ++i)
            if (!qmGeo::IntersectSegmentLine(rest[i], line)) {
                // The end has slid off the line it rested on, so the nearest line that the trial
                // segment meets at this end takes over. If there is none, this mouse position is
                // ignored.
                const auto next = page->GetNearbyPointOnSplitSegment(trial, i + 1, h.SegmentIndex);
                if (isFar(next.IntersPoint))
                    return;
                rest[i] = next.IntersSegment;
            }
        if (!qmGeo::IntersectSegmentLine(rest[0], line) ||
            !qmGeo::IntersectSegmentLine(rest[1], line))
            return;
        const TSegment2D candidate{qmGeo::IntersectionPoint(rest[0], line),
                                   qmGeo::IntersectionPoint(rest[1], line)};
        if (isFar(candidate.p1) || isFar(candidate.p2) ||
            qmGeo::Distance(candidate.p1, candidate.p2) < kMinMoveLength)
            return;
        h.MoveSegment = candidate;
        h.InctSegments[0] = rest[0];
        h.InctSegments[1] = rest[1];
        // Advanced on success alone, so after refused positions the next trial step covers the
        // whole distance since the last accepted one.
        h.EndPoint = p;
        break;
    }
    case hsMoveLineEndPoint: {
        const TSegment2D stored = page->SplitSegments.at(h.SegmentIndex);
        // The opposite end, read from the stored segment, stays put for the whole drag.
        const TPoint2D fixed = h.MarkIndex == 1 ? stored.p2 : stored.p1;
        TPoint2D at = p;
        if (!insidePage(at)) {
            TPoint2D a;
            TPoint2D b;
            if (!IntersectionPointInRectangle({fixed, at}, pageRectangle(), a, b))
                return;
            // The crossing on the mouse's side of the fixed end.
            const auto ahead = [&](const TPoint2D& x) {
                // A positive dot product means the same direction from the fixed end as the mouse.
                // With the fixed end at (50,50), the mouse at (150,50) and a page 100 wide, the
                // crossing (0,50) gives -5000 and is rejected, while (100,50) gives 5000.
                return (x.x - fixed.x) * (at.x - fixed.x) + (x.y - fixed.y) * (at.y - fixed.y) > 0;
            };
            at = ahead(a) ? a : b;
        }
        // Keeps the segment from collapsing to a point, which would have no direction to stretch
        // along.
        if (qmGeo::Distance(at, fixed) <= 1)
            return;
        (h.MarkIndex == 1 ? h.MoveSegment.p1 : h.MoveSegment.p2) = at;
        h.EndPoint = at;
        break;
    }
    case hsMoveCaption:
        // A caption cannot leave its own cell: outside it the caption waits at its last position.
        if (!qmGeo::PointInPolygon(p, h.ImageView->GetLayout()->LayoutRegion))
            return;
        moveCaption(p);
        h.EndPoint = p;
        layoutChanged();
        showOverlay([this](QPainter& g) { drawCaptionDrag(g); });
        return;
    default:
        return;
    }
    layoutChanged();
    showOverlay([this](QPainter& g) {
        if (FHandleValue.State != hsMoveLine)
            drawGuide(g, FHandleValue.MoveSegment);
        drawSegment(g, FHandleValue.MoveSegment, true);
    });
}

void TqmSplitPageView::DoMouseUp(Qt::KeyboardModifiers, const TPoint2D&)
{
    THandleValue& h = FHandleValue;
    TqmSplitPageLayout* page = SplitPageLayout();
    switch (h.State) {
    case hsAddLine:
        setCursor(Qt::ArrowCursor);
        // A press released where it began drew no segment: nothing is
        // added, and the operation ends all the same.
        if (!h.HasMoveSegment) {
            h.State = hsNone;
            endOperation();
            emit FTabletPreview->OperatorComplete(TOperatorType::otAddSplitSegment);
            return;
        }
        // Nothing needs excluding, since the new segment is appended after its ends are settled.
        // It then sits last in the list, which gives its index below.
        page->SplitSegments.append(stuck(*page, h.MoveSegment, -1));
        h.SegmentIndex = int(page->SplitSegments.size()) - 1;
        CalculateLayout(page);
        h.State = hsSelectedLine;
        setMarks(page->SplitSegments.at(h.SegmentIndex));
        endOperation();
        emit FTabletPreview->OperatorComplete(TOperatorType::otAddSplitSegment);
        return;
    case hsMoveLine:
        // A press and release without movement also comes through here, with MoveSegment still
        // equal to the stored line; this is how a plain click selects a line.
        replaceSegment(h.SegmentIndex, h.MoveSegment);
        h.State = hsSelectedLine;
        setMarks(page->SplitSegments.at(h.SegmentIndex));
        break;
    case hsMoveLineEndPoint: {
        TSegment2D s = h.MoveSegment;
        // Only the dragged end snaps, to the nearest crossing along the new direction; if there is
        // none it stays where it was dropped until the layout pass.
        const auto snap = page->GetNearbyPointOnSplitSegment(s, h.MarkIndex, h.SegmentIndex);
        if (!isFar(snap.IntersPoint))
            (h.MarkIndex == 1 ? s.p1 : s.p2) = snap.IntersPoint;
        replaceSegment(h.SegmentIndex, s);
        h.State = hsSelectedLine;
        setMarks(page->SplitSegments.at(h.SegmentIndex));
        break;
    }
    case hsMoveCaption:
        h.State = hsSelectedCaption;
        break;
    // States without a drag, such as a selected cell or an armed add, ignore the release and keep
    // their state.
    default:
        return;
    }
    endOperation();
}

// ---- drawing

void TqmSplitPageView::drawSegment(QPainter& painter, const TSegment2D& s, bool selected)
{
    const TShowType mode = FTabletPreview->ShowType();
    if (selected) {
        const QColor color = QColor::fromRgba(mode == TShowType::stLock ? 0xFF5C7D8C : 0xFFFF6000);
        painter.setPen(QPen(color, mode == TShowType::stLock ? 1 : 2));
        painter.drawLine(s.p1.ToQPointF(), s.p2.ToQPointF());
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        // Squares of 8 by 8 at both ends and the middle. The middle one has no mark rectangle, so
        // pressing it hits the line and moves it as a whole.
        for (const TPoint2D& at : {s.p1, s.p2, qmGeo::SegmentMidPoint(s)})
            painter.drawRect(QRectF(at.x - 4, at.y - 4, 8, 8));
        return;
    }
    if (mode == TShowType::stDemo)
        painter.setPen(QPen(QColor::fromRgba(0xFFACACAC), 1));
    else
        painter.setPen(QPen(QColor::fromRgba(0xFF31C2FF), 2));
    painter.drawLine(s.p1.ToQPointF(), s.p2.ToQPointF());
}

void TqmSplitPageView::drawGuide(QPainter& painter, const TSegment2D& s)
{
    TPoint2D a;
    TPoint2D b;
    // The guide runs across the whole page along the segment's line, showing where its ends could
    // be stretched to.
    if (!IntersectionPointInRectangle(s, pageRectangle(), a, b))
        return;
    painter.setPen(QPen(QColor::fromRgba(0xFF8C8C8C), 1, Qt::DotLine));
    painter.drawLine(a.ToQPointF(), b.ToQPointF());
}

void TqmSplitPageView::Draw(QPainter& painter)
{
    const THandleValue& h = FHandleValue;
    painter.fillRect(QRectF(FBounds.Left, FBounds.Top, FBounds.Width(), FBounds.Height()),
                     Qt::white);
    for (const auto& view : FImageViews)
        view->Draw(painter);
    if ((h.State == hsSelectedImage || h.State == hsMoveCaption) && h.ImageView) {
        const QPolygonF cell = Polygon2DToPointFArray(h.ImageView->GetLayout()->LayoutRegion);
        // The clip set below must not reach the segments drawn later, hence the save and restore
        // pair.
        painter.save();
        QPainterPath clip;
        clip.addPolygon(cell);
        clip.closeSubpath();
        painter.setClipPath(clip);
        painter.fillPath(clip, QColor::fromRgba(0x2C000000));
        // Width 2 clipped to the cell: the outline lies inside it.
        painter.setPen(QPen(QColor::fromRgba(0xFFFFB864), 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(cell);
        painter.restore();
    }
    const QList<TSegment2D>& segments = SplitPageLayout()->SplitSegments;
    // Segments are painted after the cells and the highlight, so they stay visible on top.
    // SegmentIndex can outlive a selection, so each highlighted case checks the state too.
    for (int i = 0; i < segments.size(); ++i) {
        const TSegment2D& s = segments.at(i);
        if (i == h.SegmentIndex && h.State == hsSelectedLine) {
            drawSegment(painter, s, true);
        } else if (i == h.SegmentIndex &&
                   (h.State == hsMoveLine || h.State == hsMoveLineEndPoint)) {
            // During a drag this marks the stored place in grey, while the overlay shows the
            // moving shape.
            painter.setPen(QPen(QColor::fromRgba(0xFF8C8C8C), 1));
            painter.drawLine(s.p1.ToQPointF(), s.p2.ToQPointF());
        } else {
            drawSegment(painter, s, false);
        }
    }
}
