// CGreyScaleImage: creation and fill, the bottom-up buffer, accessors,
// duplication, conversions from the other pixel classes, backups, the
// display header and projections.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "internal/luminance_rows.h"
#include "internal/pixel_buffer.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {

// Public using-declarations lift the image's protected members, so the tests can compare buffer
// pointers, row tables and header fields directly instead of inferring them from pixel reads.
class GreyProbe : public BytesProbe<CGreyScaleImage> {
public:
    using CGreyScaleImage::FreeMem;
    using CGreyScaleImage::m_pBackupPixels;
    using CGreyScaleImage::m_pPixels;
    using CGreyScaleImage::m_ppLines;
    using CGreyScaleImage::PrivateGetByte;
    using CGreyScaleImage::PrivateSetByte;
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;
    using CImage::m_nBitsPerPixel;
    using CImage::m_nBytesPerLine;
    using CImage::m_pBitmapInfo;

};

// Writes through SetRed in row order from a seeded generator, so the same size and seed give the
// same pixels each time. It reaches only real pixels: the padding bytes at the row ends stay as
// they were, which is why some tests set one by hand afterwards.
void randomPixels(CImage& image, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) image.SetRed(x, y, static_cast<BYTE>(random()));
}

}  // namespace

TEST(GreyScaleImage, ConstructionAndRegistration) {
    CGreyScaleImage image;
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_GREYSCALE);
    // Before the first Create there is no pixel buffer, and the display bits are null rather than
    // an empty block.
    EXPECT_EQ(image.UpdateNormal(), nullptr);
    image.Create(2, 2, 0, L"page");
    EXPECT_EQ(image.GetTitle(3), CString(L"page Unknown "));
    ExpectRegistered<CGreyScaleImage>(image, "CGreyScaleImage", IMAGE_TYPE_GREYSCALE);
}

TEST(GreyScaleImage, CreateFillsEveryByteWithTheGreenByte) {
    struct Case {
        DWORD colour;
        BYTE fill;
    };
    // The fill is bits 8 to 15 of the colour: 0x123456 gives 0x34, and 0xFF00FF gives 0 although
    // its other two channels are full.
    for (const Case c : {Case{0x00FF00, 255}, Case{0xFF00FF, 0}, Case{0x123456, 0x34}}) {
        GreyProbe image;
        EXPECT_EQ(image.Create(5, 3, c.colour, L"page"), 1);
        EXPECT_EQ(image.m_nBitsPerPixel, 8);
        // Rows are rounded up to a multiple of four bytes, so five pixels take eight, and three
        // rows make the 24 bytes compared below.
        EXPECT_EQ(image.m_nBytesPerLine, 8);
        EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, c.fill)) << std::hex << c.colour;  // padding too
        ExpectCreated(image, 15, L"page");
    }
}

TEST(GreyScaleImage, RecreatingReleasesTheOldImageAndMayReuseItsName) {
    GreyProbe image;
    image.Create(4, 4, 0, L"first");
    image.AddImageMap(PREDEFINED_KORVALE);
    image.CreateBackup();
    // The name argument belongs to the very image that is being rebuilt, so Create must not lose
    // the text while it releases the old contents.
    EXPECT_EQ(image.Create(9, 2, 0xFFFFFF, image.GetName()), 1);
    EXPECT_STREQ(image.GetName(), L"first");
    // The map added above went with the old image; the one left is what Create itself provides.
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_bHasBackup, 0);
    // Nine pixels round up to a stride of 12, and two rows of that make 24 bytes.
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, 255));
}

TEST(GreyScaleImage, BufferRowsLieBottomUp) {
    GreyProbe image;
    ExpectRowsBottomUp(image, 10, 20);
}

