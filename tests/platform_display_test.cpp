// Display services: DIB conversion of every source format into every bitmap
// format against hand-computed pixels, block and stretched transfers against
// a direct per-pixel reference, brushes and rectangles, bitmaps, contexts
// and the screen depth.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "afx.h"
#include "display_util.h"

namespace {

// Colours with their pixel values in the 1-, 8- (3-3-2) and 16-bit (5-6-5)
// formats, worked out by hand: each channel goes to the nearest level.
struct Colour {
    // The order r, g, b matters: kColours and the `fill` value in the rectangle test are
    // brace-initialised by position, while pixels in memory run blue, green, red.
    BYTE r, g, b;
    DWORD mono, rgb332, rgb565;
};
// Worked example for {200, 100, 50}: in 3-3-2 the levels are 200*7/255 = 5.49 to 5, 100*7/255 =
// 2.75 to 3 and 50*3/255 = 0.59 to 1, so the bits 101 011 01 make 0xAD. In 5-6-5 they are 24, 25
// and 6, which make 0xC326. The greys 128 and 127 sit on either side of the rounding point in each
// format. Tests refer to entries by index, so new colours belong at the end.
const Colour kColours[] = {
    {0, 0, 0, 0, 0x00, 0x0000},       {255, 255, 255, 1, 0xFF, 0xFFFF}, {255, 0, 0, 0, 0xE0, 0xF800},
    {0, 255, 0, 0, 0x1C, 0x07E0},     {0, 0, 255, 0, 0x03, 0x001F},     {200, 100, 50, 0, 0xAD, 0xC326},
    {128, 128, 128, 1, 0x92, 0x8410}, {127, 127, 127, 0, 0x6D, 0x7BEF},
};

// 24 and 32 bits share the default branch: blue is the low byte, red the third, and the top byte
// stays 0. {200, 100, 50} gives 0xC86432.
DWORD ExpectedValue(const Colour& c, int bits) {
    switch (bits) {
        case 1:
            return c.mono;
        case 8:
            return c.rgb332;
        case 16:
            return c.rgb565;
        default:
            return DWORD(c.b) | DWORD(c.g) << 8 | DWORD(c.r) << 16;
    }
}

// A DIB built by hand: bottom-up rows padded to 4 bytes, from a top-down
// grid of values (palette indices at 1 and 8 bits, indices into kColours
// otherwise).
struct Dib {
    // The palette is written straight into info.bmiColors, so this BITMAPINFO has to hold more
    // than the single entry of the usual Windows declaration.
    BITMAPINFO info{};
    std::vector<BYTE> bits;
};

// The grid must have at least one row and all its rows the same length, since the width comes from
// row 0 alone. At 24 and 32 bits the palette is passed empty and the grid values must be valid
// kColours indices.
Dib MakeDib(int bitCount, const std::vector<std::vector<int>>& grid, const std::vector<Colour>& palette) {
    Dib dib;
    const int h = int(grid.size()), w = int(grid[0].size());
    BITMAPINFOHEADER& hd = dib.info.bmiHeader;
    // The positive height marks the rows as bottom-up. biClrUsed takes the palette's size, which
    // is 0 for the formats without a palette.
    hd = {sizeof(BITMAPINFOHEADER), w, h, 1, WORD(bitCount), BI_RGB, 0, 0, 0, DWORD(palette.size()), 0};
    for (size_t i = 0; i < palette.size(); ++i) dib.info.bmiColors[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
    // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes. Bitmap rows are padded to 2 bytes instead, so the two strides can differ
    // for the same width.
    const int stride = (w * bitCount + 31) / 32 * 4;
    dib.bits.assign(size_t(stride * h), 0xEE);  // padding is never read
    for (int y = 0; y < h; ++y) {
        // Grid row 0 is the top of the picture and therefore lands in the last stored row.
        BYTE* row = dib.bits.data() + size_t(stride) * size_t(h - 1 - y);
        // Pixels at 1 bit are OR-ed in below, so the 0xEE filler has to be cleared first or its
        // set bits would show up as pixels.
        if (bitCount == 1) std::fill(row, row + stride, 0);
        for (int x = 0; x < w; ++x) {
            const int v = grid[size_t(y)][size_t(x)];
            if (bitCount == 1) {
                // The leftmost pixel is the highest bit of its byte: x = 2 sets 0x20.
                if (v) row[x / 8] = BYTE(row[x / 8] | (0x80 >> (x % 8)));
            } else if (bitCount == 8) {
                row[x] = BYTE(v);
            } else {
                BYTE* p = row + x * bitCount / 8;
                p[0] = kColours[v].b;
                p[1] = kColours[v].g;
                p[2] = kColours[v].r;
                if (bitCount == 32) p[3] = 0x77;  // the unused byte is not carried over
            }
        }
    }
    return dib;
}

// Pixel (x, y) of top-down rows, read directly from the layout.
DWORD ValueAt(const std::vector<BYTE>& bits, int widthBytes, int bitCount, int x, int y) {
    // Nothing here checks the range: the caller must keep x and y inside the bitmap and pass the
    // stride that belongs to these bits.
    const BYTE* row = bits.data() + size_t(y) * size_t(widthBytes);
    if (bitCount == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    DWORD v = 0;
    // Bytes are joined low byte first, so a 16-bit pixel stored as 26 C3 reads as 0xC326. At 32
    // bits the unused fourth byte is part of the value, which lets the tests see whether it was
    // cleared.
    for (int k = 0; k < bitCount / 8; ++k) v |= DWORD(row[x * (bitCount / 8) + k]) << (8 * k);
    return v;
}

// Depth and stride come from the bitmap's own description, so one call works for every depth. The
// bitmap must exist and contain the pixel.
DWORD PixelOf(const CBitmap& bitmap, int x, int y) {
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    return ValueAt(BitsOf(bitmap), bm.bmWidthBytes, bm.bmBitsPixel, x, y);
}

// Other code depends on this order: widthBytes in the first test is matched to it by index, and
// the stretch test cycles through it with trial % 5.
const int kDepths[] = {1, 8, 16, 24, 32};

// The grid every 8-, 24- and 32-bit DIB case uses; the 1-bit case has a
// grid of two palette colours.
const std::vector<std::vector<int>> kGrid = {{0, 1, 2}, {3, 4, 5}, {6, 7, 1}};
const std::vector<std::vector<int>> kMonoGrid = {{0, 1, 0}, {1, 1, 0}, {0, 0, 1}};
// Maps a kMonoGrid value to a kColours index: 0 is {200, 100, 50} and 1 is the grey 128. Neither
// is black or white, so a conversion that ignored the palette would be noticed.
const int kMonoPalette[] = {5, 6};

}  // namespace

// Twenty combinations of source format and bitmap depth go through SetDIBits and are then read
// back with ValueAt, so the library's own pixel access plays no part in the check.
TEST(PlatformDisplay, SetDIBitsConvertsEverySourceIntoEveryDepth) {
    const std::vector<Colour> allColours(std::begin(kColours), std::end(kColours));
    // Must list the colours in the order of kMonoPalette, because the expected value is looked up
    // through that array.
    const std::vector<Colour> monoPalette = {kColours[kMonoPalette[0]], kColours[kMonoPalette[1]]};
    // At 24 bits the row is 9 bytes and grows to 10; at 1 bit it is 3 bits and still takes 2
    // bytes.
    const LONG widthBytes[] = {2, 4, 6, 10, 12};  // 3 pixels in whole 16-bit words
    for (int d = 0; d < 5; ++d) {
        const int depth = kDepths[d];
        for (int source : {1, 8, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " source " << source);
            const bool mono = source == 1;
            const Dib dib = MakeDib(source, mono ? kMonoGrid : kGrid,
                                    source <= 8 ? (mono ? monoPalette : allColours) : std::vector<Colour>{});
            CBitmap bitmap;
            ASSERT_TRUE(bitmap.CreateBitmap(3, 3, 1, UINT(depth), nullptr));
            EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 3, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 3);
            BITMAP bm{};
            ASSERT_EQ(bitmap.GetBitmap(&bm), int(sizeof(BITMAP)));
            EXPECT_EQ(bm.bmWidthBytes, widthBytes[d]);
            EXPECT_EQ(bm.bmBitsPixel, depth);
            const std::vector<BYTE> bits = BitsOf(bitmap);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    // A mono grid value is a palette index and needs one more step to reach
                    // kColours; in the other grid the value is the kColours index already, because
                    // the 8-bit palette is kColours itself.
                    const int v = mono ? kMonoPalette[kMonoGrid[size_t(y)][size_t(x)]] : kGrid[size_t(y)][size_t(x)];
                    EXPECT_EQ(ValueAt(bits, bm.bmWidthBytes, depth, x, y), ExpectedValue(kColours[v], depth))
                        << "pixel " << x << "," << y;
                }
        }
    }
}

