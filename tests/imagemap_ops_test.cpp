// CImageMap's morphological filter against a direct per-pixel reference, its
// abort behaviour, and the label projection.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image_probe.h"
#include "imagemap.h"

namespace {
using Labels = std::vector<std::vector<BYTE>>;

Labels labelsOf(const CImageMap& map) {
    Labels out(static_cast<size_t>(map.GetHeight()), std::vector<BYTE>(static_cast<size_t>(map.GetWidth())));
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x) out[size_t(y)][size_t(x)] = map.GetMapByte(x, y);
    return out;
}

void setLabels(CImageMap& map, const Labels& labels) {
    for (size_t y = 0; y < labels.size(); ++y)
        for (size_t x = 0; x < labels[y].size(); ++x) map.SetMapByte(int(x), int(y), labels[y][x]);
}

// The filter written out directly: every decision reads the labels as they
// were before the call.
Labels reference(const Labels& in, bool flags, BYTE op, int size, BYTE label, BYTE keep, const Labels* backup,
                 BYTE foreground) {
    // The radius is 2 for size 5, 3 for size 7 and 1 for other sizes, so a size of 4 works like 3.
    const int r = size == 5 ? 2 : size == 7 ? 3 : 1;
    const int h = int(in.size()), w = int(in[0].size());
    Labels out = in;
    // On a flag map a pixel carries the label when all of the label's bits are set; on a label map
    // the whole byte must be equal.
    auto carries = [&](BYTE b) { return flags ? (b & label) == label : b == label; };
    // The outer r rows and columns have no full window and keep their labels. A map with a side
    // shorter than 2r + 1 has no pixel left to decide.
    for (int y = r; y < h - r; ++y)
        for (int x = r; x < w - r; ++x) {
            int with = 0, without = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) (carries(in[size_t(y + dy)][size_t(x + dx)]) ? with : without)++;
            const BYTE b = in[size_t(y)][size_t(x)];
            BYTE& o = out[size_t(y)][size_t(x)];
            if (op == MAP_DILATION && !carries(b) && with) o = flags ? BYTE(b | label) : label;
            if (op == MAP_EROSION && carries(b) && without) {
                // With label 3 and keep 2, the pixel 7 has bit 4 besides the label, so only bit 1
                // goes: 7 & ~(3 & ~2) = 6. The pixel 3 has nothing else and becomes 0, kept bit
                // included.
                if (flags)
                    o = (b & ~label) ? BYTE(b & ~(label & ~keep)) : BYTE(0);
                else
                    o = (keep == 1 && backup) ? (*backup)[size_t(y)][size_t(x)] : foreground;
            }
        }
    return out;
}

struct FilterCase {
    BYTE predefined;
    BYTE op;
    int size;
    BYTE label;
    // On a flag map these are the label bits that erosion leaves in place; on a label map the
    // value 1 asks for the byte from the backup.
    BYTE keep;
};
}  // namespace

