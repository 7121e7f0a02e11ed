// CImage's component list: list edits, selection, the neighbour query, the
// connected components of a map label against a flood-fill reference, and
// the colour distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "image_probe.h"
#include "imagemap.h"

namespace {
using Pixel = std::pair<int, int>;  // (y, x)

// Expands the runs of a component into single pixels, so that components can be compared whatever
// way they are cut into runs. Both ends of a run are inclusive.
std::set<Pixel> pixelsOf(CComp& comp) {
    std::set<Pixel> pixels;
    for (int r = 0; r < comp.GetMaxRun(); ++r) {
        const CComp::tagCompRun* run = comp.GetRun(r);
        // x is wider than int because a run may end at INT_MAX, where incrementing an int to leave
        // the loop would overflow.
        for (long long x = run->xl; x <= run->xr; ++x) pixels.insert({run->y, static_cast<int>(x)});
    }
    return pixels;
}

// Components of the "in" pixels by flood fill, as a set of pixel sets.
std::set<std::set<Pixel>> floodFill(const std::vector<std::vector<int>>& in, bool eight) {
    // Needs at least one row, since the width is taken from the first.
    const int h = int(in.size()), w = int(in[0].size());
    std::vector<std::vector<int>> seen(size_t(h), std::vector<int>(size_t(w), 0));
    std::set<std::set<Pixel>> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!in[size_t(y)][size_t(x)] || seen[size_t(y)][size_t(x)]) continue;
            std::set<Pixel> comp;
            std::vector<Pixel> stack{{y, x}};
            // A pixel is marked when it is pushed, not when it is popped, so it enters the stack
            // only once even if several neighbours reach it.
            seen[size_t(y)][size_t(x)] = 1;
            while (!stack.empty()) {
                const auto [cy, cx] = stack.back();
                stack.pop_back();
                comp.insert({cy, cx});
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Skips the pixel itself and, with 4-connectivity, the four diagonal
                        // steps, where both offsets are non-zero.
                        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                        const int ny = cy + dy, nx = cx + dx;
                        if (ny < 0 || nx < 0 || ny >= h || nx >= w) continue;
                        if (!in[size_t(ny)][size_t(nx)] || seen[size_t(ny)][size_t(nx)]) continue;
                        seen[size_t(ny)][size_t(nx)] = 1;
                        stack.push_back({ny, nx});
                    }
            }
            // Components are disjoint and not empty, so no two are equal and the size of the outer
            // set is their number.
            out.insert(comp);
        }
    return out;
}

// Appends a component built from runs given as {y, xl, xr}. Its index is its place in the order of
// the calls, which the tests rely on.
template <class Image>
void addComponent(Image& image, std::initializer_list<CComp::tagCompRun> runs, WORD type = 1) {
    CComp* comp = image.CreateNewComponent();
    for (const auto& r : runs) comp->AddRun(r.y, r.xl, r.xr, 0);
    comp->SetType(type, 0);
}
}  // namespace

