/*
 * Turns the segments that split a page into polygon regions and gives each region one picture
 * cell. Calculate runs the whole chain: it cleans up the segments, cuts them and the page edges
 * into graph pieces wherever they meet, walks those pieces into closed regions, numbers the
 * regions in reading order and lays out the cells on them. The steps share the vertex, edge and
 * graph piece tables and point into one another's data, so their order matters. The remaining
 * queries look up segments under a point, or find where a segment's end should land, and read
 * SplitSegments directly.
 */
#include "qmSplitPageLayout.h"

#include <algorithm>
#include <functional>

using namespace qmGeo;

namespace {

// Stands for "no crossing". It is compared exactly with ==, so it has to be passed on unchanged,
// and a caller has to test for it before using a result as a position.
const TPoint2D kFarPoint{1e300, 1e300};

// Whether crossing x may take the place of end s of a segment whose other
// end is o: not on the far side of o.
bool qualifies(const TPoint2D& x, const TPoint2D& s, const TPoint2D& o)
{
    // With s at 0 and o at 10 on a line, x at 4 (shortening) and x at -5 (lengthening) both pass,
    // while x at 15 fails because o lies between x and s. Moving s there would flip the segment
    // over.
    return IsEqual(x, s) || !IsPointOnSegment({x, s}, o, Epsilon);
}

// Where two segments that cut each other meet. Collinear segments that touch
// have no single crossing: they meet where an end of one lies on the other.
void addCrossings(QList<TPoint2D>& crossings, const TSegment2D& a, const TSegment2D& b)
{
    const TPoint2D x = IntersectionPoint(a, b);
    if (!(x == kFarPoint)) {
        crossings.append(x);
        return;
    }
    // A shared end may be added twice here. intersectSplitSegment drops points that repeat, so no
    // check is needed.
    for (const TPoint2D& end : {b.p1, b.p2})
        if (IsPointOnSegment(a, end, Epsilon))
            crossings.append(end);
    for (const TPoint2D& end : {a.p1, a.p2})
        if (IsPointOnSegment(b, end, Epsilon))
            crossings.append(end);
}

} // namespace

TqmSplitPageLayout::TqmSplitPageLayout()
    : TqmPageLayout(TLayoutType::ltSplitPage)
{
}

// Scales the split segments along with the page. The factors multiply the coordinates themselves,
// so scaling is about the origin: with sx = 2, an end at x = 100 moves to 200. Cells and regions
// are not rebuilt here.
void TqmSplitPageLayout::ChangePageBounds(const TqmRect& bounds)
{
    double sx = 1;
    double sy = 1;
    if (!takeBounds(bounds, sx, sy))
        return;
    for (TSegment2D& s : SplitSegments)
        s = {{s.p1.x * sx, s.p1.y * sy}, {s.p2.x * sx, s.p2.y * sy}};
}

// The split segments come first, so an index below SplitSegments.size() means the same segment in
// both lists. The exclude indexes of the callers and the mid() call in GetSplitSegment rely on
// this order. Before the first Calculate the page edges are not stored yet and are made on the
// spot.
QList<TSegment2D> TqmSplitPageLayout::candidates() const
{
    QList<TSegment2D> all = SplitSegments;
    if (m_boundsSegments.isEmpty()) {
        const TRectangle r = RectToRectangle(Bounds);
        for (int i = 1; i <= 4; ++i)
            all.append(RectangleEdge(r, i));
    } else {
        all.append(m_boundsSegments);
    }
    return all;
}

void TqmSplitPageLayout::buildBoundsSegments()
{
    // Clockwise on the screen, from the top-left corner.
    const TRectangle r = RectToRectangle(Bounds);
    m_boundsSegments.clear();
    for (int i = 1; i <= 4; ++i)
        m_boundsSegments.append(RectangleEdge(r, i));
}

