// CComp borders and boundary: the internal border list, connection counts,
// overlap and thinning against pixel-set references on random components;
// the boundary trace on small shapes and its properties on random ones; the
// caching; the faults mended on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "comp.h"

namespace {

using CompRun = CComp::tagCompRun;
using Pixels = std::set<std::pair<int, int>>;     // (row, column)
using Points = std::vector<std::pair<int, int>>;  // (x, y)

class Comp : public CComp {
public:
    Comp() = default;
    Comp(CompRun* runs, int n) : CComp(runs, n) {}
    using CComp::m_nBoundary;
    using CComp::m_nExtConnections;
    using CComp::m_nIntBorder;
    using CComp::m_nIntConnections;
    using CComp::m_pBoundary;
    using CComp::m_pIntBorder;
    using CComp::m_rcBounding;

    Points IntBorder() const {
        Points v;
        for (int i = 0; i < m_nIntBorder; ++i) v.emplace_back(m_pIntBorder[i].x, m_pIntBorder[i].y);
        return v;
    }
    Points Boundary() const {
        Points v;
        for (int i = 0; i < m_nBoundary; ++i) v.emplace_back(m_pBoundary[i].x, m_pBoundary[i].y);
        return v;
    }
    std::vector<std::tuple<int, int, int>> Runs() {
        std::vector<std::tuple<int, int, int>> v;
        for (int i = 0; i < GetMaxRun(); ++i) v.emplace_back(GetRun(i)->y, GetRun(i)->xl, GetRun(i)->xr);
        return v;
    }
};

// A component holding the pixels, added point by point.
void Fill(Comp& c, const Pixels& px) {
    for (const auto& [y, x] : px) c.AddPoint(x, y);
}

Pixels RandomPixels(std::mt19937& rng, int w, int h, int percent) {
    Pixels px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (static_cast<int>(rng() % 100) < percent) px.insert({y, x});
        }
    }
    return px;
}

bool Has(const Pixels& px, int x, int y) { return px.count({y, x}) != 0; }

int NeighboursIn(const Pixels& px, int x, int y) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && Has(px, x + dx, y + dy);
    }
    return n;
}

TEST(CompBorders, RandomComponentsMatchPixelSets) {
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 120; ++trial) {
        const int w = 3 + static_cast<int>(rng() % 10);
        const int h = 1 + static_cast<int>(rng() % 8);
        const Pixels a = RandomPixels(rng, w, h, 30 + static_cast<int>(rng() % 60));
        Pixels b = RandomPixels(rng, w, h, 20 + static_cast<int>(rng() % 40));
        if (trial % 5 == 0) b.clear();
        Comp ca;
        Comp cb;
        Fill(ca, a);
        Fill(cb, b);

        Points all;
        int external = 0;
        Pixels thinned;
        for (const auto& [y, x] : a) {
            all.emplace_back(x, y);
            external += 8 - NeighboursIn(a, x, y);
            if (NeighboursIn(a, x, y) == 8) thinned.insert({y, x});
        }
        int connections = 0;
        int shared = 0;
        for (const auto& [y, x] : a) {
            connections += NeighboursIn(b, x, y);
            shared += Has(b, x, y);
        }

        ASSERT_EQ(ca.GetMaxInternalBorder(), static_cast<int>(a.size()));
        EXPECT_EQ(ca.IntBorder(), all);
        EXPECT_EQ(ca.GetExternalConnections(), external);
        EXPECT_EQ(ca.GetInternalConnections(), 8 * static_cast<int>(a.size()) - external);
        EXPECT_EQ(ca.ComputeConnections(cb), connections) << trial;
        EXPECT_EQ(ca.ComputeConnections(&cb), connections);
        EXPECT_EQ(ca.ComputeOverlapping(cb), shared);
        EXPECT_EQ(cb.ComputeOverlapping(ca), shared);
        // The internal connections are the component's connections with itself.
        EXPECT_EQ(ca.ComputeConnections(ca), ca.GetInternalConnections());
        // Taken in single precision.
        const double d = ca.ComputeEuclidianDistance(cb);
        EXPECT_EQ(d, static_cast<double>(static_cast<float>(d)));

        // Thinning keeps the runs maximal, the form AddPoint builds.
        ca.Thin();
        Comp expected;
        Fill(expected, thinned);
        EXPECT_EQ(ca.Runs(), expected.Runs()) << trial;
    }
}

