// Bounds on component runs, which may lie anywhere in the int plane: a crop
// or a rotation keeps the components with their old coordinates, and an
// archive stores them as they are.
//
// A run enters a component only when it holds pixels and is no longer than
// a row of the widest image, so that no file can ask for more work or memory
// per run than an image could give. Whatever reads a grid or the pixels at
// run coordinates first cuts the run to the grid; whatever forms a neighbour
// of a run forms it wide, since the neighbour of a pixel at either end of the
// int range lies beyond it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "image_limits.h"

namespace run_bounds {

// The pixels xl .. xr hold at least one pixel and at most kMaxSide.
constexpr bool Admissible(int xl, int xr) {
    return xl <= xr && static_cast<int64_t>(xr) - xl < image_limits::kMaxSide;
}

// True when v names a column or row (a neighbour may not).
constexpr bool InIntRange(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// The columns left .. right of the run {y, xl, xr} that lie inside a grid of
// width x height cells; false when the run has none there.
inline bool Clip(int y, int xl, int xr, int width, int height, int& left, int& right) {
    if (y < 0 || y >= height) return false;
    left = std::max(xl, 0);
    right = std::min(xr, width - 1);
    return left <= right;
}

// Pixels of the run {y, xl, xr} inside the grid.
inline int64_t CountInside(int y, int xl, int xr, int width, int height) {
    int left = 0, right = -1;
    return Clip(y, xl, xr, width, height, left, right) ? static_cast<int64_t>(right) - left + 1 : 0;
}

// The part begin .. end - 1 of the span first .. first + count - 1 that lies
// in 0 .. size - 1; false when none does. Formed wide, so that a span at
// either end of the int range does not overflow.
inline bool ClipSpan(int64_t first, int64_t count, int size, int& begin, int& end) {
    begin = static_cast<int>(std::clamp<int64_t>(first, 0, size));
    end = static_cast<int>(std::clamp<int64_t>(first + count, 0, size));
    return begin < end;
}

}  // namespace run_bounds
