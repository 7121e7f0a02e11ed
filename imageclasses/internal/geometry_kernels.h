// Geometry of the pixel classes and the label maps: rotation of the whole
// image into an enlarged canvas, rotation of an area in place, shear
// (Tilt), cropping and resampling to a new size.
//
// Every transform is written once here, over rows reached through a row
// table (entry 0 the top row) and a compile-time pixel size P (1 byte for
// bi-level, grey, palette and labels, 4 for true colour), so bottom-up
// pixel buffers and top-down label arrays are handled alike. All pixel
// work is nearest-neighbour: a new pixel is a copy of one old pixel or the
// fill. Resampling builds each new pixel from a box of old ones, by vote
// or by mean.
//
// The operations themselves (RotateInto, RotateArea, TiltObject,
// CropObject, ResampleImage) run over a Target: PixelTarget for a pixel
// class, MapTarget (imagemap_geometry.cpp) for a label map. A Target says
// how big the object is, where its rows are, how new arrays are made and
// installed and how the backup goes.
//
// Angles follow the library's single-precision pi: angles are reduced with
// the float 3.1415927 and twice that value, and the quadrant bounds are
// the doubles of pi/2, pi and 3pi/2 formed from it. Products and sums are
// double; trunc is the conversion to int toward zero (not floor: a
// coordinate of -0.3 is column 0).
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "image.h"
#include "imagemap.h"
#include "internal/huge_pages.h"
#include "internal/image_limits.h"

namespace geometry {

constexpr double kPi = static_cast<double>(3.1415927f);
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kThreeHalfPi = 1.5 * kPi;
static_assert(kPi == 3.1415927410125732 && kTwoPi == 6.2831854820251465);
static_assert(kHalfPi == 1.5707963705062866 && kThreeHalfPi == 4.71238911151886);

// Largest side of an image the operations work on, the library's bound for
// every image (so every coordinate sum of the mappings stays far inside an
// int).
constexpr int kMaxSide = image_limits::kMaxSide;
// Largest new canvas: its pixel count is a 32-bit value in archives. A
// shear close to pi/2 asks for far more; such canvases are refused rather
// than allocated.
constexpr long long kMaxPixels = image_limits::kMaxBytes;

constexpr double kIntRange = 2147483648.0;  // 2^31

// A reduced rotation angle in [0, 2pi) with its cosine and sine.
struct Rotation {
    double a;
    double c;
    double s;
};

// Reduces angle by whole turns. False when the reduction does not land in
// [0, 2pi): NaN and infinite angles, angles of more than 2^31 turns (whose
// turn count does not fit the int it is truncated to) and negative angles
// so close to 0 that adding a turn rounds to a full turn. Such a result
// would make the map, which reduces the angle again, take another canvas
// than the image. The turn count is doubled in double, which equals the
// int product wherever that is defined.
inline bool Reduce(double angle, Rotation& rotation) {
    const double turns = angle / kTwoPi;
    if (!(std::fabs(turns) < kIntRange)) return false;
    const int k = static_cast<int>(turns);
    double a = angle - (2.0 * k) * kPi;
    if (a < 0) a = a + kTwoPi;
    if (!(a >= 0.0 && a < kTwoPi)) return false;
    rotation = {a, std::cos(a), std::sin(a)};
    return true;
}

// trunc of a non-negative size; false beyond kMaxSide.
inline bool SideOf(double value, int& side) {
    if (!(value >= 0.0 && value <= kMaxSide)) return false;
    side = static_cast<int>(value);
    return true;
}

inline bool SidesFit(long long width, long long height) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
}

inline bool CanvasFits(long long width, long long height) {
    return SidesFit(width, height) && width * height <= kMaxPixels;
}

// The canvas that holds a w x h block rotated.
inline bool CanvasSize(const Rotation& r, int w, int h, int& width, int& height) {
    return SideOf(std::fabs(r.c) * w + std::fabs(r.s) * h, width) &&
           SideOf(std::fabs(r.s) * w + std::fabs(r.c) * h, height);
}

// Where the rotated block's origin lies in the canvas, by quadrant; u and v
// are the block's last column and row (whole image) or its width and
// height (area).
inline void Offsets(const Rotation& r, int u, int v, int& ox, int& oy) {
    const double du = u, dv = v;
    if (r.a < kHalfPi) {
        ox = static_cast<int>(dv * r.s);
        oy = 0;
    } else if (r.a < kPi) {
        ox = static_cast<int>(-du * r.c + dv * r.s);
        oy = static_cast<int>(-dv * r.c);
    } else if (r.a < kThreeHalfPi) {
        ox = static_cast<int>(-du * r.c);
        oy = static_cast<int>(-du * r.s - dv * r.c);
    } else {
        ox = 0;
        oy = static_cast<int>(-du * r.s);
    }
}

// A half-open rectangle of destination cells.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};

