/*
 * Replaces allocation, exit, file and print calls for code run under runGuarded(), which resets
 * the shared tables and counters, sets the active flag, calls the body and turns what is left into
 * an Outcome. While the flag is set, allocations pass the failure plan and enter a table of live
 * blocks, and opened descriptors enter a set. A redirected exit stores its code and jumps back
 * into runGuarded(), which then closes the captured streams and frees whatever the tables still
 * hold. With the flag clear, the allocation, open, close and exit functions act on the process
 * directly, though frees still consult the table.
 */
#include "FuzzHost.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

using BlockTable = std::unordered_map<void*, std::size_t, std::hash<void*>, std::equal_to<void*>,
                                      fuzzhost::Mallocator<std::pair<void* const, std::size_t>>>;
using FileTable =
    std::unordered_set<int, std::hash<int>, std::equal_to<int>, fuzzhost::Mallocator<int>>;

bool active = false;
sigjmp_buf exitJump;
int exitCode = 0;

fuzzhost::FailurePlan plan;
BlockTable* blocks = nullptr;  // live allocation -> size
FileTable* files = nullptr;    // descriptors opened
std::size_t liveTotal = 0;
std::size_t refusals = 0;

// Whether the plan lets `more` bytes be added to what is live.
bool fits(std::size_t more) {
    // The order matters: more <= budget is tested first, so budget - more cannot wrap. With the
    // default plan, 900 MiB live and a 200 MiB request, 200 passes both size limits but 900 <=
    // 1024 - 200 is false, so it is refused.
    if (more <= plan.largestBlock && more <= plan.budget && liveTotal <= plan.budget - more) {
        return true;
    }
    ++refusals;
    return false;
}

void* allocate(std::size_t bytes, bool zeroed) {
    if (!active) return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    // Only a refusal by the plan is counted; a null from the real allocator below returns without
    // touching the table or the counters.
    if (!fits(bytes)) return nullptr;
    void* block = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block == nullptr) return nullptr;
    (*blocks)[block] = bytes;
    liveTotal += bytes;
    return block;
}

// Works whether or not a run is active, since deletes also arrive from untracked code and before
// the first runGuarded(), when the table pointer is still null. A block missing from the table is
// freed without changing the live total.
void release(void* block) {
    if (block == nullptr) return;
    if (blocks != nullptr && !blocks->empty()) {
        auto found = blocks->find(block);
        if (found != blocks->end()) {
            liveTotal -= found->second;
            blocks->erase(found);
        }
    }
    std::free(block);
}

void* allocateForNew(std::size_t bytes) {
    // A zero-byte new must yield a distinct non-null pointer, so it is allocated and accounted for
    // as one byte.
    if (bytes == 0) bytes = 1;
    for (;;) {
        void* block = allocate(bytes, false);
        if (block != nullptr) return block;
        // The handler may release memory, after which the loop tries again, or leave by throwing.
        // Each attempt the plan turns down adds to the refusals, so one request can count several
        // times.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

// The replacements the build script links in place of the solver's calls.
extern "C" {

// Both streams are non-null only while runGuarded() has them open, so the print functions below
// depend on a run being in progress.
FILE* fuzz_stdout = nullptr;
FILE* fuzz_stderr = nullptr;

void* fuzz_malloc(std::size_t bytes) {
    return allocate(bytes, false);
}

void* fuzz_calloc(std::size_t count, std::size_t size) {
    // Rejects a product that would wrap: with 64-bit sizes, 2^61 elements of 16 bytes would
    // multiply to 0 and yield a tiny block. This null is not counted as a refusal.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return allocate(count * size, true);
}

void* fuzz_realloc(void* block, std::size_t bytes) {
    if (block == nullptr) return allocate(bytes, false);
    if (bytes == 0) {
        release(block);
        return nullptr;
    }
    if (!active) return std::realloc(block, bytes);
    auto found = blocks->find(block);
    std::size_t old = found == blocks->end() ? 0 : found->second;
    // The whole new size is checked here because fits() below sees only the growth. Going from 100
    // MiB to 300 MiB adds 200 MiB, which would pass a 256 MiB block limit.
    if (bytes > plan.largestBlock) {
        ++refusals;
        return nullptr;
    }
    if (bytes > old && !fits(bytes - old)) return nullptr;
    void* grown = std::realloc(block, bytes);
    // On failure the old block stays valid, and so its table entry and the live total are left as
    // they were.
    if (grown == nullptr) return nullptr;
    // The old entry goes before the new one is stored: realloc may return the same address, and
    // erasing afterwards would drop the fresh record.
    if (found != blocks->end()) blocks->erase(found);
    liveTotal = liveTotal - old + bytes;
    (*blocks)[grown] = bytes;
    return grown;
}

void fuzz_free(void* block) {
    release(block);
}

void* fuzz_new(std::size_t bytes) {
    return allocateForNew(bytes);
}

void* fuzz_new_nothrow(std::size_t bytes, const std::nothrow_t&) noexcept {
    // As the standard library's: the new-handler loop, then null.
    try {
        return allocateForNew(bytes);
    } catch (...) {
        return nullptr;
    }
}

void* fuzz_new_array(std::size_t bytes) {
    return allocateForNew(bytes);
}

void* fuzz_new_array_nothrow(std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return fuzz_new_nothrow(bytes, tag);
}

void fuzz_delete(void* block) noexcept {
    release(block);
}

void fuzz_delete_sized(void* block, std::size_t) noexcept {
    release(block);
}

void fuzz_delete_nothrow(void* block, const std::nothrow_t&) noexcept {
    release(block);
}

void fuzz_delete_array(void* block) noexcept {
    release(block);
}

void fuzz_delete_array_sized(void* block, std::size_t) noexcept {
    release(block);
}

void fuzz_delete_array_nothrow(void* block, const std::nothrow_t&) noexcept {
    release(block);
}

[[noreturn]] void fuzz_exit(int code) {
    // Without an active run there is no frame to jump to, so the process really ends.
    if (!active) std::exit(code);
    exitCode = code;
    std::fflush(fuzz_stdout);
    siglongjmp(exitJump, 1);
}

int fuzz_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // Reading a variadic argument that was not passed is undefined, hence the flag test. It is
    // read as int because narrower types are promoted when passed through the ellipsis.
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    int fd = open(path, flags, mode);
    if (fd >= 0 && active) files->insert(fd);
    return fd;
}

int fuzz_close(int fd) {
    if (active) files->erase(fd);
    return close(fd);
}

int fuzz_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(fuzz_stdout, format, args);
    va_end(args);
    return written;
}

int fuzz_puts(const char* text) {
    if (std::fputs(text, fuzz_stdout) < 0) return EOF;
    // fputs() adds no newline, whereas puts() does.
    return std::fputc('\n', fuzz_stdout);
}

int fuzz_putchar(int c) {
    return std::fputc(c, fuzz_stdout);
}

}  // extern "C"

