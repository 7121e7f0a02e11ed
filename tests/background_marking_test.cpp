// CHiColorImage background marking and its companions: the range tests of
// ApplyAdvancedTreshold against a per-pixel reference on random images and
// parameters, the half-down rounding of hue, lightness and saturation,
// InvertMap, ClearSimilar on the map "Korvale", ColorReduction and
// GetNegative; background pixels, the current map, and images without maps
// or pixel arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "archive_util.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "varnelt.h"

namespace {

// Compares whole images and maps, before and after an operation, with results worked out pixel by
// pixel in the tests. MarkingProbe opens the protected members, fillRandom makes repeatable images
// from a seed, and labelsOf and pixelsOf take the snapshots. For the range tests,
// backgroundByRanges decides one pixel and expectedMarks applies it to a map. Expectations that
// depend on the current labels or pixels have to be computed before the call that changes them.
class MarkingProbe : public CHiColorImage {
public:
    using CImage::m_bDirty;
    using CImage::m_nCurrentMap;
    using CHiColorImage::m_ppLines;

    // A pixel takes four bytes in its row, and this one lies outside the colour that GetRGBColor
    // gives. The reference serves both writing and reading. Coordinates are not checked, and the
    // image must have its own pixel rows.
    BYTE& Fourth(int x, int y) { return m_ppLines[y][x * 4 + 3]; }
};

struct Rgb {
    int r, g, b;
};

Rgb colourAt(CImage& image, int x, int y) { return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}; }

void setColour(CImage& image, int x, int y, Rgb c) {
    // Red goes into the lowest byte: {255, 130, 31} becomes 0x1F82FF. Values outside 0 to 255
    // would spill into the neighbouring channels, as nothing is clamped here.
    image.SetRGBColor(x, y, static_cast<DWORD>(c.r | (c.g << 8) | (c.b << 16)));
}

// The label bytes of a map, top row first.
std::vector<BYTE> labelsOf(const CImageMap* map) {
    // The byte of (x, y) ends up at index y * width + x, which the tests rely on when they build
    // their expectations.
    std::vector<BYTE> labels;
    for (int y = 0; y < map->GetHeight(); ++y)
        for (int x = 0; x < map->GetWidth(); ++x) labels.push_back(map->GetMapByte(x, y));
    return labels;
}

// Pixels and fourth bytes, top row first.
std::vector<DWORD> pixelsOf(MarkingProbe& image) {
    // The fourth byte is put above the 24 colour bits, so one comparison of the vectors also shows
    // whether an operation touched it.
    std::vector<DWORD> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            pixels.push_back(image.GetRGBColor(x, y) | (static_cast<DWORD>(image.Fourth(x, y)) << 24));
    return pixels;
}

// A random image with random fourth bytes; about one pixel in five carries
// "Background" in "Standard", some with a further bit.
void fillRandom(MarkingProbe& image, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    image.Create(width, height, 0, nullptr);
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int mix = static_cast<int>(random() % 4);
            const int grey = static_cast<int>(random() % 256);
            // The draws in a braced list are evaluated from left to right, so a seed gives the
            // same colours with every compiler.
            Rgb c{static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
            // A quarter of the pixels become grey or almost grey, such as (100, 100, 105). Equal
            // or close channels are the special cases of hue and saturation, and purely random
            // colours would seldom hit them.
            if (mix == 0) c = {grey, grey, std::min(255, grey + static_cast<int>(random() % 8))};
            setColour(image, x, y, c);
            // Comes after setColour, so the random value stands whatever setting the colour does
            // to this byte.
            image.Fourth(x, y) = static_cast<BYTE>(random());
            // Of ten values, 0 gives 0x01 and 1 gives 0x05, both background. 2 gives 0x04, a
            // foreground pixel with another bit that marking must preserve, and the rest give 0.
            const unsigned label = random() % 10;
            standard->SetMapByte(x, y, label < 2 ? static_cast<BYTE>(label == 0 ? 0x01 : 0x05)
                                                 : static_cast<BYTE>(label == 2 ? 0x04 : 0x00));
        }
}

