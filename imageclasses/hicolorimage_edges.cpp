// CHiColorImage: the two neighbourhood operations that look at colour
// differences.
//
// EdgeDetector compares each pixel of the backup with its right, upper and
// upper-right neighbours in hue and lightness; every direction of the
// circle looks at one of them (or at the pixel itself) and takes a step
// of 256 / directions off a white pixel when it finds an edge. The
// neighbour a direction looks at does not depend on the pixel, so the
// directions are counted per neighbour once, and every backup pixel is
// converted to hue and lightness once, two rows at a time.
//
// EdgePreservingSmoothing weighs eight 3 x 3 sub-windows of the 7 x 7
// neighbourhood of each pixel in single precision and, by their squared
// RGB distance to the pixel, averages all of them, blends the pixel with
// the most similar one, or takes the side window that agrees best with the
// other sides, so that edges stay sharp. The sub-window sums are the
// family's own: the window filters weigh whole windows, not blocks of one.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "hicolorimage.h"
#include "varnelt.h"
#include "internal/pixel_buffer.h"

namespace {

// --- Edge detector ---

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDirectionFactor = 10.0;
constexpr int kDirectionCut = 4;
constexpr int kHueThreshold = 10;        // degrees
constexpr int kLightnessThreshold = 50;  // on the scale 0 to 100
constexpr BYTE kWhite = 255;
// Hue in degrees, lightness and saturation 0 to 100, from 0..255 inputs.
constexpr unsigned char kHlsFlags = CONV_IN_RANGE | CONV_OUT_RANGE;

// How many of the directions look at each neighbour; the others compare
// the pixel with itself and never find an edge.
struct NeighbourCounts {
    int right = 0;
    int up = 0;
    int upperRight = 0;
};

NeighbourCounts CountDirections(int directions) {
    NeighbourCounts counts;
    for (int d = 0; d < directions; ++d) {
        // d x 2pi first, then / n: the other order moves the angles of
        // 60 and 150 degrees (n = 6, 12, ...) across the cut.
        const double angle = d * kTwoPi / directions;
        const bool right = static_cast<int>(std::cos(angle) * kDirectionFactor) > kDirectionCut;
        const bool up = static_cast<int>(std::sin(angle) * kDirectionFactor) > kDirectionCut;
        if (right && up)
            ++counts.upperRight;
        else if (right)
            ++counts.right;
        else if (up)
            ++counts.up;
    }
    return counts;
}

struct HueLightness {
    float hue;
    float lightness;
};

// A hue or lightness edge; both take the same step off the grey.
bool IsEdge(HueLightness a, HueLightness b) {
    if (std::abs(static_cast<int>(a.hue - b.hue)) > kHueThreshold) return true;
    return std::abs(static_cast<int>(a.lightness - b.lightness)) > kLightnessThreshold;
}

// --- Edge-preserving smoothing ---

// Weights by [column offset + 3][row offset + 3]; the centre is never used.
constexpr float kWeights[7][7] = {
    {0.3f, 0.4f, 0.5f, 0.6f, 0.5f, 0.4f, 0.3f},
    {0.4f, 0.6f, 0.7f, 0.8f, 0.7f, 0.6f, 0.4f},
    {0.5f, 0.7f, 0.9f, 1.0f, 0.9f, 0.7f, 0.5f},
    {0.6f, 0.8f, 1.0f, 0.0f, 1.0f, 0.8f, 0.6f},
    {0.5f, 0.7f, 0.9f, 1.0f, 0.9f, 0.7f, 0.5f},
    {0.4f, 0.6f, 0.7f, 0.8f, 0.7f, 0.6f, 0.4f},
    {0.3f, 0.4f, 0.5f, 0.6f, 0.5f, 0.4f, 0.3f},
};

// A 3 x 3 block from column offset cx and row offset cy (rows counted from
// the top), with its fixed weight total.
struct SubWindow {
    int cx;
    int cy;
    float total;
};

constexpr int kWindows = 8;
constexpr SubWindow kSubWindows[kWindows] = {
    {-3, -3, 5.0f}, {-1, -3, 6.6f}, {1, -3, 5.0f}, {1, -1, 6.6f},
    {1, 1, 5.0f},   {-1, 1, 6.6f},  {-3, 1, 5.0f}, {-3, -1, 6.6f},
};
constexpr int kSides[] = {1, 3, 5, 7};  // above, right, below, left
constexpr int kReach = 3;               // the neighbourhood reaches 3 pixels out
constexpr double kSimilar = 5000.0;     // on squared RGB distances

struct Colour {
    BYTE red;
    BYTE green;
    BYTE blue;
};

struct Rgb {
    float red;
    float green;
    float blue;
};

Rgb ToRgb(Colour c) { return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue)}; }

