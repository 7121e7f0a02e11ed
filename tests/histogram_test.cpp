// Histograms, average colours and look-up transforms of the grey-scale and
// true-colour classes, against per-pixel references written from the
// accessors, the label maps and the colour library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "varnelt.h"
#include "internal/pixel_buffer.h"

namespace {

using Histograms = std::vector<std::array<LONG, 256>>;

// Room for every set bit, filled with a value that clearing must remove.
struct HistogramSet {
    // The array of counts gets its full size before any address is taken and is not resized later,
    // so the pointers stay valid. A copy of the set would still point into the original. Bits
    // without a meaning get a slot as well.
    explicit HistogramSet(DWORD channels) : counts(static_cast<size_t>(std::popcount(channels))) {
        for (auto& h : counts) h.fill(-7);
        for (auto& h : counts) pointers.push_back(h.data());
    }
    LONG** get() { return pointers.data(); }
    Histograms counts;
    std::vector<LONG*> pointers;
};

// The channel ordering and roundings as the histograms define them.
int luminanceBin(int r, int g, int b) {
    // The steps are kept apart because each rounding can move a value across a bin border. The
    // last step truncates: the weights add up to slightly less than 1, so white gives 254 and not
    // 255, while grey 3 still reaches 3.
    float sum = r * 0.3f;  // in single precision
    sum = static_cast<float>(static_cast<double>(sum) + g * static_cast<double>(0.59f));
    return static_cast<int>(static_cast<double>(sum) + b * static_cast<double>(0.11f));
}

struct HLS {
    int hue, lightness, saturation;
};
HLS hlsOf(int r, int g, int b) {
    float h, l, s;
    VT_RGB2HLS(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), &h, &l, &s, 0x24);
    // Truncating the floats gives the bin numbers that the reference counts with.
    return {static_cast<int>(h), static_cast<int>(l), static_cast<int>(s)};
}

RECT normalised(RECT a, int width, int height) {
    // An all-zero rectangle stands for the whole image. This is decided before clamping, so {-3,
    // -3, 0, 0}, which becomes all zero only later, stays empty instead of selecting everything.
    if (a.left == 0 && a.top == 0 && a.right == 0 && a.bottom == 0) a = {0, 0, width, height};
    // Swapping comes before clamping, so reversed corners are put in order first: {10, 10, 5, 5}
    // becomes {5, 5, 10, 10}.
    if (a.bottom < a.top) std::swap(a.bottom, a.top);
    if (a.right < a.left) std::swap(a.right, a.left);
    a.left = std::max<LONG>(a.left, 0);
    a.top = std::max<LONG>(a.top, 0);
    // Left is not limited by the width. On a 20 wide image {25, 0, 30, 5} becomes {25, 0, 20, 5},
    // and a loop from left to right then does nothing.
    a.right = std::min<LONG>(a.right, width);
    a.bottom = std::min<LONG>(a.bottom, height);
    return a;
}

// Decides for one pixel whether a mode counts it. Modes 0 and 1 do not look at map or type, so
// callers may pass any index there; modes 2 and 3 use the map without a check and need one that
// exists.
bool selected(CImage& image, int x, int y, BYTE mode, int map, BYTE type) {
    switch (mode) {
        case 0: return !image.IsBackground(x, y);
        case 1: return true;
        case 2: return image.GetImageMap(map)->IsPixelType(x, y, type) != 0;
        case 3: return image.GetImageMap(map)->IsPixelType(x, y, type) == 0;
        default: return false;
    }
}

// Count by count from the accessors; map -1 is the current map, 0 here.
Histograms referenceHistograms(CImage& image, DWORD channels, RECT area, BYTE mode, int map, BYTE type) {
    // One histogram for each set bit, including bits above the seven known ones. Those stay at
    // zero because the loop below covers bits 0 to 6.
    Histograms h(static_cast<size_t>(std::popcount(channels)));
    for (auto& one : h) one.fill(0);
    if (map == -1) map = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (!selected(image, x, y, mode, map, type)) continue;
            const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
            const HLS hls = hlsOf(r, g, b);
            // Just pure black and pure white lack a hue. Other greys are counted with the hue that
            // the library returns for them.
            const bool noHue = (r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255);
            // The order follows the channel bits: luminance is bit 0, then red, green, blue, hue,
            // lightness and saturation at bit 6. The -1 marks a value that must not be counted.
            const int values[7] = {luminanceBin(r, g, b), r, g, b, noHue ? -1 : hls.hue, hls.lightness, hls.saturation};
            size_t slot = 0;
            for (int bit = 0; bit < 7; ++bit) {
                if (!(channels & (1u << bit))) continue;
                if (values[bit] >= 0) ++h[slot][static_cast<size_t>(values[bit])];
                // The slot advances even if the value was skipped. Otherwise a missing hue would
                // push lightness and saturation into the wrong histograms.
                ++slot;
            }
        }
    }
    return h;
}

