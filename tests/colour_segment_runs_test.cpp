// CHiColorImage colour segmentation by runs (ColorCC): a plain reference of
// the scheme (means summed afresh at every column, every run of the row above
// tested, merged runs relabelled in both rows, runs copied into each block)
// against the library on random images, with the library's perceptual test
// and with a test of this file's own through the virtual table; the shape
// cases; the block table's growth and its failure; the component list kept
// when there are no pixels; the dirty flag and the message queue.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "comp.h"
#include "hicolorimage.h"
#include "internal/colour_difference.h"
#include "varnelt.h"

// The block-table test makes the C heap refuse to grow blocks; every other
// call goes through to the allocator as it is.
namespace {
bool g_bReallocFails = false;
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    using Realloc = void* (*)(void*, size_t);
    static const Realloc next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    if (g_bReallocFails) return nullptr;
    return next(block, size);
}

namespace {

using Call = std::array<float, 7>;

// With m_nRule -1 the library's perceptual test decides; otherwise two colours
// are similar when their channels differ by at most m_nRule in sum.
class SegmentProbe : public CHiColorImage {
public:
    using CHiColorImage::m_bDirty;
    using CHiColorImage::m_ppLines;
    using CHiColorImage::m_Update;
    int CheckVisualSimilarity(float r1, float g1, float b1, float r2, float g2, float b2, int mode) override {
        if (m_bRecord) m_calls.push_back(Call{r1, g1, b1, r2, g2, b2, static_cast<float>(mode)});
        if (m_nRule < 0) return CHiColorImage::CheckVisualSimilarity(r1, g1, b1, r2, g2, b2, mode);
        return std::fabs(r1 - r2) + std::fabs(g1 - g2) + std::fabs(b1 - b2) <= static_cast<float>(m_nRule);
    }
    using CHiColorImage::CheckVisualSimilarity;

    int m_nRule = -1;
    bool m_bRecord = false;
    std::vector<Call> m_calls;
};

using Runs = std::vector<CComp::tagCompRun>;

struct Reference {
    std::vector<Runs> blocks;  // the active blocks in order, runs as collected
    int merges = 0;
    int made = 0;
    size_t longest = 0;
};

// The scheme step by step, without any shortcut.
Reference referenceColorCC(SegmentProbe& image, int eight) {
    struct Run {
        int x0, x1, y;
        float r, g, b;
        int block;
    };
    struct Block {
        int active;
        Runs runs;
    };
    const int k = eight ? 1 : 0;
    const int width = image.GetWidth();
    std::vector<Run> previous, current;
    std::vector<Block> blocks;
    Reference out;

    const auto close = [&](Run run) {
        int links = 0;
        for (size_t i = 0; i < previous.size(); ++i) {
            Run& p = previous[i];
            if (!(p.x0 - k <= run.x1 && run.x0 <= p.x1 + k)) continue;
            if (!image.CheckVisualSimilarity(run.r, run.g, run.b, p.r, p.g, p.b, 100)) continue;
            if (links == 0) {
                run.block = p.block;
                blocks[static_cast<size_t>(p.block)].runs.push_back({run.y, run.x0, run.x1});
            } else if (p.block != run.block) {
                const int from = p.block;
                Block& gone = blocks[static_cast<size_t>(from)];
                Runs& into = blocks[static_cast<size_t>(run.block)].runs;
                into.insert(into.end(), gone.runs.begin(), gone.runs.end());
                gone.runs.clear();
                gone.active = 0;
                for (Run& q : previous)
                    if (q.block == from) q.block = run.block;
                for (Run& q : current)
                    if (q.block == from) q.block = run.block;
                ++out.merges;
            }
            ++links;
        }
        if (links == 0) {
            run.block = static_cast<int>(blocks.size());
            blocks.push_back({1, {{run.y, run.x0, run.x1}}});
        }
        current.push_back(run);
    };

    for (int y = 0; y < image.GetHeight(); ++y) {
        current.clear();
        Run open{0, 0, y, 0, 0, 0, -1};
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            if (open.block != -1) {
                for (int i = open.x0; i <= open.x1; ++i) {
                    r += image.GetRed(i, y);
                    g += image.GetGreen(i, y);
                    b += image.GetBlue(i, y);
                }
                const int n = open.x1 - open.x0 + 1;
                r /= n;
                g /= n;
                b /= n;
            }
            if (x != 0 && x != width - 1 &&
                image.CheckVisualSimilarity(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y), r, g, b,
                                            100)) {
                open.x1 = x;
                continue;
            }
            if (open.block != -1) {
                if (x == width - 1) open.x1 = width - 1;
                open.r = r;
                open.g = g;
                open.b = b;
                close(open);
            }
            open = x == width - 1 ? Run{0, 0, y, 0, 0, 0, -1} : Run{x, x, y, 0, 0, 0, -2};
        }
        previous = current;
    }
    out.made = static_cast<int>(blocks.size());
    for (Block& block : blocks) {
        if (!block.active) continue;
        out.longest = std::max(out.longest, block.runs.size());
        out.blocks.push_back(block.runs);
    }
    return out;
}

