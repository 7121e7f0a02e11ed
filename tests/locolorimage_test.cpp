// CLoColorImage: registration, conversion from the other classes, the
// width-byte rows, palette accessors and nearest-entry matching,
// duplication, backups, the display header and the display bits.
#include <gtest/gtest.h>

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

// Opens the protected members that the tests read or change directly, and adds snapshots of the
// two arrays. Both GetClosestPaletteColor overloads come through the one using-declaration.
class LoColorProbe : public CLoColorImage {
public:
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;
    using CImage::m_nBitsPerPixel;
    using CImage::m_nBytesPerLine;
    using CImage::m_nComponentCount;
    using CImage::m_pBitmapInfo;
    using CLoColorImage::FreeMem;
    using CLoColorImage::GetClosestPaletteColor;
    using CLoColorImage::GetPaletteBlue;
    using CLoColorImage::GetPaletteGreen;
    using CLoColorImage::GetPaletteRed;
    using CLoColorImage::m_pBackupPalette;
    using CLoColorImage::m_pBackupPixels;
    using CLoColorImage::m_pPalette;
    using CLoColorImage::m_pPixels;
    using CLoColorImage::m_ppLines;
    using CLoColorImage::PrivateGetByte;
    using CLoColorImage::PrivateSetByte;

    // The index rows as they lie in memory, bottom row first.
    std::vector<BYTE> Buffer() const {
        // The size is width x height and not stride x height, because the rows are packed at the
        // width. The result is a copy, so a test can take it before a change and compare
        // afterwards. It needs an image that has pixels.
        return std::vector<BYTE>(m_pPixels, m_pPixels + static_cast<size_t>(m_nWidth) * m_nHeight);
    }
    // Copies 256 entries, so the image must have a palette; one that was never converted or
    // duplicated into has a null pointer here.
    std::vector<DWORD> Palette() const { return std::vector<DWORD>(m_pPalette, m_pPalette + 256); }
    void AddComponent() {
        // Gives the image one component with a single run. It overwrites the array pointer without
        // releasing what was there, so call it only while the component count is 0.
        CComp::tagCompRun run{0, 0, 0};
        m_ppComponents = new CComp*[1]{new CComp(&run, 1)};
        m_nComponentCount = 1;
    }
};

// 2 x 2, black at the top left and the bottom right.
void makeChequer(CBiLevelImage& source) {
    source.Create(2, 2, 0xFFFFFF, L"chequer");
    // A bi-level pixel has one value for the three channels, so writing 0 to red alone turns the
    // white pixel black.
    source.SetRed(0, 0, 0);
    source.SetRed(1, 1, 0);
}

// A palette image of the given size with random indices 0 to 3 over four
// distinct colours.
void makeRandom(LoColorProbe& image, int width, int height, unsigned seed) {
    CBiLevelImage source;
    source.Create(width, height, 0, L"random");
    image.CreateFromImage(&source, 0);
    // Entries hold red in the low byte: entry 2 is red 0x99, green 0x66, blue 0x33, and entry 3 is
    // pure red. With the black and white of the conversion at 0 and 1 that makes four colours; the
    // entries from 4 on stay black.
    image.m_pPalette[2] = 0x00336699;
    image.m_pPalette[3] = 0x000000FF;
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.PrivateSetByte(x, y, static_cast<BYTE>(random() % 4));
}

}  // namespace

TEST(LoColorImage, ConstructionAndRegistration) {
    LoColorProbe image;
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_LOCOLOR);
    EXPECT_EQ(image.GetTitle(2), CString(L"LoColor "));
    EXPECT_EQ(image.m_pPixels, nullptr);
    EXPECT_EQ(image.m_pPalette, nullptr);
    // Without pixels there is nothing to display, and both display calls answer null instead of an
    // empty buffer.
    EXPECT_EQ(image.UpdateNormal(), nullptr);
    EXPECT_EQ(image.UpdateDimmed(), nullptr);
    ExpectRegistered<CLoColorImage>(image, "CLoColorImage", IMAGE_TYPE_LOCOLOR);
}

