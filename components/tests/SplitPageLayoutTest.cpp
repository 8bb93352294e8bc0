// Split pages: segments cut the page into cells numbered in reading order.
#include "qmSplitPageLayout.h"

#include <gtest/gtest.h>

namespace {

using Region = TqmSplitPageLayout::TPolygonRegion;

TRectangle Hull(const TPolygon2D& points)
{
    return qmGeo::RectangularHull(points);
}

void ExpectHull(const TPolygon2D& points, double x1, double y1, double x2, double y2)
{
    const TRectangle r = Hull(points);
    EXPECT_NEAR(r.p1.x, x1, 1e-6);
    EXPECT_NEAR(r.p1.y, y1, 1e-6);
    EXPECT_NEAR(r.p2.x, x2, 1e-6);
    EXPECT_NEAR(r.p2.y, y2, 1e-6);
}

std::unique_ptr<TqmSplitPageLayout> Page(int w, int h, QList<TSegment2D> segments)
{
    auto page = std::make_unique<TqmSplitPageLayout>();
    page->Bounds = {0, 0, w, h};
    page->SplitSegments = std::move(segments);
    page->Calculate();
    return page;
}

} // namespace

TEST(SplitPageLayout, WithoutSegmentsThePageIsOneCell)
{
    auto page = Page(1000, 600, {});
    ASSERT_EQ(page->PolygonRegions().size(), 1u);
    EXPECT_EQ(page->PolygonRegions()[0]->Postion, 0);
    ASSERT_EQ(page->ImageLayouts.size(), 1u);
    ExpectHull(page->ImageLayouts[0]->LayoutRegion, 0, 0, 1000, 600);
}

