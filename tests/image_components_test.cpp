// CImage's component list: list edits, selection, the neighbour query, the
// connected components of a map label against a flood-fill reference, and
// the colour distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "comp.h"
#include "image_probe.h"
#include "imagemap.h"

namespace {
using Pixel = std::pair<int, int>;  // (y, x)

std::set<Pixel> pixelsOf(CComp& comp) {
    std::set<Pixel> pixels;
    for (int r = 0; r < comp.GetMaxRun(); ++r) {
        const CComp::tagCompRun* run = comp.GetRun(r);
        for (int x = run->xl; x <= run->xr; ++x) pixels.insert({run->y, x});
    }
    return pixels;
}

// Components of the "in" pixels by flood fill, as a set of pixel sets.
std::set<std::set<Pixel>> floodFill(const std::vector<std::vector<int>>& in, bool eight) {
    const int h = int(in.size()), w = int(in[0].size());
    std::vector<std::vector<int>> seen(size_t(h), std::vector<int>(size_t(w), 0));
    std::set<std::set<Pixel>> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!in[size_t(y)][size_t(x)] || seen[size_t(y)][size_t(x)]) continue;
            std::set<Pixel> comp;
            std::vector<Pixel> stack{{y, x}};
            seen[size_t(y)][size_t(x)] = 1;
            while (!stack.empty()) {
                const auto [cy, cx] = stack.back();
                stack.pop_back();
                comp.insert({cy, cx});
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                        const int ny = cy + dy, nx = cx + dx;
                        if (ny < 0 || nx < 0 || ny >= h || nx >= w) continue;
                        if (!in[size_t(ny)][size_t(nx)] || seen[size_t(ny)][size_t(nx)]) continue;
                        seen[size_t(ny)][size_t(nx)] = 1;
                        stack.push_back({ny, nx});
                    }
            }
            out.insert(comp);
        }
    return out;
}

void addComponent(ProbeImage& image, std::initializer_list<CComp::tagCompRun> runs, WORD type = 1) {
    CComp* comp = image.CreateNewComponent();
    for (const auto& r : runs) comp->AddRun(r.y, r.xl, r.xr, 0);
    comp->SetType(type, 0);
}
}  // namespace

TEST(ImageComponents, MapAnalysisMatchesFloodFill) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        const int w = 1 + int(random() % 17), h = 1 + int(random() % 13);
        const bool eight = trial % 2, invert = (trial / 2) % 2;
        ProbeImage image;
        image.Create(w, h, 0, nullptr);
        CImageMap* map = image.GetImageMap(0);
        std::vector<std::vector<int>> in(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE b = BYTE(random() % 4);  // bit 0 is "Background"
                map->SetMapByte(x, y, b);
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
        EXPECT_EQ(got, floodFill(in, eight)) << w << "x" << h << " eight " << eight << " invert " << invert;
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
    for (int i = 0; i < 4; ++i) addComponent(image, {{i, 0, i}});
    EXPECT_EQ(image.GetComponent(-1), nullptr);
    EXPECT_EQ(image.GetComponent(4), nullptr);
    EXPECT_EQ(image.RemoveComponent(9), 4);
    int indices[] = {2, 0};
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
        int selected[3];
    } cases[] = {
        {0, 0x05, {8, 0, 0}}, {1, 0x01, {8, 8, 0}}, {0, 0x02, {0, 8, 0}}, {9, 0x04, {0, 8, 0}},
        {2, 0x04, {0, 0, 8}}, {0, 0x10, {8, 8, 8}}, {0, 0x20, {8, 0, 0}}, {0, 0x40, {0, 0, 8}},
        {0, 0x80, {8, 8, 0}}, {0, 0x08, {8, 8, 0}}, {0, 0x00, {8, 8, 0}},
    };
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
            std::set<int> expected;
            for (int j = 0; j < image.GetMaxComponent(); ++j) {
                if (j == k) continue;
                for (const Pixel& p : pixelsOf(*image.GetComponent(j)))
                    for (const Pixel& q : own)
                        if (std::abs(p.first - q.first) <= 1 && std::abs(p.second - q.second) <= 1) expected.insert(j);
            }
            int count = -1;
            int* indices = nullptr;
            ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &indices), 1);
            EXPECT_EQ(std::set<int>(indices, indices + count), expected);
            EXPECT_EQ(size_t(count), expected.size());
            if (count == 0) {
                EXPECT_EQ(indices, nullptr);
            }
            delete[] indices;

            CComp** comps = nullptr;
            ASSERT_EQ(image.GetNeighbours(image.GetComponent(k), &count, &comps), 1);
            for (int i = 0; i < count; ++i) EXPECT_TRUE(expected.count(image.ComponentFromPoint(CPoint(comps[i]->GetRun(0)->xl, comps[i]->GetRun(0)->y))));
            delete[] comps;
        }
    }
    ProbeImage empty;
    empty.Create(2, 2, 0, nullptr);
    CComp loose;
    int count = 7;
    int* indices = nullptr;
    EXPECT_EQ(empty.GetNeighbours(&loose, &count, &indices), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(empty.GetNeighbours(nullptr, &count, &indices), 0);
}

TEST(ImageComponents, PointLookupAndColourDistance) {
    ProbeImage image;
    image.Create(6, 6, 0, nullptr);
    addComponent(image, {{1, 1, 3}});
    addComponent(image, {{1, 2, 4}});  // overlaps: the first in list order wins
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
    for (const Case& c : cases) {
        ProbeImage image;
        makeFive(image);
        EXPECT_EQ(image.CombineComponents(c.a, c.b), c.result) << c.a << "," << c.b;
        EXPECT_EQ(image.GetMaxComponent(), c.count);
        if (c.result >= 0) {
            CComp* merged = image.GetComponent(c.result);
            EXPECT_EQ(merged->PtInComponent(0, c.a), 1);
            EXPECT_EQ(merged->PtInComponent(1, c.b), 1);
        }
    }

    ProbeImage image;
    makeFive(image);
    int indices[] = {4, 1, 3};
    EXPECT_EQ(image.CombineComponents(indices, 3), 1);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 3);
    EXPECT_EQ(indices[2], 4);
    EXPECT_EQ(image.GetMaxComponent(), 3);
    EXPECT_EQ(image.GetComponent(1)->GetSize(), 6);
    EXPECT_EQ(image.GetComponent(2)->GetRun(0)->y, 2);
    int single[] = {2};
    EXPECT_EQ(image.CombineComponents(single, 1), 2);
    EXPECT_EQ(image.GetMaxComponent(), 3);
}
