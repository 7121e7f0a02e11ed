// Perceptual colour tests of Varnelt with the shipped tables: the achromatic
// region, lightness, saturation and hue similarity, the hue table and the
// similarity of XYZ colours.
//
// kHueWavelength is printed by scripts/varnelt_wavelength_reference.py:
// Python's colorsys for the HLS colour, the sRGB decoding and matrix written
// out, and the dominant wavelength by vector intersection with the locus.
#include <gtest/gtest.h>

#include <cmath>

#include "varnelt.h"

namespace {

// Hue 0..255; dominant wavelength at lightness 128 and saturation 255.
const double kHueWavelength[][2] = {
    {0, 611.388556},   {10, 604.524683},  {21, 591.274265},  {32, 579.224521},  {42, 570.931769},
    {53, 563.148535},  {64, 555.805625},  {85, 549.160068},  {100, 545.053026}, {115, 515.015887},
    {128, 491.411574}, {140, 480.643193}, {150, 472.701546}, {160, 466.734596}, {170, 464.276934},
    {180, 461.560591}, {190, 447.514061}, {200, -563.750987}, {213, -549.742936}, {230, -500.562191},
    {245, 627.700077},
};

// The smallest saturation at which a colour of hue H and lightness L is
// chromatic (256 when none is).
int ChromaticFrom(int H, int L) {
    int S = 0;
    while (S <= 255 && VT_IsAchromatic(H, L, S)) ++S;
    return S;
}

// Restores the built-in hue ranges after a test that builds other ones.
struct BuiltInHueRanges {
    ~BuiltInHueRanges() { VT_CheckHueSimilarity(0, 0, -1.0f); }
};

}  // namespace

TEST(VarneltPerceptual, AchromaticRegionOfHueZero) {
    // Hue 0: T0 250.515175, T1 7.756978, T2 22.477777.
    struct Case {
        int L, firstChromatic;
    };
    const Case cases[] = {{128, 7}, {127, 7}, {64, 60}, {160, 10}, {23, 248}, {22, 256}, {250, 228}, {251, 256}};
    for (const Case& c : cases) EXPECT_EQ(ChromaticFrom(0, c.L), c.firstChromatic) << c.L;
    // At mid lightness every hue's threshold is its T1, truncated.
    for (int h = 0; h < 256; ++h) {
        const int t1 = static_cast<int>(ChromaticityThresholds[h][1]);
        EXPECT_EQ(ChromaticFrom(h, 127), t1) << h;
        EXPECT_EQ(ChromaticFrom(h, 128), t1) << h;
    }
    // Darker or lighter than mid, less saturation makes a colour.
    for (int h = 0; h < 256; h += 17) {
        for (int L = 30; L < 127; ++L) EXPECT_GE(ChromaticFrom(h, L), ChromaticFrom(h, L + 1)) << h << " " << L;
        for (int L = 128; L < 230; ++L) EXPECT_LE(ChromaticFrom(h, L), ChromaticFrom(h, L + 1)) << h << " " << L;
    }
}

