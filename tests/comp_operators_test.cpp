// CComp operators: the set operators and Merge against pixel sets on random
// components, with their effect on the cached attributes; assignment; the
// drawing region against the scaled pixel set; the HLS colour; the traces;
// the faults mended on purpose.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "comp.h"
#include "image.h"

namespace {

using CompRun = CComp::tagCompRun;
using Pixels = std::set<std::pair<int, int>>;  // (row, column)
using RunList = std::vector<std::tuple<int, int, int>>;

// Colours from a formula, or one colour everywhere, over 1000 x 1000 pixels.
class ColourImage : public CImage {
public:
    // The default 0xFF000000 is a marker, not a colour: RGB() leaves the top byte zero, so no
    // colour built with it can be mistaken for the request to use the formula. A new caller must
    // pass colours without a top byte.
    explicit ColourImage(DWORD uniform = 0xFF000000) : colour(uniform) {
        m_nWidth = 1000;
        m_nHeight = 1000;
    }
    // The BYTE casts keep the low eight bits, so coordinates that are large or negative still give
    // a defined colour. Pixel (2, 1) gives red 2 * 37 + 1 = 75, green 53 + 11 = 64 and blue 2 + 5
    // = 7. Neighbouring pixels differ, which lets an average taken over the wrong pixels show up.
    DWORD At(int x, int y) const {
        return colour != 0xFF000000 ? colour : RGB(BYTE(x * 37 + y), BYTE(y * 53 + 11), BYTE(x * y + 5));
    }
    BYTE GetRed(int x, int y) override { return GetRValue(At(x, y)); }
    BYTE GetGreen(int x, int y) override { return GetGValue(At(x, y)); }
    BYTE GetBlue(int x, int y) override { return GetBValue(At(x, y)); }
    DWORD colour;
};

// Opens the protected fields of CComp to the tests, so that they can look at a cached value
// without calling the getter that would fill it. It adds helpers but no data of its own.
class Comp : public CComp {
public:
    Comp() = default;
    explicit Comp(CComp& src) : CComp(src) {}
    using CComp::m_dwColor;
    using CComp::m_nBoundary;
    using CComp::m_nExtBorder;
    using CComp::m_nExtConnections;
    using CComp::m_nIntBorder;
    using CComp::m_nIntConnections;
    using CComp::m_nSize;
    using CComp::m_pBoundary;
    using CComp::m_pImage;
    using CComp::m_pIntBorder;
    using CComp::m_pVexed;
    using CComp::m_rcBounding;
    using CComp::m_wType;

    // Takes a plain CComp because the binary operators return one and the vexed areas are held as
    // such. Each tuple is (row, left, right), in the order the component stores its runs, so a
    // comparison also checks that order.
    static RunList RunsOf(CComp& c) {
        RunList v;
        for (int i = 0; i < c.GetMaxRun(); ++i) v.emplace_back(c.GetRun(i)->y, c.GetRun(i)->xl, c.GetRun(i)->xr);
        return v;
    }
    RunList Runs() { return RunsOf(*this); }
    // The fields of a plain component, seen through a copy of it (which
    // copies all but the boundary).
    static Comp Open(CComp& c) { return Comp(c); }
    // Reads the fields directly, since asking through the getters would compute the values again
    // and hide a missing reset. Type, image and vexed area are left out because they may outlive a
    // change of the pixels; the tests check them separately.
    bool Undefined() const {
        return m_nSize == COMP_UNDEFINED && m_dwColor == COMP_UNDEFINED_COLOR && m_rcBounding.IsRectNull() &&
               m_nExtBorder == COMP_UNDEFINED && m_nIntBorder == COMP_UNDEFINED &&
               m_nExtConnections == COMP_UNDEFINED && m_nIntConnections == COMP_UNDEFINED && !m_pBoundary;
    }
};

// The set is ordered by row, then column, so the points arrive row by row from left to right. The
// pair holds the row first while AddPoint takes the column first, hence the swap.
void Fill(CComp& c, const Pixels& px) {
    for (const auto& [y, x] : px) c.AddPoint(x, y);
}

// The maximal runs of a pixel set, as AddPoint builds them.
RunList RunsOf(const Pixels& px) {
    // The expectation goes through AddPoint as well, so both sides of a comparison are in the same
    // form: pixels 0, 1 and 3 of row 0 become the runs 0-1 and 3-3. An operator that leaves two
    // touching runs unjoined fails, even though its pixels are right.
    Comp c;
    Fill(c, px);
    return c.Runs();
}

// Sizes are 2 to 13 columns by 1 to 6 rows, with the left edge from -2 to 2, so negative columns
// occur. The result may be empty, which callers must allow for. One number is drawn for each pixel
// whatever the percentage, and the generator is shared: an extra draw here changes all later
// trials of a test.
Pixels RandomPixels(std::mt19937& rng, int percent) {
    Pixels px;
    const int w = 2 + static_cast<int>(rng() % 12);
    const int h = 1 + static_cast<int>(rng() % 6);
    const int x0 = static_cast<int>(rng() % 5) - 2;
    for (int y = 0; y < h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (static_cast<int>(rng() % 100) < percent) px.insert({y, x});
        }
    }
    return px;
}