// --- ApplyAdvancedTreshold reference ---

int roundHalfDown(float v) {
    // Only a fraction above one half rounds up: 10.5 gives 10 and 10.67 gives 11. This holds for
    // values from zero up; negative ones are merely cut towards zero.
    const float whole = std::trunc(v);
    return static_cast<int>(whole) + (v - whole > 0.5f ? 1 : 0);
}

bool backgroundByRanges(const int* p, Rgb c) {
    float h, l, s;
    VT_RGB2HLS(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), &h, &l, &s, 0x24);
    const int mode = p[0];
    // After the mode, p holds a lower and an upper bound for red, green, blue, hue, lightness and
    // saturation in turn; blue, channel 2, uses p[5] and p[6]. Both bounds belong to the range,
    // and a lower bound above the upper one makes it empty.
    const auto inside = [p](int channel, double v) { return p[1 + 2 * channel] <= v && v <= p[2 + 2 * channel]; };
    // Only mode 1 compares the unrounded values. The red, green and blue bounds need no such
    // distinction, as those channels are whole numbers.
    const double hls[3] = {mode == 1 ? h : roundHalfDown(h), mode == 1 ? l : roundHalfDown(l),
                           mode == 1 ? s : roundHalfDown(s)};
    const bool in[6] = {inside(0, c.r), inside(1, c.g), inside(2, c.b),
                        inside(3, hls[0]), inside(4, hls[1]), inside(5, hls[2])};
    int count = 0;
    for (bool i : in) count += i ? 1 : 0;
    // With four of the six channels inside, mode 0 marks because one is outside, mode 1 does not
    // because one is inside, mode 2 does not because not all are, and any other mode marks because
    // at least one is.
    if (mode == 0) return count != 6;
    if (mode == 1) return count == 0;
    if (mode == 2) return count == 6;
    return count != 0;
}

// The current map after marking: background bytes stay, marked ones gain
// the label.
std::vector<BYTE> expectedMarks(CImage& image, const CImageMap* map, BYTE label, const int* p) {
    // Works on a copy of the labels and leaves the map alone. The index uses the image's width, so
    // the map must have the image's size.
    std::vector<BYTE> labels = labelsOf(map);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            BYTE& byte = labels[static_cast<size_t>(y) * image.GetWidth() + x];
            // OR keeps the other bits, so a marked 0x04 becomes 0x05.
            if (!(byte & label) && backgroundByRanges(p, colourAt(image, x, y))) byte |= label;
        }
    return labels;
}

// The generator is taken by reference, so successive calls continue its sequence and give
// different ranges.
std::vector<int> rangeParameters(int mode, std::mt19937& random) {
    std::vector<int> p{mode};
    for (int channel = 0; channel < 6; ++channel) {
        int low = static_cast<int>(random() % 256), high = static_cast<int>(random() % 256);
        switch (random() % 4) {
        // The lower bound is at most 85 and the upper at least 170; 90 and 60 become 30 and 235.
        // Without such wide ranges a pixel would rarely be inside all six, which modes 0 and 2
        // need for one of their answers.
        case 0: low = low / 3, high = 255 - high / 3; break;  // wide
        case 1: if (low > high) std::swap(low, high); break;
        case 2: break;                                          // may contain nothing
        default: low = 0, high = 255;
        }
        p.push_back(low);
        p.push_back(high);
    }
    return p;
}

// Gives the 13 values with every range open. Mode 2 then marks all foreground pixels and mode 0
// none, and a test can narrow a single bound to see its effect.
std::vector<int> fullRanges(int mode) {
    std::vector<int> p{mode};
    for (int channel = 0; channel < 6; ++channel) p.insert(p.end(), {0, 255});
    return p;
}

}  // namespace

