// Window filters shared by the pixel classes: the convolution of a
// tagFilterStruct (grey-scale, true-colour), the rank-order filter
// (bi-level, true-colour) and the majority filter of bi-level images.
//
// Every filter reads all windows from a work copy of the image's rows, so no
// result feeds a later window. The image is filtered in strips of columns,
// left to right; after each strip the image's keep-alive runs once for
// every column of it, and a non-zero answer (the abort flag) puts every row
// back from the copy and ends the call. A strip is one column whenever
// messages are waiting, so window procedures run after the first column, as
// with a keep-alive after each column, and labels they change count from the
// next column on; with none waiting a keep-alive runs no window procedure,
// and wider strips change nothing but the speed. Inside a strip the pixels
// go row by row, so that whole runs of a row take the fast forms below.
//
// The grey-scale and true-colour filters leave out "missing" cells: those
// outside the image and those that carry "Background" in the current map.
// The centre is a cell like the others, so a background pixel is recomputed
// from its present neighbours; a pixel without any present cell keeps its
// value and gets "Background" added to its label. The bi-level filters count
// every cell inside the image and never look at the maps.
//
// Pixels whose whole window is inside the image and present ("full"
// windows, nearly every pixel of a page) take a fast form per run of a row:
// sums, sorted columns or counts over the bytes of the run, all channels and
// the unused fourth byte of true colour alike, which is then left out when
// the run is written. The rest go cell by cell through the window in
// visiting order (column offset outer, row offset inner).
//
// ImageFilters<Image> is the entry of a pixel class that names it a friend;
// the kernels are templates over the pixel layout (GreyPixel,
// TrueColourPixel, BiLevelPixel).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "image.h"
#include "imagemap.h"
#include "internal/huge_pages.h"

namespace window_filters {

// Row kernels (window_filters.cpp) over count bytes of a run, or of the sums
// of its bytes; no output overlaps an input.
namespace rows {
// Each byte's column of three (above, here, below) sorted.
void SortColumns(const BYTE* above, const BYTE* here, const BYTE* below, size_t count, BYTE* low, BYTE* mid,
                 BYTE* high);
// The median of nine of each byte from the sorted columns of its own column
// and its neighbours step and 2 step bytes on (the first column is the one
// to its left).
void Medians(const BYTE* low, const BYTE* mid, const BYTE* high, size_t count, size_t step, BYTE* result);
// The pixels of result into out, whose fourth bytes keep their values.
void KeepFourthBytes(BYTE* out, const BYTE* result, size_t pixels);
// sums[j] += source[j].
void AddBytes(const BYTE* source, size_t count, uint16_t* sums);
// totals[j] += sums[j + shift].
void AddShifted(const uint16_t* sums, size_t count, size_t shift, uint16_t* totals);
// sums[j] += source[j] x weight, wrapping in 32 bits.
void AddWeighted(const BYTE* source, size_t count, uint32_t weight, uint32_t* sums);
// sums[j] = totals[j] x weight, wrapping in 32 bits.
void WeighTotals(const uint16_t* totals, size_t count, uint32_t weight, uint32_t* sums);
// The pixel byte of the 32-bit sum over the divisor, truncated: in single
// precision (every |sum| + |divisor| below 2^24) or in double.
void SingleQuotients(const uint32_t* sums, size_t count, float divisor, BYTE* result);
void DoubleQuotients(const uint32_t* sums, size_t count, double divisor, BYTE* result);
// counts[i] += 1 where row[i] is white (non-zero).
void CountWhite(const BYTE* row, size_t count, BYTE* counts);
// out[i] = 1 where counts[i] + .. + counts[i + taps - 1] > threshold, else 0.
void WhiteAbove(const BYTE* counts, size_t count, int taps, int threshold, BYTE* out);
}  // namespace rows

// Half-width of a rank or majority window: sizes 3, 5 and 7; any other
// size is taken as 3.
inline int HalfWidth(int size) { return size == 5 ? 2 : size == 7 ? 3 : 1; }

// The current map and its label rows (top-down, one byte a pixel); no map
// when the image has none.
struct LabelRows {
    CImageMap* map = nullptr;
    BYTE* const* rows = nullptr;
};

// What a filter needs of its image: rows (row 0 the top one, bytesPerLine
// bytes each, padding included), the keep-alive call, whether messages wait
// for it and, for the labelled filters, the current map.
struct Target {
    BYTE** lines;
    int width;
    int height;
    int bytesPerLine;
    std::function<int()> keepAlive;
    std::function<bool()> messagesWaiting;
    std::function<LabelRows()> currentLabels;  // empty: the filter ignores the maps