// Each component as a fresh one fed the block's runs in the collected order:
// the incremental mean colour and centre show that order.
void expectComponents(CImage& image, const std::vector<Runs>& blocks) {
    ASSERT_EQ(image.GetMaxComponent(), static_cast<int>(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("component " + std::to_string(i));
        CComp want;
        want.SetImageReference(&image);
        for (const auto& r : blocks[i]) want.AddRun(r.y, r.xl, r.xr, 1);
        CComp& got = *image.GetComponent(static_cast<int>(i));
        ASSERT_EQ(got.GetMaxRun(), want.GetMaxRun());
        for (int j = 0; j < want.GetMaxRun(); ++j) {
            EXPECT_EQ(got.GetRun(j)->y, want.GetRun(j)->y);
            EXPECT_EQ(got.GetRun(j)->xl, want.GetRun(j)->xl);
            EXPECT_EQ(got.GetRun(j)->xr, want.GetRun(j)->xr);
        }
        EXPECT_EQ(got.GetSize(), want.GetSize());
        EXPECT_EQ(got.GetCenterX(), want.GetCenterX());
        EXPECT_EQ(got.GetCenterY(), want.GetCenterY());
        EXPECT_EQ(got.GetColorRGB(), want.GetColorRGB());
        EXPECT_EQ(got.GetBoundingRect(), want.GetBoundingRect());
        EXPECT_EQ(got.GetMaxExternalBorder(), want.GetMaxExternalBorder());
        EXPECT_EQ(got.GetType(), 1);
    }
}

COLORREF rgb(int r, int g, int b) { return static_cast<COLORREF>(r | g << 8 | b << 16); }

// A few base colours with some noise, so that runs both grow and break and
// rows both link and merge.
void fillRandom(SegmentProbe& image, std::mt19937& rng, int jitter) {
    std::uniform_int_distribution<int> channel(0, 255), noise(-jitter, jitter);
    std::vector<std::array<int, 3>> bases(2 + rng() % 3);
    for (auto& c : bases) c = {channel(rng), channel(rng), channel(rng)};
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            const auto& c = bases[rng() % bases.size()];
            const auto ch = [&](int v) { return std::clamp(v + noise(rng), 0, 255); };
            image.SetRGBColor(x, y, rgb(ch(c[0]), ch(c[1]), ch(c[2])));
        }
    }
}

TEST(ColourSegmentRuns, MatchesThePlainSchemeOnRandomImages) {
    std::mt19937 rng(20240611);
    int merges = 0, most = 0;
    size_t longest = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const bool big = trial % 40 == 0;
        const int width = big ? 48 : 1 + static_cast<int>(rng() % 14);
        const int height = big ? 40 : 1 + static_cast<int>(rng() % 10);
        SegmentProbe image;
        image.Create(width, height, 0, nullptr);
        // Odd trials use this file's test, with a tolerance of its own.
        image.m_nRule = trial % 2 ? 20 + static_cast<int>(rng() % 60) : -1;
        fillRandom(image, rng, image.m_nRule < 0 ? 12 : 25);
        for (int eight = 0; eight < 2; ++eight) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " eight " + std::to_string(eight));
            image.m_bRecord = true;
            image.m_calls.clear();
            const Reference ref = referenceColorCC(image, eight);
            const std::vector<Call> refCalls = image.m_calls;
            image.m_calls.clear();
            image.ColorCC(eight);
            image.m_bRecord = false;
            EXPECT_EQ(image.m_calls, refCalls);
            expectComponents(image, ref.blocks);
            merges += ref.merges;
            most = std::max(most, ref.made);
            longest = std::max(longest, ref.longest);
        }
    }
    // The cases reached merges, a block table grown twice and run lists of
    // several pieces.
    EXPECT_GT(merges, 100);
    EXPECT_GT(most, 100);
    EXPECT_GT(longest, 40u);
}

