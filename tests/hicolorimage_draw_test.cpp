// CHiColorImage drawing: lines between points against a direct stepping of
// every point, lines in normal form against end points computed directly,
// clipping to the inclusive limits and to the image, far-away and extreme
// end points, painting into a memory context read back through the bitmap's
// bits, and the overlay blend on foreground and background pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "display_util.h"
#include "hicolorimage.h"
#include "imagemap.h"

namespace {

using Point = std::pair<int, int>;

// Opens the protected drawing members to the tests. The using declaration for DrawLine brings in
// both forms, by end points and by distance and angle. Buffer and FillRandom read m_pPixels
// without a check, so the image must have been created first.
class DrawProbe : public CHiColorImage {
public:
    using CHiColorImage::DrawLine;
    using CHiColorImage::OverlayColor;
    using CImage::m_bDirty;
    using CImage::m_bmDisplay;
    using CImage::m_crFore;
    using CImage::m_pBitmapInfo;
    using CImage::m_rcLimits;

    // Copies rows in memory order, bottom row first and fourth bytes included, so that comparing
    // two copies also shows stray writes beside a line or in the unused byte.
    std::vector<BYTE> Buffer() const {
        return std::vector<BYTE>(m_pPixels, m_pPixels + size_t(m_nBytesPerLine) * size_t(m_nHeight));
    }
    // The fourth byte of each pixel is filled too, which lets tests tell whether an operation
    // touches it. The same seed gives the same bytes.
    void FillRandom(unsigned seed) {
        std::mt19937 random(seed);
        for (BYTE* p = m_pPixels; p != m_pPixels + size_t(m_nBytesPerLine) * size_t(m_nHeight); ++p)
            *p = BYTE(random());
    }
    // Hides the map list, as an archive without maps leaves it.
    void HideMaps() {
        // Swapping instead of clearing keeps the list, so a second call restores it. Calls must
        // come in pairs before the image is destroyed, or the base class is left without its maps.
        std::swap(m_ppMaps, m_savedMaps);
        std::swap(m_nMapCount, m_savedCount);
        std::swap(m_nCurrentMap, m_savedCurrent);
    }
    // Takes the index unchecked, so a test can select one that names no map.
    void SetCurrentMap(int index) { m_nCurrentMap = index; }

private:
    // These start values are what the image shows while its list is hidden: no list, no maps, no
    // current index.
    CImageMap** m_savedMaps = nullptr;
    int m_savedCount = 0;
    int m_savedCurrent = -1;
};

// Records the point form's calls instead of drawing.
class LineRecorder : public CHiColorImage {
public:
    using CHiColorImage::DrawLine;
    // The normal form reaches this override through virtual dispatch. Without the using
    // declaration above, this declaration would hide the normal form from callers of LineRecorder.
    void DrawLine(int x0, int y0, int x1, int y1) override { calls.push_back({x0, y0, x1, y1}); }
    std::vector<std::vector<int>> calls;
};

// The stepping done directly: every point i from 0 to n - 1, each tested
// against the limits and the image, on a bottom-up buffer of 4-byte pixels.
void ReferenceLine(std::vector<BYTE>& bytes, int width, int height, const RECT& limits, DWORD colour, int x0, int y0,
                   int x1, int y1) {
    // Widened before subtracting: from INT_MIN to INT_MAX the difference is 2^32 - 1, which an int
    // cannot hold.
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    // Counting along the longer axis keeps each step at one pixel or less on both axes, so the
    // line has no gaps.
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    // A line from a point to itself draws nothing, and the divisions below would otherwise be by
    // zero.
    if (n == 0) return;
    const float sx = (float)dx / (float)n;
    const float sy = (float)dy / (float)n;
    for (long long i = 0; i < n; ++i) {
        // The offset is truncated toward zero, not the coordinate. From (5, 0) to (2, 5), sx is
        // -0.6: i = 1 gives -0.6, cut to 0, so x stays 5, and i = 2 gives -1.2, cut to -1, so x is
        // 4. Rounding down would move x to 4 one step earlier.
        const long long x = x0 + (long long)std::trunc((float)i * sx);
        const long long y = y0 + (long long)std::trunc((float)i * sy);
        // Right and bottom count as inside, unlike the usual RECT convention. Limits of {0, 0, 0,
        // 0} therefore still admit pixel (0, 0), while inverted limits admit nothing.
        if (x < limits.left || x > limits.right || y < limits.top || y > limits.bottom) continue;
        if (x < 0 || x >= width || y < 0 || y >= height) continue;
        BYTE* p = &bytes[size_t(((height - 1 - y) * width + x) * 4)];
        // The colour holds red in its lowest byte, but the buffer stores blue first: 0x0000FF puts
        // 255 into p[2]. p[3] is left as it was.
        p[2] = BYTE(colour);
        p[1] = BYTE(colour >> 8);
        p[0] = BYTE(colour >> 16);
    }
}

// The end points of the normal form, for inputs whose end points fit ints.
std::vector<int> ReferenceEnds(const RECT& limits, float rho, float theta, int dx, int dy) {
    // Plain differences, without the extra one that inclusive limits might suggest: edges 0 and 10
    // give 10.
    const int w = limits.right - limits.left, h = limits.bottom - limits.top;
    // Angle zero has a zero sine and needs its own branch. With rho = -2.7, dx = 3, dy = -1 and h
    // = 10, x is -2 + 3 = 1 and y runs from -1 to 9.
    if (theta == 0.0f) return {(int)std::trunc(rho) + dx, dy, (int)std::trunc(rho) + dx, h + dy};
    const float s = sinf(theta), c = cosf(theta);
    // Solves the line for y at x = 0 and at x = w, as (rho - x * c) / s. The position of the
    // limits plays no part, just their size; dx and dy are added after truncation.
    const float product = (float)w * c;
    const float difference = rho - product;
    return {dx, (int)std::trunc(rho / s) + dy, w + dx, (int)std::trunc(difference / s) + dy};
}

std::set<Point> ChangedPixels(const std::vector<BYTE>& before, const std::vector<BYTE>& after, int width,
                              int height) {
    std::set<Point> changed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(((height - 1 - y) * width + x) * 4);
            // All four bytes are compared, so a pixel whose fourth byte alone differs counts as
            // changed. Both buffers must hold width * height * 4 bytes.
            if (!std::equal(before.begin() + long(at), before.begin() + long(at + 4), after.begin() + long(at)))
                changed.insert({x, y});
        }
    return changed;
}