Pixels Union(const Pixels& a, const Pixels& b) {
    Pixels u = a;
    u.insert(b.begin(), b.end());
    return u;
}
Pixels Minus(const Pixels& a, const Pixels& b) {
    Pixels d;
    for (const auto& p : a) {
        if (!b.count(p)) d.insert(p);
    }
    return d;
}
// Removing from a what is not in b leaves the shared pixels: for {1, 2, 3} and {2, 3, 4} the inner
// difference is {1}, and the outer one gives {2, 3}.
Pixels Meet(const Pixels& a, const Pixels& b) { return Minus(a, Minus(a, b)); }

enum Op { kAdd, kOr, kSub, kAnd };

// The reference answer for both Binary and Compound. kAdd and kOr share a case because the two
// operators are held to the same union.
Pixels Expected(Op op, const Pixels& a, const Pixels& b) {
    switch (op) {
        case kAdd:
        case kOr:
            return Union(a, b);
        case kSub:
            return Minus(a, b);
        case kAnd:
            return Meet(a, b);
    }
    return {};
}

// Returns a new component and must leave both operands as they were; the random test compares
// their runs afterwards.
CComp Binary(Op op, CComp& a, CComp& b) {
    switch (op) {
        case kAdd:
            return a + b;
        case kOr:
            return a | b;
        case kSub:
            return a - b;
        case kAnd:
            return a & b;
    }
    return CComp();
}

// Changes a in place. Both references may name the same component, as WithItself does.
void Compound(Op op, CComp& a, CComp& b) {
    switch (op) {
        case kAdd:
            a += b;
            break;
        case kOr:
            a |= b;
            break;
        case kSub:
            a -= b;
            break;
        case kAnd:
            a &= b;
            break;
    }
}