TEST(ImageComponents, MapAnalysisMatchesFloodFill) {
    std::mt19937 random(11);
    // The low bit of trial picks the connectivity and the next bit the inversion, so four
    // successive trials cover the four combinations and 60 trials run each one 15 times.
    for (int trial = 0; trial < 60; ++trial) {
        // Widths run from 1 to 17 and heights from 1 to 13, so images of a single row or column
        // occur too.
        const int w = 1 + int(random() % 17), h = 1 + int(random() % 13);
        const bool eight = trial % 2, invert = (trial / 2) % 2;
        ProbeImage image;
        image.Create(w, h, 0, nullptr);
        CImageMap* map = image.GetImageMap(0);
        std::vector<std::vector<int>> in(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Values 0 to 3 also set bit 1 at random; the mask 0x01 passed to the analysis
                // must ignore it.
                const BYTE b = BYTE(random() % 4);  // bit 0 is "Background"
                map->SetMapByte(x, y, b);
                // A pixel counts if its bit differs from invert: value 2 has bit 0 clear, so it is
                // in only when invert is set.
                in[size_t(y)][size_t(x)] = ((b & 1) != 0) != invert;
            }
        image.CCAnalysisFromMap(-1, 0x01, 0x0006, invert, eight);
        std::set<std::set<Pixel>> got;
        for (int i = 0; i < image.GetMaxComponent(); ++i) {
            CComp* comp = image.GetComponent(i);
            EXPECT_EQ(comp->GetType(), 0x0006);
            for (int r = 1; r < comp->GetMaxRun(); ++r) {  // sorted by row, then column
                const auto* a = comp->GetRun(r - 1);
                const auto* b = comp->GetRun(r);
                EXPECT_TRUE(a->y < b->y || (a->y == b->y && a->xr < b->xl));
            }
            got.insert(pixelsOf(*comp));
        }
        // Comparing sets leaves the order of the component list open, as the reference scan need
        // not number components the same way.
        EXPECT_EQ(got, floodFill(in, eight)) << w << "x" << h << " eight " << eight << " invert " << invert;
        // The set would hide a component listed twice, so the count is compared as well.
        EXPECT_EQ(size_t(image.GetMaxComponent()), got.size());
    }
}