TEST(GreyScaleImage, AccessorsShareOneGreyByte) {
    GreyProbe image;
    image.Create(3, 2, 0, nullptr);
    // The image keeps one byte per pixel, so a full colour is reduced to its green byte, 0x34, and
    // reads back with that byte in all three channels.
    image.SetRGBColor(1, 1, 0x123456);
    EXPECT_EQ(image.PrivateGetByte(1, 1), 0x34);
    EXPECT_EQ(image.GetRGBColor(1, 1), 0x343434u);
    image.SetGreen(0, 0, 200);
    EXPECT_EQ(image.GetRed(0, 0), 200);
    EXPECT_EQ(image.GetGreen(0, 0), 200);
    EXPECT_EQ(image.GetBlue(0, 0), 200);
    image.SetRed(2, 0, 7);
    image.SetBlue(2, 1, 9);
    EXPECT_EQ(image.GetRGBColor(2, 0), 0x070707u);
    EXPECT_EQ(image.GetGreen(2, 1), 9);

    // Outside the image writes are ignored and reads answer 0.
    image.Create(3, 2, 0xFFFFFF, nullptr);
    // The white fill differs from both values written below, 1 and black, so a stray write
    // anywhere in the buffer, padding included, would show in the final comparison.
    const std::vector<BYTE> before = image.Buffer();
    // One position just past each edge: left, right, top and bottom.
    const std::pair<int, int> outside[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}};
    for (const auto& [x, y] : outside) {
        image.SetRed(x, y, 1);
        image.SetGreen(x, y, 1);
        image.SetBlue(x, y, 1);
        image.SetRGBColor(x, y, 0);
        // The channels are joined with a bitwise or, so the result is 0 only when all three reads
        // are 0.
        EXPECT_EQ(image.GetRed(x, y) | image.GetGreen(x, y) | image.GetBlue(x, y), 0);
        EXPECT_EQ(image.GetRGBColor(x, y), 0u);
    }
    EXPECT_EQ(image.Buffer(), before);
}

TEST(GreyScaleImage, DuplicateCopiesOrBorrows) {
    GreyProbe source;
    source.Create(7, 4, 0, L"src");
    randomPixels(source, 1);
    // Seven pixels in a stride of eight leave one padding byte per row. The bottom row comes first
    // in the buffer, so its padding is at index 7.
    source.m_pPixels[7] = 99;  // padding of the bottom row
    source.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(6, 3, 5);

    GreyProbe copy;
    // The target starts with another size and a backup, so the duplication has to replace existing
    // arrays and drop the backup, not just fill an empty object.
    copy.Create(2, 2, 0, nullptr);
    copy.CreateBackup();
    ASSERT_EQ(copy.CreateDuplicate(&source, 0), 1);
    EXPECT_EQ(copy.Buffer(), source.Buffer());  // padding bytes too
    EXPECT_NE(copy.m_pPixels, source.m_pPixels);
    EXPECT_EQ(copy.GetArraysByReference(), 0);
    EXPECT_EQ(copy.m_bHasBackup, 0);
    EXPECT_EQ(copy.m_nBitsPerPixel, 8);
    // One map comes from Create and one was added to the source; the label set in the last corner,
    // (6, 3), shows that the map's contents came along and not only its entry.
    EXPECT_EQ(copy.GetImageMapCount(), 2);
    EXPECT_EQ(copy.GetImageMap(1)->GetMapByte(6, 3), 5);
    EXPECT_STREQ(copy.GetName(), L"src");

    {
        GreyProbe borrower;
        ASSERT_EQ(borrower.CreateDuplicate(&source, 1), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 1);
        EXPECT_EQ(borrower.m_pPixels, source.m_pPixels);
        // The row table is shared as well as the pixels. Both belong to the lender, which has to
        // outlive the borrower while they are shared.
        EXPECT_EQ(borrower.m_ppLines, source.m_ppLines);
        borrower.SetRed(0, 0, 3);  // the same pixels
        EXPECT_EQ(source.GetRed(0, 0), 3);
        // Giving the borrower arrays of its own leaves the lender's alone.
        borrower.Create(3, 3, 0, nullptr);
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        // Borrows once more so that the destructor runs on an image that holds a reference, not on
        // the arrays of its own that Create just gave it.
        borrower.CreateDuplicate(&source, 1);
    }  // the borrower goes without freeing the lender's arrays
    EXPECT_EQ(source.GetRed(0, 0), 3);
}

