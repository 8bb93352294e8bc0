#pragma once
// A split page: straight segments the user draws cut the page into polygon
// cells. After every change of segments the page is worked out again:
// overlapping segments go, loose ends stretch to the nearest line, the page
// edges and segments become a planar graph whose faces are the cells, and the
// cells are numbered in reading order (top-left first, then to the right and
// down). The segments are the page's only stored state besides the fonts and
// the cells' dishes.
#include "qmTabletLayout.h"

class TqmSplitPageLayout : public TqmPageLayout {
public:
    enum TWalkPass : unsigned { wpForward = 1, wpBackward = 2 };
    using TWalkPassSet = unsigned;

    struct TPolygonRegion;
    struct TGraphSegment {
        TSegment2D Segment;
        TWalkPassSet CanWalkPassSet = 0; // the directions not yet walked
        QList<TPolygonRegion*> PolygonRegions;
    };
    // One directed edge leaving a vertex.
    struct TEdgeNode {
        int VertexNodeIndex = -1; // -1 when that end is no vertex
        TGraphSegment* GraphSegment = nullptr;
        TWalkPass GraphSegmentPass = wpForward;
        bool IsWalkedPass() const { return !(GraphSegment->CanWalkPassSet & GraphSegmentPass); }
        void SetWalkedPass(bool walked)
        {
            if (walked)
                GraphSegment->CanWalkPassSet &= ~unsigned(GraphSegmentPass);
            else
                GraphSegment->CanWalkPassSet |= GraphSegmentPass;
        }
    };
    struct TPolygonRegion {
        TPolygon2D Points; // walking order; a closed boundary repeats its first point
        TPoint2D CentroidPoint;
        TPoint2D MostTopPoint;
        TPoint2D MostBottomPoint;
        TGraphSegment* RootLeftSegement = nullptr;
        QList<TGraphSegment*> GraphSegements;
        QList<TPolygonRegion*> NeighborRegions;
        int Postion = -1;
    };
    struct TStickSegment {
        int SegmentIndex = 0;
        int SegmentPointIndex = 1; // which end: 1 or 2
    };
    struct TIntersSegment {
        TSegment2D IntersSegment;
        TPoint2D IntersPoint;
    };

    TqmSplitPageLayout();

    // The user's segments in the order they were drawn.
    QList<TSegment2D> SplitSegments;
    const QList<TSegment2D>& BoundsSegments() const { return m_boundsSegments; }
    const QList<TPoint2D>& VertexNode() const { return m_vertexNode; }
    const std::vector<std::unique_ptr<TPolygonRegion>>& PolygonRegions() const
    {
        return m_polygonRegions;
    }

    void ChangePageBounds(const TqmRect& bounds) override;
    void Calculate() override;

    // The first segment (split segments, then page edges) that holds the point
    // and is not the excluded one.
    bool GetSplitSegment(const TPoint2D& p, const TSegment2D* exclude, TSegment2D& segment) const;
    // Where an end of a segment sticks when stretched along its own line: the
    // nearest crossing not beyond its other end; the point (1e300, 1e300)
    // when none. Indexes count the split segments, then the page edges.
    TIntersSegment GetNearbyPointOnSplitSegment(const TSegment2D& stretchSegment,
                                                int stretchPointIndex,
                                                int excludeSegmentIndex) const;
    // A new segment trimmed or stretched to the nearest lines at both ends.
    TSegment2D GetNearbySegmentOnSplitSegment(const TSegment2D& newSegment,
                                              int excludeSegmentIndex) const;
    // The ends of other split segments that rest on the segment.
    QList<TStickSegment> GetStickSegment(int segmentIndex) const;
    // Moves each listed end to where it sticks; an end with nowhere to stick
    // stays where it is.
    void StretchStickSegment(const QList<TStickSegment>& stickSegments);

private:
    QList<TSegment2D> candidates() const;
    void buildBoundsSegments();
    void checkAndCorrectCoincidentLine();
    void checkAndCorrectFlyLine();
    void generateGraphData();
    void intersectSplitSegment(const TSegment2D& segment, QList<TPoint2D> points,
                               TWalkPassSet walkSet);
    int addVertexNode(const TPoint2D& p);
    int vertexIndex(const TPoint2D& p) const;
    void calculateGraphRegion();
    void calculateRegionPostion();

    QList<TSegment2D> m_boundsSegments;
    QList<TPoint2D> m_vertexNode;
    std::vector<std::vector<TEdgeNode>> m_edgeNodeTables;
    std::vector<std::unique_ptr<TGraphSegment>> m_graphSegments;
    std::vector<std::unique_ptr<TPolygonRegion>> m_polygonRegions;
};