    bool HasPixels() const { return lines && width > 0 && height > 0 && bytesPerLine > 0; }
};

// Bytes of a work copy, in huge pages where the system offers them: for a
// page-sized image the faults of fresh memory would cost more than the
// filter itself.
class WorkBytes {
public:
    explicit WorkBytes(size_t count) : m_bytes(new BYTE[count]) { huge_pages::Advise(m_bytes.get(), count); }

    BYTE* Data() const { return m_bytes.get(); }

private:
    std::unique_ptr<BYTE[]> m_bytes;
};

// The rows as they were before the filter. They are taken strip by strip
// just ahead of the rows that a strip overwrites, so that the bytes are
// still at hand when they are read and written; the last strip takes the
// rest of each row, padding included. Rows are taken and put back through
// the image's row table, so rows borrowed from a larger image are read and
// restored where this image's pixels lie rather than at the start of the
// lender's buffer.
class WorkCopy {
public:
    // With a pad of one pixel the copy also holds a row above and below the
    // image and a column left and right of it, which padCell(x, y, cell)
    // fills (x from -1 to width, y from -1 to height).
    template <class PadCell>
    WorkCopy(const Target& image, int pad, int pixelBytes, PadCell padCell)
        : m_image(image),
          m_stride(static_cast<size_t>(image.bytesPerLine)),
          m_pad(static_cast<size_t>(pad) * static_cast<size_t>(pixelBytes)),
          m_pitch(m_stride + 2 * m_pad),
          m_bytes(m_pitch * (static_cast<size_t>(image.height) + 2 * static_cast<size_t>(pad))) {
        if (!pad) return;
        for (int y = -1; y <= image.height; ++y) {
            const bool edge = y < 0 || y == image.height;
            for (int x = -1; x <= image.width; x += edge || x == image.width - 1 ? 1 : image.width + 1)
                padCell(x, y, WritableRow(y) + x * pixelBytes);
        }
    }
    explicit WorkCopy(const Target& image) : WorkCopy(image, 0, 1, [](int, int, BYTE*) {}) {}

    // A new strip that reads the columns before column end.
    void StartStrip(int end, int pixelBytes) {
        TakeRows(m_image.height);
        m_from = m_to;
        m_to = std::max(m_from, end >= m_image.width ? m_stride
                                                     : std::min(m_stride, static_cast<size_t>(end) *
                                                                              static_cast<size_t>(pixelBytes)));
        m_rows = 0;
    }
    // Takes the strip's columns of the rows before row end.
    void TakeRows(int end) {
        end = std::min(end, m_image.height);
        for (; m_rows < end; ++m_rows)
            std::memcpy(WritableRow(m_rows) + m_from, m_image.lines[m_rows] + m_from, m_to - m_from);
    }
    // Row y from its column 0.
    const BYTE* Row(int y) const { return m_bytes.Data() + Offset(y); }
    // What was not taken was not written either.
    void PutBack() const {
        for (int y = 0; y < m_image.height; ++y)
            std::memcpy(m_image.lines[y], Row(y), y < m_rows ? m_to : m_from);
    }

private:
    BYTE* WritableRow(int y) { return m_bytes.Data() + Offset(y); }
    size_t Offset(int y) const {
        return static_cast<size_t>(y + (m_pad ? 1 : 0)) * m_pitch + m_pad;
    }

    const Target& m_image;
    size_t m_stride;
    size_t m_pad;    // bytes of the column left of the image
    size_t m_pitch;  // bytes of a row of the copy
    WorkBytes m_bytes;
    size_t m_from = 0;  // bytes of every row taken before the strip
    size_t m_to = 0;    // bytes of the strip's rows taken
    int m_rows = 0;     // rows of the strip taken
};

// The "Background" test of the current map, as IsBackground answers it.
// Positions outside a map that is smaller than the image carry no label.
// Each row's first and last background cell are found once, so that a strip
// knows at once which of its rows hold none.
class Background {
public:
    explicit Background(const LabelRows& labels)
        : m_map(labels.rows ? labels.map : nullptr), m_rows(labels.rows),
          m_label(m_map ? m_map->GetPTByteLabel(L"Background") : 0), m_kind(m_map ? m_map->GetKind() : MAP_KIND_NONE),
          m_width(m_map ? m_map->GetWidth() : 0), m_height(m_map ? m_map->GetHeight() : 0) {
        for (int b = 0; b < 256; ++b)
            m_is[b] = m_kind == MAP_KIND_LABELS ? b == m_label : m_kind == MAP_KIND_FLAGS && (b & m_label) != 0;
        if (m_kind == MAP_KIND_FLAGS && m_label != 0)
            FindExtents([label = m_label](const BYTE* cells, int count) {
                BYTE bits = 0;
                for (int i = 0; i < count; ++i) bits = static_cast<BYTE>(bits | cells[i]);
                return (bits & label) != 0;
            });
        else if (m_kind == MAP_KIND_LABELS)
            FindExtents([label = m_label](const BYTE* cells, int count) {
                bool any = false;
                for (int i = 0; i < count; ++i) any |= cells[i] == label;
                return any;
            });
    }

