// CComp: run editing against a pixel-set model, the incremental attributes
// against values computed from scratch, the external border list against a
// direct 8-neighbour computation, the run walks against a plain linear
// version on runs in any order, caching, and the faults mended on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "image.h"
#include "internal/comp_upkeep.h"
#include "internal/image_limits.h"

namespace {

using CompRun = CComp::tagCompRun;
using Pixels = std::set<std::pair<int, int>>;  // (row, column)

// An image of the given size whose colour accessors read a vector of random
// colours, or answer one colour everywhere; pixels outside answer a fixed
// colour, so that a read outside shows in the mean. Counts the channel reads
// so tests can see what is cached.
class TestImage : public CImage {
public:
    // The base's size fields are set by hand because no bitmap is created here. A seed gives the
    // same colours on each run, so a failing trial can be repeated, and the mask keeps them to 24
    // bits, the form RGB returns.
    TestImage(int width, int height, unsigned seed, DWORD outside = 0) : w(width), h(height), outsideColour(outside) {
        m_nWidth = width;
        m_nHeight = height;
        std::mt19937 rng(seed);
        pixels.resize(static_cast<size_t>(w) * h);
        for (DWORD& p : pixels) p = rng() & 0xFFFFFF;
    }
    // One colour everywhere inside, without a vector.
    struct Uniform {
        DWORD colour;
    };
    // Leaves the vector empty, which is the sign At goes by to answer the uniform colour. An image
    // of 10000000 by 2 pixels thus costs no pixel storage.
    TestImage(int width, int height, Uniform inside, DWORD outside)
        : w(width), h(height), outsideColour(outside), uniform(inside.colour) {
        m_nWidth = width;
        m_nHeight = height;
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Both the channel accessors and GetRGBColor come through here, so outsideReads catches an
    // outside read by either way. The row is widened to size_t before the multiplication.
    DWORD At(int x, int y) {
        if (!Inside(x, y)) {
            ++outsideReads;
            return outsideColour;
        }
        return pixels.empty() ? uniform : pixels[static_cast<size_t>(y) * w + x];
    }
    // A pixel whose three channels are read once counts three reads; GetRGBColor adds none. Tests
    // that expect an exact number of reads rest on this.
    BYTE GetRed(int x, int y) override {
        ++reads;
        return GetRValue(At(x, y));
    }
    BYTE GetGreen(int x, int y) override {
        ++reads;
        return GetGValue(At(x, y));
    }
    BYTE GetBlue(int x, int y) override {
        ++reads;
        return GetBValue(At(x, y));
    }
    DWORD GetRGBColor(int x, int y) override { return At(x, y); }

    int w, h;
    DWORD outsideColour;
    DWORD uniform = 0;
    // Row by row, w entries to a row; empty in an image of one colour.
    std::vector<DWORD> pixels;
    long reads = 0;
    long outsideReads = 0;
};

// Opens the fields to the tests.
class TestComp : public CComp {
public:
    TestComp() = default;
    TestComp(CompRun* runs, int n) : CComp(runs, n) {}
    explicit TestComp(CComp& src) : CComp(src) {}
    using CComp::m_dwColor;
    using CComp::m_fCenterX;
    using CComp::m_fCenterY;
    using CComp::m_nBoundary;
    using CComp::m_nExtBorder;
    using CComp::m_nExtConnections;
    using CComp::m_nIntBorder;
    using CComp::m_nIntConnections;
    using CComp::m_nRuns;
    using CComp::m_nSize;
    using CComp::m_pBoundary;
    using CComp::m_pExtBorder;
    using CComp::m_pImage;
    using CComp::m_pIntBorder;
    using CComp::m_pRuns;
    using CComp::m_pVexed;
    using CComp::m_rcBounding;
    using CComp::m_wType;

    // Runs come out in the order they are stored, unsorted, so comparing two results checks the
    // order as well as the pixels. Each tuple is row, left end, right end.
    std::vector<std::tuple<int, int, int>> Runs() const {
        std::vector<std::tuple<int, int, int>> v;
        for (int i = 0; i < m_nRuns; ++i) v.emplace_back(m_pRuns[i].y, m_pRuns[i].xl, m_pRuns[i].xr);
        return v;
    }
    // Only reads the fields and never makes the component compute its border. A test that wants a
    // list from scratch must call GetMaxExternalBorder first. The points have the (x, y) form and
    // order of BorderOf.
    std::vector<std::pair<int, int>> ExtBorder() const {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < m_nExtBorder; ++i) v.emplace_back(m_pExtBorder[i].x, m_pExtBorder[i].y);
        return v;
    }
    // The type word is left out on purpose of the comparison, since some operations drop the
    // attributes but keep the selection; tests check it separately. The boundary count rests at 0,
    // not at COMP_UNDEFINED.
    bool AllUndefined() const {
        return m_nSize == COMP_UNDEFINED && m_fCenterX == COMP_UNDEFINED_CENTER &&
               m_fCenterY == COMP_UNDEFINED_CENTER && m_dwColor == COMP_UNDEFINED_COLOR &&
               m_rcBounding.IsRectNull() && m_nExtBorder == COMP_UNDEFINED && !m_pExtBorder &&
               m_nIntBorder == COMP_UNDEFINED && !m_pIntBorder && m_nExtConnections == COMP_UNDEFINED &&
               m_nIntConnections == COMP_UNDEFINED && !m_pBoundary && m_nBoundary == 0;
    }
};

// --- The brute-force model ---

std::vector<std::tuple<int, int, int>> RunsOf(const Pixels& px) {
    // The set hands out pixels by row and then column, so a run can grow one pixel at a time. Row
    // 0 with columns 1, 2 and 4 gives (0, 1, 2) and (0, 4, 4).
    std::vector<std::tuple<int, int, int>> runs;
    for (const auto& [y, x] : px) {
        // The row is compared first: a run already begun on this row holds a smaller column, so x
        // - 1 is not computed for x at INT_MIN.
        if (!runs.empty() && std::get<0>(runs.back()) == y && std::get<2>(runs.back()) == x - 1)
            std::get<2>(runs.back()) = x;
        else
            runs.emplace_back(y, x, x);
    }
    return runs;
}

// (x, y) of every pixel outside px that is 8-adjacent to one inside, sorted
// by row then column; points beyond the int range cannot be listed.
std::vector<std::pair<int, int>> BorderOf(const Pixels& px) {
    // Keyed by row then column, so the set both sorts the points and keeps one copy of a point
    // that several pixels touch. The swap to (x, y) comes only when the list is written out.
    Pixels out;
    for (const auto& [y, x] : px) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                // Widened before the step, since -1 at INT_MIN or +1 at INT_MAX would overflow an
                // int. The step with dy and dx both 0 meets the pixel itself, which px holds, so
                // it is not listed.
                const long long ny = static_cast<long long>(y) + dy, nx = static_cast<long long>(x) + dx;
                if (ny < INT_MIN || ny > INT_MAX || nx < INT_MIN || nx > INT_MAX) continue;
                if (!px.count({static_cast<int>(ny), static_cast<int>(nx)}))
                    out.insert({static_cast<int>(ny), static_cast<int>(nx)});
            }
        }
    }
    std::vector<std::pair<int, int>> v;
    for (const auto& [y, x] : out) v.emplace_back(x, y);
    return v;
}

CRect BoundsOf(const Pixels& px) {
    // Needs at least one pixel, because the first one seeds the rectangle. Right and bottom are
    // inclusive: a single pixel at row 3, column 5 gives (5, 3, 5, 3), and a width is right - left
    // + 1.
    CRect rc(px.begin()->second, px.begin()->first, px.begin()->second, px.begin()->first);
    for (const auto& [y, x] : px) {
        rc.left = std::min<LONG>(rc.left, x);
        rc.right = std::max<LONG>(rc.right, x);
        rc.top = std::min<LONG>(rc.top, y);
        rc.bottom = std::max<LONG>(rc.bottom, y);
    }
    return rc;
}

// The mean colour of the pixels inside the image; pixels outside it are
// absent, and without one inside the colour is undefined.
DWORD MeanOf(const Pixels& px, TestImage& img) {
    // One sum for each channel, wide enough for large pixel sets. The division truncates, so
    // channel values 0 and 1 have the mean 0, as the component is expected to answer.
    long long s[3] = {0, 0, 0};
    long long n = 0;
    for (const auto& [y, x] : px) {
        if (!img.Inside(x, y)) continue;
        const DWORD c = img.At(x, y);
        s[0] += GetRValue(c);
        s[1] += GetGValue(c);
        s[2] += GetBValue(c);
        ++n;
    }
    if (n == 0) return COMP_UNDEFINED_COLOR;
    return RGB(static_cast<BYTE>(s[0] / n), static_cast<BYTE>(s[1] / n), static_cast<BYTE>(s[2] / n));
}

