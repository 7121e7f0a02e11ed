// Varnelt's built-in tables: their contents after start-up, the line rules of
// the resource reader, and the rebuild at a thread attach.
//
// The reader is reached through the library's own entry point: a test puts a
// synthetic resource in place of a shipped one for the library's module,
// delivers a thread attach and reads the tables; the shipped resource and the
// tables are restored afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "afx.h"
#include "resources.h"
#include "varnelt.h"

namespace {

HMODULE VarneltModule() { return GetModuleHandleW(L"Varnelt"); }

void ThreadAttach() { ASSERT_EQ(CallDllEntry(VarneltModule(), DLL_THREAD_ATTACH), TRUE); }

// Replaces table resource `id` of the library with `text` (exactly its bytes,
// in a buffer of exactly that size, so that reading past it is caught by the
// address sanitiser) and runs the start-up again; the destructor puts the
// shipped resource back and rebuilds the tables from it.
class SyntheticTable {
public:
    SyntheticTable(WORD id, const std::string& text) : m_id(id), m_text(text.begin(), text.end()) {
        HRSRC shipped = FindResourceW(VarneltModule(), MAKEINTRESOURCEW(id), RT_RCDATA);
        m_shipped = LockResource(LoadResource(VarneltModule(), shipped));
        m_shippedSize = SizeofResource(VarneltModule(), shipped);
        ResourceRegistration(VarneltModule(), m_id, 10, m_text.data(), static_cast<DWORD>(m_text.size()));
        ThreadAttach();
    }
    ~SyntheticTable() {
        ResourceRegistration(VarneltModule(), m_id, 10, m_shipped, m_shippedSize);
        ThreadAttach();
    }
    SyntheticTable(const SyntheticTable&) = delete;
    SyntheticTable& operator=(const SyntheticTable&) = delete;

private:
    WORD m_id;
    std::vector<char> m_text;
    const void* m_shipped = nullptr;
    DWORD m_shippedSize = 0;
};

// An entry number and three values of a table.
struct Row {
    int i;
    float a, b, c;
};

// The shipped discrimination table, as read.
struct Step {
    int wl;
    float dl;
};
const Step kDiscrimination[27] = {
    {400, 9.65f}, {410, 2.4f},  {420, 2.45f}, {430, 2.525f}, {440, 4.95f}, {450, 4.525f}, {460, 2.85f},
    {470, 1.85f}, {480, 1.7f},  {490, 1.9f},  {500, 2.8f},   {510, 3.55f}, {520, 3.8f},   {530, 4.2f},
    {540, 3.3f},  {550, 2.15f}, {560, 1.9f},  {570, 1.85f},  {580, 1.85f}, {590, 2.05f},  {600, 2.5f},
    {610, 2.95f}, {620, 3.85f}, {630, 4.85f}, {640, 6.0f},   {650, 9.05f}, {660, 12.0f},
};

}  // namespace

TEST(VarneltTables, StartUpFillsEveryTable) {
    EXPECT_EQ(CIE_wl[0], 400);
    EXPECT_EQ(CIE_wl[60], 700);
    EXPECT_EQ(WD_wl[26], 660);
    EXPECT_EQ(WD_dl[26], 12.0f);
    EXPECT_EQ(HueD[0].low, -11);
    EXPECT_EQ(HueD[255].high, 270);
    EXPECT_EQ(WavelengthDiscriminationFactor, -1.0f);
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(WD_wl[i], kDiscrimination[i].wl) << i;
        EXPECT_EQ(WD_dl[i], kDiscrimination[i].dl) << i;
    }
}