TEST(ImageMapFilter, MatchesDirectReferenceOnRandomMaps) {
    const FilterCase cases[] = {
        {PREDEFINED_STANDARD, MAP_DILATION, 3, 1, 0}, {PREDEFINED_STANDARD, MAP_EROSION, 3, 1, 0},
        {PREDEFINED_STANDARD, MAP_EROSION, 5, 3, 2},  {PREDEFINED_STANDARD, MAP_DILATION, 7, 6, 0},
        {PREDEFINED_STANDARD, MAP_EROSION, 4, 2, 1},  {PREDEFINED_KORVALE, MAP_DILATION, 3, 8, 0},
        {PREDEFINED_KORVALE, MAP_EROSION, 5, 8, 0},   {PREDEFINED_KORVALE, MAP_EROSION, 3, 8, 1},
        {PREDEFINED_KORVALE, MAP_DILATION, 7, 0, 0}};
    std::mt19937 random(7);
    for (const FilterCase& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            // Widths run from 1 to 14 and heights from 1 to 12, so maps too small for the window
            // can occur; they must come out unchanged.
            const int w = 1 + int(random() % 14), h = 1 + int(random() % 12);
            CImageMap map;
            map.Create(w, h, c.predefined);
            Labels in(static_cast<size_t>(h), std::vector<BYTE>(static_cast<size_t>(w)));
            for (auto& row : in)
                for (auto& b : row)
                    b = c.predefined == PREDEFINED_STANDARD ? BYTE(random() % 8) : BYTE(random() % 3 == 0 ? 8 : random() % 10);
            setLabels(map, in);
            Labels backup = in;
            // Adding 100 gives bytes that do not occur in the labels, so a byte taken from the
            // backup can be told from a kept one.
            for (auto& row : backup)
                for (auto& b : row) b = BYTE(b + 100);
            if (c.keep == 1 && c.predefined == PREDEFINED_KORVALE) {
                // CreateBackup stores the labels the map holds at that moment, so the backup bytes
                // go in first and the real labels replace them afterwards.
                setLabels(map, backup);
                map.CreateBackup();
                setLabels(map, in);
            }
            map.ApplyMorphologicalFilterToMap(c.op, c.size, c.label, c.keep);
            const Labels expected = reference(in, c.predefined == PREDEFINED_STANDARD, c.op, c.size, c.label, c.keep,
                                              &backup, 0);
            EXPECT_EQ(labelsOf(map), expected) << int(c.op) << " size " << c.size << " label " << int(c.label) << " "
                                               << w << "x" << h;
        }
    }
    // A page-sized map that is mostly zero, with a few labels in some rows:
    // the work copy leaves its zero pages to the system.
    CImageMap page;
    const int w = 1210, h = 900;
    page.Create(w, h, PREDEFINED_KORVALE);
    Labels in(size_t(h), std::vector<BYTE>(size_t(w), 0));
    // Even k falls in rows 0 to 199 and odd k in rows 600 to 799, which leaves the rows between
    // and below without a label.
    for (int k = 0; k < 300; ++k) in[size_t(random() % 200 + (k % 2) * 600)][size_t(random() % w)] = BYTE(8);
    setLabels(page, in);
    page.ApplyMorphologicalFilterToMap(MAP_DILATION, 5, 8, 0);
    EXPECT_EQ(labelsOf(page), reference(in, false, MAP_DILATION, 5, 8, 0, nullptr, 0));
    // And its opposite: all one label but for a few holes, eroded.
    for (auto& row : in)
        for (auto& b : row) b = BYTE(b == 8 ? 0 : 8);
    setLabels(page, in);
    page.ApplyMorphologicalFilterToMap(MAP_EROSION, 7, 8, 0);
    EXPECT_EQ(labelsOf(page), reference(in, false, MAP_EROSION, 7, 8, 0, nullptr, 0));
}

TEST(ImageMapFilter, EdgeCases) {
    // A single interior pixel dilates into a 3 x 3 block; other bits stay.
    CImageMap map;
    map.Create(5, 5, PREDEFINED_STANDARD);
    map.SetMapByte(2, 2, 1);
    map.SetMapByte(1, 1, 4);
    map.ApplyMorphologicalFilterToMap(MAP_DILATION, 3, 1, 0);
    EXPECT_EQ(map.GetMapByte(1, 1), 5);
    EXPECT_EQ(map.GetMapByte(3, 3), 1);
    EXPECT_EQ(map.GetMapByte(0, 2), 0);

    // Erosion with keep: 7 keeps the kept bit, 3 loses everything.
    CImageMap eroded;
    eroded.Create(3, 3, PREDEFINED_STANDARD);
    eroded.SetMapByte(1, 1, 7);
    eroded.ApplyMorphologicalFilterToMap(MAP_EROSION, 3, 3, 2);
    EXPECT_EQ(eroded.GetMapByte(1, 1), 6);
    eroded.SetMapByte(1, 1, 3);
    eroded.ApplyMorphologicalFilterToMap(MAP_EROSION, 3, 3, 2);
    EXPECT_EQ(eroded.GetMapByte(1, 1), 0);

    // Too small for the window, or an unknown operation: nothing changes.
    CImageMap small;
    small.Create(4, 4, PREDEFINED_STANDARD);
    small.SetMapByte(1, 1, 1);
    // Size 5 needs two rows on each side, and a height of 4 leaves no pixel to decide. In the next
    // call, 3 is no operation the filter knows.
    small.ApplyMorphologicalFilterToMap(MAP_DILATION, 5, 1, 0);
    small.ApplyMorphologicalFilterToMap(3, 3, 1, 0);
    EXPECT_EQ(small.GetMapByte(2, 2), 0);
}

