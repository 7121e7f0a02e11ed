// TIFF import and export of the bi-level, grey-scale and true-colour
// classes: the files they write, round trips, the files of other layouts
// they read, the label colours in true-colour exports, refused and damaged
// files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <memory>
#include <random>

#include "archive_util.h"
#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "tiff_util.h"

using tiff_test::Tags;

namespace {

// The using-declarations republish these CImage members as public, so a test that creates its
// object as Probe<CBiLevelImage> or Probe<CHiColorImage> can read and set them directly. Objects
// made by a factory are not Probes; BitsProbe serves those.
template <class Base>
class Probe : public Base {
public:
    using CImage::m_anResolution;
    using CImage::m_bDirty;
    using CImage::m_nBitsPerPixel;
    using CImage::m_Update;
};

// The bits per pixel of any image, which a refused file must leave as the
// constructor set them.
class BitsProbe : public CImage {
public:
    // The member pointer has to be named through BitsProbe to pass the access check, but its type
    // belongs to CImage. It can therefore be applied to any CImage object, also one that is not a
    // BitsProbe.
    static int Of(CImage& image) { return image.*(&BitsProbe::m_nBitsPerPixel); }
};

// Pixel (x, y) of a true-colour image as red, green, blue and the fourth
// byte, read from its buffer (row 0 at the top, the buffer bottom-up).
std::vector<BYTE> RGBX(CHiColorImage& image, int x, int y) {
    // At 4 bytes per pixel the rows need no padding, so the offset is plain arithmetic. In a 7 x 5
    // image, pixel (2, 1) lies in buffer row 5 - 1 - 1 = 3, at 3 * 7 * 4 + 2 * 4 = 92.
    const BYTE* p = image.UpdateNormal() + static_cast<size_t>(image.GetHeight() - 1 - y) * image.GetWidth() * 4 + x * 4;
    // The buffer holds blue, green, red, fourth; the order is turned round here so that results
    // compare directly with the samples of a TIFF scanline.
    return {p[2], p[1], p[0], p[3]};
}

// Uses the same offset as RGBX, plus 3, and leaves the three colour bytes as they are.
void SetFourth(CHiColorImage& image, int x, int y, BYTE value) {
    image.UpdateNormal()[static_cast<size_t>(image.GetHeight() - 1 - y) * image.GetWidth() * 4 + x * 4 + 3] = value;
}

// Flattens the image from the top row down to three bytes per pixel, the low byte of the colour
// first: 0x3264C8 gives 200, 100, 50. Going through GetRGBColor keeps the comparison independent
// of the buffer layout. The fourth byte of true-colour pixels is not included, so tests that care
// about it use RGBX.
std::vector<BYTE> Pixels(CImage& image) {
    std::vector<BYTE> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const DWORD c = image.GetRGBColor(x, y);
            pixels.insert(pixels.end(), {BYTE(c), BYTE(c >> 8), BYTE(c >> 16)});
        }
    return pixels;
}

// Reads the file into image through CreateFromTIFF, with the file opened
// as the loader opens it.
int Read(CImage& image, const std::string& path, const wchar_t* name = L"read") {
    // The handle stays in this local until CreateFromTIFF has returned. Callers look at the image
    // only after that, so what they check cannot depend on an open file.
    const tiff_io::File file = tiff_test::OpenRead(path);
    return image.CreateFromTIFF(file.get(), name);
}

// A new object of each reading class.
const std::vector<std::pair<const char*, std::function<CImage*()>>> kReaders = {
    {"bi-level", [] { return new CBiLevelImage; }},
    {"grey-scale", [] { return new CGreyScaleImage; }},
    {"true-colour", [] { return new CHiColorImage; }},
};

class TiffImport : public tiff_test::TiffFolder {};

}  // namespace

