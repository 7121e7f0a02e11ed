// Window filters shared by the pixel classes: the convolution of a
// tagFilterStruct (grey-scale, true-colour), the rank-order filter
// (bi-level, true-colour) and the majority filter of bi-level images.
//
// Every filter first takes a work copy of the image's rows and reads all
// windows from it, so no result feeds a later window. Columns are the outer
// loop and rows the inner one; after each column the image's keep-alive runs
// the pending window messages, and a non-zero answer (the abort flag) puts
// every row back from the copy and ends the call.
//
// The grey-scale and true-colour filters leave out "missing" cells: those
// outside the image and those that carry "Background" in the current map.
// The centre is a cell like the others, so a background pixel is recomputed
// from its present neighbours; a pixel without any present cell keeps its
// value and gets "Background" added to its label. The bi-level filters count
// every cell inside the image and never look at the maps.
//
// ImageFilters<Image> is the entry of a pixel class that names it a friend;
// the kernels are templates over the pixel layout (GreyPixel,
// TrueColourPixel) or take the bi-level window counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "image.h"
#include "imagemap.h"

namespace window_filters {

// Half-width of a rank or majority window: sizes 3, 5 and 7; any other
// size is taken as 3.
inline int HalfWidth(int size) { return size == 5 ? 2 : size == 7 ? 3 : 1; }

// What a filter needs of its image: rows (row 0 the top one, bytesPerLine
// bytes each, padding included), the keep-alive call and, for the labelled
// filters, the current map (none when the image has none).
struct Target {
    BYTE** lines;
    int width;
    int height;
    int bytesPerLine;
    std::function<int()> keepAlive;
    std::function<CImageMap*()> currentMap;

    bool HasPixels() const { return lines && width > 0 && height > 0 && bytesPerLine > 0; }
};

// The rows as they were before the filter, padding included, laid out
// bottom-up as the image's own buffer. They are taken and put back through
// the image's row table, so rows borrowed from a larger image are read and
// restored where this image's pixels lie rather than at the start of the
// lender's buffer.
class WorkCopy {
public:
    explicit WorkCopy(const Target& image)
        : m_image(image), m_bytes(static_cast<size_t>(image.bytesPerLine) * static_cast<size_t>(image.height)) {
        for (int y = 0; y < image.height; ++y) std::memcpy(Row(y), image.lines[y], Stride());
    }

    const BYTE* Row(int y) const { return m_bytes.data() + Offset(y); }
    void PutBack() const {
        for (int y = 0; y < m_image.height; ++y) std::memcpy(m_image.lines[y], Row(y), Stride());
    }

private:
    BYTE* Row(int y) { return m_bytes.data() + Offset(y); }
    size_t Stride() const { return static_cast<size_t>(m_image.bytesPerLine); }
    size_t Offset(int y) const { return static_cast<size_t>(m_image.height - 1 - y) * Stride(); }

    const Target& m_image;
    std::vector<BYTE> m_bytes;
};

// The "Background" test of the current map, as IsBackground answers it.
// Positions outside a map that is smaller than the image carry no label.
class Background {
public:
    explicit Background(CImageMap* map) : m_map(map), m_label(map ? map->GetPTByteLabel(L"Background") : 0) {}

