// ReSample of the four pixel classes: new pixels from boxes of old ones
// against a brute-force reference on random sizes (vote in the bi-level and
// palette classes, truncated mean in the grey-scale and true-colour
// classes), the worked small cases, what the base part does to components,
// maps, resolution and backup, borrowed arrays and refused sizes.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"

namespace {

// The using-declarations bring these base members into the public part of the wrapper, so a test
// can read m_pPixels or clear m_bDirty directly from outside the class.
template <class Base>
class Resampled : public Base {
public:
    using Base::m_pPixels;
    using Base::m_ppLines;
    using CImage::m_anResolution;
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;
    using CImage::m_nBytesPerLine;
    using CImage::m_nNumberOfPixels;

    // Gives the image a one-element component array, so that GetMaxComponent() later tells whether
    // ReSample dropped the components (0) or left them (1). The old pointer is overwritten without
    // being released, so this is for an image that has no components yet.
    void AddComponent() {
        CComp::tagCompRun run{0, 0, 0};
        this->m_ppComponents = new CComp*[1]{new CComp(&run, 1)};
        this->m_nComponentCount = 1;
    }
};

// One source box of a target index, as the bounds are defined: the
// truncated products of i and i + 1 with source / target.
std::pair<int, int> boxOf(int i, int source, int target) {
    const double f = static_cast<double>(source) / static_cast<double>(target);
    // The factor is rounded once as a double and only then multiplied, so a bound can fall one
    // short of the exact quotient. For 15 into 11, i = 10 starts at 13.6, cut to 13, and 11 * f
    // lands just below 15, cut to 14. Integer arithmetic would give 15 and another box.
    const int first = static_cast<int>(i * f), end = static_cast<int>((i + 1) * f);
    // When growing, both bounds can be equal; the box is then widened to one index, so it is never
    // empty. For 2 into 4 the boxes are {0, 1}, {0, 1}, {1, 2}, {1, 2}.
    return {first, first == end ? first + 1 : end};
}

// A w x h grid of values with the brute-force resampling of its boxes.
using Grid = std::vector<std::vector<int>>;  // [y][x]

// The source needs at least one row, because its width is read from source[0]. Each target cell
// collects its half-open box into a flat list, which the rule passed in as "of" reduces to one
// value; mean can divide by the list's size because boxOf never returns an empty box.
Grid resampleGrid(const Grid& source, int width, int height, const std::function<int(const std::vector<int>&)>& of) {
    const int h = static_cast<int>(source.size()), w = static_cast<int>(source[0].size());
    Grid out(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::vector<int> box;
            const auto [y0, y1] = boxOf(y, h, height);
            const auto [x0, x1] = boxOf(x, w, width);
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) box.push_back(source[sy][sx]);
            out[y][x] = of(box);
        }
    return out;
}

// Values index the counters, so they must lie in 0 to 255. The scan runs downwards and replaces
// the best only on a strictly larger count, so a tie goes to the higher value: {40, 40, 80, 80}
// gives 80.
int vote(const std::vector<int>& box) {
    std::array<int, 256> counts{};
    for (int v : box) ++counts[v];
    int best = 255;
    for (int v = 255; v >= 0; --v)
        if (counts[v] > counts[best]) best = v;
    return best;
}

// Black wins only with a strict majority. {0, 1} has one white against one black and gives 1; {0,
// 0, 1, 0, 1} has two against three and gives 0.
int whiteVote(const std::vector<int>& box) {
    int white = 0;
    for (int v : box) white += v == 1;
    return white < static_cast<int>(box.size()) - white ? 0 : 1;
}

int mean(const std::vector<int>& box) {
    int sum = 0;
    for (int v : box) sum += v;
    return sum / static_cast<int>(box.size());
}

// The classes as grids of channel values read and written through their
// accessors (the palette image keeps the grey ramp, so red is the index).
template <class Base, int Channels>
struct Class {
    using Image = Resampled<Base>;
    static constexpr int kChannels = Channels;
    // The derived test classes hide Make, Random or Rule by declaring their own. The test
    // templates call them through C::, so the hiding version is picked at compile time; a call
    // through Class itself would get these defaults.
    static void Make(Image& image, int w, int h) { image.Create(w, h, 0, L"r"); }
    static int Random(std::mt19937& random) { return static_cast<int>(random() & 0xFF); }
    static std::function<int(const std::vector<int>&)> Rule() { return mean; }
};