// The pixels whose colours count: those inside the image, or all of them
// without an image (whose colours are 0).
long long Counted(const Pixels& px, TestImage* img) {
    // Gives AddToMean the weight of the old mean. It must be taken before the pixels of the step
    // are put into or taken out of px.
    if (!img) return static_cast<long long>(px.size());
    return std::count_if(px.begin(), px.end(), [&](const auto& p) { return img->Inside(p.second, p.first); });
}

// The mean colour after adding (sign 1) or taking away (sign -1) the pixels
// a .. b of row y to or from counted pixels of mean colour (truncated at
// each step, so it may drift below the true mean, and held to 0 .. 255);
// undefined while no pixel counts.
DWORD AddToMean(DWORD colour, long long counted, int y, int a, int b, TestImage* img, int sign = 1) {
    // Counts the pixels of the stretch that have a colour; without an image each one counts. The
    // long long column lets the loop end when b is INT_MAX.
    long long n = 0;
    for (long long x = a; x <= b; ++x) n += !img || img->Inside(static_cast<int>(x), y);
    // Comes before the division below, whose divisor is this same number.
    if (counted + sign * n <= 0) return COMP_UNDEFINED_COLOR;
    DWORD out = 0;
    for (int k = 0; k < 3; ++k) {
        long long s = 0;
        for (long long x = a; x <= b && img; ++x) {
            const int c = static_cast<int>(x);
            // Asks Inside before At, so the model itself adds nothing to outsideReads.
            s += img->Inside(c, y) ? (img->At(c, y) >> (8 * k)) & 0xFF : 0;
        }
        const long long c = (colour >> (8 * k)) & 0xFF;
        // The old sum is rebuilt as mean times count, which loses what earlier truncation cut off.
        // Mean 0 over 2 pixels less one of value 1 gives (0 * 2 - 1) / 1 = -1, which the clamp
        // below turns into 0.
        const long long v = (c * counted + sign * s) / (counted + sign * n);
        out |= static_cast<DWORD>(std::clamp(v, 0LL, 255LL)) << (8 * k);
    }
    return out;
}

// The stretches of a .. b on row y that px does not hold, left to right.
std::vector<std::pair<int, int>> MissingParts(const Pixels& px, int y, int a, int b) {
    // With pixels 2 to 4 and 10 to 12 held, the stretch 0 to 20 gives 0 to 1, 5 to 9 and 13 to 20.
    // An empty stretch (a > b) gives no parts. The int column needs b below INT_MAX.
    std::vector<std::pair<int, int>> parts;
    for (int x = a; x <= b; ++x) {
        if (px.count({y, x})) continue;
        if (!parts.empty() && parts.back().second == x - 1)
            parts.back().second = x;
        else
            parts.emplace_back(x, x);
    }
    return parts;
}

TEST(CompAddRun, MatchesPixelSetModelWithIncrementalAttributes) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 150; ++trial) {
        // The image is 40 wide while runs can span columns -1 to 43, so some pixels lie left or
        // right of it and must not count towards the colour.
        TestImage img(40, 12, static_cast<unsigned>(trial));
        // Every fourth trial has no image; pixels then count with colour 0, so the incremental
        // colour stays 0 instead of undefined.
        TestImage* image = trial % 4 == 0 ? nullptr : &img;
        TestComp c;
        c.SetImageReference(image);
        Pixels px;
        bool kept = false;  // the incremental attributes are defined
        DWORD colour = 0;
        for (int step = 0; step < 40; ++step) {
            const int y = static_cast<int>(rng() % 10);
            const int xl = static_cast<int>(rng() % 36) - 1;
            // The right end lies from xl - 2 to xl + 9, so about one run in six is empty and must
            // change nothing.
            const int xr = xl + static_cast<int>(rng() % 12) - 2;
            const int update = rng() % 3 != 0;
            // A raised selection flag makes the type word differ from 1, so that a reset by a
            // plain add can be told from a type that was kept.
            if (rng() % 8 == 0) c.Select(1);
            const WORD type = c.m_wType;
            const TestComp before(c);
            // Worked out before px changes, because both the expected colour and the test for a
            // run that brings nothing new depend on the pixels held so far.
            const auto parts = MissingParts(px, y, xl, xr);
            for (const auto& [a, b] : parts) {
                if (update) {
                    // After a plain add the attributes are undefined, so the next incremental add
                    // starts from the mean over the pixels already held. If none of those lies in
                    // the image the mean is undefined, but its weight is 0 and it drops out of the
                    // sum.
                    if (!kept) colour = image && !px.empty() ? MeanOf(px, img) : 0;
                    // Goes part by part from left to right: the mean is truncated after each part,
                    // so adding the parts in one go could give another value. Counted must see px
                    // before this part enters it.
                    colour = AddToMean(colour, Counted(px, image), y, a, b, image);
                    kept = true;
                } else {
                    kept = false;
                }
                for (int x = a; x <= b; ++x) px.insert({y, x});
            }

            const int result = c.AddRun(y, xl, xr, update);
            // A component with wrong runs would make the later checks meaningless, so the run
            // checks stop the test while most attribute checks let it go on.
            ASSERT_EQ(result, c.GetMaxRun());
            ASSERT_EQ(c.Runs(), RunsOf(px)) << "trial " << trial << " step " << step;
            if (parts.empty()) {
                // Nothing new: not even the cached attributes move.
                EXPECT_EQ(c.m_wType, type);
                EXPECT_EQ(c.m_nSize, before.m_nSize);
                EXPECT_EQ(c.m_dwColor, before.m_dwColor);
                EXPECT_EQ(c.m_rcBounding, before.m_rcBounding);
                EXPECT_EQ(c.ExtBorder(), before.ExtBorder());
                continue;
            }
            if (!kept) {
                // A plain add that brought new pixels drops the attributes and sets the type word
                // back to 1, the selection flag included.
                ASSERT_TRUE(c.AllUndefined());
                EXPECT_EQ(c.m_wType, 1);
                continue;
            }
            // An incremental add keeps the type word, selection flag and all.
            EXPECT_EQ(c.m_wType, type);
            ASSERT_EQ(c.m_nSize, static_cast<int>(px.size()));
            EXPECT_EQ(c.m_rcBounding, BoundsOf(px));
            EXPECT_EQ(c.m_dwColor, colour);
            ASSERT_EQ(c.ExtBorder(), BorderOf(px)) << "trial " << trial << " step " << step;
            double sx = 0;
            double sy = 0;
            for (const auto& [py, pxx] : px) sx += pxx, sy += py;
            // The running centre is updated in single precision and gathers rounding from step to
            // step, so it is compared with a tolerance, while size, bounds and border must be
            // exact.
            EXPECT_NEAR(c.m_fCenterX, sx / px.size(), 1e-3);
            EXPECT_NEAR(c.m_fCenterY, sy / px.size(), 1e-3);
            // An incremental add carries forward size, centre, colour, bounds and external border
            // only; the attributes checked from here on must be undefined afterwards.
            EXPECT_EQ(c.m_nIntBorder, COMP_UNDEFINED);
            EXPECT_EQ(c.m_nExtConnections, COMP_UNDEFINED);
            EXPECT_EQ(c.m_nIntConnections, COMP_UNDEFINED);
            EXPECT_EQ(c.m_pBoundary, nullptr);
        }
    }
}

TEST(CompAttributes, FromScratchMatchModel) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 100; ++trial) {
        TestImage img(30, 10, static_cast<unsigned>(trial) + 1000);
        TestComp c;
        c.SetImageReference(&img);
        Pixels px;
        for (int k = 0; k < 25; ++k) {
            const int y = static_cast<int>(rng() % 8);
            const int xl = static_cast<int>(rng() % 28);
            // Columns reach 31 in an image 30 wide, so the colour from scratch must also pass over
            // pixels outside.
            const int xr = xl + static_cast<int>(rng() % 5);
            // The plain form leaves the attributes undefined, so each getter below has to compute
            // its value from the runs.
            c.AddRun(y, xl, xr, 0);
            for (int x = xl; x <= xr; ++x) px.insert({y, x});
        }
        // The sums stay below 8 * 32 * 31 = 7936, far under 2^24, so a float holds them exactly.
        // One division is then the only rounding, and the centres can be compared for equality.
        float sx = 0.0f;
        float sy = 0.0f;
        for (const auto& [y, x] : px) {
            sx += static_cast<float>(x);
            sy += static_cast<float>(y);
        }
        EXPECT_EQ(c.GetSize(), static_cast<int>(px.size()));
        EXPECT_EQ(c.GetCenterX(), sx / static_cast<float>(px.size()));
        EXPECT_EQ(c.GetCenterY(), sy / static_cast<float>(px.size()));
        EXPECT_EQ(c.GetColorRGB(), MeanOf(px, img));
        EXPECT_EQ(c.GetBoundingRect(), BoundsOf(px));
        EXPECT_EQ(c.GetWidth(), BoundsOf(px).right - BoundsOf(px).left + 1);
        EXPECT_EQ(c.GetHeight(), BoundsOf(px).bottom - BoundsOf(px).top + 1);
        // This call builds the list; the next line reads the field directly and would find nothing
        // without it.
        ASSERT_EQ(c.GetMaxExternalBorder(), static_cast<int>(BorderOf(px).size()));
        EXPECT_EQ(c.ExtBorder(), BorderOf(px));
        // Goes past the filled rows 0 to 7 and columns 0 to 31 on each side, so misses are asked
        // for as well as hits.
        for (int y = -1; y <= 9; ++y) {
            for (int x = -1; x <= 34; ++x) ASSERT_EQ(c.PtInComponent(x, y), px.count({y, x}) ? 1 : 0);
        }
    }
}

