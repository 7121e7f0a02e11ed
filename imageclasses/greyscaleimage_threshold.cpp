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
// values and their squares over the band of window rows, summed along each
// row, and the window's minimum and maximum from sliding extremes, down the
// columns and then along the rows. Windows of up to 63 pixels each way are
// done a row at a time on 32-bit sums with the decision on integers; larger
// ones keep 64-bit sums pixel by pixel. The threshold itself is defined by
// the window formula in double precision (sums of the deviations from the
// mean, in window order), whose last bits the exact sums cannot reproduce;
// the decision p > T is taken from the exact sums where p lies clear of T by
// more than any rounding of that formula, and by the formula itself
// otherwise, so every pixel ends as the formula says.
//
// Weszka-Rosenfeld's busyness of a threshold t counts the neighbour pairs
// with one value below t and one at or above it: a pair of values a < b
// counts for every t in a + 1 .. b, so one count per pixel (its balance of
// brighter and darker neighbours) and a running sum give the busyness of
// every t at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "bilevelimage.h"
#include "distribution.h"
#include "greyscaleimage.h"
#include "imagemap.h"
#include "internal/histogram_kernels.h"
#include "internal/pixel_buffer.h"
#include "internal/row_prefetch.h"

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

// Where binarised pixels go: rows of the image itself or of a target of the
// same size, 255 or a bi-level target's white 1 for the bright background.
// A target of a class of its own that only carries the type flag is written
// through its accessor; a target without pixel arrays receives nothing.
class Destination {
public:
    Destination(BYTE* const* lines, CImage* target, BYTE bright) : m_lines(lines), m_target(target), m_bright(bright) {}

    void Put(int x, int y, bool background) const {
        const BYTE value = background ? m_bright : kDark;
        if (m_lines) m_lines[y][x] = value;
        else if (m_target) m_target->SetRed(x, y, value);
    }

    // Columns left .. left + n - 1 of row y, from one flag a column
    // (1: background).
    BYTE* const* Lines() const { return m_lines; }
    BYTE Bright() const { return m_bright; }

    void PutRow(int y, int left, int n, const BYTE* background) const {
        if (!m_lines) {
            for (int i = 0; i < n; ++i) Put(left + i, y, background[i] != 0);
            return;
        }
        BYTE* row = m_lines[y] + left;
        for (int i = 0; i < n; ++i) row[i] = static_cast<BYTE>(-background[i] & m_bright);
    }

private:
    BYTE* const* m_lines;
    CImage* m_target;  // written through its accessor when there are no lines
    BYTE m_bright;
};

// The row table of a target of class Image; none when it is of a class of
// its own (then the accessor writes).
template <class Image>
Destination destinationOf(CImage* target, BYTE bright) {
    if (auto* image = dynamic_cast<Image*>(target))
        return Destination(pixel_buffer::PixelStore<Image>::Lines(*image), nullptr, bright);
    return Destination(nullptr, target, bright);
}

// None for a target of another size or class.
std::optional<Destination> destinationFor(CImage* target, BYTE* const* ownLines, int width, int height) {
    if (!target) return Destination(ownLines, nullptr, 255);
    if (target->GetWidth() != width || target->GetHeight() != height) return std::nullopt;
    if (target->IsType(IMAGE_TYPE_GREYSCALE)) return destinationOf<CGreyScaleImage>(target, 255);
    if (target->IsType(IMAGE_TYPE_BILEVEL)) return destinationOf<CBiLevelImage>(target, 1);
    return std::nullopt;
}

// The "Background" label into the labels of a row wherever its flag is 1;
// the other labels stay.
void markRow(BYTE* labels, const BYTE* background, int n, BYTE label) {
    for (int i = 0; i < n; ++i) {
        const BYTE mask = static_cast<BYTE>(-background[i]);
        labels[i] = static_cast<BYTE>((label & mask) | (labels[i] & ~mask));
    }
}

// One row of the global threshold: p > limit (or every p with all 1) marks
// the label and makes the output bright. out may be row itself.
inline void thresholdRow(const BYTE* row, BYTE* __restrict labels, BYTE* out, int n, BYTE limit, BYTE all, BYTE label,
                         BYTE bright) {
    for (int i = 0; i < n; ++i) {
        const BYTE mask = static_cast<BYTE>(-((row[i] > limit) | all));
        labels[i] = static_cast<BYTE>((label & mask) | (labels[i] & ~mask));
        out[i] = static_cast<BYTE>(mask & bright);
    }
}

