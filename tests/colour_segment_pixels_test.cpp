// CHiColorImage colour segmentation by pixels (ExColorCC, CCAnalysis): the
// result against a literal reference (components grown by AddPoint and +=,
// both label rows relabelled at each merge) on random images, with the
// CIELAB difference and with overriding differences that make ties, exact
// thresholds and numbers that are not numbers common; hand-made cases for
// the choice of the candidate and the merge tests; the hand-over of the
// component list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "comp.h"
#include "hicolorimage.h"

namespace {

// How the probe answers the colour-and-colour difference, which every other
// form reaches through the virtual table.
enum class Metric {
    kLab,       // the class's own CIELAB difference
    kRed,       // |r1 - r2|: integer differences, so ties and exact thresholds
    kRedOrNaN,  // as kRed, but not a number when the blues differ
};

class SegmentProbe : public CHiColorImage {
public:
    using CHiColorImage::CheckLabSimilarity;
    using CImage::m_bDirty;

    Metric metric = Metric::kLab;

    double CheckLabSimilarity(int r1, int g1, int b1, int r2, int g2, int b2) override {
        switch (metric) {
        case Metric::kRed: return std::abs(r1 - r2);
        case Metric::kRedOrNaN:
            return b1 != b2 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(std::abs(r1 - r2));
        default: return CHiColorImage::CheckLabSimilarity(r1, g1, b1, r2, g2, b2);
        }
    }
};

// Rows of 0x00BBGGRR colours, top row first.
using Picture = std::vector<std::vector<DWORD>>;

void paint(SegmentProbe& image, const Picture& picture) {
    image.Create(static_cast<int>(picture[0].size()), static_cast<int>(picture.size()), 0, nullptr);
    for (size_t y = 0; y < picture.size(); ++y)
        for (size_t x = 0; x < picture[y].size(); ++x)
            image.SetRGBColor(static_cast<int>(x), static_cast<int>(y), picture[y][x]);
}

// --- The reference: the steps as written, with no shortcut ---

struct RefRegion {
    CComp* pComp;
    double dRed, dGreen, dBlue;
    int nPixels;
};

struct RefStats {
    int merges[3] = {0, 0, 0};  // after a left or up-left join, up-right first test, up-right second test
};

std::vector<std::unique_ptr<CComp>> referenceSegment(SegmentProbe& image, double t, RefStats* stats = nullptr) {
    const int w = image.GetWidth(), h = image.GetHeight();
    std::vector<RefRegion> table;
    std::vector<int> prev(size_t(w), -1), cur(size_t(w), -1);
    auto red = [&](int i) { return static_cast<int>(table[size_t(i)].dRed); };
    auto green = [&](int i) { return static_cast<int>(table[size_t(i)].dGreen); };
    auto blue = [&](int i) { return static_cast<int>(table[size_t(i)].dBlue); };
    auto merge = [&](int o, int r) {
        RefRegion& O = table[size_t(o)];
        RefRegion& R = table[size_t(r)];
        *R.pComp += *O.pComp;
        delete O.pComp;
        O.pComp = nullptr;
        R.dRed = (O.nPixels * O.dRed + R.nPixels * R.dRed) / (R.nPixels + O.nPixels);
        R.dGreen = (O.nPixels * O.dGreen + R.nPixels * R.dGreen) / (R.nPixels + O.nPixels);
        R.dBlue = (O.nPixels * O.dBlue + R.nPixels * R.dBlue) / (R.nPixels + O.nPixels);
        R.nPixels += O.nPixels;
        for (auto* row : {&prev, &cur})
            for (int& label : *row)
                if (label == o) label = r;
    };
    auto test = [&](int o, int r, int kind) {
        const double d = image.CheckLabSimilarity(red(r), green(r), blue(r), red(o), green(o), blue(o));
        if (d < t) {
            merge(o, r);
            if (stats) ++stats->merges[kind];
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int pr = image.GetRed(x, y), pg = image.GetGreen(x, y), pb = image.GetBlue(x, y);
            double best = t + 1.0;
            int chosen = -1, region = -1;
            const int labels[4] = {x > 0 ? cur[size_t(x - 1)] : -1, x > 0 && y > 0 ? prev[size_t(x - 1)] : -1,
                                   y > 0 ? prev[size_t(x)] : -1, y > 0 && x < w - 1 ? prev[size_t(x + 1)] : -1};
            for (int k = 0; k < 4; ++k) {
                if (labels[k] < 0) continue;
                const double d = image.CheckLabSimilarity(x, y, red(labels[k]), green(labels[k]), blue(labels[k]));
                if (d < best) {
                    best = d;
                    chosen = k;
                    region = labels[k];
                }
            }
            if (chosen >= 0 && best <= t) {
                RefRegion& R = table[size_t(region)];
                R.pComp->AddPoint(x, y);
                const int n = R.nPixels;
                R.dRed = (n * R.dRed + pr) / (n + 1);
                R.dGreen = (n * R.dGreen + pg) / (n + 1);
                R.dBlue = (n * R.dBlue + pb) / (n + 1);
                R.nPixels = n + 1;
                cur[size_t(x)] = region;
                if (chosen <= 1) {
                    if (y > 0 && x < w - 1 && prev[size_t(x + 1)] != region) test(prev[size_t(x + 1)], region, 0);
                } else if (chosen == 3 && x > 0) {
                    if (prev[size_t(x - 1)] != region) test(prev[size_t(x - 1)], region, 1);
                    if (cur[size_t(x - 1)] != region) test(cur[size_t(x - 1)], region, 2);
                }
            } else {
                auto* comp = new CComp;
                comp->AddPoint(x, y);
                comp->SetImageReference(&image);
                table.push_back(RefRegion{comp, double(pr), double(pg), double(pb), 1});
                cur[size_t(x)] = int(table.size()) - 1;
            }
        }
        prev = cur;
    }
    std::vector<std::unique_ptr<CComp>> out;
    for (RefRegion& r : table)
        if (r.pComp) out.emplace_back(r.pComp);
    return out;
}

// Same runs, in the same order, and the same attributes once computed.
void expectSameComponents(CImage& image, std::vector<std::unique_ptr<CComp>>& expected) {
    ASSERT_EQ(image.GetMaxComponent(), int(expected.size()));
    for (int i = 0; i < image.GetMaxComponent(); ++i) {
        CComp& got = *image.GetComponent(i);
        CComp& want = *expected[size_t(i)];
        SCOPED_TRACE(testing::Message() << "component " << i);
        EXPECT_EQ(got.GetType(), 1);
        ASSERT_EQ(got.GetMaxRun(), want.GetMaxRun());
        for (int r = 0; r < got.GetMaxRun(); ++r) {
            EXPECT_EQ(got.GetRun(r)->y, want.GetRun(r)->y);
            EXPECT_EQ(got.GetRun(r)->xl, want.GetRun(r)->xl);
            EXPECT_EQ(got.GetRun(r)->xr, want.GetRun(r)->xr);
        }
        EXPECT_EQ(got.GetSize(), want.GetSize());
        EXPECT_EQ(got.GetColorRGB(), want.GetColorRGB());  // needs the image reference
        EXPECT_EQ(got.GetBoundingRect(), want.GetBoundingRect());
        EXPECT_EQ(got.GetCenterX(), want.GetCenterX());
        EXPECT_EQ(got.GetCenterY(), want.GetCenterY());
        EXPECT_EQ(got.GetMaxExternalBorder(), want.GetMaxExternalBorder());
    }
}

// A few base colours, each pixel jittered a little, so that joins, new
// regions and merges all happen near the thresholds.
Picture randomPicture(std::mt19937& random, int w, int h, int jitter) {
    std::vector<DWORD> bases;
    const int nBases = 2 + int(random() % 3);
    for (int i = 0; i < nBases; ++i) bases.push_back(random() & 0xFFFFFF);
    Picture picture(static_cast<size_t>(h), std::vector<DWORD>(static_cast<size_t>(w)));
    for (auto& row : picture)
        for (DWORD& c : row) {
            const DWORD base = bases[random() % bases.size()];
            DWORD out = 0;
            for (int k = 0; k < 3; ++k) {
                const int v = int((base >> (8 * k)) & 0xFF) + int(random() % (2 * jitter + 1)) - jitter;
                out |= DWORD(std::clamp(v, 0, 255)) << (8 * k);
            }
            c = out;
        }
    return picture;
}

struct RandomCase {
    Metric metric;
    int maxSide;
    int trials;
    int jitter;
    std::vector<double> thresholds;
};

TEST(ColourSegmentPixels, MatchesTheReferenceOnRandomImages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RandomCase cases[] = {
        {Metric::kLab, 9, 120, 12, {4.0, 12.0, 20.0, 45.0}},
        {Metric::kRed, 9, 120, 6, {0.0, 3.0, 6.5, 12.0, 40.0, nan}},
        // Larger, for long chains of merged regions.
        {Metric::kRed, 60, 10, 9, {6.0, 14.0}},
        // Blues of only two values, so that some differences are numbers.
        {Metric::kRedOrNaN, 9, 120, 0, {5.0, 30.0}},
    };
    std::mt19937 random(20240611);
    RefStats stats;
    for (const RandomCase& c : cases) {
        for (int trial = 0; trial < c.trials; ++trial) {
            const int w = 1 + int(random() % unsigned(c.maxSide)), h = 1 + int(random() % unsigned(c.maxSide));
            Picture picture = randomPicture(random, w, h, c.jitter);
            if (c.metric == Metric::kRedOrNaN)
                for (auto& row : picture)
                    for (DWORD& p : row) p = (p & 0x00FFFF) | ((random() % 4 == 0) ? 0x010000u : 0u);
            SegmentProbe image;
            image.metric = c.metric;
            paint(image, picture);
            for (double t : c.thresholds) {
                SCOPED_TRACE(testing::Message() << "metric " << int(c.metric) << " trial " << trial << " t " << t);
                auto expected = referenceSegment(image, t, &stats);
                image.ExColorCC(0, t);
                expectSameComponents(image, expected);
            }
        }
    }
    // The comparison reached every kind of merge.
    for (int kind = 0; kind < 3; ++kind) EXPECT_GT(stats.merges[kind], 0) << "merge kind " << kind;
}

// An image of the class itself forms the differences of its own test
// without the virtual calls; it must find what the calls find, on pictures
// of many colours and on wide ones.
TEST(ColourSegmentPixels, TheClassItselfFindsWhatItsVirtualTestFinds) {
    struct Case {
        int maxSide, trials, jitter;
    } const cases[] = {{9, 40, 12}, {40, 12, 25}, {150, 3, 6}};
    std::mt19937 random(77);
    for (const Case& c : cases)
        for (int trial = 0; trial < c.trials; ++trial) {
            const int w = 1 + int(random() % unsigned(c.maxSide)), h = 1 + int(random() % unsigned(c.maxSide));
            SegmentProbe probe;
            paint(probe, randomPicture(random, w, h, c.jitter));
            CHiColorImage plain;
            plain.CreateDuplicate(&probe, 0);
            for (double t : {4.0, 12.0, 20.0, 45.0}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << " trial " << trial << " t " << t);
                probe.ExColorCC(0, t);
                plain.ExColorCC(0, t);
                std::vector<std::unique_ptr<CComp>> expected;
                for (int i = 0; i < probe.GetMaxComponent(); ++i) {
                    expected.push_back(std::make_unique<CComp>());
                    *expected.back() = *probe.GetComponent(i);
                    expected.back()->SetImageReference(&probe);
                }
                expectSameComponents(plain, expected);
            }
        }
}