void randomColours(CHiColorImage& image, std::mt19937& random) {
    // Few levels, so that greys, black and white turn up often.
    std::uniform_int_distribution<int> level(0, 5);
    const int levels[6] = {0, 1, 128, 200, 254, 255};
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            // A quarter of the pixels repeat red in all channels. As half of the reds come from
            // six levels, black and white each turn up at about 1/4 * 1/2 * 1/6, or one pixel in
            // 48, which exercises the case without a hue.
            const bool grey = random() % 4 == 0;
            const DWORD r = random() % 2 ? levels[level(random)] : random() & 0xFF;
            const DWORD g = grey ? r : random() & 0xFF, b = grey ? r : random() & 0xFF;
            image.SetRGBColor(x, y, r | g << 8 | b << 16);
        }
    }
}

// "Standard" with random "Background" bits (and other bits) and a map of
// 256 labels.
void randomLabels(CImage& image, std::mt19937& random) {
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    // Added after the standard map at index 0, so this one has index 1. The tests choose their map
    // numbers accordingly.
    CImageMap* layout = image.AddImageMap(L"Layout", MAP_KIND_LABELS);
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            // Values 0 to 3 combine the Background bit with one more, so a test for equality
            // instead of for the bit would give wrong counts.
            standard->SetMapByte(x, y, static_cast<BYTE>(random() % 4));
            layout->SetMapByte(x, y, static_cast<BYTE>(random() % 3));
        }
    }
}

RECT randomArea(std::mt19937& random, int width, int height) {
    if (random() % 4 == 0) return {0, 0, 0, 0};
    // Coordinates run from -3 to size + 2, so they can lie outside on either side and come in
    // reversed order. Braces evaluate from left to right, which keeps the sequence of draws fixed.
    const auto coordinate = [&](int size) { return static_cast<LONG>(random() % (size + 6)) - 3; };
    return {coordinate(width), coordinate(height), coordinate(width), coordinate(height)};
}

void expectArea(const RECT& got, const RECT& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

// A template because the pixel store is chosen by the concrete class; with a CImage reference that
// type would be lost.
template <class Image>
void releasePixels(Image& image) {
    pixel_buffer::PixelStore<Image>::FreePixels(image);  // as an image loaded with borrowed arrays
}

}  // namespace

TEST(Histograms, TrueColourMatchesThePerPixelReference) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        CHiColorImage image;
        const int width = 1 + static_cast<int>(random() % 9), height = 1 + static_cast<int>(random() % 7);
        image.Create(width, height, 0, L"colour");
        randomColours(image, random);
        randomLabels(image, random);
        // In about one round of five bit 0x100 is added. It has no channel behind it, but it
        // claims a slot that must be cleared and stay empty.
        const DWORD channels = (random() & 0x7F) | (random() % 5 == 0 ? 0x100 : 0);
        // Mode 4 is included on purpose: it selects no pixel.
        const BYTE mode = static_cast<BYTE>(random() % 5);
        // For the modes that use a map this draws -1 for the current one, 0 for the standard map
        // or 1 for the layout map.
        const int map = mode >= 2 ? static_cast<int>(random() % 3) - 1 : 7;  // mode 0 and 1 ignore it
        // The layout map gets a plain label from 0 to 2, the standard map a single bit of 1, 2 or
        // 4. Label 0 is possible only with the layout map.
        const BYTE type = mode >= 2 && map == 1 ? static_cast<BYTE>(random() % 3) : static_cast<BYTE>(1 << (random() % 3));
        RECT area = randomArea(random, width, height);
        // Worked out before the call, because GetHistograms overwrites the caller's rectangle with
        // the normalised one.
        const RECT expectedArea = normalised(area, width, height);
        HistogramSet set(channels);
        ASSERT_EQ(image.GetHistograms(set.get(), channels, area, mode, map, type), 1);
        expectArea(area, expectedArea);
        EXPECT_EQ(set.counts, referenceHistograms(image, channels, expectedArea, mode, map, type))
            << "round " << round << " channels " << std::hex << channels << " mode " << int(mode);
    }
}

