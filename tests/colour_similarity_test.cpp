// CHiColorImage colour similarity tests: the perceptual test against a
// reference built directly on Varnelt's tests, with truncated HLS values and
// colour 2 first; the CIELAB difference against a direct single-precision
// sum with a double root; points outside the image; the routing of every
// form through the virtual table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "hicolorimage.h"
#include "varnelt.h"

namespace {

// The using-declarations make these members public here, whatever their access in the base, and
// bring in the whole overload set of each function name. The two pixel pointers are exposed so
// that a test can null them by hand.
class SimilarityProbe : public CHiColorImage {
public:
    using CHiColorImage::CheckLabSimilarity;
    using CHiColorImage::CheckVisualSimilarity;
    using CHiColorImage::IsLabSimilar;
    using CHiColorImage::m_pPixels;
    using CHiColorImage::m_ppLines;
};

struct Rgb {
    int r, g, b;
};

struct Hls {
    int h, l, s;
};

// Rounding in place of truncation, for the pairs where the two differ.
enum class ToInt { kTruncate, kRound };

// The library works in floats and the tests in whole values, so the cut to int happens here. A hue
// of 59.7 becomes 59 by truncation and 60 by rounding, which is enough to move a colour across a
// range limit.
Hls hlsOf(Rgb c, ToInt toInt = ToInt::kTruncate) {
    float h, l, s;
    VT_RGB2HLS(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), &h, &l, &s, 0x24);
    if (toInt == ToInt::kRound)
        return {static_cast<int>(std::lround(h)), static_cast<int>(std::lround(l)), static_cast<int>(std::lround(s))};
    return {static_cast<int>(h), static_cast<int>(l), static_cast<int>(s)};
}

// The decision table, read as written: colour 2 first in every test.
int referenceVisual(Rgb colour1, Rgb colour2, int mode, ToInt toInt = ToInt::kTruncate) {
    // The three tests run before the mode is looked at, so a call with a lightness mode also
    // passes -1 to the hue test, which leaves the built-in hue ranges in force.
    const Hls one = hlsOf(colour1, toInt), two = hlsOf(colour2, toInt);
    const int light = VT_CheckLightnessSimilarity(two.l, one.l);
    const int sat = VT_CheckSaturationSimilarity(two.h, two.l, two.s, one.h, one.l, one.s);
    const int hue = VT_CheckHueSimilarity(two.h, one.h, -1.0f);
    if (mode == 1) return light;
    if (mode == 2) return sat;
    // A mode other than 0, 1, 2 and 100 answers 0 even for two equal colours.
    if (mode != 0 && mode != 100) return 0;
    const bool bothChromatic = VT_IsChromatic(two.h, two.l, two.s) && VT_IsChromatic(one.h, one.l, one.s);
    const bool bothAchromatic = VT_IsAchromatic(two.h, two.l, two.s) && VT_IsAchromatic(one.h, one.l, one.s);
    // Mode 0 judges hue alone. Two achromatic colours count as alike whatever their lightness, so
    // black and white give 1, while a chromatic and an achromatic colour give 0.
    if (mode == 0) {
        if (bothChromatic) return hue;
        return bothAchromatic ? 1 : 0;
    }
    // Mode 100 combines the tests, but hue counts only when both colours are chromatic. Two
    // achromatic colours are judged by lightness alone, and a mixed pair by lightness and
    // saturation.
    if (bothChromatic) return hue && light && sat;
    if (bothAchromatic) return light;
    return light && sat;
}

enum class Kind { kChromatic, kAchromatic, kMixed };

// Sorts a pair by the same conditions the reference branches on, so a test can prove that its
// colours reach the branch it means to check. The order of the two colours makes no difference
// here.
Kind kindOf(Rgb colour1, Rgb colour2) {
    const Hls one = hlsOf(colour1), two = hlsOf(colour2);
    if (VT_IsChromatic(one.h, one.l, one.s) && VT_IsChromatic(two.h, two.l, two.s)) return Kind::kChromatic;
    if (VT_IsAchromatic(one.h, one.l, one.s) && VT_IsAchromatic(two.h, two.l, two.s)) return Kind::kAchromatic;
    return Kind::kMixed;
}