TEST(GreyScaleImage, DuplicateRefusesOtherClassesAndKeepsItself) {
    GreyProbe image;
    image.Create(3, 2, 0x808080, L"keep");
    image.SetRed(1, 1, 0);
    const std::vector<BYTE> before = image.Buffer();
    CBiLevelImage bilevel;
    bilevel.Create(3, 2, 0, nullptr);
    // It reports the grey-scale type but is a different class, so a check of the type value alone
    // would accept it and then use members it does not have.
    ColourSource colour(IMAGE_TYPE_GREYSCALE, 3, 2);  // the flag alone does not make the class
    for (CImage* other : {static_cast<CImage*>(&bilevel), static_cast<CImage*>(&colour)}) {
        EXPECT_EQ(image.CreateDuplicate(other, 0), 0);
        // A refusal must come before anything is released: the old pixels and name are still there
        // after the call returned 0.
        EXPECT_EQ(image.Buffer(), before);
        EXPECT_STREQ(image.GetName(), L"keep");
    }
    ExpectDuplicatingItselfKeepsIt(image, before, 0, L"keep");
}

TEST(GreyScaleImage, ConvertsBiLevelWhiteTo255RowForRow) {
    CBiLevelImage bilevel;
    bilevel.Create(5, 4, 0, L"bw");
    bilevel.AddImageMap(PREDEFINED_KORVALE);
    randomPixels(bilevel, 3);  // any non-zero value sets white
    GreyProbe image;
    // A different size, a grey fill and a backup on the target show that the conversion rebuilds
    // the geometry and leaves nothing of the old image behind.
    image.Create(2, 9, 0x777777, nullptr);
    image.CreateBackup();
    ASSERT_EQ(image.CreateFromImage(&bilevel, 0x01), 1);
    std::vector<BYTE> expected;
    // The bi-level image answers 0 or 1 per pixel, and the conversion stretches that to the ends
    // of the grey range, 0 and 255.
    for (BYTE pixel : PixelsOf(bilevel)) expected.push_back(pixel ? 255 : 0);
    EXPECT_EQ(PixelsOf(image), expected);
    EXPECT_EQ(image.m_nBitsPerPixel, 8);
    EXPECT_EQ(image.m_nBytesPerLine, 8);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_STREQ(image.GetName(), L"bw");
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_GREYSCALE);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(GreyScaleImage, ConvertsGreyScaleByteForByte) {
    GreyProbe source;
    source.Create(6, 3, 0, L"grey");
    randomPixels(source, 5);
    // Six pixels in a stride of eight leave indices 6 and 7 of the bottom row as padding. Marking
    // one shows that whole rows are copied, not just the visible pixels.
    source.m_pPixels[6] = 42;  // padding
    GreyProbe image;
    ASSERT_EQ(image.CreateFromImage(&source, 0), 1);
    EXPECT_EQ(image.Buffer(), source.Buffer());
    EXPECT_NE(image.m_pPixels, source.m_pPixels);

    // Converting an image into itself changes nothing.
    const std::vector<BYTE> before = source.Buffer();
    // Source and target are the same object, so releasing the target's arrays first would destroy
    // the pixels still to be read.
    EXPECT_EQ(source.CreateFromImage(&source, 0), 1);
    EXPECT_EQ(source.Buffer(), before);
    EXPECT_STREQ(source.GetName(), L"grey");
}