TEST(Histograms, GreyScaleCountsTheBytesByModeAndRefusesOtherChannels) {
    std::mt19937 random(12);
    for (int round = 0; round < 40; ++round) {
        CGreyScaleImage image;
        // Rows long enough to be counted eight bytes at a time.
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 7);
        image.Create(width, height, 0, L"grey");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.SetRed(x, y, static_cast<BYTE>(random()));
        randomLabels(image, random);
        // The same spread of modes as for true colour, 4 again being one that counts nothing.
        const BYTE mode = static_cast<BYTE>(random() % 5);
        const int map = static_cast<int>(random() % 3) - 1;
        const BYTE type = static_cast<BYTE>(1 + random() % 2);
        RECT area = randomArea(random, width, height);
        const RECT expectedArea = normalised(area, width, height);
        HistogramSet set(0x01);
        ASSERT_EQ(image.GetHistograms(set.get(), 0x01, area, mode, map, type), 1);
        Histograms expected(1);
        expected[0].fill(0);
        for (int y = expectedArea.top; y < expectedArea.bottom; ++y)
            for (int x = expectedArea.left; x < expectedArea.right; ++x)
                if (selected(image, x, y, mode, map == -1 ? 0 : map, type)) ++expected[0][image.GetRed(x, y)];
        EXPECT_EQ(set.counts, expected) << "round " << round;
    }
    CGreyScaleImage image;
    image.Create(4, 4, 0, L"grey");
    // A grey image accepts exactly 0x01. Another bit, an additional bit or no bit at all makes the
    // call fail, even where 0x01 is among them.
    for (DWORD channels : {0x02u, 0x03u, 0x00u, 0x101u}) {
        HistogramSet set(0x07);
        // Top and bottom swap to 0 and 3, left and right to -2 and 3, and the left edge is then
        // clamped to 0. The rectangle is rewritten although the call fails, but the counters are
        // not.
        RECT area = {3, 3, -2, 0};
        EXPECT_EQ(image.GetHistograms(set.get(), channels, area, 1, -1, 0), 0) << channels;
        EXPECT_EQ(set.counts[0][0], -7);  // untouched
        expectArea(area, {0, 0, 3, 3});
    }
}

TEST(Histograms, RectanglesAreNormalisedBeforeCounting) {
    struct Case {
        RECT in, out;
        long counted;
    };
    // The counts are the areas after normalising: 20 * 12 = 240, 5 * 5 = 25, 3 * 3 = 9 and (20 -
    // 15) * (12 - 2) = 50.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 20, 12}, 240},
        {{10, 10, 5, 5}, {5, 5, 10, 10}, 25},
        {{-5, -5, 3, 3}, {0, 0, 3, 3}, 9},
        {{15, 2, 30, 40}, {15, 2, 20, 12}, 50},
        {{25, 0, 30, 5}, {25, 0, 20, 5}, 0},  // wholly right of the image: nothing
    };
    CGreyScaleImage grey;
    grey.Create(20, 12, 0x00FF00, L"grey");
    CHiColorImage colour;
    colour.Create(20, 12, 0xFFFFFF, L"colour");
    for (CImage* image : {static_cast<CImage*>(&grey), static_cast<CImage*>(&colour)}) {
        for (const Case& c : cases) {
            RECT area = c.in;
            HistogramSet set(0x01);
            image->GetHistograms(set.get(), 0x01, area, 1, -1, 0);
            expectArea(area, c.out);
            // Adding up all bins makes the check independent of where the uniform colour lands, so
            // the same cases serve both classes.
            long total = 0;
            for (long n : set.counts[0]) total += n;
            EXPECT_EQ(total, c.counted);
        }
    }
}