// The value written into new cells: count bytes of each P-byte cell (the
// true-colour rotation fill leaves the fourth byte alone).
struct PixelFill {
    BYTE bytes[4];
    int count;
    static PixelFill Byte(BYTE value) { return {{value, value, value, value}, 1}; }
    template <int P>
    static PixelFill Cell(const BYTE* bytes) {
        PixelFill fill{{}, P};
        std::memcpy(fill.bytes, bytes, P);
        return fill;
    }
};

// Whether every pixel of the w x h source holds the same P bytes, which go
// to value.
template <int P>
bool Uniform(BYTE* const* source, int w, int h, BYTE* value) {
    if (w <= 0 || h <= 0) return false;
    std::memcpy(value, source[0], P);
    for (int y = 0; y < h; ++y) {
        const BYTE* row = source[y];
        bool same = true;
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < P; ++b) same &= row[static_cast<ptrdiff_t>(x) * P + b] == value[b];
        if (!same) return false;
    }
    return true;
}

template <int P>
inline void CopyPixel(BYTE* to, const BYTE* from) {
    if constexpr (P == 1)
        *to = *from;
    else
        std::memcpy(to, from, P);
}

template <int P>
inline void FillPixels(BYTE* row, int count, const PixelFill& fill) {
    if constexpr (P == 1) {
        std::memset(row, fill.bytes[0], static_cast<size_t>(count));
    } else {
        for (int x = 0; x < count; ++x) std::memcpy(row + static_cast<ptrdiff_t>(x) * P, fill.bytes, fill.count);
    }
}

// count new cells, every byte written: the fill's bytes, and 0 in the bytes
// it leaves alone (the fourth byte of a new true-colour cell starts as 0).
template <int P>
inline void FillCells(BYTE* row, int count, const PixelFill& fill) {
    if constexpr (P == 1) {
        std::memset(row, fill.bytes[0], static_cast<size_t>(count));
    } else {
        BYTE cell[P] = {};
        std::memcpy(cell, fill.bytes, static_cast<size_t>(fill.count));
        for (int x = 0; x < count; ++x) std::memcpy(row + static_cast<ptrdiff_t>(x) * P, cell, P);
    }
}

// A whole new buffer, row padding included.
template <int P>
inline void FillBuffer(BYTE* buffer, size_t bytes, const PixelFill& fill) {
    if constexpr (P == 1) {
        std::memset(buffer, fill.bytes[0], bytes);
    } else {
        for (size_t i = 0; i + P <= bytes; i += P) std::memcpy(buffer + i, fill.bytes, fill.count);
    }
}