// Cells by reading order: (x1, y1, x2, y2) of each cell in position order.
TEST(SplitPageLayout, CellsAreNumberedInReadingOrder)
{
    struct Case {
        const char* name;
        QList<TSegment2D> segments;
        QList<QList<double>> cells;
    };
    const Case cases[] = {
        {"vertical", {{{400, 0}, {400, 600}}}, {{0, 0, 400, 600}, {400, 0, 1000, 600}}},
        {"horizontal", {{{0, 300}, {1000, 300}}}, {{0, 0, 1000, 300}, {0, 300, 1000, 600}}},
        {"cross",
         {{{500, 0}, {500, 600}}, {{0, 300}, {1000, 300}}},
         {{0, 0, 500, 300}, {500, 0, 1000, 300}, {0, 300, 500, 600}, {500, 300, 1000, 600}}},
        // A segment from the left edge that stops short: stretched to the
        // right edge before the graph is built.
        {"loose end", {{{0, 200}, {500, 200}}}, {{0, 0, 1000, 200}, {0, 200, 1000, 600}}},
        // Three segments meeting in one point give one vertex there.
        {"three meet",
         {{{0, 300}, {1000, 300}}, {{500, 0}, {500, 300}}, {{500, 300}, {500, 600}}},
         {{0, 0, 500, 300}, {500, 0, 1000, 300}, {0, 300, 500, 600}, {500, 300, 1000, 600}}},
        // Six cells: two columns of lines and a row line.
        {"six",
         {{{0, 300}, {1000, 300}}, {{333, 0}, {333, 600}}, {{666, 0}, {666, 600}}},
         {{0, 0, 333, 300},
          {333, 0, 666, 300},
          {666, 0, 1000, 300},
          {0, 300, 333, 600},
          {333, 300, 666, 600},
          {666, 300, 1000, 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = Page(1000, 600, c.segments);
        ASSERT_EQ(page->ImageLayouts.size(), size_t(c.cells.size()));
        for (int i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(page->PolygonRegions()[i]->Postion, i);
            EXPECT_EQ(page->ImageLayouts[i]->Postion, i);
            const QList<double>& r = c.cells[i];
            ExpectHull(page->ImageLayouts[i]->LayoutRegion, r[0], r[1], r[2], r[3]);
        }
    }
}

TEST(SplitPageLayout, LooseEndIsStretchedToTheEdge)
{
    auto page = Page(1000, 600, {{{0, 200}, {500, 200}}});
    ASSERT_EQ(page->SplitSegments.size(), 1);
    EXPECT_NEAR(page->SplitSegments[0].p2.x, 1000, 1e-9);
    EXPECT_NEAR(page->SplitSegments[0].p2.y, 200, 1e-9);

    // The three-way meeting point is one vertex.
    auto meet = Page(1000, 600,
                     {{{0, 300}, {1000, 300}}, {{500, 0}, {500, 300}}, {{500, 300}, {500, 600}}});
    int atMeet = 0;
    for (const TPoint2D& v : meet->VertexNode())
        atMeet += qmGeo::IsEqual(v, {500, 300});
    EXPECT_EQ(atMeet, 1);
}

TEST(SplitPageLayout, OverlappingCollinearSegmentsLoseTheLaterOne)
{
    auto overlap = Page(1000, 600, {{{0, 300}, {600, 300}}, {{400, 300}, {1000, 300}}});
    ASSERT_EQ(overlap->SplitSegments.size(), 1);
    EXPECT_EQ(overlap->ImageLayouts.size(), 2u);

    auto endToEnd = Page(1000, 600, {{{0, 300}, {500, 300}}, {{500, 300}, {1000, 300}}});
    EXPECT_EQ(endToEnd->SplitSegments.size(), 2);
    EXPECT_EQ(endToEnd->ImageLayouts.size(), 2u);
}

TEST(SplitPageLayout, CellsFollowTheRegionCountAndKeepTheirDishes)
{
    auto page = Page(1000, 600, {{{500, 0}, {500, 600}}, {{0, 300}, {1000, 300}}});
    ASSERT_EQ(page->ImageLayouts.size(), 4u);
    for (int i = 0; i < 4; ++i)
        page->ImageLayouts[i]->ID = QString::number(1001 + i);

    // Fewer regions: the surplus cells go from the end.
    page->SplitSegments.removeLast();
    page->Calculate();
    ASSERT_EQ(page->ImageLayouts.size(), 2u);
    EXPECT_EQ(page->ImageLayouts[0]->ID, "1001");
    EXPECT_EQ(page->ImageLayouts[1]->ID, "1002");

    // More regions: new unbound cells are appended.
    page->SplitSegments.append(TSegment2D{{0, 200}, {1000, 200}});
    page->Calculate();
    ASSERT_EQ(page->ImageLayouts.size(), 4u);
    EXPECT_EQ(page->ImageLayouts[1]->ID, "1002");
    EXPECT_TRUE(page->ImageLayouts[2]->ID.isEmpty());
    EXPECT_TRUE(page->ImageLayouts[3]->ID.isEmpty());
}

TEST(SplitPageLayout, DesignerQueriesOnSegments)
{
    auto page = Page(1000, 600, {{{0, 300}, {1000, 300}}, {{400, 300}, {400, 600}}});
    TSegment2D found;
    ASSERT_TRUE(page->GetSplitSegment({700, 300}, nullptr, found));
    EXPECT_EQ(found, (TSegment2D{{0, 300}, {1000, 300}}));
    const TSegment2D horizontal = page->SplitSegments[0];
    ASSERT_TRUE(page->GetSplitSegment({0, 300}, &horizontal, found));
    EXPECT_EQ(found, (TSegment2D{{0, 600}, {0, 0}})); // the left page edge
    EXPECT_FALSE(page->GetSplitSegment({700, 100}, nullptr, found));

    // The vertical segment rests on the horizontal one with its end 1.
    const auto sticks = page->GetStickSegment(0);
    ASSERT_EQ(sticks.size(), 1);
    EXPECT_EQ(sticks[0].SegmentIndex, 1);
    EXPECT_EQ(sticks[0].SegmentPointIndex, 1);

    // Moving the horizontal segment down: the resting end follows.
    page->SplitSegments[0] = {{0, 350}, {1000, 350}};
    page->StretchStickSegment(sticks);
    EXPECT_NEAR(page->SplitSegments[1].p1.y, 350, 1e-9);
    EXPECT_NEAR(page->SplitSegments[1].p1.x, 400, 1e-9);

    // A new segment is trimmed to the lines around it.
    const TSegment2D trimmed = page->GetNearbySegmentOnSplitSegment({{600, 100}, {600, 200}}, -1);
    EXPECT_NEAR(trimmed.p1.y, 0, 1e-9);
    EXPECT_NEAR(trimmed.p2.y, 350, 1e-9);

    // Scaling the page scales the segments.
    page->ChangePageBounds({0, 0, 500, 1200});
    EXPECT_NEAR(page->SplitSegments[0].p1.y, 700, 1e-9);
    EXPECT_NEAR(page->SplitSegments[0].p2.x, 500, 1e-9);
}