void TqmSplitPageLayout::Calculate()
{
    m_polygonRegions.clear();
    // Has to come before the corrections and the graph: loose ends may be stretched to a page
    // edge, and generateGraphData cuts these very edges.
    buildBoundsSegments();
    if (SplitSegments.isEmpty()) {
        m_vertexNode.clear();
        m_edgeNodeTables.clear();
        m_graphSegments.clear();
        // Without splits the page is a single region and no graph is needed; the old tables are
        // emptied so that none of them outlives its regions.
        auto page = std::make_unique<TPolygonRegion>();
        page->Points = RectangleCorners(RectToRectangle(Bounds));
        page->Postion = 0;
        m_polygonRegions.push_back(std::move(page));
    } else {
        // Overlaps go first, so that a segment about to be dropped is not used as a rest for a
        // loose end. The graph is built only once the ends have been stretched, since it takes its
        // vertices from the final segments.
        checkAndCorrectCoincidentLine();
        checkAndCorrectFlyLine();
        generateGraphData();
        calculateGraphRegion();
        calculateRegionPostion();
    }

    // One cell per region; a cell keeps its dish by position.
    const size_t regions = m_polygonRegions.size();
    // Surplus cells are dropped from the end and new ones are added there, so the cells that stay
    // keep their index and their content.
    if (ImageLayouts.size() > regions)
        ImageLayouts.resize(regions);
    while (ImageLayouts.size() < regions)
        ImageLayouts.push_back(std::make_unique<TqmImageLayout>());

    // Called once the number of cells matches the regions and before any of them is calculated, so
    // the layout below works on the bound data.
    if (OnBindingData)
        OnBindingData(ImageLayouts, nullptr);
    for (size_t i = 0; i < regions; ++i) {
        TqmImageLayout& image = *ImageLayouts[i];
        image.CaptionLayout->SetPageLayoutFont(*this);
        image.Postion = m_polygonRegions[i]->Postion;
        image.Calculate(m_polygonRegions[i]->Points);
    }
}

void TqmSplitPageLayout::checkAndCorrectCoincidentLine()
{
    // Of two collinear segments that overlap, the later goes; two that only
    // meet end to end both stay.
    QList<TSegment2D> noted;
    // Segments to drop are only noted in the loops and removed afterwards, because removing at
    // once would shift the indexes and invalidate the reference sj.
    for (int i = 0; i < SplitSegments.size(); ++i) {
        TSegment2D si = SplitSegments.at(i);
        for (int j = i + 1; j < SplitSegments.size(); ++j) {
            const TSegment2D& sj = SplitSegments.at(j);
            if (!Collinear(si.p1, si.p2, sj.p1) || !Collinear(si.p1, si.p2, sj.p2))
                continue;
            // Shortening both keeps a mere touch from counting as an overlap: 0 to 10 and 10 to 20
            // on one line no longer share the point 10, while 0 to 10 and 5 to 20 still overlap.
            si = ShortenSegment(si, 2e-8);
            const TSegment2D sjs = ShortenSegment(sj, 2e-8);
            if (IsPointCollinear(si.p1, si.p2, sjs.p1) || IsPointCollinear(si.p1, si.p2, sjs.p2) ||
                IsPointCollinear(sjs.p1, sjs.p2, si.p1) || IsPointCollinear(sjs.p1, sjs.p2, si.p2))
                noted.append(sj);
        }
    }
    for (const TSegment2D& s : noted)
        SplitSegments.removeOne(s);
}

// Finds segment ends that rest on no other split segment or page edge and has them stretched. A
// segment is skipped when testing its own ends, since they would always rest on it.
void TqmSplitPageLayout::checkAndCorrectFlyLine()
{
    const QList<TSegment2D> all = candidates();
    QList<TStickSegment> loose;
    for (int i = 0; i < SplitSegments.size(); ++i) {
        const TSegment2D& s = SplitSegments.at(i);
        bool rest1 = false;
        bool rest2 = false;
        for (int k = 0; k < all.size() && !(rest1 && rest2); ++k) {
            if (k == i)
                continue;
            rest1 = rest1 || IsPointOnSegment(all.at(k), s.p1, Epsilon);
            rest2 = rest2 || IsPointOnSegment(all.at(k), s.p2, Epsilon);
        }
        if (!rest1)
            loose.append({i, 1});
        if (!rest2)
            loose.append({i, 2});
    }
    StretchStickSegment(loose);
}

// Compares with the tolerance of IsEqual rather than exactly, so ends computed from different
// crossings become one vertex. Returns -1 if the point is no vertex.
int TqmSplitPageLayout::vertexIndex(const TPoint2D& p) const
{
    for (int i = 0; i < m_vertexNode.size(); ++i)
        if (IsEqual(m_vertexNode.at(i), p))
            return i;
    return -1;
}

