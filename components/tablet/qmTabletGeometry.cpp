/*
 * Supplies the measuring, collinearity and crossing helpers that the layout code builds on. No
 * state is kept between calls: points and shapes come in by reference and results go back by
 * value. Tests built on side are exact, while IsEqual, the collinearity tests and IsPointOnSegment
 * work with a tolerance. DivisionPoint is the shared step for midpoints and for moving segment
 * ends, with ratios below 0 reaching beyond the first point.
 */
#include "qmTabletGeometry.h"

#include <algorithm>
#include <cmath>

namespace qmGeo {

// nearbyint follows the current floating-point rounding mode, which is half-to-even by default:
// 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// Each axis is compared on its own, so the tolerance area is a square and not a circle.
bool IsEqual(const TPoint2D& a, const TPoint2D& b, double epsilon)
{
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon;
}

bool Coincident(const TSegment2D& a, const TSegment2D& b)
{
    return (IsEqual(a.p1, b.p1) && IsEqual(a.p2, b.p2)) ||
           (IsEqual(a.p1, b.p2) && IsEqual(a.p2, b.p1));
}

double Distance(const TPoint2D& a, const TPoint2D& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

TPoint2D DivisionPoint(const TPoint2D& a, const TPoint2D& b, double ratio)
{
    return {a.x + ratio * (b.x - a.x), a.y + ratio * (b.y - a.y)};
}

TPoint2D SegmentMidPoint(const TSegment2D& s)
{
    return DivisionPoint(s.p1, s.p2, 0.5);
}

TPoint2D Centroid(const TPolygon2D& polygon)
{
    if (polygon.size() < 3)
        return {};
    double area = 0;
    double cx = 0;
    double cy = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const TPoint2D& p = polygon.at(i);
        const TPoint2D& q = polygon.at((i + 1) % polygon.size());
        // The signed cross products make the vertex order irrelevant: reversing it flips both the
        // sums and the area. For the square (0,0), (2,0), (2,2), (0,2) the area is 4 and cx is 24,
        // giving x = 24 / (6 * 4) = 1.
        const double cross = p.x * q.y - q.x * p.y;
        area += cross;
        cx += (p.x + q.x) * cross;
        cy += (p.y + q.y) * cross;
    }
    area /= 2;
    if (std::fabs(area) < Epsilon * Epsilon)
        return {};
    return {cx / (6 * area), cy / (6 * area)};
}

TRectangle RectangularHull(const TPolygon2D& points)
{
    if (points.isEmpty())
        return {};
    TRectangle r{points.first(), points.first()};
    for (const TPoint2D& p : points) {
        r.p1.x = std::min(r.p1.x, p.x);
        r.p1.y = std::min(r.p1.y, p.y);
        r.p2.x = std::max(r.p2.x, p.x);
        r.p2.y = std::max(r.p2.y, p.y);
    }
    return r;
}

bool PointInPolygon(const TPoint2D& p, const TPolygon2D& polygon)
{
    bool inside = false;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const TPoint2D& a = polygon.at(i);
        const TPoint2D& b = polygon.at(j);
        // Casts a ray to the right and flips on each edge it crosses. The half-open y ranges count
        // a vertex shared by two edges once, and they exclude horizontal edges, so the division
        // below never has a zero divisor.
        if (((a.y <= p.y && p.y < b.y) || (b.y <= p.y && p.y < a.y)) &&
            p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

namespace {

// Distance of p from the infinite line through a and b (from a when a = b).
double lineDistance(const TPoint2D& a, const TPoint2D& b, const TPoint2D& p)
{
    const double len = Distance(a, b);
    if (len == 0)
        return Distance(a, p);
    return std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
}

// Which side of the line a-b the point lies: -1, 0 or +1 (exact).
int side(const TPoint2D& a, const TPoint2D& b, const TPoint2D& p)
{
    const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return (c > 0) - (c < 0);
}

} // namespace

// Taking the longest pair as the base line keeps two nearly coincident points from defining the
// direction. If all three coincide, lineDistance falls back to a point distance of 0 and the
// result is true.
bool RobustCollinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c, double epsilon)
{
    const double ab = Distance(a, b);
    const double bc = Distance(b, c);
    const double ca = Distance(c, a);
    if (ab >= bc && ab >= ca)
        return lineDistance(a, b, c) <= epsilon;
    if (bc >= ab && bc >= ca)
        return lineDistance(b, c, a) <= epsilon;
    return lineDistance(c, a, b) <= epsilon;
}

bool Collinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c)
{
    return std::fabs((c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y)) <= Epsilon;
}

namespace {

// Collinearity alone would accept points beyond the ends of a segment. The widening matters for
// horizontal and vertical segments, whose box has no thickness in one direction.
bool inWidenedBox(const TPoint2D& a, const TPoint2D& b, const TPoint2D& p, double tolerance)
{
    return p.x >= std::min(a.x, b.x) - tolerance && p.x <= std::max(a.x, b.x) + tolerance &&
           p.y >= std::min(a.y, b.y) - tolerance && p.y <= std::max(a.y, b.y) + tolerance;
}

} // namespace

bool IsPointCollinear(const TPoint2D& a, const TPoint2D& b, const TPoint2D& p)
{
    return inWidenedBox(a, b, p, Epsilon) && RobustCollinear(a, b, p, Epsilon);
}

bool IsPointOnSegment(const TSegment2D& segment, const TPoint2D& p, double tolerance)
{
    return inWidenedBox(segment.p1, segment.p2, p, tolerance) &&
           RobustCollinear(segment.p1, segment.p2, p, tolerance);
}

bool IntersectSegmentLine(const TSegment2D& segment, const TSegment2D& line)
{
    const int s1 = side(line.p1, line.p2, segment.p1);
    const int s2 = side(line.p1, line.p2, segment.p2);
    return !(s1 != 0 && s1 == s2);
}

bool SimpleIntersect(const TSegment2D& a, const TSegment2D& b)
{
    return IntersectSegmentLine(a, b) && IntersectSegmentLine(b, a);
}

TPoint2D IntersectionPoint(const TSegment2D& a, const TSegment2D& b)
{
    const double dx1 = a.p2.x - a.p1.x;
    const double dy1 = a.p2.y - a.p1.y;
    const double dx2 = b.p2.x - b.p1.x;
    const double dy2 = b.p2.y - b.p1.y;
    const double det = dx1 * dy2 - dy1 * dx2;
    if (det == 0)
        return {1e300, 1e300};
    // t is the position along a, 0 at p1 and 1 at p2, and is not clamped. For (0,0)-(10,0) and
    // (4,-5)-(4,5), det is 100 and t is 40 / 100 = 0.4, giving (4,0).
    const double t = ((b.p1.x - a.p1.x) * dy2 - (b.p1.y - a.p1.y) * dx2) / det;
    return {a.p1.x + t * dx1, a.p1.y + t * dy1};
}

TSegment2D ShortenSegment(const TSegment2D& s, double amount)
{
    const double len = Distance(s.p1, s.p2);
    if (len <= amount) {
        const TPoint2D m = SegmentMidPoint(s);
        return {m, m};
    }
    // A length of 10 shortened by 4 gives r = 0.2, so the ends move to 2 and 8.
    const double r = (amount / 2) / len;
    return {DivisionPoint(s.p1, s.p2, r), DivisionPoint(s.p2, s.p1, r)};
}

TSegment2D LengthenSegment(const TSegment2D& s, double amount)
{
    const double len = Distance(s.p1, s.p2);
    if (len == 0)
        return s;
    const double r = (amount / 2) / len;
    return {DivisionPoint(s.p1, s.p2, -r), DivisionPoint(s.p2, s.p1, -r)};
}

double VertexAngle(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c)
{
    const double l1 = Distance(b, a);
    const double l2 = Distance(b, c);
    if (l1 == 0 || l2 == 0)
        return 0;
    const double cosine = ((a.x - b.x) * (c.x - b.x) + (a.y - b.y) * (c.y - b.y)) / (l1 * l2);
    // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN, so values near
    // the limits are snapped to 0 and 180 degrees.
    if (cosine >= 1 - Epsilon)
        return 0;
    if (cosine <= -1 + Epsilon)
        return 180;
    return std::acos(cosine) * 180.0 / M_PI;
}

TSegment2D RectangleEdge(const TRectangle& r, int i)
{
    switch (i) {
    case 1:
        return {{r.p1.x, r.p1.y}, {r.p2.x, r.p1.y}};
    case 2:
        return {{r.p2.x, r.p1.y}, {r.p2.x, r.p2.y}};
    case 3:
        return {{r.p2.x, r.p2.y}, {r.p1.x, r.p2.y}};
    // An index other than 1 to 3 gives the left edge. The four edges join end to end, clockwise on
    // screen.
    default:
        return {{r.p1.x, r.p2.y}, {r.p1.x, r.p1.y}};
    }
}

} // namespace qmGeo