struct BiLevel : Class<CBiLevelImage, 1> {
    static int Random(std::mt19937& random) { return static_cast<int>(random() & 1); }
    static std::function<int(const std::vector<int>&)> Rule() { return whiteVote; }
};

struct GreyScale : Class<CGreyScaleImage, 1> {};

struct LoColor : Class<CLoColorImage, 1> {
    static void Make(Image& image, int w, int h) {
        // The palette image is built from a temporary grey-scale image of the same size, which is
        // gone once Make returns. The pixel values are written afterwards as raw indices by
        // setPixel.
        CGreyScaleImage grey;
        grey.Create(w, h, 0, L"p");
        image.CreateFromImage(&grey, 0);
    }
    // Few values, so that boxes have majorities and ties.
    static int Random(std::mt19937& random) { return static_cast<int>(random() % 5) * 40; }
    // Unlike a mean, the vote returns a value that occurs in the box, so a palette index is never
    // blended into an unrelated one.
    static std::function<int(const std::vector<int>&)> Rule() { return vote; }
};

struct HiColor : Class<CHiColorImage, 3> {};

// Channel c of pixel (x, y): red, green, blue.
int channelOf(CImage& image, int x, int y, int c) {
    return c == 0 ? image.GetRed(x, y) : c == 1 ? image.GetGreen(x, y) : image.GetBlue(x, y);
}

template <class C>
void setPixel(typename C::Image& image, int x, int y, const std::array<int, 3>& value) {
    // Red goes into the lowest byte, then green, then blue, matching the channel order of
    // channelOf. One-channel classes store value[0] straight into the row and ignore the other
    // two.
    if constexpr (C::kChannels == 3)
        image.SetRGBColor(x, y, static_cast<DWORD>(value[0] | value[1] << 8 | value[2] << 16));
    else
        image.m_ppLines[y][x] = static_cast<BYTE>(value[0]);
}

template <class C>
std::vector<Grid> gridsOf(typename C::Image& image) {
    // The grids are copies, so a snapshot taken before ReSample stays usable after the image has
    // replaced its pixel arrays.
    std::vector<Grid> grids(C::kChannels, Grid(static_cast<size_t>(image.GetHeight()),
                                               std::vector<int>(static_cast<size_t>(image.GetWidth()))));
    for (int c = 0; c < C::kChannels; ++c)
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) grids[c][y][x] = channelOf(image, x, y, c);
    return grids;
}

template <class C>
std::unique_ptr<typename C::Image> randomImage(int w, int h, std::mt19937& random) {
    auto image = std::make_unique<typename C::Image>();
    C::Make(*image, w, h);
    // Three values are drawn for each pixel even when the class has one channel. Elements of a
    // braced list are evaluated from left to right, so a fixed seed gives the same picture on each
    // run.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setPixel<C>(*image, x, y, {C::Random(random), C::Random(random), C::Random(random)});
    return image;
}

template <class C>
class ReSample : public ::testing::Test {};
using Classes = ::testing::Types<BiLevel, GreyScale, LoColor, HiColor>;
TYPED_TEST_SUITE(ReSample, Classes);

TYPED_TEST(ReSample, BoxesFollowTheBruteForceReference) {
    using C = TypeParam;
    std::mt19937 random(29);
    for (int round = 0; round < 60; ++round) {
        // Sources go up to 40 and targets up to 60 on each axis, independently, so one round can
        // shrink the width while it grows the height.
        const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 40);
        const int width = 1 + static_cast<int>(random() % 60), height = 1 + static_cast<int>(random() % 60);
        auto image = randomImage<C>(w, h, random);
        const std::vector<Grid> before = gridsOf<C>(*image);
        ASSERT_EQ(image->ReSample(width, height, 300), 1);
        ASSERT_EQ(image->GetWidth(), width);
        ASSERT_EQ(image->GetHeight(), height);
        const std::vector<Grid> after = gridsOf<C>(*image);
        for (int c = 0; c < C::kChannels; ++c)
            EXPECT_EQ(after[c], resampleGrid(before[c], width, height, C::Rule()))
                << "channel " << c << ": " << w << " x " << h << " to " << width << " x " << height;
        EXPECT_EQ(image->m_nNumberOfPixels, static_cast<long>(width) * height);
    }
}

// Whole shrink factors, small and large boxes, against the reference; the
// new rows' padding and the fourth bytes of true colour are 0.
TYPED_TEST(ReSample, WholeShrinkFactorsFollowTheReference) {
    using C = TypeParam;
    // Two cases shrink a single axis (37 x 12 to 37 x 4, 9 x 7 to 3 x 7). The others shrink both,
    // with boxes from 2 x 2 up to 20 x 20 pixels for 60 x 60 to 3 x 3.
    struct Case {
        int w, h, width, height;
    } const cases[] = {{40, 30, 20, 15}, {37, 12, 37, 4}, {64, 8, 4, 2}, {50, 50, 10, 10},
                       {60, 60, 3, 3},   {9, 7, 3, 7},    {33, 3, 11, 1}, {5, 5, 1, 1}};
    std::mt19937 random(37);
    for (const Case& c : cases) {
        auto image = randomImage<C>(c.w, c.h, random);
        const std::vector<Grid> before = gridsOf<C>(*image);
        ASSERT_EQ(image->ReSample(c.width, c.height, 300), 1);
        const std::vector<Grid> after = gridsOf<C>(*image);
        for (int ch = 0; ch < C::kChannels; ++ch)
            EXPECT_EQ(after[ch], resampleGrid(before[ch], c.width, c.height, C::Rule()))
                << "channel " << ch << ": " << c.w << " x " << c.h << " to " << c.width << " x " << c.height;
        const int used = C::kChannels == 3 ? 3 : 1, pixelBytes = C::kChannels == 3 ? 4 : 1;
        // Palette rows are exactly their width long.
        const int rowBytes = std::is_same_v<C, LoColor> ? c.width : image->m_nBytesPerLine;
        for (int y = 0; y < c.height; ++y)
            for (int b = 0; b < rowBytes; ++b) {
                // The first test picks the padding behind the last pixel, the second the unused
                // byte within a pixel. With four-byte pixels, b = 3 gives 3 % 4 >= 3 and is
                // checked; with one-byte pixels b % 1 is 0, so only padding is.
                if (b >= c.width * pixelBytes || b % pixelBytes >= used) {
                    EXPECT_EQ(image->m_ppLines[y][b], 0) << b;
                }
            }
    }
}

TYPED_TEST(ReSample, SameSizeKeepsPixelsAndResetsTheRest) {
    using C = TypeParam;
    std::mt19937 random(31);
    auto image = randomImage<C>(7, 5, random);
    const std::vector<Grid> before = gridsOf<C>(*image);
    image->AddComponent();
    image->AddImageMap(PREDEFINED_KORVALE);
    image->GetImageMap(0)->ClearMap(1);
    image->GetImageMap(1)->ClearMap(5);
    image->GetImageMap(1)->CreateBackup();
    image->CreateBackup();
    // Cleared after all the set-up, so that the 1 expected below can only come from ReSample.
    image->m_bDirty = 0;
    ASSERT_EQ(image->ReSample(7, 5, 150), 1);
    // With equal sizes the factor is 1 and each box holds a single pixel, whose vote or mean is
    // the pixel itself.
    EXPECT_EQ(gridsOf<C>(*image), before);
    EXPECT_EQ(image->GetMaxComponent(), 0);
    EXPECT_EQ(image->m_bHasBackup, 0);
    EXPECT_EQ(image->m_bDirty, 1);
    EXPECT_EQ(image->m_anResolution[0], 150);
    EXPECT_EQ(image->m_anResolution[1], 150);
    EXPECT_EQ(image->m_anResolution[2], 0);
    ASSERT_EQ(image->GetImageMapCount(), 2);
    for (int i = 0; i < 2; ++i) {
        CImageMap* map = image->GetImageMap(i);
        EXPECT_EQ(map->GetBackup(), nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(map->GetMapByte(x, y), 0);
    }
    // Blank "Standard" labels carry no "Background" bit; the types stay.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_TRUE(image->IsForeground(x, y));
    EXPECT_EQ(image->GetImageMap(0)->GetPTByteLabel(L"Background"), 1);
    EXPECT_EQ(image->GetImageMap(1)->GetName(), L"Korvale");
}

TYPED_TEST(ReSample, MapsTakeTheNewSize) {
    using C = TypeParam;
    std::mt19937 random(32);
    auto image = randomImage<C>(9, 4, random);
    image->AddImageMap(L"Extra", MAP_KIND_LABELS);
    // The width shrinks from 9 to 3 while the height grows from 4 to 11, so swapped dimensions
    // would show in the maps.
    ASSERT_EQ(image->ReSample(3, 11, 72), 1);
    for (int i = 0; i < image->GetImageMapCount(); ++i) {
        EXPECT_EQ(image->GetImageMap(i)->GetWidth(), 3);
        EXPECT_EQ(image->GetImageMap(i)->GetHeight(), 11);
    }
}

TYPED_TEST(ReSample, BorrowedArraysGoBackToTheirOwner) {
    using C = TypeParam;
    std::mt19937 random(33);
    auto lender = randomImage<C>(6, 4, random);
    const std::vector<Grid> lent = gridsOf<C>(*lender);
    BYTE* pixels = lender->m_pPixels;
    {
        // The inner scope destroys the borrower before the lender is checked. A ReSample or
        // destructor that released or overwrote the shared arrays would show up in the pointer or
        // the pixels compared afterwards.
        typename C::Image borrower;
        ASSERT_EQ(borrower.CreateDuplicate(lender.get(), 1), 1);
        ASSERT_EQ(borrower.ReSample(3, 2, 100), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        EXPECT_NE(borrower.m_pPixels, pixels);
    }
    EXPECT_EQ(lender->m_pPixels, pixels);
    EXPECT_EQ(gridsOf<C>(*lender), lent);
}

// Sizes the arithmetic cannot take, and pixels that cannot be made, are
// refused before anything changes: the components, maps and resolution
// stay with the old pixels, so that maps and pixels keep one size.
TYPED_TEST(ReSample, RefusedSizesChangeNothing) {
    using C = TypeParam;
    std::mt19937 random(34);
    // (INT_MAX - 31) / 8 + 1 is the first width for which width * 8 + 31 no longer fits an int:
    // 268435453 * 8 + 31 is 2147483655. 50000 x 50000 is 2.5 thousand million pixels, also beyond
    // INT_MAX.
    struct Case {
        int width, height;
    } refused[] = {{-1, 4}, {4, -1}, {INT_MIN, INT_MIN}, {(INT_MAX - 31) / 8 + 1, 1}, {50000, 50000}};
    for (const Case& c : refused) {
        auto image = randomImage<C>(6, 4, random);
        const std::vector<Grid> before = gridsOf<C>(*image);
        image->AddComponent();
        image->SetDPI(96);
        EXPECT_EQ(image->ReSample(c.width, c.height, 300), 0) << c.width << " x " << c.height;
        EXPECT_EQ(gridsOf<C>(*image), before);
        EXPECT_EQ(image->GetMaxComponent(), 1);
        EXPECT_EQ(image->GetDPI(), 96);
        EXPECT_EQ(image->GetImageMap(0)->GetWidth(), 6);
    }
    // An empty image has nothing to make pixels from; an empty size is an
    // empty image.
    auto image = randomImage<C>(6, 4, random);
    ASSERT_EQ(image->ReSample(0, 4, 300), 1);
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetImageMap(0)->GetWidth(), 0);
    // Growing from a width of 0 is refused, and the map height of 4 below shows that the empty 0 x
    // 4 image is left as it was. An empty target needs no source pixels, so 0 x 0 succeeds.
    EXPECT_EQ(image->ReSample(2, 2, 300), 0);
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetImageMap(0)->GetHeight(), 4);
    EXPECT_EQ(image->ReSample(0, 0, 300), 1);
}

TYPED_TEST(ReSample, ImagesWithoutPixelArraysAreRefused) {
    using C = TypeParam;
    std::mt19937 random(35);
    auto lender = randomImage<C>(5, 3, random);
    typename C::Image borrower;
    ASSERT_EQ(borrower.CreateDuplicate(lender.get(), 1), 1);
    // Storing and reloading a borrower gives an image that still reports borrowed arrays and its 5
    // x 3 size but has no pixels to sample from. ReSample has to notice this before it touches the
    // maps.
    std::unique_ptr<CObject> loaded(LoadObject(StoreObject(&borrower)));
    auto* image = dynamic_cast<CImage*>(loaded.get());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetArraysByReference(), 1);
    EXPECT_EQ(image->ReSample(2, 2, 300), 0);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetImageMap(0)->GetWidth(), 5);
}

// --- The worked cases ---

std::vector<int> biLevelRow(const std::vector<int>& row, int width) {
    CBiLevelImage image;
    image.Create(static_cast<int>(row.size()), 1, 0, nullptr);
    // The row is written and read back through the red accessor, where this class uses 0 for black
    // and 1 for white.
    for (size_t x = 0; x < row.size(); ++x) image.SetRed(static_cast<int>(x), 0, static_cast<BYTE>(row[x]));
    EXPECT_EQ(image.ReSample(width, 1, 100), 1);
    std::vector<int> out;
    for (int x = 0; x < width; ++x) out.push_back(image.GetRed(x, 0));
    return out;
}

TEST(ReSampleCases, BiLevelBoxesAndTies) {
    struct Case {
        std::vector<int> row;
        int width;
        std::vector<int> expected;
    } cases[] = {
        {{1, 0, 1, 1}, 2, {1, 1}},  // {0, 1} is a tie: white
        {{0, 1, 0}, 2, {0, 1}},     // boxes {0} and {1, 2}
        {{0, 1}, 4, {0, 0, 1, 1}},  // growing repeats
        {{0, 0, 1, 0, 1}, 1, {0}},
        {{1, 1, 0, 0}, 1, {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(biLevelRow(c.row, c.width), c.expected);
}

TEST(ReSampleCases, TrueColourMeansTruncate) {
    Resampled<CHiColorImage> image;
    image.Create(2, 1, 0, nullptr);
    image.SetRGBColor(0, 0, 10);
    image.SetRGBColor(1, 0, 13);
    image.m_ppLines[0][3] = 0x77;  // fourth bytes are not averaged
    ASSERT_EQ(image.ReSample(1, 1, 100), 1);
    // (10 + 13) / 2 is 11.5, cut to 11. Green and blue are 0 in both pixels, so the whole colour
    // value equals the red one.
    EXPECT_EQ(image.GetRGBColor(0, 0), 11u);
    EXPECT_EQ(image.m_ppLines[0][3], 0);
    EXPECT_EQ(image.m_nBytesPerLine, 4);
}

// 15 columns into 11: the last box is column 13 alone, column 14 is never read.
TEST(ReSampleCases, TheLastColumnCanFallOutsideEveryBox) {
    Resampled<CHiColorImage> image;
    image.Create(15, 1, 0, nullptr);
    for (int x = 0; x < 15; ++x) image.SetRGBColor(x, 0, static_cast<DWORD>(x * 10));
    ASSERT_EQ(image.ReSample(11, 1, 100), 1);
    std::vector<int> reds;
    for (int x = 0; x < 11; ++x) reds.push_back(image.GetRed(x, 0));
    // Single-column boxes return their own value; columns 2 and 3 give (20 + 30) / 2 = 25. A last
    // box that took in column 14 would give 135 instead of 130.
    EXPECT_EQ(reds, (std::vector<int>{0, 10, 25, 40, 50, 65, 80, 90, 105, 120, 130}));
}

TEST(ReSampleCases, BiLevelRowsKeepTheirPadding) {
    Resampled<CBiLevelImage> image;
    image.Create(6, 3, 0xFFFFFF, nullptr);
    ASSERT_EQ(image.ReSample(5, 2, 100), 1);
    // Five one-byte pixels take a row of 8 bytes, while the pixel count of 10 is 5 * 2 without the
    // padding.
    EXPECT_EQ(image.m_nBytesPerLine, 8);
    EXPECT_EQ(image.m_nNumberOfPixels, 10);
    EXPECT_EQ(image.GetRed(4, 1), 1);
}

}  // namespace
