// The luminance of whole rows of true-colour pixels, for the grey-scale and
// bi-level conversions: a row of bytes trunc(L), or of 1 where L > 128 and
// 0 elsewhere.
//
// L is pixel_buffer::Luminance: blue x 0.11f rounded to single precision,
// green x 0.59f added and the sum rounded, red x 0.3f added and rounded. Each
// of these sums is exact in double before it is rounded: the products of a
// byte and a single-precision constant have at most 32 significant bits,
// and every partial sum is a multiple of 2^-27 (the ulp of 0.11, the
// smallest non-zero first term) below 2^9, so it needs at most 36 bits.
// Rounding an exact sum once is what a fused multiply-add does, so the
// single-precision steps b x 0.11f, fma(g, 0.59f, s), fma(r, 0.3f, s) give
// the same floats, eight pixels at a time where the processor has AVX2 and
// FMA (chosen when the program runs). Elsewhere each pixel takes
// pixel_buffer::Luminance itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hicolorimage.h"
#include "internal/pixel_buffer.h"
#include "internal/row_prefetch.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMINANCE_ROWS_AVX2 1
#endif

namespace luminance_rows {

enum class Output { kGrey, kBiLevel };

// One output byte from L: truncated toward zero, or white above 128.
template <Output kOutput>
inline BYTE FromLuminance(float luminance) {
    if constexpr (kOutput == Output::kGrey)
        return static_cast<BYTE>(static_cast<int>(luminance));
    else
        return luminance > 128.0f ? 1 : 0;
}

// Pixels are blue, green, red and a fourth byte.
template <Output kOutput>
void RowDirect(const BYTE* pixels, BYTE* out, int n) {
    for (int i = 0; i < n; ++i, pixels += 4) out[i] = FromLuminance<kOutput>(pixel_buffer::Luminance(pixels[2], pixels[1], pixels[0]));
}

#ifdef LUMINANCE_ROWS_AVX2
template <Output kOutput>
__attribute__((target("avx2,fma"))) void RowFused(const BYTE* pixels, BYTE* out, int n) {
    const __m256 blueWeight = _mm256_set1_ps(0.11f), greenWeight = _mm256_set1_ps(0.59f);
    const __m256 redWeight = _mm256_set1_ps(0.3f), half = _mm256_set1_ps(128.0f);
    const __m256i low = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * static_cast<ptrdiff_t>(i)));
        const __m256 blue = _mm256_cvtepi32_ps(_mm256_and_si256(p, low));
        const __m256 green = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), low));
        const __m256 red = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), low));
        __m256 sum = _mm256_mul_ps(blue, blueWeight);
        sum = _mm256_fmadd_ps(green, greenWeight, sum);
        sum = _mm256_fmadd_ps(red, redWeight, sum);
        __m256i value;
        if constexpr (kOutput == Output::kGrey)
            value = _mm256_cvttps_epi32(sum);
        else
            value = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(sum, half, _CMP_GT_OQ)), one);
        // Eight values of 0..255 into eight bytes.
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        const __m128i bytes = _mm_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    RowDirect<kOutput>(pixels + 4 * static_cast<ptrdiff_t>(i), out + i, n - i);
}

inline bool HasFusedRows() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

// out[x] from the luminance of pixel x of a row of n true-colour pixels.
template <Output kOutput>
void Row(const BYTE* pixels, BYTE* out, int n) {
#ifdef LUMINANCE_ROWS_AVX2
    if (HasFusedRows()) {
        RowFused<kOutput>(pixels, out, n);
        return;
    }
#endif
    RowDirect<kOutput>(pixels, out, n);
}

// Fills the rows of an image of source's size (row tables lines, row 0 the
// top row) from the luminance of source, row by row, calling keepAlive after
// each row. False, with nothing written, when source is not a CHiColorImage
// (the caller then reads its accessors); a CHiColorImage without pixel
// arrays writes nothing.
template <Output kOutput, class KeepAlive>
bool FromTrueColour(CImage* source, BYTE* const* lines, int width, int height, KeepAlive keepAlive) {
    auto* colour = dynamic_cast<CHiColorImage*>(source);
    if (!colour) return false;
    BYTE* const* from = pixel_buffer::PixelStore<CHiColorImage>::Lines(*colour);
    if (!from || !lines) return true;
    // A row of pixels is longer than the processor fetches ahead at once:
    // the next row is asked for piece by piece, each piece while the same
    // piece of this row is converted.
    constexpr int kPiece = 256;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = from[y];
        const BYTE* next = y + 1 < height ? from[y + 1] : row;
        for (int x = 0; x < width; x += kPiece) {
            const int n = std::min(kPiece, width - x);
            const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
            row_prefetch::RowBelow(row + at, next + at, 4 * static_cast<size_t>(n));
            Row<kOutput>(row + at, lines[y] + x, n);
        }
        keepAlive();
    }
    return true;
}

}  // namespace luminance_rows
