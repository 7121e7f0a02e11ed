// Rotation, shear and cropping of the four pixel classes and of label maps:
// quarter and half turns against transposed and flipped pixel sets, random
// angles, areas, shears and crops against direct per-pixel references, the
// maps moving in step with the pixels, the worked small cases, backups,
// borrowed arrays and the refused arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_util.h"
#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"

namespace {

// --- Pixel planes and direct references ---

// Raw pixels: one byte, or four bytes little-endian (blue, green, red, fourth).
struct Plane {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;
    Plane() = default;
    Plane(int width, int height, uint32_t value)
        : w(width), h(height), px(static_cast<size_t>(width) * static_cast<size_t>(height), value) {}
    uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    bool operator==(const Plane& other) const { return w == other.w && h == other.h && px == other.px; }
};

std::ostream& operator<<(std::ostream& out, const Plane& plane) {
    out << plane.w << " x " << plane.h << ":";
    for (int y = 0; y < plane.h; ++y) {
        out << "\n ";
        for (int x = 0; x < plane.w; ++x) out << ' ' << plane.at(x, y);
    }
    return out;
}

struct Turn {
    double a, c, s;
};

Turn reduce(double angle) {
    const int k = static_cast<int>(angle / 6.2831854820251465);
    double a = angle - (2 * k) * 3.1415927410125732;
    if (a < 0) a = a + 6.2831854820251465;
    return {a, std::cos(a), std::sin(a)};
}

void offsetsOf(const Turn& t, int u, int v, int& ox, int& oy) {
    if (t.a < 1.5707963705062866) {
        ox = static_cast<int>(v * t.s);
        oy = 0;
    } else if (t.a < 3.1415927410125732) {
        ox = static_cast<int>(-u * t.c + v * t.s);
        oy = static_cast<int>(-v * t.c);
    } else if (t.a < 4.71238911151886) {
        ox = static_cast<int>(-u * t.c);
        oy = static_cast<int>(-u * t.s - v * t.c);
    } else {
        ox = 0;
        oy = static_cast<int>(-u * t.s);
    }
}

// The inverse mapping written out cell by cell.
bool sourceOf(const Turn& t, int X, int Y, int ox, int oy, int w, int h, int& sx, int& sy) {
    sx = static_cast<int>((X - ox) * t.c + (Y - oy) * t.s);
    sy = static_cast<int>((Y - oy) * t.c - (X - ox) * t.s);
    return sx >= 0 && sx < w && sy >= 0 && sy < h;
}

Plane refRotate(const Plane& source, double angle, uint32_t fill) {
    const Turn t = reduce(angle);
    const int W = static_cast<int>(std::fabs(t.c) * source.w + std::fabs(t.s) * source.h);
    const int H = static_cast<int>(std::fabs(t.s) * source.w + std::fabs(t.c) * source.h);
    int ox = 0, oy = 0;
    offsetsOf(t, source.w - 1, source.h - 1, ox, oy);
    Plane out(W, H, fill);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            int sx = 0, sy = 0;
            if (sourceOf(t, X, Y, ox, oy, source.w, source.h, sx, sy)) out.at(X, Y) = source.at(sx, sy);
        }
    return out;
}

Plane refCrop(const Plane& source, int x, int y, int width, int height) {
    Plane out(width, height, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) out.at(c, r) = source.at(x + c, y + r);
    return out;
}

// The area form; fill (old pixel) gives the refilled value, none keeps the area.
Plane refRotateArea(Plane image, CRect area, double angle, const std::function<uint32_t(uint32_t)>& fill, int clip) {
    const Turn t = reduce(angle);
    const int rw = area.right - area.left, rh = area.bottom - area.top;
    const int RW = static_cast<int>(std::fabs(t.c) * rw + std::fabs(t.s) * rh);
    const int RH = static_cast<int>(std::fabs(t.s) * rw + std::fabs(t.c) * rh);
    const Plane block = refCrop(image, area.left, area.top, rw, rh);
    if (fill)
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) image.at(x, y) = fill(image.at(x, y));
    int ox = 0, oy = 0;
    offsetsOf(t, rw, rh, ox, oy);
    const int cx = (RW - rw) / 2, cy = (RH - rh) / 2;
    const CRect box = clip ? area : CRect(0, 0, image.w, image.h);
    for (int Y = 0; Y < RH; ++Y)
        for (int X = 0; X < RW; ++X) {
            int sx = 0, sy = 0;
            if (!sourceOf(t, X, Y, ox, oy, rw, rh, sx, sy)) continue;
            const int x = area.left - cx + X, y = area.top - cy + Y;
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) image.at(x, y) = block.at(sx, sy);
        }
    return image;
}

// The two shear passes as stated: rows into a filled canvas, then each
// column shifted in place. sign decides the offsets (the angle's sign).
Plane refTilt(const Plane& source, double angle, int mode, uint32_t fill, double sign) {
    const double t = std::tan(angle);
    const int w = source.w, h = source.h;
    int W = w, H = h, dx0 = 0, dy0 = 0;
    if (mode & 1) {
        W = w + std::abs(static_cast<int>(t * h));
        dx0 = sign > 0 ? static_cast<int>(t * h) : 0;
    }
    if (mode & 2) {
        H = h + std::abs(static_cast<int>(t * w));
        dy0 = sign < 0 ? static_cast<int>(t * (-w)) : 0;
    }
    Plane out(W, H, fill);
    for (int r = 0; r < h; ++r) {
        const int shift = (mode & 1) ? dx0 - static_cast<int>(t * r) : 0;
        for (int x = 0; x < w; ++x) out.at(shift + x, dy0 + r) = source.at(x, r);
    }
    if (mode & 2) {
        for (int x = 0; x < W; ++x) {
            const int d = static_cast<int>(t * (x - dx0));
            if (d > 0) {
                for (int r = H - 1; r >= d; --r) out.at(x, r) = out.at(x, r - d);
                for (int r = std::min(d, H) - 1; r >= 0; --r) out.at(x, r) = fill;
            } else {
                for (int r = 0; r <= H + d - 1; ++r) out.at(x, r) = out.at(x, r - d);
                for (int r = std::max(H + d, 0); r < H; ++r) out.at(x, r) = fill;
            }
        }
    }
    return out;
}