TEST(CompSetOperators, RandomComponentsMatchPixelSets) {
    std::mt19937 rng(31337);
    ColourImage image;
    for (int trial = 0; trial < 300; ++trial) {
        const Pixels a = RandomPixels(rng, 20 + static_cast<int>(rng() % 70));
        Pixels b = RandomPixels(rng, 10 + static_cast<int>(rng() % 70));
        // Subsets and disjoint sets are forced because random sets seldom give them, and they
        // reach the branches where nothing changes or nothing remains. When both conditions hold,
        // as in trials 0 and 77, b is first cut down to a part of a and then loses that part, so
        // it ends up empty.
        if (trial % 7 == 0) b = Meet(b, a);    // a subset
        if (trial % 11 == 0) b = Minus(b, a);  // disjoint
        for (const Op op : {kAdd, kOr, kSub, kAnd}) {
            Comp ca;
            Comp cb;
            Fill(ca, a);
            Fill(cb, b);
            // The cached attributes are filled before the operation; otherwise the later check
            // that they were dropped would pass without proving anything. The image has to be set
            // before the colour is asked for.
            ca.SetImageReference(&image);
            ca.GetVexed()->AddPoint(40, 40);
            ca.GetSize();
            ca.GetColorRGB();
            ca.GetMaxExternalBorder();
            ca.Select(1);
            const RunList runsA = ca.Runs();
            const RunList runsB = cb.Runs();
            const Pixels expected = Expected(op, a, b);

            // The result needs a name because RunsOf takes a non-const reference, which cannot
            // bind to a temporary.
            CComp result = Binary(op, ca, cb);
            ASSERT_EQ(Comp::RunsOf(result), RunsOf(expected)) << trial << " op " << op;
            EXPECT_EQ(ca.Runs(), runsA);
            EXPECT_EQ(cb.Runs(), runsB);
            // The type is still 9 after the binary operator, so the operand's state is untouched
            // as well as its runs. A compound operator that changes pixels brings it down to 1,
            // the value given to Select.
            EXPECT_EQ(ca.m_wType, 9);

            // Saved before the compound operator runs, for the branch where the pixels stay the
            // same.
            const int size = ca.m_nSize;
            const DWORD colour = ca.m_dwColor;
            Compound(op, ca, cb);
            ASSERT_EQ(ca.Runs(), RunsOf(expected)) << trial << " op " << op;
            EXPECT_EQ(cb.Runs(), runsB);
            // Reached, for example, by adding a subset or subtracting a disjoint set. The operator
            // has to notice that no pixel changed and keep the cached values, not just compute
            // equal ones later.
            if (expected == a) {
                // Nothing changed, not even the cache.
                EXPECT_EQ(ca.m_wType, 9);
                EXPECT_EQ(ca.m_nSize, size);
                EXPECT_EQ(ca.m_dwColor, colour);
                EXPECT_NE(ca.m_pVexed, nullptr);
                continue;
            }
            EXPECT_TRUE(ca.Undefined());
            EXPECT_EQ(ca.m_wType, 1);
            // Emptied by the removal of its last run: no image, no vexed area.
            const bool emptied = expected.empty();
            // Since the unchanged case has already left the loop, an empty result here means that
            // a had pixels and lost them all, by subtracting a superset or meeting a disjoint set.
            EXPECT_EQ(ca.m_pImage, emptied ? nullptr : &image);
            EXPECT_EQ(ca.m_pVexed == nullptr, emptied);
            if (emptied) continue;
            // Asked again, the attributes describe the new pixels.
            Comp fresh;
            // Built from the expected pixels with nothing cached beforehand, so a stale colour or
            // border in ca shows as a difference.
            Fill(fresh, expected);
            fresh.SetImageReference(&image);
            EXPECT_EQ(ca.GetColorRGB(), fresh.GetColorRGB());
            EXPECT_EQ(ca.GetMaxExternalBorder(), fresh.GetMaxExternalBorder());
        }
    }
}