TEST(GreyScaleImage, ConvertsTrueColourByChannelOrLuminance) {
    struct Case {
        DWORD colour;
        BYTE channels, grey;
    };
    // Colours are laid out with red in the lowest byte, so 0x302010 is blue 0x30, green 0x20, red
    // 0x10. Bits 0x01, 0x02 and 0x04 pick red, green and blue in that order of precedence. With
    // none of them set the luminance is used: 0.3 x 16 + 0.59 x 32 + 0.11 x 48 = 28.96, cut to 28.
    const Case cases[] = {
        {0x0000FF, 0x00, 76},   // 0.3 x 255 = 76.5, truncated
        {0x0000FF, 0x01, 255},  // red
        {0x0000FF, 0x06, 0},    // green wins over blue
        {0x302010, 0x04, 0x30},
        {0x302010, 0x07, 0x10},  // red wins over both
        {0x302010, 0x02, 0x20},
        {0x302010, 0xF8, 28},    // other bits: luminance 28.96
        {0x070707, 0x00, 6},
        {0x808080, 0x00, 128},
        {0xFFFFFF, 0x00, 255},
    };
    for (const Case& c : cases) {
        PixelSource<CHiColorImage> colour(3, 2);
        // The tested pixel is the last one of the image and white sits in the first, so a flipped
        // row order or swapped coordinates would put the wrong value at (2, 1).
        colour.Set(2, 1, c.colour);
        colour.Set(0, 0, 0xFFFFFF);
        GreyProbe image;
        ASSERT_EQ(image.CreateFromImage(&colour, c.channels), 1);
        EXPECT_EQ(image.GetRed(2, 1), c.grey) << std::hex << c.colour << " " << int(c.channels);
        EXPECT_EQ(image.GetRed(0, 0), 255);
        EXPECT_EQ(image.GetRed(1, 0), 0);
        EXPECT_STREQ(image.GetName(), L"source");
    }
}

TEST(GreyScaleImage, LuminanceRowsMatchTheFormulaForEveryColour) {
    // Every blue and green beside one red in a row, for every red; the rows
    // the processor's fused form makes, and whatever form Row chooses.
    std::vector<BYTE> pixels(4 * 65536);
    std::vector<BYTE> grey(65536), bilevel(65536), fused(65536);
    // Each pass holds one red with all 65536 pairs of blue and green, so the 256 passes together
    // cover all 16777216 colours.
    for (int red = 0; red < 256; ++red) {
        // Pixels are four bytes: blue, green, red and an unused one. The unused byte gets varying
        // values so that a row form that let it leak into the sum would give wrong results.
        for (int i = 0; i < 65536; ++i) {
            pixels[4 * i] = static_cast<BYTE>(i & 0xFF);
            pixels[4 * i + 1] = static_cast<BYTE>(i >> 8);
            pixels[4 * i + 2] = static_cast<BYTE>(red);
            pixels[4 * i + 3] = static_cast<BYTE>(i * 7);
        }
        luminance_rows::Row<luminance_rows::Output::kGrey>(pixels.data(), grey.data(), 65536);
        luminance_rows::Row<luminance_rows::Output::kBiLevel>(pixels.data(), bilevel.data(), 65536);
        // Mismatches are counted and asserted once per red, because an expectation for each of the
        // millions of pixels would be far too slow.
        int wrong = 0;
        for (int i = 0; i < 65536; ++i) {
            const float l = pixel_buffer::Luminance(static_cast<BYTE>(red), pixels[4 * i + 1], pixels[4 * i]);
            // Grey is the luminance cut to an integer, not rounded, and bi-level is white only
            // strictly above 128. A vector form that rounds, or that compares with >=, would fail
            // here.
            wrong += grey[i] != static_cast<BYTE>(static_cast<int>(l));
            wrong += bilevel[i] != (l > 128.0f ? 1 : 0);
        }
#ifdef LUMINANCE_ROWS_AVX2
        // The fused form needs instructions that not every processor has, so it is called only
        // when the run-time check allows it. It has to agree byte for byte with the rows already
        // compared to the formula, or the result would depend on the machine.
        if (luminance_rows::HasFusedRows()) {
            luminance_rows::RowFused<luminance_rows::Output::kGrey>(pixels.data(), fused.data(), 65536);
            wrong += fused != grey;
        }
#endif
        ASSERT_EQ(wrong, 0) << "red " << red;
    }
}

