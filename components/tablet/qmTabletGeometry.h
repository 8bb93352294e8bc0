#pragma once
// The plane geometry of tablet menu pages: points, segments, rectangles and
// polygons in page dip (origin top-left, y downwards), with the tolerance
// every "equal", "on" and "collinear" of the page model uses.
#include <QList>
#include <QPointF>

struct TPoint2D {
    double x = 0;
    double y = 0;
    QPointF ToQPointF() const { return QPointF(x, y); }
    friend bool operator==(const TPoint2D&, const TPoint2D&) = default;
};

struct TSegment2D {
    TPoint2D p1;
    TPoint2D p2;
    friend bool operator==(const TSegment2D&, const TSegment2D&) = default;
};

// Corner p1 top-left, p2 bottom-right.
struct TRectangle {
    TPoint2D p1;
    TPoint2D p2;
    friend bool operator==(const TRectangle&, const TRectangle&) = default;
};

using TPolygon2D = QList<TPoint2D>;

namespace qmGeo {

constexpr double Epsilon = 1e-8;

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double v);

bool IsEqual(const TPoint2D& a, const TPoint2D& b, double epsilon = Epsilon);
bool Coincident(const TSegment2D& a, const TSegment2D& b);
double Distance(const TPoint2D& a, const TPoint2D& b);
// A + ratio x (B - A).
TPoint2D DivisionPoint(const TPoint2D& a, const TPoint2D& b, double ratio);
TPoint2D SegmentMidPoint(const TSegment2D& s);

// The area centroid (shoelace); (0, 0) for fewer than three points or no area.
TPoint2D Centroid(const TPolygon2D& polygon);
TRectangle RectangularHull(const TPolygon2D& points);
bool PointInPolygon(const TPoint2D& p, const TPolygon2D& polygon);

// The point that is not on the longest of the three pairs lies within epsilon
// of the line through that pair.
bool RobustCollinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c,
                     double epsilon = Epsilon);
// The cross product of (b - a) and (c - a) is within epsilon of zero.
bool Collinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c);
// P inside the bounding box of A-B widened by epsilon and robustly collinear.
bool IsPointCollinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& p);
// Point within the segment's bounding box widened by tolerance and within
// tolerance of its line.
bool IsPointOnSegment(const TSegment2D& segment, const TPoint2D& p, double tolerance = Epsilon);

// Whether the segment's two ends are not strictly on the same side of the
// infinite line through `line` (touching counts).
bool IntersectSegmentLine(const TSegment2D& segment, const TSegment2D& line);
// Each segment's ends are not strictly on the same side of the other's line.
bool SimpleIntersect(const TSegment2D& a, const TSegment2D& b);
// The crossing of the two supporting lines; (1e300, 1e300) for parallel lines.
TPoint2D IntersectionPoint(const TSegment2D& a, const TSegment2D& b);

// Each end moves amount / 2 towards the other (collapsing to the midpoint when
// shorter), or outwards.
TSegment2D ShortenSegment(const TSegment2D& s, double amount);
TSegment2D LengthenSegment(const TSegment2D& s, double amount);

// The unsigned angle at B between B->A and B->C, 0 to 180 degrees.
double VertexAngle(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c);

// The i-th edge (1 to 4) of a rectangle: top, right, bottom, left.
TSegment2D RectangleEdge(const TRectangle& r, int i);

} // namespace qmGeo