TEST(CompSetOperators, Cases) {
    struct Case {
        RunList a, b;
        Op op;
        RunList expected;
    };
    // Runs are {row, left, right} with both ends included, so 0-4 and 5-9 touch without sharing a
    // pixel: kAdd joins them into 0-9, kAnd leaves nothing and kSub leaves 0-4 whole.
    const Case cases[] = {
        {{{0, 0, 9}}, {{0, 3, 5}}, kSub, {{0, 0, 2}, {0, 6, 9}}},
        {{{0, 0, 9}}, {{0, 3, 5}}, kAnd, {{0, 3, 5}}},
        {{{0, 0, 9}}, {{0, 3, 5}}, kAdd, {{0, 0, 9}}},
        {{{0, 0, 4}}, {{0, 5, 9}}, kAdd, {{0, 0, 9}}},
        {{{0, 0, 4}}, {{0, 5, 9}}, kAnd, {}},
        {{{0, 0, 4}}, {{0, 5, 9}}, kSub, {{0, 0, 4}}},
        // Several runs of other inside one run, and one covering two.
        {{{2, 0, 20}}, {{2, 2, 3}, {2, 6, 6}, {2, 10, 12}}, kSub, {{2, 0, 1}, {2, 4, 5}, {2, 7, 9}, {2, 13, 20}}},
        {{{1, 0, 2}, {1, 5, 7}, {3, 0, 0}}, {{1, 1, 6}}, kSub, {{1, 0, 0}, {1, 7, 7}, {3, 0, 0}}},
        {{{1, 0, 2}, {1, 5, 7}}, {{0, 0, 9}, {1, 1, 6}, {2, 0, 9}}, kAnd, {{1, 1, 2}, {1, 5, 6}}},
    };
    for (const Case& k : cases) {
        Comp a;
        Comp b;
        for (const auto& [y, xl, xr] : k.a) a.AddRun(y, xl, xr, 0);
        for (const auto& [y, xl, xr] : k.b) b.AddRun(y, xl, xr, 0);
        Compound(k.op, a, b);
        EXPECT_EQ(a.Runs(), k.expected);
    }
}

TEST(CompSetOperators, WithItself) {
    // With one object on both sides, the operator changes the very runs it is reading. Subtraction
    // must still remove all three runs, and the other operators must keep them.
    for (const Op op : {kAdd, kOr, kSub, kAnd}) {
        Comp a;
        a.AddRun(0, 0, 3, 0);
        a.AddRun(0, 6, 7, 0);
        a.AddRun(2, 1, 1, 0);
        Compound(op, a, a);
        EXPECT_EQ(a.Runs(), op == kSub ? RunList{} : (RunList{{0, 0, 3}, {0, 6, 7}, {2, 1, 1}}));
    }
}

// --- Merge ---

TEST(CompMerge, RandomComponentsMatchPixelSets) {
    std::mt19937 rng(8080);
    ColourImage image;
    for (int trial = 0; trial < 300; ++trial) {
        const Pixels a = RandomPixels(rng, 40);
        const Pixels b = RandomPixels(rng, 40);
        // Whether a vexed area exists is drawn separately from its pixels, because the random set
        // may be empty. GetVexed creates the area when asked, so an area without runs still counts
        // as present, and the check after Merge uses these flags rather than va and vb.
        const bool vexedA = rng() % 2;
        const bool vexedB = rng() % 3 == 0;
        const Pixels va = vexedA ? RandomPixels(rng, 30) : Pixels{};
        const Pixels vb = vexedB ? RandomPixels(rng, 30) : Pixels{};
        Comp ca;
        Comp cb;
        Fill(ca, a);
        Fill(cb, b);
        if (vexedA) Fill(*ca.GetVexed(), va);
        if (vexedB) Fill(*cb.GetVexed(), vb);
        ca.SetImageReference(&image);
        ca.Select(1);
        ca.GetSize();
        const RunList runsB = cb.Runs();

        ca.Merge(cb);
        const Pixels pixels = Union(a, b);
        ASSERT_EQ(ca.Runs(), RunsOf(pixels)) << trial;
        ASSERT_EQ(ca.m_pVexed != nullptr, vexedA || vexedB);
        if (ca.m_pVexed) {
            // The vexed areas are united first, then lose the pixels of the merged component, so a
            // pixel vexed in one component and set in the other ends up only in the component.
            EXPECT_EQ(Comp::RunsOf(*ca.m_pVexed), RunsOf(Minus(Union(va, vb), pixels))) << trial;
            EXPECT_EQ(Comp::Open(*ca.m_pVexed).m_pImage, nullptr);
        }
        // Holds in all trials, even when b adds no new pixel. Merge thus differs from the compound
        // operators, which keep the cache when nothing changes.
        EXPECT_TRUE(ca.Undefined());
        EXPECT_EQ(ca.m_wType, 1);
        EXPECT_EQ(ca.m_pImage, &image);
        EXPECT_EQ(cb.Runs(), runsB);
        EXPECT_EQ(cb.m_pVexed != nullptr, vexedB);
    }
}