int TqmSplitPageLayout::addVertexNode(const TPoint2D& p)
{
    const int found = vertexIndex(p);
    if (found >= 0)
        return found;
    m_vertexNode.append(p);
    return static_cast<int>(m_vertexNode.size()) - 1;
}

// Cuts a segment at its crossings and stores the pieces as graph segments. For a segment from 0 to
// 100 with crossings 60, 0 and 30, the far end is added and the points sorted to 0, 30, 60, 100;
// the 0 is dropped as it equals the start, leaving 0-30, 30-60 and 60-100.
void TqmSplitPageLayout::intersectSplitSegment(const TSegment2D& segment, QList<TPoint2D> points,
                                               TWalkPassSet walkSet)
{
    auto add = [&](const TPoint2D& a, const TPoint2D& b) {
        auto g = std::make_unique<TGraphSegment>();
        g->Segment = {a, b};
        g->CanWalkPassSet = walkSet;
        m_graphSegments.push_back(std::move(g));
    };
    // The ends are not registered as vertices here. A page edge has its corners in the table
    // already, and a split segment that meets nothing bounds no region, so the walk need not reach
    // it.
    if (points.isEmpty()) {
        add(segment.p1, segment.p2);
        return;
    }
    points.append(segment.p2);
    std::stable_sort(points.begin(), points.end(), [&](const TPoint2D& a, const TPoint2D& b) {
        return Distance(segment.p1, a) < Distance(segment.p1, b);
    });
    QList<TPoint2D> kept;
    TPoint2D previous = segment.p1;
    for (const TPoint2D& p : points) {
        // Drops repeated crossings, which would otherwise give pieces of no length and no
        // direction to turn from.
        if (Distance(previous, p) < Epsilon)
            continue;
        kept.append(p);
        previous = p;
    }
    addVertexNode(segment.p1);
    previous = segment.p1;
    for (const TPoint2D& p : kept) {
        add(previous, p);
        addVertexNode(p);
        previous = p;
    }
}

void TqmSplitPageLayout::generateGraphData()
{
    m_vertexNode.clear();
    m_graphSegments.clear();
    m_edgeNodeTables.clear();
    const TRectangle r = RectToRectangle(Bounds);
    // The corners go in first because an edge without crossings does not add its own ends.
    m_vertexNode = RectangleCorners(r);

    // The page edges are walked clockwise only, so the outside of the page is
    // never traced as a cell.
    for (const TSegment2D& bound : m_boundsSegments) {
        QList<TPoint2D> crossings;
        for (const TSegment2D& s : SplitSegments) {
            // Lengthening by the tolerance lets a segment that stops just short of the edge still
            // count as cutting it.
            const TSegment2D longer = LengthenSegment(s, Epsilon);
            if (SimpleIntersect(bound, longer))
                addCrossings(crossings, bound, longer);
        }
        intersectSplitSegment(bound, crossings, wpForward);
    }
    for (int i = 0; i < SplitSegments.size(); ++i) {
        QList<TPoint2D> crossings;
        const TSegment2D si = LengthenSegment(SplitSegments.at(i), Epsilon);
        for (int j = 0; j < SplitSegments.size(); ++j) {
            if (j == i)
                continue;
            const TSegment2D sj = LengthenSegment(SplitSegments.at(j), Epsilon);
            if (SimpleIntersect(si, sj))
                addCrossings(crossings, SplitSegments.at(i), SplitSegments.at(j));
        }
        // A split piece has a region on either side, so it may be walked once each way. One
        // vertical split gives 6 vertices and 7 pieces: 6 edge pieces walked one way and 1 split
        // piece walked both ways, 8 steps in all, which makes two regions of 4 sides.
        intersectSplitSegment(SplitSegments.at(i), crossings, wpForward | wpBackward);
    }

    // Filled only now because the entries hold vertex indexes, which have to be known for both
    // ends. The entries also point at the graph segments, so they are valid until m_graphSegments
    // is rebuilt.
    m_edgeNodeTables.resize(m_vertexNode.size());
    for (int k = 0; k < m_vertexNode.size(); ++k) {
        for (auto& g : m_graphSegments) {
            if (IsEqual(m_vertexNode.at(k), g->Segment.p1) && (g->CanWalkPassSet & wpForward))
                m_edgeNodeTables[k].push_back({vertexIndex(g->Segment.p2), g.get(), wpForward});
            else if (IsEqual(m_vertexNode.at(k), g->Segment.p2) && (g->CanWalkPassSet & wpBackward))
                m_edgeNodeTables[k].push_back({vertexIndex(g->Segment.p1), g.get(), wpBackward});
        }
    }
}

