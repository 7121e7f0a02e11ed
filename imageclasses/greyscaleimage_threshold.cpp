// CGreyScaleImage: binarisation and histogram equalisation.
//
//   Threshold                  one global threshold
//   Threshold_Niblack          a threshold from the mean and deviation of a
//                              square window around each pixel
//   Threshold_WeszkaRosenfeld  the global threshold between the two main
//                              histogram peaks that leaves the fewest
//                              neighbour pairs split
//   HistogramEqualization      grey values spread by their cumulative count
//
// Niblack's window statistics come from running sums: column sums of the
// values and their squares over the band of window rows, slid along each
// row, and the window's minimum and maximum from sliding extremes, first
// along the rows, then down the columns. The threshold itself is defined by
// the window formula in double precision (sums of the deviations from the
// mean, in window order), whose last bits the exact sums cannot reproduce;
// the decision p > T is taken from the exact sums where p lies clear of T by
// more than any rounding of that formula, and by the formula itself
// otherwise, so every pixel ends as the formula says.
//
// Weszka-Rosenfeld's busyness of a threshold t counts the neighbour pairs
// with one value below t and one at or above it: a pair of values a < b
// counts for every t in a + 1 .. b, so one pass over the pairs and a
// running sum give the busyness of every t at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "distribution.h"
#include "greyscaleimage.h"
#include "imagemap.h"

namespace {
constexpr BYTE kDark = 0;
constexpr int kMinContrast = 30;  // a window of less contrast is background
constexpr int kAlwaysBright = 200;

// (-1, -1, -1, -1) is the whole image; otherwise only the sides beyond the
// image move, so an area may come back empty.
void adjustArea(CRect& area, int width, int height) {
    if (area.left == -1 && area.top == -1 && area.right == -1 && area.bottom == -1) {
        area.SetRect(0, 0, width, height);
        return;
    }
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, width);
    area.bottom = std::min<LONG>(area.bottom, height);
}

bool holdsPixels(const CRect& area) { return area.right > area.left && area.bottom > area.top; }

// Where binarised pixels go: the image's own rows, or a target of the same
// size through its accessor (a bi-level target turns the bright value into
// its white 1).
class Destination {
public:
    explicit Destination(BYTE** lines) : m_lines(lines), m_target(nullptr), m_bright(255) {}
    Destination(CImage* target, BYTE bright) : m_lines(nullptr), m_target(target), m_bright(bright) {}

    void Put(int x, int y, bool background) const {
        const BYTE value = background ? m_bright : kDark;
        if (m_lines) m_lines[y][x] = value;
        else m_target->SetRed(x, y, value);
    }

private:
    BYTE** m_lines;
    CImage* m_target;
    BYTE m_bright;
};

// None for a target of another size or class.
std::optional<Destination> destinationFor(CImage* target, BYTE** ownLines, int width, int height) {
    if (!target) return Destination(ownLines);
    if (target->GetWidth() != width || target->GetHeight() != height) return std::nullopt;
    if (target->IsType(IMAGE_TYPE_GREYSCALE)) return Destination(target, 255);
    if (target->IsType(IMAGE_TYPE_BILEVEL)) return Destination(target, 1);
    return std::nullopt;
}

// --- Niblack ---

struct NiblackWindow {
    BYTE* const* rows;  // the source, row 0 the top row of the image
    CRect area;         // holds pixels
    int half;           // 0 .. the larger side of area
};

int niblackThreshold(double mean, double sd) { return static_cast<int>(mean + 1.0 + 0.5 * (1.0 - sd / 128.0)); }

