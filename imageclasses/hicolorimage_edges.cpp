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
#include <memory>
#include <utility>
#include <vector>

#include "hicolorimage.h"
#include "varnelt.h"
#include "internal/vector_kernels.h"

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

constexpr int kChunk = 128;  // pixels of a row whose windows are weighed together

// The means of the eight windows of a run of pixels per channel (red,
// green, blue), and their squared RGB distances to the pixels.
struct Windows {
    float means[kWindows][3][kChunk];
    float distances[kWindows][kChunk];
};

// The choice of each pixel of a run from its windows, written for all
// pixels at once: each pixel's three candidates are formed in its own
// order and the rules pick one.
//   - Every window is similar to the pixel (the largest distance, the
//     first of equal ones, below 5000): the means weighted by their totals,
//     in window order, over the sum of the totals.
//   - Else some window is (the smallest, the first of equal ones): the
//     pixel counting once beside that window, the numerator in single
//     precision and the division in double (the 1.0 is a double).
//   - Else the side window (1, 3, 5, 7) whose distance plus its squared
//     distances to the other sides, added in side order, is smallest, the
//     earlier side on a tie.
// own holds the pixels' channels as floats; every result is truncated.
// Each step runs over the whole run, so that it becomes vector code.
VECTOR_KERNEL
void Choose(const Windows& w, const float* const (&own)[3], int count, BYTE* const (&out)[3]) {
    float farthest[kChunk], nearest[kChunk], best[kChunk];
    int nearestWindow[kChunk], side[kChunk];
    for (int i = 0; i < count; ++i) {
        farthest[i] = nearest[i] = w.distances[0][i];
        nearestWindow[i] = 0;
    }
    for (int k = 1; k < kWindows; ++k)
        for (int i = 0; i < count; ++i) {
            const float d = w.distances[k][i];
            farthest[i] = d > farthest[i] ? d : farthest[i];
            nearestWindow[i] = d < nearest[i] ? k : nearestWindow[i];
            nearest[i] = d < nearest[i] ? d : nearest[i];
        }
    // The side scores; a pair's distance is the same either way round.
    float pair[4][4][kChunk];
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            for (int i = 0; i < count; ++i) {
                const float r = w.means[kSides[a]][0][i] - w.means[kSides[b]][0][i];
                const float g = w.means[kSides[a]][1][i] - w.means[kSides[b]][1][i];
                const float bl = w.means[kSides[a]][2][i] - w.means[kSides[b]][2][i];
                pair[a][b][i] = pair[b][a][i] = (r * r + g * g) + bl * bl;
            }
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < count; ++i) {
            float score = w.distances[kSides[a]][i];
            for (int b = 0; b < 4; ++b)
                if (b != a) score += pair[a][b][i];
            if (a == 0) {
                side[i] = kSides[0];
                best[i] = score;
            } else {
                side[i] = score < best[i] ? kSides[a] : side[i];
                best[i] = score < best[i] ? score : best[i];
            }
        }
    float totals = 0.0f;
    for (const SubWindow& window : kSubWindows) totals += window.total;
    for (int c = 0; c < 3; ++c) {
        float sum[kChunk], mean[kChunk], total[kChunk], sideMean[kChunk];
        // The weighted sum starts from its first product (not negative, as
        // 0 plus it would give).
        for (int i = 0; i < count; ++i) {
            sum[i] = kSubWindows[0].total * w.means[0][c][i];
            mean[i] = sideMean[i] = w.means[0][c][i];
            total[i] = kSubWindows[0].total;
        }
        for (int k = 1; k < kWindows; ++k)
            for (int i = 0; i < count; ++i) {
                const float m = w.means[k][c][i];
                sum[i] += kSubWindows[k].total * m;
                mean[i] = k == nearestWindow[i] ? m : mean[i];
                total[i] = k == nearestWindow[i] ? kSubWindows[k].total : total[i];
                sideMean[i] = k == side[i] ? m : sideMean[i];
            }
        const float* ownChannel = own[c];
        int average[kChunk], withPixel[kChunk], fromSide[kChunk];
        for (int i = 0; i < count; ++i) {
            average[i] = static_cast<int>(sum[i] / totals);
            fromSide[i] = static_cast<int>(sideMean[i]);
        }
        for (int i = 0; i < count; ++i)
            withPixel[i] = static_cast<int>(static_cast<double>(ownChannel[i] + total[i] * mean[i]) /
                                            (static_cast<double>(total[i]) + 1.0));
        BYTE* outChannel = out[c];
        for (int i = 0; i < count; ++i) {
            const bool all = static_cast<double>(farthest[i]) < kSimilar;
            const bool some = static_cast<double>(nearest[i]) < kSimilar;
            outChannel[i] = static_cast<BYTE>(all ? average[i] : some ? withPixel[i] : fromSide[i]);
        }
    }
}

// The weighted means of one window for count pixels: cells[j] are the
// window's nine cells of the first pixel, column by column and each column
// from the top, with their weights; the sums run in that order. A sum
// starts from its first product: weights and cells are not negative, so
// 0 plus it is the product itself.
VECTOR_KERNEL
void WindowMeans(const float* const (&cells)[9], const float (&weights)[9], float total, int count,
                 float* __restrict mean) {
    for (int i = 0; i < count; ++i) {
        float sum = weights[0] * cells[0][i];
        for (int j = 1; j < 9; ++j) sum += weights[j] * cells[j][i];
        mean[i] = sum / total;
    }
}