// --- The run walks on runs in any order, against a linear transcription ---

int RefAddRun(std::vector<CompRun>& v, int y, int xl, int xr) {
    // Adds only what is not held: on meeting a held run that overlaps the new one it adds the
    // uncovered parts by calling itself, and a part that meets no overlap is inserted and joined
    // to its neighbours. An empty part returns at once.
    const int count = static_cast<int>(v.size());
    if (xl > xr) return count;
    // Takes copies, because the calls inside change v and can move its storage. Each of those
    // branches returns afterwards, so the loop does not go on over a changed vector.
    for (const CompRun r : v) {
        if (r.y < y) continue;
        // Stops at the first run of a greater row even if a run of row y follows further on. On
        // unsorted runs this decides what is found, and the component has to give the same result.
        if (r.y > y) break;
        // The held run ends inside the new one. Adding 0 to 20 over 2 to 4 and 10 to 12 becomes 0
        // to 1 and 5 to 20; the second part splits again at 10 to 12, and the joins leave 0 to 20.
        if (xl <= r.xr && r.xr <= xr) {
            if (r.xl < xl) {
                RefAddRun(v, y, r.xr + 1, xr);
            } else {
                RefAddRun(v, y, xl, r.xl - 1);
                RefAddRun(v, y, r.xr + 1, xr);
            }
            return static_cast<int>(v.size());
        }
        // The held run starts inside the new one and ends beyond it, so only the part to its left
        // can be new. The branch above has already taken the case where it ends inside.
        if (xl <= r.xl && r.xl <= xr) return RefAddRun(v, y, xl, r.xl - 1);
        if (r.xl <= xl && xr <= r.xr) return count;
    }
    // Finds the place before the first run that has a greater row, or the same row and a left end
    // not smaller. On unsorted runs that is the first such place, not a sorted position.
    size_t j = 0;
    while (j < v.size() && !(v[j].y > y || (v[j].y == y && v[j].xl >= xl))) ++j;
    v.insert(v.begin() + static_cast<long>(j), CompRun{y, xl, xr});
    // The right neighbour is joined first, so that a run filling a gap joins both: 5 to 8 between
    // 0 to 4 and 9 to 12 becomes 5 to 12, then 0 to 12. Only direct neighbours in the list are
    // tried.
    if (j + 1 < v.size() && v[j + 1].y == y && v[j + 1].xl == xr + 1) {
        v[j].xr = v[j + 1].xr;
        v.erase(v.begin() + static_cast<long>(j) + 1);
    }
    if (j > 0 && v[j - 1].y == y && v[j - 1].xr == xl - 1) {
        v[j - 1].xr = v[j].xr;
        v.erase(v.begin() + static_cast<long>(j));
    }
    return static_cast<int>(v.size());
}

int RefPtIn(const std::vector<CompRun>& v, int x, int y) {
    // Skips smaller rows and stops at the first greater one, the same early end as in RefAddRun,
    // so a pixel in a later, misplaced run is answered with 0.
    for (const CompRun& r : v) {
        if (r.y < y) continue;
        if (r.y > y) return 0;
        if (r.xl <= x && x <= r.xr) return 1;
    }
    return 0;
}

void RefRemovePoint(std::vector<CompRun>& v, int x, int y) {
    // Unlike the other two walks this one looks through the runs without stopping at a greater
    // row. It changes the first run that holds the point and leaves an overlapping later one
    // alone.
    for (size_t i = 0; i < v.size(); ++i) {
        CompRun& r = v[i];
        if (r.y != y || x < r.xl || x > r.xr) continue;
        if (r.xl == r.xr) {
            v.erase(v.begin() + static_cast<long>(i));
        } else if (x == r.xl) {
            ++r.xl;
        } else if (x == r.xr) {
            --r.xr;
        } else {
            // The rest is copied before the right end is cut, as its own right end comes from
            // there. The insertion is last because it may move the storage and leave r dangling.
            const CompRun rest{y, x + 1, r.xr};
            r.xr = x - 1;
            v.insert(v.begin() + static_cast<long>(i) + 1, rest);
        }
        return;
    }
}

TEST(CompRunWalks, MatchLinearWalksOnRunsInAnyOrder) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<CompRun> ref;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            const int xl = static_cast<int>(rng() % 20);
            // Runs may overlap, repeat and stand in any row order, which AddRun would not produce;
            // the constructor takes them as given.
            ref.push_back(CompRun{static_cast<int>(rng() % 5), xl, xl + static_cast<int>(rng() % 6)});
        }
        // A third of the trials start in sorted order, so the walks are compared on both kinds of
        // list.
        if (trial % 3 == 0) {
            std::sort(ref.begin(), ref.end(), [](const CompRun& a, const CompRun& b) {
                return std::tie(a.y, a.xl) < std::tie(b.y, b.xl);
            });
        }
        TestComp c(ref.data(), n);
        for (int step = 0; step < 30; ++step) {
            const int op = static_cast<int>(rng() % 6);
            const int y = static_cast<int>(rng() % 6);
            const int x = static_cast<int>(rng() % 24);
            if (op <= 1) {
                // The right end lies from x - 1 to x + 6, so one add in eight is empty.
                const int xr = x + static_cast<int>(rng() % 8) - 1;
                ASSERT_EQ(c.AddRun(y, x, xr, 0), RefAddRun(ref, y, x, xr));
            } else if (op == 2) {
                // Skips the step that would take away the last pixel, so the reference holds at
                // least one run throughout.
                if (ref.size() == 1 && ref[0].y == y && ref[0].xl == x && ref[0].xr == x) continue;
                c.RemovePoint(x, y);
                RefRemovePoint(ref, x, y);
            } else if (op == 3 && !ref.empty()) {
                // A row changed through the handed-out pointer.
                const int i = static_cast<int>(rng() % ref.size());
                // The component is not told of this change, so nothing it may have noted about the
                // order of its runs can be relied on in the next walk.
                c.GetRun(i)->y = y;
                ref[static_cast<size_t>(i)].y = y;
            } else if (op == 4 && rng() % 4 == 0) {
                c.SortRuns();
                // Stable, because runs with the same row and left end may differ in their right
                // end; the comparison below then also fixes the order among them.
                std::stable_sort(ref.begin(), ref.end(), [](const CompRun& a, const CompRun& b) {
                    return std::tie(a.y, a.xl) < std::tie(b.y, b.xl);
                });
            } else {
                ASSERT_EQ(c.PtInComponent(x, y), RefPtIn(ref, x, y));
            }
            std::vector<std::tuple<int, int, int>> expected;
            for (const CompRun& r : ref) expected.emplace_back(r.y, r.xl, r.xr);
            ASSERT_EQ(c.Runs(), expected) << "trial " << trial << " step " << step;
        }
    }
}

// --- Cases of the class's contract ---

TEST(CompAddRun, ClippingAndMerging) {
    struct Case {
        std::vector<CompRun> start;
        CompRun add;
        int update;
        std::vector<std::tuple<int, int, int>> expected;
    };
    // In the fourth case 5 to 8 closes the gap between 0 to 4 and 9 to 12 and leaves one run. In
    // the fifth the run starts at 6, so column 5 stays open and only the right neighbour is
    // joined.
    const Case cases[] = {
        {{{5, 1, 2}}, {5, 3, 2}, 1, {{5, 1, 2}}},
        {{{4, 2, 10}}, {4, 6, 8}, 1, {{4, 2, 10}}},
        {{{7, 2, 4}, {7, 10, 12}}, {7, 0, 20}, 0, {{7, 0, 20}}},
        {{{3, 0, 4}, {3, 9, 12}}, {3, 5, 8}, 1, {{3, 0, 12}}},
        {{{3, 0, 4}, {3, 9, 12}}, {3, 6, 8}, 1, {{3, 0, 4}, {3, 6, 12}}},
        {{{1, 0, 0}, {2, 0, 0}}, {1, 2, 3}, 0, {{1, 0, 0}, {1, 2, 3}, {2, 0, 0}}},
    };
    for (const Case& k : cases) {
        TestComp c;
        for (const CompRun& r : k.start) c.AddRun(r.y, r.xl, r.xr, 0);
        c.AddRun(k.add.y, k.add.xl, k.add.xr, k.update);
        EXPECT_EQ(c.Runs(), k.expected);
    }
}