// The first index in [first, end) at which a monotone predicate turns (its
// value there differs from its value at first), or end.
template <class Predicate>
int Turning(int first, int end, Predicate predicate) {
    const bool start = predicate(first);
    int lo = first + 1, hi = end;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (predicate(mid) == start)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The cells X in [first, end) of which p(X) holds, for a predicate that
// changes its value at most once over the range: an interval.
template <class Predicate>
void Narrow(int first, int end, Predicate p, int& from, int& to) {
    if (first >= end) return;
    const int turn = Turning(first, end, p);
    if (p(first)) {
        to = std::min(to, turn);
    } else {
        from = std::max(from, turn);
    }
}

// Inverse nearest-neighbour mapping: canvas cell (X, Y) of a W x H canvas
// takes source pixel (sx, sy) with
//   sx = trunc((X - ox) c + (Y - oy) s),  sy = trunc((Y - oy) c - (X - ox) s)
// when that lies in the w x h source; it is written to destination cell
// (dx + X, dy + Y) when that lies in box. Other cells keep what they hold.
// The four products are formed per column and per row once: the same
// values the formula gives, so the sums round the same.
//
// Along a row, sx and sy are monotone in X (each is a rounded sum of a
// monotone product and a constant, truncated), so the cells whose source
// lies inside form one interval; it is found by bisection, and only its
// cells are computed, without bounds tests.
//
// With outside given, the box's cells whose source lies outside take that
// fill (as new cells, FillCells), so that a new canvas is written once.
template <int P>
void InverseMap(const Rotation& r, int ox, int oy, BYTE* const* source, int w, int h, BYTE* const* target, int W,
                int H, int dx, int dy, const Box& box, const PixelFill* outside = nullptr) {
    // A source of one value (a blank map, a blank page) gives that value to
    // every cell it covers.
    BYTE same[P];
    const bool uniform = Uniform<P>(source, w, h, same);
    const int firstX = std::max(0, box.left - dx), endX = std::min(W, box.right - dx);
    const int firstY = std::max(0, box.top - dy), endY = std::min(H, box.bottom - dy);
    if (firstX >= endX || firstY >= endY) return;
    if (w <= 0 || h <= 0) {
        if (outside)
            for (int Y = firstY; Y < endY; ++Y)
                FillCells<P>(target[Y + dy] + static_cast<ptrdiff_t>(dx + firstX) * P, endX - firstX, *outside);
        return;
    }
    // Only the columns written get a table entry.
    std::vector<double> columnC(static_cast<size_t>(endX - firstX)), columnS(static_cast<size_t>(endX - firstX));
    for (int X = firstX; X < endX; ++X) {
        columnC[X - firstX] = static_cast<double>(X - ox) * r.c;
        columnS[X - firstX] = static_cast<double>(X - ox) * r.s;
    }
    std::vector<int> sxs(static_cast<size_t>(endX - firstX)), sys(static_cast<size_t>(endX - firstX));
    for (int Y = firstY; Y < endY; ++Y) {
        const double rowS = static_cast<double>(Y - oy) * r.s;
        const double rowC = static_cast<double>(Y - oy) * r.c;
        const auto sxOf = [&](int X) { return static_cast<int>(columnC[X - firstX] + rowS); };
        const auto syOf = [&](int X) { return static_cast<int>(rowC - columnS[X - firstX]); };
        int from = firstX, to = endX;
        Narrow(firstX, endX, [&](int X) { return sxOf(X) >= 0; }, from, to);
        Narrow(firstX, endX, [&](int X) { return sxOf(X) < w; }, from, to);
        Narrow(firstX, endX, [&](int X) { return syOf(X) >= 0; }, from, to);
        Narrow(firstX, endX, [&](int X) { return syOf(X) < h; }, from, to);
        BYTE* row = target[Y + dy];
        const auto cell = [&](int X) { return row + static_cast<ptrdiff_t>(dx + X) * P; };
        if (from >= to) {
            if (outside) FillCells<P>(cell(firstX), endX - firstX, *outside);
            continue;
        }
        if (outside) {
            FillCells<P>(cell(firstX), from - firstX, *outside);
            FillCells<P>(cell(to), endX - to, *outside);
        }
        const int n = to - from;
        if (uniform) {
            const PixelFill value = PixelFill::Cell<P>(same);
            FillCells<P>(cell(from), n, value);
            continue;
        }
        int* __restrict xs = sxs.data();
        int* __restrict ys = sys.data();
        const double* __restrict cc = columnC.data() + (from - firstX);
        const double* __restrict cs = columnS.data() + (from - firstX);
        for (int k = 0; k < n; ++k) {
            xs[k] = static_cast<int>(cc[k] + rowS);
            ys[k] = static_cast<int>(rowC - cs[k]);
        }
        BYTE* out = cell(from);
        for (int k = 0; k < n; ++k)
            CopyPixel<P>(out + static_cast<ptrdiff_t>(k) * P, source[ys[k]] + static_cast<ptrdiff_t>(xs[k]) * P);
    }
}

// width x height pixels from (x, y) of source into rows 0.. of target.
template <int P>
void CopyBlock(BYTE* const* source, int x, int y, int width, int height, BYTE* const* target) {
    if (width <= 0) return;
    for (int r = 0; r < height; ++r)
        std::memcpy(target[r], source[y + r] + static_cast<ptrdiff_t>(x) * P, static_cast<size_t>(width) * P);
}

// The shear by t = tan(angle): the canvas, the placement of the sheared
// rows and which passes run.
struct ShearPlan {
    double t;
    int width;
    int height;
    int dx0;
    int dy0;
    bool rows;
    bool columns;
};

// False when the angle is not finite or the canvas would not fit. The
// offsets go by the sign of t, which is the sign of the angle for
// |angle| < pi/2; beyond, where tan changes sign, the sign of t keeps
// every row inside the canvas.
inline bool PlanShear(double angle, BYTE mode, int w, int h, ShearPlan& plan) {
    if (!std::isfinite(angle)) return false;
    plan = {std::tan(angle), w, h, 0, 0, (mode & 0x01) != 0, (mode & 0x02) != 0};
    const double t = plan.t;
    if (plan.rows) {
        const double shift = t * h;
        if (!(std::fabs(shift) < kIntRange)) return false;
        const int d = static_cast<int>(shift);
        if (!CanvasFits(static_cast<long long>(w) + std::abs(d), h)) return false;
        plan.width = w + std::abs(d);
        plan.dx0 = t > 0 ? d : 0;
    }
    if (plan.columns) {
        const double shift = t * w;
        if (!(std::fabs(shift) < kIntRange)) return false;
        const int d = static_cast<int>(shift);
        if (!CanvasFits(plan.width, static_cast<long long>(h) + std::abs(d))) return false;
        plan.height = h + std::abs(d);
        plan.dy0 = t < 0 ? static_cast<int>(t * -static_cast<double>(w)) : 0;
    }
    return true;
}

// Both shear passes at once into a canvas that already holds the fill.
// The horizontal pass puts source row r at canvas row dy0 + r from column
// dx0 - trunc(t r); the vertical pass then moves canvas column x down by
// d = trunc(t (x - dx0)) (up for d < 0), filling what it uncovers. So the
// final cell (x, R) is the horizontal result at (x, R - d), which is a
// source pixel or fill; it is read straight from the source, row by row.
// A shift beyond the canvas fills the whole column, so d is clamped to
// +-H, which keeps the int safe for steep angles.
template <int P>
void Shear(const ShearPlan& plan, BYTE* const* source, int w, int h, BYTE* const* target) {
    const int W = plan.width, H = plan.height;
    std::vector<int> down(static_cast<size_t>(W), 0);
    if (plan.columns) {
        for (int x = 0; x < W; ++x) {
            const double d = plan.t * static_cast<double>(x - plan.dx0);
            down[x] = d >= H ? H : d <= -H ? -H : static_cast<int>(d);
        }
    }
    std::vector<int> shift(static_cast<size_t>(h), 0);
    if (plan.rows)
        for (int r = 0; r < h; ++r) shift[r] = plan.dx0 - static_cast<int>(plan.t * r);
    for (int R = 0; R < H; ++R) {
        BYTE* out = target[R];
        for (int x = 0; x < W; ++x) {
            const int r = R - down[x] - plan.dy0;
            if (r < 0 || r >= h) continue;
            const int sx = x - shift[r];
            if (sx >= 0 && sx < w)
                CopyPixel<P>(out + static_cast<ptrdiff_t>(x) * P, source[r] + static_cast<ptrdiff_t>(sx) * P);
        }
    }
}

// The source box of each target column (or row) of a resampling: with
// f = source / target, target i reads source [trunc(i f), trunc((i+1) f)),
// or the single source trunc(i f) when both bounds are equal. Boxes are
// kept inside the source, which the truncated products already are for
// any size an image can have.
struct Span {
    int first;
    int end;
};

inline std::vector<Span> Spans(int source, int target) {
    std::vector<Span> spans(static_cast<size_t>(std::max(target, 0)));
    if (target <= 0 || source <= 0) return spans;
    const double f = static_cast<double>(source) / static_cast<double>(target);
    for (int i = 0; i < target; ++i) {
        const int first = std::min(static_cast<int>(i * f), source - 1);
        const int end = std::min(static_cast<int>((i + 1) * f), source);
        spans[i] = {first, std::max(end, first + 1)};
    }
    return spans;
}

// Each target pixel takes the value that is most frequent in its box, the
// higher value on a tie, after classOf has sorted the source bytes into
// values (the bi-level vote: 1 for white against everything else, so a tie
// gives white).
template <class ClassOf>
void MajorityResample(BYTE* const* source, int w, int h, BYTE* const* target, int W, int H, ClassOf classOf) {
    const std::vector<Span> columns = Spans(w, W), rows = Spans(h, H);
    int counts[256] = {};
    for (int y = 0; y < H; ++y) {
        const Span ry = rows[y];
        for (int x = 0; x < W; ++x) {
            const Span rx = columns[x];
            int best = -1, bestCount = 0;
            for (int sy = ry.first; sy < ry.end; ++sy) {
                for (int sx = rx.first; sx < rx.end; ++sx) {
                    const int value = classOf(source[sy][sx]);
                    const int count = ++counts[value];
                    if (count > bestCount || (count == bestCount && value > best)) {
                        best = value;
                        bestCount = count;
                    }
                }
            }
            for (int sy = ry.first; sy < ry.end; ++sy)
                for (int sx = rx.first; sx < rx.end; ++sx) counts[classOf(source[sy][sx])] = 0;
            target[y][x] = static_cast<BYTE>(best);
        }
    }
}

// The width k of spans that all have it and follow one another from 0
// (span i is k i .. k i + k - 1), as integer shrink factors give; else 0.
inline int RegularWidth(const std::vector<Span>& spans) {
    if (spans.empty()) return 0;
    const int k = spans[0].end - spans[0].first;
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].first != static_cast<int>(i) * k || spans[i].end != spans[i].first + k) return 0;
    return k;
}