TEST(BackgroundMarking, RangeTestsMatchTheReference) {
    std::mt19937 random(4242);
    // 4 and -7 stand for the values without a rule of their own, which behave like mode 3.
    for (int mode : {0, 1, 2, 3, 4, -7}) {
        long marked = 0, kept = 0;
        for (int round = 0; round < 12; ++round) {
            MarkingProbe image;
            fillRandom(image, 23, 17, random());
            const std::vector<int> p = rangeParameters(mode, random);
            const CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
            const std::vector<BYTE> before = labelsOf(standard);
            // Must come before the call, since afterwards the map already holds the marks and the
            // reference would skip those pixels.
            const std::vector<BYTE> expected = expectedMarks(image, standard, 0x01, p.data());
            const std::vector<DWORD> pixels = pixelsOf(image);
            // Filling the image may have set the flag. Cleared here, it shows below that marking
            // does not raise it.
            image.m_bDirty = 0;
            // The operation takes a pointer to non-const values, so it gets a copy, which is then
            // compared to show that the parameters are left alone.
            std::vector<int> copy = p;
            image.ApplyAdvancedTreshold(copy.data());
            ASSERT_EQ(labelsOf(standard), expected) << "mode " << mode << " round " << round;
            EXPECT_EQ(pixelsOf(image), pixels);
            EXPECT_EQ(copy, p);
            EXPECT_EQ(image.m_bDirty, 0);
            // Pixels that were background before say nothing about the range tests, so only the
            // others are counted.
            for (size_t i = 0; i < expected.size(); ++i)
                if (!(before[i] & 1)) (expected[i] & 1 ? marked : kept)++;
        }
        // Both answers occur in every mode.
        EXPECT_GT(marked, 0) << mode;
        EXPECT_GT(kept, 0) << mode;
    }
}

TEST(BackgroundMarking, FullRangesAndOneChannel) {
    MarkingProbe image;
    fillRandom(image, 19, 11, 9);
    const std::vector<BYTE> before = labelsOf(image.GetImageMap(PREDEFINED_STANDARD));

    std::vector<int> p = fullRanges(0);
    image.ApplyAdvancedTreshold(p.data());
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), before);  // nothing is outside

    // p[2] is the upper bound of red. The call before left the map as it was, so this one still
    // starts from the labels in before.
    p[2] = 100;  // red 0..100: exactly the foreground pixels above 100
    image.ApplyAdvancedTreshold(p.data());
    std::vector<BYTE> expected = before;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x) {
            BYTE& byte = expected[static_cast<size_t>(y) * 19 + x];
            if (!(byte & 1) && image.GetRed(x, y) > 100) byte |= 1;
        }
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), expected);

    p = fullRanges(2);  // every foreground pixel is inside
    image.ApplyAdvancedTreshold(p.data());
    // Mode 2 adds the label to whatever the previous call left as foreground, so afterwards every
    // pixel has it.
    for (BYTE& byte : expected) byte |= 1;
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), expected);
}

