// CBiLevelImage's run labelling: the components of the black pixels against
// a flood-fill reference on random pictures, the boxes of BBAnalysis against
// the components of the area alone, the component order that the merge rule
// gives, and the area rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bilevelimage.h"
#include "internal/pixel_buffer.h"
#include "comp.h"

namespace {

class BiLevelCCProbe : public CBiLevelImage {
public:
    using CImage::m_bAbort;
    using CImage::m_bDirty;
    using CImage::m_Update;
};

using Picture = std::vector<std::string>;  // '#' black, anything else white
using Run = std::tuple<int, int, int>;      // (y, xl, xr)
using Runs = std::vector<Run>;

void paint(CBiLevelImage& image, const Picture& picture) {
    const int h = int(picture.size()), w = int(picture[0].size());
    image.Create(w, h, 0xFFFFFF, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetRed(x, y, picture[size_t(y)][size_t(x)] == '#' ? 0 : 1);
}

Runs runsOf(CComp& comp) {
    Runs runs;
    for (int r = 0; r < comp.GetMaxRun(); ++r) {
        const CComp::tagCompRun* run = comp.GetRun(r);
        runs.emplace_back(run->y, run->xl, run->xr);
    }
    return runs;
}

// The component list in list order, each as its runs in stored order.
std::vector<Runs> componentsOf(CImage& image) {
    std::vector<Runs> out;
    for (int i = 0; i < image.GetMaxComponent(); ++i) out.push_back(runsOf(*image.GetComponent(i)));
    return out;
}

// Reference: breadth-first flood fill over a label grid; every component is
// then cut into its maximal runs, in row-major order.
std::set<Runs> floodFillRuns(const Picture& picture, bool eight) {
    const int h = int(picture.size()), w = int(picture[0].size());
    std::vector<int> label(size_t(w) * size_t(h), -1);
    auto at = [&](int x, int y) -> int& { return label[size_t(y) * size_t(w) + size_t(x)]; };
    int labels = 0;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (picture[size_t(y0)][size_t(x0)] != '#' || at(x0, y0) >= 0) continue;
            std::deque<std::pair<int, int>> queue{{x0, y0}};
            at(x0, y0) = labels;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (!eight && dx && dy) continue;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        if (picture[size_t(ny)][size_t(nx)] != '#' || at(nx, ny) >= 0) continue;
                        at(nx, ny) = labels;
                        queue.emplace_back(nx, ny);
                    }
            }
            ++labels;
        }
    std::vector<Runs> components(static_cast<size_t>(labels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = at(x, y);
            if (k < 0) continue;
            Runs& runs = components[size_t(k)];
            if (!runs.empty() && std::get<0>(runs.back()) == y && std::get<2>(runs.back()) == x - 1)
                std::get<2>(runs.back()) = x;
            else
                runs.emplace_back(y, x, x);
        }
    return std::set<Runs>(components.begin(), components.end());
}

// Reference of the list order: the labelling as the scheme states it, one
// pixel at a time, every merge relabelling the runs of both rows and
// appending the merged group's runs, each group sorted at the end.
std::vector<Runs> relabellingRuns(const Picture& picture, bool eight) {
    struct LabelRun {
        int x1, x2, label;
    };
    const int h = int(picture.size()), w = int(picture[0].size()), c = eight ? 1 : 0;
    std::vector<Runs> groups;
    std::vector<bool> active;
    std::vector<LabelRun> previous;
    for (int y = 0; y < h; ++y) {
        std::vector<LabelRun> current;
        for (int x = 0, start = -1; x < w; ++x) {
            const bool black = picture[size_t(y)][size_t(x)] == '#';
            if (black && start < 0) start = x;
            if (start < 0 || (black && x < w - 1)) continue;
            const int x1 = start, x2 = black ? x : x - 1;
            start = -1;
            int label = -1;
            for (const LabelRun& p : previous) {
                if (!(p.x1 - c <= x2 && x1 <= p.x2 + c)) continue;
                if (label < 0) {
                    label = p.label;
                    groups[size_t(label)].emplace_back(y, x1, x2);
                } else if (p.label != label) {
                    const int merged = p.label;
                    Runs& into = groups[size_t(label)];
                    into.insert(into.end(), groups[size_t(merged)].begin(), groups[size_t(merged)].end());
                    groups[size_t(merged)].clear();
                    active[size_t(merged)] = false;
                    for (LabelRun& q : previous)
                        if (q.label == merged) q.label = label;
                    for (LabelRun& q : current)
                        if (q.label == merged) q.label = label;
                }
            }
            if (label < 0) {
                label = int(groups.size());
                groups.push_back({{y, x1, x2}});
                active.push_back(true);
            }
            current.push_back({x1, x2, label});
        }
        previous = current;
    }
    std::vector<Runs> components;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!active[g]) continue;
        std::sort(groups[g].begin(), groups[g].end());
        components.push_back(groups[g]);
    }
    return components;
}

