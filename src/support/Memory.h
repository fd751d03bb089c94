#pragma once

#include <brelmox/Errors.h>

#include <cstddef>
#include <cstdlib>

namespace brelmox {

// Raw allocation with one failure path: running out of memory outside the
// literal pool (whose failures say which pool) throws OutOfMemory of kind
// General, so that the caller can release what it holds and report.

inline void* checkedMalloc(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr && bytes != 0) throw OutOfMemory();
    return block;
}

inline void* checkedCalloc(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block == nullptr && count != 0 && size != 0) throw OutOfMemory();
    return block;
}

// On failure `block` is still allocated and still owned by the caller.
inline void* checkedRealloc(void* block, std::size_t bytes) {
    void* grown = std::realloc(block, bytes);
    if (grown == nullptr && bytes != 0) throw OutOfMemory();
    return grown;
}

}  // namespace brelmox