// ΔE*ab: each difference and square a float, the sum rounded after each
// addition, the root in double.
double referenceLab(Rgb c1, Rgb c2) {
    float l1, a1, b1, l2, a2, b2;
    VT_sRGB2sLab(static_cast<float>(c1.r), static_cast<float>(c1.g), static_cast<float>(c1.b), &l1, &a1, &b1, 0x10);
    VT_sRGB2sLab(static_cast<float>(c2.r), static_cast<float>(c2.g), static_cast<float>(c2.b), &l2, &a2, &b2, 0x10);
    const float dl = l1 - l2, da = a1 - a2, db = b1 - b2;
    // The tests compare the result with exact equality, so the steps matter: storing in float
    // variables rounds each square, and adding the third square last fixes the grouping. Float
    // addition is not associative, and another order can change the last bit.
    const float first = dl * dl, second = da * da, third = db * db;
    const float partial = first + second;
    const float sum = partial + third;
    // The cast selects the double overload of the root. Without it the root would be rounded to
    // float and the exact comparisons would fail.
    return std::sqrt(static_cast<double>(sum));
}

// Red lies in the lowest byte: {1, 2, 3} gives 0x030201, and with a top byte of 0xFF it gives
// 0xFF030201. The top byte is widened to COLORREF before the shift, since 0xFF shifted by 24 does
// not fit a signed int.
COLORREF colourRef(Rgb c, BYTE top = 0) {
    return static_cast<COLORREF>(c.r | (c.g << 8) | (c.b << 16) | (static_cast<COLORREF>(top) << 24));
}

// Random colours that reach every branch: uniform ones, greys near the
// axis (achromatic), and second colours close to the first (often alike).
class ColourSource {
public:
    // The generator is used directly with a remainder, without a library distribution, so a seed
    // gives the same colours with any standard library and a failure can be repeated.
    explicit ColourSource(unsigned seed) : m_random(seed) {}
    Rgb Any() {
        switch (m_random() % 3) {
        case 0: return {Byte(), Byte(), Byte()};
        case 1: {
            const int grey = Byte();
            return {Near(grey, 4), Near(grey, 4), Near(grey, 4)};
        }
        // The braced triple can only convert to Rgb, so this picks the public colour overload and
        // not the private one for a single value.
        default: return Near({Byte(), Byte(), Byte()}, 60);
        }
    }
    Rgb Near(Rgb c, int spread) { return {Near(c.r, spread), Near(c.g, spread), Near(c.b, spread)}; }
    // Half of the partners stay within 12 of the first colour in each channel, and the others are
    // drawn independently. Close pairs give the tests their similar answers and their borderline
    // cases.
    Rgb Partner(Rgb c) { return m_random() % 2 ? Near(c, 12) : Any(); }
    int Byte() { return static_cast<int>(m_random() % 256); }

private:
    int Near(int v, int spread) {
        // A spread of 12 takes the remainder by 25 and subtracts 12, giving -12 to 12. The cast to
        // int comes before the subtraction, which would otherwise wrap round in unsigned
        // arithmetic.
        const int d = static_cast<int>(m_random() % (2 * spread + 1)) - spread;
        // Clamping keeps the channel a valid byte: 250 moved by 12 gives 255, not 262.
        return std::min(255, std::max(0, v + d));
    }
    std::mt19937 m_random;
};

// A fully saturated colour whose truncated hue is the one asked for.
Rgb colourOfHue(int hue) {
    // Walks the six edges of the colour cube on which one channel is 255 and another 0, and
    // returns the first colour that converts to the wanted hue.
    for (int v = 0; v < 256; ++v)
        for (Rgb c : {Rgb{255, v, 0}, Rgb{v, 255, 0}, Rgb{0, 255, v}, Rgb{0, v, 255}, Rgb{v, 0, 255}, Rgb{255, 0, v}})
            if (hlsOf(c).h == hue) return c;
    // This failure does not stop the test. The caller goes on with black, so a later mismatch may
    // only be a consequence of this one.
    ADD_FAILURE() << "no colour of hue " << hue;
    return {0, 0, 0};
}

// Seven arguments select the colour-and-colour form; the pixel form takes six.
int visual(SimilarityProbe& image, Rgb c1, Rgb c2, int mode) {
    return image.CheckVisualSimilarity(
        static_cast<float>(c1.r), static_cast<float>(c1.g), static_cast<float>(c1.b), static_cast<float>(c2.r),
        static_cast<float>(c2.g), static_cast<float>(c2.b), mode);
}

}  // namespace