// Without axis steps every edge is straight or diagonal and runs over pixels
// of the component; with them every edge is horizontal or vertical. Both
// start at the first pixel of the first run.
TEST(CompBoundary, RandomComponentsGiveClosedOutlines) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 200; ++trial) {
        const Pixels px = RandomPixels(rng, 2 + static_cast<int>(rng() % 8), 1 + static_cast<int>(rng() % 7), 60);
        if (px.empty()) continue;
        for (const int axis : {0, 1}) {
            Comp c;
            Fill(c, px);
            c.GetBoundary(axis);
            const Points poly = c.Boundary();
            ASSERT_FALSE(poly.empty());
            EXPECT_EQ(poly[0], std::make_pair(px.begin()->second, px.begin()->first));
            EXPECT_EQ(c.GetMaxBoundary(), static_cast<int>(poly.size()));
            for (size_t i = 0; i < poly.size(); ++i) {
                const auto [x0, y0] = poly[i];
                const auto [x1, y1] = poly[(i + 1) % poly.size()];
                const int dx = x1 - x0;
                const int dy = y1 - y0;
                if (axis) {
                    ASSERT_TRUE(dx == 0 || dy == 0) << trial;
                    continue;
                }
                ASSERT_TRUE(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) << trial;
                const int n = std::max(std::abs(dx), std::abs(dy));
                for (int k = 0; k <= n; ++k) {
                    const int x = n ? x0 + dx / n * k : x0;
                    const int y = n ? y0 + dy / n * k : y0;
                    ASSERT_TRUE(Has(px, x, y)) << trial;
                }
            }
        }
    }
}

Pixels Square(int left, int top, int size) {
    Pixels px;
    for (int y = top; y < top + size; ++y) {
        for (int x = left; x < left + size; ++x) px.insert({y, x});
    }
    return px;
}

Pixels Diamond() {
    Pixels px;
    for (int y = 0; y <= 6; ++y) {
        for (int x = 0; x <= 6; ++x) {
            if (std::abs(x - 3) + std::abs(y - 3) <= 3) px.insert({y, x});
        }
    }
    return px;
}

TEST(CompBoundary, KnownShapes) {
    struct Case {
        Pixels px;
        Points plain;
        Points axis;  // empty: only checked for axis-aligned edges and its count
        size_t axisCount;
    };
    const Case cases[] = {
        {Square(3, 2, 3), {{3, 2}, {5, 2}, {5, 4}, {3, 4}}, {{3, 2}, {5, 2}, {5, 4}, {3, 4}}, 4},
        {{{7, 4}}, {{4, 7}}, {{4, 7}}, 1},
        {{{0, 0}, {1, 1}, {2, 2}},
         {{0, 0}, {0, 0}, {2, 2}},
         {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 0}},
         9},
        {Diamond(), {{3, 0}, {3, 0}, {6, 3}, {3, 6}, {0, 3}}, {}, 25},
        {{{0, 0}, {5, 5}}, {{0, 0}}, {{0, 0}}, 1},
    };
    for (const Case& k : cases) {
        Comp plain;
        Fill(plain, k.px);
        plain.GetBoundary(0);
        EXPECT_EQ(plain.Boundary(), k.plain);
        Comp axis;
        Fill(axis, k.px);
        EXPECT_EQ(axis.GetMaxBoundary(), static_cast<int>(k.axisCount));
        if (!k.axis.empty()) {
            EXPECT_EQ(axis.Boundary(), k.axis);
        }
    }
}