void TqmSplitPageLayout::calculateGraphRegion()
{
    // Every region is traced clockwise by always taking the sharpest
    // clockwise turn (y grows downwards, so a positive cross product turns
    // clockwise on the screen).
    m_polygonRegions.clear();
    // Marks one direction of a piece as used and ties piece and region to each other.
    // calculateRegionPostion finds neighbours through the regions listed on a shared piece.
    auto link = [](TPolygonRegion& region, TEdgeNode& edge) {
        edge.SetWalkedPass(true);
        region.GraphSegements.append(edge.GraphSegment);
        edge.GraphSegment->PolygonRegions.append(&region);
    };
    // A vertex starts at most one region, from its first unused outgoing edge. Used directions are
    // skipped everywhere, so no direction of a piece ends up in two regions and the walk has to
    // end.
    for (int k = 0; k < m_vertexNode.size(); ++k) {
        TEdgeNode* start = nullptr;
        for (TEdgeNode& e : m_edgeNodeTables[k])
            if (!e.IsWalkedPass() && e.VertexNodeIndex >= 0) {
                start = &e;
                break;
            }
        if (!start)
            continue;
        auto region = std::make_unique<TPolygonRegion>();
        link(*region, *start);
        region->Points = {m_vertexNode.at(k), m_vertexNode.at(start->VertexNodeIndex)};
        int p = k;
        int c = start->VertexNodeIndex;
        while (true) {
            TEdgeNode* best = nullptr;
            // Larger than any possible turn, so the first usable edge is taken.
            double bestTurn = 720;
            const TPoint2D& pp = m_vertexNode.at(p);
            const TPoint2D& cp = m_vertexNode.at(c);
            for (TEdgeNode& e : m_edgeNodeTables[c]) {
                if (e.IsWalkedPass() || e.VertexNodeIndex < 0)
                    continue;
                const TPoint2D& np = m_vertexNode.at(e.VertexNodeIndex);
                const double theta = VertexAngle(pp, cp, np);
                const double cross = (cp.x - pp.x) * (np.y - pp.y) - (np.x - pp.x) * (cp.y - pp.y);
                // The turn is the angle between the way back and the way on, measured clockwise.
                // Coming from (0,0) to (10,0), going on to (10,10) has cross 100 and gives 90,
                // straight on to (20,0) gives 180, up to (10,-10) gives 270, and back to (0,0)
                // gives 360, the last choice.
                const double turn = cross > 0 ? theta : 360 - theta;
                if (turn < bestTurn) {
                    bestTurn = turn;
                    best = &e;
                }
            }
            if (!best)
                break;
            link(*region, *best);
            const TPoint2D& next = m_vertexNode.at(best->VertexNodeIndex);
            region->Points.append(next);
            // The closing point has been appended by now, so a closed region lists its first point
            // again at the end.
            if (IsEqual(next, region->Points.first()))
                break;
            p = c;
            c = best->VertexNodeIndex;
        }
        // Moving the unique_ptr leaves the region at its address, so the pointers stored by link
        // stay valid.
        if (region->Points.size() > 2) {
            m_polygonRegions.push_back(std::move(region));
        } else {
            // This region is destroyed at the end of the pass, so its pieces must not keep
            // pointers to it.
            for (TGraphSegment* g : region->GraphSegements)
                g->PolygonRegions.removeAll(region.get());
        }
    }
}