TEST(ColourSimilarity, VisualTestMatchesTheReferenceOnRandomColours) {
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    ColourSource colours(20240611);
    int kinds[3] = {0, 0, 0};
    int answers[101][2] = {};
    for (int i = 0; i < 3000; ++i) {
        const Rgb c1 = colours.Any(), c2 = colours.Partner(c1);
        ++kinds[static_cast<int>(kindOf(c1, c2))];
        // The four modes with a meaning, along with neighbours on both sides of them that must
        // answer 0.
        for (int mode : {100, 0, 1, 2, 3, -1, 4, 99, 101}) {
            const int expected = referenceVisual(c1, c2, mode);
            ASSERT_EQ(visual(image, c1, c2, mode), expected)
                << "mode " << mode << " (" << c1.r << "," << c1.g << "," << c1.b << ") (" << c2.r << "," << c2.g
                << "," << c2.b << ")";
            // The table has rows 0 to 100 only, so modes -1 and 101 must be kept out. The answer
            // is the column index, which requires the reference to return 0 or 1.
            if (mode >= 0 && mode <= 100) ++answers[mode][expected];
        }
    }
    // The sample reaches every branch with both answers.
    for (int k : kinds) EXPECT_GT(k, 100);
    // Without these counts the comparison above could pass on a sample whose answers were all 0.
    for (int mode : {100, 0, 1, 2}) {
        EXPECT_GT(answers[mode][0], 0) << mode;
        EXPECT_GT(answers[mode][1], 0) << mode;
    }
    EXPECT_EQ(answers[3][1], 0);
    EXPECT_EQ(WavelengthDiscriminationFactor, -1.0f);  // the hue table was never rebuilt
}

TEST(ColourSimilarity, HueValuesAreTruncatedNotRounded) {
    // Pairs whose answer changes when the HLS values are rounded instead.
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    ColourSource colours(77);
    for (int mode : {0, 1, 2, 100}) {
        int found = 0;
        // The search ends after 20 telling pairs or 200000 tries. A pair on which truncation and
        // rounding agree proves nothing and is skipped.
        for (int i = 0; i < 200000 && found < 20; ++i) {
            const Rgb c1 = colours.Any(), c2 = colours.Partner(c1);
            const int truncated = referenceVisual(c1, c2, mode);
            if (truncated == referenceVisual(c1, c2, mode, ToInt::kRound)) continue;
            ++found;
            EXPECT_EQ(visual(image, c1, c2, mode), truncated) << "mode " << mode;
        }
        // If no pair were found, the loop would have checked nothing and the test would pass
        // empty.
        EXPECT_GT(found, 0) << "mode " << mode;
    }
}

TEST(ColourSimilarity, HueOfColourOneIsTestedInTheRangeOfColourTwo) {
    // The built-in ranges: 80 holds 60, 60 does not hold 80.
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    const Rgb hue60 = colourOfHue(60), hue80 = colourOfHue(80);
    ASSERT_EQ(kindOf(hue60, hue80), Kind::kChromatic);
    // These two lines establish that the hue test is not symmetric, on which the expectations
    // below rest.
    ASSERT_EQ(VT_CheckHueSimilarity(80, 60, -1.0f), 1);
    ASSERT_EQ(VT_CheckHueSimilarity(60, 80, -1.0f), 0);
    // Colour 2 has hue 80, and its range holds 60, so the answer is 1. With the colours swapped
    // the range of 60 is asked for 80, and the answer is 0.
    EXPECT_EQ(visual(image, hue60, hue80, 0), 1);
    EXPECT_EQ(visual(image, hue80, hue60, 0), 0);
}

TEST(ColourSimilarity, HueTestTakesTheBuiltInRanges) {
    // After a rebuild with another factor, the next test puts the built-in
    // ranges back: the factor passed is -1.
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    // The factor is global state of the library. This call changes it, and the next line confirms
    // the change, because otherwise the reset checked below could not be seen.
    VT_CheckHueSimilarity(0, 0, 0.0f);
    ASSERT_EQ(WavelengthDiscriminationFactor, 0.0f);
    // Finding the two colours only converts to HLS, so it is the image's own hue test that must
    // bring the factor back to -1.
    EXPECT_EQ(visual(image, colourOfHue(60), colourOfHue(80), 0), 1);
    EXPECT_EQ(WavelengthDiscriminationFactor, -1.0f);
}