TEST(LoColorImage, WithoutAPaletteTheGreyRampAnswers) {
    LoColorProbe image;
    for (int i : {0, 1, 77, 255}) {
        const BYTE index = static_cast<BYTE>(i);
        EXPECT_EQ(image.GetPaletteRed(index), i);
        EXPECT_EQ(image.GetPaletteGreen(index), i);
        EXPECT_EQ(image.GetPaletteBlue(index), i);
    }
    // The distance is the sum of the three channel differences. On a grey ramp it is smallest at
    // the middle channel value: grey 20 is 10 + 0 + 10 = 20 away, while grey 19 is 9 + 1 + 11 = 21
    // away.
    EXPECT_EQ(image.GetClosestPaletteColor(10, 20, 30), 20);
    EXPECT_EQ(image.GetClosestPaletteColor(DWORD{0x00FFFFFF}), 255);
    // The display header takes its colours from the same ramp when the image has no palette.
    image.FillBitmapInfo();
    ASSERT_NE(image.m_pBitmapInfo, nullptr);
    const RGBQUAD entry = image.m_pBitmapInfo->bmiColors[200];
    EXPECT_EQ(entry.rgbRed, 200);
    EXPECT_EQ(entry.rgbGreen, 200);
    EXPECT_EQ(entry.rgbBlue, 200);
}

TEST(LoColorImage, FromABiLevelImage) {
    CBiLevelImage source;
    makeChequer(source);
    source.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(1, 0, 4);
    LoColorProbe image;
    ASSERT_EQ(image.CreateFromImage(&source, 7), 1);
    EXPECT_EQ(image.m_nBitsPerPixel, 8);
    // The recorded stride is the width 2 rounded up to 4, while the rows in memory take 2 bytes
    // each, as the four-byte buffer below shows.
    EXPECT_EQ(image.m_nBytesPerLine, 4);
    EXPECT_EQ(image.m_bDirty, 1);
    EXPECT_EQ(image.GetArraysByReference(), 0);
    EXPECT_STREQ(image.GetName(), L"chequer");
    // The source has the map it was created with and the one added above. The conversion brings
    // both along with their contents.
    ASSERT_EQ(image.GetImageMapCount(), 2);
    EXPECT_EQ(image.GetImageMap(1)->GetMapByte(1, 0), 4);
    // Bottom row (white, black) first, then the top row (black, white).
    EXPECT_EQ(image.Buffer(), (std::vector<BYTE>{1, 0, 0, 1}));
    EXPECT_EQ(ColoursOf(image), (std::vector<DWORD>{0, 0xFFFFFF, 0xFFFFFF, 0}));
    // A bi-level source uses the bytes 0 and 1 as indices, so entry 0 is black, entry 1 is white
    // and the other 254 entries are zero.
    std::vector<DWORD> palette(256, 0);
    palette[1] = 0xFFFFFF;
    EXPECT_EQ(image.Palette(), palette);
    EXPECT_EQ(image.GetRed(1, 0), 255);
    EXPECT_EQ(image.GetGreen(0, 0), 0);
}

TEST(LoColorImage, RowsAreExactlyTheWidthLong) {
    CBiLevelImage source;
    source.Create(5, 3, 0, nullptr);
    source.SetRed(4, 0, 1);  // top right: the last byte in memory
    source.SetRed(0, 2, 1);  // bottom left: the first
    LoColorProbe image;
    image.CreateFromImage(&source, 0);
    EXPECT_EQ(image.m_nBytesPerLine, 8);  // the recorded stride is not the rows'
    // The top row starts after two rows of 5 bytes. With the recorded stride of 8 it would start
    // at 16, beyond the 15 bytes of the buffer. Pixel (4, 0) is therefore byte 10 + 4 = 14.
    EXPECT_EQ(image.m_ppLines[0], image.m_pPixels + 10);
    EXPECT_EQ(image.m_ppLines[2], image.m_pPixels);
    std::vector<BYTE> expected(15, 0);
    expected[0] = 1;
    expected[14] = 1;
    EXPECT_EQ(image.Buffer(), expected);
}

