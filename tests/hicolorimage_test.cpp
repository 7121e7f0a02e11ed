// CHiColorImage: creation, the bottom-up four-byte layout, accessors and
// their bounds, duplication and conversion, backups, borrowed arrays, the
// display header and bits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {

// The using declarations re-export base members as public, so a test can compare raw arrays, flags
// and counts with what the accessors answer. The class adds no data and overrides nothing, so the
// behaviour under test stays that of CHiColorImage.
class HiColorProbe : public CHiColorImage {
public:
    using CHiColorImage::FreeMem;
    using CHiColorImage::m_pBackupPixels;
    using CHiColorImage::m_pPixels;
    using CHiColorImage::m_ppBackupLines;
    using CHiColorImage::m_ppLines;
    using CHiColorImage::PrivateGetB;
    using CHiColorImage::PrivateGetBackupB;
    using CHiColorImage::PrivateGetBackupG;
    using CHiColorImage::PrivateGetBackupR;
    using CHiColorImage::PrivateGetG;
    using CHiColorImage::PrivateGetR;
    using CHiColorImage::PrivateSetB;
    using CHiColorImage::PrivateSetG;
    using CHiColorImage::PrivateSetR;
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;
    using CImage::m_nBitsPerPixel;
    using CImage::m_nBytesPerLine;
    using CImage::m_nComponentCount;
    using CImage::m_pBitmapInfo;

    size_t Bytes() const { return static_cast<size_t>(m_nBytesPerLine) * m_nHeight; }
    // Copies the pixels in memory order, so the bottom row comes first: in a 3 by 2 image bytes 0
    // to 11 belong to y = 1 and bytes 12 to 23 to y = 0. It needs a pixel array of at least
    // Bytes() bytes behind m_pPixels.
    std::vector<BYTE> Buffer() const { return std::vector<BYTE>(m_pPixels, m_pPixels + Bytes()); }
    // The fourth byte of pixel (x, y), which no accessor reaches.
    BYTE& Fourth(int x, int y) { return m_ppLines[y][x * 4 + 3]; }
    // Gives the image one component made from a single run, so that tests can see whether an
    // operation drops or keeps the component list. The old list pointer is overwritten without
    // being released, so call this on an image that has no components.
    void AddComponent() {
        CComp::tagCompRun run{0, 0, 0};
        auto** list = new CComp*[1];
        list[0] = new CComp(&run, 1);
        // From here the image owns both the array and the component in it; the tests delete
        // neither.
        m_ppComponents = list;
        m_nComponentCount = 1;
    }
};

// A plain CImage with a pixel class's type flag whose accessors answer
// pixel(x, y): the conversions go by class, so they do not know it.
class FlaggedSource : public CImage {
public:
    // Depth and type flag are set before Create so that they are already in place when it runs.
    // The object remains a plain CImage by class whatever flag it carries.
    FlaggedSource(DWORD type, int width, int height, std::function<BYTE(int, int)> pixel)
        : m_pixel(std::move(pixel)) {
        m_nBitsPerPixel = 8;
        m_dwType = type;
        Create(width, height, 0, L"flagged");
    }
    BYTE GetRed(int x, int y) override { return m_pixel(x, y); }
    // Green and blue are the red value with different bits flipped, so the channels differ at each
    // pixel. Even where pixel(x, y) is 0 the source answers green 0x55 and blue 0xAA, so a
    // conversion that read these accessors could not pass for a black result.
    BYTE GetGreen(int x, int y) override { return static_cast<BYTE>(m_pixel(x, y) ^ 0x55); }
    BYTE GetBlue(int x, int y) override { return static_cast<BYTE>(m_pixel(x, y) ^ 0xAA); }

private:
    std::function<BYTE(int, int)> m_pixel;
};

// Writes through the raw array, so the fourth bytes get random values too and no setter is
// involved. The generator's sequence is fixed by the standard, so a seed gives the same bytes in
// each run.
void randomBytes(HiColorProbe& image, unsigned seed) {
    std::mt19937 random(seed);
    for (BYTE* p = image.m_pPixels; p != image.m_pPixels + image.Bytes(); ++p) *p = static_cast<BYTE>(random());
}

}  // namespace