TEST(PlatformDisplay, SetDIBitsRowsPaletteAndClipping) {
    const std::vector<Colour> allColours(std::begin(kColours), std::end(kColours));
    const Dib dib = MakeDib(32, kGrid, {});
    // Three pixels of 4 bytes, with no padding. Adding one stride to the bits skips the bottom
    // row, since the pointer passed in has to address the first line being set, not the start of
    // the DIB.
    const int stride = 12;
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(3, 3, 1, 32, nullptr));
    // Row 1 from the bottom only: the middle row of the bitmap.
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 1, 1, dib.bits.data() + stride, &dib.info, DIB_RGB_COLORS), 1);
    for (int x = 0; x < 3; ++x) {
        // A bitmap created without initial bits starts as zeros, so a zero here means the row was
        // not written.
        EXPECT_EQ(PixelOf(bitmap, x, 0), 0u);
        EXPECT_EQ(PixelOf(bitmap, x, 1), ExpectedValue(kColours[kGrid[1][size_t(x)]], 32));
        EXPECT_EQ(PixelOf(bitmap, x, 2), 0u);
    }
    // More lines than remain are cut to what remains: rows 1 and 2 from the bottom.
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 1, 10, dib.bits.data() + stride, &dib.info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), ExpectedValue(kColours[kGrid[0][0]], 32));
    EXPECT_EQ(PixelOf(bitmap, 0, 2), 0u);

    // Palette indices past biClrUsed are black; biClrUsed 0 means all entries.
    Dib indexed = MakeDib(8, {{0, 1, 5}}, allColours);
    // The palette still holds all eight colours; only the count is lowered. Index 1 is below 2 and
    // gives white, while index 5 must give black although bmiColors[5] has a real colour in it.
    indexed.info.bmiHeader.biClrUsed = 2;
    CBitmap line;
    ASSERT_TRUE(line.CreateBitmap(3, 1, 1, 32, nullptr));
    ASSERT_EQ(SetDIBits(nullptr, line, 0, 1, indexed.bits.data(), &indexed.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(PixelOf(line, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(line, 2, 0), 0u);
    indexed.info.bmiHeader.biClrUsed = 0;
    ASSERT_EQ(SetDIBits(nullptr, line, 0, 1, indexed.bits.data(), &indexed.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(PixelOf(line, 2, 0), ExpectedValue(kColours[5], 32));

    // A DIB larger than the bitmap covers it from the top-left corner.
    CBitmap small;
    ASSERT_TRUE(small.CreateBitmap(2, 2, 1, 16, nullptr));
    // The result counts the DIB lines that were taken, 3, and not the 2 rows that fit in the
    // bitmap. Top rows are lined up with each other, so it is the DIB's bottom row that falls
    // away.
    ASSERT_EQ(SetDIBits(nullptr, small, 0, 3, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelOf(small, x, y), kColours[kGrid[size_t(y)][size_t(x)]].rgb565);
}

TEST(PlatformDisplay, SetDIBitsRefusesWhatItDoesNotRead) {
    const Dib good = MakeDib(24, kGrid, {});
    struct Case {
        const char* what;
        // Each entry spoils one header field of a DIB that is otherwise accepted, so a refusal can
        // only come from that field. The last entry leaves the header alone and changes the usage
        // argument instead.
        void (*spoil)(BITMAPINFOHEADER&);
        UINT usage;
    };
    const Case cases[] = {
        {"run-length", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }, DIB_RGB_COLORS},
        {"16 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }, DIB_RGB_COLORS},
        {"4 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 4; }, DIB_RGB_COLORS},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, DIB_RGB_COLORS},
        {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -3; }, DIB_RGB_COLORS},
        {"no width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }, DIB_RGB_COLORS},
        {"palette indices", [](BITMAPINFOHEADER&) {}, DIB_PAL_COLORS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one spoiled field does not carry over into the next.
        Dib dib = good;
        c.spoil(dib.info.bmiHeader);
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(3, 3, 1, 32, nullptr));
        EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 3, dib.bits.data(), &dib.info, c.usage), 0);
        // A refused call must return 0 and also leave the bitmap untouched, which here means all
        // zeros as created.
        for (BYTE b : BitsOf(bitmap)) ASSERT_EQ(b, 0);
    }
    CBitmap bitmap, empty;
    ASSERT_TRUE(bitmap.CreateBitmap(3, 3, 1, 32, nullptr));
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 3, nullptr, &good.info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 3, good.bits.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 3, 1, good.bits.data(), &good.info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBits(nullptr, empty, 0, 3, good.bits.data(), &good.info, DIB_RGB_COLORS), 0);
}

TEST(PlatformDisplay, BlitsConvertBetweenDepths) {
    // A 32-bit row of every colour copied into every depth.
    CDC from, to;
    ASSERT_TRUE(from.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(to.CreateCompatibleDC(nullptr));
    const int n = int(std::size(kColours));
    CBitmap source;
    ASSERT_TRUE(source.CreateBitmap(n, 1, 1, 32, nullptr));
    std::vector<BYTE> bits;
    // Source pixels are stored blue, green, red, and a zero fourth byte, which matches the zero
    // top byte in ExpectedValue at 32 bits.
    for (const Colour& c : kColours) bits.insert(bits.end(), {c.b, c.g, c.r, 0});
    source.SetBitmapBits(DWORD(bits.size()), bits.data());
    from.SelectObject(&source);
    for (int depth : kDepths) {
        CBitmap target;
        ASSERT_TRUE(target.CreateBitmap(n, 1, 1, UINT(depth), nullptr));
        to.SelectObject(&target);
        ASSERT_TRUE(to.BitBlt(0, 0, n, 1, &from, 0, 0, SRCCOPY));
        for (int x = 0; x < n; ++x) EXPECT_EQ(PixelOf(target, x, 0), ExpectedValue(kColours[x], depth)) << depth;
        // Takes the target out of the context before it is destroyed at the end of this pass. The
        // cast picks the bitmap overload, since a bare nullptr would fit the brush overload as
        // well.
        to.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    // And back: the levels of the small formats widen to the nearest 8-bit value.
    struct Back {
        int depth;
        DWORD value;
        BYTE r, g, b;
    };
    // 0xAD holds the levels 5, 3 and 1: 5*255/7 = 182.1, 3*255/7 = 109.3 and 1*255/3 = 85. 0xC326
    // holds 24, 25 and 6: 24*255/31 = 197.4, 25*255/63 = 101.2 and 6*255/31 = 49.4. The round trip
    // does not give back the original 200, 100, 50.
    const Back backs[] = {{8, 0xAD, 182, 109, 85}, {16, 0xC326, 197, 101, 49}, {1, 1, 255, 255, 255}, {1, 0, 0, 0, 0}};
    CBitmap wide;
    ASSERT_TRUE(wide.CreateBitmap(1, 1, 1, 32, nullptr));
    to.SelectObject(&wide);
    for (const Back& b : backs) {
        CBitmap narrow;
        ASSERT_TRUE(narrow.CreateBitmap(1, 1, 1, UINT(b.depth), nullptr));
        // Two bytes are a whole one-pixel row at 1, 8 and 16 bits, because rows are padded to 16
        // bits. A mono value moves to the top bit, where pixel 0 lives, and a 16-bit value is
        // stored low byte first.
        const BYTE raw[2] = {BYTE(b.depth == 1 ? b.value << 7 : b.value), BYTE(b.value >> 8)};
        narrow.SetBitmapBits(2, raw);
        from.SelectObject(&narrow);
        ASSERT_TRUE(to.BitBlt(0, 0, 1, 1, &from, 0, 0, SRCCOPY));
        EXPECT_EQ(PixelOf(wide, 0, 0), DWORD(b.b) | DWORD(b.g) << 8 | DWORD(b.r) << 16) << b.depth;
    }
}

namespace {
// The destination after a stretched copy, pixel by pixel: destination offset
// (i, j) takes the source pixel under its centre, where both exist.
std::vector<BYTE> ReferenceStretch(const std::vector<BYTE>& source, int sw0, int sh0, int sStride,
                                   std::vector<BYTE> target, int tw0, int th0, int tStride, int depth, int x, int y,
                                   int w, int h, int sx, int sy, int sw, int sh) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const long long tx = x + i, ty = y + j;
            // Integer form of "source pixel under the destination pixel's centre". Shrinking 4 to
            // 2 takes source offsets 1*4/4 = 1 and 3*4/4 = 3; growing 2 to 4 takes 0, 0, 1, 1.
            // With equal sizes it reduces to i and j, so the same reference serves plain block
            // transfers. The 2LL factors keep the products in 64 bits.
            const long long px = sx + (2LL * i + 1) * sw / (2LL * w), py = sy + (2LL * j + 1) * sh / (2LL * h);
            // Pixels that miss either bitmap are skipped and keep the target's old value. Clipping
            // must not change the scale: the mapping uses the full rectangles, never the clipped
            // ones.
            if (tx < 0 || ty < 0 || tx >= tw0 || ty >= th0 || px < 0 || py < 0 || px >= sw0 || py >= sh0) continue;
            // Source and target share one depth here, so the raw value is copied without
            // conversion, including the fourth byte at 32 bits.
            const DWORD v = ValueAt(source, sStride, depth, int(px), int(py));
            BYTE* row = target.data() + size_t(ty) * size_t(tStride);
            if (depth == 1) {
                // Only this pixel's bit may change; its neighbours in the byte keep their values.
                const BYTE bit = BYTE(0x80 >> (tx % 8));
                row[tx / 8] = v ? BYTE(row[tx / 8] | bit) : BYTE(row[tx / 8] & ~bit);
            } else {
                for (int k = 0; k < depth / 8; ++k) row[tx * (depth / 8) + k] = BYTE(v >> (8 * k));
            }
        }
    return target;
}

// Uses one draw from the generator for each byte. The callers seed with fixed numbers, so a
// failing trial number can be reproduced; adding or moving a draw changes all the data after it.
std::vector<BYTE> RandomBytes(std::mt19937& random, size_t n) {
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes) b = BYTE(random());
    return bytes;
}
}  // namespace

TEST(PlatformDisplay, SetDIBitsMatchesDirectReferenceOnRandomDibs) {
    // DIBs of 8 bits with a random palette of random length, and of 24 and
    // 32 bits, into 24- and 32-bit bitmaps of other sizes (the DIB covers
    // the bitmap from its top-left corner): each pixel from the formula.
    std::mt19937 random(119);
    for (int trial = 0; trial < 300; ++trial) {
        // The source cycles by 3 and the depth by 2, so every six trials cover all six pairs, 50
        // times each over the run.
        const int source = std::array<int, 3>{8, 24, 32}[size_t(trial % 3)];
        const int depth = trial % 2 ? 24 : 32;
        const int dw = 1 + int(random() % 29), dh = 1 + int(random() % 11);
        const int tw = 1 + int(random() % 29), th = 1 + int(random() % 11);
        const int stride = (dw * source + 31) / 32 * 4;
        Dib dib;
        // biClrUsed ranges from 0 to 256, so both the "0 means all entries" rule and a full
        // palette can occur.
        dib.info.bmiHeader = {sizeof(BITMAPINFOHEADER), dw, dh, 1, WORD(source), BI_RGB, 0, 0, 0,
                              DWORD(random() % 257), 0};
        // The reserved byte of each entry is random too; it must not reach the bitmap.
        for (RGBQUAD& q : dib.info.bmiColors) q = {BYTE(random()), BYTE(random()), BYTE(random()), BYTE(random())};
        dib.bits = RandomBytes(random, size_t(stride * dh));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(tw, th, 1, UINT(depth), nullptr));
        ASSERT_EQ(SetDIBits(nullptr, bitmap, 0, UINT(dh), dib.bits.data(), &dib.info, DIB_RGB_COLORS), dh);
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        // Starts at zero because pixels beyond the DIB, row padding and the fourth byte of 32-bit
        // pixels are all expected to stay zero, and the comparison below covers the whole buffer.
        std::vector<BYTE> expected(size_t(bm.bmWidthBytes * th), 0);
        const DWORD colours = dib.info.bmiHeader.biClrUsed ? dib.info.bmiHeader.biClrUsed : 256;
        for (int y = 0; y < std::min(th, dh); ++y)
            for (int x = 0; x < std::min(tw, dw); ++x) {
                const BYTE* in = dib.bits.data() + size_t(stride * (dh - 1 - y));
                BYTE bgr[3] = {0, 0, 0};
                if (source == 8) {
                    // An index at or past the colour count leaves bgr at its initial black.
                    if (in[x] < colours) {
                        const RGBQUAD& q = dib.info.bmiColors[in[x]];
                        bgr[0] = q.rgbBlue, bgr[1] = q.rgbGreen, bgr[2] = q.rgbRed;
                    }
                } else {
                    std::copy_n(in + x * source / 8, 3, bgr);
                }
                // Three bytes are written at either depth; at 32 bits the step of 4 leaves the
                // fourth one zero.
                std::copy_n(bgr, 3, expected.begin() + y * bm.bmWidthBytes + x * depth / 8);
            }
        ASSERT_EQ(BitsOf(bitmap), expected) << "trial " << trial;
    }
}

TEST(PlatformDisplay, StretchBltMatchesDirectReference) {
    std::mt19937 random(104);
    CDC from, to;
    ASSERT_TRUE(from.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(to.CreateCompatibleDC(nullptr));
    // The call returns the previous mode, which shows that a new context starts with BLACKONWHITE.
    // COLORONCOLOR drops surplus pixels instead of combining them, and that is what
    // ReferenceStretch models.
    EXPECT_EQ(to.SetStretchBltMode(COLORONCOLOR), BLACKONWHITE);
    for (int trial = 0; trial < 400; ++trial) {
        const int depth = kDepths[trial % 5];
        const int sw0 = 1 + int(random() % 23), sh0 = 1 + int(random() % 17);
        const int tw0 = 1 + int(random() % 23), th0 = 1 + int(random() % 17);
        CBitmap source, target;
        ASSERT_TRUE(source.CreateBitmap(sw0, sh0, 1, UINT(depth), nullptr));
        ASSERT_TRUE(target.CreateBitmap(tw0, th0, 1, UINT(depth), nullptr));
        BITMAP sb{}, tb{};
        source.GetBitmap(&sb);
        target.GetBitmap(&tb);
        const std::vector<BYTE> sourceBits = RandomBytes(random, size_t(sb.bmWidthBytes * sh0));
        // The target starts with random bytes, so any write outside the clipped rectangle, even
        // into row padding, makes the comparison fail.
        const std::vector<BYTE> targetBits = RandomBytes(random, size_t(tb.bmWidthBytes * th0));
        source.SetBitmapBits(DWORD(sourceBits.size()), sourceBits.data());
        target.SetBitmapBits(DWORD(targetBits.size()), targetBits.data());
        // Offsets run from -6 to 23 across and -6 to 17 down, against bitmaps of at most 23 by 17,
        // so rectangles can hang over any edge or miss the bitmap altogether.
        const int x = int(random() % 30) - 6, y = int(random() % 24) - 6;
        const int w = 1 + int(random() % 30), h = 1 + int(random() % 24);
        const int sx = int(random() % 30) - 6, sy = int(random() % 24) - 6;
        // Every third trial is unscaled and goes through BitBlt. The cycle of 3 against the five
        // depths means that each depth meets both calls within 15 trials.
        const bool same = trial % 3 == 0;
        const int sw = same ? w : 1 + int(random() % 30), sh = same ? h : 1 + int(random() % 24);
        from.SelectObject(&source);
        to.SelectObject(&target);
        ASSERT_TRUE(same ? to.BitBlt(x, y, w, h, &from, sx, sy, SRCCOPY)
                         : to.StretchBlt(x, y, w, h, &from, sx, sy, sw, sh, SRCCOPY));
        ASSERT_EQ(BitsOf(target), ReferenceStretch(sourceBits, sw0, sh0, sb.bmWidthBytes, targetBits, tw0, th0,
                                                   tb.bmWidthBytes, depth, x, y, w, h, sx, sy, sw, sh))
            << "trial " << trial;
    }
}

TEST(PlatformDisplay, BlitOntoItselfReadsTheOldPixels) {
    std::mt19937 random(7);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(9, 5, 1, 32, nullptr));
    const std::vector<BYTE> before = RandomBytes(random, 9 * 5 * 4);
    bitmap.SetBitmapBits(DWORD(before.size()), before.data());
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    dc.SelectObject(&bitmap);
    // Source and destination overlap, shifted by one pixel right and down. A simple forward copy
    // in place would read pixels it had just written and smear the first ones along the diagonal.
    ASSERT_TRUE(dc.BitBlt(1, 1, 8, 4, &dc, 0, 0, SRCCOPY));
    // `before` serves as both source and initial target, which is the result of copying from a
    // snapshot. The stride 36 is 9 pixels of 4 bytes.
    EXPECT_EQ(BitsOf(bitmap), ReferenceStretch(before, 9, 5, 36, before, 9, 5, 36, 32, 1, 1, 8, 4, 0, 0, 8, 4));
}

TEST(PlatformDisplay, BlitRefusals) {
    CBitmap a, b;
    ASSERT_TRUE(a.CreateBitmap(4, 4, 1, 32, nullptr));
    ASSERT_TRUE(b.CreateBitmap(4, 4, 1, 32, nullptr));
    CDC from, to, bare;
    ASSERT_TRUE(from.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(to.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bare.CreateCompatibleDC(nullptr));
    from.SelectObject(&a);
    to.SelectObject(&b);
    EXPECT_FALSE(to.BitBlt(0, 0, 4, 4, &from, 0, 0, 0x00EE0086));  // SRCPAINT
    // An empty width fails instead of counting as a copy of nothing, and a negative source width
    // in the next call is refused, not treated as mirroring.
    EXPECT_FALSE(to.BitBlt(0, 0, 0, 4, &from, 0, 0, SRCCOPY));
    EXPECT_FALSE(to.StretchBlt(0, 0, 4, 4, &from, 0, 0, -4, 4, SRCCOPY));
    // `bare` is a created context in which the test has selected no bitmap; it is refused both as
    // source and as destination.
    EXPECT_FALSE(to.BitBlt(0, 0, 4, 4, &bare, 0, 0, SRCCOPY));
    EXPECT_FALSE(bare.BitBlt(0, 0, 4, 4, &from, 0, 0, SRCCOPY));
    EXPECT_FALSE(to.BitBlt(0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    // The previous bitmap comes back from each selection.
    EXPECT_EQ(to.SelectObject(&a), &b);
    EXPECT_EQ(to.SelectObject(static_cast<CBitmap*>(nullptr)), &a);
}

TEST(PlatformDisplay, StretchDIBitsMatchesDirectReference) {
    std::mt19937 random(144);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    for (int trial = 0; trial < 200; ++trial) {
        const int dw = 1 + int(random() % 19), dh = 1 + int(random() % 13);
        // A 32-bit DIB with random channels; its unused byte is dropped.
        Dib dib;
        dib.info.bmiHeader = {sizeof(BITMAPINFOHEADER), dw, dh, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dib.bits = RandomBytes(random, size_t(dw * dh * 4));
        std::vector<BYTE> topDown(dib.bits.size());
        // Turns the rows top-down for ReferenceStretch and zeroes each fourth byte, because a
        // DIB's unused byte is dropped, unlike in a transfer between two 32-bit bitmaps.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw * 4; ++x)
                topDown[size_t(y * dw * 4 + x)] = x % 4 == 3 ? 0 : dib.bits[size_t((dh - 1 - y) * dw * 4 + x)];
        const int tw0 = 1 + int(random() % 19), th0 = 1 + int(random() % 13);
        CBitmap target;
        ASSERT_TRUE(target.CreateBitmap(tw0, th0, 1, 32, nullptr));
        dc.SelectObject(&target);
        const int x = int(random() % 24) - 4, y = int(random() % 16) - 4;
        const int w = 1 + int(random() % 24), h = 1 + int(random() % 16);
        // sy is turned round for the reference as dh - sy - sh. With dh = 10, sy = 2 and sh = 3
        // the rectangle covers rows 2 to 4 from the bottom, which are rows 5 to 7 from the top,
        // and 10 - 2 - 3 = 5.
        const int sx = int(random() % 24) - 4, sy = int(random() % 16) - 4;
        const int sw = 1 + int(random() % 24), sh = 1 + int(random() % 16);
        // The result is the height of the source rectangle as asked for, whatever the destination
        // height is and however much is clipped away.
        ASSERT_EQ(StretchDIBits(dc.GetSafeHdc(), x, y, w, h, sx, sy, sw, sh, dib.bits.data(), &dib.info, DIB_RGB_COLORS,
                                SRCCOPY),
                  sh);
        // The source rectangle's ySource counts from the bottom row.
        const std::vector<BYTE> expected =
            ReferenceStretch(topDown, dw, dh, dw * 4, std::vector<BYTE>(size_t(tw0 * th0 * 4)), tw0, th0, tw0 * 4, 32,
                             x, y, w, h, sx, dh - sy - sh, sw, sh);
        ASSERT_EQ(BitsOf(target), expected) << "trial " << trial;
    }
    Dib dib = MakeDib(24, kGrid, {});
    // Returns 0 without a context, and again below for a context with no bitmap selected.
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 3, 3, 0, 0, 3, 3, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 0);
    CDC bare;
    ASSERT_TRUE(bare.CreateCompatibleDC(nullptr));
    EXPECT_EQ(
        StretchDIBits(bare.GetSafeHdc(), 0, 0, 3, 3, 0, 0, 3, 3, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY),
        0);
}

TEST(PlatformDisplay, RectanglesWithPenAndBrushes) {
    // kDefault selects no brush at all, so the fill shows what a new context starts with.
    enum Fill { kSolid, kHollow, kDefault };
    struct Case {
        int depth;
        int l, t, r, b;
        Fill fill;
        // A COLORREF keeps red in the low byte: 0x0000FF is red and 0xFF0000 blue. 0x3264C8 is red
        // 200, green 100, blue 50, the kColours entry whose 8-bit value is 0xAD.
        COLORREF colour;
    };
    const Case cases[] = {
        {32, 1, 1, 6, 5, kSolid, 0x0000FF},    // the inside red
        {32, 1, 1, 6, 5, kHollow, 0},          // only the outline
        {32, 6, 5, 1, 1, kSolid, 0x00FF00},    // corners given the other way round
        {32, -2, -2, 4, 4, kSolid, 0xFF0000},  // partly outside
        {32, 3, 3, 3, 6, kSolid, 0xFF0000},    // empty: nothing
        {32, 2, 1, 3, 5, kSolid, 0xFF0000},    // one column: outline only
        {32, 0, 0, 8, 6, kDefault, 0xFFFFFF},  // a new context's white brush
        {16, 1, 0, 7, 6, kSolid, 0xFF0000},   {8, 1, 0, 7, 6, kSolid, 0x3264C8},
        {24, 0, 1, 5, 4, kSolid, 0x808080},   {1, 0, 0, 8, 6, kSolid, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " rect " << c.l << "," << c.t << "," << c.r << ","
                                        << c.b);
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(8, 6, 1, UINT(c.depth), nullptr));
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        // A recognisable background that is neither the outline value nor a fill value, so pixels
        // left alone can be told from pixels drawn.
        const std::vector<BYTE> before(size_t(bm.bmWidthBytes * 6), 0x5A);
        bitmap.SetBitmapBits(DWORD(before.size()), before.data());
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        dc.SelectObject(&bitmap);
        CBrush brush;
        if (c.fill == kSolid) {
            ASSERT_TRUE(brush.CreateSolidBrush(c.colour));
            ASSERT_NE(dc.SelectObject(&brush), nullptr);
        } else if (c.fill == kHollow) {
            ASSERT_NE(dc.SelectStockObject(HOLLOW_BRUSH), nullptr);
        }
        ASSERT_NE(dc.SelectStockObject(BLACK_PEN), nullptr);
        ASSERT_TRUE(dc.Rectangle(c.l, c.t, c.r, c.b));
        // The three pixel values are left at 0, so ExpectedValue is right for this colour only at
        // 24 and 32 bits. The lines below replace it for the others.
        const Colour fill{GetRValue(c.colour), GetGValue(c.colour), GetBValue(c.colour), 0, 0, 0};
        // The hand-computed fill values of the small depths.
        DWORD fillValue = ExpectedValue(fill, c.depth);
        // These constants fit because 16, 8 and 1 bits have one case each; a second case at one of
        // those depths would need its own value.
        if (c.depth == 16) fillValue = 0x001F;
        if (c.depth == 8) fillValue = 0xAD;
        if (c.depth == 1) fillValue = 1;
        // Corners may come in either order, and right and bottom are exclusive. (6, 5, 1, 1)
        // becomes columns 1 to 5 and rows 1 to 4.
        const int l = std::min(c.l, c.r), r = std::max(c.l, c.r), t = std::min(c.t, c.b), b = std::max(c.t, c.b);
        const std::vector<BYTE> bits = BitsOf(bitmap);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                DWORD expected = ValueAt(before, bm.bmWidthBytes, c.depth, x, y);
                const bool inside = x >= l && x < r && y >= t && y < b;
                // The outline lies inside the rectangle and wins over the fill. With l = 2 and r =
                // 3 the single column is both left and right edge, so no fill is left; with l = r
                // = 3 nothing is inside at all.
                if (inside && (x == l || x == r - 1 || y == t || y == b - 1))
                    expected = 0;
                else if (inside && c.fill != kHollow)
                    expected = fillValue;
                EXPECT_EQ(ValueAt(bits, bm.bmWidthBytes, c.depth, x, y), expected) << x << "," << y;
            }
    }
}

TEST(PlatformDisplay, StockObjectsStay) {
    CDC dc;
    EXPECT_EQ(dc.SelectStockObject(BLACK_PEN), nullptr);  // no context yet
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_FALSE(dc.CreateCompatibleDC(nullptr));
    // Each selection returns the object it replaces, so this pointer is the default white brush
    // and the next call gives back the hollow one.
    CGdiObject* white = dc.SelectStockObject(HOLLOW_BRUSH);
    ASSERT_NE(white, nullptr);
    CGdiObject* hollow = dc.SelectStockObject(WHITE_BRUSH);
    ASSERT_NE(hollow, nullptr);
    EXPECT_NE(white, hollow);
    // NULL_BRUSH and HOLLOW_BRUSH are the same stock object. The white brush must come back as the
    // same pointer as before, not as a new wrapper.
    EXPECT_EQ(dc.SelectStockObject(NULL_BRUSH), white);
    EXPECT_EQ(dc.SelectStockObject(99), nullptr);
    // Deleting a stock object is refused and leaves it usable.
    EXPECT_FALSE(hollow->DeleteObject());
    EXPECT_NE(hollow->GetSafeHandle(), nullptr);
    CBrush brush;
    EXPECT_TRUE(brush.CreateSolidBrush(1));
    // An object that already holds a handle refuses to create another; it has to be deleted first,
    // and a second delete then fails.
    EXPECT_FALSE(brush.CreateSolidBrush(2));
    EXPECT_TRUE(brush.DeleteObject());
    EXPECT_FALSE(brush.DeleteObject());
    EXPECT_EQ(dc.SelectObject(static_cast<CBrush*>(nullptr)), nullptr);
    CBitmap none;
    // `none` was never created, so the context ends up with nothing to draw on and Rectangle
    // fails.
    dc.SelectObject(&none);
    EXPECT_FALSE(dc.Rectangle(0, 0, 2, 2));
    EXPECT_TRUE(dc.DeleteDC());
    EXPECT_FALSE(dc.DeleteDC());
}

TEST(PlatformDisplay, BitmapCreationAndBits) {
    struct Case {
        int w, h;
        UINT planes, bits;
        bool ok;
        LONG widthBytes;
    };
    // 17 pixels at 1 bit need two 16-bit words, so 4 bytes. The large sizes check the arithmetic:
    // 70000 * 70000 * 4 is 19.6 billion bytes, beyond 32 bits, and a row of INT_MAX pixels at 32
    // bits overflows an int by itself.
    const Case cases[] = {
        {3, 2, 1, 1, true, 2},           {17, 1, 1, 1, true, 4},  {3, 2, 1, 8, true, 4},   {3, 2, 1, 16, true, 6},
        {3, 2, 1, 24, true, 10},         {3, 2, 1, 32, true, 12}, {0, 2, 1, 32, false, 0}, {3, 0, 1, 32, false, 0},
        {-1, 2, 1, 32, false, 0},        {3, 2, 2, 8, false, 0},  {3, 2, 1, 4, false, 0},  {3, 2, 1, 15, false, 0},
        {70000, 70000, 1, 32, false, 0}, {INT_MAX, INT_MAX, 1, 32, false, 0}, {INT_MAX, 2, 1, 32, false, 0},
    };
    for (const Case& c : cases) {
        CBitmap bitmap;
        EXPECT_EQ(bitmap.CreateBitmap(c.w, c.h, c.planes, c.bits, nullptr), c.ok ? TRUE : FALSE) << c.w << "x" << c.h;
        BITMAP bm{};
        // GetBitmap returns 0 when creation failed, so a refused size leaves no half-made object
        // behind.
        EXPECT_EQ(bitmap.GetBitmap(&bm), c.ok ? int(sizeof(BITMAP)) : 0);
        if (!c.ok) continue;
        EXPECT_EQ(bm.bmWidth, c.w);
        EXPECT_EQ(bm.bmHeight, c.h);
        EXPECT_EQ(bm.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(bm.bmPlanes, 1);
        // The description hands out the bits themselves: what is written
        // there is what the copy reads.
        ASSERT_NE(bm.bmBits, nullptr);
        // The last byte of the buffer can be row padding, as for 3 pixels at 8 bits in a 4-byte
        // row, so the copy has to include padding too.
        static_cast<BYTE*>(bm.bmBits)[bm.bmWidthBytes * bm.bmHeight - 1] = 0x5A;
        EXPECT_EQ(BitsOf(bitmap).back(), 0x5A);
        EXPECT_FALSE(bitmap.CreateBitmap(c.w, c.h, c.planes, c.bits, nullptr));
    }
    const BYTE initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(2, 2, 1, 16, initial));
    BYTE out[10] = {};
    // A short request copies just that many bytes: out[2] is filled and out[3] keeps its 0.
    // Requests beyond the 8 bytes of the 2 by 2 bitmap are cut to 8, for reading and for writing.
    EXPECT_EQ(bitmap.GetBitmapBits(3, out), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(bitmap.GetBitmapBits(10, out), 8u);
    EXPECT_EQ(out[7], 8);
    const BYTE in[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(bitmap.SetBitmapBits(10, in), 8u);
    EXPECT_EQ(PixelOf(bitmap, 1, 1), 0x0909u);
    EXPECT_TRUE(bitmap.DeleteObject());
    // After deletion both transfers report 0 bytes.
    EXPECT_EQ(bitmap.GetBitmapBits(10, out), 0u);
    EXPECT_EQ(bitmap.SetBitmapBits(10, in), 0u);
    EXPECT_FALSE(bitmap.DeleteObject());
}

TEST(PlatformDisplay, ScreenDepthReachesContexts) {
    EXPECT_EQ(GetScreenBitsPerPixel(), 32);
    CDC dc;
    EXPECT_EQ(dc.GetDeviceCaps(BITSPIXEL), 0);
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_EQ(dc.GetDeviceCaps(BITSPIXEL), 32);
    for (int depth : {8, 16, 24, 1}) {
        // The context was created at 32 bits yet must report each new depth, so the value is
        // looked up when asked and not stored at creation. The guard's effect ends with each pass;
        // the check after the loop expects 32 again.
        ScreenDepth screen(depth);
        EXPECT_EQ(dc.GetDeviceCaps(BITSPIXEL), depth);
        EXPECT_EQ(dc.GetDeviceCaps(PLANES), 1);
    }
    // An unsupported depth returns 0 and leaves the current one in force.
    EXPECT_EQ(SetScreenBitsPerPixel(12), 0);
    EXPECT_EQ(GetScreenBitsPerPixel(), 32);
    EXPECT_EQ(dc.GetDeviceCaps(99), 0);
}