TEST(ImageComponents, MapAnalysisEdgeCases) {
    ProbeImage image;
    image.Create(4, 2, 0, nullptr);
    CImageMap* map = image.GetImageMap(0);
    map->ClearMap(1);
    map->SetMapByte(1, 0, 0);  // two foreground pixels touching at a corner
    map->SetMapByte(2, 1, 0);
    // The fourth argument inverts, so the pixels with bit 0 clear are analysed; the last one
    // chooses 4- or 8-connectivity. The corner contact therefore gives two components here and one
    // in the next call.
    image.CCAnalysisFromMap(0, 0x01, 1, 1, 0);
    EXPECT_EQ(image.GetMaxComponent(), 2);
    image.CCAnalysisFromMap(0, 0x01, 1, 1, 1);
    EXPECT_EQ(image.GetMaxComponent(), 1);

    // A single pixel in the last column is a run of length 1.
    map->ClearMap(1);
    map->SetMapByte(3, 1, 0);
    image.CCAnalysisFromMap(-1, 0x01, 1, 1, 0);
    ASSERT_EQ(image.GetMaxComponent(), 1);
    EXPECT_EQ(image.GetComponent(0)->GetRun(0)->xl, 3);
    EXPECT_EQ(image.GetComponent(0)->GetRun(0)->xr, 3);
    EXPECT_EQ(image.GetComponent(0)->GetSize(), 1);

    // The analysis replaces the list and marks dirty only with 0x08.
    image.m_Update.wFlags = 0;
    // The flag is cleared by hand because the earlier calls may have set it.
    image.m_bDirty = 0;
    image.CCAnalysisFromMap(-1, 0x01, 1, 0, 0);
    EXPECT_EQ(image.m_bDirty, 0);
    image.m_Update.wFlags = UPDATE_SHOWCOMPONENTS;
    image.CCAnalysisFromMap(-1, 0x01, 1, 0, 0);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(ImageComponents, ListEditsKeepOrder) {
    ProbeImage image;
    image.Create(8, 8, 0, nullptr);
    // Component i lies on row i, so the row of its first run still tells which one it was after
    // the indices have shifted.
    for (int i = 0; i < 4; ++i) addComponent(image, {{i, 0, i}});
    EXPECT_EQ(image.GetComponent(-1), nullptr);
    EXPECT_EQ(image.GetComponent(4), nullptr);
    // An index out of range removes nothing; the return value is the number of components left.
    EXPECT_EQ(image.RemoveComponent(9), 4);
    int indices[] = {2, 0};
    // The indices refer to the list before the call, so 2 and 0 remove the former components 2 and
    // 0 whatever their order. The caller's array comes back sorted in ascending order.
    EXPECT_EQ(image.RemoveComponent(indices, 2), 2);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(image.GetComponent(0)->GetRun(0)->y, 1);  // the former 1 and 3
    EXPECT_EQ(image.GetComponent(1)->GetRun(0)->y, 3);
    EXPECT_EQ(image.RemoveComponent(0), 1);
    EXPECT_EQ(image.RemoveComponent(0), 0);
    EXPECT_EQ(image.GetMaxComponent(), 0);
}

TEST(ImageComponents, SelectionModes) {
    ProbeImage image;
    image.Create(4, 4, 0, nullptr);
    addComponent(image, {{0, 0, 0}}, 0x0003);
    addComponent(image, {{1, 0, 0}}, 0x0001);
    addComponent(image, {{2, 0, 0}}, 0x0004);
    struct Case {
        int index;
        WORD mode;
        // Expected state of the three components after the step; a selected one reports 8, not 1.
        int selected[3];
    } cases[] = {
        {0, 0x05, {8, 0, 0}}, {1, 0x01, {8, 8, 0}}, {0, 0x02, {0, 8, 0}}, {9, 0x04, {0, 8, 0}},
        {2, 0x04, {0, 0, 8}}, {0, 0x10, {8, 8, 8}}, {0, 0x20, {8, 0, 0}}, {0, 0x40, {0, 0, 8}},
        {0, 0x80, {8, 8, 0}}, {0, 0x08, {8, 8, 0}}, {0, 0x00, {8, 8, 0}},
    };
    // The steps run on one image and each starts from the selection the previous one left, so they
    // can't be reordered. Mode 0x02 at index 0, for example, turns {8, 8, 0} into {0, 8, 0}, and
    // mode 0x04 with index 9, out of range, leaves that as it is.
    for (const Case& c : cases) {
        image.SelectComponent(c.index, c.mode);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(image.IsComponentSelected(i), c.selected[i]) << "mode " << c.mode << " comp " << i;
    }
    EXPECT_EQ(image.IsComponentSelected(3), 0);
}

TEST(ImageComponents, NeighboursAgainstBruteForce) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        ProbeImage image;
        image.Create(12, 10, 0, nullptr);
        image.GetImageMap(0)->ClearMap(0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                if (random() % 3 == 0) image.GetImageMap(0)->SetMapByte(x, y, 1);
        image.CCAnalysisFromMap(0, 0x01, 1, 0, 0);  // 4-connected, so diagonal neighbours exist
        for (int k = 0; k < image.GetMaxComponent(); ++k) {
            std::set<Pixel> own = pixelsOf(*image.GetComponent(k));
            // Reference answer: the components with a pixel at most one row and one column away
            // from a pixel of this one. As side contact would have merged them, only corner
            // contacts are left.
            std::set<int> expected;
            for (int j = 0; j < image.GetMaxComponent(); ++j) {
                if (j == k) continue;
                for (const Pixel& p : pixelsOf(*image.GetComponent(j)))
                    for (const Pixel& q : own)
                        if (std::abs(p.first - q.first) <= 1 && std::abs(p.second - q.second) <= 1) expected.insert(j);
            }
            // Starts at -1 so that a result of no neighbours has to be written as 0.
            int count = -1;
            int* indices = nullptr;
            ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &indices), 1);
            EXPECT_EQ(std::set<int>(indices, indices + count), expected);
            // The set drops repeated indices, so this catches a neighbour reported once per
            // touching pixel.
            EXPECT_EQ(size_t(count), expected.size());
            if (count == 0) {
                EXPECT_EQ(indices, nullptr);
            }
            // The array belongs to the caller and comes from new[]; it is null when there are no
            // neighbours, which delete[] accepts.
            delete[] indices;

            CComp** comps = nullptr;
            ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &comps), 1);
            // Turns each pointer back into an index by looking up the first pixel of its first
            // run. This is unambiguous because components from the analysis do not overlap.
            for (int i = 0; i < count; ++i) EXPECT_TRUE(expected.count(image.ComponentFromPoint(CPoint(comps[i]->GetRun(0)->xl, comps[i]->GetRun(0)->y))));
            // Frees only the array; the components stay in the image's list and are used again in
            // the next round.
            delete[] comps;
        }
    }
    ProbeImage empty;
    empty.Create(2, 2, 0, nullptr);
    CComp loose;
    int count = 7;
    int* indices = nullptr;
    // A component that is not in the image's list is refused with 0, and the count keeps its
    // earlier value of 7.
    EXPECT_EQ(empty.GetNeighbours(&loose, &count, &indices), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(empty.GetNeighbours(nullptr, &count, &indices), 0);
}