TEST(HiColorImage, ConstructionAndRegistration) {
    HiColorProbe image;
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_HICOLOR);
    EXPECT_EQ(image.GetTitle(2), CString(L"HiColor "));
    EXPECT_EQ(image.m_pPixels, nullptr);
    EXPECT_EQ(image.m_ppLines, nullptr);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.m_ppBackupLines, nullptr);
    ExpectRegistered<CHiColorImage>(image, "CHiColorImage", IMAGE_TYPE_HICOLOR);
}

TEST(HiColorImage, CreateFillsThreeChannelsBottomUp) {
    HiColorProbe image;
    // A colour value holds red in its lowest byte, then green, then blue: 48, 32 and 16 make
    // 0x102030. In memory the order is reversed, with blue first.
    const DWORD colour = 48 | (32 << 8) | (16 << 16);
    // The extra top byte 0xAB must be dropped: the fourth bytes are expected to be 0 and the
    // colours read back without it.
    ASSERT_EQ(image.Create(3, 2, 0xAB000000 | colour, L"scan"), 1);
    EXPECT_EQ(image.m_nBitsPerPixel, 32);
    // Three pixels of four bytes make 12. Rows of four-byte pixels end on a four-byte boundary by
    // themselves, so no padding follows them.
    EXPECT_EQ(image.m_nBytesPerLine, 12);
    EXPECT_EQ(image.Buffer(), (std::vector<BYTE>{16, 32, 48, 0, 16, 32, 48, 0, 16, 32, 48, 0,  //
                                                 16, 32, 48, 0, 16, 32, 48, 0, 16, 32, 48, 0}));
    EXPECT_EQ(ColoursOf(image), std::vector<DWORD>(6, colour));
    EXPECT_EQ(image.GetRed(2, 1), 48);
    EXPECT_EQ(image.m_ppLines[0], image.m_pPixels + 12);  // the top row lies last
    EXPECT_EQ(image.m_ppLines[1], image.m_pPixels);
    ExpectCreated(image, 6, L"scan");
}

TEST(HiColorImage, RecreatingReleasesTheOldImageAndMayReuseItsName) {
    HiColorProbe image;
    image.Create(4, 4, 0, L"first");
    image.AddImageMap(PREDEFINED_KORVALE);
    image.CreateBackup();
    image.AddComponent();
    // The name passed in belongs to the image that is being rebuilt, so Create has to secure the
    // text before it releases the old state. Otherwise the new name would be read from freed
    // memory.
    EXPECT_EQ(image.Create(5, 2, 0xFFFFFF, image.GetName()), 1);
    EXPECT_STREQ(image.GetName(), L"first");
    // The map added above is gone and one map remains, so the map list is rebuilt and not carried
    // over.
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(ColoursOf(image), std::vector<DWORD>(10, 0xFFFFFF));

    // Creating a borrower ends the borrowing and leaves the lender's arrays.
    HiColorProbe lender;
    lender.Create(2, 2, 0x123456, nullptr);
    // A second argument of 1 makes the duplicate share the source's arrays instead of copying
    // them. The next Create must therefore detach from them without freeing or filling them.
    image.CreateDuplicate(&lender, 1);
    image.Create(3, 1, 0, nullptr);
    EXPECT_EQ(image.GetArraysByReference(), 0);
    EXPECT_NE(image.m_pPixels, lender.m_pPixels);
    EXPECT_EQ(ColoursOf(lender), std::vector<DWORD>(4, 0x123456));
}