TEST(Histograms, LuminanceOfNeutralGreysAndTheWhitePixel) {
    struct Case {
        int grey, bin;
    };
    // Truncation puts 1, 2, 128 and 255 one bin below their value, while 3 keeps its own. A change
    // in the order or precision of the sums would show here first.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 3}, Case{128, 127}, Case{255, 254}}) {
        CHiColorImage image;
        image.Create(1, 1, static_cast<DWORD>(c.grey) * 0x010101u, L"grey");
        HistogramSet set(0x01);
        RECT area = {0, 0, 0, 0};
        image.GetHistograms(set.get(), 0x01, area, 1, -1, 0);
        EXPECT_EQ(set.counts[0][static_cast<size_t>(c.bin)], 1) << c.grey;
    }
    // White with luminance, hue, lightness and saturation.
    CHiColorImage white;
    white.Create(1, 1, 0xFFFFFF, L"white");
    // 0x71 sets bits 0, 4, 5 and 6, so slot 0 is luminance, 1 hue, 2 lightness and 3 saturation.
    HistogramSet set(0x71);
    RECT area = {0, 0, 0, 0};
    white.GetHistograms(set.get(), 0x71, area, 1, -1, 0);
    EXPECT_EQ(set.counts[0][254], 1);
    for (long n : set.counts[1]) EXPECT_EQ(n, 0);  // no hue, but its slot
    EXPECT_EQ(set.counts[2][255], 1);
    EXPECT_EQ(set.counts[3][0], 1);
}

TEST(Histograms, SlotsFollowTheSetBitsFromTheLowest) {
    CHiColorImage image;
    image.Create(1, 1, 0x30C050, L"one");  // red 0x50, green 0xC0, blue 0x30
    const HLS hls = hlsOf(0x50, 0xC0, 0x30);
    struct Case {
        DWORD channels;
        std::vector<int> bins;  // per slot, -1 for an empty one
    };
    // Slots are numbered by set bits and not by channel: 0x0C puts green in slot 0 and blue in
    // slot 1. Bit 7 in 0x81 and bit 31 in 0x80000048 each take a last slot that remains empty.
    const Case cases[] = {
        {0x0C, {0xC0, 0x30}},
        {0x12, {0x50, hls.hue}},
        {0x81, {luminanceBin(0x50, 0xC0, 0x30), -1}},
        {0x80000048, {0x30, hls.saturation, -1}},
    };
    for (const Case& c : cases) {
        HistogramSet set(c.channels);
        RECT area = {0, 0, 0, 0};
        EXPECT_EQ(image.GetHistograms(set.get(), c.channels, area, 1, -1, 0), 1);
        for (size_t slot = 0; slot < c.bins.size(); ++slot) {
            std::array<LONG, 256> expected{};
            if (c.bins[slot] >= 0) expected[static_cast<size_t>(c.bins[slot])] = 1;
            // The full histogram is compared, so a count that went to a second bin or another slot
            // fails too.
            EXPECT_EQ(set.counts[slot], expected) << std::hex << c.channels << " slot " << slot;
        }
    }
}

TEST(Histograms, ModeZeroReadsTheLabelsOfTheRectangleOnly) {
    CHiColorImage image;
    image.Create(8, 4, 0x404040, L"half");
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    const BYTE background = standard->GetPTByteLabel(L"Background");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) standard->SetMapByte(x, y, background);
    // Covers the half that is not labelled, so all 4 * 4 = 16 of its pixels count.
    RECT right = {4, 0, 8, 4};
    HistogramSet set(0x02);
    image.GetHistograms(set.get(), 0x02, right, 0, 5, 0);  // the map index plays no part
    EXPECT_EQ(set.counts[0][0x40], 16);
    RECT whole = {0, 0, 0, 0};
    // The same set is used again without a reset. The result is 16 and not 32 only because each
    // call clears the counters before it counts.
    image.GetHistograms(set.get(), 0x02, whole, 0, -1, 0);
    EXPECT_EQ(set.counts[0][0x40], 16);
}