// Niblack's test on the window of (x, y) as its formula reads, the window
// visited row by row from the top.
bool directBackground(const NiblackWindow& w, int x, int y) {
    const int p = w.rows[y][x];
    const int x0 = std::max<int>(x - w.half, w.area.left), x1 = std::min<int>(x + w.half, w.area.right - 1);
    const int y0 = std::max<int>(y - w.half, w.area.top), y1 = std::min<int>(y + w.half, w.area.bottom - 1);
    double n = 0, sum = 0;
    int lowest = p, highest = p;
    for (int v = y0; v <= y1; ++v) {
        for (int u = x0; u <= x1; ++u) {
            const int value = w.rows[v][u];
            n += 1;
            sum += value;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    // Decided before the threshold, which a window of one pixel (n - 1 = 0)
    // could not give.
    if (highest - lowest < kMinContrast || p > kAlwaysBright) return true;
    const double mean = sum / n;
    double s1 = 0, s2 = 0;
    for (int v = y0; v <= y1; ++v) {
        for (int u = x0; u <= x1; ++u) {
            const double d = w.rows[v][u] - mean;
            s1 += d;
            s2 += d * d;
        }
    }
    // S1 * S1 / n is added, not subtracted; S1 is zero up to rounding.
    const double variance = (s2 + s1 * s1 / n) / (n - 1);
    return p > niblackThreshold(mean, std::sqrt(variance));
}

// p > T from the exact count, sum and sum of squares of a window of contrast
// 30 or more; none when p lies so near the threshold that the rounding of
// the direct formula could decide. Since T = trunc(X) with X > 0 and p is
// an integer, p > T exactly when p > X. Both this X and the formula's differ
// from the exact value by less than the margin: the formula's sum of n
// squared deviations by about n units of the last place, its sum of
// deviations (squared into the variance) by about n^2 units, relative to a
// sum of squares of at least 450 (two values 30 apart).
std::optional<bool> exceedsThreshold(int p, int64_t n, int64_t sum, int64_t squares) {
    const double count = static_cast<double>(n);
    const double mean = static_cast<double>(sum) / count;
    // The sum of squared deviations from the exact mean, through the
    // integer k = sum / n (r = sum - k n): it equals sum (v - k)^2 - r^2 / n,
    // both parts exact integers, so nothing large cancels.
    const int64_t k = sum / n, r = sum - k * n;
    const int64_t aroundK = squares - 2 * k * sum + k * k * n;
    const double deviations = static_cast<double>(aroundK) - static_cast<double>(r) * static_cast<double>(r) / count;
    const double x = mean + 1.0 + 0.5 * (1.0 - std::sqrt(deviations / (count - 1.0)) / 128.0);
    const double margin = 1e-10 + 1e-14 * count + 1e-28 * count * count * count;
    if (p > x + margin) return true;
    if (p < x - margin) return false;
    return std::nullopt;
}

// out[i] = pick over in[j * step] for j in i - half .. i + half within
// 0 .. n - 1 (van Herk and Gil-Werman): with neutral values beyond both
// ends, every window of 2 half + 1 values is the tail of one block of that
// length and the head of the next, whose running extremes are taken once.
template <class Pick>
void slidingExtreme(const BYTE* in, ptrdiff_t step, int n, int half, BYTE neutral, BYTE* out, std::vector<BYTE>& work,
                    Pick pick) {
    const int k = 2 * half + 1;
    const int total = (n + 2 * half + k - 1) / k * k;
    work.resize(2 * static_cast<size_t>(total));
    BYTE* head = work.data();  // head[j]: block start .. j
    BYTE* tail = head + total;  // tail[j]: j .. block end
    const auto value = [&](int j) { return j >= half && j - half < n ? in[(j - half) * step] : neutral; };
    for (int b = 0; b < total; b += k) {
        head[b] = value(b);
        for (int j = b + 1; j < b + k; ++j) head[j] = pick(head[j - 1], value(j));
        tail[b + k - 1] = value(b + k - 1);
        for (int j = b + k - 2; j >= b; --j) tail[j] = pick(tail[j + 1], value(j));
    }
    for (int i = 0; i < n; ++i) out[i] = pick(tail[i], head[i + k - 1]);
}

// Contrast (maximum - minimum) of every window of area, row-major with the
// width of area.
std::vector<BYTE> windowContrast(const NiblackWindow& w) {
    const int width = w.area.Width(), height = w.area.Height();
    std::vector<BYTE> lowest(static_cast<size_t>(width) * height), highest(lowest.size());
    std::vector<BYTE> work;
    const auto min = [](BYTE a, BYTE b) { return std::min(a, b); };
    const auto max = [](BYTE a, BYTE b) { return std::max(a, b); };
    for (int r = 0; r < height; ++r) {
        const BYTE* row = w.rows[w.area.top + r] + w.area.left;
        slidingExtreme(row, 1, width, w.half, 255, &lowest[static_cast<size_t>(r) * width], work, min);
        slidingExtreme(row, 1, width, w.half, 0, &highest[static_cast<size_t>(r) * width], work, max);
    }
    std::vector<BYTE> columnLowest(static_cast<size_t>(height)), columnHighest(columnLowest.size());
    for (int c = 0; c < width; ++c) {
        slidingExtreme(&lowest[c], width, height, w.half, 255, columnLowest.data(), work, min);
        slidingExtreme(&highest[c], width, height, w.half, 0, columnHighest.data(), work, max);
        for (int r = 0; r < height; ++r)
            lowest[static_cast<size_t>(r) * width + c] = static_cast<BYTE>(columnHighest[r] - columnLowest[r]);
    }
    return lowest;
}

// Column sums of values and squares over the window rows of one image row.
struct ColumnSums {
    std::vector<int64_t> values, squares;

    void Add(const BYTE* row, int width, int sign) {
        for (int c = 0; c < width; ++c) {
            values[c] += sign * row[c];
            squares[c] += sign * row[c] * row[c];
        }
    }
};

// Calls classify(x, y, background) for every pixel of the area, top row
// first, from window sums that slide along rows and down columns.
template <class Classify>
void slidingNiblack(const NiblackWindow& w, Classify classify) {
    const int width = w.area.Width(), height = w.area.Height(), half = w.half;
    const std::vector<BYTE> contrast = windowContrast(w);
    ColumnSums band{std::vector<int64_t>(static_cast<size_t>(width)), std::vector<int64_t>(static_cast<size_t>(width))};
    auto sourceRow = [&](int r) { return w.rows[w.area.top + r] + w.area.left; };
    for (int r = 0; r <= std::min(half, height - 1); ++r) band.Add(sourceRow(r), width, 1);
    for (int r = 0; r < height; ++r) {
        if (r > 0 && r + half < height) band.Add(sourceRow(r + half), width, 1);
        if (r - half - 1 >= 0) band.Add(sourceRow(r - half - 1), width, -1);
        const int64_t bandRows = std::min(r + half, height - 1) - std::max(r - half, 0) + 1;
        const BYTE* row = sourceRow(r);
        int64_t sum = 0, squares = 0;
        for (int c = 0; c <= std::min(half, width - 1); ++c) {
            sum += band.values[c];
            squares += band.squares[c];
        }
        for (int c = 0; c < width; ++c) {
            if (c > 0 && c + half < width) {
                sum += band.values[c + half];
                squares += band.squares[c + half];
            }
            if (c - half - 1 >= 0) {
                sum -= band.values[c - half - 1];
                squares -= band.squares[c - half - 1];
            }
            const int x = w.area.left + c, y = w.area.top + r;
            const int p = row[c];
            bool background = true;
            if (contrast[static_cast<size_t>(r) * width + c] >= kMinContrast && p <= kAlwaysBright) {
                const int64_t n = bandRows * (std::min(c + half, width - 1) - std::max(c - half, 0) + 1);
                const std::optional<bool> exceeds = exceedsThreshold(p, n, sum, squares);
                background = exceeds ? *exceeds : directBackground(w, x, y);
            }
            classify(x, y, background);
        }
    }
}

// --- Weszka-Rosenfeld ---

// Busyness of every threshold 0 .. 255 over the 8-neighbour pairs of area.
std::array<int64_t, 256> busyness(BYTE* const* rows, const CRect& area) {
    std::array<int64_t, 257> steps{};
    const auto pair = [&steps](int a, int b) {
        if (a == b) return;
        if (a > b) std::swap(a, b);
        steps[a + 1] += 2;  // counted from both pixels of the pair
        steps[b + 1] -= 2;
    };
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const int p = rows[y][x];
            if (x + 1 < area.right) pair(p, rows[y][x + 1]);
            if (y + 1 >= area.bottom) continue;
            const BYTE* below = rows[y + 1];
            if (x > area.left) pair(p, below[x - 1]);
            pair(p, below[x]);
            if (x + 1 < area.right) pair(p, below[x + 1]);
        }
    }
    std::array<int64_t, 256> result{};
    int64_t running = 0;
    for (int t = 0; t < 256; ++t) result[t] = running += steps[t];
    return result;
}