    bool At(int x, int y) const { return x < m_width && y < m_height && m_is[m_rows[y][x]]; }
    // Whether a cell of row y in columns first .. end - 1 (all >= 0) is
    // background.
    bool AnyInRow(int y, int first, int end) const {
        if (y >= static_cast<int>(m_extents.size())) return false;
        const Extent& e = m_extents[y];
        return e.first <= e.last && e.first < end && e.last >= first;
    }
    // ORs the label into the pixel's byte (ignored outside the map).
    void Add(int x, int y) const {
        if (m_map) m_map->MapByteAddAttribute(x, y, m_label);
    }

private:
    struct Extent {
        int first;
        int last;  // first > last: no background cell
    };

    // any(cells, count): whether one of count cells is background; asked of
    // blocks of cells first, then of single ones.
    template <class Any>
    void FindExtents(Any any) {
        constexpr int kBlock = 32;
        m_extents.assign(static_cast<size_t>(m_height), Extent{0, -1});
        for (int y = 0; y < m_height; ++y) {
            const BYTE* row = m_rows[y];
            int first = 0;
            while (first + kBlock <= m_width && !any(row + first, kBlock)) first += kBlock;
            while (first < m_width && !any(row + first, 1)) ++first;
            if (first == m_width) continue;
            int last = m_width - 1;
            while (last - kBlock >= first && !any(row + last - kBlock + 1, kBlock)) last -= kBlock;
            while (!any(row + last, 1)) --last;
            m_extents[y] = Extent{first, last};
        }
    }

    CImageMap* m_map;
    BYTE* const* m_rows;
    BYTE m_label;
    BYTE m_kind;
    int m_width;
    int m_height;
    bool m_is[256];
    std::vector<Extent> m_extents;
};

// Which cells of the columns first - h .. end + h - 1 of a strip are
// present: rows without a background cell there are "clean" and keep no
// cells of their own.
class Presence {
public:
    void Read(const Background& background, int first, int end, int h, int width, int height) {
        m_first = first - h;
        m_span = end - first + 2 * h;
        m_width = width;
        const int left = std::max(m_first, 0), right = std::min(m_first + m_span, width);
        m_clean.assign(static_cast<size_t>(height), 1);
        for (int y = 0; y < height; ++y) {
            if (!background.AnyInRow(y, left, right)) continue;
            m_clean[y] = 0;
            if (m_cells.size() < static_cast<size_t>(m_span) * static_cast<size_t>(height))
                m_cells.resize(static_cast<size_t>(m_span) * static_cast<size_t>(height));
            BYTE* cells = &m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_span)];
            for (int x = m_first; x < m_first + m_span; ++x)
                cells[x - m_first] = x >= 0 && x < width && !background.At(x, y) ? 1 : 0;
        }
    }

    bool Clean(int y) const { return m_clean[y] != 0; }
    // x within the strip's columns and their margins, y inside the image.
    bool At(int x, int y) const {
        if (x < 0 || x >= m_width) return false;
        return m_clean[y] || m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_span) + (x - m_first)];
    }

private:
    int m_first = 0;
    int m_span = 0;
    int m_width = 0;
    std::vector<BYTE> m_clean;
    std::vector<BYTE> m_cells;
};

// --- Pixel layouts; channel 0 is red where there are three. ---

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

// 0 black, anything else white.
struct BiLevelPixel {
    static constexpr int kBytes = 1;
};

// A run of pixels of one row, first .. end - 1.
struct Run {
    int first;
    int end;
};

// Columns first .. end - 1 of the image during one strip: the work copy,
// the present cells and the pixels to write. A kernel takes the copy's rows
// (TakeRows) before it reads them.
template <class Pixel>
class Strip {
public:
    Strip(const Target& image, WorkCopy& copy, const Background& background, const Presence& presence, int first,
          int end, int h, bool padded)
        : m_image(image), m_copy(copy), m_background(background), m_presence(presence), m_first(first), m_end(end),
          m_h(h), m_padded(padded) {}

