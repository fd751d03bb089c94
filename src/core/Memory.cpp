#include "core/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

void reportOutOfMemory() {
    std::fputs("Out of memory\n", stderr);
    std::puts("s UNKOWN");
    std::exit(0);
}

void* checkedMalloc(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr && bytes != 0) reportOutOfMemory();
    return block;
}

void* checkedCalloc(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block == nullptr && count != 0 && size != 0) reportOutOfMemory();
    return block;
}

void* checkedRealloc(void* block, std::size_t bytes) {
    void* grown = std::realloc(block, bytes);
    if (grown == nullptr && bytes != 0) reportOutOfMemory();
    return grown;
}

void adviseHugePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Smaller blocks cannot hold a huge page.
    const std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (block == nullptr || bytes < kHuge) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + 4095) & ~std::uintptr_t(4095);
    const std::uintptr_t end = (begin + bytes) & ~std::uintptr_t(4095);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void installOutOfMemoryHandler() {
    std::set_new_handler(reportOutOfMemory);
}
