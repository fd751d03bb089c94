#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Asks for transparent huge pages on the whole pages inside a large block:
// propagation reads the pool at random, and with 4 KB pages nearly every such
// read also misses the TLB.  Only a hint: it changes neither the block's size
// nor its contents, and a refusal changes nothing.
inline void adviseHugePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t kPage = 4096;
    if (block == nullptr || bytes < kHugePage) return;  // cannot hold a huge page
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (begin + bytes) & ~(kPage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