TEST(ImageMapFilter, KeepWithoutBackupFallsBackToForeground) {
    CImageMap map;
    map.Create(3, 3, PREDEFINED_KORVALE);
    map.SetMapByte(1, 1, 8);
    map.ApplyMorphologicalFilterToMap(MAP_EROSION, 3, 8, 1);
    EXPECT_EQ(map.GetMapByte(1, 1), 0);
}

namespace {
LRESULT abortProcedure(HWND window, UINT, WPARAM, LPARAM) {
    // The message number is not looked at, so one posted message of whatever kind sets the flag.
    static_cast<ProbeImage*>(GetWindowUserData(window))->m_bAbort = 1;
    return 0;
}
}  // namespace

TEST(ImageMapFilter, AbortAfterTheFirstRowPutsTheLabelsBack) {
    // The first row decided (row 1 with size 3) changes in each case; the
    // labels it held come back whether they were long runs, short ones or
    // no runs at all.
    struct Case {
        const char* what;
        int width;
        BYTE op;
        BYTE label;
        BYTE (*row1)(int x, std::mt19937& random);
    };
    const Case cases[] = {
        {"long runs", 20000, MAP_DILATION, 1, [](int x, std::mt19937&) { return BYTE(x < 150 ? 0 : x < 17000 ? 4 : 2); }},
        {"short runs", 64, MAP_DILATION, 1, [](int x, std::mt19937&) { return BYTE(x / 3 % 2 ? 6 : 0); }},
        {"no runs", 64, MAP_DILATION, 1, [](int, std::mt19937& random) { return BYTE(random() % 254 + 2); }},
        {"eroded", 300, MAP_EROSION, 2, [](int x, std::mt19937&) { return BYTE(x % 50 ? 2 : 0); }},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeImage image;
        image.Create(c.width, 8, 0, nullptr);
        CImageMap* map = image.GetImageMap(0);
        for (int x = 0; x < c.width; ++x) {
            // Row 0 is full of the label, so in the dilation cases the inner pixels of row 1 that
            // lack it take it on. In the erosion case the zero row 2 below makes row 1 lose it.
            map->SetMapByte(x, 0, c.label);
            map->SetMapByte(x, 1, c.row1(x, random));
        }
        for (int x = 0; x < 8; x += 2) map->SetMapByte(x, 3, 1);
        const Labels before = labelsOf(*map);
        HWND window = CreateMessageWindow(abortProcedure, &image);
        // Posted before the call, the message waits until the filter handles pending messages
        // after its first row; the window procedure then sets the flag.
        PostMessageW(window, WM_USER, 0, 0);
        map->ApplyMorphologicalFilterToMap(c.op, 3, c.label, 0);
        EXPECT_EQ(labelsOf(*map), before);
        EXPECT_EQ(image.m_bAbort, 1);
        DestroyWindow(window);
    }
}