// --- The four pixel classes ---

template <class Base>
class Probe : public Base {
public:
    using Class = Base;
    using Base::m_pPixels;
    using Base::m_ppLines;
    using CImage::m_bHasBackup;
    using CImage::m_nBytesPerLine;
    using CImage::m_nComponentCount;
    using CImage::m_nNumberOfPixels;
    using CImage::m_ppComponents;
};

template <int Bytes>
uint32_t readPixel(BYTE* const* lines, int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, lines[y] + static_cast<ptrdiff_t>(x) * Bytes, Bytes);
    return value;
}

template <int Bytes>
void writePixel(BYTE* const* lines, int x, int y, uint32_t value) {
    std::memcpy(lines[y] + static_cast<ptrdiff_t>(x) * Bytes, &value, Bytes);
}

// Each class: how to make it, random pixels, its fills as raw pixels, and
// the key a mirror map holds for a pixel (one byte: the value; true
// colour: the red byte). kTilt is the Tilt fill's key, and kRotateFill a
// fill colour with the same key.
template <class Base>
struct OneByte {
    using Image = Probe<Base>;
    static constexpr int kBytes = 1;
    static void Make(Image& image, int w, int h) { image.Create(w, h, 0, L"g"); }
    static uint32_t Random(std::mt19937& random) { return random() & 0xFF; }
    static uint32_t RotateFill(DWORD fill) { return fill & 0xFF; }
    static uint32_t AreaFill(DWORD fill, uint32_t) { return fill & 0xFF; }
    static constexpr uint32_t kTiltFill = 255;
    static constexpr BYTE kTilt = 255;
    static constexpr DWORD kRotateFill = 0x0000FF;
    static BYTE Key(uint32_t pixel) { return static_cast<BYTE>(pixel); }
};

struct BiLevel : OneByte<CBiLevelImage> {
    static uint32_t Random(std::mt19937& random) { return random() & 1; }
    static uint32_t RotateFill(DWORD fill) { return (fill & 0xFF) > 128 ? 1 : 0; }
    static uint32_t AreaFill(DWORD fill, uint32_t) { return RotateFill(fill); }
    static constexpr uint32_t kTiltFill = 1;
    static constexpr BYTE kTilt = 1;
};

struct GreyScale : OneByte<CGreyScaleImage> {};

struct LoColor : OneByte<CLoColorImage> {
    static void Make(Image& image, int w, int h) {
        CGreyScaleImage grey;
        grey.Create(w, h, 0, L"p");
        image.CreateFromImage(&grey, 0);
    }
};

struct HiColor : OneByte<CHiColorImage> {
    static constexpr int kBytes = 4;
    static uint32_t Random(std::mt19937& random) { return static_cast<uint32_t>(random()); }
    static uint32_t Colour(DWORD fill) { return ((fill >> 16) & 0xFF) | (fill & 0xFF00) | ((fill & 0xFF) << 16); }
    // A new canvas starts with fourth bytes 0; the area keeps its own.
    static uint32_t RotateFill(DWORD fill) { return Colour(fill); }
    static uint32_t AreaFill(DWORD fill, uint32_t old) { return (old & 0xFF000000u) | Colour(fill); }
    static constexpr uint32_t kTiltFill = 0xFFFFFFFFu;
    static BYTE Key(uint32_t pixel) { return static_cast<BYTE>(pixel >> 16); }
};

template <class C>
Plane capture(typename C::Image& image) {
    Plane plane(image.GetWidth(), image.GetHeight(), 0);
    for (int y = 0; y < plane.h; ++y)
        for (int x = 0; x < plane.w; ++x) plane.at(x, y) = readPixel<C::kBytes>(image.m_ppLines, x, y);
    return plane;
}

template <class C>
void paint(typename C::Image& image, const Plane& plane) {
    for (int y = 0; y < plane.h; ++y)
        for (int x = 0; x < plane.w; ++x) writePixel<C::kBytes>(image.m_ppLines, x, y, plane.at(x, y));
}

template <class C>
Plane randomPlane(int w, int h, std::mt19937& random) {
    Plane plane(w, h, 0);
    for (uint32_t& p : plane.px) p = C::Random(random);
    return plane;
}

// A labels map "Mirror" whose every label is the key of its pixel; its
// "Background" is the Tilt fill's key, its "Foreground" 2.
template <class C>
void addMirror(typename C::Image& image) {
    CImageMap* map = image.AddImageMap(L"Mirror", MAP_KIND_LABELS);
    map->SetPixelType(C::kTilt, L"Background", 0, 0, 0, 1);
    map->SetPixelType(2, L"Foreground", 0, 0, 0, 1);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            map->SetMapByte(x, y, C::Key(readPixel<C::kBytes>(image.m_ppLines, x, y)));
}