// SquaredDistance (mean, pixel) of count pixels.
VECTOR_KERNEL
void Distances(const float* __restrict meanRed, const float* __restrict meanGreen, const float* __restrict meanBlue,
               const float* __restrict red, const float* __restrict green, const float* __restrict blue, int count,
               float* __restrict distances) {
    for (int i = 0; i < count; ++i) {
        const float r = meanRed[i] - red[i];
        const float g = meanGreen[i] - green[i];
        const float b = meanBlue[i] - blue[i];
        distances[i] = (r * r + g * g) + b * b;
    }
}

constexpr int kRows = 2 * kReach + 1;

// The smoothing row by row. The seven rows around the row being smoothed
// are held as floats per channel, taken from the image before it is
// written (the rows above were taken before they were smoothed), which is
// all the copy of the image is read for. The weighted sums of a window run
// column by column, each column from the top, in single precision, and
// their order fixes the last bit; they are formed for a run of pixels at
// once, each pixel's sum in the same order as alone.
// Where the channels lie in a pixel of the image.
struct Layout {
    int bytes;
    int red;
    int green;
    int blue;
};

class Smoother {
public:
    Smoother(BYTE* const* lines, int width, int height, Layout layout)
        : m_lines(lines), m_width(width), m_height(height), m_layout(layout),
          m_planes(static_cast<size_t>(3) * kRows * static_cast<size_t>(width)), m_windows(new Windows),
          m_red(static_cast<size_t>(width)), m_green(static_cast<size_t>(width)), m_blue(static_cast<size_t>(width)) {
        for (int y = 0; y < kRows - 1; ++y) Take(y);
    }

    // Smooths columns kReach .. width - kReach - 2 of row y (kReach <= y <
    // height - kReach - 1), after rows y - 1 and before y + 1.
    void Row(int y) {
        Take(y + kReach);
        const int first = kReach, end = m_width - kReach - 1;
        for (int x = first; x < end; x += kChunk) Chunk(y, x, std::min(kChunk, end - x));
        for (int x = first; x < end; ++x) {
            BYTE* pixel = Pixel(x, y);
            const size_t i = static_cast<size_t>(x - first);
            pixel[m_layout.red] = m_red[i];
            pixel[m_layout.green] = m_green[i];
            pixel[m_layout.blue] = m_blue[i];
        }
    }

private:
    float* Plane(int channel, int y) {
        return m_planes.data() + (static_cast<size_t>(channel) * kRows + static_cast<size_t>(y % kRows)) *
                                     static_cast<size_t>(m_width);
    }

    void Take(int y) {
        if (y >= m_height) return;
        float* red = Plane(0, y);
        float* green = Plane(1, y);
        float* blue = Plane(2, y);
        for (int x = 0; x < m_width; ++x) {
            const BYTE* pixel = Pixel(x, y);
            red[x] = pixel[m_layout.red];
            green[x] = pixel[m_layout.green];
            blue[x] = pixel[m_layout.blue];
        }
    }

    void Chunk(int y, int first, int count) {
        Windows& w = *m_windows;
        for (int k = 0; k < kWindows; ++k) {
            const SubWindow& window = kSubWindows[k];
            for (int c = 0; c < 3; ++c) {
                const float* cells[9];
                float weights[9];
                int j = 0;
                for (int column = window.cx; column < window.cx + 3; ++column)
                    for (int row = window.cy; row < window.cy + 3; ++row, ++j) {
                        cells[j] = Plane(c, y + row) + first + column;
                        weights[j] = kWeights[column + kReach][row + kReach];
                    }
                WindowMeans(cells, weights, window.total, count, w.means[k][c]);
            }
            Distances(w.means[k][0], w.means[k][1], w.means[k][2], Plane(0, y) + first, Plane(1, y) + first,
                      Plane(2, y) + first, count, w.distances[k]);
        }
        const size_t at = static_cast<size_t>(first - kReach);
        const float* const own[3] = {Plane(0, y) + first, Plane(1, y) + first, Plane(2, y) + first};
        BYTE* const out[3] = {&m_red[at], &m_green[at], &m_blue[at]};
        Choose(w, own, count, out);
    }

    BYTE* Pixel(int x, int y) const { return m_lines[y] + static_cast<ptrdiff_t>(x) * m_layout.bytes; }

    BYTE* const* m_lines;
    int m_width;
    int m_height;
    Layout m_layout;
    std::vector<float> m_planes;
    std::unique_ptr<Windows> m_windows;
    std::vector<BYTE> m_red, m_green, m_blue;  // the smoothed row
};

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
            float hue, lightness, saturation;
            VT_RGB2HLS(static_cast<float>(pixel[kRed]), static_cast<float>(pixel[kGreen]),
                       static_cast<float>(pixel[kBlue]), &hue, &lightness, &saturation, kHlsFlags);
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
    // One more column and row stay at the right and bottom than at the left
    // and top.
    Smoother smoother(m_ppLines, m_nWidth, m_nHeight, Layout{kPixelBytes, kRed, kGreen, kBlue});
    for (int y = kReach; y < m_nHeight - kReach - 1; ++y) smoother.Row(y);
}