Picture randomPicture(std::mt19937& random, int w, int h, unsigned blackPercent) {
    Picture picture(size_t(h), std::string(size_t(w), '.'));
    for (auto& row : picture)
        for (char& c : row)
            if (random() % 100 < blackPercent) c = '#';
    return picture;
}

std::vector<CRect> boxes(CBiLevelImage& image, CRect area, int eight) {
    RECT* out = nullptr;
    int count = -1;
    EXPECT_EQ(image.BBAnalysis(&out, &count, area, eight), 1);
    EXPECT_NE(out, nullptr);  // an array also for no box: the caller releases it
    std::vector<CRect> result(static_cast<CRect*>(out), static_cast<CRect*>(out) + count);
    delete[] static_cast<CRect*>(out);
    return result;
}

std::vector<CRect> boundingRects(CImage& image) {
    std::vector<CRect> out;
    for (int i = 0; i < image.GetMaxComponent(); ++i) out.push_back(image.GetComponent(i)->GetBoundingRect());
    return out;
}

}  // namespace

// Found by argument lookup, so that failures print rectangles readably.
static std::ostream& operator<<(std::ostream& os, const CRect& r) {
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

TEST(BiLevelCC, ComponentsMatchFloodFill) {
    std::mt19937 random(151);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + int(random() % 40), h = 1 + int(random() % 25);
        const unsigned density = 10 + unsigned(random() % 70);
        const Picture picture = randomPicture(random, w, h, density);
        CBiLevelImage image;
        paint(image, picture);
        for (int eight = 0; eight <= 1; ++eight) {
            ASSERT_EQ(image.CCAnalysis(eight), 1);
            const std::vector<Runs> got = componentsOf(image);
            for (const Runs& runs : got)  // sorted by row, then column
                EXPECT_TRUE(std::is_sorted(runs.begin(), runs.end()));
            const std::set<Runs> expected = floodFillRuns(picture, eight);
            EXPECT_EQ(std::set<Runs>(got.begin(), got.end()), expected) << w << "x" << h << " eight " << eight;
            EXPECT_EQ(got.size(), expected.size());
        }
    }
}

TEST(BiLevelCC, ListOrderMatchesTheRelabellingScheme) {
    // Narrow and wide pictures, dense and sparse (long white and black
    // stretches), some with blobs of random sizes that branch and merge.
    std::mt19937 random(251);
    for (int trial = 0; trial < 120; ++trial) {
        const int w = 1 + int(random() % (trial % 2 ? 300 : 40)), h = 1 + int(random() % 30);
        Picture picture = randomPicture(random, w, h, 3 + unsigned(random() % 80));
        if (trial % 3 == 0) {
            for (int blob = 0; blob < 6; ++blob) {
                const int x0 = int(random() % unsigned(w)), y0 = int(random() % unsigned(h));
                const int bw = 1 + int(random() % 30), bh = 1 + int(random() % 6);
                for (int y = y0; y < std::min(h, y0 + bh); ++y)
                    for (int x = x0; x < std::min(w, x0 + bw); ++x) picture[size_t(y)][size_t(x)] = '#';
            }
        }
        CBiLevelImage image;
        paint(image, picture);
        for (int eight = 0; eight <= 1; ++eight) {
            image.CCAnalysis(eight);
            EXPECT_EQ(componentsOf(image), relabellingRuns(picture, eight)) << w << "x" << h << " eight " << eight;
        }
    }
}