template <class C>
void expectMirrored(typename C::Image& image) {
    for (int i = 0; i < image.GetImageMapCount(); ++i) {
        EXPECT_EQ(image.GetImageMap(i)->GetWidth(), image.GetWidth());
        EXPECT_EQ(image.GetImageMap(i)->GetHeight(), image.GetHeight());
    }
    CImageMap* map = image.GetImageMap(L"Mirror");
    ASSERT_NE(map, nullptr);
    int wrong = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            wrong += map->GetMapByte(x, y) != C::Key(readPixel<C::kBytes>(image.m_ppLines, x, y));
    EXPECT_EQ(wrong, 0);
}

// An image of the class with the given pixels and a mirror map.
template <class C>
std::unique_ptr<typename C::Image> imageOf(const Plane& plane) {
    auto image = std::make_unique<typename C::Image>();
    C::Make(*image, plane.w, plane.h);
    paint<C>(*image, plane);
    addMirror<C>(*image);
    return image;
}

template <class C>
class Geometry : public ::testing::Test {};
using Classes = ::testing::Types<BiLevel, GreyScale, LoColor, HiColor>;
TYPED_TEST_SUITE(Geometry, Classes);

// Quarter and half turns by the double multiples of pi land each cell at
// most one pixel from the exact turn (trunc of a product such as
// 1 - 6e-17 falls a pixel short, so they are not exact), in the direction
// that turns the picture clockwise; the canvas swaps its sides and no cell
// keeps the fill. True-colour pixels carry their source position.
TEST(GeometryTurns, QuarterAndHalfTurnsLieWithinAPixelOfTheExactTurn) {
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        const int w = 1 + static_cast<int>(random() % 60), h = 1 + static_cast<int>(random() % 60);
        Plane source(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) source.at(x, y) = static_cast<uint32_t>(x | y << 16);
        struct Case {
            double angle;
            int width, height;
            std::function<std::pair<int, int>(int, int)> exact;
        } cases[] = {
            {M_PI / 2, h, w, [&](int X, int Y) { return std::make_pair(Y, h - 1 - X); }},
            {M_PI, w, h, [&](int X, int Y) { return std::make_pair(w - 1 - X, h - 1 - Y); }},
            {3 * M_PI / 2, h, w, [&](int X, int Y) { return std::make_pair(w - 1 - Y, X); }},
        };
        for (const Case& c : cases) {
            auto image = imageOf<HiColor>(source);
            image->Rotate(c.angle, 0xFFFFFF, 0);
            const Plane turned = capture<HiColor>(*image);
            ASSERT_EQ(turned.w, c.width);
            ASSERT_EQ(turned.h, c.height);
            EXPECT_EQ(turned, refRotate(source, c.angle, 0xFFFFFF));
            int far = 0;
            for (int Y = 0; Y < turned.h; ++Y)
                for (int X = 0; X < turned.w; ++X) {
                    const auto [ex, ey] = c.exact(X, Y);
                    const int sx = static_cast<int>(turned.at(X, Y) & 0xFFFF), sy = static_cast<int>(turned.at(X, Y) >> 16);
                    far += std::abs(sx - ex) > 1 || std::abs(sy - ey) > 1;
                }
            EXPECT_EQ(far, 0) << c.angle << " on " << w << " x " << h;
            expectMirrored<HiColor>(*image);
        }
    }
}

TYPED_TEST(Geometry, RandomRotationsFollowTheMapping) {
    using C = TypeParam;
    std::mt19937 random(23);
    std::uniform_real_distribution<double> angles(-12.0, 12.0);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(random() % 30), h = 1 + static_cast<int>(random() % 30);
        const Plane source = randomPlane<C>(w, h, random);
        const double angle = angles(random);
        const int keepSize = static_cast<int>(random() % 2);
        auto image = imageOf<C>(source);
        image->CreateBackup();
        image->Rotate(angle, C::kRotateFill, keepSize);
        Plane expected = refRotate(source, angle, C::RotateFill(C::kRotateFill));
        if (keepSize && expected.w >= w && expected.h >= h)
            expected = refCrop(expected, (expected.w - w) / 2, (expected.h - h) / 2, w, h);
        EXPECT_EQ(capture<C>(*image), expected) << angle << " on " << w << " x " << h;
        EXPECT_EQ(image->m_bHasBackup, 0);
        EXPECT_EQ(image->m_nNumberOfPixels, static_cast<long>(expected.w) * expected.h);
        expectMirrored<C>(*image);
    }
}

// The pixel classes themselves cut the canvas back while they rotate (their
// Crop is their own); a derived class goes through its Crop. Both give the
// same image, maps and archive, also with a uniform image and with a map
// whose size differs from the image's.
TYPED_TEST(Geometry, KeepSizeRotationOfTheClassItselfMatchesTheCutBack) {
    using C = TypeParam;
    using Class = typename C::Image::Class;
    std::mt19937 random(29);
    std::uniform_real_distribution<double> angles(-7.0, 7.0);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 40);
        Plane source = randomPlane<C>(w, h, random);
        if (round % 4 == 0) source = Plane(w, h, C::Random(random));
        const double angle = round % 8 == 1 ? 6.2831854820251465 : angles(random);
        auto derived = imageOf<C>(source);
        if (round % 3 == 0) derived->AddImageMap(L"Other", MAP_KIND_FLAGS)->ReSample(w + 2, std::max(1, h - 1));
        Class plain;
        plain.CreateDuplicate(derived.get(), 0);
        derived->Rotate(angle, C::kRotateFill, 1);
        plain.Rotate(angle, C::kRotateFill, 1);
        EXPECT_EQ(StoreObject(&plain), StoreObject(derived.get())) << angle << " on " << w << " x " << h;
    }
}