// Numbers the regions from left to right, starting again at the left page edge for each row. In a
// 2 by 2 grid the top-left region becomes 0 and leads to the top-right one, 1; the bottom-left
// region is the next root, 2, and leads to the bottom-right one, 3.
void TqmSplitPageLayout::calculateRegionPostion()
{
    for (auto& r : m_polygonRegions) {
        r->CentroidPoint = Centroid(r->Points);
        r->MostTopPoint = r->Points.first();
        r->MostBottomPoint = r->Points.first();
        for (const TPoint2D& p : r->Points) {
            if (p.y < r->MostTopPoint.y)
                r->MostTopPoint = p;
            if (p.y > r->MostBottomPoint.y)
                r->MostBottomPoint = p;
        }
        r->NeighborRegions.clear();
        // A region that shares two pieces with this one is listed twice; the numbering passes over
        // the second entry because it has a position by then.
        for (TGraphSegment* g : r->GraphSegements)
            for (TPolygonRegion* other : g->PolygonRegions)
                if (other != r.get())
                    r->NeighborRegions.append(other);
    }
    // A loop of its own, since the filter needs the centroids of all regions. A neighbour stays if
    // its centroid is neither below this region's lowest point nor left of its centroid. For a
    // region with centroid (25, 25) and lowest y 50, a neighbour at (75, 25) stays and one at (25,
    // 75) goes.
    for (auto& r : m_polygonRegions) {
        QList<TPolygonRegion*> kept;
        for (TPolygonRegion* n : r->NeighborRegions)
            if (!(n->CentroidPoint.y > r->MostBottomPoint.y ||
                  n->CentroidPoint.x < r->CentroidPoint.x))
                kept.append(n);
        std::stable_sort(kept.begin(), kept.end(), [](TPolygonRegion* a, TPolygonRegion* b) {
            return a->MostTopPoint.y < b->MostTopPoint.y;
        });
        r->NeighborRegions = kept;
    }

    const TPoint2D leftTop{double(Bounds.Left), double(Bounds.Top)};
    const TPoint2D leftBottom{double(Bounds.Left), double(Bounds.Bottom)};
    QList<TPolygonRegion*> roots;
    for (auto& g : m_graphSegments) {
        // Only pieces with both ends on the left page edge make their region a root, the start of
        // a row.
        if (!RobustCollinear(leftTop, leftBottom, g->Segment.p1, Epsilon) ||
            !RobustCollinear(leftTop, leftBottom, g->Segment.p2, Epsilon))
            continue;
        for (TPolygonRegion* r : g->PolygonRegions) {
            r->RootLeftSegement = g.get();
            roots.append(r);
        }
    }
    auto rootKey = [](const TPolygonRegion* r) {
        // The lower end of the piece on the left edge, as y grows downwards; this orders the roots
        // from top to bottom.
        return std::max(r->RootLeftSegement->Segment.p1.y, r->RootLeftSegement->Segment.p2.y);
    };
    std::stable_sort(roots.begin(), roots.end(),
                     [&](TPolygonRegion* a, TPolygonRegion* b) { return rootKey(a) < rootKey(b); });

    int counter = 0;
    // Goes depth first: a neighbour's own neighbours are numbered before the next neighbour. A
    // negative Postion means not numbered yet, which also stops the recursion from going round in
    // circles.
    std::function<void(TPolygonRegion*)> visit = [&](TPolygonRegion* r) {
        for (TPolygonRegion* n : r->NeighborRegions)
            if (n->Postion < 0) {
                n->Postion = counter++;
                visit(n);
            }
    };
    for (TPolygonRegion* root : roots) {
        root->Postion = counter++;
        visit(root);
    }
    // Puts the regions in the order of their numbers, because Calculate pairs cell i with region
    // i.
    std::stable_sort(m_polygonRegions.begin(), m_polygonRegions.end(),
                     [](const auto& a, const auto& b) { return a->Postion < b->Postion; });
}

// Finds the segment under a point. Split segments are searched before the page edges, so where a
// split meets an edge the split is returned. The excluded segment is matched by its geometry, not
// its index, and segment is left untouched when the result is false.
bool TqmSplitPageLayout::GetSplitSegment(const TPoint2D& p, const TSegment2D* exclude,
                                         TSegment2D& segment) const
{
    auto search = [&](const QList<TSegment2D>& list) {
        for (const TSegment2D& s : list)
            if (!(exclude && Coincident(s, *exclude)) && IsPointOnSegment(s, p, Epsilon)) {
                segment = s;
                return true;
            }
        return false;
    };
    if (search(SplitSegments))
        return true;
    QList<TSegment2D> bounds = m_boundsSegments;
    if (bounds.isEmpty())
        bounds = candidates().mid(SplitSegments.size());
    return search(bounds);
}