TEST(CompMerge, Cases) {
    Comp a;
    a.AddRun(0, 0, 2, 0);
    a.GetVexed()->AddRun(1, 0, 4, 0);
    Comp b;
    b.AddRun(1, 2, 3, 0);
    a.Merge(b);
    EXPECT_EQ(a.Runs(), (RunList{{0, 0, 2}, {1, 2, 3}}));
    ASSERT_NE(a.m_pVexed, nullptr);
    // The vexed run 0-4 of row 1 loses columns 2-3 to the merged run and splits into 0-1 and 4-4.
    EXPECT_EQ(Comp::RunsOf(*a.m_pVexed), (RunList{{1, 0, 1}, {1, 4, 4}}));

    // Covered completely, the vexed area stays without runs.
    Comp c;
    c.AddRun(0, 0, 2, 0);
    c.GetVexed()->AddRun(0, 1, 1, 0);
    c.Merge(c);
    EXPECT_EQ(c.Runs(), (RunList{{0, 0, 2}}));
    ASSERT_NE(c.m_pVexed, nullptr);
    EXPECT_EQ(c.m_pVexed->GetMaxRun(), 0);

    Comp d;
    Comp e;
    d.AddPoint(5, 5);
    e.AddPoint(6, 5);
    d.Merge(e);
    EXPECT_EQ(d.Runs(), (RunList{{5, 5, 6}}));
    // Neither component was asked for a vexed area, and Merge does not create one by itself.
    EXPECT_EQ(d.m_pVexed, nullptr);
}

// --- Assignment ---

TEST(CompAssign, DeepCopyWithoutBoundary) {
    ColourImage image;
    Comp src;
    src.SetImageReference(&image);
    src.AddRun(1, 1, 4, 1);
    src.AddRun(2, 2, 3, 1);
    // Fills the internal border and the connection counts, giving the copy a list that has to be
    // duplicated. The boundary traced next must exist in the source, or finding none in the copy
    // would mean nothing.
    src.GetInternalConnections();
    src.GetBoundary(1);
    src.SetType(0x13, 0);
    src.GetVexed()->AddRun(0, 0, 1, 0);
    src.GetVexed()->GetVexed()->AddPoint(9, 9);

    Comp copy;
    // Gives the target a run of its own, to show that assignment replaces the old contents instead
    // of adding to them.
    copy.AddRun(7, 7, 7, 0);
    // The cast selects CComp's own assignment rather than the one generated for Comp.
    static_cast<CComp&>(copy) = src;
    EXPECT_EQ(copy.Runs(), src.Runs());
    EXPECT_EQ(copy.m_nSize, src.m_nSize);
    EXPECT_EQ(copy.m_dwColor, src.m_dwColor);
    EXPECT_EQ(copy.m_rcBounding, src.m_rcBounding);
    EXPECT_EQ(copy.m_nExtBorder, src.m_nExtBorder);
    EXPECT_EQ(copy.m_nExtConnections, src.m_nExtConnections);
    EXPECT_EQ(copy.m_nIntConnections, src.m_nIntConnections);
    ASSERT_EQ(copy.m_nIntBorder, src.m_nIntBorder);
    // Different pointers with equal points show a deep copy; a shared array would have two owners.
    EXPECT_NE(copy.m_pIntBorder, src.m_pIntBorder);
    for (int i = 0; i < copy.m_nIntBorder; ++i) {
        EXPECT_EQ(copy.m_pIntBorder[i].x, src.m_pIntBorder[i].x);
        EXPECT_EQ(copy.m_pIntBorder[i].y, src.m_pIntBorder[i].y);
    }
    EXPECT_EQ(copy.m_wType, 0x13);
    EXPECT_EQ(copy.m_pImage, &image);
    EXPECT_EQ(copy.m_pBoundary, nullptr);
    EXPECT_EQ(copy.m_nBoundary, 0);
    ASSERT_NE(copy.m_pVexed, nullptr);
    EXPECT_NE(copy.m_pVexed, src.m_pVexed);
    // The nested vexed area is protected when reached through a plain CComp pointer, so it is
    // viewed through an opened copy. Its point at (9, 9) shows that assignment follows the chain
    // for more than one level.
    Comp vexedCopy = Comp::Open(*copy.m_pVexed);
    ASSERT_NE(vexedCopy.m_pVexed, nullptr);
    EXPECT_EQ(Comp::RunsOf(*vexedCopy.m_pVexed), (RunList{{9, 9, 9}}));

    // Changing the copy and its vexed area must leave the source alone, which rules out shared
    // storage that the equality checks above would not notice.
    copy.AddRun(5, 0, 0, 0);
    copy.m_pVexed->AddPoint(3, 3);
    EXPECT_EQ(src.Runs(), (RunList{{1, 1, 4}, {2, 2, 3}}));
    EXPECT_EQ(src.m_pVexed->GetMaxRun(), 1);
    EXPECT_NE(src.m_pBoundary, nullptr);
}