TEST(BackgroundMarking, HalfRoundsDownExceptInModeOne) {
    // Lightness 10.5 ((0, 0, 21)) and hue 10.67 ((4, 1, 0)) against the range
    // 0..10: rounded half down, 10.5 is inside and 10.67 is not; unrounded
    // (mode 1) both are outside, and truncated 10.67 would be inside. The
    // other channels take the full range or one that holds nothing.
    float h, l, s;
    VT_RGB2HLS(0, 0, 21, &h, &l, &s, 0x24);
    // The exact comparison is valid, as 10.5 has an exact float value. If the conversion gave
    // anything else, the cases below would no longer test the halfway point.
    ASSERT_EQ(l, 10.5f);
    VT_RGB2HLS(4, 1, 0, &h, &l, &s, 0x24);
    // 10.67 has no exact float value, so only the bounds that matter for rounding are asserted.
    ASSERT_GT(h, 10.5f);
    ASSERT_LT(h, 11.0f);
    const struct {
        Rgb colour;
        int channel;  // 3 hue, 4 lightness
        int mode;
        // Chosen so that the tested channel alone decides. Modes 0 and 2 ask whether all channels
        // are inside, so the others must be; modes 1 and 3 ask whether any is, so the others must
        // not be. For hue 10.67 in mode 3 the value rounds to 11, no channel is inside, and the
        // pixel stays unmarked.
        bool othersFull;
        bool marked;
    } cases[] = {
        {{0, 0, 21}, 4, 0, true, false}, {{0, 0, 21}, 4, 1, false, true}, {{0, 0, 21}, 4, 2, true, true},
        {{0, 0, 21}, 4, 3, false, true}, {{4, 1, 0}, 3, 0, true, true},   {{4, 1, 0}, 3, 1, false, true},
        {{4, 1, 0}, 3, 2, true, false},  {{4, 1, 0}, 3, 3, false, false},
    };
    for (const auto& c : cases) {
        MarkingProbe image;
        image.Create(1, 1, 0, nullptr);
        setColour(image, 0, 0, c.colour);
        std::vector<int> p{c.mode};
        for (int channel = 0; channel < 6; ++channel) {
            if (channel == c.channel) p.insert(p.end(), {0, 10});
            else if (c.othersFull) p.insert(p.end(), {0, 255});
            else p.insert(p.end(), {200, 100});
        }
        image.ApplyAdvancedTreshold(p.data());
        EXPECT_EQ(image.IsBackground(0, 0), c.marked ? 1 : 0) << "channel " << c.channel << " mode " << c.mode;
    }
}

TEST(BackgroundMarking, MarksTheCurrentMapWithItsOwnLabel) {
    // A current flags map whose "Background" is bit 3: pixels carrying it
    // are skipped, the others gain it; "Standard" is not touched.
    MarkingProbe image;
    fillRandom(image, 9, 7, 3);
    const std::vector<BYTE> standard = labelsOf(image.GetImageMap(PREDEFINED_STANDARD));
    CImageMap* mine = image.AddImageMap(L"Mine", MAP_KIND_FLAGS);
    // In a map of flags, type 3 has the label 1 << 3 = 0x08, the value given to expectedMarks
    // below.
    mine->SetPixelType(3, L"Background", 0, 0, 0, 1);
    // Every byte carries 0x01, which is "Background" in "Standard" but not here. Marking with a
    // fixed 0x01 would skip all the pixels and fail the comparison.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) mine->SetMapByte(x, y, static_cast<BYTE>((x + y) % 3 == 0 ? 0x09 : 0x01));
    // Marking follows this index, not the name of a map, so it has to be set before the call.
    image.m_nCurrentMap = image.GetImageMapIndex(L"Mine");
    std::mt19937 random(8);
    std::vector<int> p = rangeParameters(3, random);
    const std::vector<BYTE> expected = expectedMarks(image, mine, 0x08, p.data());
    image.ApplyAdvancedTreshold(p.data());
    EXPECT_EQ(labelsOf(mine), expected);
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), standard);
}

