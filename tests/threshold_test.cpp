// Grey-scale binarisation and equalisation against direct references: the
// global threshold, Niblack's window formula evaluated pixel by pixel, the
// Weszka-Rosenfeld busyness counted neighbour by neighbour, and the
// equalisation table.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bilevelimage.h"
#include "distribution.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "internal/pixel_buffer.h"

namespace {

// Makes the backup flag readable, so tests can check that thresholding leaves no backup behind.
class GreyProbe : public CGreyScaleImage {
public:
    using CImage::m_bHasBackup;
};

// Map 0 becomes "Korvale", so the image has no "Standard" map left.
void renameStandard(CImage& image) { image.GetImageMap(0)->SetToPreDefinedMap(PREDEFINED_KORVALE); }

// Records the thresholds that reach Threshold through the virtual table.
class ThresholdSpy : public CGreyScaleImage {
public:
    void Threshold(int threshold, CRect& area, CImage* target) override {
        // The value is recorded before the call is passed on, so a call that the base then refuses
        // is recorded too. The base still does its work, so the image ends up binarised as it
        // would without the spy.
        seen.push_back(threshold);
        CGreyScaleImage::Threshold(threshold, area, target);
    }
    std::vector<int> seen;
};

// Pixels and labels of an image as plain arrays, row by row from the top.
struct Plane {
    int width = 0, height = 0;
    std::vector<int> v;
    // Row-major index without a bounds check: x must stay below width, or the access lands in the
    // next row.
    int& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    int at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

Plane pixelsOf(CImage& image) {
    Plane p{image.GetWidth(), image.GetHeight(), {}};
    // GetRed gives the grey value for a grey-scale image but 0 or 1 for a bi-level one, so
    // expected values for a bi-level target have to use 1 for bright.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.v.push_back(image.GetRed(x, y));
    return p;
}

Plane labelsOf(CImage& image) {
    // The map is used without a null check, so the image must have a "Standard" map. Tests that
    // rename it may call this only after the map has been added again.
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    Plane p{image.GetWidth(), image.GetHeight(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.v.push_back(map->GetMapByte(x, y));
    return p;
}

// Calls value once per pixel, row by row from the top. Generators that carry state, such as the
// random pictures, depend on this.
void fill(CImage& image, const std::function<int(int, int)>& value) {
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) image.SetRed(x, y, static_cast<BYTE>(value(x, y)));
}

// Uniform noise, a few levels (plenty of flat and low-contrast windows), or
// a ramp with noise (thresholds near the pixel values).
std::function<int(int, int)> randomPicture(std::mt19937& random) {
    const unsigned kind = random() % 3;
    // Copies of the returned function share one generator through the pointer, so a copy continues
    // the sequence instead of repeating it. The caller's generator is drawn from exactly twice,
    // whatever the size of the picture.
    auto shared = std::make_shared<std::mt19937>(random());
    if (kind == 0) return [shared](int, int) { return static_cast<int>((*shared)() & 0xFF); };
    if (kind == 1) {
        return [shared](int, int) {
            // 200 and 201 lie on either side of the fixed bright limit in niblackBackground, and
            // windows holding only 20 and 40 stay under its contrast limit of 30.
            static const int levels[] = {0, 20, 40, 100, 141, 190, 200, 201, 255};
            return levels[(*shared)() % 9];
        };
    }
    return [shared](int x, int y) { return std::clamp(60 + 9 * x + 4 * y + static_cast<int>((*shared)() % 41) - 20, 0, 255); };
}

void randomLabels(CImage& image, std::mt19937& random) {
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    // Labels from 0 to 7 give each test old values to deal with: Threshold has to keep them on
    // dark pixels, and Threshold_Niblack has to clear them.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) map->SetMapByte(x, y, static_cast<BYTE>(random() % 8));
}

CRect randomArea(std::mt19937& random, int width, int height) {
    // One area in four is the four -1 values that stand for the whole image.
    if (random() % 4 == 0) return CRect(-1, -1, -1, -1);
    const auto at = [&](int size) { return static_cast<LONG>(random() % (size + 8)) - 4; };
    // The remainder is converted to a signed type before 4 is subtracted, so corners run from -4
    // to size + 3. Areas can therefore hang over an edge, be empty, or lie wholly outside the
    // image.
    const LONG left = at(width), top = at(height);
    return CRect(left, top, left + static_cast<LONG>(random() % (width + 4)), top + static_cast<LONG>(random() % (height + 4)));
}

CRect adjusted(CRect a, int width, int height) {
    if (a.left == -1 && a.top == -1 && a.right == -1 && a.bottom == -1) return CRect(0, 0, width, height);
    // Only clamping, no swapping: an area beyond the right edge keeps left > right. Left 14 in an
    // image 12 wide gives 14 and 12, and loops from left to right then run zero times.
    return CRect(std::max<LONG>(a.left, 0), std::max<LONG>(a.top, 0), std::min<LONG>(a.right, width),
                 std::min<LONG>(a.bottom, height));
}

void expectSameArea(const CRect& got, const CRect& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

// Niblack's formula for pixel (x, y) of source, step by step.
bool niblackBackground(const Plane& source, const CRect& area, int half, int x, int y) {
    const int p = source.at(x, y);
    double n = 0, sum = 0;
    // Starting from the pixel itself keeps the contrast at 0 when the window is empty, as it is
    // for a negative half.
    int lowest = p, highest = p;
    std::vector<int> window;
    // The window is cut off at the borders of the area, not of the image, so pixels just outside
    // the area never influence a threshold. A pixel in the area's corner with half 1 has at most 4
    // window pixels.
    for (int v = std::max<int>(area.top, y - half); v < std::min<int>(area.bottom, y + half + 1); ++v) {
        for (int u = std::max<int>(area.left, x - half); u < std::min<int>(area.right, x + half + 1); ++u) {
            window.push_back(source.at(u, v));
            n += 1;
            sum += window.back();
            lowest = std::min(lowest, window.back());
            highest = std::max(highest, window.back());
        }
    }
    // This has to come before the divisions. A window of one pixel has n - 1 = 0 and an empty one
    // n = 0, but both have contrast 0 and leave here as background.
    if (highest - lowest < 30 || p > 200) return true;
    const double mean = sum / n;
    double s1 = 0, s2 = 0;
    for (int value : window) {
        const double d = value - mean;
        s1 += d;
        s2 += d * d;
    }
    // The deviations from the mean cancel out, so s1 is zero apart from rounding and its term
    // hardly matters. The divisor n - 1 is at least 1, because a contrast of 30 needs two pixels.
    const double sd = std::sqrt((s2 + s1 * s1 / n) / (n - 1));
    // The sum is cut to an integer, so a tiny difference in sd can move t by one when the sum is
    // close to a whole number. The pixel is compared with the cut value, and one equal to t counts
    // as foreground.
    const int t = static_cast<int>(mean + 1.0 + 0.5 * (1.0 - sd / 128.0));
    return p > t;
}

// None passes a null target, Itself passes the image as its own target, and SharingGrey passes a
// duplicate that borrows the image's pixel array. The random test casts a number from 0 to 4 to
// this type, so a new value needs its own case there.
enum class Target { None, Grey, BiLevel, Itself, SharingGrey };

// The state expected after a call: the image's pixels and labels, the target's pixels, and the
// adjusted area. The target plane stays empty when there is no target.
struct NiblackRun {
    Plane pixels, labels, target;
    CRect area;
};

// The reference: map filled with 0, then every pixel of area in order; the
// image as its own target (or a target sharing its pixels) reads what it
// has written. target holds a separate target's pixels before the call.
NiblackRun referenceNiblack(const Plane& source, const Plane& labels, const Plane& target, CRect area, int half,
                            BYTE flags, Target kind) {
    NiblackRun run{source, labels, target, adjusted(area, source.width, source.height)};
    // The labels are cleared for the whole image, not just for the area, so old labels outside it
    // vanish as well.
    for (int& l : run.labels.v) l = 0;
    // In the live cases the windows read pixels already turned into 0 or 255, so the visiting
    // order affects the result. Without a target the results also go into the image, but the
    // windows read the unchanged source.
    const bool live = kind == Target::Itself || kind == Target::SharingGrey;
    const bool separate = kind == Target::Grey || kind == Target::BiLevel;
    const int bright = kind == Target::BiLevel ? 1 : 255;
    for (int y = run.area.top; y < run.area.bottom; ++y) {
        for (int x = run.area.left; x < run.area.right; ++x) {
            const bool background = niblackBackground(live ? run.pixels : source, run.area, half, x, y);
            if (background && (flags & 0x01)) run.labels.at(x, y) = 1;
            // Bit 0x01 controls the labels and bit 0x02 the pixels, independently of each other.
            // With flags 0 the only effect left is the cleared map.
            if (flags & 0x02) (separate ? run.target : run.pixels).at(x, y) = background ? bright : 0;
        }
    }
    // Both images use one array, so the target must show just what the image shows.
    if (kind == Target::SharingGrey) run.target = run.pixels;
    return run;
}

}  // namespace

// --- Threshold ---

TEST(Threshold, PixelsAboveTheThresholdBecomeBrightBackground) {
    CGreyScaleImage image;
    image.Create(2, 1, 0, L"pair");
    // 128 equals the threshold and turns dark; 129 is the first value above it.
    image.SetRed(0, 0, 128);
    image.SetRed(1, 0, 129);
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    // 0x40 is a label that neither outcome writes, so a kept label can be told from a newly
    // written one.
    map->SetMapByte(0, 0, 0x40);
    map->SetMapByte(1, 0, 0x40);
    CRect area(-1, -1, -1, -1);
    image.Threshold(128, area, nullptr);
    // The area is passed by reference and comes back as the rectangle that was actually processed.
    expectSameArea(area, CRect(0, 0, 2, 1));
    EXPECT_EQ(image.GetRed(0, 0), 0);
    EXPECT_EQ(image.GetRed(1, 0), 255);
    EXPECT_EQ(map->GetMapByte(0, 0), 0x40);  // dark pixels keep their label
    EXPECT_EQ(map->GetMapByte(1, 0), map->GetPTByteLabel(L"Background"));
}

TEST(Threshold, MatchesTheReferenceForEveryTargetKind) {
    std::mt19937 random(31);
    for (int round = 0; round < 80; ++round) {
        const int width = 1 + static_cast<int>(random() % 12), height = 1 + static_cast<int>(random() % 9);
        CGreyScaleImage image;
        image.Create(width, height, 0, L"page");
        fill(image, randomPicture(random));
        randomLabels(image, random);
        // Runs from -2 to 257, so some rounds have a threshold below or above every possible grey
        // value.
        const int t = static_cast<int>(random() % 260) - 2;
        const bool bilevel = random() % 2;
        const bool withTarget = random() % 2;
        CGreyScaleImage grey;
        CBiLevelImage binary;
        CImage* target = nullptr;
        if (withTarget) {
            if (bilevel) {
                binary.Create(width, height, 0, L"binary");
                target = &binary;
            } else {
                // The target starts at 0x77 rather than 0, so pixels outside the area that were
                // wrongly written as dark would be noticed.
                grey.Create(width, height, 0x007700, L"grey");
                target = &grey;
            }
        }
        const Plane pixels = pixelsOf(image);
        // Taken before the call and then changed only inside the adjusted area, so that the
        // comparison also covers what has to stay untouched outside it.
        Plane labels = labelsOf(image), expected = withTarget ? pixelsOf(*target) : pixels;
        CRect area = randomArea(random, width, height);
        const CRect want = adjusted(area, width, height);
        for (int y = want.top; y < want.bottom; ++y) {
            for (int x = want.left; x < want.right; ++x) {
                const bool bright = pixels.at(x, y) > t;
                if (bright) labels.at(x, y) = 1;
                expected.at(x, y) = bright ? (withTarget && bilevel ? 1 : 255) : 0;
            }
        }
        image.Threshold(t, area, target);
        expectSameArea(area, want);
        EXPECT_EQ(labelsOf(image).v, labels.v) << "round " << round;
        EXPECT_EQ(pixelsOf(withTarget ? *target : image).v, expected.v) << "round " << round;
        if (withTarget) {
            // With a separate target the image is only read, although its labels are still marked.
            EXPECT_EQ(pixelsOf(image).v, pixels.v);
        }
    }
}

TEST(Threshold, ExtremeThresholdsAndClampedAreas) {
    CGreyScaleImage image;
    image.Create(4, 3, 0, L"page");
    fill(image, [](int x, int y) { return 40 * x + 80 * y; });
    CRect area(-5, -5, 100000, 100000);
    // Every byte is above -1, so all pixels turn bright whatever the picture holds. The other
    // extreme, 255 below, has no value above it, so even a white image turns dark.
    image.Threshold(-1, area, nullptr);
    expectSameArea(area, CRect(0, 0, 4, 3));
    for (int v : pixelsOf(image).v) EXPECT_EQ(v, 255);
    for (int l : labelsOf(image).v) EXPECT_EQ(l, 1);

    CGreyScaleImage bright;
    bright.Create(4, 3, 0xFFFFFF, L"white");
    CRect whole(-1, -1, -1, -1);
    bright.Threshold(255, whole, nullptr);
    for (int v : pixelsOf(bright).v) EXPECT_EQ(v, 0);
    for (int l : labelsOf(bright).v) EXPECT_EQ(l, 0);
}

TEST(Threshold, RefusedTargetsChangeNothing) {
    CGreyScaleImage image;
    image.Create(5, 4, 0x00C800, L"page");
    CBiLevelImage smaller;
    smaller.Create(5, 3, 0, L"small");
    CHiColorImage colour;
    colour.Create(5, 4, 0, L"colour");
    // One target has the right kind but only 3 of 4 rows; the other has the right size but is a
    // true-colour image. Either mismatch is enough for a refusal.
    for (CImage* target : {static_cast<CImage*>(&smaller), static_cast<CImage*>(&colour)}) {
        CRect area(-1, -1, -1, -1);
        image.Threshold(10, area, target);
        // A refused call returns before the area is resolved, so the four -1 values are still
        // there. The Weszka-Rosenfeld method differs: it adjusts the area before Threshold sees
        // the target.
        expectSameArea(area, CRect(-1, -1, -1, -1));
        for (int l : labelsOf(image).v) EXPECT_EQ(l, 0);
        for (int v : pixelsOf(*target).v) EXPECT_EQ(v, 0);
        CRect niblackArea(-1, -1, -1, -1);
        image.Threshold_Niblack(1, niblackArea, target, 0x03);
        expectSameArea(niblackArea, CRect(-1, -1, -1, -1));
        for (int l : labelsOf(image).v) EXPECT_EQ(l, 0);
        for (int v : pixelsOf(*target).v) EXPECT_EQ(v, 0);
    }
    for (int v : pixelsOf(image).v) EXPECT_EQ(v, 200);
}

TEST(Threshold, WithoutAStandardMapBinarisesWithoutMarking) {
    CGreyScaleImage image;
    image.Create(3, 1, 0, L"bare");
    fill(image, [](int x, int) { return 100 * x; });
    renameStandard(image);
    CRect area(-1, -1, -1, -1);
    image.Threshold(50, area, nullptr);
    EXPECT_EQ(pixelsOf(image).v, (std::vector<int>{0, 255, 255}));
    // Map 0 is still there under its new name. Threshold neither marks it in place of the missing
    // one nor needs a map to binarise.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetImageMap(0)->GetMapByte(x, 0), 0);
}

// --- Niblack ---

TEST(Niblack, MatchesTheWindowFormulaOnRandomImages) {
    std::mt19937 random(41);
    for (int round = 0; round < 150; ++round) {
        const int width = 1 + static_cast<int>(random() % 30), height = 1 + static_cast<int>(random() % 20);
        // 0 gives windows of one pixel and -2 empty ones, both background throughout; 40 reaches
        // beyond every image made here.
        const int halves[] = {0, 1, 1, 2, 3, 4, 6, 9, 40, -2};
        const int half = halves[random() % 10];
        const BYTE flags = static_cast<BYTE>(random() % 4);
        const Target kind = static_cast<Target>(random() % 5);
        GreyProbe image;
        image.Create(width, height, 0, L"page");
        fill(image, randomPicture(random));
        randomLabels(image, random);
        CGreyScaleImage grey, sharing;
        CBiLevelImage binary;
        CImage* target = nullptr;
        switch (kind) {
            case Target::None: break;
            case Target::Grey: grey.Create(width, height, 0x002A00, L"grey"); target = &grey; break;
            case Target::BiLevel: binary.Create(width, height, 0, L"binary"); target = &binary; break;
            case Target::Itself: target = &image; break;
            // The duplicate borrows the image's array. It is declared after the image and so
            // destroyed before it, and the array outlives its borrower.
            case Target::SharingGrey: sharing.CreateDuplicate(&image, 1); target = &sharing; break;
        }
        CRect area = randomArea(random, width, height);
        // The reference has to be computed first, since the call may overwrite the image, its
        // labels and the target. A null target is replaced by an empty plane, which is not
        // compared later.
        const NiblackRun expected = referenceNiblack(pixelsOf(image), labelsOf(image), target ? pixelsOf(*target) : Plane{},
                                                     area, half, flags, kind);
        image.Threshold_Niblack(half, area, target, flags);
        const std::string where = "round " + std::to_string(round) + " half " + std::to_string(half) + " flags " +
                                  std::to_string(flags) + " kind " + std::to_string(static_cast<int>(kind));
        expectSameArea(area, expected.area);
        EXPECT_EQ(pixelsOf(image).v, expected.pixels.v) << where;
        EXPECT_EQ(labelsOf(image).v, expected.labels.v) << where;
        if (kind == Target::Grey || kind == Target::BiLevel || kind == Target::SharingGrey) {
            EXPECT_EQ(pixelsOf(*target).v, expected.target.v) << where;
        }
        // The call may need a copy of the pixels while it works, but none may remain, whatever the
        // flags and the target.
        EXPECT_EQ(image.m_bHasBackup, 0) << where;
    }
}

TEST(Niblack, PageSizedWindowsMatchTheWindowFormula) {
    // Paper with noise and dark strokes, whose paper windows bring many
    // pixels near their threshold, and the random pictures; windows up to
    // and beyond 63 pixels each way, inside and across the borders.
    struct Case {
        int width, height, half;
        CRect area;
    };
    // Half 63 gives windows 127 columns wide and half 64 gives 129. In these flat, wide images the
    // height is cut to 10 or fewer rows, so the windows are clipped above and below for every
    // pixel.
    const Case cases[] = {
        {64, 48, 15, CRect(-1, -1, -1, -1)}, {64, 48, 7, CRect(5, 3, 60, 45)}, {40, 300, 1, CRect(-1, -1, -1, -1)},
        {140, 10, 63, CRect(-1, -1, -1, -1)}, {140, 10, 64, CRect(-1, -1, -1, -1)}, {150, 9, 66, CRect(2, 1, 149, 9)},
    };
    std::mt19937 random(43);
    for (const Case& c : cases) {
        for (int picture = 0; picture < 2; ++picture) {
            CGreyScaleImage image;
            image.Create(c.width, c.height, 0, L"page");
            if (picture == 0) {
                fill(image, [&](int x, int y) {
                    // Strokes are bands 5 rows high that repeat every 20 rows, with a gap of 3
                    // columns in every 12. Ink is 40 to 52 and paper 185 to 197, so paper never
                    // passes the limit of 200, and a window of paper alone has a contrast of at
                    // most 12.
                    const bool stroke = (y / 5) % 4 == 0 && (x / 3) % 4 != 0;
                    return (stroke ? 40 : 185) + static_cast<int>(random() % 13);
                });
            } else {
                fill(image, randomPicture(random));
            }
            CBiLevelImage target;
            target.Create(c.width, c.height, 0, L"binary");
            const NiblackRun expected =
                referenceNiblack(pixelsOf(image), labelsOf(image), pixelsOf(target), c.area, c.half, 0x03, Target::BiLevel);
            CRect area = c.area;
            // The call gets a copy of the area because it writes the adjusted rectangle back; the
            // table of cases has to keep its values for the second picture.
            image.Threshold_Niblack(c.half, area, &target, 0x03);
            const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height) + " half " +
                                      std::to_string(c.half) + " picture " + std::to_string(picture);
            EXPECT_EQ(pixelsOf(target).v, expected.target.v) << where;
            EXPECT_EQ(labelsOf(image).v, expected.labels.v) << where;
        }
    }
}

TEST(Niblack, WindowsThatComeCloseToTheirThreshold) {
    // Rows whose whole-row window puts the threshold within 1e-6 of one of
    // its own pixel values, and rows of two or three levels.
    const std::vector<std::vector<int>> rows = {
        {81, 81, 81, 81, 81, 141, 141, 141, 141, 236, 236, 236},
        {236, 141, 81, 141, 81, 236, 81, 141, 81, 236, 141, 81},
        {100, 155, 100, 160, 255, 100, 160, 155, 100, 160, 255, 160},
        {0, 0, 0, 40, 248, 248, 248},
        {0, 255}, {0, 30}, {0, 29},
        {200, 200, 200, 200, 200, 200, 200, 200, 100},
    };
    // {0, 29} has contrast 29, so both pixels are background. {0, 30} just reaches the limit: mean
    // 15, sd 21.2, and 15 + 1 + 0.42 cut to 16, so 0 is foreground and 30 background.
    for (const std::vector<int>& row : rows) {
        const int width = static_cast<int>(row.size());
        // With half equal to the width, each pixel sees the whole row, so all pixels share one
        // threshold. The small halves give each pixel its own window, clipped at the ends.
        for (int half : {1, 2, 3, width}) {
            CGreyScaleImage image;
            image.Create(width, 1, 0, L"row");
            fill(image, [&](int x, int) { return row[static_cast<size_t>(x)]; });
            const NiblackRun expected =
                referenceNiblack(pixelsOf(image), labelsOf(image), Plane{}, CRect(-1, -1, -1, -1), half, 0x03, Target::None);
            CRect area(-1, -1, -1, -1);
            image.Threshold_Niblack(half, area, nullptr, 0x03);
            EXPECT_EQ(pixelsOf(image).v, expected.pixels.v) << "row of " << width << " half " << half;
        }
    }
}

TEST(Niblack, TheDocumentedWindows) {
    // 100 among eight 200s: mean 188.9, sd 33.3, T = 190, contrast 100: foreground.
    CGreyScaleImage image;
    image.Create(3, 3, 0x00C800, L"window");
    image.SetRed(1, 1, 100);
    CRect centre(-1, -1, -1, -1);
    image.Threshold_Niblack(1, centre, nullptr, 0x03);
    EXPECT_EQ(image.GetRed(1, 1), 0);
    EXPECT_EQ(image.GetImageMap(PREDEFINED_STANDARD)->GetMapByte(1, 1), 0);

    // A uniform image, and single-pixel windows, are background throughout.
    for (int half : {0, 2}) {
        CGreyScaleImage flat;
        flat.Create(6, 5, 0x003C00, L"flat");
        CRect area(-1, -1, -1, -1);
        flat.Threshold_Niblack(half, area, nullptr, 0x03);
        for (int v : pixelsOf(flat).v) EXPECT_EQ(v, 255);
        for (int l : labelsOf(flat).v) EXPECT_EQ(l, 1);
    }

    // Above 200 is background whatever the window: 201 among 0s.
    CGreyScaleImage dark;
    // Green 0 makes the image black; only the centre is raised to 201, one above the limit. With
    // flags 0x02 the pixels are written and no label is set.
    dark.Create(3, 3, 0, L"dark");
    dark.SetRed(1, 1, 201);
    CRect area(-1, -1, -1, -1);
    dark.Threshold_Niblack(1, area, nullptr, 0x02);
    EXPECT_EQ(dark.GetRed(1, 1), 255);
}

TEST(Niblack, MarkingOnlyLeavesThePixelsButClearsTheWholeMap) {
    CGreyScaleImage image;
    image.Create(6, 4, 0x00F000, L"page");
    CBiLevelImage target;
    target.Create(6, 4, 0, L"binary");
    // 0x24 stands for old labels everywhere, so a 0 outside the area below proves that the map was
    // cleared there as well.
    image.GetImageMap(PREDEFINED_STANDARD)->ClearMap(0x24);
    CRect area(1, 1, 3, 3);
    // Flag 0x02 is not set, so the target is accepted but not written. The pixels are 240, above
    // the limit of 200, and hence background all over the area.
    image.Threshold_Niblack(1, area, &target, 0x01);
    const Plane labels = labelsOf(image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(labels.at(x, y), x >= 1 && x < 3 && y >= 1 && y < 3 ? 1 : 0);
    for (int v : pixelsOf(image).v) EXPECT_EQ(v, 240);
    for (int v : pixelsOf(target).v) EXPECT_EQ(v, 0);
}

TEST(Niblack, AnExistingBackupIsReadAndThenDiscarded) {
    GreyProbe image;
    image.Create(5, 5, 0, L"page");
    fill(image, [](int x, int y) { return x == 2 && y == 2 ? 100 : 200; });
    // The backup holds the picture with the dark centre. Had the uniform 7s been read instead,
    // each window would have contrast 0 and the centre would turn 255; the 0 expected there shows
    // that the backup was used.
    ASSERT_EQ(image.CreateBackup(), 1);
    fill(image, [](int, int) { return 7; });  // the live pixels are not read
    CRect area(-1, -1, -1, -1);
    image.Threshold_Niblack(1, area, nullptr, 0x02);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.GetRed(2, 2), 0);
    EXPECT_EQ(image.GetRed(0, 0), 255);
}

TEST(Niblack, AddsTheStandardMapWhenItIsMissing) {
    CGreyScaleImage image;
    image.Create(3, 3, 0x00FF00, L"bare");
    renameStandard(image);
    CRect area(-1, -1, -1, -1);
    image.Threshold_Niblack(1, area, nullptr, 0x01);
    // The renamed map keeps index 0 and the new "Standard" map is appended behind it. All labels
    // are 1 because 255 is above the fixed limit.
    ASSERT_EQ(image.GetImageMapIndex(PREDEFINED_STANDARD), 1);
    for (int l : labelsOf(image).v) EXPECT_EQ(l, 1);
}

// --- Weszka-Rosenfeld ---

namespace {
// The least busy threshold in lo .. hi - 1, neighbour pair by neighbour
// pair; -1 for an empty area.
int leastBusy(CImage& image, const CRect& area, int lo, int hi) {
    // Also the answer when lo >= hi: the loop below then does not run and -1 is returned.
    if (area.right <= area.left || area.bottom <= area.top) return -1;
    int best = -1;
    // The first threshold always beats this start value. Later ones must be strictly less busy, so
    // the lowest of several equal thresholds wins.
    long least = std::numeric_limits<long>::max();
    for (int t = lo; t < hi; ++t) {
        long busy = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const int p = image.GetRed(x, y);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int u = x + dx, v = y + dy;
                        // PtInRect leaves out the right and bottom edges, which fits the half-open
                        // loops above, so only neighbours within the area count.
                        if ((dx == 0 && dy == 0) || !CRect(area).PtInRect(CPoint(u, v))) continue;
                        const int q = image.GetRed(u, v);
                        // A pair counts when t separates it, with one value below t and the other
                        // at or above it. For 40 and 200 that holds for t from 41 to 200. Each
                        // pair is met from both ends, which doubles all counts alike and leaves
                        // the minimum where it is.
                        if ((q < t && t <= p) || (p < t && t <= q)) ++busy;
                    }
                }
            }
        }
        if (busy < least) {
            best = t;
            least = busy;
        }
    }
    return best;
}