// --- Region ---

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

TEST(CompRegion, MatchesScaledPixels) {
    std::mt19937 rng(606);
    for (int trial = 0; trial < 60; ++trial) {
        const Pixels px = RandomPixels(rng, 50);
        if (px.empty()) continue;
        Comp c;
        Fill(c, px);
        const int zoom = 1 + trial % 3;
        CRgn region;
        ASSERT_EQ(c.RequestRgn(&region, static_cast<float>(zoom)), 1);
        ASSERT_NE(region.GetSafeHandle(), nullptr);
        for (int y = -2; y < 7 * zoom + 2; ++y) {
            for (int x = -3 * zoom - 2; x < 12 * zoom + 2; ++x) {
                // Division has to round down for the columns left of zero: at zoom 2, x = -1
                // belongs to column -1, while plain integer division would give column 0.
                const bool in = px.count({FloorDiv(y, zoom), FloorDiv(x, zoom)}) != 0;
                ASSERT_EQ(region.PtInRegion(x, y) != 0, in) << trial << " at " << x << ", " << y;
            }
        }
        const CRect rc = c.GetBoundingRect();
        RECT box;
        region.GetRgnBox(&box);
        // The component's rectangle includes its last row and column, whereas a region's box ends
        // just past them, so 1 is added before scaling. Columns 1-2 at zoom 2 cover x from 2 up
        // to, but not including, 6.
        EXPECT_EQ(CRect(box), CRect(rc.left * zoom, rc.top * zoom, (rc.right + 1) * zoom, (rc.bottom + 1) * zoom));
    }
}

TEST(CompRegion, Cases) {
    Comp c;
    c.AddRun(0, 1, 2, 0);
    c.AddRun(1, 1, 1, 0);
    CRgn region;
    EXPECT_EQ(c.RequestRgn(&region, 2.0f), 1);
    RECT box;
    // Row 0 becomes x 2-5, y 0-1 and row 1 becomes x 2-3, y 2-3. Together they form an L, so (4,
    // 2) lies inside the box but outside the region.
    EXPECT_EQ(region.GetRgnBox(&box), COMPLEXREGION);
    EXPECT_EQ(CRect(box), CRect(2, 0, 6, 4));
    EXPECT_TRUE(region.PtInRegion(5, 1));
    EXPECT_FALSE(region.PtInRegion(4, 2));
    EXPECT_TRUE(region.PtInRegion(3, 3));

    // The old region is replaced. At zoom 0.5 the run {0, 1, 2} gives
    // (0, 0), (1, 0), (1, 0), (0, 0): a polygon without area.
    Comp half;
    half.AddRun(0, 1, 2, 0);
    EXPECT_EQ(half.RequestRgn(&region, 0.5f), 1);
    // A component whose polygons have no area still yields a region object, only an empty one. A
    // component without runs, further down, also returns 1 but leaves no handle, so callers cannot
    // take the return value as proof that a region exists.
    EXPECT_NE(region.GetSafeHandle(), nullptr);
    EXPECT_EQ(region.GetRgnBox(&box), NULLREGION);

    EXPECT_EQ(c.RequestRgn(nullptr, 1.0f), 0);
    Comp empty;
    EXPECT_EQ(empty.RequestRgn(&region, 1.0f), 1);
    EXPECT_EQ(region.GetSafeHandle(), nullptr);
}