float SquaredDistance(Rgb a, Rgb b) {
    const float red = a.red - b.red;
    const float green = a.green - b.green;
    const float blue = a.blue - b.blue;
    return (red * red + green * green) + blue * blue;
}

BYTE Truncated(float value) { return static_cast<BYTE>(static_cast<int>(value)); }

Colour Truncated(Rgb value) { return {Truncated(value.red), Truncated(value.green), Truncated(value.blue)}; }

// Weighted mean of one block; the single-precision sums run column by
// column, each column from the top, and their order fixes the last bit.
template <class ColourAt>
Rgb WindowMean(ColourAt colourAt, int x, int y, const SubWindow& window) {
    Rgb sum{0.0f, 0.0f, 0.0f};
    for (int column = window.cx; column < window.cx + 3; ++column)
        for (int row = window.cy; row < window.cy + 3; ++row) {
            const float weight = kWeights[column + kReach][row + kReach];
            const Rgb cell = ToRgb(colourAt(x + column, y + row));
            sum.red += weight * cell.red;
            sum.green += weight * cell.green;
            sum.blue += weight * cell.blue;
        }
    return {sum.red / window.total, sum.green / window.total, sum.blue / window.total};
}

// Every window is similar to the pixel: the means weighted by their totals.
Colour AverageOfWindows(const Rgb (&means)[kWindows]) {
    Rgb sum{0.0f, 0.0f, 0.0f};
    float totals = 0.0f;
    for (int k = 0; k < kWindows; ++k) {
        const float total = kSubWindows[k].total;
        sum.red += total * means[k].red;
        sum.green += total * means[k].green;
        sum.blue += total * means[k].blue;
        totals += total;
    }
    return Truncated(Rgb{sum.red / totals, sum.green / totals, sum.blue / totals});
}

// The pixel counting once beside its most similar window. The numerator
// is single precision, the division double (the 1.0 is a double).
BYTE WithPixel(BYTE own, float mean, float total) {
    return static_cast<BYTE>(static_cast<int>((static_cast<float>(own) + total * mean) / (total + 1.0)));
}