TYPED_TEST(Geometry, RandomAreaRotationsFollowTheMapping) {
    using C = TypeParam;
    std::mt19937 random(37);
    std::uniform_real_distribution<double> angles(-7.0, 7.0);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(random() % 30), h = 1 + static_cast<int>(random() % 30);
        const Plane source = randomPlane<C>(w, h, random);
        const int left = static_cast<int>(random() % (w + 1)), top = static_cast<int>(random() % (h + 1));
        const CRect area(left, top, left + static_cast<int>(random() % (w - left + 1)),
                         top + static_cast<int>(random() % (h - top + 1)));
        const double angle = angles(random);
        const int clip = static_cast<int>(random() % 2);
        const DWORD fill = random() % 3 == 0 ? 0xFFFFFFFF : C::kRotateFill;
        auto image = imageOf<C>(source);
        image->CreateBackup();
        image->Rotate(area, angle, fill, clip);
        std::function<uint32_t(uint32_t)> refill;
        if (fill != 0xFFFFFFFF) refill = [fill](uint32_t old) { return C::AreaFill(fill, old); };
        EXPECT_EQ(capture<C>(*image), refRotateArea(source, area, angle, refill, clip))
            << angle << " on " << w << " x " << h << " area " << area.left << "," << area.top << "," << area.right
            << "," << area.bottom << " clip " << clip;
        EXPECT_EQ(image->m_bHasBackup, 1);  // the area form keeps the backup
        if (!clip && fill != 0xFFFFFFFF) expectMirrored<C>(*image);
    }
}

TYPED_TEST(Geometry, RandomShearsFollowTheTwoPasses) {
    using C = TypeParam;
    std::mt19937 random(41);
    std::uniform_real_distribution<double> angles(-1.5, 1.5);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(random() % 25), h = 1 + static_cast<int>(random() % 25);
        const Plane source = randomPlane<C>(w, h, random);
        const double angle = angles(random);
        const BYTE mode = static_cast<BYTE>(random() % 4);
        auto image = imageOf<C>(source);
        image->CreateBackup();
        image->Tilt(angle, mode);
        EXPECT_EQ(capture<C>(*image), refTilt(source, angle, mode, C::kTiltFill, angle))
            << angle << " mode " << int(mode) << " on " << w << " x " << h;
        EXPECT_EQ(image->m_bHasBackup, 0);
        expectMirrored<C>(*image);
    }
}

TYPED_TEST(Geometry, RandomCropsCopyTheRectangle) {
    using C = TypeParam;
    std::mt19937 random(43);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(random() % 30), h = 1 + static_cast<int>(random() % 30);
        const Plane source = randomPlane<C>(w, h, random);
        const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
        const int width = static_cast<int>(random() % (w - x + 1)), height = static_cast<int>(random() % (h - y + 1));
        auto image = imageOf<C>(source);
        image->CreateBackup();
        image->GetImageMap(1)->CreateBackup();
        image->Crop(x, y, width, height);
        EXPECT_EQ(capture<C>(*image), refCrop(source, x, y, width, height));
        EXPECT_EQ(image->m_bHasBackup, 0);
        EXPECT_EQ(image->GetImageMap(1)->GetBackup(), nullptr);
        expectMirrored<C>(*image);
    }
}

// The recorded line length of each class after a geometry change.
TYPED_TEST(Geometry, BytesPerLineFollowsTheClass) {
    using C = TypeParam;
    std::mt19937 random(5);
    auto image = imageOf<C>(randomPlane<C>(7, 3, random));
    image->Crop(0, 0, 5, 2);
    const int expected = C::kBytes == 4 ? 20 : std::is_same_v<C, LoColor> ? 6 : 8;
    EXPECT_EQ(image->m_nBytesPerLine, expected);
}

// The recorded line length must agree with what the archive tail of each
// class expects: a changed image stores and loads as it is.
TYPED_TEST(Geometry, ChangedImagesGoThroughArchives) {
    using C = TypeParam;
    std::mt19937 random(2);
    auto image = imageOf<C>(randomPlane<C>(9, 6, random));
    image->Rotate(0.3, C::kRotateFill, 0);
    image->Tilt(-0.2, 3);
    image->Crop(1, 2, 7, 5);
    const std::vector<BYTE> stored = StoreObject(image.get());
    std::unique_ptr<CObject> loaded(LoadObject(stored));
    auto* copy = dynamic_cast<CImage*>(loaded.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 7);
    EXPECT_EQ(copy->GetHeight(), 5);
    EXPECT_EQ(StoreObject(copy), stored);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(copy->GetRGBColor(x, y), image->GetRGBColor(x, y));
}

TYPED_TEST(Geometry, ZeroAnglesChangeNothing) {
    using C = TypeParam;
    std::mt19937 random(3);
    const Plane source = randomPlane<C>(5, 4, random);
    auto image = imageOf<C>(source);
    image->CreateBackup();
    BYTE* pixels = image->m_pPixels;
    image->Rotate(0.0, 0, 1);
    image->Rotate(-0.0, 0, 0);
    image->Rotate(CRect(0, 0, 5, 4), 0.0, 0, 0);
    image->Tilt(0.0, 3);
    EXPECT_EQ(image->m_pPixels, pixels);
    EXPECT_EQ(image->m_bHasBackup, 1);
    EXPECT_EQ(capture<C>(*image), source);
}