// The pixels of a target row from the column sums of its boxes' rows:
// per channel the sum of column[(i kx + d) P + c] for d < kx, over n, in
// single precision and truncated; the other bytes of a P-byte pixel are 0.
// KX, when not 0, is kx known to the compiler.
template <int P, int Channels, int KX>
void GroupQuotients(const uint16_t* __restrict column, int count, int kx, float n, BYTE* __restrict out) {
    const int k = KX > 0 ? KX : kx;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < Channels; ++c) {
            int sum = 0;
            for (int d = 0; d < k; ++d) sum += column[(i * k + d) * P + c];
            out[i * P + c] = static_cast<BYTE>(static_cast<int>(static_cast<float>(sum) / n));
        }
        for (int c = Channels; c < P; ++c) out[i * P + c] = 0;
    }
}

template <int P, int Channels>
void GroupQuotients(const uint16_t* column, int count, int kx, float n, BYTE* out) {
    switch (kx) {
    case 1: GroupQuotients<P, Channels, 1>(column, count, kx, n, out); return;
    case 2: GroupQuotients<P, Channels, 2>(column, count, kx, n, out); return;
    case 3: GroupQuotients<P, Channels, 3>(column, count, kx, n, out); return;
    case 4: GroupQuotients<P, Channels, 4>(column, count, kx, n, out); return;
    default: GroupQuotients<P, Channels, 0>(column, count, kx, n, out); return;
    }
}