TEST(CompAddRun, FirstIncrementalRun) {
    TestImage img(20, 5, 3);
    TestComp c;
    c.SetImageReference(&img);
    c.AddRun(2, 10, 13, 1);
    EXPECT_EQ(c.m_nSize, 4);
    EXPECT_EQ(c.m_fCenterX, 11.5f);
    EXPECT_EQ(c.m_fCenterY, 2.0f);
    EXPECT_EQ(c.m_dwColor, MeanOf({{2, 10}, {2, 11}, {2, 12}, {2, 13}}, img));
    EXPECT_EQ(c.m_rcBounding, CRect(10, 2, 13, 2));
    // Six points above the run (columns 9 to 14), six below it and one at each end make 14.
    EXPECT_EQ(c.m_nExtBorder, 14);

    TestComp bare;
    // Without an image the four pixels count with colour 0.
    bare.AddRun(2, 10, 13, 1);
    EXPECT_EQ(bare.m_dwColor, 0u);  // defined, unlike GetColorRGB without an image
}

TEST(CompAddRun, IncrementalAfterPlainRunsCoversAllPixels) {
    TestImage img(20, 5, 4);
    TestComp c;
    c.SetImageReference(&img);
    c.AddRun(0, 0, 3, 0);
    c.AddRun(1, 5, 6, 0);
    // The first incremental add after plain ones has to take in the six pixels already held, not
    // just its own two.
    c.AddRun(3, 1, 2, 1);
    const Pixels px = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 5}, {1, 6}, {3, 1}, {3, 2}};
    EXPECT_EQ(c.m_nSize, 8);
    EXPECT_EQ(c.m_rcBounding, CRect(0, 0, 6, 3));
    // The expected colour takes two steps, the truncated mean of the six older pixels and then the
    // two new ones, because a mean over all eight at once could differ by the truncation.
    EXPECT_EQ(c.m_dwColor, AddToMean(MeanOf({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 5}, {1, 6}}, img), 6, 3, 1, 2, &img));
    EXPECT_EQ(c.ExtBorder(), BorderOf(px));
    // The columns sum to 0 + 1 + 2 + 3 + 5 + 6 + 1 + 2 = 20, and the rows to 1 + 1 + 3 + 3 = 8.
    EXPECT_NEAR(c.m_fCenterX, 20.0 / 8, 1e-6);
    EXPECT_NEAR(c.m_fCenterY, 8.0 / 8, 1e-6);
}

// A region's runs handed over at once, in the order they were collected,
// leave the component bit for bit as AddRun(..., 1) for each in turn:
// disjoint runs in any order (touching ones included) inside the image,
// and the cases that take the calls themselves (runs overlapping or
// reaching outside, a component that holds runs or an attribute already,
// no image).
TEST(CompAddRun, CollectedRunsMatchOneByOne) {
    // Only kFresh gives a component with an image and with neither runs nor attributes; the other
    // three each take away one of these conditions.
    enum Start { kFresh, kHoldsRuns, kSized, kNoImage };
    struct Case {
        Start start;
        bool overlap;
        bool outside;
    };
    const Case cases[] = {{kFresh, false, false}, {kFresh, true, false},  {kFresh, false, true},
                          {kHoldsRuns, false, false}, {kSized, false, false}, {kNoImage, false, false}};
    // Compares floats by their bit patterns, so a difference in the last place of a centre shows.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    std::mt19937 rng(404);
    for (const Case& k : cases) {
        for (int trial = 0; trial < 40; ++trial) {
            TestImage img(48, 16, static_cast<unsigned>(trial) + 77);
            // Random pixels cut into runs at random columns, then shuffled.
            std::vector<CompRun> runs;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 48;) {
                    // Each row is cut into stretches of 1 to 6 columns and about one in three is
                    // kept. Two kept neighbours touch, which makes the component join them; the
                    // cut at 48 keeps them in the image.
                    const int length = 1 + static_cast<int>(rng() % 6);
                    if (rng() % 3 == 0) runs.push_back(CompRun{y, x, std::min(x + length, 48) - 1});
                    x += length;
                }
            }
            std::shuffle(runs.begin(), runs.end(), rng);
            // Starts where the first run does and goes two columns further, so adding it meets
            // pixels already held.
            if (k.overlap) runs.push_back(CompRun{runs[0].y, runs[0].xl, runs[0].xr + 2});
            // Columns 45 to 47 lie inside the image of 48 columns and 48 to 50 outside, in the
            // middle of the list so that ordinary runs come before and after it.
            if (k.outside) runs.insert(runs.begin() + static_cast<long>(runs.size() / 2), CompRun{3, 45, 50});
            TestComp one, all;
            for (TestComp* c : {&one, &all}) {
                if (k.start != kNoImage) c->SetImageReference(&img);
                // Row 20 is below the 16 rows of the image, so these pixels are held but give no
                // colour.
                if (k.start == kHoldsRuns) c->AddRun(20, 0, 3, 1);
                // Leaves an attribute defined in a component that has no runs.
                if (k.start == kSized) c->GetSize();
            }
            const long readsBefore = img.reads;
            for (const CompRun& r : runs) one.AddRun(r.y, r.xl, r.xr, 1);
            const long readsOne = img.reads - readsBefore;
            // Must come after the single adds: the check below takes both batches from one counter
            // and expects equal numbers of channel reads.
            comp_upkeep::Collected::Add(all, runs.data(), static_cast<int>(runs.size()));
            EXPECT_EQ(img.reads - readsBefore - readsOne, readsOne);
            ASSERT_EQ(all.Runs(), one.Runs());
            EXPECT_EQ(all.m_nSize, one.m_nSize);
            EXPECT_EQ(bits(all.m_fCenterX), bits(one.m_fCenterX));
            EXPECT_EQ(bits(all.m_fCenterY), bits(one.m_fCenterY));
            EXPECT_EQ(all.m_dwColor, one.m_dwColor);
            EXPECT_EQ(all.m_rcBounding, one.m_rcBounding);
            ASSERT_EQ(all.m_nExtBorder, one.m_nExtBorder);
            EXPECT_EQ(all.ExtBorder(), one.ExtBorder());
            EXPECT_EQ(all.m_nIntBorder, COMP_UNDEFINED);
            EXPECT_EQ(all.m_nExtConnections, COMP_UNDEFINED);
            EXPECT_EQ(all.m_nIntConnections, COMP_UNDEFINED);
            EXPECT_EQ(all.m_pBoundary, nullptr);
            EXPECT_EQ(all.m_wType, one.m_wType);
            // Both go on alike.
            one.AddRun(7, 50, 52, 1);
            all.AddRun(7, 50, 52, 1);
            EXPECT_EQ(all.m_dwColor, one.m_dwColor);
            EXPECT_EQ(all.ExtBorder(), one.ExtBorder());
        }
    }
}

TEST(CompRuns, PointsAndRemoval) {
    TestComp c;
    c.AddRun(0, 0, 4, 0);
    c.Select(1);
    c.AddPoint(CPoint(9, 0));
    EXPECT_EQ(c.GetType(), 1);  // adding a point resets the type word

    c.AddPoint(2, 2);
    // The return value is the number of runs left, here two of three.
    EXPECT_EQ(c.RemoveRun(RUN_LAST, 0), 2);
    EXPECT_EQ(c.Runs(), (std::vector<std::tuple<int, int, int>>{{0, 0, 4}, {0, 9, 9}}));
    c.AddPoint(2, 2);
    // With three runs held the valid indexes are 0 to 2. An index outside them removes nothing and
    // still answers the count, and GetRun answers null.
    EXPECT_EQ(c.RemoveRun(3, 1), 3);
    EXPECT_EQ(c.RemoveRun(-1, 1), 3);
    EXPECT_EQ(c.GetRun(3), nullptr);
    EXPECT_EQ(c.GetRun(-1), nullptr);
    EXPECT_EQ(c.RemoveRun(RUN_FIRST, 0), 2);
    EXPECT_EQ(c.Runs(), (std::vector<std::tuple<int, int, int>>{{0, 9, 9}, {2, 2, 2}}));

    TestComp m;
    m.AddRun(0, 0, 4, 0);
    // A pixel taken from the middle splits 0 to 4 into 0 to 1 and 3 to 4. One at an end, as (0, 0)
    // below, only shortens its run, and one not held changes nothing.
    EXPECT_EQ(m.RemovePoint(2, 0), 2);
    EXPECT_EQ(m.Runs(), (std::vector<std::tuple<int, int, int>>{{0, 0, 1}, {0, 3, 4}}));
    EXPECT_EQ(m.RemovePoint(7, 0), 2);
    EXPECT_EQ(m.RemovePoint(CPoint(0, 0)), 2);
    EXPECT_EQ(m.Runs(), (std::vector<std::tuple<int, int, int>>{{0, 1, 1}, {0, 3, 4}}));

    TestImage img(10, 10, 5);
    TestComp one;
    one.SetImageReference(&img);
    one.AddRun(1, 1, 3, 1);
    one.GetVexed();
    // Taking away the only run empties the component altogether: the image reference and the vexed
    // area go too, even with the incremental form.
    EXPECT_EQ(one.RemoveRun(0, 1), 0);
    EXPECT_EQ(one.m_pImage, nullptr);
    EXPECT_EQ(one.m_pVexed, nullptr);
    EXPECT_TRUE(one.AllUndefined());
}