// Angles that do not reduce (not finite, or too many turns for the int turn
// count) and angles whose reduction rounds to a full turn are refused
// whole, so that maps and pixels cannot take different canvases.
TYPED_TEST(Geometry, AnglesThatDoNotReduceChangeNothing) {
    using C = TypeParam;
    std::mt19937 random(4);
    const Plane source = randomPlane<C>(6, 4, random);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double angle : {nan, inf, -inf, 1e300, -1e12, -1e-300}) {
        auto image = imageOf<C>(source);
        image->CreateBackup();
        BYTE* pixels = image->m_pPixels;
        image->Rotate(angle, 0, 0);
        image->Rotate(CRect(1, 1, 5, 3), angle, 0, 1);
        if (!std::isfinite(angle)) image->Tilt(angle, 3);
        EXPECT_EQ(image->m_pPixels, pixels) << angle;
        EXPECT_EQ(image->m_bHasBackup, 1) << angle;
        EXPECT_EQ(capture<C>(*image), source) << angle;
        expectMirrored<C>(*image);
    }
}

// A turn count above 2^30 doubles beyond the int range; doubling in double
// still reduces such an angle into one turn.
TYPED_TEST(Geometry, LargeAnglesStillReduce) {
    using C = TypeParam;
    std::mt19937 random(6);
    const Plane source = randomPlane<C>(6, 4, random);
    const double angle = 1.5e9 * 6.2831854820251465 + 1.0;
    auto image = imageOf<C>(source);
    image->Rotate(angle, C::kRotateFill, 0);
    const double a = angle - (2.0 * 1500000000) * 3.1415927410125732;
    EXPECT_EQ(capture<C>(*image), refRotate(source, a, C::RotateFill(C::kRotateFill)));
    expectMirrored<C>(*image);
}

TYPED_TEST(Geometry, FullTurnRebuildsPixelsButNotMaps) {
    using C = TypeParam;
    std::mt19937 random(7);
    const Plane source = randomPlane<C>(3, 2, random);
    auto image = imageOf<C>(source);
    image->CreateBackup();
    CImageMap* map = image->GetImageMap(1);
    map->CreateBackup();
    const BYTE label = map->GetMapByte(2, 1);
    BYTE* pixels = image->m_pPixels;
    image->Rotate(6.2831854820251465, 0, 0);
    EXPECT_NE(image->m_pPixels, pixels);
    EXPECT_EQ(image->m_bHasBackup, 0);
    EXPECT_EQ(capture<C>(*image), source);
    EXPECT_NE(map->GetBackup(), nullptr);  // the map's Rotate returned at once
    EXPECT_EQ(map->GetMapByte(2, 1), label);
}

TYPED_TEST(Geometry, ComponentsKeepTheirOldCoordinates) {
    using C = TypeParam;
    std::mt19937 random(8);
    auto image = imageOf<C>(randomPlane<C>(8, 6, random));
    CComp::tagCompRun run{5, 6, 7};
    image->m_ppComponents = new CComp*[1]{new CComp(&run, 1)};
    image->m_nComponentCount = 1;
    image->Rotate(1.0, 0, 0);
    image->Tilt(0.3, 3);
    image->Crop(1, 1, 3, 2);
    ASSERT_EQ(image->GetMaxComponent(), 1);
    EXPECT_EQ(image->GetComponent(0)->GetBoundingRect(), CRect(6, 5, 7, 5));
}

TYPED_TEST(Geometry, CropRectanglesOutsideTheImageAreRefused) {
    using C = TypeParam;
    std::mt19937 random(9);
    const Plane source = randomPlane<C>(6, 5, random);
    struct Case {
        int x, y, width, height;
    } refused[] = {{6, 0, 0, 1},  {-1, 0, 2, 2}, {0, -1, 2, 2},     {0, 5, 1, 0},      {2, 1, 5, 1},
                   {1, 2, 1, 4},  {0, 0, -1, 2}, {0, 0, 2, -1},     {1, 0, INT_MAX, 1}, {0, 1, 1, INT_MAX},
                   {0, 0, 7, 5}};
    for (const Case& c : refused) {
        auto image = imageOf<C>(source);
        image->CreateBackup();
        BYTE* pixels = image->m_pPixels;
        image->Crop(c.x, c.y, c.width, c.height);
        EXPECT_EQ(image->m_pPixels, pixels) << c.x << "," << c.y << "," << c.width << "," << c.height;
        EXPECT_EQ(image->m_bHasBackup, 1);
        EXPECT_EQ(capture<C>(*image), source);
        expectMirrored<C>(*image);
    }
    // The whole image is a valid rectangle: new arrays, same pixels.
    auto whole = imageOf<C>(source);
    BYTE* pixels = whole->m_pPixels;
    whole->Crop(0, 0, 6, 5);
    EXPECT_NE(whole->m_pPixels, pixels);
    EXPECT_EQ(capture<C>(*whole), source);
    // Width and height 0 are accepted and leave an empty image that the
    // other operations take as it is.
    auto empty = imageOf<C>(source);
    empty->Crop(0, 0, 0, 0);
    EXPECT_EQ(empty->GetWidth(), 0);
    EXPECT_EQ(empty->GetHeight(), 0);
    empty->Rotate(1.0, 0, 1);
    empty->Tilt(0.5, 3);
    empty->Rotate(CRect(0, 0, 3, 3), 1.0, 0, 0);
    EXPECT_EQ(empty->GetWidth(), 0);
    expectMirrored<C>(*empty);
    auto column = imageOf<C>(source);
    column->Crop(2, 0, 0, 5);
    EXPECT_EQ(column->GetHeight(), 5);
    column->Rotate(M_PI / 2, C::kRotateFill, 0);
    EXPECT_EQ(column->GetWidth(), 5);
    EXPECT_EQ(column->GetHeight(), 0);
    expectMirrored<C>(*column);
}