TEST(BiLevelCC, BoxesAreTheComponentsOfTheArea) {
    std::mt19937 random(1151);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + int(random() % 30), h = 1 + int(random() % 20);
        const Picture picture = randomPicture(random, w, h, 20 + unsigned(random() % 60));
        auto side = [&](int size) { return int(random() % unsigned(size + 8)) - 4; };  // may leave the image
        CRect area(side(w), side(h), side(w), side(h));
        if (trial % 10 == 0) area.SetRect(-1, -1, -1, -1);
        const int eight = trial % 2;
        CBiLevelImage image;
        paint(image, picture);

        // The same picture, white outside the clamped area.
        const bool whole = area.left == -1 && area.top == -1 && area.right == -1 && area.bottom == -1;
        const int l = whole ? 0 : std::max<int>(area.left, 0), t = whole ? 0 : std::max<int>(area.top, 0);
        const int r = whole ? w : std::min<int>(area.right, w), b = whole ? h : std::min<int>(area.bottom, h);
        Picture inside = picture;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < l || x >= r || y < t || y >= b) inside[size_t(y)][size_t(x)] = '.';
        CBiLevelImage cut;
        paint(cut, inside);
        cut.CCAnalysis(eight);

        // Same boxes in the same order: the labelling of the area meets the
        // same runs in the same order as the labelling of the cut picture.
        EXPECT_EQ(boxes(image, area, eight), boundingRects(cut))
            << w << "x" << h << " area " << area << " eight " << eight;
    }
}

TEST(BiLevelCC, EdgeCases) {
    struct Case {
        const char* what;
        Picture picture;
        int eight;
        std::vector<Runs> components;  // in list order
    };
    const Case cases[] = {
        {"all white", {"....", "...."}, 1, {}},
        {"last column", {".......", "......#"}, 0, {{{1, 6, 6}}}},
        {"run to the last column", {"..####"}, 0, {{{0, 2, 5}}}},
        {"corner, 4-connected", {"...#.", "....#"}, 0, {{{0, 3, 3}}, {{1, 4, 4}}}},
        {"corner, 8-connected", {"...#.", "....#"}, 1, {{{0, 3, 3}, {1, 4, 4}}}},
        {"U shape", {"#...#", "#...#", "#####"}, 0, {{{0, 0, 0}, {0, 4, 4}, {1, 0, 0}, {1, 4, 4}, {2, 0, 4}}}},
        // The right arm opens group 0, the blob group 1, the left arm group 2;
        // the meeting run reaches the left arm first, so the V takes group 2
        // and comes after the blob.
        {"V shape, 4-connected",
         {"......#", "#.....#", "#..#..#", "...####"},
         0,
         {{{1, 0, 0}, {2, 0, 0}}, {{0, 6, 6}, {1, 6, 6}, {2, 3, 3}, {2, 6, 6}, {3, 3, 6}}}},
        {"V shape, 8-connected",
         {".......#", "#.....#.", "#..#..#.", "....##.."},
         1,
         {{{1, 0, 0}, {2, 0, 0}}, {{0, 7, 7}, {1, 6, 6}, {2, 3, 3}, {2, 6, 6}, {3, 4, 5}}}},
    };
    for (const Case& c : cases) {
        BiLevelCCProbe image;
        paint(image, c.picture);
        EXPECT_EQ(image.CCAnalysis(c.eight), 1) << c.what;
        EXPECT_EQ(componentsOf(image), c.components) << c.what;
        for (int i = 0; i < image.GetMaxComponent(); ++i) {
            CComp* comp = image.GetComponent(i);
            EXPECT_EQ(comp->GetType(), 1) << c.what;          // the word of a new component
            EXPECT_EQ(comp->GetColorRGB(), 0ul) << c.what;    // refers to the image: black
        }
        // The boxes come in the same order.
        EXPECT_EQ(boxes(image, CRect(-1, -1, -1, -1), c.eight), boundingRects(image)) << c.what;
    }
}