TEST(LoColorImage, ColourWritesTakeTheNearestEntry) {
    struct Case {
        const char* what;
        void (*write)(CLoColorImage&);
        BYTE index;  // the index at (0, 0) afterwards, which starts black
    };
    // The palette is black at 0, white at 1 and black from 2 on, and the distance is the sum of
    // the channel differences. Light grey 0xC8 is 3 x 200 = 600 from black and 3 x 55 = 165 from
    // white, so it takes index 1. Among the many equal blacks the lowest index wins, hence 0 for
    // dark colours.
    const Case cases[] = {
        {"light grey", [](CLoColorImage& i) { i.SetRGBColor(0, 0, 0xC8C8C8); }, 1},
        {"dark grey", [](CLoColorImage& i) { i.SetRGBColor(0, 0, 0x0A0A0A); }, 0},
        {"middle grey, 381 against 384", [](CLoColorImage& i) { i.SetRGBColor(0, 0, 0x808080); }, 1},
        {"red on black: 255 against 510", [](CLoColorImage& i) { i.SetRed(0, 0, 255); }, 0},
        {"green on black", [](CLoColorImage& i) { i.SetGreen(0, 0, 255); }, 0},
        {"blue on black", [](CLoColorImage& i) { i.SetBlue(0, 0, 255); }, 0},
        {"yellow: 255 against 510", [](CLoColorImage& i) { i.SetRGBColor(0, 0, 0x00FFFF); }, 1},
        {"green off white",
         [](CLoColorImage& i) {
             // A write to one channel keeps the other two of the entry the pixel has now. After
             // this line the pixel is white, so clearing green asks for (255, 0, 255), which is
             // 255 from white and 510 from black, and the index stays 1.
             i.SetRGBColor(0, 0, 0xFFFFFF);
             i.SetGreen(0, 0, 0);
         },
         1},
    };
    for (const Case& c : cases) {
        CBiLevelImage source;
        makeChequer(source);
        LoColorProbe image;
        image.CreateFromImage(&source, 0);
        c.write(image);
        EXPECT_EQ(image.PrivateGetByte(0, 0), c.index) << c.what;
        EXPECT_EQ(image.Palette()[1], 0xFFFFFFu) << c.what;  // the palette never moves
    }
}

TEST(LoColorImage, NearestEntryTiesAndTheBound) {
    LoColorProbe image;
    makeRandom(image, 2, 2, 1);
    image.m_pPalette[0] = 0x00463C32;  // (50, 60, 70)
    image.m_pPalette[7] = 0x00463C32;
    // Entries 0 and 7 both match exactly, and the lower index is the answer.
    EXPECT_EQ(image.GetClosestPaletteColor(50, 60, 70), 0);
    // Raising red to 51 puts entry 0 at distance 1, so the exact match at 7 now wins although it
    // comes later.
    image.m_pPalette[0] = 0x00463C33;
    EXPECT_EQ(image.GetClosestPaletteColor(DWORD{0x00463C32}), 7);
    // Every entry at the greatest distance: none comes below 765.
    std::fill_n(image.m_pPalette, 256, 0x00FFFFFFu);
    EXPECT_EQ(image.GetClosestPaletteColor(0, 0, 0), 0);
    // White is 3 x 255 = 765 from black, and at that distance no entry is taken and the answer
    // stays 0. One step less red makes entry 9 764 away, which is enough for it to win.
    image.m_pPalette[9] = 0x00FFFFFE;
    EXPECT_EQ(image.GetClosestPaletteColor(0, 0, 0), 9);
}

TEST(LoColorImage, MatchingGoesThroughTheVirtualOperation) {
    class Fixed : public LoColorProbe {
    protected:
        // Answers an index that no real match would give for these colours, so a 3 in the buffer
        // shows that the write went through this override. The setters have to call the
        // three-channel form for that.
        int GetClosestPaletteColor(BYTE, BYTE, BYTE) override { return 3; }
    } image;
    CBiLevelImage source;
    makeChequer(source);
    image.CreateFromImage(&source, 0);
    image.SetRGBColor(0, 0, 0);
    image.SetRed(1, 0, 255);
    image.SetBlue(0, 1, 255);
    // The bottom row comes first: (0, 1) was written, (1, 1) was not and keeps its black index 0,
    // then both pixels of the top row were written.
    EXPECT_EQ(image.Buffer(), (std::vector<BYTE>{3, 0, 3, 3}));
}