TEST(GreyScaleImage, ConvertsATrueColourImageByItsRows) {
    // Widths that leave a few pixels after the last group of eight, and
    // rows long enough to be converted in pieces, with a short last piece.
    std::mt19937 random(17);
    // 1 and 7 never fill a group of eight, 8 fills exactly one, and 13 and 37 leave five pixels
    // over. 263 is 256 + 7 and 517 is 512 + 5, so the long rows also end in an incomplete group.
    for (int width : {1, 7, 8, 13, 37, 263, 517}) {
        CHiColorImage colour;
        colour.Create(width, 5, 0, L"colour");
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x) colour.SetRGBColor(x, y, random() & 0xFFFFFF);
        GreyProbe grey;
        CBiLevelImage bilevel;
        // Both conversions take the same source with no channel selected, so each goes by
        // luminance and can be checked against one reference value per pixel.
        ASSERT_EQ(grey.CreateFromImage(&colour, 0), 1);
        ASSERT_EQ(bilevel.CreateFromImage(&colour, 0), 1);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < width; ++x) {
                const float l = pixel_buffer::Luminance(colour.GetRed(x, y), colour.GetGreen(x, y), colour.GetBlue(x, y));
                EXPECT_EQ(grey.GetRed(x, y), static_cast<int>(l)) << width << " " << x << "," << y;
                EXPECT_EQ(bilevel.GetRed(x, y), l > 128.0f ? 1 : 0) << width << " " << x << "," << y;
            }
        }
    }
}

TEST(GreyScaleImage, SinglePrecisionStepsLowerThirtyOneNeutralGreys) {
    // The three weights add up to 1, so a neutral grey should keep its value, but for these the
    // single-precision sum lands just below the integer and truncation takes off one: 7 becomes 6.
    // The exact set pins the order and precision of the arithmetic; a change to double precision
    // or to rounding would alter it.
    const std::set<int> lowered = {7,   14,  23,  28,  46,  51,  56,  61,  92,  97,  102, 107, 112, 117, 122, 127,
                                   184, 189, 194, 199, 204, 209, 214, 219, 224, 229, 234, 239, 244, 249, 254};
    PixelSource<CHiColorImage> colour(16, 16);
    // Lays the 256 greys out one per pixel, 16 to a row: 23 goes to (7, 1). Multiplying by
    // 0x010101 repeats the value in all three channels.
    for (int v = 0; v < 256; ++v) colour.Set(v % 16, v / 16, static_cast<DWORD>(v) * 0x010101u);
    GreyProbe image;
    ASSERT_EQ(image.CreateFromImage(&colour, 0), 1);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(image.GetRed(v % 16, v / 16), lowered.count(v) ? v - 1 : v) << v;
}

TEST(GreyScaleImage, PaletteAndOtherSourcesGiveBlack) {
    // A white palette image, and plain images with pixel-class flags: the
    // flags alone do not make the class.
    CBiLevelImage white;
    white.Create(4, 2, 0xFFFFFF, nullptr);
    CLoColorImage palette;
    // The palette image is made from a white one, so black in the result cannot come from black
    // source pixels.
    palette.CreateFromImage(&white, 0);
    palette.AddImageMap(PREDEFINED_KORVALE);
    std::vector<std::unique_ptr<ColourSource>> flagged;
    for (DWORD type : {IMAGE_TYPE_HICOLOR, IMAGE_TYPE_BASE, IMAGE_TYPE_GREYSCALE, IMAGE_TYPE_BILEVEL}) {
        flagged.push_back(std::make_unique<ColourSource>(type, 4, 2));
        flagged.back()->AddImageMap(PREDEFINED_KORVALE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) flagged.back()->Set(x, y, 0xFFFFFF);
    }
    std::vector<CImage*> sources = {&palette};
    for (auto& source : flagged) sources.push_back(source.get());
    for (CImage* source : sources) {
        GreyProbe image;
        // These sources are not refused as in CreateDuplicate: the call succeeds, takes over size
        // and maps, and leaves the pixels at 0. Four pixels need no padding, so two rows are 8
        // bytes.
        EXPECT_EQ(image.CreateFromImage(source, 0), 1) << source->GetType();
        EXPECT_EQ(image.Buffer(), std::vector<BYTE>(8, 0)) << source->GetType();
        EXPECT_EQ(image.GetImageMapCount(), 2);
        EXPECT_EQ(image.m_nBitsPerPixel, 8);
    }
}