TEST(BiLevelCC, SixtyIsolatedPixelsGrowTheTables) {
    Picture picture(12, std::string(20, '.'));
    for (int y = 0; y < 12; y += 2)
        for (int x = 0; x < 20; x += 2) picture[size_t(y)][size_t(x)] = '#';
    CBiLevelImage image;
    paint(image, picture);
    for (int eight = 0; eight <= 1; ++eight) {
        image.CCAnalysis(eight);
        std::vector<Runs> expected;
        std::vector<CRect> expectedBoxes;
        for (int y = 0; y < 12; y += 2)
            for (int x = 0; x < 20; x += 2) {
                expected.push_back({{y, x, x}});
                expectedBoxes.emplace_back(x, y, x, y);
            }
        EXPECT_EQ(componentsOf(image), expected);
        EXPECT_EQ(boxes(image, CRect(-1, -1, -1, -1), eight), expectedBoxes);
    }
}

TEST(BiLevelCC, ReplacesTheListAndMarksDirtyOnlyWhenShown) {
    BiLevelCCProbe image;
    paint(image, {"#..#", "...."});
    image.m_bAbort = 1;  // the analysis cannot be aborted
    image.CCAnalysis(0);
    EXPECT_EQ(image.GetMaxComponent(), 2);
    image.m_bAbort = 0;

    image.m_Update.wFlags = 0;
    image.Clear(255, 255, 255);
    image.m_bDirty = 0;
    image.CCAnalysis(0);
    EXPECT_EQ(image.GetMaxComponent(), 0);  // replaced, also by nothing
    EXPECT_EQ(image.m_bDirty, 0);
    image.m_Update.wFlags = UPDATE_SHOWCOMPONENTS;
    image.CCAnalysis(0);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(BiLevelCC, AnImageWithoutPixelArraysIsNotAnalysed) {
    CBiLevelImage image;
    paint(image, {"#..#", "##.."});
    image.CCAnalysis(1);
    ASSERT_EQ(image.GetMaxComponent(), 2);
    pixel_buffer::PixelStore<CBiLevelImage>::FreePixels(image);  // as loaded with borrowed arrays
    // Nothing to analyse: refused, and the components it had are kept.
    EXPECT_EQ(image.CCAnalysis(1), 0);
    EXPECT_EQ(image.GetMaxComponent(), 2);
    RECT* out = nullptr;
    int count = -1;
    EXPECT_EQ(image.BBAnalysis(&out, &count, CRect(-1, -1, -1, -1), 1), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(BiLevelCC, BoxAreas) {
    struct Case {
        CRect area;
        std::vector<CRect> expected;
    };
    const Case cases[] = {
        {CRect(2, 2, 5, 5), {CRect(2, 2, 4, 4)}},
        {CRect(-1, -1, -1, -1), {CRect(0, 0, 9, 9)}},
        {CRect(-5, -5, 1000, 1000), {CRect(0, 0, 9, 9)}},
        {CRect(0, 9, 10, 10), {CRect(0, 9, 9, 9)}},
        {CRect(-1, -1, -1, 5), {}},  // not all -1: right stays -1, nothing scanned
        {CRect(5, 5, 5, 8), {}},
        {CRect(7, 3, 2, 9), {}},
        {CRect(12, 0, 20, 10), {}},
    };
    BiLevelCCProbe image;
    image.Create(10, 10, 0, nullptr);  // all black
    image.CCAnalysis(1);
    image.m_Update.wFlags = UPDATE_SHOWCOMPONENTS;
    image.m_bDirty = 0;
    for (const Case& c : cases)
        for (int eight = 0; eight <= 1; ++eight)
            EXPECT_EQ(boxes(image, c.area, eight), c.expected) << c.area << " eight " << eight;
    // The component list and the display stay as they were.
    EXPECT_EQ(componentsOf(image).size(), 1u);
    EXPECT_EQ(image.GetComponent(0)->GetSize(), 100);
    EXPECT_EQ(image.m_bDirty, 0);

    // Without somewhere to put the result nothing is written.
    RECT sentinel{};
    RECT* out = &sentinel;
    int count = 7;
    EXPECT_EQ(image.BBAnalysis(nullptr, &count, CRect(-1, -1, -1, -1), 0), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(image.BBAnalysis(&out, nullptr, CRect(-1, -1, -1, -1), 0), 0);
    EXPECT_EQ(out, &sentinel);
}