// Smooths until at most two maxima remain, the radius starting again at 2
// whenever their number changes and giving up beyond 20. Some histograms
// make the number of maxima change for ever (the values kept at both ends
// feed a cycle), so that the radius never grows. Such a smoothing comes back
// to a state (values, radius, previous count) it had before, which is kept
// at every power of two passes, and ends there; the passes are also bounded,
// far above what histograms that settle take. What remains then counts as
// more than two maxima. A histogram that settles repeats no state and is
// smoothed as it always was.
constexpr int kMaxSmoothingPasses = 100000;

void smoothToTwoPeaks(CDistribution<long>& histogram) {
    int radius = 2;
    int previous = histogram.GetMaximaCount();
    std::vector<long> kept;
    int keptRadius = 0, keptPrevious = 0;
    for (int count, passes = 1; (count = histogram.GetMaximaCount()) > 2 && passes <= kMaxSmoothingPasses; ++passes) {
        if (count == previous) {
            if (++radius > 20) break;
        } else {
            previous = count;
            radius = 2;
        }
        histogram.MovingAverage(radius);
        const long* values = histogram.GetPointArray();
        const long* end = values + histogram.GetCount();
        if (radius == keptRadius && previous == keptPrevious && std::equal(values, end, kept.begin(), kept.end()))
            break;
        if ((passes & (passes - 1)) == 0) {
            kept.assign(values, end);
            keptRadius = radius;
            keptPrevious = previous;
        }
    }
}
}  // namespace