TEST(GreyScaleImage, OnlyTheLuminanceConversionKeepsTheQueueMoving) {
    HWND window = CreateMessageWindow(CountingProcedure);
    // The counter is a global shared with other tests, so it has to start from zero here.
    g_dispatched = 0;
    // A posted message waits in the thread's queue until something dispatches it, so the counter
    // shows whether a conversion ran the queue.
    PostMessageW(window, WM_USER, 0, 0);
    PixelSource<CHiColorImage> colour(2, 2);
    CBiLevelImage bilevel;
    bilevel.Create(2, 2, 0, nullptr);
    GreyProbe image;
    image.CreateFromImage(&bilevel, 0);
    image.CreateFromImage(&colour, 0x02);
    // Neither the bi-level source nor the single-channel conversion touched the queue; the message
    // is still waiting for the luminance conversion below.
    EXPECT_EQ(g_dispatched, 0);
    image.CreateFromImage(&colour, 0);
    EXPECT_EQ(g_dispatched, 1);
    DestroyWindow(window);
}

TEST(GreyScaleImage, RestoreAdoptsTheBackup) {
    GreyProbe image;
    image.Create(5, 3, 0, nullptr);
    randomPixels(image, 11);
    // Five pixels in a stride of eight put the bottom row's padding at indices 5 to 7. The backup
    // has to carry this byte too.
    image.m_pPixels[5] = 77;  // padding of the bottom row
    const std::vector<BYTE> saved = image.Buffer();
    EXPECT_EQ(image.DiscardBackup(), 0);
    EXPECT_EQ(image.CreateBackup(), 1);
    // A second backup is refused while one exists, so the first saved state is not overwritten.
    EXPECT_EQ(image.CreateBackup(), 0);
    BYTE* backup = image.m_pBackupPixels;
    EXPECT_EQ(std::memcmp(backup, saved.data(), saved.size()), 0);
    // Pixels, the padding byte and the dirty flag are all changed after the backup, so the checks
    // below tell what restoring brings back and that it leaves the flag alone.
    randomPixels(image, 12);
    image.m_pPixels[5] = 0;
    image.m_bDirty = 0;
    image.RestoreBackup();
    EXPECT_EQ(image.m_pPixels, backup);  // adopted, not copied
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.Buffer(), saved);
    // The top row lies last in the buffer, at 2 x 8 = 16. Reading it through the accessors fails
    // if the row table still points into the replaced buffer.
    EXPECT_EQ(PixelsOf(image)[0], saved[16]);  // its row table is the backup's
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.m_bDirty, 0);
    image.RestoreBackup();  // without a backup: nothing
    EXPECT_EQ(image.Buffer(), saved);
    EXPECT_EQ(image.CreateBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 1);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.DiscardBackup(), 0);
}

TEST(GreyScaleImage, RestoringABorrowerLeavesTheLenderAlone) {
    GreyProbe lender;
    lender.Create(4, 2, 0x101010, nullptr);
    const std::vector<BYTE> lent = lender.Buffer();
    {
        GreyProbe borrower;
        borrower.CreateDuplicate(&lender, 1);
        borrower.CreateBackup();
        borrower.SetRed(0, 0, 200);  // writes into the lender's pixels
        // The backup is the borrower's own memory. Adopting it ends the borrowing, and the
        // lender's arrays must be let go without being freed. The lender keeps the 200 written
        // through the borrower, since only the borrower is restored.
        borrower.RestoreBackup();
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        EXPECT_NE(borrower.m_pPixels, lender.m_pPixels);
        EXPECT_EQ(borrower.Buffer(), lent);
        EXPECT_EQ(lender.GetRed(0, 0), 200);
    }  // the borrower frees only its own arrays
    EXPECT_EQ(lender.GetRed(1, 0), 0x10);
}