TEST(BackgroundMarking, InvertMapSwapsBackgroundAndCount) {
    MarkingProbe image;
    fillRandom(image, 13, 6, 21);
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    const std::vector<BYTE> before = labelsOf(standard);
    // fillRandom writes labels directly into the map, so the count is brought up to date before it
    // serves as the starting value.
    image.RecalculateNumberOfPixels();
    const long count = image.GetNumberOfPixels();
    // Together with the next line this ensures that both kinds of pixel occur, so the inversion is
    // tested in both directions.
    ASSERT_GT(count, 0);
    ASSERT_LT(count, 13 * 6);
    image.m_bDirty = 0;
    image.InvertMap();
    std::vector<BYTE> expected = before;
    // Only the label's bit flips: 0x05 becomes 0x04, and 0x00 becomes 0x01.
    for (BYTE& byte : expected) byte = static_cast<BYTE>(byte ^ 0x01);
    EXPECT_EQ(labelsOf(standard), expected);
    // Of the 78 pixels those counted before no longer are, so a count of 60 would turn into 18.
    EXPECT_EQ(image.GetNumberOfPixels(), 13 * 6 - count);
    // Unlike marking, the inversion does set the flag.
    EXPECT_EQ(image.m_bDirty, 1);
    image.InvertMap();
    EXPECT_EQ(labelsOf(standard), before);
    EXPECT_EQ(image.GetNumberOfPixels(), count);
}

TEST(BackgroundMarking, InvertMapOnATypeIndexMap) {
    // Bytes that share a bit with the label lose its bits, the others gain
    // them; a map without "Background" (label 0) stays as it is.
    const struct {
        int backgroundIndex;  // -1: no "Background" type
        // In a map of type indices the label is the index itself, here 5 or binary 101. 1 shares a
        // bit with it and becomes 1 & ~5 = 0, 7 becomes 2, while 2 shares none and becomes 2 | 5 =
        // 7. A plain exclusive or would turn 1 into 4.
        BYTE in, out;
    } cases[] = {{5, 0, 5}, {5, 1, 0}, {5, 2, 7}, {5, 4, 0}, {5, 5, 0}, {5, 7, 2}, {5, 8, 13}, {-1, 3, 3}, {-1, 0, 0}};
    for (const auto& c : cases) {
        MarkingProbe image;
        image.Create(2, 1, 0, nullptr);
        CImageMap* labels = image.AddImageMap(L"Types", MAP_KIND_LABELS);
        if (c.backgroundIndex >= 0) labels->SetPixelType(c.backgroundIndex, L"Background", 0, 0, 0, 1);
        labels->SetMapByte(0, 0, c.in);
        labels->SetMapByte(1, 0, c.in);
        image.m_nCurrentMap = image.GetImageMapIndex(L"Types");
        image.InvertMap();
        EXPECT_EQ(labels->GetMapByte(0, 0), c.out) << int(c.in);
        EXPECT_EQ(labels->GetMapByte(1, 0), c.out);
    }
}

TEST(BackgroundMarking, ClearSimilarLabelsPaperInKorvale) {
    MarkingProbe image;
    fillRandom(image, 15, 9, 55);
    std::mt19937 random(56);
    // About half the pixels get channels from 235 to 255, so that the limit of 241 used below
    // falls among them and both answers occur.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 15; ++x)
            if (random() % 2)
                setColour(image, x, y,
                          {235 + static_cast<int>(random() % 21), 235 + static_cast<int>(random() % 21),
                           235 + static_cast<int>(random() % 21)});
    const std::vector<BYTE> standard = labelsOf(image.GetImageMap(PREDEFINED_STANDARD));
    const std::vector<DWORD> pixels = pixelsOf(image);
    // Shows that the map found after the call was added by ClearSimilar.
    ASSERT_EQ(image.GetImageMap(PREDEFINED_KORVALE), nullptr);

    image.ClearSimilar(250, 250, 250, 10);
    ASSERT_EQ(image.GetImageMapCount(), 2);
    const CImageMap* korvale = image.GetImageMap(PREDEFINED_KORVALE);
    ASSERT_NE(korvale, nullptr);
    std::vector<BYTE> expected;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 15; ++x) {
            const Rgb c = colourAt(image, x, y);
            // A difference from 250 below 10 means 241 to 259, and as a channel ends at 255 only
            // the lower limit has to be tested.
            const bool near = c.r >= 241 && c.g >= 241 && c.b >= 241;  // background pixels too
            expected.push_back(near ? 1 : 0);
        }
    EXPECT_EQ(labelsOf(korvale), expected);
    // The result goes to "Korvale" although "Standard" is the map that marking uses here.
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), standard);
    EXPECT_EQ(pixelsOf(image), pixels);

    // The label is ORed into type indices: "Text" (8) becomes 9.
    image.GetImageMap(PREDEFINED_KORVALE)->ClearMap(8);
    image.m_bDirty = 0;
    image.ClearSimilar(250, 250, 250, 10);
    for (BYTE& byte : expected) byte = byte ? 9 : 8;
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_KORVALE)), expected);
    // Still two, so the second call used the existing map and did not add another.
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_EQ(image.m_bDirty, 0);
}