TEST(HiColorImage, AccessorsReachTheirByteAndAnswerZeroOutside) {
    HiColorProbe image;
    image.Create(4, 3, 0, nullptr);
    // A marker in the fourth byte shows that SetRGBColor writes three bytes and leaves this one
    // alone, even though the value passed has 0xFF at the top.
    image.Fourth(0, 0) = 0x77;
    image.SetRGBColor(0, 0, 0xFF000000 | 96 | (80 << 8) | (64 << 16));
    EXPECT_EQ(image.GetRGBColor(0, 0), static_cast<DWORD>(96 | (80 << 8) | (64 << 16)));
    EXPECT_EQ(image.PrivateGetR(0, 0), 96);
    EXPECT_EQ(image.PrivateGetG(0, 0), 80);
    EXPECT_EQ(image.PrivateGetB(0, 0), 64);
    EXPECT_EQ(image.Fourth(0, 0), 0x77);

    // Cleared here and checked after both groups of setters: writing single pixels does not raise
    // the dirty flag, so a caller that changes pixels this way has to mark the image itself.
    image.m_bDirty = 0;
    image.SetRed(3, 2, 1);
    image.SetGreen(3, 2, 2);
    image.SetBlue(3, 2, 3);
    EXPECT_EQ(image.GetRGBColor(3, 2), 0x030201u);
    EXPECT_EQ(image.GetRed(3, 2), 1);
    EXPECT_EQ(image.GetGreen(3, 2), 2);
    EXPECT_EQ(image.GetBlue(3, 2), 3);
    // Pixel (3, 2) lies in the bottom row, which starts at byte 0, and x = 3 adds 12. The four
    // bytes are blue 3, green 2, red 1 and the untouched fourth byte.
    EXPECT_EQ(std::vector<BYTE>(image.m_pPixels + 12, image.m_pPixels + 16), (std::vector<BYTE>{3, 2, 1, 0}));
    image.PrivateSetR(1, 1, 9);
    image.PrivateSetG(1, 1, 8);
    image.PrivateSetB(1, 1, 7);
    EXPECT_EQ(image.GetRGBColor(1, 1), 0x070809u);
    EXPECT_EQ(image.m_bDirty, 0);

    const std::vector<BYTE> before = image.Buffer();
    // One step beyond each edge, then a point far out on both axes. Without the range check (-1,
    // 0) would land on byte 32 - 4 = 28, which is pixel (3, 1), so a stray write could hit a valid
    // neighbour without crashing.
    const std::pair<int, int> outside[] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {-5, 99}};
    for (const auto& [x, y] : outside) {
        EXPECT_EQ(image.GetRed(x, y), 0);
        EXPECT_EQ(image.GetGreen(x, y), 0);
        EXPECT_EQ(image.GetBlue(x, y), 0);
        EXPECT_EQ(image.GetRGBColor(x, y), 0u);
        image.SetRed(x, y, 1);
        image.SetGreen(x, y, 1);
        image.SetBlue(x, y, 1);
        image.SetRGBColor(x, y, 0xFFFFFF);
    }
    // Comparing the whole buffer also finds a write that ended up in another row.
    EXPECT_EQ(image.Buffer(), before);
}