TEST(GreyScaleImage, DisplayHeaderAndBits) {
    GreyProbe image;
    image.Create(5, 3, 0, nullptr);
    // A 40-byte header and 256 colour entries of four bytes: 40 + 1024 = 1064. The loop below
    // reads all 256 entries, so the structure has to hold the full table.
    EXPECT_EQ(sizeof(BITMAPINFO), 1064u);
    const BITMAPINFO* info = image.m_pBitmapInfo;
    ASSERT_NE(info, nullptr);
    ExpectDisplayHeader(info->bmiHeader, 5, 3, 8, 0);
    // The palette maps each index to the grey of the same value, so the pixel bytes can be
    // displayed without translation.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& entry = info->bmiColors[i];
        EXPECT_TRUE(entry.rgbRed == i && entry.rgbGreen == i && entry.rgbBlue == i && entry.rgbReserved == 0) << i;
    }
    image.FillBitmapInfo();  // replaces the header
    EXPECT_EQ(image.m_pBitmapInfo->bmiColors[200].rgbGreen, 200);

    EXPECT_EQ(image.UpdateNormal(), image.m_pPixels);
    randomPixels(image, 5);
    // Unlike UpdateNormal, which hands out the image's own buffer, this returns a separate array
    // that the caller must free with delete[].
    BYTE* dimmed = image.UpdateDimmed();
    EXPECT_NE(dimmed, image.m_pPixels);
    EXPECT_EQ(std::vector<BYTE>(dimmed, dimmed + 24), image.Buffer());
    delete[] dimmed;
}

namespace {
// Straight from the rule: a pixel counts when flag 0x10 is set or its
// "Standard" label differs from "Background"; it adds its darkness with
// flag 0x01, else 1 when it is not white with flag 0x02.
void referenceProjection(GreyProbe& image, int x0, int y0, int w, int h, std::vector<long>& rows,
                         std::vector<long>& columns, BYTE flags) {
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    const BYTE background = map->GetPTByteLabel(L"Background");
    // Sums start from zero whatever the vectors held before, and their sizes follow the rectangle,
    // not the image.
    rows.assign(static_cast<size_t>(h), 0);
    columns.assign(static_cast<size_t>(w), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            if (!(flags & 0x10) && map->GetMapByte(x0 + c, y0 + r) == background) continue;
            const int p = image.PrivateGetByte(x0 + c, y0 + r);
            // Darkness has precedence when both low flags are set. With neither, a counted pixel
            // still adds nothing, so the sums stay 0.
            const long add = (flags & 0x01) ? 255 - p : (flags & 0x02) ? (p != 255) : 0;
            rows[r] += add;
            columns[c] += add;
        }
}
}  // namespace

TEST(GreyScaleImage, ProjectionsOfPlainRectangles) {
    struct Case {
        BYTE fill, flags;
        long row, column;  // per entry of a 3-wide, 5-high rectangle
    };
    // For black with 0x13, darkness wins over counting: a row is 3 x 255 = 765 and a column 5 x
    // 255 = 1275. The cases without 0x10 that still count show that a newly created image's pixels
    // are not labelled as background.
    const Case cases[] = {
        {255, 0x01, 0, 0},  {255, 0x02, 0, 0},     {254, 0x02, 3, 5},  {254, 0x03, 3, 5},
        {0, 0x13, 765, 1275}, {100, 0x00, 0, 0}, {100, 0x10, 0, 0},
    };
    for (const Case& c : cases) {
        GreyProbe image;
        // Shifting the fill by eight bits puts it in the green byte, the one Create takes.
        image.Create(6, 7, static_cast<DWORD>(c.fill) << 8, nullptr);
        // Starting from 99 shows that GetProjection overwrites the caller's arrays instead of
        // adding to them.
        std::vector<long> rows(5, 99), columns(3, 99);
        image.GetProjection(1, 2, 3, 5, rows.data(), columns.data(), c.flags);
        EXPECT_EQ(rows, std::vector<long>(5, c.row)) << int(c.fill) << " " << int(c.flags);
        EXPECT_EQ(columns, std::vector<long>(3, c.column)) << int(c.fill) << " " << int(c.flags);
    }
}

