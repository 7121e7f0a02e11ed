// Bounds on the geometry of every image, label map and component run.
//
// One set for the whole library, so that what Create accepts, what the TIFF
// and archive readers accept and what the component upkeep accepts agree: a
// file can never describe more than an image could hold. The side bound is
// the one the common imaging libraries use (2^20); the byte bound keeps every
// buffer offset within an int, which the row arithmetic relies on.
#pragma once

#include <climits>
#include <cstdint>

namespace image_limits {

// Widest and tallest side of an image or label map, and the longest run.
constexpr int kMaxSide = 1 << 20;

// Most bytes of one pixel buffer (rows with their padding) or label map.
constexpr int64_t kMaxBytes = INT_MAX;

// True when an image of width x height with rows of bytesPerLine bytes fits
// both bounds (sizes of 0 fit; negative ones do not).
constexpr bool Fits(int64_t width, int64_t height, int64_t bytesPerLine) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide && bytesPerLine >= 0 &&
           bytesPerLine * height <= kMaxBytes && width * height <= kMaxBytes;
}

}  // namespace image_limits