// --- Colour and traces ---

TEST(CompColour, HLS) {
    struct Case {
        DWORD colour;  // 0xFF000000: no image
        unsigned long hls;
    };
    // The expected values hold hue in the low byte, lightness in the middle and saturation in the
    // high byte. Green and blue lie a third and two thirds round the hue circle, giving 0x55 = 85
    // and 0xAA = 170; white has full lightness and no saturation.
    const Case cases[] = {
        {0xFF000000, 0x000000},         {RGB(255, 0, 0), 0xFF7F00},
        {RGB(0, 255, 0), 0xFF7F55},     {RGB(0, 0, 255), 0xFF7FAA},
        {RGB(255, 255, 255), 0x00FF00}, {RGB(255, 0, 1), 0xFF7FFF},  // hue just below a full turn is capped at 255
    };
    for (const Case& k : cases) {
        ColourImage image(k.colour);
        Comp c;
        c.AddRun(0, 0, 2, 0);
        if (k.colour != 0xFF000000) c.SetImageReference(&image);
        EXPECT_EQ(c.GetColorHLS(), k.hls) << std::hex << k.colour;
    }
}

std::vector<std::string> Traced(const std::function<void()>& action) {
    std::vector<std::string> lines;
    // The sink writes to a local vector through a reference, so the previous sink must be back in
    // place before this function returns.
    const TraceSink previous = SetTraceSink([&](const char*, int, const char* text) { lines.emplace_back(text); });
    action();
    SetTraceSink(previous);
    return lines;
}

TEST(CompTrace, InfoAndRuns) {
    Comp empty;
    EXPECT_EQ(Traced([&] { empty.TraceInfo(); }),
              (std::vector<std::string>{"Center : Undefined\n", "Color  : Undefined\n", "Size   : 0\n",
                                        "Bounding Rect: Undefined\n", "Number of Runs: 0\n",
                                        "Number of extBorder Pixels: 0\n", "Number of intBorder Pixels: 0\n",
                                        "External Connections : 0\n", "Internal Connections : 0\n"}));
    EXPECT_EQ(Traced([&] { empty.TraceRuns(); }), (std::vector<std::string>{"y\txl\txr\n"}));

    ColourImage image(RGB(10, 20, 30));
    Comp c;
    c.SetImageReference(&image);
    c.AddRun(3, 4, 5, 0);
    const std::vector<std::string> info = Traced([&] { c.TraceInfo(); });
    // For two adjacent pixels the surrounding ring is 4 * 3 - 2 = 10 pixels. Each pixel has one
    // neighbour inside and seven outside, which gives 2 internal and 14 external connections. The
    // rectangle stays undefined because TraceInfo prints the cached one without computing it.
    EXPECT_EQ(info, (std::vector<std::string>{"Center : 4.500000, 3.000000\n", "Color  : 10 20 30\n", "Size   : 2\n",
                                              "Bounding Rect: Undefined\n", "Number of Runs: 1\n",
                                              "Number of extBorder Pixels: 10\n", "Number of intBorder Pixels: 2\n",
                                              "External Connections : 14\n", "Internal Connections : 2\n"}));
    c.GetBoundingRect();
    // Once GetBoundingRect has filled the cache, the fourth line shows the rectangle, with its
    // right and bottom edges included.
    EXPECT_EQ(Traced([&] { c.TraceInfo(); })[3], "Bounding Rect: (4, 3) - (5, 3)\n");
    c.AddRun(5, 0, 0, 0);
    EXPECT_EQ(Traced([&] { c.TraceRuns(); }), (std::vector<std::string>{"y\txl\txr\n", "3\t4\t5\n", "5\t0\t0\n"}));
}