// The threshold as the method defines it, neighbour pair by neighbour pair.
int referenceWeszkaRosenfeld(CImage& image, const CRect& area, bool* warned) {
    // The histogram covers the foreground of the whole image, whatever the area is. The busyness
    // count does the reverse: it keeps to the area but takes background pixels too.
    std::vector<long> counts(256, 0);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (!image.IsBackground(x, y)) ++counts[image.GetRed(x, y)];
    CDistribution<long> d;
    d.Create(counts.data(), 256);
    // Radius 3 first; after each pass the next radius is one more while the
    // number of maxima stays, 2 again when it changes; none beyond 20.
    for (int radius = 3, before = d.GetMaximaCount(); d.GetMaximaCount() > 2 && radius <= 20;) {
        d.MovingAverage(radius);
        const int now = d.GetMaximaCount();
        radius = now == before ? radius + 1 : 2;
        before = now;
    }
    // Without two maxima the full range is searched. Otherwise the first and last maxima bound it,
    // and leastBusy leaves out the upper one.
    int lo = 0, hi = 255;
    *warned = d.GetMaximaCount() < 2;
    if (!*warned) {
        lo = d.GetMaximaPositions()[0];
        hi = d.GetMaximaPositions()[d.GetMaximaCount() - 1];
    }
    return leastBusy(image, area, lo, hi);
}