TEST(BackgroundMarking, ClearSimilarToleranceIsStrict) {
    // Differences of each channel below the tolerance, for random colours
    // and tolerances (none, zero and negative ones included).
    MarkingProbe image;
    fillRandom(image, 21, 8, 77);
    std::mt19937 random(78);
    for (int round = 0; round < 20; ++round) {
        const BYTE r = static_cast<BYTE>(random()), g = static_cast<BYTE>(random()), b = static_cast<BYTE>(random());
        // The values run from -20 to 179. The first round is fixed at 0, so that this limit is
        // certain to be tested.
        const int tolerance = round == 0 ? 0 : static_cast<int>(random() % 200) - 20;
        CImageMap* korvale = image.SafeGetImageMap(PREDEFINED_KORVALE);
        // Labels are only ever added by ClearSimilar, so those of the previous round would
        // otherwise remain and spoil the comparison.
        korvale->ClearMap(0);
        image.ClearSimilar(r, g, b, tolerance);
        std::vector<BYTE> expected;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 21; ++x) {
                const Rgb c = colourAt(image, x, y);
                // The differences are computed as int, so a darker pixel gives a negative number
                // and not a wrapped byte.
                expected.push_back(std::abs(c.r - r) < tolerance && std::abs(c.g - g) < tolerance &&
                                           std::abs(c.b - b) < tolerance
                                       ? 1
                                       : 0);
            }
        ASSERT_EQ(labelsOf(korvale), expected) << "tolerance " << tolerance;
    }
    MarkingProbe white;
    white.Create(3, 2, 0xFFFFFF, nullptr);
    // Even an equal colour has a difference of 0, which is not below 0, so nothing is labelled.
    // With a tolerance of 1 exactly the equal colours are.
    white.ClearSimilar(255, 255, 255, 0);
    EXPECT_EQ(labelsOf(white.GetImageMap(PREDEFINED_KORVALE)), std::vector<BYTE>(6, 0));
    white.ClearSimilar(255, 255, 255, 1);
    EXPECT_EQ(labelsOf(white.GetImageMap(PREDEFINED_KORVALE)), std::vector<BYTE>(6, 1));
}

TEST(BackgroundMarking, ColorReductionKeepsTopBitsOfTheForeground) {
    MarkingProbe image;
    fillRandom(image, 17, 9, 99);
    setColour(image, 0, 0, {255, 130, 31});
    // The random label may have been "Background", and the reduction would then skip this pixel
    // and its fixed expectation would fail.
    image.GetImageMap(PREDEFINED_STANDARD)->SetMapByte(0, 0, 0);
    const std::vector<DWORD> before = pixelsOf(image);
    std::vector<DWORD> expected = before;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            if (image.IsForeground(x, y)) expected[static_cast<size_t>(y) * 17 + x] &= 0xFFE0E0E0;
    image.m_bDirty = 0;
    image.ColorReduction();
    EXPECT_EQ(pixelsOf(image), expected);
    // Traces one pixel: 255 becomes 224, 130 becomes 128, and 31, which has none of the top three
    // bits, becomes 0.
    EXPECT_EQ(image.GetRGBColor(0, 0), 224u | (128u << 8));
    EXPECT_EQ(image.m_bDirty, 0);
}