// --- Faults mended on purpose ---

// Assigning a component from the one that owns it copied that owner's chain,
// which holds the component itself, without end.
TEST(CompMended, AssignFromOwner) {
    Comp owner;
    owner.AddRun(0, 0, 3, 0);
    CComp* vexed = owner.GetVexed();
    vexed->AddPoint(8, 8);
    *vexed = owner;
    // The component is overwritten where it stands, so the owner still points to the same object.
    ASSERT_EQ(owner.m_pVexed, vexed);
    EXPECT_EQ(Comp::RunsOf(*vexed), (RunList{{0, 0, 3}}));
    // The copy's own vexed area is a copy of what it was before.
    Comp copy = Comp::Open(*vexed);
    ASSERT_NE(copy.m_pVexed, nullptr);
    EXPECT_EQ(Comp::RunsOf(*copy.m_pVexed), (RunList{{8, 8, 8}}));
    // The chain must end here: the owner holds the assigned component, that one holds a copy of
    // its old self with the point (8, 8), and this last copy holds nothing.
    EXPECT_EQ(Comp::Open(*copy.m_pVexed).m_pVexed, nullptr);
}

// A product outside the int range truncates to INT_MIN (where the language
// leaves the conversion undefined), the value the processor's conversion gives.
TEST(CompMended, RegionCornersOutOfRange) {
    Comp c;
    c.AddRun(0, 1, 2, 0);
    CRgn region;
    // Left 1e9, top 0 and bottom 1e9 fit; right 3e9 does not.
    EXPECT_EQ(c.RequestRgn(&region, 1e9f), 1);
    // With the right corner at INT_MIN, the shape reaches from there to the left corner at 1e9.
    // Points far to the left are therefore inside, while x = 1000000000 is the excluded edge.
    EXPECT_TRUE(region.PtInRegion(0, 5));
    EXPECT_TRUE(region.PtInRegion(-2000000000, 999999999));
    EXPECT_FALSE(region.PtInRegion(1000000000, 5));
    EXPECT_FALSE(region.PtInRegion(0, -1));
    EXPECT_EQ(c.RequestRgn(&region, std::numeric_limits<float>::quiet_NaN()), 1);
    EXPECT_FALSE(region.PtInRegion(0, 0));

    // The corner after the last column of the int range is taken wide.
    Comp last;
    // The right corner is the last column plus one, which would overflow an int before scaling.
    // Halved, the run covers about 1073741320 to 1073741824, so the two probes fall on either side
    // of its left edge. Row 3 scales to 1.5, cut to 1, and its lower edge to 2, leaving only y =
    // 1.
    last.AddRun(3, INT_MAX - 1000, INT_MAX, 0);
    EXPECT_EQ(last.RequestRgn(&region, 0.5f), 1);
    EXPECT_TRUE(region.PtInRegion(1073741500, 1));
    EXPECT_FALSE(region.PtInRegion(1073741300, 1));
    EXPECT_FALSE(region.PtInRegion(1073741500, 2));
    Comp bottom;
    // The same limit for rows: the lower corner is INT_MAX + 1 before scaling.
    bottom.AddRun(INT_MAX, 0, 1, 0);
    EXPECT_EQ(bottom.RequestRgn(&region, 0.5f), 1);
    EXPECT_NE(region.GetSafeHandle(), nullptr);
}

}  // namespace