struct TraceLines {
    // The sink captures this, so the object must stay where it was built. The destructor puts the
    // previous sink back, so overlapping objects have to end in reverse order, which local
    // variables do by themselves; meanwhile only the newest one receives lines.
    TraceLines() { previous = SetTraceSink([this](const char*, int, const char* text) { lines.emplace_back(text); }); }
    ~TraceLines() { SetTraceSink(previous); }
    TraceSink previous;
    std::vector<std::string> lines;
};

const char* const kWarning = "WARNING: Thresholding: Smoothing failed to produce 2 peaks\n";
}  // namespace

TEST(WeszkaRosenfeld, MatchesTheNeighbourCountOnRandomImages) {
    std::mt19937 random(51);
    for (int round = 0; round < 60; ++round) {
        const int width = 2 + static_cast<int>(random() % 10), height = 2 + static_cast<int>(random() % 8);
        ThresholdSpy image;
        image.Create(width, height, 0, L"page");
        // Two populations with noise, so the histogram has peaks to find.
        // Every t between two neighbouring grey values splits the same pairs,
        // so the lowest of tied thresholds is chosen all the time.
        const int dark = 20 + static_cast<int>(random() % 60), light = 140 + static_cast<int>(random() % 100);
        auto noise = std::make_shared<std::mt19937>(random());
        fill(image, [&](int, int) { return ((*noise)() % 3 ? light : dark) + static_cast<int>((*noise)() % 31) - 15; });
        // About one pixel in six is marked as background. These drop out of the histogram and so
        // can move the peaks, but they still count as neighbours.
        CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (random() % 6 == 0) map->SetMapByte(x, y, 1);
        CRect area = randomArea(random, width, height);
        const CRect want = adjusted(area, width, height);
        bool warned = false;
        // Must run before the method, which ends by binarising the very pixels the reference
        // reads. It also precedes the trace capture, so only lines of the method under test are
        // counted.
        const int expected = referenceWeszkaRosenfeld(image, want, &warned);
        TraceLines trace;
        image.Threshold_WeszkaRosenfeld(area, nullptr);
        expectSameArea(area, want);
        ASSERT_EQ(image.seen.size(), 1u);
        EXPECT_EQ(image.seen[0], expected) << "round " << round;
        EXPECT_EQ(trace.lines.size(), warned ? 1u : 0u);
    }
}