// No window is similar: the side window closest to the pixel and to the
// other three sides; ties go to the earlier side.
int MostConsistentSide(const Rgb (&means)[kWindows], const float (&distances)[kWindows]) {
    int best = kSides[0];
    float bestScore = 0.0f;
    for (int k : kSides) {
        float score = distances[k];
        for (int other : kSides)
            if (other != k) score += SquaredDistance(means[k], means[other]);
        if (k == kSides[0] || score < bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return best;
}

template <class ColourAt>
Colour SmoothedColour(ColourAt colourAt, int x, int y) {
    const Colour own = colourAt(x, y);
    const Rgb pixel = ToRgb(own);
    Rgb means[kWindows];
    float distances[kWindows];
    for (int k = 0; k < kWindows; ++k) {
        means[k] = WindowMean(colourAt, x, y, kSubWindows[k]);
        distances[k] = SquaredDistance(means[k], pixel);
    }
    int farthest = 0;
    int nearest = 0;
    for (int k = 1; k < kWindows; ++k) {
        if (distances[k] > distances[farthest]) farthest = k;
        if (distances[k] < distances[nearest]) nearest = k;
    }
    if (distances[farthest] < kSimilar) return AverageOfWindows(means);
    if (distances[nearest] < kSimilar) {
        const Rgb& mean = means[nearest];
        const float total = kSubWindows[nearest].total;
        return {WithPixel(own.red, mean.red, total), WithPixel(own.green, mean.green, total),
                WithPixel(own.blue, mean.blue, total)};
    }
    return Truncated(means[MostConsistentSide(means, distances)]);
}

}  // namespace

void CHiColorImage::EdgeDetector(int directions) {
    // No direction to look in, and 256 / 0 has no step.
    if (directions < 1) return;
    DiscardBackup();
    CreateBackup();
    // An image loaded with borrowed arrays has no pixels to mark.
    if (!m_bHasBackup || !m_ppLines || m_nWidth < 3 || m_nHeight < 3) return;

    const int step = 256 / directions;
    // More than 256 directions take no step: the interior turns white
    // whatever the edges, so they need not be looked for.
    const NeighbourCounts counts = step ? CountDirections(directions) : NeighbourCounts{};
    const int width = m_nWidth;
    auto convertRow = [this, width](int y, std::vector<HueLightness>& row) {
        for (int x = 0; x < width; ++x) {
            const BYTE* pixel = pixelAt(m_ppBackupLines, x, y);
            const Rgb colour = ToRgb({pixel[kRed], pixel[kGreen], pixel[kBlue]});
            float hue, lightness, saturation;
            VT_RGB2HLS(colour.red, colour.green, colour.blue, &hue, &lightness, &saturation, kHlsFlags);
            row[x] = {hue, lightness};
        }
    };
    std::vector<HueLightness> above(width), current(width);
    convertRow(0, above);
    for (int y = 1; y < m_nHeight - 1; ++y) {
        convertRow(y, current);
        for (int x = 1; x < width - 1; ++x) {
            const HueLightness self = current[x];
            int steps = 0;
            if (IsEdge(self, current[x + 1])) steps += counts.right;
            if (IsEdge(self, above[x])) steps += counts.up;
            if (IsEdge(self, above[x + 1])) steps += counts.upperRight;
            // The steps come off the byte, so they wrap modulo 256.
            const BYTE grey = static_cast<BYTE>((kWhite - steps * step) & 0xFF);
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kRed] = pixel[kGreen] = pixel[kBlue] = grey;
        }
        std::swap(above, current);
    }
}

void CHiColorImage::EdgePreservingSmoothing() {
    // Below 8 x 8 no pixel has its whole neighbourhood inside; an image
    // loaded with borrowed arrays has no pixels.
    if (!m_ppLines || m_nWidth < 2 * kReach + 2 || m_nHeight < 2 * kReach + 2) return;
    BYTE* copyPixels = nullptr;
    BYTE** copyLines = nullptr;
    pixel_buffer::PixelStore<CHiColorImage>::Allocate(*this, copyPixels, copyLines, nullptr);
    // Row by row through the row table: arrays borrowed from a larger image
    // lie at that image's pitch, not at this one's.
    for (int y = 0; y < m_nHeight; ++y)
        std::memcpy(copyLines[y], m_ppLines[y], static_cast<size_t>(m_nWidth) * kPixelBytes);
    const auto colourAt = [copyLines](int x, int y) {
        const BYTE* pixel = pixelAt(copyLines, x, y);
        return Colour{pixel[kRed], pixel[kGreen], pixel[kBlue]};
    };
    // One more column and row stay at the right and bottom than at the left
    // and top.
    for (int x = kReach; x < m_nWidth - kReach - 1; ++x)
        for (int y = kReach; y < m_nHeight - kReach - 1; ++y) {
            const Colour smoothed = SmoothedColour(colourAt, x, y);
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kRed] = smoothed.red;
            pixel[kGreen] = smoothed.green;
            pixel[kBlue] = smoothed.blue;
        }
    pixel_buffer::PixelStore<CHiColorImage>::Release(copyPixels, copyLines);
}