// --- Hand-made cases ---

struct Run {
    int y, xl, xr;
    bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

std::vector<Runs> runsOf(CImage& image) {
    std::vector<Runs> out;
    for (int i = 0; i < image.GetMaxComponent(); ++i) {
        CComp& comp = *image.GetComponent(i);
        Runs runs;
        for (int r = 0; r < comp.GetMaxRun(); ++r) {
            const CComp::tagCompRun* run = comp.GetRun(r);
            runs.push_back({run->y, run->xl, run->xr});
        }
        out.push_back(runs);
    }
    return out;
}

// Pictures given by red alone (green and blue 0), with the |r1 - r2| metric.
Picture reds(std::initializer_list<std::initializer_list<int>> rows) {
    Picture picture;
    for (const auto& row : rows) {
        picture.emplace_back();
        for (int r : row) picture.back().push_back(DWORD(r));
    }
    return picture;
}

struct HandCase {
    const char* name;
    Picture picture;
    double threshold;
    std::vector<Runs> components;
};

TEST(ColourSegmentPixels, CandidateChoiceAndMergeTests) {
    const HandCase cases[] = {
        {"a difference of exactly t joins", reds({{0, 10}}), 10.0, {{{0, 0, 1}}}},
        {"a best difference between t and t + 1 starts a region", reds({{0, 10}}), 9.5, {{{0, 0, 0}}, {{0, 1, 1}}}},
        // (1, 1) is 10 from its left, up-left and up regions: the left one wins.
        {"a tie keeps the left candidate", reds({{0, 20}, {0, 10}}), 10.0, {{{0, 0, 0}, {1, 0, 1}}, {{0, 1, 1}}}},
        // (1, 1) joins the left region (0); the up-right region (10) differs by exactly t.
        {"means exactly t apart stay apart", reds({{0, 50, 10}, {0, 0, 50}}), 10.0,
         {{{0, 0, 0}, {1, 0, 1}}, {{0, 1, 1}, {1, 2, 2}}, {{0, 2, 2}}}},
        {"means below t merge into the joined region", reds({{0, 50, 9}, {0, 0, 50}}), 10.0,
         {{{0, 0, 0}, {0, 2, 2}, {1, 0, 1}}, {{0, 1, 1}, {1, 2, 2}}}},
        // (1, 1) joins up-right (4); the up-left region (0) merges, which
        // brings the mean to 2.67, and then the left region (11) merges too.
        {"an up-right join tests up-left, then left", reds({{0, 100, 4}, {11, 4, 100}}), 10.0,
         {{{0, 1, 1}, {1, 2, 2}}, {{0, 0, 0}, {0, 2, 2}, {1, 0, 1}}}},
        // With the mean before the first merge (4) the left region (13) would merge.
        {"the second test uses the merged mean", reds({{0, 100, 4}, {13, 4, 100}}), 10.0,
         {{{0, 1, 1}, {1, 2, 2}}, {{0, 0, 0}, {0, 2, 2}, {1, 1, 1}}, {{1, 0, 0}}}},
        // (1, 1) joins up (50, mean 52 after); the up-right region (61) is
        // within t of that mean but is not tested after an up join.
        {"an up join tests nothing", reds({{0, 50, 61}, {0, 55, 200}}), 10.0,
         {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 1}, {1, 1, 1}}, {{0, 2, 2}}, {{1, 2, 2}}}},
        // The running mean (n x mean + value) / (n + 1) of these 14 reds is
        // 70.99999999999999, truncated 70, where their sum gives 71: the
        // last pixel (10) is then exactly t from it and joins.
        {"the mean is the running formula, not the sum",
         reds({{100, 95, 53, 76, 47, 68, 65, 72, 52, 78, 100, 76, 56, 56, 10}}), 60.0, {{{0, 0, 14}}}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentProbe image;
        image.metric = Metric::kRed;
        paint(image, c.picture);
        image.ExColorCC(0, c.threshold);
        EXPECT_EQ(runsOf(image), c.components);
    }
}