TEST(VarneltTables, SpectralLocusIsTheCie1931Observer) {
    const Row telling[] = {
        {0, 0.173123487f, 0.004842615f, 0.822033898f}, {1, 0.173134328f, 0.004477612f, 0.82238806f},
        {24, 0.074339401f, 0.833822666f, 0.091837933f}, {40, 0.6270366f, 0.372491145f, 0.000472255f},
        {45, 0.700606061f, 0.299300699f, 9.32401E-05f}, {60, 0.735483871f, 0.264516129f, 0},
    };
    for (const Row& p : telling) {
        EXPECT_EQ(CIE_x[p.i], p.a) << p.i;
        EXPECT_EQ(CIE_y[p.i], p.b) << p.i;
        EXPECT_EQ(CIE_z[p.i], p.c) << p.i;
    }
    for (int i = 0; i < 61; ++i) {
        EXPECT_EQ(CIE_wl[i], 400 + 5 * i);
        EXPECT_NEAR(CIE_x[i] + CIE_y[i] + CIE_z[i], 1.0, 2e-7) << i;
        EXPECT_EQ(CIE_z[i] == 0, i >= 46) << i;  // z is 0 from 630 nm on
    }
    // Published chromaticities of the locus (from the six-decimal functions),
    // which the four-decimal functions meet within a unit of the fourth decimal.
    const Row published[] = {{10, 0.1566f, 0.0177f, 0}, {20, 0.0082f, 0.5384f, 0}, {30, 0.3016f, 0.6923f, 0},
                               {36, 0.5125f, 0.4866f, 0}, {50, 0.7260f, 0.2740f, 0}};
    for (const Row& p : published) {
        EXPECT_NEAR(CIE_x[p.i], p.a, 1e-4) << p.i;
        EXPECT_NEAR(CIE_y[p.i], p.b, 1e-4) << p.i;
    }
}

TEST(VarneltTables, LocusAnglesAboutTheInitialWhitePoint) {
    EXPECT_NEAR(CIE_angle[0], 4.30580, 5e-6);
    EXPECT_NEAR(CIE_angle[1], 4.30624, 5e-6);
    EXPECT_NEAR(CIE_angle[60], -0.15136, 5e-6);
    EXPECT_GT(CIE_angle[1], CIE_angle[0]);  // 405 nm lies above 400 nm
    for (int i = 1; i < 60; ++i) EXPECT_GT(CIE_angle[i], CIE_angle[i + 1]) << i;
    for (int i = 0; i < 61; ++i) EXPECT_EQ(CIE_angle[i], VT_FindAngle(CIE_x[i], CIE_y[i])) << i;
}

TEST(VarneltTables, LightnessToleranceFallsFrom45To30) {
    struct Band {
        int first, last, tolerance;
    };
    const Band bands[] = {{0, 1, 45},    {2, 2, 43},    {3, 3, 41},    {4, 4, 40},     {5, 6, 39},
                          {7, 9, 38},    {10, 12, 37},  {13, 18, 36},  {19, 25, 35},   {26, 36, 34},
                          {37, 54, 33},  {55, 99, 32},  {100, 185, 31}, {186, 225, 30}};
    // The tolerance of lightness m is the largest step that still counts as alike.
    for (const Band& b : bands) {
        for (int m = b.first; m <= b.last; ++m) {
            EXPECT_EQ(VT_CheckLightnessSimilarity(m, m + b.tolerance), 1) << m;
            EXPECT_EQ(VT_CheckLightnessSimilarity(m, m + b.tolerance + 1), 0) << m;
        }
    }
}

