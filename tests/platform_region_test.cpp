// The region object: pixels by the nonzero winding rule at pixel centres
// against a winding number taken from cross products in integers, on
// chosen and random polygon sets; its rectangle and type; its life cycle.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "afx.h"

namespace {

using Polygons = std::vector<std::vector<POINT>>;

// Winding number of the polygons round the centre of pixel (x, y), in
// doubled coordinates so that the centre is integral. An edge through the
// centre counts for neither side.
int WindingAt(const Polygons& polygons, int x, int y) {
    // Doubling makes vertices even and centres odd, so no vertex or horizontal edge can lie at the
    // height of a centre. The comparisons with py below therefore never meet equality.
    const long long px = 2LL * x + 1;
    const long long py = 2LL * y + 1;
    int winding = 0;
    for (const auto& poly : polygons) {
        for (size_t k = 0; k < poly.size(); ++k) {
            const POINT& a = poly[k];
            // The modulo closes the polygon from its last point to its first. A single point
            // becomes an edge to itself, which crosses nothing.
            const POINT& b = poly[(k + 1) % poly.size()];
            const long long ax = 2LL * a.x, ay = 2LL * a.y, bx = 2LL * b.x, by = 2LL * b.y;
            // For an edge that spans the centre's height, the sign tells on which side it lies;
            // only edges to the right of the centre count, +1 downwards and -1 upwards. For the
            // rectangle (1,1)-(4,3) and pixel (1,1), the centre is (3,3): the right edge gives 0 -
            // (3-8)*4 = 20 and counts +1, the left edge gives 4 going upwards and counts nothing,
            // so the winding is 1.
            const long long cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
            if (ay <= py) {
                // A cross product of zero is not counted, so a centre on a left edge is inside and
                // one on a right edge is outside. In the triangle below, pixel (2,3) has its
                // centre on the slanted edge and is outside.
                if (by > py && cross > 0) ++winding;
            } else if (by <= py && cross < 0) {
                --winding;
            }
        }
    }
    return winding;
}

// Lays the polygons end to end in one array, with a parallel list of vertex counts as the only
// mark of where one stops and the next begins.
BOOL Create(CRgn& region, const Polygons& polygons) {
    std::vector<POINT> points;
    std::vector<int> counts;
    for (const auto& poly : polygons) {
        points.insert(points.end(), poly.begin(), poly.end());
        counts.push_back(static_cast<int>(poly.size()));
    }
    return region.CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), WINDING);
}

// The polygons in these tests have coordinates from -5 to 12, so the window leaves a margin on
// each side where a pixel wrongly set would be noticed.
constexpr int kLow = -6;
constexpr int kHigh = 16;

// Compares every pixel of the window, the rectangle and the type.
void ExpectMatches(const Polygons& polygons, const char* what) {
    CRgn region;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next polygon set.
    ASSERT_TRUE(Create(region, polygons)) << what;
    RECT expected{0, 0, 0, 0};
    long long pixels = 0;
    for (int y = kLow; y < kHigh; ++y) {
        for (int x = kLow; x < kHigh; ++x) {
            const bool in = WindingAt(polygons, x, y) != 0;
            ASSERT_EQ(region.PtInRegion(x, y) != 0, in) << what << " at " << x << ", " << y;
            if (!in) continue;
            // The first pixel replaces the zero rectangle. Without this, a shape starting at (1,1)
            // would keep left and top at 0. Right and bottom are exclusive, hence the + 1.
            if (pixels++ == 0) expected = RECT{x, y, x + 1, y + 1};
            expected.left = std::min<LONG>(expected.left, x);
            expected.right = std::max<LONG>(expected.right, x + 1);
            expected.top = std::min<LONG>(expected.top, y);
            expected.bottom = std::max<LONG>(expected.bottom, y + 1);
        }
    }
    // Starting from -1 shows that GetRgnBox writes the zero rectangle for an empty region, instead
    // of leaving the caller's values.
    RECT box{-1, -1, -1, -1};
    const int type = region.GetRgnBox(&box);
    EXPECT_EQ(CRect(box), CRect(expected)) << what;
    const long long area = static_cast<long long>(expected.right - expected.left) * (expected.bottom - expected.top);
    // A region is simple exactly when its pixels fill its bounding box. The overlapping squares
    // cover 25 + 25 - 4 = 46 of 64 pixels and are complex; the adjacent ones cover 8 of 8 and are
    // simple.
    EXPECT_EQ(type, pixels == 0 ? NULLREGION : pixels == area ? SIMPLEREGION : COMPLEXREGION) << what;
}