TEST(BackgroundMarking, GetNegativeInvertsEveryPixel) {
    MarkingProbe image;
    fillRandom(image, 11, 7, 123);
    const std::vector<DWORD> before = pixelsOf(image);
    const std::vector<BYTE> labels = labelsOf(image.GetImageMap(PREDEFINED_STANDARD));
    image.m_bDirty = 0;
    image.GetNegative();
    std::vector<DWORD> expected = before;
    for (DWORD& pixel : expected) pixel ^= 0x00FFFFFF;  // background too, fourth byte kept
    EXPECT_EQ(pixelsOf(image), expected);
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), labels);
    EXPECT_EQ(image.m_bDirty, 0);
    // Inverting twice must give back every pixel, since 255 - (255 - v) is v.
    image.GetNegative();
    EXPECT_EQ(pixelsOf(image), before);
}

TEST(BackgroundMarking, ImageWithoutCurrentMap) {
    // Nothing to test against or to write: the marking and the inversion do
    // nothing, and every pixel counts as foreground for the reduction.
    MarkingProbe image;
    fillRandom(image, 5, 4, 7);
    image.RecalculateNumberOfPixels();
    const long count = image.GetNumberOfPixels();
    const std::vector<BYTE> labels = labelsOf(image.GetImageMap(PREDEFINED_STANDARD));
    // No map is current now, but "Standard" still exists and can be fetched by name for the
    // comparison.
    image.m_nCurrentMap = -1;
    // With a current map these parameters would mark every pixel, so unchanged labels show that
    // nothing was done.
    std::vector<int> p = fullRanges(2);
    image.ApplyAdvancedTreshold(p.data());
    image.InvertMap();
    EXPECT_EQ(labelsOf(image.GetImageMap(PREDEFINED_STANDARD)), labels);
    EXPECT_EQ(image.GetNumberOfPixels(), count);
    std::vector<DWORD> expected = pixelsOf(image);
    // Pixels that "Standard" labels as background are reduced too, because only the current map
    // decides.
    for (DWORD& pixel : expected) pixel &= 0xFFE0E0E0;
    image.ColorReduction();
    EXPECT_EQ(pixelsOf(image), expected);
    // Without a map to mark, the parameters must not be read, so a null pointer has to be accepted
    // here.
    image.ApplyAdvancedTreshold(nullptr);
}

TEST(BackgroundMarking, ImageLoadedWithBorrowedArraysHasNoPixelsToChange) {
    // Declared before the borrower and so destroyed after it, which keeps the borrowed rows alive
    // as long as they are referred to.
    CHiColorImage lender;
    lender.Create(4, 3, 0x808080, nullptr);
    CHiColorImage borrower;
    borrower.Create(4, 3, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    // Storing and loading leaves an image that has its size and maps but no pixel rows. The caller
    // owns the object returned.
    CObject* loaded = LoadObject(StoreObject(&borrower));
    auto* image = dynamic_cast<CHiColorImage*>(loaded);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetWidth(), 4);
    // Again parameters that would mark everything if there were pixels to test.
    std::vector<int> p = fullRanges(2);
    image->ApplyAdvancedTreshold(p.data());
    image->ColorReduction();
    image->GetNegative();
    // A difference between channels is at most 255, so a tolerance of 300 would label every pixel
    // that exists.
    image->ClearSimilar(0, 0, 0, 300);
    EXPECT_EQ(labelsOf(image->GetImageMap(PREDEFINED_STANDARD)), std::vector<BYTE>(12, 0));
    ASSERT_NE(image->GetImageMap(PREDEFINED_KORVALE), nullptr);  // the map is added all the same
    EXPECT_EQ(labelsOf(image->GetImageMap(PREDEFINED_KORVALE)), std::vector<BYTE>(12, 0));
    // The cast gave a second pointer to the same object, so it is deleted once, through the
    // pointer that LoadObject returned.
    delete loaded;
}
