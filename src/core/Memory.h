#pragma once

#include <cstddef>

// Allocation with one shared failure path.  Running out of memory anywhere
// outside the literal pool (whose failures have their own messages) ends the
// run without an answer: a message on standard error, "s UNKOWN" on standard
// output, exit code 0.
[[noreturn]] void reportOutOfMemory();

void* checkedMalloc(std::size_t bytes);
void* checkedCalloc(std::size_t count, std::size_t size);
void* checkedRealloc(void* block, std::size_t bytes);

// Makes `new` (and so every standard container) take the same failure path
// instead of throwing std::bad_alloc.
void installOutOfMemoryHandler();