// An image of the class itself makes its own visual test without the
// virtual calls; it must find the components the calls find.
TEST(ColourSegmentRuns, TheClassItselfFindsWhatItsVirtualTestFinds) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 40; ++trial) {
        const int width = 1 + static_cast<int>(rng() % (trial < 30 ? 20 : 160));
        const int height = 1 + static_cast<int>(rng() % 30);
        SegmentProbe probe;
        probe.Create(width, height, 0, nullptr);
        fillRandom(probe, rng, 4 + static_cast<int>(rng() % 30));
        CHiColorImage plain;
        plain.CreateDuplicate(&probe, 0);
        for (int eight = 0; eight < 2; ++eight) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " eight " + std::to_string(eight));
            const Reference ref = referenceColorCC(probe, eight);
            plain.ColorCC(eight);
            expectComponents(plain, ref.blocks);
        }
    }
}

// The bounds and answers the segmentation learns answer as the library's
// own tests, in any order of questions: colours of a few hues and
// lightnesses (so that questions come back to what was learnt) at every
// saturation, some outside 0..255.
TEST(ColourSegmentRuns, LearntAnswersAreTheLibrarys) {
    std::mt19937 rng(8);
    colour_difference::AchromaticThresholds learnt;
    const auto value = [&](int range) {
        const int v = static_cast<int>(rng() % range);
        return rng() % 50 == 0 ? (rng() % 2 ? -1 : 256) : v;
    };
    const int hues[] = {0, 17, 90, 160, 201, 255};
    const int lightnesses[] = {0, 12, 40, 100, 127, 128, 170, 230, 250, 255};
    const auto colour = [&] {
        return colour_difference::HLS{rng() % 8 ? hues[rng() % 6] : value(256),
                                      rng() % 8 ? lightnesses[rng() % 10] : value(256), value(256)};
    };
    for (int k = 0; k < 200000; ++k) {
        const colour_difference::HLS one = colour(), two = colour();
        ASSERT_EQ(learnt.Achromatic(one), VT_IsAchromatic(one.h, one.l, one.s) != 0);
        ASSERT_EQ(learnt.SaturationAlike(one, two, learnt.Chromatic(one), learnt.Chromatic(two)),
                  VT_CheckSaturationSimilarity(one.h, one.l, one.s, two.h, two.l, two.s) != 0)
            << one.h << " " << one.l << " " << one.s << " / " << two.h << " " << two.l << " " << two.s;
        ASSERT_EQ(learnt.LightnessAlike(one.l, two.l), VT_CheckLightnessSimilarity(one.l, two.l) != 0);
        ASSERT_EQ(learnt.HueAlike(one.h, two.h), VT_CheckHueSimilarity(one.h, two.h, -1.0f) != 0);
    }
}

// Pixels by letter: R red, W white, B blue, K black.
void paint(SegmentProbe& image, const std::vector<std::string>& rows) {
    image.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 0, nullptr);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            const COLORREF colour = c == 'R'   ? rgb(255, 0, 0)
                                    : c == 'W' ? rgb(255, 255, 255)
                                    : c == 'B' ? rgb(0, 0, 255)
                                               : rgb(0, 0, 0);
            image.SetRGBColor(static_cast<int>(x), static_cast<int>(y), colour);
        }
    }
}