TEST(WeszkaRosenfeld, PeaksBoundTheSearch) {
    // Exactly two maxima, at 40 and 200: no smoothing, t from 40 (busyness
    // 0 there, as below every value) to 199.
    ThresholdSpy twoPeaks;
    twoPeaks.Create(6, 6, 0, L"two");
    // Every third diagonal is 200 and the rest 40, which puts exactly two filled bins into the
    // histogram.
    fill(twoPeaks, [](int x, int y) { return (x + y) % 3 ? 40 : 200; });
    CRect area(-1, -1, -1, -1);
    TraceLines quiet;
    twoPeaks.Threshold_WeszkaRosenfeld(area, nullptr);
    EXPECT_EQ(twoPeaks.seen, std::vector<int>{40});
    EXPECT_TRUE(quiet.lines.empty());

    // One filled bin: the warning, and 0 .. 254 are searched.
    ThresholdSpy uniform;
    uniform.Create(4, 4, 0x008000, L"uniform");
    CRect whole(-1, -1, -1, -1);
    TraceLines trace;
    uniform.Threshold_WeszkaRosenfeld(whole, nullptr);
    // No value lies below 0, so t = 0 separates no pair and is chosen as the lowest threshold with
    // busyness 0.
    EXPECT_EQ(uniform.seen, std::vector<int>{0});
    EXPECT_EQ(trace.lines, std::vector<std::string>{kWarning});

    ThresholdSpy empty;
    empty.Create(4, 4, 0, L"empty");
    // Left equals right, so the area has no columns, although the histogram is still built from
    // the whole image. The -1 is handed to Threshold like any other result.
    CRect none(2, 2, 2, 4);
    empty.Threshold_WeszkaRosenfeld(none, nullptr);
    EXPECT_EQ(empty.seen, std::vector<int>{-1});  // no pixel in the area
}