TEST(HiColorImage, ClearMasksTheChannelsAndKeepsTheFourthBytes) {
    HiColorProbe image;
    image.Create(3, 2, 0x00FF00, nullptr);
    image.Fourth(1, 0) = 5;
    image.Fourth(2, 1) = 6;
    image.m_bDirty = 0;
    // Each argument is reduced to its low byte: 511 becomes 255 and 256 becomes 0, so the result
    // is pure red. Clamping instead would turn 256 into 255 and add blue.
    image.Clear(511, 0, 256);
    EXPECT_EQ(ColoursOf(image), std::vector<DWORD>(6, 0x0000FF));
    EXPECT_EQ(image.Fourth(1, 0), 5);
    EXPECT_EQ(image.Fourth(2, 1), 6);
    // Clear raises the dirty flag, unlike the pixel setters.
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(HiColorImage, DuplicateCopiesEveryByteOrBorrows) {
    HiColorProbe source;
    source.Create(5, 3, 0, L"src");
    randomBytes(source, 1);
    // The label sits in the last column of the last row, so a map copied with too few rows or
    // columns would lose it.
    source.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(4, 2, 5);
    source.CreateBackup();
    source.AddComponent();

    HiColorProbe copy;
    // The target starts with another size and a backup of its own, to show that duplication
    // replaces all of it and that no stale backup survives.
    copy.Create(2, 2, 0, nullptr);
    copy.CreateBackup();
    ASSERT_EQ(copy.CreateDuplicate(&source, 0), 1);
    EXPECT_EQ(copy.Buffer(), source.Buffer());  // fourth bytes too
    EXPECT_NE(copy.m_pPixels, source.m_pPixels);
    EXPECT_EQ(copy.m_nBitsPerPixel, 32);
    EXPECT_EQ(copy.GetArraysByReference(), 0);
    // Backup and components belong to the source and are not duplicated, although the source has
    // both. Name and image maps are.
    EXPECT_EQ(copy.m_bHasBackup, 0);
    EXPECT_EQ(copy.m_nComponentCount, 0);
    EXPECT_STREQ(copy.GetName(), L"src");
    ASSERT_EQ(copy.GetImageMapCount(), 2);
    EXPECT_EQ(copy.GetImageMap(1)->GetMapByte(4, 2), 5);
    EXPECT_EQ(copy.m_bDirty, 1);

    const std::vector<BYTE> lent = source.Buffer();
    {
        HiColorProbe borrower;
        ASSERT_EQ(borrower.CreateDuplicate(&source, 1), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 1);
        EXPECT_EQ(borrower.m_pPixels, source.m_pPixels);
        // The row table is shared as well as the pixels, so a borrower owns neither and must free
        // neither.
        EXPECT_EQ(borrower.m_ppLines, source.m_ppLines);
        EXPECT_EQ(borrower.m_bHasBackup, 0);
        // The old colour is put back afterwards. As the setter leaves the fourth byte alone, this
        // restores the source exactly and the comparison with lent after the block stays valid.
        const DWORD old = source.GetRGBColor(0, 0);
        borrower.SetRGBColor(0, 0, 0x010203);  // the two show the same pixels
        EXPECT_EQ(source.GetRGBColor(0, 0), 0x010203u);
        borrower.SetRGBColor(0, 0, old);
    }  // the borrower goes without freeing the lender's arrays
    EXPECT_EQ(source.Buffer(), lent);
    EXPECT_EQ(source.m_bHasBackup, 1);
}

TEST(HiColorImage, DuplicateRefusesOtherClassesAndKeepsItself) {
    HiColorProbe image;
    image.Create(3, 2, 0x445566, L"keep");
    image.AddComponent();
    const std::vector<BYTE> before = image.Buffer();
    FlaggedSource grey(IMAGE_TYPE_GREYSCALE, 3, 2, [](int, int) { return BYTE(9); });
    CBiLevelImage bilevel;
    bilevel.Create(3, 2, 0, nullptr);
    CImage plain;
    // The casts give the list one element type. It covers a grey type flag on a plain CImage, a
    // real bi-level image, a base image on which Create was not called, and null.
    for (CImage* other : {static_cast<CImage*>(&grey), static_cast<CImage*>(&bilevel), &plain,
                          static_cast<CImage*>(nullptr)}) {
        EXPECT_EQ(image.CreateDuplicate(other, 0), 0);
        // Refusal has to come before anything is released: pixels and name must be as they were
        // after each failed call.
        EXPECT_EQ(image.Buffer(), before);
        EXPECT_STREQ(image.GetName(), L"keep");
    }
    ExpectDuplicatingItselfKeepsIt(image, before, 1, L"keep");
}

TEST(HiColorImage, ConvertsBiLevelRowForRow) {
    CBiLevelImage bilevel;
    bilevel.Create(5, 4, 0, L"bw");
    bilevel.AddImageMap(PREDEFINED_KORVALE);
    std::mt19937 random(3);
    std::vector<DWORD> expected;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool white = random() & 1;
            // The flag is stored as 1 or 0 but reads back as a full channel, so white is expected
            // as 0xFFFFFF. Random rows make a swapped or mirrored row visible, which a uniform
            // image would hide.
            bilevel.SetRed(x, y, white);
            expected.push_back(white ? 0xFFFFFF : 0);
        }
    HiColorProbe image;
    // A target of different size, with content and a backup, shows that the conversion takes its
    // dimensions from the source and drops the old state.
    image.Create(2, 7, 0x808080, nullptr);
    image.CreateBackup();
    ASSERT_EQ(image.CreateFromImage(&bilevel, 0xFF), 1);
    EXPECT_EQ(image.m_nBitsPerPixel, 32);
    EXPECT_EQ(image.m_nBytesPerLine, 20);
    EXPECT_EQ(ColoursOf(image), expected);  // no row shifted or turned over
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_STREQ(image.GetName(), L"bw");
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_HICOLOR);
    EXPECT_EQ(image.GetArraysByReference(), 0);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(HiColorImage, ConvertsGreyScaleAndLeavesPaletteAndOtherClassesZero) {
    // Each of the 12 pixels gets its own value, at most 3 * 70 + 2 * 7 = 224, so nothing wraps in
    // the cast and a misplaced pixel cannot match by chance.
    const auto value = [](int x, int y) { return static_cast<BYTE>(x * 70 + y * 7); };
    PixelSource<CGreyScaleImage> grey(4, 3);
    grey.AddImageMap(PREDEFINED_KORVALE);
    std::vector<DWORD> greys;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            grey.SetRed(x, y, value(x, y));
            // Multiplying by 0x010101 repeats the byte in all three channels: 224 gives 0xE0E0E0.
            greys.push_back(value(x, y) * 0x010101u);
        }
    HiColorProbe image;
    ASSERT_EQ(image.CreateFromImage(&grey, 0), 1);
    EXPECT_EQ(ColoursOf(image), greys);
    EXPECT_EQ(image.m_nBytesPerLine, 16);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_STREQ(image.GetName(), L"source");

    // A white palette image and plain images with pixel-class flags, whose
    // red answers the values: none of them is converted.
    CBiLevelImage white;
    white.Create(4, 3, 0xFFFFFF, nullptr);
    CLoColorImage palette;
    palette.CreateFromImage(&white, 0);
    std::vector<std::unique_ptr<CImage>> sources;
    for (DWORD type : {IMAGE_TYPE_GREYSCALE, IMAGE_TYPE_BILEVEL, IMAGE_TYPE_HICOLOR, IMAGE_TYPE_BASE})
        sources.push_back(std::make_unique<FlaggedSource>(type, 4, 3, value));
    for (CImage* source : {static_cast<CImage*>(&palette), sources[0].get(), sources[1].get(), sources[2].get(),
                           sources[3].get()}) {
        HiColorProbe other;
        // The call still answers 1 for a source it does not convert. The outcome is a black image
        // of the source's size, so callers cannot tell this case from the return value.
        ASSERT_EQ(other.CreateFromImage(source, 0), 1) << source->GetType();
        EXPECT_EQ(ColoursOf(other), std::vector<DWORD>(12, 0)) << source->GetType();
    }
}