TEST(Histograms, UnknownModesAndMissingMapsSelectNothing) {
    CHiColorImage image;
    image.Create(3, 3, 0x101010, L"small");
    for (BYTE mode : {BYTE{4}, BYTE{255}}) {
        HistogramSet set(0x03);
        RECT area = {0, 0, 0, 0};
        EXPECT_EQ(image.GetHistograms(set.get(), 0x03, area, mode, -1, 1), 1);
        // The vector value-initialises its arrays, so the expected histograms are all zero. This
        // differs from the -7 fill and proves that clearing happens even if no pixel is selected.
        EXPECT_EQ(set.counts, Histograms(2));  // cleared, nothing counted
    }
    // A map index beyond the list (the caller's error) counts nothing
    // instead of reading through a missing map.
    for (BYTE mode : {BYTE{2}, BYTE{3}}) {
        // The image has a single map, so index 4 finds none. Mode 3 is the telling case: a missing
        // map must not be taken for one in which no pixel has the label.
        HistogramSet set(0x01);
        RECT area = {0, 0, 0, 0};
        EXPECT_EQ(image.GetHistograms(set.get(), 0x01, area, mode, 4, 1), 1);
        EXPECT_EQ(set.counts, Histograms(1));
    }
}

TEST(Histograms, EachHistogramIsExactlyTwoHundredFiftySixSigned32BitCounters) {
    static_assert(sizeof(LONG) == 4 && std::is_signed_v<LONG>);
    // A client sizes each histogram at 1 KiB; a wider counter would write
    // beyond it.
    CHiColorImage colour;
    colour.Create(3, 2, 0x336699, nullptr);
    CGreyScaleImage grey;
    grey.Create(3, 2, 0x336699, nullptr);
    for (auto [image, channels] : {std::pair<CImage*, DWORD>{&colour, 0x7F}, std::pair<CImage*, DWORD>{&grey, 0x01}}) {
        std::vector<std::unique_ptr<LONG[]>> counters;
        std::vector<LONG*> set;
        for (int i = 0; i < std::popcount(channels); ++i) {
            // Each histogram is an allocation of exactly 256 counters, so that a heap checker can
            // notice a write past the end, which a larger common block would hide.
            counters.emplace_back(new LONG[256]);
            set.push_back(counters.back().get());
        }
        RECT area = {0, 0, 0, 0};
        ASSERT_EQ(image->GetHistograms(set.data(), channels, area, 1, -1, 0), 1);
        LONG total = 0;
        // Slot 0 is luminance for both images, and each of the 3 * 2 pixels falls into one of its
        // bins.
        for (int bin = 0; bin < 256; ++bin) total += set[0][bin];
        EXPECT_EQ(total, 6);
    }
}

TEST(Histograms, ImagesWithoutPixelArraysCountNothing) {
    CGreyScaleImage grey;
    grey.Create(5, 5, 0, L"grey");
    // The image object remains in use after its arrays are gone, so the calls below have to check
    // for them before they touch a pixel.
    releasePixels(grey);
    CHiColorImage colour;
    colour.Create(5, 5, 0, L"colour");
    releasePixels(colour);
    int table[256] = {};
    for (CImage* image : {static_cast<CImage*>(&grey), static_cast<CImage*>(&colour)}) {
        HistogramSet set(0x01);
        RECT area = {0, 0, 0, 0};
        EXPECT_EQ(image->GetHistograms(set.get(), 0x01, area, 1, -1, 0), 1);
        EXPECT_EQ(set.counts, Histograms(1));
        // Having nothing to transform is not an error, so the answer is still 1.
        EXPECT_EQ(image->HistogramTransformation(table, 0x7F), 1);
        EXPECT_EQ(image->GetAverageColour(0, 0xFF), 0u);
    }
}

TEST(HistogramTransformation, GreyBytesTakeTheLowByteOfTheirEntry) {
    std::array<int, 256> table;
    // Entries run from 1000 down to 235, mostly beyond a byte. Only the low byte may be stored:
    // byte 0 maps to 1000, which is 0x3E8, and so becomes 0xE8 = 232.
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = 1000 - 3 * i;
    CGreyScaleImage image;
    image.Create(7, 3, 0, L"grey");
    std::mt19937 random(5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) image.SetRed(x, y, static_cast<BYTE>(random()));
    image.GetImageMap(PREDEFINED_STANDARD)->ClearMap(1);  // background is transformed too
    std::vector<BYTE> before;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) before.push_back(image.GetRed(x, y));
    // 0x7E holds every known channel except luminance. The call succeeds but leaves grey bytes
    // alone.
    EXPECT_EQ(image.HistogramTransformation(table.data(), 0x7E), 1);  // without 0x01: nothing
    for (int i = 0; i < 21; ++i) EXPECT_EQ(image.GetRed(i % 7, i / 7), before[static_cast<size_t>(i)]);
    EXPECT_EQ(image.HistogramTransformation(table.data(), 0x01), 1);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(image.GetRed(i % 7, i / 7), static_cast<BYTE>((1000 - 3 * before[static_cast<size_t>(i)]) & 0xFF));
}