TEST(CompBoundary, CachedUntilTheRunsChange) {
    Comp c;
    Fill(c, {{0, 0}, {1, 1}, {2, 2}});
    POINT* first = c.GetBoundary(0);
    EXPECT_EQ(c.GetBoundary(1), first);
    EXPECT_EQ(c.m_nBoundary, 3);
    c.AddRun(3, 3, 3, 1);
    EXPECT_EQ(c.m_pBoundary, nullptr);
    c.GetBoundary(0);
    EXPECT_EQ(c.Boundary(), (Points{{0, 0}, {0, 0}, {3, 3}}));

    Comp empty;
    EXPECT_EQ(empty.GetBoundary(1), nullptr);
    EXPECT_EQ(empty.GetMaxBoundary(), 0);
}

TEST(CompBorders, KnownCounts) {
    Comp square;
    Fill(square, Square(3, 2, 3));
    EXPECT_EQ(square.GetMaxInternalBorder(), 9);
    EXPECT_EQ(square.GetExternalConnections(), 32);
    EXPECT_EQ(square.GetInternalConnections(), 40);
    EXPECT_EQ(square.ComputeConnections(square), 40);

    Comp pixel;
    pixel.AddPoint(4, 4);
    EXPECT_EQ(pixel.GetExternalConnections(), 8);
    EXPECT_EQ(pixel.GetInternalConnections(), 0);

    struct Pair {
        Pixels a, b;
        int connections, overlap;
    };
    const Pair pairs[] = {
        {{{0, 0}}, {{0, 1}}, 1, 0},
        {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, 4, 0},
        {Square(0, 0, 4), Square(4, 0, 4), 3 * 4 - 2, 0},
        {{{0, 0}, {0, 1}, {0, 2}}, {{0, 1}}, 2, 1},
        {{{0, 0}}, {{2, 0}}, 0, 0},
    };
    for (const Pair& p : pairs) {
        Comp a;
        Comp b;
        Fill(a, p.a);
        Fill(b, p.b);
        EXPECT_EQ(a.ComputeConnections(b), p.connections);
        EXPECT_EQ(b.ComputeConnections(a), p.connections);
        EXPECT_EQ(a.ComputeOverlapping(b), p.overlap);
        // Both internal border lists stay built.
        EXPECT_NE(a.m_nIntBorder, COMP_UNDEFINED);
        EXPECT_NE(b.m_nIntBorder, COMP_UNDEFINED);
    }

    Comp r1;
    Comp r2;
    r1.AddRun(0, 0, 9, 0);
    r2.AddRun(0, 5, 14, 0);
    EXPECT_EQ(r1.ComputeOverlapping(r2), 5);
    r2.AddRun(1, 0, 9, 0);
    r2.RemoveRun(0, 0);
    EXPECT_EQ(r1.ComputeOverlapping(r2), 0);

    Comp p1;
    Comp p2;
    p1.AddPoint(1, 0);
    p2.AddPoint(4, 4);
    EXPECT_EQ(p1.ComputeEuclidianDistance(p2), 5.0);
}

TEST(CompThin, ErosionAndState) {
    struct Case {
        Pixels px;
        std::vector<std::tuple<int, int, int>> expected;
    };
    Pixels line;
    for (int x = 0; x < 12; ++x) line.insert({3, x});
    const Case cases[] = {
        {Square(3, 2, 3), {{3, 4, 4}}},
        {{{5, 5}}, {}},
        {Square(0, 0, 5), {{1, 1, 3}, {2, 1, 3}, {3, 1, 3}}},
        {line, {}},
    };
    for (const Case& k : cases) {
        Comp c;
        Fill(c, k.px);
        c.GetMaxInternalBorder();
        c.Select(1);
        c.Thin();
        EXPECT_EQ(c.Runs(), k.expected);
        EXPECT_EQ(c.GetType(), 1);
        EXPECT_EQ(c.m_nIntBorder, COMP_UNDEFINED);
        EXPECT_EQ(c.m_rcBounding, CRect(0, 0, 0, 0));
    }
    // Only the two end pixels go from a run the rows around it cover.
    Comp c;
    c.AddRun(0, 0, 9, 0);
    c.AddRun(1, 0, 9, 0);
    c.AddRun(2, 0, 9, 0);
    c.Thin();
    EXPECT_EQ(c.Runs(), (std::vector<std::tuple<int, int, int>>{{1, 1, 8}}));
}