// Each target pixel takes, per channel, the int sum over its box divided
// by the number of pixels, truncated; the other bytes of a P-byte pixel
// are 0.
//
// Where every box is kx x ky with kx ky <= 257 (integer shrink factors),
// the sums, at most 255 x 257, fit 16 bits: the box's rows are summed once
// per target row for all columns and then across, as each target pixel is
// written; and their quotient by n
// is taken in single precision, which truncates to the same integer (an
// integer quotient is exact, any other lies at least 1 / n from the next
// integer, more than half a float step there).
template <int P, int Channels>
void MeanResample(BYTE* const* source, int w, int h, BYTE* const* target, int W, int H) {
    const std::vector<Span> columns = Spans(w, W), rows = Spans(h, H);
    const int kx = RegularWidth(columns), ky = RegularWidth(rows);
    if (kx > 0 && ky > 0 && kx * ky <= 257) {
        const size_t bytes = static_cast<size_t>(W) * kx * P;
        std::vector<uint16_t> column(bytes);
        const float n = static_cast<float>(kx * ky);
        for (int y = 0; y < H; ++y) {
            // The rows of the next box are asked for while this one is summed.
            if (y + 1 < H)
                for (int sy = rows[y + 1].first; sy < rows[y + 1].end; ++sy)
                    for (size_t j = 0; j < bytes; j += 64) __builtin_prefetch(source[sy] + j);
            // Integer sums: the order of the additions does not matter.
            uint16_t* __restrict c = column.data();
            const BYTE* __restrict first = source[rows[y].first];
            for (size_t j = 0; j < bytes; ++j) c[j] = first[j];
            for (int sy = rows[y].first + 1; sy < rows[y].end; ++sy) {
                const BYTE* __restrict row = source[sy];
                for (size_t j = 0; j < bytes; ++j) c[j] = static_cast<uint16_t>(c[j] + row[j]);
            }
            GroupQuotients<P, Channels>(c, W, kx, n, target[y]);
        }
        return;
    }
    for (int y = 0; y < H; ++y) {
        const Span ry = rows[y];
        for (int x = 0; x < W; ++x) {
            const Span rx = columns[x];
            int sums[Channels] = {};
            for (int sy = ry.first; sy < ry.end; ++sy) {
                const BYTE* pixel = source[sy] + static_cast<ptrdiff_t>(rx.first) * P;
                for (int sx = rx.first; sx < rx.end; ++sx, pixel += P)
                    for (int c = 0; c < Channels; ++c) sums[c] += pixel[c];
            }
            const int n = (ry.end - ry.first) * (rx.end - rx.first);
            BYTE* out = target[y] + static_cast<ptrdiff_t>(x) * P;
            for (int c = 0; c < Channels; ++c) out[c] = static_cast<BYTE>(sums[c] / n);
            for (int c = Channels; c < P; ++c) out[c] = 0;
        }
    }
}

// New arrays in the making: a zeroed buffer and its row table.
struct Canvas {
    std::unique_ptr<BYTE[]> pixels;
    std::unique_ptr<BYTE*[]> lines;
    int width = 0;
    int height = 0;
    size_t bytes = 0;
    size_t stride = 0;
};

// Allocates stride x height bytes and a row table; false when either
// cannot be had.
// Unless zero is false, every byte is 0; a caller that asks for no zeros
// writes every byte itself.
inline bool AllocateCanvas(Canvas& canvas, int width, int height, int stride, bool zero = true) {
    canvas.width = width;
    canvas.height = height;
    canvas.bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    canvas.stride = static_cast<size_t>(stride);
    canvas.pixels.reset(zero ? new (std::nothrow) BYTE[canvas.bytes]() : new (std::nothrow) BYTE[canvas.bytes]);
    if (canvas.pixels && !zero) huge_pages::Advise(canvas.pixels.get(), canvas.bytes);
    canvas.lines.reset(new (std::nothrow) BYTE*[static_cast<size_t>(height)]);
    return canvas.pixels && canvas.lines;
}

// How long a pixel class's rows are, and what m_nBytesPerLine records.
enum class Rows {
    Padded,  // GetBytesPerLine (W) bytes, recorded as such
    Exact,   // exactly P x W bytes, recorded as such
};
enum class LineLength {
    Rows,       // the row length itself
    EvenWidth,  // ((W x 8 + 15) / 16) x 2, while the rows are W bytes
};

// The storage of a pixel class: bytes per pixel, rows, the recorded line
// length, and whether a palette is borrowed together with the rows.
template <int Bytes, Rows RowKind, LineLength Length = LineLength::Rows, bool BorrowsPalette = false>
struct Format {
    static constexpr int kPixelBytes = Bytes;
    static constexpr Rows kRows = RowKind;
    static constexpr LineLength kLineLength = Length;
    static constexpr bool kBorrowsPalette = BorrowsPalette;
};