// The program's own operator new and delete.  Code outside the solver (the
// fuzz targets, and the standard library) allocates untracked; but inline
// code of the solver's headers that the targets instantiate (an implicit
// destructor, say) may free a tracked block, so every delete checks the
// table.
void* operator new(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    for (;;) {
        void* block = std::malloc(bytes);
        if (block != nullptr) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}
void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return operator new(bytes, tag);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

namespace fuzzhost {

void setFailurePlan(const FailurePlan& failures) {
    plan = failures;
}

std::size_t liveBytes() {
    return liveTotal;
}

Outcome runGuarded(const std::function<void()>& body, const FailurePlan& failures) {
    // The tables persist across calls and take their memory through Mallocator, so their own
    // growth is neither tracked nor limited by the plan.
    static BlockTable blockTable;
    static FileTable fileTable;
    blocks = &blockTable;
    files = &fileTable;
    blockTable.clear();
    fileTable.clear();
    liveTotal = 0;
    refusals = 0;
    plan = failures;

    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    fuzz_stdout = open_memstream(&outText, &outSize);
    fuzz_stderr = open_memstream(&errText, &errSize);
    if (fuzz_stdout == nullptr || fuzz_stderr == nullptr) std::abort();

    Outcome outcome;
    active = true;
    // Returns 0 on the direct call and 1 when fuzz_exit() jumps back. The zero argument means the
    // signal mask is not saved.
    if (sigsetjmp(exitJump, 0) == 0) {
        body();
    } else {
        outcome.exited = true;
        outcome.exitCode = exitCode;
    }
    active = false;
    outcome.refusals = refusals;

    // Closing a memstream finalises its buffer pointer and size, so the text is copied only
    // afterwards; the buffers then belong to the caller and are freed here.
    std::fclose(fuzz_stdout);
    std::fclose(fuzz_stderr);
    fuzz_stdout = fuzz_stderr = nullptr;
    outcome.out.assign(outText, outSize);
    outcome.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);

    // After an exit the skipped frames leave blocks and descriptors behind as a matter of course,
    // so only a normal return reports them as leaks.
    if (!outcome.exited) {
        outcome.leakedBlocks = blockTable.size();
        outcome.leakedFiles = fileTable.size();
    }
    // Uses std::free rather than release(), which would erase entries from the table being
    // iterated.
    for (auto& entry : blockTable) std::free(entry.first);
    for (int fd : fileTable) close(fd);
    blockTable.clear();
    fileTable.clear();
    liveTotal = 0;
    return outcome;
}

std::size_t allocatedSize(const void* block) {
    if (blocks == nullptr) return SIZE_MAX;
    auto found = blocks->find(const_cast<void*>(block));
    return found == blocks->end() ? SIZE_MAX : found->second;
}

const char* inputFile(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    // Emptying the file first keeps the tail of a longer earlier input from surviving. The loop
    // then copes with short writes, and pwrite() takes its offset explicitly, so the descriptor's
    // position plays no part.
    if (ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    return path;
}

std::uint64_t hashBytes(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

void fail(const std::string& what, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "\n==== fuzz check failed: %s\n==== input (%zu bytes): ", what.c_str(),
                 size);
    for (std::size_t i = 0; i < size && i < 4000; ++i) {
        unsigned char c = data[i];
        // A newline prints as an escape followed by a real line break, for readability. A
        // backslash falls through to the hex form, \x5c, so it cannot be mistaken for the start of
        // an escape.
        if (c == '\n') {
            std::fputs("\\n\n", stderr);
        } else if (c >= ' ' && c < 0x7f && c != '\\') {
            std::fputc(c, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", c);
        }
    }
    std::fputs(size > 4000 ? "...\n" : "\n", stderr);
    std::abort();
}

}  // namespace fuzzhost