TEST(LoColorImage, OutsideTheImage) {
    LoColorProbe image;
    makeRandom(image, 3, 2, 2);
    // The rows lie end to end, so x = -1 in the top row would be the last pixel of the row below
    // it if the column were not checked. Comparing the whole buffer catches a write that lands on
    // such a neighbour.
    const std::vector<BYTE> before = image.Buffer();
    const std::pair<int, int> outside[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}};
    for (const auto& [x, y] : outside) {
        EXPECT_EQ(image.GetRed(x, y), 0);
        EXPECT_EQ(image.GetGreen(x, y), 0);
        EXPECT_EQ(image.GetBlue(x, y), 0);
        image.SetRGBColor(x, y, 0x336699);
        image.SetRed(x, y, 0x99);
        image.SetGreen(x, y, 0x66);
        image.SetBlue(x, y, 0x33);
    }
    EXPECT_EQ(image.Buffer(), before);
}

TEST(LoColorImage, FromOtherSources) {
    PixelSource<CGreyScaleImage> grey(3, 2);
    grey.Set(0, 0, 0x000000);
    grey.Set(2, 0, 0x808080);
    grey.Set(1, 1, 0xFFFFFF);
    LoColorProbe fromGrey;
    // Grey levels serve as indices into a palette whose entries are those greys, so the conversion
    // loses nothing.
    ASSERT_EQ(fromGrey.CreateFromImage(&grey, 0), 1);
    EXPECT_EQ(ColoursOf(fromGrey), ColoursOf(grey));
    EXPECT_EQ(fromGrey.m_pPalette[0x80], 0x808080u);

    PixelSource<CHiColorImage> colour(3, 2);
    colour.Set(1, 0, 0x336699);
    LoColorProbe fromColour;
    ASSERT_EQ(fromColour.CreateFromImage(&colour, 0), 1);
    // A true-colour source gives its size and name but no pixels: no colours are chosen for a
    // palette, and the indices and entries are all zero.
    EXPECT_EQ(fromColour.Buffer(), std::vector<BYTE>(6, 0));
    EXPECT_EQ(fromColour.Palette(), std::vector<DWORD>(256, 0));
    EXPECT_STREQ(fromColour.GetName(), L"source");

    LoColorProbe palette;
    makeRandom(palette, 4, 3, 3);
    LoColorProbe fromPalette;
    ASSERT_EQ(fromPalette.CreateFromImage(&palette, 0), 1);
    EXPECT_EQ(fromPalette.Buffer(), palette.Buffer());
    EXPECT_EQ(fromPalette.Palette(), palette.Palette());
    // Equal contents at different addresses: the conversion copies the rows instead of sharing
    // them.
    EXPECT_NE(fromPalette.m_pPixels, palette.m_pPixels);
}

TEST(LoColorImage, RecreatingReleasesWhatTheImageHeld) {
    CBiLevelImage source;
    makeChequer(source);
    LoColorProbe image;
    makeRandom(image, 6, 4, 4);
    image.AddImageMap(PREDEFINED_KORVALE);
    image.AddComponent();
    // The image now holds a larger size, a second map, a component and a backup, so the checks
    // after the conversion can tell what was released from what was never there.
    image.CreateBackup();
    ASSERT_EQ(image.CreateFromImage(&source, 0), 1);
    EXPECT_EQ(image.GetWidth(), 2);
    // The source has just the one map it was created with. A count of 3 would mean that its map
    // had been added to the two the image had before.
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.Buffer(), (std::vector<BYTE>{1, 0, 0, 1}));

    // Converting the image itself keeps it as it is.
    const std::vector<DWORD> colours = ColoursOf(image);
    // Source and target are the same object, so releasing the target first would destroy what is
    // to be read. The call answers 1 and leaves pixels, name and maps alone.
    ASSERT_EQ(image.CreateFromImage(&image, 0), 1);
    EXPECT_EQ(ColoursOf(image), colours);
    EXPECT_STREQ(image.GetName(), L"chequer");
    EXPECT_EQ(image.GetImageMapCount(), 1);

    // The common Create, which the class keeps, empties it too: rows,
    // backup, maps and components, so that no rows of the old size stay
    // behind the new geometry. The name may be its own.
    image.AddImageMap(PREDEFINED_KORVALE);
    image.AddComponent();
    image.CreateBackup();
    ASSERT_EQ(image.Create(5, 4, 0, image.GetName()), 1);
    EXPECT_STREQ(image.GetName(), L"chequer");
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_bHasBackup, 0);
    // Create sets up the geometry and one map but no rows, so an image made this way has no pixels
    // until it is converted or duplicated into.
    EXPECT_EQ(image.m_ppLines, nullptr);
}