TEST(CompRuns, IncrementalRemoval) {
    TestImage img(20, 8, 6);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 50; ++trial) {
        TestComp c;
        c.SetImageReference(&img);
        for (int k = 0; k < 10; ++k) {
            const int xl = static_cast<int>(rng() % 15);
            c.AddRun(static_cast<int>(rng() % 6), xl, xl + static_cast<int>(rng() % 4), 0);
        }
        c.GetBoundingRect();  // kept or recomputed from here on
        // Stops at one run, since removing that one would clear the attributes this test compares.
        while (c.GetMaxRun() > 1) {
            const int index = static_cast<int>(rng() % static_cast<unsigned>(c.GetMaxRun()));
            c.RemoveRun(index, 1);
            // The model is built anew from the runs that remain, so errors that would add up over
            // many removals are found at the step where they arise.
            Pixels px;
            for (const auto& [y, xl, xr] : c.Runs()) {
                for (int x = xl; x <= xr; ++x) px.insert({y, x});
            }
            // Read from the field, not through GetSize, so it is the removal itself that must have
            // left the size defined.
            ASSERT_EQ(c.m_nSize, static_cast<int>(px.size()));
            // The border list is dropped by a removal, while an incremental add keeps it up to
            // date.
            EXPECT_EQ(c.m_nExtBorder, COMP_UNDEFINED);
            EXPECT_EQ(c.m_rcBounding, BoundsOf(px));
            double sx = 0;
            double sy = 0;
            for (const auto& [py, pxx] : px) sx += pxx, sy += py;
            EXPECT_NEAR(c.m_fCenterX, sx / px.size(), 1e-3);
            EXPECT_NEAR(c.m_fCenterY, sy / px.size(), 1e-3);
        }
    }
}

TEST(CompAttributes, EmptyAndSinglePixel) {
    TestComp empty;
    // An empty component answers 1 for width and height although its size is 0.
    EXPECT_EQ(empty.GetWidth(), 1);
    EXPECT_EQ(empty.GetHeight(), 1);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetCenterX(), COMP_UNDEFINED_CENTER);
    EXPECT_EQ(empty.GetCenterY(), COMP_UNDEFINED_CENTER);
    EXPECT_EQ(empty.GetColorRGB(), COMP_UNDEFINED_COLOR);
    EXPECT_EQ(empty.GetMaxExternalBorder(), 0);
    EXPECT_EQ(empty.m_pExtBorder, nullptr);

    TestComp origin;
    origin.AddPoint(0, 0);
    // The rectangle of this pixel is all zeros, which IsRectNull cannot tell from an undefined
    // one, so the answer has to be right even when the cache looks empty.
    EXPECT_EQ(origin.GetBoundingRect(), CRect(0, 0, 0, 0));
    EXPECT_EQ(origin.GetWidth(), 1);
    EXPECT_EQ(origin.GetHeight(), 1);
    EXPECT_EQ(origin.GetColorRGB(), COMP_UNDEFINED_COLOR);  // no image

    // Runs taken over as a file holds them, further apart than an int
    // counts: the span is INT_MAX.
    CompRun far[] = {{INT_MIN, INT_MIN, INT_MIN + 2}, {6, INT_MAX - 1, INT_MAX}};
    TestComp spread(far, 2);
    EXPECT_EQ(spread.GetWidth(), INT_MAX);
    // Rows INT_MIN to 6 span 2147483655, eight more than INT_MAX, so the true height does not fit
    // an int.
    EXPECT_EQ(spread.GetHeight(), INT_MAX);
}

TEST(CompBorder, KnownShapes) {
    struct Case {
        std::vector<CompRun> runs;
        std::vector<std::pair<int, int>> expected;  // empty: compare with the 8-neighbour set
    };
    // The single pixel at column 5, row 5 has its eight neighbours written out in row order, which
    // also checks BorderOf's own order against a list made by hand.
    const Case cases[] = {
        {{{5, 5, 5}}, {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}},
        {{{0, 0, 0}, {1, 0, 1}}, {}},
        {{{0, 0, 2}, {1, 0, 0}, {1, 2, 2}, {2, 0, 2}}, {}},
    };
    for (const Case& k : cases) {
        Pixels px;
        TestComp c;
        for (const CompRun& r : k.runs) {
            c.AddRun(r.y, r.xl, r.xr, 0);
            for (int x = r.xl; x <= r.xr; ++x) px.insert({r.y, x});
        }
        c.GetMaxExternalBorder();
        EXPECT_EQ(c.ExtBorder(), k.expected.empty() ? BorderOf(px) : k.expected);
    }
    TestComp l;
    l.AddPoint(0, 0);
    l.AddPoint(0, 1);
    l.AddPoint(1, 1);
    // The 4 by 4 square around the shape has 16 places; less the 3 pixels and the corner (2, -1),
    // which touches none of them, 12 remain.
    EXPECT_EQ(l.GetMaxExternalBorder(), 12);
    const auto lb = l.ExtBorder();
    EXPECT_NE(std::find(lb.begin(), lb.end(), std::make_pair(1, 0)), lb.end());
    EXPECT_NE(std::find(lb.begin(), lb.end(), std::make_pair(-1, 0)), lb.end());
    TestComp ring;
    ring.AddRun(0, 0, 2, 0);
    ring.AddRun(1, 0, 0, 0);
    ring.AddRun(1, 2, 2, 0);
    ring.AddRun(2, 0, 2, 0);
    // The 5 by 5 square has 25 places, less the 8 pixels of the ring. The hole in the middle
    // counts as border too; all eight pixels touch it, yet it may be listed only once.
    EXPECT_EQ(ring.GetMaxExternalBorder(), 17);
    const auto rb = ring.ExtBorder();
    EXPECT_EQ(std::count(rb.begin(), rb.end(), std::make_pair(1, 1)), 1);
}

// A list taken from outside (as an archive gives it), unsorted: the ring
// update sorts it whole and goes on with the sorted form.
TEST(CompBorder, RingUpdateOfForeignList) {
    std::mt19937 rng(17);
    Pixels px;
    TestComp source;
    for (int k = 0; k < 12; ++k) {
        const int y = static_cast<int>(rng() % 6);
        const int xl = static_cast<int>(rng() % 15);
        source.AddRun(y, xl, xl + 2, 0);
        for (int x = xl; x <= xl + 2; ++x) px.insert({y, x});
    }
    source.GetMaxExternalBorder();
    std::vector<POINT> shuffled(source.m_pExtBorder, source.m_pExtBorder + source.m_nExtBorder);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);

    TestComp c;
    // The array is made with new because AttachRuns takes it over, unlike the constructor from
    // runs, which copies.
    auto* runs = new CompRun[source.m_nRuns];
    std::copy_n(source.m_pRuns, source.m_nRuns, runs);
    c.AttachRuns(runs, source.m_nRuns);
    c.SortRuns();
    c.GetSize();
    c.m_pExtBorder = new POINT[shuffled.size()];
    std::copy(shuffled.begin(), shuffled.end(), c.m_pExtBorder);
    // List and count are set directly and must agree; the size was defined beforehand, so the
    // component already has attributes when the first run arrives.
    c.m_nExtBorder = static_cast<int>(shuffled.size());
    for (int k = 0; k < 6; ++k) {
        const int y = static_cast<int>(rng() % 7);
        const int xl = static_cast<int>(rng() % 18);
        c.AddRun(y, xl, xl + 1, 1);
        for (int x = xl; x <= xl + 1; ++x) px.insert({y, x});
        // Each step must take out the points the new run covers and put in its new neighbours, in
        // sorted order with no point twice.
        ASSERT_EQ(c.ExtBorder(), BorderOf(px));
    }
}