    bool At(int x, int y) const {
        return m_map && x < m_map->GetWidth() && y < m_map->GetHeight() && m_map->IsPixelType(x, y, m_label);
    }
    // ORs the label into the pixel's byte (ignored outside the map).
    void Add(int x, int y) const {
        if (m_map) m_map->MapByteAddAttribute(x, y, m_label);
    }

private:
    CImageMap* m_map;
    BYTE m_label;
};

// --- Pixel layouts of the labelled filters; channel 0 is red where there
// are three. ---

struct GreyPixel {
    static constexpr int kBytes = 1;
    static constexpr int kChannels = 1;
    static constexpr int kOffset[kChannels] = {0};
};

// Blue, green, red and a fourth byte that no filter touches.
struct TrueColourPixel {
    static constexpr int kBytes = 4;
    static constexpr int kChannels = 3;
    static constexpr int kOffset[kChannels] = {2, 1, 0};
};

// The windows of one column x of a labelled filter: which cells of columns
// x - h .. x + h are present, their values in the work copy, the pixels to
// write and the "Background" labelling of pixels without a present cell.
template <class Pixel>
class ColumnWindows {
public:
    ColumnWindows(const Target& image, const WorkCopy& copy, const Background& background, const BYTE* present, int x,
                  int h)
        : m_image(image), m_copy(copy), m_background(background), m_present(present), m_x(x), m_h(h) {}

    int Height() const { return m_image.height; }
    int HalfWidth() const { return m_h; }
    // Presence of the cells of column x + dx, indexed by row.
    const BYTE* PresentIn(int dx) const {
        return m_present + static_cast<size_t>(dx + m_h) * static_cast<size_t>(Height());
    }
    bool Present(int dx, int y) const { return PresentIn(dx)[y] != 0; }
    const BYTE* Cell(int dx, int y) const { return m_copy.Row(y) + static_cast<ptrdiff_t>(m_x + dx) * Pixel::kBytes; }
    BYTE* Out(int y) const { return m_image.lines[y] + static_cast<ptrdiff_t>(m_x) * Pixel::kBytes; }
    void MarkBackground(int y) const { m_background.Add(m_x, y); }

private:
    const Target& m_image;
    const WorkCopy& m_copy;
    const Background& m_background;
    const BYTE* m_present;
    int m_x;
    int m_h;
};

// The frame of the grey-scale and true-colour filters: the work copy, then
// column by column the presence of the window's columns, filterColumn with
// the ColumnWindows of that column, and the keep-alive. Presence is read
// after the previous keep-alive, so labels that a window procedure changed
// count from the next column on, as with a test of every cell as it is
// visited.
template <class Pixel, class FilterColumn>
void FilterLabelled(const Target& image, int h, FilterColumn filterColumn) {
    if (!image.HasPixels()) return;
    const WorkCopy copy(image);
    const size_t height = static_cast<size_t>(image.height);
    std::vector<BYTE> present(static_cast<size_t>(2 * h + 1) * height);
    for (int x = 0; x < image.width; ++x) {
        const Background background(image.currentMap ? image.currentMap() : nullptr);
        for (int dx = -h; dx <= h; ++dx) {
            BYTE* cells = &present[static_cast<size_t>(dx + h) * height];
            const int cx = x + dx;
            for (int y = 0; y < image.height; ++y)
                cells[y] = cx >= 0 && cx < image.width && !background.At(cx, y) ? 1 : 0;
        }
        filterColumn(ColumnWindows<Pixel>(image, copy, background, present.data(), x, h));
        if (image.keepAlive()) {
            copy.PutBack();
            return;
        }
    }
}

// Pixel by pixel down a column: the present cells of each window go to
// kernel.Cell in visiting order (column offset outer, row offset inner),
// then kernel.Write(count, pixel) sets the new value.
template <class Pixel, class Kernel>
void VisitWindows(const ColumnWindows<Pixel>& windows, Kernel& kernel) {
    const int h = windows.HalfWidth(), height = windows.Height();
    for (int y = 0; y < height; ++y) {
        const int top = std::max(y - h, 0);
        const int bottom = std::min(y + h, height - 1);
        kernel.Begin();
        int count = 0;
        for (int dx = -h; dx <= h; ++dx) {
            const BYTE* present = windows.PresentIn(dx);
            for (int cy = top; cy <= bottom; ++cy) {
                if (!present[cy]) continue;
                kernel.Cell(dx, cy - y, windows.Cell(dx, cy));
                ++count;
            }
        }
        if (count == 0)
            windows.MarkBackground(y);
        else
            kernel.Write(count, windows.Out(y));
    }
}

// A convolution result as a pixel byte: truncated toward zero, above 255
// written as 255. Nothing is clamped below: a negative result keeps the low
// byte of its truncated value. |value| stays below 2^31 x 49, so the 64-bit
// truncation is exact.
inline BYTE ConvolutionByte(double value) {
    const int64_t truncated = static_cast<int64_t>(value);
    return truncated > 255 ? BYTE{255} : static_cast<BYTE>(truncated);
}

// Weighted sum of the present cells per channel in 32-bit integer arithmetic
// (wrapping, as 32-bit sums do), divided by present x divisor / (s x s) in
// double: as if the missing cells had held the mean of the present ones. The
// weights of the missing cells are not taken out.
template <class Pixel>
class Convolution {
public:
    explicit Convolution(const CImage::tagFilterStruct& filter)
        : m_filter(filter), m_cells(static_cast<double>(filter.nSize * filter.nSize)) {}