TEST(HistogramTransformation, TrueColourMatchesThePerPixelReference) {
    std::mt19937 random(21);
    for (int round = 0; round < 40; ++round) {
        std::array<int, 256> table;
        // Entries range from -20 to 279, so the low-byte rule is tried on both sides: -1 becomes
        // 255 and 256 becomes 0.
        for (int& entry : table) entry = static_cast<int>(random() % 300) - 20;
        CHiColorImage image;
        image.Create(6, 5, 0, L"colour");
        randomColours(image, random);
        const DWORD channels = random() & 0x7F;
        std::vector<DWORD> expected;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                if (channels & 0x02) r = table[static_cast<size_t>(r)] & 0xFF;
                if (channels & 0x04) g = table[static_cast<size_t>(g)] & 0xFF;
                if (channels & 0x08) b = table[static_cast<size_t>(b)] & 0xFF;
                // The conversion starts from the colours already changed by the look-ups above, so
                // the order matters when both kinds of channel are set. The check for black and
                // white uses the changed values too.
                if (channels & 0x70) {
                    float h, l, s, rf, gf, bf;
                    VT_RGB2HLS(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), &h, &l, &s, 0x24);
                    const bool noHue = (r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255);
                    // The table is indexed with the truncated hue, but the entry goes on unmasked.
                    // Values such as -20 or 279 therefore reach the conversion back to RGB, and
                    // only its result is cut to a byte.
                    if ((channels & 0x10) && !noHue) h = static_cast<float>(table[static_cast<size_t>(h)]);
                    if (channels & 0x20) l = static_cast<float>(table[static_cast<size_t>(l)]);
                    if (channels & 0x40) s = static_cast<float>(table[static_cast<size_t>(s)]);
                    // This runs even if just one of the three was looked up, so the rounding of
                    // the round trip can alter a pixel whose entries change nothing.
                    VT_HLS2RGB(h, l, s, &rf, &gf, &bf, 0x24);
                    r = static_cast<int>(rf) & 0xFF;
                    g = static_cast<int>(gf) & 0xFF;
                    b = static_cast<int>(bf) & 0xFF;
                }
                expected.push_back(static_cast<DWORD>(r | g << 8 | b << 16));
            }
        }
        EXPECT_EQ(image.HistogramTransformation(table.data(), channels), 1);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(image.GetRGBColor(i % 6, i / 6), expected[static_cast<size_t>(i)])
                << "round " << round << " channels " << std::hex << channels << " pixel " << std::dec << i;
    }
}

TEST(HistogramTransformation, TrueColourChannelCases) {
    std::array<int, 256> table;
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = 255 - i;
    table[7] = 256;  // a red of 7 becomes 0, the low byte
    CHiColorImage image;
    image.Create(3, 1, 0, L"cases");
    image.SetRGBColor(0, 0, 0x201007);
    image.SetRGBColor(1, 0, 0x000000);
    image.SetRGBColor(2, 0, 0xFFFFFF);
    // Only red is looked up: 7 becomes 0 by the special entry, 0 becomes 255 and 255 becomes 0,
    // while green and blue keep their bytes.
    image.HistogramTransformation(table.data(), 0x03);  // 0x01 does nothing to colour
    EXPECT_EQ(image.GetRGBColor(0, 0), 0x201000u);
    EXPECT_EQ(image.GetRGBColor(1, 0), 0x0000FFu);
    EXPECT_EQ(image.GetRGBColor(2, 0), 0xFFFF00u);

    // Hue of black and white stays, but the pixel still goes to HLS and
    // back: with the hue entry of every value 0 the result is the round
    // trip of the colour.
    std::array<int, 256> zero{};
    CHiColorImage bw;
    bw.Create(2, 1, 0, L"bw");
    bw.SetRGBColor(1, 0, 0xFFFFFF);
    bw.HistogramTransformation(zero.data(), 0x10);
    for (int x = 0; x < 2; ++x) {
        const int v = x ? 255 : 0;
        float h, l, s, r, g, b;
        VT_RGB2HLS(static_cast<float>(v), static_cast<float>(v), static_cast<float>(v), &h, &l, &s, 0x24);
        VT_HLS2RGB(h, l, s, &r, &g, &b, 0x24);
        const DWORD trip = static_cast<DWORD>(static_cast<int>(r) & 0xFF) * 0x010101u;
        EXPECT_EQ(bw.GetRGBColor(x, 0), trip) << x;
    }
}