TEST_F(TiffImport, BiLevelRoundTripKeepsEveryPixelAtEveryWidth) {
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The widths lie around the byte and 4-byte limits of packed rows: 4 pixels fill part of a
    // byte, 9 spill into a second one, and 31, 32 and 33 sit just below, at and just above 4
    // bytes.
    const std::pair<int, int> sizes[] = {{1, 1}, {4, 2}, {9, 3}, {31, 2}, {32, 5}, {33, 4}, {100, 7}};
    for (const auto& [width, height] : sizes) {
        CBiLevelImage image;
        image.Create(width, height, 0, L"page");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.SetRed(x, y, static_cast<BYTE>(random() & 1));
        // The name is the same for every size, so each export also has to replace the longer or
        // shorter file of the round before.
        const std::wstring path = Path(L"bilevel.tif");
        ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
        Probe<CBiLevelImage> back;
        ASSERT_EQ(Read(back, Narrow(path), L"back"), 1) << width;
        EXPECT_EQ(back.GetWidth(), width);
        EXPECT_EQ(back.GetHeight(), height);
        EXPECT_EQ(Pixels(back), Pixels(image)) << width;
        EXPECT_STREQ(back.GetName(), L"back");
        EXPECT_EQ(back.m_nBitsPerPixel, 1);
        EXPECT_EQ(back.m_bDirty, 1);
        EXPECT_EQ(back.m_anResolution[0], 1);
        ASSERT_EQ(back.GetImageMapCount(), 1);
        EXPECT_EQ(back.GetImageMap(0)->GetName(), CString(L"Standard"));
        // The array count by reference is 0 because the pixels come from the file and belong to
        // the new image.
        EXPECT_EQ(back.GetArraysByReference(), 0);
    }
}

TEST_F(TiffImport, WrittenFilesCarryTheirTagsAndNothingElse) {
    struct Case {
        std::function<CImage*()> make;
        uint16_t samples, bits, photometric;
        tmsize_t scanline;
    };
    // The last number is the scanline length for 9 pixels: 9 bits round up to 2 bytes, 9 grey
    // samples take 9 bytes, and 9 * 4 samples take 36. A grey row in memory is rounded up to 12
    // bytes, so padding written to the file by mistake would show here.
    const Case cases[] = {
        {[] { return new CBiLevelImage; }, 1, 1, PHOTOMETRIC_MINISBLACK, 2},
        {[] { return new CGreyScaleImage; }, 1, 8, PHOTOMETRIC_MINISBLACK, 9},
        {[] { return new CHiColorImage; }, 4, 8, PHOTOMETRIC_RGB, 36},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CImage> image(c.make());
        image->Create(9, 3, 0xFFFFFF, L"x");
        const std::wstring path = Path(L"tags.tif");
        ASSERT_EQ(image->ExportTIFF(path.c_str()), 1);
        const tiff_io::File file = tiff_test::OpenRead(Narrow(path));
        ASSERT_TRUE(file);
        // TIFFGetField takes variable arguments and writes through the pointers unchecked, so each
        // variable must have the exact width of its tag: 32 bits for the two image sizes, 16 bits
        // for the others.
        uint32_t width = 0, height = 0;
        uint16_t compression = 0, planar = 0, samples = 0, bits = 0, fill = 0, photometric = 0;
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_IMAGEWIDTH, &width));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &height));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_COMPRESSION, &compression));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_PLANARCONFIG, &planar));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_SAMPLESPERPIXEL, &samples));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_BITSPERSAMPLE, &bits));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_FILLORDER, &fill));
        EXPECT_TRUE(TIFFGetField(file.get(), TIFFTAG_PHOTOMETRIC, &photometric));
        EXPECT_EQ(width, 9u);
        EXPECT_EQ(height, 3u);
        EXPECT_EQ(compression, COMPRESSION_NONE);
        EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(fill, FILLORDER_MSB2LSB);
        EXPECT_EQ(photometric, c.photometric);
        EXPECT_EQ(TIFFScanlineSize(file.get()), c.scanline);
        uint16_t count = 0;
        const uint16_t* extra = nullptr;
        float resolution = 0;
        uint16_t orientation = 0;
        // TIFFGetField, unlike TIFFGetFieldDefaulted, gives 0 for a tag that is not in the
        // directory. These three lines thus prove absence and would not be fooled by a default
        // value. The missing extra-samples tag matters for true colour, where the fourth sample is
        // left undeclared.
        EXPECT_FALSE(TIFFGetField(file.get(), TIFFTAG_EXTRASAMPLES, &count, &extra));
        EXPECT_FALSE(TIFFGetField(file.get(), TIFFTAG_XRESOLUTION, &resolution));
        EXPECT_FALSE(TIFFGetField(file.get(), TIFFTAG_ORIENTATION, &orientation));
    }
}