    int First() const { return m_first; }
    int End() const { return m_end; }
    int HalfWidth() const { return m_h; }
    int Width() const { return m_image.width; }
    int Height() const { return m_image.height; }
    void TakeRows(int end) const { m_copy.TakeRows(end); }
    const BYTE* Cell(int x, int y) const { return m_copy.Row(y) + static_cast<ptrdiff_t>(x) * Pixel::kBytes; }
    BYTE* Out(int x, int y) const { return m_image.lines[y] + static_cast<ptrdiff_t>(x) * Pixel::kBytes; }
    bool Present(int x, int y) const { return m_presence.At(x, y); }
    void MarkBackground(int x, int y) const { m_background.Add(x, y); }

    // The runs of the strip's pixels of row y whose whole window lies inside
    // the image and is present, left to right; in a padded copy, whose
    // window cells inside the image are all present (the kernel's pad
    // stands for the cells outside).
    void FullRuns(int y, std::vector<Run>& runs) const {
        runs.clear();
        const int h = m_padded ? 0 : m_h;
        const int lo = std::max(m_first, h), hi = std::min(m_end, Width() - h);
        if (y < h || y + h >= Height() || lo >= hi) return;
        const int top = std::max(y - m_h, 0), bottom = std::min(y + m_h, Height() - 1);
        bool clean = true;
        for (int r = top; r <= bottom; ++r) clean = clean && m_presence.Clean(r);
        if (clean) {
            runs.push_back({lo, hi});
            return;
        }
        const int reach = m_h;
        m_counts.resize(static_cast<size_t>(hi - lo + 2 * reach));
        for (int x = lo - reach; x < hi + reach; ++x) {
            int count = 0;
            for (int r = top; r <= bottom; ++r) count += m_presence.At(x, r) ? 1 : 0;
            m_counts[x - (lo - reach)] = count;
        }
        for (int x = lo; x < hi; ++x) {
            int count = 0, inside = 0;
            for (int dx = -reach; dx <= reach; ++dx) {
                count += m_counts[x + dx - (lo - reach)];
                inside += x + dx >= 0 && x + dx < Width() ? bottom - top + 1 : 0;
            }
            if (count != inside) continue;
            if (!runs.empty() && runs.back().end == x)
                runs.back().end = x + 1;
            else
                runs.push_back({x, x + 1});
        }
    }

private:
    const Target& m_image;
    WorkCopy& m_copy;
    const Background& m_background;
    const Presence& m_presence;
    int m_first;
    int m_end;
    int m_h;
    bool m_padded;
    mutable std::vector<int> m_counts;
};

// Columns per strip: about 512 bytes of each row.
template <class Pixel>
constexpr int kStripColumns = 512 / Pixel::kBytes;

// The frame of every filter: the work copy, then strip by strip the present
// cells, kernel(strip) and a keep-alive per column of the strip. The labels
// are read again after every keep-alive that had messages to dispatch, so
// labels that a window procedure changed count from the next strip on.
// A kernel that pads the copy has Pad(width, height) (the pad, 0 or 1) and
// PadCell(x, y, width, height, cell); the others none.
template <class Kernel>
concept Padding = requires(Kernel& k, BYTE* cell) {
    k.Pad(1, 1);
    Kernel::PadCell(0, 0, 1, 1, cell);
};

template <class Pixel, class Kernel>
void FilterInStrips(const Target& image, int h, Kernel& kernel) {
    if (!image.HasPixels()) return;
    const int width = image.width, height = image.height;
    int pad = 0;
    if constexpr (Padding<Kernel>) pad = kernel.Pad(width, height);
    WorkCopy copy(image, pad, Pixel::kBytes, [width, height](int x, int y, BYTE* cell) {
        if constexpr (Padding<Kernel>) Kernel::PadCell(x, y, width, height, cell);
    });
    Presence presence;
    std::unique_ptr<Background> background;
    for (int first = 0; first < image.width;) {
        const int end = image.messagesWaiting() ? first + 1 : std::min(image.width, first + kStripColumns<Pixel>);
        copy.StartStrip(end + h, Pixel::kBytes);
        if (!background)
            background = std::make_unique<Background>(image.currentLabels ? image.currentLabels() : LabelRows{});
        presence.Read(*background, first, end, h, image.width, image.height);
        kernel(Strip<Pixel>(image, copy, *background, presence, first, end, h, pad != 0));
        // The first keep-alive dispatches what waits now, the others find
        // nothing more.
        if (image.messagesWaiting()) background.reset();
        for (int x = first; x < end; ++x) {
            if (image.keepAlive()) {
                copy.PutBack();
                return;
            }
        }
        first = end;
    }
}

