// Row kernels of the window filters (internal/window_filters.h): plain loops
// over the bytes of a run of pixels, every channel alike.
#include "internal/vector_kernels.h"
#include "internal/window_filters.h"

namespace window_filters::rows {

namespace {
inline BYTE Min(BYTE a, BYTE b) { return a < b ? a : b; }
inline BYTE Max(BYTE a, BYTE b) { return a < b ? b : a; }
// Works without a branch. For 9, 2, 5 the smaller of the first two is 2 and the larger 9; min(9,
// 5) is 5 and max(2, 5) gives 5.
inline BYTE Med(BYTE a, BYTE b, BYTE c) { return Max(Min(a, b), Min(Max(a, b), c)); }

// The pixel byte of a quotient t already truncated: above 255 is 255, and
// anything else keeps its low byte (negative ones too).
inline BYTE QuotientByte(int32_t t) { return t > 255 ? BYTE{255} : static_cast<BYTE>(t & 0xFF); }
}  // namespace

// Sorts the three rows at each byte position, so that low <= mid <= high there. With 7 above, 3
// here and 5 below, lo is 3 and hi 7, upper becomes 5, and the result is 3, 5, 7. Medians relies
// on this order.
VECTOR_KERNEL
void SortColumns(const BYTE* __restrict above, const BYTE* __restrict here, const BYTE* __restrict below,
                 size_t count, BYTE* __restrict low, BYTE* __restrict mid, BYTE* __restrict high) {
    for (size_t j = 0; j < count; ++j) {
        const BYTE a = above[j], b = here[j], c = below[j];
        const BYTE lo = Min(a, b), hi = Max(a, b);
        low[j] = Min(lo, c);
        const BYTE upper = Max(lo, c);
        mid[j] = Min(hi, upper);
        high[j] = Max(hi, upper);
    }
}

// Median of nine from three sorted columns that lie step bytes apart. Columns 1 2 3, 4 5 6 and 7 8
// 9 give lows 7, mids 5 and highs 3, whose median is 5. The inputs must hold count + 2 * step
// bytes.
VECTOR_KERNEL
void Medians(const BYTE* __restrict low, const BYTE* __restrict mid, const BYTE* __restrict high, size_t count,
             size_t step, BYTE* __restrict result) {
    for (size_t j = 0; j < count; ++j) {
        const BYTE lows = Max(Max(low[j], low[j + step]), low[j + 2 * step]);
        const BYTE mids = Med(mid[j], mid[j + step], mid[j + 2 * step]);
        const BYTE highs = Min(Min(high[j], high[j + step]), high[j + 2 * step]);
        result[j] = Med(lows, mids, highs);
    }
}

VECTOR_KERNEL
void KeepFourthBytes(BYTE* __restrict out, const BYTE* __restrict result, size_t pixels) {
    // On a little-endian host the top byte of the word is the fourth in memory: it stays as out
    // had it, and the other three come from result.
    constexpr uint32_t kFourth = 0xFFu << 24;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t o, r;
        // memcpy allows rows that are not aligned for a 32-bit load.
        std::memcpy(&o, out + 4 * i, 4);
        std::memcpy(&r, result + 4 * i, 4);
        o = (o & kFourth) | (r & ~kFourth);
        std::memcpy(out + 4 * i, &o, 4);
    }
}

// Adds to what sums already holds, so the caller clears it first. 257 rows of 255 make 65535, the
// most a sum can hold before it wraps.
VECTOR_KERNEL
void AddBytes(const BYTE* __restrict source, size_t count, uint16_t* __restrict sums) {
    for (size_t j = 0; j < count; ++j) sums[j] = static_cast<uint16_t>(sums[j] + source[j]);
}

// Reads sums from shift up to shift + count - 1; calling it with growing shifts builds a
// horizontal window total.
VECTOR_KERNEL
void AddShifted(const uint16_t* __restrict sums, size_t count, size_t shift, uint16_t* __restrict totals) {
    for (size_t j = 0; j < count; ++j) totals[j] = static_cast<uint16_t>(totals[j] + sums[j + shift]);
}

// A negative weight arrives as its two's complement: 10 times 0xFFFFFFFF wraps to a sum that the
// quotient kernels read back as -10.
VECTOR_KERNEL
void AddWeighted(const BYTE* __restrict source, size_t count, uint32_t weight, uint32_t* __restrict sums) {
    for (size_t j = 0; j < count; ++j) sums[j] += source[j] * weight;
}

// Overwrites sums, where AddWeighted adds to them, so it has to come first when both feed the same
// row.
VECTOR_KERNEL
void WeighTotals(const uint16_t* __restrict totals, size_t count, uint32_t weight, uint32_t* __restrict sums) {
    for (size_t j = 0; j < count; ++j) sums[j] = totals[j] * weight;
}

VECTOR_KERNEL
void SingleQuotients(const uint32_t* __restrict sums, size_t count, float divisor, BYTE* __restrict result) {
    for (size_t j = 0; j < count; ++j) {
        // The cast to int32_t restores the sign before dividing. A float holds whole numbers
        // exactly only up to 2^24, so larger sums may be rounded.
        const float q = static_cast<float>(static_cast<int32_t>(sums[j])) / divisor;
        result[j] = QuotientByte(static_cast<int32_t>(q));
    }
}

VECTOR_KERNEL
void DoubleQuotients(const uint32_t* __restrict sums, size_t count, double scale, BYTE* __restrict result) {
    for (size_t j = 0; j < count; ++j) {
        const double q = static_cast<double>(static_cast<int32_t>(sums[j])) / scale;
        // At most 2^31 in magnitude; 2^31 itself is above 255.
        result[j] = q >= 256.0 ? BYTE{255} : QuotientByte(static_cast<int32_t>(q));
    }
}

VECTOR_KERNEL
void CountWhite(const BYTE* __restrict row, size_t count, BYTE* __restrict counts) {
    for (size_t i = 0; i < count; ++i) counts[i] = static_cast<BYTE>(counts[i] + (row[i] != 0 ? 1 : 0));
}

// Sums taps neighbouring counts and compares the total with the threshold, both as bytes, so
// neither may exceed 255. Counts 3, 2, 0 with threshold 4 total 5 and give 1. It reads taps - 1
// counts beyond the last output, across chunk borders too.
VECTOR_KERNEL
void WhiteAbove(const BYTE* __restrict counts, size_t count, int taps, int threshold, BYTE* __restrict out) {
    constexpr size_t kChunk = 256;
    BYTE totals[kChunk];
    for (size_t start = 0; start < count; start += kChunk) {
        const size_t n = std::min(kChunk, count - start);
        const BYTE* c = counts + start;
        for (size_t i = 0; i < n; ++i) totals[i] = c[i];
        for (int d = 1; d < taps; ++d)
            for (size_t i = 0; i < n; ++i) totals[i] = static_cast<BYTE>(totals[i] + c[i + d]);
        const BYTE t = static_cast<BYTE>(threshold);
        for (size_t i = 0; i < n; ++i) out[start + i] = totals[i] > t ? 1 : 0;
    }
}

}  // namespace window_filters::rows