TEST(ColourSimilarity, VisualEdgeCases) {
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    const Rgb black{0, 0, 0}, white{255, 255, 255}, grey{128, 128, 128}, red{255, 0, 0};
    ASSERT_EQ(kindOf(black, white), Kind::kAchromatic);
    // For two achromatic colours mode 0 ignores lightness, while mode 100 on the next line depends
    // on it.
    EXPECT_EQ(visual(image, black, white, 0), 1);
    EXPECT_EQ(visual(image, black, white, 100), 0);  // far apart in lightness
    // Even a colour compared with itself is not similar in a mode without a meaning.
    EXPECT_EQ(visual(image, red, red, 3), 0);
    EXPECT_EQ(visual(image, red, red, 100), 1);
    // Grey against red: lightness and saturation decide, hue never.
    ASSERT_EQ(kindOf(grey, red), Kind::kMixed);
    EXPECT_EQ(visual(image, grey, red, 0), 0);
    const Hls g = hlsOf(grey), r = hlsOf(red);
    EXPECT_EQ(visual(image, grey, red, 100),
              VT_CheckLightnessSimilarity(r.l, g.l) && VT_CheckSaturationSimilarity(r.h, r.l, r.s, g.h, g.l, g.s));
}

TEST(ColourSimilarity, PixelFormTakesThePixelAsColourOne) {
    SimilarityProbe image;
    image.Create(7, 5, 0, nullptr);
    ColourSource colours(5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) image.SetRGBColor(x, y, colourRef(colours.Any()));
    for (int i = 0; i < 400; ++i) {
        const int x = colours.Byte() % 7, y = colours.Byte() % 5;
        // The pixel is read back from the image, so the reference works on what is really stored
        // at that place.
        const Rgb pixel{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
        const Rgb other = colours.Partner(pixel);
        for (int mode : {100, 0, 1, 2, 3})
            ASSERT_EQ(image.CheckVisualSimilarity(x, y, other.r, other.g, other.b, mode),
                      referenceVisual(pixel, other, mode));
    }
    // The hue order: the pixel's hue in the range of the colour's.
    const Rgb hue60 = colourOfHue(60), hue80 = colourOfHue(80);
    // The pixel is colour 1, so a pixel of hue 60 is looked up in the range of 80 and accepted;
    // the swapped case below is refused.
    image.SetRGBColor(0, 0, colourRef(hue60));
    EXPECT_EQ(image.CheckVisualSimilarity(0, 0, hue80.r, hue80.g, hue80.b, 0), 1);
    image.SetRGBColor(0, 0, colourRef(hue80));
    EXPECT_EQ(image.CheckVisualSimilarity(0, 0, hue60.r, hue60.g, hue60.b, 0), 0);
}

TEST(ColourSimilarity, PixelFormOutsideTheImageIsNotSimilar) {
    // Black against black would be alike in every mode but 3.
    SimilarityProbe image;
    image.Create(4, 3, 0, nullptr);
    // The last valid pixel of the new image is like black. A 0 for the points below therefore
    // comes from their position and not from their colour.
    ASSERT_EQ(image.CheckVisualSimilarity(3, 2, 0, 0, 0, 0), 1);
    // Points one step beyond each edge, then the extreme integers, which would expose a range
    // check that does arithmetic on the coordinate first.
    const struct {
        int x, y;
    } outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT_MIN, 0}, {0, INT_MAX}};
    for (auto p : outside)
        for (int mode : {100, 0, 1, 2}) EXPECT_EQ(image.CheckVisualSimilarity(p.x, p.y, 0, 0, 0, mode), 0);
}

TEST(ColourSimilarity, LabDifferenceMatchesTheReference) {
    SimilarityProbe image;
    image.Create(1, 1, 0, nullptr);
    ColourSource colours(31337);
    int singleRootDiffers = 0;
    for (int i = 0; i < 5000; ++i) {
        const Rgb c1 = colours.Any(), c2 = colours.Partner(c1);
        const double expected = referenceLab(c1, c2);
        // Exact equality is intended: a different rounding order inside the image class must fail
        // here.
        ASSERT_EQ(image.CheckLabSimilarity(c1.r, c1.g, c1.b, c2.r, c2.g, c2.b), expected);
        // The top bytes are ignored and the bytes go in red first.
        const auto top1 = static_cast<BYTE>(colours.Byte()), top2 = static_cast<BYTE>(colours.Byte());
        ASSERT_EQ(image.CheckLabSimilarity(colourRef(c1, top1), colourRef(c2, top2)), expected);
        // Counts the roots that a float cannot hold. Only those can tell a double root from a
        // single-precision one.
        if (static_cast<double>(static_cast<float>(expected)) != expected) ++singleRootDiffers;
    }
    EXPECT_GT(singleRootDiffers, 0);  // a root rounded to float would show
}