TEST(CompCache, GettersComputeOnce) {
    TestImage img(10, 10, 8);
    TestComp c;
    c.SetImageReference(&img);
    c.AddRun(1, 2, 5, 0);
    c.AddRun(2, 3, 4, 0);
    const unsigned long colour = c.GetColorRGB();
    const long reads = img.reads;
    // Six pixels with three channels each.
    EXPECT_EQ(reads, 18);
    // Paints the image white behind the component's back: an unchanged answer and an unchanged
    // read count show that the colour came from the cache.
    img.pixels.assign(img.pixels.size(), 0xFFFFFF);
    EXPECT_EQ(c.GetColorRGB(), colour);
    EXPECT_EQ(img.reads, reads);

    // Stored values are answered as they stand.
    c.m_nSize = 77;
    c.m_fCenterX = 1.25f;
    c.m_fCenterY = 2.5f;
    c.m_rcBounding = CRect(1, 1, 9, 9);
    EXPECT_EQ(c.GetSize(), 77);
    EXPECT_EQ(c.GetCenterX(), 1.25f);
    EXPECT_EQ(c.GetCenterY(), 2.5f);
    EXPECT_EQ(c.GetWidth(), 9);
    c.GetMaxExternalBorder();
    POINT* list = c.m_pExtBorder;
    EXPECT_EQ(c.GetMaxExternalBorder(), static_cast<int>(BorderOf({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}}).size()));
    // The same pointer shows that the list was not built a second time.
    EXPECT_EQ(c.m_pExtBorder, list);

    // GetCenterY alone computes both coordinates.
    c.ResetAttributes();
    // The rows sum to 4 * 1 + 2 * 2 = 8 over six pixels; the columns sum to 21, which gives 3.5.
    EXPECT_EQ(c.GetCenterY(), 8.0f / 6.0f);
    EXPECT_EQ(c.m_fCenterX, 3.5f);

    // The same image keeps the cache, another one resets it.
    c.Select(1);
    c.GetSize();
    c.SetImageReference(&img);
    EXPECT_EQ(c.m_nSize, 6);
    // IsSelected answers the flag bit itself, 8, not 1.
    EXPECT_EQ(c.IsSelected(), 8);
    TestImage other(10, 10, 9);
    c.SetImageReference(&other);
    // Colours and the rest may not outlive the image they were taken with; the type word goes back
    // to 1, so the selection is lost as well.
    EXPECT_TRUE(c.AllUndefined());
    EXPECT_EQ(c.GetType(), 1);
    EXPECT_EQ(c.GetColorRGB(), MeanOf({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}}, other));
}

TEST(CompType, SelectionAndType) {
    TestComp c;
    EXPECT_EQ(c.GetType(), 1);
    // A second argument of 1 adds the bits to those already set: 1 | 0x12 = 0x13. With 0, as
    // further down, the word is replaced whole.
    c.SetType(0x12, 1);
    EXPECT_EQ(c.GetType(), 0x13);
    c.Select(1);
    EXPECT_EQ(c.IsSelected(), 8);
    EXPECT_EQ(c.GetType(), 0x1B);
    c.Select(0);
    EXPECT_EQ(c.IsSelected(), 0);
    c.SetType(0x4, 0);
    EXPECT_EQ(c.GetType(), 0x4);
    c.ResetAttributes();
    EXPECT_EQ(c.GetType(), 1);
}

TEST(CompLifeCycle, ClearEmptyCopyAndHandOver) {
    TestImage img(10, 10, 10);
    TestComp c;
    c.SetImageReference(&img);
    c.AddRun(1, 1, 4, 1);
    c.AddRun(2, 2, 2, 1);
    // Gives the vexed area a run of its own, so the copy can be told from an area newly made and
    // empty.
    c.GetVexed()->AddRun(0, 0, 1, 0);
    c.Select(1);

    TestComp d(c);
    EXPECT_EQ(d.Runs(), c.Runs());
    EXPECT_EQ(d.m_nSize, c.m_nSize);
    EXPECT_EQ(d.m_dwColor, c.m_dwColor);
    EXPECT_EQ(d.m_rcBounding, c.m_rcBounding);
    EXPECT_EQ(d.ExtBorder(), c.ExtBorder());
    EXPECT_EQ(d.m_wType, c.m_wType);
    EXPECT_EQ(d.m_pImage, &img);
    ASSERT_NE(d.m_pVexed, nullptr);
    // The copy has its own vexed area, as each component deletes its own, while the image is only
    // referred to and is shared by both.
    EXPECT_NE(d.m_pVexed, c.m_pVexed);
    EXPECT_EQ(d.m_pVexed->GetMaxRun(), 1);
    d.AddRun(5, 0, 0, 0);
    EXPECT_EQ(c.GetMaxRun(), 2);

    // Clear gives up runs, attributes and vexed area but keeps the image reference; Empty gives up
    // that as well.
    c.Clear();
    EXPECT_EQ(c.GetMaxRun(), 0);
    EXPECT_EQ(c.m_pRuns, nullptr);
    EXPECT_EQ(c.m_pVexed, nullptr);
    EXPECT_EQ(c.m_pImage, &img);
    EXPECT_TRUE(c.AllUndefined());
    c.Empty();
    EXPECT_EQ(c.m_pImage, nullptr);

    CompRun given[] = {{3, 5, 6}, {1, 0, 0}, {3, 1, 2}};
    TestComp t(given, 3);
    EXPECT_EQ(t.Runs(), (std::vector<std::tuple<int, int, int>>{{3, 5, 6}, {1, 0, 0}, {3, 1, 2}}));
    // The constructor copies the caller's array, here one on the stack, and keeps the order given.
    EXPECT_NE(t.m_pRuns, given);

    TestComp h;
    // A type word other than 1 shows that neither AttachRuns nor SortRuns resets it.
    h.SetType(0x7, 0);
    h.AttachRuns(new CompRun[3]{{3, 5, 6}, {1, 0, 0}, {3, 1, 2}}, 3);
    h.SortRuns();
    EXPECT_EQ(h.Runs(), (std::vector<std::tuple<int, int, int>>{{1, 0, 0}, {3, 1, 2}, {3, 5, 6}}));
    EXPECT_EQ(h.GetType(), 0x7);
    EXPECT_EQ(h.GetSize(), 5);
}

TEST(CompVexed, CreateKeepAndReplace) {
    TestComp c;
    CComp* v = c.GetVexed();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetMaxRun(), 0);
    EXPECT_EQ(v->GetType(), 1);
    EXPECT_EQ(c.GetVexed(), v);
    // Setting the area already held must not delete it first, or the component would keep a
    // dangling pointer.
    c.SetVexed(v);
    EXPECT_EQ(c.m_pVexed, v);
    CComp* w = new CComp;
    // From here on c owns w, so the test does not delete it.
    c.SetVexed(w);
    EXPECT_EQ(c.m_pVexed, w);
    c.SetVexed(nullptr);
    EXPECT_EQ(c.m_pVexed, nullptr);
    c.GetVexed();
    c.DiscardVexedArea();
    EXPECT_EQ(c.m_pVexed, nullptr);
}

// --- Faults mended on purpose ---

TEST(CompMended, RemoveRunClampsMeanColour) {
    // Red 0 at (0, 0) and 1 at (2, 0): the truncated mean is 0, and taking
    // away the 1 leaves (0 * 2 - 1) / 1, which must not wrap to 255.
    TestImage img(4, 1, 0);
    // The low byte is red, so the third pixel has red 1 and the others are black.
    img.pixels = {0x000000, 0x000000, 0x000001, 0x000000};
    TestComp c;
    c.SetImageReference(&img);
    c.AddPoint(0, 0);
    c.AddPoint(2, 0);
    EXPECT_EQ(c.GetColorRGB(), 0u);
    c.RemoveRun(1, 1);
    EXPECT_EQ(c.m_dwColor, 0u);
    EXPECT_EQ(c.m_nSize, 1);
}

TEST(CompMended, RemovePointLeavesNoStaleAttributes) {
    TestImage img(10, 3, 11);
    // Columns 0, 2 and 4 are the left end, the middle and the right end of the run, the three ways
    // RemovePoint can shorten or split it.
    for (const int x : {0, 2, 4}) {
        TestComp c;
        c.SetImageReference(&img);
        c.AddRun(0, 0, 4, 1);
        c.AddRun(2, 0, 1, 1);
        c.Select(1);
        c.RemovePoint(x, 0);
        // The attributes must go because the pixels changed, but the selection flag stays, unlike
        // after a plain add.
        EXPECT_TRUE(c.AllUndefined());
        EXPECT_EQ(c.IsSelected(), 8);
        EXPECT_EQ(c.GetSize(), 6);
        // Incremental removal now starts from the true size.
        c.RemoveRun(RUN_LAST, 1);
        // Five and two pixels less the one removed make 6, and the last run takes 2 of them.
        EXPECT_EQ(c.m_nSize, 4);
    }
    // A pixel alone in its run goes through the incremental removal.
    TestComp d;
    d.SetImageReference(&img);
    d.AddRun(0, 0, 4, 1);
    d.AddPoint(7, 1);
    d.GetSize();
    d.RemovePoint(7, 1);
    // Read from the field: the removal kept the attributes up to date. Columns 0 to 4 remain, with
    // centre 2.
    EXPECT_EQ(d.m_nSize, 5);
    EXPECT_EQ(d.m_fCenterX, 2.0f);
    EXPECT_NE(d.m_dwColor, COMP_UNDEFINED_COLOR);
}