TEST(HiColorImage, ConversionFromTrueColourCopiesEveryByteAndFromItselfChangesNothing) {
    HiColorProbe source;
    source.Create(3, 4, 0, L"colour");
    randomBytes(source, 8);
    HiColorProbe image;
    ASSERT_EQ(image.CreateFromImage(&source, 0), 1);
    // Within the same class the raw bytes are copied, the random fourth bytes included, which a
    // copy by colour would lose.
    EXPECT_EQ(image.Buffer(), source.Buffer());
    EXPECT_NE(image.m_pPixels, source.m_pPixels);

    // A borrower converts into arrays of its own.
    HiColorProbe borrower;
    borrower.CreateDuplicate(&source, 1);
    ASSERT_EQ(borrower.CreateFromImage(&image, 0), 1);
    EXPECT_EQ(borrower.GetArraysByReference(), 0);
    EXPECT_NE(borrower.m_pPixels, source.m_pPixels);

    const std::vector<BYTE> before = source.Buffer();
    source.AddComponent();
    // Converting from itself must return before the old state is released, since source and target
    // are the same arrays. The component added just before would be gone if any of the rebuilding
    // had run.
    EXPECT_EQ(source.CreateFromImage(&source, 0), 1);
    EXPECT_EQ(source.Buffer(), before);
    EXPECT_EQ(source.m_nComponentCount, 1);
    EXPECT_STREQ(source.GetName(), L"colour");
}