    void Begin() { std::fill(m_sums, m_sums + Pixel::kChannels, 0u); }
    void Cell(int dx, int dy, const BYTE* pixel) {
        const auto weight = static_cast<uint32_t>(m_filter.nKernel[dx + 3][dy + 3]);
        for (int c = 0; c < Pixel::kChannels; ++c) m_sums[c] += pixel[Pixel::kOffset[c]] * weight;
    }
    void Write(int present, BYTE* pixel) const {
        const double scale = static_cast<double>(present) * m_filter.nDivisor / m_cells;
        for (int c = 0; c < Pixel::kChannels; ++c)
            pixel[Pixel::kOffset[c]] = ConvolutionByte(static_cast<int32_t>(m_sums[c]) / scale);
    }

private:
    const CImage::tagFilterStruct& m_filter;
    double m_cells;
    uint32_t m_sums[Pixel::kChannels];
};

// A filter the convolution can run: a divisor of 0 would divide by zero,
// and a size that is even or outside 1..7 has no centre cell or reaches
// beyond the 7 x 7 kernel. Such filters leave the image as it is.
inline bool UsableFilter(const CImage::tagFilterStruct* filter) {
    return filter && filter->nDivisor != 0 && filter->nSize >= 1 && filter->nSize <= 7 && filter->nSize % 2 == 1;
}

// The channel whose result a rank-order filter writes into every channel:
// selector 1, 2 or 4 for red, green or blue (a grey result); -1 (any other
// selector) writes each channel's own result.
template <class Pixel>
int SourceChannel(BYTE selector) {
    for (int c = 0; c < Pixel::kChannels && c < 3; ++c)
        if (selector == (1 << c)) return c;
    return -1;
}

template <class Pixel>
void WriteRank(BYTE* pixel, const BYTE* result, int source) {
    for (int c = 0; c < Pixel::kChannels; ++c) pixel[Pixel::kOffset[c]] = result[source < 0 ? c : source];
}

// Rank-order types 1 (the minimum), 2 (the maximum), 4 (the maximum minus
// the minimum) and any type but 8 (the first present value), per channel.
template <class Pixel>
class RankOrder {
public:
    RankOrder(BYTE type, BYTE selector) : m_type(type), m_source(SourceChannel<Pixel>(selector)) {}