// The window of pixel (x, y) cell by cell: the present cells go to
// kernel.Cell in visiting order (column offset outer, row offset inner),
// then kernel.Write(count, pixel) sets the new value, or the pixel is
// marked background when no cell is present.
template <class Pixel, class Kernel>
void VisitWindow(const Strip<Pixel>& strip, int x, int y, Kernel& kernel) {
    const int h = strip.HalfWidth();
    const int top = std::max(y - h, 0), bottom = std::min(y + h, strip.Height() - 1);
    kernel.Begin();
    int count = 0;
    for (int dx = -h; dx <= h; ++dx) {
        const int cx = x + dx;
        if (cx < 0 || cx >= strip.Width()) continue;
        for (int cy = top; cy <= bottom; ++cy) {
            if (!strip.Present(cx, cy)) continue;
            kernel.Cell(dx, cy - y, strip.Cell(cx, cy));
            ++count;
        }
    }
    if (count == 0)
        strip.MarkBackground(x, y);
    else
        kernel.Write(count, strip.Out(x, y));
}

// Row by row through a strip: runs of full windows go to
// fullRun(y, first, end), every other pixel to VisitWindow with kernel.
template <class Pixel, class Kernel, class FullRun>
void FilterRows(const Strip<Pixel>& strip, Kernel& kernel, std::vector<Run>& runs, FullRun fullRun) {
    const int h = strip.HalfWidth();
    for (int y = 0; y < strip.Height(); ++y) {
        strip.TakeRows(y + h + 1);
        strip.FullRuns(y, runs);
        int x = strip.First();
        for (const Run& run : runs) {
            for (; x < run.first; ++x) VisitWindow(strip, x, y, kernel);
            fullRun(y, run.first, run.end);
            x = run.end;
        }
        for (; x < strip.End(); ++x) VisitWindow(strip, x, y, kernel);
    }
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

// Writes count pixels whose results were computed for every byte (the
// fourth byte of true colour included) into out: each channel its own
// result, or with source >= 0 that channel's result into all of them. The
// fourth byte keeps its value.
template <class Pixel>
void WriteRun(BYTE* out, const BYTE* result, int count, int source) {
    if constexpr (Pixel::kBytes == 1) {
        std::memcpy(out, result, static_cast<size_t>(count));
    } else {
        static_assert(Pixel::kBytes == 4 && Pixel::kChannels == 3);
        if (source < 0) {
            rows::KeepFourthBytes(out, result, static_cast<size_t>(count));
        } else {
            const int offset = Pixel::kOffset[source];
            for (int i = 0; i < count; ++i) {
                const BYTE value = result[4 * i + offset];
                for (int c = 0; c < Pixel::kChannels; ++c) out[4 * i + Pixel::kOffset[c]] = value;
            }
        }
    }
}

// --- Convolution ---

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
//
// A full window's scale is the divisor itself (s x s x divisor is exact in
// double, and so is its quotient by s x s), and its quotient is at most
// 2^31 in magnitude. Its sums are taken for a whole run at once; with one
// weight for every cell (a mean filter) as that weight times the byte sums,
// which 16 bits hold, taken down the window's rows and then across. Where no
// sum can reach 2^24 in magnitude less the divisor's, the quotient is taken
// in single precision, which then truncates to the same integer: an integer
// quotient is exact, and any other lies at least 1 / |divisor| from the next
// integer, more than half a float step there.
template <class Pixel>
class Convolution {
public:
    explicit Convolution(const CImage::tagFilterStruct& filter)
        : m_filter(filter), m_h((filter.nSize - 1) / 2), m_cells(static_cast<double>(filter.nSize * filter.nSize)),
          m_fullScale(static_cast<double>(filter.nSize * filter.nSize) * filter.nDivisor / m_cells) {
        int64_t reach = std::abs(static_cast<int64_t>(filter.nDivisor));
        m_uniform = true;
        const int32_t first = filter.nKernel[3 - m_h][3 - m_h];
        for (int dx = -m_h; dx <= m_h; ++dx)
            for (int dy = -m_h; dy <= m_h; ++dy) {
                const int32_t w = filter.nKernel[dx + 3][dy + 3];
                if (w != 0) m_weights.push_back({dx, dy, static_cast<uint32_t>(w)});
                m_uniform = m_uniform && w == first;
                reach += 255 * std::abs(static_cast<int64_t>(w));
            }
        m_weight = static_cast<uint32_t>(first);
        m_single = reach < (int64_t{1} << 24);
    }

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

    void operator()(const Strip<Pixel>& strip) {
        FilterRows(strip, *this, m_runs, [&](int y, int first, int end) { FullRun(strip, y, first, end); });
    }

private:
    struct Weight {
        int dx;
        int dy;
        uint32_t w;
    };

    void FullRun(const Strip<Pixel>& strip, int y, int first, int end) {
        constexpr size_t P = Pixel::kBytes;
        const size_t n = static_cast<size_t>(end - first) * P, span = n + 2 * static_cast<size_t>(m_h) * P;
        if (m_acc.size() < n) {
            m_acc.resize(n);
            m_result.resize(n);
            m_columns.resize(span);
            m_totals.resize(n);
        }
        uint32_t* acc = m_acc.data();
        if (m_uniform) {
            uint16_t* columns = m_columns.data();
            uint16_t* totals = m_totals.data();
            std::fill(columns, columns + span, uint16_t{0});
            for (int dy = -m_h; dy <= m_h; ++dy) rows::AddBytes(strip.Cell(first - m_h, y + dy), span, columns);
            std::fill(totals, totals + n, uint16_t{0});
            for (int dx = 0; dx <= 2 * m_h; ++dx) rows::AddShifted(columns, n, static_cast<size_t>(dx) * P, totals);
            rows::WeighTotals(totals, n, m_weight, acc);
        } else {
            std::fill(acc, acc + n, 0u);
            for (const Weight& w : m_weights) rows::AddWeighted(strip.Cell(first + w.dx, y + w.dy), n, w.w, acc);
        }
        BYTE* result = m_result.data();
        if (m_single)
            rows::SingleQuotients(acc, n, static_cast<float>(m_filter.nDivisor), result);
        else
            rows::DoubleQuotients(acc, n, m_fullScale, result);
        WriteRun<Pixel>(strip.Out(first, y), result, end - first, -1);
    }

    const CImage::tagFilterStruct& m_filter;
    int m_h;
    double m_cells;
    double m_fullScale;
    bool m_single = false;
    bool m_uniform = false;
    uint32_t m_weight = 0;
    std::vector<Weight> m_weights;
    uint32_t m_sums[Pixel::kChannels];
    std::vector<Run> m_runs;
    std::vector<uint32_t> m_acc;
    std::vector<uint16_t> m_columns, m_totals;
    std::vector<BYTE> m_result;
};

// A filter the convolution can run: a divisor of 0 would divide by zero,
// and a size that is even or outside 1..7 has no centre cell or reaches
// beyond the 7 x 7 kernel. Such filters leave the image as it is.
inline bool UsableFilter(const CImage::tagFilterStruct* filter) {
    return filter && filter->nDivisor != 0 && filter->nSize >= 1 && filter->nSize <= 7 && filter->nSize % 2 == 1;
}

// --- Rank order ---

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

    void operator()(const Strip<Pixel>& strip) {
        for (int y = 0; y < strip.Height(); ++y) {
            strip.TakeRows(y + strip.HalfWidth() + 1);
            for (int x = strip.First(); x < strip.End(); ++x) VisitWindow(strip, x, y, *this);
        }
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

    void operator()(const Strip<Pixel>& strip) {
        strip.TakeRows(strip.Height());
        for (int x = strip.First(); x < strip.End(); ++x) Column(strip, x);
    }

private:
    void Column(const Strip<Pixel>& strip, int x) {
        const int h = strip.HalfWidth(), height = strip.Height();
        for (Histogram& histogram : m_histograms) histogram.Clear();
        m_count = 0;
        for (int y = 0; y < std::min(h, height); ++y) Count(strip, x, y, 1);
        for (int y = 0; y < height; ++y) {
            if (y + h < height) Count(strip, x, y + h, 1);
            if (y - h - 1 >= 0) Count(strip, x, y - h - 1, -1);
            if (m_count == 0) {
                strip.MarkBackground(x, y);
                continue;
            }
            BYTE result[Pixel::kChannels];
            for (int c = 0; c < Pixel::kChannels; ++c) result[c] = m_histograms[c].Rank((m_count - 1) / 2);
            WriteRank<Pixel>(strip.Out(x, y), result, m_source);
        }
    }

    // Adds (sign 1) or removes (-1) the present cells of row y.
    void Count(const Strip<Pixel>& strip, int x, int y, int sign) {
        for (int dx = -strip.HalfWidth(); dx <= strip.HalfWidth(); ++dx) {
            if (!strip.Present(x + dx, y)) continue;
            const BYTE* cell = strip.Cell(x + dx, y);
            for (int c = 0; c < Pixel::kChannels; ++c) m_histograms[c].Add(cell[Pixel::kOffset[c]], sign);
            m_count += sign;
        }
    }

    int m_source;
    int m_count = 0;
    Histogram m_histograms[Pixel::kChannels];
};

// Type 8 in a 3 x 3 window. A full window's median (rank 4 of 9) is the
// median of three: the largest of the column minima, the median of the
// column medians and the smallest of the column maxima; each column of
// three is sorted once for the three windows that share it. Other windows
// sort their present values.
template <class Pixel>
class Median3 {
public:
    explicit Median3(BYTE selector) : m_source(SourceChannel<Pixel>(selector)) {}

    void Begin() { m_count = 0; }
    void Cell(int, int, const BYTE* pixel) {
        for (int c = 0; c < Pixel::kChannels; ++c) m_values[c][m_count] = pixel[Pixel::kOffset[c]];
        ++m_count;
    }
    void Write(int count, BYTE* pixel) {
        BYTE result[Pixel::kChannels];
        for (int c = 0; c < Pixel::kChannels; ++c) {
            std::sort(m_values[c], m_values[c] + count);
            result[c] = m_values[c][(count - 1) / 2];
        }
        WriteRank<Pixel>(pixel, result, m_source);
    }

    void operator()(const Strip<Pixel>& strip) {
        FilterRows(strip, *this, m_runs, [&](int y, int first, int end) { FullRun(strip, y, first, end); });
    }

    // A window cut by the image's edges holds 6 or 4 cells; with 2 or 3
    // cells of 0 and 1 or 2 of 255 beside them, the median of nine is their
    // lower median, the value of rank 2 of 6 or 1 of 4 (whatever the values,
    // 0 sorts first and 255 last). Every row and column of pad cells holds
    // 255 at every third cell and 0 elsewhere, so that each cut window finds
    // just these: three pad cells of a row hold one 255, and the two of a
    // column that a corner window sees hold one when 255 is at the rows of
    // one residue that both the first two rows and the last two have. An
    // image one pixel wide or high has windows cut on both sides: no pad.
    static int Pad(int width, int height) { return width >= 2 && height >= 2 ? 1 : 0; }
    static void PadCell(int x, int y, int, int height, BYTE* cell) {
        const bool row = y < 0 || y == height;
        const int phase = (height - 2) % 3 <= 1 ? (height - 2) % 3 : 0;
        const bool high = row ? (x + 1) % 3 == 0 : y % 3 == phase;
        std::memset(cell, high ? 255 : 0, Pixel::kBytes);
    }

private:
    void FullRun(const Strip<Pixel>& strip, int y, int first, int end) {
        constexpr size_t P = Pixel::kBytes;
        const size_t n = static_cast<size_t>(end - first) * P, span = n + 2 * P;
        if (m_low.size() < span) {
            m_low.resize(span);
            m_mid.resize(span);
            m_high.resize(span);
            m_result.resize(span);
        }
        rows::SortColumns(strip.Cell(first - 1, y - 1), strip.Cell(first - 1, y), strip.Cell(first - 1, y + 1), span,
                          m_low.data(), m_mid.data(), m_high.data());
        rows::Medians(m_low.data(), m_mid.data(), m_high.data(), n, P, m_result.data());
        WriteRun<Pixel>(strip.Out(first, y), m_result.data(), end - first, m_source);
    }

    int m_source;
    int m_count = 0;
    BYTE m_values[Pixel::kChannels][9];
    std::vector<Run> m_runs;
    std::vector<BYTE> m_low, m_mid, m_high, m_result;
};

// --- Bi-level ---

// Bi-level rank-order types 1, 2, 4 and 8 (0 black, 1 white).
inline bool BiLevelRankType(BYTE type) { return type == 1 || type == 2 || type == 4 || type == 8; }

// Each bi-level filter whitens a pixel when more than threshold(cells) of
// the cells of its window inside the image are white (non-zero).
//
// Rank order 1: white only without a black cell (black spreads); 2: white
// with any white cell (white spreads); 4 and 8: black only with no white
// cell and some black one, which with the centre inside the image (cells
// >= 1) is type 2 again.
struct BiLevelRank {
    BYTE type;
    int operator()(int cells) const { return type == 1 ? cells - 1 : 0; }
};

// White when more than half of the cells, the half truncated, are white: a
// tie gives black.
struct Majority {
    int operator()(int cells) const { return cells / 2; }
};

// The bi-level filters over a strip, row by row: the white cells of each
// column of the window's rows are counted once and summed across for every
// pixel.
template <class Threshold>
class BiLevelFilter {
public:
    explicit BiLevelFilter(Threshold threshold) : m_threshold(threshold) {}

    void operator()(const Strip<BiLevelPixel>& strip) {
        const int h = strip.HalfWidth(), width = strip.Width(), height = strip.Height();
        const int left = std::max(strip.First() - h, 0), right = std::min(strip.End() + h, width);
        const size_t n = static_cast<size_t>(right - left);
        m_columns.resize(n);
        BYTE* columns = m_columns.data();
        // Inner pixels see 2h + 1 columns.
        const int innerFirst = std::max(strip.First(), h), innerEnd = std::min(strip.End(), width - h);
        for (int y = 0; y < height; ++y) {
            strip.TakeRows(y + h + 1);
            const int top = std::max(y - h, 0), bottom = std::min(y + h, height - 1);
            std::fill(columns, columns + n, BYTE{0});
            for (int r = top; r <= bottom; ++r) rows::CountWhite(strip.Cell(left, r), n, columns);
            const int rowCount = bottom - top + 1;
            BYTE* out = strip.Out(0, y);
            for (int x = strip.First(); x < strip.End(); ++x) {
                if (x == innerFirst && innerFirst < innerEnd) {
                    rows::WhiteAbove(columns + (x - h - left), static_cast<size_t>(innerEnd - innerFirst), 2 * h + 1,
                                     m_threshold(rowCount * (2 * h + 1)), out + x);
                    x = innerEnd - 1;
                    continue;
                }
                const int c0 = std::max(x - h, 0), c1 = std::min(x + h, width - 1);
                int white = 0;
                for (int c = c0; c <= c1; ++c) white += columns[c - left];
                out[x] = white > m_threshold(rowCount * (c1 - c0 + 1)) ? 1 : 0;
            }
        }
    }

private:
    Threshold m_threshold;
    std::vector<BYTE> m_columns;
};

// Entry for a pixel class that names ImageFilters<Image> a friend: reaches
// its rows, its keep-alive and its current map. The label rows of a map
// come through rowsOf, which a friend of the map gives.
template <class Image>
struct ImageFilters {
    using RowsOf = BYTE* const* (*)(const CImageMap&);

    static Target TargetOf(Image& image, RowsOf rowsOf) {
        Image* self = &image;
        Target target{image.m_ppLines,
                      image.m_nWidth,
                      image.m_nHeight,
                      image.m_nBytesPerLine,
                      [self] { return self->Progress_KeepAlive(); },
                      [] {
                          MSG msg;
                          return PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != 0;
                      },
                      {}};
        if (rowsOf)
            target.currentLabels = [self, rowsOf] {
                CImageMap* map = self->GetImageMap(self->m_nCurrentMap);
                return LabelRows{map, map ? rowsOf(*map) : nullptr};
            };
        return target;
    }

    template <class Pixel>
    static void Convolve(Image& image, const CImage::tagFilterStruct* filter, RowsOf rowsOf) {
        if (!UsableFilter(filter)) return;
        Convolution<Pixel> kernel(*filter);
        FilterInStrips<Pixel>(TargetOf(image, rowsOf), (filter->nSize - 1) / 2, kernel);
    }

    template <class Pixel>
    static void RankOrderFilter(Image& image, BYTE type, int size, BYTE channel, RowsOf rowsOf) {
        const int h = HalfWidth(size);
        if (type == 8 && h == 1) {
            Median3<Pixel> kernel(channel);
            FilterInStrips<Pixel>(TargetOf(image, rowsOf), h, kernel);
        } else if (type == 8) {
            Median<Pixel> kernel(channel);
            FilterInStrips<Pixel>(TargetOf(image, rowsOf), h, kernel);
        } else {
            RankOrder<Pixel> kernel(type, channel);
            FilterInStrips<Pixel>(TargetOf(image, rowsOf), h, kernel);
        }
    }

    // Other types have no defined result and leave the image as it is.
    static void BiLevelRankOrderFilter(Image& image, BYTE type, int size) {
        if (!BiLevelRankType(type)) return;
        BiLevelFilter<BiLevelRank> kernel(BiLevelRank{type});
        FilterInStrips<BiLevelPixel>(TargetOf(image, nullptr), HalfWidth(size), kernel);
    }

    static void SaltPepperRemoval(Image& image, int size) {
        BiLevelFilter<Majority> kernel(Majority{});
        FilterInStrips<BiLevelPixel>(TargetOf(image, nullptr), HalfWidth(size), kernel);
    }
};

}  // namespace window_filters