TEST(HiColorImage, OnlyTheBiLevelAndGreyConversionsKeepTheQueueMoving) {
    // The window belongs to this thread, so the posted message reaches its procedure only if the
    // conversion itself takes messages off the queue and dispatches them.
    HWND window = CreateMessageWindow(CountingProcedure);
    PixelSource<CGreyScaleImage> grey(2, 2);
    PixelSource<CBiLevelImage> bilevel(2, 2);
    CLoColorImage palette;
    // Built before the first message is posted, so that whatever this conversion dispatches cannot
    // disturb the counts.
    palette.CreateFromImage(&bilevel, 0);
    HiColorProbe colour;
    colour.Create(2, 2, 0, nullptr);
    struct Case {
        CImage* source;
        int dispatched;
    };
    for (const Case c : {Case{&grey, 1}, Case{&bilevel, 1}, Case{&palette, 0}, Case{&colour, 0}}) {
        g_dispatched = 0;
        PostMessageW(window, WM_USER, 0, 0);
        HiColorProbe image;
        image.CreateFromImage(c.source, 0);
        EXPECT_EQ(g_dispatched, c.dispatched);
        MSG msg;
        // Takes the message out without dispatching it, so a case that leaves its message in the
        // queue cannot have it counted by the following case.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    DestroyWindow(window);
}

TEST(HiColorImage, BackupIsAdoptedOnRestore) {
    HiColorProbe image;
    image.Create(3, 2, 0, nullptr);
    randomBytes(image, 11);
    const std::vector<BYTE> saved = image.Buffer();
    EXPECT_EQ(image.DiscardBackup(), 0);
    EXPECT_EQ(image.CreateBackup(), 1);
    // A second backup is refused while one exists, so the caller must discard or restore first.
    EXPECT_EQ(image.CreateBackup(), 0);
    ASSERT_NE(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(std::vector<BYTE>(image.m_pBackupPixels, image.m_pBackupPixels + 24), saved);
    EXPECT_EQ(image.m_ppBackupLines[0], image.m_pBackupPixels + 12);
    EXPECT_EQ(image.m_ppBackupLines[1], image.m_pBackupPixels);
    // The top row starts at byte 12, x = 2 adds 8 and red is the third byte of a pixel, so the
    // index is 22. The backup has the same bottom-up layout as the live array.
    EXPECT_EQ(image.PrivateGetBackupR(2, 0), saved[12 + 8 + 2]);
    EXPECT_EQ(image.PrivateGetBackupG(2, 0), saved[12 + 8 + 1]);
    EXPECT_EQ(image.PrivateGetBackupB(0, 1), saved[0]);

    image.Clear(1, 2, 3);
    // Clear leaves the fourth bytes alone, so this one is inverted by hand. It then surely differs
    // from the saved byte, and the later comparison proves that restoring covers it.
    image.Fourth(0, 0) = static_cast<BYTE>(~saved[12 + 3]);
    // The addresses are kept because restoring makes the backup arrays the live ones instead of
    // copying them. Pointers into the old pixel array are therefore invalid after RestoreBackup.
    BYTE* backup = image.m_pBackupPixels;
    BYTE** backupLines = image.m_ppBackupLines;
    image.m_bDirty = 0;
    image.RestoreBackup();
    EXPECT_EQ(image.m_pPixels, backup);
    EXPECT_EQ(image.m_ppLines, backupLines);
    EXPECT_EQ(image.Buffer(), saved);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.m_ppBackupLines, nullptr);
    EXPECT_EQ(image.m_bHasBackup, 0);
    // Restoring does not raise the dirty flag, although the pixels have changed.
    EXPECT_EQ(image.m_bDirty, 0);
    EXPECT_EQ(image.DiscardBackup(), 0);
    image.RestoreBackup();  // without a backup: nothing
    EXPECT_EQ(image.m_pPixels, backup);
    EXPECT_EQ(image.CreateBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 1);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.DiscardBackup(), 0);
}