// An image of random pixels, with the reference's copy of its buffer, on
// which lines of random colours are drawn and compared one by one.
struct RandomCanvas {
    // The copy is taken after the random fill, so image and reference start from identical bytes.
    RandomCanvas(int w, int h, unsigned seed) : width(w), height(h), random(seed) {
        image.Create(w, h, 0, L"random");
        image.FillRandom(seed);
        expected = image.Buffer();
    }
    int In(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    // draw(image) with the limits and a random colour set, against the
    // reference stepping between ends.
    template <class Draw>
    testing::AssertionResult Check(const RECT& limits, const std::vector<int>& ends, Draw draw) {
        // All 32 bits are random, so the top byte of the colour is often set and must have no
        // effect on the buffer.
        const DWORD colour = DWORD(random());
        CRect rect(limits);
        image.DrawSetLimits(rect);
        image.DrawSetForeColor(colour);
        draw(image);
        ReferenceLine(expected, width, height, limits, colour, ends[0], ends[1], ends[2], ends[3]);
        // Neither buffer is reset between calls: lines pile up in both, and one mismatch would
        // carry into later checks. Callers therefore stop at the first failure.
        if (image.Buffer() == expected) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "(" << ends[0] << ", " << ends[1] << ") to (" << ends[2] << ", "
                                           << ends[3] << ")";
    }

    int width, height;
    std::mt19937 random;
    DrawProbe image;
    std::vector<BYTE> expected;
};

// Pixels first .. last of row y.
std::set<Point> RowOf(int y, int first, int last) {
    // Both ends are included; a first beyond last gives an empty set.
    std::set<Point> row;
    for (int x = first; x <= last; ++x) row.insert({x, y});
    return row;
}

// The drawn set is exact: a pixel changed outside it fails the case just as a missing one does.
struct LineCase {
    const char* what;
    int x0, y0, x1, y1;
    RECT limits;
    std::set<Point> drawn;
};

}  // namespace