TEST(ColourSegmentPixels, OneColourIsOneComponent) {
    SegmentProbe image;
    image.Create(7, 5, 0x336699, nullptr);
    image.ExColorCC(1, 0.0);
    ASSERT_EQ(image.GetMaxComponent(), 1);
    CComp& comp = *image.GetComponent(0);
    EXPECT_EQ(comp.GetSize(), 35);
    EXPECT_EQ(comp.GetMaxRun(), 5);
    EXPECT_EQ(comp.GetColorRGB(), 0x336699u);
}

TEST(ColourSegmentPixels, StrokesOfAUMergeAtTheBottom) {
    // The two strokes start as separate regions and meet at the bottom
    // middle pixel, which joins the left one and finds the right one up-right.
    SegmentProbe image;
    paint(image, {{0xFFFFFF, 0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000, 0xFFFFFF}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}});
    EXPECT_EQ(image.CCAnalysis(0), 1);
    const std::vector<Runs> expected = {{{0, 0, 0}, {0, 2, 2}, {1, 0, 0}, {1, 2, 2}, {2, 0, 2}},
                                        {{0, 1, 1}, {1, 1, 1}}};
    EXPECT_EQ(runsOf(image), expected);
    EXPECT_EQ(image.GetComponent(0)->GetColorRGB(), 0xFFFFFFu);
}