TEST(ColourSegmentRuns, Shapes) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
        int eight;
        std::vector<Runs> components;  // runs in row, then column order
    } cases[] = {
        {"one colour: one full run per row", {"RRRRR", "RRRRR", "RRRRR"}, 0, {{{0, 0, 4}, {1, 0, 4}, {2, 0, 4}}}},
        {"two wide: one run of two per row", {"RB", "BR", "RR"}, 1, {{{0, 0, 1}}, {{1, 0, 1}}, {{2, 0, 1}}}},
        {"the last pixel joins the open run", {"RRRRRB"}, 0, {{{0, 0, 5}}}},
        {"a corner links with eight", {"RRRWWW", "WWWRRR"}, 1, {{{0, 0, 2}, {1, 3, 5}}, {{0, 3, 5}, {1, 0, 2}}}},
        {"a corner does not link with four",
         {"RRRWWW", "WWWRRR"},
         0,
         {{{0, 0, 2}}, {{0, 3, 5}}, {{1, 0, 2}}, {{1, 3, 5}}}},
        {"dissimilar runs above start a new component", {"KKKK", "WWWW", "WWWW"}, 0, {{{0, 0, 3}}, {{1, 0, 3}, {2, 0, 3}}}},
        // Red blocks 1 (right) and 3 (left) meet in the last row: block 3,
        // the first similar run's, survives, so red comes after blue.
        {"a merge keeps the block of the first similar run",
         {"WWWRRRR", "BBWWRRR", "RRWWRRR", "RRRRRRR"},
         0,
         {{{0, 0, 2}, {1, 2, 3}, {2, 2, 3}}, {{1, 0, 1}}, {{0, 3, 6}, {1, 4, 6}, {2, 0, 1}, {2, 4, 6}, {3, 0, 6}}}},
        {"one pixel wide: no components", {"R", "R", "B"}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentProbe image;
        paint(image, c.rows);
        image.ColorCC(c.eight);
        ASSERT_EQ(image.GetMaxComponent(), static_cast<int>(c.components.size()));
        for (size_t i = 0; i < c.components.size(); ++i) {
            CComp& comp = *image.GetComponent(static_cast<int>(i));
            ASSERT_EQ(comp.GetMaxRun(), static_cast<int>(c.components[i].size())) << "component " << i;
            for (int j = 0; j < comp.GetMaxRun(); ++j) {
                EXPECT_EQ(comp.GetRun(j)->y, c.components[i][j].y) << "component " << i << " run " << j;
                EXPECT_EQ(comp.GetRun(j)->xl, c.components[i][j].xl) << "component " << i << " run " << j;
                EXPECT_EQ(comp.GetRun(j)->xr, c.components[i][j].xr) << "component " << i << " run " << j;
            }
        }
    }
}

// Rows alternately black and white, two pixels wide: one block per row.
void stripes(SegmentProbe& image, int rows) {
    std::vector<std::string> pattern;
    for (int y = 0; y < rows; ++y) pattern.push_back(y % 2 ? "WW" : "KK");
    paint(image, pattern);
}

TEST(ColourSegmentRuns, TheBlockTableGrowsSilently) {
    SegmentProbe image;
    stripes(image, 120);
    testing::internal::CaptureStdout();
    image.ColorCC(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(image.GetMaxComponent(), 120);
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(image.GetComponent(i)->GetMaxRun(), 1);
        EXPECT_EQ(image.GetComponent(i)->GetRun(0)->y, i);
    }
}

TEST(ColourSegmentRuns, AFailedGrowthOfTheBlockTableKeepsTheList) {
    SegmentProbe image;
    stripes(image, 60);
    CComp* kept[] = {image.CreateNewComponent(), image.CreateNewComponent()};
    kept[1]->AddRun(3, 0, 1, 1);
    testing::internal::CaptureStdout();
    g_bReallocFails = true;
    image.ColorCC(1);
    g_bReallocFails = false;
    // The number is the capacity asked for, after two blanks.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot increase allocation to  100 component blocks\n");
    ASSERT_EQ(image.GetMaxComponent(), 2);
    EXPECT_EQ(image.GetComponent(0), kept[0]);
    EXPECT_EQ(image.GetComponent(1), kept[1]);
    EXPECT_EQ(kept[1]->GetMaxRun(), 1);
}

TEST(ColourSegmentRuns, NoPixelArraysKeepTheList) {
    SegmentProbe image;
    paint(image, {"RRR", "RRR"});
    CComp* kept = image.CreateNewComponent();
    BYTE** lines = image.m_ppLines;
    image.m_ppLines = nullptr;
    image.ColorCC(0);
    image.m_ppLines = lines;
    ASSERT_EQ(image.GetMaxComponent(), 1);
    EXPECT_EQ(image.GetComponent(0), kept);
}

TEST(ColourSegmentRuns, ReplacingTheListMarksDirtyOnlyWhenComponentsAreShown) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        SegmentProbe image;
        paint(image, {"R", "W"});  // one pixel wide: the list becomes empty
        image.CreateNewComponent();
        image.m_Update.wFlags = shown ? UPDATE_SHOWCOMPONENTS : UPDATE_NORMAL;
        image.m_bDirty = 0;
        image.ColorCC(0);
        EXPECT_EQ(image.GetMaxComponent(), 0);
        EXPECT_EQ(image.m_bDirty, shown ? 1 : 0);
    }
}

TEST(ColourSegmentRuns, LeavesTheMessageQueueAlone) {
    SegmentProbe image;
    paint(image, {"RRWW", "RRWW"});
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 7, 0, 0));
    image.ColorCC(0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(image.GetMaxComponent(), 2);
}

}  // namespace