TEST(ColourSimilarity, LabThresholdIsInclusive) {
    SimilarityProbe image;
    image.Create(2, 1, 0, nullptr);
    const Rgb c1{200, 30, 90}, c2{180, 60, 70};
    image.SetRGBColor(0, 0, colourRef(c1));
    image.SetRGBColor(1, 0, colourRef(c2));
    const double d = referenceLab(c1, c2);
    ASSERT_GT(d, 0.0);
    // The largest double below the difference. The two thresholds are neighbouring values, so
    // together they separate "less or equal" from "less".
    const double below = std::nextafter(d, 0.0);
    EXPECT_EQ(image.IsLabSimilar(c1.r, c1.g, c1.b, c2.r, c2.g, c2.b, d), 1);
    EXPECT_EQ(image.IsLabSimilar(c1.r, c1.g, c1.b, c2.r, c2.g, c2.b, below), 0);
    EXPECT_EQ(image.IsLabSimilar(colourRef(c1), colourRef(c2), d), 1);
    EXPECT_EQ(image.IsLabSimilar(colourRef(c1), colourRef(c2), below), 0);
    // With four coordinates the form compares two pixels, here the ones set to c1 and c2 above,
    // and must give the same answers as the colour forms.
    EXPECT_EQ(image.IsLabSimilar(0, 0, 1, 0, d), 1);
    EXPECT_EQ(image.IsLabSimilar(0, 0, 1, 0, below), 0);
    EXPECT_EQ(image.CheckLabSimilarity(0, 0, c2.r, c2.g, c2.b), d);
    // A colour with itself.
    EXPECT_EQ(image.CheckLabSimilarity(0, 0, 0, 0), 0.0);
    EXPECT_EQ(image.CheckLabSimilarity(c1.r, c1.g, c1.b, c1.r, c1.g, c1.b), 0.0);
    EXPECT_EQ(image.IsLabSimilar(colourRef(c1), colourRef(c1), 0.0), 1);
    EXPECT_EQ(image.IsLabSimilar(0, 0, 0, 0, 0.0), 1);
}

TEST(ColourSimilarity, LabPointsOutsideTheImageGiveOneHundred) {
    SimilarityProbe image;
    image.Create(4, 3, 0, nullptr);
    // Either point alone may be outside, by its column or its row, and the last case has both
    // outside. Column 4 and row 3 are the first invalid ones of a 4 by 3 image.
    const struct {
        int x1, y1, x2, y2;
    } cases[] = {{-1, 0, 0, 0}, {0, 0, -1, 0}, {4, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 2},
                 {0, 0, 3, 3},  {0, -1, 0, 0}, {0, 0, 0, -1}, {-1, -1, 9, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(image.CheckLabSimilarity(c.x1, c.y1, c.x2, c.y2), 100.0) << c.x1 << "," << c.y1;
        // The 100 is compared like an ordinary difference, so a threshold of 100 accepts even a
        // point outside the image.
        EXPECT_EQ(image.IsLabSimilar(c.x1, c.y1, c.x2, c.y2, 100.0), 1);
        EXPECT_EQ(image.IsLabSimilar(c.x1, c.y1, c.x2, c.y2, 99.9), 0);
    }
    for (auto p : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, -1}, std::pair{0, 3}})
        EXPECT_EQ(image.CheckLabSimilarity(p.first, p.second, 0, 0, 0), 100.0);
    EXPECT_EQ(image.CheckLabSimilarity(3, 2, 0, 0, 0), 0.0);
}

TEST(ColourSimilarity, ImageWithoutPixelArraysComparesNothing) {
    // As an image loaded with borrowed arrays is: the size, but no rows.
    CHiColorImage lender;
    // Declared before the image that refers to it, so it is destroyed after that image.
    lender.Create(4, 3, 0, nullptr);
    SimilarityProbe image;
    image.Create(4, 3, 0, nullptr);
    image.SetReferenceImage(&lender);
    // The size stays 4 by 3, so the points below pass a check of the coordinates alone. The
    // refusal has to come from the absent rows.
    image.m_pPixels = nullptr;
    image.m_ppLines = nullptr;
    EXPECT_EQ(image.CheckLabSimilarity(0, 0, 0, 0, 0), 100.0);
    EXPECT_EQ(image.CheckLabSimilarity(0, 0, 1, 1), 100.0);
    EXPECT_EQ(image.CheckVisualSimilarity(0, 0, 0, 0, 0, 1), 0);
}