// Finds where one end of a segment should land: the nearest place where the segment's endless line
// meets another segment. With the fixed end at (10,50) and the moving end at (60,50), verticals at
// x = 55 and x = 80 lie 5 and 20 away, so the end is pulled back to 55. If nothing qualifies, the
// returned point is kFarPoint.
TqmSplitPageLayout::TIntersSegment TqmSplitPageLayout::GetNearbyPointOnSplitSegment(
    const TSegment2D& stretchSegment, int stretchPointIndex, int excludeSegmentIndex) const
{
    const TPoint2D s = stretchPointIndex == 1 ? stretchSegment.p1 : stretchSegment.p2;
    const TPoint2D o = stretchPointIndex == 1 ? stretchSegment.p2 : stretchSegment.p1;
    TIntersSegment best{{{0, 0}, kFarPoint}, kFarPoint};
    double bestDistance = -1;
    const QList<TSegment2D> all = candidates();
    for (int k = 0; k < all.size(); ++k) {
        if (k == excludeSegmentIndex || !IntersectSegmentLine(all.at(k), stretchSegment))
            continue;
        const TPoint2D x = IntersectionPoint(all.at(k), stretchSegment);
        // A crossing at the fixed end would leave a segment of no length.
        if (IsEqual(x, o) || x == kFarPoint || !qualifies(x, s, o))
            continue;
        const double d = Distance(x, s);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = {all.at(k), x};
        }
    }
    return best;
}

TSegment2D TqmSplitPageLayout::GetNearbySegmentOnSplitSegment(const TSegment2D& newSegment,
                                                              int excludeSegmentIndex) const
{
    QList<TPoint2D> crossings;
    const QList<TSegment2D> all = candidates();
    for (int k = 0; k < all.size(); ++k) {
        if (k == excludeSegmentIndex || !IntersectSegmentLine(all.at(k), newSegment))
            continue;
        const TPoint2D x = IntersectionPoint(all.at(k), newSegment);
        if (!(x == kFarPoint))
            crossings.append(x);
    }
    auto nearest = [&](const TPoint2D& s, const TPoint2D& o) {
        TPoint2D best = kFarPoint;
        double bestDistance = -1;
        for (const TPoint2D& x : crossings) {
            if (!qualifies(x, s, o))
                continue;
            const double d = Distance(x, s);
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = x;
            }
        }
        return best;
    };
    const TPoint2D end1 = nearest(newSegment.p1, newSegment.p2);
    // Measured against the moved first end, not p1. With ends at x = 30 and 35 and verticals at 33
    // and 100, the first end moves to 33; the second then rejects 33 and goes to 100. Against p1
    // it would take 33 too and the segment would vanish. An end without a crossing comes back as
    // kFarPoint.
    const TPoint2D end2 = nearest(newSegment.p2, end1);
    return {end1, end2};
}

// Lists the segments with an end resting on the given one, in the form StretchStickSegment takes.
// A segment is listed once at most, with its first end preferred, and an index out of range gives
// an empty list.
QList<TqmSplitPageLayout::TStickSegment> TqmSplitPageLayout::GetStickSegment(int segmentIndex) const
{
    QList<TStickSegment> out;
    if (segmentIndex < 0 || segmentIndex >= SplitSegments.size())
        return out;
    const TSegment2D& on = SplitSegments.at(segmentIndex);
    for (int j = 0; j < SplitSegments.size(); ++j) {
        if (j == segmentIndex)
            continue;
        if (IsPointOnSegment(on, SplitSegments.at(j).p1, Epsilon))
            out.append({j, 1});
        else if (IsPointOnSegment(on, SplitSegments.at(j).p2, Epsilon))
            out.append({j, 2});
    }
    return out;
}

// Moves the listed ends one after another. The candidates are read afresh for each, so a later end
// can land on a segment that an earlier one has just stretched.
void TqmSplitPageLayout::StretchStickSegment(const QList<TStickSegment>& stickSegments)
{
    for (const TStickSegment& stick : stickSegments) {
        if (stick.SegmentIndex < 0 || stick.SegmentIndex >= SplitSegments.size())
            continue;
        TSegment2D& s = SplitSegments[stick.SegmentIndex];
        const TIntersSegment found =
            GetNearbyPointOnSplitSegment(s, stick.SegmentPointIndex, stick.SegmentIndex);
        // Nowhere to stick (a segment of no length): the end stays rather than
        // flying off the page.
        if (found.IntersPoint == kFarPoint)
            continue;
        (stick.SegmentPointIndex == 1 ? s.p1 : s.p2) = found.IntersPoint;
    }
}