TEST(HiColorImage, RestoringABorrowerEndsTheBorrowing) {
    HiColorProbe lender;
    lender.Create(2, 2, 0x010203, nullptr);
    HiColorProbe borrower;
    borrower.Create(2, 2, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    ASSERT_EQ(borrower.GetArraysByReference(), 1);
    // Taken while borrowing, so it holds a copy of the lender's pixels and not the black ones that
    // the borrower had before.
    borrower.CreateBackup();
    borrower.SetRGBColor(1, 1, 0x0A0B0C);  // the lender's pixel
    borrower.RestoreBackup();
    EXPECT_EQ(borrower.GetArraysByReference(), 0);
    EXPECT_NE(borrower.m_pPixels, lender.m_pPixels);
    EXPECT_EQ(ColoursOf(borrower), std::vector<DWORD>(4, 0x010203));
    // The lender keeps the later write: restoring swaps the borrower's arrays and does not write
    // the saved pixels back into the shared ones.
    EXPECT_EQ(lender.GetRGBColor(1, 1), 0x0A0B0Cu);
}

TEST(HiColorImage, SetReferenceImageBorrowsAndGivesBack) {
    HiColorProbe lender;
    lender.Create(3, 2, 0x112233, nullptr);
    lender.Fourth(0, 0) = 4;
    HiColorProbe image;
    image.Create(3, 2, 0, L"mine");
    image.CreateBackup();
    image.m_bDirty = 0;
    image.SetReferenceImage(&lender);
    EXPECT_EQ(image.GetArraysByReference(), 1);
    EXPECT_EQ(image.m_pPixels, lender.m_pPixels);
    EXPECT_EQ(image.m_ppLines, lender.m_ppLines);
    EXPECT_EQ(image.m_bHasBackup, 1);  // the backup stays the image's own
    EXPECT_STREQ(image.GetName(), L"mine");
    EXPECT_EQ(image.m_bDirty, 1);
    EXPECT_EQ(ColoursOf(image), std::vector<DWORD>(6, 0x112233));

    // Borrowing again, from the same lender or itself, frees nothing.
    image.SetReferenceImage(&lender);
    image.SetReferenceImage(&image);
    EXPECT_EQ(image.m_pPixels, lender.m_pPixels);
    EXPECT_EQ(image.GetArraysByReference(), 1);

    image.m_bDirty = 0;
    // Null ends the borrowing. The image gets fresh zeroed arrays of its own size; its former
    // pixels do not come back, nor are the lender's copied.
    image.SetReferenceImage(nullptr);
    EXPECT_EQ(image.GetArraysByReference(), 0);
    EXPECT_NE(image.m_pPixels, lender.m_pPixels);
    EXPECT_EQ(image.Buffer(), std::vector<BYTE>(24, 0));  // fourth bytes too
    EXPECT_EQ(image.m_ppLines[0], image.m_pPixels + 12);
    EXPECT_EQ(image.m_bDirty, 1);
    EXPECT_EQ(lender.Fourth(0, 0), 4);

    // An owner keeps its pixels; only the display is marked.
    image.SetRGBColor(1, 1, 0x445566);
    BYTE* own = image.m_pPixels;
    image.m_bDirty = 0;
    image.SetReferenceImage(nullptr);
    EXPECT_EQ(image.m_pPixels, own);
    EXPECT_EQ(image.GetRGBColor(1, 1), 0x445566u);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(HiColorImage, SetReferenceImageRefusesWhatCannotLend) {
    HiColorProbe image;
    image.Create(3, 2, 0x0000FF, nullptr);
    BYTE* own = image.m_pPixels;
    FlaggedSource grey(IMAGE_TYPE_GREYSCALE, 3, 2, [](int, int) { return BYTE(1); });
    CBiLevelImage bilevel;
    bilevel.Create(3, 2, 0, nullptr);
    // One is too narrow, one has too few rows, one is larger. All three are destroyed before
    // image, which is still borrowing from larger at that moment, so its destructor must not touch
    // the borrowed arrays.
    HiColorProbe narrow, shallow, larger;
    narrow.Create(2, 2, 0, nullptr);
    shallow.Create(3, 1, 0, nullptr);
    larger.Create(4, 3, 0x00FF00, nullptr);
    for (CImage* other : {static_cast<CImage*>(&grey), static_cast<CImage*>(&bilevel), static_cast<CImage*>(&narrow),
                          static_cast<CImage*>(&shallow)}) {
        image.m_bDirty = 0;
        image.SetReferenceImage(other);
        EXPECT_EQ(image.m_pPixels, own);
        EXPECT_EQ(image.GetArraysByReference(), 0);
        // A refused reference changes nothing, not even the dirty flag, whereas an accepted one
        // raises it.
        EXPECT_EQ(image.m_bDirty, 0);
    }
    // A larger lender's rows hold this image's pixels.
    image.SetReferenceImage(&larger);
    EXPECT_EQ(image.m_pPixels, larger.m_pPixels);
    EXPECT_EQ(ColoursOf(image), std::vector<DWORD>(6, 0x00FF00));
}

TEST(HiColorImage, ALenderThatBorrowsItsOwnArraysBackKeepsThem) {
    // Held by pointer so that the lender can be destroyed while the borrower is still alive.
    auto lender = std::make_unique<HiColorProbe>();
    lender->Create(2, 2, 0x0000FF, nullptr);
    HiColorProbe borrower;
    borrower.CreateDuplicate(lender.get(), 1);
    BYTE* own = lender->m_pPixels;
    for (CImage* reference : {static_cast<CImage*>(&borrower), static_cast<CImage*>(lender.get())}) {
        lender->m_bDirty = 0;
        lender->SetReferenceImage(reference);
        EXPECT_EQ(lender->m_pPixels, own);
        // The lender must stay the owner. If it became a borrower of its own arrays, no image
        // would be left to free them.
        EXPECT_EQ(lender->GetArraysByReference(), 0);
        EXPECT_EQ(lender->m_bDirty, 1);
    }
    EXPECT_EQ(ColoursOf(borrower), std::vector<DWORD>(4, 0x0000FF));
    lender.reset();  // frees the arrays exactly once
    // The borrower's pointers are stale by now. Giving them up must neither free nor read them,
    // which is why the new pixels are zero and not a copy.
    borrower.SetReferenceImage(nullptr);
    EXPECT_EQ(ColoursOf(borrower), std::vector<DWORD>(4, 0));
}

TEST(HiColorImage, DisplayHeaderAndBits) {
    HiColorProbe image;
    image.Create(5, 3, 0, nullptr);
    const BITMAPINFO* info = image.m_pBitmapInfo;
    ASSERT_NE(info, nullptr);
    ExpectDisplayHeader(info->bmiHeader, 5, 3, 32, 0);

    // The normal display uses the pixel array itself, so this pointer is not the caller's to
    // delete.
    EXPECT_EQ(image.UpdateNormal(), image.m_pPixels);
    randomBytes(image, 5);
    BYTE* dimmed = image.UpdateDimmed();
    EXPECT_NE(dimmed, image.m_pPixels);
    // The dimmed variant is a new array that the caller frees with delete[]. It holds 3 rows of 20
    // bytes, equal to the pixels: no darkening is applied.
    EXPECT_EQ(std::vector<BYTE>(dimmed, dimmed + 60), image.Buffer());
    delete[] dimmed;
}

TEST(HiColorImage, FreeMemEmptiesAndMayRunTwice) {
    HiColorProbe image;
    image.Create(3, 3, 0, L"x");
    image.CreateBackup();
    image.FreeMem();
    ExpectEmptied(image);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.m_ppBackupLines, nullptr);
    image.FreeMem();
    ExpectEmptied(image);
    // Without pixel arrays the accessors, Clear and the dimmed copy touch nothing.
    EXPECT_EQ(image.GetRed(1, 1), 0);
    EXPECT_EQ(image.GetRGBColor(1, 1), 0u);
    image.SetRGBColor(1, 1, 0xFFFFFF);
    image.Clear(1, 1, 1);
    // There is nothing to copy, so the result is null and a caller has to check for it.
    EXPECT_EQ(image.UpdateDimmed(), nullptr);
}

// An image that borrows the arrays of a wider and taller one sees the
// lender's top rows through its row table; its backup and display copy must
// hold exactly what its accessors read.
TEST(HiColorBorrowing, BackupAndCopyOfAWiderLenderFollowTheRows) {
    CHiColorImage lender;
    lender.Create(7, 5, 0, nullptr);
    // The largest channel values are 180, 160 and 10, so no cast wraps and each position has its
    // own colour.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) lender.SetRGBColor(x, y, RGB(BYTE(x * 30), BYTE(y * 40), BYTE(x + y)));
    CHiColorImage borrower;
    borrower.Create(3, 2, 0, nullptr);
    // The lender's rows are 28 bytes long and its array starts with y = 4, while its top row
    // starts at byte 112. Copying a block from m_pPixels would pick up the wrong rows, so the row
    // table has to be followed.
    borrower.SetReferenceImage(&lender);
    ASSERT_EQ(borrower.GetArraysByReference(), 1);
    EXPECT_EQ(borrower.GetRGBColor(2, 1), lender.GetRGBColor(2, 1));

    BYTE* bits = borrower.UpdateDimmed();  // bottom-up rows of 12 bytes
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[12 + 2 * 4 + 2], 60);      // top row (y = 0), x = 2: red 60
    EXPECT_EQ(bits[0 * 12 + 1 * 4 + 1], 40);  // bottom row (y = 1), x = 1: green 40
    delete[] bits;

    // The copy must be packed into rows of the borrower's own width, as it becomes the borrower's
    // pixel array on restore.
    ASSERT_EQ(borrower.CreateBackup(), 1);
    borrower.SetRGBColor(1, 1, RGB(1, 2, 3));  // writes into the lender's rows
    borrower.RestoreBackup();                   // the backup becomes the borrower's own
    EXPECT_EQ(borrower.GetArraysByReference(), 0);
    // Pixel (1, 1) decides the case: it must read 30, 40, 2 from the backup and not the 1, 2, 3
    // written after it.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(borrower.GetRGBColor(x, y), RGB(BYTE(x * 30), BYTE(y * 40), BYTE(x + y))) << x << "," << y;
    EXPECT_EQ(lender.GetRGBColor(1, 1), RGB(1, 2, 3));
}