void CGreyScaleImage::Threshold(int threshold, CRect& area, CImage* target) {
    // An image loaded with borrowed arrays has no pixels to read.
    if (!m_ppLines) return;
    const std::optional<Destination> out = destinationFor(target, m_ppLines, m_nWidth, m_nHeight);
    if (!out) return;
    adjustArea(area, m_nWidth, m_nHeight);
    CImageMap* standard = GetImageMap(PREDEFINED_STANDARD);
    const BYTE background = standard ? standard->GetPTByteLabel(L"Background") : 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const bool bright = PrivateGetByte(x, y) > threshold;
            if (bright && standard) MapSetByte(standard, x, y, background);
            out->Put(x, y, bright);
        }
    }
}

void CGreyScaleImage::Threshold_Niblack(int halfWindow, CRect& area, CImage* target, BYTE flags) {
    if (!m_ppLines) return;
    const std::optional<Destination> out = destinationFor(target, m_ppLines, m_nWidth, m_nHeight);
    if (!out) return;
    BYTE** source = m_ppLines;
    if (!target) {
        CreateBackup();  // an existing backup is read as it stands
        if (!m_bHasBackup) return;
        source = m_ppBackupLines;
    }
    CImageMap* standard = SafeGetImageMap(PREDEFINED_STANDARD);
    standard->ClearMap(standard->GetPTByteLabel(L"Foreground"));
    const BYTE background = standard->GetPTByteLabel(L"Background");
    adjustArea(area, m_nWidth, m_nHeight);

    const auto classify = [&](int x, int y, bool bright) {
        if (bright && (flags & 0x01)) MapSetByte(standard, x, y, background);
        if (flags & 0x02) out->Put(x, y, bright);
    };
    if (holdsPixels(area)) {
        // The window never reaches beyond area, so a larger half changes nothing.
        const int limit = std::max(area.Width(), area.Height());
        const NiblackWindow window{source, area, std::clamp(halfWindow, -1, limit)};
        auto* grey = dynamic_cast<CGreyScaleImage*>(target);
        // Writing into the buffer being read (the image as its own target,
        // or a target sharing its pixels) makes later windows see the
        // results: only the window formula, pixel by pixel, reads that.
        const bool readsOwnResults = (flags & 0x02) && grey && grey->m_pPixels == m_pPixels;
        if (window.half <= 0) {
            // Windows of one pixel or none have no contrast.
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) classify(x, y, true);
        } else if (readsOwnResults) {
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) classify(x, y, directBackground(window, x, y));
        } else {
            slidingNiblack(window, classify);
        }
    }
    if (!target || target == this) DiscardBackup();
}

void CGreyScaleImage::Threshold_WeszkaRosenfeld(CRect& area, CImage* target) {
    adjustArea(area, m_nWidth, m_nHeight);
    if (!m_ppLines) return;
    long counts[256];
    long* histograms[1] = {counts};
    RECT whole = {0, 0, 0, 0};
    GetHistograms(histograms, 0x01, whole, 0, -1, 0);
    CDistribution<long> histogram;
    histogram.Create(counts, 256);
    smoothToTwoPeaks(histogram);

    int lo = 0, hi = 255;
    const int maxima = histogram.GetMaximaCount();
    const int* positions = histogram.GetMaximaPositions();
    if (maxima < 2) {
        TRACE("WARNING: Thresholding: Smoothing failed to produce 2 peaks\n");
    } else {
        lo = positions[0];
        hi = positions[maxima - 1];
    }

    int best = -1;
    if (holdsPixels(area)) {
        const std::array<int64_t, 256> busy = busyness(m_ppLines, area);
        int64_t least = std::numeric_limits<int64_t>::max();
        for (int t = lo; t < hi; ++t) {
            if (busy[t] < least) {
                least = busy[t];
                best = t;
            }
        }
    }
    Threshold(best, area, target);
}

void CGreyScaleImage::HistogramEqualization(RECT& area) {
    CImage::HistogramEqualization(area);
    long counts[256];
    long* histograms[1] = {counts};
    GetHistograms(histograms, 0x01, area, 0, -1, 0);
    std::array<int64_t, 256> cumulative{};
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) cumulative[i] = running += counts[i];
    const int64_t counted = cumulative[255];
    // Without a counted pixel the table would divide by zero.
    if (counted == 0 || !m_ppLines) return;
    std::array<BYTE, 256> table{};
    // The product in 64 bits: in 32 it wraps beyond 8,421,504 counted pixels.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<BYTE>(static_cast<int>(static_cast<double>(cumulative[i] * 255) / static_cast<double>(counted)));
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) PrivateSetByte(x, y, table[PrivateGetByte(x, y)]);
}