TEST(ImageComponents, PointLookupAndColourDistance) {
    ProbeImage image;
    image.Create(6, 6, 0, nullptr);
    addComponent(image, {{1, 1, 3}});
    addComponent(image, {{1, 2, 4}});  // overlaps: the first in list order wins
    // Column 2 of row 1 lies in both runs, 1 to 3 and 2 to 4; column 4 lies only in the second.
    EXPECT_EQ(image.ComponentFromPoint(CPoint(2, 1)), 0);
    EXPECT_EQ(image.ComponentFromPoint(CPoint(4, 1)), 1);
    EXPECT_EQ(image.ComponentFromPoint(CPoint(0, 0)), -1);

    EXPECT_EQ(CImage::ComputeColourDistance(10, 200, 30, 10, 200, 30), 0.0);
    const double d = CImage::ComputeColourDistance(0, 0, 0, 255, 255, 255);
    EXPECT_NEAR(d, 152.0, 0.5);  // white's L on this library's scale, against black
    EXPECT_EQ(d, CImage::ComputeColourDistance(255, 255, 255, 0, 0, 0));
}

TEST(ImageComponents, CombinePairsAndLists) {
    auto makeFive = [](ProbeImage& image) {
        image.Create(8, 8, 0, nullptr);
        for (int i = 0; i < 5; ++i) addComponent(image, {{i, 0, 1}});
    };
    struct Case {
        int a, b, result, count;
    } cases[] = {{3, 1, 2, 4}, {1, 3, 1, 4}, {2, 2, -1, 5}, {0, 5, -1, 5}, {-1, 0, -1, 5}};
    // The merged component takes the place of the first argument, and the second one leaves the
    // list. For {3, 1}, removing component 1 shifts 3 down, hence result 2; for {1, 3} nothing
    // before 1 goes. Equal or invalid indices give -1 and leave the five components alone.
    for (const Case& c : cases) {
        ProbeImage image;
        makeFive(image);
        EXPECT_EQ(image.CombineComponents(c.a, c.b), c.result) << c.a << "," << c.b;
        EXPECT_EQ(image.GetMaxComponent(), c.count);
        if (c.result >= 0) {
            CComp* merged = image.GetComponent(c.result);
            // Each component covers columns 0 and 1 of its own row, so one pixel from row a and
            // one from row b show that both parts were kept.
            EXPECT_EQ(merged->PtInComponent(0, c.a), 1);
            EXPECT_EQ(merged->PtInComponent(1, c.b), 1);
        }
    }

    ProbeImage image;
    makeFive(image);
    int indices[] = {4, 1, 3};
    // The list form sorts the caller's indices and merges into the lowest, here 1. Components 3
    // and 4 go, which leaves 0, the merged one with 3 * 2 pixels, and the former 2.
    EXPECT_EQ(image.CombineComponents(indices, 3), 1);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 3);
    EXPECT_EQ(indices[2], 4);
    EXPECT_EQ(image.GetMaxComponent(), 3);
    EXPECT_EQ(image.GetComponent(1)->GetSize(), 6);
    EXPECT_EQ(image.GetComponent(2)->GetRun(0)->y, 2);
    int single[] = {2};
    // A list of one index has nothing to merge: the call returns that index and the list is
    // unchanged.
    EXPECT_EQ(image.CombineComponents(single, 1), 2);
    EXPECT_EQ(image.GetMaxComponent(), 3);
}