TEST(VarneltPerceptual, ArgumentsOutsideTheByteRange) {
    struct Case {
        int H, L, S;
    };
    const Case cases[] = {{300, 128, 0}, {-1, 128, 0}, {0, 256, 0}, {0, -1, 0}, {0, 128, 256}, {0, 128, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(VT_IsAchromatic(c.H, c.L, c.S), 0) << c.H << " " << c.L << " " << c.S;
        EXPECT_EQ(VT_IsChromatic(c.H, c.L, c.S), 1);
        EXPECT_EQ(VT_CheckSaturationSimilarity(c.H, c.L, c.S, 0, 128, 0), 0);
        EXPECT_EQ(VT_CheckSaturationSimilarity(0, 128, 0, c.H, c.L, c.S), 0);
    }
    EXPECT_EQ(VT_CheckHueSimilarity(256, 0, -1.0f), 0);
    EXPECT_EQ(VT_CheckHueSimilarity(0, -1, -1.0f), 0);
    // Lightnesses outside the tolerance table are not alike.
    EXPECT_EQ(VT_CheckLightnessSimilarity(-1, 0), 0);
    EXPECT_EQ(VT_CheckLightnessSimilarity(250, 256), 0);
    EXPECT_EQ(VT_CheckLightnessSimilarity(100000, 100000), 0);
}

TEST(VarneltPerceptual, LightnessSimilarity) {
    struct Case {
        int L1, L2, alike;
    };
    const Case cases[] = {{100, 131, 1}, {100, 132, 0}, {0, 45, 1}, {0, 46, 0}, {200, 200, 1}, {225, 255, 1}, {224, 255, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VT_CheckLightnessSimilarity(c.L1, c.L2), c.alike) << c.L1 << " " << c.L2;
        EXPECT_EQ(VT_CheckLightnessSimilarity(c.L2, c.L1), c.alike) << c.L2 << " " << c.L1;
    }
}

TEST(VarneltPerceptual, SaturationSimilarity) {
    // Hue 0 at lightness 128 is chromatic from saturation 7; its widened
    // region (T0' 245.03035, T1' 15.513956, T2' 44.955554) reaches 15 there.
    struct Case {
        int H1, L1, S1, H2, L2, S2, alike;
    };
    const Case cases[] = {
        {0, 128, 100, 85, 128, 200, 1},  // both chromatic, ratio 2
        {0, 128, 100, 85, 128, 201, 0},  // ratio above 2
        {0, 128, 7, 0, 128, 14, 1},
        {0, 128, 7, 0, 128, 15, 0},
        {0, 128, 3, 170, 20, 200, 1},    // both achromatic
        {0, 128, 14, 0, 128, 0, 1},      // chromatic in the widened region
        {0, 128, 15, 0, 128, 0, 0},      // chromatic beyond it
        {0, 246, 200, 0, 251, 100, 1},   // lighter than the widened upper limit
        {0, 44, 255, 0, 10, 0, 1},       // darker than the widened lower limit
        {0, 45, 254, 0, 10, 0, 0},
        {0, 45, 253, 0, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.H1 << "," << c.L1 << "," << c.S1 << " " << c.H2 << "," << c.L2 << ","
                                        << c.S2);
        EXPECT_EQ(VT_CheckSaturationSimilarity(c.H1, c.L1, c.S1, c.H2, c.L2, c.S2), c.alike);
        EXPECT_EQ(VT_CheckSaturationSimilarity(c.H2, c.L2, c.S2, c.H1, c.L1, c.S1), c.alike);
    }
}

TEST(VarneltPerceptual, HueSimilarityWithTheBuiltInRanges) {
    struct Case {
        int H1, H2, alike;
    };
    const Case cases[] = {{0, 250, 1},  {0, 245, 1},  {0, 244, 0},  {0, 14, 1},   {0, 15, 0},   {80, 60, 1},
                          {60, 80, 0},  {255, 10, 1}, {255, 14, 1}, {255, 15, 0}, {255, 244, 0}, {212, 211, 1},
                          {212, 210, 0}, {212, 216, 0}, {128, 128, 1}};
    for (const Case& c : cases) EXPECT_EQ(VT_CheckHueSimilarity(c.H1, c.H2, -1.0f), c.alike) << c.H1 << " " << c.H2;
    EXPECT_EQ(WavelengthDiscriminationFactor, -1.0f);
}

TEST(VarneltPerceptual, HueTableWavelengths) {
    for (const auto& c : kHueWavelength) {
        const HueDiscrimination& e = HueD[static_cast<int>(c[0])];
        EXPECT_NEAR(e.wavelength, c[1], 1e-3) << c[0];
        EXPECT_EQ(e.discrimination, VT_GetWavelengthDiscrimination(e.wavelength)) << c[0];
    }
}

TEST(VarneltPerceptual, HueTableBuiltWithAFactor) {
    BuiltInHueRanges restore;
    // A factor of 0 or below leaves every range empty, even of the hue itself.
    for (float factor : {0.0f, -2.0f}) {
        for (int h = 0; h < 256; h += 5) EXPECT_EQ(VT_CheckHueSimilarity(h, h, factor), 0) << h;
        EXPECT_EQ(WavelengthDiscriminationFactor, factor);
        EXPECT_EQ(HueD[7].low, 8);
        EXPECT_EQ(HueD[7].high, 6);
    }
    // The rebuild happens before the range test of the hues.
    EXPECT_EQ(VT_CheckHueSimilarity(300, 0, 2.0f), 0);
    EXPECT_EQ(WavelengthDiscriminationFactor, 2.0f);
    // A huge factor makes every hue similar to every other.
    EXPECT_EQ(VT_CheckHueSimilarity(0, 128, 1e6f), 1);
    for (int h = 0; h < 256; ++h) {
        EXPECT_EQ(HueD[h].low, h - 255);
        EXPECT_EQ(HueD[h].high, h + 255);
    }

    // Otherwise a range is the run of hues around i whose wavelength stays
    // within factor x discrimination of hue i's, a purple counting as within
    // for a spectral hue i.
    for (float factor : {0.5f, 2.0f, 5.0f, 20.0f}) {
        SCOPED_TRACE(factor);
        VT_CheckHueSimilarity(0, 0, factor);
        double wavelength[256];
        for (int h = 0; h < 256; ++h) wavelength[h] = HueD[h].wavelength;
        for (int i = 0; i < 256; ++i) {
            const double limit = factor * HueD[i].discrimination;
            auto within = [&](int j) {
                const double w = wavelength[((j % 256) + 256) % 256];
                return (wavelength[i] > 0 && w < 0) || std::fabs(wavelength[i] - w) < limit;
            };
            const int low = HueD[i].low, high = HueD[i].high;
            ASSERT_LE(low, i);
            ASSERT_GE(high, i);
            for (int j = low; j <= high; ++j) EXPECT_TRUE(within(j)) << i << " " << j;
            if (low > i - 255) {
                EXPECT_FALSE(within(low - 1)) << i;
            }
            if (high < i + 255) {
                EXPECT_FALSE(within(high + 1)) << i;
            }
            for (int j = low; j <= high; ++j) EXPECT_EQ(VT_CheckHueSimilarity(i, ((j % 256) + 256) % 256, factor), 1);
        }
    }

    VT_CheckHueSimilarity(0, 0, -1.0f);
    EXPECT_EQ(HueD[0].low, -11);
    EXPECT_EQ(HueD[97].high, 107);
}

TEST(VarneltPerceptual, VisualSimilarity) {
    struct Colour {
        float X, Y, Z;
    };
    // Lightness in percent 30.0000019, 20.0000019 and 20 (through VT_xyz2HLS).
    const Colour l30 = {0.0574976951f, 0.022999078f, 0.302778721f};
    const Colour l20 = {0.0314660817f, 0.0331047662f, 0.0360510908f};
    const Colour l20less = {0.0239827316f, 0.00959309284f, 0.126291335f};
    auto similar = [](const Colour& a, const Colour& b, int mode) {
        return VT_CheckVisualSimilarity(a.X, a.Y, a.Z, b.X, b.Y, b.Z, mode);
    };
    EXPECT_EQ(similar(l30, l20, 2), 1);      // exactly 10 apart
    EXPECT_EQ(similar(l30, l20less, 2), 0);  // just over 10
    for (int mode : {0, 3, 5, -1}) EXPECT_EQ(similar(l30, l20less, mode), 1) << mode;

    // Spectral colours: 550 nm is one discrimination step (2.15 nm) wide.
    auto spectral = [](double w) {
        Colour c;
        VT_WL2xyz(w, &c.X, &c.Y, &c.Z);
        return c;
    };
    const Colour at550 = spectral(550);
    EXPECT_EQ(similar(at550, at550, 1), 1);
    EXPECT_EQ(similar(at550, spectral(551), 1), 1);
    EXPECT_EQ(similar(spectral(551), at550, 1), 1);
    EXPECT_EQ(similar(at550, spectral(553), 1), 0);
    EXPECT_EQ(similar(at550, spectral(580), 1), 0);
    EXPECT_EQ(similar(spectral(-550), spectral(-551), 1), 1);
    EXPECT_EQ(similar(spectral(-550), spectral(-560), 1), 0);

    // Mode 4 needs both. sRGB greens share their chromaticity; their
    // lightnesses are 39.2, 37.3 and 27.5 percent.
    auto green = [](float g) {
        Colour c;
        VT_sRGB2xyz(0, g, 0, &c.X, &c.Y, &c.Z, CONV_IN_BYTE);
        return c;
    };
    EXPECT_EQ(similar(green(200), green(190), 4), 1);
    EXPECT_EQ(similar(green(200), green(140), 1), 1);
    EXPECT_EQ(similar(green(200), green(140), 4), 0);
    Colour yellowish;
    VT_sRGB2xyz(120, 200, 0, &yellowish.X, &yellowish.Y, &yellowish.Z, CONV_IN_BYTE);
    EXPECT_EQ(similar(green(200), yellowish, 2), 1);
    EXPECT_EQ(similar(green(200), yellowish, 4), 0);
}