TEST_F(TiffImport, BiLevelRowsArePackedMostSignificantBitFirstWithWhiteAsOne) {
    struct Case {
        int width;
        std::vector<BYTE> top;  // pixels of the top row
        std::vector<BYTE> scanline;
    };
    // In the 12-pixel case the bits 1000 0001 1111 become 0x81 and 0xF0, the last four bits being
    // zero padding. In the 9-pixel case the only white pixel is the top bit of the second byte,
    // 0x80.
    const Case cases[] = {
        {9, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00, 0x80}},
        {4, {0, 1, 1, 0}, {0x60}},
        {12, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {0x81, 0xF0}},
    };
    for (const Case& c : cases) {
        CBiLevelImage image;
        image.Create(c.width, 2, 0, L"x");
        // Only row 0 is set; row 1 keeps the black fill from Create. The zero row expected second
        // in the file therefore also shows that the top row is written first.
        for (int x = 0; x < c.width; ++x) image.SetRed(x, 0, c.top[x]);
        const std::wstring path = Path(L"packed.tif");
        ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
        const auto rows = tiff_test::ReadRows(Narrow(path));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], c.scanline) << c.width;
        EXPECT_EQ(rows[1], std::vector<BYTE>(c.scanline.size(), 0));
    }
}

TEST_F(TiffImport, WhiteIsZeroBiLevelFileReadsAsTheInvertedBlackIsZeroFile) {
    // Ten pixels use one byte and the top two bits of the next, so 0xC0 in the last row sets
    // pixels 8 and 9, and the low six bits belong to no pixel.
    const std::vector<std::vector<BYTE>> rows = {{0xA5, 0x80}, {0x0F, 0x00}, {0xFF, 0xC0}};
    Tags tags;
    tags.width = 10;
    tags.height = 3;
    tags.bits = 1;
    tiff_test::Write(Narrow(Path(L"black.tif")), tags, rows);
    // Both files hold the same bytes and differ only in this tag, so any difference between the
    // two images comes from how the reader treats it.
    tags.photometric = PHOTOMETRIC_MINISWHITE;
    tiff_test::Write(Narrow(Path(L"white.tif")), tags, rows);
    CBiLevelImage black, white;
    ASSERT_EQ(Read(black, Narrow(Path(L"black.tif"))), 1);
    ASSERT_EQ(Read(white, Narrow(Path(L"white.tif"))), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            // Pixel 0 is the highest bit of its byte. For x = 2 in the first row, 0xA5 is 1010
            // 0101 and the shift by 5 gives 1; for x = 8 the second byte is shifted by 7.
            const int bit = (rows[y][x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(black.GetRed(x, y), bit) << x << "," << y;
            // Inverted pixels must still be exactly 0 or 1, which a comparison of colours alone
            // might not show.
            EXPECT_EQ(white.GetRed(x, y), 1 - bit) << x << "," << y;
        }
}

TEST_F(TiffImport, GreyScaleRoundTripAndWhiteIsZero) {
    std::mt19937 random(11);
    CGreyScaleImage image;
    // A width of 5 makes the row in memory 8 bytes long while the scanline has 5, so a mix-up of
    // the two lengths would shift the later rows.
    image.Create(5, 4, 0, L"grey");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) image.SetRed(x, y, static_cast<BYTE>(random()));
    const std::wstring path = Path(L"grey.tif");
    ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
    CGreyScaleImage back;
    ASSERT_EQ(Read(back, Narrow(path)), 1);
    EXPECT_EQ(Pixels(back), Pixels(image));
    // Looks into the file itself, because a round trip would not notice rows turned upside down by
    // both the export and the import.
    EXPECT_EQ(tiff_test::ReadRows(Narrow(path))[0][4], image.GetRed(4, 0));  // top row first

    Tags tags;
    tags.width = 3;
    tags.photometric = PHOTOMETRIC_MINISWHITE;
    // WhiteIsZero samples are read as 255 minus the sample: 10 becomes 245, 0 becomes 255 and 255
    // becomes 0.
    tiff_test::Write(Narrow(Path(L"white.tif")), tags, {{10, 0, 255}});
    CGreyScaleImage white;
    ASSERT_EQ(Read(white, Narrow(Path(L"white.tif"))), 1);
    EXPECT_EQ(white.GetRed(0, 0), 245);
    EXPECT_EQ(white.GetRed(1, 0), 255);
    EXPECT_EQ(white.GetRed(2, 0), 0);
}

// Samples of other sizes are copied as bytes, cut at the row length (width
// rounded up to 4 bytes): a 16-bit row fills the row with its first bytes
// (native order, as libtiff delivers them), a 4-bit row fills only its own
// length.
TEST_F(TiffImport, GreyScaleCopiesOtherSampleSizesAsBytesWithinTheRow) {
    struct Case {
        uint16_t bits;
        uint32_t width;
        std::vector<BYTE> scanline;
        std::vector<BYTE> pixels;
    };
    // With 16 bits and width 3, the scanline has 6 bytes but the row only 4, so 1, 2, 3, 4 are
    // copied and three of them are pixels. With width 5, 8 of the 10 bytes fit. With 4 bits and
    // width 4, the scanline has 2 bytes and the other two pixels stay 0.
    const Case cases[] = {
        {16, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3}},
        {16, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}},
        {4, 4, {0x12, 0x34}, {0x12, 0x34, 0, 0}},
    };
    for (const Case& c : cases) {
        Tags tags;
        tags.width = c.width;
        tags.bits = c.bits;
        tiff_test::Write(Narrow(Path(L"other.tif")), tags, {c.scanline});
        CGreyScaleImage image;
        ASSERT_EQ(Read(image, Narrow(Path(L"other.tif"))), 1) << c.bits;
        std::vector<BYTE> pixels;
        for (uint32_t x = 0; x < c.width; ++x) pixels.push_back(image.GetRed(static_cast<int>(x), 0));
        EXPECT_EQ(pixels, c.pixels) << c.bits << " bits, width " << c.width;
    }
}