    void Begin() {
        m_first = true;
        std::fill(m_min, m_min + Pixel::kChannels, BYTE{255});
        std::fill(m_max, m_max + Pixel::kChannels, BYTE{0});
    }
    void Cell(int, int, const BYTE* pixel) {
        for (int c = 0; c < Pixel::kChannels; ++c) {
            const BYTE value = pixel[Pixel::kOffset[c]];
            if (m_first) m_firstValue[c] = value;
            m_min[c] = std::min(m_min[c], value);
            m_max[c] = std::max(m_max[c], value);
        }
        m_first = false;
    }
    void Write(int, BYTE* pixel) const {
        BYTE result[Pixel::kChannels];
        for (int c = 0; c < Pixel::kChannels; ++c)
            result[c] = m_type == 1   ? m_min[c]
                        : m_type == 2 ? m_max[c]
                        : m_type == 4 ? static_cast<BYTE>(m_max[c] - m_min[c])
                                      : m_firstValue[c];
        WriteRank<Pixel>(pixel, result, m_source);
    }

private:
    BYTE m_type;
    int m_source;
    bool m_first = true;
    BYTE m_firstValue[Pixel::kChannels];
    BYTE m_min[Pixel::kChannels];
    BYTE m_max[Pixel::kChannels];
};

// Counts of one channel's present values in a window sliding down a column,
// with a coarse count per 16 values so that a rank is found in at most 32
// steps.
class Histogram {
public:
    void Clear() {
        std::fill(std::begin(m_fine), std::end(m_fine), 0);
        std::fill(std::begin(m_coarse), std::end(m_coarse), 0);
    }
    void Add(BYTE value, int count) {
        m_fine[value] += count;
        m_coarse[value >> 4] += count;
    }
    // The value of rank k (0 the smallest) among the counted ones; k must be
    // below their number.
    BYTE Rank(int k) const {
        int bin = 0;
        while (k >= m_coarse[bin]) k -= m_coarse[bin++];
        int value = bin << 4;
        while (k >= m_fine[value]) k -= m_fine[value++];
        return static_cast<BYTE>(value);
    }

private:
    int m_fine[256];
    int m_coarse[16];
};

// Rank-order type 8, per channel the lower median of the present values:
// the one of rank (count - 1) / 2 in ascending order, so near borders and
// background the median of fewer values. Each column's windows come from
// histograms that take in the row entering below and let go of the row
// leaving above, which gives the values of sorting every window.
template <class Pixel>
class Median {
public:
    explicit Median(BYTE selector) : m_source(SourceChannel<Pixel>(selector)) {}

    void operator()(const ColumnWindows<Pixel>& windows) {
        const int h = windows.HalfWidth(), height = windows.Height();
        for (Histogram& histogram : m_histograms) histogram.Clear();
        m_count = 0;
        for (int y = 0; y < std::min(h, height); ++y) Count(windows, y, 1);
        for (int y = 0; y < height; ++y) {
            if (y + h < height) Count(windows, y + h, 1);
            if (y - h - 1 >= 0) Count(windows, y - h - 1, -1);
            if (m_count == 0) {
                windows.MarkBackground(y);
                continue;
            }
            BYTE result[Pixel::kChannels];
            for (int c = 0; c < Pixel::kChannels; ++c) result[c] = m_histograms[c].Rank((m_count - 1) / 2);
            WriteRank<Pixel>(windows.Out(y), result, m_source);
        }
    }

private:
    // Adds (sign 1) or removes (-1) the present cells of row y.
    void Count(const ColumnWindows<Pixel>& windows, int y, int sign) {
        for (int dx = -windows.HalfWidth(); dx <= windows.HalfWidth(); ++dx) {
            if (!windows.Present(dx, y)) continue;
            const BYTE* cell = windows.Cell(dx, y);
            for (int c = 0; c < Pixel::kChannels; ++c) m_histograms[c].Add(cell[Pixel::kOffset[c]], sign);
            m_count += sign;
        }
    }