// --- Faults mended on purpose ---

// Runs taken over unsorted can put the start pixel inside the component, off
// the outline the trace then follows for ever; it stops after 8 steps a pixel.
TEST(CompMended, BoundaryTraceFromInsideEnds) {
    // .##
    // ###   the trace starts at the centre of the second row, off the
    // .##   outline, and never comes back to it.
    // .#.
    // .#.
    CompRun runs[] = {{1, 1, 2}, {0, 1, 2}, {1, 0, 0}, {2, 1, 2}, {3, 1, 1}, {4, 1, 1}};
    for (const int axis : {0, 1}) {
        Comp c(runs, 6);
        ASSERT_NE(c.GetBoundary(axis), nullptr);
        const Points poly = c.Boundary();
        EXPECT_EQ(poly[0], std::make_pair(1, 1));
        EXPECT_LE(poly.size(), 4u * 8 * 9);
        for (const auto& [x, y] : poly) {
            EXPECT_TRUE(x >= 0 && x <= 2 && y >= 0 && y <= 4);
        }
    }
}

// A stale cached rectangle (as an archive may bring) must not place pixels
// outside the tracing grid: the grid spans the runs themselves.
TEST(CompMended, BoundaryIgnoresStaleRectangle) {
    Comp c;
    Fill(c, Square(3, 2, 3));
    c.m_rcBounding = CRect(4, 3, 4, 3);
    c.GetBoundary(0);
    EXPECT_EQ(c.Boundary(), (Points{{3, 2}, {5, 2}, {5, 4}, {3, 4}}));
    EXPECT_EQ(c.GetBoundingRect(), CRect(4, 3, 4, 3));  // the cache is not the trace's business

    CompRun hollow[] = {{0, 5, 3}};
    Comp h(hollow, 1);
    EXPECT_EQ(h.GetBoundary(1), nullptr);
    EXPECT_EQ(h.GetMaxBoundary(), 0);
}

// Components anywhere in the int range, however far apart their pixels:
// the trace, the borders and thinning give the shifted answers of the same
// shape near the origin, and no grid spans the space between the pixels.
TEST(CompMended, ShapesAnywhereInTheIntRange) {
    const Pixels shapes[] = {Square(0, 0, 3), {{0, 0}, {1, 1}, {2, 2}}, Diamond(), {{0, 0}, {0, 2}, {1, 1}}};
    const std::pair<int, int> offsets[] = {{INT_MAX - 6, INT_MAX - 6}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX - 6}};
    for (const Pixels& shape : shapes) {
        for (const auto& [dx, dy] : offsets) {
            Pixels shifted;
            for (const auto& [y, x] : shape) shifted.insert({y + dy, x + dx});
            for (const int axis : {0, 1}) {
                Comp near, far;
                Fill(near, shape);
                Fill(far, shifted);
                near.GetBoundary(axis);
                far.GetBoundary(axis);
                Points expected = near.Boundary();
                for (auto& [x, y] : expected) x += dx, y += dy;
                EXPECT_EQ(far.Boundary(), expected) << dx << "," << dy;
            }
            Comp near, far;
            Fill(near, shape);
            Fill(far, shifted);
            EXPECT_EQ(far.GetMaxInternalBorder(), near.GetMaxInternalBorder());
            EXPECT_EQ(far.GetExternalConnections(), near.GetExternalConnections());
            EXPECT_EQ(far.ComputeConnections(far), near.ComputeConnections(near));
            near.Thin();
            far.Thin();
            EXPECT_EQ(far.GetSize(), near.GetSize());
        }
    }
    const Pixels apart[] = {{{0, 0}, {INT_MAX, INT_MAX}}, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}};
    for (const Pixels& px : apart) {
        Comp c;
        Fill(c, px);
        c.GetBoundary(1);
        EXPECT_EQ(c.Boundary(), (Points{{px.begin()->second, px.begin()->first}}));
        EXPECT_EQ(c.GetExternalConnections(), 16);
    }
}

}  // namespace