TEST(VarneltTables, ChromaticityThresholdsKeepTheirShape) {
    // Hue; upper lightness limit, mid-lightness saturation, lower lightness limit.
    const Row telling[] = {
        {0, 250.515175f, 7.756978f, 22.477777f},     {42, 226.13636f, 9.633091f, 18.619532f},
        {144, 246.9804375f, 23.181822f, 30.14855f},  {176, 250.77137f, 5.014596f, 33.136051f},
        {255, 248.7563325f, 7.412887f, 22.477777f},
    };
    for (const Row& l : telling) {
        EXPECT_EQ(ChromaticityThresholds[l.i][0], l.a) << l.i;
        EXPECT_EQ(ChromaticityThresholds[l.i][1], l.b) << l.i;
        EXPECT_EQ(ChromaticityThresholds[l.i][2], l.c) << l.i;
    }
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    std::vector<int> lowestUpper;
    for (int h = 0; h < 256; ++h) {
        const float* t = ChromaticityThresholds[h];
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], t[c]);
            high[c] = std::max(high[c], t[c]);
            // Smooth: no jump between neighbouring hues beyond the one the
            // measurements make at hue 0.
            EXPECT_LT(std::fabs(t[c] - ChromaticityThresholds[(h + 255) % 256][c]), 2.0f) << h << " " << c;
        }
        if (t[0] == 226.13636f) lowestUpper.push_back(h);
        EXPECT_LT(t[2], 127.0f) << h;  // the dark and light limits enclose mid lightness
        EXPECT_GT(t[0], 128.0f) << h;
    }
    EXPECT_EQ(low[0], 226.13636f);
    EXPECT_EQ(lowestUpper, (std::vector<int>{42, 45, 47, 50}));
    EXPECT_EQ(high[0], 250.77137f);
    EXPECT_NEAR(low[1], 4.76f, 0.005f);
    EXPECT_EQ(high[1], 23.181822f);
    EXPECT_NEAR(low[2], 17.4f, 0.05f);
    EXPECT_EQ(high[2], 33.136051f);
    EXPECT_EQ(std::count_if(std::begin(ChromaticityThresholds), std::end(ChromaticityThresholds),
                            [](const float* t) { return t[1] == 23.181822f; }),
              1);
}

TEST(VarneltTables, HueRangesKeepTheirShape) {
    struct Range {
        int hue, low, high;
    };
    const Range telling[] = {{0, -11, 14},    {12, -4, 20},    {13, 1, 21},     {60, 50, 77},
                             {80, 60, 104},   {97, 62, 107},   {128, 122, 136}, {190, 171, 192},
                             {212, 211, 215}, {244, 241, 260}, {255, 245, 270}};
    for (const Range& r : telling) {
        EXPECT_EQ(HueD[r.hue].low, r.low) << r.hue;
        EXPECT_EQ(HueD[r.hue].high, r.high) << r.hue;
    }
    for (int h = 0; h < 256; ++h) {
        const HueDiscrimination& e = HueD[h];
        EXPECT_LE(e.low, h);
        EXPECT_GE(e.high, h);
        EXPECT_EQ(e.low < 0, h <= 12) << h;
        EXPECT_EQ(e.high > 255, h >= 244) << h;
        const int width = e.high - e.low;
        EXPECT_GE(width, 4) << h;
        EXPECT_LE(width, 45) << h;
        EXPECT_EQ(width == 4, h == 212) << h;
        EXPECT_EQ(width == 45, h == 97) << h;
        if (h > 0) {
            EXPECT_GE(e.low, HueD[h - 1].low) << h;
            EXPECT_GE(e.high, HueD[h - 1].high) << h;
        }
    }
}