TEST(CompMended, SetVexedNeverMakesAnOwnershipCycle) {
    TestComp c;
    TestComp* v = new TestComp;
    c.SetVexed(v);
    c.SetVexed(&c);
    // A component asked to own itself refuses and keeps the area it had.
    EXPECT_EQ(c.m_pVexed, v);
    // v owning c as well would make each own the other.
    v->SetVexed(&c);
    EXPECT_EQ(v->m_pVexed, nullptr);

    // An area further down the chain is taken out of it, not deleted with it.
    TestComp* deeper = new TestComp;
    v->SetVexed(deeper);
    deeper->AddPoint(3, 3);
    // Before this call c owns v and v owns deeper. Afterwards c owns deeper directly, and v must
    // not be used again.
    c.SetVexed(deeper);
    EXPECT_EQ(c.m_pVexed, deeper);
    EXPECT_EQ(deeper->GetMaxRun(), 1);
}

TEST(CompMended, AssignFromOwnVexedArea) {
    TestComp c;
    c.AddRun(0, 0, 3, 0);
    CComp* v = c.GetVexed();
    v->AddRun(4, 1, 2, 0);
    v->GetVexed()->AddPoint(9, 9);
    // The cast makes this CComp's own assignment, not the one of TestComp. The source belongs to
    // the target, so it has to be read before the target gives up its old contents.
    static_cast<CComp&>(c) = *v;
    EXPECT_EQ(c.Runs(), (std::vector<std::tuple<int, int, int>>{{4, 1, 2}}));
    ASSERT_NE(c.m_pVexed, nullptr);
    // The area nested inside the source has become the area of c, with its one run.
    EXPECT_EQ(c.m_pVexed->GetMaxRun(), 1);
    static_cast<CComp&>(c) = c;
    EXPECT_EQ(c.GetMaxRun(), 1);
}

TEST(CompMended, LargeComponentMeanDoesNotOverflow) {
    // 10 million white pixels: mean times size passes 2^31.
    TestImage img(10000000, 2, TestImage::Uniform{0xFFFFFF}, 0);
    TestComp c;
    c.SetImageReference(&img);
    c.AttachRuns(new CompRun[1]{{0, 0, 9999999}}, 1);
    // The attributes are set by hand, so ten million pixels need not be read first and the next
    // add starts from the full weight.
    c.m_nSize = 10000000;
    c.m_fCenterX = 4999999.5f;
    c.m_fCenterY = 0.0f;
    c.m_dwColor = 0xFFFFFF;
    c.m_rcBounding = CRect(0, 0, 9999999, 0);
    c.m_nExtBorder = 0;
    // The channel sum is 255 * 10000000 = 2550000000, above the 2147483647 of a signed 32-bit int.
    // One more white pixel must leave the mean white.
    c.AddRun(1, 0, 0, 1);
    EXPECT_EQ(c.m_dwColor, 0xFFFFFFu);
    EXPECT_EQ(c.m_nSize, 10000001);
}

TEST(CompMended, BorderRingFarInNegativeCoordinates) {
    std::mt19937 rng(3);
    TestComp c;
    Pixels px;
    // Rows lie from -110 to -99 and columns from -112 to -94, so rows, columns and their
    // neighbours are negative throughout.
    for (int k = 0; k < 40; ++k) {
        const int y = -110 + static_cast<int>(rng() % 12);
        const int xl = -112 + static_cast<int>(rng() % 16);
        const int xr = xl + static_cast<int>(rng() % 4);
        c.AddRun(y, xl, xr, 1);
        for (int x = xl; x <= xr; ++x) px.insert({y, x});
        ASSERT_EQ(c.ExtBorder(), BorderOf(px)) << k;
    }
}

TEST(CompMended, InconsistentCachesDoNotDivideByZero) {
    TestImage img(10, 10, 12);
    // Runs without pixels, taken as they are.
    CompRun hollow[] = {{0, 5, 3}};
    TestComp h(hollow, 1);
    h.SetImageReference(&img);
    // No pixel counts here, so the mean must be undefined and not a division by 0.
    EXPECT_EQ(h.GetColorRGB(), COMP_UNDEFINED_COLOR);

    // A stored size that the runs cannot have (as a damaged archive gives).
    TestComp c;
    c.SetImageReference(&img);
    c.AddRun(0, 0, 2, 0);
    c.AddRun(1, 0, 2, 0);
    c.GetColorRGB();
    c.GetCenterX();
    // The true size is 6. Removing a run of 3 from a stored 3 would leave 0 pixels with a run
    // still held, so the stored values are dropped and GetSize counts the 3 left.
    c.m_nSize = 3;
    c.RemoveRun(0, 1);
    EXPECT_EQ(c.m_nSize, COMP_UNDEFINED);
    EXPECT_EQ(c.m_dwColor, COMP_UNDEFINED_COLOR);
    EXPECT_EQ(c.GetSize(), 3);
}

// A component may lie partly or wholly outside its image (a crop keeps the
// components, an archive stores them as they are): only the pixels inside
// are read and counted, from scratch and incrementally alike.
TEST(CompMended, ColoursCountOnlyPixelsInsideTheImage) {
    const std::vector<CompRun> cases[] = {
        {{1, -3, 2}},
        {{2, 4, 9}, {3, 0, 1}},
        {{-1, 0, 3}, {0, 0, 1}},
        {{4, 0, 5}, {0, 2, 2}},
        {{7, 0, 3}},
        {{-2, -5, 12}, {1, 5, 5}},
        {{INT_MIN, INT_MIN, INT_MIN + 3}, {INT_MAX, INT_MAX - 3, INT_MAX}},
        {{0, -2, 1}, {1, 3, 8}, {2, 0, 0}, {3, -4, -1}, {-1, 0, 5}, {3, 5, 5}},
    };
    TestImage img(6, 4, 21, 0xFFFFFF);  // white outside, so a read there shows
    for (const auto& runs : cases) {
        Pixels px;
        TestComp plain;
        TestComp kept;
        plain.SetImageReference(&img);
        kept.SetImageReference(&img);
        DWORD colour = COMP_UNDEFINED_COLOR;
        for (const CompRun& r : runs) {
            // Must come before the pixels are inserted, as Counted is the weight of the old mean.
            // An undefined colour carried over from earlier runs has weight 0 and drops out.
            colour = AddToMean(px.empty() ? 0 : colour, Counted(px, &img), r.y, r.xl, r.xr, &img);
            // The long long column lets the loop end for a run that reaches INT_MAX.
            for (long long x = r.xl; x <= r.xr; ++x) px.insert({r.y, static_cast<int>(x)});
            plain.AddRun(r.y, r.xl, r.xr, 0);
            kept.AddRun(r.y, r.xl, r.xr, 1);
            ASSERT_EQ(kept.m_dwColor, colour) << r.y << " " << r.xl;
        }
        EXPECT_EQ(plain.GetColorRGB(), MeanOf(px, img)) << runs[0].y << " " << runs[0].xl;
        while (kept.GetMaxRun() > 1) {
            // Copied out because RemoveRun makes the pointer from GetRun invalid, and the model
            // still needs the run's ends.
            const CompRun r = *kept.GetRun(kept.GetMaxRun() - 1);
            colour = AddToMean(colour, Counted(px, &img), r.y, r.xl, r.xr, &img, -1);
            for (long long x = r.xl; x <= r.xr; ++x) px.erase({r.y, static_cast<int>(x)});
            kept.RemoveRun(RUN_LAST, 1);
            // Once the pixels that remain all lie outside, the expected colour is undefined again.
            ASSERT_EQ(kept.m_dwColor, colour) << r.y << " " << r.xl;
        }
    }
    // The model asks Inside before it reads, so a count above 0 could only come from the
    // component.
    EXPECT_EQ(img.outsideReads, 0);
}

// The same through a bi-level image whose components a crop left outside.
TEST(CompMended, ColoursOfComponentsCroppedAway) {
    for (const int update : {0, 1}) {
        CBiLevelImage image;
        image.Create(16, 16, 0xFFFFFF, nullptr);
        // The stroke covers row 12, columns 2 to 13, and lies wholly outside after the crop to the
        // top left corner. The single dot at (1, 1) stays inside.
        for (int x = 2; x < 14; ++x) image.SetRGBColor(x, 12, 0);
        image.SetRGBColor(1, 1, 0);
        image.CCAnalysis(1);
        ASSERT_EQ(image.GetMaxComponent(), 2);
        image.Crop(0, 0, 4, 4);
        CComp* stroke = image.GetComponent(1);
        // Drops the colour kept from before the crop, so that it has to be computed against the
        // smaller image.
        stroke->ResetAttributes();
        EXPECT_EQ(stroke->GetColorRGB(), COMP_UNDEFINED_COLOR);
        // Two pixels left of the image, four white ones inside.
        stroke->AddRun(0, -2, 3, update);
        EXPECT_EQ(stroke->GetColorRGB(), RGB(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0)));
        CComp* dot = image.GetComponent(0);
        dot->ResetAttributes();
        EXPECT_EQ(dot->GetColorRGB(), 0u);
    }
}