// Areas that leave the image or run backwards are normalised and clamped:
// nothing is read or written outside it.
TYPED_TEST(Geometry, AreasAreClampedToTheImage) {
    using C = TypeParam;
    std::mt19937 random(10);
    const Plane source = randomPlane<C>(9, 7, random);
    struct Case {
        CRect given, clamped;
    } cases[] = {{CRect(-5, -3, 4, 20), CRect(0, 0, 4, 7)},
                 {CRect(7, 6, 2, 1), CRect(2, 1, 7, 6)},
                 {CRect(-40, -40, 40, 40), CRect(0, 0, 9, 7)},
                 {CRect(20, 20, 30, 30), CRect(9, 7, 9, 7)}};
    for (const Case& c : cases) {
        for (int clip = 0; clip < 2; ++clip) {
            auto image = imageOf<C>(source);
            image->Rotate(c.given, 0.7, C::kRotateFill, clip);
            EXPECT_EQ(capture<C>(*image),
                      refRotateArea(source, c.clamped, 0.7,
                                    [](uint32_t old) { return C::AreaFill(C::kRotateFill, old); }, clip));
            if (!clip) expectMirrored<C>(*image);
        }
    }
}

// Angles near pi/2 would ask for a canvas beyond any int row: refused.
// Beyond pi/2, where tan changes sign, every row stays in the canvas.
TYPED_TEST(Geometry, SteepAndFoldedShears) {
    using C = TypeParam;
    std::mt19937 random(12);
    const Plane source = randomPlane<C>(7, 5, random);
    for (double angle : {M_PI / 2, -M_PI / 2, 1.5707963, 1.5707963705062866}) {
        auto image = imageOf<C>(source);
        image->CreateBackup();
        image->Tilt(angle, 3);
        EXPECT_EQ(capture<C>(*image), source) << angle;
        EXPECT_EQ(image->m_bHasBackup, 1) << angle;
    }
    for (double angle : {2.0, -2.0, 4.0, 10.0}) {
        for (BYTE mode = 1; mode <= 3; ++mode) {
            auto image = imageOf<C>(source);
            image->Tilt(angle, mode);
            EXPECT_EQ(capture<C>(*image), refTilt(source, angle, mode, C::kTiltFill, std::tan(angle)))
                << angle << " mode " << int(mode);
            expectMirrored<C>(*image);
        }
    }
}

// An image whose arrays were borrowed when it was stored comes back with a
// size and no arrays: the geometry operations leave it alone.
TYPED_TEST(Geometry, ImagesWithoutPixelArraysAreLeftAlone) {
    using C = TypeParam;
    std::mt19937 random(13);
    auto lender = imageOf<C>(randomPlane<C>(6, 4, random));
    typename C::Image borrower;
    ASSERT_EQ(borrower.CreateDuplicate(lender.get(), 1), 1);
    std::unique_ptr<CObject> loaded(LoadObject(StoreObject(&borrower)));
    auto* image = dynamic_cast<CImage*>(loaded.get());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetArraysByReference(), 1);
    image->Rotate(1.0, 0, 0);
    image->Rotate(CRect(0, 0, 6, 4), 1.0, 0, 0);
    image->Tilt(0.5, 3);
    image->Crop(1, 1, 2, 2);
    EXPECT_EQ(image->GetWidth(), 6);
    EXPECT_EQ(image->GetHeight(), 4);
    EXPECT_EQ(image->GetImageMap(0)->GetWidth(), 6);
}

// A borrower that is given new arrays leaves the borrowed ones to their
// owner, unchanged, and owns its arrays from then on.
TYPED_TEST(Geometry, BorrowedArraysGoBackToTheirOwner) {
    using C = TypeParam;
    std::mt19937 random(14);
    const Plane source = randomPlane<C>(6, 4, random);
    const std::function<void(CImage&)> operations[] = {
        [](CImage& image) { image.Rotate(0.4, 0, 0); },
        [](CImage& image) { image.Tilt(0.4, 1); },
        [](CImage& image) { image.Crop(1, 1, 3, 2); },
    };
    for (const auto& operation : operations) {
        auto lender = imageOf<C>(source);
        BYTE* pixels = lender->m_pPixels;
        {
            typename C::Image borrower;
            ASSERT_EQ(borrower.CreateDuplicate(lender.get(), 1), 1);
            operation(borrower);
            EXPECT_EQ(borrower.GetArraysByReference(), 0);
            EXPECT_NE(borrower.m_pPixels, pixels);
        }  // the borrower frees only its own arrays
        EXPECT_EQ(lender->m_pPixels, pixels);
        EXPECT_EQ(capture<C>(*lender), source);
    }
}

TEST(Geometry, BorrowedPaletteBecomesTheImagesOwn) {
    auto lender = imageOf<LoColor>(Plane(4, 3, 7));
    auto borrower = std::make_unique<CLoColorImage>();
    ASSERT_EQ(borrower->CreateDuplicate(lender.get(), 1), 1);
    borrower->Rotate(0.3, 0, 0);
    EXPECT_EQ(borrower->GetArraysByReference(), 0);
    lender.reset();  // the borrower's palette must not be the lender's
    EXPECT_EQ(borrower->GetRGBColor(1, 1), 0x070707u);
}

// --- The worked small cases, on grey letters (255 shown as '-') ---