// A pixel class as a Target; a friend of the class. The class's fields
// m_pPixels and m_ppLines hold the rows, which SetupLineArray lays out
// bottom-up.
template <class Image, class Format>
struct PixelTarget {
    static constexpr int P = Format::kPixelBytes;

    static int Width(const Image& image) { return image.m_nWidth; }
    static int Height(const Image& image) { return image.m_nHeight; }
    static BYTE* const* Lines(const Image& image) { return image.m_ppLines; }

    // Pixels to read: an image that borrowed its arrays in an archive has a
    // size but none, and one too large for the int row arithmetic is left
    // alone.
    static bool Usable(const Image& image) {
        if (!SidesFit(image.m_nWidth, image.m_nHeight)) return false;
        return image.m_ppLines || image.m_nWidth == 0 || image.m_nHeight == 0;
    }

    static int RowBytes(Image& image, int width) {
        if constexpr (Format::kRows == Rows::Padded)
            return image.GetBytesPerLine(width);
        else
            return P * width;
    }

    // A new canvas within the bounds of images, whose rows hold the pixels
    // (an image without columns may carry the depth 0 of one never created,
    // which GetBytesPerLine counts with).
    static bool Fits(Image& image, int width, int height) {
        return CanvasFits(width, height) && image_limits::Fits(width, height, RowBytes(image, width)) &&
               RowBytes(image, width) >= P * width;
    }

    static bool Allocate(Image& image, int width, int height, Canvas& canvas, bool zero = true) {
        const int stride = RowBytes(image, width);
        if (!AllocateCanvas(canvas, width, height, stride, zero)) return false;
        image.SetupLineArray(canvas.lines.get(), canvas.pixels.get(), height, stride);
        return true;
    }

    static void DiscardBackup(Image& image) { image.DiscardBackup(); }

    // The new arrays replace the old ones, which are freed unless borrowed;
    // borrowed ones stay with their owner and the image owns its arrays
    // from now on (a borrowed palette is copied, so that it is the image's
    // own as well and is not freed twice).
    static void Install(Image& image, Canvas& canvas) {
        if (!image.m_bArraysByReference) {
            delete[] image.m_pPixels;
            delete[] image.m_ppLines;
        } else {
            if constexpr (Format::kBorrowsPalette) {
                if (image.m_pPalette) {
                    DWORD* palette = new DWORD[256];
                    std::memcpy(palette, image.m_pPalette, 256 * sizeof(DWORD));
                    image.m_pPalette = palette;
                }
            }
            image.m_bArraysByReference = 0;
        }
        image.m_pPixels = canvas.pixels.release();
        image.m_ppLines = canvas.lines.release();
        image.m_nWidth = canvas.width;
        image.m_nHeight = canvas.height;
        if constexpr (Format::kLineLength == LineLength::EvenWidth)
            image.m_nBytesPerLine = ((canvas.width * 8 + 15) / 16) * 2;
        else
            image.m_nBytesPerLine = RowBytes(image, canvas.width);
        image.m_nNumberOfPixels = static_cast<long>(canvas.width) * canvas.height;
    }

    template <class Visit>
    static void ForEachMap(Image& image, Visit visit) {
        for (int i = 0; i < image.m_nMapCount; ++i) visit(image.m_ppMaps[i]);
    }
};

template <class Target, class Object>
void AllocateOrThrow(Object& object, int width, int height, Canvas& canvas, bool zero = true) {
    if (!Target::Allocate(object, width, height, canvas, zero)) AfxThrowMemoryException();
}

// --- The operations, over a Target ---

// Whether the rectangle of width x height cells from (x, y) starts inside a
// w x h object and ends inside it (width or height 0 accepted). The ends
// are tested by differences, as x + width may not fit an int.
inline bool CropInside(int w, int h, int x, int y, int width, int height) {
    return x >= 0 && x < w && y >= 0 && y < h && width >= 0 && height >= 0 && width <= w - x && height <= h - y;
}

// Where the cut-back of a rotated canvas to the old size starts.
struct Cut {
    int x;
    int y;
};

// The rotation of object into a new canvas, not yet installed: the whole
// canvas large enough for the rotated object, or, with cut, only the part
// of it that a cut-back to the old size around the canvas's centre keeps
// (where it starts goes to *cut; its row padding is 0, as a cut-back's new
// rows have). False, with nothing changed, when the canvas does not fit or
// the cut-back would be refused.
template <class Target, class Object>
bool RotateInto(Object& object, const Rotation& r, const PixelFill& fill, Cut* cut, Canvas& canvas) {
    constexpr int P = Target::P;
    const int w = Target::Width(object), h = Target::Height(object);
    int W = 0, H = 0;
    if (!Target::Usable(object) || !CanvasSize(r, w, h, W, H) || !Target::Fits(object, W, H)) return false;
    Cut at{0, 0};
    int width = W, height = H;
    if (cut) {
        at = {(W - w) / 2, (H - h) / 2};
        if (!CropInside(W, H, at.x, at.y, w, h) || !Target::Fits(object, w, h)) return false;
        width = w;
        height = h;
        *cut = at;
    }
    Target::DiscardBackup(object);
    AllocateOrThrow<Target>(object, width, height, canvas, false);
    int ox = 0, oy = 0;
    Offsets(r, w - 1, h - 1, ox, oy);
    InverseMap<P>(r, ox, oy, Target::Lines(object), w, h, canvas.lines.get(), W, H, -at.x, -at.y,
                  Box{0, 0, width, height}, &fill);
    // A canvas's fill covers its row padding too.
    const size_t cells = static_cast<size_t>(width) * P;
    if (canvas.stride > cells)
        for (int y = 0; y < height; ++y) {
            if (cut)
                std::memset(canvas.lines[y] + cells, 0, canvas.stride - cells);
            else
                FillBuffer<P>(canvas.lines[y] + cells, canvas.stride - cells, fill);
        }
    return true;
}

