// Prefetching for row loops over bottom-up buffers.
//
// Row loops visit rows from the top, and the rows of a bottom-up buffer
// then lie at falling addresses, a stream the processor's own prefetcher
// does not follow: a loop over the rows of a page waited on memory for
// most of its time. Asked for one row ahead, the next row is there when the
// loop comes to it. A prefetch changes no result.
#pragma once

#include <cstddef>
#include <functional>

#include "afx.h"

namespace row_prefetch {

// Asks the processor to bring bytes from .. from + count into its cache.
inline void Prefetch(const BYTE* from, size_t count) {
#if defined(__GNUC__) || defined(__clang__)
    constexpr size_t kCacheLine = 64;
    for (size_t i = 0; i < count; i += kCacheLine) __builtin_prefetch(from + i);
#else
    (void)from;
    (void)count;
#endif
}

// Prefetch of row next (bytes long) for a row loop that is at row current
// and goes there next, when it lies below current; rows at rising
// addresses the processor fetches on its own.
inline void RowBelow(const BYTE* current, const BYTE* next, size_t bytes) {
    if (std::less<const BYTE*>()(next, current)) Prefetch(next, bytes);
}

}  // namespace row_prefetch