std::unique_ptr<Probe<CGreyScaleImage>> letters(int w, int h) {
    Plane plane(w, h, 0);
    for (int i = 0; i < w * h; ++i) plane.px[i] = static_cast<uint32_t>('a' + i);
    return imageOf<GreyScale>(plane);
}

std::vector<std::string> rowsOf(Probe<CGreyScaleImage>& image) {
    std::vector<std::string> rows;
    const Plane plane = capture<GreyScale>(image);
    for (int y = 0; y < plane.h; ++y) {
        std::string row;
        for (int x = 0; x < plane.w; ++x) row += plane.at(x, y) == 255 ? '-' : static_cast<char>(plane.at(x, y));
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::string>;

TEST(GeometryCases, ShearsOfAFourByThreeImage) {
    struct Case {
        double angle;
        BYTE mode;
        Rows rows;
    } cases[] = {
        {0.5, 0x01, {"-abcd", "-efgh", "ijkl-"}},
        {0.5, 0x02, {"ab--", "efcd", "ijgh", "--kl", "----"}},
        {-0.5, 0x02, {"----", "--cd", "abgh", "efkl", "ij--"}},
        {0.5, 0x03, {"-ab--", "-efcd", "ijkgh", "---l-", "-----"}},
        {0.5, 0x00, {"abcd", "efgh", "ijkl"}},
    };
    for (const Case& c : cases) {
        auto image = letters(4, 3);
        image->CreateBackup();
        BYTE* pixels = image->m_pPixels;
        image->Tilt(c.angle, c.mode);
        EXPECT_EQ(rowsOf(*image), c.rows) << c.angle << " mode " << int(c.mode);
        EXPECT_NE(image->m_pPixels, pixels);
        EXPECT_EQ(image->m_bHasBackup, 0);
        expectMirrored<GreyScale>(*image);
    }
}

TEST(GeometryCases, SmallRotations) {
    // 0.1 radians: canvas 4 x 3, offsets (0, 0), no cell keeps the fill.
    auto tenth = letters(4, 3);
    tenth->Rotate(0.1, 0xFF, 0);
    EXPECT_EQ(rowsOf(*tenth), (Rows{"aabc", "abcd", "efgh"}));

    // pi/2 formed from the single-precision pi: the second quadrant row,
    // a 2 x 3 canvas with offsets (1, 0); the cut-back to 3 x 2 is refused.
    auto quarter = letters(3, 2);
    quarter->Rotate(1.5707963705062866, 0xFF, 1);
    EXPECT_EQ(rowsOf(*quarter), (Rows{"aa", "ba", "cb"}));

    // A negative angle reduces into [0, 2 pi): -pi/2 is 3 pi / 2.
    auto negative = letters(5, 3);
    auto positive = letters(5, 3);
    negative->Rotate(-1.5707963705062866, 0xFF, 0);
    positive->Rotate(4.71238911151886, 0xFF, 0);
    EXPECT_EQ(rowsOf(*negative), rowsOf(*positive));
    EXPECT_EQ(negative->GetWidth(), 3);
}

TEST(GeometryCases, KeepSizeCutsTheCanvasBackAroundItsCentre) {
    auto image = letters(6, 4);
    const Plane source = capture<GreyScale>(*image);
    image->Rotate(0.3, 0xFF, 1);
    EXPECT_EQ(image->GetWidth(), 6);
    EXPECT_EQ(image->GetHeight(), 4);
    const Plane canvas = refRotate(source, 0.3, 0xFF);
    EXPECT_EQ(capture<GreyScale>(*image), refCrop(canvas, (canvas.w - 6) / 2, (canvas.h - 4) / 2, 6, 4));
}

TEST(GeometryCases, BiLevelFillTestsOnlyTheRedByte) {
    struct Case {
        DWORD fill;
        uint32_t pixel;
    } cases[] = {{0x000080, 0}, {0x000081, 1}, {0xFF0000, 0}, {0x00FF00, 0}};
    std::mt19937 random(16);
    const Plane source = randomPlane<BiLevel>(6, 5, random);
    const CRect area(1, 1, 6, 4);
    for (const Case& c : cases) {
        auto image = imageOf<BiLevel>(source);
        image->Rotate(0.5, c.fill, 0);
        EXPECT_EQ(capture<BiLevel>(*image), refRotate(source, 0.5, c.pixel)) << std::hex << c.fill;
        auto part = imageOf<BiLevel>(source);
        part->Rotate(area, 0.5, c.fill, 1);
        EXPECT_EQ(capture<BiLevel>(*part), refRotateArea(source, area, 0.5, [&](uint32_t) { return c.pixel; }, 1))
            << std::hex << c.fill;
    }
    // The fill shows: the canvas of 0.5 radians has cells outside the image.
    EXPECT_NE(refRotate(source, 0.5, 0), refRotate(source, 0.5, 1));
}

TEST(GeometryCases, TrueColourFillsWriteTheirBytes) {
    const Plane source(4, 4, 0x11223344);
    auto image = imageOf<HiColor>(source);
    image->Rotate(0.5, 0x00112233, 0);
    // Blue, green and red of the fill; the fourth byte of the new canvas is 0.
    const Plane rotated = refRotate(source, 0.5, 0x00332211);
    EXPECT_EQ(capture<HiColor>(*image), rotated);
    image->Tilt(0.5, 1);
    EXPECT_EQ(capture<HiColor>(*image), refTilt(rotated, 0.5, 1, 0xFFFFFFFF, 0.5));
    auto area = imageOf<HiColor>(source);
    area->Rotate(CRect(0, 0, 4, 4), 0.5, 0x00112233, 1);
    EXPECT_EQ(capture<HiColor>(*area),
              refRotateArea(source, CRect(0, 0, 4, 4), 0.5, [](uint32_t) { return 0x11332211u; }, 1));
}

// Fill 0xFFFFFFFF keeps the area's pixels outside the rotated block, while
// every map's area becomes its "Foreground" label first; the maps are not
// cut at the area's edges even when the pixels are.
TEST(GeometryCases, AreaKeptUnderTheRotatedBlockAndMapsUnclipped) {
    std::mt19937 random(15);
    const Plane source = randomPlane<GreyScale>(12, 10, random);
    const CRect area(3, 2, 9, 7);
    auto image = imageOf<GreyScale>(source);
    image->Rotate(area, 0.6, 0xFFFFFFFF, 1);
    EXPECT_EQ(capture<GreyScale>(*image), refRotateArea(source, area, 0.6, nullptr, 1));

    Plane labels(12, 10, 0);
    for (size_t i = 0; i < labels.px.size(); ++i) labels.px[i] = source.px[i];
    const Plane expectedLabels = refRotateArea(labels, area, 0.6, [](uint32_t) { return 2u; }, 0);
    CImageMap* mirror = image->GetImageMap(L"Mirror");
    CImageMap* standard = image->GetImageMap(0);
    int wrong = 0, outside = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            wrong += mirror->GetMapByte(x, y) != expectedLabels.at(x, y);
            // "Standard" has no "Foreground": its area took 0, its labels were 0.
            wrong += standard->GetMapByte(x, y) != 0;
            outside += !area.PtInRect(CPoint(x, y)) && expectedLabels.at(x, y) != source.at(x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(outside, 0);  // labels landed outside the area
}

TEST(GeometryCases, StandardMapTakesItsBackgroundLabel) {
    auto image = letters(5, 4);
    image->Rotate(0.8, 0xFF, 0);
    CImageMap* standard = image->GetImageMap(0);
    const Plane pixels = capture<GreyScale>(*image);
    for (int y = 0; y < pixels.h; ++y)
        for (int x = 0; x < pixels.w; ++x)
            EXPECT_EQ(standard->GetMapByte(x, y), pixels.at(x, y) == 255 ? 1 : 0) << x << "," << y;
    EXPECT_TRUE(image->IsBackground(0, 0));
}

// --- Label maps on their own ---

Plane labelsOf(const CImageMap& map) {
    Plane plane(map.GetWidth(), map.GetHeight(), 0);
    for (int y = 0; y < plane.h; ++y)
        for (int x = 0; x < plane.w; ++x) plane.at(x, y) = map.GetMapByte(x, y);
    return plane;
}

std::unique_ptr<CImageMap> mapOf(const Plane& plane) {
    auto map = std::make_unique<CImageMap>();
    map->Create(plane.w, plane.h, L"Own", MAP_KIND_LABELS);
    for (int y = 0; y < plane.h; ++y)
        for (int x = 0; x < plane.w; ++x) map->SetMapByte(x, y, static_cast<BYTE>(plane.at(x, y)));
    return map;
}

TEST(MapGeometry, OperationsFollowTheReferences) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> angles(-9.0, 9.0);
    for (int round = 0; round < 30; ++round) {
        const int w = 1 + static_cast<int>(random() % 20), h = 1 + static_cast<int>(random() % 20);
        const Plane source = randomPlane<GreyScale>(w, h, random);
        const double angle = angles(random);

        auto whole = mapOf(source);
        whole->CreateBackup();
        whole->Rotate(angle, 9);
        EXPECT_EQ(labelsOf(*whole), refRotate(source, angle, 9));
        EXPECT_EQ(whole->GetBackup(), nullptr);

        const CRect area(static_cast<int>(random() % w) / 2, 0, w, h);
        auto part = mapOf(source);
        part->CreateBackup();
        part->Rotate(area, angle, 9, round % 2);
        EXPECT_EQ(labelsOf(*part), refRotateArea(source, area, angle, [](uint32_t) { return 9u; }, round % 2));
        EXPECT_NE(part->GetBackup(), nullptr);

        const double shear = angle / 8;
        auto sheared = mapOf(source);
        sheared->Tilt(shear, static_cast<BYTE>(round % 4), 9);
        EXPECT_EQ(labelsOf(*sheared), refTilt(source, shear, round % 4, 9, shear));

        auto cropped = mapOf(source);
        cropped->Crop(w / 3, h / 4, w - w / 3, h / 2);
        EXPECT_EQ(labelsOf(*cropped), refCrop(source, w / 3, h / 4, w - w / 3, h / 2));
    }
}

TEST(MapGeometry, RefuseWhatImagesRefuse) {
    std::mt19937 random(19);
    const Plane source = randomPlane<GreyScale>(5, 4, random);
    auto map = mapOf(source);
    map->CreateBackup();
    map->Rotate(0.0, 1);
    map->Rotate(6.2831854820251465, 1);  // reduces to 0
    map->Rotate(std::numeric_limits<double>::quiet_NaN(), 1);
    map->Tilt(0.0, 3, 1);
    map->Tilt(std::numeric_limits<double>::infinity(), 3, 1);
    map->Crop(5, 0, 0, 1);
    map->Crop(1, 1, 5, 1);
    EXPECT_EQ(labelsOf(*map), source);
    EXPECT_NE(map->GetBackup(), nullptr);
    EXPECT_EQ(map->GetName(), L"Own");
}

}  // namespace