// Runs enter only when they hold pixels and fit a row of the widest image:
// AddRun and the constructor from runs take nothing else, and the walks
// over runs already held (a caller may change one through GetRun) end.
TEST(CompMended, RunsWithoutPixelsOrTooLongAreRefused) {
    // A run may hold at most this many pixels: 0 to longest - 1 is taken, and 0 to longest, one
    // more, is refused.
    const int longest = image_limits::kMaxSide;
    struct Case {
        CompRun run;
        bool taken;
    };
    const Case cases[] = {
        {{0, 5, 4}, false},
        {{0, 0, longest}, false},
        {{0, INT_MIN, INT_MAX}, false},
        {{0, INT_MAX, INT_MIN}, false},
        {{0, 0, longest - 1}, true},
        {{INT_MAX, INT_MAX - longest + 1, INT_MAX}, true},
        {{INT_MIN, INT_MIN, INT_MIN + longest - 1}, true},
    };
    for (const Case& k : cases) {
        TestComp c;
        c.AddRun(k.run.y, k.run.xl, k.run.xr, 1);
        EXPECT_EQ(c.GetMaxRun(), k.taken ? 1 : 0) << k.run.xl << " " << k.run.xr;
        // The run in question stands between two good ones, so the constructor has to leave out
        // that one alone and keep the order of the others.
        CompRun given[] = {{1, 0, 2}, k.run, {0, 3, 3}};
        TestComp copied(given, 3);
        EXPECT_EQ(copied.GetMaxRun(), k.taken ? 3 : 2);
        EXPECT_EQ(copied.GetRun(0)->y, 1);
        TestComp other;
        other.AddRun(9, 0, 0, 0);
        *other.GetRun(0) = k.run;
        TestComp sum;
        // Here the run got in through the pointer from GetRun, past the checks, and must be
        // stopped when it is added to another component.
        sum += other;
        EXPECT_EQ(sum.GetMaxRun(), k.taken ? 1 : 0);
    }

    // A run without pixels already held is passed over: the stretches
    // around it go in whole, and it stays as it is.
    for (const int update : {0, 1}) {
        TestComp c;
        c.AddRun(0, 0, 1, 0);
        c.AddRun(0, 20, 21, 0);
        c.AddRun(0, 30, 31, 0);
        *c.GetRun(1) = CompRun{0, 10, 4};
        c.AddRun(0, 2, 12, update);
        // The stretch 2 to 12 joins 0 to 1 on its left. It is not split at the run 10 to 4, which
        // stands between it and the last run unchanged.
        EXPECT_EQ(c.Runs(), (std::vector<std::tuple<int, int, int>>{{0, 0, 12}, {0, 10, 4}, {0, 30, 31}}));
        // Of this stretch only 13 to 29 is new; it closes the gap up to 30 to 31, so columns 0 to
        // 31 are covered.
        c.AddRun(0, 5, 29, update);
        for (int x = -1; x <= 32; ++x) EXPECT_EQ(c.PtInComponent(x, 0), x >= 0 && x <= 31) << x;
        if (update) {
            EXPECT_EQ(c.m_nSize, 32);
        }
    }
}

// Runs at the ends of the int range: every neighbour computation is wide,
// points beyond the range are not listed, and the incremental attributes
// agree with the ones computed from scratch.
TEST(CompMended, RunsAtTheEndsOfTheIntRange) {
    const std::vector<CompRun> cases[] = {
        {{0, INT_MAX - 3, INT_MAX}},
        {{INT_MIN, 0, 3}},
        {{INT_MAX, INT_MIN, INT_MIN + 2}, {INT_MAX - 1, INT_MIN + 1, INT_MIN + 4}},
        {{INT_MIN, INT_MAX - 1, INT_MAX}, {INT_MIN + 1, INT_MAX, INT_MAX}, {INT_MIN + 2, INT_MAX - 2, INT_MAX}},
        {{INT_MAX, -2, 2}, {INT_MIN, -2, 2}},
    };
    for (const auto& runs : cases) {
        TestComp c;
        Pixels px;
        for (const CompRun& r : runs) {
            c.AddRun(r.y, r.xl, r.xr, 1);
            for (long long x = r.xl; x <= r.xr; ++x) px.insert({r.y, static_cast<int>(x)});
        }
        ASSERT_EQ(c.Runs(), RunsOf(px));
        EXPECT_EQ(c.m_nSize, static_cast<int>(px.size()));
        EXPECT_EQ(c.ExtBorder(), BorderOf(px));
        EXPECT_EQ(c.m_rcBounding, BoundsOf(px));
        // Single-precision sums of coordinates near 2^31: near within the rounding at that size.
        long double sx = 0, sy = 0;
        for (const auto& [y, x] : px) sx += x, sy += y;
        const double cx = static_cast<double>(sx / px.size()), cy = static_cast<double>(sy / px.size());
        // About 2147. Floats just below 2^31 lie 128 apart, so a sum and a division can miss the
        // exact mean by far more than 1.
        const double near = 1e-6 * 2147483648.0;
        EXPECT_NEAR(c.m_fCenterX, cx, near);
        EXPECT_NEAR(c.m_fCenterY, cy, near);

        // The copy is stripped of its attributes, so the values below are computed from the runs
        // and can be held against those kept step by step in c.
        TestComp fresh(c);
        fresh.ResetAttributes();
        EXPECT_EQ(fresh.GetMaxExternalBorder(), static_cast<int>(BorderOf(px).size()));
        EXPECT_EQ(fresh.ExtBorder(), BorderOf(px));
        // These shapes are so thin that each pixel touches a place outside, so the internal border
        // is the whole component.
        EXPECT_EQ(fresh.GetMaxInternalBorder(), static_cast<int>(px.size()));
        EXPECT_NEAR(fresh.GetCenterY(), cy, near);
        // Widened, as the span between the two ends may not fit an int; the limit to INT_MAX
        // matches what GetWidth answers.
        const long long width = static_cast<long long>(BoundsOf(px).right) - BoundsOf(px).left + 1;
        EXPECT_EQ(fresh.GetWidth(), static_cast<int>(std::min<long long>(width, INT_MAX)));
        int external = 0;
        for (const auto& [y, x] : px)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const long long ny = static_cast<long long>(y) + dy, nx = static_cast<long long>(x) + dx;
                    const bool beyond = ny < INT_MIN || ny > INT_MAX || nx < INT_MIN || nx > INT_MAX;
                    // Counts pairs of a pixel and a neighbour outside, so one outside place can
                    // count several times. A neighbour beyond the int range counts too, though no
                    // border list can hold it; beyond is tested first so that the casts get only
                    // values that fit.
                    external += (dx || dy) && (beyond || !px.count({static_cast<int>(ny), static_cast<int>(nx)}));
                }
        EXPECT_EQ(fresh.GetExternalConnections(), external);
        // Each pixel has eight neighbours, and those not external belong to the component. Two
        // pixels side by side have 16 pairs, 14 of them external, which leaves 2.
        EXPECT_EQ(fresh.ComputeConnections(fresh), 8 * static_cast<int>(px.size()) - external);
        ASSERT_NE(fresh.GetBoundary(1), nullptr);
        EXPECT_EQ(fresh.m_pBoundary[0].x, fresh.GetRun(0)->xl);
        // No result is checked from here on; the calls only have to finish with coordinates at the
        // ends of the range.
        fresh.RemovePoint(runs[0].xr, runs[0].y);
        fresh.RemoveRun(RUN_FIRST, 1);
        c.Thin();
    }
}

TEST(CompClass, RunTimeClass) {
    CObject* object = RUNTIME_CLASS(CComp)->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CComp)));
    // The top bit is MFC's VERSIONABLE_SCHEMA, and the low part is schema number 1.
    EXPECT_EQ(RUNTIME_CLASS(CComp)->m_wSchema, 0x80000001u);
    EXPECT_STREQ(RUNTIME_CLASS(CComp)->m_lpszClassName, "CComp");
    EXPECT_EQ(static_cast<CComp*>(object)->GetType(), 1);
    // CreateObject made the object on the heap for the caller to delete; the destructor of CObject
    // is virtual, so deleting through the base is right.
    delete object;
}

}  // namespace