TEST(ImageMapFilter, MapWithoutOwnerRunsToTheEnd) {
    CImageMap map;
    // This map belongs to no image, so there is no abort flag to consult, and the filter reaches
    // (2, 2), the last pixel it decides in a 4 x 4 map.
    map.Create(4, 4, PREDEFINED_STANDARD);
    map.SetMapByte(1, 1, 1);
    map.ApplyMorphologicalFilterToMap(MAP_DILATION, 3, 1, 0);
    EXPECT_EQ(map.GetMapByte(2, 2), 1);
}

TEST(ImageMapProjection, RunsPixelsAndInvert) {
    CImageMap map;
    map.Create(4, 2, PREDEFINED_KORVALE);
    const BYTE row[4] = {8, 8, 0, 8};
    for (int x = 0; x < 4; ++x) map.SetMapByte(x, 0, row[x]);
    struct Case {
        // Bit 0x08 counts runs: 8 8 0 8 holds two, and the columns mark where they start, 0 and 3.
        // It wins over 0x04 and ignores the invert flag. Bit 0x04 alone counts the 3 matching
        // pixels or, inverted, the 1 that does not match.
        BYTE mode;
        int invert;
        long rowCount;
        long columns[4];
    } cases[] = {{0x08, 0, 2, {1, 0, 0, 1}}, {0x08, 1, 2, {1, 0, 0, 1}}, {0x0C, 0, 2, {1, 0, 0, 1}},
                 {0x04, 0, 3, {1, 1, 0, 1}}, {0x04, 1, 1, {0, 0, 1, 0}}, {0x00, 1, 0, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // The arrays start at 99 to show that the call overwrites them instead of adding to them;
        // even mode 0 sets them to zero.
        long rows[1] = {99};
        long columns[4] = {99, 99, 99, 99};
        map.GetProjection(8, 0, 0, 4, 1, rows, columns, c.invert, c.mode);
        EXPECT_EQ(rows[0], c.rowCount) << int(c.mode);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(columns[i], c.columns[i]) << int(c.mode) << " column " << i;
    }
    long rows[2] = {0, 0};
    map.GetProjection(8, 0, 0, 4, 2, rows, nullptr, 0, 0x04);
    EXPECT_EQ(rows[0], 3);
    EXPECT_EQ(rows[1], 0);
    map.GetProjection(8, 0, 0, 4, 1, nullptr, nullptr, 0, 0x04);  // nothing to fill
}

TEST(ImageMapProjection, RectangleLeavingTheMapReadsNothingOutside) {
    CImageMap map;
    map.Create(3, 3, PREDEFINED_STANDARD);
    map.ClearMap(1);
    long rows[4], columns[5];
    // The rectangle spans x 1 to 5 and y 1 to 4, of which only 1 to 2 lies on the map either way.
    // Row 0 thus has two matches, and row 2, which is y = 3, has none.
    map.GetProjection(1, 1, 1, 5, 4, rows, columns, 0, 0x04);
    EXPECT_EQ(rows[0], 2);
    EXPECT_EQ(rows[2], 0);
    EXPECT_EQ(columns[0], 2);
    EXPECT_EQ(columns[4], 0);
    map.GetProjection(1, -2, -2, 2, 2, rows, columns, 1, 0x04);
    EXPECT_EQ(rows[0], 2);  // inverted: both outside pixels do not match
}

TEST(ImageMapProjection, RectanglesAtTheEndsOfTheIntRangeMatchNothing) {
    CImageMap map;
    map.Create(3, 3, PREDEFINED_STANDARD);
    map.ClearMap(1);
    for (const auto& [x, y] : {std::pair{INT_MAX - 1, 0}, std::pair{0, INT_MAX - 1}, std::pair{INT_MIN, INT_MIN}}) {
        // INT_MAX - 1 plus the size 3 does not fit an int, so the bounds must be found without
        // that sum. The arrays start at 9, so a zero shows that they were written.
        long rows[3] = {9, 9, 9}, columns[3] = {9, 9, 9};
        map.GetProjection(1, x, y, 3, 3, rows, columns, 0, 0x04);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i] + columns[i], 0) << x << " " << y;
    }
}
