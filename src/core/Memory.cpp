/*
 * Wraps the C allocators so that a failed request ends the process through reportOutOfMemory()
 * instead of handing back null.
 */
#include "core/Memory.h"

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
    // Null is a permitted result for zero bytes, not a failure.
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
    // Resizing to zero bytes may yield null, which is passed on.
    if (grown == nullptr && bytes != 0) reportOutOfMemory();
    return grown;
}

void installOutOfMemoryHandler() {
    std::set_new_handler(reportOutOfMemory);
}
