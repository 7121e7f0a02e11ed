// Huge pages for large new buffers.
//
// Fresh memory reaches a process page by page as each page is first
// touched, and for a buffer of a page-sized image those faults can cost
// more than the work done in it. Where the system offers huge pages on
// request, a large buffer asks for them over the part of it that whole huge
// pages cover; elsewhere this does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace huge_pages {

inline void Advise(void* bytes, size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (count < 2 * kHuge) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (start + count) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)count;
#endif
}

}  // namespace huge_pages