// Components may lie partly or wholly outside the image (a crop keeps them,
// an archive stores them as they are). The neighbours of a component are the
// others with a pixel inside the image next to one of its own; a component
// wholly outside has none, and no run is written or read beyond the image.
TEST(ImageComponents, NeighboursOfComponentsOutsideTheImage) {
    // Runs are {y, xl, xr}. Component 10 sits at the limits of int, where stepping one row or
    // column further to look for neighbours would overflow.
    const std::vector<std::vector<CComp::tagCompRun>> layout = {
        {{2, -3, -2}},                 // 0: left of row 2, not beside 2 or 3
        {{1, 6, 7}},                   // 1: the end of the row above
        {{2, 0, 1}, {3, 0, 0}},        // 2: two columns right of 0
        {{-1, 2, 4}},                  // 3: above the image, beside 4
        {{0, 3, 3}},                   // 4
        {{6, 0, 7}},                   // 5: below the image, beside 6
        {{5, 0, 0}},                   // 6
        {{3, 8, 20}, {4, 9, 9}},       // 7: right of the image, beside 8
        {{4, 7, 7}},                   // 8
        {{1000, 0, 5}},                // 9: far away
        {{INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX - 1, INT_MAX}},  // 10
        {{-1, -1, -1}},                // 11: beside the corner pixel 12
        {{0, 0, 0}},                   // 12
    };
    const int w = 8, h = 6;
    ProbeImage image;
    image.Create(w, h, 0, nullptr);
    for (const auto& runs : layout) {
        CComp* comp = image.CreateNewComponent();
        for (const auto& r : runs) comp->AddRun(r.y, r.xl, r.xr, 0);
    }
    const int n = image.GetMaxComponent();
    for (int k = 0; k < n; ++k) {
        std::set<int> expected;
        for (int j = 0; j < n; ++j) {
            if (j == k) continue;
            for (const Pixel& p : pixelsOf(*image.GetComponent(j))) {
                // Only the other component's pixels are limited to the image, so the relation has
                // a direction: 3, on row -1, has 4 as a neighbour, but 4 does not have 3.
                if (p.first < 0 || p.first >= h || p.second < 0 || p.second >= w) continue;
                // The differences are taken in long long, since subtracting INT_MIN from a row
                // inside the image does not fit an int.
                for (const Pixel& q : pixelsOf(*image.GetComponent(k)))
                    if (std::abs(static_cast<long long>(p.first) - q.first) <= 1 &&
                        std::abs(static_cast<long long>(p.second) - q.second) <= 1)
                        expected.insert(j);
            }
        }
        int count = -1;
        int* indices = nullptr;
        ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &indices), 1);
        EXPECT_EQ(std::set<int>(indices, indices + count), expected) << "component " << k;
        EXPECT_EQ(size_t(count), expected.size()) << "component " << k;
        delete[] indices;
    }
    // The list operations take such components like any other.
    EXPECT_EQ(image.ComponentFromPoint(CPoint(-2, 2)), 0);
    // The last run of component 10 ends exactly at this point, so the lookup must treat INT_MAX as
    // an inclusive end.
    EXPECT_EQ(image.ComponentFromPoint(CPoint(INT_MAX, INT_MAX)), 10);
    image.SelectComponent(0, 0x10);
    EXPECT_EQ(image.CombineComponents(9, 10), 9);
    // Row 1000 gives 6 pixels, the run at INT_MIN one, and the run from INT_MAX - 1 to INT_MAX
    // two.
    EXPECT_EQ(image.GetComponent(9)->GetSize(), 6 + 1 + 2);
}