TEST(PlatformRegion, ChosenPolygons) {
    struct Case {
        const char* what;
        Polygons polygons;
    };
    // The pentagram is picked by its index 9 further down, so a row added before it must change
    // that index too.
    const Case cases[] = {
        {"rectangle", {{{1, 1}, {4, 1}, {4, 3}, {1, 3}}}},
        {"rectangle counter-clockwise", {{{1, 1}, {1, 3}, {4, 3}, {4, 1}}}},
        {"negative rectangle", {{{-5, -4}, {-2, -4}, {-2, 0}, {-5, 0}}}},
        {"overlapping rectangles", {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{3, 3}, {8, 3}, {8, 8}, {3, 8}}}},
        {"adjacent rectangles", {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 0}, {4, 0}, {4, 2}, {2, 2}}}},
        {"square with a hole", {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{3, 3}, {3, 6}, {6, 6}, {6, 3}}}},
        {"square inside a square", {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{3, 3}, {6, 3}, {6, 6}, {3, 6}}}},
        {"triangle with centres on its edge", {{{0, 0}, {6, 0}, {0, 6}}}},
        {"diamond", {{{4, 0}, {8, 4}, {4, 8}, {0, 4}}}},
        // The star's centre is wound round twice: inside by the nonzero rule.
        {"pentagram", {{{6, 0}, {10, 12}, {0, 4}, {12, 4}, {2, 12}}}},
        {"no area", {{{0, 0}, {1, 0}, {1, 0}, {0, 0}}}},
        {"one and two points", {{{3, 3}}, {{1, 1}, {5, 5}}}},
    };
    for (const Case& k : cases) ExpectMatches(k.polygons, k.what);
    CRgn star;
    Create(star, cases[9].polygons);
    EXPECT_TRUE(star.PtInRegion(6, 6));
}

TEST(PlatformRegion, RandomPolygons) {
    // The fixed seed makes each run draw the same polygons, so a failing trial can be repeated.
    std::mt19937 rng(2718);
    for (int trial = 0; trial < 150; ++trial) {
        Polygons polygons(1 + rng() % 3);
        for (auto& poly : polygons) {
            poly.resize(3 + rng() % 5);
            // The cast comes before the subtraction because the generator's values are unsigned: 2
            // - 3 would otherwise wrap round instead of giving -1. Coordinates run from -3 to 12,
            // and repeated points and crossing edges are welcome.
            for (POINT& p : poly) p = POINT{static_cast<LONG>(rng() % 16) - 3, static_cast<LONG>(rng() % 16) - 3};
        }
        ExpectMatches(polygons, "random");
    }
}

TEST(PlatformRegion, LifeCycle) {
    const POINT square[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const int four[] = {4};
    CRgn region;
    RECT box{7, 7, 7, 7};
    // An object without a region reports an error and leaves the caller's rectangle alone, unlike
    // an empty region, which yields a zero rectangle.
    EXPECT_EQ(region.GetRgnBox(&box), RGN_ERROR);
    EXPECT_EQ(CRect(box), CRect(7, 7, 7, 7));
    EXPECT_FALSE(region.PtInRegion(0, 0));
    EXPECT_FALSE(region.DeleteObject());

    EXPECT_FALSE(region.CreatePolyPolygonRgn(square, four, 1, 1));  // only the winding fill
    EXPECT_FALSE(region.CreatePolyPolygonRgn(nullptr, four, 1, WINDING));
    EXPECT_FALSE(region.CreatePolyPolygonRgn(square, nullptr, 1, WINDING));
    EXPECT_FALSE(region.CreatePolyPolygonRgn(square, four, 0, WINDING));
    const int negative[] = {-4};
    EXPECT_FALSE(region.CreatePolyPolygonRgn(square, negative, 1, WINDING));
    // None of the refused calls may leave a handle behind, or the valid creation next would be
    // refused as well.
    EXPECT_EQ(region.GetSafeHandle(), nullptr);

    ASSERT_TRUE(region.CreatePolyPolygonRgn(square, four, 1, WINDING));
    EXPECT_NE(region.GetSafeHandle(), nullptr);
    EXPECT_TRUE(region.PtInRegion(POINT{1, 1}));
    // A region held already stays.
    const POINT other[] = {{5, 5}, {7, 5}, {7, 7}, {5, 7}};
    EXPECT_FALSE(region.CreatePolyPolygonRgn(other, four, 1, WINDING));
    EXPECT_TRUE(region.PtInRegion(1, 1));
    EXPECT_FALSE(region.PtInRegion(5, 5));

    EXPECT_TRUE(region.DeleteObject());
    EXPECT_EQ(region.GetSafeHandle(), nullptr);
    EXPECT_FALSE(region.PtInRegion(1, 1));
    // Deleting the region frees the object for another one; creating never replaces a region that
    // is still held.
    ASSERT_TRUE(region.CreatePolyPolygonRgn(other, four, 1, WINDING));
    EXPECT_TRUE(region.PtInRegion(6, 6));
    // The destructor releases what the object holds.
}

}  // namespace