TEST(GreyScaleImage, ProjectionLeavesPositionsOutsideTheImageUncounted) {
    GreyProbe image;
    image.Create(3, 2, 0, nullptr);  // black: darkness 255 everywhere
    std::vector<long> rows(3, 99), columns(5, 99);
    // The rectangle spans columns -1 to 3 and rows 0 to 2 over a 3 x 2 image. Its first and last
    // columns and its last row lie outside and stay 0; the rest give 3 x 255 = 765 per row and 2 x
    // 255 = 510 per column.
    image.GetProjection(-1, 0, 5, 3, rows.data(), columns.data(), 0x11);
    EXPECT_EQ(rows, (std::vector<long>{765, 765, 0}));
    EXPECT_EQ(columns, (std::vector<long>{0, 510, 510, 510, 0}));
    std::vector<long> farRows(4, 99), farColumns(4, 99);
    // Here the start plus the height exceeds the range of int, so clipping by a plain int sum
    // would overflow. The arrays must still come back zeroed.
    image.GetProjection(INT_MIN, INT_MAX - 1, 4, 4, farRows.data(), farColumns.data(), 0x11);
    EXPECT_EQ(farRows, std::vector<long>(4, 0));
    EXPECT_EQ(farColumns, std::vector<long>(4, 0));
}

TEST(GreyScaleImage, ProjectionMatchesTheReferenceOnRandomImagesAndLabels) {
    std::mt19937 random(2024);
    const BYTE flagSets[] = {0x01, 0x02, 0x03, 0x11, 0x12, 0x00};
    for (int trial = 0; trial < 60; ++trial) {
        GreyProbe image;
        const int width = 1 + static_cast<int>(random() % 12), height = 1 + static_cast<int>(random() % 12);
        image.Create(width, height, 0, nullptr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.SetRed(x, y, static_cast<BYTE>(random() % 3 ? random() : 255));
        const ProjectionArea area = RandomLabelsAndArea(image, random);
        // The flags change with every trial and the choice of outputs below with every sixth, so
        // 18 trials go through all pairings and 60 visit each at least three times.
        const BYTE flags = flagSets[trial % 6];
        std::vector<long> wantRows, wantColumns;
        referenceProjection(image, area.x, area.y, area.width, area.height, wantRows, wantColumns, flags);
        const int which = (trial / 6) % 3;  // both, rows only, columns only
        ExpectProjection(image, area, flags, which, wantRows, wantColumns, trial);
    }
}

TEST(GreyScaleImage, ProjectionWithoutAStandardMapCountsEveryPixel) {
    GreyProbe image;
    image.Create(4, 2, 0xFFFFFF, nullptr);
    image.SetRed(0, 0, 55);
    // With no map there are no labels to compare, and the projection must neither fail nor skip
    // pixels although 0x10 is not set. The only non-white pixel gives 255 - 55 = 200.
    image.DropMaps();
    std::vector<long> rows(2), columns(4);
    image.GetProjection(0, 0, 4, 2, rows.data(), columns.data(), 0x01);
    EXPECT_EQ(rows, (std::vector<long>{200, 0}));
    EXPECT_EQ(columns, (std::vector<long>{200, 0, 0, 0}));
}

TEST(GreyScaleImage, FreeMemEmptiesAndMayRunTwice) {
    GreyProbe image;
    image.Create(3, 3, 0, L"x");
    image.CreateBackup();
    image.FreeMem();
    ExpectEmptied(image);
    // The second call finds pointers already released by the first, so FreeMem has to clear what
    // it frees or this would free it twice.
    image.FreeMem();
    ExpectEmptied(image);
}

// A by-reference copy told it has no reference keeps its pixels as a copy of
// its own, so the lender's arrays are freed once, by the lender.
TEST(GreyScaleBorrowing, NoReferenceTakesACopyOfTheBorrowedRows) {
    // Held by pointer so that the lender can be destroyed while the borrower is still in use, the
    // reverse of the usual order.
    auto lender = std::make_unique<CGreyScaleImage>();
    lender->Create(5, 3, RGB(0, 77, 0), nullptr);
    CGreyScaleImage borrower;
    ASSERT_EQ(borrower.CreateDuplicate(lender.get(), 1), 1);
    borrower.SetReferenceImage(nullptr);
    EXPECT_EQ(borrower.GetArraysByReference(), 0);
    lender.reset();  // under the address sanitizer, a shared buffer would be read after free below
    // The last pixel of the 5 x 3 image, read through the borrower's own row table; 77 is the
    // green byte the lender was filled with.
    EXPECT_EQ(borrower.GetRed(4, 2), 77);
}