// After a crop that left most components outside, every list query, the
// drawing and the colours read only what lies inside.
TEST(ImageComponents, QueriesAfterACropThatLeftComponentsOutside) {
    CBiLevelImage image;
    image.Create(16, 16, 0xFFFFFF, nullptr);
    for (int x = 2; x < 14; ++x) image.SetRGBColor(x, 12, 0);
    for (const CPoint p : {CPoint(1, 1), CPoint(2, 2), CPoint(5, 3), CPoint(3, 5), CPoint(15, 15)})
        image.SetRGBColor(p.x, p.y, 0);
    // With 8-connectivity, (1,1) and (2,2) form one component; with the line on row 12 and the
    // three single pixels that makes five.
    image.CCAnalysis(1);
    ASSERT_EQ(image.GetMaxComponent(), 5);
    // The crop leaves a 4 x 4 image, but the components keep their coordinates and stay in the
    // list.
    image.Crop(0, 0, 4, 4);
    const int n = image.GetMaxComponent();
    std::set<int> outside;
    for (int k = 0; k < n; ++k) {
        CComp* comp = image.GetComponent(k);
        const CRect rc = comp->GetBoundingRect();
        // Testing the left and top edges is enough, as no component has negative coordinates. Only
        // the pair at (1,1) and (2,2) starts inside.
        if (rc.left >= 4 || rc.top >= 4) outside.insert(k);
        comp->ResetAttributes();
        // A component without a pixel in the image has no colour to take and reports the undefined
        // value; the one inside is black, 0.
        EXPECT_EQ(comp->GetColorRGB(), outside.count(k) ? COMP_UNDEFINED_COLOR : 0u) << k;
    }
    EXPECT_EQ(outside.size(), 4u);
    for (int k = 0; k < n; ++k) {
        int count = -1;
        int* indices = nullptr;
        ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &indices), 1);
        // The outside component nearest to the image is two columns or rows away from its last
        // column or row, so none of them touches a pixel inside.
        if (outside.count(k)) {
            EXPECT_EQ(count, 0) << k;
        }
        delete[] indices;
    }
    EXPECT_EQ(image.ComponentFromPoint(CPoint(1, 1)), 0);
    // Row 12 no longer exists in the image, yet the lookup goes by the runs and still finds the
    // line.
    EXPECT_EQ(outside.count(image.ComponentFromPoint(CPoint(3, 12))), 1u);
    image.DrawComponents(0);
    EXPECT_EQ(image.GetRed(1, 1), 0);
    EXPECT_NE(image.GetRed(3, 3), 0);
    int all[] = {0, 1, 2, 3, 4};
    EXPECT_EQ(image.CombineComponents(all, n), 0);
    // 12 pixels of the line and the 5 single ones: merging also keeps the pixels outside the
    // image.
    EXPECT_EQ(image.GetComponent(0)->GetSize(), 12 + 5);
}

// A map of another size than the image (a client may resample one alone) is
// read only where both lie.
TEST(ImageComponents, MapAnalysisOfAMapOfAnotherSize) {
    // The map becomes 4 x 3 in the first round, smaller than the 6 x 5 image, and 9 x 8 in the
    // second, larger.
    for (const int grow : {-2, 3}) {
        ProbeImage image;
        image.Create(6, 5, 0, nullptr);
        CImageMap* map = image.GetImageMap(0);
        map->ReSample(6 + grow, 5 + grow);
        map->ClearMap(0);
        std::mt19937 random(31);
        // The reference covers only the overlap of map and image: 4 x 3 pixels, then 6 x 5.
        const size_t rows = size_t(std::min(5, 5 + grow)), columns = size_t(std::min(6, 6 + grow));
        std::vector<std::vector<int>> in(rows, std::vector<int>(columns));
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x) {
                const BYTE b = BYTE(random() % 2);
                map->SetMapByte(x, y, b);
                // Map pixels beyond the image are set at random too but left out of the reference,
                // so an analysis that read them would give other components.
                if (y < 5 && x < 6) in[size_t(y)][size_t(x)] = b;
            }
        image.CCAnalysisFromMap(0, 0x01, 1, 0, 1);
        std::set<std::set<Pixel>> got;
        for (int i = 0; i < image.GetMaxComponent(); ++i) got.insert(pixelsOf(*image.GetComponent(i)));
        EXPECT_EQ(got, floodFill(in, true)) << grow;
    }
}