namespace {

// Overrides the colour-and-colour forms; the other forms must reach them.
class RecordingImage : public SimilarityProbe {
public:
    // Keeps the arguments in call order and returns a settable answer, so a test sees both what
    // reached the override and how its result was used. Overriding one form hides the others of
    // that name, which the using-declarations below bring back.
    double CheckLabSimilarity(int r1, int g1, int b1, int r2, int g2, int b2) override {
        m_lab.push_back({r1, g1, b1, r2, g2, b2});
        return m_answer;
    }
    // The mode is stored as a float so that it fits in one row with the channels; the small whole
    // numbers used here are exact in a float.
    int CheckVisualSimilarity(float r1, float g1, float b1, float r2, float g2, float b2, int mode) override {
        m_visual.push_back({r1, g1, b1, r2, g2, b2, static_cast<float>(mode)});
        // A value other than 0 and 1, so the caller can tell that the override's result came back
        // unchanged.
        return 7;
    }
    using SimilarityProbe::CheckLabSimilarity;
    using SimilarityProbe::CheckVisualSimilarity;
    std::vector<std::vector<int>> m_lab;
    std::vector<std::vector<float>> m_visual;
    double m_answer = 5.0;
};

}  // namespace

TEST(ColourSimilarity, EveryFormGoesThroughTheVirtualTable) {
    RecordingImage image;
    image.Create(2, 1, 0, nullptr);
    image.SetRGBColor(0, 0, colourRef({1, 2, 3}));
    image.SetRGBColor(1, 0, colourRef({4, 5, 6}));
    // Through the base reference the overloads are found in the base class, and only virtual
    // dispatch can lead to the overrides.
    SimilarityProbe& probe = image;
    EXPECT_EQ(probe.CheckLabSimilarity(0, 0, 7, 8, 9), 5.0);
    // The points are given in reverse, so the recorded row must be 4, 5, 6, 1, 2, 3.
    EXPECT_EQ(probe.CheckLabSimilarity(1, 0, 0, 0), 5.0);
    EXPECT_EQ(probe.CheckLabSimilarity(colourRef({10, 11, 12}, 0xFF), colourRef({13, 14, 15})), 5.0);
    // The answer 5.0 meets the threshold 5.0 and counts as similar; the next call allows only 4.9
    // and gets 0.
    EXPECT_EQ(probe.IsLabSimilar(colourRef({16, 17, 18}), colourRef({19, 20, 21}), 5.0), 1);
    EXPECT_EQ(probe.IsLabSimilar(0, 0, 1, 0, 4.9), 0);
    EXPECT_EQ(probe.IsLabSimilar(22, 23, 24, 25, 26, 27, 5.0), 1);
    EXPECT_EQ(image.m_lab, (std::vector<std::vector<int>>{{1, 2, 3, 7, 8, 9},
                                                          {4, 5, 6, 1, 2, 3},
                                                          {10, 11, 12, 13, 14, 15},
                                                          {16, 17, 18, 19, 20, 21},
                                                          {1, 2, 3, 4, 5, 6},
                                                          {22, 23, 24, 25, 26, 27}}));
    // A difference that is not a number is never similar.
    image.m_answer = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so "difference <= threshold" gives 0 even for this huge
    // limit, whereas a negated "difference > threshold" would give 1.
    EXPECT_EQ(probe.IsLabSimilar(colourRef({1, 1, 1}), colourRef({1, 1, 1}), 1e300), 0);
    EXPECT_EQ(probe.IsLabSimilar(0, 0, 0, 0, 1e300), 0);
    EXPECT_EQ(probe.IsLabSimilar(1, 1, 1, 1, 1, 1, 1e300), 0);

    // Pixel (1, 0) holds {4, 5, 6}, which must arrive as colour 1, ahead of the colour passed in
    // and the mode.
    EXPECT_EQ(probe.CheckVisualSimilarity(1, 0, 30, 40, 50, 2), 7);
    EXPECT_EQ(image.m_visual, (std::vector<std::vector<float>>{{4, 5, 6, 30, 40, 50, 2}}));
}