TEST_F(TiffImport, TrueColourRoundTripKeepsColoursAndTheTopRowOnTop) {
    std::mt19937 random(3);
    CHiColorImage image;
    image.Create(7, 5, 0, L"colour");
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            image.SetRGBColor(x, y, random() & 0xFFFFFF);
            // The fourth byte gets random values too, so the test notices if the export or import
            // drops it or sets it to a constant.
            SetFourth(image, x, y, static_cast<BYTE>(random()));
        }
    const std::wstring path = Path(L"colour.tif");
    ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
    const auto rows = tiff_test::ReadRows(Narrow(path));
    ASSERT_EQ(rows.size(), 5u);
    // Checks the written samples first, in the order red, green, blue, fourth, so that an error in
    // the export is not hidden by a matching error in the import.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(std::vector<BYTE>(rows[y].begin() + 4 * x, rows[y].begin() + 4 * x + 4), RGBX(image, x, y));
    CHiColorImage back;
    ASSERT_EQ(Read(back, Narrow(path)), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The colours survive next to an arbitrary fourth byte because libtiff leaves samples
            // with associated alpha unchanged. For unassociated alpha it would multiply them by
            // the alpha value.
            EXPECT_EQ(back.GetRGBColor(x, y), image.GetRGBColor(x, y)) << x << "," << y;
            EXPECT_EQ(RGBX(back, x, y)[3], RGBX(image, x, y)[3]);  // libtiff takes it for associated alpha
        }
}

