// Zeroed byte arrays that take memory only where they are written: the
// label maps of a page are mostly all zero ("Standard" with nothing marked),
// and a page-sized map costs as much as the page.
//
//   New           a zeroed array from array new, freed with delete[]
//   Fill          every byte set to a value, zero pages left untouched
//   CopyOntoZero  a copy into a zeroed array, zero pages not written
//   ReadOntoZero  the same for bytes read from a stream in blocks
//
// On Linux the whole pages inside a large new array are handed back to the
// system (madvise MADV_DONTNEED) instead of being cleared: private
// anonymous memory then reads as zero and is given pages again only where
// it is written. Reading such a page maps the system's shared zero page, so
// the writers below first look whether a page would change. Elsewhere the
// array is simply cleared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "afx.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zeroed_bytes {

// Arrays below this are cleared as usual.
constexpr size_t kLarge = size_t{1} << 20;

inline size_t PageSize() {
#if defined(__linux__)
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
#else
    return 4096;
#endif
}

inline bool AllZero(const BYTE* bytes, size_t n) {
    uint64_t any = 0;
    size_t i = 0;
    for (uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < n; ++i) any |= bytes[i];
    return any == 0;
}

// apply(begin, end) for the pieces of [0, n) of array bytes that end at its
// page boundaries.
template <class Apply>
void ByPage(BYTE* bytes, size_t n, Apply apply) {
    const size_t page = PageSize();
    size_t begin = 0;
    while (begin < n) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes + begin);
        const size_t end = std::min(n, begin + (page - at % page));
        apply(begin, end);
        begin = end;
    }
}

inline BYTE* New(size_t count) {
    BYTE* bytes = new BYTE[count];
#if defined(__linux__)
    if (count >= kLarge) {
        const size_t page = PageSize();
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
        const size_t head = (page - at % page) % page;
        const size_t body = (count - head) / page * page;
        if (madvise(bytes + head, body, MADV_DONTNEED) == 0) {
            std::memset(bytes, 0, head);
            std::memset(bytes + head + body, 0, count - head - body);
            return bytes;
        }
    }
#endif
    std::memset(bytes, 0, count);
    return bytes;
}

inline void Fill(BYTE* bytes, BYTE value, size_t n) {
    if (value != 0 || n < kLarge) {
        std::memset(bytes, value, n);
        return;
    }
    ByPage(bytes, n, [&](size_t begin, size_t end) {
        if (!AllZero(bytes + begin, end - begin)) std::memset(bytes + begin, 0, end - begin);
    });
}

// The pages of from that hold a non-zero byte into the zero bytes of into.
inline void CopyPages(BYTE* into, const BYTE* from, size_t n) {
    ByPage(into, n, [&](size_t begin, size_t end) {
        if (!AllZero(from + begin, end - begin)) std::memcpy(into + begin, from + begin, end - begin);
    });
}

// into holds n zero bytes.
inline void CopyOntoZero(BYTE* into, const BYTE* from, size_t n) {
    if (n < kLarge) std::memcpy(into, from, n);
    else CopyPages(into, from, n);
}

// into holds n zero bytes; read(block, count) fills a block from the stream.
template <class Read>
void ReadOntoZero(BYTE* into, size_t n, Read read) {
    if (n < kLarge) {
        read(into, n);
        return;
    }
    std::vector<BYTE> block(std::min(n, size_t{1} << 16));
    for (size_t done = 0; done < n;) {
        const size_t part = std::min(n - done, block.size());
        read(block.data(), part);
        CopyPages(into + done, block.data(), part);
        done += part;
    }
}

}  // namespace zeroed_bytes