// An area normalised (left <= right, top <= bottom) and clamped to a
// width x height object, so that neither the copy nor the writes leave it.
inline Box ClampArea(CRect area, int width, int height) {
    area.NormalizeRect();
    return {std::clamp<int>(area.left, 0, width), std::clamp<int>(area.top, 0, height),
            std::clamp<int>(area.right, 0, width), std::clamp<int>(area.bottom, 0, height)};
}

// Rotation of an area in place about its centre. fill, when given, first
// replaces the area's pixels; clip keeps the writes inside the area, else
// they may land anywhere in the object. False when nothing changed.
template <class Target, class Object>
bool RotateArea(Object& object, const CRect& area, const Rotation& r, const PixelFill* fill, int clip) {
    constexpr int P = Target::P;
    if (!Target::Usable(object)) return false;
    const int w = Target::Width(object), h = Target::Height(object);
    const Box inside = ClampArea(area, w, h);
    const int rw = inside.right - inside.left, rh = inside.bottom - inside.top;
    int RW = 0, RH = 0;
    if (!CanvasSize(r, rw, rh, RW, RH)) return false;
    BYTE* const* lines = Target::Lines(object);
    std::vector<BYTE> block(static_cast<size_t>(rw) * static_cast<size_t>(rh) * P);
    std::vector<BYTE*> blockLines(static_cast<size_t>(rh));
    for (int y = 0; y < rh; ++y) blockLines[y] = block.data() + static_cast<size_t>(y) * rw * P;
    CopyBlock<P>(lines, inside.left, inside.top, rw, rh, blockLines.data());
    if (fill)
        for (int y = inside.top; y < inside.bottom; ++y)
            FillPixels<P>(lines[y] + static_cast<ptrdiff_t>(inside.left) * P, rw, *fill);
    int ox = 0, oy = 0;
    Offsets(r, rw, rh, ox, oy);
    const int cx = (RW - rw) / 2, cy = (RH - rh) / 2;
    const Box box = clip ? inside : Box{0, 0, w, h};
    InverseMap<P>(r, ox, oy, blockLines.data(), rw, rh, lines, RW, RH, inside.left - cx, inside.top - cy, box);
    return true;
}

// Shear by tan(angle), rows with mode 0x01, columns with 0x02, into a
// canvas that grows to hold it. False when nothing changed.
template <class Target, class Object, class AfterPixels>
bool TiltObject(Object& object, double angle, BYTE mode, const PixelFill& fill, AfterPixels afterPixels) {
    const int w = Target::Width(object), h = Target::Height(object);
    ShearPlan plan{};
    if (!Target::Usable(object) || !PlanShear(angle, mode, w, h, plan) ||
        !Target::Fits(object, plan.width, plan.height))
        return false;
    Target::DiscardBackup(object);
    Canvas canvas;
    AllocateOrThrow<Target>(object, plan.width, plan.height, canvas);
    FillBuffer<Target::P>(canvas.pixels.get(), canvas.bytes, fill);
    Shear<Target::P>(plan, Target::Lines(object), w, h, canvas.lines.get());
    afterPixels();
    Target::Install(object, canvas);
    return true;
}

// Cut down to the rectangle of width x height pixels from (x, y), which
// must start inside the object and end inside it; a rectangle of width or
// height 0 is accepted. False, changing nothing, for any other rectangle.
template <class Target, class Object>
bool CropObject(Object& object, int x, int y, int width, int height) {
    const bool valid = CropInside(Target::Width(object), Target::Height(object), x, y, width, height);
    if (!valid || !Target::Usable(object) || !Target::Fits(object, width, height)) return false;
    Canvas canvas;
    AllocateOrThrow<Target>(object, width, height, canvas);
    CopyBlock<Target::P>(Target::Lines(object), x, y, width, height, canvas.lines.get());
    Target::DiscardBackup(object);
    Target::Install(object, canvas);
    return true;
}

// How ReSample reports a new buffer that cannot be had.
enum class OnNoMemory {
    ReturnZero,
    Throw,  // the framework's memory exception
};

