#pragma once

// In-process host for the fuzz targets.
//
// The solver ends the process with exit() on every rejection and answer, and
// libFuzzer counts an exit as a failure.  The build script therefore renames,
// in the solver's object files only, the calls that end the process, allocate,
// open files and print (exit, malloc and friends, operator new and delete,
// open, close, printf, puts, stdout, stderr) to the fuzz_* functions defined
// in FuzzHost.cpp.  Within runGuarded():
//
//   - exit() unwinds back to runGuarded() with siglongjmp, which reports the
//     exit code;
//   - every allocation is recorded, so that what an exit abandons is freed
//     afterwards and what a normal return leaves behind shows as a leak;
//   - allocations can be made to fail, to drive the out-of-memory paths;
//   - standard output and standard error are captured as text;
//   - file descriptors left open by an exit are closed.
//
// Frames skipped by siglongjmp run no destructors; their memory is among the
// recorded allocations, so nothing is lost.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fuzzhost {

// An allocator that takes memory from malloc directly.  Containers that the
// fuzz targets fill inside runGuarded() use it: their template instances then
// differ from the solver's, whose copies the build links first, so that the
// solver's allocations are the tracked ones and the targets' are not.
template <typename T>
struct Mallocator {
    using value_type = T;
    Mallocator() = default;
    template <typename U>
    Mallocator(const Mallocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) std::abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    bool operator==(const Mallocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const Mallocator<U>&) const {
        return false;
    }
};

template <typename T>
using List = std::vector<T, Mallocator<T>>;

struct Outcome {
    bool exited = false;           // the body called exit()
    int exitCode = 0;              // its code, when exited
    std::string out;               // what the body printed on standard output
    std::string err;               // ... and on standard error
    std::size_t leakedBlocks = 0;  // allocations still live after a normal return
    std::size_t leakedFiles = 0;   // descriptors still open after a normal return
    std::size_t refusals = 0;      // allocations the failure plan refused
};

// Allocation failures to inject during the next runGuarded().  The defaults
// stand for a machine of modest size, so that a header declaring billions of
// variables meets an allocation failure instead of exhausting the fuzzer.
struct FailurePlan {
    std::size_t largestBlock = std::size_t(256) << 20;  // requests above this many bytes fail
    std::size_t budget = std::size_t(1) << 30;          // live bytes beyond this fail
};

// Runs `body` with the solver's process-ending calls redirected as described
// above.  Not reentrant.
Outcome runGuarded(const std::function<void()>& body, const FailurePlan& plan = FailurePlan());

// Replaces the failure plan of the running runGuarded(), from then on.
void setFailurePlan(const FailurePlan& plan);

// Bytes allocated by the solver and not yet freed, in the running runGuarded().
std::size_t liveBytes();

// Size in bytes of a live allocation made inside runGuarded(), or SIZE_MAX
// when `block` is not one.
std::size_t allocatedSize(const void* block);

// A path naming a file that holds exactly `size` bytes of `data`; the same
// in-memory file is rewritten on every call.
const char* inputFile(const std::uint8_t* data, std::size_t size);

// 64-bit FNV-1a hash, to derive run parameters from an input.
std::uint64_t hashBytes(const std::uint8_t* data, std::size_t size);

// Prints `what` and the input (escaped, shortened) and aborts, which
// libFuzzer reports as a crash and saves the input.
[[noreturn]] void fail(const std::string& what, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzhost
