// CBiLevelImage: creation and fill rules, the bottom-up buffer, accessors,
// duplication and conversion, backups, the display header, negative,
// projections, component drawing and the colour overlay.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {

// Lifts members of CBiLevelImage and CImage into public view through using-declarations, so that a
// test can compare raw bytes, row pointers and counters with what the accessors report. It adds no
// data of its own, and the image code under test runs unchanged.
class BiLevelProbe : public BytesProbe<CBiLevelImage> {
public:
    using CBiLevelImage::GetBytesPerLine;
    using CBiLevelImage::GetPackedBytesPerLine;
    using CBiLevelImage::m_pBackupPixels;
    using CBiLevelImage::m_pPixels;
    using CBiLevelImage::m_ppLines;
    using CBiLevelImage::PrivateGetByte;
    using CBiLevelImage::PrivateSetByte;
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;
    using CImage::m_nBitsPerPixel;
    using CImage::m_nBytesPerLine;
    using CImage::m_nComponentCount;
    using CImage::m_pBitmapInfo;
    using CImage::m_ppComponents;
    using CBiLevelImage::FreeMem;

    // Appends one component by building a pointer array one longer, moving the old pointers over
    // and putting the new CComp last. The runs pass through a vector because the elements of an
    // initializer_list are const, while data() of the vector gives a writable pointer. That vector
    // is gone when the call returns.
    void AddComponent(std::initializer_list<CComp::tagCompRun> runs) {
        std::vector<CComp::tagCompRun> copy(runs);
        auto** grown = new CComp*[static_cast<size_t>(m_nComponentCount) + 1];
        for (int i = 0; i < m_nComponentCount; ++i) grown[i] = m_ppComponents[i];
        grown[m_nComponentCount] = new CComp(copy.data(), static_cast<int>(copy.size()));
        // Frees the old pointer array but not the components, whose addresses now stand in the new
        // array.
        delete[] m_ppComponents;
        m_ppComponents = grown;
        ++m_nComponentCount;
    }
};

// Gives each pixel 0 or 1 from the lowest bit of a generator draw, row by row. The standard fixes
// the output of mt19937, so a seed gives the same picture on every platform. Padding bytes keep
// what Create put there.
void randomPixels(BiLevelProbe& image, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) image.SetRed(x, y, static_cast<BYTE>(random() & 1));
}

}  // namespace

TEST(BiLevelImage, ConstructionAndRegistration) {
    CBiLevelImage image;
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_BILEVEL);
    EXPECT_EQ(image.GetTitle(2), CString(L"BiLevel "));
    EXPECT_EQ(image.UpdateNormal(), nullptr);
    ExpectRegistered<CBiLevelImage>(image, "CBiLevelImage", IMAGE_TYPE_BILEVEL);
}

// Create looks at the largest of the three colour bytes and fills with 1 when it is above 0x80,
// otherwise with 0.
TEST(BiLevelImage, CreateFillsByTheBrightestColourByte) {
    struct Case {
        DWORD colour;
        BYTE fill;
    };
    // A single byte of 0x81 is enough for white in any of the three places, while 0x80 in all
    // three stays black. A rule based on the sum or the average would get both kinds of case
    // wrong.
    const Case cases[] = {{0x000081, 1}, {0x808080, 0}, {0x008100, 1}, {0x810000, 1}, {0xFFFFFF, 1}, {0, 0}};
    for (const Case& c : cases) {
        BiLevelProbe image;
        EXPECT_EQ(image.Create(5, 3, c.colour, L"page"), 1);
        EXPECT_EQ(image.m_nBitsPerPixel, 1);
        EXPECT_EQ(image.m_nBytesPerLine, 8);
        // Five pixels take a row of 8 bytes, so three rows make 24.
        EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, c.fill)) << std::hex << c.colour;  // padding too
        ExpectCreated(image, 15, L"page");
    }
}

TEST(BiLevelImage, RecreatingReleasesTheOldImageAndMayReuseItsName) {
    BiLevelProbe image;
    image.Create(4, 4, 0, L"first");
    image.AddImageMap(PREDEFINED_KORVALE);
    image.CreateBackup();
    image.AddComponent({{0, 0, 1}});
    // The name handed in comes from the image that is being replaced, so Create must have taken it
    // over before it lets go of the old name. The added map, the backup and the component all have
    // to be gone afterwards, which leaves one map.
    EXPECT_EQ(image.Create(9, 2, 0xFFFFFF, image.GetName()), 1);
    EXPECT_STREQ(image.GetName(), L"first");
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_bHasBackup, 0);
    // Nine pixels round up to 12 bytes, and two such rows make 24.
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, 1));
}

TEST(BiLevelImage, RowLengths) {
    BiLevelProbe image;
    image.Create(1, 1, 0, nullptr);
    struct Case {
        int width, bytes, packed;
    };
    // A normal row has one byte per pixel and a packed row one bit per pixel, both rounded up to a
    // multiple of 4 bytes. Width 33 needs 33 bytes, hence 36, and 33 bits, hence two groups of 32
    // bits or 8 bytes.
    for (const Case c : {Case{1, 4, 4}, Case{4, 4, 4}, Case{5, 8, 4}, Case{9, 12, 4}, Case{32, 32, 4}, Case{33, 36, 8}}) {
        EXPECT_EQ(image.GetBytesPerLine(c.width), c.bytes) << c.width;
        EXPECT_EQ(image.GetPackedBytesPerLine(c.width), c.packed) << c.width;
    }
}

TEST(BiLevelImage, BufferRowsLieBottomUp) {
    BiLevelProbe image;
    ExpectRowsBottomUp(image, 1, 1);
}

TEST(BiLevelImage, AccessorsAndTheirColourRules) {
    BiLevelProbe image;
    image.Create(3, 2, 0, nullptr);
    struct Case {
        DWORD colour;
        BYTE pixel;
    };
    // Only the blue byte decides, so pure red is black.
    for (const Case c : {Case{0x0000FF, 0}, Case{0x00FF00, 0}, Case{0x010000, 1}, Case{0xFF0000, 1}}) {
        image.SetRGBColor(1, 1, c.colour);
        EXPECT_EQ(image.PrivateGetByte(1, 1), c.pixel) << std::hex << c.colour;
    }
    // Any non-zero channel value is stored as 1, so the 200 is not kept.
    image.SetRed(0, 0, 200);
    EXPECT_EQ(image.GetRed(0, 0), 1);  // white reads 1, not 255
    EXPECT_EQ(image.GetGreen(0, 0), 1);
    EXPECT_EQ(image.GetBlue(0, 0), 1);
    EXPECT_EQ(image.GetRGBColor(0, 0), 0xFFFFFFu);
    image.SetGreen(0, 0, 0);
    EXPECT_EQ(image.GetRGBColor(0, 0), 0u);
    image.SetBlue(2, 0, 1);
    EXPECT_EQ(image.PrivateGetByte(2, 0), 1);
    // Writes the raw byte past the 0 or 1 rule of the setters, to show that the getters normalise
    // when they read.
    image.PrivateSetByte(2, 1, 7);  // any non-zero byte reads as white
    EXPECT_EQ(image.GetRed(2, 1), 1);
    EXPECT_EQ(image.GetRGBColor(2, 1), 0xFFFFFFu);

    // Writes outside the image are ignored.
    const std::vector<BYTE> before = image.Buffer();
    // One position just beyond each of the four sides of the 3 x 2 image. Column 3 would fall on
    // the padding byte of its row, which is why the whole buffer is compared and not just the
    // pixels.
    const std::pair<int, int> outside[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}};
    for (const auto& [x, y] : outside) {
        image.SetRed(x, y, 1);
        image.SetGreen(x, y, 1);
        image.SetBlue(x, y, 1);
        image.SetRGBColor(x, y, 0xFFFFFF);
    }
    EXPECT_EQ(image.Buffer(), before);
}

TEST(BiLevelImage, ChannelAccessorsGoThroughTheRedOnes) {
    // Turns the red accessors round. The green and blue ones can show inverted values only if they
    // call GetRed and SetRed virtually instead of touching the buffer themselves.
    class Inverted : public CBiLevelImage {
    public:
        BYTE GetRed(int x, int y) override { return CBiLevelImage::GetRed(x, y) ? 0 : 1; }
        void SetRed(int x, int y, BYTE value) override { CBiLevelImage::SetRed(x, y, value ? 0 : 1); }
    };
    Inverted image;
    image.Create(2, 1, 0, nullptr);
    EXPECT_EQ(image.GetGreen(0, 0), 1);
    EXPECT_EQ(image.GetBlue(0, 0), 1);
    image.SetGreen(1, 0, 0);
    // SetGreen with 0 went through the inverted SetRed and stored 1. GetRGBColor answers white, so
    // it reads the stored byte and not the overridden GetRed, which would have turned it back to
    // 0.
    EXPECT_EQ(image.GetRGBColor(1, 0), 0xFFFFFFu);
    image.SetBlue(1, 0, 1);
    EXPECT_EQ(image.GetRGBColor(1, 0), 0u);
}

// White needs a sum above 384: three times 128 is exactly 384 and gives black, one more gives
// white. The last two cases need a sum wider than int. INT_MAX + INT_MAX + 1 would wrap to -1 and
// turn black, and INT_MIN + INT_MIN + INT_MAX would wrap to INT_MAX and turn white.
TEST(BiLevelImage, ClearComparesTheSumWith384) {
    struct Case {
        int red, green, blue;
        BYTE pixel;
    };
    // Sums beyond the int range are taken as they are, not wrapped.
    for (const Case c : {Case{128, 128, 128, 0}, Case{129, 128, 128, 1}, Case{0, 0, 385, 1}, Case{255, 255, 255, 1},
                         Case{INT_MAX, INT_MAX, 1, 1}, Case{INT_MIN, INT_MIN, INT_MAX, 0}}) {
        BiLevelProbe image;
        // Starts from the opposite fill, so a Clear that did nothing would not pass.
        image.Create(5, 2, c.pixel ? 0 : 0xFFFFFF, nullptr);
        image.m_bDirty = 0;
        image.Clear(c.red, c.green, c.blue);
        EXPECT_EQ(image.Buffer(), std::vector<BYTE>(16, c.pixel)) << c.red;
        EXPECT_EQ(image.m_bDirty, 1);
    }
}

// The second argument of CreateDuplicate chooses between arrays of its own (0) and the source's
// arrays used by reference (1). A borrower must not free what it borrowed, neither when it is
// filled anew nor when it is destroyed.
TEST(BiLevelImage, DuplicateCopiesOrBorrows) {
    BiLevelProbe source;
    source.Create(7, 4, 0xFFFFFF, L"src");
    randomPixels(source, 1);
    source.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(6, 3, 5);

    BiLevelProbe copy;
    // The target starts with another size, a backup and a component, all of which the duplication
    // has to clear away.
    copy.Create(2, 2, 0, nullptr);
    copy.CreateBackup();
    copy.AddComponent({{0, 0, 0}});
    ASSERT_EQ(copy.CreateDuplicate(&source, 0), 1);
    EXPECT_EQ(copy.Buffer(), source.Buffer());  // padding bytes too
    EXPECT_NE(copy.m_pPixels, source.m_pPixels);
    EXPECT_EQ(copy.GetArraysByReference(), 0);
    EXPECT_EQ(copy.m_bHasBackup, 0);
    EXPECT_EQ(copy.m_nComponentCount, 0);
    // One map that came with Create and the one added above, the latter with its label at (6, 3).
    EXPECT_EQ(copy.GetImageMapCount(), 2);
    EXPECT_EQ(copy.GetImageMap(1)->GetMapByte(6, 3), 5);
    // Writing black, white to the first two pixels must change the copy alone. The check depends
    // on seed 1 not starting the source with just that pair, so look here if the seed changes.
    copy.SetRed(0, 0, 0);
    copy.SetRed(1, 0, 1);
    EXPECT_NE(copy.Buffer(), source.Buffer());

    {
        BiLevelProbe borrower;
        ASSERT_EQ(borrower.CreateDuplicate(&source, 1), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 1);
        EXPECT_EQ(borrower.m_pPixels, source.m_pPixels);
        EXPECT_EQ(borrower.m_ppLines, source.m_ppLines);
        EXPECT_EQ(PixelsOf(borrower), PixelsOf(source));
        // Giving the borrower arrays of its own leaves the lender's alone.
        borrower.Create(3, 3, 0, nullptr);
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        // Borrows once more, so that the end of the block destroys an image that holds foreign
        // arrays and not the ones just created.
        borrower.CreateDuplicate(&source, 1);
    }  // the borrower goes without freeing the lender's arrays
    // Reads through the lender's row table and its pixels after the borrower is gone. Both ways
    // must agree, since the pixels hold only 0 or 1.
    EXPECT_EQ(source.GetRed(0, 0), source.PrivateGetByte(0, 0));
}

TEST(BiLevelImage, DuplicateRefusesOtherClassesAndKeepsItself) {
    BiLevelProbe image;
    image.Create(3, 2, 0xFFFFFF, L"keep");
    image.SetRed(1, 1, 0);
    image.AddComponent({{1, 1, 1}});
    const std::vector<BYTE> before = image.Buffer();
    ColourSource grey(IMAGE_TYPE_GREYSCALE, 3, 2);
    CImage plain;
    // A greyscale-typed source, a bare CImage and a null pointer are all refused with 0. The
    // refusal has to come before anything is released, because pixels and name must still be there
    // after each attempt. The casts give the list one common element type.
    for (CImage* other : {static_cast<CImage*>(&grey), &plain, static_cast<CImage*>(nullptr)}) {
        EXPECT_EQ(image.CreateDuplicate(other, 0), 0);
        EXPECT_EQ(image.Buffer(), before);
        EXPECT_STREQ(image.GetName(), L"keep");
    }
    ExpectDuplicatingItselfKeepsIt(image, before, 1, L"keep");
}

TEST(BiLevelImage, ConvertsGreyScaleAbove128ToWhiteRowForRow) {
    // The grey source has an extra map, which the converted image is expected to carry as well.
    PixelSource<CGreyScaleImage> grey(5, 4);
    grey.AddImageMap(PREDEFINED_KORVALE);
    std::mt19937 random(7);
    std::vector<BYTE> expected;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // The values straddle the cut at 128 closely, so a wrong comparison or an offset of
            // one shows up in several pixels.
            const BYTE g = static_cast<BYTE>(126 + random() % 5);  // 126 .. 130 around the cut
            grey.Set(x, y, g, g, g);
            expected.push_back(g > 128 ? 1 : 0);
        }
    // Pins one pixel to each side of the cut, whatever the generator drew: 128 stays black and 129
    // becomes white. The expected list runs from the top row down, so these are entries 0 and 1.
    grey.Set(0, 0, 128, 128, 128);
    expected[0] = 0;
    grey.Set(1, 0, 129, 129, 129);
    expected[1] = 1;

    BiLevelProbe image;
    ASSERT_EQ(image.CreateFromImage(&grey, 0xFF), 1);
    EXPECT_EQ(PixelsOf(image), expected);
    EXPECT_EQ(image.m_nBitsPerPixel, 1);
    EXPECT_EQ(image.m_nBytesPerLine, 8);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_STREQ(image.GetName(), L"source");
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_BILEVEL);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(BiLevelImage, ConvertsTrueColourByRoundedLuminance) {
    struct Case {
        BYTE red, green, blue, pixel;
    };
    // The values noted here follow weights of 0.3, 0.59 and 0.11. On paper the third and fourth
    // colours both give exactly 128: 17.4 + 99.71 + 10.89 and 68.1 + 56.05 + 3.85. Only the order
    // and precision of the floating-point steps decide whether they end above the cut, so
    // regrouping the sum in the conversion can break them.
    const Case cases[] = {
        {128, 128, 128, 0},  // exactly 128.0 is not above it
        {129, 129, 129, 1},
        {58, 169, 99, 0},    // 128.000001 unrounded, 128 with single-precision steps
        {227, 95, 35, 0},    // red first would give 128.000015
        {255, 0, 0, 0},      // 76.5
        {0, 255, 0, 1},      // 150.45
        {255, 255, 255, 1},
    };
    const int n = static_cast<int>(std::size(cases));
    PixelSource<CHiColorImage> colour(n, 2);
    for (int x = 0; x < n; ++x) {
        colour.Set(x, 0, cases[x].red, cases[x].green, cases[x].blue);
        // The second row holds the same colours mirrored, so a conversion that swapped rows or
        // reversed columns would fail.
        colour.Set(n - 1 - x, 1, cases[x].red, cases[x].green, cases[x].blue);
    }
    BiLevelProbe image;
    ASSERT_EQ(image.CreateFromImage(&colour, 0), 1);
    for (int x = 0; x < n; ++x) {
        EXPECT_EQ(image.GetRed(x, 0), cases[x].pixel) << x;
        EXPECT_EQ(image.GetRed(n - 1 - x, 1), cases[x].pixel) << x;
    }
}

TEST(BiLevelImage, ConversionCopiesBiLevelAndLeavesOtherSourcesBlack) {
    BiLevelProbe bilevel;
    bilevel.Create(6, 3, 0, L"bw");
    randomPixels(bilevel, 3);
    BiLevelProbe copy;
    // The target differs in size and fill and has a backup, so each of them must be replaced or
    // dropped by the conversion.
    copy.Create(2, 9, 0xFFFFFF, nullptr);
    copy.CreateBackup();
    ASSERT_EQ(copy.CreateFromImage(&bilevel, 0), 1);
    EXPECT_EQ(copy.Buffer(), bilevel.Buffer());
    EXPECT_EQ(copy.m_bHasBackup, 0);

    // A palette image, and plain images with pixel-class flags, all white.
    CBiLevelImage white;
    white.Create(4, 2, 0xFFFFFF, nullptr);
    CLoColorImage palette;
    palette.CreateFromImage(&white, 0);
    // This source has the greyscale and true-colour flags without being of either class. It comes
    // out black although its pixels are white, so the flags alone do not start a pixel conversion.
    ColourSource flagged(IMAGE_TYPE_GREYSCALE | IMAGE_TYPE_HICOLOR, 4, 2);
    ColourSource plain(0, 4, 2);
    for (ColourSource* source : {&flagged, &plain})
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) source->Set(x, y, 255, 255, 255);
    for (CImage* source : {static_cast<CImage*>(&palette), static_cast<CImage*>(&flagged),
                           static_cast<CImage*>(&plain)}) {
        BiLevelProbe image;
        // The call still reports success: the image gets the size of the source, but its pixels
        // remain at 0.
        EXPECT_EQ(image.CreateFromImage(source, 0), 1);
        EXPECT_EQ(PixelsOf(image), std::vector<BYTE>(8, 0));
        EXPECT_EQ(image.GetImageMapCount(), 1);
    }

    // Converting an image into itself changes nothing.
    const std::vector<BYTE> before = bilevel.Buffer();
    // Source and target share one set of arrays here, so the case has to be caught before the old
    // arrays are released.
    EXPECT_EQ(bilevel.CreateFromImage(&bilevel, 0), 1);
    EXPECT_EQ(bilevel.Buffer(), before);
    EXPECT_STREQ(bilevel.GetName(), L"bw");
}

TEST(BiLevelImage, OnlyTheTrueColourConversionKeepsTheQueueMoving) {
    HWND window = CreateMessageWindow(CountingProcedure);
    // Reset after the window exists, so that messages sent while it was being created do not
    // count.
    g_dispatched = 0;
    PostMessageW(window, WM_USER, 0, 0);
    PixelSource<CGreyScaleImage> grey(2, 2);
    BiLevelProbe image;
    // The grey conversion has to run first, while the posted message is still waiting. After the
    // true-colour one the queue would be empty, and a count of 0 would prove nothing.
    image.CreateFromImage(&grey, 0);
    EXPECT_EQ(g_dispatched, 0);
    PixelSource<CHiColorImage> colour(2, 2);
    image.CreateFromImage(&colour, 0);
    // The true-colour conversion dispatched the message that the grey one had left in the queue.
    EXPECT_EQ(g_dispatched, 1);
    DestroyWindow(window);
}

TEST(BiLevelImage, BackupRestoresEveryByte) {
    BiLevelProbe image;
    image.Create(5, 3, 0, nullptr);
    randomPixels(image, 11);
    // The bottom row comes first in the buffer and its pixels fill bytes 0 to 4, so byte 5 is its
    // first padding byte.
    image.m_pPixels[5] = 1;  // padding of the bottom row
    const std::vector<BYTE> saved = image.Buffer();
    EXPECT_EQ(image.DiscardBackup(), 0);
    EXPECT_EQ(image.CreateBackup(), 1);
    // A second backup is refused and the first one stays, as the comparison below shows.
    EXPECT_EQ(image.CreateBackup(), 0);
    EXPECT_EQ(std::memcmp(image.m_pBackupPixels, saved.data(), saved.size()), 0);
    image.GetNegative();
    // Together with the negative this changes pixels and padding, so a restore that copied only
    // the pixels would be noticed.
    image.m_pPixels[5] = 0;
    BYTE** rows = image.m_ppLines;
    image.m_bDirty = 0;
    image.RestoreBackup();
    EXPECT_EQ(image.Buffer(), saved);
    // Restoring keeps the row table at its address, so row pointers taken earlier remain usable.
    EXPECT_EQ(image.m_ppLines, rows);
    EXPECT_EQ(image.m_bHasBackup, 0);
    // Restoring leaves the dirty flag as it was and does not set it.
    EXPECT_EQ(image.m_bDirty, 0);
    image.RestoreBackup();  // without a backup: nothing
    EXPECT_EQ(image.Buffer(), saved);
    // The restore used up the backup, so a new one may be made.
    EXPECT_EQ(image.CreateBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 1);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.DiscardBackup(), 0);
}

TEST(BiLevelImage, DisplayHeaderAndBits) {
    BiLevelProbe image;
    image.Create(5, 3, 0, nullptr);
    const BITMAPINFO* info = image.m_pBitmapInfo;
    ASSERT_NE(info, nullptr);
    // Although the image counts as 1 bit per pixel, each pixel takes a byte, and the values 0 and
    // 1 pick the two colours checked below.
    ExpectDisplayHeader(info->bmiHeader, 5, 3, 8, 2);
    const RGBQUAD& black = info->bmiColors[0];
    const RGBQUAD& white = info->bmiColors[1];
    // The OR is 0 only if all four bytes are 0, and the AND in the next line is 255 only if all
    // three are 255.
    EXPECT_EQ(black.rgbRed | black.rgbGreen | black.rgbBlue | black.rgbReserved, 0);
    EXPECT_EQ(white.rgbRed & white.rgbGreen & white.rgbBlue, 255);
    EXPECT_EQ(white.rgbReserved, 0);

    // UpdateNormal hands out the image's own buffer, which must not be deleted. UpdateDimmed
    // returns a new array that the caller has to free with delete[].
    EXPECT_EQ(image.UpdateNormal(), image.m_pPixels);
    randomPixels(image, 5);
    BYTE* dimmed = image.UpdateDimmed();
    EXPECT_NE(dimmed, image.m_pPixels);
    EXPECT_EQ(std::vector<BYTE>(dimmed, dimmed + 24), image.Buffer());
    delete[] dimmed;
}

TEST(BiLevelImage, NegativeInvertsThePixelsOnly) {
    BiLevelProbe image;
    image.Create(5, 2, 0xFFFFFF, nullptr);
    image.SetRed(4, 1, 0);
    // Any non-zero byte counts as white, so the 9 has to become 0 and not some other complement.
    image.PrivateSetByte(3, 0, 9);
    image.m_bDirty = 0;
    image.GetNegative();
    std::vector<BYTE> expected(16, 1);  // padding keeps the fill
    // Bytes 0 to 4 are the pixels of row 1 and bytes 8 to 12 those of row 0, as the rows lie
    // bottom-up. The pixel set to black at (4, 1) is therefore byte 4, and it turns white.
    for (int x = 0; x < 5; ++x) expected[x] = expected[8 + x] = 0;
    expected[4] = 1;
    EXPECT_EQ(image.Buffer(), expected);
    EXPECT_EQ(image.m_bDirty, 0);
}

namespace {
// Straight from the rule: count a pixel's byte when the flag says so or its
// "Standard" label differs from "Background"; an entry is what is left of
// its length.
void referenceProjection(BiLevelProbe& image, int x0, int y0, int w, int h, std::vector<long>& rows,
                         std::vector<long>& columns, BYTE flags) {
    // The label number is looked up by name, so the reference does not depend on how the map
    // numbers its labels.
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    const BYTE background = map->GetPTByteLabel(L"Background");
    rows.assign(static_cast<size_t>(h), 0);
    columns.assign(static_cast<size_t>(w), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if ((flags & 0x10) || map->GetMapByte(x0 + c, y0 + r) != background) {
                rows[r] += image.PrivateGetByte(x0 + c, y0 + r);
                columns[c] += image.PrivateGetByte(x0 + c, y0 + r);
            }
    // The sums so far hold the counted white pixels. Subtracting them from the length leaves the
    // black ones together with those not counted: a row of 5 with 2 counted whites gives 3.
    for (auto& v : rows) v = w - v;
    for (auto& v : columns) v = h - v;
}
}  // namespace

TEST(BiLevelImage, ProjectionOfABlackRectangle) {
    BiLevelProbe image;
    image.Create(6, 7, 0, nullptr);
    // The 99s are there to be overwritten, so an entry that was skipped or merely added to would
    // stand out.
    std::vector<long> rows(5, 99), columns(3, 99);
    image.GetProjection(1, 2, 3, 5, rows.data(), columns.data(), 0x10);
    EXPECT_EQ(rows, std::vector<long>(5, 3));
    EXPECT_EQ(columns, std::vector<long>(3, 5));
}

TEST(BiLevelImage, ProjectionCountsPositionsOutsideTheImageAsNotCounted) {
    // A 3 x 2 black image; the rectangle starts one column left of it and
    // reaches one row below it.
    BiLevelProbe image;
    image.Create(3, 2, 0, nullptr);
    image.SetRed(2, 1, 1);
    std::vector<long> rows(3, 99), columns(5, 99);
    image.GetProjection(-1, 0, 5, 3, rows.data(), columns.data(), 0x10);
    // The rectangle covers x from -1 to 3 and y from 0 to 2. The one white pixel at (2, 1) is its
    // column 3 and row 1, so those two entries lose 1 and all others keep their full length.
    EXPECT_EQ(rows, (std::vector<long>{5, 4, 5}));
    EXPECT_EQ(columns, (std::vector<long>{3, 3, 3, 2, 3}));
    // Rectangles at the ends of the int range lie wholly outside.
    std::vector<long> farRows(4, 99), farColumns(4, 99);
    // INT_MAX - 1 plus an offset of up to 3 does not fit an int, so positions must be worked out
    // in a wider type or clipped first. Each entry stays at its full length of 4.
    image.GetProjection(INT_MAX - 1, INT_MIN, 4, 4, farRows.data(), farColumns.data(), 0x10);
    EXPECT_EQ(farRows, std::vector<long>(4, 4));
    EXPECT_EQ(farColumns, std::vector<long>(4, 4));
}

TEST(BiLevelImage, ProjectionMatchesTheReferenceOnRandomImagesAndLabels) {
    std::mt19937 random(2024);
    for (int trial = 0; trial < 40; ++trial) {
        BiLevelProbe image;
        // Sizes from 1 to 12 cover rows with and without padding.
        const int width = 1 + static_cast<int>(random() % 12), height = 1 + static_cast<int>(random() % 12);
        image.Create(width, height, 0, nullptr);
        randomPixels(image, static_cast<unsigned>(trial));
        const ProjectionArea area = RandomLabelsAndArea(image, random);
        const BYTE flags = (trial % 3 == 0) ? 0x10 : 0;
        std::vector<long> wantRows, wantColumns;
        referenceProjection(image, area.x, area.y, area.width, area.height, wantRows, wantColumns, flags);
        // The flag repeats every 3 trials and this choice every 4, so 12 trials meet each
        // combination and 40 trials meet each at least three times.
        const int which = trial % 4;  // both, rows only, columns only, both
        ExpectProjection(image, area, flags, which == 3 ? 0 : which, wantRows, wantColumns, trial);
    }
}

TEST(BiLevelImage, ProjectionWithoutAStandardMapCountsEveryPixel) {
    BiLevelProbe image;
    image.Create(4, 2, 0xFFFFFF, nullptr);
    image.SetRed(0, 0, 0);
    // With flags 0 the labels would decide, but without the map there is nothing to look up, and
    // every pixel counts. Row 0 has three whites out of 4 and leaves 1; row 1 has four and leaves
    // 0.
    image.DropMaps();
    std::vector<long> rows(2), columns(4);
    image.GetProjection(0, 0, 4, 2, rows.data(), columns.data(), 0);
    EXPECT_EQ(rows, (std::vector<long>{1, 0}));
    EXPECT_EQ(columns, (std::vector<long>{1, 0, 0, 0}));
}

TEST(BiLevelImage, DrawComponentsPaintsRunsOnWhite) {
    BiLevelProbe image;
    image.Create(6, 3, 0, nullptr);
    image.m_bDirty = 0;
    // Without components the call still paints the whole buffer white, padding included.
    image.DrawComponents(0);
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, 1));

    // A run is a row followed by its first and last column, both included.
    image.AddComponent({{0, 1, 3}, {2, 5, 5}});
    // Only the first and last of these runs touch the image. The last one is cut from columns 4 to
    // 99 down to 4 and 5.
    image.AddComponent({{1, 0, 0}, {-1, 0, 5}, {3, 0, 5}, {1, -4, -1}, {2, 4, 99}});  // clipped to the image
    // The colour follows the rule of Create: 0x80 as the largest byte draws black, 0x81 draws
    // white. Each call starts again from white, so the black runs are gone after the second one.
    image.DrawComponents(0x000080);
    std::vector<BYTE> expected(24, 1);
    auto black = [&](int x, int y) { expected[static_cast<size_t>(2 - y) * 8 + x] = 0; };
    for (int x = 1; x <= 3; ++x) black(x, 0);
    black(0, 1);
    black(4, 2);
    black(5, 2);
    EXPECT_EQ(image.Buffer(), expected);
    image.DrawComponents(0x810000);
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, 1));
    EXPECT_EQ(image.m_bDirty, 0);
}

TEST(BiLevelImage, OverlayColorBlendsHalfAndHalf) {
    BiLevelProbe image;
    image.Create(2, 2, 0, nullptr);
    std::vector<BYTE> bits(16, 0);
    // Pixel (1, 1) of a 2-pixel-wide 32-bit array: byte 12, blue, green, red.
    bits[12] = 0;
    bits[13] = 50;
    bits[14] = 100;
    bits[15] = 77;
    // Each channel becomes the mean, cut to a whole number: (100 + 200) / 2 is 150 and (0 + 255) /
    // 2 is 127. The offset is (1 * 2 + 1) * 4 = 12, so this array is addressed from the top row
    // down, unlike the image's own buffer. The fourth byte stays as it was.
    image.OverlayColor(1, 1, 200, 250, 255, bits.data(), 2);
    EXPECT_EQ(bits[14], 150);
    EXPECT_EQ(bits[13], 150);
    EXPECT_EQ(bits[12], 127);
    EXPECT_EQ(bits[15], 77);
    EXPECT_EQ(std::vector<BYTE>(bits.begin(), bits.begin() + 12), std::vector<BYTE>(12, 0));
}

TEST(BiLevelImage, AdvancedThresholdOnlyTraces) {
    BiLevelProbe image;
    image.Create(3, 1, 0xFFFFFF, nullptr);
    std::vector<std::string> lines;
    TraceSink previous = SetTraceSink([&](const char*, int, const char* text) { lines.emplace_back(text); });
    int parameters[] = {1, -2, 30};
    image.ApplyAdvancedTreshold(parameters);
    // Put back before the first assertion that can leave the test, because the sink refers to the
    // local list.
    SetTraceSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " Combine: 1, Monochrome : -2,30\n");
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(4, 1));
}

TEST(BiLevelImage, FreeMemEmptiesAndMayRunTwice) {
    BiLevelProbe image;
    image.Create(3, 3, 0, L"x");
    image.CreateBackup();
    image.FreeMem();
    ExpectEmptied(image);
    // The second call must find cleared pointers and counts, or it would free the same memory
    // again.
    image.FreeMem();
    ExpectEmptied(image);
}