TEST(LoColorImage, ConvertingABorrowerLeavesTheLenderItsArrays) {
    LoColorProbe lender;
    makeRandom(lender, 4, 2, 5);
    const std::vector<BYTE> pixels = lender.Buffer();
    CBiLevelImage source;
    makeChequer(source);
    {
        // The scope ends before the lender is checked, so both the conversion and the destructor
        // of the borrower have to leave the lender's arrays alone.
        LoColorProbe borrower;
        borrower.CreateDuplicate(&lender, 1);
        ASSERT_EQ(borrower.CreateFromImage(&source, 0), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        EXPECT_NE(borrower.m_pPixels, lender.m_pPixels);
    }
    EXPECT_EQ(lender.Buffer(), pixels);
    EXPECT_EQ(lender.Palette()[2], 0x00336699u);
}

TEST(LoColorImage, DuplicateCopiesOrBorrows) {
    LoColorProbe source;
    makeRandom(source, 5, 3, 6);
    source.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(4, 2, 9);

    LoColorProbe copy;
    // The target starts with rows, a palette and a backup of another size, so the duplicate has to
    // replace them and drop the backup instead of filling an empty image.
    makeRandom(copy, 2, 2, 7);
    copy.CreateBackup();
    ASSERT_EQ(copy.CreateDuplicate(&source, 0), 1);
    EXPECT_EQ(copy.Buffer(), source.Buffer());
    EXPECT_EQ(copy.Palette(), source.Palette());
    EXPECT_EQ(copy.m_ppLines[0], copy.m_pPixels + 10);
    EXPECT_EQ(copy.m_bHasBackup, 0);
    EXPECT_EQ(copy.GetArraysByReference(), 0);
    EXPECT_EQ(copy.GetImageMap(1)->GetMapByte(4, 2), 9);
    source.m_pPalette[3] = 0x123456;
    source.PrivateSetByte(0, 0, 1);
    EXPECT_NE(copy.Palette(), source.Palette());  // nothing shared

    // Taken after the changes above, as the state that the source must still have once the
    // borrower is gone.
    const std::vector<BYTE> pixels = source.Buffer();
    const std::vector<DWORD> palette = source.Palette();
    {
        LoColorProbe borrower;
        ASSERT_EQ(borrower.CreateDuplicate(&source, 1), 1);
        EXPECT_EQ(borrower.GetArraysByReference(), 1);
        EXPECT_EQ(borrower.m_pPixels, source.m_pPixels);
        EXPECT_EQ(borrower.m_ppLines, source.m_ppLines);
        EXPECT_EQ(borrower.m_pPalette, source.m_pPalette);
        // For a borrower FreeMem forgets the pointers without deleting the arrays. The destructor
        // then runs on an image that has already let go of them, and the source must come through
        // both.
        borrower.FreeMem();
        EXPECT_EQ(borrower.m_pPixels, nullptr);
    }
    EXPECT_EQ(source.Buffer(), pixels);
    EXPECT_EQ(source.Palette(), palette);
}

TEST(LoColorImage, DuplicateRefusesOtherClassesAndItself) {
    LoColorProbe image;
    makeRandom(image, 3, 3, 8);
    const std::vector<BYTE> pixels = image.Buffer();
    const std::vector<DWORD> palette = image.Palette();
    ColourSource grey(IMAGE_TYPE_GREYSCALE, 4, 4);
    // A source of another class answers 0, whether a copy or a loan is asked for. The checks of
    // size, rows and palette further down show that neither refusal touched the image.
    EXPECT_EQ(image.CreateDuplicate(&grey, 0), 0);
    CBiLevelImage bilevel;
    makeChequer(bilevel);
    EXPECT_EQ(image.CreateDuplicate(&bilevel, 1), 0);
    // Duplicating an image into itself counts as success and does nothing; freeing the old arrays
    // first would lose the data to be copied.
    EXPECT_EQ(image.CreateDuplicate(&image, 0), 1);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.Buffer(), pixels);
    EXPECT_EQ(image.Palette(), palette);
    EXPECT_EQ(image.GetImageMapCount(), 1);

    // An image that was never created has neither rows nor palette to copy.
    LoColorProbe empty, copy;
    // Copying an image without arrays succeeds and gives one without arrays, whose pixels read as
    // 0.
    ASSERT_EQ(copy.CreateDuplicate(&empty, 0), 1);
    EXPECT_EQ(copy.m_pPalette, nullptr);
    EXPECT_EQ(copy.GetRed(0, 0), 0);
}