// Every layout that libtiff turns into RGBA reaches the true-colour class:
// red, green and blue of the sample, and alpha as the fourth byte.
TEST_F(TiffImport, TrueColourReadsEveryLayoutThatLibtiffConvertsToRGBA) {
    struct Case {
        const char* name;
        Tags tags;
        std::vector<BYTE> scanline;
        std::vector<BYTE> pixel;  // red, green, blue, fourth of pixel 0
    };
    auto tags = [](uint16_t samples, uint16_t bits, int photometric) {
        Tags t;
        t.samples = samples;
        t.bits = bits;
        t.photometric = photometric;
        return t;
    };
    Tags rgba = tags(4, 8, PHOTOMETRIC_RGB);
    rgba.extraSample = EXTRASAMPLE_ASSOCALPHA;
    Tags palette = tags(1, 8, PHOTOMETRIC_PALETTE);
    palette.colourMap = true;
    Tags cmyk = tags(4, 8, PHOTOMETRIC_SEPARATED);
    cmyk.inkSet = INKSET_CMYK;
    // Layouts without alpha give 255 as the fourth byte. The 16-bit samples have two equal bytes,
    // so byte order does not matter and 0xC8C8 reduces to 200. WhiteIsZero 77 gives 255 - 77 =
    // 178. For CMYK, full magenta without black removes only green, which leaves 255, 0, 255.
    const Case cases[] = {
        {"RGB 8", tags(3, 8, PHOTOMETRIC_RGB), {200, 100, 50}, {200, 100, 50, 255}},
        {"RGB 16", tags(3, 16, PHOTOMETRIC_RGB), {0xC8, 0xC8, 0x64, 0x64, 0x32, 0x32}, {200, 100, 50, 255}},
        {"RGBA", rgba, {40, 30, 20, 80}, {40, 30, 20, 80}},
        {"grey 8", tags(1, 8, PHOTOMETRIC_MINISBLACK), {77}, {77, 77, 77, 255}},
        {"WhiteIsZero 8", tags(1, 8, PHOTOMETRIC_MINISWHITE), {77}, {178, 178, 178, 255}},
        {"bi-level", tags(1, 1, PHOTOMETRIC_MINISBLACK), {0x80}, {255, 255, 255, 255}},
        {"palette", palette, {90}, {90, 90, 90, 255}},
        {"CMYK", cmyk, {0, 255, 0, 0}, {255, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        const std::string path = Narrow(Path(L"layout.tif"));
        tiff_test::Write(path, c.tags, {c.scanline});
        CHiColorImage image;
        ASSERT_EQ(Read(image, path), 1) << c.name;
        EXPECT_EQ(RGBX(image, 0, 0), c.pixel) << c.name;
    }
}

// libtiff reads no scanlines from a tiled file: the scanline readers fail
// on it, while the true-colour class reads it through RGBA.
TEST_F(TiffImport, TiledFilesAreReadOnlyThroughRGBA) {
    Tags tags;
    // Tiles of 16 make a grid of 2 x 2 for 20 x 18 pixels, in which the right and bottom tiles are
    // only partly used. The largest sample is 10 * 17 + 19 = 189, so no value wraps in a byte.
    tags.width = 20;
    tags.height = 18;
    tags.tile = 16;
    std::vector<std::vector<BYTE>> rows(18, std::vector<BYTE>(20));
    for (uint32_t y = 0; y < 18; ++y)
        for (uint32_t x = 0; x < 20; ++x) rows[y][x] = static_cast<BYTE>(10 * y + x);
    const std::string path = Narrow(Path(L"tiled.tif"));
    tiff_test::Write(path, tags, rows);
    CGreyScaleImage grey;
    CBiLevelImage bilevel;
    EXPECT_EQ(Read(grey, path), 0);
    EXPECT_EQ(grey.GetImageMapCount(), 0);
    EXPECT_EQ(Read(bilevel, path), 0);
    CHiColorImage colour;
    ASSERT_EQ(Read(colour, path), 1);
    // Multiplying by 0x010101 repeats the grey sample in all three colour bytes: 0x4D becomes
    // 0x4D4D4D.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(colour.GetRGBColor(x, y), rows[y][x] * 0x010101u) << x << "," << y;
}

TEST_F(TiffImport, TrueColourExportPaintsTheFirstMapColourWithTheColourMapFlag) {
    // Pixel 0 has no label, pixel 1 "Background" in "Standard", pixel 2
    // "Text" in "Korvale", pixel 3 both.
    for (const bool paint : {true, false}) {
        Probe<CHiColorImage> image;
        image.Create(4, 1, 0x3264C8, L"x");  // red 200, green 100, blue 50
        // The four pixels get 10 to 13 as their fourth byte, different values that show below
        // whether painting touches it.
        for (int x = 0; x < 4; ++x) SetFourth(image, x, 0, static_cast<BYTE>(10 + x));
        CImageMap* korvale = image.AddImageMap(PREDEFINED_KORVALE);
        ASSERT_NE(korvale, nullptr);
        const BYTE text = korvale->GetPTByteLabel(L"Text");
        // Map 0 is the "Standard" map that the image already has after Create; the map added above
        // comes after it. That order decides which colour pixel 3 gets.
        image.GetImageMap(0)->SetMapByte(1, 0, 1);
        image.GetImageMap(0)->SetMapByte(3, 0, 1);
        korvale->SetMapByte(2, 0, text);
        korvale->SetMapByte(3, 0, text);
        // The painted round changes no flags and so relies on the colour map flag being set in a
        // new image; the other round clears just this one bit.
        if (!paint) image.m_Update.wFlags = static_cast<WORD>(image.m_Update.wFlags & ~UPDATE_COLOURMAP);
        const std::wstring path = Path(L"maps.tif");
        ASSERT_EQ(image.ExportTIFF(path.c_str()), 1);
        const auto rows = tiff_test::ReadRows(Narrow(path));
        ASSERT_EQ(rows.size(), 1u);
        const std::vector<BYTE> own = {200, 100, 50};
        // With painting on, pixel 1 becomes blue from "Standard" and pixel 2 green from the second
        // map. Pixel 3 is labelled in both and becomes blue, because the first map with a label
        // wins. Pixel 0 keeps its own colour.
        const std::vector<BYTE> expected[] = {own, paint ? std::vector<BYTE>{0, 0, 192} : own,
                                              paint ? std::vector<BYTE>{0, 192, 0} : own,
                                              paint ? std::vector<BYTE>{0, 0, 192} : own};
        for (int x = 0; x < 4; ++x) {
            std::vector<BYTE> written(rows[0].begin() + 4 * x, rows[0].begin() + 4 * x + 4);
            std::vector<BYTE> want = expected[x];
            // The label colour replaces only red, green and blue; the fourth byte is written from
            // the pixel even where it is painted.
            want.push_back(static_cast<BYTE>(10 + x));
            EXPECT_EQ(written, want) << "pixel " << x << (paint ? " painted" : " plain");
            EXPECT_EQ(image.GetRGBColor(x, 0), 0x3264C8u);  // the pixels stay
        }
    }
}

TEST_F(TiffImport, SeparatePlanesAreRefusedWithTheTraceLineAndLeaveTheImageUncreated) {
    Tags tags;
    tags.width = 2;
    tags.samples = 3;
    tags.photometric = PHOTOMETRIC_RGB;
    tags.planar = PLANARCONFIG_SEPARATE;
    // With separate planes every scanline holds one sample kind, so these are the red, green and
    // blue rows of two pixels each.
    tiff_test::Write(Narrow(Path(L"planes.tif")), tags, {{1, 2}, {3, 4}, {5, 6}});
    for (const auto& [name, make] : kReaders) {
        std::unique_ptr<CImage> image(make());
        tiff_test::TraceLines trace;
        EXPECT_EQ(Read(*image, Narrow(Path(L"planes.tif"))), 0) << name;
        EXPECT_TRUE(trace.Has("Planar cofiguration is not contiguous\n")) << name;
        EXPECT_EQ(image->GetImageMapCount(), 0) << name;
        EXPECT_EQ(image->GetWidth(), 0) << name;
        EXPECT_EQ(image->UpdateNormal(), nullptr) << name;
    }
}

TEST_F(TiffImport, AFileOfNoneGivesZeroWithoutATrace) {
    for (const auto& [name, make] : kReaders) {
        std::unique_ptr<CImage> image(make());
        tiff_test::TraceLines trace;
        // Null stands for a file that did not open. The readers must return 0 before they pass it
        // to libtiff, and leave the image without maps.
        EXPECT_EQ(image->CreateFromTIFF(nullptr, L"x"), 0) << name;
        EXPECT_TRUE(trace.lines.empty()) << name;
        EXPECT_EQ(image->GetImageMapCount(), 0) << name;
    }
}

TEST_F(TiffImport, ExportGivesZeroAndNoFileWithoutPixelsOrAPlaceToWrite) {
    // The palette class and the base class write no TIFF.
    const std::wstring path = Path(L"none.tif");
    CLoColorImage palette;
    CImage base;
    EXPECT_EQ(palette.ExportTIFF(path.c_str()), 0);
    EXPECT_EQ(base.ExportTIFF(path.c_str()), 0);
    EXPECT_FALSE(Exists(path));
    // Images never created have no pixels to write.
    for (const auto& [name, make] : kReaders) {
        std::unique_ptr<CImage> image(make());
        EXPECT_EQ(image->ExportTIFF(path.c_str()), 0) << name;
        EXPECT_FALSE(Exists(path)) << name;
    }
    // Nor has an image loaded from an archive with borrowed arrays.
    CGreyScaleImage owner, borrower;
    owner.Create(4, 4, 0, L"owner");
    // The 1 makes the borrower share the owner's arrays instead of holding its own. Stored and
    // loaded again, it has its size but no pixels.
    borrower.CreateDuplicate(&owner, 1);
    std::unique_ptr<CObject> loaded(LoadObject(StoreObject(&borrower)));
    auto* grey = dynamic_cast<CGreyScaleImage*>(loaded.get());
    ASSERT_NE(grey, nullptr);
    // The width shows that loading worked, so the 0 from the export below is due to the missing
    // pixels and not to an empty size.
    ASSERT_EQ(grey->GetWidth(), 4);
    EXPECT_EQ(grey->ExportTIFF(path.c_str()), 0);
    EXPECT_FALSE(Exists(path));
    // Nor has an image without rows or columns: a file of it would not load.
    for (const auto& [name, make] : kReaders)
        for (const auto& [width, height] : {std::pair{21, 0}, std::pair{0, 5}}) {
            std::unique_ptr<CImage> image(make());
            // Create accepts a size with no rows or no columns and returns 1, so the refusal has
            // to come from ExportTIFF.
            ASSERT_EQ(image->Create(width, height, 0, L"empty"), 1);
            EXPECT_EQ(image->ExportTIFF(path.c_str()), 0) << name << " " << width << " x " << height;
            EXPECT_FALSE(Exists(path)) << name << " " << width << " x " << height;
        }
    // A path that cannot be created.
    const std::wstring missing = Path(L"no/such/folder.tif");
    for (const auto& [name, make] : kReaders) {
        std::unique_ptr<CImage> image(make());
        image->Create(3, 3, 0, L"x");
        EXPECT_EQ(image->ExportTIFF(missing.c_str()), 0) << name;
        EXPECT_FALSE(Exists(missing)) << name;
    }
}

// A write that fails half-way (here at the file size limit) is reported,
// not taken for success.
TEST_F(TiffImport, ExportReportsAWriteThatFails) {
    struct sigaction ignore {}, previous{};
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, and the export can report it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    for (const auto& [name, make] : kReaders) {
        std::unique_ptr<CImage> image(make());
        // Even the smallest of the three files exceeds the limit of 4096 bytes: at one bit per
        // pixel, 512 rows of 64 bytes are 32768 bytes.
        image->Create(512, 512, 0, L"x");
        const std::wstring path = Path(L"full.tif");
        limit = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = image->ExportTIFF(path.c_str());
        // The limit holds for the whole process, so it is lifted before the check below, whose
        // report may itself go to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, 0) << name;
    }
    // The old handler returns only after the last round has restored the limit.
    sigaction(SIGXFSZ, &previous, nullptr);
}

// The true-colour class borrows a reference's arrays; reading a file gives
// it arrays of its own and leaves the reference's alone.
TEST_F(TiffImport, ReadingIntoABorrowingImageLeavesTheBorrowedArraysToTheirOwner) {
    CHiColorImage owner, borrower, source;
    owner.Create(3, 2, 0x010203, L"owner");
    borrower.SetReferenceImage(&owner);
    ASSERT_EQ(borrower.GetArraysByReference(), 1);
    // The source is 2 x 2 and the owner 3 x 2, so the borrower needs arrays of another size and
    // cannot just overwrite the ones it shares.
    source.Create(2, 2, 0x445566, L"source");
    ASSERT_EQ(source.ExportTIFF(Path(L"source.tif").c_str()), 1);
    ASSERT_EQ(Read(borrower, Narrow(Path(L"source.tif"))), 1);
    EXPECT_EQ(borrower.GetArraysByReference(), 0);
    EXPECT_NE(borrower.UpdateNormal(), owner.UpdateNormal());
    EXPECT_EQ(borrower.GetRGBColor(1, 1), 0x445566u);
    EXPECT_EQ(owner.GetRGBColor(2, 1), 0x010203u);
}

// Damaged and hostile files end in 0 and an image left as it was. Where
// the file itself shows a size to be bogus, the readers refuse it before
// they allocate for it: each case names the check that stops it ("open":
// libtiff refuses the file, "frame": the size tags, "rows": the bound of the
// buffers and of the data for them, or the data missing from the file,
// "scanline": the scanline bound); "read" cases pass the checks and fail
// when the data is decoded.
TEST_F(TiffImport, DamagedAndHostileFilesAreRefused) {
    struct Damage {
        const char* name;
        uint16_t compression;
        std::function<void(std::vector<BYTE>&)> apply;
        // Being a std::string, this makes the later comparison with the stage name compare text
        // and not two pointers.
        std::string refusedBy;
        bool grey = false;  // damages an 8-bit grey file, else an RGB file
    };
    auto size = [](uint32_t width, uint32_t height) {
        // The values are captured by copy because the returned function runs long after this call
        // has ended.
        return [=](std::vector<BYTE>& bytes) {
            tiff_test::PatchTag(bytes, TIFFTAG_IMAGEWIDTH, width);
            tiff_test::PatchTag(bytes, TIFFTAG_IMAGELENGTH, height);
            tiff_test::PatchTag(bytes, TIFFTAG_ROWSPERSTRIP, height);
        };
    };
    // Half the image data goes and the directory moves up: the later strips
    // lie beyond the end of the file.
    auto truncate = [](std::vector<BYTE>& bytes) { tiff_test::CutData(bytes, 0.5); };
    // libtiff writes the directory behind the image data, so cutting the file in half removes it
    // and the file cannot be opened.
    auto chopFile = [](std::vector<BYTE>& bytes) { bytes.resize(bytes.size() / 2); };
    auto garbage = [](std::vector<BYTE>& bytes) {
        // The first 8 bytes are the TIFF header with the offset of the directory; they stay intact
        // so that the file still opens and the damage is met only in decoding.
        for (size_t i = 8; i < 8 + 200 && i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 37);
    };
    // width pixels of 65535 bits, in height rows.
    auto bits = [&](uint32_t width, uint32_t height) {
        // The inner function copies everything it uses, including the size helper, which the outer
        // one only refers to.
        return [=](std::vector<BYTE>& bytes) {
            size(width, height)(bytes);
            tiff_test::PatchTag(bytes, TIFFTAG_BITSPERSAMPLE, 0xFFFF);
        };
    };
    // The bits cases lie just over their bound: 16388 * 65535 bits are 134248448 bytes, rounded
    // up, against 134217728 in 128 MiB. With 64 such rows the data comes to about 8 GiB and is
    // refused earlier, at "rows". The 8000 x 8000 RGB case claims 192000000 bytes where the file
    // holds 12288. LZW at 2000 x 2000 passes the size checks and fails in decoding.
    const Damage damages[] = {
        {"huge size", COMPRESSION_NONE, size(100000, 100000), "rows"},
        {"width beyond int rows", COMPRESSION_NONE, size(0x7FFFFFFF, 1), "frame"},
        {"height beyond the bound", COMPRESSION_NONE, size(1, 0xFFFFFFFF), "frame"},
        {"size not in the file", COMPRESSION_NONE, size(8000, 8000), "rows"},
        {"zero width", COMPRESSION_NONE, size(0, 8), "open"},
        {"compressed bogus size", COMPRESSION_LZW, size(2000, 2000), "read"},
        {"compressed huge size", COMPRESSION_PACKBITS, size(60000, 60000), "rows"},
        {"truncated data", COMPRESSION_NONE, truncate, "rows"},
        {"truncated compressed data", COMPRESSION_LZW, truncate, "read"},
        {"truncated file", COMPRESSION_PACKBITS, chopFile, "open"},
        {"garbage strips", COMPRESSION_LZW, garbage, "read"},
        {"scanline beyond the bound", COMPRESSION_LZW, bits(16388, 1), "scanline", true},  // 128 MiB
        {"data beyond the bound", COMPRESSION_LZW, bits(16388, 64), "rows", true},
    };
    std::mt19937 random(5);
    // Random bytes hardly compress, so the packed strips stay well longer than the 200 bytes that
    // the garbage case overwrites.
    std::vector<std::vector<BYTE>> rows(64, std::vector<BYTE>(64 * 3));
    for (auto& row : rows)
        for (auto& b : row) b = static_cast<BYTE>(random());
    for (const Damage& d : damages) {
        Tags tags;
        tags.width = 64;
        tags.height = 64;
        tags.samples = d.grey ? 1 : 3;
        tags.photometric = d.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        tags.compression = d.compression;
        tags.rowsPerStrip = 8;
        const std::string path = Narrow(Path(L"damaged.tif"));
        // Each case starts from a newly written, intact file, so the damage of one case never adds
        // to that of another.
        tiff_test::Write(path, tags, rows);
        std::vector<BYTE> bytes = tiff_test::Bytes(path);
        d.apply(bytes);
        tiff_test::Store(path, bytes);
        tiff_test::TraceLines quiet;
        {
            const tiff_io::File file = tiff_test::OpenRead(path);
            tiff_io::Frame frame;
            // The order is that of the stages and the first failure gives the name. ReadFrame must
            // run before RowsFit because it fills the frame. The row length passed is that of a
            // grey image: one byte per pixel, rounded up to 4, so 8001 becomes 8004.
            const char* stage = !file                                   ? "open"
                                : !tiff_io::ReadFrame(file.get(), frame) ? "frame"
                                : !tiff_io::RowsFit(file.get(), frame.height, (frame.width + 3) & ~3) ? "rows"
                                : !tiff_io::ScanlineSize(file.get())                                ? "scanline"
                                                                                                    : "read";
            EXPECT_EQ(stage, d.refusedBy) << d.name;
        }
        for (const auto& [name, make] : kReaders) {
            std::unique_ptr<CImage> image(make());
            // Every reader opens the file anew, so none inherits the state in which a failed read
            // left the handle. In the "open" cases the readers are given null.
            const tiff_io::File file = tiff_test::OpenRead(path);
            EXPECT_EQ(image->CreateFromTIFF(file.get(), L"x"), 0) << d.name << ", " << name;
            EXPECT_EQ(image->GetImageMapCount(), 0) << d.name << ", " << name;
            EXPECT_EQ(image->GetWidth(), 0) << d.name << ", " << name;
            // A refused file must not have set the bits per pixel either; 0 is the value of a
            // newly constructed image.
            EXPECT_EQ(BitsProbe::Of(*image), 0) << d.name << ", " << name;
        }
    }
}