// The expected pixels are written out by hand. ReferenceLine visits each point in turn, which for
// the int extremes would mean 2^32 - 1 steps.
TEST(HiColorDraw, LinesBetweenPoints) {
    // On the 12 x 12 image these inclusive limits stop one short of the last row and column, so
    // clipping to the limits is distinct from clipping to the image.
    const RECT all{0, 0, 10, 10};
    const LineCase cases[] = {
        {"end point excluded", 0, 0, 4, 0, all, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"steep", 0, 0, 3, 5, all, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {"backwards", 4, 0, 0, 0, all, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
        {"truncation toward zero", 5, 0, 2, 5, all, {{5, 0}, {5, 1}, {4, 2}, {4, 3}, {3, 4}}},
        {"single point", 5, 5, 5, 5, all, {}},
        {"default empty limits", 0, 0, 9, 9, {0, 0, 0, 0}, {{0, 0}}},
        {"inclusive limits", 0, 3, 10, 3, {2, 0, 5, 10}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"inverted limits", 0, 3, 10, 3, {5, 5, 2, 2}, {}},
        {"limits beyond the image", -3, 11, 15, 11, {-100, -100, 100, 100}, RowOf(11, 0, 11)},
        {"outside the image", -8, -1, 20, -1, {-100, -100, 100, 100}, {}},
        // Point i lies at INT_MIN + trunc(float(i)): near 2^31 the floats
        // are 256 apart, so only x = 0 is reached.
        {"int extremes", INT_MIN, 0, INT_MAX, 0, all, {{0, 0}}},
        {"int extremes diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX, all, {{0, 0}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        DrawProbe image;
        image.Create(12, 12, 0x306090, L"lines");
        image.FillRandom(7);
        image.GetBitmap();  // clears the dirty flag
        CRect limits(c.limits);
        image.DrawSetLimits(limits);
        image.DrawSetForeColor(0xAB0000FF);  // red; the top byte plays no part
        // Taken after GetBitmap, so that the comparison covers DrawLine alone.
        const std::vector<BYTE> before = image.Buffer();
        image.DrawLine(c.x0, c.y0, c.x1, c.y1);
        const std::vector<BYTE> after = image.Buffer();
        const std::set<Point>& expected = c.drawn;
        // A drawn pixel shows as changed unless its random bytes were already red; the fixed seed
        // keeps that outcome the same on each run.
        EXPECT_EQ(ChangedPixels(before, after, 12, 12), expected);
        for (const Point& p : expected) {
            EXPECT_EQ(image.GetRGBColor(p.first, p.second), 0x0000FFu);
            const size_t fourth = size_t(((11 - p.second) * 12 + p.first) * 4 + 3);
            EXPECT_EQ(after[fourth], before[fourth]);
        }
        // GetBitmap cleared the flag before the line was drawn, so this pins down that DrawLine
        // does not set it.
        EXPECT_EQ(image.m_bDirty, 0);
    }
}

TEST(HiColorDraw, LinesMatchTheDirectSteppingOnRandomInput) {
    RandomCanvas canvas(23, 17, 20240611);
    for (int k = 0; k < 4000; ++k) {
        // The ranges overlap so that some limits come out inverted and others reach past the 23 x
        // 17 image.
        const RECT limits{canvas.In(-30, 30), canvas.In(-30, 30), canvas.In(-5, 40), canvas.In(-5, 40)};
        const int reach = k % 10 == 0 ? 5000 : 60;
        const int x0 = canvas.In(-reach, reach), y0 = canvas.In(-reach, reach);
        // Every seventh line is nearly or exactly vertical and every fifth exactly horizontal;
        // when both apply, the two ends can coincide.
        const int x1 = k % 7 == 0 ? x0 + canvas.In(-3, 3) : canvas.In(-reach, reach);
        const int y1 = k % 5 == 0 ? y0 : canvas.In(-reach, reach);
        ASSERT_TRUE(canvas.Check(limits, {x0, y0, x1, y1}, [&](DrawProbe& image) { image.DrawLine(x0, y0, x1, y1); }))
            << "line " << k;
    }
}

TEST(HiColorDraw, LongLinesMatchTheDirectStepping) {
    // Far-away end points, and steps beyond 2^24, where float(i) rounds;
    // the last is the normal form's line rho = -1, theta = pi across 3
    // columns.
    struct {
        // The third line crosses the image at steps 16777246 to 16777255, just above 2^24, where
        // floats hold only even integers. Odd steps round to an even neighbour, so y lands on 9,
        // 7, 5, 3 and 1 and the rows between stay untouched.
        int x0, y0, x1, y1;
    } const lines[] = {{3, -2000000, 1, 2000000}, {-900000, 7, 900000, 2}, {2, 16777215 + 40, 5, -1000000},
                       {0, 11438667, 3, -22877334}};
    for (const auto& l : lines) {
        DrawProbe image;
        image.Create(10, 10, 0, L"long");
        image.FillRandom(3);
        const std::vector<BYTE> before = image.Buffer();
        std::vector<BYTE> expected = before;
        const RECT limits{0, 0, 9, 9};
        CRect rect(limits);
        image.DrawSetLimits(rect);
        image.DrawSetForeColor(0x00FFFF);
        image.DrawLine(l.x0, l.y0, l.x1, l.y1);
        ReferenceLine(expected, 10, 10, limits, 0x00FFFF, l.x0, l.y0, l.x1, l.y1);
        EXPECT_EQ(image.Buffer(), expected) << l.x0 << ", " << l.y0 << ", " << l.x1 << ", " << l.y1;
        // Makes sure the line really crosses the image; otherwise the check above would pass with
        // nothing drawn by either side.
        EXPECT_NE(expected, before);
    }
}

TEST(HiColorDraw, NormalFormEndPoints) {
    // Both floats lie slightly above the true values. The cosine of halfPi is thus a tiny negative
    // number, and 3.0 minus the product does not fall below 3 before truncation. The sine of pi is
    // about -8.7e-8 instead of zero, which gives the huge end points of the near-vertical case.
    const float halfPi = 1.57079637f, pi = 3.14159274f;
    struct {
        const char* what;
        float rho, theta;
        int dx, dy;
        RECT limits;
        // An empty list means that the point form must not be called at all, as when 2e9 plus a
        // shift of 2000000000 exceeds an int.
        std::vector<std::vector<int>> calls;
    } const cases[] = {
        {"vertical", 2.0f, 0.0f, 0, 0, {0, 0, 10, 10}, {{2, 0, 2, 10}}},
        {"vertical, truncated and shifted", -2.7f, 0.0f, 3, -1, {1, 2, 11, 12}, {{1, -1, 1, 9}}},
        {"horizontal from x = 0 whatever the left edge", 3.0f, halfPi, 0, 0, {4, 0, 14, 10}, {{0, 3, 10, 3}}},
        {"horizontal shifted", 3.0f, halfPi, 2, 5, {0, 0, 10, 10}, {{2, 8, 12, 8}}},
        {"near-vertical within int range", -1.0f, pi, 0, 0, {0, 0, 3, 9}, {{0, 11438667, 3, -22877334}}},
        {"end point beyond int range", 1000.0f, pi, 0, 0, {0, 0, 10, 10}, {}},
        {"tiny angle", 5.0f, 1e-30f, 0, 0, {0, 0, 10, 10}, {}},
        {"shift beyond int range", 2e9f, 0.0f, 2000000000, 0, {0, 0, 10, 10}, {}},
        {"not a number", 1.0f, std::numeric_limits<float>::quiet_NaN(), 0, 0, {0, 0, 10, 10}, {}},
        {"infinite distance", std::numeric_limits<float>::infinity(), 0.0f, 0, 0, {0, 0, 10, 10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineRecorder image;
        CRect limits(c.limits);
        image.DrawSetLimits(limits);
        image.DrawLine(c.rho, c.theta, c.dx, c.dy);
        EXPECT_EQ(image.calls, c.calls);
        // ReferenceEnds converts to int without a range check, which is undefined for values that
        // do not fit, so it is consulted just for cases that expect a call.
        if (!c.calls.empty()) {
            EXPECT_EQ(image.calls[0], ReferenceEnds(c.limits, c.rho, c.theta, c.dx, c.dy));
        }
    }
}

TEST(HiColorDraw, NormalFormLinesMatchTheDirectStepping) {
    RandomCanvas canvas(19, 15, 77);
    // Between 0.15 and 3.0 the sine stays above 0.14, which keeps the end points within some
    // hundreds of pixels and the reference stepping short.
    std::uniform_real_distribution<float> angle(0.15f, 3.0f), distance(-40.0f, 60.0f);
    for (int k = 0; k < 2000; ++k) {
        const RECT limits{canvas.In(-5, 8), canvas.In(-5, 8), canvas.In(4, 25), canvas.In(4, 25)};
        const float rho = distance(canvas.random);
        // Every ninth line takes the separate branch for angle zero, which the random range cannot
        // produce.
        const float theta = k % 9 == 0 ? 0.0f : angle(canvas.random);
        const int dx = canvas.In(-6, 6), dy = canvas.In(-6, 6);
        ASSERT_TRUE(canvas.Check(limits, ReferenceEnds(limits, rho, theta, dx, dy),
                                 [&](DrawProbe& image) { image.DrawLine(rho, theta, dx, dy); }))
            << "line " << k << ": rho " << rho << ", theta " << theta;
    }
}

TEST(HiColorDraw, NormalFormPixels) {
    struct {
        float rho, theta;
        std::set<Point> drawn;
    } const cases[] = {
        {2.0f, 0.0f, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {2, 9}}},
        {3.0f, 1.57079637f, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
    };
    for (const auto& c : cases) {
        DrawProbe image;
        image.Create(12, 12, 0x808080, L"normal");
        CRect limits(0, 0, 10, 10);
        image.DrawSetLimits(limits);
        image.DrawSetForeColor(0xFF0000);
        const std::vector<BYTE> before = image.Buffer();
        image.DrawLine(c.rho, c.theta, 0, 0);
        EXPECT_EQ(ChangedPixels(before, image.Buffer(), 12, 12), c.drawn) << c.rho << ", " << c.theta;
    }
}

TEST(HiColorDraw, DrawPaintsIntoAMemoryContext) {
    struct {
        // At (-2, -1) the image is cut off at the top left; at (6, 5) its 4 x 3 pixels run past
        // the right and bottom of the 9 x 7 bitmap.
        int depth, x, y;
    } const cases[] = {{32, 3, 2}, {32, -2, -1}, {24, 3, 2}, {24, 6, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits at " << c.x << ", " << c.y);
        ScreenDepth depth(c.depth);
        DrawProbe image;
        image.Create(4, 3, 0, L"paint");
        image.FillRandom(unsigned(c.x * 31 + c.y));
        image.m_pBitmapInfo->bmiHeader.biWidth = 1;  // Draw must rebuild the header
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(9, 7, 1, UINT(c.depth), nullptr));
        CBitmap* old = dc.SelectObject(&bitmap);
        image.Draw(dc.GetSafeHdc(), c.x, c.y, SRCCOPY);
        // The bitmap must be deselected before it goes out of scope, since GDI does not delete a
        // bitmap that is still selected into a context.
        dc.SelectObject(old);
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        const std::vector<BYTE> bits = BitsOf(bitmap);
        const int bytesPerPixel = c.depth / 8;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                // Rows run top down here, unlike the image's own buffer, and bmWidthBytes covers
                // padding: nine 24-bit pixels take 27 bytes, rounded up to 28.
                const BYTE* p = &bits[size_t(y * bm.bmWidthBytes + x * bytesPerPixel)];
                const int ix = x - c.x, iy = y - c.y;
                const bool inside = ix >= 0 && ix < 4 && iy >= 0 && iy < 3;
                const DWORD want = inside ? image.GetRGBColor(ix, iy) : 0;
                EXPECT_EQ(p[2] | p[1] << 8 | p[0] << 16, int(want)) << x << ", " << y;
                if (bytesPerPixel == 4) {
                    // The image's fourth bytes are random, so a zero here shows that they do not
                    // reach the target.
                    EXPECT_EQ(p[3], 0);
                }
            }
        EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biWidth, 4);
        EXPECT_EQ(image.m_bDirty, 1);  // as Create left it
        // Painting goes to the context without leaving a display bitmap behind in the image.
        EXPECT_EQ(image.m_bmDisplay.GetSafeHandle(), nullptr);
    }
}

TEST(HiColorDraw, DrawWithoutContextPixelsOrCopyPaintsNothing) {
    ScreenDepth depth(32);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    // Grey differs from the white image, so even one painted pixel would show. At 32 bits the rows
    // need no padding.
    std::vector<BYTE> grey(6 * 5 * 4, 0x55);
    bitmap.CreateBitmap(6, 5, 1, 32, grey.data());
    CBitmap* old = dc.SelectObject(&bitmap);
    const std::vector<BYTE> before = BitsOf(bitmap);

    DrawProbe image;
    image.Create(3, 3, 0xFFFFFF, L"white");
    // Without a context nothing can be painted, yet the header must still describe the image
    // afterwards.
    image.Draw(nullptr, 0, 0, SRCCOPY);
    ASSERT_NE(image.m_pBitmapInfo, nullptr);
    EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biWidth, 3);
    image.Draw(dc.GetSafeHdc(), 0, 0, 0x00EE0086);  // not a copy: the transfer refuses it
    EXPECT_EQ(BitsOf(bitmap), before);

    DrawProbe empty;  // never created: no pixel arrays
    empty.Draw(dc.GetSafeHdc(), 0, 0, SRCCOPY);
    empty.Draw(nullptr, 0, 0, SRCCOPY);
    EXPECT_EQ(BitsOf(bitmap), before);
    dc.SelectObject(old);
}

TEST(HiColorDraw, ImageWithoutPixelsIgnoresDrawing) {
    DrawProbe empty;
    CRect limits(0, 0, 10, 10);
    empty.DrawSetLimits(limits);
    empty.DrawLine(0, 0, 9, 9);
    empty.DrawLine(2.0f, 0.0f, 0, 0);
    // A blend of 255 into these zeros would leave 127, so an unwanted write cannot go unnoticed.
    BYTE array[16] = {};
    empty.OverlayColor(0, 0, 255, 255, 255, array, 4);
    EXPECT_EQ(std::vector<BYTE>(array, array + 16), std::vector<BYTE>(16, 0));
}

TEST(HiColorDraw, OverlayBlendsHalfAndHalf) {
    struct {
        const char* what;
        bool background;
        // Foreground averages the array's value with the given one: (0 + 255) / 2 = 127. On
        // background the type's colour replaces the array's value: (100 + 10) / 2 = 55, whatever
        // the old 200. A negative mean wraps into the byte: (10 - 30) / 2 = -10 is stored as 246.
        int old[3], given[3], want[3];
    } const cases[] = {
        {"foreground", false, {100, 50, 0}, {200, 250, 255}, {150, 150, 127}},
        {"background takes the type's colour", true, {200, 200, 200}, {100, 0, 255}, {55, 10, 142}},
        {"negative value, integer division", false, {10, 0, 3}, {-30, 0, 0}, {246, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawProbe image;
        image.Create(3, 2, 0, L"overlay");
        CImageMap* standard = image.GetImageMap(0);
        standard->SetPTColour(L"Background", 10, 20, 30);
        if (c.background) standard->SetMapByte(2, 1, standard->GetPTByteLabel(L"Background"));
        const int stride = 16;  // a padded row
        std::vector<BYTE> array(2 * stride, 0x5A);
        // Row 1, column 2 of an array stored top row first: 16 + 2 * 4. Three pixels fill 12 bytes
        // of a row, the other 4 are padding.
        BYTE* pixel = &array[stride + 8];
        pixel[2] = BYTE(c.old[0]), pixel[1] = BYTE(c.old[1]), pixel[0] = BYTE(c.old[2]);
        // Starting from a full copy requires the padding, the other pixels and the fourth byte to
        // stay 0x5A.
        std::vector<BYTE> expected = array;
        expected[stride + 10] = BYTE(c.want[0]), expected[stride + 9] = BYTE(c.want[1]);
        expected[stride + 8] = BYTE(c.want[2]);
        image.OverlayColor(2, 1, c.given[0], c.given[1], c.given[2], array.data(), stride);
        EXPECT_EQ(array, expected);
    }
}

TEST(HiColorDraw, OverlayWithoutCurrentMapBlendsAsForeground) {
    DrawProbe image;
    image.Create(2, 2, 0, L"no maps");
    CImageMap* standard = image.GetImageMap(0);
    // The pixel is marked as background, so the plain averages below show that the label was not
    // consulted.
    standard->SetMapByte(1, 1, standard->GetPTByteLabel(L"Background"));
    std::vector<BYTE> array(16, 0);
    // Offset 12 is row 1, column 1 with rows of 8 bytes, and 2 is the red byte. It goes from 100
    // to (100 + 50) / 2 = 75, then to (75 + 25) / 2 = 50.
    array[12 + 2] = 100;
    image.HideMaps();
    image.OverlayColor(1, 1, 50, 0, 0, array.data(), 8);
    image.HideMaps();  // puts them back
    EXPECT_EQ(array[12 + 2], 75);

    image.SetCurrentMap(5);  // an index that names no map
    image.OverlayColor(1, 1, 25, 0, 0, array.data(), 8);
    // Restores a valid index before the image is used or destroyed.
    image.SetCurrentMap(0);
    EXPECT_EQ(array[12 + 2], 50);
}

TEST(HiColorDraw, OverlayOutsideTheImageChangesNothing) {
    DrawProbe image;
    image.Create(3, 2, 0, L"overlay");
    const int stride = 16;
    // Room around the array, so that even the addresses of positions
    // outside the image lie in memory the test owns.
    std::vector<BYTE> room(8 * stride, 0x33);
    // Two spare rows lie in front, so (0, -1) would hit byte 16 of the room and (-1, 0) byte 28.
    // Position (3, 0) falls into the padding of the array's own first row. A blend of 255 into
    // 0x33 would leave 0x99 there.
    BYTE* array = &room[2 * stride];
    const Point outside[] = {{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const Point& p : outside) image.OverlayColor(p.first, p.second, 255, 255, 255, array, stride);
    EXPECT_EQ(room, std::vector<BYTE>(8 * stride, 0x33));
}
