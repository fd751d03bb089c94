#pragma once

// Replaces the global operator new and delete (every form the solver's
// containers use, the nothrow ones of std::stable_sort included) by two
// functions of the including program, so that a test can count blocks or
// make a chosen allocation fail.  Include it in one file of a program only,
// and define there:
//
//   void* replacednew::allocate(std::size_t size);  // throws std::bad_alloc
//   void replacednew::release(void* block);         // takes nullptr too

#include <cstddef>
#include <new>

namespace replacednew {
void* allocate(std::size_t size);
void release(void* block);
}  // namespace replacednew

void* operator new(std::size_t size) {
    return replacednew::allocate(size);
}
void* operator new[](std::size_t size) {
    return replacednew::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return replacednew::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return replacednew::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    replacednew::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    replacednew::release(block);
}
void operator delete(void* block) noexcept {
    replacednew::release(block);
}
void operator delete[](void* block) noexcept {
    replacednew::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    replacednew::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    replacednew::release(block);
}