TEST(HistogramTransformation, HugeEntriesGiveZeroInsteadOfAnOverflow) {
    std::array<int, 256> table;
    // The value fits an int, but colours computed from such a lightness and saturation can lie
    // outside the int range, where a plain cast from float is undefined. The expected result is 0
    // in each channel.
    table.fill(2000000000);
    CHiColorImage image;
    image.Create(2, 2, 0x3080C0, L"huge");
    EXPECT_EQ(image.HistogramTransformation(table.data(), 0x60), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(image.GetRGBColor(x, y), 0u);
}

TEST(AverageColour, MeansOfTheLabelledPixels) {
    CHiColorImage image;
    image.Create(4, 2, 0x102030, L"avg");
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    // With no pixel selected the answer is 0; the mean must not be formed, as it would divide by a
    // count of zero.
    EXPECT_EQ(image.GetAverageColour(-1, 0), 0u);  // no background pixel
    standard->ClearMap(standard->GetPTByteLabel(L"Background"));
    image.Clear(200, 180, 160);
    // The result has the colour layout with red lowest: 200, 180 and 160 are 0xC8, 0xB4 and 0xA0.
    EXPECT_EQ(image.GetAverageColour(-1, 0), 0x00A0B4C8u);

    // Map and label given: a bit in common counts; division truncates.
    standard->ClearMap(0);
    standard->SetMapByte(0, 0, 0x06);
    standard->SetMapByte(1, 0, 0x02);
    standard->SetMapByte(2, 1, 0x04);
    image.SetRGBColor(0, 0, 0x000001);
    image.SetRGBColor(1, 0, 0x000A02);
    image.SetRGBColor(2, 1, 0x0B0002);
    EXPECT_EQ(image.GetAverageColour(0, 0x02), 0x000501u);          // (1+2)/2, (0+10)/2, 0
    // The sums are 5, 10 and 11 over three pixels, which truncate to 1, 3 and 3. The pixel
    // labelled 0x06 shares both bits but counts once.
    EXPECT_EQ(image.GetAverageColour(0, 0x06), 0x030301u);          // three pixels
    EXPECT_EQ(image.GetAverageColour(0, 0x08), 0u);                 // none carries it
    EXPECT_EQ(image.GetAverageColour(3, 0xFF), 0u);                 // no such map

    CGreyScaleImage grey;
    grey.Create(3, 1, 0, L"grey");
    grey.SetRed(0, 0, 10);
    grey.SetRed(1, 0, 21);
    grey.SetRed(2, 0, 200);
    CImageMap* greyMap = grey.GetImageMap(PREDEFINED_STANDARD);
    greyMap->SetMapByte(0, 0, 1);
    greyMap->SetMapByte(1, 0, 1);
    // Only the two labelled bytes enter the mean: (10 + 21) / 2 truncates to 15, repeated in all
    // channels. The unlabelled 200 would raise it to 77.
    EXPECT_EQ(grey.GetAverageColour(-1, 0), 15u * 0x010101u);
    // A type of 0 has no bit in common with any label, so it selects nothing, not even the
    // unlabelled pixel.
    EXPECT_EQ(grey.GetAverageColour(0, 0x00), 0u);
}

TEST(AverageColour, SumsOfAPageOfWhiteDoNotWrap) {
    // 9 million pixels of 255: more than a 32-bit sum holds.
    CGreyScaleImage grey;
    grey.Create(3000, 3000, 0xFFFFFF, L"page");
    // Labels the whole page as background, which is what a map of -1 averages. The sum is then
    // 9,000,000 * 255 = 2,295,000,000, above the signed 32-bit limit of 2,147,483,647.
    grey.GetImageMap(PREDEFINED_STANDARD)->ClearMap(1);
    EXPECT_EQ(grey.GetAverageColour(-1, 0), 0xFFFFFFu);
}