// The same for an output row apart from the row read.
void thresholdApart(const BYTE* __restrict row, BYTE* __restrict labels, BYTE* __restrict out, int n, BYTE limit,
                    BYTE all, BYTE label, BYTE bright) {
    thresholdRow(row, labels, out, n, limit, all, label, bright);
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

// How far the window formula's X (below) may lie from its exact value for a
// window of count pixels.
double formulaMargin(double count) { return 1e-10 + 1e-14 * count + 1e-28 * count * count * count; }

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
    const double margin = formulaMargin(count);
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

// Windows of at most kSmallHalf: their sums fit 32 bits and the exact test
// below fits 64.
constexpr int kSmallHalf = 63;

// p > T for a window of n >= 2 pixels, contrast 30 or more, sum S and sum of
// squares Q, decided on integers. With the exact mean m = S / n and
// deviation sd, X = m + 1.5 - sd / 256 and a = m + 1.5 - p = A / (2n) for
// the integer A = 2S + 3n - 2pn: p > X exactly when sd / 256 > a. A <= 0
// gives true, and a > 0.75 false (sd / 256 stays below 0.71 for values of
// 0..255), each by far more than the formula's rounding (a = 0 by sd / 256,
// and sd is at least 0.16, two values 30 apart in 16129). Between, squaring
// gives f = n D - 16384 (n - 1) A^2 > 0 with D = nQ - S^2, and p - X =
// f / (65536 n^2 (n - 1) (sd / 256 + a)) with the last factor below 1.5, so
// f decides wherever it puts p beyond the formula's margin; nearer, the
// decision is the formula's own.
enum Decision : BYTE { kForeground = 0, kBackground = 1, kUndecided = 2 };

// Without branches, so that a row of decisions vectorises.
inline BYTE decideOnSums(int p, int n, int sum, int contrast) {
    const int a = 2 * sum + 3 * n - 2 * p * n;
    const int background = (contrast < kMinContrast) | (p > kAlwaysBright) | (a <= 0);
    const int open = (2 * a <= 3 * n) & (background ^ 1);
    return static_cast<BYTE>(background | open << 1);
}

std::optional<bool> exceedsOnIntegers(int p, int n, int sum, uint32_t squares) {
    const int64_t a = 2 * int64_t{sum} + 3 * int64_t{n} - 2 * int64_t{p} * n;
    const int64_t d = int64_t{n} * squares - int64_t{sum} * sum;
    const int64_t f = n * d - 16384 * int64_t{n - 1} * a * a;
    const double count = n;
    const double tie = 2.0 * formulaMargin(count) * 98304.0 * count * count * (count - 1.0);
    if (static_cast<double>(f) > tie) return true;
    if (static_cast<double>(f) < -tie) return false;
    return std::nullopt;
}

// Extremes of every window of k = 2 half + 1 values along a row of n
// values, beyond whose ends the values are neutral: the extremes of runs of
// 1, 2, 4, ... values, then of two runs of the largest power of two not
// above k that cover the window between them.
template <class Pick>
class RowExtremes {
public:
    RowExtremes(int n, int half, BYTE neutral, Pick pick)
        : m_n(n), m_half(half), m_k(2 * half + 1), m_neutral(neutral), m_pick(pick),
          m_from(static_cast<size_t>(n) + 2 * m_k, neutral), m_to(m_from.size(), neutral) {}

    // out[c] = pick over values[c - half .. c + half].
    void Along(const BYTE* values, BYTE* out) {
        // Only the first n + 2 half places are ever written: those beyond
        // stay neutral in both buffers.
        const int total = m_n + 2 * m_half;
        std::fill(m_from.begin(), m_from.begin() + m_half, m_neutral);
        std::copy(values, values + m_n, m_from.begin() + m_half);
        std::fill(m_from.begin() + m_half + m_n, m_from.begin() + total, m_neutral);
        int span = 1;
        for (; 2 * span <= m_k; span *= 2) {
            const BYTE* from = m_from.data();
            BYTE* to = m_to.data();
            for (int i = 0; i < total; ++i) to[i] = m_pick(from[i], from[i + span]);
            m_from.swap(m_to);
        }
        const BYTE* runs = m_from.data();
        for (int c = 0; c < m_n; ++c) out[c] = m_pick(runs[c], runs[c + m_k - span]);
    }

private:
    int m_n, m_half, m_k;
    BYTE m_neutral;
    Pick m_pick;
    std::vector<BYTE> m_from, m_to;
};

// Extremes of the window rows of each column, row after row: van Herk and
// Gil-Werman's blocks of k = 2 half + 1 rows (rows beyond area neutral), a
// window being the tail of one block and the head of the next. The tails of
// a block are made from its rows when the first window starting in it is
// asked for; the head grows by one row a window.
template <class Pick>
class ColumnExtremes {
public:
    ColumnExtremes(const NiblackWindow& w, BYTE neutral, Pick pick)
        : m_w(w), m_width(w.area.Width()), m_k(2 * w.half + 1), m_pick(pick),
          m_tails(static_cast<size_t>(m_k) * m_width), m_head(static_cast<size_t>(m_width)),
          m_out(static_cast<size_t>(m_width)), m_blank(static_cast<size_t>(m_width), neutral) {}

    // The extremes of the window of row r (from 0, the top of area); rows
    // are asked for in order from 0.
    const BYTE* Row(int r) {
        if (r % m_k == 0) MakeTails(r);
        Grow(r + m_k - 1);
        const BYTE* tail = &m_tails[static_cast<size_t>(r % m_k) * m_width];
        const BYTE* head = m_head.data();
        BYTE* out = m_out.data();
        for (int c = 0; c < m_width; ++c) out[c] = m_pick(tail[c], head[c]);
        return out;
    }

private:
    // Padded row j is area row j - half, neutral beyond area.
    const BYTE* Padded(int j) const {
        const int r = j - m_w.half;
        if (r < 0 || r >= m_w.area.Height()) return m_blank.data();
        return m_w.rows[m_w.area.top + r] + m_w.area.left;
    }
    // Tail i of the block from start: padded rows start + i .. start + k - 1.
    void MakeTails(int start) {
        const BYTE* row = Padded(start + m_k - 1);
        std::copy(row, row + m_width, m_tails.begin() + static_cast<ptrdiff_t>(m_k - 1) * m_width);
        for (int i = m_k - 2; i >= 0; --i) {
            BYTE* tail = &m_tails[static_cast<size_t>(i) * m_width];
            const BYTE* below = tail + m_width;
            row = Padded(start + i);
            for (int c = 0; c < m_width; ++c) tail[c] = m_pick(row[c], below[c]);
        }
    }
    // The head: padded rows from the start of j's block up to j.
    void Grow(int j) {
        for (int i = m_grown + 1; i <= j; ++i) {
            const BYTE* row = Padded(i);
            BYTE* head = m_head.data();
            if (i % m_k == 0) std::copy(row, row + m_width, head);
            else for (int c = 0; c < m_width; ++c) head[c] = m_pick(head[c], row[c]);
        }
        m_grown = j;
    }

    const NiblackWindow& m_w;
    int m_width, m_k;
    Pick m_pick;
    std::vector<BYTE> m_tails, m_head, m_out, m_blank;
    int m_grown = -1;
};

// Calls classifyRow(y, decisions) for every row of the area, top row first,
// decisions holding kBackground or kForeground for its columns. For
// 1 <= half <= kSmallHalf: column sums of values and squares over the
// window rows and the window rows' extremes per column, then along the row
// prefix sums and run extremes; the decision on integers, and the formula
// where they leave it open.
template <class ClassifyRow>
void slidingNiblackRows(const NiblackWindow& w, ClassifyRow classifyRow) {
    const int width = w.area.Width(), height = w.area.Height(), half = w.half, k = 2 * half + 1;
    const auto min = [](BYTE a, BYTE b) { return std::min(a, b); };
    const auto max = [](BYTE a, BYTE b) { return std::max(a, b); };
    ColumnExtremes<decltype(min)> lowest(w, 255, min);
    ColumnExtremes<decltype(max)> highest(w, 0, max);
    RowExtremes<decltype(min)> lowestAlong(width, half, 255, min);
    RowExtremes<decltype(max)> highestAlong(width, half, 0, max);
    const size_t padded = static_cast<size_t>(width) + 2 * half;
    std::vector<int> values(static_cast<size_t>(width)), columns(static_cast<size_t>(width));
    std::vector<uint32_t> squares(static_cast<size_t>(width));
    // Prefix sums along a row, padded by half on both sides: the window of
    // column c spans prefix[c] .. prefix[c + k].
    std::vector<int> sumPrefix(padded + 1);
    std::vector<uint32_t> squarePrefix(padded + 1);
    std::vector<BYTE> low(static_cast<size_t>(width)), high(static_cast<size_t>(width));
    std::vector<BYTE> decisions(static_cast<size_t>(width));
    for (int c = 0; c < width; ++c) columns[c] = std::min(c + half, width - 1) - std::max(c - half, 0) + 1;
    auto sourceRow = [&](int r) { return w.rows[w.area.top + r] + w.area.left; };
    auto addRow = [&](int r, int sign) {
        const BYTE* row = sourceRow(r);
        for (int c = 0; c < width; ++c) {
            values[c] += sign * row[c];
            squares[c] += static_cast<uint32_t>(sign * row[c] * row[c]);
        }
    };
    for (int r = 0; r <= std::min(half, height - 1); ++r) addRow(r, 1);
    for (int r = 0; r < height; ++r) {
        if (r > 0 && r + half < height) addRow(r + half, 1);
        if (r - half - 1 >= 0) addRow(r - half - 1, -1);
        const int bandRows = std::min(r + half, height - 1) - std::max(r - half, 0) + 1;
        lowestAlong.Along(lowest.Row(r), low.data());
        highestAlong.Along(highest.Row(r), high.data());
        // prefix[i] sums the columns before i - half - 1.
        int sum = 0;
        uint32_t squareSum = 0;
        const size_t first = static_cast<size_t>(half) + 1;
        std::fill_n(sumPrefix.begin(), first, 0);
        std::fill_n(squarePrefix.begin(), first, 0u);
        for (int c = 0; c < width; ++c) {
            sumPrefix[first + c] = sum += values[c];
            squarePrefix[first + c] = squareSum += squares[c];
        }
        std::fill(sumPrefix.begin() + static_cast<ptrdiff_t>(first) + width, sumPrefix.end(), sum);
        std::fill(squarePrefix.begin() + static_cast<ptrdiff_t>(first) + width, squarePrefix.end(), squareSum);
        const BYTE* row = sourceRow(r);
        for (int c = 0; c < width; ++c)
            decisions[c] = decideOnSums(row[c], bandRows * columns[c], sumPrefix[c + k] - sumPrefix[c], high[c] - low[c]);
        BYTE* const end = decisions.data() + width;
        for (BYTE* at = decisions.data(); (at = std::find(at, end, kUndecided)) != end; ++at) {
            const int c = static_cast<int>(at - decisions.data());
            const int n = bandRows * columns[c];
            const int windowSum = sumPrefix[c + k] - sumPrefix[c];
            const uint32_t windowSquares = squarePrefix[c + k] - squarePrefix[c];
            std::optional<bool> exceeds = exceedsOnIntegers(row[c], n, windowSum, windowSquares);
            if (!exceeds) exceeds = exceedsThreshold(row[c], n, windowSum, windowSquares);
            const bool background =
                exceeds ? *exceeds : directBackground(w, w.area.left + c, w.area.top + r);
            decisions[c] = background ? kBackground : kForeground;
        }
        classifyRow(w.area.top + r, decisions.data());
    }
}

// --- Weszka-Rosenfeld ---

// Busyness of every threshold 0 .. 255 over the 8-neighbour pairs of area.
// A pair of values a < b counts, from both pixels, for every t in a + 1 ..
// b: 2 added at a + 1 and taken at b + 1 of a difference array. Seen from a
// pixel of value v, each neighbour above v gives +2 and each one below -2,
// both at v + 1; summed over the 8 neighbours inside area, every pair has
// both its ends. So each pixel adds twice its balance (neighbours above
// minus neighbours below). Rows compute the balances at once, each pair of
// a row and of a row and the next once, for both its pixels.
std::array<int64_t, 256> busyness(BYTE* const* rows, const CRect& area) {
    const int width = area.Width();
    std::vector<signed char> balance(static_cast<size_t>(width)), next(balance.size()), along(balance.size());
    // counts[v]: the balances of the pixels of value v, the step at v + 1.
    histogram_kernels::ByteCounts<signed char> counts;
    const auto sign = [](BYTE n, BYTE v) { return static_cast<signed char>((n > v) - (n < v)); };
    // b[c + from] += s and other[c + to] -= s for s the sign of the pair.
    const auto pairs = [&sign](const BYTE* row, const BYTE* line, signed char* b, signed char* other, int from,
                              int to, int n) {
        for (int c = 0; c < n; ++c) {
            const signed char s = sign(line[c + to], row[c + from]);
            b[c + from] = static_cast<signed char>(b[c + from] + s);
            other[c + to] = static_cast<signed char>(other[c + to] - s);
        }
    };
    for (int y = area.top; y < area.bottom; ++y) {
        const BYTE* row = rows[y] + area.left;
        signed char* b = balance.data();
        std::fill(next.begin(), next.end(), static_cast<signed char>(0));
        // Along the row: the signs first, since both pixels are in one array.
        signed char* s = along.data();
        for (int c = 0; c + 1 < width; ++c) s[c] = sign(row[c + 1], row[c]);
        for (int c = 0; c + 1 < width; ++c) b[c] = static_cast<signed char>(b[c] + s[c]);
        for (int c = 1; c < width; ++c) b[c] = static_cast<signed char>(b[c] - s[c - 1]);
        if (y + 1 < area.bottom) {
            const BYTE* below = rows[y + 1] + area.left;
            if (y + 2 < area.bottom) row_prefetch::RowBelow(below, rows[y + 2] + area.left, static_cast<size_t>(width));
            signed char* n = next.data();
            pairs(row, below, b, n, 0, 0, width);      // straight down
            pairs(row, below, b, n, 0, 1, width - 1);  // down to the right
            pairs(row, below, b, n, 1, 0, width - 1);  // down to the left
        }
        counts.Row(row, b, width);
        balance.swap(next);
    }
    const int64_t* steps = counts.Totals();
    std::array<int64_t, 256> result{};
    int64_t running = 0;
    for (int t = 1; t < 256; ++t) result[t] = running += 2 * steps[t - 1];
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
    if (!holdsPixels(area)) return;
    const int n = area.Width();
    // p > threshold as a comparison of bytes: every byte exceeds a negative
    // threshold, none exceeds 255 or more.
    const BYTE limit = static_cast<BYTE>(std::clamp(threshold, 0, 255));
    const BYTE all = threshold < 0 ? 1 : 0;
    std::vector<BYTE> bright(static_cast<size_t>(n));
    const auto rowsAt = [&](int y) {
        return std::array<BYTE*, 3>{m_ppLines[y] + area.left, standard ? MapGetLine(standard, y) + area.left : nullptr,
                                    out->Lines() ? out->Lines()[y] + area.left : nullptr};
    };
    for (int y = area.top; y < area.bottom; ++y) {
        const auto [row, labels, into] = rowsAt(y);
        if (y + 1 < area.bottom) {
            const std::array<BYTE*, 3> next = rowsAt(y + 1);
            row_prefetch::RowBelow(row, next[0], static_cast<size_t>(n));
            if (labels) row_prefetch::RowBelow(labels, next[1], static_cast<size_t>(n));
            if (into) row_prefetch::RowBelow(into, next[2], static_cast<size_t>(n));
        }
        // One pass over rows that are apart or the same row (the image as
        // its own target), which is read before it is written.
        if (labels && into == row) {
            thresholdRow(row, labels, row, n, limit, all, background, out->Bright());
        } else if (labels && into && (into + n <= row || row + n <= into)) {
            thresholdApart(row, labels, into, n, limit, all, background, out->Bright());
        } else {
            for (int i = 0; i < n; ++i) bright[i] = static_cast<BYTE>((row[i] > limit) | all);
            if (labels) markRow(labels, bright.data(), n, background);
            out->PutRow(y, area.left, n, bright.data());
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
        } else if (window.half <= kSmallHalf) {
            const int n = area.Width();
            slidingNiblackRows(window, [&](int y, const BYTE* decisions) {
                if (flags & 0x01) markRow(MapGetLine(standard, y) + area.left, decisions, n, background);
                if (flags & 0x02) out->PutRow(y, area.left, n, decisions);
            });
        } else {
            slidingNiblack(window, classify);
        }
    }
    if (!target || target == this) DiscardBackup();
}

void CGreyScaleImage::Threshold_WeszkaRosenfeld(CRect& area, CImage* target) {
    adjustArea(area, m_nWidth, m_nHeight);
    if (!m_ppLines) return;
    LONG counts[256];
    LONG* histograms[1] = {counts};
    RECT whole = {0, 0, 0, 0};
    GetHistograms(histograms, 0x01, whole, 0, -1, 0);
    long values[256];
    std::copy(counts, counts + 256, values);
    CDistribution<long> histogram;
    histogram.Create(values, 256);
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
    LONG counts[256];
    LONG* histograms[1] = {counts};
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