// The line rules, on the discrimination table (format "%d,%f", 27 entries):
// the synthetic text replaces entries from 0 on and leaves the rest shipped.
TEST(VarneltTables, ReaderLineRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Step> expected;  // entries 0, 1, ...; the next one keeps its shipped value
    };
    const std::string spaces93(93, ' ');
    const Case cases[] = {
        {"CR LF and bare LF both end a line", "500,1.5\r\n510,2.5\n", {{500, 1.5f}, {510, 2.5f}}},
        {"text after the last line feed is dropped", "500,1.5\r\n510,2.5", {{500, 1.5f}}},
        {"a zero byte ends the text", std::string("500,1.5\r\n\0" "510,2.5\r\n", 19), {{500, 1.5f}}},
        {"an empty resource changes nothing", "", {}},
        {"a line keeps 99 characters", "500," + spaces93 + "1" + "2" + "3\r\n510,2.5\r\n",
         {{500, 12.0f}, {510, 2.5f}}},
        // The carriage return is a character of the line: as the 99th it
        // pushes the digit out, and the line has no value.
        {"a carriage return counts", "500," + spaces93 + " \r" + "7\r\n", {{500, 9.65f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SyntheticTable table(102, c.text);
            for (size_t i = 0; i < c.expected.size(); ++i) {
                EXPECT_EQ(WD_wl[i], c.expected[i].wl) << i;
                EXPECT_EQ(WD_dl[i], c.expected[i].dl) << i;
            }
            const size_t next = c.expected.size();
            EXPECT_EQ(WD_wl[next], kDiscrimination[next].wl);
            EXPECT_EQ(WD_dl[next], kDiscrimination[next].dl);
        }
        EXPECT_EQ(WD_wl[0], 400);
        EXPECT_EQ(WD_dl[0], 9.65f);
    }
}

TEST(VarneltTables, ReaderStopsAtTheLastEntry) {
    // 300 lines for a table of 256 and for one of 27: the surplus is ignored.
    std::string ranges, steps;
    for (int i = 0; i < 300; ++i) {
        ranges += std::to_string(i) + "," + std::to_string(i + 1000) + "\r\n";
        steps += std::to_string(i) + "," + std::to_string(i) + ".5\r\n";
    }
    {
        SyntheticTable table(105, ranges);
        EXPECT_EQ(HueD[0].low, 0);
        EXPECT_EQ(HueD[255].low, 255);
        EXPECT_EQ(HueD[255].high, 1255);
    }
    {
        SyntheticTable table(102, steps);
        EXPECT_EQ(WD_wl[26], 26);
        EXPECT_EQ(WD_dl[26], 26.5f);
    }
    EXPECT_EQ(HueD[255].high, 270);
    EXPECT_EQ(WD_wl[26], 660);
}

TEST(VarneltTables, LocusReadComputesTheAngleOfEachPoint) {
    {
        SyntheticTable table(101, "400,0.2,0.1,0.7\r\n405,0.3127,0.6,0.0873\r\n");
        EXPECT_EQ(CIE_wl[1], 405);
        EXPECT_EQ(CIE_x[0], 0.2f);
        EXPECT_EQ(CIE_angle[0], VT_FindAngle(0.2f, 0.1f));
        EXPECT_DOUBLE_EQ(CIE_angle[1], 3.141592653589793 / 2);  // straight above the white point
        EXPECT_EQ(CIE_wl[2], 410);
    }
    EXPECT_EQ(CIE_x[0], 0.173123487f);
}

TEST(VarneltTables, ThreadAttachFollowsTheWhitePointAndResetsTheFactor) {
    float x, y, z;
    VT_GetWhitePoint(&x, &y, &z);
    const double before = CIE_angle[30];
    EXPECT_EQ(VT_CheckHueSimilarity(0, 0, 3.0f), 1);
    EXPECT_EQ(WavelengthDiscriminationFactor, 3.0f);
    EXPECT_NE(HueD[0].low, -11);

    VT_SetWhitePoint(0.3333f, 0.3333f, 0.3334f);
    EXPECT_EQ(CIE_angle[30], before);  // setting the white point alone recomputes nothing
    ThreadAttach();
    EXPECT_NE(CIE_angle[30], before);
    for (int i = 0; i < 61; ++i) EXPECT_EQ(CIE_angle[i], VT_FindAngle(CIE_x[i], CIE_y[i], 0.3333f, 0.3333f)) << i;
    EXPECT_EQ(WavelengthDiscriminationFactor, -1.0f);
    EXPECT_EQ(HueD[0].low, -11);
    EXPECT_EQ(HueD[255].high, 270);

    VT_SetWhitePoint(x, y, z);
    ThreadAttach();
    EXPECT_EQ(CIE_angle[30], before);
    EXPECT_EQ(CallDllEntry(VarneltModule(), DLL_THREAD_DETACH), TRUE);
    EXPECT_EQ(CIE_angle[30], before);
}