// ReSample of a pixel class: the base part (components dropped, maps
// blanked at the new size, resolution), then new pixels from kernel
// (source lines, w, h, target lines, width, height). The new buffer is
// obtained before anything changes, so a refused size (0) or a buffer that
// cannot be had leaves the image as it was, maps included, and maps and
// pixels keep one size. Refused: a negative size, a canvas beyond
// kMaxSide or kMaxPixels, an image without pixel arrays, and pixels to
// make from an image without any.
template <class Target, class Image, class Kernel>
int ResampleImage(Image& image, int width, int height, int dpi, OnNoMemory onNoMemory, Kernel kernel) {
    const int w = Target::Width(image), h = Target::Height(image);
    if (!Target::Usable(image) || !Target::Fits(image, width, height)) return 0;
    if ((w == 0 || h == 0) && width > 0 && height > 0) return 0;
    Canvas canvas;
    if (!Target::Allocate(image, width, height, canvas, false)) {
        if (onNoMemory == OnNoMemory::Throw) AfxThrowMemoryException();
        return 0;
    }
    image.CImage::ReSample(width, height, dpi);
    // The kernel writes every byte of every pixel; the row padding is 0.
    kernel(Target::Lines(image), w, h, canvas.lines.get(), width, height);
    const size_t cells = static_cast<size_t>(width) * Target::P;
    if (canvas.stride > cells)
        for (int y = 0; y < height; ++y) std::memset(canvas.lines[y] + cells, 0, canvas.stride - cells);
    Target::Install(image, canvas);
    Target::DiscardBackup(image);
    image.SetDirty();
    return 1;
}

// --- The pixel classes' overrides: pixels first, then every map in list
// order, whose new cells take the map's own label for the operation ---

inline BYTE BackgroundOf(const CImageMap* map) { return map->GetPTByteLabel(L"Background"); }

// A map's Rotate (a, fill) and then its Crop to w x h cells from cut, as a
// keepSize rotation of its image gives them (imagemap_geometry.cpp).
void RotateMapAndCut(CImageMap& map, double a, BYTE fill, int w, int h, const Cut& cut);

// Rotate (angle, fill, keepSize). An angle of 0.0 does nothing at all; the
// maps get the reduced angle; with keepSize the canvas is cut back to the
// old size around its centre through the image's own Crop, which refuses
// when the canvas is smaller than the old image. Where that Crop is this
// class's own, only the part of the canvas that it keeps is made: the
// same pixels and maps without the whole canvas in between.
template <class Target, class Image>
void RotateImage(Image& image, double angle, const PixelFill& fill, int keepSize) {
    Rotation r{};
    if (angle == 0.0 || !Reduce(angle, r)) return;
    const int w0 = image.GetWidth(), h0 = image.GetHeight();
    Canvas canvas;
    Cut cut{};
    if (keepSize && typeid(image) == typeid(Image) && RotateInto<Target>(image, r, fill, &cut, canvas)) {
        Target::ForEachMap(image, [&](CImageMap* map) { RotateMapAndCut(*map, r.a, BackgroundOf(map), w0, h0, cut); });
        Target::Install(image, canvas);
        return;
    }
    if (!RotateInto<Target>(image, r, fill, nullptr, canvas)) return;
    Target::ForEachMap(image, [&r](CImageMap* map) { map->Rotate(r.a, BackgroundOf(map)); });
    Target::Install(image, canvas);
    if (keepSize) image.Crop((image.GetWidth() - w0) / 2, (image.GetHeight() - h0) / 2, w0, h0);
}

// Rotate (area, angle, fill, clip). A fill of 0xFFFFFFFF keeps the area's
// pixels under the rotated ones and gives the maps their "Foreground"
// label; the maps are rotated unclipped.
template <class Target, class Image>
void RotateImageArea(Image& image, const CRect& area, double angle, DWORD fill, const PixelFill& pixelFill,
                     int clip) {
    Rotation r{};
    if (angle == 0.0 || !Reduce(angle, r)) return;
    const bool keep = fill == 0xFFFFFFFF;
    if (!RotateArea<Target>(image, area, r, keep ? nullptr : &pixelFill, clip)) return;
    const wchar_t* label = keep ? L"Foreground" : L"Background";
    Target::ForEachMap(image, [&](CImageMap* map) { map->Rotate(area, r.a, map->GetPTByteLabel(label), 0); });
}

template <class Target, class Image>
void TiltImage(Image& image, double angle, BYTE mode, const PixelFill& fill) {
    if (angle == 0.0) return;
    TiltObject<Target>(image, angle, mode, fill, [&image, angle, mode] {
        Target::ForEachMap(image, [angle, mode](CImageMap* map) { map->Tilt(angle, mode, BackgroundOf(map)); });
    });
}

template <class Target, class Image>
void CropImage(Image& image, int x, int y, int width, int height) {
    if (!CropObject<Target>(image, x, y, width, height)) return;
    Target::ForEachMap(image, [=](CImageMap* map) { map->Crop(x, y, width, height); });
}

}  // namespace geometry