TEST(LoColorImage, Backups) {
    LoColorProbe image;
    makeRandom(image, 5, 2, 9);
    const std::vector<BYTE> pixels = image.Buffer();
    const std::vector<DWORD> palette = image.Palette();
    EXPECT_EQ(image.DiscardBackup(), 0);
    EXPECT_EQ(image.CreateBackup(), 1);
    // A second backup is refused while one is held, so the first state stays the one to go back
    // to.
    EXPECT_EQ(image.CreateBackup(), 0);
    image.PrivateSetByte(4, 0, 3);
    image.PrivateSetByte(0, 1, 2);
    image.m_pPalette[200] = 0x654321;
    // Cleared after the writes, so that the 0 expected further down shows that restoring does not
    // mark the image as changed.
    image.m_bDirty = 0;
    image.RestoreBackup();
    EXPECT_EQ(image.Buffer(), pixels);
    EXPECT_EQ(image.Palette(), palette);
    // The row table must point into the restored pixels. With two rows of 5 bytes the top row
    // starts at 5.
    EXPECT_EQ(image.m_ppLines[0], image.m_pPixels + 5);
    // Restoring uses the backup up: the flag and the pointer are cleared, and a second
    // RestoreBackup changes nothing.
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.m_pBackupPixels, nullptr);
    EXPECT_EQ(image.m_bDirty, 0);
    image.RestoreBackup();  // nothing to restore
    EXPECT_EQ(image.Buffer(), pixels);

    EXPECT_EQ(image.CreateBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 0);
    EXPECT_EQ(image.m_pBackupPalette, nullptr);

    // Without a palette the backup has none, and the restored image neither.
    LoColorProbe empty;
    // The backup counts as made even when there is nothing to copy, and restoring it leaves the
    // palette null.
    EXPECT_EQ(empty.CreateBackup(), 1);
    EXPECT_EQ(empty.m_pBackupPalette, nullptr);
    empty.RestoreBackup();
    EXPECT_EQ(empty.m_pPalette, nullptr);
}

TEST(LoColorImage, RestoringABorrowerGivesItArraysOfItsOwn) {
    LoColorProbe lender;
    makeRandom(lender, 4, 3, 10);
    const std::vector<BYTE> pixels = lender.Buffer();
    {
        LoColorProbe borrower;
        borrower.CreateDuplicate(&lender, 1);
        ASSERT_EQ(borrower.CreateBackup(), 1);
        borrower.PrivateSetByte(1, 1, 3);  // writes into the lender's rows
        EXPECT_EQ(lender.PrivateGetByte(1, 1), 3);
        // The borrower lets go of the lender's arrays and takes the backup's as its own. The 3
        // written through the loan stays in the lender.
        borrower.RestoreBackup();
        EXPECT_EQ(borrower.GetArraysByReference(), 0);
        EXPECT_NE(borrower.m_pPixels, lender.m_pPixels);
        EXPECT_EQ(borrower.Buffer(), pixels);
    }
    // Puts the old index back so that the whole buffer can be compared. Row 1 of three is also the
    // second row in memory, so pixel (1, 1) is byte 1 x 4 + 1 = 5.
    lender.PrivateSetByte(1, 1, pixels[static_cast<size_t>(1) * 4 + 1]);
    EXPECT_EQ(lender.Buffer(), pixels);
}