TEST(ColourSegmentPixels, CCAnalysisIsThresholdTwentyWhateverItsArgument) {
    std::mt19937 random(7);
    SegmentProbe image;
    paint(image, randomPicture(random, 23, 17, 10));
    image.ExColorCC(0, 20.0);
    const std::vector<Runs> expected = runsOf(image);
    ASSERT_GT(expected.size(), 1u);
    for (int eight : {0, 1}) {
        EXPECT_EQ(image.CCAnalysis(eight), 1);
        EXPECT_EQ(runsOf(image), expected);
    }
}

TEST(ColourSegmentPixels, ReplacesTheComponentList) {
    struct Case {
        WORD flags;
        int dirty;
    };
    for (const Case& c : {Case{UPDATE_SHOWCOMPONENTS, 1}, Case{0, 0}}) {
        SegmentProbe image;
        image.Create(4, 3, 0x808080, nullptr);
        image.CreateNewComponent()->AddPoint(0, 0);
        image.CreateNewComponent()->AddPoint(1, 1);
        image.SetUpdateFlags(c.flags);
        image.m_bDirty = 0;
        image.ExColorCC(0, 20.0);
        EXPECT_EQ(image.GetMaxComponent(), 1);
        EXPECT_EQ(image.GetComponent(0)->GetSize(), 12);
        EXPECT_EQ(image.m_bDirty, c.dirty);
    }
    // Without pixels the list becomes empty; the old components go.
    SegmentProbe empty;
    empty.Create(0, 3, 0, nullptr);
    empty.CreateNewComponent();
    empty.ExColorCC(0, 20.0);
    EXPECT_EQ(empty.GetMaxComponent(), 0);
}

TEST(ColourSegmentPixels, AnImageWithoutPixelArraysIsLeftAlone) {
    // Stored while borrowing, it loads with its size but no pixel arrays.
    CHiColorImage lender;
    lender.Create(6, 4, 0x102030, nullptr);
    CHiColorImage borrower;
    borrower.Create(6, 4, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    std::unique_ptr<CObject> loaded(LoadObject(StoreObject(&borrower)));
    auto* image = dynamic_cast<CHiColorImage*>(loaded.get());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->UpdateNormal(), nullptr);
    image->CreateNewComponent()->AddPoint(2, 2);
    image->ExColorCC(0, 20.0);
    EXPECT_EQ(image->CCAnalysis(1), 1);
    ASSERT_EQ(image->GetMaxComponent(), 1);
    EXPECT_EQ(image->GetComponent(0)->GetSize(), 1);
}

}  // namespace