TEST(WeszkaRosenfeld, EndsWhenTheNumberOfMaximaKeepsChanging) {
    // Counts 193, 211, 202 and 12 at 0, 20, 235 and 255: the smoothing keeps
    // both ends as they are, and between them the number of maxima cycles
    // through 4 and 5, so the radius never grows. The maxima of the cycle
    // always start at 0 and end at 255.
    const std::pair<int, int> bins[] = {{0, 193}, {20, 211}, {235, 202}, {255, 12}};
    std::vector<long> counts(256, 0);
    std::vector<int> values;
    for (const auto& [grey, n] : bins) {
        counts[grey] = n;
        values.insert(values.end(), n, grey);
    }
    CDistribution<long> d;
    d.Create(counts.data(), 256);
    // Replays the smoothing loop with both of its conditions as assertions. For 1000 passes there
    // are more than two maxima and the radius stays within 20, so neither condition would end the
    // loop for this histogram; the method has to stop in another way and still search between the
    // outer maxima.
    for (int radius = 3, before = d.GetMaximaCount(), pass = 0; pass < 1000; ++pass) {
        ASSERT_GT(d.GetMaximaCount(), 2) << "pass " << pass;
        ASSERT_LE(radius, 20) << "pass " << pass;
        d.MovingAverage(radius);
        const int now = d.GetMaximaCount();
        radius = now == before ? radius + 1 : 2;
        before = now;
    }

    ThresholdSpy image;
    // 6 * 103 is 618, the sum 193 + 211 + 202 + 12, so the list of values fills the image exactly
    // once and gives the wanted histogram.
    image.Create(6, 103, 0, L"cycle");
    fill(image, [&](int x, int y) { return values[static_cast<size_t>(y) * 6 + x]; });
    CRect area(-1, -1, -1, -1);
    TraceLines quiet;
    image.Threshold_WeszkaRosenfeld(area, nullptr);
    // The bounds are the outer maxima 0 and 255. Since t = 0 separates no pair, leastBusy returns
    // 0 here, and that holds on the binarised pixels as well, so it can be evaluated after the
    // call.
    EXPECT_EQ(image.seen, std::vector<int>{leastBusy(image, CRect(0, 0, 6, 103), 0, 255)});
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(WeszkaRosenfeld, ARefusedTargetStillAdjustsTheArea) {
    ThresholdSpy image;
    image.Create(4, 4, 0x008000, L"page");
    CBiLevelImage other;
    other.Create(3, 3, 0, L"other");
    CRect area(-3, 1, 9, 9);
    TraceLines trace;
    image.Threshold_WeszkaRosenfeld(area, &other);
    expectSameArea(area, CRect(0, 1, 4, 4));
    // The threshold is computed and passed on as usual; it is Threshold that turns down the 3 x 3
    // target, and so no label is set.
    EXPECT_EQ(image.seen.size(), 1u);
    for (int l : labelsOf(image).v) EXPECT_EQ(l, 0);
}

// --- Histogram equalisation ---

TEST(HistogramEqualization, MatchesTheCumulativeTable) {
    std::mt19937 random(61);
    for (int round = 0; round < 50; ++round) {
        const int width = 1 + static_cast<int>(random() % 14), height = 1 + static_cast<int>(random() % 9);
        CGreyScaleImage image;
        image.Create(width, height, 0, L"page");
        fill(image, randomPicture(random));
        randomLabels(image, random);
        // Here four zeros, not four -1 values, stand for the whole image, and two rounds in three
        // use them. The other rectangles can stick out by one pixel or have their sides in the
        // wrong order.
        RECT area = random() % 3 ? RECT{0, 0, 0, 0}
                                 : RECT{static_cast<LONG>(random() % (width + 2)) - 1, static_cast<LONG>(random() % (height + 2)) - 1,
                                        static_cast<LONG>(random() % (width + 2)), static_cast<LONG>(random() % (height + 2))};
        RECT want = area;
        if (want.left == 0 && want.top == 0 && want.right == 0 && want.bottom == 0) want = {0, 0, width, height};
        // Sides are put in order before they are clamped. Left 5 and right 2 become 2 and 5 and
        // still cover three columns; without the swap the area would be empty.
        if (want.bottom < want.top) std::swap(want.bottom, want.top);
        if (want.right < want.left) std::swap(want.right, want.left);
        want = {std::max<LONG>(want.left, 0), std::max<LONG>(want.top, 0), std::min<LONG>(want.right, width),
                std::min<LONG>(want.bottom, height)};
        Plane expected = pixelsOf(image);
        std::vector<long> cdf(256, 0);
        for (int y = want.top; y < want.bottom; ++y)
            for (int x = want.left; x < want.right; ++x)
                if (!image.IsBackground(x, y)) ++cdf[static_cast<size_t>(expected.at(x, y))];
        // After this step cdf[i] counts the pixels with grey i or less, and cdf[255] is the number
        // of pixels counted in the area.
        for (int i = 1; i < 256; ++i) cdf[i] += cdf[i - 1];
        // With one counted pixel each of 10 and 20, the counts are 1 and 2 of 2: 10 becomes 127
        // (127.5 cut) and 20 becomes 255. Each pixel is looked up once by its original value,
        // including background pixels that were not counted.
        if (cdf[255] > 0) {
            for (int y = want.top; y < want.bottom; ++y)
                for (int x = want.left; x < want.right; ++x)
                    expected.at(x, y) = static_cast<int>(static_cast<double>(cdf[expected.at(x, y)] * 255) / cdf[255]);
        }
        image.HistogramEqualization(area);
        expectSameArea(CRect(area), CRect(want));
        EXPECT_EQ(pixelsOf(image).v, expected.v) << "round " << round;
    }
}

TEST(HistogramEqualization, OneCountedGreyAndNoneCounted) {
    // Counted pixels all 100: 100 becomes 255, lower values 0, background
    // pixels are mapped as well.
    CGreyScaleImage image;
    image.Create(3, 2, 0x006400, L"page");
    // 30 lies below all counted pixels, so its cumulative count is 0; 150 lies above them and gets
    // the full count of 4.
    image.SetRed(0, 0, 30);
    image.SetRed(1, 0, 150);
    CImageMap* map = image.GetImageMap(PREDEFINED_STANDARD);
    map->SetMapByte(0, 0, 1);
    map->SetMapByte(1, 0, 1);
    RECT area = {0, 0, 0, 0};
    image.HistogramEqualization(area);
    EXPECT_EQ(pixelsOf(image).v, (std::vector<int>{0, 255, 255, 255, 255, 255}));

    // Nothing counted: the table would divide by zero, so nothing changes.
    map->ClearMap(1);
    fill(image, [](int x, int y) { return 10 * x + 50 * y; });
    RECT whole = {0, 0, 0, 0};
    image.HistogramEqualization(whole);
    EXPECT_EQ(pixelsOf(image).v, (std::vector<int>{0, 10, 20, 50, 60, 70}));
}

TEST(HistogramEqualization, ProductsOfAPageDoNotWrap) {
    // 9 million counted pixels of 100: 255 times their count exceeds 32 bits.
    CGreyScaleImage page;
    page.Create(3000, 3000, 0x006400, L"page");
    RECT area = {0, 0, 0, 0};
    // 9,000,000 * 255 is 2,295,000,000, above the signed 32-bit maximum of 2,147,483,647. The
    // product has to be formed in a wider type for the 255 expected below.
    page.HistogramEqualization(area);
    EXPECT_EQ(page.GetRed(0, 0), 255);
    EXPECT_EQ(page.GetRed(2999, 2999), 255);
}

TEST(Thresholds, ImagesWithoutPixelArraysAreLeftAlone) {
    GreyProbe image;
    image.Create(4, 4, 0, L"borrowed");
    pixel_buffer::PixelStore<CGreyScaleImage>::FreePixels(image);  // as loaded with borrowed arrays
    CGreyScaleImage target;
    target.Create(4, 4, 0x001100, L"target");
    CRect area(-1, -1, -1, -1);
    image.Threshold(10, area, &target);
    image.Threshold_Niblack(1, area, &target, 0x03);
    image.Threshold_Niblack(1, area, nullptr, 0x03);
    image.Threshold_WeszkaRosenfeld(area, &target);
    RECT whole = {0, 0, 0, 0};
    image.HistogramEqualization(whole);
    // 0x11 is the fill value of the target, so none of the calls wrote to it. The labels and the
    // backup flag below show that nothing else was started before the missing arrays were noticed.
    for (int v : pixelsOf(target).v) EXPECT_EQ(v, 0x11);
    for (int l : labelsOf(image).v) EXPECT_EQ(l, 0);
    EXPECT_EQ(image.m_bHasBackup, 0);

    // A target without pixel arrays receives nothing; the map is marked.
    CGreyScaleImage page;
    page.Create(4, 4, 0x00C800, L"page");
    CBiLevelImage bilevel;
    bilevel.Create(4, 4, 0, L"empty");
    pixel_buffer::PixelStore<CBiLevelImage>::FreePixels(bilevel);
    CGreyScaleImage grey;
    grey.Create(4, 4, 0, L"empty");
    pixel_buffer::PixelStore<CGreyScaleImage>::FreePixels(grey);
    for (CImage* empty : {static_cast<CImage*>(&bilevel), static_cast<CImage*>(&grey)}) {
        // Reset for each target, so the labels of 1 have to come from the calls in this round.
        // Threshold_Niblack clears the map itself, so its labels are newly set as well.
        page.GetImageMap(PREDEFINED_STANDARD)->ClearMap(0);
        CRect whole(-1, -1, -1, -1);
        page.Threshold(10, whole, empty);
        for (int l : labelsOf(page).v) EXPECT_EQ(l, 1);
        // A fresh rectangle, because the first call has replaced the -1 values in the other one
        // with the adjusted area.
        CRect again(-1, -1, -1, -1);
        page.Threshold_Niblack(1, again, empty, 0x03);
        for (int l : labelsOf(page).v) EXPECT_EQ(l, 1);  // uniform: all background
    }
}