TEST(LoColorImage, DisplayHeader) {
    LoColorProbe image;
    makeRandom(image, 7, 3, 11);
    image.FillBitmapInfo();
    image.FillBitmapInfo();  // the first header is released
    ASSERT_NE(image.m_pBitmapInfo, nullptr);
    ExpectDisplayHeader(image.m_pBitmapInfo->bmiHeader, 7, 3, 8, 0);
    const RGBQUAD* colours = image.m_pBitmapInfo->bmiColors;
    // RGBQUAD lists blue, green, red, while a palette entry has red in its low byte. Entry 2,
    // 0x00336699, therefore becomes blue 0x33, green 0x66, red 0x99.
    const RGBQUAD expected[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0x33, 0x66, 0x99, 0}, {0, 0, 0xFF, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(colours[i].rgbBlue, expected[i].rgbBlue) << i;
        EXPECT_EQ(colours[i].rgbGreen, expected[i].rgbGreen) << i;
        EXPECT_EQ(colours[i].rgbRed, expected[i].rgbRed) << i;
        EXPECT_EQ(colours[i].rgbReserved, 0) << i;
    }
    EXPECT_EQ(colours[255].rgbRed, 0);
}

TEST(LoColorImage, DisplayBitsHaveRowsOfFourBytes) {
    struct Case {
        int width, height, bytesPerLine;  // 0 keeps the stride of the creation
    };
    // Widths that are multiples of 4 and not; strides as the creation and
    // the geometry operations record them, and a larger one.
    const Case cases[] = {{8, 3, 0}, {5, 3, 0}, {5, 3, 6}, {1, 2, 0}, {8, 2, 20}, {6, 1, 6}};
    for (const Case& c : cases) {
        LoColorProbe image;
        makeRandom(image, c.width, c.height, 12);
        // The conversion records multiples of 4, so other strides have to be set by hand.
        if (c.bytesPerLine) image.m_nBytesPerLine = c.bytesPerLine;
        const size_t stride = (static_cast<size_t>(c.width) + 3) / 4 * 4;
        // The display bits put their rows at the width rounded up to 4, but the dimmed buffer is
        // sized by the larger of that and the recorded stride. For width 8, height 2 and stride 20
        // that is 40 bytes: 16 of indices, then 24 zeros.
        const size_t size = std::max(stride, static_cast<size_t>(image.m_nBytesPerLine)) * c.height;
        std::vector<BYTE> expected(size, 0);
        for (int row = 0; row < c.height; ++row)  // bottom row first
            for (int x = 0; x < c.width; ++x) expected[row * stride + x] = image.PrivateGetByte(x, c.height - 1 - row);

        BYTE* normal = image.UpdateNormal();
        ASSERT_NE(normal, nullptr);
        // A width that is a multiple of 4 needs no padding, so the pixel buffer itself serves as
        // the display bits and nothing is copied.
        if (c.width % 4 == 0) {
            EXPECT_EQ(normal, image.m_pPixels) << c.width;
        }
        // Compares stride x height bytes and not the full size, because the result may be the
        // pixel buffer, which ends there: 16 bytes for 8 x 2, whatever stride is recorded.
        EXPECT_EQ(std::vector<BYTE>(normal, normal + stride * c.height),
                  std::vector<BYTE>(expected.begin(), expected.begin() + long(stride * c.height)))
            << c.width;
        image.PrivateSetByte(0, 0, 3);
        // Pixel (0, 0) is in the top row, which is the last in memory, so it starts at (height -
        // 1) x stride.
        expected[(c.height - 1) * stride] = 3;
        normal = image.UpdateNormal();  // rebuilt from the rows as they are now
        EXPECT_EQ(normal[(c.height - 1) * stride], 3) << c.width;

        // The dimmed bits are a new array that the caller has to delete, hence the unique_ptr. The
        // normal bits stay with the image and are not deleted here.
        std::unique_ptr<BYTE[]> dimmed(image.UpdateDimmed());
        ASSERT_NE(dimmed.get(), nullptr);
        EXPECT_NE(dimmed.get(), normal);
        EXPECT_EQ(std::vector<BYTE>(dimmed.get(), dimmed.get() + size), expected) << c.width;
    }
}