    int m_source;
    int m_count = 0;
    Histogram m_histograms[Pixel::kChannels];
};

// The frame of the bi-level filters: every cell inside the image is
// present, and newValue(cells, white) gives the pixel (0 or 1) of a window
// of cells inside the image of which white are white (non-zero). The white
// count slides down each column over per-row counts of the window's columns.
template <class NewValue>
void FilterBiLevel(const Target& image, int h, NewValue newValue) {
    if (!image.HasPixels()) return;
    const WorkCopy copy(image);
    const int height = image.height;
    std::vector<int> rowWhite(static_cast<size_t>(height));
    for (int x = 0; x < image.width; ++x) {
        const int left = std::max(x - h, 0);
        const int right = std::min(x + h, image.width - 1);
        for (int y = 0; y < height; ++y) {
            const BYTE* row = copy.Row(y);
            rowWhite[y] = static_cast<int>(std::count_if(row + left, row + right + 1, [](BYTE b) { return b != 0; }));
        }
        int white = 0;
        for (int y = 0; y < std::min(h, height); ++y) white += rowWhite[y];
        for (int y = 0; y < height; ++y) {
            if (y + h < height) white += rowWhite[y + h];
            if (y - h - 1 >= 0) white -= rowWhite[y - h - 1];
            const int rows = std::min(y + h, height - 1) - std::max(y - h, 0) + 1;
            image.lines[y][x] = newValue((right - left + 1) * rows, white);
        }
        if (image.keepAlive()) {
            copy.PutBack();
            return;
        }
    }
}

// Bi-level rank-order types 1, 2, 4 and 8 (0 black, 1 white).
inline bool BiLevelRankType(BYTE type) { return type == 1 || type == 2 || type == 4 || type == 8; }

// 1: white only without a black cell (black spreads); 2: white with any
// white cell (white spreads); 4 and 8: black only with no white cell and
// some black one, which with the centre inside the image is type 2 again.
inline BYTE BiLevelRank(BYTE type, int cells, int white) {
    const int black = cells - white;
    if (type == 1) return black == 0 ? 1 : 0;
    if (type == 2) return white > 0 ? 1 : 0;
    return white == 0 && black > 0 ? 0 : 1;
}

// White when more than half of the cells, the half truncated, are white: a
// tie gives black.
inline BYTE Majority(int cells, int white) { return white > cells / 2 ? 1 : 0; }

// Entry for a pixel class that names ImageFilters<Image> a friend: reaches
// its rows, its keep-alive and its current map.
template <class Image>
struct ImageFilters {
    static Target TargetOf(Image& image) {
        Image* self = &image;
        return Target{image.m_ppLines,
                      image.m_nWidth,
                      image.m_nHeight,
                      image.m_nBytesPerLine,
                      [self] { return self->Progress_KeepAlive(); },
                      [self] { return self->GetImageMap(self->m_nCurrentMap); }};
    }

    template <class Pixel>
    static void Convolve(Image& image, const CImage::tagFilterStruct* filter) {
        if (!UsableFilter(filter)) return;
        Convolution<Pixel> kernel(*filter);
        FilterLabelled<Pixel>(TargetOf(image), (filter->nSize - 1) / 2,
                              [&kernel](const ColumnWindows<Pixel>& windows) { VisitWindows(windows, kernel); });
    }

    template <class Pixel>
    static void RankOrderFilter(Image& image, BYTE type, int size, BYTE channel) {
        if (type == 8) {
            FilterLabelled<Pixel>(TargetOf(image), HalfWidth(size), Median<Pixel>(channel));
            return;
        }
        RankOrder<Pixel> kernel(type, channel);
        FilterLabelled<Pixel>(TargetOf(image), HalfWidth(size),
                              [&kernel](const ColumnWindows<Pixel>& windows) { VisitWindows(windows, kernel); });
    }

    // Other types have no defined result and leave the image as it is.
    static void BiLevelRankOrderFilter(Image& image, BYTE type, int size) {
        if (!BiLevelRankType(type)) return;
        FilterBiLevel(TargetOf(image), HalfWidth(size),
                      [type](int cells, int white) { return BiLevelRank(type, cells, white); });
    }

    static void SaltPepperRemoval(Image& image, int size) { FilterBiLevel(TargetOf(image), HalfWidth(size), Majority); }
};

}  // namespace window_filters
